/*
 * Keeps the face state of both button kinds and turns it into pixels. Setters change a field and
 * ask for a repaint; painting gathers the fields in FaceParams, draws them into a bitmap from
 * NewFaceBitmap and copies that to the control. Pointer messages set FHotTrackStep, and with slow
 * fading the ticker in FThread calls FadeStep until the step is back at 0. FaceDown, FaceHot and
 * RepaintFace are pure virtual here, so neither the constructor nor the destructor may reach them.
 */
#include "app/controls/lbbuttonbase.h"

#include "app/controls/kit_p.h"

#include "platform/windowing/forms.h"

namespace hair {

template <class Base>
TLbButtonBase<Base>::TLbButtonBase(TComponent* AOwner)
    : Base(AOwner), FGlyph(std::make_unique<TBitmap>()), FHTFont(std::make_unique<TFont>()) {
  // The hot font starts as a copy of the form's font; with an owner that is no form it keeps the
  // TFont default.
  if (auto* form = dynamic_cast<TCustomForm*>(AOwner)) FHTFont->Assign(form->Font());
  this->SetBounds(this->Left(), this->Top(), 100, 23);
}

template <class Base>
TLbButtonBase<Base>::~TLbButtonBase() {
  // The derived part is already gone, so a tick reaching RepaintFace now would call a pure
  // virtual. FadeStep returns early once csDestroying is set, and the ticker is stopped before the
  // members go.
  this->Destroying();
  StopLbButtonThread(FThread);
}

template <class Base>
bool TLbButtonBase<Base>::Live() const {
  return this->Enabled() && this->Visible() && this->Parent() != nullptr && this->Parent()->IsShowing();
}

template <class Base>
void TLbButtonBase<Base>::SetAlignment(TAlignment v) {
  if (v == FAlignment) return;
  FAlignment = v;
  RepaintFace();
}

template <class Base>
void TLbButtonBase<Base>::SetColorStyle(TLbColorStyle v) {
  if (v == lcsCustom) return;
  TColor color = this->Color(), font = this->Font()->Color();
  bool modern = false, quicken = false;
  // Light, shadow, down and hot colours go straight into the fields, bypassing their setters, so
  // one repaint at the end covers them. Colour and font colour pass through locals because the
  // platform control holds them.
  GetLbColorStyle(v, color, FLightColor, FShadowColor, FColorWhenDown, FHotTrackColor, font, FFlat, modern, quicken);
  this->SetColor(color);
  this->Font()->SetColor(font);
  // Virtual, so the push button also recreates its window for the new style. With both flags
  // false, as for lcsUltraFlat1, the style becomes bsNormal.
  SetStyle(modern ? bsModern : quicken ? bsQuicken : bsNormal);
  RepaintFace();
}

template <class Base>
void TLbButtonBase<Base>::SetColorWhenDown(TColor v) {
  FColorWhenDown = v;
}

template <class Base>
void TLbButtonBase<Base>::SetFlat(bool v) {
  if (v == FFlat) return;
  FFlat = v;
  RepaintFace();
}

template <class Base>
void TLbButtonBase<Base>::SetGlyph(TBitmap* v) {
  if (v != nullptr)
    FGlyph->Assign(v);
  else
    FGlyph = std::make_unique<TBitmap>();
  // A strip of 64 x 16 gives 4 cells. The Empty test keeps a missing picture from dividing by a
  // height of 0.
  FNumGlyphs = FGlyph->Empty() ? 0 : FGlyph->Width() / FGlyph->Height();
  this->Invalidate();
}

template <class Base>
void TLbButtonBase<Base>::ActionChange(TObject* Sender, bool CheckDefaults) {
  Base::ActionChange(Sender, CheckDefaults);
  // A glyph that is already set wins over the action's picture. The helper writes into FGlyph only
  // when it succeeds, so a failed call needs no undoing.
  if (!FGlyph->Empty() || !kit::GlyphFromAction(Sender, *FGlyph)) return;
  FNumGlyphs = 1;
  RepaintFace();
}

template <class Base>
void TLbButtonBase<Base>::SetNumGlyphs(int32_t v) {
  if (v == FNumGlyphs) return;
  FNumGlyphs = v;
  this->Invalidate();
}

template <class Base>
void TLbButtonBase<Base>::SetLayout(TLbButtonLayout v) {
  if (v == FLayout) return;
  FLayout = v;
  RepaintFace();
}

template <class Base>
void TLbButtonBase<Base>::SetLightColor(TColor v) {
  if (v == FLightColor) return;
  FLightColor = v;
  RepaintFace();
}

template <class Base>
void TLbButtonBase<Base>::SetShadowColor(TColor v) {
  if (v == FShadowColor) return;
  FShadowColor = v;
  RepaintFace();
}

template <class Base>
void TLbButtonBase<Base>::CreateFadeThread() {
  // Does nothing when a ticker exists, so it may be called repeatedly. The callback captures this,
  // so the ticker must not outlive the button.
  if (!FThread) FThread = std::make_unique<TLbButtonThread>([this](TObject*) { FadeStep(); });
}

template <class Base>
void TLbButtonBase<Base>::SetSlowDecease(bool v) {
  if (v == FSlowDecease) return;
  if (v) {
    CreateFadeThread();
  } else if (FThread) {
    // Without the ticker nothing would count the step down, and the face would stay tinted with
    // the hot colour.
    FHotTrackStep = 0;
    StopLbButtonThread(FThread);
  }
  FSlowDecease = v;
  this->Invalidate();
}

template <class Base>
void TLbButtonBase<Base>::SetStyle(TLbButtonStyle v) {
  if (v == FStyle) return;
  FStyle = v;
  this->Invalidate();
}

template <class Base>
void TLbButtonBase<Base>::SetWordWrap(bool v) {
  if (v == FWordWrap) return;
  FWordWrap = v;
  RepaintFace();
}

template <class Base>
TLbFaceParams TLbButtonBase<Base>::FaceParams(int32_t W, int32_t H) const {
  TLbFaceParams p;
  p.Width = W;
  p.Height = H;
  p.HotTrackStep = FHotTrackStep;
  p.NumGlyphs = FNumGlyphs;
  // Borrowed, like the font below: the parameters must be used before the button replaces its
  // glyph or font.
  p.Glyph = FGlyph.get();
  p.Down = FaceDown();
  p.Hot = FaceHot();
  p.Transparent = FaceTransparent();
  p.Enabled = this->Enabled();
  p.Flat = FFlat;
  p.WordWrap = FWordWrap;
  p.HasPopupMenu = this->PopupMenu() != nullptr;
  p.Style = FStyle;
  p.Color = this->Color();
  p.ColorWhenDown = FColorWhenDown;
  p.HotTrackColor = FHotTrackColor;
  p.LightColor = FLightColor;
  p.ShadowColor = FShadowColor;
  p.Font = p.Hot && FUseHTFont ? FHTFont.get() : this->Font();
  p.Layout = FLayout;
  p.Caption = this->Caption();
  p.Alignment = FAlignment;
  return p;
}

template <class Base>
std::unique_ptr<TBitmap> TLbButtonBase<Base>::NewFaceBitmap() const {
  auto bmp = std::make_unique<TBitmap>(this->Width(), this->Height(), pf24bit);
  if (FStyle == bsModern || FStyle == bsShape || FStyle == bsQuicken || FaceTransparent()) {
    bmp->Canvas()->Brush()->SetColor(clLbFaceKey);
    bmp->Canvas()->FillRect(Rect(0, 0, bmp->Width(), bmp->Height()));
    // Pixels that still hold the key colour after drawing let the parent show through, such as the
    // corners outside a rounded border. Anything drawn in exactly that colour disappears too.
    bmp->SetTransparentColor(clLbFaceKey);
    bmp->SetTransparent(true);
  }
  return bmp;
}

template <class Base>
void TLbButtonBase<Base>::PaintFace(TCanvas* Target) {
  std::unique_ptr<TBitmap> bmp = NewFaceBitmap();
  DrawLbButtonFace(bmp->Canvas(), FaceParams(this->Width(), this->Height()));
  Target->Draw(0, 0, bmp.get());
}

template <class Base>
void TLbButtonBase<Base>::FadeStep() {
  if (this->ComponentState().Contains(csDestroying)) return;
  // From 8 the ticks give 7, 6 and so on to 0, where the eighth suspends the ticker. A tick that
  // arrives at 0 gives -1 and is set back to 0.
  --FHotTrackStep;
  if (FHotTrackStep < 1) {
    // Never suspend a ticker its owner is stopping.
    if (FThread && !FThread->Suspended() && !FThread->Terminated()) FThread->Suspend();
    FHotTrackStep = 0;
  }
  RepaintFace();
}

template <class Base>
void TLbButtonBase<Base>::CMMouseEnter(TMessage& M) {
  if (M.LParam != 0) return;
  this->fMouseInClient = true;
  if (!Live()) return;
  bCursorOnButton = true;
  FHotTrackStep = 8;
  RepaintFace();
  if (this->OnMouseEnter) this->OnMouseEnter(this);
}

template <class Base>
void TLbButtonBase<Base>::CMMouseLeave(TMessage& M) {
  if (M.LParam != 0) return;
  this->fMouseInClient = false;
  // Cleared whether or not the button is live, so one disabled or hidden under the pointer does
  // not stay hot.
  bCursorOnButton = false;
  if (!FSlowDecease) {
    FHotTrackStep = 0;
    RepaintFace();
  } else if (FThread && FThread->Suspended()) {
    // No repaint is needed here: the first tick brings it.
    FThread->Resume();
  }
  if (Live() && OnMouseExit) OnMouseExit(this);
}

template <class Base>
void TLbButtonBase<Base>::CMTextChanged(TMessage& M) {
  (void)M;
  this->Invalidate();
}

// The members are defined in this source file and the header declares both instantiations extern,
// so another Base needs a line here and one there.
template class TLbButtonBase<TCustomControl>;
template class TLbButtonBase<TGraphicControl>;

}  // namespace hair
