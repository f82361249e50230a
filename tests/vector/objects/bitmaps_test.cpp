// The shared bitmap table: reference counts, sharing of equal bitmaps,
// compaction, and a seeded property test of the bookkeeping over long random
// sequences (run under the sanitizers, which catch every leak and every use
// of a freed picture).
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "imaging/routines/bitmapcopy.h"
#include "vectfixture.h"

using namespace ie;
using namespace vecttest;

namespace {

int32_t AddBitmapObject(TRedarAzVect& v, TIEBitmap* b) {
  const int32_t h = v.AddNewObject();
  v.SetObjKind(h, iekBITMAP);
  v.SetObjBitmap(h, b);
  return h;
}

// Every table entry's count is the number of its users (listed objects and
// the template), a used entry holds a bitmap, a free one none.
void CheckBookkeeping(TRedarAzVect& v) {
  std::map<int32_t, int32_t> users;
  auto note = [&](int32_t h) {
    const int32_t idx = v.GetObjRecord(h).BitmapIdx;
    if (idx < 0) return;
    ASSERT_LT(idx, v.SharedBitmapsCount());
    ASSERT_NE(v.GetSharedBitmap(idx), nullptr) << "object " << h << " names a free entry " << idx;
    ++users[idx];
  };
  note(-1);
  for (int32_t i = 0; i < v.ObjectsCount(); ++i) note(v.GetObjFromIndex(i));
  for (int32_t e = 0; e < v.SharedBitmapsCount(); ++e) {
    const auto it = users.find(e);
    const int32_t n = it == users.end() ? 0 : it->second;
    ASSERT_EQ(v.SharedBitmapRefCount(e), n) << "entry " << e;
    ASSERT_EQ(v.GetSharedBitmap(e) != nullptr, n > 0) << "entry " << e;
  }
}

}  // namespace

TEST(VectBitmaps, EqualBitmapsShareOneEntryUntilTheLastUserGoes) {
  TTestVect v;
  auto p1 = MakeBitmap(6, 4, 0x102030);
  auto p2 = MakeBitmap(6, 4, 0x102030);  // equal to p1, another object
  const int32_t a = AddBitmapObject(v, p1.get());
  const int32_t b = AddBitmapObject(v, p2.get());
  const int32_t e = v.GetObjRecord(a).BitmapIdx;
  EXPECT_EQ(v.GetObjRecord(b).BitmapIdx, e);
  EXPECT_EQ(v.SharedBitmapRefCount(e), 2);
  EXPECT_NE(v.ObjBitmap(a), p1.get());  // a copy; the caller keeps its bitmap
  EXPECT_TRUE(IEBitmapsEqual(v.ObjBitmap(a), p1.get()));
  v.RemoveObject(a);
  EXPECT_EQ(v.SharedBitmapRefCount(e), 1);
  EXPECT_NE(v.GetSharedBitmap(e), nullptr);
  v.RemoveObject(b);
  EXPECT_EQ(v.SharedBitmapRefCount(e), 0);
  EXPECT_EQ(v.GetSharedBitmap(e), nullptr);
  // The free entry is the first one taken again.
  auto p3 = MakeBitmap(3, 3, 0x0000FF);
  EXPECT_EQ(v.GetObjRecord(AddBitmapObject(v, p3.get())).BitmapIdx, e);
  CheckBookkeeping(v);
}

TEST(VectBitmaps, WithoutSharingEachObjectHasItsOwnEntry) {
  TTestVect v;
  v.SetShareBitmaps(false);
  auto p = MakeBitmap(5, 5, 0x445566);
  const int32_t a = AddBitmapObject(v, p.get());
  const int32_t b = AddBitmapObject(v, p.get());
  EXPECT_NE(v.GetObjRecord(a).BitmapIdx, v.GetObjRecord(b).BitmapIdx);
  // A copy of a bitmap object (or of the template's icon) gets a private copy.
  const int32_t c = v.AddObjectFrom(v.GetObjRecord(a));
  EXPECT_NE(v.GetObjRecord(c).BitmapIdx, v.GetObjRecord(a).BitmapIdx);
  EXPECT_TRUE(IEBitmapsEqual(v.ObjBitmap(c), v.ObjBitmap(a)));
  v.SetObjKind(-1, iekBITMAP);
  const int32_t d = v.AddNewObject();
  EXPECT_NE(v.GetObjRecord(d).BitmapIdx, v.GetObjRecord(-1).BitmapIdx);
  CheckBookkeeping(v);
  // With sharing, a new bitmap object from the template uses the icon's entry.
  v.SetShareBitmaps(true);
  const int32_t f = v.AddNewObject();
  EXPECT_EQ(v.GetObjRecord(f).BitmapIdx, v.GetObjRecord(-1).BitmapIdx);
  EXPECT_EQ(v.SharedBitmapRefCount(v.GetObjRecord(-1).BitmapIdx), 2);
  CheckBookkeeping(v);
}

TEST(VectBitmaps, RelinkingAnObjectToItsOwnPictureKeepsIt) {
  // Dropping the old reference first would free the only copy before it is
  // linked again (or copied from).
  TTestVect v;
  auto p = MakeBitmap(4, 4, 0x777777, 5);
  const int32_t a = AddBitmapObject(v, p.get());
  const int32_t e = v.GetObjRecord(a).BitmapIdx;
  v.LinkObjBitmapIdx(a, e);
  ASSERT_NE(v.ObjBitmap(a), nullptr);
  EXPECT_EQ(v.SharedBitmapRefCount(e), 1);
  v.SetObjBitmap(a, v.ObjBitmap(a));
  ASSERT_NE(v.ObjBitmap(a), nullptr);
  EXPECT_TRUE(IEBitmapsEqual(v.ObjBitmap(a), p.get()));
  v.SetShareBitmaps(false);
  v.SetObjBitmap(a, v.ObjBitmap(a));
  v.LinkObjBitmapIdx(a, v.GetObjRecord(a).BitmapIdx);
  EXPECT_TRUE(IEBitmapsEqual(v.ObjBitmap(a), p.get()));
  CheckBookkeeping(v);
  // A free or missing entry is refused.
  EXPECT_THROW(v.LinkObjBitmapIdx(a, 99), EInvalidArgument);
  EXPECT_THROW(v.ReleaseSharedBitmap(99), EInvalidArgument);
  v.SetObjBitmap(a, nullptr);
  EXPECT_EQ(v.ObjBitmap(a), nullptr);
  EXPECT_EQ(v.ObjBitmapAlpha(a), nullptr);
  CheckBookkeeping(v);
}

TEST(VectBitmaps, CompactBitmapsPacksAndRenumbers) {
  TTestVect v;
  std::vector<std::unique_ptr<TIEBitmap>> pics;
  std::vector<int32_t> objs;
  for (int i = 0; i < 5; ++i) {
    pics.push_back(MakeBitmap(3, 3, 0x010101 * (i + 1)));
    objs.push_back(AddBitmapObject(v, pics.back().get()));
  }
  v.RemoveObject(objs[1]);
  v.RemoveObject(objs[3]);
  ASSERT_EQ(v.SharedBitmapsCount(), 6);  // the template's icon and five pictures
  v.CompactBitmaps();
  EXPECT_EQ(v.SharedBitmapsCount(), 4);
  for (int i : {0, 2, 4}) EXPECT_TRUE(IEBitmapsEqual(v.ObjBitmap(objs[static_cast<size_t>(i)]), pics[static_cast<size_t>(i)].get()));
  EXPECT_NE(v.ObjBitmap(-1), nullptr);
  CheckBookkeeping(v);
}

TEST(VectBitmaps, AlphaOfASharedPicture) {
  TTestVect v;
  auto p = MakeBitmap(4, 3, 0x202020);
  const int32_t a = AddBitmapObject(v, p.get());
  const int32_t b = AddBitmapObject(v, p.get());
  TIEBitmap* alpha = v.ObjBitmapAlpha(a);
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha->GetPixels_ie8(2, 1), 255);  // made opaque on first access
  TIEBitmap mask(4, 3, ie8g);
  mask.Fill(0);
  mask.SetPixels_ie8(1, 1, 77);
  v.SetObjBitmapAlpha(a, &mask);
  EXPECT_EQ(v.ObjBitmapAlpha(b)->GetPixels_ie8(1, 1), 77);  // every sharer shows it
  TIEBitmap wrong(5, 3, ie8g);
  EXPECT_THROW(v.SetObjBitmapAlpha(a, &wrong), EInvalidArgument);
  EXPECT_EQ(v.ObjBitmapAlpha(a)->Width(), 4);
}

// Random adds, copies, relinks, removals and clears, with and without
// sharing, checking the counts after every step.
TEST(VectBitmaps, PropertyRandomSequencesKeepTheCountsRight) {
  std::mt19937 rng(72101);
  std::vector<std::unique_ptr<TIEBitmap>> pool;
  for (int i = 0; i < 6; ++i) pool.push_back(MakeBitmap(4 + (i / 2) % 3, 3, 0x112233, i / 2));  // equal in pairs
  for (int round = 0; round < 4; ++round) {
    TTestVect v;
    for (int step = 0; step < 400; ++step) {
      const int op = static_cast<int>(rng() % 100);
      const int32_t n = v.ObjectsCount();
      const int32_t some = n > 0 ? v.GetObjFromIndex(static_cast<int32_t>(rng() % static_cast<uint32_t>(n))) : -1;
      TIEBitmap* pic = pool[rng() % pool.size()].get();
      if (op < 30) {
        AddBitmapObject(v, pic);
      } else if (op < 45 && some >= 0) {
        v.AddObjectFrom(v.GetObjRecord(some));
      } else if (op < 55) {
        v.SetObjKind(-1, rng() % 2 ? iekBITMAP : iekBOX);
        v.AddNewObject();
      } else if (op < 65 && some >= 0) {
        v.SetObjBitmap(some, rng() % 5 ? pic : nullptr);
      } else if (op < 70 && some >= 0) {
        v.LinkObjBitmapIdx(some, v.GetObjRecord(some).BitmapIdx);
      } else if (op < 88 && some >= 0) {
        v.RemoveObject(some);
      } else if (op < 91) {
        v.SetShareBitmaps(!v.ShareBitmaps());
      } else if (op < 95) {
        v.CompactBitmaps();
      } else if (op < 97) {
        v.SetObjBitmap(-1, pic);
      } else {
        v.RemoveAllObjects();
      }
      ASSERT_NO_FATAL_FAILURE(CheckBookkeeping(v)) << "round " << round << " step " << step << " op " << op;
    }
  }
}
