// TRedarAzView painting: the back buffer is rendered (PaintToEx) when it is
// dirty and copied to the window inside the window's paint; nothing is drawn
// outside painting.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "imaging/io/redarazio.h"
#include "imaging/model/drawhelpers.h"
#include "imaging/model/geometry.h"
#include "imaging/model/iecanvas.h"
#include "imaging/model/renderturned.h"
#include "imaging/routines/resample.h"
#include "imaging/routines/rotate.h"
#include "imaging/views/drawbackground.h"
#include "imaging/views/redarazview.h"
#include "imaging/views/viewglobals.h"
#include "platform/graphics/blit.h"

namespace ie {

void TRedarAzView::Paint() {
  try {
    if (!HandleAllocated()) return;
    if (PaintTransitionFrame()) return;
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
      PaintVideo();
      PaintSelectionOverlay(Canvas());
      PaintRubberBand(Canvas());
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
  if (!HandleAllocated()) return;
  if (fDrawVersion) {
    Canvas()->Brush()->SetStyle(bsClear);
    Canvas()->TextOut(2, 2, RedarAzVersion());
  }
  if (!fInteractionHint.empty() && fEnableInteractionHints) {
    int32_t x = fInteractionHintPos.X, y = fInteractionHintPos.Y;
    IEDrawHintBoxTranslucent(Canvas(), x, y, fInteractionHint, fInteractionHintMinText);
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
  // A screen of up to 23 bits per pixel takes a scaled (halftoned) copy; a
  // navigator that marks the main view's area shades around it; otherwise,
  // and on a remote session, a plain copy. (The copies are one to one, so the
  // plain and scaled ones show the same pixels here; the platform has no
  // video-for-windows drawing, whose copy is the plain one too.)
  TCanvas* back = fTBitmap->VclBitmap()->Canvas();
  if ((fUseDrawDibDraw || IEGlobalScreenDepth <= 8) && !IEGlobalRemoteSession)
    BitBlt(Canvas(), rc.Left, rc.Top, w, h, back, rc.Left, rc.Top, SRCCOPY);
  else if (IEGlobalScreenDepth <= 23 && !IEGlobalRemoteSession)
    StretchBlt(Canvas(), rc.Left, rc.Top, w, h, back, rc.Left, rc.Top, w, h, SRCCOPY);
  else if (fIsNavigator && fNavigatorOptions.Contains(ienoMARKOUTER))
    PaintMarkedNavigator(rc, w, h);
  else
    BitBlt(Canvas(), rc.Left, rc.Top, w, h, back, rc.Left, rc.Top, SRCCOPY);
  // A re-created window is announced to the input/output component.
  if (Handle() != fLastHandle) {
    GetIO()->RecreatedTRedarAzViewHandle();
    fLastHandle = Handle();
  }
}

// The navigator's window copy: the back buffer with the band between the
// image and the marked rectangle (the main view's area) darkened.
void TRedarAzView::PaintMarkedNavigator(const TRect& rc, int32_t w, int32_t h) {
  const int32_t cw = GetClientWidth(), ch = GetClientHeight();
  if (!fMarkedCopy) {
    fMarkedCopy = std::make_unique<TIEBitmap>();
    fMarkedCopy->SetLocation(ieTBitmap);
  }
  if (fMarkedCopy->Width() != cw || fMarkedCopy->Height() != ch || fMarkedCopy->PixelFormat() != ie24RGB) {
    fMarkedCopy->Allocate(cw, ch, ie24RGB);
    if (fMarkedCopy->HasAlphaChannel()) fMarkedCopy->AlphaChannel()->Fill(255);
  }
  TCanvas* copy = fMarkedCopy->VclBitmap()->Canvas();
  BitBlt(copy, rc.Left, rc.Top, w, h, fTBitmap->VclBitmap()->Canvas(), rc.Left, rc.Top, SRCCOPY);
  const TIELayer* L = CurrentLayer();
  if (L != nullptr && fSel) {
    const TIEDrawingInfo& d = L->DrawingInfo;
    IEShadeAroundRect(copy, d.XDst, d.YDst, d.WidthDst, d.HeightDst, L->ConvXBmp2Scr(SelX1()), L->ConvYBmp2Scr(SelY1()),
                      L->ConvXBmp2Scr(SelX2() + 1), L->ConvYBmp2Scr(SelY2() + 1));
  }
  BitBlt(Canvas(), rc.Left, rc.Top, w, h, copy, rc.Left, rc.Top, SRCCOPY);
}

namespace {
// Records where a layer was drawn.
void SetDrawn(TIEDrawingInfo& d, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc, int32_t ySrc,
              int32_t dxSrc, int32_t dySrc) {
  d.XDst = xDst;
  d.YDst = yDst;
  d.WidthDst = dxDst;
  d.HeightDst = dyDst;
  d.XSrc = xSrc;
  d.YSrc = ySrc;
  d.WidthSrc = dxSrc;
  d.HeightSrc = dySrc;
}
}  // namespace

struct TRedarAzView::TPaintTarget {
  TIEBitmap* Bitmap;
  void** Rows;
  TBitmap* Platform = nullptr;
  // The platform bitmap behind Bitmap (moving Bitmap there when it is not;
  // a caller's row table then no longer applies).
  TBitmap* Vcl() {
    if (!Platform) {
      if (Bitmap->Location() != ieTBitmap) Rows = nullptr;
      Platform = Bitmap->VclBitmap();
    }
    return Platform;
  }
  TCanvas* Canvas() { return Vcl()->Canvas(); }
};

void TRedarAzView::PaintToEx(TIEBitmap* ABitmap, void** ABitmapScanline, const TRect* UpdRect, bool drawBackground,
                             bool drawGadgets) {
  if (ImageInBackgroundWork()) {
    // A worker writes the image: only what is not the image is drawn.
    if (drawBackground && ABitmap != nullptr && ABitmap->PixelFormat() == ie24RGB) {
      TPaintTarget T{ABitmap, ABitmapScanline};
      BackgroundStep(T, UpdRect);
    }
    return;
  }
  SyncLayers();
  UpdateVisibleArea();
  BuildLookupTables();
  if (ABitmap == nullptr || ABitmap->PixelFormat() != ie24RGB) return;
  TPaintTarget T{ABitmap, ABitmapScanline};
  if (ComponentState().Contains(csDesigning) || fIEBitmap->Width() == 0 || fIEBitmap->Height() == 0) {
    if (drawBackground) BackgroundStep(T, UpdRect);
    return;
  }
  if (fIEBitmap->HasAlphaChannel()) {
    TIEBitmap* a = fIEBitmap->AlphaChannel();
    if (a->Width() != fIEBitmap->Width() || a->Height() != fIEBitmap->Height()) return;
  }
  const int32_t W = ABitmap->Width();
  const int32_t H = ABitmap->Height();
  bool first = true;
  for (int32_t i = 0; i < LayersCount(); ++i) {
    TIELayer* l = Layer(i);
    TIEBitmap* b = l->Bitmap();
    if (!l->Visible || frx == 0 || fry == 0 || b == nullptr) continue;
    if (b->Width() < fMinBitmapSize && b->Height() < fMinBitmapSize) continue;

    // The mask: the layer above when it is one, or the soft-crop mask.
    TIELayer* mask = nullptr;
    std::unique_ptr<TIELayer> softMask;
    if (TIELayer* next = Layer(i + 1); next && next->IsMask && !l->IsMask && l->Rotate() == 0) {
      mask = next;
    } else if (i > 0 && fSoftCrop == iesfAlphaBlend) {
      auto m = std::make_unique<TIEBitmap>(b->Width(), b->Height(), ie8g);
      m->Fill(255);
      softMask = std::make_unique<TIELayer>(this, m.release(), true);
      softMask->PosX = l->PosX;
      softMask->PosY = l->PosY;
      softMask->ResizedWidth = l->ResizedWidth;
      softMask->ResizedHeight = l->ResizedHeight;
      mask = softMask.get();
    }
    std::unique_ptr<TIEBitmap> savedAlpha;
    if (mask) LayerMaskStep(l, mask, savedAlpha);

    const bool ownSize = l->ResizedWidth != 0 || l->ResizedHeight != 0;
    TResampleFilter filter = rfNone;
    if (fStable < 1 && (ownSize || fZoomX != 100 || fZoomY != 100))
      filter = l->UseResampleFilter ? l->ResampleFilter : fZoomFilter;
    const bool free = !fLayersSync && (LayersCount() > 1 || ownSize || l->PosX != 0 || l->PosY != 0);
    // View placement through the view's windows of the lookup tables, so
    // that drawing matches XScr2Bmp / YScr2Bmp.
    std::unique_ptr<int32_t[]> xl, yl;
    if (!free && fXScr2BmpSize >= frx && fYScr2BmpSize >= fry) {
      xl.reset(new int32_t[static_cast<size_t>(frx)]);
      yl.reset(new int32_t[static_cast<size_t>(fry)]);
      std::copy_n(fGXScr2Bmp.begin() + fXScr2Bmp, frx, xl.get());
      std::copy_n(fGYScr2Bmp.begin() + fYScr2Bmp, fry, yl.get());
    }
    // A layer placed freely is placed before the background when that tells
    // what it covers (a magnifier first reads what is drawn under it).
    std::optional<TFreePlacement> placed;
    if (first && drawBackground) {
      // Skipped under an opaque image that covers everything (one blended
      // by a render operation reads what is under it); elsewhere the area an
      // opaque first layer fills is left to it.
      // A layer placed freely (moved, resized, or one of several) covers
      // the view only where its placement puts it, whatever the view's
      // offsets say: the covered area below tells.
      const bool covers = !free && fOffX <= 0 && fOffY <= 0 && frx >= W && fry >= H;
      const bool opaque = (!fEnableAlphaChannel || !b->HasAlphaChannel() || b->AlphaChannel()->Full()) &&
                          l->Transparency > 254 && l->Operation == ielNormal;
      if (!(covers && opaque)) {
        TRect covered{0, 0, 0, 0};
        if (!free) {
          covered = b->RenderToTIEBitmapCover(ABitmap, xl.get(), yl.get(), UpdRect, fOffX, fOffY, frx, fry, fo1x, fo1y,
                                              fo2x, fo2y, fEnableAlphaChannel, l->Transparency, filter, l->Operation);
        } else if (!(i > 0 && l->Magnify.Enabled && l->Magnify.Rate >= 1)) {
          placed = PlaceLayerFree(i, nullptr, filter);
          const TFreePlacement& p = *placed;
          // A layer drawn turned through its alpha channel covers nothing.
          if (!p.Turned)
            covered = p.Bitmap->RenderToTIEBitmapCover(ABitmap, nullptr, nullptr, UpdRect, p.xDst, p.yDst, p.dxDst,
                                                       p.dyDst, p.xSrc, p.ySrc, p.dxSrc, p.dySrc, fEnableAlphaChannel,
                                                       l->Transparency, filter, l->Operation);
        }
        BackgroundStep(T, UpdRect, covered);
      }
    }

    if (free) {
      DrawLayerFree(T, i, UpdRect, filter, first && fBackgroundStyle == iebsSolid, placed ? &*placed : nullptr);
    } else {
      std::unique_ptr<void*[]> rows;
      if (T.Rows) {
        rows.reset(new void*[static_cast<size_t>(H)]);
        std::copy(T.Rows, T.Rows + H, rows.get());
      }
      b->RenderToTIEBitmap(ABitmap, rows, xl, yl, UpdRect, fOffX, fOffY, frx, fry, fo1x, fo1y, fo2x, fo2y,
                           fEnableAlphaChannel, false, l->Transparency, filter, true, l->Operation, &l->KeptResample());
      l->ClientAreaBox = TRect{fOffX, fOffY, fOffX + frx, fOffY + fry};
      SetDrawn(l->DrawingInfo, fOffX, fOffY, frx, fry, fo1x, fo1y, fo2x, fo2y);
    }
    AfterDrawLayer(i, ABitmap, UpdRect);
    if (drawGadgets) DrawLayerGadgets(T, i);
    if (OnDrawLayer) OnDrawLayer(this, ABitmap, i);
    if (mask) LayerMaskRestore(l, savedAlpha);
    first = false;
  }
  DrawSoftCrop(T);
  if (first && drawBackground) BackgroundStep(T, UpdRect);
  if (drawGadgets) DrawPixelGrid(T);
}

// ---------------------------------------------------------------------------
// Background

void TRedarAzView::BackgroundStep(TPaintTarget& T, const TRect* UpdRect, const TRect& Covered) {
  const int32_t W = T.Bitmap->Width();
  const int32_t H = T.Bitmap->Height();
  const bool skip = Covered.Right > Covered.Left && Covered.Bottom > Covered.Top;
  const bool plain = !OnDrawBackground && fBackgroundStyle == iebsSolid &&
                     (!fWallPaper || !fWallPaper->Graphic() || fWallPaper->Graphic()->Empty());
  if (plain) {
    // A solid fill straight into the rows (what the canvas would paint), of
    // the update rectangle (corners included) less the covered area: the
    // bands above and below it and the parts beside it.
    const double c = static_cast<double>(ColorToRGB(Background()));
    const int32_t x1 = UpdRect ? std::max(UpdRect->Left, 0) : 0, y1 = UpdRect ? std::max(UpdRect->Top, 0) : 0;
    const int32_t x2 = UpdRect ? std::min(UpdRect->Right, W - 1) : W - 1;
    const int32_t y2 = UpdRect ? std::min(UpdRect->Bottom, H - 1) : H - 1;
    if (!skip) {
      if (UpdRect)
        T.Bitmap->FillRect(x1, y1, x2, y2, c);
      else
        T.Bitmap->Fill(c);
      return;
    }
    auto fill = [&](int32_t l, int32_t t, int32_t r, int32_t b) {
      l = std::max(l, x1);
      t = std::max(t, y1);
      r = std::min(r, x2);
      b = std::min(b, y2);
      if (l <= r && t <= b) T.Bitmap->FillRect(l, t, r, b, c);
    };
    fill(x1, y1, x2, Covered.Top - 1);
    fill(x1, Covered.Bottom, x2, y2);
    fill(x1, Covered.Top, Covered.Left - 1, Covered.Bottom - 1);
    fill(Covered.Right, Covered.Top, x2, Covered.Bottom - 1);
    return;
  }
  TCanvas* c = T.Canvas();
  if (UpdRect) c->IntersectClipRect(TRect{UpdRect->Left, UpdRect->Top, UpdRect->Right + 1, UpdRect->Bottom + 1});
  // Drawing that goes through the canvas leaves the covered area alone.
  if (skip) c->ExcludeClipRect(Covered);
  bool handled = false;
  if (OnDrawBackground) OnDrawBackground(this, c, TRect{0, 0, W, H}, handled);
  if (!handled)
    IEDrawBackground(ComponentState(), c, T.Vcl(), fBackgroundStyle, Background(), 0, 0, W, H, fOffX, fOffY,
                     fOffX + frx, fOffY + fry, fChessboardSize, fChessboardBrushStyle, fGradientEndColor,
                     fWallPaper.get(), fWallPaperStyle);
  c->SelectClipRgn(nullptr);
}

void TRedarAzView::DrawBackgroundToCanvas(TCanvas* ACanvas, int32_t iWidth, int32_t iHeight) {
  if (iWidth == -1 && iHeight == -1) {
    iWidth = Width();
    iHeight = Height();
  }
  IEDrawBackground(ComponentState(), ACanvas, nullptr, fBackgroundStyle, Background(), 0, 0, iWidth, iHeight, 0, 0, 0,
                   0, fChessboardSize, fChessboardBrushStyle, fGradientEndColor, fWallPaper.get(), fWallPaperStyle);
}

// ---------------------------------------------------------------------------
// Mask step

void TRedarAzView::LayerMaskStep(TIELayer* L, TIELayer* M, std::unique_ptr<TIEBitmap>& Saved) {
  TIEBitmap* b = L->Bitmap();
  if (L->CachedLayerMask()) {
    // The cached mask itself stands in for the alpha channel and goes back
    // to the cache afterwards: the same alpha from paint to paint, so that
    // what is kept of the layer's drawing stays (pixelwatch.h).
    b->AlphaChannel();
    Saved = b->SetAlphaChannel(L->TakeCachedLayerMask());
    return;
  }
  TIEBitmap* m = M->Bitmap();
  const int32_t w = b->Width(), h = b->Height();
  const int32_t mw = m ? m->Width() : 0, mh = m ? m->Height() : 0;
  const int32_t LW = L->Width(), LH = L->Height(), MW = M->Width(), MH = M->Height();
  // An empty layer or mask has nothing to limit (and no scale to divide by).
  if (w <= 0 || h <= 0 || mw <= 0 || mh <= 0 || MW <= 0 || MH <= 0) return;
  if (m->PixelFormat() != ie8g) {
    m->RemoveAlphaChannel(false, 0);
    m->SetPixelFormat(ie8g);
  }
  TIEBitmap* old = b->AlphaChannel();  // fully opaque when missing
  auto alpha = std::make_unique<TIEBitmap>(w, h, ie8g);
  const double E = static_cast<double>(MW) / mw;
  const double K = static_cast<double>(MH) / mh;
  const bool soft = fSoftCrop == iesfAlphaBlend;
  TIEBitmap* b0 = Layer(0)->Bitmap();
  const int32_t W0 = b0->Width(), H0 = b0->Height();
  std::vector<int32_t> D(static_cast<size_t>(w));
  std::vector<uint8_t> colSoft(static_cast<size_t>(w), 0);
  for (int32_t j = 0; j < w; ++j) {
    D[static_cast<size_t>(j)] =
        static_cast<int32_t>(std::nearbyint((static_cast<double>(j) * LW / w - M->PosX + L->PosX) / E));
    const double x0 = std::nearbyint(E * D[static_cast<size_t>(j)]) + M->PosX;
    colSoft[static_cast<size_t>(j)] = soft && (x0 < 0 || x0 > W0);
  }
  const uint8_t sv = static_cast<uint8_t>(std::clamp(fSoftCropValue, 0, 255));
  for (int32_t r = 0; r < h; ++r) {
    const int32_t y = static_cast<int32_t>(std::nearbyint((static_cast<double>(r) * LH / h - M->PosY + L->PosY) / K));
    const auto* mrow = static_cast<const uint8_t*>(m->GetScanLine(std::clamp(y, 0, mh - 1)));
    const auto* orow = static_cast<const uint8_t*>(old->GetScanLine(r));
    auto* nrow = static_cast<uint8_t*>(alpha->GetScanLine(r));
    const double y0 = std::nearbyint(K * y) + M->PosY;
    const bool rowSoft = soft && (y0 < 0 || y0 > H0);
    const bool rowInside = y >= 0 && y < mh;
    for (int32_t j = 0; j < w; ++j) {
      const int32_t dj = D[static_cast<size_t>(j)];
      uint8_t v = rowInside && dj >= 0 && dj < mw ? mrow[dj] : 0;
      if (colSoft[static_cast<size_t>(j)] || rowSoft) v = sv;
      nrow[j] = std::min(orow[j], v);
    }
  }
  alpha->SetFull(false);
  Saved = b->SetAlphaChannel(std::move(alpha));
}

void TRedarAzView::LayerMaskRestore(TIELayer* L, std::unique_ptr<TIEBitmap>& Saved) {
  if (!Saved) return;
  std::unique_ptr<TIEBitmap> used = L->Bitmap()->SetAlphaChannel(std::move(Saved));
  if (!L->CachedLayerMask()) L->SetCachedLayerMask(std::move(used));
}

// ---------------------------------------------------------------------------
// Free placement

namespace {
// Whether the turn kept in c was made of b at W x H by Angle.
bool SameTurn(const TIELayer::TRotationCache& c, TIEBitmap* b, int32_t W, int32_t H, double Angle) {
  return c.Source == b && c.SourceWidth == b->Width() && c.SourceHeight == b->Height() && c.Width == W &&
         c.Height == H && c.PixelFormat == b->PixelFormat() && c.Angle == Angle;
}

// Records in c what its turn is made of.
void SetTurn(TIELayer::TRotationCache& c, TIEBitmap* b, int32_t W, int32_t H, double Angle) {
  c.Source = b;
  c.SourceWidth = b->Width();
  c.SourceHeight = b->Height();
  c.Width = W;
  c.Height = H;
  c.PixelFormat = b->PixelFormat();
  c.Angle = Angle;
}

// A turned bitmap is made again in part when a change reaches no more than
// this share of it (1 / kPartialShare); a larger change is drawn from the
// layer's pixels until it stays as it is.
constexpr int64_t kPartialShare = 4;

// Whether the turned bitmap kept in c (SameTurn of b) still shows b: as it
// was, or made again where a change of b reaches it (its rows noted on the
// turned bitmap, so that what is reduced of it is made again too); false
// when b changed more than that.
bool KeptTurnShows(TIELayer::TRotationCache& c, TIEBitmap* b) {
  const bool verify = c.Verify;
  c.Verify = false;
  const TRect changed = c.Watch.Check(b, verify);
  if (changed.IsEmpty()) return true;
  TIEBitmap* t = c.Bitmap.get();
  // The layer at its own size: the turned canvas pixels of the change.
  if (!t || b->Width() != c.Width || b->Height() != c.Height || !b->HasAlphaChannel() || !t->HasAlphaChannel())
    return false;
  const TRect r = TIENearestTurn(c.Width, c.Height, c.Angle).CanvasBounds(changed);
  if (int64_t{r.Width()} * r.Height() * kPartialShare > int64_t{t->Width()} * t->Height()) return false;
  return IERotateAnyFormatRect(b, t, 0, c.Angle, r) &&
         IERotateAnyFormatRect(b->AlphaChannel(), t->AlphaChannel(), 0, c.Angle, r);
}
}  // namespace

TIEBitmap* TRedarAzView::RotatedLayerBitmap(TIELayer* L, int32_t W, int32_t H) {
  TIEBitmap* b = L->Bitmap();
  TIELayer::TRotationCache& c = L->RotationCache();
  if (c.Bitmap && SameTurn(c, b, W, H, L->Rotate()) && KeptTurnShows(c, b)) return c.Bitmap.get();
  // The layer at its display size with an alpha channel, so that the
  // corners the turn uncovers stay transparent.
  TIEBitmap sized;
  TIEBitmap* src = b;
  if (b->Width() != W || b->Height() != H) {
    sized.Allocate(W, H, b->PixelFormat());
    IEResampleBitmap(b, &sized, rfNone);
    src = &sized;
  }
  src->AlphaChannel();
  auto turned = std::make_unique<TIEBitmap>();
  IERotateAnyFormat(src, turned.get(), 0, L->Rotate(), {}, nullptr);
  auto turnedAlpha = std::make_unique<TIEBitmap>();
  IERotateAnyFormat(src->AlphaChannel(), turnedAlpha.get(), 0, L->Rotate(), {}, nullptr);
  turnedAlpha->SetFull(false);
  turned->SetAlphaChannel(std::move(turnedAlpha));
  c.Bitmap = std::move(turned);
  L->KeptResample().Drop();  // it may have been made of the turn before
  SetTurn(c, b, W, H, L->Rotate());
  c.Watch.Take(b, true);
  c.Verify = false;
  return c.Bitmap.get();
}

TRedarAzView::TFreePlacement TRedarAzView::PlaceLayerFree(int32_t i, TPaintTarget* T, TResampleFilter Filter) {
  TIELayer* l = Layer(i);
  TIEBitmap* b = l->Bitmap();
  int32_t W = l->Width(), H = l->Height();
  int32_t posX = l->PosX, posY = l->PosY;
  bool turned = false;
  if (l->Rotate() != 0 && W > 0 && H > 0) {
    // A layer shown at its bitmap's size, blended plainly through its alpha
    // channel, whose turned bitmap would have to be made anew (a new layer
    // or angle, or pixels changed beyond what is made again in part) is
    // drawn turned straight from its pixels instead (its turned canvas only
    // measured here): a layer that changes at every paint is never turned
    // whole. The turned bitmap is made at the first paint that finds the
    // layer as it was, and kept: reading it costs less than turning the
    // shown pixels again at every scroll step, and a change such as a brush
    // stroke makes it again only where the stroke reaches.
    const TIENearestTurn turn(W, H, l->Rotate());
    turned = b && b->Width() == W && b->Height() == H && b->PixelFormat() == ie24RGB && fEnableAlphaChannel &&
             l->Operation == ielNormal && !(i > 0 && l->Magnify.Enabled && l->Magnify.Rate >= 1) &&
             !IEIsRightAngleMultiple(l->Rotate()) && turn.Width() > 0;
    if (turned) {
      TIELayer::TRotationCache& c = l->RotationCache();
      bool unchanged = false;
      if (SameTurn(c, b, W, H, l->Rotate())) {
        if (c.Bitmap) {
          unchanged = KeptTurnShows(c, b);
        } else {
          // Drawn from its pixels at the paint before: the turn is made
          // once they stayed as they were.
          unchanged = c.Watch.Check(b, c.Verify).IsEmpty();
          c.Verify = false;
        }
      }
      if (unchanged) {
        turned = false;  // the kept turned bitmap, or one made now
      } else {
        c = TIELayer::TRotationCache{};
        l->KeptResample().Drop();  // it may have been made of the turn before
        SetTurn(c, b, W, H, l->Rotate());
        c.Watch.Take(b, false);
      }
    }
    if (!turned) b = RotatedLayerBitmap(l, W, H);
    std::array<TPoint, 4> corners{TPoint{0, 0}, TPoint{W, 0}, TPoint{W, H}, TPoint{0, H}};
    IERotatePoints(corners, l->Rotate(), static_cast<int32_t>(W * l->RotateCenterX),
                   static_cast<int32_t>(H * l->RotateCenterY));
    int32_t minX = corners[0].X, minY = corners[0].Y;
    for (const TPoint& c : corners) {
      minX = std::min(minX, c.X);
      minY = std::min(minY, c.Y);
    }
    for (size_t k = 0; k < 4; ++k)
      l->DrawingInfo.RotatedDest[k] =
          TPoint{static_cast<int32_t>((corners[k].X + l->PosX) * fZoomX / 100.0) + fOffX - fViewX,
                 static_cast<int32_t>((corners[k].Y + l->PosY) * fZoomY / 100.0) + fOffY - fViewY};
    posX += minX;
    posY += minY;
    W = turned ? turn.Width() : b->Width();
    H = turned ? turn.Height() : b->Height();
  }
  if (T && i > 0 && l->Magnify.Enabled && l->Magnify.Rate >= 1) Magnify(*T, l, Filter);
  const int32_t w = turned ? W : b->Width(), h = turned ? H : b->Height();
  // The client column of a bitmap column, moved by one step when the
  // conversion back lands on another column.
  auto toScrX = [this](int32_t bx) {
    int32_t x = XBmp2Scr(bx);
    if (XScr2Bmp(x) < bx)
      ++x;
    else if (XScr2Bmp(x) > bx)
      --x;
    return x;
  };
  auto toScrY = [this](int32_t by) {
    int32_t y = YBmp2Scr(by);
    if (YScr2Bmp(y) < by)
      ++y;
    else if (YScr2Bmp(y) > by)
      --y;
    return y;
  };
  int32_t x1 = toScrX(posX), y1 = toScrY(posY);
  int32_t dxDst = toScrX(posX + W) - x1, dyDst = toScrY(posY + H) - y1;
  int32_t xSrc = 0, ySrc = 0, dxSrc = w, dySrc = h;
  l->ClientAreaBox = TRect{x1, y1, x1 + dxDst, y1 + dyDst};
  if (l->Cropped && W > 0 && H > 0) {
    // One axis: the part left of (above) layer 0 and the part past its end
    // are not drawn.
    auto crop = [](int32_t& p1, int32_t& dDst, int32_t& src, int32_t& dSrc, int32_t size, int32_t disp, int32_t pos,
                   int32_t limit, auto toBmp, auto toScr) {
      const int32_t box = dDst;
      if (toBmp(p1) < 0) {
        src = -static_cast<int32_t>(static_cast<double>(size) / disp * pos);
        dSrc = size - src;
        p1 = toScr(0);
        dDst = toScr(pos + disp) - p1;
      }
      if (toBmp(p1 + dDst) > limit && box != 0) {
        dDst = toScr(limit) - p1;
        dSrc = static_cast<int32_t>(static_cast<double>(size) / box * dDst);
      }
    };
    TIEBitmap* b0 = Layer(0)->Bitmap();
    crop(
        x1, dxDst, xSrc, dxSrc, w, W, posX, b0->Width(), [this](int32_t v) { return XScr2Bmp(v); },
        [this](int32_t v) { return XBmp2Scr(v); });
    crop(
        y1, dyDst, ySrc, dySrc, h, H, posY, b0->Height(), [this](int32_t v) { return YScr2Bmp(v); },
        [this](int32_t v) { return YBmp2Scr(v); });
  }
  return TFreePlacement{b, x1, y1, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, turned};
}

void TRedarAzView::DrawLayerFree(TPaintTarget& T, int32_t i, const TRect* UpdRect, TResampleFilter Filter,
                                 bool SolidBackground, const TFreePlacement* Placed) {
  TIELayer* l = Layer(i);
  const TFreePlacement p = Placed ? *Placed : PlaceLayerFree(i, &T, Filter);
  TIEBitmap* b = p.Bitmap;
  if (p.Turned) {
    // Drawn from the layer's pixels, with the bytes the turned bitmap would
    // give; what that renderer does not take goes through the turned bitmap.
    if (IERenderTurned(b, T.Bitmap, UpdRect, l->Rotate(), p.xDst, p.yDst, p.dxDst, p.dyDst, p.xSrc, p.ySrc, p.dxSrc,
                       p.dySrc, l->Transparency, Filter)) {
      SetDrawn(l->DrawingInfo, p.xDst, p.yDst, p.dxDst, p.dyDst, p.xSrc, p.ySrc, p.dxSrc, p.dySrc);
      return;
    }
    b = RotatedLayerBitmap(l, l->Width(), l->Height());
  }
  // The turned bitmap was checked against the layer's pixels when it was
  // placed (and a new one drops the rectangle reduced from the old): a
  // rectangle reduced from it needs no check, one of the layer's own
  // bitmap still to be checked goes. A magnifier's pixels are drawn anew
  // for every paint: nothing is kept.
  const bool magnifier = i > 0 && l->Magnify.Enabled && l->Magnify.Rate >= 1;
  if (TIEKeptResample& k = l->KeptResample(); b != l->Bitmap() && k.Verify) {
    if (k.Key.Source != b) k.Drop();
    k.Verify = false;
  }
  std::unique_ptr<void*[]> rows;
  std::unique_ptr<int32_t[]> xl, yl;
  b->RenderToTIEBitmap(T.Bitmap, rows, xl, yl, UpdRect, p.xDst, p.yDst, p.dxDst, p.dyDst, p.xSrc, p.ySrc, p.dxSrc,
                       p.dySrc, fEnableAlphaChannel, SolidBackground, l->Transparency, Filter, true, l->Operation,
                       magnifier ? nullptr : &l->KeptResample());
  SetDrawn(l->DrawingInfo, p.xDst, p.yDst, p.dxDst, p.dyDst, p.xSrc, p.ySrc, p.dxSrc, p.dySrc);
}

// A magnifier layer shows, enlarged by its rate, what lies under its centre:
// what is drawn so far (iemCanvas) or layer 0 (iemBackgroundLayer), in a
// rectangle or an ellipse.
void TRedarAzView::Magnify(TPaintTarget& T, TIELayer* l, TResampleFilter Filter) {
  TIEBitmap* b = l->Bitmap();
  if (fLayerResizing == ieNone && l->ResizedWidth > 0 && l->ResizedHeight > 0 &&
      (b->Width() != l->ResizedWidth || b->Height() != l->ResizedHeight))
    b->Allocate(l->ResizedWidth, l->ResizedHeight, ie24RGB);
  const int32_t bw = b->Width(), bh = b->Height();
  if (bw <= 0 || bh <= 0) return;
  const double rate = l->Magnify.Rate;
  const int32_t sw = static_cast<int32_t>(bw * fZoomX / 100.0 / rate);
  const int32_t sh = static_cast<int32_t>(bh * fZoomY / 100.0 / rate);
  const int32_t cx = XBmp2Scr(l->PosX) + static_cast<int32_t>(bw * fZoomX / 100.0 / 2);
  const int32_t cy = YBmp2Scr(l->PosY) + static_cast<int32_t>(bh * fZoomY / 100.0 / 2);
  const int32_t sx1 = cx - sw / 2, sy1 = cy - sh / 2;
  if (b->PixelFormat() != ie24RGB) b->SetPixelFormat(ie24RGB);
  if (l->Magnify.Source == iemCanvas) {
    if (sw > 0 && sh > 0) T.Bitmap->RenderToTIEBitmapEx(b, 0, 0, bw, bh, sx1, sy1, sw, sh, 255, rfNone, ielNormal);
  } else {
    TIEBitmap* b0 = Layer(0)->Bitmap();
    const int32_t W0 = b0->Width(), H0 = b0->Height();
    const int32_t x1 = XScr2Bmp(sx1), y1 = YScr2Bmp(sy1);
    const int32_t x2 = XScr2Bmp(cx + sw - sw / 2), y2 = YScr2Bmp(cy + sh - sh / 2);
    const int32_t w = x2 - x1 + 1, h = y2 - y1 + 1;
    if (x1 >= 0 && y1 >= 0 && x1 < W0 - w && y1 < H0 - h && w < W0 && h < H0) {
      b->Fill(0);
      b0->RenderToTIEBitmapEx(b, 0, 0, bw, bh, x1, y1, w, h, 255, Filter, ielNormal);
    }
  }
  TIEBitmap* a = b->AlphaChannel();
  if (l->Magnify.Style == iemRectangle) {
    a->Fill(255);
    return;
  }
  // Only the ellipse touching the bitmap's edges shows.
  const double rx = (bw - 1) / 2.0, ry = (bh - 1) / 2.0;
  for (int32_t y = 0; y < bh; ++y) {
    auto* row = static_cast<uint8_t*>(a->GetScanLine(y));
    for (int32_t x = 0; x < bw; ++x) {
      const double dx = rx > 0 ? (x - rx) / rx : 0, dy = ry > 0 ? (y - ry) / ry : 0;
      row[x] = dx * dx + dy * dy <= 1.0 ? 255 : 0;
    }
  }
  a->SetFull(false);
}

// ---------------------------------------------------------------------------
// Soft crop, pixel grid, boxes and grips

void TRedarAzView::DrawSoftCrop(TPaintTarget& T) {
  if (fSoftCrop != iesfGrid && fSoftCrop != iesfAdd) return;
  const TIEDrawingInfo& d = Layer(0)->DrawingInfo;
  const int32_t W = T.Bitmap->Width(), H = T.Bitmap->Height();
  const int32_t xe = d.XDst + d.WidthDst, ye = d.YDst + d.HeightDst;
  for (int32_t y = 0; y < H; ++y) {
    auto* row = static_cast<uint8_t*>(T.Bitmap->GetScanLine(y));
    for (int32_t x = 0; x < W; ++x) {
      uint8_t* p = row + 3 * static_cast<size_t>(x);
      if (fSoftCrop == iesfGrid) {
        if ((x < d.XDst || x > xe || y < d.YDst || y > ye) && (x + y) % 2 == 0) std::fill_n(p, 3, uint8_t{128});
      } else if (x < d.XDst || x >= xe || y < d.YDst || y >= ye) {
        for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(std::clamp(p[k] + fSoftCropValue, 0, 255));
      }
    }
  }
}

void TRedarAzView::DrawPixelGrid(TPaintTarget& T) {
  if (!fDisplayGrid || LayersCount() == 0) return;
  TIELayer* l = fDisplayGridLyr == -1 ? CurrentLayer() : Layer(std::min(fDisplayGridLyr, LayersCount() - 1));
  if (l == nullptr || !l->Visible) return;
  if (fZoomX < IEGlobalZoomGridThreshold && fZoomY < IEGlobalZoomGridThreshold) return;
  if (!(fMaxLayerWidth > 1 || fMaxLayerHeight >= 2)) return;
  const TIEDrawingInfo& d = l->DrawingInfo;
  if (d.WidthSrc <= 0 || d.HeightSrc <= 0) return;
  TCanvas* c = T.Canvas();
  c->Pen()->Assign(IEGlobalXORPen());
  for (int32_t k = 0; k <= d.WidthSrc; ++k) {
    const int32_t x = static_cast<int32_t>(std::nearbyint(static_cast<double>(k) * d.WidthDst / d.WidthSrc + d.XDst));
    c->MoveTo(x, d.YDst);
    c->LineTo(x, d.YDst + d.HeightDst);
  }
  for (int32_t k = 0; k <= d.HeightSrc; ++k) {
    const int32_t y = static_cast<int32_t>(std::nearbyint(static_cast<double>(k) * d.HeightDst / d.HeightSrc + d.YDst));
    c->MoveTo(d.XDst, y);
    c->LineTo(d.XDst + d.WidthDst, y);
  }
  if (fHighlightedPixel.X >= 0 && fHighlightedPixel.Y >= 0) {
    TIECanvas ic(c);
    ic.Pen()->SetColor(fHighlitedPixelColor);
    ic.Pen()->SetWidth(2);
    ic.Brush()->SetStyle(bsClear);
    ic.RoundRect(l->ConvXBmp2Scr(fHighlightedPixel.X), l->ConvYBmp2Scr(fHighlightedPixel.Y),
                 l->ConvXBmp2Scr(fHighlightedPixel.X + 1), l->ConvYBmp2Scr(fHighlightedPixel.Y + 1), 5, 5);
  }
}

void TRedarAzView::DrawLayerGadgets(TPaintTarget& T, int32_t i) {
  TIELayer* l = Layer(i);
  if (l->VisibleBox) {
    if (i == fLayersCurrent) {
      if (fMouseInteract.Contains(miMoveLayers) || fMouseInteract.Contains(miResizeLayers)) DrawLayerBox(T.Vcl(), i);
      if (fMouseInteract.Contains(miResizeLayers) && !l->Locked) DrawLayerGrips(T.Vcl(), i);
      if (fMouseInteract.Contains(miRotateLayers)) DrawLayerRotationCenter(T.Vcl(), i);
    } else if (fLayersDrawBox) {
      DrawLayerBox(T.Vcl(), i);
    }
  }
  if (i == fLayersCurrent && l->DrawOuter) DrawLayerOuter(T.Vcl(), i);
}

void TRedarAzView::DrawLayerBox(TBitmap* ABitmap, int32_t idx) {
  TIELayer* l = Layer(idx);
  if (l == nullptr || ABitmap == nullptr) return;
  if (OnDrawLayerBox) {
    OnDrawLayerBox(this, ABitmap, idx);
    return;
  }
  TCanvas* c = ABitmap->Canvas();
  c->Pen()->Assign(fLayerBoxPen.get());
  c->Brush()->SetStyle(bsClear);
  if (l->Rotate() != 0)
    c->Polygon(l->DrawingInfo.RotatedDest);
  else
    c->Rectangle(l->ClientAreaBox);
}

namespace {
void SetGripTools(TIECanvas& ic, TColor Pen, TColor BrushColor, TBrushStyle BrushStyle) {
  ic.Pen()->SetStyle(psSolid);
  ic.Pen()->SetMode(pmCopy);
  ic.Pen()->SetColor(Pen);
  ic.Pen()->SetWidth(1);
  ic.Brush()->SetColor(BrushColor);
  ic.Brush()->SetStyle(BrushStyle);
}
}  // namespace

void TRedarAzView::DrawLayerGrips(TBitmap* ABitmap, int32_t idx) {
  if (Layer(idx) == nullptr || ABitmap == nullptr) return;
  std::array<TRect, 9> g{};
  CalcLayerGripCoords(idx, g);
  if (OnDrawLayerGrip) {
    for (int32_t k = 0; k < 9; ++k) OnDrawLayerGrip(this, ABitmap, idx, k, g[static_cast<size_t>(k)]);
    return;
  }
  TIECanvas ic(ABitmap->Canvas());
  SetGripTools(ic, fLyrGripColor1, fLyrGripColor2, fLyrGripBrushStyle);
  for (size_t k = 0; k < 8; ++k) {
    if (fLyrGripShape == iegsBox)
      ic.Rectangle(g[k]);
    else
      ic.Ellipse(g[k]);
  }
}

void TRedarAzView::DrawLayerRotationCenter(TBitmap* ABitmap, int32_t idx) {
  if (Layer(idx) == nullptr || ABitmap == nullptr) return;
  std::array<TRect, 9> g{};
  CalcLayerGripCoords(idx, g);
  TIECanvas ic(ABitmap->Canvas());
  SetGripTools(ic, fLyrGripColor1, fLyrGripColor2, fLyrGripBrushStyle);
  ic.Ellipse(g[8]);
}

void TRedarAzView::DrawLayerOuter(TBitmap* ABitmap, int32_t idx) {
  TIELayer* l = Layer(idx);
  if (l == nullptr || ABitmap == nullptr || ABitmap->PixelFormat() != pf24bit) return;
  const TRect& r = l->ClientAreaBox;
  for (int32_t y = 0; y < ABitmap->Height(); ++y) {
    uint8_t* row = ABitmap->ScanLine(y);
    for (int32_t x = 0; x < ABitmap->Width(); ++x)
      if ((x < r.Left || x > r.Right || y < r.Top || y > r.Bottom) && (x & 1) == (y & 1))
        std::fill_n(row + 3 * static_cast<size_t>(x), 3, uint8_t{97});
  }
}
void TRedarAzView::DrawTo(TCanvas* ACanvas) {
  if (!fTBitmap || ACanvas == nullptr || frx <= 0 || fry <= 0) return;
  BitBlt(ACanvas, 0, 0, frx, fry, fTBitmap->VclBitmap()->Canvas(), fOffX, fOffY, SRCCOPY);
}

}  // namespace ie
