// The BMP writer and the RLE4/RLE8 row coders.
#include <algorithm>
#include <span>
#include <vector>

#include "imaging/formats/bmp/bmp.h"
#include "imaging/formats/bmp/bmp_p.h"
#include "imaging/formats/codecframe.h"
#include "imaging/routines/convhelpers.h"
#include "imaging/routines/quantizer.h"

namespace ie {

using namespace bmpdetail;

namespace {

// Literal pixels [L, p) of a row: single pixels and pairs as short runs,
// longer stretches as absolute runs padded to 16 bits.
template <bool Four>
void FlushLiterals(const uint8_t* Data, int32_t& L, int32_t p, uint8_t* Out, int32_t& n) {
  while (L < p) {
    const int32_t k = std::min(p - L, 255);
    const uint8_t* px = Data + L;
    if (k == 1) {
      Out[n++] = 1;
      Out[n++] = Four ? static_cast<uint8_t>(px[0] << 4) : px[0];
    } else if (k == 2) {
      if (Four) {
        Out[n++] = 2;
        Out[n++] = static_cast<uint8_t>((px[0] << 4) | (px[1] & 0x0F));
      } else {
        Out[n++] = 1;
        Out[n++] = px[0];
        Out[n++] = 1;
        Out[n++] = px[1];
      }
    } else {
      Out[n++] = 0;
      Out[n++] = static_cast<uint8_t>(k);
      int32_t bytes;
      if (Four) {
        bytes = (k + 1) / 2;
        for (int32_t b = 0; b < bytes; ++b) {
          const uint8_t hi = static_cast<uint8_t>(px[2 * b] << 4);
          const uint8_t lo = 2 * b + 1 < k ? (px[2 * b + 1] & 0x0F) : 0;
          Out[n++] = hi | lo;
        }
      } else {
        bytes = k;
        std::memcpy(Out + n, px, static_cast<size_t>(k));
        n += k;
      }
      if (bytes & 1) Out[n++] = 0;
    }
    L += k;
  }
}

template <bool Four>
int32_t EncodeRow(const uint8_t* Data, int32_t Count, uint8_t* Out) {
  int32_t n = 0, p = 0, L = 0;
  while (p < Count) {
    if (p - L > 255) FlushLiterals<Four>(Data, L, p, Out, n);
    if (p + 1 < Count && Data[p] == Data[p + 1]) {
      FlushLiterals<Four>(Data, L, p, Out, n);
      int32_t q = p + 2;
      while (q < Count && Data[q] == Data[p] && q - p < 255) ++q;
      Out[n++] = static_cast<uint8_t>(q - p);
      Out[n++] = Four ? static_cast<uint8_t>((Data[p] & 0x0F) * 17) : Data[p];
      L = p = q;
    } else {
      ++p;
    }
  }
  FlushLiterals<Four>(Data, L, Count, Out, n);
  Out[n++] = 0;
  Out[n++] = 0;
  return n;
}

// A private copy of Bitmap in pixel format Format.
std::unique_ptr<TIEBitmap> ConvertedCopy(TIEBitmap* Bitmap, TIEPixelFormat Format) {
  auto copy = std::make_unique<TIEBitmap>();
  copy->Assign(Bitmap);
  copy->SetPixelFormat(Format);
  return copy;
}

// The info header: 12 bytes (core), 40 or 64; 108 (version 4) for that
// version and for 32-bit pixels with alpha (Alpha), whose bit fields declare
// the alpha byte (a 40-byte header leaves the fourth byte reserved, which
// readers ignore).
std::vector<uint8_t> InfoHeader(TIOBMPVersion Version, int32_t Width, int32_t Height, uint32_t BitCount,
                                uint32_t Compression, uint32_t ImageSize, int32_t DpiX, int32_t DpiY,
                                bool Alpha = false) {
  if (Version == ioBMP_BMOS2V1) {
    std::vector<uint8_t> h(12, 0);
    PutU32(h.data(), 12);
    PutU16(h.data() + 4, static_cast<uint32_t>(Width));
    PutU16(h.data() + 6, static_cast<uint32_t>(Height));
    PutU16(h.data() + 8, 1);
    PutU16(h.data() + 10, BitCount);
    return h;
  }
  const uint32_t size = Alpha || Version == ioBMP_BM ? 108 : Version == ioBMP_BMOS2V2 ? 64 : 40;
  std::vector<uint8_t> h(size, 0);
  if (Alpha) {
    Compression = 3;  // bit fields
    PutU32(h.data() + 40, 0x00FF0000);
    PutU32(h.data() + 44, 0x0000FF00);
    PutU32(h.data() + 48, 0x000000FF);
    PutU32(h.data() + 52, 0xFF000000);
  }
  if (size == 108) PutU32(h.data() + 56, 0x73524742);  // 'sRGB'

  PutU32(h.data(), size);
  PutU32(h.data() + 4, static_cast<uint32_t>(Width));
  PutU32(h.data() + 8, static_cast<uint32_t>(Height));
  PutU16(h.data() + 12, 1);
  PutU16(h.data() + 14, BitCount);
  PutU32(h.data() + 16, Compression);
  PutU32(h.data() + 20, ImageSize);
  PutU32(h.data() + 24, static_cast<uint32_t>(DpiToPelsPerMetre(DpiX)));
  PutU32(h.data() + 28, static_cast<uint32_t>(DpiToPelsPerMetre(DpiY)));
  PutU32(h.data() + 32, BitCount <= 8 ? 1u << BitCount : 0);
  PutU32(h.data() + 36, 1u << (BitCount & 31));
  return h;
}

void WriteTable(TStream* Stream, TProgressRec& Progress, const std::vector<TRGB>& Map, bool Core) {
  std::vector<uint8_t> raw;
  for (const TRGB& c : Map) {
    raw.insert(raw.end(), {c.b, c.g, c.r});
    if (!Core) raw.push_back(0);
  }
  WriteChecked(Stream, Progress, raw.data(), static_cast<int64_t>(raw.size()));
}

bool IndicesBelow16(TIEBitmap* Bitmap) {
  for (int32_t y = 0; y < Bitmap->Height(); ++y) {
    const auto* row = static_cast<const uint8_t*>(Bitmap->GetScanLine(y));
    for (int32_t x = 0; x < Bitmap->Width(); ++x)
      if (row[x] >= 16) return false;
  }
  return true;
}

}  // namespace

int32_t IEEncodeRLE4Row(const uint8_t* Data, int32_t Count, uint8_t* Output) {
  return EncodeRow<true>(Data, Count, Output);
}
int32_t IEEncodeRLE8Row(const uint8_t* Data, int32_t Count, uint8_t* Output) {
  return EncodeRow<false>(Data, Count, Output);
}

void IEEncodeBMP(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool SaveAlpha) {
  if (!IECodecWritable(Progress, Bitmap, "A BMP file")) return;
  if (!IECodecSampleSettings(Progress, IOParams, true) ||
      !IECodecSettingIn(Progress, "BMP_Version", IOParams.BMP_Version(), 0, ioBMP_BMOS2V2) ||
      !IECodecSettingIn(Progress, "BMP_Compression", IOParams.BMP_Compression(), 0, ioBMP_RLE))
    return;
  // A picture with transparency to keep goes out as 32-bit pixels with
  // their alpha, whatever depth was asked (no other depth holds it). Five
  // bits a sample are 16-bit pixels (5 bits each of red, green and blue),
  // which the OS/2 1.x header has not (24 there).
  const bool transparent = SaveAlpha && Bitmap->HasAlphaChannel() && !Bitmap->AlphaChannel()->Full();
  uint32_t bitCount;
  if (transparent)
    bitCount = 32;
  else if (IOParams.BitsPerSample() == 1 || IOParams.BitsPerSample() == 4)
    bitCount = static_cast<uint32_t>(IOParams.BitsPerSample());
  else if (IOParams.SamplesPerPixel() == 1)
    bitCount = 8;
  else if (IOParams.BitsPerSample() == 5 && IOParams.BMP_Version() != ioBMP_BMOS2V1)
    bitCount = 16;
  else if (Bitmap->HasAlphaChannel())
    bitCount = 32;
  else
    bitCount = 24;

  // 32-bit pixels with their alpha: under the version 4 header, which
  // declares the alpha byte, whatever header was asked (the 40-byte and OS/2
  // headers have no place for it: other readers ignore the fourth byte).
  const bool alphaHeader = bitCount == 32 && SaveAlpha && Bitmap->HasAlphaChannel();
  TIOBMPVersion version = IOParams.BMP_Version();
  if (alphaHeader) version = ioBMP_BM;
  const bool core = version == ioBMP_BMOS2V1;
  // The OS/2 1.x header keeps width and height in 16 bits.
  if (core && !IECodecWritable(Progress, Bitmap, "An OS/2 1.x bitmap", 65535, 65535)) return;
  const int64_t start = Stream->Position();
  // Run-length rows: 4 and 8 bits, not under the OS/2 1.x header.
  const bool rle = !core && IOParams.BMP_Compression() == ioBMP_RLE && (bitCount == 4 || bitCount == 8);
  const uint32_t compression = rle ? (bitCount == 4 ? 2u : 1u) : 0u;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();

  uint8_t fileHeader[14] = {'B', 'M'};
  WriteChecked(Stream, Progress, fileHeader, 14);
  const std::vector<uint8_t> placeholder =
      InfoHeader(version, w, h, 0, compression, 0, IOParams.DpiX(), IOParams.DpiY(), alphaHeader);
  WriteChecked(Stream, Progress, placeholder.data(), static_cast<int64_t>(placeholder.size()));
  Progress.per1 = h > 0 ? 100.0 / h : 0;
  const int64_t rowLen = IEBitmapRowLen(w, static_cast<int32_t>(bitCount), 32);
  std::vector<uint8_t> out(static_cast<size_t>(std::max<int64_t>(rowLen, 2 * int64_t{w} + 4)), 0);
  int32_t last = -1;
  // Progress before the row for bitmap row `row` (written last to first);
  // false when the abort flag says stop.
  auto progress = [&](int32_t row, bool OnlyChanges) {
    if (Progress.fOnProgress) {
      const int32_t p = static_cast<int32_t>((h - 1 - row) * Progress.per1);
      if (!OnlyChanges || p != last) Progress.fOnProgress(Progress.Sender, p);
      last = p;
    }
    return !IECodecAborting(Progress);
  };

  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap* source = Bitmap;
  int64_t dataPos = Stream->Position();

  if (bitCount == 4 || bitCount == 8) {
    // Palette indices: an ie8p bitmap's own when they fit, otherwise those of
    // the quantized 24-bit image.
    const bool useIndices = Bitmap->PixelFormat() == ie8p && (bitCount == 8 || IndicesBelow16(Bitmap));
    if (!useIndices && Bitmap->PixelFormat() != ie24RGB) {
      copy = ConvertedCopy(Bitmap, ie24RGB);
      source = copy.get();
    }
    const int32_t n = 1 << bitCount;
    std::vector<TRGB> map(static_cast<size_t>(n));
    TIEQuantizer quantizer(source, std::span<TRGB>(map), n);
    IOParams.FreeColorMap();
    IOParams.SetColorMap(map.data(), n);
    WriteTable(Stream, Progress, map, core);
    dataPos = Stream->Position();
    std::vector<uint8_t> indices(static_cast<size_t>(w) + 1, 0);
    for (int32_t row = h - 1; row >= 0; --row) {
      if (!progress(row, false)) break;
      const auto* src = static_cast<const uint8_t*>(source->GetScanLine(row));
      if (useIndices) {
        std::memcpy(indices.data(), src, static_cast<size_t>(w));
      } else {
        for (int32_t x = 0; x < w; ++x) {
          const int32_t k = quantizer.GetRGBIndex(TRGB{src[3 * x], src[3 * x + 1], src[3 * x + 2]});
          indices[x] = static_cast<uint8_t>(std::clamp(k, 0, n - 1));
        }
      }
      int64_t len = rowLen;
      if (rle) {
        len = bitCount == 4 ? IEEncodeRLE4Row(indices.data(), w, out.data())
                            : IEEncodeRLE8Row(indices.data(), w, out.data());
      } else if (bitCount == 8) {
        std::fill(out.begin(), out.end(), 0);
        std::memcpy(out.data(), indices.data(), static_cast<size_t>(w));
      } else {
        std::fill(out.begin(), out.end(), 0);
        for (int32_t x = 0; x < w; ++x) out[x / 2] |= static_cast<uint8_t>((indices[x] & 0x0F) << ((x & 1) ? 0 : 4));
      }
      WriteChecked(Stream, Progress, out.data(), len);
    }
    if (rle) {
      const uint8_t eob[2] = {0, 1};
      WriteChecked(Stream, Progress, eob, 2);
    }
  } else if (bitCount == 1) {
    std::vector<TRGB> map = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
    if (Bitmap->PixelFormat() != ie1g) {
      TRGB c1, c2;
      copy = IEConvertTwoColorsTo1Bit(Bitmap, c1, c2);
      if (copy) {
        map = {c1, c2};
      } else {
        copy = ConvertedCopy(Bitmap, ie1g);
      }
      source = copy.get();
    }
    IOParams.FreeColorMap();
    IOParams.SetColorMap(map.data(), 2);
    WriteTable(Stream, Progress, map, core);
    dataPos = Stream->Position();
    for (int32_t row = h - 1; row >= 0; --row) {
      if (!progress(row, true)) break;
      std::fill(out.begin(), out.end(), 0);
      std::memcpy(out.data(), source->GetScanLine(row), static_cast<size_t>(std::min(rowLen, source->RowLen())));
      WriteChecked(Stream, Progress, out.data(), rowLen);
    }
  } else {
    if (Bitmap->PixelFormat() != ie24RGB) {
      copy = ConvertedCopy(Bitmap, ie24RGB);
      source = copy.get();
    }
    TIEBitmap* alpha = bitCount == 32 && SaveAlpha ? Bitmap->AlphaChannelOpt() : nullptr;
    for (int32_t row = h - 1; row >= 0; --row) {
      if (!progress(row, false)) break;
      const auto* src = static_cast<const uint8_t*>(source->GetScanLine(row));
      std::fill(out.begin(), out.end(), 0);
      if (bitCount == 24) {
        std::memcpy(out.data(), src, static_cast<size_t>(3 * int64_t{w}));
      } else if (bitCount == 16) {
        for (int32_t x = 0; x < w; ++x)
          PutU16(out.data() + 2 * x, static_cast<uint32_t>((src[3 * x + 2] >> 3) << 10 | (src[3 * x + 1] >> 3) << 5 |
                                                            src[3 * x] >> 3));
      } else {
        const auto* a = alpha ? static_cast<const uint8_t*>(alpha->GetScanLine(row)) : nullptr;
        for (int32_t x = 0; x < w; ++x) {
          out[4 * x] = src[3 * x];
          out[4 * x + 1] = src[3 * x + 1];
          out[4 * x + 2] = src[3 * x + 2];
          out[4 * x + 3] = a ? a[x] : 255;
        }
      }
      WriteChecked(Stream, Progress, out.data(), rowLen);
    }
  }

  if (IECodecAborting(Progress)) return;
  const int64_t end = Stream->Position();
  PutU32(fileHeader + 2, static_cast<uint32_t>(end - start));
  PutU32(fileHeader + 10, static_cast<uint32_t>(dataPos - start));
  const std::vector<uint8_t> info =
      InfoHeader(version, w, h, bitCount, compression, static_cast<uint32_t>(end - dataPos), IOParams.DpiX(),
                 IOParams.DpiY(), alphaHeader);
  Stream->Seek(start, soBeginning);
  WriteChecked(Stream, Progress, fileHeader, 14);
  WriteChecked(Stream, Progress, info.data(), static_cast<int64_t>(info.size()));
  Stream->Seek(end, soBeginning);
  if (IECodecAborting(Progress)) return;
  // What was written, as a reader of the file finds it: the bit count as
  // samples (16 bits as three of 5), the rows' coding, and the header.
  IOParams.SetBitsPerSample(bitCount >= 24 ? 8 : bitCount == 16 ? 5 : static_cast<int32_t>(bitCount));
  IOParams.SetSamplesPerPixel(bitCount == 32 ? 4 : bitCount >= 16 ? 3 : 1);
  IOParams.SetBMP_Compression(rle ? ioBMP_RLE : ioBMP_UNCOMPRESSED);
  IOParams.SetBMP_Version(version);
}

}  // namespace ie
