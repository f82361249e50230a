// The icon writers: one image at several sizes and depths, or several images
// each at its own.
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "imaging/formats/bmp/bmp_p.h"
#include "imaging/formats/bmp/ico.h"
#include "imaging/routines/pixelhelpers.h"
#include "imaging/routines/quantizer.h"
#include "imaging/routines/resample.h"

namespace ie {

using namespace bmpdetail;

namespace {

constexpr int32_t kMaxIconSide = 256;

// How the palette of a 4- or 8-bit entry is made from a 24-bit image.
enum TPaletteRule : uint8_t {
  prTransparentBlack,  // entry 0 black for transparent pixels, n - 1 quantized colours
  prQuantizedOnly      // n quantized colours
};

// What an entry's header says about its image size.
enum TImageSizeRule : uint8_t { isZeroForTrueColour, isRowsForTrueColour };

struct TDirEntry {
  int32_t Width = 0, Height = 0, Bits = 0;
  uint32_t Bytes = 0, Offset = 0;
};

// The depth asked for by samples and bits per sample.
int32_t DepthOf(int32_t Samples, int32_t Bits) {
  if (Samples == 3 && Bits == 8) return 24;
  if (Samples == 4 && Bits == 8) return 32;
  if (Samples == 1 && Bits == 1) return 1;
  if (Samples == 1 && Bits == 4) return 4;
  return 8;
}

// Image in the pixel format a depth needs (a private copy when it differs):
// ie1g for 1 bit, ie8p kept for 4 and 8 bits when its indices fit, ie24RGB
// otherwise. Alpha goes with the copy.
TIEBitmap* InFormatFor(TIEBitmap* Image, int32_t Depth, std::unique_ptr<TIEBitmap>& Copy) {
  TIEPixelFormat want = Depth == 1 ? ie1g : ie24RGB;
  if ((Depth == 4 || Depth == 8) && Image->PixelFormat() == ie8p) {
    bool fits = true;
    for (int32_t y = 0; fits && Depth == 4 && y < Image->Height(); ++y) {
      const auto* row = static_cast<const uint8_t*>(Image->GetScanLine(y));
      for (int32_t x = 0; x < Image->Width(); ++x) fits = fits && row[x] < 16;
    }
    if (fits) want = ie8p;
  }
  if (Image->PixelFormat() == want) return Image;
  Copy = std::make_unique<TIEBitmap>();
  Copy->Assign(Image);
  Copy->SetPixelFormat(want);
  return Copy.get();
}

// Writes one entry's image data (header, table, colour rows, AND rows) for
// Image at Depth; returns its byte count.
uint32_t WriteImage(TStream* Stream, TProgressRec& Progress, TIEBitmap* Source, int32_t Depth, int32_t DpiX,
                    int32_t DpiY, TPaletteRule Rule, TImageSizeRule SizeRule) {
  const int64_t start = Stream->Position();
  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap* image = InFormatFor(Source, Depth, copy);
  TIEBitmap* alpha = Source->AlphaChannelOpt();
  const int32_t w = image->Width(), h = image->Height();
  const int64_t rowLen = IEBitmapRowLen(w, Depth, 32), andRowLen = IEBitmapRowLen(w, 1, 32);

  uint32_t imageSize = 0;
  if (Depth == 1)
    imageSize = static_cast<uint32_t>(h * rowLen + (int64_t{w} * h) / 8);
  else if (Depth == 4 || Depth == 8)
    imageSize = static_cast<uint32_t>((int64_t{w} * h) / 8 + h * rowLen);
  else if (SizeRule == isRowsForTrueColour && Depth == 24)
    imageSize = static_cast<uint32_t>(h * rowLen);
  uint8_t bih[40] = {};
  PutU32(bih, 40);
  PutU32(bih + 4, static_cast<uint32_t>(w));
  PutU32(bih + 8, static_cast<uint32_t>(2 * h));
  PutU16(bih + 12, 1);
  PutU16(bih + 14, static_cast<uint32_t>(Depth));
  PutU32(bih + 20, imageSize);
  PutU32(bih + 24, static_cast<uint32_t>(DpiToPelsPerMetre(DpiX)));
  PutU32(bih + 28, static_cast<uint32_t>(DpiToPelsPerMetre(DpiY)));
  WriteChecked(Stream, Progress, bih, 40);

  // The mask's one bit of transparency takes the middle: alpha below 128 is
  // transparent, 128 and more shown.
  auto transparent = [&](int32_t x, int32_t y) {
    return alpha && static_cast<const uint8_t*>(alpha->GetScanLine(y))[x] < 128;
  };

  // Palette and the index of each pixel (4 and 8 bits).
  std::vector<TRGB> palette;
  std::unique_ptr<TIEQuantizer> quantizer;
  int32_t reserved = 0;
  if (Depth == 1) {
    palette = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
  } else if (Depth == 4 || Depth == 8) {
    const int32_t n = 1 << Depth;
    palette.assign(static_cast<size_t>(n), TRGB{});
    if (image->PixelFormat() == ie8p) {
      for (int32_t k = 0; k < std::min(n, image->PaletteLength()); ++k) palette[k] = image->GetPalette(k);
    } else {
      // Entry 0 is kept black for the transparent pixels (their colour
      // under the AND mask) only where there are any: an opaque image has
      // every entry for its colours.
      bool holes = false;
      for (int32_t y = 0; y < h && !holes && alpha; ++y)
        for (int32_t x = 0; x < w && !holes; ++x) holes = transparent(x, y);
      reserved = Rule == prTransparentBlack && holes ? 1 : 0;
      quantizer = std::make_unique<TIEQuantizer>(image, std::span<TRGB>(palette).subspan(reserved), n - reserved);
    }
  }
  std::vector<uint8_t> raw;
  for (const TRGB& c : palette) raw.insert(raw.end(), {c.b, c.g, c.r, 0});
  WriteChecked(Stream, Progress, raw.data(), static_cast<int64_t>(raw.size()));

  std::vector<uint8_t> row(static_cast<size_t>(std::max(rowLen, andRowLen)));
  for (int32_t y = h - 1; y >= 0; --y) {
    std::fill(row.begin(), row.end(), 0);
    const auto* src = static_cast<const uint8_t*>(image->GetScanLine(y));
    const auto* a = alpha ? static_cast<const uint8_t*>(alpha->GetScanLine(y)) : nullptr;
    for (int32_t x = 0; x < w; ++x) {
      switch (Depth) {
        case 1: break;
        case 4:
        case 8: {
          int32_t index;
          if (!quantizer)
            index = src[x];
          else if (reserved && transparent(x, y))
            index = 0;
          else
            index = std::clamp(quantizer->GetRGBIndex(TRGB{src[3 * x], src[3 * x + 1], src[3 * x + 2]}), 0,
                               (1 << Depth) - 1 - reserved) +
                    reserved;
          if (Depth == 8)
            row[x] = static_cast<uint8_t>(index);
          else
            row[x / 2] |= static_cast<uint8_t>((index & 0x0F) << ((x & 1) ? 0 : 4));
          break;
        }
        case 24: std::memcpy(&row[3 * x], src + 3 * x, 3); break;
        default: std::memcpy(&row[4 * x], src + 3 * x, 3); row[4 * x + 3] = a ? a[x] : 255;
      }
    }
    if (Depth == 1) std::memcpy(row.data(), src, static_cast<size_t>(std::min(rowLen, image->RowLen())));
    WriteChecked(Stream, Progress, row.data(), rowLen);
  }
  for (int32_t y = h - 1; y >= 0; --y) {
    std::fill(row.begin(), row.end(), 0);
    for (int32_t x = 0; x < w; ++x)
      if (transparent(x, y)) IESetBit(row.data(), x, true);
    WriteChecked(Stream, Progress, row.data(), andRowLen);
  }
  return static_cast<uint32_t>(Stream->Position() - start);
}

// The directory header and its entries (placeholders first, written again at
// the end).
void WriteDirectory(TStream* Stream, TProgressRec& Progress, const std::vector<TDirEntry>& Entries) {
  std::vector<uint8_t> d(6 + 16 * Entries.size(), 0);
  PutU16(d.data() + 2, 1);
  PutU16(d.data() + 4, static_cast<uint32_t>(Entries.size()));
  for (size_t k = 0; k < Entries.size(); ++k) {
    uint8_t* e = d.data() + 6 + 16 * k;
    const TDirEntry& en = Entries[k];
    const bool trueColour = en.Bits >= 24;
    e[0] = static_cast<uint8_t>(en.Width);
    e[1] = static_cast<uint8_t>(en.Height);
    e[2] = trueColour || en.Bits == 0 ? 0 : static_cast<uint8_t>(std::min(1 << en.Bits, 255));
    PutU16(e + 4, trueColour ? 1 : 0);
    PutU16(e + 6, trueColour ? static_cast<uint32_t>(en.Bits) : 0);
    PutU32(e + 8, en.Bytes);
    PutU32(e + 12, en.Offset);
  }
  WriteChecked(Stream, Progress, d.data(), static_cast<int64_t>(d.size()));
}

// A copy of Image at Width x Height (alpha included): nearest neighbour for
// 1-bit images, fast linear otherwise.
std::unique_ptr<TIEBitmap> Resampled(TIEBitmap* Image, int32_t Width, int32_t Height) {
  auto out = std::make_unique<TIEBitmap>();
  if (Image->Width() == Width && Image->Height() == Height) {
    out->Assign(Image);
    return out;
  }
  const bool bw = Image->PixelFormat() == ie1g;
  if (!out->Allocate(Width, Height, bw ? ie1g : ie24RGB)) throw EOutOfMemory("Not enough memory for the icon");
  IEResampleBitmap(Image, out.get(), bw ? rfNone : rfFastLinear);
  return out;
}

int32_t ClampSide(int32_t v) { return std::clamp(v, 1, kMaxIconSide); }

// Writes the directory, then each image from Next(k) (null stops), then the
// directory again with the entries' positions.
template <class F>
void WriteIcon(TStream* Stream, TProgressRec& Progress, int32_t Count, F&& Next) {
  const int64_t start = Stream->Position();
  std::vector<TDirEntry> entries(static_cast<size_t>(Count));
  WriteDirectory(Stream, Progress, entries);
  Progress.per1 = Count > 0 ? 100.0 / Count : 0;
  for (int32_t k = 0; k < Count; ++k) {
    if (Progress.fOnProgress) Progress.fOnProgress(Progress.Sender, static_cast<int32_t>(k * Progress.per1));
    if (IECodecAborting(Progress)) break;
    TDirEntry& e = entries[static_cast<size_t>(k)];
    e.Offset = static_cast<uint32_t>(Stream->Position() - start);
    e.Bytes = Next(k, e);
  }
  const int64_t end = Stream->Position();
  Stream->Seek(start, soBeginning);
  WriteDirectory(Stream, Progress, entries);
  Stream->Seek(end, soBeginning);
}

}  // namespace

void IEEncodeICO(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                 std::span<const TSize> Sizes, std::span<const int32_t> BitCounts) {
  if (!IECodecWritable(Progress, Bitmap, "An icon")) return;
  if (!IECodecSampleSettings(Progress, IOParams, true)) return;
  // Every image of the icon has the size its entry asks, 1 to 256 pixels a
  // side (the directory's bytes).
  if (Sizes.empty()) return IECodecRefuseSetting(Progress, "ICO_Sizes", "names no image for the icon");
  for (size_t k = 0; k < Sizes.size(); ++k)
    if (Sizes[k].cx < 1 || Sizes[k].cy < 1 || Sizes[k].cx > kMaxIconSide || Sizes[k].cy > kMaxIconSide)
      return IECodecRefuseSetting(Progress, "ICO_Sizes",
                                  "asks " + std::to_string(Sizes[k].cx) + " x " + std::to_string(Sizes[k].cy) +
                                      " pixels of image " + std::to_string(k) +
                                      ": an icon's image holds 1 to 256 pixels a side");
  IOParams.FreeColorMap();
  // A 1-bit image stays 1-bit; any other format than 24 bits is taken as 24.
  std::unique_ptr<TIEBitmap> rgb;
  TIEBitmap* source = Bitmap;
  if (Bitmap->PixelFormat() != ie24RGB && Bitmap->PixelFormat() != ie1g) {
    rgb = std::make_unique<TIEBitmap>();
    rgb->Assign(Bitmap);
    rgb->SetPixelFormat(ie24RGB);
    source = rgb.get();
  }
  const bool bw = source->PixelFormat() == ie1g;
  const int32_t defaultDepth = bw ? 1 : DepthOf(IOParams.SamplesPerPixel(), IOParams.BitsPerSample());
  WriteIcon(Stream, Progress, static_cast<int32_t>(Sizes.size()), [&](int32_t k, TDirEntry& e) {
    const int32_t asked = k < static_cast<int32_t>(BitCounts.size()) ? BitCounts[k] : 0;
    e.Bits = asked == 0 ? defaultDepth : (asked == 1 || asked == 4 || asked == 8 || asked == 32 ? asked : 24);
    e.Width = ClampSide(Sizes[k].cx);
    e.Height = ClampSide(Sizes[k].cy);
    std::unique_ptr<TIEBitmap> image = Resampled(source, e.Width, e.Height);
    return WriteImage(Stream, Progress, image.get(), e.Bits, IOParams.DpiX(), IOParams.DpiY(), prTransparentBlack,
                      isZeroForTrueColour);
  });
  if (IECodecAborting(Progress)) return;
  // What was written, as a reader of the first image finds it.
  const int32_t asked = BitCounts.empty() ? 0 : BitCounts[0];
  const int32_t first = asked == 0 ? defaultDepth : (asked == 1 || asked == 4 || asked == 8 || asked == 32 ? asked : 24);
  IOParams.SetBitsPerSample(first <= 8 ? first : 8);
  IOParams.SetSamplesPerPixel(first <= 8 ? 1 : first == 32 ? 4 : 3);
}

void IEEncodeICOImages(TStream* Stream, std::span<const TIEICOImage> Images, TProgressRec& Progress) {
  WriteIcon(Stream, Progress, static_cast<int32_t>(Images.size()), [&](int32_t k, TDirEntry& e) {
    TIEBitmap* bitmap = Images[k].Bitmap;
    TIOParamsVals* params = Images[k].Params;
    if (params) params->FreeColorMap();
    const TIEPixelFormat pf = bitmap->PixelFormat();
    e.Bits = pf == ie1g ? 1 : (params ? DepthOf(params->SamplesPerPixel(), params->BitsPerSample()) : 24);
    e.Width = ClampSide(bitmap->Width());
    e.Height = ClampSide(bitmap->Height());
    std::unique_ptr<TIEBitmap> fitted;
    if (e.Width != bitmap->Width() || e.Height != bitmap->Height()) {
      fitted = Resampled(bitmap, e.Width, e.Height);
      bitmap = fitted.get();
    }
    return WriteImage(Stream, Progress, bitmap, e.Bits, params ? params->DpiX() : 0, params ? params->DpiY() : 0,
                      prQuantizedOnly, isRowsForTrueColour);
  });
}

}  // namespace ie
