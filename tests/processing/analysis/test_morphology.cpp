#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "imaging/processing/morphology.h"
#include "imaging/processing/morphology_p.h"
#include "imaging/processing/proc.h"
#include "tests/processing/analysis/analysis_util.h"

using namespace ie;
using namespace ie::analysis_test;
using ie::filters_test::Field;

namespace {

std::unique_ptr<TIEBitmap> RandomBW(int32_t w, int32_t h, double whiteShare, uint32_t seed) {
  auto b = BW(w, h, false);
  std::mt19937 rng(seed);
  std::bernoulli_distribution d(whiteShare);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b->SetPixels_ie1g(x, y, d(rng));
  return b;
}

// The 1-bit rule pixel by pixel: black is the foreground, a frame of b + 1
// cleared, each pass over rows and columns b .. size - b - 1 counting the
// window.
std::vector<std::vector<bool>> NaiveBinaryMorph(TIEBitmap* src, int32_t ws, std::vector<bool> dilatePasses) {
  const int32_t w = src->Width(), h = src->Height(), b = ws / 2;
  std::vector<std::vector<bool>> fg(static_cast<size_t>(h), std::vector<bool>(static_cast<size_t>(w)));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      fg[y][x] = !src->GetPixels_ie1g(x, y) && y > b && y < h - b - 1 && x > b && x < w - b - 1;
  for (bool dilate : dilatePasses) {
    auto out = fg;
    for (int32_t y = b; y <= h - b - 1; ++y)
      for (int32_t x = b; x <= w - b - 1; ++x) {
        int32_t count = 0;
        for (int32_t dy = -b; dy <= b; ++dy)
          for (int32_t dx = -b; dx <= b; ++dx) count += fg[y + dy][x + dx];
        if (dilate && count > 0) out[y][x] = true;
        if (!dilate && count < ws * ws) out[y][x] = false;
      }
    fg = out;
  }
  for (auto& row : fg) row.flip();  // back to white = set
  return fg;
}

}  // namespace

// 24-bit: the colour of the first brightest (darkest) pixel of the window,
// against the model built on scipy's grey dilation and erosion.
TEST(Morphology, PhotoMatchesTheModel) {
  struct Case {
    const char* reference;
    void (TRedarAzProc::*method)(int32_t);
    int32_t size;
    const char* caption;
  };
  const Case cases[] = {
      {"max_2.ppm", &TRedarAzProc::Maximum, 2, "Maximum 2"},
      {"min_1.ppm", &TRedarAzProc::Minimum, 1, "Minimum 1"},
      {"open_2.ppm", &TRedarAzProc::Opening, 2, "Opening 2"},
      {"close_1.ppm", &TRedarAzProc::Closing, 1, "Closing 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    PhotoCase t = OpenPhotoCase(c.reference);
    std::vector<int32_t> progress;
    t.proc->OnProgress = [&](TObject*, int32_t p) { progress.push_back(p); };
    (t.proc.get()->*c.method)(c.size);
    EXPECT_EQ(t.proc->GetUndoCaptions(0), c.caption);
    EXPECT_EQ(Compare(t.photo.get(), t.expected.get()).pixels, 0);
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_LE(progress.back(), 100);
  }
}

TEST(Morphology, WindowsOnSmallPictures) {
  // WindowSize 1 is a 3 x 3 window: a bright pixel grows into a 3 x 3 block.
  auto b = Field(9, 9, 0);
  b->SetPixels_ie24RGB(4, 4, TRGB{10, 200, 30});
  IEApplyMorphFilter(b.get(), 1, iemMaximum, 0, 0, 9, 9);
  for (int32_t y = 0; y < 9; ++y)
    for (int32_t x = 0; x < 9; ++x)
      EXPECT_EQ(b->GetPixels_ie24RGB(x, y),
                (std::abs(x - 4) <= 1 && std::abs(y - 4) <= 1 ? TRGB{10, 200, 30} : TRGB{0, 0, 0}));
  // Black stays black under every kind.
  for (TIEMorphKind k : {iemMaximum, iemMinimum, iemOpening, iemClosing}) {
    auto black = Field(12, 7, 0);
    auto before = Copy(black.get());
    IEApplyMorphFilter(black.get(), 2, k, 0, 0, 12, 7);
    EXPECT_EQ(Compare(black.get(), before.get()).pixels, 0) << k;
  }
  // Opening removes a bright spot smaller than the window and keeps a larger
  // bright square as it was.
  auto o = Field(30, 30, 40);
  o->SetPixels_ie24RGB(5, 5, TRGB{255, 255, 255});
  for (int32_t y = 12; y < 20; ++y)
    for (int32_t x = 12; x < 20; ++x) o->SetPixels_ie24RGB(x, y, TRGB{200, 180, 160});
  auto square = Copy(o.get());
  square->SetPixels_ie24RGB(5, 5, TRGB{40, 40, 40});
  IEApplyMorphFilter(o.get(), 1, iemOpening, 0, 0, 30, 30);
  EXPECT_EQ(Compare(o.get(), square.get()).pixels, 0);
}

// 1-bit: against scipy's binary dilation and erosion of the black pixels.
TEST(Morphology, BlackAndWhitePhotoMatchesTheModel) {
  struct Case {
    const char* reference;
    void (TRedarAzProc::*method)(int32_t);
    int32_t size;
  };
  const Case cases[] = {
      {"bw_max_3.pgm", &TRedarAzProc::Maximum, 3},  {"bw_min_3.pgm", &TRedarAzProc::Minimum, 3},
      {"bw_open_3.pgm", &TRedarAzProc::Opening, 3}, {"bw_close_5.pgm", &TRedarAzProc::Closing, 5},
      {"bw_min_4.pgm", &TRedarAzProc::Minimum, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    auto b = LoadBW("coffee_bw.pgm");
    auto expected = LoadBW(c.reference);
    ASSERT_EQ(b->Width(), 96);
    auto proc = TRedarAzProc::CreateFromBitmap(b.get());
    (proc.get()->*c.method)(c.size);
    EXPECT_EQ(b->PixelFormat(), ie1g);
    EXPECT_EQ(Compare(b.get(), expected.get()).pixels, 0);
  }
}

// The word-wide passes against the pixel rule, across word boundaries and
// with windows wider than a word.
TEST(Morphology, BinaryWordsMatchThePixelRule) {
  struct Case {
    int32_t w, h, ws;
    TIEBinaryMorphKind kind;
    int32_t passes;
    std::vector<bool> dilate;
  };
  const Case cases[] = {
      {150, 40, 3, iebmDilate, 1, {true}},
      {150, 40, 3, iebmErode, 1, {false}},
      {70, 70, 9, iebmErodeFirst, 2, {false, true}},
      {131, 33, 6, iebmDilateFirst, 3, {true, false, true}},
      {200, 140, 131, iebmDilate, 1, {true}},
      {5, 5, 7, iebmDilate, 1, {true}},  // the window does not fit: all white
  };
  uint32_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " ws " + std::to_string(c.ws));
    auto b = RandomBW(c.w, c.h, c.ws > 64 ? 0.9995 : 0.6, seed++);
    const auto expected = NaiveBinaryMorph(b.get(), c.ws, c.dilate);
    IEApplyBinaryMorph(b.get(), c.passes, c.kind, c.ws, true);
    int64_t wrong = 0;
    for (int32_t y = 0; y < c.h; ++y)
      for (int32_t x = 0; x < c.w; ++x) wrong += b->GetPixels_ie1g(x, y) != expected[y][x];
    EXPECT_EQ(wrong, 0);
  }
}

TEST(Morphology, BinaryMaximumThickensBlackLines) {
  auto b = BW(24, 16, true);
  for (int32_t y = 0; y < 16; ++y) b->SetPixels_ie1g(10, y, false);
  auto proc = TRedarAzProc::CreateFromBitmap(b.get());
  proc->Maximum(3);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 24; ++x)
      EXPECT_EQ(b->GetPixels_ie1g(x, y), !(y >= 1 && y <= 14 && x >= 9 && x <= 11)) << x << "," << y;
}

TEST(RemoveIsolatedPixels, CountsTheNeighbourhood) {
  // Black picture with a lone white pixel and a white pair.
  auto make = [] {
    auto b = BW(16, 10, false);
    b->SetPixels_ie1g(3, 3, true);
    b->SetPixels_ie1g(10, 5, true);
    b->SetPixels_ie1g(11, 5, true);
    return b;
  };
  struct Case {
    int32_t noise, count;
    bool lone, pair;
  };
  const Case cases[] = {{1, 1, false, true}, {1, 2, false, false}, {1, 9, false, false}, {0, 9, true, true}};
  for (const Case& c : cases) {
    auto b = make();
    auto proc = TRedarAzProc::CreateFromBitmap(b.get());
    proc->SetAutoUndo(true);
    proc->RemoveIsolatedPixels(c.noise, c.count);
    EXPECT_EQ(proc->GetUndoCaptions(0),
              "RemoveIsolatedPixels " + std::to_string(c.noise) + ", " + std::to_string(c.count));
    EXPECT_EQ(b->GetPixels_ie1g(3, 3), c.lone) << c.noise << " " << c.count;
    EXPECT_EQ(b->GetPixels_ie1g(10, 5), c.pair) << c.noise << " " << c.count;
    EXPECT_EQ(b->GetPixels_ie1g(11, 5), c.pair) << c.noise << " " << c.count;
    if (c.noise == 0) {
      EXPECT_TRUE(b->GetPixels_ie1g(0, 0));  // black pixels were the noise: all white
    }
  }
  // PixelsCount 0: nothing, and no undo step.
  auto b = make();
  auto proc = TRedarAzProc::CreateFromBitmap(b.get());
  proc->SetAutoUndo(true);
  proc->RemoveIsolatedPixels(1, 0);
  EXPECT_EQ(proc->UndoCount(), 0);
  EXPECT_TRUE(b->GetPixels_ie1g(3, 3));
}

// A region of a random picture, pixel by pixel: a pixel of the noise colour
// whose 3 x 3 window inside the region holds at most PixelsCount pixels of
// that colour (itself included) takes the other colour; the rest, and every
// pixel outside the region, keep theirs.
TEST(RemoveIsolatedPixels, RegionOfARandomPictureFollowsTheRule) {
  const int32_t w = 37, h = 9, x1 = 5, y1 = 1, x2 = 30, y2 = 8;
  for (int32_t noise : {0, 1}) {
    auto b = RandomBW(w, h, noise ? 0.2 : 0.8, 11 + noise);
    std::vector<std::vector<bool>> want(h, std::vector<bool>(w));
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const bool v = b->GetPixels_ie1g(x, y);
        want[y][x] = v;
        if (x < x1 || x >= x2 || y < y1 || y >= y2 || v != (noise != 0)) continue;
        int32_t c = 0;
        for (int32_t v2 = std::max(y - 1, y1); v2 <= std::min(y + 1, y2 - 1); ++v2)
          for (int32_t u = std::max(x - 1, x1); u <= std::min(x + 1, x2 - 1); ++u) c += b->GetPixels_ie1g(u, v2) == v;
        if (c <= 2) want[y][x] = !v;
      }
    IERemoveIsolatedPixels(b.get(), x1, y1, 2, noise, x2, y2);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) EXPECT_EQ(b->GetPixels_ie1g(x, y), want[y][x]) << noise << ": " << x << "," << y;
  }
}

TEST(RemoveNoise, SpecksAndPinholes) {
  // A white speck on black at (4, 4); a black pinhole inside a white block.
  auto make = [] {
    auto b = BW(30, 20, false);
    b->SetPixels_ie1g(4, 4, true);
    for (int32_t y = 6; y < 16; ++y)
      for (int32_t x = 12; x < 26; ++x) b->SetPixels_ie1g(x, y, true);
    b->SetPixels_ie1g(18, 10, false);
    return b;
  };
  {  // one pass: only the speck goes
    auto b = make();
    auto proc = TRedarAzProc::CreateFromBitmap(b.get());
    proc->SetAutoUndo(true);
    proc->RemoveNoise(1, false);
    EXPECT_EQ(proc->GetUndoCaptions(0), "RemoveNoise");
    EXPECT_FALSE(b->GetPixels_ie1g(4, 4));
    EXPECT_FALSE(b->GetPixels_ie1g(18, 10));
  }
  {  // two passes: the pinhole is filled too
    auto b = make();
    IERemoveNoise(b.get(), true, true, false, 3, 2);
    EXPECT_FALSE(b->GetPixels_ie1g(4, 4));
    EXPECT_TRUE(b->GetPixels_ie1g(18, 10));
  }
  {  // inverted: a black speck on white goes in one pass, a white one stays
    auto b = BW(30, 20, true);
    b->SetPixels_ie1g(4, 4, false);
    for (int32_t y = 6; y < 16; ++y)
      for (int32_t x = 12; x < 26; ++x) b->SetPixels_ie1g(x, y, false);
    b->SetPixels_ie1g(18, 10, true);
    auto proc = TRedarAzProc::CreateFromBitmap(b.get());
    proc->RemoveNoise(1, true);
    EXPECT_TRUE(b->GetPixels_ie1g(4, 4));
    EXPECT_TRUE(b->GetPixels_ie1g(18, 10));
  }
  {  // Iterations 0: nothing and no undo step
    auto b = make();
    auto proc = TRedarAzProc::CreateFromBitmap(b.get());
    proc->SetAutoUndo(true);
    proc->RemoveNoise(0, false);
    EXPECT_EQ(proc->UndoCount(), 0);
    EXPECT_TRUE(b->GetPixels_ie1g(4, 4));
  }
}

// The border never changes, and runs without a pass limit or with more
// passes than the pass stamps can number end with a changed picture.
TEST(RemoveNoise, BorderKeptAndLongRunsSettle) {
  for (int32_t iterations : {-1, 300}) {
    auto b = RandomBW(120, 90, 0.5, 7);
    auto before = Copy(b.get());
    IERemoveNoise(b.get(), true, true, false, 3, iterations);
    for (int32_t x = 0; x < 120; ++x) {
      EXPECT_EQ(b->GetPixels_ie1g(x, 0), before->GetPixels_ie1g(x, 0));
      EXPECT_EQ(b->GetPixels_ie1g(x, 89), before->GetPixels_ie1g(x, 89));
    }
    for (int32_t y = 0; y < 90; ++y) {
      EXPECT_EQ(b->GetPixels_ie1g(0, y), before->GetPixels_ie1g(0, y));
      EXPECT_EQ(b->GetPixels_ie1g(119, y), before->GetPixels_ie1g(119, y));
    }
    EXPECT_GT(Compare(b.get(), before.get()).pixels, 0);
  }
}

// The pass stamps are renewed before they meet: stamps that run out after a
// few passes give the same pictures as the full range, through runs that
// repeat a kind of pass as well as through alternating ones.
TEST(RemoveNoise, RenewedStampsGiveTheSamePicture) {
  for (uint32_t seed = 1; seed <= 6; ++seed)
    for (int32_t iterations : {3, 8, 40, -1}) {
      auto a = RandomBW(64, 48, 0.3 + 0.08 * seed, seed);
      auto b = Copy(a.get());
      const int32_t window = 3 + static_cast<int32_t>(seed % 3);
      IERemoveNoise(a.get(), true, seed % 3 != 0, seed % 2 == 0, window, iterations);
      IERemoveNoiseStamps(b.get(), true, seed % 3 != 0, seed % 2 == 0, window, iterations, 5);
      EXPECT_EQ(Compare(a.get(), b.get()).pixels, 0) << seed << " " << iterations;
    }
}

// The OFF fill's strictness and the window size: which white specks the
// first pass removes from a black field, and which black holes in a white
// field the second pass (the ON fill, the same whatever the strictness)
// fills.
TEST(RemoveNoise, StrictnessAndWindowSize) {
  struct Case {
    int32_t w, h;  // the speck (or hole)
    bool strict;
    int32_t window;
    bool speckGone, holeFilled;
  } const cases[] = {
      {1, 1, true, 3, true, true},     // eight neighbours of the other colour
      {2, 1, true, 3, false, true},    // seven OFF neighbours: not strict enough
      {2, 1, false, 3, true, true},    // more than five OFF
      {2, 2, false, 3, false, false},  // five without two corners of its own colour
      {2, 2, true, 4, true, true},     // a 2 x 2 core inside a ring of the other colour
      {3, 3, true, 4, false, false},
      {3, 3, true, 5, true, true},
      {3, 2, true, 5, false, true},    // no 3 x 3 core; its 2 x 2 cores see seven ON
      {3, 2, false, 5, true, true},    // ... which the plain OFF fill takes
  };
  for (const Case& c : cases)
    for (const bool hole : {false, true}) {
      auto b = BW(16, 16, hole);
      for (int32_t y = 6; y < 6 + c.h; ++y)
        for (int32_t x = 6; x < 6 + c.w; ++x) b->SetPixels_ie1g(x, y, !hole);
      IERemoveNoise(b.get(), true, c.strict, false, c.window, hole ? 2 : 1);
      int32_t left = 0;
      for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) left += b->GetPixels_ie1g(x, y) != hole;
      EXPECT_EQ(left == 0, hole ? c.holeFilled : c.speckGone)
          << c.w << "x" << c.h << " strict " << c.strict << " window " << c.window << " hole " << hole;
      if (left != 0) {
        EXPECT_EQ(left, c.w * c.h) << c.w << "x" << c.h << " hole " << hole;  // all or nothing
      }
    }
}
