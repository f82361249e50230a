// The BMP reader: file header, the core (OS/2 1.x) and the longer info
// headers, colour tables, bit fields, 1/4/8/16/24/32-bit rows and the
// run-length decoders.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imaging/formats/bmp/bmp.h"
#include "imaging/formats/bmp/bmp_p.h"
#include "imaging/routines/convhelpers.h"
#include "imaging/routines/pixelhelpers.h"
#include "platform/graphics/bitmap.h"

namespace ie {

using namespace bmpdetail;

bmpdetail::TBitField::TBitField(uint32_t m) : Mask(m), Length(IEBitMaskLength(m)) {
  if (m != 0) Shift = __builtin_ctz(m);
}

namespace {

constexpr uint32_t kBI_RGB = 0, kBI_RLE8 = 1, kBI_RLE4 = 2, kBI_BITFIELDS = 3;
// Run-length pictures: the bitmap a file may ask for whatever its data
// holds, and the bytes of bitmap a byte of data may stand for beyond it.
constexpr int64_t kRleUnbackedBytes = int64_t{64} << 20;
constexpr int64_t kRleMaxRatio = 2048;

// Progress before stored row n of an uncompressed image; false when the
// abort flag says stop.
bool RowProgress(TProgressRec& Progress, int32_t n, int32_t& Last) {
  if (Progress.fOnProgress) {
    const int32_t p = static_cast<int32_t>(n * Progress.per1);
    if (p != Last) {
      Progress.fOnProgress(Progress.Sender, p);
      Last = p;
    }
  }
  return !IECodecAborting(Progress);
}

void PutColour(uint8_t* Row, int32_t x, const TRGB& c) {
  Row[3 * x] = c.b;
  Row[3 * x + 1] = c.g;
  Row[3 * x + 2] = c.r;
}

// The four run-length forms over the platform's decoder: each row it hands
// over goes to bitmap row |Flip - (Height - 1 - n)| as indices or as colours
// (skipped pixels are index 0 either way). After a row that has one after it,
// progress is reported as Trunc((n + 2) x per1) (Height minus the next row's
// number from the bottom) and a set abort flag ends decoding. Returns the rows
// handed over; the others keep the allocated content. DataEnded (when given)
// tells whether the data ended before the picture did.
int32_t DecodeRLE(TIEBitmap* Bitmap, const uint8_t* Data, int64_t DataSize, const TRGB* ColorMap,
                  TProgressRec& Progress, int32_t Flip, bool Four, bool Index, bool* DataEnded = nullptr) {
  if (DataEnded) *DataEnded = false;
  const int32_t width = Bitmap->Width(), height = Bitmap->Height();
  if (width <= 0 || height <= 0) return 0;
  if (!Data || DataSize <= 0) {
    if (DataEnded) *DataEnded = true;
    return 0;
  }
  return plat::DecodeRunLengthDIB(Data, DataSize, Four, width, height, [&](int32_t n, const uint8_t* indexes) {
    auto* out = static_cast<uint8_t*>(Bitmap->GetScanLine(std::abs(Flip - (height - 1 - n))));
    if (Index) {
      std::memcpy(out, indexes, static_cast<size_t>(width));
    } else {
      for (int32_t x = 0; x < width; ++x) PutColour(out, x, ColorMap[indexes[x]]);
    }
    if (n + 1 >= height) return true;
    if (Progress.fOnProgress) Progress.fOnProgress(Progress.Sender, static_cast<int32_t>((n + 2) * Progress.per1));
    return !IECodecAborting(Progress);
  }, DataEnded);
}

}  // namespace

void IEDecodeRLE4ToRGB(TIEBitmap* Bitmap, const uint8_t* Data, int64_t DataSize, const TRGB* ColorMap,
                       TProgressRec& Progress, int32_t Flip) {
  DecodeRLE(Bitmap, Data, DataSize, ColorMap, Progress, Flip, true, false);
}
void IEDecodeRLE8ToRGB(TIEBitmap* Bitmap, const uint8_t* Data, int64_t DataSize, const TRGB* ColorMap,
                       TProgressRec& Progress, int32_t Flip) {
  DecodeRLE(Bitmap, Data, DataSize, ColorMap, Progress, Flip, false, false);
}
void IEDecodeRLE4ToIndex(TIEBitmap* Bitmap, const uint8_t* Data, int64_t DataSize, const TRGB* ColorMap,
                         TProgressRec& Progress, int32_t Flip) {
  DecodeRLE(Bitmap, Data, DataSize, ColorMap, Progress, Flip, true, true);
}
void IEDecodeRLE8ToIndex(TIEBitmap* Bitmap, const uint8_t* Data, int64_t DataSize, const TRGB* ColorMap,
                         TProgressRec& Progress, int32_t Flip) {
  DecodeRLE(Bitmap, Data, DataSize, ColorMap, Progress, Flip, false, true);
}

void IEDecodeBMP(TStream* Stream, TIEBitmap* Bitmap, int64_t BlockSize, TIOParamsVals& IOParams, TProgressRec& Progress,
                 bool ParamsOnly, bool IsDIB, std::unique_ptr<TIEMask>& AlphaMask, bool IgnoreAlpha) {
  const int64_t start = Stream->Position();
  if (start < 0) return IECodecFail(Progress, IEReasonDamaged);

  // File header, or the one a headerless bitmap stands for.
  uint32_t dataOffset = 0;
  if (!IsDIB && !IOParams.IsResource()) {
    uint8_t fh[14];
    if (!ReadExact(Stream, fh, 14) || GetU16(fh) != 0x4D42) return IECodecFail(Progress, IEReasonNotFormat);
    const uint32_t fileSize = GetU32(fh + 2);
    if (fileSize != 0 && BlockSize <= 0) BlockSize = fileSize;
    dataOffset = GetU32(fh + 10);
  } else if (BlockSize <= 0) {
    BlockSize = Stream->Size();
  }

  // Info header.
  const int64_t headerPos = Stream->Position();
  uint8_t sizeField[4];
  if (!ReadExact(Stream, sizeField, 4)) return IECodecFail(Progress, IEReasonCut);
  const uint32_t headerSize = GetU32(sizeField);
  const bool core = headerSize == 12;
  if (!core && (headerSize < 16 || headerSize > 0x10000)) return IECodecFail(Progress, IEReasonDamaged);
  uint8_t h[64] = {};
  std::memcpy(h, sizeField, 4);
  const int64_t want = std::min<int64_t>(core ? 12 : 64, headerSize) - 4;
  if (ReadZeroFilled(Stream, h + 4, want) < std::min<int64_t>(want, 12)) return IECodecFail(Progress, IEReasonCut);
  Stream->Seek(headerPos + headerSize, soBeginning);

  int64_t width, height;
  bool topDown = false;
  uint32_t bitCount, compression = kBI_RGB, imageSize = 0, coloursUsed = 0;
  int32_t ppmX = 0, ppmY = 0;
  if (core) {
    width = GetU16(h + 4);
    height = GetU16(h + 6);
    bitCount = GetU16(h + 10);
  } else {
    width = GetI32(h + 4);
    height = GetI32(h + 8);
    bitCount = GetU16(h + 14);
    compression = GetU32(h + 16);
    imageSize = GetU32(h + 20);
    ppmX = GetI32(h + 24);
    ppmY = GetI32(h + 28);
    coloursUsed = GetU32(h + 32);
    if (height < 0) {
      topDown = true;
      height = -height;
    }
  }
  if (width < 0 || height > INT32_MAX) return IECodecFail(Progress, IEReasonDamaged);

  // Bit fields: inside headers of 52 bytes and more, else the 12 bytes after
  // the header.
  uint32_t masks[4] = {0, 0, 0, 0};
  if (!core && compression == kBI_BITFIELDS) {
    if (headerSize >= 52) {
      for (int k = 0; k < 3; ++k) masks[k] = GetU32(h + 40 + 4 * k);
      if (headerSize >= 56) masks[3] = GetU32(h + 52);
    } else {
      uint8_t m[12];
      if (!ReadExact(Stream, m, 12)) return IECodecFail(Progress, IEReasonCut);
      for (int k = 0; k < 3; ++k) masks[k] = GetU32(m + 4 * k);
    }
  } else if (bitCount == 16) {
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  }

  // Colour table: always 256 entries here, zero past the file's own.
  std::array<TRGB, 256> palette{};
  int32_t tableCount = 0;
  if (core) {
    if (bitCount <= 8) {
      tableCount = 1 << bitCount;
      uint8_t raw[256 * 3];
      ReadZeroFilled(Stream, raw, tableCount * 3);
      for (int32_t k = 0; k < tableCount; ++k) palette[k] = TRGB{raw[3 * k], raw[3 * k + 1], raw[3 * k + 2]};
    }
  } else {
    if (coloursUsed > 256) coloursUsed = 0;
    if (coloursUsed == 0 && bitCount <= 8) coloursUsed = 1u << bitCount;
    tableCount = static_cast<int32_t>(coloursUsed);
    uint8_t raw[256 * 4];
    ReadZeroFilled(Stream, raw, tableCount * 4);
    for (int32_t k = 0; k < tableCount; ++k) palette[k] = TRGB{raw[4 * k], raw[4 * k + 1], raw[4 * k + 2]};
  }
  IOParams.FreeColorMap();
  IOParams.SetColorMap(palette.data(), tableCount);

  switch (headerSize) {
    case 12: IOParams.SetBMP_Version(ioBMP_BMOS2V1); break;
    case 40: IOParams.SetBMP_Version(ioBMP_BM3); break;
    case 64: IOParams.SetBMP_Version(ioBMP_BMOS2V2); break;
    default: IOParams.SetBMP_Version(ioBMP_BM);
  }
  if (compression == kBI_RGB || compression == kBI_BITFIELDS)
    IOParams.SetBMP_Compression(ioBMP_UNCOMPRESSED);
  else if (compression == kBI_RLE8 || compression == kBI_RLE4)
    IOParams.SetBMP_Compression(ioBMP_RLE);
  IOParams.SetWidth(static_cast<int32_t>(width));
  IOParams.SetHeight(static_cast<int32_t>(height));
  IOParams.SetOriginalWidth(static_cast<int32_t>(width));
  IOParams.SetOriginalHeight(static_cast<int32_t>(height));
  IECodecSetReadDpi(IOParams, PelsPerMetreToDpi(ppmX), PelsPerMetreToDpi(ppmY));
  IOParams.SetImageCount(1);
  switch (bitCount) {
    case 1:
    case 4:
    case 8:
      IOParams.SetBitsPerSample(static_cast<int32_t>(bitCount));
      IOParams.SetSamplesPerPixel(1);
      break;
    case 16:
      IOParams.SetBitsPerSample(5);
      IOParams.SetSamplesPerPixel(3);
      break;
    case 24:
      IOParams.SetBitsPerSample(8);
      IOParams.SetSamplesPerPixel(3);
      break;
    case 32:
      IOParams.SetBitsPerSample(8);
      IOParams.SetSamplesPerPixel(4);
      break;
    default: break;
  }

  if (dataOffset != 0) Stream->Seek(start + dataOffset, soBeginning);
  int64_t rleSize = BlockSize > 0 ? BlockSize - (Stream->Position() - start) : imageSize;
  const int64_t left = BytesLeft(Stream);
  if (left >= 0) rleSize = std::min(rleSize, left);

  if (width == 0 || height == 0 || ParamsOnly) return;

  // What the pixel data is, before anything is allocated.
  const bool rle = (bitCount == 4 && compression == kBI_RLE4) || (bitCount == 8 && compression == kBI_RLE8);
  const bool decodable =
      ((bitCount == 1 || bitCount == 4 || bitCount == 8) && (compression == kBI_RGB || rle)) ||
      (bitCount == 16 && (compression == kBI_RGB || compression == kBI_BITFIELDS)) ||
      ((bitCount == 24 || bitCount == 32) && (compression == kBI_RGB || compression == kBI_BITFIELDS));
  if (!decodable) return IECodecFail(Progress, IEReasonUnsupported);

  const int32_t w = static_cast<int32_t>(width), hgt = static_cast<int32_t>(height);
  const bool native = IOParams.IsNativePixelFormat() && (bitCount == 4 || bitCount == 8);
  // 1 bit is black and white unless its table gives two other colours.
  const bool colourBits = bitCount == 1 && IEOneBitTableIsColour(palette.data(), tableCount);
  const TIEPixelFormat pf = bitCount == 1 && !colourBits ? ie1g : (native ? ie8p : ie24RGB);
  // A file without pixel data holds no picture (a blank bitmap would pass
  // for one). Run-length data may describe a large, mostly blank picture in
  // a few bytes (a delta skips 255 rows, an end of bitmap all the rest): up
  // to kRleUnbackedBytes of bitmap whatever the data holds, beyond that a
  // byte of data for every kRleMaxRatio bytes of bitmap (runs alone give
  // about 400), so a few bytes cannot cost gigabytes and seconds.
  // Uncompressed rows must be there in a fair share before their bitmap is
  // allocated.
  if (left == 0 || (rle && rleSize <= 0)) return IECodecFail(Progress, IEReasonNoPixels);
  if (rle) {
    const int64_t bits = IEBitsPerPixel[pf];
    if (!IECodecSizeOK(width, height, bits)) return IECodecFail(Progress, IEReasonTooLarge);
    const int64_t bitmapBytes = IEBitmapRowLen(w, static_cast<int32_t>(bits), 32) * height;
    if (bitmapBytes > kRleUnbackedBytes && bitmapBytes / kRleMaxRatio > rleSize)
      return IECodecFail(Progress, IEReasonTooLarge);
  }
  if (!rle && left > 0) {
    const int64_t bits = IEBitsPerPixel[pf];
    if (!IECodecSizeOK(width, height, bits) ||
        !IECodecDataCanHold(IEBitmapRowLen(w, static_cast<int32_t>(bits), 32) * height, left,
                            (bits + bitCount - 1) / bitCount + 1))
      return IECodecFail(Progress, IEReasonTooLarge);
  }
  if (!IECodecAllocate(Bitmap, width, height, pf)) return IECodecFail(Progress, IEReasonTooLarge);
  if (native) {
    for (int32_t k = 0; k < tableCount; ++k) Bitmap->SetPalette(k, palette[k]);
    Bitmap->SetPaletteUsed(bitCount == 4 ? 16 : 256);
  }
  Progress.per1 = 100.0 / hgt;
  const int32_t flip = topDown ? hgt - 1 : 0;
  auto bitmapRow = [&](int32_t n) {
    return static_cast<uint8_t*>(Bitmap->GetScanLine(std::abs(flip - (hgt - 1 - n))));
  };
  const int64_t fileRowLen = IEBitmapRowLen(w, static_cast<int32_t>(bitCount), 32);
  int32_t last = -1;
  std::vector<uint8_t> buf(static_cast<size_t>(fileRowLen));
  // The next stored row into buf. A row whose pixels are not all there (the
  // row's padding may be missing at the end) is data cut short: the picture
  // is refused, its rows read so far kept.
  const int64_t rowPixelBytes = (int64_t{w} * bitCount + 7) / 8;
  auto ReadRow = [&] {
    if (ReadZeroFilled(Stream, buf.data(), fileRowLen) >= rowPixelBytes) return true;
    IECodecFail(Progress, IEReasonCut);
    return false;
  };

  if (rle) {
    // No picture needs more than about two bytes a pixel and an end of line
    // a row (this bounds the buffer when the stream cannot tell its size).
    rleSize = std::min<int64_t>(rleSize, 4 * (width + 2) * height + 16);
    std::vector<uint8_t> data(static_cast<size_t>(rleSize));
    const int64_t got = ReadZeroFilled(Stream, data.data(), rleSize);
    bool dataEnded = false;
    const int32_t rows =
        DecodeRLE(Bitmap, data.data(), got, palette.data(), Progress, flip, bitCount == 4, native, &dataEnded);
    // Data that end before the picture does (no end-of-picture code before
    // the last row was whole) hold no more of it: the load says it was cut,
    // and no pixels are invented for what is missing.
    if (dataEnded || got < rleSize) return IECodecFail(Progress, IEReasonCut);
    // Rows decoding did not reach (after an end of picture) show colour 0,
    // as they do in a palette image.
    if (!native && !IECodecAborting(Progress) && rows < hgt) {
      std::vector<uint8_t> fill(static_cast<size_t>(3 * int64_t{w}));
      for (int32_t x = 0; x < w; ++x) PutColour(fill.data(), x, palette[0]);
      for (int32_t n = rows; n < hgt; ++n) std::memcpy(bitmapRow(n), fill.data(), fill.size());
    }
    return;
  }

  const int64_t bmpRowLen = Bitmap->RowLen();
  switch (bitCount) {
    case 1:
      if (colourBits) {
        for (int32_t n = 0; n < hgt; ++n) {
          if (!RowProgress(Progress, n, last)) break;
          if (!ReadRow()) break;
          uint8_t* row = bitmapRow(n);
          for (int32_t x = 0; x < w; ++x) PutColour(row, x, palette[IEGetBit(buf.data(), x) ? 1 : 0]);
        }
        break;
      }
      [[fallthrough]];
    case 24: {
      // A 1-bit table white, black has its bits inverted, so that bit 1 is
      // white as in the bitmap (row by row: rows a short file lacks stay as
      // allocated).
      const bool invert =
          bitCount == 1 && tableCount == 2 && palette[0] == TRGB{255, 255, 255} && palette[1] == TRGB{0, 0, 0};
      for (int32_t n = 0; n < hgt; ++n) {
        if (!RowProgress(Progress, n, last)) break;
        if (!ReadRow()) break;
        if (invert) IEInvertBytes(buf.data(), fileRowLen);
        std::memcpy(bitmapRow(n), buf.data(), static_cast<size_t>(std::min(fileRowLen, bmpRowLen)));
      }
      break;
    }
    case 4:
    case 8:
      for (int32_t n = 0; n < hgt; ++n) {
        if (!RowProgress(Progress, n, last)) break;
        if (!ReadRow()) break;
        uint8_t* row = bitmapRow(n);
        for (int32_t x = 0; x < w; ++x) {
          const uint8_t index = bitCount == 8 ? buf[x] : ((x & 1) ? buf[x / 2] & 0x0F : buf[x / 2] >> 4);
          if (native)
            row[x] = index;
          else
            PutColour(row, x, palette[index]);
        }
      }
      break;
    case 16: {
      const TBitField r(masks[0]), g(masks[1]), b(masks[2]);
      for (int32_t n = 0; n < hgt; ++n) {
        if (!RowProgress(Progress, n, last)) break;
        if (!ReadRow()) break;
        uint8_t* row = bitmapRow(n);
        for (int32_t x = 0; x < w; ++x) {
          const uint32_t v = GetU16(buf.data() + 2 * x);
          PutColour(row, x, TRGB{b.Extract(v), g.Extract(v), r.Extract(v)});
        }
      }
      break;
    }
    case 32: {
      // Standard byte order (blue, green, red, alpha) unless bit fields say
      // otherwise.
      const bool fields =
          compression == kBI_BITFIELDS && !(masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF);
      const TBitField r(masks[0]), g(masks[1]), b(masks[2]);
      const TBitField a(fields ? masks[3] : 0xFF000000u);
      TIEMask* mask = nullptr;
      if (!IgnoreAlpha) {
        if (!AlphaMask) AlphaMask = std::make_unique<TIEMask>();
        AlphaMask->AllocateBits(w, hgt, 8);
        AlphaMask->Fill(255);
        mask = AlphaMask.get();
      }
      bool allZero = true;
      for (int32_t n = 0; n < hgt; ++n) {
        if (!RowProgress(Progress, n, last)) break;
        if (!ReadRow()) break;
        const int32_t y = std::abs(flip - (hgt - 1 - n));
        uint8_t* row = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
        uint8_t* mrow = mask ? static_cast<uint8_t*>(mask->GetScanLine(y)) : nullptr;
        for (int32_t x = 0; x < w; ++x) {
          const uint8_t* p = buf.data() + 4 * x;
          uint8_t alpha;
          if (fields) {
            const uint32_t v = GetU32(p);
            PutColour(row, x, TRGB{b.Extract(v), g.Extract(v), r.Extract(v)});
            alpha = a.Extract(v);
          } else {
            row[3 * x] = p[0];
            row[3 * x + 1] = p[1];
            row[3 * x + 2] = p[2];
            alpha = p[3];
          }
          if (mrow) {
            mrow[x] = alpha;
            if (alpha != 0) allZero = false;
          }
        }
      }
      if (mask) {
        mask->SyncFull();
        if (allZero || mask->Full()) AlphaMask.reset();
      }
      break;
    }
    default: break;
  }
}

}  // namespace ie
