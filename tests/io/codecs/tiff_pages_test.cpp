// Inserting, replacing and removing pages of real TIFF files through the
// component with the TIFF codec installed; libtiff's tools read the results.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/formats/registry.h"
#include "imaging/io/iounit.h"
#include "imaging/io/ioutils.h"
#include "imaging/io/redarazio.h"
#include "tests/io/codecs/codecs_fixture.h"
#include "tests/support/externaltools.h"

using namespace ie;

namespace {

class TIFFPages : public WithCodecs {
 protected:
  // Inserts a W x 3 page of one grey level before page Index.
  int32_t Insert(const std::string& Path, int32_t W, uint8_t Grey, int32_t Index, bool Replace = false) {
    TIEBitmap b;
    b.Allocate(W, 3, ie24RGB);
    b.Fill(static_cast<double>(Grey * 0x010101u));  // a TColor of that grey
    auto io = TRedarAzIO::CreateFromBitmap(&b);
    io->Params().SetTIFF_ImageIndex(Index);
    io->Params().SetTIFF_Compression(ioTIFF_LZW);
    return Replace ? io->ReplaceFileTIFF(Path) : io->InsertToFileTIFF(Path);
  }
  // Width and first pixel's red of each page, as our reader sees them.
  std::vector<std::pair<int32_t, int32_t>> Pages(const std::string& Path) {
    std::vector<std::pair<int32_t, int32_t>> out;
    const int32_t n = IECountTIFFPages(Path);
    for (int32_t i = 0; i < n; ++i) {
      TIEBitmap b;
      auto io = TRedarAzIO::CreateFromBitmap(&b);
      io->Params().SetTIFF_ImageIndex(i);
      io->LoadFromFileTIFF(Path);
      EXPECT_FALSE(io->Aborting()) << i;
      out.emplace_back(b.Width(), b.IsEmpty() ? -1 : b.GetPixels(0, 0).r);
    }
    return out;
  }
};

TEST_F(TIFFPages, InsertReplaceAndRemoveEditTheFile) {
  const std::string path = (dir.Path() / "pages.tif").string();
  using P = std::vector<std::pair<int32_t, int32_t>>;
  EXPECT_EQ(Insert(path, 5, 10, 0), 1);  // a new file
  EXPECT_EQ(Insert(path, 6, 20, 9), 2);  // beyond the pages: appended
  EXPECT_EQ(Insert(path, 7, 30, 1), 3);  // in the middle
  EXPECT_EQ(Pages(path), (P{{5, 10}, {7, 30}, {6, 20}}));

  EXPECT_EQ(Insert(path, 8, 40, 0, true), 3);  // page 0 replaced
  EXPECT_EQ(Pages(path), (P{{8, 40}, {7, 30}, {6, 20}}));

  EXPECT_EQ(IERemoveTIFFFilePage(path, 1), 2);
  EXPECT_EQ(Pages(path), (P{{8, 40}, {6, 20}}));

  if (testsupport::HasTool("tiffinfo -h")) {
    // libtiff walks the same two directories and finds their pixels sound.
    const std::string info = testsupport::Capture("tiffinfo -D '" + path + "' 2>&1");
    EXPECT_EQ(info.find("rror"), std::string::npos) << info;
    size_t dirs = 0;
    for (size_t at = 0; (at = info.find("TIFF Directory", at)) != std::string::npos; ++at) ++dirs;
    EXPECT_EQ(dirs, 2u) << info;
  }
}

}  // namespace
