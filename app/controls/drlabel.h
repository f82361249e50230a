// TDRLabel: a label that draws its caption over a drop shadow, inside an
// optional thin 3-D frame, and can blink (the text vanishes and comes back,
// or alternates between two colours).
#pragma once

#include <cstdint>

#include "platform/services/stdctrls.h"
#include "platform/windowing/timers.h"

namespace hair {

using namespace plat;

enum TDRBorder : uint8_t { boNone, boSingle, boRaised, boLowered };
enum TDRBlink : uint8_t { blNone, blBlink, blHiLo };

class TDRLabel : public TLabel {
 public:
  explicit TDRLabel(TComponent* AOwner);

  TColor HiColor() const { return FHiColor; }
  void SetHiColor(TColor v);
  TColor LoColor() const { return FLoColor; }
  void SetLoColor(TColor v);
  TColor ShadowColor() const { return FShadowColor; }
  void SetShadowColor(TColor v);
  // Draw the shadow.
  bool Ctl3D() const { return FCtl3D; }
  void SetCtl3D(bool v);
  // Shadow offset in pixels: 1 or 2; other values are ignored.
  uint8_t Deep() const { return FDeep; }
  void SetDeep(uint8_t v);
  TDRBorder Border() const { return FBorder; }
  void SetBorder(TDRBorder v);
  int32_t BlinkInterval() const { return FInterval; }
  void SetBlinkInterval(int32_t v);
  TDRBlink Blink() const { return FBlink; }
  void SetBlink(TDRBlink v);

  // The blink timer (owned by the label).
  TTimer* BlinkTimer() const { return FTimer; }
  // One blink step, as the timer runs it.
  void BlinkStep();

 protected:
  void Paint() override;

 private:
  TTimer* FTimer = nullptr;
  TColor FHiColor = clBlue;
  TColor FLoColor = clNavy;
  TColor FFontColor = clBlack;
  bool FCtl3D = true;
  uint8_t FDeep = 1;
  TDRBorder FBorder = boNone;
  int32_t FInterval = 300;
  TDRBlink FBlink = blNone;
  TColor FShadowColor = clBtnHighlight;
};

}  // namespace hair
