// White balance and colour casts: the photo against the numpy model
// (tools/make_enhance_reference.py), the cases the formulas single out, and
// the methods' frame.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "imaging/processing/proc.h"
#include "imaging/routines/whitebalance.h"
#include "tests/processing/enhance/enhance_test_util.h"
#include "tests/processing/proc/testview.h"

using namespace ie;
using namespace ietest;

namespace {

TEST(WhiteBalancePhoto, MatchesIndependentModel) {
  struct Case {
    const char* expected;
    bool dull;  // the cast version of the photo as input
    std::function<void(TRedarAzProc&)> run;
  };
  const std::vector<Case> cases = {
      {"wb_coef", false, [](TRedarAzProc& p) { p.WhiteBalance_coef(1.2, 1.0, 0.8); }},
      {"wb_grayworld", true, [](TRedarAzProc& p) { p.WhiteBalance_GrayWorld(); }},
      {"wb_whiteat", true, [](TRedarAzProc& p) { p.WhiteBalance_WhiteAt(100, 60); }},
      {"wb_autowhite", true, [](TRedarAzProc& p) { p.WhiteBalance_AutoWhite(); }},
      {"gainoffset", true, [](TRedarAzProc& p) { p.AdjustGainOffset(); }},
      {"colorize", false, [](TRedarAzProc& p) { p.Colorize(30, 60, 1.2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    auto img = c.dull ? Dull() : Coffee();
    auto want = Expected(c.expected);
    ASSERT_TRUE(img && want);
    auto proc = TRedarAzProc::CreateFromBitmap(img.get());
    c.run(*proc);
    const TDiff d = Compare(img.get(), want.get());
    EXPECT_EQ(d.max, 0) << d.count << " values differ";
  }
}

TEST(WhiteBalancePhoto, MatchHistogramGivesTheReferenceColours) {
  auto ref = Coffee(), target = Dull(), want = Expected("match");
  ASSERT_TRUE(ref && target && want);
  IEMatchHistogram(ref.get(), target.get());
  EXPECT_EQ(Compare(target.get(), want.get()).max, 0);

  // Matched with itself a channel comes back close to where it was (levels
  // that equalisation merged come back as one).
  auto self = Coffee(), copy = Coffee();
  IEMatchHistogram(copy.get(), self.get());
  const TDiff d = Compare(self.get(), copy.get());
  EXPECT_LE(d.max, 12);
  EXPECT_LT(d.mean, 1.0);

  // No reference, or a reference of another format: no change.
  auto grey = MakeBitmap(4, 4, ie8g);
  IEMatchHistogram(grey.get(), target.get());
  IEMatchHistogram(nullptr, target.get());
  EXPECT_EQ(Compare(target.get(), want.get()).max, 0);
}

// The 48-bit stretch on a 16-bit version of the cast photo: each word is
// 256 v plus a pattern byte, as the reference script makes it.
TEST(WhiteBalancePhoto, GainOffset48MatchesIndependentModel) {
  auto img = Dull();
  ASSERT_TRUE(img);
  const int32_t w = img->Width(), h = img->Height();
  TIEBitmap deep(w, h, ie48RGB);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const TRGB p = img->GetPixels_ie24RGB(x, y);
      *deep.GetPPixels_ie48RGB(x, y) =
          TRGB48{uint16_t(p.r * 256 + ((x + 2 * y) & 255)), uint16_t(p.g * 256 + ((3 * x + y) & 255)),
                 uint16_t(p.b * 256 + ((x * y) & 255))};
    }
  IEAdjustGainOffset(&deep, nullptr, {});
  std::ifstream f(TestData("photos/enhance/gainoffset48.ppm"), std::ios::binary);
  std::string magic;
  int fw = 0, fh = 0, maxval = 0;
  ASSERT_TRUE(f >> magic >> fw >> fh >> maxval);
  f.get();
  ASSERT_EQ(fw, w);
  int64_t bad = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      unsigned char b[6];
      f.read(reinterpret_cast<char*>(b), 6);
      const TRGB48 want{uint16_t(b[0] << 8 | b[1]), uint16_t(b[2] << 8 | b[3]), uint16_t(b[4] << 8 | b[5])};
      bad += !(*deep.GetPPixels_ie48RGB(x, y) == want);
    }
  EXPECT_EQ(bad, 0);
}

std::unique_ptr<TIEBitmap> Pixels(std::initializer_list<TRGB> px) {
  auto b = MakeBitmap(static_cast<int32_t>(px.size()), 1, ie24RGB);
  int32_t x = 0;
  for (const TRGB& p : px) b->SetPixels_ie24RGB(x++, 0, p);
  return b;
}

std::vector<TRGB> Row0(TIEBitmap* b) {
  std::vector<TRGB> v;
  for (int32_t x = 0; x < b->Width(); ++x) v.push_back(b->GetPixels_ie24RGB(x, 0));
  return v;
}

// TRGB is stored blue, green, red.
TRGB C(uint8_t r, uint8_t g, uint8_t b) { return TRGB{b, g, r}; }

TEST(WhiteBalance, CoefficientsAndNeutralCases) {
  const auto pixels = {C(10, 200, 30), C(128, 127, 255), C(0, 64, 255), C(250, 1, 99)};
  // Coefficients 1 keep the image; red 2 saturates every red above 127.
  auto b = Pixels(pixels);
  IEApplyChannelCoefficients(b.get(), 1, 1, 1, nullptr, {});
  EXPECT_EQ(Row0(b.get()), std::vector<TRGB>(pixels));
  IEApplyChannelCoefficients(b.get(), 1, 1, 2, nullptr, {});
  EXPECT_EQ(Row0(b.get()), (std::vector<TRGB>{C(20, 200, 30), C(255, 127, 255), C(0, 64, 255), C(255, 1, 99)}));

  // Equal means over the non-zero values: grey world changes nothing (the
  // zeros do not pull a mean down).
  auto g = Pixels({C(100, 50, 0), C(0, 150, 100), C(100, 100, 100)});
  const auto before = Row0(g.get());
  IEWhiteBalanceGrayWorld(g.get(), nullptr, {});
  EXPECT_EQ(Row0(g.get()), before);
  // A channel of zeros is kept; the others rise to the largest mean.
  auto z = Pixels({C(0, 50, 100), C(0, 100, 200)});
  IEWhiteBalanceGrayWorld(z.get(), nullptr, {});
  EXPECT_EQ(Row0(z.get()), (std::vector<TRGB>{C(0, 100, 100), C(0, 200, 200)}));

  // No near-white pixel: auto white changes nothing.
  auto dark = Pixels({C(200, 30, 30), C(20, 90, 40), C(120, 120, 120)});
  const auto dk = Row0(dark.get());
  IEWhiteBalanceAutoWhite(dark.get(), nullptr, {});
  EXPECT_EQ(Row0(dark.get()), dk);
  // A bluish white (HSL saturation 0.16) becomes white; the grey pixel takes
  // its coefficients 255/200, 255/205 and 255/215.
  auto cast = Pixels({C(200, 205, 215), C(100, 100, 100)});
  IEWhiteBalanceAutoWhite(cast.get(), nullptr, {});
  const TRGB white = cast->GetPixels_ie24RGB(0, 0);
  EXPECT_GE(std::min({white.r, white.g, white.b}), 254);
  EXPECT_EQ(cast->GetPixels_ie24RGB(1, 0), C(127, 124, 118));

  // The white point: inside, the chosen pixel reaches each channel's
  // maximum; outside the bitmap nothing changes.
  auto wa = Pixels({C(100, 200, 50), C(200, 100, 100)});
  IEWhiteBalanceWhiteAt(wa.get(), 5, 0, nullptr, {});
  IEWhiteBalanceWhiteAt(wa.get(), 0, -1, nullptr, {});
  EXPECT_EQ(Row0(wa.get()), (std::vector<TRGB>{C(100, 200, 50), C(200, 100, 100)}));
  IEWhiteBalanceWhiteAt(wa.get(), 0, 0, nullptr, {});
  EXPECT_EQ(Row0(wa.get()), (std::vector<TRGB>{C(200, 200, 100), C(255, 100, 200)}));
}

TEST(WhiteBalance, GainOffsetSpans) {
  // 50..150: the gain 255 / 100 held as a double lies below 2.55, so the top
  // becomes 254; a span of 51 has the exact gain 5. A constant channel stays.
  auto b = Pixels({C(50, 10, 7), C(100, 61, 7), C(150, 40, 7)});
  IEAdjustGainOffset(b.get(), nullptr, {});
  EXPECT_EQ(Row0(b.get()), (std::vector<TRGB>{C(0, 0, 7), C(127, 255, 7), C(254, 150, 7)}));
}

TEST(WhiteBalance, ColorizeValues) {
  // Luminosity 1 maps white to the full value 99; more is clamped there.
  for (double lum : {1.0, 1.7}) {
    auto b = Pixels({C(255, 255, 255), C(0, 0, 0)});
    IEApplyColorize(b.get(), 0, 0, lum, nullptr, {});
    EXPECT_EQ(Row0(b.get()), (std::vector<TRGB>{C(255, 255, 255), C(0, 0, 0)}));
  }
  auto b = Pixels({C(255, 255, 255)});
  IEApplyColorize(b.get(), 120, 99, 0.5, nullptr, {});
  EXPECT_EQ(Row0(b.get()), std::vector<TRGB>{C(0, 126, 0)});  // hue 120, value 49
  // A paletted image is tinted through its palette; the indices stay.
  auto p = MakeBitmap(2, 1, ie8p);
  p->SetPalette(0, C(255, 255, 255));
  p->SetPalette(1, C(0, 0, 0));
  p->SetPixels_ie8(0, 0, 1);
  IEApplyColorize(p.get(), 240, 99, 1, nullptr, {});
  EXPECT_EQ(p->GetPalette(0), C(0, 0, 255));
  EXPECT_EQ(p->GetPalette(1), C(0, 0, 0));
  EXPECT_EQ(p->GetPixels_ie8(0, 0), 1);
}

// The methods: the selection's box only, one undo step under the caption,
// progress rows ending at 100 and the finish notification.
TEST(WhiteBalanceMethods, SelectionUndoAndProgress) {
  TestView view(1, 40, 30);
  view.IEBitmap()->Fill(0x203040);  // red 0x40, green 0x30, blue 0x20
  view.SelectRect(10, 5, 19, 14);
  TRedarAzProc proc(nullptr);
  proc.SetAttachedRedarAz(&view);
  proc.SetAutoUndo(true);
  std::vector<int> per;
  int finished = 0;
  proc.OnProgress = [&](TObject*, int32_t p) { per.push_back(p); };
  proc.OnFinishWork = [&](TObject*) { ++finished; };
  proc.WhiteBalance_coef(2, 1, 0.5);
  EXPECT_EQ(view.IEBitmap()->GetPixels_ie24RGB(12, 7), C(0x80, 0x30, 0x10));
  EXPECT_EQ(view.IEBitmap()->GetPixels_ie24RGB(5, 7), C(0x40, 0x30, 0x20));
  EXPECT_EQ(proc.GetUndoCaptions(0), "WhiteBalance_coef 2.00, 1.00, 0.50");
  ASSERT_EQ(per.size(), 11u);  // ten rows, then 100
  EXPECT_EQ(per[1], 10);
  EXPECT_EQ(per.back(), 100);
  EXPECT_EQ(finished, 1);
  proc.Undo();
  EXPECT_EQ(view.IEBitmap()->GetPixels_ie24RGB(12, 7), C(0x40, 0x30, 0x20));

  // White point coordinates are the selection box's.
  view.IEBitmap()->SetPixels_ie24RGB(10, 5, C(0x20, 0x30, 0x40));
  proc.WhiteBalance_WhiteAt(0, 0);
  EXPECT_EQ(proc.GetUndoCaptions(0), "WhiteBalance_WhiteAt 0, 0");
  EXPECT_EQ(view.IEBitmap()->GetPixels_ie24RGB(10, 5), C(0x40, 0x30, 0x40));
  EXPECT_EQ(view.IEBitmap()->GetPixels_ie24RGB(11, 5), C(0x80, 0x30, 0x20));

  const std::vector<std::pair<std::function<void()>, std::string>> captions = {
      {[&] { proc.WhiteBalance_GrayWorld(); }, "WhiteBalance_GrayWorld"},
      {[&] { proc.WhiteBalance_AutoWhite(); }, "WhiteBalance_AutoWhite"},
      {[&] { proc.AdjustGainOffset(); }, "AdjustGainOffset"},
      {[&] { proc.Colorize(10, 20, 0.5); }, "Colorize 10, 20, 0.50"},
  };
  for (const auto& [run, caption] : captions) {
    run();
    EXPECT_EQ(proc.GetUndoCaptions(0), caption);
  }
}

// A paletted image is tinted through its palette even with a selection: the
// palette serves every pixel, and a tint of the box's copy would be lost.
TEST(WhiteBalanceMethods, ColorizePaletteWithSelection) {
  TestView view(1, 8, 6);
  TIEBitmap* b = view.IEBitmap();
  b->Allocate(8, 6, ie8p);
  b->SetPalette(0, C(255, 255, 255));
  b->SetPalette(1, C(0, 0, 0));
  b->Fill(0);
  b->SetPixels_ie8(1, 1, 1);
  view.SelectRect(0, 0, 3, 2);
  TRedarAzProc proc(nullptr);
  proc.SetAttachedRedarAz(&view);
  proc.SetAutoUndo(true);
  proc.Colorize(240, 99, 1);
  EXPECT_EQ(b->PixelFormat(), ie8p);
  EXPECT_EQ(b->GetPalette(0), C(0, 0, 255));
  EXPECT_EQ(b->GetPixels_ie8(1, 1), 1);
  EXPECT_EQ(b->GetPixels_ie8(6, 5), 0);
  proc.Undo();
  EXPECT_EQ(view.IEBitmap()->GetPalette(0), C(255, 255, 255));
}

}  // namespace
