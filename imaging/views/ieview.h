// TIEView: the window control both image views descend from, and what the
// components attached to "a view" (input/output, the processor, the
// multi-image components) may rely on without knowing which view it is: a
// background colour, a border, a resolution, the displayed bitmap and its
// alpha channel, paint locks, an image-changed hook and a list of listeners
// told when the displayed bitmap changes or the view goes away.
//
// Listeners: RegisterBitmapChangeEvent returns a handle that identifies the
// registration; RemoveBitmapChangeEvent forgets it (an unknown or null handle
// is ignored). CallBitmapChangeEvents calls every listener registered when
// the walk starts and still registered when its turn comes, so a listener may
// add or remove listeners (itself included) while it is being called. The
// destructor calls every listener still registered once, in registration
// order, with destroying = true, after taking it off the list.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "imaging/io/ioviewlink.h"
#include "imaging/model/iebitmap.h"
#include "platform/windowing/wincontrol.h"

namespace ie {
using namespace plat;

// (the view, destroying)
using TIEBitmapChangeEvent = std::function<void(TObject* Sender, bool destroying)>;

struct TIEBitmapChangeListener;
// Identifies one registration; null is "no listener".
using TIEBitmapChangeHandle = TIEBitmapChangeListener*;

// The view implements TIEIOView, through which the I/O component attached to
// it reaches its image, resolution, background, window and listeners.
class TIEView : public TCustomControl, public TIEIOView {
 public:
  explicit TIEView(TComponent* AOwner);
  ~TIEView() override;

  TColor Background() const { return fBackGround; }
  void SetBackgroundColor(TColor Value) { SetBackground(Value); }
  int32_t DpiX() const { return fDPIX; }
  int32_t DpiY() const { return fDPIY; }

  TBitmap* Bitmap() { return GetBitmap(); }
  TIEBitmap* IEBitmap() { return GetIEBitmap(); }
  TIEBitmap* AlphaChannel() { return GetAlphaChannel(); }
  bool HasAlphaChannel() { return GetHasAlphaChannel(); }

  // Stores the colour.
  virtual void SetBackground(TColor Value);
  // The displayed platform bitmap; none here.
  virtual TBitmap* GetBitmap();
  // The displayed image (a layered view: the current layer's); none here.
  virtual TIEBitmap* GetIEBitmap();
  // The operations below have no body here: a descendant that does not
  // override them raises EAbstractError when they are called.
  virtual TIEBitmap* GetAlphaChannel();
  virtual bool GetHasAlphaChannel();
  virtual void RemoveAlphaChannel(bool Merge);
  virtual void LockPaint();
  virtual int32_t UnLockPaint();
  virtual int32_t NPUnLockPaint();
  // A resolution of 0 is ignored.
  virtual void SetDPIX(int32_t dpiX);
  virtual void SetDPIY(int32_t dpiY);
  virtual void SetDPI(int32_t dpiX, int32_t dpiY);
  // Tells the view its image changed; descendants raise their event here.
  virtual void ImageChange();
  // Calls the listeners with (this view, false).
  virtual void CallBitmapChangeEvents();

  TIEBitmapChangeHandle RegisterBitmapChangeEvent(TIEBitmapChangeEvent callbackMethod);
  void RemoveBitmapChangeEvent(TIEBitmapChangeHandle callbackHandle);
  int32_t BitmapChangeEventCount() const { return static_cast<int32_t>(fBmpChange.size()); }

  // The control's own canvas.
  TCanvas* GetCanvas() { return Canvas(); }

  // The frame of a running transition (not owned; null when none runs): the
  // transition engine sets it for the length of a run and invalidates the
  // view at each frame; the paint handler shows it in place of the view's
  // own rendering (PaintTransitionFrame).
  TBitmap* TransitionFrame() const { return fTransitionFrame; }
  void SetTransitionFrame(TBitmap* Frame);

  // --- TIEIOView -------------------------------------------------------------
  TComponent* IOViewComponent() override { return this; }
  TBitmap* IOViewBitmap() override { return GetBitmap(); }
  TIEBitmap* IOViewIEBitmap() override { return GetIEBitmap(); }
  int32_t IOViewDpiX() override { return DpiX(); }
  int32_t IOViewDpiY() override { return DpiY(); }
  TColor IOViewBackground() override { return Background(); }
  void IOViewSetBackground(TColor Value) override { SetBackground(Value); }
  void IOViewUpdate() override { Update(); }
  void IOViewImageChange() override { ImageChange(); }
  bool IOViewHasParent() override { return Parent() != nullptr; }
  bool IOViewHandleAllocated() override { return HandleAllocated(); }
  HWND IOViewHandle() override { return Handle(); }
  void* IOViewAddListener(TIEIOViewListener Listener) override {
    return RegisterBitmapChangeEvent(std::move(Listener));
  }
  void IOViewRemoveListener(void* Handle) override {
    RemoveBitmapChangeEvent(static_cast<TIEBitmapChangeHandle>(Handle));
  }

 protected:
  void CreateParams(TCreateParams& Params) override;

  // --- Scroll bars, erasing and focus, alike in every view ------------------
  // The scroll-bar codes (SB_*) with the 16-bit thumb position, applied to
  // the view's position; nothing here.
  virtual void ScrollCode(int32_t Bar, uint16_t Code, uint16_t Pos);
  // A scroll-bar message (Bar SB_HORZ or SB_VERT): ScrollCode here; a view
  // that marks user actions wraps it.
  virtual void ScrollBarMessage(int32_t Bar, uint16_t Code, uint16_t Pos);
  // One window scroll bar set to a content of Max pixels beyond a client
  // side of Client at position Pos: range 0..65535 scaled by
  // Scale = (Client + Max + ScaleAdjust) / 65536, enabled and shown when
  // Max > 0; disabled but shown with AlwaysVisible; hidden otherwise (when
  // Shown or the platform shows it). Shown follows what was done.
  void SetupScrollBar(int32_t Bar, int32_t Max, int32_t Client, int32_t Pos, int32_t ScaleAdjust,
                      bool AlwaysVisible, bool Flat, double& Scale, bool& Shown);
  // Switches the window's flat scroll bars: off undoes them; on sets both
  // ranges to 0..RangeMax and hides both bars (the next update shows what is
  // needed). True when the bars were hidden.
  bool ApplyFlatScrollBars(bool Value, int32_t RangeMax);
  void WMHScroll(TMessage& Message) override;
  void WMVScroll(TMessage& Message) override;
  // Nothing is erased: the views paint every pixel themselves.
  void WMEraseBkgnd(TMessage& Message) override;
  // The inherited handling, then a repaint (focus may change the look).
  void WMSetFocus(TMessage& Message) override;
  void WMKillFocus(TMessage& Message) override;
  // Copies the running transition's frame onto the canvas at (0, 0); false
  // (nothing drawn) when no transition runs.
  bool PaintTransitionFrame();

 private:
  TBitmap* fTransitionFrame = nullptr;
  std::vector<std::unique_ptr<TIEBitmapChangeListener>> fBmpChange;
  TColor fBackGround = clBtnFace;
  int32_t fDPIX = 0;
  int32_t fDPIY = 0;
};

}  // namespace ie
