// Memo objects drawn by the vector view through the editor control: the
// text lands inside the object's frame and the object keeps its text, with
// the format the drawing made for it.
#include <gtest/gtest.h>

#include "tests/vector/drawing/drawfixture.h"

using namespace ie;
using namespace drawtest;

TEST(MemoDraw, MemoTextLandsInItsFrameAndStaysWithTheObject) {
  TDrawVect v;
  const int32_t h = v.AddNewObject(iekMEMO, TRect{20, 10, 140, 70}, clBlack);
  v.SetObjText(h, "memo text that wraps");
  v.SetObjBrushStyle(h, bsClear);
  auto b = Sheet(200, 100);
  v.DrawObjectsToBitmap(b.get(), false, false);
  const TRect ink = Ink(*b);
  EXPECT_GE(ink.Left, 20);
  EXPECT_GE(ink.Top, 10);
  EXPECT_LE(ink.Right, 140);
  EXPECT_LE(ink.Bottom, 70);
  EXPECT_GT(ink.Right - ink.Left, 20);

  const TIEVObject& o = v.GetObjRecord(h);
  ASSERT_TRUE(o.Text.has_value());
  EXPECT_EQ(*o.Text, "memo text that wraps");
  ASSERT_TRUE(o.TextFormat.has_value());
  EXPECT_EQ(o.TextFormat->size(), 1u);
  EXPECT_EQ(o.TextFormatRef->size(), o.Text->size());
}
