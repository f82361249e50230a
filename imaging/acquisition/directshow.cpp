// TIEDirectShow: devices, building and releasing the graph, control,
// seeking, notifications and saving the graph's description.
#include "imaging/acquisition/directshow.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

#include "imaging/acquisition/dvdinfo.h"
#include "imaging/io/imagelimits.h"
#include "platform/core/filestreams.h"
#include "platform/core/threads.h"
#include "platform/windowing/wincontrol.h"

namespace ie {

namespace {

std::string LowerExt(const std::string& Name) {
  const size_t dot = Name.find_last_of('.');
  const size_t slash = Name.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string e = Name.substr(dot);
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return e;
}

TMediaTimeFormat ToMedia(TIETimeFormat f) {
  switch (f) {
    case tfFrame: return TMediaTimeFormat::Frame;
    case tfSample: return TMediaTimeFormat::Sample;
    case tfField: return TMediaTimeFormat::Field;
    case tfByte: return TMediaTimeFormat::Byte;
    case tfTime: return TMediaTimeFormat::Time;
    default: return TMediaTimeFormat::None;
  }
}

TIETimeFormat FromMedia(TMediaTimeFormat f) {
  switch (f) {
    case TMediaTimeFormat::Frame: return tfFrame;
    case TMediaTimeFormat::Sample: return tfSample;
    case TMediaTimeFormat::Field: return tfField;
    case TMediaTimeFormat::Byte: return tfByte;
    case TMediaTimeFormat::Time: return tfTime;
    default: return tfNone;
  }
}

// How long a seek waits for its frame, and the bound of the frame-time
// measurement.
constexpr int32_t kSeekWaitMs = 10000;
constexpr int32_t kMeasureMs = 2000;

}  // namespace

TIEDirectShow::TIEDirectShow() = default;

TIEDirectShow::~TIEDirectShow() {
  // The streaming thread ends before anything it reads goes away.
  Disconnect();
}

// --- Devices ---------------------------------------------------------------------

namespace {
// A device or compressor list, filled from the system on first reading.
template <class T>
TStringList* Listed(TStringList& Names, std::vector<T>& Items, std::vector<T> (*Make)()) {
  if (Names.Count() == 0) {
    Items = Make();
    for (const T& e : Items) Names.Add(e.Name);
  }
  return &Names;
}
}  // namespace

TStringList* TIEDirectShow::VideoInputs() { return Listed(fVideoInputs, fVideoDevices, MediaVideoInputDevices); }
TStringList* TIEDirectShow::AudioInputs() { return Listed(fAudioInputs, fAudioDevices, MediaAudioInputDevices); }
TStringList* TIEDirectShow::VideoCodecs() { return Listed(fVideoCodecs, fVideoCodecList, MediaVideoCompressors); }
TStringList* TIEDirectShow::AudioCodecs() { return Listed(fAudioCodecs, fAudioCodecList, MediaAudioCompressors); }

namespace {
// The instance-th entry (from 0) whose name is Names[idx]; -1 when none.
int32_t FindInstance(TStringList& Names, int32_t idx, int32_t instance) {
  const std::string name = Names.Strings(idx);
  int32_t seen = 0;
  for (int32_t i = 0; i < Names.Count(); ++i)
    if (Names.Strings(i) == name && seen++ == instance) return i;
  return -1;
}
}  // namespace

void TIEDirectShow::SetVideoInput(int32_t idx, int32_t instanceIndex, int32_t width, int32_t height,
                                  const std::string& format) {
  if (idx < 0) {
    fCurVideoInput = {};
    return;
  }
  if (idx >= VideoInputs()->Count()) return;
  fCurVideoInput = {};
  fCaptureWidth = fCaptureHeight = 0;
  fCaptureSubtype = 0;
  const int32_t i = FindInstance(fVideoInputs, idx, instanceIndex);
  if (i < 0) return;
  fCurVideoInput = {true, fVideoInputs.Strings(i), fVideoDevices[static_cast<size_t>(i)], {}};
  ChooseCaptureFormat(width, height, format);
}

void TIEDirectShow::SetAudioInput(int32_t idx, int32_t instanceIndex) {
  if (idx < 0) {
    fCurAudioInput = {};
    return;
  }
  if (idx >= AudioInputs()->Count()) return;
  fCurAudioInput = {};
  const int32_t i = FindInstance(fAudioInputs, idx, instanceIndex);
  if (i >= 0) fCurAudioInput = {true, fAudioInputs.Strings(i), fAudioDevices[static_cast<size_t>(i)], {}};
}

void TIEDirectShow::ChooseCodec(TChosen& Chosen, TStringList* Names, const std::vector<TMediaCodecChoice>& List,
                                int32_t idx) {
  if (idx < 0) {
    Chosen = {};
    return;
  }
  if (idx >= Names->Count()) return;
  const auto& c = List[static_cast<size_t>(FindInstance(*Names, idx, 0))];
  // Member by member: a braced temporary with an empty device makes GCC 12
  // warn of an uninitialised path (wrongly).
  Chosen.Set = true;
  Chosen.Name = c.Name;
  Chosen.Device = TMediaDevice();
  Chosen.Code = c.FourCC;
}

void TIEDirectShow::SetVideoCodec(int32_t idx) { ChooseCodec(fCurVideoCodec, VideoCodecs(), fVideoCodecList, idx); }
void TIEDirectShow::SetAudioCodec(int32_t idx) { ChooseCodec(fCurAudioCodec, AudioCodecs(), fAudioCodecList, idx); }

// --- Graph ---------------------------------------------------------------------------

bool TIEDirectShow::HasGrabber() const { return fGrabber; }

void TIEDirectShow::MakeCallbacks() {
  // The streaming thread reads only atomics of this object; the graph (and
  // with it the thread) ends before this object does.
  const bool announce = fGrabber && fNotifyWindow.load() != 0;
  const bool draw = fRenderer;
  const int64_t id = NotifierId();
  fGraph->OnFrame = [this, announce, draw, id](double, const uint8_t*, int64_t) {
    try {
      if (announce && AcceptNextFrame) PostMessage(fNotifyWindow.load(), static_cast<uint32_t>(fNewFrameMessage.load()), 0, id);
      if (draw) {
        // The renderer draws each frame: its window is repainted.
        QueueToGuiThread([id] {
          if (TIEVideoNotifier* v = TIEVideoNotifier::Find(id); v != nullptr && v->VideoWindow() != 0)
            InvalidateRect(v->VideoWindow(), nullptr, false);
        });
      }
    } catch (...) {
    }
  };
  // A DVD title's end goes on (on the GUI thread) with the disc's program.
  const int32_t dvdTitle = fDvdGraph ? fDvdTitle : 0;
  const uint64_t session = fDvdSession;
  fGraph->OnEvent = [this, id, dvdTitle, session](int32_t Code) {
    PostEvent(Code);
    if (dvdTitle > 0 && Code == kMediaEventComplete)
      QueueToGuiThread([id, dvdTitle, session] {
        auto* ds = dynamic_cast<TIEDirectShow*>(TIEVideoNotifier::Find(id));
        if (ds && ds->fDvdSession == session) ds->DVDTitleEnded(dvdTitle);
      });
  };
}

void TIEDirectShow::PostEvent(int32_t Code) {
  {
    std::lock_guard<std::mutex> g(fEventLock);
    fEvents.push_back(Code);
  }
  const HWND w = fNotifyWindow.load();
  if (w != 0) PostMessage(w, static_cast<uint32_t>(fEventMessage.load()), 0, NotifierId());
}

bool TIEDirectShow::BuildGraph(bool dvd, int32_t title) {
  TMediaGraphSetup s;
  fGrabber = false;
  fRecorder = false;
  fRenderer = fRenderVideo;
  fRenderWindow = fRenderer ? fNotifyWindow.load() : 0;
  if (dvd) {
    // A title plays its own cells; title 0 the menu the navigator shows.
    if (!fDvd) {
      fLastError = "no DVD video folder at " + fDVDInputPath;
      return false;
    }
    if (title < 0 || title > fDvd->NumberOfTitles()) {
      fLastError = "the DVD has no title " + std::to_string(title);
      return false;
    }
    for (const TIEDvdPart& p : title > 0 ? fDvd->TitleParts(title, fDvdAngle) : fDvdMenu) {
      s.FileInput.push_back(p.Path);
      s.FileRanges.emplace_back(p.Start, p.End);
    }
    if (s.FileInput.empty()) {
      fLastError = "the DVD's title " + std::to_string(title) + " has no video";
      return false;
    }
    // The navigator's every output is rendered: the sound plays too.
    s.PlayFileAudio = true;
  } else {
    if (fCurVideoInput.Set) {
      s.HasVideoInput = true;
      s.VideoInput = fCurVideoInput.Device;
      s.VideoWidth = fCaptureWidth;
      s.VideoHeight = fCaptureHeight;
      if (fCaptureSubtype != 0) s.VideoFourCC = IEV4L2OfSubtype(fCaptureSubtype);
    }
    // With a capture device too, the device's video goes to the grabber,
    // renderer and recording (the file's video finds them taken) and the
    // file gives its sound only.
    if (!fFileInput.empty()) s.FileInput = {fFileInput};
    // The sound of the file (the current source) plays at the default
    // output.
    s.PlayFileAudio = fRenderAudio && !fFileInput.empty();
    if (fCurAudioInput.Set) {
      s.HasAudioInput = true;
      s.AudioInput = fCurAudioInput.Device;
    }
    const std::string ext = LowerExt(fFileOutput);
    if (!fFileOutput.empty() && (ext == ".avi" || ext == ".asf")) {
      s.FileOutput = fFileOutput;
      s.Container = ext.substr(1);
      fRecorder = true;
      if (fCurVideoCodec.Set) s.VideoCodec = fCurVideoCodec.Code;
      if (fCurAudioCodec.Set) s.AudioCodec = fCurAudioCodec.Code;
      if (fCurVideoCodec.Set) s.VideoQuality = fVideoCodecQuality;
      // The file's sound reaches the recording through the audio
      // compressor, when the audio input does not hold it.
      s.RecordFileAudio = fCurAudioCodec.Set && !fCurAudioInput.Set && !fFileInput.empty();
    }
    fGrabber = fEnableSampleGrabber && !fCurVideoCodec.Set;
  }
  s.KeepFrames = fGrabber || fRenderer;
  // A file's frames are held to the image limit every reader keeps.
  s.MaxFrameBytes = IECodecMaxImageBytes.load();
  // Without a clock the graph runs as fast as it decodes; every other
  // clock is the graph's own (devices deliver at their own pace anyway).
  s.FreeRunning = fReferenceClock == rcNone;
  // The audio input follows the graph's clock within the tolerance, unless
  // it is the clock itself or there is none.
  if (fReferenceClock != rcNone && fReferenceClock != rcAudioInput) s.ClockErrorToleranceMs = fClockErrorTolerance;
  fGraph = std::make_unique<TMediaGraph>();
  MakeCallbacks();
  const bool ok = fGraph->Open(s);
  if (ok) fGraph->SetTimeFormat(ToMedia(fTimeFormat));
  fLastError = ok ? std::string() : fGraph->LastError();
  // A new renderer: its window is drawn again.
  if (fRenderWindow != 0) InvalidateRect(fRenderWindow, nullptr, false);
  return ok;
}

void TIEDirectShow::Connect() {
  AcceptNextFrame = true;
  fConnected = true;
  fLastError.clear();
  fTimeFormat = tfTime;
  {
    std::lock_guard<std::mutex> g(fEventLock);
    fEvents.clear();
  }
  if (!fDVDInputPath.empty()) {
    // The DVD: its first title plays, drawn into the notify window.
    fDvdGraph = true;
    fRenderVideo = true;
    ++fDvdSession;
    fDvdNav.reset();
    fDvdNavTried = false;
    fDvdMenu.clear();
    fDvdWaiting.clear();
    std::string unread;  // a disc whose tables cannot be read: the file and the reason
    try {
      fDvd = TIEDvdInfo::Open(fDVDInputPath);
    } catch (const std::exception& e) {
      fDvd.reset();
      unread = e.what();
    }
    fDvdTitle = 1;
    fDvdAngle = 1;
    // A title that does not play leaves the disc's navigator (its menus)
    // connected; LastError says why.
    BuildGraph(true, 1);
    if (!unread.empty()) fLastError = unread;
    return;
  }
  fDvdGraph = false;
  if (!BuildGraph(false, 0) && !fFileInput.empty() && !fCurVideoInput.Set) {
    // A file that is missing, refused or holds no video plays nothing: no
    // graph is kept, and LastError says why. (A capture card whose video
    // cannot be streamed still has its formats, inputs and controls.)
    const std::string why = fLastError;
    Disconnect();
    fLastError = why;
    return;
  }
  ReadFormats();
  ReadInputSources();
}

void TIEDirectShow::Disconnect() {
  if (fGraph) {
    fGraph->Stop();
    fGraph.reset();  // joins the streaming thread
  }
  fConnected = false;
  fGrabber = false;
  fRecorder = false;
  fRenderer = false;
  fDvdGraph = false;
  ++fDvdSession;
  fDvdNav.reset();
  fDvdNavTried = false;
  fDvdMenu.clear();
  fDvdWaiting.clear();
  fDvd.reset();
  fRenderFrame.reset();
  fRenderWindow = 0;
}

void TIEDirectShow::SaveGraph(const std::string& filename) {
  if (!fGraph || !fGraph->IsOpen() || filename.empty()) return;
  std::string text = "[Graph]\n" + fGraph->Describe();
  if (fRenderer) text += "VideoRenderer=window\n";
  if (!fGrabber && !fRenderer && fFileOutput.empty()) text += "NullRenderer=yes\n";
  // Written whole under a temporary name and renamed; a write, sync or
  // rename that fails raises EWriteError naming the file and the cause, the
  // file that was there kept.
  plat::WriteFileAtomic(filename, text);
}

// --- Control ---------------------------------------------------------------------

void TIEDirectShow::Run() {
  if (fGraph) fGraph->Run();
}

void TIEDirectShow::Stop() {
  if (fGraph) fGraph->Stop();
}

void TIEDirectShow::Pause() {
  if (fGraph) fGraph->Pause();
}

TIEDirectShowState TIEDirectShow::State() const {
  if (!fGraph || !fGraph->IsOpen()) return gsStopped;
  switch (fGraph->State()) {
    case TMediaGraphState::Running: return gsRunning;
    case TMediaGraphState::Paused: return gsPaused;
    default: return gsStopped;
  }
}

// --- Seeking ---------------------------------------------------------------------

TIETimeFormat TIEDirectShow::TimeFormat() const {
  if (!fGraph || !fGraph->IsOpen()) return tfNone;
  return FromMedia(fGraph->TimeFormat());
}

void TIEDirectShow::SetTimeFormat(TIETimeFormat Value) {
  if (fGraph && fGraph->SetTimeFormat(ToMedia(Value))) fTimeFormat = Value;
}

int64_t TIEDirectShow::Duration() const { return fGraph && fGraph->IsOpen() ? fGraph->Duration() : 0; }

int64_t TIEDirectShow::Position() const { return fGraph && fGraph->IsOpen() ? fGraph->Position() : 0; }

void TIEDirectShow::SetPosition(int64_t Value) {
  if (fGraph && fGraph->IsOpen()) fGraph->SetPosition(Value, kSeekWaitMs);
}

double TIEDirectShow::Rate() const { return fGraph && fGraph->IsOpen() ? fGraph->Rate() : 0; }

void TIEDirectShow::SetRate(double Value) {
  if (fGraph) fGraph->SetRate(Value);
}

std::string TIEDirectShow::GraphError() const { return fGraph && fGraph->IsOpen() ? fGraph->LastError() : ""; }

bool TIEDirectShow::EndOfStream() const { return !fGraph || !fGraph->IsOpen() || fGraph->EndOfStream(); }

bool TIEDirectShow::Step(int32_t frames) {
  return fGraph && fGraph->IsOpen() && fGraph->Step(frames, kSeekWaitMs);
}

int64_t TIEDirectShow::ConvertTimeFormat(int64_t source, TIETimeFormat sourceFormat, TIETimeFormat targetFormat) const {
  int64_t r = 0;
  if (!fGraph || !fGraph->ConvertTimeFormat(source, ToMedia(sourceFormat), ToMedia(targetFormat), r)) return 0;
  return r;
}

int64_t TIEDirectShow::GetAverageTimePerFrame() {
  int64_t t = 0;
  if (HasStreamConfig() || HasGrabber()) t = fGraph && fGraph->IsOpen() ? fGraph->AverageTimePerFrame() : 0;
  if (HasStreamConfig() && t == 0) {
    for (const TIEVideoCapability& c : VideoInputCapabilities())
      if (c.Width == fCaptureWidth && c.Height == fCaptureHeight && c.Subtype == fCaptureSubtype) t = c.AvgTimePerFrame;
  }
  if (t != 0 || !fGraph || !fGraph->IsOpen()) return t;
  // Measured: the time between the first two positions the running graph
  // shows, given up after a bound (then 0).
  const TIETimeFormat saved = TimeFormat();
  SetTimeFormat(tfTime);
  Run();
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kMeasureMs);
  int64_t first = 0, result = 0;
  while (std::chrono::steady_clock::now() < end) {
    const int64_t p = Position();
    if (first == 0) {
      first = p;
    } else if (p != first) {
      result = p - first;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Pause();
  SetTimeFormat(saved);
  return result;
}

// --- Notification ------------------------------------------------------------------

void TIEDirectShow::SetNotifyWindow(HWND WindowHandle, int32_t NewFrameMessage, int32_t EventMessage) {
  fNewFrameMessage = NewFrameMessage;
  fEventMessage = EventMessage;
  fNotifyWindow = WindowHandle;
}

bool TIEDirectShow::GetEventCode(int32_t& Event) {
  if (!fGraph) return false;
  std::lock_guard<std::mutex> g(fEventLock);
  if (fEvents.empty()) return false;
  Event = fEvents.front();
  fEvents.pop_front();
  return true;
}

}  // namespace ie
