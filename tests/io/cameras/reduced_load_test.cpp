// Reduced loads for display: from the parameters a parameter read gave, the
// next load delivers the smallest reduction its format decodes that still
// covers the wanted size (a JPEG by its DCT scaling, a camera file with a
// colour filter at half size), and a wanted size of 0 loads whole again.
#include <gtest/gtest.h>

#include <string>

#include "imaging/io/iounit.h"
#include "imaging/io/redarazio.h"
#include "tests/support/testdata.h"

namespace {

using ie::TIEBitmap;
using ie::TRedarAzIO;

TEST(ReducedLoad, DecodesTheSmallestReductionThatCoversTheWantedSize) {
  ie::IEInitializeRedarAzIO();
  struct Case {
    const char* file;
    int wantW, wantH;  // 0 x 0: whole
    int gotW, gotH;
  };
  // Canon_40D.jpg is 100 x 68; cfa.dng 30 x 22, 16 x 12 at half size.
  for (const Case c : {Case{"cameras/Canon_40D.jpg", 25, 17, 25, 17}, Case{"cameras/Canon_40D.jpg", 26, 17, 50, 34},
                       Case{"cameras/Canon_40D.jpg", 51, 30, 100, 68}, Case{"cameras/Canon_40D.jpg", 0, 0, 100, 68},
                       Case{"formats/raw/cfa.dng", 15, 11, 16, 12}, Case{"formats/raw/cfa.dng", 16, 11, 30, 22},
                       Case{"formats/raw/cfa.dng", 0, 0, 30, 22}}) {
    const std::string file = testsupport::TestDataPath(c.file);
    SCOPED_TRACE(file + " " + std::to_string(c.wantW) + " x " + std::to_string(c.wantH));
    TIEBitmap image;
    auto io = TRedarAzIO::CreateFromBitmap(&image);
    io->ParamsFromFile(file);
    ASSERT_NE(io->Params().FileType(), 0) << io->LoadError();
    const plat::TSize whole = ie::IEWholeLoadSize(io->Params());
    ie::IEAskReducedLoad(io->Params(), c.wantW, c.wantH);
    io->LoadFromFile(file);
    ASSERT_FALSE(io->Aborting()) << io->LoadError();
    EXPECT_EQ(image.Width(), c.gotW);
    EXPECT_EQ(image.Height(), c.gotH);
    // Asked back to whole, the same parameters load all of it.
    ie::IEAskReducedLoad(io->Params(), 0, 0);
    io->LoadFromFile(file);
    EXPECT_EQ(image.Width(), whole.cx);
    EXPECT_EQ(image.Height(), whole.cy);
  }
  ie::IEFinalizeRedarAzIO();
}

}  // namespace
