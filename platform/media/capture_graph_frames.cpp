// The media graph's frames: decoding a file's or device's video, placing its
// frames in time, seeking by time or frame, and the streaming and audio
// input threads.
#include "platform/media/capture_graph_p.h"

namespace plat {

// --- Frames ------------------------------------------------------------------

// A frame's time from the start (a device's: from its first frame). An
// indexed file's frame carries its number as its time: the time it is
// presented at, or its number times the frame time where the packets
// carry no times of their own. Another file's frame has its presentation
// time, or the time Decode counted for it.
int64_t TMediaGraph::Impl::FrameTime(const AVFrame* f) {
  const AVStream* st = video->fmt->streams[video->stream];
  if (indexed) {
    if (index->Timed()) return To100ns(index->PtsOf(f->pts), st->time_base) - startTime;
    return ScaleTime(f->pts, avgTime, 1);
  }
  const int64_t t = f->best_effort_timestamp;  // a file's: CountFrame's
  if (t == AV_NOPTS_VALUE) return posTime.load() + avgTime;
  const int64_t raw = To100ns(t, st->time_base);
  if (fromFile) return raw - startTime;
  if (liveBase == AV_NOPTS_VALUE) liveBase = raw;
  return raw - liveBase;
}

int64_t TMediaGraph::Impl::FrameIndexOf(const AVFrame* f, int64_t time) const {
  if (indexed) return f->pts;
  return avgTime > 0 ? (time + avgTime / 2) / avgTime : 0;
}

// Decodes the next video frame into video->frame. False at the end or on
// an error (Error tells which).
// False (the end, or Error) where a read of S's file failed: FFmpeg took
// it for the end and may have given packets that lost bytes, so no frame
// decoded from then on is shown, and the error is the read's.
bool TMediaGraph::Impl::EndOrReadFailure(Source& S, bool& Error) {
  if (S.ReadFailure().empty()) return false;
  Error = true;
  SetError(S.ReadFailure());
  return false;
}

bool TMediaGraph::Impl::Decode(bool& Error) {
  Source& s = *video;
  Error = false;
  for (;;) {
    int r = 0;
    if (!drained.empty()) {
      Av().av_frame_move_ref(s.frame, drained.front());
      Av().av_frame_free(&drained.front());
      drained.pop_front();
    } else {
      r = Av().avcodec_receive_frame(s.dec, s.frame);
    }
    if (r == 0 && !s.ReadFailure().empty()) {
      Av().av_frame_unref(s.frame);
      return EndOrReadFailure(s, Error);
    }
    if (r == 0) {
      if (!indexed) {
        if (!wholeSeen && candidate) {
          if (!aloneFrame) aloneFrame = Av().av_frame_alloc();
          wholeSeen = DecodesAloneAs(s.dec->codec, s.dec->width, s.dec->height, candidate, s.frame, aloneFrame);
          Av().av_packet_free(&candidate);
        }
        if (CountFrame(s.frame) && wholeSeen) return true;
        Av().av_frame_unref(s.frame);
        continue;
      }
      // Its number becomes its time; one that cannot be numbered (shown
      // before the key frame decoding started at) is passed over.
      s.frame->pts = index->DisplayOf(s.frame);
      if (s.frame->pts >= 0) return true;
      Av().av_frame_unref(s.frame);
      continue;
    }
    if (r != AVERROR(EAGAIN)) return EndOrReadFailure(s, Error);  // drained
    r = indexed ? index->ReadPacket(s.fmt, s.stream, s.pkt) : Av().av_read_frame(s.fmt, s.pkt);
    if (r == AVERROR(EAGAIN)) {
      if (stopping) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    if (r < 0) {
      if (stopping) return false;
      Error = r != AVERROR_EOF && s.live;
      Av().avcodec_send_packet(s.dec, nullptr);
      if (!indexed && fromFile && drainHeld < 0) {
        // The frames the decoder still holds, all taken now (CountFrame
        // counts them).
        drainHeld = 0;
        for (AVFrame* f = Av().av_frame_alloc(); f; f = Av().av_frame_alloc()) {
          if (Av().avcodec_receive_frame(s.dec, f) != 0) {
            Av().av_frame_free(&f);
            break;
          }
          drained.push_back(f);
          ++drainHeld;
        }
      }
      continue;
    }
    if (s.pkt->stream_index == s.stream && (indexed || Admit(s.pkt))) {
      ++sentSinceKey;
      if (!indexed && !wholeSeen) NoteCandidate(s.pkt);
      if (s.pkt->pos >= 0) {
        palettes.Note(s.pkt, s.pkt->pos);
        palettes.Give(s.pkt, s.pkt->pos);
      }
      const int sent = Av().avcodec_send_packet(s.dec, s.pkt);
      if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF) s.hurt = true;
    }
    Av().av_packet_unref(s.pkt);
  }
}

// After a landing in a stream of one reference picture: a flagged packet
// sent after the first one is tried as a picture coded whole once its
// frame comes out (these decoders give a packet's frame before the next).
void TMediaGraph::Impl::NoteCandidate(const AVPacket* P) {
  Av().av_packet_free(&candidate);
  if ((P->flags & AV_PKT_FLAG_KEY) && sentSinceLanding) {
    candidate = Av().av_packet_alloc();
    if (candidate && Av().av_packet_ref(candidate, P) < 0) Av().av_packet_free(&candidate);
  }
  sentSinceLanding = true;
}

// A file sought by time: decoding starts at the first key frame read
// after a landing (the packets before it need frames before the landing);
// its times are noted for placing the frames.
bool TMediaGraph::Impl::Admit(const AVPacket* p) {
  if (!fromFile) return true;
  if (keySeen) {
    // From the start of a file without times that begins before a key
    // frame (Restart): frames are counted from the first key frame sent
    // before any frame came out (the packets before it gave none).
    if (countFrom == AV_NOPTS_VALUE && counted == 0 && (p->flags & AV_PKT_FLAG_KEY))
      countFrom = p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
    return true;
  }
  // In a stream whose demuxer times packets from the packet headers it
  // meets (MPEG program and transport streams), the first packet after a
  // landing takes the times of the header the landing found, which may
  // be those of a later picture (small B-frames sharing a packet header
  // with the key frame before them), and the times it makes up for the
  // packets after follow from it: decoding starts at a key frame read
  // after another packet that begins at a header of its own.
  if (restampedAfterLanding && !landingResynced) {
    landingResynced = packetsSinceLanding++ > 0 && p->pos >= 0;
    if (!landingResynced) return false;
  }
  if (!(p->flags & AV_PKT_FLAG_KEY)) return false;
  keySeen = true;
  sentSinceKey = 0;
  keyPts = countsFrames ? AV_NOPTS_VALUE : p->pts;
  countFrom = p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
  return true;
}

// A frame of a file sought by time, given out without a presentation
// time: one frame after the frame before where that one had a time (an
// MPEG program stream times some frames only). Where none has one (AVI),
// frames come out in the order they are shown, the first the key frame
// decoding started at (a closed group of pictures), so its time is the
// key frame's decoding time and the others follow one frame apart. The
// first frame after a landing in a stream of timed frames whose own time
// is missing cannot be placed: it is passed over (a landing further back
// shows it), unless it is the stream's first. False for a frame to pass
// over.
bool TMediaGraph::Impl::CountFrame(AVFrame* f) {
  if (!fromFile) return true;
  // A frame out of the packets before the first key frame: counted from
  // the start after all.
  if (fromStart && countFrom == AV_NOPTS_VALUE) countFrom = StreamStart();
  // The frame's presentation time, where the container stores such
  // times. AVI stores none: FFmpeg gives the packets it takes for frames
  // shown at once (B-frames) their decoding count as a time, which the
  // decoder hands out with the frame made of the packet, so an MPEG-4
  // B-frame would be placed a frame later than it is shown.
  const int64_t own = countsFrames ? AV_NOPTS_VALUE : f->pts;
  if (own != AV_NOPTS_VALUE && keyPts != AV_NOPTS_VALUE && own < keyPts) return false;
  const AVRational tb = video->fmt->streams[video->stream]->time_base;
  const int64_t ticks = std::max<int64_t>(Av().av_rescale_q(avgTime, AVRational{1, 10000000}, tb), 1);
  if (own != AV_NOPTS_VALUE) {
    timedFrames = true;
    f->best_effort_timestamp = own;
  } else if (lastOut != AV_NOPTS_VALUE) {
    f->best_effort_timestamp = lastOut + ticks;
  } else if (fromStart && counted == 0 && !countsFrames && f->pkt_dts != AV_NOPTS_VALUE && countFrom != AV_NOPTS_VALUE &&
             f->pkt_dts > countFrom) {
    // The stream's first frame after packets that gave none (a file that
    // begins before a key frame): shown at the decoding time of the
    // packet it came out with, as FFmpeg times it, not at the start.
    f->best_effort_timestamp = f->pkt_dts;
    lastOut = f->pkt_dts;
  } else if (countFrom != AV_NOPTS_VALUE && (!timedFrames || (fromStart && counted == 0))) {
    if (counted == 0 && !fromStart && countsFrames) {
      // The key frame is shown after the frames of its group that are
      // decoded after it but shown before it (an open group's B-frames,
      // which refer to the group before: the decoder started at the key
      // frame gives none of them). They are the packets it took before
      // its first frame less its reorder delay: MPEG-4's and MPEG-2's
      // open groups in AVI show their key frame two frames after its
      // place in the file with two B-frames, one with one.
      // (At the file's end the decoder gave out what it held, without
      // its delay: the packets that gave none are those sent less those
      // frames.)
      const int64_t leading =
          drainHeld >= 0 ? sentSinceKey - drainHeld : sentSinceKey - 1 - std::max(video->dec->has_b_frames, 0);
      countFrom += (std::max<int64_t>(leading, 0) + startShift) * ticks;
    }
    f->best_effort_timestamp = countFrom + counted * ticks;
  } else if (timedFrames) {
    return false;
  }
  ++counted;
  if (own != AV_NOPTS_VALUE || lastOut != AV_NOPTS_VALUE) lastOut = f->best_effort_timestamp;
  return true;
}

// The decoder starts again after a seek; decoding from the file's start
// needs no key frame first. Frames without times are counted from the
// stream's start, or, in a file that begins before a key frame, from the
// first key frame's decoding time (Admit): the packets before it are
// counted by their decoding times but give no frame, so a landing on a
// later key frame, counted from its decoding time, is placed as far from
// the first frame as the frames decoded between them.
void TMediaGraph::Impl::Restart(bool FromStart) {
  // From the start of a file that begins with a packet that is no key
  // frame, a new decoder (TFrameIndex::SetRestart: a flushed one gives
  // other frames there); elsewhere a flushed one, or a new one where it
  // refused a packet.
  const TMediaFrameBounds bounds = FileBounds();
  const bool renewed =
      FromStart && firstPacketTime != AV_NOPTS_VALUE && !firstPacketKey && OpenDecoder(*video, &bounds);
  if (!renewed && (!video->hurt || !MendDecoder())) Av().avcodec_flush_buffers(video->dec);
  keySeen = fromStart = FromStart;
  landingResynced = false;
  packetsSinceLanding = 0;
  wholeSeen = FromStart || !oneReference;
  sentSinceLanding = false;
  Av().av_packet_free(&candidate);
  sentSinceKey = 0;
  ClearDrained();
  palettes.Forget();
  keyPts = lastOut = AV_NOPTS_VALUE;
  const bool fromFirstKey = countsFrames && firstPacketTime != AV_NOPTS_VALUE && !firstPacketKey;
  countFrom = FromStart && !fromFirstKey ? StreamStart() : AV_NOPTS_VALUE;
  counted = 0;
}

void TMediaGraph::Impl::ClearDrained() {
  for (AVFrame*& f : drained) Av().av_frame_free(&f);
  drained.clear();
  drainHeld = -1;
}

int64_t TMediaGraph::Impl::StreamStart() const {
  const AVStream* st = video->fmt->streams[video->stream];
  return st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
}

// Makes the frame the one shown: kept, recorded, announced.
void TMediaGraph::Impl::Show(AVFrame* f, bool Record) {
  if (f->width > 0 && f->height > 0) {
    int32_t w = 0, h = 0;
    showConverter.Shown(f->width, f->height, w, h);
    videoW = w;
    videoH = h;
  }
  const int64_t t = FrameTime(f);
  posTime = t;
  posFrame = FrameIndexOf(f, t);
  posByte = std::max<int64_t>(f->pkt_pos, 0);
  if (Record) {
    RecordVideo(f);
    AnnounceRecordingFailure();
  }
  const uint8_t* data = nullptr;
  int64_t size = 0;
  std::unique_lock<std::mutex> g(frameLock);
  if (setup.KeepFrames && KeepFrame(f)) {
    data = rows.data();
    size = static_cast<int64_t>(rows.size());
  }
  if (owner->OnFrame) owner->OnFrame(static_cast<double>(t) / 1e7, data, size);
  g.unlock();
  // Kept where a recording may start: one that starts where the frame
  // was shown begins with it.
  if (!setup.FileOutput.empty() && !shown) shown = Av().av_frame_alloc();
  if (shown) {
    Av().av_frame_unref(shown);
    Av().av_frame_move_ref(shown, f);
  }
}

// Converts the frame into the rows kept (frameLock held): bottom-up rows
// of 8-bit blue, green, red padded to 4 bytes (the sample grabber's
// format), turned as the frame is shown. A frame that cannot be converted
// leaves no frame to hand out: its rows would be blank.
bool TMediaGraph::Impl::KeepFrame(AVFrame* f) {
  hasFrame = false;
  int64_t rowLen = 0;
  int32_t w = 0, h = 0;
  const TMediaFrameRows into{[&](int32_t Width, int32_t Height, int32_t) {
                               rowLen = ((static_cast<int64_t>(Width) * 24 + 31) / 32) * 4;
                               rows.assign(static_cast<size_t>(rowLen * Height), 0);
                               w = Width;
                               h = Height;
                               return true;
                             },
                             [&](int32_t Y) { return rows.data() + rowLen * (h - 1 - Y); }};
  // The converter keeps the rows it converts into for the next frame (one
  // of the copies the frame bounds count): a frame made anew for each
  // costs its pages again, many times the conversion.
  if (!showConverter.Convert(f, false, 0, 0, into)) return false;
  rowsW = w;
  rowsH = h;
  hasFrame = true;
  seekShown = seekShowing;
  return true;
}

void TMediaGraph::Impl::Event(int32_t code) {
  if (owner->OnEvent) owner->OnEvent(code);
}

// Seeks the file to the key frame before Target (100 ns from the start):
// by the container's time, else by the byte position Target's share of
// the length gives (decoding then starts at the first key frame after
// it).
bool TMediaGraph::Impl::SeekTo(int64_t Target) {
  Source& s = *video;
  AVStream* st = s.fmt->streams[s.stream];
  const int64_t ts = StreamTimeAt(Target + startTime, st->time_base);
  bool landed = Av().av_seek_frame(s.fmt, s.stream, ts, AVSEEK_FLAG_BACKWARD) >= 0 ||
                Av().av_seek_frame(s.fmt, s.stream, ts, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) >= 0;
  if (!landed && !(s.fmt->iformat->flags & AVFMT_NO_BYTE_SEEK) && fileSize > 0 && durationTime > 0) {
    const int64_t pos = Av().av_rescale(std::clamp<int64_t>(Target, 0, durationTime), fileSize, durationTime);
    landed = Av().av_seek_frame(s.fmt, -1, pos, AVSEEK_FLAG_BYTE) >= 0;
  }
  if (landed) Restart(false);
  return landed;
}

// Back to the first frame: by the stream's first time, or in a stream of
// packets whose times may jump (MPEG program and transport streams, whose
// seek by time searches the times and may land on a later key frame) to
// its first byte; a byte seek elsewhere may not reset the container's
// count of frames (AVI) or find its first block (Matroska). A file with
// no key frame at its first packet's time (one that begins before a key
// frame) is sought to that packet whatever it is: AVI refuses a seek to
// a key frame there, and its byte seek would leave the packets' decoding
// times (the frames counted, Restart) where its count of frames was.
bool TMediaGraph::Impl::SeekToStart() {
  Source& s = *video;
  // The file read again from its first byte: no seek of Matroska's
  // reaches the packets before its first key frame (whose frames some
  // decoders give: HEVC's, MPEG-4's), and one without cues is sought to
  // its end; a seek elsewhere cannot be checked without an index.
  if (FileBounds().Reopen(s.fmt, s.stream)) {
    Restart(true);
    return true;
  }
  // The first frame's time, or the first packet's where it is earlier: a
  // file that begins with packets before its first key frame, shown
  // before its first frame (an MP4 copied from between key frames), is
  // sought by their time (a seek to the first frame's lands after them).
  int64_t first = StreamStart();
  if (firstPacketTime != AV_NOPTS_VALUE && !firstPacketKey) first = std::min(first, firstPacketTime);
  const bool byBytes = (s.fmt->iformat->flags & AVFMT_TS_DISCONT) && !(s.fmt->iformat->flags & AVFMT_NO_BYTE_SEEK);
  const auto byTime = [&] {
    return Av().av_seek_frame(s.fmt, s.stream, first, AVSEEK_FLAG_BACKWARD) >= 0 ||
           (firstPacketTime != AV_NOPTS_VALUE && !firstPacketKey &&
            Av().av_seek_frame(s.fmt, s.stream, first, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) >= 0);
  };
  const auto toFirstByte = [&] { return Av().av_seek_frame(s.fmt, -1, 0, AVSEEK_FLAG_BYTE) >= 0; };
  if (!(byBytes ? toFirstByte() || byTime() : byTime() || toFirstByte()) &&
      Av().av_seek_frame(s.fmt, s.stream, INT64_MIN, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0)
    return false;
  Restart(true);
  return true;
}

// The number of the frame whose time span holds Target (indexed files).
int64_t TMediaGraph::Impl::FrameAtTime(int64_t Target) const {
  const AVStream* st = video->fmt->streams[video->stream];
  const int64_t frame = index->Timed() ? index->FrameAt(StreamTimeAt(Target + startTime, st->time_base))
                                       : Target / std::max<int64_t>(avgTime, 1);
  return std::clamp<int64_t>(frame, 0, index->Count() - 1);
}

// Shows the frame whose time span holds Target: an indexed file's by its
// number; another's from the key frame before it. A landing whose first
// frame comes after Target (the container's key frame is shown after it,
// or a byte position lands late) is tried again further back, a second
// before Target, then two, four ..., from the start last: never the whole
// file decoded for one frame. A landing whose frames end at the file's
// end before Target's frame, within the file's length, is tried once
// further back too: decoding an open group of pictures from its key
// frame, FFmpeg does not give all of its frames (the last of an x264
// open-GOP file). False when no landing shows it.
bool TMediaGraph::Impl::ShowAt(int64_t Target) {
  if (indexed) return ShowFrame(FrameAtTime(Target));
  int64_t back = 0;
  bool retried = false;
  for (int landing = 0; landing < kMaxLandings; ++landing) {
    const bool fromStart = Target - back <= 0;
    if (fromStart ? SeekToStart() : SeekTo(Target - back)) {
      bool overshot = false, shortOfIt = false;
      const bool shown = DecodeTo(Target, !fromStart, overshot, (retried || fromStart) ? nullptr : &shortOfIt);
      if (shortOfIt) {
        retried = true;
      } else if (!overshot) {
        return shown;
      }
    }
    if (fromStart) break;
    back = back == 0 ? kFirstStepBack : back * 2;
  }
  return NoFrame();
}

// The end of a seek that showed no frame; a read of the file that failed
// is the error.
bool TMediaGraph::Impl::NoFrame() {
  eos = true;
  if (!video->ReadFailure().empty()) SetError(video->ReadFailure());
  return false;
}

// Shows frame Want of an indexed file, decoded from the key frame it
// needs (or read on to). Another go where decoding passed it or ended
// without it (TFrameIndex::Missed): its key frame's number learned on the
// way, or a key frame earlier (decoding an open group of pictures from
// its key frame, FFmpeg does not give all of its frames: the last frame
// of an x264 open-GOP file never came out sought).
// A landing on a packet flagged a key frame that is none is no attempt:
// each such packet is left out of every later plan. A frame the decoder
// could not make whole is refused with the reason.
bool TMediaGraph::Impl::ShowFrame(int64_t Want) {
  Source& s = *video;
  for (int attempt = 0; attempt < TFrameIndex::kMaxSeeksForFrame; ++attempt) {
    bool sought = false;
    // A decoder opened anew holds no frames to read on from.
    if (s.hurt && MendDecoder()) index->Forget();
    if (!index->SeekFor(s.fmt, s.stream, s.dec, Want, sought)) break;
    if (sought) palettes.Forget();
    bool err = false;
    while (Decode(err)) {
      if (s.frame->pts == Want && MediaFrameDamaged(s.frame)) {
        Av().av_frame_unref(s.frame);
        SetError(kMediaFrameDamaged);
        return NoFrame();
      }
      if (s.frame->pts == Want) {
        AVFrame* f = Av().av_frame_alloc();
        if (!f) {
          Av().av_frame_unref(s.frame);
          eos = true;
          return false;
        }
        Av().av_frame_move_ref(f, s.frame);
        Show(f, false);
        Av().av_frame_free(&f);
        eos = false;
        return true;
      }
      const bool passed = s.frame->pts > Want;
      Av().av_frame_unref(s.frame);
      if (passed) break;
    }
    const bool falseStart = index->FalseStart();
    if (!index->Missed(Want)) break;
    if (falseStart) --attempt;
  }
  return NoFrame();
}

// Decodes up to the frame and shows it; the frame after stays pending.
// Overshot: the first frame decoded is already past it (when CheckFirst).
// A landing that gives no frame at all (CheckFirst) counts as overshot
// too: one further back may. ShortOfIt (when given): the file ended with
// a frame whose time span ends before Target, within the file's length;
// nothing is shown then. A frame the decoder could not make whole is
// not shown (the error says so).
bool TMediaGraph::Impl::DecodeTo(int64_t Target, bool CheckFirst, bool& Overshot, bool* ShortOfIt) {
  AVFrame* held = Av().av_frame_alloc();
  if (!held) return false;
  bool have = false, err = false;
  while (Decode(err)) {
    const bool past = FrameTime(video->frame) > Target;
    if (past && !have && CheckFirst) {
      Av().av_frame_unref(video->frame);
      Av().av_frame_free(&held);
      Overshot = true;
      return false;
    }
    if (past && have) {
      // The frame before is the one; this one comes next.
      if (MediaFrameDamaged(held)) {
        Av().av_frame_unref(video->frame);
        Av().av_frame_free(&held);
        SetError(kMediaFrameDamaged);
        eos = true;
        return false;
      }
      Show(held, false);
      Av().av_frame_unref(held);
      Av().av_frame_move_ref(held, video->frame);
      pending = held;
      eos = false;
      return true;
    }
    Av().av_frame_unref(held);
    Av().av_frame_move_ref(held, video->frame);
    have = true;
    if (past) break;
  }
  if (have && ShortOfIt && FrameTime(held) + avgTime <= Target && Target < durationTime) {
    *ShortOfIt = true;
    Av().av_frame_free(&held);
    return false;
  }
  const bool damaged = have && MediaFrameDamaged(held);
  if (damaged) SetError(kMediaFrameDamaged);
  if (have && !damaged) Show(held, false);
  Av().av_frame_free(&held);
  have = have && !damaged;
  Overshot = !have && CheckFirst && !damaged;
  eos = !have;
  return have;
}

// --- The streaming thread ----------------------------------------------------

void TMediaGraph::Impl::VideoLoop() {
  std::unique_lock<std::mutex> g(lock);
  for (;;) {
    cv.wait(g, [&] {
      return quit || !commands.empty() || state == TMediaGraphState::Running ||
             (state == TMediaGraphState::Paused && !shownAtPosition && fromFile);
    });
    if (quit) break;
    if (!commands.empty()) {
      const Command c = commands.front();
      commands.pop_front();
      g.unlock();
      bool ok = false;
      if (c.kind == Command::Seek) {
        {
          std::lock_guard<std::mutex> f(frameLock);
          seekShowing = c.id;
        }
        DropPending();
        ok = ShowAt(c.value);
        // Nor does a recording start with the frame shown before.
        if (!ok && shown) Av().av_frame_unref(shown);
      } else {
        ok = StepFrames(static_cast<int32_t>(c.value));
      }
      g.lock();
      if (c.kind == Command::Seek) {
        // A seek that failed leaves no frame at the position: a paused
        // graph does not show whatever its landing decodes next.
        shownAtPosition = true;
        runWall = Clock::now();
        runPos = posTime;
      } else if (ok) {
        state = TMediaGraphState::Paused;
      }
      if (fileAudio && ok) {
        // The sound goes on from the frame shown.
        audioSeekPending = true;
        audioSeekTarget = posTime;
        audioEos = false;
        cv.notify_all();
      }
      commandOk = ok;
      doneCommand = c.id;
      doneCv.notify_all();
      if (c.kind == Command::Step && ok) {
        g.unlock();
        Event(kMediaEventStepComplete);
        g.lock();
      }
      continue;
    }
    if (state == TMediaGraphState::Paused) {
      // Cueing: a paused file shows its frame at the position.
      g.unlock();
      const bool ok = NextFrame(false);
      if (ok) ShowPending(false);
      g.lock();
      shownAtPosition = true;
      continue;
    }
    // Running.
    if (eos) {
      cv.wait(g, [&] { return quit || !commands.empty() || state != TMediaGraphState::Running || !eos; });
      continue;
    }
    if (recordShown) {
      recordShown = false;
      if (shownAtPosition && shown && shown->buf[0]) {
        g.unlock();
        RecordVideo(shown);
        AnnounceRecordingFailure();
        g.lock();
      }
    }
    g.unlock();
    bool error = false;
    const bool got = NextFrame(true, &error);
    g.lock();
    if (!got) {
      if (!quit) {
        eos = true;
        // The end is complete once the file's sound has ended too (its
        // thread announces it otherwise).
        const bool announce = error || !fileAudio || audioEos;
        g.unlock();
        if (announce) Event(error ? kMediaEventErrorAbort : kMediaEventComplete);
        g.lock();
      }
      continue;
    }
    if (video->paced && !setup.FreeRunning) {
      // Wait for the frame's time (or a change of state).
      const int64_t due = FrameTime(pending) - runPos;
      const auto at = runWall + std::chrono::microseconds(static_cast<int64_t>(static_cast<double>(due) / 10 / rate));
      if (cv.wait_until(g, at, [&] { return quit || !commands.empty() || state != TMediaGraphState::Running; }))
        continue;  // the frame stays pending
    }
    g.unlock();
    ShowPending(true);
    g.lock();
    shownAtPosition = true;
  }
  DropPending();
}

// Makes sure a decoded frame is pending. False at the end.
bool TMediaGraph::Impl::NextFrame(bool /*running*/, bool* Error) {
  if (pending) return true;
  bool err = false;
  if (!Decode(err)) {
    if (Error) *Error = err;
    return false;
  }
  pending = Av().av_frame_alloc();
  Av().av_frame_move_ref(pending, video->frame);
  return true;
}

void TMediaGraph::Impl::ShowPending(bool Record) {
  if (!pending) return;
  Show(pending, Record);
  DropPending();
}

bool TMediaGraph::Impl::StepFrames(int32_t n) {
  bool any = false;
  for (int32_t i = 0; i < n; ++i) {
    bool err = false;
    if (!NextFrame(false, &err)) {
      eos = true;
      break;
    }
    ShowPending(false);
    any = true;
  }
  return any;
}

void TMediaGraph::Impl::AudioLoop() {
  Source& s = *audio;
  std::unique_lock<std::mutex> g(lock);
  auto started = Clock::now();
  int64_t samples = 0;
  std::vector<int16_t> slaved;
  for (;;) {
    if (slave && state != TMediaGraphState::Running) slave->Restart();
    cv.wait(g, [&] { return quit || state == TMediaGraphState::Running; });
    if (quit) break;
    g.unlock();
    const int r = Av().av_read_frame(s.fmt, s.pkt);
    if (r == AVERROR(EAGAIN)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } else if (r < 0) {
      g.lock();
      cv.wait(g, [&] { return quit || state != TMediaGraphState::Running; });
      continue;
    } else {
      if (s.pkt->stream_index == s.stream && Av().avcodec_send_packet(s.dec, s.pkt) >= 0) {
        while (Av().avcodec_receive_frame(s.dec, s.frame) == 0) {
          samples += s.frame->nb_samples;
          if (s.frame->format == AV_SAMPLE_FMT_S16 && slave) {
            slaved.clear();
            const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count() / 100;
            slave->Process(reinterpret_cast<const int16_t*>(s.frame->data[0]), s.frame->nb_samples, now, slaved);
            const int ch = std::max(s.dec->ch_layout.nb_channels, 1);
            RecordSamples(reinterpret_cast<const uint8_t*>(slaved.data()), static_cast<int32_t>(slaved.size()) / ch);
          } else if (s.frame->format == AV_SAMPLE_FMT_S16) {
            RecordSamples(s.frame->data[0], s.frame->nb_samples);
          }
          Av().av_frame_unref(s.frame);
        }
      }
      Av().av_packet_unref(s.pkt);
    }
    g.lock();
    if (s.paced && s.dec->sample_rate > 0) {
      // The test tone comes at its own pace.
      const auto at = started + std::chrono::microseconds(samples * 1000000 / s.dec->sample_rate);
      cv.wait_until(g, at, [&] { return quit; });
      if (Clock::now() > at + std::chrono::seconds(1)) {
        started = Clock::now();
        samples = 0;
      }
    }
  }
}

}  // namespace plat
