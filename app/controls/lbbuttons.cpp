/*
 * Draws a button face from a parameter block, supplies the colour presets and runs the fade
 * ticker. DrawLbButtonFace works in layers: background, border, caption, glyph and menu arrow,
 * each drawn over the ones before, so their order matters. It takes its state from TLbFaceParams
 * rather than from a control, which lets both button kinds share it. TLbButtonThread is driven by
 * a TTimer that two flags switch on and off, and StopLbButtonThread shuts it down and frees it.
 */
#include "app/controls/lbbuttons.h"

#include <algorithm>
#include <cmath>

#include "app/controls/lbresources_p.h"
#include "platform/graphics/text.h"

namespace hair {

namespace {

// Channels are kept as doubles so that mixing loses no fractions before RgbTrunc cuts them.
struct Rgb {
  double R, G, B;
};

Rgb RgbOf(TColor C) {
  // System colours such as clBtnFace carry no channel values until ColorToRGB resolves them.
  const TColorRef c = ColorToRGB(C);
  return {static_cast<double>(GetRValue(c)), static_cast<double>(GetGValue(c)), static_cast<double>(GetBValue(c))};
}

// Channel values are never negative here, so the cast truncates as the
// formulas ask.
TColor RgbTrunc(double R, double G, double B) {
  return RGB(static_cast<uint8_t>(std::trunc(R)), static_cast<uint8_t>(std::trunc(G)),
             static_cast<uint8_t>(std::trunc(B)));
}

// A vertical ramp of 32 bands from C0 (top) to C1 between rows Top and
// Bottom, columns Left to Right (right excluded).
void Gradient(TCanvas* C, int32_t Left, int32_t Right, int32_t Top, int32_t Bottom, TColor C0, TColor C1) {
  const int32_t s = Bottom - Top;
  // Rounded up past s / 31 so that neighbouring bands leave no gap. Over short spans bands share
  // rows and the later one wins: with s = 3, bands 0 to 10 all start on the first row and band 10
  // stays visible.
  const int32_t b = s / 31 + 1;
  const Rgb a = RgbOf(C0), z = RgbOf(C1);
  C->Brush()->SetStyle(bsSolid);
  for (int32_t i = 0; i < 32; ++i) {
    const int32_t y = Top + (i * s) / 31;
    C->Brush()->SetColor(RgbTrunc(a.R + i * (z.R - a.R) / 31, a.G + i * (z.G - a.G) / 31, a.B + i * (z.B - a.B) / 31));
    // Band 31 starts at Bottom and is cut to nothing, so the ramp ends just short of C1.
    C->FillRect(Rect(Left, y, Right, std::min(y + b, Bottom)));
  }
}

void Line(TCanvas* C, TColor Color, std::initializer_list<TPoint> Points) {
  C->Pen()->SetColor(Color);
  // Needs at least one point. The pen stays at the last point, and DrawBorder continues its edges
  // from there.
  auto p = Points.begin();
  C->MoveTo(p->X, p->Y);
  for (++p; p != Points.end(); ++p) C->LineTo(p->X, p->Y);
}

void DrawBorder(TCanvas* C, const TLbFaceParams& P, bool Down, TColor Face) {
  const int32_t W = P.Width, H = P.Height;
  C->Brush()->SetStyle(bsClear);
  C->Pen()->SetStyle(psSolid);
  C->Pen()->SetWidth(1);
  switch (P.Style) {
    case bsNormal:
    case bsEncarta:
    case bsOld: {
      // This comes down to: a face that is not flat shows its border at all times, a flat one only
      // while enabled and hot or down.
      const bool shown = (P.Enabled && (!P.Flat || P.Hot || Down)) || (!P.Enabled && !P.Flat);
      if (!shown) return;
      if (P.Style == bsOld) {
        if (Down)
          Line(C, P.ShadowColor, {{1, H - 3}, {1, 1}, {W - 2, 1}});
        else
          Line(C, P.ShadowColor, {{W - 2, 0}, {W - 2, H - 2}, {0, H - 2}});
        Line(C, Down ? cl3DDkShadow : P.LightColor, {{0, H - 1}, {0, 0}, {W - 1, 0}});
        C->Pen()->SetColor(Down ? P.LightColor : cl3DDkShadow);
        C->LineTo(W - 1, H - 1);
        // LineTo leaves out its end point, so -1 is needed to paint column 0. The other styles
        // stop at 0, and their bottom left pixel keeps the colour of the first line.
        C->LineTo(-1, H - 1);
      } else {
        Line(C, Down ? P.ShadowColor : P.LightColor, {{0, H - 1}, {0, 0}, {W - 1, 0}});
        C->Pen()->SetColor(Down ? P.LightColor : P.ShadowColor);
        C->LineTo(W - 1, H - 1);
        C->LineTo(0, H - 1);
      }
      return;
    }
    case bsModern:
      // Pressed, this inner rectangle doubles the dark edge; otherwise it takes the face colour
      // and blends in. The clear brush preserves the gradient inside.
      C->Pen()->SetColor(Down ? P.ShadowColor : Face);
      C->Rectangle(1, 1, W - 1, H - 1);
      C->Pen()->SetColor(P.ShadowColor);
      C->RoundRect(0, 0, W, H, 6, 6);
      return;
    case bsQuicken:
      // This style fills its face here rather than in the background step, so that the pixels
      // outside the rounded corners keep the key colour.
      C->Pen()->SetStyle(psClear);
      C->Brush()->SetStyle(bsSolid);
      C->Brush()->SetColor(Face);
      C->RoundRect(0, 1, W, H, 4, 4);
      C->Brush()->SetStyle(bsClear);
      C->Pen()->SetStyle(psSolid);
      Line(C, P.ShadowColor, {{4, 0}, {W - 5, 0}});
      Line(C, P.ShadowColor, {{4, H - 1}, {W - 5, H - 1}});
      return;
    case bsShape: return;
  }
}

// Removes the last character (code point) of a UTF-8 text.
void DropLastChar(std::string& S) {
  size_t n = S.size();
  while (n > 0) {
    --n;
    // Continuation bytes have the form 10xxxxxx and are stepped over. The ß of Schließen is C3 9F:
    // 9F is passed, C3 stops the loop and both bytes go.
    if ((static_cast<uint8_t>(S[n]) & 0xC0) != 0x80) break;
  }
  S.resize(n);
}

}  // namespace

// For lcsCustom or a value past lcsQuicken only Flat and FontColor are written, so the caller must
// set Modern and Quicken beforehand, as SetColorStyle does.
void GetLbColorStyle(TLbColorStyle Style, TColor& Color, TColor& LightColor, TColor& ShadowColor, TColor& ColorWhenDown,
                     TColor& HotTrackColor, TColor& FontColor, bool& Flat, bool& Modern, bool& Quicken) {
  struct Preset {
    TColor Color, Light, Shadow, Down, Hot, Font;
    bool Flat;
    TLbButtonStyle Style;
  };
  // Picked by the numeric value of the style, so the rows must keep the order of the enum.
  static constexpr Preset kPresets[] = {
      /* lcsCustom */ {},
      /* lcsGold */ {RGB(192, 192, 0), clYellow, clOlive, clNone, RGB(223, 223, 0), clBlack, false, bsModern},
      /* lcsChrome */ {clSilver, clWhite, clGray, clNone, clNone, clBlack, false, bsModern},
      /* lcsBlue */ {RGB(0, 128, 255), clAqua, clBlue, clNone, clNone, clBlack, false, bsModern},
      /* lcsRed */ {clRed, RGB(255, 192, 192), RGB(192, 0, 0), clNone, clNone, clBlack, false, bsModern},
      /* lcsUltraFlat1 */
      {clBtnFace, RGB(132, 146, 181), RGB(132, 146, 181), RGB(132, 146, 181), RGB(214, 211, 222), clBlack, true,
       bsNormal},
      /* lcsUltraFlat2 */
      {clBtnFace, clBlack, clBlack, RGB(188, 218, 36), RGB(228, 246, 140), clBlack, true, bsNormal},
      /* lcsUltraFlatXP */
      {RGB(219, 216, 209), RGB(132, 146, 181), RGB(133, 146, 181), RGB(133, 146, 181), RGB(182, 189, 210), clBlack,
       true, bsNormal},
      /* lcsAqua */ {RGB(148, 206, 236), RGB(212, 230, 252), clBlack, clNone, clNone, clBlack, false, bsModern},
      /* lcsDefault */ {clBtnFace, clWhite, clGray, clNone, clNone, clBlack, false, bsNormal},
      /* lcsQuicken */
      {RGB(0, 48, 96), clSilver, clSilver, RGB(41, 101, 173), RGB(156, 174, 206), clWhite, false, bsQuicken},
  };
  Flat = false;
  FontColor = clBlack;
  if (Style == lcsCustom || Style > lcsQuicken) return;
  const Preset& p = kPresets[Style];
  Color = p.Color;
  LightColor = p.Light;
  ShadowColor = p.Shadow;
  ColorWhenDown = p.Down;
  HotTrackColor = p.Hot;
  FontColor = p.Font;
  Flat = p.Flat;
  Modern = p.Style == bsModern;
  Quicken = p.Style == bsQuicken;
}

TColor LbHotTrackColor(TColor Color, TColor HotTrackColor, int32_t Step) {
  const Rgb c = RgbOf(Color), h = RgbOf(HotTrackColor);
  // Step 0 gives Color and step 8 HotTrackColor. Halfway, at step 4, channels of 192 and 255 mix
  // to 223.5, cut to 223. A step outside 0 to 8 could push a channel out of the byte range.
  const double t = Step / 8.0;
  return RgbTrunc(c.R * (1 - t) + h.R * t, c.G * (1 - t) + h.G * t, c.B * (1 - t) + h.B * t);
}

void DrawLbButtonFace(TCanvas* C, const TLbFaceParams& P) {
  const int32_t W = P.Width, H = P.Height;
  // A disabled face is never drawn pressed.
  const bool down = P.Down && P.Enabled;
  // A pressed face moves its contents one pixel right and down; bsEncarta turns the caption bold
  // instead.
  const int32_t d = down && P.Style != bsEncarta ? 1 : 0;

  TColor face = static_cast<TColor>(ColorToRGB(P.Color));
  // Depends on the step and not on P.Hot, so the colour can go on fading after the pointer has
  // left.
  if (P.Enabled && P.HotTrackColor != clNone) face = LbHotTrackColor(P.Color, P.HotTrackColor, P.HotTrackStep);
  // Comes last, so the pressed colour overrides the hot one.
  if (down && P.ColorWhenDown != clNone) face = P.ColorWhenDown;

  // Background.
  C->Pen()->SetStyle(psClear);
  C->Brush()->SetStyle(bsSolid);
  if (P.Style == bsShape) {
    // The whole face becomes key colour, so only the caption, the glyph and the menu arrow remain
    // visible.
    C->Brush()->SetColor(clLbFaceKey);
    C->FillRect(Rect(-1, -1, W + 1, H + 1));
  } else if (!P.Transparent) {
    switch (P.Style) {
      case bsModern:
        // Light runs to the face colour over the top quarter and back to light below. At H = 23
        // the first ramp covers rows 2 to 4 and the second 5 to 21; pressing moves the seam down
        // by one.
        Gradient(C, 2, W - 2, 2, H / 4 + d, P.LightColor, face);
        Gradient(C, 2, W - 2, H / 4 + d, H - 1, face, P.LightColor);
        break;
      case bsQuicken: break;
      default:
        C->Brush()->SetColor(face);
        C->FillRect(Rect(-1, -1, W + 1, H + 1));
        break;
    }
  }

  DrawBorder(C, P, down, face);
  // The caption must not fill its box over the background.
  C->Brush()->SetStyle(bsClear);

  // Font.
  if (P.Font != nullptr) C->SetFont(P.Font);
  if (P.Style == bsEncarta && down) {
    TFontStyles s = C->Font()->Style();
    s.Include(fsBold);
    C->Font()->SetStyle(s);
  }
  if (!P.Enabled) C->Font()->SetColor(clGray);

  // Glyph cell.
  const bool hasGlyph = P.Glyph != nullptr && !P.Glyph->Empty();
  const int32_t glyphH = hasGlyph ? P.Glyph->Height() : 0;
  // A 64 x 16 strip with 4 cells gives 16. NumGlyphs of 0 gives no cell, and then no glyph is
  // drawn.
  const int32_t cellW = hasGlyph && P.NumGlyphs > 0 ? P.Glyph->Width() / P.NumGlyphs : 0;
  int32_t index = 0;
  if (!P.Enabled)
    index = 1;
  else if (down && P.NumGlyphs > 2)
    index = 2;
  else if (P.Hot && P.NumGlyphs > 3)
    index = 3;
  std::unique_ptr<TBitmap> cell;
  if (cellW > 0 && glyphH > 0) {
    cell = std::make_unique<TBitmap>(cellW, glyphH, pf24bit);
    // Cell 0 goes in first as a base: on a disabled face with a one-cell strip, index 1 starts at
    // the strip's right edge, where there is no picture.
    cell->Canvas()->CopyRect(Rect(0, 0, cellW, glyphH), P.Glyph->Canvas(), Rect(0, 0, cellW, glyphH));
    cell->Canvas()->CopyRect(Rect(0, 0, cellW, glyphH), P.Glyph->Canvas(),
                             Rect(index * cellW, 0, index * cellW + cellW, glyphH));
    cell->SetTransparentMode(tmAuto);
    cell->SetTransparent(true);
  }

  // Text format, box and fitting.
  uint32_t format = DT_WORDBREAK;
  if (P.Alignment == taRightJustify)
    format |= DT_RIGHT;
  else if (P.Alignment == taCenter)
    format |= DT_CENTER;
  const bool sideGlyph = P.Layout == blGlyphLeft || P.Layout == blGlyphRight;
  // Four pixels of margin on each side, and beside the caption the glyph cell plus a gap of four:
  // W = 100 with a 16 pixel cell leaves 72.
  int32_t tw = W - 8;
  if (P.Style != bsShape && cellW > 0 && sideGlyph) tw -= cellW + 4;
  tw = std::max(tw, 0);
  std::string caption = P.Caption;
  if (!P.WordWrap)
    while (!caption.empty() && C->TextWidth(caption) > tw) DropLastChar(caption);
  // DT_CALCRECT only measures: it grows the rectangle to the height that the caption needs at
  // width tw.
  TRect calc = Rect(0, 0, tw, 0);
  C->DrawText(caption, calc, format | DT_CALCRECT);
  const int32_t th = caption.empty() ? 0 : calc.Height();
  const int32_t t = caption.empty() ? 0 : C->TextWidth(caption) + 4;

  int32_t textX = d + 4, textY = 0, glyphX = 0, glyphY = 0;
  if (P.Style == bsShape) {
    // The shape style ignores layout and alignment and centres the glyph over the caption.
    TRect r = Rect(d, (H - th) / 2 + d, W, H);
    C->DrawText(caption, r, DT_WORDBREAK | DT_CENTER);
    if (cell) C->Draw((W - cellW) / 2, (H - glyphH) / 2, cell.get());
  } else {
    if (sideGlyph) {
      textY = (H - th) / 2 + d;
      glyphY = (H - glyphH) / 2 + d;
      if (P.Layout == blGlyphLeft) {
        if (cellW > 0) textX += cellW + 4;
        glyphX = d + 4;
        // Unwrapped, the glyph follows the text. Centred at W = 100 with a 16 pixel cell and 40
        // pixels of text, t is 44 and glyphX 20; the text then runs from 40 to 79, four pixels
        // after the glyph.
        if (!P.WordWrap) {
          if (P.Alignment == taRightJustify)
            glyphX = W - 4 - cellW - t + d;
          else if (P.Alignment == taCenter)
            glyphX = (W - cellW) / 2 + d - t / 2;
        }
      } else {
        // Mirror case: with the same numbers the centred text runs from 20 to 59 and the glyph
        // starts at 64.
        glyphX = textX + t;
        if (!P.WordWrap) {
          if (P.Alignment == taRightJustify)
            glyphX = W - 4 + d - cellW;
          else if (P.Alignment == taCenter)
            glyphX = (W - cellW) / 2 + d + t / 2;
        }
      }
    } else {
      // Glyph and caption are centred as one block. With H = 60, th = 13 and a 16 pixel glyph on
      // top, total is 33, the glyph starts at row 13 and the caption at 29.
      const int32_t total = th + (glyphH > 0 ? glyphH + 4 : 0);
      if (P.Layout == blGlyphTop) {
        glyphY = (H - total) / 2 + d;
        textY = glyphY + glyphH;
      } else {
        textY = (H - total) / 2 + d;
        glyphY = textY + th;
      }
      glyphX = P.Alignment == taLeftJustify    ? d + 4
               : P.Alignment == taRightJustify ? W - cellW - 4 + d
                                               : (W - cellW) / 2 + d;
    }
    TRect r = Rect(textX, textY, textX + tw, textY + th);
    C->DrawText(caption, r, format);
    if (cell) C->Draw(glyphX, glyphY, cell.get());
  }

  if (P.HasPopupMenu) {
    std::unique_ptr<TBitmap> arrow = LbResourceBitmap("LBARROW");
    arrow->SetTransparent(true);
    // Placed from the right edge without d, so the arrow stays put while the face is pressed.
    C->Draw(W - 11, H / 2 - 1, arrow.get());
  }
}

// ---------------------------------------------------------------------------
// TLbButtonThread

TLbButtonThread::TLbButtonThread(TNotifyEvent Notify) : fNotify(std::move(Notify)) {
  fTimer = std::make_unique<TTimer>(nullptr);
  fTimer->SetInterval(TickInterval);
  // The handler captures this, so the object must stay at one address while the timer lives.
  fTimer->OnTimer = [this](TObject*) { DoEvent(); };
  UpdateTimer();
}

TLbButtonThread::~TLbButtonThread() { fTimer->SetEnabled(false); }

// The single place that decides whether ticks run; each method that changes a flag must call it.
// Terminate is final, since Resume clears only fSuspended.
void TLbButtonThread::UpdateTimer() { fTimer->SetEnabled(!fSuspended && !fTerminated); }

void TLbButtonThread::Resume() {
  fSuspended = false;
  UpdateTimer();
}

void TLbButtonThread::Suspend() {
  fSuspended = true;
  UpdateTimer();
}

void TLbButtonThread::Terminate() {
  fTerminated = true;
  UpdateTimer();
}

void TLbButtonThread::DoEvent() {
  // The callback may suspend the ticker from within its own tick, as the last step of a fade does.
  if (fNotify) fNotify(this);
}

void StopLbButtonThread(std::unique_ptr<TLbButtonThread>& Thread) {
  // A null pointer is accepted, and the pointer is null afterwards, so stopping twice does no
  // harm.
  if (!Thread) return;
  while (Thread->Suspended()) Thread->Resume();
  // Terminated is set before the wait, and FadeStep checks it so as not to suspend a ticker that
  // is being stopped.
  Thread->Terminate();
  Thread->WaitFor();
  Thread.reset();
}

}  // namespace hair
