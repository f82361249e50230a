// The PCX reader.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/formats/codecframe.h"
#include "imaging/formats/pcx/pcx.h"
#include "imaging/formats/pcx/pcx_p.h"
#include "imaging/routines/convhelpers.h"

namespace ie {

using namespace pcxdetail;

namespace {

// Run-length lines: a byte with both top bits set repeats the next byte
// (its low 6 bits) times; a run may go on into the next line. Bytes past the
// data end the image.
class TLineDecoder {
 public:
  TLineDecoder(const uint8_t* Data, int64_t Size, bool Runs) : fData(Data), fSize(Size), fRuns(Runs) {}
  // Fills Count bytes; false when the data ended first (the rest is 0).
  bool Line(uint8_t* Out, int64_t Count) {
    int64_t i = 0;
    if (!fRuns) {
      const int64_t n = std::min(Count, fSize - fPos);
      std::memcpy(Out, fData + fPos, static_cast<size_t>(n));
      fPos += n;
      i = n;
    } else {
      while (i < Count) {
        if (fCount > 0) {
          const int64_t n = std::min<int64_t>(fCount, Count - i);
          std::memset(Out + i, fValue, static_cast<size_t>(n));
          fCount -= static_cast<int32_t>(n);
          i += n;
          continue;
        }
        if (fPos >= fSize) break;
        const uint8_t b = fData[fPos++];
        if (b >= 0xC0) {
          if (fPos >= fSize) break;
          fCount = b & 0x3F;
          fValue = fData[fPos++];
        } else {
          Out[i++] = b;
        }
      }
    }
    if (i == Count) return true;
    std::memset(Out + i, 0, static_cast<size_t>(Count - i));
    return false;
  }

 private:
  const uint8_t* fData;
  int64_t fSize;
  bool fRuns;
  int64_t fPos = 0;
  int32_t fCount = 0;
  uint8_t fValue = 0;
};

void Put(uint8_t* Row, int32_t x, const TRGB& c) {
  Row[3 * x] = c.b;
  Row[3 * x + 1] = c.g;
  Row[3 * x + 2] = c.r;
}

}  // namespace

void IEDecodePCX(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, int64_t Size, TProgressRec& Progress,
                 bool ParamsOnly) {
  IECodecContain(Progress, [&] {
    const int64_t start = Stream->Position();
    Size = std::min(Size, Stream->Size() - start);
    uint8_t h[kHeaderSize];
    if (Size < kHeaderSize) {
      IECodecFail(Progress, IEReasonCut);
      return;
    }
    IECodecReadExact(Stream, h, kHeaderSize);
    const int32_t bits = h[3], planes = h[65];
    const int64_t lineLen = Le16(h + 66);
    const int64_t xmin = Le16(h + 4), ymin = Le16(h + 6), xmax = Le16(h + 8), ymax = Le16(h + 10);
    const int64_t width = xmax - xmin + 1, height = ymax - ymin + 1;
    // The layouts read: 1, 2, 4, 8 bits in one plane, 1 bit in up to four
    // planes, 8 bits in three or four.
    const bool layoutOK = (planes == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8)) ||
                          (bits == 1 && planes >= 2 && planes <= 4) || (bits == 8 && (planes == 3 || planes == 4));
    // Each line must hold the width's pixels, or rows would be read past it.
    if (h[0] != 10 || h[2] > 1 || !layoutOK || width <= 0 || height <= 0 || lineLen * 8 < width * bits) {
      IECodecFail(Progress, IEReasonUnsupported);
      return;
    }
    IOParams.SetImageCount(1);
    const int32_t dpiX = Le16(h + 12), dpiY = Le16(h + 14);
    if (dpiX == 0 || dpiY == 0) IECodecSetReadDpi(IOParams, 0, 0);
    else IECodecSetReadDpi(IOParams, dpiX, dpiY);

    // Palettes in blue-green-red order; both have room for every index.
    TRGB pal16[16], pal256[256];
    for (int i = 0; i < 16; ++i) pal16[i] = TRGB{h[16 + 3 * i + 2], h[16 + 3 * i + 1], h[16 + 3 * i]};
    std::fill(pal256, pal256 + 256, TRGB{0, 0, 0});
    const bool endPalette = planes == 1 && bits == 8;
    if (endPalette) {
      // The 256 colours are the last 768 bytes, after the pixel data.
      if (Size < kHeaderSize + 769) {
        IECodecFail(Progress, IEReasonCut);
        return;
      }
      uint8_t p[768];
      Stream->SetPosition(start + Size - 768);
      IECodecReadExact(Stream, p, 768);
      Stream->SetPosition(start + kHeaderSize);
      for (int i = 0; i < 256; ++i) pal256[i] = TRGB{p[3 * i + 2], p[3 * i + 1], p[3 * i]};
    }
    IOParams.SetBitsPerSample(bits);
    IOParams.SetSamplesPerPixel(planes);
    IECodecSetReadSize(IOParams, static_cast<int32_t>(width), static_cast<int32_t>(height));
    IOParams.SetPCX_Version(h[1]);
    IOParams.SetPCX_Compression(h[2] == 0 ? ioPCX_UNCOMPRESSED : ioPCX_RLE);
    IOParams.FreeColorMap();
    if (endPalette) {
      IOParams.SetColorMap(pal256, 256);
    } else if (bits == 1 && planes == 4) {
      IOParams.SetColorMap(pal16, 16);
      IOParams.SetBitsPerSample(4);
      IOParams.SetSamplesPerPixel(1);
    } else if (bits < 8) {
      IOParams.SetColorMap(pal16, std::min(16, 1 << (bits * planes)));
    }
    if (ParamsOnly) return;

    // One plane of 1 bit is bilevel when its two colours are black and
    // white (either way round) or the same (no palette: 1 is white); other
    // colours go through the palette.
    bool mono = false, invert = false;
    if (bits == 1 && planes == 1) {
      auto is = [](const TRGB& c, uint8_t v) { return c.r == v && c.g == v && c.b == v; };
      const bool same = pal16[0].r == pal16[1].r && pal16[0].g == pal16[1].g && pal16[0].b == pal16[1].b;
      invert = is(pal16[0], 255) && is(pal16[1], 0);
      mono = same || invert || (is(pal16[0], 0) && is(pal16[1], 255));
    }
    const TIEPixelFormat pf = mono ? ie1g : ie24RGB;
    // A run of two bytes gives at most 63 bytes of a line; 1-bit colour
    // pixels expand most (8 pixels of 3 bytes a byte, 756 bytes a run).
    const int64_t dataSize = Size - kHeaderSize;
    const int64_t bitmapBytes = IEBitmapRowLen(static_cast<int32_t>(std::min<int64_t>(width, INT32_MAX)), 24, 8) * height;
    if (!IECodecDataCanHold(bitmapBytes, dataSize, h[2] ? 800 : 24) || !IECodecAllocate(Bitmap, width, height, pf)) {
      IECodecFail(Progress, IEReasonTooLarge);
      return;
    }
    if (planes == 4 && bits == 8) Bitmap->AlphaChannel()->Fill(255);
    // The data after the header (8 bytes spare), and the lines of a row.
    std::vector<uint8_t> data(static_cast<size_t>(dataSize) + 8);
    const int64_t got = Stream->Read(data.data(), dataSize);
    TLineDecoder lines(data.data(), std::max<int64_t>(got, 0), h[2] == 1);
    std::vector<uint8_t> line(static_cast<size_t>(lineLen * planes) + 32);
    const int32_t w = static_cast<int32_t>(width);
    Progress.per1 = 100.0 / height;
    int32_t last = -1;
    bool complete = true;
    for (int32_t y = 0; y < height && complete; ++y) {
      const int32_t p = static_cast<int32_t>(y * Progress.per1);
      if (p != last && Progress.fOnProgress) Progress.fOnProgress(Progress.Sender, p);
      last = p;
      if (IECodecAborting(Progress)) return;
      for (int32_t k = 0; k < planes; ++k) complete = lines.Line(line.data() + k * lineLen, lineLen) && complete;
      auto* row = static_cast<uint8_t*>(Bitmap->ScanLine(y));
      const uint8_t* l = line.data();
      if (mono) {
        std::memcpy(row, l, static_cast<size_t>((w + 7) / 8));
        if (invert) IEInvertBytes(row, (w + 7) / 8);
      } else if (planes == 1 && bits == 8) {
        for (int32_t x = 0; x < w; ++x) Put(row, x, pal256[l[x]]);
      } else if (planes == 1) {
        // 1, 2 or 4 bits a pixel, most significant first.
        const int32_t perByte = 8 / bits, mask = (1 << bits) - 1;
        for (int32_t x = 0; x < w; ++x) {
          const int32_t shift = 8 - bits * (x % perByte + 1);
          Put(row, x, pal16[(l[x / perByte] >> shift) & mask]);
        }
      } else if (bits == 1) {
        // Plane k gives bit k of the index.
        for (int32_t x = 0; x < w; ++x) {
          int32_t index = 0;
          for (int32_t k = 0; k < planes; ++k) index |= ((l[k * lineLen + (x >> 3)] >> (7 - (x & 7))) & 1) << k;
          Put(row, x, pal16[index]);
        }
      } else {
        for (int32_t x = 0; x < w; ++x) {
          row[3 * x] = l[2 * lineLen + x];
          row[3 * x + 1] = l[lineLen + x];
          row[3 * x + 2] = l[x];
        }
        if (planes == 4) std::memcpy(Bitmap->AlphaChannel()->ScanLine(y), l + 3 * lineLen, static_cast<size_t>(w));
      }
    }
    // The alpha rows were copied directly: Full is worked out again.
    if (planes == 4 && bits == 8) Bitmap->AlphaChannel()->SyncFull();
    if (!complete) IECodecFail(Progress, IEReasonCut);
  });
}

}  // namespace ie
