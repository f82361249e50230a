// EXIF written into existing files by the I/O component after a
// read-modify-write (the parameters read from the file, one tag changed):
// every other tag reads as before in exiftool (rationals of 2^31 and more,
// a reference black and white stored as LONGs, GPS values, a UNICODE user
// comment, a maker note whose offsets count from the block's header), in
// both byte orders; camera raw files whose header a rebuilt TIFF would lose
// are refused; metadata that cannot go into a JPEG is refused and the file
// left as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "imaging/formats/tiff/tiffwrite.h"
#include "imaging/io/codechooks.h"
#include "imaging/io/iccprofile.h"
#include "imaging/io/iounit.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/libinit.h"
#include "platform/core/exceptions.h"
#include "tests/support/exifbytes.h"
#include "tests/support/exiftoolreadings.h"
#include "tests/support/externaltools.h"

using namespace ie;
using testsupport::Capture;
using testsupport::HasTool;
using testsupport::ReadAll;
using testsupport::TExifBytes;

namespace inject_keep {

// The differences of two readings but where the strips lie (the file's
// layout, not its values).
std::string Differences(const std::map<std::string, std::string>& Before,
                        const std::map<std::string, std::string>& After) {
  return testsupport::TagDifferences(Before, After, {"[IFD0] StripOffsets"});
}

std::set<std::string> Lines(const std::string& Text) {
  std::set<std::string> out;
  std::istringstream lines(Text);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) out.insert(line);
  return out;
}

// The lines of After that Before does not have.
std::string Added(const std::string& Before, const std::string& After) {
  const std::set<std::string> before = Lines(Before);
  std::string out;
  for (const std::string& l : Lines(After))
    if (!before.count(l)) out += l + "\n";
  return out;
}

std::string Validation(const std::filesystem::path& File) {
  return Capture("exiftool -validate -warning -a -s -s -s '" + File.string() + "' 2>/dev/null | grep -v ' Warning'");
}

// A one-page grey TIFF of that byte order as a camera or Pillow writes it:
// colour values of 2^31 and more, a reference black and white of LONGs,
// EXIF with a UNICODE comment in the file's order and a maker note whose
// offsets count from the header, GPS with a second of 2^31 and more.
std::string CameraTiff(bool Little) {
  TExifBytes t(Little);
  std::vector<TExifBytes::TEntry> page = t.Grey(16, 8);
  // The maker note: a Sony phone's, offsets from the file's header.
  const uint32_t noteAt = t.Next();
  std::string note = std::string("SONY MOBILE\0", 12);
  const uint32_t dataAt = noteAt + 12 + 2 + 3 * 12 + 4;
  auto n = [&](uint64_t v, int b) { return t.N(v, b); };
  note += n(3, 2) + n(0x102, 2) + n(4, 2) + n(1, 4) + n(2, 4);
  note += n(0x104, 2) + n(10, 2) + n(1, 4) + n(dataAt, 4);
  note += n(0xB020, 2) + n(2, 2) + n(9, 4) + n(dataAt + 8, 4) + n(0, 4);
  note += n(static_cast<uint32_t>(-3), 4) + n(10, 4) + std::string("Standard\0", 9);
  t.Add(note);
  std::string comment = "UNICODE" + std::string(1, '\0');
  for (char16_t c : std::u16string(u"Gr\u00fc\u00dfe")) comment += n(c, 2);
  const uint32_t exif = t.Dir({t.Rational(33434, 1, 250), t.Rational(33437, 28, 10), t.E(36864, 7, 4, "0230"),
                               TExifBytes::TEntry{37500, 7, static_cast<uint32_t>(note.size()), t.N(noteAt, 4)},
                               t.E(37510, 7, static_cast<uint32_t>(comment.size()), comment),
                               t.E(40960, 7, 4, "0100"), t.Short(40961, 1), t.E(41988, 5, 1, t.Rationals({{0, 0}}))});
  const uint32_t gps = t.Dir({t.E(0, 1, 4, "\x02\x02\x00\x00"), t.E(1, 2, 2, "N"),
                              t.E(2, 5, 3, t.Rationals({{43, 1}, {28, 1}, {2147483700u, 100000000}})),
                              t.E(3, 2, 2, "E"), t.E(4, 5, 3, t.Rationals({{11, 1}, {52, 1}, {0, 0}})),
                              t.E(6, 5, 1, t.Rationals({{0, 0}}))});
  page.insert(page.end(),
              {t.Ascii(271, "Camera"), t.Ascii(272, "Model 7"), t.Ascii(315, "Old"), t.Rational(282, 300, 1),
               t.Rational(283, 300, 1), t.Short(296, 2),
               t.E(318, 5, 2, t.Rationals({{3127000000u, 4294967295u}, {3290000000u, 4294967295u}})),
               t.E(319, 5, 6, t.Rationals({{64, 100}, {33, 100}, {3000000000u, 1000000000u}, {6, 10}, {15, 100}, {6, 100}})),
               t.E(532, 4, 6, t.Longs({0, 255, 128, 255, 128, 255})), t.Long(34665, exif), t.Long(34853, gps)});
  t.First(t.Dir(page));
  return t.B;
}

// A CR2's first bytes: a TIFF header, "CR", its version and the offset of
// its raw directory, then a page.
std::string Cr2() {
  TExifBytes t(true);
  t.B += std::string("CR\x02\0\0\0\0\0", 8);
  std::vector<TExifBytes::TEntry> page = t.Grey(8, 4);
  page.push_back(t.Ascii(271, "Canon"));
  const uint32_t first = t.Dir(page);
  t.First(first);
  t.B.replace(12, 4, t.N(first, 4));
  return t.B;
}

}  // namespace inject_keep

using namespace inject_keep;

class InjectKeep : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HasTool("exiftool -ver") || !HasTool("convert -version"))
      GTEST_SKIP() << "exiftool and ImageMagick are needed (tools/setup.sh installs them)";
    IEInitializeRedarAzIO();
  }
  void TearDown() override {
    if (!IsSkipped()) IEFinalizeRedarAzIO();
  }
  std::filesystem::path Path(const std::string& Name) const { return dir.Path() / Name; }
  testsupport::TempDir dir;
};

// The parameters read from a TIFF, the artist changed, written back into the
// page: every other tag of the page, its EXIF, GPS and maker-note tags reads
// as before, and the pixels are the same.
TEST_F(InjectKeep, TiffTagsTheCallerDidNotChangeAreKeptAsStored) {
  for (const bool little : {true, false}) {
    SCOPED_TRACE(little ? "little-endian" : "big-endian");
    const std::filesystem::path original = Path("camera.tif"), edited = Path("edited.tif");
    testsupport::WriteBytes(original, CameraTiff(little));
    std::filesystem::copy_file(original, edited, std::filesystem::copy_options::overwrite_existing);
    const std::set<std::string> groups = {"IFD0", "ExifIFD", "GPS", "Sony"};
    auto before = testsupport::ExiftoolTags(original, groups);
    ASSERT_EQ(before.at("[IFD0] ReferenceBlackWhite"), "0 255 128 255 128 255");
    ASSERT_EQ(before.at("[Sony] CreativeStyle"), "Standard");
    TIEBitmap image;
    auto io = TRedarAzIO::CreateFromBitmap(&image);
    io->ParamsFromFile(original.string());
    io->Params().SetEXIF_Artist("New Artist");
    ASSERT_TRUE(io->InjectTIFFEXIF(edited.string(), 0));
    before["[IFD0] Artist"] = "New Artist";
    EXPECT_EQ(Differences(before, testsupport::ExiftoolTags(edited, groups)), "");
    EXPECT_EQ(Capture("convert '" + edited.string() + "' -depth 8 gray:- | od -An -tx1"),
              Capture("convert '" + original.string() + "' -depth 8 gray:- | od -An -tx1"));
    EXPECT_EQ(Added(Validation(original), Validation(edited)), "");
    EXPECT_EQ(Added(Capture("tiffinfo -D '" + original.string() + "' 2>&1 >/dev/null"),
                    Capture("tiffinfo -D '" + edited.string() + "' 2>&1 >/dev/null")),
              "");
  }
}

// A new UNICODE comment written into a big-endian TIFF is big-endian text,
// as the file's other values are (exiftool says "wrong byte order" else).
TEST_F(InjectKeep, ACommentWrittenIntoABigEndianTiffIsBigEndian) {
  const std::filesystem::path file = Path("big.tif");
  testsupport::WriteBytes(file, CameraTiff(false));
  TIEBitmap image;
  auto io = TRedarAzIO::CreateFromBitmap(&image);
  io->ParamsFromFile(file.string());
  io->Params().SetEXIF_UserComment("Salon Gr\xC3\xBC\xC3\x9F" "e");
  ASSERT_TRUE(io->InjectTIFFEXIF(file.string(), 0));
  EXPECT_EQ(Capture("exiftool -s -s -s -UserComment '" + file.string() + "'"), "Salon Gr\xC3\xBC\xC3\x9F" "e\n");
  EXPECT_EQ(Validation(file).find("byte order"), std::string::npos) << Validation(file);
}

// A CR2 is refused by every rebuilding edit, with the reason, and stays as
// it was.
TEST_F(InjectKeep, CameraRawFilesAreRefused) {
  const std::filesystem::path file = Path("photo.cr2");
  testsupport::WriteBytes(file, Cr2());
  const std::string before = ReadAll(file);
  ASSERT_EQ(Capture("exiftool -s -s -s -FileType '" + file.string() + "'"), "CR2\n");
  TIEBitmap image;
  auto io = TRedarAzIO::CreateFromBitmap(&image);
  io->Params().SetEXIF_HasEXIFData(true);
  io->Params().SetEXIF_Artist("Ann");
  try {
    io->InjectTIFFEXIF(file.string(), 0);
    ADD_FAILURE() << "the injection went through";
  } catch (const plat::EWriteError& e) {
    EXPECT_NE(std::string(e.what()).find("camera raw"), std::string::npos) << e.what();
  }
  plat::TMemoryStream s;
  s.WriteBuffer(before.data(), static_cast<int64_t>(before.size()));
  s.SetPosition(0);
  EXPECT_THROW(IEFormatRemovePage(ioTIFF, &s, 0), plat::EWriteError);
  EXPECT_EQ(std::string(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size())), before);
  EXPECT_EQ(ReadAll(file), before);
  // Its page copied into another TIFF: only the file rebuilt is refused.
  TExifBytes t(true);
  t.First(t.Dir(t.Grey(16, 8)));
  plat::TMemoryStream target;
  target.WriteBuffer(t.B.data(), static_cast<int64_t>(t.B.size()));
  target.SetPosition(0);
  s.SetPosition(0);
  EXPECT_EQ(IEInsertTIFFPage(&target, &s, -1), 2);
  EXPECT_EQ(std::string(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size())), before);
  const std::filesystem::path both = Path("both.tif");
  testsupport::WriteBytes(both, std::string(static_cast<const char*>(target.Memory()), static_cast<size_t>(target.Size())));
  EXPECT_EQ(Capture("exiftool -s -s -s -FileType '" + both.string() + "'"), "TIFF\n");
  EXPECT_EQ(Capture("tiffinfo '" + both.string() + "' 2>&1 | grep -c 'Image Width'"), "2\n");
}

// An EXIF block over a segment's 65533 bytes, even without its thumbnail,
// and a colour profile of more than 255 segments: refused with the reason,
// the JPEG left byte for byte (its old EXIF and profile kept).
TEST_F(InjectKeep, MetadataThatCannotFitAJpegIsRefused) {
  const std::filesystem::path file = Path("photo.jpg");
  ASSERT_EQ(std::system(("convert -size 32x24 gradient:red-blue '" + file.string() +
                         "' && exiftool -q -overwrite_original -Artist=Ann -Make=Camera '" + file.string() + "'")
                            .c_str()),
            0);
  const std::string before = ReadAll(file);
  TIEBitmap image;
  auto io = TRedarAzIO::CreateFromBitmap(&image);
  io->ParamsFromFile(file.string());
  io->Params().SetEXIF_XPComment(std::string(40000, 'x'));  // 80 KB of UTF-16
  EXPECT_FALSE(io->InjectJpegEXIF(file.string()));
  EXPECT_TRUE(io->Aborting());
  EXPECT_NE(io->InjectionError().find("65533"), std::string::npos) << io->InjectionError();
  EXPECT_EQ(ReadAll(file), before);
  plat::TMemoryStream in, out;
  in.WriteBuffer(before.data(), static_cast<int64_t>(before.size()));
  in.SetPosition(0);
  EXPECT_FALSE(io->InjectJpegEXIFStream(&in, &out));
  EXPECT_EQ(out.Size(), 0);

  std::vector<uint8_t> profile(255 * (65533 - 14) + 1, 0);
  io->Params().InputICCProfile()->LoadFromBuffer(profile.data(), static_cast<int32_t>(profile.size()));
  EXPECT_FALSE(io->InjectJpegMeta(file.string(), iejmICC));
  EXPECT_NE(io->InjectionError().find("255"), std::string::npos) << io->InjectionError();
  EXPECT_EQ(ReadAll(file), before);

  // IPTC records past a segment go over as many segments as the Photoshop
  // block needs (as Photoshop writes it); anything that is not a JPEG is
  // refused with the reason.
  for (int k = 0; k < 3; ++k) io->Params().IPTC_Info()->AddStringItem(2, 120, std::string(30000, 'c') + char('0' + k));
  EXPECT_TRUE(io->InjectJpegIPTC(file.string())) << io->InjectionError();
  EXPECT_EQ(Capture("exiftool -a -s -s -s -Caption-Abstract '" + file.string() + "' | sed 's/c*//'"), "0\n1\n2\n");
  io->Params().IPTC_Info()->Clear();
  io->Params().IPTC_Info()->AddStringItem(2, 120, "short");
  plat::TMemoryStream text, nothing;
  text.WriteBuffer("not a picture", 13);
  text.SetPosition(0);
  EXPECT_FALSE(io->InjectJpegIPTCStream(&text, &nothing));
  EXPECT_NE(io->InjectionError().find("not a JPEG"), std::string::npos) << io->InjectionError();
}

// A TIFF and a JPEG whose resolution is 1/1 of unit "none", loaded and
// injected with the EXIF the load read: the resolution stays 1/1 "none".
// Before, the load's default for a resolution below 2 dpi went into the EXIF
// fields too, and the injection wrote 300 dpi in inches nobody asked for
// (parameters read by ParamsFromFile kept it).
TEST_F(InjectKeep, AResolutionOfUnitNoneSurvivesALoadAndAnInjection) {
  const std::filesystem::path tiff = Path("none.tif"), plain = Path("plain.jpg"), jpeg = Path("none.jpg");
  testsupport::WriteBytes(tiff, testsupport::TiffOfResolutionUnitNone());
  ASSERT_EQ(std::system(("convert -size 16x8 gradient:red-blue '" + plain.string() + "' && exiftool -q -o '" +
                         jpeg.string() + "' -IFD0:XResolution=1 -IFD0:YResolution=1 -IFD0:ResolutionUnit=none " +
                         "-ExifIFD:ExposureTime=0.004 '" + plain.string() + "'")
                            .c_str()),
            0);
  const std::set<std::string> groups = {"IFD0", "ExifIFD"};
  for (const std::filesystem::path& file : {tiff, jpeg}) {
    SCOPED_TRACE(file.filename().string());
    const auto before = testsupport::ExiftoolTags(file, groups);
    ASSERT_EQ(before.at("[IFD0] ResolutionUnit"), "1");
    const std::filesystem::path injected = Path("injected" + file.extension().string());
    std::filesystem::copy_file(file, injected, std::filesystem::copy_options::overwrite_existing);
    TIEBitmap image;
    auto io = TRedarAzIO::CreateFromBitmap(&image);
    io->LoadFromFile(file.string(), -1);
    ASSERT_FALSE(io->Aborting()) << io->LoadError();
    EXPECT_EQ(io->Params().DpiX(), IEDefaultImageDpiX);  // the picture's working resolution
    ASSERT_TRUE(file == tiff ? io->InjectTIFFEXIF(injected.string(), 0) : io->InjectJpegEXIF(injected.string()))
        << io->InjectionError();
    // (A JPEG's EXIF block gains the orientation it must state.)
    auto after = testsupport::ExiftoolTags(injected, groups);
    if (file == jpeg) after.erase("[IFD0] Orientation");
    EXPECT_EQ(Differences(before, after), "");
  }
}
