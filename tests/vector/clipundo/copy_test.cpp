// Objects copied from one view to another, and Assign.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "imaging/vector/redarazvect.h"
#include "tests/vector/clipundo/libfixture.h"
#include "tests/vector/objects/vectfixture.h"

using namespace ie;
using namespace vecttest;

using VectCopy = VectLibTest;

// The copy of a picture object gets an entry of its own in the destination
// (the first free one, one reference), and the source's table is unchanged.
TEST_F(VectCopy, PictureObjectGetsItsOwnEntry) {
  auto pic = MakeBitmap(6, 4, 0x445566, 2);
  TTestVect src;
  const int32_t a = src.AddNewObject(iekBITMAP, TRect{0, 0, 10, 10}, clBlack);
  const int32_t b = src.AddNewObject(iekBITMAP, TRect{5, 5, 10, 10}, clBlack);
  src.SetObjBitmap(a, pic.get());
  src.SetObjBitmap(b, pic.get());
  const int32_t srcEntry = src.GetObjRecord(a).BitmapIdx;
  const int32_t srcEntries = src.SharedBitmapsCount();

  TTestVect dest;
  // The table holds the template's picture only: the copy's entry follows it.
  const int32_t before = dest.SharedBitmapsCount();
  const int32_t updates = dest.updates;
  const int32_t h = src.CopyObjectTo(a, &dest);
  EXPECT_GT(dest.updates, updates);
  const int32_t entry = dest.GetObjRecord(h).BitmapIdx;
  EXPECT_EQ(entry, before);
  EXPECT_EQ(dest.SharedBitmapRefCount(entry), 1);
  ASSERT_NE(dest.ObjBitmap(h), nullptr);
  EXPECT_NE(dest.ObjBitmap(h), src.ObjBitmap(a));
  EXPECT_EQ(dest.ObjBitmap(h)->GetPixels(2, 0), pic->GetPixels(2, 0));
  // A second copy, even of an equal picture, does not share.
  const int32_t h2 = src.CopyObjectTo(b, &dest);
  EXPECT_NE(dest.GetObjRecord(h2).BitmapIdx, entry);
  EXPECT_EQ(src.SharedBitmapsCount(), srcEntries);
  EXPECT_EQ(src.SharedBitmapRefCount(srcEntry), 2);
  EXPECT_EQ(src.GetObjRecord(a).BitmapIdx, srcEntry);
}

// Every object bottom first, or the selection in its order; user data stays
// behind.
TEST_F(VectCopy, AllAndSelectedKeepTheirOrder) {
  TTestVect src;
  const int32_t a = src.AddNewObject(iekLINE, TRect{0, 0, 1, 1}, clRed);
  const int32_t b = src.AddNewObject(iekBOX, TRect{0, 0, 2, 2}, clGreen);
  const int32_t c = src.AddNewObject(iekELLIPSE, TRect{0, 0, 3, 3}, clBlue);
  static char data[] = "x";
  src.SetObjUserData(a, data);
  TTestVect all;
  src.CopyAllObjectsTo(&all);
  ASSERT_EQ(all.ObjectsCount(), 3);
  const std::vector<int32_t> z = ZOrder(all);
  EXPECT_EQ(all.ObjKind(z[0]), iekLINE);
  EXPECT_EQ(all.ObjKind(z[1]), iekBOX);
  EXPECT_EQ(all.ObjKind(z[2]), iekELLIPSE);
  EXPECT_EQ(all.ObjUserData(z[0]), nullptr);

  src.AppendSelObject(c);
  src.AppendSelObject(a);
  TTestVect sel;
  src.CopySelectedObjectsTo(&sel);
  ASSERT_EQ(sel.ObjectsCount(), 2);
  EXPECT_EQ(sel.ObjKind(ZOrder(sel)[0]), iekELLIPSE);
  EXPECT_EQ(sel.ObjKind(ZOrder(sel)[1]), iekLINE);
  (void)b;

  // Into the view itself: each object once more.
  src.CopyAllObjectsTo(&src);
  EXPECT_EQ(src.ObjectsCount(), 6);
}

// Assign from another vector view takes its objects and scale and tells
// once, after the copies; Assign(nullptr) empties the view.
TEST_F(VectCopy, AssignTakesObjectsAndScale) {
  TTestVect src;
  for (int32_t i = 0; i < 3; ++i) src.AddNewObject(iekBOX, TRect{i, i, 10 + i, 10 + i}, clRed);
  src.SetScaleFactor(2.5);
  TTestVect v;
  v.AddNewObject(iekLINE, TRect{0, 0, 5, 5}, clBlack);
  int32_t changedWithThree = 0;
  v.OnVectorialChanged = [&](TObject*) { changedWithThree += v.ObjectsCount() == 3; };
  v.Assign(&src);
  EXPECT_EQ(v.ObjectsCount(), 3);
  EXPECT_DOUBLE_EQ(v.ScaleFactor(), 2.5);
  EXPECT_EQ(changedWithThree, 1);
  EXPECT_EQ(src.ObjectsCount(), 3);
  v.Assign(nullptr);
  EXPECT_EQ(v.ObjectsCount(), 0);
}
