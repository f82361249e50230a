#include "imaging/model/workbitmap.h"

#include <cstdlib>

#include "imaging/routines/pixelhelpers.h"
#include "platform/core/largeblock.h"

namespace ie {

namespace {

// The largest block a work bitmap asks for (1 TiB): anything beyond is a size
// no filter can mean, refused before the allocator sees it.
constexpr int64_t kMaxWorkBytes = int64_t{1} << 40;

}  // namespace

TIEWorkBitmap::TIEWorkBitmap(int32_t BmpWidth, int32_t BmpHeight, int32_t BmpBitCount) {
  if (BmpWidth > 0 && BmpHeight > 0) AllocateBits(BmpWidth, BmpHeight, BmpBitCount);
}

TIEWorkBitmap::~TIEWorkBitmap() { FreeBits(); }

void TIEWorkBitmap::AllocateBits(int32_t BmpWidth, int32_t BmpHeight, int32_t BmpBitCount) {
  // Same geometry: keep the memory and its content. A block that could not be
  // had last time is asked for again.
  if (BmpWidth == fWidth && BmpHeight == fHeight && BmpBitCount == fBitCount && fBits) return;
  FreeBits();
  fWidth = BmpWidth;
  fHeight = BmpHeight;
  fBitCount = BmpBitCount;
  fRowLen = IEBitmapRowLen(BmpWidth, BmpBitCount, 32);
  int64_t size = 0;
  if (BmpHeight <= 0 || fRowLen <= 0 || __builtin_mul_overflow(fRowLen, int64_t{BmpHeight}, &size) ||
      size > kMaxWorkBytes)
    return;
  // calloc rather than the library's tagged blocks: those start one byte
  // past the allocation, and the Single, integer and double accessors need
  // their natural alignment. glibc serves blocks of 1 MB and more from the
  // system (mmap) as well; large ones are aligned for huge pages.
  fBits = static_cast<uint8_t*>(plat::ZeroedBlock(static_cast<size_t>(size)));
}

void TIEWorkBitmap::FreeBits() {
  std::free(fBits);
  fBits = nullptr;
  fWidth = 0;
  fHeight = 0;
  fBitCount = 0;
  fRowLen = 0;
}

void TIEWorkBitmap::SetBit(int32_t Row, int32_t Col, int32_t Value) {
  uint8_t* p = RowStart(Row);
  if (!p) return;
  IESetBit(p, Col, Value != 0);
}

}  // namespace ie
