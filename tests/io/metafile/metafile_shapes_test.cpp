// Metafile shapes beyond the simple ones: contours filled together under
// either fill mode (holes in office charts), the short text record, frames
// no drawing has, and shapes far larger than the canvas, whose visible part
// must come out exact.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/io/formatregistry.h"
#include "imaging/io/iounit.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/iostreams.h"
#include "platform/graphics/metafile.h"
#include "tests/io/metafile/mfbuild.h"

using namespace plat;
using mftest::Emf;
using mftest::kBlue;
using mftest::kWhite;
using mftest::Played;
using mftest::Put16;
using mftest::Put32;
using mftest::Wmf;

namespace {

using Points = std::vector<std::pair<int, int>>;

// An outer square and an inner one, the inner running the same way or the
// other way round.
Points Outer() { return {{10, 10}, {90, 10}, {90, 90}, {10, 90}}; }
Points Inner(bool opposite) {
  Points p{{30, 30}, {70, 30}, {70, 70}, {30, 70}};
  if (opposite) std::reverse(p.begin(), p.end());
  return p;
}

// The body of an EMF POLYGON record (32-bit points).
std::vector<uint8_t> EmfPolygon(const Points& p) {
  std::vector<uint8_t> b(16, 0);  // bounds
  Put32(b, uint32_t(p.size()));
  for (const auto& [x, y] : p) {
    Put32(b, uint32_t(x));
    Put32(b, uint32_t(y));
  }
  return b;
}

std::vector<uint8_t> EmfPolyPolygon(uint32_t type, const std::vector<Points>& polys) {
  std::vector<uint8_t> b(16, 0);  // bounds
  size_t total = 0;
  for (const Points& p : polys) total += p.size();
  Put32(b, uint32_t(polys.size()));
  Put32(b, uint32_t(total));
  for (const Points& p : polys) Put32(b, uint32_t(p.size()));
  for (const Points& p : polys)
    for (const auto& [x, y] : p) {
      if (type == 91) {
        Put16(b, uint32_t(x));
        Put16(b, uint32_t(y));
      } else {
        Put32(b, uint32_t(x));
        Put32(b, uint32_t(y));
      }
    }
  return b;
}

std::vector<uint8_t> Picture(const std::string& kind, int32_t fillMode, bool opposite) {
  const std::vector<Points> polys{Outer(), Inner(opposite)};
  if (kind == "WMF POLYPOLYGON") {
    Wmf m;
    m.Window(0, 0, 100, 100).Pen(5, 0, 0).Select(0).Brush(0, kBlue).Select(1).Rec(0x0106, {fillMode});
    std::vector<uint8_t> b;
    Put16(b, 2);
    for (const Points& p : polys) Put16(b, uint32_t(p.size()));
    for (const Points& p : polys)
      for (const auto& [x, y] : p) {
        Put16(b, uint32_t(x));
        Put16(b, uint32_t(y));
      }
    m.RecBytes(0x0538, b);
    return m.Bytes(0, 0, 100, 100, 96);
  }
  Emf e;
  e.Pen(1, 5, 0, 0).Select(1).Brush(2, 0, kBlue).Select(2).Rec(19, {uint32_t(fillMode)});
  if (kind == "EMF path") {
    e.Rec(59, {});
    for (const Points& p : polys) e.RecBytes(3, EmfPolygon(p));
    e.Rec(60, {}).Rec(62, {0, 0, 0, 0});
  } else {
    e.RecBytes(kind == "EMF POLYPOLYGON16" ? 91 : 8, EmfPolyPolygon(kind == "EMF POLYPOLYGON16" ? 91 : 8, polys));
  }
  return e.Bytes(100, 100);
}

}  // namespace

// Office charts draw a frame as an outer contour and an inner one running
// the other way: under WINDING the inner area stays empty; an inner contour
// running the same way is filled; ALTERNATE always leaves a hole.
TEST(MetafileShapes, ContoursFillTogetherInTheFillMode) {
  for (const char* kind : {"EMF path", "EMF POLYPOLYGON16", "EMF POLYPOLYGON", "WMF POLYPOLYGON"})
    for (const int32_t mode : {WINDING, ALTERNATE})
      for (const bool opposite : {true, false}) {
        SCOPED_TRACE(testing::Message() << kind << (mode == WINDING ? " winding" : " alternate")
                                        << (opposite ? " opposite" : " same way"));
        Played p(Picture(kind, mode, opposite), 100, 100);
        EXPECT_TRUE(p.result.Complete);
        const bool holed = mode == ALTERNATE || opposite;
        EXPECT_EQ(p.At(50, 50), holed ? kWhite : kBlue);
        EXPECT_EQ(p.At(20, 50), kBlue);
        EXPECT_EQ(p.At(80, 20), kBlue);
        EXPECT_EQ(p.At(5, 5), kWhite);
        EXPECT_EQ(p.At(95, 50), kWhite);
      }
}

// A clip path of two contours takes the fill mode the same way.
TEST(MetafileShapes, ClipPathOfTwoContoursFollowsTheFillMode) {
  for (const bool opposite : {true, false}) {
    SCOPED_TRACE(opposite ? "opposite" : "same way");
    Emf e;
    e.Pen(1, 5, 0, 0).Select(1).Brush(2, 0, kBlue).Select(2).Rec(19, {uint32_t(WINDING)});
    e.Rec(59, {});
    for (const Points& poly : {Outer(), Inner(opposite)}) e.RecBytes(3, EmfPolygon(poly));
    e.Rec(60, {}).Rec(67, {RGN_COPY});  // SELECTCLIPPATH
    e.Rectangle(0, 0, 100, 100);
    Played p(e.Bytes(100, 100), 100, 100);
    EXPECT_EQ(p.At(50, 50), opposite ? kWhite : kBlue);
    EXPECT_EQ(p.At(20, 50), kBlue);
    EXPECT_EQ(p.At(5, 5), kWhite);
  }
}

// SMALLTEXTOUT draws what EXTTEXTOUTW draws, with 8-bit or 16-bit
// characters, with and without a rectangle.
TEST(MetafileShapes, SmallTextOutDrawsLikeExtTextOut) {
  auto withFont = [] {
    Emf e;
    std::vector<uint8_t> font;
    Put32(font, 1);
    for (int32_t v : {-20, 0, 0, 0, 400}) Put32(font, uint32_t(v));
    for (int i = 0; i < 8; ++i) font.push_back(0);
    for (char16_t ch : std::u16string(u"DejaVu Sans")) Put16(font, ch);
    font.resize(4 + 92, 0);
    e.RecBytes(82, font).Select(1).Rec(18, {1});  // transparent background
    return e;
  };
  const std::u16string text = u"Caf\u00e9";
  auto pixels = [](const std::vector<uint8_t>& bytes) {
    Played p(bytes, 80, 40);
    EXPECT_TRUE(p.result.Complete);
    std::vector<TColor> out;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 80; ++x) out.push_back(p.At(x, y));
    return out;
  };
  Emf ext = withFont();
  std::vector<uint8_t> b(16, 0);
  Put32(b, 1);  // GM_COMPATIBLE
  Put32(b, 0);
  Put32(b, 0);
  for (int32_t v : {6, 8, int32_t(text.size()), 76, 0, 0, 0, 0, 0, 0}) Put32(b, uint32_t(v));
  for (char16_t ch : text) Put16(b, ch);
  ext.RecBytes(84, b);
  const std::vector<TColor> expected = pixels(ext.Bytes(80, 40));
  int dark = 0;
  for (TColor c : expected) dark += (c & 0xFF) < 128;
  ASSERT_GT(dark, 30);
  for (const bool small : {true, false})
    for (const bool rect : {false, true}) {
      SCOPED_TRACE(testing::Message() << (small ? "8-bit" : "16-bit") << (rect ? " with rectangle" : ""));
      Emf e = withFont();
      std::vector<uint8_t> s;
      Put32(s, 6);
      Put32(s, 8);
      Put32(s, uint32_t(text.size()));
      Put32(s, (small ? 0x200u : 0u) | (rect ? 0u : 0x100u));
      Put32(s, 1);  // GM_COMPATIBLE
      Put32(s, 0);
      Put32(s, 0);
      if (rect)
        for (int32_t v : {0, 0, 80, 40}) Put32(s, uint32_t(v));
      for (char16_t ch : text) {
        if (small)
          s.push_back(uint8_t(ch));
        else
          Put16(s, ch);
      }
      e.RecBytes(108, s);
      EXPECT_EQ(pixels(e.Bytes(80, 40)), expected);
    }
}

// A 60-byte WMF or a 132-byte EMF may claim a frame of kilometres: the
// picture's own size, which an ordinary load renders at, stays at the
// documented size; a large but real frame keeps its size (capped as before).
TEST(MetafileShapes, AbsurdFramesGetABoundedSizeOfTheirOwn) {
  ie::IEInitializeRedarAzIO();
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t w, h;  // the picture's own size
  };
  std::vector<Case> cases;
  {
    Wmf m;  // 32767 units at one unit per inch: 3.1 million pixels a side
    m.Brush(0, kBlue).Select(0).Rectangle(0, 0, 32767, 16000);
    cases.push_back({"WMF", m.Bytes(0, 0, 32767, 16000, 1), 2048, 1000});
  }
  {
    Emf e;
    // Device units of the reference device: 3.78 a millimetre.
    e.Brush(1, 0, kBlue).Select(1).Rectangle(0, 0, 80000000, 40000000);
    std::vector<uint8_t> b = e.Bytes(100, 100);
    // The frame: 0.01 mm by 0.01 mm, 20 km by 10 km.
    for (const auto& [at, v] : {std::pair{32, 2000000000u}, std::pair{36, 1000000000u}})
      for (int i = 0; i < 4; ++i) b[size_t(at + i)] = uint8_t(v >> (8 * i));
    cases.push_back({"EMF", b, 2048, 1024});
  }
  {
    Wmf m;  // 20000 x 10000 pixels: large, but a frame a drawing has
    m.Brush(0, kBlue).Select(0).Rectangle(0, 0, 20000, 10000);
    cases.push_back({"large WMF", m.Bytes(0, 0, 20000, 10000, 96), 20000, 10000});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LE(c.bytes.size(), 200u);  // a few hundred bytes
    TMetafile meta;
    meta.LoadFromBytes(c.bytes.data(), int64_t(c.bytes.size()));
    EXPECT_EQ(meta.Width(), c.w);
    EXPECT_EQ(meta.Height(), c.h);
    ie::TIEBitmap image;
    auto io = ie::TRedarAzIO::CreateFromBitmap(&image);
    ie::TIEMemStream s(c.bytes.data(), int64_t(c.bytes.size()));
    io->ImportMetafile(&s, -1, -1, false);
    EXPECT_FALSE(io->Aborting());
    // What is rendered (and allocated) is the picture's own size, capped at
    // the import's maximum side.
    EXPECT_EQ(image.Width(), std::min(c.w, ie::IEMetafileMaxSide)) << image.Width();
    EXPECT_LE(int64_t(image.Width()) * image.Height(), int64_t{8000} * 4000);
    EXPECT_EQ(image.GetPixels(image.Width() / 4, image.Height() / 4).b, 255);
  }
  ie::IEFinalizeRedarAzIO();
}

// Shapes whose points lie far outside the canvas, as a world transform of a
// million makes them: what shows is exact, not bent by coordinates clamped
// to the canvas's range.
TEST(MetafileShapes, FarPointsDrawTheirVisiblePartExactly) {
  // A triangle with a point a billion units away: its edges cross the
  // canvas at slope 2 (a point clamped to the canvas's range would make it 1).
  {
    Emf e;
    e.Pen(1, 5, 0, 0).Select(1).Brush(2, 0, kBlue).Select(2);
    e.Polygon({{10, 10}, {1000000000, 2000000000}, {10, 90}});
    Played p(e.Bytes(100, 100), 100, 100);
    int wrong = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x) {
        const double cx = x + 0.5, cy = y + 0.5;
        // Signed distances to the two long edges and the left one.
        const double d1 = (cy - (10 + 2 * (cx - 10))) / std::sqrt(5.0);
        const double d2 = ((90 + 2 * (cx - 10)) - cy) / std::sqrt(5.0);
        const double d3 = cx - 10;
        if (std::fabs(d1) < 1.5 || std::fabs(d2) < 1.5 || std::fabs(d3) < 1.5) continue;
        const bool in = d1 > 0 && d2 > 0 && d3 > 0;
        wrong += p.At(x, y) != (in ? kBlue : kWhite);
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(p.At(40, 60), kWhite);
    EXPECT_EQ(p.At(20, 50), kBlue);
  }
  // A circle of radius one under a transform of a million: its top edge
  // runs across the canvas at row 50 (its sag over the canvas is a
  // thousandth of a pixel); filled below, empty above.
  for (const bool pen : {false, true}) {
    SCOPED_TRACE(pen ? "with its pen" : "no pen");
    Emf e;
    e.Pen(1, pen ? 0 : 5, 1, 0x00FF00).Select(1).Brush(2, 0, kBlue).Select(2);
    e.WorldTransform(1e6f, 0, 0, 1e6f, 50, 50);
    e.Ellipse(-1, 0, 1, 2);
    Played p(e.Bytes(100, 100), 100, 100);
    int wrong = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x) {
        // The pen is a million pixels wide (as wide as the canvas reaches):
        // it covers all of it.
        if (pen) wrong += p.At(x, y) != TColor(0x00FF00);
        else if (y < 47) wrong += p.At(x, y) != kWhite;
        else if (y > 52) wrong += p.At(x, y) != kBlue;
      }
    EXPECT_EQ(wrong, 0);
  }
}
