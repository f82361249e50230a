#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/processing/proc.h"
#include "imaging/routines/bwlocal.h"
#include "tests/processing/proc/testview.h"
#include "tests/support/testdata.h"

using namespace ie;
using namespace ietest;

namespace {

std::unique_ptr<TRedarAzProc> ProcOn(TIEBitmap* b, int* finished = nullptr) {
  auto p = TRedarAzProc::CreateFromBitmap(b);
  p->SetAutoUndo(true);
  p->SetUndoLimit(10);
  if (finished) p->OnFinishWork = [finished](TObject*) { ++*finished; };
  return p;
}

TIEBitmap* Grey(TIEBitmap* b, uint8_t level) {
  b->Fill(level | (level << 8) | (level << 16));
  return b;
}

int WhiteCount(TIEBitmap* b) {
  int n = 0;
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t x = 0; x < b->Width(); ++x) n += b->GetPixels_ie1g(x, y);
  return n;
}

std::set<uint32_t> Colours(TIEBitmap* b) {
  std::set<uint32_t> s;
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t x = 0; x < b->Width(); ++x) {
      const TRGB c = b->GetPixels(x, y);
      s.insert(c.r << 16 | c.g << 8 | c.b);
    }
  return s;
}

}  // namespace

TEST(ProcConvert, ConvertToColourCounts) {
  struct Case {
    int32_t colours;
    TIEDitherMethod dither;
    TIEPixelFormat format;
    size_t most;
  };
  for (const Case& c : {Case{2, ieOrdered, ie1g, 2}, Case{2, ieThreshold, ie1g, 2}, Case{16, ieThreshold, ie24RGB, 16},
                        Case{2000, ieThreshold, ie24RGB, 10000}}) {
    TIEBitmap bmp(60, 40, ie24RGB);
    Paint(&bmp);
    const std::string before = Hash(&bmp);
    int finished = 0;
    auto proc = ProcOn(&bmp, &finished);
    proc->ConvertTo(c.colours, c.dither);
    EXPECT_EQ(bmp.PixelFormat(), c.format) << c.colours;
    EXPECT_LE(Colours(&bmp).size(), c.most) << c.colours;
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(proc->GetUndoCaptions(0), "ConvertTo " + std::to_string(c.colours));
    if (c.colours > 1024) {
      EXPECT_EQ(Hash(&bmp), before);  // no change, but the step and the finish
    }
  }
  // A grey image of more levels than colours snaps to the ramp from black
  // to white: 200 at 16 colours becomes 204 (12 x 17); one of few levels
  // keeps them, as few colours do.
  TIEBitmap grey(8, 8, ie24RGB);
  Grey(&grey, 200);
  for (int32_t x = 0; x < 8; ++x)
    for (int32_t y = 0; y < 3; ++y) {
      const auto v = static_cast<uint8_t>(x * 8 + y);
      grey.SetPixels(x, y, TRGB{v, v, v});
    }
  ProcOn(&grey)->ConvertTo(16);
  EXPECT_EQ(grey.GetPixels(5, 5), (TRGB{204, 204, 204}));
  TIEBitmap twoGreys(8, 8, ie24RGB);
  Grey(&twoGreys, 200);
  twoGreys.SetPixels(0, 0, TRGB{10, 10, 10});
  ProcOn(&twoGreys)->ConvertTo(16);
  EXPECT_EQ(twoGreys.GetPixels(5, 5), (TRGB{200, 200, 200}));
  // Few colours keep their exact values.
  TIEBitmap few(8, 8, ie24RGB);
  few.Fill(0x123456);
  few.SetPixels(1, 1, TRGB{9, 99, 199});
  ProcOn(&few)->ConvertTo(16);
  EXPECT_EQ(Colours(&few), (std::set<uint32_t>{0x563412, 0xC76309}));
}

TEST(ProcConvert, ConvertToPaletteWritesThePalette) {
  TIEBitmap bmp(10, 10, ie24RGB);
  Paint(&bmp);
  const std::string before = Hash(&bmp);
  int finished = 0;
  auto proc = ProcOn(&bmp, &finished);
  std::vector<TRGB> pal(4, TRGB{7, 7, 7});
  proc->ConvertToPalette(0, pal.data());
  EXPECT_EQ(Hash(&bmp), before);
  EXPECT_EQ(finished, 0);
  EXPECT_EQ(proc->UndoCount(), 0);
  proc->ConvertToPalette(2, pal.data());
  EXPECT_EQ(bmp.PixelFormat(), ie1g);
  EXPECT_EQ(pal[0], (TRGB{0, 0, 0}));
  EXPECT_EQ(pal[1], (TRGB{255, 255, 255}));
  EXPECT_EQ(pal[2], (TRGB{7, 7, 7}));
  EXPECT_EQ(proc->GetUndoCaptions(0), "ConvertToPalette");
  // A one-entry palette gets only its entry.
  TIEBitmap other(10, 10, ie24RGB);
  Paint(&other);
  std::vector<TRGB> one(2, TRGB{7, 7, 7});
  ProcOn(&other)->ConvertToPalette(1, one.data());
  EXPECT_EQ(one[0], (TRGB{0, 0, 0}));
  EXPECT_EQ(one[1], (TRGB{7, 7, 7}));
}

TEST(ProcConvert, ConvertTo24BitAndImagePalette) {
  TIEBitmap bmp(10, 2, ie1g);
  bmp.Fill(0);
  bmp.SetPixels_ie1g(3, 1, true);
  int finished = 0;
  auto proc = ProcOn(&bmp, &finished);
  proc->ConvertTo24Bit();
  ASSERT_EQ(bmp.PixelFormat(), ie24RGB);
  EXPECT_EQ(bmp.GetPixels(3, 1), (TRGB{255, 255, 255}));
  EXPECT_EQ(bmp.GetPixels(2, 1), (TRGB{0, 0, 0}));
  EXPECT_EQ(finished, 1);
  proc->ConvertTo24Bit();  // already 24-bit: nothing at all
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(proc->UndoCount(), 1);

  TIEBitmap three(6, 1, ie24RGB);
  const TRGB cols[] = {{1, 2, 3}, {4, 5, 6}, {1, 2, 3}, {7, 8, 9}, {4, 5, 6}, {7, 8, 9}};
  for (int32_t x = 0; x < 6; ++x) three.SetPixels(x, 0, cols[x]);
  std::vector<TRGB> pal(8);
  ProcOn(&three)->CalcImagePalette(pal.data(), 8);
  EXPECT_EQ(pal[0], cols[0]);
  EXPECT_EQ(pal[1], cols[1]);
  EXPECT_EQ(pal[2], cols[3]);
}

TEST(ProcBW, ThresholdsOrderedAndDiffusion) {
  struct Case {
    uint8_t level;
    int32_t threshold;
    int white;  // of 64
  };
  for (const Case& c : {Case{127, 128, 0}, Case{128, 128, 64}, Case{0, 0, 64}, Case{255, 256, 0}}) {
    TIEBitmap bmp(8, 8, ie24RGB);
    auto proc = ProcOn(Grey(&bmp, c.level));
    proc->ConvertToBWThreshold(c.threshold);
    ASSERT_EQ(bmp.PixelFormat(), ie1g);
    EXPECT_EQ(WhiteCount(&bmp), c.white) << int(c.level) << " at " << c.threshold;
    EXPECT_EQ(proc->GetUndoCaptions(0), "ConvertToBWThreshold " + std::to_string(c.threshold));
  }
  // The mean grey of a black and a white half is 127: the halves stay.
  TIEBitmap halves(8, 4, ie24RGB);
  halves.Fill(clBlack);
  halves.FillRect(4, 0, 7, 3, clWhite);
  ProcOn(&halves)->ConvertToBWThreshold(-1);
  EXPECT_FALSE(halves.GetPixels_ie1g(3, 2));
  EXPECT_TRUE(halves.GetPixels_ie1g(4, 2));

  // Grey 128 (level 32) whitens the 32 matrix positions below 32 of each tile.
  TIEBitmap tiles(16, 8, ie24RGB);
  ProcOn(Grey(&tiles, 128))->ConvertToBWOrdered();
  EXPECT_EQ(WhiteCount(&tiles), 64);

  // Error diffusion of 50 % grey: about half white, alternating direction.
  TIEBitmap half(64, 64, ie24RGB);
  auto p = ProcOn(Grey(&half, 128));
  p->ConvertToBW_FloydSteinberg();
  ASSERT_EQ(half.PixelFormat(), ie1g);
  EXPECT_NEAR(WhiteCount(&half), 64 * 64 / 2, 64);
  EXPECT_EQ(p->GetUndoCaptions(0), "ConvertToBW_FloydSteinberg");
  // Row 0 runs left to right from a white first pixel; row 1 right to left.
  EXPECT_TRUE(half.GetPixels_ie1g(0, 0));
  EXPECT_FALSE(half.GetPixels_ie1g(1, 0));
}

TEST(ProcBW, LocalThreshold) {
  // A dark and a light half, each with a faint pattern.
  TIEBitmap bmp(40, 20, ie24RGB);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      const uint8_t v = static_cast<uint8_t>((x < 20 ? 40 : 200) + ((x + y) % 2) * 10);
      bmp.SetPixels(x, y, TRGB{v, v, v});
    }
  TIEBitmap copy(&bmp);
  for (TIEThreshMode mode : {ietMean, ietMedian, ietMeanMinMax}) {
    TIEBitmap b(&copy);
    auto proc = ProcOn(&b);
    proc->ConvertToBWLocalThreshold(6, mode, 0);
    ASSERT_EQ(b.PixelFormat(), ie1g);
    // Inside each half the pattern survives: brighter dots white, darker black.
    EXPECT_TRUE(b.GetPixels_ie1g(5, 6)) << int(mode);
    EXPECT_FALSE(b.GetPixels_ie1g(5, 5)) << int(mode);
    EXPECT_TRUE(b.GetPixels_ie1g(31, 10)) << int(mode);
    EXPECT_FALSE(b.GetPixels_ie1g(30, 10)) << int(mode);
    EXPECT_EQ(proc->GetUndoCaptions(0), "ConvertToBWLocalThreshold");
  }
  // A positive offset whitens more.
  TIEBitmap a(&copy), b(&copy);
  ProcOn(&a)->ConvertToBWLocalThreshold(6, ietMean, 0);
  ProcOn(&b)->ConvertToBWLocalThreshold(6, ietMean, 20);
  EXPECT_GT(WhiteCount(&b), WhiteCount(&a));
  // Windows below 2 pixels are taken as 2 (they would hold no pixel).
  TIEBitmap w0(&copy), w1(&copy), w2(&copy);
  IEConvertToBWLocalThreshold(&w0, &w0, 0, {}, nullptr, 0, ietMean);
  IEConvertToBWLocalThreshold(&w1, &w1, 1, {}, nullptr, 0, ietMedian);
  IEConvertToBWLocalThreshold(&w2, &w2, 2, {}, nullptr, 0, ietMean);
  EXPECT_EQ(Hash(&w0), Hash(&w2));
  EXPECT_EQ(w1.PixelFormat(), ie1g);
}

TEST(ProcBlur, BlurMotionAndNoise) {
  TIEBitmap flat(12, 9, ie24RGB);
  flat.Fill(clWhite);
  auto proc = ProcOn(&flat);
  proc->Blur(0);
  proc->Blur(-3);
  proc->Blur(3);
  EXPECT_EQ(Colours(&flat), (std::set<uint32_t>{0xFFFFFF}));  // flat stays flat
  EXPECT_EQ(proc->GetUndoCaptions(0), "Blur 3.00");
  EXPECT_EQ(proc->UndoCount(), 3);  // refusals still record their step

  // Motion blur trails to one side: angle 0 along the row, 90 down the rows.
  struct Case {
    double angle;
    int32_t litX, litY, darkX, darkY;
  };
  for (const Case& c : {Case{0, 4, 5, 6, 5}, Case{90, 5, 4, 5, 6}}) {
    TIEBitmap dot(11, 11, ie8g);
    dot.Fill(0);
    dot.SetPixels_ie8(5, 5, 255);
    dot.SetAlpha(5, 5, 0);
    auto p = ProcOn(&dot);
    p->MotionBlur(c.angle, 2, 1);
    EXPECT_GT(dot.GetPixels_ie8(c.litX, c.litY), 0) << c.angle;
    EXPECT_EQ(dot.GetPixels_ie8(c.darkX, c.darkY), 0) << c.angle;
    EXPECT_LT(dot.GetPixels_ie8(5, 5), 255) << c.angle;
    EXPECT_LT(dot.GetAlpha(c.litX, c.litY), 255) << c.angle;  // the alpha channel is smeared too
    EXPECT_EQ(p->GetUndoCaptions(0), c.angle == 0 ? "MotionBlur 0.00, 2, 1" : "MotionBlur 90.00, 2, 1");
  }
  TIEBitmap still(5, 5, ie24RGB);
  Paint(&still);
  const std::string before = Hash(&still);
  ProcOn(&still)->MotionBlur(30, 3, 0);  // sigma 0: nothing
  EXPECT_EQ(Hash(&still), before);
  TIEBitmap row(9, 1, ie24RGB);
  ProcOn(&row)->MotionBlur(0, 100000000, 2);  // one row, a huge radius

  // Noise replaces the values: mean 0 clamps about half to 0.
  TIEBitmap noise(40, 40, ie8g);
  noise.Fill(77);
  auto pn = ProcOn(&noise);
  pn->Random(0, 0.2);
  int zeros = 0;
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 40; ++x) zeros += noise.GetPixels_ie8(x, y) == 0;
  EXPECT_NEAR(zeros, 800, 120);
  EXPECT_EQ(pn->GetUndoCaptions(0), "Random 0.00, 0.20");
}

// Against an independent numpy model of the formulas (tests/data/bw).
TEST(ProcBW, MatchesTheReferenceModel) {
  auto picture = [] {
    auto b = std::make_unique<TIEBitmap>(24, 16, ie24RGB);
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 24; ++x)
        b->SetPixels(
            x, y,
            TRGB{uint8_t((3 * x + 17 * y) % 256), uint8_t((5 * x + 13 * y) % 256), uint8_t((11 * x + 7 * y) % 256)});
    return b;
  };
  auto bits = [](TIEBitmap* b) {
    std::string s;
    for (int32_t y = 0; y < b->Height(); ++y) {
      for (int32_t x = 0; x < b->Width(); ++x) s += b->GetPixels_ie1g(x, y) ? '1' : '0';
      s += '\n';
    }
    return s;
  };
  auto golden = [&](const char* name) {
    std::ifstream f(testsupport::TestDataFile(std::string("bw/") + name));
    EXPECT_TRUE(f.good()) << "missing test data: bw/" << name;
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  };
  auto fs = picture();
  ProcOn(fs.get())->ConvertToBW_FloydSteinberg();
  EXPECT_EQ(bits(fs.get()), golden("fs_24x16.txt"));
  auto lt = picture();
  ProcOn(lt.get())->ConvertToBWLocalThreshold(5, ietMean, 3);
  EXPECT_EQ(bits(lt.get()), golden("localmean_24x16_w5_o3.txt"));
}

namespace {
// The local threshold read pixel by pixel: every value of the window cut
// to the picture (the reference for the sums and counts the routine keeps).
std::vector<bool> LocalThresholdByWindow(TIEBitmap* grey, int32_t WinSize, TIEThreshMode Mode, int32_t Offset) {
  const int32_t w = grey->Width(), h = grey->Height(), half = std::max(WinSize, 2) / 2;
  std::vector<bool> white(static_cast<size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      std::vector<int32_t> v;
      for (int64_t yy = std::max<int64_t>(0, int64_t{y} - half + 1); yy <= std::min<int64_t>(h - 1, int64_t{y} + half); ++yy)
        for (int64_t xx = std::max<int64_t>(0, int64_t{x} - half + 1); xx <= std::min<int64_t>(w - 1, int64_t{x} + half); ++xx)
          v.push_back(grey->GetPixels(static_cast<int32_t>(xx), static_cast<int32_t>(yy)).r);
      std::sort(v.begin(), v.end());
      int64_t sum = 0;
      for (int32_t e : v) sum += e;
      const int64_t t = Mode == ietMean     ? sum / static_cast<int64_t>(v.size()) - Offset
                        : Mode == ietMedian ? v[v.size() / 2] - int64_t{Offset}
                                            : ((v.front() + v.back()) >> 1) - int64_t{Offset};
      white[static_cast<size_t>(y) * w + x] = grey->GetPixels(x, y).r >= t;
    }
  return white;
}
}  // namespace

// The local threshold keeps sums and counts of the window instead of reading
// it for every pixel, so a window of any size costs what the picture does (a
// window of 100000 asked for 10^10 bytes): the same bits as reading every
// value of the window, for windows inside and beyond the picture, every mode
// and offsets to the ends of the integer range.
TEST(ProcBW, LocalThresholdWindowsOfAnySize) {
  TIEBitmap grey(23, 17, ie24RGB);
  for (int32_t y = 0; y < 17; ++y)
    for (int32_t x = 0; x < 23; ++x) {
      const uint8_t v = static_cast<uint8_t>((x * 37 + y * 91 + x * y * 13) % 256);
      grey.SetPixels(x, y, TRGB{v, v, v});
    }
  for (const int32_t win : {2, 3, 4, 7, 16, 33, 46, 1000, 100000, INT32_MAX})
    for (const TIEThreshMode mode : {ietMean, ietMedian, ietMeanMinMax})
      for (const int32_t offset : {0, 9, -13, INT32_MIN, INT32_MAX}) {
        TIEBitmap b(&grey);
        IEConvertToBWLocalThreshold(&b, &b, win, {}, nullptr, offset, mode);
        const std::vector<bool> want = LocalThresholdByWindow(&grey, win, mode, offset);
        for (int32_t y = 0; y < 17; ++y)
          for (int32_t x = 0; x < 23; ++x)
            ASSERT_EQ(b.GetPixels_ie1g(x, y), want[static_cast<size_t>(y) * 23 + x])
                << "window " << win << " mode " << int(mode) << " offset " << offset << " at " << x << "," << y;
      }
}

// One rule for the four conversions to black and white: the image keeps its
// alpha channel (error diffusion and the local threshold dropped it).
TEST(ProcBW, EveryConversionKeepsTheAlphaChannel) {
  using Convert = void (*)(TRedarAzProc&);
  const std::pair<const char*, Convert> conversions[] = {
      {"ordered", [](TRedarAzProc& p) { p.ConvertToBWOrdered(); }},
      {"threshold", [](TRedarAzProc& p) { p.ConvertToBWThreshold(-1); }},
      {"Floyd-Steinberg", [](TRedarAzProc& p) { p.ConvertToBW_FloydSteinberg(); }},
      {"local threshold", [](TRedarAzProc& p) { p.ConvertToBWLocalThreshold(5, ietMedian, 0); }},
  };
  for (const auto& [name, convert] : conversions) {
    TIEBitmap bmp(13, 9, ie24RGB);
    Paint(&bmp);
    for (int32_t y = 0; y < 9; ++y)
      for (int32_t x = 0; x < 13; ++x) bmp.SetAlpha(x, y, static_cast<uint8_t>(x * 19 + y));
    TIEBitmap alpha(bmp.AlphaChannel());
    convert(*ProcOn(&bmp));
    ASSERT_EQ(bmp.PixelFormat(), ie1g) << name;
    ASSERT_TRUE(bmp.HasAlphaChannel()) << name;
    EXPECT_EQ(Hash(bmp.AlphaChannel()), Hash(&alpha)) << name;
  }
}

// The histogram-weighted adjustments raise each level's count to a power in
// single precision; counts that overflow it (3072 pixels of one saturation
// to the power 16) gave infinity over infinity and "Invalid floating point
// operation" after the picture had been made 24-bit. The shares stay what
// they stand for: with one saturation level and two equal value levels any
// positive powers give the same picture. Exponents that are not numbers are
// refused before the picture changes.
TEST(ProcAdjust, LumSatHistogramWeightsBeyondSinglePrecision) {
  TIEBitmap grey(64, 48, ie24RGB);
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      const uint8_t v = x < 32 ? 100 : 200;
      grey.SetPixels(x, y, TRGB{v, v, v});
    }
  TIEBitmap plain(&grey);
  ProcOn(&plain)->AdjustLumSatHistogram(1, 1);
  // The formula: every pixel has saturation 0, which goes to 255 (its share
  // of the cumulative weight is all of it); the value levels to 127 and 255.
  EXPECT_EQ(plain.GetPixels(0, 0), (TRGB{0, 0, 127}));
  EXPECT_EQ(plain.GetPixels(63, 47), (TRGB{0, 0, 255}));
  for (const auto& [sat, lum] : {std::pair{16.0, 1.0}, {20.0, 20.0}, {1e30, 1.0}, {1.0, 1e308}}) {
    TIEBitmap b(&grey);
    ProcOn(&b)->AdjustLumSatHistogram(sat, lum);
    EXPECT_EQ(Hash(&b), Hash(&plain)) << sat << ", " << lum;
    TIEBitmap c(&grey);
    ProcOn(&c)->Contrast2(lum);
    TIEBitmap d(&grey);
    ProcOn(&d)->Contrast2(1);
    EXPECT_EQ(Hash(&c), Hash(&d)) << lum;
  }
  // Grey pictures of other formats go through the 24-bit conversion first.
  TIEBitmap g8(64, 48, ie8g);
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 64; ++x) static_cast<uint8_t*>(g8.GetScanLine(y))[x] = static_cast<uint8_t>(x * 4);
  ProcOn(&g8)->AdjustLumSatHistogram(20, 20);
  EXPECT_EQ(g8.PixelFormat(), ie24RGB);
  for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    TIEBitmap b(&g8);
    b.SetPixelFormat(ie8g);
    const std::string before = Hash(&b);
    auto proc = ProcOn(&b);
    EXPECT_THROW(proc->AdjustLumSatHistogram(bad, 1), EInvalidArgument);
    EXPECT_THROW(proc->AdjustLumSatHistogram(1, bad), EInvalidArgument);
    EXPECT_EQ(Hash(&b), before);
    EXPECT_EQ(proc->UndoCount(), 0);
  }
}

// Numbers that are not finite are refused before the picture changes, with
// a reason that names the parameter (they raised "Invalid floating point
// operation" from the middle of the work); huge finite ones answer.
TEST(ProcParameters, NumbersThatAreNotFiniteAreRefusedByName) {
  using Call = void (*)(TRedarAzProc&, double);
  struct Case {
    const char* operation;
    const char* parameter;
    Call call;
  };
  const Case cases[] = {
      {"Contrast", "the contrast", [](TRedarAzProc& p, double v) { p.Contrast(v); }},
      {"Random", "the mean", [](TRedarAzProc& p, double v) { p.Random(v, 10); }},
      {"Random", "the standard deviation", [](TRedarAzProc& p, double v) { p.Random(0, v); }},
      {"MotionBlur", "the angle", [](TRedarAzProc& p, double v) { p.MotionBlur(v, 3, 1); }},
      {"AdjustLumSatHistogram", "the saturation exponent",
       [](TRedarAzProc& p, double v) { p.AdjustLumSatHistogram(v, 1); }},
      {"AdjustLumSatHistogram", "the luminance exponent",
       [](TRedarAzProc& p, double v) { p.AdjustLumSatHistogram(1, v); }},
  };
  TIEBitmap source(17, 13, ie24RGB);
  Paint(&source);
  for (const Case& c : cases) {
    for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
      TIEBitmap b(&source);
      const std::string before = Hash(&b);
      auto proc = ProcOn(&b);
      try {
        c.call(*proc, bad);
        ADD_FAILURE() << c.operation << " answered for " << bad;
      } catch (const EInvalidArgument& e) {
        EXPECT_EQ(std::string(e.what()), std::string(c.operation) + ": " + c.parameter + " is not a finite number");
      }
      EXPECT_EQ(Hash(&b), before) << c.operation << ", " << bad;
      EXPECT_EQ(proc->UndoCount(), 0) << c.operation << ", " << bad;
    }
    for (const double huge : {1e308, -1e308}) {
      TIEBitmap b(&source);
      auto proc = ProcOn(&b);
      EXPECT_NO_THROW(c.call(*proc, huge)) << c.operation << ", " << c.parameter << " = " << huge;
      EXPECT_EQ(proc->UndoCount(), 1) << c.operation << ", " << huge;
    }
  }
}
