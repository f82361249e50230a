// The dispatcher, the filtered path and the two-pass kernel resampler.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "imaging/model/dibbitmap.h"
#include "imaging/routines/resample.h"
#include "imaging/routines/resample_internal_p.h"
#include "platform/core/exceptions.h"
#include "tests/processing/resample/resample_test_util.h"

namespace ie {
namespace {

using namespace resample_test;

TEST(ResampleKernels, ValuesAtSamplePoints) {
  struct Case {
    TIEFilterFunction f;
    double x, want;
  };
  const Case cases[] = {
      {IETriangleFilter, 0.25, 0.75}, {IETriangleFilter, -1.0, 0.0},    {IEHermiteFilter, 0.5, 0.5},
      {IEHermiteFilter, 1.0, 0.0},    {IEBellFilter, 0.0, 0.75},        {IEBellFilter, 1.0, 0.125},
      {IEBellFilter, 1.5, 0.0},       {IEBSplineFilter, 0.0, 2.0 / 3},  {IEBSplineFilter, -1.0, 1.0 / 6},
      {IEBSplineFilter, 2.0, 0.0},    {IELanczos3Filter, 0.0, 1.0},     {IELanczos3Filter, 3.0, 0.0},
      {IELanczos3Filter, 1.0, 0.0},   {IEMitchellFilter, 0.0, 8.0 / 9}, {IEMitchellFilter, 1.0, 1.0 / 18},
      {IEMitchellFilter, 2.0, 0.0},   {IEBoxFilter, -0.5, 0.0},         {IEBoxFilter, 0.5, 1.0},
      {IELinearFilter, -1.0, 0.0},    {IELinearFilter, -0.25, 0.75},    {IELinearFilter, 1.0, 0.0},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.f(c.x), c.want, 1e-12) << c.x;
  EXPECT_NEAR(IELanczos3Filter(1.5), IESinc(1.5) * IESinc(0.5), 1e-15);
  EXPECT_EQ(IEResampleFilterTable[rfLanczos3].Support, 3.0);
  EXPECT_EQ(IEResampleFilterTable[rfBell].Support, 1.5);
  EXPECT_EQ(IEResampleFilterTable[rfNone].Filter, nullptr);
}

TEST(ResampleContributors, TriangleReductionMirrorsLeftAndRepeatsRight) {
  TIEContributorTable t = IEBuildContributorTable(5, 3, rfTriangle);
  ASSERT_EQ(t.Count(), 3);
  auto list = [&](int i) {
    std::vector<std::pair<int, int>> v;
    for (int k = 0; k < t.Lists[i].n; ++k) v.emplace_back(t.Lists[i].p[k].pixel, t.Lists[i].p[k].weight);
    return v;
  };
  using V = std::vector<std::pair<int, int>>;
  EXPECT_EQ(list(0), (V{{1, 64}, {0, 128}, {1, 64}}));
  EXPECT_EQ(list(1), (V{{1, 64}, {2, 128}, {3, 64}}));
  EXPECT_EQ(list(2), (V{{3, 64}, {4, 128}, {4, 64}}));
}

TEST(ResampleContributors, ScaleOneCopiesOrSoftensByKernel) {
  struct Case {
    TResampleFilter f;
    std::vector<std::pair<int, int>> centre;
  };
  const Case cases[] = {
      {rfTriangle, {{2, 256}}},
      {rfLanczos3, {{2, 256}}},
      {rfLinear, {{2, 256}}},
      {rfBSpline, {{1, 43}, {2, 171}, {3, 43}}},
      {rfMitchell, {{1, 14}, {2, 228}, {3, 14}}},
  };
  for (const Case& c : cases) {
    TIEContributorTable t = IEBuildContributorTable(5, 5, c.f);
    std::vector<std::pair<int, int>> got;
    for (int k = 0; k < t.Lists[2].n; ++k) got.emplace_back(t.Lists[2].p[k].pixel, t.Lists[2].p[k].weight);
    EXPECT_EQ(got, c.centre) << int(c.f);
  }
  // Same width, other height: the columns of a row come through unchanged.
  auto src = Grey24({{11, 50, 91, 130, 251}, {11, 50, 91, 130, 251}});
  for (TResampleFilter f : {rfTriangle, rfLanczos3, rfLinear}) {
    auto dst = MakeBitmap(5, 4, ie24RGB);
    IEResampleBitmap(src.get(), dst.get(), f);
    for (const auto& row : Rows(dst.get())) EXPECT_EQ(row, (std::vector<int>{11, 50, 91, 130, 251})) << int(f);
  }
  auto dst = MakeBitmap(5, 4, ie24RGB);
  IEResampleBitmap(src.get(), dst.get(), rfBSpline);
  // (43 x 11 + 171 x 50 + 43 x 91) div 257 = 50, with pixel 0 mirrored: (171 x 11 + 86 x 50) div 257
  EXPECT_EQ(Rows(dst.get())[0][0], (171 * 11 + 86 * 50) / 257);
  EXPECT_EQ(Rows(dst.get())[0][1], (43 * 11 + 171 * 50 + 43 * 91) / 257);
}

TEST(ResampleKernel, TriangleReducesAndEnlargesARowExactly) {
  // Sums divided by 256, rounded: 30.5 -> 31, 90.5 -> 91, 220.75 -> 221.
  auto row = Gray({{11, 50, 91, 130, 251}});
  auto small = MakeBitmap(3, 1, ie8g);
  IEResample8Bit(row.get(), small.get(), rfTriangle);
  EXPECT_EQ(Rows(small.get())[0], (std::vector<int>{31, 91, 221}));

  auto three = Gray({{11, 50, 91}});
  auto five = MakeBitmap(5, 1, ie8g);
  IEResample8Bit(three.get(), five.get(), rfTriangle);
  EXPECT_EQ(Rows(five.get())[0], (std::vector<int>{11, 31, 50, 71, 91}));

  // The 24-bit route gives the same numbers in every channel.
  auto row24 = Grey24({{11, 50, 91, 130, 251}});
  auto small24 = MakeBitmap(3, 1, ie24RGB);
  IEResampleBitmap(row24.get(), small24.get(), rfTriangle);
  EXPECT_EQ(Rows(small24.get())[0], (std::vector<int>{31, 91, 221}));
  EXPECT_EQ(small24->GetPixels_ie24RGB(2, 0), (TRGB{221, 221, 221}));
}

// Neither darker nor lighter: a flat picture stays flat under every filter,
// and the kernel filters and the fast linear route keep the mean level of a
// gradient and of a photo within half a level, reducing and enlarging
// (quotients truncated lost half a level a pass, the fast linear route's
// floored means and interpolations too: a photo came out about a level
// darker). Bilinear and bicubic enlargement value each segment at its right
// end, as they are meant to, and rfNone samples the first pixel of each
// cell rather than averaging: their means follow where the samples fall.
// The fast linear shrink's runs share their right boundary pixel, so its
// mean of the ramp is held to within half a level of half a pixel's step.
TEST(ResampleKernel, FlatStaysFlatAndTheMeanIsKept) {
  auto mean = [](TIEBitmap* b) {
    double sum = 0;
    for (int32_t y = 0; y < b->Height(); ++y)
      for (int32_t x = 0; x < b->Width(); ++x) {
        const TRGB p = b->GetPixels_ie24RGB(x, y);
        sum += p.r + p.g + p.b;
      }
    return sum / (static_cast<double>(b->Width()) * b->Height() * 3);
  };
  const TResampleFilter filters[] = {rfTriangle, rfHermite, rfBell,    rfBSpline,  rfLanczos3, rfMitchell,
                                     rfNearest,  rfLinear,  rfFastLinear, rfBilinear, rfBicubic, rfNone};
  auto flat = MakeBitmap(160, 120, ie24RGB);
  for (int32_t y = 0; y < 120; ++y)
    for (int32_t x = 0; x < 160; ++x) flat->SetPixels_ie24RGB(x, y, TRGB{77, 140, 201});
  // A gradient across and down, symmetric about the centre.
  auto ramp = MakeBitmap(160, 120, ie24RGB);
  for (int32_t y = 0; y < 120; ++y)
    for (int32_t x = 0; x < 160; ++x)
      ramp->SetPixels_ie24RGB(x, y, TRGB{uint8_t(40 + x), uint8_t(60 + y), uint8_t(30 + (x + y) / 2)});
  auto photo = ReadPPM(TestData("photos/coffee_256x192.ppm"));
  ASSERT_TRUE(photo);
  const struct {
    TIEBitmap* Source;
    std::vector<std::pair<int, int>> Sizes;
  } cases[] = {
      {ramp.get(), {{40, 30}, {97, 61}, {200, 150}, {333, 257}}},
      {photo.get(), {{64, 48}, {100, 75}, {171, 128}, {320, 240}, {640, 480}}},
  };
  for (TResampleFilter f : filters)
    for (auto [w, h] : cases[0].Sizes) {
      auto a = MakeBitmap(w, h, ie24RGB);
      IEResampleBitmap(flat.get(), a.get(), f);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          ASSERT_EQ(a->GetPixels_ie24RGB(x, y), (TRGB{77, 140, 201})) << int(f) << " " << w << "x" << h;
    }
  for (const auto& c : cases) {
    const double before = mean(c.Source);
    for (TResampleFilter f : filters)
      for (auto [w, h] : c.Sizes) {
        const bool enlarging = w > c.Source->Width();
        if (f == rfNone || ((f == rfBilinear || f == rfBicubic) && enlarging))
          continue;
        auto b = MakeBitmap(w, h, ie24RGB);
        IEResampleBitmap(c.Source, b.get(), f);
        // The fast linear shrink of the ramp: each run also takes the pixel
        // on its right boundary, which moves its mean by up to half a source
        // pixel toward the right and bottom; on this ramp (a level a pixel
        // in red and green, half a level a pixel on each axis in blue) that
        // is up to half a level brighter, never darker: 0.53 at 4:1, 0.09
        // at 40:97.
        const double shift = f == rfFastLinear && !enlarging && c.Source == ramp.get() ? 0.5 : 0;
        EXPECT_NEAR(mean(b.get()), before + shift, 0.5)
            << "filter " << int(f) << " " << c.Source->Width() << "x" << c.Source->Height() << " to " << w << "x" << h;
      }
  }
}

TEST(ResampleKernel, ExtremeReductionKeepsTheImageInsteadOfBlack) {
  // From about 512 source pixels per target pixel every rounded weight is 0;
  // those pixels are built from the unscaled kernel and keep their level.
  for (TResampleFilter f : {rfTriangle, rfLanczos3, rfHermite, rfBSpline}) {
    auto src = MakeBitmap(6000, 3, ie24RGB);
    src->Fill(0x00C8A064);  // red 100, green 160, blue 200
    auto dst = MakeBitmap(3, 3, ie24RGB);
    IEResampleBitmap(src.get(), dst.get(), f);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(dst->GetPixels_ie24RGB(x, y), (TRGB{200, 160, 100})) << int(f);
    auto tall = MakeBitmap(2, 3000, ie8g);
    tall->Fill(77);
    auto one = MakeBitmap(2, 1, ie8g);
    IEResample8Bit(tall.get(), one.get(), f);
    EXPECT_EQ(one->GetPixels_ie8(0, 0), 77);
    EXPECT_EQ(one->GetPixels_ie8(1, 0), 77);
  }
  // A half-black, half-white row at 4000:2: each target pixel is the
  // triangle-weighted mean of its window (centred on an edge, mirrored), a
  // quarter of the weight lying on the far half: about 64 and 191.
  auto src = MakeBitmap(4000, 2, ie8g);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4000; ++x) src->SetPixels_ie8(x, y, x < 2000 ? 0 : 255);
  auto dst = MakeBitmap(2, 2, ie8g);
  IEResample8Bit(src.get(), dst.get(), rfTriangle);
  EXPECT_NEAR(dst->GetPixels_ie8(0, 0), 64, 2);
  EXPECT_NEAR(dst->GetPixels_ie8(1, 0), 191, 2);
}

TEST(ResampleKernel, OnePixelSourceFillsTheTarget) {
  for (TResampleFilter f : {rfTriangle, rfLanczos3, rfMitchell, rfFastLinear, rfBilinear, rfBicubic}) {
    auto src = MakeBitmap(1, 1, ie24RGB);
    src->SetPixels_ie24RGB(0, 0, TRGB{10, 20, 30});
    src->SetAlpha(0, 0, 77);
    auto dst = MakeBitmap(4, 3, ie24RGB);
    dst->Fill(0);
    IEResampleBitmap(src.get(), dst.get(), f);
    ASSERT_TRUE(dst->HasAlphaChannel());
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(dst->GetPixels_ie24RGB(x, y), (TRGB{10, 20, 30})) << int(f);
        EXPECT_EQ(dst->AlphaChannel()->GetPixels_ie8(x, y), 77) << int(f);
      }
  }
  auto bit = MakeBitmap(1, 1, ie1g);
  bit->SetPixels_ie1g(0, 0, true);
  auto grey = MakeBitmap(3, 2, ie24RGB);
  grey->Fill(0);
  IEResample1Bit(bit.get(), grey.get(), rfLanczos3);
  EXPECT_EQ(grey->GetPixels_ie24RGB(2, 1), (TRGB{255, 255, 255}));
}

TEST(ResampleKernel, ResultDoesNotDependOnThreadsOrVectorRoute) {
  struct Case {
    int W, H, w, h;
    TResampleFilter f;
  };
  const Case cases[] = {
      {301, 157, 97, 211, rfLanczos3}, {640, 50, 203, 49, rfMitchell}, {77, 300, 400, 31, rfBSpline},
      {513, 129, 17, 300, rfTriangle}, {35, 35, 36, 34, rfNearest},    {2000, 40, 9, 40, rfLanczos3},
  };
  for (const Case& c : cases) {
    auto src = Random24(c.W, c.H, static_cast<uint32_t>(c.W * 7 + c.h));
    std::vector<uint8_t> first;
    for (int cores : {1, 3, 8}) {
      for (bool simd : {false, true}) {
        CoreCount cc(cores);
        resample_detail::ResampleSetSimdEnabled(simd);
        auto dst = MakeBitmap(c.w, c.h, ie24RGB);
        IEResampleBitmap(src.get(), dst.get(), c.f);
        resample_detail::ResampleSetSimdEnabled(true);
        if (first.empty())
          first = Bytes(dst.get());
        else
          EXPECT_EQ(Bytes(dst.get()), first) << c.W << "x" << c.H << " cores " << cores << " simd " << simd;
      }
    }
  }
}

TEST(ResampleKernel, FloatQuotientEqualsRoundedIntegerDivision) {
  // The quotient route the passes take for divisors below 4096 gives the
  // quotient rounded to the nearest integer (halves up), as the integer
  // route does.
  std::vector<int32_t> divisors;
  for (int32_t d = 1; d <= 300; ++d) divisors.push_back(d);
  for (int32_t d : {511, 1000, 1023, 2047, 3001, 4095}) divisors.push_back(d);
  for (int32_t d : divisors) {
    const float inv = 1.0f / static_cast<float>(d), bias = static_cast<float>(d) * 0.5f + 0.25f;
    for (int32_t s = -2 * d; s <= 257 * d && s < (1 << 22); ++s) {
      const int32_t want = std::clamp(static_cast<int32_t>(std::floor((s + 0.5 * d) / d)), 0, 255);
      if (resample_detail::DivideRounded(s, d) != want || resample_detail::DivideFast(s, bias, inv) != want) {
        ADD_FAILURE() << s << " / " << d;
        return;
      }
    }
  }
}

TEST(ResampleKernel, FileBackedBitmapsGiveTheSameResult) {
  auto src = Random24(120, 90, 5);
  auto mem = MakeBitmap(50, 170, ie24RGB);
  IEResampleBitmap(src.get(), mem.get(), rfLanczos3);

  TIEBitmap fsrc;
  fsrc.SetMinFileSize(0);
  ASSERT_TRUE(fsrc.Allocate(120, 90, ie24RGB));
  ASSERT_EQ(fsrc.Location(), ieFile);
  for (int y = 0; y < 90; ++y) std::memcpy(fsrc.GetScanLine(y), src->GetScanLine(y), 360);
  TIEBitmap fdst;
  fdst.SetMinFileSize(0);
  ASSERT_TRUE(fdst.Allocate(50, 170, ie24RGB));
  fsrc.SetAccess(TIEDataAccess{iedRead, iedWrite});
  IEResampleBitmap(&fsrc, &fdst, rfLanczos3);
  EXPECT_EQ(Bytes(&fdst), Bytes(mem.get()));
  // The access sets are given back.
  EXPECT_EQ(fsrc.Access(), (TIEDataAccess{iedRead, iedWrite}));
}

TEST(ResampleKernel, WorksOnAnyBitmapOfTheBaseInterface) {
  // The DIB-section bitmap: same bytes as through TIEBitmap, 24-bit and 8-bit.
  auto src = Random24(90, 70, 12);
  auto want = MakeBitmap(31, 101, ie24RGB);
  IEResampleFiltered(src.get(), want.get(), nullptr, rfMitchell);
  TIEDibbitmap dsrc, ddst;
  ASSERT_TRUE(dsrc.Allocate(90, 70, ie24RGB));
  ASSERT_TRUE(ddst.Allocate(31, 101, ie24RGB));
  for (int y = 0; y < 70; ++y) std::memcpy(dsrc.GetScanLine(y), src->GetScanLine(y), 270);
  IEResampleFiltered(&dsrc, &ddst, nullptr, rfMitchell);
  EXPECT_EQ(Bytes(&ddst), Bytes(want.get()));
}

TEST(ResampleBitmap, AlphaFollowsWithTheSameFilterAndFullFlag) {
  auto src = Random24(40, 30, 9);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) src->SetAlpha(x, y, static_cast<uint8_t>(x * 6));
  src->AlphaChannel()->SetFull(false);
  auto dst = MakeBitmap(13, 17, ie24RGB);
  IEResampleBitmap(src.get(), dst.get(), rfLanczos3);
  ASSERT_TRUE(dst->HasAlphaChannel());
  EXPECT_EQ(dst->AlphaChannel()->Width(), 13);
  EXPECT_EQ(dst->AlphaChannel()->Height(), 17);
  EXPECT_FALSE(dst->AlphaChannel()->Full());
  auto plane = MakeBitmap(13, 17, ie8g);
  IEResample8Bit(src->AlphaChannel(), plane.get(), rfLanczos3);
  EXPECT_EQ(Bytes(dst->AlphaChannel()), Bytes(plane.get()));

  auto opaque = Random24(40, 30, 10);
  opaque->AlphaChannel();  // all 255, Full
  auto dst2 = MakeBitmap(13, 17, ie24RGB);
  IEResampleBitmap(opaque.get(), dst2.get(), rfNone);
  EXPECT_TRUE(dst2->AlphaChannel()->Full());
  EXPECT_EQ(dst2->AlphaChannel()->GetPixels_ie8(5, 5), 255);
}

TEST(ResampleBitmap, EqualSizeIsAnExactCopyWithAlpha) {
  auto src = Random24(21, 13, 3);
  src->SetAlpha(4, 5, 9);
  auto dst = MakeBitmap(21, 13, ie8g);
  IEResampleBitmap(src.get(), dst.get(), rfLanczos3);
  EXPECT_EQ(dst->PixelFormat(), ie24RGB);
  EXPECT_EQ(Bytes(dst.get()), Bytes(src.get()));
  EXPECT_EQ(dst->AlphaChannel()->GetPixels_ie8(4, 5), 9);
}

TEST(ResampleBitmap, OtherFormatsComeOutAs24Bit) {
  auto src24 = Random24(30, 20, 4);
  auto want = MakeBitmap(11, 9, ie24RGB);
  IEResampleBitmap(src24.get(), want.get(), rfLanczos3);

  // ie32RGB with the same colours.
  auto src32 = MakeBitmap(30, 20, ie32RGB);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) {
      const TRGB c = src24->GetPixels_ie24RGB(x, y);
      src32->SetPixels_ie32RGB(x, y, TRGBA{c.b, c.g, c.r, 17});
    }
  auto dst32 = MakeBitmap(11, 9, ie32RGB);
  IEResampleBitmap(src32.get(), dst32.get(), rfLanczos3);
  EXPECT_EQ(dst32->PixelFormat(), ie24RGB);
  EXPECT_EQ(Bytes(dst32.get()), Bytes(want.get()));

  // ie8p through its palette.
  auto src8p = MakeBitmap(30, 20, ie8p);
  for (int i = 0; i < 256; ++i) src8p->SetPalette(i, TRGB{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
  auto ref = MakeBitmap(30, 20, ie24RGB);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) {
      const uint8_t i = static_cast<uint8_t>(x * 8 + y);
      src8p->SetPixels_ie8(x, y, i);
      ref->SetPixels_ie24RGB(x, y, src8p->GetPalette(i));
    }
  auto dst8p = MakeBitmap(11, 9, ie8p);
  IEResampleBitmap(src8p.get(), dst8p.get(), rfMitchell);
  auto want8p = MakeBitmap(11, 9, ie24RGB);
  IEResampleBitmap(ref.get(), want8p.get(), rfMitchell);
  EXPECT_EQ(dst8p->PixelFormat(), ie24RGB);
  EXPECT_EQ(Bytes(dst8p.get()), Bytes(want8p.get()));
}

TEST(ResampleBitmap, SixteenBitGreyKeepsItsBlackAndWhiteStretch) {
  // A 16-bit grey image with a black and white range resamples to what its
  // 24-bit conversion (which applies the range) resamples to; the source
  // keeps its range.
  auto src = MakeBitmap(23, 17, ie16g);
  std::mt19937 rng(8);
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 23; ++x) src->SetPixels_ie16g(x, y, static_cast<uint16_t>(rng()));
  struct Range {
    double black, white;
  } ranges[] = {{0x2000, 0x9000}, {0, 0}, {40000.5, 41000.25}};
  for (const Range& r : ranges) {
    SCOPED_TRACE(r.black);
    src->SetBlackValue(r.black);
    src->SetWhiteValue(r.white);
    TIEBitmap ref;
    ref.Assign(src.get());
    ref.SetBlackValue(r.black);
    ref.SetWhiteValue(r.white);
    ref.SetPixelFormat(ie24RGB);
    for (TResampleFilter f : {rfTriangle, rfLanczos3, rfFastLinear}) {
      auto got = MakeBitmap(9, 31, ie16g);
      IEResampleBitmap(src.get(), got.get(), f);
      auto want = MakeBitmap(9, 31, ie24RGB);
      IEResampleBitmap(&ref, want.get(), f);
      ASSERT_EQ(got->PixelFormat(), ie24RGB);
      EXPECT_EQ(Bytes(got.get()), Bytes(want.get())) << "filter " << int(f);
    }
    EXPECT_EQ(src->BlackValue(), r.black);
    EXPECT_EQ(src->WhiteValue(), r.white);
  }
}

TEST(ResampleBitmap, OneBitSourcesGoGreyOrStayOneBit) {
  auto src = MakeBitmap(32, 16, ie1g);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) src->SetPixels_ie1g(x, y, ((x / 4) + (y / 4)) % 2 == 0);
  auto grey = MakeBitmap(10, 5, ie1g);
  IEResampleBitmap(src.get(), grey.get(), rfLanczos3);
  ASSERT_EQ(grey->PixelFormat(), ie24RGB);
  bool someMid = false;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 10; ++x) {
      const TRGB c = grey->GetPixels_ie24RGB(x, y);
      EXPECT_TRUE(c.r == c.g && c.g == c.b);
      someMid |= c.r > 0 && c.r < 255;
    }
  EXPECT_TRUE(someMid);
  auto bw = MakeBitmap(10, 5, ie24RGB);
  IEResampleBitmap(src.get(), bw.get(), rfProjectBW);
  EXPECT_EQ(bw->PixelFormat(), ie1g);
}

TEST(ResampleBitmap, NoneAndNearestKernelDiffer) {
  // rfNone copies pixels; rfNearest is a box kernel that may average.
  auto src = Gray({{0, 255, 0, 255, 0, 255}});
  auto a = MakeBitmap(4, 1, ie8g);
  IEResampleBitmap(src.get(), a.get(), rfNone);
  const auto copied = Rows(a.get());
  for (int v : copied[0]) EXPECT_TRUE(v == 0 || v == 255);
  // rfNone given to the filtered entry points goes to the nearest copy.
  auto b = MakeBitmap(4, 1, ie8g);
  IEResampleFiltered(src.get(), b.get(), nullptr, rfNone);
  EXPECT_EQ(Rows(b.get()), Rows(a.get()));
  auto c = MakeBitmap(4, 1, ie8g);
  IEResample8Bit(src.get(), c.get(), rfNone);
  EXPECT_EQ(Rows(c.get()), Rows(a.get()));
}

TEST(ResampleProgress, ReportedOnTheCallingThreadRisingBelow100) {
  for (int cores : {1, 4}) {
    CoreCount cc(cores);
    auto src = Random24(300, 200, 1);
    auto dst = MakeBitmap(120, 80, ie24RGB);
    std::vector<int> values;
    bool otherThread = false;
    const auto self = std::this_thread::get_id();
    TObject sender;
    TObject* seen = nullptr;
    IEResampleFiltered(
        src.get(), dst.get(), nullptr, rfLanczos3,
        [&](TObject* s, int32_t p) {
          otherThread |= std::this_thread::get_id() != self;
          seen = s;
          values.push_back(p);
        },
        &sender);
    EXPECT_FALSE(otherThread);
    EXPECT_EQ(seen, &sender);
    ASSERT_FALSE(values.empty());
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << cores;
    EXPECT_EQ(values.back(), 99);  // Trunc((200 + 80) x 100 / 280.5)
    // The horizontal part ends near 200 / 280.5 (70 or 71 by the bands).
    EXPECT_TRUE(std::find(values.begin(), values.end(), 70) != values.end() ||
                std::find(values.begin(), values.end(), 71) != values.end());
  }
}

TEST(ResampleProgress, AHandlerThatRaisesStopsTheCallSafely) {
  // The exception leaves on the calling thread after the workers are joined.
  for (int cores : {1, 4}) {
    CoreCount cc(cores);
    auto src = Random24(300, 200, 2);
    auto dst = MakeBitmap(120, 80, ie24RGB);
    int calls = 0;
    EXPECT_THROW(IEResampleFiltered(src.get(), dst.get(), nullptr, rfLanczos3,
                                    [&](TObject*, int32_t) {
                                      ++calls;
                                      throw EAbort("stop");
                                    }),
                 EAbort);
    EXPECT_EQ(calls, 1);
  }
}

TEST(ResampleBands, LastThreadTakesTheRemainder) {
  auto bands = IEResampleBands(10, 4);
  ASSERT_EQ(bands.size(), 4u);
  const int want[4][2] = {{0, 2}, {2, 2}, {4, 2}, {6, 4}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(bands[k].StartY, want[k][0]);
    EXPECT_EQ(bands[k].RowCount, want[k][1]);
  }
  bands = IEResampleBands(5, 8);
  for (int k = 0; k < 7; ++k) EXPECT_EQ(bands[k].RowCount, 0);
  EXPECT_EQ(bands[7].StartY, 0);
  EXPECT_EQ(bands[7].RowCount, 5);
}

TEST(ResampleSize, RulesOfTheRequestedSize) {
  struct Case {
    int W, H, tw, th;
    bool aspect, ok;
    int w, h;
  };
  const Case cases[] = {
      {800, 600, -1, 300, false, true, 400, 300}, {800, 600, 0, 0, false, true, 800, 600},
      {800, 600, -5, -5, false, false, 0, 0},     {800, 600, -200, 50, false, true, 200, 50},
      {800, 600, 100, 100, true, true, 100, 75},  {60, 80, 100, 100, true, true, 75, 100},
      {800, 600, 160, -1, false, true, 160, 120}, {800, 600, -1, 300, true, true, 400, 300},
      {10000, 1, 100, 100, true, true, 100, 1},   {0, 5, 10, 10, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    int32_t w = 0, h = 0;
    EXPECT_EQ(IECalcResampleSize(c.W, c.H, c.tw, c.th, c.aspect, w, h), c.ok) << c.tw << "," << c.th;
    if (c.ok) {
      EXPECT_EQ(w, c.w) << c.tw << "," << c.th;
      EXPECT_EQ(h, c.h) << c.tw << "," << c.th;
    }
  }
}

TEST(ResamplePhoto, Lanczos3AndBicubicMatchTheIndependentModel) {
  auto photo = ReadPPM(TestData("photos/coffee_256x192.ppm"));
  ASSERT_TRUE(photo);
  // The kernel resampler is integer arithmetic over weights the model
  // computes with the same libm calls: every byte must agree.
  auto lanczos = ReadPPM(TestData("photos/coffee_lanczos3_100x75.ppm"));
  ASSERT_TRUE(lanczos);
  auto dst = MakeBitmap(100, 75, ie24RGB);
  IEResampleBitmap(photo.get(), dst.get(), rfLanczos3);
  EXPECT_EQ(Bytes(dst.get()), Bytes(lanczos.get()));

  // The bicubic reduction is an area mean accumulated in doubles; the model
  // computes it in exact fractions. Where the exact mean lies within a
  // rounding error of a half, the two may round apart by 1: allow 1 and at
  // most 1% of the samples.
  auto area = ReadPPM(TestData("photos/coffee_area_100x75.ppm"));
  ASSERT_TRUE(area);
  auto bic = MakeBitmap(100, 75, ie24RGB);
  IEResampleBitmap(photo.get(), bic.get(), rfBicubic);
  const auto got = Bytes(bic.get()), want = Bytes(area.get());
  ASSERT_EQ(got.size(), want.size());
  int off = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_LE(std::abs(int(got[i]) - int(want[i])), 1) << i;
    off += got[i] != want[i];
  }
  EXPECT_LE(off, static_cast<int>(got.size() / 100));
}

}  // namespace
}  // namespace ie
