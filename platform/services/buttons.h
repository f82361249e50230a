// Buttons with pictures: TBitBtn (a push button with a glyph) and
// TSpeedButton (a windowless tool button that can stay down, alone or as
// one of a group).
//
// Glyphs hold NumGlyphs cells side by side: up, disabled, down, and down
// while exclusive. The bottom-left pixel of the glyph is its transparent
// colour. A disabled button with a single cell draws it embossed.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/graphics/bitmap.h"
#include "platform/services/imglist.h"
#include "platform/services/stdctrls.h"

namespace plat {

enum TButtonLayout : uint8_t { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
enum TButtonState : uint8_t { bsUp, bsDisabled, bsDown, bsExclusive };
enum TNumGlyphs : uint8_t { ngOne = 1, ngTwo, ngThree, ngFour };

// Draws cell Cell of a glyph strip at (X, Y) with its bottom-left colour
// transparent; a disabled glyph without its own cell is drawn embossed.
void DrawButtonGlyph(TCanvas* Canvas, TBitmap* Glyph, int32_t NumGlyphs, int32_t Cell, int32_t X, int32_t Y,
                     bool Enabled);

// Where a glyph and a caption go inside a button face.
void LayoutButtonFace(TCanvas* Canvas, const TRect& Client, const std::string& Caption, int32_t GlyphWidth,
                      int32_t GlyphHeight, TButtonLayout Layout, int32_t Margin, int32_t Spacing, TPoint& GlyphPos,
                      TRect& TextRect);

// The picture of a button face and where it goes: a glyph strip of
// NumGlyphs cells, its layout beside the caption, the margin (-1 centres
// glyph and caption together) and the spacing between them. A change
// repaints the owning control.
class TButtonGlyph {
 public:
  explicit TButtonGlyph(TControl* Owner);
  TBitmap* Glyph() const { return fGlyph.get(); }
  // Copies the bitmap (nullptr empties); a strip of square cells tells its
  // own count.
  void SetGlyph(TBitmap* v);
  int32_t NumGlyphs() const { return fNumGlyphs; }
  void SetNumGlyphs(int32_t v);
  TButtonLayout Layout() const { return fLayout; }
  void SetLayout(TButtonLayout v);
  int32_t Margin() const { return fMargin; }
  void SetMargin(int32_t v);
  int32_t Spacing() const { return fSpacing; }
  void SetSpacing(int32_t v);
  // Draws cell Cell and the caption inside Rect with the canvas's font.
  // A disabled caption is drawn embossed (Emboss) or grey.
  void Draw(TCanvas* Canvas, const TRect& Rect, const std::string& Caption, int32_t Cell, bool Enabled, bool Emboss);

 private:
  TControl* fOwner;
  std::unique_ptr<TBitmap> fGlyph;
  int32_t fNumGlyphs = 1;
  TButtonLayout fLayout = blGlyphLeft;
  int32_t fMargin = -1;
  int32_t fSpacing = 4;
};

class TBitBtn : public TButton {
 public:
  explicit TBitBtn(TComponent* AOwner);
  ~TBitBtn() override;

  TButtonGlyph* ButtonGlyph() { return &fFace; }
  TBitmap* Glyph() const { return fFace.Glyph(); }
  void SetGlyph(TBitmap* v) { fFace.SetGlyph(v); }
  int32_t NumGlyphs() const { return fFace.NumGlyphs(); }
  void SetNumGlyphs(int32_t v) { fFace.SetNumGlyphs(v); }
  TButtonLayout Layout() const { return fFace.Layout(); }
  void SetLayout(TButtonLayout v) { fFace.SetLayout(v); }
  int32_t Margin() const { return fFace.Margin(); }
  void SetMargin(int32_t v) { fFace.SetMargin(v); }
  int32_t Spacing() const { return fFace.Spacing(); }
  void SetSpacing(int32_t v) { fFace.SetSpacing(v); }

 protected:
  void DrawFace(TCanvas* ACanvas, const TRect& Rect, bool Pushed) override;

 private:
  TButtonGlyph fFace;
};

// A button that draws only its face over what lies under it (transparent,
// or flat without a frame) is no opaque control: the parent paints under
// it. Sets that and repaints the button.
void SetSeeThrough(TControl* Button, bool SeeThrough);

class TSpeedButton : public TGraphicControl {
 public:
  explicit TSpeedButton(TComponent* AOwner);
  ~TSpeedButton() override;

  // Buttons of one parent with the same non-zero GroupIndex act as a radio
  // group: pressing one releases the others.
  int32_t GroupIndex() const { return fGroupIndex; }
  void SetGroupIndex(int32_t v);
  // Down only holds for a grouped button. Setting it from code fires no
  // click; releasing the down button of a group needs AllowAllUp.
  bool Down() const { return fDown; }
  void SetDown(bool v);
  // Whether every button of the group may be up (shared by the group).
  bool AllowAllUp() const { return fAllowAllUp; }
  void SetAllowAllUp(bool v);
  // A flat button shows its frame only while the pointer is over it.
  bool Flat() const { return fFlat; }
  void SetFlat(bool v);
  bool Transparent() const { return fTransparent; }
  void SetTransparent(bool v);
  TButtonGlyph* ButtonGlyph() { return &fFace; }
  TBitmap* Glyph() const { return fFace.Glyph(); }
  void SetGlyph(TBitmap* v) { fFace.SetGlyph(v); }
  int32_t NumGlyphs() const { return fFace.NumGlyphs(); }
  void SetNumGlyphs(int32_t v) { fFace.SetNumGlyphs(v); }
  TButtonLayout Layout() const { return fFace.Layout(); }
  void SetLayout(TButtonLayout v) { fFace.SetLayout(v); }
  int32_t Margin() const { return fFace.Margin(); }
  void SetMargin(int32_t v) { fFace.SetMargin(v); }
  int32_t Spacing() const { return fFace.Spacing(); }
  void SetSpacing(int32_t v) { fFace.SetSpacing(v); }
  TButtonState State() const { return fState; }
  bool MouseInControl() const { return fMouseInControl; }

  void Click() override;

 protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void CMButtonPressed(TMessage& Message) override;
  void CMMouseEnter(TMessage& Message) override;
  void CMMouseLeave(TMessage& Message) override;
  void CMEnabledChanged(TMessage& Message) override;
  void CMTextChanged(TMessage& Message) override;
  void CMDialogChar(TMessage& Message) override;
  // Tells the other buttons of the group that this one went down.
  void UpdateExclusive();

 private:
  int32_t fGroupIndex = 0;
  bool fDown = false;
  bool fAllowAllUp = false;
  bool fFlat = false;
  bool fTransparent = true;
  TButtonGlyph fFace;
  TButtonState fState = bsUp;
  bool fDragging = false;
  bool fMouseInControl = false;
};

}  // namespace plat
