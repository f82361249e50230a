// Inserting, replacing and removing pages of real TIFF files through the
// component with the TIFF codec installed; libtiff's tools read the results.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/formats/registry.h"
#include "imaging/io/iounit.h"
#include "imaging/io/ioutils.h"
#include "imaging/io/redarazio.h"
#include "platform/core/exceptions.h"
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
  // A file of two pages (5 x 3 of grey 10, 6 x 3 of grey 20) at Path, read
  // into S.
  void TwoPages(const std::string& Path, TMemoryStream& S) {
    ASSERT_EQ(Insert(Path, 5, 10, 0), 1);
    ASSERT_EQ(Insert(Path, 6, 20, 1), 2);
    S.LoadFromFile(Path);
  }
  static std::string Bytes(TMemoryStream& S) {
    return std::string(static_cast<const char*>(S.Memory()), static_cast<size_t>(S.Size()));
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

// Replacing a page took it out of the file first and inserted the new one
// after: into a big-endian file (libtiff's tiffcp -B of ours) the insertion
// was refused, and the file kept two of its three pages; any insertion that
// failed (here stopped through the progress event) lost the page alike. The
// page is now replaced in a copy in memory, the file written only once the
// new page is in, and big-endian files take new pages in their byte order.
TEST_F(TIFFPages, ReplacingAPageLosesNoneInEitherByteOrder) {
  using P = std::vector<std::pair<int32_t, int32_t>>;
  for (const bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    std::string path = (dir.Path() / "three.tif").string();
    std::filesystem::remove(path);
    ASSERT_EQ(Insert(path, 5, 10, 0), 1);
    ASSERT_EQ(Insert(path, 6, 20, 9), 2);
    ASSERT_EQ(Insert(path, 7, 30, 9), 3);
    if (big) {
      const std::string mm = (dir.Path() / "three_mm.tif").string();
      ASSERT_EQ(std::system(("tiffcp -B '" + path + "' '" + mm + "'").c_str()), 0);
      path = mm;
    }
    EXPECT_EQ(Insert(path, 8, 40, 1, true), 3);
    EXPECT_EQ(Pages(path), (P{{5, 10}, {8, 40}, {7, 30}}));
    const std::string bytes = testsupport::ReadAll(path);
    EXPECT_EQ(bytes.substr(0, 2), big ? "MM" : "II");
    if (testsupport::HasTool("tiffinfo -h")) {
      EXPECT_EQ(testsupport::Capture("tiffinfo -D '" + path + "' 2>&1 >/dev/null"), "");
      EXPECT_EQ(testsupport::Capture("tiffcp '" + path + "' '" + path + ".copy' 2>&1"), "");
    }
    // A replacement whose insertion fails: the file byte for byte as it was,
    // and so a stream.
    TIEBitmap b;
    b.Allocate(9, 3, ie24RGB);
    auto io = TRedarAzIO::CreateFromBitmap(&b);
    io->Params().SetTIFF_ImageIndex(0);
    io->OnProgress = [&](TObject*, int32_t) { io->SetAborting(true); };
    io->ReplaceFileTIFF(path);
    EXPECT_TRUE(io->Aborting());
    EXPECT_EQ(testsupport::ReadAll(path), bytes);
    TMemoryStream s;
    s.LoadFromFile(path);
    io->ReplaceStreamTIFF(&s);
    EXPECT_TRUE(io->Aborting());
    EXPECT_EQ(std::string(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size())), bytes);
    // Through a stream, as through the file.
    io->OnProgress = nullptr;
    io->Params().SetTIFF_ImageIndex(2);
    EXPECT_EQ(io->ReplaceStreamTIFF(&s), 3);
    EXPECT_FALSE(io->Aborting());
    s.SaveToFile(path);
    EXPECT_EQ(Pages(path), (P{{5, 10}, {8, 40}, {9, 0}}));
  }
}

}  // namespace

// A BigTIFF (tiffcp -8) was taken for a TIFF by every editor: a replace
// answered 2 and libtiff then read no page, a removal left 14 bytes, an
// insertion appended a page it never linked in. Each refuses it now with a
// reason, the file byte for byte as it was.
TEST_F(TIFFPages, BigTIFFFilesAreRefusedAndKept) {
  if (!testsupport::HasTool("tiffcp -h 2>&1 | grep -q usage")) GTEST_SKIP() << "libtiff's tools are not installed";
  const std::string path = (dir.Path() / "two.tif").string(), big = (dir.Path() / "big.tif").string();
  ASSERT_EQ(Insert(path, 5, 10, 0), 1);
  ASSERT_EQ(Insert(path, 6, 20, 1), 2);
  ASSERT_EQ(std::system(("tiffcp -8 '" + path + "' '" + big + "'").c_str()), 0);
  const std::string before = testsupport::ReadAll(big);
  auto refused = [&](const char* What, const std::function<void()>& Edit) {
    SCOPED_TRACE(What);
    try {
      Edit();
      ADD_FAILURE() << "not refused";
    } catch (const plat::EWriteError& e) {
      EXPECT_NE(std::string(e.what()).find("BigTIFF"), std::string::npos) << e.what();
    }
    EXPECT_EQ(testsupport::ReadAll(big), before);
  };
  refused("replace", [&] { Insert(big, 7, 30, 0, true); });
  refused("insert", [&] { Insert(big, 7, 30, 1); });
  refused("remove", [&] { IERemoveTIFFFilePage(big, 0); });
  refused("inject", [&] {
    TIEBitmap b;
    auto io = TRedarAzIO::CreateFromBitmap(&b);
    io->Params().SetEXIF_HasEXIFData(true);
    io->Params().SetEXIF_Artist("Ann");
    io->InjectTIFFEXIF(big, 0);
  });
}

// Replacing a page of a missing file made a new file and answered success:
// a replace needs the file, and says which is missing. Removing a file's
// only page wrote a TIFF without a directory and answered 0: refused. The
// only page is still replaced (the new page goes in before the old one
// goes).
TEST_F(TIFFPages, AReplaceNeedsTheFileAndNoEditLeavesItWithoutAPage) {
  using P = std::vector<std::pair<int32_t, int32_t>>;
  const std::string missing = (dir.Path() / "missing.tif").string();
  try {
    Insert(missing, 5, 10, 0, true);
    ADD_FAILURE() << "a replace in a missing file answered";
  } catch (const plat::EFOpenError& e) {
    EXPECT_NE(std::string(e.what()).find("missing.tif"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(missing));
  const std::string path = (dir.Path() / "one.tif").string();
  ASSERT_EQ(Insert(path, 5, 10, 0), 1);
  EXPECT_EQ(Insert(path, 8, 40, 0, true), 1);
  EXPECT_EQ(Pages(path), (P{{8, 40}}));
  const std::string before = testsupport::ReadAll(path);
  EXPECT_THROW(IERemoveTIFFFilePage(path, 0), plat::EWriteError);
  EXPECT_EQ(testsupport::ReadAll(path), before);
  // A stream's only page, replaced as the file's.
  TMemoryStream s;
  s.LoadFromFile(path);
  TIEBitmap b;
  b.Allocate(9, 3, ie24RGB);
  auto io = TRedarAzIO::CreateFromBitmap(&b);
  io->Params().SetTIFF_ImageIndex(0);
  EXPECT_EQ(io->ReplaceStreamTIFF(&s), 1);
  s.SaveToFile(path);
  EXPECT_EQ(Pages(path), (P{{9, 0}}));
}

// A page inserted into a stream that failed part of the way (stopped
// through the progress event) left its strips appended though the call
// reported the failure. The stream keeps the bytes it had.
TEST_F(TIFFPages, AFailedStreamInsertionLeavesTheStream) {
  const std::string path = (dir.Path() / "two.tif").string();
  TMemoryStream s;
  ASSERT_NO_FATAL_FAILURE(TwoPages(path, s));
  const std::string before = Bytes(s);
  TIEBitmap b;
  b.Allocate(300, 300, ie24RGB);
  b.Fill(0x336699);
  auto io = TRedarAzIO::CreateFromBitmap(&b);
  io->Params().SetTIFF_ImageIndex(1);
  io->Params().SetTIFF_Compression(ioTIFF_UNCOMPRESSED);
  io->OnProgress = [&](TObject*, int32_t Percent) {
    if (Percent >= 50) io->SetAborting(true);
  };
  io->InsertToStreamTIFF(&s);
  EXPECT_TRUE(io->Aborting());
  EXPECT_EQ(Bytes(s), before);
}

namespace {

// Replacing a page of a stream through an index at or past its pages (or
// before them) inserted the page and answered the pages plus one, and an
// empty stream became a new file of one page: the stream form refuses what
// the file form refuses, and leaves the stream as it was.
TEST_F(TIFFPages, AStreamReplaceNeedsThePage) {
  const std::string path = (dir.Path() / "two.tif").string();
  TMemoryStream s;
  ASSERT_NO_FATAL_FAILURE(TwoPages(path, s));
  const std::string before = Bytes(s);
  TIEBitmap b;
  b.Allocate(9, 3, ie24RGB);
  auto io = TRedarAzIO::CreateFromBitmap(&b);
  for (const int32_t index : {2, 7, -1}) {
    SCOPED_TRACE(index);
    io->Params().SetTIFF_ImageIndex(index);
    EXPECT_EQ(io->ReplaceStreamTIFF(&s), 0);
    EXPECT_TRUE(io->Aborting());
    EXPECT_EQ(Bytes(s), before);
    EXPECT_EQ(io->ReplaceFileTIFF(path), 0);  // as the file form answers
    EXPECT_TRUE(io->Aborting());
  }
  TMemoryStream empty;
  io->Params().SetTIFF_ImageIndex(0);
  EXPECT_EQ(io->ReplaceStreamTIFF(&empty), 0);
  EXPECT_TRUE(io->Aborting());
  EXPECT_EQ(empty.Size(), 0);
  // A page it has is replaced.
  io->Params().SetTIFF_ImageIndex(1);
  EXPECT_EQ(io->ReplaceStreamTIFF(&s), 2);
  EXPECT_FALSE(io->Aborting());
  s.SaveToFile(path);
  EXPECT_EQ(Pages(path), (std::vector<std::pair<int32_t, int32_t>>{{5, 10}, {9, 0}}));
}

}  // namespace
