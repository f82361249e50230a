#include "imaging/model/libinit.h"

#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <numbers>
#include <utility>

#include "imaging/model/iecanvas.h"
#include "imaging/model/messages.h"
#include "imaging/routines/convhelpers.h"
#include "platform/core/dynlib.h"
#include "platform/core/system.h"
#include "platform/graphics/graphicsobjects.h"

namespace ie {

int32_t IEProcessorCoreCache = -1;
uint8_t IEWindowsVersion = IEVersionLater;
bool IEIsNTPlatform = true;
TResampleFilter IEDefaultDialogZoomFilter = rfFastLinear;
TIECenterWindowHook IECenterWindowHook;
int64_t IEMinFileSizeOverride = -1;
bool IEMemoryToFileFallback = true;
bool IEFragmentedMemory = true;
void* IEColorManagementLibrary = nullptr;
int32_t IECosineTable[256] = {};
// The table is filled when the program loads too, so code that runs before
// the library's start-up reads the same values.
[[maybe_unused]] static const bool gCosineTableBuilt = (IEBuildCosineTable(), true);

// IETemporaryPath and IEUseRTLFileExists are defined with the file helpers
// (fileutils.cpp).
int32_t IEDefaultImageDpiX = 300;
int32_t IEDefaultImageDpiY = 300;
int32_t IEScreenDpiX = 96;
int32_t IEScreenDpiY = 96;

namespace {

// The initializer's state. The lock is created once, with the state, on first
// use (also during static initialization, when units register), so no call
// can race its creation; it is re-entrant, as a unit's step may register or
// look up units.
struct TLibraryState {
  std::recursive_mutex Lock;
  TIELibraryUnitSteps Units[IELibraryUnitCount];
  int32_t Count = 0;
  bool Initialized = false;  // start-ups have run and shut-downs have not
  bool Running = false;      // a start-up or shut-down sequence is under way

  // The core's own units; the libraries above register theirs through
  // their IERegister...Units functions, called by the program's entry.
  TLibraryState() {
    Units[ieuGDIPlus].Startup = IEInitGDIPlus;
    Units[ieuSharedDefinitions].Startup = IEInitSharedDefinitions;
    Units[ieuUtilities].Startup = IEInitUtilsGlobals;
    Units[ieuUtilities].Shutdown = IEFreeUtilsGlobals;
    // The processing unit's own step (the expansion table, the raw clipboard
    // format) lives with the routines of this library.
    Units[ieuProcessing].Startup = IEProcStartup;
    Units[ieuProcessing].Shutdown = IEProcShutdown;
  }
};

// The shared dialog font; IEGetDialogFont hands out a pointer to it.
std::unique_ptr<plat::TFont> gDialogFont;

TLibraryState& State() {
  static TLibraryState state;
  return state;
}

// Marks a sequence as running for its duration, on every exit path.
class TRunningGuard {
 public:
  explicit TRunningGuard(bool& flag) : fFlag(flag) { fFlag = true; }
  ~TRunningGuard() { fFlag = false; }
  TRunningGuard(const TRunningGuard&) = delete;
  TRunningGuard& operator=(const TRunningGuard&) = delete;

 private:
  bool& fFlag;
};

}  // namespace

void IERegisterLibraryUnit(TIELibraryUnit Unit, std::function<void()> Startup, std::function<void()> Shutdown) {
  if (Unit >= IELibraryUnitCount) return;
  TLibraryState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.Lock);
  s.Units[Unit].Startup = std::move(Startup);
  s.Units[Unit].Shutdown = std::move(Shutdown);
  if (s.Initialized && s.Units[Unit].Startup) s.Units[Unit].Startup();
}

TIELibraryUnitSteps IEGetLibraryUnit(TIELibraryUnit Unit) {
  if (Unit >= IELibraryUnitCount) return {};
  TLibraryState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.Lock);
  return s.Units[Unit];
}

void IELibraryInitialize() {
  TLibraryState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.Lock);
  // A step that initializes the library again (through a component it
  // creates) is only counted: the sequence is already under way.
  if (s.Count == 0 && !s.Running) {
    TRunningGuard running(s.Running);
    for (int u = 0; u < IELibraryUnitCount; ++u) {
      // A copy: a step may register units.
      std::function<void()> step = s.Units[u].Startup;
      if (step) step();
    }
    s.Initialized = true;
  }
  ++s.Count;
}

void IELibraryFinalize() {
  TLibraryState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.Lock);
  if (!s.Initialized || s.Running || s.Count <= 0) return;
  if (--s.Count > 0) return;
  std::exception_ptr first;
  {
    TRunningGuard running(s.Running);
    for (TIELibraryUnit u : IELibraryShutdownOrder) {
      std::function<void()> step = s.Units[u].Shutdown;
      if (!step) continue;
      try {
        step();
      } catch (...) {
        if (!first) first = std::current_exception();
      }
    }
  }
  s.Initialized = false;
  if (first) std::rethrow_exception(first);
}

int32_t IELibraryInitCount() {
  TLibraryState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.Lock);
  return s.Count;
}

void IEInitUtilsGlobals() {
  IEProcessorCoreCache = -1;
  IEWindowsVersion = IEGetWindowsVersion();
  IEIsNTPlatform = IEWindowsVersion > 2;
  IEDefaultDialogZoomFilter = rfFastLinear;
  IEFillDialogWords();
  IECenterWindowHook = nullptr;
  gDialogFont.reset();
  IEMinFileSizeOverride = -1;
  IEMemoryToFileFallback = true;
  IEFragmentedMemory = true;
  IEColorManagementLibrary = nullptr;
  IEBuildCosineTable();
}

void IEFreeUtilsGlobals() {
  gDialogFont.reset();
  if (IEColorManagementLibrary) {
    plat::FreeLibrary(IEColorManagementLibrary);
    IEColorManagementLibrary = nullptr;
  }
}

uint8_t IEGetWindowsVersion() { return IEVersionLater; }

int32_t IEGetProcessorCoreCount() {
  if (IEProcessorCoreCache != -1) return IEProcessorCoreCache;
  IEProcessorCoreCache = plat::PhysicalCoreCount();
  return IEProcessorCoreCache;
}

bool IEIsRemoteSession() { return false; }

uint16_t IEGetFPUControlWord() { return plat::Get8087CW(); }

void IEBuildCosineTable() {
  for (int i = 0; i < 256; ++i)
    IECosineTable[i] = static_cast<int32_t>(std::nearbyint(64.0 - std::cos(i * std::numbers::pi / 255.0) * 64.0));
}

TIEDialogFontFace IEDialogFontFace(uint8_t WindowsVersion,
                                   const std::function<bool(const std::string&)>& FontInstalled) {
  auto installed = [&](const char* name) { return FontInstalled && FontInstalled(name); };
  if (WindowsVersion >= 7 && WindowsVersion <= 9 && installed("Segoe UI")) return {"Segoe UI", -12};
  if (installed("Tahoma")) return {"Tahoma", -11};
  return {"DejaVu Sans", -11};
}

plat::TFont* IEGetDialogFont() {
  if (gDialogFont) return gDialogFont.get();
  // A face counts as installed when it draws as itself or through the
  // platform's metric substitute (Tahoma draws as Liberation Sans).
  const TIEDialogFontFace face = IEDialogFontFace(IEWindowsVersion, plat::FontFaceAvailable);
  auto font = std::make_unique<plat::TFont>();
  font->SetCharset(plat::DEFAULT_CHARSET);
  font->SetColor(plat::clWindowText);
  font->SetStyle({});
  font->SetHeight(face.Height);
  font->SetName(face.Name);
  gDialogFont = std::move(font);
  return gDialogFont.get();
}

}  // namespace ie
