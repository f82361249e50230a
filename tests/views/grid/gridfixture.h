// A thumbnail grid shown in a form on the offscreen screen, and builders of
// the small images the grid tests store.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "imaging/views/imagegrid.h"
#include "platform/windowing/application.h"
#include "platform/windowing/forms.h"
#include "platform/windowing/keys.h"

namespace gridtest {

using namespace ie;

// Exposes the protected parts the tests drive.
class TestGrid : public TRedarAzMView {
 public:
  explicit TestGrid(TComponent* AOwner = nullptr) : TRedarAzMView(AOwner) {}
  using TRedarAzMView::DragScrollTick;
  using TRedarAzMView::DragScrollTimer;
  using TRedarAzMView::ScrollCode;
};

// Left-button input as the platform delivers it: the pointer position and
// button state the grid reads live, the message with its key flags (MK_SHIFT,
// MK_CONTROL), and the capture taken at the press and given up with the
// button. Points are client coordinates of the grid.
struct LeftButton {
  TWinControl* target;
  void Pointer(int32_t x, int32_t y) const {
    const TPoint s = target->ClientToScreen(plat::Point(x, y));
    SetCursorPos(s.X, s.Y);
  }
  void Down(int32_t x, int32_t y, uint16_t keys = 0) const {
    Pointer(x, y);
    SetInputKeyState(VK_LBUTTON, true);
    target->Perform(WM_LBUTTONDOWN, MK_LBUTTON | keys, PointToLParam(x, y));
  }
  void Move(int32_t x, int32_t y, uint16_t keys = 0) const {
    Pointer(x, y);
    target->Perform(WM_MOUSEMOVE, MK_LBUTTON | keys, PointToLParam(x, y));
  }
  void Up(int32_t x, int32_t y, uint16_t keys = 0) const {
    Pointer(x, y);
    SetInputKeyState(VK_LBUTTON, false);
    ReleaseCapture();
    target->Perform(WM_LBUTTONUP, keys, PointToLParam(x, y));
  }
  void Click(int32_t x, int32_t y, uint16_t keys = 0) const {
    Down(x, y, keys);
    Up(x, y, keys);
  }
  void DoubleClick(int32_t x, int32_t y) const {
    Click(x, y);
    Pointer(x, y);
    SetInputKeyState(VK_LBUTTON, true);
    target->Perform(WM_LBUTTONDBLCLK, MK_LBUTTON, PointToLParam(x, y));
    Up(x, y);
  }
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

// A shown W x H grid without scroll bars holding n 20 x 20 grey images in
// 40 x 40 cells 4 apart (a column or row every 44 pixels, the first at 4),
// gridWidth columns; nothing selected. Clicks and drags go through mouse.
struct CellGrid {
  ShownGrid s;
  TestGrid& g;
  LeftButton mouse;
  CellGrid(int32_t n, int32_t gridWidth, int32_t W, int32_t H) : s(W, H), g(*s.grid), mouse{s.grid} {
    g.SetScrollBars(ssNone);
    g.SetThumbWidth(40);
    g.SetThumbHeight(40);
    g.SetGridWidth(gridWidth);
    auto pic = Solid(20, 20, 0x808080);
    for (int32_t i = 0; i < n; ++i) g.AppendImage(pic.get());
    g.Deselect();
  }
  // Client point of the centre of image idx's cell.
  int32_t X(int32_t idx) const { return g.ImageX(idx) - g.ViewX() + 20; }
  int32_t Y(int32_t idx) const { return g.ImageY(idx) - g.ViewY() + 20; }
  // The selected images, ascending.
  std::vector<int32_t> Selection() const {
    std::vector<int32_t> r;
    for (int32_t i = 0; i < g.ImageCount(); ++i)
      if (g.IsSelected(i)) r.push_back(i);
    return r;
  }
};

}  // namespace gridtest
