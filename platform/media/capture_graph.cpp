// The media graph: a streaming thread that reads a capture device or a file
// through FFmpeg, shows its frames at their time, keeps the latest one, and
// records to a file; an audio thread for an audio input. FFmpeg's contexts of
// a source are used only by the thread that reads it (and by Open and Close,
// while no thread runs); the recording is shared under its own lock. A
// file's sound is read by a thread of its own, from a second opening of the
// file, played through the sound output and recorded.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/core/exceptions.h"
#include "platform/core/files.h"
#include "platform/core/filestreams.h"
#include "platform/media/audio_p.h"
#include "platform/media/capture.h"
#include "platform/media/clockslave.h"
#include "platform/core/exceptions.h"
#include "platform/media/ffmpeg_p.h"
#include "platform/media/fileinput_p.h"
#include "platform/media/frameconvert_p.h"
#include "platform/media/framebounds_p.h"
#include "platform/media/frameindex_p.h"
#include "platform/media/palettes_p.h"

namespace plat {

namespace {

using Clock = std::chrono::steady_clock;

// A file is indexed frame by frame when opened, so that its frames are
// found exactly, unless it has more frames than this budget (its index
// takes less than 200 bytes a frame: 2^18 frames, some three hours at 25
// frames a second, under 50 MiB); such a file is sought by time.
std::atomic<int64_t> gIndexFrames{int64_t{1} << 18};
// A DVD's title (ranges of its files) is indexed only up to this many bytes:
// reading a disc whole whenever a title starts would take minutes.
constexpr int64_t kDiscIndexLimit = 512LL << 20;
// A seek by time tries this many landings at most, each one further back
// (from a second before the frame, doubling): a key frame some nine hours
// before the frame is still found.
constexpr int kMaxLandings = 16;
constexpr int64_t kFirstStepBack = 10000000;

// A 128-bit result held at the range of 64 bits.
int64_t Clamp64(__int128 V) {
  if (V > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (V < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(V);
}

// Value x Mul / Div, truncated, held at the range of 64 bits (positions
// callers give may be anything).
int64_t ScaleTime(int64_t Value, int64_t Mul, int64_t Div) {
  if (Div == 0) return 0;
  return Clamp64(static_cast<__int128>(Value) * Mul / Div);
}

// A time in 100-ns units as a stream time of base Tb, rounded down: the
// stream time of the frame whose span holds it. Half a unit is added first,
// so a frame's own time (rounded to the nearest unit) finds that frame.
int64_t StreamTimeAt(int64_t Time, AVRational Tb) {
  if (Tb.num <= 0 || Tb.den <= 0) return 0;
  const __int128 num = (static_cast<__int128>(Time) * 2 + 1) * Tb.den;
  const __int128 den = static_cast<__int128>(20000000) * Tb.num;
  __int128 q = num / den;
  if (num % den != 0 && num < 0) --q;
  return Clamp64(q);
}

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

// One source of the graph: a device or a file.
struct Source {
  // A file's bytes as FFmpeg reads them (nullptr for a device or a test
  // source); freed after the format context that reads them.
  std::unique_ptr<TMediaFileInput> input;
  AVFormatContext* fmt = nullptr;
  AVCodecContext* dec = nullptr;
  AVPacket* pkt = nullptr;
  AVFrame* frame = nullptr;
  int stream = -1;
  bool live = false;   // a device that delivers in real time
  bool paced = false;  // frames shown at their time (files, test sources)
  bool hurt = false;   // the decoder refused a packet
  // The message of the file's read that failed, "" while none did.
  std::string ReadFailure() const { return input ? input->ReadFailure() : std::string(); }
  ~Source() {
    Av().av_frame_free(&frame);
    Av().av_packet_free(&pkt);
    Av().avcodec_free_context(&dec);
    Av().avformat_close_input(&fmt);
  }
};

}  // namespace

struct TMediaGraph::Impl {
  TMediaGraph* owner = nullptr;
  TMediaGraphSetup setup;
  std::unique_ptr<Source> video, audio;
  // The file's sound: its own opening of the file, converted to 16-bit
  // interleaved samples at outRate with outLayout's channels.
  std::unique_ptr<Source> fileAudio;
  SwrContext* swr = nullptr;
  AVChannelLayout swrInLayout{};
  int swrInFormat = -1, swrInRate = 0;
  AVChannelLayout outLayout{};
  int32_t outRate = 0;
  std::unique_ptr<TMediaAudioSink> sink;
  bool fromFile = false;
  int64_t startTime = 0;  // 100 ns, the first frame's stream time
  // The decoding (else presentation) time of the file's first video packet
  // (stream time base; AV_NOPTS_VALUE where not read) and whether it is a
  // key frame.
  int64_t firstPacketTime = AV_NOPTS_VALUE;
  bool firstPacketKey = false;
  int64_t avgTime = 0;    // 100 ns per frame
  AVRational frameRate{25, 1};
  int64_t durationTime = 0;
  int64_t fileSize = 0;
  int32_t sampleRate = 0;  // of the file's first audio stream
  // The index of a file within the budget: its frames in the order they are
  // shown, found exactly (a decoded frame's time is then its number).
  std::unique_ptr<TFrameIndex> index;
  bool indexed = false;
  // The palettes of 8-bit palette frames met in the file, by the byte
  // position of the packet that carries them: given to the decoder again
  // after a seek.
  TPaletteTrack palettes;
  // A file sought by time: packets are decoded from the first key frame
  // after a landing on (keySeen), and frames shown before that key frame
  // (keyPts) are passed over: they need frames before it. Frames without a
  // presentation time (AVI's packets have none) are counted from the key
  // frame (its decoding time, stream time base), or from the stream's start.
  bool keySeen = true;
  int64_t keyPts = AV_NOPTS_VALUE;
  // Packets timed from the headers the demuxer meets (Admit): the packets
  // read since a landing, and whether one that begins at a header of its
  // own was read after the first.
  bool restampedAfterLanding = false;
  bool landingResynced = false;
  int64_t packetsSinceLanding = 0;
  // A codec of one reference picture (OneReferenceCodec), whose packets
  // are flagged key frames whatever they hold: after a landing its frames
  // are decoded from the first flagged packet but given out only from a
  // picture coded whole on (wholeSeen): a flagged packet after that first
  // one (candidate, until its frame comes out) whose frame is the same
  // decoded from it alone. Before, the frames after a landing were made of
  // whatever reference picture the decoder held.
  bool oneReference = false;
  bool wholeSeen = true;
  bool sentSinceLanding = false;
  AVPacket* candidate = nullptr;
  AVFrame* aloneFrame = nullptr;
  int64_t countFrom = AV_NOPTS_VALUE;
  int64_t counted = 0;               // frames given out since
  int64_t sentSinceKey = 0;          // packets decoded from that key frame on
  // The frames the decoder gave out at the file's end, not taken yet, and
  // how many it gave (-1 before the end): a landing whose first frame
  // comes out there took no reorder delay.
  std::deque<AVFrame*> drained;
  int64_t drainHeld = -1;
  // Frames counted from a key frame's place in a file without times that
  // begins before its key frame are this many frames later (the packets
  // before its first key frame give another number of frames than packets:
  // MPEG-4's one more, a frame made up before its first P-frame).
  int64_t startShift = 0;
  int64_t lastOut = AV_NOPTS_VALUE;  // the time of the frame given out before
  bool fromStart = true;             // decoding started at the file's start
  bool timedFrames = false;          // a frame with a presentation time was met
  // The container stores no presentation times (AVI, streams without a
  // container): its frames are counted.
  bool countsFrames = false;
  std::string error;
  mutable std::mutex errorLock;

  // Control, under lock.
  mutable std::mutex lock;
  std::condition_variable cv;       // wakes the streaming thread
  std::condition_variable doneCv;   // a command finished
  TMediaGraphState state = TMediaGraphState::Stopped;
  bool quit = false;
  std::atomic<bool> stopping{false};  // quit, for FFmpeg's interrupt callback
  int64_t liveBase = AV_NOPTS_VALUE;  // stream time of a device's first frame
  struct Command {
    enum Kind { Seek, Step } kind;
    int64_t value;
    uint64_t id;
  };
  std::deque<Command> commands;
  uint64_t nextCommand = 1, doneCommand = 0;
  bool commandOk = false;
  double rate = 1.0;
  TMediaTimeFormat timeFormat = TMediaTimeFormat::Time;
  Clock::time_point runWall;
  int64_t runPos = 0;
  bool shownAtPosition = false;  // a frame is shown for the current position
  // What was shown last (100 ns from the start, frame index, byte offset).
  std::atomic<int64_t> posTime{0}, posFrame{-1}, posByte{0};
  std::atomic<bool> eos{false};
  // The video's size: the decoder's when opened, then that of each frame
  // the streaming thread shows (the decoder's own is the streaming
  // thread's alone once it runs).
  std::atomic<int32_t> videoW{0}, videoH{0};
  // The file's sound (under lock): a seek for the sound thread, its end, and
  // a count of runs and rate changes, on which it takes a new time origin.
  bool audioSeekPending = false;
  int64_t audioSeekTarget = 0;
  std::atomic<bool> audioEos{false};
  uint64_t runGen = 0;

  // The latest frame, bottom-up BGR rows padded to 4 bytes. It is the frame
  // at the position only when it was shown by (or after) the seek asked for
  // last: the seeks asked for, the one the streaming thread carries out
  // (or did last) and the one the kept frame was shown by are counted by
  // their command numbers.
  mutable std::mutex frameLock;
  std::vector<uint8_t> rows;
  int32_t rowsW = 0, rowsH = 0;
  bool hasFrame = false;
  uint64_t seekAsked = 0, seekShowing = 0, seekShown = 0;
  // The kept frame's conversion (it keeps the frame it converts into for
  // the next frame), turned as a file's frames are shown.
  TFrameConverter showConverter;
  TMediaOverlay overlay;  // laid over rows when read (a DVD menu's buttons)

  // The recording, under recLock.
  std::mutex recLock;
  bool recording = false;
  AVFormatContext* oc = nullptr;
  AVStream *ovs = nullptr, *oas = nullptr;
  AVCodecContext *venc = nullptr, *aenc = nullptr;
  // Frames are recorded as they are shown: converted (and turned) as the
  // kept frame is, into 8-bit blue, green, red rows (encInput, unless the
  // encoder takes those rows itself), then into the encoder's format.
  TFrameConverter recConverter;
  SwsContext* encSws = nullptr;
  AVFrame *encFrame = nullptr, *encInput = nullptr, *audFrame = nullptr;
  AVPacket* encPkt = nullptr;
  AVAudioFifo* fifo = nullptr;
  int64_t audioSamples = 0;
  // The recording's file: under a hidden temporary name in the target's
  // folder until the recording ends (FFmpeg writes it through recOut).
  std::unique_ptr<TAtomicFileStream> recFile;
  AVIOContext* recOut = nullptr;
  std::atomic<int64_t> framesRecorded{0};
  // Why the recording lost a frame (under recLock), "" while none was lost;
  // recFailed is read by the streaming thread to announce it.
  std::string recFailure;
  std::atomic<bool> recFailed{false};

  std::thread videoThread, audioThread, fileAudioThread;
  // Holds the audio input's sound in step with the graph's clock.
  std::unique_ptr<TMediaClockSlave> slave;

  ~Impl() {
    ClearDrained();
    Av().av_frame_free(&shown);
    Av().av_packet_free(&candidate);
    Av().av_frame_free(&aloneFrame);
    Av().swr_free(&swr);
    Av().av_channel_layout_uninit(&swrInLayout);
    Av().av_channel_layout_uninit(&outLayout);
    FreeRecording();
  }

  void SetError(std::string e) {
    std::lock_guard<std::mutex> g(errorLock);
    error = std::move(e);
  }

  // --- Opening ---------------------------------------------------------------

  static int Interrupted(void* opaque) { return static_cast<Impl*>(opaque)->stopping.load() ? 1 : 0; }

  // Live devices are read without blocking, so that closing never waits
  // for a device that delivers nothing. A file's frames are held to Bounds
  // from its headers on: its analysis and its decoder never make a larger
  // frame. A file is
  // read from Input (its url names it); a read of it that failed is the
  // cause of whatever went wrong after it.
  std::unique_ptr<Source> OpenSource(const AVInputFormat* ifmt, const std::string& url, AVDictionary** options,
                                     AVMediaType type, bool nonblock = false, const TMediaFrameBounds* Bounds = nullptr,
                                     std::unique_ptr<TMediaFileInput> Input = nullptr) {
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
  bool OpenedSource(Source* s, const std::string& url, AVMediaType type, const TMediaFrameBounds* Bounds) {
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
  bool OpenDecoder(Source& S, const TMediaFrameBounds* Bounds) {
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
  bool MendDecoder() {
    if (!video->hurt) return true;
    palettes.Forget();
    const TMediaFrameBounds bounds = FileBounds();
    return OpenDecoder(*video, &bounds);
  }

  bool OpenVideoDevice() {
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

  bool OpenAudioDevice() {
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

  // Each part of the file plays only a range of its bytes.
  bool Ranged() const { return !setup.FileRanges.empty() && setup.FileRanges.size() == setup.FileInput.size(); }

  // The file's parts as one address, reading only files; Whitelist gets
  // the protocols it uses.
  std::string FileUrl(AVDictionary** opt, const char*& Whitelist) const {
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
  std::unique_ptr<TMediaFileInput> FileInput() {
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
  TMediaFrameBounds FileBounds() const {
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

  bool OpenFile() {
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
  void OpenFileAudio() {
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
  void SetFrameRate(AVRational r) {
    if (r.num <= 0 || r.den <= 0 || av_q2d(r) > 1000) r = AVRational{25, 1};
    frameRate = r;
    avgTime = Av().av_rescale(10000000, r.den, r.num);
  }

  // Frame rate, start time, duration and (within the budget) the index of
  // frames. False for a file whose video stream holds no frames (the error
  // says so).
  bool Measure() {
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
  void LearnStartShift() {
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
  bool Index() {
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

  // --- Frames ----------------------------------------------------------------

  // A frame's time from the start (a device's: from its first frame). An
  // indexed file's frame carries its number as its time: the time it is
  // presented at, or its number times the frame time where the packets
  // carry no times of their own. Another file's frame has its presentation
  // time, or the time Decode counted for it.
  int64_t FrameTime(const AVFrame* f) {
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

  int64_t FrameIndexOf(const AVFrame* f, int64_t time) const {
    if (indexed) return f->pts;
    return avgTime > 0 ? (time + avgTime / 2) / avgTime : 0;
  }

  // Decodes the next video frame into video->frame. False at the end or on
  // an error (Error tells which).
  // False (the end, or Error) where a read of S's file failed: FFmpeg took
  // it for the end and may have given packets that lost bytes, so no frame
  // decoded from then on is shown, and the error is the read's.
  bool EndOrReadFailure(Source& S, bool& Error) {
    if (S.ReadFailure().empty()) return false;
    Error = true;
    SetError(S.ReadFailure());
    return false;
  }

  bool Decode(bool& Error) {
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
  void NoteCandidate(const AVPacket* P) {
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
  bool Admit(const AVPacket* p) {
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
  bool CountFrame(AVFrame* f) {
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
  void Restart(bool FromStart) {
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

  void ClearDrained() {
    for (AVFrame*& f : drained) Av().av_frame_free(&f);
    drained.clear();
    drainHeld = -1;
  }

  int64_t StreamStart() const {
    const AVStream* st = video->fmt->streams[video->stream];
    return st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
  }

  // Makes the frame the one shown: kept, recorded, announced.
  void Show(AVFrame* f, bool Record) {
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
  bool KeepFrame(AVFrame* f) {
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

  void Event(int32_t code) {
    if (owner->OnEvent) owner->OnEvent(code);
  }

  // Seeks the file to the key frame before Target (100 ns from the start):
  // by the container's time, else by the byte position Target's share of
  // the length gives (decoding then starts at the first key frame after
  // it).
  bool SeekTo(int64_t Target) {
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
  bool SeekToStart() {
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
  int64_t FrameAtTime(int64_t Target) const {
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
  bool ShowAt(int64_t Target) {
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
  bool NoFrame() {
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
  bool ShowFrame(int64_t Want) {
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
  bool DecodeTo(int64_t Target, bool CheckFirst, bool& Overshot, bool* ShortOfIt = nullptr) {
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

  AVFrame* pending = nullptr;  // decoded, not shown yet (streaming thread)
  AVFrame* shown = nullptr;    // shown last (streaming thread)
  // The graph runs from stopped into a new recording (under lock): the
  // frame shown at the position goes first into it.
  bool recordShown = false;

  // --- The streaming thread --------------------------------------------------

  void VideoLoop() {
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
  bool NextFrame(bool /*running*/, bool* Error = nullptr) {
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

  void ShowPending(bool Record) {
    if (!pending) return;
    Show(pending, Record);
    DropPending();
  }

  void DropPending() { Av().av_frame_free(&pending); }

  bool StepFrames(int32_t n) {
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

  void AudioLoop() {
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

  // --- The file's sound --------------------------------------------------------

  // Seeks the sound to the key point before Target (100 ns from the start).
  void SeekAudio(int64_t Target) {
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
  bool ConvertAudio(AVFrame* f, std::vector<int16_t>& Out, int64_t& Time, int64_t SkipUntil,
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
  bool ReadAudio(std::vector<int16_t>& Out, int64_t& Time, int64_t SkipUntil, int64_t& NextTime) {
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
  void FileAudioLoop() {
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

  // --- Recording -------------------------------------------------------------

  void FreeRecording() {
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

  bool Drain(AVCodecContext* enc, AVStream* st) {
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
  bool StartRecording() {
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

  void RecordVideo(AVFrame* f) {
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
  void AnnounceRecordingFailure() {
    if (!recFailed.exchange(false)) return;
    std::string why;
    {
      std::lock_guard<std::mutex> g(recLock);
      why = recFailure;
    }
    SetError(why);
    Event(kMediaEventErrorAbort);
  }

  void WriteAudio(int n) {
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
  void RecordSamples(const uint8_t* Data, int32_t Count) {
    std::lock_guard<std::mutex> g(recLock);
    if (!recording || !aenc || Count <= 0) return;
    void* planes[1] = {const_cast<uint8_t*>(Data)};
    if (Av().av_audio_fifo_write(fifo, planes, Count) < Count) return;
    const int chunk = aenc->frame_size > 0 ? aenc->frame_size : 1024;
    while (Av().av_audio_fifo_size(fifo) >= chunk) WriteAudio(chunk);
  }

  // The message of the write that failed ("Cannot write file "<name>".
  // <cause>"), else Otherwise. Under recLock.
  std::string WriteFailure(const std::string& Otherwise) {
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
  bool FinishRecording(bool* Owed = nullptr) {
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

  void AbandonRecording() {
    std::lock_guard<std::mutex> g(recLock);
    if (!oc) return;
    recording = false;
    FreeRecording();
  }

  // --- Commands from the caller's thread --------------------------------------

  bool RunCommand(Command::Kind kind, int64_t value, int32_t waitMs) {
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
};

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
  m.runWall = Clock::now();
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
    case TMediaTimeFormat::Frame: t = ScaleTime(Value, frame, 1); break;
    case TMediaTimeFormat::Field: t = ScaleTime(Value, frame, 2); break;
    case TMediaTimeFormat::Sample: t = Av().av_rescale(Value, 10000000, m.sampleRate); break;
    case TMediaTimeFormat::Byte: t = Av().av_rescale(Value, m.durationTime, m.fileSize); break;
    default: return false;
  }
  switch (To) {
    case TMediaTimeFormat::Time: Result = t; break;
    case TMediaTimeFormat::Frame: Result = t / frame; break;
    case TMediaTimeFormat::Field: Result = ScaleTime(t, 2, frame); break;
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
      t = m.index->Timed() ? To100ns(m.index->PtsOf(i), st->time_base) - m.startTime : ScaleTime(i, m.avgTime, 1);
      if (frame >= m.index->Count()) t = m.durationTime;
    } else {
      t = ScaleTime(frame, std::max<int64_t>(m.avgTime, 1), 1);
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
  fImpl->runWall = Clock::now();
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
