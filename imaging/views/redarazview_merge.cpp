// Merging layers: the two-layer merge engine (TIELayer::MergeWith) and the
// view's LayersMergeTo / LayersMerge, and the flattening of every layer
// through the view's own painting (LayersDrawTo / LayersMergeAll).
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "imaging/model/renderfailures.h"
#include "imaging/model/renderops.h"
#include "imaging/routines/convhelpers.h"
#include "imaging/routines/resample.h"
#include "imaging/views/redarazview.h"
#include "platform/core/exceptions.h"

namespace ie {

namespace {

// A layer's image as the engine reads it: 24-bit (or 1-bit) rows at the
// layer's display size, with its alpha channel when it has one.
struct TMergeSource {
  // Borrowed: it points at the layer's own bitmap or at Temp, so the layer must outlive this
  // object and its bitmap must not be replaced meanwhile.
  TIEBitmap* Bitmap = nullptr;
  TIEBitmap* Alpha = nullptr;
  std::unique_ptr<TIEBitmap> Temp;
  int32_t W = 0, H = 0;
  std::vector<TRGB> Row;  // one row expanded from 1 bit

  TMergeSource(TIELayer* L, TResampleFilter Filter) {
    TIEBitmap* b = L->Bitmap();
    W = L->Width();
    H = L->Height();
    if (b->PixelFormat() != ie24RGB && b->PixelFormat() != ie1g) {
      // Other formats merge as their 24-bit conversion.
      Temp = std::make_unique<TIEBitmap>();
      Temp->Assign(b);
      Temp->SetPixelFormat(ie24RGB);
      b = Temp.get();
    }
    // The layer's display size can differ from its bitmap's size. Resampling here once lets the
    // merge loops index rows and columns directly, without any scaling.
    if (b->Width() != W || b->Height() != H) {
      auto r = std::make_unique<TIEBitmap>();
      if (W > 0 && H > 0) {
        // A 1-bit image stays 1-bit only when no filter is used; otherwise the target is 24-bit,
        // which can hold the in-between colours a filter makes.
        if (!r->Allocate(W, H, b->PixelFormat() == ie1g && Filter == rfNone ? ie1g : ie24RGB))
          throw EOutOfMemory("The merge's temporary image cannot be allocated");
        IEResampleBitmap(b, r.get(), Filter);
      }
      // Temp is replaced only after the resampling, because b may still point at the 24-bit
      // conversion that Temp owned until now.
      Temp = std::move(r);
      b = Temp.get();
    }
    Bitmap = b;
    Alpha = b->HasAlphaChannel() ? b->AlphaChannel() : nullptr;
    if (Bitmap->PixelFormat() == ie1g) Row.resize(static_cast<size_t>(std::max(W, 0)));
  }
  bool Covers(int32_t i, int32_t j) const { return i >= 0 && j >= 0 && i < W && j < H; }
  // Row y's colours (1-bit rows expanded).
  const TRGB* Colours(int32_t y) {
    // For a 1-bit image the result points into Row, so it holds only until the next call. A 24-bit
    // row is returned in place.
    void* p = Bitmap->GetScanLine(y);
    if (Bitmap->PixelFormat() != ie1g) return static_cast<const TRGB*>(p);
    IEExpand1BitRowTo24(static_cast<const uint8_t*>(p), Row.data(), W);
    return Row.data();
  }
  // Null means that there is no alpha channel; the callers then take 255 for each pixel.
  const uint8_t* Alphas(int32_t y) { return Alpha ? static_cast<const uint8_t*>(Alpha->GetScanLine(y)) : nullptr; }
};

// The clamp comes before the cast, since casting an out-of-range double to a byte is undefined. In
// the default rounding mode halves go to the even number: 126.5 gives 126 and 127.5 gives 128.
uint8_t RoundByte(double v) { return static_cast<uint8_t>(std::clamp(std::nearbyint(v), 0.0, 255.0)); }

// A mask layer's values as 8-bit grey at its display size (nearest
// neighbour): its own bitmap when it is that already, else Temp.
TIEBitmap* MaskAtDisplaySize(TIELayer* Mask, std::unique_ptr<TIEBitmap>& Temp) {
  // The result belongs either to the layer or to Temp, so the caller keeps Temp alive for as long
  // as it reads the mask.
  TIEBitmap* mask = Mask->Bitmap();
  const int32_t mw = Mask->Width(), mh = Mask->Height();
  if (mask->PixelFormat() == ie8g && mask->Width() == mw && mask->Height() == mh) return mask;
  auto grey = std::make_unique<TIEBitmap>();
  // The conversion works on a copy, which leaves the mask layer's own bitmap in its format.
  grey->Assign(mask);
  if (grey->PixelFormat() != ie8g) grey->SetPixelFormat(ie8g);
  Temp = std::make_unique<TIEBitmap>();
  if (mw > 0 && mh > 0) {
    if (!Temp->Allocate(mw, mh, ie8g)) throw EOutOfMemory("The merge's temporary mask cannot be allocated");
    IEStretchNearest(grey.get(), Temp.get());
  }
  return Temp.get();
}

// Colour C1 of opacity S1 (0 to 1) drawn over colour C0 of opacity S0: the
// colour and the opacity (0 to 255) they make.
TRGB Over(const TRGB& C1, double S1, const TRGB& C0, double S0, uint8_t& Alpha) {
  // J is the part of the lower colour that still shows through. With S1 = 0.5 and S0 = 0.5, J is
  // 0.25 and K is 0.75, so Alpha is 191; a channel of 200 over 100 gives (100 + 25) / 0.75,
  // rounded to 167. Dividing by K keeps the colour independent of the opacity stored beside it.
  const double J = (1.0 - S1) * S0, K = S1 + J;
  Alpha = RoundByte(K * 255.0);
  // K is 0 only when both opacities are 0; returning here avoids dividing by it.
  if (K == 0) return C1;
  return TRGB{RoundByte((S1 * C1.b + J * C0.b) / K), RoundByte((S1 * C1.g + J * C0.g) / K),
              RoundByte((S1 * C1.r + J * C0.r) / K)};
}

}  // namespace

// Draws Layer over this layer into Destination, pixel by pixel, with Mask limiting only the upper
// one. Union trims the result to the box around both layers; without it the result also reaches
// back to the view's origin.
void TIELayer::MergeWith(TIELayer* Layer, TIELayer* Mask, bool Union, TColor Background, TResampleFilter Filter,
                         TIEBitmap* Destination) {
  if (Layer == nullptr || Destination == nullptr) throw EInvalidArgument("MergeWith needs a layer and a destination");
  TMergeSource s0(this, Filter), s1(Layer, Filter);
  // The mask as 8-bit grey at its display size (nearest neighbour).
  std::unique_ptr<TIEBitmap> maskTemp;
  TIEBitmap* mask = Mask != nullptr ? MaskAtDisplaySize(Mask, maskTemp) : nullptr;
  const int32_t mw = Mask != nullptr ? Mask->Width() : 0, mh = Mask != nullptr ? Mask->Height() : 0;

  // Moves all positions so that none of the two layers' offsets is negative. For layers 100 wide
  // at -10 and 20, ox is -10, the offsets e0 and e1 become 0 and 30, and the right edge fr is 130.
  const int32_t ox = std::min({0, PosX, Layer->PosX}), oy = std::min({0, PosY, Layer->PosY});
  const int32_t e0 = PosX - ox, e1 = Layer->PosX - ox, g0 = PosY - oy, g1 = Layer->PosY - oy;
  const int32_t em = Mask ? Mask->PosX - ox : 0, gm = Mask ? Mask->PosY - oy : 0;
  const int32_t fr = std::max(s0.W + e0, s1.W + e1), fb = std::max(s0.H + g0, s1.H + g1);
  // For layers 100 wide at 20 and 50, fr is 150. Union starts at 20 and makes the result 130 wide;
  // without it the result is 150 wide and its first 20 columns are background.
  const int32_t dx0 = Union ? std::min(e0, e1) : 0, dy0 = Union ? std::min(g0, g1) : 0;
  const int32_t dw = std::max(0, fr - dx0), dh = std::max(0, fb - dy0);
  if (Destination->Width() != dw || Destination->Height() != dh || Destination->PixelFormat() != ie24RGB)
    if (!Destination->Allocate(dw, dh, ie24RGB)) throw EOutOfMemory("The merged image cannot be allocated");
  TIEBitmap* da = Destination->AlphaChannel();
  da->SetFull(false);

  const TColor bgc = ColorToRGB(Background);
  // TColor keeps red in its low byte and blue in its third, while TRGB is filled in the order
  // blue, green, red.
  const TRGB bg{static_cast<uint8_t>((bgc >> 16) & 255), static_cast<uint8_t>((bgc >> 8) & 255),
                static_cast<uint8_t>(bgc & 255)};
  // Despite its name, Transparency acts as an opacity limit: 255 leaves a layer as it is and 0
  // hides it. It caps the alpha and does not scale it, so alpha 200 with a limit of 128 gives 128.
  const int32_t t0 = std::clamp(Transparency, 0, 255), t1 = std::clamp(Layer->Transparency, 0, 255);
  bool allOpaque = true;
  for (int32_t dy = 0; dy < dh; ++dy) {
    // y is a row in the shifted space; r0, r1 and rm are the same row counted from the top of each
    // layer and of the mask.
    const int32_t y = dy + dy0, r0 = y - g0, r1 = y - g1, rm = y - gm;
    const bool in0 = r0 >= 0 && r0 < s0.H, in1 = r1 >= 0 && r1 < s1.H;
    const TRGB* c0row = in0 ? s0.Colours(r0) : nullptr;
    const TRGB* c1row = in1 ? s1.Colours(r1) : nullptr;
    const uint8_t* a0row = in0 ? s0.Alphas(r0) : nullptr;
    const uint8_t* a1row = in1 ? s1.Alphas(r1) : nullptr;
    const uint8_t* mrow = mask && rm >= 0 && rm < mh ? static_cast<const uint8_t*>(mask->GetScanLine(rm)) : nullptr;
    auto* drow = static_cast<TRGB*>(Destination->GetScanLine(dy));
    auto* arow = static_cast<uint8_t*>(da->GetScanLine(dy));
    for (int32_t dx = 0; dx < dw; ++dx) {
      const int32_t x = dx + dx0, i = x - e0, j = x - e1;
      const bool has0 = in0 && i >= 0 && i < s0.W, has1 = in1 && j >= 0 && j < s1.W;
      int32_t v1 = 0;
      if (has1) {
        v1 = std::min(a1row ? a1row[j] : 255, t1);
        // The test is on Mask and not on mrow, so that the upper layer is hidden wherever the mask
        // does not reach, above and below it as well as beside it.
        if (Mask) v1 = std::min(v1, mrow && x - em >= 0 && x - em < mw ? static_cast<int32_t>(mrow[x - em]) : 0);
      }
      const int32_t v0 = has0 ? std::min(a0row ? a0row[i] : 255, t0) : 0;
      uint8_t a;
      if (!has0 && !has1) {
        // Uncovered pixels get the background colour but alpha 0, so they stay transparent in the
        // result.
        drow[dx] = bg;
        a = 0;
      } else if (!has0) {
        drow[dx] = c1row[j];
        a = static_cast<uint8_t>(v1);
      } else if (!has1) {
        drow[dx] = c0row[i];
        a = static_cast<uint8_t>(v0);
      } else {
        const TRGB c0 = c0row[i];
        TRGB c1 = c1row[j];
        // IEBlendRGB leaves its result in its second argument, hence the copy of the lower colour.
        // The blended colour is then drawn with the upper layer's opacity like an ordinary one.
        if (Layer->Operation != ielNormal) {
          TRGB under = c0;
          IEBlendRGB(&c1, &under, Layer->Operation, dy);
          c1 = under;
        }
        drow[dx] = Over(c1, v1 / 255.0, c0, v0 / 255.0, a);
      }
      arow[dx] = a;
      allOpaque = allOpaque && a == 255;
    }
  }
  // A single pixel below 255, such as an uncovered corner, is enough to keep the alpha channel.
  if (allOpaque) Destination->RemoveAlphaChannel(false, clBlack);
}

// ---------------------------------------------------------------------------
// The view's merges

void TRedarAzView::RefuseInBackgroundWork(const char* Entry) const {
  if (ImageInBackgroundWork())
    throw EInvalidOperation(std::string(Entry) +
                            " cannot draw the image while its input/output component loads or saves it in the "
                            "background; wait for the end of that work");
}

// The order of the two indices does not matter: the one with the higher index is drawn on top.
// Unlike LayersMerge, bad indices throw here, since the caller expects a filled Destination.
void TRedarAzView::LayersMergeTo(int32_t Layer0, int32_t Layer1, TIEBitmap* Destination) {
  RefuseInBackgroundWork("LayersMergeTo");
  const int32_t lower = std::min(Layer0, Layer1), upper = std::max(Layer0, Layer1);
  if (Layer(lower) == nullptr || Layer(upper) == nullptr || lower == upper)
    throw EInvalidArgument("LayersMergeTo needs two different existing layers");
  SyncLayers();
  // A mask belongs to the layer directly below it, so only the entry right above the upper layer
  // is considered.
  TIELayer* mask = Layer(upper + 1);
  if (mask != nullptr && !mask->IsMask) mask = nullptr;
  // With layer 0 involved the result keeps the view's origin; otherwise it is trimmed to the two
  // layers, and LayersMerge places it by their smaller positions.
  Layer(lower)->MergeWith(Layer(upper), mask, lower > 0, Background(), fZoomFilter, Destination);
}

void TRedarAzView::LayersMerge(int32_t Layer0, int32_t Layer1, bool RemoveUpperLayer) {
  RefuseInBackgroundWork("LayersMerge");
  const int32_t lower = std::min(Layer0, Layer1), upper = std::max(Layer0, Layer1);
  // The same layer twice, or a layer that is not there, merges nothing.
  if (lower == upper || Layer(lower) == nullptr || Layer(upper) == nullptr) return;
  SyncLayers();
  TIELayer* lo = Layer(lower);
  TIELayer* up = Layer(upper);
  auto merged = std::make_unique<TIELayer>(this, Layer(Layer0)->Bitmap(), false);
  LayersMergeTo(Layer0, Layer1, merged->Bitmap());
  if (lower > 0) {
    merged->PosX = std::min(lo->PosX, up->PosX);
    merged->PosY = std::min(lo->PosY, up->PosY);
  }
  // Transparency is not carried over here, because MergeWith has already worked it into the merged
  // alpha.
  merged->Locked = lo->Locked;
  merged->VisibleBox = lo->VisibleBox;
  merged->Selectable = lo->Selectable;
  StoreCurrentLayer();
  if (RemoveUpperLayer) {
    // The mask goes first: erasing from the higher index down keeps upper valid, and lower is
    // below both. With lower 1, upper 3 and a mask at 4, entry 4 is erased, then 3, and 1 is
    // replaced.
    if (TIELayer* m = Layer(upper + 1); m && m->IsMask) fLayers.erase(fLayers.begin() + upper + 1);
    fLayers.erase(fLayers.begin() + upper);
  }
  // The merged layer is a new layer (a new GUID): an undo record of the
  // lower layer taken before the merge never names it.
  fLayers[static_cast<size_t>(lower)] = std::move(merged);
  // The old index may name the replaced layer or lie past the shortened list, so it is cleared
  // before the merged layer is selected.
  fLayersCurrent = -1;
  SetLayersCurrent(lower);
}

// Sets the percentages together with the ratios derived from them, which must stay in step: 150
// gives 1.5 and about 0.667. A zoom of 0 has no usable reciprocal.
void TRedarAzView::SetZoomFactors(double ZoomX, double ZoomY) {
  fZoomX = ZoomX;
  fZoomY = ZoomY;
  fZoomD100X = ZoomX / 100;
  f100DZoomX = 100 / ZoomX;
  fZoomD100Y = ZoomY / 100;
  f100DZoomY = 100 / ZoomY;
}

void TRedarAzView::LayersDrawTo(TIEBitmap* Destination) {
  RefuseInBackgroundWork("LayersDrawTo");
  SyncLayers();
  TIELayer* l0 = fLayers[0].get();
  // a and b are how far layers reach left of and above the origin. With layer 0 at 0 and 800 wide,
  // and another layer at -50, a is 50 and the image becomes 850 wide.
  int32_t right = l0->PosX + l0->Width(), bottom = l0->PosY + l0->Height(), a = 0, b = 0;
  for (const auto& l : fLayers) {
    if (l->Cropped) continue;
    right = std::max(right, l->PosX + l->Width());
    bottom = std::max(bottom, l->PosY + l->Height());
    if (l->PosX < 0) a = std::max(a, -l->PosX);
    if (l->PosY < 0) b = std::max(b, -l->PosY);
  }
  const TColor bgc = ColorToRGB(Background());
  // Painting draws 24-bit rows: another destination starts over in Background.
  if (Destination->PixelFormat() != ie24RGB) {
    if (!Destination->Allocate(right + a, bottom + b, ie24RGB)) throw EOutOfMemory("The image cannot be allocated");
    Destination->Fill(static_cast<double>(bgc));
  }
  Destination->Resize(right + a, bottom + b, static_cast<double>(bgc), 255, iehLeft, ievTop);

  // Render at 100 % with the origin at the overhangs, then put the geometry back.
  const double zx = fZoomX, zy = fZoomY;
  const int32_t vx = fViewX, vy = fViewY, mlw = fMaxLayerWidth, mlh = fMaxLayerHeight;
  // Both ways out of the drawing call this explicitly, so an added early return would have to call
  // it too.
  auto restore = [&] {
    fMaxLayerWidth = mlw;
    fMaxLayerHeight = mlh;
    fViewX = vx;
    fViewY = vy;
    SetZoomFactors(zx, zy);
    UpdateNoPaint();
    UpdateVisibleArea();
    BuildLookupTables();
  };
  try {
    const int32_t bw = l0->Bitmap()->Width(), bh = l0->Bitmap()->Height();
    SetZoomFactors(100.0, 100.0);
    fViewX = fViewY = 0;
    // The offset moves the drawing right and down by the overhang, so a layer at -50 starts in
    // column 0.
    fOffX = a;
    fOffY = b;
    fExtX = fZZWW = bw;
    fExtY = fZZHH = bh;
    fMaxLayerWidth = bw;
    fMaxLayerHeight = bh;
    BuildLookupTables();
    // Painting draws what it can; a picture kept from it must be whole.
    TIERenderFailures failures;
    PaintToEx(Destination, nullptr, nullptr, false, false);
    // Rethrowing inside the try block sends a collected painting failure through the same restore
    // as any other exception.
    failures.RethrowFirst();
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

// Composes the visible layers from the bottom up on a transparent canvas the size of layer 0;
// whatever lies outside that layer's box is cut off. It does its own blending instead of painting,
// which preserves the alpha.
void TRedarAzView::LayersComposeTo(TIEBitmap* Destination) {
  RefuseInBackgroundWork("LayersComposeTo");
  SyncLayers();
  TIELayer* l0 = fLayers[0].get();
  const int32_t ox = l0->PosX, oy = l0->PosY, w = std::max(l0->Width(), 0), h = std::max(l0->Height(), 0);
  if (!Destination->Allocate(w, h, ie24RGB)) throw EOutOfMemory("The composed image cannot be allocated");
  Destination->Fill(0);
  TIEBitmap* da = Destination->AlphaChannel();
  da->Fill(0);
  da->SetFull(false);
  for (size_t i = 0; i < fLayers.size(); ++i) {
    TIELayer* layer = fLayers[i].get();
    if (!layer->Visible || layer->IsMask || layer->Width() <= 0 || layer->Height() <= 0) continue;
    // Only IsMask is tested, so a mask still applies when its own Visible is off.
    TIELayer* maskLayer = i + 1 < fLayers.size() && fLayers[i + 1]->IsMask ? fLayers[i + 1].get() : nullptr;
    std::unique_ptr<TIEBitmap> maskTemp;
    TIEBitmap* mask = maskLayer != nullptr ? MaskAtDisplaySize(maskLayer, maskTemp) : nullptr;
    TMergeSource src(layer, fZoomFilter);
    const int32_t t = std::clamp(layer->Transparency, 0, 255);
    for (int32_t y = 0; y < h; ++y) {
      // Converts a canvas row to a layer row. With layer 0 at 10 and this layer at 30, canvas row
      // 20 is the layer's row 0 and the rows before it are skipped.
      const int32_t ly = y + oy - layer->PosY;
      if (ly < 0 || ly >= src.H) continue;
      const TRGB* colours = src.Colours(ly);
      const uint8_t* alphas = src.Alphas(ly);
      const int32_t my = maskLayer != nullptr ? y + oy - maskLayer->PosY : -1;
      const uint8_t* mrow = mask != nullptr && my >= 0 && my < maskLayer->Height()
                                ? static_cast<const uint8_t*>(mask->GetScanLine(my))
                                : nullptr;
      auto* drow = static_cast<TRGB*>(Destination->GetScanLine(y));
      auto* arow = static_cast<uint8_t*>(da->GetScanLine(y));
      for (int32_t x = 0; x < w; ++x) {
        const int32_t lx = x + ox - layer->PosX;
        if (lx < 0 || lx >= src.W) continue;
        int32_t v1 = std::min(alphas != nullptr ? alphas[lx] : 255, t);
        if (maskLayer != nullptr) {
          const int32_t mx = x + ox - maskLayer->PosX;
          v1 = std::min(v1, mrow != nullptr && mx >= 0 && mx < maskLayer->Width() ? static_cast<int32_t>(mrow[mx]) : 0);
        }
        if (v1 == 0) continue;
        TRGB c1 = colours[lx];
        const TRGB c0 = drow[x];
        // The operation needs a colour beneath it. Where the canvas is still transparent its black
        // is only filler, so the layer's colour goes in unblended.
        if (layer->Operation != ielNormal && arow[x] > 0) {
          TRGB under = c0;
          IEBlendRGB(&c1, &under, layer->Operation, y);
          c1 = under;
        }
        // The old alpha is passed as a double by value, so Over can write the new alpha into the
        // same byte.
        drow[x] = Over(c1, v1 / 255.0, c0, arow[x] / 255.0, arow[x]);
      }
    }
  }
  // The rows were written directly after the flag was cleared, so it is brought up to date before
  // Full is asked.
  da->SyncFull();
  if (da->Full()) Destination->RemoveAlphaChannel(false, clBlack);
}

void TRedarAzView::LayersMergeAll() {
  RefuseInBackgroundWork("LayersMergeAll");
  SyncLayers();
  // The flattening goes to a separate image because the layers are still being read while it is
  // drawn. They are cleared only afterwards, so a failure while drawing leaves them in place.
  auto temp = std::make_unique<TIEBitmap>();
  if (!temp->Allocate(fIEBitmap->Width(), fIEBitmap->Height(), ie24RGB))
    throw EOutOfMemory("The merged image cannot be allocated");
  // Already 24-bit and filled, the image skips the fresh allocation in LayersDrawTo and is only
  // resized there to take in the overhangs.
  temp->Fill(static_cast<double>(ColorToRGB(Background())));
  LayersDrawTo(temp.get());
  LayersClear();
  fLayers[0]->Bitmap()->Assign(temp.get());
  fLayers[0]->Bitmap()->RemoveAlphaChannel(false, clBlack);
  Update();
}

}  // namespace ie
