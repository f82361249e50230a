// The part TLbButton and TLbSpeedButton share: the face properties, the
// colour presets, hot tracking with its slow fade, and painting the face
// into a fresh off-screen bitmap that is then drawn onto the control.
//
// Base is the platform class the button derives from (TCustomControl for
// the push button, TGraphicControl for the speed button); the template is
// instantiated for those two only (lbbuttonbase.cpp).
#pragma once

#include <cstdint>
#include <memory>

#include "app/controls/lbbuttons.h"
#include "platform/windowing/controls.h"
#include "platform/windowing/wincontrol.h"

namespace hair {

template <class Base>
class TLbButtonBase : public Base {
 public:
  explicit TLbButtonBase(TComponent* AOwner);
  ~TLbButtonBase() override;

  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment v);
  // Setting a preset copies its colours, flatness and style into the button
  // and paints; the property itself always reads lcsCustom.
  TLbColorStyle ColorStyle() const { return FDummyStyle; }
  void SetColorStyle(TLbColorStyle v);
  // Face colour while down; clNone keeps the face colour.
  TColor ColorWhenDown() const { return FColorWhenDown; }
  virtual void SetColorWhenDown(TColor v);
  // A flat face shows its border only while hot or down.
  bool Flat() const { return FFlat; }
  void SetFlat(bool v);
  // The glyph strip (owned copy) of NumGlyphs cells: normal, disabled, down,
  // hot. Setting it takes NumGlyphs from its width div its height.
  TBitmap* Glyph() const { return FGlyph.get(); }
  virtual void SetGlyph(TBitmap* v);
  int32_t NumGlyphs() const { return FNumGlyphs; }
  void SetNumGlyphs(int32_t v);
  // Face colour while hot (clNone: none).
  TColor HotTrackColor() const { return FHotTrackColor; }
  void SetHotTrackColor(TColor v) { FHotTrackColor = v; }
  // Caption font while hot, when UseHotTrackFont (an owned copy).
  TFont* HotTrackFont() const { return FHTFont.get(); }
  void SetHotTrackFont(TFont* v) { FHTFont->Assign(v); }
  bool UseHotTrackFont() const { return FUseHTFont; }
  void SetUseHotTrackFont(bool v) { FUseHTFont = v; }
  TLbButtonLayout Layout() const { return FLayout; }
  void SetLayout(TLbButtonLayout v);
  TColor LightColor() const { return FLightColor; }
  void SetLightColor(TColor v);
  TColor ShadowColor() const { return FShadowColor; }
  void SetShadowColor(TColor v);
  // Fade the hot colour out over eight ticks of 30 ms when the pointer
  // leaves, instead of at once.
  bool SlowDecease() const { return FSlowDecease; }
  void SetSlowDecease(bool v);
  TLbButtonStyle Style() const { return FStyle; }
  virtual void SetStyle(TLbButtonStyle v);
  // Wrap the caption instead of cutting it to the face.
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool v);

  // The pointer left the button (enabled, visible, parent showing). The
  // platform's OnMouseEnter is raised when it entered.
  TNotifyEvent OnMouseExit;

  // Inspection: the hot-track step (0..8) and the fade ticker (nullptr when
  // there is none).
  int32_t HotTrackStep() const { return FHotTrackStep; }
  TLbButtonThread* FadeThread() const { return FThread.get(); }
  bool CursorOnButton() const { return bCursorOnButton; }

 protected:
  // A linked action with a picture in its list's images gives an empty glyph
  // that picture as its one cell.
  void ActionChange(TObject* Sender, bool CheckDefaults) override;
  // What the face shows now.
  virtual bool FaceDown() const = 0;
  virtual bool FaceHot() const = 0;
  virtual bool FaceTransparent() const { return false; }
  // The button's repaint: at once, or scheduled (the speed button when
  // transparent).
  virtual void RepaintFace() = 0;
  // Whether the pointer and fade rules apply now: enabled, visible, parent
  // showing.
  bool Live() const;
  // Face inputs from the button's state, at size W x H.
  TLbFaceParams FaceParams(int32_t W, int32_t H) const;
  // A fresh bitmap of the control's size: filled with the key colour and
  // made transparent when the style or Transparent asks for it.
  std::unique_ptr<TBitmap> NewFaceBitmap() const;
  // Draws the face into a fresh bitmap and that onto Target at (0, 0).
  void PaintFace(TCanvas* Target);
  // One tick of the fade.
  void FadeStep();
  void CreateFadeThread();

  void CMMouseEnter(TMessage& Message) override;
  void CMMouseLeave(TMessage& Message) override;
  void CMTextChanged(TMessage& Message) override;

  TAlignment FAlignment = taCenter;
  TColor FShadowColor = clGray;
  TColor FColorWhenDown = clNone;
  bool FFlat = false;
  bool FWordWrap = false;
  std::unique_ptr<TBitmap> FGlyph;
  TColor FHotTrackColor = clNone;
  std::unique_ptr<TFont> FHTFont;
  TLbButtonLayout FLayout = blGlyphLeft;
  TColor FLightColor = clWhite;
  int32_t FNumGlyphs = 0;
  bool FUseHTFont = false;
  TLbColorStyle FDummyStyle = lcsCustom;
  TLbButtonStyle FStyle = bsNormal;
  bool FSlowDecease = false;
  bool bCursorOnButton = false;
  std::unique_ptr<TLbButtonThread> FThread;
  int32_t FHotTrackStep = 0;
};

extern template class TLbButtonBase<TCustomControl>;
extern template class TLbButtonBase<TGraphicControl>;

}  // namespace hair
