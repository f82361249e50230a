/*
 * Selects pixels by colour and hands them back either as mask values or as a polygon outline. The
 * flood fill and the outline both build a TRegionFill, run it once from the given point and then
 * read its visited bits within its bounding box through ForRegion. The colour range test skips the
 * fill and compares each pixel of the image with the one at the point, connected or not. The
 * outline paints the region on a finer grid, traces the cells around it into a chain code and
 * turns that into vertices.
 */
#include "imaging/routines/colorregion.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <vector>

#include "imaging/routines/pixelhelpers.h"

namespace ie {

namespace {

// The connected region of pixels matching the seed colour: a visited bit
// per pixel (rows of width div 8 + 1 bytes) and the region's bounding box.
class TRegionFill {
 public:
  // A negative tolerance becomes 0, because otherwise the seed would not even match itself and the
  // region would stay empty.
  TRegionFill(TIEBitmap* Bitmap, int32_t Tolerance) : fBmp(Bitmap), fTol(std::max(Tolerance, 0)) {
    fW = Bitmap->Width();
    fH = Bitmap->Height();
    fRowBytes = static_cast<size_t>(fW) / 8 + 1;
    fVisited.assign(fRowBytes * static_cast<size_t>(std::max(fH, 0)), 0);
  }

  bool Visited(int32_t x, int32_t y) const { return IEGetBit(RowOf(y), x); }
  // Holds until the first Mark, since fMinX starts at INT_MAX and fMaxX at 0.
  bool Empty() const { return fMinX > fMaxX; }
  int32_t MinX() const { return fMinX; }
  int32_t MinY() const { return fMinY; }
  int32_t MaxX() const { return fMaxX; }
  int32_t MaxY() const { return fMaxY; }

  // The scan-line fill from (X, Y); the caller checked that it lies inside.
  void Run(int32_t X, int32_t Y) {
    // Open compares with this seed, not with the neighbouring pixel, so a slow gradient cannot
    // carry the fill beyond the tolerance.
    fSeed = fBmp->GetPixels(X, Y);
    // A filled run xl..xr of row y whose neighbour row y + dy is still to be scanned.
    struct TSeg {
      int32_t y, xl, xr, dy;
    };
    std::vector<TSeg> stack;
    stack.reserve(static_cast<size_t>(fW) * 2);
    stack.push_back({Y, X, X, 1});
    // Popped first, this one scans row Y itself; the entry below it then covers row Y + 1 under
    // the seed.
    stack.push_back({Y + 1, X, X, -1});
    while (!stack.empty()) {
      const TSeg s = stack.back();
      stack.pop_back();
      const int32_t y = s.y + s.dy;
      if (y < 0 || y >= fH) continue;
      int32_t xr = s.xr;
      int32_t x = s.xl;
      while (x >= 0 && x < fW && Open(x, y)) Mark(x--, y);
      int32_t l = 0;
      bool fill = false;
      if (x < s.xl) {
        l = x + 1;
        // The run reaches left of its parent, so the row the scan came from may have open pixels
        // there too. With a parent of 3..5 and open pixels 1..8, 1..2 is sent back here and 6..8
        // by the matching test on the right.
        if (l < s.xl) stack.push_back({y, l, s.xl - 1, -s.dy});
        x = s.xl + 1;
        fill = true;
      }
      for (;;) {
        if (fill) {
          while (x < fW && Open(x, y)) Mark(x++, y);
          stack.push_back({y, l, x - 1, s.dy});
          if (x > xr + 1) stack.push_back({y, xr + 1, x - 1, -s.dy});
        }
        ++x;
        xr = std::min(xr, fW - 1);
        while (x <= xr && !Open(x, y)) ++x;
        l = x;
        if (x > xr) break;
        fill = true;
      }
    }
  }

 private:
  const uint8_t* RowOf(int32_t y) const { return fVisited.data() + static_cast<size_t>(y) * fRowBytes; }
  bool Open(int32_t x, int32_t y) const {
    // Marked pixels count as closed, which is what ends the fill: a pixel is marked at most once.
    if (Visited(x, y)) return false;
    const TRGB p = fBmp->GetPixels(x, y);
    return std::abs(p.r - fSeed.r) <= fTol && std::abs(p.g - fSeed.g) <= fTol && std::abs(p.b - fSeed.b) <= fTol;
  }
  void Mark(int32_t x, int32_t y) {
    IESetBit(fVisited.data() + static_cast<size_t>(y) * fRowBytes, x, true);
    fMinX = std::min(fMinX, x);
    fMaxX = std::max(fMaxX, x);
    fMinY = std::min(fMinY, y);
    fMaxY = std::max(fMaxY, y);
  }

  TIEBitmap* fBmp;
  int32_t fTol;
  int32_t fW = 0, fH = 0;
  size_t fRowBytes = 0;
  std::vector<uint8_t> fVisited;
  TRGB fSeed;
  int32_t fMinX = INT_MAX, fMinY = INT_MAX, fMaxX = 0, fMaxY = 0;
};

bool Inside(TIEBitmap* Bitmap, int32_t X, int32_t Y) {
  return Bitmap && X >= 0 && Y >= 0 && X < Bitmap->Width() && Y < Bitmap->Height();
}

// Visits every region pixel (with dilate, its 3 x 3 neighbourhood clipped to
// x0..x1, y0..y1) and calls Set(x, y).
template <class F>
void ForRegion(const TRegionFill& fill, bool dilate, int32_t x0, int32_t y0, int32_t x1, int32_t y1, F&& Set) {
  for (int32_t y = fill.MinY(); y <= fill.MaxY(); ++y)
    for (int32_t x = fill.MinX(); x <= fill.MaxX(); ++x) {
      if (!fill.Visited(x, y)) continue;
      // With dilate, neighbourhoods overlap and Set can run several times for one pixel, so it
      // must give the same result when repeated.
      if (!dilate) {
        Set(x, y);
        continue;
      }
      for (int32_t yy = std::max(y - 1, y0); yy <= std::min(y + 1, y1); ++yy)
        for (int32_t xx = std::max(x - 1, x0); xx <= std::min(x + 1, x1); ++xx) Set(xx, yy);
    }
}

// Freeman neighbours in the order the tracer tries them.
constexpr std::array<int32_t, 8> kDx{1, 0, -1, 0, 1, -1, -1, 1};
constexpr std::array<int32_t, 8> kDy{0, -1, 0, 1, -1, -1, 1, 1};
// Chain code of each neighbour above; kCodeDx and kCodeDy at that code must give the same step as
// kDx and kDy, or the vertices drift from the traced cells.
constexpr std::array<uint8_t, 8> kCode{0, 2, 4, 6, 1, 3, 5, 7};
// Step of each chain code.
constexpr std::array<int32_t, 8> kCodeDx{1, 1, 0, -1, -1, -1, 0, 1};
constexpr std::array<int32_t, 8> kCodeDy{0, -1, -1, -1, 0, 1, 1, 1};

}  // namespace

// Writes Intensity to the region's pixels only, so what the mask holds elsewhere stays. A null
// mask or a point outside the image changes nothing.
void IEFloodFillToMask(TIEBitmap* Bitmap, int32_t X, int32_t Y, bool MaxFilter, int32_t Tolerance, TIEMask* Mask,
                       int32_t Intensity) {
  if (!Mask || !Inside(Bitmap, X, Y)) return;
  TRegionFill fill(Bitmap, Tolerance);
  fill.Run(X, Y);
  if (fill.Empty()) return;
  ForRegion(fill, MaxFilter, 0, 0, Bitmap->Width() - 1, Bitmap->Height() - 1,
            [&](int32_t x, int32_t y) { Mask->SetPixel(x, y, Intensity); });
}

void IEColorRangeToMask(TIEBitmap* Bitmap, int32_t X, int32_t Y, int32_t Tolerance, TIEMask* Mask, int32_t Intensity) {
  if (!Mask || !Inside(Bitmap, X, Y)) return;
  Tolerance = std::max(Tolerance, 0);
  const TRGB seed = Bitmap->GetPixels(X, Y);
  for (int32_t y = 0; y < Bitmap->Height(); ++y)
    for (int32_t x = 0; x < Bitmap->Width(); ++x) {
      const TRGB p = Bitmap->GetPixels(x, y);
      if (std::abs(p.r - seed.r) <= Tolerance && std::abs(p.g - seed.g) <= Tolerance &&
          std::abs(p.b - seed.b) <= Tolerance)
        Mask->SetPixel(x, y, Intensity);
    }
}

// The caller owns the returned array, allocated with new[], and Count is its length; on failure
// the result is null and Count 0. Only the one chain traced from the start cell is returned.
TPoint* IEMagicWandOutline(TIEBitmap* Bitmap, int32_t X, int32_t Y, bool MaxFilter, int32_t Tolerance, int32_t& Count) {
  Count = 0;
  if (!Inside(Bitmap, X, Y)) return nullptr;
  TRegionFill fill(Bitmap, Tolerance);
  fill.Run(X, Y);
  if (fill.Empty()) return nullptr;
  const int32_t left = fill.MinX(), top = fill.MinY();
  const int64_t W = fill.MaxX() - left + 1, H = fill.MaxY() - top + 1;
  // Outline grid: 4 x 4 cells per box pixel plus a margin of two cells.
  const int64_t GW = 4 * W + 4, GH = 4 * H + 4;
  // Cell values: 0 outside, 1 region, 3 boundary not yet traced, 2 traced.
  std::vector<uint8_t> g(static_cast<size_t>(GW * GH), 0);
  auto cell = [&](int64_t c, int64_t r) -> uint8_t& { return g[static_cast<size_t>(r * GW + c)]; };
  // Dilation is clipped to the region's own box here, so it fills gaps and notches but never
  // widens the box, unlike in the mask.
  ForRegion(fill, MaxFilter, left, top, fill.MaxX(), fill.MaxY(), [&](int32_t x, int32_t y) {
    const int64_t c = x - left, r = y - top;
    // Pixel column 0 covers cells 2..5 and column 1 cells 6..9, so neighbours touch and the
    // boundary always has room in the margin.
    for (int64_t rr = 4 * r + 2; rr <= 4 * r + 5; ++rr)
      std::fill_n(g.begin() + static_cast<ptrdiff_t>(rr * GW + 4 * c + 2), 4, uint8_t{1});
  });
  // Boundary: every outside cell with a region cell as a 4-neighbour.
  for (int64_t r = 0; r < GH; ++r)
    for (int64_t c = 0; c < GW; ++c) {
      if (cell(c, r) == 1) continue;
      // Testing for 1 alone lets the marks be written during the scan without spreading.
      if ((c > 0 && cell(c - 1, r) == 1) || (c + 1 < GW && cell(c + 1, r) == 1) || (r > 0 && cell(c, r - 1) == 1) ||
          (r + 1 < GH && cell(c, r + 1) == 1))
        cell(c, r) = 3;
    }
  // Start: the boundary cell nearest to the corner (smallest column, smallest row).
  int64_t minC = GW, minR = GH;
  for (int64_t r = 0; r < GH; ++r)
    for (int64_t c = 1; c < GW; ++c)
      if (cell(c, r) == 3) minC = std::min(minC, c), minR = std::min(minR, r);
  int64_t sc = -1, sr = -1, best = INT64_MAX;
  for (int64_t r = 0; r < GH; ++r)
    for (int64_t c = 1; c < GW; ++c)
      if (cell(c, r) == 3) {
        const int64_t d = (c - minC) * (c - minC) + (r - minR) * (r - minR);
        if (d < best) best = d, sc = c, sr = r;
      }
  if (sc < 0) return nullptr;
  // Trace the boundary into a chain code.
  std::vector<uint8_t> chain;
  chain.reserve(8192);
  int64_t cc = sc, cr = sr;
  cell(cc, cr) = 2;
  auto isOpen = [&](int64_t c, int64_t r) { return c >= 0 && r >= 0 && c < GW && r < GH && cell(c, r) == 3; };
  int pref = 4;
  for (;;) {
    // Going straight on is tried before the fixed neighbour order. Each cell entered turns to 2,
    // so the trace cannot revisit it and must end.
    if (isOpen(cc + kDx[pref], cr + kDy[pref])) {
      cc += kDx[pref], cr += kDy[pref];
      cell(cc, cr) = 2;
      chain.push_back(kCode[pref]);
    }
    int found = -1;
    for (int i = 0; i < 8 && found < 0; ++i)
      if (isOpen(cc + kDx[i], cr + kDy[i])) found = i;
    if (found < 0) break;
    cc += kDx[found], cr += kDy[found];
    cell(cc, cr) = 2;
    chain.push_back(kCode[found]);
    pref = found;
  }
  // Closes the chain when the last cell touches the start; otherwise it stays open.
  for (int i = 0; i < 8; ++i)
    if (cc + kDx[i] == sc && cr + kDy[i] == sr && !(cc == sc && cr == sr)) {
      chain.push_back(kCode[i]);
      break;
    }
  // Vertices where the direction changes.
  std::vector<TPoint> pts;
  // The - 1 puts the boundary on pixel corners after the division by 4. A single pixel at (0, 0)
  // starts at cell (2, 1), so px = 1, py = 0 and the first vertex is (0, 0); three steps right
  // give px = 4, hence (1, 0). Its diagonal corner steps yield repeated points, eight vertices in
  // all.
  int64_t px = sc + 4 * static_cast<int64_t>(left) - 1, py = sr + 4 * static_cast<int64_t>(top) - 1;
  pts.push_back(TPoint{static_cast<int32_t>(px / 4), static_cast<int32_t>(py / 4)});
  uint8_t prev = chain.empty() ? 0 : chain.front();
  for (const uint8_t code : chain) {
    if (code != prev) pts.push_back(TPoint{static_cast<int32_t>(px / 4), static_cast<int32_t>(py / 4)});
    px += kCodeDx[code], py += kCodeDy[code];
    prev = code;
  }
  auto* result = new TPoint[pts.size()];
  std::copy(pts.begin(), pts.end(), result);
  Count = static_cast<int32_t>(pts.size());
  return result;
}

}  // namespace ie
