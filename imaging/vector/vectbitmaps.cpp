// TRedarAzVect: the shared bitmap table. Objects (and the template) name an
// entry by BitmapIdx; an entry counts its users and frees its bitmap when the
// last one goes. With ShareBitmaps an equal bitmap is stored once.
#include <string>

#include "imaging/routines/bitmapcopy.h"
#include "imaging/vector/redarazvect.h"

namespace ie {

namespace {

[[noreturn]] void RaiseBadEntry(int32_t Index) {
  throw EInvalidArgument("Shared bitmap " + std::to_string(Index) + " does not exist");
}

}  // namespace

// An index outside the table counts 0, and so does an entry that was freed, as ReleaseSharedBitmap
// resets its count with the bitmap.
int32_t TRedarAzVect::SharedBitmapRefCount(int32_t Index) const {
  if (Index < 0 || Index >= SharedBitmapsCount()) return 0;
  return fBitmaps[static_cast<size_t>(Index)].fRefCount;
}

// Returns the first slot without a bitmap, or appends one: with entries 0 and 2 in use and 1 freed
// it gives 1. The slot is not reserved, so the caller fills it before asking again. Appending can
// move the table, so no reference to an entry may be held across the call.
int32_t TRedarAzVect::FreeBitmapEntry() {
  for (size_t i = 0; i < fBitmaps.size(); ++i)
    if (!fBitmaps[i].fBitmap) return static_cast<int32_t>(i);
  fBitmaps.emplace_back();
  return SharedBitmapsCount() - 1;
}

// A freed entry stays in the table as an empty slot, which keeps the indexes held by other objects
// valid.
void TRedarAzVect::ReleaseSharedBitmap(int32_t Index) {
  if (Index < 0 || Index >= SharedBitmapsCount() || !fBitmaps[static_cast<size_t>(Index)].fBitmap)
    RaiseBadEntry(Index);
  TIEVBitmap& e = fBitmaps[static_cast<size_t>(Index)];
  if (e.fRefCount <= 1) {
    e.fBitmap.reset();
    e.fRefCount = 0;
  } else {
    --e.fRefCount;
  }
}

TIEBitmap* TRedarAzVect::GetSharedBitmap(int32_t Index) {
  if (Index < 0 || Index >= SharedBitmapsCount()) return nullptr;
  return fBitmaps[static_cast<size_t>(Index)].fBitmap.get();
}

TIEBitmap* TRedarAzVect::GetSharedBitmapAlpha(int32_t Index) {
  TIEBitmap* b = GetSharedBitmap(Index);
  return b ? b->AlphaChannel() : nullptr;
}

// The new reference is made before the old one is dropped, so relinking an
// object to the entry it already uses never frees that entry on the way.
void TRedarAzVect::LinkObjBitmapIdx(int32_t hobj, int32_t Index) {
  TIEVObject& o = GetObjRecord(hobj);
  // A negative Index only unlinks the object.
  const int32_t old = o.BitmapIdx;
  int32_t now = -1;
  if (Index >= 0) {
    TIEBitmap* src = GetSharedBitmap(Index);
    if (!src) RaiseBadEntry(Index);
    if (fShareBitmaps) {
      ++fBitmaps[static_cast<size_t>(Index)].fRefCount;
      now = Index;
    } else {
      // Without sharing the object gets a copy of its own. The copy is complete before a slot is
      // taken, so a failing Assign leaves the table as it was.
      auto copy = std::make_unique<TIEBitmap>();
      copy->Assign(src);
      now = FreeBitmapEntry();
      fBitmaps[static_cast<size_t>(now)].fBitmap = std::move(copy);
      fBitmaps[static_cast<size_t>(now)].fRefCount = 1;
    }
  }
  o.BitmapIdx = now;
  if (old >= 0) ReleaseSharedBitmap(old);
}

void TRedarAzVect::LinkObjBitmap(int32_t hobj, TIEBitmap* Bitmap) {
  TIEVObject& o = GetObjRecord(hobj);
  const int32_t old = o.BitmapIdx;
  int32_t now = -1;
  if (Bitmap) {
    if (fShareBitmaps)
      for (int32_t i = SharedBitmapsCount() - 1; i >= 0; --i) {
        TIEBitmap* b = fBitmaps[static_cast<size_t>(i)].fBitmap.get();
        // The pointer test comes first and spares the pixel comparison when the caller passes a
        // bitmap of the table itself.
        if (b && (b == Bitmap || IEBitmapsEqual(b, Bitmap))) {
          now = i;
          ++fBitmaps[static_cast<size_t>(i)].fRefCount;
          break;
        }
      }
    if (now < 0) {
      auto copy = std::make_unique<TIEBitmap>();
      copy->Assign(Bitmap);
      now = FreeBitmapEntry();
      fBitmaps[static_cast<size_t>(now)].fBitmap = std::move(copy);
      fBitmaps[static_cast<size_t>(now)].fRefCount = 1;
    }
  }
  o.BitmapIdx = now;
  if (old >= 0) ReleaseSharedBitmap(old);
}

// Closes the gaps left by freed entries. With 0 and 2 in use and 1 empty, newIndex is 0, -1, 1, so
// an object naming 2 names 1 afterwards.
void TRedarAzVect::CompactBitmaps() {
  std::vector<int32_t> newIndex(fBitmaps.size(), -1);
  std::vector<TIEVBitmap> packed;
  for (size_t i = 0; i < fBitmaps.size(); ++i)
    if (fBitmaps[i].fBitmap) {
      newIndex[i] = static_cast<int32_t>(packed.size());
      packed.push_back(std::move(fBitmaps[i]));
    }
  auto renumber = [&](TIEVObject& o) {
    if (o.BitmapIdx >= 0 && o.BitmapIdx < static_cast<int32_t>(newIndex.size()))
      o.BitmapIdx = newIndex[static_cast<size_t>(o.BitmapIdx)];
  };
  // The template names entries as well, so it is renumbered along with the listed objects.
  renumber(*fNewObj);
  for (THeapEntry& e : fObjHeap)
    if (e.Listed) renumber(*e.Obj);
  fBitmaps = std::move(packed);
}

}  // namespace ie
