// TRedarAzVect: object drawing (over the view, into bitmaps, into the
// image), grips and fast drawing while dragging.
//
// Two paths draw the objects. The direct path draws an object straight onto
// the target through a TIECanvas. The cache path draws it into the cache
// bitmap twice, once in colour and once as grey levels into the cache's
// alpha plane, adds the soft shadow and composes the touched rectangle onto
// the target with the object's blend operation (or merges it, alpha
// included, into a target bitmap). Objects that need neither transparency
// of text, shadow, highlight, blending nor a merge go the direct way; with
// ObjGraphicRender and no anti-aliased canvas every object goes through a
// cache twice the target's size and is scaled down (2x supersampling).
//
// Through the cache the pens and brushes paint opaquely and the alpha plane
// carries the object's transparency, so a transparent object keeps its own
// colours and its opacity is Transparency / 255, as on the direct path.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "imaging/model/geometry.h"
#include "imaging/model/viewhelpers.h"
#include "imaging/routines/shadows.h"
#include "imaging/vector/extobject.h"
#include "imaging/vector/redarazvect.h"
#include "imaging/vector/vectdraw_p.h"
#include "imaging/vector/vecttext_p.h"
#include "platform/windowing/keys.h"

namespace ie {

namespace {

// An inverted rectangle, left and top far beyond right and bottom, so the first point merged in by
// minimum and maximum becomes the whole extent.
constexpr TRect kNoExtent{2000000000, 2000000000, -2000000000, -2000000000};

TRect Ordered(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return TRect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// Rectangles with right and bottom excluded.
TRect Unite(const TRect& a, const TRect& b) {
  // An empty rectangle adds nothing. A clean cache area of (0, 0, 0, 0) united with (10, 10, 20,
  // 20) therefore stays (10, 10, 20, 20) and does not stretch to the origin.
  if (a.Right <= a.Left || a.Bottom <= a.Top) return b;
  if (b.Right <= b.Left || b.Bottom <= b.Top) return a;
  return TRect{std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
               std::max(a.Bottom, b.Bottom)};
}
// A rectangle wholly outside W by H comes out with no width or no height, which the callers test
// for before they draw.
TRect ClipTo(const TRect& r, int32_t W, int32_t H) {
  return TRect{std::clamp(r.Left, 0, W), std::clamp(r.Top, 0, H), std::clamp(r.Right, 0, W),
               std::clamp(r.Bottom, 0, H)};
}
bool Contains(const TRect& outer, const TRect& inner) {
  return inner.Left >= outer.Left && inner.Top >= outer.Top && inner.Right <= outer.Right &&
         inner.Bottom <= outer.Bottom;
}

// The grey whose three channels all equal the transparency: 128 gives 128 + 32768 + 8388608 =
// 0x808080. Drawn into the 8-bit alpha plane, it leaves the object's opacity there.
TColor GreyOf(int32_t T) {
  const int32_t t = std::clamp(T, 0, 255);
  return static_cast<TColor>(t + 256 * t + 65536 * t);
}

TColor RGBToColor(const TRGB& c) { return static_cast<TColor>(c.r + 256 * c.g + 65536 * c.b); }

// Stretches the whole of Src into (X, Y, W, H) of Dest; with a filter only
// the part inside Dest is resampled (a zoomed object may be far larger than
// what shows).
void StretchInto(TIEBitmap* Src, TIEBitmap* Dest, int32_t X, int32_t Y, int32_t W, int32_t H, TResampleFilter Filter,
                 int32_t Transparency) {
  const int32_t sw = Src->Width(), sh = Src->Height();
  if (sw <= 0 || sh <= 0 || W <= 0 || H <= 0) return;
  const int32_t dw = Dest->Width(), dh = Dest->Height();
  // The sums are made in 64 bits, as the far edge of a strongly zoomed object may pass the 32-bit
  // range.
  if (Filter == rfNone || (X >= 0 && Y >= 0 && int64_t{X} + W <= dw && int64_t{Y} + H <= dh)) {
    Src->StretchRectTo(Dest, X, Y, W, H, 0, 0, sw, sh, Filter, Transparency);
    return;
  }
  // The source columns and rows whose pixels land inside Dest.
  const double fx = static_cast<double>(sw) / W, fy = static_cast<double>(sh) / H;
  // Example for the columns: a source 100 wide stretched to W = 800 at X = -160, Dest 400 wide. fx
  // is 0.125, so sx0 = 160 * 0.125 = 20 and sx1 = 560 * 0.125 = 70. The target part is then x =
  // -160 + 160 = 0 with w = 560 - 160 = 400. The clamps keep at least one source column and row,
  // even for a rectangle that misses Dest.
  const int32_t sx0 = std::clamp(VectTrunc(std::floor((std::max(0, -X)) * fx)), 0, sw - 1);
  const int32_t sy0 = std::clamp(VectTrunc(std::floor((std::max(0, -Y)) * fy)), 0, sh - 1);
  const int32_t sx1 = std::clamp(VectTrunc(std::ceil((static_cast<double>(dw) - X) * fx)), sx0 + 1, sw);
  const int32_t sy1 = std::clamp(VectTrunc(std::ceil((static_cast<double>(dh) - Y) * fy)), sy0 + 1, sh);
  // The target part is worked out back from whole source pixels, so it keeps the scale and
  // position of the full stretch. It may reach slightly past the edges of Dest.
  const int32_t x = X + VectTrunc(sx0 / fx), y = Y + VectTrunc(sy0 / fy);
  const int32_t w = VectTrunc(std::ceil(sx1 / fx)) - VectTrunc(sx0 / fx);
  const int32_t h = VectTrunc(std::ceil(sy1 / fy)) - VectTrunc(sy0 / fy);
  Src->StretchRectTo(Dest, x, y, w, h, sx0, sy0, sx1 - sx0, sy1 - sy0, Filter, Transparency);
}

// W rounds of the rectangle's outline in Colour, each one pixel further in;
// every pixel written directly (24-bit) with alpha 255 when the bitmap has
// an alpha channel. Rows and columns outside the bitmap are skipped.
void DrawBitmapBorder(TIEBitmap* B, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t W, TColor Colour) {
  if (!B || B->PixelFormat() != ie24RGB) return;
  // A colour reference has red in its low byte while TRGB is filled with blue first, hence the
  // falling shifts.
  const TColorRef c = ColorToRGB(Colour);
  const TRGB rgb{static_cast<uint8_t>((c >> 16) & 0xFF), static_cast<uint8_t>((c >> 8) & 0xFF),
                 static_cast<uint8_t>(c & 0xFF)};
  const int32_t bw = B->Width(), bh = B->Height();
  TIEBitmap* alpha = B->HasAlphaChannel() ? B->AlphaChannel() : nullptr;
  auto put = [&](int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= bw || y >= bh) return;
    *B->GetPPixels_ie24RGB(x, y) = rgb;
    if (alpha) alpha->SetPixels_ie8(x, y, 255);
  };
  // Both corners are included. A pen wider than half the rectangle ends the loop early: a
  // rectangle from 0 to 2 with W = 5 is filled after two rounds, since the third would start at 2
  // and end at 0.
  for (int32_t r = 0; r < W && x1 <= x2 && y1 <= y2; ++r, ++x1, ++y1, --x2, --y2) {
    // The loop bounds are cut to the bitmap, so a border zoomed far beyond it costs no more than
    // the visible columns; put still checks the other coordinate.
    for (int32_t x = std::max(x1, 0); x <= std::min(x2, bw - 1); ++x) {
      put(x, y1);
      put(x, y2);
    }
    for (int32_t y = std::max(y1, 0); y <= std::min(y2, bh - 1); ++y) {
      put(x1, y);
      put(x2, y);
    }
  }
  if (alpha) alpha->SetFull(false);
}

}  // namespace

// ---- Conversions --------------------------------------------------------------------

int32_t TRedarAzVect::TDrawState::TargetX(TRedarAzVect& v, int32_t x, int32_t Layer, bool UseView, int32_t Mult) {
  // With UseView the object's coordinate goes through its layer to client pixels, otherwise it is
  // already a pixel of the target bitmap. Mult then scales to the supersampled cache, in 64 bits
  // and clamped so that a large zoom cannot wrap around.
  const int64_t t = UseView ? v.ObjXBmp2Scr(x, Layer) : x;
  return VectClamp64(t * Mult);
}

int32_t TRedarAzVect::TDrawState::TargetY(TRedarAzVect& v, int32_t y, int32_t Layer, bool UseView, int32_t Mult) {
  const int64_t t = UseView ? v.ObjYBmp2Scr(y, Layer) : y;
  return VectClamp64(t * Mult);
}

void TRedarAzVect::TDrawState::DrawZoom(const TRedarAzVect& v, bool UseView, int32_t Mult, double& zx, double& zy) {
  // Drawing into a bitmap ignores the view's zoom. Supersampling multiplies in either case: a view
  // at 0.5 with Mult 2 draws at 1.0.
  zx = UseView ? v.fZoomD100X : 1.0;
  zy = UseView ? v.fZoomD100Y : 1.0;
  if (Mult > 1) {
    zx *= Mult;
    zy *= Mult;
  }
}

TRect TRedarAzVect::TDrawState::TargetFrame(TRedarAzVect& v, const TIEVObject& o, bool UseView, int32_t Mult, double zx,
                                            double zy) {
  TRect f{TargetX(v, o.x1, o.Layer, UseView, Mult), TargetY(v, o.y1, o.Layer, UseView, Mult),
          TargetX(v, o.x2, o.Layer, UseView, Mult), TargetY(v, o.y2, o.Layer, UseView, Mult)};
  // A zoomed picture has to cover the whole of its last pixel. At zoom 4 with no offset, x2 = 9
  // maps to 36, but the pixel reaches to 39; taking the start of pixel 10 less one, 40 - 1, gives
  // that.
  if (o.Kind == iekBITMAP && v.fZoomObjectsWidth) {
    if (zx != 1.0) f.Right = TargetX(v, VectClamp64(int64_t{o.x2} + 1), o.Layer, UseView, Mult) - 1;
    if (zy != 1.0) f.Bottom = TargetY(v, VectClamp64(int64_t{o.y2} + 1), o.Layer, UseView, Mult) - 1;
  }
  return f;
}

// The frame in plain client pixels, without supersampling, as the grips and ObjIsVisible need it.
TRect TRedarAzVect::TDrawState::ClientFrame(TRedarAzVect& v, const TIEVObject& o) {
  double zx, zy;
  DrawZoom(v, true, 1, zx, zy);
  return TargetFrame(v, o, true, 1, zx, zy);
}

int32_t TRedarAzVect::TDrawState::DrawPenWidth(const TRedarAzVect& v, const TIEVObject& o, double zx, double zy) {
  // Without fZoomObjectsWidth the stored width is used as it is. Otherwise the smaller of the two
  // zooms scales it, rounded up and at least 1: width 3 gives 2 at zoom 0.5 and still 1 at zoom
  // 0.1.
  if (!v.fZoomObjectsWidth) return o.PenWidth;
  return VectClampInt(std::ceil(std::max(std::min(zx, zy) * o.PenWidth, 1.0)));
}

// ---- One object ---------------------------------------------------------------------

bool TRedarAzVect::TDrawState::DrawObject(TRedarAzVect& v, TIEVObject& o, int32_t hobj, int32_t LayerIndex,
                                          bool DrawingAlpha, int32_t Mult, TIEBitmap* TargetIE, bool UseView, bool Clip,
                                          TBitmap* Dest, bool Opaque) {
  // Returns false when nothing was drawn, and DrawThroughCache then composes nothing. On the way
  // it records the drawn extent in o.plim and the pen width in o.pwidth, which the cache path
  // reads to find the rectangle to compose.
  if (v.fAllObjectsHidden || Dest == nullptr) return false;
  if (v.fObjAnchorToLayers) {
    // A LayerIndex of -1 takes the object whatever its layer; any other value skips the objects of
    // other layers.
    if (LayerIndex == -1) LayerIndex = o.Layer;
    if (o.Layer != LayerIndex) return false;
  }
  double zx, zy;
  DrawZoom(v, UseView, Mult, zx, zy);
  // A highlight draws no outline: its pen is 1 pixel, whatever the kind.
  if (o.BoxHighlight) o.PenWidth = 1;
  const int32_t W = DrawPenWidth(v, o, zx, zy);
  const TRect f = TargetFrame(v, o, UseView, Mult, zx, zy);
  const int32_t X1 = f.Left, Y1 = f.Top, X2 = f.Right, Y2 = f.Bottom;

  TIECanvas c(Dest->Canvas(), v.fObjAntialias && !Fast(v), true);
  const int32_t T = Opaque ? 255 : std::clamp(o.Transparency, 0, 255);
  c.Pen()->SetStyle(o.PenStyle);
  c.Pen()->SetWidth(static_cast<float>(W));
  c.Pen()->SetMode(pmCopy);
  c.Pen()->SetColor(o.PenColor);
  c.Pen()->SetTransparency(T);
  c.Pen()->SetLineJoin(ieljRound);
  c.Pen()->GDIPen()->SetGeometric(false);
  c.Brush()->SetColor(o.BrushColor);
  c.Brush()->SetStyle(o.BrushStyle);
  c.Brush()->SetTransparency(T);

  // The extent starts as the two frame corners, and kinds that can reach further, such as arrows,
  // labels and polylines, widen it while drawing. It is set before the tests below, so it is fresh
  // for hidden or clipped objects too.
  o.plim = kNoExtent;
  o.pwidth = W;
  IEAddPointToRect(o.plim, X1, Y1);
  IEAddPointToRect(o.plim, X2, Y2);
  if (!o.Style.Contains(ievsVisible)) return false;
  if (Clip) {
    // The draw area excludes its right and bottom, so 1 is taken off after scaling to name its
    // last pixel.
    const TRect a = v.GetObjDrawArea(o.Layer);
    if (!IERectIntersectsRect(X1, Y1, X2, Y2, VectClamp64(int64_t{a.Left} * Mult), VectClamp64(int64_t{a.Top} * Mult),
                              VectClamp64(int64_t{a.Right} * Mult) - 1, VectClamp64(int64_t{a.Bottom} * Mult) - 1))
      return false;
  }

  bool handled = false;
  const TRect destRect{X1, Y1, X2, Y2};
  // The handler may draw the object itself and set handled, which skips the drawing below. On the
  // cache path it is called for the colour pass and again for the alpha pass, told apart by
  // DrawingAlpha.
  if (v.OnBeforeDrawObject) v.OnBeforeDrawObject(&v, hobj, Dest, destRect, DrawingAlpha, handled);
  if (!handled) {
    // The alpha pass does not add to the count that ObjDrawed reports.
    if (o.Kind != iekNONE && !DrawingAlpha) ++v.fDraw->fObjDrawed;
    switch (o.Kind) {
      case iekNONE: break;
      case iekLINE:
      case iekLINELABEL: {
        if (W > 1) {
          // A geometric pen: solid, round ends and joins.
          c.Pen()->SetStyle(psSolid);
          c.Pen()->GDIPen()->SetExtStyle(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_ROUND | PS_JOIN_ROUND, W, o.PenColor);
        }
        c.MoveTo(X1, Y1);
        c.LineTo(X2, Y2);
        if (W > 1 && c.UseGDIPlus()) {
          // The anti-aliased stroke ends flat: round ends as discs.
          const TPenStyle ps = c.Pen()->Style();
          c.Pen()->SetStyle(psClear);
          c.Brush()->SetColor(o.PenColor);
          c.Brush()->SetStyle(bsSolid);
          // A disc of diameter W centred on the end pixel: an odd width
          // needs half a pixel more than whole coordinates give.
          const int32_t r = (W + 1) / 2;
          // For W = 5, r is 3 and the box runs from X1 - 3 to X1 + 3, moved by half a pixel. For W
          // = 4, r is 2 and it runs from X1 - 2 to X1 + 3, unmoved.
          const double half = (W % 2) ? 0.5 : 0.0;
          c.Translate(half, half);
          c.Ellipse(X1 - r, Y1 - r, X1 - r + W + 1, Y1 - r + W + 1);
          c.Ellipse(X2 - r, Y2 - r, X2 - r + W + 1, Y2 - r + W + 1);
          c.ResetTransform();
          // The arrows below are polygons drawn with this same pen and brush, so the object's own
          // style and colours must be back first.
          c.Pen()->SetStyle(ps);
          c.Brush()->SetColor(o.BrushColor);
          c.Brush()->SetStyle(o.BrushStyle);
        }
        const int32_t SW = VectTrunc(o.ShapeWidth * zx), SL = VectTrunc(o.ShapeHeight * zy);
        // Each call names its own end first and the far end second, so one routine serves both
        // arrows.
        DrawLineShape(c, X1, Y1, X2, Y2, o.BeginShape, SW, SL, o.plim);
        DrawLineShape(c, X2, Y2, X1, Y1, o.EndShape, SW, SL, o.plim);
        // The plain pen is back before the label, whose box is outlined with it.
        c.Pen()->GDIPen()->SetGeometric(false);
        if (o.Kind == iekLINELABEL) DrawLineLabel(v, c, o, X1, Y1, X2, Y2, zy, UseView, Mult);
        break;
      }
      case iekBOX:
        // Mitred joins keep the corners square. The + 1 in the rectangle call is there because the
        // canvas leaves out the right and bottom edge given to it.
        c.Pen()->SetLineJoin(ieljMiter);
        if (o.BoxHighlight)
          DrawBoxHighlight(Dest, X1, Y1, X2, Y2, o.BrushColor);
        else
          c.Rectangle(X1, Y1, X2 + 1, Y2 + 1);
        break;
      case iekELLIPSE: c.Ellipse(X1, Y1, X2 + 1, Y2 + 1); break;
      case iekARC: {
        const double rx = (static_cast<double>(X2) - X1) / 2, ry = (static_cast<double>(Y2) - Y1) / 2;
        // The rays are turned into points on the ellipse. Y grows downward, so angles run
        // clockwise on screen: in a frame from (0, 0) to (100, 50), angle 0 gives (100, 25) and a
        // quarter turn gives (50, 50).
        const int32_t sx = X1 + VectTrunc(rx + rx * std::cos(o.a1)), sy = Y1 + VectTrunc(ry + ry * std::sin(o.a1));
        const int32_t ex = X1 + VectTrunc(rx + rx * std::cos(o.a2)), ey = Y1 + VectTrunc(ry + ry * std::sin(o.a2));
        // A whole turn (the default 0 to 2 pi) is the whole outline: its end
        // ray, a rounding away from the start ray, would leave a sliver.
        if (std::abs(o.a2 - o.a1) >= 2 * std::numbers::pi - 1e-9) {
          // An ellipse would fill its inside, which an arc does not, so the brush is cleared for
          // the call and put back after it.
          c.Brush()->SetStyle(bsClear);
          c.Ellipse(X1, Y1, X2 + 1, Y2 + 1);
          c.Brush()->SetStyle(o.BrushStyle);
        } else {
          c.Arc(X1, Y1, X2 + 1, Y2 + 1, sx, sy, ex, ey);
        }
        break;
      }
      case iekBITMAP: DrawBitmapObject(v, c, o, X1, Y1, X2, Y2, W, TargetIE, Dest); break;
      case iekTEXT:
      case iekMEMO:
        c.Pen()->SetLineJoin(ieljMiter);
        // The picture goes down before the text so that the text lies over it. The alpha pass
        // leaves it out and draws only what DrawTextObject adds.
        if (o.MemoHasBitmap && !DrawingAlpha) DrawBitmapObject(v, c, o, X1, Y1, X2, Y2, W, TargetIE, Dest);
        TTextState::DrawTextObject(v, &c, X1, Y1, X2, Y2, zx, zy, hobj, DrawingAlpha, o, o.plim);
        break;
      case iekRULER: {
        c.Pen()->SetLineJoin(ieljMiter);
        double cx, cy;
        v.GetUnitCoefficients(o.RulerUnit, cx, cy);
        // The length comes from the stored coordinates, not the zoomed frame, so the reading does
        // not change with the zoom. Each axis has its own unit factor: 3 units across and 4 down
        // give 5.
        const double dx = std::abs(static_cast<double>(o.x2) - o.x1) * cx;
        const double dy = std::abs(static_cast<double>(o.y2) - o.y1) * cy;
        v.DrawRulerObject(&c, X1, Y1, X2, Y2, std::sqrt(dx * dx + dy * dy), o.RulerUnit, o.RulerType, o.PenColor,
                          o.PenWidth, 1.0 / zx, 1.0 / zy, o.plim, o.LogFont ? &*o.LogFont : nullptr);
        break;
      }
      case iekPOLYLINE:
        c.Pen()->SetLineJoin(ieljRound);
        DrawPolyline(v, c, o, UseView, Mult);
        break;
      case iekANGLE:
        c.Pen()->SetLineJoin(ieljMiter);
        // Unlike the other kinds, the angle hands over its points in object coordinates, with
        // UseView and Mult for their conversion.
        v.DrawAngleObject(&c, o.AnglePoints, o.Layer, UseView, Mult, 1.0 / zx, 1.0 / zy, o.PenColor, o.PenWidth, o.plim,
                          o.LogFont ? &*o.LogFont : nullptr);
        break;
      case iekEXTENDED:
        if (o.extendedObject) o.extendedObject->Draw(Dest, X1, Y1, X2, Y2, DrawingAlpha, zx, zy);
        break;
    }
  }
  // Called even when the first handler did the drawing, with handled telling which of the two
  // happened.
  if (v.OnAfterDrawObject) v.OnAfterDrawObject(&v, hobj, Dest, destRect, DrawingAlpha, handled);
  return true;
}

// ---- Line end shapes --------------------------------------------------------------------

// The arrow's axis runs from P toward Q on every line, so an out-arrow points
// away from the line at P whatever the line's direction; a line of no length
// has no direction and gets no arrow.
void TRedarAzVect::TDrawState::DrawLineShape(TIECanvas& c, int32_t px, int32_t py, int32_t qx, int32_t qy,
                                             TIEShape Shape, int32_t SW, int32_t SL, TRect& Extent) {
  if (Shape != iesINARROW && Shape != iesOUTARROW) return;
  const double dx = static_cast<double>(qx) - px, dy = static_cast<double>(qy) - py;
  const double len = std::hypot(dx, dy);
  if (len == 0) return;
  // Example: P = (0, 0), Q = (100, 0), SW = 10, SL = 20. The normal is (0, 1), so o = (0, 5) and b
  // = (20, 0). An out-arrow is (20, 5), (20, -5) with its tip at P; an in-arrow has its base (0,
  // 5), (0, -5) at P and its tip at (20, 0).
  const double ux = dx / len, uy = dy / len;
  const double nx = -uy, ny = ux;
  const double h = SW / 2.0;
  const int32_t bx = px + VectTrunc(SL * ux), by = py + VectTrunc(SL * uy);
  const int32_t ox = VectTrunc(h * nx), oy = VectTrunc(h * ny);
  std::array<TPoint, 3> t;
  if (Shape == iesINARROW)
    t = {TPoint{px + ox, py + oy}, TPoint{px - ox, py - oy}, TPoint{bx, by}};
  else
    t = {TPoint{bx + ox, by + oy}, TPoint{bx - ox, by - oy}, TPoint{px, py}};
  c.Polygon(t);
  // The corners widen the extent, as an arrow can stick out of the line's frame and would be cut
  // off when the cache is composed.
  for (const TPoint& p : t) IEAddPointToRect(Extent, p.X, p.Y);
}

// ---- Box highlight ------------------------------------------------------------------

void TRedarAzVect::TDrawState::DrawBoxHighlight(TBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                                TColor Colour) {
  if (!Bitmap) return;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  if (w <= 0 || h <= 0) return;
  // The corners are clamped before the rows are written directly, since ScanLine and the pointer
  // arithmetic below need them inside the bitmap. They are ordered as well, as a frame may be
  // drawn from any corner.
  x1 = std::clamp(x1, 0, w - 1);
  x2 = std::clamp(x2, 0, w - 1);
  y1 = std::clamp(y1, 0, h - 1);
  y2 = std::clamp(y2, 0, h - 1);
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  const TColorRef c = ColorToRGB(Colour);
  const uint8_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
  const int bits = Bitmap->FormatBits();
  if (bits != 24 && bits != 8) return;
  for (int32_t y = y1; y <= y2; ++y) {
    uint8_t* row = Bitmap->ScanLine(y);
    // On 24 bits the colour is combined with the pixels by AND, so it only darkens: yellow clears
    // the blue byte, turning white into yellow and leaving black alone. The 8-bit case is the
    // alpha plane, where the brush is a grey and its red byte is therefore the level to fill with.
    if (bits == 24) {
      for (int32_t x = x1; x <= x2; ++x) {
        uint8_t* p = row + static_cast<int64_t>(x) * 3;
        p[0] &= b;
        p[1] &= g;
        p[2] &= r;
      }
    } else {
      std::fill(row + x1, row + x2 + 1, r);
    }
  }
}

// ---- Bitmap objects -------------------------------------------------------------------

// The border goes over the picture, so that it shows on opaque pictures too.
void TRedarAzVect::TDrawState::DrawBitmapObject(TRedarAzVect& v, TIECanvas& c, const TIEVObject& o, int32_t X1,
                                                int32_t Y1, int32_t X2, int32_t Y2, int32_t W, TIEBitmap* TargetIE,
                                                TBitmap* Dest) {
  // With TargetIE, the cache's colour pass, the picture goes through StretchInto, which also
  // writes the cache's alpha. With nullptr it is rendered straight onto Dest, blended by the
  // object's transparency.
  TIEBitmap* src = o.BitmapIdx >= 0 ? v.GetSharedBitmap(o.BitmapIdx) : nullptr;
  if (!src || src->Width() <= 0 || src->Height() <= 0) {
    // A placeholder in the canvas' pen and brush: a crossed rectangle.
    c.MoveTo(X1, Y1);
    c.LineTo(X2, Y2);
    c.MoveTo(X2, Y1);
    c.LineTo(X1, Y2);
    c.Rectangle(X1, Y1, X2 + 1, Y2 + 1);
    return;
  }
  // A frame may be flipped; the sizes and the border loop below need it in order.
  if (X1 > X2) std::swap(X1, X2);
  if (Y1 > Y2) std::swap(Y1, Y2);
  // While fVStable is above 0 the picture is drawn without a resampling filter, which is faster
  // but coarser.
  const TResampleFilter filter = v.fVStable > 0 ? rfNone : v.fBitmapResampleFilter;
  const int32_t T = std::clamp(o.Transparency, 0, 255);
  const int32_t w = VectClamp64(int64_t{X2} - X1 + 1), h = VectClamp64(int64_t{Y2} - Y1 + 1);
  if (TargetIE) {
    StretchInto(src, TargetIE, X1, Y1, w, h, filter, T);
    if (o.BitmapBorder) DrawBitmapBorder(TargetIE, X1, Y1, X2, Y2, W, o.PenColor);
    return;
  }
  std::unique_ptr<void*[]> rows;
  std::unique_ptr<int32_t[]> xl, yl;
  src->RenderToTBitmap(Dest, rows, xl, yl, nullptr, X1, Y1, w, h, 0, 0, src->Width(), src->Height(), true, false, T,
                       filter, true, ielNormal);
  if (o.BitmapBorder && Dest->FormatBits() == 24) {
    TIEBitmap wrap;
    // The wrapper works on the pixels of Dest itself, so the border needs no copying back.
    wrap.EncapsulateTBitmap(Dest, false);
    DrawBitmapBorder(&wrap, X1, Y1, X2, Y2, W, o.PenColor);
  }
}

// ---- The label of a labelled line ----------------------------------------------------------

void TRedarAzVect::TDrawState::DrawLineLabel(TRedarAzVect& v, TIECanvas& c, TIEVObject& o, int32_t X1, int32_t Y1,
                                             int32_t X2, int32_t Y2, double zy, bool UseView, int32_t Mult) {
  if (!o.Text) return;
  // After the swap X1, Y1 is the end that carries the label and X2, Y2 the far end.
  if (o.LabelPosition == ielEnd) {
    std::swap(X1, X2);
    std::swap(Y1, Y2);
  }
  const std::string& text = *o.Text;
  TFont* font = c.Font();
  TFont saved;
  // The font belongs to the canvas, so it is saved here and assigned back at the end.
  saved.Assign(font);
  TLogFontA lf = o.LogFont ? *o.LogFont : font->GetLogFont();
  lf.lfQuality = IEFontQualityCode(o.FontQuality);
  lf.lfHeight = VectTrunc(lf.lfHeight * zy);
  font->SetLogFont(lf);
  font->SetColor(o.PenColor);
  const int32_t tw = c.TextWidth(text), th = c.TextHeight(text);
  // The box lies beside the label end, away from the line.
  const int32_t XL = X1 < X2 ? X1 - tw : X1;
  const int32_t YT = Y1 < Y2 ? Y1 - th : Y1;
  const int32_t XR = XL + tw, YB = YT + th;
  // lfEscapement is in tenths of a degree; l is the same angle in radians.
  const double l = lf.lfEscapement / 10.0 * std::numbers::pi / 180.0;
  // The offsets place rotated text inside the unrotated box, and all are 0 for an angle of 0.
  // Example for centred text, 40 wide and 10 high, turned by 90 degrees: vo = (10 - 0 + 40) / 2 =
  // 25 and ho = (40 - 0 - 10) / 2 = 15. The text then starts at (15, 25) of the box and runs
  // upward through its centre.
  const int32_t vo = VectTrunc(th - th * std::cos(l) + tw * std::sin(l)) / 2;
  int32_t ho = 0;
  switch (o.TextAlign) {
    case iejLeft: ho = std::abs(VectTrunc(th * std::sin(l))); break;
    case iejRight: ho = VectTrunc(tw - tw * std::cos(l)); break;
    default: ho = VectTrunc(tw - tw * std::cos(l) - th * std::sin(l)) / 2; break;
  }
  c.Brush()->SetColor(o.LabelBrushColor);
  c.Brush()->SetStyle(o.LabelBrushStyle);
  // Without a border the pen is clear, but the box is still filled with the label's brush.
  c.Pen()->SetStyle(o.LabelBorder != ielNone ? psSolid : psClear);
  c.Pen()->SetColor(o.PenColor);
  switch (o.LabelBorder) {
    case ielRoundRect: c.RoundRect(XL, YT, XR + 1, YB + 1, 10, 10); break;
    case ielEllipse:
      // The ellipse is one text height taller at the top and at the bottom, to leave room for the
      // corners of the text; the extent has to follow it.
      c.Ellipse(XL, YT - th, XR + 1, YB + 1 + th);
      IEAddPointToRect(o.plim, XL, YT - th);
      IEAddPointToRect(o.plim, XR, YB + th);
      break;
    default: c.Rectangle(XL, YT, XR + 1, YB + 1); break;
  }
  IEAddPointToRect(o.plim, XL, YT);
  IEAddPointToRect(o.plim, XR + 1, YB + 1);
  c.Brush()->SetStyle(bsClear);
  c.TextRect(TRect{XL, YT, XR, YB}, XL + ho, YT + vo, text);
  // The box in bitmap coordinates of the object's layer.
  const int32_t bl = XL / Mult, bt = YT / Mult, br = XR / Mult, bb = YB / Mult;
  if (UseView)
    o.DrawnLabelBox = TRect{v.ObjXScr2Bmp(bl, o.Layer), v.ObjYScr2Bmp(bt, o.Layer), v.ObjXScr2Bmp(br, o.Layer),
                            v.ObjYScr2Bmp(bb, o.Layer)};
  else
    o.DrawnLabelBox = TRect{bl, bt, br, bb};
  font->Assign(&saved);
}

// ---- Polylines --------------------------------------------------------------------------

void TRedarAzVect::TDrawState::DrawPolyline(TRedarAzVect& v, TIECanvas& c, TIEVObject& o, bool UseView, int32_t Mult) {
  // With both base corners on the same point there is no box to scale from, so nothing is drawn.
  if (o.PolyPoints.empty() || (o.PolyBaseX1 == o.PolyBaseX2 && o.PolyBaseY1 == o.PolyBaseY2)) return;
  double sx, sy;
  o.GetPolyScale(sx, sy);
  std::vector<TPoint> pts(o.PolyPoints.size());
  for (size_t i = 0; i < pts.size(); ++i) {
    const TPoint& p = o.PolyPoints[i];
    // Points are kept relative to the base box and fitted to the object's present frame. With base
    // x 10, scale 2 and x1 = 100, a point at 30 lands at (30 - 10) * 2 + 100 = 140. Moving or
    // resizing the object thus leaves PolyPoints as they are.
    const int32_t bx = VectClamp64(int64_t{VectRound((static_cast<double>(p.X) - o.PolyBaseX1) * sx)} + o.x1);
    const int32_t by = VectClamp64(int64_t{VectRound((static_cast<double>(p.Y) - o.PolyBaseY1) * sy)} + o.y1);
    pts[i] = TPoint{TargetX(v, bx, o.Layer, UseView, Mult), TargetY(v, by, o.Layer, UseView, Mult)};
    IEAddPointToRect(o.plim, pts[i].X, pts[i].Y);
  }
  if (o.PolyClosed)
    c.Polygon(pts);
  else
    c.Polyline(pts);
  // The points as last drawn for the view, in client coordinates (the hit
  // tests read them); drawing into a bitmap leaves them alone.
  if (UseView) {
    o.DrawnPoints = std::move(pts);
    if (Mult != 1)
      for (TPoint& p : o.DrawnPoints) p = TPoint{p.X / Mult, p.Y / Mult};
  }
}

// ---- Many objects -------------------------------------------------------------------------

void TRedarAzVect::TDrawState::DrawObjects(TRedarAzVect& v, bool ToBitmap, TBitmap* Dest, bool Antialias, int32_t hobj,
                                           int32_t LayerIndex, TIEBitmap* MergeTarget) {
  if (v.fAllObjectsHidden || !Dest || Dest->Width() <= 0 || Dest->Height() <= 0) return;
  std::vector<int32_t> list;
  // -3 stands for all objects, in the order of fObj, so later ones cover earlier ones. Any other
  // handle draws that single object; -1 is refused even where IsValidObj accepts it.
  if (hobj == -3)
    list = v.fObj;
  else if (v.IsValidObj(hobj) && hobj != -1)
    list.push_back(hobj);
  if (list.empty()) return;
  // Into a bitmap the stored coordinates are used as they are, with no clipping to the view's draw
  // area.
  const bool useView = !ToBitmap, clip = !ToBitmap;
  // Supersampling stands in for an anti-aliasing canvas, so it is used just when GDI+ is not
  // available.
  const bool super = v.fObjGraphicRender && !IEGDIPlusAvailable();
  const int32_t mult = super && Antialias ? 2 : 1;
  const bool mergeAlpha = MergeTarget && MergeTarget->HasAlphaChannel();
  const bool fast = Fast(v);
  // One row table of Dest serves every composition of this call.
  std::unique_ptr<void*[]> rows;
  for (const int32_t h : list) {
    TIEVObject& o = v.GetObjRecord(h);
    if (super) {
      DrawThroughCache(v, o, h, LayerIndex, mult, true, Antialias, useView, clip, Dest, nullptr, rows);
      continue;
    }
    // Fast drawing takes the direct path even for these objects, so shadows, highlights and
    // blending are left out while dragging. Supersampling is decided above and does not depend on
    // it.
    const bool needCache = !fast && (o.softShadow->Enabled || o.BoxHighlight ||
                                     ((o.Kind == iekTEXT || o.Kind == iekMEMO) && o.Transparency < 255) ||
                                     o.BlendOperation != ielNormal || mergeAlpha);
    if (needCache)
      DrawThroughCache(v, o, h, LayerIndex, 1, false, true, useView, clip, Dest, mergeAlpha ? MergeTarget : nullptr,
                       rows);
    else
      DrawObject(v, o, h, LayerIndex, false, 1, nullptr, useView, clip, Dest, false);
  }
}

void TRedarAzVect::TDrawState::DrawThroughCache(TRedarAzVect& v, TIEVObject& o, int32_t hobj, int32_t LayerIndex,
                                                int32_t Mult, bool Super, bool FillColour, bool UseView, bool Clip,
                                                TBitmap* Dest, TIEBitmap* MergeTarget, std::unique_ptr<void*[]>& Rows) {
  TDrawState& d = *v.fDraw;
  const int32_t cw = VectClamp64(int64_t{Dest->Width()} * Mult), ch = VectClamp64(int64_t{Dest->Height()} * Mult);
  // The cache is kept from object to object and from paint to paint, and is made anew when the
  // target's size or Mult changes. A new alpha plane is all 0, so nothing counts as dirty.
  if (!d.fCacheBitmap || d.fCacheBitmap->Width() != cw || d.fCacheBitmap->Height() != ch) {
    d.fCacheBitmap = std::make_unique<TIEBitmap>();
    d.fCacheBitmap->Allocate(cw, ch, ie24RGB);
    d.fCacheBitmap->VclBitmap();
    TIEBitmap* a = d.fCacheBitmap->AlphaChannel();
    a->Fill(0);
    a->VclBitmap();
    d.fCacheDirty = TRect{0, 0, 0, 0};
  }
  TIEBitmap* cache = d.fCacheBitmap.get();
  TIEBitmap* alpha = cache->AlphaChannel();
  TBitmap* colourPlane = cache->VclBitmap();
  TBitmap* alphaPlane = alpha->VclBitmap();
  if (!colourPlane || !alphaPlane) return;

  // The part of the cache prepared for this object: its frame widened by
  // what may stick out (pen, arrows, shadow); kinds with text take all.
  double zx, zy;
  DrawZoom(v, UseView, Mult, zx, zy);
  const TRect all{0, 0, cw, ch};
  // Preparing just this part saves clearing the whole cache for every small object. The estimate
  // may be too small, which is checked after the colour pass.
  auto prepared = [&]() -> TRect {
    if (o.Kind != iekLINE && o.Kind != iekBOX && o.Kind != iekELLIPSE && o.Kind != iekARC && o.Kind != iekBITMAP &&
        o.Kind != iekPOLYLINE)
      return all;
    const TRect f = TargetFrame(v, o, UseView, Mult, zx, zy);
    // A line with pen width 3 at zoom 1 gets 3 * 2 + 8 = 14 pixels on each side, and 34 when its
    // arrows are 20 long.
    int64_t m = int64_t{DrawPenWidth(v, o, zx, zy)} * 2 + 8;
    if (o.Kind == iekLINE) m += VectTrunc(std::max(std::abs(o.ShapeWidth * zx), std::abs(o.ShapeHeight * zy)));
    if (o.softShadow->Enabled) {
      const TIEVSoftShadow& s = *o.softShadow;
      // An offset of 5 and a radius of 3 with Mult 1 add 2 * 5 + 15 + 4 = 29.
      m += 2 * std::max(std::abs(int64_t{s.OffsetX}), std::abs(int64_t{s.OffsetY})) * Mult +
           VectTrunc(5 * std::max(s.Radius, 2.0) * Mult) + 4;
    }
    const int32_t mm = VectClamp64(m);
    const TRect o2 = Ordered(f.Left, f.Top, f.Right, f.Bottom);
    return ClipTo(TRect{VectClamp64(int64_t{o2.Left} - mm), VectClamp64(int64_t{o2.Top} - mm),
                        VectClamp64(int64_t{o2.Right} + mm + 1), VectClamp64(int64_t{o2.Bottom} + mm + 1)},
                  cw, ch);
  };

  auto run = [&](const TRect& E) -> bool {
    // An object whose prepared part is wholly outside the target is finished here.
    if (E.Right <= E.Left || E.Bottom <= E.Top) return false;
    // a. The colour plane takes the pen colour, so that smoothed edges
    // blend toward it.
    if (FillColour) cache->FillRect(E.Left, E.Top, E.Right - 1, E.Bottom - 1, ColorToRGB(o.PenColor));
    // b. A highlight darkens what lies under it: that part of Dest first.
    if (o.BoxHighlight) {
      // DrawBoxHighlight can only darken what it finds, so the background has to be in the cache
      // before the colour pass. Dest is not supersampled, hence the division by Mult on its side.
      const TRect f = TargetFrame(v, o, UseView, Mult, zx, zy);
      const TRect r = ClipTo(TRect{std::min(f.Left, f.Right), std::min(f.Top, f.Bottom),
                                   std::max(f.Left, f.Right) + Mult, std::max(f.Top, f.Bottom) + Mult},
                             cw, ch);
      if (r.Right > r.Left && r.Bottom > r.Top) {
        TIEBitmap wrap;
        wrap.EncapsulateTBitmap(Dest, false);
        if (wrap.PixelFormat() == ie24RGB)
          wrap.StretchRectTo(cache, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top, r.Left / Mult, r.Top / Mult,
                             std::max(1, (r.Right - r.Left) / Mult), std::max(1, (r.Bottom - r.Top) / Mult), rfNone,
                             255);
      }
    }
    // c. The alpha plane is cleared where it may hold anything.
    const TRect z = Unite(d.fCacheDirty, E);
    alpha->FillRect(z.Left, z.Top, z.Right - 1, z.Bottom - 1, 0);
    d.fCacheDirty = E;
    // d. The colour pass.
    return DrawObject(v, o, hobj, LayerIndex, false, Mult, cache, UseView, Clip, colourPlane, true);
  };

  TRect E = prepared();
  if (!run(E)) return;
  // Reads o.plim and o.pwidth as the colour pass left them, so it is only meaningful after run.
  // The rectangle includes its right and bottom.
  auto composeRect = [&]() {
    const int32_t pw = o.pwidth;
    TRect r = Ordered(std::clamp(VectClamp64(int64_t{o.plim.Left} - pw), 0, cw - 1),
                      std::clamp(VectClamp64(int64_t{o.plim.Top} - pw), 0, ch - 1),
                      std::clamp(VectClamp64(int64_t{o.plim.Right} + pw), 0, cw - 1),
                      std::clamp(VectClamp64(int64_t{o.plim.Bottom} + pw), 0, ch - 1));
    if (Super && Mult == 2) r = TRect{r.Left + 2, r.Top + 2, r.Right - 2, r.Bottom - 2};
    return r;
  };
  TRect cr = composeRect();
  // The composed rectangle includes its far edges and E excludes them, hence the + 1. An E that is
  // already the whole cache needs no second try.
  if (E != all && !Contains(E, TRect{cr.Left, cr.Top, cr.Right + 1, cr.Bottom + 1})) {
    // The object reached past the prepared part: again on the whole cache.
    E = all;
    if (!run(E)) return;
    cr = composeRect();
  }
  // e. The alpha pass: the object in the grey of its transparency (a bitmap
  // object's picture wrote its alpha itself).
  if (!(o.Kind == iekBITMAP && o.BitmapIdx >= 0 && v.GetSharedBitmap(o.BitmapIdx))) {
    const TColor pc = o.PenColor, bc = o.BrushColor, lc = o.LabelBrushColor, mc = o.MemoBorderColor;
    const TColor g = GreyOf(o.Transparency);
    o.PenColor = o.BrushColor = o.LabelBrushColor = o.MemoBorderColor = g;
    // The grey is put into the object's own record, so the colours must come back on every way
    // out, including an exception from a drawing handler.
    struct Back {
      TIEVObject& o;
      TColor pc, bc, lc, mc;
      ~Back() {
        o.PenColor = pc;
        o.BrushColor = bc;
        o.LabelBrushColor = lc;
        o.MemoBorderColor = mc;
      }
    } back{o, pc, bc, lc, mc};
    // DrawObject starts the extent afresh and may replace the drawn points. Both are kept as the
    // colour pass found them.
    const TRect plim = o.plim;
    const std::vector<TPoint> drawn = o.DrawnPoints;
    DrawObject(v, o, hobj, LayerIndex, true, Mult, nullptr, UseView, Clip, alphaPlane, true);
    o.plim = plim;
    o.DrawnPoints = drawn;
  }
  // f. The rectangle the object touched.
  int32_t x1 = cr.Left, y1 = cr.Top;
  int32_t w = std::min(cr.Right - cr.Left + 1, cw), h = std::min(cr.Bottom - cr.Top + 1, ch);
  if (w <= 0 || h <= 0) return;
  // g. The soft shadow.
  if (o.softShadow->Enabled) {
    const TIEVSoftShadow& s = *o.softShadow;
    // m is how far the shadow reaches beyond the object, and the rectangle grows by it on every
    // side: x1 = 50, w = 100, m = 10 become x1 = 40, w = 120. The size is widened before the
    // corner moves and then cut at the far edge of the cache.
    const int32_t m = IEApplyObjectShadow(cache, s.OffsetX * Mult, s.OffsetY * Mult, s.Radius * Mult, s.Intensity,
                                          RGBToColor(s.ShadowColor), x1, y1, x1 + w - 1, y1 + h - 1);
    w = std::min(w + 2 * m, cw);
    h = std::min(h + 2 * m, ch);
    x1 = std::max(x1 - m, 0);
    y1 = std::max(y1 - m, 0);
    w = std::min(w, cw - x1);
    h = std::min(h, ch - y1);
    // The shadow may have written alpha outside the prepared part, so the next object has to clear
    // that too.
    d.fCacheDirty = Unite(d.fCacheDirty, TRect{x1, y1, x1 + w, y1 + h});
  }
  // h, i. Compose.
  alpha->SetFull(false);
  // A merge target is only passed with Mult 1, so cache and target share their coordinates.
  if (MergeTarget) {
    MergeTarget->MergeWithAlpha(cache, x1, y1, w, h, 255, rfNone, o.BlendOperation, false, x1, y1);
  } else {
    // Divides the rectangle by Mult to get back to the target's pixels; at Mult 2 the triangle
    // filter averages the doubled pixels into smooth edges.
    std::unique_ptr<int32_t[]> xl, yl;
    cache->RenderToTBitmap(Dest, Rows, xl, yl, nullptr, x1 / Mult, y1 / Mult, std::max(1, w / Mult),
                           std::max(1, h / Mult), x1, y1, w, h, true, false, 255, Mult > 1 ? rfTriangle : rfNone, true,
                           o.BlendOperation);
  }
}

void TRedarAzVect::TDrawState::DrawObjectsToLayerBitmap(TRedarAzVect& v, TIEBitmap* Target, bool Antialias,
                                                        bool MergeAlpha, int32_t LayerIndex, int32_t hobj) {
  if (!Target || Target->Width() <= 0 || Target->Height() <= 0) return;
  // The two settings are changed for this call only, and the destructor puts them back on every
  // return and on an exception.
  struct Saved {
    TRedarAzVect& v;
    bool render, fast;
    ~Saved() {
      v.fObjGraphicRender = render;
      v.fDraw->fFastDrawing = fast;
    }
  } saved{v, v.fObjGraphicRender, v.fDraw->fFastDrawing};
  if (Antialias) v.fObjGraphicRender = true;
  // The result stays in the bitmap, so it is drawn in full quality even while the user is dragging
  // in the view.
  v.fDraw->fFastDrawing = false;
  if (Target->Location() == ieTBitmap && Target->PixelFormat() == ie24RGB) {
    DrawObjects(v, true, Target->VclBitmap(), Antialias, hobj, LayerIndex, MergeAlpha ? Target : nullptr);
    return;
  }
  // Another storage or format: drawn on a 24-bit copy, which goes back in
  // the target's format (the alpha channel merged when asked, on a 24-bit
  // target).
  TIEBitmap tmp;
  tmp.Assign(Target);
  const TIEPixelFormat pf = Target->PixelFormat();
  // The copy takes part as merge target only if the format was 24-bit from the start; for other
  // formats the objects are painted on it and it is converted back.
  if (pf != ie24RGB) tmp.SetPixelFormat(ie24RGB);
  TBitmap* b = tmp.VclBitmap();
  if (!b) return;
  DrawObjects(v, true, b, Antialias, hobj, LayerIndex, MergeAlpha && pf == ie24RGB ? &tmp : nullptr);
  if (pf != ie24RGB) tmp.SetPixelFormat(pf);
  Target->Assign(&tmp);
}

// ---- Grips --------------------------------------------------------------------------

void TRedarAzVect::TDrawState::DrawSelectionGrips(TRedarAzVect& v, TCanvas* Canvas) {
  if (!Canvas) return;
  for (const int32_t h : v.fSelObj)
    if (v.IsListedObj(h)) DrawObjectGrips(v, Canvas, v.GetObjRecord(h));
}

void TRedarAzVect::TDrawState::DrawObjectGrips(TRedarAzVect& v, TCanvas* Canvas, const TIEVObject& o) {
  // This hides the central grip as well; an object that is merely not selectable still gets that
  // one.
  if (o.Style.Contains(ievsHideGrips)) return;
  const TRect f = ClientFrame(v, o);
  int32_t X1 = f.Left, Y1 = f.Top, X2 = f.Right, Y2 = f.Bottom;
  const TRect a = v.GetObjDrawArea(o.Layer);
  if (!IERectIntersectsRect(X1, Y1, X2, Y2, a.Left, a.Top, a.Right - 1, a.Bottom - 1)) return;
  TIECanvas c(Canvas, true, true);
  if (o.Style.Contains(ievsSelectable)) {
    // An angle has grips at its points instead of its frame, and points not yet set are passed
    // over.
    if (o.Kind == iekANGLE) {
      for (const TPoint& p : o.AnglePoints)
        if (p.X != IEVAngleUnset)
          DrawGrip(v, Canvas, c, v.ObjXBmp2Scr(p.X, o.Layer), v.ObjYBmp2Scr(p.Y, o.Layer), false);
    } else {
      DrawGrip(v, Canvas, c, X1, Y1, false);
      DrawGrip(v, Canvas, c, X2, Y2, false);
      // Lines and rulers have just their two ends. The other kinds get the two remaining corners
      // and the middle of each side, eight grips in all.
      if (o.Kind != iekLINE && o.Kind != iekRULER && o.Kind != iekLINELABEL) {
        const int32_t mx = VectClamp64((int64_t{X1} + X2) / 2), my = VectClamp64((int64_t{Y1} + Y2) / 2);
        DrawGrip(v, Canvas, c, X2, Y1, false);
        DrawGrip(v, Canvas, c, X1, Y2, false);
        DrawGrip(v, Canvas, c, X1, my, false);
        DrawGrip(v, Canvas, c, X2, my, false);
        DrawGrip(v, Canvas, c, mx, Y1, false);
        DrawGrip(v, Canvas, c, mx, Y2, false);
      }
    }
  }
  if (v.fUseCentralGrip) {
    if (X1 > X2) std::swap(X1, X2);
    if (Y1 > Y2) std::swap(Y1, Y2);
    // The centre of the ordered frame: 10 to 20 gives 10 + 11 / 2 = 15.
    DrawGrip(v, Canvas, c, VectClamp64(X1 + (int64_t{X2} - X1 + 1) / 2), VectClamp64(Y1 + (int64_t{Y2} - Y1 + 1) / 2),
             true);
  }
}

void TRedarAzVect::TDrawState::DrawGrip(TRedarAzVect& v, TCanvas* Canvas, TIECanvas& c, int32_t x, int32_t y,
                                        bool Central) {
  if (TGraphic* g = v.fObjGripImage->Graphic(); g && !g->Empty()) {
    // A grip image sets the view's grip size to half its larger side, and that value stays after
    // the drawing.
    v.fObjGripSize = std::max(g->Width(), g->Height()) / 2;
    Canvas->Draw(x - g->Width() / 2, y - g->Height() / 2, g);
    return;
  }
  const int32_t s = v.fObjGripSize;
  c.Pen()->SetWidth(static_cast<float>(Central ? 1 : v.fObjGripPen->Width()));
  c.Pen()->SetColor(v.fObjGripPen->Color());
  c.Pen()->SetStyle(v.fObjGripPen->Style());
  c.Pen()->SetMode(v.fObjGripPen->Mode());
  // Grips are slightly see-through, 180 of 255, so the object under them can still be made out.
  c.Pen()->SetTransparency(180);
  c.Brush()->SetColor(v.fObjGripBrush->Color());
  c.Brush()->SetStyle(v.fObjGripBrush->Style());
  c.Brush()->SetTransparency(180);
  if (Central) {
    const std::array<TPoint, 5> d{TPoint{x, y - s}, TPoint{x + s, y}, TPoint{x, y + s}, TPoint{x - s, y},
                                  TPoint{x, y - s}};
    c.Polygon(d);
  } else if (v.fObjGripShape == iegsBox) {
    c.Rectangle(x - s, y - s, x + s, y + s);
  } else {
    c.Ellipse(x - s, y - s, x + s, y + s);
  }
}

// The dots are drawn when a single polyline is the whole selection. They use DrawnPoints, the
// client positions of the last drawing, so the objects have to be painted first, as PaintObjects
// does.
void TRedarAzVect::TDrawState::DrawPolylinePointDots(TRedarAzVect& v, TCanvas* Canvas) {
  if (!Canvas || v.SelObjectsCount() != 1 || !v.IsListedObj(v.SelObjects(0))) return;
  const TIEVObject& o = v.GetObjRecord(v.SelObjects(0));
  if (o.Kind != iekPOLYLINE) return;
  Canvas->Brush()->SetColor(0x0000FF);
  Canvas->Brush()->SetStyle(bsSolid);
  Canvas->Pen()->SetColor(clBlack);
  Canvas->Pen()->SetStyle(psSolid);
  Canvas->Pen()->SetMode(pmCopy);
  Canvas->Pen()->SetWidth(1);
  for (const TPoint& p : o.DrawnPoints) Canvas->Ellipse(p.X - 3, p.Y - 3, p.X + 3, p.Y + 3);
}

// ---- Painting ---------------------------------------------------------------------------

void TRedarAzVect::TDrawState::PaintObjects(TRedarAzVect& v, TBitmap* Bitmap) {
  if (!Bitmap) return;
  // Anchored objects were already drawn layer by layer in AfterDrawLayer; drawing them here again
  // would put them over the upper layers. Grips and dots come last so that no object hides them.
  if (!v.fObjAnchorToLayers) DrawObjects(v, false, Bitmap, v.fObjAntialias, -3, -1, nullptr);
  DrawSelectionGrips(v, Bitmap->Canvas());
  if (v.fMouseInteractVt.Contains(miEditPolyline)) DrawPolylinePointDots(v, Bitmap->Canvas());
}

// The count restarts with the paint, before the layers (and with them the
// anchored objects) are drawn.
void TRedarAzVect::PaintToEx(TIEBitmap* ABitmap, void** ABitmapScanline, const TRect* UpdRect, bool drawBackground,
                             bool drawGadgets) {
  fDraw->fObjDrawed = 0;
  TRedarAzView::PaintToEx(ABitmap, ABitmapScanline, UpdRect, drawBackground, drawGadgets);
  // Objects are painted on 24-bit bitmaps only, and not at all while fObjLockPaint is above 0.
  if (!ABitmap || ABitmap->PixelFormat() != ie24RGB || fObjLockPaint > 0) return;
  if (drawBackground || drawGadgets || ObjectsCount() > 0) TDrawState::PaintObjects(*this, ABitmap->VclBitmap());
}

// With ObjAnchorToLayers each layer's objects are drawn right after the
// layer, under the layers above.
void TRedarAzVect::AfterDrawLayer(int32_t idx, TIEBitmap* dest, const TRect* UpdRect) {
  TRedarAzView::AfterDrawLayer(idx, dest, UpdRect);
  // Runs once for each layer drawn, and passing idx makes DrawObject skip the objects of other
  // layers.
  if (!fObjAnchorToLayers || fObjLockPaint > 0 || fObj.empty() || !dest || dest->PixelFormat() != ie24RGB) return;
  TDrawState::DrawObjects(*this, false, dest->VclBitmap(), fObjAntialias, -3, idx, nullptr);
}

// A paint while the primary button is held starts fast drawing; the
// mouse-stable timer ends it once the button is up.
void TRedarAzVect::Paint() {
  // The timer serves as a guard too: while it is running, a further paint does not start fast
  // drawing again.
  if (!fMouseStableTimer->Enabled() && !TDrawState::Fast(*this) && IsPrimaryMouseButtonDown()) {
    fDraw->fFastDrawing = true;
    fMouseStableTimer->SetEnabled(true);
  }
  TRedarAzView::Paint();
}

// Every 50 ms while fast drawing is on: once the left button is up, the
// timer stops and the view is drawn again at full quality.
void TRedarAzVect::MouseStableTimerTick() {
  if (IsPrimaryMouseButtonDown()) return;
  // Fast drawing must be off before Update, or the repaint would be another coarse one.
  fMouseStableTimer->SetEnabled(false);
  fDraw->fFastDrawing = false;
  Update();
}

// ---- Public drawing services ------------------------------------------------------------------

void TRedarAzVect::DrawObjectsToBitmap(TIEBitmap* Target, bool Antialias, bool MergeAlpha) {
  TDrawState::DrawObjectsToLayerBitmap(*this, Target, Antialias, MergeAlpha, -1, -3);
}

void TRedarAzVect::DrawOneObjectToBitmap(int32_t hobj, TIEBitmap* Target, bool Antialias, bool MergeAlpha) {
  if (!IsListedObj(hobj)) return;
  // -2 stands for the last entry of the object heap and is resolved here, since the drawing below
  // works with real handles.
  if (hobj == -2) hobj = ObjHeapCount() - 1;
  TDrawState::DrawObjectsToLayerBitmap(*this, Target, Antialias, MergeAlpha, -1, hobj);
}

void TRedarAzVect::CopyObjectsToBack(bool Antialias, bool MergeAlpha) { CopyObjectToBack(-3, Antialias, MergeAlpha); }

void TRedarAzVect::CopyObjectToBack(int32_t hobj, bool Antialias, bool MergeAlpha) {
  if (hobj != -3) {
    if (!IsListedObj(hobj)) return;
    if (hobj == -2) hobj = ObjHeapCount() - 1;
  }
  // Anchored objects are in the coordinates of their layer, so each layer's bitmap takes just its
  // own. Without anchoring all go into the view's bitmap. The objects stay in the view afterwards,
  // so they are also still drawn over the changed image.
  if (fObjAnchorToLayers) {
    for (int32_t i = 0; i < LayersCount(); ++i)
      TDrawState::DrawObjectsToLayerBitmap(*this, Layer(i)->Bitmap(), Antialias, MergeAlpha, i, hobj);
  } else {
    TDrawState::DrawObjectsToLayerBitmap(*this, IEBitmap(), Antialias, MergeAlpha, -1, hobj);
  }
  Update();
  ImageChange();
}

// Tests the frame against the draw area, so an object whose pen, arrow or shadow alone reaches
// into view does not count, and one covered by others does.
bool TRedarAzVect::ObjIsVisible(int32_t hobj) {
  if (fAllObjectsHidden || !IsValidObj(hobj)) return false;
  const TIEVObject& o = GetObjRecord(hobj);
  if (!o.Style.Contains(ievsVisible)) return false;
  const TRect f = TDrawState::ClientFrame(*this, o);
  const TRect a = GetObjDrawArea(o.Layer);
  return IERectIntersectsRect(f.Left, f.Top, f.Right, f.Bottom, a.Left, a.Top, a.Right - 1, a.Bottom - 1);
}

// The count restarts with each PaintToEx; objects drawn into bitmaps after that paint are added to
// it as well.
int32_t TRedarAzVect::ObjDrawed() const { return fDraw->fObjDrawed; }

}  // namespace ie
