// Plane geometry of the views and vector objects: polygons, outline
// distances, fitting, cover rectangles, zoom steps, point rotation, Bezier
// points and EXIF orientation.
#include "imaging/model/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "imaging/model/iebitmap.h"

using namespace ie;

TEST(Polygon, EdgesOnTheLeftAndTopAreInsideOnTheRightAndBottomOutside) {
  const std::vector<TPoint> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  struct Case {
    int32_t x, y;
    bool inside;
  };
  const Case cases[] = {{5, 5, true},   {0, 5, true},   {5, 0, true},   {10, 5, false},
                        {5, 10, false}, {-1, 5, false}, {5, 11, false}, {0, 0, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(IEPointInPolygon(c.x, c.y, square), c.inside) << c.x << "," << c.y;
    // The scaled test with an identity mapping agrees.
    EXPECT_EQ(IEPointInScaledPolygon(c.x, c.y, square.data(), 4, 0, 0, 0, 0, 1, 1), c.inside);
  }
  EXPECT_FALSE(IEPointInPolygon(0, 0, {}));
  EXPECT_FALSE(IEPointInScaledPolygon(0, 0, square.data(), 0, 0, 0, 0, 0, 1, 1));
  // Scaled: the square mapped to (100,100)-(120,120) by origin 0, scale 2,
  // offset 100.
  EXPECT_TRUE(IEPointInScaledPolygon(110, 110, square.data(), 4, 0, 0, 100, 100, 2, 2));
  EXPECT_FALSE(IEPointInScaledPolygon(5, 5, square.data(), 4, 0, 0, 100, 100, 2, 2));
  // A concave (U-shaped) outline: the notch is outside.
  const std::vector<TPoint> u{{0, 0}, {3, 0}, {3, 8}, {6, 8}, {6, 0}, {9, 0}, {9, 10}, {0, 10}};
  EXPECT_TRUE(IEPointInPolygon(1, 5, u));
  EXPECT_FALSE(IEPointInPolygon(4, 5, u));
  EXPECT_TRUE(IEPointInPolygon(4, 9, u));
}

TEST(OutlineDistance, RectangleSidesFillAndPenWidth) {
  // Outline only: distance to the nearest side.
  EXPECT_DOUBLE_EQ(IEDistPointToRectangle(5, 5, 0, 0, 100, 100, false, 1), 5.0);
  EXPECT_DOUBLE_EQ(IEDistPointToRectangle(50, 103, 0, 0, 100, 100, false, 1), 3.0);
  // Filled: inside is 0.
  EXPECT_DOUBLE_EQ(IEDistPointToRectangle(50, 50, 0, 0, 100, 100, true, 1), 0.0);
  // Pen width 5 shifts the rectangle by -2..2 diagonally.
  EXPECT_DOUBLE_EQ(IEDistPointToRectangle(50, 104, 0, 0, 100, 100, false, 5), 2.0);
  // A negative pen width measures nothing.
  EXPECT_DOUBLE_EQ(IEDistPointToRectangle(50, 50, 0, 0, 100, 100, false, -3), IENoDistance);
}

TEST(OutlineDistance, EllipseMeasuresEveryPieceIncludingTheClosingOne) {
  // A circle of radius 100 around (100, 100), outline only: n = 628 div 8 =
  // 78 pieces. Point 0 is (200, 100), point 1 lies below it on screen and
  // point 77 above it; the closing piece runs from point 77 back to point 0.
  // A point just outside near angle 0 and below the axis lies beside the
  // first piece (distance 2).
  const double nearStart = IEDistPointToEllipse(202, 103, 0, 0, 200, 200, false, 1);
  EXPECT_DOUBLE_EQ(nearStart, 2.0);
  // The same point mirrored above the axis lies beside the closing piece:
  // the outline is measured all the way round, so the distance is the same
  // (without the closing piece it would be 3, to point 0).
  EXPECT_DOUBLE_EQ(IEDistPointToEllipse(202, 97, 0, 0, 200, 200, false, 1), nearStart);
  // On the outline at the top, and the centre of an outline-only ellipse.
  EXPECT_LE(IEDistPointToEllipse(100, 0, 0, 0, 200, 200, false, 1), 1.0);
  EXPECT_GE(IEDistPointToEllipse(100, 100, 0, 0, 200, 200, false, 1), 98.0);
  // Filled: spokes from the centre; the centre itself is on every spoke.
  EXPECT_DOUBLE_EQ(IEDistPointToEllipse(100, 100, 0, 0, 200, 200, true, 1), 0.0);
  // Distances are whole numbers.
  const double d = IEDistPointToEllipse(150, 37, 0, 0, 200, 200, false, 3);
  EXPECT_DOUBLE_EQ(d, std::trunc(d));
  EXPECT_DOUBLE_EQ(IEDistPointToEllipse(0, 0, 0, 0, 200, 200, false, -3), IENoDistance);
}

TEST(Fitting, FitSize) {
  int32_t w = -1, h = -1;
  IEFitSize(0, 10, 100, 100, w, h);
  EXPECT_EQ(w, -1);
  EXPECT_EQ(h, -1);
  IEFitSize(400, 200, 100, 100, w, h);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 50);
  IEFitSize(10, 20, 100, 100, w, h);  // enlarges too
  EXPECT_EQ(w, 50);
  EXPECT_EQ(h, 100);
  IEFitSize(1000, 1, 10, 10, w, h);  // never below 1
  EXPECT_EQ(w, 10);
  EXPECT_EQ(h, 1);
}

TEST(Fitting, FitRectTable) {
  struct Case {
    const char* name;
    int32_t iw, ih, bw, bh, x, y;
    bool enlarge, shrink, ch, cv;
    int32_t percent;
    bool invert;
    TRect expected;
  };
  const Case cases[] = {
      {"shrink wide into square, centred",
       400,
       200,
       100,
       100,
       0,
       0,
       false,
       true,
       true,
       true,
       0,
       false,
       {0, 25, 100, 75}},
      {"no shrink keeps the size", 400, 200, 100, 100, 0, 0, false, false, false, false, 0, false, {0, 0, 400, 200}},
      {"enlarge small, placed", 50, 25, 100, 100, 10, 20, true, true, false, false, 0, false, {10, 20, 110, 70}},
      {"small without enlarge, centred", 50, 25, 100, 100, 0, 0, false, true, true, true, 0, false, {25, 37, 75, 62}},
      {"invert covers the box", 400, 200, 100, 100, 0, 0, false, true, true, true, 0, true, {-50, 0, 150, 100}},
      {"empty image", 0, 200, 100, 100, 7, 8, true, true, true, true, 0, false, {7, 8, 0, 0}},
      {"empty box", 400, 200, 100, 0, 7, 8, true, true, true, true, 0, false, {7, 8, 0, 0}},
      // Percent 50: half of the width fills the box; the height (100)
      // still fits.
      {"percent 50", 400, 200, 100, 100, 0, 0, false, true, false, false, 50, false, {0, 0, 200, 100}},
      // Percent 60: the height would overflow, so the height is fitted.
      {"percent 60 falls back", 400, 200, 100, 100, 0, 0, false, true, false, false, 60, false, {0, 0, 200, 100}},
      // Percent 100 (and more) would scale without bound: the fallback,
      // not a division by zero.
      {"percent 100", 400, 200, 100, 100, 0, 0, false, true, false, false, 100, false, {0, 0, 200, 100}},
      {"percent 150", 400, 200, 100, 100, 0, 0, false, true, false, false, 150, false, {0, 0, 200, 100}},
      {"percent 100 height-limited", 200, 400, 100, 100, 0, 0, false, true, false, false, 100, false, {0, 0, 100, 200}},
  };
  for (const Case& c : cases) {
    TRect r{-1, -1, -1, -1};
    IECalcFitRect(c.iw, c.ih, c.bw, c.bh, c.x, c.y, c.enlarge, c.shrink, c.ch, c.cv, c.percent, c.invert, r);
    EXPECT_EQ(r, c.expected) << c.name << ": " << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom;
  }
}

TEST(Fitting, FitSizeAndCoverRect) {
  TSize s;
  IECalcFitSize(50, 50, 100, 100, false, false, s);
  EXPECT_EQ(s, (TSize{50, 50}));
  IECalcFitSize(50, 50, 100, 100, true, false, s);
  EXPECT_EQ(s, (TSize{100, 100}));
  IECalcFitSize(300, 100, 100, 100, false, false, s);
  EXPECT_EQ(s, (TSize{100, 33}));

  TRect r;
  IEAspectCoverRect(Rect(0, 0, 100, 100), 2, 1, 1000, 1000, r);
  EXPECT_EQ(r, Rect(-50, 0, 150, 100));
  IEAspectCoverRect(Rect(0, 0, 100, 100), 1, 2, 1000, 1000, r);
  EXPECT_EQ(r, Rect(0, -50, 100, 150));
  // The box is limited by the maxima and starts at 0 at least.
  IEAspectCoverRect(Rect(-20, 10, 300, 110), 1, 1, 200, 1000, r);
  EXPECT_EQ(r, Rect(0, -40, 200, 160));
  // No aspect: the box itself.
  IEAspectCoverRect(Rect(0, 0, 100, 50), 0, 1, 1000, 1000, r);
  EXPECT_EQ(r, Rect(0, 0, 100, 50));
}

TEST(Zoom, Steps) {
  struct Case {
    bool in;
    double current, fit, expected;
  };
  const Case cases[] = {
      {true, 100, 0, 125},       {true, 24, 0, 30},    {true, 25, 0, 50},     {true, 299, 0, 400},
      {true, 300, 0, 400},       {false, 100, 0, 75},  {false, 6, 0, 5},      {false, 5, 0, 1},
      {false, 5.9, 0, 1},        {false, 400, 0, 300}, {false, 26, 0, 25},    {true, 1, 0, 5},
      {true, 100, 110, 110},     {false, 100, 80, 80}, {true, 100, 125, 125}, {true, 100, 130, 125},
      {true, 110.5, 110.7, 125},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(IEGetNextZoom(c.in, c.current, c.fit), c.expected)
        << (c.in ? "in from " : "out from ") << c.current << " fit " << c.fit;
}

TEST(Points, RotateBezierAndRectangles) {
  std::vector<TPoint> pts{{10, 0}, {0, 10}, {-10, 0}};
  // 90 degrees counter-clockwise on screen: right goes up.
  IERotatePoints(pts, 90, 0, 0);
  EXPECT_EQ(pts[0], (TPoint{0, -10}));
  EXPECT_EQ(pts[1], (TPoint{10, 0}));
  EXPECT_EQ(pts[2], (TPoint{0, 10}));
  std::vector<TPoint> c{{15, 5}};
  IERotatePoints(c, 180, 10, 5);
  EXPECT_EQ(c[0], (TPoint{5, 5}));

  TPoint b[4];
  IEBezierPoints({0, 0}, {0, 0}, {100, 100}, {100, 100}, b, 4);
  EXPECT_EQ(b[3], (TPoint{100, 100}));  // ends on P3, P0 not emitted
  EXPECT_EQ(b[1], (TPoint{50, 50}));
  EXPECT_EQ(b[0], (TPoint{16, 16}));  // 15.625 rounds to 16

  TRect r{10, 10, 20, 20};
  IEAddPointToRect(r, 5, 25);
  EXPECT_EQ(r, Rect(5, 10, 20, 25));
  IEAddPointToRect(r, 30, 0);
  EXPECT_EQ(r, Rect(5, 0, 30, 25));
  EXPECT_EQ(IEMakeRectangle(1, 2, 3, 4), (TIERectangle{1, 2, 3, 4}));
}

// An asymmetric 3 x 2 picture with the cells named
//   A B C
//   D E F
// stored in each EXIF orientation. The expected upright layouts were taken
// from a JPEG made of 8 x 8 blocks in this pattern, tagged with each
// orientation and brought upright by an independent lossless JPEG tool.
TEST(Orientation, EachValueOnAnAsymmetricImage) {
  struct Case {
    int32_t orientation;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {1, {"ABC", "DEF"}},     {2, {"CBA", "FED"}},     {3, {"FED", "CBA"}},     {4, {"DEF", "ABC"}},
      {5, {"AD", "BE", "CF"}}, {6, {"DA", "EB", "FC"}}, {7, {"FC", "EB", "DA"}}, {8, {"CF", "BE", "AD"}},
      {0, {"ABC", "DEF"}},     {9, {"ABC", "DEF"}},
  };
  auto colourOf = [](char name) {
    TRGB c;
    c.r = static_cast<uint8_t>(10 * (name - 'A' + 1));
    c.g = static_cast<uint8_t>(255 - 20 * (name - 'A'));
    c.b = static_cast<uint8_t>(name);
    return c;
  };
  for (const TIEPixelFormat format : {ie24RGB, ie8g}) {
    for (const Case& c : cases) {
      TIEBitmap bmp(3, 2, format);
      const char* layout[2] = {"ABC", "DEF"};
      for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) {
          if (format == ie24RGB)
            bmp.SetPixels_ie24RGB(x, y, colourOf(layout[y][x]));
          else
            bmp.SetPixels_ie8(x, y, static_cast<uint8_t>(layout[y][x]));
        }
      IEApplyOrientation(&bmp, c.orientation);
      ASSERT_EQ(bmp.Height(), static_cast<int32_t>(c.rows.size())) << "orientation " << c.orientation;
      ASSERT_EQ(bmp.Width(), static_cast<int32_t>(c.rows[0].size())) << "orientation " << c.orientation;
      for (int32_t y = 0; y < bmp.Height(); ++y) {
        std::string row;
        for (int32_t x = 0; x < bmp.Width(); ++x) {
          if (format == ie24RGB) {
            const TRGB p = bmp.GetPixels_ie24RGB(x, y);
            row += static_cast<char>(p.b);
            EXPECT_EQ(p, colourOf(static_cast<char>(p.b)));
          } else {
            row += static_cast<char>(bmp.GetPixels_ie8(x, y));
          }
        }
        EXPECT_EQ(row, c.rows[static_cast<size_t>(y)]) << "orientation " << c.orientation << " row " << y;
      }
    }
  }
  IEApplyOrientation(nullptr, 6);  // nothing to do
}
