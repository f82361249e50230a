// TIEVirtualImageList: many images (thumbnails, cached pictures) kept in one
// growing backing store (a TIEFileBuffer in a delete-on-close temporary file
// or in memory), with only a few of them mapped into memory at a time.
//
// Callers refer to an image by an opaque handle (the address of its
// information record) returned when the image is added; it stays valid until
// the image is deleted, the store is replaced by LoadFromStream, or the store
// is freed.
//
// Block of one image in the backing store, `size` bytes at `position`:
//   1. Height rows of IEBitmapRowLen(Width, BitCount, 32) bytes, the bitmap's
//      last row first (reverse row order);
//   2. for ie8p the palette, 768 bytes (256 TRGB);
//   3. with alpha: one byte (1 when the alpha channel is Full, 0 otherwise),
//      then Height alpha rows of IEBitmapRowLen(Width, 8, 32) bytes in the
//      same reverse order.
//
// At most MaxImagesInMemory + 1 blocks, and MaxBytesInMemory bytes of them
// (IEVirtualImageMaxBytesInMemory, 256 MiB, unless set), are mapped at once;
// the least recently used are released first, and a block beyond the bytes
// is written into the backing store in pieces, so a list of many large
// images (the frames of an animation on a large screen) keeps only that
// much in memory. Every operation that reads or changes the lists,
// the mappings or the backing store holds the store's re-entrant lock, so
// loader threads may add images while the GUI thread reads them. SaveToStream,
// LoadFromStream, PrepareSpaceFor, the original-size accessors and
// GetImageFilePos lock only where they reallocate: use them while no other
// thread works on the store.
//
// A backing store that cannot be made or grow in the temporary folder (a
// full one) is kept in memory instead; when memory cannot hold it either,
// the call that adds the image raises EStreamError with the reason
// ("Cannot write a temporary file in "<folder>". No space left on device").
// No image is ever kept where its bytes go nowhere.
//
// Stream "VIRTUALIMAGELIST" (little-endian): int32 16 and the 16 characters
// "VIRTUALIMAGELIST", a version byte (1), int32 count N, N records of 56
// bytes (the TIEVirtualImageInfo layout below, the pointer slot written as
// 0), then the N blocks in record order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/model/filebuffer.h"
#include "imaging/model/pixelformats.h"
#include "platform/core/object.h"
#include "platform/core/streams.h"
#include "platform/core/threads.h"

namespace plat {
class TBitmap;
}

namespace ie {
using namespace plat;

class TIEBaseBitmap;
class TIEBitmap;
struct TIELayerNode;

// The information record of one image. Stored layout (56 bytes):
// 0 position int64, 8 size int64, 16 bits (4 bytes, written as 0), 20 inUse,
// 21..23 padding, 24 originalWidth, 28 originalHeight, 32 hasAlpha,
// 33 access, 34..35 padding, 36 width, 40 height, 44 bitCount,
// 48 pixelFormat, 49..55 padding.
struct TIEVirtualImageInfo {
  int64_t position = 0;
  int64_t size = 0;
  void* bits = nullptr;  // the mapped copy of the block, null when not mapped
  uint8_t inUse = 0;     // 1 while a bitmap handed out by GetBitmap exists
  int32_t originalWidth = 0;
  int32_t originalHeight = 0;
  uint8_t hasAlpha = 0;
  uint8_t access = 0;  // of the current mapping: 1 read, 2 write, 3 both
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitCount = 0;
  TIEPixelFormat pixelFormat = ienull;
  // A layered image (AddLayeredImage): its rectangles and the image under
  // them; it has no block of its own (position and size unused) until it
  // is written into. Never stored in a stream.
  std::shared_ptr<TIELayerNode> layers;
};
using PIEVirtualImageInfo = TIEVirtualImageInfo*;

// A rectangle of pixels laid over a layered image: the colour of an ie24RGB
// bitmap at (X, Y), its alpha channel (none: opaque).
struct TIEStorePatch {
  int32_t X = 0;
  int32_t Y = 0;
  TIEBitmap* Pixels = nullptr;
};

inline constexpr int32_t IEVirtualImageInfoStoredSize = 56;

// The default of TIEVirtualImageList::MaxBytesInMemory.
inline constexpr int64_t IEVirtualImageMaxBytesInMemory = int64_t{256} << 20;

// A freed range of the backing store.
struct TIEVirtualFreeBlock {
  int64_t position = 0;
  int64_t size = 0;
};

class TIEVirtualImageList : public TObject {
 public:
  TIEVirtualImageList(const std::string& Descriptor, bool UseDisk);
  ~TIEVirtualImageList() override;

  int32_t MaxImagesInMemory() const { return fMaxImagesInMemory; }
  void SetMaxImagesInMemory(int32_t Value) { fMaxImagesInMemory = Value; }
  // The most bytes of mapped blocks kept in memory at once (the least
  // recently used go first); a block larger than it is written straight into
  // the backing store when it is added, and mapped only while it is read.
  int64_t MaxBytesInMemory() const { return fMaxBytesInMemory; }
  void SetMaxBytesInMemory(int64_t Value) { fMaxBytesInMemory = std::max<int64_t>(Value, 0); }

  // A block for such an image (content undefined until written), mapped for
  // writing; returns the handle. Sizes must be positive and the block must
  // fit 64 bits, otherwise nil.
  void* AddBlankImage(int32_t Width, int32_t Height, int32_t Bitcount, TIEPixelFormat PixelFormat, bool HasAlpha);
  // The same, not mapped: its content is undefined until written through
  // MapRows, so an image beyond the memory budget can be made a band at a
  // time.
  void* AddUnmappedImage(int32_t Width, int32_t Height, int32_t Bitcount, TIEPixelFormat PixelFormat, bool HasAlpha);
  // Stores the bitmap's rows, palette (ie8p) and alpha channel (TIEBitmap).
  // Nil when no image is made or its block cannot be mapped (nothing is
  // left behind then).
  void* AddIEBitmap(TIEBaseBitmap* bitmap);
  void* AddBitmap(TBitmap* bitmap);
  // A new image of the rectangle of a platform bitmap (pf1bit, pf8bit and
  // pf24bit rows are copied; other formats store zeros). Nil for a rectangle
  // that is empty or not inside the bitmap, or a block that cannot be mapped.
  void* AddBitmapRect(TBitmap* bitmap, int32_t xsrc, int32_t ysrc, int32_t dxsrc, int32_t dysrc);
  // Reserves room for ImageCount images of that geometry.
  void PrepareSpaceFor(int32_t Width, int32_t Height, int32_t Bitcount, int32_t ImageCount);

  // A layered image: a 24-bit image with alpha of Width x Height made of
  // Patches (clipped to it) laid in order over Under, another layered image
  // of this store (nil: every pixel Background with alpha 0); where Under
  // does not reach (a larger image) the pixels are Background, opaque. Only
  // the rectangles take room in the backing store, so a picture that
  // changes a little from one image to the next (the frames of an
  // animation on a large screen) costs what each image adds, not an image
  // each. It reads as any image (composed whole when mapped or copied, a
  // band of rows at a time by MapRows and SaveToStream); writing into it
  // (CopyFromIEBitmap, ReleaseBitmap with changes, mapping it for writing)
  // first makes it an ordinary image with a block of its own. Nil for sizes
  // that are not positive, an Under that is not a layered image of this
  // store or larger than Width x Height; raises EStreamError with the
  // reason when the rectangles cannot be stored.
  void* AddLayeredImage(void* Under, int32_t Width, int32_t Height, TRGB Background,
                        const std::vector<TIEStorePatch>& Patches);
  // Pixels X to X + Out's width - 1 and Y to Y + Out's height - 1 of the
  // image AddLayeredImage(Under, Width, Height, Background, {}) would make,
  // into Out (ie24RGB with an alpha channel, inside that image). Raises
  // EReadError with the reason when the store cannot be read.
  void ReadLayered(void* Under, int32_t Width, int32_t Height, TRGB Background, int32_t X, int32_t Y, TIEBitmap* Out);
  bool IsLayered(void* image);

  // A bitmap of the image, shared and reference counted per image; give it
  // back with ReleaseBitmap. Nil when the block cannot be mapped (no
  // memory); raises EReadError with the reason when the backing store
  // cannot be read, as CopyToIEBitmap does.
  TIEBitmap* GetBitmap(void* image);
  // Nothing for nil or a bitmap not handed out. With changed, the bitmap is
  // written back into the image.
  void ReleaseBitmap(TIEBitmap* bitmap, bool changed);
  void ReleaseBitmapByImage(void* image, bool changed);
  // Copies the image into bitmap; raises EReadError with the reason when the
  // backing store cannot be read ("Cannot read a temporary file in ...") or
  // has lost what was written to it (TIEFileBuffer::Damaged).
  void CopyToIEBitmap(void* image, TIEBitmap* bitmap);
  void CopyFromIEBitmap(void* image, TIEBitmap* bitmap);
  // Frees the image's block, record and handed-out bitmap. Raises nothing
  // for a store that cannot shrink when its last image goes.
  void Delete(void* image);

  int32_t GetImageCount();
  int32_t ImageCount() { return GetImageCount(); }
  void* GetImageFromIndex(int32_t index);
  int32_t FindImageIndex(void* image);
  int32_t GetImageWidth(void* image);
  int32_t GetImageHeight(void* image);
  int32_t GetImageBitCount(void* image);
  TIEPixelFormat GetImagePixelFormat(void* image);
  int32_t GetImageOriginalWidth(void* image);
  int32_t GetImageOriginalHeight(void* image);
  void SetImageOriginalWidth(void* image, int32_t Value);
  void SetImageOriginalHeight(void* image, int32_t Value);
  int64_t GetImageFilePos(void* image);
  // Addresses into the mapped block (or the handed-out bitmap), valid until
  // the next operation on the store; a read mapping is never written back.
  void* GetImageBits(void* image);
  void* GetImagePalette(void* image);
  void* GetAlphaBits(void* image);

  // Rows First to First + Count - 1 (row 0 the top row) of the image's
  // block, its colour rows or with Alpha its alpha rows, mapped with Access
  // (iedRead fills the range from the block; without it the range starts as
  // zeros) as one range that holds the last of them first (the block keeps
  // its rows bottom up), each IEBitmapRowLen(Width, bits, 32) bytes. A
  // mapping of the whole block goes back to the store first; mapping alpha
  // rows for writing marks the alpha channel as not full. A bitmap handed
  // out by GetBitmap does not see the changes. Nil for rows outside the
  // image, alpha rows of an image without alpha, or a range that cannot be
  // mapped. UnMapRows gives the range back, writing it into the block when
  // it was mapped for writing. Rows that the backing store cannot read
  // raise EReadError with the reason.
  void* MapRows(void* image, bool Alpha, int32_t First, int32_t Count, TIEDataAccess Access);
  void UnMapRows(void* Rows);

  void SaveToStream(TStream* Stream);
  // False, with the store unchanged, for another magic or a malformed
  // stream (a record whose size does not match its geometry, an unknown
  // format, data shorter than the records say). True for a count of 0 or
  // less (store unchanged) and after a successful load. A new store that
  // cannot be made or written (its temporary file on a full or failing
  // disk) raises EInOutError with the reason, the store unchanged.
  bool LoadFromStream(TStream* Stream);

  // For tests and diagnostics.
  int64_t StoreSize() const { return fSize; }
  int64_t InsertPosition() const { return fInsPos; }
  int64_t AllocationBlock() const { return fAllocationBlock; }
  int32_t ImagesInMemory() const { return fImagesInMemory; }
  int64_t BytesInMemory() const { return fBytesInMemory; }
  bool IsMapped(void* image);
  // The block size of an image of that geometry; -1 when it does not fit 64 bits.
  static int64_t BlockSize(int32_t Width, int32_t Height, int32_t Bitcount, TIEPixelFormat PixelFormat, bool HasAlpha);

 private:
  struct TBmpEntry {
    TIEVirtualImageInfo* image = nullptr;
    std::unique_ptr<TIEBitmap> bitmap;
    int32_t count = 0;
  };

  TIEVirtualImageInfo* Info(void* image) { return static_cast<TIEVirtualImageInfo*>(image); }
  bool MapImage(TIEVirtualImageInfo* info, TIEDataAccess access);
  void ReleaseMapping(TIEVirtualImageInfo* info);
  void ReleaseAllMappings();
  // Allocates a block for the geometry and fills info; false when the size
  // does not fit.
  bool AllocBlock(TIEVirtualImageInfo* info, int32_t Width, int32_t Height, int32_t Bitcount,
                  TIEPixelFormat PixelFormat, bool HasAlpha, bool Map);
  // A new image's block and record, mapped for writing when Map says so.
  void* AddBlock(int32_t Width, int32_t Height, int32_t Bitcount, TIEPixelFormat PixelFormat, bool HasAlpha,
                 bool Map);
  void FreeBlock(TIEVirtualImageInfo* info);
  // Gives the backing store NewSize bytes (made when there is none, in
  // memory when the temporary folder has no room) and sets fSize; raises
  // EStreamError with the reason when it cannot, and everything stays as
  // it was.
  void ReallocateStore(int64_t NewSize);
  TBmpEntry* FindEntry(TIEVirtualImageInfo* info);
  // Layered images (imagestore_layers.cpp). A range of Size bytes of the
  // backing store for a rectangle; raises when the store cannot grow.
  int64_t AllocRange(int64_t Size);
  void FreeRange(int64_t Position, int64_t Size);
  // Rows Y to Y + Count - 1, columns X to X + Width - 1 of Node, each given
  // to Row (colour and alpha of pixel X at [0]); false when the store
  // cannot be read.
  bool ComposeRows(const TIELayerNode& Node, int32_t X, int32_t Width, int32_t Y, int32_t Count,
                   const std::function<void(int32_t Y, uint8_t*& Colour, uint8_t*& Alpha)>& Row);
  // The whole block of a layered image, composed into a heap block; nil when
  // it cannot be had.
  void* ComposeBlock(TIEVirtualImageInfo* info);
  // Rows of a layered image as MapRows hands them out, in a heap block.
  void* ComposeMappedRows(TIEVirtualImageInfo* info, bool Alpha, int32_t First, int32_t Count);
  // Gives a layered image a block of its own holding its pixels; false
  // (the image unchanged) when no block can be had or written.
  bool Materialize(TIEVirtualImageInfo* info);
  // Writes the block of a layered image to Stream as SaveToStream stores it.
  void WriteLayeredBlock(TIEVirtualImageInfo* info, TStream* Stream);
  friend struct TIELayerNode;
  TBmpEntry* FindEntry(TIEBitmap* bitmap);
  void FillBitmap(TIEVirtualImageInfo* info, TIEBitmap* bitmap);
  // False when the block could not be written.
  bool WriteBitmap(TIEVirtualImageInfo* info, TIEBaseBitmap* bitmap, TIEBitmap* Alpha);
  TIEBitmap* HandedOut(TIEVirtualImageInfo* info);
  void RemoveImage(TIEVirtualImageInfo* info);
  void ClearAll();

  std::unique_ptr<TIEFileBuffer> fmemmap;
  bool fUseDisk = true;
  int64_t fSize = 0;
  std::vector<std::unique_ptr<TIEVirtualImageInfo>> fImageInfo;
  std::vector<TIEVirtualImageInfo*> fToDiscardList;
  std::vector<TIEVirtualFreeBlock> fFreeBlocks;
  int64_t fInsPos = 0;
  int64_t fAllocationBlock = 262144;  // growth step of the store
  int32_t fMaxImagesInMemory = 10;
  int32_t fImagesInMemory = 0;
  int64_t fMaxBytesInMemory = IEVirtualImageMaxBytesInMemory;
  int64_t fBytesInMemory = 0;
  std::vector<TBmpEntry> fBmpToRelease;
  // The row ranges of layered images MapRows handed out.
  std::vector<void*> fComposedRows;
  int64_t fLastVImageSize = 0;
  std::string fDescriptor;
  TCriticalSection fLock;
};

}  // namespace ie
