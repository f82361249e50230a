// The icon and cursor probes, the image counter and the readers.
#include <algorithm>
#include <array>
#include <vector>

#include "imaging/formats/bmp/bmp.h"
#include "imaging/formats/bmp/bmp_p.h"
#include "imaging/formats/bmp/ico.h"
#include "imaging/io/codechooks.h"
#include "imaging/routines/pixelhelpers.h"

namespace ie {

using namespace bmpdetail;

namespace {

// The largest side of a bitmap entry; larger icons are PNG entries.
constexpr int64_t kMaxIconSide = 2048;

// Walks the whole directory, not just its header, because six bytes alone match too many other
// files. An exception from the stream counts as no match.
bool DetectDirectory(TStream* Stream, uint16_t Type) {
  try {
    // The header's 6 bytes and one entry's 16 make 22, so 23 is the least that leaves a byte for
    // an image.
    if (Stream->Size() < 23) return false;
    TIEStreamPositionKeeper keep(Stream);
    // Image offsets count from the directory's start, as the reader takes them.
    const int64_t start = Stream->Position();
    uint8_t h[6];
    if (!ReadExact(Stream, h, 6) || GetU16(h) != 0 || GetU16(h + 2) != Type || GetU16(h + 4) == 0) return false;
    const int count = GetU16(h + 4);
    for (int i = 0; i < count; ++i) {
      uint8_t e[16];
      if (!ReadExact(Stream, e, 16) || e[3] != 0 || GetU32(e + 8) == 0) return false;
      // An image cannot begin inside the entries read so far: after the second entry the position
      // is 6 + 32 = 38, so its offset must be 38 or more.
      if (static_cast<int64_t>(GetU32(e + 12)) < Stream->Position() - start) return false;
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// One 16-byte directory entry. Built from null it is all zeros, as Decode needs for a resource,
// which has no directory; a zero side then means that the size comes from elsewhere.
struct TEntry {
  uint8_t Width = 0, Height = 0, Colours = 0;
  uint16_t Planes = 0, BitCount = 0;  // a cursor's hot spot
  uint32_t Bytes = 0, Offset = 0;
  explicit TEntry(const uint8_t* e = nullptr) {
    if (!e) return;
    Width = e[0];
    Height = e[1];
    Colours = e[2];
    Planes = GetU16(e + 4);
    BitCount = GetU16(e + 6);
    Bytes = GetU32(e + 8);
    Offset = GetU32(e + 12);
  }
};

// Reads one image for both formats: finds it through the directory, or directly in a resource,
// settles depth and size, fills IOParams, then decodes colour rows and AND rows into Bitmap and
// AlphaMask. For a bitmap image ParamsOnly stops before anything is allocated. Damage is reported
// through IECodecFail and ends the read.
void Decode(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, bool ParamsOnly, TProgressRec& Progress,
            std::unique_ptr<TIEMask>& AlphaMask, bool IgnoreAlpha, bool Cursor) {
  const int64_t start = Stream->Position();
  if (start < 0) return IECodecFail(Progress, IEReasonDamaged);
  const bool resource = IOParams.IsResource();
  TEntry entry;
  // A side byte of 0 in a cursor's entry stands for 256, so that is the default. An icon's size is
  // settled further down from entry and header.
  int64_t width = Cursor ? 256 : 0, height = Cursor ? 256 : 0;

  // A cursor resource puts its hot spot in four bytes ahead of the image header; an icon resource
  // starts with the header itself.
  if (resource && Cursor) {
    uint8_t hot[4];
    if (!ReadExact(Stream, hot, 4)) return IECodecFail(Progress, IEReasonCut);
    IOParams.SetCUR_XHotSpot(GetU16(hot));
    IOParams.SetCUR_YHotSpot(GetU16(hot + 2));
  }
  if (!resource) {
    uint8_t h[6];
    if (!ReadExact(Stream, h, 6)) return IECodecFail(Progress, IEReasonCut);
    // A plain bitmap under an icon's name goes to the bitmap reader, from its first byte and with
    // the length that remains.
    if (!Cursor && h[0] == 'B' && h[1] == 'M') {
      Stream->Seek(start, soBeginning);
      IEDecodeBMP(Stream, Bitmap, Stream->Size() - start, IOParams, Progress, ParamsOnly, false, AlphaMask,
                  IgnoreAlpha);
      return;
    }
    const int32_t count = GetU16(h + 4);
    // Data that are no icon or cursor directory (another format under an
    // icon's name) hold no image to read.
    if (GetU16(h) != 0 || (GetU16(h + 2) != 1 && GetU16(h + 2) != 2) || count == 0)
      return IECodecFail(Progress, IEReasonNotFormat);
    const int32_t index = Cursor ? IOParams.CUR_ImageIndex() : IOParams.ICO_ImageIndex();
    if (index < 0 || index >= count) return;
    IOParams.SetImageCount(count);
    // The count is a 16-bit value, so the directory takes at most 65535 * 16 bytes, just under 1
    // MiB.
    std::vector<uint8_t> dir(static_cast<size_t>(count) * 16);
    if (!ReadExact(Stream, dir.data(), static_cast<int64_t>(dir.size()))) return IECodecFail(Progress, IEReasonCut);
    if (!Cursor) {
      IOParams.ICO_Sizes = {};
      IOParams.ICO_BitCount = {};
      // Only the first 16 entries are listed in IOParams, while the image index may point past
      // them. Entries with a zero side keep their zeros.
      for (int32_t i = 0; i < std::min(count, 16); ++i) {
        const TEntry e(dir.data() + 16 * i);
        if (e.Width == 0 || e.Height == 0) continue;
        IOParams.ICO_Sizes[i] = TSize{e.Width, e.Height};
        // Without a bit count the number of colours gives the depth, 16 colours making 4 bits;
        // with neither, 24 is assumed.
        IOParams.ICO_BitCount[i] = e.BitCount != 0 ? e.BitCount : (e.Colours != 0 ? IECeilLog2(e.Colours) : 24);
      }
    }
    entry = TEntry(dir.data() + 16 * index);
    if (Cursor) {
      if (entry.Width) width = entry.Width;
      if (entry.Height) height = entry.Height;
      // In a cursor's entry these two words hold the hot spot, not planes and depth.
      IOParams.SetCUR_XHotSpot(entry.Planes);
      IOParams.SetCUR_YHotSpot(entry.BitCount);
    }
    // Offsets count from the directory, not from the stream's beginning, so an icon embedded in a
    // larger stream is found too.
    Stream->Seek(start + entry.Offset, soBeginning);
  }

  // The image's header, or a PNG stream.
  uint8_t bih[40];
  if (!ReadExact(Stream, bih, 40)) return IECodecFail(Progress, IEReasonCut);
  static const uint8_t pngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  if (!Cursor && std::memcmp(bih, pngSignature, 8) == 0) {
    // The signature was read as part of the 40 header bytes, so the stream steps back for the PNG
    // reader to see it.
    Stream->Seek(-40, soCurrent);
    IEFormatRead(ioPNG, Stream, Bitmap, IOParams, Progress, false);
    return;
  }
  const int32_t hdrWidth = GetI32(bih + 4), hdrHeight = GetI32(bih + 8);
  const uint32_t hdrBits = GetU16(bih + 14), hdrColoursUsed = GetU32(bih + 32);
  // A resource has no directory, so its size comes from the header, whose height counts colour and
  // AND rows together: 64 means 32 pixels.
  if (resource) {
    if (!Cursor) {
      IOParams.SetImageIndex(0);
      IOParams.ICO_Sizes[0] = TSize{hdrWidth, hdrHeight / 2};
      // A side of 256 becomes 0 in a byte, which the size step below takes as a request for the
      // header's value.
      entry.Width = static_cast<uint8_t>(hdrWidth);
      entry.Height = static_cast<uint8_t>(hdrHeight / 2);
    } else {
      width = hdrWidth;
      height = hdrHeight / 2;
    }
  }
  const int32_t ppmX = GetI32(bih + 24), ppmY = GetI32(bih + 28);
  IECodecSetReadDpi(IOParams, ppmX > 0 ? PelsPerMetreToDpi(ppmX) : 0, ppmY > 0 ? PelsPerMetreToDpi(ppmY) : 0);

  // Bit count.
  int64_t bits = Cursor ? hdrBits : (hdrBits != 0 ? hdrBits : entry.BitCount);
  if (bits == 0) {
    if (entry.Colours == 0) return IECodecFail(Progress, IEReasonDamaged);
    bits = IECeilLog2(entry.Colours);
  }
  if (Cursor) {
    IOParams.SetBitsPerSample(static_cast<int32_t>(bits));
    IOParams.SetSamplesPerPixel(1);
  } else {
    // An icon with a palette reports one sample of its depth, 24 bits report three samples of 8
    // and 32 bits four.
    IOParams.SetBitsPerSample(bits <= 8 ? static_cast<int32_t>(bits) : 8);
    IOParams.SetSamplesPerPixel(bits <= 8 ? 1 : (bits == 32 ? 4 : 3));
  }

  // Size: the entry's bytes (0 = the header's), the header winning over a
  // differing entry when it is plausible.
  if (!Cursor) {
    // An entry of 32 x 32 over a header of 48 x 96 gives 48 x 48. An entry of 0 x 0 over 256 x 512
    // gives 256 x 256.
    width = entry.Width != 0 ? entry.Width : hdrWidth;
    height = entry.Height != 0 ? entry.Height : (hdrHeight >> 1);
    if (entry.Width != 0 && entry.Width != hdrWidth && hdrWidth > 0 && hdrWidth < 2048 && hdrHeight < 2048) {
      width = hdrWidth;
      height = hdrHeight >> 1;
    }
  }
  // The sides are bounded before the casts and buffer sizes that follow: at 2048 x 2048 and 32
  // bits the colour rows take 16 MiB.
  const bool known = bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32;
  if (!known || width <= 0 || height <= 0 || width > kMaxIconSide || height > kMaxIconSide)
    return IECodecFail(Progress, IEReasonUnsupported);
  const int32_t w = static_cast<int32_t>(width), h = static_cast<int32_t>(height), bc = static_cast<int32_t>(bits);
  // Rows are padded to 32 bits: 17 pixels of 24 bits need 51 bytes and take 52, and their AND row
  // takes 4.
  const int64_t rowLen = IEBitmapRowLen(w, bc, 32), andRowLen = IEBitmapRowLen(w, 1, 32);

  // Colour table: 256 entries, zero past the file's own.
  std::array<TRGB, 256> palette{};
  int32_t tableCount = 0;
  if (bc <= 8) {
    const int32_t full = 1 << bc;
    if (Cursor)
      tableCount = entry.Colours != 0 ? (entry.Colours == 255 ? 256 : entry.Colours) : full;
    else
      tableCount = hdrColoursUsed != 0 && hdrColoursUsed <= static_cast<uint32_t>(full)
                       ? static_cast<int32_t>(hdrColoursUsed)
                       : full;
    // The cut keeps the table within the depth and within raw: a 4-bit cursor whose entry says 255
    // colours goes from 256 to 16.
    tableCount = std::min(tableCount, full);
    uint8_t raw[256 * 4];
    // A table cut short is filled with zeros here; the colour rows after it then come up short and
    // end the read.
    ReadZeroFilled(Stream, raw, 4 * tableCount);
    for (int32_t k = 0; k < tableCount; ++k) palette[k] = TRGB{raw[4 * k], raw[4 * k + 1], raw[4 * k + 2]};
    IOParams.FreeColorMap();
    IOParams.SetColorMap(palette.data(), tableCount);
  }
  // The size is set before the ParamsOnly exit, so a caller who wants no pixels still gets it.
  IOParams.SetWidth(w);
  IOParams.SetHeight(h);
  IOParams.SetOriginalWidth(w);
  IOParams.SetOriginalHeight(h);
  if (ParamsOnly) return;

  const bool native = !Cursor && IOParams.IsNativePixelFormat() && (bc == 4 || bc == 8);
  // A 1-bit entry is black and white when its table is; other tables give
  // their colours.
  const bool twoColours = bc == 1 && IEOneBitTableIsColour(palette.data(), tableCount);
  const TIEPixelFormat pf = bc == 1 && !twoColours ? ie1g : (native ? ie8p : ie24RGB);
  if (!IECodecAllocate(Bitmap, w, h, pf)) return IECodecFail(Progress, IEReasonTooLarge);
  if (native) {
    // All 16 or 256 entries are set, even if the file's table is shorter, because a pixel may hold
    // any index of its depth; those past the table are black.
    Bitmap->SetPaletteUsed(1 << bc);
    for (int32_t k = 0; k < (1 << bc); ++k) Bitmap->SetPalette(k, palette[k]);
  }
  // The pointer stays null when alpha is ignored, and the pixel loop tests it before each write.
  TIEMask* mask = nullptr;
  if (!IgnoreAlpha) {
    if (!AlphaMask) AlphaMask = std::make_unique<TIEMask>();
    AlphaMask->AllocateBits(w, h, 8);
    AlphaMask->Fill(255);
    AlphaMask->SetFull(false);
    mask = AlphaMask.get();
  }

  // The colour rows, then the AND rows (bottom row first, bit 1 =
  // transparent). Data that end before the colour rows do, or before the
  // AND rows of a palette entry (its only transparency), are a picture cut
  // short: refused, as every reader refuses one. 24- and 32-bit entries
  // may come without AND rows.
  std::vector<uint8_t> colour(static_cast<size_t>(rowLen * h));
  if (ReadZeroFilled(Stream, colour.data(), static_cast<int64_t>(colour.size())) <
      static_cast<int64_t>(colour.size()))
    return IECodecFail(Progress, IEReasonCut);
  std::vector<uint8_t> andBits(static_cast<size_t>(andRowLen * h), 0);
  bool useAnd = true;
  // If any fourth byte is set, the 32-bit image carries its own alpha and the AND rows are not
  // used.
  bool allAlphaZero = true;
  if (bc == 32)
    for (int64_t i = 3; i < static_cast<int64_t>(colour.size()); i += 4)
      if (colour[static_cast<size_t>(i)] != 0) {
        allAlphaZero = false;
        break;
      }
  if (bc == 24 || bc == 32) {
    // A negative result does not rule the AND rows out; the read below then decides. A 32 x 32
    // image needs 32 rows of 4 bytes, 128 in all.
    const int64_t left = BytesLeft(Stream);
    useAnd = (bc == 24 || allAlphaZero) && (left < 0 || left >= andRowLen * h);
  }
  if (useAnd && ReadZeroFilled(Stream, andBits.data(), static_cast<int64_t>(andBits.size())) <
                    static_cast<int64_t>(andBits.size())) {
    if (bc < 24) return IECodecFail(Progress, IEReasonCut);
    useAnd = false;
  }
  const TRGB background = Cursor ? IOParams.CUR_Background() : IOParams.ICO_Background();
  // 1 bit black and white: bit 1 is white in the bitmap, so a table of
  // white, black has its bits inverted.
  const bool invertBits = pf == ie1g && tableCount >= 2 && palette[0] == TRGB{255, 255, 255};

  for (int32_t r = 0; r < h; ++r) {
    // The file's first row is the picture's last: with h = 32, r = 0 goes to y = 31. The AND rows
    // run in the same order, so r serves both.
    const int32_t y = h - 1 - r;
    const uint8_t* src = colour.data() + rowLen * r;
    const uint8_t* andRow = andBits.data() + andRowLen * r;
    auto* dst = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
    auto* mrow = mask ? static_cast<uint8_t*>(mask->GetScanLine(y)) : nullptr;
    for (int32_t x = 0; x < w; ++x) {
      const bool transparent = useAnd && IEGetBit(andRow, x);
      // A 32-bit image without AND rows is skipped here and gets its mask from the fourth byte
      // below.
      if (mrow && (bc != 32 || useAnd)) mrow[x] = transparent ? 0 : 255;
      switch (bc) {
        case 1:
          if (!twoColours) {
            bool bit = IEGetBit(src, x) != invertBits;
            if (transparent && background == TRGB{255, 255, 255}) bit = !bit;
            IESetBit(dst, x, bit);
            break;
          }
          [[fallthrough]];  // a colour table: as 4 and 8 bits
        case 4:
        case 8: {
          // Two 4-bit pixels share a byte, the left one in the upper half: 0x2F gives 2 at x = 0
          // and 15 at x = 1.
          const uint8_t index = bc == 1   ? (IEGetBit(src, x) ? 1 : 0)
                                : bc == 8 ? src[x]
                                          : ((x & 1) ? src[x >> 1] & 0x0F : src[x >> 1] >> 4);
          // Palette output keeps a transparent pixel's index, so its transparency is found in the
          // mask alone; 24-bit output shows the background colour there.
          if (native) {
            dst[x] = index;
          } else {
            const TRGB c = transparent ? background : palette[index];
            dst[3 * x] = c.b;
            dst[3 * x + 1] = c.g;
            dst[3 * x + 2] = c.r;
          }
          break;
        }
        // File and bitmap both hold blue, green, red, so true-colour pixels are copied as they
        // are, without the background colour.
        case 24: std::memcpy(dst + 3 * x, src + 3 * x, 3); break;
        case 32:
          std::memcpy(dst + 3 * x, src + 4 * x, 3);
          if (mrow && !useAnd) mrow[x] = src[4 * x + 3];
          break;
        default: break;
      }
    }
  }
  if (mask && !Cursor) {
    // SyncFull has to come before Full is asked, as the flag was set to false at allocation and
    // the rows were written directly. An opaque icon then returns no mask, while a cursor keeps
    // its own.
    mask->SyncFull();
    if (mask->Full()) AlphaMask.reset();
  }
}

}  // namespace

// The type word is 1 for icons and 2 for cursors. Only these probes tell them apart; Decode takes
// either.
bool IEDetectICO(TStream* Stream) { return DetectDirectory(Stream, 1); }
bool IEDetectCUR(TStream* Stream) { return DetectDirectory(Stream, 2); }

// Gives the header's count word, or 0 when six bytes cannot be had; neither the type nor the
// entries are looked at.
int32_t IECountICOStreamImages(TStream* Stream) {
  uint8_t h[6];
  if (!IECodecPeek(Stream, h, 6)) return 0;
  return GetU16(h + 4);
}

void IEDecodeICO(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, bool ParamsOnly, TProgressRec& Progress,
                 std::unique_ptr<TIEMask>& AlphaMask, bool IgnoreAlpha) {
  Decode(Stream, Bitmap, IOParams, ParamsOnly, Progress, AlphaMask, IgnoreAlpha, false);
}

void IEDecodeCUR(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, bool ParamsOnly, TProgressRec& Progress,
                 std::unique_ptr<TIEMask>& AlphaMask, bool IgnoreAlpha) {
  Decode(Stream, Bitmap, IOParams, ParamsOnly, Progress, AlphaMask, IgnoreAlpha, true);
}

}  // namespace ie
