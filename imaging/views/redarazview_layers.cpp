// TRedarAzView: the layer list - the current layer, adding, inserting,
// removing, clearing and moving layers (a mask layer travels with the layer
// below it), synchronising sizes, hit tests, the layer records of the
// processor's undo, and the grips of the current layer.
#include <algorithm>
#include <cmath>

#include "imaging/io/redarazio.h"
#include "imaging/model/geometry.h"
#include "imaging/model/viewhelpers.h"
#include "imaging/views/redarazview.h"
#include "platform/core/exceptions.h"

namespace ie {

namespace {
// The division truncates toward zero, so an odd sum loses its half: 0 and 5 give 2, and -3 and 0
// give -1.
int32_t Mid(int32_t a, int32_t b) { return (a + b) / 2; }
// Gives a square of side 2 * s centred on the point, so s is half the grip's width.
TRect GripAt(int32_t cx, int32_t cy, int32_t s) { return TRect{cx - s, cy - s, cx + s, cy + s}; }
}  // namespace

// Null for an index outside the list is relied on throughout: Layer(fLayersCurrent) is null while
// no layer is current, and Layer(idx + 1) is null above the topmost layer.
TIELayer* TRedarAzView::Layer(int32_t idx) const {
  if (idx < 0 || idx >= static_cast<int32_t>(fLayers.size())) return nullptr;
  return fLayers[static_cast<size_t>(idx)].get();
}

TIEBitmap* TRedarAzView::LayerBitmap(int32_t Index) {
  TIELayer* l = Layer(Index);
  return l ? l->Bitmap() : nullptr;
}

void TRedarAzView::SetLegacyBitmap(bool Value) {
  if (Value == fLegacyBitmap) return;
  // Off, the current image leaves the platform bitmap for the image model's
  // own storage (which holds every pixel format); on, it moves back into a
  // platform bitmap.
  fIEBitmap->SetLocation(Value ? ieTBitmap : ieFile);
  fLegacyBitmap = Value;
  CallBitmapChangeEvents();
  Update();
}

// Stores the current image into the current layer and forgets the index.
void TRedarAzView::StoreCurrentLayer() {
  // OwnsBitmap() is passed back so that storing the image leaves the layer's ownership as it was.
  // With the index at -1 a second call finds no layer and does nothing, so whoever calls this has
  // to choose a current layer again.
  if (TIELayer* l = Layer(fLayersCurrent)) l->SetBitmap(fIEBitmap, l->OwnsBitmap());
  fLayersCurrent = -1;
}

void TRedarAzView::SetLayersCurrent(int32_t idx) {
  if (Layer(idx) == nullptr || idx == fLayersCurrent) return;
  // The selection follows to the new layer, over the same image area.
  const bool keepSelection = fSel && fLayersCurrent >= 0;
  // Saved while fIEBitmap is still the old layer's image; MakeCurrent restores it once the new
  // image is in place.
  if (keepSelection) SaveSelection();
  if (fLayersCurrent >= 0) StoreCurrentLayer();
  MakeCurrent(idx, keepSelection);
}

// Expects a valid idx and the old current image already stored, because fIEBitmap is overwritten
// here. With fLayersSelectConstrains on, asking for layer 3 when 3 and 2 are not selectable gives
// layer 1 if that one is; layer 0 ends the search even when it is not selectable itself.
void TRedarAzView::MakeCurrent(int32_t idx, bool RestoreSavedSelection) {
  // A layer that cannot be selected passes the choice to the one below.
  while (true) {
    fLayersCurrent = idx;
    if (Layer(idx)->Selectable || idx == 0 || !fLayersSelectConstrains) break;
    --idx;
  }
  fIEBitmap = Layer(fLayersCurrent)->Bitmap();
  if (RestoreSavedSelection) RestoreSelection(true, iersSyncLayers);
  CallBitmapChangeEvents();
  Update();
}

// With synchronising on and at least two layers, the layers are brought to the largest width and
// the largest height found, which may come from different layers: 100 x 50 and 80 x 90 both become
// 100 x 90. Otherwise the two maxima are just the size of layer 0, or of the current image when
// the list is empty.
void TRedarAzView::SyncLayers() {
  if (TIELayer* cur = Layer(fLayersCurrent)) cur->SetBitmap(fIEBitmap, cur->OwnsBitmap());
  TIEBitmap* b0 = fLayers.empty() ? fIEBitmap : fLayers[0]->Bitmap();
  fMaxLayerWidth = b0 ? b0->Width() : 0;
  fMaxLayerHeight = b0 ? b0->Height() : 0;
  if (!fLayersSync || fLayers.size() < 2) return;
  for (size_t i = 1; i < fLayers.size(); ++i) {
    fMaxLayerWidth = std::max(fMaxLayerWidth, fLayers[i]->Bitmap()->Width());
    fMaxLayerHeight = std::max(fMaxLayerHeight, fLayers[i]->Bitmap()->Height());
  }
  const double bg = static_cast<double>(ColorToRGB(Background()));
  for (auto& l : fLayers) {
    TIEBitmap* b = l->Bitmap();
    if (b->Width() != fMaxLayerWidth || b->Height() != fMaxLayerHeight) {
      // Asked for before the resize, so that the channel already exists when the image grows.
      b->AlphaChannel();  // fully opaque when missing
      b->Resize(fMaxLayerWidth, fMaxLayerHeight, bg, 0, iehLeft, ievTop);
    } else if (b->HasAlphaChannel()) {
      // The image has the common size already, but its alpha channel is a bitmap with a size of
      // its own and may still differ.
      TIEBitmap* a = b->AlphaChannel();
      if (a->Width() != b->Width() || a->Height() != b->Height())
        a->Resize(b->Width(), b->Height(), 0, 0, iehLeft, ievTop);
    }
  }
}

void TRedarAzView::SetLayersSync(bool Value) {
  fLayersSync = Value;
  Update();
}

void TRedarAzView::SetLayersDrawBox(bool Value) {
  fLayersDrawBox = Value;
  Update();
}

// ---------------------------------------------------------------------------
// Adding and removing

int32_t TRedarAzView::AppendCurrent(std::unique_ptr<TIELayer> Layer) {
  // No update here, so callers can finish their work on the new layer before the view is
  // refreshed.
  return InsertCurrent(LayersCount(), std::move(Layer), false);
}

// Takes over the layer and makes it current. Position must lie in 0 to LayersCount(), which is not
// checked here; LayersInsert clamps it beforehand.
int32_t TRedarAzView::InsertCurrent(int32_t Position, std::unique_ptr<TIELayer> Layer, bool WithUpdate) {
  // The selection follows to the new layer over the same image area, as
  // when a layer is chosen.
  const bool keepSelection = fSel && fLayersCurrent >= 0;
  if (keepSelection) SaveSelection();
  // Must come before the insertion, which shifts the indices: with layer 2 current and a new layer
  // going to 1, the old current layer ends up at 3 and fLayersCurrent would name the wrong one.
  StoreCurrentLayer();
  Layer->SetOwner(this);
  fLayers.insert(fLayers.begin() + Position, std::move(Layer));
  fLayersCurrent = Position;
  fIEBitmap = fLayers[static_cast<size_t>(Position)]->Bitmap();
  if (keepSelection) RestoreSelection(true, iersSyncLayers);
  CallBitmapChangeEvents();
  if (WithUpdate) Update();
  return Position;
}

int32_t TRedarAzView::LayersAdd() {
  const int32_t idx = AppendCurrent(std::make_unique<TIELayer>(this, fIEBitmap, false));
  // By now the current image is the new layer's, so the picture of the layer that was current
  // before is left alone.
  Clear();
  return idx;
}

int32_t TRedarAzView::LayersAdd(int32_t Width, int32_t Height, TIEPixelFormat PixelFormat, int32_t PosX,
                                int32_t PosY) {
  auto b = std::make_unique<TIEBitmap>();
  // Thrown before the list is touched, so a failed allocation leaves the layers and the current
  // index as they were.
  if (!b->Allocate(Width, Height, PixelFormat)) throw EOutOfMemory("The layer's image cannot be allocated");
  auto l = std::make_unique<TIELayer>(this, b.release(), true);
  l->PosX = PosX;
  l->PosY = PosY;
  const int32_t idx = AppendCurrent(std::move(l));
  Update();
  return idx;
}

int32_t TRedarAzView::LayersAdd(const std::string& FileName, int32_t PosX, int32_t PosY) {
  const int32_t idx = LayersAdd();
  // The input/output component works on the current image, the new layer's;
  // a failed load leaves the cleared layer (the component's Aborting says so).
  GetIO()->LoadFromFile(FileName, -1);
  // Looked up again after the load; if the list no longer reaches idx, the position is not set.
  if (TIELayer* l = Layer(idx)) {
    l->PosX = PosX;
    l->PosY = PosY;
  }
  Update();
  return idx;
}

// Without DoCopy the view's new layer takes ownership of the caller's bitmap, as when
// IOViewLoadLayers releases its pointer into this call. With DoCopy the caller keeps its own and
// the layer owns the copy.
int32_t TRedarAzView::LayersAdd(TIEBitmap* Bitmap, bool DoCopy) {
  if (Bitmap == nullptr) throw EInvalidArgument("LayersAdd needs a bitmap");
  TIEBitmap* b = Bitmap;
  if (DoCopy) {
    auto copy = std::make_unique<TIEBitmap>();
    copy->Assign(Bitmap);
    b = copy.release();
  }
  const int32_t idx = AppendCurrent(std::make_unique<TIELayer>(this, b, true));
  Update();
  return idx;
}

void TRedarAzView::LayersInsert(int32_t Position) {
  Position = std::clamp(Position, 0, LayersCount());
  // A new layer never goes between a layer and its mask.
  if (TIELayer* at = Layer(Position); at && at->IsMask && Position > 0) --Position;
  InsertCurrent(Position, std::make_unique<TIELayer>(this, fIEBitmap, false), true);
}

// A list with a single layer, or an index outside it, is left unchanged. A mask directly above the
// layer goes with it.
void TRedarAzView::LayersRemove(int32_t idx) {
  if (fLayers.size() < 2 || Layer(idx) == nullptr) return;
  const int32_t current = fLayersCurrent;
  const bool maskAbove = Layer(idx + 1) != nullptr && Layer(idx + 1)->IsMask;
  const int32_t removed = maskAbove ? 2 : 1;
  // The range covers the mask as well: removing layer 2 with its mask at 3 also takes the current
  // layer away when that is 3.
  const bool currentGoes = current >= idx && current < idx + removed;
  // The selection of a layer that goes is taken along to the layer chosen
  // next, over the same image area, as choosing that layer would.
  const bool keepSelection = currentGoes && fSel;
  if (keepSelection) SaveSelection();
  // The index has to be dropped before the erase, since the layers above the removed ones move
  // down; the old value lives on in current.
  StoreCurrentLayer();
  fLayers.erase(fLayers.begin() + idx, fLayers.begin() + idx + removed);
  const int32_t count = LayersCount();
  if (currentGoes) {
    // The layer that moved down into the gap is chosen, or the topmost when there is none:
    // removing layer 3 of four leaves three and picks 2.
    MakeCurrent(std::min(idx, count - 1), keepSelection);
    return;
  }
  // The current layer stays current (one index down when a layer below it
  // went).
  fLayersCurrent = std::clamp(current > idx ? current - removed : current, 0, count - 1);
  fIEBitmap = Layer(fLayersCurrent)->Bitmap();
  CallBitmapChangeEvents();
  Update();
}

// Layer 0 is kept as an object and reset, so the list must hold at least one layer on entry.
void TRedarAzView::LayersClear() {
  StoreCurrentLayer();
  while (fLayers.size() > 1) fLayers.pop_back();
  TIELayer* l0 = fLayers[0].get();
  l0->SetDefaults();
  l0->VisibleBox = false;
  l0->Locked = true;
  fLayersCurrent = 0;
  // Until this assignment fIEBitmap may still point to the image of a layer just destroyed, so the
  // change events have to wait for it.
  fIEBitmap = l0->Bitmap();
  CallBitmapChangeEvents();
  Clear();
}

void TRedarAzView::LayersMove(int32_t CurIndex, int32_t NewIndex) {
  if (Layer(NewIndex) == nullptr || Layer(CurIndex) == nullptr) return;
  // The layer is remembered by pointer because its index may change. Moving the unique_ptrs about
  // leaves the layer objects where they are, so the pointer can be compared afterwards.
  TIELayer* current = Layer(fLayersCurrent);
  StoreCurrentLayer();
  const bool withMask = Layer(CurIndex + 1) && Layer(CurIndex + 1)->IsMask;
  std::unique_ptr<TIELayer> mask;
  if (withMask) {
    // The layer's own mask is no real target, so the move goes one past it. For A, mask, B, C,
    // moving 0 to 1 makes NewIndex 2, then 1 once the mask is out, and the result is B, A, mask,
    // C.
    if (NewIndex == CurIndex + 1) ++NewIndex;
    mask = std::move(fLayers[static_cast<size_t>(CurIndex) + 1]);
    fLayers.erase(fLayers.begin() + CurIndex + 1);
    if (NewIndex > CurIndex) --NewIndex;  // the list is one shorter now
  }
  std::unique_ptr<TIELayer> moved = std::move(fLayers[static_cast<size_t>(CurIndex)]);
  fLayers.erase(fLayers.begin() + CurIndex);
  // Taking layers out can leave NewIndex past the end, as when the list held just the layer and
  // its mask.
  NewIndex = std::clamp(NewIndex, 0, LayersCount());
  fLayers.insert(fLayers.begin() + NewIndex, std::move(moved));
  if (mask) fLayers.insert(fLayers.begin() + NewIndex + 1, std::move(mask));
  for (int32_t i = 0; i < LayersCount(); ++i)
    if (Layer(i) == current) fLayersCurrent = i;
  if (fLayersCurrent < 0) fLayersCurrent = 0;
  fIEBitmap = Layer(fLayersCurrent)->Bitmap();
  Update();
}

// ---------------------------------------------------------------------------
// Hit tests

int32_t TRedarAzView::FindLayerAt(int32_t x, int32_t y, bool SelectablesOnly) {
  for (int32_t i = LayersCount() - 1; i >= 0; --i) {
    TIELayer* l = Layer(i);
    const TRect& r = l->ClientAreaBox;
    if (!l->Visible || !IEPointInRect(x, y, r.Left, r.Top, r.Right, r.Bottom)) continue;
    if (SelectablesOnly && fLayersSelectConstrains && !l->Selectable) continue;
    TIEBitmap* b = l->Bitmap();
    if (!b->HasAlphaChannel() || fSelectionOptions.Contains(iesoSelectTranspLayers)) return i;
    if (b->Width() <= 0 || b->Height() <= 0) continue;
    // The clamp keeps the alpha lookup inside the image when a point on the edge of the box
    // converts to a position just outside it.
    const int32_t bx = std::clamp(l->ConvXScr2Bmp(x), 0, b->Width() - 1);
    const int32_t by = std::clamp(l->ConvYScr2Bmp(y), 0, b->Height() - 1);
    if (static_cast<const uint8_t*>(b->AlphaChannel()->GetScanLine(by))[bx] != 0) return i;
  }
  return -1;
}

bool TRedarAzView::IsPointInsideLayer(int32_t x, int32_t y, int32_t idx) {
  TIELayer* l = Layer(idx);
  if (l == nullptr || !l->Visible) return false;
  // A rotated layer is tested against its four drawn corners, because its outline is no longer an
  // upright box.
  if (l->Rotate() != 0) return IEPointInPolygon(x, y, l->DrawingInfo.RotatedDest);
  const TRect& r = l->ClientAreaBox;
  return IEPointInRect(x, y, r.Left, r.Top, r.Right, r.Bottom);
}

// ---------------------------------------------------------------------------
// Layer records (the processor's undo of layers)

TIELayerGUID TRedarAzView::LayerGUID(int32_t Index) {
  TIELayer* l = Layer(Index);
  if (l == nullptr) throw EListError("Layer index out of bounds");
  return l->GUID();
}

void TRedarAzView::LayerSaveInfo(int32_t Index, TStream* Stream, bool SaveBitmap) {
  TIELayer* l = Layer(Index);
  if (l == nullptr) throw EListError("Layer index out of bounds");
  // Stores the image without StoreCurrentLayer, which would also forget the index; the layer stays
  // current while its record is written.
  if (Index == fLayersCurrent) l->SetBitmap(fIEBitmap, l->OwnsBitmap());
  l->SaveInfo(Stream, SaveBitmap);
}

void TRedarAzView::LayerLoadInfo(int32_t Index, TStream* Stream) {
  TIELayer* l = Layer(Index);
  if (l == nullptr) throw EListError("Layer index out of bounds");
  l->LoadInfo(Stream);
}

// ---------------------------------------------------------------------------
// Grips

void TRedarAzView::CalcLayerGripCoords(int32_t Index, std::array<TRect, 9>& Grips) {
  TIELayer* l = Layer(Index);
  if (l == nullptr) return;
  const int32_t s = fLyrGripSize;
  if (l->Rotate() == 0) {
    const TRect& b = l->ClientAreaBox;
    const int32_t mx = Mid(b.Left, b.Right), my = Mid(b.Top, b.Bottom);
    // For a box from 0,0 to 100,60 and s = 4, the right side's grip is centred on 100,30 and spans
    // 96 to 104 by 26 to 34. The empty last rectangle is filled in below for both cases.
    Grips = {GripAt(b.Left, b.Top, s),  GripAt(b.Right, b.Top, s), GripAt(b.Right, b.Bottom, s),
             GripAt(b.Left, b.Bottom, s), GripAt(b.Left, my, s),   GripAt(b.Right, my, s),
             GripAt(mx, b.Top, s),       GripAt(mx, b.Bottom, s),  TRect{}};
  } else {
    const auto& P = l->DrawingInfo.RotatedDest;
    for (size_t k = 0; k < 4; ++k) Grips[k] = GripAt(P[k].X, P[k].Y, s);
    // The corners run clockwise from the top left, so the left side lies between 0 and 3, the
    // right between 1 and 2, the top between 0 and 1, and the bottom between 2 and 3.
    Grips[4] = GripAt(Mid(P[0].X, P[3].X), Mid(P[0].Y, P[3].Y), s);
    Grips[5] = GripAt(Mid(P[1].X, P[2].X), Mid(P[1].Y, P[2].Y), s);
    Grips[6] = GripAt(Mid(P[0].X, P[1].X), Mid(P[0].Y, P[1].Y), s);
    Grips[7] = GripAt(Mid(P[2].X, P[3].X), Mid(P[2].Y, P[3].Y), s);
  }
  TIEBitmap* b = l->Bitmap();
  // The centre is kept as a fraction of the image size: 0.5 of a width of 200 is bitmap column
  // 100, which is then converted to the screen.
  const int32_t cx = l->ConvXBmp2Scr(static_cast<int32_t>(std::nearbyint(b->Width() * l->RotateCenterX)));
  const int32_t cy = l->ConvYBmp2Scr(static_cast<int32_t>(std::nearbyint(b->Height() * l->RotateCenterY)));
  Grips[8] = GripAt(cx, cy, s);
}

namespace {
// The grip each rectangle of CalcLayerGripCoords stands for.
constexpr TIEGrip kGripOrder[9] = {ieTopLeft,   ieTopRight,  ieBottomRight, ieBottomLeft,    ieLeftSide,
                                   ieRightSide, ieTopSide,   ieBottomSide,  ieRotationCenter};
}  // namespace

TIEGrip TRedarAzView::FindLayerGrip(int32_t x, int32_t y) {
  if (CurrentLayer() == nullptr) return ieNone;
  std::array<TRect, 9> g{};
  CalcLayerGripCoords(fLayersCurrent, g);
  // The first match wins, so where grips overlap on a small layer a corner is preferred to a side,
  // and the rotation centre comes last.
  for (size_t i = 0; i < 9; ++i) {
    if (!IEPointInRect(x, y, g[i].Left, g[i].Top, g[i].Right, g[i].Bottom)) continue;
    if (kGripOrder[i] == ieRotationCenter && !fMouseInteract.Contains(miRotateLayers)) return ieNone;
    return kGripOrder[i];
  }
  return ieNone;
}

// Gives the grip whose centre is nearest, however far away, so the caller has to judge Distance.
// Without a current layer Distance keeps its large starting value. The rotation centre competes
// here whatever fMouseInteract holds.
TIEGrip TRedarAzView::FindLayerGripDist(int32_t x, int32_t y, double& Distance) {
  Distance = 10000000;
  if (CurrentLayer() == nullptr) return ieNone;
  std::array<TRect, 9> g{};
  CalcLayerGripCoords(fLayersCurrent, g);
  TIEGrip result = ieNone;
  for (size_t i = 0; i < 9; ++i) {
    const double cx = (g[i].Left + g[i].Right) / 2.0, cy = (g[i].Top + g[i].Bottom) / 2.0;
    const double d = std::hypot(x - cx, y - cy);
    // The strict comparison gives a tie to the earlier grip, so corners win over sides here too.
    if (d < Distance) {
      Distance = d;
      result = kGripOrder[i];
    }
  }
  return result;
}

}  // namespace ie
