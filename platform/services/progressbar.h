// TProgressBar: a bar filled in proportion to Position within Min..Max
// (horizontal from the left, vertical from the bottom), with a sunken frame.
#pragma once

#include <cstdint>

#include "platform/windowing/wincontrol.h"

namespace plat {

enum TProgressBarOrientation : uint8_t { pbHorizontal, pbVertical };

class TProgressBar : public TCustomControl {
 public:
  explicit TProgressBar(TComponent* AOwner);

  int32_t Min() const { return fMin; }
  int32_t Max() const { return fMax; }
  // A range whose Max is not above Min shows an empty bar.
  void SetMin(int32_t v);
  void SetMax(int32_t v);
  int32_t Position() const { return fPosition; }
  // Kept within Min..Max.
  void SetPosition(int32_t v);
  void StepBy(int32_t Delta) { SetPosition(fPosition + Delta); }
  TProgressBarOrientation Orientation() const { return fOrientation; }
  void SetOrientation(TProgressBarOrientation v);
  // The filled part in client coordinates (empty when nothing is filled).
  TRect FilledRect() const;

 protected:
  void Paint() override;

 private:
  int32_t fMin = 0;
  int32_t fMax = 100;
  int32_t fPosition = 0;
  TProgressBarOrientation fOrientation = pbHorizontal;
};

}  // namespace plat
