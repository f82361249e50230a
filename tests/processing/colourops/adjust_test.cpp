// Tone, colour and channel adjustments: the photo against an independent
// numpy model (tools/make_adjust_reference.py), the documented edge values,
// and the methods in the processor's frame.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "imaging/processing/proc.h"
#include "imaging/routines/adjust.h"
#include "tests/processing/proc/testview.h"
#include "tests/processing/resample/resample_test_util.h"

using namespace ie;
using namespace ietest;
using namespace ie::resample_test;

namespace {

// Each call decodes the file anew, so a case can adjust its copy in place without touching the
// next one.
std::unique_ptr<TIEBitmap> Photo() { return ReadPPM(TestData("photos/coffee_256x192.ppm")); }

// Count of channel values differing by more than maxDiff; fails when the sizes differ.
int64_t Mismatches(TIEBitmap* a, TIEBitmap* b, int maxDiff) {
  EXPECT_EQ(a->Width(), b->Width());
  EXPECT_EQ(a->Height(), b->Height());
  int64_t n = 0;
  for (int32_t y = 0; y < a->Height(); ++y)
    for (int32_t x = 0; x < a->Width(); ++x) {
      const TRGB p = a->GetPixels_ie24RGB(x, y), q = b->GetPixels_ie24RGB(x, y);
      // Channels are counted one by one, so a single pixel can add up to three. The bytes are
      // promoted to int before the subtraction, which lets the difference go negative and makes
      // the abs necessary. With maxDiff 0 any unequal value counts.
      n += std::abs(p.r - q.r) > maxDiff;
      n += std::abs(p.g - q.g) > maxDiff;
      n += std::abs(p.b - q.b) > maxDiff;
    }
  return n;
}

// One adjustment of the photo: file is the base name of the expected picture under photos/adjust,
// without the extension, and run changes the bitmap it is given in place.
struct PhotoCase {
  const char* file;
  std::function<void(TIEBitmap*)> run;
  bool exact;  // integer rule; otherwise single-precision weights may move a level by one
};

TEST(AdjustPhoto, MatchesIndependentModel) {
  // The abcs names carry percentages, while the function takes brightness and saturation as
  // factors of 256: 20 becomes 256 x 120 / 100 = 307 and -40 becomes 153, fractions dropped.
  // Contrast is passed as the plain percentage.
  const std::vector<PhotoCase> cases = {
      {"abcs_20_35_m40", [](TIEBitmap* b) { IEApplyBrightnessContrastSaturation(b, 307, 35, 153, nullptr, {}); }, true},
      {"abcs_m10_m60_60", [](TIEBitmap* b) { IEApplyBrightnessContrastSaturation(b, 230, -60, 409, nullptr, {}); },
       true},
      {"contrast2_1", [](TIEBitmap* b) { IEApplyContrast2(b, 1.0, nullptr, {}); }, false},
      {"contrast2_0_4", [](TIEBitmap* b) { IEApplyContrast2(b, 0.4, nullptr, {}); }, false},
      {"lumsat_0_7_0_3", [](TIEBitmap* b) { IEApplyLumSatHistogram(b, 0.7, 0.3, nullptr, {}); }, false},
      {"contrast3_80_m20_rb", [](TIEBitmap* b) { IEApplyContrast3(b, 80, -20, true, false, true, nullptr, {}); }, true},
      {"contrast3_m120_30", [](TIEBitmap* b) { IEApplyContrast3(b, -120, 30, true, true, true, nullptr, {}); }, true},
      {"saturation_60", [](TIEBitmap* b) { IEApplySaturation(b, 60, nullptr, {}); }, true},
      {"tint_75", [](TIEBitmap* b) { IEApplyTint(b, 75, nullptr, {}); }, true},
      {"intensity_30_200_60",
       [](TIEBitmap* b) { IEApplyIntensity(b, 30, 200, 60, false, true, true, false, nullptr, {}); }, true},
      {"intensity_50_180_m40_avg",
       [](TIEBitmap* b) { IEApplyIntensity(b, 50, 180, -40, true, true, true, true, nullptr, {}); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto photo = Photo();
    auto expected = ReadPPM(TestData(std::string("photos/adjust/") + c.file + ".ppm"));
    ASSERT_TRUE(photo && expected);
    c.run(photo.get());
    if (c.exact) {
      EXPECT_EQ(Mismatches(photo.get(), expected.get(), 0), 0);
    } else {
      // Two limits work together: no channel value may be off by more than one level, and fewer
      // than 30 of the 256 x 192 x 3 = 147456 values may be off at all. The second catches a
      // consistent rounding shift that the first would let through.
      EXPECT_EQ(Mismatches(photo.get(), expected.get(), 1), 0);
      EXPECT_LT(Mismatches(photo.get(), expected.get(), 0), 30);
    }
  }
}

// Every grey level 0..255 in one row, as (j, j, j).
std::unique_ptr<TIEBitmap> Ramp() {
  // Column and input level are the same number here, so after an adjustment column j holds the
  // output for level j.
  auto b = MakeBitmap(256, 1, ie24RGB);
  for (int j = 0; j < 256; ++j) b->SetPixels_ie24RGB(j, 0, TRGB{uint8_t(j), uint8_t(j), uint8_t(j)});
  return b;
}

// Reads red alone, which is enough where a grey pixel has its three channels treated alike.
int Level(TIEBitmap* b, int x) { return b->GetPixels_ie24RGB(x, 0).r; }

// Goes through the processor's method, which takes percentages, so the conversion to factors is
// covered as well as the arithmetic. The levels are read back from b itself: the processor works
// on the caller's bitmap, not on a copy.
TEST(AdjustBCS, DocumentedValuesThroughTheMethod) {
  struct Case {
    int bri, con, sat;
    std::vector<std::pair<int, int>> levels;  // input -> output
  };
  const std::vector<Case> cases = {
      {0, 0, 0, {{0, 0}, {1, 1}, {128, 128}, {255, 255}}},
      {-100, 0, 0, {{0, 1}, {128, 1}, {255, 1}}},
      {-10, 0, 0, {{255, 229}, {128, 115}, {1, 1}, {0, 0}}},
      {10, 0, 0, {{128, 140}, {255, 255}, {0, 0}}},
      {0, -100, 0, {{0, 170}, {255, 170}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bri << "," << c.con << "," << c.sat);
    auto b = Ramp();
    auto p = TRedarAzProc::CreateFromBitmap(b.get());
    p->AdjustBrightnessContrastSaturation(c.bri, c.con, c.sat);
    for (auto [in, out] : c.levels) EXPECT_EQ(Level(b.get(), in), out) << in;
  }
  // Contrast 100 is taken as 99.
  auto a = Ramp(), b = Ramp();
  // The factor 256 leaves brightness and saturation neutral, so contrast alone can make the two
  // ramps differ.
  IEApplyBrightnessContrastSaturation(a.get(), 256, 100, 256, nullptr, {});
  IEApplyBrightnessContrastSaturation(b.get(), 256, 99, 256, nullptr, {});
  EXPECT_EQ(Bytes(a.get()), Bytes(b.get()));
  // Saturation -100: grey of (R + G + B) div 3.
  auto c = MakeBitmap(1, 1, ie24RGB);
  // The sum is 201 + 100 + 10 = 311, and 311 div 3 = 103 with the remainder dropped. Three unequal
  // channels are used so that a weighted grey would give another result.
  c->SetPixels_ie24RGB(0, 0, TRGB{10, 100, 201});  // b, g, r
  IEApplyBrightnessContrastSaturation(c.get(), 256, 0, 0, nullptr, {});
  EXPECT_EQ(c->GetPixels_ie24RGB(0, 0), (TRGB{103, 103, 103}));
}

TEST(AdjustTables, ContrastPivotAndIntensityTent) {
  auto b = Ramp();
  // Level 100 is the pivot and keeps its value; other levels move away from it in proportion to
  // their distance.
  IEApplyContrast3(b.get(), 60, 0, true, true, true, nullptr, {});
  EXPECT_EQ(Level(b.get(), 100), 100);
  EXPECT_EQ(Level(b.get(), 110), 122);  // Trunc(10 x 2.2) + 100
  auto t = Ramp();
  // The gain climbs from the lower limit to the middle of the range and falls again. Here the
  // half-width is 5 and the step 50 / 5 = 10. Level 0 already gets one step, so the peak at level
  // 5 is 6 x 10 = 60, one step above the 50 asked for; level 10 still gets 10 and level 11
  // nothing.
  IEApplyIntensity(t.get(), 0, 10, 50, false, true, true, true, nullptr, {});
  const int gains[] = {10, 20, 30, 40, 50, 60, 50, 40, 30, 20, 10, 0};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(Level(t.get(), i), i + gains[i]) << i;
  // Limits outside 0..255 are clamped, not used as table indices.
  auto u = Ramp();
  IEApplyIntensity(u.get(), -40, 400, 30, false, true, true, true, nullptr, {});
  EXPECT_EQ(Level(u.get(), 0), 0);  // 0..255: a step of 30 / 127, truncated at level 0
  EXPECT_GT(Level(u.get(), 127), 127);
  // Preconditions: nothing changes.
  for (auto [lo, hi, ch] : std::vector<std::tuple<int, int, int>>{{255, 255, 10}, {5, 6, 10}, {0, 10, 0}, {9, 3, 5}}) {
    // The four rows are an empty range, a range one level wide (its half-width, 1 div 2, is 0), a
    // change of zero, and limits in reverse order.
    auto v = Ramp();
    IEApplyIntensity(v.get(), lo, hi, ch, false, true, true, true, nullptr, {});
    EXPECT_EQ(Bytes(v.get()), Bytes(Ramp().get()));
  }
}

TEST(AdjustChannels, ShiftChannelBothFormats) {
  auto b = Random24(20, 6, 7);
  auto orig = MakeBitmap(20, 6, ie24RGB);
  orig->Assign(b.get());
  // The arguments are the horizontal and vertical offset, the channel and the fill. A fill of -1
  // repeats the edge pixel, whereas 0 or more is written as a value. Channel 2 is red here because
  // TRGB is stored blue, green, red.
  IEApplyShiftChannel(b.get(), 10, 0, 2, -1, nullptr, {});
  auto z = MakeBitmap(20, 6, ie24RGB);
  z->Assign(orig.get());
  IEApplyShiftChannel(z.get(), 10, 0, 2, 0, nullptr, {});
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 20; ++x) {
      const TRGB o = orig->GetPixels_ie24RGB(x, y), s = b->GetPixels_ie24RGB(x, y), f = z->GetPixels_ie24RGB(x, y);
      EXPECT_EQ(s.g, o.g);
      EXPECT_EQ(s.b, o.b);
      // With an offset of 10, column 15 takes its red from column 5, and columns 0 to 9 repeat the
      // red of column 0.
      EXPECT_EQ(s.r, orig->GetPixels_ie24RGB(std::max(x - 10, 0), y).r);
      EXPECT_EQ(f.r, x < 10 ? 0 : orig->GetPixels_ie24RGB(x - 10, y).r);
    }
  // 48-bit: channel 2 is blue; shift up by 2 with fill 0x1234.
  auto w = MakeBitmap(3, 4, ie48RGB);
  // Each pixel encodes its own position, so a moved blue value shows where it came from. After the
  // shift row 1 holds 3000 + x, taken from row 3, and rows 2 and 3 have no source and get the
  // fill.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 3; ++x) *w->GetPPixels_ie48RGB(x, y) = TRGB48{uint16_t(x), uint16_t(y), uint16_t(1000 * y + x)};
  IEApplyShiftChannel(w.get(), 0, -2, 2, 0x1234, nullptr, {});
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 3; ++x) {
      const TRGB48 p = *w->GetPPixels_ie48RGB(x, y);
      EXPECT_EQ(p.r, x);
      EXPECT_EQ(p.g, y);
      EXPECT_EQ(p.b, y + 2 < 4 ? 1000 * (y + 2) + x : 0x1234);
    }
}

// The letters name the sources for blue, green and red, in that order. "RGB" therefore swaps red
// and blue, and "BGR" changes nothing. Case is ignored, 0 clears the channel, and an unknown
// letter or a missing position keeps the old value: "GxB" turns (10, 20, 30) into (20, 20, 10).
TEST(AdjustChannels, DisposeChannels) {
  const TRGB px{10, 20, 30};  // b, g, r
  struct Case {
    const char* dispo;
    TRGB out;
  };
  const std::vector<Case> cases = {
      {"BGR", {10, 20, 30}}, {"RGB", {30, 20, 10}}, {"rgb", {30, 20, 10}}, {"000", {0, 0, 0}},
      {"BBB", {10, 10, 10}}, {"R", {30, 20, 30}},   {"GxB", {20, 20, 10}},
  };
  for (const auto& c : cases) {
    auto b = MakeBitmap(2, 1, ie24RGB);
    b->SetPixels_ie24RGB(0, 0, px);
    IEApplyDisposeChannels(b.get(), c.dispo, nullptr, {});
    EXPECT_EQ(b->GetPixels_ie24RGB(0, 0), c.out) << c.dispo;
  }
  auto w = MakeBitmap(1, 1, ie48RGB);
  *w->GetPPixels_ie48RGB(0, 0) = TRGB48{3000, 2000, 1000};
  // TRGB48 is stored red first, yet the first letter still sets blue. Were the letters matched to
  // storage order, "RGB" would leave this pixel as it is.
  IEApplyDisposeChannels(w.get(), "RGB", nullptr, {});
  EXPECT_EQ(*w->GetPPixels_ie48RGB(0, 0), (TRGB48{1000, 2000, 3000}));
}

// The methods: selection-limited, undoable, progress rows, and the caption.
TEST(AdjustMethods, SelectionUndoAndProgress) {
  TestView view(1, 40, 30);
  view.IEBitmap()->Fill(0x404040);
  // Both corners belong to the selection, so it covers 10 x 10 pixels. The progress values checked
  // below depend on those ten rows.
  view.SelectRect(10, 5, 19, 14);
  TRedarAzProc proc(nullptr);
  proc.SetAttachedRedarAz(&view);
  // Has to be on before the adjustment runs, since Undo and the captions below need the entry that
  // the method saves.
  proc.SetAutoUndo(true);
  std::vector<int> per;
  proc.OnProgress = [&](TObject*, int32_t p) { per.push_back(p); };
  proc.AdjustBrightnessContrastSaturation(50, 0, 0);
  EXPECT_EQ(view.IEBitmap()->GetPixels_ie24RGB(12, 7).r, 95);  // (384 x 64 - 128) div 256
  // Same row, but left of the selection: the value must still be the fill, 0x40 = 64.
  EXPECT_EQ(view.IEBitmap()->GetPixels_ie24RGB(5, 7).r, 64);
  // The caption shows the percentages as the caller passed them, not the factors derived from
  // them.
  EXPECT_EQ(proc.GetUndoCaptions(0), "AdjustBrightnessContrastSaturation 50, 0, 0");
  ASSERT_GE(per.size(), 11u);
  EXPECT_EQ(per[0], 0);
  // Ten selected rows report in steps of 100 / 10, so the tenth call gives 90; a closing 100
  // follows, hence at least eleven calls.
  EXPECT_EQ(per[9], 90);
  EXPECT_EQ(per.back(), 100);
  proc.Undo();
  EXPECT_EQ(view.IEBitmap()->GetPixels_ie24RGB(12, 7).r, 64);
  proc.Contrast2(0.5);
  // A fractional argument is shown with two decimals, and the text argument further down keeps the
  // case it was typed in.
  EXPECT_EQ(proc.GetUndoCaptions(0), "Contrast2 0.50");
  proc.DisposeChannels("rgb");
  EXPECT_EQ(proc.GetUndoCaptions(0), "DisposeChannels rgb");
}

}  // namespace
