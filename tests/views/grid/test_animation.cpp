#include <gtest/gtest.h>

#include "imaging/model/iebitmap.h"
#include "imaging/routines/pixelhelpers.h"
#include "imaging/routines/projectdraw.h"
#include "imaging/views/animation.h"
#include "platform/core/exceptions.h"

using namespace ie;

namespace {

// The smallest concrete animation: images laid side by side, each 40 x 30,
// with a clock the test sets.
class RowAnimation : public TIEAnimation {
 public:
  uint32_t Clock = 1000;
  void Display(TIEBitmap* dest) override {
    for (int32_t i = 0; i < ImageCount(); ++i) {
      TIEAnimationImageInfo* s = GetImages(i);
      s->endAlpha = 255;
      s->endCenterX = 30 + 50 * i;
      s->endCenterY = 25;
      s->endWidth = 40;
      s->endHeight = 30;
      DrawAnimatedImage(dest, i);
    }
  }
  using TIEAnimation::DrawAnimatedImage;

 protected:
  uint32_t Now() override { return Clock; }
};

}  // namespace

TEST(Animation, ImageListAndCurrentImage) {
  RowAnimation a;
  a.InsertImage(0);
  EXPECT_EQ(a.ImageCount(), 1);
  EXPECT_EQ(a.CurrentImage(), 0);
  a.InsertImage(1);
  a.InsertImage(2);
  EXPECT_EQ(a.CurrentImage(), 2);
  // Deleting the current last image makes the new last one current.
  a.DeleteImage(2);
  EXPECT_EQ(a.CurrentImage(), 1);
  a.SetCurrentImage(99);
  EXPECT_EQ(a.CurrentImage(), 1);
  a.SetCurrentImage(-4);
  EXPECT_EQ(a.CurrentImage(), 0);
  // Sizes of 0 or below are ignored; others restart the animation.
  a.SetViewWidth(300);
  a.SetViewWidth(0);
  a.SetViewHeight(-1);
  a.SetDepth(0);
  EXPECT_EQ(a.ViewWidth(), 300);
  EXPECT_EQ(a.ViewHeight(), 0);
  EXPECT_EQ(a.Depth(), 500);
  a.SetImageCount(4);
  EXPECT_EQ(a.ImageCount(), 4);
  EXPECT_EQ(a.CurrentImage(), 0);
  EXPECT_EQ(a.GetImages(4), nullptr);
}

TEST(Animation, EasingAndInterpolation) {
  EXPECT_DOUBLE_EQ(IEAnimationEase(0), 0);
  EXPECT_DOUBLE_EQ(IEAnimationEase(0.5), 0.125 + 0.375 + 0.0375);
  EXPECT_DOUBLE_EQ(IEAnimationEase(1), 1);

  RowAnimation a;
  a.SetViewWidth(200);
  a.SetViewHeight(100);
  a.SetImageCount(1);
  TIEAnimationImageInfo* s = a.GetImages(0);
  s->startCenterX = 0;
  s->endCenterX = 100;
  s->startWidth = s->endWidth = 0;  // nothing to draw
  s->startTime = 1000;
  s->endTime = 1800;
  a.Clock = 1400;  // t = 0.5
  EXPECT_TRUE(a.DrawAnimatedImage(nullptr, 0));
  EXPECT_EQ(s->lastCenterX, 53);  // Trunc(100 * 0.5375)
  // A move of no duration is drawn at its end state, and the end becomes
  // the start.
  s->startTime = s->endTime = 1400;
  EXPECT_FALSE(a.DrawAnimatedImage(nullptr, 0));
  EXPECT_EQ(s->lastCenterX, 100);
  EXPECT_EQ(s->startCenterX, 100);
  // The tick counter wrapping between start and now still counts forward.
  s->startCenterX = 0;
  s->startTime = 0xFFFFFF00u;
  s->endTime = s->startTime + 800;
  a.Clock = 0x00000100u;  // 512 ms later
  a.DrawAnimatedImage(nullptr, 0);
  EXPECT_EQ(s->lastCenterX, static_cast<int32_t>(100 * IEAnimationEase(512.0 / 800)));
}

TEST(Animation, ImagesAreAskedForOnlyWhenVisibleAndNotEmpty) {
  RowAnimation a;
  a.SetViewWidth(200);
  a.SetViewHeight(100);
  a.SetImageCount(1);
  TIEAnimationImageInfo* s = a.GetImages(0);
  s->startTime = s->endTime = a.Clock;
  s->endWidth = s->endHeight = 0;
  EXPECT_NO_THROW(a.DrawAnimatedImage(nullptr, 0));
  // Off the view: no image is needed.
  s->endWidth = 40;
  s->endHeight = 30;
  s->endCenterX = 1000;
  EXPECT_NO_THROW(a.DrawAnimatedImage(nullptr, 0));
  s->endCenterX = 50;
  s->endCenterY = 50;
  try {
    a.DrawAnimatedImage(nullptr, 0);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "GetImageEvent not assigned");
  }
}

TEST(Animation, FindImageAtTriesCurrentThenBelowThenAbove) {
  RowAnimation a;
  a.SetImageCount(4);
  // Images 0, 1 and 3 overlap at (50, 50); image 2 lies elsewhere.
  const TIEQuadCoords big{0, 0, 100, 0, 100, 100, 0, 100};
  a.GetImages(0)->lastCoords = big;
  a.GetImages(1)->lastCoords = big;
  a.GetImages(2)->lastCoords = TIEQuadCoords{200, 0, 300, 0, 300, 100, 200, 100};
  a.GetImages(3)->lastCoords = big;
  a.SetCurrentImage(2);
  EXPECT_EQ(a.FindImageAt(50, 50), 1);  // below the current one, nearest first
  EXPECT_EQ(a.FindImageAt(250, 50), 2);
  a.SetCurrentImage(0);
  EXPECT_EQ(a.FindImageAt(50, 50), 0);
  EXPECT_EQ(a.FindImageAt(500, 500), -1);
  // Without images there is nothing to find and no slider to move.
  RowAnimation empty;
  EXPECT_EQ(empty.FindImageAt(1, 1), -1);
  EXPECT_NO_THROW(empty.MoveScrollbarSliderTo(10));
  EXPECT_EQ(empty.CurrentImage(), 0);
}

TEST(Animation, UprightProjectionIsTheCentredRectangle) {
  // Unturned, the rectangle is W x H round the centre whatever the depth.
  const TIEQuadCoords q = IEProjectCorners(100, 50, 40, 30, 0, 0, 500, 0, 0);
  EXPECT_EQ(q, (TIEQuadCoords{80, 35, 120, 35, 120, 65, 80, 65}));
  // Turned about the vertical axis the near edge grows and the far edge
  // shrinks, and both keep the centre line.
  const TIEQuadCoords t = IEProjectCorners(100, 50, 40, 30, 0, 0, 100, 0, 60);
  EXPECT_LT(t.x1 - t.x0, 40);
  EXPECT_NE(t.y1 - t.y2, t.y0 - t.y3);
  EXPECT_NEAR((t.y0 + t.y3) / 2.0, 50, 1);
  EXPECT_NEAR((t.y1 + t.y2) / 2.0, 50, 1);
}

// The white border round an image is drawn whether the destination is held
// in memory or in a platform bitmap.
TEST(Animation, BorderIsDrawnOnEveryDestination) {
  for (bool platformBitmap : {false, true}) {
    SCOPED_TRACE(platformBitmap);
    RowAnimation a;
    a.SetViewWidth(200);
    a.SetViewHeight(100);
    a.SetImageCount(1);
    TIEBitmap red;
    red.Allocate(40, 30, ie24RGB);
    red.Fill(IERGBToColor(TRGB{0, 0, 255}));
    a.SetupEvents([&red](TObject*, int32_t, TIEBitmap*& image, std::string&) { image = &red; }, nullptr, nullptr);
    a.SetShowBorder(true);
    TIEAnimationImageInfo* s = a.GetImages(0);
    s->startTime = s->endTime = a.Clock;
    s->endAlpha = 255;
    s->endCenterX = 100;
    s->endCenterY = 50;
    s->endWidth = 40;
    s->endHeight = 30;
    TIEBitmap dest;
    dest.Allocate(200, 100, ie24RGB);
    dest.Fill(0);
    if (platformBitmap) dest.Canvas();
    a.DrawAnimatedImage(&dest, 0);
    const TIEQuadCoords& q = s->lastCoords;
    ASSERT_EQ(q, (TIEQuadCoords{80, 35, 120, 35, 120, 65, 80, 65}));
    const TRGB edge = dest.GetPixels_ie24RGB(100, 35), inside = dest.GetPixels_ie24RGB(100, 50);
    EXPECT_TRUE(edge.r == 255 && edge.g == 255 && edge.b == 255) << int(edge.r) << "," << int(edge.g) << "," << int(edge.b);
    EXPECT_TRUE(inside.r >= 250 && inside.g == 0 && inside.b == 0) << int(inside.r) << "," << int(inside.g) << "," << int(inside.b);
  }
}
