// Automatic enhancement: retinex, tone mapping and the subsampled colour
// equalisation against the numpy model (tools/make_enhance_reference.py),
// the sharpening against its formula over the library's edge map, the
// parameter guards and the methods' frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "imaging/model/threadpool.h"
#include "imaging/processing/enhance.h"
#include "imaging/processing/proc.h"
#include "imaging/routines/blur.h"
#include "imaging/routines/edges.h"
#include "tests/processing/enhance/enhance_test_util.h"
#include "tests/processing/proc/testview.h"

using namespace ie;
using namespace ietest;

namespace {

TEST(EnhancePhoto, MatchesIndependentModel) {
  struct Case {
    const char* expected;
    bool dull;
    std::function<void(TRedarAzProc&)> run;
    int tolerance;  // float models: logarithms and recursive sums rounded apart
  };
  const std::vector<Case> cases = {
      {"retinex_rgb", false, [](TRedarAzProc& p) { p.AutoRedarAzhance2(3, 2, 1.5, 60, false); }, 1},
      {"retinex_lum", false, [](TRedarAzProc& p) { p.AutoRedarAzhance2(4, 0, 2.0, 40, true); }, 1},
      {"tonemap", true, [](TRedarAzProc& p) { p.AutoRedarAzhance3(1.4, 120); }, 1},
      {"autoenhance1", false, [](TRedarAzProc& p) { p.AutoRedarAzhance1(32, 45, 30, 2); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    auto img = c.dull ? Dull() : Coffee();
    auto want = Expected(c.expected);
    ASSERT_TRUE(img && want);
    auto proc = TRedarAzProc::CreateFromBitmap(img.get());
    c.run(*proc);
    const TDiff d = Compare(img.get(), want.get());
    EXPECT_LE(d.max, c.tolerance) << d.count << " values differ";
    EXPECT_LT(d.count, 3 * img->Width() * img->Height() / 100) << "more than 1 % of the values differ";
  }
}

std::unique_ptr<TIEBitmap> Uniform(int32_t w, int32_t h, TRGB c) {
  auto b = MakeBitmap(w, h, ie24RGB);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b->SetPixels_ie24RGB(x, y, c);
  return b;
}

bool AllBlack(TIEBitmap* b) {
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t x = 0; x < b->Width(); ++x)
      if (!(b->GetPixels_ie24RGB(x, y) == TRGB{0, 0, 0})) return false;
  return true;
}

TEST(Retinex, ScaleListsAndParameterGuards) {
  auto run = [](int32_t count, int32_t curve, int32_t high) {
    auto b = Random24(40, 30, 7);
    IEMultiScaleRetinex(b.get(), count, curve, 1.2f, high, false, {}, nullptr);
    return Bytes(b.get());
  };
  // No scale leaves the accumulators at 0: the image turns black; a negative
  // count is taken as none.
  for (int32_t count : {0, -3}) {
    auto b = Random24(9, 7, 1);
    IEMultiScaleRetinex(b.get(), count, 2, 1.0f, 20, false, {}, nullptr);
    EXPECT_TRUE(AllBlack(b.get())) << count;
  }
  // One and two scales ignore the curve.
  EXPECT_EQ(run(1, 0, 20), run(1, 1, 20));
  EXPECT_EQ(run(2, 0, 20), run(2, 2, 20));
  EXPECT_NE(run(3, 0, 20), run(3, 2, 20));
  // An unknown curve spaces evenly; a top scale at or below 2 is taken as 3
  // for the curves that take its logarithm.
  EXPECT_EQ(run(3, 7, 20), run(3, 2, 20));
  EXPECT_EQ(run(4, 0, 2), run(4, 0, 3));
  EXPECT_EQ(run(4, 1, -5), run(4, 1, 3));
}

TEST(Retinex, BlurKeepsAConstantAndSpreadsAPoint) {
  // The mirrored recursive Gaussian has unit gain, so a constant plane stays
  // (within the coefficients' single-precision rounding) and a point spreads
  // symmetrically.
  std::vector<float> in(31 * 21, 5.0f), out(in.size());
  IERetinexBlur(in.data(), out.data(), 31, 21, 4.0f);
  for (float v : out) ASSERT_NEAR(v, 5.0f, 0.01f);
  std::fill(in.begin(), in.end(), 0.0f);
  in[10 * 31 + 15] = 100;
  IERetinexBlur(in.data(), out.data(), 31, 21, 2.0f);
  EXPECT_NEAR(out[10 * 31 + 12], out[10 * 31 + 18], 1e-4f);
  EXPECT_NEAR(out[7 * 31 + 15], out[13 * 31 + 15], 1e-4f);
  EXPECT_GT(out[10 * 31 + 15], out[10 * 31 + 16]);
}

TEST(Retinex, SameBytesOnAnyThreadCount) {
  auto one = Random24(150, 90, 21), many = Random24(150, 90, 21);
  IEMultiScaleRetinex(one.get(), 3, 0, 1.3f, 30, false, {}, nullptr);
  IESetMinBandWork(1);  // threads even for this small picture
  IEMultiScaleRetinex(many.get(), 3, 0, 1.3f, 30, false, {}, nullptr);
  IESetMinBandWork(0);
  EXPECT_EQ(Bytes(one.get()), Bytes(many.get()));
}

TEST(AutoEnhance, SameBytesWithProgressOrThreads) {
  auto serial = Coffee(), threaded = Coffee();
  ASSERT_TRUE(serial && threaded);
  int calls = 0;
  IEAutoEnhanceEqualize(serial.get(), 40, 30, 40, 1, nullptr, [&](TObject*, int32_t) { ++calls; });
  IESetMinBandWork(1);
  IEAutoEnhanceEqualize(threaded.get(), 40, 30, 40, 1, nullptr, {});
  IESetMinBandWork(0);
  EXPECT_GT(calls, 0);
  EXPECT_EQ(Bytes(serial.get()), Bytes(threaded.get()));
}

TEST(Retinex, ProgressPoints) {
  auto b = Random24(20, 10, 3);
  std::vector<int> per;
  IEMultiScaleRetinex(b.get(), 4, 2, 1.0f, 20, true, [&](TObject*, int32_t p) { per.push_back(p); }, nullptr);
  EXPECT_EQ(per, (std::vector<int>{0, 10, 20, 32, 45, 57, 80, 90, 100}));
}

TEST(ToneMap, NeutralCasesAndGuards) {
  // Black stays black (its surround is above 0); saturation 0 makes grey.
  auto black = Uniform(12, 10, TRGB{0, 0, 0});
  black->SetPixels_ie24RGB(3, 3, TRGB{40, 200, 90});
  IEAdaptiveToneMap(black.get(), 100, nullptr, 1.0, {});
  EXPECT_EQ(black->GetPixels_ie24RGB(8, 8), (TRGB{0, 0, 0}));
  EXPECT_FALSE(black->GetPixels_ie24RGB(3, 3) == (TRGB{0, 0, 0}));

  auto photo = Coffee();
  ASSERT_TRUE(photo);
  IEAdaptiveToneMap(photo.get(), 0, nullptr, 1.0, {});
  for (int32_t y = 0; y < photo->Height(); y += 7)
    for (int32_t x = 0; x < photo->Width(); x += 5) {
      const TRGB p = photo->GetPixels_ie24RGB(x, y);
      ASSERT_LE(std::abs(p.r - p.g) + std::abs(p.g - p.b), 2) << x << "," << y;
    }

  // Gamma must be positive: otherwise nothing changes.
  for (double g : {0.0, -1.0, std::nan("")}) {
    auto b = Random24(10, 10, 5);
    const auto before = Bytes(b.get());
    IEAdaptiveToneMap(b.get(), 100, nullptr, g, {});
    EXPECT_EQ(Bytes(b.get()), before) << g;
  }
}

TEST(ToneMap, ElevenStagesOfProgress) {
  auto b = Random24(16, 12, 9);
  std::vector<int> per;
  IEAdaptiveToneMap(b.get(), 150, nullptr, 2.0, [&](TObject*, int32_t p) { per.push_back(p); });
  ASSERT_FALSE(per.empty());
  EXPECT_TRUE(std::is_sorted(per.begin(), per.end()));
  EXPECT_EQ(per.front(), 0);
  // The saturation stage's last row of 20: 90 + Trunc(9 x 19 / 20).
  EXPECT_EQ(per.back(), 98);
  // Each stage starts at a multiple of 9.
  for (int s = 0; s < 11; ++s) EXPECT_NE(std::find(per.begin(), per.end(), 9 * s), per.end()) << s;
}

TEST(AutoEnhance, UniformImageAndSubsampling) {
  // Every difference is 0: the equalised copy is 0 everywhere and every pixel
  // maps through its exact match to 0.
  auto u = Uniform(20, 14, TRGB{90, 120, 200});
  IEAutoEnhanceEqualize(u.get(), 10, 45, 50, 1, nullptr, {});
  EXPECT_TRUE(AllBlack(u.get()));
  // A subsampled size of at least the width compares the pixels themselves;
  // a size below 1 changes nothing; an image lower than the step still works.
  for (int32_t size : {0, -4}) {
    auto b = Random24(12, 9, 2);
    const auto before = Bytes(b.get());
    IEAutoEnhanceEqualize(b.get(), size, 45, 50, 1, nullptr, {});
    EXPECT_EQ(Bytes(b.get()), before);
  }
  auto a = Random24(12, 9, 2), c = Random24(12, 9, 2);
  IEAutoEnhanceEqualize(a.get(), 12, 45, 50, 1, nullptr, {});
  IEAutoEnhanceEqualize(c.get(), 500, 45, 50, 1, nullptr, {});
  EXPECT_EQ(Bytes(a.get()), Bytes(c.get()));
  auto flat = Random24(300, 2, 4);
  IEAutoEnhanceEqualize(flat.get(), 10, 45, 50, 1, nullptr, {});
}

// The sharpening against its formula over the library's own edge map
// (Shen-Castan, grey, blurred with radius 4).
std::unique_ptr<TIEBitmap> SharpenModel(TIEBitmap* src, int32_t Intensity, double rate) {
  const int32_t W = src->Width(), H = src->Height();
  TIEBitmap edges;
  TProgressRec none;
  IEShenCastanEdges(src, &edges, 7, rate, 0.9, 0, true, none);
  auto map = MakeBitmap(W, H, ie8g);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) map->SetPixels_ie8(x, y, edges.GetPixels_ie1g(x, y) ? 255 : 0);
  IEGaussianBlur(map.get(), 4, {}, nullptr);
  auto out = MakeBitmap(W, H, ie24RGB);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const int64_t strength = std::llround(std::nearbyint((255 - map->GetPixels_ie8(x, y)) / 255.0 * Intensity));
      int sum[3] = {}, cols = 0, rows = 0;
      for (int32_t yy = std::max(0, y - 2); yy <= std::min(H - 1, y + 2); ++yy) ++rows;
      for (int32_t xx = std::max(0, x - 2); xx <= std::min(W - 1, x + 2); ++xx) ++cols;
      for (int32_t yy = std::max(0, y - 2); yy <= std::min(H - 1, y + 2); ++yy)
        for (int32_t xx = std::max(0, x - 2); xx <= std::min(W - 1, x + 2); ++xx) {
          if (yy == y || xx == x) continue;
          const TRGB p = src->GetPixels_ie24RGB(xx, yy);
          sum[0] += p.b, sum[1] += p.g, sum[2] += p.r;
        }
      const int div = (cols - 1) * (rows - 1);
      const TRGB p = src->GetPixels_ie24RGB(x, y);
      const int c[3] = {p.b, p.g, p.r};
      uint8_t o[3];
      for (int i = 0; i < 3; ++i) {
        const int mean = div ? sum[i] / div : sum[i];
        o[i] = static_cast<uint8_t>(std::clamp<double>(std::trunc(c[i] + (c[i] - mean) * double(strength) / 10), 0, 255));
      }
      out->SetPixels_ie24RGB(x, y, TRGB{o[0], o[1], o[2]});
    }
  return out;
}

TEST(AutoSharp, FollowsTheEdgeWeightedFormula) {
  auto photo = Coffee();
  ASSERT_TRUE(photo);
  auto want = SharpenModel(photo.get(), 12, 0.9);
  IEAutoSharpen(photo.get(), 12, 0.9, nullptr, {});
  EXPECT_EQ(Compare(photo.get(), want.get()).max, 0);

  // The same with progress (row by row) and in pieces on threads.
  auto rows = Coffee(), threaded = Coffee();
  int calls = 0;
  IEAutoSharpen(rows.get(), 12, 0.9, nullptr, [&](TObject*, int32_t) { ++calls; });
  IESetMinBandWork(1);
  IEAutoSharpen(threaded.get(), 12, 0.9, nullptr, {});
  IESetMinBandWork(0);
  EXPECT_EQ(calls, photo->Height());
  EXPECT_EQ(Compare(rows.get(), want.get()).max, 0);
  EXPECT_EQ(Compare(threaded.get(), want.get()).max, 0);

  // Intensity 0 keeps the image.
  auto b = Random24(30, 20, 6);
  const auto before = Bytes(b.get());
  IEAutoSharpen(b.get(), 0, 0.9, nullptr, {});
  EXPECT_EQ(Bytes(b.get()), before);

  // A single pixel: no neighbours, the mean is 0 and each channel grows by
  // c x strength / 10.
  auto one = Uniform(1, 1, TRGB{10, 20, 100});
  auto model = SharpenModel(one.get(), 5, 0.9);
  IEAutoSharpen(one.get(), 5, 0.9, nullptr, {});
  EXPECT_EQ(one->GetPixels_ie24RGB(0, 0), model->GetPixels_ie24RGB(0, 0));
}

// A progress handler that throws stops the long operations before they
// write a pixel: the exception reaches the caller and the picture is as it
// was (these work on copies and planes until their last step).
TEST(EnhanceMethods, ThrowingProgressLeavesThePicture) {
  struct Stop {};
  const std::vector<std::function<void(TRedarAzProc&)>> ops = {
      [](TRedarAzProc& p) { p.AutoRedarAzhance1(16, 45, 30, 2); },
      [](TRedarAzProc& p) { p.AutoRedarAzhance2(3, 2, 1.5, 10, false); },
      [](TRedarAzProc& p) { p.AutoRedarAzhance3(1.5, 110); },
      [](TRedarAzProc& p) { p.AutoSharp(10, 0.9); },
  };
  for (size_t i = 0; i < ops.size(); ++i) {
    auto b = Random24(40, 30, 17);
    const auto before = Bytes(b.get());
    auto proc = TRedarAzProc::CreateFromBitmap(b.get());
    proc->OnProgress = [](TObject*, int32_t) { throw Stop{}; };
    EXPECT_THROW(ops[i](*proc), Stop) << i;
    EXPECT_EQ(Bytes(b.get()), before) << i;
  }
}

// Pictures of one row or column and parameters at their limits: each
// operation finishes (the sanitizers watch the reads and writes) and the
// picture keeps its size and format.
TEST(EnhanceLimits, TinyPicturesAndOddParameters) {
  const std::vector<std::function<void(TIEBitmap*)>> ops = {
      [](TIEBitmap* b) { IEMultiScaleRetinex(b, 3, 0, 1.0f, 200, false, {}, nullptr); },
      [](TIEBitmap* b) { IEMultiScaleRetinex(b, 5, 1, 0.0f, 3, true, {}, nullptr); },
      [](TIEBitmap* b) { IEMultiScaleRetinex(b, 2, 2, -3.0f, 0, false, {}, nullptr); },
      [](TIEBitmap* b) { IEAdaptiveToneMap(b, 100, nullptr, 0.01, {}); },
      [](TIEBitmap* b) { IEAdaptiveToneMap(b, -50, nullptr, 100, {}); },
      [](TIEBitmap* b) { IEAutoEnhanceEqualize(b, 1, 1, 0, 0, nullptr, {}); },
      [](TIEBitmap* b) { IEAutoEnhanceEqualize(b, 1000, 89, 1000, -3, nullptr, {}); },
      [](TIEBitmap* b) { IEAutoSharpen(b, 1000, 0.5, nullptr, {}); },
      [](TIEBitmap* b) { IEAutoSharpen(b, -10, 0.999, nullptr, {}); },
  };
  const std::pair<int32_t, int32_t> sizes[] = {{1, 1}, {2, 1}, {1, 3}, {5, 2}, {40, 1}};
  for (auto [w, h] : sizes)
    for (size_t i = 0; i < ops.size(); ++i) {
      auto b = Random24(w, h, static_cast<uint32_t>(i + 1));
      ops[i](b.get());
      EXPECT_EQ(b->Width(), w);
      EXPECT_EQ(b->Height(), h);
      EXPECT_EQ(b->PixelFormat(), ie24RGB);
    }
}

// The methods: selection box only, one undo step, the caption, progress to
// 100 and the finish; refused parameters leave no undo step.
TEST(EnhanceMethods, SelectionUndoAndCaptions) {
  TestView view(1, 40, 30);
  auto noise = Random24(40, 30, 11);
  view.IEBitmap()->Assign(noise.get());
  view.SelectRect(10, 5, 29, 24);
  TRedarAzProc proc(nullptr);
  proc.SetAttachedRedarAz(&view);
  proc.SetAutoUndo(true);
  int finished = 0, last = -1;
  proc.OnProgress = [&](TObject*, int32_t p) { last = p; };
  proc.OnFinishWork = [&](TObject*) { ++finished; };
  const std::vector<std::pair<std::function<void()>, std::string>> ops = {
      {[&] { proc.AutoRedarAzhance1(8, 45, 30, 2); }, "AutoRedarAzhance1 8, 45, 30, 2"},
      {[&] { proc.AutoRedarAzhance2(3, 2, 1.5, 10, false); }, "AutoRedarAzhance2"},
      {[&] { proc.AutoRedarAzhance3(1.5, 110); }, "AutoRedarAzhance3 1.50, 110"},
      {[&] { proc.AutoSharp(10, 0.9); }, "AutoSharp 10, 0.90"},
  };
  for (const auto& [run, caption] : ops) {
    SCOPED_TRACE(caption);
    view.IEBitmap()->Assign(noise.get());
    finished = 0;
    run();
    EXPECT_EQ(proc.GetUndoCaptions(0), caption);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(last, 100);
    EXPECT_EQ(view.IEBitmap()->GetPixels_ie24RGB(5, 5), noise->GetPixels_ie24RGB(5, 5));
    EXPECT_EQ(view.IEBitmap()->GetPixels_ie24RGB(35, 27), noise->GetPixels_ie24RGB(35, 27));
    EXPECT_NE(Bytes(view.IEBitmap()), Bytes(noise.get()));
    proc.Undo();
    EXPECT_EQ(Bytes(view.IEBitmap()), Bytes(noise.get()));
  }
  proc.ClearAllUndo();
  proc.AutoRedarAzhance1(0, 45, 30, 2);
  proc.AutoRedarAzhance1(8, 90, 30, 2);
  proc.AutoRedarAzhance1(8, 0, 30, 2);
  proc.AutoRedarAzhance1(8, 45, -1, 2);
  proc.AutoRedarAzhance3(0, 100);
  EXPECT_EQ(proc.UndoCount(), 0);
  EXPECT_EQ(Bytes(view.IEBitmap()), Bytes(noise.get()));
}

}  // namespace
