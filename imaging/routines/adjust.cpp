/*
 * Changes the colours of a bitmap in place. Most adjustments first work out a lookup table or a
 * few factors from their parameters and then hand a small function to ForEachPixel24, which visits
 * the pixels of 24-bit bitmaps and ignores other formats. The histogram adjustment needs an extra
 * pass beforehand to measure the picture. Shifting and rearranging channels also accept 48-bit
 * bitmaps and walk the rows themselves. All of them report progress row by row through RowDone.
 */
#include "imaging/routines/adjust.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "platform/core/sysutils.h"

namespace ie {

namespace {

inline int32_t Clamp255(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, 255)); }

// Trunc(100 * row / height) after each finished row, only when assigned.
inline void RowDone(const TIEProgressEvent& OnProgress, TObject* Sender, int32_t row, int32_t height) {
  // Rows count from 0, so the last report stays below 100: with 200 rows the first is 0 and the
  // last is 99.
  if (OnProgress) OnProgress(Sender, static_cast<int32_t>(Trunc(100.0 * row / height)));
}

inline uint8_t* Row(TIEBitmap* Bitmap, int32_t y) { return static_cast<uint8_t*>(Bitmap->ScanLine(y)); }

// Applies Fn(b, g, r) to every pixel of a 24-bit bitmap, row by row.
template <class Fn>
void ForEachPixel24(TIEBitmap* Bitmap, TObject* Sender, const TIEProgressEvent& OnProgress, Fn&& fn) {
  // A missing bitmap or another pixel format is passed over silently, with no progress reports;
  // callers that go straight here rely on this check.
  if (!Bitmap || Bitmap->PixelFormat() != ie24RGB) return;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  for (int32_t y = 0; y < h; ++y) {
    // The address is fetched anew for each row, so padding and the order of rows in memory do not
    // matter.
    uint8_t* p = Row(Bitmap, y);
    for (int32_t x = 0; x < w; ++x, p += 3) fn(p[0], p[1], p[2]);
    RowDone(OnProgress, Sender, y, h);
  }
}

// Cumulative weights of a histogram raised to a power, in single precision.
struct TWeightedCdf {
  // After Build, cum[i] is the sum of the weights of levels 0..i, and total equals cum[255].
  std::array<double, 256> cum{};
  double total = 0;
  void Build(const std::array<int64_t, 256>& hist, double power) {
    // Power 1 equalises the histogram. At 0, or anything below, each level weighs 1, even an
    // unused one, and Map returns its argument unchanged: Map(100) is 255 * 101 / 256 = 100.6, cut
    // to 100. Values between mix the two effects.
    const double p = std::max(0.0, power);
    // Single precision, as the weights have always been summed.
    const float e = static_cast<float>(std::min<double>(p, std::numeric_limits<float>::max()));
    float acc = 0;
    for (int i = 0; i < 256; ++i) {
      acc += std::pow(static_cast<float>(hist[i]), e);
      cum[i] = acc;
    }
    total = acc;
    if (std::isfinite(acc)) return;
    // The weights overflowed single precision (3072 pixels of one level to
    // the power 16 already do): the same shares from the counts divided by
    // the largest one first, in double precision, where no weight exceeds 1.
    const double top = static_cast<double>(*std::max_element(hist.begin(), hist.end()));
    // This loop replaces all 256 entries, so no infinite sum from the first attempt survives. The
    // largest count has the weight 1, which keeps total above 0.
    double sum = 0;
    for (int i = 0; i < 256; ++i) {
      sum += std::pow(static_cast<double>(hist[i]) / top, p);
      cum[i] = sum;
    }
    total = sum;
  }
  int32_t Map(int32_t v) const {
    // Scales the share of weight at or below v to 0..255. The histogram must hold at least one
    // pixel, or total could be 0; v must be within 0..255.
    return static_cast<int32_t>(Trunc(255.0 / static_cast<double>(total) * static_cast<double>(cum[v])));
  }
};

}  // namespace

// Integer conversion to H 0..359 and S, V 0..255, with truncating divisions. (200, 100, 50) gives
// V = 200, S = 150 * 255 / 200 = 191 and H = 50 * 60 / 150 = 20.
void IERGB2HSVByte(int32_t R, int32_t G, int32_t B, int32_t& H, int32_t& S, int32_t& V) {
  const int32_t mx = std::max({R, G, B});
  const int32_t mn = std::min({R, G, B});
  V = mx;
  S = mx == 0 ? 0 : (mx - mn) * 255 / mx;
  // S is 0 exactly when the three components are equal, so this return also protects the divisions
  // by d below. Greys get the hue 0.
  if (S == 0) {
    H = 0;
    return;
  }
  const int32_t d = mx - mn;
  if (R == mx)
    H = (G - B) * 60 / d;
  else if (G == mx)
    H = (B - R) * 60 / d + 120;
  else
    H = (R - G) * 60 / d + 240;
  // With red largest and blue above green the hue comes out negative: (200, 50, 100) gives -20,
  // which becomes 340.
  if (H < 0) H += 360;
}

// The inverse of IERGB2HSVByte up to rounding: H = 20, S = 191, V = 200 gives (200, 101, 51), one
// off the (200, 100, 50) it came from. H is expected in 0..360, where 360 means 0.
void IEHSV2RGBByte(int32_t H, int32_t S, int32_t V, int32_t& R, int32_t& G, int32_t& B) {
  if (S == 0) {
    R = G = B = V;
    return;
  }
  const int32_t h = H == 360 ? 0 : H;
  const int32_t f = h % 60;
  const int32_t sector = h / 60;
  const int32_t p = V - V * S / 255;
  // 15300 is 255 * 60, which removes the scale of S and of f in one division. Across a sector q
  // falls from V towards p while t rises from p towards V.
  const int32_t q = V - V * S * f / 15300;
  const int32_t t = V - V * S * (60 - f) / 15300;
  switch (sector) {
    case 0: R = V, G = t, B = p; break;
    case 1: R = q, G = V, B = p; break;
    case 2: R = p, G = V, B = t; break;
    case 3: R = p, G = q, B = V; break;
    case 4: R = t, G = p, B = V; break;
    default: R = V, G = p, B = q; break;
  }
}

void IEApplyBrightnessContrastSaturation(TIEBitmap* Bitmap, int32_t Brightness, int32_t Contrast, int32_t Saturation,
                                         TObject* Sender, const TIEProgressEvent& OnProgress) {
  // At 100 the cosine below would be practically zero and its reciprocal enormous; 99 gives a
  // slope of about 64.
  if (Contrast == 100) Contrast = 99;
  // The slope of the contrast line: 50 gives 1 / cos(45 degrees) = 1.41, -50 gives 0.71, 0 gives
  // 1, and -100 flattens practically everything to the pivot.
  const double k = Contrast > 0 ? 1.0 / std::cos(Contrast * std::numbers::pi / 200.0) : std::cos(Contrast * 0.015708);
  std::array<uint8_t, 256> C{}, L{};
  // Level 170 is the pivot and keeps its value; at Contrast 50, level 200 becomes 30 * 1.41 + 170
  // = 212.
  for (int i = 0; i < 256; ++i) C[i] = static_cast<uint8_t>(Clamp255(Round((i - 170) * k + 170)));
  for (int j = 0; j < 256; ++j) {
    // Brightness 256 is neutral, as v is then j; 128 takes 255 to 128. L applies brightness first
    // and looks the result up in C, so one access does both steps.
    const int64_t v = (static_cast<int64_t>(Brightness) * j + 256 - Brightness) / 256;
    L[j] = C[Clamp255(v)];
  }
  std::array<int32_t, 256> Q{};
  std::array<int32_t, 768> Base{};
  // Saturation 256 is neutral too: Q[v] = v + 1 and the base is l - (l + 1) = -1, which add up to
  // v. At 0, Q is 0 and each channel gets the mean l, a grey.
  for (int v = 0; v < 256; ++v)
    Q[v] = static_cast<uint16_t>((static_cast<uint32_t>(v + 1) * static_cast<uint32_t>(Saturation)) >> 8);
  // Three equal entries per level let the sum b + g + r (at most 765) index the table directly,
  // without dividing by 3 for each pixel.
  for (int l = 0; l < 256; ++l) Base[3 * l] = Base[3 * l + 1] = Base[3 * l + 2] = l - Q[l];
  ForEachPixel24(Bitmap, Sender, OnProgress, [&](uint8_t& b, uint8_t& g, uint8_t& r) {
    // Has to be read before the first assignment, since b, g and r refer to the bitmap's own
    // bytes.
    const int32_t base = Base[b + g + r];
    b = L[Clamp255(base + Q[b])];
    g = L[Clamp255(base + Q[g])];
    r = L[Clamp255(base + Q[r])];
  });
}

void IEApplyContrast2(TIEBitmap* Bitmap, double Amount, TObject* Sender, const TIEProgressEvent& OnProgress) {
  // The saturation of -1 makes the call below skip that channel; Amount becomes the power applied
  // to the brightness histogram.
  IEApplyLumSatHistogram(Bitmap, -1.0, Amount, Sender, OnProgress);
}

void IEApplyLumSatHistogram(TIEBitmap* Bitmap, double Saturation, double Luminance, TObject* Sender,
                            const TIEProgressEvent& OnProgress) {
  // A negative Saturation (only from Contrast2) leaves saturation alone.
  if (!Bitmap || Bitmap->PixelFormat() != ie24RGB || Bitmap->Width() <= 0 || Bitmap->Height() <= 0) return;
  const bool doSat = Saturation >= 0;
  std::array<int64_t, 256> hs{}, hv{};
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  // The first pass only counts. Both histograms must be complete before a pixel changes, since the
  // mapping of one level depends on all the others.
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* p = Row(Bitmap, y);
    for (int32_t x = 0; x < w; ++x, p += 3) {
      int32_t H, S, V;
      IERGB2HSVByte(p[2], p[1], p[0], H, S, V);
      ++hs[S];
      ++hv[V];
    }
  }
  TWeightedCdf cs, cv;
  if (doSat) cs.Build(hs, Saturation);
  cv.Build(hv, Luminance);
  ForEachPixel24(Bitmap, Sender, OnProgress, [&](uint8_t& b, uint8_t& g, uint8_t& r) {
    int32_t H, S, V, R, G, B;
    IERGB2HSVByte(r, g, b, H, S, V);
    // Hue passes through unchanged. Without doSat, cs was never built and its total is 0, so Map
    // must not be called on it.
    if (doSat) S = cs.Map(S);
    V = cv.Map(V);
    IEHSV2RGBByte(H, S, V, R, G, B);
    r = static_cast<uint8_t>(R), g = static_cast<uint8_t>(G), b = static_cast<uint8_t>(B);
  });
}

void IEApplyContrast3(TIEBitmap* Bitmap, int32_t Change, int32_t Midpoint, bool DoRed, bool DoGreen, bool DoBlue,
                      TObject* Sender, const TIEProgressEvent& OnProgress) {
  if (Change == 0) return;
  Change = std::clamp(Change, -255, 255);
  Midpoint = std::clamp(Midpoint, -100, 100);
  // Both formulas meet at a slope of 1 for Change 0. A Change of 50 gives 2, -50 gives 1 / 3 and
  // -100 gives 1 / 5; for negative values the divisor stays above 1, so the slope never turns
  // negative.
  const double k = Change > 0 ? Change / 50.0 + 1.0 : 1.0 / (5.0 - (Change + 100) / 25.0);
  // The level that stays fixed, 0..200: Midpoint 0 means level 100. With Change 50, level 130
  // becomes 30 * 2 + 100 = 160.
  const int32_t m = Midpoint + 100;
  std::array<uint8_t, 256> T{};
  for (int i = 0; i < 256; ++i) T[i] = static_cast<uint8_t>(Clamp255(Trunc((i - m) * k + m)));
  ForEachPixel24(Bitmap, Sender, OnProgress, [&](uint8_t& b, uint8_t& g, uint8_t& r) {
    if (DoRed) r = T[r];
    if (DoGreen) g = T[g];
    if (DoBlue) b = T[b];
  });
}

// Moves each channel along the line from the pixel's grey value: -100 gives f = 0 and pure grey, 0
// leaves the colour, 100 doubles the distance. For (100, 100, 0) grey is 89; at Amount 100 red
// becomes 89 + 2 * 11 = 111 and blue falls below 0 and is clamped.
void IEApplySaturation(TIEBitmap* Bitmap, int32_t Amount, TObject* Sender, const TIEProgressEvent& OnProgress) {
  const double f = (Amount + 100.0) / 100.0;
  ForEachPixel24(Bitmap, Sender, OnProgress, [&](uint8_t& b, uint8_t& g, uint8_t& r) {
    // Copies are needed because r is written before the green and blue formulas read it.
    const double R = r, G = g, B = b;
    const double gray = 0.3 * R + 0.59 * G + 0.11 * B;
    r = static_cast<uint8_t>(Clamp255(Round(gray + f * (0.7 * R - 0.59 * G - 0.11 * B))));
    g = static_cast<uint8_t>(Clamp255(Round(gray + f * (-0.3 * R + 0.41 * G - 0.11 * B))));
    b = static_cast<uint8_t>(Clamp255(Round(gray + f * (-0.3 * R - 0.59 * G + 0.89 * B))));
  });
}

// Keeps the luminance Y and rotates the colour differences (red - Y, blue - Y) by Amount degrees.
// (200, 100, 100) has Y = 130 and the differences 70 and -30; at 90 degrees they become -30 and
// -70, giving (100, 159, 60).
void IEApplyTint(TIEBitmap* Bitmap, int32_t Amount, TObject* Sender, const TIEProgressEvent& OnProgress) {
  const float theta = static_cast<float>(Amount * 3.14159 / 180.0);
  const float Cs = std::cos(theta) * 256.0f;
  const float Sn = std::sin(theta) * 256.0f;
  ForEachPixel24(Bitmap, Sender, OnProgress, [&](uint8_t& b, uint8_t& g, uint8_t& r) {
    const int32_t R = r, G = g, B = b;
    const int64_t Y = Round((30 * R + 59 * G + 11 * B) / 100.0);
    const int64_t a = Round((70 * R - 59 * G - 11 * B) / 100.0);
    const int64_t bb = Round((-30 * R - 59 * G + 89 * B) / 100.0);
    const int64_t a2 = Round((bb * static_cast<double>(Sn) + a * static_cast<double>(Cs)) / 256.0);
    const int64_t b2 = Round((bb * static_cast<double>(Cs) - a * static_cast<double>(Sn)) / 256.0);
    // Green's difference follows from the other two, so that the weighted sum of all three is
    // about 0 and Y is preserved.
    const int64_t g2 = Round((-51 * a2 - 19 * b2) / 100.0);
    r = static_cast<uint8_t>(Clamp255(Y + a2));
    g = static_cast<uint8_t>(Clamp255(Y + g2));
    b = static_cast<uint8_t>(Clamp255(Y + b2));
  });
}

void IEApplyIntensity(TIEBitmap* Bitmap, int32_t LoLimit, int32_t HiLimit, int32_t Change, bool UseAverageRGB,
                      bool DoRed, bool DoGreen, bool DoBlue, TObject* Sender, const TIEProgressEvent& OnProgress) {
  LoLimit = std::clamp(LoLimit, 0, 255);
  HiLimit = std::clamp(HiLimit, 0, 255);
  // The span of at least 2 puts mid above LoLimit, which keeps the division for step from having a
  // zero divisor.
  if (LoLimit == 255 || HiLimit == 0 || LoLimit >= HiLimit || Change == 0 || HiLimit - LoLimit < 2) return;
  const int32_t mid = static_cast<int32_t>(Trunc(LoLimit + (HiLimit - LoLimit) / 2.0));
  // The change forms a tent over LoLimit..HiLimit. For limits 100 and 200 and Change 50, step is
  // 1: level 100 rises by 1, level 150 by 51, level 200 by 1. T holds finished levels, D the bare
  // offsets.
  const double step = static_cast<double>(Change) / (mid - LoLimit);
  double acc = 0;
  std::array<int32_t, 256> T{}, D{};
  for (int i = 0; i < 256; ++i) T[i] = i;
  for (int i = LoLimit; i <= mid; ++i) {
    acc += step;
    T[i] = static_cast<int32_t>(Trunc(T[i] + acc));
    D[i] = static_cast<int32_t>(Trunc(acc));
  }
  for (int i = mid + 1; i <= HiLimit; ++i) {
    acc -= step;
    T[i] = static_cast<int32_t>(Trunc(T[i] + acc));
    D[i] = static_cast<int32_t>(Trunc(acc));
  }
  // A positive Change can push entries only past 255, a negative one only below 0, so one bound
  // each is enough to make T fit a byte.
  for (int i = 0; i < 256; ++i) T[i] = Change < 0 ? std::max(T[i], 0) : std::min(T[i], 255);
  ForEachPixel24(Bitmap, Sender, OnProgress, [&](uint8_t& b, uint8_t& g, uint8_t& r) {
    if (UseAverageRGB) {
      // The offset comes from the average of the untouched pixel, switched-off channels included,
      // and is the same for all three, which preserves their differences until clamping.
      const int32_t d = D[(r + g + b) / 3];
      if (DoRed) r = static_cast<uint8_t>(Clamp255(r + d));
      if (DoGreen) g = static_cast<uint8_t>(Clamp255(g + d));
      if (DoBlue) b = static_cast<uint8_t>(Clamp255(b + d));
    } else {
      if (DoRed) r = static_cast<uint8_t>(T[r] & 0xFF);
      if (DoGreen) g = static_cast<uint8_t>(T[g] & 0xFF);
      if (DoBlue) b = static_cast<uint8_t>(T[b] & 0xFF);
    }
  });
}

namespace {
template <class T>
void ShiftChannelT(TIEBitmap* Bitmap, int32_t offsetX, int32_t offsetY, int32_t channel, int32_t fillValue,
                   TObject* Sender, const TIEProgressEvent& OnProgress) {
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  // The pixels are copied first because the shift is done in place: with a positive offset, a
  // source pixel would already be overwritten when its turn to be read came.
  std::vector<T> src(static_cast<size_t>(w) * 3 * static_cast<size_t>(h));
  for (int32_t y = 0; y < h; ++y)
    std::copy_n(reinterpret_cast<const T*>(Row(Bitmap, y)), static_cast<size_t>(w) * 3,
                src.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(y) * w * 3));
  const T fill = static_cast<T>(fillValue);
  for (int32_t y = 0; y < h; ++y) {
    T* d = reinterpret_cast<T*>(Row(Bitmap, y));
    // 64-bit, so that even extreme offsets cannot overflow the subtraction. With offsetX = 10,
    // column 10 reads column 0, and columns 0..9 have no source: they get fillValue, or the
    // nearest edge pixel when it is negative.
    const int64_t sy = static_cast<int64_t>(y) - offsetY;
    for (int32_t x = 0; x < w; ++x) {
      const int64_t sx = static_cast<int64_t>(x) - offsetX;
      T v;
      if (sx >= 0 && sx < w && sy >= 0 && sy < h)
        v = src[(static_cast<size_t>(sy) * w + static_cast<size_t>(sx)) * 3 + channel];
      else if (fillValue < 0)
        v = src[(static_cast<size_t>(std::clamp<int64_t>(sy, 0, h - 1)) * w +
                 static_cast<size_t>(std::clamp<int64_t>(sx, 0, w - 1))) *
                    3 +
                channel];
      else
        v = fill;
      d[static_cast<size_t>(x) * 3 + channel] = v;
    }
    RowDone(OnProgress, Sender, y, h);
  }
}
}  // namespace

void IEApplyShiftChannel(TIEBitmap* Bitmap, int32_t offsetX, int32_t offsetY, int32_t channel, int32_t fillValue,
                         TObject* Sender, const TIEProgressEvent& OnProgress) {
  // channel is the position in memory, which differs by format: 0 is blue in 24-bit pixels but red
  // in 48-bit ones.
  if (!Bitmap || channel < 0 || channel > 2 || Bitmap->Width() <= 0 || Bitmap->Height() <= 0) return;
  if (Bitmap->PixelFormat() == ie24RGB)
    ShiftChannelT<uint8_t>(Bitmap, offsetX, offsetY, channel, fillValue, Sender, OnProgress);
  else if (Bitmap->PixelFormat() == ie48RGB)
    ShiftChannelT<uint16_t>(Bitmap, offsetX, offsetY, channel, fillValue, Sender, OnProgress);
}

void IEApplyDisposeChannels(TIEBitmap* Bitmap, const std::string& newDispo, TObject* Sender,
                            const TIEProgressEvent& OnProgress) {
  if (!Bitmap) return;
  const bool is48 = Bitmap->PixelFormat() == ie48RGB;
  if (!is48 && Bitmap->PixelFormat() != ie24RGB) return;
  // Source slot per destination (blue, green, red): 0 blue, 1 green, 2 red,
  // 3 zero, -1 keep the destination's own value.
  std::array<int, 3> srcOf{-1, -1, -1};
  // The position in the string names the destination, the letter its source. "BGR" changes
  // nothing, "RGB" swaps red and blue, "00R" keeps only red. Other characters and missing
  // positions leave that channel as it is, and letters may be in either case.
  for (size_t i = 0; i < 3 && i < newDispo.size(); ++i) {
    switch (std::toupper(static_cast<unsigned char>(newDispo[i]))) {
      case 'B': srcOf[i] = 0; break;
      case 'G': srcOf[i] = 1; break;
      case 'R': srcOf[i] = 2; break;
      case '0': srcOf[i] = 3; break;
      default: break;
    }
  }
  for (int i = 0; i < 3; ++i)
    if (srcOf[i] < 0) srcOf[i] = i;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  for (int32_t y = 0; y < h; ++y) {
    if (is48) {
      uint16_t* p = reinterpret_cast<uint16_t*>(Row(Bitmap, y));
      for (int32_t x = 0; x < w; ++x, p += 3) {
        // The copy lets channels trade places without reading one that was just overwritten. Its
        // order is blue, green, red for both formats, so srcOf works for either; 48-bit pixels
        // store red first, hence the reversed indices.
        const std::array<uint16_t, 4> t{p[2], p[1], p[0], 0};  // blue, green, red, 0
        p[2] = t[srcOf[0]], p[1] = t[srcOf[1]], p[0] = t[srcOf[2]];
      }
    } else {
      uint8_t* p = Row(Bitmap, y);
      for (int32_t x = 0; x < w; ++x, p += 3) {
        const std::array<uint8_t, 4> t{p[0], p[1], p[2], 0};
        p[0] = t[srcOf[0]], p[1] = t[srcOf[1]], p[2] = t[srcOf[2]];
      }
    }
    RowDone(OnProgress, Sender, y, h);
  }
}

}  // namespace ie
