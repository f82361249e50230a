// The GIF reader on streams built block by block: frame selection, the
// control extension, comments, tables and output formats, transparency, and
// damaged or hostile files.
#include <gtest/gtest.h>

#include "imaging/formats/codecframe.h"
#include "platform/core/filestreams.h"
#include "tests/formats/gif/giftestutil.h"
#include "tests/support/externaltools.h"

using namespace giftest;

namespace {

const std::vector<Rgb> kFour = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

// Two frames: 4 x 3 at (0, 0) with a control extension (disposal 2, delay
// 7, transparent 3), then 2 x 2 at (1, 1) with a local table and none.
// FirstFrameEnd gets the length of the stream up to the end of frame 0.
std::vector<uint8_t> TwoFrames(size_t* FirstFrameEnd = nullptr) {
  TGifBuilder g;
  g.Header(5, 4, kFour, 2).Comment("first").Control(2, 7, 3);
  g.Frame(0, 0, 4, 3, {0, 1, 2, 3, 3, 2, 1, 0, 0, 0, 0, 0}, 2);
  if (FirstFrameEnd) *FirstFrameEnd = g.b.size();
  g.Comment("second").Frame(1, 1, 2, 2, {1, 0, 0, 1}, 1, false, {{1, 2, 3}, {4, 5, 6}});
  return g.Trailer().b;
}

}  // namespace

TEST(GifRead, EachFrameIsReadAtItsOwnSizeWithItsFields) {
  auto r0 = Read(TwoFrames(), 0);
  EXPECT_FALSE(r0->Aborted);
  EXPECT_EQ(r0->Frames, 2);
  EXPECT_EQ(r0->Params.ImageCount(), 2);
  EXPECT_EQ(r0->Params.GIF_ImageCount(), 2);
  EXPECT_EQ(r0->Params.GIF_WinWidth(), 5);
  EXPECT_EQ(r0->Params.GIF_WinHeight(), 4);
  EXPECT_EQ(r0->Params.GIF_Version(), "GIF89a");
  EXPECT_EQ(r0->Params.GIF_Background(), (TRGB{255, 0, 0}));  // entry 2 (blue), stored blue-green-red
  EXPECT_EQ(r0->Bitmap.PixelFormat(), ie24RGB);
  EXPECT_EQ(r0->Bitmap.Width(), 4);
  EXPECT_EQ(r0->Params.GIF_DelayTime(), 7);
  EXPECT_EQ(r0->Params.GIF_Action(), ioGIF_DrawBackground);
  EXPECT_TRUE(r0->Params.GIF_FlagTranspColor());
  EXPECT_EQ(r0->Params.GIF_TranspColor(), (TRGB{255, 255, 255}));
  EXPECT_EQ(r0->Params.BitsPerSample(), 2);
  EXPECT_EQ(r0->Params.ColorMapCount(), 4);
  EXPECT_EQ(r0->Bitmap.GetPixels(1, 0), (TRGB{0, 255, 0}));
  EXPECT_EQ(r0->Bitmap.GetPixels(2, 0), (TRGB{255, 0, 0}));
  ASSERT_TRUE(r0->Mask);  // index 3 at (3, 0) and (0, 1)
  EXPECT_EQ(r0->Mask->GetPixel(3, 0), 0);
  EXPECT_EQ(r0->Mask->GetPixel(0, 1), 0);
  EXPECT_EQ(r0->Mask->GetPixel(1, 0), 255);
  // Comments of every frame, whichever is read.
  ASSERT_EQ(r0->Params.GIF_Comments()->Count(), 2);
  EXPECT_EQ(r0->Params.GIF_Comments()->Strings(1), "second");

  auto r1 = Read(TwoFrames(), 1);
  EXPECT_FALSE(r1->Aborted);
  EXPECT_EQ(r1->Frames, 2);
  EXPECT_EQ(r1->Bitmap.Width(), 2);
  EXPECT_EQ(r1->Params.GIF_XPos(), 1);
  EXPECT_EQ(r1->Params.GIF_YPos(), 1);
  // No control extension in front of the frame.
  EXPECT_FALSE(r1->Params.GIF_FlagTranspColor());
  EXPECT_EQ(r1->Params.GIF_DelayTime(), 0);
  EXPECT_EQ(r1->Params.GIF_Action(), ioGIF_None);
  EXPECT_FALSE(r1->Mask);
  EXPECT_EQ(r1->Bitmap.GetPixels(0, 0), (TRGB{6, 5, 4}));
  EXPECT_EQ(r1->Params.GIF_Comments()->Count(), 2);

  // Beyond the last frame: the bitmap untouched, no error, the count.
  auto r5 = Read(TwoFrames(), 5);
  EXPECT_FALSE(r5->Aborted);
  EXPECT_EQ(r5->Frames, 2);
  EXPECT_EQ(r5->Bitmap.Width(), 0);
  // Parameters only: the fields without pixels.
  auto rp = Read(TwoFrames(), 1, false, true);
  EXPECT_EQ(rp->Params.Width(), 2);
  EXPECT_EQ(rp->Bitmap.Width(), 0);
  EXPECT_EQ(rp->Frames, 2);
}

TEST(GifRead, OutputFormatFollowsTheTable) {
  // A 1-bit frame of width 9 (the last pixel in a second byte).
  const std::vector<uint8_t> idx = {0, 1, 0, 1, 1, 0, 0, 1, 1};
  struct Case {
    std::vector<Rgb> Table;
    bool Native;
    TIEPixelFormat Format;
  };
  const Case cases[] = {
      {{{0, 0, 0}, {255, 255, 255}}, false, ie1g},
      {{{255, 255, 255}, {0, 0, 0}}, false, ie24RGB},
      {{{255, 255, 255}, {0, 0, 0}}, true, ie8p},
      {{{10, 20, 30}, {40, 50, 60}}, false, ie24RGB},
  };
  for (const Case& c : cases) {
    TGifBuilder g;
    g.Header(9, 1, c.Table).Frame(0, 0, 9, 1, idx, 1).Trailer();
    auto r = Read(g.b, 0, c.Native);
    ASSERT_FALSE(r->Aborted);
    ASSERT_EQ(r->Bitmap.PixelFormat(), c.Format);
    for (int x = 0; x < 9; ++x) {
      const Rgb& e = c.Table[idx[x]];
      EXPECT_EQ(r->Bitmap.GetPixels(x, 0), (TRGB{e[2], e[1], e[0]})) << x;
    }
    if (c.Format == ie8p) {
      EXPECT_EQ(IndicesOf(r->Bitmap), idx);
    }
  }
}

TEST(GifRead, TablesAreBoundedAndAbsentTablesReadAsGrey) {
  // No table at all: indices are grey levels. A transparent index and a
  // background index beyond a 2-entry table read entries of a zero-filled
  // 256-entry table.
  TGifBuilder g;
  g.Header(3, 1, {}, 200).Control(0, 0, 250).Frame(0, 0, 3, 1, {0, 7, 200}, 8).Trailer();
  auto r = Read(g.b);
  ASSERT_FALSE(r->Aborted);
  EXPECT_EQ(r->Bitmap.GetPixels(1, 0), (TRGB{7, 7, 7}));
  EXPECT_EQ(r->Bitmap.GetPixels(2, 0), (TRGB{200, 200, 200}));
  TGifBuilder h;
  h.Header(3, 1, {{9, 9, 9}, {8, 8, 8}}, 99).Control(0, 0, 77).Frame(0, 0, 3, 1, {0, 1, 1}, 1).Trailer();
  auto q = Read(h.b);
  ASSERT_FALSE(q->Aborted);
  EXPECT_EQ(q->Params.GIF_Background(), (TRGB{0, 0, 0}));
  EXPECT_EQ(q->Params.GIF_TranspColor(), (TRGB{0, 0, 0}));
  EXPECT_FALSE(q->Mask);  // no pixel has index 77
}

TEST(GifRead, AnInterlacedFrameComesBackInImageOrder) {
  const std::vector<uint8_t> idx = Pattern(7, 11, 4, 5);
  TGifBuilder g;
  g.Header(7, 11, kFour).Frame(0, 0, 7, 11, idx, 2, true).Trailer();
  auto r = Read(g.b, 0, true);
  ASSERT_FALSE(r->Aborted);
  EXPECT_TRUE(r->Params.GIF_Interlaced());
  EXPECT_EQ(IndicesOf(r->Bitmap), idx);
}

TEST(GifRead, DamagedStreamsGiveWhatTheyHoldAndTheError) {
  size_t firstEnd = 0;
  const std::vector<uint8_t> whole = TwoFrames(&firstEnd);
  // Without the trailer: read normally.
  std::vector<uint8_t> noTrailer(whole.begin(), whole.end() - 1);
  auto r = Read(noTrailer, 1);
  EXPECT_FALSE(r->Aborted);
  EXPECT_EQ(r->Frames, 2);
  // Cut at every length: never a crash. Frame 0 comes with the error until
  // its data are whole (with what the data hold once they start), then
  // without; frame 1 likewise.
  for (size_t n = 0; n < whole.size(); ++n) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(n));
    auto c = Read(cut, 0);
    EXPECT_EQ(c->Aborted, n < firstEnd);
    if (n >= firstEnd) {
      EXPECT_EQ(c->Bitmap.Width(), 4);
    }
    auto c1 = Read(cut, 1);
    EXPECT_LE(c1->Frames, 2);
    // A frame cut short counts, whether it is skipped, read or only asked
    // for its parameters.
    EXPECT_EQ(Read(cut, 1, false, true)->Frames, c->Frames);
    if (c1->Bitmap.Width() > 0) {
      EXPECT_EQ(c1->Bitmap.Width(), 2);
    }
  }
  // Not a GIF.
  EXPECT_TRUE(Read({'G', 'I', 'X', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0x3B})->Aborted);
}

TEST(GifRead, FramesLargerThanTheirDataCanCodeAreRefusedBeforeAllocating) {
  // 65535 x 65535 from a few bytes of data; and a frame above the memory
  // limit.
  TGifBuilder g;
  g.Header(65535, 65535, kFour).Image(0, 0, 65535, 65535, CodeBlock(2, {{4, 3}, {0, 3}, {5, 3}})).Trailer();
  auto r = Read(g.b);
  EXPECT_TRUE(r->Aborted);
  EXPECT_EQ(r->Bitmap.Width(), 0);
  const int64_t limit = IECodecMaxImageBytes.exchange(1000);
  TGifBuilder h;
  h.Header(40, 40, kFour).Frame(0, 0, 40, 40, std::vector<uint8_t>(1600, 1), 2).Trailer();
  auto q = Read(h.b);
  IECodecMaxImageBytes = limit;
  EXPECT_TRUE(q->Aborted);
  EXPECT_EQ(q->Bitmap.Width(), 0);
}

TEST(GifRead, ARejectedCodeStreamOrNoDecoderSetsTheAbortFlag) {
  TGifBuilder g;
  g.Header(4, 1, kFour).Image(0, 0, 4, 1, CodeBlock(2, {{4, 3}, {1, 3}, {7, 3}, {5, 3}})).Trailer();
  auto r = Read(g.b);
  EXPECT_TRUE(r->Aborted);
  EXPECT_EQ(r->Bitmap.Width(), 0);

  TGifBuilder h;
  h.Header(4, 1, kFour).Frame(0, 0, 4, 1, {0, 1, 2, 3}, 2).Trailer();
  TIOParamsVals p;
  TIEBitmap bmp;
  std::unique_ptr<TIEMask> mask;
  int32_t frames = 0;
  TBytesStream s(h.b);
  TProgress prog;
  const TGIFLZWDecompFunc hook = IEGIFLZWDecoderHook;
  IEGIFLZWDecoderHook = nullptr;
  p.SetGIF_LZWDecompFunc(nullptr);
  IEDecodeGIF(&s, &bmp, frames, p, prog.Rec, false, mask, false);
  IEGIFLZWDecoderHook = hook;
  EXPECT_TRUE(prog.Aborted());
  EXPECT_EQ(bmp.Width(), 0);
}

TEST(GifRead, LargeFramesAreSkippedAlikeInMemoryAndInAFile) {
  // Frame 0 of noise fills hundreds of full sub-blocks; frame 1 follows. The
  // walk past frame 0 (in place in memory, by reads in a file) finds frame 1
  // whole, and a cut anywhere in frame 0's data gives the same count both ways.
  const std::vector<uint8_t> noise = Pattern(300, 200, 256, 9);
  const std::vector<uint8_t> small = Pattern(5, 4, 4, 2);
  TGifBuilder g;
  g.Header(300, 200, std::vector<Rgb>(256, Rgb{1, 2, 3}));
  g.Frame(0, 0, 300, 200, noise, 8).Frame(0, 0, 5, 4, small, 8);
  const std::vector<uint8_t> whole = g.Trailer().b;
  ASSERT_GT(whole.size(), 40000u);
  testsupport::TempDir dir;
  const std::string path = (dir.Path() / "big.gif").string();
  auto fromFile = [&](const std::vector<uint8_t>& bytes) {
    {
      TFileStream f(path, fmCreate);
      f.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    }
    TFileStream f(path, fmOpenRead);
    auto r = std::make_unique<TRead>();
    r->Params.SetGIF_LZWDecompFunc(IEDecompressGIFLZW);
    r->Params.SetGIF_ImageIndex(1);
    r->Params.SetIsNativePixelFormat(true);
    TProgress p;
    IEDecodeGIF(&f, &r->Bitmap, r->Frames, r->Params, p.Rec, false, r->Mask, false);
    r->Aborted = p.Aborted();
    return r;
  };
  auto m = Read(whole, 1, true);
  auto f = fromFile(whole);
  for (auto* r : {m.get(), f.get()}) {
    EXPECT_FALSE(r->Aborted);
    EXPECT_EQ(r->Frames, 2);
    EXPECT_EQ(IndicesOf(r->Bitmap), small);
  }
  for (size_t n : {size_t{1000}, size_t{20000}, whole.size() / 2, whole.size() - 40}) {
    SCOPED_TRACE(n);
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(n));
    EXPECT_EQ(Read(cut, 1)->Frames, fromFile(cut)->Frames);
  }
}

// A frame too large for what its own data can code was read while more
// frames followed it (their bytes counted for it) and refused once they were
// removed, so removing a frame changed whether another one read. The bytes
// of a frame's own data decide now.
TEST(GifRead, AFrameIsJudgedByItsOwnDataNotTheFramesAfterIt) {
  const std::vector<uint8_t> nothing{2, 0};  // code size 2, no data
  TGifBuilder alone, followed;
  alone.Header(9728, 9, kFour).Image(0, 0, 9728, 9, nothing).Trailer();
  followed.Header(9728, 9, kFour).Image(0, 0, 9728, 9, nothing).Frame(0, 0, 12, 5, Pattern(12, 5, 4), 2);
  followed.b.resize(followed.b.size() + 16, 0x01);  // bytes of no block after it
  followed.Trailer();
  for (const auto* g : {&alone, &followed}) {
    auto r = Read(g->b, 0);
    EXPECT_TRUE(r->Aborted);
    EXPECT_TRUE(r->Bitmap.IsEmpty());
  }
  // A frame its data can make reads either way.
  auto ok = Read(followed.b, 1);
  EXPECT_FALSE(ok->Aborted);
  EXPECT_EQ(ok->Bitmap.Width(), 12);
}
