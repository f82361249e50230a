// TIEBitmap: drawing a rectangle of the bitmap into a rectangle of a 24-bit
// bitmap - clipping, coordinate tables, the filtered path and the kept
// reductions. The per-format row renderers are in bitmap_render_rows.cpp.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "imaging/model/bitmap_internal_p.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/keptresample.h"
#include "imaging/model/renderfailures.h"
#include "imaging/routines/pixelhelpers.h"
#include "imaging/routines/resample.h"

namespace ie {

using namespace bitmap_internal;

namespace {

constexpr int32_t kOneStep = 16384;  // one source pixel per destination pixel, 14-bit fixed point

// A double rounded (halves to even) or truncated into the 32-bit range.
int32_t RoundToInt(double v) {
  if (!(v == v)) return 0;
  v = std::nearbyint(v);
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

int32_t TruncToInt(double v) {
  if (!(v == v)) return 0;
  v = std::trunc(v);
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

int32_t ClampTo(int64_t v, int64_t lo, int64_t hi) {
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return static_cast<int32_t>(v);
}

// A rectangle of a byte-aligned bitmap held in memory, seen as a bitmap of
// its own without copying: the resamplers read (or write) its rows in place.
// Only what the resamplers use is answered (rows, sizes, format).
class TSourceWindow final : public TIEBaseBitmap {
 public:
  TSourceWindow(TIEBitmap* Src, int32_t x, int32_t y, int32_t w, int32_t h, TIEDataAccessItem Access = iedRead)
      : fSrc(Src), fX(x), fY(y), fW(w), fH(h), fBytes(Src->BitCount() / 8) {
    SetAccess({Access});
  }
  // Whether Src can be seen through a window: whole bytes per pixel and rows
  // that stay where they are (not brought in from a temporary file).
  static bool Fits(TIEBitmap* Src) {
    return Src->Location() != ieFile && (Src->PixelFormat() == ie24RGB || Src->PixelFormat() == ie8g);
  }
  void* GetScanLine(int32_t Row) override {
    auto* r = static_cast<uint8_t*>(fSrc->GetScanLine(fY + Row));
    return r ? r + static_cast<size_t>(fX) * static_cast<size_t>(fBytes) : nullptr;
  }
  int32_t BitCount() override { return fSrc->BitCount(); }
  int32_t Height() override { return fH; }
  int32_t Width() override { return fW; }
  TIEPixelFormat PixelFormat() override { return fSrc->PixelFormat(); }
  int64_t RowLen() override { return fSrc->RowLen(); }
  PIERGBPalette PaletteBuffer() override { return nullptr; }
  int32_t PaletteLength() override { return 0; }

 private:
  TIEBitmap* fSrc;
  int32_t fX, fY, fW, fH, fBytes;
};

// Resamples a copied rectangle (1-bit or 24-bit, with its alpha channel)
// into result's size.
void ResampleCopy(TIEBitmap* copy, TIEBitmap* result, TResampleFilter Filter) {
  if (copy->PixelFormat() == ie1g)
    IEResample1Bit(copy, result, Filter);
  else
    IEResampleFiltered(copy, result, nullptr, Filter);
  if (copy->HasAlphaChannel()) {
    TIEBitmap* ra = result->AlphaChannel();
    IEResample8Bit(copy->AlphaChannelOpt(), ra, Filter);
    ra->SetFull(copy->AlphaChannelOpt()->Full());
  }
}

// The reduced rectangle a shrinking draw of a 24-bit bitmap needs, from
// the caller's keeping (keptresample.h): the kept one when the source has
// not changed since it was made, made now by Make (into a bitmap of W x H,
// and its alpha channel when Key.Alpha is 1) when the draw before asked for
// the same one, null when this draw goes without it (the rectangle is then
// remembered as seen, and the one kept stays for the draws that come back
// to it). Hashed: the source's pieces are hashed, so that rows handed out to
// be written count only where they differ, and a changed source makes the
// rectangle again at once (a resampling reads every source pixel, the
// hashes no more); otherwise (a draw through coordinate tables reads a
// fraction of the source) a changed source drops it and this draw goes
// without, as do the draws while changes keep coming (pixels being edited).
template <class F>
TIEBitmap* KeptRectangle(TIEKeptResample& k, TIEBitmap* Src, const TIEKeptResample::TKey& Key, int32_t W, int32_t H,
                         bool Hashed, F Make) {
  auto goWithout = [&] {
    k.Seen = Key;
    k.HasSeen = true;
    k.SeenWatch.Take(Src, false);
    return static_cast<TIEBitmap*>(nullptr);
  };
  const bool verify = k.Verify;
  k.Verify = false;
  bool watched = false;  // k.Watch holds the pixels as they are
  if (k.Valid && k.Key == Key) {
    if (k.Watch.Check(Src, verify).IsEmpty()) return k.Bitmap.get();
    watched = Hashed;
    if (!Hashed) {
      k.Valid = false;
      return goWithout();
    }
  } else {
    if (!(k.HasSeen && k.Seen == Key)) return goWithout();
    if (!Hashed && !k.SeenWatch.Check(Src, verify).IsEmpty()) return goWithout();
  }
  k.Valid = false;
  k.HasSeen = false;
  // The memory of the rectangle before serves when it has the size.
  if (!k.Bitmap || k.Bitmap->Width() != W || k.Bitmap->Height() != H || k.Bitmap->PixelFormat() != ie24RGB) {
    k.Bitmap = std::make_unique<TIEBitmap>();
    if (!k.Bitmap->Allocate(W, H, ie24RGB)) {
      k.Bitmap.reset();
      return nullptr;
    }
  }
  TIEBitmap* r = k.Bitmap.get();
  if (Key.Alpha == 1)
    r->AlphaChannel()->SetFull(false);
  else if (r->HasAlphaChannel())
    r->RemoveAlphaChannel(false, 0);
  if (!watched) k.Watch.Take(Src, Hashed);
  Make(r);
  k.Valid = true;
  k.Key = Key;
  return r;
}

// What a draw of Src's rectangle keeps of its alpha channel (TKey::Alpha),
// or -1 when the rectangle cannot be kept (rows not in memory).
int32_t KeptAlpha(TIEBitmap* Src, bool EnableAlpha) {
  TIEBitmap* alpha = Src->AlphaChannelOpt();
  const bool withAlpha = EnableAlpha && alpha && alpha->Width() == Src->Width() && alpha->Height() == Src->Height();
  if (!TSourceWindow::Fits(Src) || (withAlpha && !alpha->Full() && !TSourceWindow::Fits(alpha))) return -1;
  return withAlpha ? (alpha->Full() ? 2 : 1) : 0;
}

// A rectangle of a bitmap (inside it) into a new bitmap of its size and
// format, with its palette.
std::unique_ptr<TIEBitmap> CopyRect(TIEBitmap* Src, int32_t x, int32_t y, int32_t w, int32_t h) {
  auto r = std::make_unique<TIEBitmap>();
  if (!r->Allocate(w, h, Src->PixelFormat())) return nullptr;
  Src->CopyRectTo(r.get(), x, y, 0, 0, w, h);
  if (Src->PixelFormat() == ie8p) Src->CopyPaletteTo(r.get());
  return r;
}

}  // namespace

namespace bitmap_internal {
int32_t RenderTableEntry(int32_t i, double Scale, int32_t First, int32_t Size) {
  return ClampTo(TruncToInt(i * Scale + First), 0, Size - 1);
}

bool ClipRender(TRenderPlace& p, int32_t W, int32_t H, int32_t sW, int32_t sH) {
  if (p.dxDst == 0 || p.dyDst == 0 || p.dxSrc == 0 || p.dySrc == 0) return false;
  if (p.yDst > H - 1 || p.xDst > W - 1 || sW <= 0 || sH <= 0) return false;
  p.ys = static_cast<double>(p.dySrc) / p.dyDst;
  p.xs = static_cast<double>(p.dxSrc) / p.dxDst;
  const double xs = p.xs, ys = p.ys;
  // Clipping in 64 bits: the arguments may be anything.
  int64_t XD = p.xDst, YD = p.yDst, DXD = p.dxDst, DYD = p.dyDst, XS = p.xSrc, YS = p.ySrc, DXS = p.dxSrc,
          DYS = p.dySrc;
  if (YD < 0) {
    const int64_t k = -YD;
    const int64_t r = RoundToInt(static_cast<double>(k) * ys);
    YS += r;
    DYS -= r;
    DYD -= k;
    YD = 0;
  }
  if (XD < 0) {
    const int64_t k = -XD;
    const int64_t r = RoundToInt(static_cast<double>(k) * xs);
    XS += r;
    DXS -= r;
    DXD -= k;
    XD = 0;
  }
  if (YD + DYD > H) {
    const int64_t k = YD + DYD - H;
    DYS -= TruncToInt(static_cast<double>(k) * ys);
    DYD = H - YD;
  }
  if (XD + DXD > W) {
    const int64_t k = XD + DXD - W;
    DXS -= TruncToInt(static_cast<double>(k) * xs);
    DXD = W - XD;
  }
  p.xDst = ClampTo(XD, 0, W - 1);
  p.yDst = ClampTo(YD, 0, H - 1);
  p.dxDst = ClampTo(DXD, 0, W);
  p.dyDst = ClampTo(DYD, 0, H);
  p.xSrc = ClampTo(XS, 0, sW - 1);
  p.ySrc = ClampTo(YS, 0, sH - 1);
  p.dxSrc = ClampTo(DXS, 0, sW);
  p.dySrc = ClampTo(DYS, 0, sH);
  return !(p.dxDst == 0 || p.dyDst == 0 || p.dxSrc == 0 || p.dySrc == 0);
}

bool DrawnArea(const TRenderPlace& p, int32_t W, int32_t H, int32_t sW, int32_t sH, const TRect* UpdRect,
               const int32_t* XLUT, const int32_t* YLUT, TRenderArea& a) {
  int32_t x1 = p.xDst, y1 = p.yDst;
  int32_t x2 = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(p.xDst) + p.dxDst - 1, W - 1));
  int32_t y2 = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(p.yDst) + p.dyDst - 1, H - 1));
  // Tables built here cover the whole clipped destination, not only the
  // update rectangle, so that a table handed back serves any later update
  // rectangle of the same geometry.
  a.TableW = x2 - p.xDst + 1;
  a.TableH = y2 - p.yDst + 1;
  if (UpdRect) {
    x1 = std::max(x1, UpdRect->Left);
    y1 = std::max(y1, UpdRect->Top);
    x2 = std::min(x2, UpdRect->Right);
    y2 = std::min(y2, UpdRect->Bottom);
  }
  // An update rectangle beside the destination rectangle draws nothing (a
  // clamp first would leave one edge column or row to draw).
  if (x1 > x2 || y1 > y2) return false;
  x1 = std::clamp(x1, 0, W - 1);
  x2 = std::clamp(x2, 0, W - 1);
  y1 = std::clamp(y1, 0, H - 1);
  y2 = std::clamp(y2, 0, H - 1);
  // Supplied tables: stop before entries past the source.
  if (YLUT) {
    while (y2 >= y1 && YLUT[y2 - p.yDst] >= sH) --y2;
  }
  if (XLUT) {
    while (x2 >= x1 && XLUT[x2 - p.xDst] >= sW) --x2;
  }
  a.X1 = x1;
  a.Y1 = y1;
  a.X2 = x2;
  a.Y2 = y2;
  return x1 <= x2 && y1 <= y2;
}

}  // namespace bitmap_internal

// ---------------------------------------------------------------------------
// RenderToTIEBitmap

TRect TIEBitmap::RenderToTIEBitmapCover(TIEBitmap* ABitmap, const int32_t* XLUT, const int32_t* YLUT,
                                        const TRect* UpdRect, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                                        int32_t xSrc, int32_t ySrc, int32_t dxSrc, int32_t dySrc, bool EnableAlpha,
                                        int32_t Transparency, TResampleFilter Filter,
                                        TIERenderOperation RenderOperation) {
  const TRect none{0, 0, 0, 0};
  if (!ABitmap || ABitmap == this || ABitmap->PixelFormat() != ie24RGB) return none;
  // Only an opaque store leaves nothing of what was there.
  if (Transparency < 255 || RenderOperation != ielNormal) return none;
  if (EnableAlpha && fAlphaChannel && !fAlphaChannel->Full()) return none;
  // Rows of a bitmap in a temporary file may fail to come in; CMYK needs a
  // conversion that may be missing; a palette or virtual bitmap without its
  // table or handler draws nothing.
  if (fLocation == ieFile) return none;
  switch (fPixelFormat) {
    case ie1g:
    case ie8g:
    case ie16g:
    case ie24RGB:
    case ie32RGB:
    case ie32f:
    case ie48RGB:
    case ieCIELab: break;
    case ie8p:
      if (!fRGBPalette || fRGBPaletteLen == 0) return none;
      break;
    default: return none;
  }
  const int32_t W = ABitmap->Width(), H = ABitmap->Height();
  TRenderPlace place{xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc};
  if (!ClipRender(place, W, H, Width(), Height())) return none;
  // The filtered path draws its resampled rectangle one to one, without
  // tables.
  const bool filtered = Filter != rfNone && (place.dxDst != place.dxSrc || place.dyDst != place.dySrc) &&
                        (fPixelFormat == ie1g || fPixelFormat == ie24RGB);
  TRenderArea a;
  if (!DrawnArea(place, W, H, Width(), Height(), UpdRect, filtered ? nullptr : XLUT, filtered ? nullptr : YLUT, a))
    return none;
  return TRect{a.X1, a.Y1, a.X2 + 1, a.Y2 + 1};
}

void TIEBitmap::RenderToTIEBitmap(TIEBitmap* ABitmap, std::unique_ptr<void*[]>& ABitmapScanline,
                                  std::unique_ptr<int32_t[]>& XLUT, std::unique_ptr<int32_t[]>& YLUT,
                                  const TRect* UpdRect, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                                  int32_t xSrc, int32_t ySrc, int32_t dxSrc, int32_t dySrc, bool EnableAlpha,
                                  bool SolidBackground, int32_t Transparency, TResampleFilter Filter, bool FreeTables,
                                  TIERenderOperation RenderOperation, TIEKeptResample* Kept) {
  if (!ABitmap || ABitmap == this) return;
  AccessScope access(this, {iedRead});
  AccessScope alphaAccess(fAlphaChannel.get(), {iedRead});
  if (dxDst == 0 || dyDst == 0 || dxSrc == 0 || dySrc == 0) return;
  // Three-byte pixels are written: any other destination would be overrun.
  if (ABitmap->PixelFormat() != ie24RGB) return;
  const int32_t W = ABitmap->Width();
  const int32_t H = ABitmap->Height();
  if (yDst > H - 1 || xDst > W - 1) return;
  const int32_t sW = Width();
  const int32_t sH = Height();
  if (sW <= 0 || sH <= 0) return;

  TRenderPlace place{xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc};
  if (!ClipRender(place, W, H, sW, sH)) return;
  xDst = place.xDst;
  yDst = place.yDst;
  dxDst = place.dxDst;
  dyDst = place.dyDst;
  xSrc = place.xSrc;
  ySrc = place.ySrc;
  dxSrc = place.dxSrc;
  dySrc = place.dySrc;
  const double xs = place.xs, ys = place.ys;

  // A draw that shows this bitmap's pixels without the kept rectangle may
  // show a change made since that rectangle was made (a draw at another
  // zoom, of another rectangle): the kept one is checked before it serves
  // again, so that a draw coming back to it never brings back what was
  // shown before.
  struct KeptCheck {
    TIEKeptResample* k;
    bool used = false;
    ~KeptCheck() {
      if (k && !used && k->Valid) k->Verify = true;
    }
  } keptCheck{Kept};

  TIEBitmap* alpha = fAlphaChannel.get();

  // Filtered path: resample exactly the visible source rectangle to the
  // destination size, then draw it one to one.
  if (Filter != rfNone && (dxDst != dxSrc || dyDst != dySrc) && (fPixelFormat == ie1g || fPixelFormat == ie24RGB)) {
    const bool project = Filter == rfProjectBW || Filter == rfProjectWB;
    // The visible source rectangle, kept inside the source.
    const int32_t cw = std::min(dxSrc, sW - xSrc);
    const int32_t ch = std::min(dySrc, sH - ySrc);
    std::unique_ptr<TIEBitmap> result;
    TIEBitmap* kept = nullptr;
    if (const int32_t keptAlpha = Kept && fPixelFormat == ie24RGB ? KeptAlpha(this, EnableAlpha) : -1; keptAlpha >= 0) {
      // The resampled rectangle as the result below is formed.
      const TIEKeptResample::TKey key{this,   sW, sH, fPixelFormat, xSrc, ySrc, cw, ch, dxDst, dyDst,
                                      Filter, 0,  0,  keptAlpha,    {},   {}};
      kept = KeptRectangle(*Kept, this, key, dxDst, dyDst, true, [&](TIEBitmap* r) {
        TSourceWindow colour(this, xSrc, ySrc, cw, ch);
        IEResampleFiltered(&colour, r, nullptr, Filter);
        if (keptAlpha == 1) {
          TSourceWindow a(alpha, xSrc, ySrc, cw, ch);
          IEResample8Bit(&a, r->AlphaChannel(), Filter);
          r->AlphaChannel()->SetFull(false);
        }
      });
    }
    // The resampled rectangle takes this bitmap's display adjustments and is
    // drawn one to one.
    auto adjustLikeThis = [this](TIEBitmap* r) {
      for (int32_t i = 0; i < 4; ++i) r->SetChannelOffset(i, fChannelOffset[i]);
      r->SetEnableChannelOffset(fEnableChannelOffset);
      r->SetContrast(fContrast);
    };
    auto drawOneToOne = [&](TIEBitmap* r) {
      std::unique_ptr<void*[]> rows;
      std::unique_ptr<int32_t[]> xl, yl;
      r->RenderToTIEBitmap(ABitmap, rows, xl, yl, UpdRect, xDst, yDst, dxDst, dyDst, 0, 0, dxDst, dyDst, EnableAlpha,
                           SolidBackground, Transparency, rfNone, true, RenderOperation);
    };
    if (kept) {
      keptCheck.used = true;
      adjustLikeThis(kept);
      drawOneToOne(kept);
      return;
    }
    if (dxDst <= dxSrc && fPixelFormat == ie1g && !(EnableAlpha && alpha) && !project) {
      result = std::make_unique<TIEBitmap>();
      if (!result->Allocate(dxDst, dyDst, ie24RGB)) return;
      IEProject1BitToGray(this, xSrc, ySrc, xSrc + cw - 1, ySrc + ch - 1, result.get());
    } else {
      const bool withAlpha = EnableAlpha && alpha && alpha->Width() == sW && alpha->Height() == sH;
      // When the result would be copied as it is into the destination
      // (opaque, unadjusted, the whole rectangle inside the update
      // rectangle), it is resampled straight into the destination.
      const bool straight = fPixelFormat == ie24RGB && TSourceWindow::Fits(this) && TSourceWindow::Fits(ABitmap) &&
                            (!withAlpha || alpha->Full()) && Transparency >= 255 && RenderOperation == ielNormal &&
                            !fEnableChannelOffset && fContrast == 0 && (cw != dxDst || ch != dyDst) &&
                            (!UpdRect || (UpdRect->Left <= xDst && UpdRect->Top <= yDst &&
                                          UpdRect->Right >= static_cast<int64_t>(xDst) + dxDst - 1 &&
                                          UpdRect->Bottom >= static_cast<int64_t>(yDst) + dyDst - 1));
      if (straight) {
        TSourceWindow colour(this, xSrc, ySrc, cw, ch);
        TSourceWindow target(ABitmap, xDst, yDst, dxDst, dyDst, iedWrite);
        IEResampleFiltered(&colour, &target, nullptr, Filter);
        return;
      }
      if (Filter == rfFastLinear && RenderOperation == ielNormal &&
          RenderBoxShrunk(this, ABitmap, UpdRect, place, EnableAlpha, Transparency))
        return;
      result = std::make_unique<TIEBitmap>();
      const TIEPixelFormat rf = fPixelFormat == ie1g && project ? ie1g : ie24RGB;
      if (!result->Allocate(dxDst, dyDst, rf)) return;
      if (fPixelFormat == ie24RGB && TSourceWindow::Fits(this) && (!withAlpha || TSourceWindow::Fits(alpha))) {
        // The resamplers read the shown rectangle where it lies.
        TSourceWindow colour(this, xSrc, ySrc, cw, ch);
        IEResampleFiltered(&colour, result.get(), nullptr, Filter);
        if (withAlpha) {
          TSourceWindow a(alpha, xSrc, ySrc, cw, ch);
          TIEBitmap* ra = result->AlphaChannel();
          IEResample8Bit(&a, ra, Filter);
          ra->SetFull(alpha->Full());
        }
      } else {
        std::unique_ptr<TIEBitmap> copy = CopyRect(this, xSrc, ySrc, cw, ch);
        if (!copy) return;
        if (withAlpha) {
          std::unique_ptr<TIEBitmap> acopy = CopyRect(alpha, xSrc, ySrc, cw, ch);
          if (acopy) {
            copy->SetAlphaChannel(std::move(acopy));
            copy->AlphaChannel()->SetFull(alpha->Full());
          }
        }
        ResampleCopy(copy.get(), result.get(), Filter);
      }
      adjustLikeThis(result.get());
    }
    drawOneToOne(result.get());
    return;
  }

  // Unfiltered path. The drawn area, inclusive.
  TRenderArea area;
  if (!DrawnArea(place, W, H, sW, sH, UpdRect, XLUT.get(), YLUT.get(), area)) return;
  const int32_t x1 = area.X1, y1 = area.Y1, x2 = area.X2, y2 = area.Y2;
  const int32_t tableW = area.TableW, tableH = area.TableH;

  // A plain shrink: the source pixels the tables (built here, or the
  // caller's) take for the whole clipped destination, kept by the caller,
  // drawn one to one. The caller's tables end where an entry passes the
  // source, as the drawn area does; they are part of what the rectangle is
  // made of.
  const bool givenTables = XLUT && YLUT;
  int32_t keptW = tableW, keptH = tableH;
  if (givenTables) {
    while (keptW > 0 && XLUT[keptW - 1] >= sW) --keptW;
    while (keptH > 0 && YLUT[keptH - 1] >= sH) --keptH;
    // Tables with an entry outside the source before their end are drawn
    // as they are, not kept.
    auto inside = [](const int32_t* t, int32_t n, int32_t size) {
      return std::all_of(t, t + n, [size](int32_t v) { return v >= 0 && v < size; });
    };
    if (!inside(XLUT.get(), keptW, sW) || !inside(YLUT.get(), keptH, sH)) keptW = keptH = 0;
  }
  if (Kept && (givenTables || (FreeTables && !XLUT && !YLUT)) && keptW > 0 && keptH > 0 && fPixelFormat == ie24RGB &&
      xs >= 1 && ys >= 1 && (xs > 1 || ys > 1) && !fEnableChannelOffset && fContrast == 0 &&
      fWhiteValue - fBlackValue == 0 && RenderOperation == ielNormal) {
    if (const int32_t keptAlpha = KeptAlpha(this, EnableAlpha); keptAlpha >= 0) {
      TIEKeptResample::TKey key{this,  sW,    sH,     fPixelFormat, xSrc, ySrc,      0,  0,
                                keptW, keptH, rfNone, xs,           ys,   keptAlpha, {}, {}};
      if (givenTables) {
        key.XTable.assign(XLUT.get(), XLUT.get() + keptW);
        key.YTable.assign(YLUT.get(), YLUT.get() + keptH);
      }
      TIEBitmap* kept = KeptRectangle(*Kept, this, key, keptW, keptH, false, [&](TIEBitmap* r) {
        std::vector<int32_t> tx(static_cast<size_t>(keptW)), ty(static_cast<size_t>(keptH));
        for (int32_t i = 0; i < keptW; ++i)
          tx[static_cast<size_t>(i)] = givenTables ? XLUT[i] : RenderTableEntry(i, xs, xSrc, sW);
        for (int32_t i = 0; i < keptH; ++i)
          ty[static_cast<size_t>(i)] = givenTables ? YLUT[i] : RenderTableEntry(i, ys, ySrc, sH);
        GatherTables24(this, keptAlpha == 1 ? alpha : nullptr, r, tx.data(), ty.data(), keptW, keptH,
                       int64_t{tableW} * 3);
      });
      if (kept) {
        keptCheck.used = true;
        std::unique_ptr<void*[]> rows;
        std::unique_ptr<int32_t[]> xl, yl;
        kept->RenderToTIEBitmap(ABitmap, rows, xl, yl, UpdRect, xDst, yDst, keptW, keptH, 0, 0, keptW, keptH,
                                EnableAlpha, SolidBackground, Transparency, rfNone, true, RenderOperation);
        return;
      }
    }
  }

  // An alpha channel of another size than the image is not read.
  const bool useAlpha = EnableAlpha && alpha && !alpha->Full() && alpha->Width() == sW && alpha->Height() == sH;
  const int32_t xstep = TruncToInt(static_cast<double>(dxSrc) / dxDst * kOneStep);
  const int32_t ystep = TruncToInt(static_cast<double>(dySrc) / dyDst * kOneStep);

  // The destination rows. A destination in a temporary file keeps one row
  // mapped at a time, so it gets no table and its rows are fetched one by one.
  std::unique_ptr<void*[]> ownRows;
  void** rows = ABitmapScanline.get();
  if (!rows && ABitmap->Location() != ieFile) {
    ownRows.reset(new void*[static_cast<size_t>(H)]);
    for (int32_t r = 0; r < H; ++r) ownRows[static_cast<size_t>(r)] = ABitmap->GetScanLine(r);
    rows = ownRows.get();
  }

  std::unique_ptr<uint8_t[]> transparencyRow;
  if (Transparency < 255) {
    transparencyRow.reset(new uint8_t[static_cast<size_t>(sW)]);
    std::memset(transparencyRow.get(), std::clamp(Transparency, 0, 255), static_cast<size_t>(sW));
  }

  const bool direct = xstep == kOneStep && ystep == kOneStep && fPixelFormat == ie24RGB && Transparency >= 255 &&
                      !useAlpha && !fEnableChannelOffset && fContrast == 0 && RenderOperation == ielNormal &&
                      fBlackValue == 0 && fWhiteValue == 0 &&
                      // The copied segments must lie inside the source.
                      static_cast<int64_t>(x2) - xDst + xSrc < sW && static_cast<int64_t>(y2) - yDst + ySrc < sH;

  std::unique_ptr<int32_t[]> ownX, ownY, safeX, safeY;
  try {
    const int32_t* xl = nullptr;
    const int32_t* yl = nullptr;
    if (!direct) {
      // Tables are indexed from the destination origin (entry x - xDst), the
      // ones built here as well as the supplied ones, so that a table handed
      // back can be passed again.
      if (XLUT) {
        xl = XLUT.get() + (x1 - xDst);
      } else {
        const int32_t n = tableW;
        ownX.reset(new int32_t[static_cast<size_t>(n)]);
        for (int32_t i = 0; i < n; ++i) ownX[static_cast<size_t>(i)] = RenderTableEntry(i, xs, xSrc, sW);
        xl = ownX.get() + (x1 - xDst);
      }
      if (YLUT) {
        yl = YLUT.get() + (y1 - yDst);
      } else {
        const int32_t n = tableH;
        ownY.reset(new int32_t[static_cast<size_t>(n)]);
        for (int32_t i = 0; i < n; ++i) ownY[static_cast<size_t>(i)] = RenderTableEntry(i, ys, ySrc, sH);
        yl = ownY.get() + (y1 - yDst);
      }
      // A supplied table with entries outside the source is read through a
      // clamped copy, so no renderer reads outside the source.
      auto checked = [](const int32_t* t, int32_t n, int32_t limit, std::unique_ptr<int32_t[]>& safe) {
        bool ok = true;
        for (int32_t i = 0; i < n && ok; ++i) ok = t[i] >= 0 && t[i] < limit;
        if (ok) return t;
        safe.reset(new int32_t[static_cast<size_t>(n)]);
        for (int32_t i = 0; i < n; ++i) safe[static_cast<size_t>(i)] = std::clamp(t[i], 0, limit - 1);
        return static_cast<const int32_t*>(safe.get());
      };
      if (XLUT) xl = checked(xl, x2 - x1 + 1, sW, safeX);
      if (YLUT) yl = checked(yl, y2 - y1 + 1, sH, safeY);
    }

    if (Transparency < 255 || useAlpha) {
      const uint8_t* trow = transparencyRow.get();
      switch (fPixelFormat) {
        case ie24RGB:
          RenderAlpha_ie24RGB(rows, ABitmap, Transparency, useAlpha, trow, xl, yl, xSrc, ySrc, xDst, yDst, x1, y1, x2,
                              y2, xstep, ystep, SolidBackground, RenderOperation);
          break;
        case ie32RGB:
          RenderAlpha_ie32RGB(rows, ABitmap, Transparency, useAlpha, trow, xl, yl, xSrc, ySrc, xDst, yDst, x1, y1, x2,
                              y2, xstep, ystep, SolidBackground, RenderOperation);
          break;
        case ie1g:
          RenderAlpha_ie1g(rows, ABitmap, Transparency, useAlpha, trow, xl, yl, xSrc, ySrc, xDst, yDst, x1, y1, x2, y2,
                           xstep, ystep, SolidBackground);
          break;
        case ie8g:
          RenderAlpha_ie8g(rows, ABitmap, Transparency, useAlpha, trow, xl, yl, xSrc, ySrc, xDst, yDst, x1, y1, x2, y2,
                           xstep, ystep, SolidBackground);
          break;
        case ie8p:
          RenderAlpha_ie8p(rows, ABitmap, Transparency, useAlpha, trow, xl, yl, xSrc, ySrc, xDst, yDst, x1, y1, x2, y2,
                           xstep, ystep, SolidBackground);
          break;
        case ie16g:
          RenderAlpha_ie16g(rows, ABitmap, Transparency, useAlpha, trow, xl, yl, xSrc, ySrc, xDst, yDst, x1, y1, x2, y2,
                            xstep, ystep, SolidBackground);
          break;
        case ie32f:
          RenderAlpha_ie32f(rows, ABitmap, Transparency, useAlpha, trow, xl, yl, xSrc, ySrc, xDst, yDst, x1, y1, x2, y2,
                            xstep, ystep, SolidBackground);
          break;
        case ieCMYK:
          RenderAlpha_ieCMYK(rows, ABitmap, Transparency, useAlpha, trow, xl, yl, xSrc, ySrc, xDst, yDst, x1, y1, x2,
                             y2, xstep, ystep, SolidBackground);
          break;
        case ieCIELab:
          RenderAlpha_ieCIELab(rows, ABitmap, Transparency, useAlpha, trow, xl, yl, xSrc, ySrc, xDst, yDst, x1, y1, x2,
                               y2, xstep, ystep, SolidBackground);
          break;
        case ie48RGB:
          RenderAlpha_ie48RGB(rows, ABitmap, Transparency, useAlpha, trow, xl, yl, xSrc, ySrc, xDst, yDst, x1, y1, x2,
                              y2, xstep, ystep, SolidBackground, RenderOperation);
          break;
        case ieVirtual:
          RenderAlpha_ieVirtual(rows, ABitmap, Transparency, useAlpha, trow, xl, yl, xSrc, ySrc, xDst, yDst, x1, y1, x2,
                                y2, xstep, ystep, SolidBackground, RenderOperation);
          break;
        case ienull: break;
      }
    } else {
      switch (fPixelFormat) {
        case ie24RGB:
          Render_ie24RGB(rows, ABitmap, xl, yl, xSrc, ySrc, xDst, yDst, x1, y1, x2, y2, xstep, ystep, SolidBackground,
                         RenderOperation);
          break;
        case ie32RGB:
          Render_ie32RGB(rows, ABitmap, xl, yl, xSrc, ySrc, xDst, yDst, x1, y1, x2, y2, xstep, ystep, SolidBackground,
                         RenderOperation);
          break;
        case ie1g:
          Render_ie1g(rows, ABitmap, xl, yl, xSrc, ySrc, xDst, yDst, x1, y1, x2, y2, xstep, ystep, SolidBackground);
          break;
        case ie8g:
          Render_ie8g(rows, ABitmap, xl, yl, xSrc, ySrc, xDst, yDst, x1, y1, x2, y2, xstep, ystep, SolidBackground);
          break;
        case ie8p:
          Render_ie8p(rows, ABitmap, xl, yl, xSrc, ySrc, xDst, yDst, x1, y1, x2, y2, xstep, ystep, SolidBackground);
          break;
        case ie16g:
          Render_ie16g(rows, ABitmap, xl, yl, xSrc, ySrc, xDst, yDst, x1, y1, x2, y2, xstep, ystep, SolidBackground);
          break;
        case ie32f:
          Render_ie32f(rows, ABitmap, xl, yl, xSrc, ySrc, xDst, yDst, x1, y1, x2, y2, xstep, ystep, SolidBackground);
          break;
        case ieCMYK:
          Render_ieCMYK(rows, ABitmap, xl, yl, xSrc, ySrc, xDst, yDst, x1, y1, x2, y2, xstep, ystep, SolidBackground);
          break;
        case ieCIELab:
          Render_ieCIELab(rows, ABitmap, xl, yl, xSrc, ySrc, xDst, yDst, x1, y1, x2, y2, xstep, ystep, SolidBackground);
          break;
        case ie48RGB:
          Render_ie48RGB(rows, ABitmap, xl, yl, xSrc, ySrc, xDst, yDst, x1, y1, x2, y2, xstep, ystep, SolidBackground,
                         RenderOperation);
          break;
        case ieVirtual:
          Render_ieVirtual(rows, ABitmap, xl, yl, xSrc, ySrc, xDst, yDst, x1, y1, x2, y2, xstep, ystep, SolidBackground,
                           RenderOperation);
          break;
        case ienull: break;
      }
    }
  } catch (...) {
    // A row that cannot be read (a temporary-file failure, a conversion that
    // is not available) ends the drawing; what was drawn stays. A caller
    // that keeps the result reads the cause from its TIERenderFailures.
    TIERenderFailures::Keep(std::current_exception());
  }

  // Tables built here: freed, or handed back to the caller.
  if (!FreeTables) {
    if (ownRows && !ABitmapScanline) ABitmapScanline = std::move(ownRows);
    if (ownX && !XLUT) XLUT = std::move(ownX);
    if (ownY && !YLUT) YLUT = std::move(ownY);
  }
}

// ---------------------------------------------------------------------------
// StretchRectTo

void TIEBitmap::StretchRectTo(TIEBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc,
                              int32_t ySrc, int32_t dxSrc, int32_t dySrc, TResampleFilter Filter,
                              int32_t Transparency) {
  if (!Dest || Dest == this || Dest->PixelFormat() != ie24RGB) return;
  AccessScope access(this, {iedRead});
  AccessScope alphaAccess(fAlphaChannel.get(), {iedRead});
  const int32_t sW = Width();
  const int32_t sH = Height();
  if (sW <= 0 || sH <= 0) return;
  TIEBitmap* alpha = fAlphaChannel.get();
  if (alpha && (alpha->Width() != sW || alpha->Height() != sH)) alpha = nullptr;

  // Filtered path (every format that stores pixels): resample the source
  // rectangle to the destination size and draw that one to one.
  if (Filter != rfNone && (dxDst != dxSrc || dyDst != dySrc) && fPixelFormat != ienull && fPixelFormat != ieVirtual) {
    if (dxDst < 1 || dyDst < 1) return;
    // The source rectangle, kept inside the source.
    const int32_t x0 = std::clamp(xSrc, 0, sW - 1);
    const int32_t y0 = std::clamp(ySrc, 0, sH - 1);
    const int32_t cw = std::min(dxSrc, sW - x0);
    const int32_t ch = std::min(dySrc, sH - y0);
    if (cw < 1 || ch < 1) return;
    std::unique_ptr<TIEBitmap> result = std::make_unique<TIEBitmap>();
    if (dxSrc < dxDst || fPixelFormat != ie1g || alpha) {
      std::unique_ptr<TIEBitmap> copy = CopyRect(this, x0, y0, cw, ch);
      if (!copy) return;
      if (alpha) {
        std::unique_ptr<TIEBitmap> acopy = CopyRect(alpha, x0, y0, cw, ch);
        if (acopy) {
          copy->SetAlphaChannel(std::move(acopy));
          copy->AlphaChannel()->SetFull(alpha->Full());
        }
      }
      const bool project = Filter == rfProjectBW || Filter == rfProjectWB;
      if (!result->Allocate(dxDst, dyDst, fPixelFormat == ie1g && project ? ie1g : ie24RGB)) return;
      // The drawing below writes 24-bit pixels: other formats are resampled
      // from their 24-bit conversion.
      if (fPixelFormat != ie1g && fPixelFormat != ie24RGB) copy->SetPixelFormat(ie24RGB);
      ResampleCopy(copy.get(), result.get(), Filter);
    } else {
      if (!result->Allocate(dxDst, dyDst, ie24RGB)) return;
      IEProject1BitToGray(this, x0, y0, x0 + cw - 1, y0 + ch - 1, result.get());
    }
    result->StretchRectTo(Dest, xDst, yDst, dxDst, dyDst, 0, 0, dxDst, dyDst, rfNone, Transparency);
    return;
  }

  if (dxDst <= 0 || dyDst <= 0) return;
  const int32_t W = Dest->Width();
  const int32_t H = Dest->Height();
  const int32_t xstep = TruncToInt(static_cast<double>(dxSrc) / dxDst * kOneStep);
  const int32_t ystep = TruncToInt(static_cast<double>(dySrc) / dyDst * kOneStep);
  const int32_t x1 = std::max(xDst, 0);
  const int32_t y1 = std::max(yDst, 0);
  const int32_t x2 = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(xDst) + dxDst - 1, W - 1));
  const int32_t y2 = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(yDst) + dyDst - 1, H - 1));
  if (x1 > x2 || y1 > y2) return;
  const int32_t T = std::clamp(Transparency, 0, 255);
  const bool useAlpha = alpha && !alpha->Full();
  // One to one only when the copied segments lie inside the source.
  const bool oneToOne = xstep == kOneStep && ystep == kOneStep && fPixelFormat != ie1g && !useAlpha &&
                        static_cast<int64_t>(x1) - xDst + xSrc >= 0 && static_cast<int64_t>(x2) - xDst + xSrc < sW &&
                        static_cast<int64_t>(y1) - yDst + ySrc >= 0 && static_cast<int64_t>(y2) - yDst + ySrc < sH;
  std::unique_ptr<int32_t[]> xl, yl;
  try {
    if (!oneToOne) {
      // Fixed-point entries, kept inside the source.
      xl.reset(new int32_t[static_cast<size_t>(x2 - x1 + 1)]);
      for (int32_t x = x1; x <= x2; ++x)
        xl[static_cast<size_t>(x - x1)] = ClampTo(xSrc + ((static_cast<int64_t>(x - xDst) * xstep) >> 14), 0, sW - 1);
      yl.reset(new int32_t[static_cast<size_t>(y2 - y1 + 1)]);
      for (int32_t y = y1; y <= y2; ++y)
        yl[static_cast<size_t>(y - y1)] = ClampTo(ySrc + ((static_cast<int64_t>(y - yDst) * ystep) >> 14), 0, sH - 1);
    }
    auto srcRow = [&](int32_t y) { return oneToOne ? y - yDst + ySrc : yl[static_cast<size_t>(y - y1)]; };

    // Dest's alpha channel over the drawn area.
    TIEBitmap* da = Dest->AlphaChannel();
    if (da && da->Width() == W && da->Height() == H) {
      if (useAlpha) {
        for (int32_t y = y1; y <= y2; ++y) {
          const uint8_t* s = static_cast<const uint8_t*>(alpha->GetScanLine(srcRow(y)));
          uint8_t* d = static_cast<uint8_t*>(da->GetScanLine(y));
          if (!s || !d) continue;
          for (int32_t x = x1; x <= x2; ++x) {
            const uint8_t a = s[xl[static_cast<size_t>(x - x1)]];
            d[x] = static_cast<uint8_t>(a < T ? a : T);
          }
        }
      } else {
        da->FillRect(x1, y1, x2, y2, T);
      }
      // Bytes below 255 were written: the channel is no longer full.
      if (useAlpha || T < 255) da->SetFull(false);
    }

    // Pixels.
    for (int32_t y = y1; y <= y2; ++y) {
      if (fPixelFormat != ie1g && fPixelFormat != ie24RGB) break;
      const uint8_t* s = static_cast<const uint8_t*>(GetScanLine(srcRow(y)));
      uint8_t* d = static_cast<uint8_t*>(Dest->GetScanLine(y));
      if (!s || !d) continue;
      TRGB* dp = reinterpret_cast<TRGB*>(d);
      if (oneToOne) {
        std::memcpy(dp + x1, s + static_cast<size_t>(x1 - xDst + xSrc) * 3, static_cast<size_t>(x2 - x1 + 1) * 3);
      } else if (fPixelFormat == ie24RGB) {
        const TRGB* sp = reinterpret_cast<const TRGB*>(s);
        for (int32_t x = x1; x <= x2; ++x) dp[x] = sp[xl[static_cast<size_t>(x - x1)]];
      } else {
        for (int32_t x = x1; x <= x2; ++x) {
          const int32_t sx = xl[static_cast<size_t>(x - x1)];
          const uint8_t v = IEGetBit(s, sx) ? 255 : 0;
          dp[x] = IECreateRGB(v, v, v);
        }
      }
    }
  } catch (...) {
    // As in RenderToTIEBitmap: a row that cannot be read ends the work.
    TIERenderFailures::Keep(std::current_exception());
  }
}

// ---------------------------------------------------------------------------
// TIERenderFailures

namespace {
thread_local TIERenderFailures* tRenderFailures = nullptr;
}  // namespace

TIERenderFailures::TIERenderFailures() : fOuter(tRenderFailures) { tRenderFailures = this; }

TIERenderFailures::~TIERenderFailures() { tRenderFailures = fOuter; }

void TIERenderFailures::RethrowFirst() const {
  if (fFirst) std::rethrow_exception(fFirst);
}

void TIERenderFailures::Keep(std::exception_ptr Failure) {
  if (tRenderFailures != nullptr && !tRenderFailures->fFirst) tRenderFailures->fFirst = std::move(Failure);
}

}  // namespace ie
