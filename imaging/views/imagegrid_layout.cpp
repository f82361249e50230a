// TRedarAzMView: cell layout on the virtual plane, the view position and the
// scroll bars, hit tests, the update pass and the paint pass.
#include <algorithm>
#include <cmath>

#include "imaging/model/drawhelpers.h"
#include "imaging/model/iecanvas.h"
#include "imaging/views/drawbackground.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/imagegrid_guard_p.h"
#include "imaging/views/imagegrid_loader_p.h"
#include "imaging/views/viewglobals.h"
#include "platform/core/sysutils.h"
#include "platform/graphics/blit.h"
#include "platform/windowing/application.h"
#include "platform/windowing/keys.h"

namespace ie {

namespace {

// Rounds toward zero: 3.9 gives 3 and -3.9 gives -3.
int32_t TruncI(double v) { return static_cast<int32_t>(Trunc(v)); }

// Dispatch answers the first message with Update and the second with WMAutoScroll.
constexpr uint32_t kMsgUpdate = 8024;
constexpr uint32_t kMsgAutoScroll = 8029;

}  // namespace

// ---------------------------------------------------------------------------
// Layout

int32_t TRedarAzMView::GetClientWidth() { return ClientWidth(); }
int32_t TRedarAzMView::GetClientHeight() { return ClientHeight(); }

// An fGridWidth of -1 fits the columns to the client width, 0 puts all images in one row, and
// other values are the column count itself.
int32_t TRedarAzMView::CalcGridWidth() {
  if (fGridWidth == -1) {
    // One border is taken off first, as each cell brings only the border on its left. A client
    // width of 500 with 100-pixel thumbnails and a border of 10 gives 490 / 110 = 4 columns.
    int32_t w = (GetClientWidth() - fHorizBorder) / std::max(fHorizBorder + fThumbWidth, 1);
    // A window narrower than one cell still gets a column. With 0, CalcGridHeight would give no
    // rows and hit tests would find nothing.
    if (w < 1 && ImageCount() > 0) w = 1;
    return w;
  }
  if (fGridWidth == 0) return ImageCount();
  return fGridWidth;
}

int32_t TRedarAzMView::CalcGridHeight() {
  const int32_t w = CalcGridWidth();
  if (w == 0) return 0;
  // A partly filled last row counts as a row: 10 images in 4 columns give 2.5, rounded up to 3.
  return static_cast<int32_t>(std::ceil(static_cast<double>(ImageCount()) / w));
}

// Gives each record its place on the virtual plane, row by row, independent of the view position.
// Scroll limits, hit tests and painting read these values, so it must run after a change of image
// count, cell size or client width.
void TRedarAzMView::UpdateCoords() {
  const int32_t w = CalcGridWidth();
  const int32_t cellW = fThumbWidth + fHorizBorder, cellH = fThumbHeight + fVertBorder;
  int32_t c = 0, r = 0, maxX = 0, maxY = 0;
  for (auto& p : fImageInfo) {
    TIEMRedarAztry& e = *p;
    // With 4 columns, 100-pixel thumbnails and a border of 10, the image at index 5 is in column 1
    // of row 1, so X is 110 plus the border, 120.
    e.X = c * cellW;
    e.Y = r * cellH;
    if (fDisplayMode == mdGrid) {
      e.X += fHorizBorder;
      e.Y += fVertBorder;
    }
    e.Row = r;
    e.Col = c;
    maxX = std::max(maxX, e.X);
    maxY = std::max(maxY, e.Y);
    ++c;
    // In single mode both counters go back to 0 after each image, so all cells lie on top of each
    // other at the origin.
    if (fDisplayMode == mdSingle || c >= w) {
      c = 0;
      ++r;
      if (fDisplayMode == mdSingle) r = 0;
    }
  }
  // The last cell's X already includes its left border, so a whole cell step leaves a border on
  // the right too: 340 + 110 = 450 for the 4 columns above. An empty grid gets the size of one
  // cell.
  fVWidth = maxX + cellW;
  fVHeight = maxY + cellH;
}

// Zero when the plane fits into the client area, so SetViewXY then keeps the view at the left
// edge.
int32_t TRedarAzMView::MaximumViewX() { return std::max(fVWidth - GetClientWidth(), 0); }
int32_t TRedarAzMView::MaximumViewY() { return std::max(fVHeight - GetClientHeight(), 0); }

// Plain arithmetic without a range check: the result can lie past the last image, and callers must
// test it.
int32_t TRedarAzMView::ImageAtGridPos(int32_t row, int32_t col) { return col + row * CalcGridWidth(); }

int32_t TRedarAzMView::ImageAtPos(int32_t x, int32_t y, bool checkBounds) {
  if (fDisplayMode == mdSingle) return fVisibleFrame;
  const int32_t px = x + fViewX, py = y + fViewY;
  // Floor division, so that points left of or above the first cell give
  // negative places.
  auto floorDiv = [](int32_t a, int32_t b) {
    // For example, -5 / 110 is 0 in C++, which would be the first column; the remainder and the
    // differing signs turn it into -1.
    int32_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
  };
  // Points beyond the last column or row count as being in it. Callers that need an exact hit pass
  // checkBounds.
  int32_t col = std::min(floorDiv(px, std::max(fHorizBorder + fThumbWidth, 1)), CalcGridWidth() - 1);
  int32_t row = std::min(floorDiv(py, std::max(fVertBorder + fThumbHeight, 1)), CalcGridHeight() - 1);
  if (fGridWidth == 0) row = 0;
  if (col < 0 || row < 0) return -1;
  int32_t idx = ImageAtGridPos(row, col);
  // The place is in the unfilled end of the last row, such as index 11 with 10 images. A region
  // selection takes the last image there; otherwise there is no hit.
  if (idx >= ImageCount()) idx = MultiSelectionOptions.Contains(iemoRegion) ? ImageCount() - 1 : -1;
  if (checkBounds && idx >= 0) {
    const TIEMRedarAztry* e = Entry(idx);
    // The cell step includes the border left of and above the thumbnail, so this test turns down
    // points that lie only on a border.
    const int32_t left = e->X - fViewX, top = e->Y - fViewY;
    if (!(x >= left && x <= left + fThumbWidth - 1 && y >= top && y <= top + fThumbHeight - 1)) return -1;
  }
  return idx;
}

int32_t TRedarAzMView::InsertingPoint(int32_t x, int32_t y) {
  int32_t c = (x + fViewX) / std::max(fHorizBorder + fThumbWidth, 1);
  const int32_t r = (y + fViewY) / std::max(fVertBorder + fThumbHeight, 1);
  const int32_t w = CalcGridWidth();
  // Column w is allowed and means after the row's last image. In row 1 of 4 columns, c = 4 gives
  // 8, the same place as the start of row 2. The result is at most ImageCount(), which means
  // appending.
  if (w > 0 && c > w) c = w;
  return std::min(c + r * w, ImageCount());
}

bool TRedarAzMView::IsVisible(int32_t idx) {
  const TIEMRedarAztry* e = Entry(idx);
  if (e == nullptr) return false;
  const int32_t l = e->X - fViewX, t = e->Y - fViewY;
  const int32_t r = l + fThumbWidth - 1, b = t + fThumbHeight - 1;
  // One shared pixel is enough. The test uses the whole control's size, while GetImageVisibility
  // measures complete visibility against the client area.
  return l <= Width() - 1 && r >= 0 && t <= Height() - 1 && b >= 0;
}

// Returns 0 for an image out of view, 1 for one partly in view and 2 for one wholly inside the
// client area.
int32_t TRedarAzMView::GetImageVisibility(int32_t idx) {
  if (!IsVisible(idx)) return 0;
  const TIEMRedarAztry* e = Entry(idx);
  const int32_t l = e->X - fViewX, t = e->Y - fViewY;
  const int32_t r = l + fThumbWidth - 1, b = t + fThumbHeight - 1;
  const int32_t cw = GetClientWidth() - 1, ch = GetClientHeight() - 1;
  const bool inside = l >= 0 && t >= 0 && r <= cw && b <= ch;
  return inside ? 2 : 1;
}

void TRedarAzMView::CenterSelected() {
  const TIEMRedarAztry* e = Entry(fSelectedImage);
  if (e == nullptr) return;
  // With a client width of 500 and a 100-pixel cell at X = 340, the view goes to 340 - 200 = 140.
  // SetViewXY limits the result near the edges.
  SetViewXY(e->X - (GetClientWidth() - fThumbWidth) / 2, e->Y - (GetClientHeight() - fThumbHeight) / 2);
}

void TRedarAzMView::CenterFrame() {
  // The visible frame is centred, but only while some image is selected.
  if (fSelectedImage < 0) return;
  const TIEMRedarAztry* e = Entry(fVisibleFrame);
  if (e == nullptr) return;
  SetViewXY(e->X - (GetClientWidth() - fThumbWidth) / 2, e->Y - (GetClientHeight() - fThumbHeight) / 2);
}

void TRedarAzMView::DisplayImageAt(int32_t imageIndex, int32_t x, int32_t y) {
  const TIEMRedarAztry* e = Entry(imageIndex);
  if (e != nullptr) SetViewXY(e->X + x, e->Y + y);
}

// ---------------------------------------------------------------------------
// View position and scroll bars

void TRedarAzMView::SetViewXY(int32_t x, int32_t y) {
  // The limits come from the plane size of the last UpdateCoords, so the layout must be current
  // before the view is moved.
  x = std::clamp(x, 0, MaximumViewX());
  y = std::clamp(y, 0, MaximumViewY());
  const bool setX = x != fViewX, setY = y != fViewY;
  if (!setX && !setY) return;
  // The position is kept even without a window handle. DoViewChange is not called from here;
  // callers that want the change reported call it themselves.
  fViewX = x;
  fViewY = y;
  if (!HandleAllocated()) return;
  Invalidate();
  // The bar works in units of fRXScroll pixels: with a scale of 2, a view position of 300 is bar
  // position 150, and ScrollCode multiplies it back.
  if (setX && (fScrollBars == ssHorizontal || fScrollBars == ssBoth))
    IESetScrollBarPos(Handle(), SB_HORZ, TruncI(fViewX / fRXScroll), true, fFlatScrollBars);
  if (setY && (fScrollBars == ssVertical || fScrollBars == ssBoth))
    IESetScrollBarPos(Handle(), SB_VERT, TruncI(fViewY / fRYScroll), true, fFlatScrollBars);
}

void TRedarAzMView::SetViewX(int32_t Value) { SetViewXY(Value, fViewY); }
void TRedarAzMView::SetViewY(int32_t Value) { SetViewXY(fViewX, Value); }

void TRedarAzMView::SetScrollBars(TScrollStyle Value) {
  fScrollBars = Value;
  if (HasParentWindow() && HandleAllocated()) {
    if (Value != ssHorizontal && Value != ssBoth) {
      IEShowScrollBar(Handle(), SB_HORZ, false, fFlatScrollBars);
      fHScrollBarShown = false;
    }
    if (Value != ssVertical && Value != ssBoth) {
      IEShowScrollBar(Handle(), SB_VERT, false, fFlatScrollBars);
      fVScrollBarShown = false;
    }
    // Lays the grid out again for the new client area and sets up the bars still wanted. The
    // cached pictures are kept, since the thumbnails themselves do not change.
    UpdateEx(false);
  }
}

void TRedarAzMView::SetFlatScrollBars(bool Value) {
  if (Value == fFlatScrollBars) return;
  fFlatScrollBars = Value;
  if (ApplyFlatScrollBars(Value, 65535)) fHScrollBarShown = fVScrollBarShown = false;
}

void TRedarAzMView::SetupScrollBars() {
  const bool horz = (fScrollBars == ssHorizontal || fScrollBars == ssBoth) && !fAnimation;
  // During an animation the vertical bar is set up only when it was asked for alone; ssBoth then
  // sets up neither bar.
  const bool vert = fScrollBars == ssVertical || (fScrollBars == ssBoth && !fAnimation);
  if (horz)
    SetupScrollBar(SB_HORZ, MaximumViewX(), GetClientWidth(), fViewX, -1, fScrollBarsAlwaysVisible, fFlatScrollBars,
                   fRXScroll, fHScrollBarShown);
  if (vert)
    SetupScrollBar(SB_VERT, MaximumViewY(), GetClientHeight(), fViewY, -1, fScrollBarsAlwaysVisible, fFlatScrollBars,
                   fRYScroll, fVScrollBarShown);
}

void TRedarAzMView::ScrollCode(int32_t Bar, uint16_t Code, uint16_t Pos) {
  const bool horz = Bar == SB_HORZ;
  TIEScrollBarParams* p = horz ? fHScrollBarParams.get() : fVScrollBarParams.get();
  const int32_t cur = horz ? fViewX : fViewY;
  // A line step of -1 stands for one cell including its border, and a page step of -1 for the
  // client area's size.
  const int32_t line = p->LineStep() == -1 ? (horz ? fThumbWidth + fHorizBorder : fThumbHeight + fVertBorder)
                                           : p->LineStep();
  const int32_t page = p->PageStep() == -1 ? (horz ? GetClientWidth() : GetClientHeight()) : p->PageStep();
  const double scale = horz ? fRXScroll : fRYScroll;
  int32_t v = cur;
  switch (Code) {
    case SB_LINEUP: v = cur - line; break;
    case SB_LINEDOWN: v = cur + line; break;
    case SB_PAGEUP: v = cur - page; break;
    case SB_PAGEDOWN: v = cur + page; break;
    case SB_TOP: v = 0; break;
    case SB_BOTTOM: v = horz ? MaximumViewX() : MaximumViewY(); break;
    case SB_THUMBTRACK:
      // Without tracking the view stays put while the thumb is dragged and moves only when
      // SB_THUMBPOSITION arrives.
      if (!p->Tracking()) return;
      v = TruncI(Pos * scale);
      break;
    case SB_THUMBPOSITION: v = TruncI(Pos * scale); break;
    default: break;
  }
  // The value may lie outside the plane, such as a line up from 0; the setters limit it.
  if (horz)
    SetViewX(v);
  else
    SetViewY(v);
  DoViewChange(0);
}

// ---------------------------------------------------------------------------
// Messages

void TRedarAzMView::Dispatch(TMessage& Message) {
  if (Message.Msg == kMsgUpdate) {
    Update();
    return;
  }
  if (Message.Msg == kMsgAutoScroll) {
    WMAutoScroll();
    return;
  }
  TIEView::Dispatch(Message);
}

void TRedarAzMView::WMSize(TMessage& Message) {
  TIEView::WMSize(Message);
  // A new size moves the cells but does not alter their pictures, so the cache is kept.
  UpdateEx(false);
}

void TRedarAzMView::ScrollBarMessage(int32_t Bar, uint16_t Code, uint16_t Pos) {
  TFlagGuard user(fUserAction, true);
  ScrollCode(Bar, Code, Pos);
}

void TRedarAzMView::WMMouseWheel(TMessage& Message) {
  TIEView::WMMouseWheel(Message);
  TFlagGuard user(fUserAction, true);
  const int32_t step = fThumbHeight + fVertBorder;
  // Only the sign of the wheel delta counts: each message moves the view by one row, up for a
  // positive delta.
  SetViewY(GET_WHEEL_DELTA_WPARAM(Message.WParam) > 0 ? fViewY - step : fViewY + step);
  DoViewChange(0);
}

void TRedarAzMView::WMPaletteChanged(TMessage&) {
  // No palette screens here: the grid is simply repainted.
  Invalidate();
}

// ---------------------------------------------------------------------------
// Update pass

bool TRedarAzMView::HasParentWindow() {
  return GetParentForm() != nullptr || (Parent() != nullptr && Parent()->HandleAllocated()) || ParentWindow() != 0;
}

bool TRedarAzMView::CanUpdate() {
  // fUpdating stops re-entry: showing or hiding a scroll bar resizes the client area, which can
  // send a size message and so call UpdateEx from within itself.
  if (fLockPaint > 0 || fLockUpdate > 0 || fUpdating || fDestroying || !HandleAllocated()) return false;
  const TComponentState st = ComponentState();
  // The component must have no state flag at all, or just one of these two. Any other flag, alone
  // or beside them, blocks the update.
  if (!(st == TComponentState{} || st == TComponentState{csDesigning} || st == TComponentState{csFreeNotification}))
    return false;
  return HasParentWindow();
}

void TRedarAzMView::Update() {
  // The animation's image count is brought up to date even if UpdateEx then refuses to run because
  // of a lock or a missing handle.
  if (fAnimation && fAnimation->ImageCount() != ImageCount()) fAnimation->SetImageCount(ImageCount());
  UpdateEx(true);
}

void TRedarAzMView::UpdateEx(bool UpdateCache) {
  if (!CanUpdate()) return;
  // At design time no layout is made; the window is only marked for repainting.
  if (!ComponentState().Contains(csDesigning)) {
    TFlagGuard updating(fUpdating, true);
    if (UpdateCache) DropAllCacheImages();
    UpdateCoords();
    // A bar that appears narrows the client area, which can reduce the columns, add rows and so
    // change the need for bars. The loop ends once the client size holds still, and the limit of
    // nine stops it if two states keep alternating.
    for (int32_t i = 0; i < 9; ++i) {
      const int32_t cw = GetClientWidth(), ch = GetClientHeight();
      // An automatic grid reflows when a bar changes the client width.
      UpdateCoords();
      const int32_t mx = MaximumViewX(), my = MaximumViewY();
      // After images were removed or the window grew, the view may lie past the end. With fViewY =
      // 900 and a new limit of 600 it is moved back to 600 and the change reported.
      if (fViewX > mx || fViewY > my) {
        fViewX = std::min(fViewX, mx);
        fViewY = std::min(fViewY, my);
        DoViewChange(0);
      }
      try {
        SetupScrollBars();
      } catch (...) {
        // Scroll-bar trouble never stops an update.
      }
      if (GetClientWidth() == cw && GetClientHeight() == ch) break;
    }
    // The last pass may have changed the client width after its own layout, so the final
    // coordinates are worked out once more.
    UpdateCoords();
    if (fAnimation) {
      fAnimation->SetViewWidth(GetClientWidth());
      fAnimation->SetViewHeight(GetClientHeight());
      fAnimation->SetCurrentImage(fSelectedImage);
    }
    CallBitmapChangeEvents();
  }
  Invalidate();
  // The frame flag includes the scroll bars in the repaint. Nothing is painted at once, as no
  // immediate update is requested.
  RedrawWindow(Handle(), nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN);
}

// ---------------------------------------------------------------------------
// Painting

void TRedarAzMView::Paint() {
  try {
    if (PaintTransitionFrame()) return;
    const int32_t cw = GetClientWidth(), ch = GetClientHeight();
    if (fLockPaint > 0 || !HandleAllocated() || cw <= 0 || ch <= 0) return;
    if (fBackBuffer->Width() != cw || fBackBuffer->Height() != ch || fBackBuffer->PixelFormat() != ie24RGB)
      fBackBuffer->Allocate(cw, ch, ie24RGB);
    // A window paint of part of the client area (a thumbnail delivered by a
    // loader) draws and copies only that part: the rest of the window keeps
    // what it shows.
    TRect clip = Rect(0, 0, cw, ch);
    bool partial = false;
    if (Painting() && !fAnimation && PartialPaintable()) {
      const TRect r = Intersect(PaintRect(), clip);
      if (!r.IsEmpty() && r != clip) {
        clip = r;
        partial = true;
      }
    }
    // While updates are locked the back buffer is not redrawn, and its last contents are copied to
    // the window again.
    if (fLockUpdate == 0) {
      if (fAnimation) {
        // If the animation has nothing new, the buffer still holds its last frame and is copied as
        // it is.
        if (fAnimation->NeedRefresh()) {
          PaintBackground(fBackBuffer.get());
          fAnimation->Display(fBackBuffer.get());
        }
      } else {
        if (partial)
          PaintPass(fBackBuffer.get(), &clip);
        else
          PaintTo(fBackBuffer.get());
        if (fDrawMouseSelection && TrackMouseSelection) DrawMouseSelection(fBackBuffer.get());
      }
    }
    BitBlt(Canvas(), clip.Left, clip.Top, clip.Width(), clip.Height(), fBackBuffer->VclBitmap()->Canvas(), clip.Left,
           clip.Top, SRCCOPY);
  } catch (...) {
    // A failing paint leaves the window partly painted; the failure goes to
    // the application's handler (shown once the paint is over).
    Application->HandleException(this);
  }
}

void TRedarAzMView::PaintBackground(TIEBitmap* Dest) {
  const int32_t cw = GetClientWidth(), ch = GetClientHeight();
  TBitmap* vb = Dest->VclBitmap();
  // A solid background goes straight into the pixels; the other styles
  // through the views' background painter (no image rectangle, no wallpaper:
  // the grid draws its own).
  if (fBackgroundStyle == iebsSolid || vb == nullptr)
    Dest->FillRect(0, 0, cw - 1, ch - 1, static_cast<double>(ColorToRGB(Background())));
  else
    IEDrawBackground(ComponentState(), vb->Canvas(), vb, fBackgroundStyle, Background(), 0, 0, cw, ch, 0, 0, 0, 0,
                     fChessboardSize, fChessboardBrushStyle, fGradientEndColor, nullptr, iewoNormal);
  TGraphic* g = fWallPaper->Graphic();
  // The size test also protects the tile loops below: a graphic of width or height 0 would make
  // their step 0, and they would not end.
  if (g == nullptr || g->Width() < 1 || g->Height() < 1 || vb == nullptr) return;
  TCanvas* c = vb->Canvas();
  switch (fWallPaperStyle) {
    case iewoNormal: c->Draw(0, 0, g); break;
    case iewoStretch: c->StretchDraw(TRect{0, 0, cw, ch}, g); break;
    case iewoTile:
      for (int32_t y = 0; y < ch; y += g->Height())
        for (int32_t x = 0; x < cw; x += g->Width()) c->Draw(x, y, g);
      break;
  }
}

void TRedarAzMView::EvictInvisible(int32_t first, int32_t last) {
  if (MaintainInvisibleImages < 0) return;
  // The look-ahead range is kept too, or images loaded in advance would be dropped in the same
  // pass. With images 20 to 39 visible, LookAhead 10 and MaintainInvisibleImages 5, those below 10
  // and above 49 are candidates.
  const int32_t keep = std::max(LookAhead, MaintainInvisibleImages);
  TCriticalSectionGuard lock(fThreadCS);
  for (int32_t i = 0; i < ImageCount(); ++i) {
    if (!(i < first - keep || i > last + keep)) continue;
    TIEMRedarAztry* rec = Entry(i);
    if (rec->StoreImage == nullptr || !CanReload(rec)) continue;
    // A bitmap on loan (the selected image's included) stays valid until it
    // is handed back, and an image a loader is delivering is left to it.
    if (IsOnLoan(rec) || IsLoadPending(i)) continue;
    fImageList->Delete(rec->StoreImage);
    // The cached picture stays. PaintPass counts an image with a cached picture as present, so it
    // does not load it again just to draw it.
    rec->StoreImage = nullptr;
  }
}

// The area a cell may draw on, in client coordinates: the thumbnail, its widest frame and, with
// text shown, a cell's width more on either side. The index must be valid, as it is not checked.
TRect TRedarAzMView::CellReach(int32_t idx) const {
  const TIEMRedarAztry* rec = fImageInfo[static_cast<size_t>(idx)].get();
  // With frame widths of 3, 2 and 1 this gives 5, so without text a 100-pixel cell at x = 120
  // reaches from 115 to 225, the right edge being exclusive.
  const int32_t frame = std::max({fThumbnailsBorderWidth, fSelectionWidth, fSelectionWidthNoFocus, 0}) + 2;
  const int32_t mx = frame + (fShowText ? fThumbWidth + fHorizBorder : 0);
  const int32_t x = rec->X - fViewX, y = rec->Y - fViewY;
  return TRect{x - mx, y - frame, x + fThumbWidth + mx, y + fThumbHeight + frame};
}

void TRedarAzMView::InvalidateCell(int32_t idx) {
  const TRect r = CellReach(idx);
  InvalidateRect(&r, false);
}

bool TRedarAzMView::PartialPaintable() const {
  const TGraphic* g = fWallPaper->Graphic();
  // A clipped pass fills its background with one colour and redraws only the cells that touch the
  // clip. Other backgrounds, a wallpaper, a thumbnail frame or drawing handlers need the full
  // pass.
  return fBackgroundStyle == iebsSolid && (g == nullptr || g->Empty()) && !fThumbnailFrame && !OnBeforeImageDraw &&
         !OnBeforeImageDrawEx && !OnImageDraw && !OnImageDraw2;
}

void TRedarAzMView::PaintTo(TIEBitmap* DestBitmap) { PaintPass(DestBitmap, nullptr); }

void TRedarAzMView::PaintPass(TIEBitmap* DestBitmap, const TRect* Clip) {
  if (DestBitmap == nullptr) return;
  // FillRect takes inclusive corners while the clip's right and bottom edges are exclusive, hence
  // the subtraction of 1.
  if (Clip != nullptr)
    DestBitmap->FillRect(Clip->Left, Clip->Top, Clip->Right - 1, Clip->Bottom - 1,
                         static_cast<double>(ColorToRGB(Background())));
  else
    PaintBackground(DestBitmap);
// Removing an image shifts the indexes and cells behind it, so the pass starts over with fresh
// counters on a newly painted background.
restart:
  const int32_t n = fDisplayMode == mdSingle && ImageCount() > 0 ? 1 : ImageCount();
  int32_t c = 0;
  // Playing starts the round at the visible frame and wraps at the end of the list; in single mode
  // n is 1, so that frame is the only one drawn.
  if ((fPlaying || fDisplayMode == mdSingle) && ImageCount() > 0) c = std::clamp(fVisibleFrame, 0, ImageCount() - 1);
  const bool previous = fAllDisplayed;
  // Stays true only if the previous pass showed everything and this one finds no visible image
  // missing. OnAllDisplayed therefore reports the change to a complete display, not each complete
  // pass.
  bool remembered = previous;
  fAllDisplayed = true;
  // Missing visible images are queued in drawing order at the number of
  // them queued before in the pass; at the number of cells drawn before
  // them they would fall behind look-ahead requests once the first cells
  // have their pixels, and the screen would wait for those. (The loader also
  // takes the images on screen first.)
  int32_t first = -1, last = ImageCount() - 1, queuedVisible = 0;
  for (int32_t j = 0; j < n; ++j) {
    // With four cells the handler gets 0, 25, 50 and 75 here, and 100 after the loop.
    if (OnDrawProgress && n > 1) OnDrawProgress(this, TruncI(static_cast<double>(j) / n * 100), c);
    TIEMRedarAztry* rec = Entry(c);
    if (IsVisible(c)) {
      if (first == -1) first = c;
      if (rec->StoreImage == nullptr && rec->CacheImage == nullptr) {
        remembered = false;
        // The selected image is not queued but loaded at once. The same happens to the others when
        // there are no loader threads or the queue refuses the request.
        const bool queued = c != fSelectedImage && ThreadPoolSize > 0 && QueueImageLoad(c, queuedVisible);
        if (queued) ++queuedVisible;
        if (!queued && !LoadImageNow(c) && fRemoveCorrupted) {
          RemoveRedarAztry(c);
          PaintBackground(DestBitmap);
          Clip = nullptr;  // the cells moved: all of them again
          goto restart;
        }
        // Loading can change the list of records, so the pointer is fetched again before it is
        // used.
        rec = Entry(c);
      }
      const bool selected =
          (c == fSelectedImage || (fEnableMultiSelect && IsSelected(c))) && fVisibleSelection && fDisplayMode == mdGrid;
      if (rec->StoreImage == nullptr && rec->CacheImage == nullptr) fAllDisplayed = false;
      // Only the drawing is skipped outside the clip. Such cells still take part in loading and in
      // finding first and last, which must describe the whole window even in a partial paint.
      if (Clip == nullptr || !Intersect(CellReach(c), *Clip).IsEmpty()) DrawCell(DestBitmap, rec, c, selected);
    } else if (first != -1 && last == ImageCount() - 1) {
      // Set at the first hidden cell after the visible run: if cells 4 to 11 of 30 are visible, c
      // is 12 here and last becomes 11. If the run reaches the end of the list, last keeps its
      // starting value.
      last = c - 1;
    }
    c = c + 1 >= ImageCount() ? 0 : c + 1;
  }
  if (LookAhead > 0 && ThreadPoolSize > 0 && last + 1 < ImageCount()) {
    fLookAheadList.clear();
    // Cut at the end of the list: with 30 images, last = 24 and LookAhead = 10, only the five
    // images 25 to 29 are considered.
    const int32_t k = std::min(LookAhead, ImageCount() - 1 - last);
    for (int32_t i = last + 1; i <= last + k; ++i) {
      const TIEMRedarAztry* rec = Entry(i);
      if (rec->StoreImage == nullptr && rec->CacheImage == nullptr) {
        fLookAheadList.push_back(i);
        // The position ImageCount() lies behind those given to visible images, which are smaller
        // than the number of images.
        QueueImageLoad(i, ImageCount());
      }
    }
  }
  PublishWanted(first, first == -1 ? -1 : last);
  // If no cell was visible, first is -1 and last is the final index, so no image falls outside the
  // kept range and nothing is evicted.
  EvictInvisible(first, last);
  if (OnDrawProgress && n > 1) OnDrawProgress(this, 100, 0);
  if (OnAllDisplayed && fAllDisplayed && !remembered) OnAllDisplayed(this);
}

}  // namespace ie
