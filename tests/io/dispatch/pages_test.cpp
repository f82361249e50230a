// Inserting and replacing pages of multi-image files through the page hooks,
// with a fake page store: the file is a list of one-byte pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "imaging/io/codechooks.h"
#include "imaging/io/iounit.h"
#include "imaging/io/ioutils.h"
#include "imaging/io/redarazio.h"
#include "tests/support/externaltools.h"

using namespace ie;

namespace {

// The component and the free functions reach the fake store through the Insert, Remove and Count
// hooks, which the fixture installs for TIFF, GIF and DCX and takes out again afterwards. Insert
// and Remove read the whole stream into a string, edit it and write it back. A test can therefore
// compare a file with a short string such as "ce", one letter for each page.
std::string ReadAll(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// Reads from the start whatever the position was, and leaves the stream at its end. An empty
// stream is not read at all.
std::string Contents(TStream* s) {
  std::string all(static_cast<size_t>(s->Size()), '\0');
  s->SetPosition(0);
  if (!all.empty()) s->ReadBuffer(all.data(), s->Size());
  return all;
}

// Cutting the stream to 0 first matters when the new content is shorter, or the tail of the old
// would remain.
void Replace(TStream* s, const std::string& all) {
  s->SetSize(0);
  s->SetPosition(0);
  if (!all.empty()) s->WriteBuffer(all.data(), static_cast<int64_t>(all.size()));
}

// A page is one byte: the image's width as a letter ('a' + width). Abort
// makes the insert fail after changing the stream.
struct FakePages {
  // Static, so it outlives a test; SetUp clears it.
  static inline bool abort = false;
  static TIEFormatPages Make() {
    TIEFormatPages p;
    p.Insert = [](TStream* s, TIEBitmap* b, TIOParamsVals& params, TProgressRec& progress) {
      std::string all = Contents(s);
      // An index beyond the last page is brought back to the end, where the page is appended.
      const auto at =
          static_cast<size_t>(std::clamp<int32_t>(params.ImageIndex(), 0, static_cast<int32_t>(all.size())));
      all.insert(at, 1, static_cast<char>('a' + b->Width()));
      // The stream is spoilt before the abort is reported, so a caller that worked on the real
      // file would have damaged it.
      Replace(s, abort ? std::string("broken") : all);
      if (abort) *progress.Aborting = true;
      return static_cast<int32_t>(all.size());
    };
    p.Remove = [](TStream* s, int32_t index) {
      std::string all = Contents(s);
      // A wrong index is refused before the stream is touched.
      if (index < 0 || index >= static_cast<int32_t>(all.size())) return -1;
      all.erase(static_cast<size_t>(index), 1);
      Replace(s, all);
      return static_cast<int32_t>(all.size());
    };
    // Counts from the current position, so the caller must stand at the start to get all pages.
    p.Count = [](TStream* s) { return static_cast<int32_t>(s->Size() - s->Position()); };
    return p;
  }
};

class Pages : public ::testing::Test {
 protected:
  void SetUp() override {
    IEInitializeRedarAzIO();
    for (int32_t id : {ioTIFF, ioGIF, ioDCX}) IESetFormatPages(id, FakePages::Make());
    FakePages::abort = false;
    image.Allocate(2, 2, ie24RGB);
    io = TRedarAzIO::CreateFromBitmap(&image);
  }
  void TearDown() override {
    io.reset();
    // Empty hooks go in before the unit is shut down, so that no later test finds the fake store.
    for (int32_t id : {ioTIFF, ioGIF, ioDCX}) IESetFormatPages(id, {});
    IEFinalizeRedarAzIO();
  }
  std::string PathOf(const char* name) { return (dir.Path() / name).string(); }
  testsupport::TempDir dir;
  TIEBitmap image;
  std::unique_ptr<TRedarAzIO> io;
};

TEST_F(Pages, InsertAddsAPageAtTheIndexAndReplaceSwapsOne) {
  const std::string path = PathOf("pages.tif");
  io->Params().SetImageIndex(0);
  EXPECT_EQ(io->InsertToFileTIFF(path), 1);  // a new file
  image.Allocate(4, 2, ie24RGB);
  io->Params().SetImageIndex(1);
  EXPECT_EQ(io->InsertToFileTIFF(path), 2);
  // Width 2 gives 'c' and width 4 gives 'e', in the order of their indexes.
  EXPECT_EQ(ReadAll(path), "ce");
  EXPECT_EQ(IECountTIFFPages(path), 2);
  EXPECT_EQ(IECountImagesInFile(path), 2);
  image.Allocate(7, 2, ie24RGB);
  io->Params().SetImageIndex(0);
  EXPECT_EQ(io->ReplaceFileTIFF(path), 2);
  // Width 7 gives 'h', which takes the place of 'c' at index 0 while 'e' stays.
  EXPECT_EQ(ReadAll(path), "he");

  // A stream: positioned at 0 first.
  TMemoryStream s;
  s.WriteBuffer("xy", 2);
  io->Params().SetImageIndex(1);
  // The write above left the position at 2. Page 1, the 'y', is exchanged for 'h'.
  EXPECT_EQ(io->ReplaceStreamTIFF(&s), 2);
  EXPECT_EQ(Contents(&s), "xh");
}

TEST_F(Pages, AFailedInsertOrRemovalLeavesTheFileAsItWas) {
  const std::string path = PathOf("keep.gif");
  std::ofstream(path, std::ios::binary) << "abc";
  FakePages::abort = true;
  io->InsertToFileGIF(path);
  EXPECT_TRUE(io->Aborting());
  EXPECT_EQ(ReadAll(path), "abc");
  // Three pages have no index 9, so -1 comes back and the file keeps its bytes.
  EXPECT_EQ(IERemoveGIFFileFrameW(path, 9), -1);
  EXPECT_EQ(ReadAll(path), "abc");
  EXPECT_EQ(IERemoveGIFFileFrameW(path, 1), 2);
  EXPECT_EQ(ReadAll(path), "ac");
  // Only keep.gif is in the directory: neither the failures nor the removal left a temporary file
  // behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST_F(Pages, InsertingIntoAGIFGrowsTheLogicalScreenToHoldTheFrame) {
  io->Params().SetGIF_WinWidth(3);
  io->Params().SetGIF_WinHeight(10);
  io->Params().SetGIF_XPos(5);
  io->Params().SetGIF_YPos(1);
  io->InsertToFileGIF(PathOf("anim.gif"));
  // The frame ends at 5 + 2 = 7, beyond the old width of 3. Downwards it ends at 1 + 2 = 3, so the
  // height of 10 is already enough and must not shrink.
  EXPECT_EQ(io->Params().GIF_WinWidth(), 7);
  EXPECT_EQ(io->Params().GIF_WinHeight(), 10);
}

TEST_F(Pages, AssignParamsCopiesFromAComponentOrARecordOnly) {
  TRedarAzIO other;
  other.Params().SetDpiX(123);
  io->AssignParams(&other);
  EXPECT_EQ(io->Params().DpiX(), 123);
  TIOParamsVals record;
  record.SetDpiX(45);
  io->AssignParams(&record);
  EXPECT_EQ(io->Params().DpiX(), 45);
  TObject neither;
  // An object of another class and a null pointer are both ignored, so the 45 stays.
  io->AssignParams(&neither);
  io->AssignParams(nullptr);
  EXPECT_EQ(io->Params().DpiX(), 45);
}

}  // namespace
