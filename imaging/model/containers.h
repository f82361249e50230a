// Small containers shared by the imaging library: THash1 (an integer hash set
// with one value per key, built for counting colours), TIEList and its typed
// lists (fixed-size items with a change set), and TIEByteArray (a growable
// byte buffer with block slack).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/set.h"
#include "platform/core/streams.h"

namespace ie {

using namespace plat;

// A block of raw bytes from malloc, freed with free.
struct IEFreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using IERawBlock = std::unique_ptr<uint8_t, IEFreeDeleter>;
// Allocates Bytes bytes (uninitialised); 0 gives an empty block. Raises
// EOutOfMemory when the request is negative or cannot be served.
IERawBlock IEAllocBlock(int64_t Bytes);

// ---------------------------------------------------------------------------
// THash1

// One key of a bucket that holds more than one key. Items belong to the
// table (which keeps them in one arena) and are chained in insertion order.
class THash1Item : public TObject {
 public:
  int32_t key = 0;
  THash1Item* nextitem = nullptr;
  int32_t value = 0;
};

// A hash set of int32 keys, each with an int32 value. A key's bucket is its
// low Hbits bits; a bucket holds one key directly (no allocation) and only
// colliding keys get chain items. A position is the pair (bucket, item): item
// nullptr means the key is held directly in the bucket. There is no removal.
class THash1 : public TObject {
 public:
  // Hbits in 1..30.
  explicit THash1(int32_t Hbits);
  ~THash1() override = default;

  // Inserts kk; true when it was new. ptr1 and ptr2 receive the key's
  // position, for a new key and for a present one alike.
  bool Insert2(int32_t kk, int32_t& ptr1, THash1Item*& ptr2);
  bool Insert(int32_t kk);
  bool KeyPresent(int32_t kk) const;
  // Value at a position (0 for a new key until set). Positions are not
  // checked: pass ones returned by Insert2.
  void SetValue(int32_t ptr1, THash1Item* ptr2, int32_t Value);
  int32_t GetValue(int32_t ptr1, THash1Item* ptr2) const;

  // Walks every entry: in bucket order and, within a bucket, in insertion
  // order. IterateGetValue is valid after IterateBegin/IterateNext returned true.
  bool IterateBegin();
  bool IterateNext();
  int32_t IterateGetValue() const;

  int32_t nkeys = 0;

 private:
  std::vector<intptr_t> fMainKeys;      // state 1: the key; state 2: the chain's head
  std::vector<uint8_t> fMainKeysUse;    // 0 empty, 1 one key held directly, 2 a chain
  std::vector<int32_t> fMainKeysValue;  // state 1: the key's value
  int32_t fHbits = 0;
  int32_t fHdim = 0;
  int32_t fIteratePtr1 = -1;
  THash1Item* fIteratePtr2 = nullptr;

  std::deque<THash1Item> fItems;  // every chain item, at stable addresses

  THash1Item* Head(int32_t bucket) const { return reinterpret_cast<THash1Item*>(fMainKeys[bucket]); }
  THash1Item* NewItem(int32_t key, int32_t value);
};

// ---------------------------------------------------------------------------
// TIEList and its typed lists

enum TIEListChange : uint8_t { ielItems, ielRange, ielCurrentValue };
using TIEListChanges = TSet<TIEListChange, 8>;

// An array of fixed-size items in one contiguous block. It grows by doubling
// through the Count setter; Insert and Delete rebuild the block (lists stay
// short). Every change of the items adds ielItems to the change set.
class TIEList : public TObject {
 public:
  TIEList() = default;
  ~TIEList() override = default;

  int32_t Count() const { return fCount; }
  // A larger count beyond the capacity reallocates (capacity max(2 x capacity,
  // count)); a smaller one keeps the block. New items are not initialised.
  // A negative count raises EListError.
  virtual void SetCount(int32_t Value);
  int32_t Capacity() const { return fCapacity; }
  int32_t ItemSize() const { return fItemSize; }
  const TIEListChanges& Changed() const { return fChanged; }
  void SetChanged(const TIEListChanges& Value) { fChanged = Value; }

  // Ignores an index outside 0..Count-1.
  virtual void Delete(int32_t idx);
  // Capacity and count 0, data freed, change set emptied.
  virtual void Clear();
  // Copies count, item size, change set and items (capacity = count).
  // Nothing happens for nullptr.
  virtual void Assign(TIEList* Source);

 protected:
  int32_t AddItem(const void* v);
  void InsertItem(int32_t idx, const void* v);
  void SetItemBytes(int32_t idx, const void* v);
  uint8_t* ItemPtr(int32_t idx) const { return fData.get() + static_cast<int64_t>(idx) * fItemSize; }
  int32_t IndexOfItem(const void* v) const;
  void BaseClear();
  [[noreturn]] static void RaiseInvalidCast();

  int32_t fCapacity = 0;
  int32_t fCount = 0;
  int32_t fItemSize = 0;
  IERawBlock fData;
  TIEListChanges fChanged;
};

// A list of plain values (double or int32) that also carries a range and a
// current value: the common part of TIEDoubleList and TIEIntegerList.
template <typename T>
class TIERangedList : public TIEList {
 public:
  TIERangedList() { Clear(); }

  int32_t Add(T v) { return AddItem(&v); }
  void Insert(int32_t idx, T v) { InsertItem(idx, &v); }
  void SetItem(int32_t idx, T v) { SetItemBytes(idx, &v); }
  // Unchecked: idx must lie in 0..Count-1.
  T GetItem(int32_t idx) const {
    T v;
    std::memcpy(&v, ItemPtr(idx), sizeof v);
    return v;
  }
  // Bitwise comparison: for doubles -0.0 differs from 0.0 and a NaN is found
  // by its own bits.
  int32_t IndexOf(T v) const { return IndexOfItem(&v); }
  // Also sets the item size and the four range fields to 0.
  void Clear() override {
    BaseClear();
    fItemSize = sizeof(T);
    fRangeMin = fRangeMax = fRangeStep = fCurrentValue = T{};
  }
  // Source must be a list of the same class (else EInvalidCast).
  void Assign(TIEList* Source) override {
    if (!Source) return;
    auto* src = dynamic_cast<TIERangedList<T>*>(Source);
    if (!src) RaiseInvalidCast();
    TIEList::Assign(Source);
    fRangeMin = src->fRangeMin;
    fRangeMax = src->fRangeMax;
    fRangeStep = src->fRangeStep;
    fCurrentValue = src->fCurrentValue;
  }

  T RangeMin() const { return fRangeMin; }
  void SetRangeMin(T v) {
    fRangeMin = v;
    fChanged.Include(ielRange);
  }
  T RangeMax() const { return fRangeMax; }
  void SetRangeMax(T v) {
    fRangeMax = v;
    fChanged.Include(ielRange);
  }
  T RangeStep() const { return fRangeStep; }
  void SetRangeStep(T v) {
    fRangeStep = v;
    fChanged.Include(ielRange);
  }
  T CurrentValue() const { return fCurrentValue; }
  void SetCurrentValue(T v) {
    fCurrentValue = v;
    fChanged.Include(ielCurrentValue);
  }

 private:
  T fRangeMin{}, fRangeMax{}, fRangeStep{}, fCurrentValue{};
};

// Items are doubles (item size 8).
class TIEDoubleList : public TIERangedList<double> {};
// Items are int32 (item size 4).
class TIEIntegerList : public TIERangedList<int32_t> {};

// Items are records of RecordSize bytes, passed and returned by address.
class TIERecordList : public TIEList {
 public:
  // RecordSize must be positive (else EInvalidArgument).
  static std::unique_ptr<TIERecordList> CreateList(int32_t RecordSize);
  explicit TIERecordList(int32_t RecordSize);

  int32_t Add(const void* v) { return AddItem(v); }
  void Insert(int32_t idx, const void* v) { InsertItem(idx, v); }
  void SetItem(int32_t idx, const void* v) { SetItemBytes(idx, v); }
  // The address of the item inside the list (valid until the block changes).
  void* GetItem(int32_t idx) const { return ItemPtr(idx); }
  int32_t IndexOf(const void* v) const { return IndexOfItem(v); }
};

// ---------------------------------------------------------------------------
// TIEByteArray

// A growable byte buffer that keeps up to one block of slack in both
// directions. New bytes are not initialised.
class TIEByteArray : public TObject {
 public:
  // InitBlockSize must not be negative (else EInvalidArgument).
  explicit TIEByteArray(int64_t InitBlockSize);

  int64_t Size() const { return fSize; }
  void SetSize(int64_t n);
  int64_t BlockSize() const { return fBlockSize; }
  void SetBlockSize(int64_t v);
  // Bytes reserved (the allocated block's length).
  int64_t Reserved() const { return fRSize; }
  uint8_t* Data() const { return fData.get(); }

  void Clear();
  void AddByte(uint8_t v);
  // Appends up to Count bytes read from Stream's position; returns how many
  // were read. Count is limited to what the stream holds when it can tell.
  int64_t AppendFromStream(TStream* Stream, int64_t Count);

 private:
  void Reserve(int64_t NewReserve, int64_t Keep);

  int64_t fSize = 0;
  int64_t fRSize = 0;
  int64_t fBlockSize = 0;
  IERawBlock fData;
};

}  // namespace ie
