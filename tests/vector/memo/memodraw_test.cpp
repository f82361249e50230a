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

TEST(MemoDraw, FormattedStringBreaksLinesAndLeavesThePictureAlone) {
  TDrawVect v;
  v.IEBitmap()->Allocate(200, 100, ie24RGB);
  v.IEBitmap()->Fill(0xFFFFFF);
  const int32_t h = v.AddNewObject(iekMEMO, TRect{10, 10, 70, 90}, clBlack);
  v.SetObjText(h, "one two three four");
  v.SetObjBrushColor(h, clRed);
  const std::string s = v.GetMemoFormattedString(h);
  EXPECT_NE(s.find('\n'), std::string::npos) << s;
  std::string joined = s;
  std::erase(joined, '\n');
  EXPECT_EQ(joined, "one two three four");
  EXPECT_EQ(Ink(*v.IEBitmap()), (TRect{0, 0, -1, -1}));
}
