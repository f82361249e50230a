// Objects through the clipboard: copy, cut and paste between views, with the
// pictures of picture objects, and clipboard blocks another program could
// have left there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "imaging/vector/redarazvect.h"
#include "platform/core/exceptions.h"
#include "platform/services/clipboard.h"
#include "tests/vector/clipundo/libfixture.h"
#include "tests/vector/objects/vectfixture.h"

using namespace ie;
using namespace vecttest;

using VectClipboard = VectLibTest;

namespace {

TClipboardFormat VectFormat() { return RegisterClipboardFormat("REDARAZ VECT"); }

std::vector<uint8_t> ClipBlock() {
  OpenClipboard();
  auto data = GetClipboardData(VectFormat());
  CloseClipboard();
  return data ? *data : std::vector<uint8_t>{};
}

void PutBlock(const std::vector<uint8_t>& Block) {
  OpenClipboard();
  EmptyClipboard();
  SetClipboardData(VectFormat(), Block);
  CloseClipboard();
}

int32_t AddLine(TRedarAzVect& v, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor c) {
  return v.AddNewObject(iekLINE, TRect{x1, y1, x2, y2}, c);
}

int32_t AddAngle(TRedarAzVect& v) {
  const int32_t h = v.AddNewObject(iekANGLE, TRect{0, 0, 0, 0}, clRed);
  v.GetObjRecord(h).AnglePoints = {TPoint{50, 50}, TPoint{90, 50}, TPoint{50, 20}};
  return h;
}

std::vector<int32_t> Selection(const TRedarAzVect& v) {
  std::vector<int32_t> s;
  for (int32_t i = 0; i < v.SelObjectsCount(); ++i) s.push_back(v.SelObjects(i));
  return s;
}

TRect FrameOf(TRedarAzVect& v, int32_t h) {
  const TIEVObject& o = v.GetObjRecord(h);
  return TRect{o.x1, o.y1, o.x2, o.y2};
}

}  // namespace

// The pasted objects replace the selected originals, lie at the offset,
// have new handles, keep their properties, and are the only ones selected;
// an angle moves its three points.
TEST_F(VectClipboard, PasteReplacesTheSelectionWithMovedCopies) {
  TTestVect v;
  const int32_t line = AddLine(v, 10, 10, 50, 30, clBlue);
  v.SetObjName(line, "edge");
  const int32_t keep = AddLine(v, 100, 100, 120, 140, clGreen);
  const int32_t angle = AddAngle(v);
  const int32_t poly = v.AddNewObject(iekPOLYLINE, TRect{0, 0, 1, 1}, clRed);
  v.SetObjPolylinePoints(poly, {TPoint{30, 40}, TPoint{70, 45}, TPoint{50, 90}});
  v.AppendSelObject(line);
  v.AppendSelObject(angle);
  v.AppendSelObject(poly);
  v.ObjCopyToClipboard();
  ASSERT_TRUE(v.ObjIsClipboardAvailable());

  v.ObjPasteFromClipboard(10, 5);
  // The line's handle is not the last: it is not reused.
  EXPECT_FALSE(v.IsListedObj(line));
  EXPECT_TRUE(v.IsListedObj(keep));
  ASSERT_EQ(v.ObjectsCount(), 4);
  const std::vector<int32_t> sel = Selection(v);
  ASSERT_EQ(sel.size(), 3u);
  // On top of the z-order, in selection order.
  EXPECT_EQ(ZOrder(v), (std::vector<int32_t>{keep, sel[0], sel[1], sel[2]}));
  EXPECT_EQ(FrameOf(v, sel[0]), (TRect{20, 15, 60, 35}));
  EXPECT_EQ(v.ObjName(sel[0]), "edge");
  EXPECT_EQ(v.ObjPenColor(sel[0]), clBlue);
  EXPECT_EQ(v.ObjKind(sel[1]), iekANGLE);
  const auto& pts = v.GetObjRecord(sel[1]).AnglePoints;
  EXPECT_EQ(pts[0], (TPoint{60, 55}));
  EXPECT_EQ(pts[1], (TPoint{100, 55}));
  EXPECT_EQ(pts[2], (TPoint{60, 25}));
  // Polyline points follow the moved frame.
  ASSERT_EQ(v.ObjPolylinePointsCount(sel[2]), 3);
  EXPECT_EQ(v.ObjPolylinePoints(sel[2], 0), (TPoint{40, 45}));
  EXPECT_EQ(v.ObjPolylinePoints(sel[2], 2), (TPoint{60, 95}));

  // Into another view: the same objects, nothing there removed.
  TTestVect other;
  const int32_t there = AddLine(other, 1, 1, 2, 2, clBlack);
  other.ObjPasteFromClipboard(0, 0);
  EXPECT_EQ(other.ObjectsCount(), 4);
  EXPECT_TRUE(other.IsListedObj(there));
  EXPECT_EQ(FrameOf(other, Selection(other)[0]), (TRect{10, 10, 50, 30}));
}

// With nothing selected the block holds only a count of 0; pasting it
// removes the selection and adds nothing.
TEST_F(VectClipboard, EmptySelectionCopiesNoObjects) {
  TTestVect v;
  AddLine(v, 0, 0, 5, 5, clRed);
  v.ObjCopyToClipboard();
  EXPECT_EQ(ClipBlock(), (std::vector<uint8_t>{0, 0, 0, 0}));
  const int32_t sel = AddLine(v, 1, 1, 9, 9, clRed);
  v.AppendSelObject(sel);
  v.ObjPasteFromClipboard(3, 3);
  EXPECT_EQ(v.ObjectsCount(), 1);
  EXPECT_EQ(v.SelObjectsCount(), 0);
}

// A picture object takes its picture along; pasted into a view that holds
// an equal picture it shares that entry.
TEST_F(VectClipboard, PicturesTravelAndShareAnEqualEntry) {
  auto pic = MakeBitmap(7, 5, 0x336699, 3);
  TTestVect src;
  const int32_t h = src.AddNewObject(iekBITMAP, TRect{0, 0, 20, 20}, clBlack);
  src.SetObjBitmap(h, pic.get());
  src.AppendSelObject(h);
  src.ObjCopyToClipboard();

  TTestVect dest;
  const int32_t mine = dest.AddNewObject(iekBITMAP, TRect{0, 0, 9, 9}, clBlack);
  dest.SetObjBitmap(mine, pic.get());
  const int32_t entry = dest.GetObjRecord(mine).BitmapIdx;
  dest.ObjPasteFromClipboard(0, 0);
  ASSERT_EQ(dest.ObjectsCount(), 2);
  const int32_t pasted = dest.SelObjects(0);
  EXPECT_EQ(dest.GetObjRecord(pasted).BitmapIdx, entry);
  EXPECT_EQ(dest.SharedBitmapRefCount(entry), 2);

  // Without sharing it gets an entry of its own with the same pixels.
  TTestVect apart;
  apart.SetShareBitmaps(false);
  apart.ObjPasteFromClipboard(0, 0);
  TIEBitmap* got = apart.ObjBitmap(apart.SelObjects(0));
  ASSERT_NE(got, nullptr);
  ASSERT_EQ(got->Width(), 7);
  ASSERT_EQ(got->Height(), 5);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 7; ++x) EXPECT_EQ(got->GetPixels(x, y), pic->GetPixels(x, y)) << x << "," << y;
}

// A picture object that never got a picture is copied without one.
TEST_F(VectClipboard, PictureObjectWithoutPicture) {
  TTestVect v;
  const int32_t h = v.AddNewObject(iekBITMAP, TRect{0, 0, 20, 20}, clBlack);
  v.SetObjBitmap(h, nullptr);
  const int32_t after = AddLine(v, 3, 3, 8, 8, clRed);
  v.AppendSelObject(h);
  v.AppendSelObject(after);
  v.ObjCopyToClipboard();
  TTestVect dest;
  dest.ObjPasteFromClipboard(0, 0);
  ASSERT_EQ(dest.ObjectsCount(), 2);
  EXPECT_EQ(dest.ObjBitmap(dest.SelObjects(0)), nullptr);
  EXPECT_EQ(dest.ObjKind(dest.SelObjects(1)), iekLINE);
}

// A damaged or foreign block raises before anything changes: the selected
// objects stay, selected, and nothing of the block is added (whatever part
// of it could be read).
TEST_F(VectClipboard, DamagedBlocksRaiseAndChangeNothing) {
  auto pic = MakeBitmap(4, 4, 0x102030);
  TTestVect src;
  const int32_t a = AddLine(src, 1, 2, 3, 4, clRed);
  const int32_t b = src.AddNewObject(iekBITMAP, TRect{0, 0, 8, 8}, clBlack);
  src.SetObjBitmap(b, pic.get());
  src.AppendSelObject(a);
  src.AppendSelObject(b);
  src.ObjCopyToClipboard();
  const std::vector<uint8_t> good = ClipBlock();
  ASSERT_GT(good.size(), 60u);

  auto withCount = [&](int32_t n) {
    std::vector<uint8_t> d = good;
    std::memcpy(d.data(), &n, 4);
    return d;
  };
  auto cut = [&](size_t keep) { return std::vector<uint8_t>(good.begin(), good.begin() + keep); };
  // The PNG's first chunk (IHDR) claims far more bytes than there are.
  std::vector<uint8_t> hugeChunk = good;
  const uint8_t sig[4] = {0x89, 'P', 'N', 'G'};
  auto png = std::search(hugeChunk.begin(), hugeChunk.end(), sig, sig + 4);
  ASSERT_NE(png, hugeChunk.end());
  png[8] = 0x7F;
  // Two objects announced, then twelve bytes that are no record.
  const std::vector<uint8_t> foreign = {2, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

  const std::pair<const char*, std::vector<uint8_t>> cases[] = {
      {"negative count", withCount(-1)},
      {"count beyond the data", withCount(0x7FFFFFFF)},
      {"a count the bytes could hold only at a few bytes a record", withCount(static_cast<int32_t>(good.size() / 8))},
      {"three records announced, two there", withCount(3)},
      {"count only", cut(4)},
      {"first record cut short", cut(20)},
      {"picture cut short", cut(good.size() - 10)},
      {"picture chunk longer than the block", hugeChunk},
      {"foreign bytes", foreign},
  };
  for (const auto& [what, block] : cases) {
    SCOPED_TRACE(what);
    TTestVect dest;
    const int32_t one = dest.AddNewObject(iekBOX, TRect{10, 10, 20, 20}, clRed);
    const int32_t two = dest.AddNewObject(iekBOX, TRect{30, 30, 40, 40}, clBlue);
    dest.AppendSelObject(one);
    dest.AppendSelObject(two);
    const int32_t entries = dest.SharedBitmapsCount();
    PutBlock(block);
    EXPECT_THROW(dest.ObjPasteFromClipboard(5, 5), EStreamError);
    EXPECT_EQ(ZOrder(dest), (std::vector<int32_t>{one, two}));
    EXPECT_EQ(Selection(dest), (std::vector<int32_t>{one, two}));
    EXPECT_EQ(FrameOf(dest, one), (TRect{10, 10, 20, 20}));
    EXPECT_EQ(dest.SharedBitmapsCount(), entries);
  }
  // Bytes after the content are ignored.
  std::vector<uint8_t> padded = good;
  padded.resize(good.size() + 64, 0xEE);
  TTestVect dest;
  PutBlock(padded);
  dest.ObjPasteFromClipboard(0, 0);
  EXPECT_EQ(dest.ObjectsCount(), 2);
}

// Text of another program is not our format: nothing to paste, no undo
// snapshot, the selection stays.
TEST_F(VectClipboard, OtherDataIsNotPasted) {
  Clipboard()->SetAsText("just words");
  TTestVect v;
  v.SetObjAutoUndo(true);
  const int32_t h = AddLine(v, 0, 0, 9, 9, clRed);
  v.AppendSelObject(h);
  EXPECT_FALSE(v.ObjIsClipboardAvailable());
  v.ObjPasteFromClipboard(0, 0);
  EXPECT_EQ(v.ObjectsCount(), 1);
  EXPECT_EQ(v.SelObjectsCount(), 1);
  EXPECT_EQ(v.ObjUndoCount(), 0);
}

// Cut puts the objects on the clipboard and removes them under one undo
// snapshot, so undo brings all of them back.
TEST_F(VectClipboard, CutIsOneUndoStep) {
  TTestVect v;
  v.SetObjAutoUndo(true);
  const int32_t a = AddLine(v, 0, 0, 10, 10, clRed);
  const int32_t b = AddLine(v, 20, 20, 30, 30, clBlue);
  AddLine(v, 40, 40, 50, 50, clGreen);
  v.AppendSelObject(a);
  v.AppendSelObject(b);
  v.ObjCutToClipboard();
  EXPECT_EQ(v.ObjectsCount(), 1);
  EXPECT_EQ(v.ObjUndoCount(), 1);
  v.ObjUndo();
  EXPECT_EQ(v.ObjectsCount(), 3);

  // Paste of two over a selection of two is one step as well.
  v.SelAllObjects();
  v.ObjPasteFromClipboard(1, 1);
  EXPECT_EQ(v.ObjectsCount(), 2);
  v.ObjUndo();
  EXPECT_EQ(v.ObjectsCount(), 3);
}

// Coordinates from a block may lie anywhere: the offset holds them at the
// ends of the int32 range instead of overflowing.
TEST_F(VectClipboard, OffsetsStopAtTheCoordinateRange) {
  // Coordinates read from a block are held inside +-2^24; the offset added
  // to them stops at the int32 range.
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int32_t kFar = 1 << 24;
  TTestVect v;
  const int32_t h = AddLine(v, 0, 0, 1, 1, clRed);
  TIEVObject& o = v.GetObjRecord(h);
  o.x1 = kMax - 5;
  o.x2 = kMax - 1;
  o.y1 = kMin + 1;
  o.y2 = kMin + 5;
  const int32_t a = AddAngle(v);
  v.GetObjRecord(a).AnglePoints[1] = TPoint{kMax, kMin};
  v.AppendSelObject(h);
  v.AppendSelObject(a);
  v.ObjCopyToClipboard();
  TTestVect dest;
  dest.ObjPasteFromClipboard(0, 0);
  ASSERT_EQ(dest.SelObjectsCount(), 2);
  EXPECT_EQ(FrameOf(dest, dest.SelObjects(0)), (TRect{kFar, -kFar, kFar, -kFar}));
  EXPECT_EQ(dest.GetObjRecord(dest.SelObjects(1)).AnglePoints[1], (TPoint{kFar, -kFar}));
  TTestVect far;
  far.ObjPasteFromClipboard(kMax, kMin);
  ASSERT_EQ(far.SelObjectsCount(), 2);
  EXPECT_EQ(FrameOf(far, far.SelObjects(0)), (TRect{kMax, kMin, kMax, kMin}));
  EXPECT_EQ(far.GetObjRecord(far.SelObjects(1)).AnglePoints[1], (TPoint{kMax, kMin}));
}
