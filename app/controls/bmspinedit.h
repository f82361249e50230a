// TBMSpinEdit: a numeric edit box for floating-point values with an optional
// unit, up and down arrows, a thin coloured gauge along its bottom that shows
// (and, dragged, sets) where the value lies in its range, and a small button
// that pops up a track bar for coarse setting while the button is held.
//
// TBMAGauge is the gauge and TPopupForm the pop-up window of the track bar.
#pragma once

#include <cstdint>
#include <string>

#include "platform/services/buttons.h"
#include "platform/services/comctrls.h"
#include "platform/services/extctrls.h"
#include "platform/services/stdctrls.h"
#include "platform/windowing/forms.h"

namespace hair {

using namespace plat;

class TBMSpinEdit;

// The gauge bar along the bottom of a spin edit.
class TBMAGauge : public TCustomControl {
 public:
  TBMAGauge(TComponent* AOwner, TBMSpinEdit* Edit);

  TColor GuageBeginColor() const { return FGuageBeginColor; }
  void SetGuageBeginColor(TColor v);
  TColor GuageEndColor() const { return FGuageEndColor; }
  void SetGuageEndColor(TColor v);
  // Snapping step while dragging (0: none).
  double Increment() const { return FIncrement; }
  void SetIncrement(double v) { FIncrement = v; }
  // The value from which the bar grows both ways (when inside the range).
  double GaugeAroundCenter() const { return FGaugeAroundCenter; }
  void SetGaugeAroundCenter(double v);

  // The colour of the bar for Value (begin colour at the low end, end colour
  // at the high end, or both ways from the centre).
  TColor BarColor(double Value) const;

 protected:
  void Paint() override;
  void WMEraseBkgnd(TMessage& Message) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;

 private:
  // The gauge's range: its own, or the value range when both limits are 0.
  void Range(double& Lo, double& Hi) const;
  void DragTo(int32_t X);
  TBMSpinEdit* FEdit;
  TColor FGuageBeginColor = clHighlight;
  TColor FGuageEndColor = clRed;
  double FIncrement = 0;
  double FGaugeAroundCenter = 0;
  bool FDragging = false;
};

// The borderless stay-on-top window of the pop-up track bar.
class TPopupForm : public TForm {
 public:
  explicit TPopupForm(TComponent* AOwner);

 protected:
  void CreateParams(TCreateParams& Params) override;
};

class TBMSpinEdit : public TCustomEdit {
 public:
  explicit TBMSpinEdit(TComponent* AOwner);
  ~TBMSpinEdit() override;

  // The number shown. Reading parses the text; an empty or unreadable text
  // is replaced by the formatted MinValue, which is returned. Writing clamps
  // and shows the value; a different value raises OnChange (besides the
  // text change's own).
  double Value();
  void SetValue(double v);
  double MinValue() const { return FMinValue; }
  void SetMinValue(double v);
  double MaxValue() const { return FMaxValue; }
  void SetMaxValue(double v);
  double GaugeMinValue() const { return FGaugeMinValue; }
  void SetGaugeMinValue(double v);
  double GaugeMaxValue() const { return FGaugeMaxValue; }
  void SetGaugeMaxValue(double v);
  double Increment() const { return FIncrement; }
  void SetIncrement(double v) { FIncrement = v; }
  double IncrementGauge() const;
  void SetIncrementGauge(double v);
  double GaugeAroundCenter() const;
  void SetGaugeAroundCenter(double v);
  const std::string& ValueUnit() const { return FValueUnit; }
  void SetValueUnit(const std::string& v);
  // Decimals shown; -1 is the general format with 4 significant digits.
  int32_t Precision() const { return FPrecision; }
  void SetPrecision(int32_t v);
  int32_t GuageHeight() const { return FGuageHeight; }
  void SetGuageHeight(int32_t v);
  TColor GuageBeginColor() const;
  void SetGuageBeginColor(TColor v);
  TColor GuageEndColor() const;
  void SetGuageEndColor(TColor v);
  TTrackBarOrientation TrackBarOrientation() const { return FTrackBarOrientation; }
  void SetTrackBarOrientation(TTrackBarOrientation v);
  // Length of the pop-up track bar, 50..300.
  int32_t TrackBarWidth() const { return FTrackBarWidth; }
  void SetTrackBarWidth(int32_t v);
  bool TrackBarEnabled() const { return FTrackBarEnabled; }
  void SetTrackBarEnabled(bool v);
  // Allow pasting and cutting.
  bool EditorEnabled() const { return FEditorEnabled; }
  void SetEditorEnabled(bool v) { FEditorEnabled = v; }

  // The text of a value: fixed decimals (or general format), the current
  // decimal separator, and the unit after a blank.
  std::string FormatValue(double x) const;
  // The text without its unit.
  std::string StripUnit(const std::string& t) const;
  // Lenient reading: the unit is dropped, blanks are removed and stray
  // characters become the decimal separator. False when nothing readable
  // is left.
  bool ParseText(const std::string& t, double& x) const;
  double Clamp(double x) const;

  // The arrows: one Increment up or down, stopping at the range's ends.
  void StepUp();
  void StepDown();

  // The parts (for the application's layout and for tests).
  TBMAGauge* Gauge() const { return ProgressBar; }
  TPopupForm* PopupWindow() const { return Form; }
  TTrackBar* PopupTrackBar() const { return TrackBar; }
  TSpeedButton* PopupButton() const { return FSpeedButton; }
  TUpDown* UpDown() const { return FUpDown; }
  TPanel* ButtonPanel() const { return FPanel; }
  // The smallest height the control takes with its fonts.
  int32_t MinHeight();

 protected:
  friend class TBMAGauge;
  void Change() override;
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void WndProc(TMessage& Message) override;
  void Dispatch(TMessage& Message) override;
  void WMSize(TMessage& Message) override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void DoEnter() override;
  void DoExit() override;
  // Hidden with its form (Escape closing a window, for instance): the
  // pop-up track bar goes too.
  void CMShowingChanged(TMessage& Message) override;

 private:
  class TPopupButton;
  void Arrow(bool Up);
  void Layout();
  void ApplyOrientation();
  void SelectAllUnlessPressed();
  void FocusEdit();
  int32_t TrackPosition();
  void PopupPress(int32_t X, int32_t Y);
  void PopupShown();
  void PopupDrag(int32_t X, int32_t Y);
  void PopupRelease();
  void Rewrite(double v);

  TPopupForm* Form = nullptr;
  TTrackBar* TrackBar = nullptr;
  TBMAGauge* ProgressBar = nullptr;
  double FMinValue = 0;
  double FMaxValue = 100;
  double FGaugeMinValue = 0;
  double FGaugeMaxValue = 0;
  std::string FValueUnit;
  double FIncrement = 1;
  bool FEditorEnabled = false;
  TTrackBarOrientation FTrackBarOrientation = trHorizontal;
  int32_t FPrecision = 2;
  int32_t FGuageHeight = 5;
  int32_t FTrackBarWidth = 150;
  int32_t FTrackBarHeight = 0;
  TUpDown* FUpDown = nullptr;
  TSpeedButton* FSpeedButton = nullptr;
  bool FTrackBarEnabled = true;
  TPanel* FPanel = nullptr;
  TPoint MoveFormToPoint;
  bool FRewriting = false;
};

}  // namespace hair
