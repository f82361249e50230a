// DXF import: drawings written by ezdxf (tools/make_dxf_fixtures.py) land
// where an independent computation of the mapping puts them, with LF and
// CR LF line ends; the reader's handling of sections, extents, numbers and
// damaged text on small drawings written here.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <fstream>
#include <locale>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/vector/dxfreader.h"
#include "tests/support/externaltools.h"
#include "tests/support/failingreads.h"
#include "tests/support/testdata.h"
#include "tests/vector/objects/vectfixture.h"

using namespace ie;
using namespace vecttest;

namespace {

// What the tests compare of an imported object. The reference reader fills a1 and a2 for arcs
// alone, so for lines and ellipses the import must leave both angles at 0.
struct TObj {
  TIEVObjectKind kind;
  int32_t x1, y1, x2, y2;
  double a1 = 0, a2 = 0;
};

// Walks the z-order from the bottom, turning each index into a handle and the handle into its
// record. Results are compared by position, so objects must be stacked in the order the file gives
// them.
std::vector<TObj> Objects(const TRedarAzVect& v) {
  std::vector<TObj> out;
  for (int32_t i = 0; i < v.ObjectsCount(); ++i) {
    const TIEVObject& o = v.GetObjRecord(v.GetObjFromIndex(i));
    out.push_back({o.Kind, o.x1, o.y1, o.x2, o.y2, o.a1, o.a2});
  }
  return out;
}

// Pairs of code and value lines, joined with LF.
std::string Dxf(const std::vector<std::pair<int, std::string>>& pairs) {
  std::string s;
  for (const auto& [code, value] : pairs) s += std::to_string(code) + "\n" + value + "\n";
  return s;
}

// The stream takes the global C++ locale when it is built and writes six significant digits, so a
// header with fractions must be made before a test installs a locale with another decimal
// separator.
std::string Header(double minx, double miny, double maxx, double maxy) {
  std::ostringstream s;
  s << "0\nSECTION\n2\nHEADER\n9\n$EXTMIN\n10\n" << minx << "\n20\n" << miny << "\n30\n0\n9\n$EXTMAX\n10\n" << maxx
    << "\n20\n" << maxy << "\n30\n0\n0\nENDSEC\n";
  return s.str();
}

// Opens the section without closing it. Many drawings below add neither ENDSEC nor EOF, so they
// also require that the end of the text may end the section between entities.
const std::string kEntities = "0\nSECTION\n2\nENTITIES\n";

// Imports Text into a view of W x H written to a temporary file.
struct TImport {
  // The outcome goes to ok rather than to an assertion, because some callers expect failure. W and
  // H set the scale of the mapping and may be 0.
  TImport(const std::string& Text, int32_t W, int32_t H) {
    v.IEBitmap()->Allocate(W, H, ie24RGB);
    const std::string path = (dir.Path() / "d.dxf").string();
    // Binary mode lets the CR and byte order mark cases reach the reader byte for byte. The
    // temporary stream is closed at the end of this statement, so the whole text is on disk before
    // the import opens it.
    std::ofstream(path, std::ios::binary) << Text;
    ok = v.ImportDXF(path);
  }
  testsupport::TempDir dir;
  TTestVect v;
  bool ok = false;
};

// Reads one expected object per line of the reference file, imports Path into a 400 x 300 view and
// compares the two lists in order. Both line-end tests share it, so they must give identical
// objects.
void ExpectShapes(const std::string& Path) {
  std::ifstream ref(testsupport::TestDataFile("vector/dxf/shapes_expected.txt"));
  std::vector<TObj> expected;
  std::string line;
  while (std::getline(ref, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::string kind;
    TObj o{};
    s >> kind >> o.x1 >> o.y1 >> o.x2 >> o.y2;
    // A word other than LINE and ELLIPSE counts as an arc, and then two angles must follow the
    // four coordinates.
    o.kind = kind == "LINE" ? iekLINE : kind == "ELLIPSE" ? iekELLIPSE : iekARC;
    if (o.kind == iekARC) s >> o.a1 >> o.a2;
    expected.push_back(o);
  }
  // Stops here if the reference file could not be opened or lost lines, so that a short list is
  // not taken for a fault of the import.
  ASSERT_EQ(expected.size(), 7u);
  TTestVect v;
  v.IEBitmap()->Allocate(400, 300, ie24RGB);
  // Cleared after the image is set up, so that the count covers the import alone.
  v.updates = 0;
  ASSERT_TRUE(v.ImportDXF(Path));
  // One repaint at the end; nothing else added (block contents, INSERT,
  // LWPOLYLINE and TEXT are skipped).
  EXPECT_EQ(v.updates, 1);
  const std::vector<TObj> got = Objects(v);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].kind, expected[i].kind);
    EXPECT_EQ(got[i].x1, expected[i].x1);
    EXPECT_EQ(got[i].y1, expected[i].y1);
    EXPECT_EQ(got[i].x2, expected[i].x2);
    EXPECT_EQ(got[i].y2, expected[i].y2);
    // The coordinates are whole pixels and must match exactly. The angles went through decimal
    // text and a conversion from degrees, so they get a small tolerance.
    EXPECT_NEAR(got[i].a1, expected[i].a1, 1e-12);
    EXPECT_NEAR(got[i].a2, expected[i].a2, 1e-12);
  }
}

}  // namespace

TEST(VectDxf, EzdxfDrawingLandsAtTheExpectedPlaces) {
  ExpectShapes(testsupport::TestDataFile("vector/dxf/shapes.dxf"));
}

TEST(VectDxf, EzdxfDrawingWithCrLfLineEnds) {
  const std::vector<uint8_t> lf = testsupport::ReadTestFile(testsupport::TestDataFile("vector/dxf/shapes.dxf"));
  std::string crlf;
  for (uint8_t c : lf) {
    // Dropping any CR already there keeps a fixture stored with CR LF from ending its lines in CR
    // CR LF.
    if (c == '\r') continue;
    if (c == '\n') crlf += '\r';
    crlf += static_cast<char>(c);
  }
  testsupport::TempDir dir;
  const std::string path = (dir.Path() / "crlf.dxf").string();
  std::ofstream(path, std::ios::binary) << crlf;
  ExpectShapes(path);
}

TEST(VectDxf, UncomputedExtentFallsBackToTheDefault) {
  // ezdxf marks the extent it never computed with $EXTMIN 1e20 above
  // $EXTMAX -1e20: the default extent (0, 0)-(1000, 1000) holds, scale 1.
  TTestVect v;
  // The extent's size counts one more than max - min, so 1000 - 0 + 1 = 1001 units fill 1001
  // pixels and the scale is exactly 1.
  v.IEBitmap()->Allocate(1001, 1001, ie24RGB);
  ASSERT_TRUE(v.ImportDXF(testsupport::TestDataFile("vector/dxf/no_extent.dxf")));
  const std::vector<TObj> got = Objects(v);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].kind, iekLINE);
  EXPECT_EQ((std::vector<int32_t>{got[0].x1, got[0].y1, got[0].x2, got[0].y2}),
            (std::vector<int32_t>{0, 1000, 1000, 0}));
  EXPECT_EQ(got[1].kind, iekELLIPSE);
  EXPECT_EQ((std::vector<int32_t>{got[1].x1, got[1].y1, got[1].x2, got[1].y2}),
            (std::vector<int32_t>{400, 650, 600, 850}));
}

TEST(VectDxf, MappingAndTemplate) {
  // Extent (0, 0)-(99, 49) in 200 x 100: scale 2, (0, 0) on the bottom row
  // less the offset, (99, 49) at the top.
  TTestVect v;
  v.IEBitmap()->Allocate(200, 100, ie24RGB);
  // A visible pen colour, width and arrow on the template (handle -1) show which of its values
  // reach imported objects: the colour does, the other two do not.
  v.SetObjPenColor(-1, 0x123456);
  v.SetObjPenWidth(-1, 7);
  v.SetObjBeginShape(-1, iesOUTARROW);
  testsupport::TempDir dir;
  const std::string path = (dir.Path() / "t.dxf").string();
  std::ofstream(path) << Header(0, 0, 99, 49) + kEntities +
                             Dxf({{0, "LINE"}, {10, "0"}, {20, "0"}, {11, "99"}, {21, "49"},
                                  // An arc of 0 to 90 degrees; its values
                                  // come in any order, other codes between.
                                  {0, "ARC"}, {8, "layer"}, {20, "25"}, {10, "50"}, {40, "10"},
                                  {51, "90"}, {50, "0"}, {0, "ENDSEC"}, {0, "EOF"}});
  ASSERT_TRUE(v.ImportDXF(path));
  ASSERT_EQ(v.ObjectsCount(), 2);
  const TIEVObject& line = v.GetObjRecord(v.GetObjFromIndex(0));
  // Rows count down from the extent's top: trunc(49 * 2) = 98, less trunc(y * 2). So y = 0 gives
  // row 98 and y = 49 gives row 0, while x = 99 gives 198.
  EXPECT_EQ((std::vector<int32_t>{line.x1, line.y1, line.x2, line.y2}), (std::vector<int32_t>{0, 98, 198, 0}));
  // The template's pen colour; the fixed values of imported objects.
  EXPECT_EQ(line.PenColor, 0x123456);
  EXPECT_EQ(line.PenWidth, 1);
  EXPECT_EQ(line.BeginShape, iesNONE);
  EXPECT_EQ(line.ShapeWidth, 10);
  EXPECT_EQ(line.ShapeHeight, 20);
  EXPECT_EQ(line.LabelPosition, ielEnd);
  EXPECT_EQ(line.LabelBorder, ielRectangle);
  const TIEVObject& arc = v.GetObjRecord(v.GetObjFromIndex(1));
  EXPECT_EQ(arc.Kind, iekARC);
  // The centre (50, 25) lands on (100, 98 - 50) = (100, 48), and the radius 10 becomes 20 pixels:
  // columns 80 to 120, rows 28 to 68.
  EXPECT_EQ((std::vector<int32_t>{arc.x1, arc.y1, arc.x2, arc.y2}), (std::vector<int32_t>{80, 28, 120, 68}));
  // Angles are stored as 2 pi less the drawing's angle, since the y axis is turned over: 0 degrees
  // gives 2 pi, 90 degrees gives 1.5 pi.
  EXPECT_DOUBLE_EQ(arc.a1, 2 * std::numbers::pi);
  EXPECT_DOUBLE_EQ(arc.a2, 1.5 * std::numbers::pi);
  // The template itself is left as it was.
  EXPECT_EQ(v.ObjPenWidth(-1), 7);
}

TEST(VectDxf, WhatIsImportedAndWhatIsSkipped) {
  const std::string line = Dxf({{0, "LINE"}, {10, "0"}, {20, "0"}, {11, "1000"}, {21, "1000"}});
  const std::string circle = Dxf({{0, "CIRCLE"}, {10, "500"}, {20, "500"}, {40, "100"}});
  struct TCase {
    const char* name;
    std::string text;
    int count;
  };
  // Section and entity names must match exactly, while blanks before a code are allowed. In "other
  // entities" the word LINE is the value of code 1, not of code 0, so it starts no entity. The
  // trailing-blank case holds two LINE entries but yields one object.
  const std::vector<TCase> cases = {
      {"entities", kEntities + line + circle, 2},
      {"blocks", "0\nSECTION\n2\nBLOCKS\n" + line + circle + "0\nENDSEC\n", 0},
      {"lower-case section name", "0\nSECTION\n2\nentities\n" + line, 0},
      {"SECTION not followed by code 2", "0\nSECTION\n3\nENTITIES\n" + line, 0},
      {"other entities", kEntities + Dxf({{0, "LWPOLYLINE"}, {10, "1"}, {20, "1"}, {0, "TEXT"}, {1, "LINE"},
                                          {0, "INSERT"}, {0, "POLYLINE"}}),
       0},
      {"codes with blanks, value with a trailing blank", "  0\nSECTION\n  2\nENTITIES\n  0\nLINE \n" + line, 1},
      {"CR line ends", "0\rSECTION\r2\rENTITIES\r0\rLINE\r10\r1\r20\r2\r11\r3\r21\r4\r", 1},
      {"byte order mark", "\xEF\xBB\xBF" + kEntities + line, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TImport imp(c.text, 1001, 1001);
    // Skipping is not an error: a drawing with nothing to import still answers true.
    EXPECT_TRUE(imp.ok);
    EXPECT_EQ(imp.v.ObjectsCount(), c.count);
  }
  // Without an extent, (0, 0) lands on the bottom row of a 1001 x 1001 image.
  TImport imp(kEntities + line, 1001, 1001);
  const TIEVObject& o = imp.v.GetObjRecord(0);
  EXPECT_EQ((std::vector<int32_t>{o.x1, o.y1, o.x2, o.y2}), (std::vector<int32_t>{0, 1000, 1000, 0}));
}

TEST(VectDxf, BadNumbersAndTruncatedEntitiesFailKeepingEarlierObjects) {
  const std::string good = Dxf({{0, "LINE"}, {10, "0"}, {20, "0"}, {11, "5"}, {21, "5"}});
  struct TCase {
    const char* name;
    std::string tail;
  };
  // Each tail spoils one thing after a sound line. The last two leave an entity incomplete at the
  // end of the text: the first lacks code 21 altogether, the second has code 40 without its value.
  const std::vector<TCase> cases = {
      {"radius not a number", Dxf({{0, "CIRCLE"}, {10, "1"}, {20, "1"}, {40, "abc"}})},
      {"comma as decimal separator", Dxf({{0, "LINE"}, {10, "1,5"}, {20, "1"}, {11, "1"}, {21, "1"}})},
      {"NaN", Dxf({{0, "LINE"}, {10, "nan"}, {20, "1"}, {11, "1"}, {21, "1"}})},
      {"infinity", Dxf({{0, "ARC"}, {10, "1"}, {20, "1"}, {40, "1"}, {50, "inf"}, {51, "1"}})},
      {"empty value", Dxf({{0, "LINE"}, {10, ""}, {20, "1"}, {11, "1"}, {21, "1"}})},
      {"file ends inside a line", Dxf({{0, "LINE"}, {10, "1"}, {20, "1"}, {11, "1"}})},
      {"file ends after a code", "0\nCIRCLE\n10\n1\n20\n1\n40\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TImport imp(kEntities + good + c.tail, 100, 100);
    EXPECT_FALSE(imp.ok);
    // The sound line was added before the damaged entity was met, and the failure does not take it
    // back.
    EXPECT_EQ(imp.v.ObjectsCount(), 1);
  }
  // A missing file, a folder.
  TTestVect v;
  v.IEBitmap()->Allocate(10, 10, ie24RGB);
  testsupport::TempDir dir;
  EXPECT_FALSE(v.ImportDXF((dir.Path() / "none.dxf").string()));
  // A folder must answer false like a missing file, not raise as a failing read does in the next
  // test.
  EXPECT_FALSE(v.ImportDXF(dir.Path().string()));
  EXPECT_EQ(v.ObjectsCount(), 0);
}

// A read of the drawing that fails raises with the file and the system's
// reason and adds nothing; before, it answered false as a missing file does.
TEST(VectDxf, AReadFailingInAnImportIsReported) {
  testsupport::TempDir dir;
  const std::string path = (dir.Path() / "d.dxf").string();
  std::string text = kEntities;
  // Some 30 bytes an entity make close to 12,000 bytes, more than a usual stream buffer holds, so
  // that failures can also fall in the middle of the text.
  for (int i = 0; i < 400; ++i) text += Dxf({{0, "LINE"}, {10, "3"}, {20, "4"}, {11, "50"}, {21, std::to_string(i)}});
  std::ofstream(path, std::ios::binary) << text + "0\nENDSEC\n0\nEOF\n";
  int64_t reads = 0;
  {
    TTestVect v;
    v.IEBitmap()->Allocate(100, 100, ie24RGB);
    // Without a position to fail at, this run only counts the reads a whole import makes. Its
    // block ends before the failing runs, so the two watchers on the same path never overlap.
    testsupport::TFailingReads count(path);
    ASSERT_TRUE(v.ImportDXF(path));
    EXPECT_EQ(v.ObjectsCount(), 400);
    reads = testsupport::TFailingReads::Reads();
  }
  // With a count of 0 the loop below would not run and the test would pass without checking
  // anything.
  ASSERT_GT(reads, 0);
  // Fails each read in turn, from the first to the last, with a fresh view every time so that the
  // object count starts at 0.
  for (int64_t at = 1; at <= reads; ++at) {
    SCOPED_TRACE("read " + std::to_string(at));
    TTestVect v;
    v.IEBitmap()->Allocate(100, 100, ie24RGB);
    testsupport::TFailingReads eio(path, at);
    try {
      v.ImportDXF(path);
      // Reached only if the import returned normally. An exception of another type passes the
      // handler and fails the test as well.
      ADD_FAILURE() << "no error";
    } catch (const EReadError& e) {
      EXPECT_NE(std::string(e.what()).find("Input/output error"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    // Unlike a bad number, which keeps the objects before it, a failed read must leave the view
    // empty, even at the last read.
    EXPECT_EQ(v.ObjectsCount(), 0);
  }
}

TEST(VectDxf, DegenerateExtentsAndHugeValues) {
  const std::string line = Dxf({{0, "LINE"}, {10, "3"}, {20, "4"}, {11, "1e300"}, {21, "-1e300"}});
  struct TCase {
    const char* name;
    std::string header;
  };
  // A width or height of -1 (max = min - 1) would divide by zero; reversed,
  // enormous and point extents; an empty image.
  const std::vector<TCase> cases = {
      {"max = min - 1", Header(10, 10, 9, 9)},
      {"one axis max = min - 1", "0\nSECTION\n2\nHEADER\n9\n$EXTMIN\n10\n5\n20\n5\n9\n$EXTMAX\n10\n4\n20\n50\n"},
      {"point extent", Header(7, 7, 7, 7)},
      {"enormous extent", Header(-1e308, -1e308, 1e308, 1e308)},
      {"reversed", Header(100, 100, -100, -100)},
  };
  // Each extent runs with an empty image and with a 50 x 50 one. The enormous extent is 2e308
  // wide, beyond the range of a double, so its width becomes infinite. Only success and the object
  // count are checked, not where the line lands.
  for (int32_t size : {0, 50}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " in " + std::to_string(size));
      TImport imp(c.header + kEntities + line, size, size);
      EXPECT_TRUE(imp.ok);
      ASSERT_EQ(imp.v.ObjectsCount(), 1);
    }
  }
  // A point extent at (7, 7) in 50 x 50: scale 50, the point on (0, 0).
  TImport imp(Header(7, 7, 7, 7) + kEntities + Dxf({{0, "LINE"}, {10, "7"}, {20, "7"}, {11, "7.5"}, {21, "7"}}), 50,
              50);
  const TIEVObject& o = imp.v.GetObjRecord(0);
  // The size is 7 - 7 + 1 = 1, hence the scale 50 / 1. The end at x = 7.5 is half a unit from the
  // minimum: 0.5 * 50 = 25.
  EXPECT_EQ((std::vector<int32_t>{o.x1, o.y1, o.x2, o.y2}), (std::vector<int32_t>{0, 0, 25, 0}));
  // Coordinates beyond the 32-bit range are clamped to it.
  TImport big(kEntities + line, 1001, 1001);
  const TIEVObject& b = big.v.GetObjRecord(0);
  EXPECT_EQ(b.x2, INT32_MAX);
  // The drawing's y is -1e300, but turning the axis over makes the row hugely positive, so it
  // meets the upper limit, not the lower.
  EXPECT_EQ(b.y2, INT32_MAX);
}

TEST(VectDxf, NumbersIgnoreTheLocaleAndLeaveItAlone) {
  // A global C++ locale whose decimal separator is a comma.
  struct TComma : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
  };
  // Built while the old locale still holds, so the text has decimal points. The value +1.25e1 also
  // checks that a leading plus and an exponent are read.
  const std::string text = Header(0, 0, 99.5, 49.5) + kEntities +
                           Dxf({{0, "LINE"}, {10, "0.5"}, {20, "+1.25e1"}, {11, "99.5"}, {21, "49.5"}});
  // The new locale owns the facet and deletes it with its last copy.
  const std::locale before = std::locale::global(std::locale(std::locale::classic(), new TComma));
  // Taken after the switch, which may itself touch the C locale, so that only a change made by the
  // import shows. Copied because a later setlocale call may overwrite the returned text.
  const std::string cBefore = std::setlocale(LC_NUMERIC, nullptr);
  TImport imp(text, 201, 100);
  const std::string cAfter = std::setlocale(LC_NUMERIC, nullptr);
  const char point = std::use_facet<std::numpunct<char>>(std::locale()).decimal_point();
  // Restored before the checks, so that neither they nor later tests run under the comma locale.
  std::locale::global(before);
  EXPECT_TRUE(imp.ok);
  EXPECT_EQ(cAfter, cBefore);
  EXPECT_EQ(point, ',');
  // Extent 100.5 x 50.5 in 201 x 100: s = min(2, 1.98...) = 100 / 50.5.
  const double s = 100 / 50.5;
  const TIEVObject& o = imp.v.GetObjRecord(0);
  EXPECT_EQ(o.x1, static_cast<int32_t>(std::trunc(0.5 * s)));
  // Both terms are truncated before the subtraction: trunc(98.02) - trunc(24.75) = 98 - 24 = 74.
  // Truncating the difference instead, 37 * s = 73.27, would give 73.
  EXPECT_EQ(o.y1, static_cast<int32_t>(std::trunc(49.5 * s) - std::trunc(12.5 * s)));
  EXPECT_EQ(o.x2, static_cast<int32_t>(std::trunc(99.5 * s)));
  EXPECT_EQ(o.y2, 0);
}

// Calls the reader on text in memory, without a view, to check the kinds, points and order it
// hands to the callback.
TEST(VectDxf, ReaderHandsEntitiesInFileOrder) {
  std::vector<TIEDXFEntity> got;
  const bool ok = IEReadDXF(kEntities + Dxf({{0, "CIRCLE"}, {10, "10"}, {20, "10"}, {40, "5"}, {0, "LINE"},
                                            {10, "0"}, {20, "1000"}, {11, "1000"}, {21, "0"}}),
                            1001, 1001, [&](const TIEDXFEntity& e) { got.push_back(e); });
  EXPECT_TRUE(ok);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Kind, iekELLIPSE);
  // The corners come as centre less radius, then centre plus radius, each mapped by itself: y = 5
  // gives row 995 and y = 15 gives 985. P1 is thus below P2; the reader does not sort them.
  EXPECT_EQ(got[0].P1, (TPoint{5, 995}));
  EXPECT_EQ(got[0].P2, (TPoint{15, 985}));
  EXPECT_EQ(got[1].Kind, iekLINE);
  EXPECT_EQ(got[1].P1, (TPoint{0, 0}));
  EXPECT_EQ(got[1].P2, (TPoint{1000, 1000}));
}
