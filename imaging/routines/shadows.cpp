#include "imaging/routines/shadows.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/model/bitmapaccess.h"
#include "imaging/routines/blur.h"
#include "imaging/routines/graphfilter.h"
#include "imaging/routines/pixelhelpers.h"
#include "platform/core/exceptions.h"

namespace ie {

namespace {

// Every alpha value, row by row.
std::vector<uint8_t> CopyAlpha(TIEBitmap* alpha) {
  const int32_t w = alpha->Width(), h = alpha->Height();
  std::vector<uint8_t> o(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int32_t y = 0; y < h; ++y) {
    std::memcpy(o.data() + static_cast<size_t>(y) * static_cast<size_t>(w), alpha->GetRow(y), static_cast<size_t>(w));
    alpha->FreeRow(y);
  }
  return o;
}

double IntensityDivisor(int32_t Intensity) { return 3 - (IEClamp(Intensity, 0, 100) / 100.0) * 2; }

// Composites the shadow opacity s (the alpha channel now) under the pixels
// of x1..x2, y1..y2 (inclusive) whose opacity was o. ie1g pixels take the
// divisor only when Divide1g is set.
void Composite(TIEBitmap* Bitmap, const std::vector<uint8_t>& o, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
               TRGB colour, double d, bool Divide1g) {
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  if (pf != ie24RGB && pf != ie1g) return;
  TIEBitmap* alpha = Bitmap->AlphaChannel();
  const int32_t w = Bitmap->Width();
  AccessScope access(Bitmap, TIEDataAccess{iedRead, iedWrite});
  AccessScope alphaAccess(alpha, TIEDataAccess{iedRead, iedWrite});
  for (int32_t y = y1; y <= y2; ++y) {
    auto* a = static_cast<uint8_t*>(alpha->GetRow(y));
    auto* row = static_cast<uint8_t*>(Bitmap->GetRow(y));
    const uint8_t* before = o.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
    for (int32_t x = x1; x <= x2; ++x) {
      const int32_t ov = before[x], s = a[x];
      if (ov == 0 && s != 0) {
        if (pf == ie24RGB) {
          std::memcpy(row + 3 * static_cast<size_t>(x), &colour, 3);
          if (d != 1) a[x] = static_cast<uint8_t>(s / d);
        } else {
          IESetBit(row, x, false);
          if (Divide1g && d != 1) a[x] = static_cast<uint8_t>(s / d);
        }
      } else if (pf == ie24RGB && ov > 0 && ov < 255) {
        const double E = s / 255.0, L = ov / 255.0;
        uint8_t* p = row + 3 * static_cast<size_t>(x);
        const uint8_t c[3] = {colour.b, colour.g, colour.r};
        for (int ch = 0; ch < 3; ++ch) {
          const double t = std::trunc(c[ch] * E + (1 - E) * p[ch]);
          p[ch] = static_cast<uint8_t>(p[ch] * L + (1 - L) * t);
        }
        a[x] = static_cast<uint8_t>((L + E * (1 - L)) * 255);
      } else {
        a[x] = static_cast<uint8_t>(ov);
      }
    }
    Bitmap->FreeRow(y);
    alpha->FreeRow(y);
  }
}

}  // namespace

int32_t IEShadowMargin(int32_t OffSetX, int32_t OffSetY, double radius) {
  const double spread = std::clamp(radius * 5, -100000.0, 100000.0);  // NaN gives the low end
  const int64_t off = std::max(std::abs(static_cast<int64_t>(OffSetX)), std::abs(static_cast<int64_t>(OffSetY)));
  const int64_t m = 2 * off + static_cast<int64_t>(std::isnan(spread) ? 0 : spread);
  return static_cast<int32_t>(std::clamp<int64_t>(m, 1, 1 << 30));
}

void IEApplySoftShadow(TIEBitmap* Bitmap, int32_t OffSetX, int32_t OffSetY, double radius, int32_t Intensity,
                       bool AdaptSize, TColor Color, const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  Bitmap->AlphaChannel()->SetFull(false);
  if (AdaptSize) {
    const int64_t margin = IEShadowMargin(OffSetX, OffSetY, radius);
    const int64_t w = Bitmap->Width() + margin, h = Bitmap->Height() + margin;
    if (w > INT32_MAX || h > INT32_MAX) throw EOutOfMemory("No room for the soft shadow's canvas");
    Bitmap->Resize(static_cast<int32_t>(w), static_cast<int32_t>(h), 0, 0, iehCenter, ievCenter);
    if (Bitmap->Width() != w || Bitmap->Height() != h || Bitmap->AlphaChannel()->Width() != w)
      throw EOutOfMemory("No room for the soft shadow's canvas of " + std::to_string(w) + " x " + std::to_string(h) +
                         " pixels");
  }
  TIEBitmap* alpha = Bitmap->AlphaChannel();
  alpha->SetFull(false);
  const std::vector<uint8_t> o = CopyAlpha(alpha);
  IEGaussianBlur(alpha, radius, OnProgress, Sender);
  if (OffSetX != 0 || OffSetY != 0)
    alpha->MoveRegion(0, 0, alpha->Width() - 1, alpha->Height() - 1, OffSetX, OffSetY, 0, true);
  Composite(Bitmap, o, 0, 0, Bitmap->Width() - 1, Bitmap->Height() - 1, IEColorToRGB(Color),
            IntensityDivisor(Intensity), true);
}

void IEApplyInnerShadow(TIEBitmap* Bitmap, int32_t OffSetX, int32_t OffSetY, double radius, TColor Color,
                        const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  TIEBitmap* alpha = Bitmap->AlphaChannel();
  alpha->SetFull(false);
  const int64_t W = alpha->Width(), H = alpha->Height();
  const int32_t margin = IEShadowMargin(OffSetX, OffSetY, radius);
  // The tint reads the alpha channel put in the middle of a canvas grown by
  // the margin, blurred, and moved by the offsets: a(x, y) is the blurred
  // canvas at (x + h - OffSetX, y + h - OffSetY), h = margin div 2, or 0
  // where the move left the canvas uncovered. While the canvas has a border
  // on every side its blur is the blur of the alpha channel on zeros without
  // end (the border pixels the blur repeats are zeros), which is 0 farther
  // than the blur's reach R from the picture. So the canvas the margin asks
  // for (twice the offsets: any size) is not made: the alpha channel is
  // blurred on a border of R + 1 and read where the move would have put it.
  // Same values, work in proportion to the picture.
  const int64_t h = margin / 2;
  int64_t pad = h;  // the border of the canvas blurred, on every side
  if (margin >= 2) {
    TIEGaussKernel kernel;
    IEBuildGaussianKernel(kernel, radius);
    pad = (radius > 0 ? kernel.r : 0) + 1;
  }
  TIEBitmap b;
  b.SetLocation(ieMemory);
  b.Assign(alpha);
  if (margin >= 2) {
    b.Resize(static_cast<int32_t>(W + 2 * pad), static_cast<int32_t>(H + 2 * pad), 0, 0, iehCenter, ievCenter);
  } else {
    // No room on one side (the margin is 1: no offset, no spread): the
    // canvas itself, which is as small.
    b.Resize(static_cast<int32_t>(W + margin), static_cast<int32_t>(H + margin), 0, 0, iehCenter, ievCenter);
  }
  if (b.Width() != W + (margin >= 2 ? 2 * pad : margin) || b.PixelFormat() != ie8g)
    throw EOutOfMemory("No room for the inner shadow's working copy of the alpha channel");
  IEGaussianBlur(&b, radius, OnProgress, Sender);
  if (Bitmap->PixelFormat() != ie24RGB) return;
  const TRGB colour = IEColorToRGB(Color);
  const int32_t c[3] = {colour.b, colour.g, colour.r};
  // The blurred value the move put at (x, y), 0 where it put none.
  const int64_t canvasW = W + margin, canvasH = H + margin;
  const int64_t bw = b.Width(), bh = b.Height();
  auto shadowAt = [&](int64_t x, const uint8_t* brow, int64_t v) -> int32_t {
    const int64_t u = x - OffSetX;  // in the picture's columns
    if (u + h < 0 || u + h >= canvasW || v + h < 0 || v + h >= canvasH) return 0;
    const int64_t bx = u + pad;
    if (!brow || bx < 0 || bx >= bw) return 0;
    return brow[bx];
  };
  AccessScope access(Bitmap, TIEDataAccess{iedRead, iedWrite});
  for (int32_t y = 0; y < Bitmap->Height(); ++y) {
    auto* row = static_cast<uint8_t*>(Bitmap->GetRow(y));
    const int64_t v = static_cast<int64_t>(y) - OffSetY;  // in the picture's rows
    const int64_t by = v + pad;
    const auto* brow = by >= 0 && by < bh ? static_cast<const uint8_t*>(b.ScanLine(static_cast<int32_t>(by))) : nullptr;
    for (int32_t x = 0; x < Bitmap->Width(); ++x) {
      const int32_t a = shadowAt(x, brow, v);
      for (int ch = 0; ch < 3; ++ch) {
        uint8_t& p = row[3 * static_cast<size_t>(x) + static_cast<size_t>(ch)];
        p = static_cast<uint8_t>(p + IEFloor((c[ch] - p) * (255 - a) / 256.0));
      }
    }
    Bitmap->FreeRow(y);
  }
}

int32_t IEApplyObjectShadow(TIEBitmap* Bitmap, int32_t OffsetX, int32_t OffsetY, double radius, int32_t Intensity,
                            TColor Color, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const bool box = radius == 0;
  const int32_t margin = IEShadowMargin(OffsetX, OffsetY, box ? 2 : radius);
  if (!Bitmap || Bitmap->IsEmpty()) return margin;
  const int32_t h = margin / 2, W = Bitmap->Width(), H = Bitmap->Height();
  TIEBitmap* alpha = Bitmap->AlphaChannel();
  alpha->SetFull(false);
  const std::vector<uint8_t> o = CopyAlpha(alpha);
  auto clampTo = [](int64_t v, int32_t last) {
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(0, v), last));
  };
  const int32_t bx1 = clampTo(static_cast<int64_t>(x1) - h, W - 1), by1 = clampTo(static_cast<int64_t>(y1) - h, H - 1);
  const int32_t bx2 = clampTo(static_cast<int64_t>(x2) + h, W - 1), by2 = clampTo(static_cast<int64_t>(y2) + h, H - 1);
  if (box)
    IEApplyGraphFilterGray(alpha, IEGetFilterPreset(1), bx1, by1, bx2, by2);
  else
    IEBlurGray8(alpha, bx1, by1, bx2, by2, radius);
  if (OffsetX != 0 || OffsetY != 0) alpha->MoveRegion(bx1, by1, bx2, by2, bx1 + OffsetX, by1 + OffsetY, 0, true);
  Composite(Bitmap, o, clampTo(static_cast<int64_t>(x1) - margin, W - 1),
            clampTo(static_cast<int64_t>(y1) - margin, H - 1), clampTo(static_cast<int64_t>(x2) + margin, W - 1),
            clampTo(static_cast<int64_t>(y2) + margin, H - 1), IEColorToRGB(Color), IntensityDivisor(Intensity), false);
  return margin;
}

}  // namespace ie
