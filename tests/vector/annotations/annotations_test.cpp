// A TIFF page's imaging annotations as vector objects: a page written with
// annotations by the library loads into a vector view whose objects stand
// where the marks were, the objects go back to marks, the marks paint onto
// a bitmap, and hostile marks are kept inside the view's coordinates.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <string>

#include "imaging/io/annotations.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/iounit.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/iebitmap.h"
#include "imaging/vector/redarazvect.h"
#include "imaging/vector/vectannot.h"
#include "imaging/views/redarazview.h"
#include "platform/core/exceptions.h"
#include "tests/support/annotfixture.h"
#include "tests/support/externaltools.h"

namespace ie {
namespace {

using annottest::Color;
using annottest::Mark;

class Annotations : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { IEInitializeRedarAzIO(); }
  static void TearDownTestSuite() { IEFinalizeRedarAzIO(); }
};

TRect Rect(const TRedarAzVect& v, int32_t h) {
  TRect r;
  v.GetObjRect(h, r);
  return r;
}

bool Near(const TRGB& c, uint8_t r, uint8_t g, uint8_t b, int tol = 40) {
  return std::abs(c.r - r) <= tol && std::abs(c.g - g) <= tol && std::abs(c.b - b) <= tol;
}

// Whether some pixel within 1 of (x, y) is near the colour.
bool InkNear(TIEBitmap& bmp, int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b) {
  for (int32_t dy = -1; dy <= 1; ++dy)
    for (int32_t dx = -1; dx <= 1; ++dx)
      if (Near(bmp.GetPixels_ie24RGB(x + dx, y + dy), r, g, b)) return true;
  return false;
}

TEST_F(Annotations, ATiffsMarksLoadAsObjectsAtTheirPlaces) {
  testsupport::TempDir dir;
  const std::string tif = (dir.Path() / "annotated.tif").string();
  annottest::WriteAnnotatedTIFF(tif);
  // libtiff reads the page and lists the annotation tag.
  const std::string dump = testsupport::Capture("tiffinfo -D " + tif + " 2>&1");
  EXPECT_EQ(dump.find("rror"), std::string::npos) << dump;
  EXPECT_NE(testsupport::Capture("tiffdump " + tif).find("32932"), std::string::npos);

  TRedarAzVect v(nullptr);
  v.IO()->LoadFromFile(tif);
  TIEImagingAnnot* annot = v.IO()->Params().ImagingAnnot();
  ASSERT_EQ(annot->ObjectsCount(), 8);
  // nullptr: the view the parameters' component is attached to.
  annot->CopyToTRedarAzVect(nullptr);
  ASSERT_EQ(v.ObjectsCount(), annottest::kObjectsMade);
  const auto h = [&](int32_t i) { return v.GetObjFromIndex(i); };

  EXPECT_EQ(v.ObjKind(h(0)), iekBOX);
  EXPECT_EQ(Rect(v, h(0)), (TRect{10, 10, 40, 30}));
  EXPECT_EQ(v.ObjPenColor(h(0)), TColor(0x0000FF));
  EXPECT_EQ(v.ObjPenWidth(h(0)), 2);
  EXPECT_EQ(v.ObjBrushStyle(h(0)), bsClear);
  EXPECT_EQ(v.ObjMemoCharsBrushStyle(h(0)), bsClear);

  EXPECT_EQ(v.ObjKind(h(1)), iekBOX);
  EXPECT_EQ(v.ObjBrushColor(h(1)), TColor(0xFF0000));
  EXPECT_EQ(v.ObjBrushStyle(h(1)), bsSolid);
  EXPECT_EQ(v.ObjPenStyle(h(1)), psClear);

  // The line runs from its first point to its second, in page coordinates.
  EXPECT_EQ(v.ObjKind(h(2)), iekLINE);
  EXPECT_EQ(Rect(v, h(2)), (TRect{35, 60, 5, 40}));
  EXPECT_EQ(v.ObjBeginShape(h(2)), iesNONE);
  EXPECT_EQ(v.ObjEndShape(h(2)), iesNONE);
  EXPECT_EQ(v.ObjTransparency(h(2)), 255);

  EXPECT_EQ(v.ObjKind(h(3)), iekPOLYLINE);
  const TIEVObject& poly = v.GetObjRecord(h(3));
  ASSERT_EQ(poly.PolyPointsCount(), 3);
  EXPECT_EQ(poly.ShownPolyPoint(0), (TPoint{10, 70}));
  EXPECT_EQ(poly.ShownPolyPoint(2), (TPoint{40, 75}));
  EXPECT_EQ(v.ObjTransparency(h(3)), 127);  // highlighted

  EXPECT_EQ(v.ObjKind(h(4)), iekMEMO);
  EXPECT_EQ(v.ObjText(h(4)), "Hi");
  EXPECT_EQ(v.ObjFontHeight(h(4)), -10);
  EXPECT_EQ(v.ObjFontName(h(4)), "DejaVu Sans");
  EXPECT_TRUE(v.ObjFontStyles(h(4)).Contains(fsBold));
  EXPECT_EQ(v.ObjBrushStyle(h(4)), bsClear);
  EXPECT_EQ(v.ObjMemoBorderStyle(h(4)), psClear);
  EXPECT_TRUE(v.ObjFontLocked(h(4)));

  // A note: text in colour 2 on colour 1.
  EXPECT_EQ(v.ObjKind(h(5)), iekMEMO);
  EXPECT_EQ(v.ObjPenColor(h(5)), TColor(0x0000FF));
  EXPECT_EQ(v.ObjBrushColor(h(5)), TColor(0x00FFFF));
  EXPECT_EQ(v.ObjBrushStyle(h(5)), bsSolid);
  EXPECT_EQ(v.ObjText(h(5)), "A\nB");

  EXPECT_EQ(v.ObjKind(h(6)), iekBITMAP);
  EXPECT_EQ(Rect(v, h(6)), (TRect{70, 50, 89, 69}));
  ASSERT_NE(v.ObjBitmap(h(6)), nullptr);
  EXPECT_EQ(v.ObjBitmap(h(6))->Width(), 4);
  EXPECT_TRUE(Near(v.ObjBitmap(h(6))->GetPixels_ie24RGB(1, 1), 0, 255, 0, 0));

  // Drawn into the page where the marks are.
  v.CopyObjectsToBack(false, true);
  TIEBitmap& page = *v.IEBitmap();
  EXPECT_TRUE(InkNear(page, 10, 20, 255, 0, 0));                        // the box's left side
  EXPECT_TRUE(Near(page.GetPixels_ie24RGB(25, 20), 255, 255, 255, 0));  // its inside
  EXPECT_TRUE(Near(page.GetPixels_ie24RGB(60, 20), 0, 0, 255));         // the filled box
  EXPECT_TRUE(InkNear(page, 20, 50, 255, 0, 0));                        // the line's middle
  EXPECT_TRUE(Near(page.GetPixels_ie24RGB(80, 60), 0, 255, 0, 0));      // the image
  EXPECT_TRUE(Near(page.GetPixels_ie24RGB(95, 5), 255, 255, 255, 0));   // nothing there
}

TEST_F(Annotations, ObjectsBecomeMarksAndDrawOntoABitmap) {
  TIEImagingAnnot source;
  annottest::FillMarks(source);
  TRedarAzVect v(nullptr);
  source.CopyToTRedarAzVect(&v);
  // A line put from bottom right to top left, a memo of two lines and an
  // ellipse (which makes no mark).
  const int32_t line = v.AddNewObject(iekLINE, TRect{60, 50, 20, 10}, 0x00FF00);
  v.SetObjPenWidth(line, 3);
  v.SetObjTransparency(line, 150);
  const int32_t memo = v.AddNewObject(iekMEMO, TRect{0, 0, 30, 20}, 0x000000);
  v.SetObjText(memo, "one\ntwo");
  v.SetObjFontHeight(memo, 12);
  v.SetObjBrushStyle(memo, bsClear);
  v.AddNewObject(iekELLIPSE, TRect{0, 0, 5, 5}, 0);

  TIEImagingAnnot back;
  back.CopyFromTRedarAzVect(&v);
  ASSERT_EQ(back.ObjectsCount(), annottest::kObjectsMade + 2);
  const TIEImagingObject& l = *back.GetObject(annottest::kObjectsMade);
  EXPECT_EQ(l.attrib.uType, uint32_t{ieamStraightLine});
  EXPECT_EQ(l.attrib.lrBounds[0], 20);
  EXPECT_EQ(l.attrib.lrBounds[1], 10);
  EXPECT_EQ(l.attrib.lrBounds[2], 60);
  EXPECT_EQ(l.attrib.lrBounds[3], 50);
  ASSERT_EQ(l.points.size(), 2u);
  EXPECT_EQ(l.points[0], (TPoint{40, 40}));  // from the bounds' bottom right
  EXPECT_EQ(l.points[1], (TPoint{0, 0}));    // to its top left
  EXPECT_EQ(l.attrib.uLineSize, 3u);
  EXPECT_EQ(l.attrib.bHighlighting, 1);
  EXPECT_EQ(l.attrib.rgbColor1.rgbGreen, 255);
  EXPECT_EQ(l.attrib.dwReserved4, 0xFF83Fu);
  EXPECT_EQ(l.attrib.bVisible, -1);
  const TIEImagingObject& m = *back.GetObject(annottest::kObjectsMade + 1);
  EXPECT_EQ(m.attrib.uType, uint32_t{ieamTypedText});
  EXPECT_EQ(m.text, "one\r\ntwo");
  EXPECT_EQ(m.attrib.lfFont.lfHeight, -90);
  // The marks that came in go out as the same kinds at the same places.
  for (int32_t i = 0; i < annottest::kObjectsMade; ++i) {
    const OIAN_MARK_ATTRIBUTES& a = back.GetObject(i)->attrib;
    const OIAN_MARK_ATTRIBUTES& s = source.GetObject(i)->attrib;
    EXPECT_EQ(a.uType, s.uType) << i;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(a.lrBounds[k], s.lrBounds[k]) << i;
  }
  EXPECT_EQ(back.GetObject(2)->points, source.GetObject(2)->points);
  EXPECT_EQ(back.GetObject(3)->points, source.GetObject(3)->points);
  EXPECT_EQ(back.GetObject(4)->attrib.lfFont.lfHeight, 75);
  EXPECT_EQ(back.GetObject(4)->attrib.lfFont.lfWeight, 700);

  // Painted straight onto a bitmap, with no view of the caller's.
  TIEBitmap bmp(annottest::kPageWidth, annottest::kPageHeight, ie24RGB);
  bmp.Fill(0xFFFFFF);
  source.DrawToBitmap(&bmp, false);
  EXPECT_TRUE(InkNear(bmp, 40, 20, 255, 0, 0));
  EXPECT_TRUE(Near(bmp.GetPixels_ie24RGB(60, 20), 0, 0, 255));
  EXPECT_TRUE(Near(bmp.GetPixels_ie24RGB(80, 60), 0, 255, 0, 0));
}

TEST_F(Annotations, TargetsThatAreNotVectorViewsAreRefused) {
  TIEImagingAnnot loose;
  annottest::FillMarks(loose);
  EXPECT_THROW(loose.CopyToTRedarAzVect(nullptr), EInvalidCast);  // no parent record
  TRedarAzView plain(nullptr);
  EXPECT_THROW(loose.CopyToTRedarAzVect(&plain), EInvalidCast);
  EXPECT_THROW(loose.CopyFromTRedarAzVect(&plain), EInvalidCast);
  EXPECT_EQ(loose.ObjectsCount(), 8);  // a refused copy keeps the marks
  // The parameters of a component attached to a plain view.
  TIEImagingAnnot* owned = plain.IO()->Params().ImagingAnnot();
  annottest::FillMarks(*owned);
  EXPECT_THROW(owned->CopyToTRedarAzVect(nullptr), EInvalidCast);
  // Nothing to draw on: nothing happens.
  EXPECT_NO_THROW(loose.DrawToBitmap(nullptr, true));
}

TEST_F(Annotations, HostileMarksStayInsideTheViewsCoordinates) {
  TIEImagingAnnot a;
  auto far = Mark(ieamStraightLine, INT32_MAX - 5, INT32_MIN + 5, INT32_MAX, INT32_MIN);
  far->points = {TPoint{INT32_MAX, INT32_MAX}, TPoint{INT32_MIN, 0}};
  far->attrib.uLineSize = 0xFFFFFFFF;
  a.AddObject(std::move(far));
  auto lone = Mark(ieamStraightLine, 1, 2, 3, 4);  // one point: the bounds
  lone->points = {TPoint{1, 1}};
  a.AddObject(std::move(lone));
  a.AddObject(Mark(ieamFreehandLine, 5, 6, 7, 8));  // no points at all
  auto box = Mark(ieamFilledRect, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
  box->attrib.rgbColor1 = Color(0, 0, 255);
  a.AddObject(std::move(box));
  a.AddObject(Mark(1000, 0, 0, 1, 1));  // an unknown type

  TRedarAzVect v(nullptr);
  a.CopyToTRedarAzVect(&v);
  ASSERT_EQ(v.ObjectsCount(), 4);
  const TRect r = Rect(v, v.GetObjFromIndex(0));
  for (int32_t c : {r.Left, r.Top, r.Right, r.Bottom}) EXPECT_LE(std::abs(c), IEAnnotMaxCoord);
  EXPECT_EQ(v.ObjPenWidth(v.GetObjFromIndex(0)), IEAnnotMaxPenWidth);
  EXPECT_EQ(Rect(v, v.GetObjFromIndex(1)), (TRect{1, 2, 3, 4}));
  EXPECT_EQ(Rect(v, v.GetObjFromIndex(2)), (TRect{5, 6, 7, 8}));
  // A box over the whole plane fills the bitmap, promptly.
  TIEBitmap bmp(64, 48, ie24RGB);
  bmp.Fill(0xFFFFFF);
  a.DrawToBitmap(&bmp, true);
  EXPECT_TRUE(Near(bmp.GetPixels_ie24RGB(32, 24), 0, 0, 255));
}

}  // namespace
}  // namespace ie
