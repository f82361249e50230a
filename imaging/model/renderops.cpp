// The render operations, display adjustments and the alpha-weighted combine.
#include "imaging/model/renderops.h"

#include <cmath>
#include <cstdlib>

#include "imaging/model/libinit.h"
#include "imaging/routines/pixelhelpers.h"

namespace ie {

namespace {

inline int32_t ClampByte(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Round halves to even, then clamp to a byte.
inline uint8_t RoundClampByte(double v) {
  // Written as a negated test so that NaN also gives 0 and never reaches the cast.
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  // Under the default rounding mode 2.5 becomes 2 and 3.5 becomes 4.
  return static_cast<uint8_t>(std::nearbyint(v));
}

// The integer operations, one channel at a time (s source, d destination).
// Each result stays within 0..255 for inputs in 0..255.
template <TIERenderOperation Op>
inline int32_t Channel(int32_t s, int32_t d) {
  // Op is known at compile time, so each instance keeps just its own formula.
  if constexpr (Op == ielAdd) return ClampByte(d + s);
  if constexpr (Op == ielSub) return std::abs(d - s);
  // A source of 0 divides by 1, leaving the destination as it is.
  if constexpr (Op == ielDiv) return d / (s > 1 ? s : 1);
  // The shift divides by 256, not 255, so 255 times 255 gives 254.
  if constexpr (Op == ielMul) return (d * s) >> 8;
  if constexpr (Op == ielOR) return d | s;
  if constexpr (Op == ielAND) return d & s;
  if constexpr (Op == ielXOR) return d ^ s;
  if constexpr (Op == ielMAX) return d > s ? d : s;
  if constexpr (Op == ielMIN) return d < s ? d : s;
  if constexpr (Op == ielAverage) return (d + s) >> 1;
  // For s = d = 128 this is 255 - 127 * 127 / 255 = 191.75, cut to 191.
  if constexpr (Op == ielScreen) return static_cast<int32_t>(std::trunc(255.0 - (255.0 - d) * (255.0 - s) / 255.0));
  // Rises to 255 where s + d is 255 and falls again beyond it: 200 and 100 give 255 - 45 = 210.
  if constexpr (Op == ielNegation) return 255 - std::abs(255 - s - d);
  if constexpr (Op == ielExclusion) return s + d - ((s * d) >> 7);
  // Overlay chooses its half by the destination, hard light by the source. For s = 200 and d =
  // 100, overlay takes the dark half, 20000 >> 7 = 156, and hard light the bright one, 255 - (8525
  // >> 7) = 189.
  if constexpr (Op == ielOverlay) return d < 128 ? (s * d) >> 7 : 255 - (((255 - s) * (255 - d)) >> 7);
  if constexpr (Op == ielHardLight) return s < 128 ? (s * d) >> 7 : 255 - (((255 - s) * (255 - d)) >> 7);
  if constexpr (Op == ielSoftLight) {
    const double a = s / 255.0;
    const double b = d / 255.0;
    // Source 0 squares the destination, source 255 takes its square root, and both formulas give b
    // itself at a = 0.5, so there is no jump between them.
    const double r = a < 0.5 ? b * b * (1 - 2 * a) + 2 * b * a : std::sqrt(b) * (2 * a - 1) + 2 * b * (1 - a);
    return static_cast<int32_t>(std::trunc(r * 255));
  }
  if constexpr (Op == ielXFader) {
    // m is the product of the two values and k that of their inverses; the destination weighs what
    // lies between. For s = d = 128, m is 64, k is 63, and the result is 64 + (128 * 128 >> 8) =
    // 128.
    const int32_t m = (d * s) >> 8;
    const int32_t k = ((255 - d) * (255 - s)) >> 8;
    return m + (((255 - k - m) * d) >> 8);
  }
  if constexpr (Op == ielColorEdge) {
    // Keeps the divisor from being 0. Below that, s = 155 and d = 50 give 12800 / 100 = 128.
    if (s == 255) return 255;
    const int32_t v = (d * 256) / (255 - s);
    return v > 255 ? 255 : v;
  }
  if constexpr (Op == ielColorBurn) {
    if (s == 0) return 0;
    // For s = 128 and d = 200 this is 255 - 14080 / 128 = 145. A small source makes the quotient
    // large, hence the clamp at 0.
    const int32_t v = 255 - ((255 - d) * 256) / s;
    return v < 0 ? 0 : v;
  }
  if constexpr (Op == ielInverseColorDodge) {
    // The formula of ielColorEdge with s and d exchanged; ielInverseColorBurn mirrors ielColorBurn
    // the same way.
    if (d == 255) return 255;
    const int32_t v = (s * 256) / (255 - d);
    return v > 255 ? 255 : v;
  }
  if constexpr (Op == ielInverseColorBurn) {
    if (d == 0) return 0;
    const int32_t v = 255 - ((255 - s) * 256) / d;
    return v < 0 ? 0 : v;
  }
  if constexpr (Op == ielSoftDodge) {
    // The two halves meet near 128. Here s can be 255 only when d is 0, and in the other half d is
    // at least 1, so neither division meets a zero divisor. Values of 100 and 100 give 12800 / 155
    // = 82.
    if (s + d < 256) {
      if (s == 255) return 255;
      const int32_t v = (d * 128) / (255 - s);
      return v > 255 ? 255 : v;
    }
    const int32_t v = 255 - ((255 - s) * 128) / d;
    return v < 0 ? 0 : v;
  }
  if constexpr (Op == ielSoftBurn) {
    // ielSoftDodge with s and d exchanged, so the same reasoning keeps its divisors above 0.
    if (s + d < 256) {
      if (d == 255) return 255;
      const int32_t v = (s * 128) / (255 - d);
      return v > 255 ? 255 : v;
    }
    const int32_t v = 255 - ((255 - d) * 128) / s;
    return v < 0 ? 0 : v;
  }
  if constexpr (Op == ielReflect) {
    if (s == 255) return 255;
    // For d = 100 and s = 155 this is 10000 / 100 = 100. ielGlow is the same with s and d
    // exchanged.
    const int32_t v = (d * d) / (255 - s);
    return v > 255 ? 255 : v;
  }
  if constexpr (Op == ielGlow) {
    if (d == 255) return 255;
    const int32_t v = (s * s) / (255 - d);
    return v > 255 ? 255 : v;
  }
  if constexpr (Op == ielFreeze) {
    if (s == 0) return 0;
    // Squares the inverted destination, so the quotient can far exceed 255 and the result is held
    // at 0. ielEat exchanges s and d.
    const int32_t v = 255 - ((255 - d) * (255 - d)) / s;
    return v < 0 ? 0 : v;
  }
  if constexpr (Op == ielEat) {
    if (d == 0) return 0;
    const int32_t v = 255 - ((255 - s) * (255 - s)) / d;
    return v < 0 ? 0 : v;
  }
  if constexpr (Op == ielSubtractive) return ClampByte(d + s - 256);
  if constexpr (Op == ielInterpolation) {
    // Both values index the table, so they must lie within 0..255; the sum can pass a byte and is
    // capped.
    const int32_t v = IECosineTable[s] + IECosineTable[d];
    return v > 255 ? 255 : v;
  }
  // A source of 128 leaves the destination unchanged; darker ones lower it and brighter ones raise
  // it by twice the difference.
  if constexpr (Op == ielStamp) return ClampByte(d + 2 * s - 256);
  return d;
}

template <TIERenderOperation Op>
inline void PerChannel(const TRGB* s, TRGB* d) {
  // The casts do not wrap because Channel keeps its results within a byte.
  d->r = static_cast<uint8_t>(Channel<Op>(s->r, d->r));
  d->g = static_cast<uint8_t>(Channel<Op>(s->g, d->g));
  d->b = static_cast<uint8_t>(Channel<Op>(s->b, d->b));
}

// Splits both colours into hue, saturation and lightness and rebuilds the destination from a mix
// of the two sets, chosen by Op.
void BlendHSL(const TRGB* s, TRGB* d, TIERenderOperation Op) {
  double sh, ss, sl, dh, ds, dl;
  IERGBToHSL(*s, sh, ss, sl);
  IERGBToHSL(*d, dh, ds, dl);
  switch (Op) {
    case ielHue: *d = IEHSLToRGB(sh, ds, dl); break;
    case ielSaturation: *d = IEHSLToRGB(dh, ss, dl); break;
    case ielColor: *d = IEHSLToRGB(sh, ss, dl); break;
    case ielLuminosity: *d = IEHSLToRGB(sh, ds, sl); break;
    default: break;
  }
}

void BlendDubois(const TRGB* s, TRGB* d) {
  // All six inputs are copied first, since each output needs the old values of every channel. Sums
  // can leave the byte range: a black destination under a pure red source gives about -11, 96.5
  // and -18, stored as 0, 97 and 0.
  const double dR = d->r, dG = d->g, dB = d->b;
  const double sR = s->r, sG = s->g, sB = s->b;
  const double r = 0.4561 * dR + 0.500484 * dG + 0.176381 * dB - 0.0434706 * sR - 0.0879388 * sG - 0.00155529 * sB;
  const double g = -0.0400822 * dR - 0.0378246 * dG - 0.0157589 * dB + 0.378476 * sR + 0.73364 * sG - 0.0184503 * sB;
  const double b = -0.0152161 * dR - 0.0205971 * dG - 0.00546856 * dB - 0.0721527 * sR - 0.112961 * sG + 1.2264 * sB;
  d->r = RoundClampByte(r);
  d->g = RoundClampByte(g);
  d->b = RoundClampByte(b);
}

}  // namespace

// Blends one pixel in place. Row matters just to the two interlaced stereo operations; an
// operation without a case leaves Dest as it was.
void IEBlendRGB(const TRGB* Source, TRGB* Dest, TIERenderOperation Operation, int32_t Row) {
  switch (Operation) {
    case ielNormal: *Dest = *Source; break;
    case ielAdd: PerChannel<ielAdd>(Source, Dest); break;
    case ielSub: PerChannel<ielSub>(Source, Dest); break;
    case ielDiv: PerChannel<ielDiv>(Source, Dest); break;
    case ielMul: PerChannel<ielMul>(Source, Dest); break;
    case ielOR: PerChannel<ielOR>(Source, Dest); break;
    case ielAND: PerChannel<ielAND>(Source, Dest); break;
    case ielXOR: PerChannel<ielXOR>(Source, Dest); break;
    case ielMAX: PerChannel<ielMAX>(Source, Dest); break;
    case ielMIN: PerChannel<ielMIN>(Source, Dest); break;
    case ielAverage: PerChannel<ielAverage>(Source, Dest); break;
    case ielScreen: PerChannel<ielScreen>(Source, Dest); break;
    case ielNegation: PerChannel<ielNegation>(Source, Dest); break;
    case ielExclusion: PerChannel<ielExclusion>(Source, Dest); break;
    case ielOverlay: PerChannel<ielOverlay>(Source, Dest); break;
    case ielHardLight: PerChannel<ielHardLight>(Source, Dest); break;
    case ielSoftLight: PerChannel<ielSoftLight>(Source, Dest); break;
    case ielXFader: PerChannel<ielXFader>(Source, Dest); break;
    case ielColorEdge: PerChannel<ielColorEdge>(Source, Dest); break;
    case ielColorBurn: PerChannel<ielColorBurn>(Source, Dest); break;
    case ielInverseColorDodge: PerChannel<ielInverseColorDodge>(Source, Dest); break;
    case ielInverseColorBurn: PerChannel<ielInverseColorBurn>(Source, Dest); break;
    case ielSoftDodge: PerChannel<ielSoftDodge>(Source, Dest); break;
    case ielSoftBurn: PerChannel<ielSoftBurn>(Source, Dest); break;
    case ielReflect: PerChannel<ielReflect>(Source, Dest); break;
    case ielGlow: PerChannel<ielGlow>(Source, Dest); break;
    case ielFreeze: PerChannel<ielFreeze>(Source, Dest); break;
    case ielEat: PerChannel<ielEat>(Source, Dest); break;
    case ielSubtractive: PerChannel<ielSubtractive>(Source, Dest); break;
    case ielInterpolation: PerChannel<ielInterpolation>(Source, Dest); break;
    case ielStamp: PerChannel<ielStamp>(Source, Dest); break;
    case ielRed: Dest->r = Source->r; break;
    case ielGreen: Dest->g = Source->g; break;
    case ielBlue: Dest->b = Source->b; break;
    case ielHue:
    case ielSaturation:
    case ielColor:
    case ielLuminosity: BlendHSL(Source, Dest, Operation); break;
    case ielStereoBW: {
      // Both grey levels are taken before Dest is written, because its own level depends on the
      // channels replaced below.
      const int32_t gs = IEGrayLevel(Source->r, Source->g, Source->b);
      const int32_t gd = IEGrayLevel(Dest->r, Dest->g, Dest->b);
      Dest->r = static_cast<uint8_t>(ClampByte(gd));
      Dest->g = static_cast<uint8_t>(ClampByte(gs));
      Dest->b = static_cast<uint8_t>(ClampByte(gs));
      break;
    }
    case ielStereoColor:
      Dest->g = Source->g;
      Dest->b = Source->b;
      break;
    case ielStereoColorDubois: BlendDubois(Source, Dest); break;
    case ielStereoEven:
      if ((Row & 1) == 0) *Dest = *Source;
      break;
    case ielStereoOdd:
      if ((Row & 1) != 0) *Dest = *Source;
      break;
  }
}

// ---------------------------------------------------------------------------
// Display adjustment

double IEContrastFactor(int32_t Contrast) {
  // 0 gives 1 (no change) and 10 gives 2. Negative values fall by a square root: -25 gives 0.5,
  // -100 gives 0, and anything lower turns negative, which inverts the picture.
  if (Contrast >= 0) return Contrast / 10.0 + 1;
  return 1 - std::sqrt(-static_cast<double>(Contrast)) / 10.0;
}

int32_t IEContrastWeight(int32_t Contrast) {
  // A fixed-point factor with 16 fraction bits: contrast 10 gives 2 * 65536 = 131072. The limit is
  // passed from contrast 327670 on.
  const double w = std::trunc(IEContrastFactor(Contrast) * 65536.0);
  // Contrasts beyond any use would overflow the weight; saturate.
  if (w > 2147483647.0) return 2147483647;
  if (w < -2147483647.0) return -2147483647;
  return static_cast<int32_t>(w);
}

uint8_t IEAdjustChannel16(int32_t V, int32_t o, double Factor) {
  // Contrast turns about the middle, 32768, after the offset is added, and the result is cut to
  // its high byte. V = 40000 with offset 0 and factor 2 gives 47232, then 184. Doubles keep the
  // sum from overflowing.
  const double t = std::trunc((static_cast<double>(V) + o - 32768.0) * Factor + 32768.0);
  const double v = std::floor(t / 256.0);
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(v);
}

uint8_t IEStretchValue(int32_t v, double Black, double White) {
  const double b = std::trunc(Black);
  const double t = std::trunc(White);
  double x = v;
  if (x < b) x = b;
  if (x > t) x = t;
  // The value is held between the truncated levels but scaled by the untruncated ones, so the
  // ratio can pass 1 and needs the cap below. Levels 50 and 200 map 100 to 85. Equal levels give 0
  // / 0, a NaN that the next test turns into 0.
  const double r = std::trunc((x - b) / (White - Black) * 255.0);
  if (!(r > 0)) return 0;
  if (r >= 255) return 255;
  return static_cast<uint8_t>(r);
}

uint8_t IEStretchFloat(double v, double Black, double White) {
  double x = v;
  if (x < Black) x = Black;
  if (x > White) x = White;
  // Here the levels keep their fractions. Between 0 and 1, a value of 0.5 gives 127.5, cut to 127;
  // a NaN value passes both limits and ends as 0.
  const double r = std::trunc((x - Black) / (White - Black) * 255.0);
  if (!(r > 0)) return 0;
  if (r >= 255) return 255;
  return static_cast<uint8_t>(r);
}

uint8_t IEFloatToByte(double v) {
  // Truncates instead of rounding, so 255 is reached only from 1.0 up; the tests below run before
  // the cast, which is undefined for NaN or values out of range.
  const double r = std::trunc(v * 255.0);
  if (!(r > 0)) return 0;
  if (r >= 255) return 255;
  return static_cast<uint8_t>(r);
}

void TIEAdjustTables::Build(const int32_t ChannelOffset[4], int32_t Contrast, bool Stretch, double Black,
                            double White) {
  // The weight is the same for every entry, so it is worked out once.
  const int32_t w = IEContrastWeight(Contrast);
  for (int32_t v = 0; v < 256; ++v) {
    uint8_t cr = IEAdjustChannel8(v, ChannelOffset[0], w);
    uint8_t cg = IEAdjustChannel8(v, ChannelOffset[1], w);
    uint8_t cb = IEAdjustChannel8(v, ChannelOffset[2], w);
    if (Stretch) {
      // Stretching comes after offset and contrast, so Black and White are levels of the adjusted
      // values, not of the original ones.
      cr = IEStretchValue(cr, Black, White);
      cg = IEStretchValue(cg, Black, White);
      cb = IEStretchValue(cb, Black, White);
    }
    r[v] = cr;
    g[v] = cg;
    b[v] = cb;
  }
}

}  // namespace ie
