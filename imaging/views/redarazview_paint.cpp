// TRedarAzView painting: the back buffer is rendered (PaintToEx) when it is
// dirty and copied to the window inside the window's paint; nothing is drawn
// outside painting.
#include <algorithm>

#include "imaging/io/redarazio.h"
#include "imaging/views/redarazview.h"
#include "platform/graphics/blit.h"

namespace ie {

void TRedarAzView::Paint() {
  try {
    if (!HandleAllocated()) return;
    const int32_t cw = GetClientWidth();
    const int32_t ch = GetClientHeight();
    if (!((CanPaint() && cw != 0 && ch != 0) || fOffscreenPaint)) return;
    if (ComponentState().Contains(csDesigning)) {
      TCanvas* c = Canvas();
      c->Brush()->SetColor(Background());
      c->Brush()->SetStyle(bsSolid);
      c->FillRect(Rect(0, 0, Width(), Height()));
      return;
    }
    if (fLockPaint == 0) {
      TRect rc;
      if (fFullUpdateRequest) {
        rc = Rect(0, 0, cw, ch);
      } else {
        rc = Canvas()->ClipRect();
        if (rc.Right == 0 || rc.Bottom == 0) rc = Rect(0, 0, cw, ch);
      }
      PaintRect(rc);
      if (OnDrawCanvas) OnDrawCanvas(this, Canvas(), Rect(0, 0, cw, ch));
    }
    fFullUpdateRequest = false;
    if (OnPaint) OnPaint(this);
    if (fFirstTimeSetCursor && fAutoCursors) {
      fFirstTimeSetCursor = false;
      SetCursor(fCursor);
    }
  } catch (...) {
    // A failing render leaves the window partly painted.
  }
}

void TRedarAzView::PaintRect(const TRect& rc) {
  if (!CanPaint() && !fOffscreenPaint) return;
  if (!fTBitmap) return;
  const int32_t cw = GetClientWidth();
  const int32_t ch = GetClientHeight();
  if (fTBitmap->Width() != cw || fTBitmap->Height() != ch) {
    fTBitmap->Allocate(cw, ch, ie24RGB);
    fDBToDraw = true;
  }
  if (fDBToDraw) {
    PaintToEx(fTBitmap.get(), nullptr, &rc, true, true);
    if (OnDrawBackBuffer) OnDrawBackBuffer(this);
    fDBToDraw = false;
  }
  const int32_t w = std::min(rc.Right - rc.Left, cw);
  const int32_t h = std::min(rc.Bottom - rc.Top, ch);
  if (w <= 0 || h <= 0 || !HandleAllocated()) return;
  BitBlt(Canvas(), rc.Left, rc.Top, w, h, fTBitmap->VclBitmap()->Canvas(), rc.Left, rc.Top, SRCCOPY);
  // A re-created window is announced to the input/output component.
  if (Handle() != fLastHandle) {
    GetIO()->RecreatedTRedarAzViewHandle();
    fLastHandle = Handle();
  }
}

void TRedarAzView::PaintToEx(TIEBitmap* ABitmap, void** ABitmapScanline, const TRect* UpdRect, bool drawBackground,
                             bool drawGadgets) {
  (void)drawGadgets;
  SyncLayers();
  UpdateVisibleArea();
  BuildLookupTables();
  if (ABitmap == nullptr || ABitmap->PixelFormat() != ie24RGB) return;
  const int32_t W = ABitmap->Width();
  const int32_t H = ABitmap->Height();
  auto background = [&] {
    if (!drawBackground) return;
    const TColor c = ColorToRGB(Background());
    if (UpdRect)
      ABitmap->FillRect(std::max(UpdRect->Left, 0), std::max(UpdRect->Top, 0), std::min(UpdRect->Right, W - 1),
                        std::min(UpdRect->Bottom, H - 1), static_cast<double>(c));
    else
      ABitmap->Fill(static_cast<double>(c));
  };
  if (ComponentState().Contains(csDesigning) || fIEBitmap->Width() == 0 || fIEBitmap->Height() == 0) {
    background();
    return;
  }
  if (fIEBitmap->HasAlphaChannel()) {
    TIEBitmap* a = fIEBitmap->AlphaChannel();
    if (a->Width() != fIEBitmap->Width() || a->Height() != fIEBitmap->Height()) return;
  }
  bool drawn = false;
  for (int32_t i = 0; i < LayersCount(); ++i) {
    TIELayer* l = Layer(i);
    TIEBitmap* b = l->Bitmap();
    if (!l->Visible || frx == 0 || fry == 0 || b == nullptr) continue;
    if (b->Width() < fMinBitmapSize && b->Height() < fMinBitmapSize) continue;
    if (!drawn) {
      // The background is skipped when an opaque image covers everything.
      const bool covers = fOffX <= 0 && fOffY <= 0 && frx >= W && fry >= H;
      const bool opaque =
          (!fEnableAlphaChannel || !b->HasAlphaChannel() || b->AlphaChannel()->Full()) && l->Transparency > 254;
      if (!(covers && opaque)) background();
    }
    const TResampleFilter filter = fStable < 1 && (fZoomX != 100 || fZoomY != 100) ? fZoomFilter : rfNone;
    // View placement through the view's windows of the lookup tables, so
    // that drawing matches XScr2Bmp / YScr2Bmp.
    std::unique_ptr<void*[]> rows;
    if (ABitmapScanline) {
      rows.reset(new void*[static_cast<size_t>(H)]);
      std::copy(ABitmapScanline, ABitmapScanline + H, rows.get());
    }
    std::unique_ptr<int32_t[]> xl, yl;
    if (fXScr2BmpSize >= frx && fYScr2BmpSize >= fry) {
      xl.reset(new int32_t[static_cast<size_t>(frx)]);
      yl.reset(new int32_t[static_cast<size_t>(fry)]);
      std::copy_n(fGXScr2Bmp.begin() + fXScr2Bmp, frx, xl.get());
      std::copy_n(fGYScr2Bmp.begin() + fYScr2Bmp, fry, yl.get());
    }
    b->RenderToTIEBitmap(ABitmap, rows, xl, yl, UpdRect, fOffX, fOffY, frx, fry, fo1x, fo1y, fo2x, fo2y,
                         fEnableAlphaChannel, false, l->Transparency, filter, true, ielNormal);
    AfterDrawLayer(i, ABitmap, UpdRect);
    drawn = true;
  }
  if (!drawn) background();
}

void TRedarAzView::DrawTo(TCanvas* ACanvas) {
  if (!fTBitmap || ACanvas == nullptr || frx <= 0 || fry <= 0) return;
  BitBlt(ACanvas, 0, 0, frx, fry, fTBitmap->VclBitmap()->Canvas(), fOffX, fOffY, SRCCOPY);
}

}  // namespace ie
