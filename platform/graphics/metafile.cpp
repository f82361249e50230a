// The metafile record player (WMF and EMF) over TCanvas. See metafile.h.
//
// Coordinates go logical -> (EMF: world transform) -> mapping mode (window and
// viewport) -> the picture frame -> the destination rectangle, all in double
// precision; the canvas receives destination coordinates, clamped so that a
// hostile coordinate never overflows an int. Every record is bounds-checked
// through the Rec reader, which answers 0 for anything past the record.
#include "platform/graphics/metafile.h"

#include "platform/graphics/metafile_p.h"

namespace plat {

namespace metafile_detail {

// --- mapping ---------------------------------------------------------------------------

DPt Player::MapModeScale() const {
  // Device units per logical unit of the fixed mapping modes (y grows up).
  switch (dc.mapMode) {
    case 2: return {devPerMm.x * 0.1, -devPerMm.y * 0.1};        // MM_LOMETRIC
    case 3: return {devPerMm.x * 0.01, -devPerMm.y * 0.01};      // MM_HIMETRIC
    case 4: return {devPerMm.x * 0.254, -devPerMm.y * 0.254};    // MM_LOENGLISH
    case 5: return {devPerMm.x * 0.0254, -devPerMm.y * 0.0254};  // MM_HIENGLISH
    case 6: return {devPerMm.x * 25.4 / 1440, -devPerMm.y * 25.4 / 1440};  // MM_TWIPS
    case 7:
    case 8: {
      double sx = dc.winExt.x != 0 ? dc.vpExt.x / dc.winExt.x : 1;
      double sy = dc.winExt.y != 0 ? dc.vpExt.y / dc.winExt.y : 1;
      if (dc.mapMode == 7) {
        const double m = std::min(std::fabs(sx), std::fabs(sy));
        sx = std::copysign(m, sx);
        sy = std::copysign(m, sy);
      }
      return {sx, sy};
    }
    default: return {1, 1};  // MM_TEXT
  }
}

DPt Player::ToDevice(double x, double y) const {
  if (!emf) {
    // A WMF's logical window is what fills the frame.
    const double sx = dc.winExt.x != 0 ? frameW / dc.winExt.x : 1;
    const double sy = dc.winExt.y != 0 ? frameH / dc.winExt.y : 1;
    return {frameL + (x - dc.winOrg.x) * sx, frameT + (y - dc.winOrg.y) * sy};
  }
  const TXForm& w = dc.world;
  const double wx = x * w.eM11 + y * w.eM21 + w.eDx;
  const double wy = x * w.eM12 + y * w.eM22 + w.eDy;
  const DPt s = MapModeScale();
  return {(wx - dc.winOrg.x) * s.x + dc.vpOrg.x, (wy - dc.winOrg.y) * s.y + dc.vpOrg.y};
}

DPt Player::Map(double x, double y) const {
  const DPt d = ToDevice(x, y);
  const double sx = (dest.Right - dest.Left) / frameW;
  const double sy = (dest.Bottom - dest.Top) / frameH;
  return {dest.Left + (d.x - frameL) * sx, dest.Top + (d.y - frameT) * sy};
}

double Player::LinearScale() const {
  const DPt o = Map(0, 0), a = Map(1, 0), b = Map(0, 1);
  const double det = (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
  return std::sqrt(std::fabs(det));
}

double Player::ScaleY() const {
  const DPt o = Map(0, 0), b = Map(0, 1);
  return std::hypot(b.x - o.x, b.y - o.y);
}

bool Player::AxisAligned() const {
  const DPt o = Map(0, 0), a = Map(1, 0), b = Map(0, 1);
  return std::fabs(a.y - o.y) < 1e-9 && std::fabs(b.x - o.x) < 1e-9;
}

// --- state to canvas ---------------------------------------------------------------------

int32_t Player::PenModeOfRop2() const {
  static constexpr TPenMode modes[17] = {pmCopy,      pmBlack,  pmNotMerge, pmMaskNotPen, pmNotCopy, pmMaskPenNot,
                                         pmNot,       pmXor,    pmNotMask,  pmMask,       pmNotXor,  pmNop,
                                         pmMergeNotPen, pmCopy, pmMergePenNot, pmMerge,   pmWhite};
  return (dc.rop2 >= 1 && dc.rop2 <= 16) ? modes[dc.rop2] : pmCopy;
}

void Player::ApplyPen() {
  TPen* p = c->Pen();
  const uint32_t st = dc.pen.style & PS_STYLE_MASK;
  TPenStyle ps = psSolid;
  switch (st) {
    case PS_DASH: ps = psDash; break;
    case PS_DOT: ps = psDot; break;
    case PS_DASHDOT: ps = psDashDot; break;
    case PS_DASHDOTDOT: ps = psDashDotDot; break;
    case PS_NULL: ps = psClear; break;
    case PS_INSIDEFRAME: ps = psInsideFrame; break;
    default: ps = psSolid;
  }
  // A pen wider than twice the drawing area looks the same as one that wide
  // and costs far more to draw.
  const TRect area = c->ClipRect();
  const double most = std::clamp(1.0 * ((area.Right - area.Left) + (area.Bottom - area.Top)) + 2, 1.0, 4096.0);
  // A negative width counts as its size (a huge one would wrap round when
  // rounded to an int).
  double w = std::fabs(dc.pen.width) * LinearScale();
  if (!(w <= most)) w = std::isnan(w) ? 0 : most;
  const int32_t wi = std::max(1, static_cast<int32_t>(std::lround(w)));
  p->SetColor(static_cast<TColor>(dc.pen.color & 0xFFFFFF));
  p->SetWidth(wi);
  p->SetStyle(wi > 1 && ps != psClear && ps != psInsideFrame ? psSolid : ps);
  p->SetMode(static_cast<TPenMode>(PenModeOfRop2()));
}

void Player::ApplyBrush() {
  TBrush* b = c->Brush();
  b->SetBitmap(dc.brush.pattern.get());
  if (dc.brush.pattern) {
    // The pattern's 1 bits and 0 bits of a monochrome tile.
    c->SetTextColor(static_cast<TColor>(dc.textColor & 0xFFFFFF));
    c->SetBkColor(static_cast<TColor>(dc.bkColor & 0xFFFFFF));
    return;
  }
  switch (dc.brush.style) {
    case 1: b->SetStyle(bsClear); break;
    case 2: {
      static constexpr TBrushStyle hatches[6] = {bsHorizontal, bsVertical, bsFDiagonal,
                                                 bsBDiagonal,  bsCross,    bsDiagCross};
      b->SetColor(static_cast<TColor>(dc.brush.color & 0xFFFFFF));
      b->SetStyle(hatches[dc.brush.hatch < 6 ? dc.brush.hatch : 0]);
      break;
    }
    default:
      b->SetColor(static_cast<TColor>(dc.brush.color & 0xFFFFFF));
      b->SetStyle(bsSolid);
  }
  // Hatch gaps follow the background mode and colour.
  c->SetBkMode(dc.bkMode);
  c->SetBkColor(static_cast<TColor>(dc.bkColor & 0xFFFFFF));
}

void Player::ApplyFont() {
  TFont* f = c->Font();
  f->SetName(dc.font.face.empty() ? "Liberation Sans" : dc.font.face);
  double h = std::fabs(dc.font.height) * ScaleY();
  if (dc.font.height == 0) h = 12 * (dest.Bottom - dest.Top) / std::max(1.0, frameH);
  const int32_t hi = std::clamp(static_cast<int32_t>(std::lround(h)), 1, 2000);
  f->SetHeight(dc.font.height > 0 ? hi : -hi);
  TFontStyles st;
  if (dc.font.weight >= 600) st.Include(fsBold);
  if (dc.font.italic) st.Include(fsItalic);
  if (dc.font.underline) st.Include(fsUnderline);
  if (dc.font.strike) st.Include(fsStrikeOut);
  f->SetStyle(st);
  f->SetColor(static_cast<TColor>(dc.textColor & 0xFFFFFF));
  f->SetEscapement(dc.font.escapement);
  c->SetTextColor(static_cast<TColor>(dc.textColor & 0xFFFFFF));
  c->SetBkColor(static_cast<TColor>(dc.bkColor & 0xFFFFFF));
  c->SetBkMode(dc.bkMode);
  c->SetTextAlign(dc.textAlign & (TA_RIGHT | TA_CENTER | TA_BOTTOM | TA_BASELINE));
}

void Player::ApplyClip() {
  std::optional<TRegion> eff = baseClip;
  if (dc.clip) eff = eff ? (*eff & *dc.clip) : *dc.clip;
  if (eff)
    c->SelectClipRgn(&*eff);
  else
    c->SelectClipRgn(nullptr);
}

// --- drawing -------------------------------------------------------------------------------

detail::DBox Player::Window(double margin) const {
  const TRect area = c->ClipRect();
  return {area.Left - margin, area.Top - margin, area.Right + margin, area.Bottom + margin};
}

double Player::PenReach() {
  // How far the pen reaches beyond a point of a path: a square end 0.71
  // widths, a miter 5.
  if ((dc.pen.style & PS_STYLE_MASK) == PS_NULL) return 0;
  ApplyPen();
  const TPen* p = c->Pen();
  return (p->Geometric() && p->JoinStyle() == pjsMiter ? 5 : 0.75) * p->Width() + 4;
}

void Player::StrokeDest(const std::vector<DPt>& d, bool closed) {
  if (d.size() < 2) return;
  std::vector<detail::DPoint> path;
  path.reserve(d.size());
  for (const DPt& p : d) path.push_back({p.x, p.y});
  std::vector<std::vector<detail::DPoint>> pieces;
  ApplyPen();
  if (!detail::CutPath(path, closed, Window(PenReach()), pieces)) {
    std::vector<TPoint> pts;
    pts.reserve(d.size() + 1);
    for (const DPt& p : d) pts.push_back(ToPoint(p));
    if (closed) pts.push_back(pts.front());
    c->Polyline(pts);
    return;
  }
  // Only what can show is drawn, in exact coordinates: a far point clamped
  // to the canvas's range would turn the line.
  for (const auto& piece : pieces) {
    std::vector<TPoint> pts;
    pts.reserve(piece.size());
    for (const detail::DPoint& p : piece) pts.push_back(ToPoint(DPt{p.x, p.y}));
    c->Polyline(pts);
  }
}

void Player::PolylineL(const std::vector<DPt>& logical, bool closed) {
  std::vector<DPt> d;
  d.reserve(logical.size());
  for (const DPt& p : logical) d.push_back(Map(p.x, p.y));
  if (inPath) {
    if (d.empty()) return;
    PathMoveTo(d[0]);
    for (size_t i = 1; i < d.size(); ++i) PathLineTo(d[i]);
    if (closed && !path.empty()) path.back().closed = true;
    return;
  }
  if (closed) {
    PolygonDest({d}, true, true);
    return;
  }
  StrokeDest(d, false);
}

void Player::PolygonDest(const std::vector<std::vector<DPt>>& contours, bool fill, bool outline) {
  if (inPath) {
    for (const auto& ct : contours) {
      if (ct.empty()) continue;
      PathMoveTo(ct[0]);
      for (size_t i = 1; i < ct.size(); ++i) PathLineTo(ct[i]);
      path.back().closed = true;
    }
    return;
  }
  std::vector<const std::vector<DPt>*> shapes;
  for (const auto& ct : contours)
    if (ct.size() >= 2) shapes.push_back(&ct);
  if (shapes.empty()) return;
  ApplyPen();
  ApplyBrush();
  const int32_t mode = dc.polyFill == WINDING ? WINDING : ALTERNATE;
  c->SetPolyFillMode(mode);
  const bool pen = outline && (dc.pen.style & PS_STYLE_MASK) != PS_NULL;
  const detail::DBox reach = Window(PenReach());
  bool inside = true;
  for (const auto* ct : shapes)
    for (const DPt& p : *ct) inside = inside && reach.Contains({p.x, p.y});
  if (shapes.size() == 1 && inside) {
    // The canvas fills and outlines it in one.
    std::vector<TPoint> v;
    v.reserve(shapes[0]->size());
    for (const DPt& p : *shapes[0]) v.push_back(ToPoint(p));
    if (!fill) {
      c->Brush()->SetBitmap(nullptr);
      c->Brush()->SetStyle(bsClear);
    }
    if (!outline) c->Pen()->SetStyle(psClear);
    c->Polygon(v);
    return;
  }
  if (fill && dc.brush.style != 1) {
    // Every contour cut to what can show (the fill inside the canvas stays
    // exact), then all of them filled as one shape in the fill mode: an inner
    // contour running against the outer one is a hole under WINDING too.
    const detail::DBox box = Window(2);
    const TPoint o = c->LPtoDP(TPoint{0, 0});
    std::vector<std::vector<TPoint>> cut;
    for (const auto* ct : shapes) {
      detail::Contour in;
      in.reserve(ct->size());
      for (const DPt& p : *ct) in.push_back({p.x, p.y});
      const detail::Contour clipped = detail::ClipContour(in, box);
      if (clipped.size() < 3) continue;
      std::vector<TPoint>& v = cut.emplace_back();
      for (const detail::DPoint& p : clipped) {
        const TPoint q = ToPoint(DPt{p.x, p.y});
        v.push_back(TPoint{q.X + o.X, q.Y + o.Y});
      }
    }
    const TRegion shape = TRegion::PolyPolygon(cut, mode);
    std::optional<TRegion> eff = baseClip;
    if (dc.clip) eff = eff ? (*eff & *dc.clip) : *dc.clip;
    TRegion fillRgn = eff ? (shape & *eff) : shape;
    if (!fillRgn.Empty()) {
      c->SelectClipRgn(&fillRgn);
      TRect rb = fillRgn.Bounds();
      rb = TRect{rb.Left - o.X, rb.Top - o.Y, rb.Right - o.X, rb.Bottom - o.Y};
      c->FillRect(rb);
      ApplyClip();
    }
  }
  if (pen)
    for (const auto* ct : shapes) StrokeDest(*ct, true);
}

bool Player::Huge(const DPt& a, const DPt& b) const {
  // Curves are drawn by the canvas in time that grows with their length:
  // one far larger than the drawing area is drawn as a polygon instead.
  const TRect area = c->ClipRect();
  const double most = 8.0 * std::max(area.Right - area.Left, area.Bottom - area.Top) + 64;
  return std::fabs(b.x - a.x) > most || std::fabs(b.y - a.y) > most;
}

std::vector<DPt> Player::EllipsePoints(double cx, double cy, double ax, double ay) {
  // The curve is o + u cos a + v sin a in destination coordinates. Between
  // two angles it strays from its chord by at most (|u| + |v|) (1 - cos(da /
  // 2)): a piece is split until that is a quarter pixel, but only where the band
  // round its chord can reach the canvas; elsewhere the chord is enough, and
  // a curve a million pixels round costs a few points more than it shows.
  const DPt o = Map(cx, cy), pu = Map(cx + ax, cy), pv = Map(cx, cy + ay);
  const DPt u{pu.x - o.x, pu.y - o.y}, v{pv.x - o.x, pv.y - o.y};
  const double reach = std::hypot(u.x, u.y) + std::hypot(v.x, v.y);
  auto at = [&](double a) {
    return DPt{o.x + u.x * std::cos(a) + v.x * std::sin(a), o.y + u.y * std::cos(a) + v.y * std::sin(a)};
  };
  const detail::DBox box = Window(PenReach() + 2);
  constexpr int kBase = 64;
  std::vector<DPt> out;
  struct Piece {
    double a0, a1;
    DPt p0, p1;
    int depth;
  };
  std::vector<Piece> stack;
  for (int i = kBase - 1; i >= 0; --i) {
    const double a0 = i * 2 * M_PI / kBase, a1 = (i + 1) * 2 * M_PI / kBase;
    stack.push_back({a0, a1, at(a0), at(a1), 0});
  }
  out.push_back(stack.back().p0);
  while (!stack.empty()) {
    const Piece q = stack.back();
    stack.pop_back();
    const double stray = reach * (1 - std::cos((q.a1 - q.a0) / 2));
    const bool shows = std::min(q.p0.x, q.p1.x) - stray <= box.r && std::max(q.p0.x, q.p1.x) + stray >= box.l &&
                      std::min(q.p0.y, q.p1.y) - stray <= box.b && std::max(q.p0.y, q.p1.y) + stray >= box.t;
    if (stray <= 0.25 || !shows || q.depth >= 48 || !std::isfinite(stray)) {
      if (out.size() < kMaxPolyPoints) out.push_back(q.p1);
      continue;
    }
    const double am = (q.a0 + q.a1) / 2;
    const DPt pm = at(am);
    stack.push_back({am, q.a1, pm, q.p1, q.depth + 1});
    stack.push_back({q.a0, am, q.p0, pm, q.depth + 1});
  }
  out.pop_back();  // the last point is the first again
  return out;
}

void Player::ShapeRect(double l, double t, double r, double b, int kind, double rw, double rh) {
  // kind 0 rectangle, 1 ellipse, 2 rounded rectangle
  if (inPath || !AxisAligned() || (kind != 0 && Huge(Map(l, t), Map(r, b)))) {
    std::vector<DPt> ct;
    if (kind == 0) {
      ct = {Map(l, t), Map(r, t), Map(r, b), Map(l, b)};
    } else {
      ct = EllipsePoints((l + r) / 2, (t + b) / 2, (r - l) / 2, (b - t) / 2);
    }
    PolygonDest({ct}, true, true);
    return;
  }
  const DPt p1 = Map(l, t), p2 = Map(r, b);
  int32_t x1 = ClampInt(std::min(p1.x, p2.x)), x2 = ClampInt(std::max(p1.x, p2.x));
  int32_t y1 = ClampInt(std::min(p1.y, p2.y)), y2 = ClampInt(std::max(p1.y, p2.y));
  ApplyPen();
  ApplyBrush();
  if (kind == 0)
    c->Rectangle(x1, y1, x2, y2);
  else if (kind == 1)
    c->Ellipse(x1, y1, x2, y2);
  else
    c->RoundRect(x1, y1, x2, y2, ClampInt(std::fabs(rw * (x2 - x1) / std::max(1e-9, std::fabs(r - l)))),
                 ClampInt(std::fabs(rh * (y2 - y1) / std::max(1e-9, std::fabs(b - t)))));
}

void Player::ArcLike(int kind, double l, double t, double r, double b, double xs, double ys, double xe, double ye) {
  // kind 0 arc, 1 chord, 2 pie
  const DPt p1 = Map(l, t), p2 = Map(r, b), s = Map(xs, ys), e = Map(xe, ye);
  if (inPath || Huge(p1, p2)) {
    // As points: in a path bracket, or when too large for the canvas's curves.
    std::vector<DPt> pts;
    for (const DPt& q : ArcPointsL(l, t, r, b, xs, ys, xe, ye)) pts.push_back(Map(q.x, q.y));
    if (inPath) {
      PathMoveTo(pts[0]);
      for (size_t i = 1; i < pts.size(); ++i) PathLineTo(pts[i]);
      if (kind == 2) PathLineTo(Map((l + r) / 2, (t + b) / 2));
      if (kind != 0) path.back().closed = true;
      return;
    }
    if (kind == 0) {
      std::vector<TPoint> v;
      for (const DPt& p : pts) v.push_back(ToPoint(p));
      ApplyPen();
      c->Polyline(v);
    } else {
      if (kind == 2) pts.push_back(Map((l + r) / 2, (t + b) / 2));
      PolygonDest({pts}, true, true);
    }
    return;
  }
  const int32_t x1 = ClampInt(std::min(p1.x, p2.x)), x2 = ClampInt(std::max(p1.x, p2.x));
  const int32_t y1 = ClampInt(std::min(p1.y, p2.y)), y2 = ClampInt(std::max(p1.y, p2.y));
  ApplyPen();
  ApplyBrush();
  // A y axis that points up turns the direction of the arc.
  DPt a = s, z = e;
  const DPt o = Map(0, 0), up = Map(0, 1);
  if (((up.y - o.y) < 0) != dc.arcClockwise) std::swap(a, z);
  const TPoint A = ToPoint(a), Z = ToPoint(z);
  if (kind == 0)
    c->Arc(x1, y1, x2, y2, A.X, A.Y, Z.X, Z.Y);
  else if (kind == 1)
    c->Chord(x1, y1, x2, y2, A.X, A.Y, Z.X, Z.Y);
  else
    c->Pie(x1, y1, x2, y2, A.X, A.Y, Z.X, Z.Y);
}

void Player::Text(double x, double y, const std::string& utf8, uint32_t options, const TRect* rect) {
  if (inPath) return;
  if (dc.textAlign & TA_UPDATECP) {
    x = dc.cur.x;
    y = dc.cur.y;
  }
  ApplyFont();
  const TPoint p = ToPoint(Map(x, y));
  std::optional<TRect> r;
  if (rect && (options & (ETO_OPAQUE | ETO_CLIPPED))) {
    const DPt a = Map(rect->Left, rect->Top), b = Map(rect->Right, rect->Bottom);
    r = TRect{ClampInt(std::min(a.x, b.x)), ClampInt(std::min(a.y, b.y)), ClampInt(std::max(a.x, b.x)),
              ClampInt(std::max(a.y, b.y))};
  }
  try {
    c->ExtTextOut(p.X, p.Y, options & (ETO_OPAQUE | ETO_CLIPPED), r ? &*r : nullptr, utf8, nullptr);
  } catch (const Exception&) {
    textFailed = true;  // no text without the GUI application: the picture is incomplete
  }
}

void Player::DrawPackedDIB(double xd, double yd, double wd, double hd, int32_t xs, int32_t ys, int32_t ws, int32_t hs,
                           const uint8_t* dib, int64_t n, uint32_t rop) {
  if (inPath) return;
  const DPt a = Map(xd, yd), b = Map(xd + wd, yd + hd);
  const int32_t X = ClampInt(std::min(a.x, b.x)), Y = ClampInt(std::min(a.y, b.y));
  const int32_t W = ClampInt(std::fabs(b.x - a.x)), H = ClampInt(std::fabs(b.y - a.y));
  if (W <= 0 || H <= 0 || W > 65536 || H > 65536) return;
  // A mirrored destination flips the source the same way.
  const bool fx = (b.x < a.x), fy = (b.y < a.y);
  c->SetStretchBltMode(COLORONCOLOR);
  StretchPackedDIB(c, fx ? X + W - 1 : X, fy ? Y + H - 1 : Y, fx ? -W : W, fy ? -H : H, xs, ys, ws, hs, dib, n, rop);
}

void Player::DrawDIB(double xd, double yd, double wd, double hd, int32_t xs, int32_t ys, int32_t ws, int32_t hs,
                     const Rec& r, int64_t offBmi, int64_t cbBmi, int64_t offBits, int64_t cbBits, uint32_t rop) {
  if (cbBmi <= 0) {
    PatBltL(xd, yd, wd, hd, rop);
    return;
  }
  if (!r.Has(offBmi, cbBmi) || !r.Has(offBits, cbBits)) return;
  // Header and rows as one packed block.
  std::vector<uint8_t> packed(static_cast<size_t>(cbBmi + cbBits));
  std::memcpy(packed.data(), r.p + offBmi, static_cast<size_t>(cbBmi));
  if (cbBits > 0) std::memcpy(packed.data() + cbBmi, r.p + offBits, static_cast<size_t>(cbBits));
  DrawPackedDIB(xd, yd, wd, hd, xs, ys, ws, hs, packed.data(), static_cast<int64_t>(packed.size()), rop);
}

void Player::PatBltL(double x, double y, double w, double h, uint32_t rop) {
  if (inPath) return;
  const DPt a = Map(x, y), b = Map(x + w, y + h);
  const int32_t X = ClampInt(std::min(a.x, b.x)), Y = ClampInt(std::min(a.y, b.y));
  const int32_t X2 = ClampInt(std::max(a.x, b.x)), Y2 = ClampInt(std::max(a.y, b.y));
  ApplyBrush();
  PatBlt(c, X, Y, X2 - X, Y2 - Y, rop);
}

void Player::SetClipRegion(const TRegion& rgn, int32_t mode) {
  if (mode == RGN_COPY || !dc.clip) {
    if (mode == RGN_COPY || mode == RGN_AND || mode == RGN_OR || mode == RGN_XOR) dc.clip = rgn;
  } else {
    dc.clip = TRegion::Combine(*dc.clip, rgn, mode);
  }
  ApplyClip();
}

void Player::OffsetClipL(double dx, double dy) {
  if (!dc.clip) return;
  const DPt o = Map(0, 0), d = Map(dx, dy);
  dc.clip->Offset(ClampInt(d.x - o.x), ClampInt(d.y - o.y));
  ApplyClip();
}

void Player::FloodFillL(double x, double y, TColorRef color, bool surface) {
  if (inPath) return;
  ApplyBrush();
  const TPoint p = ToPoint(Map(x, y));
  c->FloodFill(p.X, p.Y, static_cast<TColor>(color & 0xFFFFFF), surface ? fsSurface : fsBorder);
}

void Player::ScaleExtent(DPt& ext, double xNum, double xDenom, double yNum, double yDenom) {
  if (xDenom == 0 || yDenom == 0) return;
  const DPt e{ext.x * xNum / xDenom, ext.y * yNum / yDenom};
  if (e.x == 0 || e.y == 0 || !std::isfinite(e.x) || !std::isfinite(e.y)) return;
  ext = e;
}

void Player::ClipRectL(double l, double t, double r, double b, bool exclude) {
  const DPt a = Map(l, t), z = Map(r, b);
  const TPoint o = c->LPtoDP(TPoint{0, 0});
  const TRect rr{ClampInt(std::min(a.x, z.x)) + o.X, ClampInt(std::min(a.y, z.y)) + o.Y,
                 ClampInt(std::max(a.x, z.x)) + o.X, ClampInt(std::max(a.y, z.y)) + o.Y};
  const TRegion rg(rr);
  if (exclude) {
    const TRect full = c->ClipRect();
    TRegion base = dc.clip ? *dc.clip
                           : TRegion(TRect{full.Left + o.X - 1, full.Top + o.Y - 1, full.Right + o.X + 1,
                                           full.Bottom + o.Y + 1});
    dc.clip = base - rg;
  } else {
    dc.clip = dc.clip ? (*dc.clip & rg) : rg;
  }
  ApplyClip();
}

void Player::PathMoveTo(const DPt& d) {
  if (path.size() >= kMaxPathPoints) return;
  path.push_back(Figure{{d}, false});
}

void Player::PathLineTo(const DPt& d) {
  if (path.empty()) path.push_back(Figure{{Map(dc.cur.x, dc.cur.y)}, false});
  if (path.back().pts.size() >= kMaxPathPoints) return;
  path.back().pts.push_back(d);
}

std::vector<std::vector<DPt>> Player::PathContours() const {
  std::vector<std::vector<DPt>> out;
  for (const Figure& f : path)
    if (f.pts.size() >= 2) out.push_back(f.pts);
  return out;
}

void Player::LinesToL(const std::vector<DPt>& logical) {
  if (logical.empty()) return;
  if (inPath) {
    for (const DPt& p : logical) PathLineTo(Map(p.x, p.y));
  } else {
    std::vector<DPt> all{dc.cur};
    all.insert(all.end(), logical.begin(), logical.end());
    PolylineL(all, false);
  }
  dc.cur = logical.back();
}

std::vector<DPt> Player::ArcPointsL(double l, double t, double r, double b, double xs, double ys, double xe,
                                    double ye) const {
  // Counter-clockwise (in logical units, y down) from the start ray to the end
  // ray; clockwise is the counter-clockwise arc from the end, reversed.
  const bool cw = dc.arcClockwise;
  if (cw) {
    std::swap(xs, xe);
    std::swap(ys, ye);
  }
  const double cx = (l + r) / 2, cy = (t + b) / 2, ax = std::fabs(r - l) / 2, ay = std::fabs(b - t) / 2;
  double a0 = std::atan2(-(ys - cy), xs - cx), a1 = std::atan2(-(ye - cy), xe - cx);
  if (a1 <= a0) a1 += 2 * M_PI;
  std::vector<DPt> pts;
  for (int i = 0; i <= 128; ++i) {
    const double a = a0 + (a1 - a0) * i / 128;
    pts.push_back({cx + ax * std::cos(a), cy - ay * std::sin(a)});
  }
  if (cw) std::reverse(pts.begin(), pts.end());
  return pts;
}

void Player::AngleArc(const Rec& r) {
  // A line from the current position to the start of the arc, then the arc
  // of the circle around the centre; angles in degrees, counter-clockwise.
  const double cx = r.I32(0), cy = r.I32(4), radius = r.U32(8);
  const double start = r.F32(12);
  const double sweep = std::clamp(static_cast<double>(r.F32(16)), -3600.0, 3600.0);
  const int steps = std::clamp(static_cast<int>(std::ceil(std::fabs(sweep) / 3)), 1, 1200);
  std::vector<DPt> pts;
  pts.reserve(static_cast<size_t>(steps) + 1);
  for (int i = 0; i <= steps; ++i) {
    const double a = (start + sweep * i / steps) * M_PI / 180;
    pts.push_back({cx + radius * std::cos(a), cy - radius * std::sin(a)});
  }
  LinesToL(pts);
}

void Player::PolyDraw(const Rec& r, bool small) {
  // Points with a type byte each: move, line, three Bézier points, any of
  // them closing the figure.
  constexpr uint8_t kClose = 1, kLine = 2, kBezier = 4, kMove = 6;
  const int64_t n = r.U32(16);
  const int64_t each = small ? 4 : 8;
  if (n <= 0 || n > static_cast<int64_t>(kMaxPolyPoints) || !r.Has(20, n * each + n)) {
    if (n != 0) r.shortRead = true;
    return;
  }
  auto pt = [&](int64_t i) {
    const int64_t o = 20 + i * each;
    return small ? DPt{double(r.I16(o)), double(r.I16(o + 2))} : DPt{double(r.I32(o)), double(r.I32(o + 4))};
  };
  const int64_t types = 20 + n * each;
  // Check the types first: a record with an unknown type draws nothing.
  for (int64_t i = 0; i < n; ++i) {
    const uint8_t t = r.U8(types + i) & ~kClose;
    if (t != kLine && t != kBezier && t != kMove) return;
    if (t == kBezier) {
      if (i + 2 >= n || (r.U8(types + i + 1) & ~kClose) != kBezier || (r.U8(types + i + 2) & ~kClose) != kBezier)
        return;
      i += 2;
    }
  }
  // The figures in logical units; drawn (or added to the path) one by one.
  std::vector<Figure> figs;
  DPt cur = dc.cur, figStart = dc.cur;
  auto startFig = [&](const DPt& p) {
    figs.push_back(Figure{{p}, false});
    figStart = p;
  };
  for (int64_t i = 0; i < n; ++i) {
    const uint8_t t = r.U8(types + i);
    const uint8_t kind = t & ~kClose;
    if (kind == kMove) {
      cur = pt(i);
      startFig(cur);
    } else {
      if (figs.empty()) startFig(cur);
      if (kind == kLine) {
        cur = pt(i);
        figs.back().pts.push_back(cur);
      } else {
        const DPt e = pt(i + 2);
        AppendBezier(figs.back().pts, cur, pt(i), pt(i + 1), e);
        cur = e;
        i += 2;
      }
    }
    if ((t & kClose) && kind != kMove && !figs.empty()) {
      figs.back().closed = true;
      cur = figStart;
      startFig(cur);
    }
  }
  for (const Figure& f : figs) {
    if (f.pts.size() < 2) continue;
    if (inPath) {
      PathMoveTo(Map(f.pts[0].x, f.pts[0].y));
      for (size_t k = 1; k < f.pts.size(); ++k) PathLineTo(Map(f.pts[k].x, f.pts[k].y));
      if (f.closed) path.back().closed = true;
    } else {
      std::vector<DPt> v = f.pts;
      if (f.closed) v.push_back(v.front());
      PolylineL(v, false);
    }
  }
  dc.cur = cur;
}

// --- regions ---------------------------------------------------------------------------------

bool Player::RegionAffordable(size_t rects) {
  regionWork += static_cast<int64_t>(rects) + 1;
  return regionWork <= kRegionBudget;
}

TRegion Player::DeviceRegion(const std::vector<LRect>& rects) {
  // Region rectangles are logical; the clip and fills work in target pixels.
  const TPoint o = c->LPtoDP(TPoint{0, 0});
  std::vector<TRect> dev;
  dev.reserve(rects.size());
  for (const LRect& q : rects) {
    const DPt a = Map(q.l, q.t), z = Map(q.r, q.b);
    const TRect d{ClampInt(std::min(a.x, z.x)) + o.X, ClampInt(std::min(a.y, z.y)) + o.Y,
                  ClampInt(std::max(a.x, z.x)) + o.X, ClampInt(std::max(a.y, z.y)) + o.Y};
    if (d.Right > d.Left && d.Bottom > d.Top) dev.push_back(d);
  }
  return TRegion::FromRects(dev);
}

void Player::PaintRegion(const TRegion& rgn, const BrushObj& brush) {
  if (inPath || rgn.Empty() || brush.style == 1) return;
  std::optional<TRegion> eff = baseClip;
  if (dc.clip) eff = eff ? (*eff & *dc.clip) : *dc.clip;
  const TRegion fillRgn = eff ? (rgn & *eff) : rgn;
  if (fillRgn.Empty()) return;
  const BrushObj keep = dc.brush;
  dc.brush = brush;
  ApplyBrush();
  dc.brush = keep;
  const TPoint o = c->LPtoDP(TPoint{0, 0});
  c->SelectClipRgn(&fillRgn);
  const TRect rb = fillRgn.Bounds();
  c->FillRect(TRect{rb.Left - o.X, rb.Top - o.Y, rb.Right - o.X, rb.Bottom - o.Y});
  ApplyClip();
}

void Player::FrameRegion(const TRegion& rgn, const BrushObj& brush, double w, double h) {
  // The border: what the region loses when shrunk by w x h pixels.
  const int32_t fw = std::clamp(static_cast<int32_t>(std::lround(std::fabs(w))), 1, 4096);
  const int32_t fh = std::clamp(static_cast<int32_t>(std::lround(std::fabs(h))), 1, 4096);
  TRegion inner = rgn;
  for (const auto& [dx, dy] : {std::pair{fw, 0}, std::pair{-fw, 0}, std::pair{0, fh}, std::pair{0, -fh}}) {
    TRegion moved = rgn;
    moved.Offset(dx, dy);
    inner = inner & moved;
  }
  PaintRegion(rgn - inner, brush);
}

void Player::InvertRegion(const TRegion& rgn) {
  if (inPath || rgn.Empty()) return;
  std::optional<TRegion> eff = baseClip;
  if (dc.clip) eff = eff ? (*eff & *dc.clip) : *dc.clip;
  const TRegion inv = eff ? (rgn & *eff) : rgn;
  if (inv.Empty()) return;
  const TPoint o = c->LPtoDP(TPoint{0, 0});
  c->SelectClipRgn(&inv);
  const TRect rb = inv.Bounds();
  PatBlt(c, rb.Left - o.X, rb.Top - o.Y, rb.Right - rb.Left, rb.Bottom - rb.Top, DSTINVERT);
  ApplyClip();
}

void Player::WmfRegionRecord(uint16_t func, const Rec& r) {
  switch (func) {
    case 0x06FF: {  // CREATEREGION: a header, then scans of x pairs
      GdiObj o;
      o.kind = okRegion;
      auto rects = std::make_shared<std::vector<LRect>>();
      const int64_t scans = r.U16(10);
      int64_t off = 22;
      for (int64_t k = 0; k < scans; ++k) {
        const int64_t count = r.U16(off);
        if ((count & 1) || !r.Has(off, 6 + count * 2 + 2) || r.U16(off + 6 + count * 2) != count) {
          r.shortRead = true;  // a scan that does not fit its record
          return;
        }
        const double top = r.I16(off + 2), bottom = r.I16(off + 4);
        for (int64_t i = 0; i < count; i += 2)
          rects->push_back({double(r.I16(off + 6 + i * 2)), top, double(r.I16(off + 8 + i * 2)), bottom});
        off += 6 + count * 2 + 2;
      }
      o.region = std::move(rects);
      AddWmfObject(o);
      break;
    }
    case 0x012C: {  // SELECTCLIPREGION: a slot without a region removes the clip
      if (const auto* rg = RegionAt(r.U16(0))) {
        if (RegionAffordable(rg->size())) SetClipRegion(DeviceRegion(*rg), RGN_COPY);
      } else {
        dc.clip.reset();
        ApplyClip();
      }
      break;
    }
    case 0x012B:    // PAINTREGION: with the selected brush
    case 0x012A: {  // INVERTREGION
      const auto* rg = RegionAt(r.U16(0));
      if (!rg || !RegionAffordable(rg->size())) break;
      if (func == 0x012B)
        PaintRegion(DeviceRegion(*rg), dc.brush);
      else
        InvertRegion(DeviceRegion(*rg));
      break;
    }
    case 0x0228:    // FILLREGION: region, brush
    case 0x0429: {  // FRAMEREGION: region, brush, height, width
      // Writers disagree on the order of the two slots: whichever holds the
      // region is the region.
      uint32_t ir = r.U16(0), ib = r.U16(2);
      if (!RegionAt(ir)) std::swap(ir, ib);
      const auto* rg = RegionAt(ir);
      const auto brush = BrushAt(ib);
      if (!rg || !brush || !RegionAffordable(rg->size())) break;
      if (func == 0x0228) {
        PaintRegion(DeviceRegion(*rg), *brush);
      } else {
        const DPt o = Map(0, 0), x = Map(1, 0), y = Map(0, 1);
        FrameRegion(DeviceRegion(*rg), *brush, r.I16(6) * std::hypot(x.x - o.x, x.y - o.y),
                    r.I16(4) * std::hypot(y.x - o.x, y.y - o.y));
      }
      break;
    }
    default: break;
  }
}

std::shared_ptr<const std::vector<LRect>> Player::EmfRegionData(const Rec& r, int64_t off, int64_t cb) {
  // RGNDATA: a 32-byte header (size 32, type 1, count, bytes, bounds), then
  // the rectangles.
  if (cb < 32 || !r.Has(off, cb)) return nullptr;
  const int64_t count = r.U32(off + 8);
  if (r.U32(off) != 32 || count > (cb - 32) / 16) return nullptr;
  auto rects = std::make_shared<std::vector<LRect>>();
  rects->reserve(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    const int64_t q = off + 32 + i * 16;
    rects->push_back({double(r.I32(q)), double(r.I32(q + 4)), double(r.I32(q + 8)), double(r.I32(q + 12))});
  }
  return rects;
}

void Player::EmfRegionRecord(uint32_t type, const Rec& r) {
  // FILLRGN 71 and FRAMERGN 72 name a brush; INVERTRGN 73 and PAINTRGN 74
  // do not. Every form starts with the bounds and the data's size.
  const int64_t cb = r.U32(16);
  const int64_t off = type == 71 ? 24 : type == 72 ? 32 : 20;
  const auto rects = EmfRegionData(r, off, cb);
  if (!rects) {
    r.shortRead = true;
    return;
  }
  if (!RegionAffordable(rects->size())) return;
  const TRegion rgn = DeviceRegion(*rects);
  switch (type) {
    case 71:
      if (const auto b = BrushAt(r.U32(20))) PaintRegion(rgn, *b);
      break;
    case 72:
      if (const auto b = BrushAt(r.U32(20))) {
        const DPt o = Map(0, 0), x = Map(1, 0), y = Map(0, 1);
        FrameRegion(rgn, *b, r.I32(24) * std::hypot(x.x - o.x, x.y - o.y), r.I32(28) * std::hypot(y.x - o.x, y.y - o.y));
      }
      break;
    case 73: InvertRegion(rgn); break;
    default: PaintRegion(rgn, dc.brush); break;
  }
}

// --- gradients ---------------------------------------------------------------------------------

void Player::GradientRects(const Rec& r) {
  // GRADIENTFILL: bounds, vertex count, piece count, mode, the vertices (x,
  // y, red, green, blue, alpha; 16 bytes each), then the pieces. Rectangles
  // (modes 0 across, 1 down) are drawn; triangles (mode 2) are skipped.
  const int64_t nVer = r.U32(16), nPieces = r.U32(20);
  const uint32_t mode = r.U32(24);
  if (nVer > static_cast<int64_t>(kMaxPolyPoints) || nPieces > static_cast<int64_t>(kMaxPolyPoints) ||
      !r.Has(28, nVer * 16 + nPieces * (mode == 2 ? 12 : 8))) {
    r.shortRead = true;
    return;
  }
  if (inPath || mode > 1) return;
  for (int64_t i = 0; i < nPieces; ++i) {
    const int64_t q = 28 + nVer * 16 + i * 8;
    const int64_t ia = r.U32(q), ib = r.U32(q + 4);
    if (ia >= nVer || ib >= nVer) continue;
    auto vertex = [&](int64_t k) {
      const int64_t o = 28 + k * 16;
      const TPoint p = ToPoint(Map(r.I32(o), r.I32(o + 4)));
      return TTriVertex{p.X, p.Y, r.U16(o + 8), r.U16(o + 10), r.U16(o + 12), r.U16(o + 14)};
    };
    const TTriVertex a = vertex(ia), b = vertex(ib);
    // Corners in canvas order; the colours run from the smaller coordinate.
    const bool across = mode == 0;
    const TTriVertex& first = (across ? a.x <= b.x : a.y <= b.y) ? a : b;
    const TTriVertex& last = &first == &a ? b : a;
    TTriVertex v[2] = {first, last};
    v[0].x = std::min(a.x, b.x);
    v[0].y = std::min(a.y, b.y);
    v[1].x = std::max(a.x, b.x);
    v[1].y = std::max(a.y, b.y);
    const TGradientRect g{0, 1};
    GradientFill(c, v, 2, &g, 1, across ? GRADIENT_FILL_RECT_H : GRADIENT_FILL_RECT_V);
  }
}

// --- pattern brushes ---------------------------------------------------------------------------

std::shared_ptr<TBitmap> Player::PatternFromDIB(const uint8_t* dib, int64_t n, bool mono) {
  TDIBLayout lay;
  try {
    lay = ReadDIBLayout(dib, n);
  } catch (const EInvalidGraphic&) {
    return nullptr;
  }
  if (lay.Width <= 0 || lay.Height <= 0 || int64_t{lay.Width} * lay.Height > kMaxPatternPixels) return nullptr;
  auto bmp = std::make_shared<TBitmap>();
  try {
    bmp->LoadFromDIB(dib, n);
  } catch (const EInvalidGraphic&) {
    return nullptr;
  }
  if (bmp->Empty()) return nullptr;
  // A colour pattern of one bit keeps the colours of its table; only a
  // monochrome brush takes the text and background colours.
  if (bmp->FormatBits() == 1 && !mono) bmp->SetPixelFormat(pf24bit);
  return bmp;
}

// --- objects ---------------------------------------------------------------------------------

int32_t Player::AddWmfObject(const GdiObj& o) {
  for (size_t i = 0; i < objects.size(); ++i)
    if (objects[i].kind == okNone) {
      objects[i] = o;
      return static_cast<int32_t>(i);
    }
  return -1;
}

// The stock brushes of an EMF (index 0x80000000 + n).
std::optional<BrushObj> StockBrush(uint32_t n) {
  switch (n) {
    case 0: return BrushObj{0, 0xFFFFFF, 0, {}};
    case 1: return BrushObj{0, 0xC0C0C0, 0, {}};
    case 2: return BrushObj{0, 0x808080, 0, {}};
    case 3: return BrushObj{0, 0x404040, 0, {}};
    case 4: return BrushObj{0, 0x000000, 0, {}};
    case 5: return BrushObj{1, 0, 0, {}};
    default: return std::nullopt;
  }
}

std::optional<BrushObj> Player::BrushAt(uint32_t index) const {
  if (emf && (index & 0x80000000u)) return StockBrush(index & 0x7FFFFFFFu);
  if (index < objects.size() && objects[index].kind == okBrush) return objects[index].brush;
  return std::nullopt;
}

const std::vector<LRect>* Player::RegionAt(uint32_t index) const {
  if (index < objects.size() && objects[index].kind == okRegion && objects[index].region)
    return objects[index].region.get();
  return nullptr;
}

void Player::SelectObject(uint32_t index) {
  if (emf && (index & 0x80000000u)) {
    if (const auto b = StockBrush(index & 0x7FFFFFFFu)) {
      dc.brush = *b;
      return;
    }
    switch (index & 0x7FFFFFFFu) {
      case 6: dc.pen = {PS_SOLID, 0, 0xFFFFFF}; break;
      case 7: dc.pen = {PS_SOLID, 0, 0}; break;
      case 8: dc.pen = {PS_NULL, 0, 0}; break;
      case 10:
      case 11:
      case 16: dc.font = FontObj{0, 0, 400, false, false, false, "Liberation Mono"}; break;
      case 12:
      case 13:
      case 14:
      case 17: dc.font = FontObj{0, 0, 400, false, false, false, "Liberation Sans"}; break;
      default: break;
    }
    return;
  }
  if (index >= objects.size()) return;
  const GdiObj& o = objects[index];
  if (o.kind == okPen) dc.pen = o.pen;
  if (o.kind == okBrush) dc.brush = o.brush;
  if (o.kind == okFont) dc.font = o.font;
  // A region selected into the device context becomes the clip.
  if (o.kind == okRegion && o.region && RegionAffordable(o.region->size()))
    SetClipRegion(DeviceRegion(*o.region), RGN_COPY);
}

void Player::DeleteObject(uint32_t index) {
  if (index < objects.size()) objects[index] = GdiObj{};
}

void Player::SaveDC() {
  if (saved.size() < kMaxSavedStates) saved.push_back(dc);
}

void Player::RestoreDC(int32_t n) {
  if (saved.empty()) return;
  size_t target;
  if (n < 0) {
    const int64_t back = -static_cast<int64_t>(n);
    if (back > static_cast<int64_t>(saved.size())) return;
    target = saved.size() - static_cast<size_t>(back);
  } else {
    if (n == 0 || static_cast<size_t>(n) > saved.size()) return;
    target = static_cast<size_t>(n) - 1;
  }
  dc = saved[target];
  saved.resize(target);
  ApplyClip();
}

}  // namespace metafile_detail

// --- TMetafile -------------------------------------------------------------------------------

void TMetafile::SetWidth(int32_t Value) {
  if (Value == fWidth) return;
  fWidth = Value;
  Changed();
}

void TMetafile::SetHeight(int32_t Value) {
  if (Value == fHeight) return;
  fHeight = Value;
  Changed();
}

void TMetafile::Clear() {
  fData.clear();
  fEnhanced = false;
  fWidth = fHeight = fMMWidth = fMMHeight = 0;
}

void TMetafile::LoadFromBytes(const uint8_t* Data, int64_t Size) {
  bool enh = false;
  int32_t w = 0, h = 0, mw = 0, mh = 0;
  if (!MetafileSize(Data, Size, enh, w, h, mw, mh)) {
    Clear();
    throw EInvalidGraphic("Metafile is not valid");
  }
  fData.assign(Data, Data + Size);
  fEnhanced = enh;
  fWidth = w;
  fHeight = h;
  fMMWidth = mw;
  fMMHeight = mh;
  Changed();
}

void TMetafile::LoadFromStream(TStream& Stream) {
  const int64_t n = Stream.Size() - Stream.Position();
  if (n <= 0 || n > (int64_t{1} << 31)) {
    Clear();
    throw EInvalidGraphic("Metafile is not valid");
  }
  std::vector<uint8_t> buf(static_cast<size_t>(n));
  Stream.ReadBuffer(buf.data(), n);
  LoadFromBytes(buf.data(), n);
}

void TMetafile::SaveToStream(TStream& Stream) {
  if (!fData.empty()) Stream.WriteBuffer(fData.data(), static_cast<int64_t>(fData.size()));
}

void TMetafile::Draw(TCanvas* ACanvas, const TRect& Rect) {
  const TMetafilePlayResult r = PlayMetafileBytes(ACanvas, Rect, fData.data(), static_cast<int64_t>(fData.size()));
  fLastComplete = r.Complete;
}

}  // namespace plat
