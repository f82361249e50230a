// TWAIN operations outside one modal acquisition: the list of installed
// sources, the source manager's selection dialog, the default source,
// releasing what the layer keeps loaded, and the modeless acquisition, in
// which the source stays enabled while the application goes on and every
// image reaches a per-image callback.
//
// A modeless acquisition is served by a hidden proxy control (TIEProxyWin),
// a child of the caller's control, which receives the source's messages and
// owns the acquisition record. The acquisition ends when the control is
// released: by the source's close request or confirmation, by
// IETWAINAcquireClose, or with its parent control. Ending disables and
// closes the source, unloads the manager and calls the close callback once;
// the record is then gone, so the caller drops its reference in the close
// callback. A release asked for while the control handles a message (the
// source's close request, or IETWAINAcquireClose from the per-image
// callback) waits until that handling is over.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "imaging/acquisition/twainparams.h"
#include "imaging/acquisition/twainprotocol.h"
#include "platform/windowing/wincontrol.h"

namespace ie {

void IETW_FillSourceList(std::vector<TW_IDENTITY>& List, TIETwainShared* Shared, HWND hwnd);
// The manager's own choice of source; Name receives the chosen product
// name (also on a cancel). False, with Name unchanged, without a manager.
bool IETW_SelectSourceDialog(std::string& Name, TIETwainShared* Shared, HWND hwnd);
void IETW_GetDefaultSourceName(TIETwainShared* Shared, HWND hwnd, std::string& Name);
void IETW_FreeResources(TIETwainShared* Shared, HWND hwnd);
// Ends the modeless acquisitions that use a settings object (its
// destructor calls this: an acquisition never outlives its settings).
void IETW_EndModelessOf(TIETwainParams* Params);

// Opens a modeless acquisition (the source enabled, its images to
// MultiCallBack); nullptr when a step failed, after the full ending (the
// close callback has then been called). IOParams is not kept: each image's
// callback names the parameters object that receives its parameters.
pgrec IETWAINAcquireOpen(TIETwainParams* Params, TIETwainShared* Shared, TIOParamsVals* IOParams,
                         bool NativePixelFormat, TWinControl* Owner, const TIEMultiCallBack& MultiCallBack,
                         const TIETWCloseCallBack& CloseCallBack);
// Ends a modeless acquisition (at once, or right after the proxy control's
// message handling when called from inside it) and clears grec.
void IETWAINAcquireClose(pgrec& grec);

// The hidden control of a modeless acquisition. It owns the acquisition
// record; its destructor ends the acquisition.
class TIEProxyWin : public TWinControl {
 public:
  static TIEProxyWin* NewCreate(TComponent* AOwner, std::unique_ptr<tgrec> Grec);
  ~TIEProxyWin() override;
  void WndProc(TMessage& Message) override;
  tgrec* grec() const { return fGrec.get(); }
  // Message handlings of this control running now.
  int32_t HandlingDepth() const { return fDepth; }
  // Ends the acquisition once no message handling of the control runs.
  void Release();

 protected:
  explicit TIEProxyWin(TComponent* AOwner);
  void CreateParams(TCreateParams& Params) override;

 private:
  std::unique_ptr<tgrec> fGrec;
  int32_t fDepth = 0;
  bool fReleasePending = false;
};

}  // namespace ie
