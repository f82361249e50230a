/*
 * Keeps a position inside a range and paints it as the filled part of a sunken box. A change to
 * either bound passes through SetPosition, so the stored position is fitted to the new range
 * before the next paint. Paint takes its geometry from FilledRect.
 */
#include "platform/services/progressbar.h"

#include <algorithm>

#include "platform/graphics/blit.h"
#include "platform/services/controls_p.h"

namespace plat {

using namespace ctrl_detail;

TProgressBar::TProgressBar(TComponent* AOwner) : TCustomControl(AOwner) {
  SetControlStyle({csOpaque});
  fWidth = 150;
  fHeight = 16;
}

void TProgressBar::SetMin(int32_t v) {
  fMin = v;
  SetPosition(fPosition);
  Invalidate();
}

void TProgressBar::SetMax(int32_t v) {
  fMax = v;
  SetPosition(fPosition);
  Invalidate();
}

void TProgressBar::SetPosition(int32_t v) {
  // std::clamp needs its low bound not to exceed its high one, so an empty or reversed range skips
  // it and pins the position to fMin.
  v = fMax > fMin ? std::clamp(v, fMin, fMax) : fMin;
  if (v == fPosition) return;
  fPosition = v;
  Invalidate();
}

void TProgressBar::SetOrientation(TProgressBarOrientation v) {
  if (v == fOrientation) return;
  fOrientation = v;
  Invalidate();
}

TRect TProgressBar::FilledRect() const {
  const TRect inner{2, 2, std::max(2, ClientWidth() - 2), std::max(2, ClientHeight() - 2)};
  if (fMax <= fMin) return TRect{inner.Left, inner.Top, inner.Left, inner.Top};
  // 64-bit values keep wide ranges and the products below from overflowing. With an inner width of
  // 146, position 50 of 0..100 fills 73 pixels.
  const int64_t span = int64_t{fMax} - fMin, done = int64_t{fPosition} - fMin;
  if (fOrientation == pbHorizontal) {
    const int64_t w = (int64_t{inner.Right} - inner.Left) * done / span;
    return TRect{inner.Left, inner.Top, inner.Left + static_cast<int32_t>(w), inner.Bottom};
  }
  const int64_t h = (int64_t{inner.Bottom} - inner.Top) * done / span;
  return TRect{inner.Left, inner.Bottom - static_cast<int32_t>(h), inner.Right, inner.Bottom};
}

void TProgressBar::Paint() {
  TCanvas* c = Canvas();
  TRect r{0, 0, ClientWidth(), ClientHeight()};
  Fill(c, r, clBtnFace);
  DrawEdge(c, r, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
  const TRect f = FilledRect();
  if (f.Right > f.Left && f.Bottom > f.Top) Fill(c, f, clHighlight);
}

}  // namespace plat
