// Per-pixel arithmetic of drawing one image over another: the render
// operations that combine a source colour with a destination colour, the
// display adjustments a bitmap applies to its pixels before they are combined
// (channel offsets, contrast, black and white stretch) and the
// alpha-weighted combine that moves a destination pixel toward the combined
// colour.
//
// Every routine here works on TRGB records (blue, green, red) and integers;
// only the soft-light, screen, anaglyph and HSL operations use floating
// point. Nothing allocates and nothing raises.
#pragma once

#include <cstdint>

#include "imaging/model/pixelformats.h"

namespace ie {

using namespace plat;

// How a source pixel is combined with the destination pixel (stored as one
// byte in layers and render calls; the ordinals are fixed).
enum TIERenderOperation : uint8_t {
  ielNormal,
  ielAdd,
  ielSub,
  ielDiv,
  ielMul,
  ielOR,
  ielAND,
  ielXOR,
  ielMAX,
  ielMIN,
  ielAverage,
  ielScreen,
  ielNegation,
  ielExclusion,
  ielOverlay,
  ielHardLight,
  ielSoftLight,
  ielXFader,
  ielColorEdge,
  ielColorBurn,
  ielInverseColorDodge,
  ielInverseColorBurn,
  ielSoftDodge,
  ielSoftBurn,
  ielReflect,
  ielGlow,
  ielFreeze,
  ielEat,
  ielSubtractive,
  ielInterpolation,
  ielStamp,
  ielRed,
  ielGreen,
  ielBlue,
  ielHue,
  ielSaturation,
  ielColor,
  ielLuminosity,
  ielStereoBW,
  ielStereoColor,
  ielStereoColorDubois,
  ielStereoEven,
  ielStereoOdd
};
inline constexpr int IERenderOperationCount = 43;

// Combines Source into Dest in place by Operation. Row is the destination row
// (read by ielStereoEven and ielStereoOdd only). An ordinal above ielStereoOdd
// leaves Dest unchanged. ielInterpolation reads IECosineTable (libinit.h),
// ielStereoBW the grey weights.
void IEBlendRGB(const TRGB* Source, TRGB* Dest, TIERenderOperation Operation, int32_t Row);

// ---------------------------------------------------------------------------
// Display adjustment of a bitmap's pixels before they are drawn.

// The contrast factor: Contrast / 10 + 1 from 0 up, 1 - sqrt(-Contrast) / 10
// below (so -100 gives 0 and lower values invert).
double IEContrastFactor(int32_t Contrast);
// The factor in 16.16 fixed point for 8-bit channels: Trunc(factor x 65536).
int32_t IEContrastWeight(int32_t Contrast);

// One 8-bit channel v with offset o and the 16.16 contrast weight w:
// clampbyte(((v + o - 128) x w) div 65536 + 128), division truncating toward
// zero. With offset 0 and weight 65536 it returns v.
inline uint8_t IEAdjustChannel8(int32_t v, int32_t o, int32_t w) {
  const int64_t r = ((static_cast<int64_t>(v) + o - 128) * w) / 65536 + 128;
  return static_cast<uint8_t>(r < 0 ? 0 : (r > 255 ? 255 : r));
}

// One 16-bit channel V with offset o (16-bit units) and the contrast factor:
// clampbyte(floor(Trunc((V + o - 32768) x factor + 32768) / 256)).
uint8_t IEAdjustChannel16(int32_t V, int32_t o, double Factor);

// The black and white stretch of an 8-bit value: with b = Trunc(Black) and
// t = Trunc(White), Trunc((min(max(v, b), t) - b) / (White - Black) x 255),
// clamped to 0..255 (a fractional black value would otherwise push white past
// 255). Callers apply it only when White - Black is not 0.
uint8_t IEStretchValue(int32_t v, double Black, double White);
// The same for a float value (no truncation of the bounds):
// Trunc((min(max(v, Black), White) - Black) / (White - Black) x 255), clamped.
uint8_t IEStretchFloat(double v, double Black, double White);
// A float grey without stretch: Trunc(v x 255) clamped to 0..255 (1.5 is
// white, -0.1 black; NaN black).
uint8_t IEFloatToByte(double v);

// The three 256-entry lookup tables an 8-bit render uses for a bitmap's
// channel offsets, contrast and (optionally) black and white stretch. Built
// once per call, so the pixel loops only index.
struct TIEAdjustTables {
  uint8_t r[256];
  uint8_t g[256];
  uint8_t b[256];
  // Offsets are entries 0 (red), 1 (green), 2 (blue) of ChannelOffset.
  void Build(const int32_t ChannelOffset[4], int32_t Contrast, bool Stretch, double Black, double White);
  TRGB Apply(TRGB c) const {
    TRGB o;
    o.r = r[c.r];
    o.g = g[c.g];
    o.b = b[c.b];
    return o;
  }
};

// ---------------------------------------------------------------------------
// Alpha-weighted combine

// One channel of d moved toward p by the weight w (0..255):
// d + floor((p - d) x w / 256), the product shifted right by 8 with its sign
// kept. With w = 255 the result stays one step short of p (white over black
// gives 254); w = 0 leaves d.
inline uint8_t IECombineChannel(uint8_t d, uint8_t p, int32_t w) {
  return static_cast<uint8_t>(d + (((static_cast<int32_t>(p) - d) * w) >> 8));
}

inline void IECombineRGB(TRGB* Dest, const TRGB& p, int32_t w) {
  Dest->r = IECombineChannel(Dest->r, p.r, w);
  Dest->g = IECombineChannel(Dest->g, p.g, w);
  Dest->b = IECombineChannel(Dest->b, p.b, w);
}

}  // namespace ie
