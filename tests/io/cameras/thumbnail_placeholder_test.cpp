// A thumbnail directory whose bytes are no JPEG (cameras write a few bytes
// there, 28 in some, where they store no thumbnail): nothing decodes them,
// and a re-save or an unchanged injection dropped them. They go back as
// they were, with the directory's tags.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/io/cameras/cameras_fixture.h"
#include "tests/support/exiftoolreadings.h"
#include "tests/support/externaltools.h"
#include "tests/support/tiffbytes.h"

using namespace ie;
namespace fs = std::filesystem;

TEST_F(WithCameraTools, AThumbnailThatIsNoJpegIsCarriedAsItsBytes) {
  using testsupport::TTiffBytes;
  const std::string jpeg = MadeJpeg("photo.jpg", "32x24 gradient:red-blue");
  ASSERT_FALSE(jpeg.empty());
  std::string placeholder(28, '\0');
  for (size_t k = 0; k < placeholder.size(); ++k) placeholder[k] = static_cast<char>(k * 7 + 1);
  // IFD0 (Make, the EXIF pointer, IFD1 next), the EXIF directory (a date),
  // IFD1 (compression 6, the placeholder's place and length, a resolution
  // unit), the placeholder.
  TTiffBytes t;
  const uint32_t ifd0 = 8, make = ifd0 + 2 + 2 * 12 + 4, exif = make + 6, date = exif + 2 + 12 + 4,
                 ifd1 = date + 20, at = ifd1 + 2 + 4 * 12 + 4;
  ASSERT_EQ(t.Dir({{271, 2, 6, make}, {34665, 4, 1, exif}}, ifd1), ifd0);
  ASSERT_EQ(t.Add(std::string("Maker\0", 6)), make);
  ASSERT_EQ(t.Dir({{36867, 2, 20, date}}), exif);
  ASSERT_EQ(t.Add(std::string("2024:01:02 03:04:05\0", 20)), date);
  ASSERT_EQ(t.Dir({{259, 3, 1, 6}, {296, 3, 1, 2}, {513, 4, 1, at}, {514, 4, 1, 28}}), ifd1);
  ASSERT_EQ(t.Add(placeholder), at);
  t.First(ifd0);
  const fs::path file = dir.Path() / "camera.jpg";
  testsupport::WriteBytes(file, jpeg.substr(0, 2) + JpegSegment(0xE1, std::string("Exif\0\0", 6) + t.B) +
                                    jpeg.substr(2));
  // (-m: exiftool gives bytes that are no JPEG only so.)
  auto thumbnailOf = [](const fs::path& F) {
    return testsupport::Capture("exiftool -m -b -ThumbnailImage '" + F.string() + "' 2>/dev/null");
  };
  auto ifd1Of = [](const fs::path& F) {
    std::map<std::string, std::string> m = testsupport::ExiftoolTags(F, {"IFD1"});
    m.erase("[IFD1] ThumbnailOffset");
    return m;
  };
  ASSERT_EQ(thumbnailOf(file), placeholder);
  const std::map<std::string, std::string> before = ifd1Of(file);
  ASSERT_EQ(before.count("[IFD1] Compression"), 1u);

  const fs::path resaved = dir.Path() / "resaved.jpg", injected = dir.Path() / "injected.jpg";
  ASSERT_EQ(ResaveAndInject(file, resaved, injected), "");
  for (const fs::path& f : {resaved, injected}) {
    SCOPED_TRACE(f.filename().string());
    EXPECT_EQ(thumbnailOf(f), placeholder);
    EXPECT_EQ(ifd1Of(f), before);
  }
}
