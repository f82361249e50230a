// Reduced loads for display: from the parameters a parameter read gave, the
// next load delivers the smallest reduction its format decodes that still
// covers the wanted size (a JPEG by its DCT scaling, a camera file with a
// colour filter at half size), and a wanted size of 0 loads whole again.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "imaging/io/iounit.h"
#include "imaging/io/redarazio.h"
#include "imaging/routines/resample.h"
#include "tests/support/externaltools.h"
#include "tests/support/pnm.h"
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

// A JPEG 2000 file leaves out the most resolution levels (each halves it,
// rounded up) that still cover the wanted size, no more than its components
// have (the writer gives a 20 x 12 picture 3), and the picture is the one
// OpenJPEG's own tool decodes with as many levels left out.
TEST(ReducedLoad, LeavesOutJpeg2000ResolutionLevels) {
  ASSERT_TRUE(testsupport::HasTool("command -v opj_decompress")) << "opj_decompress is missing";
  ie::IEInitializeRedarAzIO();
  testsupport::TempDir dir;
  TIEBitmap photo, small;
  TRedarAzIO::CreateFromBitmap(&photo)->LoadFromFile(testsupport::TestDataPath("cameras/Canon_40D.jpg"));
  ASSERT_EQ(photo.Width(), 100);
  small.Allocate(20, 12, ie::ie24RGB);
  ie::IEResampleBitmap(&photo, &small, ie::rfLanczos3);
  const std::string jp2 = (dir.Path() / "photo.jp2").string(), j2k = (dir.Path() / "small.j2k").string();
  for (auto [picture, file] : {std::pair{&photo, &jp2}, std::pair{&small, &j2k}}) {
    auto io = TRedarAzIO::CreateFromBitmap(picture);
    io->SaveToFile(*file);
    ASSERT_FALSE(io->Aborting()) << io->LoadError();
  }
  struct Case {
    const std::string* file;
    int wantW, wantH;
    int gotW, gotH, levels;
  };
  for (const Case c : {Case{&jp2, 25, 17, 25, 17, 2}, Case{&jp2, 26, 17, 50, 34, 1}, Case{&jp2, 51, 30, 100, 68, 0},
                       Case{&jp2, 10, 7, 13, 9, 3}, Case{&j2k, 1, 1, 3, 2, 3}, Case{&j2k, 0, 0, 20, 12, 0}}) {
    SCOPED_TRACE(*c.file + " " + std::to_string(c.wantW) + " x " + std::to_string(c.wantH));
    TIEBitmap image;
    auto io = TRedarAzIO::CreateFromBitmap(&image);
    io->ParamsFromFile(*c.file);
    ASSERT_NE(io->Params().FileType(), 0) << io->LoadError();
    ie::IEAskReducedLoad(io->Params(), c.wantW, c.wantH);
    io->LoadFromFile(*c.file);
    ASSERT_FALSE(io->Aborting()) << io->LoadError();
    ASSERT_EQ(image.Width(), c.gotW);
    ASSERT_EQ(image.Height(), c.gotH);
    EXPECT_EQ(io->Params().OriginalWidth(), c.file == &jp2 ? 100 : 20);
    const std::string ref = (dir.Path() / "ref.ppm").string();
    testsupport::Capture("opj_decompress -i " + *c.file + " -o " + ref + " -r " + std::to_string(c.levels));
    const testsupport::Pnm pnm = testsupport::ReadPnm(testsupport::Capture("cat " + ref));
    ASSERT_EQ(pnm.Width, c.gotW);
    ASSERT_EQ(pnm.Height, c.gotH);
    int differ = 0;
    for (int y = 0; y < c.gotH; ++y)
      for (int x = 0; x < c.gotW; ++x) {
        const ie::TRGB p = image.GetPixels(x, y);
        differ += pnm.Sample(x, y, 0) != p.r * 257u || pnm.Sample(x, y, 1) != p.g * 257u || pnm.Sample(x, y, 2) != p.b * 257u;
      }
    EXPECT_EQ(differ, 0);
  }
  ie::IEFinalizeRedarAzIO();
}

}  // namespace
