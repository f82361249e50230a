// The palette dialog: its layout, the cell under the mouse, painting, and
// picking a colour through a modal run.
#include "imaging/model/palettedialog.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/windowing/timers.h"

using namespace ie;

namespace {

std::vector<TRGB> Ramp(int n) {
  std::vector<TRGB> p(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    p[static_cast<size_t>(i)].r = static_cast<uint8_t>(i);
    p[static_cast<size_t>(i)].g = static_cast<uint8_t>(255 - i);
    p[static_cast<size_t>(i)].b = 7;
  }
  return p;
}

// The centre of cell i.
int32_t CellX(int i) { return 16 * (i % 32) + 8; }
int32_t CellY(int i) { return 16 * (i / 32) + 8; }

}  // namespace

TEST(PaletteDialog, LayoutAndDefaults) {
  TRedarAzPaletteDialog dlg(nullptr);
  EXPECT_EQ(dlg.Caption(), "Palette");
  EXPECT_EQ(dlg.Width(), 520);
  EXPECT_EQ(dlg.Height(), 199);
  EXPECT_EQ(dlg.BorderStyle(), bsDialog);
  EXPECT_EQ(dlg.BorderIcons(), TBorderIcons{biSystemMenu});
  EXPECT_EQ(dlg.Position(), poScreenCenter);
  ASSERT_NE(dlg.ButtonCancel, nullptr);
  EXPECT_EQ(dlg.ButtonCancel->Left(), 4);
  EXPECT_EQ(dlg.ButtonCancel->Top(), 136);
  EXPECT_EQ(dlg.ButtonCancel->Caption(), "&Cancel");
  EXPECT_TRUE(dlg.ButtonCancel->Cancel());
  EXPECT_EQ(dlg.ButtonCancel->ModalResult(), mrCancel);
  EXPECT_EQ(dlg.NumCol(), -1);
}

TEST(PaletteDialog, MouseNamesTheCellAndPaintingOutlinesIt) {
  const std::vector<TRGB> pal = Ramp(256);
  TRedarAzPaletteDialog dlg(nullptr);
  dlg.SetPalette(pal, 256);
  // A click before any cell was under the mouse does nothing.
  dlg.FormClick(&dlg);
  EXPECT_EQ(dlg.ModalResult(), mrNone);

  dlg.FormMouseMove(&dlg, {}, CellX(40), CellY(40));
  EXPECT_EQ(dlg.NumCol(), 40);
  // Right of the 32nd column there is no cell (the row arithmetic alone
  // would name cell 32 of the next row).
  dlg.FormMouseMove(&dlg, {}, 16 * 32 + 4, CellY(0));
  EXPECT_EQ(dlg.NumCol(), 40);
  // Below the 8 rows of 256 entries there is no cell either.
  dlg.FormMouseMove(&dlg, {}, CellX(0), 16 * 8 + 4);
  EXPECT_EQ(dlg.NumCol(), 40);

  TBitmap b(520, 140, pf24bit);
  b.Canvas()->Brush()->SetColor(clBtnFace);
  b.Canvas()->FillRect(Rect(0, 0, 520, 140));
  dlg.PaintCells(b.Canvas());
  // Cell 40 is column 8, row 1: the rectangle (129, 17, 144, 32).
  EXPECT_EQ(b.Canvas()->Pixels(129, 17), clBlack);
  EXPECT_EQ(b.Canvas()->Pixels(143, 31), clBlack);
  EXPECT_EQ(b.Canvas()->Pixels(136, 24), static_cast<TColor>(RGB(40, 215, 7)));
  // Other cells are outlined in white, and 8 rows of 32 are painted.
  EXPECT_EQ(b.Canvas()->Pixels(1, 1), clWhite);
  EXPECT_EQ(b.Canvas()->Pixels(CellX(255), CellY(255)), static_cast<TColor>(RGB(255, 0, 7)));
  EXPECT_EQ(b.Canvas()->Pixels(CellX(0), 16 * 8 + 8), ColorToRGB(clBtnFace));

  dlg.FormClick(&dlg);
  EXPECT_EQ(dlg.ModalResult(), mrOk);
  EXPECT_EQ(dlg.SelCol, static_cast<TColor>(RGB(40, 215, 7)));
}

TEST(PaletteDialog, CountIsLimitedToTheEntriesGiven) {
  const std::vector<TRGB> pal = Ramp(16);
  TRedarAzPaletteDialog dlg(nullptr);
  dlg.SetPalette(pal, 300);
  dlg.FormMouseMove(&dlg, {}, CellX(20), CellY(20));
  EXPECT_EQ(dlg.NumCol(), -1);
  dlg.FormMouseMove(&dlg, {}, CellX(15), CellY(15));
  EXPECT_EQ(dlg.NumCol(), 15);
}

TEST(PaletteDialog, ExecutePicksTheClickedColourOrCancels) {
  const std::vector<TRGB> pal = Ramp(256);
  TRedarAzPaletteDialog dlg(nullptr);
  dlg.SetPalette(pal, 256);
  // The user's moves and click arrive from the loop while the dialog is
  // modal.
  TTimer user(nullptr);
  user.SetInterval(10);
  user.OnTimer = [&](TObject*) {
    user.SetEnabled(false);
    dlg.OnMouseMove(&dlg, {}, CellX(40), CellY(40));
    dlg.OnClick(&dlg);
  };
  user.SetEnabled(true);
  EXPECT_TRUE(dlg.Execute());
  EXPECT_EQ(dlg.NumCol(), 40);
  EXPECT_EQ(dlg.SelCol, static_cast<TColor>(RGB(40, 215, 7)));

  TRedarAzPaletteDialog second(nullptr);
  second.SetPalette(pal, 256);
  user.OnTimer = [&](TObject*) {
    user.SetEnabled(false);
    second.ButtonCancel->Click();
  };
  user.SetEnabled(true);
  EXPECT_FALSE(second.Execute());
  EXPECT_EQ(second.NumCol(), -1);
}
