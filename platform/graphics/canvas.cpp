// TCanvas: state, clipping, transforms, pixels, lines and shapes. Text is in
// text.cpp, pictures and copies in blit.cpp.
#include "platform/graphics/canvas.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/raster_p.h"

namespace plat {

using detail::AxisAligned;
using detail::CanvasAccess;
using detail::Contour;
using detail::DPoint;
using detail::Painter;
using detail::PaintSource;
using detail::RoundCoord;
using detail::SpanList;

// ---------------------------------------------------------------------------
// Internals shared with the other drawing files

namespace detail {

// Gives CreateHandle one chance to supply a target when none is set, then looks again. Throws
// EInvalidOperation if there is still none, so callers may use the returned reference without a
// check.
TBitmap& CanvasAccess::RequireTarget(TCanvas& c) {
  if (!c.fTarget) c.CreateHandle();
  if (!c.fTarget) throw EInvalidOperation(msg::NoCanvas);
  return *c.fTarget;
}

// Maps a point counted in pixel centres, where 3 means the middle of pixel 3. The world transform
// counts only in GM_ADVANCED, while the viewport origin is added afterwards in both modes. With
// eM11 = 2, no offset and a viewport origin of 10, x = 3 gives 16.
DPoint CanvasAccess::MapCentre(const TCanvas& c, double x, double y) {
  if (c.fGraphicsMode == GM_ADVANCED) {
    const TXForm& m = c.fXForm;
    const double nx = x * m.eM11 + y * m.eM21 + m.eDx;
    const double ny = x * m.eM12 + y * m.eM22 + m.eDy;
    x = nx;
    y = ny;
  }
  return {x + c.fViewportOrg.X, y + c.fViewportOrg.Y};
}

// Maps a point counted in pixel edges, where 0 is the left edge of pixel 0. The half-pixel shift
// around MapCentre keeps edges and centres consistent under scaling. At scale 2, edges 0 and 1 map
// to -0.5 and 1.5, an interval centred on 0.5, the middle of pixel 0.
DPoint CanvasAccess::MapCorner(const TCanvas& c, double x, double y) {
  if (!HasTransform(c)) return {x + c.fViewportOrg.X, y + c.fViewportOrg.Y};
  const DPoint p = MapCentre(c, x - 0.5, y - 0.5);
  return {p.x + 0.5, p.y + 0.5};
}

// Resolves the brush into values in the target's own pixel format before any pixel is painted.
// With useRop the fill obeys the pen's mode, as the outlined shapes need; FillRect, FrameRect and
// FloodFill pass false and copy.
PaintSource CanvasAccess::BrushSource(TCanvas& c, Painter& p, bool useRop) {
  PaintSource s;
  s.mode = useRop ? c.fPen->Mode() : pmCopy;
  s.origin = c.fBrushOrigin;
  TBrush& b = *c.fBrush;
  // A non-empty bitmap wins over the brush's style and colour, which are then not looked at.
  if (TBitmap* pat = b.Bitmap(); pat && !pat->Empty()) {
    s.kind = PaintSource::Pattern;
    s.pattern = pat;
    const int32_t w = pat->Width(), h = pat->Height();
    s.patternValues.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    TPixelMap src(*pat);
    const uint32_t fg = p.Map().FromColor(c.fTextColor), bk = p.Map().FromColor(c.fBkColor);
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* row = pat->ScanLine(y);
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t v = GetPixelValue(row, x, pat->FormatBits());
        // A one-bit pattern carries no colours of its own here: clear bits take the text colour
        // and set bits the background colour. Deeper patterns go through their own pixel map to
        // RGB and from there to the target's format.
        s.patternValues[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
            pat->FormatBits() == 1 ? (v ? bk : fg) : p.Map().FromRGB(src.ToRGB(v));
      }
    }
    return s;
  }
  switch (b.Style()) {
    case bsClear: s.kind = PaintSource::None; break;
    case bsSolid:
      s.kind = PaintSource::Solid;
      s.value = p.Map().FromColor(b.Color());
      break;
    // Every remaining style is a hatch, which needs the background colour and mode as well as the
    // line colour.
    default:
      s.kind = PaintSource::Hatch;
      s.hatch = b.Style();
      s.value = p.Map().FromColor(b.Color());
      s.bkValue = p.Map().FromColor(c.fBkColor);
      s.opaque = c.fBkMode == OPAQUE;
      break;
  }
  return s;
}

// Any visible style yields a solid source. Dashes exist only in ThinPen, so whatever is filled
// from this source, such as a wide stroke, comes out unbroken.
PaintSource CanvasAccess::PenSource(TCanvas& c, Painter& p) {
  PaintSource s;
  s.kind = c.fPen->Style() == psClear ? PaintSource::None : PaintSource::Solid;
  s.value = p.Map().FromColor(c.fPen->Color());
  s.mode = c.fPen->Mode();
  return s;
}

}  // namespace detail

namespace {

// One drawing call: the painter over the target, change events around it.
struct DrawCall {
  TCanvas& c;
  Painter p;
  // RequireTarget runs in the initialiser list, so if it throws, neither the changing nor the
  // changed event fires.
  explicit DrawCall(TCanvas& canvas) : c(canvas), p(CanvasAccess::RequireTarget(canvas), CanvasAccess::Clip(canvas)) {
    CanvasAccess::Changing(c);
  }
  // Runs on every way out of a drawing method, early returns included, so each Changing is paired
  // with a Changed even if no pixel was painted.
  ~DrawCall() { CanvasAccess::Changed(c); }
  DrawCall(const DrawCall&) = delete;
  DrawCall& operator=(const DrawCall&) = delete;
};

// Cosmetic dash patterns in pixels (on, off, on, off ...).
const std::vector<int>* DashPattern(TPenStyle s) {
  static const std::vector<int> dash{18, 6}, dot{3, 3}, dashDot{9, 6, 3, 6}, dashDotDot{9, 3, 3, 3, 3, 3},
      alternate{1, 1};
  switch (s) {
    case psDash: return &dash;
    case psDot: return &dot;
    case psDashDot: return &dashDot;
    case psDashDotDot: return &dashDotDot;
    case psAlternate: return &alternate;
    default: return nullptr;
  }
}

// A one-pixel pen drawing runs of line pixels, keeping the dash phase along
// a path.
struct ThinPen {
  Painter& p;
  uint32_t value;
  uint32_t bkValue;
  bool opaque;
  TPenMode mode;
  const std::vector<int>* dashes;
  // Pixels travelled along the path so far. One ThinPen must serve a whole path, or the dashes
  // would restart at every corner.
  int64_t phase = 0;
  // Length of one full pattern. It stays 0 for a solid pen, which is why Pixel must return before
  // taking the remainder.
  int64_t period = 0;

  ThinPen(Painter& painter, TCanvas& c)
      : p(painter),
        value(painter.Map().FromColor(c.Pen()->Color())),
        bkValue(painter.Map().FromColor(c.BkColor())),
        opaque(c.BkMode() == OPAQUE),
        mode(c.Pen()->Mode()),
        dashes(DashPattern(c.Pen()->Style())) {
    if (dashes)
      for (int d : *dashes) period += d;
  }

  // Finds the run that the phase falls in by subtracting run lengths. For psDot {3, 3} at phase 4,
  // the first run leaves 1 and flips to "off", and 1 < 3 stops there, so the pixel is a gap. Gaps
  // are painted only in opaque mode.
  void Pixel(int32_t x, int32_t y) {
    if (!dashes) {
      p.Plot(x, y, value, mode);
      return;
    }
    int64_t pos = phase++ % period;
    bool on = true;
    for (int d : *dashes) {
      if (pos < d) break;
      pos -= d;
      on = !on;
    }
    if (on)
      p.Plot(x, y, value, mode);
    else if (opaque)
      p.Plot(x, y, bkValue, mode);
  }

  // Draws only the part of the line inside the painter's bounds, yet keeps the dashes where they
  // would fall if the whole line had been drawn.
  void Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    int64_t skipped = 0;
    const TRect window = p.Bounds();
    const int64_t before = phase;
    int64_t count = 0;
    detail::LinePixels(
        x0, y0, x1, y1,
        [&](int32_t x, int32_t y) {
          // The skipped count is read at the first delivered pixel, since it is not known before
          // LinePixels starts. Later pixels advance the phase through Pixel.
          if (count++ == 0) phase = before + skipped;
          Pixel(x, y);
        },
        &window, &skipped);
    // The dash phase runs on over the whole line, drawn or not.
    const int64_t total =
        std::max(std::llabs(static_cast<int64_t>(x1) - x0), std::llabs(static_cast<int64_t>(y1) - y0));
    // A line advances the phase by its longer side: from (0, 0) to (10, 4) it moves on by 10. The
    // 64-bit differences keep far-apart ends from overflowing.
    phase = before + total;
  }
};

// The pen width in target pixels (scaled by the world transform).
double PenWidth(TCanvas& c) {
  double w = c.Pen()->Width();
  if (CanvasAccess::HasTransform(c)) {
    const TXForm x = c.WorldTransform();
    // The root of the determinant is the mean scale factor, so a pen has one width even when the
    // axes scale differently. Scales of 2 and 8 give a determinant of 16 and a pen 4 times as
    // wide.
    w *= std::sqrt(std::fabs(static_cast<double>(x.eM11) * x.eM22 - static_cast<double>(x.eM12) * x.eM21));
  }
  return w;
}

// Judged after scaling: a pen of width 3 at scale 0.25 is 0.75 wide and therefore thin. The
// tolerance absorbs rounding in the square root.
bool ThinPenUsed(TCanvas& c) { return PenWidth(c) <= 1.0 + 1e-9; }

// Cap and join settings count only for geometric pens; the others are always round in both.
detail::CapStyle CapOf(const TPen& pen) {
  if (!pen.Geometric()) return detail::capRound;
  return pen.EndCap() == pecSquare ? detail::capSquare : pen.EndCap() == pecFlat ? detail::capFlat : detail::capRound;
}

detail::JoinStyle JoinOf(const TPen& pen) {
  if (!pen.Geometric()) return detail::joinRound;
  return pen.JoinStyle() == pjsBevel   ? detail::joinBevel
         : pen.JoinStyle() == pjsMiter ? detail::joinMiter
                                       : detail::joinRound;
}

// Device pixel of a logical point.
TPoint DevicePixel(TCanvas& c, int32_t x, int32_t y) {
  const DPoint d = CanvasAccess::MapCentre(c, x, y);
  return {RoundCoord(d.x), RoundCoord(d.y)};
}

// Strokes a path of logical points with the pen (thin or wide).
// A wide pen along a path in target space. What lies farther from the
// target than the pen can reach is cut away first (a square end reaches 0.71
// widths beyond a point, a miter 5), so a shape far larger than the target
// costs what shows of it.
void StrokeWide(DrawCall& dc, const std::vector<DPoint>& d, bool closed) {
  TCanvas& c = dc.c;
  const double w = PenWidth(c);
  const TRect& area = dc.p.Bounds();
  // Distance beyond the target at which a path can still touch it, plus 4 pixels to spare. For a
  // pen 10 wide it is 54 with miter joins and 11.5 otherwise.
  const double reach = (JoinOf(*c.Pen()) == detail::joinMiter ? 5 : 0.75) * w + 4;
  const detail::DBox box{area.Left - reach, area.Top - reach, area.Right + reach, area.Bottom + reach};
  std::vector<std::vector<DPoint>> pieces;
  std::vector<Contour> contours;
  // When CutPath returns false the path is stroked whole and keeps its closed flag. Otherwise each
  // piece is an open path, because joining its ends would draw a line that the shape does not
  // have.
  if (!detail::CutPath(d, closed, box, pieces)) {
    contours = detail::StrokePath(d, closed, w, CapOf(*c.Pen()), JoinOf(*c.Pen()));
  } else {
    for (const auto& piece : pieces) {
      auto part = detail::StrokePath(piece, false, w, CapOf(*c.Pen()), JoinOf(*c.Pen()));
      contours.insert(contours.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    }
  }
  // All contours go into one fill under the winding rule, so overlapping segments and joins merge
  // instead of cancelling. It also means a pixel is not combined twice in pen modes that depend on
  // what is already there.
  dc.p.Fill(detail::ScanPolygons(contours, WINDING, area.Top, area.Bottom), CanvasAccess::PenSource(c, dc.p));
}

// Takes the thin route by rounding each point to a pixel and joining them with a single ThinPen,
// or the wide route by handing unrounded points to StrokeWide. A clear pen or an empty path draws
// nothing.
void StrokeLogical(DrawCall& dc, const std::vector<TPoint>& pts, bool closed) {
  TCanvas& c = dc.c;
  if (c.Pen()->Style() == psClear || pts.empty()) return;
  if (ThinPenUsed(c)) {
    ThinPen pen(dc.p, c);
    std::vector<TPoint> d;
    d.reserve(pts.size());
    for (const TPoint& q : pts) d.push_back(DevicePixel(c, q.X, q.Y));
    for (size_t i = 0; i + 1 < d.size(); ++i) pen.Line(d[i].X, d[i].Y, d[i + 1].X, d[i + 1].Y);
    if (closed && d.size() > 1) pen.Line(d.back().X, d.back().Y, d[0].X, d[0].Y);
    return;
  }
  // Wide: the pen centred on the line through the pixel centres.
  std::vector<DPoint> d;
  for (const TPoint& q : pts) {
    const DPoint m = CanvasAccess::MapCentre(c, q.X, q.Y);
    // MapCentre counts from pixel centres but the scan conversion works on pixel edges, so the
    // centre of pixel 3 becomes 3.5.
    d.push_back({m.x + 0.5, m.y + 0.5});
  }
  StrokeWide(dc, d, closed);
}

// The same for a path already in target corner space (curves).
void StrokeDevice(DrawCall& dc, const std::vector<DPoint>& d, bool closed) {
  TCanvas& c = dc.c;
  if (c.Pen()->Style() == psClear || d.empty()) return;
  if (ThinPenUsed(c)) {
    ThinPen pen(dc.p, c);
    std::vector<TPoint> px;
    for (const DPoint& q : d) {
      // Undoes the half-pixel shift of corner space to get pixel numbers: 3.5 becomes pixel 3.
      const TPoint t{RoundCoord(q.x - 0.5), RoundCoord(q.y - 0.5)};
      // A flattened curve often has several points in one pixel. Dropping the repeats leaves only
      // segments that lead somewhere.
      if (px.empty() || !(px.back() == t)) px.push_back(t);
    }
    for (size_t i = 0; i + 1 < px.size(); ++i) pen.Line(px[i].X, px[i].Y, px[i + 1].X, px[i + 1].Y);
    if (closed && px.size() > 1) pen.Line(px.back().X, px.back().Y, px[0].X, px[0].Y);
    return;
  }
  StrokeWide(dc, d, closed);
}

// Spans of a logical rectangle [l, r) x [t, b) on the target.
SpanList RectSpans(DrawCall& dc, double l, double t, double r, double b) {
  // Callers inset rectangles without checking the result and rely on an inverted or empty one
  // giving no spans.
  if (r <= l || b <= t) return {};
  const TCanvas& c = dc.c;
  const DPoint p0 = CanvasAccess::MapCorner(c, l, t), p1 = CanvasAccess::MapCorner(c, r, t),
               p2 = CanvasAccess::MapCorner(c, r, b), p3 = CanvasAccess::MapCorner(c, l, b);
  // Scanned as a polygon of four mapped corners, so a rotated or sheared rectangle needs no
  // separate case.
  return detail::ScanPolygons({Contour{p0, p1, p2, p3}}, WINDING, dc.p.Bounds().Top, dc.p.Bounds().Bottom);
}

// Mapping a shape given as spans in "logical corner space" when a transform
// is set is not possible; curved shapes are scanned in target space after
// mapping their centre and radii, and AxisAligned (raster_p.h) false sends
// the caller to a polygon.

// An ellipse or rounded rectangle box mapped to the target (axis-aligned).
struct DBox {
  double l, t, r, b;
};
// Maps just two opposite corners, so the result fits the shape only when the transform is
// axis-aligned. The min and max put mirrored or swapped corners in order.
DBox MapBox(const TCanvas& c, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const DPoint a = CanvasAccess::MapCorner(c, x1, y1), b = CanvasAccess::MapCorner(c, x2, y2);
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

SpanList EllipseSpans(const DBox& bx, double grow, int32_t y0, int32_t y1) {
  return detail::ScanEllipse((bx.l + bx.r) / 2, (bx.t + bx.b) / 2, (bx.r - bx.l) / 2 + grow, (bx.b - bx.t) / 2 + grow,
                             y0, y1);
}

// cw and ch are full widths of the corner ellipse, so each changes by twice the growth while an
// edge moves by one. Shrinking a corner of 6 by 5 gives -4, which is clamped to 0, a square
// corner.
SpanList RoundRectSpans(const DBox& bx, double cw, double ch, double grow, int32_t y0, int32_t y1) {
  return detail::ScanRoundRect(bx.l - grow, bx.t - grow, bx.r + grow, bx.b + grow, std::max(0.0, cw + 2 * grow),
                               std::max(0.0, ch + 2 * grow), y0, y1);
}

// Fill and outline of a closed curved shape described by a span function of
// "grow" (pixels added on every side).
template <typename ShapeFn>
void DrawClosedShape(DrawCall& dc, ShapeFn shape) {
  TCanvas& c = dc.c;
  const bool pen = c.Pen()->Style() != psClear;
  const SpanList full = shape(0.0);
  const PaintSource brush = CanvasAccess::BrushSource(c, dc.p, true);
  if (!pen) {
    dc.p.Fill(full, brush);
    return;
  }
  const double w = PenWidth(c);
  SpanList ring, inner;
  if (w <= 1.0 + 1e-9) {
    // A thin outline is the edge pixels of the filled shape itself, so it stays within the shape's
    // box.
    ring = detail::BoundarySpans(full);
    inner = detail::SubtractSpans(full, ring);
  } else if (c.Pen()->Style() == psInsideFrame) {
    // The inside-frame pen takes its whole width from the interior, and the outer edge stays at
    // the box.
    inner = shape(-w);
    ring = detail::SubtractSpans(full, inner);
  } else {
    // The pen is centred on the middle of the outermost pixels, half a pixel inside the edge. For
    // w = 5 the shape grows by 2 outside and shrinks by 3 inside, which makes a ring 5 wide.
    const SpanList outer = shape((w - 1) / 2);
    inner = shape(-(w + 1) / 2);
    ring = detail::SubtractSpans(outer, inner);
  }
  dc.p.Fill(inner, brush);
  dc.p.Fill(ring, CanvasAccess::PenSource(c, dc.p));
}

// The points of the ellipse in a logical box as a polygon (any transform),
// in target corner space.
std::vector<DPoint> EllipsePolygon(const TCanvas& c, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double a0,
                                   double sweep, double inset = 0) {
  // The inset is in logical units and cannot push a radius below zero. The angles are the
  // ellipse's own parameter, as ArcAngles delivers them, not the angles of rays.
  const double cx = (x1 + x2) / 2.0, cy = (y1 + y2) / 2.0, rx = std::max(0.0, std::fabs(x2 - x1) / 2.0 - inset),
               ry = std::max(0.0, std::fabs(y2 - y1) / 2.0 - inset);
  std::vector<DPoint> pts = detail::ArcPoints(cx, cy, rx, ry, a0, sweep);
  // The points are computed in logical space and then mapped one by one, which lets the ellipse
  // follow rotation and shear.
  for (DPoint& p : pts) p = CanvasAccess::MapCorner(c, p.x, p.y);
  return pts;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and state

TCanvas::TCanvas() : fPen(new TPen), fBrush(new TBrush), fFont(new TFont) {
  // The handlers capture this canvas, so changes made directly to the pen, brush or font objects
  // reach its drawing state.
  fPen->OnChange = [this](TObject*) { PenChanged(); };
  fBrush->OnChange = [this](TObject*) { BrushChanged(); };
  fFont->OnChange = [this](TObject*) { FontChanged(); };
  // Setting the handler does not call it, so the text colour has to be taken over from the font
  // once by hand.
  fTextColor = fFont->Color();
}

TCanvas::TCanvas(TBitmap* ATarget) : TCanvas() { fTarget = ATarget; }

TCanvas::~TCanvas() = default;

void TCanvas::SetTarget(TBitmap* ATarget) { fTarget = ATarget; }

void TCanvas::PenChanged() {}

// Any change to the brush overwrites what SetBkColor and SetBkMode stored, so callers who want
// other values must set them after the brush.
void TCanvas::BrushChanged() {
  fBkColor = fBrush->Color();
  fBkMode = fBrush->Style() == bsSolid ? OPAQUE : TRANSPARENT;
}

// Likewise replaces a colour given to SetTextColor whenever the font changes in any way.
void TCanvas::FontChanged() { fTextColor = fFont->Color(); }

void TCanvas::Changing() {
  if (OnChanging) OnChanging(this);
}

void TCanvas::Changed() {
  if (OnChange) OnChange(this);
}

int32_t TCanvas::SetBkMode(int32_t Mode) {
  const int32_t old = fBkMode;
  // An unknown mode is ignored and the current one is returned all the same, unlike the two
  // setters below, which answer 0.
  if (Mode == OPAQUE || Mode == TRANSPARENT) fBkMode = Mode;
  return old;
}

TColor TCanvas::SetBkColor(TColor Color) {
  const TColor old = fBkColor;
  fBkColor = Color;
  return old;
}

TColor TCanvas::SetTextColor(TColor Color) {
  const TColor old = fTextColor;
  fTextColor = Color;
  return old;
}

uint32_t TCanvas::SetTextAlign(uint32_t Align) {
  const uint32_t old = fTextAlign;
  fTextAlign = Align;
  return old;
}

int32_t TCanvas::SetStretchBltMode(int32_t Mode) {
  const int32_t old = fStretchBltMode;
  // The range check relies on the stretch modes being consecutive numbers from BLACKONWHITE to
  // HALFTONE. A rejected mode leaves the state alone and returns 0.
  if (Mode >= BLACKONWHITE && Mode <= HALFTONE)
    fStretchBltMode = Mode;
  else
    return 0;
  return old;
}

int32_t TCanvas::SetPolyFillMode(int32_t Mode) {
  const int32_t old = fPolyFillMode;
  if (Mode == ALTERNATE || Mode == WINDING)
    fPolyFillMode = Mode;
  else
    return 0;
  return old;
}

void TCanvas::Lock() {
  fLock.lock();
  // The count is touched only while the lock is held, so it needs no protection of its own; Unlock
  // therefore lowers it before letting go.
  ++fLockCount;
}

void TCanvas::Unlock() {
  --fLockCount;
  fLock.unlock();
}

bool TCanvas::TryLock() {
  if (!fLock.try_lock()) return false;
  ++fLockCount;
  return true;
}

// ---------------------------------------------------------------------------
// Clipping and coordinates

TRect TCanvas::ClipRect() {
  TBitmap& t = CanvasAccess::RequireTarget(*this);
  TRect d{0, 0, t.Width(), t.Height()};
  if (fHasClip) {
    const TRect b = fClip.Bounds();
    d = TRect{std::max(d.Left, b.Left), std::max(d.Top, b.Top), std::min(d.Right, b.Right),
              std::min(d.Bottom, b.Bottom)};
    if (d.IsEmpty()) return TRect{};
  }
  const TPoint a = DPtoLP({d.Left, d.Top}), b = DPtoLP({d.Right, d.Bottom});
  return TRect{std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)};
}

// The region is kept as given, in device pixels, with no transform applied. Null removes clipping,
// whereas an empty region still counts as a clip and hides everything.
int32_t TCanvas::SelectClipRgn(const TRegion* Region) {
  if (!Region) {
    fHasClip = false;
    fClip = TRegion();
    return SIMPLEREGION;
  }
  fClip = *Region;
  fHasClip = true;
  return fClip.Kind();
}

namespace {
TRect DeviceRect(const TCanvas& c, const TRect& R) {
  const DPoint a = CanvasAccess::MapCorner(c, R.Left, R.Top), b = CanvasAccess::MapCorner(c, R.Right, R.Bottom);
  // Rounds to whole pixels because regions have integer edges, and orders them in case the
  // transform mirrors.
  return TRect{RoundCoord(std::min(a.x, b.x)), RoundCoord(std::min(a.y, b.y)), RoundCoord(std::max(a.x, b.x)),
               RoundCoord(std::max(a.y, b.y))};
}
}  // namespace

int32_t TCanvas::IntersectClipRect(const TRect& R) {
  TBitmap& t = CanvasAccess::RequireTarget(*this);
  // With no clip set, the whole target is the starting region, so the result cannot reach beyond
  // it.
  const TRegion current = fHasClip ? fClip : TRegion(TRect{0, 0, t.Width(), t.Height()});
  fClip = current & TRegion::Rect(DeviceRect(*this, R));
  fHasClip = true;
  return fClip.Kind();
}

int32_t TCanvas::ExcludeClipRect(const TRect& R) {
  TBitmap& t = CanvasAccess::RequireTarget(*this);
  // Subtraction needs a bounded region to start from. On an unclipped 100 x 100 target, excluding
  // columns 0 to 9 leaves columns 10 to 99.
  const TRegion current = fHasClip ? fClip : TRegion(TRect{0, 0, t.Width(), t.Height()});
  fClip = current - TRegion::Rect(DeviceRect(*this, R));
  fHasClip = true;
  return fClip.Kind();
}

int32_t TCanvas::SetGraphicsMode(int32_t Mode) {
  if (Mode != GM_COMPATIBLE && Mode != GM_ADVANCED) return 0;
  // Compatible mode ignores the transform when mapping, so leaving advanced mode is refused until
  // the transform is the identity again.
  if (Mode == GM_COMPATIBLE && !(fXForm == TXForm{})) return 0;
  const int32_t old = fGraphicsMode;
  fGraphicsMode = Mode;
  return old;
}

bool TCanvas::SetWorldTransform(const TXForm& X) {
  if (fGraphicsMode != GM_ADVANCED) return false;
  // A zero determinant would flatten the plane to a line or point, and DPtoLP could not map back.
  // The current transform stays in force on refusal.
  if (static_cast<double>(X.eM11) * X.eM22 - static_cast<double>(X.eM12) * X.eM21 == 0) return false;
  fXForm = X;
  return true;
}

namespace {
// The transform "a then b".
TXForm Multiply(const TXForm& a, const TXForm& b) {
  TXForm r;
  r.eM11 = a.eM11 * b.eM11 + a.eM12 * b.eM21;
  r.eM12 = a.eM11 * b.eM12 + a.eM12 * b.eM22;
  r.eM21 = a.eM21 * b.eM11 + a.eM22 * b.eM21;
  r.eM22 = a.eM21 * b.eM12 + a.eM22 * b.eM22;
  r.eDx = a.eDx * b.eM11 + a.eDy * b.eM21 + b.eDx;
  r.eDy = a.eDx * b.eM12 + a.eDy * b.eM22 + b.eDy;
  return r;
}
}  // namespace

bool TCanvas::ModifyWorldTransform(const TXForm& X, int32_t Mode) {
  if (fGraphicsMode != GM_ADVANCED) return false;
  switch (Mode) {
    case MWT_IDENTITY: fXForm = TXForm{}; return true;
    // Left means X acts before the current transform, right means after it. Both go through
    // SetWorldTransform, so a product that cannot be inverted is rejected and the old transform
    // remains.
    case MWT_LEFTMULTIPLY: return SetWorldTransform(Multiply(X, fXForm));
    case MWT_RIGHTMULTIPLY: return SetWorldTransform(Multiply(fXForm, X));
    default: return false;
  }
}

TPoint TCanvas::SetViewportOrg(const TPoint& Org) {
  const TPoint old = fViewportOrg;
  fViewportOrg = Org;
  return old;
}

TPoint TCanvas::LPtoDP(const TPoint& P) const {
  const DPoint d = CanvasAccess::MapCentre(*this, P.X, P.Y);
  return {RoundCoord(d.x), RoundCoord(d.y)};
}

// Undoes MapCentre in reverse order: viewport, offset, then matrix. With scale 2 on both axes, eDx
// = 10 and no viewport shift, device x = 16 becomes 6, then 6 * 2 / 4 = 3.
TPoint TCanvas::DPtoLP(const TPoint& P) const {
  double x = P.X - fViewportOrg.X, y = P.Y - fViewportOrg.Y;
  if (fGraphicsMode == GM_ADVANCED) {
    const TXForm& m = fXForm;
    const double det = static_cast<double>(m.eM11) * m.eM22 - static_cast<double>(m.eM12) * m.eM21;
    if (det != 0) {
      x -= m.eDx;
      y -= m.eDy;
      const double lx = (x * m.eM22 - y * m.eM21) / det;
      const double ly = (y * m.eM11 - x * m.eM12) / det;
      x = lx;
      y = ly;
    }
  }
  return {RoundCoord(x), RoundCoord(y)};
}

// ---------------------------------------------------------------------------
// Pixels

TColor TCanvas::Pixels(int32_t X, int32_t Y) {
  TBitmap& t = CanvasAccess::RequireTarget(*this);
  // Uses a bare Painter rather than a DrawCall, since reading a pixel must not raise change
  // events. Points outside the visible area give CLR_INVALID.
  Painter p(t, CanvasAccess::Clip(*this));
  const TPoint d = LPtoDP({X, Y});
  if (!p.Visible(d.X, d.Y)) return CLR_INVALID;
  return static_cast<TColor>(p.Map().ToRGB(p.Get(d.X, d.Y)));
}

void TCanvas::SetPixels(int32_t X, int32_t Y, TColor Value) {
  DrawCall dc(*this);
  const TPoint d = LPtoDP({X, Y});
  // Always copies, whatever the pen's mode is.
  dc.p.Plot(d.X, d.Y, dc.p.Map().FromColor(Value), pmCopy);
}

// ---------------------------------------------------------------------------
// Lines

void TCanvas::MoveTo(int32_t X, int32_t Y) { fPenPos = {X, Y}; }

void TCanvas::LineTo(int32_t X, int32_t Y) {
  {
    // The inner block ends the DrawCall before the position moves, so an OnChange handler still
    // sees the start of the line. If there is no target, the exception leaves the position
    // unchanged.
    DrawCall dc(*this);
    StrokeLogical(dc, {fPenPos, TPoint{X, Y}}, false);
  }
  fPenPos = {X, Y};
}

void TCanvas::Polyline(std::span<const TPoint> Points) {
  // An empty call returns before DrawCall, so it needs no target and raises no events. The pen
  // position is neither used nor moved here.
  if (Points.empty()) return;
  DrawCall dc(*this);
  StrokeLogical(dc, std::vector<TPoint>(Points.begin(), Points.end()), false);
}

void TCanvas::PolyBezier(std::span<const TPoint> Points) {
  // Each curve takes three points beyond the shared one, so valid counts are 4, 7, 10 and so on.
  // Any other count draws nothing.
  if (Points.size() < 4 || (Points.size() - 1) % 3 != 0) return;
  DrawCall dc(*this);
  std::vector<DPoint> d;
  auto map = [&](const TPoint& q) {
    const DPoint m = CanvasAccess::MapCentre(*this, q.X, q.Y);
    return DPoint{m.x + 0.5, m.y + 0.5};
  };
  d.push_back(map(Points[0]));
  // Control points are mapped before flattening, so the curve is divided in target pixels. The
  // step of 3 makes the end of one curve the start of the next.
  for (size_t i = 0; i + 3 < Points.size(); i += 3)
    detail::BezierPoints(map(Points[i]), map(Points[i + 1]), map(Points[i + 2]), map(Points[i + 3]), d);
  StrokeDevice(dc, d, false);
}

// ---------------------------------------------------------------------------
// Shapes

void TCanvas::Polygon(std::span<const TPoint> Points) {
  // Two points are enough: they enclose no area but still get an outline.
  if (Points.size() < 2) return;
  DrawCall dc(*this);
  Contour c;
  // The fill uses pixel edges while the outline runs through pixel centres, so the outline also
  // covers the pixels just right of and below the filled area.
  for (const TPoint& q : Points) c.push_back(CanvasAccess::MapCorner(*this, q.X, q.Y));
  dc.p.Fill(detail::ScanPolygons({c}, fPolyFillMode, dc.p.Bounds().Top, dc.p.Bounds().Bottom),
            CanvasAccess::BrushSource(*this, dc.p, true));
  StrokeLogical(dc, std::vector<TPoint>(Points.begin(), Points.end()), true);
}

void TCanvas::Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  const int32_t l = std::min(X1, X2), r = std::max(X1, X2), t = std::min(Y1, Y2), b = std::max(Y1, Y2);
  if (r <= l || b <= t) return;
  DrawCall dc(*this);
  const bool pen = fPen->Style() != psClear;
  const PaintSource brush = CanvasAccess::BrushSource(*this, dc.p, true);
  if (!pen) {
    // Without a pen the filled area is one pixel smaller, as the platform's.
    dc.p.Fill(RectSpans(dc, l, t, r - 1, b - 1), brush);
    return;
  }
  const double w = PenWidth(*this);
  if (w <= 1.0 + 1e-9) {
    // Leaves the outline's pixels out of the fill so that nothing is painted twice. Rectangle(0,
    // 0, 10, 6) fills columns 1 to 8 and rows 1 to 4; the outline takes columns 0 and 9 and rows 0
    // and 5.
    dc.p.Fill(RectSpans(dc, l + 1, t + 1, r - 1, b - 1), brush);
    // In a box one unit wide or high the closed outline would run out and back over the same
    // pixels, so the box is filled with the pen instead.
    if (r - l == 1 || b - t == 1) {
      dc.p.Fill(RectSpans(dc, l, t, r, b), CanvasAccess::PenSource(*this, dc.p));
      return;
    }
    StrokeLogical(dc, {TPoint{l, t}, TPoint{r - 1, t}, TPoint{r - 1, b - 1}, TPoint{l, b - 1}}, true);
    return;
  }
  const int32_t pw = fPen->Width();
  if (fPen->Style() == psInsideFrame) {
    // The inset stays in logical units because RectSpans applies the transform. It is capped at
    // half the side, rounded up: a side of 5 allows 3, which empties the inner rectangle and gives
    // the pen the whole box.
    const int32_t in = std::min({pw, (r - l + 1) / 2, (b - t + 1) / 2});
    dc.p.Fill(RectSpans(dc, l + in, t + in, r - in, b - in), brush);
    const SpanList outer = RectSpans(dc, l, t, r, b), inner = RectSpans(dc, l + in, t + in, r - in, b - in);
    dc.p.Fill(detail::SubtractSpans(outer, inner), CanvasAccess::PenSource(*this, dc.p));
    return;
  }
  // The brush goes first because the inner half of the centred pen lies over the filled area.
  dc.p.Fill(RectSpans(dc, l + 1, t + 1, r - 1, b - 1), brush);
  std::vector<DPoint> path;
  // The right and bottom edges are exclusive, so the pen's centre line runs through r - 1 and b -
  // 1.
  for (const TPoint& q : {TPoint{l, t}, TPoint{r - 1, t}, TPoint{r - 1, b - 1}, TPoint{l, b - 1}}) {
    const DPoint m = CanvasAccess::MapCentre(*this, q.X, q.Y);
    path.push_back({m.x + 0.5, m.y + 0.5});
  }
  const auto contours = detail::StrokePath(path, true, w, detail::capFlat, JoinOf(*fPen));
  dc.p.Fill(detail::ScanPolygons(contours, WINDING, dc.p.Bounds().Top, dc.p.Bounds().Bottom),
            CanvasAccess::PenSource(*this, dc.p));
}

void TCanvas::FillRect(const TRect& R) {
  DrawCall dc(*this);
  // No pen is involved, and the area is exactly the half-open rectangle. An inverted one paints
  // nothing.
  dc.p.Fill(RectSpans(dc, R.Left, R.Top, R.Right, R.Bottom), CanvasAccess::BrushSource(*this, dc.p, false));
}

void TCanvas::FrameRect(const TRect& R) {
  if (R.IsEmpty()) return;
  DrawCall dc(*this);
  const SpanList outer = RectSpans(dc, R.Left, R.Top, R.Right, R.Bottom);
  // The frame is one logical unit thick, so scaling thickens it. A rectangle one or two units
  // across has an empty inner part and is painted solid, with the brush rather than the pen.
  const SpanList inner = RectSpans(dc, R.Left + 1, R.Top + 1, R.Right - 1, R.Bottom - 1);
  dc.p.Fill(detail::SubtractSpans(outer, inner), CanvasAccess::BrushSource(*this, dc.p, false));
}

void TCanvas::RoundRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3) {
  if (X1 == X2 || Y1 == Y2) return;
  DrawCall dc(*this);
  // One row beyond the target each way, so outlines are not found at its edges.
  const int32_t y0 = dc.p.Bounds().Top - 1, y1 = dc.p.Bounds().Bottom + 1;
  if (AxisAligned(*this)) {
    const DBox bx = MapBox(*this, X1, Y1, X2, Y2);
    // X3 and Y3 are the full width and height of the corner ellipse; their sign is dropped.
    double cw = std::abs(X3), ch = std::abs(Y3);
    if (CanvasAccess::HasTransform(*this)) {
      // The box is already in target pixels, so the corner sizes must be scaled as well. The two
      // diagonal factors suffice because this branch has no rotation.
      cw *= std::fabs(fXForm.eM11);
      ch *= std::fabs(fXForm.eM22);
    }
    DrawClosedShape(dc, [&](double grow) { return RoundRectSpans(bx, cw, ch, grow, y0, y1); });
    return;
  }
  // Rotated: approximate by the plain rectangle's polygon.
  const Contour poly{CanvasAccess::MapCorner(*this, X1, Y1), CanvasAccess::MapCorner(*this, X2, Y1),
                     CanvasAccess::MapCorner(*this, X2, Y2), CanvasAccess::MapCorner(*this, X1, Y2)};
  dc.p.Fill(detail::ScanPolygons({poly}, WINDING, y0, y1), CanvasAccess::BrushSource(*this, dc.p, true));
  StrokeDevice(dc, poly, true);
}

void TCanvas::Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (X1 == X2 || Y1 == Y2) return;
  DrawCall dc(*this);
  // One row beyond the target each way, so outlines are not found at its edges.
  const int32_t y0 = dc.p.Bounds().Top - 1, y1 = dc.p.Bounds().Bottom + 1;
  if (AxisAligned(*this)) {
    const DBox bx = MapBox(*this, X1, Y1, X2, Y2);
    // The lambda captures the mapped box and row range, letting DrawClosedShape ask for the same
    // ellipse at several sizes.
    DrawClosedShape(dc, [&](double grow) { return EllipseSpans(bx, grow, y0, y1); });
    return;
  }
  const std::vector<DPoint> poly = EllipsePolygon(*this, X1, Y1, X2, Y2, 0, 2 * std::numbers::pi);
  dc.p.Fill(detail::ScanPolygons({poly}, WINDING, y0, y1), CanvasAccess::BrushSource(*this, dc.p, true));
  StrokeDevice(dc, poly, true);
}

namespace {

// Start angle and counter-clockwise sweep of an arc from its two rays; the
// same ray twice is the whole ellipse.
void ArcAngles(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4,
               double& a0, double& sweep) {
  const double cx = (X1 + X2) / 2.0, cy = (Y1 + Y2) / 2.0;
  // Keeps a flat box from dividing by zero below.
  const double rx = std::max(std::fabs(X2 - X1) / 2.0, 1e-9), ry = std::max(std::fabs(Y2 - Y1) / 2.0, 1e-9);
  // Ray angles (y up) turned into the ellipse's parameter.
  auto param = [&](double x, double y) {
    // A ray's angle differs from the ellipse's parameter unless it is a circle. With radii 100 and
    // 50, a 45 degree ray meets the outline at a parameter of about 63.4 degrees, since atan2(1 /
    // 50, 1 / 100) has a slope of 2.
    const double th = std::atan2(-(y - cy), x - cx);
    return std::atan2(std::sin(th) / ry, std::cos(th) / rx);
  };
  a0 = param(X3, Y3);
  double a1 = param(X4, Y4);
  // The loop brings the sweep above 0 and up to a full turn. From 90 to 0 degrees the difference
  // is -90, which becomes 270; equal rays give 0, which becomes 360.
  sweep = a1 - a0;
  while (sweep <= 1e-12) sweep += 2 * std::numbers::pi;
}

}  // namespace

namespace {

// The pixels of the one-pixel outline of the ellipse in a box whose centres
// lie on the arc from a0 sweeping counter-clockwise: the same pixels Ellipse
// outlines.
SpanList ThinArcSpans(const DBox& bx, double a0, double sweep, int32_t y0, int32_t y1) {
  const SpanList ring = detail::BoundarySpans(EllipseSpans(bx, 0, y0, y1));
  const double cx = (bx.l + bx.r) / 2, cy = (bx.t + bx.b) / 2;
  const double rx = std::max((bx.r - bx.l) / 2, 1e-9), ry = std::max((bx.b - bx.t) / 2, 1e-9);
  SpanList out;
  for (const detail::Span& s : ring)
    for (int32_t x = s.x0; x < s.x1; ++x) {
      // Tests the pixel's centre, with y turned upwards to match the angles.
      const double dx = x + 0.5 - cx, dy = -(s.y + 0.5 - cy);
      // Measures from the arc's start, so an arc crossing the zero angle needs no special case:
      // starting at 350 degrees, a pixel at 10 gives -340, then 20. The small tolerances keep
      // pixels lying right on either end.
      double t = std::atan2(dy / ry, dx / rx) - a0;
      while (t < -1e-9) t += 2 * std::numbers::pi;
      while (t > 2 * std::numbers::pi + 1e-9) t -= 2 * std::numbers::pi;
      if (t <= sweep + 1e-9) out.push_back({s.y, x, x + 1});
    }
  return out;
}

// The pixel on the outline at parameter angle a.
TPoint ArcEndPixel(const DBox& bx, double a) {
  const double cx = (bx.l + bx.r) / 2, cy = (bx.t + bx.b) / 2;
  // Half a pixel less puts the point on the centre of the outermost pixel. For a box from 0 to 10
  // at angle 0, this is 5 + 4.5 - 0.5 = 9, the last column.
  const double rx = (bx.r - bx.l) / 2 - 0.5, ry = (bx.b - bx.t) / 2 - 0.5;
  return {RoundCoord(cx + rx * std::cos(a) - 0.5), RoundCoord(cy - ry * std::sin(a) - 0.5)};
}

}  // namespace

void TCanvas::Arc(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4) {
  if (X1 == X2 || Y1 == Y2) return;
  DrawCall dc(*this);
  double a0, sweep;
  ArcAngles(X1, Y1, X2, Y2, X3, Y3, X4, Y4, a0, sweep);
  if (fPen->Style() == psClear) return;
  // A thin upright arc is picked from the ellipse's own outline pixels, so it lies exactly on an
  // Ellipse drawn in the same box. Wide pens and rotated arcs are stroked as a polygon.
  if (ThinPenUsed(*this) && AxisAligned(*this)) {
    const DBox bx = MapBox(*this, X1, Y1, X2, Y2);
    dc.p.Fill(ThinArcSpans(bx, a0, sweep, dc.p.Bounds().Top - 1, dc.p.Bounds().Bottom + 1),
              CanvasAccess::PenSource(*this, dc.p));
    return;
  }
  // The pen runs through the centres of the outermost pixels.
  const int32_t l = std::min(X1, X2), r = std::max(X1, X2), t = std::min(Y1, Y2), b = std::max(Y1, Y2);
  StrokeDevice(dc, EllipsePolygon(*this, l, t, r, b, a0, sweep, 0.5), false);
}

namespace {
enum ClosedArc { caChord, caPie };
}

// Serves Chord and Pie, which open the DrawCall themselves and reject flat boxes first. The brush
// fills the closed outline, then the pen draws the arc and its straight sides.
static void DrawClosedArc(TCanvas& c, DrawCall& dc, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3,
                          int32_t Y3, int32_t X4, int32_t Y4, int kind) {
  double a0, sweep;
  ArcAngles(X1, Y1, X2, Y2, X3, Y3, X4, Y4, a0, sweep);
  const int32_t l = std::min(X1, X2), r = std::max(X1, X2), t = std::min(Y1, Y2), b = std::max(Y1, Y2);
  std::vector<DPoint> pts = EllipsePolygon(c, l, t, r, b, a0, sweep, 0.5);
  const DPoint centre = CanvasAccess::MapCorner(c, (l + r) / 2.0, (t + b) / 2.0);
  // Adding the centre as a last point turns the closing line into two radii; without it the
  // contour closes straight from end to start, which is the chord.
  if (kind == caPie) pts.push_back(centre);
  dc.p.Fill(detail::ScanPolygons({pts}, ALTERNATE, dc.p.Bounds().Top, dc.p.Bounds().Bottom),
            CanvasAccess::BrushSource(c, dc.p, true));
  if (c.Pen()->Style() == psClear) return;
  if (ThinPenUsed(c) && AxisAligned(c)) {
    const DBox bx = MapBox(c, l, t, r, b);
    dc.p.Fill(ThinArcSpans(bx, a0, sweep, dc.p.Bounds().Top - 1, dc.p.Bounds().Bottom + 1),
              CanvasAccess::PenSource(c, dc.p));
    // One pen draws both radii, from the arc's end to the centre and on to its start, so the dash
    // phase carries over at the centre.
    ThinPen pen(dc.p, c);
    const TPoint s = ArcEndPixel(bx, a0), e = ArcEndPixel(bx, a0 + sweep);
    if (kind == caPie) {
      const TPoint m{RoundCoord(centre.x - 0.5), RoundCoord(centre.y - 0.5)};
      pen.Line(e.X, e.Y, m.X, m.Y);
      pen.Line(m.X, m.Y, s.X, s.Y);
    } else {
      pen.Line(e.X, e.Y, s.X, s.Y);
    }
    return;
  }
  StrokeDevice(dc, pts, true);
}

void TCanvas::Chord(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4) {
  if (X1 == X2 || Y1 == Y2) return;
  DrawCall dc(*this);
  DrawClosedArc(*this, dc, X1, Y1, X2, Y2, X3, Y3, X4, Y4, caChord);
}

void TCanvas::Pie(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4) {
  if (X1 == X2 || Y1 == Y2) return;
  DrawCall dc(*this);
  DrawClosedArc(*this, dc, X1, Y1, X2, Y2, X3, Y3, X4, Y4, caPie);
}

void TCanvas::FloodFill(int32_t X, int32_t Y, TColor Color, TFillStyle FillStyle) {
  DrawCall dc(*this);
  Painter& p = dc.p;
  const TPoint s = LPtoDP({X, Y});
  if (!p.Visible(s.X, s.Y)) return;
  const uint32_t key = p.Map().FromColor(Color);
  // fsSurface spreads over pixels equal to Color; otherwise Color is a border and filling spreads
  // over everything else. The comparison is in the target's pixel format.
  auto inside = [&](int32_t x, int32_t y) {
    const uint32_t v = p.Get(x, y);
    return FillStyle == fsSurface ? v == key : v != key;
  };
  if (!inside(s.X, s.Y)) return;
  const TRect& bd = p.Bounds();
  const int64_t w = bd.Width();
  // One byte per pixel, set once the pixel belongs to a span. This is what ends the search and
  // keeps spans from overlapping.
  std::vector<uint8_t> seen(static_cast<size_t>(w * bd.Height()), 0);
  auto mark = [&](int32_t x, int32_t y) -> uint8_t& { return seen[static_cast<size_t>(y * w + x)]; };
  SpanList spans;
  std::vector<TPoint> stack{s};
  while (!stack.empty()) {
    const TPoint q = stack.back();
    stack.pop_back();
    // The same pixel may be pushed from several neighbours, and pushes do not test the colour, so
    // everything is checked again on popping.
    if (mark(q.X, q.Y) || !inside(q.X, q.Y) || !p.Visible(q.X, q.Y)) continue;
    int32_t a = q.X, b = q.X;
    while (a - 1 >= bd.Left && !mark(a - 1, q.Y) && inside(a - 1, q.Y) && p.Visible(a - 1, q.Y)) --a;
    while (b + 1 < bd.Right && !mark(b + 1, q.Y) && inside(b + 1, q.Y) && p.Visible(b + 1, q.Y)) ++b;
    for (int32_t x = a; x <= b; ++x) {
      mark(x, q.Y) = 1;
      // Only the pixels directly above and below are followed, so the fill does not slip through
      // diagonal gaps.
      if (q.Y > bd.Top && !mark(x, q.Y - 1)) stack.push_back({x, q.Y - 1});
      if (q.Y + 1 < bd.Bottom && !mark(x, q.Y + 1)) stack.push_back({x, q.Y + 1});
    }
    spans.push_back({q.Y, a, b + 1});
  }
  // The stack finds rows in no useful order, so the spans are sorted by row and then from left to
  // right before filling.
  std::sort(spans.begin(), spans.end(),
            [](const detail::Span& u, const detail::Span& v) { return u.y != v.y ? u.y < v.y : u.x0 < v.x0; });
  // Painting waits until the search is over; earlier painting would change the very colours that
  // inside reads.
  p.Fill(spans, CanvasAccess::BrushSource(*this, p, false));
}

void TCanvas::DrawFocusRect(const TRect& R) {
  if (R.IsEmpty()) return;
  DrawCall dc(*this);
  const SpanList outer = RectSpans(dc, R.Left, R.Top, R.Right, R.Bottom);
  const SpanList inner = RectSpans(dc, R.Left + 1, R.Top + 1, R.Right - 1, R.Bottom - 1);
  const uint32_t mask = dc.p.Mask();
  // Toggles every second pixel of a one-unit frame by XOR, so drawing the same rectangle again
  // restores the picture. The pattern follows x + y on the target, not the rectangle's corner, so
  // (4, 2) is toggled and (5, 2) is not wherever the frame begins.
  for (const detail::Span& s : detail::SubtractSpans(outer, inner))
    dc.p.ForClipped(s.y, s.x0, s.x1, [&](int32_t a, int32_t b) {
      for (int32_t x = a; x < b; ++x)
        if (((x + s.y) & 1) == 0) dc.p.Set(x, s.y, dc.p.Get(x, s.y) ^ mask);
    });
}

}  // namespace plat
