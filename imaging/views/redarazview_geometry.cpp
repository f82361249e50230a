// TRedarAzView geometry: zoom, scroll origin and its limits, the update pass
// with its scroll bars, the fit modes, the lookup tables between client and
// bitmap coordinates, the scroll-bar codes and the mouse wheel.
#include <algorithm>
#include <cmath>

#include "imaging/model/drawhelpers.h"
#include "imaging/model/geometry.h"
#include "imaging/views/redarazview.h"
#include "imaging/views/viewglobals.h"
#include "platform/core/sysutils.h"

namespace ie {

namespace {

int32_t TruncI(double v) { return static_cast<int32_t>(Trunc(v)); }
int32_t RoundI(double v) { return static_cast<int32_t>(Round(v)); }

}  // namespace

// ---------------------------------------------------------------------------
// Notifications

void TRedarAzView::NotifyViewChange(int32_t Change) {
  // The callers here pass 0 after the scroll origin has moved and 1 after the zoom has changed.
  if (OnViewChange) OnViewChange(this, Change);
}

// The codes differ from NotifyViewChange: 0 is the horizontal origin, 1 the vertical origin and 2
// the zoom. ViewSetter and ZoomSetter send the requested value before they check or clamp it, so a
// handler can see a value that is then refused.
void TRedarAzView::NotifyViewChanging(int32_t Change, double newValue) {
  if (OnViewChanging) OnViewChanging(this, Change, newValue);
}

// ---------------------------------------------------------------------------
// Scroll origin

void TRedarAzView::GetMaxViewXY(int32_t& mx, int32_t& my) {
  const int32_t cw = GetClientWidth();
  const int32_t ch = GetClientHeight();
  int32_t a = TruncI(fMaxLayerWidth * fZoomD100X);
  int32_t b = TruncI(fMaxLayerHeight * fZoomD100Y);
  // An image that overflows the client by more than 10 pixels gets one extra bitmap pixel of
  // travel, so its last column or row can be brought fully into view. With width 1000, zoom 200%
  // and a client of 500, a goes from 2000 to 2002 and mx becomes 1502. Under unequal zooms the
  // axes are judged apart; under equal zooms an overflow on either axis extends both.
  if (fZoomX != fZoomY) {
    if (a > cw + 10) a = TruncI((fMaxLayerWidth + 1) * fZoomD100X);
    if (b > ch + 10) b = TruncI((fMaxLayerHeight + 1) * fZoomD100Y);
  } else if ((a > cw + 10 || b > ch + 10) && fScrollBars != ssNone) {
    a = TruncI((fMaxLayerWidth + 1) * fZoomD100X);
    b = TruncI((fMaxLayerHeight + 1) * fZoomD100Y);
  }
  mx = my = 0;
  if (a < 1 || b < 1) return;
  mx = a - cw;
  my = b - ch;
  // A limit that still lands on bitmap pixel 0 counts as no scrolling at all.
  if (mx < 0 || XScr2Bmp(mx) == 0) mx = 0;
  if (my < 0 || YScr2Bmp(my) == 0) my = 0;
  // This compares with the whole control, not the client area, so room taken by the scroll bars
  // themselves does not create a need to scroll. With Width 500, client 483 and a = 495, mx would
  // be 12 and becomes 0.
  if (fZoomX != fZoomY) {
    if (a <= Width()) mx = 0;
    if (b <= Height()) my = 0;
  } else if (a <= Width() && b <= Height()) {
    mx = my = 0;
  }
}

bool TRedarAzView::CanScroll() {
  int32_t mx, my;
  GetMaxViewXY(mx, my);
  return mx > 0 || my > 0;
}

// SetViewXY, SetViewX and SetViewY all end here. The value of an axis whose flag is false is
// ignored, and the result is clamped to the GetMaxViewXY limits, so callers may pass negative or
// oversized positions.
void TRedarAzView::ViewSetter(int32_t x, int32_t y, bool setX, bool setY) {
  if (setX) NotifyViewChanging(0, x);
  if (setY) NotifyViewChanging(1, y);
  // The untouched axis is read after the notifications, so a handler that moved it is not undone
  // by a stale argument.
  if (!setX) x = fViewX;
  if (!setY) y = fViewY;
  if (x == fViewX && y == fViewY) return;
  int32_t mx, my;
  GetMaxViewXY(mx, my);
  x = std::clamp(x, 0, std::max(mx, 0));
  y = std::clamp(y, 0, std::max(my, 0));
  // Clamping can bring the request back to the present origin, for example when scrolling further
  // at the end of the image; nothing is repainted then.
  if (x == fViewX && y == fViewY) return;
  fViewX = x;
  fViewY = y;
  ResetStable();
  fDBToDraw = true;
  fFullUpdateRequest = true;
  // The order matters: the table windows are placed from the visible area, and both must match the
  // new origin before the paint.
  UpdateVisibleArea();
  BuildLookupTables();
  PaintNow();
  NotifyViewChange(0);
  SyncNavigator();
  if (HandleAllocated()) {
    // The bar works in its own units, so the origin is divided by the ratio that ScrollCode
    // multiplies by on the way back.
    if (setX && (fScrollBars == ssHorizontal || fScrollBars == ssBoth))
      IESetScrollBarPos(Handle(), SB_HORZ, TruncI(fViewX / fRXScroll), true, fFlatScrollBars);
    if (setY && (fScrollBars == ssVertical || fScrollBars == ssBoth))
      IESetScrollBarPos(Handle(), SB_VERT, TruncI(fViewY / fRYScroll), true, fFlatScrollBars);
  }
}

void TRedarAzView::SetViewXY(int32_t x, int32_t y) { ViewSetter(x, y, true, true); }
void TRedarAzView::SetViewX(int32_t v) { ViewSetter(v, fViewY, true, false); }
void TRedarAzView::SetViewY(int32_t v) { ViewSetter(fViewX, v, false, true); }

// An image smaller than the client gives negative values here, which ViewSetter clamps to 0; fOffX
// and fOffY then do the centring if fCenter is set.
void TRedarAzView::CenterImage() {
  SetViewXY(TruncI((fIEBitmap->Width() * fZoomD100X - GetClientWidth()) / 2),
            TruncI((fIEBitmap->Height() * fZoomD100Y - GetClientHeight()) / 2));
}

// ---------------------------------------------------------------------------
// Zoom

void TRedarAzView::SetZoomXNoUpdate(double v) {
  fSmoothScrollTimer.reset();
  const int32_t cx = GetClientWidth() / 2;
  // The bitmap pixel at the client's centre is found with the old zoom and must be read before the
  // zoom fields change. With client width 400, origin 100, no offset and a zoom from 100% to 200%,
  // cx is 200, bx is 300 and nx is 600 - 200 = 400, which keeps that pixel in the centre.
  const int32_t bx = RoundI((cx + fViewX - fOffX) * f100DZoomX);
  const int32_t nx = TruncI(bx * v / 100 - cx);
  // The percentage, the factor and the inverse factor describe one zoom and have to change
  // together, because GetMaxViewXY and the conversions read different ones of them.
  fZoomX = v;
  fZoomD100X = v / 100;
  f100DZoomX = 100 / v;
  int32_t mx, my;
  GetMaxViewXY(mx, my);
  fViewX = std::clamp(nx, 0, std::max(mx, 0));
}

void TRedarAzView::SetZoomYNoUpdate(double v) {
  fSmoothScrollTimer.reset();
  const int32_t cy = GetClientHeight() / 2;
  const int32_t by = RoundI((cy + fViewY - fOffY) * f100DZoomY);
  const int32_t ny = TruncI(by * v / 100 - cy);
  fZoomY = v;
  fZoomD100Y = v / 100;
  f100DZoomY = 100 / v;
  int32_t mx, my;
  GetMaxViewXY(mx, my);
  fViewY = std::clamp(ny, 0, std::max(my, 0));
}

// Both zooms are stored before the limits are asked for, since GetMaxViewXY applies different
// rules to equal and unequal zooms. Calling the two single-axis versions in turn would pass
// through an unequal state.
void TRedarAzView::SetZoomNoUpdate(double v) {
  fSmoothScrollTimer.reset();
  const int32_t cx = GetClientWidth() / 2;
  const int32_t bx = RoundI((cx + fViewX - fOffX) * f100DZoomX);
  const int32_t nx = TruncI(bx * v / 100 - cx);
  const int32_t cy = GetClientHeight() / 2;
  const int32_t by = RoundI((cy + fViewY - fOffY) * f100DZoomY);
  const int32_t ny = TruncI(by * v / 100 - cy);
  fZoomX = fZoomY = v;
  fZoomD100X = fZoomD100Y = v / 100;
  f100DZoomX = f100DZoomY = 100 / v;
  int32_t mx, my;
  GetMaxViewXY(mx, my);
  fViewX = std::clamp(nx, 0, std::max(mx, 0));
  fViewY = std::clamp(ny, 0, std::max(my, 0));
}

// axis: 0 both, 1 horizontal, 2 vertical.
void TRedarAzView::ZoomSetter(double x, int32_t axis) {
  fSmoothScrollTimer.reset();
  NotifyViewChanging(2, x);
  // The negated test also refuses NaN. A zero zoom would make the stored inverse 100 / v infinite.
  if (!(x > 0) || !std::isfinite(x)) return;
  if (axis == 0 && x == fZoomX && x == fZoomY) return;
  if (axis == 1 && x == fZoomX) return;
  if (axis == 2 && x == fZoomY) return;
  ResetStable();
  TRedarAzView* nav = axis == 0 ? fNavigator : nullptr;
  LockPaint();
  if (nav) nav->LockPaint();
  if (axis == 0)
    SetZoomNoUpdate(x);
  else if (axis == 1)
    SetZoomXNoUpdate(x);
  else
    SetZoomYNoUpdate(x);
  // The first pass may show or hide scroll bars and so change the client size.
  fUpdateReason = ieurZoomed;
  Update();
  fUpdateReason = ieurZoomed;
  Update();
  UpdateVisibleArea();
  BuildLookupTables();
  NPUnLockPaint();
  if (nav) nav->NPUnLockPaint();
  PaintNow();
  NotifyViewChange(1);
}

void TRedarAzView::SetZoom(double Value) { ZoomSetter(Value, 0); }
void TRedarAzView::SetZoomX(double Value) { ZoomSetter(Value, 1); }
void TRedarAzView::SetZoomY(double Value) { ZoomSetter(Value, 2); }

// ---------------------------------------------------------------------------
// Update

void TRedarAzView::DoUpdate() {
  struct InsideGuard {
    bool& f;
    // The destructor clears the flag on each way out, including the early return for a missing
    // window and an exception.
    ~InsideGuard() { f = false; }
  } inside{fInsideUpdate};
  fInsideUpdate = true;
  // A mouse gesture that changed one layer's placement names it: only that
  // layer's cached mask goes, and the turned layers stay (the rotation cache
  // checks the angle and size itself).
  const int32_t onlyLayer = fUpdate_MaskCache;
  // The request is used up at once, so the next update drops the masks of all layers unless a
  // layer is named again.
  fUpdate_MaskCache = -1;
  if (TIELayer* l = Layer(onlyLayer)) {
    l->FreeCachedLayerMask();
  } else {
    for (auto& layer : fLayers) {
      layer->FreeCachedLayerMask();
      // The turned layers and the resampled rectangles follow the changes
      // their layers note (pixelwatch.h) at every paint. Pixels whose
      // changes cannot be noted (a caller's memory block) are compared
      // after an update that is not a scroll or a zoom (which leave the
      // pixels alone), and made again only where they differ.
      if (fUpdateReason != ieurScrolled && fUpdateReason != ieurZoomed) {
        layer->RotationCache().Verify = true;
        layer->KeptResample().Verify = true;
      }
    }
  }
  SyncLayers();

  // Automatic zoom.
  if ((fAutoStretch || fAutoShrink || fAutoFit) && fMaxLayerWidth != 0 && fMaxLayerHeight != 0) {
    NotifyViewChanging(2, fZoomX);
    int32_t fx, fy;
    FrameSizes(false, false, fx, fy);
    double z = 100;
    // A 1 x 1 extent is left at 100% instead of being blown up to the size of the view.
    if (fMaxLayerWidth >= 2 || fMaxLayerHeight >= 2)
      z = AutoZoomFor(fMaxLayerWidth, fMaxLayerHeight, GetClientWidth() - 2 * fx, GetClientHeight() - 2 * fy);
    // The floor of 1% also catches a zero or negative fit, as when the frame is larger than the
    // control, and keeps 100 / z finite.
    if (z < 1) z = 1;
    fZoomX = fZoomY = z;
    fZoomD100X = fZoomD100Y = z / 100;
    f100DZoomX = f100DZoomY = 100 / z;
    UpdateVisibleArea();
    BuildLookupTables();
    NotifyViewChange(1);
    fStable = fStable2 = 0;
  }

  // Selection mask and alpha channel follow the bitmap's size.
  const int32_t bw = fIEBitmap->Width();
  const int32_t bh = fIEBitmap->Height();
  if (bw != fBitmapWidth || bh != fBitmapHeight) {
    fBitmapWidth = bw;
    fBitmapHeight = bh;
    if (fSelectionMask->Width() != bw || fSelectionMask->Height() != bh) {
      // A mask that holds a live selection is resized and resynchronised; without a selection it
      // is simply allocated again at fSelectionMaskDepth.
      if (fSel) {
        fSelectionMask->Resize(bw, bh);
        fSelectionMask->SyncFull();
        fSelectionMask->SyncRect();
      } else {
        fSelectionMask->AllocateBits(bw, bh, fSelectionMaskDepth);
      }
    }
    if (fIEBitmap->HasAlphaChannel()) {
      TIEBitmap* a = fIEBitmap->AlphaChannel();
      if (a->Width() != bw || a->Height() != bh) {
        // The old alpha contents do not survive a size change: each value starts again at 255.
        a->Allocate(bw, bh, ie8g);
        a->Fill(255);
      }
    }
  }

  // Without a window there is no client area to measure, so the layers, the automatic zoom and the
  // mask sizes are up to date but the placement and the tables stay as they are.
  if (!HandleAllocated()) return;

  if (!ComponentState().Contains(csDesigning) && CanPaint()) {
    const int32_t cw = GetClientWidth();
    const int32_t ch = GetClientHeight();
    int32_t mx, my;
    GetMaxViewXY(mx, my);
    bool changed = false;
    // A smaller image or zoom can leave the origin beyond the new limit, so it is pulled back
    // before the bars are set from it.
    if (fViewX > mx) {
      NotifyViewChanging(0, mx);
      fViewX = mx;
      changed = true;
    }
    if (fViewY > my) {
      NotifyViewChanging(1, my);
      fViewY = my;
      changed = true;
    }
    if (changed) NotifyViewChange(0);
    try {
      UpdateScrollBars(mx, my);
    } catch (...) {
      // Scroll-bar trouble never stops an update.
    }
    // Showing or hiding a bar changes the client size, and with it the limits and the automatic
    // zoom, so the update runs once more. If a vertical bar cuts the client from 500 to 483, the
    // nested pass works with 483; fUpdateSecondPass stops it from starting a third.
    if ((GetClientWidth() != cw || GetClientHeight() != ch) && !fUpdateSecondPass) {
      fUpdateSecondPass = true;
      struct SecondGuard {
        bool& f;
        ~SecondGuard() { f = false; }
      } second{fUpdateSecondPass};
      const TIEUpdateReason r = fUpdateReason;
      DoUpdate();
      // The nested call's guard has cleared this flag on its way out, while the outer update is
      // still running.
      fInsideUpdate = true;
      fUpdateReason = r;
    }
  }

  // These three calls depend on one another in this order: the zoomed size and drawn extent feed
  // the visible area, whose origin and drawn size feed the tables.
  UpdateZoomedSize();
  // The conversions answer for the new geometry at once, not only after the
  // next paint.
  UpdateVisibleArea();
  BuildLookupTables();
  fDBToDraw = true;
  fFullUpdateRequest = true;
  if (CanPaint() && !fBlockPaint && fUpdateInvalidate) Invalidate();
  if (fNavigator != nullptr && fNavigator->LockPaintCount() == 0 && fUpdateReason == ieurDefault) fNavigator->Update();
  SyncNavigator();
}

// fRXScroll and fRYScroll relate bar units to view pixels: ViewSetter divides the origin by them
// and ScrollCode multiplies the thumb position by them.
void TRedarAzView::UpdateScrollBars(int32_t mx, int32_t my) {
  if (fScrollBars == ssHorizontal || fScrollBars == ssBoth)
    SetupScrollBar(SB_HORZ, mx, GetClientWidth(), fViewX, 0, fScrollBarsAlwaysVisible, fFlatScrollBars, fRXScroll,
                   fHScrollBarVisible);
  if (fScrollBars == ssVertical || fScrollBars == ssBoth)
    SetupScrollBar(SB_VERT, my, GetClientHeight(), fViewY, 0, fScrollBarsAlwaysVisible, fFlatScrollBars, fRYScroll,
                   fVScrollBarVisible);
}

void TRedarAzView::SetScrollBars(TScrollStyle Value) {
  fScrollBars = Value;
  if (HandleAllocated()) {
    // UpdateScrollBars touches just the bars that the style includes, so a bar dropped from the
    // style has to be hidden here or it would stay on screen.
    if (Value != ssVertical && Value != ssBoth) {
      IEShowScrollBar(Handle(), SB_VERT, false, fFlatScrollBars);
      fVScrollBarVisible = false;
    }
    if (Value != ssHorizontal && Value != ssBoth) {
      IEShowScrollBar(Handle(), SB_HORZ, false, fFlatScrollBars);
      fHScrollBarVisible = false;
    }
  }
  fUpdateReason = ieurComponentStuffChanged;
  Update();
}

// ---------------------------------------------------------------------------
// Fitting

void TRedarAzView::FrameSizes(bool FlagX, bool FlagY, int32_t& fx, int32_t& fy) {
  switch (fBackgroundStyle) {
    case iebsCropped:
      fx = IEGlobalEdgeX;
      fy = IEGlobalEdgeY;
      return;
    case iebsCropShadow: fx = fy = 5; return;
    case iebsSoftShadow: fx = fy = 9; return;
    default: break;
  }
  auto border = [this](bool edge) {
    if (BorderStyle() == bsNone) return 0;
    return Ctl3D() ? (edge ? IEGlobalEdgeX : IEGlobalEdgeY) : (edge ? IEGlobalBorderX : IEGlobalBorderY);
  };
  fx = FlagX ? border(true) : (Width() - GetClientWidth()) / 2;
  fy = FlagY ? border(false) : (Height() - GetClientHeight()) / 2;
}

// The four sizes decide whether to fit, while the zoom itself comes from GetFitValue. The tighter
// axis is tested: with W = 2000, H = 1000 and a 500 x 500 area, 4 > 2 selects the width, and 500 <
// 2000 asks for a shrink. With fAutoStretch alone the same image stays at 100%.
double TRedarAzView::AutoZoomFor(int32_t W, int32_t H, int32_t aw, int32_t ah) {
  if (W == 0 || H == 0 || aw == 0 || ah == 0) return 100;
  const bool shrink = fAutoShrink || fAutoFit;
  const bool stretch = fAutoStretch || fAutoFit;
  try {
    if (static_cast<double>(W) / aw > static_cast<double>(H) / ah) {
      if ((aw < W && shrink) || (aw >= W && stretch)) return GetFitValue();
    } else {
      if ((ah < H && shrink) || (ah >= H && stretch)) return GetFitValue();
    }
  } catch (...) {
    // A fit that cannot be computed (no window yet): the zoom stays 100%.
  }
  return 100;
}

void TRedarAzView::GetFitArea(int32_t& W, int32_t& H) {
  int32_t bx, by;
  FrameSizes(true, true, bx, by);
  W = Width() - 2 * bx;
  H = Height() - 2 * by;
}

double TRedarAzView::GetFitValue() {
  if (fMaxLayerWidth <= 0 || fMaxLayerHeight <= 0) return 100;
  int32_t w, h;
  GetFitArea(w, h);
  // Taking the smaller zoom keeps both axes inside the area: 500 x 400 for a 1000 x 1000 image
  // gives min(50, 40) = 40%.
  return std::min(w / (fMaxLayerWidth / 100.0), h / (fMaxLayerHeight / 100.0));
}

void TRedarAzView::Fit() {
  SyncLayers();
  if (fMaxLayerWidth == 0 || fMaxLayerHeight == 0) return;
  if (HandleAllocated()) {
    IEShowScrollBar(Handle(), SB_HORZ, false, fFlatScrollBars);
    IEShowScrollBar(Handle(), SB_VERT, false, fFlatScrollBars);
  }
  SetZoom(GetFitValue());
}

void TRedarAzView::Stretch() {
  SyncLayers();
  if (fMaxLayerWidth == 0 || fMaxLayerHeight == 0) return;
  auto hideBars = [this] {
    if (!HandleAllocated()) return;
    IEShowScrollBar(Handle(), SB_HORZ, false, fFlatScrollBars);
    IEShowScrollBar(Handle(), SB_VERT, false, fFlatScrollBars);
  };
  hideBars();
  int32_t bx, by;
  FrameSizes(true, true, bx, by);
  const double zx = (Width() - 2 * bx) / (fMaxLayerWidth / 100.0);
  const double zy = (Height() - 2 * by) / (fMaxLayerHeight / 100.0);
  // The lock holds back the paint between the two setters, when just one axis has its new zoom.
  LockPaint();
  SetZoomX(zx);
  SetZoomY(zy);
  UnLockPaint();
  // The updates inside the setters can bring a bar back while one axis is fitted and the other is
  // not, so the bars are hidden a second time.
  hideBars();
}

void TRedarAzView::FitToWidth() {
  SyncLayers();
  int32_t bx, by;
  FrameSizes(false, true, bx, by);
  if (fMaxLayerWidth == 0 || fMaxLayerHeight == 0) return;
  LockPaint();
  SetZoom((Width() - 2 * bx) / (fMaxLayerWidth / 100.0));
  // The first zoom may make a vertical bar appear or vanish, so the width is fitted again to the
  // client that results. An image 1000 wide in a client of 500 gets 50%; if a bar then leaves 483,
  // the second call gives 48.3%.
  SetZoom(GetClientWidth() / (fMaxLayerWidth / 100.0));
  UnLockPaint();
}

void TRedarAzView::FitToHeight() {
  SyncLayers();
  int32_t bx, by;
  FrameSizes(true, false, bx, by);
  if (fMaxLayerWidth == 0 || fMaxLayerHeight == 0) return;
  LockPaint();
  SetZoom((Height() - 2 * by) / (fMaxLayerHeight / 100.0));
  // Same second step as in FitToWidth, here for a horizontal bar that changes the client height.
  SetZoom(GetClientHeight() / (fMaxLayerHeight / 100.0));
  UnLockPaint();
}

// Measures against the whole control, borders included, unlike GetFitValue, which takes off the
// frame.
double TRedarAzView::GetIdealZoom() {
  // An empty view has no ideal zoom of its own.
  if (fMaxLayerWidth <= 0 || fMaxLayerHeight <= 0) return 100;
  return std::min(Height() / (fMaxLayerHeight / 100.0), Width() / (fMaxLayerWidth / 100.0));
}

// Stepping starts from the horizontal zoom, and SetZoom then applies the result to both axes, so
// unequal zooms become equal.
void TRedarAzView::ZoomIn() { SetZoom(IEGetNextZoom(true, fZoomX, GetIdealZoom())); }
void TRedarAzView::ZoomOut() { SetZoom(IEGetNextZoom(false, fZoomX, GetIdealZoom())); }

void TRedarAzView::ZoomAt(int32_t x, int32_t y, double ZoomVal, bool Center) {
  // The zoom setter announces the new zoom itself.
  if (fNavigator) fNavigator->LockPaint();
  LockPaint();
  // The bitmap pixel under the point must be read before SetZoom replaces the geometry that the
  // conversion relies on.
  const int32_t bx = XScr2Bmp(x);
  const int32_t by = YScr2Bmp(y);
  SetZoom(ZoomVal);
  // The zoom is read back from the field, since ZoomSetter may have refused ZoomVal or an
  // automatic zoom may have replaced it.
  const double z = fZoomX / 100;
  // With Center the pixel moves to the middle of the client. Otherwise it stays near the point,
  // with one zoomed pixel added: pixel 100 at 200% under x = 50 gives an origin of 200 - 50 + 2 =
  // 152.
  if (Center)
    SetViewXY(TruncI(bx * z - GetClientWidth() / 2), TruncI(by * z - GetClientHeight() / 2));
  else
    SetViewXY(TruncI(bx * z - x + z), TruncI(by * z - y + z));
  UnLockPaint();
  UpdateVisibleArea();
  BuildLookupTables();
  if (fNavigator) {
    fNavigator->NPUnLockPaint();
    fNavigator->Update();
  }
  SyncNavigator();
}

void TRedarAzView::ZoomSelection(bool AspectRatio) { ZoomSelectionEx(AspectRatio, false); }

void TRedarAzView::ZoomSelectionEx(bool AspectRatio, bool WithEvent) {
  if (!fSel) return;
  const int32_t x1 = SelX1(), y1 = SelY1();
  // The corners are inclusive, so 10 to 19 is 10 pixels wide. The rectangle is copied first
  // because DeSelect ends the selection it comes from.
  const int32_t w = SelX2() - x1 + 1, h = SelY2() - y1 + 1;
  if (x1 < 0 || y1 < 0 || w < 2 || h < 2) return;
  DeSelect();
  // Without AspectRatio this common zoom serves just the event; each axis then gets its own value.
  double z = std::min(Height() / (h / 100.0), Width() / (w / 100.0));
  if (WithEvent && OnZoomIn) RaiseEvent([&] { OnZoomIn(this, z); });
  if (AspectRatio) {
    SetZoom(z);
  } else {
    SetZoomX(Width() / (w / 100.0));
    SetZoomY(Height() / (h / 100.0));
  }
  const double zx = fZoomX / 100, zy = fZoomY / 100;
  // Puts the selection in the middle of the client: x1 = 100 and w = 50 at 400% in a client of 400
  // give 400 - (400 - 200) / 2 = 300.
  SetViewXY(TruncI(x1 * zx) - (GetClientWidth() - TruncI(w * zx)) / 2,
            TruncI(y1 * zy) - (GetClientHeight() - TruncI(h * zy)) / 2);
}

// ---------------------------------------------------------------------------
// Placement and tables

void TRedarAzView::UpdateZoomedSize() {
  fZZWW = RoundI(fMaxLayerWidth * fZoomD100X);
  fZZHH = RoundI(fMaxLayerHeight * fZoomD100Y);
  fOffX = fOffY = 0;
  const bool design = ComponentState().Contains(csDesigning);
  const int32_t cw = design ? Width() : GetClientWidth();
  const int32_t ch = design ? Height() : GetClientHeight();
  // The drawn extent is the zoomed size cut to the client. A zoomed width of 300 in a client of
  // 500 gives an extent of 300 and, with fCenter, an offset of 100 on the left.
  fExtX = std::min(fZZWW, cw);
  fExtY = std::min(fZZHH, ch);
  if (fCenter) {
    if (fExtX < cw) fOffX = (cw - fExtX) / 2;
    if (fExtY < ch) fOffY = (ch - fExtY) / 2;
  }
}

// Moves a zoomed position back to the first position of the bitmap pixel it falls in, so drawing
// starts on a whole pixel: at 400%, p = 10 belongs to pixel 2, which starts at 8. Without tables,
// or beyond them, p comes back unchanged, apart from negatives, which become 0.
int32_t TRedarAzView::SnapX(int32_t p) const {
  if (p < 0) p = 0;
  if (p < fZZWW && !fGXScr2Bmp.empty() && fXScr2BmpSize > 0 && p < fGXScr2BmpSize) {
    const int32_t b = fGXScr2Bmp[static_cast<size_t>(p)];
    if (b >= 0 && b < static_cast<int32_t>(fGXBmp2Scr.size())) return fGXBmp2Scr[static_cast<size_t>(b)];
  }
  return p;
}

int32_t TRedarAzView::SnapY(int32_t p) const {
  if (p < 0) p = 0;
  if (p < fZZHH && !fGYScr2Bmp.empty() && fYScr2BmpSize > 0 && p < fGYScr2BmpSize) {
    const int32_t b = fGYScr2Bmp[static_cast<size_t>(p)];
    if (b >= 0 && b < static_cast<int32_t>(fGYBmp2Scr.size())) return fGYBmp2Scr[static_cast<size_t>(b)];
  }
  return p;
}

// Sets the first visible bitmap pixel (fo1x, fo1y), the visible count (fo2x, fo2y) and the size
// they are drawn at (frx, fry). It snaps the origin through the tables of the last build, and
// BuildLookupTables in turn reads these results, so call this one first.
void TRedarAzView::UpdateVisibleArea() {
  if (fZZWW != 0) {
    const double r = static_cast<double>(fMaxLayerWidth) / fZZWW;
    fo1x = RoundI(SnapX(fViewX) * r);
    fo2x = RoundI(fExtX * r);
    // Start and count are rounded separately and together can pass the image's end by one.
    if (fo1x + fo2x > fMaxLayerWidth) --fo2x;
  } else {
    fo1x = fo2x = 0;
  }
  if (fZZHH != 0) {
    const double r = static_cast<double>(fMaxLayerHeight) / fZZHH;
    fo1y = RoundI(SnapY(fViewY) * r);
    fo2y = RoundI(fExtY * r);
    if (fo1y + fo2y > fMaxLayerHeight) --fo2y;
  } else {
    fo1y = fo2y = 0;
  }
  if (fZoomX > 100) {
    frx = TruncI(fo2x * fZoomD100X);
    // Rounding the count down would leave a strip undrawn at the edge. At 300% with an extent of
    // 400, 133 pixels cover 399, so one more is taken and frx becomes 402; the drawn size may
    // therefore exceed the extent.
    if (frx < fExtX && fo1x + fo2x + 1 <= fMaxLayerWidth) {
      ++fo2x;
      frx = TruncI(fo2x * fZoomD100X);
    }
  } else {
    frx = fExtX;
  }
  if (fZoomY > 100) {
    fry = TruncI(fo2y * fZoomD100Y);
    if (fry < fExtY && fo1y + fo2y + 1 <= fMaxLayerHeight) {
      ++fo2y;
      fry = TruncI(fo2y * fZoomD100Y);
    }
  } else {
    fry = fExtY;
  }
}

void TRedarAzView::FreeLookupTables() {
  fGXScr2Bmp.clear();
  fGYScr2Bmp.clear();
  fGXBmp2Scr.clear();
  fGYBmp2Scr.clear();
  fGXScr2BmpSize = fGYScr2BmpSize = 0;
  fXScr2Bmp = fYScr2Bmp = fXBmp2Scr = fYBmp2Scr = -1;
  // Zero window sizes send the four conversions to their arithmetic fallback, so they still answer
  // without tables.
  fXScr2BmpSize = fYScr2BmpSize = fXBmp2ScrSize = fYBmp2ScrSize = 0;
}

namespace {

// One axis of the global tables: zoomed position to bitmap index and back.
void BuildAxis(std::vector<int32_t>& scr2bmp, std::vector<int32_t>& bmp2scr, int32_t& scr2bmpSize, int32_t zz,
               int32_t fr, double zoom, double zoomD100, double d100Zoom, int32_t maxLayer) {
  // The table covers the zoomed image plus one drawn extent. At 200% with zz = 2000 and fr = 500,
  // S is 2501 and K is 1251, which gives 2502 and 1252 entries.
  const int64_t S = static_cast<int64_t>(zz) + fr + 1;
  const int64_t K = Trunc(S * d100Zoom) + 1;
  scr2bmpSize = static_cast<int32_t>(S + 1);
  scr2bmp.assign(static_cast<size_t>(S + 1), 0);
  bmp2scr.assign(static_cast<size_t>(K + 1), 0);
  const int32_t last = std::max(maxLayer - 1, 0);
  if (zoom > 100) {
    // Counting down lets the lowest position win: at 200%, positions 11 and 10 both belong to
    // pixel 5, and 10 is written last. SnapX and SnapY rely on this. Positions past the image map
    // to its last pixel.
    for (int64_t s = S - 1; s >= 0; --s) {
      const int64_t b = Trunc(s * d100Zoom);
      if (b <= K) bmp2scr[static_cast<size_t>(b)] = static_cast<int32_t>(s);
      scr2bmp[static_cast<size_t>(s)] = static_cast<int32_t>(std::min<int64_t>(b, last));
    }
  } else {
    // When shrinking, several pixels share one position, and counting down keeps the first: at
    // 50%, pixels 21 and 20 both fall on 10, which ends up holding 20.
    for (int64_t b = K - 1; b >= 0; --b) {
      const int64_t s = Trunc(b * zoomD100);
      bmp2scr[static_cast<size_t>(b)] = static_cast<int32_t>(s);
      if (s <= S) scr2bmp[static_cast<size_t>(s)] = static_cast<int32_t>(std::min<int64_t>(b, last));
    }
  }
}

}  // namespace

void TRedarAzView::BuildLookupTables() {
  // The global tables depend on zoom, drawn size and image size, not on the origin, so a scroll
  // that leaves these alone just moves the windows below.
  if (fZoomX != fLutLastZoomX || fZoomY != fLutLastZoomY || frx != fLutLastFRX || fry != fLutLastFRY ||
      fMaxLayerWidth != fLutLastMaxLayerWidth || fMaxLayerHeight != fLutLastMaxLayerHeight) {
    FreeLookupTables();
    // Accepted zooms are positive, so -1 cannot match, and a build that stops early is tried again
    // on the next call.
    fLutLastZoomX = -1;  // nothing built until the build below completes
    if (frx == 0 || fry == 0 || fIEBitmap->Width() == 0 || fIEBitmap->Height() == 0) return;
    BuildAxis(fGXScr2Bmp, fGXBmp2Scr, fGXScr2BmpSize, fZZWW, frx, fZoomX, fZoomD100X, f100DZoomX, fMaxLayerWidth);
    BuildAxis(fGYScr2Bmp, fGYBmp2Scr, fGYScr2BmpSize, fZZHH, fry, fZoomY, fZoomD100Y, f100DZoomY, fMaxLayerHeight);
    fLutLastZoomX = fZoomX;
    fLutLastZoomY = fZoomY;
    fLutLastFRX = frx;
    fLutLastFRY = fry;
    fLutLastMaxLayerWidth = fMaxLayerWidth;
    fLutLastMaxLayerHeight = fMaxLayerHeight;
    ++fLutBuilds;
  }
  if (fGXScr2Bmp.empty() || fGYScr2Bmp.empty()) return;
  // The windows for the present origin; their sizes follow the drawn extent.
  fXScr2BmpSize = frx;
  fYScr2BmpSize = fry;
  fXBmp2ScrSize = TruncI(frx * f100DZoomX);
  fYBmp2ScrSize = TruncI(fry * f100DZoomY);
  const int32_t a = SnapX(fViewX);
  const int32_t b = SnapY(fViewY);
  fXScr2Bmp = std::min(a, fGXScr2BmpSize - 1);
  fYScr2Bmp = std::min(b, fGYScr2BmpSize - 1);
  // This start is normally 0, since the entries from the table's beginning already give distances
  // from the snapped origin. At 400% with origin 10, the snapped origin is 8 and fo1x is 2; pixel
  // 5 has d = 3 and reads 12, which equals 20 - 8. It differs from 0 when rounding put fo1x below
  // the table's pixel.
  fXBmp2Scr = std::max(0, fGXScr2Bmp[static_cast<size_t>(fXScr2Bmp)] - fo1x);
  fYBmp2Scr = std::max(0, fGYScr2Bmp[static_cast<size_t>(fYScr2Bmp)] - fo1y);
  // Windows never reach past their global tables.
  fXScr2BmpSize = std::min(fXScr2BmpSize, fGXScr2BmpSize - fXScr2Bmp);
  fYScr2BmpSize = std::min(fYScr2BmpSize, fGYScr2BmpSize - fYScr2Bmp);
  fXBmp2ScrSize = std::min<int32_t>(fXBmp2ScrSize, static_cast<int32_t>(fGXBmp2Scr.size()) - fXBmp2Scr);
  fYBmp2ScrSize = std::min<int32_t>(fYBmp2ScrSize, static_cast<int32_t>(fGYBmp2Scr.size()) - fYBmp2Scr);
}

int32_t TRedarAzView::XScr2Bmp(int32_t x) const {
  const int32_t d = x - fOffX;
  if (d >= 0 && d < fXScr2BmpSize) return fGXScr2Bmp[static_cast<size_t>(fXScr2Bmp + d)];
  // Outside the window the result is not limited to the bitmap and can be negative: fOffX = 100,
  // fo1x = 10 and x = 60 at 200% give -20 + 10 = -10.
  return TruncI(d * f100DZoomX + fo1x);
}

int32_t TRedarAzView::YScr2Bmp(int32_t y) const {
  const int32_t d = y - fOffY;
  if (d >= 0 && d < fYScr2BmpSize) return fGYScr2Bmp[static_cast<size_t>(fYScr2Bmp + d)];
  return TruncI(d * f100DZoomY + fo1y);
}

int32_t TRedarAzView::XBmp2Scr(int32_t x) const {
  const int32_t d = x - fo1x;
  if (d >= 0 && d < fXBmp2ScrSize) return fGXBmp2Scr[static_cast<size_t>(fXBmp2Scr + d)] + fOffX;
  const int32_t a = SnapX(fViewX);
  // Starting from the same snapped origin keeps these positions in line with the table's. At 400%
  // with a snapped origin of 8 and no offset, pixel 1 gives (1 - 2) * 4 = -4, one zoomed pixel
  // left of pixel 2 at 0.
  return RoundI((x + RoundI(-a * f100DZoomX)) * fZoomD100X + fOffX);
}

int32_t TRedarAzView::YBmp2Scr(int32_t y) const {
  const int32_t d = y - fo1y;
  if (d >= 0 && d < fYBmp2ScrSize) return fGYBmp2Scr[static_cast<size_t>(fYBmp2Scr + d)] + fOffY;
  const int32_t a = SnapY(fViewY);
  return RoundI((y + RoundI(-a * f100DZoomY)) * fZoomD100Y + fOffY);
}

// Brings the geometry up to date before reporting it. The destination is in client coordinates and
// the source in bitmap pixels; the dx and dy values are sizes, not end corners.
void TRedarAzView::GetRenderRectangles(int32_t& xDst, int32_t& yDst, int32_t& dxDst, int32_t& dyDst, int32_t& xSrc,
                                       int32_t& ySrc, int32_t& dxSrc, int32_t& dySrc) {
  SyncLayers();
  UpdateVisibleArea();
  BuildLookupTables();
  xDst = fOffX;
  yDst = fOffY;
  dxDst = frx;
  dyDst = fry;
  xSrc = fo1x;
  ySrc = fo1y;
  dxSrc = fo2x;
  dySrc = fo2y;
}

// ---------------------------------------------------------------------------
// Scroll bars and wheel

void TRedarAzView::ScrollCode(int32_t Bar, uint16_t Code, uint16_t Pos) {
  const bool horz = Bar == SB_HORZ;
  TIEScrollBarParams* p = horz ? fHScrollBarParams.get() : fVScrollBarParams.get();
  const double zd = horz ? fZoomD100X : fZoomD100Y;
  // One step unit is a bitmap pixel at the present zoom: 3 at 300%, and at least 1 when the image
  // is shrunk. A step setting of -1 means one unit for a line and a full client for a page.
  const int32_t unit = std::max(TruncI(zd), 1);
  const int32_t line = p->LineStep() == -1 ? unit : unit * p->LineStep();
  const int32_t page = p->PageStep() == -1 ? (horz ? GetClientWidth() : GetClientHeight()) : unit * p->PageStep();
  const int32_t cur = horz ? fViewX : fViewY;
  const double r = horz ? fRXScroll : fRYScroll;
  int32_t v = cur;
  switch (Code) {
    case SB_LINEUP: v = cur - line; break;
    case SB_LINEDOWN: v = cur + line; break;
    case SB_PAGEUP: v = cur - page; break;
    case SB_PAGEDOWN: v = cur + page; break;
    case SB_THUMBPOSITION: v = RoundI(Pos * r); break;
    case SB_THUMBTRACK:
      // With tracking off, dragging leaves the view alone, and the origin moves when the thumb
      // position code arrives.
      if (!p->Tracking()) return;
      v = RoundI(Pos * r);
      break;
    case SB_TOP: v = 0; break;
    case SB_BOTTOM: {
      int32_t mx, my;
      GetMaxViewXY(mx, my);
      v = horz ? mx : my;
      break;
    }
    default: break;
  }
  // The new origin may be out of range here; ViewSetter clamps it.
  if (horz)
    SetViewX(v);
  else
    SetViewY(v);
}

void TRedarAzView::WMMouseWheel(TMessage& Message) {
  TIEView::WMMouseWheel(Message);
  // Wheel messages carry screen coordinates, while ZoomAt needs client ones.
  const TPoint p = ScreenToClient(Point(Message.XPos(), Message.YPos()));
  const bool ctrl = (Message.WParamLo() & MK_CONTROL) != 0;
  MouseWheelAt(GET_WHEEL_DELTA_WPARAM(Message.WParam), ctrl, p.X, p.Y);
}

void TRedarAzView::MouseWheelAt(int32_t Delta, bool Ctrl, int32_t x, int32_t y) {
  const TIEMouseWheelParams& w = *fMouseWheelParams;
  // With fAutoFit set, DoUpdate works out the zoom itself, so the wheel is ignored.
  if (w.Action == iemwNone || fAutoFit) return;
  // Just the sign of Delta counts, so one message makes one step whatever its size. A positive
  // Delta scrolls towards the top or lowers the zoom, unless InvertDirection is set.
  int32_t c = Delta > 0 ? -1 : 1;
  if (w.InvertDirection) c = -c;
  if (w.Action == iemwVScroll) {
    int32_t mx, my;
    GetMaxViewXY(mx, my);
    // The wheel scrolls sideways with Ctrl, or when horizontal is the one direction with room to
    // move.
    const bool horz = Ctrl || (mx > 0 && my == 0);
    const int32_t client = horz ? GetClientWidth() : GetClientHeight();
    // An absolute Value counts zoomed pixels: 3 at 200% moves 6. Otherwise it is a percentage of
    // the client: 10 of 600 moves 60, and at least 1.
    const int32_t step = w.Variation == iemwAbsolute ? c * w.Value * std::max(TruncI(fZoomX / 100), 1)
                                                     : c * std::max(RoundI(client * w.Value / 100.0), 1);
    if (horz)
      SetViewX(fViewX + step);
    else
      SetViewY(fViewY + step);
    return;
  }
  // An absolute Value adds percentage points, so 5 takes 100% to 105%; otherwise it is a share of
  // the present zoom, so 10 at 200% changes it by 20, and at least 1. A result of zero or below is
  // refused later by ZoomSetter.
  double z =
      w.Variation == iemwAbsolute ? fZoomX + c * w.Value : fZoomX + c * std::max(RoundI(fZoomX * w.Value / 100), 1);
  if (z > fZoomX && OnZoomIn)
    RaiseEvent([&] { OnZoomIn(this, z); });
  else if (z < fZoomX && OnZoomOut)
    RaiseEvent([&] { OnZoomOut(this, z); });
  if (w.ZoomPosition == iemwMouse)
    ZoomAt(x, y, z, false);
  else
    SetZoom(z);
}

}  // namespace ie
