// The lowest layer of TWAIN acquisition: loading the source manager, taking
// one source through the protocol's states 1 to 7 for one acquisition
// record, handing the source's window messages to it, recording the first
// failure of an acquisition, and the optional text log of every step.
//
// The steps are plain functions on an acquisition record (tgrec). They never
// raise for a protocol failure: each reports success as a bool, logs its
// "FAILED!" line where it has one, and leaves the state where the protocol
// left it; the entry operations (twaintransfer.h, twainsources.h) unwind.
//
// The order of an acquisition is always: init, application identity, clear
// error, proxy window, load manager, open manager, open source,
// capabilities, enable source, message loop or proxy control, disable
// source, close source, close manager, unload manager, proxy window release.
//
// The manager is a library loaded from the manager's folder
// (IETW_ManagerFolder, IETW_ManagerLibraryName), entry "DSM_Entry"; a
// library that also exports "TWShimAttach" is ours and is handed the entry
// of the program's own manager (platform/devices/twainmanager.h), whose
// sources post their events (TWM_DSEVENT) to the window they were enabled
// with: the hidden proxy window of a modal acquisition, or the proxy
// control of a modeless one. Those windows pass each message to
// IETW_MessageHook, which hands it to the source.
//
// Everything runs on the GUI thread; the modal loop and the queue draining
// run the application's other messages meanwhile.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "imaging/acquisition/acquirecallback.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/pixelformats.h"
#include "platform/core/dynlib.h"
#include "platform/devices/twain.h"
#include "platform/windowing/messages.h"

namespace ie {
using namespace plat;

class TIETwainParams;
class TIOParamsVals;
class TIEProxyWin;

// What outlives an acquisition, kept in the settings object: the loaded
// manager with its entry, and the hidden proxy window.
struct TIETwainShared {
  HMODULE hDSMLib = nullptr;
  DSMENTRYPROC DSM_Entry = nullptr;
  HWND hproxy = 0;
};

// The first step of an acquisition that failed.
enum ErrorDetail : uint8_t {
  ED_NONE, ED_START_TRIPLET_ERRS, ED_CAP_GET, ED_CAP_SET, ED_DSM_FAILURE, ED_DS_FAILURE, ED_END_TRIPLET_ERRS,
  ED_NOT_STATE_4, ED_NULL_HCON, ED_BAD_HCON, ED_BAD_CONTYPE, ED_BAD_ITEMTYPE, ED_CAP_GET_EMPTY, ED_CAP_SET_EMPTY
};

// How images are transferred.
enum TIETransferMode : uint8_t { tmNative, tmBuffered, tmFile };

// Called once when a modeless acquisition has ended.
using TIETWCloseCallBack = std::function<void()>;

// The acquisition record.
struct tgrec {
  int32_t nState = 1;                 // the TWAIN state as this layer sees it, 1 to 7
  HMODULE hDSMLib = nullptr;          // the manager library (copy of the shared handle)
  DSMENTRYPROC DSM_Entry = nullptr;   // its entry
  HWND hwnd32SM = 0;                  // the parent window handed to the manager when opened
  TW_UINT16 rc = TWRC_SUCCESS;        // return code of the last call into the manager
  TW_IDENTITY AppId{};                // this application (origin of every call)
  TW_IDENTITY SourceId{};             // the source in use
  TW_USERINTERFACE twUI{};
  ErrorDetail nErrDetail = ED_NONE;   // the first failed step
  TW_UINT16 nErrRC = 0;
  TW_UINT16 nErrCC = 0;
  bool bHideUI = false;               // the source's own dialog is not shown
  TW_PENDINGXFERS pendingXfers{};
  bool gmulti = false;                // many images, each to MultiCallBack
  TIEMultiCallBack MultiCallBack;
  bool fAborting = false;             // the acquisition is to end
  TIETwainParams* TWParams = nullptr;
  TIOParamsVals* IOParams = nullptr;  // the parameters a single image fills
  bool NativePixelFormat = false;     // keep the source's pixel format
  TIETransferMode TransferMode = tmNative;
  bool transferdone = false;          // an image was transferred
  bool pagelost = false;              // an image of a batch failed, was cancelled or never came
  int32_t pagesArrived = 0;           // the images of this acquisition that arrived
  int32_t pagesLost = 0;              // and those that failed, were cancelled or never came
  TW_UINT16 lossRc = TWRC_SUCCESS;    // how the first lost one ended (TWRC_FAILURE, TWRC_CANCEL)
  std::string lossReport;             // which it was and why ("Page 3 failed (...)")
  bool breakmodalloop = false;
  TIEBitmap* fBitmap = nullptr;       // the image being filled
  TProgressRec* Progress = nullptr;
  TIETwainShared* PTwainShared = nullptr;
  HWND actwnd = 0;                    // the active window when the acquisition began
  HWND callwnd = 0;                   // the caller's window
  HWND proxywnd = 0;                  // the hidden proxy window of this acquisition
  bool BWToInvert = false;            // 1-bit images arrive with white as 0
  bool uionly = false;                // the source's settings dialog only
  TIEProxyWin* ProxyWin = nullptr;    // the proxy control of a modeless acquisition
  bool modal = true;
  bool sending = false;               // a transfer runs
  TIETWCloseCallBack fclosecallback;
  std::vector<HWND> fWindowList;      // the windows disabled while the source is enabled
  bool fWindowsDisabled = false;
  // A transfer-ready event that came while a transfer ran (from a nested
  // drain of the queue): posted again to its window once the transfer ends,
  // so a source that is ready at once with its next batch is not lost.
  bool fReadyAgain = false;
  HWND fReadyWindow = 0;
  TMessage fReadyMessage;
};
using pgrec = tgrec*;

// ---------------------------------------------------------------------------
// The manager's library

// The file name of the manager library in the manager's folder.
inline constexpr const char* IETW_ManagerLibraryName = "libietwaindsm.so";
// The folder the manager library is loaded from: the one set here, else
// the environment's IE_TWAIN_FOLDER, else the folder this build put the
// library in.
std::string IETW_ManagerFolder();
void IETW_SetManagerFolder(const std::string& Folder);

// ---------------------------------------------------------------------------
// The steps

void IETW_InitGrec(tgrec& grec);
void IETW_SetAppIdentity(tgrec& grec);
void IETW_ClearError(tgrec& grec);
// At the end of an acquisition: one that brought every image and lost none
// leaves the settings' LastError 0 and LastErrorStr empty.
void IETW_ClearErrorOfSuccess(tgrec& grec);
bool IETW_LoadSourceManager(tgrec& grec);
bool IETW_UnloadSourceManager(tgrec& grec, bool force);
HWND CreateProxyWindow(tgrec& grec);
void DestroyProxyWindow(HWND proxy, tgrec& grec, bool force);
bool IETW_OpenSourceManager(tgrec& grec, HWND hwnd);
bool IETW_CloseSourceManager(tgrec& grec, HWND hwnd);
bool IETW_OpenSource(tgrec& grec);
bool IETW_EnableSource(tgrec& grec, HWND hwnd);
bool IETW_DisableSource(tgrec& grec);
bool IETW_CloseSource(tgrec& grec);
bool IETW_AbortAllPendingXfers(tgrec& grec);
// One call into the open source, or into the manager itself; true for
// TWRC_SUCCESS.
bool IETW_DS(tgrec& grec, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, void* pData);
bool IETW_Mgr(tgrec& grec, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, void* pData);
TW_UINT16 IETW_GetRC(const tgrec& grec);
TW_UINT16 IETW_GetConditionCode(tgrec& grec);
void IETW_RecordError(tgrec& grec, ErrorDetail ed);
void IETW_GetCustomDSData(tgrec& grec);
void IETW_SetCustomDSData(tgrec& grec);
// Passes one message of a window (hwnd) to the source; true when it was the
// source's (the caller then does not dispatch it).
bool IETW_MessageHook(tgrec& grec, HWND hwnd, const TMessage& Msg);
void IETW_EmptyMessageQueue(tgrec& grec);
void IETW_ModalEventLoop(tgrec& grec);

// The text of a TWAIN condition code; of a return code (LastErrorStr).
std::string IETW_ConditionText(TW_UINT16 cc);
std::string IETW_ReturnCodeText(TW_UINT16 rc);

// ---------------------------------------------------------------------------
// The text log: one file for the process; an empty name means no log.
// Setting a name closes the previous file and starts the new one with its
// header line. Writing never fails an acquisition: a log that cannot be
// written is skipped.
void IETW_Log(const std::string& Text);
std::string IETW_LogFile();
void IETW_SetLogFile(const std::string& FileName);

// ---------------------------------------------------------------------------
// For the entry operations

// Connects a modal acquisition to the hidden proxy window, which then hands
// its messages to the hook (nullptr disconnects).
void IETW_AttachProxyWindow(HWND proxy, tgrec* grec);
// The windows of the application disabled while a source is enabled, and
// enabled again.
void IETW_DisableTaskWindows(tgrec& grec);
void IETW_EnableTaskWindows(tgrec& grec);
// The application's active window, and activating it again.
HWND IETW_ActiveWindow();
void IETW_ActivateWindow(HWND hwnd);
// Brings an acquisition that is still transferring (state 6 or 7) down to
// state 5 before it is disabled: the pending transfers are ended, and a
// source that refuses even that is taken as done, so the acquisition can
// still be closed.
void IETW_EndTransfers(tgrec& grec);
// The modeless acquisition's proxy control is released once its message
// handling is over (the hook asks for this on the source's close request).
void IETW_ReleaseProxyWin(TIEProxyWin* proxy);

}  // namespace ie
