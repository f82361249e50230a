// Metafile records of real clip art beyond the basic shapes: pattern brushes
// (WMF and EMF), WMF regions (create, clip, paint, fill, frame, invert) and
// EMF region fills, EMF angle arcs and point-by-point drawing, window
// offsets and scaling, clip offsets and flood fills, each played
// from a small generated file; damaged forms stop the picture; regions and
// pattern brushes compared with libwmf's rendering.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/metafile.h"
#include "tests/io/metafile/mfbuild.h"
#include "tests/support/externaltools.h"
#include "tests/support/testdata.h"

using namespace plat;
using mftest::Emf;
using mftest::kBlue;
using mftest::kWhite;
using mftest::PackedDIB;
using mftest::Played;
using mftest::Put16;
using mftest::Put32;
using mftest::Wmf;

namespace {

// Colours as the canvas reports them (blue, green, red from the high byte).
constexpr TColor kRed = 0x0000FF, kGreen = 0x00FF00, kBlack = 0;
constexpr TColor kYellow = 0x00FFFF;


std::vector<uint8_t> Bytes(std::initializer_list<uint32_t> words16) {
  std::vector<uint8_t> v;
  for (uint32_t w : words16) Put16(v, w);
  return v;
}

// A WMF region object: scans of (top, bottom, x pairs).
std::vector<uint8_t> WmfRegion(const std::vector<std::pair<std::pair<int, int>, std::vector<int>>>& scans) {
  std::vector<uint8_t> v = Bytes({0, 6, 0, 0, 0, uint32_t(scans.size()), 0, 0, 0, 0, 0});
  for (const auto& [tb, xs] : scans) {
    Put16(v, uint32_t(xs.size()));
    Put16(v, uint32_t(tb.first));
    Put16(v, uint32_t(tb.second));
    for (int x : xs) Put16(v, uint32_t(x));
    Put16(v, uint32_t(xs.size()));
  }
  return v;
}

// An EMF record of a region: bounds, data size, the fields between, RGNDATA.
std::vector<uint8_t> EmfRegion(std::initializer_list<uint32_t> between, const std::vector<TRect>& rects) {
  std::vector<uint8_t> rgn;
  for (uint32_t v : {32u, 1u, uint32_t(rects.size()), uint32_t(rects.size() * 16), 0u, 0u, 0u, 0u}) Put32(rgn, v);
  for (const TRect& r : rects)
    for (int v : {r.Left, r.Top, r.Right, r.Bottom}) Put32(rgn, uint32_t(v));
  std::vector<uint8_t> b(16, 0);
  Put32(b, uint32_t(rgn.size()));
  for (uint32_t v : between) Put32(b, v);
  b.insert(b.end(), rgn.begin(), rgn.end());
  return b;
}

// An EMF pattern brush record (93 mono, 94 DIB pattern) from a packed DIB.
std::vector<uint8_t> EmfPatternBrush(uint32_t ih, uint32_t usage, const std::vector<uint8_t>& dib) {
  const uint32_t infoSize = 40 + uint32_t(dib.size() > 40 ? (dib[32] | dib[33] << 8) * 4 : 0);
  std::vector<uint8_t> b;
  for (uint32_t v : {ih, usage, 8u + 24u, infoSize, 8u + 24u + infoSize, uint32_t(dib.size()) - infoSize}) Put32(b, v);
  b.insert(b.end(), dib.begin(), dib.end());
  return b;
}

TEST(MetafileRecords, PatternBrushesTileFromTheOrigin) {
  // 2 x 2 colour tile: red, blue / green, white (RGB values).
  const auto colour = PackedDIB(2, 2, {0xFF0000, 0x0000FF, 0x00FF00, 0xFFFFFF});
  // 1-bit tile with a table (yellow for 0, green for 1): 0 1 / 1 0.
  const auto table1 = PackedDIB(2, 2, {0, 1, 1, 0}, 1, {0xFFFF00, 0x00FF00});
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    TColor at00, at10, at01, at20;
  };
  std::vector<Case> cases;
  {  // WMF DIBCREATEPATTERNBRUSH of a colour DIB.
    Wmf m;
    std::vector<uint8_t> p = Bytes({5, 0});  // BS_DIBPATTERNPT, DIB_RGB_COLORS
    p.insert(p.end(), colour.begin(), colour.end());
    m.Window(0, 0, 20, 20).Pen(5, 0, 0).Select(0).RecBytes(0x0142, p).Select(1).Rectangle(0, 0, 21, 21);
    cases.push_back({"WMF DIB pattern", m.Bytes(0, 0, 20, 20, 96), kRed, kBlue, kGreen, kRed});
  }
  {  // WMF CREATEPATTERNBRUSH of an 8 x 8 monochrome device bitmap (0xAA rows):
     // 1 bits in the background colour, 0 bits in the text colour.
    Wmf m;
    std::vector<uint8_t> p = Bytes({0, 8, 8, 2, 0x0101, 0, 0});
    p.resize(32, 0);
    for (int y = 0; y < 8; ++y) {
      p.push_back(y % 2 ? 0x55 : 0xAA);
      p.push_back(0);
    }
    m.Window(0, 0, 20, 20).Pen(5, 0, 0).Select(0).Rec(0x0209, {0x00FF, 0}).Rec(0x0201, {0, 0x00FF});
    m.RecBytes(0x01F9, p).Select(1).Rectangle(0, 0, 21, 21);
    cases.push_back({"WMF mono pattern", m.Bytes(0, 0, 20, 20, 96), kBlue, kRed, kRed, kBlue});
  }
  {  // EMF CREATEDIBPATTERNBRUSHPT of a 1-bit DIB: the table's colours.
    Emf e;
    e.Pen(1, 5, 0, 0).Select(1).RecBytes(94, EmfPatternBrush(2, 0, table1)).Select(2).Rectangle(0, 0, 21, 21);
    cases.push_back({"EMF DIB pattern", e.Bytes(20, 20), kYellow, kGreen, kGreen, kYellow});
  }
  {  // EMF CREATEMONOBRUSH of the same DIB: text (0 bits) and background colours.
    Emf e;
    e.Pen(1, 5, 0, 0).Select(1).Rec(24, {0x0000FF}).Rec(25, {0xFF0000});
    e.RecBytes(93, EmfPatternBrush(2, 0, table1)).Select(2).Rectangle(0, 0, 21, 21);
    cases.push_back({"EMF mono brush", e.Bytes(20, 20), kRed, kBlue, kBlue, kRed});
  }
  for (Case& c : cases) {
    Played p(c.file, 20, 20);
    EXPECT_TRUE(p.result.Complete) << c.name;
    EXPECT_EQ(p.At(4, 4), c.at00) << c.name;
    EXPECT_EQ(p.At(5, 4), c.at10) << c.name;
    EXPECT_EQ(p.At(4, 5), c.at01) << c.name;
    EXPECT_EQ(p.At(6, 4), c.at20) << c.name;
  }
}

TEST(MetafileRecords, WmfRegionsPaintFillFrameInvertAndClip) {
  // Region 0: two boxes on top (x 0-10 and 20-30, y 0-10) and a bar below (y 10-20).
  // Region 3: a 20 x 20 box at (40, 0).
  Wmf m;
  m.Window(0, 0, 80, 60);
  m.RecBytes(0x06FF, WmfRegion({{{0, 10}, {0, 10, 20, 30}}, {{10, 20}, {0, 30}}}));  // slot 0
  m.Brush(0, 0x0000FF).Select(1);                                                    // red, slot 1
  m.Rec(0x012B, {0});                                                                // PAINTREGION
  m.Brush(0, 0xFF0000);                                                              // blue, slot 2
  m.RecBytes(0x06FF, WmfRegion({{{0, 20}, {40, 60}}}));                              // slot 3
  m.Rec(0x0228, {3, 2});                                                             // FILLREGION
  m.RecBytes(0x06FF, WmfRegion({{{30, 50}, {0, 20}}}));                              // slot 4
  m.Rec(0x0429, {4, 2, 3, 2});            // FRAMEREGION 2 wide, 3 high
  m.RecBytes(0x06FF, WmfRegion({{{30, 50}, {40, 60}}}));  // slot 5
  m.Rec(0x012A, {5});                                     // INVERTREGION: white turns black
  // Clip to region 0, then a green rectangle over everything.
  m.Rec(0x012C, {0}).Pen(5, 0, 0).Select(6).Brush(0, 0x00FF00).Select(7).Rectangle(0, 0, 80, 25);
  // A slot without a region removes the clip: a green bar at the bottom.
  m.Rec(0x012C, {9}).Rectangle(0, 55, 80, 60);
  Played p(m.Bytes(0, 0, 80, 60, 96), 80, 60);
  EXPECT_TRUE(p.result.Complete);
  EXPECT_EQ(p.At(5, 5), kGreen);    // painted red, then the clipped green
  EXPECT_EQ(p.At(15, 5), kWhite);   // the gap between the boxes is not in the region
  EXPECT_EQ(p.At(15, 15), kGreen);  // the bar
  EXPECT_EQ(p.At(35, 5), kWhite);
  EXPECT_EQ(p.At(50, 10), kBlue);   // filled (and outside the clip)
  EXPECT_EQ(p.At(0, 40), kBlue);    // the frame: 2 pixels at the sides
  EXPECT_EQ(p.At(1, 40), kBlue);
  EXPECT_EQ(p.At(2, 40), kWhite);
  EXPECT_EQ(p.At(10, 31), kBlue);   // 3 at the top
  EXPECT_EQ(p.At(10, 33), kWhite);
  EXPECT_EQ(p.At(10, 40), kWhite);
  EXPECT_EQ(p.At(50, 40), kBlack);  // inverted
  EXPECT_EQ(p.At(50, 57), kGreen);  // no clip any more
}

TEST(MetafileRecords, EmfRegionFills) {
  Emf e;
  e.Brush(1, 0, 0x0000FF).Select(1);
  e.RecBytes(74, EmfRegion({}, {TRect{0, 0, 10, 10}}));               // PAINTRGN, selected red
  e.Brush(2, 0, 0xFF0000);
  e.RecBytes(71, EmfRegion({2}, {TRect{20, 0, 30, 10}}));             // FILLRGN, blue
  e.RecBytes(72, EmfRegion({0x80000004, 2, 2}, {TRect{0, 20, 20, 40}}));  // FRAMERGN, stock black
  e.RecBytes(73, EmfRegion({}, {TRect{20, 20, 30, 30}}));             // INVERTRGN
  Played p(e.Bytes(40, 40), 40, 40);
  EXPECT_TRUE(p.result.Complete);
  EXPECT_EQ(p.At(5, 5), kRed);
  EXPECT_EQ(p.At(25, 5), kBlue);
  EXPECT_EQ(p.At(1, 30), kBlack);
  EXPECT_EQ(p.At(10, 30), kWhite);
  EXPECT_EQ(p.At(25, 25), kBlack);
}

TEST(MetafileRecords, AngleArcArcToAndPolyDraw) {
  auto F = Emf::F;
  Emf e;
  e.Pen(1, 0, 1, 0).Select(1);
  // From (10, 50): a line to (80, 50) and the upper half circle round (50, 50).
  e.Rec(27, {10, 50}).Rec(41, {50, 50, 30, F(0), F(180)});
  e.Rec(54, {20, 90});  // continues from the arc's end (20, 50)
  // In a path: a full circle round (50, 150), filled red.
  e.Brush(2, 0, 0x0000FF).Select(2).Rec(59, {}).Rec(27, {80, 150}).Rec(41, {50, 150, 30, F(0), F(360)});
  e.Rec(60, {}).Rec(62, {0, 0, 0, 0});
  // POLYDRAW: a triangle closed by its last point's flag, in a path, filled;
  // POLYDRAW16: an open line.
  std::vector<uint8_t> pd(16, 0);
  Put32(pd, 3);
  for (int v : {110, 10, 190, 10, 150, 90}) Put32(pd, uint32_t(v));
  for (uint8_t t : {6, 2, 3}) pd.push_back(t);
  e.Rec(59, {}).RecBytes(56, pd).Rec(60, {}).Rec(62, {0, 0, 0, 0});
  std::vector<uint8_t> pd16(16, 0);
  Put32(pd16, 2);
  for (int v : {110, 150, 190, 150}) Put16(pd16, uint32_t(v));
  for (uint8_t t : {6, 2}) pd16.push_back(t);
  e.RecBytes(92, pd16);
  // An unknown point type: the record draws nothing.
  std::vector<uint8_t> bad(16, 0);
  Put32(bad, 2);
  for (int v : {110, 190, 190, 190}) Put32(bad, uint32_t(v));
  for (uint8_t t : {6, 9}) bad.push_back(t);
  e.RecBytes(56, bad);
  // ARCTO: a line from the current position (110, 120) to the start of the
  // arc, then the arc; the position moves to its end.
  e.Rec(27, {110, 120}).Rec(55, {130, 110, 170, 130, 170, 120, 130, 120}).Rec(54, {130, 135});
  Played p(e.Bytes(200, 200), 200, 200);
  EXPECT_TRUE(p.result.Complete);
  EXPECT_EQ(p.At(60, 50), kBlack);   // the line to the arc's start
  EXPECT_EQ(p.At(50, 20), kBlack);   // the top of the arc
  EXPECT_EQ(p.At(50, 80), kWhite);   // no lower half
  EXPECT_EQ(p.At(20, 70), kBlack);   // the line from the arc's end
  EXPECT_EQ(p.At(50, 150), kRed);    // the filled circle
  EXPECT_EQ(p.At(150, 40), kRed);    // the filled triangle
  EXPECT_EQ(p.At(150, 150), kBlack);  // the 16-bit line
  EXPECT_EQ(p.At(150, 190), kWhite);  // the record with an unknown type
  EXPECT_EQ(p.At(120, 120), kBlack);  // the ARCTO line
  EXPECT_EQ(p.At(150, 110), kBlack);  // the top of its arc
  EXPECT_EQ(p.At(130, 128), kBlack);  // the line from its end
}

TEST(MetafileRecords, ArcDirection) {
  // The arc of the circle in (10, 10, 50, 50) from its right to its left:
  // the upper half counter-clockwise, the lower half clockwise; the same for
  // an ARCTO in a path and for a pie.
  for (const bool clockwise : {false, true}) {
    Emf e;
    e.Pen(1, 0, 1, 0).Select(1);
    if (clockwise) e.Rec(57, {2});
    e.Rec(45, {10, 10, 50, 50, 50, 30, 10, 30});
    e.Brush(2, 0, 0x0000FF).Select(2).Rec(59, {}).Rec(27, {80, 30});
    e.Rec(55, {60, 10, 100, 50, 100, 30, 60, 30}).Rec(60, {}).Rec(62, {0, 0, 0, 0});
    e.Rec(47, {10, 60, 50, 100, 50, 80, 10, 80});
    Played p(e.Bytes(110, 110), 110, 110);
    EXPECT_TRUE(p.result.Complete);
    EXPECT_EQ(p.At(30, 10), clockwise ? kWhite : kBlack) << clockwise;
    EXPECT_EQ(p.At(30, 49), clockwise ? kBlack : kWhite) << clockwise;
    EXPECT_EQ(p.At(80, 20), clockwise ? kWhite : kRed) << clockwise;
    EXPECT_EQ(p.At(80, 40), clockwise ? kRed : kWhite) << clockwise;
    EXPECT_EQ(p.At(30, 70), clockwise ? kWhite : kRed) << clockwise;
    EXPECT_EQ(p.At(30, 90), clockwise ? kRed : kWhite) << clockwise;
  }
}

TEST(MetafileRecords, WindowOffsetsScalingClipOffsetsAndFloodFills) {
  Wmf m;
  m.Window(0, 0, 40, 40).Pen(5, 0, 0).Select(0).Brush(0, 0x0000FF).Select(1);
  // The window moved right by 20 and halved across: logical (20..30) covers
  // pixels 0..20.
  m.Rec(0x020F, {0, 20}).Rec(0x0410, {1, 1, 2, 1}).Rectangle(20, 0, 31, 11);
  m.Rec(0x0410, {1, 1, 1, 2}).Rec(0x020F, {0, -20});  // back to 40 x 40 at the origin
  // A clip at (0..10, 30..40) moved right by 10: the fill lands on 10..20 only.
  m.Rec(0x0416, {40, 10, 30, 0}).Rec(0x0220, {0, 10}).Brush(0, 0xFF0000).Select(2).Rectangle(0, 30, 41, 41);
  m.Rec(0x012C, {9});  // no clip
  // A black outline, filled inside by EXTFLOODFILL (the surface of white)
  // and FLOODFILL up to the black border.
  m.Pen(0, 1, 0).Select(3).Brush(1, 0).Select(4).Rectangle(25, 25, 35, 35);
  m.Brush(0, 0x00FF00).Select(5).Rec(0x0548, {1, 0xFFFF, 0x00FF, 30, 30});
  m.Rectangle(25, 12, 35, 22).Rec(0x0419, {0, 0, 17, 30});
  Played p(m.Bytes(0, 0, 40, 40, 96), 40, 40);
  EXPECT_TRUE(p.result.Complete);
  EXPECT_EQ(p.At(15, 5), kRed);
  EXPECT_EQ(p.At(25, 5), kWhite);
  EXPECT_EQ(p.At(15, 15), kWhite);
  EXPECT_EQ(p.At(5, 35), kWhite);
  EXPECT_EQ(p.At(15, 35), kBlue);
  EXPECT_EQ(p.At(30, 30), kGreen);
  EXPECT_EQ(p.At(30, 17), kGreen);
  EXPECT_EQ(p.At(38, 30), kWhite);
  EXPECT_EQ(p.At(25, 30), kBlack);
}

TEST(MetafileRecords, DamagedRegionAndPointRecordsStopThePicture) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  };
  std::vector<Case> cases;
  {  // A scan whose pair count runs past the record.
    Wmf m;
    m.Window(0, 0, 20, 20).Brush(0, 0x0000FF).Select(0).Rectangle(0, 0, 10, 10);
    std::vector<uint8_t> r = WmfRegion({{{0, 10}, {0, 10}}});
    r[22] = 200;
    m.RecBytes(0x06FF, r);
    cases.push_back({"WMF region scan", m.Bytes(0, 0, 20, 20, 96)});
  }
  {  // Region data larger than the record.
    Emf e;
    e.Brush(1, 0, 0x0000FF).Select(1).Rectangle(0, 0, 10, 10);
    std::vector<uint8_t> r = EmfRegion({}, {TRect{0, 0, 5, 5}});
    r[16] = 0xF0;
    e.RecBytes(74, r);
    cases.push_back({"EMF region size", e.Bytes(20, 20)});
  }
  {  // A POLYDRAW whose point count runs past the record.
    Emf e;
    e.Brush(1, 0, 0x0000FF).Select(1).Rectangle(0, 0, 10, 10);
    std::vector<uint8_t> pd(16, 0);
    Put32(pd, 1000);
    e.RecBytes(56, pd);
    cases.push_back({"EMF polydraw count", e.Bytes(20, 20)});
  }
  for (Case& c : cases) {
    Played p(c.file, 20, 20);
    EXPECT_TRUE(p.result.Recognised) << c.name;
    EXPECT_FALSE(p.result.Complete) << c.name;
    EXPECT_EQ(p.At(4, 4), kRed) << c.name;  // what was drawn before stays
  }
}

TEST(MetafileRecords, NegativePenWidthsDrawAtTheirSize) {
  // A dot of a pen 10^9 units wide, negative, drawn four times enlarged: the
  // width is capped to the drawing area (it used to wrap round to a huge
  // positive int on the way to the canvas).
  Emf e;
  e.Pen(1, 0, uint32_t(-1073741823), 0x0000FF).Select(1).Rec(27, {5, 5}).Rec(54, {5, 5});
  const auto bytes = e.Bytes(10, 10);
  TBitmap bmp(40, 40, pf24bit);
  bmp.Canvas()->Brush()->SetColor(kWhite);
  bmp.Canvas()->FillRect(TRect{0, 0, 40, 40});
  const auto r = PlayMetafileBytes(bmp.Canvas(), TRect{0, 0, 40, 40}, bytes.data(), int64_t(bytes.size()));
  EXPECT_TRUE(r.Complete);
  EXPECT_EQ(bmp.Canvas()->Pixels(0, 0), kRed);
  EXPECT_EQ(bmp.Canvas()->Pixels(39, 39), kRed);
}

TEST(MetafileRecords, GradientRectanglesAcrossAndDown) {
  // Black to red across (0..40, 0..10), blue to white down (0..40, 20..40)
  // given with its corners the other way round; a triangle is skipped.
  std::vector<uint8_t> g(16, 0);
  for (uint32_t v : {6u, 2u, 0u}) Put32(g, v);
  auto vertex = [&](int x, int y, uint32_t r, uint32_t gr, uint32_t b) {
    Put32(g, uint32_t(x));
    Put32(g, uint32_t(y));
    for (uint32_t c : {r, gr, b, 0u}) Put16(g, c);
  };
  vertex(0, 0, 0, 0, 0);
  vertex(40, 10, 0xFF00, 0, 0);
  vertex(40, 40, 0xFF00, 0xFF00, 0xFF00);
  vertex(0, 20, 0, 0, 0xFF00);
  vertex(0, 0, 0, 0, 0);
  vertex(0, 0, 0, 0, 0);
  for (uint32_t v : {0u, 1u, 5u, 4u}) Put32(g, v);  // the second piece is empty
  Emf e;
  e.RecBytes(118, g);
  // Down (mode 1), its first piece from the white corner to the blue one.
  std::vector<uint8_t> down(g);
  down[24] = 1;
  std::memcpy(down.data() + 28 + 6 * 16, std::vector<uint8_t>{2, 0, 0, 0, 3, 0, 0, 0}.data(), 8);
  e.RecBytes(118, down);
  std::vector<uint8_t> tri(16, 0);
  for (uint32_t v : {3u, 1u, 2u}) Put32(tri, v);
  for (int i = 0; i < 3; ++i) {
    Put32(tri, uint32_t(i * 20));
    Put32(tri, 12);
    for (uint32_t c : {0xFF00u, 0xFF00u, 0u, 0u}) Put16(tri, c);
  }
  for (uint32_t v : {0u, 1u, 2u}) Put32(tri, v);
  e.RecBytes(118, tri);
  Played p(e.Bytes(40, 40), 40, 40);
  EXPECT_TRUE(p.result.Complete);
  EXPECT_LT(p.At(2, 5) & 0xFF, 0x20u);    // dark on the left
  EXPECT_GT(p.At(37, 5) & 0xFF, 0xE0u);   // red on the right
  EXPECT_EQ(p.At(37, 5) & 0xFFFF00, 0u);
  EXPECT_GT((p.At(20, 21) >> 16) & 0xFF, 0xE0);  // blue at the top
  EXPECT_LT(p.At(20, 21) & 0xFF, 0x20);
  EXPECT_GT(p.At(20, 38) & 0xFF, 0xE0u);  // nearly white at the bottom
  EXPECT_EQ(p.At(20, 15), kWhite);        // nothing between, no triangle
}

// Regions and a pattern brush beside libwmf's rendering of the same file.
TEST(MetafileRecords, RegionsAndPatternsAgreeWithLibwmf) {
  using testsupport::Capture;
  using testsupport::HasTool;
  if (!HasTool("which wmf2gd") || !HasTool("convert -version"))
    GTEST_SKIP() << "wmf2gd (libwmf-bin) or ImageMagick missing (tools/setup.sh installs them)";
  Wmf m;
  m.Window(0, 0, 100, 80);
  m.Pen(5, 0, 0).Select(0).Brush(0, 0xFFFFFF).Select(1).Rectangle(0, 0, 101, 81).Delete(0).Delete(1);
  m.RecBytes(0x06FF, WmfRegion({{{10, 30}, {10, 40, 60, 90}}, {{30, 50}, {10, 90}}}));  // slot 0
  m.Brush(0, 0x0000FF);                                                                  // slot 1
  m.Rec(0x0228, {0, 1});
  std::vector<uint8_t> p = Bytes({5, 0});
  const auto tile = PackedDIB(4, 4, {0x00FF00, 0x00FF00, 0x0000FF, 0x0000FF, 0x00FF00, 0x00FF00, 0x0000FF,
                                     0x0000FF, 0x0000FF, 0x0000FF, 0x00FF00, 0x00FF00, 0x0000FF, 0x0000FF,
                                     0x00FF00, 0x00FF00});
  p.insert(p.end(), tile.begin(), tile.end());
  m.RecBytes(0x0142, p).Select(2).Pen(5, 0, 0).Select(3).Rectangle(10, 58, 91, 75);
  testsupport::TempDir dir;
  const std::string f = (dir.Path() / "rgn.wmf").string(), png = (dir.Path() / "rgn.png").string();
  const auto bytes = m.Bytes(0, 0, 100, 80, 96);
  std::ofstream(f, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  ASSERT_EQ(std::system(("wmf2gd -t png --maxwidth=100 --maxheight=80 --maxsize -o '" + png + "' '" + f + "' 2>/dev/null").c_str()), 0);
  const std::string raw = Capture("convert '" + png + "' -alpha off -sample 100x80! -depth 8 rgb:-");
  ASSERT_EQ(raw.size(), size_t(100 * 80 * 3));
  Played ours(bytes, 100, 80);
  EXPECT_TRUE(ours.result.Complete);
  // Compared away from the edges (libwmf rounds them its own way): every
  // pixel of ours has its colour in libwmf's picture within two pixels.
  int differ = 0;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 100; ++x) {
      const TColor c = ours.At(x, y);
      bool near = false;
      for (int dy = -2; dy <= 2 && !near; ++dy)
        for (int dx = -2; dx <= 2 && !near; ++dx) {
          const int xx = x + dx, yy = y + dy;
          if (xx < 0 || yy < 0 || xx >= 100 || yy >= 80) continue;
          const auto* b = reinterpret_cast<const uint8_t*>(raw.data()) + (yy * 100 + xx) * 3;
          near = std::abs(int(c & 0xFF) - b[0]) + std::abs(int((c >> 8) & 0xFF) - b[1]) +
                     std::abs(int((c >> 16) & 0xFF) - b[2]) <=
                 60;
        }
      if (!near) ++differ;
    }
  EXPECT_LT(differ, 100 * 80 / 100) << "pixels that differ from libwmf's rendering";
}

}  // namespace
