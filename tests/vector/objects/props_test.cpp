// Per-object properties: geometry, fonts over the 8-bit font record, texts,
// kinds, polyline points as shown, bitmaps from files, icons and fonts, and
// the ownership of user data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "imaging/model/libinit.h"
#include "platform/core/exceptions.h"
#include "platform/core/streams.h"
#include "tests/support/testdata.h"
#include "vectfixture.h"

using namespace ie;
using namespace vecttest;

namespace {

// Scope guard: the library stays initialised as long as the object lives. Declare it before any
// view in a test, because locals are destroyed in reverse order and the view must be gone before
// the library is finalised.
struct Library {
  Library() { IELibraryInitialize(); }
  ~Library() { IELibraryFinalize(); }
};

}  // namespace

// Frames include both end coordinates, so a size is the distance between them plus one: 0 to 63 is
// 64 wide. Setting the left or top moves both ends and keeps the size, which is why left 10 gives
// a right of 73.
TEST(VectProps, GeometryAccessors) {
  TTestVect v;
  const int32_t h = v.AddNewObject(iekLINE, Rect(0, 0, 63, 63), 0);
  v.SetObjLeft(h, 10);
  TRect r;
  v.GetObjRect(h, r);
  EXPECT_EQ(r, Rect(10, 0, 73, 63));
  EXPECT_EQ(v.ObjWidth(h), 64);
  v.SetObjTop(h, -5);
  v.GetObjRect(h, r);
  EXPECT_EQ(r, Rect(10, -5, 73, 58));
  // A frame whose end lies before its start (a line drawn leftwards).
  v.SetObjRect(h, Rect(40, 30, 10, 5));
  // The distance is taken without its sign: 40 to 10 gives 30 + 1 = 31, and 30 to 5 gives 25 + 1 =
  // 26.
  EXPECT_EQ(v.ObjWidth(h), 31);
  EXPECT_EQ(v.ObjHeight(h), 26);
  // A new size is laid out from the start corner towards larger coordinates, so the leftward frame
  // turns round: width 1 ends at 40 + 1 - 1 = 40, height 3 at 30 + 3 - 1 = 32.
  v.SetObjWidth(h, 1);
  v.SetObjHeight(h, 3);
  v.GetObjRect(h, r);
  EXPECT_EQ(r, Rect(40, 30, 40, 32));
  EXPECT_EQ(v.ObjLeft(h), 40);
  EXPECT_EQ(v.ObjTop(h), 30);
}

TEST(VectProps, FontAccessorsWorkOnTheFontRecordOnly) {
  TTestVect v;
  const int32_t box = v.AddNewObject(iekBOX, Rect(0, 0, 9, 9), 0);
  // Without a record: 0 and empty, and the setters change nothing.
  v.SetObjFontHeight(box, 30);
  v.SetObjFontName(box, "Sans");
  v.SetObjFontStyles(box, {fsBold});
  v.SetObjFontAngle(box, 45);
  EXPECT_FALSE(v.GetObjRecord(box).LogFont);
  EXPECT_EQ(v.ObjFontHeight(box), 0);
  EXPECT_EQ(v.ObjFontName(box), "");
  EXPECT_TRUE(v.ObjFontStyles(box).Empty());
  EXPECT_EQ(v.ObjFontAngle(box), 0.0);

  const int32_t t = v.AddNewObject(iekTEXT, Rect(0, 0, 9, 9), 0);
  ASSERT_TRUE(v.GetObjRecord(t).LogFont);
  const std::string longName(40, 'N');
  v.SetObjFontName(t, longName);
  // The face name field holds 32 bytes and the last one is kept for the terminating zero, so 31 of
  // the 40 letters remain.
  EXPECT_EQ(v.ObjFontName(t), longName.substr(0, 31));
  EXPECT_EQ(v.GetObjRecord(t).LogFont->lfFaceName[31], 0);
  v.SetObjFontStyles(t, {fsBold});
  EXPECT_EQ(v.ObjFontStyles(t), (TFontStyles{fsBold}));
  EXPECT_EQ(v.GetObjRecord(t).LogFont->lfWeight, 700);
  // The set replaces the earlier styles instead of adding to them, so bold is gone afterwards.
  v.SetObjFontStyles(t, {fsItalic, fsUnderline, fsStrikeOut});
  EXPECT_EQ(v.ObjFontStyles(t), (TFontStyles{fsItalic, fsUnderline, fsStrikeOut}));
  // The weight is written straight into the record, since the style setter is only seen to give
  // 700 for bold. A weight of 600 must not read back as bold.
  v.GetObjRecord(t).LogFont->lfWeight = 600;
  EXPECT_FALSE(v.ObjFontStyles(t).Contains(fsBold));
  // Angles are kept in tenths of a degree and cut towards zero: 12.37 becomes 123 and reads back
  // as 12.3. The negative case below tells cutting from rounding down, as -25.7 must give -25, not
  // -26.
  v.SetObjFontAngle(t, 12.37);
  EXPECT_EQ(v.GetObjRecord(t).LogFont->lfEscapement, 123);
  EXPECT_DOUBLE_EQ(v.ObjFontAngle(t), 12.3);
  v.SetObjFontAngle(t, -2.57);
  EXPECT_EQ(v.GetObjRecord(t).LogFont->lfEscapement, -25);
  v.SetObjFontHeight(t, -17);
  EXPECT_EQ(v.ObjFontHeight(t), -17);
}

TEST(VectProps, SetObjFontTakesTheLogicalFontAndItsColour) {
  TTestVect v;
  const int32_t h = v.AddNewObject(iekBOX, Rect(0, 0, 9, 9), 0);
  TFont f;
  f.SetName("Liberation Serif");
  f.SetHeight(-21);
  f.SetStyle({fsItalic, fsBold});
  f.SetColor(0x0A0B0C);
  f.SetEscapement(450);
  // A box starts without a font record, so this call has to create one. The logical font has no
  // colour field, hence the font's colour lands in the pen colour.
  v.SetObjFont(h, &f);
  const TIEVObject& o = v.GetObjRecord(h);
  ASSERT_TRUE(o.LogFont);
  const TLogFontA expected = f.GetLogFont();
  // Comparing raw bytes also covers the unused tail of the face name, so both records must fill it
  // alike.
  EXPECT_EQ(std::memcmp(&*o.LogFont, &expected, sizeof(TLogFontA)), 0);
  EXPECT_EQ(o.LogFont->lfHeight, -21);
  EXPECT_EQ(o.LogFont->lfEscapement, 450);
  EXPECT_EQ(v.ObjFontName(h), "Liberation Serif");
  EXPECT_EQ(v.ObjFontStyles(h), (TFontStyles{fsBold, fsItalic}));
  EXPECT_EQ(v.ObjPenColor(h), 0x0A0B0C);
}

TEST(VectProps, TextsLoseCarriageReturnsAndMemoFormats) {
  TTestVect v;
  const int32_t h = v.AddNewObject();
  v.SetObjKind(h, iekMEMO);
  // This reference is read again after another object has been added, so a record must keep its
  // address when the store grows.
  TIEVObject& o = v.GetObjRecord(h);
  // The format indices belong to single characters of the old text. New text would leave them
  // pointing at the wrong characters, so setting it drops both the indices and the format list.
  o.TextFormatRef = std::vector<int32_t>{0, 0};
  o.TextFormat = TIECharInfoList(1);
  v.SetObjText(h, "ab\r\ncd\r");
  EXPECT_EQ(v.ObjText(h), "ab\ncd");
  EXPECT_FALSE(o.TextFormatRef);
  EXPECT_FALSE(o.TextFormat);
  EXPECT_EQ(v.ObjText(v.AddNewObject(iekBOX, Rect(0, 0, 1, 1), 0)), "");
  // Stored in tenths and cut towards zero like the font angle: -25.7 becomes -25, and 333.3
  // becomes 333.
  v.SetObjTextCurveCharRot(h, -2.57);
  EXPECT_DOUBLE_EQ(v.ObjTextCurveCharRot(h), -2.5);
  v.SetObjTextCurveCharRot(h, 33.33);
  EXPECT_EQ(o.CurvedCharRot, 333);
}

TEST(VectProps, ChangingTheKindGivesFontAndText) {
  TTestVect v;
  // Handle -1 is the template. Its unusual height marks the font records that the kind changes
  // below take from it.
  v.SetObjFontHeight(-1, -19);
  struct Case {
    TIEVObjectKind kind;
    bool font, text;
  };
  for (Case c : {Case{iekTEXT, true, true}, Case{iekLINELABEL, true, true}, Case{iekEXTENDED, true, true},
                 Case{iekRULER, true, false}, Case{iekANGLE, true, false}, Case{iekMEMO, true, false},
                 Case{iekBOX, false, false}, Case{iekLINE, false, false}}) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    // Each case starts as a box, which has neither font nor text, so whatever is found afterwards
    // came from the change of kind.
    const int32_t h = v.AddNewObject(iekBOX, Rect(0, 0, 1, 1), 0);
    v.SetObjKind(h, c.kind);
    const TIEVObject& o = v.GetObjRecord(h);
    EXPECT_EQ(o.LogFont.has_value(), c.font);
    if (c.font) {
      EXPECT_EQ(o.LogFont->lfHeight, -19);
    }
    EXPECT_EQ(o.Text.has_value(), c.text);
  }
  // An existing font record and text are kept.
  const int32_t t = v.AddNewObject(iekTEXT, Rect(0, 0, 1, 1), 0);
  v.SetObjText(t, "kept");
  v.SetObjFontHeight(t, 50);
  v.SetObjKind(t, iekLINELABEL);
  EXPECT_EQ(v.ObjText(t), "kept");
  // Still 50 and not the template's -19, which shows that the record was not replaced.
  EXPECT_EQ(v.ObjFontHeight(t), 50);
}

TEST(VectProps, PolylinePointsAreShownInTheFrame) {
  TTestVect v;
  const int32_t h = v.AddNewObject();
  v.SetObjKind(h, iekPOLYLINE);
  v.updates = 0;
  v.SetObjPolylinePoints(h, {{0, 0}, {10, 0}, {10, 10}});
  EXPECT_EQ(v.updates, 1);
  // Only the frame changes; the points are scaled when read. The base frame is 10 wide and the new
  // one 20, so x = 10 is shown at 20.
  v.SetObjRect(h, Rect(0, 0, 20, 20));
  EXPECT_EQ(v.ObjPolylinePoints(h, 1), (TPoint{20, 0}));
  EXPECT_EQ(v.ObjPolylinePoints(h, 2), (TPoint{20, 20}));
  // Halves round to even: 5 points over a base of 4 into a frame of 2.
  v.SetObjPolylinePoints(h, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 4}});
  v.SetObjRect(h, Rect(100, 0, 102, 4));
  std::vector<int32_t> xs;
  for (int i = 0; i < 5; ++i) xs.push_back(v.ObjPolylinePoints(h, i).X);
  EXPECT_EQ(xs, (std::vector<int32_t>{100, 100, 101, 102, 102}));  // 0.5 -> 0, 1.5 -> 2
  // A base extent of 0 keeps the factor 1 on that axis.
  v.SetObjPolylinePoints(h, {{5, 3}, {5, 9}});
  v.SetObjRect(h, Rect(50, 0, 80, 12));
  // All x values equal 5, so the point stays at the frame's left edge, 50. On the y axis the base
  // extent 6 goes into 12, a factor of 2: (9 - 3) * 2 = 12.
  EXPECT_EQ(v.ObjPolylinePoints(h, 1), (TPoint{50, 12}));
  EXPECT_THROW(v.ObjPolylinePoints(h, 2), EListError);
  EXPECT_THROW(v.ObjPolylinePoints(h, -1), EListError);
  // Repeats dropped; an empty list leaves no points and the start frame.
  v.SetObjPolylinePoints(h, {{5, 5}, {5, 5}, {6, 6}});
  EXPECT_EQ(v.ObjPolylinePointsCount(h), 2);
  v.SetObjPolylinePoints(h, {});
  EXPECT_EQ(v.ObjPolylinePointsCount(h), 0);
  TRect r;
  v.GetObjRect(h, r);
  // The start frame is inside out, so the minimum and maximum with the first point added replace
  // every edge.
  EXPECT_EQ(r, Rect(1000000, 1000000, -1000000, -1000000));
  v.updates = 0;
  v.SetObjPolylinePoints(-1, {{1, 1}, {2, 2}});  // repaints also for the template
  EXPECT_EQ(v.updates, 1);
}

TEST(VectProps, PlainSettersStoreTheirFields) {
  TTestVect v;
  const int32_t h = v.AddNewObject(iekBOX, Rect(0, 0, 1, 1), 0);
  v.SetObjBrushColor(h, 1);
  v.SetObjBrushStyle(h, bsCross);
  v.SetObjTransparency(h, 40);
  v.SetObjLayer(h, 2);
  v.SetObjBlendOperation(h, ielAdd);
  v.SetObjArcStartingAngle(h, 1.5);
  v.SetObjArcEndingAngle(h, 2.5);
  v.SetObjMemoMarginRight(h, 4.25);
  v.SetObjRulerUnit(h, ieuFEET);
  v.SetObjID(h, 42);
  v.SetObjAspectRatio(h, true);
  v.updates = 0;
  v.SetObjMemoFixedHeight(h, 33);  // stored without a repaint
  EXPECT_EQ(v.updates, 0);
  EXPECT_EQ(v.ObjBrushColor(h), 1);
  EXPECT_EQ(v.ObjBrushStyle(h), bsCross);
  EXPECT_EQ(v.ObjTransparency(h), 40);
  EXPECT_EQ(v.ObjLayer(h), 2);
  EXPECT_EQ(v.ObjBlendOperation(h), ielAdd);
  // Exact comparison works because 1.5, 2.5 and 4.25 have exact binary forms and, unlike font
  // angles, are not cut to tenths.
  EXPECT_EQ(v.ObjArcStartingAngle(h), 1.5);
  EXPECT_EQ(v.ObjArcEndingAngle(h), 2.5);
  EXPECT_EQ(v.ObjMemoMarginRight(h), 4.25);
  EXPECT_EQ(v.ObjRulerUnit(h), ieuFEET);
  EXPECT_EQ(v.ObjID(h), 42);
  EXPECT_TRUE(v.ObjAspectRatio(h));
  EXPECT_EQ(v.ObjMemoFixedHeight(h), 33);
  EXPECT_EQ(v.ObjExtendedObject(h), nullptr);
  EXPECT_EQ(v.ObjSoftShadow(h), v.GetObjRecord(h).softShadow.get());
}

TEST(VectProps, UserDataIsOwnedOnlyWithALength) {
  TTestVect v;
  const int32_t h = v.AddNewObject();
  int local = 5;
  // With length 0 the view only borrows the pointer. This one points to the stack, so freeing it
  // would be an error.
  v.SetObjUserData(h, &local);  // the caller's pointer: neither freed nor copied
  EXPECT_EQ(v.ObjUserData(h), &local);
  EXPECT_EQ(v.ObjUserDataLength(h), 0);
  void* owned = std::malloc(16);
  v.SetObjUserData(h, owned);
  // The length must follow the pointer: setting a pointer resets the length to 0, so the opposite
  // order would leave the block without an owner.
  v.SetObjUserDataLength(h, 16);
  // A new pointer frees the owned block (it would leak otherwise); the
  // sanitizers' leak check sees every block below freed exactly once.
  void* second = std::malloc(8);
  v.SetObjUserData(h, second);
  EXPECT_EQ(v.ObjUserDataLength(h), 0);
  // This hands the second block to the view; without it nobody would free the block.
  v.SetObjUserDataLength(h, 8);
  const int32_t g = v.AddNewObject();
  v.SetObjUserData(g, std::malloc(3));
  v.SetObjUserDataLength(g, 3);
  v.RemoveObject(g);  // freed with the object
  // h's block goes with the view.
}

TEST(VectProps, BitmapsFromFilesStreamsAndPlatformBitmaps) {
  Library lib;
  TTestVect v;
  const int32_t h = v.AddNewObject();
  v.SetObjKind(h, iekBITMAP);
  const int32_t before = v.GetObjRecord(h).BitmapIdx;
  v.updates = 0;
  EXPECT_FALSE(v.SetObjBitmapFromFile(h, testsupport::TestDataPath("no/such/file.png")));
  EXPECT_EQ(v.GetObjRecord(h).BitmapIdx, before);
  TMemoryStream junk;
  junk.Write("not a picture", 13);
  // Back to the start, so that the reader meets the junk bytes and not merely the end of the
  // stream.
  junk.SetPosition(0);
  EXPECT_FALSE(v.SetObjBitmapFromStream(h, &junk, 2));
  EXPECT_EQ(v.GetObjRecord(h).BitmapIdx, before);
  const std::string photo = testsupport::TestDataFile("photos/coffee_64x48.jpg");
  EXPECT_TRUE(v.SetObjBitmapFromFile(h, photo));
  ASSERT_NE(v.ObjBitmap(h), nullptr);
  EXPECT_EQ(v.ObjBitmap(h)->Width(), 64);
  EXPECT_EQ(v.ObjBitmap(h)->Height(), 48);
  // The counter was cleared before the two failed loads, so this covers them as well as the
  // successful one.
  EXPECT_EQ(v.updates, 0);  // no repaint
  // A platform bitmap is copied.
  TBitmap tb(7, 5, pf24bit);
  v.ObjSetTBitmap(h, &tb);
  EXPECT_EQ(v.ObjBitmap(h)->Width(), 7);
  // An icon the platform does not draw leaves a black picture of the size.
  v.SetObjBitmapICO(h, 1, 12, 10);
  ASSERT_NE(v.ObjBitmap(h), nullptr);
  EXPECT_EQ(v.ObjBitmap(h)->Width(), 12);
  EXPECT_EQ(v.ObjBitmap(h)->GetPixels_ie24RGB(6, 5), (TRGB{0, 0, 0}));
}
