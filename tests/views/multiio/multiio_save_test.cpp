// Saving the grid as one multi-page file: what tiffinfo, ImageMagick and
// pdfinfo read back, the selected-only TIFF, the dispatch by extension, and
// a failed save that leaves the old file as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "imaging/views/multiimageio.h"
#include "platform/core/exceptions.h"
#include "tests/support/externaltools.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/refimages.h"
#include "tests/views/multiio/multiiofixture.h"

namespace {

using namespace ie;
using namespace multiiotest;
using testsupport::Capture;

class MultiIOSave : public IOStarted {
 protected:
  testsupport::TempDir dir;
  TRedarAzMView grid{nullptr};
  // Three images of different sizes and colours.
  void Fill() {
    AppendSolid(grid, 0xff0000, 9, 7);
    AppendSolid(grid, 0x00ff00, 5, 11);
    AppendSolid(grid, 0x0000ff, 12, 4);
    grid.Deselect();
  }
  std::string Path(const std::string& name) const { return (dir.Path() / name).string(); }
};

// ImageMagick's "width x height" of every page, one per line.
std::string MagickSizes(const std::string& path) {
  return Capture("identify -format '%wx%h\\n' '" + path + "' 2>/dev/null");
}

TEST_F(MultiIOSave, EveryFormatHoldsOnePagePerImageAsTheToolsReadIt) {
  if (!refimages::HasMagick()) GTEST_SKIP() << "ImageMagick is missing";
  Fill();
  for (const char* name : {"all.tif", "all.gif", "all.dcx"}) {
    const std::string path = Path(name);
    grid.MIO()->SaveToFile(path);
    EXPECT_FALSE(grid.MIO()->Aborting()) << name;
    EXPECT_EQ(MagickSizes(path), "9x7\n5x11\n12x4\n") << name;
    for (int page = 0; page < 3; ++page) {
      const auto got = refimages::DecodeWithMagick(path + "[" + std::to_string(page) + "]");
      TIEBitmap b;
      grid.CopyToIEBitmap(page, &b);
      EXPECT_EQ(refimages::Differences(b, nullptr, got), 0) << name << " page " << page;
    }
  }
  EXPECT_EQ(Capture("tiffinfo '" + Path("all.tif") + "' 2>/dev/null | grep -c 'TIFF Directory'"), "3\n");
  // The GIF loops for ever and its opaque frames have no transparent colour.
  const std::string gif = testsupport::ReadAll(Path("all.gif"));
  EXPECT_EQ(gif.substr(0, 6), "GIF89a");
  const size_t loop = gif.find("NETSCAPE2.0");
  ASSERT_NE(loop, std::string::npos);
  EXPECT_EQ(gif.substr(loop + 11, 5), std::string("\x03\x01\x00\x00\x00", 5));
  EXPECT_EQ(Capture("identify -format '%A\\n' '" + Path("all.gif") + "' 2>/dev/null"), "False\nFalse\nFalse\n");
}

TEST_F(MultiIOSave, DocumentsHaveOnePagePerImageAndTheFirstRecordsInformation) {
  if (!testsupport::HasTool("pdfinfo -v")) GTEST_SKIP() << "pdfinfo is missing";
  Fill();
  grid.MIO()->Params(0)->SetPDF_Title("Styles of the week");
  grid.MIO()->Params(0)->SetPDF_Author("Front desk");
  grid.MIO()->Params(1)->SetPDF_Title("Not this one");
  grid.MIO()->SaveToFile(Path("book.pdf"));
  const std::string info = Capture("pdfinfo '" + Path("book.pdf") + "' 2>&1");
  EXPECT_EQ(Capture("pdfinfo '" + Path("book.pdf") + "' 2>/dev/null | awk '/^Pages:/ {print $2}'"), "3\n");
  EXPECT_NE(info.find("Styles of the week"), std::string::npos) << info;
  EXPECT_NE(info.find("Front desk"), std::string::npos) << info;
  grid.MIO()->SaveToFile(Path("book.ps"));
  const std::string ps = testsupport::ReadAll(Path("book.ps"));
  EXPECT_EQ(ps.substr(0, 4), "%!PS");
  EXPECT_NE(ps.find("%%Pages: 3"), std::string::npos);
}

TEST_F(MultiIOSave, SelectedOnlyTIFFFollowsTheSelectionOrder) {
  if (!refimages::HasMagick()) GTEST_SKIP() << "ImageMagick is missing";
  for (int i = 0; i < 5; ++i) AppendSolid(grid, 0x101010u * static_cast<uint32_t>(i + 1), 4 + i, 3);
  grid.SetEnableMultiSelect(true);
  grid.Deselect();
  grid.MultiSelectImage(4);
  grid.MultiSelectImage(1);
  grid.MIO()->SaveToFileTIFF(Path("sel.tif"), true);
  EXPECT_EQ(MagickSizes(Path("sel.tif")), "8x3\n5x3\n");
  EXPECT_EQ(grid.MIO()->Params(4)->ImageIndex(), 0);
  EXPECT_EQ(grid.MIO()->Params(1)->ImageIndex(), 1);
}

TEST_F(MultiIOSave, ExtensionDecidesAndEmptyGridsStillFinish) {
  Fill();
  const struct {
    const char* name;
    bool written;
  } cases[] = {{"UP.TIF", true}, {"x.fax", true}, {"x.xif", false}, {"x.bmp", false}, {"x.EPS", true}};
  for (const auto& c : cases) {
    grid.MIO()->SaveToFile(Path(c.name));
    EXPECT_EQ(std::filesystem::exists(Path(c.name)), c.written) << c.name;
    EXPECT_FALSE(grid.MIO()->Aborting()) << c.name;
  }
  EXPECT_EQ(testsupport::ReadAll(Path("UP.TIF")).substr(0, 2), "II");
  grid.MIO()->SaveToFile(" ");
  EXPECT_TRUE(grid.MIO()->Aborting());
  // Images of different sizes make no clip.
  grid.MIO()->SaveToFile(Path("clip.avi"));
  EXPECT_TRUE(grid.MIO()->Aborting());
  EXPECT_FALSE(std::filesystem::exists(Path("clip.avi")));

  TRedarAzMView empty(nullptr);
  std::vector<int32_t> progress;
  int finished = 0;
  empty.MIO()->OnProgress = [&](TObject*, int32_t p) { progress.push_back(p); };
  empty.MIO()->OnFinishWork = [&](TObject*) { ++finished; };
  empty.MIO()->SaveToFileDCX(Path("empty.dcx"));
  EXPECT_EQ(progress, std::vector<int32_t>{100});
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(std::filesystem::file_size(Path("empty.dcx")), 0u);
}

// A save stopped part-way (here by the progress handler, as a failing page
// writer does) keeps the file that was there and leaves no temporary file.
TEST_F(MultiIOSave, StoppedSaveLeavesTheOldFileAsItWas) {
  Fill();
  for (const char* name : {"keep.tif", "keep.gif", "keep.dcx", "keep.pdf", "keep.ico"}) {
    const std::string path = Path(name);
    { std::ofstream(path) << "old contents"; }
    const size_t before = testsupport::FilesIn(dir.Path());
    grid.MIO()->OnProgress = [&](TObject*, int32_t) { grid.MIO()->SetAborting(true); };
    grid.MIO()->SaveToFile(path);
    grid.MIO()->OnProgress = nullptr;
    EXPECT_TRUE(grid.MIO()->Aborting()) << name;
    EXPECT_EQ(testsupport::ReadAll(path), "old contents") << name;
    EXPECT_EQ(testsupport::FilesIn(dir.Path()), before) << name;
  }
}

// A file the disk cannot take (here a file-size limit) is reported as the
// single-image savers report it: the file and the cause; the old file
// stays and nothing is left over.
TEST_F(MultiIOSave, WriteErrorsNameTheFileAndItsCause) {
  // Noise, which no writer compresses below the limit.
  uint32_t state = 2463534242u;
  for (int i = 0; i < 3; ++i) {
    TIEBitmap b(120, 100, ie24RGB);
    for (int32_t y = 0; y < 100; ++y) {
      auto* row = static_cast<uint8_t*>(b.ScanLine(y));
      for (int32_t x = 0; x < 360; ++x) {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        row[x] = static_cast<uint8_t>(state);
      }
    }
    grid.AppendImage(&b);
  }
  grid.Deselect();
  for (const char* name : {"big.tif", "big.gif", "big.dcx"}) {
    SCOPED_TRACE(name);
    const std::string path = Path(name);
    { std::ofstream(path) << "small old file"; }
    const size_t before = testsupport::FilesIn(dir.Path());
    const std::string message =
        testsupport::MessageOfWriteUnderLimit<EWriteError>(4096, [&] { grid.MIO()->SaveToFile(path); });
    EXPECT_NE(message.find(path), std::string::npos) << message;
    EXPECT_NE(message.find("File too large"), std::string::npos) << message;
    EXPECT_TRUE(grid.MIO()->Aborting());
    EXPECT_TRUE(testsupport::ReadAll(path) == "small old file");
    EXPECT_EQ(testsupport::FilesIn(dir.Path()), before);
  }
}

// What the grid saves it loads back unchanged, with icons as the
// round-trip of the icon writer.
TEST_F(MultiIOSave, SavedFilesLoadBackIntoAGrid) {
  Fill();
  for (const char* name : {"round.tif", "round.gif", "round.dcx", "round.ico"}) {
    grid.MIO()->SaveToFile(Path(name));
    TRedarAzMView back(nullptr);
    back.MIO()->LoadFromFile(Path(name));
    ASSERT_EQ(back.ImageCount(), 3) << name;
    if (std::string(name).ends_with(".gif")) continue;  // full frames of the largest screen
    for (int i = 0; i < 3; ++i) {
      TIEBitmap a, b;
      grid.CopyToIEBitmap(i, &a);
      back.CopyToIEBitmap(i, &b);
      ASSERT_EQ(b.Width(), a.Width()) << name << i;
      EXPECT_EQ(Px(&b, 1, 1), Px(&a, 1, 1)) << name << i;
    }
  }
}

}  // namespace
