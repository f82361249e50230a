/*
 * Draws a saturation/value square and a hue bar into an owned bitmap and turns mouse positions on
 * it into a colour. MouseDown notes which area was pressed, MouseMove holds a drag inside that
 * area, and both pass the point to SetFromPoint, which updates the HSV fields, derives RGB from
 * them, raises OnChange and repaints. The face is edited in place: the inverted markers are taken
 * off while the old HSV values still stand, then the fields change, then the markers go back on. A
 * setter that breaks this order leaves a stray marker on the face.
 */
#include "imaging/dialogs/hsvbox.h"

#include <cmath>

#include "imaging/routines/pixelhelpers.h"
#include "imaging/dialogs/dialogs_p.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/colors.h"
#include "platform/graphics/graphicsobjects.h"

namespace ie {

namespace {

// Rounding of the face's arithmetic: halves to even (the default mode).
using dlg_detail::RoundEven;

// A pixel of a 24-bit bitmap row is stored as blue, green, red; p points at the first of its three
// bytes.
void PutRGB(uint8_t* p, const TRGB& c) {
  p[0] = c.b;
  p[1] = c.g;
  p[2] = c.r;
}

}  // namespace

THSVBox::THSVBox(TComponent* AOwner)
    : TCustomControl(AOwner), fBitmap(std::make_unique<TBitmap>()), fBackground(clBtnFace) {
  TControlStyle st = ControlStyle();
  st.Include(csOpaque);
  st.Include(csAcceptsControls);
  SetControlStyle(st);
  SetBounds(Left(), Top(), 105, 105);
  fBitmap->SetPixelFormat(pf24bit);
  fBitmap->SetSize(Width(), Height());
  RedrawAll();
}

THSVBox::~THSVBox() = default;

int32_t THSVBox::SquareWidth() const { return fBitmap->Width() - fBarsDistance - fHueBarWidth; }

// The steps are cut, not rounded, so both values stay at 99 or less. On the initial 105 x 105 face
// the square is 105 - 5 - 20 = 80 wide, a column adds 1.25, and column 79 gives 98.75, so
// saturation 98.
void THSVBox::DrawSatValBox() {
  const int32_t SW = SquareWidth(), H = fBitmap->Height();
  if (SW < 1 || H < 1) return;
  // The steps are single-precision values; the products are exact in double.
  const float fs = 100.0f / static_cast<float>(SW);
  const float fv = 100.0f / static_cast<float>(H);
  for (int32_t a = 0; a < H; ++a) {
    const int32_t V = static_cast<int32_t>(a * static_cast<double>(fv));
    uint8_t* row = fBitmap->ScanLine(H - 1 - a);
    for (int32_t d = 0; d < SW; ++d) {
      const int32_t S = static_cast<int32_t>(d * static_cast<double>(fs));
      PutRGB(row + 3 * d, IEHSVToRGB(fHue, S, V));
    }
  }
}

// The gap is painted here as well, which also wipes the part of the square's marker that can reach
// up to three columns into it.
void THSVBox::DrawHueBar() {
  const int32_t SW = SquareWidth(), H = fBitmap->Height(), W = fBitmap->Width();
  if (SW < 1 || H < 1) return;
  const float fh = 360.0f / static_cast<float>(H);
  const TRGB gap = IEColorToRGB(fBackground);
  for (int32_t a = 0; a < H; ++a) {
    uint8_t* row = fBitmap->ScanLine(H - 1 - a);
    for (int32_t x = SW; x < SW + fBarsDistance && x < W; ++x) PutRGB(row + 3 * x, gap);
    const TRGB c = IEHSVToRGB(static_cast<int32_t>(a * static_cast<double>(fh)), 99, 99);
    for (int32_t x = SW + fBarsDistance; x < W; ++x) PutRGB(row + 3 * x, c);
  }
}

// Drawn with pmNot, so a second call with unchanged HSV values and geometry restores the pixels
// below. The pen goes back to pmCopy at the end, so later drawing on this canvas is not inverted.
void THSVBox::InvertMarkers() {
  const int32_t SW = SquareWidth(), H = fBitmap->Height();
  if (SW < 2 || H <= 1) return;
  TCanvas* c = fBitmap->Canvas();
  c->Pen()->SetStyle(psSolid);
  c->Pen()->SetWidth(1);
  c->Pen()->SetMode(pmNot);
  c->Brush()->SetStyle(bsClear);
  // Hue 180 on a face 105 high gives 104 * 179 / 360 = 51.7, so row 52; hue 359 gives row 0, the
  // top.
  const int32_t hy = RoundEven((H - 1) * ((359 - fHue) / 360.0));
  c->Rectangle(SW + fBarsDistance, hy - 2, fBitmap->Width(), hy + 2);
  const int32_t x = RoundEven(fSat / 99.0 * (SW - 1));
  const int32_t y = H - 1 - RoundEven((H - 1) * fVal / 99.0);
  c->Rectangle(x - 3, y - 3, x + 3, y + 3);
  c->Pen()->SetMode(pmCopy);
}

void THSVBox::ColourFromHSV() {
  const TRGB rgb = IEHSVToRGB(fHue, fSat, fVal);
  fColor = IERGBToColor(rgb);
  fRed = rgb.r;
  fGreen = rgb.g;
  fBlue = rgb.b;
}

// The bar and the square are repainted whole before the markers are drawn, so old markers need no
// removal first, even after the geometry has changed.
void THSVBox::RedrawAll() {
  DrawHueBar();
  DrawSatValBox();
  InvertMarkers();
}

void THSVBox::PaintNow() { Repaint(); }

void THSVBox::Paint() { Canvas()->Draw(0, 0, fBitmap.get()); }

void THSVBox::SetFromPoint(int32_t X, int32_t Y) {
  const int32_t SW = SquareWidth(), H = fBitmap->Height();
  if (SW < 2 || H < 2) return;
  if (X < SW) {
    InvertMarkers();
    // With a square 80 wide and 105 high, X = 40 gives 50.1, so saturation 50; Y = 52 gives
    // exactly 49.5, rounded to the even 50, so value 49.
    fSat = RoundEven(static_cast<double>(X) / (SW - 1) * 99);
    fVal = 99 - RoundEven(static_cast<double>(Y) / (H - 1) * 99);
  } else if (X >= SW + fBarsDistance) {
    InvertMarkers();
    fHue = 359 - RoundEven(static_cast<double>(Y) / (H - 1) * 359);
    // The square's colours depend on the hue, so it is painted anew while the markers are off.
    DrawSatValBox();
  } else {
    return;
  }
  ColourFromHSV();
  // The handler already reads the new colour here; the markers and the repaint follow it.
  if (OnChange) OnChange(this);
  InvertMarkers();
  PaintNow();
}

void THSVBox::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  const int32_t SW = SquareWidth();
  if (SW <= 0) return;
  if (X < SW) {
    fMouseSel = 1;
    SetFromPoint(X, Y);
  } else if (X >= SW + fBarsDistance) {
    fMouseSel = 2;
    SetFromPoint(X, Y);
  } else {
    fMouseSel = 0;
  }
}

void THSVBox::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  if (!MouseCapture()) return;
  const int32_t SW = SquareWidth(), H = fBitmap->Height(), W = fBitmap->Width();
  if (SW <= 0) return;
  // SetFromPoint picks the area from X again, so the clamping is what keeps a drag in the area
  // where it began.
  if (X < 0) X = 0;
  if (Y < 0) Y = 0;
  if (Y >= H) Y = H - 1;
  if (fMouseSel == 1) {
    if (X >= SW) X = SW - 1;
  } else if (fMouseSel == 2) {
    if (X < SW + fBarsDistance) X = SW + fBarsDistance;
    if (X >= W) X = W - 1;
  } else {
    return;
  }
  SetFromPoint(X, Y);
}

void THSVBox::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  fMouseSel = 0;
}

void THSVBox::WMEraseBkgnd(TMessage& Message) { Message.Result = 0; }

void THSVBox::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  TCustomControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  // Without a window no WM_SIZE arrives: the face follows the size here too.
  if (fBitmap && (fBitmap->Width() != Width() || fBitmap->Height() != Height())) {
    fBitmap->SetSize(Width(), Height());
    RedrawAll();
    Invalidate();
  }
}

void THSVBox::WMSize(TMessage& Message) {
  TCustomControl::WMSize(Message);
  // A face of the window's size already shows the box as it is (SetBounds
  // and every setter keep it drawn).
  if (!fBitmap || (fBitmap->Width() == Width() && fBitmap->Height() == Height())) return;
  fBitmap->SetSize(Width(), Height());
  RedrawAll();
  Invalidate();
}

// The bar shows the same hues whatever is chosen, so only its marker moves, while the square is
// redrawn.
void THSVBox::SetHue(int32_t v) {
  v = v < 0 ? 0 : (v > 359 ? 359 : v);
  InvertMarkers();
  fHue = v;
  ColourFromHSV();
  DrawSatValBox();
  InvertMarkers();
  PaintNow();
}

void THSVBox::SetSat(int32_t v) {
  v = v < 0 ? 0 : (v > 99 ? 99 : v);
  InvertMarkers();
  fSat = v;
  ColourFromHSV();
  InvertMarkers();
  PaintNow();
}

void THSVBox::SetVal(int32_t v) {
  v = v < 0 ? 0 : (v > 99 ? 99 : v);
  InvertMarkers();
  fVal = v;
  ColourFromHSV();
  InvertMarkers();
  PaintNow();
}

// The bytes are stored as given and not recomputed from the integer HSV, whose rounding could
// alter them.
void THSVBox::SetRGB(uint8_t r, uint8_t g, uint8_t b) {
  InvertMarkers();
  fRed = r;
  fGreen = g;
  fBlue = b;
  TRGB rgb;
  rgb.r = r;
  rgb.g = g;
  rgb.b = b;
  IERGBToHSV(rgb, fHue, fSat, fVal);
  fColor = IERGBToColor(rgb);
  DrawSatValBox();
  InvertMarkers();
  PaintNow();
}

void THSVBox::SetColor(TColor cl) {
  InvertMarkers();
  const TRGB rgb = IEColorToRGB(cl);
  fRed = rgb.r;
  fGreen = rgb.g;
  fBlue = rgb.b;
  IERGBToHSV(rgb, fHue, fSat, fVal);
  fColor = cl;
  DrawSatValBox();
  InvertMarkers();
  PaintNow();
}

void THSVBox::SetBackground(TColor c) {
  fBackground = c;
  RedrawAll();
  Invalidate();
}

void THSVBox::SetHueBarWidth(int32_t v) {
  if (v < 0) return;
  fHueBarWidth = v;
  RedrawAll();
  Invalidate();
}

void THSVBox::SetBarsDistance(int32_t v) {
  if (v < 0) return;
  fBarsDistance = v;
  RedrawAll();
  Invalidate();
}

// Uses the mapping of SetFromPoint, so a point inside the square gives the colour that a click
// there would choose.
TColor THSVBox::GetColorAt(int32_t x, int32_t y) const {
  const int32_t SW = SquareWidth(), H = fBitmap->Height();
  if (SW < 2 || x >= SW || H < 2) return fColor;
  return IERGBToColor(IEHSVToRGB(fHue, RoundEven(static_cast<double>(x) / (SW - 1) * 99),
                                 99 - RoundEven(static_cast<double>(y) / (H - 1) * 99)));
}

}  // namespace ie
