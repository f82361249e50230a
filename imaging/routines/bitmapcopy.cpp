// Platform-bitmap copies, polygon-clipped copies and bitmap equality.
#include "imaging/routines/bitmapcopy.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <span>
#include <vector>

#include "imaging/model/bitmapaccess.h"
#include "platform/core/finally.h"
#include "platform/graphics/blit.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/region.h"

namespace ie {

namespace {

// In these formats a pixel is an index into the colour table, so IECopyTBitmap has to copy the
// table as well.
bool IsPaletteFormat(TPixelFormat pf) { return pf == pf1bit || pf == pf4bit || pf == pf8bit; }

// The bounding box of every point that is not a separator; false when there
// is none.
bool PolygonBox(const TPoint* Points, int32_t Count, TRect& Box) {
  // Right and Bottom hold the largest coordinates themselves, so callers get the width as a plain
  // difference: X from 10 to 20 is 10 wide. Box is not written when the result is false.
  bool any = false;
  for (int32_t i = 0; i < Count; ++i) {
    const TPoint& p = Points[i];
    if (p.X == IEPolygonSeparator) continue;
    if (!any) {
      Box = TRect{p.X, p.Y, p.X, p.Y};
      any = true;
    } else {
      Box.Left = std::min(Box.Left, p.X);
      Box.Top = std::min(Box.Top, p.Y);
      Box.Right = std::max(Box.Right, p.X);
      Box.Bottom = std::max(Box.Bottom, p.Y);
    }
  }
  return any;
}

// Calls Fn with each polygon of the list (the points between separators).
template <typename Fn>
void ForEachPolygon(const std::vector<TPoint>& Points, Fn&& fn) {
  // The loop runs one step past the last point because the final polygon has no separator after
  // it. For four points, a separator and three points, i = 4 passes on points 0..3 and i = 8
  // passes on points 5..7. Groups of fewer than three points are skipped, which also covers
  // doubled or trailing separators.
  size_t start = 0;
  for (size_t i = 0; i <= Points.size(); ++i) {
    if (i == Points.size() || Points[i].X == IEPolygonSeparator) {
      if (i - start >= 3) fn(std::span<const TPoint>(Points.data() + start, i - start));
      start = i + 1;
    }
  }
}

// Grows Dest so that it reaches (Right, Bottom).
void GrowTo(TBitmap* Dest, int64_t Right, int64_t Bottom) {
  // The current size is the lower bound of the clamp, so Dest never shrinks: a width of 100 stays
  // 100 for Right = 80 and becomes 150 for Right = 150. The 64-bit parameters let callers add an
  // origin and a size without overflow.
  const int32_t w = static_cast<int32_t>(std::clamp<int64_t>(Right, Dest->Width(), INT32_MAX));
  const int32_t h = static_cast<int32_t>(std::clamp<int64_t>(Bottom, Dest->Height(), INT32_MAX));
  if (w != Dest->Width() || h != Dest->Height()) Dest->SetSize(w, h);
}

// Copies the W x H area of Source at (SX, SY) to (DX, DY) of Dest inside the
// polygons (already in Dest's coordinates).
void ClippedCopies(TBitmap* Source, int32_t SX, int32_t SY, TBitmap* Dest, int32_t DX, int32_t DY, int32_t W, int32_t H,
                   const std::vector<TPoint>& Polygons) {
  // The whole rectangle is copied once per polygon, each time clipped to that polygon alone. The
  // even-odd rule therefore works within one polygon, and where two polygons overlap the area is
  // copied, not left as a hole.
  TCanvas* dc = Dest->Canvas();
  TCanvas* sc = Source->Canvas();
  ForEachPolygon(Polygons, [&](std::span<const TPoint> poly) {
    const TRegion rgn = CreatePolygonRgn(poly, ALTERNATE);
    // This leaves only the lambda, so the remaining polygons are still copied.
    if (rgn.Empty()) return;
    dc->SelectClipRgn(&rgn);
    // Declared after rgn so that it runs first on leaving the scope: the canvas drops the clip
    // while the region still exists. It also runs if BitBlt throws, so later drawing on Dest is
    // not left clipped.
    Finally unclip([dc] { dc->SelectClipRgn(nullptr); });
    BitBlt(dc, DX, DY, W, H, sc, SX, SY, SRCCOPY);
  });
}

// Both bitmaps must already agree in size and bits per pixel, since only a's dimensions are used.
// A row that cannot be obtained counts as a difference.
bool RowsEqual(TIEBitmap* a, TIEBitmap* b) {
  const int32_t w = a->Width(), h = a->Height();
  const int64_t bits = static_cast<int64_t>(w) * a->BitCount();
  const int64_t whole = bits / 8;
  const int32_t rest = static_cast<int32_t>(bits % 8);
  // Keeps the top rest bits of the last, partly used byte. A 1-bit row 11 pixels wide has one
  // whole byte and rest = 3, so the mask is 0xE0 and the five padding bits are ignored.
  const auto lastMask = static_cast<uint8_t>(0xFF00u >> rest);
  for (int32_t y = 0; y < h; ++y) {
    // Copy one row before reading the other: a bitmap kept in a file maps
    // a single working row at a time.
    const auto* ra = static_cast<const uint8_t*>(a->GetScanLine(y));
    if (!ra) return false;
    std::vector<uint8_t> rowA(ra, ra + whole + (rest ? 1 : 0));
    const auto* rb = static_cast<const uint8_t*>(b->GetScanLine(y));
    if (!rb) return false;
    if (whole && std::memcmp(rowA.data(), rb, static_cast<size_t>(whole)) != 0) return false;
    if (rest && ((rowA[static_cast<size_t>(whole)] ^ rb[whole]) & lastMask) != 0) return false;
  }
  return true;
}

}  // namespace

void IECopyTBitmap(TBitmap* Source, TBitmap* Dest) {
  if (!Source || !Dest || Source == Dest) return;
  const TPixelFormat pf = Source->PixelFormat();
  if (Source->Width() == 0 || Source->Height() == 0) {
    Dest->SetSize(1, 1);
    Dest->SetPixelFormat(pf);
    return;
  }
  // A Dest that already matches keeps its pixel memory. Otherwise it goes down to 1 x 1 first, so
  // the format change has a single pixel to deal with, not the old image.
  if (Dest->Width() != Source->Width() || Dest->Height() != Source->Height() || Dest->PixelFormat() != pf) {
    Dest->SetSize(1, 1);
    Dest->SetPixelFormat(pf);
    Dest->SetSize(Source->Width(), Source->Height());
  }
  // The indexes mean nothing without their colours.
  if (IsPaletteFormat(pf) && Source->ColorTableSize() > 0)
    Dest->SetDIBColorTable(0, Source->ColorTableSize(), Source->ColorTable().data());
  // The smaller of the two sizes bounds the block copy, so it neither reads nor writes past either
  // buffer.
  const int64_t size = std::min(Source->ImageSize(), Dest->ImageSize());
  if (size > 0 && Source->Bits() && Dest->Bits()) std::memcpy(Dest->Bits(), Source->Bits(), static_cast<size_t>(size));
  // The pixels were written directly into memory, not through the canvas, so Dest has to be told.
  Dest->Changed();
}

// A null Source still yields a bitmap object, newly constructed and otherwise untouched, so the
// result is never null.
std::unique_ptr<TBitmap> IECloneTBitmap(TBitmap* Source) {
  auto b = std::make_unique<TBitmap>();
  IECopyTBitmap(Source, b.get());
  return b;
}

void IECopyFromPolygonRgn(TBitmap* Source, const TPoint* Points, int32_t Count, TBitmap* Dest, TPoint Origin) {
  if (!Source || !Dest || !Points || Count < 3) return;
  TRect box;
  if (!PolygonBox(Points, Count, box)) return;
  const int32_t w = box.Right - box.Left, h = box.Bottom - box.Top;
  GrowTo(Dest, static_cast<int64_t>(Origin.X) + w, static_cast<int64_t>(Origin.Y) + h);
  // The polygons moved so that the box's corner lies on Origin.
  std::vector<TPoint> moved(Points, Points + Count);
  // Separators must keep their X value, or ForEachPolygon would no longer split the list there.
  // With the box corner at (10, 20) and Origin (0, 0), the point (15, 25) moves to (5, 5).
  for (TPoint& p : moved)
    if (p.X != IEPolygonSeparator) {
      p.X = p.X - box.Left + Origin.X;
      p.Y = p.Y - box.Top + Origin.Y;
    }
  ClippedCopies(Source, box.Left, box.Top, Dest, Origin.X, Origin.Y, w, h, moved);
}

void IECopyToPolygonRgn(TBitmap* Source, const TPoint* Points, int32_t Count, TPoint Origin, TBitmap* Dest) {
  if (!Source || !Dest || !Points || Count < 3) return;
  TRect box;
  if (!PolygonBox(Points, Count, box)) return;
  const int32_t w = box.Right - box.Left, h = box.Bottom - box.Top;
  // Here Origin is a position in Source, and the polygons are already in Dest's coordinates, so
  // they are used unmoved and Dest has to reach the box's far corner.
  GrowTo(Dest, box.Right, box.Bottom);
  const std::vector<TPoint> polys(Points, Points + Count);
  ClippedCopies(Source, Origin.X, Origin.Y, Dest, box.Left, box.Top, w, h, polys);
}

bool IEBitmapsEqual(TIEBitmap* a, TIEBitmap* b) {
  // Two null pointers are equal; one null and one bitmap are not.
  if (!a || !b) return a == b;
  if (a == b) return true;
  if (a->Width() != b->Width() || a->Height() != b->Height() || a->PixelFormat() != b->PixelFormat() ||
      a->HasAlphaChannel() != b->HasAlphaChannel())
    return false;
  // Palettes are compared entry by entry, so two images that look alike but order their colours
  // differently are unequal.
  if (a->PixelFormat() == ie8p) {
    const int32_t n = a->PaletteLength();
    if (n != b->PaletteLength()) return false;
    for (int32_t i = 0; i < n; ++i)
      if (!(a->GetPalette(i) == b->GetPalette(i))) return false;
  }
  {
    AccessScope ra(a, TIEDataAccess{iedRead}), rb(b, TIEDataAccess{iedRead});
    if (!RowsEqual(a, b)) return false;
  }
  // The flags were found equal above, so asking a alone is enough to know that both have an alpha
  // channel. Its size and format are checked again because RowsEqual relies on them.
  if (a->HasAlphaChannel()) {
    TIEBitmap* aa = a->AlphaChannelOpt();
    TIEBitmap* ab = b->AlphaChannelOpt();
    if (aa->Width() != ab->Width() || aa->Height() != ab->Height() || aa->PixelFormat() != ab->PixelFormat())
      return false;
    AccessScope ra(aa, TIEDataAccess{iedRead}), rb(ab, TIEDataAccess{iedRead});
    if (!RowsEqual(aa, ab)) return false;
  }
  return true;
}

}  // namespace ie
