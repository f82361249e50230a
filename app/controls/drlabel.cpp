/*
 * Paints the caption over its shadow and blinks by changing the label's own font colour on a
 * timer. SetBlink starts and stops the timer, BlinkStep switches the colour at each tick, and
 * Paint takes a font colour equal to the background as the hidden phase. FFontColor holds the
 * colour that blBlink returns to.
 */
#include "app/controls/drlabel.h"

#include "app/controls/kit_p.h"
#include "platform/graphics/blit.h"
#include "platform/graphics/text.h"

namespace hair {

using kit::Store;

TDRLabel::TDRLabel(TComponent* AOwner) : TLabel(AOwner) {
  FTimer = new TTimer(this);
  FTimer->SetEnabled(false);
  FTimer->SetInterval(static_cast<uint32_t>(FInterval));
  FTimer->OnTimer = [this](TObject*) { BlinkStep(); };
  FFontColor = Font()->Color();
  // Grows the label by FDeep pixels each way to make room for the shadow, which is shifted by that
  // amount.
  SetBounds(Left(), Top(), Width() + FDeep, Height() + FDeep);
}

namespace {
// The first Count characters (code points) of a UTF-8 text.
std::string FirstChars(const std::string& Text, size_t Count) {
  size_t i = 0;
  // Each pass takes one byte and the continuation bytes (10xxxxxx) after it, so no character is
  // cut in half: with Count 2, "añb" gives 3 bytes.
  for (size_t n = 0; i < Text.size(); ++n) {
    if (n == Count) break;
    ++i;
    while (i < Text.size() && (static_cast<uint8_t>(Text[i]) & 0xC0) == 0x80) ++i;
  }
  return Text.substr(0, i);
}

}  // namespace

void TDRLabel::SetHiColor(TColor v) {
  if (Store(FHiColor, v)) Invalidate();
}
void TDRLabel::SetLoColor(TColor v) {
  if (Store(FLoColor, v)) Invalidate();
}
void TDRLabel::SetShadowColor(TColor v) {
  if (Store(FShadowColor, v)) Invalidate();
}
void TDRLabel::SetCtl3D(bool v) {
  if (Store(FCtl3D, v)) Invalidate();
}
void TDRLabel::SetBorder(TDRBorder v) {
  if (Store(FBorder, v)) Invalidate();
}

void TDRLabel::SetDeep(uint8_t v) {
  if (v != 1 && v != 2) return;
  if (Store(FDeep, v)) Invalidate();
}

void TDRLabel::SetBlinkInterval(int32_t v) {
  if (!Store(FInterval, v)) return;
  // FInterval keeps a negative value as given; the timer gets 0, since the cast to unsigned would
  // turn it into a huge interval.
  FTimer->SetInterval(static_cast<uint32_t>(v < 0 ? 0 : v));
  Invalidate();
}

void TDRLabel::SetBlink(TDRBlink v) {
  if (!Store(FBlink, v)) return;
  // Entering blBlink saves the font colour before a step can hide the text; the other modes put
  // the saved colour back, so a label stopped in its hidden phase shows again.
  if (v == blBlink)
    FFontColor = Font()->Color();
  else
    Font()->SetColor(FFontColor);
  FTimer->SetEnabled(v != blNone);
  Invalidate();
}

void TDRLabel::BlinkStep() {
  if (FBlink == blHiLo)
    Font()->SetColor(Font()->Color() == FHiColor ? FLoColor : FHiColor);
  else if (FBlink == blBlink)
    Font()->SetColor(Font()->Color() == Color() ? FFontColor : Color());
}

void TDRLabel::Paint() {
  TCanvas* c = Canvas();
  const int32_t w = Width(), h = Height();
  if (!Transparent()) {
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(Color());
    c->FillRect(Rect(0, 0, w, h));
  }
  c->Brush()->SetStyle(bsClear);
  TRect frame = Rect(0, 0, w - 1, h - 1);
  switch (FBorder) {
    case boSingle: Frame3D(c, frame, clWindowFrame, clWindowFrame, 1); break;
    case boRaised: Frame3D(c, frame, clBtnHighlight, clBtnShadow, 1); break;
    case boLowered: Frame3D(c, frame, clBtnShadow, clBtnHighlight, 1); break;
    case boNone: break;
  }
  // The label's word wrapping and vertical layout are not consulted: the
  // caption always breaks at words and starts at the top.
  uint32_t flags = DT_EXPANDTABS | DT_WORDBREAK;
  if (Alignment() == taRightJustify) flags |= DT_RIGHT;
  if (Alignment() == taCenter) flags |= DT_CENTER;
  if (!ShowAccelChar()) flags |= DT_NOPREFIX;
  const std::string text = FirstChars(Caption(), 255);
  c->SetFont(Font());
  // Shadow and text both depend on this, so the hidden phase leaves just the background and frame.
  const bool visible = Font()->Color() != Color();
  c->Font()->SetColor(FShadowColor);
  if (FCtl3D && visible) {
    TRect r = Rect(FDeep, FDeep, w + FDeep, h + FDeep);
    c->DrawText(text, r, flags);
  }
  c->Font()->SetColor(Enabled() ? Font()->Color() : clGrayText);
  if (visible) {
    TRect r = Rect(0, 0, w, h);
    c->DrawText(text, r, flags);
  }
}

}  // namespace hair
