// Contour tracing into chain codes and object separation.
#include "imaging/processing/objects.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <unordered_map>

#include "imaging/routines/analysis.h"
#include "imaging/routines/pixelhelpers.h"

namespace ie {

namespace {

// The tracer's neighbour order: east, north, west, south, north-east,
// north-west, south-west, south-east.
constexpr std::array<int, 8> kDx{1, 0, -1, 0, 1, -1, -1, 1};
constexpr std::array<int, 8> kDy{0, -1, 0, 1, -1, -1, 1, 1};
constexpr std::array<char, 8> kCode{'0', '2', '4', '6', '1', '3', '5', '7'};

// Pixel step of each code character '0'..'7'.
constexpr std::array<int, 8> kCodeDx{1, 1, 0, -1, -1, -1, 0, 1};
constexpr std::array<int, 8> kCodeDy{0, -1, -1, -1, 0, 1, 1, 1};

enum : uint8_t { kSet = 0, kBackground = 1, kContour = 2, kTraced = 3 };

bool MaskBit(TIEMask* Mask, const uint8_t* row, int32_t x) {
  switch (Mask->BitsPerPixel()) {
    case 1: return IEGetBit(row, x);
    case 8: return row[x] != 0;
    default: return false;
  }
}

bool AllEqual(const std::string& s, size_t pos, size_t n) {
  for (size_t i = 1; i < n; ++i)
    if (s[pos + i] != s[pos]) return false;
  return true;
}

}  // namespace

TIEChainCode TIEChainCode::postProcess() const {
  TIEChainCode out(SCALE);
  const size_t n = code.size();
  const size_t s = static_cast<size_t>(std::max(SCALE, 1));
  size_t pos = 0;
  while (pos < n) {
    if (pos + s <= n && AllEqual(code, pos, s)) {
      out.add(code[pos]);
      pos += s;
    } else if (s > 1 && pos + s - 1 <= n && AllEqual(code, pos, s - 1)) {
      pos += s - 1;
    } else {
      out.add(code[pos]);
      ++pos;
    }
  }
  return out;
}

namespace {

// The cells of one 8-connected group of contour cells, as pixels: their box
// and the points the contours traced in them produced.
struct ContourGroup {
  TRect box{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(),
            std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()};
  int32_t points = 0;
};

// IEMaskToChainCodes; with Groups, also the groups of 8-connected contour
// cells (the greedy tracer may follow one group in several contours, or
// leave cells of it to a contour without points).
std::vector<TPoint> TraceContours(TIEMask* Mask, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Scale,
                                  std::vector<ContourGroup>* Groups) {
  std::vector<TPoint> out;
  if (!Mask || Scale < 1 || X2 < X1 || Y2 < Y1) {
    out.push_back(IEContourSeparator);
    return out;
  }
  const int64_t gw64 = static_cast<int64_t>(Scale) * (static_cast<int64_t>(X2) - X1 + 1) + 4;
  const int64_t gh64 = static_cast<int64_t>(Scale) * (static_cast<int64_t>(Y2) - Y1 + 1) + 4;
  if (gw64 > std::numeric_limits<int32_t>::max() || gh64 > std::numeric_limits<int32_t>::max() ||
      gw64 * gh64 > (int64_t{1} << 40))
    throw std::length_error("the tracing grid is too large");
  const int32_t gw = static_cast<int32_t>(gw64), gh = static_cast<int32_t>(gh64);
  std::vector<uint8_t> grid(static_cast<size_t>(gw64 * gh64), kBackground);
  auto cell = [&](int32_t c, int32_t r) -> uint8_t& { return grid[static_cast<size_t>(r) * gw + c]; };

  // 1. The set pixels as Scale x Scale blocks of 0 from cell (2, 2) on.
  const bool direct = Mask->BitsPerPixel() == 1 || Mask->BitsPerPixel() == 8;
  for (int32_t y = Y1; y <= Y2; ++y) {
    if (y < 0 || y >= Mask->Height()) continue;
    const auto* row = direct ? static_cast<const uint8_t*>(Mask->GetScanLine(y)) : nullptr;
    for (int32_t x = std::max(X1, 0); x <= X2 && x < Mask->Width(); ++x) {
      const bool set = direct ? MaskBit(Mask, row, x) : Mask->GetPixel(x, y) != 0;
      if (!set) continue;
      const int32_t c0 = Scale * (x - X1) + 2, r0 = Scale * (y - Y1) + 2;
      for (int32_t r = r0; r < r0 + Scale; ++r) std::memset(&cell(c0, r), kSet, static_cast<size_t>(Scale));
    }
  }
  // 2. Set cells beside a background cell (left, right, above, below).
  for (int32_t r = 1; r < gh - 1; ++r)
    for (int32_t c = 1; c < gw - 1; ++c)
      if (cell(c, r) == kSet && (cell(c - 1, r) == kBackground || cell(c + 1, r) == kBackground ||
                                 cell(c, r - 1) == kBackground || cell(c, r + 1) == kBackground))
        cell(c, r) = kContour;

  // 3. Follow the contours.
  std::vector<size_t> starts;       // start cell of each contour
  std::vector<int32_t> pointCount;  // its points
  int32_t startRow = 0;
  for (;;) {
    TIEChainCode chain(Scale);
    int32_t sc = -1, sr = -1;
    for (int32_t r = startRow; r < gh && sc < 0; ++r)
      for (int32_t c = 1; c < gw; ++c)
        if (cell(c, r) == kContour) {
          sc = c;
          sr = r;
          break;
        }
    if (sc < 0) break;
    startRow = sr;
    const TPoint start{(sc - 2) / Scale + X1, (sr - 2) / Scale + Y1};
    cell(sc, sr) = kTraced;
    int pref = 4;
    int32_t c = sc, r = sr;
    for (;;) {
      if (cell(c + kDx[pref], r + kDy[pref]) == kContour) {
        c += kDx[pref];
        r += kDy[pref];
        cell(c, r) = kTraced;
        chain.add(kCode[pref]);
      }
      int d = 0;
      while (d < 8 && cell(c + kDx[d], r + kDy[d]) != kContour) ++d;
      if (d == 8) break;
      c += kDx[d];
      r += kDy[d];
      cell(c, r) = kTraced;
      chain.add(kCode[d]);
      pref = d;
    }
    for (int d = 0; d < 8; ++d)
      if (c + kDx[d] == sc && r + kDy[d] == sr) {
        chain.add(kCode[d]);
        break;
      }
    const TIEChainCode reduced = chain.postProcess();
    out.push_back(IEContourSeparator);
    const size_t before = out.size();
    TPoint p = start;
    const int32_t n = reduced.alength();
    for (int32_t i = 0; i < n; ++i) {
      const int k = reduced.code[static_cast<size_t>(i)] - '0';
      if (i == 0 || i == n - 1 || reduced.code[static_cast<size_t>(i)] != reduced.code[static_cast<size_t>(i) - 1])
        out.push_back(p);
      p.X += kCodeDx[static_cast<size_t>(k)];
      p.Y += kCodeDy[static_cast<size_t>(k)];
    }
    starts.push_back(static_cast<size_t>(sr) * gw + static_cast<size_t>(sc));
    pointCount.push_back(static_cast<int32_t>(out.size() - before));
  }
  out.push_back(IEContourSeparator);
  if (Groups) {
    // Every contour cell is traced (3) now; flood the 8-connected groups
    // from the contours' start cells in order, marking them 4.
    std::unordered_map<size_t, size_t> contourAt;
    for (size_t k = 0; k < starts.size(); ++k) contourAt.emplace(starts[k], k);
    std::vector<size_t> stack;
    for (size_t k = 0; k < starts.size(); ++k) {
      if (grid[starts[k]] != kTraced) continue;
      ContourGroup g;
      grid[starts[k]] = kTraced + 1;
      stack.push_back(starts[k]);
      while (!stack.empty()) {
        const size_t i = stack.back();
        stack.pop_back();
        const int32_t c = static_cast<int32_t>(i % static_cast<size_t>(gw)),
                      r = static_cast<int32_t>(i / static_cast<size_t>(gw));
        const int32_t x = (c - 2) / Scale + X1, y = (r - 2) / Scale + Y1;
        g.box = {std::min(g.box.Left, x), std::min(g.box.Top, y), std::max(g.box.Right, x), std::max(g.box.Bottom, y)};
        if (auto it = contourAt.find(i); it != contourAt.end()) g.points += pointCount[it->second];
        for (int d = 0; d < 8; ++d) {
          uint8_t& n = cell(c + kDx[static_cast<size_t>(d)], r + kDy[static_cast<size_t>(d)]);
          if (n != kTraced) continue;
          n = kTraced + 1;
          stack.push_back(static_cast<size_t>(r + kDy[static_cast<size_t>(d)]) * gw +
                          static_cast<size_t>(c + kDx[static_cast<size_t>(d)]));
        }
      }
      Groups->push_back(g);
    }
  }
  return out;
}

}  // namespace

std::vector<TPoint> IEMaskToChainCodes(TIEMask* Mask, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Scale) {
  return TraceContours(Mask, X1, Y1, X2, Y2, Scale, nullptr);
}

namespace {

bool Overlap(const TRect& a, const TRect& b) {
  return a.Left <= b.Right && b.Left <= a.Right && a.Top <= b.Bottom && b.Top <= a.Bottom;
}

bool Inside(int32_t x, int32_t y, const TRect& r) { return x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom; }

// Whether Stored is merged with Other: they overlap (MergeCommon), or both
// corners of Stored lie inside Other.
bool Matches(const TRect& Stored, const TRect& Other, bool MergeCommon) {
  if (MergeCommon) return Overlap(Stored, Other);
  return Inside(Stored.Left, Stored.Top, Other) && Inside(Stored.Right, Stored.Bottom, Other);
}

TRect Union(const TRect& a, const TRect& b) {
  return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right), std::max(a.Bottom, b.Bottom)};
}

}  // namespace

std::vector<TRect> IESeparateObjects(TIEBitmap* Bitmap, int32_t Quality, bool MergeCommonAreas, bool UseRange,
                                     TRGB BackgroundColorBegin, TRGB BackgroundColorEnd) {
  std::vector<TRect> rects;
  if (!Bitmap || Quality < 1) return rects;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  const int32_t mw = w + 2, mh = h + 2;
  TIEMask mask;
  mask.AllocateBits(mw, mh, 8);
  mask.Fill(255);
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  int32_t threshold = 200;
  if (pf == ie24RGB && !UseRange) {
    int32_t r = 0, g = 0, b = 0;
    IECalcChannelAverages(Bitmap, r, g, b);
    threshold = IEGrayLevel(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b));
  }
  const TRGB& lo = BackgroundColorBegin;
  const TRGB& hi = BackgroundColorEnd;
  for (int32_t y = 0; y < h; ++y) {
    auto* m = static_cast<uint8_t*>(mask.GetScanLine(y + 1)) + 1;
    const auto* row = static_cast<const uint8_t*>(Bitmap->GetRow(y));
    for (int32_t x = 0; x < w; ++x) {
      bool object;
      if (pf == ie1g) {
        object = IEGetBit(row, x);
      } else if (pf == ie24RGB) {
        const TRGB& p = reinterpret_cast<const TRGB*>(row)[x];
        if (UseRange)
          object = !(p.r >= lo.r && p.r <= hi.r && p.g >= lo.g && p.g <= hi.g && p.b >= lo.b && p.b <= hi.b);
        else
          object = IERGBToGray(p) >= threshold;
      } else {
        object = IERGBToGray(Bitmap->GetPixels(x, y)) >= threshold;
      }
      m[x] = object ? 255 : 0;
    }
    Bitmap->FreeRow(y);
  }

  // The boxes of the groups of connected contour cells: one per object
  // outline (however many contours the tracer followed it in) and one per
  // hole. A group reaching the mask's edge is the frame with the objects
  // touching the image border.
  std::vector<ContourGroup> groups;
  TraceContours(&mask, 0, 0, mw - 1, mh - 1, Quality, &groups);
  for (const ContourGroup& g : groups) {
    const TRect& box = g.box;
    if (g.points <= 3 || box.Left <= 0 || box.Top <= 0 || box.Right >= mw - 1 || box.Bottom >= mh - 1) continue;
    auto it =
        std::find_if(rects.begin(), rects.end(), [&](const TRect& s) { return Matches(s, box, MergeCommonAreas); });
    if (it != rects.end())
      *it = Union(*it, box);
    else
      rects.push_back(box);
  }
  // Consolidation: a later rectangle matching an earlier one joins it and the
  // scan restarts with the same earlier rectangle.
  for (size_t a = 0; a < rects.size(); ++a) {
    for (size_t b = a + 1; b < rects.size();) {
      if (Matches(rects[b], rects[a], MergeCommonAreas)) {
        rects[a] = Union(rects[a], rects[b]);
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(b));
        b = a + 1;
      } else {
        ++b;
      }
    }
  }
  std::erase_if(rects, [](const TRect& r) { return r.Right - r.Left <= 1 || r.Bottom - r.Top <= 1; });
  for (TRect& r : rects) {
    r.Right -= 2;
    r.Bottom -= 2;
  }
  return rects;
}

}  // namespace ie
