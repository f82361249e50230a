// Live video through FFmpeg (libavdevice, libavformat, libavcodec,
// libswscale) and Video4Linux2: the capture devices and encoders of the
// system, what a video input offers and how it is set, and a media graph
// that captures from a device or plays a file, keeps its latest frame, and
// records to an AVI or ASF file. No FFmpeg or kernel type leaves this header.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/media/media.h"

struct v4l2_tuner;

namespace plat {

// --- Devices -----------------------------------------------------------------

enum class TMediaDeviceKind : uint8_t { V4L2, ALSA, Pulse, TestSource };

// A capture device: its friendly name, how it is reached and where (a V4L2
// device node, an ALSA or PulseAudio source name, or FFmpeg's filter
// description of a test source).
struct TMediaDevice {
  std::string Name;
  TMediaDeviceKind Kind = TMediaDeviceKind::TestSource;
  std::string Path;
};

// The video inputs: the V4L2 capture devices (by card name), then the test
// source "Test Pattern" (FFmpeg's testsrc), which every machine has.
std::vector<TMediaDevice> MediaVideoInputDevices();
// The audio inputs: ALSA capture devices and PulseAudio sources where the
// system has them, then the test source "Test Tone" (a sine).
std::vector<TMediaDevice> MediaAudioInputDevices();
// Encoders usable in AVI and ASF files: video by four-character code
// (MediaAviEncoders without the uncompressed entry), audio by encoder name.
std::vector<TMediaCodecChoice> MediaVideoCompressors();
std::vector<TMediaCodecChoice> MediaAudioCompressors();

// --- What a video input offers ------------------------------------------------

// One capture format: a V4L2 pixel format (four-character code, "YUYV",
// "MJPG", "BGR3" ...) with a frame size or a range of them, the shortest
// frame interval and the analog standards of the input.
struct TMediaVideoCaps {
  std::string FourCC;
  int32_t MinWidth = 0, MinHeight = 0, MaxWidth = 0, MaxHeight = 0;
  int32_t StepX = 1, StepY = 1;
  int64_t AvgTimePerFrame = 0;  // 100-ns units
  uint64_t Standards = 0;       // V4L2 standard bits
};

// The calls to the kernel, replaceable by tests (a fake device).
struct TV4L2Api {
  int (*Open)(const char* Path, int Flags) = nullptr;
  int (*Close)(int Fd) = nullptr;
  int (*Ioctl)(int Fd, unsigned long Request, void* Arg) = nullptr;
  // The device nodes to look at ("/dev/video0" ...).
  std::vector<std::string> (*List)() = nullptr;
};
// Installs Api (a default-constructed one restores the system's) and returns
// the one in use before.
TV4L2Api SetV4L2Api(const TV4L2Api& Api);

// One control of a V4L2 device (brightness, contrast, a menu of modes ...),
// as the device describes it.
struct TV4L2Control {
  enum TKind : uint8_t { Integer, Boolean, Menu, Button };
  uint32_t Id = 0;
  std::string Name;
  TKind Kind = Integer;
  int32_t Minimum = 0, Maximum = 0, Step = 1, Default = 0;
  int32_t Value = 0;  // the current value (buttons: 0)
  bool ReadOnly = false;
  // Menus: the values the device offers (some may be left out) and their
  // names (numbers for a menu of integers).
  std::vector<std::pair<int32_t, std::string>> Items;
};

// A V4L2 device opened for control (not for streaming: FFmpeg opens it again
// for that). Every call returns false, 0 or nothing when the device does not
// answer.
class TV4L2Device {
 public:
  explicit TV4L2Device(const std::string& Path);
  ~TV4L2Device();
  TV4L2Device(const TV4L2Device&) = delete;
  TV4L2Device& operator=(const TV4L2Device&) = delete;

  bool IsOpen() const { return fFd >= 0; }
  // The card name and whether the device captures video.
  std::string Card() const;
  bool CapturesVideo() const;
  // Formats with their frame sizes (a discrete size is one entry).
  std::vector<TMediaVideoCaps> Formats() const;
  bool CurrentFormat(std::string& FourCC, int32_t& Width, int32_t& Height) const;
  bool SetFormat(const std::string& FourCC, int32_t Width, int32_t Height);
  // Video inputs (the connectors of a capture card).
  std::vector<std::string> Inputs() const;
  int32_t Input() const;
  bool SetInput(int32_t Index);
  // Analog standards (V4L2 standard bits).
  uint64_t SupportedStandards() const;
  bool SetStandard(uint64_t Std);
  // The tuner of the current input: whether one exists, and whether it
  // receives a signal at its frequency now.
  bool HasTuner() const;
  bool TunerSignal() const;
  // The frequency the tuner of the current input is set to, and setting it,
  // in Hz (false without a tuner, or outside the tuner's range).
  bool TunerFrequency(int64_t& Hz) const;
  bool SetTunerFrequency(int64_t Hz);
  // The device's controls (disabled ones and control classes left out), in
  // the device's order; setting one (a button is pressed by any value).
  std::vector<TV4L2Control> Controls() const;
  bool SetControl(uint32_t Id, int32_t Value);

 private:
  int fFd = -1;
  int Ioctl(unsigned long Request, void* Arg) const;
  // The tuner of the current input, as the driver describes it (false when
  // the input has none).
  bool CurrentTuner(v4l2_tuner& Tuner) const;
};

// --- Sound output --------------------------------------------------------------

// Where a graph plays sound: 16-bit interleaved samples at the rate and with
// the channels it was made for.
class TMediaAudioSink {
 public:
  virtual ~TMediaAudioSink() = default;
  // Plays Count sample frames (Count x channels values); may block while the
  // output's buffer is full. False when the output failed.
  virtual bool Write(const int16_t* Samples, int32_t Count) = 0;
  // The sound ended: what was written is played out.
  virtual void Drain() {}
};
// Makes the sink of a graph that plays sound; nullptr when no output opens.
using TMediaAudioSinkFactory = std::function<std::unique_ptr<TMediaAudioSink>(int32_t Rate, int32_t Channels)>;
// The system's output: the PulseAudio server when one runs, else ALSA's
// "default" device; nullptr when neither opens (the sound is then dropped).
std::unique_ptr<TMediaAudioSink> MediaSystemAudioSink(int32_t Rate, int32_t Channels);
// Installs Factory for graphs opened from now on (an empty one restores the
// system's output) and returns the one in use before.
TMediaAudioSinkFactory SetMediaAudioOutput(TMediaAudioSinkFactory Factory);

// --- The media graph ----------------------------------------------------------

enum class TMediaGraphState : uint8_t { Stopped, Paused, Running };
// Position units: none, frames, audio samples, fields (two per frame),
// bytes of the file, and time in 100-ns units.
enum class TMediaTimeFormat : uint8_t { None, Frame, Sample, Field, Byte, Time };

// Event codes the graph reports (the numbers media players use).
inline constexpr int32_t kMediaEventComplete = 0x01;
inline constexpr int32_t kMediaEventErrorAbort = 0x03;
inline constexpr int32_t kMediaEventStepComplete = 0x24;

// A picture laid over the video (a DVD menu's sub-picture with its
// buttons): BGRA rows, top-down, placed at (Left, Top) in the video's pixels;
// alpha 255 covers the video, 0 leaves it.
struct TMediaOverlay {
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  std::vector<uint8_t> Bgra;  // Width x Height x 4 bytes
  bool Empty() const { return Width <= 0 || Height <= 0; }
};

struct TMediaGraphSetup {
  // A capture device, with the frame size and V4L2 pixel format asked for
  // (0 and "" keep the device's own), and its input and standard.
  bool HasVideoInput = false;
  TMediaDevice VideoInput;
  int32_t VideoWidth = 0, VideoHeight = 0;
  std::string VideoFourCC;
  int32_t VideoChannel = -1;
  uint64_t VideoStandard = 0;
  bool HasAudioInput = false;
  TMediaDevice AudioInput;
  // A media file to play; several parts play as one (a DVD's title set).
  // With a capture device as well, the device gives the video and the file
  // only its sound.
  std::vector<std::string> FileInput;
  // When given (one per part): part i plays only bytes [first, second) of
  // its file (a DVD title's cells).
  std::vector<std::pair<int64_t, int64_t>> FileRanges;
  // The file's sound: played through the sound output, and recorded (when
  // the graph records and has no audio input).
  bool PlayFileAudio = false;
  bool RecordFileAudio = false;
  // The file to record to and its container ("avi" or "asf"); compressors
  // by four-character code and by encoder name ("" uncompressed).
  std::string FileOutput;
  std::string Container;
  std::string VideoCodec;
  std::string AudioCodec;
  double VideoQuality = -1;  // 0..1, below 0 the encoder's default
  // Keep each frame for CurrentFrame (grabbing, drawing).
  bool KeepFrames = false;
  // Every copy of one frame of a file held at once (the program's image
  // limit): a file's frames are held to the bounds the media reader keeps
  // (TMediaReader::SetFrameLimits), counted for the copies the graph holds,
  // and a file whose frames exceed them (or what its bytes can hold) is
  // refused when opened, before anything of such a frame is allocated.
  int64_t MaxFrameBytes = kMediaDefaultFrameBytes;
  // No clock: frames of files and test sources come as fast as they are
  // decoded.
  bool FreeRunning = false;
  // The audio input's sound is held in step with the graph's clock within
  // this many milliseconds (1 to 1000; other values: not slaved).
  int32_t ClockErrorToleranceMs = -1;
};

class TMediaGraph {
 public:
  TMediaGraph();
  // Stops the streaming thread first: no callback runs once it returns.
  ~TMediaGraph();
  TMediaGraph(const TMediaGraph&) = delete;
  TMediaGraph& operator=(const TMediaGraph&) = delete;

  // Called on the streaming thread: a new frame (its time in seconds and the
  // bottom-up BGR rows, each padded to 4 bytes, of CurrentFrame) and an
  // event. Set them before Open; they must not block.
  std::function<void(double SampleTime, const uint8_t* Rows, int64_t Size)> OnFrame;
  std::function<void(int32_t Code)> OnEvent;

  // Opens the sources and the output and starts the streaming thread,
  // stopped. False (nothing open) with LastError when nothing can be played.
  bool Open(const TMediaGraphSetup& Setup);
  void Close();
  bool IsOpen() const;
  std::string LastError() const;

  // Runs. From stopped, a recording starts; one that cannot be made keeps
  // the graph stopped, reports kMediaEventErrorAbort (on the caller's
  // thread) and leaves the reason in LastError.
  void Run();
  void Pause();
  // Stops; a recording is finished and takes its name. One that cannot be
  // finished (a write, the sync or the rename failed) reports
  // kMediaEventErrorAbort, leaves the file's name and the cause in
  // LastError, and the file that was there stays.
  void Stop();
  TMediaGraphState State() const;

  // The video: size, nominal time per frame, and whether it comes from a
  // file (which can be sought).
  int32_t VideoWidth() const;
  int32_t VideoHeight() const;
  int64_t AverageTimePerFrame() const;
  bool Seekable() const;

  bool SetTimeFormat(TMediaTimeFormat Format);
  TMediaTimeFormat TimeFormat() const;
  bool IsTimeFormatSupported(TMediaTimeFormat Format) const;
  // In the current time format; 0 when unknown.
  int64_t Duration() const;
  int64_t Position() const;
  // Seeks and shows the frame at Value; waits for it at most WaitMs. A seek
  // that fails, or is not done in time, answers false and reports
  // kMediaEventErrorAbort (on the caller's thread); CurrentFrame has no
  // frame from the moment a seek is asked for until one is shown.
  bool SetPosition(int64_t Value, int32_t WaitMs);
  bool ConvertTimeFormat(int64_t Value, TMediaTimeFormat From, TMediaTimeFormat To, int64_t& Result) const;
  bool SetRate(double Rate);
  double Rate() const;
  // Shows the next Frames frames one by one and pauses (files only); waits
  // at most WaitMs. Reports kMediaEventStepComplete.
  bool Step(int32_t Frames, int32_t WaitMs);
  // The video and the file's sound (when it plays or records) reached
  // their end.
  bool EndOfStream() const;

  // The frame shown last, as bottom-up BGR rows padded to 4 bytes; false
  // before the first and while a seek has shown nothing (one under way, or
  // one that failed).
  bool CurrentFrame(std::vector<uint8_t>& Rows, int32_t& Width, int32_t& Height) const;
  // The same handed to Use without a copy of the rows (the overlay, when
  // there is one, is laid over a copy): Use runs while the streaming thread
  // waits to show the next frame, so it only copies them.
  using TFrameUse = std::function<void(const uint8_t* Rows, int64_t Size, int32_t Width, int32_t Height)>;
  bool UseCurrentFrame(const TFrameUse& Use) const;
  // Lays Overlay over the frame CurrentFrame gives, now and from now on
  // (clipped to the frame); an empty one, or one whose bytes do not match
  // its size, removes it.
  void SetOverlay(TMediaOverlay Overlay);
  // Frames written to the recording, and sample frames of sound.
  int64_t FramesRecorded() const;
  int64_t AudioSamplesRecorded() const;
  // A description of the graph's parts, one "name=value" line each.
  std::string Describe() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> fImpl;
  std::string fError;  // why the last Open failed
};

// The frames a file's index may hold (TMediaGraph, "Seeking" in
// docs/architecture/acquisition.md): a file of more frames is sought by
// time. Tests lower it to reach that path with a small file; returns the
// budget before.
int64_t SetMediaGraphIndexFramesForTest(int64_t Frames);

}  // namespace plat
