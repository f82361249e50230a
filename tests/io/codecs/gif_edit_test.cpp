// Editing GIF files frame by frame changes only what was asked, judged by
// gifsicle and ImageMagick: a frame loaded composed and put back keeps its
// place, disposal and transparency (every frame composes as before), the
// looping block stays as it was, the only frame is never removed, and a
// replacement needs the file and a frame that is there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/io/ioutils.h"
#include "imaging/io/redarazio.h"
#include "imaging/routines/pixelhelpers.h"
#include "platform/core/exceptions.h"
#include "tests/io/codecs/codecs_fixture.h"
#include "tests/support/externaltools.h"

using namespace ie;

namespace {

using GIFEdit = WithCodecs;

bool HaveGifTools() { return testsupport::HasTool("gifsicle --version") && testsupport::HasTool("convert -version"); }

void PutGifFile(const std::string& Path, const std::string& Bytes) {
  std::ofstream(Path, std::ios::binary).write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

// Every frame as ImageMagick composes it (coalesced), as raw RGBA.
std::string Coalesced(const std::string& Path) {
  return testsupport::Capture("convert '" + Path + "' -coalesce -depth 8 rgba:- 2>/dev/null");
}

// What gifsicle says of frame K: its size and place, disposal, delay, and
// whether it has a transparent colour.
std::string FrameInfo(const std::string& Path, int K) {
  const std::string info = testsupport::Capture("gifsicle --info '" + Path + "' '#" + std::to_string(K) + "' 2>&1");
  auto after = [&](const std::string& Word) {
    const size_t at = info.find(Word);
    if (at == std::string::npos) return std::string("-");
    const size_t end = info.find_first_of(" \n", at + Word.size() + 1);
    return info.substr(at, end == std::string::npos ? std::string::npos : end - at);
  };
  const size_t image = info.find("+ image #");
  const std::string place = image == std::string::npos ? "-" : info.substr(image, info.find('\n', image) - image);
  // (The colour table and the transparent colour's index may differ: the
  // line up to them.)
  return place.substr(0, std::min(place.find(" local"), place.find(" transparent"))) + " | " + after("disposal") +
         " | " + after("delay") + " | " + (info.find("transparent") != std::string::npos ? "transparent" : "opaque");
}

int Occurrences(const std::string& Text, const std::string& What) {
  int n = 0;
  for (size_t at = Text.find(What); at != std::string::npos; at = Text.find(What, at + 1)) ++n;
  return n;
}

struct TFrameSpec {
  int W, H, X, Y;
  TRGB Colour;
  TIEGIFAction Action;
  bool Hole;
};

// An optimised animation on a 20 x 16 screen: small frames at their places,
// each disposal, one frame with transparent pixels.
std::string Animation(const std::string& Path) {
  const TFrameSpec frames[] = {
      {20, 16, 0, 0, {200, 10, 10}, ioGIF_DontRemove, false},
      {8, 6, 5, 4, {10, 10, 200}, ioGIF_DrawBackground, false},
      {6, 6, 2, 2, {10, 200, 10}, ioGIF_RestorePrev, true},
      {4, 4, 12, 8, {230, 230, 20}, ioGIF_DontRemove, false},
      {3, 3, 0, 0, {250, 250, 250}, ioGIF_None, false},
  };
  for (int k = 0; k < 5; ++k) {
    const TFrameSpec& f = frames[k];
    TIEBitmap b;
    DottedGifFrame(b, f.W, f.H, f.Colour, f.Hole);
    auto io = TRedarAzIO::CreateFromBitmap(&b);
    io->Params().SetGIF_ImageIndex(k);
    io->Params().SetGIF_XPos(f.X);
    io->Params().SetGIF_YPos(f.Y);
    io->Params().SetGIF_Action(f.Action);
    io->Params().SetGIF_DelayTime(10 + k);
    EXPECT_EQ(io->InsertToFileGIF(Path), k + 1);
  }
  return testsupport::ReadAll(Path);
}

// Loading frame k (composed on the screen) and putting it back at k wrote
// the screen at 0, 0 with disposal "background" and a transparent colour
// added: later frames then drew on a cleared screen. Now every frame
// composes as before in ImageMagick, and gifsicle finds the frame at its
// place with its disposal and transparency.
TEST_F(GIFEdit, AComposedFramePutBackComposesAsBefore) {
  if (!HaveGifTools()) GTEST_SKIP() << "gifsicle or ImageMagick missing";
  const std::string original = (dir.Path() / "anim.gif").string();
  Animation(original);
  const std::string before = Coalesced(original);
  ASSERT_EQ(before.size(), size_t{20 * 16 * 4 * 5});
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    const std::string copy = (dir.Path() / ("put-back" + std::to_string(k) + ".gif")).string();
    PutGifFile(copy, testsupport::ReadAll(original));
    TIEBitmap image;
    auto io = TRedarAzIO::CreateFromBitmap(&image);
    io->Params().SetGIF_ImageIndex(k);
    ASSERT_EQ(io->LoadFromFileGIF(copy), 5);
    EXPECT_EQ(image.Width(), 20);
    EXPECT_EQ(io->ReplaceFileGIF(copy), 5);
    EXPECT_FALSE(io->Aborting());
    EXPECT_TRUE(Coalesced(copy) == before) << "the composed frames changed";
    for (int j = 0; j < 5; ++j) EXPECT_EQ(FrameInfo(copy, j), FrameInfo(original, j)) << "frame " << j;
  }
}

// A file's looping block stays as it was through an insert and a
// replacement: loop 3 stays 3, a file without one keeps none (plays once),
// and a block after a comment is not doubled. Before, each became "loop
// forever", the last with two looping blocks.
TEST_F(GIFEdit, TheLoopingBlockStaysAsItWas) {
  if (!HaveGifTools()) GTEST_SKIP() << "gifsicle or ImageMagick missing";
  const std::string made = (dir.Path() / "made.gif").string();
  Animation(made);
  const std::string three = (dir.Path() / "three.gif").string(), none = (dir.Path() / "none.gif").string(),
                    late = (dir.Path() / "late.gif").string();
  ASSERT_EQ(std::system(("gifsicle --loopcount=3 '" + made + "' -o '" + three + "'").c_str()), 0);
  ASSERT_EQ(std::system(("gifsicle --no-loopcount '" + made + "' -o '" + none + "'").c_str()), 0);
  // A comment between the global table and the looping block.
  std::string bytes = testsupport::ReadAll(three);
  const size_t loop = bytes.find("\x21\xFF\x0BNETSCAPE2.0");
  ASSERT_NE(loop, std::string::npos);
  bytes.insert(loop, std::string("\x21\xFE\x05hello\0", 9));
  PutGifFile(late, bytes);
  const struct {
    std::string Path, Loop;
    int Blocks;
  } cases[] = {{three, "loop count 3", 1}, {none, "", 0}, {late, "loop count 3", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    for (bool replace : {false, true}) {
      TIEBitmap frame;
      DottedGifFrame(frame, 5, 5, TRGB{90, 90, 140}, false);
      auto io = TRedarAzIO::CreateFromBitmap(&frame);
      io->Params().SetGIF_ImageIndex(2);
      EXPECT_GT(replace ? io->ReplaceFileGIF(c.Path) : io->InsertToFileGIF(c.Path), 0);
      EXPECT_FALSE(io->Aborting());
      const std::string info = testsupport::Capture("gifsicle --info '" + c.Path + "' 2>&1");
      EXPECT_EQ(Occurrences(info, "loop"), c.Loop.empty() ? 0 : 1) << info;
      if (!c.Loop.empty()) {
        EXPECT_NE(info.find(c.Loop), std::string::npos) << info;
      }
      EXPECT_EQ(Occurrences(testsupport::ReadAll(c.Path), "NETSCAPE2.0"), c.Blocks);
    }
  }
}

// The only frame is not removed (a GIF without an image is no picture), nor
// one the file does not have; a replacement past the last frame is refused
// and the file keeps every byte;
// a replacement of a file that is not there fails naming it, and makes
// none. Before, the first wrote a GIF without an image and answered 0, the
// second rewrote the file and answered the old count, the third made a
// new file and answered success.
TEST_F(GIFEdit, RemovalsAndReplacementsThatCannotBeAreRefused) {
  const std::string one = (dir.Path() / "one.gif").string(), two = (dir.Path() / "two.gif").string();
  for (int k = 0; k < 2; ++k) {
    TIEBitmap frame;
    DottedGifFrame(frame, 6, 4, TRGB{200, 10, 10}, false);
    auto io = TRedarAzIO::CreateFromBitmap(&frame);
    io->Params().SetGIF_ImageIndex(k);
    if (k == 0) {
      ASSERT_EQ(io->InsertToFileGIF(one), 1);
    }
    ASSERT_EQ(io->InsertToFileGIF(two), k + 1);
  }
  const std::string oneBytes = testsupport::ReadAll(one), twoBytes = testsupport::ReadAll(two);
  // Each refusal says why, naming the file (a bare -1 said nothing).
  auto refused = [](const std::string& Path, int32_t Index, const char* Why) {
    SCOPED_TRACE(Why);
    try {
      IERemoveGIFFileFrameW(Path, Index);
      ADD_FAILURE() << "not refused";
    } catch (const EWriteError& e) {
      EXPECT_NE(std::string(e.what()).find(Why), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(Path), std::string::npos) << e.what();
    }
  };
  refused(one, 0, "without a frame");
  EXPECT_TRUE(testsupport::ReadAll(one) == oneBytes);
  EXPECT_EQ(IECountImagesInFile(one), 1);
  // Nor is a frame the file does not have (the file was written again).
  refused(two, 2, "no frame 2");
  refused(two, -1, "no frame -1");
  EXPECT_TRUE(testsupport::ReadAll(two) == twoBytes);
  // Nor a frame of a file cut inside its image data, or of no GIF.
  const std::string cut = (dir.Path() / "cut.gif").string(), text = (dir.Path() / "text.gif").string();
  std::ofstream(cut, std::ios::binary) << twoBytes.substr(0, twoBytes.size() - 12);
  std::ofstream(text, std::ios::binary) << "not a picture";
  refused(cut, 0, "damaged");
  refused(text, 0, "not a GIF");
  EXPECT_EQ(testsupport::ReadAll(cut), twoBytes.substr(0, twoBytes.size() - 12));

  TIEBitmap frame;
  DottedGifFrame(frame, 6, 4, TRGB{10, 200, 10}, false);
  auto io = TRedarAzIO::CreateFromBitmap(&frame);
  for (int32_t index : {2, 7, -1}) {
    SCOPED_TRACE(index);
    io->Params().SetGIF_ImageIndex(index);
    EXPECT_EQ(io->ReplaceFileGIF(two), 0);
    EXPECT_TRUE(io->Aborting());
    EXPECT_TRUE(testsupport::ReadAll(two) == twoBytes);
  }
  // The only frame can be replaced.
  io->Params().SetGIF_ImageIndex(0);
  EXPECT_EQ(io->ReplaceFileGIF(one), 1);
  EXPECT_FALSE(io->Aborting());
  EXPECT_EQ(IECountImagesInFile(one), 1);

  const std::string missing = (dir.Path() / "missing.gif").string();
  std::string raised;
  try {
    io->ReplaceFileGIF(missing);
  } catch (const plat::Exception& e) {
    raised = e.Message();
  }
  EXPECT_NE(raised.find(missing), std::string::npos) << raised;
  EXPECT_NE(raised.find("No such file or directory"), std::string::npos) << raised;
  EXPECT_TRUE(io->Aborting());
  EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
