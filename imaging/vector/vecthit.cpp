// TRedarAzVect: hit testing (the object, grip, polyline point or segment
// under a client point) and selecting by a click or a rectangle.
//
// Distances are in bitmap pixels of the object's layer. The search runs from
// the top of the z-order down and keeps an object only when it is strictly
// nearer, so on equal distances the upper object wins.
#include <algorithm>
#include <cmath>

#include "imaging/model/geometry.h"
#include "imaging/model/viewhelpers.h"
#include "imaging/vector/redarazvect.h"
#include "imaging/vector/vectdraw_p.h"

namespace ie {

// Takes in visible objects that cannot be selected, while SelectAt asks for selectable ones only.
// Distance is set even when the result is -3, so it may hold the distance of an object rejected as
// too far.
int32_t TRedarAzVect::FindObjectAt(int32_t x, int32_t y, double& Distance) {
  return FindNearestObject(x, y, false, Distance);
}

// Returns the object's handle, or -3 for none. The client point is turned into bitmap pixels once,
// for the layer under it, because ObjDistance works in those units.
int32_t TRedarAzVect::FindNearestObject(int32_t x, int32_t y, bool SelectablesOnly, double& Distance) {
  const int32_t L = LayerIndexAt(x, y);
  const int32_t bx = ObjXScr2Bmp(x, L), by = ObjYScr2Bmp(y, L);
  // The visible area in bitmap coordinates.
  int32_t vx1, vy1, vx2, vy2;
  // Objects anchored to layers are limited to the area of the layer that was hit; otherwise the
  // whole view is the limit.
  if (fObjAnchorToLayers) {
    const TRect a = GetObjDrawArea(L);
    vx1 = ObjXScr2Bmp(a.Left, L);
    vy1 = ObjYScr2Bmp(a.Top, L);
    vx2 = ObjXScr2Bmp(a.Right, L);
    vy2 = ObjYScr2Bmp(a.Bottom, L);
  } else {
    vx1 = VectTrunc(fViewX * f100DZoomX);
    vy1 = VectTrunc(fViewY * f100DZoomY);
    vx2 = VectTrunc((static_cast<double>(fViewX) + fExtX) * f100DZoomX);
    vy2 = VectTrunc((static_cast<double>(fViewY) + fExtY) * f100DZoomY);
    // A right or bottom edge that comes out as 0 is taken as no limit; kept at 0, it would drop
    // the objects beyond it from the search.
    if (vx2 == 0) vx2 = 2147483647;
    if (vy2 == 0) vy2 = 2147483647;
  }
  // The conversions need not give ordered edges, so they are sorted before the overlap test.
  const TRect va = TRect{std::min(vx1, vx2), std::min(vy1, vy2), std::max(vx1, vx2), std::max(vy1, vy2)};
  Distance = 2147483647.0;
  int32_t result = -3;
  for (auto it = fObj.rbegin(); it != fObj.rend(); ++it) {
    const TIEVObject& o = GetObjRecord(*it);
    if (fObjAnchorToLayers && o.Layer != L) continue;
    if (!o.Style.Contains(ievsVisible)) continue;
    if (SelectablesOnly && !o.Style.Contains(ievsSelectable)) continue;
    if (!IERectIntersectsRect(o.x1, o.y1, o.x2, o.y2, va.Left, va.Top, va.Right, va.Bottom)) continue;
    const double d = ObjDistance(o, bx, by);
    if (d < Distance) {
      result = *it;
      Distance = d;
    }
  }
  // The limit is scaled to bitmap pixels: with a limit of 5 and f100DZoomX of 0.5, an object
  // farther than 2.5 is refused. A negative limit switches the test off.
  if (fMaxSelectionDistance >= 0 && Distance > fMaxSelectionDistance * f100DZoomX) result = -3;
  return result;
}

// Gives the distance from a bitmap point to the object by its kind, 0 being a direct hit.
// FindNearestObject ranks objects by it, and GripAt compares it with fMaxMovingDistance.
double TRedarAzVect::ObjDistance(const TIEVObject& o, int32_t bx, int32_t by) {
  const int32_t W = o.PenWidth;
  // Boxes, ellipses, texts and pictures cover their frame whichever way its
  // corners were given (a frame dragged up or left has them swapped): the
  // distances to areas take the frame with its corners ordered.
  const int32_t l = std::min(o.x1, o.x2), t = std::min(o.y1, o.y2);
  const int32_t r = std::max(o.x1, o.x2), b = std::max(o.y1, o.y2);
  switch (o.Kind) {
    case iekLINE:
    case iekLINELABEL: {
      double d = IEDistPointToSegment(bx, by, o.x1, o.y1, o.x2, o.y2);
      // Half the pen lies on each side of the line, so it is taken off the distance, down to 0 at
      // the least: with a pen of 6, a distance of 2 gives 0 and a distance of 5 gives 2.
      if (W > 1) d = W / 2.0 > d ? 0.0 : d - W / 2.0;
      if (o.Kind == iekLINELABEL) {
        const TRect& b = o.DrawnLabelBox;
        // The label counts as part of the object, so the nearer of line and label box decides.
        d = std::min(d, IEDistPointToRectangle(bx, by, b.Left, b.Top, b.Right, b.Bottom, true, 1));
      }
      return d;
    }
    case iekBOX:
      // The inside of a box counts as a hit unless its brush is clear and fObjBoxInnerSelectable
      // is off.
      return IEDistPointToRectangle(bx, by, l, t, r, b, !(o.BrushStyle == bsClear && !fObjBoxInnerSelectable), W);
    case iekTEXT:
    case iekMEMO:
    case iekEXTENDED: return IEDistPointToRectangle(bx, by, l, t, r, b, true, W);
    case iekELLIPSE: return IEDistPointToEllipse(bx, by, l, t, r, b, o.BrushStyle != bsClear, W);
    case iekARC: return IEDistPointToEllipse(bx, by, l, t, r, b, false, W);
    case iekBITMAP: return BitmapObjDistance(o, bx, by);
    case iekRULER: return IEDistPointToSegment(bx, by, o.x1, o.y1, o.x2, o.y2);
    case iekPOLYLINE: {
      double sx, sy;
      o.GetPolyScale(sx, sy);
      const TPoint* p = o.PolyPoints.data();
      const int32_t n = o.PolyPointsCount();
      // Inside a closed, filled polyline the distance is 0 at once; in all other cases the outline
      // decides. The base point, x1, y1 and the scale place the stored points where the object now
      // stands.
      if (o.PolyClosed && o.BrushStyle != bsClear &&
          IEPointInScaledPolygon(bx, by, p, n, o.PolyBaseX1, o.PolyBaseY1, o.x1, o.y1, sx, sy))
        return 0.0;
      return IEDistPointToPolyline(bx, by, p, n, o.PolyBaseX1, o.PolyBaseY1, o.x1, o.y1, sx, sy, W, o.PolyClosed);
    }
    case iekANGLE:
      // Angle points are already in bitmap pixels, hence base 0 and scale 1. Only the points set
      // so far are passed.
      return IEDistPointToPolyline(bx, by, o.AnglePoints.data(), AnglePointsCount(o.AnglePoints), 0, 0, 0, 0, 1.0, 1.0,
                                   1, false);
    default: return -1.0;
  }
}

// A click on a transparent pixel of a picture with alpha misses it. A frame
// of no width or height reads column (row) 0 rather than dividing by zero.
double TRedarAzVect::BitmapObjDistance(const TIEVObject& o, int32_t bx, int32_t by) {
  // The picture is drawn unmirrored into its ordered frame.
  const int32_t x1 = std::min(o.x1, o.x2), y1 = std::min(o.y1, o.y2);
  const int32_t x2 = std::max(o.x1, o.x2), y2 = std::max(o.y1, o.y2);
  const double d = IEDistPointToRectangle(bx, by, x1, y1, x2, y2, true, o.PenWidth);
  // The alpha lookup is needed only for a point on the frame; elsewhere the plain distance stands.
  if (d != 0 || !fObjBitmapHandleTransparencyOnSel || o.BitmapIdx < 0) return d;
  TIEBitmap* b = GetSharedBitmap(o.BitmapIdx);
  if (!b || !b->HasAlphaChannel() || b->Width() <= 0 || b->Height() <= 0) return d;
  const int32_t w = b->Width(), h = b->Height();
  auto pixel = [](int32_t p, int32_t a1, int32_t a2, int32_t n) {
    // One picture pixel covers this many bitmap pixels. A picture 100 wide in a frame from 100 to
    // 300 has a step of 2, so 150 reads column 25, and 300 would read 100 but is held at 99.
    const double step = (static_cast<double>(a2) - a1) / n;
    if (step == 0) return 0;
    return std::clamp(VectRound((static_cast<double>(p) - a1) / step), 0, n - 1);
  };
  const int32_t px = pixel(bx, x1, x2, w), py = pixel(by, y1, y2, h);
  // A large distance rather than a refusal: a nearer object below can win, but with no distance
  // limit set the picture can still be found.
  return b->AlphaChannel()->GetPixels_ie8(px, py) == 0 ? 1000.0 : 0.0;
}

// The platform's point-in-rectangle rule: right and bottom excluded.
bool TRedarAzVect::PointInGrip(int32_t gx, int32_t gy, int32_t px, int32_t py) const {
  // The 64-bit size keeps the sums from overflowing near the ends of the range. A size of 5 around
  // 100 accepts 95 to 104.
  const int64_t s = fObjGripSize;
  return gx - s <= px && px < gx + s && gy - s <= py && py < gy + s;
}

// Returns the position in the selection, not a handle, or -4 for none. The first selected object
// with a grip at the point wins. Within one object the later tests replace the result of the
// earlier ones, so their order matters.
int32_t TRedarAzVect::GripAt(int32_t x, int32_t y, TIEVGripping& grip) {
  grip = iegrNone;
  const int32_t L = LayerIndexAt(x, y);
  for (int32_t i = 0; i < SelObjectsCount(); ++i) {
    const int32_t h = fSelObj[static_cast<size_t>(i)];
    if (!IsListedObj(h)) continue;
    const TIEVObject& o = GetObjRecord(h);
    if (fObjAnchorToLayers && o.Layer != L) continue;
    const TRect f = TDrawState::ClientFrame(*this, o);
    const int32_t X1 = f.Left, Y1 = f.Top, X2 = f.Right, Y2 = f.Bottom;
    // Only the central grip uses the ordered corners. The other grips keep the object's own
    // corners, so iegrTopLeft belongs to x1, y1 even in a frame dragged up or left.
    const int32_t oX1 = std::min(X1, X2), oY1 = std::min(Y1, Y2), oX2 = std::max(X1, X2), oY2 = std::max(Y1, Y2);
    const TRect a = GetObjDrawArea(o.Layer);
    if (!IERectIntersectsRect(X1, Y1, X2, Y2, a.Left, a.Top, a.Right - 1, a.Bottom - 1)) continue;
    TIEVGripping g = iegrNone;
    if (PointInGrip(X1, Y1, x, y)) {
      g = iegrTopLeft;
    } else if (PointInGrip(X2, Y2, x, y)) {
      g = iegrBottomRight;
    } else if (!fUseCentralGrip) {
      // Without a central grip the object is moved by any point close enough to it, measured in
      // bitmap pixels and not client pixels.
      if (ObjDistance(o, ObjXScr2Bmp(x, o.Layer), ObjYScr2Bmp(y, o.Layer)) < fMaxMovingDistance) g = iegrTranslation;
    } else if (PointInGrip(VectClamp64(oX1 + (int64_t{oX2} - oX1 + 1) / 2),
                           VectClamp64(oY1 + (int64_t{oY2} - oY1 + 1) / 2), x, y)) {
      g = iegrTranslation;
    }
    // Objects made of a line have grips at their two ends only; the rest get the other two corners
    // and the middles of the sides.
    if (o.Kind != iekLINE && o.Kind != iekRULER && o.Kind != iekLINELABEL) {
      const int32_t mx = VectClamp64((int64_t{X1} + X2) / 2), my = VectClamp64((int64_t{Y1} + Y2) / 2);
      if (PointInGrip(X2, Y1, x, y))
        g = iegrTopRight;
      else if (PointInGrip(X1, Y2, x, y))
        g = iegrBottomLeft;
      else if (PointInGrip(X1, my, x, y))
        g = iegrLeft;
      else if (PointInGrip(X2, my, x, y))
        g = iegrRight;
      else if (PointInGrip(mx, Y1, x, y))
        g = iegrUpper;
      else if (PointInGrip(mx, Y2, x, y))
        g = iegrBottom;
    }
    if (o.Kind == iekANGLE) {
      g = iegrTranslation;
      for (int32_t k = 0; k < AnglePointsCount(o.AnglePoints); ++k) {
        const TPoint& p = o.AnglePoints[static_cast<size_t>(k)];
        if (PointInGrip(ObjXBmp2Scr(p.X, o.Layer), ObjYBmp2Scr(p.Y, o.Layer), x, y)) {
          // The angle grips must stay consecutive from iegrAngle0, in the order of the points.
          g = static_cast<TIEVGripping>(iegrAngle0 + k);
          break;
        }
      }
    }
    if (o.Kind == iekLINELABEL) {
      const TRect& b = o.DrawnLabelBox;
      if (IEDistPointToRectangle(ObjXScr2Bmp(x, o.Layer), ObjYScr2Bmp(y, o.Layer), b.Left, b.Top, b.Right, b.Bottom,
                                 true, 1) == 0)
        g = iegrBottomRight;
    }
    // An object that cannot be sized can still be moved, so each of its grips becomes a move.
    if (g != iegrNone && !o.Style.Contains(ievsSizeable)) g = iegrTranslation;
    if (g != iegrNone) {
      grip = g;
      return i;
    }
  }
  return -4;
}

TIEVObject* TRedarAzVect::TDrawState::EditedPolyline(TRedarAzVect& v) {
  // Points are edited only while exactly one object is selected; otherwise the result is null, and
  // both polyline searches answer -1.
  if (v.SelObjectsCount() != 1 || !v.IsListedObj(v.SelObjects(0))) return nullptr;
  TIEVObject& o = v.GetObjRecord(v.SelObjects(0));
  return o.Kind == iekPOLYLINE ? &o : nullptr;
}

int32_t TRedarAzVect::PolylinePointAt(int32_t x, int32_t y) {
  const TIEVObject* o = TDrawState::EditedPolyline(*this);
  if (!o) return -1;
  for (int32_t i = 0; i < o->DrawnPointsCount(); ++i) {
    const TPoint& p = o->DrawnPoints[static_cast<size_t>(i)];
    // DrawnPoints are compared with the client point directly, without conversion. The target is a
    // square of 7 by 7 pixels, and of overlapping points the lowest index wins.
    if (std::abs(int64_t{x} - p.X) <= 3 && std::abs(int64_t{y} - p.Y) <= 3) return i;
  }
  return -1;
}

int32_t TRedarAzVect::PolylineSegmentAt(int32_t x, int32_t y) {
  const TIEVObject* o = TDrawState::EditedPolyline(*this);
  if (!o) return -1;
  const auto& p = o->DrawnPoints;
  const int32_t n = o->DrawnPointsCount();
  for (int32_t i = 0; i + 1 < n; ++i)
    if (IEDistPointToSegment(x, y, p[i].X, p[i].Y, p[i + 1].X, p[i + 1].Y) < 1.5) return i;
  // A segment is named by the index of its starting point, so the closing one of a polyline with 4
  // points is 3.
  if (o->PolyClosed && n > 1 && IEDistPointToSegment(x, y, p[n - 1].X, p[n - 1].Y, p[0].X, p[0].Y) < 1.5) return n - 1;
  return -1;
}

void TRedarAzVect::SelectAt(TShiftState Shift, int32_t x, int32_t y, bool AtPress) {
  double d;
  const int32_t h = FindNearestObject(x, y, true, d);
  const bool shift = Shift.Contains(ssShift);
  if (h < 0) {
    // A click on nothing clears the selection, but with Shift held it leaves it alone.
    if (!shift) {
      // The loop runs over a copy, so a handler that changes the selection cannot upset it.
      const std::vector<int32_t> was = fSelObj;
      for (const int32_t s : was) FireUserDeselectObject(s);
      UnSelAllObjects();
    }
    return;
  }
  const bool wasSelected = IsSelObject(h);
  // A press on an object already selected only records this and leaves the selection as it is,
  // with or without Shift. A call with AtPress false goes on to change it.
  fDraw->fSelectOnMouseDown_WasSelected = wasSelected && fSelectOnMouseDown && AtPress;
  if (fDraw->fSelectOnMouseDown_WasSelected) return;
  const std::vector<int32_t> was = fSelObj;
  if (wasSelected) {
    // Shift takes the object out of the selection. Without it the object stays as the only one
    // selected, and it gets no deselect event itself.
    if (shift) {
      FireUserDeselectObject(h);
      UnSelObject(h);
    } else {
      for (const int32_t s : was)
        if (s != h) FireUserDeselectObject(s);
      fSelObj.clear();
      AppendSelObjectNotify(h);
    }
  } else {
    if (!shift) {
      for (const int32_t s : was) FireUserDeselectObject(s);
      // Cleared after the events, so the handlers still see the old selection.
      fSelObj.clear();
    }
    // Added before the event, so the handler finds the object already selected.
    AppendSelObjectNotify(h);
    FireUserSelectObject(h);
  }
  // The grips are drawn with the objects.
  Update();
}

// Adds to the selection and removes nothing. The rectangle is in bitmap pixels and must come with
// ordered corners; -3 for hobj tests every object.
void TRedarAzVect::SelectInRect(int32_t hobj, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  auto one = [&](int32_t h) {
    const TIEVObject& o = GetObjRecord(h);
    const int32_t ox1 = std::min(o.x1, o.x2), oy1 = std::min(o.y1, o.y2);
    const int32_t ox2 = std::max(o.x1, o.x2), oy2 = std::max(o.y1, o.y2);
    // The frame must lie wholly inside; touching the edge counts as inside.
    if (x1 <= ox1 && ox2 <= x2 && y1 <= oy1 && oy2 <= y2 && !IsSelObject(h)) AppendSelObject(h);
  };
  if (hobj == -3) {
    // Works on a copy of the z-order, so the loop does not depend on the list staying unchanged.
    const std::vector<int32_t> z = fObj;
    for (const int32_t h : z) one(h);
  } else if (IsListedObj(hobj)) {
    one(ResolveSelHandle(hobj));
  }
}

}  // namespace ie
