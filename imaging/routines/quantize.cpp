/*
 * Builds a palette with TIEQuantizer and, for the in-place reduction, replaces pixels by the
 * palette entries their indices select. The quantizer's constructor fills the palette and finishes
 * reading the image before the first pixel is rewritten, so overwriting rows cannot disturb later
 * lookups.
 */
#include "imaging/routines/quantize.h"

#include <span>
#include <vector>

#include "imaging/routines/quantizer.h"

namespace ie {

void IEQuantizeBitmap(TIEBitmap* Bitmap, int32_t NumColors, TRGB* Palette, const TIEProgressEvent& OnProgress,
                      TObject* Sender) {
  if (!Bitmap || Bitmap->PixelFormat() != ie24RGB || NumColors < 1) return;
  std::vector<TRGB> own;
  if (!Palette) {
    own.resize(static_cast<size_t>(NumColors));
    Palette = own.data();
  }
  TIEQuantizer q(Bitmap, std::span<TRGB>(Palette, static_cast<size_t>(NumColors)), NumColors);
  const int32_t w = Bitmap->Width();
  const int32_t h = Bitmap->Height();
  // The extra half row keeps the last report below 100: 100 rows end at Trunc(99.5) = 99.
  const double per1 = 100.0 / (h + 0.5);
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<TRGB*>(Bitmap->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      const int32_t i = q.GetRGBIndex(row[x]);
      // An index outside the palette (a colour the exact palette lacks) keeps
      // the pixel.
      if (i >= 0 && i < NumColors) row[x] = Palette[i];
    }
    if (OnProgress) OnProgress(Sender, static_cast<int32_t>(per1 * (y + 1)));
  }
}

void IECalcImagePalette(TIEBitmap* Bitmap, TRGB* Palette, int32_t NumColors) {
  if (!Bitmap || !Palette || Bitmap->PixelFormat() != ie24RGB || NumColors < 1) return;
  // The constructor alone writes the palette, so q is not used again.
  TIEQuantizer q(Bitmap, std::span<TRGB>(Palette, static_cast<size_t>(NumColors)), NumColors);
}

}  // namespace ie
