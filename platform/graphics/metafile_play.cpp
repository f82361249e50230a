// The metafile record player's WMF and EMF record playback, the header
// reader and the public playing and measuring calls. See metafile.cpp.
#include "platform/graphics/metafile.h"

#include "platform/graphics/metafile_p.h"

namespace plat {

namespace metafile_detail {

// --- WMF ---------------------------------------------------------------------------------------

std::string WmfText(const Rec& r, int64_t off, int64_t count) {
  // A count of zero or less, or a run that reaches past the record, gives an empty string instead
  // of a partial one. The check must come before the cast to size_t, where a negative count would
  // turn into a huge length.
  if (count <= 0 || !r.Has(off, count)) return {};
  std::string s(reinterpret_cast<const char*>(r.p + off), static_cast<size_t>(count));
  return AnsiToUtf8(s);
}

// Plays one record into dc, the object table or the canvas. WMF stores parameters in reverse call
// order, so y comes before x and the last argument sits at offset 0: a point is read as x from
// offset 2 and y from offset 0. The record's size in words is passed too because two of the blit
// records take another form at one exact size.
void Player::WmfRecord(uint16_t func, const Rec& r, uint32_t words) {
  // r starts at the record's parameters.
  switch (func) {
    case 0x020B: dc.winOrg = {double(r.I16(2)), double(r.I16(0))}; dc.winSet = true; break;
    case 0x020F:  // OFFSETWINDOWORG
      dc.winOrg = {dc.winOrg.x + r.I16(2), dc.winOrg.y + r.I16(0)};
      break;
    case 0x0410:  // SCALEWINDOWEXT: y denominator, y numerator, x denominator, x numerator
      // The offsets put the values back into the order ScaleExtent is given elsewhere: x
      // numerator, x denominator, y numerator, y denominator.
      ScaleExtent(dc.winExt, r.I16(6), r.I16(4), r.I16(2), r.I16(0));
      break;
    case 0x0220: OffsetClipL(r.I16(2), r.I16(0)); break;                    // OFFSETCLIPRGN
    case 0x0419: FloodFillL(r.I16(6), r.I16(4), r.U32(0), false); break;    // FLOODFILL
    case 0x0548: FloodFillL(r.I16(8), r.I16(6), r.U32(2), r.U16(0) == 1); break;  // EXTFLOODFILL
    case 0x020C:
      dc.winExt = {double(r.I16(2)), double(r.I16(0))};
      // A zero extent is stored as 1, so a scale made by dividing by the window extent still has a
      // usable divisor after this record.
      if (dc.winExt.x == 0) dc.winExt.x = 1;
      if (dc.winExt.y == 0) dc.winExt.y = 1;
      dc.winSet = true;
      break;
    case 0x0103: dc.mapMode = r.I16(0); break;
    case 0x0201: dc.bkColor = r.U32(0); break;
    // Values other than TRANSPARENT are taken as OPAQUE, so dc.bkMode holds one of the two modes
    // whatever the record says. The polygon fill mode below is narrowed in the same way, with
    // ALTERNATE as the fallback.
    case 0x0102: dc.bkMode = r.I16(0) == TRANSPARENT ? TRANSPARENT : OPAQUE; break;
    case 0x0106: dc.polyFill = r.I16(0) == WINDING ? WINDING : ALTERNATE; break;
    case 0x0104: dc.rop2 = r.I16(0); break;
    case 0x0209: dc.textColor = r.U32(0); break;
    case 0x012E: dc.textAlign = r.U16(0); break;
    // WMF creation records name no handle: the new object takes a free slot in the table, and
    // later records refer to it by that slot. That is why the creation cases here add an object
    // even when its contents can't be used; leaving one out would shift the indexes of those that
    // follow.
    case 0x02FA: {
      GdiObj o;
      o.kind = okPen;
      o.pen = {r.U16(0), double(r.I16(2)), r.U32(6)};
      AddWmfObject(o);
      break;
    }
    case 0x02FC: {
      GdiObj o;
      o.kind = okBrush;
      o.brush = {r.U16(0), r.U32(2), r.U16(6), {}};
      // Styles above 2 would need a bitmap this record doesn't carry, so they become a solid mid
      // grey. Style 3 is used in this player for a pattern brush and is set only together with its
      // bitmap in the fourth field.
      if (o.brush.style > 2) o.brush = {0, 0x808080, 0, {}};
      AddWmfObject(o);
      break;
    }
    case 0x02FB: {
      GdiObj o;
      o.kind = okFont;
      o.font.height = r.I16(0);
      o.font.escapement = r.I16(4);
      o.font.weight = r.I16(8);
      o.font.italic = r.U8(10) != 0;
      o.font.underline = r.U8(11) != 0;
      o.font.strike = r.U8(12) != 0;
      std::string face;
      // The name ends at a zero byte, after 32 bytes or at the end of the record, whichever comes
      // first. The bytes are read through r.p with an explicit limit, so a record cut off inside
      // the name still gives a font and isn't counted as a short read.
      for (int64_t i = 18; i < 18 + 32 && i < r.n && r.p[i]; ++i) face.push_back(static_cast<char>(r.p[i]));
      o.font.face = AnsiToUtf8(face);
      AddWmfObject(o);
      break;
    }
    case 0x0142: {  // DIBCREATEPATTERNBRUSH: style, colour usage, packed DIB
      GdiObj o;
      o.kind = okBrush;
      o.brush = {0, 0x808080, 0, {}};
      // Palette indexes have no palette to go through: a 1-bit pattern of
      // them is a monochrome brush, deeper ones stay grey.
      const bool palette = r.U16(2) == DIB_PAL_COLORS && r.U16(0) != 3;
      // The grey brush set above stays in place when there are no bytes after the two leading
      // words, when the DIB can't be turned into a pattern, or when it holds palette indexes
      // deeper than one bit.
      if (r.n > 4) {
        auto pat = PatternFromDIB(r.p + 4, r.n - 4, palette);
        if (pat && (!palette || pat->FormatBits() == 1)) o.brush = {3, 0, 0, std::move(pat)};
      }
      AddWmfObject(o);
      break;
    }
    case 0x01F9: {  // CREATEPATTERNBRUSH: a device bitmap's header, 18 bytes, rows
      GdiObj o;
      o.kind = okBrush;
      o.brush = {0, 0x808080, 0, {}};
      // The rows start at 32: a 14-byte bitmap header, then the 18 bytes. The pixel limit and the
      // row length are checked before the bitmap is made, and a row must hold the width rounded up
      // to whole bytes: 10 pixels at 1 bit need (10 + 7) / 8 = 2 bytes. A bitmap that fails a
      // check leaves the grey brush.
      const int32_t w = r.I16(2), h = r.I16(4), rowBytes = r.I16(6), bits = r.U8(9);
      const int64_t need = int64_t{rowBytes} * h;
      if (w > 0 && h > 0 && int64_t{w} * h <= kMaxPatternPixels && r.U8(8) == 1 &&
          (bits == 1 || bits == 24 || bits == 32) && rowBytes >= (int64_t{w} * bits + 7) / 8 && r.Has(32, need)) {
        // Rows top down; one bit is monochrome (text and background colours).
        auto pat = std::make_shared<TBitmap>(w, h, bits == 1 ? pf1bit : pf24bit);
        for (int32_t y = 0; y < h; ++y) {
          const uint8_t* src = r.p + 32 + int64_t{y} * rowBytes;
          uint8_t* dst = pat->ScanLine(y);
          if (bits == 1) {
            std::memcpy(dst, src, static_cast<size_t>((w + 7) / 8));
          } else {
            // Three bytes are copied per pixel while the source steps by 3 or 4, which drops the
            // fourth byte of 32-bit pixels to suit the pf24bit target.
            for (int32_t x = 0; x < w; ++x) std::memcpy(dst + x * 3, src + x * (bits / 8), 3);
          }
        }
        o.brush = {3, 0, 0, std::move(pat)};
      }
      AddWmfObject(o);
      break;
    }
    case 0x06FF:
    case 0x012C:
    case 0x012B:
    case 0x012A:
    case 0x0228:
    case 0x0429: WmfRegionRecord(func, r); break;
    // A palette isn't used for drawing here, but it takes up a slot in the object table, so a
    // placeholder is added to keep later indexes right.
    case 0x00F7: {
      GdiObj o;
      o.kind = okOther;
      AddWmfObject(o);
      break;
    }
    case 0x012D: SelectObject(r.U16(0)); break;
    case 0x01F0: DeleteObject(r.U16(0)); break;
    case 0x0214: dc.cur = {double(r.I16(2)), double(r.I16(0))}; break;
    case 0x0213: {
      const DPt to{double(r.I16(2)), double(r.I16(0))};
      PolylineL({dc.cur, to}, false);
      dc.cur = to;
      break;
    }
    case 0x0325:
    case 0x0324: {
      const int64_t n = r.I16(0);
      // The whole point array is checked before anything is reserved: 3 points need 12 bytes after
      // the count word. A count that doesn't fit draws nothing.
      if (n <= 0 || !r.Has(2, n * 4)) break;
      std::vector<DPt> pts;
      pts.reserve(static_cast<size_t>(n));
      for (int64_t i = 0; i < n; ++i) pts.push_back({double(r.I16(2 + i * 4)), double(r.I16(4 + i * 4))});
      PolylineL(pts, func == 0x0324);
      break;
    }
    case 0x0538: {
      const int64_t np = r.U16(0);
      if (np <= 0 || !r.Has(2, np * 2)) break;
      // The point counts of all polygons come first, then their points in one run. With two
      // polygons the counts fill bytes 2 to 5 and the points start at 6; off then moves on by 4
      // bytes for each point.
      int64_t off = 2 + np * 2;
      std::vector<std::vector<DPt>> contours;
      int64_t total = 0;
      for (int64_t k = 0; k < np; ++k) {
        const int64_t cnt = r.U16(2 + k * 2);
        total += cnt;
        // The running total is tested before a polygon's points are read, so many small counts
        // can't add up to more than kMaxPolyPoints. Leaving here draws none of the polygons, not
        // even those already gathered.
        if (total > static_cast<int64_t>(kMaxPolyPoints) || !r.Has(off, cnt * 4)) return;
        std::vector<DPt> ct;
        // PolygonDest takes points that have already gone through Map, unlike PolylineL, which is
        // given logical ones.
        for (int64_t i = 0; i < cnt; ++i) ct.push_back(Map(r.I16(off + i * 4), r.I16(off + i * 4 + 2)));
        off += cnt * 4;
        contours.push_back(std::move(ct));
      }
      PolygonDest(contours, true, true);
      break;
    }
    case 0x041B:
    case 0x0418:
      // The last argument picks the shape: 0 is a rectangle, 1 an ellipse, and the next case
      // passes 2 for a rounded rectangle. That record has the corner height and width in front,
      // which moves its four edges up by 4 bytes.
      ShapeRect(r.I16(6), r.I16(4), r.I16(2), r.I16(0), func == 0x041B ? 0 : 1);
      break;
    case 0x061C: ShapeRect(r.I16(10), r.I16(8), r.I16(6), r.I16(4), 2, r.I16(2), r.I16(0)); break;
    case 0x0817:
    case 0x081A:
    case 0x0830:
      // The kinds are 0 for an arc, 1 for a chord and 2 for a pie, the same numbers the EMF arc
      // records pass.
      ArcLike(func == 0x0817 ? 0 : func == 0x0830 ? 1 : 2, r.I16(14), r.I16(12), r.I16(10), r.I16(8), r.I16(6),
              r.I16(4), r.I16(2), r.I16(0));
      break;
    case 0x0521: {
      const int64_t n = r.I16(0);
      if (n <= 0) break;
      // The string is padded to a whole word and the position follows it. With 5 characters padded
      // is 6, so y is at offset 8 and x at offset 10; without the rounding both would be read one
      // byte early.
      const int64_t padded = (n + 1) & ~int64_t{1};
      const std::string s = WmfText(r, 2, n);
      Text(r.I16(2 + padded + 2), r.I16(2 + padded), s, 0, nullptr);
      break;
    }
    case 0x0A32: {
      const double y = r.I16(0), x = r.I16(2);
      const int64_t n = r.I16(4);
      const uint32_t opts = r.U16(6);
      int64_t off = 8;
      TRect rc{};
      // The rectangle is present only when one of these two options is set. The text therefore
      // starts at 16 with it and at 8 without it.
      const bool hasRect = (opts & (ETO_OPAQUE | ETO_CLIPPED)) != 0;
      if (hasRect) {
        rc = TRect{r.I16(8), r.I16(10), r.I16(12), r.I16(14)};
        off += 8;
      }
      // An empty string with a rectangle still goes to Text, since the record may be there just to
      // fill that rectangle.
      if (n <= 0 && !hasRect) break;
      Text(x, y, WmfText(r, off, n), opts, hasRect ? &rc : nullptr);
      break;
    }
    case 0x001E: SaveDC(); break;
    case 0x0127: RestoreDC(r.I16(0)); break;
    case 0x0416: ClipRectL(r.I16(6), r.I16(4), r.I16(2), r.I16(0), false); break;
    case 0x0415: ClipRectL(r.I16(6), r.I16(4), r.I16(2), r.I16(0), true); break;
    case 0x041F: {
      // A pixel isn't part of a path's outline, so it is left out while a path is being recorded.
      if (inPath) break;
      const TPoint p = ToPoint(Map(r.I16(6), r.I16(4)));
      c->SetPixels(p.X, p.Y, static_cast<TColor>(r.U32(0) & 0xFFFFFF));
      break;
    }
    case 0x061D: PatBltL(r.I16(6), r.I16(4), r.I16(2), r.I16(0), r.U32(8)); break;
    case 0x0B41: {  // DIBSTRETCHBLT
      const uint32_t rop = r.U32(0);
      if (words == 14) {
        PatBltL(r.I16(18), r.I16(16), r.I16(14), r.I16(12), rop);
        break;
      }
      const int32_t hs = r.I16(4), ws = r.I16(6), ys = r.I16(8), xs = r.I16(10);
      const double hd = r.I16(12), wd = r.I16(14), yd = r.I16(16), xd = r.I16(18);
      if (r.n > 20) DrawPackedDIB(xd, yd, wd, hd, xs, ys, ws, hs, r.p + 20, r.n - 20, rop);
      break;
    }
    case 0x0940: {  // DIBBITBLT
      const uint32_t rop = r.U32(0);
      if (words == 12) {
        PatBltL(r.I16(14), r.I16(12), r.I16(10), r.I16(8), rop);
        break;
      }
      // This record has no source size of its own. The destination width and height are passed for
      // both, so source and destination agree in logical units.
      const int32_t ys = r.I16(4), xs = r.I16(6);
      const double h = r.I16(8), w = r.I16(10), yd = r.I16(12), xd = r.I16(14);
      if (r.n > 16)
        DrawPackedDIB(xd, yd, w, h, xs, ys, static_cast<int32_t>(w), static_cast<int32_t>(h), r.p + 16, r.n - 16, rop);
      break;
    }
    case 0x0F43: {  // STRETCHDIB
      const uint32_t rop = r.U32(0);
      // The colour usage word at offset 4 moves the fields up by two bytes compared with
      // DIBSTRETCHBLT, so the packed DIB starts at 22 instead of 20.
      const int32_t hs = r.I16(6), ws = r.I16(8), ys = r.I16(10), xs = r.I16(12);
      const double hd = r.I16(14), wd = r.I16(16), yd = r.I16(18), xd = r.I16(20);
      if (r.n > 22) DrawPackedDIB(xd, yd, wd, hd, xs, ys, ws, hs, r.p + 22, r.n - 22, rop);
      break;
    }
    default: break;
  }
}

// Plays records from start, which is 22 after a placeable header and 0 without one. The result is
// true at the end record, or when the records end exactly at the end of the data. What was drawn
// before a failure stays on the canvas.
bool Player::PlayWmf(int64_t start) {
  // META_HEADER: 18 bytes.
  if (size - start < 18) return false;
  const uint16_t headerWords = Get16(data + start + 2);
  const uint16_t numObjects = Get16(data + start + 10);
  // The table is sized from the header but held to kMaxObjects, so the file can't ask for an
  // arbitrary amount of memory.
  objects.assign(std::min<int64_t>(numObjects, kMaxObjects), GdiObj{});
  int64_t pos = start + static_cast<int64_t>(headerWords) * 2;
  if (headerWords < 9 || pos > size) return false;
  while (pos + 6 <= size) {
    const uint32_t words = Get32(data + pos);
    const uint16_t func = Get16(data + pos + 4);
    // The end record is recognised before its size is tested, so a wrong size there does no harm.
    // It isn't added to records either, whereas the EMF loop counts its end record.
    if (func == 0) return true;  // META_EOF
    // A record has at least 3 words, its size and function. Without this lower limit a size of 0
    // would leave pos where it is and the loop would never move on. The byte size is worked out in
    // 64 bits so that a large word count can't wrap.
    if (words < 3 || static_cast<int64_t>(words) * 2 > size - pos) return false;  // outside the file
    if (++records > maxRecords) return false;
    Rec r{data + pos + 6, static_cast<int64_t>(words) * 2 - 6};
    WmfRecord(func, r, words);
    // A handler that read past its parameters marks the record, and playback stops there. A
    // handler that merely declines a record leaves the mark unset and the next record is played.
    if (r.shortRead) return false;
    pos += static_cast<int64_t>(words) * 2;
  }
  return pos == size;
}

// --- EMF ---------------------------------------------------------------------------------------

void Player::EmfPoly(uint32_t type, const Rec& r, bool small) {
  const int64_t n = r.U32(16);
  const int64_t each = small ? 4 : 8;
  if (n <= 0 || n > static_cast<int64_t>(kMaxPolyPoints) || !r.Has(20, n * each)) {
    // A count of zero is a valid record with nothing to draw. Other counts that fail the test mark
    // the record as short, which ends playback.
    if (n != 0) r.shortRead = true;
    return;
  }
  std::vector<DPt> pts;
  pts.reserve(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    const int64_t o = 20 + i * each;
    pts.push_back(small ? DPt{double(r.I16(o)), double(r.I16(o + 2))} : DPt{double(r.I32(o)), double(r.I32(o + 4))});
  }
  const uint32_t kind = small ? type - 83 : type;  // 16-bit forms are 85..89 for 2..6
  switch (kind) {
    case 2:    // POLYBEZIER
    case 5: {  // POLYBEZIERTO
      std::vector<DPt> flat;
      size_t i = 0;
      // POLYBEZIERTO starts at the current position and all its points belong to curves;
      // POLYBEZIER gives its own start as the first point.
      DPt p0 = dc.cur;
      if (kind == 2) {
        p0 = pts[0];
        i = 1;
      }
      flat.push_back(p0);
      // Each curve takes two control points and an end point, which is the next curve's start. A
      // POLYBEZIER of 7 points gives curves at i = 1 and i = 4; an eighth point would not complete
      // a curve and is ignored. pts has at least one element here, so size() - 1 can't wrap.
      for (; i + 2 < pts.size() + 0 && i + 2 <= pts.size() - 1; i += 3) {
        AppendBezier(flat, p0, pts[i], pts[i + 1], pts[i + 2]);
        p0 = pts[i + 2];
      }
      if (inPath) {
        // POLYBEZIER opens a new figure in the path. POLYBEZIERTO adds to the one under way, so it
        // must not move first.
        if (kind == 2) PathMoveTo(Map(flat[0].x, flat[0].y));
        for (size_t k = 1; k < flat.size(); ++k) PathLineTo(Map(flat[k].x, flat[k].y));
      } else {
        PolylineL(flat, false);
      }
      // p0 is now the end point of the last curve drawn, or still the old position if there was
      // none. POLYBEZIER leaves the current position alone.
      if (kind == 5) dc.cur = p0;
      break;
    }
    case 3: PolylineL(pts, true); break;
    case 4: PolylineL(pts, false); break;
    case 6: LinesToL(pts); break;  // POLYLINETO
    default: break;
  }
}

void Player::EmfPolyPoly(uint32_t type, const Rec& r, bool small) {
  const int64_t np = r.U32(16), total = r.U32(20);
  const int64_t each = small ? 4 : 8;
  if (np <= 0 || total <= 0 || np > static_cast<int64_t>(kMaxPolyPoints) ||
      total > static_cast<int64_t>(kMaxPolyPoints) || !r.Has(24, np * 4) || !r.Has(24 + np * 4, total * each)) {
    r.shortRead = np != 0;
    return;
  }
  int64_t off = 24 + np * 4, used = 0;
  std::vector<std::vector<DPt>> contours;
  for (int64_t k = 0; k < np; ++k) {
    const int64_t cnt = r.U32(24 + k * 4);
    // Has above covered total points, so keeping the sum of the counts within total also keeps
    // every point read inside the record. Counts that add up to less are accepted and the spare
    // points are ignored.
    if (cnt > total - used) {
      r.shortRead = true;
      return;
    }
    std::vector<DPt> ct;
    for (int64_t i = 0; i < cnt; ++i, off += each)
      ct.push_back(small ? DPt{double(r.I16(off)), double(r.I16(off + 2))}
                         : DPt{double(r.I32(off)), double(r.I32(off + 4))});
    used += cnt;
    contours.push_back(std::move(ct));
  }
  const bool polygon = (type == 8 || type == 91);
  if (polygon) {
    std::vector<std::vector<DPt>> d;
    for (auto& ct : contours) {
      std::vector<DPt> m;
      for (auto& p : ct) m.push_back(Map(p.x, p.y));
      d.push_back(std::move(m));
    }
    // The contours go in as one shape, so overlaps and holes follow the fill mode. Polylines have
    // no inside and are drawn one by one.
    PolygonDest(d, true, true);
  } else {
    for (auto& ct : contours) PolylineL(ct, false);
  }
}

// Plays one record into the same state the WMF records use. The offsets into r are 8 less than
// those counted from the start of the record, so stored offsets to bitmaps and text are reduced by
// 8 before use. Unlike WMF, creation records name their slot in the object table and replace what
// it held; an index outside the table is ignored.
void Player::EmfRecord(uint32_t type, const Rec& r) {
  // r starts after the type and size fields.
  auto rectAt = [&](int64_t o, double& l, double& t, double& rr, double& b) {
    l = r.I32(o);
    t = r.I32(o + 4);
    rr = r.I32(o + 8);
    b = r.I32(o + 12);
  };
  switch (type) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 6: EmfPoly(type, r, false); break;
    case 85:
    case 86:
    case 87:
    case 88:
    case 89: EmfPoly(type, r, true); break;
    case 7:
    case 8: EmfPolyPoly(type, r, false); break;
    case 90:
    case 91: EmfPolyPoly(type, r, true); break;
    case 9:
      dc.winExt = {double(r.I32(0)), double(r.I32(4))};
      if (dc.winExt.x == 0) dc.winExt.x = 1;
      if (dc.winExt.y == 0) dc.winExt.y = 1;
      break;
    case 10: dc.winOrg = {double(r.I32(0)), double(r.I32(4))}; break;
    case 11:
      dc.vpExt = {double(r.I32(0)), double(r.I32(4))};
      if (dc.vpExt.x == 0) dc.vpExt.x = 1;
      if (dc.vpExt.y == 0) dc.vpExt.y = 1;
      break;
    case 12: dc.vpOrg = {double(r.I32(0)), double(r.I32(4))}; break;
    case 15: {
      if (inPath) break;
      const TPoint p = ToPoint(Map(r.I32(0), r.I32(4)));
      c->SetPixels(p.X, p.Y, static_cast<TColor>(r.U32(8) & 0xFFFFFF));
      break;
    }
    case 17: dc.mapMode = r.I32(0); break;
    case 18: dc.bkMode = r.I32(0) == TRANSPARENT ? TRANSPARENT : OPAQUE; break;
    case 19: dc.polyFill = r.I32(0) == WINDING ? WINDING : ALTERNATE; break;
    case 20: dc.rop2 = r.I32(0); break;
    case 22: dc.textAlign = r.U32(0); break;
    case 24: dc.textColor = r.U32(0); break;
    case 25: dc.bkColor = r.U32(0); break;
    case 27:
      dc.cur = {double(r.I32(0)), double(r.I32(4))};
      // In a path a move starts a new figure, so the lines that follow aren't joined to the
      // previous one.
      if (inPath) PathMoveTo(Map(dc.cur.x, dc.cur.y));
      break;
    case 26: OffsetClipL(r.I32(0), r.I32(4)); break;  // OFFSETCLIPRGN
    case 31: ScaleExtent(dc.vpExt, r.I32(0), r.I32(4), r.I32(8), r.I32(12)); break;   // SCALEVIEWPORTEXTEX
    case 32: ScaleExtent(dc.winExt, r.I32(0), r.I32(4), r.I32(8), r.I32(12)); break;  // SCALEWINDOWEXTEX
    case 53: FloodFillL(r.I32(0), r.I32(4), r.U32(8), r.U32(12) == 1); break;       // EXTFLOODFILL
    case 29:
    case 30: {
      double l, t, rr, b;
      rectAt(0, l, t, rr, b);
      ClipRectL(l, t, rr, b, type == 29);
      break;
    }
    case 33: SaveDC(); break;
    case 34: RestoreDC(r.I32(0)); break;
    case 35: dc.world = TXForm{r.F32(0), r.F32(4), r.F32(8), r.F32(12), r.F32(16), r.F32(20)}; break;
    case 36: {
      const TXForm x{r.F32(0), r.F32(4), r.F32(8), r.F32(12), r.F32(16), r.F32(20)};
      const uint32_t mode = r.U32(24);
      const TXForm w = dc.world;
      // Points are row vectors, so the left factor is applied first. With a world that shifts by
      // 10 and a record that scales by 2, mode 2 maps x to 2x + 10 and mode 3 maps it to 2x + 20.
      // Modes other than 1 to 4 leave the transform as it was.
      auto mul = [](const TXForm& a, const TXForm& b) {  // a then b
        return TXForm{a.eM11 * b.eM11 + a.eM12 * b.eM21, a.eM11 * b.eM12 + a.eM12 * b.eM22,
                      a.eM21 * b.eM11 + a.eM22 * b.eM21, a.eM21 * b.eM12 + a.eM22 * b.eM22,
                      a.eDx * b.eM11 + a.eDy * b.eM21 + b.eDx, a.eDx * b.eM12 + a.eDy * b.eM22 + b.eDy};
      };
      if (mode == 1)
        dc.world = TXForm{};
      else if (mode == 2)
        dc.world = mul(x, w);
      else if (mode == 3)
        dc.world = mul(w, x);
      else if (mode == 4)
        dc.world = x;
      break;
    }
    case 37: SelectObject(r.U32(0)); break;
    case 38: {
      const uint32_t ih = r.U32(0);
      if (ih < objects.size()) {
        GdiObj o;
        o.kind = okPen;
        o.pen = {r.U32(4), double(r.I32(8)), r.U32(16)};
        objects[ih] = o;
      }
      break;
    }
    case 39: {
      const uint32_t ih = r.U32(0);
      if (ih < objects.size()) {
        GdiObj o;
        o.kind = okBrush;
        o.brush = {r.U32(4), r.U32(8), r.U32(12), {}};
        if (o.brush.style > 2) o.brush = {0, 0x808080, 0, {}};
        objects[ih] = o;
      }
      break;
    }
    case 93:    // CREATEMONOBRUSH
    case 94: {  // CREATEDIBPATTERNBRUSHPT
      // Index, colour usage, then the header and the rows by offset and size.
      const uint32_t ih = r.U32(0);
      if (ih >= objects.size()) break;
      GdiObj o;
      o.kind = okBrush;
      o.brush = {0, 0x808080, 0, {}};
      const bool mono = type == 93 || r.U32(4) == DIB_PAL_COLORS;
      const int64_t offBmi = int64_t(r.U32(8)) - 8, cbBmi = r.U32(12), offBits = int64_t(r.U32(16)) - 8,
                    cbBits = r.U32(20);
      if (cbBmi > 0 && r.Has(offBmi, cbBmi) && r.Has(offBits, cbBits)) {
        // PatternFromDIB expects the header and rows in one block, while the record may keep them
        // apart, so they are joined in a buffer first.
        std::vector<uint8_t> packed(static_cast<size_t>(cbBmi + cbBits));
        std::memcpy(packed.data(), r.p + offBmi, static_cast<size_t>(cbBmi));
        if (cbBits > 0) std::memcpy(packed.data() + cbBmi, r.p + offBits, static_cast<size_t>(cbBits));
        auto pat = PatternFromDIB(packed.data(), static_cast<int64_t>(packed.size()), mono);
        if (pat && (!mono || pat->FormatBits() == 1)) o.brush = {3, 0, 0, std::move(pat)};
      }
      objects[ih] = o;
      break;
    }
    case 95: {
      const uint32_t ih = r.U32(0);
      if (ih < objects.size()) {
        GdiObj o;
        o.kind = okPen;
        const uint32_t style = r.U32(20);
        // Only geometric pens have a width in logical units; a cosmetic pen gets 0 here. The
        // colour is that of the pen's brush, and a null brush turns the pen into PS_NULL below.
        o.pen = {style, (style & PS_GEOMETRIC) ? double(r.U32(24)) : 0.0, r.U32(32)};
        if (r.U32(28) == 1) o.pen.style = PS_NULL;  // BS_NULL brush
        objects[ih] = o;
      }
      break;
    }
    case 49: {
      const uint32_t ih = r.U32(0);
      if (ih < objects.size()) objects[ih] = GdiObj{okOther, {}, {}, {}, {}};
      break;
    }
    case 40: DeleteObject(r.U32(0)); break;
    case 42:
    case 43: {
      double l, t, rr, b;
      rectAt(0, l, t, rr, b);
      ShapeRect(l, t, rr, b, type == 43 ? 0 : 1);
      break;
    }
    case 44: {
      double l, t, rr, b;
      rectAt(0, l, t, rr, b);
      ShapeRect(l, t, rr, b, 2, r.I32(16), r.I32(20));
      break;
    }
    case 45:
    case 46:
    case 47: {
      double l, t, rr, b;
      rectAt(0, l, t, rr, b);
      ArcLike(type == 46 ? 1 : type == 47 ? 2 : 0, l, t, rr, b, r.I32(16), r.I32(20), r.I32(24), r.I32(28));
      break;
    }
    case 55: {  // ARCTO: a line to the arc's start, the arc; the position moves to its end
      double l, t, rr, b;
      rectAt(0, l, t, rr, b);
      LinesToL(ArcPointsL(l, t, rr, b, r.I32(16), r.I32(20), r.I32(24), r.I32(28)));
      break;
    }
    case 41: AngleArc(r); break;
    case 57: dc.arcClockwise = r.I32(0) == 2; break;  // SETARCDIRECTION
    case 118: GradientRects(r); break;
    case 56: PolyDraw(r, false); break;
    case 92: PolyDraw(r, true); break;
    case 71:
    case 72:
    case 73:
    case 74: EmfRegionRecord(type, r); break;
    case 54: {
      const DPt to{double(r.I32(0)), double(r.I32(4))};
      if (inPath)
        PathLineTo(Map(to.x, to.y));
      else
        PolylineL({dc.cur, to}, false);
      dc.cur = to;
      break;
    }
    // A path goes through three states. While inPath is set, line records are gathered in path;
    // ending it clears inPath and sets pathValid; filling, stroking or selecting it as a clip uses
    // it up and clears both. Starting a new path or aborting one drops what was gathered.
    case 59:
      inPath = true;
      path.clear();
      pathValid = false;
      break;
    case 60:
      inPath = false;
      pathValid = true;
      break;
    case 61:
      if (!path.empty()) path.back().closed = true;
      break;
    case 68:
      inPath = false;
      path.clear();
      pathValid = false;
      break;
    case 62:
    case 63:
    case 64: {
      // A path that was never ended, or was already used, has nothing to draw, and the record is
      // skipped without stopping playback.
      if (!pathValid) break;
      const auto contours = PathContours();
      if (type == 64) {
        // Stroking goes through the figures themselves, not the contours, because it needs to know
        // which were closed. Figures of fewer than two points have no line to draw.
        for (const Figure& f : path)
          if (f.pts.size() >= 2) StrokeDest(f.pts, f.closed);
      } else {
        PolygonDest(contours, true, type == 63);
      }
      path.clear();
      pathValid = false;
      break;
    }
    case 67: {
      if (!pathValid) break;
      // The path's figures as one shape in the fill mode, cut to the canvas.
      const TPoint o = c->LPtoDP(TPoint{0, 0});
      const detail::DBox box = Window(2);
      std::vector<std::vector<TPoint>> cut;
      for (const auto& ct : PathContours()) {
        detail::Contour in;
        for (const DPt& p : ct) in.push_back({p.x, p.y});
        std::vector<TPoint>& v = cut.emplace_back();
        for (const detail::DPoint& p : detail::ClipContour(in, box)) {
          const TPoint q = ToPoint(DPt{p.x, p.y});
          v.push_back(TPoint{q.X + o.X, q.Y + o.Y});
        }
      }
      SetClipRegion(TRegion::PolyPolygon(cut, dc.polyFill == WINDING ? WINDING : ALTERNATE),
                    static_cast<int32_t>(r.U32(0)));
      path.clear();
      pathValid = false;
      break;
    }
    case 75: {  // EXTSELECTCLIPRGN
      const int64_t cb = r.U32(0);
      const int32_t mode = r.I32(4);
      // Copying an empty region means no clipping by the metafile, so its own clip is dropped.
      // With other modes an empty region fails the size test below and changes nothing.
      if (mode == RGN_COPY && cb == 0) {
        dc.clip.reset();
        ApplyClip();
        break;
      }
      if (cb < 32 || !r.Has(8, cb)) break;
      const int64_t count = r.U32(8 + 8);
      // The data is a 32-byte header and 16 bytes per rectangle, so the stored count is tested
      // against the space: 64 bytes can hold at most (64 - 32) / 16 = 2 rectangles.
      if (count < 0 || count > (cb - 32) / 16) break;
      std::vector<TRect> rects;
      const TPoint o = c->LPtoDP(TPoint{0, 0});
      for (int64_t i = 0; i < count; ++i) {
        const int64_t q = 8 + 32 + i * 16;
        // Region rectangles are in device units.
        const double sx = (dest.Right - dest.Left) / frameW, sy = (dest.Bottom - dest.Top) / frameH;
        auto dx = [&](double v) { return ClampInt(dest.Left + (v - frameL) * sx) + o.X; };
        auto dy = [&](double v) { return ClampInt(dest.Top + (v - frameT) * sy) + o.Y; };
        rects.push_back(TRect{dx(r.I32(q)), dy(r.I32(q + 4)), dx(r.I32(q + 8)), dy(r.I32(q + 12))});
      }
      SetClipRegion(TRegion::FromRects(rects), mode);
      break;
    }
    case 76:    // BITBLT
    case 77: {  // STRETCHBLT
      const double xd = r.I32(16), yd = r.I32(20), wd = r.I32(24), hd = r.I32(28);
      const uint32_t rop = r.U32(32);
      const int32_t xs = r.I32(36), ys = r.I32(40);
      const int64_t offBmi = r.U32(76) - 8, cbBmi = r.U32(80), offBits = r.U32(84) - 8, cbBits = r.U32(88);
      // STRETCHBLT has its own source size in two extra fields; BITBLT doesn't scale, so the
      // destination size stands in for it.
      const int32_t ws = type == 77 ? r.I32(92) : static_cast<int32_t>(wd);
      const int32_t hs = type == 77 ? r.I32(96) : static_cast<int32_t>(hd);
      DrawDIB(xd, yd, wd, hd, xs, ys, ws, hs, r, offBmi, cbBmi, offBits, cbBits, rop);
      break;
    }
    case 80: {  // SETDIBITSTODEVICE
      const double xd = r.I32(16), yd = r.I32(20);
      const int32_t xs = r.I32(24), ys = r.I32(28), ws = r.I32(32), hs = r.I32(36);
      // This record can't scale and has no raster operation, so the source size is used on both
      // sides and SRCCOPY is passed.
      DrawDIB(xd, yd, ws, hs, xs, ys, ws, hs, r, int64_t(r.U32(40)) - 8, r.U32(44), int64_t(r.U32(48)) - 8,
              r.U32(52), SRCCOPY);
      break;
    }
    case 81: {  // STRETCHDIBITS
      const double xd = r.I32(16), yd = r.I32(20);
      const int32_t xs = r.I32(24), ys = r.I32(28), ws = r.I32(32), hs = r.I32(36);
      const int64_t offBmi = int64_t(r.U32(40)) - 8, cbBmi = r.U32(44), offBits = int64_t(r.U32(48)) - 8,
                    cbBits = r.U32(52);
      const uint32_t rop = r.U32(60);
      const double wd = r.I32(64), hd = r.I32(68);
      if (cbBmi == 0) break;
      DrawDIB(xd, yd, wd, hd, xs, ys, ws, hs, r, offBmi, cbBmi, offBits, cbBits, rop);
      break;
    }
    case 82: {  // EXTCREATEFONTINDIRECTW
      const uint32_t ih = r.U32(0);
      if (ih >= objects.size()) break;
      GdiObj o;
      o.kind = okFont;
      o.font.height = r.I32(4);
      o.font.escapement = r.I32(12);
      o.font.weight = r.I32(20);
      o.font.italic = r.U8(24) != 0;
      o.font.underline = r.U8(25) != 0;
      o.font.strike = r.U8(26) != 0;
      std::u16string face;
      // The font description starts at 4 and its name at 32, with up to 32 UTF-16 units. The loop
      // also ends quietly at a zero unit or at the end of the record.
      for (int64_t i = 0; i < 32 && r.Has(32 + i * 2, 2); ++i) {
        const char16_t ch = static_cast<char16_t>(r.U16(32 + i * 2));
        if (!ch) break;
        face.push_back(ch);
      }
      r.shortRead = false;  // the short (LOGFONTW-only) form is valid
      o.font.face = Utf16ToUtf8(face);
      objects[ih] = o;
      break;
    }
    case 83:
    case 84: {  // EXTTEXTOUTA / EXTTEXTOUTW
      const double x = r.I32(28), y = r.I32(32);
      const int64_t n = r.U32(36);
      const int64_t off = int64_t(r.U32(40)) - 8;
      const uint32_t opts = r.U32(44);
      TRect rc{r.I32(48), r.I32(52), r.I32(56), r.I32(60)};
      std::string s;
      // With no characters the read is skipped but Text is still called, so options that use the
      // rectangle can take effect.
      if (n > 0) {
        const int64_t bytes = type == 84 ? n * 2 : n;
        if (!r.Has(off, bytes)) break;
        if (type == 84) {
          std::u16string u(static_cast<size_t>(n), u'\0');
          for (int64_t i = 0; i < n; ++i) u[static_cast<size_t>(i)] = static_cast<char16_t>(Get16(r.p + off + i * 2));
          s = Utf16ToUtf8(u);
        } else {
          s = AnsiToUtf8(std::string(reinterpret_cast<const char*>(r.p + off), static_cast<size_t>(n)));
        }
      }
      Text(x, y, s, opts, &rc);
      break;
    }
    case 108: {  // SMALLTEXTOUT: position, count, options, graphics mode, scales, [bounds], the text
      const double x = r.I32(0), y = r.I32(4);
      const int64_t n = r.U32(8);
      const uint32_t opts = r.U32(12);
      constexpr uint32_t kNoRect = 0x100, kSmallChars = 0x200;
      // The seven fixed fields take 28 bytes. The rectangle, when present, adds 16, so the text
      // starts at 28 or 44.
      int64_t off = 28;
      TRect rc{};
      const bool hasRect = !(opts & kNoRect);
      if (hasRect) {
        rc = TRect{r.I32(28), r.I32(32), r.I32(36), r.I32(40)};
        off += 16;
      }
      std::u16string u;
      if (n > 0) {
        // 8-bit characters are the low bytes of the text's UTF-16 units.
        const int64_t bytes = (opts & kSmallChars) ? n : n * 2;
        if (!r.Has(off, bytes)) break;
        u.resize(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i)
          u[static_cast<size_t>(i)] =
              static_cast<char16_t>((opts & kSmallChars) ? r.p[off + i] : Get16(r.p + off + i * 2));
      }
      // The flags that describe this record's layout are masked off; only the two rectangle
      // options are meant for Text.
      Text(x, y, Utf16ToUtf8(u), opts & (ETO_OPAQUE | ETO_CLIPPED), hasRect ? &rc : nullptr);
      break;
    }
    default: break;
  }
}

bool Player::PlayEmf() {
  const int64_t nHandles = Get16(data + 48);
  objects.assign(static_cast<size_t>(std::max<int64_t>(1, std::min(nHandles, kMaxObjects))), GdiObj{});
  int64_t pos = 0;
  while (pos + 8 <= size) {
    const uint32_t type = Get32(data + pos);
    const uint32_t n = Get32(data + pos + 4);
    // Records are at least 8 bytes and a multiple of 4. The lower limit keeps pos moving forward,
    // and the upper one keeps the record inside the data.
    if (n < 8 || (n & 3) != 0 || static_cast<int64_t>(n) > size - pos) return false;  // outside the file
    if (++records > maxRecords) return false;
    if (type == 14) return true;  // EMR_EOF
    // The header record counts towards the limit but isn't played, since ReadHeader has already
    // taken what is needed from it.
    if (type != 1) {
      Rec r{data + pos + 8, static_cast<int64_t>(n) - 8};
      EmfRecord(type, r);
      if (r.shortRead) return false;
    }
    pos += n;
  }
  return pos == size;
}

// Holds two separate sizes. l, t, w and h are the source frame that playback maps to the
// destination; width and height are the picture's own size in pixels at kScreenPpi, and mmW and
// mmH the same in 0.01 mm.
struct Header {
  bool ok = false;
  bool emf = false;
  int64_t wmfStart = 0;
  double l = 0, t = 0, w = 0, h = 0;  // frame (device or logical units)
  DPt devPerMm{96 / 25.4, 96 / 25.4};
  int32_t width = 0, height = 0, mmW = 0, mmH = 0;
};

// A frame no drawing has (see metafile.h) says nothing of the picture's
// size: it is drawn at kMetafileAbsurdFrameSize on its longer side.
void LimitOwnSize(int32_t& W, int32_t& H) {
  if (W <= kMetafileMaxFrameSide && H <= kMetafileMaxFrameSide) return;
  const double scale = static_cast<double>(kMetafileAbsurdFrameSize) / std::max(W, H);
  // Both sides are scaled by the same factor, set by the longer one. The lower limit of 1 keeps a
  // very thin picture from rounding to no height or width.
  W = std::max<int32_t>(1, static_cast<int32_t>(std::lround(W * scale)));
  H = std::max<int32_t>(1, static_cast<int32_t>(std::lround(H * scale)));
}

// Tries the EMF header first, then a placeable WMF header, then a bare WMF one. On data that fits
// none of them ok stays false, and the other fields may already be partly filled, so they mustn't
// be used.
Header ReadHeader(const uint8_t* d, int64_t n) {
  Header h;
  if (!d || n < 18) return h;
  if (n >= 88 && Get32(d) == 1 && Get32(d + 40) == kEmfSignature) {
    const int32_t fl = static_cast<int32_t>(Get32(d + 24)), ft = static_cast<int32_t>(Get32(d + 28));
    const int32_t fr = static_cast<int32_t>(Get32(d + 32)), fb = static_cast<int32_t>(Get32(d + 36));
    const double devX = static_cast<int32_t>(Get32(d + 72)), devY = static_cast<int32_t>(Get32(d + 76));
    const double mmX = static_cast<int32_t>(Get32(d + 80)), mmY = static_cast<int32_t>(Get32(d + 84));
    h.emf = true;
    // Device units per millimetre come from the reference device: 1920 pixels over 480 mm give 4.
    // A frame of 10000, which is 100 mm, then becomes 10000 * 4 / 100 = 400 units. If a value
    // isn't positive, the 96 ppi default stays.
    if (devX > 0 && devY > 0 && mmX > 0 && mmY > 0) h.devPerMm = {devX / mmX, devY / mmY};
    // The frame is inclusive, in 0.01 mm.
    const double fw = static_cast<double>(fr) - fl, fh = static_cast<double>(fb) - ft;
    h.l = fl * h.devPerMm.x / 100;
    h.t = ft * h.devPerMm.y / 100;
    h.w = fw * h.devPerMm.x / 100;
    h.h = fh * h.devPerMm.y / 100;
    if (fw <= 0 || fh <= 0) {
      // No frame: the bounds in device units.
      const double bl = static_cast<int32_t>(Get32(d + 8)), bt = static_cast<int32_t>(Get32(d + 12));
      const double br = static_cast<int32_t>(Get32(d + 16)), bb = static_cast<int32_t>(Get32(d + 20));
      h.l = bl;
      h.t = bt;
      // The bounds include both edges, so 0 to 99 is 100 units wide.
      h.w = br - bl + 1;
      h.h = bb - bt + 1;
    }
    // The size is clamped while still a double, because converting a value outside the range of
    // int32_t is undefined.
    h.mmW = static_cast<int32_t>(std::clamp(h.w / h.devPerMm.x * 100, 0.0, 2.0e9));
    h.mmH = static_cast<int32_t>(std::clamp(h.h / h.devPerMm.y * 100, 0.0, 2.0e9));
    h.width = static_cast<int32_t>(std::clamp(std::lround(h.mmW * kScreenPpi / 2540.0), 0L, 1L << 30));
    h.height = static_cast<int32_t>(std::clamp(std::lround(h.mmH * kScreenPpi / 2540.0), 0L, 1L << 30));
    h.ok = h.w > 0 && h.h > 0;
    // An EMF with a valid signature is accepted even if its size is empty. The frame becomes 1 by
    // 1 so that it can be divided by, while the sizes computed above keep their values.
    if (!h.ok) h.w = h.h = 1;
    h.ok = true;
    LimitOwnSize(h.width, h.height);
    return h;
  }
  int64_t start = 0;
  if (Get32(d) == kPlaceableKey) {
    if (n < 22 + 18) return h;
    const int16_t l = static_cast<int16_t>(Get16(d + 6)), t = static_cast<int16_t>(Get16(d + 8));
    const int16_t r = static_cast<int16_t>(Get16(d + 10)), b = static_cast<int16_t>(Get16(d + 12));
    int32_t inch = Get16(d + 14);
    // A resolution of zero would divide by zero below, so 1440 units to the inch are assumed. At
    // that resolution 2880 units are 2 inches, or 5080 in units of 0.01 mm.
    if (inch == 0) inch = 1440;
    // The corners may be stored in either order; taking the smaller as the origin and the absolute
    // difference as the size gives an upright frame.
    h.l = std::min(l, r);
    h.t = std::min(t, b);
    h.w = std::abs(static_cast<int32_t>(r) - l);
    h.h = std::abs(static_cast<int32_t>(b) - t);
    h.width = static_cast<int32_t>(std::lround(h.w * kScreenPpi / inch));
    h.height = static_cast<int32_t>(std::lround(h.h * kScreenPpi / inch));
    h.mmW = static_cast<int32_t>(std::lround(h.w * 2540.0 / inch));
    h.mmH = static_cast<int32_t>(std::lround(h.h * 2540.0 / inch));
    start = 22;
  }
  const uint16_t type = Get16(d + start), hdrWords = Get16(d + start + 2);
  if ((type != 1 && type != 2) || hdrWords != 9) return h;
  h.wmfStart = start;
  if (start == 0) {
    // No placeable header: the first window extent and origin are the frame.
    int64_t pos = hdrWords * 2;
    bool extSeen = false;
    while (pos + 6 <= n) {
      const uint32_t words = Get32(d + pos);
      const uint16_t func = Get16(d + pos + 4);
      if (func == 0 || words < 3 || static_cast<int64_t>(words) * 2 > n - pos) break;
      // Five words are the three of the record head and the two parameters. The search stops at
      // the first extent, so an origin is picked up only if it comes before that extent, and of
      // several the last one counts.
      if (func == 0x020C && words >= 5 && !extSeen) {
        h.h = std::abs(static_cast<int16_t>(Get16(d + pos + 6)));
        h.w = std::abs(static_cast<int16_t>(Get16(d + pos + 8)));
        extSeen = true;
      }
      if (func == 0x020B && words >= 5) {
        h.t = static_cast<int16_t>(Get16(d + pos + 6));
        h.l = static_cast<int16_t>(Get16(d + pos + 8));
      }
      if (extSeen) break;
      pos += static_cast<int64_t>(words) * 2;
    }
    // With no stated resolution a logical unit is taken as one pixel, and the metric size follows
    // from kScreenPpi.
    h.width = static_cast<int32_t>(h.w);
    h.height = static_cast<int32_t>(h.h);
    h.mmW = static_cast<int32_t>(std::lround(h.w * 2540.0 / kScreenPpi));
    h.mmH = static_cast<int32_t>(std::lround(h.h * 2540.0 / kScreenPpi));
  }
  // An extent that is zero or was never found leaves an empty frame; 1 is used so that mapping can
  // divide by it.
  if (h.w <= 0) h.w = 1;
  if (h.h <= 0) h.h = 1;
  h.ok = true;
  LimitOwnSize(h.width, h.height);
  return h;
}

// Reads the header, plays the records and puts the canvas back. Recognised means the header was
// understood; Complete also requires that playback reached its end and that no text failed.
// Records is filled in even when playback stopped early.
TMetafilePlayResult Player::Play() {
  TMetafilePlayResult res;
  const Header h = ReadHeader(data, size);
  if (!h.ok) return res;
  res.Recognised = true;
  emf = h.emf;
  frameL = h.l;
  frameT = h.t;
  frameW = h.w;
  frameH = h.h;
  devPerMm = h.devPerMm;
  if (!emf) {
    // The frame is the starting window of a WMF, used until the file sets its own origin or
    // extent.
    dc.winOrg = {h.l, h.t};
    dc.winExt = {h.w, h.h};
  }
  // The clip the canvas already has is kept as baseClip, so it can be selected again after the
  // metafile's own clipping. If there was none, the clip is removed at the end.
  if (c->HasClipRegion()) baseClip = c->ClipRegion();
  // What the canvas had before is given back at the end.
  TPen oldPen;
  oldPen.Assign(c->Pen());
  TBrush oldBrush;
  oldBrush.Assign(c->Brush());
  TFont oldFont;
  oldFont.Assign(c->Font());
  const int32_t oldBk = c->BkMode(), oldFill = c->PolyFillMode();
  const TColor oldBkColor = c->BkColor(), oldTextColor = c->TextColor();
  const uint32_t oldAlign = c->TextAlign();
  res.Complete = (emf ? PlayEmf() : PlayWmf(h.wmfStart)) && !textFailed;
  res.Records = records;
  if (baseClip)
    c->SelectClipRgn(&*baseClip);
  else
    c->SelectClipRgn(nullptr);
  c->SetPen(&oldPen);
  c->SetBrush(&oldBrush);
  c->SetFont(&oldFont);
  c->SetBkMode(oldBk);
  c->SetPolyFillMode(oldFill);
  c->SetBkColor(oldBkColor);
  c->SetTextColor(oldTextColor);
  c->SetTextAlign(oldAlign);
  return res;
}

}  // namespace metafile_detail

TMetafilePlayResult PlayMetafileBytes(TCanvas* Canvas, const TRect& Dest, const uint8_t* Data, int64_t Size,
                                      int64_t MaxRecords) {
  // A null pointer, no data or a destination without a positive width and height gives a default
  // result, and the canvas isn't touched. This also rules out mirrored destinations.
  if (!Canvas || !Data || Size <= 0 || Dest.Right <= Dest.Left || Dest.Bottom <= Dest.Top) return {};
  metafile_detail::Player p(Canvas, Dest, Data, Size, MaxRecords);
  return p.Play();
}

bool MetafileSize(const uint8_t* Data, int64_t Size, bool& Enhanced, int32_t& Width, int32_t& Height,
                  int32_t& MMWidth, int32_t& MMHeight) {
  const metafile_detail::Header h = metafile_detail::ReadHeader(Data, Size);
  // The output arguments are written only on success, so the caller's values survive a failure.
  // Null data is handled in ReadHeader, which then reports a header that isn't ok.
  if (!h.ok) return false;
  Enhanced = h.emf;
  Width = h.width;
  Height = h.height;
  MMWidth = h.mmW;
  MMHeight = h.mmH;
  return true;
}

}  // namespace plat
