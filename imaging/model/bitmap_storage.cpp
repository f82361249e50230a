// TIEBitmap: where the rows live and how that storage is created, moved,
// adopted and released.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "imaging/model/bitmap_internal_p.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/libinit.h"
#include "imaging/routines/pixelhelpers.h"
#include "platform/core/exceptions.h"
#include "platform/graphics/bitmap.h"

namespace ie {

using namespace bitmap_internal;

namespace {

// Creates, moves, adopts and releases the storage behind a picture's rows: one memory block, a set
// of fragments, a file store or a platform bitmap. Allocate clears the old image and AllocateImage
// picks the place by size, falling back to another where it can. GetScanLine and GetRow then turn
// a row number into an address, whatever the place and row order. Changing the location moves the
// whole image into a temporary bitmap, builds the new storage, copies row by row, and moves the
// image back if that fails. Adopted bitmaps and buffers pass through the same fields, with flags
// that keep them from being freed here.
constexpr int64_t kDefaultMinFileSize = 33554432;  // 32 MiB when memory cannot be read
constexpr int64_t kFragmentMinSize = 10485760;     // 10 MiB

// Guards the lookups in the per-format tables, which are indexed directly by the format value.
bool ValidFormat(TIEPixelFormat pf) { return static_cast<int>(pf) < IEPixelFormatCount; }

}  // namespace

// ---------------------------------------------------------------------------
// Construction

void TIEBitmap::InitDefaults() {
  // FreeImage and the row functions use the store without a null test, so every constructor runs
  // this before anything else.
  fmemmap = std::make_unique<TIEFileBuffer>();
  if (IEMinFileSizeOverride != -1) {
    fMinFileSize = IEMinFileSizeOverride;
  } else {
    const int64_t p = IEGetPhysicalMemory(false);
    // The limit above which an image goes to a file is physical memory divided by 1.3: with
    // 8589934592 bytes it is 6607641993. An override other than -1 replaces the calculation.
    fMinFileSize = p == 0 ? kDefaultMinFileSize : static_cast<int64_t>(std::trunc(static_cast<double>(p) / 1.3));
  }
}

TIEBitmap::TIEBitmap() { InitDefaults(); }

// A failed allocation is not reported here: the bitmap is then left with width and height 0, which
// IsEmpty shows.
TIEBitmap::TIEBitmap(int32_t ImageWidth, int32_t ImageHeight, TIEPixelFormat ImagePixelFormat) {
  InitDefaults();
  Allocate(ImageWidth, ImageHeight, ImagePixelFormat);
}

TIEBitmap::TIEBitmap(const std::string& FileName, TObject* IOParams) {
  InitDefaults();
  Read(FileName, IOParams);
}

TIEBitmap::TIEBitmap(TIEBitmap* image) {
  InitDefaults();
  Assign(image);
}

// The mask starts fully opaque (255). It is never placed in a platform bitmap: a mask for a
// picture held there goes to memory, and the size rule may still send it to a file.
std::unique_ptr<TIEBitmap> TIEBitmap::CreateAsAlphaChannel(int32_t ImageWidth, int32_t ImageHeight,
                                                           TIELocation ImageLocation) {
  auto a = std::make_unique<TIEBitmap>();
  a->fIsAlpha = true;
  a->fLocation = ImageLocation == ieTBitmap ? ieMemory : ImageLocation;
  a->Allocate(ImageWidth, ImageHeight, ie8g);
  a->Fill(255);
  return a;
}

TIEBitmap::~TIEBitmap() { FreeImage(true); }

// ---------------------------------------------------------------------------
// Read accessors: a platform bitmap may have been changed by other code.

int32_t TIEBitmap::Width() {
  if (fLocation == ieTBitmap) UpdateFromTBitmap();
  return fWidth;
}
int32_t TIEBitmap::Height() {
  if (fLocation == ieTBitmap) UpdateFromTBitmap();
  return fHeight;
}
TIEPixelFormat TIEBitmap::PixelFormat() {
  if (fLocation == ieTBitmap) UpdateFromTBitmap();
  return fPixelFormat;
}
int32_t TIEBitmap::BitCount() {
  if (fLocation == ieTBitmap) UpdateFromTBitmap();
  return fBitCount;
}
int32_t TIEBitmap::ChannelCount() {
  if (fLocation == ieTBitmap) UpdateFromTBitmap();
  return fChannelCount;
}
int64_t TIEBitmap::RowLen() {
  if (fLocation == ieTBitmap) UpdateFromTBitmap();
  return fRowLen;
}

// Looks at the stored fields only. Unlike the accessors above, it does not first take over changes
// made to a platform bitmap.
bool TIEBitmap::IsEmpty() const { return fWidth == 0 || fHeight == 0 || fRowLen == 0 || fBitCount == 0; }

void TIEBitmap::SetChannelOffset(int32_t idx, int32_t Value) {
  if (idx >= 0 && idx <= 3) fChannelOffset[idx] = Value;
  // The flag is worked out again from all four offsets, so setting the last non-zero one back to 0
  // switches it off. An index outside 0..3 changes no offset.
  fEnableChannelOffset =
      fChannelOffset[0] != 0 || fChannelOffset[1] != 0 || fChannelOffset[2] != 0 || fChannelOffset[3] != 0;
}

// ---------------------------------------------------------------------------
// Palette storage. The buffer always has room for 256 entries (zeroed), so a
// palette shorter than 256 entries can be indexed by any byte.

void TIEBitmap::AllocatePalette(int32_t Entries) {
  // The recorded length stays as asked while the buffer may be larger: 16 entries give a buffer of
  // 256 and a length of 16. Code that copies a palette goes by the length. The previous entries
  // are lost, so callers fill the new buffer afterwards.
  const int32_t room = std::max(Entries, 256);
  fRGBPalette.reset(new TRGB[static_cast<size_t>(room)]());
  fRGBPaletteLen = Entries;
}

void TIEBitmap::FreePalette() {
  fRGBPalette.reset();
  fRGBPaletteLen = 0;
}

// ---------------------------------------------------------------------------
// Allocation

bool TIEBitmap::Allocate(int32_t ImageWidth, int32_t ImageHeight, TIEPixelFormat ImagePixelFormat) {
  // An unchanged request keeps the present storage and its pixels, so success does not mean a
  // cleared image. Code that alters something this test does not compare, such as the alignment,
  // sets fFullReallocate to force new storage.
  if (!fFullReallocate && ImageWidth == fWidth && ImageHeight == fHeight && ImagePixelFormat == fPixelFormat)
    return true;
  if (!fEncapsulatedFromTBitmap) {
    FreeImage(true);
  } else {
    // FreeImage would let go of the adopted platform bitmap and clear its flag. Only the alpha
    // channel is dropped here, and AllocateImage then reshapes the adopted bitmap in place.
    fAlphaChannel.reset();
  }
  fWidth = ImageWidth;
  fHeight = ImageHeight;
  fPixelFormat = ImagePixelFormat;
  const bool ok = AllocateImage();
  fFullReallocate = false;
  return ok;
}

// Builds storage for the size and format already in the fields; the caller must have released the
// old storage. On failure width, height and row length become 0 while the format stays. The
// location may change on the way, so callers must read fLocation again afterwards.
bool TIEBitmap::AllocateImage() {
  auto fail = [this] {
    fWidth = 0;
    fHeight = 0;
    fRowLen = 0;
    return false;
  };
  if (fWidth <= 0 || fHeight <= 0 || fPixelFormat == ienull || !ValidFormat(fPixelFormat)) return fail();
  fChanges.NoteAll();
  fPlatformSerial = 0;

  if (fPixelFormat == ie8p) AllocatePalette(256);

  fBitCount = IEBitsPerPixel[fPixelFormat];
  fChannelCount = IEChannelsPerPixel[fPixelFormat];
  fRowLen = IEBitmapRowLen(fWidth, fBitCount, fBitAlignment);
  if (fBitCount > 0 && fRowLen <= 0) return fail();  // an alignment that describes no row
  // Checked by division before the product is formed, so that fRowLen * fHeight cannot overflow 64
  // bits.
  if (fRowLen > 0 && fHeight > std::numeric_limits<int64_t>::max() / 2 / fRowLen) return fail();
  const int64_t Size = fRowLen * fHeight;

  // The size rule works in both directions and overrides the location asked for. With a limit of
  // 33554432, 3000 rows of 12000 bytes (36000000) go to a file, and 3000 rows of 9000 bytes
  // (27000000) go to memory. A platform bitmap is not subject to it.
  if (fLocation == ieFile && Size <= fMinFileSize)
    fLocation = ieMemory;
  else if (fLocation == ieMemory && Size > fMinFileSize)
    fLocation = ieFile;

  if (fLocation == ieFile) {
    // A file that cannot be made falls through to the memory branch below. That tries one block,
    // then fragments, and then a file again if the fallback is enabled.
    if (!fmemmap->AllocateFile(Size, "IMG", true)) fLocation = ieMemory;
  }
  if (fLocation == ieMemory) {
    if (!AllocateMemoryBlock(Size)) {
      if (!AllocateFragments()) {
        if (!IEMemoryToFileFallback) return fail();
        fLocation = ieFile;
        if (!fmemmap->AllocateFile(Size, "IMG", true)) return fail();
      }
    }
  } else if (fLocation == ieTBitmap) {
    const int64_t total = IEGetPhysicalMemory(false);
    // A total of 0 means the amount of memory is unknown, and the test is skipped.
    if (total > 0 && Size > total) return fail();
    TPixelFormat pf = PlatformFormatOf(fPixelFormat);
    if (pf == pfCustom) return fail();  // ie32f, ieCMYK, ie48RGB, ieCIELab and ieVirtual cannot be held there
    try {
      if (!fEncapsulatedFromTBitmap) {
        fOwnedBitmap = std::make_unique<TBitmap>();
        fBitmap = fOwnedBitmap.get();
      }
      // Shrinking to one pixel first means the format changes that follow have no large old
      // picture to convert.
      fBitmap->SetSize(1, 1);
      fBitmap->SetPixelFormat(pfDevice);
      fBitmap->SetPixelFormat(pf);
      // The platform bitmap holds 16-bit grey as 8-bit grey, so the format, counts and row length
      // are all set again. MoveToLocation recognises this change of format and reduces the values
      // to match.
      if (fPixelFormat == ie16g) {
        fPixelFormat = ie8g;
        fBitCount = 8;
        fChannelCount = 1;
        fRowLen = IEBitmapRowLen(fWidth, fBitCount, fBitAlignment);
      }
      fBitmap->SetSize(fWidth, fHeight);
      // The platform bitmap's rows are padded to 32 bits; a wider alignment
      // must not count bytes beyond them.
      fRowLen = std::min(fRowLen, fBitmap->RowLength());
      if (fPixelFormat == ie8g) SetGrayColorTable(*fBitmap);
      BuildBitmapScanlines();
    } catch (...) {
      // A bitmap made here is destroyed after a failure; an adopted one belongs to someone else
      // and stays attached.
      if (!fEncapsulatedFromTBitmap) {
        fOwnedBitmap.reset();
        fBitmap = nullptr;
      }
      fBitmapScanlines.clear();
      return fail();
    }
  }
  fFull = false;
  return true;
}

bool TIEBitmap::AllocateMemoryBlock(int64_t Size) {
  if (Size < 0 || Size > std::numeric_limits<int64_t>::max() - 128) return false;
  // Rounding the start up to a multiple of 64 uses at most 63 of the 128 extra bytes, so at least
  // 65 remain behind the image. An address of 1000 becomes 1024. fRealMemory keeps the original
  // address, the one that must be given back to the allocator.
  const int64_t total = Size + 128;
  void* p = nullptr;
  switch (fMemoryAllocator) {
    case iemaVCL: IESafeGetMem(p, total); break;
    case iemaSystem: p = IEGlobalAlloc(total); break;
    case iemaAuto: p = IEAutoAlloc(total); break;
  }
  if (!p) return false;
  fRealMemory = p;
  fRealMemoryAllocator = fMemoryAllocator;
  const uintptr_t a = reinterpret_cast<uintptr_t>(p);
  fMemory = reinterpret_cast<uint8_t*>((a + 63) & ~static_cast<uintptr_t>(63));
  return true;
}

void TIEBitmap::FreeMemoryBlock() {
  if (fRealMemory && !fEncapsulatedFromMemory) {
    // Uses the allocator recorded when the block was made, because fMemoryAllocator may have been
    // set to another since. For adopted memory just the pointers are forgotten.
    switch (fRealMemoryAllocator) {
      case iemaVCL: IESafeFreeMem(fRealMemory); break;
      case iemaSystem: IEGlobalFree(fRealMemory); break;
      case iemaAuto: IEAutoFree(fRealMemory); break;
    }
  }
  fRealMemory = nullptr;
  fMemory = nullptr;
}

// Splits the image into equal pieces of whole rows, doubling their number from 4 until all can be
// had. With 1000 rows of 120000 bytes, 4 pieces take 30000000 bytes each and 8 take 15000000. 16
// pieces would hold 63 rows, or 7560000 bytes, which is below the minimum, so it gives up. The
// minimum is not applied to the first try with 4.
bool TIEBitmap::AllocateFragments() {
  FreeFragments();
  if (!IEFragmentedMemory) return false;
  int64_t N = 4;
  for (;;) {
    // Rounded up so that the last rows have a place; the last piece may therefore have room for
    // more rows than it holds.
    const int64_t rows = (fHeight + N - 1) / N;
    if (fRowLen > 0 && rows > std::numeric_limits<int64_t>::max() / fRowLen) return false;
    const int64_t F = rows * fRowLen;
    if (F < kFragmentMinSize && N > 4) return false;
    std::vector<void*> frags;
    frags.reserve(static_cast<size_t>(N));
    bool ok = true;
    for (int64_t i = 0; i < N; ++i) {
      void* p = IEGlobalAlloc(F > 0 ? F : 1);
      if (!p) {
        ok = false;
        break;
      }
      frags.push_back(p);
    }
    if (ok) {
      fFragments = std::move(frags);
      fFragmentsCount = static_cast<int32_t>(N);
      fRowsPerFragment = static_cast<int32_t>(rows);
      return true;
    }
    // The pieces already obtained go back before the next try, which needs the same total amount
    // again.
    for (void*& p : frags) IEGlobalFree(p);
    N *= 2;
    if (N >= fHeight) return false;
  }
}

void TIEBitmap::FreeFragments() {
  for (void*& p : fFragments) IEGlobalFree(p);
  fFragments.clear();
  fFragmentsCount = 0;
  fRowsPerFragment = 0;
}

// Addresses obtained from GetScanLine and GetRow for a file-backed image are invalid after this.
void TIEBitmap::ReleaseFileRows() {
  if (fWorkingMap) {
    fmemmap->UnMap(fWorkingMap);
    fWorkingMap = nullptr;
  }
  for (void* p : fScanlinesToUnMapPtr) fmemmap->UnMap(p);
  fScanlinesToUnMapPtr.clear();
  fScanlinesToUnMapRow.clear();
}

// Returns the bitmap to an empty state but keeps its location, pixel format, alignment and row
// order. Callers that need a new size or format set them after this call, since the sizes are
// cleared here.
void TIEBitmap::FreeImage(bool freeAlpha) {
  if (freeAlpha) fAlphaChannel.reset();
  fChanges.NoteAll();
  fPlatformSerial = 0;
  fUntracked = false;
  FreePalette();
  // Rows brought in from the file are written back as Access says.
  if (fmemmap->IsAllocated()) {
    // The mapped rows belong to the file store and must be released before the store itself goes.
    ReleaseFileRows();
  } else {
    fWorkingMap = nullptr;
    fScanlinesToUnMapPtr.clear();
    fScanlinesToUnMapRow.clear();
  }
  fmemmap->DeAllocate();
  FreeMemoryBlock();
  if (!fEncapsulatedFromTBitmap) fOwnedBitmap.reset();
  fBitmap = nullptr;
  fBitmapScanlines.clear();
  FreeFragments();
  fWidth = 0;
  fHeight = 0;
  fRowLen = 0;
  fBitCount = 0;
  fChannelCount = 0;
  fFull = false;
  // The two adoption flags are cleared last: the releases above read them to decide what is owned
  // here and may be destroyed.
  fEncapsulatedFromTBitmap = false;
  fEncapsulatedFromMemory = false;
}

std::string TIEBitmap::StorageError() const { return fmemmap ? fmemmap->LastError() : std::string(); }
bool TIEBitmap::StorageDamaged() const { return fmemmap && fmemmap->Damaged(); }

// ---------------------------------------------------------------------------
// Rows

void* TIEBitmap::RowAddress(int32_t r) {
  if (fFragmentsCount > 0) {
    const int32_t f = r / fRowsPerFragment;
    return static_cast<uint8_t*>(fFragments[static_cast<size_t>(f)]) +
           static_cast<int64_t>(r % fRowsPerFragment) * fRowLen;
  }
  return fMemory + fRowLen * (static_cast<int64_t>(fHeight) - 1 - r);
}

// Never returns. A recorded read error is passed on with its text; without one the failure is
// reported as lack of memory.
void TIEBitmap::RaiseRowUnavailable() const {
  // A row of the picture that its file cannot give: no null address stands
  // for it (a routine would write through it), and no other bytes either.
  const std::string why = fmemmap->ReadError();
  if (!why.empty()) throw EReadError(why);
  throw EOutOfMemory(msg::OutOfMemory);
}

// For a file-backed image the address holds only until the next call of this method or GetRow, as
// there is a single working map. Code that needs several rows at once uses GetRow. A row outside
// the image gives null, while a file row that cannot be mapped throws.
void* TIEBitmap::GetScanLine(int32_t Row) {
  if (Row < 0 || Row >= fHeight) return nullptr;
  // With write access the row counts as changed as soon as it is handed out, whether or not
  // anything is written. This comes before the flip below, so changes are recorded in picture rows
  // and not in stored rows.
  if (fAccess.Contains(iedWrite)) fChanges.NoteWrittenRows(Row, Row);
  // With a top-left origin, row 0 of 100 becomes stored row 99, which RowAddress places at the
  // very start of a single block.
  if (fOrigin == ieboTOPLEFT) Row = fHeight - 1 - Row;
  switch (fLocation) {
    case ieMemory:
      if (fFragmentsCount == 0 && !fMemory) return nullptr;
      return RowAddress(Row);
    case ieFile:
      if (!fmemmap->IsAllocated()) return nullptr;
      if (fWorkingMap) {
        fmemmap->UnMap(fWorkingMap);
        fWorkingMap = nullptr;
      }
      fWorkingMap = fmemmap->Map(static_cast<int64_t>(Row) * fRowLen, fRowLen, fAccess);
      if (!fWorkingMap) RaiseRowUnavailable();
      return fWorkingMap;
    case ieTBitmap:
      if (static_cast<size_t>(Row) >= fBitmapScanlines.size()) return nullptr;
      return fBitmapScanlines[static_cast<size_t>(Row)];
  }
  return nullptr;
}

// Rows of a file-backed image stay mapped side by side until FreeRow or ReleaseFileRows. The
// working row of GetScanLine is released on the way, so an address from there must not be used any
// more.
void* TIEBitmap::GetRow(int32_t Row) {
  if (fLocation != ieFile) return GetScanLine(Row);
  if (Row < 0 || Row >= fHeight || !fmemmap->IsAllocated()) return nullptr;
  if (fAccess.Contains(iedWrite)) fChanges.NoteWrittenRows(Row, Row);
  const int32_t stored = fOrigin == ieboTOPLEFT ? fHeight - 1 - Row : Row;
  if (fWorkingMap) {
    fmemmap->UnMap(fWorkingMap);
    fWorkingMap = nullptr;
  }
  void* p = fmemmap->Map(static_cast<int64_t>(stored) * fRowLen, fRowLen, fAccess);
  if (!p) RaiseRowUnavailable();
  fScanlinesToUnMapPtr.push_back(p);
  // The row is remembered by its picture number, the one the caller later gives to FreeRow. Both
  // lists must stay in step, entry by entry.
  fScanlinesToUnMapRow.push_back(Row);
  return p;
}

// Releases one mapping per call, so a row fetched twice needs two calls. A row that is not in the
// list is ignored.
void TIEBitmap::FreeRow(int32_t Row) {
  if (fLocation != ieFile) return;
  for (size_t i = 0; i < fScanlinesToUnMapRow.size(); ++i) {
    if (fScanlinesToUnMapRow[i] == Row) {
      fmemmap->UnMap(fScanlinesToUnMapPtr[i]);
      fScanlinesToUnMapPtr.erase(fScanlinesToUnMapPtr.begin() + static_cast<std::ptrdiff_t>(i));
      fScanlinesToUnMapRow.erase(fScanlinesToUnMapRow.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// Moving storage

void TIEBitmap::SwitchTo(TIEBitmap* Target) {
  if (!Target || Target == this) return;
  // The store this bitmap keeps once its own has moved is had first: the
  // move itself then allocates nothing and cannot stop half-way.
  MoveTo(Target, std::make_unique<TIEFileBuffer>());
}

// Hands over every resource and leaves this bitmap empty but usable. EmptyStore must not be null,
// because later calls use the store unchecked. This bitmap keeps its location, alignment and
// allocator, but its origin goes back to bottom-left and its render callback is cleared. Callers
// that rebuild the image here therefore copy those two back from the target.
void TIEBitmap::MoveTo(TIEBitmap* Target, std::unique_ptr<TIEFileBuffer> EmptyStore) {
  Target->FreeImage(true);
  Target->fWidth = fWidth;
  Target->fHeight = fHeight;
  Target->fBitCount = fBitCount;
  Target->fChannelCount = fChannelCount;
  Target->fWorkingMap = fWorkingMap;
  Target->fRowLen = fRowLen;
  Target->fPixelFormat = fPixelFormat;
  Target->fRGBPalette = std::move(fRGBPalette);
  Target->fRGBPaletteLen = fRGBPaletteLen;
  Target->fAlphaChannel = std::move(fAlphaChannel);
  Target->fIsAlpha = fIsAlpha;
  Target->fMemory = fMemory;
  Target->fRealMemory = fRealMemory;
  Target->fRealMemoryAllocator = fRealMemoryAllocator;
  Target->fBitmap = fBitmap;
  Target->fOwnedBitmap = std::move(fOwnedBitmap);
  Target->fLocation = fLocation;
  Target->fFull = fFull;
  Target->fEncapsulatedFromTBitmap = fEncapsulatedFromTBitmap;
  Target->fEncapsulatedFromMemory = fEncapsulatedFromMemory;
  Target->fBitmapScanlines = std::move(fBitmapScanlines);
  Target->fFragmentsCount = fFragmentsCount;
  Target->fFragments = std::move(fFragments);
  Target->fRowsPerFragment = fRowsPerFragment;
  Target->fOrigin = fOrigin;
  // The mapped row addresses copied above were given out by this store, so they and the store must
  // move together.
  Target->fmemmap = std::move(fmemmap);
  Target->fScanlinesToUnMapPtr = std::move(fScanlinesToUnMapPtr);
  Target->fScanlinesToUnMapRow = std::move(fScanlinesToUnMapRow);
  Target->fDefaultDitherMethod = fDefaultDitherMethod;
  Target->fBitAlignment = fBitAlignment;
  Target->fMemoryAllocator = fMemoryAllocator;
  Target->OnRenderVirtualPixel = std::move(OnRenderVirtualPixel);
  Target->fUntracked = fUntracked;
  fChanges.NoteAll();
  fUntracked = false;
  fPlatformSerial = 0;

  fWidth = fHeight = fBitCount = fChannelCount = 0;
  fRowLen = 0;
  fWorkingMap = nullptr;
  fPixelFormat = ienull;
  fRGBPalette.reset();
  fRGBPaletteLen = 0;
  fAlphaChannel.reset();
  // Both bitmaps hold the same raw pointers at this point. Clearing them here leaves the target as
  // sole owner and prevents a second release.
  fMemory = nullptr;
  fRealMemory = nullptr;
  fBitmap = nullptr;
  fOwnedBitmap.reset();
  fBitmapScanlines.clear();
  fScanlinesToUnMapPtr.clear();
  fScanlinesToUnMapRow.clear();
  fFull = false;
  fFullReallocate = true;
  fEncapsulatedFromTBitmap = false;
  fEncapsulatedFromMemory = false;
  fmemmap = std::move(EmptyStore);
  fFragments.clear();
  fFragmentsCount = 0;
  fRowsPerFragment = 0;
  fOrigin = ieboBOTTOMLEFT;
  OnRenderVirtualPixel = nullptr;
}

void TIEBitmap::SetLocation(TIELocation Value) {
  if (Value == fLocation) return;
  fFullReallocate = true;
  TIEBitmap T;
  // The store T is left with when the image comes back to this bitmap (a
  // failure below): had now, so that the way back cannot fail.
  auto backStore = std::make_unique<TIEFileBuffer>();
  // MoveToLocation switches the access to write while it copies. If it throws, the caller's
  // setting is put back from here.
  const TIEDataAccess access = fAccess;
  SwitchTo(&T);
  try {
    MoveToLocation(T, Value, backStore);
  } catch (...) {
    // The new storage could not be filled: the image goes back whole to
    // where it was (what was made of the new storage goes first, whatever
    // its release meets).
    try {
      FreeImage(true);
    } catch (...) {
    }
    fAccess = access;
    fLocation = T.fLocation;
    T.MoveTo(this, std::move(backStore));
    fFullReallocate = true;
    throw;
  }
}

// T holds the old image, and this bitmap receives the new storage. BackStore is a reference so
// that it is used up only when the image returns to this bitmap. If an exception comes earlier,
// SetLocation still has it for its own way back.
void TIEBitmap::MoveToLocation(TIEBitmap& T, TIELocation Value, std::unique_ptr<TIEFileBuffer>& BackStore) {
  fLocation = Value;
  fOrigin = T.fOrigin;  // the new storage keeps the row order of the old
  const bool hadImage = !T.IsEmpty() || T.fPixelFormat == ieVirtual;
  if (!hadImage) {
    // Nothing to move: only the location changes.
    T.fLocation = Value;
    T.MoveTo(this, std::move(BackStore));
    fFullReallocate = true;
    return;
  }
  const bool ok = Allocate(T.fWidth, T.fHeight, T.fPixelFormat);
  // Asking for a file with a small image ends here: the size rule turns the location back to
  // memory, and the original image returns without a copy. MoveTo first frees whatever was
  // allocated in the meantime.
  if (!ok || fLocation == T.fLocation) {
    // Kept where it was (the size rule) or the new storage cannot be had:
    // everything goes back unchanged.
    T.MoveTo(this, std::move(BackStore));
    if (!ok) fFullReallocate = true;
    return;
  }
  // Row lengths can differ between places, since a platform bitmap may count fewer bytes; only
  // what both rows hold is copied.
  const int64_t n = std::min(fRowLen, T.fRowLen);
  const TIEDataAccess saved = fAccess;
  fAccess = TIEDataAccess{iedWrite};
  T.SetAccess(TIEDataAccess{iedRead});
  // A platform bitmap holds 16-bit grey as 8-bit grey: each value becomes
  // its high byte, as the pixel-format conversion makes it.
  const bool highBytes = T.fPixelFormat == ie16g && fPixelFormat == ie8g;
  for (int32_t r = 0; r < fHeight && n > 0; ++r) {
    void* src = T.GetScanLine(r);
    void* dst = GetScanLine(r);
    if (!src || !dst) continue;
    // For example, 51234 (0xC822) becomes 200 (0xC8).
    if (highBytes) {
      const auto* s = static_cast<const uint8_t*>(src);
      auto* d = static_cast<uint8_t*>(dst);
      for (int32_t x = 0; x < fWidth; ++x)
        d[x] = static_cast<uint8_t>(LoadAt<uint16_t>(s + 2 * static_cast<size_t>(x)) >> 8);
    } else {
      std::memcpy(dst, src, static_cast<size_t>(n));
    }
  }
  // The last row written to a file is still mapped and is released while the write access is in
  // force.
  if (fWorkingMap) {
    fmemmap->UnMap(fWorkingMap);
    fWorkingMap = nullptr;
  }
  fAccess = saved;
  if (T.fRGBPaletteLen > 0) {
    if (!fRGBPalette) AllocatePalette(T.fRGBPaletteLen);
    const int32_t m = std::min(fRGBPaletteLen, T.fRGBPaletteLen);
    std::copy_n(T.fRGBPalette.get(), m, fRGBPalette.get());
  }
  if (fLocation == ieTBitmap) SyncVclPalette();
  fFull = T.fFull;
  fIsAlpha = T.fIsAlpha;
  fAlphaChannel = std::move(T.fAlphaChannel);
}

// ---------------------------------------------------------------------------
// Adopted storage

void TIEBitmap::BuildBitmapScanlines() {
  fBitmapScanlines.clear();
  if (!fBitmap) return;
  const int32_t h = fBitmap->Height();
  fBitmapScanlines.resize(static_cast<size_t>(std::max(h, 0)));
  // Taken through the const form: the rows this bitmap hands out are
  // counted by GetScanLine.
  const TBitmap& b = *fBitmap;
  for (int32_t i = 0; i < h; ++i) fBitmapScanlines[static_cast<size_t>(i)] = const_cast<uint8_t*>(b.ScanLine(i));
}

// Changes made directly to the platform bitmap are taken in first, so the number returned covers
// them too.
uint64_t TIEBitmap::ChangesSerial() {
  TakePlatformChanges();
  return fChanges.Serial();
}

TPixelChangesSince TIEBitmap::ChangesSince(uint64_t Serial) {
  TakePlatformChanges();
  return fChanges.Since(Serial);
}

// Carries over what was recorded since the last call and remembers the new serial, so each change
// is taken once. A serial of 0, set when storage is replaced, starts the count afresh.
void TIEBitmap::TakePlatformChanges() {
  if (fLocation != ieTBitmap || !fBitmap) return;
  TPixelChanges& pc = fBitmap->PixelChanges();
  const TPixelChangesSince c = pc.Since(fPlatformSerial);
  fPlatformSerial = pc.Serial();
  if (c.None()) return;
  if (fOrigin != ieboTOPLEFT || c.Changed == PixelChangesAll) {
    fChanges.NoteChanged(c.Changed);
    fChanges.NoteWrittenRows(c.WrittenFirst, c.WrittenLast);
    return;
  }
  // The platform bitmap's row r is the picture's row Height - 1 - r.
  const int64_t h = fHeight;
  auto flip = [h](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(h - v, INT32_MIN, INT32_MAX)); };
  // Bottom is exclusive, so the edges swap: with height 100, rows 10 to 19 (Top 10, Bottom 20)
  // become Top 80 and Bottom 90, which is rows 80 to 89.
  if (!c.Changed.IsEmpty())
    fChanges.NoteChanged(TRect{c.Changed.Left, flip(c.Changed.Bottom), c.Changed.Right, flip(c.Changed.Top)});
  // Written rows are an inclusive range, hence the added 1: of 100 rows, 10 to 19 give flip(20) =
  // 80 and flip(11) = 89.
  if (c.HasWritten()) fChanges.NoteWrittenRows(flip(int64_t{c.WrittenLast} + 1), flip(int64_t{c.WrittenFirst} + 1));
}

// Brings the cached fields in line with a platform bitmap that other code may have changed. The
// size accessors call it each time, so the fields and row table are rebuilt only when a difference
// is found.
void TIEBitmap::UpdateFromTBitmap() {
  if (!fBitmap) return;
  TPixelFormat pf = fBitmap->PixelFormat();
  // Only 1, 8, 24 and 32 bits per pixel have an image format of the same row
  // layout; other platform formats are turned into 24 bits so that rows and
  // format agree.
  if (pf != pf1bit && pf != pf8bit && pf != pf24bit && pf != pf32bit) {
    try {
      fBitmap->SetPixelFormat(pf24bit);
    } catch (...) {}
    pf = fBitmap->PixelFormat();
  }
  TIEPixelFormat ipf;
  switch (pf) {
    case pf1bit: ipf = ie1g; break;
    case pf8bit: ipf = (fIsAlpha || HasGrayColorTable(*fBitmap)) ? ie8g : ie8p; break;
    case pf32bit: ipf = ie32RGB; break;
    default: ipf = ie24RGB; break;
  }
  if (fBitmap->Width() != fWidth || fBitmap->Height() != fHeight || ipf != fPixelFormat) {
    fWidth = fBitmap->Width();
    fHeight = fBitmap->Height();
    fPixelFormat = ipf;
    fBitCount = IEBitsPerPixel[ipf];
    fChannelCount = IEChannelsPerPixel[ipf];
    fRowLen = std::min(IEBitmapRowLen(fWidth, fBitCount, fBitAlignment), fBitmap->RowLength());
    if (fAlphaChannel && (fAlphaChannel->fWidth != fWidth || fAlphaChannel->fHeight != fHeight)) {
      // Forces new storage for the alpha channel at the new size; its old values are not carried
      // over.
      fAlphaChannel->fFullReallocate = true;
      fAlphaChannel->Allocate(fWidth, fHeight, ie8g);
    }
    BuildBitmapScanlines();
  }
  // Size and format can stay the same while the rows are reallocated; a different address for row
  // 0 reveals that.
  if (fHeight > 0 && !fBitmapScanlines.empty() && fBitmap->Height() > 0 &&
      std::as_const(*fBitmap).ScanLine(0) != fBitmapScanlines[0])
    BuildBitmapScanlines();
  if (fPixelFormat == ie8p && pf == pf8bit) {
    if (!fRGBPalette) AllocatePalette(256);
    TRGBQuad table[256];
    const int32_t n = fBitmap->GetDIBColorTable(0, 256, table);
    for (int32_t i = 0; i < n && i < fRGBPaletteLen; ++i)
      fRGBPalette[static_cast<size_t>(i)] = IECreateRGB(table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue);
  }
}

void TIEBitmap::SyncVclPalette() {
  // Passes this bitmap's palette to the platform bitmap, the opposite direction to
  // UpdateFromTBitmap. Formats above 8 bits are skipped because their pixels hold colours and not
  // indices.
  if (fLocation != ieTBitmap || !fBitmap || fRGBPaletteLen < 1 || !fRGBPalette) return;
  if (fBitmap->FormatBits() > 8) return;
  std::vector<TRGBQuad> table(static_cast<size_t>(fRGBPaletteLen));
  for (int32_t i = 0; i < fRGBPaletteLen; ++i) {
    table[static_cast<size_t>(i)].rgbRed = fRGBPalette[static_cast<size_t>(i)].r;
    table[static_cast<size_t>(i)].rgbGreen = fRGBPalette[static_cast<size_t>(i)].g;
    table[static_cast<size_t>(i)].rgbBlue = fRGBPalette[static_cast<size_t>(i)].b;
  }
  fBitmap->SetDIBColorTable(0, fRGBPaletteLen, table.data());
}

// Uses obj in place without copying or owning it: it must outlive its use here, and FreeImage only
// detaches it. Adopting the same object again with unchanged size and format does nothing.
void TIEBitmap::EncapsulateTBitmap(TBitmap* obj, bool DoFreeImage) {
  if (DoFreeImage) FreeImage(true);
  if (!obj) return;
  if (obj == fBitmap && obj->Width() == fWidth && obj->Height() == fHeight &&
      IEVclPixelFormatToIEPixelFormat(obj->PixelFormat()) == fPixelFormat)
    return;
  if (fOwnedBitmap && fOwnedBitmap.get() != obj) fOwnedBitmap.reset();
  fBitmap = obj;
  fChanges.NoteAll();
  fPlatformSerial = 0;
  fEncapsulatedFromTBitmap = true;
  fLocation = ieTBitmap;
  fWidth = -1;  // forces UpdateFromTBitmap to take every field from obj
  UpdateFromTBitmap();
}

// Uses the caller's buffer directly, so it must stay valid while it is attached, and it is never
// freed here. Rows are taken to have the length that this bitmap's alignment gives.
void TIEBitmap::EncapsulateMemory(void* mem, int32_t bmpWidth, int32_t bmpHeight, TIEPixelFormat bmpPixelFormat,
                                  bool DoFreeImage, TIEBitmapOrigin Origin) {
  if (DoFreeImage) FreeImage(true);
  if (!mem || !ValidFormat(bmpPixelFormat)) return;
  fWidth = bmpWidth;
  fHeight = bmpHeight;
  fPixelFormat = bmpPixelFormat;
  fBitCount = IEBitsPerPixel[bmpPixelFormat];
  fChannelCount = IEChannelsPerPixel[bmpPixelFormat];
  fRowLen = IEBitmapRowLen(fWidth, fBitCount, fBitAlignment);
  fLocation = ieMemory;
  fEncapsulatedFromMemory = true;
  fChanges.NoteAll();
  fUntracked = true;
  fMemory = static_cast<uint8_t*>(mem);
  fRealMemory = mem;
  fOrigin = Origin;
  if (bmpPixelFormat == ie8p && !fRGBPalette) AllocatePalette(256);
  fBitmapScanlines.clear();
}

void TIEBitmap::CopyFromMemory(const void* SrcBuffer, int32_t SrcWidth, int32_t SrcHeight,
                               TIEPixelFormat SrcPixelFormat, TIEBitmapOrigin SrcOrigin, int64_t SrcRowLen) {
  if (!SrcBuffer || SrcRowLen < 0) return;
  TIEBitmap wrapper;
  wrapper.EncapsulateMemory(const_cast<void*>(SrcBuffer), SrcWidth, SrcHeight, SrcPixelFormat, false, SrcOrigin);
  // The buffer's rows may be packed differently from the wrapper's alignment. Three 24-bit pixels
  // can take 9 bytes a row where 32-bit alignment counts 12, and stepping by 12 would read the
  // wrong places.
  wrapper.fRowLen = SrcRowLen;
  if (!Allocate(SrcWidth, SrcHeight, SrcPixelFormat)) return;
  const int64_t n = std::min(SrcRowLen, fRowLen);
  for (int32_t r = 0; r < fHeight && n > 0; ++r) {
    // Both sides are addressed by picture row, so a source of the other origin is turned over in
    // the copy.
    void* dst = GetScanLine(r);
    const void* src = wrapper.GetScanLine(r);
    if (dst && src) std::memcpy(dst, src, static_cast<size_t>(n));
  }
  fFull = false;
}

// ---------------------------------------------------------------------------
// Alpha channel

TIEBitmap* TIEBitmap::AlphaChannel() {
  if (fIsAlpha) return nullptr;
  if (!fAlphaChannel) fAlphaChannel = CreateAsAlphaChannel(fWidth, fHeight, fLocation);
  return fAlphaChannel.get();
}

// Takes ownership of Value and gives the previous channel to the caller. A null Value changes
// nothing; RemoveAlphaChannel is the way to drop the channel.
std::unique_ptr<TIEBitmap> TIEBitmap::SetAlphaChannel(std::unique_ptr<TIEBitmap> Value) {
  if (!Value) return nullptr;
  Value->fIsAlpha = true;
  std::unique_ptr<TIEBitmap> old = std::move(fAlphaChannel);
  fAlphaChannel = std::move(Value);
  return old;
}

void TIEBitmap::RemoveAlphaChannel(bool Merge, TColor BackgroundColor) {
  if (fIsAlpha || !fAlphaChannel) return;
  // Blending happens only for 24-bit pictures with a channel of the same size. In other cases the
  // channel is dropped and the pixels stay as they are.
  if (Merge && fPixelFormat == ie24RGB && fAlphaChannel->fWidth == fWidth && fAlphaChannel->fHeight == fHeight) {
    const TRGB bg = IEColorToRGB(BackgroundColor);
    for (int32_t y = 0; y < fHeight; ++y) {
      auto* px = static_cast<uint8_t*>(GetScanLine(y));
      const auto* al = static_cast<const uint8_t*>(fAlphaChannel->GetScanLine(y));
      if (!px || !al) continue;
      for (int32_t x = 0; x < fWidth; ++x) {
        const int32_t a = al[x];
        uint8_t* p = px + static_cast<int64_t>(x) * 3;
        // The background is listed blue first to match the byte order of the pixels.
        const int32_t bgc[3] = {bg.b, bg.g, bg.r};
        for (int c = 0; c < 3; ++c) {
          // Multiplying by 1024 and shifting by 18 divides by 256 overall. A value of 200 over a
          // background of 100 with alpha 128 gives 100 + 50 = 150.
          const int32_t v = bgc[c] + (((p[c] - bgc[c]) * a * 1024) >> 18);
          p[c] = static_cast<uint8_t>(v & 0xFF);
        }
      }
    }
  }
  fAlphaChannel.reset();
}

// Moves the picture into a platform bitmap if it is not there yet. Null means it could not be held
// there, for instance because of its format, and it then stays where it was. The bitmap returned
// is not handed over to the caller.
TBitmap* TIEBitmap::VclBitmap() {
  SetLocation(ieTBitmap);
  if (fLocation != ieTBitmap) return nullptr;
  AdjustCanvasOrientation();
  return fBitmap;
}

}  // namespace ie
