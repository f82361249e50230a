// Partial transparency read from files of every format that carries it: the
// loaded alpha channel must not be marked Full (all 255), since writers take
// that mark as "no transparency" and drop the channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "imaging/io/redarazio.h"
#include "tests/io/codecs/codecs_fixture.h"
#include "tests/support/refimages.h"

using namespace ie;

namespace {

using AlphaFull = WithCodecs;

// The lowest alpha of the first column (files disagree on which end is up).
int MinAlpha(TIEBitmap& B) {
  int m = 255;
  for (int32_t y = 0; y < B.Height(); ++y) m = std::min<int>(m, B.AlphaChannel()->GetPixels_ie8(0, y));
  return m;
}

// Files written by ImageMagick from a picture whose alpha runs from 255 to
// 0 down its rows, loaded by the component, then saved as JPEG 2000 (whose
// writer keeps an alpha channel only when it is not Full) and read back.
TEST_F(AlphaFull, PartialAlphaIsNeverMarkedFull) {
  if (!refimages::HasMagick()) GTEST_SKIP() << "ImageMagick missing";
  const std::string png = (dir.Path() / "alpha.png").string();
  ASSERT_EQ(testsupport::Capture("convert -size 19x11 gradient:red-blue \\( -size 19x11 gradient:white-black \\) "
                                 "-alpha off -compose CopyOpacity -composite -depth 8 '" +
                                 png + "' && echo ok"),
            "ok\n");
  for (const char* ext : {"tga", "tif", "png", "pcx", "bmp", "gif", "psd", "ico"}) {
    SCOPED_TRACE(ext);
    const std::string file = (dir.Path() / (std::string("a.") + ext)).string();
    ASSERT_EQ(testsupport::Capture("convert '" + png + "' '" + file + "' && echo ok"), "ok\n");
    TIEBitmap image;
    auto io = TRedarAzIO::CreateFromBitmap(&image);
    io->Params().SetBMP_HandleTransparency(true);
    io->LoadFromFile(file);
    ASSERT_FALSE(io->Aborting());
    ASSERT_TRUE(image.HasAlphaChannel());
    EXPECT_FALSE(image.AlphaChannel()->Full());
    EXPECT_EQ(MinAlpha(image), 0);
    const std::string jp2 = (dir.Path() / (std::string("a_") + ext + ".jp2")).string();
    io->SaveToFile(jp2);
    ASSERT_FALSE(io->Aborting());
    TIEBitmap back;
    auto in = TRedarAzIO::CreateFromBitmap(&back);
    in->LoadFromFile(jp2);
    ASSERT_FALSE(in->Aborting());
    EXPECT_TRUE(back.HasAlphaChannel());
    if (back.HasAlphaChannel()) {
      EXPECT_EQ(MinAlpha(back), 0);
    }
  }
}

}  // namespace
