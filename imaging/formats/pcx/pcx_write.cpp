// The PCX writer.
#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "imaging/formats/codecframe.h"
#include "imaging/formats/pcx/pcx.h"
#include "imaging/formats/pcx/pcx_p.h"
#include "imaging/routines/convhelpers.h"
#include "imaging/routines/quantizer.h"

namespace ie {

using namespace pcxdetail;

namespace {

// Appends the run-length form of N bytes: runs of equal bytes up to 63, a
// run longer than one or a single byte of 192 or more as (192 + count,
// value), other bytes as themselves; an odd N gets a literal 0 so that the
// line decodes to its even length.
void PackLine(const uint8_t* In, int64_t N, std::vector<uint8_t>& Out) {
  for (int64_t i = 0; i < N;) {
    int64_t n = 1;
    while (i + n < N && n < 63 && In[i + n] == In[i]) ++n;
    if (n > 1 || In[i] >= 0xC0) Out.push_back(static_cast<uint8_t>(0xC0 + n));
    Out.push_back(In[i]);
    i += n;
  }
  if (N & 1) Out.push_back(0);
}

}  // namespace

void IEEncodePCX(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
  // The header keeps the last column and row in 16 bits.
  if (!IECodecWritable(Progress, Bitmap, "A PCX file", 65536, 65536)) return;
  if (!IECodecSampleSettings(Progress, IOParams, true) ||
      !IECodecSettingIn(Progress, "PCX_Compression", IOParams.PCX_Compression(), 0, ioPCX_RLE))
    return;
  // The versions: 0, 2 (with a palette), 3 (without), 4 and 5.
  const int32_t version = IOParams.PCX_Version();
  if (version < 0 || version > 5 || version == 1)
    return IECodecRefuseSetting(Progress, "PCX_Version",
                                std::to_string(version) + " is no PCX version (0, 2, 3, 4 and 5 are)");
  const int32_t width = Bitmap->Width(), height = Bitmap->Height();
  if (IOParams.SamplesPerPixel() > 3) IOParams.SetSamplesPerPixel(3);
  // Total bits: 1, 4, 8 or 24 (other products go to the next of these).
  const int64_t bits = IOParams.BitsPerSample() == 1 ? 1 : int64_t{IOParams.BitsPerSample()} * IOParams.SamplesPerPixel();
  int32_t t = bits <= 1 ? 1 : bits <= 4 ? 4 : bits <= 8 ? 8 : 24;
  TIEBitmap* work = Bitmap;
  std::unique_ptr<TIEBitmap> owned;
  TRGB pal[256];
  std::fill(pal, pal + 256, TRGB{0, 0, 0});
  if (t == 1) {
    pal[1] = TRGB{255, 255, 255};
    if (Bitmap->PixelFormat() != ie1g) {
      owned = IEConvertTwoColorsTo1Bit(Bitmap, pal[0], pal[1]);
      if (!owned) {
        owned = IECodecConvertedCopy(Bitmap, ie1g);
        pal[0] = TRGB{0, 0, 0};
        pal[1] = TRGB{255, 255, 255};
      } else if (!(pal[0] == TRGB{0, 0, 0} && pal[1] == TRGB{255, 255, 255})) {
        owned.reset();
        t = 8;  // two colours other than black and white (below)
      }
      work = owned.get();
    }
  }
  // A one-bit plane is read as black and white whatever colours the header
  // gives, and a plane of four bits is one many readers refuse: two other
  // colours and sixteen colours go out as 8-bit indices into the palette at
  // the end, which every reader takes (the sixteen colours chosen as for 4
  // bits).
  const int32_t colours = t == 4 ? 16 : 256;
  if (t == 4) t = 8;
  if (t != 1 && Bitmap->PixelFormat() != ie24RGB) {
    owned = IECodecConvertedCopy(Bitmap, ie24RGB);
    work = owned.get();
  } else if (t != 1) {
    work = Bitmap;
  }
  std::unique_ptr<TIEQuantizer> quantizer;
  if (t == 8) quantizer = std::make_unique<TIEQuantizer>(work, std::span<TRGB>(pal, colours), colours);

  const int64_t dataLen = t == 1 ? (width + 7) / 8 : width;
  const int64_t lineLen = (dataLen + 1) & ~int64_t{1};
  // The bytes of a plane's row are an even count in 16 bits.
  if (lineLen > 65535)
    return IECodecFail(Progress, "A PCX file holds at most 65,534 pixels a row at 8 bits a plane: the picture is " +
                                     std::to_string(width) + " pixels wide");
  const bool rle = IOParams.PCX_Compression() != ioPCX_UNCOMPRESSED;
  uint8_t h[kHeaderSize];
  std::memset(h, 0, sizeof h);
  h[0] = 10;
  // Only version 5 holds 256 colours and 24-bit colour; black and white
  // keeps the version asked but 4 (of PC Paintbrush for Windows, which
  // other readers refuse), written as 5.
  h[1] = static_cast<uint8_t>(t == 1 && version != 4 ? version : 5);
  h[2] = rle ? 1 : 0;
  h[3] = static_cast<uint8_t>(t == 24 ? 8 : t);
  PutLe16(h + 8, static_cast<uint32_t>(width - 1));
  PutLe16(h + 10, static_cast<uint32_t>(height - 1));
  PutLe16(h + 12, static_cast<uint32_t>(IOParams.DpiX()));
  PutLe16(h + 14, static_cast<uint32_t>(IOParams.DpiY()));
  if (t == 1)
    for (int i = 0; i < 2; ++i) {
      h[16 + 3 * i] = pal[i].r;
      h[16 + 3 * i + 1] = pal[i].g;
      h[16 + 3 * i + 2] = pal[i].b;
    }
  h[65] = t == 24 ? 3 : 1;
  PutLe16(h + 66, static_cast<uint32_t>(lineLen));
  PutLe16(h + 68, t == 24 ? 0 : 1);
  if (!IECodecWrite(Stream, h, kHeaderSize, Progress)) return;

  TIECodecProgress progress(Progress, height, iecpEveryUnit);
  std::vector<uint8_t> line(static_cast<size_t>(lineLen) * 3, 0), out;
  out.reserve(static_cast<size_t>(lineLen) * 6 + 8);
  auto index = [&](const uint8_t* p) {
    return static_cast<uint8_t>(std::clamp(quantizer->GetRGBIndex(TRGB{p[0], p[1], p[2]}), 0, colours - 1));
  };
  for (int32_t y = 0; y < height; ++y) {
    if (IECodecAborting(Progress)) return;
    const auto* row = static_cast<const uint8_t*>(work->ScanLine(y));
    std::fill(line.begin(), line.end(), 0);
    int32_t lines = 1;
    if (t == 1) {
      std::memcpy(line.data(), row, static_cast<size_t>(dataLen));
    } else if (t == 8) {
      for (int32_t x = 0; x < width; ++x) line[x] = index(row + 3 * x);
    } else {
      lines = 3;
      for (int32_t x = 0; x < width; ++x) {
        line[x] = row[3 * x + 2];
        line[lineLen + x] = row[3 * x + 1];
        line[2 * lineLen + x] = row[3 * x];
      }
    }
    out.clear();
    for (int32_t k = 0; k < lines; ++k) {
      const uint8_t* l = line.data() + k * lineLen;
      if (rle) PackLine(l, dataLen, out);
      else out.insert(out.end(), l, l + lineLen);
    }
    if (!IECodecWrite(Stream, out.data(), static_cast<int64_t>(out.size()), Progress)) return;
    progress.Advance();
  }
  if (t == 8 && !IECodecAborting(Progress)) {
    uint8_t p[769];
    p[0] = 12;
    for (int i = 0; i < 256; ++i) {
      p[1 + 3 * i] = pal[i].r;
      p[2 + 3 * i] = pal[i].g;
      p[3 + 3 * i] = pal[i].b;
    }
    IECodecWrite(Stream, p, sizeof p, Progress);
  }
  if (IECodecAborting(Progress)) return;
  // What was written, as a reader of the file finds it.
  IOParams.SetBitsPerSample(t == 1 ? 1 : 8);
  IOParams.SetSamplesPerPixel(t == 24 ? 3 : 1);
  IOParams.SetPCX_Version(h[1]);
}

}  // namespace ie
