// Camera files' metadata through a load and a save, judged by exiftool: a
// Canon CIFF file and a DNG whose maker note lies in its private data
// (tests/data/formats/raw, made by tools/make_raw_fixtures.py), loaded by
// name and saved as JPEG and as TIFF, carry what exiftool reads of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "imaging/io/redarazio.h"
#include "tests/formats/bmp/bmptestutil.h"
#include "tests/io/codecs/codecs_fixture.h"
#include "tests/support/exiftoolreadings.h"
#include "tests/support/externaltools.h"

using namespace ie;

namespace {

using RAWMetadata = WithCodecs;

// exiftool's reading (-n) of the maker's tags of one maker note of File:
// those whose metadata path holds Where, by the rest of the path and the
// tag's name.
std::map<std::string, std::string> NoteTags(const std::filesystem::path& File, const std::string& Where) {
  std::map<std::string, std::string> out;
  std::istringstream lines(testsupport::Capture("exiftool -a -G5 -s -n -Canon:all '" + File.string() + "' 2>/dev/null"));
  for (std::string line; std::getline(lines, line);) {
    const size_t close = line.find(']'), at = line.find(Where);
    if (line.empty() || line[0] != '[' || close == std::string::npos || at == std::string::npos || at > close) continue;
    const size_t colon = line.find(':', close);
    if (colon == std::string::npos) continue;
    std::string name = line.substr(close + 1, colon - close - 1);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    out[line.substr(at + Where.size(), close - at - Where.size()) + " " + name] = line.substr(colon + 2);
  }
  return out;
}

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

// A DNG's maker note lies in its private data (DNGPrivateData), stored with
// the camera file's byte order and the note's place there, from which its
// offsets count. Loaded, it is the record's maker note and goes into the
// EXIF directory of the JPEG saved, where exiftool reads every tag of it as
// it reads them in the DNG; the TIFF saved keeps it in the private data
// alone (a MakerNote tag beside it had exiftool read every tag twice).
TEST_F(RAWMetadata, ADNGsMakerNoteInItsPrivateDataGoesWithTheJpegAndTiff) {
  if (!testsupport::HasTool("exiftool -ver")) GTEST_SKIP() << "exiftool missing";
  const std::filesystem::path dng = dir.Path() / "note.dng", jpg = dir.Path() / "note.jpg",
                              tif = dir.Path() / "note.tif";
  std::filesystem::copy_file(bmptest::DataPath("formats/raw/cfa_makernote.dng"), dng);
  TIEBitmap b;
  auto io = TRedarAzIO::CreateFromBitmap(&b);
  io->LoadFromFile(dng.string());
  ASSERT_FALSE(io->Aborting()) << io->LoadError();
  const std::map<std::string, std::string> original = NoteTags(dng, "AdobeMakN-MakerNotes");
  ASSERT_GT(original.size(), 20u);
  ASSERT_EQ(original.at(" SerialNumber"), "560301234");
  ASSERT_EQ(original.at("-CanonCameraSettings FocusRange"), "-32768");
  for (const std::filesystem::path& out : {jpg, tif}) {
    SCOPED_TRACE(out.filename().string());
    io->SaveToFile(out.string());
    ASSERT_FALSE(io->Aborting());
    const bool jpeg = out == jpg;
    EXPECT_EQ(testsupport::TagDifferences(original, NoteTags(out, jpeg ? "ExifIFD-MakerNotes" : "AdobeMakN-MakerNotes")),
              "");
    EXPECT_TRUE(NoteTags(out, jpeg ? "AdobeMakN-MakerNotes" : "ExifIFD-MakerNotes").empty());
    EXPECT_EQ(testsupport::Capture("exiftool -warning -s -s -s '" + out.string() + "'"), "");
  }
}

// The preview load: a camera file's embedded JPEG, or a failed load with
// the reason where there is none (before, an empty picture and success).
TEST_F(RAWMetadata, ThePreviewLoadGivesTheEmbeddedJpegOrFails) {
  const std::filesystem::path crw = dir.Path() / "ciff.crw", bare = dir.Path() / "bare.crw";
  std::filesystem::copy_file(bmptest::DataPath("formats/raw/ciff.crw"), crw);
  TIEBitmap b;
  auto io = TRedarAzIO::CreateFromBitmap(&b);
  io->LoadJpegFromFileCRW(crw.string());
  ASSERT_FALSE(io->Aborting()) << io->LoadError();
  EXPECT_EQ(b.Width(), 16);
  EXPECT_EQ(b.Height(), 12);
  // A CIFF header whose heap holds nothing.
  std::ofstream(bare, std::ios::binary) << std::string("II\x1a\0\0\0HEAPCCDR\x02\0\x01\0\0\0\0\0\0\0\0\0\0\0\0\0", 30);
  io->LoadJpegFromFileCRW(bare.string());
  EXPECT_TRUE(io->Aborting());
  EXPECT_NE(io->LoadError().find("no embedded JPEG preview"), std::string::npos) << "[" << io->LoadError() << "]";
}

}  // namespace
