// Stepping through the pages of a multi-page file, and loading pictures
// stored as resources of a module file.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "imaging/io/iounit.h"
#include "imaging/io/redarazio.h"
#include "tests/model/resources/module_builder.h"
#include "tests/support/externaltools.h"

using namespace ie;
using testsupport::HasTool;

namespace {

class Entries : public ::testing::Test {
 protected:
  void SetUp() override {
    IEInitializeRedarAzIO();
    io = TRedarAzIO::CreateFromBitmap(&image);
    io->OnFinishWork = [this](TObject*) { ++finishes; };
  }
  void TearDown() override {
    io.reset();
    IEFinalizeRedarAzIO();
  }
  TIEBitmap image;
  std::unique_ptr<TRedarAzIO> io;
  int finishes = 0;
  testsupport::TempDir dir;
};

TEST_F(Entries, SeekStepsThroughPagesAndReloadsOnlyWhenItMoves) {
  if (!HasTool("convert -version")) GTEST_SKIP() << "ImageMagick missing (tools/setup.sh installs it)";
  const std::string tif = (dir.Path() / "pages.tif").string();
  // Three pages of different widths: the width tells which page is loaded.
  ASSERT_EQ(std::system(("convert -size 10x4 xc:red -size 20x4 xc:green -size 30x4 xc:blue '" + tif + "'").c_str()), 0);
  io->LoadFromFile(tif);
  ASSERT_EQ(image.Width(), 10);
  ASSERT_EQ(io->Params().ImageCount(), 3);
  EXPECT_EQ(io->Seek(ieioSeekNext), 1);
  EXPECT_EQ(image.Width(), 20);
  EXPECT_EQ(io->Seek(ieioSeekLast), 2);
  EXPECT_EQ(image.Width(), 30);
  // Next on the last page: the same index, nothing loaded.
  finishes = 0;
  EXPECT_EQ(io->Seek(ieioSeekNext), 2);
  EXPECT_EQ(finishes, 0);
  // With a file name it always loads.
  EXPECT_EQ(io->Seek(ieioSeekNext, tif), 2);
  EXPECT_EQ(finishes, 1);
  EXPECT_EQ(io->Seek(ieioSeekFirst), 0);
  EXPECT_EQ(image.Width(), 10);
  EXPECT_EQ(io->Seek(ieioSeekPrior), 0);
  // A record that counts no frames never asks for frame -1.
  io->Params().SetImageCount(0);
  EXPECT_EQ(io->Seek(ieioSeekLast), 0);
  EXPECT_EQ(io->Params().ImageIndex(), 0);
}

TEST_F(Entries, ResourcesLoadFromTheModuleFile) {
  if (!HasTool("convert -version")) GTEST_SKIP() << "ImageMagick missing (tools/setup.sh installs it)";
  // A 3 x 2 PNG as RCDATA resource 7 ("RCData" is type 10), and a 2 x 1
  // bitmap resource (type 2: a DIB without the file header).
  const std::string pngPath = (dir.Path() / "p.png").string(), bmpPath = (dir.Path() / "p.bmp").string();
  ASSERT_EQ(std::system(("convert -size 3x2 xc:red '" + pngPath + "' && convert -size 2x1 xc:blue 'bmp3:" + bmpPath + "'").c_str()), 0);
  const std::string png = testsupport::ReadAll(pngPath), bmp = testsupport::ReadAll(bmpPath);
  const auto module = ie::testing::TModuleBuilder::Build(
      {{2, 7, std::vector<uint8_t>(bmp.begin() + 14, bmp.end())}, {10, 7, std::vector<uint8_t>(png.begin(), png.end())}});
  const std::string path = (dir.Path() / "module.dll").string();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(module.data()), std::streamsize(module.size()));
  io->LoadFromResource(path, "RCData", "INTRESOURCE:7", 0);
  EXPECT_FALSE(io->Aborting());
  EXPECT_EQ(image.Width(), 3);
  EXPECT_EQ(image.Height(), 2);
  EXPECT_FALSE(io->Params().IsResource());
  io->LoadFromResource(path, "Bitmap", "INTRESOURCE:7", ioBMP);
  EXPECT_FALSE(io->Aborting());
  EXPECT_EQ(image.Width(), 2);
  EXPECT_EQ(image.Height(), 1);
  // A resource that is not there, and a module that is none.
  io->LoadFromResource(path, "RCData", "INTRESOURCE:8", 0);
  EXPECT_TRUE(io->Aborting());
  EXPECT_FALSE(io->Params().IsResource());
  io->LoadFromResource(pngPath, "RCData", "INTRESOURCE:7", 0);
  EXPECT_TRUE(io->Aborting());
}

}  // namespace
