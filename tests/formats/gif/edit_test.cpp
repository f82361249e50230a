// Editing GIF files frame by frame: inserting, removing and counting frames,
// and the header with its looping block; damaged files are left as they were.
#include <gtest/gtest.h>

#include <fstream>

#include "imaging/routines/pixelhelpers.h"
#include "tests/formats/gif/giftestutil.h"
#include "tests/support/externaltools.h"

using namespace giftest;

namespace {

const std::vector<Rgb> kTable = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

// Frames of 3 x 2 in index K; with control extensions of delay 10 + K when
// Control is set.
std::vector<uint8_t> Frames(int Count, bool Control = true, const char* Version = "GIF89a") {
  TGifBuilder g;
  g.Header(3, 2, kTable, 0, Version);
  for (int k = 0; k < Count; ++k) {
    if (Control) g.Control(1, 10 + k);
    g.Frame(0, 0, 3, 2, std::vector<uint8_t>(6, static_cast<uint8_t>(k % 4)), 2);
  }
  return g.Trailer().b;
}

struct TInsert {
  int32_t Result = 0;
  bool Aborted = false;
  std::vector<uint8_t> Bytes;
};

// Inserts a 2 x 2 frame of colour (9, 8, 7) with delay 77 at Index.
TInsert Insert(const std::vector<uint8_t>& File, int Index, TGIFLZWCompFunc Encoder = IECompressGIFRLE) {
  TIEBitmap b;
  b.Allocate(2, 2, ie24RGB);
  b.Fill(IERGBToColor(TRGB{7, 8, 9}));
  TIOParamsVals p;
  p.SetGIF_ImageIndex(Index);
  p.SetGIF_DelayTime(77);
  p.SetGIF_LZWCompFunc(Encoder);
  TBytesStream s(File);
  TProgress prog;
  TInsert r;
  r.Result = IEInsertGIFFrame(&s, &b, p, prog.Rec);
  r.Aborted = prog.Aborted();
  r.Bytes = bmptest::StreamBytes(s);
  return r;
}

// Delay and width of every frame.
std::vector<std::pair<int, int>> Layout(const std::vector<uint8_t>& Bytes) {
  std::vector<std::pair<int, int>> out;
  auto first = Read(Bytes, 0, false, true);
  for (int k = 0; k < first->Frames; ++k) {
    auto r = Read(Bytes, k);
    EXPECT_FALSE(r->Aborted) << k;
    out.push_back({r->Params.GIF_DelayTime(), r->Bitmap.Width()});
  }
  return out;
}

using L = std::vector<std::pair<int, int>>;

}  // namespace

TEST(GifEdit, InsertingPlacesTheFrameAtItsIndex) {
  struct Case {
    const char* Name;
    std::vector<uint8_t> File;
    int Index, Result;
    L Layout;
  };
  const Case cases[] = {
      {"in front", Frames(2), 0, 3, {{77, 2}, {10, 3}, {11, 3}}},
      {"between", Frames(2), 1, 3, {{10, 3}, {77, 2}, {11, 3}}},
      {"appended", Frames(2), 2, 3, {{10, 3}, {11, 3}, {77, 2}}},
      {"past the last: appended", Frames(2), 3, 3, {{10, 3}, {11, 3}, {77, 2}}},
      {"far past the last: appended", Frames(2), 99, 3, {{10, 3}, {11, 3}, {77, 2}}},
      {"negative: appended", Frames(2), -1, 3, {{10, 3}, {11, 3}, {77, 2}}},
      {"in front of a frame without a control extension", Frames(2, false), 0, 3, {{77, 2}, {0, 3}, {0, 3}}},
      {"into a file without frames", Frames(0), 0, 1, {{77, 2}}},
      {"into a file without a trailer", [] { auto f = Frames(1); f.pop_back(); return f; }(), 1, 2, {{10, 3}, {77, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TInsert r = Insert(c.File, c.Index);
    EXPECT_FALSE(r.Aborted);
    EXPECT_EQ(r.Result, c.Result);
    EXPECT_EQ(Layout(r.Bytes), c.Layout);
    EXPECT_EQ(r.Bytes.back(), 0x3B);
    const auto k = static_cast<size_t>(c.Index);
    if (k < c.Layout.size() && c.Layout[k].first == 77) {
      EXPECT_EQ(Read(r.Bytes, c.Index)->Bitmap.GetPixels(1, 1), (TRGB{7, 8, 9}));
    }
  }
}

TEST(GifEdit, FailedInsertsLeaveTheStreamAsItWas) {
  // Not a GIF, no encoder, or image data cut short: 0 with the error (a
  // frame that did not go in is no success). The stream keeps its bytes in
  // every case.
  const std::vector<uint8_t> notGif = {'P', 'N', 'G', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  std::vector<uint8_t> cut = Frames(2);
  cut.resize(cut.size() - 6);
  TGifBuilder cutComment;
  cutComment.Header(3, 2, kTable).Frame(0, 0, 3, 2, std::vector<uint8_t>(6, 1), 2).Comment("a comment cut short");
  cutComment.b.resize(cutComment.b.size() - 5);
  struct Case {
    const char* Name;
    std::vector<uint8_t> File;
    TGIFLZWCompFunc Encoder;
    bool Aborted;
  };
  const TGIFLZWCompFunc hook = IEGIFLZWEncoderHook;
  IEGIFLZWEncoderHook = nullptr;
  const Case cases[] = {{"not a GIF", notGif, IECompressGIFLZW, true},
                        {"no encoder", Frames(2), nullptr, true},
                        {"cut image data", cut, IECompressGIFLZW, true},
                        {"cut extension", cutComment.b, IECompressGIFLZW, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TInsert r = Insert(c.File, 1, c.Encoder);
    EXPECT_EQ(r.Result, 0);
    EXPECT_EQ(r.Aborted, c.Aborted);
    EXPECT_EQ(r.Bytes, c.File);
  }
  IEGIFLZWEncoderHook = hook;
}

TEST(GifEdit, RemovingTakesTheFrameWithItsControlExtension) {
  testsupport::TempDir dir;
  const std::string path = (dir.Path() / "a.gif").string();
  auto put = [&](const std::vector<uint8_t>& b) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
  };
  auto get = [&] { return bmptest::ReadFile(path); };
  const std::vector<uint8_t> three = Frames(3, true, "GIF87a");
  put(three);
  // Counting and removing without saving change nothing.
  EXPECT_EQ(IERemoveGIFFileFrame(path, -1, false), 3);
  EXPECT_EQ(IERemoveGIFFileFrame(path, 0, false), 2);
  EXPECT_EQ(get(), three);
  EXPECT_EQ(IERemoveGIFFileFrame(path, 1, true), 2);
  EXPECT_EQ(Layout(get()), (L{{10, 3}, {12, 3}}));
  const std::vector<uint8_t> after = get();
  EXPECT_EQ(std::string(after.begin(), after.begin() + 6), "GIF89a");
  EXPECT_EQ(IERemoveGIFFileFrame(path, 7, true), 2);  // no such frame: both kept
  // The file form of the insert.
  TIEBitmap b;
  b.Allocate(2, 2, ie24RGB);
  TIOParamsVals p;
  p.SetGIF_ImageIndex(2);
  p.SetGIF_LZWCompFunc(IECompressGIFLZW);
  TProgress prog;
  EXPECT_EQ(IEInsertGIFFileFrame(path, &b, p, prog.Rec), 3);
  EXPECT_EQ(IERemoveGIFFileFrame(path, 2, true), 2);
  // A damaged file: the frames met are counted, the file is not rewritten.
  std::vector<uint8_t> cut = three;
  cut.resize(cut.size() - 5);
  put(cut);
  EXPECT_EQ(IERemoveGIFFileFrame(path, 0, true), 2);
  EXPECT_EQ(get(), cut);
  // Not a GIF.
  put({'n', 'o'});
  EXPECT_EQ(IERemoveGIFFileFrame(path, 0, true), 0);
  EXPECT_EQ(get(), (std::vector<uint8_t>{'n', 'o'}));
}

TEST(GifEdit, TheHeaderGetsOneLoopBlockAndALargerScreen) {
  testsupport::TempDir dir;
  const std::string path = (dir.Path() / "h.gif").string();
  const std::vector<uint8_t> orig = Frames(2, true, "GIF87a");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(orig.data()), static_cast<long>(orig.size()));
  IEUpdateGIFFileHeader(path, 0, 2, 9);
  IEUpdateGIFFileHeader(path, 3, 7, 1);
  const std::vector<uint8_t> b = bmptest::ReadFile(path);
  const std::string text(b.begin(), b.end());
  EXPECT_EQ(text.substr(0, 6), "GIF89a");
  EXPECT_EQ(b[6] | (b[7] << 8), 7);
  EXPECT_EQ(b[8] | (b[9] << 8), 9);
  EXPECT_EQ(text.find("NETSCAPE2.0"), text.rfind("NETSCAPE2.0"));
  const size_t loop = 13 + 12;
  ASSERT_EQ(text.substr(loop + 3, 11), "NETSCAPE2.0");
  EXPECT_EQ(b[loop + 16], 3);
  EXPECT_EQ(b.size(), orig.size() + 19);
  EXPECT_EQ(Layout(b), (L{{10, 3}, {11, 3}}));
  if (testsupport::HasTool("gifsicle --version")) {
    const std::string info = testsupport::Capture("gifsicle --info '" + path + "' 2>&1");
    EXPECT_NE(info.find("loop count 3"), std::string::npos) << info;
    EXPECT_NE(info.find("2 images"), std::string::npos) << info;
  }
}

// The loop count is read from the first looping block past the blocks
// before it, each walked as the reader walks it: an application extension
// whose first block is empty ends there (the bytes after it are not its
// data), and one with another identifier is passed over.
TEST(GifEdit, TheLoopCountIsFoundPastOtherApplicationBlocks) {
  struct Case {
    const char* name;
    std::vector<uint8_t> before;  // blocks ahead of the looping block
  };
  const Case cases[] = {
      {"none", {}},
      {"an empty application block, then stray bytes", {0x21, 0xFF, 0x00, 0xFF, 0x00, 0x00}},
      {"another application's block", {0x21, 0xFF, 0x0B, 'I', 'C', 'C', 'R', 'G', 'B', 'G', '1', '0', '1', '2', 0x02, 7, 7, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file = Frames(1);
    const std::vector<uint8_t> loop = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01, 5, 0, 0x00};
    std::vector<uint8_t> blocks = c.before;
    blocks.insert(blocks.end(), loop.begin(), loop.end());
    file.insert(file.begin() + 13 + 12, blocks.begin(), blocks.end());
    TBytesStream s(file);
    EXPECT_EQ(IEReadGIFLoopCount(&s), 5);
    EXPECT_EQ(s.Position(), 0);
    EXPECT_EQ(Layout(file), (L{{10, 3}}));
  }
}
