// The object store: handles, z-order, selection, lookups, deep copies, the
// template and the change notifications.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <numbers>

#include "imaging/routines/bitmapcopy.h"
#include "imaging/vector/extobject.h"
#include "platform/core/exceptions.h"
#include "vectfixture.h"

using namespace ie;
using namespace vecttest;

// The sanitizers' allocation hook (the tests run under AddressSanitizer).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*Malloc)(const volatile void*, size_t),
                                                         void (*Free)(const volatile void*)) __attribute__((weak));

namespace {

// Bytes allocated on this thread while counting.
thread_local bool gCounting = false;
thread_local int64_t gAllocated = 0;

void CountAllocation(const volatile void*, size_t Size) {
  if (gCounting) gAllocated += static_cast<int64_t>(Size);
}

// The bytes allocated on this thread while Work runs; -1 without the hook.
template <typename F>
int64_t AllocatedBy(F&& Work) {
  static const bool installed =
      __sanitizer_install_malloc_and_free_hooks != nullptr &&
      __sanitizer_install_malloc_and_free_hooks(CountAllocation, [](const volatile void*) {}) != 0;
  if (!installed) return -1;
  gAllocated = 0;
  gCounting = true;
  Work();
  gCounting = false;
  return gAllocated;
}

}  // namespace

TEST(VectStore, HandlesSurviveGrowthAndAreReusedOnlyForTheLastEntry) {
  TTestVect v;
  std::vector<int32_t> handles;
  for (int i = 0; i < 513; ++i) {
    const int32_t h = v.AddNewObject();
    v.SetObjID(h, i);
    handles.push_back(h);
  }
  for (int i = 0; i < 513; ++i) EXPECT_EQ(handles[static_cast<size_t>(i)], i);
  EXPECT_EQ(ZOrder(v), handles);
  EXPECT_EQ(v.ObjID(512), 512);
  // Removing objects in the middle keeps every other handle and never gives
  // the removed handles out again.
  v.RemoveObject(100);
  v.RemoveObject(200);
  EXPECT_EQ(v.ObjectsCount(), 511);
  EXPECT_EQ(v.ObjID(300), 300);
  EXPECT_EQ(v.AddNewObject(), 513);
  EXPECT_EQ(v.GetIndexFromObj(100), -1);
  // The last heap entry's handle comes back after it was removed.
  v.RemoveObject(513);
  EXPECT_EQ(v.AddNewObject(), 513);
  EXPECT_EQ(v.GetObjFromIndex(v.ObjectsCount() - 1), 513);
  EXPECT_EQ(v.GetObjFromIndex(v.ObjectsCount()), -1);
  EXPECT_EQ(v.GetObjFromIndex(-1), -1);
}

// The heap and the z-order list grow by a share of their size: adding n
// objects allocates in proportion to n, where room for exactly one more
// object at each add moved (and allocated) the whole list every time.
TEST(VectStore, AddingObjectsCostsInProportionToTheirNumber) {
  TTestVect v;
  constexpr int32_t n = 4000;
  const int64_t bytes = AllocatedBy([&] {
    for (int32_t i = 0; i < n; ++i) v.AddNewObject();
  });
  if (bytes < 0) GTEST_SKIP() << "needs the sanitizers' allocation hook";
  ASSERT_EQ(v.ObjectsCount(), n);
  // Each object's own record and shadow, and a few list copies of at most
  // 16 bytes an entry: far below the 8 n^2 bytes of one-at-a-time growth.
  const int64_t perObject = static_cast<int64_t>(sizeof(TIEVObject) + sizeof(TIEVSoftShadow)) + 256;
  EXPECT_LT(bytes, n * perObject + 64 * n) << bytes;
}

TEST(VectStore, InvalidHandlesRaiseAndChangeNothing) {
  TTestVect v;
  const int32_t a = v.AddNewObject();
  const int32_t b = v.AddNewObject();
  const int32_t c = v.AddNewObject();
  v.RemoveObject(b);  // a hole in the heap
  v.RemoveObject(c);  // the heap shrinks to [a, b(removed)]: -2 names a removed object
  v.AddSelObject(a);
  const auto before = ZOrder(v);
  for (int32_t h : {b, c, 99, -2, -3, -4, -5}) {
    SCOPED_TRACE(h);
    EXPECT_THROW(v.GetObjRecord(h), EIEVObjectHandle);
    EXPECT_THROW(v.SetObjPenColor(h, 0x123456), EIEVObjectHandle);
    EXPECT_THROW(v.ObjKind(h), EIEVObjectHandle);
    EXPECT_THROW(v.RemoveObject(h), EIEVObjectHandle);
    EXPECT_THROW(v.SetObjFrontOf(h, -1), EIEVObjectHandle);
    EXPECT_THROW(v.SetObjFrontOf(a, h < 0 ? 99 : h), EIEVObjectHandle);
    EXPECT_THROW(v.AddPolylinePoint(h, 1, 1), EIEVObjectHandle);
    EXPECT_THROW(v.LinkObjBitmapIdx(h, -1), EIEVObjectHandle);
    EXPECT_FALSE(v.IsSelObject(h));
    v.UnSelObject(h);  // not selected: nothing to do
  }
  // The template is no listed object: it cannot be removed.
  EXPECT_THROW(v.RemoveObject(-1), EIEVObjectHandle);
  EXPECT_EQ(ZOrder(v), before);
  EXPECT_EQ(v.SelObjectsCount(), 1);
  EXPECT_TRUE(v.IsValidObj(-1));
  EXPECT_FALSE(v.IsValidObj(b));
}

TEST(VectStore, MinusTwoNamesTheObjectAddedLast) {
  TTestVect v;
  v.AddNewObject();
  const int32_t last = v.AddNewObject();
  v.SetObjPenColor(-2, 0x00FF00);
  EXPECT_EQ(v.ObjPenColor(last), 0x00FF00);
  v.AddSelObject(-2);
  EXPECT_TRUE(v.IsSelObject(last));
  EXPECT_TRUE(v.IsSelObject(-2));
  v.UnSelObject(-2);
  EXPECT_EQ(v.SelObjectsCount(), 0);
}

TEST(VectStore, ZOrderMoves) {
  TTestVect v;
  for (int i = 0; i < 4; ++i) v.AddNewObject();
  v.SetObjFrontOf(0, -1);
  EXPECT_EQ(ZOrder(v), (std::vector<int32_t>{1, 2, 3, 0}));
  v.SetObjBackTo(3, -1);
  EXPECT_EQ(ZOrder(v), (std::vector<int32_t>{3, 1, 2, 0}));
  v.SetObjFrontOf(3, 2);
  EXPECT_EQ(ZOrder(v), (std::vector<int32_t>{1, 2, 3, 0}));
  v.SetObjBackTo(0, 2);
  EXPECT_EQ(ZOrder(v), (std::vector<int32_t>{1, 0, 2, 3}));
  // Beside itself an object stays where it is (it used to fall to the bottom).
  v.SetObjFrontOf(2, 2);
  v.SetObjBackTo(2, 2);
  EXPECT_EQ(ZOrder(v), (std::vector<int32_t>{1, 0, 2, 3}));
  EXPECT_EQ(v.GetIndexFromObj(2), 2);
}

TEST(VectStore, LookupsByNameAndIdFindTheTopmost) {
  TTestVect v;
  const int32_t a = v.AddNewObject();
  const int32_t b = v.AddNewObject();
  const int32_t c = v.AddNewObject();
  v.SetObjName(a, "Mark");
  v.SetObjName(c, "Mark");
  v.SetObjID(a, 7);
  v.SetObjID(b, 7);
  EXPECT_EQ(v.GetObjFromName("Mark"), c);
  EXPECT_EQ(v.GetObjFromName("mark"), -1);
  EXPECT_EQ(v.GetObjFromName(""), b);  // every listed object has a name, empty at least
  EXPECT_EQ(v.GetObjFromID(7), b);
  v.SetObjFrontOf(a, -1);
  EXPECT_EQ(v.GetObjFromName("Mark"), a);
  EXPECT_EQ(v.GetObjFromID(7), a);
  EXPECT_EQ(v.GetObjFromID(8), -1);
}

TEST(VectStore, SelectionOperationsAndTheirEvents) {
  TTestVect v;
  TEventLog log;
  log.Attach(v);
  const int32_t a = v.AddNewObject(iekBOX, Rect(10, 10, 20, 20), 0);
  const int32_t b = v.AddNewObject(iekBOX, Rect(5, 5, 1000000, 30), 0);
  const int32_t c = v.AddNewObject(iekBOX, Rect(-1, 0, 5, 5), 0);           // a corner outside
  const int32_t d = v.AddNewObject(iekBOX, Rect(0, 0, 1000001, 5), 0);      // beyond the limit
  const int32_t e = v.AddNewObject(iekBOX, Rect(1, 1, 2, 2), 0);
  v.SetObjStyle(e, {ievsVisible});  // not selectable
  log = TEventLog{};
  log.Attach(v);
  v.updates = 0;
  v.SelAllObjects();
  EXPECT_EQ(v.SelObjectsCount(), 2);
  EXPECT_EQ(v.SelObjects(0), a);
  EXPECT_EQ(v.SelObjects(1), b);
  EXPECT_EQ(v.SelObjects(2), 0);  // out of range
  EXPECT_EQ(v.SelObjects(-1), 0);
  EXPECT_FALSE(v.IsSelObject(c));
  EXPECT_FALSE(v.IsSelObject(d));
  EXPECT_EQ(log.select, 2);  // emptied, then selected once

  v.updates = 0;
  log.select = 0;
  v.UnSelObject(a);  // no repaint
  EXPECT_EQ(v.updates, 0);
  EXPECT_EQ(log.select, 1);
  v.UnSelObject(a);  // not selected: nothing
  EXPECT_EQ(log.select, 1);
  v.AddSelObject(e);  // not selectable: not taken, the event and repaint still come
  EXPECT_FALSE(v.IsSelObject(e));
  EXPECT_EQ(log.select, 2);
  EXPECT_EQ(v.updates, 1);
  v.AddSelObject(a);
  v.AddSelObject(a);  // already selected: nothing
  EXPECT_EQ(log.select, 3);
  EXPECT_EQ(v.SelObjects(1), a);  // in the order they were selected

  // A style without ievsSelectable deselects first (with the event).
  v.SetObjStyle(a, {ievsVisible, ievsMoveable});
  EXPECT_FALSE(v.IsSelObject(a));
  EXPECT_EQ(log.select, 4);
  // Removing a selected object takes it out of the selection.
  v.RemoveObject(b);
  EXPECT_EQ(v.SelObjectsCount(), 0);
  v.UnSelAllObjects();
  EXPECT_EQ(log.before, 0);
}

TEST(VectStore, ObjectsExtents) {
  TTestVect v;
  EXPECT_EQ(v.ObjectsExtents(), Rect(0, 0, 0, 0));
  const int32_t h = v.AddNewObject(iekLINE, Rect(-10, -10, -50, -50), 0);
  EXPECT_EQ(v.ObjectsExtents(), Rect(0, 0, 0, 0));
  v.SetObjRect(h, Rect(30, 40, 10, 5));  // a line keeps its corner order
  EXPECT_EQ(v.GetObjectsExtents(), Rect(0, 0, 31, 41));
  v.AddNewObject(iekBOX, Rect(0, 0, 99, 9), 0);
  EXPECT_EQ(v.ObjectsExtents(), Rect(0, 0, 100, 41));
}

TEST(VectStore, AddedObjectsOrderTheirCornersExceptLineKinds) {
  TTestVect v;
  struct Case {
    TIEVObjectKind kind;
    bool ordered;
  };
  for (Case c : {Case{iekLINE, false}, Case{iekRULER, false}, Case{iekPOLYLINE, false}, Case{iekLINELABEL, false},
                 Case{iekBOX, true}, Case{iekELLIPSE, true}, Case{iekTEXT, true}, Case{iekANGLE, true}}) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    v.SetObjKind(-1, c.kind);
    v.SetObjRect(-1, Rect(50, 60, 10, 20));
    const int32_t h = v.AddNewObject();
    TRect r;
    v.GetObjRect(h, r);
    EXPECT_EQ(r, c.ordered ? Rect(10, 20, 50, 60) : Rect(50, 60, 10, 20));
  }
}

TEST(VectStore, CopiesOwnTheirBlocksAndLeaveUserDataBehind) {
  TTestVect v;
  const int32_t src = v.AddNewObject();
  v.SetObjKind(src, iekTEXT);
  v.SetObjText(src, "hello");
  v.SetObjName(src, "first");
  v.SetObjFontName(src, "Sans");
  v.SetObjTextCurve(src, 0.25, 0.5);
  auto* block = static_cast<char*>(std::malloc(4));
  std::memcpy(block, "abc", 4);
  v.SetObjUserData(src, block);
  v.SetObjUserDataLength(src, 4);
  v.GetObjSoftShadow(src)->Enabled = true;
  v.GetObjSoftShadow(src)->OffsetX = 7;

  const int32_t copy = v.AddObjectFrom(v.GetObjRecord(src));
  const TIEVObject& s = v.GetObjRecord(src);
  const TIEVObject& d = v.GetObjRecord(copy);
  EXPECT_EQ(v.ObjText(copy), "hello");
  EXPECT_EQ(v.ObjName(copy), "first");
  EXPECT_EQ(v.ObjFontName(copy), "Sans");
  EXPECT_EQ(d.CurvedPos, s.CurvedPos);
  EXPECT_EQ(d.UserData, nullptr);
  EXPECT_EQ(d.UserDataLength, 0);
  EXPECT_NE(d.softShadow.get(), s.softShadow.get());
  EXPECT_TRUE(d.softShadow->Enabled);
  EXPECT_EQ(d.softShadow->OffsetX, 7);
  // Changing the copy leaves the source alone.
  v.SetObjText(copy, "changed");
  v.SetObjName(copy, "second");
  v.SetObjFontHeight(copy, 99);
  v.GetObjRecord(copy).CurvedPos[0].X = 0.9;
  EXPECT_EQ(v.ObjText(src), "hello");
  EXPECT_EQ(v.ObjName(src), "first");
  EXPECT_NE(v.ObjFontHeight(src), 99);
  EXPECT_EQ(s.CurvedPos[0].X, 0.25);
  EXPECT_EQ(static_cast<const char*>(v.ObjUserData(src)), std::string("abc"));
}

TEST(VectStore, CopiesOfMemosPolylinesAndOtherKinds) {
  TTestVect v;
  // A memo: text, font, format indices (one per character) and format list.
  TIEVObject memo;
  memo.Kind = iekMEMO;
  memo.Text = "abcd";
  memo.LogFont = TLogFontA{};
  memo.TextFormatRef = std::vector<int32_t>{0, 1, 1, 0, 7, 7};  // longer than the text
  TIECharInfo ci;
  ci.SetName("Serif");
  ci.refcount = 2;
  memo.TextFormat = TIECharInfoList{ci, ci};
  memo.softShadow = std::make_unique<TIEVSoftShadow>();
  const int32_t m = v.AddObjectFrom(memo);
  const TIEVObject& mc = v.GetObjRecord(m);
  ASSERT_TRUE(mc.TextFormatRef);
  EXPECT_EQ(*mc.TextFormatRef, (std::vector<int32_t>{0, 1, 1, 0, 0}));
  ASSERT_TRUE(mc.TextFormat);
  ASSERT_EQ(mc.TextFormat->size(), 2u);
  EXPECT_EQ((*mc.TextFormat)[1].Name(), "Serif");
  EXPECT_EQ(std::memcmp(&(*mc.TextFormat)[0], &ci, sizeof ci), 0);
  // A memo without text keeps none; a text object gets an empty one.
  TIEVObject bare;
  bare.Kind = iekMEMO;
  EXPECT_FALSE(v.GetObjRecord(v.AddObjectFrom(bare)).Text);
  bare.Kind = iekTEXT;
  EXPECT_EQ(v.GetObjRecord(v.AddObjectFrom(bare)).Text, std::string());

  // A polyline copies its points and base frame; other kinds drop points.
  TIEVObject poly;
  poly.Kind = iekPOLYLINE;
  poly.PolyPoints = {{0, 0}, {10, 0}, {10, 10}};
  poly.PolyBaseX2 = 10;
  poly.PolyBaseY2 = 10;
  poly.x2 = 20;
  poly.y2 = 20;
  poly.CurvedPos = {{0.1, 0.2}};  // not a text kind: not copied
  const int32_t p = v.AddObjectFrom(poly);
  EXPECT_EQ(v.GetObjRecord(p).PolyPoints, poly.PolyPoints);
  EXPECT_TRUE(v.GetObjRecord(p).CurvedPos.empty());
  EXPECT_EQ(v.ObjPolylinePoints(p, 1), (TPoint{20, 0}));
  poly.Kind = iekBOX;
  poly.AnglePoints = {TPoint{1, 2}, TPoint{3, 4}, TPoint{5, 6}};
  const TIEVObject& bx = v.GetObjRecord(v.AddObjectFrom(poly));
  EXPECT_TRUE(bx.PolyPoints.empty());
  EXPECT_EQ(bx.PolyBaseX2, 0);
  EXPECT_EQ(bx.AnglePoints, poly.AnglePoints);
  // A ruler takes the font only; a bitmap object drops its text.
  TIEVObject ruler;
  ruler.Kind = iekRULER;
  ruler.LogFont = TLogFontA{};
  ruler.LogFont->lfHeight = 12;
  ruler.Text = "dropped";
  const TIEVObject& rc = v.GetObjRecord(v.AddObjectFrom(ruler));
  ASSERT_TRUE(rc.LogFont);
  EXPECT_EQ(rc.LogFont->lfHeight, 12);
  EXPECT_FALSE(rc.Text);
}

TEST(VectStore, TemplateDefaults) {
  TTestVect v;
  const TIEVObject& t = v.GetObjRecord(-1);
  EXPECT_EQ(Rect(t.x1, t.y1, t.x2, t.y2), Rect(0, 0, 63, 63));
  EXPECT_EQ(t.Kind, iekNONE);
  EXPECT_EQ(t.Transparency, 255);
  EXPECT_EQ(t.ShapeWidth, 10);
  EXPECT_EQ(t.ShapeHeight, 20);
  EXPECT_EQ(t.LabelBrushColor, 0xFFFFFF);
  EXPECT_EQ(t.LabelPosition, ielEnd);
  EXPECT_EQ(t.LabelBorder, ielRectangle);
  EXPECT_EQ(t.PenColor, 0xFFFFFF);
  EXPECT_EQ(t.PenWidth, 1);
  EXPECT_EQ(t.BrushColor, 0xFFFFFF);
  EXPECT_EQ(t.BrushStyle, bsClear);
  EXPECT_EQ(t.a1, 0.0);
  EXPECT_EQ(t.a2, 2 * std::numbers::pi);
  EXPECT_FALSE(t.Text);
  EXPECT_FALSE(t.Name);
  ASSERT_TRUE(t.LogFont);
  EXPECT_EQ(LogFontFaceName(*t.LogFont), "Arial");
  EXPECT_TRUE(t.FontLocked);
  EXPECT_EQ(t.CurvedCharRot, -10);
  EXPECT_TRUE(t.TextEditable);
  EXPECT_EQ(t.MemoBorderColor, 0xFFFFFF);
  EXPECT_EQ(t.Style, (TIEVStyle{ievsSelectable, ievsMoveable, ievsSizeable, ievsVisible}));
  EXPECT_EQ(t.RulerUnit, ieuPIXELS);
  EXPECT_EQ(t.RulerType, iertQUOTECENTER);
  EXPECT_EQ(t.AnglePoints, (std::array<TPoint, 3>{TPoint{0, 0}, TPoint{50, 0}, TPoint{50, 50}}));
  ASSERT_TRUE(t.softShadow);
  EXPECT_FALSE(t.softShadow->Enabled);
  EXPECT_EQ(t.softShadow->Radius, 3.0);
  EXPECT_EQ(t.softShadow->OffsetX, 0);
  EXPECT_EQ(t.softShadow->Intensity, 100);
  EXPECT_FALSE(t.extendedObject);
  // The template's picture: the error icon, 64 x 64, 24-bit, in the table.
  TIEBitmap* icon = v.ObjBitmap(-1);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->Width(), 64);
  EXPECT_EQ(icon->Height(), 64);
  EXPECT_EQ(icon->PixelFormat(), ie24RGB);
  const TRGB centre = icon->GetPixels_ie24RGB(20, 32);  // on the red disc, off the cross
  EXPECT_GT(centre.r, 150);
  EXPECT_LT(centre.g, 80);
  const TRGB corner = icon->GetPixels_ie24RGB(0, 0);
  EXPECT_EQ(corner.r + corner.g + corner.b, 0);
  EXPECT_EQ(v.SharedBitmapRefCount(t.BitmapIdx), 1);
  // View defaults of the store.
  EXPECT_TRUE(v.ShareBitmaps());
  EXPECT_FALSE(v.AllObjectsHidden());
  EXPECT_TRUE(v.ZoomObjectsWidth());
  EXPECT_EQ(v.ObjectsCount(), 0);
  EXPECT_EQ(v.ObjGripping(), iegrNone);
  EXPECT_EQ(v.ObjUndoLimit(), 1);
  EXPECT_EQ(v.ObjGripBrush()->Color(), 0xBAFFFF);
  EXPECT_EQ(v.InsertingPen()->Mode(), pmNot);
  EXPECT_TRUE(v.MeasureHintFont()->Style().Contains(fsBold));
  EXPECT_EQ(v.MeasureHintBrush()->Color(), 0x60FFFF);
}

TEST(VectStore, TemplateChangesDoNotRepaintAndCarryToNewObjects) {
  TTestVect v;
  v.updates = 0;
  v.SetObjPenColor(-1, 0x0000FF);
  v.SetObjPenWidth(-1, 4);
  v.SetObjKind(-1, iekELLIPSE);
  v.SetObjName(-1, "tpl");
  EXPECT_EQ(v.updates, 0);
  const int32_t h = v.AddNewObject();
  EXPECT_EQ(v.updates, 1);
  EXPECT_EQ(v.ObjPenColor(h), 0x0000FF);
  EXPECT_EQ(v.ObjPenWidth(h), 4);
  EXPECT_EQ(v.ObjKind(h), iekELLIPSE);
  EXPECT_EQ(v.ObjName(h), "tpl");
  v.updates = 0;
  v.SetObjPenColor(h, 0);
  EXPECT_EQ(v.updates, 1);
  // AddNewObject with kind, rectangle and colour.
  const int32_t b = v.AddNewObject(iekBOX, Rect(9, 8, 1, 2), 0x445566);
  EXPECT_EQ(v.ObjKind(b), iekBOX);
  EXPECT_EQ(v.ObjPenColor(b), 0x445566);
  TRect r;
  v.GetObjRect(b, r);
  EXPECT_EQ(r, Rect(9, 8, 1, 2));  // set after adding: as given
}

TEST(VectStore, ChangeNotificationsFireOncePerChange) {
  TTestVect v;
  TEventLog log;
  log.Attach(v);
  const int32_t h = v.AddNewObject();
  v.SetObjLeft(h, 5);
  v.SetObjText(h, "x");
  EXPECT_EQ(log.before + log.after, 0);  // programmatic changes fire neither
  // A drag: "before" at its first step only, "after" at its end.
  v.DoBeforeVectorialChanged();
  v.DoBeforeVectorialChanged();
  v.DoBeforeVectorialChanged();
  EXPECT_EQ(log.before, 1);
  v.DoVectorialChanged();
  EXPECT_EQ(log.after, 1);
  v.DoBeforeVectorialChanged();
  EXPECT_EQ(log.before, 2);
  v.DoVectorialChanged();
  // Removals fire the change once each.
  v.RemoveObject(h);
  EXPECT_EQ(log.after, 3);
  v.AddNewObject();
  v.AddNewObject();
  v.RemoveAllObjects();
  EXPECT_EQ(log.after, 4);
  EXPECT_EQ(log.before, 2);
}

TEST(VectStore, RemoveAllEmptiesTheStoreAndKeepsTheTemplatePicture) {
  TTestVect v;
  TIEBitmap before;
  before.Assign(v.ObjBitmap(-1));
  auto pic = MakeBitmap(8, 8, 0x00FF00);
  for (int i = 0; i < 3; ++i) {
    const int32_t h = v.AddNewObject();
    v.SetObjKind(h, iekBITMAP);
    v.SetObjBitmap(h, pic.get());
    v.AddSelObject(h);
  }
  v.RemoveAllObjects();
  EXPECT_EQ(v.ObjectsCount(), 0);
  EXPECT_EQ(v.SelObjectsCount(), 0);
  EXPECT_EQ(v.ObjHeapCount(), 0);
  EXPECT_EQ(v.SharedBitmapsCount(), 1);
  ASSERT_NE(v.ObjBitmap(-1), nullptr);
  EXPECT_TRUE(IEBitmapsEqual(v.ObjBitmap(-1), &before));
  EXPECT_EQ(v.SharedBitmapRefCount(v.GetObjRecord(-1).BitmapIdx), 1);
  EXPECT_EQ(v.AddNewObject(), 0);  // the heap starts again
}

TEST(VectStore, PolylinePointsAndAngleFrames) {
  TTestVect v;
  const int32_t h = v.AddNewObject();
  v.SetObjKind(h, iekPOLYLINE);
  v.SetObjRect(h, Rect(IEVFrameStart, IEVFrameStart, -IEVFrameStart, -IEVFrameStart));
  v.AddPolylinePoint(h, 5, 7);
  v.AddPolylinePoint(h, 5, 7);  // a repeat of the last point is dropped
  v.AddPolylinePoint(h, -3, 20);
  v.AddPolylinePoint(h, 5, 7);  // not the last point: kept
  const TIEVObject& o = v.GetObjRecord(h);
  EXPECT_EQ(o.PolyPointsCount(), 3);
  EXPECT_EQ(Rect(o.x1, o.y1, o.x2, o.y2), Rect(-3, 7, 5, 20));
  EXPECT_EQ(Rect(o.PolyBaseX1, o.PolyBaseY1, o.PolyBaseX2, o.PolyBaseY2), Rect(-3, 7, 5, 20));

  int32_t x1, y1, x2, y2;
  TRedarAzVect::GetAngleFrame({TPoint{10, 0}, TPoint{0, 0}, TPoint{0, 10}}, x1, y1, x2, y2);
  EXPECT_EQ(Rect(x1, y1, x2, y2), Rect(-10, -10, 10, 10));
  TRedarAzVect::GetAngleFrame({TPoint{30, 50}, TPoint{40, 20}, TPoint{10, 25}}, x1, y1, x2, y2);
  EXPECT_EQ(Rect(x1, y1, x2, y2), Rect(30, -10, 50, 50));
}
