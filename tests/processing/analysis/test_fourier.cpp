#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "imaging/processing/ftimage.h"
#include "imaging/processing/proc.h"
#include "tests/processing/analysis/analysis_util.h"

using namespace ie;
using namespace ie::analysis_test;
using ie::filters_test::Field;

TEST(FourierImage, SizesAndOffsets) {
  struct Case {
    int32_t w, h, n;
  };
  for (const Case& c : {Case{300, 200, 512}, Case{1, 1, 1}, Case{128, 3, 128}, Case{129, 3, 256}, Case{0, 0, 1}}) {
    int32_t n = -1;
    TIEFtImage::CalcFFTImageSize(c.w, c.h, n);
    EXPECT_EQ(n, c.n) << c.w << "x" << c.h;
  }
  struct Preview {
    int32_t w, h, pw, ph;
  };
  for (const Preview& c :
       {Preview{300, 200, 128, 85}, Preview{900, 600, 300, 200}, Preview{200, 600, 66, 200}, Preview{0, 10, 0, 0}}) {
    int32_t pw = -1, ph = -1;
    TIEFtImage::CalcSuitableSourceSize(c.w, c.h, pw, ph);
    EXPECT_EQ(pw, c.pw) << c.w << "x" << c.h;
    EXPECT_EQ(ph, c.ph) << c.w << "x" << c.h;
  }
  auto b = Field(300, 200, 50);
  TIEFtImage ft;
  ft.BuildFT(b.get(), ieitGrayscale);
  EXPECT_EQ(ft.ComplexWidth(), 512);
  EXPECT_EQ(ft.OX(), 106);
  EXPECT_EQ(ft.OY(), 156);
}

// The spectrum picture against numpy's orthonormal FFT of the same
// normalised, checkerboard-signed square (numpy in double, the routine in
// single precision: a level apart on rounding edges).
TEST(FourierImage, SpectrumMatchesNumpy) {
  for (const auto& [type, reference] :
       {std::pair{ieitRGB, "spectrum_rgb.ppm"}, std::pair{ieitGrayscale, "spectrum_grey.ppm"}}) {
    SCOPED_TRACE(reference);
    auto b = Reference("coffee_96x72.ppm");
    auto proc = TRedarAzProc::CreateFromBitmap(b.get());
    std::vector<int32_t> progress;
    proc->OnProgress = [&](TObject*, int32_t p) { progress.push_back(p); };
    std::unique_ptr<TIEFtImage> ft = proc->FTCreateImage(type, -1, -1);
    ASSERT_TRUE(ft);
    ASSERT_EQ(ft->ComplexWidth(), 128);
    EXPECT_EQ(progress.size(), 128u * (type == ieitRGB ? 3 : 1) + 1);  // each column, then the finish
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    proc->FTDisplayFrom(ft.get());
    auto expected = Reference(reference);
    const Diff d = Compare(b.get(), expected.get());
    EXPECT_TRUE(d.sameShape);
    EXPECT_LE(d.largest, 1);
    EXPECT_LE(d.pixels, 128 * 128 / 50);
    // Showing works on a copy: the same picture again.
    auto again = Copy(b.get());
    ft->GetFTImage(again.get());
    EXPECT_EQ(Compare(b.get(), again.get()).pixels, 0);
  }
}

TEST(FourierImage, FlatImagePeaksAtTheCentre) {
  auto b = Field(40, 30, 90);
  TIEFtImage ft;
  ft.BuildFT(b.get(), ieitRGB);
  TIEBitmap pic;
  ft.GetFTImage(&pic);
  const int32_t n = ft.ComplexWidth();
  const TRGB c = pic.GetPixels_ie24RGB(n / 2, n / 2);
  EXPECT_EQ(c, (TRGB{255, 255, 255}));
  for (int32_t y = 0; y < n; ++y)
    for (int32_t x = 0; x < n; ++x)
      if (x != n / 2 || y != n / 2) {
        ASSERT_LT(pic.GetPixels_ie24RGB(x, y).g, 255) << x << "," << y;
      }
}

// Forward and back without filtering: each channel comes back stretched so
// that its largest value is 255 (the square's black margins keep 0 at 0).
TEST(FourierImage, RoundTripStretchesEachChannel) {
  auto b = Reference("coffee_96x72.ppm");
  int32_t mr = 0, mg = 0, mb = 0;
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t x = 0; x < b->Width(); ++x) {
      const TRGB p = b->GetPixels_ie24RGB(x, y);
      mr = std::max<int32_t>(mr, p.r), mg = std::max<int32_t>(mg, p.g), mb = std::max<int32_t>(mb, p.b);
    }
  auto original = Copy(b.get());
  auto proc = TRedarAzProc::CreateFromBitmap(b.get());
  proc->SetAutoUndo(true);
  auto ft = proc->FTCreateImage(ieitRGB, -1, -1);
  b->Allocate(5, 5, ie24RGB);  // the inverse brings back the source size
  proc->FTConvertFrom(ft.get());
  EXPECT_EQ(proc->UndoCount(), 0);
  ASSERT_EQ(b->Width(), 96);
  int32_t largest = 0;
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t x = 0; x < b->Width(); ++x) {
      const TRGB o = original->GetPixels_ie24RGB(x, y), p = b->GetPixels_ie24RGB(x, y);
      largest = std::max(
          {largest, std::abs(p.r - o.r * 255 / mr), std::abs(p.g - o.g * 255 / mg), std::abs(p.b - o.b * 255 / mb)});
    }
  EXPECT_LE(largest, 1);
}

TEST(FourierImage, PassesAndZones) {
  auto b = Reference("coffee_96x72.ppm");
  TIEFtImage ft;
  ft.BuildFT(b.get(), ieitGrayscale);
  const int32_t n = ft.ComplexWidth(), c = n / 2;
  auto value = [&](TIEFtImage& f, int32_t x, int32_t y) {
    const TIEComplexColor p = f.GetComplexImage(x, y);
    return std::pair{*p.real_gray, *p.imag_gray};
  };
  EXPECT_EQ(ft.GetComplexImage(0, 0).real_Red, nullptr);
  EXPECT_EQ(ft.GetComplexImage(n, 0).real_gray, nullptr);
  {  // HiPass 0 removes the mean only
    TIEFtImage f;
    f.Assign(&ft);
    f.HiPass(0);
    EXPECT_EQ(value(f, c, c), (std::pair{0.0f, 0.0f}));
    EXPECT_EQ(value(f, c + 1, c), value(ft, c + 1, c));
  }
  {  // LoPass 0 keeps it only, and the inverse is then black
    TIEFtImage f;
    f.Assign(&ft);
    f.LoPass(0);
    EXPECT_EQ(value(f, c, c), value(ft, c, c));
    EXPECT_EQ(value(f, c + 1, c), (std::pair{0.0f, 0.0f}));
    TIEBitmap out;
    f.BuildBitmap(&out);
    auto black = Field(96, 72, 0);
    EXPECT_EQ(Compare(&out, black.get()).pixels, 0);
  }
  {  // zones: a reversed one changes nothing, one beyond the square is clipped
    TIEFtImage f;
    f.Assign(&ft);
    f.ClearZone(10, 10, 5, 20, 0, 0);
    EXPECT_EQ(value(f, 7, 12), value(ft, 7, 12));
    f.ClearZone(n - 3, -50, n + 1000, 2, 1.5f, -2.0f);
    EXPECT_EQ(value(f, n - 1, 0), (std::pair{1.5f, -2.0f}));
    EXPECT_EQ(value(f, n - 4, 0), value(ft, n - 4, 0));
    TIEMask m;
    m.AllocateBits(n + 10, n + 10, 8);
    m.SetPixel(3, 4, 255);
    m.SetPixel(n + 5, n + 5, 255);  // outside the square: ignored
    m.SyncRect();
    f.ClearZone(&m, 0, 0);
    EXPECT_EQ(value(f, 3, 4), (std::pair{0.0f, 0.0f}));
  }
}

TEST(FourierImage, ClearZoneOfTheProcessor) {
  auto b = Reference("coffee_96x72.ppm");
  auto original = Copy(b.get());
  auto proc = TRedarAzProc::CreateFromBitmap(b.get());
  proc->SetAutoUndo(true);
  // The preview of 96 x 72 is 128 x 96, its square 128: the same scale. A
  // zone over the whole square leaves every value equal: black.
  proc->FTClearZone(0, 0, 127, 127, true);
  EXPECT_EQ(proc->GetUndoCaptions(0), "FTClearZone");
  auto black = Field(96, 72, 0);
  EXPECT_EQ(Compare(b.get(), black.get()).pixels, 0);
  proc->Undo();
  EXPECT_EQ(Compare(b.get(), original.get()).pixels, 0);
  // A zone away from the centre changes the picture but keeps its shape.
  proc->FTClearZone(0, 0, 20, 127, false);
  EXPECT_GT(Compare(b.get(), original.get()).pixels, 0);
  EXPECT_EQ(b->Width(), 96);
}

TEST(FourierImage, CreateResizesFirst) {
  auto b = Reference("coffee_96x72.ppm");
  auto proc = TRedarAzProc::CreateFromBitmap(b.get());
  auto ft = proc->FTCreateImage(ieitGrayscale, 48, -1);  // 48 x 36
  ASSERT_TRUE(ft);
  EXPECT_EQ(ft->ComplexWidth(), 64);
  EXPECT_EQ(ft->OrigBitmapWidth(), 48);
  EXPECT_EQ(ft->OrigBitmapHeight(), 36);
  EXPECT_EQ(b->Width(), 96);
  TIEBitmap empty;
  auto none = TRedarAzProc::CreateFromBitmap(&empty);
  EXPECT_FALSE(none->FTCreateImage(ieitRGB, -1, -1));
}
