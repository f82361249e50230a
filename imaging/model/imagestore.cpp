// The disk-backed image store; see imagestore.h.
#include "imaging/model/imagestore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>

#include "imaging/model/iebitmap.h"
#include "imaging/model/streamstrings.h"
#include "imaging/routines/pixelhelpers.h"
#include "platform/core/exceptions.h"
#include "platform/graphics/bitmap.h"

namespace ie {

namespace {

constexpr int64_t kPaletteBytes = 768;
constexpr const char* kMagic = "VIRTUALIMAGELIST";

// a x b + c in 64 bits; false on overflow or a negative operand.
bool MulAdd(int64_t a, int64_t b, int64_t c, int64_t& out) {
  if (a < 0 || b < 0 || c < 0) return false;
  int64_t p = 0;
  if (__builtin_mul_overflow(a, b, &p)) return false;
  return !__builtin_add_overflow(p, c, &out);
}

TIEDataAccess AccessFromByte(uint8_t b) {
  TIEDataAccess a;
  if (b & 1) a.Include(iedRead);
  if (b & 2) a.Include(iedWrite);
  return a;
}

uint8_t AccessToByte(TIEDataAccess a) {
  return static_cast<uint8_t>((a.Contains(iedRead) ? 1 : 0) | (a.Contains(iedWrite) ? 2 : 0));
}

void PutLE(uint8_t* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t GetLE(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

// Reads Count bytes, also from streams that hand them out in pieces; false
// when the stream ends first.
bool ReadAll(TStream* Stream, void* Buffer, int64_t Count) {
  auto* p = static_cast<uint8_t*>(Buffer);
  while (Count > 0) {
    const int64_t n = Stream->Read(p, Count);
    if (n <= 0) return false;
    p += n;
    Count -= n;
  }
  return true;
}

// No stored store is this large; a stream that claims it is malformed.
constexpr int64_t kMaxStreamData = int64_t{1} << 40;

}  // namespace

int64_t TIEVirtualImageList::BlockSize(int32_t Width, int32_t Height, int32_t Bitcount, TIEPixelFormat PixelFormat,
                                       bool HasAlpha) {
  if (Width <= 0 || Height <= 0 || Bitcount <= 0) return -1;
  const int64_t rl = IEBitmapRowLen(Width, Bitcount, 32);
  if (rl <= 0) return -1;
  int64_t size = 0;
  if (!MulAdd(rl, Height, PixelFormat == ie8p ? kPaletteBytes : 0, size)) return -1;
  if (HasAlpha) {
    const int64_t arl = IEBitmapRowLen(Width, 8, 32);
    if (arl <= 0 || !MulAdd(arl, Height, size, size) || !MulAdd(1, 1, size, size)) return -1;
  }
  return size;
}

TIEVirtualImageList::TIEVirtualImageList(const std::string& Descriptor, bool UseDisk)
    : fmemmap(std::make_unique<TIEFileBuffer>()), fUseDisk(UseDisk), fDescriptor(Descriptor) {
  fSize = fAllocationBlock;
  fInsPos = 0;
  // A store that cannot be created leaves the list without backing; blocks
  // are then mapped from (and written to) nowhere.
  fmemmap->AllocateFile(fSize, fDescriptor, fUseDisk);
}

TIEVirtualImageList::~TIEVirtualImageList() {
  try {
    ClearAll();
    fmemmap->DeAllocate();
  } catch (...) {
    // A write-back failure while freeing has nowhere to go.
  }
}

void TIEVirtualImageList::ClearAll() {
  fBmpToRelease.clear();
  ReleaseAllMappings();
  for (void* rows : fComposedRows) std::free(rows);
  fComposedRows.clear();
  fImageInfo.clear();
  fFreeBlocks.clear();
}

// ---------------------------------------------------------------- mapping

bool TIEVirtualImageList::MapImage(TIEVirtualImageInfo* info, TIEDataAccess access) {
  if (info->bits && AccessFromByte(info->access) != access) ReleaseMapping(info);
  if (!info->bits) {
    // A layered image is written into as an ordinary one.
    if (info->layers && access.Contains(iedWrite) && !Materialize(info)) return false;
    while ((fImagesInMemory > fMaxImagesInMemory || fBytesInMemory + info->size > fMaxBytesInMemory) &&
           !fToDiscardList.empty())
      ReleaseMapping(fToDiscardList.front());
    info->bits = info->layers ? ComposeBlock(info) : fmemmap->Map(info->position, info->size, access);
    if (info->bits) {
      fToDiscardList.push_back(info);
      ++fImagesInMemory;
      fBytesInMemory += info->size;
    }
  } else {
    auto it = std::find(fToDiscardList.begin(), fToDiscardList.end(), info);
    if (it != fToDiscardList.end()) {
      fToDiscardList.erase(it);
      fToDiscardList.push_back(info);
    }
  }
  info->access = AccessToByte(access);
  return info->bits != nullptr;
}

void TIEVirtualImageList::ReleaseMapping(TIEVirtualImageInfo* info) {
  if (!info->bits) return;
  void* p = info->bits;
  info->bits = nullptr;
  auto it = std::find(fToDiscardList.begin(), fToDiscardList.end(), info);
  if (it != fToDiscardList.end()) fToDiscardList.erase(it);
  --fImagesInMemory;
  fBytesInMemory -= info->size;
  if (info->layers)
    std::free(p);  // composed, never written back
  else
    fmemmap->UnMap(p);
}

void TIEVirtualImageList::ReleaseAllMappings() {
  while (!fToDiscardList.empty()) ReleaseMapping(fToDiscardList.front());
  for (auto& i : fImageInfo) ReleaseMapping(i.get());
}

bool TIEVirtualImageList::IsMapped(void* image) {
  TCriticalSectionGuard g(fLock);
  return image && Info(image)->bits != nullptr;
}

// ---------------------------------------------------------------- blocks

void TIEVirtualImageList::ReallocateStore(int64_t NewSize) {
  TCriticalSectionGuard g(fLock);
  fFreeBlocks.clear();
  ReleaseAllMappings();
  if (fmemmap->IsAllocated()) {
    // A file that cannot grow (a full temporary folder) moves the store into
    // memory; with no memory either it raises with the reason and keeps its
    // size.
    fmemmap->ReAllocateFile(NewSize);
  } else if (!fmemmap->AllocateFile(NewSize, fDescriptor, fUseDisk)) {
    // A temporary folder without room: the images are kept in memory.
    // Without any store their bytes would go nowhere.
    const std::string why = fmemmap->LastError();
    if (!fUseDisk || !fmemmap->AllocateFile(NewSize, fDescriptor, false))
      throw EWriteError(why.empty() ? std::string(msg::OutOfMemory) : why);
  }
  fSize = NewSize;
}

bool TIEVirtualImageList::AllocBlock(TIEVirtualImageInfo* info, int32_t Width, int32_t Height, int32_t Bitcount,
                                     TIEPixelFormat PixelFormat, bool HasAlpha, bool Map) {
  const int64_t size = BlockSize(Width, Height, Bitcount, PixelFormat, HasAlpha);
  if (size <= 0) return false;
  // A store that could not be made at construction is made now (or the
  // reason raised).
  if (!fmemmap->IsAllocated()) ReallocateStore(fSize);

  // Merge free blocks that follow each other in the list.
  for (size_t i = 0; i + 1 < fFreeBlocks.size();) {
    if (fFreeBlocks[i].position + fFreeBlocks[i].size == fFreeBlocks[i + 1].position) {
      fFreeBlocks[i].size += fFreeBlocks[i + 1].size;
      fFreeBlocks.erase(fFreeBlocks.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    } else {
      ++i;
    }
  }

  int64_t position = -1;
  bool appended = false;
  for (size_t i = 0; i < fFreeBlocks.size(); ++i) {
    if (fFreeBlocks[i].size >= size) {
      position = fFreeBlocks[i].position;
      if (fFreeBlocks[i].size == size) {
        fFreeBlocks.erase(fFreeBlocks.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        fFreeBlocks[i].position += size;
        fFreeBlocks[i].size -= size;
      }
      break;
    }
  }
  if (position < 0) {
    // Every limit is checked before the store changes, so a refusal leaves
    // it as it was.
    int64_t end = 0;
    if (__builtin_add_overflow(fInsPos, size, &end)) return false;
    int64_t step = fAllocationBlock;
    if (size > fAllocationBlock && __builtin_add_overflow(size, fLastVImageSize, &step)) return false;
    int64_t grown = fSize;
    while (end > grown) {
      if (__builtin_add_overflow(grown, step, &grown)) return false;
    }
    if (grown != fSize) ReallocateStore(grown);
    fAllocationBlock = step;
    fLastVImageSize = size;
    position = fInsPos;
    appended = true;
  }

  info->position = position;
  info->size = size;
  info->bits = nullptr;
  info->inUse = 0;
  info->originalWidth = info->width = Width;
  info->originalHeight = info->height = Height;
  info->hasAlpha = HasAlpha ? 1 : 0;
  info->bitCount = Bitcount;
  info->pixelFormat = PixelFormat;
  if (Map) MapImage(info, TIEDataAccess{iedWrite});
  if (appended) fInsPos = position + size;
  return true;
}

void TIEVirtualImageList::FreeBlock(TIEVirtualImageInfo* info) {
  ReleaseMapping(info);
  if (info->layers) {
    // No block of its own: its rectangles go with the last image on them.
    info->layers.reset();
    return;
  }
  fFreeBlocks.push_back(TIEVirtualFreeBlock{info->position, info->size});
}

// ---------------------------------------------------------------- adding

void* TIEVirtualImageList::AddBlankImage(int32_t Width, int32_t Height, int32_t Bitcount, TIEPixelFormat PixelFormat,
                                         bool HasAlpha) {
  return AddBlock(Width, Height, Bitcount, PixelFormat, HasAlpha, true);
}

void* TIEVirtualImageList::AddUnmappedImage(int32_t Width, int32_t Height, int32_t Bitcount,
                                            TIEPixelFormat PixelFormat, bool HasAlpha) {
  return AddBlock(Width, Height, Bitcount, PixelFormat, HasAlpha, false);
}

void* TIEVirtualImageList::AddBlock(int32_t Width, int32_t Height, int32_t Bitcount, TIEPixelFormat PixelFormat,
                                    bool HasAlpha, bool Map) {
  TCriticalSectionGuard g(fLock);
  auto rec = std::make_unique<TIEVirtualImageInfo>();
  if (!AllocBlock(rec.get(), Width, Height, Bitcount, PixelFormat, HasAlpha, Map)) return nullptr;
  fImageInfo.push_back(std::move(rec));
  return fImageInfo.back().get();
}

void TIEVirtualImageList::RemoveImage(TIEVirtualImageInfo* info) {
  for (auto it = fBmpToRelease.begin(); it != fBmpToRelease.end(); ++it) {
    if (it->image == info) {
      fBmpToRelease.erase(it);
      break;
    }
  }
  FreeBlock(info);
  for (auto it = fImageInfo.begin(); it != fImageInfo.end(); ++it) {
    if (it->get() == info) {
      fImageInfo.erase(it);
      break;
    }
  }
}

void* TIEVirtualImageList::AddIEBitmap(TIEBaseBitmap* bitmap) {
  if (!bitmap) return nullptr;
  TCriticalSectionGuard g(fLock);
  auto* iebmp = dynamic_cast<TIEBitmap*>(bitmap);
  const bool alpha = iebmp && iebmp->HasAlphaChannel();
  // A block beyond the memory budget is written through, never mapped whole.
  const int64_t size = BlockSize(bitmap->Width(), bitmap->Height(), bitmap->BitCount(), bitmap->PixelFormat(), alpha);
  auto* info = static_cast<TIEVirtualImageInfo*>(AddBlock(bitmap->Width(), bitmap->Height(), bitmap->BitCount(),
                                                          bitmap->PixelFormat(), alpha, size <= fMaxBytesInMemory));
  if (!info) return nullptr;
  if (!WriteBitmap(info, bitmap, alpha ? iebmp->AlphaChannelOpt() : nullptr)) {
    // The pixels could not be written: the image would exist with undefined
    // content, so it is not made at all.
    RemoveImage(info);
    return nullptr;
  }
  return info;
}

void* TIEVirtualImageList::AddBitmap(TBitmap* bitmap) {
  if (!bitmap) return nullptr;
  TCriticalSectionGuard g(fLock);
  TIEBitmap wrapper;
  wrapper.EncapsulateTBitmap(bitmap, false);
  return AddIEBitmap(&wrapper);
}

void* TIEVirtualImageList::AddBitmapRect(TBitmap* bitmap, int32_t xsrc, int32_t ysrc, int32_t dxsrc, int32_t dysrc) {
  if (!bitmap) return nullptr;
  TCriticalSectionGuard g(fLock);
  if (dxsrc <= 0 || dysrc <= 0 || xsrc < 0 || ysrc < 0 || int64_t{xsrc} + dxsrc > bitmap->Width() ||
      int64_t{ysrc} + dysrc > bitmap->Height())
    return nullptr;
  int32_t bc = 24;
  TIEPixelFormat pf = ie24RGB;
  switch (bitmap->PixelFormat()) {
    case pf1bit:
      bc = 1;
      pf = ie1g;
      break;
    case pf4bit:
      bc = 4;
      pf = ie8p;
      break;
    case pf8bit:
      bc = 8;
      pf = ie8p;
      break;
    case pf15bit: bc = 15; break;
    case pf16bit: bc = 16; break;
    case pf32bit: bc = 32; break;
    default: break;
  }
  auto* info = static_cast<TIEVirtualImageInfo*>(AddBlankImage(dxsrc, dysrc, bc, pf, false));
  if (!info) return nullptr;
  if (!info->bits) {
    RemoveImage(info);
    return nullptr;
  }
  uint8_t* p = static_cast<uint8_t*>(info->bits);
  const int64_t rl = IEBitmapRowLen(dxsrc, bc, 32);
  const int64_t srcRow = BytesPerScanline(bitmap->Width(), PixelFormatBits(bitmap->PixelFormat()), 32);
  for (int32_t k = 0; k < dysrc; ++k) {
    const uint8_t* src = bitmap->ScanLine(ysrc + dysrc - 1 - k);
    switch (bitmap->PixelFormat()) {
      case pf1bit: IECopyBitRun(p, src, 0, xsrc, dxsrc, srcRow); break;
      case pf8bit: std::memcpy(p, src + xsrc, static_cast<size_t>(dxsrc)); break;
      case pf24bit: std::memcpy(p, src + int64_t{3} * xsrc, static_cast<size_t>(dxsrc) * 3); break;
      default: break;  // other formats keep the zeros of the fresh block
    }
    p += rl;
  }
  return info;
}

void TIEVirtualImageList::PrepareSpaceFor(int32_t Width, int32_t Height, int32_t Bitcount, int32_t ImageCount) {
  const int64_t rl = IEBitmapRowLen(Width, Bitcount, 32);
  int64_t one = 0;
  int64_t all = 0;
  if (rl <= 0 || Height <= 0 || ImageCount <= 0 || !MulAdd(rl, Height, 0, one) || !MulAdd(one, ImageCount, 0, all))
    return;
  int64_t ns = 0;
  if (__builtin_add_overflow(fSize, all, &ns)) return;
  try {
    ReallocateStore(ns);
  } catch (const EStreamError&) {
    // Room asked ahead of time only: a store that cannot take it keeps its
    // size, and the images that do not fit fail when they are added.
  }
}

// ---------------------------------------------------------------- bitmaps

TIEVirtualImageList::TBmpEntry* TIEVirtualImageList::FindEntry(TIEVirtualImageInfo* info) {
  for (auto& e : fBmpToRelease)
    if (e.image == info) return &e;
  return nullptr;
}

TIEVirtualImageList::TBmpEntry* TIEVirtualImageList::FindEntry(TIEBitmap* bitmap) {
  for (auto& e : fBmpToRelease)
    if (e.bitmap.get() == bitmap) return &e;
  return nullptr;
}

// Fills bitmap from the mapped block of info.
void TIEVirtualImageList::FillBitmap(TIEVirtualImageInfo* info, TIEBitmap* bitmap) {
  if (bitmap->Width() != info->width || bitmap->Height() != info->height || bitmap->PixelFormat() != info->pixelFormat)
    bitmap->Allocate(info->width, info->height, info->pixelFormat);
  const uint8_t* p = static_cast<const uint8_t*>(info->bits);
  const int64_t rl = IEBitmapRowLen(info->width, info->bitCount, 32);
  const int64_t copy = std::min<int64_t>(rl, bitmap->RowLen());
  for (int32_t k = 0; k < info->height; ++k) {
    std::memcpy(bitmap->GetScanLine(info->height - 1 - k), p, static_cast<size_t>(copy));
    p += rl;
  }
  if (info->pixelFormat == ie8p) {
    for (int32_t i = 0; i < 256; ++i) {
      TRGB c;
      std::memcpy(&c, p + 3 * i, 3);
      bitmap->SetPalette(i, c);
    }
    p += kPaletteBytes;
  }
  if (info->hasAlpha && *p == 0) {
    ++p;
    TIEBitmap* a = bitmap->AlphaChannel();
    a->SetFull(false);
    const int64_t arl = IEBitmapRowLen(info->width, 8, 32);
    const int64_t acopy = std::min<int64_t>(arl, a->RowLen());
    for (int32_t k = 0; k < info->height; ++k) {
      std::memcpy(a->GetScanLine(info->height - 1 - k), p, static_cast<size_t>(acopy));
      p += arl;
    }
  } else {
    bitmap->RemoveAlphaChannel(false, 0);
  }
}

// Writes bitmap (and Alpha, when given and the block has room for it) into
// the block of info, mapped for writing with the same geometry.
namespace {

// The bytes of one block, in order: into its mapping, or (a block beyond the
// memory budget) into the backing store in pieces of at most 1 MiB.
class TBlockWriter {
 public:
  TBlockWriter(TIEFileBuffer* Store, void* Mapped, int64_t Position)
      : fStore(Store), fMapped(static_cast<uint8_t*>(Mapped)), fPos(Position) {}
  // Count bytes of Data (zeros for a null Data).
  void Put(const void* Data, int64_t Count) {
    if (fMapped) {
      if (Data) std::memcpy(fMapped, Data, static_cast<size_t>(Count));
      fMapped += Count;  // a mapping for writing starts as zeros
      return;
    }
    const auto* p = static_cast<const uint8_t*>(Data);
    while (Count > 0 && fOk) {
      const int64_t n = std::min<int64_t>(Count, kPiece - static_cast<int64_t>(fBuf.size()));
      if (p) {
        fBuf.insert(fBuf.end(), p, p + n);
        p += n;
      } else {
        fBuf.resize(fBuf.size() + static_cast<size_t>(n), 0);
      }
      Count -= n;
      if (static_cast<int64_t>(fBuf.size()) == kPiece) Flush();
    }
  }
  // False when a piece could not be written.
  bool Finish() {
    Flush();
    return fOk;
  }

 private:
  static constexpr int64_t kPiece = int64_t{1} << 20;
  void Flush() {
    if (fBuf.empty() || !fOk) return;
    void* m = fStore->Map(fPos, static_cast<int64_t>(fBuf.size()), TIEDataAccess{iedWrite});
    if (m == nullptr) {
      fOk = false;
      return;
    }
    std::memcpy(m, fBuf.data(), fBuf.size());
    fStore->UnMap(m);
    fPos += static_cast<int64_t>(fBuf.size());
    fBuf.clear();
  }
  TIEFileBuffer* fStore;
  uint8_t* fMapped;
  int64_t fPos;
  std::vector<uint8_t> fBuf;
  bool fOk = true;
};

}  // namespace

bool TIEVirtualImageList::WriteBitmap(TIEVirtualImageInfo* info, TIEBaseBitmap* bitmap, TIEBitmap* Alpha) {
  if (!info->bits && info->size <= fMaxBytesInMemory) return false;  // its mapping could not be had
  TBlockWriter out(fmemmap.get(), info->bits, info->position);
  const int64_t rl = IEBitmapRowLen(info->width, info->bitCount, 32);
  const int64_t copy = std::min<int64_t>(rl, bitmap->RowLen());
  for (int32_t k = 0; k < info->height; ++k) {
    out.Put(bitmap->GetScanLine(info->height - 1 - k), copy);
    if (rl > copy) out.Put(nullptr, rl - copy);
  }
  if (info->pixelFormat == ie8p) {
    uint8_t pal[kPaletteBytes];
    for (int32_t i = 0; i < 256; ++i) {
      const TRGB c = i < bitmap->PaletteLength() ? bitmap->GetPalette(i) : TRGB{};
      std::memcpy(pal + 3 * i, &c, 3);
    }
    out.Put(pal, kPaletteBytes);
  }
  if (info->hasAlpha && Alpha) {
    const uint8_t full = Alpha->Full() ? 1 : 0;
    out.Put(&full, 1);
    const int64_t arl = IEBitmapRowLen(info->width, 8, 32);
    const int64_t acopy = std::min<int64_t>(arl, Alpha->RowLen());
    for (int32_t k = 0; k < info->height; ++k) {
      out.Put(Alpha->GetScanLine(info->height - 1 - k), acopy);
      if (arl > acopy) out.Put(nullptr, arl - acopy);
    }
  }
  return out.Finish();
}

TIEBitmap* TIEVirtualImageList::GetBitmap(void* image) {
  if (!image) return nullptr;
  TCriticalSectionGuard g(fLock);
  TIEVirtualImageInfo* info = Info(image);
  if (!MapImage(info, TIEDataAccess{iedRead})) {
    // A store that cannot be read is no store without room: the bitmap
    // would be some other picture, and the caller learns why.
    const std::string why = fmemmap->ReadError();
    if (!why.empty()) throw EReadError(why);
    return nullptr;
  }
  TBmpEntry* e = FindEntry(info);
  if (!e) {
    TBmpEntry ne;
    ne.image = info;
    ne.bitmap = std::make_unique<TIEBitmap>();
    ne.count = 1;
    FillBitmap(info, ne.bitmap.get());
    if (fBytesInMemory > fMaxBytesInMemory) ReleaseMapping(info);  // beyond the budget: copied, not kept
    fBmpToRelease.push_back(std::move(ne));
    e = &fBmpToRelease.back();
  } else {
    ++e->count;
  }
  info->inUse = 1;
  return e->bitmap.get();
}

void TIEVirtualImageList::ReleaseBitmap(TIEBitmap* bitmap, bool changed) {
  if (!bitmap) return;
  TCriticalSectionGuard g(fLock);
  if (bitmap->Location() == ieTBitmap) bitmap->UpdateFromTBitmap();
  TBmpEntry* e = FindEntry(bitmap);
  if (!e) return;
  TIEVirtualImageInfo* info = e->image;
  --e->count;
  if (changed) CopyFromIEBitmap(info, bitmap);
  e = FindEntry(bitmap);
  if (e && e->count <= 0) {
    info->inUse = 0;
    for (auto it = fBmpToRelease.begin(); it != fBmpToRelease.end(); ++it) {
      if (it->bitmap.get() == bitmap) {
        fBmpToRelease.erase(it);
        break;
      }
    }
  }
}

void TIEVirtualImageList::ReleaseBitmapByImage(void* image, bool changed) {
  if (!image) return;
  TCriticalSectionGuard g(fLock);
  if (TBmpEntry* e = FindEntry(Info(image))) ReleaseBitmap(e->bitmap.get(), changed);
}

void TIEVirtualImageList::CopyToIEBitmap(void* image, TIEBitmap* bitmap) {
  if (!image || !bitmap) return;
  TCriticalSectionGuard g(fLock);
  TIEVirtualImageInfo* info = Info(image);
  if (!MapImage(info, TIEDataAccess{iedRead})) {
    // A store that cannot be read, or lost what was written to it: the copy
    // would be some other picture.
    const std::string why = fmemmap->ReadError();
    if (!why.empty()) throw EReadError(why);
    return;
  }
  if (TBmpEntry* e = FindEntry(info)) {
    if (e->bitmap.get() != bitmap) bitmap->Assign(e->bitmap.get());
    return;
  }
  FillBitmap(info, bitmap);
  // A block beyond the budget is mapped only while it is copied.
  if (fBytesInMemory > fMaxBytesInMemory) ReleaseMapping(info);
}

void TIEVirtualImageList::CopyFromIEBitmap(void* image, TIEBitmap* bitmap) {
  if (!image || !bitmap) return;
  TCriticalSectionGuard g(fLock);
  TIEVirtualImageInfo* info = Info(image);
  const bool alpha = bitmap->HasAlphaChannel();
  if (info->layers) {
    // Written whole: the image gets a block of its own for the bitmap, its
    // layers are not composed first.
    const TIEVirtualImageInfo saved = *info;
    ReleaseMapping(info);
    info->layers.reset();
    const int64_t size = BlockSize(bitmap->Width(), bitmap->Height(), bitmap->BitCount(), bitmap->PixelFormat(), alpha);
    bool made = false;
    try {
      made = AllocBlock(info, bitmap->Width(), bitmap->Height(), bitmap->BitCount(), bitmap->PixelFormat(), alpha,
                        size <= fMaxBytesInMemory);
    } catch (...) {
      *info = saved;
      throw;
    }
    if (!made) {
      *info = saved;
      return;
    }
    WriteBitmap(info, bitmap, bitmap->AlphaChannelOpt());
    return;
  }
  if (!MapImage(info, TIEDataAccess{iedRead, iedWrite})) return;
  // The pixel format is compared too: an ie8g bitmap written into an ie8p
  // block (or the reverse) changes the block size by the palette.
  if (bitmap->Width() != info->width || bitmap->Height() != info->height || bitmap->BitCount() != info->bitCount ||
      alpha != (info->hasAlpha != 0) || bitmap->PixelFormat() != info->pixelFormat) {
    // The old block is freed first so that the new one may reuse it. When
    // no block can be had (an emptied bitmap, an absurd size) the image
    // keeps its record and its block, and the block leaves the free list
    // again: otherwise the next image added would be placed over it.
    ReleaseMapping(info);
    const TIEVirtualImageInfo saved = *info;
    const std::vector<TIEVirtualFreeBlock> savedFree = fFreeBlocks;
    FreeBlock(info);
    const int64_t size =
        BlockSize(bitmap->Width(), bitmap->Height(), bitmap->BitCount(), bitmap->PixelFormat(), alpha);
    if (!AllocBlock(info, bitmap->Width(), bitmap->Height(), bitmap->BitCount(), bitmap->PixelFormat(), alpha,
                    size <= fMaxBytesInMemory)) {
      *info = saved;
      fFreeBlocks = savedFree;
      return;
    }
  }
  WriteBitmap(info, bitmap, bitmap->AlphaChannelOpt());
}

void TIEVirtualImageList::Delete(void* image) {
  if (!image) return;
  TCriticalSectionGuard g(fLock);
  TIEVirtualImageInfo* info = Info(image);
  if (std::none_of(fImageInfo.begin(), fImageInfo.end(), [&](const auto& p) { return p.get() == info; })) return;
  RemoveImage(info);
  if (fImageInfo.empty()) {
    fInsPos = 0;
    // Shrinking; a store that was never made is not made for it. A file
    // that cannot be cut keeps its size (nothing is lost by that), so
    // deleting never fails, also while an owner is freed.
    if (fmemmap->IsAllocated()) {
      try {
        ReallocateStore(fAllocationBlock);
      } catch (const EStreamError&) {
        // The store and fSize stay as they were.
      }
    } else {
      fSize = fAllocationBlock;
    }
  }
}

void* TIEVirtualImageList::MapRows(void* image, bool Alpha, int32_t First, int32_t Count, TIEDataAccess Access) {
  if (!image) return nullptr;
  TCriticalSectionGuard g(fLock);
  TIEVirtualImageInfo* info = Info(image);
  if (Count <= 0 || First < 0 || First > info->height - Count || (Alpha && !info->hasAlpha)) return nullptr;
  ReleaseMapping(info);
  if (info->layers) {
    if (!Access.Contains(iedWrite)) return ComposeMappedRows(info, Alpha, First, Count);
    if (!Materialize(info)) return nullptr;
  }
  const int64_t colourRow = IEBitmapRowLen(info->width, info->bitCount, 32);
  const int64_t rl = Alpha ? IEBitmapRowLen(info->width, 8, 32) : colourRow;
  int64_t at = info->position;
  if (Alpha) {
    // The flag byte before the alpha rows: 0, the rows are read.
    at += colourRow * info->height + (info->pixelFormat == ie8p ? kPaletteBytes : 0);
    if (Access.Contains(iedWrite)) {
      void* flag = fmemmap->Map(at, 1, TIEDataAccess{iedWrite});
      if (!flag) return nullptr;
      *static_cast<uint8_t*>(flag) = 0;
      fmemmap->UnMap(flag);
    }
    ++at;
  }
  at += rl * (info->height - First - Count);
  void* rows = fmemmap->Map(at, rl * Count, Access);
  // Rows the backing store cannot give are an error of the file, not a
  // want of memory.
  if (rows == nullptr && Access.Contains(iedRead) && !fmemmap->ReadError().empty())
    throw EReadError(fmemmap->ReadError());
  return rows;
}

void TIEVirtualImageList::UnMapRows(void* Rows) {
  if (!Rows) return;
  TCriticalSectionGuard g(fLock);
  const auto composed = std::find(fComposedRows.begin(), fComposedRows.end(), Rows);
  if (composed != fComposedRows.end()) {
    fComposedRows.erase(composed);
    std::free(Rows);
    return;
  }
  fmemmap->UnMap(Rows);
}

// ---------------------------------------------------------------- queries

// The bitmap handed out for info while inUse is set (it may have been
// changed since), else null.
TIEBitmap* TIEVirtualImageList::HandedOut(TIEVirtualImageInfo* info) {
  if (!info->inUse) return nullptr;
  TBmpEntry* e = FindEntry(info);
  return e ? e->bitmap.get() : nullptr;
}

int32_t TIEVirtualImageList::GetImageCount() {
  TCriticalSectionGuard g(fLock);
  return static_cast<int32_t>(fImageInfo.size());
}

void* TIEVirtualImageList::GetImageFromIndex(int32_t index) {
  TCriticalSectionGuard g(fLock);
  if (index < 0 || index >= static_cast<int32_t>(fImageInfo.size())) return nullptr;
  return fImageInfo[static_cast<size_t>(index)].get();
}

int32_t TIEVirtualImageList::FindImageIndex(void* image) {
  TCriticalSectionGuard g(fLock);
  for (size_t i = 0; i < fImageInfo.size(); ++i)
    if (fImageInfo[i].get() == image) return static_cast<int32_t>(i);
  return -1;
}

int32_t TIEVirtualImageList::GetImageWidth(void* image) {
  TCriticalSectionGuard g(fLock);
  TIEBitmap* b = HandedOut(Info(image));
  return b ? b->Width() : Info(image)->width;
}

int32_t TIEVirtualImageList::GetImageHeight(void* image) {
  TCriticalSectionGuard g(fLock);
  TIEBitmap* b = HandedOut(Info(image));
  return b ? b->Height() : Info(image)->height;
}

int32_t TIEVirtualImageList::GetImageBitCount(void* image) {
  TCriticalSectionGuard g(fLock);
  TIEBitmap* b = HandedOut(Info(image));
  return b ? b->BitCount() : Info(image)->bitCount;
}

TIEPixelFormat TIEVirtualImageList::GetImagePixelFormat(void* image) {
  TCriticalSectionGuard g(fLock);
  TIEBitmap* b = HandedOut(Info(image));
  return b ? b->PixelFormat() : Info(image)->pixelFormat;
}

int32_t TIEVirtualImageList::GetImageOriginalWidth(void* image) { return Info(image)->originalWidth; }
int32_t TIEVirtualImageList::GetImageOriginalHeight(void* image) { return Info(image)->originalHeight; }
void TIEVirtualImageList::SetImageOriginalWidth(void* image, int32_t Value) { Info(image)->originalWidth = Value; }
void TIEVirtualImageList::SetImageOriginalHeight(void* image, int32_t Value) { Info(image)->originalHeight = Value; }
int64_t TIEVirtualImageList::GetImageFilePos(void* image) { return Info(image)->position; }

void* TIEVirtualImageList::GetImageBits(void* image) {
  TCriticalSectionGuard g(fLock);
  TIEVirtualImageInfo* info = Info(image);
  if (info->inUse) {
    TBmpEntry* e = FindEntry(info);
    return e ? e->bitmap->GetScanLine(e->bitmap->Height() - 1) : nullptr;
  }
  if (!MapImage(info, TIEDataAccess{iedRead})) return nullptr;
  return info->bits;
}

void* TIEVirtualImageList::GetImagePalette(void* image) {
  TCriticalSectionGuard g(fLock);
  TIEVirtualImageInfo* info = Info(image);
  if (info->inUse) {
    TBmpEntry* e = FindEntry(info);
    return e ? e->bitmap->PaletteBuffer() : nullptr;
  }
  if (!MapImage(info, TIEDataAccess{iedRead})) return nullptr;
  return static_cast<uint8_t*>(info->bits) + IEBitmapRowLen(info->width, info->bitCount, 32) * info->height;
}

void* TIEVirtualImageList::GetAlphaBits(void* image) {
  TCriticalSectionGuard g(fLock);
  TIEVirtualImageInfo* info = Info(image);
  if (!info->hasAlpha) return nullptr;
  if (info->inUse) {
    TBmpEntry* e = FindEntry(info);
    if (!e || !e->bitmap->HasAlphaChannel()) return nullptr;
    TIEBitmap* a = e->bitmap->AlphaChannelOpt();
    return a->GetScanLine(a->Height() - 1);
  }
  if (!MapImage(info, TIEDataAccess{iedRead})) return nullptr;
  uint8_t* p = static_cast<uint8_t*>(info->bits) + IEBitmapRowLen(info->width, info->bitCount, 32) * info->height;
  if (info->pixelFormat == ie8p) p += kPaletteBytes;
  return *p == 0 ? p + 1 : nullptr;
}

// ---------------------------------------------------------------- stream

void TIEVirtualImageList::SaveToStream(TStream* Stream) {
  TCriticalSectionGuard g(fLock);
  ReleaseAllMappings();
  IEWriteAnsiString(Stream, kMagic);
  Stream->WriteValue<uint8_t>(1);
  Stream->WriteValue<int32_t>(static_cast<int32_t>(fImageInfo.size()));
  // Positions are those of the blocks in the stream, and the running store's
  // use and access state is left out, so that a store saves the same bytes
  // after a round trip.
  int64_t streamPos = 0;
  for (const auto& r : fImageInfo) {
    uint8_t b[IEVirtualImageInfoStoredSize] = {};
    PutLE(b + 0, static_cast<uint64_t>(streamPos), 8);
    PutLE(b + 8, static_cast<uint64_t>(r->size), 8);
    streamPos += r->size;
    // b[16..19]: the pointer slot, always 0 in a stream.
    PutLE(b + 24, static_cast<uint32_t>(r->originalWidth), 4);
    PutLE(b + 28, static_cast<uint32_t>(r->originalHeight), 4);
    b[32] = r->hasAlpha;
    PutLE(b + 36, static_cast<uint32_t>(r->width), 4);
    PutLE(b + 40, static_cast<uint32_t>(r->height), 4);
    PutLE(b + 44, static_cast<uint32_t>(r->bitCount), 4);
    b[48] = r->pixelFormat;
    Stream->WriteBuffer(b, sizeof(b));
  }
  for (const auto& r : fImageInfo) {
    if (r->layers) {
      WriteLayeredBlock(r.get(), Stream);
    } else if (fmemmap->IsAllocated()) {
      fmemmap->CopyTo(Stream, r->position, r->size);
    } else {
      // A store that never got its backing holds zeros; the stream still
      // carries every block, so that it reads back.
      std::vector<uint8_t> zeros(static_cast<size_t>(std::min<int64_t>(r->size, 1 << 20)), 0);
      for (int64_t left = r->size; left > 0; left -= static_cast<int64_t>(zeros.size()))
        Stream->WriteBuffer(zeros.data(), std::min<int64_t>(left, static_cast<int64_t>(zeros.size())));
    }
  }
}

bool TIEVirtualImageList::LoadFromStream(TStream* Stream) {
  if (!Stream) return false;
  // The magic as IEReadAnsiString stores it: int32 16 and the 16
  // characters; any other length is another stream (and is not read).
  int32_t magicLen = 0;
  char magic[16];
  if (!ReadAll(Stream, &magicLen, 4) || magicLen != 16 || !ReadAll(Stream, magic, 16) ||
      std::memcmp(magic, kMagic, 16) != 0)
    return false;
  uint8_t version = 0;
  int32_t count = 0;
  if (!ReadAll(Stream, &version, 1) || !ReadAll(Stream, &count, 4)) return false;
  if (count <= 0) return true;

  // Read and check every record before the store is touched: each size must
  // be the one its geometry gives, so that no later copy leaves its block.
  const int64_t streamSize = Stream->Size();
  const int64_t left = streamSize >= 0 ? streamSize - Stream->Position() : -1;
  if (left >= 0 && int64_t{count} * IEVirtualImageInfoStoredSize > left) return false;
  std::vector<std::unique_ptr<TIEVirtualImageInfo>> recs;
  int64_t total = 0;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t b[IEVirtualImageInfoStoredSize];
    if (!ReadAll(Stream, b, sizeof(b))) return false;
    auto r = std::make_unique<TIEVirtualImageInfo>();
    r->size = static_cast<int64_t>(GetLE(b + 8, 8));
    r->originalWidth = static_cast<int32_t>(GetLE(b + 24, 4));
    r->originalHeight = static_cast<int32_t>(GetLE(b + 28, 4));
    r->hasAlpha = b[32];
    r->width = static_cast<int32_t>(GetLE(b + 36, 4));
    r->height = static_cast<int32_t>(GetLE(b + 40, 4));
    r->bitCount = static_cast<int32_t>(GetLE(b + 44, 4));
    const uint8_t pf = b[48];
    if (pf == ienull || pf >= ieVirtual || r->hasAlpha > 1) return false;
    r->pixelFormat = static_cast<TIEPixelFormat>(pf);
    switch (r->bitCount) {
      case 1:
      case 4:
      case 8:
      case 15:
      case 16:
      case 24:
      case 32:
      case 48: break;
      default: return false;
    }
    const int64_t expect = BlockSize(r->width, r->height, r->bitCount, r->pixelFormat, r->hasAlpha != 0);
    if (expect <= 0 || expect != r->size) return false;
    // A running store's mapping, hand-out and access state means nothing here.
    r->bits = nullptr;
    r->inUse = 0;
    r->access = 0;
    r->position = total;
    if (__builtin_add_overflow(total, r->size, &total) || total > kMaxStreamData) return false;
    recs.push_back(std::move(r));
  }
  if (left >= 0 && total > left - int64_t{count} * IEVirtualImageInfoStoredSize) return false;
  int64_t newSize = 0;
  if (__builtin_add_overflow(total, 1, &newSize)) return false;

  // The data goes into a new backing store first, so a stream that ends
  // early leaves the current store as it was.
  // It grows with the bytes that actually arrive, so a stream that cannot
  // tell its size and claims too much costs no more than it holds.
  // A store that cannot be made or written (its temporary file on a full
  // or failing disk) is no malformed stream: it raises with its reason.
  auto buf = std::make_unique<TIEFileBuffer>();
  int64_t have = std::min<int64_t>(newSize, int64_t{1} << 20);
  if (!buf->AllocateFile(have, fDescriptor, fUseDisk)) throw EInOutError(buf->LastError());
  const auto inStore = [](const std::function<void()>& Step) {
    try {
      Step();
    } catch (const EStreamError& e) {
      throw EInOutError(e.Message());
    }
  };
  void* chunk = nullptr;
  constexpr int64_t kChunk = 1 << 20;
  std::vector<uint8_t> tmp(static_cast<size_t>(std::min<int64_t>(kChunk, total)));
  int64_t pos = 0;
  while (pos < total) {
    const int64_t n = std::min<int64_t>(kChunk, total - pos);
    try {
      if (!ReadAll(Stream, tmp.data(), n)) return false;
    } catch (const EStreamError&) {
      return false;
    }
    inStore([&] {
      if (pos + n > have) {
        have = std::min<int64_t>(newSize, std::max<int64_t>(have * 2, pos + n));
        buf->ReAllocateFile(have);
      }
      chunk = buf->Map(pos, n, TIEDataAccess{iedWrite});
      if (!chunk) throw EStreamError(buf->LastError().empty() ? std::string(msg::OutOfMemory) : buf->LastError());
      std::memcpy(chunk, tmp.data(), static_cast<size_t>(n));
      buf->UnMap(chunk);
    });
    pos += n;
  }
  if (have < newSize) inStore([&] { buf->ReAllocateFile(newSize); });

  TCriticalSectionGuard g(fLock);
  ClearAll();
  fmemmap->DeAllocate();
  fmemmap = std::move(buf);
  fImageInfo = std::move(recs);
  fSize = newSize;
  fInsPos = total;
  return true;
}

}  // namespace ie
