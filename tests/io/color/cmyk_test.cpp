// CMYK and RGB conversions: the plain formulas, the built-in press profile
// against LittleCMS's own transicc, the model's hooks (fills, pixels, format
// changes), whole-bitmap conversions, the colour-row converter and many
// threads converting at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "imaging/io/iccprofile.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/iounit.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/libinit.h"
#include "platform/core/exceptions.h"
#include "platform/graphics/colors.h"
#include "tests/io/color/profile_builder.h"
#include "tests/support/externaltools.h"

using namespace ie;

namespace {

// The library started for the length of a test, colour management as given.
class Library {
 public:
  // Registration alone does not give the model a converter: the hooks test registers, still gets
  // ENotImplemented, and only then builds this object. IERegisterIOUnits runs again there, so
  // repeated calls have to be harmless.
  explicit Library(bool managed = true) {
    IERegisterIOUnits();
    IELibraryInitialize();
    IEUseColorManagement = managed;
  }
  // Both switches are process-wide, so they go back to their defaults here; otherwise a test that
  // turned management off or input profiles on would change the results of the next one.
  // Finalizing also brings back the init count of 0 that the hooks test asserts.
  ~Library() {
    IEUseColorManagement = true;
    IEApplyInputICCProfile = false;
    IELibraryFinalize();
  }
};

// Packed CMYK is inverted: 255 is no ink and 0 is full ink. Adding 50 before the division rounds
// to nearest, so 35 % gives (8925 + 50) / 100 = 89 and is stored as 166.
TCMYK Ink(int c, int m, int y, int k) {  // ink percentages to packed CMYK
  auto b = [](int pct) { return static_cast<uint8_t>(255 - (pct * 255 + 50) / 100); };
  return TCMYK{b(c), b(m), b(y), b(k)};
}

// Parsing of a line stops at the first token that is not a number, and a line that starts with
// none adds no row. Callers therefore check the row count before pairing rows with their inputs by
// index.
std::vector<std::vector<double>> Numbers(const std::string& text) {
  std::vector<std::vector<double>> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::vector<double> row;
    for (double v; in >> v;) row.push_back(v);
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

// IEInitCMYKProfile must have succeeded first, because the profile pointer is used unchecked. The
// temporary stream is destroyed at the end of its statement, so the file is closed before transicc
// opens it.
std::string WritePressProfile(const std::filesystem::path& dir) {
  const TIEICC* p = IECMYKProfileTransform();
  const auto file = dir / "press.icc";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(p->Raw()), p->RawLength());
  return file.string();
}

}  // namespace

TEST(CMYKConversion, PlainFormulasWithoutColourManagement) {
  Library lib(false);
  struct ToRGB {
    TCMYK in;
    TRGB out;
  };
  // The last row follows ink * k / 255, truncated: y 200 * 128 / 255 = 100 becomes blue, m 64
  // gives green 32 and c 128 gives red 64.
  const ToRGB toRGB[] = {
      {{255, 255, 255, 255}, {255, 255, 255}},  // no ink: white
      {{255, 255, 255, 0}, {0, 0, 0}},          // full black
      {{0, 255, 255, 255}, {255, 255, 0}},      // full cyan: R 0, G and B 255 (TRGB is b, g, r)
      {{128, 64, 200, 128}, {100, 32, 64}},     // integer division
  };
  for (const auto& c : toRGB) EXPECT_EQ(IECMYKToRGB(c.in), c.out);
  struct ToCMYK {
    TRGB in;
    TCMYK out;
  };
  // Black takes the largest channel and the others are scaled by it: for b 10, g 20, r 40, k is
  // 40, m is 20 * 255 / 40 = 127 and y is 10 * 255 / 40 = 63. Pure black has a largest channel of
  // 0, which cannot be divided by, so its coloured inks are expected as 255, none.
  const ToCMYK toCMYK[] = {
      {{0, 0, 0}, {255, 255, 255, 0}},
      {{0, 128, 255}, {255, 128, 0, 255}},  // R 255, G 128, B 0
      {{10, 20, 40}, {255, 127, 63, 40}},
  };
  for (const auto& c : toCMYK) EXPECT_EQ(IERGBToCMYK(c.in), c.out);
  const uint8_t row[8] = {255, 255, 255, 255, 0, 255, 255, 255};
  uint8_t bgr[6] = {};
  IECMYKRowToBGR(row, bgr, 2);
  EXPECT_EQ(std::vector<uint8_t>(bgr, bgr + 6), (std::vector<uint8_t>{255, 255, 255, 255, 255, 0}));
}

// transicc evaluates the profiles in floating point; the conversions go through
// the engine's precalculated 8-bit transforms. CMYK to RGB agrees within 2
// levels.
TEST(CMYKConversion, PressProfileAgreesWithTransicc) {
  // Input from /dev/null makes the probe end at once instead of waiting for colours on the
  // terminal.
  if (!testsupport::HasTool("transicc -v0 -n < /dev/null")) GTEST_SKIP() << "transicc is not installed";
  Library lib;
  ASSERT_TRUE(IEInitCMYKProfile());
  testsupport::TempDir dir;
  const std::string profile = WritePressProfile(dir.Path());

  // Swatches in ink percentages: paper, the primaries, overprints, a skin
  // tone, a rich black.
  const int swatches[][4] = {{0, 0, 0, 0},    {100, 0, 0, 0},   {0, 100, 0, 0},    {0, 0, 100, 0},
                             {0, 0, 0, 100},  {100, 100, 0, 0}, {0, 100, 100, 0},  {100, 0, 100, 0},
                             {15, 35, 45, 0}, {50, 40, 40, 20}, {60, 50, 50, 100}, {5, 5, 5, 5}};
  std::string input;
  for (const auto& s : swatches) {
    const TCMYK k = Ink(s[0], s[1], s[2], s[3]);
    char line[128];
    // The percentages are worked back from the rounded bytes, so both sides convert the same
    // colour: 35 % is stored as 166 and sent as 34.9020, not 35.
    std::snprintf(line, sizeof line, "%.4f %.4f %.4f %.4f\n", (255 - k.c) / 2.55, (255 - k.m) / 2.55,
                  (255 - k.y) / 2.55, (255 - k.k) / 2.55);
    input += line;
  }
  // The input doubles as printf's format string, which works because it holds only digits, dots,
  // spaces and newlines, with no percent sign.
  const auto rows =
      Numbers(testsupport::Capture("printf '" + input + "' | transicc -n -t0 -i '" + profile + "' -o '*sRGB'"));
  ASSERT_EQ(rows.size(), std::size(swatches));
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& s = swatches[i];
    const TRGB ours = IECMYKToRGB(Ink(s[0], s[1], s[2], s[3]));
    EXPECT_NEAR(ours.r, rows[i][0], 2.0) << i;
    EXPECT_NEAR(ours.g, rows[i][1], 2.0) << i;
    EXPECT_NEAR(ours.b, rows[i][2], 2.0) << i;
  }
  // Paper is white and full black is dark.
  const TRGB paper = IECMYKToRGB(Ink(0, 0, 0, 0));
  EXPECT_GE(std::min({paper.r, paper.g, paper.b}), 250);
  const TRGB black = IECMYKToRGB(Ink(0, 0, 0, 100));
  EXPECT_LE(std::max({black.r, black.g, black.b}), 60);

  // And the other way: sRGB colours to ink, within 2.5 levels (transicc
  // evaluates the tables in floating point; we go through an 8-bit
  // precalculated grid, which puts about 2 % cyan and yellow in paper white).
  const TRGB colours[] = {{255, 255, 255}, {0, 0, 0}, {90, 140, 200}, {40, 60, 30}, {128, 128, 128}, {0, 200, 255}};
  input.clear();
  for (const TRGB& c : colours)
    input += std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b) + "\n";
  const auto inks =
      Numbers(testsupport::Capture("printf '" + input + "' | transicc -n -t0 -i '*sRGB' -o '" + profile + "'"));
  ASSERT_EQ(inks.size(), std::size(colours));
  for (size_t i = 0; i < inks.size(); ++i) {
    const TCMYK k = IERGBToCMYK(colours[i]);
    const uint8_t ours[4] = {k.c, k.m, k.y, k.k};
    // Both sides are brought to ink levels from 0 to 255: our bytes are inverted back, and
    // transicc's percentages are multiplied by 2.55, so 40 % becomes 102.
    for (int ch = 0; ch < 4; ++ch) EXPECT_NEAR(255 - ours[ch], inks[i][ch] * 2.55, 2.5) << i << " channel " << ch;
  }
}

// This has to start with the library down, so the Library object is created only after the two
// throwing calls.
TEST(CMYKConversion, ModelPixelsFillsAndFormatChangesGoThroughTheHooks) {
  // Without input/output started the model has no converter.
  ASSERT_EQ(IELibraryInitCount(), 0);
  IERegisterIOUnits();
  EXPECT_THROW(IECMYKToRGB(TCMYK{}), ENotImplemented);
  EXPECT_THROW(IERGBToCMYK(TRGB{}), ENotImplemented);

  Library lib;
  const TRGB skin{110, 150, 210};  // b, g, r
  TIEBitmap bmp(5, 4, ieCMYK);
  bmp.Fill(plat::RGB(skin.r, skin.g, skin.b));
  const TCMYK stored = IERGBToCMYK(skin);
  // Pixel (4, 3) is the far corner of the 5 by 4 bitmap, so the fill must have reached the last
  // row and column.
  EXPECT_EQ(bmp.GetPixels_ieCMYK(4, 3), stored);
  const TRGB back = bmp.GetPixels(2, 1);
  EXPECT_EQ(back, IECMYKToRGB(stored));
  // The trip through ink loses some colour, so the original is matched only loosely, while the
  // line before demands exact agreement with the converter.
  EXPECT_NEAR(back.r, skin.r, 12);
  EXPECT_NEAR(back.g, skin.g, 12);
  EXPECT_NEAR(back.b, skin.b, 12);

  bmp.SetPixels(0, 0, TRGB{0, 0, 0});
  bmp.SetPixelFormat(ie24RGB);
  ASSERT_EQ(bmp.PixelFormat(), ie24RGB);
  EXPECT_EQ(bmp.GetPixels_ie24RGB(3, 2), IECMYKToRGB(stored));
  EXPECT_LE(bmp.GetPixels_ie24RGB(0, 0).g, 40);
  bmp.SetPixelFormat(ieCMYK);
  // The expected value repeats the whole chain, ink to RGB to ink, because a second conversion
  // need not return the ink first stored.
  EXPECT_EQ(bmp.GetPixels_ieCMYK(3, 2), IERGBToCMYK(IECMYKToRGB(stored)));
}

TEST(CMYKConversion, WholeBitmapConversionsThroughProfiles) {
  Library lib;
  ASSERT_TRUE(IEInitCMYKProfile());
  TIEICC srgb, press, lab;
  srgb.Assign_sRGBProfile();
  press.Assign(IECMYKProfileTransform());
  lab.Assign_LabProfileD50();

  TIEBitmap mono(8, 2, ie1g);
  // A one-bit bitmap is refused, and a refusal must leave its pixel format as it was.
  EXPECT_FALSE(srgb.ConvertBitmap(&mono, ieCMYK, &press));
  EXPECT_EQ(mono.PixelFormat(), ie1g);

  // ConvertBitmap changes the bitmap it is given, so each conversion starts from a fresh one:
  // white, with a single orange pixel at (1, 1).
  auto source = [] {
    auto b = std::make_unique<TIEBitmap>(3, 2, ie24RGB);
    b->Fill(plat::RGB(255, 255, 255));
    b->SetPixels_ie24RGB(1, 1, TRGB{30, 140, 200});
    return b;
  };
  auto toCMYK = source();
  ASSERT_TRUE(srgb.ConvertBitmap(toCMYK.get(), ieCMYK, &press));
  ASSERT_EQ(toCMYK->PixelFormat(), ieCMYK);
  // Exact equality ties the bitmap path to the single-pixel converter; both must give the same
  // bytes for the same colour.
  EXPECT_EQ(toCMYK->GetPixels_ieCMYK(1, 1), IERGBToCMYK(TRGB{30, 140, 200}));

  auto toLab = source();
  ASSERT_TRUE(srgb.ConvertBitmap(toLab.get(), ieCIELab, &lab));
  ASSERT_EQ(toLab->PixelFormat(), ieCIELab);
  const auto* labRow = static_cast<const TCIELab*>(toLab->GetScanLine(0));
  EXPECT_NEAR(labRow[0].l, 255, 1);
  EXPECT_NEAR(labRow[0].a, 0, 1);
  const TCIELab orange = static_cast<const TCIELab*>(toLab->GetScanLine(1))[1];
  EXPECT_GT(orange.a, 10);  // reddish
  EXPECT_GT(orange.b, 30);  // yellowish

  auto to48 = source();
  ASSERT_TRUE(srgb.ConvertBitmap(to48.get(), ie48RGB, &srgb));
  ASSERT_EQ(to48->PixelFormat(), ie48RGB);
  const TRGB48 w = static_cast<const TRGB48*>(to48->GetScanLine(1))[1];
  // Widening 8 bits to 16 multiplies by 257 (65535 / 255), so 200 becomes 51400. The tolerance of
  // 300 is little more than one 8-bit step.
  EXPECT_NEAR(w.r, 200 * 257, 300);
  EXPECT_NEAR(w.g, 140 * 257, 300);
  EXPECT_NEAR(w.b, 30 * 257, 300);

  // In place, a row format wider than the bitmap's rows is refused.
  auto inPlace = source();
  // BGR takes three bytes a pixel and CMYK four. The next call keeps the pixel size and uses sRGB
  // on both sides, so only the channel order changes.
  EXPECT_FALSE(srgb.Apply2(inPlace.get(), iesfBGR, iesfCMYKInv, &press, 0, 0));
  EXPECT_TRUE(srgb.Apply2(inPlace.get(), iesfBGR, iesfRGB, &srgb, 0, 0));
  EXPECT_EQ(inPlace->GetPixels_ie24RGB(1, 1), (TRGB{200, 140, 30}));
}

TEST(CMYKConversion, ColourRowConverterFallbacksAndProfiles) {
  Library lib(false);
  struct Case {
    const char* what;
    int32_t in, out;
    std::vector<uint8_t> row, expected;
  };
  // 48-bit samples keep just their high byte: 0x1234 gives 0x12, and 0x00FF gives 0 rather than
  // rounding up. Six-byte CMYK is not inverted, so 255 there is full cyan, and its last two bytes
  // do not affect the result.
  const Case cases[] = {
      {"RGB to BGR", iesfRGB, iesfBGR, {10, 20, 30}, {30, 20, 10}},
      {"BGR copy", iesfBGR, iesfBGR, {1, 2, 3}, {1, 2, 3}},
      {"BGR to CMYK", iesfBGR, iesfCMYKInv, {0, 128, 255}, {255, 128, 0, 255}},
      {"BGR to grey", iesfBGR, iesfGray, {0, 0, 255}, {53}},
      {"inverted CMYK to BGR", iesfCMYKInv, iesfBGR, {255, 255, 255, 0}, {0, 0, 0}},
      {"six-byte CMYK to BGR", iesfCMYK6, iesfBGR, {255, 0, 0, 0, 9, 9}, {255, 255, 0}},
      {"Lab to BGR", iesfCIELab, iesfBGR, {255, 0, 0}, {255, 255, 255}},
      {"48-bit to BGR", iesfRGB48, iesfBGR, {0x34, 0x12, 0xCD, 0xAB, 0xFF, 0x00}, {0x00, 0xAB, 0x12}},
      {"48-bit big-endian to BGR", iesfRGB48BE, iesfBGR, {0x12, 0x34, 0xAB, 0xCD, 0x00, 0xFF}, {0x00, 0xAB, 0x12}},
      {"YCbCr to BGR", iesfThreeChannel, iesfBGR, {128, 128, 128}, {128, 128, 128}},
      {"grey has no plain conversion", iesfGray, iesfBGR, {77}, {7, 7, 7}},
  };
  for (const Case& c : cases) {
    // Prefilling with 7 exposes a converter that writes nothing, which is what the grey case
    // expects.
    std::vector<uint8_t> out(c.expected.size(), 7);
    IEConvertColorRow(c.row.data(), c.in, out.data(), nullptr, 1, c.out);
    EXPECT_EQ(out, c.expected) << c.what;
  }

  // Through the input profile into the output profile (sRGB), when asked.
  colortest::ProfileBuilder build;
  const std::vector<uint8_t> linear = build.RGB(1.0, "linear", "");
  TIOParamsVals params(nullptr);
  params.InputICCProfile()->LoadFromBuffer(linear.data(), static_cast<int32_t>(linear.size()));
  const uint8_t grey[3] = {128, 128, 128};
  uint8_t out[3] = {};
  IEConvertColorRow(grey, iesfBGR, out, &params, 1, iesfBGR);
  EXPECT_EQ(out[0], 128);  // not asked: a copy
  // Colour management is still off here, so this switch alone sends the row through the profiles.
  IEApplyInputICCProfile = true;
  IEConvertColorRow(grey, iesfBGR, out, &params, 1, iesfBGR);
  EXPECT_NEAR(out[0], 188, 2);                // linear 50 % in sRGB
  // FreeTransform leaves the profile marked as applied, so the same call now copies the row
  // instead of converting the colours a second time.
  params.InputICCProfile()->FreeTransform();  // the image went through it
  IEConvertColorRow(grey, iesfBGR, out, &params, 1, iesfBGR);
  EXPECT_EQ(out[0], 128);
}

TEST(CMYKConversion, EightThreadsConvertAtOnceFromTheFirstUse) {
  Library lib;
  constexpr int kColours = 2000;
  std::vector<TCMYK> cmyk(kColours);
  std::vector<TRGB> rgb(kColours);
  for (int i = 0; i < kColours; ++i) {
    // The casts wrap modulo 256, and the odd multipliers take every channel through all byte
    // values: i = 300 gives c = 2100 mod 256 = 52.
    cmyk[i] = TCMYK{static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i * 13), static_cast<uint8_t>(i * 29),
                    static_cast<uint8_t>(255 - i % 256)};
    rgb[i] = TRGB{static_cast<uint8_t>(i * 3), static_cast<uint8_t>(i * 11), static_cast<uint8_t>(i * 17)};
  }
  std::vector<TRGB> wantRGB(kColours);
  std::vector<TCMYK> wantCMYK(kColours);
  // The reference results are computed on one thread, before any other exists.
  for (int i = 0; i < kColours; ++i) wantRGB[i] = IECMYKToRGB(cmyk[i]), wantCMYK[i] = IERGBToCMYK(rgb[i]);

  // Drop the prepared profiles so the threads race to prepare them.
  IEFreeColorManagement();
  IEInitColorManagement();
  // Each thread counts in its own element, so no lock is needed, and the counts are read only
  // after the joins.
  std::vector<int> wrong(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      std::vector<uint8_t> row(kColours * 3);
      for (int round = 0; round < 3; ++round) {
        // Stepping by 3 from t makes threads 0, 3 and 6 convert largely the same colours at once,
        // and likewise the other groups.
        for (int i = t; i < kColours; i += 3) {
          wrong[t] += !(IECMYKToRGB(cmyk[i]) == wantRGB[i]);
          wrong[t] += !(IERGBToCMYK(rgb[i]) == wantCMYK[i]);
        }
        IECMYKRowToBGR(cmyk.data(), row.data(), kColours);
        // The byte comparison relies on TRGB being three packed bytes in b, g, r order, the layout
        // IECMYKRowToBGR writes.
        wrong[t] += std::memcmp(row.data(), wantRGB.data(), row.size()) != 0;
      }
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}
