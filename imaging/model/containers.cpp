/*
 * Provides the storage primitives on which an integer hash, a list of fixed-size raw items and a
 * byte buffer are built. The hash keeps a lone key directly in its bucket and moves to a linked
 * chain only when a second key lands there; lookup, value access and iteration follow that same
 * state. The list and the byte buffer own one raw block each, and a resize fills a new block
 * before it replaces the old one. List edits also record that the items changed.
 */
#include "imaging/model/containers.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "platform/core/exceptions.h"

namespace ie {

// The block's contents are uninitialised. Zero bytes give an empty block rather than an error, so
// callers must not copy through its null pointer.
IERawBlock IEAllocBlock(int64_t Bytes) {
  // Comparing with size_t before the cast keeps a large 64-bit request from being truncated to a
  // small allocation where size_t is 32 bits.
  if (Bytes < 0 || static_cast<uint64_t>(Bytes) > std::numeric_limits<size_t>::max())
    throw EOutOfMemory(msg::OutOfMemory);
  if (Bytes == 0) return IERawBlock();
  void* p = std::malloc(static_cast<size_t>(Bytes));
  if (!p) throw EOutOfMemory(msg::OutOfMemory);
  return IERawBlock(static_cast<uint8_t*>(p));
}

// THash1 -------------------------------------------------------------------

THash1::THash1(int32_t Hbits) {
  if (Hbits < 1 || Hbits > 30) throw EInvalidArgument("THash1: hash bits must be 1..30, not " + std::to_string(Hbits));
  fHbits = Hbits;
  // The bucket count must be a power of two because keys are mapped with the mask fHdim - 1. At 31
  // bits the shift would no longer fit a positive int32_t.
  fHdim = int32_t(1) << Hbits;
  fMainKeys.assign(fHdim, 0);
  fMainKeysUse.assign(fHdim, 0);
  fMainKeysValue.assign(fHdim, 0);
}

THash1Item* THash1::NewItem(int32_t key, int32_t value) {
  THash1Item& item = fItems.emplace_back();
  item.key = key;
  item.value = value;
  return &item;
}

// Returns true only for a new key, but sets ptr1 (bucket) and ptr2 (chain item, null for a lone
// key) either way, so the pair can go straight to GetValue or SetValue. With 16 buckets, keys 5
// and 21 both map to bucket 5. A pair with a null ptr2 goes stale once another key turns that
// bucket into a chain, since the value then lives in the item.
bool THash1::Insert2(int32_t kk, int32_t& ptr1, THash1Item*& ptr2) {
  const int32_t b = kk & (fHdim - 1);
  ptr1 = b;
  ptr2 = nullptr;
  switch (fMainKeysUse[b]) {
    case 0:
      fMainKeysUse[b] = 1;
      fMainKeys[b] = kk;
      fMainKeysValue[b] = 0;
      break;
    case 1: {
      const auto held = static_cast<int32_t>(fMainKeys[b]);
      if (held == kk) return false;
      // The lone key and its value must be copied out first, because the slot that held the key is
      // about to hold the chain's head pointer. That pointer and the links refer to elements of
      // fItems, which must therefore stay put as it grows.
      THash1Item* first = NewItem(held, fMainKeysValue[b]);
      first->nextitem = NewItem(kk, 0);
      ptr2 = first->nextitem;
      fMainKeys[b] = reinterpret_cast<intptr_t>(first);
      fMainKeysUse[b] = 2;
      break;
    }
    default: {
      // Walks to the tail, which both rules out a duplicate and finds the place to append, so a
      // chain keeps insertion order.
      THash1Item* it = Head(b);
      for (;;) {
        if (it->key == kk) {
          ptr2 = it;
          return false;
        }
        if (!it->nextitem) break;
        it = it->nextitem;
      }
      it->nextitem = NewItem(kk, 0);
      ptr2 = it->nextitem;
      break;
    }
  }
  ++nkeys;
  return true;
}

bool THash1::Insert(int32_t kk) {
  int32_t p1;
  THash1Item* p2;
  return Insert2(kk, p1, p2);
}

bool THash1::KeyPresent(int32_t kk) const {
  const int32_t b = kk & (fHdim - 1);
  switch (fMainKeysUse[b]) {
    case 0: return false;
    case 1: return static_cast<int32_t>(fMainKeys[b]) == kk;
    default:
      for (THash1Item* it = Head(b); it; it = it->nextitem)
        if (it->key == kk) return true;
      return false;
  }
}

void THash1::SetValue(int32_t ptr1, THash1Item* ptr2, int32_t Value) {
  if (ptr2)
    ptr2->value = Value;
  else
    fMainKeysValue[ptr1] = Value;
}

int32_t THash1::GetValue(int32_t ptr1, THash1Item* ptr2) const { return ptr2 ? ptr2->value : fMainKeysValue[ptr1]; }

// Returns false for an empty hash; otherwise the iterator already stands on the first key, so read
// it before calling IterateNext.
bool THash1::IterateBegin() {
  fIteratePtr1 = -1;
  fIteratePtr2 = nullptr;
  return IterateNext();
}

bool THash1::IterateNext() {
  // Finish the current chain before moving to the next bucket. A lone key leaves fIteratePtr2
  // null, which is also how GetValue knows to read the bucket's own value.
  if (fIteratePtr2 && fIteratePtr2->nextitem) {
    fIteratePtr2 = fIteratePtr2->nextitem;
    return true;
  }
  fIteratePtr2 = nullptr;
  while (++fIteratePtr1 < fHdim) {
    switch (fMainKeysUse[fIteratePtr1]) {
      case 1: return true;
      case 2: fIteratePtr2 = Head(fIteratePtr1); return true;
      default: break;
    }
  }
  fIteratePtr1 = fHdim;  // stays after the last bucket
  return false;
}

int32_t THash1::IterateGetValue() const {
  if (fIteratePtr1 < 0 || fIteratePtr1 >= fHdim) return 0;
  return GetValue(fIteratePtr1, fIteratePtr2);
}

// TIEList ------------------------------------------------------------------

namespace {
int64_t Bytes(int64_t count, int32_t itemSize) { return count * itemSize; }  // both below 2^31
// memcpy that accepts an empty block (a list of item size 0 has no memory).
void CopyBytes(void* dst, const void* src, int64_t n) {
  if (n > 0) std::memcpy(dst, src, static_cast<size_t>(n));
}
}  // namespace

// Unlike the edits below, this also drops the pending change marks.
void TIEList::BaseClear() {
  fCapacity = 0;
  fCount = 0;
  fData.reset();
  fChanged.Clear();
}

void TIEList::Clear() { BaseClear(); }

void TIEList::SetCount(int32_t Value) {
  if (Value < 0) throw EListError("TIEList: invalid count " + std::to_string(Value));
  if (Value > fCapacity) {
    // Doubling keeps repeated appends cheap: with capacity 4, a count of 5 allocates 8. Shrinking
    // the count keeps the block, and items gained by growing are uninitialised until written.
    const int64_t grown = std::max<int64_t>(2 * static_cast<int64_t>(fCapacity), Value);
    const auto newCapacity = static_cast<int32_t>(std::min<int64_t>(grown, std::numeric_limits<int32_t>::max()));
    IERawBlock block = IEAllocBlock(Bytes(newCapacity, fItemSize));
    const int32_t keep = std::min(fCount, Value);
    CopyBytes(block.get(), fData.get(), Bytes(keep, fItemSize));
    fData = std::move(block);
    fCapacity = newCapacity;
  }
  fCount = Value;
  fChanged.Include(ielItems);
}

void TIEList::Delete(int32_t idx) {
  if (idx < 0 || idx >= fCount) return;
  const int32_t n = fCount - 1;
  // Allocates exactly the remaining items, so spare capacity is given up. Members change only
  // after the allocation, which leaves the list intact if it throws.
  IERawBlock block = IEAllocBlock(Bytes(n, fItemSize));
  CopyBytes(block.get(), fData.get(), Bytes(idx, fItemSize));
  if (idx < n) CopyBytes(block.get() + Bytes(idx, fItemSize), ItemPtr(idx + 1), Bytes(n - idx, fItemSize));
  fData = std::move(block);
  fCapacity = n;
  fCount = n;
  fChanged.Include(ielItems);
}

// Takes over the source's item size and change marks as well as its items, but not its spare
// capacity.
void TIEList::Assign(TIEList* Source) {
  if (!Source || Source == this) return;
  IERawBlock block = IEAllocBlock(Bytes(Source->fCount, Source->fItemSize));
  CopyBytes(block.get(), Source->fData.get(), Bytes(Source->fCount, Source->fItemSize));
  fData = std::move(block);
  fCount = Source->fCount;
  fItemSize = Source->fItemSize;
  fChanged = Source->fChanged;
  fCapacity = fCount;
}

int32_t TIEList::AddItem(const void* v) {
  if (fCount == std::numeric_limits<int32_t>::max()) throw EListError("TIEList: too many items");
  SetCount(fCount + 1);
  CopyBytes(ItemPtr(fCount - 1), v, fItemSize);
  return fCount - 1;
}

void TIEList::InsertItem(int32_t idx, const void* v) {
  if (idx >= fCount || idx < 0) {
    // Negative indexes are never passed; appending keeps them harmless.
    AddItem(v);
    return;
  }
  const int32_t n = fCount + 1;
  IERawBlock block = IEAllocBlock(Bytes(n, fItemSize));
  CopyBytes(block.get(), fData.get(), Bytes(idx, fItemSize));
  CopyBytes(block.get() + Bytes(idx, fItemSize), v, fItemSize);
  // The items from idx onward move up one place: inserting at 1 in a list of 3 puts old items 1
  // and 2 at 2 and 3.
  CopyBytes(block.get() + Bytes(idx + 1, fItemSize), ItemPtr(idx), Bytes(fCount - idx, fItemSize));
  fData = std::move(block);
  fCapacity = n;
  fCount = n;
  fChanged.Include(ielItems);
}

void TIEList::SetItemBytes(int32_t idx, const void* v) {
  if (idx < 0 || idx >= fCount) return;
  CopyBytes(ItemPtr(idx), v, fItemSize);
  fChanged.Include(ielItems);
}

// Compares raw bytes and returns the first match, so padding counts, and equal values with
// different bit patterns do not match.
int32_t TIEList::IndexOfItem(const void* v) const {
  for (int32_t i = 0; i < fCount; ++i)
    if (std::memcmp(ItemPtr(i), v, static_cast<size_t>(fItemSize)) == 0) return i;
  return -1;
}

// Typed lists --------------------------------------------------------------

void TIEList::RaiseInvalidCast() { throw EInvalidCast(msg::InvalidCast); }

TIERecordList::TIERecordList(int32_t RecordSize) {
  if (RecordSize <= 0)
    throw EInvalidArgument("TIERecordList: record size must be positive, not " + std::to_string(RecordSize));
  fItemSize = RecordSize;
}

std::unique_ptr<TIERecordList> TIERecordList::CreateList(int32_t RecordSize) {
  return std::make_unique<TIERecordList>(RecordSize);
}

// TIEByteArray -------------------------------------------------------------

TIEByteArray::TIEByteArray(int64_t InitBlockSize) {
  if (InitBlockSize < 0) throw EInvalidArgument("TIEByteArray: block size must not be negative");
  fBlockSize = InitBlockSize;
  fRSize = InitBlockSize;
  fData = IEAllocBlock(fRSize);
}

// Affects later resizes only; the current reserve stays as it is.
void TIEByteArray::SetBlockSize(int64_t v) {
  if (v < 0) throw EInvalidArgument("TIEByteArray: block size must not be negative");
  fBlockSize = v;
}

void TIEByteArray::Clear() {
  // Freed before the new allocation so that both blocks never exist together.
  fData.reset();
  fSize = 0;
  fRSize = fBlockSize;
  fData = IEAllocBlock(fRSize);
}

// Keep must not exceed the old or the new reserve. fSize is left for the caller to update.
void TIEByteArray::Reserve(int64_t NewReserve, int64_t Keep) {
  IERawBlock block = IEAllocBlock(NewReserve);
  if (Keep > 0) std::memcpy(block.get(), fData.get(), static_cast<size_t>(Keep));
  fData = std::move(block);
  fRSize = NewReserve;
}

void TIEByteArray::SetSize(int64_t n) {
  if (n < 0) throw EInvalidArgument("TIEByteArray: size must not be negative");
  // Guards the n + fBlockSize sums below against overflow.
  if (n > std::numeric_limits<int64_t>::max() - fBlockSize) throw EOutOfMemory(msg::OutOfMemory);
  if (n > fSize) {
    if (n > fRSize) Reserve(n + fBlockSize, fSize);
  } else if (n < fRSize - fBlockSize) {
    // Gives memory back once the slack exceeds one block. With block size 100, growing to 101
    // reserves 201; shrinking to 50 then reserves 150, while shrinking to 101 or more reallocates
    // nothing.
    Reserve(n + fBlockSize, n);
  }
  fSize = n;
}

void TIEByteArray::AddByte(uint8_t v) {
  SetSize(fSize + 1);
  fData.get()[fSize - 1] = v;
}

int64_t TIEByteArray::AppendFromStream(TStream* Stream, int64_t Count) {
  if (!Stream || Count <= 0) return 0;
  // Do not reserve memory for bytes the stream cannot deliver.
  const int64_t pos = Stream->Position();
  const int64_t size = pos >= 0 ? Stream->Size() : -1;
  // With position 250 in a 300-byte stream, a request for 1000 becomes 50. If the position or size
  // is reported as negative, Count stays as requested.
  if (pos >= 0 && size >= 0) Count = std::min(Count, std::max<int64_t>(0, size - pos));
  if (Count == 0) return 0;
  const int64_t old = fSize;
  if (Count > std::numeric_limits<int64_t>::max() - old) throw EOutOfMemory(msg::OutOfMemory);
  SetSize(old + Count);
  int64_t got = 0;
  // A read may deliver less than asked, so repeat until Count is met or the stream gives nothing
  // more; the size is then cut back to the bytes received.
  while (got < Count) {
    const int64_t n = Stream->Read(fData.get() + old + got, Count - got);
    if (n <= 0) break;
    got += n;
  }
  SetSize(old + got);
  return got;
}

}  // namespace ie
