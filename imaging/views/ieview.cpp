/*
 * Provides what the image views share: change listeners, scroll bar set-up, focus repaints and the
 * display of a transition's frame. Scroll messages pass from the window handlers through
 * ScrollBarMessage to ScrollCode, where a descendant acts on them. The second half holds functions
 * that the processing library installs at start-up, so a view can create and use a processing
 * component without knowing its type. Until they are installed, creating the component, saving
 * undo and pasting raise an error, while setting events and clearing undo do nothing. Neither the
 * listener list nor the installed functions are locked against use from several threads.
 */
#include "imaging/views/ieview.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <utility>

#include "imaging/model/drawhelpers.h"
#include "imaging/views/prochook.h"
#include "platform/core/sysutils.h"
#include "platform/windowing/scrollbars.h"
#include "platform/graphics/blit.h"
#include "platform/core/exceptions.h"

namespace ie {

struct TIEBitmapChangeListener {
  TIEBitmapChangeEvent Callback;
  // Tells this registration from a later one that happens to get the same
  // address after this one is removed.
  uint64_t Serial = 0;
};

namespace {
// Being noreturn, it lets the methods below that have a result end without a return statement.
[[noreturn]] void AbstractCall() { throw EAbstractError("Abstract Error"); }
// Shared by all views and raised before use, so the first registration gets 1 and the initial 0 of
// a listener is not handed out.
std::atomic<uint64_t> gListenerSerial{0};
}  // namespace

TIEView::TIEView(TComponent* AOwner) : TCustomControl(AOwner) {
  // Starts from the inherited style, so its flags survive. This is a copy: the additions take
  // effect only through SetControlStyle.
  TControlStyle style = ControlStyle();
  style.Include(csAcceptsControls);
  style.Include(csOpaque);
  style.Include(csReplicatable);
  style.Include(csNeedsBorderPaint);
  if (!NewStyleControls) style.Include(csFramed);
  SetControlStyle(style);
  OnMouseEnter = nullptr;
  OnMouseLeave = nullptr;
  SetBorderStyle(bsSingle);
  SetCtl3D(true);
}

TIEView::~TIEView() {
  // Each listener leaves the list before it is called, so it may remove
  // itself or others without harm.
  while (!fBmpChange.empty()) {
    // Keeps the record, and with it the running callback, alive after the erase until the call
    // returns.
    std::unique_ptr<TIEBitmapChangeListener> first = std::move(fBmpChange.front());
    fBmpChange.erase(fBmpChange.begin());
    // The descendant part is already destroyed here, so a virtual call made by the listener
    // reaches TIEView's own version: GetIEBitmap gives null and GetAlphaChannel raises.
    if (first && first->Callback) first->Callback(this, true);
  }
}

void TIEView::SetBackground(TColor Value) { fBackGround = Value; }
TBitmap* TIEView::GetBitmap() { return nullptr; }
TIEBitmap* TIEView::GetIEBitmap() { return nullptr; }
TIEBitmap* TIEView::GetAlphaChannel() { AbstractCall(); }
bool TIEView::GetHasAlphaChannel() { AbstractCall(); }
void TIEView::RemoveAlphaChannel(bool) { AbstractCall(); }
void TIEView::LockPaint() { AbstractCall(); }
int32_t TIEView::UnLockPaint() { AbstractCall(); }
int32_t TIEView::NPUnLockPaint() { AbstractCall(); }

void TIEView::SetDPIX(int32_t dpiX) {
  if (dpiX != 0) fDPIX = dpiX;
}

void TIEView::SetDPIY(int32_t dpiY) {
  if (dpiY != 0) fDPIY = dpiY;
}

// Goes through the two virtual setters, so a descendant's override of either takes part.
// SetDPI(300, 0) changes the horizontal value only.
void TIEView::SetDPI(int32_t dpiX, int32_t dpiY) {
  SetDPIX(dpiX);
  SetDPIY(dpiY);
}

void TIEView::ImageChange() {}

TIEBitmapChangeHandle TIEView::RegisterBitmapChangeEvent(TIEBitmapChangeEvent callbackMethod) {
  // Each record is allocated on its own, so its address, which is the handle, stays the same when
  // the vector grows or shifts.
  fBmpChange.push_back(
      std::make_unique<TIEBitmapChangeListener>(TIEBitmapChangeListener{std::move(callbackMethod), ++gListenerSerial}));
  return fBmpChange.back().get();
}

void TIEView::RemoveBitmapChangeEvent(TIEBitmapChangeHandle callbackHandle) {
  if (callbackHandle == nullptr) return;
  // Compares addresses only and does not look into the handle, so one without a record in the list
  // is simply not found.
  auto it =
      std::find_if(fBmpChange.begin(), fBmpChange.end(), [&](const auto& l) { return l.get() == callbackHandle; });
  if (it != fBmpChange.end()) fBmpChange.erase(it);
}

void TIEView::CallBitmapChangeEvents() {
  // Walk the registrations present at the start; one removed meanwhile is
  // skipped, and one added meanwhile waits for the next walk even when it
  // got the address of a removed one (hence the serials). The callback is
  // copied first: it may remove its own record.
  std::vector<uint64_t> walk;
  walk.reserve(fBmpChange.size());
  for (const auto& l : fBmpChange) walk.push_back(l->Serial);
  for (uint64_t serial : walk) {
    // Searched afresh at each step, because a callback may have changed the vector and so
    // invalidated iterators. If the first of listeners 1, 2 and 3 removes 2 and adds 4, only 3 is
    // still called in this walk.
    auto it = std::find_if(fBmpChange.begin(), fBmpChange.end(), [&](const auto& l) { return l->Serial == serial; });
    if (it == fBmpChange.end() || !(*it)->Callback) continue;
    TIEBitmapChangeEvent callback = (*it)->Callback;
    callback(this, false);
  }
}

void TIEView::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  // The view repaints what it needs itself; a resize never repaints it whole.
  Params.WindowClass.style &= ~(CS_HREDRAW | CS_VREDRAW);
}

// ---------------------------------------------------------------------------
// Scroll bars, erasing and focus

void TIEView::ScrollCode(int32_t, uint16_t, uint16_t) {}

void TIEView::ScrollBarMessage(int32_t Bar, uint16_t Code, uint16_t Pos) { ScrollCode(Bar, Code, Pos); }

void TIEView::SetupScrollBar(int32_t Bar, int32_t Max, int32_t Client, int32_t Pos, int32_t ScaleAdjust,
                             bool AlwaysVisible, bool Flat, double& Scale, bool& Shown) {
  const HWND h = Handle();
  if (Max > 0) {
    // Scale is content pixels per scroll bar unit. With Client 400, Max 600 and no adjustment it
    // is 1000 / 65536; the page is then 26214 units, and Pos 300 puts the thumb at 19660. The
    // other branches leave Scale unchanged.
    Scale = (Client + Max + ScaleAdjust) / 65536.0;
    // The range ends at 65535 because scroll messages carry the thumb position in 16 bits.
    IESetScrollBarInfo(h, Bar, 0, 65535, static_cast<int32_t>(Trunc(Client / Scale)),
                       static_cast<int32_t>(Trunc(Pos / Scale)), true, Flat);
    IEEnableScrollBar(h, Bar, ESB_ENABLE_BOTH, Flat);
    IEShowScrollBar(h, Bar, true, Flat);
    Shown = true;
  } else if (AlwaysVisible) {
    IEEnableScrollBar(h, Bar, ESB_DISABLE_BOTH, Flat);
    IEShowScrollBar(h, Bar, true, Flat);
    Shown = true;
  } else if (Shown || ScrollBarVisible(Bar)) {
    // Reached only when the bar is marked or found visible, so a bar already hidden costs no
    // further call.
    IEShowScrollBar(h, Bar, false, Flat);
    Shown = false;
  }
}

bool TIEView::ApplyFlatScrollBars(bool Value, int32_t RangeMax) {
  // Without a window there are no bars to switch, so only the inherited setting is stored.
  if (!HandleAllocated()) {
    TCustomControl::SetFlatScrollBars(Value);
    return false;
  }
  if (!Value) {
    UninitializeFlatSB(Handle());
    return false;
  }
  IESetScrollBarRange(Handle(), SB_HORZ, 0, RangeMax, true, true);
  IESetScrollBarRange(Handle(), SB_VERT, 0, RangeMax, true, true);
  InitializeFlatSB(Handle());
  IEShowScrollBar(Handle(), SB_HORZ, false, true);
  IEShowScrollBar(Handle(), SB_VERT, false, true);
  return true;
}

void TIEView::WMHScroll(TMessage& Message) {
  TCustomControl::WMHScroll(Message);
  // The low word holds the scroll code and the high word the thumb position.
  ScrollBarMessage(SB_HORZ, Message.WParamLo(), Message.WParamHi());
}

void TIEView::WMVScroll(TMessage& Message) {
  TCustomControl::WMVScroll(Message);
  ScrollBarMessage(SB_VERT, Message.WParamLo(), Message.WParamHi());
}

// Leaving out the inherited call keeps the background brush from being painted before the view's
// own drawing, which would flicker. The result 0 reports that nothing was erased.
void TIEView::WMEraseBkgnd(TMessage& Message) { Message.Result = 0; }

void TIEView::WMSetFocus(TMessage& Message) {
  TCustomControl::WMSetFocus(Message);
  Invalidate();
}

void TIEView::WMKillFocus(TMessage& Message) {
  TCustomControl::WMKillFocus(Message);
  Invalidate();
}

}  // namespace ie

// --- Processing component factory ----------------------------------------------

namespace ie {

namespace {
// The processing library installs the hooks below from its start-up call.
constexpr const char* kProcStartup = "ie::IERegisterProcessingUnits()";

TIEProcFactory& ProcFactory() {
  // Built at the first call, so a function can be installed during static initialisation, whatever
  // the order of the source files.
  static TIEProcFactory factory;
  return factory;
}

TIEProcEventsSetter& ProcEventsSetter() {
  static TIEProcEventsSetter setter;
  return setter;
}
}  // namespace

void IESetProcFactory(TIEProcFactory Factory) { ProcFactory() = std::move(Factory); }

void IESetProcEventsSetter(TIEProcEventsSetter Setter) { ProcEventsSetter() = std::move(Setter); }

void IESetViewProcEvents(TComponent* Proc, const TIEProgressEvent& OnProgress, const TNotifyEvent& OnFinishWork) {
  // A null component or a setter not yet installed makes this a quiet no-op.
  if (Proc && ProcEventsSetter()) ProcEventsSetter()(Proc, OnProgress, OnFinishWork);
}

static TIEProcUndoClearer& ProcUndoClearer() {
  static TIEProcUndoClearer clearer;
  return clearer;
}

void IESetProcUndoClearer(TIEProcUndoClearer Clearer) { ProcUndoClearer() = std::move(Clearer); }

void IEClearViewProcUndo(TComponent* Proc) {
  if (Proc && ProcUndoClearer()) ProcUndoClearer()(Proc);
}

static TIEProcUndoSaver& ProcUndoSaver() {
  static TIEProcUndoSaver saver;
  return saver;
}

void IESetProcUndoSaver(TIEProcUndoSaver Saver) { ProcUndoSaver() = std::move(Saver); }

void IESaveViewProcUndo(TComponent* Proc, TIEUndoSource Source) {
  // Tested before Proc, so a program that skipped the start-up call gets the error even when the
  // view has no component.
  if (!ProcUndoSaver()) RaiseNotStarted("Saving an undo step", kProcStartup);
  if (Proc) ProcUndoSaver()(Proc, Source);
}

static TIEClipboardPaster& ClipboardPaster() {
  static TIEClipboardPaster paster;
  return paster;
}

TIEClipboardPaster IESetClipboardPaster(TIEClipboardPaster Paster) {
  // Hands back the previous paster, so a caller that replaces it for a while can put it back.
  return std::exchange(ClipboardPaster(), std::move(Paster));
}

bool IEClipboardPasterInstalled() { return static_cast<bool>(ClipboardPaster()); }

void IEPasteClipboardInto(TIEBitmap* Bitmap) {
  if (!ClipboardPaster()) RaiseNotStarted("Pasting the clipboard into a layer", kProcStartup);
  if (Bitmap) ClipboardPaster()(Bitmap);
}

TComponent* IECreateViewProc(TIEView* View, const TIEProcEvents& Events) {
  // Calling an empty std::function would raise std::bad_function_call, which does not say which
  // start-up call is needed.
  if (!ProcFactory()) RaiseNotStarted("The processing component", kProcStartup);
  return ProcFactory()(View, Events);
}

void TIEView::SetTransitionFrame(TBitmap* Frame) {
  // Setting the same frame again does not repaint; whoever draws new content into it must
  // invalidate the view. Null brings back the view's own rendering.
  if (Frame == fTransitionFrame) return;
  fTransitionFrame = Frame;
  Invalidate();
}

bool TIEView::PaintTransitionFrame() {
  if (!fTransitionFrame || !HandleAllocated()) return false;
  // Copied at the frame's own size without stretching, so client area beyond the frame is not
  // covered.
  BitBlt(Canvas(), 0, 0, fTransitionFrame->Width(), fTransitionFrame->Height(), fTransitionFrame->Canvas(), 0, 0,
         SRCCOPY);
  return true;
}

}  // namespace ie
