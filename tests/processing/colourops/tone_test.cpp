// Colour and tone operations: the photo against the independent numpy model
// (tools/make_adjust_reference.py), the black-body table, the pixel formats
// of Negative, Fill and SetTransparentColors, and the frame of the methods.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "imaging/processing/proc.h"
#include "imaging/routines/analysis.h"
#include "imaging/routines/tone.h"
#include "tests/processing/proc/testview.h"
#include "tests/processing/resample/resample_test_util.h"

using namespace ie;
using namespace ietest;
using namespace ie::resample_test;

namespace {

// Channel values of a and b differing by more than maxDiff.
int64_t Mismatches(TIEBitmap* a, TIEBitmap* b, int maxDiff) {
  int64_t n = 0;
  for (int32_t y = 0; y < a->Height(); ++y)
    for (int32_t x = 0; x < a->Width(); ++x) {
      const TRGB p = a->GetPixels_ie24RGB(x, y), q = b->GetPixels_ie24RGB(x, y);
      // Each channel counts separately, so one pixel can add up to 3. The comparison is strict: a
      // difference equal to maxDiff still passes.
      n += (std::abs(p.r - q.r) > maxDiff) + (std::abs(p.g - q.g) > maxDiff) + (std::abs(p.b - q.b) > maxDiff);
    }
  return n;
}

// Turns the image by half a turn, so (0, 0) takes the pixel at (w - 1, h - 1). This gives the
// merge case a second image of the same size without another photo.
std::unique_ptr<TIEBitmap> Rotated180(TIEBitmap* b) {
  auto r = MakeBitmap(b->Width(), b->Height(), ie24RGB);
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t x = 0; x < b->Width(); ++x)
      r->SetPixels_ie24RGB(x, y, b->GetPixels_ie24RGB(b->Width() - 1 - x, b->Height() - 1 - y));
  return r;
}

TEST(TonePhoto, MatchesIndependentModel) {
  using R = TRGB;  // b, g, r
  // One operation with its expected result. The file name also labels the trace, and the size is
  // passed to run because the table is built before a photo is loaded.
  struct Case {
    const char* file;
    std::function<void(TIEBitmap*, int32_t, int32_t)> run;
    int tolerance;  // largest difference of a channel value
  };
  const std::vector<Case> cases = {
      {"tone_contrast_35",
       [](TIEBitmap* b, int32_t w, int32_t h) {
         int32_t r, g, bl;
         // The averages are taken before the contrast changes the pixels, since the routine
         // receives them as arguments. Blue is called bl because b is the bitmap.
         IECalcChannelAverages(b, r, g, bl);
         IEApplyContrast(b, 0, 0, w, h, 35, r, g, bl, {}, nullptr);
       },
       0},
      {"tone_contrast_m30",
       [](TIEBitmap* b, int32_t w, int32_t h) {
         int32_t r, g, bl;
         IECalcChannelAverages(b, r, g, bl);
         IEApplyContrast(b, 0, 0, w, h, -30, r, g, bl, {}, nullptr);
       },
       0},
      {"tone_intensity_rgb",
       [](TIEBitmap* b, int32_t w, int32_t h) { IEApplyIntensityRGB(b, 0, 0, w, h, 40, -25, 300, {}, nullptr); }, 0},
      {"tone_threshold2",
       [](TIEBitmap* b, int32_t w, int32_t h) {
         IEApplyThreshold2(b, 0, 0, w, h, 30, 220, true, false, true, {}, nullptr);
       },
       0},
      {"tone_histequalize",
       [](TIEBitmap* b, int32_t w, int32_t h) {
         IEApplyHistEqualize(b, 0, 0, w, h, R{5, 10, 20}, R{200, 240, 230}, {}, nullptr);
       },
       0},
      {"tone_histautoequalize",
       [](TIEBitmap* b, int32_t w, int32_t h) { IEApplyHistAutoEqualize(b, 0, 0, w, h, {}, nullptr); }, 0},
      {"tone_gamma",
       [](TIEBitmap* b, int32_t, int32_t) {
         // Green is left out of the channel set, so the exact comparison also covers a channel
         // that was not selected.
         IEApplyGammaCorrect24(b, {iecRed, iecBlue}, 1.8, {}, nullptr);
       },
       0},
      {"tone_temperature_3300",
       [](TIEBitmap* b, int32_t w, int32_t h) { IEApplyTemperature(b, 0, 0, w, h, 3300, {}, nullptr); }, 0},
      {"tone_temperature_12000",
       [](TIEBitmap* b, int32_t w, int32_t h) { IEApplyTemperature(b, 0, 0, w, h, 12000, {}, nullptr); }, 0},
      {"tone_negative", [](TIEBitmap* b, int32_t w, int32_t h) { IEApplyNegative(b, 0, 0, w, h, {}, nullptr); }, 0},
      {"tone_gray", [](TIEBitmap* b, int32_t w, int32_t h) { IEApplyGray(b, 0, 0, w, h, {}, nullptr); }, 0},
      {"tone_redeyes", [](TIEBitmap* b, int32_t w, int32_t h) { IEApplyRemoveRedEyes(b, 0, 0, w, h, {}, nullptr); }, 0},
      {"tone_merge_40",
       [](TIEBitmap* b, int32_t w, int32_t h) {
         // The rotated copy is made before the merge starts writing to b, so the second image
         // holds unmodified pixels throughout.
         auto other = Rotated180(b);
         IEApplyMerge(b, 0, 0, w, h, other.get(), 40, {}, nullptr);
       },
       0},
      {"tone_hslvar",
       [](TIEBitmap* b, int32_t w, int32_t h) { IEApplyHSLVar(b, 0, 0, w, h, 40, -20, 10, {}, nullptr); }, 0},
      {"tone_hslvar_m100_30_m15",
       [](TIEBitmap* b, int32_t w, int32_t h) { IEApplyHSLVar(b, 0, 0, w, h, -100, 30, -15, {}, nullptr); }, 0},
      {"tone_hsvvar", [](TIEBitmap* b, int32_t w, int32_t h) { IEApplyHSVVar(b, 0, 0, w, h, 75, -15, 8, {}, nullptr); },
       0},
      {"tone_hsvvar_m200_40_m30",
       [](TIEBitmap* b, int32_t w, int32_t h) { IEApplyHSVVar(b, 0, 0, w, h, -200, 40, -30, {}, nullptr); }, 0},
      {"tone_graymap",
       [](TIEBitmap* b, int32_t w, int32_t h) {
         std::vector<TRGB> map(256);
         // The three channels follow different curves, so a swapped channel would show. Blue wraps
         // at 256: entry 40 gets 280 - 256 = 24.
         for (int i = 0; i < 256; ++i) map[i] = TRGB{uint8_t(i * 7), uint8_t(255 - i), uint8_t(i)};
         IEApplyGrayToColorMap(b, map.data(), 256, 0, 0, w, h);
       },
       0},
      {"tone_matchhsv",
       [](TIEBitmap* b, int32_t w, int32_t h) {
         // Matched pixels become magenta and the others dark green, which lets the expected
         // picture supply the count as well as the colours.
         const int32_t n = IEApplyMatchHSVRange(b, 0, 0, w, h, 15, 60, 20, 99, 30, 99, true, R{255, 0, 255}, true,
                                                R{0, 40, 0}, {}, nullptr);
         // The count is the number of pixels the model coloured as matched.
         auto expected = ReadPPM(TestData("photos/adjust/tone_matchhsv.ppm"));
         int32_t marked = 0;
         for (int32_t y = 0; y < h; ++y)
           for (int32_t x = 0; x < w; ++x) marked += expected->GetPixels_ie24RGB(x, y) == R{255, 0, 255};
         EXPECT_EQ(n, marked);
         // Two counts of 0 would also be equal, so a range that matches nothing must not pass.
         EXPECT_GT(n, 0);
       },
       0},
      {"tone_threshold",
       [](TIEBitmap* b, int32_t w, int32_t h) {
         IEApplyThreshold(b, 0, 0, w, h, R{60, 50, 40}, R{180, 190, 200}, R{7, 6, 5}, R{252, 251, 250}, {}, nullptr);
       },
       0},
      {"tone_castrange",
       [](TIEBitmap* b, int32_t w, int32_t h) {
         IEApplyCastColorRange(b, 0, 0, w, h, R{20, 60, 100}, R{120, 160, 200}, R{0, 255, 0}, {}, nullptr);
       },
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Loaded anew for each case because the operations work in place; otherwise one case would
    // start from the previous one's result.
    auto photo = ReadPPM(TestData("photos/coffee_256x192.ppm"));
    auto expected = ReadPPM(TestData(std::string("photos/adjust/") + c.file + ".ppm"));
    ASSERT_TRUE(photo && expected);
    c.run(photo.get(), photo->Width(), photo->Height());
    // All the cases carry a tolerance of 0, so the pixels must equal the model's exactly.
    EXPECT_EQ(Mismatches(photo.get(), expected.get(), c.tolerance), 0);
  }
}

// The 48-bit gamma table on a 16-bit version of the photo (the high bytes
// the photo's, the low bytes a pattern) against the numpy model, exactly.
TEST(TonePhoto, Gamma48MatchesIndependentModel) {
  auto photo = ReadPPM(TestData("photos/coffee_256x192.ppm"));
  std::ifstream f(TestData("photos/adjust/tone_gamma48.ppm"), std::ios::binary);
  ASSERT_TRUE(photo && f);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  f >> magic >> w >> h >> maxval;
  // Consumes the single whitespace byte between the header and the samples. Without it, all the
  // samples would be read one byte off.
  f.get();
  ASSERT_EQ(magic, "P6");
  ASSERT_EQ(maxval, 65535);
  ASSERT_EQ(w, photo->Width());
  // Three channels of two bytes each make 6 bytes per pixel.
  std::vector<uint8_t> expected(static_cast<size_t>(w) * h * 6);
  ASSERT_TRUE(f.read(reinterpret_cast<char*>(expected.data()), static_cast<std::streamsize>(expected.size())));

  TIEBitmap deep(w, h, ie48RGB);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // The photo's value becomes the high byte and a position pattern the low byte, different for
      // each channel. Red 200 at (3, 5) gives 200 x 256 + 13 = 51213. Low bytes of zero would
      // exercise far fewer 16-bit levels.
      const TRGB p = photo->GetPixels_ie24RGB(x, y);
      *deep.GetPPixels_ie48RGB(x, y) =
          TRGB48{uint16_t(p.r * 256 + ((x + 2 * y) & 255)), uint16_t(p.g * 256 + ((3 * x + y) & 255)),
                 uint16_t(p.b * 256 + ((x * y) & 255))};
    }
  auto proc = TRedarAzProc::CreateFromBitmap(&deep);
  proc->GammaCorrect(0.6, {iecRed, iecGreen});
  // Checked before the pixels are read, since the pointers below treat the bitmap as 48-bit and a
  // converted image would be misread.
  ASSERT_EQ(deep.PixelFormat(), ie48RGB);
  int64_t mismatches = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const TRGB48 p = *deep.GetPPixels_ie48RGB(x, y);
      // The file stores red, green, blue with the high byte first, so each sample is put together
      // by hand: bytes 0x12 and 0x34 give 0x1234, whatever the byte order of the machine.
      const uint8_t* e = &expected[(static_cast<size_t>(y) * w + x) * 6];
      mismatches += (p.r != (e[0] << 8 | e[1])) + (p.g != (e[2] << 8 | e[3])) + (p.b != (e[4] << 8 | e[5]));
    }
  EXPECT_EQ(mismatches, 0);
}

TEST(ToneTemperature, TableKeepsItsReferenceRowsAndShape) {
  struct Row {
    int k, r, g, b;
  };
  // Covers both ends of the table and the turn between rows 55 and 56, where red leaves 255 and
  // blue reaches it. Row lists red first, whereas TRGB starts with blue, hence the reordering in
  // the comparison.
  for (const Row row : {Row{0, 255, 56, 0}, Row{5, 255, 109, 0}, Row{10, 255, 137, 18}, Row{55, 255, 249, 253},
                        Row{56, 254, 249, 255}, Row{90, 204, 219, 255}, Row{390, 155, 188, 255}}) {
    EXPECT_EQ(IEBlackBodyColor(row.k), (TRGB{uint8_t(row.b), uint8_t(row.g), uint8_t(row.r)})) << row.k;
  }
  // Starts at 1 because each row is compared with the one before. Equal neighbours are allowed, as
  // the table may repeat a value.
  for (int k = 1; k <= 390; ++k) {
    const TRGB p = IEBlackBodyColor(k - 1), c = IEBlackBodyColor(k);
    EXPECT_LE(c.r, p.r) << k;  // red falls, blue rises with temperature
    EXPECT_GE(c.b, p.b) << k;
    // One channel stays saturated throughout: red up to row 55, blue from row 56 on.
    EXPECT_EQ(k <= 55 ? c.r : c.b, 255) << k;
  }
  // Below and above the range: the end rows.
  auto a = MakeBitmap(1, 1, ie24RGB), b = MakeBitmap(1, 1, ie24RGB);
  a->Fill(0xFFFFFF);
  b->Fill(0xFFFFFF);
  // On a white pixel the table colour comes out unchanged, so the results can be read as rows 0
  // and 390 of the table, written blue first.
  IEApplyTemperature(a.get(), 0, 0, 1, 1, 500, {}, nullptr);
  IEApplyTemperature(b.get(), 0, 0, 1, 1, 99999, {}, nullptr);
  EXPECT_EQ(a->GetPixels_ie24RGB(0, 0), (TRGB{0, 56, 255}));
  EXPECT_EQ(b->GetPixels_ie24RGB(0, 0), (TRGB{255, 188, 155}));
}

TEST(ToneNegative, EveryFormatTwiceRestores) {
  for (TIEPixelFormat pf : {ie1g, ie8g, ie16g, ie24RGB, ie32RGB, ie48RGB}) {
    SCOPED_TRACE(int(pf));
    auto b = MakeBitmap(37, 5, pf);
    const size_t rowBytes = static_cast<size_t>(b->Rowlen());
    for (int y = 0; y < 5; ++y) {
      uint8_t* p = static_cast<uint8_t*>(b->ScanLine(y));
      // Fills the rows with bytes that differ by column and row, wrapping at 256, so the samples
      // of multi-byte formats get varied high and low parts. Byte 40 of row 2 is 280 + 62 = 342,
      // stored as 86.
      for (size_t i = 0; i < rowBytes; ++i) p[i] = static_cast<uint8_t>(i * 7 + y * 31);
    }
    const auto before = Bytes(b.get());
    IEApplyNegative(b.get(), 0, 0, 37, 5, {}, nullptr);
    // An operation that did nothing would also restore the image after two calls, so the first
    // call must change it.
    EXPECT_NE(Bytes(b.get()), before);
    IEApplyNegative(b.get(), 0, 0, 37, 5, {}, nullptr);
    EXPECT_EQ(Bytes(b.get()), before);
  }
  // ie32f: 1 - v; ie8p: the palette, not the indices; CIELab: through RGB.
  auto f = MakeBitmap(2, 1, ie32f);
  f->SetPixels_ie32f(0, 0, 0.25f);
  f->SetPixels_ie32f(1, 0, 1.0f);
  IEApplyNegative(f.get(), 0, 0, 2, 1, {}, nullptr);
  // Exact comparison is sound here: 0.25, 0.75 and 1 have exact binary representations.
  EXPECT_EQ(f->GetPixels_ie32f(0, 0), 0.75f);
  EXPECT_EQ(f->GetPixels_ie32f(1, 0), 0.0f);
  auto pal = MakeBitmap(2, 1, ie8p);
  pal->SetPalette(3, TRGB{30, 20, 10});
  pal->SetPixels_ie8(0, 0, 3);
  pal->SetPixels_ie8(1, 0, 7);
  // The rectangle covers only the first pixel. Its index stays 3, while palette entry 3 changes
  // from (30, 20, 10) to 255 minus each value: (225, 235, 245).
  IEApplyNegative(pal.get(), 0, 0, 1, 1, {}, nullptr);
  EXPECT_EQ(pal->GetPixels_ie8(0, 0), 3);
  EXPECT_EQ(pal->GetPixels_ie8(1, 0), 7);
  EXPECT_EQ(pal->GetPalette(3), (TRGB{225, 235, 245}));
  auto lab = MakeBitmap(1, 1, ieCIELab);
  const TRGB colour{90, 200, 30};
  lab->SetPixels_ieCIELab(0, 0, IERGB2CIELab(colour));
  IEApplyNegative(lab.get(), 0, 0, 1, 1, {}, nullptr);
  // The pixel is stored as CIELab, so the operation starts from what that converts back to, which
  // rounding may move off the original colour. The expected value takes the same round trip before
  // it is inverted.
  const TRGB inverse = IECIELab2RGB(IERGB2CIELab(colour));
  EXPECT_EQ(lab->GetPixels_ieCIELab(0, 0),
            IERGB2CIELab(TRGB{uint8_t(255 - inverse.b), uint8_t(255 - inverse.g), uint8_t(255 - inverse.r)}));
  auto g = MakeBitmap(3, 1, ie8g);
  g->Fill(10);
  IEApplyNegative(g.get(), 1, 0, 3, 1, {}, nullptr);  // the rectangle only
  EXPECT_EQ(g->GetPixels_ie8(0, 0), 10);
  EXPECT_EQ(g->GetPixels_ie8(1, 0), 245);
}

TEST(ToneFill, OneBitGrayAndTransparency) {
  auto b = MakeBitmap(10, 2, ie1g);
  // With blue first, this colour has only red, at 1, and sets the bits. The next one has full blue
  // and green but red 0 and clears them, so red decides in both.
  IEApplyFill(b.get(), 0, 0, 10, 2, TRGB{0, 0, 1}, {}, nullptr);
  EXPECT_TRUE(b->GetPixels_ie1g(9, 1));
  IEApplyFill(b.get(), 0, 0, 10, 2, TRGB{255, 255, 0}, {}, nullptr);
  EXPECT_FALSE(b->GetPixels_ie1g(9, 1));
  auto g = MakeBitmap(2, 2, ie8g);
  IEApplyFill(g.get(), 0, 0, 2, 2, TRGB{0, 0, 200}, {}, nullptr);
  EXPECT_EQ(g->GetPixels_ie8(1, 1), 42);  // 200 x 21 div 100
  // Near-white becomes transparent; the alpha channel is created.
  auto c = MakeBitmap(3, 1, ie24RGB);
  c->SetPixels_ie24RGB(0, 0, TRGB{252, 255, 250});
  c->SetPixels_ie24RGB(1, 0, TRGB{249, 255, 255});
  c->SetPixels_ie24RGB(2, 0, TRGB{255, 255, 255});
  ASSERT_FALSE(c->HasAlphaChannel());
  // The range is inclusive and must hold for all three channels: the first pixel's red of 250 sits
  // on the lower limit and passes, while the second's blue of 249 is one short and keeps the pixel
  // opaque.
  IEApplyTransparentColors(c.get(), 0, 0, 3, 1, TRGB{250, 250, 250}, TRGB{255, 255, 255}, 0, {}, nullptr);
  // Asked before AlphaChannel() is called, because that call would itself create the channel.
  ASSERT_TRUE(c->HasAlphaChannel());
  EXPECT_EQ(c->AlphaChannel()->GetPixels_ie8(0, 0), 0);
  EXPECT_EQ(c->AlphaChannel()->GetPixels_ie8(1, 0), 255);
  EXPECT_EQ(c->AlphaChannel()->GetPixels_ie8(2, 0), 0);
  EXPECT_FALSE(c->AlphaChannel()->Full());
}

TEST(ToneTables, DocumentedEdgeValues) {
  auto px = [](TRGB v) {
    auto b = MakeBitmap(1, 1, ie24RGB);
    b->SetPixels_ie24RGB(0, 0, v);
    return b;
  };
  // Threshold: the second test sees the value changed by the first.
  auto t = px(TRGB{5, 5, 5});
  // 5 is below the low limit of 10 and becomes 200; 200 is above the high limit of 100 and becomes
  // the final (1, 2, 3). Testing the original value twice would leave 200.
  IEApplyThreshold(t.get(), 0, 0, 1, 1, TRGB{10, 10, 10}, TRGB{100, 100, 100}, TRGB{200, 200, 200}, TRGB{1, 2, 3}, {},
                   nullptr);
  EXPECT_EQ(t->GetPixels_ie24RGB(0, 0), (TRGB{1, 2, 3}));
  auto black = px(TRGB{0, 0, 0});
  // The low test is strict: 0 is not below a limit of 0, so black stays 0 instead of becoming 9.
  IEApplyThreshold(black.get(), 0, 0, 1, 1, TRGB{0, 0, 0}, TRGB{255, 255, 255}, TRGB{9, 9, 9}, TRGB{1, 1, 1}, {},
                   nullptr);
  EXPECT_EQ(black->GetPixels_ie24RGB(0, 0), (TRGB{0, 0, 0}));
  // HistEqualize with Hi (0, 0, 0) and Lo (1, 1, 1): nothing.
  auto h = px(TRGB{7, 80, 200});
  IEApplyHistEqualize(h.get(), 0, 0, 1, 1, TRGB{1, 1, 1}, TRGB{0, 0, 0}, {}, nullptr);
  EXPECT_EQ(h->GetPixels_ie24RGB(0, 0), (TRGB{7, 80, 200}));
  // Gray pixels keep their colour through RemoveRedEyes; saturated red darkens.
  auto g = px(TRGB{90, 90, 90});
  auto r = px(TRGB{20, 20, 220});
  IEApplyRemoveRedEyes(g.get(), 0, 0, 1, 1, {}, nullptr);
  IEApplyRemoveRedEyes(r.get(), 0, 0, 1, 1, {}, nullptr);
  EXPECT_EQ(g->GetPixels_ie24RGB(0, 0), (TRGB{90, 90, 90}));
  // Red has to drop from 220 to near the level of the other two channels, which are 20.
  EXPECT_LT(r->GetPixels_ie24RGB(0, 0).r, 30);
  // HSV hue ranges do not wrap; the full ranges count everything.
  auto photo = ReadPPM(TestData("photos/coffee_256x192.ppm"));
  ASSERT_TRUE(photo);
  // A range across 0 degrees therefore takes two calls, such as 350 to 359 and 0 to 10. Both paint
  // flags are false, so the photo is only counted; it must stay unchanged because it is the
  // reference for the comparisons below.
  EXPECT_EQ(IEApplyMatchHSVRange(photo.get(), 0, 0, 256, 192, 350, 10, 0, 99, 0, 99, false, {}, false, {}, {}, nullptr),
            0);
  EXPECT_EQ(IEApplyMatchHSVRange(photo.get(), 0, 0, 256, 192, 0, 359, 0, 99, 0, 99, false, {}, false, {}, {}, nullptr),
            256 * 192);
  // HSLvar(360, 0, 0) keeps hues; HSVvar(0, 0, 0) moves a level by rounding at most.
  auto a = ReadPPM(TestData("photos/coffee_256x192.ppm"));
  auto v = ReadPPM(TestData("photos/coffee_256x192.ppm"));
  IEApplyHSLVar(a.get(), 0, 0, 256, 192, 360, 0, 0, {}, nullptr);
  IEApplyHSVVar(v.get(), 0, 0, 256, 192, 0, 0, 0, {}, nullptr);
  EXPECT_EQ(Mismatches(a.get(), photo.get(), 1), 0);
  // Fewer than 1 % of the channel values may be off by more than 5 levels: 147456 / 100 gives a
  // limit of 1474.
  EXPECT_LT(Mismatches(v.get(), photo.get(), 5), 256 * 192 * 3 / 100);
}

// Parameters the callers must not pass leave the image as it was instead of
// dividing by zero or reading past a table: gamma of 0 or below (or NaN), a
// colour map shorter than 256 entries, a missing or empty image to merge.
TEST(ToneGuards, RefusedParametersLeaveTheImage) {
  auto photo = ReadPPM(TestData("photos/coffee_256x192.ppm"));
  ASSERT_TRUE(photo);
  const int32_t w = photo->Width(), h = photo->Height();
  TIEBitmap empty;
  // One entry short of the 256 gray levels, so level 255 would have no entry.
  const std::vector<TRGB> shortMap(255, TRGB{1, 2, 3});
  // Several conditions are tried through both the routine and the processor method, as either can
  // be called directly.
  const std::vector<std::pair<const char*, std::function<void(TIEBitmap*)>>> cases = {
      {"gamma 0",
       [](TIEBitmap* b) {
         IEApplyGammaCorrect24(b, {iecRed, iecGreen, iecBlue}, 0, {}, nullptr);
       }},
      {"gamma -2", [](TIEBitmap* b) { IEApplyGammaCorrect24(b, {iecRed}, -2, {}, nullptr); }},
      {"gamma NaN", [](TIEBitmap* b) { IEApplyGammaCorrect24(b, {iecRed}, std::nan(""), {}, nullptr); }},
      {"gamma method 0", [](TIEBitmap* b) { TRedarAzProc::CreateFromBitmap(b)->GammaCorrect(0, {iecBlue}); }},
      {"short map", [&](TIEBitmap* b) { IEApplyGrayToColorMap(b, shortMap.data(), 255, 0, 0, w, h); }},
      {"short map method", [&](TIEBitmap* b) { TRedarAzProc::CreateFromBitmap(b)->MapGrayToColor(shortMap); }},
      {"merge nothing", [&](TIEBitmap* b) { IEApplyMerge(b, 0, 0, w, h, nullptr, 40, {}, nullptr); }},
      {"merge empty", [&](TIEBitmap* b) { TRedarAzProc::CreateFromBitmap(b)->MergeIEBitmap(&empty, 40); }},
  };
  const std::string before = Hash(photo.get());
  // The cases share one photo without reloading, since each must leave it untouched. After one
  // failure the later cases would fail too, so the first reported one is the one to look at.
  for (const auto& [what, run] : cases) {
    run(photo.get());
    EXPECT_EQ(Hash(photo.get()), before) << what;
  }
  TIEBitmap deep(3, 2, ie48RGB);
  *deep.GetPPixels_ie48RGB(1, 1) = TRGB48{100, 20000, 65535};
  const std::string deepBefore = Hash(&deep);
  // The cases above run on a 24-bit photo, so the 48-bit gamma routine needs a check of its own.
  IEApplyGammaCorrect48(&deep, {iecRed, iecGreen, iecBlue}, 0, {}, nullptr);
  EXPECT_EQ(Hash(&deep), deepBefore);

  // Histograms whose 512 counts are all equal (each level once in every
  // channel) compare as equal by RMSE instead of dividing by max - min = 0.
  TIEBitmap ramp(256, 1, ie24RGB);
  for (int32_t x = 0; x < 256; ++x) ramp.SetPixels_ie24RGB(x, 0, TRGB{uint8_t(x), uint8_t(x), uint8_t(x)});
  TIEBitmap mirrored(256, 1, ie24RGB);
  // The same levels in reverse order: the pixels differ but the histograms are identical, so the
  // result must be 1, the value for equal.
  for (int32_t x = 0; x < 256; ++x) mirrored.SetPixels_ie24RGB(x, 0, ramp.GetPixels_ie24RGB(255 - x, 0));
  EXPECT_DOUBLE_EQ(TRedarAzProc::CreateFromBitmap(&ramp)->CompareHistogramWith(&mirrored, iecmpRMSE, false), 1.0);
  EXPECT_DOUBLE_EQ(TRedarAzProc::CreateFromBitmap(&ramp)->CompareHistogramWith(&mirrored, iecmpRMSE, true), 1.0);
}

TEST(ToneMethods, ContrastUsesWholeImageMeansInsideTheSelection) {
  TestView view(1, 20, 10);
  TIEBitmap* img = view.IEBitmap();
  img->Fill(0x000000);
  for (int y = 0; y < 10; ++y)
    for (int x = 10; x < 20; ++x) img->SetPixels_ie24RGB(x, y, TRGB{200, 200, 200});
  // The selection contains only 200, so a mean taken inside it would be 200. The whole image, half
  // 0 and half 200, averages 100, which tells the two apart.
  view.SelectRect(12, 2, 15, 5);  // inside the bright half
  TRedarAzProc proc(nullptr);
  proc.SetAttachedRedarAz(&view);
  proc.SetAutoUndo(true);
  // The four calls below each leave a snapshot, and UndoAt(2) needs the older ones still to be
  // there.
  proc.SetUndoLimit(10);
  proc.Contrast(-100);  // every selected value becomes the whole image's mean, 100
  EXPECT_EQ(img->GetPixels_ie24RGB(13, 3), (TRGB{100, 100, 100}));
  EXPECT_EQ(img->GetPixels_ie24RGB(17, 3), (TRGB{200, 200, 200}));
  EXPECT_EQ(img->GetPixels_ie24RGB(2, 3), (TRGB{0, 0, 0}));
  EXPECT_EQ(proc.GetUndoCaptions(0), "Contrast -100.00");
  proc.IntensityRGBAll(300, 0, 0);
  // 100 + 300 is clamped to 255 rather than wrapping.
  EXPECT_EQ(img->GetPixels_ie24RGB(13, 3).r, 255);
  EXPECT_EQ(proc.GetUndoCaptions(0), "IntensityRGBAll 300, 0, 0");
  proc.Fill(TRGB{1, 2, 3});
  // The caption lists red first, so TRGB{1, 2, 3}, stored blue first, reads as (3, 2, 1).
  EXPECT_EQ(proc.GetUndoCaptions(0), "Fill (3, 2, 1)");
  // Both edges of the selection are inclusive: columns 12 to 15 by rows 2 to 5 make 4 x 4 = 16
  // pixels.
  EXPECT_EQ(proc.MatchHSVRange(0, 359, 0, 99, 0, 99, false, {}, false, {}), 16);
  // Index 0 is the newest snapshot. MatchHSVRange adds one even though it paints nothing, so the
  // order is MatchHSVRange, Fill, IntensityRGBAll, Contrast. The state at index 2 still has the
  // 100 that Contrast produced.
  proc.UndoAt(2);  // the snapshot taken before IntensityRGBAll
  EXPECT_EQ(img->GetPixels_ie24RGB(13, 3), (TRGB{100, 100, 100}));
}

}  // namespace
