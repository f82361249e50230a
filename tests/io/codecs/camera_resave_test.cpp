// Photos made camera-like with exiftool (GPS without a version, the
// interoperability directory, PrintIM, sensitivity tags, a thumbnail, IPTC
// records in a Photoshop block with other resources, colour profiles),
// loaded and saved by the component: exiftool finds every value again,
// nothing that was not there, and no warning the original did not have.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "imaging/io/redarazio.h"
#include "tests/io/codecs/codecs_fixture.h"
#include "tests/support/externaltools.h"

using namespace ie;
using testsupport::Capture;

namespace {

bool ToolRuns(const std::string& Command) { return std::system((Command + " > /dev/null 2>&1").c_str()) == 0; }

// exiftool's validation warnings of a file, one per line.
std::set<std::string> ValidationWarnings(const std::filesystem::path& File) {
  std::set<std::string> out;
  std::istringstream lines(Capture("exiftool -validate -warning -a -s -s -s '" + File.string() + "' 2>/dev/null"));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line.find("Warning") == std::string::npos && line != "OK") out.insert(line);
  return out;
}

// "Group:Name=value" lines of the named tags (numbers as numbers).
std::string TagLines(const std::filesystem::path& File, const std::string& Names) {
  return Capture("exiftool -n -a -G1 -s -s -f " + Names + " '" + File.string() + "' 2>/dev/null");
}

// Loads Source and saves it as Target with the component; Edit changes the
// parameters in between.
template <typename F>
void ResaveWithComponent(const std::filesystem::path& Source, const std::filesystem::path& Target, F Edit) {
  TIEBitmap image;
  auto io = TRedarAzIO::CreateFromBitmap(&image);
  io->LoadFromFile(Source.string(), -1);
  ASSERT_FALSE(io->Aborting());
  Edit(io->Params());
  io->SaveToFile(Target.string(), -1);
  ASSERT_FALSE(io->Aborting());
}
void ResaveWithComponent(const std::filesystem::path& Source, const std::filesystem::path& Target) {
  ResaveWithComponent(Source, Target, [](TIOParamsVals&) {});
}

// The warnings of After that Before does not have.
std::set<std::string> WarningsAdded(const std::filesystem::path& Before, const std::filesystem::path& After) {
  std::set<std::string> added;
  const std::set<std::string> before = ValidationWarnings(Before);
  for (const std::string& w : ValidationWarnings(After))
    if (!before.count(w)) added.insert(w);
  return added;
}

std::string JoinedLines(const std::set<std::string>& Lines) {
  std::string s;
  for (const std::string& l : Lines) s += l + "\n";
  return s;
}

}  // namespace

class CameraResave : public WithCodecs {
 protected:
  void SetUp() override {
    WithCodecs::SetUp();
    if (!testsupport::HasTool("exiftool -ver") || !testsupport::HasTool("convert -version"))
      GTEST_SKIP() << "exiftool and ImageMagick are needed";
  }
  std::filesystem::path Path(const char* Name) const { return dir.Path() / Name; }
  // A small photo in Format with a gradient (so no writer makes it bilevel).
  std::filesystem::path Picture(const char* Name, const std::string& Options = "") const {
    const std::filesystem::path p = Path(Name);
    EXPECT_TRUE(ToolRuns("convert -size 32x24 gradient:red-blue " + Options + " '" + p.string() + "'"));
    return p;
  }
  void Exiftool(const std::filesystem::path& File, const std::string& Arguments) const {
    ASSERT_TRUE(ToolRuns("exiftool -q -n -overwrite_original " + Arguments + " '" + File.string() + "'")) << Arguments;
  }
};

// What a camera (and later editing) leaves in a JPEG, as exiftool writes it
// in a big-endian EXIF block: its GPS directory without a version.
constexpr const char* kCameraTags =
    "-Make=NIKON '-Model=COOLPIX P6000' -EXIF:XResolution=300 -EXIF:YResolution=300 -EXIF:ResolutionUnit=2 "
    "-ExifImageWidth=32 -ExifImageHeight=24 -ExposureTime=0.004 '-DateTimeOriginal=2024:05:06 07:08:09' "
    "-GPSLatitude=43.467447 -GPSLatitudeRef=N -GPSLongitude=11.88 -GPSLongitudeRef=E -GPSVersionID= "
    "-InteropIndex=R98 -InteropVersion=0100 -CustomRendered=0 -SensitivityType=2 -ISOSpeed=100 -ISO=100 "
    "-ColorSpace=1 -IPTC:ApplicationRecordVersion=4 -IPTC:Keywords=salon -IPTC:By-line=Ann "
    "-Photoshop:CopyrightFlag=1 -Photoshop:URL=http://example.com/ -XMP:Title=Salon";

constexpr const char* kKeptTags =
    "-GPSVersionID -GPSLatitude -GPSLongitude -GPSLatitudeRef -GPSLongitudeRef -GPSAltitude -GPSAltitudeRef "
    "-GPSTimeStamp -GPSDateStamp -GPSSpeed -GPSImgDirection -InteropIndex -InteropVersion -CustomRendered "
    "-SensitivityType -ISOSpeed -ComponentsConfiguration -ExifVersion -FlashpixVersion -ColorSpace -PrintIMVersion "
    "-ApplicationRecordVersion -Keywords -By-line -CopyrightFlag -URL -XMP:Title -IFD1:XResolution -IFD1:Compression "
    "-IFD1:StripOffsets -IFD1:ImageWidth -IFD1:SubfileType";

TEST_F(CameraResave, JpegKeepsItsTagsAndGainsNoWarning) {
  const std::filesystem::path original = Picture("camera.jpg", "-quality 90"), thumb = Picture("thumb.jpg", "-resize 8x6");
  {
    std::ofstream(Path("printim.bin"), std::ios::binary) << std::string("PrintIM\0" "0300\0\0\0\0", 16);
  }
  Exiftool(original, std::string(kCameraTags) + " '-ThumbnailImage<=" + thumb.string() + "' '-PrintIM<=" +
                         Path("printim.bin").string() + "'");
  Exiftool(original, "-IPTCDigest=new");
  const std::filesystem::path resaved = Path("resaved.jpg");
  ResaveWithComponent(original, resaved);
  const std::string before = TagLines(original, kKeptTags), after = TagLines(resaved, kKeptTags);
  // The version the file lacked is added (so exiftool's warning about it
  // goes); everything else reads as before.
  EXPECT_NE(before.find("[] GPSVersionID: -"), std::string::npos) << before;
  EXPECT_NE(after.find("[GPS] GPSVersionID: 2 2 0 0"), std::string::npos) << after;
  std::istringstream a(after), b(before);
  for (std::string la, lb; std::getline(a, la) && std::getline(b, lb);)
    if (lb.find("GPSVersionID") == std::string::npos) {
      EXPECT_EQ(la, lb);
    }
  EXPECT_NE(after.find("[GPS] GPSLatitude: 43.467447"), std::string::npos) << after;
  EXPECT_NE(after.find("[IFD1] XResolution: 72"), std::string::npos) << after;
  EXPECT_EQ(Capture("exiftool -b -ThumbnailImage '" + resaved.string() + "' | identify -format '%m %w %h' -"),
            "JPEG 8 6");
  EXPECT_EQ(WarningsAdded(original, resaved), std::set<std::string>{}) << JoinedLines(ValidationWarnings(resaved));
  EXPECT_EQ(ValidationWarnings(resaved), std::set<std::string>{});
}

TEST_F(CameraResave, TiffKeepsItsTagsAndGainsNoWarning) {
  const std::filesystem::path original = Picture("camera.tif", "-compress none");
  // A TIFF page with EXIF and GPS (no version) directories, IPTC of record
  // version 4 and no page number.
  Exiftool(original,
           "-PageNumber= -Make=NIKON -ExposureTime=0.01 -ExifVersion=0230 -FlashpixVersion=0100 -ColorSpace=1 "
           "-CustomRendered=0 -SensitivityType=2 -ISOSpeed=100 -GPSLatitude=43.467447 -GPSLatitudeRef=N "
           "-GPSVersionID= -IPTC:ApplicationRecordVersion=4 -IPTC:Keywords=salon");
  const std::filesystem::path resaved = Path("resaved.tif");
  ResaveWithComponent(original, resaved);
  const char* names =
      "-PageNumber -Make -ExposureTime -CustomRendered -SensitivityType -ISOSpeed -GPSLatitude -GPSLatitudeRef "
      "-GPSAltitude -GPSTimeStamp -ApplicationRecordVersion -Keywords";
  EXPECT_EQ(TagLines(resaved, names), TagLines(original, names));
  EXPECT_EQ(WarningsAdded(original, resaved), std::set<std::string>{}) << JoinedLines(ValidationWarnings(resaved));
}

TEST_F(CameraResave, EditedIPTCKeepsThePhotoshopResourcesAndSaysUTF8) {
  const std::filesystem::path original = Picture("camera.jpg");
  Exiftool(original, kCameraTags);
  Exiftool(original, "-IPTCDigest=new");
  const char* names = "-IPTC:all -CopyrightFlag -URL -XMP:Title";
  // One keyword more, through the save and through injection.
  const std::filesystem::path saved = Path("saved.jpg"), injected = Path("injected.jpg");
  ResaveWithComponent(original, saved, [](TIOParamsVals& p) { p.IPTC_Info()->AddStringItem(2, 25, "M\xC3\xBCller"); });
  std::filesystem::copy_file(original, injected);
  {
    TIEBitmap image;
    auto io = TRedarAzIO::CreateFromBitmap(&image);
    io->Params().IPTC_Info()->AddStringItem(2, 25, "salon");
    io->Params().IPTC_Info()->AddStringItem(2, 25, "M\xC3\xBCller");
    ASSERT_TRUE(io->InjectJpegIPTC(injected.string()));
  }
  for (const std::filesystem::path& f : {saved, injected}) {
    SCOPED_TRACE(f.filename().string());
    const std::string tags = TagLines(f, names);
    EXPECT_NE(tags.find("[Photoshop] CopyrightFlag: 1"), std::string::npos) << tags;
    EXPECT_NE(tags.find("[Photoshop] URL: http://example.com/"), std::string::npos) << tags;
    EXPECT_NE(tags.find("[IPTC] Keywords: salon, M\xC3\xBCller"), std::string::npos) << tags;
    EXPECT_NE(tags.find("[IPTC] CodedCharacterSet: .%G"), std::string::npos) << tags;  // ESC % G
    EXPECT_NE(tags.find("[XMP-dc] Title: Salon"), std::string::npos) << tags;
    // The IPTC digest follows the records.
    EXPECT_EQ(WarningsAdded(original, f), std::set<std::string>{}) << JoinedLines(ValidationWarnings(f));
    EXPECT_EQ(Capture("exiftool -warning -s -s -s '" + f.string() + "'"), "");
  }
  EXPECT_NE(TagLines(saved, names).find("[IPTC] ApplicationRecordVersion: 4"), std::string::npos);
}

TEST_F(CameraResave, ColourProfilesGoWhereverTheFormatHoldsOne) {
  // The colour engine's sRGB profile stands for any profile: what the
  // source carries comes out byte for byte.
  TIEICC srgb;
  srgb.Assign_sRGBProfile();
  ASSERT_GT(srgb.RawLength(), 0);
  {
    std::ofstream(Path("profile.icc"), std::ios::binary)
        .write(reinterpret_cast<const char*>(srgb.Raw()), srgb.RawLength());
  }
  const std::string profile = testsupport::ReadAll(Path("profile.icc"));
  for (const char* source : {"source.png", "source.tif", "source.jpg"}) {
    const std::filesystem::path s = Picture(source, std::string(" -profile '") + Path("profile.icc").string() + "'");
    ASSERT_EQ(Capture("exiftool -b -ICC_Profile '" + s.string() + "' 2>/dev/null"), profile) << source;
    for (const char* target : {"out.png", "out.jpg", "out.tif"}) {
      SCOPED_TRACE(std::string(source) + " -> " + target);
      const std::filesystem::path t = Path(target);
      std::filesystem::remove(t);
      ResaveWithComponent(s, t);
      EXPECT_EQ(Capture("exiftool -b -ICC_Profile '" + t.string() + "' 2>/dev/null"), profile);
      EXPECT_EQ(WarningsAdded(s, t), std::set<std::string>{}) << JoinedLines(ValidationWarnings(t));
    }
  }
}

TEST_F(CameraResave, EXIFMadeFromScratchHasTheTagsAJpegNeeds) {
  const std::filesystem::path original = Picture("plain.jpg"), saved = Path("saved.jpg");
  ResaveWithComponent(original, saved, [](TIOParamsVals& p) {
    p.SetEXIF_HasEXIFData(true);
    p.SetEXIF_Make("Salon camera");
    // Only a position and a date: no time, altitude or speed is invented.
    p.SetEXIF_GPSLatitudeRef("S");
    p.SetEXIF_GPSLatitudeDegrees(33);
    p.SetEXIF_GPSLatitudeMinutes(51);
    p.SetEXIF_GPSLongitudeRef("E");
    p.SetEXIF_GPSLongitudeDegrees(151);
    p.SetEXIF_GPSLongitudeMinutes(12);
    p.SetEXIF_GPSDateStamp("2024:05:06");
  });
  EXPECT_EQ(ValidationWarnings(saved), std::set<std::string>{});
  EXPECT_EQ(TagLines(saved,
                 "-ExifVersion -FlashpixVersion -ColorSpace -ComponentsConfiguration -ExifImageWidth "
                 "-ExifImageHeight -YCbCrPositioning -GPS:all"),
            "[ExifIFD] ExifVersion: 0230\n[ExifIFD] FlashpixVersion: 0100\n[ExifIFD] ColorSpace: 1\n"
            "[ExifIFD] ComponentsConfiguration: 1 2 3 0\n[ExifIFD] ExifImageWidth: 32\n"
            "[ExifIFD] ExifImageHeight: 24\n[IFD0] YCbCrPositioning: 1\n[GPS] GPSVersionID: 2 2 0 0\n"
            "[GPS] GPSLatitudeRef: S\n[GPS] GPSLatitude: 33.85\n[GPS] GPSLongitudeRef: E\n"
            "[GPS] GPSLongitude: 151.2\n[GPS] GPSDateStamp: 2024:05:06\n");
}
