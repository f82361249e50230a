// Camera-like EXIF blocks of both byte orders, built byte by byte (types,
// counts and values at the edges of what cameras write: one-byte UNDEFINED
// tags, undefined rationals 0/0, unsigned rationals of 2^31 and more, a
// reference black and white stored as LONGs, an infinite subject distance,
// ISO 0, the offset schema, a user comment under the undefined character
// code), loaded and saved by the component as JPEG and TIFF: exiftool reads
// every value of the copy as it read the original's, and its validation
// finds nothing new.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "imaging/io/redarazio.h"
#include "tests/io/codecs/codecs_fixture.h"
#include "tests/support/exifbytes.h"
#include "tests/support/externaltools.h"

using namespace ie;
using testsupport::Capture;
using testsupport::TExifBytes;

namespace exif_asread {

bool ToolRuns(const std::string& Command) { return std::system((Command + " > /dev/null 2>&1").c_str()) == 0; }

void WriteFile(const std::filesystem::path& P, const std::string& Bytes) {
  std::ofstream(P, std::ios::binary).write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

// exiftool's reading: "[Group] Name" -> numeric value, for the groups named.
std::map<std::string, std::string> Tags(const std::filesystem::path& File, const std::set<std::string>& Groups) {
  std::map<std::string, std::string> out;
  std::istringstream lines(Capture("exiftool -a -G1 -s -n '" + File.string() + "' 2>/dev/null"));
  for (std::string line; std::getline(lines, line);) {
    if (line.size() < 3 || line[0] != '[') continue;
    const size_t close = line.find(']'), colon = line.find(" : ");
    if (close == std::string::npos || colon == std::string::npos) continue;
    const std::string group = line.substr(1, close - 1);
    if (!Groups.count(group)) continue;
    std::string name = line.substr(close + 1, colon - close - 1);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    out["[" + group + "] " + name] = line.substr(colon + 3);
  }
  return out;
}

// The differences between two readings, one per line ("-" before, "+"
// after), leaving out the names in Ignore.
std::string Differences(const std::map<std::string, std::string>& Before,
                        const std::map<std::string, std::string>& After, const std::set<std::string>& Ignore = {}) {
  std::string d;
  for (const auto& [k, v] : Before) {
    if (Ignore.count(k)) continue;
    const auto it = After.find(k);
    if (it == After.end())
      d += "- " + k + ": " + v + "\n";
    else if (it->second != v)
      d += "~ " + k + ": " + v + " -> " + it->second + "\n";
  }
  for (const auto& [k, v] : After)
    if (!Ignore.count(k) && !Before.count(k)) d += "+ " + k + ": " + v + "\n";
  return d;
}

// exiftool's validation warnings, one per line.
std::set<std::string> ValidationWarnings(const std::filesystem::path& File) {
  std::set<std::string> out;
  std::istringstream lines(Capture("exiftool -validate -warning -a -s -s -s '" + File.string() + "' 2>/dev/null"));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line != "OK" && line.find(" Warning") == std::string::npos) out.insert(line);
  return out;
}

// The validation warnings of After that Before does not have. A TIFF's
// GPS directory needs a processing method in exiftool's rules for TIFF
// (not for JPEG), which a camera's JPEG does not give and a save does not
// invent.
std::string NewWarnings(const std::filesystem::path& Before, const std::filesystem::path& After) {
  const std::set<std::string> before = ValidationWarnings(Before);
  std::string out;
  for (const std::string& w : ValidationWarnings(After))
    if (!before.count(w) && w != "Missing required TIFF GPS tag 0x001b GPSProcessingMethod") out += w + "\n";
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
    WriteFile(p, testsupport::JpegWithExif(testsupport::ReadAll(plain), Block));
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
    const auto before = Tags(original, kExifGroups);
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
      const auto after = Tags(out, kExifGroups);
      // The page's own tags of a TIFF are not the EXIF block's.
      std::map<std::string, std::string> kept;
      for (const auto& [k, v] : after)
        if (!tiff || before.count(k) || k.rfind("[IFD0]", 0) != 0) kept[k] = v;
      EXPECT_EQ(Differences(before, kept, ignore), "");
      if (tiff) {
        for (const std::string& name : kJpegOnly) EXPECT_FALSE(after.count(name)) << name;
        EXPECT_EQ(after.at("[IFD0] XResolution"), "72");
        EXPECT_EQ(TiffinfoWarnings(out), "");
      }
      EXPECT_EQ(NewWarnings(original, out), "") << Capture("exiftool -validate -warning -a '" + out.string() + "'");
    }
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
    auto before = Tags(original, kExifGroups);
    before["[IFD0] Artist"] = "New Artist";
    EXPECT_EQ(Differences(before, Tags(edited, kExifGroups)), "");
    EXPECT_EQ(NewWarnings(original, edited), "");
  }
}
