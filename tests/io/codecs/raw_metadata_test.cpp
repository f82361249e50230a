// Camera files' metadata through a load and a save: a Canon CIFF file
// (tests/data/formats/raw/ciff.crw, made by tools/make_raw_fixtures.py)
// loaded by name and saved as JPEG and as TIFF carries its records as
// exiftool reads them, judged by exiftool.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "imaging/io/redarazio.h"
#include "tests/formats/bmp/bmptestutil.h"
#include "tests/io/codecs/codecs_fixture.h"
#include "tests/support/exiftoolreadings.h"
#include "tests/support/externaltools.h"

using namespace ie;

namespace {

using RAWMetadata = WithCodecs;

// The CIFF records read into EXIF fields and the maker note. Before, the
// walk was skipped for a file whose embedded preview holds an EXIF block
// (the TIFF header found in it was taken for the file's own), and the time
// of the shot, owner, serial number, rotation, focal length and sensor
// records were not read at all.
TEST_F(RAWMetadata, ACIFFFilesRecordsGoWithTheJpegAndTiffSavedFromIt) {
  if (!testsupport::HasTool("exiftool -ver")) GTEST_SKIP() << "exiftool missing";
  const std::filesystem::path crw = dir.Path() / "ciff.crw", jpg = dir.Path() / "out.jpg",
                              tif = dir.Path() / "out.tif";
  std::filesystem::copy_file(bmptest::DataPath("formats/raw/ciff.crw"), crw);
  TIEBitmap b;
  auto io = TRedarAzIO::CreateFromBitmap(&b);
  io->LoadFromFile(crw.string());
  ASSERT_FALSE(io->Aborting()) << io->LoadError();
  ASSERT_EQ(b.Width(), 62);
  for (const std::filesystem::path& out : {jpg, tif}) {
    io->SaveToFile(out.string());
    ASSERT_FALSE(io->Aborting()) << out;
  }
  auto read = testsupport::ExiftoolTagsOfFiles({crw, jpg, tif}, {"CanonRaw", "Canon", "IFD0", "ExifIFD", "ExifTool"});
  const auto& original = read[crw.string()];
  ASSERT_EQ(original.at("[CanonRaw] Make"), "Canon");

  // The CIFF record, and where the saved file holds it.
  const struct {
    const char* Record;
    const char* Tag;
  } moved[] = {
      {"[CanonRaw] Make", "[IFD0] Make"},
      {"[CanonRaw] Model", "[IFD0] Model"},
      {"[CanonRaw] UserComment", "[IFD0] ImageDescription"},
      {"[CanonRaw] CanonFirmwareVersion", "[IFD0] Software"},
      {"[CanonRaw] CanonFirmwareVersion", "[Canon] CanonFirmwareVersion"},
      {"[CanonRaw] DateTimeOriginal", "[ExifIFD] DateTimeOriginal"},
      {"[CanonRaw] DateTimeOriginal", "[ExifIFD] CreateDate"},
      {"[CanonRaw] OwnerName", "[ExifIFD] OwnerName"},
      {"[CanonRaw] OwnerName", "[Canon] OwnerName"},
      {"[CanonRaw] SerialNumber", "[Canon] SerialNumber"},
      {"[Canon] FocalLength", "[ExifIFD] FocalLength"},
  };
  for (const std::filesystem::path& out : {jpg, tif}) {
    SCOPED_TRACE(out.filename().string());
    const auto& saved = read[out.string()];
    for (const auto& m : moved) {
      ASSERT_TRUE(original.count(m.Record)) << m.Record;
      EXPECT_EQ(saved.count(m.Tag) ? saved.at(m.Tag) : "(none)", original.at(m.Record)) << m.Tag;
    }
    // Every record exiftool reads as the maker's (camera settings, shot,
    // focal length, sensor) reads the same from the maker note.
    for (const auto& [name, value] : original) {
      if (name.rfind("[Canon] ", 0) != 0) continue;
      EXPECT_EQ(saved.count(name) ? saved.at(name) : "(none)", value) << name;
    }
    // Turned 90 degrees clockwise: the picture is shown turned so.
    ASSERT_EQ(original.at("[CanonRaw] Rotation"), "90");
    EXPECT_EQ(saved.count("[IFD0] Orientation") ? saved.at("[IFD0] Orientation") : "", "6");
    EXPECT_FALSE(saved.count("[ExifTool] Warning")) << saved.at("[ExifTool] Warning");
  }
  EXPECT_EQ(read[jpg.string()]["[ExifIFD] ExifImageWidth"], original.at("[CanonRaw] ImageWidth"));
}

}  // namespace
