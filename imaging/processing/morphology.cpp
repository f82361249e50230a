// 24-bit and 1-bit morphology, isolated-pixel removal and the iterative
// noise filter of black-and-white images.
#include "imaging/processing/morphology.h"
#include "imaging/processing/morphology_p.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "imaging/routines/pixelhelpers.h"
#include "platform/core/sysutils.h"

namespace ie {

namespace {

// Key of a pixel for the search of the first extreme in scan order: the
// (possibly reversed) grey level, then the earlier row, then the earlier
// column; the largest key wins.
inline uint64_t MorphKey(int32_t grey, int32_t row, int32_t col) {
  return (static_cast<uint64_t>(grey) << 48) | (static_cast<uint64_t>(0xFFFFFF - row) << 24) |
         static_cast<uint64_t>(0xFFFFFF - col);
}

// One pass of maximum (Max true) or minimum over the rectangle.
void MorphPass(TIEBitmap* Bitmap, int32_t W, bool Max, int32_t x1, int32_t y1, int32_t cols, int32_t rows, int32_t pass,
               double per, const TIEProgressEvent& OnProgress, TObject* Sender) {
  const size_t n = static_cast<size_t>(cols) * rows;
  std::vector<TRGB> colour(n);
  std::vector<uint64_t> hkey(n);
  std::vector<uint64_t> line(static_cast<size_t>(cols));
  for (int32_t r = 0; r < rows; ++r) {
    const auto* s = static_cast<const TRGB*>(Bitmap->GetRow(y1 + r)) + x1;
    TRGB* c = colour.data() + static_cast<size_t>(r) * cols;
    std::memcpy(c, s, static_cast<size_t>(cols) * sizeof(TRGB));
    Bitmap->FreeRow(y1 + r);
    for (int32_t x = 0; x < cols; ++x) {
      const int32_t g = IERGBToGray(c[x]);
      line[static_cast<size_t>(x)] = MorphKey(Max ? g : 255 - g, r, x);
    }
    uint64_t* hk = hkey.data() + static_cast<size_t>(r) * cols;
    for (int32_t x = 0; x < cols; ++x) {
      const int32_t a = std::max(0, x - W), b = std::min(cols - 1, x + W);
      uint64_t best = 0;
      for (int32_t k = a; k <= b; ++k) best = std::max(best, line[static_cast<size_t>(k)]);
      hk[x] = best;
    }
  }
  std::vector<uint64_t> best(static_cast<size_t>(cols));
  for (int32_t r = 0; r < rows; ++r) {
    const int32_t a = std::max(0, r - W), b = std::min(rows - 1, r + W);
    std::fill(best.begin(), best.end(), 0);
    for (int32_t k = a; k <= b; ++k) {
      const uint64_t* hk = hkey.data() + static_cast<size_t>(k) * cols;
      for (int32_t x = 0; x < cols; ++x) best[static_cast<size_t>(x)] = std::max(best[static_cast<size_t>(x)], hk[x]);
    }
    auto* d = static_cast<TRGB*>(Bitmap->GetRow(y1 + r)) + x1;
    for (int32_t x = 0; x < cols; ++x) {
      const uint64_t key = best[static_cast<size_t>(x)];
      if ((key >> 48) == 0) {  // nothing beyond the starting grey: the centre stays
        d[x] = colour[static_cast<size_t>(r) * cols + x];
        continue;
      }
      const int32_t row = 0xFFFFFF - static_cast<int32_t>((key >> 24) & 0xFFFFFF);
      const int32_t col = 0xFFFFFF - static_cast<int32_t>(key & 0xFFFFFF);
      d[x] = colour[static_cast<size_t>(row) * cols + col];
    }
    Bitmap->FreeRow(y1 + r);
    if (OnProgress)
      OnProgress(Sender, static_cast<int32_t>(std::min<int64_t>(Trunc((r + 1 + pass * rows) * per), 100)));
  }
}

}  // namespace

void IEApplyMorphFilter(TIEBitmap* Bitmap, int32_t WindowSize, TIEMorphKind Kind, int32_t x1, int32_t y1, int32_t x2,
                        int32_t y2, const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap || Bitmap->PixelFormat() != ie24RGB || Kind < iemMaximum || Kind > iemClosing) return;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, Bitmap->Width());
  y2 = std::min(y2, Bitmap->Height());
  const int32_t cols = x2 - x1, rows = y2 - y1;
  if (cols <= 0 || rows <= 0 || cols >= (1 << 24) || rows >= (1 << 24)) return;
  const int32_t W = std::clamp(WindowSize, 0, std::max(cols, rows));
  const bool twoPass = Kind == iemOpening || Kind == iemClosing;
  double per = 100 / ((rows - 1) + 0.5);
  if (twoPass) per /= 2;
  switch (Kind) {
    case iemMaximum: MorphPass(Bitmap, W, true, x1, y1, cols, rows, 0, per, OnProgress, Sender); break;
    case iemMinimum: MorphPass(Bitmap, W, false, x1, y1, cols, rows, 0, per, OnProgress, Sender); break;
    case iemOpening:
      MorphPass(Bitmap, W, false, x1, y1, cols, rows, 0, per, OnProgress, Sender);
      MorphPass(Bitmap, W, true, x1, y1, cols, rows, 1, per, OnProgress, Sender);
      break;
    case iemClosing:
      MorphPass(Bitmap, W, true, x1, y1, cols, rows, 0, per, OnProgress, Sender);
      MorphPass(Bitmap, W, false, x1, y1, cols, rows, 1, per, OnProgress, Sender);
      break;
  }
}

// ---------------------------------------------------------------------------
// 1-bit morphology on words

namespace {

using Row = std::vector<uint64_t>;  // pixel x at bit 63 - x mod 64 of word x div 64

Row LoadRow(const uint8_t* bytes, int32_t w, size_t words) {
  Row r(words, 0);
  const int32_t nb = (w + 7) / 8;
  for (int32_t i = 0; i < nb; ++i)
    r[static_cast<size_t>(i) / 8] |= static_cast<uint64_t>(bytes[i]) << (56 - 8 * (i % 8));
  return r;
}

inline bool Bit(const Row& r, int32_t x) { return (r[static_cast<size_t>(x) >> 6] >> (63 - (x & 63))) & 1; }

// dst pixel x = src pixel x + s (0 outside the row).
void Shift(const Row& src, Row& dst, int32_t s) {
  const int64_t n = static_cast<int64_t>(src.size());
  const int64_t wo = s >= 0 ? s / 64 : -((-static_cast<int64_t>(s) + 63) / 64);
  const int32_t bo = static_cast<int32_t>(s - wo * 64);  // 0..63
  auto word = [&](int64_t i) -> uint64_t { return i >= 0 && i < n ? src[static_cast<size_t>(i)] : 0; };
  for (int64_t i = 0; i < n; ++i) {
    const uint64_t a = word(i + wo), b = word(i + wo + 1);
    dst[static_cast<size_t>(i)] = bo == 0 ? a : (a << bo) | (b >> (64 - bo));
  }
}

// One pass: out = in, then the visited pixels take the window's OR
// (dilation) or AND (erosion), or for even sizes' erosion are cleared when
// the window counts fewer than WindowSize^2 set pixels.
void BinaryPass(const std::vector<Row>& in, std::vector<Row>& out, int32_t w, int32_t h, int32_t WindowSize,
                bool dilate, const TIEProgressEvent& OnProgress, TObject* Sender) {
  const int32_t b = WindowSize / 2;
  out = in;
  if (w - b - 1 < b || h - b - 1 < b) return;
  const size_t words = in[0].size();
  // Mask of the visited columns b .. w - b - 1.
  Row visited(words, 0);
  for (int32_t x = b; x <= w - b - 1; ++x) visited[static_cast<size_t>(x) >> 6] |= uint64_t{1} << (63 - (x & 63));
  const bool counting = !dilate && (WindowSize % 2 == 0);
  std::vector<Row> horiz;
  std::vector<std::vector<int32_t>> hcount;
  if (!counting) {
    // Each row is set from the input below; no filling first.
    horiz.resize(static_cast<size_t>(h));
    Row tmp(words);
    for (int32_t y = 0; y < h; ++y) {
      Row& acc = horiz[static_cast<size_t>(y)];
      acc = in[static_cast<size_t>(y)];
      for (int32_t s = -b; s <= b; ++s) {
        if (s == 0) continue;
        Shift(in[static_cast<size_t>(y)], tmp, s);
        for (size_t i = 0; i < words; ++i) acc[i] = dilate ? acc[i] | tmp[i] : acc[i] & tmp[i];
      }
    }
  } else {
    hcount.assign(static_cast<size_t>(h), std::vector<int32_t>(static_cast<size_t>(w), 0));
    for (int32_t y = 0; y < h; ++y) {
      int32_t run = 0;
      const Row& r = in[static_cast<size_t>(y)];
      for (int32_t x = 0; x < 2 * b && x < w; ++x) run += Bit(r, x);
      for (int32_t x = b; x <= w - b - 1; ++x) {
        run += Bit(r, x + b);
        hcount[static_cast<size_t>(y)][static_cast<size_t>(x)] = run;
        run -= Bit(r, x - b);
      }
    }
  }
  const int32_t need = WindowSize * WindowSize;
  for (int32_t y = b; y <= h - b - 1; ++y) {
    Row& o = out[static_cast<size_t>(y)];
    if (!counting) {
      Row acc = horiz[static_cast<size_t>(y - b)];
      for (int32_t k = y - b + 1; k <= y + b; ++k)
        for (size_t i = 0; i < words; ++i)
          acc[i] = dilate ? acc[i] | horiz[static_cast<size_t>(k)][i] : acc[i] & horiz[static_cast<size_t>(k)][i];
      for (size_t i = 0; i < words; ++i) o[i] = (o[i] & ~visited[i]) | (acc[i] & visited[i]);
    } else {
      for (int32_t x = b; x <= w - b - 1; ++x) {
        int32_t count = 0;
        for (int32_t k = y - b; k <= y + b; ++k) count += hcount[static_cast<size_t>(k)][static_cast<size_t>(x)];
        if (count < need) o[static_cast<size_t>(x) >> 6] &= ~(uint64_t{1} << (63 - (x & 63)));
      }
    }
    if (OnProgress) OnProgress(Sender, static_cast<int32_t>(Trunc(static_cast<double>(y) * 100 / h)));
  }
}

}  // namespace

void IEApplyBinaryMorph(TIEBitmap* Bitmap, int32_t Passes, TIEBinaryMorphKind Kind, int32_t WindowSize, bool Invert,
                        const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap || Bitmap->PixelFormat() != ie1g || WindowSize < 1 || Passes < 1) return;
  if (Kind < iebmDilate || Kind > iebmErodeFirst) return;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  if (w <= 0 || h <= 0) return;
  const int32_t b = std::min(WindowSize / 2, std::max(w, h));
  const size_t words = (static_cast<size_t>(w) + 63) / 64;
  const int32_t nb = (w + 7) / 8;
  std::vector<Row> cur(static_cast<size_t>(h));
  for (int32_t y = 0; y < h; ++y) {
    const auto* p = static_cast<const uint8_t*>(Bitmap->GetRow(y));
    cur[static_cast<size_t>(y)] = LoadRow(p, w, words);
    Bitmap->FreeRow(y);
    if (Invert)
      for (uint64_t& v : cur[static_cast<size_t>(y)]) v = ~v;
  }
  // The frame of b + 1 pixels.
  Row keep(words, 0);
  for (int32_t x = b + 1; x <= w - b - 2; ++x) keep[static_cast<size_t>(x) >> 6] |= uint64_t{1} << (63 - (x & 63));
  for (int32_t y = 0; y < h; ++y) {
    Row& r = cur[static_cast<size_t>(y)];
    const bool frameRow = y <= b || y >= h - b - 1;
    for (size_t i = 0; i < words; ++i) r[i] = frameRow ? 0 : r[i] & keep[i];
  }
  bool dilate = Kind == iebmDilate || Kind == iebmDilateFirst;
  std::vector<Row> next;
  for (int32_t p = 0; p < Passes; ++p) {
    BinaryPass(cur, next, w, h, WindowSize, dilate, OnProgress, Sender);
    cur.swap(next);
    if (Kind == iebmDilateFirst || Kind == iebmErodeFirst) dilate = !dilate;
  }
  for (int32_t y = 0; y < h; ++y) {
    auto* d = static_cast<uint8_t*>(Bitmap->GetRow(y));
    const Row& r = cur[static_cast<size_t>(y)];
    for (int32_t i = 0; i < nb; ++i) {
      uint8_t v = static_cast<uint8_t>(r[static_cast<size_t>(i) / 8] >> (56 - 8 * (i % 8)));
      if (Invert) v = static_cast<uint8_t>(~v);
      // Bits past the width keep what they held.
      const int32_t valid = std::min(8, w - 8 * i);
      const uint8_t m = static_cast<uint8_t>(0xFF00 >> valid);
      d[i] = static_cast<uint8_t>((d[i] & ~m) | (v & m));
    }
    Bitmap->FreeRow(y);
  }
}

// ---------------------------------------------------------------------------
// Isolated pixels

void IERemoveIsolatedPixels(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t PixelsCount, int32_t NoiseColor,
                            int32_t x2, int32_t y2) {
  if (!Bitmap || Bitmap->PixelFormat() != ie1g || PixelsCount == 0) return;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, Bitmap->Width());
  y2 = std::min(y2, Bitmap->Height());
  const int32_t cw = x2 - x1, ch = y2 - y1;
  if (cw <= 0 || ch <= 0) return;
  const bool noise = NoiseColor != 0;
  const size_t mw = static_cast<size_t>(cw) + 2;
  std::vector<uint8_t> count(mw * (static_cast<size_t>(ch) + 2), 0);
  for (int32_t y = 0; y < ch; ++y) {
    const auto* p = static_cast<const uint8_t*>(Bitmap->GetRow(y1 + y));
    for (int32_t x = 0; x < cw; ++x) {
      const int32_t bx = x1 + x;
      const bool set = IEGetBit(p, bx);
      if (set != noise) continue;
      for (int32_t dy = 0; dy < 3; ++dy)
        for (int32_t dx = 0; dx < 3; ++dx) ++count[static_cast<size_t>(y + dy) * mw + static_cast<size_t>(x + dx)];
    }
    Bitmap->FreeRow(y1 + y);
  }
  for (int32_t y = 0; y < ch; ++y) {
    auto* p = static_cast<uint8_t*>(Bitmap->GetRow(y1 + y));
    for (int32_t x = 0; x < cw; ++x) {
      const int32_t c = count[static_cast<size_t>(y + 1) * mw + static_cast<size_t>(x + 1)];
      if (c < 1 || c > PixelsCount) continue;
      IESetBit(p, x1 + x, !noise);
    }
    Bitmap->FreeRow(y1 + y);
  }
}

// ---------------------------------------------------------------------------
// Iterative noise removal

namespace {

// The largest window the filter takes (a speck of up to 13 x 13 pixels).
constexpr int32_t kMaxNoiseWindow = 15;

// The decision for the ring of a k x k window around a (k - 2) x (k - 2)
// core. Ring holds the 4(k - 1) ring pixels (1 = ON) clockwise from the
// top-left corner; the corners are at 0, k - 1, 2(k - 1) and 3(k - 1).
// c counts the 8-connected ON clusters of the ring (an OFF corner does not
// separate the pixels beside it, which touch diagonally; 0 when the ring is
// all ON or all OFF), r the ON corners.
struct TRingFacts {
  int32_t On = 0, Clusters = 0, Corners = 0;
};

TRingFacts RingFacts(const uint8_t* Ring, int32_t k) {
  const int32_t n = 4 * (k - 1);
  TRingFacts f;
  int32_t prev = -1;  // the last ring pixel that counts, as ON (1) or OFF (0)
  // The element before the first one that counts: found by going round once.
  for (int32_t i = n - 1; i >= 0 && prev < 0; --i) {
    const bool corner = i % (k - 1) == 0;
    if (!corner || Ring[i]) prev = Ring[i];
  }
  for (int32_t i = 0; i < n; ++i) {
    const bool corner = i % (k - 1) == 0;
    f.On += Ring[i];
    if (corner && Ring[i]) ++f.Corners;
    if (corner && !Ring[i]) continue;  // the pixels beside it touch
    if (Ring[i] && prev == 0) ++f.Clusters;
    prev = Ring[i];
  }
  return f;
}

// Whether a ring lets the core be filled: turned OFF (OffFill) or ON. The ON
// fill needs more than 3k - 4 ON ring pixels, or exactly 3k - 4 with two ON
// corners; the strict OFF fill a ring all OFF, or 3k - 4 OFF pixels with two
// ON corners; the plain OFF fill more than 3k - 4 OFF pixels or that same
// pattern. With the connectivity check a ring of more than one ON cluster
// fills nothing.
bool RingFills(const TRingFacts& f, int32_t k, bool OffFill, bool Strict, bool Connectivity) {
  if (Connectivity && f.Clusters > 1) return false;
  const int32_t n = 4 * (k - 1), limit = 3 * k - 4;
  if (!OffFill) return f.On > limit || (f.On == limit && f.Corners == 2);
  const int32_t off = n - f.On;
  if (off == limit && f.Corners == 2) return true;
  return Strict ? off == n : off > limit;
}

// The 3 x 3 decisions by ring pattern. Ring bits: 0 top-left, 1 top,
// 2 top-right, 3 right, 4 bottom-right, 5 bottom, 6 bottom-left, 7 left
// (1 = ON).
struct FillTables {
  std::array<bool, 256> on{}, off{};
};

FillTables BuildTables(bool Connectivity, bool Strict) {
  FillTables t;
  for (int p = 0; p < 256; ++p) {
    uint8_t ring[8];
    for (int i = 0; i < 8; ++i) ring[i] = static_cast<uint8_t>((p >> i) & 1);
    const TRingFacts f = RingFacts(ring, 3);
    t.on[static_cast<size_t>(p)] = RingFills(f, 3, false, Strict, Connectivity);
    t.off[static_cast<size_t>(p)] = RingFills(f, 3, true, Strict, Connectivity);
  }
  return t;
}

}  // namespace

void IERemoveNoise(TIEBitmap* Bitmap, bool ConnectivityCheck, bool StrictOffFill, bool Invert, int32_t MaxWindow,
                   int32_t Iterations) {
  IERemoveNoiseStamps(Bitmap, ConnectivityCheck, StrictOffFill, Invert, MaxWindow, Iterations, 254);
}

void IERemoveNoiseStamps(TIEBitmap* Bitmap, bool ConnectivityCheck, bool StrictOffFill, bool Invert,
                         int32_t MaxWindow, int32_t Iterations, int32_t FirstOnStamp) {
  if (!Bitmap || Bitmap->PixelFormat() != ie1g || Iterations == 0) return;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  if (w < 3 || h < 3) return;
  // Windows no larger than the image.
  const int32_t maxK = std::clamp(MaxWindow, 3, std::min({kMaxNoiseWindow, w, h}));
  const size_t W = static_cast<size_t>(w);
  std::vector<uint8_t> map(W * static_cast<size_t>(h), 0);
  for (int32_t y = 1; y < h - 1; ++y) {
    const auto* p = static_cast<const uint8_t*>(Bitmap->GetRow(y));
    for (int32_t x = 1; x < w - 1; ++x) {
      const bool set = IEGetBit(p, x);
      map[static_cast<size_t>(y) * W + static_cast<size_t>(x)] = (set != Invert) ? 255 : 0;
    }
    Bitmap->FreeRow(y);
  }
  const FillTables tables = BuildTables(ConnectivityCheck, StrictOffFill);
  int32_t offStamp = 1, onStamp = std::clamp(FirstOnStamp, 4, 254);
  std::vector<std::vector<std::pair<int32_t, int32_t>>> runs(static_cast<size_t>(h));
  // A negative count runs until the image settles (bounded all the same).
  const int64_t limit = Iterations > 0 ? Iterations : 65536;
  bool offMode = true;
  int64_t prevChanged = -1, lastChanged = -1;
  const int ring[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
  std::vector<uint8_t> bigRing(static_cast<size_t>(4 * (maxK - 1)));
  for (int64_t pass = 1; pass <= limit; ++pass) {
    if (onStamp - offStamp < 3) {
      // Give the stamps room again. A value equal to a current stamp reads
      // differently in a pass and at the end, so it keeps a stamp of its own.
      for (uint8_t& v : map) v = v > onStamp ? 255 : v == onStamp ? 254 : v == offStamp ? 1 : v < offStamp ? 0 : v;
      offStamp = 1;
      onStamp = 254;
    }
    int64_t changed = 0;
    auto isOn = [&](uint8_t v) { return offMode ? v >= offStamp : v > onStamp; };
    const uint8_t stamp = static_cast<uint8_t>(offMode ? offStamp : onStamp);
    auto at = [&](int32_t x, int32_t y) -> uint8_t& {
      return map[static_cast<size_t>(y) * W + static_cast<size_t>(x)];
    };
    // The 3 x 3 window: one pixel decided through the tables.
    auto visit3 = [&](int32_t x, int32_t y) {
      uint8_t* c = &at(x, y);
      if (isOn(*c) != offMode) return;  // only ON pixels turn OFF, and OFF ones ON
      unsigned pat = 0;
      for (int i = 0; i < 8; ++i)
        if (isOn(c[static_cast<ptrdiff_t>(ring[i][1]) * static_cast<ptrdiff_t>(W) + ring[i][0]])) pat |= 1u << i;
      if (!(offMode ? tables.off[pat] : tables.on[pat])) return;
      if (*c != stamp) ++changed;
      *c = stamp;
    };
    // A larger window: the (k - 2) x (k - 2) core from (x, y), all of it in
    // the state the pass changes, decided on its ring.
    auto visitK = [&](int32_t x, int32_t y, int32_t k) {
      const int32_t core = k - 2;
      if (x + core > w - 1 || y + core > h - 1) return;  // the ring must lie inside
      for (int32_t j = 0; j < core; ++j)
        for (int32_t i = 0; i < core; ++i)
          if (isOn(at(x + i, y + j)) != offMode) return;
      const int32_t x0 = x - 1, y0 = y - 1, x1 = x + core, y1 = y + core;
      size_t n = 0;
      for (int32_t i = x0; i < x1; ++i) bigRing[n++] = isOn(at(i, y0));
      for (int32_t j = y0; j < y1; ++j) bigRing[n++] = isOn(at(x1, j));
      for (int32_t i = x1; i > x0; --i) bigRing[n++] = isOn(at(i, y1));
      for (int32_t j = y1; j > y0; --j) bigRing[n++] = isOn(at(x0, j));
      if (!RingFills(RingFacts(bigRing.data(), k), k, offMode, StrictOffFill, ConnectivityCheck)) return;
      for (int32_t j = 0; j < core; ++j)
        for (int32_t i = 0; i < core; ++i) {
          uint8_t& v = at(x + i, y + j);
          if (v != stamp) ++changed;
          v = stamp;
        }
    };
    auto visit = [&](int32_t x, int32_t y) {
      visit3(x, y);
      for (int32_t k = 4; k <= maxK; ++k) visitK(x, y, k);
    };
    if (pass == 1) {
      for (int32_t y = 1; y < h - 1; ++y) {
        auto& rr = runs[static_cast<size_t>(y)];
        for (int32_t x = 1; x < w - 1; ++x) {
          if (at(x, y) >= offStamp) {
            if (!rr.empty() && x - rr.back().second <= 4)
              rr.back().second = x;
            else
              rr.emplace_back(x, x);
          }
          visit(x, y);
        }
      }
    } else {
      // Around the runs of the first pass; a larger window's core starts up
      // to its size left of and above them.
      const int32_t reach = maxK - 3;
      std::vector<std::pair<int32_t, int32_t>> spans;
      for (int32_t y = 1; y < h - 1; ++y) {
        spans.clear();
        for (int32_t yy = y; yy <= std::min(h - 2, y + reach); ++yy)
          for (const auto& se : runs[static_cast<size_t>(yy)]) spans.push_back(se);
        if (spans.empty()) continue;
        std::sort(spans.begin(), spans.end());
        int32_t done = 0;  // columns up to here were visited on this row
        for (const auto& [s, e] : spans)
          for (int32_t x = std::max({s - 1 - reach, 1, done + 1}); x <= std::min(e + 1, w - 2); ++x) {
            visit(x, y);
            done = x;
          }
      }
    }
    if (offMode)
      --onStamp;
    else
      ++offStamp;
    prevChanged = lastChanged;
    lastChanged = changed;
    if (pass >= 2 && changed == 0 && prevChanged == 0) break;
    if (pass == 1 || prevChanged > 0) offMode = !offMode;
  }
  for (int32_t y = 1; y < h - 1; ++y) {
    auto* p = static_cast<uint8_t*>(Bitmap->GetRow(y));
    for (int32_t x = 1; x < w - 1; ++x) {
      const uint8_t v = map[static_cast<size_t>(y) * W + static_cast<size_t>(x)];
      const bool on = v >= onStamp ? true : (v <= offStamp ? false : v != 0);
      IESetBit(p, x, on != Invert);
    }
    Bitmap->FreeRow(y);
  }
}

}  // namespace ie
