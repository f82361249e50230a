// The metafile record player (WMF and EMF) over TCanvas. See metafile.h.
//
// Coordinates go logical -> (EMF: world transform) -> mapping mode (window and
// viewport) -> the picture frame -> the destination rectangle, all in double
// precision; the canvas receives destination coordinates, clamped so that a
// hostile coordinate never overflows an int. Every record is bounds-checked
// through the Rec reader, which answers 0 for anything past the record.
#include "platform/graphics/metafile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/core/codepages.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/blit.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/raster_p.h"
#include "platform/graphics/region.h"
#include "platform/graphics/text.h"

namespace plat {

namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7u;
constexpr uint32_t kEmfSignature = 0x464D4520u;  // " EMF"
constexpr double kScreenPpi = 96.0;
constexpr int64_t kMaxObjects = 65536;
constexpr size_t kMaxSavedStates = 1024;
constexpr size_t kMaxPathPoints = 1'000'000;
constexpr size_t kMaxPolyPoints = 1'000'000;
// Pattern brushes larger than this (in pixels) fill grey: the canvas maps
// the whole pattern for every fill.
constexpr int64_t kMaxPatternPixels = 256 * 256;
// Rectangles of regions mapped and filled over one playback, beyond which
// region records are skipped (a small region painted again and again is
// cheap; a huge one painted by every record is not).
constexpr int64_t kRegionBudget = 4'000'000;

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// A record's bytes: reads past its end give 0 and mark the record short.
struct Rec {
  const uint8_t* p = nullptr;
  int64_t n = 0;
  mutable bool shortRead = false;
  bool Has(int64_t off, int64_t len) const {
    const bool ok = off >= 0 && len >= 0 && off <= n && len <= n - off;
    if (!ok) shortRead = true;
    return ok;
  }
  uint32_t U32(int64_t off) const { return Has(off, 4) ? Get32(p + off) : 0; }
  int32_t I32(int64_t off) const { return static_cast<int32_t>(U32(off)); }
  uint16_t U16(int64_t off) const { return Has(off, 2) ? Get16(p + off) : 0; }
  int16_t I16(int64_t off) const { return static_cast<int16_t>(U16(off)); }
  uint8_t U8(int64_t off) const { return Has(off, 1) ? p[off] : 0; }
  float F32(int64_t off) const {
    const uint32_t u = U32(off);
    float f;
    std::memcpy(&f, &u, 4);
    return std::isfinite(f) ? f : 0.0f;
  }
};

struct DPt {
  double x = 0, y = 0;
};

int32_t ClampInt(double v) {
  if (!(v == v)) return 0;
  return static_cast<int32_t>(std::lround(std::clamp(v, -8.0e6, 8.0e6)));
}

TPoint ToPoint(const DPt& d) { return TPoint{ClampInt(d.x), ClampInt(d.y)}; }

// The cubic Bézier curve from p0 through the control points a and b to e, as
// 16 points after p0.
void AppendBezier(std::vector<DPt>& out, const DPt& p0, const DPt& a, const DPt& b, const DPt& e) {
  for (int k = 1; k <= 16; ++k) {
    const double t = k / 16.0, u = 1 - t;
    out.push_back({u * u * u * p0.x + 3 * u * u * t * a.x + 3 * u * t * t * b.x + t * t * t * e.x,
                   u * u * u * p0.y + 3 * u * u * t * a.y + 3 * u * t * t * b.y + t * t * t * e.y});
  }
}

struct PenObj {
  uint32_t style = PS_SOLID;
  double width = 0;  // logical units; 0 = one pixel
  TColorRef color = 0;
};
struct BrushObj {
  uint32_t style = 0;  // BS_SOLID 0, BS_NULL 1, BS_HATCHED 2, patterns 3, 5, 6
  TColorRef color = 0xFFFFFF;
  uint32_t hatch = 0;
  // A pattern brush's tile (style 3); a 1-bit tile paints its 0 bits in the
  // text colour and its 1 bits in the background colour.
  std::shared_ptr<TBitmap> pattern;
};
struct FontObj {
  double height = 0;  // logical units (negative: character height)
  int32_t escapement = 0;
  int32_t weight = 400;
  bool italic = false, underline = false, strike = false;
  std::string face;
};
enum ObjKind : uint8_t { okNone, okPen, okBrush, okFont, okRegion, okOther };
// A region's rectangles in logical units (right and bottom exclusive).
struct LRect {
  double l = 0, t = 0, r = 0, b = 0;
};
struct GdiObj {
  ObjKind kind = okNone;
  PenObj pen;
  BrushObj brush;
  FontObj font;
  std::shared_ptr<const std::vector<LRect>> region;
};

struct DCState {
  PenObj pen{PS_SOLID, 0, 0};
  BrushObj brush{0, 0xFFFFFF, 0, {}};
  FontObj font;
  TColorRef textColor = 0;
  TColorRef bkColor = 0xFFFFFF;
  int32_t bkMode = OPAQUE;
  int32_t polyFill = ALTERNATE;
  uint32_t textAlign = 0;
  int32_t rop2 = 13;  // R2_COPYPEN
  int32_t mapMode = 1;
  DPt winOrg{0, 0}, winExt{1, 1}, vpOrg{0, 0}, vpExt{1, 1};
  bool winSet = false;
  TXForm world;
  std::optional<TRegion> clip;  // in canvas pixels
  DPt cur{0, 0};                // logical
  bool arcClockwise = false;    // SETARCDIRECTION AD_CLOCKWISE
};

struct Figure {
  std::vector<DPt> pts;  // destination coordinates
  bool closed = false;
};

class Player {
 public:
  Player(TCanvas* C, const TRect& Dest, const uint8_t* D, int64_t N, int64_t MaxRecords)
      : c(C), dest(Dest), data(D), size(N), maxRecords(MaxRecords) {}

  TMetafilePlayResult Play();

 private:
  // --- mapping -------------------------------------------------------------
  DPt MapModeScale() const;
  DPt ToDevice(double x, double y) const;
  DPt Map(double x, double y) const;
  // The destination pixels per logical unit (for widths and heights).
  double LinearScale() const;
  double ScaleY() const;
  bool AxisAligned() const;
  bool Huge(const DPt& a, const DPt& b) const;

  // --- state to canvas -------------------------------------------------------
  void ApplyPen();
  void ApplyBrush();
  void ApplyFont();
  void ApplyClip();
  int32_t PenModeOfRop2() const;

  // --- drawing -------------------------------------------------------------
  // The canvas's drawing area widened by Margin pixels, and how far the
  // current pen reaches beyond a path.
  detail::DBox Window(double Margin) const;
  double PenReach();
  // A path in destination coordinates with the current pen, cut to what
  // can show.
  void StrokeDest(const std::vector<DPt>& d, bool closed);
  void PolylineL(const std::vector<DPt>& logical, bool closed);
  void PolygonDest(const std::vector<std::vector<DPt>>& contours, bool fill, bool outline);
  void ShapeRect(double l, double t, double r, double b, int kind, double rw = 0, double rh = 0);
  // The ellipse of centre (cx, cy) and semi-axes ax, ay (logical units) as
  // destination points, within a quarter pixel of the curve where it can
  // show.
  std::vector<DPt> EllipsePoints(double cx, double cy, double ax, double ay);
  void ArcLike(int kind, double l, double t, double r, double b, double xs, double ys, double xe, double ye);
  void Text(double x, double y, const std::string& utf8, uint32_t options, const TRect* rect);
  void DrawDIB(double xd, double yd, double wd, double hd, int32_t xs, int32_t ys, int32_t ws, int32_t hs,
               const Rec& r, int64_t offBmi, int64_t cbBmi, int64_t offBits, int64_t cbBits, uint32_t rop);
  void DrawPackedDIB(double xd, double yd, double wd, double hd, int32_t xs, int32_t ys, int32_t ws, int32_t hs,
                     const uint8_t* dib, int64_t n, uint32_t rop);
  void PatBltL(double x, double y, double w, double h, uint32_t rop);
  void ClipRectL(double l, double t, double r, double b, bool exclude);
  // Lines from the current position through the points (in a path bracket:
  // the current figure goes on); the current position becomes the last.
  void LinesToL(const std::vector<DPt>& logical);
  // The arc of the ellipse in (l, t, r, b) from the ray towards (xs, ys) to
  // the ray towards (xe, ye), counter-clockwise, as logical points.
  std::vector<DPt> ArcPointsL(double l, double t, double r, double b, double xs, double ys, double xe, double ye) const;
  void AngleArc(const Rec& r);
  void PolyDraw(const Rec& r, bool small);

  // regions
  TRegion DeviceRegion(const std::vector<LRect>& rects);
  bool RegionAffordable(size_t rects);
  void PaintRegion(const TRegion& rgn, const BrushObj& brush);
  void FrameRegion(const TRegion& rgn, const BrushObj& brush, double w, double h);
  void InvertRegion(const TRegion& rgn);
  std::optional<BrushObj> BrushAt(uint32_t index) const;
  const std::vector<LRect>* RegionAt(uint32_t index) const;
  void WmfRegionRecord(uint16_t func, const Rec& r);
  void EmfRegionRecord(uint32_t type, const Rec& r);
  void GradientRects(const Rec& r);
  static std::shared_ptr<const std::vector<LRect>> EmfRegionData(const Rec& r, int64_t off, int64_t cb);
  static std::shared_ptr<TBitmap> PatternFromDIB(const uint8_t* dib, int64_t n, bool mono);
  void SetClipRegion(const TRegion& rgn, int32_t mode);
  void OffsetClipL(double dx, double dy);
  void FloodFillL(double x, double y, TColorRef color, bool surface);
  static void ScaleExtent(DPt& ext, double xNum, double xDenom, double yNum, double yDenom);

  // path helpers
  void PathMoveTo(const DPt& d);
  void PathLineTo(const DPt& d);
  std::vector<std::vector<DPt>> PathContours() const;

  // --- objects -------------------------------------------------------------
  int32_t AddWmfObject(const GdiObj& o);
  void SelectObject(uint32_t index);
  void DeleteObject(uint32_t index);
  void SaveDC();
  void RestoreDC(int32_t n);

  // --- records -------------------------------------------------------------
  bool PlayWmf(int64_t start);
  bool PlayEmf();
  void WmfRecord(uint16_t func, const Rec& r, uint32_t words);
  void EmfRecord(uint32_t type, const Rec& r);
  void EmfPoly(uint32_t type, const Rec& r, bool small);
  void EmfPolyPoly(uint32_t type, const Rec& r, bool small);

  TCanvas* c;
  TRect dest;
  const uint8_t* data;
  int64_t size;
  int64_t maxRecords;
  int64_t records = 0;
  bool emf = false;
  // The picture frame in device units (EMF) or logical units (WMF).
  double frameL = 0, frameT = 0, frameW = 1, frameH = 1;
  DPt devPerMm{96 / 25.4, 96 / 25.4};
  DCState dc;
  std::vector<DCState> saved;
  std::vector<GdiObj> objects;
  // Path bracket (EMF).
  bool inPath = false;
  std::vector<Figure> path;
  bool pathValid = false;
  bool textFailed = false;
  std::optional<TRegion> baseClip;
  TPoint canvasOrigin{0, 0};
  int64_t regionWork = 0;
};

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

// --- WMF ---------------------------------------------------------------------------------------

std::string WmfText(const Rec& r, int64_t off, int64_t count) {
  if (count <= 0 || !r.Has(off, count)) return {};
  std::string s(reinterpret_cast<const char*>(r.p + off), static_cast<size_t>(count));
  return AnsiToUtf8(s);
}

void Player::WmfRecord(uint16_t func, const Rec& r, uint32_t words) {
  // r starts at the record's parameters.
  switch (func) {
    case 0x020B: dc.winOrg = {double(r.I16(2)), double(r.I16(0))}; dc.winSet = true; break;
    case 0x020F:  // OFFSETWINDOWORG
      dc.winOrg = {dc.winOrg.x + r.I16(2), dc.winOrg.y + r.I16(0)};
      break;
    case 0x0410:  // SCALEWINDOWEXT: y denominator, y numerator, x denominator, x numerator
      ScaleExtent(dc.winExt, r.I16(6), r.I16(4), r.I16(2), r.I16(0));
      break;
    case 0x0220: OffsetClipL(r.I16(2), r.I16(0)); break;                    // OFFSETCLIPRGN
    case 0x0419: FloodFillL(r.I16(6), r.I16(4), r.U32(0), false); break;    // FLOODFILL
    case 0x0548: FloodFillL(r.I16(8), r.I16(6), r.U32(2), r.U16(0) == 1); break;  // EXTFLOODFILL
    case 0x020C:
      dc.winExt = {double(r.I16(2)), double(r.I16(0))};
      if (dc.winExt.x == 0) dc.winExt.x = 1;
      if (dc.winExt.y == 0) dc.winExt.y = 1;
      dc.winSet = true;
      break;
    case 0x0103: dc.mapMode = r.I16(0); break;
    case 0x0201: dc.bkColor = r.U32(0); break;
    case 0x0102: dc.bkMode = r.I16(0) == TRANSPARENT ? TRANSPARENT : OPAQUE; break;
    case 0x0106: dc.polyFill = r.I16(0) == WINDING ? WINDING : ALTERNATE; break;
    case 0x0104: dc.rop2 = r.I16(0); break;
    case 0x0209: dc.textColor = r.U32(0); break;
    case 0x012E: dc.textAlign = r.U16(0); break;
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
      int64_t off = 2 + np * 2;
      std::vector<std::vector<DPt>> contours;
      int64_t total = 0;
      for (int64_t k = 0; k < np; ++k) {
        const int64_t cnt = r.U16(2 + k * 2);
        total += cnt;
        if (total > static_cast<int64_t>(kMaxPolyPoints) || !r.Has(off, cnt * 4)) return;
        std::vector<DPt> ct;
        for (int64_t i = 0; i < cnt; ++i) ct.push_back(Map(r.I16(off + i * 4), r.I16(off + i * 4 + 2)));
        off += cnt * 4;
        contours.push_back(std::move(ct));
      }
      PolygonDest(contours, true, true);
      break;
    }
    case 0x041B:
    case 0x0418:
      ShapeRect(r.I16(6), r.I16(4), r.I16(2), r.I16(0), func == 0x041B ? 0 : 1);
      break;
    case 0x061C: ShapeRect(r.I16(10), r.I16(8), r.I16(6), r.I16(4), 2, r.I16(2), r.I16(0)); break;
    case 0x0817:
    case 0x081A:
    case 0x0830:
      ArcLike(func == 0x0817 ? 0 : func == 0x0830 ? 1 : 2, r.I16(14), r.I16(12), r.I16(10), r.I16(8), r.I16(6),
              r.I16(4), r.I16(2), r.I16(0));
      break;
    case 0x0521: {
      const int64_t n = r.I16(0);
      if (n <= 0) break;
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
      const bool hasRect = (opts & (ETO_OPAQUE | ETO_CLIPPED)) != 0;
      if (hasRect) {
        rc = TRect{r.I16(8), r.I16(10), r.I16(12), r.I16(14)};
        off += 8;
      }
      if (n <= 0 && !hasRect) break;
      Text(x, y, WmfText(r, off, n), opts, hasRect ? &rc : nullptr);
      break;
    }
    case 0x001E: SaveDC(); break;
    case 0x0127: RestoreDC(r.I16(0)); break;
    case 0x0416: ClipRectL(r.I16(6), r.I16(4), r.I16(2), r.I16(0), false); break;
    case 0x0415: ClipRectL(r.I16(6), r.I16(4), r.I16(2), r.I16(0), true); break;
    case 0x041F: {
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
      const int32_t ys = r.I16(4), xs = r.I16(6);
      const double h = r.I16(8), w = r.I16(10), yd = r.I16(12), xd = r.I16(14);
      if (r.n > 16)
        DrawPackedDIB(xd, yd, w, h, xs, ys, static_cast<int32_t>(w), static_cast<int32_t>(h), r.p + 16, r.n - 16, rop);
      break;
    }
    case 0x0F43: {  // STRETCHDIB
      const uint32_t rop = r.U32(0);
      const int32_t hs = r.I16(6), ws = r.I16(8), ys = r.I16(10), xs = r.I16(12);
      const double hd = r.I16(14), wd = r.I16(16), yd = r.I16(18), xd = r.I16(20);
      if (r.n > 22) DrawPackedDIB(xd, yd, wd, hd, xs, ys, ws, hs, r.p + 22, r.n - 22, rop);
      break;
    }
    default: break;
  }
}

bool Player::PlayWmf(int64_t start) {
  // META_HEADER: 18 bytes.
  if (size - start < 18) return false;
  const uint16_t headerWords = Get16(data + start + 2);
  const uint16_t numObjects = Get16(data + start + 10);
  objects.assign(std::min<int64_t>(numObjects, kMaxObjects), GdiObj{});
  int64_t pos = start + static_cast<int64_t>(headerWords) * 2;
  if (headerWords < 9 || pos > size) return false;
  while (pos + 6 <= size) {
    const uint32_t words = Get32(data + pos);
    const uint16_t func = Get16(data + pos + 4);
    if (func == 0) return true;  // META_EOF
    if (words < 3 || static_cast<int64_t>(words) * 2 > size - pos) return false;  // outside the file
    if (++records > maxRecords) return false;
    Rec r{data + pos + 6, static_cast<int64_t>(words) * 2 - 6};
    WmfRecord(func, r, words);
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
      DPt p0 = dc.cur;
      if (kind == 2) {
        p0 = pts[0];
        i = 1;
      }
      flat.push_back(p0);
      for (; i + 2 < pts.size() + 0 && i + 2 <= pts.size() - 1; i += 3) {
        AppendBezier(flat, p0, pts[i], pts[i + 1], pts[i + 2]);
        p0 = pts[i + 2];
      }
      if (inPath) {
        if (kind == 2) PathMoveTo(Map(flat[0].x, flat[0].y));
        for (size_t k = 1; k < flat.size(); ++k) PathLineTo(Map(flat[k].x, flat[k].y));
      } else {
        PolylineL(flat, false);
      }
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
    PolygonDest(d, true, true);
  } else {
    for (auto& ct : contours) PolylineL(ct, false);
  }
}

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
      if (!pathValid) break;
      const auto contours = PathContours();
      if (type == 64) {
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
      if (mode == RGN_COPY && cb == 0) {
        dc.clip.reset();
        ApplyClip();
        break;
      }
      if (cb < 32 || !r.Has(8, cb)) break;
      const int64_t count = r.U32(8 + 8);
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
      const int32_t ws = type == 77 ? r.I32(92) : static_cast<int32_t>(wd);
      const int32_t hs = type == 77 ? r.I32(96) : static_cast<int32_t>(hd);
      DrawDIB(xd, yd, wd, hd, xs, ys, ws, hs, r, offBmi, cbBmi, offBits, cbBits, rop);
      break;
    }
    case 80: {  // SETDIBITSTODEVICE
      const double xd = r.I32(16), yd = r.I32(20);
      const int32_t xs = r.I32(24), ys = r.I32(28), ws = r.I32(32), hs = r.I32(36);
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
    if (n < 8 || (n & 3) != 0 || static_cast<int64_t>(n) > size - pos) return false;  // outside the file
    if (++records > maxRecords) return false;
    if (type == 14) return true;  // EMR_EOF
    if (type != 1) {
      Rec r{data + pos + 8, static_cast<int64_t>(n) - 8};
      EmfRecord(type, r);
      if (r.shortRead) return false;
    }
    pos += n;
  }
  return pos == size;
}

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
  W = std::max<int32_t>(1, static_cast<int32_t>(std::lround(W * scale)));
  H = std::max<int32_t>(1, static_cast<int32_t>(std::lround(H * scale)));
}

Header ReadHeader(const uint8_t* d, int64_t n) {
  Header h;
  if (!d || n < 18) return h;
  if (n >= 88 && Get32(d) == 1 && Get32(d + 40) == kEmfSignature) {
    const int32_t fl = static_cast<int32_t>(Get32(d + 24)), ft = static_cast<int32_t>(Get32(d + 28));
    const int32_t fr = static_cast<int32_t>(Get32(d + 32)), fb = static_cast<int32_t>(Get32(d + 36));
    const double devX = static_cast<int32_t>(Get32(d + 72)), devY = static_cast<int32_t>(Get32(d + 76));
    const double mmX = static_cast<int32_t>(Get32(d + 80)), mmY = static_cast<int32_t>(Get32(d + 84));
    h.emf = true;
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
      h.w = br - bl + 1;
      h.h = bb - bt + 1;
    }
    h.mmW = static_cast<int32_t>(std::clamp(h.w / h.devPerMm.x * 100, 0.0, 2.0e9));
    h.mmH = static_cast<int32_t>(std::clamp(h.h / h.devPerMm.y * 100, 0.0, 2.0e9));
    h.width = static_cast<int32_t>(std::clamp(std::lround(h.mmW * kScreenPpi / 2540.0), 0L, 1L << 30));
    h.height = static_cast<int32_t>(std::clamp(std::lround(h.mmH * kScreenPpi / 2540.0), 0L, 1L << 30));
    h.ok = h.w > 0 && h.h > 0;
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
    if (inch == 0) inch = 1440;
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
    h.width = static_cast<int32_t>(h.w);
    h.height = static_cast<int32_t>(h.h);
    h.mmW = static_cast<int32_t>(std::lround(h.w * 2540.0 / kScreenPpi));
    h.mmH = static_cast<int32_t>(std::lround(h.h * 2540.0 / kScreenPpi));
  }
  if (h.w <= 0) h.w = 1;
  if (h.h <= 0) h.h = 1;
  h.ok = true;
  LimitOwnSize(h.width, h.height);
  return h;
}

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
    dc.winOrg = {h.l, h.t};
    dc.winExt = {h.w, h.h};
  }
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

}  // namespace

TMetafilePlayResult PlayMetafileBytes(TCanvas* Canvas, const TRect& Dest, const uint8_t* Data, int64_t Size,
                                      int64_t MaxRecords) {
  if (!Canvas || !Data || Size <= 0 || Dest.Right <= Dest.Left || Dest.Bottom <= Dest.Top) return {};
  Player p(Canvas, Dest, Data, Size, MaxRecords);
  return p.Play();
}

bool MetafileSize(const uint8_t* Data, int64_t Size, bool& Enhanced, int32_t& Width, int32_t& Height,
                  int32_t& MMWidth, int32_t& MMHeight) {
  const Header h = ReadHeader(Data, Size);
  if (!h.ok) return false;
  Enhanced = h.emf;
  Width = h.width;
  Height = h.height;
  MMWidth = h.mmW;
  MMHeight = h.mmH;
  return true;
}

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
