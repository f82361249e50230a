// TWAIN sources: the list, the selection dialog, the default source,
// releasing the layer's resources, and modeless acquisitions.
#include "imaging/acquisition/twainsources.h"

#include <cstring>
#include <set>

#include "imaging/acquisition/twaincaps.h"
#include "platform/core/threads.h"
#include "platform/devices/twainmanager.h"

namespace ie {

namespace {

// A short conversation with the manager, on a record of its own: Request
// runs while the manager is open; the hidden window stays for later use.
template <typename F>
void Conversation(TIETwainShared* Shared, HWND hwnd, F Request) {
  tgrec grec;
  IETW_InitGrec(grec);
  grec.callwnd = hwnd;
  grec.PTwainShared = Shared;
  grec.proxywnd = CreateProxyWindow(grec);
  if (IETW_LoadSourceManager(grec)) {
    if (IETW_OpenSourceManager(grec, grec.proxywnd)) {
      Request(grec);
      IETW_CloseSourceManager(grec, grec.proxywnd);
    }
    IETW_UnloadSourceManager(grec, false);
  }
  IETW_ActivateWindow(grec.actwnd);
}

// The proxy controls alive now (a release waiting in the queue checks it).
std::set<TIEProxyWin*>& LiveProxies() {
  static auto* live = new std::set<TIEProxyWin*>;
  return *live;
}

}  // namespace

void IETW_FillSourceList(std::vector<TW_IDENTITY>& List, TIETwainShared* Shared, HWND hwnd) {
  List.clear();
  Conversation(Shared, hwnd, [&](tgrec& grec) {
    TW_IDENTITY id{};
    IETW_Mgr(grec, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &id);
    // Ends at TWRC_ENDOFLIST, at any other answer but success, and after a
    // bounded number of sources.
    for (int32_t n = 0; grec.rc == TWRC_SUCCESS && n < 65536; ++n) {
      if (!TWGetString(id.ProductName).empty()) List.push_back(id);
      std::memset(&id, 0, sizeof id);
      IETW_Mgr(grec, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &id);
    }
  });
}

bool IETW_SelectSourceDialog(std::string& Name, TIETwainShared* Shared, HWND hwnd) {
  bool result = false;
  Conversation(Shared, hwnd, [&](tgrec& grec) {
    TW_IDENTITY id{};
    IETW_Mgr(grec, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &id);
    result = grec.rc == TWRC_SUCCESS;
    Name = TWGetString(id.ProductName);
  });
  return result;
}

void IETW_GetDefaultSourceName(TIETwainShared* Shared, HWND hwnd, std::string& Name) {
  Name.clear();
  Conversation(Shared, hwnd, [&](tgrec& grec) {
    TW_IDENTITY id{};
    if (IETW_Mgr(grec, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &id)) Name = TWGetString(id.ProductName);
  });
}

void IETW_FreeResources(TIETwainShared* Shared, HWND hwnd) {
  if (!Shared) return;
  tgrec grec;
  IETW_InitGrec(grec);
  grec.callwnd = hwnd;
  grec.PTwainShared = Shared;
  grec.hDSMLib = Shared->hDSMLib;
  grec.DSM_Entry = Shared->DSM_Entry;
  if (Shared->hproxy) DestroyProxyWindow(Shared->hproxy, grec, true);
  if (Shared->hDSMLib) IETW_UnloadSourceManager(grec, true);
}

void IETW_EndModelessOf(TIETwainParams* Params) {
  std::vector<TIEProxyWin*> ending;
  for (TIEProxyWin* p : LiveProxies())
    if (p->grec() && p->grec()->TWParams == Params) ending.push_back(p);
  for (TIEProxyWin* p : ending)
    if (LiveProxies().count(p)) delete p;
}

// ---------------------------------------------------------------------------
// Modeless acquisitions

TIEProxyWin::TIEProxyWin(TComponent* AOwner) : TWinControl(AOwner) {
  SetVisible(false);
  LiveProxies().insert(this);
}

TIEProxyWin* TIEProxyWin::NewCreate(TComponent* AOwner, std::unique_ptr<tgrec> Grec) {
  auto* p = new TIEProxyWin(AOwner);
  p->fGrec = std::move(Grec);
  return p;
}

void TIEProxyWin::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  if (!Parent()) Params.Style = WS_POPUP;
}

TIEProxyWin::~TIEProxyWin() {
  IETW_Log("_IETWAINAcquireClose : begin");
  LiveProxies().erase(this);
  if (fGrec) {
    tgrec& grec = *fGrec;
    IETW_EndTransfers(grec);
    IETW_DisableSource(grec);
    IETW_CloseSource(grec);
    IETW_CloseSourceManager(grec, grec.hwnd32SM);
    // Nothing stays loaded after a modeless acquisition.
    IETW_UnloadSourceManager(grec, true);
    IETW_ClearErrorOfSuccess(grec);
    TIETWCloseCallBack closed = std::move(grec.fclosecallback);
    fGrec.reset();
    if (closed) closed();
  }
  IETW_Log("_IETWAINAcquireClose : end");
}

void TIEProxyWin::Release() {
  if (fDepth > 0) {
    fReleasePending = true;
    return;
  }
  delete this;
}

void TIEProxyWin::WndProc(TMessage& Message) {
  tgrec* g = fGrec.get();
  if (g)
    IETW_Log("TIEProxyWin.WndProc. Msg=" + std::to_string(Message.Msg) +
             " grec=" + std::to_string(reinterpret_cast<uintptr_t>(g)) + " state=" + std::to_string(g->nState));
  else
    IETW_Log("TIEProxyWin.WndProc. Msg=" + std::to_string(Message.Msg) + " grec=0 grec no assigned!");
  ++fDepth;
  bool claimed = false;
  if (g && g->nState >= 5) claimed = IETW_MessageHook(*g, Handle(), Message);
  if (!claimed) TWinControl::WndProc(Message);
  --fDepth;
  if (fDepth == 0 && fReleasePending) {
    // Released from inside its own handling: the control goes once the
    // handling is over, from the GUI queue.
    fReleasePending = false;
    TIEProxyWin* self = this;
    QueueToGuiThread([self] {
      if (LiveProxies().count(self)) delete self;
    });
  }
}

void IETW_ReleaseProxyWin(TIEProxyWin* proxy) {
  if (proxy && LiveProxies().count(proxy)) proxy->Release();
}

pgrec IETWAINAcquireOpen(TIETwainParams* Params, TIETwainShared* Shared, TIOParamsVals* IOParams,
                         bool NativePixelFormat, TWinControl* Owner, const TIEMultiCallBack& MultiCallBack,
                         const TIETWCloseCallBack& CloseCallBack) {
  (void)IOParams;  // each image's callback names the object for its parameters
  if (!Params) return nullptr;
  // The cache and the list first, in conversations of their own.
  Params->CheckCapabilities();
  Params->FillSourceListData();
  auto record = std::make_unique<tgrec>();
  tgrec& grec = *record;
  IETW_InitGrec(grec);
  grec.transferdone = false;
  grec.bHideUI = !Params->VisibleDialog();
  grec.TWParams = Params;
  grec.NativePixelFormat = NativePixelFormat;
  grec.PTwainShared = Shared;
  grec.modal = false;
  grec.IOParams = nullptr;
  grec.TransferMode = Params->FileTransfer() ? tmFile : Params->BufferedTransfer() ? tmBuffered : tmNative;
  grec.MultiCallBack = MultiCallBack;
  grec.Progress = nullptr;
  grec.gmulti = true;
  grec.uionly = false;
  grec.fclosecallback = CloseCallBack;
  IETW_SetAppIdentity(grec);
  IETW_ClearError(grec);
  TIEProxyWin* proxy = TIEProxyWin::NewCreate(nullptr, std::move(record));
  grec.ProxyWin = proxy;
  if (Owner) {
    proxy->SetParent(Owner);
    grec.callwnd = Owner->Handle();
  }
  const HWND window = proxy->Handle();
  bool ok = IETW_LoadSourceManager(grec) && IETW_OpenSourceManager(grec, window) && IETW_OpenSource(grec);
  if (ok) {
    IETW_SetCapabilities(grec);
    ok = IETW_EnableSource(grec, window);
  }
  if (ok) {
    IETW_Log("IETWAINAcquireOpen : result=  " + std::to_string(reinterpret_cast<uintptr_t>(&grec)));
    return &grec;
  }
  if (grec.nState >= 4) IETW_CloseSource(grec);
  IETW_CloseSourceManager(grec, window);
  IETW_UnloadSourceManager(grec, false);
  // The full ending: the manager unloaded, the close callback called, the
  // record freed with its control.
  delete proxy;
  return nullptr;
}

void IETWAINAcquireClose(pgrec& grec) {
  IETW_Log("IETWAINAcquireClose : begin");
  if (grec && grec->ProxyWin) IETW_ReleaseProxyWin(grec->ProxyWin);
  IETW_Log("IETWAINAcquireClose : end");
  grec = nullptr;
}

}  // namespace ie
