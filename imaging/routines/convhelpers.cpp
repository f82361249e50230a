/*
 * Expands 1-bit rows to black and white 24-bit pixels by table lookup, converts single rows
 * between bit depths, and reduces a bitmap of one or two colours to 1 bit. Both whole-bitmap
 * expanders check their arguments, size the destination, then pass each row to the same row
 * expander and report progress. The two-colour reduction builds its bits in one scan and relies on
 * the bitmap complement to put the darker colour at bit 0. The start-up step must run before the
 * clipboard format number is used.
 */
#include "imaging/routines/convhelpers.h"

#include <array>
#include <cmath>
#include <cstring>

#include "imaging/model/bitmapaccess.h"
#include "imaging/model/containers.h"
#include "imaging/model/libinit.h"
#include "imaging/routines/graphfilter.h"
#include "imaging/routines/pixelhelpers.h"
#include "imaging/routines/quantizer.h"
#include "platform/services/clipboard.h"

namespace ie {

namespace {

constexpr std::array<std::array<uint8_t, 24>, 256> MakeExpansionTable() {
  std::array<std::array<uint8_t, 24>, 256> t{};
  for (int b = 0; b < 256; ++b)
    for (int bit = 0; bit < 8; ++bit) {
      const uint8_t v = (b & (0x80 >> bit)) ? 255 : 0;
      // Each pixel takes three equal bytes, so byte 0xA0 (bits 0 and 2 from the left) gives 255 in
      // bytes 0-2 and 6-8 and 0 elsewhere.
      for (int c = 0; c < 3; ++c) t[static_cast<size_t>(b)][static_cast<size_t>(bit * 3 + c)] = v;
    }
  return t;
}

// Truncates to a whole percentage. With per1 = 100 / (rows + 0.5), four rows report 22, 44, 66 and
// 88; the last row stays below 100.
void Report(TProgressRec& Progress, int32_t Row) {
  if (Progress.fOnProgress) Progress.fOnProgress(Progress.Sender, static_cast<int32_t>((Row + 1) * Progress.per1));
}

}  // namespace

// Declared extern in the header, so the compile-time table has one
// definition for the whole program.
constexpr std::array<std::array<uint8_t, 24>, 256> IEExpansionTable = MakeExpansionTable();

void IEBuildExpansionTable() {}

uint32_t IERawClipboardFormat = 0;

void IEProcStartup() {
  IEBuildExpansionTable();
  IERawClipboardFormat = RegisterClipboardFormat("REDARAZ RAW FORMAT");
  IEInitFilterPresets();
}

void IEProcShutdown() { IEFreeFilterPresets(); }

void IEExpand1BitRowTo24(const uint8_t* Source, TRGB* Dest, int32_t Width) {
  if (Width <= 0) return;
  auto* d = reinterpret_cast<uint8_t*>(Dest);
  const int32_t whole = Width / 8;
  for (int32_t i = 0; i < whole; ++i, d += 24) std::memcpy(d, IEExpansionTable[Source[i]].data(), 24);
  // The partial byte is read only when pixels remain, so a width divisible by 8 never reads past
  // the row. Width 10 copies 24 bytes, then 6, leaving the bytes after the tenth pixel untouched.
  if (const int32_t rest = Width % 8)
    std::memcpy(d, IEExpansionTable[Source[whole]].data(), static_cast<size_t>(3 * rest));
}

void IEExpand1BitTo24(TIEBitmap* Source, TIEBitmap* Dest, TProgressRec& Progress) {
  // Source and Dest must differ because Allocate gives Dest a new format and size before the
  // source rows are read.
  if (!Source || !Dest || Source == Dest || Source->IsEmpty() || Source->PixelFormat() != ie1g) return;
  const int32_t W = Source->Width(), H = Source->Height();
  if (!Dest->Allocate(W, H, ie24RGB)) return;
  Progress.per1 = 100 / (H + 0.5);
  AccessScope sa(Source, TIEDataAccess{iedRead});
  AccessScope da(Dest, TIEDataAccess{iedWrite});
  for (int32_t y = 0; y < H; ++y) {
    const auto* s = static_cast<const uint8_t*>(Source->GetScanLine(y));
    auto* d = static_cast<TRGB*>(Dest->GetScanLine(y));
    if (s && d) IEExpand1BitRowTo24(s, d, W);
    Report(Progress, y);
  }
}

void IEConvertTBitmap1To24(TBitmap* Source, TBitmap* Dest, TProgressRec& Progress) {
  if (!Source || !Dest || Source == Dest || Source->PixelFormat() != pf1bit) return;
  const int32_t W = Source->Width(), H = Source->Height();
  // The format is changed while the bitmap is 1 x 1, so the full-size raster is only requested
  // once pf24bit is set.
  Dest->SetSize(1, 1);
  Dest->SetPixelFormat(pf24bit);
  Dest->SetSize(W, H);
  Progress.per1 = 100 / (H + 0.5);
  for (int32_t y = 0; y < H; ++y) {
    IEExpand1BitRowTo24(Source->ScanLine(y), reinterpret_cast<TRGB*>(Dest->ScanLine(y)), W);
    Report(Progress, y);
  }
}

int32_t IEConvertRowBitDepth(const void* SourceRow, void* DestRow, int32_t SourceBits, TIEQuantizer* Quantizer,
                             const TRGB* Palette, int32_t Width, int32_t DestBits) {
  if (Width < 0) Width = 0;
  int32_t result = 0;
  switch (DestBits) {
    // The sum is formed in 64 bits because Width + 7 could overflow 32 bits; ten pixels give 17 /
    // 8 = 2 bytes.
    case 1: result = static_cast<int32_t>((static_cast<int64_t>(Width) + 7) / 8); break;
    case 4: result = static_cast<int32_t>((static_cast<int64_t>(Width) + 1) / 2); break;
    case 8: result = Width; break;
    case 24: result = static_cast<int32_t>(std::min<int64_t>(INT32_MAX, 3 * static_cast<int64_t>(Width))); break;
    default: return 0;
  }
  const auto* s = static_cast<const uint8_t*>(SourceRow);
  auto* d = static_cast<uint8_t*>(DestRow);
  auto nibble = [&](int32_t x) -> uint8_t { return (x & 1) ? (s[x / 2] & 0x0F) : (s[x / 2] >> 4); };
  // Merges one pixel into its half of the byte and keeps the other half: x = 3 with v = 5 ORs 0x05
  // into d[1], x = 2 ORs 0x50. Bits already set there stay set.
  auto orNibble = [&](int32_t x, uint8_t v) {
    d[x / 2] = static_cast<uint8_t>(d[x / 2] | ((x & 1) ? (v & 0x0F) : (v << 4)));
  };
  auto putRGB = [&](int32_t x, const TRGB& c) { std::memcpy(d + 3 * static_cast<int64_t>(x), &c, 3); };
  auto srcRGB = [&](int32_t x) {
    TRGB c;
    std::memcpy(&c, s + 3 * static_cast<int64_t>(x), 3);
    return c;
  };
  // Equal depths copy whole bytes, including unused bits in the last one; memmove allows the two
  // rows to overlap.
  if (SourceBits == DestBits && SourceBits != 32) {
    std::memmove(d, s, static_cast<size_t>(result));
    return result;
  }
  switch (SourceBits) {
    case 1:
      for (int32_t x = 0; x < Width; ++x) {
        const bool bit = IEGetBit(s, x);
        if (DestBits == 4) {
          if (bit) orNibble(x, 1);
        } else if (DestBits == 8) {
          d[x] = bit ? 1 : 0;
        } else if (DestBits == 24 && Palette) {
          putRGB(x, Palette[bit ? 1 : 0]);
        }
      }
      break;
    case 4:
      for (int32_t x = 0; x < Width; ++x) {
        // Indexes are widened unchanged and need no palette; only the 24-bit destination looks
        // colours up.
        if (DestBits == 8)
          d[x] = nibble(x);
        else if (DestBits == 24 && Palette)
          putRGB(x, Palette[nibble(x)]);
      }
      break;
    case 8:
      if (DestBits == 1) {
        std::memset(d, 0, static_cast<size_t>(result));
        for (int32_t x = 0; x < Width; ++x)
          if (s[x] != 0) IESetBit(d, x, true);
      } else if (DestBits == 24 && Palette) {
        for (int32_t x = 0; x < Width; ++x) putRGB(x, Palette[s[x]]);
      }
      break;
    case 24:
      if (!Quantizer) break;
      for (int32_t x = 0; x < Width; ++x) {
        const int32_t idx = Quantizer->GetRGBIndex(srcRGB(x));
        // A 4-bit destination keeps just the low four bits of the index, so the quantizer's
        // indexes need to be within 0 to 15.
        if (DestBits == 4)
          orNibble(x, static_cast<uint8_t>(idx));
        else if (DestBits == 8)
          d[x] = static_cast<uint8_t>(idx);
      }
      break;
    case 32:
      // The first three bytes of each four-byte pixel are copied and the fourth is dropped.
      if (DestBits == 24)
        for (int32_t x = 0; x < Width; ++x)
          std::memcpy(d + 3 * static_cast<int64_t>(x), s + 4 * static_cast<int64_t>(x), 3);
      break;
    default: break;
  }
  return result;
}

std::unique_ptr<TIEBitmap> IEConvertTwoColorsTo1Bit(TIEBitmap* Bitmap, TRGB& Color1, TRGB& Color2) {
  if (!Bitmap || Bitmap->IsEmpty()) return nullptr;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  auto out = std::make_unique<TIEBitmap>();
  out->SetLocation(ieMemory);
  if (!out->Allocate(W, H, ie1g)) return nullptr;
  THash1 colors(13);
  int32_t found = 0;
  for (int32_t y = 0; y < H; ++y) {
    // A third colour already rules out a result, so the scan stops at the next row; the row being
    // scanned is still finished.
    if (colors.nkeys > 2) break;
    auto* row = static_cast<uint8_t*>(out->GetScanLine(y));
    std::memset(row, 0, static_cast<size_t>(out->RowLen()));
    for (int32_t x = 0; x < W; ++x) {
      const TRGB c = Bitmap->GetPixels(x, y);
      // Red, green and blue occupy separate bytes of the key, so different colours never share
      // one. The very first pixel sets Color1 before the comparison below, so the caller's initial
      // values have no effect.
      if (colors.Insert(c.r * 65536 + c.g * 256 + c.b)) {
        if (found == 0)
          Color1 = c;
        else if (found == 1)
          Color2 = c;
        ++found;
      }
      if (!(c == Color1)) IESetBit(row, x, true);
    }
  }
  if (colors.nkeys == 1) {
    // One colour: it is entry 0 (every bit 0) with white beside it, or
    // white is entry 1 (every bit 1) beside black.
    const TRGB white{255, 255, 255};
    if (Color1 == white) {
      Color1 = TRGB{0, 0, 0};
      IEInvertBitmapBits(out.get());
    }
    Color2 = white;
    return out;
  }
  if (colors.nkeys != 2) return nullptr;
  auto gray = [](const TRGB& c) {
    return std::nearbyint((c.r * IEGrayWeightRed + c.g * IEGrayWeightGreen + c.b * IEGrayWeightBlue) / 100.0);
  };
  // Bits and colours must change together to keep each pixel's colour. If white appears first and
  // black second, white starts as bit 0; the complement and the swap make black bit 0 and white
  // bit 1. The strict comparison leaves equal rounded greys alone.
  if (gray(Color2) < gray(Color1)) {
    IEInvertBitmapBits(out.get());
    std::swap(Color1, Color2);
  }
  return out;
}

void IEInvertBytes(void* Buffer, int64_t Count) {
  auto* p = static_cast<uint8_t*>(Buffer);
  // The complement is computed as an int, and the cast keeps its low byte: 0xF0 becomes 0x0F. A
  // zero or negative Count changes nothing.
  for (int64_t i = 0; i < Count; ++i) p[i] = static_cast<uint8_t>(~p[i]);
}

void IEInvertBitmapBits(TIEBitmap* Bitmap) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  AccessScope access(Bitmap, TIEDataAccess{iedRead, iedWrite});
  // The full row length includes any padding, so those bits flip too; a second call restores every
  // byte.
  const int64_t n = Bitmap->RowLen();
  for (int32_t y = 0; y < Bitmap->Height(); ++y)
    if (void* row = Bitmap->GetScanLine(y)) IEInvertBytes(row, n);
}

}  // namespace ie
