#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/processing/proc.h"
#include "imaging/routines/convolve.h"
#include "imaging/routines/graphfilter.h"
#include "platform/core/exceptions.h"
#include "tests/processing/filtermethods/filters_test_util.h"

using namespace ie;
using namespace ie::filters_test;

namespace {

// The library's start-up builds the filter presets.
class Filters : public ::testing::Test {
 protected:
  void SetUp() override { IELibraryInitialize(); }
  void TearDown() override { IELibraryFinalize(); }
};

const std::vector<double> kKernel5x3 = {1, -2, 3, 0, 1, 2, 4, 8, -1, 0, 0, 1, 2, 3, -1};

std::string TempName(const char* name) { return (std::filesystem::temp_directory_path() / name).string(); }

}  // namespace

// The whole photo through the component, on 1, 2 and 8 band threads and with
// the rows in a temporary file, against scipy's correlation with the border
// pixels repeated.
TEST_F(Filters, ConvolvePhotoMatchesTheReferenceOnAnyThreadCount) {
  auto expected = LoadPhoto("coffee_convolve5x3.ppm");
  ASSERT_FALSE(expected->IsEmpty());
  for (const int32_t threads : {1, 2, 8}) {
    Cores cores(threads);
    auto photo = LoadPhoto("coffee_256x192.ppm");
    ASSERT_FALSE(photo->IsEmpty());
    auto proc = TRedarAzProc::CreateFromBitmap(photo.get());
    proc->SetAutoUndo(true);
    std::vector<int32_t> progress;
    proc->OnProgress = [&](TObject*, int32_t p) { progress.push_back(p); };
    proc->Convolve(kKernel5x3, 5, 3, 1.0 / 21.0);
    EXPECT_EQ(FirstDifference(photo.get(), expected.get()), -1) << threads << " threads";
    EXPECT_EQ(proc->UndoCount(), 1);
    EXPECT_EQ(proc->GetUndoCaptions(0), "Convolve");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);
  }
  auto inFile = LoadPhoto("coffee_256x192.ppm", ieFile);
  IEConvolve(inFile.get(), kKernel5x3, 5, 3, 1.0 / 21.0, 0, 0, inFile->Width(), inFile->Height(), nullptr, nullptr);
  EXPECT_EQ(FirstDifference(inFile.get(), expected.get()), -1);
}

// The photo five times side by side (wider than the runs the rows are summed
// in): every column whose window stays inside its own copy gets the
// reference's value, on one and on four threads.
TEST_F(Filters, ConvolveWidePhotoMatchesTheReference) {
  auto expected = LoadPhoto("coffee_convolve5x3.ppm");
  auto photo = LoadPhoto("coffee_256x192.ppm");
  ASSERT_FALSE(expected->IsEmpty());
  ASSERT_FALSE(photo->IsEmpty());
  const int32_t w = photo->Width(), h = photo->Height(), copies = 5;
  for (const int32_t threads : {1, 4}) {
    Cores cores(threads);
    TIEBitmap wide;
    wide.SetLocation(ieMemory);
    wide.Allocate(w * copies, h, ie24RGB);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t k = 0; k < copies; ++k)
        std::memcpy(static_cast<uint8_t*>(wide.ScanLine(y)) + static_cast<size_t>(k * w) * 3, photo->ScanLine(y),
                    static_cast<size_t>(w) * 3);
    IEConvolve(&wide, kKernel5x3, 5, 3, 1.0 / 21.0, 0, 0, wide.Width(), h, nullptr, nullptr);
    int32_t wrong = 0;
    for (int32_t y = 0; y < h; ++y) {
      const auto* got = static_cast<const uint8_t*>(wide.ScanLine(y));
      const auto* want = static_cast<const uint8_t*>(expected->ScanLine(y));
      for (int32_t x = 0; x < w * copies; ++x)
        if (x % w >= 2 && x % w < w - 2)
          wrong += std::memcmp(got + 3 * x, want + 3 * (x % w), 3) != 0;
    }
    EXPECT_EQ(wrong, 0) << threads << " threads";
  }
}

// A rectangle changes only its own pixels but reads its neighbours, with the
// same results as the whole-image pass inside it.
TEST_F(Filters, ConvolveRectangleReadsOutsideWritesInside) {
  Cores cores(4);
  auto whole = LoadPhoto("coffee_convolve5x3.ppm");
  auto photo = LoadPhoto("coffee_256x192.ppm");
  auto original = CopyOf(photo.get());
  IEConvolve(photo.get(), kKernel5x3, 5, 3, 1.0 / 21.0, 40, 30, 200, 101, nullptr, nullptr);
  for (int32_t y = 0; y < photo->Height(); y += 7)
    for (int32_t x = 0; x < photo->Width(); x += 3) {
      const bool inside = x >= 40 && x < 200 && y >= 30 && y < 101;
      const TRGB want = (inside ? whole : original)->GetPixels_ie24RGB(x, y);
      const TRGB got = photo->GetPixels_ie24RGB(x, y);
      ASSERT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b) << x << "," << y;
    }
}

// Kernels that cannot be applied leave the image alone; a 1 x 1 kernel scales
// and clamps; a 3 x 3 mean counts the border pixels again at the border.
TEST_F(Filters, ConvolveKernelRules) {
  struct Case {
    const char* what;
    std::vector<double> kernel;
    int32_t w, h;
    double factor;
  };
  const Case unchanged[] = {{"factor 0", {1}, 1, 1, 0},
                            {"even width", {1, 1, 1, 1, 1, 1}, 2, 3, 1},
                            {"zero height", {1}, 1, 0, 1},
                            {"short kernel", {1, 1, 1, 1, 1, 1, 1, 1}, 3, 3, 1},
                            {"identity", {1}, 1, 1, 1}};
  auto photo = LoadPhoto("coffee_256x192.ppm");
  auto original = CopyOf(photo.get());
  for (const Case& c : unchanged) {
    IEConvolve(photo.get(), c.kernel, c.w, c.h, c.factor, 0, 0, 256, 192, nullptr, nullptr);
    EXPECT_EQ(FirstDifference(photo.get(), original.get()), -1) << c.what;
  }
  auto twice = Filled(3, 2, ie24RGB, 100);
  twice->SetPixels_ie24RGB(0, 0, TRGB{200, 1, 127});  // blue, green, red
  IEConvolve(twice.get(), std::vector<double>{1}, 1, 1, 2, 0, 0, 3, 2, nullptr, nullptr);
  const TRGB t = twice->GetPixels_ie24RGB(0, 0), u = twice->GetPixels_ie24RGB(2, 1);
  EXPECT_EQ((std::vector<int>{t.r, t.g, t.b, u.r}), (std::vector<int>{254, 2, 255, 200}));

  // Corner pixel 90 with its neighbours 0: the 3x3 mean at the corner counts
  // the corner four times (90 x 4 / 9 = 40); one step inside, once (10).
  auto mean = Filled(4, 4, ie24RGB, 0);
  mean->SetPixels_ie24RGB(0, 0, TRGB{90, 90, 90});
  IEConvolve(mean.get(), std::vector<double>(9, 1.0), 3, 3, 1.0 / 9, 0, 0, 4, 4, nullptr, nullptr);
  EXPECT_EQ(mean->GetPixels_ie24RGB(0, 0).g, 40);
  EXPECT_EQ(mean->GetPixels_ie24RGB(1, 1).g, 10);
  EXPECT_EQ(mean->GetPixels_ie24RGB(2, 2).g, 0);
}

// The "Emboss" preset on the photo, against scipy (absolute value of the sum).
TEST_F(Filters, FilterPresetOnPhotoMatchesTheReference) {
  auto expected = LoadPhoto("coffee_emboss.ppm");
  auto photo = LoadPhoto("coffee_256x192.ppm", ieFile);
  ASSERT_FALSE(expected->IsEmpty());
  auto proc = TRedarAzProc::CreateFromBitmap(photo.get());
  proc->SetAutoUndo(true);
  std::string name;
  IEGetFilterPresetName(3, name);
  EXPECT_EQ(name, "Emboss");
  proc->ApplyFilterPreset(3);
  EXPECT_EQ(FirstDifference(photo.get(), expected.get()), -1);
  EXPECT_EQ(proc->GetUndoCaptions(0), "ApplyFilter");
  EXPECT_THROW(proc->ApplyFilterPreset(9), EListError);
  EXPECT_THROW(proc->ApplyFilterPreset(-1), EListError);
}

// Small fixtures of the filter rules, in 24-bit and in the grey variant.
TEST_F(Filters, GraphFilterRules) {
  struct Case {
    const char* what;
    TGraphFilter filter;
    int32_t w, h;
    uint8_t centre;  // the middle pixel over a field of 100
    int32_t want;    // at the middle pixel
  };
  const TGraphFilter edges = IEGetFilterPreset(2);
  const Case cases[] = {
      {"None", IEGetFilterPreset(0), 3, 3, 37, 37},
      {"Edges on a flat area", edges, 3, 3, 100, 0},
      {"Edges, 10 brighter", edges, 3, 3, 110, 80},
      {"Edges, 10 darker", edges, 3, 3, 90, 80},
      {"negative divisor", {{{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}, -1}, 3, 3, 50, 0},
      {"one column: rows only", {{{0, 1, 0}, {0, 0, 0}, {0, 1, 0}}, 1}, 1, 3, 10, 200},
      {"one row: columns repeat", {{{0, 0, 0}, {1, 1, 1}, {0, 0, 0}}, 3}, 3, 1, 10, 70},
      {"huge weights clamp", {{{0, 0, 0}, {0, 2147483647, 0}, {0, 0, 0}}, 1}, 3, 3, 200, 255},
  };
  for (const Case& c : cases) {
    const int32_t cx = c.w / 2, cy = c.h / 2;
    auto rgb = Filled(c.w, c.h, ie24RGB, 100);
    rgb->SetPixels_ie24RGB(cx, cy, TRGB{c.centre, c.centre, c.centre});
    TProgressRec progress;
    IEApplyGraphFilter(rgb.get(), c.filter, 0, 0, c.w, c.h, progress);
    EXPECT_EQ(rgb->GetPixels_ie24RGB(cx, cy).r, c.want) << c.what;
    auto grey = Filled(c.w, c.h, ie8g, 100);
    static_cast<uint8_t*>(grey->ScanLine(cy))[cx] = c.centre;
    IEApplyGraphFilterGray(grey.get(), c.filter, 0, 0, c.w, c.h);
    EXPECT_EQ(static_cast<uint8_t*>(grey->ScanLine(cy))[cx], c.want) << c.what << " (grey)";
  }
  // Progress over ten rows ends a little over 100.
  auto ten = Filled(4, 10, ie24RGB, 9);
  TProgressRec progress;
  std::vector<int32_t> seen;
  progress.fOnProgress = [&](TObject*, int32_t p) { seen.push_back(p); };
  IEApplyGraphFilter(ten.get(), edges, 0, 0, 4, 10, progress);
  ASSERT_EQ(seen.size(), 10u);
  EXPECT_EQ(seen.front(), 10);
  EXPECT_EQ(seen.back(), 105);
}

TEST_F(Filters, PresetListAndText) {
  ASSERT_EQ(IEFilterPresetCount(), 9);
  const char* names[] = {"None",        "Blur",        "Edges",      "Emboss",    "High Pass 1",
                         "High Pass 2", "High Pass 3", "Low Pass 1", "Low Pass 2"};
  for (int32_t i = 0; i < 9; ++i) {
    std::string name;
    IEGetFilterPresetName(i, name);
    EXPECT_EQ(name, names[i]);
  }
  std::string text;
  IEFilterPresetDefaultName(9, text);
  EXPECT_EQ(text, "");
  IEGraphFilterToText(IEGetFilterPreset(8), text);
  EXPECT_EQ(text, "1/162/161/162/164/162/161/162/161/16");
  IEGraphFilterToText(IEGetFilterPreset(1), text);
  EXPECT_EQ(text.size(), 27u);
  EXPECT_EQ(IEGetFilterPreset(7).Divisor, 10);

  const int32_t added = IEAddFilterPreset(TGraphFilter{{{1, 0, 0}, {0, 0, 0}, {0, 0, -1}}, 2}, "Mine");
  EXPECT_EQ(added, 9);
  std::string name;
  IEGetFilterPresetName(9, name);
  EXPECT_EQ(name, "Mine");
  EXPECT_EQ(IEGetFilterPreset(9).Values[2][2], -1);
  EXPECT_THROW(IEGetFilterPreset(10), EListError);
  EXPECT_THROW(IEGetFilterPresetName(-1, name), EListError);
  // A new start-up gives the nine built-in presets again.
  IELibraryFinalize();
  IELibraryInitialize();
  EXPECT_EQ(IEFilterPresetCount(), 9);
}

TEST_F(Filters, UserFilterFile) {
  const std::string path = TempName("ie_filter_test.flt");
  const TGraphFilter mine{{{-1, 2, -3}, {4, 2147483647, 6}, {-2147483647 - 1, 8, 9}}, -7};
  IESaveGraphFilter(path, mine);
  ASSERT_EQ(std::filesystem::file_size(path), 43u);
  std::vector<char> bytes(43);
  std::ifstream(path, std::ios::binary).read(bytes.data(), 43);
  EXPECT_EQ((std::vector<int>{bytes[0], bytes[1], bytes[2], bytes[3], bytes[39]}), (std::vector<int>{1, 3, 3, -1, -7}));
  TGraphFilter back;
  IELoadGraphFilter(path, back);
  EXPECT_EQ(std::memcmp(&back, &mine, sizeof back), 0);

  // Another header, or a file cut short, leaves the record as it was.
  const TGraphFilter before = IEGetFilterPreset(8);
  for (const auto& [content, what] :
       {std::pair{std::string(bytes.begin(), bytes.end()).replace(2, 1, "\x04"), "header"},
        std::pair{std::string(bytes.begin(), bytes.begin() + 42), "short"}}) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    TGraphFilter f = before;
    IELoadGraphFilter(path, f);
    EXPECT_EQ(std::memcmp(&f, &before, sizeof f), 0) << what;
  }
  std::filesystem::remove(path);
  TGraphFilter f;
  EXPECT_THROW(IELoadGraphFilter(path, f), EFOpenError);
  EXPECT_THROW(IESaveGraphFilter(TempName("no_such_folder_ie/filter.flt"), mine), Exception);
}
