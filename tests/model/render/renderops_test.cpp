/*
 * Pins the exact integer results of the arithmetic behind drawing: blending one colour over
 * another, mixing a channel by weight, and adjusting brightness, contrast and range. Blending runs
 * from a table of source, backdrop and expected colour, then through a sweep of grey pairs; the
 * single-channel helpers are called directly. Comparisons have no tolerance, so a changed shift or
 * rounding fails here. The fixture does the library start-up once, ahead of the tests.
 */
#include <gtest/gtest.h>

#include "imaging/model/libinit.h"
#include "imaging/model/pixelformats.h"
#include "imaging/model/renderops.h"
#include "imaging/routines/pixelhelpers.h"

namespace ie {
namespace {

class RenderOpsTest : public ::testing::Test {
 protected:
  // GoogleTest runs this once before the suite's first test, so a test filtered to run alone still
  // gets the same start-up.
  static void SetUpTestSuite() {
    IEInitSharedDefinitions();
    IEBuildCosineTable();
  }
};

TRGB Grey(uint8_t v) { return IECreateRGB(v, v, v); }

// Dest is the backdrop that goes in; Expected is what the blend leaves in its place. Row changes
// the result only in the ielStereoEven and ielStereoOdd cases, which pick source or backdrop by
// the parity of the row.
struct BlendCase {
  TIERenderOperation Op;
  TRGB Source;
  TRGB Dest;
  TRGB Expected;
  int32_t Row;
};

TEST_F(RenderOpsTest, BlendRGBPerOperation) {
  const TRGB red = IECreateRGB(255, 0, 0);
  const TRGB green = IECreateRGB(0, 255, 0);
  const TRGB blue = IECreateRGB(0, 0, 255);
  const TRGB white = Grey(255);
  const TRGB black = Grey(0);
  // Worked rows: ielSub is an absolute difference, so 130 against 100 gives 30, not 0. ielDiv
  // replaces only a zero divisor: 200 / 3 = 66. ielStamp is 100 + 2 × 200 − 256 = 244, and with
  // source 10 the sum is −136, held at 0. ielColorBurn is 255 − (55 × 256) / 128 = 145;
  // ielInverseColorBurn gives the same with source and backdrop swapped. Operation values 43 and
  // 255 must leave the backdrop unchanged.
  const BlendCase cases[] = {
      {ielNormal, IECreateRGB(1, 2, 3), Grey(9), IECreateRGB(1, 2, 3), 0},
      {ielAdd, Grey(200), Grey(100), Grey(255), 0},
      {ielAdd, Grey(20), Grey(100), Grey(120), 0},
      {ielSub, Grey(30), Grey(100), Grey(70), 0},
      {ielSub, Grey(130), Grey(100), Grey(30), 0},
      {ielDiv, Grey(0), Grey(200), Grey(200), 0},  // divides by 1
      {ielDiv, Grey(3), Grey(200), Grey(66), 0},
      {ielMul, white, white, Grey(254), 0},
      {ielOR, Grey(0x0F), Grey(0xF0), Grey(0xFF), 0},
      {ielAND, Grey(0x3C), Grey(0xF0), Grey(0x30), 0},
      {ielXOR, Grey(0xFF), Grey(0x0F), Grey(0xF0), 0},
      {ielMAX, IECreateRGB(10, 200, 30), Grey(100), IECreateRGB(100, 200, 100), 0},
      {ielMIN, IECreateRGB(10, 200, 30), Grey(100), IECreateRGB(10, 100, 30), 0},
      {ielAverage, white, black, Grey(127), 0},
      {ielScreen, Grey(100), Grey(100), Grey(160), 0},
      {ielNegation, Grey(100), Grey(100), Grey(200), 0},
      {ielExclusion, white, white, Grey(2), 0},
      {ielOverlay, Grey(200), Grey(100), Grey(156), 0},
      {ielOverlay, Grey(200), Grey(200), Grey(232), 0},
      {ielHardLight, Grey(100), Grey(200), Grey(156), 0},
      {ielHardLight, Grey(200), Grey(200), Grey(232), 0},
      {ielSoftLight, red, Grey(128), IECreateRGB(180, 64, 64), 0},
      {ielXFader, white, white, Grey(254), 0},
      {ielColorEdge, white, Grey(7), white, 0},
      {ielColorEdge, Grey(0), Grey(100), Grey(100), 0},
      {ielColorBurn, Grey(0), Grey(200), Grey(0), 0},
      {ielColorBurn, Grey(128), Grey(200), Grey(145), 0},
      {ielInverseColorDodge, Grey(7), white, white, 0},
      {ielInverseColorDodge, Grey(100), Grey(0), Grey(100), 0},
      {ielInverseColorBurn, Grey(200), Grey(0), Grey(0), 0},
      {ielInverseColorBurn, Grey(200), Grey(128), Grey(145), 0},
      {ielSoftDodge, Grey(100), Grey(100), Grey(82), 0},
      {ielSoftDodge, Grey(200), Grey(100), Grey(185), 0},
      {ielSoftBurn, Grey(100), Grey(100), Grey(82), 0},
      {ielSoftBurn, Grey(200), Grey(100), Grey(156), 0},
      {ielReflect, white, Grey(3), white, 0},
      {ielReflect, Grey(100), Grey(100), Grey(64), 0},
      {ielGlow, Grey(3), white, white, 0},
      {ielGlow, Grey(100), Grey(100), Grey(64), 0},
      {ielFreeze, Grey(0), Grey(100), Grey(0), 0},
      {ielFreeze, Grey(100), Grey(100), Grey(15), 0},
      {ielEat, Grey(100), Grey(0), Grey(0), 0},
      {ielEat, Grey(100), Grey(100), Grey(15), 0},
      {ielSubtractive, Grey(200), Grey(100), Grey(44), 0},
      {ielSubtractive, Grey(100), Grey(100), Grey(0), 0},
      {ielInterpolation, white, white, Grey(255), 0},  // 128 + 128 capped
      {ielInterpolation, black, black, Grey(0), 0},
      {ielStamp, Grey(200), Grey(100), Grey(244), 0},
      {ielStamp, Grey(10), Grey(100), Grey(0), 0},
      {ielRed, IECreateRGB(1, 2, 3), Grey(9), IECreateRGB(1, 9, 9), 0},
      {ielGreen, IECreateRGB(1, 2, 3), Grey(9), IECreateRGB(9, 2, 9), 0},
      {ielBlue, IECreateRGB(1, 2, 3), Grey(9), IECreateRGB(9, 9, 3), 0},
      {ielHue, red, blue, red, 0},
      {ielSaturation, Grey(77), red, Grey(128), 0},
      {ielColor, red, white, white, 0},
      {ielColor, blue, black, black, 0},
      {ielLuminosity, red, Grey(30), Grey(128), 0},
      {ielStereoBW, red, green, IECreateRGB(181, 53, 53), 0},
      {ielStereoColor, IECreateRGB(1, 2, 3), Grey(9), IECreateRGB(9, 2, 3), 0},
      {ielStereoColorDubois, white, black, IECreateRGB(0, 255, 255), 0},
      {ielStereoColorDubois, black, white, IECreateRGB(255, 0, 0), 0},
      {ielStereoColorDubois, black, Grey(100), IECreateRGB(113, 0, 0), 0},
      {ielStereoEven, white, black, white, 0},
      {ielStereoEven, white, black, black, 1},
      {ielStereoEven, white, black, white, 4},
      {ielStereoOdd, white, black, black, 0},
      {ielStereoOdd, white, black, white, 3},
      {static_cast<TIERenderOperation>(43), white, Grey(5), Grey(5), 0},
      {static_cast<TIERenderOperation>(255), white, Grey(5), Grey(5), 0},
  };
  for (const BlendCase& c : cases) {
    // The blend overwrites its second argument, so it works on a copy and the table stays const.
    TRGB d = c.Dest;
    IEBlendRGB(&c.Source, &d, c.Op, c.Row);
    // The casts to int make the channels print as numbers; a uint8_t would be streamed as a
    // character.
    EXPECT_EQ(d, c.Expected) << "operation " << int(c.Op) << " row " << c.Row << ": got " << int(d.r) << "," << int(d.g)
                             << "," << int(d.b);
  }
}

// ielXFader never reaches 255, whatever the inputs.
TEST_F(RenderOpsTest, XFaderStaysBelow255) {
  // The counters are int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int s = 0; s < 256; ++s) {
    for (int d = 0; d < 256; ++d) {
      const TRGB src = Grey(static_cast<uint8_t>(s));
      TRGB dst = Grey(static_cast<uint8_t>(d));
      IEBlendRGB(&src, &dst, ielXFader, 0);
      // ASSERT stops at the first bad pair instead of reporting up to 65536 of them.
      ASSERT_LE(dst.r, 254) << s << " " << d;
    }
  }
}

// The result is first + (((second − first) × weight) >> 8). Weight 255 is slightly less than one
// whole, so rising from 0 to 255 gives 65025 >> 8 = 254, while falling reaches 0 because the shift
// rounds down.
TEST_F(RenderOpsTest, CombineKeepsTheOneStepShortRule) {
  EXPECT_EQ(IECombineChannel(0, 255, 255), 254);  // white over black, opaque weight
  EXPECT_EQ(IECombineChannel(255, 0, 255), 0);    // (−255 × 255) >> 8 = −255: floor, not truncation
  EXPECT_EQ(IECombineChannel(100, 200, 0), 100);
  EXPECT_EQ(IECombineChannel(100, 200, 128), 150);
  EXPECT_EQ(IECombineChannel(200, 100, 128), 150);
  EXPECT_EQ(IECombineChannel(200, 101, 1), 199);  // −99 >> 8 = −1
}

TEST_F(RenderOpsTest, DisplayAdjustment) {
  // Weights are fixed point with 65536 as 1.0: contrast 10 doubles the distance from mid-grey 128,
  // and −100 removes it.
  EXPECT_EQ(IEContrastWeight(0), 65536);
  EXPECT_EQ(IEContrastWeight(10), 131072);
  EXPECT_EQ(IEContrastWeight(-100), 0);
  EXPECT_EQ(IEAdjustChannel8(77, 0, 65536), 77);
  EXPECT_EQ(IEAdjustChannel8(200, 100, 65536), 255);
  EXPECT_EQ(IEAdjustChannel8(20, -50, 65536), 0);
  EXPECT_EQ(IEAdjustChannel8(200, 0, 131072), 255);  // (72 × 2) + 128
  EXPECT_EQ(IEAdjustChannel8(100, 0, 131072), 72);   // (−28 × 2) + 128
  EXPECT_EQ(IEAdjustChannel8(0, 0, 0), 128);         // contrast −100: flat grey
  // Rounding down instead would give −2 and a result of 126.
  EXPECT_EQ(IEAdjustChannel8(127, 0, 98304), 127);   // −1 × 1.5 = −1.5, truncated toward zero
  // The 16-bit form takes its offset in 16-bit units and its contrast as a plain factor, then
  // keeps the high byte. 0xFF00 + 0x1000 passes 0xFFFF, so it is capped before the reduction to 8
  // bits.
  EXPECT_EQ(IEAdjustChannel16(0xABCD, 0, 1.0), 0xAB);
  EXPECT_EQ(IEAdjustChannel16(0xFF00, 0x1000, 1.0), 255);

  // Stretch 50..100: 50 and below black, 75 mid, 100 and above white.
  EXPECT_EQ(IEStretchValue(10, 50, 100), 0);
  // (75 − 50) × 255 / 50 = 127.5, cut to 127.
  EXPECT_EQ(IEStretchValue(75, 50, 100), 127);
  EXPECT_EQ(IEStretchValue(255, 50, 100), 255);
  // A fractional black value must not push white past 255 (it wrapped to 1).
  EXPECT_EQ(IEStretchValue(255, 50.5, 100), 255);
  // Floats map 0..1 to 0..255 with the fraction dropped, and values outside that range are
  // clamped: 0.5 × 255 = 127.5 becomes 127.
  EXPECT_EQ(IEFloatToByte(0.5), 127);
  EXPECT_EQ(IEFloatToByte(1.5), 255);
  EXPECT_EQ(IEFloatToByte(-0.1), 0);
  // 0.75 lies halfway between 0.5 and 1.0, so it gives the same 127 as 0.5 above.
  EXPECT_EQ(IEStretchFloat(0.75, 0.5, 1.0), 127);
}

}  // namespace
}  // namespace ie
