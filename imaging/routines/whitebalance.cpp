/*
 * Colour cast corrections done in place on a whole bitmap. The three white balance functions first
 * measure the image, turn the result into one coefficient per channel and leave the writing and
 * the progress reports to IEApplyChannelCoefficients. The range stretch, the tint and the
 * histogram matching write the pixels themselves. Wherever statistics are needed, their scan ends
 * before the first pixel is written, because they must describe the unchanged image. Per-channel
 * arrays for 24-bit data run blue, green, red, the byte order of a pixel, and no state is kept
 * between calls.
 */
#include "imaging/routines/whitebalance.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "imaging/routines/pixelhelpers.h"
#include "platform/core/sysutils.h"

namespace ie {

namespace {

// The row is zero-based, so the last report stays below 100: with 4 rows the handler receives 0,
// 25, 50 and 75. The height must not be 0, which the callers rule out before their loops.
inline void RowDone(const TIEProgressEvent& OnProgress, TObject* Sender, int32_t row, int32_t height) {
  if (OnProgress) OnProgress(Sender, static_cast<int32_t>(Trunc(row * (100.0 / height))));
}

inline uint8_t* Row(TIEBitmap* Bitmap, int32_t y) { return static_cast<uint8_t*>(Bitmap->ScanLine(y)); }

// Accepts null and answers false for it. A true result also promises at least one pixel, which the
// divisions by height and the channel scans rely on.
bool Is24(TIEBitmap* Bitmap) {
  return Bitmap && Bitmap->PixelFormat() == ie24RGB && Bitmap->Width() > 0 && Bitmap->Height() > 0;
}

// Per-channel sums and counts (blue, green, red) over the pixels Keep accepts.
template <class Keep>
void ChannelSums(TIEBitmap* Bitmap, std::array<double, 3>& sum, std::array<int64_t, 3>& count, Keep&& keep) {
  // The predicate gets the start of the pixel and a channel index, and is called for channels 0,
  // 1, 2 in that order on each pixel. IEWhiteBalanceAutoWhite depends on this order.
  sum = {};
  count = {};
  for (int32_t y = 0; y < Bitmap->Height(); ++y) {
    const uint8_t* p = Row(Bitmap, y);
    for (int32_t x = 0; x < Bitmap->Width(); ++x, p += 3)
      for (int c = 0; c < 3; ++c)
        if (keep(p, c)) {
          sum[c] += p[c];
          ++count[c];
        }
  }
}

// The bytes of each channel's extremes; index 0 blue.
void ChannelRange24(TIEBitmap* Bitmap, std::array<int32_t, 3>& mn, std::array<int32_t, 3>& mx) {
  // The range starts inverted so that the first pixel sets both ends. For a bitmap without pixels
  // it would stay inverted, hence the size checks in the callers.
  mn = {255, 255, 255};
  mx = {0, 0, 0};
  for (int32_t y = 0; y < Bitmap->Height(); ++y) {
    const uint8_t* p = Row(Bitmap, y);
    for (int32_t x = 0; x < Bitmap->Width(); ++x, p += 3)
      for (int c = 0; c < 3; ++c) {
        mn[c] = std::min<int32_t>(mn[c], p[c]);
        mx[c] = std::max<int32_t>(mx[c], p[c]);
      }
  }
}

bool InBand(double H, double lo, double hi) { return H >= lo && H <= hi; }

}  // namespace

void IEApplyChannelCoefficients(TIEBitmap* Bitmap, double Blue, double Green, double Red, TObject* Sender,
                                const TIEProgressEvent& OnProgress) {
  if (!Is24(Bitmap)) return;
  // The product is worked out once for each of the 256 byte values, so the pixel loop needs only
  // lookups and no floating point.
  std::array<std::array<uint8_t, 256>, 3> table{};
  const std::array<double, 3> coef{Blue, Green, Red};
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 256; ++i) {
      // With a coefficient of 1.5, level 100 becomes 150, while 170 and everything above it ends
      // at 255.
      const double v = i * coef[c];
      // NaN and huge products end at the nearer limit, as the clamp means.
      table[c][i] = static_cast<uint8_t>(!(v > 0) ? 0 : v >= 255 ? 255 : static_cast<int32_t>(Trunc(v)));
    }
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* p = Row(Bitmap, y);
    for (int32_t x = 0; x < w; ++x, p += 3)
      for (int c = 0; c < 3; ++c) p[c] = table[c][p[c]];
    RowDone(OnProgress, Sender, y, h);
  }
}

void IEWhiteBalanceGrayWorld(TIEBitmap* Bitmap, TObject* Sender, const TIEProgressEvent& OnProgress) {
  if (!Is24(Bitmap)) return;
  std::array<double, 3> sum;
  std::array<int64_t, 3> count;
  // Zero bytes are left out per channel, not per pixel, so the three counts can differ.
  ChannelSums(Bitmap, sum, count, [](const uint8_t* p, int c) { return p[c] != 0; });
  std::array<double, 3> mean{};
  double m = 0;
  for (int c = 0; c < 3; ++c) {
    mean[c] = count[c] ? sum[c] / static_cast<double>(count[c]) : 0;
    m = std::max(m, mean[c]);
  }
  std::array<double, 3> coef{};
  // The largest mean is the target, so no coefficient falls below 1 and no channel is darkened.
  // Means of 100, 120 and 150 give 1.5, 1.25 and 1.
  for (int c = 0; c < 3; ++c) coef[c] = mean[c] > 0 ? m / mean[c] : 1.0;
  IEApplyChannelCoefficients(Bitmap, coef[0], coef[1], coef[2], Sender, OnProgress);
}

void IEWhiteBalanceWhiteAt(TIEBitmap* Bitmap, int32_t WhiteX, int32_t WhiteY, TObject* Sender,
                           const TIEProgressEvent& OnProgress) {
  if (!Is24(Bitmap)) return;
  if (WhiteX < 0 || WhiteY < 0 || WhiteX >= Bitmap->Width() || WhiteY >= Bitmap->Height()) return;
  std::array<int32_t, 3> mn, mx;
  ChannelRange24(Bitmap, mn, mx);
  const uint8_t* p = Row(Bitmap, WhiteY) + 3 * static_cast<int64_t>(WhiteX);
  std::array<double, 3> coef{};
  // The divisor is at least 1, so a zero byte in the chosen pixel cannot divide by zero. If a
  // channel peaks at 240 and the pixel holds 160, the coefficient is 1.5 and the pixel reaches
  // 240.
  for (int c = 0; c < 3; ++c) coef[c] = static_cast<double>(mx[c]) / std::max<int32_t>(1, p[c]);
  IEApplyChannelCoefficients(Bitmap, coef[0], coef[1], coef[2], Sender, OnProgress);
}

void IEWhiteBalanceAutoWhite(TIEBitmap* Bitmap, TObject* Sender, const TIEProgressEvent& OnProgress) {
  if (!Is24(Bitmap)) return;
  std::array<double, 3> sum;
  std::array<int64_t, 3> count;
  // The verdict is reached on channel 0 and remembered in the lambda for channels 1 and 2 of the
  // same pixel. A pixel therefore counts in all three channels or in none, and the costly HSL
  // conversion runs once per pixel.
  ChannelSums(Bitmap, sum, count, [white = false](const uint8_t* p, int c) mutable {
    if (c == 0) {
      double H, S, L;
      IERGBToHSL(*reinterpret_cast<const TRGB*>(p), H, S, L);
      white = S < 0.3 && L > 0.7 && !InBand(H, 0.01, 0.04) && !InBand(H, 0.35, 0.5) && !InBand(H, 0.57, 0.59);
    }
    return white;
  });
  std::array<double, 3> coef{};
  for (int c = 0; c < 3; ++c) {
    // Without near-white pixels the mean is taken as 255, which makes the coefficient 1 and the
    // table an identity; the rows are still walked and progress is still reported.
    const double mean = count[c] ? sum[c] / static_cast<double>(count[c]) : 255.0;
    coef[c] = mean > 0 ? 255.0 / mean : 1.0;
  }
  IEApplyChannelCoefficients(Bitmap, coef[0], coef[1], coef[2], Sender, OnProgress);
}

void IEAdjustGainOffset(TIEBitmap* Bitmap, TObject* Sender, const TIEProgressEvent& OnProgress) {
  if (!Bitmap || Bitmap->Width() <= 0 || Bitmap->Height() <= 0) return;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  if (Bitmap->PixelFormat() == ie24RGB) {
    std::array<int32_t, 3> mn, mx;
    ChannelRange24(Bitmap, mn, mx);
    std::array<std::array<uint8_t, 256>, 3> table{};
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 256; ++i) {
        // A flat channel keeps its values, which also avoids a division by zero below. Levels
        // outside the range do not occur in the image; their entries are only filled in.
        if (mx[c] == mn[c] || i < mn[c] || i > mx[c]) {
          table[c][i] = static_cast<uint8_t>(i);
          continue;
        }
        // With a range of 50 to 101 the gain is 5, so level 60 becomes 50 and level 101 becomes
        // 255.
        const double gain = 255.0 / (mx[c] - mn[c]);
        table[c][i] = static_cast<uint8_t>(Trunc((i - mn[c]) * gain));
      }
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* p = Row(Bitmap, y);
      for (int32_t x = 0; x < w; ++x, p += 3)
        for (int c = 0; c < 3; ++c) p[c] = table[c][p[c]];
      RowDone(OnProgress, Sender, y, h);
    }
  } else if (Bitmap->PixelFormat() == ie48RGB) {
    std::array<int32_t, 3> mn{65535, 65535, 65535}, mx{0, 0, 0};
    for (int32_t y = 0; y < h; ++y) {
      const auto* p = static_cast<const uint16_t*>(Bitmap->ScanLine(y));
      for (int64_t i = 0; i < 3 * static_cast<int64_t>(w); ++i) {
        // The index modulo 3 is the word's position within its pixel. The stretch treats the
        // channels alike, so their order does not matter here.
        mn[i % 3] = std::min<int32_t>(mn[i % 3], p[i]);
        mx[i % 3] = std::max<int32_t>(mx[i % 3], p[i]);
      }
    }
    std::array<double, 3> gain{};
    // The 0 for a flat channel is never applied, because the write loop tests the same condition
    // and skips that channel.
    for (int c = 0; c < 3; ++c) gain[c] = mx[c] > mn[c] ? 65535.0 / (mx[c] - mn[c]) : 0;
    for (int32_t y = 0; y < h; ++y) {
      auto* p = static_cast<uint16_t*>(Bitmap->ScanLine(y));
      for (int64_t i = 0; i < 3 * static_cast<int64_t>(w); ++i) {
        const int c = static_cast<int>(i % 3);
        if (mx[c] > mn[c]) p[i] = static_cast<uint16_t>(Trunc((p[i] - mn[c]) * gain[c]));
      }
      RowDone(OnProgress, Sender, y, h);
    }
  }
}

void IEApplyColorize(TIEBitmap* Bitmap, int32_t hue, int32_t saturation, double luminosity, TObject* Sender,
                     const TIEProgressEvent& OnProgress) {
  if (!Bitmap) return;
  auto tint = [&](const TRGB& c) {
    // The weights add up to 100 but the shift divides by 256, so a pixel of 100, 100, 100 gives
    // 10000 >> 8 = 39.
    const int32_t gray = (21 * c.r + 71 * c.g + 8 * c.b) >> 8;
    const double v = luminosity * gray;
    // The HSV conversion clamps the value; keep it inside int first.
    const int32_t value = !(v > 0) ? 0 : v > 1e6 ? 1000000 : static_cast<int32_t>(Trunc(v));
    return IEHSVToRGB(hue, saturation, value);
  };
  if (Bitmap->PixelFormat() == ie8p) {
    // Only the colours change; the pixels keep their palette indexes. This branch has to come
    // before the Is24 test, which would reject the format.
    for (int32_t i = 0; i < 256 && i < Bitmap->PaletteLength(); ++i) Bitmap->SetPalette(i, tint(Bitmap->GetPalette(i)));
    return;
  }
  if (!Is24(Bitmap)) return;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  for (int32_t y = 0; y < h; ++y) {
    auto* p = static_cast<TRGB*>(Bitmap->ScanLine(y));
    for (int32_t x = 0; x < w; ++x) p[x] = tint(p[x]);
    RowDone(OnProgress, Sender, y, h);
  }
}

void IEMatchChannelHistogram(TIEBitmap* Bitmap, int32_t Channel, const int32_t* ReferenceHistogram,
                             int64_t ReferenceCount) {
  if (!Bitmap || !ReferenceHistogram || ReferenceCount <= 0 || Channel < 0 || Channel > 2) return;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  if ((pf != ie24RGB && pf != ie48RGB) || Bitmap->Width() <= 0 || Bitmap->Height() <= 0) return;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  const bool wide = pf == ie48RGB;
  // 24-bit: byte Channel of the pixel; 48-bit: the words run red, green, blue.
  const int64_t step = 3, off = wide ? 2 - Channel : Channel;
  // Both formats are reduced to 256 levels; a 48-bit word counts by its high byte.
  auto level = [&](const void* row, int32_t x) -> int32_t {
    return wide ? static_cast<const uint16_t*>(row)[step * x + off] >> 8
                : static_cast<const uint8_t*>(row)[step * x + off];
  };
  std::array<int64_t, 256> hist{};
  for (int32_t y = 0; y < h; ++y) {
    const void* row = Bitmap->ScanLine(y);
    for (int32_t x = 0; x < w; ++x) ++hist[level(row, x)];
  }
  const double pixels = static_cast<double>(w) * h;
  std::array<double, 256> C{}, R{};
  int64_t acc = 0, racc = 0;
  for (int i = 0; i < 256; ++i) {
    acc += hist[i];
    racc += ReferenceHistogram[i];
    // Both cumulative curves are scaled to 0..255, which makes images of different sizes
    // comparable. If half of the pixels lie at or below level i, C[i] is 127.5.
    C[i] = static_cast<double>(acc) * 255 / pixels;
    R[i] = 255.0 / static_cast<double>(ReferenceCount) * static_cast<double>(racc);
  }
  std::array<int32_t, 256> M{};
  for (int i = 0; i < 256; ++i) {
    int32_t best = 0;
    // Finds the reference level whose cumulative value is nearest to i. The strict comparison
    // keeps the lowest level on a tie, as along the flat stretches left by empty bins. If all
    // reference samples have level 40, R is 0 below 40 and 255 from there on, so i = 200 gives 40
    // and i = 100 gives 0.
    for (int j = 1; j < 256; ++j)
      if (std::abs(i - R[j]) < std::abs(i - R[best])) best = j;
    M[i] = best;
  }
  // Equalised level, then the reference's inverse.
  std::array<int32_t, 256> map{};
  for (int i = 0; i < 256; ++i) map[i] = M[std::clamp<int32_t>(static_cast<int32_t>(Trunc(C[i])), 0, 255)];
  for (int32_t y = 0; y < h; ++y) {
    void* row = Bitmap->ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      if (wide)
        static_cast<uint16_t*>(row)[step * x + off] = static_cast<uint16_t>(map[level(row, x)] * 257);
      else
        static_cast<uint8_t*>(row)[step * x + off] = static_cast<uint8_t>(map[level(row, x)]);
    }
  }
}

void IEMatchHistogram(TIEBitmap* Reference, TIEBitmap* Target) {
  if (!Is24(Reference) || !Target || Target->Width() <= 0 || Target->Height() <= 0) return;
  std::array<std::array<int32_t, 256>, 3> hist{};
  for (int32_t y = 0; y < Reference->Height(); ++y) {
    const uint8_t* p = Row(Reference, y);
    for (int32_t x = 0; x < Reference->Width(); ++x, p += 3)
      for (int c = 0; c < 3; ++c) ++hist[c][p[c]];
  }
  const int64_t count = static_cast<int64_t>(Reference->Width()) * Reference->Height();
  // The reference is fully counted before the target is touched. The channels are independent of
  // each other, and a target that is neither 24-bit nor 48-bit RGB is turned away inside each
  // call.
  for (int c = 0; c < 3; ++c) IEMatchChannelHistogram(Target, c, hist[c].data(), count);
}

}  // namespace ie
