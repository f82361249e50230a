// A preview that a maker note points at inside the EXIF block, after the
// note: a note of a layout the reader did not know went back as its own
// bytes only, so the preview was lost on every path while its pointers
// stayed. It goes with the note, on a re-save and an unchanged injection.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/io/cameras/cameras_fixture.h"
#include "tests/support/externaltools.h"
#include "tests/support/tiffbytes.h"

using namespace ie;
namespace fs = std::filesystem;

class MakerNotePreview : public WithCameraTools {};

TEST_F(MakerNotePreview, APreviewInsideTheBlockGoesWithItsNote) {
  using testsupport::TTiffBytes;
  const fs::path photo = dir.Path() / "photo.jpg", preview = dir.Path() / "preview.jpg";
  ASSERT_EQ(std::system(("convert -size 32x24 gradient:red-blue '" + photo.string() + "'").c_str()), 0);
  ASSERT_EQ(std::system(("convert -size 16x12 gradient:green-white '" + preview.string() + "'").c_str()), 0);
  const std::string jpeg = testsupport::ReadAll(photo), small = testsupport::ReadAll(preview);
  // The block: IFD0 (Make, the EXIF pointer), the EXIF directory, the note
  // ("SIGMA", zeros, a version, a directory of a serial number and the
  // preview's start and length, offsets from the block's header), the
  // preview.
  TTiffBytes t;
  const uint32_t ifd0 = 8, make = ifd0 + 2 + 2 * 12 + 4, exif = make + 6, note = exif + 2 + 12 + 4;
  const std::string head("SIGMA\0\0\0\x01\0", 10);
  const uint32_t serial = note + 10 + 2 + 3 * 12 + 4;
  const uint32_t noteLength = serial + 8 - note, previewAt = note + noteLength;
  std::string n = head + TTiffBytes::Le(3, 2);
  n += TTiffBytes::Le(0x0002, 2) + TTiffBytes::Le(2, 2) + TTiffBytes::Le(8, 4) + TTiffBytes::Le(serial, 4);
  n += TTiffBytes::Le(0x001A, 2) + TTiffBytes::Le(4, 2) + TTiffBytes::Le(1, 4) + TTiffBytes::Le(previewAt, 4);
  n += TTiffBytes::Le(0x001B, 2) + TTiffBytes::Le(4, 2) + TTiffBytes::Le(1, 4) +
       TTiffBytes::Le(static_cast<uint32_t>(small.size()), 4);
  n += TTiffBytes::Le(0, 4) + std::string("1234567\0", 8);
  ASSERT_EQ(n.size(), noteLength);
  ASSERT_EQ(t.Dir({{271, 2, 6, make}, {34665, 4, 1, exif}}), ifd0);
  ASSERT_EQ(t.Add(std::string("SIGMA\0", 6)), make);
  ASSERT_EQ(t.Dir({{37500, 7, noteLength, note}}), exif);
  ASSERT_EQ(t.Add(n), note);
  ASSERT_EQ(t.Add(small), previewAt);
  t.First(ifd0);
  const fs::path file = dir.Path() / "camera.jpg";
  testsupport::WriteBytes(file, jpeg.substr(0, 2) + JpegSegment(0xE1, std::string("Exif\0\0", 6) + t.B) +
                                    jpeg.substr(2));
  auto previewOf = [](const fs::path& F) {
    return testsupport::Capture("exiftool -b -PreviewImage '" + F.string() + "' 2>/dev/null");
  };
  auto warnings = [](const fs::path& F) {
    return testsupport::Capture("exiftool -s -s -s -Warning '" + F.string() + "' 2>/dev/null");
  };
  ASSERT_EQ(previewOf(file), small);
  ASSERT_EQ(warnings(file), "");

  const fs::path resaved = dir.Path() / "resaved.jpg", injected = dir.Path() / "injected.jpg";
  std::string leftOut;
  ASSERT_EQ(ResaveAndInject(file, resaved, injected, &leftOut), "");
  EXPECT_EQ(leftOut, "");
  for (const fs::path& f : {resaved, injected}) {
    EXPECT_EQ(previewOf(f), small) << f;
    EXPECT_EQ(warnings(f), "") << f;
  }
}
