// The hook through which an image view creates its processing component
// without linking the processing library (which sits above the views). The
// processing library installs the factory when its component is linked in.
#pragma once

#include <functional>

#include "imaging/model/iebitmap.h"
#include "imaging/model/pixelformats.h"
#include "imaging/views/viewservices.h"
#include "platform/core/object.h"

namespace ie {
using namespace plat;

class TIEView;

// The view's handlers the new component takes over.
struct TIEProcEvents {
  TIEProgressEvent OnProgress;
  TNotifyEvent OnFinishWork;
  TIESaveUndoEvent OnSaveUndo;
};

// Creates the processing component of View, owned by View and attached to it,
// with the given handlers.
using TIEProcFactory = std::function<TComponent*(TIEView* View, const TIEProcEvents& Events)>;

void IESetProcFactory(TIEProcFactory Factory);
// The component the installed factory makes for View; raises ENotImplemented
// when no processing component is available in this build.
TComponent* IECreateViewProc(TIEView* View, const TIEProcEvents& Events = {});

// Gives a processing component made by the factory new progress and
// finish-work handlers (a view's setters keep its component in step).
using TIEProcEventsSetter =
    std::function<void(TComponent* Proc, const TIEProgressEvent& OnProgress, const TNotifyEvent& OnFinishWork)>;
void IESetProcEventsSetter(TIEProcEventsSetter Setter);
// Does nothing when Proc is null or no setter is installed (then no factory
// could have made Proc).
void IESetViewProcEvents(TComponent* Proc, const TIEProgressEvent& OnProgress, const TNotifyEvent& OnFinishWork);

// Empties the undo and redo lists of a processing component made by the
// factory. Does nothing when Proc is null or no clearer is installed.
using TIEProcUndoClearer = std::function<void(TComponent* Proc)>;
void IESetProcUndoClearer(TIEProcUndoClearer Clearer);
void IEClearViewProcUndo(TComponent* Proc);

// Saves an undo step of the given kind in a processing component made by
// the factory (the mouse's layer gestures). Raises ENotImplemented when no
// saver is installed.
using TIEProcUndoSaver = std::function<void(TComponent* Proc, TIEUndoSource Source)>;
void IESetProcUndoSaver(TIEProcUndoSaver Saver);
void IESaveViewProcUndo(TComponent* Proc, TIEUndoSource Source);

// Replaces Bitmap by the clipboard's image through a temporary processor
// whose automatic undo is off (nothing changes when the clipboard holds no
// image). IEClipboardPasterInstalled says whether the processing library
// installed it; IEPasteClipboardInto raises ENotImplemented when not.
// Installing returns the paster installed before.
using TIEClipboardPaster = std::function<void(TIEBitmap* Bitmap)>;
TIEClipboardPaster IESetClipboardPaster(TIEClipboardPaster Paster);
bool IEClipboardPasterInstalled();
void IEPasteClipboardInto(TIEBitmap* Bitmap);

}  // namespace ie
