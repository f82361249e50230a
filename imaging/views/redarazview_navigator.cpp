// The navigator: a second TRedarAzView showing the whole image of the main
// view with a fixed-size selection over the part the main view shows. The
// two views keep each other in step behind a re-entrance flag.
#include <algorithm>
#include <cmath>

#include "imaging/views/redarazview.h"

namespace ie {

// Detaches the navigator in use, then attaches nav; passing null only detaches.
void TRedarAzView::SetNavigator(TRedarAzView* nav, TIENavigatorOptions options) {
  if (fNavigator != nullptr) {
    // These handlers capture this view, so they must go before the navigator is let go.
    fNavigator->OnSelectionChanging = nullptr;
    fNavigator->OnMouseWheel = nullptr;
    fNavigator->SetExternalBitmap(nullptr);
    fNavigator->fIsNavigator = false;
    fNavigator->RemoveFreeNotification(this);
  }
  fNavigator = nav;
  if (nav == nullptr) return;
  nav->fIsNavigator = true;
  nav->SetEnableAlphaChannel(EnableAlphaChannel());
  nav->SetAutoFit(true);
  nav->SetMouseInteract(TIEMouseInteract{miSelect});
  nav->SetSelectionBase(iesbBitmap);
  // Without iesoSizeable the marked area can be dragged but not resized; its size comes from
  // SyncNavigator.
  nav->SetSelectionOptions(TIESelectionOptions{iesoMoveable, iesoCanScroll});
  nav->SetExternalBitmap(fIEBitmap);
  nav->OnSelectionChanging = [this](TObject*) { NavigatorFollow(); };
  nav->fNavigatorOptions = options;
  if (options.Contains(ienoMOUSEWHEELZOOM))
    nav->OnMouseWheel = [this](TObject* Sender, TShiftState, int32_t WheelDelta, TPoint MousePos, bool& Handled) {
      NavigatorWheel(static_cast<TRedarAzView*>(Sender), WheelDelta, MousePos);
      Handled = true;
    };
  nav->FreeNotification(this);
  SyncNavigator();
}

void TRedarAzView::Notification(TComponent* AComponent, TOperation Operation) {
  TIEView::Notification(AComponent, Operation);
  // The navigator is being destroyed, so just the pointer is dropped, without the detaching calls
  // of SetNavigator.
  if (Operation == opRemove && AComponent == fNavigator) fNavigator = nullptr;
}

void TRedarAzView::SyncNavigator() {
  // The flag breaks the loop between the views: a selection change raised by Select below reaches
  // NavigatorFollow, which returns at once.
  if (fNavigator == nullptr || fNavigatorInside || LockPaintCount() > 0) return;
  fNavigatorInside = true;
  try {
    const int32_t x1 = XScr2Bmp(fOffX), y1 = YScr2Bmp(fOffY);
    const int32_t x2 = XScr2Bmp(fOffX + fExtX), y2 = YScr2Bmp(fOffY + fExtY);
    fNavigator->SetSelectionAbsWidth(x2 - x1);
    fNavigator->SetSelectionAbsHeight(y2 - y1);
    // A ratio of 0 means a fixed size: a press or drag in the navigator then places a box of the
    // size set above, centred on the pointer.
    fNavigator->SetSelectionAspectRatio(0);
    fNavigator->Select(x1, y1, x2, y2, iespReplace);
  } catch (...) {
    // Left set, the flag would stop both directions of following for good.
    fNavigatorInside = false;
    throw;
  }
  fNavigatorInside = false;
}

void TRedarAzView::NavigatorFollow() {
  if (fNavigator == nullptr || fNavigatorInside) return;
  fNavigatorInside = true;
  try {
    // Bitmap pixels become zoomed view pixels: a selection starting at 300 with a zoom of 50 %
    // scrolls to 150.
    SetViewXY(static_cast<int32_t>(std::nearbyint(fNavigator->SelX1() * fZoomX / 100)),
              static_cast<int32_t>(std::nearbyint(fNavigator->SelY1() * fZoomY / 100)));
  } catch (...) {
    fNavigatorInside = false;
    throw;
  }
  fNavigatorInside = false;
}

TRect TRedarAzView::AdjustTransitionRect(const TRect& Rect) {
  if (IsEmpty()) return Rect;
  const int32_t W = fIEBitmap->Width(), H = fIEBitmap->Height();
  // Cut to the image and to the client area, then the largest rectangle of
  // the image's aspect inside, centred.
  const int64_t w = std::min<int64_t>({int64_t{Rect.Right} - Rect.Left, W, GetClientWidth()});
  const int64_t h = std::min<int64_t>({int64_t{Rect.Bottom} - Rect.Top, H, GetClientHeight()});
  // An empty rectangle tells DisplayImageRect that there is nothing to show.
  if (w <= 0 || h <= 0) return TRect{Rect.Left, Rect.Top, Rect.Left, Rect.Top};
  int64_t fw = w, fh = h;
  // Compares the aspects without dividing; 64 bits hold the products. A 200 x 100 area of a 400 x
  // 300 image gives 60000 > 40000, so the width shrinks to 133 and the left edge moves in by 33.
  if (w * H > h * W)
    fw = static_cast<int64_t>(std::nearbyint(static_cast<double>(h) * W / H));
  else
    fh = static_cast<int64_t>(std::nearbyint(static_cast<double>(w) * H / W));
  const int32_t left = static_cast<int32_t>(Rect.Left + (w - fw) / 2);
  const int32_t top = static_cast<int32_t>(Rect.Top + (h - fh) / 2);
  return TRect{left, top, static_cast<int32_t>(left + fw), static_cast<int32_t>(top + fh)};
}

void TRedarAzView::DisplayImageRect(const TRect& ARect) {
  // Holds painting back until zoom and position are both set; Unlock releases it on the early
  // return and on exceptions too.
  LockPaint();
  struct Unlock {
    TRedarAzView* v;
    ~Unlock() { v->UnLockPaint(); }
  } unlock{this};
  const TRect r = AdjustTransitionRect(ARect);
  if (r.Bottom - r.Top <= 0) return;
  const double f = static_cast<double>(GetClientHeight()) / (r.Bottom - r.Top);
  // The zoom goes first because the position is in zoomed pixels. A client height of 600 and a
  // rectangle 300 high give f = 2, so 200 %, and a left edge of 50 scrolls to 100.
  SetZoom(f * 100);
  SetViewXY(static_cast<int32_t>(std::nearbyint(r.Left * f)), static_cast<int32_t>(std::nearbyint(r.Top * f)));
}

void TRedarAzView::NavigatorWheel(TRedarAzView* nav, int32_t WheelDelta, TPoint MousePos) {
  const TIEMouseWheelParams* p = nav->MouseWheelParams();
  // A positive delta lowers the zoom unless InvertDirection is set.
  int32_t d = WheelDelta <= 0 ? 1 : -1;
  if (p->InvertDirection) d = -d;
  double zoom = fZoomX;
  // Absolute adds Value as percentage points; otherwise it is a share of the current zoom, at
  // least 1, as 5 % of a zoom of 10 would round to 0 and the wheel would do nothing.
  if (p->Variation == iemwAbsolute)
    zoom += d * p->Value;
  else
    zoom += d * std::max<double>(std::nearbyint(fZoomX * p->Value / 100), 1);
  if (zoom > fZoomX && OnZoomIn)
    OnZoomIn(this, zoom);
  else if (zoom < fZoomX && OnZoomOut)
    OnZoomOut(this, zoom);
  if (p->ZoomPosition == iemwMouse)
    ZoomAt(MousePos.X, MousePos.Y, zoom, false);
  else
    SetZoom(zoom);
}

}  // namespace ie
