/*
 * Checks the containers through their public calls: a hash table with chained buckets, growable
 * lists of integers, doubles and records, and a byte array that reserves memory in blocks. For the
 * hash table, Insert2 finds or makes the place of a key and hands back a bucket and an item, which
 * GetValue and SetValue then take. For the lists and the array, the tests pin down how capacity
 * follows each operation, along with the changes the lists record and the handling of bad indexes
 * and counts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "imaging/model/containers.h"
#include "platform/core/exceptions.h"

using namespace ie;

// Collects the values of a walk.
static std::vector<int32_t> Walk(THash1& h) {
  std::vector<int32_t> out;
  // IterateBegin already stands on the first value when it returns true, and returns false for an
  // empty table, so the body may read at once.
  for (bool ok = h.IterateBegin(); ok; ok = h.IterateNext()) out.push_back(h.IterateGetValue());
  return out;
}

TEST(Hash1, CollidingKeysChainAndKeepTheirValues) {
  // 13 bits give 8192 buckets, and a key's low 13 bits choose one: 1, 8193 and 16385 all fall into
  // bucket 1.
  THash1 h(13);
  int32_t b;
  THash1Item* item;

  ASSERT_TRUE(h.Insert2(1, b, item));
  EXPECT_EQ(b, 1);
  EXPECT_EQ(item, nullptr);  // held directly in the bucket
  h.SetValue(b, item, 111);

  ASSERT_TRUE(h.Insert2(8193, b, item));  // same bucket: becomes a chain
  EXPECT_EQ(b, 1);
  ASSERT_NE(item, nullptr);
  THash1Item* second = item;
  // A new key's value reads as 0 until it is set.
  EXPECT_EQ(h.GetValue(b, item), 0);
  h.SetValue(b, item, 222);

  // False means that the key was already there. The bucket and item are still filled in, and the
  // stored value is not reset.
  ASSERT_FALSE(h.Insert2(8193, b, item));
  EXPECT_EQ(item, second);
  EXPECT_EQ(h.GetValue(b, item), 222);

  // Key 1 moved into the chain's first item with its value.
  ASSERT_FALSE(h.Insert2(1, b, item));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(h.GetValue(b, item), 111);

  EXPECT_EQ(h.nkeys, 2);
  EXPECT_TRUE(h.KeyPresent(8193));
  // 16385 shares bucket 1 with two stored keys but is absent itself, so the full key has to be
  // compared. Key 2 covers an empty bucket.
  EXPECT_FALSE(h.KeyPresent(16385));
  EXPECT_FALSE(h.KeyPresent(2));
}

TEST(Hash1, WalkGoesInBucketOrderThenInsertionOrder) {
  THash1 h(13);
  EXPECT_FALSE(h.IterateBegin());

  int32_t b;
  THash1Item* item;
  // Each value equals its key, so the walk below shows the order of the keys.
  for (int32_t key : {5, 3, 8193, 1, 16385}) {
    h.Insert2(key, b, item);
    h.SetValue(b, item, key);
  }
  // Bucket 1 holds 8193, 1, 16385 in insertion order; then 3; then 5.
  EXPECT_EQ(Walk(h), (std::vector<int32_t>{8193, 1, 16385, 3, 5}));
  EXPECT_FALSE(h.IterateNext());

  // Negative keys land in the bucket of their low bits.
  h.Insert2(-1, b, item);
  h.SetValue(b, item, -1);
  // The low 13 bits of -1 are all ones, which is 8191, the last bucket; that is why its value also
  // ends the walk.
  EXPECT_EQ(b, 8191);
  EXPECT_EQ(Walk(h).back(), -1);
}

TEST(Hash1, RefusesAbsurdBitCounts) {
  EXPECT_THROW(THash1(0), EInvalidArgument);
  EXPECT_THROW(THash1(31), EInvalidArgument);
}

TEST(IEList, IntegerListEdgeCases) {
  TIEIntegerList l;
  EXPECT_EQ(l.ItemSize(), 4);
  EXPECT_TRUE(l.Changed().Empty());
  EXPECT_EQ(l.Add(7), 0);
  EXPECT_TRUE(l.Changed().Contains(ielItems));
  EXPECT_EQ(l.IndexOf(8), -1);
  EXPECT_EQ(l.IndexOf(7), 0);

  l.Add(9);
  // Clears the record of changes, so that the check after the ignored calls proves that they left
  // no mark.
  l.SetChanged({});
  l.SetItem(5, 1);  // beyond Count: nothing
  l.SetItem(-1, 1);
  l.Delete(-1);
  l.Delete(l.Count());
  EXPECT_EQ(l.Count(), 2);
  EXPECT_EQ(l.GetItem(0), 7);
  EXPECT_EQ(l.GetItem(1), 9);
  EXPECT_TRUE(l.Changed().Empty());

  // The list goes from 7, 9 to 1, 7, 9, then 1, 7, 8, 9, and last 1, 7, 8, 9, 10.
  l.Insert(0, 1);    // front
  l.Insert(2, 8);    // middle
  l.Insert(99, 10);  // beyond: appended
  ASSERT_EQ(l.Count(), 5);
  EXPECT_EQ((std::vector<int32_t>{l.GetItem(0), l.GetItem(1), l.GetItem(2), l.GetItem(3), l.GetItem(4)}),
            (std::vector<int32_t>{1, 7, 8, 9, 10}));
  EXPECT_EQ(l.Capacity(), 8);  // the append doubled the 4 that Insert left

  l.Delete(0);
  // After the first deletion 10 has moved to index 3. Deleting also cuts the capacity to the
  // count, here 3.
  l.Delete(3);
  ASSERT_EQ(l.Count(), 3);
  EXPECT_EQ(l.GetItem(0), 7);
  EXPECT_EQ(l.GetItem(2), 9);
  EXPECT_EQ(l.Capacity(), 3);
  EXPECT_TRUE(l.Changed().Contains(ielItems));

  // A range limit and the current value are recorded under separate flags, so setting one must not
  // raise the other.
  l.SetRangeMin(1);
  EXPECT_TRUE(l.Changed().Contains(ielRange));
  EXPECT_FALSE(l.Changed().Contains(ielCurrentValue));
  l.SetCurrentValue(4);
  EXPECT_TRUE(l.Changed().Contains(ielCurrentValue));

  // Clearing frees the block and also resets the range, the current value and the record of
  // changes, not just the items.
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
  EXPECT_EQ(l.Capacity(), 0);
  EXPECT_EQ(l.RangeMin(), 0);
  EXPECT_EQ(l.CurrentValue(), 0);
  EXPECT_TRUE(l.Changed().Empty());
  EXPECT_THROW(l.SetCount(-1), EListError);
}

TEST(IEList, CountGrowsByDoublingAndShrinkingKeepsTheBlock) {
  TIEIntegerList l;
  l.Add(1);
  EXPECT_EQ(l.Capacity(), 1);
  l.Add(2);
  EXPECT_EQ(l.Capacity(), 2);
  l.Add(3);
  EXPECT_EQ(l.Capacity(), 4);
  // 10 is more than twice the capacity of 4, so the block is made exactly as large as asked.
  l.SetCount(10);
  EXPECT_EQ(l.Capacity(), 10);
  EXPECT_EQ(l.GetItem(2), 3);  // kept across the reallocation
  // Lowering the count this way keeps the block, unlike Delete, which trims it.
  l.SetCount(1);
  EXPECT_EQ(l.Capacity(), 10);
  EXPECT_EQ(l.GetItem(0), 1);

  // The bare base class has items of no size and no memory: still safe.
  TIEList bare;
  bare.SetCount(3);
  bare.Delete(1);
  TIEList copy;
  copy.Assign(&bare);
  EXPECT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy.ItemSize(), 0);
}

TEST(IEList, AssignCopiesExactlyAndChecksTheClass) {
  TIEIntegerList src;
  for (int v : {4, 5, 6, 7}) src.Add(v);
  src.Delete(3);  // capacity 3 now; count 3
  src.Add(7);     // capacity 6
  src.Delete(3);
  src.SetRangeMax(50);
  ASSERT_EQ(src.Count(), 3);

  TIEIntegerList dst;
  dst.Assign(&src);
  EXPECT_EQ(dst.Count(), 3);
  EXPECT_EQ(dst.Capacity(), 3);
  EXPECT_EQ(dst.GetItem(2), 6);
  EXPECT_EQ(dst.RangeMax(), 50);
  // The source's record of changes is copied along with its range.
  EXPECT_TRUE(dst.Changed().Contains(ielRange));
  dst.Add(8);
  EXPECT_EQ(dst.Capacity(), 6);
  EXPECT_EQ(dst.GetItem(3), 8);

  // Assigning null changes nothing: the four items stay.
  dst.Assign(nullptr);
  EXPECT_EQ(dst.Count(), 4);

  TIEDoubleList d;
  EXPECT_THROW(d.Assign(&src), EInvalidCast);
  EXPECT_THROW(src.Assign(&d), EInvalidCast);
}

TEST(IEList, DoubleIndexOfComparesBits) {
  TIEDoubleList l;
  EXPECT_EQ(l.ItemSize(), 8);
  l.Add(-0.0);
  l.Add(std::numeric_limits<double>::quiet_NaN());
  l.Add(2.5);
  // 0.0 and -0.0 are equal as numbers but differ in the sign bit, so the search finds no match.
  EXPECT_EQ(l.IndexOf(0.0), -1);
  EXPECT_EQ(l.IndexOf(-0.0), 0);
  // A NaN is unequal to itself under ==, yet it is found here because the bit patterns agree.
  EXPECT_EQ(l.IndexOf(std::numeric_limits<double>::quiet_NaN()), 1);
  EXPECT_EQ(l.IndexOf(2.5), 2);
  EXPECT_TRUE(std::signbit(l.GetItem(0)));

  TIEDoubleList copy;
  l.SetRangeStep(0.5);
  copy.Assign(&l);
  EXPECT_EQ(copy.Count(), 3);
  EXPECT_EQ(copy.RangeStep(), 0.5);
}

TEST(IEList, RecordListStoresRecordsByValue) {
  struct Span {
    int32_t y, x1, x2;
  };
  auto l = TIERecordList::CreateList(sizeof(Span));
  Span a{1, 2, 3}, b{4, 5, 6};
  EXPECT_EQ(l->Add(&a), 0);
  a.y = 99;  // the list keeps its own copy
  l->Insert(0, &b);
  EXPECT_EQ(static_cast<Span*>(l->GetItem(1))->y, 1);
  EXPECT_EQ(static_cast<Span*>(l->GetItem(0))->x2, 6);
  EXPECT_EQ(l->IndexOf(&b), 0);
  // The search compares contents, and a.y is now 99, which neither stored record has.
  EXPECT_EQ(l->IndexOf(&a), -1);
  EXPECT_THROW(TIERecordList::CreateList(0), EInvalidArgument);
}

TEST(IEByteArray, KeepsOneBlockOfSlack) {
  // 16 is the block size: the memory reserved at the start and the slack added when the array
  // grows.
  TIEByteArray a(16);
  EXPECT_EQ(a.Reserved(), 16);
  for (int i = 0; i < 20; ++i) {
    a.AddByte(static_cast<uint8_t>(i));
    if (i == 15) {
      EXPECT_EQ(a.Reserved(), 16);
    }
    if (i == 16) {
      // The 17th byte no longer fits, so the array reserves the new size plus one block, 17 + 16 =
      // 33, which also holds the remaining bytes.
      EXPECT_EQ(a.Reserved(), 33);
    }
  }
  EXPECT_EQ(a.Size(), 20);
  EXPECT_EQ(a.Reserved(), 33);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(a.Data()[i], i);

  a.SetSize(17);  // 17 >= 33 - 16: only the size changes
  EXPECT_EQ(a.Reserved(), 33);
  // The limit is 33 - 16 = 17. A size below it leaves more than one block unused, and the memory
  // is cut back.
  a.SetSize(5);  // below: the block shrinks to 5 + 16 keeping the bytes
  EXPECT_EQ(a.Reserved(), 21);
  EXPECT_EQ(a.Data()[4], 4);

  a.Clear();
  EXPECT_EQ(a.Size(), 0);
  EXPECT_EQ(a.Reserved(), 16);
  EXPECT_THROW(a.SetSize(-1), EInvalidArgument);
}

TEST(IEByteArray, AppendFromStreamReadsWhatIsThere) {
  TMemoryStream s;
  s.WriteBuffer("hello", 5);
  TIEByteArray a(4);
  a.AddByte('>');
  // Writing left the stream's position behind the last byte, so there is nothing to read and the
  // array stays as it was.
  EXPECT_EQ(a.AppendFromStream(&s, 3), 0);  // at the end
  EXPECT_EQ(a.Size(), 1);

  s.SetPosition(1);
  // From position 1 four bytes remain. The result is the number of bytes read, not the number
  // asked for.
  EXPECT_EQ(a.AppendFromStream(&s, 1000000000000LL), 4);  // no terabyte reserved
  EXPECT_EQ(a.Size(), 5);
  EXPECT_EQ(std::memcmp(a.Data(), ">ello", 5), 0);
  // A negative count reads nothing and does not throw, unlike a negative size given to SetSize.
  EXPECT_EQ(a.AppendFromStream(&s, -5), 0);
}
