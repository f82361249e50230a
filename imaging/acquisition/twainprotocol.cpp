// The TWAIN protocol layer: the manager library, the states 1 to 7, the
// calls into the manager, the message hook, the modal loop and the log.
#include "imaging/acquisition/twainprotocol.h"

#include <fcntl.h>

#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>

#include "imaging/acquisition/twainparams.h"
#include "imaging/acquisition/twainsources.h"
#include "imaging/acquisition/twaintransfer.h"
#include "imaging/model/fileutils.h"
#include "platform/core/syscalls.h"
#include "platform/core/threads.h"
#include "platform/devices/twainmanager.h"
#include "platform/services/uiservices.h"
#include "platform/windowing/application.h"
#include "platform/windowing/forms.h"
#include "platform/windowing/wincontrol.h"

#ifndef IE_TWAIN_DEFAULT_FOLDER
// Last choice of IETW_ManagerFolder, used when the program set no folder and IE_TWAIN_FOLDER is
// unset or empty. A build can define its own value.
#define IE_TWAIN_DEFAULT_FOLDER ""
#endif

namespace ie {

namespace {

// One log for the whole process: every TIETwainParams reads and changes this same name through its
// LogFile property. An empty name switches logging off.
std::string gLogFile;
std::string gManagerFolder;
// Kept apart from the folder's text so that a folder deliberately set to empty still counts as set
// and hides the environment variable and the build's default.
bool gManagerFolderSet = false;

// Keeps the low 16 bits and pads to four digits: 0x113 gives "0113", and 0x10113 gives "0113" as
// well.
std::string Hex4(uint32_t v) {
  char s[16];
  std::snprintf(s, sizeof s, "%04X", v & 0xFFFF);
  return s;
}

// The floating-point environment is kept and every exception masked for
// the length of a call into the manager, and restored afterwards.
class TFpuGuard {
 public:
  // feholdexcept saves the environment, clears the exception flags and switches to non-stop mode
  // in one step. fesetenv later puts the saved state back without raising what the manager's code
  // left flagged.
  TFpuGuard() { std::feholdexcept(&fSaved); }
  ~TFpuGuard() { std::fesetenv(&fSaved); }
  TFpuGuard(const TFpuGuard&) = delete;
  TFpuGuard& operator=(const TFpuGuard&) = delete;

 private:
  std::fenv_t fSaved;
};

// The hidden window of modal acquisitions: never shown; while a modal
// acquisition is attached it hands every message to the hook.
class TIETwainProxyWindow : public TWinControl {
 public:
  TIETwainProxyWindow() : TWinControl(nullptr) { SetVisible(false); }
  tgrec* Grec = nullptr;
  // Counts the hook calls now running inside WndProc. They can nest, because the hook may run the
  // message loop, and DestroyProxyWindow reads the count to learn whether the object can be
  // deleted at once.
  int32_t Depth = 0;

  // A message the source claims stops here; the others get the normal window handling. The object
  // is still used after the hook returns (Depth goes down, and the base class may run), so it must
  // outlive the call even when the hook leads to its release.
  void WndProc(TMessage& Message) override {
    if (tgrec* g = Grec) {
      IETW_Log("IETW_ModalEventLoop : event.msg=$" + Hex4(Message.Msg));
      ++Depth;
      const bool claimed = IETW_MessageHook(*g, Handle(), Message);
      --Depth;
      if (claimed) return;
    }
    TWinControl::WndProc(Message);
  }

 protected:
  void CreateParams(TCreateParams& Params) override {
    TWinControl::CreateParams(Params);
    Params.Caption = "Acquire Proxy";
    Params.Style = WS_POPUP | WS_BORDER | WS_SYSMENU;
  }
};

// The hidden windows made so far, by handle (they live until a forced
// release).
std::map<HWND, std::unique_ptr<TIETwainProxyWindow>>& ProxyWindows() {
  // Allocated once and never deleted, so no static destructor destroys windows while the program
  // is shutting down.
  static auto* windows = new std::map<HWND, std::unique_ptr<TIETwainProxyWindow>>;
  return *windows;
}

// The manager's choice of source, through the UI services.
bool ChooseSource(const std::vector<std::string>& Names, int32_t& Index) {
  // Index goes in as the preselected row and is handed on to the dialog as the place for the
  // answer; the result is the dialog's own.
  TListChoiceRequest request;
  request.Title = "Select Source";
  request.Prompt = "Sources";
  request.Items = Names;
  request.ItemIndex = Index;
  return UIServices().ListChoiceDialog(request, Index);
}

bool PostToWindow(uintptr_t Window, uint32_t Msg, uintptr_t WParam, intptr_t LParam) {
  return plat::PostMessage(Window, Msg, WParam, LParam);
}

void LogCallFailure(tgrec& grec, const char* Step) {
  // Without a settings object there is nowhere to keep an error, so such calls are not even logged
  // here.
  if (grec.rc == TWRC_SUCCESS || !grec.TWParams) return;
  const std::string text = IETW_ReturnCodeText(grec.rc);
  IETW_Log(std::string(Step) + " : " + text);
  // Only a call that failed is the settings' error: the answers of calls
  // that did what they were asked (a message that was or was not the
  // source's, a transfer done, the end of a list, a partial success) are
  // logged and no more, so a scan that succeeded leaves no error behind.
  if (grec.rc != TWRC_FAILURE && grec.rc != TWRC_CANCEL) return;
  // A lost image is what its acquisition reports: calls that fail after
  // it (the transfers' ends, closing the source) do not replace that.
  if (grec.pagesLost > 0) return;
  grec.TWParams->LastError = grec.rc;
  grec.TWParams->LastErrorStr = text;
}

}  // namespace

// ---------------------------------------------------------------------------
// The log

namespace {

// Adds Line to the log file Name (emptied first with Truncate). What cannot
// be written is skipped.
void AppendToLog(const std::string& Name, const std::string& Line, bool Truncate) {
  // The file is opened and closed for each line, so no descriptor is held between lines and what
  // was logged so far is already handed to the system if a source brings the program down.
  const int fd = plat::sys::Open(Name, O_WRONLY | O_CREAT | (Truncate ? O_TRUNC : O_APPEND), 0666);
  if (fd < 0) return;
  plat::sys::WriteAll(fd, Line.data(), static_cast<int64_t>(Line.size()));
  plat::sys::Close(fd);
}

}  // namespace

// The check for an empty name comes first, so with logging off a call costs no time formatting.
// Callers still build their text before the call.
void IETW_Log(const std::string& Text) {
  if (gLogFile.empty()) return;
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[96] = {};
  std::strftime(stamp, sizeof stamp, "%x %X", &tm);
  // A log that cannot be written is skipped: logging never changes what an
  // acquisition does.
  AppendToLog(gLogFile, std::string(stamp) + " : " + Text + "\n", false);
}

std::string IETW_LogFile() { return gLogFile; }

// Setting a name starts the file afresh, even when it is the name already in use: earlier lines
// are lost. An empty name only stops the logging and leaves the old file as it is.
void IETW_SetLogFile(const std::string& FileName) {
  gLogFile = FileName;
  if (FileName.empty()) return;
  AppendToLog(FileName, "Twain log. Core version 4.1.0 22 2 2012\n", true);
}

// ---------------------------------------------------------------------------
// Texts

std::string IETW_ConditionText(TW_UINT16 cc) {
  // Codes without a case, such as 7 and 8, fall through to the default and come out as "Unknown
  // Condition 7". Codes 20 and 21 share one text.
  switch (cc) {
    case 0: return "Operation worked.";
    case 1: return "General failure. Unload Source immediately.";
    case 2: return "Not enough memory to complete operation.";
    case 3: return "Source Manager unable to find the specified Source.";
    case 4: return "Source is connected to maximum supported number of applications.";
    case 5:
      return "Source or Source Manager reported an error to the user and handled the error; no application action "
             "required.";
    case 6:
      return "Capability not supported by Source or operation (get,set) is not supported on capability, or capability "
             "had dependencies on other capabilities and cannot be operated upon at this time";
    case 9: return "Unrecognized operation triplet.";
    case 10: return "Data parameter out of supported range.";
    case 11: return "Illegal operation for current Source Manager Source state.";
    case 12: return "Unknown destination in DSM_Entry.";
    case 13: return "Capability not supported by Source.";
    case 14: return "Operation not supported on capability.";
    case 15: return "Capability has dependencies on other capabilities and cannot be operated upon at this time.";
    case 16: return "File System operation is denied (file is protected).";
    case 17: return "Operation failed because file already exists.";
    case 18: return "File not found.";
    case 19: return "Operation failed because directory is not empty.";
    case 20:
    case 21: return "Transfer failed because of a feeder error";
    default: return "Unknown Condition " + std::to_string(cc);
  }
}

std::string IETW_ReturnCodeText(TW_UINT16 rc) {
  switch (rc) {
    case TWRC_SUCCESS: return "Operation worked.";
    case TWRC_FAILURE: return "The operation failed (the condition code tells why).";
    case TWRC_CHECKSTATUS: return "Partial success: the source changed what was asked for.";
    case TWRC_CANCEL: return "The operation was cancelled.";
    case TWRC_DSEVENT: return "The message was the source's.";
    case TWRC_NOTDSEVENT: return "The message was not the source's.";
    case TWRC_XFERDONE: return "The transfer is done.";
    case TWRC_ENDOFLIST: return "No more sources in the list.";
    default: return "Unknown Return Code " + std::to_string(rc);
  }
}

// ---------------------------------------------------------------------------
// The manager's library

std::string IETW_ManagerFolder() {
  // The first match wins: the folder set by the program, then a non-empty IE_TWAIN_FOLDER, then
  // the build's default. The environment is read at each call, so a change to it counts at the
  // next load of the library.
  if (gManagerFolderSet) return gManagerFolder;
  if (const char* env = std::getenv("IE_TWAIN_FOLDER"); env && *env) return env;
  return IE_TWAIN_DEFAULT_FOLDER;
}

void IETW_SetManagerFolder(const std::string& Folder) {
  gManagerFolder = Folder;
  gManagerFolderSet = true;
}

// ---------------------------------------------------------------------------
// The steps

void IETW_InitGrec(tgrec& grec) {
  // Puts the record in state 1 with no settings object. TWParams has to be assigned after this
  // call, and IETW_SetAppIdentity run after that, or the identity keeps the blank texts set here.
  grec.actwnd = IETW_ActiveWindow();
  grec.fAborting = grec.BWToInvert = grec.sending = grec.uionly = grec.NativePixelFormat = false;
  grec.TWParams = nullptr;
  grec.nState = 1;
  std::memset(&grec.AppId, 0, sizeof grec.AppId);
  // The manager assigns the application's id when it is opened, and AppId goes along with every
  // later call, so the same record must be used for the whole conversation.
  grec.AppId.Id = 0;
  grec.AppId.Version.MajorNum = 1;
  grec.AppId.Version.MinorNum = 0;
  grec.AppId.Version.Language = 0xFFFF;
  grec.AppId.Version.Country = 1;
  grec.AppId.ProtocolMajor = 1;
  grec.AppId.ProtocolMinor = 9;
  grec.AppId.SupportedGroups = DG_CONTROL | DG_IMAGE;
  TWSetString(grec.AppId.Version.Info, " ");
  TWSetString(grec.AppId.Manufacturer, " ");
  TWSetString(grec.AppId.ProductFamily, " ");
  TWSetString(grec.AppId.ProductName, " ");
  grec.fWindowList.clear();
  grec.fWindowsDisabled = false;
}

// Changes only the language, country and texts; the protocol version, groups and id from
// IETW_InitGrec stay. It belongs before the manager is opened, since that is when the manager gets
// to know the application.
void IETW_SetAppIdentity(tgrec& grec) {
  if (!grec.TWParams) return;
  const TIETwainParams& p = *grec.TWParams;
  grec.AppId.Version.Language = p.Language();
  grec.AppId.Version.Country = p.Country();
  TWSetString(grec.AppId.Version.Info, p.AppVersionInfo());
  TWSetString(grec.AppId.Manufacturer, p.AppManufacturer());
  TWSetString(grec.AppId.ProductFamily, p.AppProductFamily());
  TWSetString(grec.AppId.ProductName, p.AppProductName());
}

// Only the detail is reset, which is what lets IETW_RecordError store a new error. nErrRC and
// nErrCC keep their old values until then, so they mean something only while nErrDetail is not
// ED_NONE.
void IETW_ClearError(tgrec& grec) { grec.nErrDetail = ED_NONE; }

void IETW_ClearErrorOfSuccess(tgrec& grec) {
  // Calls that fail along the way of an acquisition that brought every
  // image (capabilities the source does not have) are no error of it.
  if (!grec.TWParams || grec.pagesLost > 0 || grec.pagesArrived == 0) return;
  grec.TWParams->LastError = 0;
  grec.TWParams->LastErrorStr.clear();
}

bool IETW_LoadSourceManager(tgrec& grec) {
  IETW_Log("IETW_LoadSourceManager");
  if (grec.nState >= 2) {
    IETW_Log("  IETW_LoadSourceManager : already loaded");
    return true;
  }
  TIETwainShared* shared = grec.PTwainShared;
  // A library loaded by an earlier acquisition is taken over with its entry point, without
  // touching the file again. A manager folder changed in the meantime therefore has no effect
  // until a forced unload.
  if (shared && shared->hDSMLib) {
    grec.hDSMLib = shared->hDSMLib;
    grec.DSM_Entry = shared->DSM_Entry;
    grec.nState = 2;
    IETW_Log("  IETW_LoadSourceManager : already loaded");
    return true;
  }
  std::string path = IETW_ManagerFolder();
  if (!path.empty() && path.back() != '/') path += '/';
  path += IETW_ManagerLibraryName;
  grec.hDSMLib = nullptr;
  grec.DSM_Entry = nullptr;
  if (IEFileExists(path)) {
    grec.hDSMLib = LoadLibrary(path);
    if (grec.hDSMLib) {
      IETW_Log("  IETW_LoadSourceManager : Load OK");
      grec.DSM_Entry = reinterpret_cast<DSMENTRYPROC>(GetProcAddress(grec.hDSMLib, "DSM_Entry"));
      if (grec.DSM_Entry) {
        grec.nState = 2;
        // Our manager's library serves the program's own manager: hand it
        // that manager's entry, and the manager what it needs of us.
        if (auto attach = reinterpret_cast<TWSHIMATTACHPROC>(GetProcAddress(grec.hDSMLib, "TWShimAttach"))) {
          TwainSourceManager().SetHost({PostToWindow, ChooseSource});
          attach(&TwainManagerEntry);
        }
      } else {
        FreeLibrary(grec.hDSMLib);
        grec.hDSMLib = nullptr;
      }
    }
  }
  // A failed load stores null here too, so the next acquisition tries the file again instead of
  // reusing a dead handle.
  if (shared) {
    shared->hDSMLib = grec.hDSMLib;
    shared->DSM_Entry = grec.DSM_Entry;
  }
  return grec.nState == 2;
}

// Without force a record in state 2 only lets go of its pointers, and the library stays loaded in
// the shared record for the next acquisition. With force the library is freed whatever the state,
// so the source and manager must be closed before, and no other record may still call through its
// copy of DSM_Entry.
bool IETW_UnloadSourceManager(tgrec& grec, bool force) {
  IETW_Log("IETW_UnloadSourceManager");
  TIETwainShared* shared = grec.PTwainShared;
  if (force && shared && shared->hDSMLib) {
    FreeLibrary(shared->hDSMLib);
    shared->hDSMLib = nullptr;
    shared->DSM_Entry = nullptr;
    grec.hDSMLib = nullptr;
    grec.DSM_Entry = nullptr;
    grec.nState = 1;
    IETW_Log("  IETW_UnloadSourceManager : Unload OK");
  } else if (grec.nState == 2) {
    grec.hDSMLib = nullptr;
    grec.DSM_Entry = nullptr;
    grec.nState = 1;
    IETW_Log("  IETW_UnloadSourceManager not Unloaded, for future uses");
  }
  return grec.nState == 1;
}

HWND CreateProxyWindow(tgrec& grec) {
  IETW_Log("CreateProxyWindow");
  TIETwainShared* shared = grec.PTwainShared;
  // The shared handle is trusted only while the map still knows it; a handle whose window was
  // already released leads to a new window.
  if (shared && shared->hproxy && ProxyWindows().count(shared->hproxy)) {
    IETW_Log("  CreateProxyWindow : already created");
    return shared->hproxy;
  }
  auto window = std::make_unique<TIETwainProxyWindow>();
  // Asking for the handle creates the window, so it is read before the object moves into the map,
  // where that handle is the key.
  const HWND h = window->Handle();
  ProxyWindows()[h] = std::move(window);
  Application->ProcessMessages();
  if (shared) shared->hproxy = h;
  IETW_Log("  CreateProxyWindow : created");
  return h;
}

void DestroyProxyWindow(HWND proxy, tgrec& grec, bool force) {
  IETW_Log("DestroyProxyWindow");
  if (!force) {
    IETW_Log("  DestroyProxyWindow : not destroyed, for future uses");
    return;
  }
  auto& windows = ProxyWindows();
  auto it = windows.find(proxy);
  if (it != windows.end()) {
    if (it->second->Depth > 0) {
      // Released from inside its own message handling: once that is over.
      TIETwainProxyWindow* w = it->second.release();
      windows.erase(it);
      w->Grec = nullptr;
      QueueToGuiThread([w] { delete w; });
    } else {
      windows.erase(it);
    }
  }
  if (grec.PTwainShared && grec.PTwainShared->hproxy == proxy) grec.PTwainShared->hproxy = 0;
  IETW_Log("  DestroyProxyWindow : destroyed");
}

// A null grec detaches the window, and an unknown handle is ignored. The window keeps only the
// pointer, so it must be detached before the record goes away.
void IETW_AttachProxyWindow(HWND proxy, tgrec* grec) {
  auto& windows = ProxyWindows();
  auto it = windows.find(proxy);
  if (it != windows.end()) it->second->Grec = grec;
}

bool IETW_OpenSourceManager(tgrec& grec, HWND hwnd) {
  IETW_Log("IETW_OpenSourceManager");
  // TWAIN takes the address of the parent window's handle, not the handle itself, so the value is
  // kept in the record.
  grec.hwnd32SM = hwnd;
  if (IETW_Mgr(grec, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &grec.hwnd32SM)) grec.nState = 3;
  IETW_Log(grec.nState >= 3 ? "  IETW_OpenSourceManager : Ok" : "  IETW_OpenSourceManager : FAILED!");
  return grec.nState >= 3;
}

bool IETW_CloseSourceManager(tgrec& grec, HWND hwnd) {
  IETW_Log("IETW_CloseSourceManager");
  // Pending messages are handled while the manager is still open, so messages already posted by
  // the source do not arrive after the close.
  IETW_EmptyMessageQueue(grec);
  grec.rc = TWRC_SUCCESS;
  HWND parent = hwnd;
  if (IETW_Mgr(grec, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent)) grec.nState = 2;
  IETW_Log(grec.nState > 2 ? "  IETW_CloseSourceManager : FAILED!" : "  IETW_CloseSourceManager : Ok");
  return grec.nState <= 2;
}

// Needs state 3. The selected name is looked up in the manager's own list so that the full
// identity, with the id the manager gave it, goes into the open call. The comparison is exact,
// unlike the prefix match of SelectSourceByName.
bool IETW_OpenSource(tgrec& grec) {
  IETW_Log("IETW_OpenSource");
  if (grec.nState != 3) {
    IETW_Log("  IETW_OpenSource : already loaded");
    return false;
  }
  const std::string name = grec.TWParams ? grec.TWParams->GetSourceName(grec.TWParams->SelectedSource()) : "";
  // When no name is selected or the list does not contain it, the identity stays zeroed, and with
  // a blank product name TWAIN opens the default source.
  std::memset(&grec.SourceId, 0, sizeof grec.SourceId);
  if (!name.empty()) {
    TW_IDENTITY id{};
    IETW_Mgr(grec, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &id);
    // The list ends at TWRC_ENDOFLIST, and also at any other answer but
    // success (a manager that keeps failing), and after a bounded number.
    for (int32_t guard = 0; grec.rc == TWRC_SUCCESS && guard < 65536; ++guard) {
      if (TWGetString(id.ProductName) == name) {
        grec.SourceId = id;
        break;
      }
      std::memset(&id, 0, sizeof id);
      IETW_Mgr(grec, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &id);
    }
  }
  if (IETW_Mgr(grec, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &grec.SourceId)) {
    grec.nState = 4;
    // Saved private settings are sent in state 4, right after opening, so they are in place before
    // the capabilities are negotiated and the source is enabled.
    IETW_SetCustomDSData(grec);
  } else {
    IETW_RecordError(grec, ED_DSM_FAILURE);
  }
  IETW_Log(grec.nState == 4 ? "  IETW_OpenSource : Ok" : "  IETW_OpenSource : FAILED!");
  return grec.nState == 4;
}

bool IETW_EnableSource(tgrec& grec, HWND hwnd) {
  IETW_Log("IETW_EnableSource");
  if (grec.nState != 4) {
    IETW_Log("  IETW_EnableSource : already enabled");
    return false;
  }
  grec.twUI.ShowUI = grec.bHideUI ? 0 : 0xFFFF;
  grec.twUI.hParent = reinterpret_cast<TW_HANDLE>(hwnd);
  grec.twUI.ModalUI = grec.modal ? 0xFFFF : 0;
  // The windows are disabled before the source can show its own. They stay so until
  // IETW_EnableTaskWindows runs, which IETW_DisableSource calls in whatever state it finds.
  IETW_DisableTaskWindows(grec);
  // The casts make the TWAIN true value 0xFFFF read as -1 in the log.
  IETW_Log("  IETW_EnableSource : ShowUI=" + std::to_string(static_cast<int16_t>(grec.twUI.ShowUI)) +
           " hParent=" + std::to_string(hwnd) + " ModalUI=" + std::to_string(static_cast<int16_t>(grec.twUI.ModalUI)));
  IETW_DS(grec, DG_CONTROL, DAT_USERINTERFACE, grec.uionly ? MSG_ENABLEDSUIONLY : MSG_ENABLEDS, &grec.twUI);
  // The return code is tested, not the result of IETW_DS, because TWRC_CHECKSTATUS also means the
  // source is enabled, for example when it cannot hide its interface as asked.
  if (grec.rc == TWRC_FAILURE || grec.rc == TWRC_CANCEL) IETW_RecordError(grec, ED_DS_FAILURE);
  else grec.nState = 5;
  IETW_Log(grec.nState == 5 ? "  IETW_EnableSource : Ok" : "  IETW_EnableSource : FAILED!");
  return grec.nState == 5;
}

bool IETW_DisableSource(tgrec& grec) {
  IETW_Log("IETW_DisableSource");
  grec.breakmodalloop = true;
  if (grec.nState == 5) {
    IETW_DS(grec, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &grec.twUI);
    // The state drops to 4 whatever the source answers, so that closing can go on. States 6 and 7
    // are left alone and make the result false: transfers have to be ended first.
    grec.nState = 4;
  }
  IETW_EnableTaskWindows(grec);
  IETW_EmptyMessageQueue(grec);
  IETW_Log(grec.nState > 4 ? "  IETW_DisableSource : FAILED!" : "  IETW_DisableSource : Ok");
  return grec.nState <= 4;
}

// Steps down from 5 through 4 to 3, and returns true at once if the source was not open. From
// state 6 or 7 nothing is sent, so IETW_EndTransfers comes first.
bool IETW_CloseSource(tgrec& grec) {
  IETW_Log("IETW_CloseSource");
  grec.breakmodalloop = true;
  grec.rc = TWRC_SUCCESS;
  if (grec.nState == 5) IETW_DisableSource(grec);
  if (grec.nState == 4 && IETW_Mgr(grec, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &grec.SourceId)) grec.nState = 3;
  IETW_Log(grec.nState > 3 ? "  IETW_CloseSource : FAILED!" : "  IETW_CloseSource : Ok");
  return grec.nState <= 3;
}

bool IETW_AbortAllPendingXfers(tgrec& grec) {
  IETW_Log("IETW_AbortAllPendingXfers");
  grec.breakmodalloop = true;
  // ENDXFER fills in the number of transfers still waiting. With Count 3 the state becomes 6 and
  // the RESET below discards the rest to reach 5; with Count 0 it is 5 already and RESET is
  // skipped.
  if (grec.nState == 7 && IETW_DS(grec, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &grec.pendingXfers))
    grec.nState = grec.pendingXfers.Count != 0 ? 6 : 5;
  if (grec.nState == 6 && IETW_DS(grec, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &grec.pendingXfers)) grec.nState = 5;
  IETW_EmptyMessageQueue(grec);
  IETW_Log(grec.nState > 5 ? "  IETW_AbortAllPendingXfers : FAILED!" : "  IETW_AbortAllPendingXfers : Ok");
  return grec.nState <= 5;
}

void IETW_EndTransfers(tgrec& grec) {
  if (grec.nState <= 5) return;
  IETW_AbortAllPendingXfers(grec);
  // The state is forced down even when the source refused, because IETW_DisableSource and
  // IETW_CloseSource act only from 5 and below.
  if (grec.nState > 5) grec.nState = 5;
}

bool IETW_DS(tgrec& grec, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, void* pData) {
  // Failure is assumed before the call, so a missing entry point or an exception inside the source
  // reads as TWRC_FAILURE and not as the answer of an earlier call.
  grec.rc = TWRC_FAILURE;
  if (!grec.DSM_Entry) return false;
  try {
    {
      TFpuGuard fpu;
      grec.rc = grec.DSM_Entry(&grec.AppId, &grec.SourceId, DG, DAT, MSG, pData);
    }
    LogCallFailure(grec, "IETW_DS");
  } catch (const std::exception& e) {
    IETW_Log(std::string("IETW_DS : Exception -> ") + e.what());
  } catch (...) {
    IETW_Log("IETW_DS : Exception -> unknown");
  }
  return grec.rc == TWRC_SUCCESS;
}

// Like IETW_DS, but the null destination addresses the manager itself instead of the open source.
// Exceptions are swallowed without a log line, and rc then still says failure.
bool IETW_Mgr(tgrec& grec, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, void* pData) {
  grec.rc = TWRC_FAILURE;
  if (!grec.DSM_Entry) return false;
  try {
    {
      TFpuGuard fpu;
      grec.rc = grec.DSM_Entry(&grec.AppId, nullptr, DG, DAT, MSG, pData);
    }
    LogCallFailure(grec, "IETW_Mgr");
  } catch (...) {
  }
  return grec.rc == TWRC_SUCCESS;
}

TW_UINT16 IETW_GetRC(const tgrec& grec) { return grec.rc; }

// Asks whoever failed: the manager in state 3, the source from state 4 on. The question is itself
// a call and overwrites grec.rc, so a caller that needs the failed return code must save it first.
TW_UINT16 IETW_GetConditionCode(tgrec& grec) {
  if (grec.nState < 3) return TWCC_SEQERROR;
  TW_STATUS status{};
  const bool ok = grec.nState == 3 ? IETW_Mgr(grec, DG_CONTROL, DAT_STATUS, MSG_GET, &status)
                                   : IETW_DS(grec, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
  return ok ? status.ConditionCode : TWCC_BUMMER;
}

void IETW_RecordError(tgrec& grec, ErrorDetail ed) {
  // The first error is kept, since later ones are often its consequences; IETW_ClearError makes
  // room for a new one.
  if (grec.nErrDetail != ED_NONE) return;
  grec.nErrDetail = ed;
  // The range relies on the order of the ErrorDetail values: only those from ED_CAP_GET to
  // ED_DS_FAILURE come from a TWAIN call and have codes to fetch. nErrRC is saved first because
  // fetching the condition code replaces grec.rc.
  if (ed >= ED_CAP_GET && ed <= ED_DS_FAILURE) {
    grec.nErrRC = grec.rc;
    grec.nErrCC = IETW_GetConditionCode(grec);
  } else {
    grec.nErrRC = 0;
    grec.nErrCC = 0;
  }
}

void IETW_GetCustomDSData(tgrec& grec) {
  TW_CUSTOMDSDATA data{};
  // The length the source reports is checked against the real size of its block before copying, so
  // a wrong length cannot cause a read past the end. The old settings are replaced only after
  // these checks. The block belongs to the application once returned and is freed below.
  if (IETW_DS(grec, DG_CONTROL, DAT_CUSTOMDSDATA, MSG_GET, &data) && data.InfoLength != 0 &&
      TWGlobalSize(data.hData) >= data.InfoLength && grec.TWParams) {
    if (const void* p = TWGlobalLock(data.hData)) {
      TMemoryStream* settings = grec.TWParams->SourceSettings();
      settings->Clear();
      settings->Write(p, data.InfoLength);
      settings->SetPosition(0);
    }
    TWGlobalUnlock(data.hData);
  }
  TWGlobalFree(data.hData);
}

void IETW_SetCustomDSData(tgrec& grec) {
  if (!grec.TWParams) return;
  TMemoryStream* settings = grec.TWParams->SourceSettings();
  const int64_t size = settings->Size();
  // The length field has 32 bits, so larger settings are not sent; an empty stream means there is
  // nothing to restore.
  if (size <= 0 || size > 0xFFFFFFFFLL) return;
  TW_HANDLE h = TWGlobalAlloc(static_cast<uint64_t>(size));
  void* p = TWGlobalLock(h);
  if (!p) return;
  std::memcpy(p, settings->Memory(), static_cast<size_t>(size));
  TWGlobalUnlock(h);
  TW_CUSTOMDSDATA data{static_cast<TW_UINT32>(size), h};
  IETW_DS(grec, DG_CONTROL, DAT_CUSTOMDSDATA, MSG_SET, &data);
  TWGlobalFree(h);
}

bool IETW_MessageHook(tgrec& grec, HWND hwnd, const TMessage& Msg) {
  IETW_Log("IETW_MessageHook");
  // A modeless acquisition may end below (its record goes with its proxy
  // control once the control's handling is over); what the end of the hook
  // needs is read now.
  const bool modal = grec.modal;
  // Only an enabled source takes part in message handling; below state 5 the message goes on to
  // its window as usual.
  if (grec.nState < 5) return false;
  IETW_Log("IETW_MessageHook : state>=5");
  TW_WINMSG message;
  message.hwnd = hwnd;
  message.message = Msg.Msg;
  message.wParam = Msg.WParam;
  message.lParam = Msg.LParam;
  TW_EVENT event{};
  event.pEvent = &message;
  event.TWMessage = MSG_NULL;
  IETW_DS(grec, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
  IETW_Log("IETW_MessageHook : event.msg=$" + Hex4(event.TWMessage));
  // Read before the switch, because the transfers and the disabling below make further calls that
  // overwrite grec.rc.
  const bool result = grec.rc == TWRC_DSEVENT;
  switch (event.TWMessage) {
    case MSG_NULL: IETW_Log("  IETW_MessageHook : MSG_NULL"); break;
    case MSG_XFERREADY:
      // A transfer can run the message loop and bring the hook back here while it is still busy.
      // The nested ready message is only noted, with the last one replacing earlier ones, and
      // transfers never overlap.
      if (!grec.sending) {
        grec.sending = true;
        grec.fReadyAgain = false;
        grec.nState = 6;
        if (grec.gmulti) IETW_XferReadyMulti(grec);
        else IETW_XferReady(grec);
        if (grec.fAborting) IETW_DisableSource(grec);
        grec.sending = false;
        IETW_Log("  IETW_MessageHook : processed MSG_XFERREADY");
        // The noted message is sent again only if the source is back in state 5, enabled and with
        // nothing pending. It is posted, not handled here, so that it arrives through the window
        // after this call has returned.
        if (grec.fReadyAgain && grec.nState == 5 && !grec.fAborting) {
          grec.fReadyAgain = false;
          plat::PostMessage(grec.fReadyWindow, grec.fReadyMessage.Msg, grec.fReadyMessage.WParam,
                            grec.fReadyMessage.LParam);
        }
      } else {
        grec.fReadyAgain = true;
        grec.fReadyWindow = hwnd;
        grec.fReadyMessage = Msg;
      }
      break;
    case MSG_CLOSEDSREQ:
      IETW_Log("  IETW_MessageHook : processed MSG_CLOSEDSREQ");
      IETW_DisableSource(grec);
      if (!modal && grec.ProxyWin) IETW_ReleaseProxyWin(grec.ProxyWin);
      break;
    case MSG_CLOSEDSOK:
      IETW_Log("  IETW_MessageHook : processed MSG_CLOSEDSOK");
      IETW_DisableSource(grec);
      // The settings are fetched after the source is disabled, since custom data is exchanged in
      // state 4, and before the release below, after which grec may no longer be used.
      IETW_GetCustomDSData(grec);
      if (!modal && grec.ProxyWin) IETW_ReleaseProxyWin(grec.ProxyWin);
      break;
    default: break;
  }
  if (modal) IETW_Log("IETW_MessageHook : end");
  return result;
}

// Runs the handlers of the waiting messages rather than discarding them, so the message hook and
// the application's own code can be entered from here.
void IETW_EmptyMessageQueue(tgrec& grec) {
  (void)grec;
  IETW_Log("IETW_EmptyMessageQueue");
  Application->ProcessMessages();
  IETW_Log("  IETW_EmptyMessageQueue : end");
}

void IETW_ModalEventLoop(tgrec& grec) {
  IETW_Log("IETW_ModalEventLoop");
  // Disabling, closing and aborting all set this flag, so one left over from an earlier step would
  // end the loop before its first message.
  grec.breakmodalloop = false;
  // The source's messages reach the hidden window, which hands them to the
  // hook; the loop runs the application's messages until the transfer is
  // done, the loop is asked to stop or the application ends.
  while (grec.nState >= 5 && !grec.transferdone && !grec.breakmodalloop && !Application->Terminated())
    Application->HandleMessage();
  grec.breakmodalloop = false;
  IETW_Log("IETW_ModalEventLoop : end");
}

// ---------------------------------------------------------------------------
// Windows of the application

void IETW_DisableTaskWindows(tgrec& grec) {
  // A second call must not rebuild the list: the forms are disabled by then, so it would come out
  // empty and none of them would be enabled again.
  if (grec.fWindowsDisabled) return;
  grec.fWindowList.clear();
  for (int32_t i = 0; i < Screen->FormCount(); ++i) {
    TCustomForm* form = Screen->Forms(i);
    // Only forms that are enabled now are listed. Of three visible forms with one already disabled
    // by the program, two are listed, and the third stays disabled afterwards.
    if (form && form->Visible() && form->Enabled() && form->HandleAllocated()) {
      grec.fWindowList.push_back(form->Handle());
      form->SetEnabled(false);
    }
  }
  grec.fWindowsDisabled = true;
}

void IETW_EnableTaskWindows(tgrec& grec) {
  if (!grec.fWindowsDisabled) return;
  // Handles are looked up again instead of keeping form pointers, so a form destroyed during the
  // acquisition is simply skipped.
  for (HWND h : grec.fWindowList)
    if (TWinControl* c = TWinControl::FindControl(h)) c->SetEnabled(true);
  grec.fWindowList.clear();
  grec.fWindowsDisabled = false;
}

HWND IETW_ActiveWindow() {
  TCustomForm* form = Screen->ActiveForm();
  // Gives 0 when no form is active or its window does not exist yet, without creating one;
  // IETW_ActivateWindow accepts that 0 and does nothing.
  return form && form->HandleAllocated() ? form->Handle() : 0;
}

void IETW_ActivateWindow(HWND hwnd) {
  if (!hwnd) return;
  // Activates only visible forms of this application; a handle that belongs to another kind of
  // control or to no control is ignored.
  if (auto* form = dynamic_cast<TCustomForm*>(TWinControl::FindControl(hwnd)); form && form->Visible())
    form->Activate();
}

}  // namespace ie
