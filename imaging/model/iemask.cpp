// The selection mask: storage, box and Full rules, editing; see iemask.h.
// The copies through the mask and the view drawing are in iemask_draw.cpp.
#include "imaging/model/iemask.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "imaging/model/iebitmap.h"
#include "imaging/routines/pixelhelpers.h"
#include "platform/core/exceptions.h"

namespace ie {

namespace {

// Largest row block a mask accepts (4 GB): anything larger is not a mask of
// an image this library can hold.
constexpr int64_t kMaxMaskBytes = int64_t{1} << 32;

// Sets (v) or clears the bits x1..x2 of a 1-bit row.
void SetBitRun(uint8_t* row, int64_t x1, int64_t x2, bool v) {
  // Single pixels bring x up to a byte boundary, whole bytes are then set at once, and the rest is
  // done singly again. For x1 = 3, x2 = 20 that is bits 3 to 7, then byte 1, then bits 16 to 20.
  int64_t x = x1;
  while (x <= x2 && (x & 7)) IESetBit(row, x++, v);
  // Entered only when a complete byte remains, so memset never touches bits beyond x2.
  if (x + 7 <= x2) {
    const int64_t n = (x2 + 1 - x) >> 3;
    std::memset(row + (x >> 3), v ? 0xFF : 0, static_cast<size_t>(n));
    x += n * 8;
  }
  while (x <= x2) IESetBit(row, x++, v);
}

// ceil(a / b) for b > 0.
inline __int128 CeilDiv(__int128 a, __int128 b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }

}  // namespace

TIEMask::TIEMask() {
  auto& h = fBitmapInfoHeader1;
  h.biSize = 40;
  h.biPlanes = 1;
  h.biBitCount = 1;
  h.biCompression = 0;
  // A 0 bit maps to black and a 1 bit to white.
  h.Palette[0] = TRGBA{0, 0, 0, 0};
  h.Palette[1] = TRGBA{255, 255, 255, 0};
}

TIEMask::~TIEMask() { FreeBits(); }

// Rows are created as late as possible, and a mask without size still has none afterwards. That is
// why callers test fBits.empty() again after this call before they use Row.
void TIEMask::EnsureBits() {
  if (!fBits.empty()) return;
  const int64_t bytes = static_cast<int64_t>(fRowlen) * fHeight;
  if (bytes <= 0) return;
  try {
    fBits.assign(static_cast<size_t>(bytes), 0);
  } catch (const std::bad_alloc&) {
    // Callers see the platform's exception type here; fBits is still empty, so a later call tries
    // the allocation again.
    throw EOutOfMemory("Out of memory");
  }
}

uint8_t* TIEMask::Bits() {
  EnsureBits();
  return fBits.empty() ? nullptr : fBits.data();
}

void TIEMask::EmptyBox() {
  fX1 = MaxInt;
  fY1 = MaxInt;
  fX2 = 0;
  fY2 = 0;
}

void TIEMask::ClampBox() {
  // An empty box must be left as it is: clamping would turn the MaxInt marker into a real
  // coordinate, and IsEmpty would no longer recognise it.
  if (IsEmpty()) return;
  // The lower limit of 0 keeps std::clamp valid for a mask without size, where the upper bound
  // would otherwise be -1.
  const int32_t mw = std::max(fWidth - 1, 0);
  const int32_t mh = std::max(fHeight - 1, 0);
  fX1 = std::clamp(fX1, 0, mw);
  fY1 = std::clamp(fY1, 0, mh);
  fX2 = std::clamp(fX2, 0, mw);
  fY2 = std::clamp(fY2, 0, mh);
}

// Does no clipping itself; SetPixel and SyncRect pass only coordinates that lie inside the mask.
void TIEMask::GrowBox(int32_t x, int32_t y) {
  if (IsEmpty()) {
    fX1 = fX2 = x;
    fY1 = fY2 = y;
    return;
  }
  fX1 = std::min(fX1, x);
  fY1 = std::min(fY1, y);
  fX2 = std::max(fX2, x);
  fY2 = std::max(fY2, y);
}

void TIEMask::AllocateBits(int32_t width, int32_t height, int32_t bitsperpixel) {
  if (bitsperpixel != 1 && bitsperpixel != 8) throw EInvalidArgument("A mask has 1 or 8 bits per pixel");
  if (width < 0 || height < 0) throw EInvalidArgument("Invalid mask size");
  const int64_t rl = IEBitmapRowLen(width, bitsperpixel, 32);
  if (rl > MaxInt || rl * height > kMaxMaskBytes) throw EInvalidArgument("Mask too large");
  // All checks come before this call, so a refused size or depth leaves the old selection intact.
  FreeBits();
  fWidth = width;
  fHeight = height;
  fBitsperpixel = bitsperpixel;
  fRowlen = static_cast<int32_t>(rl);
  fBitmapInfoHeader1.biWidth = width;
  fBitmapInfoHeader1.biHeight = height;
  EmptyBox();
  fFull = false;
}

void TIEMask::FreeBits() {
  // Swapping with a temporary gives the memory back, whereas clear() would keep the capacity.
  std::vector<uint8_t>().swap(fTmpBmp);
  fTmpBmpWidth = fTmpBmpHeight = fTmpBmpRowlen = 0;
  std::vector<uint8_t>().swap(fBits);
  fWidth = fHeight = fBitsperpixel = fRowlen = 0;
}

void* TIEMask::GetScanLine(int32_t Row) {
  EnsureBits();
  if (fBits.empty()) return nullptr;
  return this->Row(Row);
}

void TIEMask::Assign(TIEMask* Source) {
  if (!Source || Source == this) return;
  // AllocateBits refuses depth 0, so a source that was never allocated is passed as 1 bit and the
  // 0 is put back on the next line. The box and Full have to be copied after this call, because it
  // resets both.
  AllocateBits(Source->fWidth, Source->fHeight, Source->fBitsperpixel == 0 ? 1 : Source->fBitsperpixel);
  if (Source->fBitsperpixel == 0) fBitsperpixel = 0;
  // A source without rows gives a copy without rows; they are created zero-filled when first
  // needed.
  if (!Source->fBits.empty()) fBits = Source->fBits;
  fX1 = Source->fX1;
  fY1 = Source->fY1;
  fX2 = Source->fX2;
  fY2 = Source->fY2;
  fFull = Source->fFull;
}

std::unique_ptr<TIEMask> TIEMask::CreateResampledMask(int32_t NewWidth, int32_t NewHeight) {
  auto m = std::make_unique<TIEMask>();
  m->AllocateBits(NewWidth, NewHeight, fBitsperpixel == 8 ? 8 : 1);
  m->fFull = fFull;
  if (NewWidth <= 0 || NewHeight <= 0 || fWidth <= 0 || fHeight <= 0) return m;
  // Source pixels per new pixel, so a value above 1 means shrinking.
  const double rx = static_cast<double>(fWidth) / NewWidth;
  const double ry = static_cast<double>(fHeight) / NewHeight;
  if (!fBits.empty()) {
    m->EnsureBits();
    // The source column of each new column is worked out once and reused for every row. Going from
    // 10 to 4 columns, rx is 2.5 and the table holds 0, 2, 5, 7.
    std::vector<int32_t> col(static_cast<size_t>(NewWidth));
    for (int32_t i = 0; i < NewWidth; ++i)
      col[static_cast<size_t>(i)] = std::min(static_cast<int32_t>(i * rx), fWidth - 1);
    for (int32_t r = 0; r < NewHeight; ++r) {
      const uint8_t* s = Row(std::min(static_cast<int32_t>(r * ry), fHeight - 1));
      uint8_t* d = m->Row(r);
      if (fBitsperpixel == 8) {
        for (int32_t i = 0; i < NewWidth; ++i) d[i] = s[col[static_cast<size_t>(i)]];
      } else {
        // Only set bits are written, which relies on EnsureBits having zero-filled the new rows.
        for (int32_t i = 0; i < NewWidth; ++i)
          if (IEGetBit(s, col[static_cast<size_t>(i)])) IESetBit(d, i, true);
      }
    }
  }
  if (!IsEmpty()) {
    m->fX1 = static_cast<int32_t>(fX1 / rx);
    m->fY1 = static_cast<int32_t>(fY1 / ry);
    m->fX2 = static_cast<int32_t>(fX2 / rx);
    m->fY2 = static_cast<int32_t>(fY2 / ry);
    m->ClampBox();
  }
  return m;
}

void TIEMask::Resize(int32_t NewWidth, int32_t NewHeight) {
  if (NewWidth < 0 || NewHeight < 0) throw EInvalidArgument("Invalid mask size");
  const int32_t bpp = fBitsperpixel == 8 ? 8 : 1;
  const int64_t rl = IEBitmapRowLen(NewWidth, bpp, 32);
  if (rl > MaxInt || rl * NewHeight > kMaxMaskBytes) throw EInvalidArgument("Mask too large");
  if (!fBits.empty()) {
    // The new rows are built in a separate buffer, so a failed allocation leaves the mask
    // unchanged.
    std::vector<uint8_t> nb;
    try {
      nb.assign(static_cast<size_t>(rl * NewHeight), 0);
    } catch (const std::bad_alloc&) {
      throw EOutOfMemory("Out of memory");
    }
    const int32_t rows = std::min(fHeight, NewHeight);
    const int64_t bytes = std::min<int64_t>(fRowlen, rl);
    // Storage is bottom-up, so a row's offset depends on the height and each row must be moved
    // separately. Growing from 2 to 3 rows, row 0 goes from slot 1 to slot 2.
    for (int32_t y = 0; y < rows; ++y)
      std::memcpy(nb.data() + rl * (NewHeight - 1 - y), Row(y), static_cast<size_t>(bytes));
    fBits.swap(nb);
  }
  // The geometry may change only after the copy, since Row computes its addresses from the old
  // fRowlen and fHeight.
  fRowlen = static_cast<int32_t>(rl);
  fWidth = NewWidth;
  fHeight = NewHeight;
  fBitmapInfoHeader1.biWidth = NewWidth;
  fBitmapInfoHeader1.biHeight = NewHeight;
  std::vector<uint8_t>().swap(fTmpBmp);
  fTmpBmpWidth = fTmpBmpHeight = fTmpBmpRowlen = 0;
  if (!IsEmpty()) {
    fX1 = std::min(fX1, fWidth - 1);
    fX2 = std::min(fX2, fWidth - 1);
    fY1 = std::min(fY1, fHeight - 1);
    fY2 = std::min(fY2, fHeight - 1);
  }
}

// ---------------------------------------------------------------- pixels

void TIEMask::SetPixel(int32_t x, int32_t y, int32_t Alpha) {
  // This test also stops a mask of zero width or height, so Row is not reached without rows.
  if (x < 0 || y < 0 || x >= fWidth || y >= fHeight) return;
  EnsureBits();
  if (Alpha != 0) {
    GrowBox(x, y);
    ClampBox();
  }
  // Clearing a bit of a full 1-bit mask makes it not full.
  if (fFull) fFull = fBitsperpixel == 1 ? Alpha != 0 : (Alpha & 0xFF) == 0xFF;
  uint8_t* r = Row(y);
  if (fBitsperpixel == 1)
    IESetBit(r, x, Alpha != 0);
  else
    r[x] = static_cast<uint8_t>(Alpha);
}

int32_t TIEMask::GetPixel(int32_t x, int32_t y) {
  // Reading does not allocate: a mask whose rows do not exist yet simply reports 0.
  if (x < 0 || y < 0 || x >= fWidth || y >= fHeight || fBits.empty()) return 0;
  const uint8_t* r = Row(y);
  if (fBitsperpixel == 8) return r[x];
  // Pixel 10 of a 1-bit mask gives 32 when selected, not 1.
  return r[x >> 3] & IEBitWeight(x);
}

bool TIEMask::IsPointInside(int32_t x, int32_t y) { return !fBits.empty() && GetPixel(x, y) != 0; }

void TIEMask::Fill(int32_t Alpha) {
  EnsureBits();
  // The byte is written as a pattern, not as a truth value. On a 1-bit mask Alpha 1 selects just
  // the last pixel of each group of eight.
  if (!fBits.empty()) std::memset(fBits.data(), Alpha & 0xFF, fBits.size());
  // Only the value 255 selects every pixel, on 1-bit masks too.
  fFull = (Alpha & 0xFF) == 0xFF;
}

void TIEMask::Empty() {
  // Without rows there is nothing to clear, and Fill would allocate them only to write zeros.
  if (!fBits.empty()) Fill(0);
  EmptyBox();
}

// ---------------------------------------------------------------- box and Full

void TIEMask::SyncRect() {
  EnsureBits();
  EmptyBox();
  if (fBits.empty()) return;
  for (int32_t y = 0; y < fHeight; ++y) {
    const uint8_t* r = Row(y);
    int32_t first = -1;
    int32_t last = -1;
    if (fBitsperpixel == 8) {
      for (int32_t x = 0; x < fWidth; ++x)
        if (r[x]) {
          first = x;
          break;
        }
      if (first < 0) continue;
      // Scanning back from the right stops at first at the latest, so last is always found.
      for (int32_t x = fWidth - 1; x >= first; --x)
        if (r[x]) {
          last = x;
          break;
        }
    } else {
      // Rounded up to include a partly used last byte. Zero bytes are skipped whole before single
      // bits are looked at.
      const int32_t nbytes = (fWidth + 7) / 8;
      int32_t b = 0;
      while (b < nbytes && r[b] == 0) ++b;
      if (b == nbytes) continue;
      for (int32_t x = b * 8; x < fWidth; ++x)
        if (IEGetBit(r, x)) {
          first = x;
          break;
        }
      // The byte found may be non-zero only in its padding. With width 10, a byte 1 of 0x20 is bit
      // 10, which is no pixel, so the row counts as empty.
      if (first < 0) continue;
      for (int32_t x = fWidth - 1; x >= first; --x)
        if (IEGetBit(r, x)) {
          last = x;
          break;
        }
    }
    GrowBox(first, y);
    GrowBox(last, y);
  }
}

void TIEMask::SyncFull() {
  EnsureBits();
  // Starts from true and looks for a counterexample, so a mask without size ends up full.
  fFull = true;
  if (fBits.empty()) return;
  for (int32_t y = 0; y < fHeight; ++y) {
    const uint8_t* r = Row(y);
    if (fBitsperpixel == 8) {
      for (int32_t x = 0; x < fWidth; ++x)
        if (r[x] != 255) {
          fFull = false;
          return;
        }
    } else {
      // Complete bytes are compared at once and the remaining pixels bit by bit, so padding has no
      // say. With width 10, byte 0 is compared whole and then bits 8 and 9.
      const int32_t whole = fWidth / 8;
      for (int32_t b = 0; b < whole; ++b)
        if (r[b] != 255) {
          fFull = false;
          return;
        }
      for (int32_t x = whole * 8; x < fWidth; ++x)
        if (!IEGetBit(r, x)) {
          fFull = false;
          return;
        }
    }
  }
}

// ---------------------------------------------------------------- editing

int64_t TIEMask::WriteSpan(int32_t y, int32_t x1, int32_t x2, int32_t Alpha) {
  if (y < 0 || y >= fHeight) return 0;
  x1 = std::max(x1, 0);
  x2 = std::min(x2, fWidth - 1);
  if (x2 < x1) return 0;
  uint8_t* r = Row(y);
  if (fBitsperpixel == 8)
    std::memset(r + x1, Alpha & 0xFF, static_cast<size_t>(x2 - x1 + 1));
  else
    SetBitRun(r, x1, x2, Alpha != 0);
  return int64_t{x2} - x1 + 1;
}

namespace {

// A non-horizontal polygon edge, upper end first. It is active for rows
// y0 .. y1 - 1; at row y its crossing is the upper x advanced by y - y0
// steps of dx / dy with the error term rounding (kept in closed form, so
// that rows above the mask cost nothing).
struct TMaskEdge {
  // Because the upper end comes first and horizontal edges are never stored, dy is always positive
  // and can be a divisor.
  int64_t x0, y0, y1, dx, dy;
  int64_t XAt(int64_t y) const {
    const __int128 n = y - y0;
    if (dx == 0 || n <= 0) return x0;
    // The slope is split into whole steps q and a remainder r, both with the sign of dx. The
    // 128-bit type keeps the products below from overflowing.
    const __int128 q = dx / dy;
    const __int128 r = dx % dy;
    const __int128 ar = r < 0 ? -r : r;
    // Rounds the accumulated remainder to the nearest pixel, with an exact half going down. For dx
    // = 5, dy = 3, row 1 (1.67) gives x0 + 2 and row 2 (3.33) gives x0 + 3. Working on the
    // magnitude makes left-leaning edges mirror right-leaning ones.
    const __int128 c = CeilDiv(2 * ar * n - dy, 2 * __int128{dy});
    const __int128 x = x0 + n * q + (dx < 0 ? -c : c);
    return static_cast<int64_t>(x);
  }
};

}  // namespace

void TIEMask::DrawPolygon(int32_t Alpha, const TPoint* SelPoly, int32_t SelPolyCount) {
  EnsureBits();
  // With no polygon to draw, the pixels and the box stay as they are and only Full is brought up
  // to date.
  if (!SelPoly || SelPolyCount <= 0 || fBits.empty()) {
    SyncFull();
    return;
  }
  std::vector<TMaskEdge> edges;
  std::vector<int64_t> xs;
  int32_t start = 0;
  // The loop runs one step past the last point so that the final polygon, which has no separator
  // after it, is handled too. Two separators in a row give n = 0, which draws nothing.
  for (int32_t i = 0; i <= SelPolyCount; ++i) {
    if (i < SelPolyCount && SelPoly[i].X != IEPolygonSeparator) continue;
    const TPoint* p = SelPoly + start;
    const int32_t n = i - start;
    start = i + 1;

    // Kept so that the growth below can be undone if the polygon turns out to write no pixel.
    const int32_t sx1 = fX1, sy1 = fY1, sx2 = fX2, sy2 = fY2;
    // 1. The box grows by the vertices (right and bottom ones exclusive).
    if (Alpha != 0 && n > 0) {
      // A rectangle with corners (10, 5) and (20, 9) turns an empty box into 10..19 by 5..8,
      // matching the pixels the spans fill.
      for (int32_t k = 0; k < n; ++k) {
        if (p[k].X < fX1) fX1 = p[k].X;
        if (p[k].X > fX2) fX2 = p[k].X - 1;
        if (p[k].Y < fY1) fY1 = p[k].Y;
        if (p[k].Y > fY2) fY2 = p[k].Y - 1;
      }
      ClampBox();
    }
    // 2. The edges.
    edges.clear();
    int64_t ymin = INT64_MAX, ymax = INT64_MIN;
    for (int32_t k = 0; k < n; ++k) {
      const TPoint a = p[k];
      // The modulo joins the last vertex to the first, so the caller need not repeat the starting
      // point.
      const TPoint b = p[(k + 1) % n];
      ymin = std::min<int64_t>(ymin, a.Y);
      ymax = std::max<int64_t>(ymax, a.Y);
      // A horizontal edge adds no crossing, and its dy of 0 would make XAt divide by zero.
      if (a.Y == b.Y) continue;
      const TPoint& u = a.Y < b.Y ? a : b;
      const TPoint& l = a.Y < b.Y ? b : a;
      edges.push_back(TMaskEdge{u.X, u.Y, l.Y, int64_t{l.X} - u.X, int64_t{l.Y} - u.Y});
    }
    // Ordering by upper end lets the row loop take up edges with one forward-moving index.
    std::sort(edges.begin(), edges.end(), [](const TMaskEdge& e1, const TMaskEdge& e2) { return e1.y0 < e2.y0; });
    // 3. Rows, clipped to the mask; spans by the even-odd rule.
    int64_t written = 0;
    const int64_t ylo = std::max<int64_t>(ymin, 0);
    const int64_t yhi = std::min<int64_t>(ymax, fHeight - 1);
    // These pointers refer into edges, so that vector must not change while the rows are being
    // drawn.
    std::vector<const TMaskEdge*> active;
    size_t next = 0;
    for (int64_t y = ylo; y <= yhi && !edges.empty(); ++y) {
      // An edge leaves at its lower end's row, so where two edges meet end to end, only the one
      // continuing downwards is counted and the crossings stay paired.
      active.erase(std::remove_if(active.begin(), active.end(), [y](const TMaskEdge* e) { return e->y1 <= y; }),
                   active.end());
      // The first row may be 0 while edges begin above the mask, hence the test for "at or before
      // y". Those that have already ended are passed over without becoming active.
      while (next < edges.size() && edges[next].y0 <= y) {
        if (edges[next].y1 > y) active.push_back(&edges[next]);
        ++next;
      }
      if (active.size() < 2) continue;
      xs.clear();
      for (const TMaskEdge* e : active) xs.push_back(e->XAt(y));
      std::sort(xs.begin(), xs.end());
      // Sorted crossings are taken in pairs: 2, 5, 9, 12 fill pixels 2 to 4 and 9 to 11 and leave
      // the gap between them alone.
      for (size_t k = 0; k + 1 < xs.size(); k += 2) {
        const int64_t xl = std::max<int64_t>(xs[k], 0);
        const int64_t xr = std::min<int64_t>(xs[k + 1] - 1, int64_t{fWidth} - 1);
        if (xr >= xl)
          written += WriteSpan(static_cast<int32_t>(y), static_cast<int32_t>(xl), static_cast<int32_t>(xr), Alpha);
      }
    }
    // 5. A polygon that wrote nothing keeps the box the mask had before it,
    // so an earlier selection is not lost.
    if (written == 0) {
      fX1 = sx1;
      fY1 = sy1;
      fX2 = sx2;
      fY2 = sy2;
    }
  }
  SyncFull();
}

// Strength is lost on an 8-bit mask: a pixel of 128 becomes 0, and a second call makes it MaxVal,
// not 128.
void TIEMask::Negative(int32_t MaxVal) {
  if (IsEmpty()) return;
  EnsureBits();
  fFull = false;
  EmptyBox();
  if (fBits.empty()) return;
  for (int32_t y = 0; y < fHeight; ++y) {
    uint8_t* r = Row(y);
    if (fBitsperpixel == 8) {
      for (int32_t x = 0; x < fWidth; ++x) r[x] = r[x] ? 0 : static_cast<uint8_t>(MaxVal);
    } else {
      for (int32_t x = 0; x < fWidth; ++x) IESetBit(r, x, !IEGetBit(r, x) && MaxVal != 0);
    }
  }
  SyncRect();
}

void TIEMask::Intersect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  EnsureBits();
  if (!IsEmpty() && !fBits.empty()) {
    // Only the box is visited, which relies on it covering every selected pixel. Its corners are
    // used directly as row and column indexes, so values stored through the setters must lie
    // inside the mask.
    for (int32_t y = fY1; y <= fY2; ++y) {
      uint8_t* r = Row(y);
      for (int32_t x = fX1; x <= fX2; ++x) {
        if (x >= x1 && x <= x2 && y >= y1 && y <= y2) continue;
        if (fBitsperpixel == 8)
          r[x] = 0;
        else
          IESetBit(r, x, false);
      }
    }
  }
  SyncRect();
  SyncFull();
}

void TIEMask::CombineWithAlpha(TIEBitmap* SourceAlpha, int32_t ox, int32_t oy, bool SynchronizeBoundingRect) {
  // For both formats the raw byte is used as the alpha value; a palette is not consulted.
  if (!SourceAlpha || (SourceAlpha->PixelFormat() != ie8g && SourceAlpha->PixelFormat() != ie8p)) return;
  EnsureBits();
  if (fBits.empty()) return;
  const int32_t aw = SourceAlpha->Width();
  const int32_t ah = SourceAlpha->Height();
  for (int32_t i = 0; i < ah; ++i) {
    // The sum is formed in 64 bits so that a large offset cannot wrap around.
    const int64_t my = int64_t{oy} + i;
    if (my < 0) continue;  // negative offsets: the part above the mask is skipped
    if (my >= fHeight) break;
    const auto* a = static_cast<const uint8_t*>(SourceAlpha->GetScanLine(i));
    uint8_t* r = Row(static_cast<int32_t>(my));
    for (int32_t c = 0; c < aw; ++c) {
      const int64_t mx = int64_t{ox} + c;
      if (mx < 0) continue;
      if (mx >= fWidth) break;
      if (fBitsperpixel == 1) {
        // One bit cannot hold partial strength, so any non-zero alpha keeps the pixel as it was.
        if (a[c] == 0) IESetBit(r, mx, false);
      } else {
        // The weaker of the two values wins: 200 under an alpha of 90 becomes 90. Mask pixels the
        // channel does not cover keep their value.
        r[mx] = std::min(r[mx], a[c]);
      }
    }
  }
  // Without this step the box may be larger than what is left selected; Full is recomputed either
  // way.
  if (SynchronizeBoundingRect) SyncRect();
  SyncFull();
}

void TIEMask::TranslateBitmap(int32_t& ox, int32_t& oy, bool CutSel) {
  EnsureBits();
  // An empty box does not prove an empty mask, as Fill selects pixels without touching the box, so
  // the pixels are searched before giving up.
  if (IsEmpty()) SyncRect();
  if (IsEmpty() || fBits.empty()) return;
  int64_t x1 = fX1, y1 = fY1, x2 = fX2, y2 = fY2;
  if (CutSel) {
    // The cut is made in source coordinates, before the move. In a mask 100 wide, a box 90..99
    // moved by 5 is cut to 90..94 and lands on 95..99.
    if (x1 + ox < 0) x1 = -int64_t{ox};
    if (y1 + oy < 0) y1 = -int64_t{oy};
    if (x2 + ox >= fWidth) x2 = int64_t{fWidth} - 1 - ox;
    if (y2 + oy >= fHeight) y2 = int64_t{fHeight} - 1 - oy;
  } else {
    // Here the offset gives way instead: a box 90..97 moved by 5 in a mask 100 wide gets ox = 2.
    // The parameters are references, so the caller sees the distance really used.
    if (x1 + ox < 0)
      ox = static_cast<int32_t>(-x1);
    else if (x2 + ox >= fWidth)
      ox = static_cast<int32_t>(fWidth - 1 - x2);
    if (y1 + oy < 0)
      oy = static_cast<int32_t>(-y1);
    else if (y2 + oy >= fHeight)
      oy = static_cast<int32_t>(fHeight - 1 - y2);
  }
  if (ox == 0 && oy == 0) return;
  if (x2 < x1 || y2 < y1) {
    // The whole selection left the mask.
    Empty();
    return;
  }
  if (fBitsperpixel == 1) {
    const int64_t w = x2 - x1 + 1;
    const int64_t h = y2 - y1 + 1;
    const int64_t brl = (w + 7) / 8;
    // The old and new places can overlap, so the area is first lifted into a compact buffer whose
    // rows start at bit 0, then put down after the mask is cleared. Anything outside the box is
    // lost in the clearing.
    std::vector<uint8_t> buf(static_cast<size_t>(brl * h), 0);
    for (int64_t k = 0; k < h; ++k)
      IECopyBitRun(buf.data() + brl * k, Row(static_cast<int32_t>(y1 + k)), 0, x1, w, fRowlen);
    std::fill(fBits.begin(), fBits.end(), 0);
    for (int64_t k = 0; k < h; ++k)
      IECopyBitRun(Row(static_cast<int32_t>(y1 + oy + k)), buf.data() + brl * k, x1 + ox, 0, w, brl);
  } else {
    std::vector<uint8_t> old(fBits);
    std::fill(fBits.begin(), fBits.end(), 0);
    for (int64_t y = y1; y <= y2; ++y) {
      const int64_t ny = y + oy;
      if (ny < 0 || ny >= fHeight) continue;
      // Row points into fBits, which has just been cleared, so the same bottom-up offset is
      // applied to the saved copy by hand.
      const uint8_t* s = old.data() + int64_t{fRowlen} * (fHeight - 1 - y);
      uint8_t* d = Row(static_cast<int32_t>(ny));
      for (int64_t x = x1; x <= x2; ++x) {
        const int64_t nx = x + ox;
        if (nx >= 0 && nx < fWidth) d[nx] = s[x];
      }
    }
  }
  // The old place is cleared, so the mask is no longer full.
  fFull = false;
  // The box follows the pixels by the same offset, using the corners after any cut, so no new
  // search is needed.
  fX1 = static_cast<int32_t>(std::clamp<int64_t>(x1 + ox, 0, fWidth - 1));
  fY1 = static_cast<int32_t>(std::clamp<int64_t>(y1 + oy, 0, fHeight - 1));
  fX2 = static_cast<int32_t>(std::clamp<int64_t>(x2 + ox, 0, fWidth - 1));
  fY2 = static_cast<int32_t>(std::clamp<int64_t>(y2 + oy, 0, fHeight - 1));
}

}  // namespace ie
