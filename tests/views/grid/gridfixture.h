// A thumbnail grid shown in a form on the offscreen screen, and builders of
// the small images the grid tests store.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "imaging/views/imagegrid.h"
#include "platform/windowing/application.h"
#include "platform/windowing/forms.h"

namespace gridtest {

using namespace ie;

// Exposes the protected parts the tests drive.
class TestGrid : public TRedarAzMView {
 public:
  explicit TestGrid(TComponent* AOwner = nullptr) : TRedarAzMView(AOwner) {}
  using TRedarAzMView::ScrollCode;
};

inline void Flush() {
  for (int i = 0; i < 3; ++i) Application->ProcessMessages();
}

// A borderless grid of client size W x H in a shown form.
struct ShownGrid {
  std::unique_ptr<TForm> form;
  TestGrid* grid = nullptr;
  ShownGrid(int32_t W, int32_t H) {
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, W + 100, H + 100);
    grid = new TestGrid(form.get());
    grid->SetBorderStyle(bsNone);
    grid->SetParent(form.get());
    grid->SetBounds(0, 0, W, H);
    form->Show();
    Flush();
  }
};

// A W x H 24-bit image filled with one colour (0xRRGGBB).
inline std::unique_ptr<TIEBitmap> Solid(int32_t W, int32_t H, uint32_t rgb) {
  auto b = std::make_unique<TIEBitmap>(W, H, ie24RGB);
  b->Fill(static_cast<double>(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF)));
  return b;
}

// Pixel (x, y) of a 24-bit image as 0xRRGGBB.
inline uint32_t Px(TIEBitmap* b, int32_t x, int32_t y) {
  const TRGB p = b->GetPixels_ie24RGB(x, y);
  return (uint32_t{p.r} << 16) | (uint32_t{p.g} << 8) | p.b;
}

}  // namespace gridtest
