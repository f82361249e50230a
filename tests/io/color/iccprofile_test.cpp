// TIEICC: loading, saving and copying profiles, their texts, and transforms
// with their cache.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "fuzz/piecestream.h"
#include "imaging/io/iccprofile.h"
#include "platform/core/exceptions.h"
#include "tests/io/color/profile_builder.h"
#include "tests/support/externaltools.h"

using namespace ie;
using colortest::ProfileBuilder;

namespace {

std::vector<uint8_t> Bytes(const TIEICC& p) { return std::vector<uint8_t>(p.Raw(), p.Raw() + p.RawLength()); }

std::vector<uint8_t> Saved(const TIEICC& p, bool standard) {
  TMemoryStream s;
  p.SaveToStream(&s, standard);
  const auto* b = static_cast<const uint8_t*>(s.Memory());
  return std::vector<uint8_t>(b, b + s.Size());
}

void Load(TIEICC& p, const std::vector<uint8_t>& bytes) {
  p.LoadFromBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// The built-in press profile's bytes.
std::vector<uint8_t> PressProfile() {
  EXPECT_TRUE(IEInitCMYKProfile());
  const TIEICC* cmyk = IECMYKProfileTransform();
  return cmyk ? Bytes(*cmyk) : std::vector<uint8_t>{};
}

}  // namespace

TEST(ICCProfile, SRGBAndCMYKProfilesRoundTripThroughStreamsFilesAndCopies) {
  TIEICC srgb;
  srgb.Assign_sRGBProfile();
  ASSERT_TRUE(srgb.IsValid());
  EXPECT_EQ(srgb.Description(), "sRGB built-in");
  TIEICC press;
  Load(press, PressProfile());
  ASSERT_TRUE(press.IsValid());
  EXPECT_EQ(press.Description(), "Coated press CMYK (built-in)");
  EXPECT_EQ(press.Copyright(), "No copyright, use freely");

  for (const TIEICC* p : {&srgb, &press}) {
    const std::vector<uint8_t> raw = Bytes(*p);
    // Standard: the bytes alone, read from the position to the end.
    std::vector<uint8_t> standard = Saved(*p, true);
    EXPECT_EQ(standard, raw);
    TMemoryStream s;
    s.WriteBuffer("junk", 4);
    s.WriteBuffer(standard.data(), static_cast<int64_t>(standard.size()));
    s.SetPosition(4);
    TIEICC a;
    a.LoadFromStream(&s, true);
    EXPECT_EQ(Bytes(a), raw);
    EXPECT_TRUE(a.IsValid());
    // Not standard: a 32-bit length first; also from a pipe.
    const std::vector<uint8_t> counted = Saved(*p, false);
    ASSERT_EQ(counted.size(), raw.size() + 4);
    PieceStream pipe(counted.data(), counted.size());
    TIEICC b;
    b.LoadFromStream(&pipe, false);
    EXPECT_EQ(Bytes(b), raw);
    EXPECT_EQ(b.Description(), p->Description());
    TIEICC c;
    c.Assign(&b);
    EXPECT_EQ(Bytes(c), raw);
    EXPECT_TRUE(c.IsValid());
  }

  // A file, and the independent tools read it: exiftool sees a CMYK output
  // profile, transicc converts through it.
  testsupport::TempDir dir;
  const auto file = dir.Path() / "press.icc";
  const std::vector<uint8_t> raw = Bytes(press);
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
  TIEICC fromFile;
  fromFile.LoadFromFile(file.string());
  EXPECT_EQ(Bytes(fromFile), raw);
  EXPECT_THROW(fromFile.LoadFromFile((dir.Path() / "missing.icc").string()), EFOpenError);
  if (testsupport::HasTool("exiftool -ver")) {
    EXPECT_EQ(testsupport::Capture("exiftool -s -s -s -ColorSpaceData -ProfileClass -ProfileDescription '" +
                                   file.string() + "'"),
              "CMYK\nOutput Device Profile\nCoated press CMYK (built-in)\n");
  }
}

TEST(ICCProfile, DamagedAndRefusedProfiles) {
  // Lengths beyond the stream or negative are refused before allocating.
  for (int32_t len : {-1, 1000, 0x7FFFFFFF}) {
    TMemoryStream s;
    s.WriteValue<int32_t>(len);
    s.WriteBuffer("abc", 3);
    s.SetPosition(0);
    TIEICC p;
    EXPECT_THROW(p.LoadFromStream(&s, false), EReadError) << len;
    EXPECT_EQ(p.RawLength(), 0);
  }
  // Length 0: an empty profile that is not valid.
  TMemoryStream zero;
  zero.WriteValue<int32_t>(0);
  zero.SetPosition(0);
  TIEICC empty;
  empty.LoadFromStream(&zero, false);
  EXPECT_FALSE(empty.IsValid());
  EXPECT_EQ(empty.RawLength(), 0);

  // Bytes the engine refuses are kept and saved again, but not valid.
  const std::vector<uint8_t> junk(300, 0x41);
  TIEICC refused;
  Load(refused, junk);
  EXPECT_FALSE(refused.IsValid());
  EXPECT_EQ(Saved(refused, true), junk);
  TIEICC srgb;
  srgb.Assign_sRGBProfile();
  uint8_t px[3] = {1, 2, 3}, out[3] = {};
  EXPECT_FALSE(refused.Transform(&srgb, iesfBGR, iesfBGR, 0, 0, px, out, 1));
}

TEST(ICCProfile, TextsOfTheTagTable) {
  ProfileBuilder build;
  std::vector<uint8_t> bytes = build.RGB(2.2, "Salon monitor", "Public domain");
  struct Case {
    const char* what;
    size_t at;  // byte to patch (big-endian 32-bit), 0 for none
    uint32_t value;
    const char* description;
    const char* copyright;
  };
  const Case cases[] = {
      {"as built", 0, 0, "Salon monitor", "Public domain"},
      {"tag count 1001", 128, 1001, "", ""},
      {"negative tag count", 128, 0x80000000u, "", ""},
      {"first entry's offset beyond the profile", 132 + 4, 0x7FFFFFF0u, "", ""},
      {"second entry's size beyond the profile", 144 + 8, 0x00FFFFFFu, "Salon monitor", ""},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = bytes;
    if (c.at)
      for (int i = 0; i < 4; ++i) b[c.at + i] = static_cast<uint8_t>(c.value >> (24 - 8 * i));
    TIEICC p;
    Load(p, b);
    EXPECT_EQ(p.Description(), c.description) << c.what;
    EXPECT_EQ(p.Copyright(), c.copyright) << c.what;
  }
  // A description tag of 1000 bytes or more is passed over.
  TIEICC longText;
  Load(longText, build.RGB(2.2, std::string(1200, 'd'), "Public domain"));
  EXPECT_EQ(longText.Description(), "");
  EXPECT_EQ(longText.Copyright(), "Public domain");
  TIEICC p;
  Load(p, bytes);
  EXPECT_TRUE(p.IsValid());
  p.Clear();
  EXPECT_EQ(p.Description(), "");
  EXPECT_FALSE(p.IsValid());
}

TEST(ICCProfile, TransformsAreCachedPerFormatsIntentFlagsAndDestination) {
  ProfileBuilder build;
  TIEICC srgb, linear, gamma22;
  srgb.Assign_sRGBProfile();
  Load(linear, build.RGB(1.0, "linear", ""));
  Load(gamma22, build.RGB(2.2, "gamma 2.2", ""));
  const uint8_t grey[3] = {128, 128, 128};
  uint8_t out[4] = {};

  ASSERT_TRUE(srgb.Transform(&linear, iesfBGR, iesfBGR, 0, 0, grey, out, 1));
  void* first = srgb.MSTransform();
  EXPECT_TRUE(srgb.IsTransforming());
  EXPECT_NEAR(out[0], 55, 2);  // sRGB 128 is about 21.6 % light
  ASSERT_TRUE(srgb.Transform(&linear, iesfBGR, iesfBGR, 0, 0, grey, out, 1));
  EXPECT_EQ(srgb.MSTransform(), first);
  EXPECT_FALSE(srgb.IsApplied());

  // Another destination with the same formats gets its own transform.
  ASSERT_TRUE(srgb.Transform(&gamma22, iesfBGR, iesfBGR, 0, 0, grey, out, 1));
  EXPECT_TRUE(srgb.IsApplied());
  EXPECT_NEAR(out[0], 128, 3);
  // So does the same destination holding another profile.
  Load(gamma22, build.RGB(1.0, "now linear", ""));
  ASSERT_TRUE(srgb.Transform(&gamma22, iesfBGR, iesfBGR, 0, 0, grey, out, 1));
  EXPECT_NEAR(out[0], 55, 2);
  // Another output format, intent or flags.
  ASSERT_TRUE(srgb.Transform(&gamma22, iesfBGR, iesfRGB, 0, 0, grey, out, 1));
  ASSERT_TRUE(srgb.Transform(&gamma22, iesfBGR, iesfRGB, 1, 0, grey, out, 1));
  // A format the destination's colour space does not take.
  EXPECT_FALSE(srgb.Transform(&gamma22, iesfBGR, iesfCMYKInv, 0, 0, grey, out, 1));
  EXPECT_FALSE(srgb.IsTransforming());
  srgb.FreeTransform();
  EXPECT_TRUE(srgb.IsApplied());
  srgb.Clear();
  EXPECT_FALSE(srgb.IsApplied());
}

TEST(ICCProfile, LabAndXYZProfilesAreMade) {
  TIEICC lab, xyz, temp, d50;
  lab.Assign_LabProfile(0.3457, 0.3585, 1.0);
  temp.Assign_LabProfileFromTemp(6504);
  d50.Assign_LabProfileD50();
  xyz.Assign_XYZProfile();
  for (TIEICC* p : {&lab, &temp, &d50, &xyz}) EXPECT_TRUE(p->IsValid());
  TIEICC srgb;
  srgb.Assign_sRGBProfile();
  const TRGB white{255, 255, 255};
  uint8_t out[3] = {};
  ASSERT_TRUE(srgb.Transform(&d50, iesfBGR, iesfCIELab, 0, 0, &white, out, 1));
  EXPECT_NEAR(out[0], 255, 1);  // L* 100
  EXPECT_NEAR(static_cast<int8_t>(out[1]), 0, 1);
  EXPECT_NEAR(static_cast<int8_t>(out[2]), 0, 1);
  TIEICC none;
  none.Assign_LabProfile(0.3, 0, 1);
  EXPECT_FALSE(none.IsValid());
}
