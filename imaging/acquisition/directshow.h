// The video capture component TIEDirectShow: lists the video and audio
// capture devices and compressors, builds a graph that captures from a
// device (optionally compressed into an AVI or ASF file), plays a media file
// or a DVD's titles, runs, pauses, stops and seeks it, draws its video into a
// window, grabs the current frame into a TIEBitmap and tells a window about
// new frames and graph events by posted messages. It stands on the
// platform's media graph (platform/media/capture.h: FFmpeg and V4L2).
//
// Nothing here raises: an operation that lacks the part of the graph it
// needs does nothing, or returns 0, false or an empty value. Everything runs
// on the thread that made the object, except the frame callback, which runs
// on the streaming thread and only posts the new-frame message (carrying the
// object's NotifierId, never its address) while AcceptNextFrame is set.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "imaging/views/postframes.h"
#include "platform/core/lists.h"
#include "platform/core/object.h"
#include "platform/core/set.h"
#include "platform/media/capture.h"
#include "platform/media/dvdnav.h"
#include "platform/windowing/messages.h"

namespace ie {
using namespace plat;

enum TIEDirectShowState : uint8_t { gsStopped, gsPaused, gsRunning };
// Position units: none, frames, audio samples, fields, bytes, 100-ns time.
enum TIETimeFormat : uint8_t { tfNone, tfFrame, tfSample, tfField, tfByte, tfTime };
enum TIEReferenceClock : uint8_t {
  rcDefault,
  rcNone,
  rcSystemClock,
  rcVideoInput,
  rcVideoOutput,
  rcAudioInput,
  rcAudioOutput
};

// --- Video subtypes ------------------------------------------------------------

// A video subtype is identified by a four-character code: the code of its
// name for the FOURCC formats, the code this platform's capture drivers use
// for the RGB ones (RGB24 "BGR3", RGB32 "BGR4", RGB565 "RGBP" ...).
using TIEVideoSubtype = uint32_t;

struct TIEVideoSubtypeEntry {
  TIEVideoSubtype Subtype;
  const char* Name;
  int32_t Bits;  // bits per pixel, 0 where the subtype has no fixed depth
};
// The 36 entries, in their fixed order ("CLPL" first).
const std::array<TIEVideoSubtypeEntry, 36>& IEVideoSubtypes();
// "" and 0 for a subtype not in the table.
std::string IEVideoSubtypeName(TIEVideoSubtype Subtype);
int32_t IEVideoSubtypeBits(TIEVideoSubtype Subtype);
// Exact, case-sensitive; a name not in the table gives "CLPL".
TIEVideoSubtype IEVideoSubtypeFromName(const std::string& Name);
// The subtype of a V4L2 pixel code and back (they differ for YUY2 and IYUV).
TIEVideoSubtype IESubtypeOfV4L2(const std::string& FourCC);
std::string IEV4L2OfSubtype(TIEVideoSubtype Subtype);

// --- Analog standards ------------------------------------------------------------

enum TIETVStandard : uint8_t {
  ievsNONE,
  ievsNTSC_M,
  ievsNTSC_M_J,
  ievsNTSC_433,
  ievsPAL_B,
  ievsPAL_D,
  ievsPAL_H,
  ievsPAL_I,
  ievsPAL_M,
  ievsPAL_N,
  ievsPAL_60,
  ievsSECAM_B,
  ievsSECAM_D,
  ievsSECAM_G,
  ievsSECAM_H,
  ievsSECAM_K,
  ievsSECAM_K1,
  ievsSECAM_L,
  ievsSECAM_L1,
  ievsPAL_N_COMBO
};
using TIETVStandards = TSet<TIETVStandard, 20>;
// The standard's name in format descriptions ("PAL_B"), its analog-standard
// flag (0x10 for PAL_B) and the V4L2 standard bits it stands for.
std::string IETVStandardName(TIETVStandard Value);
uint32_t IETVStandardFlag(TIETVStandard Value);
uint64_t IETVStandardV4L2(TIETVStandard Value);
// The standards whose flags are set in Flags (ievsNONE never is), and their
// names joined by blanks.
TIETVStandards IETVStandardsOfFlags(uint32_t Flags);
std::string IETVStandardNames(uint32_t Flags);
// Analog-standard flags of V4L2 standard bits.
uint32_t IETVFlagsOfV4L2(uint64_t Std);

// One capture format of the video input.
class TIEVideoFormat : public TObject {
 public:
  std::string Format;  // the subtype's name, "" when not in the table
  int32_t BitRate = 0;
  std::string VideoStandard;  // names of the supported standards
  int32_t MinWidth = 0, MinHeight = 0, MaxWidth = 0, MaxHeight = 0;
  int32_t GranularityX = 0, GranularityY = 0;
};

enum TIEPropertyPages : uint8_t { iepVideoInput, iepAudioInput, iepVideoCodec, iepAudioCodec, iepVideoInputSource, iepTuner };
enum TIEPropertyPagesType : uint8_t { ietFilter, ietInput, ietOutput };
enum TIEDVDMenu : uint8_t { iedmTITLE, iedmROOT, iedmSUBPICTURE, iedmAUDIO, iedmANGLE, iedmCHAPTER };

// One capability of a video input, as the format choice reads it.
struct TIEVideoCapability {
  TIEVideoSubtype Subtype = 0;
  int32_t MinWidth = 0, MinHeight = 0, MaxWidth = 0, MaxHeight = 0;
  int32_t GranularityX = 1, GranularityY = 1;
  int32_t Width = 0, Height = 0;  // the frame size of its media type
  int32_t BitRate = 0;
  int64_t AvgTimePerFrame = 0;
  uint32_t VideoStandard = 0;  // analog-standard flags
};

class TIEDvdInfo;
struct TIEDvdPart;

// Copies a 24-bit frame of Width x |Height| pixels (rows padded to 4 bytes,
// bottom-up, or top-down when Height is negative) into Dest, which becomes
// ie24RGB of that size (a bitmap of that size and format keeps its
// storage). False, and Dest untouched, when Len is shorter than the rows.
bool IEFrameBufferToBitmap(const uint8_t* Buffer, int64_t Len, int32_t Width, int32_t Height, TIEBitmap* Dest);

class TIEDirectShow : public TObject, public TIEVideoNotifier {
 public:
  TIEDirectShow();
  ~TIEDirectShow() override;

  // --- Devices ---------------------------------------------------------------
  // Friendly names, filled on first reading (names may repeat).
  TStringList* AudioInputs();
  TStringList* VideoInputs();
  TStringList* VideoCodecs();
  TStringList* AudioCodecs();
  // Idx < 0 clears the choice; an index past the list changes nothing. The
  // video input's capture format is chosen for Width x Height and Format
  // (a subtype name; "" any) when both sizes are non-zero.
  void SetVideoInput(int32_t idx, int32_t instanceIndex = 0, int32_t width = 0, int32_t height = 0,
                     const std::string& format = "");
  void SetAudioInput(int32_t idx, int32_t instanceIndex = 0);
  void SetVideoCodec(int32_t idx);
  void SetAudioCodec(int32_t idx);

  // --- Graph -----------------------------------------------------------------
  const std::string& FileInput() const { return fFileInput; }
  void SetFileInput(const std::string& Value) { fFileInput = Value; }
  // ".avi" and ".asf" (any case) are written; other names write nothing.
  const std::string& FileOutput() const { return fFileOutput; }
  void SetFileOutput(const std::string& Value) { fFileOutput = Value; }
  // "" capture and file graphs; "default" (any case) the mounted DVD;
  // otherwise the DVD's video folder (or the disc's root holding it).
  const std::string& DVDInputPath() const { return fDVDInputPath; }
  void SetDVDInputPath(const std::string& Value) { fDVDInputPath = Value; }
  bool EnableSampleGrabber() const { return fEnableSampleGrabber; }
  void SetEnableSampleGrabber(bool Value) { fEnableSampleGrabber = Value; }
  bool RenderVideo() const { return fRenderVideo; }
  void SetRenderVideo(bool Value) { fRenderVideo = Value; }
  bool RenderAudio() const { return fRenderAudio; }
  void SetRenderAudio(bool Value) { fRenderAudio = Value; }
  TIEReferenceClock ReferenceClock() const { return fReferenceClock; }
  void SetReferenceClock(TIEReferenceClock Value) { fReferenceClock = Value; }
  int32_t ClockErrorTolerance() const { return fClockErrorTolerance; }
  void SetClockErrorTolerance(int32_t Value) { fClockErrorTolerance = Value; }
  // Builds the graph (without disconnecting first); AcceptNextFrame := true.
  // A file input that cannot be played (missing, refused, not a video, only
  // sound) leaves the component disconnected, with the reason in LastError.
  void Connect();
  // Why the graph could not be built the last time it was (Connect, a new
  // capture format, a DVD title); empty once one was built.
  const std::string& LastError() const { return fLastError; }
  // Why the built graph stopped short of what it was asked: a read of the
  // file that failed ("Cannot read file "<name>". <reason>"), where a seek,
  // a step or a sample found no frame and playback ended with an error
  // event. Empty while nothing went wrong.
  std::string GraphError() const;
  // Stops and releases the graph; devices and settings stay.
  void Disconnect();
  bool Connected() const override { return fConnected; }
  // Writes a description of the graph (a text of "name=value" lines), as a
  // whole (temporary name, rename); raises EWriteError naming the file and
  // the cause when it cannot, the old file kept. Nothing without a graph.
  void SaveGraph(const std::string& filename);

  // --- Control ---------------------------------------------------------------
  void Run();
  void Stop();
  void Pause();
  TIEDirectShowState State() const;

  // --- Seeking ---------------------------------------------------------------
  TIETimeFormat TimeFormat() const;
  // A format the source cannot use is ignored.
  void SetTimeFormat(TIETimeFormat Value);
  int64_t Duration() const;
  int64_t Position() const;
  // Seeks and waits at most 10 s until the frame there is shown.
  void SetPosition(int64_t Value);
  double Rate() const;
  void SetRate(double Value);
  bool EndOfStream() const;
  bool Step(int32_t frames);
  int64_t ConvertTimeFormat(int64_t source, TIETimeFormat sourceFormat, TIETimeFormat targetFormat) const;
  // 100-ns units: the video format's, else measured (at most about 2 s).
  int64_t GetAverageTimePerFrame();

  // --- Notification ----------------------------------------------------------
  void SetNotifyWindow(HWND WindowHandle, int32_t NewFrameMessage, int32_t EventMessage);
  HWND NotifyWindow() const { return fNotifyWindow; }
  bool GetEventCode(int32_t& Event);

  // --- Frames ----------------------------------------------------------------
  // The frame shown into DestBitmap (24-bit); with resample and the
  // renderer alone, resampled back to DestBitmap's size before. False, and
  // DestBitmap untouched, when there is no frame to give: none decoded yet,
  // or a seek that has not shown its frame (it failed or still runs).
  bool GetSample(TIEBitmap* DestBitmap, bool resample = false);
  // Copies a frame of the grabber's format (bottom-up 24-bit rows; a
  // negative height in the format means top-down) into DestBitmap. A buffer
  // shorter than the format's rows is refused. Without a buffer, the
  // grabber's current frame.
  void BufferToTIEBitmap(const uint8_t* buffer, int64_t len, TIEBitmap* DestBitmap);

  // --- Video window ----------------------------------------------------------
  void SetVideoRenderRect(const TRect& SrcRect, const TRect& DstRect) override;
  void GetVideoRenderRect(TRect& SrcRect, TRect& DstRect) const;
  void GetVideoRenderNativeSize(int32_t& Width, int32_t& Height) override;
  void RepaintVideo(HWND hwnd, TCanvas* hdc) override;
  HWND VideoWindow() const override;
  bool VideoShown() override;

  // --- Formats ---------------------------------------------------------------
  int32_t VideoFormatsCount() const { return static_cast<int32_t>(fVideoFormats.size()); }
  // nullptr outside the list.
  TIEVideoFormat* GetVideoFormats(int32_t i) const;
  void SetCurrentVideoFormat(int32_t width, int32_t height, const std::string& format);
  void GetCurrentVideoFormat(int32_t& width, int32_t& height, std::string& format);

  // --- Inputs, tuner, standards ----------------------------------------------
  TStringList* VideoInputSources() { return &fVideoInputSources; }
  int32_t VideoInputSource() const;
  void SetVideoInputSource(int32_t Value);
  int32_t TunerChannel() const;
  void SetTunerChannel(int32_t Value);
  bool TunerFindSignal();
  TIETVStandards GetSupportedTVStandards() const;
  void SetTVStandard(TIETVStandard Value);
  void SetVCRHorizontalLocking(bool Value);

  // --- Compressor ------------------------------------------------------------
  double VideoCodecQuality() const;
  void SetVideoCodecQuality(double Value);

  bool ShowPropertyPages(TIEPropertyPages proppages, TIEPropertyPagesType proptype, bool checkOnly);

  // --- DVD ---------------------------------------------------------------------
  // Menus and buttons run the disc's program through its navigator, which
  // reads the disc on a thread of its own; calls made meanwhile (these, and
  // the DVDPlayAt calls) wait and run in their order once what it found
  // plays.
  void DVDSelectAt(int32_t x, int32_t y);
  void DVDActivateButton();
  void DVDPlayAt(int32_t Title, int32_t Chapter);
  void DVDPlayAt(int32_t Title, int32_t Hours, int32_t Minutes, int32_t Seconds, int32_t Frames);
  void DVDPlayAdvanced(bool PlayForward, double Speed);
  void DVDShowMenu(TIEDVDMenu Menu);
  std::string DVDGetProperty(const std::string& Prop, const std::string& SubProp);

  // The capabilities of the chosen video input (V4L2 or the test source).
  std::vector<TIEVideoCapability> VideoInputCapabilities() const;

 private:
  struct TChosen {
    bool Set = false;
    std::string Name;
    TMediaDevice Device;
    std::string Code;  // compressors: four-character code or encoder name
  };
  static void ChooseCodec(TChosen& Chosen, TStringList* Names, const std::vector<TMediaCodecChoice>& List,
                          int32_t idx);
  void ChooseCaptureFormat(int32_t width, int32_t height, const std::string& format);
  void ReadFormats();
  void ReadInputSources();
  bool BuildGraph(bool dvd, int32_t title);
  void MakeCallbacks();
  void PostEvent(int32_t Code);
  int64_t Clip(TIETimeFormat f) const;
  bool HasStreamConfig() const;
  bool HasGrabber() const;
  std::unique_ptr<TV4L2Device> OpenV4L2() const;
  bool DVDStartTitle(int32_t Title, int64_t Start, int32_t Angle);
  std::string DVDTimeCode(int64_t t) const;
  TDvdNavigator* DVDNavigator();
  void DVDFollowNavigator();
  void DVDPlayPlace(const TDvdPlace& place);
  void DVDTitleEnded(int32_t Title);
  void DVDDrawMenuOverlay();
  int32_t DVDNavigatorPlays(int32_t Title, int32_t Chapter);
  bool DVDWaits(std::function<void()> Call);
  void DVDRunWaiting();

  TStringList fAudioInputs, fVideoInputs, fVideoCodecs, fAudioCodecs;
  std::vector<TMediaDevice> fVideoDevices, fAudioDevices;
  std::vector<TMediaCodecChoice> fVideoCodecList, fAudioCodecList;
  std::vector<std::unique_ptr<TIEVideoFormat>> fVideoFormats;
  TStringList fVideoInputSources;
  TChosen fCurVideoInput, fCurAudioInput, fCurVideoCodec, fCurAudioCodec;
  // The capture format asked for (size 0: the device's own).
  int32_t fCaptureWidth = 0, fCaptureHeight = 0;
  TIEVideoSubtype fCaptureSubtype = 0;
  std::string fFileInput, fFileOutput, fDVDInputPath;
  bool fEnableSampleGrabber = false;
  bool fRenderVideo = false;
  bool fRenderAudio = false;
  TIEReferenceClock fReferenceClock = rcDefault;
  int32_t fClockErrorTolerance = -1;
  double fVideoCodecQuality = -1;

  bool fConnected = false;
  std::string fLastError;
  bool fGrabber = false;     // the graph has a sample grabber
  bool fRenderer = false;    // the graph draws into the notify window
  bool fRecorder = false;    // the graph records into FileOutput when it runs
  bool fDvdGraph = false;
  std::unique_ptr<TMediaGraph> fGraph;
  TIETimeFormat fTimeFormat = tfTime;

  std::atomic<HWND> fNotifyWindow{0};
  std::atomic<int32_t> fNewFrameMessage{0}, fEventMessage{0};
  std::mutex fEventLock;
  std::deque<int32_t> fEvents;

  HWND fRenderWindow = 0;  // where the renderer draws (the notify window at Connect)
  TRect fRenderSrc{}, fRenderDst{};
  std::unique_ptr<TIEBitmap> fRenderFrame;

  std::unique_ptr<TIEDvdInfo> fDvd;
  int32_t fDvdTitle = 0;  // the title playing; 0 a menu
  int32_t fDvdAngle = 1;  // the angle it plays (from 1)
  // The disc's navigator (menus and buttons), opened on first use; a disc
  // it cannot read is not tried again until the next Connect.
  std::unique_ptr<TDvdNavigator> fDvdNav;
  bool fDvdNavTried = false;
  // Counts the discs opened: what the navigator found for another is not
  // played.
  uint64_t fDvdSession = 0;
  std::vector<TIEDvdPart> fDvdMenu;  // what the menu shown plays
  // The calls made while the navigator reads the disc, in order: they run
  // once what it found plays (the first of them while fDvdRunning).
  std::deque<std::function<void()>> fDvdWaiting;
  bool fDvdRunning = false;
};

}  // namespace ie
