// Library start-up and shut-down, and the process-wide settings they set.
//
// IELibraryInitialize builds the library's process-wide state by running the
// start-up step of every unit in a fixed order; IELibraryFinalize releases it
// by running the shut-down steps in another fixed order (not the mirror: the
// vision plug-in goes last). Both are reference counted: only the first
// unmatched initialize and the last finalize do the work.
//
// The units plug their steps in with IERegisterLibraryUnit under their place
// in the sequence; the order is the sequence's, whatever the order of
// registration. A unit with no registered step is skipped. The program's
// entry calls IELibraryInitialize once before the first component is created
// and IELibraryFinalize after the last one is freed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "imaging/model/pixelformats.h"

namespace plat {
class TFont;
}

namespace ie {

// The units of the library, in start-up order.
enum TIELibraryUnit : uint8_t {
  ieuGDIPlus,            // 1 anti-aliased canvas wrapper (IEInitGDIPlus)
  ieuSharedDefinitions,  // 2 pixel formats and grey weights (IEInitSharedDefinitions)
  ieuUtilities,          // 3 settings below (IEInitUtilsGlobals / IEFreeUtilsGlobals)
  ieuJ2000,              // 4 JPEG 2000 codec (IEInitJ2000Codecs / IEFreeJ2000Codecs)
  ieuVectorObjects,      // 5 vector objects (IEInitVectorUnit / IEDoneVectorUnit)
  ieuInputOutput,        // 6 input/output (IEInitializeRedarAzIO / IEFinalizeRedarAzIO)
  ieuProcessing,         // 7 image processing (IEProcStartup / IEProcShutdown)
  ieuViews,              // 8 image views (IEInitViewGlobals / IEFreeViewGlobals)
  ieuCCITT,              // 9 CCITT decoder (IEBuildCCITTTrees / IEFreeCCITTTrees)
  ieuTextMemo,           // 10 text memo (IERegisterTextMemoFormat / IEDoneTextControlUnit)
  ieuPresetImages,       // 11 preset thumbnail frames (IEInitPresetImages / IEFreePresetImages)
  ieuVisionPlugin        // 12 vision plug-in (IELoadVisionLibrary / IEUnloadVisionLibrary)
};
inline constexpr int IELibraryUnitCount = 12;

// The shut-down order.
inline constexpr TIELibraryUnit IELibraryShutdownOrder[IELibraryUnitCount] = {
    ieuPresetImages, ieuTextMemo,          ieuCCITT,         ieuViews,
    ieuProcessing,   ieuInputOutput,       ieuVectorObjects, ieuJ2000,
    ieuUtilities,    ieuSharedDefinitions, ieuGDIPlus,       ieuVisionPlugin};

struct TIELibraryUnitSteps {
  std::function<void()> Startup;
  std::function<void()> Shutdown;
};

// Plugs in a unit's steps (either may be empty), replacing what that unit had.
// The shared definitions and the utilities register their own steps. A unit
// that registers while the library is initialized has its start-up run at
// once, so it is never left out. Safe to call during static initialization.
void IERegisterLibraryUnit(TIELibraryUnit Unit, std::function<void()> Startup, std::function<void()> Shutdown);
// The steps a unit has registered.
TIELibraryUnitSteps IEGetLibraryUnit(TIELibraryUnit Unit);

// Counts one use of the library; the first unmatched call runs every unit's
// start-up. When a start-up raises, the exception passes to the caller and the
// call is not counted, so the next call runs every start-up again.
void IELibraryInitialize();
// Undoes one IELibraryInitialize; the last runs every unit's shut-down. A call
// without a matching initialize does nothing. Every shut-down runs even when
// one raises; the first exception is passed on afterwards.
void IELibraryFinalize();
// Calls of IELibraryInitialize not yet matched by IELibraryFinalize.
int32_t IELibraryInitCount();

// ---------------------------------------------------------------------------
// Settings of the utilities unit (set by IEInitUtilsGlobals).

// Cache of IEGetProcessorCoreCount; -1 until computed.
extern int32_t IEProcessorCoreCache;
// Operating-system version code 0..9 (see IEGetWindowsVersion).
extern uint8_t IEWindowsVersion;
// True from version code 3 on: the wide-text paths are used.
extern bool IEIsNTPlatform;
// Zoom filter the preview dialogs give their image views.
extern TResampleFilter IEDefaultDialogZoomFilter;
// When set, window centring calls it (with the window handle) instead of
// centring itself.
using TIECenterWindowHook = std::function<int32_t(uintptr_t Window)>;
extern TIECenterWindowHook IECenterWindowHook;
// When not -1, every new bitmap takes it as the size above which its rows
// live in a temporary file.
extern int64_t IEMinFileSizeOverride;
// A bitmap whose memory allocation fails falls back to a temporary file.
extern bool IEMemoryToFileFallback;
// A bitmap may spread its rows over memory fragments when one block cannot be
// had.
extern bool IEFragmentedMemory;
// The colour-management library when one was loaded at run time; unloaded at
// shut-down.
extern void* IEColorManagementLibrary;
// Entry i = Round(64 - 64 cos(i pi / 255)), rounding half to even: rises from
// 0 to 128. Used by the interpolation render operation.
extern int32_t IECosineTable[256];

// ---------------------------------------------------------------------------
// Settings of higher units that the image model reads; they keep these
// values until those units' start-up steps set them.

// Folder of temporary files, ending with "/"; empty means the system's
// temporary folder. Set by the input/output unit.
extern std::string IETemporaryPath;
// File-existence tests use the run-time library's test. Set by input/output.
extern bool IEUseRTLFileExists;
// Resolution given to images that carry none (300 x 300), and the screen's.
// Set by the views unit.
extern int32_t IEDefaultImageDpiX;
extern int32_t IEDefaultImageDpiY;
extern int32_t IEScreenDpiX;
extern int32_t IEScreenDpiY;

// ---------------------------------------------------------------------------
// The utilities unit's steps and probes

// Start-up: core cache -1, version code and NT flag, dialog zoom filter
// rfFastLinear, the dialog words (IEFillDialogWords), no centring hook, no
// dialog font, the memory settings (no override, fragments and the file
// fall-back allowed), no colour-management library, the cosine table.
void IEInitUtilsGlobals();
// Shut-down: frees the dialog font and unloads the colour-management library.
void IEFreeUtilsGlobals();

// Version codes: 0 Windows 95, 1 98, 2 Me, 3 NT 4, 4 2000, 5 XP, 6 Server
// 2003, 7 Vista, 8 Windows 7, 9 later or unknown systems. This system is
// always "later": 9.
inline constexpr uint8_t IEVersionLater = 9;
uint8_t IEGetWindowsVersion();
// Physical processor cores this process may use (at least 1); computed once
// and cached in IEProcessorCoreCache.
int32_t IEGetProcessorCoreCount();
// True in a remote-desktop session; never here.
bool IEIsRemoteSession();
// The x87 control word of the calling thread (0x037F where there is none).
uint16_t IEGetFPUControlWord();
// Fills IECosineTable.
void IEBuildCosineTable();

// The face of the shared dialog font: "Segoe UI" at height -12 on version
// codes 7 to 9 when installed, else "Tahoma" at -11 when installed, else the
// platform's interface font "DejaVu Sans" at -11. FontInstalled answers
// whether a font family draws (installed, or through the platform's metric
// substitute: plat::FontFaceAvailable).
struct TIEDialogFontFace {
  std::string Name;
  int32_t Height = -11;
};
TIEDialogFontFace IEDialogFontFace(uint8_t WindowsVersion,
                                   const std::function<bool(const std::string&)>& FontInstalled);
// The shared dialog font (character set DEFAULT_CHARSET, colour
// clWindowText, no style, the face above), created on first use and owned by
// the library until the utilities' shut-down; callers only assign it.
plat::TFont* IEGetDialogFont();

}  // namespace ie
