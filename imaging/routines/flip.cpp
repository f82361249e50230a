#include "imaging/routines/flip.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/model/bitmapaccess.h"
#include "imaging/routines/pixelhelpers.h"

namespace ie {

namespace {

// Reverses the order of Width pixels of Bytes bytes each in Row.
void ReversePixels(uint8_t* Row, int32_t Width, int32_t Bytes) {
  if (Bytes == 1) {
    std::reverse(Row, Row + Width);
    return;
  }
  uint8_t tmp[8];
  uint8_t* a = Row;
  uint8_t* b = Row + static_cast<int64_t>(Width - 1) * Bytes;
  while (a < b) {
    std::memcpy(tmp, a, static_cast<size_t>(Bytes));
    std::memcpy(a, b, static_cast<size_t>(Bytes));
    std::memcpy(b, tmp, static_cast<size_t>(Bytes));
    a += Bytes;
    b -= Bytes;
  }
}

// Reverses the Width bits of a 1-bit row: the bytes in reverse order with
// their bits reversed, then shifted left so that the row starts at bit 0.
// Bits past the last pixel keep their values.
void ReverseBits(uint8_t* Row, int32_t Width, std::vector<uint8_t>& Scratch) {
  const int32_t nb = (Width + 7) / 8;
  Scratch.resize(static_cast<size_t>(nb));
  for (int32_t i = 0; i < nb; ++i) {
    uint8_t v = Row[nb - 1 - i];
    IEReverseBits8(v);
    Scratch[static_cast<size_t>(i)] = v;
  }
  const int32_t shift = Width % 8 == 0 ? 0 : 8 - Width % 8;
  IECopyBitRun(Row, Scratch.data(), 0, shift, Width, nb);
}

void FlipOne(TIEBitmap* B, TFlipDir dir) {
  if (B->IsEmpty()) return;
  // Rows are read and written back (a file-backed bitmap maps them).
  AccessScope access(B, TIEDataAccess{iedRead, iedWrite});
  const TIEPixelFormat pf = B->PixelFormat();
  if (pf == ienull || pf == ieVirtual) return;
  const int32_t W = B->Width();
  const int32_t H = B->Height();
  const int32_t bits = IEBitsPerPixel[pf];
  if (dir == fdHorizontal) {
    std::vector<uint8_t> scratch;
    for (int32_t y = 0; y < H; ++y) {
      auto* row = static_cast<uint8_t*>(B->GetScanLine(y));
      if (!row) continue;
      if (bits == 1)
        ReverseBits(row, W, scratch);
      else
        ReversePixels(row, W, bits / 8);
    }
  } else {
    const int64_t n = B->RowLen();
    std::vector<uint8_t> tmp(static_cast<size_t>(n));
    for (int32_t y = 0; y < H / 2; ++y) {
      // Two rows held at once (a file-backed bitmap maps them separately).
      auto* a = static_cast<uint8_t*>(B->GetRow(y));
      auto* b = static_cast<uint8_t*>(B->GetRow(H - 1 - y));
      if (a && b) {
        std::memcpy(tmp.data(), a, static_cast<size_t>(n));
        std::memcpy(a, b, static_cast<size_t>(n));
        std::memcpy(b, tmp.data(), static_cast<size_t>(n));
      }
      B->FreeRow(H - 1 - y);
      B->FreeRow(y);
    }
  }
}

}  // namespace

void IEFlipBitmap(TIEBitmap* Bitmap, TFlipDir dir) {
  if (!Bitmap) return;
  FlipOne(Bitmap, dir);
  if (Bitmap->HasAlphaChannel()) FlipOne(Bitmap->AlphaChannelOpt(), dir);
}

}  // namespace ie
