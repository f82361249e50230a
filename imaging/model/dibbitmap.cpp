#include "imaging/model/dibbitmap.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace ie {

namespace {

// The platform bitmap's pixel format for a bit count, or pfCustom when it has
// none.
TPixelFormat FormatOfBits(uint32_t Bits) {
  switch (Bits) {
    case 1: return pf1bit;
    case 4: return pf4bit;
    case 8: return pf8bit;
    case 16: return pf16bit;
    case 24: return pf24bit;
    case 32: return pf32bit;
    default: return pfCustom;
  }
}

}  // namespace

TIEDibbitmap::TIEDibbitmap() {
  fBitmapInfoHeader1.biSize = 40;
  fBitmapInfoHeader1.biPlanes = 1;
  fBitmapInfoHeader1.biCompression = BI_RGB;
  fBitmapInfoHeader1.Palette[0] = TRGBA{0, 0, 0, 0};
  fBitmapInfoHeader1.Palette[1] = TRGBA{255, 255, 255, 0};
}

TIEDibbitmap::~TIEDibbitmap() { FreeBits(); }

void* TIEDibbitmap::GetScanLine(int32_t Row) {
  uint8_t* bits = Bits();
  if (!bits) return nullptr;
  return bits + fRowLen * (static_cast<int64_t>(fHeight) - 1 - Row);
}

TIEPixelFormat TIEDibbitmap::PixelFormat() {
  switch (fBitCount) {
    case 1: return ie1g;
    case 24: return ie24RGB;
    default: return ienull;
  }
}

TRGB TIEDibbitmap::GetPalette(int32_t) { return TRGB{0, 0, 0}; }

void TIEDibbitmap::SetPalette(int32_t, TRGB) {}

bool TIEDibbitmap::Allocate(int32_t ImageWidth, int32_t ImageHeight, TIEPixelFormat ImagePixelFormat) {
  // A negative size has no bitmap; it must not wrap to a huge cardinal.
  if (ImageWidth < 0 || ImageHeight < 0) return false;
  const auto w = static_cast<uint32_t>(ImageWidth);
  const auto h = static_cast<uint32_t>(ImageHeight);
  switch (ImagePixelFormat) {
    case ie1g: return AllocateBits(w, h, 1);
    case ie24RGB: return AllocateBits(w, h, 24);
    default: return false;
  }
}

void TIEDibbitmap::Assign(TObject* Source) {
  auto* src = dynamic_cast<TIEDibbitmap*>(Source);
  // Assigning to itself would free the rows it copies from.
  if (!src || src == this) return;
  if (!AllocateBits(src->fWidth, src->fHeight, src->fBitCount)) return;
  const uint8_t* from = src->Bits();
  uint8_t* to = Bits();
  if (from && to) std::memcpy(to, from, static_cast<size_t>(fRowLen * static_cast<int64_t>(fHeight)));
}

void TIEDibbitmap::CopyPaletteTo(TIEBaseBitmap*) {}

bool TIEDibbitmap::AllocateBits(uint32_t BmpWidth, uint32_t BmpHeight, uint32_t BmpBitCount) {
  if (BmpWidth == 0 || BmpHeight == 0) return false;
  FreeBits();
  fBitCount = BmpBitCount;
  fWidth = BmpWidth;
  fHeight = BmpHeight;
  fRowLen = (static_cast<int64_t>(BmpWidth) * BmpBitCount + 31) / 32 * 4;

  const TPixelFormat format = FormatOfBits(BmpBitCount);
  constexpr uint32_t kMaxSide = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
  if (format == pfCustom || BmpWidth > kMaxSide || BmpHeight > kMaxSide) return false;
  int64_t imageSize = 0;
  if (__builtin_mul_overflow(fRowLen, static_cast<int64_t>(BmpHeight), &imageSize)) return false;

  fBitmapInfoHeader1.biBitCount = static_cast<uint16_t>(BmpBitCount);
  fBitmapInfoHeader1.biWidth = static_cast<int32_t>(BmpWidth);
  fBitmapInfoHeader1.biHeight = static_cast<int32_t>(BmpHeight);  // positive: bottom-up rows
  fBitmapInfoHeader1.biSizeImage =
      imageSize <= std::numeric_limits<uint32_t>::max() ? static_cast<uint32_t>(imageSize) : 0;

  // The platform bitmap refuses sizes it cannot hold (EInvalidGraphic) and
  // reports exhausted memory (EOutOfMemory); both mean "no bitmap" here.
  std::unique_ptr<TBitmap> dib;
  try {
    dib = std::make_unique<TBitmap>(static_cast<int32_t>(BmpWidth), static_cast<int32_t>(BmpHeight), format);
    if (BmpBitCount == 1) {
      const TRGBQuad table[2] = {
          {fBitmapInfoHeader1.Palette[0].b, fBitmapInfoHeader1.Palette[0].g, fBitmapInfoHeader1.Palette[0].r, 0},
          {fBitmapInfoHeader1.Palette[1].b, fBitmapInfoHeader1.Palette[1].g, fBitmapInfoHeader1.Palette[1].r, 0}};
      dib->SetDIBColorTable(0, 2, table);
    }
  } catch (const Exception&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!dib->Bits() || dib->RowLength() != fRowLen) return false;
  fDIB = std::move(dib);
  fHDC = fDIB->Canvas();
  return true;
}

void TIEDibbitmap::FreeBits() {
  fHDC = nullptr;
  fDIB.reset();
  fWidth = 0;
  fHeight = 0;
  fBitCount = 0;
}

void TIEDibbitmap::CopyToTBitmap(TBitmap* Dest) {
  if (!Dest) return;
  Dest->SetSize(1, 1);
  Dest->SetPixelFormat(fBitCount == 1 ? pf1bit : pf24bit);
  Dest->SetSize(static_cast<int32_t>(fWidth), static_cast<int32_t>(fHeight));
  if (fBitCount == 1) {
    // A 1-bit Dest may carry another colour table; the copied bits mean
    // black and white.
    const TRGBQuad table[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    Dest->SetDIBColorTable(0, 2, table);
  }
  if (!fDIB) return;
  // Both hold rows of the same length when the depths agree; copy no more
  // than the shorter row otherwise.
  const int64_t n = std::min(fRowLen, Dest->RowLength());
  for (uint32_t r = 0; r < fHeight; ++r) {
    const auto row = static_cast<int32_t>(r);
    std::memcpy(Dest->ScanLine(row), GetScanLine(row), static_cast<size_t>(n));
  }
}

}  // namespace ie
