// Image analysis: histogram, colour count and equality metrics of the photo
// against numpy and scikit-image (tests/data/photos/adjust/coffee_analysis.txt,
// written by tools/make_adjust_reference.py), and the documented edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "imaging/processing/proc.h"
#include "imaging/routines/bwconvert.h"
#include "imaging/routines/analysis.h"
#include "imaging/routines/pixelhelpers.h"
#include "imaging/routines/tone.h"
#include "tests/processing/proc/testview.h"
#include "tests/support/externaltools.h"
#include "tests/support/failingreads.h"
#include "tests/support/temporaryfolder.h"
#include "tests/processing/resample/resample_test_util.h"

using namespace ie;
using namespace ietest;
using namespace ie::resample_test;

namespace {

// Expected results for the photo. Each hist row holds the counts of red, green, blue and grey for
// one level, and metrics maps a measure's name to its two values, in the order in which
// ComputeImageEquality returns them.
struct Reference {
  int64_t colors = 0;
  // Sized in advance so that the hist lines may come in any order; a level outside 0..255 makes
  // at() throw.
  std::vector<std::array<uint32_t, 4>> hist = std::vector<std::array<uint32_t, 4>>(256);
  std::map<std::string, std::pair<double, double>> metrics;
};

// The first word of a line decides how the rest is read: "colors" has one count, "hist" a level
// and four counts, and any other word is taken as a measure with two numbers. A file that cannot
// be opened gives an empty Reference, not an error.
Reference ReadReference() {
  Reference r;
  std::ifstream f(TestData("photos/adjust/coffee_analysis.txt"));
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream s(line);
    std::string key;
    s >> key;
    if (key == "colors") {
      s >> r.colors;
    } else if (key == "hist") {
      int i;
      s >> i;
      for (auto& c : r.hist.at(i)) s >> c;
    } else {
      s >> r.metrics[key].first >> r.metrics[key].second;
    }
  }
  return r;
}

std::unique_ptr<TIEBitmap> Photo() { return ReadPPM(TestData("photos/coffee_256x192.ppm")); }

TEST(AnalysisPhoto, HistogramColoursAndMetricsMatchReference) {
  const Reference ref = ReadReference();
  // Stops the test when the reference file is absent or its set of measures has changed. A blank
  // line would also trip it, because it adds an entry under an empty name.
  ASSERT_EQ(ref.metrics.size(), 5u);
  auto photo = Photo();
  ASSERT_TRUE(photo);
  auto p = TRedarAzProc::CreateFromBitmap(photo.get());
  THistogram h;
  p->GetHistogram(h);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(h[i].r, ref.hist[i][0]) << i;
    EXPECT_EQ(h[i].g, ref.hist[i][1]) << i;
    EXPECT_EQ(h[i].b, ref.hist[i][2]) << i;
    EXPECT_EQ(h[i].Gray, ref.hist[i][3]) << i;
  }
  EXPECT_EQ(p->CalcImageNumColors(), ref.colors);
  auto other = Photo();
  // Gamma is applied to red and blue of a second copy, so the two pictures differ while green
  // stays equal, and the histogram source remains untouched.
  IEApplyGammaCorrect24(other.get(), {iecRed, iecBlue}, 1.8, {}, nullptr);
  double v[10];
  EXPECT_FALSE(p->ComputeImageEquality(other.get(), v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]));
  const char* names[] = {"psnr", "mse", "rmse", "pae", "mae"};
  for (int i = 0; i < 5; ++i) {
    // The ten outputs come in pairs, two per measure: v[0] and v[1] belong to psnr, v[8] and v[9]
    // to mae.
    EXPECT_NEAR(v[2 * i], ref.metrics.at(names[i]).first, 1e-6) << names[i];
    EXPECT_NEAR(v[2 * i + 1], ref.metrics.at(names[i]).second, 1e-6) << names[i];
  }
}

TEST(AnalysisEquality, SelfAndMismatchedSizes) {
  auto photo = Photo();
  auto same = Photo();
  auto p = TRedarAzProc::CreateFromBitmap(photo.get());
  double v[10];
  EXPECT_TRUE(p->ComputeImageEquality(same.get(), v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]));
  // Identical pictures give 0 for each value, psnr included, although its formula has no finite
  // result when the error is 0.
  for (double x : v) EXPECT_EQ(x, 0);
  auto small = MakeBitmap(10, 10, ie24RGB);
  // The sevens are markers: with unequal sizes the method returns false and must leave its outputs
  // as they were.
  double u[10] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
  EXPECT_FALSE(p->ComputeImageEquality(small.get(), u[0], u[1], u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9]));
  for (double x : u) EXPECT_EQ(x, 7);
  EXPECT_DOUBLE_EQ(p->CompareWith(same.get(), nullptr), 1.0);
  EXPECT_DOUBLE_EQ(p->CompareHistogramWith(same.get(), iecmpRMSE, false), 1.0);
  EXPECT_DOUBLE_EQ(p->CompareHistogramWith(same.get(), iecmpHamming, true), 1.0);
  // Black against white: 0, and the difference image is all 255.
  auto black = MakeBitmap(4, 3, ie24RGB), white = MakeBitmap(4, 3, ie24RGB), diff = MakeBitmap(1, 1, ie8g);
  black->Fill(0);
  white->Fill(0xFFFFFF);
  // The difference bitmap starts as 1 x 1 and is resized to the compared pictures by the call.
  EXPECT_DOUBLE_EQ(IECompareImages(black.get(), white.get(), diff.get()), 0.0);
  EXPECT_EQ(diff->Width(), 4);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(diff->GetPixels_ie8(x, y), 255);
}

TEST(AnalysisMeasures, AveragesDominantColourDensityAndPlanes) {
  // Channel means of one black and one white pixel: 127, in several formats.
  for (TIEPixelFormat pf : {ie1g, ie8g, ie16g, ie24RGB, ie48RGB}) {
    // The mean is 255 / 2 = 127.5, truncated to 127. Black and white are exact in each of these
    // formats, so the result must not depend on the depth.
    auto b = MakeBitmap(2, 1, pf);
    b->SetPixels(0, 0, TRGB{0, 0, 0});
    b->SetPixels(1, 0, TRGB{255, 255, 255});
    int32_t r, g, bl;
    IECalcChannelAverages(b.get(), r, g, bl);
    EXPECT_EQ(r, 127) << int(pf);
    EXPECT_EQ(g, 127) << int(pf);
    EXPECT_EQ(bl, 127) << int(pf);
  }
  // 60 % red.
  auto c = MakeBitmap(10, 1, ie24RGB);
  c->Fill(0x00FF00);
  // Six of the ten pixels become red and four stay green, giving 60 percent.
  for (int x = 0; x < 6; ++x) c->SetPixels_ie24RGB(x, 0, TRGB{0, 0, 255});
  TRGB col;
  EXPECT_DOUBLE_EQ(TRedarAzProc::CreateFromBitmap(c.get())->GetDominantColor(col), 60);
  EXPECT_EQ(col, (TRGB{0, 0, 255}));
  auto bw = MakeBitmap(4, 1, ie1g);
  bw->SetPixels_ie1g(0, 0, true);
  bw->SetPixels_ie1g(1, 0, true);
  // Two of the four pixels are set, so black and white tie at 50 percent; white is the one
  // reported.
  EXPECT_DOUBLE_EQ(TRedarAzProc::CreateFromBitmap(bw.get())->GetDominantColor(col), 50);
  EXPECT_EQ(col, (TRGB{255, 255, 255}));
  EXPECT_EQ(TRedarAzProc::CreateFromBitmap(bw.get())->CalcImageNumColors(), 2);
  // Density profiles: the densest row and column scale to the norm.
  auto photo = Photo();
  auto p = TRedarAzProc::CreateFromBitmap(photo.get());
  // One entry per row in vert and one per column in horiz, for a 256 x 192 picture. The -1 shows
  // up in the minimum check if an entry of vert is not written.
  std::vector<int32_t> vert(192, -1), horiz(256, -1);
  p->CalcDensityHistogram(vert.data(), horiz.data(), 100, 50);
  EXPECT_EQ(*std::max_element(vert.begin(), vert.end()), 100);
  EXPECT_EQ(*std::max_element(horiz.begin(), horiz.end()), 50);
  EXPECT_GE(*std::min_element(vert.begin(), vert.end()), 0);
  // Planes: a negative channel index reads blue, not the byte before the pixel.
  std::unique_ptr<TIEBitmap> blue(p->GetRGBChannel(-3)), red(p->GetRGBChannel(7)), val(p->GetHSVChannel(2));
  ASSERT_TRUE(blue && red && val);
  const TRGB px = photo->GetPixels_ie24RGB(40, 30);
  EXPECT_EQ(blue->GetPixels_ie24RGB(40, 30), (TRGB{px.b, px.b, px.b}));
  EXPECT_EQ(red->GetPixels_ie24RGB(40, 30), (TRGB{px.r, px.r, px.r}));
  int32_t H, S, V;
  IERGBToHSV(px, H, S, V);
  // V runs from 0 to 99 and is stretched to a byte: 99 gives 255, and 50 gives 12750 div 99 = 128.
  EXPECT_EQ(val->GetPixels_ie24RGB(40, 30).g, static_cast<uint8_t>(V * 255 / 99));
  TIEBitmap h, s, v;
  p->GetHSVChannelAll(&h, &s, &v);
  // Asking for the three planes at once must give the same V plane as asking for it alone.
  EXPECT_EQ(v.GetPixels_ie24RGB(40, 30), val->GetPixels_ie24RGB(40, 30));
}

TEST(AnalysisSelection, AverageHistogramAndColoursFollowTheSelection) {
  TestView view(1, 20, 10);
  TIEBitmap* img = view.IEBitmap();
  img->Fill(0x000000);
  // Blue encodes the column and red the row, so no two pixels share a colour and the eight
  // selected ones must count as eight colours.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) img->SetPixels_ie24RGB(x, y, TRGB{uint8_t(x * 10), 0, uint8_t(y)});
  view.SelectRect(2, 3, 5, 4);  // 4 x 2 pixels
  TRedarAzProc proc(nullptr);
  proc.SetAttachedRedarAz(&view);
  EXPECT_EQ(proc.CalcAverageRGB(), (TRGB{35, 0, 3}));  // blue (20 + 30 + 40 + 50) / 4, red (3 + 4) / 2
  THistogram h;
  proc.GetHistogram(h);
  uint32_t total = 0;
  // Each pixel adds one to a grey entry, so the total is the number of pixels visited: 8 for the
  // selection, where the whole picture would give 200.
  for (const auto& e : h) total += e.Gray;
  EXPECT_EQ(total, 8u);
  EXPECT_EQ(h[0].g, 8u);
  EXPECT_EQ(proc.CalcImageNumColors(), 8);
}

}  // namespace

// The channel means of a picture kept in a temporary file, whose rows the
// file cannot give: the reading error with its reason, never mid-grey
// taken for the picture's means (nor a threshold computed from it).
TEST(ChannelAverages, ARowTheFileCannotGiveRaisesTheReason) {
  // Declared before the bitmap so that it is destroyed after it: the folder must outlive the
  // picture's file.
  testsupport::TTemporaryFolder temp;
  const std::string folder = temp.Folder();
  TIEBitmap b;
  // With a minimum of 0 even this small picture goes to a file. Both settings have to precede
  // Allocate, and the location is checked afterwards because the test means nothing for a picture
  // in memory.
  b.SetMinFileSize(0);
  b.SetLocation(ieFile);
  ASSERT_TRUE(b.Allocate(40, 30, ie24RGB));
  ASSERT_EQ(b.Location(), ieFile);
  b.Fill(0x204060);
  const std::vector<std::pair<const char*, std::function<void()>>> uses = {
      {"IECalcChannelAverages",
       [&] {
         int32_t r = 0, g = 0, bl = 0;
         IECalcChannelAverages(&b, r, g, bl);
       }},
      {"a threshold from the means",
       [&] {
         // The threshold of -1 asks for one computed from the channel means, so the reading error
         // has to pass through this second caller too.
         TIEBitmap bw;
         TProgressRec progress;
         IEThresholdTo1Bit(&b, &bw, -1, progress);
       }},
  };
  for (const auto& [what, use] : uses) {
    SCOPED_TRACE(what);
    // Reads a row while reading still works, so both uses start from the same state. The failure
    // set up next lasts until the end of the loop body, which lets this call succeed again in the
    // second round.
    b.GetScanLine(0);
    testsupport::TFailingReads eio(folder, 1);
    try {
      use();
      // Reached when use() returns normally. An exception of another type is not caught here and
      // fails the test by itself.
      ADD_FAILURE() << "nothing raised";
    } catch (const EReadError& e) {
      // The type alone is not enough: the message must carry the system's own text for the failed
      // read.
      EXPECT_NE(std::string(e.what()).find("Input/output error"), std::string::npos) << e.what();
    }
  }
}
