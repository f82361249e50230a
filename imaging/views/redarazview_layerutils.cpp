// Layer utilities of TRedarAzView: pending geometry baked into the layer
// bitmaps (size, transparent border, rotation), new layers from the
// selection, the clipboard or the alpha channel, a layer copied into
// another's alpha, a bitmap shown without being owned, the layers handed to
// another view, and the resolution change.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "imaging/io/redarazio.h"
#include "imaging/model/geometry.h"
#include "imaging/model/iebitmap.h"
#include "imaging/routines/canvasops.h"
#include "imaging/routines/resample.h"
#include "imaging/routines/rotate.h"
#include "imaging/views/prochook.h"
#include "imaging/views/redarazview.h"

namespace ie {

namespace {

// Bitmap keeps only the inclusive rectangle (x1, y1)-(x2, y2), alpha with it.
void CropBitmap(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t cw = x2 - x1 + 1, ch = y2 - y1 + 1;
  if (cw < 1 || ch < 1) return;
  if (x1 == 0 && y1 == 0 && cw == Bitmap->Width() && ch == Bitmap->Height()) return;
  std::unique_ptr<TIEBitmap> alpha;
  if (TIEBitmap* a = Bitmap->AlphaChannelOpt()) {
    alpha = TIEBitmap::CreateAsAlphaChannel(cw, ch, ieMemory);
    a->CopyRectTo(alpha.get(), x1, y1, 0, 0, cw, ch);
  }
  TIEBitmap part;
  part.SetLocation(ieMemory);
  part.Allocate(cw, ch, Bitmap->PixelFormat());
  Bitmap->CopyPaletteTo(&part);
  Bitmap->CopyRectTo(&part, x1, y1, 0, 0, cw, ch);
  Bitmap->AssignImage(&part);
  if (alpha) {
    alpha->SyncFull();
    Bitmap->SetAlphaChannel(std::move(alpha));
  }
}

// Bitmap resampled in place to Width x Height with Filter.
void ResampleInPlace(TIEBitmap* Bitmap, int32_t Width, int32_t Height, TResampleFilter Filter,
                     const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (Width < 1 || Height < 1) return;
  if (Width == Bitmap->Width() && Height == Bitmap->Height()) return;
  TIEBitmap target;
  target.SetLocation(ieMemory);
  target.Allocate(Width, Height, Bitmap->PixelFormat());
  IEResampleBitmap(Bitmap, &target, Filter, OnProgress, Sender);
  std::unique_ptr<TIEBitmap> alpha;
  if (TIEBitmap* a = target.AlphaChannelOpt()) {
    alpha = TIEBitmap::CreateAsAlphaChannel(Width, Height, ieMemory);
    a->CopyRectTo(alpha.get(), 0, 0, 0, 0, Width, Height);
    alpha->SetFull(a->Full());
  }
  Bitmap->AssignImage(&target);
  if (alpha)
    Bitmap->SetAlphaChannel(std::move(alpha));
  else if (Bitmap->HasAlphaChannel())
    Bitmap->RemoveAlphaChannel(false, 0);
}

}  // namespace

// Runs Body(index) for the chosen layer (or every layer for -1) and makes the
// previously current layer current again.
template <typename F>
static void ForChosenLayers(TRedarAzView* View, int32_t layer, F&& Body) {
  const int32_t count = View->LayersCount();
  const int32_t first = layer < 0 ? 0 : layer, last = layer < 0 ? count - 1 : std::min(layer, count - 1);
  for (int32_t i = first; i <= last; ++i) Body(i);
}

void TRedarAzView::LayersFixSizes(int32_t layer) {
  const int32_t previous = fLayersCurrent;
  ForChosenLayers(this, layer, [&](int32_t i) {
    TIELayer* l = Layer(i);
    if (l->ResizedWidth == 0 && l->ResizedHeight == 0) return;
    SetLayersCurrent(i);
    const TResampleFilter filter = l->UseResampleFilter ? l->ResampleFilter : fZoomFilter;
    ResampleInPlace(l->Bitmap(), l->Width(), l->Height(), filter, fOnProgress, this);
    l->ResizedWidth = 0;
    l->ResizedHeight = 0;
  });
  SetLayersCurrent(previous);
  Update();
}

void TRedarAzView::LayersFixBorders(int32_t layer) {
  ForChosenLayers(this, layer, [&](int32_t i) {
    TIEBitmap* b = Layer(i)->Bitmap();
    TRect r;
    IEGetOpaqueRect(b, r);
    if (r.Right < r.Left || r.Bottom < r.Top) return;
    CropBitmap(b, r.Left, r.Top, r.Right, r.Bottom);
  });
  Update();
}

void TRedarAzView::LayersFixRotations(int32_t layer) {
  const int32_t previous = fLayersCurrent;
  ForChosenLayers(this, layer, [&](int32_t i) {
    TIELayer* l = Layer(i);
    if (l->Rotate() == 0) return;
    LayersFixSizes(i);
    SetLayersCurrent(i);
    const int32_t w = l->Width(), h = l->Height();
    TIEBitmap* b = l->Bitmap();
    b->AlphaChannel();
    IERotateImage(b, l->Rotate(), fLayersRotationAntialias, fLayersRotationFilter, Background(), fOnProgress, this);
    std::array<TPoint, 4> corners{TPoint{0, 0}, TPoint{w, 0}, TPoint{w, h}, TPoint{0, h}};
    IERotatePoints(corners, l->Rotate(), static_cast<int32_t>(std::trunc(w * l->RotateCenterX)),
                   static_cast<int32_t>(std::trunc(h * l->RotateCenterY)));
    int32_t minX = corners[0].X, minY = corners[0].Y;
    for (const TPoint& p : corners) {
      minX = std::min(minX, p.X);
      minY = std::min(minY, p.Y);
    }
    l->PosX += minX;
    l->PosY += minY;
    l->ResizedWidth = 0;
    l->ResizedHeight = 0;
    l->SetRotate(0);
    l->FreeRotationCache();
    TRect r;
    IEGetOpaqueRect(b, r);
    if (r.Right < r.Left || r.Bottom < r.Top) return;
    CropBitmap(b, r.Left, r.Top, r.Right, r.Bottom);
    l->PosX += r.Left;
    l->PosY += r.Top;
  });
  SetLayersCurrent(previous);
  Update();
}

int32_t TRedarAzView::LayersCreateFromSelection() {
  TIELayer* source = CurrentLayer();
  // The pixels and the corner are taken before the new layer exists: making
  // layers current carries the selection over to them.
  auto pixels = std::make_unique<TIEBitmap>();
  int32_t x = source->PosX, y = source->PosY;
  if (fSel) {
    x += SelX1();
    y += SelY1();
    CopySelectionToIEBitmap(pixels.get(), SelectionMaskDepth() == 1);
  } else {
    pixels->Assign(source->Bitmap());
  }
  const int32_t idx = LayersAdd(pixels.release(), false);
  Layer(idx)->PosX = x;
  Layer(idx)->PosY = y;
  Update();
  return idx;
}

int32_t TRedarAzView::LayersCreateFromClipboard() {
  // The paste belongs to the processing library, above the views.
  if (!IEClipboardPasterInstalled())
    throw ENotImplemented("Pasting the clipboard into a layer is not available in this build");
  const int32_t idx = LayersAdd();
  IEPasteClipboardInto(fIEBitmap);
  CallBitmapChangeEvents();
  Update();
  return idx;
}

int32_t TRedarAzView::LayersCreateFromAlpha() { return LayersAdd(fIEBitmap->AlphaChannel(), true); }

void TRedarAzView::LayersCopyToAlpha(int32_t DestLayer) {
  TIELayer* dest = Layer(DestLayer);
  if (dest == nullptr || dest->Bitmap() == fIEBitmap) return;
  TIEBitmap* target = dest->Bitmap();
  const int32_t w = target->Width(), h = target->Height();
  auto alpha = TIEBitmap::CreateAsAlphaChannel(w, h, ieMemory);
  alpha->Fill(0);
  TIEBitmap grey;
  grey.Assign(fIEBitmap);
  grey.RemoveAlphaChannel(false, 0);
  grey.SetPixelFormat(ie8g);
  grey.CopyRectTo(alpha.get(), 0, 0, 0, 0, std::min(w, grey.Width()), std::min(h, grey.Height()));
  alpha->SyncFull();
  target->SetAlphaChannel(std::move(alpha));
  Update();
}

void TRedarAzView::SetExternalBitmap(TIEBitmap* bmp) {
  TIELayer* l = CurrentLayer();
  if (l == nullptr) return;
  // The bitmap shown already: freeing it first would leave the layer on
  // freed memory.
  if (bmp != nullptr && bmp == l->Bitmap()) return;
  if (bmp == nullptr)
    l->SetBitmap(new TIEBitmap(), true);
  else
    l->SetBitmap(bmp, false);
  l->FreeRotationCache();
  l->FreeCachedLayerMask();
  fIEBitmap = l->Bitmap();
  CallBitmapChangeEvents();
  Update();
}

void TRedarAzView::MoveContentTo(TRedarAzView* Destination) {
  if (Destination == nullptr || Destination == this) return;
  TRedarAzView* ownNavigator = fNavigator;
  TRedarAzView* destNavigator = Destination->fNavigator;
  SetNavigator(nullptr);
  Destination->SetNavigator(nullptr);
  Destination->GetIO()->Params().Assign(&GetIO()->Params());
  // The current image goes back into its layer before the list moves.
  if (TIELayer* cur = CurrentLayer()) cur->SetBitmap(fIEBitmap, cur->OwnsBitmap());
  // The destination's layers go first (its layer 0 may live in its
  // platform bitmap), then that bitmap.
  Destination->fLayers.clear();
  Destination->fIEBitmap = nullptr;
  Destination->fBitmap = std::move(fBitmap);
  Destination->fLayers = std::move(fLayers);
  Destination->fIEBitmap = fIEBitmap;
  Destination->fLayersCurrent = fLayersCurrent;
  for (auto& l : Destination->fLayers) {
    l->SetOwner(Destination);
    l->FreeCachedLayerMask();
    l->FreeRotationCache();
  }
  // This view starts again on one empty layer.
  NewMainLayer();
  CallBitmapChangeEvents();
  Update();
  Destination->CallBitmapChangeEvents();
  Destination->Update();
  if (ownNavigator) SetNavigator(ownNavigator);
  if (destNavigator) Destination->SetNavigator(destNavigator);
}

void TRedarAzView::ChangeResolution(int32_t NewDPI, TResampleFilter ResampleFilter) {
  // A resolution below 1 would resample the image to no height at all.
  if (NewDPI < 1 || DpiX() == 0 || DpiY() == 0) return;
  const int32_t oldX = DpiX(), oldY = DpiY();
  const int32_t h = fIEBitmap->Height(), w = fIEBitmap->Width();
  const int32_t newH = static_cast<int32_t>(std::nearbyint(static_cast<double>(h) / oldY * NewDPI));
  if (h > 0 && w > 0 && newH > 0) {
    const int32_t newW = std::max<int32_t>(1, static_cast<int32_t>(std::nearbyint(static_cast<double>(w) * newH / h)));
    ResampleInPlace(fIEBitmap, newW, newH, ResampleFilter, fOnProgress, this);
    if (fOnFinishWork) fOnFinishWork(this);
  }
  SetDPI(static_cast<int32_t>(std::nearbyint(static_cast<double>(NewDPI) * oldX / oldY)), NewDPI);
  CallBitmapChangeEvents();
  Update();
}

}  // namespace ie
