// The media graph's output: a file's sound, read by a thread of its own from
// a second opening of the file and played, and the recording of frames and
// sound to a file.
#include "platform/media/capture_graph_p.h"

namespace plat {

// --- The file's sound --------------------------------------------------------

// Seeks the sound to the key point before Target (100 ns from the start).
void TMediaGraph::Impl::SeekAudio(int64_t Target) {
  Source& s = *fileAudio;
  const AVStream* st = s.fmt->streams[s.stream];
  const int64_t ts = Av().av_rescale_q(Target + startTime, AVRational{1, 10000000}, st->time_base);
  if (Av().av_seek_frame(s.fmt, s.stream, ts, AVSEEK_FLAG_BACKWARD) < 0)
    Av().av_seek_frame(s.fmt, s.stream, ts, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
  Av().avcodec_flush_buffers(s.dec);
}

// Converts a decoded frame to 16-bit interleaved samples into Out (its
// time in Time), leaving out those before SkipUntil. False when it cannot
// be converted.
bool TMediaGraph::Impl::ConvertAudio(AVFrame* f, std::vector<int16_t>& Out, int64_t& Time, int64_t SkipUntil,
                                     int64_t& NextTime) {
  if (f->nb_samples <= 0 || f->sample_rate <= 0) return false;
  if (!swr || f->format != swrInFormat || f->sample_rate != swrInRate ||
      Av().av_channel_layout_compare(&f->ch_layout, &swrInLayout) != 0) {
    Av().swr_free(&swr);
    Av().av_channel_layout_uninit(&swrInLayout);
    if (Av().swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, outRate, &f->ch_layout,
                            static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr) < 0 ||
        Av().swr_init(swr) < 0 || Av().av_channel_layout_copy(&swrInLayout, &f->ch_layout) < 0) {
      Av().swr_free(&swr);
      return false;
    }
    swrInFormat = f->format;
    swrInRate = f->sample_rate;
  }
  const AVStream* st = fileAudio->fmt->streams[fileAudio->stream];
  Time = f->best_effort_timestamp != AV_NOPTS_VALUE ? To100ns(f->best_effort_timestamp, st->time_base) - startTime
                                                     : NextTime;
  const int cap = Av().swr_get_out_samples(swr, f->nb_samples);
  if (cap <= 0) return true;
  const int ch = outLayout.nb_channels;
  Out.resize(static_cast<size_t>(cap) * static_cast<size_t>(ch));
  uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(Out.data())};
  const int n = Av().swr_convert(swr, dst, cap, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
  Out.resize(n > 0 ? static_cast<size_t>(n) * static_cast<size_t>(ch) : 0);
  NextTime = Time + Av().av_rescale(std::max(n, 0), 10000000, outRate);
  if (SkipUntil > Time && n > 0) {
    // After a seek: the samples before the frame shown are dropped.
    const int64_t drop = std::min<int64_t>(Av().av_rescale(SkipUntil - Time, outRate, 10000000), n);
    Out.erase(Out.begin(), Out.begin() + static_cast<std::ptrdiff_t>(drop * ch));
    Time += Av().av_rescale(drop, 10000000, outRate);
  }
  return true;
}

// Decodes the file's next sound frame into Out; false at its end.
bool TMediaGraph::Impl::ReadAudio(std::vector<int16_t>& Out, int64_t& Time, int64_t SkipUntil, int64_t& NextTime) {
  Source& s = *fileAudio;
  for (;;) {
    int r = Av().avcodec_receive_frame(s.dec, s.frame);
    if (r == 0) {
      ConvertAudio(s.frame, Out, Time, SkipUntil, NextTime);
      Av().av_frame_unref(s.frame);
      return true;
    }
    if (r != AVERROR(EAGAIN) || stopping) return false;  // drained
    r = Av().av_read_frame(s.fmt, s.pkt);
    if (r < 0) {
      Av().avcodec_send_packet(s.dec, nullptr);
      continue;
    }
    if (s.pkt->stream_index == s.stream) Av().avcodec_send_packet(s.dec, s.pkt);
    Av().av_packet_unref(s.pkt);
  }
}

// The sound thread of a file: plays (and records) the sound at its time
// while the graph runs, follows seeks and steps, and announces the end
// when the video has ended too.
void TMediaGraph::Impl::FileAudioLoop() {
  const int ch = outLayout.nb_channels;
  std::vector<int16_t> chunk;
  int64_t chunkTime = 0, nextTime = 0, skipUntil = std::numeric_limits<int64_t>::min();
  uint64_t gen = 0;
  bool haveOrigin = false;
  Clock::time_point originWall;
  int64_t originTime = 0;
  std::unique_lock<std::mutex> g(lock);
  for (;;) {
    cv.wait(g, [&] { return quit || audioSeekPending || (state == TMediaGraphState::Running && !audioEos); });
    if (quit) break;
    if (audioSeekPending) {
      const int64_t target = audioSeekTarget;
      audioSeekPending = false;
      g.unlock();
      SeekAudio(target);
      chunk.clear();
      skipUntil = nextTime = target;
      haveOrigin = false;
      g.lock();
      continue;
    }
    if (chunk.empty()) {
      g.unlock();
      const bool more = ReadAudio(chunk, chunkTime, skipUntil, nextTime);
      g.lock();
      if (!more) {
        if (quit || audioSeekPending) continue;
        audioEos = true;
        const bool announce = eos.load();
        g.unlock();
        if (sink) sink->Drain();
        if (announce) Event(kMediaEventComplete);
        g.lock();
      }
      continue;
    }
    if (!setup.FreeRunning) {
      // At the chunk's time, counted from where this run began.
      if (!haveOrigin || gen != runGen) {
        gen = runGen;
        haveOrigin = true;
        originWall = Clock::now();
        originTime = chunkTime;
      }
      const auto at = originWall + std::chrono::microseconds(
                                       static_cast<int64_t>(static_cast<double>(chunkTime - originTime) / 10 / rate));
      if (cv.wait_until(g, at, [&] {
            return quit || audioSeekPending || state != TMediaGraphState::Running || gen != runGen;
          }))
        continue;  // the chunk stays
    }
    g.unlock();
    const int32_t n = static_cast<int32_t>(chunk.size() / static_cast<size_t>(ch));
    if (sink) sink->Write(chunk.data(), n);
    // (An audio input, when there is one, holds the recording's sound.)
    if (setup.RecordFileAudio && !audio) RecordSamples(reinterpret_cast<const uint8_t*>(chunk.data()), n);
    chunk.clear();
    g.lock();
  }
}

// --- Recording ---------------------------------------------------------------

void TMediaGraph::Impl::FreeRecording() {
  Av().av_audio_fifo_free(fifo);
  fifo = nullptr;
  Av().sws_freeContext(encSws);
  encSws = nullptr;
  Av().av_frame_free(&encFrame);
  Av().av_frame_free(&encInput);
  Av().av_frame_free(&audFrame);
  Av().av_packet_free(&encPkt);
  Av().avcodec_free_context(&venc);
  Av().avcodec_free_context(&aenc);
  if (oc) {
    oc->pb = nullptr;
    Av().avformat_free_context(oc);
    oc = nullptr;
  }
  CloseFileOutput(recOut);
  // A file not committed is dropped: the target stays as it was.
  recFile.reset();
  ovs = oas = nullptr;
}

bool TMediaGraph::Impl::Drain(AVCodecContext* enc, AVStream* st) {
  for (;;) {
    const int r = Av().avcodec_receive_packet(enc, encPkt);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) return false;
    Av().av_packet_rescale_ts(encPkt, enc->time_base, st->time_base);
    encPkt->stream_index = st->index;
    if (Av().av_interleaved_write_frame(oc, encPkt) < 0) return false;
  }
}

// Starts the recording (under recLock): a new file under a temporary name.
bool TMediaGraph::Impl::StartRecording() {
  if (setup.FileOutput.empty() || setup.Container.empty()) return true;
  FreeRecording();
  audioSamples = 0;
  framesRecorded = 0;
  recFailure.clear();
  recFailed = false;
  auto fail = [&](const std::string& e) {
    SetError(e);
    FreeRecording();
    return false;
  };
  try {
    // Refuses what must not be replaced (a read-only file, a device) and a
    // folder that is not there, naming the file and the cause.
    recFile = std::make_unique<TAtomicFileStream>(setup.FileOutput);
  } catch (const Exception& e) {
    return fail(e.Message());
  }
  recOut = NewFileOutput(*recFile);
  if (!recOut) return fail("out of memory");
  if (Av().avformat_alloc_output_context2(&oc, nullptr, setup.Container.c_str(), setup.FileOutput.c_str()) < 0 ||
      !oc)
    return fail("the recording cannot be made");
  oc->pb = recOut;
  oc->flags |= AVFMT_FLAG_CUSTOM_IO;
  encPkt = Av().av_packet_alloc();
  if (!encPkt) return fail("out of memory");
  if (video) {
    AVCodecID id = AV_CODEC_ID_RAWVIDEO;
    uint32_t tag = 0;
    if (!setup.VideoCodec.empty()) {
      std::string code = setup.VideoCodec.substr(0, 4);
      code.resize(4, ' ');
      tag = MKTAG(code[0], code[1], code[2], code[3]);
      const AVCodecTag* tables[] = {Av().avformat_get_riff_video_tags(), nullptr};
      id = Av().av_codec_get_id(tables, tag);
    }
    const AVCodec* codec = id == AV_CODEC_ID_NONE ? nullptr : Av().avcodec_find_encoder(id);
    if (!codec) return fail("no encoder for the video compressor " + setup.VideoCodec);
    ovs = Av().avformat_new_stream(oc, nullptr);
    venc = Av().avcodec_alloc_context3(codec);
    encFrame = Av().av_frame_alloc();
    if (!ovs || !venc || !encFrame) return fail("out of memory");
    venc->width = videoW;
    venc->height = videoH;
    venc->time_base = AVRational{frameRate.den, frameRate.num};
    venc->framerate = frameRate;
    venc->thread_count = 1;
    venc->pix_fmt = id == AV_CODEC_ID_RAWVIDEO ? AV_PIX_FMT_BGR24
                    : codec->pix_fmts ? Av().avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, AV_PIX_FMT_BGR24, 0, nullptr)
                                      : AV_PIX_FMT_YUV420P;
    if (tag) venc->codec_tag = tag;
    if (setup.VideoQuality >= 0) {
      venc->flags |= AV_CODEC_FLAG_QSCALE;
      venc->global_quality =
          static_cast<int>(FF_QP2LAMBDA * (1.0 + (1.0 - std::clamp(setup.VideoQuality, 0.0, 1.0)) * 30.0));
    }
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) venc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (Av().avcodec_open2(venc, codec, nullptr) < 0) return fail("the video compressor cannot be opened");
    if (Av().avcodec_parameters_from_context(ovs->codecpar, venc) < 0) return fail("out of memory");
    ovs->time_base = venc->time_base;
    ovs->avg_frame_rate = frameRate;
    encFrame->format = venc->pix_fmt;
    encFrame->width = venc->width;
    encFrame->height = venc->height;
    if (Av().av_frame_get_buffer(encFrame, 0) < 0) return fail("out of memory");
  }
  // The sound recorded: the audio input's, else the file's.
  int32_t recRate = 0;
  const AVChannelLayout* recLayout = nullptr;
  if (audio) {
    if (audio->dec->sample_fmt != AV_SAMPLE_FMT_S16) return fail("the audio compressor cannot be opened");
    recRate = audio->dec->sample_rate;
    recLayout = &audio->dec->ch_layout;
  } else if (fileAudio && setup.RecordFileAudio) {
    recRate = outRate;
    recLayout = &outLayout;
  }
  if (recLayout) {
    const AVCodec* codec = Av().avcodec_find_encoder_by_name(setup.AudioCodec.empty() ? "pcm_s16le" : setup.AudioCodec.c_str());
    if (!codec) return fail("no encoder for the audio compressor " + setup.AudioCodec);
    oas = Av().avformat_new_stream(oc, nullptr);
    aenc = Av().avcodec_alloc_context3(codec);
    audFrame = Av().av_frame_alloc();
    if (!oas || !aenc || !audFrame) return fail("out of memory");
    aenc->sample_fmt = AV_SAMPLE_FMT_S16;
    aenc->sample_rate = recRate;
    if (Av().av_channel_layout_copy(&aenc->ch_layout, recLayout) < 0) return fail("out of memory");
    aenc->time_base = AVRational{1, aenc->sample_rate};
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) aenc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (Av().avcodec_open2(aenc, codec, nullptr) < 0)
      return fail("the audio compressor cannot be opened");
    if (Av().avcodec_parameters_from_context(oas->codecpar, aenc) < 0) return fail("out of memory");
    oas->time_base = aenc->time_base;
    fifo = Av().av_audio_fifo_alloc(AV_SAMPLE_FMT_S16, aenc->ch_layout.nb_channels, 4096);
    if (!fifo) return fail("out of memory");
  }
  if (Av().avformat_write_header(oc, nullptr) < 0) return fail(WriteFailure("the recording's header cannot be written"));
  recording = true;
  return true;
}

void TMediaGraph::Impl::RecordVideo(AVFrame* f) {
  std::lock_guard<std::mutex> g(recLock);
  if (!recording || !venc || !recFailure.empty()) return;
  // A frame that cannot be recorded ends the recording with the reason:
  // the file never answers success with frames left out.
  const auto failed = [&](const std::string& Why) {
    recFailure = WriteFailure(Why);
    Av().av_frame_unref(encFrame);
    recFailed = true;
  };
  int32_t w = 0, h = 0;
  recConverter.Shown(f->width, f->height, w, h);
  if (w <= 0 || h <= 0) return failed("a video frame of no size cannot be recorded");
  if (Av().av_frame_make_writable(encFrame) < 0) return failed("out of memory");
  // The frame as shown, in the encoder's frame when it takes 8-bit blue,
  // green, red rows of its size, else in a frame of those rows of the
  // frame's own size that swscale converts for the encoder (with the
  // matrix and range a reader takes for a file that names none): a
  // stream whose frame size changes is recorded at its first size, every
  // later frame scaled to it.
  AVFrame* bgr = encFrame;
  if (venc->pix_fmt != AV_PIX_FMT_BGR24 || w != venc->width || h != venc->height) {
    if (encInput && (encInput->width != w || encInput->height != h)) Av().av_frame_free(&encInput);
    if (!encInput) {
      encInput = Av().av_frame_alloc();
      if (!encInput) return failed("out of memory");
      encInput->format = AV_PIX_FMT_BGR24;
      encInput->width = w;
      encInput->height = h;
      if (Av().av_frame_get_buffer(encInput, 0) < 0) {
        Av().av_frame_free(&encInput);
        return failed("out of memory");
      }
    }
    bgr = encInput;
  }
  const TMediaFrameRows into{[](int32_t, int32_t, int32_t) { return true; },
                             [bgr](int32_t Y) { return bgr->data[0] + static_cast<int64_t>(Y) * bgr->linesize[0]; }};
  if (!recConverter.Convert(f, false, 0, 0, into)) return failed("a video frame cannot be converted to be recorded");
  if (bgr != encFrame) {
    encSws = Av().sws_getCachedContext(encSws, w, h, AV_PIX_FMT_BGR24, venc->width, venc->height, venc->pix_fmt,
                                       SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!encSws) return failed("a video frame cannot be converted to be recorded");
    Av().sws_scale(encSws, encInput->data, encInput->linesize, 0, h, encFrame->data, encFrame->linesize);
  }
  encFrame->pts = framesRecorded;
  encFrame->quality = venc->global_quality;
  if (Av().avcodec_send_frame(venc, encFrame) < 0 || !Drain(venc, ovs))
    return failed("the video compressor failed on a frame");
  ++framesRecorded;
}

// A frame the recording lost is announced once, on the streaming
// thread: the error event, the reason in LastError (Stop then keeps the
// file that was there).
void TMediaGraph::Impl::AnnounceRecordingFailure() {
  if (!recFailed.exchange(false)) return;
  std::string why;
  {
    std::lock_guard<std::mutex> g(recLock);
    why = recFailure;
  }
  SetError(why);
  Event(kMediaEventErrorAbort);
}

void TMediaGraph::Impl::WriteAudio(int n) {
  if (Av().av_frame_make_writable(audFrame) < 0) {
    Av().av_frame_unref(audFrame);
  }
  Av().av_frame_unref(audFrame);
  audFrame->nb_samples = n;
  audFrame->format = AV_SAMPLE_FMT_S16;
  audFrame->sample_rate = aenc->sample_rate;
  if (Av().av_channel_layout_copy(&audFrame->ch_layout, &aenc->ch_layout) < 0) return;
  if (Av().av_frame_get_buffer(audFrame, 0) < 0) return;
  Av().av_audio_fifo_read(fifo, reinterpret_cast<void**>(audFrame->data), n);
  audFrame->pts = audioSamples;
  audioSamples += n;
  if (Av().avcodec_send_frame(aenc, audFrame) >= 0) Drain(aenc, oas);
}

// Records Count sample frames of 16-bit interleaved sound.
void TMediaGraph::Impl::RecordSamples(const uint8_t* Data, int32_t Count) {
  std::lock_guard<std::mutex> g(recLock);
  if (!recording || !aenc || Count <= 0) return;
  void* planes[1] = {const_cast<uint8_t*>(Data)};
  if (Av().av_audio_fifo_write(fifo, planes, Count) < Count) return;
  const int chunk = aenc->frame_size > 0 ? aenc->frame_size : 1024;
  while (Av().av_audio_fifo_size(fifo) >= chunk) WriteAudio(chunk);
}

// The message of the write that failed ("Cannot write file "<name>".
// <cause>"), else Otherwise. Under recLock.
std::string TMediaGraph::Impl::WriteFailure(const std::string& Otherwise) {
  if (recFile && recFile->WriteError() != 0) {
    try {
      recFile->CheckWrites();
    } catch (const Exception& e) {
      return e.Message();
    }
  }
  return Otherwise + " (" + setup.FileOutput + ")";
}

// Ends the recording and gives the file its name: every write FFmpeg made
// went through, the file is on the disk (synced) and renamed over the
// target. Otherwise false, LastError names the file and the cause, and
// the file that was there stays.
// Owed (when given) tells whether the failure is still to be announced:
// one that lost a frame was announced when it did, unless the streaming
// thread has not yet come to it.
bool TMediaGraph::Impl::FinishRecording(bool* Owed) {
  std::lock_guard<std::mutex> g(recLock);
  if (Owed) *Owed = recFailure.empty() || recFailed.exchange(false);
  if (!recording) return recFailure.empty();
  recording = false;
  bool ok = true;
  if (venc) ok = Av().avcodec_send_frame(venc, nullptr) >= 0 && Drain(venc, ovs) && ok;
  if (aenc) {
    // The last samples: a short frame where the encoder takes one, else
    // a frame filled up with silence.
    const int left = Av().av_audio_fifo_size(fifo);
    const bool shortLast = aenc->frame_size == 0 ||
                           (aenc->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE));
    if (left > 0 && shortLast) {
      WriteAudio(left);
    } else if (left > 0) {
      std::vector<uint8_t> silence(static_cast<size_t>(aenc->frame_size - left) * 2 *
                                   static_cast<size_t>(aenc->ch_layout.nb_channels));
      void* planes[1] = {silence.data()};
      if (Av().av_audio_fifo_write(fifo, planes, aenc->frame_size - left) == aenc->frame_size - left)
        WriteAudio(aenc->frame_size);
    }
    ok = Av().avcodec_send_frame(aenc, nullptr) >= 0 && Drain(aenc, oas) && ok;
  }
  ok = Av().av_write_trailer(oc) >= 0 && ok;
  oc->pb = nullptr;
  ok = CloseFileOutput(recOut) && ok;
  std::string why;
  if (!recFailure.empty()) {
    why = recFailure;
  } else if (!ok) {
    why = WriteFailure("the recording cannot be finished");
  } else {
    try {
      recFile->Commit();
    } catch (const Exception& e) {
      why = e.Message();
    }
  }
  FreeRecording();
  if (!why.empty()) SetError(why);
  return why.empty();
}

void TMediaGraph::Impl::AbandonRecording() {
  std::lock_guard<std::mutex> g(recLock);
  if (!oc) return;
  recording = false;
  FreeRecording();
}

}  // namespace plat
