// The media graph: a streaming thread that reads a capture device or a file
// through FFmpeg, shows its frames at their time, keeps the latest one, and
// records to a file; an audio thread for an audio input. FFmpeg's contexts of
// a source are used only by the thread that reads it (and by Open and Close,
// while no thread runs); the recording is shared under its own lock. A
// file's sound is read by a thread of its own, from a second opening of the
// file, played through the sound output and recorded.
#include "platform/media/capture_graph_p.h"

namespace plat {

namespace {

// A file is indexed frame by frame when opened, so that its frames are
// found exactly, unless it has more frames than this budget (its index
// takes less than 200 bytes a frame: 2^18 frames, some three hours at 25
// frames a second, under 50 MiB); such a file is sought by time.
std::atomic<int64_t> gIndexFrames{int64_t{1} << 18};
// A DVD's title (ranges of its files) is indexed only up to this many bytes:
// reading a disc whole whenever a title starts would take minutes.
constexpr int64_t kDiscIndexLimit = 512LL << 20;

// Lays O over bottom-up BGR rows (padded to 4 bytes) of a W x H frame, by
// its alpha; what lies outside the frame is left out.
void BlendOverlay(const TMediaOverlay& O, std::vector<uint8_t>& Rows, int32_t W, int32_t H) {
  if (O.Empty()) return;
  const int64_t rowLen = ((static_cast<int64_t>(W) * 24 + 31) / 32) * 4;
  if (static_cast<int64_t>(Rows.size()) < rowLen * H) return;
  const int32_t x0 = std::max(O.Left, 0), x1 = static_cast<int32_t>(std::min<int64_t>(int64_t{O.Left} + O.Width, W));
  const int32_t y0 = std::max(O.Top, 0), y1 = static_cast<int32_t>(std::min<int64_t>(int64_t{O.Top} + O.Height, H));
  for (int32_t y = y0; y < y1; ++y) {
    uint8_t* row = Rows.data() + rowLen * (H - 1 - y);
    const uint8_t* src = O.Bgra.data() + (static_cast<size_t>(y - O.Top) * O.Width + (x0 - O.Left)) * 4;
    for (int32_t x = x0; x < x1; ++x, src += 4) {
      const uint32_t a = src[3];
      uint8_t* p = row + static_cast<size_t>(x) * 3;
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((src[c] * a + p[c] * (255 - a) + 127) / 255);
    }
  }
}

// FFmpeg's pixel format for a V4L2 code (the test source and the device's
// input format).
const char* PixFmtName(const std::string& FourCC) {
  static const struct {
    const char* code;
    const char* name;
  } map[] = {{"YUYV", "yuyv422"}, {"UYVY", "uyvy422"}, {"YVYU", "yvyu422"}, {"YU12", "yuv420p"},
             {"YV12", "yuv420p"}, {"NV12", "nv12"},    {"BGR3", "bgr24"},   {"RGB3", "rgb24"},
             {"BGR4", "bgr0"},    {"XR24", "bgr0"},    {"AR24", "bgra"},    {"RGBP", "rgb565le"},
             {"RGBO", "rgb555le"}, {"GREY", "gray"},   {"411P", "yuv411p"}, {"422P", "yuv422p"},
             {"MJPG", "mjpeg"},   {"JPEG", "mjpeg"}};
  for (const auto& m : map)
    if (FourCC == m.code) return m.name;
  return nullptr;
}

}  // namespace

TMediaGraph::Impl::~Impl() {
  ClearDrained();
  Av().av_frame_free(&shown);
  Av().av_packet_free(&candidate);
  Av().av_frame_free(&aloneFrame);
  Av().swr_free(&swr);
  Av().av_channel_layout_uninit(&swrInLayout);
  Av().av_channel_layout_uninit(&outLayout);
  FreeRecording();
}

void TMediaGraph::Impl::SetError(std::string e) {
  std::lock_guard<std::mutex> g(errorLock);
  error = std::move(e);
}

// --- Opening -----------------------------------------------------------------

// Live devices are read without blocking, so that closing never waits
// for a device that delivers nothing. A file's frames are held to Bounds
// from its headers on: its analysis and its decoder never make a larger
// frame. A file is
// read from Input (its url names it); a read of it that failed is the
// cause of whatever went wrong after it.
std::unique_ptr<TMediaGraph::Impl::Source> TMediaGraph::Impl::OpenSource(const AVInputFormat* ifmt,
                                                                         const std::string& url, AVDictionary** options,
                                                                         AVMediaType type, bool nonblock,
                                                                         const TMediaFrameBounds* Bounds,
                                                                         std::unique_ptr<TMediaFileInput> Input) {
  auto s = std::make_unique<Source>();
  s->input = std::move(Input);
  s->fmt = Av().avformat_alloc_context();
  AVIOContext* pb = s->input ? s->input->Context() : nullptr;
  if (!s->fmt || (s->input && !pb)) {
    SetError("out of memory");
    return nullptr;
  }
  if (pb) {
    s->fmt->pb = pb;
    s->fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
  }
  s->fmt->interrupt_callback = AVIOInterruptCB{Interrupted, this};
  if (nonblock) s->fmt->flags |= AVFMT_FLAG_NONBLOCK;
  const int err = Av().avformat_open_input(&s->fmt, url.c_str(), ifmt, options);
  if (err < 0) {
    const std::string failure = s->ReadFailure();
    SetError(!failure.empty() ? failure : "cannot open " + url + ": " + MediaOpenFailure(err, url));
    return nullptr;
  }
  const bool ok = OpenedSource(s.get(), url, type, Bounds);
  if (!s->ReadFailure().empty()) {
    SetError(s->ReadFailure());
    return nullptr;
  }
  return ok ? std::move(s) : nullptr;
}

// The rest of OpenSource: the analysis, the stream and its decoder.
bool TMediaGraph::Impl::OpenedSource(Source* s, const std::string& url, AVMediaType type,
                                     const TMediaFrameBounds* Bounds) {
  using TAnalysis = TMediaFrameBounds::TAnalysis;
  TAnalysis analysis = TAnalysis::kDone;
  if (Bounds)
    analysis = Bounds->Analyse(s->fmt, s->input.get(), nullptr, 0);
  else if (Av().avformat_find_stream_info(s->fmt, nullptr) < 0)
    analysis = TAnalysis::kFailed;
  if (analysis == TAnalysis::kTooLarge) {
    SetError(kMediaFramesTooLarge);
    return false;
  }
  if (analysis == TAnalysis::kFailed) {
    SetError("cannot read the stream information of " + url);
    return false;
  }
  s->stream = Av().av_find_best_stream(s->fmt, type, -1, -1, nullptr, 0);
  if (s->stream < 0) {
    SetError(url + " has no " + (type == AVMEDIA_TYPE_VIDEO ? "video" : "audio") + " stream");
    return false;
  }
  const AVCodecParameters* par = s->fmt->streams[s->stream]->codecpar;
  if (type == AVMEDIA_TYPE_VIDEO &&
      (par->width <= 0 || par->height <= 0 || par->width > kMaxMediaSide || par->height > kMaxMediaSide)) {
    SetError("the video has no usable frame size");
    return false;
  }
  const bool bounded = Bounds && type == AVMEDIA_TYPE_VIDEO;
  if (bounded && !Bounds->Admits(par, -2)) {
    SetError(kMediaFramesTooLarge);
    return false;
  }
  s->pkt = Av().av_packet_alloc();
  s->frame = Av().av_frame_alloc();
  if (!s->pkt || !s->frame) {
    SetError("out of memory");
    return false;
  }
  return OpenDecoder(*s, bounded ? Bounds : nullptr);
}

// Opens (or opens anew) the decoder of S's stream, held to Bounds when
// given; S keeps the decoder it had when no new one opens.
bool TMediaGraph::Impl::OpenDecoder(Source& S, const TMediaFrameBounds* Bounds) {
  const AVCodecParameters* par = S.fmt->streams[S.stream]->codecpar;
  const AVCodec* codec = Av().avcodec_find_decoder(par->codec_id);
  AVCodecContext* dec = codec ? Av().avcodec_alloc_context3(codec) : nullptr;
  const auto fail = [&](const char* Why) {
    Av().avcodec_free_context(&dec);
    SetError(Why);
    return false;
  };
  if (!dec || Av().avcodec_parameters_to_context(dec, par) < 0) return fail("no decoder for the stream");
  dec->thread_count = 1;
  if (Bounds) dec->max_pixels = Bounds->PixelCap(par, -2);
  if (Av().avcodec_open2(dec, codec, nullptr) < 0) return fail("the decoder cannot be opened");
  if (Bounds && !Bounds->HoldDecoder(dec, par)) return fail(kMediaFramesTooLarge);
  Av().avcodec_free_context(&S.dec);
  S.dec = dec;
  S.hurt = false;
  return true;
}

// Before a file's video is decoded from a new place: a decoder that
// refused a packet (a frame beyond the bounds, data it could not decode)
// is opened anew, since what it took from that packet's headers stays
// through a flush (an MPEG-4 decoder that met a refused picture held the
// next good frame back, to lose it at the refused one). False when it
// cannot be.
bool TMediaGraph::Impl::MendDecoder() {
  if (!video->hurt) return true;
  palettes.Forget();
  const TMediaFrameBounds bounds = FileBounds();
  return OpenDecoder(*video, &bounds);
}

bool TMediaGraph::Impl::OpenVideoDevice() {
  const TMediaDevice& d = setup.VideoInput;
  AVDictionary* opt = nullptr;
  std::unique_ptr<Source> s;
  if (d.Kind == TMediaDeviceKind::TestSource) {
    const int32_t w = setup.VideoWidth > 0 ? setup.VideoWidth : 320;
    const int32_t h = setup.VideoHeight > 0 ? setup.VideoHeight : 240;
    const char* pix = PixFmtName(setup.VideoFourCC.empty() ? "BGR3" : setup.VideoFourCC);
    if (pix == nullptr || std::strcmp(pix, "mjpeg") == 0) pix = "bgr24";
    const std::string graph =
        d.Path + "=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=25,format=" + pix;
    s = OpenSource(Av().av_find_input_format("lavfi"), graph, &opt, AVMEDIA_TYPE_VIDEO);
    if (s) s->paced = true;
  } else {
    if (setup.VideoWidth > 0 && setup.VideoHeight > 0)
      Av().av_dict_set(&opt, "video_size",
                  (std::to_string(setup.VideoWidth) + "x" + std::to_string(setup.VideoHeight)).c_str(), 0);
    if (const char* pix = PixFmtName(setup.VideoFourCC)) Av().av_dict_set(&opt, "input_format", pix, 0);
    if (setup.VideoChannel >= 0) Av().av_dict_set_int(&opt, "channel", setup.VideoChannel, 0);
    s = OpenSource(Av().av_find_input_format("video4linux2"), d.Path, &opt, AVMEDIA_TYPE_VIDEO, true);
    if (s) s->live = true;
  }
  Av().av_dict_free(&opt);
  if (!s) return false;
  video = std::move(s);
  return true;
}

bool TMediaGraph::Impl::OpenAudioDevice() {
  const TMediaDevice& d = setup.AudioInput;
  AVDictionary* opt = nullptr;
  std::unique_ptr<Source> s;
  if (d.Kind == TMediaDeviceKind::TestSource) {
    s = OpenSource(Av().av_find_input_format("lavfi"),
                   d.Path + "=frequency=440:sample_rate=44100,aformat=sample_fmts=s16:channel_layouts=mono", &opt,
                   AVMEDIA_TYPE_AUDIO);
    if (s) s->paced = true;
  } else {
    s = OpenSource(Av().av_find_input_format(d.Kind == TMediaDeviceKind::Pulse ? "pulse" : "alsa"), d.Path, &opt,
                   AVMEDIA_TYPE_AUDIO, true);
    if (s) s->live = true;
  }
  Av().av_dict_free(&opt);
  if (!s) return false;
  if (s->dec->sample_fmt == AV_SAMPLE_FMT_S16) {
    slave = std::make_unique<TMediaClockSlave>(s->dec->sample_rate, s->dec->ch_layout.nb_channels,
                                               setup.ClockErrorToleranceMs);
    // No tolerance in range (or no resampler): the sound is recorded as
    // it comes.
    if (!slave->IsOpen()) slave.reset();
  }
  audio = std::move(s);
  return true;
}

// The file's parts as one address, reading only files; Whitelist gets
// the protocols it uses.
std::string TMediaGraph::Impl::FileUrl(AVDictionary** opt, const char*& Whitelist) const {
  const auto& parts = setup.FileInput;
  std::string url;
  if (Ranged()) {
    url = "concat:";
    for (size_t i = 0; i < parts.size(); ++i)
      url += (i ? "|subfile,,start," : "subfile,,start,") + std::to_string(setup.FileRanges[i].first) + ",end," +
             std::to_string(setup.FileRanges[i].second) + ",,:" + parts[i];
    Whitelist = "file,concat,subfile";
  } else if (parts.size() == 1) {
    url = "file:" + parts[0];
    Whitelist = "file";
  } else {
    url = "concat:";
    for (size_t i = 0; i < parts.size(); ++i) url += (i ? "|" : "") + parts[i];
    Whitelist = "file,concat";
  }
  Av().av_dict_set(opt, "protocol_whitelist", Whitelist, 0);
  return url;
}

// The file's parts, each opened by the platform's rule, for FFmpeg to
// read through the platform's file streams; nullptr (the error says
// why) when one cannot be opened.
std::unique_ptr<TMediaFileInput> TMediaGraph::Impl::FileInput() {
  try {
    return std::make_unique<TMediaFileInput>(setup.FileInput,
                                             Ranged() ? setup.FileRanges : std::vector<std::pair<int64_t, int64_t>>{});
  } catch (const EFOpenError& e) {
    SetError(e.Message());
    return nullptr;
  }
}

// The bounds of the file's frames: the copies of a frame the graph holds
// at once are the decoder's frame, the one decoded ahead and the one
// shown (kept while a recording may start with it), and, where frames are
// kept, the rows converted into, the rows kept and the caller's bitmap.
TMediaFrameBounds TMediaGraph::Impl::FileBounds() const {
  TMediaFrameBounds b;
  b.MaxBytes = setup.MaxFrameBytes;
  b.FileBytes = fileSize > 0 ? fileSize : -1;
  b.DecodedCopies = setup.FileOutput.empty() ? 2 : 4;
  // Recorded frames are converted too: the rows converted into and the
  // shown frame's rows the encoder's format is made from.
  b.ConvertedCopies = (setup.KeepFrames ? 3 : 0) + (setup.FileOutput.empty() ? 0 : 2);
  b.ConvertedAlpha = false;
  return b;
}

bool TMediaGraph::Impl::OpenFile() {
  if (Ranged()) {
    for (const auto& [from, to] : setup.FileRanges) fileSize += std::max<int64_t>(to - from, 0);
  } else {
    // The sizes bound what the headers may declare: a file whose size
    // the system cannot tell is not opened without that bound. (A missing
    // one fails its open.)
    for (const std::string& p : setup.FileInput) {
      struct stat st {};
      try {
        if (QueryFile(p, st) && S_ISREG(st.st_mode)) fileSize += static_cast<int64_t>(st.st_size);
      } catch (const Exception& e) {
        SetError(e.Message());
        return false;
      }
    }
  }
  AVDictionary* opt = nullptr;
  const char* whitelist = "";
  const std::string url = FileUrl(&opt, whitelist);
  const TMediaFrameBounds bounds = FileBounds();
  auto input = FileInput();
  auto s = input ? OpenSource(nullptr, url, &opt, AVMEDIA_TYPE_VIDEO, false, &bounds, std::move(input))
                 : nullptr;
  Av().av_dict_free(&opt);
  if (!s) return false;
  s->paced = true;
  countsFrames = (s->fmt->iformat->flags & AVFMT_NOTIMESTAMPS) || std::strcmp(s->fmt->iformat->name, "avi") == 0;
  const int as = Av().av_find_best_stream(s->fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (as >= 0) sampleRate = s->fmt->streams[as]->codecpar->sample_rate;
  video = std::move(s);
  fromFile = true;
  return true;
}

// The file's sound, when it has any; a file without (or with a sound that
// cannot be decoded) simply plays and records none.
void TMediaGraph::Impl::OpenFileAudio() {
  const std::string before = [&] {
    std::lock_guard<std::mutex> g(errorLock);
    return error;
  }();
  AVDictionary* opt = nullptr;
  const char* whitelist = "";
  const std::string url = FileUrl(&opt, whitelist);
  // Its analysis decodes the video too.
  const TMediaFrameBounds bounds = FileBounds();
  auto input = FileInput();
  auto s = input ? OpenSource(nullptr, url, &opt, AVMEDIA_TYPE_AUDIO, false, &bounds, std::move(input))
                 : nullptr;
  Av().av_dict_free(&opt);
  SetError(before);
  if (!s || s->dec->sample_rate <= 0 || s->dec->ch_layout.nb_channels <= 0) return;
  outRate = s->dec->sample_rate;
  // More than two channels are mixed down to stereo.
  if (s->dec->ch_layout.nb_channels > 2)
    Av().av_channel_layout_default(&outLayout, 2);
  else
    Av().av_channel_layout_default(&outLayout, s->dec->ch_layout.nb_channels);
  if (setup.PlayFileAudio) sink = MakeMediaAudioSink(outRate, outLayout.nb_channels);
  s->paced = true;
  fileAudio = std::move(s);
}

// The frame rate and the time of a frame: 25 a second where the stream
// has no rate or one beyond 1000 a second.
void TMediaGraph::Impl::SetFrameRate(AVRational r) {
  if (r.num <= 0 || r.den <= 0 || av_q2d(r) > 1000) r = AVRational{25, 1};
  frameRate = r;
  avgTime = Av().av_rescale(10000000, r.den, r.num);
}

// Frame rate, start time, duration and (within the budget) the index of
// frames. False for a file whose video stream holds no frames (the error
// says so).
bool TMediaGraph::Impl::Measure() {
  // (The stream is looked up anew after each read: a seek to the start
  // may open the file anew.)
  const auto stream = [&] { return video->fmt->streams[video->stream]; };
  const AVStream* st = stream();
  // The container's rate until the index's pass has seen the packets'
  // times (TFrameIndex::FrameRate, the media reader's rate too).
  SetFrameRate(TFrameIndex().FrameRate(st));
  if (!fromFile) return true;
  restampedAfterLanding = (video->fmt->iformat->flags & AVFMT_TS_DISCONT) != 0;
  oneReference = OneReferenceCodec(st->codecpar->codec_id);
  startTime = st->start_time != AV_NOPTS_VALUE ? To100ns(st->start_time, st->time_base) : 0;
  if (!Ranged() || fileSize <= kDiscIndexLimit) {
    if (!Index()) return false;
    if (indexed && index->Timed()) startTime = To100ns(index->PtsOf(0), stream()->time_base);
  }
  if (!indexed && SeekToStart() && firstPacketTime != AV_NOPTS_VALUE && !firstPacketKey && !Ranged()) {
    // A file that begins before a key frame (a recording started
    // anywhere, a copy made from between key frames) starts where its
    // first frame is shown: after the packets before it where they give
    // none (H.264's), before the first packet's time where frames of
    // them are shown before it (HEVC's).
    bool error = false;
    if (Decode(error)) {
      const int64_t t = video->frame->best_effort_timestamp;
      if (t != AV_NOPTS_VALUE) startTime = To100ns(t, stream()->time_base);
      Av().av_frame_unref(video->frame);
    }
    if (countsFrames) LearnStartShift();
    SeekToStart();
  }
  st = stream();
  int64_t d = To100ns(st->duration, st->time_base);
  if (d <= 0 && video->fmt->duration > 0) d = video->fmt->duration * 10;
  if (indexed) d = std::max(d, index->Count() * avgTime);
  durationTime = d;
  return true;
}

// A file without times that begins before its key frame, played without
// its index: frames are counted from the place of the key frame decoding
// starts at (and the frames of its group shown before it, CountFrame),
// which holds where the packets before the first key frame give a frame
// each (or none, and the count starts there). Where they give another
// number (MPEG-4's give one more, a frame made up before the stream's
// first P-frame), the first key frame's number decoding from the start,
// less its place from the first frame and the frames a landing on it
// passes over, is the shift of every later landing's frames.
void TMediaGraph::Impl::LearnStartShift() {
  Source& s = *video;
  if (!SeekToStart()) return;
  const AVRational tb = s.fmt->streams[s.stream]->time_base;
  const int64_t ticks = std::max<int64_t>(Av().av_rescale_q(avgTime, AVRational{1, 10000000}, tb), 1);
  const int64_t startTicks = Av().av_rescale_q(startTime, AVRational{1, 10000000}, tb);
  // The packets from the first key frame on (a few groups' worth at
  // most), for the landing's decoding.
  constexpr size_t kHeld = 64;
  constexpr int64_t kLimit = 1024;
  std::vector<AVPacket*> fromKey;
  int64_t ordinal = 0, keyOrdinal = -1, keyDts = AV_NOPTS_VALUE, outs = 0, display = -1;
  bool ended = false;
  while (display < 0 && ordinal < kLimit) {
    if (Av().avcodec_receive_frame(s.dec, s.frame) == 0) {
      if (keyOrdinal >= 0 && s.frame->pts == keyOrdinal) display = outs;
      ++outs;
      Av().av_frame_unref(s.frame);
      continue;
    }
    if (ended) break;
    if (Av().av_read_frame(s.fmt, s.pkt) < 0) {
      Av().avcodec_send_packet(s.dec, nullptr);
      ended = true;
      continue;
    }
    if (s.pkt->stream_index == s.stream) {
      if (keyOrdinal < 0 && (s.pkt->flags & AV_PKT_FLAG_KEY)) {
        keyOrdinal = ordinal;
        keyDts = s.pkt->dts;
      }
      if (keyOrdinal >= 0 && fromKey.size() < kHeld) {
        AVPacket* copy = Av().av_packet_alloc();
        if (copy && Av().av_packet_ref(copy, s.pkt) < 0) Av().av_packet_free(&copy);
        fromKey.push_back(copy);
      }
      s.pkt->pts = s.pkt->dts = ordinal++;
      Av().avcodec_send_packet(s.dec, s.pkt);
    }
    Av().av_packet_unref(s.pkt);
  }
  // A landing on it: the packets it takes before its first frame, less
  // the reorder delay (at the end, less the frames the decoder held).
  Av().avcodec_flush_buffers(s.dec);
  int64_t sent = 0, leading = -1;
  for (AVPacket* p : fromKey) {
    if (!p || leading >= 0) continue;
    Av().avcodec_send_packet(s.dec, p);
    ++sent;
    if (Av().avcodec_receive_frame(s.dec, s.frame) == 0) {
      leading = sent - 1 - std::max(s.dec->has_b_frames, 0);
      Av().av_frame_unref(s.frame);
    }
  }
  if (leading < 0 && sent > 0) {
    Av().avcodec_send_packet(s.dec, nullptr);
    int64_t held = 0;
    for (; Av().avcodec_receive_frame(s.dec, s.frame) == 0; ++held) Av().av_frame_unref(s.frame);
    leading = sent - held;
  }
  for (AVPacket*& p : fromKey) Av().av_packet_free(&p);
  if (display >= 0 && leading >= 0 && keyDts != AV_NOPTS_VALUE)
    startShift = display - (keyDts - startTicks) / ticks - std::max<int64_t>(leading, 0);
}

// Reads every video packet of the file into the index, then goes back to
// the first frame. A file of more frames than the budget keeps no index.
// False for a file read to its end without a frame.
bool TMediaGraph::Impl::Index() {
  Source& s = *video;
  index = std::make_unique<TFrameIndex>();
  // The first packets of a container no seek takes back to are read by
  // opening the file anew (on the streaming thread, which alone reads it
  // once it runs).
  index->SetRestart([this](AVFormatContext*& Fmt) { return FileBounds().Reopen(Fmt, video->stream); },
                    [this](AVCodecContext*& Dec) {
                      // (Dec is the video's own decoder, which OpenDecoder replaces.)
                      const TMediaFrameBounds bounds = FileBounds();
                      return &Dec == &video->dec && OpenDecoder(*video, &bounds);
                    });
  const int64_t budget = gIndexFrames.load();
  int64_t frames = 0;
  // Beyond the budget a few packets more are read for a time: a file
  // whose packets carry none at all (a program stream of one packet
  // without times) has its frames counted, as AVI's are. FFmpeg makes
  // times up for some of its packets after a seek (a B-frame's from its
  // decoding count), which would place them a frame late.
  constexpr int64_t kLookedAtForTimes = 16;
  bool timed = false;
  while (Av().av_read_frame(s.fmt, s.pkt) >= 0) {
    const bool video = s.pkt->stream_index == s.stream;
    if (video && frames == 0) {
      firstPacketTime = s.pkt->dts != AV_NOPTS_VALUE ? s.pkt->dts : s.pkt->pts;
      firstPacketKey = (s.pkt->flags & AV_PKT_FLAG_KEY) != 0;
    }
    if (video) timed = timed || s.pkt->pts != AV_NOPTS_VALUE || s.pkt->dts != AV_NOPTS_VALUE;
    const bool over = video && ++frames > budget;
    if (video) palettes.Note(s.pkt, s.pkt->pos);
    if (video && !over) index->Add(s.pkt, s.dec);
    Av().av_packet_unref(s.pkt);
    if (over && (timed || frames - budget > kLookedAtForTimes)) break;
  }
  if (!s.ReadFailure().empty()) {  // FFmpeg took it for the end
    index.reset();
    indexed = false;
    SetError(s.ReadFailure());
    return false;
  }
  if (frames > budget && !timed) countsFrames = true;
  // The rate the packets read allow (all of them, or the budget's first
  // ones), where the container claims more.
  SetFrameRate(index->FrameRate(s.fmt->streams[s.stream]));
  indexed = frames <= budget;
  if (indexed && !index->Finish()) {
    index.reset();
    indexed = false;
    SetError("the video stream holds no frames");
    return false;
  }
  bool sought = false;
  if (indexed && !index->SeekFor(s.fmt, s.stream, s.dec, 0, sought)) indexed = false;
  if (!indexed) index.reset();
  return true;
}

// --- Commands from the caller's thread ---------------------------------------

bool TMediaGraph::Impl::RunCommand(Command::Kind kind, int64_t value, int32_t waitMs) {
  std::unique_lock<std::mutex> g(lock);
  const uint64_t id = nextCommand++;
  if (kind == Command::Seek) {
    // The frame shown is not the one there until this seek shows it.
    std::lock_guard<std::mutex> f(frameLock);
    seekAsked = id;
  }
  commands.push_back({kind, value, id});
  cv.notify_all();
  if (!doneCv.wait_for(g, std::chrono::milliseconds(std::max(waitMs, 0)), [&] { return doneCommand >= id; }))
    return false;
  return commandOk;
}

TMediaGraph::TMediaGraph() = default;
TMediaGraph::~TMediaGraph() { Close(); }

bool TMediaGraph::IsOpen() const { return fImpl != nullptr; }

std::string TMediaGraph::LastError() const {
  if (!fImpl) return fError;
  std::lock_guard<std::mutex> g(fImpl->errorLock);
  return fImpl->error;
}

bool TMediaGraph::Open(const TMediaGraphSetup& Setup) {
  Close();
  // Devices (and the test sources) come through libavdevice; files need
  // only the rest of FFmpeg.
  if (!((Setup.HasVideoInput || Setup.HasAudioInput) ? AvDevicesAvailable(fError) : AvAvailable(fError))) return false;
  auto m = std::make_unique<Impl>();
  m->owner = this;
  m->setup = Setup;
  bool ok = true;
  if (Setup.HasVideoInput) {
    ok = m->OpenVideoDevice();
  } else if (!Setup.FileInput.empty()) {
    ok = m->OpenFile();
  }
  if (ok && Setup.HasAudioInput) ok = m->OpenAudioDevice();
  if (ok && !Setup.FileInput.empty() && (Setup.PlayFileAudio || Setup.RecordFileAudio)) m->OpenFileAudio();
  if (ok && !m->video && !m->audio) {
    m->SetError("the graph has no source");
    ok = false;
  }
  if (!ok) {
    fError = m->error;
    return false;
  }
  if (m->video) {
    // A file's frames are shown turned as its container says.
    const TOrientation turned = OrientationOf(m->video->fmt->streams[m->video->stream]);
    m->showConverter.SetOrientation(turned);
    m->recConverter.SetOrientation(turned);
    int32_t w = 0, h = 0;
    m->showConverter.Shown(m->video->dec->width, m->video->dec->height, w, h);
    m->videoW = w;
    m->videoH = h;
    // Measuring reads the file (and, without an index, decodes its start).
    if (!m->Measure() || !m->video->ReadFailure().empty()) {
      fError = m->video->ReadFailure().empty() ? m->error : m->video->ReadFailure();
      return false;
    }
  }
  fImpl = std::move(m);
  Impl* p = fImpl.get();
  if (p->video) p->videoThread = std::thread([p] { p->VideoLoop(); });
  if (p->audio) p->audioThread = std::thread([p] { p->AudioLoop(); });
  if (p->fileAudio) p->fileAudioThread = std::thread([p] { p->FileAudioLoop(); });
  return true;
}

void TMediaGraph::Close() {
  if (!fImpl) return;
  {
    std::lock_guard<std::mutex> g(fImpl->lock);
    fImpl->quit = true;
    fImpl->stopping = true;
    fImpl->cv.notify_all();
  }
  if (fImpl->videoThread.joinable()) fImpl->videoThread.join();
  if (fImpl->audioThread.joinable()) fImpl->audioThread.join();
  if (fImpl->fileAudioThread.joinable()) fImpl->fileAudioThread.join();
  fImpl->FinishRecording();
  fImpl.reset();
}

void TMediaGraph::Run() {
  if (!fImpl) return;
  Impl& m = *fImpl;
  std::unique_lock<std::mutex> g(m.lock);
  if (m.state == TMediaGraphState::Running) return;
  if (m.state == TMediaGraphState::Stopped) {
    bool started = true;
    {
      std::lock_guard<std::mutex> r(m.recLock);
      if (!m.recording) {
        started = m.StartRecording();
        m.recordShown = started && m.recording && m.fromFile;
      }
    }
    if (!started) {
      // A recording that cannot be made (a folder that is not there, a
      // disk that refuses the file) stops the graph before it runs, and
      // says so: LastError tells why.
      g.unlock();
      m.Event(kMediaEventErrorAbort);
      return;
    }
  }
  m.runWall = Impl::Clock::now();
  m.runPos = m.posTime;
  ++m.runGen;
  m.state = TMediaGraphState::Running;
  m.cv.notify_all();
}

void TMediaGraph::Pause() {
  if (!fImpl) return;
  std::lock_guard<std::mutex> g(fImpl->lock);
  fImpl->state = TMediaGraphState::Paused;
  fImpl->cv.notify_all();
}

void TMediaGraph::Stop() {
  if (!fImpl) return;
  {
    std::lock_guard<std::mutex> g(fImpl->lock);
    fImpl->state = TMediaGraphState::Stopped;
    fImpl->cv.notify_all();
  }
  // A recording that cannot be finished says so as one that cannot start.
  bool owed = true;
  if (!fImpl->FinishRecording(&owed) && owed) fImpl->Event(kMediaEventErrorAbort);
}

TMediaGraphState TMediaGraph::State() const {
  if (!fImpl) return TMediaGraphState::Stopped;
  std::lock_guard<std::mutex> g(fImpl->lock);
  return fImpl->state;
}

int32_t TMediaGraph::VideoWidth() const { return fImpl && fImpl->video ? fImpl->videoW.load() : 0; }
int32_t TMediaGraph::VideoHeight() const { return fImpl && fImpl->video ? fImpl->videoH.load() : 0; }
int64_t TMediaGraph::AverageTimePerFrame() const { return fImpl && fImpl->video ? fImpl->avgTime : 0; }
bool TMediaGraph::Seekable() const { return fImpl && fImpl->fromFile; }

bool TMediaGraph::IsTimeFormatSupported(TMediaTimeFormat Format) const {
  if (!fImpl || !fImpl->video) return false;
  switch (Format) {
    case TMediaTimeFormat::Time:
    case TMediaTimeFormat::Frame:
    case TMediaTimeFormat::Field: return true;
    case TMediaTimeFormat::Byte: return fImpl->fromFile && fImpl->fileSize > 0 && fImpl->durationTime > 0;
    case TMediaTimeFormat::Sample: return fImpl->fromFile && fImpl->sampleRate > 0;
    default: return false;
  }
}

bool TMediaGraph::SetTimeFormat(TMediaTimeFormat Format) {
  if (!IsTimeFormatSupported(Format)) return false;
  std::lock_guard<std::mutex> g(fImpl->lock);
  fImpl->timeFormat = Format;
  return true;
}

TMediaTimeFormat TMediaGraph::TimeFormat() const {
  if (!fImpl || !fImpl->video) return TMediaTimeFormat::None;
  std::lock_guard<std::mutex> g(fImpl->lock);
  return fImpl->timeFormat;
}

bool TMediaGraph::ConvertTimeFormat(int64_t Value, TMediaTimeFormat From, TMediaTimeFormat To,
                                    int64_t& Result) const {
  if (!IsTimeFormatSupported(From) || !IsTimeFormatSupported(To)) return false;
  const Impl& m = *fImpl;
  const int64_t frame = std::max<int64_t>(m.avgTime, 1);
  // Through time in 100-ns units.
  int64_t t = 0;
  switch (From) {
    case TMediaTimeFormat::Time: t = Value; break;
    case TMediaTimeFormat::Frame: t = Impl::ScaleTime(Value, frame, 1); break;
    case TMediaTimeFormat::Field: t = Impl::ScaleTime(Value, frame, 2); break;
    case TMediaTimeFormat::Sample: t = Av().av_rescale(Value, 10000000, m.sampleRate); break;
    case TMediaTimeFormat::Byte: t = Av().av_rescale(Value, m.durationTime, m.fileSize); break;
    default: return false;
  }
  switch (To) {
    case TMediaTimeFormat::Time: Result = t; break;
    case TMediaTimeFormat::Frame: Result = t / frame; break;
    case TMediaTimeFormat::Field: Result = Impl::ScaleTime(t, 2, frame); break;
    case TMediaTimeFormat::Sample: Result = Av().av_rescale(t, m.sampleRate, 10000000); break;
    case TMediaTimeFormat::Byte: Result = Av().av_rescale(t, m.fileSize, m.durationTime); break;
    default: return false;
  }
  return true;
}

int64_t TMediaGraph::Duration() const {
  if (!fImpl || !fImpl->fromFile) return 0;
  const TMediaTimeFormat f = TimeFormat();
  if (f == TMediaTimeFormat::Frame && fImpl->indexed) return fImpl->index->Count();
  if (f == TMediaTimeFormat::Field && fImpl->indexed) return fImpl->index->Count() * 2;
  if (f == TMediaTimeFormat::Byte) return fImpl->fileSize;
  int64_t r = 0;
  return ConvertTimeFormat(fImpl->durationTime, TMediaTimeFormat::Time, f, r) ? r : 0;
}

int64_t TMediaGraph::Position() const {
  if (!fImpl || !fImpl->video) return 0;
  const Impl& m = *fImpl;
  switch (TimeFormat()) {
    case TMediaTimeFormat::Time: return m.posTime;
    case TMediaTimeFormat::Frame: return std::max<int64_t>(m.posFrame, 0);
    case TMediaTimeFormat::Field: return std::max<int64_t>(m.posFrame, 0) * 2;
    case TMediaTimeFormat::Byte: return m.posByte;
    case TMediaTimeFormat::Sample: return Av().av_rescale(m.posTime, m.sampleRate, 10000000);
    default: return 0;
  }
}

bool TMediaGraph::SetPosition(int64_t Value, int32_t WaitMs) {
  if (!Seekable()) return false;
  const TMediaTimeFormat f = TimeFormat();
  int64_t t = 0;
  if (f == TMediaTimeFormat::Frame || f == TMediaTimeFormat::Field) {
    const int64_t frame = f == TMediaTimeFormat::Field ? Value / 2 : Value;
    // An indexed file: the frame's own time.
    const Impl& m = *fImpl;
    if (m.indexed) {
      const AVStream* st = m.video->fmt->streams[m.video->stream];
      const int64_t i = std::clamp<int64_t>(frame, 0, m.index->Count() - 1);
      t = m.index->Timed() ? To100ns(m.index->PtsOf(i), st->time_base) - m.startTime : Impl::ScaleTime(i, m.avgTime, 1);
      if (frame >= m.index->Count()) t = m.durationTime;
    } else {
      t = Impl::ScaleTime(frame, std::max<int64_t>(m.avgTime, 1), 1);
    }
  } else if (!ConvertTimeFormat(Value, f, TMediaTimeFormat::Time, t)) {
    return false;
  }
  if (fImpl->RunCommand(Impl::Command::Seek, std::max<int64_t>(t, 0), WaitMs)) return true;
  fImpl->Event(kMediaEventErrorAbort);
  return false;
}

bool TMediaGraph::SetRate(double Rate) {
  if (!fImpl || !(Rate > 0) || !std::isfinite(Rate) || (!fImpl->fromFile && Rate != 1.0)) return false;
  std::lock_guard<std::mutex> g(fImpl->lock);
  fImpl->runWall = Impl::Clock::now();
  fImpl->runPos = fImpl->posTime;
  fImpl->rate = Rate;
  ++fImpl->runGen;
  fImpl->cv.notify_all();
  return true;
}

double TMediaGraph::Rate() const {
  if (!fImpl) return 1.0;
  std::lock_guard<std::mutex> g(fImpl->lock);
  return fImpl->rate;
}

bool TMediaGraph::Step(int32_t Frames, int32_t WaitMs) {
  if (!fImpl || !fImpl->video || fImpl->video->live || Frames < 1) return false;
  {
    std::lock_guard<std::mutex> g(fImpl->lock);
    fImpl->state = TMediaGraphState::Paused;
    fImpl->shownAtPosition = true;
  }
  return fImpl->RunCommand(Impl::Command::Step, Frames, WaitMs);
}

bool TMediaGraph::EndOfStream() const {
  return !fImpl || (fImpl->eos && (!fImpl->fileAudio || fImpl->audioEos));
}

bool TMediaGraph::UseCurrentFrame(const TFrameUse& Use) const {
  if (!fImpl) return false;
  const Impl& m = *fImpl;
  std::lock_guard<std::mutex> g(m.frameLock);
  if (!m.hasFrame || m.seekShown != m.seekAsked) return false;
  if (m.overlay.Empty()) {
    Use(m.rows.data(), static_cast<int64_t>(m.rows.size()), m.rowsW, m.rowsH);
  } else {
    std::vector<uint8_t> laid = m.rows;
    BlendOverlay(m.overlay, laid, m.rowsW, m.rowsH);
    Use(laid.data(), static_cast<int64_t>(laid.size()), m.rowsW, m.rowsH);
  }
  return true;
}

bool TMediaGraph::CurrentFrame(std::vector<uint8_t>& Rows, int32_t& Width, int32_t& Height) const {
  return UseCurrentFrame([&](const uint8_t* Data, int64_t Size, int32_t W, int32_t H) {
    Rows.assign(Data, Data + Size);
    Width = W;
    Height = H;
  });
}

void TMediaGraph::SetOverlay(TMediaOverlay Overlay) {
  if (!fImpl) return;
  const bool fits = !Overlay.Empty() && Overlay.Width <= kMaxMediaSide && Overlay.Height <= kMaxMediaSide &&
                    Overlay.Bgra.size() == static_cast<size_t>(Overlay.Width) * static_cast<size_t>(Overlay.Height) * 4;
  if (!fits) Overlay = {};
  std::lock_guard<std::mutex> g(fImpl->frameLock);
  fImpl->overlay = std::move(Overlay);
}

int64_t SetMediaGraphIndexFramesForTest(int64_t Frames) { return gIndexFrames.exchange(std::max<int64_t>(Frames, 0)); }

int64_t TMediaGraph::FramesRecorded() const { return fImpl ? fImpl->framesRecorded.load() : 0; }

int64_t TMediaGraph::AudioSamplesRecorded() const {
  if (!fImpl) return 0;
  std::lock_guard<std::mutex> g(fImpl->recLock);
  return fImpl->audioSamples;
}

std::string TMediaGraph::Describe() const {
  if (!fImpl) return {};
  const Impl& m = *fImpl;
  std::ostringstream s;
  auto kind = [](TMediaDeviceKind k) {
    switch (k) {
      case TMediaDeviceKind::V4L2: return "v4l2";
      case TMediaDeviceKind::ALSA: return "alsa";
      case TMediaDeviceKind::Pulse: return "pulse";
      default: return "test";
    }
  };
  if (m.setup.HasVideoInput)
    s << "VideoCapture=" << kind(m.setup.VideoInput.Kind) << ":" << m.setup.VideoInput.Path << "\n";
  if (m.setup.HasAudioInput)
    s << "AudioCapture=" << kind(m.setup.AudioInput.Kind) << ":" << m.setup.AudioInput.Path << "\n";
  for (const std::string& f : m.setup.FileInput) s << "FileFilter=" << f << "\n";
  if (m.slave) s << "ClockSlave=" << m.setup.ClockErrorToleranceMs << "\n";
  if (m.video) {
    s << "VideoSize=" << m.videoW.load() << "x" << m.videoH.load() << "\n";
    s << "VideoDecoder=" << Av().avcodec_get_name(m.video->dec->codec_id) << "\n";
    s << "AvgTimePerFrame=" << m.avgTime << "\n";
  }
  if (!m.setup.FileOutput.empty() && !m.setup.Container.empty()) {
    s << "FileWriter=" << m.setup.Container << ":" << m.setup.FileOutput << "\n";
    s << "VideoCodec=" << (m.setup.VideoCodec.empty() ? "uncompressed" : m.setup.VideoCodec) << "\n";
    if (m.audio || (m.fileAudio && m.setup.RecordFileAudio))
      s << "AudioCodec=" << (m.setup.AudioCodec.empty() ? "pcm_s16le" : m.setup.AudioCodec) << "\n";
  }
  if (m.fileAudio && m.setup.PlayFileAudio)
    s << "AudioRenderer=" << (m.sink ? "default" : "none") << "\n";
  if (m.setup.KeepFrames) s << "SampleGrabber=BGR24\n";
  return s.str();
}

}  // namespace plat
