/*
 * Keeps the ruler as a finished picture in an off-screen bitmap and turns mouse drags into grip
 * positions. Property setters store a value, clamp where limits apply and then call Update, which
 * redraws the grip strip and the scale into the bitmap; Paint does no drawing of its own beyond
 * the margins and a copy. GripPixelPos and PixelToPos convert between units and pixels, and
 * GripPolygon serves both drawing and hit testing, so the two agree. A left press records the grip
 * and the press point, moves feed SetGripsPos, and leaving the ruler hands over to ScrollStep,
 * which the timer repeats. Code that divides by fDPU checks Scaled first.
 */
#include "imaging/dialogs/rulerbox.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "imaging/model/iecanvas.h"
#include "platform/core/exceptions.h"
#include "platform/core/sysutils.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/colors.h"
#include "platform/graphics/graphicsobjects.h"
#include "platform/windowing/keys.h"

namespace ie {

namespace {

// Round half to even into the pixel range (values far outside the face
// stay far outside it without overflowing).
int32_t RoundPix(double v) {
  constexpr double kFar = 1e9;
  // NaN passes through clamp unchanged and casting it to an integer is undefined, so it is caught
  // first. The 1e9 bound fits int32_t and leaves room for callers to subtract the result from a
  // length.
  if (std::isnan(v)) return 0;
  return static_cast<int32_t>(std::nearbyint(std::clamp(v, -kFar, kFar)));
}

// The repeat interval of the scroll step past an end, in milliseconds.
constexpr uint32_t kScrollInterval = 15;

}  // namespace

TRulerBox::TRulerBox(TComponent* AOwner)
    : TCustomControl(AOwner), fBitmap(std::make_unique<TBitmap>()), fBackground(clBtnFace), fRulerColor(clBtnFace) {
  // Paired with IEGDIPlusUnload in the destructor.
  IEGDIPlusLoad();
  TControlStyle st = ControlStyle();
  // The control covers its whole area itself, so nothing behind it needs painting first.
  st.Include(csOpaque);
  SetControlStyle(st);
  fBitmap->SetPixelFormat(pf24bit);
  // The bitmap and timer must exist before the calls below, which already draw the face.
  fScrollTimer = std::make_unique<TTimer>(nullptr);
  fScrollTimer->SetEnabled(false);
  fScrollTimer->SetInterval(kScrollInterval);
  fScrollTimer->OnTimer = [this](TObject*) { ScrollTimerTick(); };
  SetBounds(Left(), Top(), 300, 40);
  ResizeFace();
  // fViewMin and fViewMax are both still 0 here, so this first grip starts without limits.
  SetGripsCount(1);
  Update();
}

TRulerBox::~TRulerBox() {
  // Stopped first so that no tick reaches the control while it is being torn down.
  fScrollTimer->SetEnabled(false);
  IEGDIPlusUnload();
}

// ---------------------------------------------------------------------------
// Geometry

int32_t TRulerBox::Length() const { return fRulerDir == rdHorizontal ? fBitmap->Width() : fBitmap->Height(); }
int32_t TRulerBox::Extent() const { return fRulerDir == rdHorizontal ? fBitmap->Height() : fBitmap->Width(); }
// Also false when FitInView derives a scale of 0 from an empty face, or a negative one from a
// ViewMax below ViewMin.
bool TRulerBox::Scaled() const { return std::isfinite(fDPU) && fDPU > 0; }

int32_t TRulerBox::BandThickness() const {
  if (!fRuler) return 0;
  // A font height can be negative, hence the abs. With a height of -11 this gives 18 + 3 = 21
  // pixels, which leaves 19 of a 40 pixel face for the grips.
  if (fRulerDir == rdHorizontal) return static_cast<int32_t>(std::abs(Font()->Height()) * 1.7) + 3;
  return fBitmap->Width() - MaxGripHeight;
}

// The inverse of GripPixelPos apart from rounding. With a length of 300, 2 pixels per unit and a
// view position of 10, pixel 40 is 40 / 2 + 10 = 30, or 260 / 2 + 10 = 140 when inverted. Call it
// only when Scaled() holds.
double TRulerBox::PixelToPos(double p) const {
  if (fInverted) p = Length() - p;
  return p / fDPU + fViewPos;
}

int32_t TRulerBox::GripPixelPos(int32_t i) const {
  const int32_t p = RoundPix((GetGripsPos(i) - fViewPos) * fDPU);
  return fInverted ? Length() - p : p;
}

std::vector<TPoint> TRulerBox::GripPolygon(int32_t i) const {
  const int32_t a = GripPixelPos(i), E = Extent(), T = BandThickness(), D = fGripBaseDim;
  const bool up = fGripsDir == gdUp;
  // B is the line of the grip's base on the outer edge, C the line of its tip at the band. With
  // grips up, an extent of 40 and a band of 21, the base is at 39 and the tip at 21.
  const int32_t B = up ? E - 1 : 0, C = up ? T : E - 1 - T;
  std::vector<TPoint> along;  // (along, across)
  switch (GetGripsKind(i)) {
    case gkTriangle: along = {{a - D / 2, B}, {a + D / 2, B}, {a, C}}; break;
    case gkLeftTriangle: along = {{a - D / 2, B}, {a, B}, {a, C}}; break;
    case gkRightTriangle: along = {{a, B}, {a + D / 2, B}, {a, C}}; break;
    case gkArrow: {
      // M is where the shaft widens into the head, a third of the height away from the tip in both
      // directions: 21 + 18 / 3 = 27 with grips up.
      const int32_t M = up ? C + (B - C) / 3 : B + 2 * ((C - B) / 3);
      along = {{a - D / 4, B}, {a + D / 4, B}, {a + D / 4, M}, {a + D / 2, M}, {a, C}, {a - D / 2, M}, {a - D / 4, M}};
      break;
    }
    case gkArrow2: {
      const int32_t N = up ? C + (B - C) / 2 : B + (C - B) / 2;
      along = {{a - D / 2, B}, {a + D / 2, B}, {a + D / 2, N}, {a, C}, {a - D / 2, N}};
      break;
    }
  }
  // The shapes are built as if horizontal; on a vertical ruler the distance along it is Y, so each
  // pair is swapped.
  if (fRulerDir == rdVertical)
    for (TPoint& p : along) std::swap(p.X, p.Y);
  return along;
}

int32_t TRulerBox::FindGrip(int32_t X, int32_t Y) const {
  // DrawGrips paints in ascending order, so the search runs backwards to find the grip that lies
  // on top.
  for (int32_t i = GripsCount() - 1; i >= 0; --i) {
    const std::vector<TPoint> poly = GripPolygon(i);
    int32_t x1 = poly[0].X, y1 = poly[0].Y, x2 = x1, y2 = y1;
    for (const TPoint& p : poly) {
      x1 = std::min(x1, p.X);
      y1 = std::min(y1, p.Y);
      x2 = std::max(x2, p.X);
      y2 = std::max(y2, p.Y);
    }
    // The test uses the bounding box, so the empty corners beside a triangle's tip also count as
    // the grip. The + 1 takes in the last column and row.
    if (X >= x1 && X < x2 + 1 && Y >= y1 && Y < y2 + 1) return i;
  }
  return -1;
}

std::string TRulerBox::LabelText(double Value) const {
  if (fHexLabels) {
    // The cap lies just below 2^64, so the conversion to a 64-bit integer cannot overflow. The
    // fraction is dropped: 255.7 becomes FF.
    const double a = std::trunc(std::min(std::abs(Value), 1.8e19));
    std::string digits = IntToHex(static_cast<unsigned long long>(a), 6);
    // IntToHex pads to six digits. The padding is stripped, and a zero value, which would leave
    // nothing, is given one digit back.
    const size_t first = digits.find_first_not_of('0');
    digits = first == std::string::npos ? "0" : digits.substr(first);
    return Value < 0 ? "-" + digits : digits;
  }
  // Rounds to thousandths first, so 33.33333 is labelled 33.333.
  return FloatToStrF(std::nearbyint(Value * 1000) / 1000, ffGeneral, 15, 3);
}

// ---------------------------------------------------------------------------
// Drawing

void TRulerBox::DrawGrips() {
  const int32_t W = fBitmap->Width(), H = fBitmap->Height(), T = BandThickness();
  if (W <= 0 || H <= 0) return;
  TCanvas* bc = fBitmap->Canvas();
  TRect strip;
  if (fRulerDir == rdHorizontal)
    strip = fGripsDir == gdUp ? TRect{0, T, W, H} : TRect{0, 0, W, H - T};
  else
    strip = fGripsDir == gdUp ? TRect{T, 0, W, H} : TRect{0, 0, W - T, H};
  // Filling the whole strip erases the grips at their former positions. Without a scale band T is
  // 0 and the strip is the whole face.
  bc->Brush()->SetStyle(bsSolid);
  bc->Brush()->SetColor(fBackground);
  bc->FillRect(strip);
  TIECanvas c(bc, true, true);
  c.Pen()->SetStyle(psSolid);
  c.Pen()->SetColor(clBlack);
  c.Brush()->SetStyle(bsSolid);
  for (int32_t i = 0; i < GripsCount(); ++i) {
    c.Brush()->SetColor(fGrips[static_cast<size_t>(i)].Color);
    c.Polygon(GripPolygon(i));
  }
}

void TRulerBox::DrawScale() {
  if (!fRuler) return;
  const int32_t W = fBitmap->Width(), H = fBitmap->Height(), T = BandThickness(), L = Length();
  if (W <= 0 || H <= 0) return;
  const bool horz = fRulerDir == rdHorizontal, up = fGripsDir == gdUp;
  TCanvas* c = fBitmap->Canvas();
  TRect band;
  if (horz)
    band = up ? TRect{0, 0, W, T + 1} : TRect{0, H - T, W, H};
  else
    band = up ? TRect{0, 0, T, H} : TRect{W - T, 0, W, H};
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(fRulerColor);
  c->FillRect(band);
  c->Pen()->SetStyle(psSolid);
  c->Pen()->SetWidth(1);
  c->Pen()->SetColor(Font()->Color());
  c->SetFont(Font());
  if (!horz) {
    // Labels of a vertical ruler run upwards (grips up) or downwards.
    c->Font()->SetEscapement(up ? 900 : -900);
    // Angles are in tenths of a degree, so 900 is a quarter turn.
    c->Font()->SetOrientation(up ? 900 : -900);
  }
  // The band itself is painted without a usable scale; only the ticks and labels below divide by
  // it.
  if (!Scaled()) return;
  // The tick (or label) positions of spacing F: each value's pixel along
  // the ruler, thinned to at most one a pixel.
  auto forEach = [&](double F, auto&& Draw) {
    if (!std::isfinite(F) || F <= 0) return;
    const double stepPx = F * fDPU;
    // This lower bound keeps the stride computed below at no more than about 1e9.
    if (!(stepPx > 1e-9)) return;
    const double n = std::trunc(L / fDPU / F);
    // Example: a spacing of 0.3 pixels gives ceil(3.33) = 4, so every fourth value is drawn, 1.2
    // pixels apart.
    const int64_t every = stepPx >= 1 ? 1 : static_cast<int64_t>(std::ceil(1 / stepPx));
    // r is how far the view position lies past a multiple of F. At position 25 with spacing 10 it
    // is 5, so the values start at 20 and stay on round multiples instead of running 25, 35, 45.
    const double x = fViewPos / F, r = F * (x - std::trunc(x));
    // The extra step covers the part lost by starting before the view. With 300 pixels at 1 per
    // unit, position 25 and spacing 40, n is 7, yet 320 (q = 8) is still visible at pixel 295.
    for (int64_t q = 0; q <= static_cast<int64_t>(std::min(n, 4e9)) + 1; q += every) {
      const double value = static_cast<double>(q) * F + fViewPos - r;
      int32_t pos = RoundPix((value - fViewPos) * fDPU);
      if (fInverted) pos = L - pos;
      Draw(value, pos);
    }
  };
  // The tick starts at the band's edge that faces the grips.
  auto tick = [&](int32_t pos, int32_t len) {
    if (horz) {
      const int32_t y = up ? T : H - T, dy = up ? -len : len;
      c->MoveTo(pos, y);
      c->LineTo(pos, y + dy);
    } else {
      const int32_t x = up ? T : W - T, dx = up ? -len : len;
      c->MoveTo(x, pos);
      c->LineTo(x + dx, pos);
    }
  };
  // Plain ticks take a quarter of the band and labelled ones half, so where both fall on one pixel
  // the longer one shows.
  forEach(fFrequency, [&](double, int32_t pos) { tick(pos, T / 4); });
  c->Brush()->SetColor(fRulerColor);
  const int32_t fontH = std::abs(Font()->Height());
  forEach(fLabelFreq, [&](double value, int32_t pos) {
    tick(pos, T / 2);
    const std::string text = LabelText(value);
    const TSize ext = c->TextExtent(text);
    // Centred on its tick, but never past the face's ends: the first and
    // last labels show whole.
    const auto within = [L](int32_t at, int32_t size) { return std::max(0, std::min(at, L - size)); };
    if (horz)
      c->TextOut(within(pos - ext.cx / 2, ext.cx), up ? 0 : H - fontH, text);
    else if (up)
      c->TextOut(0, within(pos - ext.cy / 2, ext.cy), text);
    else
      c->TextOut(W, within(pos - ext.cx / 2, ext.cx), text);
  });
}

void TRulerBox::Update() {
  if (fFitInView && fViewMax != fViewMin) {
    // Replaces any DotPerUnit set by hand: 300 pixels for a range of 600 units gives 0.5. The view
    // is clamped afterwards because the visible span depends on this scale.
    fDPU = Length() / (fViewMax - fViewMin);
    ClampView();
  }
  // The grips go first: on a horizontal ruler with grips up, the strip and the band share row T,
  // and the band has to win it.
  DrawGrips();
  DrawScale();
  Invalidate();
}

void TRulerBox::Paint() {
  TCanvas* c = Canvas();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(fBackground);
  if (fOffsetX > 0) c->FillRect(TRect{0, 0, fOffsetX, Height()});
  if (fOffsetY > 0) c->FillRect(TRect{0, 0, Width(), fOffsetY});
  c->Draw(fOffsetX, fOffsetY, fBitmap.get());
}

void TRulerBox::PaintNow() {
  Invalidate();
  // The qualified call reaches the base class, which paints the invalidated window at once. The
  // override here would redraw the face instead.
  TCustomControl::Update();
}

void TRulerBox::ResizeFace() {
  // Offsets larger than the control give an empty face, which the drawing methods skip. Callers
  // must follow with Update, since resizing does not redraw the scale.
  fBitmap->SetSize(std::max(0, Width() - fOffsetX), std::max(0, Height() - fOffsetY));
}

void TRulerBox::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  TCustomControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  // Without a window no WM_SIZE arrives: the face follows the size here too.
  if (fBitmap && (fBitmap->Width() != std::max(0, Width() - fOffsetX) ||
                  fBitmap->Height() != std::max(0, Height() - fOffsetY))) {
    // Reached only if the size still differs, so a plain move, or a resize that WMSize has already
    // handled, does not draw twice.
    ResizeFace();
    Update();
  }
}

void TRulerBox::WMSize(TMessage& Message) {
  TCustomControl::WMSize(Message);
  if (!fBitmap) return;
  ResizeFace();
  Update();
}

// Paint covers the margins and the face, so erasing beforehand would only cause flicker.
void TRulerBox::WMEraseBkgnd(TMessage& Message) { Message.Result = 0; }

void TRulerBox::CMFontChanged(TMessage& Message) {
  TCustomControl::CMFontChanged(Message);
  // The font height sets the band thickness of a horizontal ruler, so the grips change shape too
  // and the whole face is redrawn.
  if (fBitmap) Update();
}

// ---------------------------------------------------------------------------
// View and grips

void TRulerBox::ClampView() {
  // Equal or reversed limits leave the view free to move anywhere.
  if (fViewMin >= fViewMax) return;
  if (fViewPos < fViewMin) {
    fViewPos = fViewMin;
  } else if (Scaled()) {
    // V is the span of units the face shows. With a range of 0 to 1000 and 300 units visible, a
    // position of 900 is pulled back to 700.
    const double V = Length() / fDPU;
    if (fViewPos > fViewMax - V) fViewPos = std::max(fViewMax - V, 0.0);
  }
}

// Corrects through SetGripsPos, which calls back here; the second pass finds the value in range,
// so the recursion ends. A correction therefore also raises OnRulerPosChange and redraws.
void TRulerBox::ClampGrip(int32_t i) {
  const TRulerGrip& g = fGrips[static_cast<size_t>(i)];
  if (!(g.Max > g.Min)) return;
  if (g.Pos < g.Min)
    SetGripsPos(i, g.Min);
  else if (g.Pos > g.Max)
    SetGripsPos(i, g.Max);
}

void TRulerBox::CheckIndex(int32_t i) const {
  if (i < 0) throw EListError("List index out of bounds (" + std::to_string(i) + ")");
}

const TRulerGrip* TRulerBox::GripAt(int32_t i) const {
  CheckIndex(i);
  return i < GripsCount() ? &fGrips[static_cast<size_t>(i)] : nullptr;
}

double TRulerBox::GetGripsPos(int32_t i) const { return GripAt(i) ? GripAt(i)->Pos : 0; }
TColor TRulerBox::GetGripsCol(int32_t i) const { return GripAt(i) ? GripAt(i)->Color : 0; }
TGripKind TRulerBox::GetGripsKind(int32_t i) const { return GripAt(i) ? GripAt(i)->Kind : gkTriangle; }
double TRulerBox::GetGripsMin(int32_t i) const { return GripAt(i) ? GripAt(i)->Min : 0; }
double TRulerBox::GetGripsMax(int32_t i) const { return GripAt(i) ? GripAt(i)->Max : 0; }

void TRulerBox::SetGripsPos(int32_t i, double v) {
  CheckIndex(i);
  if (i >= GripsCount()) return;
  fGrips[static_cast<size_t>(i)].Pos = v;
  ClampGrip(i);
  // Raised after clamping, so the handler reads the final position, and before the redraw. A
  // handler that sets a position re-enters this method.
  if (OnRulerPosChange) OnRulerPosChange(this, i);
  Update();
  PaintNow();
}

void TRulerBox::SetGripsMin(int32_t i, double v) {
  CheckIndex(i);
  if (i >= GripsCount()) return;
  fGrips[static_cast<size_t>(i)].Min = v;
  // Grips already within their limits are left alone; one that has to move raises its own change
  // event.
  for (int32_t k = 0; k < GripsCount(); ++k) ClampGrip(k);
  Update();
}

void TRulerBox::SetGripsMax(int32_t i, double v) {
  CheckIndex(i);
  if (i >= GripsCount()) return;
  fGrips[static_cast<size_t>(i)].Max = v;
  for (int32_t k = 0; k < GripsCount(); ++k) ClampGrip(k);
  Update();
}

void TRulerBox::SetGripsCol(int32_t i, TColor c) {
  CheckIndex(i);
  if (i >= GripsCount()) return;
  fGrips[static_cast<size_t>(i)].Color = c;
  Update();
}

void TRulerBox::SetGripsKind(int32_t i, TGripKind k) {
  CheckIndex(i);
  if (i < GripsCount()) fGrips[static_cast<size_t>(i)].Kind = k;
  Update();
}

void TRulerBox::SetGripsCount(int32_t n) {
  n = std::max(n, 0);
  if (n == GripsCount()) return;
  // Only added grips get these values; existing ones keep their colour and limits.
  TRulerGrip fresh;
  fresh.Color = fBackground;
  fresh.Min = fViewMin;
  fresh.Max = fViewMax;
  fGrips.resize(static_cast<size_t>(n), fresh);
  // Dropping the selection ends a drag whose grip has just been removed.
  if (fSelGrip >= n) fSelGrip = -1;
  Update();
}

void TRulerBox::SetViewMin(double v) {
  fViewMin = v;
  ClampView();
  // Overwrites limits set for single grips, so set those after the view range. Positions are not
  // moved here.
  for (TRulerGrip& g : fGrips) g.Min = v;
  Update();
}

void TRulerBox::SetViewMax(double v) {
  fViewMax = v;
  ClampView();
  for (TRulerGrip& g : fGrips) g.Max = v;
  Update();
}

void TRulerBox::SetViewPos(double v) {
  fViewPos = v;
  ClampView();
  Update();
  PaintNow();
}

void TRulerBox::SetFrequency(double v) {
  fFrequency = v;
  Update();
  PaintNow();
}

void TRulerBox::SetLabelFreq(double v) {
  fLabelFreq = v;
  Update();
  PaintNow();
}

void TRulerBox::SetDotPerUnit(double v) {
  fDPU = v;
  // With FitInView on and a non-empty range, Update replaces the value just stored.
  Update();
  PaintNow();
}

void TRulerBox::SetBackground(TColor v) {
  fBackground = v;
  Update();
}

void TRulerBox::SetGripBaseDim(int32_t v) {
  fGripBaseDim = v;
  Update();
}

void TRulerBox::SetGripsDir(TGripsDir v) {
  fGripsDir = v;
  Update();
}

void TRulerBox::SetRuler(bool v) {
  fRuler = v;
  Update();
}

void TRulerBox::SetRulerColor(TColor v) {
  fRulerColor = v;
  Update();
}

void TRulerBox::SetRulerDir(TRulerDir v) {
  // The control keeps its width and height; only which of them counts as the length changes.
  fRulerDir = v;
  Update();
}

void TRulerBox::SetHexLabels(bool v) {
  fHexLabels = v;
  Update();
}

void TRulerBox::SetInverted(bool v) {
  fInverted = v;
  Update();
}

void TRulerBox::SetFitInView(bool v) {
  // Switching it off keeps the last derived scale.
  fFitInView = v;
  Update();
}

void TRulerBox::SetOffsetX(int32_t v) {
  fOffsetX = v;
  ResizeFace();
  Update();
}

void TRulerBox::SetOffsetY(int32_t v) {
  fOffsetY = v;
  ResizeFace();
  Update();
}

// ---------------------------------------------------------------------------
// Mouse

void TRulerBox::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  X -= fOffsetX;
  Y -= fOffsetY;
  StopScroll();
  fSelGrip = FindGrip(X, Y);
  // The press point, in bitmap coordinates, is the origin for the drag in MouseMove and the
  // reference for the click test in MouseUp.
  fMX1 = X;
  fMY1 = Y;
  if (fSelGrip >= 0) {
    // The handler may change the selection or remove grips, so a copy of the index is used and
    // checked again afterwards.
    const int32_t grip = fSelGrip;
    if (Shift.Contains(ssDouble) && OnRulerGripDblClick) OnRulerGripDblClick(this, grip);
    if (grip < GripsCount()) fSelGripSt = GripPixelPos(grip);
  } else if (Scaled() && OnRulerClick) {
    OnRulerClick(this, PixelToPos(fRulerDir == rdHorizontal ? X : Y));
  }
}

void TRulerBox::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  // The selection outlives the button release, so it is the mouse capture that tells a drag from a
  // plain move.
  if (!MouseCapture() || fSelGrip < 0 || fSelGrip >= GripsCount() || !Scaled()) return;
  X -= fOffsetX;
  Y -= fOffsetY;
  const int32_t L = Length();
  const int32_t c = fRulerDir == rdHorizontal ? X : Y, c1 = fRulerDir == rdHorizontal ? fMX1 : fMY1;
  if (c >= 0 && c < L) {
    StopScroll();
    // Keeps the distance between pointer and grip from the press: a grip at 100 taken at 103 goes
    // to 147 when the pointer is at 150.
    SetGripsPos(fSelGrip, PixelToPos(c + fSelGripSt - c1));
    PaintNow();
    return;
  }
  // Past an end: the view scrolls (towards lower values before the start of
  // a ruler that is not inverted) while the pointer stays there.
  const int32_t edge = c < 0 ? 0 : L - 1;
  const int dir = (c < 0) != fInverted ? -1 : 1;
  // Further moves outside add no steps while this scroll runs, so the timer alone sets its speed.
  if (fScrollTimer->Enabled() && fScrollDir == dir && fScrollEdge == edge) return;
  fScrollDir = dir;
  fScrollEdge = edge;
  ScrollStep(dir, edge);
  // The step raises events, and a handler may have removed the grip.
  if (fSelGrip >= 0) fScrollTimer->SetEnabled(true);
}

void TRulerBox::ScrollStep(int Dir, int32_t Edge) {
  const int32_t c1 = fRulerDir == rdHorizontal ? fMX1 : fMY1;
  const double step = ScrollRate / fDPU;
  // Computed from the old view position plus one step. The view then moves by the same step, so an
  // unclamped grip stays on the edge pixel while its value changes. The field is written directly
  // so that a step within the limits raises one event, at the end.
  fGrips[static_cast<size_t>(fSelGrip)].Pos = PixelToPos(Edge + fSelGripSt - c1) + Dir * step;
  const int32_t grip = fSelGrip;
  ClampGrip(grip);
  fViewPos += Dir * step;
  ClampView();
  DrawGrips();
  DrawScale();
  PaintNow();
  if (OnRulerPosChange) OnRulerPosChange(this, grip);
}

void TRulerBox::ScrollTimerTick() {
  // GetAsyncKeyState is negative while the button is down, so this also catches a release that
  // never reached MouseUp.
  if (fSelGrip < 0 || fSelGrip >= GripsCount() || !Scaled() || GetAsyncKeyState(VK_LBUTTON) >= 0) {
    StopScroll();
    return;
  }
  TPoint p;
  // A pointer at rest sends no move messages, so its position is read here.
  GetCursorPos(p);
  p = ScreenToClient(p);
  const int32_t c = fRulerDir == rdHorizontal ? p.X - fOffsetX : p.Y - fOffsetY;
  const bool outside = fScrollEdge == 0 ? c < 0 : c >= Length();
  if (!outside) {
    StopScroll();
    return;
  }
  ScrollStep(fScrollDir, fScrollEdge);
}

void TRulerBox::StopScroll() {
  fScrollTimer->SetEnabled(false);
  // Zero matches neither direction, so the next time the pointer leaves, MouseMove steps at once.
  fScrollDir = 0;
}

void TRulerBox::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  StopScroll();
  X -= fOffsetX;
  Y -= fOffsetY;
  // A click means release on the very pixel of the press; a drag that ends elsewhere raises none.
  if (fSelGrip >= 0 && X == fMX1 && Y == fMY1 && OnRulerGripClick) OnRulerGripClick(this, fSelGrip);
}

}  // namespace ie
