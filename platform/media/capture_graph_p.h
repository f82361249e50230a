// The media graph's state (TMediaGraph::Impl), shared by the files that make
// it up: capture_graph.cpp opens the sources, takes the caller's commands and
// answers the caller; capture_graph_frames.cpp decodes, seeks and runs the
// streaming thread; capture_graph_output.cpp plays a file's sound and
// records.
#pragma once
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
#include "platform/media/ffmpeg_p.h"
#include "platform/media/fileinput_p.h"
#include "platform/media/frameconvert_p.h"
#include "platform/media/framebounds_p.h"
#include "platform/media/frameindex_p.h"
#include "platform/media/palettes_p.h"

namespace plat {

struct TMediaGraph::Impl {
  using Clock = std::chrono::steady_clock;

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

  // A seek by time tries this many landings at most, each one further back
  // (from a second before the frame, doubling): a key frame some nine hours
  // before the frame is still found.
  static constexpr int kMaxLandings = 16;
  static constexpr int64_t kFirstStepBack = 10000000;

  // A 128-bit result held at the range of 64 bits.
  static int64_t Clamp64(__int128 V) {
    if (V > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
    if (V < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(V);
  }

  // Value x Mul / Div, truncated, held at the range of 64 bits (positions
  // callers give may be anything).
  static int64_t ScaleTime(int64_t Value, int64_t Mul, int64_t Div) {
    if (Div == 0) return 0;
    return Clamp64(static_cast<__int128>(Value) * Mul / Div);
  }

  // A time in 100-ns units as a stream time of base Tb, rounded down: the
  // stream time of the frame whose span holds it. Half a unit is added first,
  // so a frame's own time (rounded to the nearest unit) finds that frame.
  static int64_t StreamTimeAt(int64_t Time, AVRational Tb) {
    if (Tb.num <= 0 || Tb.den <= 0) return 0;
    const __int128 num = (static_cast<__int128>(Time) * 2 + 1) * Tb.den;
    const __int128 den = static_cast<__int128>(20000000) * Tb.num;
    __int128 q = num / den;
    if (num % den != 0 && num < 0) --q;
    return Clamp64(q);
  }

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

  ~Impl();
  void SetError(std::string e);

  // --- Opening ---------------------------------------------------------------

  static int Interrupted(void* opaque) { return static_cast<Impl*>(opaque)->stopping.load() ? 1 : 0; }
  std::unique_ptr<Source> OpenSource(const AVInputFormat* ifmt, const std::string& url, AVDictionary** options,
                                     AVMediaType type, bool nonblock = false, const TMediaFrameBounds* Bounds = nullptr,
                                     std::unique_ptr<TMediaFileInput> Input = nullptr);
  bool OpenedSource(Source* s, const std::string& url, AVMediaType type, const TMediaFrameBounds* Bounds);
  bool OpenDecoder(Source& S, const TMediaFrameBounds* Bounds);
  bool MendDecoder();
  bool OpenVideoDevice();
  bool OpenAudioDevice();

  // Each part of the file plays only a range of its bytes.
  bool Ranged() const { return !setup.FileRanges.empty() && setup.FileRanges.size() == setup.FileInput.size(); }
  std::string FileUrl(AVDictionary** opt, const char*& Whitelist) const;
  std::unique_ptr<TMediaFileInput> FileInput();
  TMediaFrameBounds FileBounds() const;
  bool OpenFile();
  void OpenFileAudio();
  void SetFrameRate(AVRational r);
  bool Measure();
  void LearnStartShift();
  bool Index();

  // --- Frames ----------------------------------------------------------------

  int64_t FrameTime(const AVFrame* f);
  int64_t FrameIndexOf(const AVFrame* f, int64_t time) const;
  bool EndOrReadFailure(Source& S, bool& Error);
  bool Decode(bool& Error);
  void NoteCandidate(const AVPacket* P);
  bool Admit(const AVPacket* p);
  bool CountFrame(AVFrame* f);
  void Restart(bool FromStart);
  void ClearDrained();
  int64_t StreamStart() const;
  void Show(AVFrame* f, bool Record);
  bool KeepFrame(AVFrame* f);
  void Event(int32_t code);
  bool SeekTo(int64_t Target);
  bool SeekToStart();
  int64_t FrameAtTime(int64_t Target) const;
  bool ShowAt(int64_t Target);
  bool NoFrame();
  bool ShowFrame(int64_t Want);
  bool DecodeTo(int64_t Target, bool CheckFirst, bool& Overshot, bool* ShortOfIt = nullptr);
  AVFrame* pending = nullptr;  // decoded, not shown yet (streaming thread)
  AVFrame* shown = nullptr;    // shown last (streaming thread)
  // The graph runs from stopped into a new recording (under lock): the
  // frame shown at the position goes first into it.
  bool recordShown = false;

  // --- The streaming thread --------------------------------------------------

  void VideoLoop();
  bool NextFrame(bool /*running*/, bool* Error = nullptr);
  void ShowPending(bool Record);
  void DropPending() { Av().av_frame_free(&pending); }
  bool StepFrames(int32_t n);
  void AudioLoop();

  // --- The file's sound --------------------------------------------------------

  void SeekAudio(int64_t Target);
  bool ConvertAudio(AVFrame* f, std::vector<int16_t>& Out, int64_t& Time, int64_t SkipUntil,
                    int64_t& NextTime);
  bool ReadAudio(std::vector<int16_t>& Out, int64_t& Time, int64_t SkipUntil, int64_t& NextTime);
  void FileAudioLoop();

  // --- Recording -------------------------------------------------------------

  void FreeRecording();
  bool Drain(AVCodecContext* enc, AVStream* st);
  bool StartRecording();
  void RecordVideo(AVFrame* f);
  void AnnounceRecordingFailure();
  void WriteAudio(int n);
  void RecordSamples(const uint8_t* Data, int32_t Count);
  std::string WriteFailure(const std::string& Otherwise);
  bool FinishRecording(bool* Owed = nullptr);
  void AbandonRecording();

  // --- Commands from the caller's thread --------------------------------------

  bool RunCommand(Command::Kind kind, int64_t value, int32_t waitMs);
};

}  // namespace plat
