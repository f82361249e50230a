// Smooth scrolling of TRedarAzView: eased steps towards a destination on a
// 30 ms timer.
#include <cmath>

#include "imaging/model/drawhelpers.h"
#include "imaging/views/redarazview.h"

namespace ie {

namespace {
constexpr int32_t SmoothScrollInterval = 30;

int32_t RoundHalfEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }
}  // namespace

void TRedarAzView::SetViewXYSmooth(int32_t x, int32_t y) {
  if (fSmoothScrollValue == 0) {
    SetViewXY(x, y);
    return;
  }
  fSmoothScrollDestX = x;
  fSmoothScrollDestY = y;
  if (fSmoothScrollTimer) return;
  fSmoothScrollTimer = std::make_unique<TTimer>(nullptr);
  fSmoothScrollTimer->SetInterval(SmoothScrollInterval);
  fSmoothScrollTimer->OnTimer = [this](TObject*) { SmoothScrollStep(); };
  fSmoothScrollTimer->SetEnabled(true);
  SmoothScrollStep();
}

void TRedarAzView::SmoothScrollStep() {
  if (fSmoothScrollValue == 0) {
    fSmoothScrollTimer.reset();
    return;
  }
  const int32_t oldX = ViewX(), oldY = ViewY();
  const double d = fSmoothScrollValue;
  SetViewXY(RoundHalfEven(oldX - (oldX - fSmoothScrollDestX) / d),
            RoundHalfEven(oldY - (oldY - fSmoothScrollDestY) / d));
  // Done when a step moves nothing; the user holding the button takes over.
  if ((ViewX() == oldX && ViewY() == oldY) || IEIsMouseButtonDown()) fSmoothScrollTimer.reset();
}

}  // namespace ie
