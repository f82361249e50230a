// Rulers and angles on pixels: the ticks of a graduated ruler fall every
// tenth of its unit with long ones at whole units, dense ticks (a tiny unit
// or a huge scale) cost no more than the ruler's pixels, a dimension line
// reads left to right whichever way it was drawn, and an angle's arc sits
// on the side its value names.
#include <cmath>
#include <cstring>
#include <set>

#include "drawfixture.h"
#include "imaging/model/iecanvas.h"
#include "platform/graphics/bitmap.h"

using namespace ie;
using namespace drawtest;

namespace {

// A ruler of the given unit from (X1, Y1) to (X2, Y2) at 96 DPI, drawn
// without smoothing into a white 200 x 120 sheet.
std::unique_ptr<TIEBitmap> Ruler(TDrawVect& v, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TIEUnits Unit,
                                 TIEVRulerType Type = iertRULER) {
  PlainTemplate(v);
  v.SetDPIX(96);
  v.SetDPIY(96);
  v.SetObjAntialias(false);
  const int32_t h = v.AddNewObject(iekRULER, Rect(X1, Y1, X2, Y2), 0);
  v.SetObjRulerUnit(h, Unit);
  v.SetObjRulerType(h, Type);
  auto b = Sheet(200, 120);
  v.DrawObjectsToBitmap(b.get(), false, false);
  return b;
}

// The columns with ink in row y between x1 and x2.
std::set<int32_t> InkColumns(TIEBitmap& b, int32_t y, int32_t x1, int32_t x2) {
  std::set<int32_t> s;
  for (int32_t x = x1; x <= x2; ++x)
    if (!IsWhite(Px(b, x, y))) s.insert(x);
  return s;
}

}  // namespace

TEST(VectRuler, TicksEveryTenthOfAUnit) {
  // Millimetres at 96 DPI: a tick every 0.378 pixels, a long one every
  // 3.78. Only the long ticks (12 pixels each side) reach 10 pixels below
  // the line (the numbers are written above it).
  TDrawVect v;
  auto b = Ruler(v, 10, 50, 110, 50, ieuMILLIMETERS);
  std::set<int32_t> longTicks;
  for (int32_t k = 0; 10 + std::trunc(k * 96 / 25.4) <= 110; ++k)
    longTicks.insert(10 + static_cast<int32_t>(std::trunc(k * 96 / 25.4)));
  EXPECT_EQ(InkColumns(*b, 60, 0, 199), longTicks);
  // Half units (8 pixels) reach 7 below, the others (6 pixels) 5 below:
  // at 5 below every pixel of the ruler has a tick.
  EXPECT_EQ(InkColumns(*b, 55, 0, 199).size(), 101u);
  // The numbers 0 .. 26 are written above the line; nothing beyond its ends
  // below it.
  EXPECT_TRUE(InkColumns(*b, 60, 111, 199).empty());
  EXPECT_TRUE(InkColumns(*b, 60, 0, 9).empty());
}

TEST(VectRuler, DenseTicksAreBounded) {
  // Pixels: a tick every 0.1 pixel, so every pixel holds a whole-unit tick.
  {
    TDrawVect v;
    auto b = Ruler(v, 10, 50, 110, 50, ieuPIXELS);
    EXPECT_EQ(InkColumns(*b, 60, 0, 199).size(), 101u);
  }
  // A huge scale (ticks a billionth of a pixel apart and closer): the
  // drawing follows the ruler's pixels and ends.
  for (double scale : {1e9, 1e15, 1e300}) {
    TDrawVect v;
    v.SetScaleFactor(scale);
    auto b = Ruler(v, 10, 50, 110, 50, ieuPIXELS);
    EXPECT_FALSE(InkColumns(*b, 50, 10, 110).empty()) << scale;
  }
  // No scale: the line alone.
  TDrawVect v;
  v.SetScaleFactor(0);
  auto b = Ruler(v, 10, 50, 110, 50, ieuPIXELS);
  const TRect r = Ink(*b);
  EXPECT_EQ(r.Top, 50);
  EXPECT_EQ(r.Bottom, 50);
  // The line from x = 10 up to, not including, x = 110.
  EXPECT_EQ(r.Left, 10);
  EXPECT_EQ(r.Right, 109);
}

TEST(VectRuler, ARulerOfNoLengthDrawsNothing) {
  for (TIEVRulerType t : {iertRULER, iertQUOTEBEGIN, iertQUOTECENTER, iertQUOTEEND}) {
    TDrawVect v;
    auto b = Ruler(v, 40, 40, 40, 40, ieuPIXELS, t);
    EXPECT_EQ(Ink(*b), Rect(0, 0, -1, -1)) << t;
  }
}

TEST(VectRuler, DimensionTextIsNeverUpsideDown) {
  // Drawn left to right or right to left, a centred dimension line shows the
  // same pixels: the text reads left to right in the middle.
  TDrawVect a, b;
  auto ltr = Ruler(a, 30, 50, 150, 50, ieuPIXELS, iertQUOTECENTER);
  auto rtl = Ruler(b, 150, 50, 30, 50, ieuPIXELS, iertQUOTECENTER);
  int32_t differ = 0;
  for (int32_t y = 0; y < 120; ++y)
    for (int32_t x = 0; x < 200; ++x) {
      const TRGB p = Px(*ltr, x, y), q = Px(*rtl, x, y);
      if (p.r != q.r || p.g != q.g || p.b != q.b) ++differ;
    }
  EXPECT_EQ(differ, 0);
  // Some text was written beside the line.
  EXPECT_GT(Ink(*ltr).Bottom, 60);
  // Right to left, the text of a "begin" dimension shows at the second
  // point: at the left, not beside the first point.
  TDrawVect c;
  auto begin = Ruler(c, 190, 50, 10, 50, ieuPIXELS, iertQUOTEBEGIN);
  EXPECT_FALSE(InkColumns(*begin, 56, 11, 40).empty());
  EXPECT_TRUE(InkColumns(*begin, 56, 150, 189).empty());
}

TEST(VectAngle, ArcOnTheSideOfItsValue) {
  auto draw = [](bool Small, bool Reverse) {
    TDrawVect v;
    PlainTemplate(v);
    v.SetObjAntialias(false);
    v.SetObjAngleShowSmall(Small);
    const int32_t h = v.AddNewObject(iekANGLE, Rect(0, 0, 1, 1), 0);
    TIEVObject& o = v.GetObjRecord(h);
    o.AnglePoints = {Point(100, 20), Point(100, 100), Point(180, 100)};
    if (Reverse) std::swap(o.AnglePoints[0], o.AnglePoints[2]);
    v.SetObjRect(h, Rect(100, 20, 180, 100));
    auto b = Sheet(200, 120);
    v.DrawObjectsToBitmap(b.get(), false, false);
    return b;
  };
  // The arc (radius 20 around the vertex) on the small side passes between
  // the sides, up and to the right; on the large side, left of the vertex.
  auto ink = [](TIEBitmap& b, int32_t x, int32_t y) {
    for (int32_t dy = -2; dy <= 2; ++dy)
      for (int32_t dx = -2; dx <= 2; ++dx)
        if (!IsWhite(Px(b, x + dx, y + dy))) return true;
    return false;
  };
  int32_t large = 0;
  for (bool reverse : {false, true}) {
    auto plain = draw(false, reverse);
    const bool isLarge = ink(*plain, 80, 100);
    large += isLarge;
    EXPECT_NE(isLarge, ink(*plain, 114, 86)) << reverse;
    // Asked for the small side, both orders show it.
    auto small = draw(true, reverse);
    EXPECT_TRUE(ink(*small, 114, 86)) << reverse;
    EXPECT_FALSE(ink(*small, 80, 100)) << reverse;
  }
  // One of the two orders turns the long way round.
  EXPECT_EQ(large, 1);
  // With two points placed: one side, no text, no arc.
  TDrawVect v;
  PlainTemplate(v);
  const int32_t h = v.AddNewObject(iekANGLE, Rect(0, 0, 1, 1), 0);
  v.GetObjRecord(h).AnglePoints = {Point(100, 20), Point(100, 100), Point(IEVAngleUnset, IEVAngleUnset)};
  v.SetObjRect(h, Rect(100, 20, 100, 100));
  auto b = Sheet(200, 120);
  v.DrawObjectsToBitmap(b.get(), false, false);
  const TRect r = Ink(*b);
  EXPECT_LE(r.Right - r.Left, 2);
  EXPECT_EQ(r.Top, 20);
  EXPECT_EQ(r.Bottom, 100);
}

// A ruler far longer than its target visits only the ticks that can show
// there (counted as the canvas' drawing calls): one changed byte of a
// saved block made a ruler of 33 million pixels that kept a small view
// drawing for minutes.
TEST(VectRuler, ARulerFarLongerThanItsTargetVisitsOnlyWhatShows) {
  TDrawVect v;
  v.SetDPIX(96);
  v.SetDPIY(96);
  TBitmap sheet;
  sheet.SetPixelFormat(pf24bit);
  sheet.SetSize(400, 300);
  TIECanvas c(sheet.Canvas(), false, false);
  int64_t calls = 0;
  sheet.Canvas()->OnChange = [&](TObject*) { ++calls; };
  TRect extent = TRect{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  // Inches at 96 DPI: a tick every 9.6 pixels, about 21,000 along the ruler
  // and 45 across the sheet.
  v.DrawRulerObject(&c, 200, 100, 200000, 100, -1, ieuINCHES, iertRULER, 0, 1, 1.0, 1.0, extent, nullptr);
  EXPECT_GT(calls, 20);
  EXPECT_LT(calls, 200);
  // Going the other way, from far outside the sheet into it.
  calls = 0;
  v.DrawRulerObject(&c, 200000, 150, 200, 150, -1, ieuINCHES, iertRULER, 0, 1, 1.0, 1.0, extent, nullptr);
  EXPECT_GT(calls, 20);
  EXPECT_LT(calls, 200);
}

// What a long ruler shows of itself through a small clip rectangle is what
// it shows there without one: the same ticks, lengths and numbers, whichever
// way the ruler runs and wherever it starts.
TEST(VectRuler, TheVisiblePartOfALongRulerIsUnchanged) {
  struct Case {
    const char* what;
    TRect line;
    TIEUnits unit;
  } cases[] = {
      {"left to right, millimetres", Rect(10, 60, 2400, 60), ieuMILLIMETERS},
      {"from far right, millimetres", Rect(2400, 60, 10, 60), ieuMILLIMETERS},
      {"upwards from below, inches", Rect(150, 1900, 150, 10), ieuINCHES},
      {"diagonal from far away, millimetres", Rect(1500, 1100, 10, 10), ieuMILLIMETERS},
      {"diagonal, pixels", Rect(5, 5, 1300, 900), ieuPIXELS},
      {"steep, centimetres", Rect(2000, 1990, 100, 20), ieuCENTIMETERS},
  };
  TDrawVect v;
  v.SetDPIX(96);
  v.SetDPIY(96);
  TLogFontA font{};
  font.lfHeight = -12;
  std::strcpy(font.lfFaceName, kFont);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto draw = [&](bool Clipped) {
      auto b = std::make_unique<TBitmap>();
      b->SetPixelFormat(pf24bit);
      b->SetSize(2500, 2000);
      b->Canvas()->Brush()->SetColor(clWhite);
      b->Canvas()->FillRect(TRect{0, 0, 2500, 2000});
      if (Clipped) b->Canvas()->IntersectClipRect(TRect{40, 30, 340, 230});
      TIECanvas c(b->Canvas(), false, false);
      TRect extent{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
      v.DrawRulerObject(&c, k.line.Left, k.line.Top, k.line.Right, k.line.Bottom, -1, k.unit, iertRULER, 0, 1, 1.0, 1.0,
                        extent, &font);
      return b;
    };
    auto clipped = draw(true), whole = draw(false);
    int32_t differ = 0, ink = 0;
    for (int32_t y = 30; y < 230; ++y) {
      const uint8_t* p = clipped->ScanLine(y) + 3 * 40;
      const uint8_t* q = whole->ScanLine(y) + 3 * 40;
      for (int32_t i = 0; i < 3 * 300; i += 3) {
        if (std::memcmp(p + i, q + i, 3) != 0) ++differ;
        if (p[i] != 255 || p[i + 1] != 255 || p[i + 2] != 255) ++ink;
      }
    }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(ink, 100);
  }
}
