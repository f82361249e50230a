// The TGA writer and the codec's install.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "imaging/formats/codecframe.h"
#include "imaging/formats/tga/tga.h"
#include "imaging/formats/tga/tga_p.h"
#include "imaging/io/codechooks.h"
#include "imaging/routines/convhelpers.h"
#include "imaging/routines/pixelhelpers.h"
#include "imaging/routines/quantizer.h"

namespace ie {

using namespace tgadetail;

namespace {

// Appends the run-length packets of Count pixels of Bytes bytes: two or more
// equal pixels (up to 128) make a run packet; other pixels gather in a raw
// packet (up to 128) that ends before a pixel equal to its successor.
void PackRow(const uint8_t* Row, int32_t Count, int32_t Bytes, std::vector<uint8_t>& Out) {
  // Takes pixel indices, not byte offsets, and compares whole pixels, so a match in only some
  // channels doesn't count as equal.
  auto same = [&](int32_t a, int32_t b) { return std::memcmp(Row + a * Bytes, Row + b * Bytes, Bytes) == 0; };
  for (int32_t i = 0; i < Count;) {
    int32_t n = 1;
    while (i + n < Count && n < 128 && same(i, i + n)) ++n;
    // The header's low seven bits hold the count less one, hence the limit of 128, and the high
    // bit marks a run. Five equal pixels give 0x84 followed by a single copy of the pixel.
    if (n >= 2) {
      Out.push_back(static_cast<uint8_t>(0x80 | (n - 1)));
      Out.insert(Out.end(), Row + i * Bytes, Row + (i + 1) * Bytes);
      i += n;
      continue;
    }
    // Pixel i is known to differ from its successor or to be the last, so it joins the raw packet
    // unchecked. For A B C C the scan stops at the first C: header 1 with A and B, then a run
    // packet 0x81 with C.
    n = 1;
    while (i + n < Count && n < 128 && !(i + n + 1 < Count && same(i + n, i + n + 1))) ++n;
    Out.push_back(static_cast<uint8_t>(n - 1));
    Out.insert(Out.end(), Row + i * Bytes, Row + (i + n) * Bytes);
    i += n;
  }
}

// A ratio as 16-bit numerator and denominator: x 10000 when that fits,
// else the largest of 1000, 100, 10, 1 that does.
void PutRatio(uint8_t* At, double Value) {
  uint32_t num = 0, den = 10000;
  if (std::isfinite(Value) && Value > 0) {
    while (den > 1 && Value * den > 65535) den /= 10;
    // 2.5 is stored as 25000/10000; 10 would need 100000, so it becomes 10000/1000. Above 65535
    // the numerator is capped over a denominator of 1.
    num = static_cast<uint32_t>(std::min(Value * den, 65535.0));
  }
  PutLe16(At, num);
  // A zero denominator marks the field as unused in the TGA format. Values that are not finite,
  // not positive or too small to reach a numerator of 1 end up here as 0/0.
  PutLe16(At + 2, num ? den : 0);
}

}  // namespace

// Settles the depth and row source first, then writes header, ID and map, the rows, the extension
// area and the footer. AlphaMask may be null. A failed write returns at once, leaving the stream
// without its remaining parts and the final settings not updated.
void IEEncodeTGA(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                 TIEMask* AlphaMask) {
  // The header keeps width and height in 16 bits.
  if (!IECodecWritable(Progress, Bitmap, "A Targa file", 65535, 65535)) return;
  if (!IECodecSampleSettings(Progress, IOParams, true)) return;
  const int32_t width = Bitmap->Width(), height = Bitmap->Height();
  // The image may begin partway into the stream, and the footer's offset counts from here.
  const int64_t start = Stream->Position();
  const int32_t spp = IOParams.SamplesPerPixel(), bps = IOParams.BitsPerSample();
  // The mask is looked at only after the one-sample depths are ruled out, so images of 1, 4 or 8
  // bits are written without alpha.
  int32_t d = 24;
  if (spp == 1 && bps == 1) d = 1;
  else if (spp == 1 && bps == 4) d = 4;
  else if (spp == 1 && bps == 8) d = 8;
  else if (AlphaMask && AlphaMask->HasBits()) d = 32;

  // Depths of 1 and 4 bits, which other readers refuse, go out as 8 bits:
  // black and white as grey levels 0 and 255, two other colours and sixteen
  // colours as indices into a map of them. Rows come from a 1-bit image for
  // the two-colour forms and a 24-bit one otherwise.
  TIEBitmap* work = Bitmap;
  // Keeps a converted copy alive while work points at it; without a conversion, work is the
  // caller's own bitmap.
  std::unique_ptr<TIEBitmap> owned;
  std::vector<TRGB> pal;
  std::unique_ptr<TIEQuantizer> quantizer;
  bool fromBits = false, greyOut = false;
  if (d == 1) {
    fromBits = true;
    pal = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
    if (Bitmap->PixelFormat() != ie1g) {
      owned = IEConvertTwoColorsTo1Bit(Bitmap, pal[0], pal[1]);
      if (!owned) {
        owned = IECodecConvertedCopy(Bitmap, ie1g);
        // Sets the pair back to black and white, in case the failed attempt changed it, to match
        // the plain 1-bit conversion.
        pal = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
      }
      work = owned.get();
    }
    // The order matters: with white first, a clear bit would mean white, so that pair keeps its
    // map. Clearing pal is what makes the image count as unmapped below.
    greyOut = pal[0] == TRGB{0, 0, 0} && pal[1] == TRGB{255, 255, 255};
    if (greyOut) pal.clear();
    d = 8;
  } else {
    if (Bitmap->PixelFormat() != ie24RGB) {
      owned = IECodecConvertedCopy(Bitmap, ie24RGB);
      work = owned.get();
    }
    greyOut = d == 8 && IOParams.TGA_GrayLevel();
    if (d == 4 || (d == 8 && !greyOut)) {
      // The map gets its full size, 16 or 256 entries, before the quantizer receives a span over
      // it; resizing pal later could leave that span dangling. The size comes from d, so d becomes
      // 8 only afterwards.
      pal.assign(static_cast<size_t>(1) << d, TRGB{0, 0, 0});
      quantizer = std::make_unique<TIEQuantizer>(work, std::span<TRGB>(pal), 1 << d);
      d = 8;
    }
  }
  const bool mapped = !pal.empty();
  if (mapped) IOParams.SetColorMap(pal.data(), static_cast<int32_t>(pal.size()));
  const bool compressed = IOParams.TGA_Compressed();

  std::string descriptor = IOParams.TGA_Descriptor();
  // The ID field's length is one byte, its final 0 included.
  if (descriptor.size() > 254) descriptor.resize(254);
  uint8_t h[kHeaderSize];
  std::memset(h, 0, sizeof h);
  // At most 254 characters plus the final 0 make 255, the largest value this byte holds.
  h[0] = static_cast<uint8_t>(descriptor.size() + 1);
  if (mapped) {
    h[1] = 1;
    h[2] = compressed ? 9 : 1;
    PutLe16(h + 5, static_cast<uint32_t>(pal.size()));
    h[7] = 24;
  } else {
    h[2] = d == 8 ? (compressed ? 11 : 3) : (compressed ? 10 : 2);
  }
  PutLe16(h + 8, static_cast<uint32_t>(IOParams.TGA_XPos()));
  PutLe16(h + 10, static_cast<uint32_t>(IOParams.TGA_YPos()));
  PutLe16(h + 12, static_cast<uint32_t>(width));
  PutLe16(h + 14, static_cast<uint32_t>(height));
  h[16] = static_cast<uint8_t>(d);
  // Bit 0x20 declares the first row as the top one, so rows go out in ScanLine order. The low four
  // bits give the alpha depth, 8 for 32-bit pixels.
  h[17] = d == 32 ? 0x28 : 0x20;
  std::vector<uint8_t> out(h, h + kHeaderSize);
  out.insert(out.end(), descriptor.begin(), descriptor.end());
  out.push_back(0);
  for (const TRGB& c : pal) out.insert(out.end(), {c.b, c.g, c.r});
  if (!IECodecWrite(Stream, out.data(), static_cast<int64_t>(out.size()), Progress)) return;

  TIECodecProgress progress(Progress, height, iecpEveryUnit);
  const int32_t colours = static_cast<int32_t>(pal.size());
  // Four bytes a pixel covers the widest form, so one buffer serves every depth.
  std::vector<uint8_t> row(static_cast<size_t>(width) * 4 + 8);
  for (int32_t y = 0; y < height; ++y) {
    const auto* src = static_cast<const uint8_t*>(work->ScanLine(y));
    int64_t n = 0;
    switch (d) {
      case 8:
        n = width;
        for (int32_t x = 0; x < width; ++x) {
          if (fromBits) {
            const bool bit = IEGetBit(src, x);
            row[x] = greyOut ? (bit ? 255 : 0) : (bit ? 1 : 0);
            continue;
          }
          const TRGB c{src[3 * x], src[3 * x + 1], src[3 * x + 2]};
          // The clamp keeps a quantizer result inside the map written above.
          row[x] = greyOut ? static_cast<uint8_t>(IERGBToGray(c))
                           : static_cast<uint8_t>(std::clamp(quantizer->GetRGBIndex(c), 0, colours - 1));
        }
        break;
      case 24:
        n = 3 * int64_t{width};
        std::memcpy(row.data(), src, static_cast<size_t>(n));
        break;
      // Only depth 32 arrives here, and it is chosen only when AlphaMask is not null.
      default: {
        n = 4 * int64_t{width};
        // A mask smaller than the image is extended: rows below it repeat its last row, and pixels
        // to its right get 255. With a mask 10 rows high, row 12 reads row 9.
        const auto* m = static_cast<const uint8_t*>(AlphaMask->GetScanLine(std::min(y, AlphaMask->Height() - 1)));
        for (int32_t x = 0; x < width; ++x) {
          std::memcpy(&row[4 * x], src + 3 * x, 3);
          row[4 * x + 3] = x < AlphaMask->Width() ? m[x] : 255;
        }
        break;
      }
    }
    out.clear();
    // Each row is packed by itself, so no packet crosses from one row into the next.
    if (compressed) PackRow(row.data(), width, d / 8, out);
    else out.assign(row.begin(), row.begin() + n);
    if (!IECodecWrite(Stream, out.data(), static_cast<int64_t>(out.size()), Progress)) return;
    progress.Advance();
  }

  uint8_t e[kExtensionSize];
  std::memset(e, 0, sizeof e);
  PutLe16(e, kExtensionSize);
  // Cutting to 40 characters leaves the last byte of each 41-byte field at the 0 set by memset.
  const std::string author = IOParams.TGA_Author().substr(0, 40), name = IOParams.TGA_ImageName().substr(0, 40);
  std::memcpy(e + 2, author.data(), author.size());
  std::memcpy(e + 379, name.data(), name.size());
  const TDateParts date = DecodeDateParts(IOParams.TGA_Date());
  PutLe16(e + 367, static_cast<uint32_t>(date.Month));
  PutLe16(e + 369, static_cast<uint32_t>(date.Day));
  PutLe16(e + 371, static_cast<uint32_t>(date.Year));
  PutLe16(e + 373, static_cast<uint32_t>(date.Hour));
  PutLe16(e + 375, static_cast<uint32_t>(date.Minute));
  PutLe16(e + 377, static_cast<uint32_t>(date.Second));
  const TRGB key = IOParams.TGA_Background();
  // The key colour starts at byte 470 with its alpha, which stays 0.
  e[471] = key.r, e[472] = key.g, e[473] = key.b;
  PutRatio(e + 474, IOParams.TGA_AspectRatio());
  PutRatio(e + 478, IOParams.TGA_Gamma());
  // Must be read after the last row and before the extension area is written, since the footer
  // points at that area's first byte.
  const int64_t extensionAt = Stream->Position() - start;
  uint8_t f[kFooterSize];
  PutLe32(f, static_cast<uint32_t>(extensionAt));
  // Offset 0 says there is no developer area.
  PutLe32(f + 4, 0);
  std::memcpy(f + 8, kSignature, sizeof kSignature);
  if (!IECodecWrite(Stream, e, kExtensionSize, Progress)) return;
  if (!IECodecWrite(Stream, f, kFooterSize, Progress)) return;
  // What was written, as a reader of the file finds it: 1 and 4 bits went
  // out as 8.
  IOParams.SetBitsPerSample(8);
  IOParams.SetSamplesPerPixel(d == 8 ? 1 : d == 32 ? 4 : 3);
  IOParams.SetTGA_Compressed(compressed);
  IOParams.SetTGA_GrayLevel(greyOut);
}

void IEInstallTGACodec() {
  TIEFormatCodec tga;
  tga.Read = [](TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool Preview) {
    std::unique_ptr<TIEMask> mask;
    // The decoder hands back any alpha through mask, which stays null when it supplies none;
    // previews drop it.
    IEDecodeTGA(Stream, Bitmap, IOParams, Progress, Preview, mask, Preview);
    if (mask && !Preview) Bitmap->AlphaChannel()->CopyFromTIEMask(mask.get());
  };
  // The bitmap's alpha channel travels as a mask.
  tga.Write = [](TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
    TIEMask mask;
    // Without an alpha channel this is null and the encoder gets no mask, so a full-colour image
    // goes out as 24 bits.
    TIEBitmap* alpha = Bitmap->AlphaChannelOpt();
    if (alpha) alpha->CopyToTIEMask(&mask);
    IEEncodeTGA(Stream, Bitmap, IOParams, Progress, alpha ? &mask : nullptr);
  };
  IESetFormatCodec(ioTGA, tga);
  IESetFormatProbe(iepTGA, IEDetectTGA);
}

// Undoes the install by putting empty entries under the same two keys; a key added there needs
// clearing here too.
void IERemoveTGACodec() {
  IESetFormatCodec(ioTGA, {});
  IESetFormatProbe(iepTGA, {});
}

}  // namespace ie
