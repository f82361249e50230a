// The grid's morphing sequence between the images of two vector views,
// installed by the vector library's start-up.
#include <gtest/gtest.h>

#include <vector>

#include "imaging/views/imagegrid.h"
#include "tests/vector/objects/vectfixture.h"

using namespace ie;
using namespace vecttest;

namespace {

struct TMorphView {
  TMorphView(TColor Color, int32_t Shift) {
    v.IEBitmap()->Allocate(64, 48, ie24RGB);
    v.IEBitmap()->Fill(Color);
    v.AddNewObject(iekLINE, TRect{10 + Shift, 10, 30 + Shift, 20}, 0);
    v.AddNewObject(iekBOX, TRect{5, 30, 50, 40 + Shift}, 0);
  }
  TTestVect v;
};

TRGB PixelOf(TRedarAzMView& g, int32_t idx, int32_t x, int32_t y) {
  TIEBitmap b;
  g.CopyToIEBitmap(idx, &b);
  return b.GetPixels_ie24RGB(x, y);
}

}  // namespace

TEST(VectMorph, SequenceRunsFromSourceToTarget) {
  TMorphView red(0x0000FF, 0), blue(0xFF0000, 0);
  TRedarAzMView g(nullptr);
  g.CreateMorphingSequence(&red.v, &blue.v, 4);
  // The source, FramesCount - 1 blends, the target.
  ASSERT_EQ(g.ImageCount(), 5);
  EXPECT_EQ(PixelOf(g, 0, 32, 24), (TRGB{0, 0, 255}));
  EXPECT_EQ(PixelOf(g, 4, 32, 24), (TRGB{255, 0, 0}));
  // With the same frames on both sides the warps move nothing and the
  // blends go from red to blue: the first blend keeps all of the forward
  // picture, the others less and less.
  std::vector<int> reds, blues;
  for (int32_t i = 1; i <= 3; ++i) {
    const TRGB p = PixelOf(g, i, 32, 24);
    reds.push_back(p.r);
    blues.push_back(p.b);
  }
  EXPECT_EQ(reds[0], 255);
  EXPECT_GT(reds[0], reds[1]);
  EXPECT_GT(reds[1], reds[2]);
  EXPECT_LT(blues[0], blues[1]);
  EXPECT_LT(blues[1], blues[2]);
}

TEST(VectMorph, WarpedFramesDifferFromBothEnds) {
  TMorphView a(0x00FF00, 0), b(0x00FF00, 12);
  // A feature to move: a dark square under the first object.
  for (int32_t y = 8; y < 22; ++y)
    for (int32_t x = 8; x < 32; ++x) a.v.IEBitmap()->SetPixels_ie24RGB(x, y, TRGB{0, 0, 0});
  TRedarAzMView g(nullptr);
  g.CreateMorphingSequence(&a.v, &b.v, 3);
  ASSERT_EQ(g.ImageCount(), 4);
  // The first blend is the forward warp alone: the frames moved, so the
  // dark square moved with them.
  TIEBitmap first, warped;
  g.CopyToIEBitmap(0, &first);
  g.CopyToIEBitmap(1, &warped);
  ASSERT_EQ(warped.Width(), first.Width());
  int differing = 0;
  for (int32_t y = 0; y < first.Height(); ++y)
    for (int32_t x = 0; x < first.Width(); ++x)
      if (!(first.GetPixels_ie24RGB(x, y) == warped.GetPixels_ie24RGB(x, y))) ++differing;
  EXPECT_GT(differing, 10);
}

TEST(VectMorph, NothingWithoutMatchingObjectsOr24BitImages) {
  TMorphView a(0x00FF00, 0), b(0x0000FF, 3);
  TRedarAzMView g(nullptr);
  // Different object counts.
  b.v.AddNewObject(iekBOX, TRect{1, 1, 2, 2}, 0);
  g.CreateMorphingSequence(&a.v, &b.v, 4);
  EXPECT_EQ(g.ImageCount(), 0);
  // No objects at all.
  TTestVect e1, e2;
  e1.IEBitmap()->Allocate(8, 8, ie24RGB);
  e2.IEBitmap()->Allocate(8, 8, ie24RGB);
  g.CreateMorphingSequence(&e1, &e2, 4);
  EXPECT_EQ(g.ImageCount(), 0);
  // An image that is not 24-bit.
  TMorphView c(0x00FF00, 0), d(0x0000FF, 0);
  d.v.IEBitmap()->Allocate(64, 48, ie8g);
  g.CreateMorphingSequence(&c.v, &d.v, 4);
  EXPECT_EQ(g.ImageCount(), 0);
  g.CreateMorphingSequence(nullptr, &d.v, 4);
  EXPECT_EQ(g.ImageCount(), 0);
}

// The feature lines are the objects' bounding rectangles, corner to corner:
// a line drawn right to left or upwards in one view matches the same line
// drawn the other way in the other, so nothing moves.
TEST(VectMorph, ObjectsDrawnEitherWayGiveTheSameRectangles) {
  TTestVect a, b;
  for (TTestVect* v : {&a, &b}) {
    v->IEBitmap()->Allocate(64, 48, ie24RGB);
    v->IEBitmap()->Fill(0x00FF00);
  }
  // A feature that a reversed line would turn round: a dark corner.
  for (int32_t y = 8; y < 16; ++y)
    for (int32_t x = 8; x < 20; ++x) a.IEBitmap()->SetPixels_ie24RGB(x, y, TRGB{0, 0, 0});
  a.AddNewObject(iekLINE, TRect{8, 8, 40, 30}, 0);
  a.AddNewObject(iekLINE, TRect{10, 40, 50, 44}, 0);
  b.AddNewObject(iekLINE, TRect{40, 30, 8, 8}, 0);
  b.AddNewObject(iekLINE, TRect{50, 44, 10, 40}, 0);
  TRedarAzMView g(nullptr);
  g.CreateMorphingSequence(&a, &b, 3);
  ASSERT_EQ(g.ImageCount(), 4);
  // The first blend is the forward warp alone, which moved nothing.
  TIEBitmap first, warped;
  g.CopyToIEBitmap(0, &first);
  g.CopyToIEBitmap(1, &warped);
  int differing = 0;
  for (int32_t y = 0; y < first.Height(); ++y)
    for (int32_t x = 0; x < first.Width(); ++x)
      if (!(first.GetPixels_ie24RGB(x, y) == warped.GetPixels_ie24RGB(x, y))) ++differing;
  EXPECT_EQ(differing, 0);
}
