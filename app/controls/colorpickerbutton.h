// TColorPickerButton: a windowless speed button split into a main zone (an
// optional glyph and caption and a colour indicator filled with the chosen
// colour) and a drop-down zone at its right edge with a small arrow, which
// opens the colour popup. The colour chosen there becomes SelectionColor and
// raises OnChange. The main zone behaves like a speed button (click, group,
// down state).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/controls/colorpopup.h"
#include "platform/services/buttons.h"

namespace hair {

using namespace plat;

enum TIndicatorBorder : uint8_t { ibNone, ibFlat, ibSunken, ibRaised };

using TDropChangingEvent = std::function<void(TObject* Sender, bool& Allowed)>;
// The hint of popup entry Cell (-3 default, -2 custom, -1 elsewhere).
using THintEvent = std::function<void(TObject* Sender, int32_t Cell, std::string& Hint)>;

class TColorPickerButton : public TGraphicControl {
 public:
  explicit TColorPickerButton(TComponent* AOwner);
  ~TColorPickerButton() override;

  bool AllowAllUp() const { return FAllowAllUp; }
  void SetAllowAllUp(bool v);
  const std::string& CustomText() const;
  void SetCustomText(const std::string& v);
  const std::string& DefaultText() const;
  void SetDefaultText(const std::string& v);
  // Pressed state of a grouped button.
  bool Down() const { return FDown; }
  void SetDown(bool v);
  TColor DropDownArrowColor() const { return FDropDownArrowColor; }
  void SetDropDownArrowColor(TColor v);
  int32_t DropDownWidth() const { return FDropDownWidth; }
  void SetDropDownWidth(int32_t v);
  // Border only while hot or pressed.
  bool Flat() const { return FFlat; }
  void SetFlat(bool v);
  TBitmap* Glyph() const { return FGlyph.get(); }
  void SetGlyph(TBitmap* v);
  int32_t GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(int32_t v);
  TIndicatorBorder IndicatorBorder() const { return FIndicatorBorder; }
  void SetIndicatorBorder(TIndicatorBorder v);
  TButtonLayout Layout() const { return FLayout; }
  void SetLayout(TButtonLayout v);
  // Glyph distance from the edge; -1 centres. Values below -1 are ignored.
  int32_t Margin() const { return FMargin; }
  void SetMargin(int32_t v);
  int32_t NumGlyphs() const { return FNumGlyphs; }
  void SetNumGlyphs(int32_t v);
  int32_t PopupSpacing() const;
  void SetPopupSpacing(int32_t v);
  TColor SelectionColor() const { return FSelectionColor; }
  void SetSelectionColor(TColor v);
  bool ShowSystemColors() const;
  void SetShowSystemColors(bool v);
  int32_t Spacing() const { return FSpacing; }
  void SetSpacing(int32_t v);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool v);
  // Opens and closes the popup (OnDropChanging may refuse).
  bool DroppedDown() const { return FDroppedDown; }
  void SetDroppedDown(bool v);

  TButtonState State() const { return FState; }
  bool MouseInControl() const { return FMouseInControl; }
  TColorPopup* Popup() const { return FColorPopup; }
  // Where the indicator goes in the current layout (client coordinates).
  TRect IndicatorRect();

  void Click() override;
  // The popup closed on its default entry or on nothing: OnDefaultSelect.
  virtual void DoDefaultSelect();
  // The hint text of a popup entry through OnHint (empty when none).
  std::string EntryHint(int32_t Cell);

  TNotifyEvent OnChange;
  TNotifyEvent OnDefaultSelect;
  TNotifyEvent OnDropChanged;
  TDropChangingEvent OnDropChanging;
  THintEvent OnHint;

 protected:
  void Paint() override;
  // A linked action with a picture in its list's images draws that picture
  // into an empty glyph.
  void ActionChange(TObject* Sender, bool CheckDefaults) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void WMLButtonDblClk(TMessage& Message) override;
  void CMButtonPressed(TMessage& Message) override;
  void CMMouseEnter(TMessage& Message) override;
  void CMMouseLeave(TMessage& Message) override;
  void CMEnabledChanged(TMessage& Message) override;
  void CMFontChanged(TMessage& Message) override;
  void CMTextChanged(TMessage& Message) override;
  void CMDialogChar(TMessage& Message) override;

 private:
  void UpdateExclusive();
  void UpdateTracking();
  void PopupTextsChanged();
  // Lays out glyph and caption, draws them (with Draw) and returns the
  // indicator rectangle.
  TRect DrawGlyphAndCaption(TCanvas* C, TRect Client, TPoint Offset, bool Draw);
  void DrawSeparator(TCanvas* C, bool Pressed);

  int32_t FGroupIndex = 0;
  std::unique_ptr<TBitmap> FGlyph;
  int32_t FNumGlyphs = 1;
  bool FDown = false;
  bool FDragging = false;
  bool FAllowAllUp = false;
  TButtonLayout FLayout = plat::blGlyphLeft;
  int32_t FSpacing = 4;
  int32_t FMargin = -1;
  bool FFlat = false;
  bool FMouseInControl = false;
  bool FTransparent = true;
  TIndicatorBorder FIndicatorBorder = ibFlat;
  TColor FDropDownArrowColor = clBlack;
  int32_t FDropDownWidth = 15;
  bool FDropDownZone = false;
  bool FDroppedDown = false;
  TColor FSelectionColor = clBlack;
  TButtonState FState = bsUp;
  TColorPopup* FColorPopup = nullptr;
};

}  // namespace hair
