// IERenderTurned: a picture turned by any angle drawn
// straight from its own pixels. The image view draws a turned layer this
// way: each destination pixel finds its pixel of the turned canvas (the
// renderer's column and row tables), that pixel its source pixel (the
// nearest-pixel turn), and colour and alpha are combined into the
// destination in the same pass, rows in pieces on the library's threads.
// Nothing of the canvas outside the drawn area is formed, and no turned
// picture is kept.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/model/renderturned.h"

#include "imaging/model/bitmap_internal_p.h"
#include "imaging/model/threadpool.h"
#include "imaging/routines/resample.h"
#include "imaging/routines/rotate.h"

namespace ie {

using namespace bitmap_internal;

namespace {

// Where the pixels of a list of canvas columns come from: the source column
// and row of each in the canvas row of Ys = Yc = 0 (see TIENearestTurn), so
// that a canvas row reads them with two additions.
struct TTurnedColumns {
  std::vector<int32_t> X0, Y0;
  TTurnedColumns(const TIENearestTurn& Turn, const std::vector<int32_t>& Columns) {
    X0.resize(Columns.size());
    Y0.resize(Columns.size());
    for (size_t k = 0; k < Columns.size(); ++k) {
      // Far outside the source either way: clamped, still outside.
      X0[k] = static_cast<int32_t>(std::clamp<int64_t>(Turn.X0(Columns[k]), -kFar, kFar));
      Y0[k] = static_cast<int32_t>(std::clamp<int64_t>(Turn.Y0(Columns[k]), -kFar, kFar));
    }
  }
  static constexpr int64_t kFar = int64_t{1} << 30;
};

// Canvas row r of the columns c (n of them) of a 24-bit picture with its
// alpha plane (empty: opaque) into rgb (3 bytes a pixel) and alpha: alpha 0
// where the turn leaves the source, and colour 0 there too with Black (else
// left as it was: a weight of 0 does not read it).
void GatherTurned(const TIENearestTurn& Turn, const TTurnedColumns& c, int64_t r, int32_t n, int32_t W, int32_t H,
                  const std::vector<const uint8_t*>& Rows, const std::vector<const uint8_t*>& AlphaRows, bool Black,
                  uint8_t* rgb, uint8_t* alpha) {
  const TIENearestTurn::TRow row = Turn.Row(r);
  const int64_t ys = std::clamp<int64_t>(row.Ys, -TTurnedColumns::kFar, TTurnedColumns::kFar);
  const int64_t yc = std::clamp<int64_t>(row.Yc, -TTurnedColumns::kFar, TTurnedColumns::kFar);
  const int32_t* x0 = c.X0.data();
  const int32_t* y0 = c.Y0.data();
  const uint32_t uW = static_cast<uint32_t>(W), uH = static_cast<uint32_t>(H);
  for (int32_t k = 0; k < n; ++k) {
    const auto sx = static_cast<uint32_t>(static_cast<int64_t>(x0[k]) - ys);
    const auto sy = static_cast<uint32_t>(static_cast<int64_t>(y0[k]) + yc);
    if (sx >= uW || sy >= uH) {
      alpha[k] = 0;
      if (Black) rgb[3 * k] = rgb[3 * k + 1] = rgb[3 * k + 2] = 0;
      continue;
    }
    const uint8_t* p = Rows[sy] + static_cast<size_t>(sx) * 3;
    rgb[3 * k] = p[0];
    rgb[3 * k + 1] = p[1];
    rgb[3 * k + 2] = p[2];
    alpha[k] = AlphaRows.empty() ? 255 : AlphaRows[sy][sx];
  }
}

int32_t TruncLD(long double v) { return static_cast<int32_t>(v); }

// The runs of a fast linear shrink of n source items to m (m <= n): output
// i is the mean of items First[i]..Last[i] (neighbouring runs share their
// end), the same runs as the resampler's, columns and rows alike. Copy: the
// picture keeps its size on both axes, which the resampler copies.
void ShrinkRuns(int32_t n, int32_t m, bool Columns, bool Copy, std::vector<int32_t>& First,
                std::vector<int32_t>& Last) {
  First.resize(static_cast<size_t>(m));
  Last.resize(static_cast<size_t>(m));
  const double a = static_cast<double>(m) / n;
  for (int32_t i = 0; i < m; ++i) {
    if (Copy) {
      First[static_cast<size_t>(i)] = Last[static_cast<size_t>(i)] = i;
      continue;
    }
    const int32_t q = std::clamp(TruncLD(static_cast<long double>(i) / a), 0, n - 1);
    const long double next = static_cast<long double>(std::min(i + 1, m - 1)) / a + (Columns ? 1e-10L : 0.0L);
    First[static_cast<size_t>(i)] = q;
    Last[static_cast<size_t>(i)] = std::clamp(TruncLD(next), q, n - 1);
  }
}

// The filtered drawing of a picture rectangle (xSrc, ySrc, cw x ch, of a
// turned canvas or of a bitmap) shrunk by box means to dxDst x dyDst, as
// the fast linear resampler shrinks it, and drawn one to one at (xDst,
// yDst) over the drawn area X1..X2, Y1..Y2 (Dest: its rows from Y1):
// combined with weight min(T, alpha) (Alpha: an alpha plane is read), or
// stored as it is (Store: opaque, no alpha). The rows run in pieces on the
// library's threads; each piece forms the rows it reads: Row(r, rgb, a,
// RgbAt, AAt) points RgbAt and AAt at picture row ySrc + r's columns
// u0 .. u0 + span - 1 (3 and 1 bytes a pixel), either into the given
// buffers rgb and a (span pixels) it fills, or into the picture's own rows.
struct TShrunkPlan {
  // The runs of picture columns and rows each shrunk pixel is the mean of
  // (from xSrc, ySrc), and the span of picture columns the drawn area reads.
  std::vector<int32_t> colFirst, colLast, rowFirst, rowLast;
  int32_t u0 = 0, span = 0;
  TShrunkPlan(const TRenderPlace& place, int32_t cw, int32_t ch, const TRenderArea& area) {
    const bool copy = cw == place.dxDst && ch == place.dyDst;
    ShrinkRuns(cw, place.dxDst, true, copy, colFirst, colLast);
    ShrinkRuns(ch, place.dyDst, false, copy, rowFirst, rowLast);
    u0 = place.xSrc + colFirst[static_cast<size_t>(area.X1 - place.xDst)];
    span = place.xSrc + colLast[static_cast<size_t>(area.X2 - place.xDst)] - u0 + 1;
  }
};

template <class TRowFn>
void DrawShrunk(const TRenderPlace& place, const TShrunkPlan& plan, const TRenderArea& area,
                const std::vector<uint8_t*>& Dest, int32_t T, bool Alpha, bool Store, TRowFn&& Row) {
  const int32_t x1 = area.X1, y1 = area.Y1, y2 = area.Y2, n = area.X2 - x1 + 1;
  const std::vector<int32_t>&colFirst = plan.colFirst, &colLast = plan.colLast, &rowFirst = plan.rowFirst,
                             &rowLast = plan.rowLast;
  const int32_t i1 = x1 - place.xDst, u0 = plan.u0, span = plan.span;
  // Each drawn column's run in the span (the shrink's row step, colour and
  // alpha).
  std::vector<int32_t> first(static_cast<size_t>(n)), last(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) {
    first[static_cast<size_t>(k)] = place.xSrc + colFirst[static_cast<size_t>(i1 + k)] - u0;
    last[static_cast<size_t>(k)] = place.xSrc + colLast[static_cast<size_t>(i1 + k)] - u0;
  }
  const TIEBoxMeanRuns colRuns3(first, last, span, 3);
  const TIEBoxMeanRuns colRuns1(std::move(first), std::move(last), span, 1);
  // A work row: colour means, then alpha means.
  const size_t colourBytes = static_cast<size_t>(n) * 3, workBytes = colourBytes + (Alpha ? n : 0);

  auto rowsPiece = [&](int32_t First, int32_t Count) {
    // The picture rows the piece reads, each reduced once to the column
    // means of the drawn pixels, then each drawn row the mean of its work
    // rows.
    const int32_t j0 = y1 + First - place.yDst, j1 = y1 + First + Count - 1 - place.yDst;
    const int32_t lo = rowFirst[static_cast<size_t>(j0)], hi = rowLast[static_cast<size_t>(j1)];
    std::vector<uint8_t> crgb(static_cast<size_t>(span) * 3), ca(static_cast<size_t>(span));
    std::vector<uint8_t> work(workBytes * static_cast<size_t>(hi - lo + 1));
    for (int32_t r = lo; r <= hi; ++r) {
      const uint8_t* rgb = nullptr;
      const uint8_t* a = nullptr;
      Row(r, crgb.data(), ca.data(), rgb, a);
      uint8_t* wr = &work[workBytes * static_cast<size_t>(r - lo)];
      colRuns3.Row(rgb, wr);
      if (Alpha) colRuns1.Row(a, wr + colourBytes);
    }
    std::vector<uint8_t> mean(workBytes + 16);
    std::vector<const uint8_t*> meanRows;
    for (int32_t j = j0; j <= j1; ++j) {
      const int32_t r0 = rowFirst[static_cast<size_t>(j)], r1 = rowLast[static_cast<size_t>(j)];
      meanRows.clear();
      for (int32_t r = r0; r <= r1; ++r) meanRows.push_back(&work[workBytes * static_cast<size_t>(r - lo)]);
      uint8_t* d = Dest[static_cast<size_t>(j + place.yDst - y1)] + static_cast<size_t>(x1) * 3;
      if (Store) {
        IEMeanOfRows(meanRows.data(), r1 - r0 + 1, d, workBytes);
        continue;
      }
      IEMeanOfRows(meanRows.data(), r1 - r0 + 1, mean.data(), workBytes);
      CombineRun24(d, mean.data(), Alpha ? mean.data() + colourBytes : nullptr, n, T);
    }
  };
  const int32_t count = y2 - y1 + 1;
  const int64_t perRow = int64_t{span} * (rowLast[0] - rowFirst[0] + 1) * (Alpha ? 4 : 3);
  const int32_t threads = IEBandThreads(perRow * count);
  IERunPieces(count, threads, threads * 4, rowsPiece);
}

}  // namespace

bool IERenderTurned(TIEBitmap* Source, TIEBitmap* ABitmap, const TRect* UpdRect, double Angle, int32_t xDst,
                    int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc, int32_t ySrc, int32_t dxSrc,
                    int32_t dySrc, int32_t Transparency, TResampleFilter Filter) {
  if (!Source || Source->PixelFormat() != ie24RGB || Source->Location() == ieFile || Source->EnableChannelOffset() ||
      Source->Contrast() != 0 || IEIsRightAngleMultiple(Angle) || (Filter != rfNone && Filter != rfFastLinear))
    return false;
  const int32_t sW = Source->Width(), sH = Source->Height();
  TIEBitmap* alpha = Source->HasAlphaChannel() ? Source->AlphaChannel() : nullptr;
  if (alpha && (alpha->Width() != sW || alpha->Height() != sH || alpha->PixelFormat() != ie8g ||
                alpha->Location() == ieFile))
    return false;
  if (!ABitmap || ABitmap == Source || ABitmap->PixelFormat() != ie24RGB) return true;
  if (ABitmap->Location() == ieFile) return false;
  const TIENearestTurn turn(sW, sH, Angle);
  const int32_t tW = turn.Width(), tH = turn.Height();
  if (tW <= 0 || tH <= 0) return true;
  const int32_t W = ABitmap->Width(), H = ABitmap->Height();
  TRenderPlace place{xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc};
  if (!ClipRender(place, W, H, tW, tH)) return true;
  const bool filtered = Filter != rfNone && (place.dxDst != place.dxSrc || place.dyDst != place.dySrc);
  // The filtered picture is the shown canvas rectangle (cw x ch) shrunk to
  // the destination size and drawn one to one.
  const int32_t cw = std::min(place.dxSrc, tW - place.xSrc), ch = std::min(place.dySrc, tH - place.ySrc);
  if (filtered && (place.dxDst > cw || place.dyDst > ch)) return false;

  TRenderArea area;
  if (filtered) {
    const TRenderPlace one{place.xDst, place.yDst, place.dxDst, place.dyDst, 0, 0, place.dxDst, place.dyDst};
    if (!DrawnArea(one, W, H, place.dxDst, place.dyDst, UpdRect, nullptr, nullptr, area)) return true;
  } else if (!DrawnArea(place, W, H, tW, tH, UpdRect, nullptr, nullptr, area)) {
    return true;
  }
  const int32_t x1 = area.X1, y1 = area.Y1, x2 = area.X2, y2 = area.Y2, n = x2 - x1 + 1;

  AccessScope access(Source, {iedRead});
  AccessScope alphaAccess(alpha, {iedRead});
  std::vector<const uint8_t*> rows(static_cast<size_t>(sH)), alphaRows;
  for (int32_t y = 0; y < sH; ++y) rows[static_cast<size_t>(y)] = static_cast<const uint8_t*>(Source->GetScanLine(y));
  if (alpha) {
    alphaRows.resize(static_cast<size_t>(sH));
    for (int32_t y = 0; y < sH; ++y)
      alphaRows[static_cast<size_t>(y)] = static_cast<const uint8_t*>(alpha->GetScanLine(y));
  }
  std::vector<uint8_t*> dest(static_cast<size_t>(y2 - y1 + 1));
  for (int32_t y = y1; y <= y2; ++y) dest[static_cast<size_t>(y - y1)] = static_cast<uint8_t*>(ABitmap->GetScanLine(y));
  const int32_t T = std::clamp(Transparency, 0, 255);

  if (filtered) {
    const TShrunkPlan plan(place, cw, ch, area);
    std::vector<int32_t> columns(static_cast<size_t>(plan.span));
    for (int32_t k = 0; k < plan.span; ++k) columns[static_cast<size_t>(k)] = plan.u0 + k;
    const TTurnedColumns turnedColumns(turn, columns);
    DrawShrunk(place, plan, area, dest, T, true, false,
               [&](int32_t r, uint8_t* rgb, uint8_t* a, const uint8_t*& RgbAt, const uint8_t*& AAt) {
                 GatherTurned(turn, turnedColumns, place.ySrc + r, plan.span, sW, sH, rows, alphaRows, true, rgb, a);
                 RgbAt = rgb;
                 AAt = a;
               });
    return true;
  }
  // Canvas column and row of each drawn pixel.
  std::vector<int32_t> colFirst(static_cast<size_t>(n)), rowFirst(static_cast<size_t>(y2 - y1 + 1));
  for (int32_t x = x1; x <= x2; ++x)
    colFirst[static_cast<size_t>(x - x1)] = RenderTableEntry(x - place.xDst, place.xs, place.xSrc, tW);
  for (int32_t y = y1; y <= y2; ++y)
    rowFirst[static_cast<size_t>(y - y1)] = RenderTableEntry(y - place.yDst, place.ys, place.ySrc, tH);
  const TTurnedColumns turnedColumns(turn, colFirst);
  auto rowsPiece = [&](int32_t First, int32_t Count) {
    std::vector<uint8_t> rgb(static_cast<size_t>(n) * 3 + 1), a(static_cast<size_t>(n));
    for (int32_t y = y1 + First; y < y1 + First + Count; ++y) {
      GatherTurned(turn, turnedColumns, rowFirst[static_cast<size_t>(y - y1)], n, sW, sH, rows, alphaRows, false,
                   rgb.data(), a.data());
      CombineRun24(dest[static_cast<size_t>(y - y1)] + static_cast<size_t>(x1) * 3, rgb.data(), a.data(), n, T);
    }
  };
  const int32_t count = y2 - y1 + 1;
  const int32_t threads = IEBandThreads(int64_t{n} * 4 * count);
  IERunPieces(count, threads, threads * 4, rowsPiece);
  return true;
}

namespace bitmap_internal {

bool RenderBoxShrunk(TIEBitmap* Source, TIEBitmap* ABitmap, const TRect* UpdRect, const TRenderPlace& place,
                     bool EnableAlpha, int32_t Transparency) {
  if (!Source || Source->PixelFormat() != ie24RGB || Source->Location() == ieFile || Source->EnableChannelOffset() ||
      Source->Contrast() != 0 || !ABitmap || ABitmap == Source || ABitmap->PixelFormat() != ie24RGB ||
      ABitmap->Location() == ieFile)
    return false;
  const int32_t sW = Source->Width(), sH = Source->Height();
  TIEBitmap* alpha = EnableAlpha && Source->HasAlphaChannel() ? Source->AlphaChannel() : nullptr;
  const bool withAlpha = alpha && alpha->Width() == sW && alpha->Height() == sH;
  if (withAlpha && (alpha->PixelFormat() != ie8g || alpha->Location() == ieFile)) return false;
  const int32_t cw = std::min(place.dxSrc, sW - place.xSrc), ch = std::min(place.dySrc, sH - place.ySrc);
  if (cw <= 0 || ch <= 0 || place.dxDst > cw || place.dyDst > ch) return false;
  const int32_t W = ABitmap->Width(), H = ABitmap->Height();
  TRenderArea area;
  const TRenderPlace one{place.xDst, place.yDst, place.dxDst, place.dyDst, 0, 0, place.dxDst, place.dyDst};
  if (!DrawnArea(one, W, H, place.dxDst, place.dyDst, UpdRect, nullptr, nullptr, area)) return true;
  // The shrunk alpha is read where it is not all opaque; without it an
  // opaque store copies, any other weight combines.
  const bool useAlpha = withAlpha && !alpha->Full();
  const int32_t T = std::clamp(Transparency, 0, 255);
  const bool store = !useAlpha && Transparency >= 255;
  std::vector<const uint8_t*> rows(static_cast<size_t>(ch)), alphaRows(useAlpha ? static_cast<size_t>(ch) : 0);
  // A row that cannot be had leaves the drawing to the caller's path.
  for (int32_t y = 0; y < ch; ++y) {
    rows[static_cast<size_t>(y)] = static_cast<const uint8_t*>(Source->GetScanLine(place.ySrc + y));
    if (useAlpha) alphaRows[static_cast<size_t>(y)] = static_cast<const uint8_t*>(alpha->GetScanLine(place.ySrc + y));
    if (!rows[static_cast<size_t>(y)] || (useAlpha && !alphaRows[static_cast<size_t>(y)])) return false;
  }
  std::vector<uint8_t*> dest(static_cast<size_t>(area.Y2 - area.Y1 + 1));
  for (int32_t y = area.Y1; y <= area.Y2; ++y) {
    dest[static_cast<size_t>(y - area.Y1)] = static_cast<uint8_t*>(ABitmap->GetScanLine(y));
    if (!dest[static_cast<size_t>(y - area.Y1)]) return false;
  }
  const TShrunkPlan plan(place, cw, ch, area);
  DrawShrunk(place, plan, area, dest, T, useAlpha, store,
             [&](int32_t r, uint8_t*, uint8_t*, const uint8_t*& RgbAt, const uint8_t*& AAt) {
               RgbAt = rows[static_cast<size_t>(r)] + static_cast<size_t>(plan.u0) * 3;
               if (useAlpha) AAt = alphaRows[static_cast<size_t>(r)] + plan.u0;
             });
  return true;
}

}  // namespace bitmap_internal

}  // namespace ie
