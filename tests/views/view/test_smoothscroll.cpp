// Smooth scrolling: eased steps towards the destination, stopping when a
// step changes nothing or when the zoom changes.
#include <gtest/gtest.h>

#include <vector>

#include "viewfixture.h"

using namespace ie;
using namespace viewtest;

TEST(SmoothScroll, EasedStepsStopAndImmediateMode) {
  ShownView s(100, 80);
  s.SetImage(2000, 100);
  TRedarAzView* v = s.view;
  ASSERT_EQ(v->ViewX(), 0);
  v->SetViewXYSmooth(800, 0);
  ASSERT_NE(v->SmoothScrollTimer(), nullptr);
  EXPECT_EQ(v->SmoothScrollTimer()->Interval(), 30);
  std::vector<int32_t> seen{v->ViewX()};
  for (int i = 0; i < 200 && v->SmoothScrollTimer(); ++i) {
    v->SmoothScrollStep();
    seen.push_back(v->ViewX());
  }
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen[0], 100);
  EXPECT_EQ(seen[1], 188);
  EXPECT_EQ(seen[2], 264);
  // Stopped when a step no longer moved: short of 800 by at most half the
  // divisor (rounding to nearest).
  EXPECT_EQ(v->SmoothScrollTimer(), nullptr);
  EXPECT_EQ(seen.back(), seen[seen.size() - 2]);
  EXPECT_GE(seen.back(), 800 - 4);

  // A zoom change stops a running smooth scroll.
  v->SetViewXYSmooth(0, 0);
  ASSERT_NE(v->SmoothScrollTimer(), nullptr);
  v->SetZoom(200);
  EXPECT_EQ(v->SmoothScrollTimer(), nullptr);

  // Divisor 0: at once, no timer.
  v->SetZoom(100);
  v->SetSmoothScrollValue(0);
  v->SetViewXYSmooth(300, 0);
  EXPECT_EQ(v->ViewX(), 300);
  EXPECT_EQ(v->SmoothScrollTimer(), nullptr);
}
