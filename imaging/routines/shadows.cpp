#include "imaging/routines/shadows.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/model/bitmapaccess.h"
#include "imaging/routines/blur.h"
#include "imaging/routines/graphfilter.h"
#include "imaging/routines/pixelhelpers.h"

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
    const int32_t margin = IEShadowMargin(OffSetX, OffSetY, radius);
    Bitmap->Resize(Bitmap->Width() + margin, Bitmap->Height() + margin, 0, 0, iehCenter, ievCenter);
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
  const int32_t margin = IEShadowMargin(OffSetX, OffSetY, radius);
  TIEBitmap b;
  b.SetLocation(ieMemory);
  b.Assign(alpha);
  b.Resize(alpha->Width() + margin, alpha->Height() + margin, 0, 0, iehCenter, ievCenter);
  IEGaussianBlur(&b, radius, OnProgress, Sender);
  if (OffSetX != 0 || OffSetY != 0) b.MoveRegion(0, 0, b.Width() - 1, b.Height() - 1, OffSetX, OffSetY, 0, true);
  if (Bitmap->PixelFormat() != ie24RGB) return;
  const TRGB colour = IEColorToRGB(Color);
  const int32_t c[3] = {colour.b, colour.g, colour.r};
  const int32_t h = margin / 2;
  AccessScope access(Bitmap, TIEDataAccess{iedRead, iedWrite});
  for (int32_t y = 0; y < Bitmap->Height(); ++y) {
    auto* row = static_cast<uint8_t*>(Bitmap->GetRow(y));
    const auto* a = static_cast<const uint8_t*>(b.ScanLine(y + h)) + h;
    for (int32_t x = 0; x < Bitmap->Width(); ++x)
      for (int ch = 0; ch < 3; ++ch) {
        uint8_t& v = row[3 * static_cast<size_t>(x) + static_cast<size_t>(ch)];
        v = static_cast<uint8_t>(v + IEFloor((c[ch] - v) * (255 - a[x]) / 256.0));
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
