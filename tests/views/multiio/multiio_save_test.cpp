// Saving the grid as one multi-page file: what tiffinfo, ImageMagick and
// pdfinfo read back, the selected-only TIFF, the dispatch by extension, a
// failed save that leaves the old file as it was, pages at their own depth,
// animations' screens and delays as gifsicle and Pillow read them, and
// transparent pictures in documents as Ghostscript and poppler render them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>

#include "imaging/io/redarazio.h"
#include "imaging/routines/pixelhelpers.h"
#include "imaging/views/multiimageio.h"
#include "platform/core/exceptions.h"
#include "platform/core/streams.h"
#include "imaging/model/filebuffer.h"
#include "imaging/model/fileutils.h"
#include "tests/support/externaltools.h"
#include "tests/support/failingfiles.h"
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

// The extension decides the format; a name whose extension is no multi-page
// format the grid saves (a single-picture format, or one no writer knows)
// is a failed save that names the file and why, never a success that wrote
// nothing.
TEST_F(MultiIOSave, ExtensionDecidesAndEmptyGridsStillFinish) {
  Fill();
  const struct {
    const char* name;
    const char* refusal;  // nullptr: written
  } cases[] = {{"UP.TIF", nullptr},
               {"x.fax", nullptr},
               {"x.EPS", nullptr},
               {"x.xif", "The grid is not saved as \".xif\" files"},
               {"x.bmp", "A Windows Bitmap file holds one picture, not the grid's pages"},
               {"x.JPG", "A JPEG Bitmap file holds one picture, not the grid's pages"},
               {"x.png", "A Portable Network Graphics file holds one picture, not the grid's pages"},
               {"x.xyz", "The grid is not saved as \".xyz\" files"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string message;
    try {
      grid.MIO()->SaveToFile(Path(c.name));
    } catch (const EWriteError& e) {
      message = e.what();
    }
    EXPECT_EQ(std::filesystem::exists(Path(c.name)), c.refusal == nullptr);
    EXPECT_EQ(grid.MIO()->Aborting(), c.refusal != nullptr);
    if (c.refusal != nullptr) {
      EXPECT_EQ(message.rfind("Cannot write file \"" + Path(c.name) + "\". " + c.refusal, 0), 0u) << message;
    } else {
      EXPECT_EQ(message, "");
    }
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

// An image of the grid that holds no picture (here an empty record between
// two pictures) is refused with its index: the file is not written, the old
// one stays, and no page is ever written as a copy of the page before it.
TEST_F(MultiIOSave, AnImageWithoutAPictureIsRefusedNeverWrittenAsThePageBefore) {
  AppendSolid(grid, 0xff0000, 9, 7);
  grid.AppendImage();
  AppendSolid(grid, 0x0000ff, 12, 4);
  grid.Deselect();
  for (const char* name : {"gap.tif", "gap.gif", "gap.dcx", "gap.pdf", "gap.ps", "gap.ico"}) {
    SCOPED_TRACE(name);
    const std::string path = Path(name);
    { std::ofstream(path) << "old contents"; }
    const size_t before = testsupport::FilesIn(dir.Path());
    std::string message;
    try {
      grid.MIO()->SaveToFile(path);
    } catch (const EWriteError& e) {
      message = e.what();
    }
    EXPECT_EQ(message, "Cannot write file \"" + path + "\". Grid image 2 holds no picture to write");
    EXPECT_TRUE(grid.MIO()->Aborting());
    EXPECT_TRUE(testsupport::ReadAll(path) == "old contents");
    EXPECT_EQ(testsupport::FilesIn(dir.Path()), before);
  }
  // The stream forms refuse it the same way, after the pages before it.
  TMemoryStream s;
  EXPECT_THROW(grid.MIO()->SaveToStreamTIFF(&s), EInvalidOperation);
  EXPECT_TRUE(grid.MIO()->Aborting());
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

// A save whose last step fails (the rename that puts the file in place):
// the error names the file and the cause, and Aborting says the save failed.
TEST_F(MultiIOSave, AFailedCommitSetsAborting) {
  Fill();
  for (const char* name : {"done.tif", "done.gif", "done.pdf"}) {
    SCOPED_TRACE(name);
    const std::string path = Path(name);
    { std::ofstream(path) << "old contents"; }
    testsupport::TFailingFolder refused(dir.Path().string(), {plat::fcRename}, EXDEV);
    try {
      grid.MIO()->SaveToFile(path);
      ADD_FAILURE() << "no error";
    } catch (const EWriteError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot write file \"" + path + "\". Invalid cross-device link");
    }
    EXPECT_TRUE(grid.MIO()->Aborting());
    EXPECT_EQ(testsupport::ReadAll(path), "old contents");
  }
}

// The grid's image store in a temporary folder that is full, or on a disk
// that fails under it: a multi-page file loads whole (the store keeps in
// memory what the folder cannot take) and saves back page for page; where
// memory cannot take the store either, the load fails naming the folder and
// the cause. No page is ever stored, or saved, as zeros.
TEST_F(MultiIOSave, AFullOrFailingTemporaryFolderNeverBlanksThePages) {
  // The grids under test keep their stores in a folder of their own (the
  // temporary folder while they live); the others in the usual one, out of
  // the failing folder's way.
  testsupport::TempDir temp;
  const std::string tempFolder = temp.Path().string() + "/";
  struct TempFolderFor {
    explicit TempFolderFor(const std::string& Folder) { IETemporaryPath = Folder; }
    ~TempFolderFor() { IETemporaryPath = saved; }
    std::string saved = IETemporaryPath;
  };
  const auto gridInTemp = [] {
    auto g = std::make_unique<TRedarAzMView>(nullptr);
    // One block mapped at a time: every page goes through the store's file.
    g->ImageList()->SetMaxImagesInMemory(0);
    return g;
  };
  // Pages whose mean is far from black.
  for (const uint32_t rgb : {0x7090b0u, 0xc08040u, 0x60c0a0u}) {
    TIEBitmap b(40, 30, ie24RGB);
    for (int32_t y = 0; y < 30; ++y)
      for (int32_t x = 0; x < 40; ++x)
        b.SetPixels_ie24RGB(x, y, TRGB{uint8_t((rgb & 0xFF) ^ x), uint8_t((rgb >> 8) & 0xFF), uint8_t(rgb >> 16)});
    grid.AppendImage(&b);
  }
  grid.Deselect();
  const auto samePages = [](TRedarAzMView& A, TRedarAzMView& B) {
    if (A.ImageCount() != B.ImageCount()) return false;
    for (int32_t i = 0; i < A.ImageCount(); ++i) {
      TIEBitmap a, b;
      A.CopyToIEBitmap(i, &a);
      B.CopyToIEBitmap(i, &b);
      if (a.Width() != b.Width() || a.Height() != b.Height() || a.Width() == 0) return false;
      for (int32_t y = 0; y < a.Height(); ++y)
        for (int32_t x = 0; x < a.Width(); ++x)
          if (Px(&a, x, y) != Px(&b, x, y)) return false;
    }
    return true;
  };
  for (const char* name : {"pages.tif", "pages.gif", "pages.dcx"}) {
    SCOPED_TRACE(name);
    const std::string path = Path(name), again = Path(std::string("again-") + name);
    grid.MIO()->SaveToFile(path);
    ASSERT_FALSE(grid.MIO()->Aborting());
    TRedarAzMView reference(nullptr);
    reference.MIO()->LoadFromFile(path);
    ASSERT_EQ(reference.ImageCount(), 3);
    {
      TempFolderFor inTemp(tempFolder);
      testsupport::TFailingFolder full(tempFolder, {plat::fcWrite, plat::fcReserve});
      auto back = gridInTemp();
      // The store's first block is larger than memory may give here.
      ie::detail::IESetAllocationLimitForTests(100000);
      try {
        back->MIO()->LoadFromFile(path);
        ADD_FAILURE() << "loaded with neither room nor memory";
      } catch (const EStreamError& e) {
        EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(tempFolder), std::string::npos) << e.what();
      }
      ie::detail::IESetAllocationLimitForTests(-1);
      EXPECT_TRUE(back->MIO()->Aborting());
      EXPECT_EQ(back->ImageCount(), 0);
    }
    for (const bool full : {true, false}) {
      SCOPED_TRACE(full ? "full folder" : "failing disk");
      TempFolderFor inTemp(tempFolder);
      std::optional<testsupport::TFailingFolder> failing;
      if (full) failing.emplace(tempFolder, std::initializer_list<plat::TFileCall>{plat::fcWrite, plat::fcReserve});
      auto back = gridInTemp();
      if (!full) failing.emplace(tempFolder, std::initializer_list<plat::TFileCall>{plat::fcWrite}, EIO);
      back->MIO()->LoadFromFile(path);
      ASSERT_FALSE(back->MIO()->Aborting());
      EXPECT_GT(testsupport::TFailingFolder::Failed(), 0);
      EXPECT_TRUE(samePages(*back, reference));
      back->MIO()->SaveToFile(again);
      EXPECT_FALSE(back->MIO()->Aborting());
      failing.reset();
      TRedarAzMView reread(nullptr);
      reread.MIO()->LoadFromFile(again);
      EXPECT_TRUE(samePages(reread, reference));
    }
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

// tiffinfo's bits, samples and photometric of every page, one page a line.
std::string TiffDepths(const std::string& path) {
  return Capture("tiffinfo '" + path +
                 "' 2>/dev/null | awk '/Bits\\/Sample/ {b=$2} /Samples\\/Pixel/ {s=$2} "
                 "/Photometric Interpretation/ {sub(/.*Interpretation: /, \"\"); p=$0} "
                 "/TIFF Directory/ && n++ {print b, s, p} END {print b, s, p}'");
}

// The PCX images of a DCX file, read through its table of page offsets.
std::vector<std::string> DcxPages(const std::string& path) {
  const std::string d = testsupport::ReadAll(path);
  auto at = [&](size_t k) {
    return static_cast<uint32_t>(static_cast<uint8_t>(d[k])) |
           static_cast<uint32_t>(static_cast<uint8_t>(d[k + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(d[k + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(d[k + 3])) << 24;
  };
  std::vector<uint32_t> offsets;
  for (size_t k = 4; k + 4 <= d.size() && at(k) != 0; k += 4) offsets.push_back(at(k));
  std::vector<std::string> pages;
  for (size_t i = 0; i < offsets.size(); ++i) {
    const uint32_t end = i + 1 < offsets.size() ? offsets[i + 1] : static_cast<uint32_t>(d.size());
    pages.push_back(offsets[i] < end && end <= d.size() ? d.substr(offsets[i], end - offsets[i]) : "");
  }
  return pages;
}

// Bits a pixel of a plane and planes of every page of a DCX file, one page
// a line.
std::string DcxDepths(const std::string& path) {
  std::string out;
  for (const std::string& p : DcxPages(path))
    if (p.size() > 66)
      out += std::to_string(static_cast<uint8_t>(p[3])) + " " + std::to_string(static_cast<uint8_t>(p[65])) + "\n";
  return out;
}

// Page k of a DCX file as Pillow decodes it on its own (Pillow looks for an
// 8-bit page's palette at the end of the whole file; ImageMagick reads
// every 1-bit PCX with 0 as white, whatever its palette says).
refimages::TPicture PillowDcxPage(const std::string& path, int k) {
  const std::vector<std::string> pages = DcxPages(path);
  if (static_cast<size_t>(k) >= pages.size()) return {};
  const std::string pcx = path + "." + std::to_string(k) + ".pcx";
  refimages::WriteBytes(pcx, pages[static_cast<size_t>(k)].data(), pages[static_cast<size_t>(k)].size());
  return refimages::DecodeWithPillow(pcx);
}

// Every page of a multi-page file against the grid's images, as ImageMagick
// (TIFF) or Pillow (DCX) decodes them.
void ExpectPagesAsTheGrid(TRedarAzMView& grid, const std::string& path) {
  for (int page = 0; page < grid.ImageCount(); ++page) {
    TIEBitmap b;
    grid.CopyToIEBitmap(page, &b);
    const auto got = path.ends_with(".dcx") ? PillowDcxPage(path, page)
                                            : refimages::DecodeWithMagick(path + "[" + std::to_string(page) + "]");
    EXPECT_EQ(refimages::Differences(b, nullptr, got), 0) << path << " page " << page;
  }
}

// A 1-bit page of black and white squares.
void AppendChecker(TRedarAzMView& grid, int32_t W, int32_t H) {
  TIEBitmap b(W, H, ie1g);
  b.Fill(0);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      if (((x / 4) + (y / 4)) % 2 == 0) IESetBit(static_cast<uint8_t*>(b.ScanLine(y)), x, true);
  grid.AppendImage(&b);
}

// A colour page: every pixel of its own colour.
std::unique_ptr<TIEBitmap> Colourful(int32_t W, int32_t H) {
  auto b = std::make_unique<TIEBitmap>(W, H, ie24RGB);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      b->SetPixels_ie24RGB(x, y, TRGB{static_cast<uint8_t>(40 + y * 9), static_cast<uint8_t>(x * 5), 200});
  return b;
}

class MultiIOPages : public IOStarted {
 protected:
  testsupport::TempDir dir;
  std::string Path(const std::string& name) const { return (dir.Path() / name).string(); }
};

// A colour page put into a loaded fax TIFF, before a 1-bit page and after
// the last, was given the 1-bit page's depth with its compression: the
// TIFF wrote it 1-bit (all colours lost, a red page white), the DCX black.
// The new page takes the compression and keeps its colours; the fax pages
// stay 1-bit.
TEST_F(MultiIOPages, ColourPagesBesideOneBitPagesKeepTheirColours) {
  if (!refimages::HasMagick() || !refimages::HasPillow() || !testsupport::HasTool("tiffinfo -h"))
    GTEST_SKIP() << "ImageMagick, Pillow or tiffinfo missing";
  {
    TRedarAzMView fax(nullptr);
    for (int i = 0; i < 3; ++i) {
      AppendChecker(fax, 40 + 8 * i, 24);
      TIOParamsVals* R = fax.MIO()->Params(i);
      R->SetBitsPerSample(1);
      R->SetSamplesPerPixel(1);
      R->SetTIFF_Compression(ioTIFF_G4FAX);
    }
    fax.MIO()->SaveToFile(Path("fax.tif"));
    ASSERT_EQ(TiffDepths(Path("fax.tif")), "1 1 min-is-white\n1 1 min-is-white\n1 1 min-is-white\n");
  }
  TRedarAzMView grid(nullptr);
  grid.MIO()->LoadFromFile(Path("fax.tif"));
  ASSERT_EQ(grid.ImageCount(), 3);
  grid.InsertImage(1, Colourful(15, 5).get());
  AppendSolid(grid, 0xff0000, 8, 8);
  grid.Deselect();
  grid.MIO()->SaveToFile(Path("mixed.tif"));
  grid.MIO()->SaveToFile(Path("mixed.dcx"));
  EXPECT_FALSE(grid.MIO()->Aborting());
  EXPECT_EQ(TiffDepths(Path("mixed.tif")),
            "1 1 min-is-white\n8 3 RGB color\n1 1 min-is-white\n1 1 min-is-white\n8 3 RGB color\n");
  EXPECT_EQ(DcxDepths(Path("mixed.dcx")), "1 1\n8 3\n1 1\n1 1\n8 3\n");
  ExpectPagesAsTheGrid(grid, Path("mixed.tif"));
  ExpectPagesAsTheGrid(grid, Path("mixed.dcx"));
  // Pages given a depth of their own keep it: a page of one colour asked
  // for 1 bit keeps its colour in a 1-bit palette.
  grid.MIO()->Params(4)->SetBitsPerSample(1);
  grid.MIO()->Params(4)->SetSamplesPerPixel(1);
  grid.MIO()->SaveToFile(Path("asked.tif"));
  EXPECT_EQ(TiffDepths(Path("asked.tif")), "1 1 min-is-white\n8 3 RGB color\n1 1 min-is-white\n1 1 min-is-white\n1 1 "
                                          "palette color (RGB from colormap)\n");
}

// Images put into a grid of their own (no file behind them) were written
// 24-bit RGB whatever they were: a 1-bit page took 24 bits a pixel, a grey
// page became RGB. Each is now written at its own depth, in TIFF and DCX,
// and decodes to the same pixels.
TEST_F(MultiIOPages, PagesOfANewGridAreWrittenAtTheirOwnDepth) {
  if (!refimages::HasMagick() || !refimages::HasPillow() || !testsupport::HasTool("tiffinfo -h"))
    GTEST_SKIP() << "ImageMagick, Pillow or tiffinfo missing";
  TRedarAzMView grid(nullptr);
  AppendChecker(grid, 640, 480);
  TIEBitmap grey(32, 16, ie8g);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 32; ++x) static_cast<uint8_t*>(grey.ScanLine(y))[x] = static_cast<uint8_t>(x * 8 + y);
  grid.AppendImage(&grey);
  grid.AppendImage(Colourful(12, 9).get());
  grid.Deselect();
  grid.MIO()->SaveToFile(Path("own.tif"));
  grid.MIO()->SaveToFile(Path("own.dcx"));
  std::filesystem::copy_file(Path("own.dcx"), "/tmp/h112keep.dcx", std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(TiffDepths(Path("own.tif")), "1 1 min-is-black\n8 1 min-is-black\n8 3 RGB color\n");
  EXPECT_EQ(DcxDepths(Path("own.dcx")), "1 1\n8 1\n8 3\n");
  // 640 x 480 at one bit a pixel, with room for the headers.
  EXPECT_LT(std::filesystem::file_size(Path("own.tif")), 60000u);
  EXPECT_LT(std::filesystem::file_size(Path("own.dcx")), 60000u);
  ExpectPagesAsTheGrid(grid, Path("own.tif"));
  ExpectPagesAsTheGrid(grid, Path("own.dcx"));
  // The records keep what they held: the next save decides again.
  EXPECT_EQ(grid.MIO()->Params(0)->BitsPerSample(), 8);
  EXPECT_EQ(grid.MIO()->Params(0)->SamplesPerPixel(), 3);
}

// An animation's logical screen was the first frame's size, so other readers
// cut the larger frames; its delays came from the records, never from the
// grid, so an animation the grid plays at 100 ms a frame was written with
// no delay. gifsicle and Pillow now find a screen that holds every frame and
// the delays the grid plays.
TEST_F(MultiIOPages, AnimationsHoldEveryFrameAndTheGridsDelays) {
  if (!testsupport::HasTool("gifsicle --version") || !refimages::HasPillow())
    GTEST_SKIP() << "gifsicle or Pillow missing";
  TRedarAzMView grid(nullptr);
  AppendSolid(grid, 0xff0000, 10, 10);
  AppendSolid(grid, 0x0000ff, 20, 20);
  AppendSolid(grid, 0x00ff00, 6, 30);
  grid.Deselect();
  const double delays[] = {100, 2000, 55};
  for (int i = 0; i < 3; ++i) grid.SetImageDelayTime(i, delays[i]);
  grid.MIO()->Params(2)->SetGIF_DelayTime(7);  // a record's own delay is not what the grid plays
  grid.MIO()->SaveToFile(Path("anim.gif"));
  EXPECT_FALSE(grid.MIO()->Aborting());
  const std::string info = Capture("gifsicle --info '" + Path("anim.gif") + "' 2>&1");
  EXPECT_NE(info.find("logical screen 20x30"), std::string::npos) << info;
  EXPECT_EQ(Capture("gifsicle --info '" + Path("anim.gif") + "' 2>&1 | grep -o 'delay [0-9.]*s'"),
            "delay 0.10s\ndelay 2.00s\ndelay 0.06s\n");
  const std::string py = Capture(
      "/usr/bin/python3 -c \"from PIL import Image\n"
      "im = Image.open('" + Path("anim.gif") + "')\n"
      "print(im.size, im.n_frames, [(im.seek(k), im.info['duration'])[1] for k in range(im.n_frames)])\" 2>&1");
  EXPECT_EQ(py, "(20, 30) 3 [100, 2000, 60]\n");
  // The records keep their own delays.
  EXPECT_EQ(grid.MIO()->Params(2)->GIF_DelayTime(), 7);
  EXPECT_EQ(grid.MIO()->Params(0)->GIF_DelayTime(), 0);

  // A TIFF loaded into the grid plays at 100 ms a page, and so its GIF.
  grid.MIO()->SaveToFile(Path("pages.tif"));
  TRedarAzMView back(nullptr);
  back.MIO()->LoadFromFile(Path("pages.tif"));
  ASSERT_EQ(back.ImageCount(), 3);
  back.MIO()->SaveToFile(Path("pages.gif"));
  EXPECT_EQ(Capture("gifsicle --info '" + Path("pages.gif") + "' 2>&1 | grep -o 'delay [0-9.]*s'"),
            "delay 0.10s\ndelay 0.10s\ndelay 0.10s\n");
}

// An animation read into the grid and saved again keeps the delay each frame
// was read with: frames without a delay stay without one. Before, the grid's
// play rule (a frame without a delay plays as long as the one before it)
// was written into the file: 10/0/50/0 hundredths became 10/10/50/50.
TEST_F(MultiIOPages, FramesReadFromAGIFKeepTheirDelays) {
  if (!testsupport::HasTool("gifsicle --version")) GTEST_SKIP() << "gifsicle missing";
  const int32_t delays[] = {10, 0, 50, 0};
  for (int32_t k = 0; k < 4; ++k) {
    TIEBitmap frame(6 + k, 5, ie24RGB);
    frame.Fill(static_cast<double>(0x203040 * (k + 1)));
    auto io = TRedarAzIO::CreateFromBitmap(&frame);
    io->Params().SetGIF_ImageIndex(k);
    io->Params().SetGIF_DelayTime(delays[k]);
    ASSERT_EQ(io->InsertToFileGIF(Path("read.gif")), k + 1);
  }
  const std::string grep = "' 2>&1 | grep -o 'image #[0-9]\\|delay [0-9.]*s'";
  const std::string written = "image #0\ndelay 0.10s\nimage #1\nimage #2\ndelay 0.50s\nimage #3\n";
  ASSERT_EQ(Capture("gifsicle --info '" + Path("read.gif") + grep), written);
  TRedarAzMView grid(nullptr);
  grid.MIO()->LoadFromFile(Path("read.gif"));
  ASSERT_EQ(grid.ImageCount(), 4);
  const double plays[] = {100, 100, 500, 500};  // the grid's play rule
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(grid.ImageDelayTime(i), plays[i]) << i;
  grid.MIO()->SaveToFile(Path("saved.gif"));
  EXPECT_FALSE(grid.MIO()->Aborting());
  EXPECT_EQ(Capture("gifsicle --info '" + Path("saved.gif") + grep), written);
}

// An animation read into the grid and saved again keeps its loop count (or
// its lack of a looping block, playing once), in a file and in a stream:
// the file form wrote "loop for ever" whatever was read. A grid not read
// from a GIF still loops for ever.
TEST_F(MultiIOPages, FramesReadFromAGIFKeepItsLoopCount) {
  if (!testsupport::HasTool("gifsicle --version")) GTEST_SKIP() << "gifsicle missing";
  for (int32_t k = 0; k < 2; ++k) {
    TIEBitmap frame(6, 5, ie24RGB);
    frame.Fill(static_cast<double>(0x203040 * (k + 1)));
    auto io = TRedarAzIO::CreateFromBitmap(&frame);
    io->Params().SetGIF_ImageIndex(k);
    ASSERT_EQ(io->InsertToFileGIF(Path("two.gif")), k + 1);
  }
  auto loop = [&](const std::string& Name) {
    return Capture("gifsicle --info '" + Path(Name) + "' 2>&1 | grep -o 'loop [a-z]* *[0-9]*'");
  };
  for (const char* option : {"--loopcount=3", "--loopcount=forever", "--no-loopcount"}) {
    SCOPED_TRACE(option);
    ASSERT_EQ(std::system(("gifsicle " + std::string(option) + " '" + Path("two.gif") + "' > '" + Path("read.gif") + "'")
                              .c_str()),
              0);
    const std::string read = loop("read.gif");
    TRedarAzMView grid(nullptr);
    grid.MIO()->LoadFromFile(Path("read.gif"));
    ASSERT_EQ(grid.ImageCount(), 2);
    grid.MIO()->SaveToFile(Path("saved.gif"));
    EXPECT_FALSE(grid.MIO()->Aborting());
    EXPECT_EQ(loop("saved.gif"), read);
    TMemoryStream s;
    grid.MIO()->SaveToStreamGIF(&s);
    s.SaveToFile(Path("stream.gif"));
    EXPECT_EQ(loop("stream.gif"), read);
  }
  TRedarAzMView made(nullptr);
  TIEBitmap b(4, 4, ie24RGB);
  made.AppendImage(&b);
  made.AppendImage(&b);
  made.MIO()->SaveToFile(Path("made.gif"));
  EXPECT_EQ(loop("made.gif"), "loop forever\n");
}

// PostScript and PDF pages dropped the alpha channel and showed the colours
// that transparent pixels hide; they now show the picture over white
// (rendered by Ghostscript and poppler).
TEST_F(MultiIOPages, DocumentsShowTransparentPicturesOverWhite) {
  const bool gs = testsupport::HasTool("gs --version"), poppler = testsupport::HasTool("pdftoppm -v");
  if (!gs && !poppler) GTEST_SKIP() << "Ghostscript and poppler missing";
  TRedarAzMView grid(nullptr);
  TIEBitmap b(20, 10, ie24RGB);
  b.Fill(static_cast<double>(clRed));
  TIEBitmap* a = b.AlphaChannel();
  a->Fill(255);
  a->FillRect(0, 0, 9, 9, 0);  // red nobody should see
  a->SetFull(false);
  grid.AppendImage(&b);
  grid.Deselect();
  TIOParamsVals* R = grid.MIO()->Params(0);
  R->SetPS_PaperWidth(20);
  R->SetPS_PaperHeight(10);
  R->SetPDF_PaperWidth(20);
  R->SetPDF_PaperHeight(10);
  grid.MIO()->SaveToFile(Path("page.pdf"));
  grid.MIO()->SaveToFile(Path("page.ps"));
  std::vector<std::pair<std::string, std::string>> renders;
  if (poppler)
    renders.emplace_back("pdf", Capture("pdftoppm -r 72 -aa no -aaVector no '" + Path("page.pdf") + "' 2>/dev/null"));
  if (gs)
    renders.emplace_back("ps", Capture("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ppmraw -r72 -dDEVICEWIDTHPOINTS=20 "
                                       "-dDEVICEHEIGHTPOINTS=10 -dFIXEDMEDIA -sOutputFile=- '" +
                                       Path("page.ps") + "' 2>/dev/null"));
  for (const auto& [name, ppm] : renders) {
    const auto pic = refimages::ParsePicture(ppm);
    ASSERT_EQ(pic.Width, 20) << name;
    ASSERT_EQ(pic.Height, 10) << name;
    const uint8_t* hidden = pic.At(4, 5);
    const uint8_t* shown = pic.At(15, 5);
    EXPECT_EQ((std::vector<int>{hidden[0], hidden[1], hidden[2]}), (std::vector<int>{255, 255, 255})) << name;
    EXPECT_EQ((std::vector<int>{shown[0], shown[1], shown[2]}), (std::vector<int>{255, 0, 0})) << name;
  }
}

}  // namespace
