// TColorPopup: the drop-down window of the colour picker button. It shows 40
// named colours eight to a row, optionally the 25 system colours below them,
// an optional default entry above the grid and an optional custom entry
// below it. The custom entry extends the window with a hexagonal comb of
// mixed colours around a centre colour, a row of grey combs and a
// brightness slider for the centre.
//
// The popup is a pop-up window in the window system's sense: while shown it
// holds the mouse and the keyboard, so a press outside it reaches it (and
// closes it, cancelled).
//
// Entry indexes: 0..39 the standard colours, 40..64 the system colours, -1
// nothing, -2 the custom entry, -3 the default entry.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/windowing/application.h"
#include "platform/windowing/wincontrol.h"

namespace hair {

using namespace plat;

class TColorPickerButton;

inline constexpr int32_t NoEntry = -1;
inline constexpr int32_t CustomEntry = -2;
inline constexpr int32_t DefaultEntry = -3;
inline constexpr int32_t StandardColorCount = 40;
inline constexpr int32_t SystemColorCount = 25;

// Which comb control a pressed mouse is dragging in.
enum TSelectionMode : uint8_t { smNone, smColor, smBW, smRamp };

// One comb: its place relative to the comb area's reference point and its
// colour (an RGB value, red in the low byte).
struct TCombEntry {
  TPoint Position;
  TColorRef Color = 0;
};
using TCombArray = std::vector<TCombEntry>;

// A colour as three fractions 0..1 (the comb arithmetic's own colour type).
struct TPickerRgb {
  float Red = 1;
  float Green = 1;
  float Blue = 1;
};

// The name and colour of standard entry Index (0..39).
const char* StandardColorName(int32_t Index);
TColor StandardColor(int32_t Index);
// The hint name of system entry 40 + Index ("system color: scroll bar" ...).
std::string SystemColorName(int32_t Index);

// The comb corner directions: (0.5 cos(90 - 60 j), 0.5 sin(90 - 60 j)).
struct TCombCorner {
  double X, Y;
};
const std::array<TCombCorner, 6>& CombCorners();
// The colour combs: 3 L (L - 1) + 1 of them for L levels (rings including
// the centre) around Centre, with the six pure corner colours on the outer
// ring; Radius sets their spread.
TCombArray BuildColorCombs(int32_t Levels, int32_t Radius, TPickerRgb Centre);
// The 17 grey combs from white to black for combs of CombSize pixels.
TCombArray BuildBWCombs(int32_t CombSize);

class TColorPopup : public TCustomControl {
 public:
  explicit TColorPopup(TComponent* AOwner);
  ~TColorPopup() override;

  // The colour to show selected (FindColorIndex picks its entry).
  TColor CurrentColor() const { return FCurrentColor; }
  void SetSelectedColor(TColor v);
  // Horizontal inset of the grid; takes effect at the next LayoutPopup.
  int32_t Spacing() const { return FSpacing; }
  void SetSpacing(int32_t v);

  // Captions of the default and custom entries (no entry when empty) and
  // whether the system colours show. The button sets them and then runs
  // LayoutPopup.
  const std::string& DefaultText() const { return FDefaultText; }
  void SetDefaultText(const std::string& v) { FDefaultText = v; }
  const std::string& CustomText() const { return FCustomText; }
  void SetCustomText(const std::string& v);
  bool ShowSysColors() const { return FShowSysColors; }
  void SetShowSysColors(bool v) { FShowSysColors = v; }

  // Computes the rectangles of the entries and comb areas and takes the
  // grid's size.
  void LayoutPopup();
  // Shows the window under the button, kept on the screen.
  void PlacePopup();
  // Reports the selection to the button (unless cancelled) and closes.
  void FinishSelection(bool Cancel);
  // Selects the entry (or comb) of a colour.
  void FindColorIndex(TColor Color);

  // ---- Geometry and state (client coordinates)
  int32_t SelectedIndex() const { return FSelectedIndex; }
  // Selects an entry as the user would (the custom entry opens the combs).
  void SelectEntry(int32_t Index);
  int32_t HoverIndex() const { return FHoverIndex; }
  int32_t CustomIndex() const { return FCustomIndex; }
  int32_t Margin() const { return FMargin; }
  int32_t BoxSize() const { return FBoxSize; }
  int32_t CombSize() const { return FCombSize; }
  int32_t Radius() const { return FRadius; }
  const TRect& WindowRect() const { return FWindowRect; }
  const TRect& DefaultTextRect() const { return FDefaultTextRect; }
  const TRect& CustomTextRect() const { return FCustomTextRect; }
  const TRect& CustomColorRect() const { return FCustomColorRect; }
  const TRect& ColorCombRect() const { return FColorCombRect; }
  const TRect& BWCombRect() const { return FBWCombRect; }
  const TRect& SliderRect() const { return FSliderRect; }
  float CenterIntensity() const { return FCenterIntensity; }
  TPickerRgb CenterColor() const { return FCenterColor; }
  const TCombArray& ColorCombs();
  const TCombArray& BWCombs();
  TSelectionMode SelectionMode() const { return FSelectionMode; }

  TRect EntryRect(int32_t Index) const;
  int32_t EntryAtPoint(int32_t X, int32_t Y) const;
  int32_t EntryAt(int32_t Row, int32_t Column) const;
  // The colour of entry Index (0..64).
  TColor EntryColor(int32_t Index) const;
  // The entry the arrow key Key moves the hover to.
  int32_t NextEntry(uint16_t Key) const;
  // The hint shown at a client point; false when none shows.
  bool HintAt(const TPoint& P, THintInfo& Info);
  // The colour comb and grey comb at a client point (-1 when none).
  int32_t ColorCombAt(int32_t X, int32_t Y);
  int32_t BWCombAt(int32_t X, int32_t Y);

 protected:
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void Paint() override;
  void Dispatch(TMessage& Message) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void WMSysKeyDown(TMessage& Message) override;
  void WMGetDlgCode(TMessage& Message) override;
  void WMClose(TMessage& Message) override;
  void WMKillFocus(TMessage& Message) override;
  void CMHintShow(TMessage& Message) override;

 private:
  TColorPickerButton* Button() const;
  // The entry under a client point as the mouse sees it (nothing outside
  // the window or on hidden system colours).
  int32_t EntryUnder(int32_t X, int32_t Y) const;
  bool HasDefault() const { return !FDefaultText.empty(); }
  bool HasCustom() const { return !FCustomText.empty(); }
  int32_t LastCell() const {
    return FShowSysColors ? StandardColorCount + SystemColorCount - 1 : StandardColorCount - 1;
  }
  void BuildCombs();
  void HandleCombs(int32_t X, int32_t Y, bool LeftDown);
  void SetHover(int32_t Index);
  void DrawEntryFrame(TCanvas* C, const TRect& R, int32_t Index);
  void DrawSeparator(TCanvas* C, int32_t Y, int32_t X1, int32_t X2);
  void DrawCombArea(TCanvas* C);
  void DrawHexagon(TCanvas* C, int32_t CX, int32_t CY, int32_t Size);
  TColorRef ChosenCombColor();
  void Recapture();

  std::string FDefaultText, FCustomText;
  TColor FCurrentColor = clBlack;
  int32_t FMargin = 2;
  int32_t FSpacing = 8;
  int32_t FColumnCount = 8, FRowCount = 5, FSysRowCount = 4;
  int32_t FBoxSize = 18;
  int32_t FSelectedIndex = NoEntry;
  int32_t FHoverIndex = NoEntry;
  TRect FWindowRect, FCustomTextRect, FDefaultTextRect, FColorCombRect, FBWCombRect, FSliderRect, FCustomColorRect;
  bool FShowSysColors = false;
  int32_t FCombSize = 11;
  int32_t FLevels = 7;
  TCombArray FBWCombs, FColorCombs;
  TPickerRgb FCenterColor;
  float FCenterIntensity = 1.0f;
  int32_t FCustomIndex = 0;
  int32_t FRadius = 66;
  TSelectionMode FSelectionMode = smNone;
  bool FPressed = false;  // the left button is held on the popup
};

}  // namespace hair
