// Progress bars (declared in comctrls.h).
#include "platform/services/comctrls.h"

#include <algorithm>

#include "platform/graphics/blit.h"
#include "platform/services/controls_p.h"

namespace plat {

using namespace ctrl_detail;

// Draws a sunken bar filled from the left in proportion to a position kept within a minimum and
// maximum. The range setters push the other limit along when they would cross, then clamp the
// position again; Paint turns it into pixels through FilledWidth.
TProgressBar::TProgressBar(TComponent* AOwner) : TCustomControl(AOwner) {
  SetControlStyle({csOpaque});
  fColor = clBtnFace;
  fWidth = 150;
  fHeight = 16;
}

void TProgressBar::SetMin(int32_t v) {
  fMin = v;
  if (fMax < fMin) fMax = fMin;
  SetPosition(fPosition);
  Invalidate();
}

void TProgressBar::SetMax(int32_t v) {
  fMax = v;
  if (fMin > fMax) fMin = fMax;
  SetPosition(fPosition);
  Invalidate();
}

void TProgressBar::SetPosition(int32_t v) {
  v = std::clamp(v, fMin, fMax);
  if (v == fPosition) return;
  fPosition = v;
  Invalidate();
}

int32_t TProgressBar::FilledWidth() const {
  // The two pixels are the sunken border's sides. With range 0 to 100, position 50 and width 150,
  // 148 * 50 / 100 gives 74.
  const int32_t inside = std::max(0, Width() - 2);
  if (fMax <= fMin) return 0;
  return static_cast<int32_t>(static_cast<int64_t>(fPosition - fMin) * inside / (fMax - fMin));
}

void TProgressBar::Paint() {
  TCanvas* C = Canvas();
  TRect r = Rect(0, 0, ClientWidth(), ClientHeight());
  Fill(C, r, Color());
  DrawEdge(C, r, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
  const int32_t filled = FilledWidth();
  if (filled > 0) Fill(C, Rect(r.Left, r.Top, std::min(r.Right, r.Left + filled), r.Bottom), clHighlight);
}

}  // namespace plat
