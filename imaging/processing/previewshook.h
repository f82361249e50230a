// The processing preview dialog as the processing component reaches it.
//
// TRedarAzProc::DoPreviews prepares a 24-bit copy of the image (or of the
// selection's box) and hands it to the dialog through IEProcPreviewsHook,
// which the dialogs library installs at start-up (ie::IERegisterDialogsUnits);
// the dialog edits the copy and, when the user confirms, the component
// writes it back with one undo step. Without the dialogs library DoPreviews
// raises ENotImplemented naming that start-up call.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/model/iebitmap.h"
#include "imaging/processing/dialogparams.h"
#include "imaging/views/viewglobals.h"
#include "imaging/views/viewtypes.h"
#include "platform/core/hook.h"

namespace ie {

class TRedarAzProc;

struct TIEProcPreviewsRequest {
  TPreviewEffects Effects{peAll};
  bool IsResizeable = true;
  // Sizes above 0 are taken, else the designed size at the screen's
  // resolution; both positions negative centre the form.
  int32_t FormWidth = 0, FormHeight = 0, FormLeft = -1, FormTop = -1;
  // The copy the dialog works on (ie24RGB, with the image's alpha channel);
  // on OK it holds the result.
  TIEBitmap* Source = nullptr;
  // What the dialog hands back on OK.
  std::string UndoCaption;
  bool DefaultLockPreview = false;
};

// Shows the dialog for the component; true when the user confirmed.
extern THook<bool(TRedarAzProc& Proc, TIEProcPreviewsRequest& Request)> IEProcPreviewsHook;

// The background colour and style the preview dialogs give their views
// (IEPreviewsBackground, IEPreviewsBackgroundStyle) are the views' library
// defaults, declared in imaging/views/viewglobals.h.

}  // namespace ie
