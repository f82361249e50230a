// Camera-like EXIF blocks of both byte orders, built byte by byte (types,
// counts and values at the edges of what cameras write: one-byte UNDEFINED
// tags, undefined rationals 0/0, unsigned rationals of 2^31 and more, a
// reference black and white stored as LONGs, an infinite subject distance,
// ISO 0, the offset schema, a user comment under the undefined character
// code), loaded and saved by the component as JPEG and TIFF: exiftool reads
// every value of the copy as it read the original's, and its validation
// finds nothing new.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "imaging/io/redarazio.h"
#include "imaging/model/libinit.h"
#include "tests/io/codecs/codecs_fixture.h"
#include "tests/support/exifbytes.h"
#include "tests/support/exiftoolreadings.h"
#include "tests/support/externaltools.h"
#include "tests/support/testdata.h"

using namespace ie;
using testsupport::Capture;
using testsupport::TExifBytes;

namespace exif_asread {

bool ToolRuns(const std::string& Command) { return std::system((Command + " > /dev/null 2>&1").c_str()) == 0; }

using testsupport::ExiftoolTags;
using testsupport::TagDifferences;
using testsupport::WriteBytes;

// The validation warnings of After that Before does not have. A TIFF's
// GPS directory needs a processing method in exiftool's rules for TIFF
// (not for JPEG), which a camera's JPEG does not give and a save does not
// invent.
std::string NewWarnings(const std::filesystem::path& Before, const std::filesystem::path& After) {
  std::string out = testsupport::NewValidationWarnings(Before, After);
  const std::string gps = "Missing required TIFF GPS tag 0x001b GPSProcessingMethod\n";
  if (const size_t at = out.find(gps); at != std::string::npos) out.erase(at, gps.size());
  return out;
}

// libtiff's warnings about a TIFF but those about tags its table does not
// have (the interoperability pointer, the offset schema) and about the
// gain control, which its table wants as a rational where EXIF says SHORT.
std::string TiffinfoWarnings(const std::filesystem::path& File) {
  std::string out;
  std::istringstream lines(Capture("tiffinfo -D '" + File.string() + "' 2>&1 >/dev/null"));
  for (std::string line; std::getline(lines, line);)
    if (line.find("Unknown field with tag") == std::string::npos &&
        line.find("Wrong data type 3 for \"GainControl\"") == std::string::npos)
      out += line + "\n";
  return out;
}

// The EXIF block of a camera of the given byte order (see the file's head).
std::string CameraBlock(bool Little) {
  TExifBytes t(Little);
  // The interoperability directory and the GPS directory (no fix: every
  // value undefined, as cameras write it).
  const uint32_t interop = t.Dir({t.E(1, 2, 4, "R98"), t.E(2, 7, 4, "0100")});
  const uint32_t gps = t.Dir({
      t.E(0, 1, 4, "\x02\x03\x00\x00"),
      t.E(1, 2, 2, "N"),
      t.E(2, 5, 3, t.Rationals({{0, 0}, {0, 0}, {0, 0}})),
      t.E(3, 2, 2, "E"),
      t.E(4, 5, 3, t.Rationals({{11, 1}, {52, 1}, {2147483700u, 100000000}})),
      t.E(5, 1, 1, "\x00"),
      t.E(6, 5, 1, t.Rationals({{0, 0}})),
      t.E(9, 2, 2, "V"),
      t.E(10, 2, 2, "2"),
      t.Ascii(18, "WGS-84"),
      t.Ascii(29, "2024:05:06"),
  });
  const std::string comment = std::string(8, '\0') + "Hello world";
  const uint32_t exif = t.Dir({
      t.Rational(33434, 1, 250),
      t.Rational(33437, 28, 10),
      t.Short(34850, 2),
      t.Short(34855, 0),  // ISO 0
      t.E(36864, 7, 4, "0230"),
      t.Ascii(36867, "2024:05:06 07:08:09"),
      t.E(37121, 7, 4, "\x01\x02\x03\x00"),
      t.Rational(37122, 4, 1),
      t.E(37377, 10, 1, t.Rationals({{7966, 1000}})),
      t.Rational(37378, 297, 100),
      t.E(37379, 10, 1, t.Rationals({{static_cast<uint32_t>(-250), 100}})),
      t.E(37380, 10, 1, t.Rationals({{0, 0}})),  // exposure bias undefined
      t.Rational(37381, 297, 100),
      t.Rational(37382, 0xFFFFFFFFu, 1),  // infinite subject distance
      t.Short(37383, 5),
      t.Short(37384, 0),
      t.Short(37385, 16),
      t.Rational(37386, 50, 1),
      t.E(37510, 7, static_cast<uint32_t>(comment.size()), comment),
      t.E(37520, 2, 3, "00"),
      t.E(40960, 7, 4, "0100"),
      t.Short(40961, 1),
      t.Short(40962, 32),
      t.Short(40963, 24),
      t.Long(40965, interop),
      t.Rational(41486, 4000, 1),
      t.Rational(41487, 4000, 1),
      t.Short(41488, 2),
      t.Short(41495, 2),
      t.E(41728, 7, 1, "\x03"),  // file source: digital camera
      t.E(41729, 7, 1, "\x01"),  // scene type: photographed directly
      t.Short(41985, 0),
      t.Short(41986, 0),
      t.Short(41987, 1),
      t.E(41988, 5, 1, t.Rationals({{0, 0}})),  // digital zoom undefined
      t.Short(41989, 75),
      t.Short(41990, 0),
      t.Short(41991, 2),
      t.Short(41992, 1),
      t.Short(41993, 2),
      t.Short(41994, 0),
      t.Short(41996, 3),
      t.E(59933, 9, 1, t.N(5, 4)),  // offset schema
  });
  const uint32_t ifd0 = t.Dir({
      t.Ascii(271, "Camera"),
      t.Ascii(272, "Model 7"),
      t.Short(274, 1),
      t.Rational(282, 300, 1),
      t.Rational(283, 300, 1),
      t.Short(296, 2),
      t.Ascii(305, "Firmware 1.0"),
      t.Ascii(306, "2024:05:06 07:08:09"),
      t.E(318, 5, 2, t.Rationals({{3000000000u, 4000000000u}, {2200000000u, 4000000000u}})),
      t.E(319, 5, 6, t.Rationals({{64, 100}, {33, 100}, {3000000000u, 1000000000u}, {6, 10}, {15, 100}, {6, 100}})),
      t.E(529, 5, 3, t.Rationals({{299, 1000}, {587, 1000}, {114, 1000}})),
      t.Short(531, 2),
      t.E(532, 4, 6, t.Longs({0, 255, 128, 255, 128, 255})),  // as LONGs
      t.Ascii(33432, "Ann"),
      t.Long(34665, exif),
      t.Long(34853, gps),
  });
  t.First(ifd0);
  return t.B;
}

// The names that only a JPEG's EXIF block holds, and those that describe a
// file's own layout rather than the picture.
const std::set<std::string> kJpegOnly = {"[ExifIFD] ExifImageWidth", "[ExifIFD] ExifImageHeight",
                                         "[ExifIFD] CompressedBitsPerPixel", "[ExifIFD] ComponentsConfiguration",
                                         "[InteropIFD] InteropIndex"};
const std::set<std::string> kExifGroups = {"IFD0", "ExifIFD", "GPS", "InteropIFD", "IFD1"};

}  // namespace exif_asread

using namespace exif_asread;

class ExifAsRead : public WithCodecs {
 protected:
  void SetUp() override {
    WithCodecs::SetUp();
    if (!testsupport::HasTool("exiftool -ver") || !testsupport::HasTool("convert -version"))
      GTEST_SKIP() << "exiftool and ImageMagick are needed";
  }
  std::filesystem::path Path(const std::string& Name) const { return dir.Path() / Name; }
  // A 32 x 24 JPEG whose JFIF header says 72 dpi, with Block as its EXIF.
  std::filesystem::path CameraJpeg(const std::string& Name, const std::string& Block) const {
    const std::filesystem::path plain = Path("plain-" + Name), p = Path(Name);
    EXPECT_TRUE(ToolRuns("convert -size 32x24 gradient:red-blue -density 72 -units PixelsPerInch '" + plain.string() +
                         "'"));
    WriteBytes(p, testsupport::JpegWithExif(testsupport::ReadAll(plain), Block));
    return p;
  }
  static void Resave(const std::filesystem::path& Source, const std::filesystem::path& Target) {
    TIEBitmap image;
    auto io = TRedarAzIO::CreateFromBitmap(&image);
    io->LoadFromFile(Source.string(), -1);
    ASSERT_FALSE(io->Aborting());
    io->SaveToFile(Target.string(), -1);
    ASSERT_FALSE(io->Aborting());
  }
};

// Every field of EXIF, GPS and the primary directory read under both byte
// orders and written back as the camera stored it.
TEST_F(ExifAsRead, ACameraBlockComesBackAsExiftoolReadIt) {
  for (const bool little : {true, false}) {
    SCOPED_TRACE(little ? "little-endian" : "big-endian");
    const std::filesystem::path original = CameraJpeg(little ? "ii.jpg" : "mm.jpg", CameraBlock(little));
    const auto before = ExiftoolTags(original, kExifGroups);
    ASSERT_EQ(before.at("[ExifIFD] FileSource"), "3");
    ASSERT_EQ(before.at("[ExifIFD] DigitalZoomRatio"), "undef");
    ASSERT_EQ(before.at("[GPS] GPSLatitude"), "") << "exiftool reads no number";
    for (const char* target : {"out.jpg", "out.tif"}) {
      SCOPED_TRACE(target);
      const std::filesystem::path out = Path(target);
      std::filesystem::remove(out);
      Resave(original, out);
      const bool tiff = out.extension() == ".tif";
      std::set<std::string> ignore;
      if (tiff) {
        ignore = kJpegOnly;
        // A TIFF page's resolution is the picture's (the JFIF header's 72
        // dpi), checked below.
        ignore.insert({"[IFD0] XResolution", "[IFD0] YResolution", "[IFD0] ResolutionUnit"});
      }
      const auto after = ExiftoolTags(out, kExifGroups);
      // The page's own tags of a TIFF are not the EXIF block's.
      std::map<std::string, std::string> kept;
      for (const auto& [k, v] : after)
        if (!tiff || before.count(k) || k.rfind("[IFD0]", 0) != 0) kept[k] = v;
      EXPECT_EQ(TagDifferences(before, kept, ignore), "");
      if (tiff) {
        for (const std::string& name : kJpegOnly) EXPECT_FALSE(after.count(name)) << name;
        EXPECT_EQ(after.at("[IFD0] XResolution"), "72");
        EXPECT_EQ(TiffinfoWarnings(out), "");
      }
      EXPECT_EQ(NewWarnings(original, out), "") << Capture("exiftool -validate -warning -a '" + out.string() + "'");
    }
  }
}

// The fields themselves read the camera's values in either byte order: a
// big-endian one-byte UNDEFINED is its byte, a RATIONAL of 2^31 or more is
// positive, rationals stored as LONGs are those numbers.
TEST_F(ExifAsRead, FieldsHoldTheValuesInEitherByteOrder) {
  for (const bool little : {true, false}) {
    SCOPED_TRACE(little ? "little-endian" : "big-endian");
    TIEBitmap image;
    auto io = TRedarAzIO::CreateFromBitmap(&image);
    io->LoadFromFile(CameraJpeg("camera.jpg", CameraBlock(little)).string(), -1);
    const TIOParamsVals& p = io->Params();
    EXPECT_EQ(p.EXIF_FileSource(), 3);
    EXPECT_EQ(p.EXIF_SceneType(), 1);
    EXPECT_EQ(p.EXIF_ExposureProgram(), 2);
    EXPECT_EQ(p.EXIF_GainControl(), 2);
    EXPECT_EQ(p.EXIF_SubjectDistanceRange(), 3);
    EXPECT_EQ(p.EXIF_YCbCrPositioning(), 2);
    EXPECT_EQ(p.EXIF_GPSAltitudeRef(), "0");
    EXPECT_EQ(p.EXIF_GPSVersionID(), "2.3.0.0");
    EXPECT_DOUBLE_EQ(p.EXIF_SubjectDistance(), 4294967295.0);
    EXPECT_DOUBLE_EQ(p.EXIF_WhitePoint(0), 0.75);
    EXPECT_DOUBLE_EQ(p.EXIF_PrimaryChromaticities(2), 3.0);
    EXPECT_DOUBLE_EQ(p.EXIF_ReferenceBlackWhite(1), 255.0);
    EXPECT_DOUBLE_EQ(p.EXIF_GPSLongitudeSeconds(), 21.474837);
    EXPECT_DOUBLE_EQ(p.EXIF_BrightnessValue(), -2.5);
    EXPECT_EQ(p.EXIF_UserComment(), "Hello world");
    EXPECT_EQ(p.EXIF_XResolution(), 300) << "the EXIF block's, not the JFIF header's";
    EXPECT_EQ(p.DpiX(), 72);
  }
}

// Fields set by hand (nothing read to keep) are written with their EXIF
// types and exact counts: a TIFF page gets no JPEG-only tag, a sub-second
// time "00" (with the NUL a short value read keeps) is "00" and one NUL, a
// user comment under the undefined code is 8-bit text, values of 2^31 and
// more stay positive, and the page keeps the picture's resolution.
TEST_F(ExifAsRead, FieldsSetByHandAreWrittenWithTheirTypes) {
  const std::filesystem::path plain = Path("plain.jpg");
  ASSERT_TRUE(ToolRuns("convert -size 32x24 gradient:red-blue '" + plain.string() + "'"));
  for (const char* target : {"new.jpg", "new.tif"}) {
    SCOPED_TRACE(target);
    const std::filesystem::path out = Path(target);
    TIEBitmap image;
    auto io = TRedarAzIO::CreateFromBitmap(&image);
    io->LoadFromFile(plain.string(), -1);
    TIOParamsVals& p = io->Params();
    p.SetDpiX(150);
    p.SetDpiY(150);
    p.SetEXIF_HasEXIFData(true);
    p.SetEXIF_Make("Camera");
    p.SetEXIF_SubsecTime(std::string("00\0", 3));
    p.SetEXIF_ExifImageWidth(32);
    p.SetEXIF_ExifImageHeight(24);
    p.SetEXIF_CompressedBitsPerPixel(4);
    p.SetEXIF_SubjectDistance(4294967295.0);
    p.SetEXIF_FileSource(3);
    p.SetEXIF_SceneType(1);
    p.SetEXIF_UserCommentCode(std::string(8, '\0'));
    p.SetEXIF_UserComment("Hello world");
    p.SetEXIF_GainControl(1);
    io->SaveToFile(out.string(), -1);
    ASSERT_FALSE(io->Aborting());
    const auto tags = ExiftoolTags(out, kExifGroups);
    EXPECT_EQ(tags.at("[ExifIFD] SubSecTime"), "00");
    EXPECT_EQ(tags.at("[ExifIFD] SubjectDistance"), "4294967295");
    EXPECT_EQ(tags.at("[ExifIFD] FileSource"), "3");
    EXPECT_EQ(tags.at("[ExifIFD] UserComment"), "Hello world");
    EXPECT_EQ(tags.at("[IFD0] XResolution"), "150");
    const std::string verbose = Capture("exiftool -v3 '" + out.string() + "'");
    EXPECT_NE(verbose.find("SubSecTime = 00\n"), std::string::npos) << verbose;
    EXPECT_NE(verbose.find("Tag 0x9290 (3 bytes, string[3])"), std::string::npos) << verbose;
    if (out.extension() == ".tif") {
      for (const std::string& name : kJpegOnly) EXPECT_FALSE(tags.count(name)) << name;
      EXPECT_EQ(TiffinfoWarnings(out), "");
    } else {
      EXPECT_EQ(tags.at("[ExifIFD] ExifImageWidth"), "32");
      EXPECT_EQ(tags.at("[ExifIFD] CompressedBitsPerPixel"), "4");
    }
    EXPECT_EQ(NewWarnings(plain, out), "");
  }
  // A new picture (the default resolution, no EXIF resolution): the page
  // states the default.
  const std::filesystem::path out = Path("default.tif");
  TIEBitmap image;
  image.Allocate(32, 24, ie24RGB);
  auto io = TRedarAzIO::CreateFromBitmap(&image);
  ASSERT_EQ(io->Params().EXIF_XResolution(), 0);
  io->Params().SetEXIF_HasEXIFData(true);
  io->Params().SetEXIF_Make("Camera");
  io->SaveToFile(out.string(), -1);
  ASSERT_FALSE(io->Aborting());
  const auto tags = ExiftoolTags(out, kExifGroups);
  for (const char* name : {"[IFD0] XResolution", "[IFD0] YResolution"}) {
    ASSERT_TRUE(tags.count(name)) << name;
    EXPECT_EQ(tags.at(name), std::to_string(IEDefaultImageDpiX)) << name;
  }
}

// A TIFF whose first directory holds the tags EXIF also names (artist,
// copyright, software, date, make, model, white point) but has no EXIF
// directory keeps them when saved as TIFF and as JPEG.
TEST_F(ExifAsRead, TiffWithoutExifKeepsItsFirstDirectoryTags) {
  const std::filesystem::path original = Path("plain.tif");
  ASSERT_TRUE(ToolRuns("convert -size 32x24 gradient:red-blue -compress none '" + original.string() +
                       "' && exiftool -q -overwrite_original -Artist=Ann -Copyright='(c) Ann' -Software=Scanner "
                       "'-ModifyDate=2024:05:06 07:08:09' -Make=Maker -Model=M1 '-WhitePoint=0.3127 0.329' '" +
                       original.string() + "'"));
  const std::set<std::string> groups = {"IFD0", "ExifIFD"};
  const auto before = ExiftoolTags(original, groups);
  ASSERT_EQ(before.count("[ExifIFD] ExifVersion"), 0u);
  for (const char* target : {"out.tif", "out.jpg"}) {
    SCOPED_TRACE(target);
    const std::filesystem::path out = Path(target);
    Resave(original, out);
    const auto after = ExiftoolTags(out, groups);
    for (const char* name : {"[IFD0] Artist", "[IFD0] Copyright", "[IFD0] Software", "[IFD0] ModifyDate",
                             "[IFD0] Make", "[IFD0] Model", "[IFD0] WhitePoint"}) {
      ASSERT_TRUE(after.count(name)) << name;
      EXPECT_EQ(after.at(name), before.at(name)) << name;
    }
    EXPECT_EQ(NewWarnings(original, out), "");
  }
}

// The thumbnail directory of a phone's EXIF block (only the compression
// and where its JPEG lies, a thumbnail larger than 400 pixels) and that of
// a camera (orientation, chroma positioning, date, make and model beside
// them) come back whole, the thumbnail byte for byte.
TEST_F(ExifAsRead, TheThumbnailDirectoryIsKept) {
  const std::filesystem::path thumb = Path("thumb.jpg");
  ASSERT_TRUE(ToolRuns("convert -size 512x384 gradient:yellow-green -quality 60 '" + thumb.string() + "'"));
  const std::string jpeg = testsupport::ReadAll(thumb);
  for (const bool camera : {false, true}) {
    SCOPED_TRACE(camera ? "camera" : "phone");
    TExifBytes t(true);
    const uint32_t exif = t.Dir({t.E(36864, 7, 4, "0230"), t.Short(40961, 1), t.Short(40962, 32), t.Short(40963, 24)});
    const uint32_t data = t.Add(jpeg);
    std::vector<TExifBytes::TEntry> ifd1 = {t.Short(259, 6), t.Long(513, data),
                                            t.Long(514, static_cast<uint32_t>(jpeg.size()))};
    if (camera)
      ifd1.insert(ifd1.end(), {t.Short(274, 1), t.Short(531, 2), t.Ascii(306, "2024:05:06 07:08:09"),
                               t.Ascii(271, "Camera"), t.Ascii(272, "Model 7"), t.Rational(282, 72, 1),
                               t.Rational(283, 72, 1), t.Short(296, 2)});
    const uint32_t one = t.Dir(ifd1);
    // (A first directory of more entries than the thumbnail's, as cameras
    // write them: exiftool measures the second by the first.)
    t.First(t.Dir({t.Ascii(271, "Camera"), t.Ascii(272, "Model 7"), t.Short(274, 1), t.Rational(282, 72, 1),
                   t.Rational(283, 72, 1), t.Short(296, 2), t.Ascii(305, "Firmware 1.0"),
                   t.Ascii(306, "2024:05:06 07:08:09"), t.Ascii(315, "Ann"), t.Short(531, 1),
                   t.Ascii(33432, "Ann"), t.Long(34665, exif)},
                  one));
    const std::filesystem::path original = CameraJpeg("thumb-source.jpg", t.B), out = Path("out.jpg");
    Resave(original, out);
    EXPECT_EQ(TagDifferences(ExiftoolTags(original, {"IFD1"}), ExiftoolTags(out, {"IFD1"}), {"[IFD1] ThumbnailOffset"}), "");
    EXPECT_EQ(Capture("exiftool -b -ThumbnailImage '" + out.string() + "'"), jpeg);
    EXPECT_EQ(NewWarnings(original, out), "");
  }
}

// A GPS position edited: the XMP packet's copy of the old one goes, the
// rest of the packet stays; untouched GPS leaves the packet as it was.
TEST_F(ExifAsRead, AGPSEditDropsTheXMPPosition) {
  const std::filesystem::path original = Path("gps.jpg");
  ASSERT_TRUE(ToolRuns("convert -size 32x24 gradient:red-blue '" + original.string() +
                       "' && exiftool -q -overwrite_original -GPSLatitude=43.5 -GPSLatitudeRef=N -GPSLongitude=11.25 "
                       "-GPSLongitudeRef=E -XMP:GPSLatitude=43.5N -XMP:GPSLongitude=11.25E -XMP:Title=Salon '" +
                       original.string() + "'"));
  for (const bool edit : {false, true}) {
    SCOPED_TRACE(edit ? "edited" : "as read");
    const std::filesystem::path out = Path(edit ? "edited.jpg" : "same.jpg");
    TIEBitmap image;
    auto io = TRedarAzIO::CreateFromBitmap(&image);
    io->LoadFromFile(original.string(), -1);
    if (edit) io->Params().SetEXIF_GPSLatitudeDegrees(44);
    io->SaveToFile(out.string(), -1);
    const auto tags = ExiftoolTags(out, {"GPS", "XMP-exif", "XMP-dc"});
    EXPECT_EQ(tags.at("[XMP-dc] Title"), "Salon");
    EXPECT_EQ(tags.at("[GPS] GPSLatitude"), edit ? "44.5" : "43.5");
    EXPECT_EQ(tags.count("[XMP-exif] GPSLatitude"), edit ? 0u : 1u);
    EXPECT_EQ(tags.count("[XMP-exif] GPSLongitude"), edit ? 0u : 1u);
  }
}

// Every metadata fixture of the formats' tests (the JPEGs, with their EXIF
// blocks, markers and profiles, and the TIFFs that hold EXIF, IPTC or XMP)
// saved again in its own format: exiftool's validation finds nothing it did
// not find in the original, and the EXIF, GPS, IPTC and XMP values read the
// same.
TEST_F(ExifAsRead, EveryMetadataFixtureResavesWithoutNewWarnings) {
  const std::set<std::string> groups = {"ExifIFD", "GPS", "InteropIFD", "IPTC", "XMP-dc", "XMP-exif"};
  std::vector<std::filesystem::path> fixtures;
  for (const char* folder : {"formats/jpeg", "formats/tiff"})
    for (const auto& e : std::filesystem::directory_iterator(testsupport::TestDataFile(folder)))
      if (e.path().extension() == ".jpg" || (e.path().extension() == ".tif" && !ExiftoolTags(e.path(), groups).empty()))
        fixtures.push_back(e.path());
  std::sort(fixtures.begin(), fixtures.end());
  ASSERT_GE(fixtures.size(), 10u);
  for (const std::filesystem::path& f : fixtures) {
    SCOPED_TRACE(f.filename().string());
    const std::filesystem::path out = Path("resaved" + f.extension().string());
    std::filesystem::remove(out);
    TIEBitmap image;
    auto io = TRedarAzIO::CreateFromBitmap(&image);
    io->LoadFromFile(f.string(), -1);
    if (io->Aborting()) continue;  // (fixtures of damaged files)
    io->SaveToFile(out.string(), -1);
    ASSERT_FALSE(io->Aborting());
    EXPECT_EQ(testsupport::NewValidationWarnings(f, out), "");
    const auto before = ExiftoolTags(f, groups);
    std::map<std::string, std::string> after;
    for (const auto& [k, v] : ExiftoolTags(out, groups))
      if (before.count(k)) after[k] = v;  // (a save adds the tags a file of its kind needs)
    EXPECT_EQ(TagDifferences(before, after), "");
  }
}

// The EXIF fields of a JPEG read, one changed, written back into the file:
// every other tag reads as before, the resolution the EXIF block gave (not
// the JFIF header's) included.
TEST_F(ExifAsRead, InjectingAnArtistChangesTheArtistOnly) {
  for (const bool little : {true, false}) {
    SCOPED_TRACE(little ? "little-endian" : "big-endian");
    const std::filesystem::path original = CameraJpeg("camera.jpg", CameraBlock(little)), edited = Path("edited.jpg");
    std::filesystem::copy_file(original, edited, std::filesystem::copy_options::overwrite_existing);
    TIEBitmap image;
    auto io = TRedarAzIO::CreateFromBitmap(&image);
    io->ParamsFromFile(original.string());
    io->Params().SetEXIF_Artist("New Artist");
    ASSERT_TRUE(io->InjectJpegEXIF(edited.string()));
    auto before = ExiftoolTags(original, kExifGroups);
    before["[IFD0] Artist"] = "New Artist";
    EXPECT_EQ(TagDifferences(before, ExiftoolTags(edited, kExifGroups)), "");
    EXPECT_EQ(NewWarnings(original, edited), "");
  }
}
