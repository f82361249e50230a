// THSVBox, a colour-picking control: a saturation/value square on the left
// and a vertical hue bar on the right, separated by a gap in the background
// colour. Pressing and dragging in the square chooses saturation and value,
// in the bar the hue. The colour is kept as integer HSV, RGB bytes and a
// platform colour value; every change made with the mouse raises OnChange
// (changes made by code raise nothing).
//
// Geometry: H = height, SW = width - BarsDistance - HueBarWidth; the square
// is columns 0..SW-1, the gap the next BarsDistance columns, the bar the
// rest. Rows count from the bottom: the bottom row is value 0 and hue 0.
// The face is an owned 24-bit bitmap of the control's size; two position
// markers are drawn on it inverted, so drawing them again removes them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/graphics/bitmap.h"
#include "platform/windowing/wincontrol.h"

namespace ie {

using namespace plat;

class THSVBox : public TCustomControl {
 public:
  explicit THSVBox(TComponent* AOwner);
  ~THSVBox() override;

  int32_t Hue() const { return fHue; }
  int32_t Sat() const { return fSat; }
  int32_t Val() const { return fVal; }
  // Clamped to 0..359 / 0..99; no OnChange.
  void SetHue(int32_t v);
  void SetSat(int32_t v);
  void SetVal(int32_t v);
  uint8_t Red() const { return fRed; }
  uint8_t Green() const { return fGreen; }
  uint8_t Blue() const { return fBlue; }
  TColor Color() const { return fColor; }
  TColor Background() const { return fBackground; }
  void SetBackground(TColor c);
  int32_t HueBarWidth() const { return fHueBarWidth; }
  int32_t BarsDistance() const { return fBarsDistance; }
  // Negative values are ignored.
  void SetHueBarWidth(int32_t v);
  void SetBarsDistance(int32_t v);

  // Sets the colour from RGB bytes (HSV derived from them).
  void SetRGB(uint8_t r, uint8_t g, uint8_t b);
  // As SetRGB with the colour's RGB (system colours resolved); Color keeps
  // the value exactly as passed.
  void SetColor(TColor cl);
  // The colour the square would give at (x, y) for the current hue; the
  // current Color outside the square or when the square is under 2 wide.
  TColor GetColorAt(int32_t x, int32_t y) const;

  // The whole face, as painted.
  TBitmap* Face() const { return fBitmap.get(); }

  std::function<void(TObject*)> OnChange;

  void Paint() override;
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;

 protected:
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void WMEraseBkgnd(TMessage& Message) override;
  void WMSize(TMessage& Message) override;

 private:
  int32_t SquareWidth() const;
  void DrawHueBar();
  void DrawSatValBox();
  void InvertMarkers();
  void SetFromPoint(int32_t X, int32_t Y);
  void ColourFromHSV();
  void RedrawAll();
  void PaintNow();

  int32_t fHue = 0, fSat = 0, fVal = 0;
  uint8_t fRed = 0, fGreen = 0, fBlue = 0;
  std::unique_ptr<TBitmap> fBitmap;
  TColor fBackground;
  int32_t fMouseSel = 0;
  TColor fColor = 0;
  int32_t fHueBarWidth = 20;
  int32_t fBarsDistance = 5;
};

}  // namespace ie
