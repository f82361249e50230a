// The thumbnail directory (IFD1) of a JPEG's EXIF block through a re-save
// and an injection: its tags as the camera wrote them, where the thumbnail's
// stated length runs past the block, where the directory holds no thumbnail
// at all, and with the thumbnail's own size; and the related image's size
// that cameras put in the primary directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/io/cameras/cameras_fixture.h"
#include "tests/support/exiftoolreadings.h"
#include "tests/support/externaltools.h"
#include "tests/support/tiffbytes.h"

using namespace ie;
namespace fs = std::filesystem;

namespace thumbnail_directory {

// exiftool's reading of a file's IFD1 tags, one "Name: value" a line.
std::string Ifd1(const fs::path& File) {
  return testsupport::Capture("exiftool -a -IFD1:all -s -n -f -q '" + File.string() +
                              "' | grep -v -e ThumbnailOffset -e ThumbnailImage -e StripOffsets");
}

}  // namespace thumbnail_directory

using namespace thumbnail_directory;

class ThumbnailDirectory : public WithCameraTools {};

TEST_F(ThumbnailDirectory, KeepsItsTagsThroughAReSaveAndAnInjection) {
  using testsupport::TTiffBytes;
  const std::string jpeg = MadeJpeg("photo.jpg", "32x24 gradient:red-blue"),
                    small = MadeJpeg("thumb.jpg", "8x6 gradient:green-white");
  ASSERT_FALSE(jpeg.empty() || small.empty());
  struct TCase {
    const char* Name;
    bool WithThumbnail;
    uint32_t Past;  // bytes the stated length runs past the block
  } cases[] = {{"the length one byte past the block", true, 1},
               {"the length as stored", true, 0},
               {"no thumbnail", false, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTiffBytes t;
    const uint32_t res = t.Add(TTiffBytes::Le(72, 4) + TTiffBytes::Le(1, 4));
    const uint32_t exif = t.Dir({{0x9000, 7, 4, 0x30323230}});
    // IFD0, then IFD1, then the thumbnail, which ends the block.
    std::vector<TTiffBytes::TEntry> ifd1 = {{259, 3, 1, 6}, {282, 5, 1, res}, {283, 5, 1, res}, {296, 3, 1, 2}};
    if (c.WithThumbnail) {
      ifd1.push_back({256, 3, 1, 8});
      ifd1.push_back({257, 3, 1, 6});
    }
    const uint32_t ifd0At = static_cast<uint32_t>(t.B.size() + t.B.size() % 2), ifd1At = ifd0At + 2 + 5 * 12 + 4;
    const uint32_t thumbAt = ifd1At + 2 + 12 * static_cast<uint32_t>(ifd1.size() + (c.WithThumbnail ? 2 : 0)) + 4;
    if (c.WithThumbnail) {
      ifd1.push_back({513, 4, 1, thumbAt});
      ifd1.push_back({514, 4, 1, static_cast<uint32_t>(small.size()) + c.Past});
    }
    // (The camera's chroma subsampling, 2 x 1, among them.)
    ASSERT_EQ(t.Dir({{271, 2, 4, 0x006D6143},
                     {34665, 4, 1, exif},
                     {0x1001, 3, 1, 640},
                     {0x1002, 3, 1, 480},
                     {530, 3, 2, 0x00010002}},
                    ifd1At),
              ifd0At);
    ASSERT_EQ(t.Dir(ifd1), ifd1At);
    if (c.WithThumbnail) {
      ASSERT_EQ(t.Add(small), thumbAt);
    }
    t.First(ifd0At);
    const fs::path file = dir.Path() / "camera.jpg";
    testsupport::WriteBytes(file, jpeg.substr(0, 2) + JpegSegment(0xE1, std::string("Exif\0\0", 6) + t.B) +
                                      jpeg.substr(2));
    const std::string before = Ifd1(file);
    ASSERT_NE(before.find("XResolution"), std::string::npos) << before;
    EXPECT_EQ(before.find("ImageWidth") != std::string::npos, c.WithThumbnail) << before;

    const fs::path resaved = dir.Path() / "resaved.jpg", injected = dir.Path() / "injected.jpg";
    ASSERT_EQ(ResaveAndInject(file, resaved, injected), "");
    // The length stored is the one stated less what ran past.
    std::string want = before;
    if (c.Past != 0) {
      const std::string stated = "ThumbnailLength                 : " + std::to_string(small.size() + c.Past);
      ASSERT_NE(want.find(stated), std::string::npos) << want;
      want.replace(want.find(stated), stated.size(),
                   "ThumbnailLength                 : " + std::to_string(small.size()));
    }
    EXPECT_EQ(Ifd1(resaved), want);
    EXPECT_EQ(Ifd1(injected), want);
    // The related image's size, which the camera put in the primary
    // directory, stays there.
    for (const fs::path& f : {resaved, injected})
      EXPECT_EQ(testsupport::Capture("exiftool -a -IFD0:RelatedImageWidth -IFD0:RelatedImageHeight -s -s -s '" +
                                     f.string() + "'"),
                "640\n480\n")
          << f;
    // The chroma subsampling the camera stated stays true of a picture an
    // injection copies; a re-save codes the picture anew (its JPEG header
    // tells how).
    auto subsampling = [](const fs::path& F) {
      return testsupport::Capture("exiftool -a -n -IFD0:YCbCrSubSampling -s -s -s '" + F.string() + "'");
    };
    ASSERT_EQ(subsampling(file), "2 1\n");
    EXPECT_EQ(subsampling(injected), "2 1\n");
    EXPECT_EQ(subsampling(resaved), "");
  }
}
