// Block transfers, gradients, 3-D edges, and the canvas's picture and copy
// calls.
#include "platform/graphics/blit.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/graphic.h"
#include "platform/graphics/raster_p.h"

namespace plat {

using detail::CanvasAccess;
using detail::DPoint;
using detail::Painter;
using detail::PaintSource;

using detail::AxisAligned;
using detail::RoundCoord;

namespace {

// A raster operation code is an eight-entry truth table whose entry number is pattern*4 + source*2
// + destination. Mask 0x33 picks the entries where the source bit is 0, and the shift brings the
// source-1 entries onto them; any difference means the source matters. 0xCC gives 0x33 against 0,
// so it reads the source; 0xF0 gives 0x30 on both sides, so it does not.
bool UsesSource(uint8_t code) { return ((code >> 2) & 0x33) != (code & 0x33); }
// The same test for the pattern, whose entries fill the high half of the table: 0xF0 compares F
// with 0 and needs the brush, while 0xCC (C, C) and 0x55 (5, 5) do not.
bool UsesPattern(uint8_t code) { return ((code >> 4) & 0x0F) != (code & 0x0F); }

// Reads source pixels as values of the destination's format.
class SourceReader {
 public:
  // Chooses one of three ways to convert, used later by Convert: pass the raw value on, look it up
  // in a table, or go through RGB. Palette pixels may pass unchanged only if both colour tables
  // are equal, since otherwise the same index would mean another colour. 15 and 16 bits count as
  // different formats here.
  SourceReader(const TBitmap& src, TCanvas* dstCanvas, Painter& dst) : dst_(dst), srcMap_(src) {
    bpp_ = src.FormatBits();
    same_ = bpp_ == dst.Bpp() && (bpp_ > 8 || src.ColorTable() == dst.Target().ColorTable());
    if (!same_ && bpp_ <= 8) {
      const uint32_t n = 1u << bpp_;
      lut_.resize(n);
      // A 1-bit device-dependent source has no colours of its own in a transfer: a set bit takes
      // the destination canvas's background colour and a clear bit its text colour. This applies
      // only when the formats or tables differ, as equal ones pass the bits straight on.
      const bool ddbMono = bpp_ == 1 && src.HandleType() == bmDDB;
      for (uint32_t i = 0; i < n; ++i) {
        if (ddbMono)
          lut_[i] = dst.Map().FromColor(i ? dstCanvas->BkColor() : dstCanvas->TextColor());
        else
          lut_[i] = dst.Map().FromRGB(srcMap_.ToRGB(i));
      }
    }
  }
  uint32_t Raw(const uint8_t* row, int32_t x) const { return detail::GetPixelValue(row, x, bpp_); }
  // The order of the tests matters: the table stays empty both for equal formats and for sources
  // above 8 bits, so an empty table alone does not tell which of the two it is.
  uint32_t Convert(uint32_t raw) {
    if (same_) return raw;
    if (!lut_.empty()) return lut_[raw];
    return dst_.Map().FromRGB(srcMap_.ToRGB(raw));
  }
  // Gives the colour the source bitmap itself assigns to a pixel. Colour keys are compared with
  // this, so the text and background colours that Convert may put in for 1-bit sources play no
  // part in a key match.
  uint32_t RGBOf(uint32_t raw) const { return srcMap_.ToRGB(raw); }
  bool Same() const { return same_; }
  int Bpp() const { return bpp_; }

 private:
  Painter& dst_;
  detail::TPixelMap srcMap_;
  int bpp_;
  bool same_;
  std::vector<uint32_t> lut_;
};

// The defaults describe a plain copy by nearest pixel. Bits 16 to 23 of rop hold the truth table
// that UsesSource and UsesPattern examine.
struct BlitOptions {
  uint32_t rop = SRCCOPY;
  int32_t stretchMode = COLORONCOLOR;
  std::optional<uint32_t> key;  // source RGB left out (colour-key blits)
  bool keyToBrush = false;      // key pixels take the brush instead (BrushCopy)
};

// The source pixels a destination transfer reads, copied out first when
// source and destination share pixels (so the copy behaves like memmove).
struct SourceView {
  // Points either at the caller's bitmap or at the one owned by copy. Moving the view leaves it
  // valid because the copy lives on the heap, but it must not be used after the view is gone.
  const TBitmap* bmp = nullptr;
  std::unique_ptr<TBitmap> copy;
  int32_t offX = 0, offY = 0;  // bitmap coordinates of the view's (0, 0)
};

// Need is in source bitmap pixels, right and bottom excluded. A different source is borrowed as it
// is, with offsets 0. When both are the same bitmap, the needed part is copied, so callers must
// subtract offX and offY from source coordinates in either case.
SourceView ViewOf(const TBitmap& src, const TBitmap& dst, const TRect& need) {
  SourceView v;
  if (&src != &dst) {
    v.bmp = &src;
    return v;
  }
  // Need may reach past the bitmap; cutting it here keeps the copy loop inside the rows. The
  // callers do their own bounds test against the view, so the pixels cut off are simply not drawn.
  const TRect r{std::max(0, need.Left), std::max(0, need.Top), std::min(src.Width(), need.Right),
                std::min(src.Height(), need.Bottom)};
  v.copy = std::make_unique<TBitmap>();
  if (src.FormatBits() <= 8)
    v.copy->SetPixelFormat(src.PixelFormat() == pfDevice ? pf32bit : src.PixelFormat());
  else
    v.copy->SetPixelFormat(src.FormatBits() == 15   ? pf15bit
                           : src.FormatBits() == 16 ? pf16bit
                           : src.FormatBits() == 24 ? pf24bit
                                                    : pf32bit);
  if (src.FormatBits() <= 8) {
    // The loop below copies raw indexes, so the copy needs the same table for them to mean the
    // same colours. SourceReader can then also find the tables equal and leave the indexes
    // unconverted.
    std::vector<TRGBQuad> t = src.ColorTable();
    if (!t.empty()) v.copy->SetDIBColorTable(0, static_cast<int32_t>(t.size()), t.data());
  }
  // SourceReader goes by the handle type when it picks colours for a 1-bit source, so the copy has
  // to report the same one.
  if (src.HandleType() == bmDDB && src.FormatBits() == 1) v.copy->SetHandleType(bmDDB);
  // None of the needed area lies on the bitmap. The view is then a 0 by 0 bitmap, and the callers'
  // bounds tests reject each source pixel against it.
  if (r.IsEmpty()) {
    v.bmp = v.copy.get();
    v.offX = v.offY = 0;
    return v;
  }
  v.copy->SetSize(r.Width(), r.Height());
  const int bpp = src.FormatBits();
  for (int32_t y = r.Top; y < r.Bottom; ++y) {
    const uint8_t* s = src.ScanLine(y);
    uint8_t* d = v.copy->ScanLine(y - r.Top);
    for (int32_t x = r.Left; x < r.Right; ++x)
      detail::SetPixelValue(d, x - r.Left, bpp, detail::GetPixelValue(s, x, bpp));
  }
  v.bmp = v.copy.get();
  // If the copied area starts at column 5, view column 0 is bitmap column 5 and offX is 5.
  v.offX = r.Left;
  v.offY = r.Top;
  return v;
}

// Device rectangle of a logical one, with the mirror flags of negative
// extents.
struct DevRect {
  // Half-open pixel ranges with l <= r and t <= b; the direction lost by sorting the corners is
  // kept in the mirror flags.
  int32_t l, t, r, b;
  bool mirrorX, mirrorY;
};

// A negative extent covers the pixels from the origin backwards, the origin
// included: x = W - 1 with width -W mirrors a whole row of W pixels.
DevRect MapRect(const TCanvas& c, int32_t x, int32_t y, int32_t w, int32_t h) {
  // With a mapping that changes nothing, x = 9 and w = -10 give ox = 10 and corners at 10 and 0,
  // hence columns 0 to 9 with mirrorX set. Without the added 1 the range would be -1 to 8.
  const double ox = w < 0 ? x + 1.0 : x, oy = h < 0 ? y + 1.0 : y;
  const DPoint a = CanvasAccess::MapCorner(c, ox, oy), b = CanvasAccess::MapCorner(c, ox + w, oy + h);
  DevRect d;
  d.l = RoundCoord(std::min(a.x, b.x));
  d.r = RoundCoord(std::max(a.x, b.x));
  d.t = RoundCoord(std::min(a.y, b.y));
  d.b = RoundCoord(std::max(a.y, b.y));
  // The test is made on mapped corners, so a negative extent and a mapping that flips the axis
  // cancel each other.
  d.mirrorX = b.x < a.x;
  d.mirrorY = b.y < a.y;
  return d;
}

// The transfer of the axis-aligned rectangle S of Src onto D of Dest.
bool AxisBlit(TCanvas* Dest, const DevRect& D, TCanvas* Src, const TBitmap* srcBmp, const DevRect& S,
              const BlitOptions& o) {
  // Returns false only when the operation needs a source bitmap and none was given; having nothing
  // to draw counts as success.
  TBitmap& target = CanvasAccess::RequireTarget(*Dest);
  const uint8_t code = static_cast<uint8_t>(o.rop >> 16);
  // A colour key has to look at source pixels whatever the raster operation is, and keyToBrush
  // needs the brush even for a plain source copy.
  const bool needSrc = UsesSource(code) || o.key.has_value();
  const bool needPat = UsesPattern(code) || o.keyToBrush;
  if (needSrc && !srcBmp) return false;
  // Widened first because the difference of two 32-bit coordinates may not fit 32 bits.
  const int64_t dw = static_cast<int64_t>(D.r) - D.l, dh = static_cast<int64_t>(D.b) - D.t;
  if (dw <= 0 || dh <= 0) return true;
  if (target.Empty()) return true;
  // From this point each return is preceded by a call to Changed, including the ones that find
  // nothing to draw. Keep the two paired when adding an exit.
  CanvasAccess::Changing(*Dest);
  Painter p(target, CanvasAccess::Clip(*Dest));
  const TRect& bd = p.Bounds();
  // Destination rows and columns that are on the target.
  const int32_t x0 = static_cast<int32_t>(std::max<int64_t>(D.l, bd.Left));
  const int32_t x1 = static_cast<int32_t>(std::min<int64_t>(D.r, bd.Right));
  const int32_t y0 = static_cast<int32_t>(std::max<int64_t>(D.t, bd.Top));
  const int32_t y1 = static_cast<int32_t>(std::min<int64_t>(D.b, bd.Bottom));
  if (x0 >= x1 || y0 >= y1) {
    CanvasAccess::Changed(*Dest);
    return true;
  }
  PaintSource pat;
  if (needPat) pat = CanvasAccess::BrushSource(*Dest, p, false);
  const uint32_t mask = p.Mask();

  // Operations without a source, such as PatBlt's, end here. The truth table does not depend on
  // the source, so 0 can be passed for it, and likewise for the pattern when needPat is false. S
  // is not read on this path, so callers may leave it zero.
  if (!needSrc) {
    for (int32_t y = y0; y < y1; ++y)
      p.ForClipped(y, x0, x1, [&](int32_t a, int32_t b) {
        for (int32_t x = a; x < b; ++x) {
          bool skip = false;
          const uint32_t P = needPat ? p.SourceAt(pat, x, y, skip) : 0;
          const uint32_t Dv = p.Get(x, y);
          p.Set(x, y, detail::Rop3(code, P, 0, Dv, mask));
        }
      });
    CanvasAccess::Changed(*Dest);
    return true;
  }

  const int64_t sw = static_cast<int64_t>(S.r) - S.l, sh = static_cast<int64_t>(S.b) - S.t;
  if (sw <= 0 || sh <= 0) {
    CanvasAccess::Changed(*Dest);
    return true;
  }
  // Mirroring on both sides cancels out, so only a difference between the flags reverses the copy.
  const bool mirrorX = D.mirrorX != S.mirrorX, mirrorY = D.mirrorY != S.mirrorY;
  // Source column and row of every destination column and row (nearest).
  std::vector<int32_t> xmap(static_cast<size_t>(x1 - x0)), ymap(static_cast<size_t>(y1 - y0));
  for (int32_t x = x0; x < x1; ++x) {
    // Samples at the centre of the destination pixel, in integers. Shrinking 4 columns to 2 gives
    // 1*4/4 = 1 and 3*4/4 = 3; widening 2 to 4 gives 0, 0, 1, 1. As x - D.l is at most dw - 1, k
    // stays within 0 to sw - 1, and so does its mirrored value.
    int64_t k = ((static_cast<int64_t>(x) - D.l) * 2 + 1) * sw / (2 * dw);
    if (mirrorX) k = sw - 1 - k;
    xmap[static_cast<size_t>(x - x0)] = static_cast<int32_t>(S.l + k);
  }
  for (int32_t y = y0; y < y1; ++y) {
    int64_t k = ((static_cast<int64_t>(y) - D.t) * 2 + 1) * sh / (2 * dh);
    if (mirrorY) k = sh - 1 - k;
    ymap[static_cast<size_t>(y - y0)] = static_cast<int32_t>(S.t + k);
  }
  // Each map runs steadily up or, when mirrored, down, so its two ends are its extremes. Neither
  // map is empty, because empty ranges returned earlier.
  const TRect need{std::min(xmap.front(), xmap.back()), std::min(ymap.front(), ymap.back()),
                   std::max(xmap.front(), xmap.back()) + 1, std::max(ymap.front(), ymap.back()) + 1};
  // Averaging is used only if at least one direction shrinks; a pure enlargement takes the nearest
  // pixel even in HALFTONE mode.
  const bool halftone = o.stretchMode == HALFTONE && (sw > dw || sh > dh);
  TRect needAll = need;
  // An average reads the pixels between the nearest samples too, so the area spanned by the two
  // maps would be too small.
  if (halftone) needAll = TRect{S.l, S.t, S.r, S.b};
  // A same-size copy of a bitmap onto itself needs no copy of the source:
  // rows are taken in the order that reads each before it is overwritten,
  // and each row moves with memmove.
  const bool selfPlain = srcBmp == &target && code == 0xCC && !o.key && !halftone && sw == dw && sh == dh && !mirrorX &&
                         !mirrorY && target.FormatBits() >= 8 && !p.HasClip();
  // The direct route needs whole bytes per pixel for memmove. It also needs an unclipped row: a
  // clip may cut the row into pieces, and writing one piece could destroy source pixels that a
  // later piece still has to read.
  SourceView view;
  if (selfPlain)
    view.bmp = srcBmp;
  else
    view = ViewOf(*srcBmp, target, needAll);
  const TBitmap& sb = *view.bmp;
  SourceReader rd(sb, Dest, p);
  const int32_t sW = sb.Width(), sH = sb.Height();
  // Cut to 24 bits so that it compares with the colour from RGBOf.
  const uint32_t keyRGB = o.key ? (*o.key & 0xFFFFFFu) : 0;

  // Straight copies of whole rows.
  const bool plainCopy =
      code == 0xCC && !o.key && !halftone && rd.Same() && sw == dw && sh == dh && !mirrorX && !mirrorY && rd.Bpp() >= 8;
  // 32-bit to 32-bit pixel by pixel (stretches, mirrors, raster operations).
  const bool fast32 = rd.Same() && rd.Bpp() == 32 && !o.key && !halftone && !needPat;
  // 24-bit onto 32-bit (a view's back buffer onto its window): the stored
  // B, G, R bytes taken as they are and the fourth byte cleared, as the
  // per-pixel conversion does (24 and 32 bits store the same value).
  const bool copy24to32 = code == 0xCC && rd.Bpp() == 24 && p.Bpp() == 32 && !o.key && !halftone;
  // ... column for column (a plain copy, not a stretch or mirror), on a
  // little-endian machine where a 32-bit word of B, G, R, X reads as
  // 0xXXRRGGBB.
  const bool sameWidth = sw == dw && !mirrorX && std::endian::native == std::endian::little;
  // 15 / 8 would give 1, but 15-bit pixels are stored in two bytes.
  const int bytesPP = rd.Bpp() == 15 ? 2 : rd.Bpp() / 8;
  // Halftone source boxes: [box0, box1) of source offsets per destination
  // column and row, mirrored where asked and cut to the source bitmap.
  auto boxOf = [](int64_t i, int64_t s, int64_t d, bool mirror, int64_t lo, int64_t hi, int64_t& b0, int64_t& b1) {
    // Neighbouring boxes meet without gaps: 10 source columns onto 4 give 0-2, 2-5, 5-7 and 7-10,
    // ends excluded.
    b0 = i * s / d;
    b1 = (i + 1) * s / d;
    // On an axis that grows, the division can give an empty box; it is widened to one pixel. 2
    // columns onto 4 become 0-1, 0-1, 1-2, 1-2.
    if (b1 <= b0) b1 = b0 + 1;
    if (mirror) {
      // Reflects the box within the source extent: with s = 10, the box 0-2 becomes 8-10.
      const int64_t t0 = s - b1, t1 = s - b0;
      b0 = t0;
      b1 = t1;
    }
    // Cutting may leave b0 >= b1 for a box wholly outside the bitmap. The averaging loops then run
    // zero times.
    b0 = std::max(b0, lo);
    b1 = std::min(b1, hi);
  };
  std::vector<int64_t> hx0, hx1;
  // The limits are the view's edges written as offsets from S.l. With S.l = -3 and offX = 0 the
  // lower limit is 3, the offset at which bitmap column 0 lies.
  if (halftone) {
    hx0.resize(static_cast<size_t>(x1 - x0));
    hx1.resize(static_cast<size_t>(x1 - x0));
    for (int32_t x = x0; x < x1; ++x)
      boxOf(static_cast<int64_t>(x) - D.l, sw, dw, mirrorX, static_cast<int64_t>(view.offX) - S.l,
            static_cast<int64_t>(sW) + view.offX - S.l, hx0[static_cast<size_t>(x - x0)],
            hx1[static_cast<size_t>(x - x0)]);
  }
  // Destination columns [a, b) of a copy without stretch or mirror across,
  // cut to the source bitmap: the first source and destination columns and
  // how many (none when count <= 0).
  struct ColumnRun {
    int32_t source, dest, count;
  };
  const auto OneToOne = [&](int32_t a, int32_t b) {
    ColumnRun r{a + (S.l - D.l) - view.offX, a, b - a};
    // With a = 10, b = 20, D.l = 10, S.l = -3 and offX = 0, source starts at -3: the run becomes
    // source 0, dest 13, count 7.
    if (r.source < 0) {
      r.dest -= r.source;
      r.count += r.source;
      r.source = 0;
    }
    // Also makes count negative when the run starts beyond the bitmap's last column, which is why
    // users test for count <= 0.
    if (r.source + r.count > sW) r.count = sW - r.source;
    return r;
  };
  // Moving down, the rows must go bottom first. With 20 rows from 0 to 10, row 10 is the source of
  // row 20 and the target of row 0, so it has to be read before it is overwritten. For moves
  // within the same rows, memmove handles the overlap.
  const bool reverse = selfPlain && D.t > S.t;
  for (int32_t i = 0; i < y1 - y0; ++i) {
    const int32_t y = reverse ? y1 - 1 - i : y0 + i;
    const int32_t sy = ymap[static_cast<size_t>(y - y0)] - view.offY;
    // Destination rows whose source row is off the bitmap keep their pixels. Halftone skips this
    // test, as its row boxes are already cut, and has no srow: the branches that use srow must
    // stay closed to it.
    if (!halftone && (sy < 0 || sy >= sH)) continue;
    const uint8_t* srow = (!halftone) ? sb.ScanLine(sy) : nullptr;
    int64_t rowBox0 = 0, rowBox1 = 0;
    if (halftone)
      boxOf(static_cast<int64_t>(y) - D.t, sh, dh, mirrorY, static_cast<int64_t>(view.offY) - S.t,
            static_cast<int64_t>(sH) + view.offY - S.t, rowBox0, rowBox1);
    p.ForClipped(y, x0, x1, [&](int32_t a, int32_t b) {
      // The branches that follow write through rowPtr instead of Set, so the span is reported once
      // here for all of them, pixels later skipped included.
      p.Touch(TRect{a, y, b, y + 1});
      if (plainCopy) {
        const ColumnRun run = OneToOne(a, b);
        const int32_t sa = run.source, da = run.dest, n = run.count;
        if (n > 0) {
          uint8_t* drow = p.rowPtr(y);
          // Source and destination can be the same row when a bitmap is scrolled sideways onto
          // itself, which rules out memcpy.
          std::memmove(drow + static_cast<int64_t>(da) * bytesPP, srow + static_cast<int64_t>(sa) * bytesPP,
                       static_cast<size_t>(n) * static_cast<size_t>(bytesPP));
        }
        return;
      }
      if (fast32) {
        uint8_t* drow = p.rowPtr(y);
        for (int32_t x = a; x < b; ++x) {
          const int32_t sx = xmap[static_cast<size_t>(x - x0)] - view.offX;
          if (sx < 0 || sx >= sW) continue;
          uint32_t sv;
          std::memcpy(&sv, srow + static_cast<int64_t>(sx) * 4, 4);
          // A plain copy moves all 32 bits and so keeps the fourth byte. Other operations work on
          // operands cut to the format's mask.
          if (code != 0xCC) {
            uint32_t dv;
            std::memcpy(&dv, drow + static_cast<int64_t>(x) * 4, 4);
            sv = detail::Rop3(code, 0, sv & mask, dv & mask, mask);
          }
          std::memcpy(drow + static_cast<int64_t>(x) * 4, &sv, 4);
        }
        return;
      }
      if (copy24to32 && sameWidth) {
        // Source columns follow the destination's one for one: the row's
        // pixels are read four bytes at a time (the last one byte by byte,
        // its fourth byte would lie past the row).
        const ColumnRun run = OneToOne(a, b);
        const int32_t n = run.count;
        // Needed before the tail below, which writes one pixel without testing the count.
        if (n <= 0) return;
        const uint8_t* s = srow + static_cast<int64_t>(run.source) * 3;
        uint8_t* d = p.rowPtr(y) + static_cast<int64_t>(run.dest) * 4;
        for (int32_t i = 0; i + 1 < n; ++i, s += 3, d += 4) {
          uint32_t v;
          std::memcpy(&v, s, 4);
          // The fourth byte read is the blue of the next pixel: bytes 11 22 33 44 (hex) load as
          // 0x44332211 and are stored as 0x00332211.
          v &= 0x00FFFFFFu;
          std::memcpy(d, &v, 4);
        }
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = 0;
        return;
      }
      // Takes stretches and mirrors through xmap, and also same-width copies on machines with
      // another byte order, since it moves single bytes.
      if (copy24to32) {
        uint8_t* drow = p.rowPtr(y);
        const int32_t* xm = xmap.data() + (a - x0);
        for (int32_t x = a; x < b; ++x, ++xm) {
          const int32_t sx = *xm - view.offX;
          if (sx < 0 || sx >= sW) continue;
          const uint8_t* s = srow + static_cast<int64_t>(sx) * 3;
          uint8_t* d = drow + static_cast<int64_t>(x) * 4;
          d[0] = s[0];
          d[1] = s[1];
          d[2] = s[2];
          d[3] = 0;
        }
        return;
      }
      for (int32_t x = a; x < b; ++x) {
        uint32_t Sv;
        if (halftone) {
          // The average of the source box under this destination pixel
          // (boxes worked out once per column and per row).
          const int64_t bx0 = hx0[static_cast<size_t>(x - x0)], bx1 = hx1[static_cast<size_t>(x - x0)];
          const int64_t by0 = rowBox0, by1 = rowBox1;
          uint64_t r = 0, g = 0, bl = 0, n = 0;
          for (int64_t yy = by0; yy < by1; ++yy) {
            // The boxes hold offsets from S.t, so the row is turned into a bitmap row first and
            // then into a view row. The cut made in boxOf keeps it inside the view.
            const int64_t syy = S.t + yy - view.offY;
            const uint8_t* row = sb.ScanLine(static_cast<int32_t>(syy));
            if (rd.Bpp() >= 24) {
              // B, G, R bytes read directly.
              const int step = rd.Bpp() / 8;
              const uint8_t* px = row + (S.l + bx0 - view.offX) * step;
              for (int64_t xx = bx0; xx < bx1; ++xx, px += step) {
                bl += px[0];
                g += px[1];
                r += px[2];
              }
              // An empty box has bx1 below or equal to bx0; without the lower limit of 0 a
              // negative width would wrap round in the unsigned count.
              n += static_cast<uint64_t>(std::max<int64_t>(0, bx1 - bx0));
              continue;
            }
            for (int64_t xx = bx0; xx < bx1; ++xx) {
              const int64_t sxx = S.l + xx - view.offX;
              const uint32_t c = rd.RGBOf(rd.Raw(row, static_cast<int32_t>(sxx)));
              r += GetRValue(c);
              g += GetGValue(c);
              bl += GetBValue(c);
              ++n;
            }
          }
          // The box lies wholly off the source: the destination pixel is left alone, and the
          // divisions below are spared a zero divisor.
          if (n == 0) continue;
          // Adding n / 2 rounds to nearest: a sum of 7 over 4 pixels gives 9 / 4 = 2 rather than
          // 1.
          Sv = p.Map().FromRGB(RGB(static_cast<uint8_t>((r + n / 2) / n), static_cast<uint8_t>((g + n / 2) / n),
                                   static_cast<uint8_t>((bl + n / 2) / n)));
        } else {
          const int32_t sx = xmap[static_cast<size_t>(x - x0)] - view.offX;
          if (sx < 0 || sx >= sW) continue;
          const uint32_t raw = rd.Raw(srow, sx);
          // Tested on the source colour before conversion, so colours that merge in the
          // destination's format do not match by accident. Key pixels bypass the raster operation:
          // they are left out or, with keyToBrush, painted with the brush unless the brush itself
          // skips that pixel.
          if (o.key && rd.RGBOf(raw) == keyRGB) {
            if (!o.keyToBrush) continue;
            bool skip = false;
            const uint32_t P = p.SourceAt(pat, x, y, skip);
            if (!skip) p.Set(x, y, P);
            continue;
          }
          Sv = rd.Convert(raw);
        }
        // A plain copy needs neither the pattern nor a read of the destination.
        if (code == 0xCC) {
          p.Set(x, y, Sv);
          continue;
        }
        bool skip = false;
        const uint32_t P = needPat ? p.SourceAt(pat, x, y, skip) : 0;
        p.Set(x, y, detail::Rop3(code, P, Sv, p.Get(x, y), mask));
      }
    });
  }
  CanvasAccess::Changed(*Dest);
  return true;
}

// The general transfer: the source rectangle (bitmap pixels) onto the
// parallelogram of three target corner-space points.
bool ParallelogramBlit(TCanvas* Dest, const DPoint P[3], TCanvas* Src, const TRect& S, uint32_t rop) {
  // Works backwards: it scans the pixels the parallelogram covers on the target and computes for
  // each the source pixel it shows, so the result has no holes. Src must not be null; Transfer and
  // PlgBlt check that.
  TBitmap& target = CanvasAccess::RequireTarget(*Dest);
  TBitmap& src = CanvasAccess::RequireTarget(*Src);
  if (S.IsEmpty() || target.Empty()) return true;
  const double ax = P[1].x - P[0].x, ay = P[1].y - P[0].y;  // per source width
  const double bx = P[2].x - P[0].x, by = P[2].y - P[0].y;  // per source height
  // The signed area of the parallelogram. Near 0 the three points lie on one line and the mapping
  // cannot be inverted, hence the false below.
  const double det = ax * by - ay * bx;
  if (std::fabs(det) < 1e-12) return false;
  const uint8_t code = static_cast<uint8_t>(rop >> 16);
  CanvasAccess::Changing(*Dest);
  Painter p(target, CanvasAccess::Clip(*Dest));
  // The missing fourth corner is P[1] plus the P[0]-to-P[2] side. It comes third so that the
  // points run round the outline instead of crossing it.
  const detail::Contour poly{P[0], P[1], {P[1].x + bx, P[1].y + by}, P[2]};
  const auto spans = detail::ScanPolygons({poly}, WINDING, p.Bounds().Top, p.Bounds().Bottom);
  TRect need = S;
  SourceView view = ViewOf(src, target, need);
  const TBitmap& sb = *view.bmp;
  SourceReader rd(sb, Dest, p);
  PaintSource pat;
  if (UsesPattern(code)) pat = CanvasAccess::BrushSource(*Dest, p, false);
  const uint32_t mask = p.Mask();
  for (const detail::Span& s : spans)
    p.ForClipped(s.y, s.x0, s.x1, [&](int32_t a, int32_t b) {
      for (int32_t x = a; x < b; ++x) {
        const double dx = x + 0.5 - P[0].x, dy = s.y + 0.5 - P[0].y;
        // Solves d = u * a + v * b, so u and v run from 0 to 1 across the source. With P[0] = (0,
        // 0), a = (10, 0) and b = (0, 20), the pixel (2, 0) has centre (2.5, 0.5) and gives u =
        // 0.25, v = 0.025; in a source of 8 by 40 that is column 2, row 1.
        const double u = (dx * by - dy * bx) / det, v = (ax * dy - ay * dx) / det;
        const int64_t sx = S.Left + static_cast<int64_t>(std::floor(u * S.Width()));
        const int64_t sy = S.Top + static_cast<int64_t>(std::floor(v * S.Height()));
        // On the outline, rounding can push u or v just outside 0 to 1, so the result is tested
        // against S before it is turned into view coordinates.
        if (sx < S.Left || sx >= S.Right || sy < S.Top || sy >= S.Bottom) continue;
        const int64_t vx = sx - view.offX, vy = sy - view.offY;
        if (vx < 0 || vy < 0 || vx >= sb.Width() || vy >= sb.Height()) continue;
        const uint32_t Sv = rd.Convert(rd.Raw(sb.ScanLine(static_cast<int32_t>(vy)), static_cast<int32_t>(vx)));
        bool skip = false;
        const uint32_t Pv = UsesPattern(code) ? p.SourceAt(pat, x, s.y, skip) : 0;
        p.Set(x, s.y, detail::Rop3(code, Pv, Sv, p.Get(x, s.y), mask));
      }
    });
  CanvasAccess::Changed(*Dest);
  return true;
}

// Stretch with any transforms: axis-aligned ones go through AxisBlit.
bool Transfer(TCanvas* Dest, int32_t X, int32_t Y, int32_t W, int32_t H, TCanvas* Src, int32_t XSrc, int32_t YSrc,
              int32_t WSrc, int32_t HSrc, const BlitOptions& o) {
  if (!Dest) return false;
  const uint8_t code = static_cast<uint8_t>(o.rop >> 16);
  const bool needSrc = UsesSource(code) || o.key.has_value();
  if (needSrc && !Src) return false;
  // The source canvas's mapping counts only when the source is read. Without a source there is no
  // parallelogram route, so such an operation on a destination that is not axis-aligned reports
  // false.
  if (!AxisAligned(*Dest) || (Src && needSrc && !AxisAligned(*Src))) {
    if (!needSrc) return false;
    // Images of the top-left, top-right and bottom-left corners, the order ParallelogramBlit
    // expects. The sums are made in double so that X + W cannot overflow.
    const DPoint pts[3] = {CanvasAccess::MapCorner(*Dest, X, Y),
                           CanvasAccess::MapCorner(*Dest, static_cast<double>(X) + W, Y),
                           CanvasAccess::MapCorner(*Dest, X, static_cast<double>(Y) + H)};
    const DevRect s = MapRect(*Src, XSrc, YSrc, WSrc, HSrc);
    return ParallelogramBlit(Dest, pts, Src, TRect{s.l, s.t, s.r, s.b}, o.rop);
  }
  const DevRect d = MapRect(*Dest, X, Y, W, H);
  DevRect s{};
  const TBitmap* sb = nullptr;
  if (needSrc) {
    sb = &CanvasAccess::RequireTarget(*Src);
    s = MapRect(*Src, XSrc, YSrc, WSrc, HSrc);
  }
  return AxisBlit(Dest, d, Src, sb, s, o);
}

}  // namespace

// Both sides get the same logical size, but differing canvas mappings can still make it a stretch;
// that one takes the nearest pixel, as stretchMode keeps its default.
bool BitBlt(TCanvas* Dest, int32_t X, int32_t Y, int32_t W, int32_t H, TCanvas* Src, int32_t XSrc, int32_t YSrc,
            uint32_t Rop) {
  BlitOptions o;
  o.rop = Rop;
  return Transfer(Dest, X, Y, W, H, Src, XSrc, YSrc, W, H, o);
}

bool StretchBlt(TCanvas* Dest, int32_t X, int32_t Y, int32_t W, int32_t H, TCanvas* Src, int32_t XSrc, int32_t YSrc,
                int32_t WSrc, int32_t HSrc, uint32_t Rop) {
  // Transfer tests this too, but the stretch mode is read from Dest before that.
  if (!Dest) return false;
  BlitOptions o;
  o.rop = Rop;
  o.stretchMode = Dest->StretchBltMode();
  return Transfer(Dest, X, Y, W, H, Src, XSrc, YSrc, WSrc, HSrc, o);
}

bool PatBlt(TCanvas* Dest, int32_t X, int32_t Y, int32_t W, int32_t H, uint32_t Rop) {
  // There is no source canvas to read here, so an operation such as SRCCOPY is refused.
  if (UsesSource(static_cast<uint8_t>(Rop >> 16))) return false;
  BlitOptions o;
  o.rop = Rop;
  return Transfer(Dest, X, Y, W, H, nullptr, 0, 0, 0, 0, o);
}

// Negative extents are refused, so this call cannot ask for mirroring. The stretch mode stays at
// its default even if the canvas is set to HALFTONE: the averaging branch of AxisBlit does not
// look at the key.
bool TransparentBlt(TCanvas* Dest, int32_t X, int32_t Y, int32_t W, int32_t H, TCanvas* Src, int32_t XSrc, int32_t YSrc,
                    int32_t WSrc, int32_t HSrc, TColor TransparentColor) {
  if (!Dest || !Src || W < 0 || H < 0 || WSrc < 0 || HSrc < 0) return false;
  BlitOptions o;
  o.key = ColorToRGB(TransparentColor) & 0xFFFFFFu;
  return Transfer(Dest, X, Y, W, H, Src, XSrc, YSrc, WSrc, HSrc, o);
}

// Points are where the source's top-left, top-right and bottom-left corners go; the fourth follows
// from them.
bool PlgBlt(TCanvas* Dest, const TPoint Points[3], TCanvas* Src, int32_t XSrc, int32_t YSrc, int32_t W, int32_t H) {
  if (!Dest || !Src || !Points) return false;
  const DPoint pts[3] = {CanvasAccess::MapCorner(*Dest, Points[0].X, Points[0].Y),
                         CanvasAccess::MapCorner(*Dest, Points[1].X, Points[1].Y),
                         CanvasAccess::MapCorner(*Dest, Points[2].X, Points[2].Y)};
  const DevRect s = MapRect(*Src, XSrc, YSrc, W, H);
  return ParallelogramBlit(Dest, pts, Src, TRect{s.l, s.t, s.r, s.b}, SRCCOPY);
}

// Loads the rows into a temporary bitmap and blits from that. Returns the number of source rows
// asked for, also when clipping left nothing to paint, and 0 on failure.
int32_t StretchDIBits(TCanvas* Dest, int32_t XDest, int32_t YDest, int32_t DestWidth, int32_t DestHeight, int32_t XSrc,
                      int32_t YSrc, int32_t SrcWidth, int32_t SrcHeight, const void* Bits, int64_t BitsSize,
                      const void* Info, int64_t InfoSize, uint32_t Usage, uint32_t Rop) {
  if (!Dest || !Info || !Bits || Usage != DIB_RGB_COLORS) return 0;
  TBitmap dib;
  bool topDown = false;
  try {
    // A damaged or unsupported header raises EInvalidGraphic, which is turned into the result 0 so
    // that it does not reach the caller.
    dib.LoadFromDIBParts(Info, InfoSize, Bits, BitsSize);
    topDown = ReadDIBLayout(Info, InfoSize).TopDown;
  } catch (const EInvalidGraphic&) {
    return 0;
  }
  TCanvas* sc = dib.Canvas();
  BlitOptions o;
  o.rop = Rop;
  o.stretchMode = Dest->StretchBltMode();
  const DevRect d = MapRect(*Dest, XDest, YDest, DestWidth, DestHeight);
  // A negative extent covers the pixels from its origin backwards, as for
  // StretchBlt; rows count from the bottom of a bottom-up DIB.
  const int64_t x0 = SrcWidth < 0 ? int64_t{XSrc} + SrcWidth + 1 : XSrc;
  const int64_t r0 = SrcHeight < 0 ? int64_t{YSrc} + SrcHeight + 1 : YSrc;
  const int64_t r1 = r0 + std::llabs(static_cast<int64_t>(SrcHeight));
  // Turns rows counted from the bottom into rows from the top: in a picture 100 high, YSrc = 10
  // and SrcHeight = 20 give r1 = 30 and t0 = 70, rows 70 to 89. YSrc = 29 with SrcHeight = -20
  // selects the same rows, mirrored.
  const int64_t t0 = topDown ? r0 : dib.Height() - r1;
  // Halving the range keeps the difference of two clamped coordinates within 32 bits: at most
  // 1073741823 + 1073741824 = 2147483647.
  auto clampI = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); };
  DevRect s{};
  s.l = clampI(x0);
  s.r = clampI(x0 + std::llabs(static_cast<int64_t>(SrcWidth)));
  s.t = clampI(t0);
  s.b = clampI(t0 + (r1 - r0));
  s.mirrorX = SrcWidth < 0;
  s.mirrorY = SrcHeight < 0;
  if (!AxisBlit(Dest, d, sc, &dib, s, o)) return 0;
  return std::abs(SrcHeight);
}

int32_t StretchPackedDIB(TCanvas* Dest, int32_t XDest, int32_t YDest, int32_t DestWidth, int32_t DestHeight,
                         int32_t XSrc, int32_t YSrc, int32_t SrcWidth, int32_t SrcHeight, const void* Packed,
                         int64_t PackedSize, uint32_t Rop) {
  if (!Dest || !Packed) return 0;
  // Split the block after the header, masks and colour table.
  const auto* p = static_cast<const uint8_t*>(Packed);
  int64_t infoSize = 0;
  try {
    // ReadDIBLayout raises unless masks and table fit in PackedSize, so the size left for the rows
    // cannot be negative.
    infoSize = ReadDIBLayout(p, PackedSize).InfoSize;
  } catch (const EInvalidGraphic&) {
    return 0;
  }
  return StretchDIBits(Dest, XDest, YDest, DestWidth, DestHeight, XSrc, YSrc, SrcWidth, SrcHeight, p + infoSize,
                       PackedSize - infoSize, p, infoSize, DIB_RGB_COLORS, Rop);
}

bool GradientFill(TCanvas* Dest, const TTriVertex* Vertices, uint32_t VertexCount, const TGradientRect* Rects,
                  uint32_t RectCount, uint32_t Mode) {
  if (!Dest || (Mode != GRADIENT_FILL_RECT_H && Mode != GRADIENT_FILL_RECT_V)) return false;
  if ((VertexCount && !Vertices) || (RectCount && !Rects)) return false;
  // All indexes are checked before anything is painted, so a bad one leaves the canvas untouched.
  for (uint32_t i = 0; i < RectCount; ++i)
    if (Rects[i].UpperLeft >= VertexCount || Rects[i].LowerRight >= VertexCount) return false;
  TBitmap& target = CanvasAccess::RequireTarget(*Dest);
  CanvasAccess::Changing(*Dest);
  Painter p(target, CanvasAccess::Clip(*Dest));
  for (uint32_t i = 0; i < RectCount; ++i) {
    const TTriVertex& a = Vertices[Rects[i].UpperLeft];
    const TTriVertex& b = Vertices[Rects[i].LowerRight];
    const DevRect d = MapRect(*Dest, a.x, a.y, b.x - a.x, b.y - a.y);
    // The colour runs from the vertex with the smaller coordinate.
    const bool h = Mode == GRADIENT_FILL_RECT_H;
    const TTriVertex& c0 = (h ? a.x <= b.x : a.y <= b.y) ? a : b;
    // Compared by address: c1 is whichever of the two vertices c0 did not take.
    const TTriVertex& c1 = &c0 == &a ? b : a;
    const int64_t len = h ? static_cast<int64_t>(d.r) - d.l : static_cast<int64_t>(d.b) - d.t;
    // Also protects the division by len in colourAt.
    if (len <= 0) continue;
    auto colourAt = [&](int64_t k) {
      auto ch = [&](uint16_t u, uint16_t v) {
        // Vertex channels have 16 bits and the colour is their high byte. From 0 to 0xFF00 over 4
        // pixels the values are 0, 63, 127 and 191; k stops at len - 1, so the end colour itself
        // is not reached. The signed 64-bit arithmetic lets a channel fall as well as rise.
        return static_cast<uint8_t>((static_cast<int64_t>(u) + (static_cast<int64_t>(v) - u) * k / len) >> 8);
      };
      return p.Map().FromRGB(RGB(ch(c0.Red, c1.Red), ch(c0.Green, c1.Green), ch(c0.Blue, c1.Blue)));
    };
    for (int32_t y = std::max(d.t, p.Bounds().Top); y < std::min(d.b, p.Bounds().Bottom); ++y) {
      PaintSource src;
      if (!h) src.value = colourAt(y - d.t);
      // Going down, a row has one colour and can be filled as a span; going across, the colour is
      // worked out anew for each pixel.
      if (!h) {
        p.FillSpan(y, d.l, d.r, src);
        continue;
      }
      p.ForClipped(y, d.l, d.r, [&](int32_t x0, int32_t x1) {
        for (int32_t x = x0; x < x1; ++x) p.Set(x, y, colourAt(x - d.l));
      });
    }
  }
  CanvasAccess::Changed(*Dest);
  return true;
}

// ---------------------------------------------------------------------------
// 3-D edges and frames

namespace {

// Fills with a plain colour and leaves the canvas's brush and background settings as they were.
// These are put back after the brush, so nothing the brush calls do to them remains.
void FillSolid(TCanvas* c, const TRect& r, TColor color) {
  if (r.IsEmpty()) return;
  TBrush saved;
  saved.Assign(c->Brush());
  const int32_t bkMode = c->BkMode();
  const TColor bk = c->BkColor();
  c->Brush()->SetBitmap(nullptr);
  c->Brush()->SetColor(color);
  c->Brush()->SetStyle(bsSolid);
  c->FillRect(r);
  c->Brush()->Assign(&saved);
  c->SetBkMode(bkMode);
  c->SetBkColor(bk);
}

// One ring of an edge: top and left in tl, bottom and right in br (the
// far corners belong to br when both of their sides are drawn).
void EdgeRing(TCanvas* c, const TRect& r, uint32_t flags, TColor tl, TColor br) {
  // Without a right (bottom) edge the top (left) line runs to the end.
  const int32_t leftEnd = (flags & BF_BOTTOM) ? r.Bottom - 1 : r.Bottom;
  const int32_t topEnd = (flags & BF_RIGHT) ? r.Right - 1 : r.Right;
  if (flags & BF_LEFT) FillSolid(c, TRect{r.Left, r.Top, r.Left + 1, leftEnd}, tl);
  if (flags & BF_TOP) FillSolid(c, TRect{r.Left, r.Top, topEnd, r.Top + 1}, tl);
  if (flags & BF_RIGHT) FillSolid(c, TRect{r.Right - 1, r.Top, r.Right, r.Bottom}, br);
  if (flags & BF_BOTTOM) FillSolid(c, TRect{r.Left, r.Bottom - 1, r.Right, r.Bottom}, br);
}

// Moves in only the sides that were drawn, so a second ring or the middle fill still reaches the
// border where a side is missing.
TRect Shrink(const TRect& r, uint32_t flags) {
  TRect o = r;
  if (flags & BF_LEFT) ++o.Left;
  if (flags & BF_TOP) ++o.Top;
  if (flags & BF_RIGHT) --o.Right;
  if (flags & BF_BOTTOM) --o.Bottom;
  return o;
}

}  // namespace

// Draws from the outside in: each ring is followed by Shrink, and the middle fills what is left.
// The caller's Rect changes only with BF_ADJUST, and then becomes that inner area.
bool DrawEdge(TCanvas* Canvas, TRect& Rect, uint32_t Edge, uint32_t Flags) {
  if (!Canvas) return false;
  TRect r = Rect;
  const uint32_t outer = Edge & BDR_OUTER, inner = Edge & BDR_INNER;
  auto colours = [&](uint32_t bdr, TColor& tl, TColor& br) {
    // BF_MONO wins over BF_FLAT, and both win over the raised and sunken colours. The callers pass
    // the outer or the inner bits alone, so the last branch serves a sunken inner ring.
    if (Flags & BF_MONO) {
      tl = br = clWindowFrame;
    } else if (Flags & BF_FLAT) {
      tl = br = (bdr & BDR_OUTER) ? clBtnShadow : clBtnFace;
    } else if (bdr & BDR_RAISEDOUTER) {
      tl = cl3DLight;
      br = cl3DDkShadow;
    } else if (bdr & BDR_SUNKENOUTER) {
      tl = clBtnShadow;
      br = clBtnHighlight;
    } else if (bdr & BDR_RAISEDINNER) {
      tl = clBtnHighlight;
      br = clBtnShadow;
    } else {
      tl = cl3DDkShadow;
      br = cl3DLight;
    }
  };
  if (outer) {
    TColor tl, br;
    colours(outer, tl, br);
    EdgeRing(Canvas, r, Flags, tl, br);
    r = Shrink(r, Flags);
  }
  if (inner) {
    TColor tl, br;
    colours(inner, tl, br);
    EdgeRing(Canvas, r, Flags, tl, br);
    r = Shrink(r, Flags);
  }
  if (Flags & BF_MIDDLE) FillSolid(Canvas, r, clBtnFace);
  if (Flags & BF_ADJUST) Rect = r;
  return true;
}

bool DrawFocusRect(TCanvas* Canvas, const TRect& Rect) {
  if (!Canvas) return false;
  Canvas->DrawFocusRect(Rect);
  return true;
}

void Frame3D(TCanvas* Canvas, TRect& Rect, TColor TopColor, TColor BottomColor, int32_t Width) {
  if (!Canvas) return;
  // The pen is not restored: the caller gets it back with width 1 and, if a ring was drawn, with
  // BottomColor.
  Canvas->Pen()->SetWidth(1);
  // The lines run through the last row and column, so the corner is made inclusive for the loop
  // and half-open again after it. A 10 by 10 Rect with Width 2 goes from 9 to 7 and ends as (2, 2,
  // 8, 8), the area inside the frame.
  --Rect.Right;
  --Rect.Bottom;
  for (int32_t i = 0; i < Width; ++i) {
    // Up the left side and along the top; then down the right side and back
    // along the bottom one pixel past the left edge. Each polyline leaves
    // out its last point.
    Canvas->Pen()->SetColor(TopColor);
    const TPoint a[] = {{Rect.Left, Rect.Bottom}, {Rect.Left, Rect.Top}, {Rect.Right, Rect.Top}};
    Canvas->Polyline(a);
    Canvas->Pen()->SetColor(BottomColor);
    const TPoint b[] = {{Rect.Right, Rect.Top}, {Rect.Right, Rect.Bottom}, {Rect.Left - 1, Rect.Bottom}};
    Canvas->Polyline(b);
    ++Rect.Left;
    ++Rect.Top;
    --Rect.Right;
    --Rect.Bottom;
  }
  ++Rect.Right;
  ++Rect.Bottom;
}

bool InvertRect(TCanvas* Canvas, const TRect& Rect) {
  // DSTINVERT uses neither source nor brush, and a second call on the same area restores the
  // pixels.
  return PatBlt(Canvas, Rect.Left, Rect.Top, Rect.Width(), Rect.Height(), DSTINVERT);
}

bool DrawFrameControl(TCanvas* Canvas, TRect& Rect, uint32_t Type, uint32_t State) {
  // The low byte of State holds the kind of button; only push buttons are drawn, and for the rest
  // the caller gets false with nothing painted.
  if (!Canvas || Type != DFC_BUTTON || (State & 0xFF) != DFCS_BUTTONPUSH) return false;
  TRect r = Rect;
  uint32_t edge = (State & (DFCS_PUSHED | DFCS_CHECKED)) ? EDGE_SUNKEN : EDGE_RAISED;
  uint32_t flags = BF_RECT | BF_MIDDLE | BF_ADJUST;
  if (State & DFCS_FLAT) flags |= BF_FLAT;
  DrawEdge(Canvas, r, edge, flags);
  // DrawEdge has already reduced r to the inside of the border, since BF_ADJUST is set above; the
  // caller sees this only on request.
  if (State & DFCS_ADJUSTRECT) Rect = r;
  return true;
}

void LineDDA(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, const std::function<void(int32_t, int32_t)>& Proc) {
  // Calling an empty std::function would throw.
  if (!Proc) return;
  detail::LinePixels(X1, Y1, X2, Y2, [&](int32_t x, int32_t y) { Proc(x, y); });
}

// ---------------------------------------------------------------------------
// Canvas members that copy pictures

void TCanvas::Draw(int32_t X, int32_t Y, TGraphic* Graphic) {
  if (!Graphic || Graphic->Empty()) return;
  // The graphic draws itself, so each kind of picture supplies its own way of painting; here it
  // gets a rectangle of its natural size.
  Graphic->Draw(this, TRect{X, Y, X + Graphic->Width(), Y + Graphic->Height()});
}

void TCanvas::StretchDraw(const TRect& Rect, TGraphic* Graphic) {
  if (!Graphic || Graphic->Empty()) return;
  Graphic->Draw(this, Rect);
}

// Goes through StretchBlt, so this canvas's stretch mode applies when the sizes differ, and its
// copy mode serves as the raster operation.
void TCanvas::CopyRect(const TRect& Dest, TCanvas* Canvas, const TRect& Source) {
  StretchBlt(this, Dest.Left, Dest.Top, Dest.Width(), Dest.Height(), Canvas, Source.Left, Source.Top, Source.Width(),
             Source.Height(), fCopyMode);
}

void TCanvas::BrushCopy(const TRect& Dest, TBitmap* Bitmap, const TRect& Source, TColor Color) {
  if (!Bitmap || Bitmap->Empty()) return;
  BlitOptions o;
  o.key = ColorToRGB(Color) & 0xFFFFFFu;
  // Pixels of the key colour are painted with this canvas's brush and the others copied as they
  // are; the copy mode is not used here.
  o.keyToBrush = true;
  Transfer(this, Dest.Left, Dest.Top, Dest.Width(), Dest.Height(), Bitmap->Canvas(), Source.Left, Source.Top,
           Source.Width(), Source.Height(), o);
}

}  // namespace plat
