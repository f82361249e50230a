// The GIF load worker's frame composition: frames 0 to the wanted one are
// drawn in turn on a logical screen, each previous frame's disposal applied.
#include <gtest/gtest.h>

#include "imaging/io/codechooks.h"
#include "imaging/io/iounit.h"
#include "imaging/io/redarazio.h"
#include "imaging/routines/pixelhelpers.h"

using namespace ie;

namespace {

// A fake GIF of Count 2 x 2 frames on a 4 x 3 screen: frame k is placed at
// (k, k mod 2) in colour k (red, green, blue) with disposal Action[k].
struct FakeGIF {
  static inline int32_t Count = 3;
  static inline TIEGIFAction Action[3] = {ioGIF_DrawBackground, ioGIF_None, ioGIF_None};
  static inline int reads = 0;
  static constexpr TRGB Colour[3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}};

  static void Read(TStream*, TIEBitmap* Bitmap, TIOParamsVals& Params, TProgressRec&, bool) {
    ++reads;
    const int32_t k = Params.GIF_ImageIndex();
    Bitmap->Allocate(2, 2, ie24RGB);
    Bitmap->Fill(IERGBToColor(Colour[k]));
    Params.SetGIF_ImageCount(Count);
    Params.SetGIF_WinWidth(4);
    Params.SetGIF_WinHeight(3);
    Params.SetGIF_XPos(k);
    Params.SetGIF_YPos(k % 2);
    Params.SetGIF_Action(Action[k]);
    Params.SetGIF_Background(TRGB{9, 9, 9});
  }
};

class GIF : public ::testing::Test {
 protected:
  void SetUp() override {
    IEInitializeRedarAzIO();
    IESetFormatCodec(ioGIF, {FakeGIF::Read, {}});
    FakeGIF::reads = 0;
    io = TRedarAzIO::CreateFromBitmap(&image);
  }
  void TearDown() override {
    io.reset();
    IESetFormatCodec(ioGIF, {});
    IEFinalizeRedarAzIO();
  }
  TIEBitmap image;
  std::unique_ptr<TRedarAzIO> io;
  TMemoryStream stream;  // the fake reads nothing from it
};

TEST_F(GIF, AFrameIsComposedOverThePreviousOnesWithTheirDisposal) {
  const TRGB bg{9, 9, 9};
  struct Case {
    TIEGIFAction first;
    int32_t wanted;
    // Pixel (0, 0) and its alpha after the load; (2, 1) is in frame 1.
    TRGB at00;
    int alpha00;
  };
  const Case cases[] = {
      // Frame 0 is drawn, then erased to the background before frame 1.
      {ioGIF_DrawBackground, 1, bg, 0},
      // Frame 0 stays under frame 1.
      {ioGIF_None, 1, FakeGIF::Colour[0], 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    FakeGIF::Action[0] = c.first;
    FakeGIF::reads = 0;
    io->Params().SetImageIndex(c.wanted);
    EXPECT_EQ(io->LoadFromStreamGIF(&stream), 3);
    EXPECT_EQ(FakeGIF::reads, 2);  // frames 0 and 1 only
    ASSERT_EQ(image.Width(), 4);
    ASSERT_EQ(image.Height(), 3);
    EXPECT_EQ(image.GetPixels_ie24RGB(0, 0), c.at00);
    EXPECT_EQ(image.AlphaChannel()->GetPixels_ie8(0, 0), c.alpha00);
    EXPECT_EQ(image.GetPixels_ie24RGB(2, 1), FakeGIF::Colour[1]);
    EXPECT_EQ(image.AlphaChannel()->GetPixels_ie8(2, 1), 255);
    // Outside every frame: background, transparent.
    EXPECT_EQ(image.GetPixels_ie24RGB(0, 2), bg);
    EXPECT_EQ(image.AlphaChannel()->GetPixels_ie8(0, 2), 0);
    EXPECT_EQ(io->Params().GIF_ImageIndex(), 1);
    EXPECT_EQ(io->Params().GIF_Action(), ioGIF_DrawBackground);
    EXPECT_EQ(io->Params().GIF_XPos(), 0);
    EXPECT_EQ(io->Params().FileType(), ioGIF);
    EXPECT_EQ(io->Background(), IERGBToColor(bg));
  }
}

TEST_F(GIF, ASingleFrameIsNotComposed) {
  FakeGIF::Count = 1;
  io->Params().SetImageIndex(0);
  EXPECT_EQ(io->LoadFromStreamGIF(&stream), 1);
  FakeGIF::Count = 3;
  EXPECT_EQ(image.Width(), 2);
  EXPECT_EQ(image.Height(), 2);
  EXPECT_FALSE(image.HasAlphaChannel());
  EXPECT_EQ(image.GetPixels_ie24RGB(1, 1), FakeGIF::Colour[0]);
}

TEST_F(GIF, TheLastFrameEndsTheWalk) {
  io->Params().SetImageIndex(7);  // past the end: the last frame
  EXPECT_EQ(io->LoadFromStreamGIF(&stream), 3);
  EXPECT_EQ(FakeGIF::reads, 3);
  EXPECT_EQ(image.GetPixels_ie24RGB(3, 1), FakeGIF::Colour[2]);
}

}  // namespace
