// TRedarAzVect: the vector interaction modes, the mouse and keys, rubber
// bands and the measure hint.
//
// The view's own handling runs first in every handler, so the view's modes
// (selection, zoom, scrolling) keep working beside the vector modes that
// may share the mouse with them (miArea, miLineLen, miUnStampMode).
//
// Nothing is drawn outside painting: the handlers change the state and ask
// for a repaint. The objects and the grips of the selection are drawn with
// the view's content; the rubber band of an object being put and the
// measure hint are overlays (PaintOverlay), recomposed over the content
// without drawing it again.
#include <algorithm>
#include <cmath>

#include "imaging/model/geometry.h"
#include "imaging/model/iecanvas.h"
#include "imaging/model/viewhelpers.h"
#include "imaging/processing/proc.h"
#include "imaging/vector/extobject.h"
#include "imaging/vector/redarazvect.h"
#include "imaging/vector/vectdraw_p.h"
#include "imaging/vector/vecttext_p.h"
#include "platform/windowing/keys.h"

namespace ie {

namespace {

// The cursors of the interaction (the view's cursor numbers).
constexpr TCursor kCurMove2 = 1786, kCurMoveY = 1787, kCurMove1 = 1788, kCurMoveX = 1789, kCurMove = 1790,
                  kCurCrossPlus = 1791, kCurCrossMinus = 1792;

// Covers the modes whose object is made by one press, drag and release. miPutPolyLine and
// miPutAngle are left out because their objects grow over several presses; MouseDown tests for
// them separately.
bool HasPutMode(const TIEMouseInteractVt& m) {
  for (const TIEMouseInteractVtItems i : {miPutLine, miPutLineLabel, miPutRuler, miPutBox, miPutEllipse, miPutBitmap,
                                          miPutText, miPutMemo, miDragLen, miPutExtendedObject})
    if (m.Contains(i)) return true;
  return false;
}

// When several put modes are set, the first test that matches decides. miDragLen borrows the line
// kind, so a length drag shows a line band, and MouseUp then reports the length instead of adding
// an object. The last return stands for miPutExtendedObject, so call this after HasPutMode has
// said yes.
TIEVObjectKind PutKind(const TIEMouseInteractVt& m) {
  if (m.Contains(miPutLine)) return iekLINE;
  if (m.Contains(miPutLineLabel)) return iekLINELABEL;
  if (m.Contains(miPutRuler)) return iekRULER;
  if (m.Contains(miPutBox)) return iekBOX;
  if (m.Contains(miPutEllipse)) return iekELLIPSE;
  if (m.Contains(miPutBitmap)) return iekBITMAP;
  if (m.Contains(miPutText)) return iekTEXT;
  if (m.Contains(miPutMemo)) return iekMEMO;
  if (m.Contains(miDragLen)) return iekLINE;
  return iekEXTENDED;
}

}  // namespace

// ---- Modes --------------------------------------------------------------------------------

void TRedarAzVect::SetMouseInteractVt(TIEMouseInteractVt Value) {
  // Runs before the equality test, so assigning the current mode again still abandons an
  // unfinished object, a grip drag or a text edit.
  CancelInteracts();
  if (Value == fMouseInteractVt) return;
  const TIEMouseInteractVt old = fMouseInteractVt;
  // Of the modes that are newly asked for, the first in this order wins and replaces the whole
  // set. With miObjectSelect active, a request for miObjectSelect and miPutBox finds miPutBox as
  // the one new mode and ends as miPutBox alone. A request that adds none of these modes is stored
  // as it stands.
  static constexpr TIEMouseInteractVtItems priority[] = {
      miArea,        miLineLen,  miPutLine,           miPutLineLabel, miPutBox,  miPutEllipse,
      miPutBitmap,   miPutText,  miPutMemo,           miObjectSelect, miDragLen, miPutRuler,
      miPutPolyLine, miPutAngle, miPutExtendedObject, miEditPolyline};
  TIEMouseInteractVt mode = Value;
  for (const TIEMouseInteractVtItems m : priority) {
    if (Value.Contains(m) && !old.Contains(m)) {
      mode = TIEMouseInteractVt{m};
      // Every mode but the measuring ones takes the mouse from the view.
      if (m != miArea && m != miLineLen) SetMouseInteract(TIEMouseInteract{});
      break;
    }
  }
  // miUnStampMode is a modifier and not in the priority list, so reducing the set to one mode
  // would lose it without this.
  if (Value.Contains(miUnStampMode)) mode.Include(miUnStampMode);
  fMouseInteractVt = mode;
  TDrawState& d = *fDraw;
  if (mode.Contains(miArea) || mode.Contains(miLineLen)) {
    // DrawMeasureHint shows the last value when the measure is zero, so a value left from an
    // earlier measurement has to be cleared first. The hint sits in the middle of the view until
    // the mouse moves.
    d.fLastHintValue = 0;
    EraseMeasureHint();
    d.fShowHint = true;
    DrawMeasureHint(Width() / 2, Height() / 2);
  } else {
    // Must come before fShowHint is cleared: EraseMeasureHint returns at once when the flag is
    // off, and the overlay would not be asked to repaint.
    EraseMeasureHint();
    d.fShowHint = false;
    d.fLastHintValue = 0;
  }
  if (old.Contains(miEditPolyline) || mode.Contains(miEditPolyline)) Update();
}

// A view interaction that takes the mouse leaves just the vector modes that can share it: miPutBox
// with miUnStampMode becomes miUnStampMode. An empty Value trims nothing, which SetMouseInteractVt
// uses to take the mouse away from the view before it stores its own mode.
void TRedarAzVect::SetMouseInteract(TIEMouseInteract Value) {
  TRedarAzView::SetMouseInteract(Value);
  if (!Value.Empty()) fMouseInteractVt = fMouseInteractVt * TIEMouseInteractVt{miArea, miLineLen, miUnStampMode};
  CancelInteracts();
}

// Returns the interaction to rest and keeps the mode itself. An angle or polyline is listed from
// its first press, so one that is half put stays in the object list; with fInserting cleared, the
// next press starts a new object instead of extending it.
void TRedarAzVect::CancelInteracts() {
  TDrawState& d = *fDraw;
  d.fMouseOver = -1;
  d.fInserting = iekNONE;
  fGripping = iegrNone;
  TDrawState::SetRubber(*this, TDrawState::rbNone);
  DoEndTextEdit(false);
  // While fTextEditing names an object, drawing leaves its text to the editor: a memo is skipped
  // and a single-line text gets a frame only. The index must therefore be cleared and the content
  // repainted, or the text would stay invisible.
  if (fTextEditing >= 0) {
    fTextEditing = -1;
    Update();
  }
}

void TRedarAzVect::Select(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIESelOp Op) {
  TRedarAzView::Select(x1, y1, x2, y2, Op);
}

void TRedarAzVect::AddSelPoint(int32_t x, int32_t y) { TRedarAzView::AddSelPoint(x, y); }

// The moving end of the band is kept in fDraw, apart from the view's own positions, so it has to
// be shifted here by the same offset. A dx of 10 takes fVMoveX from 200 to 190.
void TRedarAzVect::ShiftMousePositions(int32_t dx, int32_t dy) {
  TRedarAzView::ShiftMousePositions(dx, dy);
  fDraw->fVMoveX -= dx;
  fDraw->fVMoveY -= dy;
}

// ---- Overlays -----------------------------------------------------------------------------

void TRedarAzVect::TDrawState::InvalidateOverlays(TRedarAzVect& v) {
  // Without a window there is nothing to repaint. The state is already stored, and PaintOverlay
  // reads it at the next painting.
  if (v.HandleAllocated()) v.InvalidateOverlay(nullptr);
}

// Setting the same kind again still asks for a repaint, because the end point may have moved
// since. Only the change from no band to no band is skipped.
void TRedarAzVect::TDrawState::SetRubber(TRedarAzVect& v, TRubber Kind) {
  TDrawState& d = *v.fDraw;
  if (d.fRubber == rbNone && Kind == rbNone) return;
  d.fRubber = Kind;
  InvalidateOverlays(v);
}

// The rubber bands record what the overlay draws: Erase hides the band,
// otherwise it shows from the press point to (fVMoveX, fVMoveY).
void TRedarAzVect::DrawRubberLine(bool Erase) {
  TRedarAzVect::TDrawState::SetRubber(*this,
                                      Erase ? TRedarAzVect::TDrawState::rbNone : TRedarAzVect::TDrawState::rbLine);
}
void TRedarAzVect::DrawRubberBox(bool Erase) {
  TRedarAzVect::TDrawState::SetRubber(*this,
                                      Erase ? TRedarAzVect::TDrawState::rbNone : TRedarAzVect::TDrawState::rbBox);
}
void TRedarAzVect::DrawRubberEllipse(bool Erase) {
  TRedarAzVect::TDrawState::SetRubber(*this,
                                      Erase ? TRedarAzVect::TDrawState::rbNone : TRedarAzVect::TDrawState::rbEllipse);
}
void TRedarAzVect::DrawRubberRuler() { TRedarAzVect::TDrawState::SetRubber(*this, TRedarAzVect::TDrawState::rbRuler); }
void TRedarAzVect::DrawRubberAngle() { TRedarAzVect::TDrawState::SetRubber(*this, TRedarAzVect::TDrawState::rbAngle); }

// The hint is painted after the band so that it lies on top where they overlap.
void TRedarAzVect::PaintOverlay(TCanvas* ACanvas) {
  TRedarAzView::PaintOverlay(ACanvas);
  if (!ACanvas || fLockPaint > 0) return;
  TDrawState::PaintRubber(*this, ACanvas);
  TDrawState::PaintHint(*this, ACanvas);
}

// The band runs from the press point (fHSX0, fHSY0) to (fVMoveX, fVMoveY), both in view pixels.
// The pen and the brush style are put back at the end because the hint is painted next on the same
// canvas.
void TRedarAzVect::TDrawState::PaintRubber(TRedarAzVect& v, TCanvas* Canvas) {
  TDrawState& d = *v.fDraw;
  if (d.fRubber == rbNone) return;
  const int32_t x0 = v.fHSX0, y0 = v.fHSY0, x1 = d.fVMoveX, y1 = d.fVMoveY;
  TPen saved;
  saved.Assign(Canvas->Pen());
  Canvas->Pen()->Assign(v.fInsertingPen.get());
  const TBrushStyle bs = Canvas->Brush()->Style();
  switch (d.fRubber) {
    case rbLine:
      Canvas->MoveTo(x0, y0);
      Canvas->LineTo(x1, y1);
      break;
    case rbBox:
      // Four lines rather than a rectangle call, so the canvas brush cannot fill the inside and
      // cover the picture.
      Canvas->MoveTo(x0, y0);
      Canvas->LineTo(x1, y0);
      Canvas->LineTo(x1, y1);
      Canvas->LineTo(x0, y1);
      Canvas->LineTo(x0, y0);
      break;
    case rbEllipse:
      Canvas->Brush()->SetStyle(bsClear);
      // The corners are sorted because a drag may go in any direction, and the added 1 makes up
      // for the right and bottom edges being exclusive. A drag from (50, 40) to (10, 20) gives 10,
      // 20, 51, 41.
      Canvas->Ellipse(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1, std::max(y0, y1) + 1);
      break;
    case rbRuler: {
      const TIEVObject& t = *v.fNewObj;
      TIECanvas c(Canvas, false, true);
      // A copy, so that drawing the preview does not widen the template's own extent.
      TRect extent = t.plim;
      v.DrawRulerObject(&c, x0, y0, x1, y1, -1, t.RulerUnit, t.RulerType, t.PenColor, t.PenWidth, v.f100DZoomX,
                        v.f100DZoomY, extent, t.LogFont ? &*t.LogFont : nullptr);
      break;
    }
    case rbAngle: {
      if (!v.IsListedObj(d.fInsertingAngleObject)) break;
      const TIEVObject& o = v.GetObjRecord(d.fInsertingAngleObject);
      // Works on a copy: the first unset point is replaced by the pointer, turned into bitmap
      // coordinates, and the listed object keeps its unset marker until the next press. After one
      // press, point 1 follows the pointer and point 2 stays unset.
      std::array<TPoint, 3> p = o.AnglePoints;
      for (TPoint& q : p)
        if (q.X == IEVAngleUnset) {
          q = TPoint{v.ObjXScr2Bmp(x1, o.Layer), v.ObjYScr2Bmp(y1, o.Layer)};
          break;
        }
      TIECanvas c(Canvas, false, true);
      TRect extent = o.plim;
      v.DrawAngleObject(&c, p, o.Layer, true, 1, v.f100DZoomX, v.f100DZoomY, o.PenColor, o.PenWidth, extent,
                        o.LogFont ? &*o.LogFont : nullptr);
      break;
    }
    default: break;
  }
  Canvas->Brush()->SetStyle(bs);
  Canvas->Pen()->Assign(&saved);
}

void TRedarAzVect::TDrawState::PaintHint(TRedarAzVect& v, TCanvas* Canvas) {
  TDrawState& d = *v.fDraw;
  // fShowHint says that the mode wants a hint, fHintDrawn that DrawMeasureHint has prepared one
  // that has not been erased since. Both are needed.
  if (!d.fShowHint || !d.fHintDrawn) return;
  int32_t x = d.fHintX, y = d.fHintY;
  IEDrawHintBoxSaved(Canvas, x, y, d.fHintText, v.fMeasureHintFont.get(), v.fMeasureHintBrush.get(), d.fHintSaveBitmap,
                     v.GetClientWidth(), v.GetClientHeight(), v.fMeasureHintBorder1, v.fMeasureHintBorder2);
}

// ---- The measure hint ------------------------------------------------------------------------

void TRedarAzVect::DrawMeasureHint(int32_t x, int32_t y) {
  TDrawState& d = *fDraw;
  if (!d.fShowHint) return;
  // IEVAngleUnset in a coordinate means that the hint keeps its previous position on that axis.
  // Negative positions are then raised to 0.
  if (x == IEVAngleUnset) x = d.fHintX;
  if (y == IEVAngleUnset) y = d.fHintY;
  x = std::max(x, 0);
  y = std::max(y, 0);
  std::string text;
  bool measured = true;
  double V = 0;
  TIEVValType type = ievtLENGTH;
  if (fMouseInteractVt.Contains(miArea)) {
    V = GetSelectionArea();
    type = ievtAREA;
  } else if (fMouseInteractVt.Contains(miLineLen)) {
    V = GetSelectionLen();
  } else if (fMouseInteractVt.Contains(miDragLen)) {
    // Both end pixels count: a drag from 100 to 199 is 199 - 100 + 1 = 100 pixels, which the
    // measure coefficient and the zoom factor then scale. The two axes are scaled separately
    // before the root is taken, as their coefficients may differ.
    const double dx = (static_cast<double>(x) - fHSX0 + 1) * fMeasureCoefX * f100DZoomX;
    const double dy = (static_cast<double>(y) - fHSY0 + 1) * fMeasureCoefY * f100DZoomY;
    V = std::sqrt(dx * dx + dy * dy);
  } else {
    measured = false;
  }
  if (measured) {
    // A zero measure, as when there is no selection, keeps the last value on show. The stored
    // value is also what MouseUp hands to OnDragLenEnd when a length drag ends.
    if (V == 0) V = d.fLastHintValue;
    d.fLastHintValue = V;
    text = type == ievtAREA ? MeasureAreaText(V, fMUnit) : MeasureLengthText(V, fMUnit);
    if (OnMeasureHint) OnMeasureHint(this, text, V);
    if (OnPresentMeasure) OnPresentMeasure(this, text, V, type);
  }
  d.fHintText = text;
  d.fHintX = x;
  d.fHintY = y;
  d.fHintDrawn = true;
  TDrawState::InvalidateOverlays(*this);
}

// Hides the hint by its flag alone. The text and position stay, so DrawMeasureHint can still reuse
// the position.
void TRedarAzVect::EraseMeasureHint() {
  TDrawState& d = *fDraw;
  if (!d.fShowHint || !d.fHintDrawn) return;
  d.fHintDrawn = false;
  TDrawState::InvalidateOverlays(*this);
}

void TRedarAzVect::RedrawMeasureHint(int32_t x, int32_t y) {
  EraseMeasureHint();
  DrawMeasureHint(x, y);
}

// ---- Helpers ------------------------------------------------------------------------------------

TPoint TRedarAzVect::TDrawState::ClampToDrawArea(TRedarAzVect& v, int32_t X, int32_t Y, int32_t Layer) {
  // The right and bottom edges are exclusive: an area from 0 to 200 allows 0 to 199. The inner max
  // keeps the upper limit from falling below the lower one when the area is empty, a case in which
  // std::clamp has no defined result.
  const TRect a = v.GetObjDrawArea(Layer);
  return TPoint{std::clamp(X, a.Left, std::max(a.Left, a.Right - 1)),
                std::clamp(Y, a.Top, std::max(a.Top, a.Bottom - 1))};
}

TRect TRedarAzVect::TDrawState::SelectionBounds(TRedarAzVect& v) {
  TIEBitmap* b = v.fIEBitmap;
  // Starts inside out, so that the first object sets the sides: in a 640 by 480 image, an object
  // from (100, 50) to (200, 150) gives exactly that frame. When no listed object is selected, the
  // inverted rectangle (640, 480, 0, 0) comes back.
  TRect r{b ? b->Width() : 0, b ? b->Height() : 0, 0, 0};
  for (const int32_t h : v.fSelObj) {
    if (!v.IsListedObj(h)) continue;
    const TIEVObject& o = v.GetObjRecord(h);
    r.Left = std::min({r.Left, o.x1, o.x2});
    r.Top = std::min({r.Top, o.y1, o.y2});
    r.Right = std::max({r.Right, o.x1, o.x2});
    r.Bottom = std::max({r.Bottom, o.y1, o.y2});
  }
  return r;
}

// The sums are made in 64 bits and clamped, so a far move cannot overflow. Angle points are stored
// in absolute coordinates and must move with the frame, except unset ones, whose marker must
// survive. Polyline points need no change, as they are shown relative to the frame.
void TRedarAzVect::TDrawState::MoveObjectBy(TIEVObject& o, int32_t dx, int32_t dy) {
  o.x1 = VectClamp64(int64_t{o.x1} + dx);
  o.x2 = VectClamp64(int64_t{o.x2} + dx);
  o.y1 = VectClamp64(int64_t{o.y1} + dy);
  o.y2 = VectClamp64(int64_t{o.y2} + dy);
  if (o.Kind == iekANGLE)
    for (TPoint& p : o.AnglePoints)
      if (p.X != IEVAngleUnset) p = TPoint{VectClamp64(int64_t{p.X} + dx), VectClamp64(int64_t{p.Y} + dy)};
}

// Moves the sides that the grip holds and then, with KeepAspect, derives the other dimension from
// the frame saved at the press (lx1 to ly2). Using the saved frame keeps rounding from adding up
// over a long drag. PressObjectSelect must have stored it before the first call.
void TRedarAzVect::TDrawState::ResizeObjectByGrip(TIEVObject& o, TIEVGripping Grip, int32_t dx, int32_t dy,
                                                  bool KeepAspect) {
  auto add = [](int32_t& v, int32_t d) { v = VectClamp64(int64_t{v} + d); };
  switch (Grip) {
    case iegrTopLeft: add(o.x1, dx), add(o.y1, dy); break;
    case iegrBottomRight: add(o.x2, dx), add(o.y2, dy); break;
    case iegrTopRight: add(o.x2, dx), add(o.y1, dy); break;
    case iegrBottomLeft: add(o.x1, dx), add(o.y2, dy); break;
    case iegrLeft: add(o.x1, dx); break;
    case iegrRight: add(o.x2, dx); break;
    case iegrUpper: add(o.y1, dy); break;
    case iegrBottom: add(o.y2, dy); break;
    default: return;
  }
  if (!KeepAspect) return;
  const int64_t lw = int64_t{o.lx2} - o.lx1, lh = int64_t{o.ly2} - o.ly1;
  // The upper and lower grips set the width from the height; all the others set the height from
  // the width. With a saved frame of 200 by 100, pulling the right side to a width of 300 gives
  // 300 * 100 / 200 = 150 for the height.
  if (Grip == iegrUpper || Grip == iegrBottom) {
    const int64_t prod = (int64_t{o.y2} - o.y1) * lw;
    if (prod == 0 || lh == 0) return;
    const double g = static_cast<double>(prod) / static_cast<double>(lh);
    if (Grip == iegrUpper)
      o.x1 = VectRound(o.x2 - g);
    else
      o.x2 = VectRound(o.x1 + g);
  } else {
    const int64_t prod = (int64_t{o.x2} - o.x1) * lh;
    // A frame that is flat now, or was flat at the press, has no usable ratio, so the plain resize
    // stands.
    if (prod == 0 || lw == 0) return;
    const double g = static_cast<double>(prod) / static_cast<double>(lw);
    if (Grip == iegrTopLeft || Grip == iegrTopRight)
      o.y1 = VectRound(o.y2 - g);
    else
      o.y2 = VectRound(o.y1 + g);
  }
}

// Rebuilds two frames: x1 to y2 around the points as shown, and the PolyBase frame around the
// points as stored. The shown positions depend on the present frames, so both are gathered in full
// before either is written. Needed after a point has moved or been removed.
void TRedarAzVect::TDrawState::RefitPolylineFrame(TIEVObject& o) {
  if (o.PolyPoints.empty()) return;
  TRect f{1000000, 1000000, -1000000, -1000000}, b = f;
  for (int32_t i = 0; i < o.PolyPointsCount(); ++i) {
    const TPoint s = o.ShownPolyPoint(i);
    IEAddPointToRect(f, s.X, s.Y);
    const TPoint& p = o.PolyPoints[static_cast<size_t>(i)];
    IEAddPointToRect(b, p.X, p.Y);
  }
  o.x1 = f.Left;
  o.y1 = f.Top;
  o.x2 = f.Right;
  o.y2 = f.Bottom;
  o.PolyBaseX1 = b.Left;
  o.PolyBaseY1 = b.Top;
  o.PolyBaseX2 = b.Right;
  o.PolyBaseY2 = b.Bottom;
}

// Gives an extension object only when the position lies exactly on it (distance 0), and null
// otherwise. The listed object keeps the ownership.
TIEExtendedObject* TRedarAzVect::TDrawState::ExtensionAt(TRedarAzVect& v, int32_t X, int32_t Y) {
  double dist;
  const int32_t h = v.FindObjectAt(X, Y, dist);
  if (h < 0 || dist != 0) return nullptr;
  TIEVObject& o = v.GetObjRecord(h);
  return o.Kind == iekEXTENDED ? o.extendedObject.get() : nullptr;
}

// A press that changed nothing takes its automatic undo snapshot back.
void TRedarAzVect::TDrawState::WithdrawUndo(TRedarAzVect& v) {
  if (v.fVectorialChanged || !v.fObjAutoUndo || !v.fSavedUndo) return;
  if (v.fObjUndoMode == ieumSeparated) {
    v.ObjClearUndo();
    return;
  }
  auto* proc = dynamic_cast<TRedarAzProc*>(v.Proc());
  if (!proc) return;
  // The two calls are used with indexes that run in opposite directions: with three entries, n = 0
  // peeks at 2 and clears 0. The loop stops after removing one object entry, so other kinds of
  // undo entry and further object snapshots stay.
  const int32_t count = proc->UndoCount();
  for (int32_t n = 0; n < count; ++n)
    if (proc->UndoPeekAt(count - n - 1) == ieuObject) {
      proc->ClearUndoAt(n);
      return;
    }
}

// ---- Pressing ------------------------------------------------------------------------------------

void TRedarAzVect::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TRedarAzView::MouseDown(Button, Shift, X, Y);
  TDrawState& d = *fDraw;
  // Tells MouseMove to drop the next move, and PressAngle is skipped while it is set. These resets
  // apply to every button, ahead of the test for the left one.
  d.fDoubleClicking = Shift.Contains(ssDouble);
  d.fMouseDownLayer = LayerIndexAt(X, Y);
  d.fSelectOnMouseDown_WasSelected = false;
  fSavedUndo = false;
  if (Button != mbLeft || IsEmpty()) return;
  // A press in the view ends a running text edit before anything else, so that the edited object
  // is drawn with its text again and can be selected or dragged by this same press.
  if (fTextEditing >= 0) {
    DoEndTextEdit(false);
    fTextEditing = -1;
    Update();
  }
  d.fCurPolylineIntraGrip = -1;
  // The snapshot is taken only when no object is in progress. The later presses of a polyline or
  // an angle therefore take none, and the object does not gather one undo step per point.
  // WithdrawUndo reads fVectorialChanged at the release to tell whether the snapshot was needed.
  if (d.fInserting == iekNONE) {
    fVectorialChanged = false;
    DoObjAutoUndo();
  }
  int32_t startEdit = -1;
  const TIEMouseInteractVt& m = fMouseInteractVt;
  if (HasPutMode(m)) {
    // Only the kind is noted here; the object itself is made in MouseUp, once its size is known.
    d.fInserting = PutKind(m);
  } else if (m.Contains(miPutAngle)) {
    if (!d.fDoubleClicking) TDrawState::PressAngle(*this, Shift, X, Y);
  } else if (m.Contains(miPutPolyLine)) {
    TDrawState::PressPolyline(*this, Shift, X, Y);
  } else if (m.Contains(miEditPolyline)) {
    if (!fAllowOutOfBitmapPolylines) {
      const TPoint c = TDrawState::ClampToDrawArea(*this, X, Y, d.fMouseDownLayer);
      X = c.X;
      Y = c.Y;
    }
    // A point takes precedence over a segment: the segment is looked for only when no point is
    // hit. MouseUp uses the first index to delete with Ctrl and the second to insert; -1 means
    // none.
    d.fCurPolylineGrip = PolylinePointAt(X, Y);
    d.fCurPolylineIntraGrip = d.fCurPolylineGrip == -1 ? PolylineSegmentAt(X, Y) : -1;
  } else if (m.Contains(miObjectSelect)) {
    TDrawState::PressObjectSelect(*this, Button, Shift, X, Y, startEdit);
  }
  // The band starts with no length, which MouseUp later reads as a click without a drag. flx and
  // fly hold the part of the drag already applied to the objects, so they restart from 0 with each
  // press.
  d.fVMoveX = X;
  d.fVMoveY = Y;
  d.flx = 0;
  d.fly = 0;
  // The editor starts last, after the drag state is set and the repaint is asked for, since the
  // object must be drawn without its text beneath the editor.
  if (startEdit >= 0) {
    fTextEditing = startEdit;
    Update();
    TTextState::StartEditor(*this);
  }
}

// An angle takes three presses. The first lists an object with one point set and two unset, the
// second sets the middle one, and the third completes it, computes its frame, selects it and
// reports it. Should the object vanish from the list between presses, the next press starts a new
// one.
void TRedarAzVect::TDrawState::PressAngle(TRedarAzVect& v, TShiftState Shift, int32_t X, int32_t Y) {
  TDrawState& d = *v.fDraw;
  TIEVObject& t = *v.fNewObj;
  if (d.fInserting != iekANGLE || !v.IsListedObj(d.fInsertingAngleObject)) {
    v.fVectorialChanged = true;
    d.fInserting = iekANGLE;
    t.Kind = iekANGLE;
    t.AnglePoints = {TPoint{v.ObjXScr2Bmp(X, t.Layer), v.ObjYScr2Bmp(Y, t.Layer)}, TPoint{IEVAngleUnset, IEVAngleUnset},
                     TPoint{IEVAngleUnset, IEVAngleUnset}};
    // An inside-out frame stands in until the third press, when GetAngleFrame works out the real
    // one.
    t.x1 = t.y1 = IEVFrameStart;
    t.x2 = t.y2 = -IEVFrameStart;
    d.fInsertingAngleObject = v.AddObjectFrom(t);
    v.UnSelAllObjects();
    v.Update();
    return;
  }
  const int32_t h = d.fInsertingAngleObject;
  TIEVObject& o = v.GetObjRecord(h);
  int32_t bx = v.ObjXScr2Bmp(X, o.Layer), by = v.ObjYScr2Bmp(Y, o.Layer);
  const bool ctrl = Shift.Contains(ssCtrl);
  if (o.AnglePoints[1].X == IEVAngleUnset) {
    if (ctrl) {
      // The snap works in bitmap coordinates. The snapped point is then turned back into view
      // pixels as the new press point, because Hover snaps the second side from there.
      IESnapLineEnd(o.AnglePoints[0].X, o.AnglePoints[0].Y, bx, by);
      v.fHSX0 = v.ObjXBmp2Scr(bx, o.Layer);
      v.fHSY0 = v.ObjYBmp2Scr(by, o.Layer);
    }
    o.AnglePoints[1] = TPoint{bx, by};
  } else {
    if (ctrl) IESnapLineEnd(o.AnglePoints[1].X, o.AnglePoints[1].Y, bx, by);
    o.AnglePoints[2] = TPoint{bx, by};
    TRedarAzVect::GetAngleFrame(o.AnglePoints, o.x1, o.y1, o.x2, o.y2);
    t.x1 = o.x1;
    t.y1 = o.y1;
    t.x2 = o.x2;
    t.y2 = o.y2;
    SetRubber(v, rbNone);
    v.AppendSelObjectNotify(h);
    v.DoVectorialChanged();
    v.FireNewObject(h);
    d.fInserting = iekNONE;
  }
  v.Update();
}

// The first press lists the polyline with one point and each later press adds another. In
// double-click mode the double click ends it, after its own press has added a point. With
// ieemMouseUp the release ends it instead, and the moves in between add points through
// MoveInserting.
void TRedarAzVect::TDrawState::PressPolyline(TRedarAzVect& v, TShiftState Shift, int32_t X, int32_t Y) {
  TDrawState& d = *v.fDraw;
  if (!v.fAllowOutOfBitmapPolylines) {
    const TPoint c = ClampToDrawArea(v, X, Y, d.fMouseDownLayer);
    X = c.X;
    Y = c.Y;
  }
  TIEVObject& t = *v.fNewObj;
  if (d.fInserting != iekPOLYLINE || !v.IsListedObj(d.fInsertingPolylineObject)) {
    d.fInserting = iekPOLYLINE;
    t.ClearPolylinePoints();
    t.Kind = iekPOLYLINE;
    t.x1 = t.y1 = IEVFrameStart;
    t.x2 = t.y2 = -IEVFrameStart;
    v.fVectorialChanged = true;
    const int32_t h = v.AddObjectFrom(t);
    d.fInsertingPolylineObject = h;
    d.fInsertingPolylineLastX = X;
    d.fInsertingPolylineLastY = Y;
    const int32_t layer = v.GetObjRecord(h).Layer;
    v.AddPolylinePoint(h, v.ObjXScr2Bmp(X, layer), v.ObjYScr2Bmp(Y, layer));
    v.UnSelAllObjects();
    v.Update();
    return;
  }
  const int32_t h = d.fInsertingPolylineObject;
  if (Shift.Contains(ssCtrl)) {
    // Snaps in view pixels against the last point placed, so the line drawn next has to start from
    // the snapped position and not from where the mouse was pressed.
    IESnapLineEnd(d.fInsertingPolylineLastX, d.fInsertingPolylineLastY, X, Y);
    v.fHSX0 = X;
    v.fHSY0 = Y;
  }
  d.fInsertingPolylineLastX = X;
  d.fInsertingPolylineLastY = Y;
  const int32_t layer = v.GetObjRecord(h).Layer;
  v.AddPolylinePoint(h, v.ObjXScr2Bmp(X, layer), v.ObjYScr2Bmp(Y, layer));
  if (Shift.Contains(ssDouble) && v.fPolylineEndingMode == ieemDoubleClick) {
    const TIEVObject& o = v.GetObjRecord(h);
    t.x1 = o.x1;
    t.y1 = o.y1;
    t.x2 = o.x2;
    t.y2 = o.y2;
    SetRubber(v, rbNone);
    v.AppendSelObjectNotify(h);
    v.DoVectorialChanged();
    v.fVectorialChanged = false;
    v.FireNewObject(h);
    d.fInserting = iekNONE;
  }
  v.Update();
}

// A single press takes hold of a grip and may select an object first. A double click reports the
// object and, for a text or memo hit exactly, makes it the sole selection and hands it back in
// StartEdit, so that MouseDown opens the editor once its own state is set.
void TRedarAzVect::TDrawState::PressObjectSelect(TRedarAzVect& v, TMouseButton Button, TShiftState Shift, int32_t X,
                                                 int32_t Y, int32_t& StartEdit) {
  if (!Shift.Contains(ssDouble)) {
    TIEVGripping g;
    v.GripAt(X, Y, g);
    // A press on an object's body counts as a miss when the central grip is not in use, so another
    // object there can be selected. The grip is then looked up again, since the selection may have
    // changed; this lets one press both select an object and begin to drag it.
    if ((g == iegrNone || (g == iegrTranslation && !v.fUseCentralGrip)) && v.fSelectOnMouseDown) {
      v.SelectAt(Shift, X, Y, true);
      v.GripAt(X, Y, g);
    }
    v.fGripping = g;
    if (g != iegrNone)
      for (const int32_t h : v.fSelObj) {
        if (!v.IsListedObj(h)) continue;
        TIEVObject& o = v.GetObjRecord(h);
        // The frame at the press is the reference for keeping the aspect ratio in
        // ResizeObjectByGrip.
        o.lx1 = o.x1;
        o.ly1 = o.y1;
        o.lx2 = o.x2;
        o.ly2 = o.y2;
      }
  } else {
    double dist;
    const int32_t h = v.FindNearestObject(X, Y, true, dist);
    if (h >= 0) {
      v.FireObjectDblClick(h);
      // The double-click handler may have deleted the object, so its listing is checked again
      // before the record is read.
      const TIEVObjectKind k = v.IsListedObj(h) ? v.GetObjRecord(h).Kind : iekNONE;
      if ((k == iekTEXT || k == iekMEMO) && dist == 0) {
        const bool was = v.IsSelObject(h);
        // Walks a copy, because a deselect handler may change fSelObj during the loop.
        const std::vector<int32_t> sel = v.fSelObj;
        for (const int32_t s : sel)
          if (s != h) v.FireUserDeselectObject(s);
        v.fSelObj.clear();
        v.AppendSelObjectNotify(h);
        if (!was) v.FireUserSelectObject(h);
        StartEdit = h;
      }
    }
  }
  if (TIEExtendedObject* x = ExtensionAt(v, X, Y)) x->MouseDown(Button, Shift, X, Y);
}

// ---- Moving ---------------------------------------------------------------------------------------

void TRedarAzVect::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TDrawState& d = *fDraw;
  // The move that follows a double click is ignored.
  if (d.fDoubleClicking) {
    d.fDoubleClicking = false;
    return;
  }
  EraseMeasureHint();
  TRedarAzView::MouseMove(Shift, X, Y);
  // A move message at the press position is no drag, so a plain click does not start a band or a
  // range selection.
  if (X == fMouseDownX && Y == fMouseDownY) return;
  // The raw position is kept beside the clamped X and Y: the hint, length drags and polylines
  // allowed outside the image use the raw one, the other drags the clamped one.
  d.fMovX = X;
  d.fMovY = Y;
  const TPoint c = TDrawState::ClampToDrawArea(*this, X, Y, d.fMouseDownLayer);
  X = c.X;
  Y = c.Y;
  if (MouseCapture()) {
    if (d.fInserting != iekNONE)
      TDrawState::MoveInserting(*this, Shift, X, Y);
    else if (fGripping != iegrNone)
      TDrawState::DragGrips(*this, Shift, X, Y);
    else if (fMouseInteractVt.Contains(miEditPolyline))
      TDrawState::DragPolylinePoint(*this, X, Y);
    else if (fMouseInteractVt.Contains(miObjectSelect) && fEnableRangeObjectsSelection)
      TDrawState::RangeSelect(*this, Shift, X, Y);
  } else {
    TDrawState::Hover(*this, Shift, X, Y);
  }
  EraseMeasureHint();
  DrawMeasureHint(d.fMovX, d.fMovY);
  // Extension objects hear the pointer enter, leave and move over them.
  if (d.fInserting == iekNONE) {
    double dist;
    int32_t m = FindObjectAt(X, Y, dist);
    // A near miss does not count as being over an object. The order below is leave, enter, move,
    // and ext looks at the list again for each call, since an earlier handler may have removed the
    // object.
    if (m >= 0 && dist != 0) m = -1;
    auto ext = [&](int32_t h) -> TIEExtendedObject* {
      if (h < 0 || !IsListedObj(h)) return nullptr;
      TIEVObject& o = GetObjRecord(h);
      return o.Kind == iekEXTENDED ? o.extendedObject.get() : nullptr;
    };
    if (d.fMouseOver >= 0 && d.fMouseOver != m)
      if (TIEExtendedObject* x = ext(d.fMouseOver)) x->MouseLeave();
    if (m >= 0 && m != d.fMouseOver)
      if (TIEExtendedObject* x = ext(m)) x->MouseEnter();
    d.fMouseOver = m;
    if (TIEExtendedObject* x = ext(m)) x->MouseMove(Shift, X, Y);
  }
}

void TRedarAzVect::TDrawState::MoveInserting(TRedarAzVect& v, TShiftState Shift, int32_t X, int32_t Y) {
  TDrawState& d = *v.fDraw;
  v.fVStable = 1;
  const TIEVObject& t = *v.fNewObj;
  const bool sizing = t.Style.Contains(ievsSizeable);
  const bool ctrl = Shift.Contains(ssCtrl);
  switch (d.fInserting) {
    case iekPOLYLINE: {
      // Freehand: every move adds a point.
      if (!v.fAllowOutOfBitmapPolylines) {
        // The raw position gives way to the clamped one when points outside the image are not
        // allowed, so the point and the hint drawn afterwards agree.
        d.fMovX = X;
        d.fMovY = Y;
      }
      const int32_t h = d.fInsertingPolylineObject;
      if (!v.IsListedObj(h)) return;
      const int32_t layer = v.GetObjRecord(h).Layer;
      v.AddPolylinePoint(h, v.ObjXScr2Bmp(d.fMovX, layer), v.ObjYScr2Bmp(d.fMovY, layer));
      d.fInsertingPolylineLastX = d.fMovX;
      d.fInsertingPolylineLastY = d.fMovY;
      v.Update();
      return;
    }
    case iekANGLE:
      v.MouseMoveScroll();
      d.fVMoveX = X;
      d.fVMoveY = Y;
      v.DrawRubberAngle();
      return;
    default: break;
  }
  // The press point moves along with the end point, so MouseUp sees no drag and places the object
  // at the template's size.
  if (!sizing) {
    // Not sized by dragging: the object follows the pointer.
    v.fHSX0 = d.fVMoveX = X;
    v.fHSY0 = d.fVMoveY = Y;
    return;
  }
  switch (d.fInserting) {
    case iekLINE:
    case iekLINELABEL:
      if (v.fMouseInteractVt.Contains(miDragLen)) {
        // A length drag measures with the raw pointer position, so it may run outside the drawing
        // area.
        X = d.fMovX;
        Y = d.fMovY;
        d.fShowHint = true;
      }
      v.DrawRubberLine(true);
      v.MouseMoveScroll();
      if (ctrl) IESnapLineEnd(v.fHSX0, v.fHSY0, X, Y);
      d.fVMoveX = X;
      d.fVMoveY = Y;
      v.DrawRubberLine(false);
      break;
    case iekBOX:
    case iekELLIPSE: {
      const bool box = d.fInserting == iekBOX;
      if (box)
        v.DrawRubberBox(true);
      else
        v.DrawRubberEllipse(true);
      v.MouseMoveScroll();
      if (ctrl) {
        // Ctrl makes a square or circle: the longer axis gives one signed length for both. From
        // (100, 100) to a pointer at (160, 130) the lengths are 60 and 30, so the end becomes
        // (160, 160).
        const int32_t dd = std::abs(Y - v.fHSY0) < std::abs(X - v.fHSX0) ? X - v.fHSX0 : Y - v.fHSY0;
        d.fVMoveX = v.fHSX0 + dd;
        d.fVMoveY = v.fHSY0 + dd;
      } else {
        d.fVMoveX = X;
        d.fVMoveY = Y;
      }
      if (box)
        v.DrawRubberBox(false);
      else
        v.DrawRubberEllipse(false);
      break;
    }
    case iekBITMAP: {
      v.DrawRubberBox(true);
      v.MouseMoveScroll();
      d.fVMoveX = X;
      d.fVMoveY = Y;
      TIEBitmap* b = t.BitmapIdx >= 0 ? v.GetSharedBitmap(t.BitmapIdx) : nullptr;
      // The height follows from the width dragged and the picture's proportions. A 200 by 100
      // picture dragged 80 wide ends 100 / 200 * 80 = 40 below the press point. A picture without
      // width is excluded, as it would divide by zero.
      if ((Shift.Contains(ssAlt) || v.fForceALTkey || t.AspectRatio) && b && b->Width() > 0)
        d.fVMoveY = VectTrunc(static_cast<double>(b->Height()) / b->Width() * (d.fVMoveX - v.fHSX0) + v.fHSY0);
      v.DrawRubberBox(false);
      break;
    }
    case iekRULER:
      v.MouseMoveScroll();
      if (ctrl) IESnapLineEnd(v.fHSX0, v.fHSY0, X, Y);
      d.fVMoveX = X;
      d.fVMoveY = Y;
      v.DrawRubberRuler();
      break;
    default:
      // Text, memo, extension object.
      v.DrawRubberBox(true);
      v.MouseMoveScroll();
      d.fVMoveX = X;
      d.fVMoveY = Y;
      v.DrawRubberBox(false);
      break;
  }
}

void TRedarAzVect::TDrawState::DragGrips(TRedarAzVect& v, TShiftState Shift, int32_t X, int32_t Y) {
  TDrawState& d = *v.fDraw;
  v.DoBeforeVectorialChanged();
  v.fVStable = 1;
  v.MouseMoveScroll();
  // Ctrl snaps the dragged end of a line to the other end's directions.
  if (Shift.Contains(ssCtrl) && v.SelObjectsCount() > 0 && v.IsListedObj(v.SelObjects(0))) {
    TIEVObject& f = v.GetObjRecord(v.SelObjects(0));
    if (f.Kind == iekLINE || f.Kind == iekRULER || f.Kind == iekLINELABEL) {
      if (v.fGripping == iegrTopLeft) {
        // The snap is done twice: on the object's end in bitmap coordinates, and on the pointer in
        // view pixels, so that the distance worked out next starts from the snapped position.
        IESnapLineEnd(f.x2, f.y2, f.x1, f.y1);
        IESnapLineEnd(v.ObjXBmp2Scr(f.x2, f.Layer), v.ObjYBmp2Scr(f.y2, f.Layer), X, Y);
      } else if (v.fGripping == iegrBottomRight) {
        IESnapLineEnd(f.x1, f.y1, f.x2, f.y2);
        IESnapLineEnd(v.ObjXBmp2Scr(f.x1, f.Layer), v.ObjYBmp2Scr(f.y1, f.Layer), X, Y);
      }
    }
  }
  // The whole distance from the press is scaled and truncated, and only its difference from the
  // part already applied is passed on, so the truncation does not add up. At a factor of 0.5,
  // pointer distances of 1, 2, 3 and 4 give totals of 0, 1, 1 and 2.
  const int32_t tx = VectTrunc((static_cast<double>(X) - v.fMouseDownX) * v.f100DZoomX);
  const int32_t ty = VectTrunc((static_cast<double>(Y) - v.fMouseDownY) * v.f100DZoomY);
  int32_t dx = tx - d.flx, dy = ty - d.fly;
  d.flx = tx;
  d.fly = ty;
  // Measured before any object moves, so every object is tested against the same bounds and the
  // selection stays together. In an image 640 wide, a selection whose right side is at 630 refuses
  // a step of 15 as a whole, its vertical part included.
  const TRect B = SelectionBounds(v);
  TIEBitmap* img = v.fIEBitmap;
  const int64_t W = img ? img->Width() : 0, H = img ? img->Height() : 0;
  // A copy, since the handlers called in the loop may change the selection. The listing is checked
  // again after the handler for the same reason.
  const std::vector<int32_t> sel = v.fSelObj;
  for (const int32_t h : sel) {
    if (!v.IsListedObj(h)) continue;
    TIEVObject& o = v.GetObjRecord(h);
    const bool keepAspect = Shift.Contains(ssAlt) || v.fForceALTkey || o.AspectRatio;
    v.FireObjectMoveResize(h, v.fGripping, dx, dy);
    if (!v.IsListedObj(h)) continue;
    if (o.Style.Contains(ievsSizeable)) {
      if (v.fGripping >= iegrAngle0 && v.fGripping <= iegrAngle2) {
        // The three angle grips are consecutive values, so the difference is an index from 0 to 2
        // into AnglePoints.
        TPoint& p = o.AnglePoints[static_cast<size_t>(v.fGripping - iegrAngle0)];
        if (p.X != IEVAngleUnset) p = TPoint{VectClamp64(int64_t{p.X} + dx), VectClamp64(int64_t{p.Y} + dy)};
      } else if (v.fGripping != iegrTranslation) {
        ResizeObjectByGrip(o, v.fGripping, dx, dy, keepAspect);
      }
    }
    if (o.Style.Contains(ievsMoveable) && v.fGripping == iegrTranslation) {
      const int64_t l = int64_t{B.Left} + dx, t = int64_t{B.Top} + dy;
      const int64_t r = int64_t{B.Right} + dx, b = int64_t{B.Bottom} + dy;
      if (v.fAllowOutOfBitmapMoving || (l >= 0 && t >= 0 && l < W && t < H && r < W && b < H)) MoveObjectBy(o, dx, dy);
    }
  }
  v.Update();
}

void TRedarAzVect::TDrawState::DragPolylinePoint(TRedarAzVect& v, int32_t X, int32_t Y) {
  TDrawState& d = *v.fDraw;
  TIEVObject* o = EditedPolyline(v);
  if (d.fCurPolylineGrip < 0 || !o || d.fCurPolylineGrip >= o->PolyPointsCount()) return;
  v.MouseMoveScroll();
  const int32_t tx = VectTrunc((static_cast<double>(X) - v.fHSX0) * v.f100DZoomX);
  const int32_t ty = VectTrunc((static_cast<double>(Y) - v.fHSY0) * v.f100DZoomY);
  const int32_t dx = tx - d.flx, dy = ty - d.fly;
  d.flx = tx;
  d.fly = ty;
  v.DoBeforeVectorialChanged();
  // The frame in view pixels with 8 bitmap pixels added on each side. It is taken before and after
  // the change, and the union of both is repainted, so that no trace of the old shape stays
  // behind.
  auto widened = [&]() {
    const int32_t l = o->Layer;
    const int32_t x1 = v.ObjXBmp2Scr(std::min(o->x1, o->x2) - 8, l), y1 = v.ObjYBmp2Scr(std::min(o->y1, o->y2) - 8, l);
    const int32_t x2 = v.ObjXBmp2Scr(std::max(o->x1, o->x2) + 8, l), y2 = v.ObjYBmp2Scr(std::max(o->y1, o->y2) + 8, l);
    return TRect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  };
  const TRect before = widened();
  TPoint& p = o->PolyPoints[static_cast<size_t>(d.fCurPolylineGrip)];
  p = TPoint{VectClamp64(int64_t{p.X} + dx), VectClamp64(int64_t{p.Y} + dy)};
  RefitPolylineFrame(*o);
  const TRect after = widened();
  v.UpdateRect(TRect{std::min(before.Left, after.Left), std::min(before.Top, after.Top),
                     std::max(before.Right, after.Right), std::max(before.Bottom, after.Bottom)});
}

void TRedarAzVect::TDrawState::RangeSelect(TRedarAzVect& v, TShiftState Shift, int32_t X, int32_t Y) {
  TDrawState& d = *v.fDraw;
  v.DrawRubberBox(true);
  v.MouseMoveScroll();
  d.fVMoveX = X;
  d.fVMoveY = Y;
  // The selection is rebuilt at each move, so objects that the rectangle no longer covers drop
  // out. With Shift nothing is cleared, and everything touched during the drag stays selected.
  if (!Shift.Contains(ssShift)) v.ClearSelObjects();
  const int32_t l = d.fMouseDownLayer;
  const int32_t x1 = v.ObjXScr2Bmp(v.fHSX0, l), y1 = v.ObjYScr2Bmp(v.fHSY0, l);
  const int32_t x2 = v.ObjXScr2Bmp(d.fVMoveX, l), y2 = v.ObjYScr2Bmp(d.fVMoveY, l);
  v.SelectInRect(-3, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
  if (v.OnSelectObject) v.OnSelectObject(&v);
  // The grips are drawn with the objects.
  v.Update();
  v.DrawRubberBox(false);
}

void TRedarAzVect::TDrawState::Hover(TRedarAzVect& v, TShiftState Shift, int32_t X, int32_t Y) {
  TDrawState& d = *v.fDraw;
  if (d.fInserting == iekPOLYLINE) {
    // The next segment follows the pointer.
    v.DrawRubberLine(true);
    v.MouseMoveScroll();
    // Snaps fMovX and fMovY themselves, so the hint that MouseMove draws afterwards follows the
    // snapped end too.
    if (Shift.Contains(ssCtrl)) IESnapLineEnd(d.fInsertingPolylineLastX, d.fInsertingPolylineLastY, d.fMovX, d.fMovY);
    d.fVMoveX = d.fMovX;
    d.fVMoveY = d.fMovY;
    v.fHSX0 = d.fInsertingPolylineLastX;
    v.fHSY0 = d.fInsertingPolylineLastY;
    v.DrawRubberLine(false);
    if (v.fMouseInteractVt.Contains(miDragLen)) d.fShowHint = true;
    return;
  }
  if (d.fInserting == iekANGLE) {
    v.MouseMoveScroll();
    if (Shift.Contains(ssCtrl)) IESnapLineEnd(v.fHSX0, v.fHSY0, X, Y);
    d.fVMoveX = X;
    d.fVMoveY = Y;
    v.DrawRubberAngle();
    return;
  }
  // The search for the nearest object is made only when someone listens for it.
  if (v.OnObjectOver) {
    double dist;
    const int32_t h = v.FindNearestObject(X, Y, false, dist);
    if (h >= 0) v.FireObjectOver(h);
  }
  if (v.fMouseInteractVt.Contains(miEditPolyline)) {
    // The cursor announces what a click will do in MouseUp: with Ctrl a point is removed, and on a
    // segment a new one is inserted.
    if (v.PolylinePointAt(X, Y) >= 0)
      v.SetTempCursor(Shift.Contains(ssCtrl) ? kCurCrossMinus : kCurMove);
    else if (v.PolylineSegmentAt(X, Y) >= 0)
      v.SetTempCursor(kCurCrossPlus);
    else
      v.RestoreCursor();
  } else if (v.fMouseInteractVt.Contains(miObjectSelect)) {
    TIEVGripping g;
    v.GripAt(X, Y, g);
    switch (g) {
      case iegrTopLeft:
      case iegrBottomRight: v.SetTempCursor(kCurMove2); break;
      case iegrTranslation: v.SetTempCursor(kCurMove); break;
      case iegrTopRight:
      case iegrBottomLeft:
      case iegrAngle0:
      case iegrAngle1:
      case iegrAngle2: v.SetTempCursor(kCurMove1); break;
      case iegrLeft:
      case iegrRight: v.SetTempCursor(kCurMoveX); break;
      case iegrUpper:
      case iegrBottom: v.SetTempCursor(kCurMoveY); break;
      default: v.RestoreCursor(); break;
    }
  }
}

// ---- Releasing ----------------------------------------------------------------------------------

void TRedarAzVect::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TRedarAzView::MouseUp(Button, Shift, X, Y);
  TDrawState& d = *fDraw;
  d.fDoubleClicking = Shift.Contains(ssDouble);
  const bool still = X == fHSX0 && Y == fHSY0;
  const TIEMouseInteractVt& m = fMouseInteractVt;
  int32_t startEdit = -1;
  // A polyline that ends by other means and an unfinished angle survive the release, as does
  // whatever is in progress when another button is released. For these, the whole block below is
  // skipped.
  const bool endsLater = (d.fInserting == iekPOLYLINE && fPolylineEndingMode != ieemMouseUp) ||
                         d.fInserting == iekANGLE || Button != mbLeft;
  if (!endsLater) {
    const bool unstamp = still && m.Contains(miUnStampMode) && !m.Contains(miObjectSelect) && !m.Contains(miLineLen) &&
                         !m.Contains(miArea);
    if (unstamp) {
      // A click without a drag puts nothing.
      d.fInserting = iekNONE;
      TDrawState::SetRubber(*this, TDrawState::rbNone);
    } else {
      if (fTextEditing >= 0) return;
      TIEVObject& t = *fNewObj;
      if (d.fInserting != iekNONE) {
        TDrawState::SetRubber(*this, TDrawState::rbNone);
        // A length drag ends by reporting the last measure; no object is made from its line.
        if (m.Contains(miDragLen)) {
          EraseMeasureHint();
          d.fShowHint = false;
          if (OnDragLenEnd) OnDragLenEnd(this, d.fLastHintValue);
        } else {
          int32_t h;
          if (d.fInserting == iekPOLYLINE) {
            h = d.fInsertingPolylineObject;
            if (IsListedObj(h)) {
              const TIEVObject& o = GetObjRecord(h);
              t.x1 = o.x1;
              t.y1 = o.y1;
              t.x2 = o.x2;
              t.y2 = o.y2;
            }
          } else {
            if (fHSX0 == d.fVMoveX && fHSY0 == d.fVMoveY) {
              // No drag: the template's size at the press.
              const int32_t w = t.x2 - t.x1, hh = t.y2 - t.y1;
              // A click places the template at its own size. With fCenterNewObjects and a width of
              // 100, a click at 300 gives x1 = 250 and x2 = 350; without it, x1 = 300 and x2 =
              // 400.
              int32_t x1 = ObjXScr2Bmp(fHSX0, t.Layer), y1 = ObjYScr2Bmp(fHSY0, t.Layer);
              if (fCenterNewObjects) {
                x1 -= w / 2;
                y1 -= hh / 2;
              }
              t.x1 = x1;
              t.y1 = y1;
              t.x2 = x1 + w;
              t.y2 = y1 + hh;
            } else {
              t.x1 = ObjXScr2Bmp(fHSX0, t.Layer);
              t.y1 = ObjYScr2Bmp(fHSY0, t.Layer);
              t.x2 = ObjXScr2Bmp(d.fVMoveX, t.Layer);
              t.y2 = ObjYScr2Bmp(d.fVMoveY, t.Layer);
            }
          }
          t.Kind = d.fInserting;
          DoBeforeVectorialChanged();
          // A polyline has been listed since its first press, so only the other kinds are added
          // now.
          h = d.fInserting == iekPOLYLINE ? d.fInsertingPolylineObject : AddObjectFrom(t);
          ClearSelObjects();
          FireNewObject(h);
          // The handler of the new-object event may have removed the object again, hence the test
          // before selecting or editing it.
          if (IsListedObj(h)) AppendSelObjectNotify(h);
          // Keeps WithdrawUndo from taking back the snapshot, even when the change notice is put
          // off because an editor is about to open.
          fVectorialChanged = true;
          if (fObjEditOnNewText && (t.Kind == iekTEXT || t.Kind == iekMEMO) && IsListedObj(h))
            startEdit = h;
          else
            DoVectorialChanged();
        }
      } else if ((fGripping != iegrNone && !(fGripping == iegrTranslation && still)) ||
                 !(m.Contains(miObjectSelect) || m.Contains(miEditPolyline)) || d.fVMoveX != fHSX0 ||
                 d.fVMoveY != fHSY0) {
        if (fGripping != iegrNone)
          for (const int32_t h : fSelObj) {
            if (!IsListedObj(h)) continue;
            TIEVObject& o = GetObjRecord(h);
            // The direction of these kinds has meaning, so their ends stay as dragged. Other
            // frames pulled past their opposite side are turned so that x1 <= x2 and y1 <= y2
            // again.
            if (o.Kind == iekLINE || o.Kind == iekRULER || o.Kind == iekPOLYLINE || o.Kind == iekLINELABEL) continue;
            if (o.x1 > o.x2) std::swap(o.x1, o.x2);
            if (o.y1 > o.y2) std::swap(o.y1, o.y2);
          }
      } else if (!fSelectOnMouseDown || d.fSelectOnMouseDown_WasSelected) {
        // Reached by a click without a drag in select or polyline-edit mode. The selection happens
        // here when the press did not already take care of it.
        SelectAt(Shift, X, Y, false);
      }
      // Deleting (Ctrl) and inserting a point of the edited polyline.
      if (TIEVObject* o = TDrawState::EditedPolyline(*this)) {
        // More than two points are required, so that deletion leaves at least a line. The frames
        // are refitted afterwards, since the removed point may have been the one that defined a
        // side.
        if (d.fCurPolylineGrip >= 0 && Shift.Contains(ssCtrl) && o->PolyPointsCount() > 2 &&
            d.fCurPolylineGrip < o->PolyPointsCount()) {
          DoBeforeVectorialChanged();
          o->PolyPoints.erase(o->PolyPoints.begin() + d.fCurPolylineGrip);
          TDrawState::RefitPolylineFrame(*o);
          DoVectorialChanged();
        }
        const int32_t s = d.fCurPolylineIntraGrip;
        if (s >= 0 && s < o->PolyPointsCount()) {
          double sx, sy;
          o->GetPolyScale(sx, sy);
          const TPoint& first = o->PolyPoints[static_cast<size_t>(s)];
          // Undoes the mapping from stored to shown points: shown = x1 + (stored - base) * scale.
          // With x1 = 100, a base of 0 and a scale of 2, a click at 140 is stored as (140 - 100) /
          // 2 = 20.
          const double bx = ObjXScr2Bmp(X, o->Layer), by = ObjYScr2Bmp(Y, o->Layer);
          // A frame squeezed flat on an axis keeps the segment's coordinate.
          const int32_t px = sx != 0 ? VectRound((bx + o->PolyBaseX1 * sx - o->x1) / sx) : first.X;
          const int32_t py = sy != 0 ? VectRound((by + o->PolyBaseY1 * sy - o->y1) / sy) : first.Y;
          DoBeforeVectorialChanged();
          // The new point goes after point s, which begins the segment that was hit. px and py
          // were worked out beforehand because the insertion may invalidate the reference to that
          // point.
          o->PolyPoints.insert(o->PolyPoints.begin() + s + 1, TPoint{px, py});
          d.fCurPolylineIntraGrip = -1;
          DoVectorialChanged();
        }
      }
      d.fCurPolylineGrip = -1;
      // A drag that changed objects (grips, polyline points) ends here.
      if (fVectorialChanging) DoVectorialChanged();
      Update();
      d.fInserting = iekNONE;
      fGripping = iegrNone;
      // MoveInserting and DragGrips set fVStable during a drag; it is reset here with one full
      // repaint.
      if (fVStable > 0) {
        fVStable = 0;
        Invalidate();
      }
    }
    if (m.Contains(miObjectSelect)) {
      double dist;
      const int32_t h = FindObjectAt(X, Y, dist);
      if (h >= 0) FireObjectClick(h);
    }
  }
  // Comes after every branch that can record a change, since it decides by fVectorialChanged.
  TDrawState::WithdrawUndo(*this);
  if (TIEExtendedObject* x = TDrawState::ExtensionAt(*this, X, Y)) x->MouseUp(Button, Shift, X, Y);
  DrawMeasureHint(X, Y);
  if (startEdit >= 0) {
    fTextEditing = startEdit;
    Update();
    TTextState::StartEditor(*this);
    // The notice for the new text was put off in favour of the editor. If no editor came up, it is
    // sent now, so the change does not go unreported.
    if (fTextEditing < 0) DoVectorialChanged();
  }
}

// ---- Keys and messages -------------------------------------------------------------------------------

void TRedarAzVect::KeyDown(uint16_t& Key, TShiftState Shift) {
  if (Key == VK_ESCAPE) {
    DoEndTextEdit(false);
    fTextEditing = -1;
  } else if (Key == VK_F2 && SelObjectsCount() > 0 && IsListedObj(SelObjects(0))) {
    const int32_t h = SelObjects(0);
    const TIEVObjectKind k = GetObjRecord(h).Kind;
    if (k == iekTEXT || k == iekMEMO) {
      // F2 edits the first selected object, provided it is a text or a memo. The index must be set
      // before StartEditor, which is given no object of its own.
      fTextEditing = h;
      TTextState::StartEditor(*this);
    }
  }
  TRedarAzView::KeyDown(Key, Shift);
}

// The key goes on to the one selected object when it is an extension object.
void TRedarAzVect::WMKeyDown(TMessage& Message) {
  TRedarAzView::WMKeyDown(Message);
  // Read after the view has handled the key, so a selection changed by that handling is the one
  // that counts. With several objects selected, none of them gets the key.
  if (SelObjectsCount() != 1) return;
  const int32_t h = SelObjects(0);
  if (!IsListedObj(h)) return;
  TIEVObject& o = GetObjRecord(h);
  if (o.Kind == iekEXTENDED && o.extendedObject)
    o.extendedObject->KeyDown(static_cast<uint16_t>(Message.WParam), KeyDataToShiftState(Message.LParam));
}

// Arrow keys and characters reach the view inside dialogs too
// (DLGC_WANTARROWS | DLGC_WANTCHARS).
void TRedarAzVect::WMGetDlgCode(TMessage& Message) { Message.Result = 129; }

void TRedarAzVect::WMSize(TMessage& Message) {
  TRedarAzView::WMSize(Message);
  // A change of size abandons an object being put, a grip drag and a text edit, whose state is
  // held in view pixels or tied to the running editor.
  CancelInteracts();
  Update();
}

}  // namespace ie
