// TRedarAzVect: text and memo objects: their drawing, text curves, the
// formatted text of memos, fitting a text box to its text and the rotation
// of objects. The in-place editors are in textinplace.cpp.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <map>

#include "imaging/model/geometry.h"
#include "imaging/model/iecanvas.h"
#include "imaging/model/libinit.h"
#include "imaging/processing/proc.h"
#include "imaging/vector/redarazvect.h"
#include "imaging/vector/textcontrol.h"
#include "imaging/vector/vectdraw_p.h"
#include "imaging/vector/vecttext_p.h"
#include "imaging/vector/vectunit_p.h"
#include "platform/core/codepages.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/text.h"

namespace ie {

// The memo editor's unit: its start-up registers the "REDARAZ TEXTMEMO"
// clipboard format; its clean-up has nothing to do.
void IERegisterTextMemoServices() {
  IERegisterLibraryUnit(ieuTextMemo, [] { TextMemoClipboardFormat(); }, [] {});
}

// ---- Shared by drawing and editing ------------------------------------------

TLogFontA TRedarAzVect::TTextState::ObjectLogFont(TIEVObject& Obj) {
  if (!Obj.LogFont) Obj.LogFont = TLogFontA{};
  Obj.LogFont->lfQuality = IEFontQualityCode(Obj.FontQuality);
  return *Obj.LogFont;
}

void TRedarAzVect::TTextState::SetupMemoControl(TIETextControl& t, const TIEVObject& Obj) {
  t.MarginLeft = Obj.MemoMarginLeft;
  t.MarginTop = Obj.MemoMarginTop;
  t.MarginRight = Obj.MemoMarginRight;
  t.MarginBottom = Obj.MemoMarginBottom;
  if (Obj.LogFont) t.DefaultFont()->SetLogFont(*Obj.LogFont);
  t.DefaultFont()->SetColor(Obj.PenColor);
  // Colours before styles: a colour makes a clear brush solid.
  t.DefaultFontBrush()->SetColor(Obj.BrushColor);
  t.DefaultFontBrush()->SetStyle(Obj.MemoCharsBrushStyle);
  t.DefaultAlign = Obj.TextAlign;
  t.Brush()->SetColor(Obj.BrushColor);
  t.Brush()->SetStyle(Obj.BrushStyle);
  t.SetIsFontLocked(Obj.FontLocked);
  t.AutoSize = Obj.TextAutoSize;
  t.GlobalLineSpace = Obj.LineSpace;
  t.BorderPen()->SetColor(Obj.MemoBorderColor);
  t.BorderPen()->SetStyle(Obj.MemoBorderStyle);
  t.GlobalFixedHeight = Obj.MemoFixedHeight;
}

void TRedarAzVect::TTextState::LendMemo(TIETextControl& t, TIEVObject& Obj) {
  t.LendText(Obj.Text ? std::move(*Obj.Text) : std::string(),
             Obj.TextFormatRef ? std::move(*Obj.TextFormatRef) : std::vector<int32_t>(),
             Obj.TextFormat ? std::move(*Obj.TextFormat) : TIECharInfoList());
}

void TRedarAzVect::TTextState::TakeMemo(TIETextControl& t, TIEVObject& Obj) {
  std::string text;
  std::vector<int32_t> refs;
  TIECharInfoList formats;
  t.TakeText(text, refs, formats);
  Obj.Text = std::move(text);
  Obj.TextFormatRef = std::move(refs);
  Obj.TextFormat = std::move(formats);
}

namespace {

// The canvas font, kept at construction and put back at destruction.
class TKeptFont {
 public:
  explicit TKeptFont(TFont* Font) : fFont(Font) { fKept.Assign(Font); }
  ~TKeptFont() { fFont->Assign(&fKept); }
  TKeptFont(const TKeptFont&) = delete;
  TKeptFont& operator=(const TKeptFont&) = delete;

 private:
  TFont* fFont;
  TFont fKept;
};

// A scratch canvas for text measurement (the measures do not depend on the
// target).
struct TMeasureCanvas {
  TBitmap bmp;
  TMeasureCanvas() {
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(1, 1);
  }
  TCanvas* Canvas() { return bmp.Canvas(); }
};

// One character of a curve text drawn from P towards Q (rotation, font,
// position and the drawn extent).
void DrawCurveChar(TIECanvas& c, const TIEVObject& Obj, char Ch, const TDPoint& P, const TDPoint& Q, int32_t x1,
                   int32_t y1, TRect& Extent) {
  int32_t rot = Obj.CurvedCharRot;
  if (rot == -10) {
    const double dx = Q.X - P.X, dy = Q.Y - P.Y;
    if (std::abs(dx) >= 0.01) {
      double a = std::atan(-dy / dx);
      if (P.X > Q.X) a += std::numbers::pi;
      rot = VectTrunc(a * 180 / std::numbers::pi * 10 + 0.5);
    } else {
      rot = dy > 0 ? 2700 : 900;
    }
  }
  if (c.Font()->Escapement() != rot) c.Font()->SetEscapement(rot);
  const std::string s = AnsiToUtf8(std::string_view(&Ch, 1));
  const int32_t px = VectTrunc(P.X) + x1, py = VectTrunc(P.Y) + y1;
  c.TextOut(px, py, s);
  IEAddPointToRect(Extent, px, py);
  TGlyphMetrics gm;
  if (c.GDICanvas()->GetGlyphMetrics(s, gm)) {
    const int32_t w = static_cast<int32_t>(gm.gmBlackBoxX), h = static_cast<int32_t>(gm.gmBlackBoxY);
    IEAddPointToRect(Extent, px - w, py - h);
    IEAddPointToRect(Extent, px + w, py + h);
  }
}

// Text laid along the object's curve: one character per step of the curve
// length divided by the number of characters.
void DrawCurveText(TIECanvas& c, const TIEVObject& Obj, const std::string& Text, int32_t x1, int32_t y1, int32_t x2,
                   int32_t y2, TRect& Extent) {
  TCanvas* g = c.GDICanvas();
  const uint32_t oldAlign = g->SetTextAlign(TA_BASELINE | TA_CENTER);
  const double W = std::abs(static_cast<double>(x2) - x1), H = std::abs(static_cast<double>(y2) - y1);
  const std::vector<TDPoint>& cp = Obj.CurvedPos;
  auto at = [&](size_t k) { return TDPoint{W * cp[k].X, H * cp[k].Y}; };
  double L = 0;
  for (size_t k = 1; k < cp.size(); ++k) {
    const double dx = std::abs(cp[k].X - cp[k - 1].X) * W, dy = std::abs(cp[k].Y - cp[k - 1].Y) * H;
    L += std::sqrt(dx * dx + dy * dy);
  }
  const double s = std::trunc(L / static_cast<double>(Text.size()));
  TDPoint cur = at(0);
  double r = 0;
  size_t next = 0;
  for (size_t k = 1; k < cp.size() && next < Text.size(); ++k) {
    const TDPoint e = at(k);
    r += std::hypot(e.X - cur.X, e.Y - cur.Y);
    while (s <= r && next < Text.size()) {
      if (r != 0) {
        const TDPoint n{cur.X + (e.X - cur.X) * s / r, cur.Y + (e.Y - cur.Y) * s / r};
        DrawCurveChar(c, Obj, Text[next], cur, n, x1, y1, Extent);
        cur = n;
        r -= s;
      }
      ++next;
    }
    cur = e;
  }
  g->SetTextAlign(oldAlign);
}

}  // namespace

// ---- Drawing -------------------------------------------------------------------------

void TRedarAzVect::TTextState::DrawTextObject(TRedarAzVect& v, TIECanvas* Canvas, int32_t x1, int32_t y1, int32_t x2,
                                              int32_t y2, double zx, double zy, int32_t hobj, bool DrawingAlpha,
                                              TIEVObject& Obj, TRect& Extent) {
  if (Obj.Kind == iekTEXT) {
    DrawSingleLineText(v, *Canvas, x1, y1, x2, y2, zx, zy, hobj, Obj, Extent);
    return;
  }
  if (Obj.Kind != iekMEMO || hobj == v.fTextEditing) return;
  // Drawn through a temporary editor control lent the object's text,
  // formats and format indexes (taken back afterwards, with any format Init
  // made), so that a memo looks the same drawn and edited.
  TIETextControl t(nullptr);
  LendMemo(t, Obj);
  SetupMemoControl(t, Obj);
  t.Zoom = zy;
  t.ForceDefaultColors = DrawingAlpha;
  t.IsDrawingAlpha = DrawingAlpha;
  t.WriteFormattedString = v.fText->fMemoWriteFormattedString == &Obj;
  try {
    t.Init();
    t.PaintTo(Canvas, std::min(x1, x2), std::min(y1, y2), std::abs(Obj.x2 - Obj.x1) + 1,
              std::abs(Obj.y2 - Obj.y1) + 1);
  } catch (...) {
    TakeMemo(t, Obj);
    throw;
  }
  TakeMemo(t, Obj);
  v.fText->fMemoFormattedString = t.FormattedString;
}

void TRedarAzVect::TTextState::DrawSingleLineText(TRedarAzVect& v, TIECanvas& c, int32_t x1, int32_t y1, int32_t x2,
                                                  int32_t y2, double zx, double zy, int32_t hobj, TIEVObject& Obj,
                                                  TRect& Extent) {
  if (!Obj.Text) return;
  if (hobj == v.fTextEditing) {
    // The editor shows the text; a frame around it.
    const TBrushStyle bs = c.Brush()->Style();
    c.Brush()->SetStyle(bsClear);
    c.Rectangle(x1 - 1, y1 - 1, x2 + 1, y2 + 1);
    c.Brush()->SetStyle(bs);
    return;
  }
  TLogFontA lf = ObjectLogFont(Obj);
  lf.lfHeight = lf.lfHeight == 0 ? y2 - y1 : VectTrunc(lf.lfHeight * zy);
  const TKeptFont kept(c.Font());
  c.Font()->SetLogFont(lf);
  c.Font()->SetColor(Obj.PenColor);
  if (!Obj.CurvedPos.empty()) {
    if (!Obj.Text->empty()) DrawCurveText(c, Obj, *Obj.Text, x1, y1, x2, y2, Extent);
    return;
  }
  const std::string text = AnsiToUtf8(*Obj.Text);
  const double w = c.TextWidth(text), h = c.TextHeight(text);
  const int32_t right = Obj.TextAutoSize ? x1 + static_cast<int32_t>(w) : x2;
  const int32_t bottom = Obj.TextAutoSize ? y1 + static_cast<int32_t>(h) : y2;
  const double a = lf.lfEscapement / 10.0 * std::numbers::pi / 180.0;
  const double sa = std::sin(a), ca = std::cos(a);
  const int32_t vOff = VectTrunc(sa * w + (bottom - y1) - ca * h) / 2;
  const int32_t pen =
      Obj.PenStyle != psClear && v.fZoomObjectsWidth ? VectRound(zx * (Obj.PenWidth + 1)) : 0;
  int32_t uOff = 0;
  switch (Obj.TextAlign) {
    case iejLeft: uOff = std::abs(VectTrunc(sa * h)) + pen; break;
    case iejRight: uOff = VectTrunc((right - x1) - ca * w) - pen; break;
    default: uOff = VectTrunc((right - x1) - ca * w - sa * h) / 2; break;
  }
  c.Rectangle(x1, y1, right + 1, bottom + 1);
  c.Brush()->SetStyle(bsClear);
  c.TextRect(TRect{x1, y1, right, bottom}, x1 + uOff, y1 + vOff, text);
}

// The memo is laid out on a scratch bitmap, never on the view's picture: a
// query must not change the image. The layout does not depend on the
// target's size (drawing outside it is clipped), so one pixel is enough.
std::string TRedarAzVect::GetMemoFormattedString(int32_t hobj) {
  TIEVObject& o = GetObjRecord(hobj);
  if (o.Kind == iekMEMO) {
    TMeasureCanvas scratch;
    TIECanvas c(scratch.Canvas(), false, true);
    TRect extent;
    fText->fMemoWriteFormattedString = &o;
    try {
      TTextState::DrawTextObject(*this, &c, o.x1, o.y1, o.x2, o.y2, 1.0, 1.0, hobj, false, o, extent);
    } catch (...) {
      fText->fMemoWriteFormattedString = nullptr;
      throw;
    }
    fText->fMemoWriteFormattedString = nullptr;
  }
  return fText->fMemoFormattedString;
}

TSize TRedarAzVect::TTextState::MeasureText(TFont* Font, const std::string& Utf8) {
  TMeasureCanvas m;
  m.Canvas()->SetFont(Font);
  return m.Canvas()->TextExtent(Utf8);
}

void TRedarAzVect::StretchTextRect(int32_t hobj) {
  TIEVObject& o = GetObjRecord(hobj);
  if (o.Kind != iekTEXT || !o.CurvedPos.empty()) return;
  TFont f;
  f.SetLogFont(TTextState::ObjectLogFont(o));
  const TSize e = TTextState::MeasureText(&f, AnsiToUtf8(o.Text ? *o.Text : std::string()));
  o.x2 = o.x1 + e.cx;
  o.y2 = o.y1 + e.cy;
  Update();
}

// ---- Curves ------------------------------------------------------------------------

void TRedarAzVect::SetObjTextCurve(int32_t hobj, double x, double y) {
  GetObjRecord(hobj).CurvedPos.push_back(TDPoint{x, y});
}

void TRedarAzVect::SetObjTextCurveShape(int32_t hobj, TIECurve shape, int32_t phase, bool dforward) {
  TIEVObject& o = GetObjRecord(hobj);
  std::vector<TDPoint>& c = o.CurvedPos;
  c.clear();
  constexpr double kStep = 0.01745329252;
  constexpr double pi = std::numbers::pi;
  const double p = phase * pi / 180;
  // Points of (fx(t), fy(t)) for t from a to b one degree at a time (b
  // included: the walk stops once t reaches it), or from b down to a.
  auto walk = [&](double a, double b, bool backward, auto&& point) {
    if (!backward) {
      for (double t = a;; t += kStep) {
        c.push_back(point(t));
        if (t >= b) break;
      }
    } else {
      for (double t = b;; t -= kStep) {
        c.push_back(point(t));
        if (t <= a) break;
      }
    }
  };
  auto round = [](double t) { return TDPoint{0.5 + std::sin(t) / 2, 0.5 + std::cos(t) / 2}; };
  switch (shape) {
    case iecNone: break;
    case iecEllipse: walk(p, p + 2 * pi, dforward, round); break;
    case iecArc: walk(p - pi / 2, p + pi / 2, dforward, round); break;
    case iecCosine: {
      double X = 0;
      walk(p, p + 2 * pi, true, [&](double t) {
        X += 1.0 / 360;
        return TDPoint{X, 0.5 + std::cos(t) / 2};
      });
      break;
    }
    case iecVertical:
      c.push_back(TDPoint{0.5, dforward ? 0.0 : 1.0});
      c.push_back(TDPoint{0.5, dforward ? 1.0 : 0.0});
      break;
    case iecHorizontal:
      c.push_back(TDPoint{dforward ? 0.0 : 1.0, 0.5});
      c.push_back(TDPoint{dforward ? 1.0 : 0.0, 0.5});
      break;
  }
  Update();
}

// A base frame without width or height puts the curve in the middle of the
// box on that axis (a division would have no result).
void TRedarAzVect::SetObjTextCurveFromPolyline(int32_t hobj, int32_t source) {
  const TIEVObject& s = GetObjRecord(source);
  const std::vector<TPoint> pts = s.PolyPoints;
  const double bw = std::abs(static_cast<double>(s.PolyBaseX2) - s.PolyBaseX1);
  const double bh = std::abs(static_cast<double>(s.PolyBaseY2) - s.PolyBaseY1);
  TIEVObject& o = GetObjRecord(hobj);
  o.CurvedPos.clear();
  for (const TPoint& p : pts)
    o.CurvedPos.push_back(TDPoint{bw != 0 ? (p.X - s.PolyBaseX1) / bw : 0.5, bh != 0 ? (p.Y - s.PolyBaseY1) / bh : 0.5});
}

// ---- Rotation -------------------------------------------------------------------------

namespace {

struct TRotation {
  double c, s, cx, cy;
  TPoint operator()(double x, double y) const {
    return TPoint{VectRound(cx + std::nearbyint((x - cx) * c + (y - cy) * s)),
                  VectRound(cy + std::nearbyint(-(x - cx) * s + (y - cy) * c))};
  }
  void Apply(int32_t& x, int32_t& y) const {
    const TPoint p = (*this)(x, y);
    x = p.X;
    y = p.Y;
  }
};

void RotateBitmap(TIEBitmap* b, double angle) {
  b->AlphaChannel();
  std::unique_ptr<TRedarAzProc> proc = TRedarAzProc::CreateFromBitmap(b);
  proc->SetAutoUndo(false);
  proc->Rotate(angle, true, ierFast, -1);
}

}  // namespace

void TRedarAzVect::TTextState::RotateOne(TRedarAzVect& v, int32_t hobj, double angle, TIERotateCenter center,
                                         std::map<int32_t, int32_t>* Turned) {
  TIEVObject& o = v.GetObjRecord(hobj);
  const double a = angle * std::numbers::pi / 180;
  TRotation r{std::cos(a), std::sin(a), 0, 0};
  if (center == ierObject) {
    r.cx = (static_cast<int64_t>(o.x1) + o.x2) / 2;
    r.cy = (static_cast<int64_t>(o.y1) + o.y2) / 2;
  } else {
    TIEBitmap* b = v.IEBitmap();
    const int32_t W = b ? b->Width() : 0, H = b ? b->Height() : 0;
    switch (VectTrunc(angle)) {
      case 90: r.cx = r.cy = W / 2; break;
      case 270: r.cx = r.cy = H / 2; break;
      default:
        r.cx = W / 2;
        r.cy = H / 2;
        break;
    }
  }
  r.Apply(o.x1, o.y1);
  r.Apply(o.x2, o.y2);
  switch (o.Kind) {
    case iekMEMO:
    case iekBOX:
    case iekEXTENDED:
    case iekTEXT:
      if (o.x1 > o.x2) std::swap(o.x1, o.x2);
      if (o.y1 > o.y2) std::swap(o.y1, o.y2);
      if (o.Kind == iekTEXT && o.LogFont) o.LogFont->lfEscapement += VectTrunc(angle * 10);
      break;
    case iekBITMAP: RotateObjectBitmap(v, hobj, angle, Turned); break;
    case iekPOLYLINE:
      for (TPoint& p : o.PolyPoints) r.Apply(p.X, p.Y);
      r.Apply(o.PolyBaseX1, o.PolyBaseY1);
      r.Apply(o.PolyBaseX2, o.PolyBaseY2);
      break;
    case iekANGLE:
      for (TPoint& p : o.AnglePoints) r.Apply(p.X, p.Y);
      break;
    default: break;
  }
}

// A picture other users share is copied first, so that they keep it
// unturned. With Turned (one pass over every object) each table entry is
// turned once: the first object using it turns it, or a copy of it when a
// user outside the pass (the template) holds it too, and the other objects
// of the pass follow that entry.
void TRedarAzVect::TTextState::RotateObjectBitmap(TRedarAzVect& v, int32_t hobj, double angle, std::map<int32_t, int32_t>* Turned) {
  TIEVObject& o = v.GetObjRecord(hobj);
  const int32_t idx = o.BitmapIdx;
  if (idx < 0 || !v.GetSharedBitmap(idx)) return;
  if (Turned) {
    if (auto it = Turned->find(idx); it != Turned->end()) {
      if (it->second != idx) {
        ++v.fBitmaps[static_cast<size_t>(it->second)].fRefCount;
        o.BitmapIdx = it->second;
        v.ReleaseSharedBitmap(idx);
      }
      return;
    }
  }
  int32_t users = 0;
  if (Turned) {
    for (const auto& e : v.fObjHeap)
      if (e.Listed && e.Obj->Kind == iekBITMAP && e.Obj->BitmapIdx == idx) ++users;
  } else {
    users = 1;
  }
  int32_t target = idx;
  if (v.SharedBitmapRefCount(idx) > users) {
    auto copy = std::make_unique<TIEBitmap>();
    copy->Assign(v.GetSharedBitmap(idx));
    target = v.FreeBitmapEntry();
    v.fBitmaps[static_cast<size_t>(target)].fBitmap = std::move(copy);
    v.fBitmaps[static_cast<size_t>(target)].fRefCount = 1;
    o.BitmapIdx = target;
    v.ReleaseSharedBitmap(idx);
  }
  RotateBitmap(v.GetSharedBitmap(target), angle);
  if (Turned) (*Turned)[idx] = target;
}

void TRedarAzVect::RotateObject(int32_t hobj, double angle, TIERotateCenter center) {
  TTextState::RotateOne(*this, hobj, angle, center, nullptr);
  Update();
}

void TRedarAzVect::RotateAllObjects(double angle, TIERotateCenter center) {
  std::map<int32_t, int32_t> turned;
  const std::vector<int32_t> order = fObj;
  for (int32_t h : order) TTextState::RotateOne(*this, h, angle, center, &turned);
  Update();
}

}  // namespace ie
