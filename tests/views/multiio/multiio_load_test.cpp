// Loading multi-page files into the grid: files made by ImageMagick load one
// grid image per page, pixel for pixel as ImageMagick decodes each page; the
// records follow the grid; a damaged page stops the load.
#include <gtest/gtest.h>

#include <cstring>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <fstream>
#include <set>

#include "imaging/io/codechooks.h"
#include "imaging/io/imagelimits.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/fileutils.h"
#include "imaging/model/libinit.h"
#include "imaging/views/multiimageio.h"
#include "platform/core/exceptions.h"
#include "platform/core/streams.h"
#include "tests/support/childprocess.h"
#include "tests/support/chunkstream.h"
#include "tests/support/exifbytes.h"
#include "tests/support/exiftoolreadings.h"
#include "tests/support/externaltools.h"
#include "tests/support/failingfiles.h"
#include "tests/support/gifbuilder.h"
#include "tests/support/heappeak.h"
#include "tests/support/refimages.h"
#include "tests/views/multiio/multiiofixture.h"

namespace {

using namespace ie;
using namespace multiiotest;

class MultiIOLoad : public IOStarted {};

// Makes a file with ImageMagick; false (and the test skips) without it.
bool Magick(const std::string& args) { return std::system(("convert " + args + " 2>/dev/null").c_str()) == 0; }

// Three pages of different sizes and contents.
const char* kPages =
    "-size 17x9 gradient:red-blue -size 8x12 pattern:checkerboard -size 5x5 xc:'#30a050'";

TEST_F(MultiIOLoad, PagesOfMagickFilesMatchItsPerPageDecode) {
  if (!refimages::HasMagick()) GTEST_SKIP() << "ImageMagick is missing";
  testsupport::TempDir dir;
  const struct {
    const char* name;
    const char* options;
  } cases[] = {
      {"pages.tif", "-depth 8 -compress lzw"},
      {"plain.tif", "-depth 8 -compress none"},
      {"pages.dcx", ""},
  };
  for (const auto& c : cases) {
    const std::string path = (dir.Path() / c.name).string();
    ASSERT_TRUE(Magick(std::string(kPages) + " " + c.options + " -type truecolor '" + path + "'")) << c.name;
    TRedarAzMView grid(nullptr);
    TRedarAzMIO* mio = grid.MIO();
    AppendSolid(grid, 0x112233);
    AppendSolid(grid, 0x445566);
    grid.Deselect();
    mio->LoadFromFile(path);
    EXPECT_FALSE(mio->Aborting()) << c.name;
    ASSERT_EQ(grid.ImageCount(), 5) << c.name;
    ASSERT_EQ(mio->ParamsCount(), 5);
    for (int32_t page = 0; page < 3; ++page) {
      const int32_t pos = 2 + page;
      EXPECT_EQ(mio->Params(pos)->ImageIndex(), pos);
      EXPECT_EQ(mio->Params(pos)->FileType(), std::string(c.name).ends_with(".dcx") ? ioDCX : ioTIFF);
      EXPECT_EQ(mio->Params(pos)->FileName(), path);
      const auto expected = refimages::DecodeWithMagick(path + "[" + std::to_string(page) + "]");
      TIEBitmap got;
      grid.CopyToIEBitmap(pos, &got);
      EXPECT_EQ(refimages::Differences(got, nullptr, expected), 0) << c.name << " page " << page;
    }
  }
}

TEST_F(MultiIOLoad, PagesGoToTheSelectedImageAndTheRecordsMoveAlong) {
  if (!refimages::HasMagick()) GTEST_SKIP() << "ImageMagick is missing";
  testsupport::TempDir dir;
  const std::string path = (dir.Path() / "three.tif").string();
  ASSERT_TRUE(Magick(std::string(kPages) + " '" + path + "'"));
  TRedarAzMView grid(nullptr);
  TRedarAzMIO* mio = grid.MIO();
  AppendSolid(grid, 0x112233);
  AppendSolid(grid, 0x445566);
  TIOParamsVals* first = mio->Params(0);
  TIOParamsVals* second = mio->Params(1);
  grid.SetSelectedImage(0);
  mio->LoadFromFileTIFF(path);
  ASSERT_EQ(grid.ImageCount(), 5);
  EXPECT_EQ(mio->Params(3), first);
  EXPECT_EQ(mio->Params(4), second);
  TIEBitmap b;
  grid.CopyToIEBitmap(3, &b);
  EXPECT_EQ(Px(&b, 0, 0), 0x112233u);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(mio->Params(i)->ImageIndex(), i);
  EXPECT_EQ(grid.ImageWidth(0), 17);
  EXPECT_EQ(grid.ImageWidth(2), 5);
}

// Pixels of a composed frame that differ from ImageMagick's coalesced frame
// (a pixel transparent there must be transparent here, whatever its colour).
int CountFrameDifferences(TIEBitmap& got, const refimages::TPicture& expected, const std::string& what) {
  EXPECT_EQ(got.Width(), expected.Width) << what;
  EXPECT_EQ(got.Height(), expected.Height) << what;
  if (got.Width() != expected.Width || got.Height() != expected.Height) return -1;
  int bad = 0;
  for (int y = 0; y < expected.Height; ++y)
    for (int x = 0; x < expected.Width; ++x) {
      const uint8_t* e = expected.At(x, y);
      const int alpha = got.HasAlphaChannel() ? got.GetAlpha(x, y) : 255;
      const bool transparent = expected.Depth == 4 && e[3] == 0;
      const TRGB c = got.GetPixels(x, y);
      const bool same = transparent ? alpha == 0 : (alpha == 255 && c.r == e[0] && c.g == e[1] && c.b == e[2]);
      if (!same && bad++ == 0) ADD_FAILURE() << what << " differs first at " << x << "," << y;
    }
  return bad;
}

// ImageMagick's coalesced frames are the full frames the grid must hold, and
// what the I/O component gives for each frame index: frames that cover only
// a rectangle, with transparent pixels, disposed to the background
// (transparent there) and to the previous state (several in a row, and one
// over a frame disposed to the background), with local colour tables.
TEST_F(MultiIOLoad, AnimatedGIFFramesAreComposedAsMagickCoalescesThem) {
  if (!refimages::HasMagick()) GTEST_SKIP() << "ImageMagick is missing";
  struct TCase {
    const char* name;
    const char* args;
    int frames;
  };
  const TCase cases[] = {
      {"background", "-dispose none -delay 0 -size 20x16 xc:red -dispose background -delay 5 -page 20x16+5+4 -size "
                     "10x6 xc:blue -dispose none -delay 0 -page 20x16+0+0 -size 3x3 xc:lime", 3},
      {"previous", "-dispose none -size 24x18 gradient:red-blue -dispose previous -page 24x18+2+3 -size 8x6 xc:blue "
                   "-dispose previous -page 24x18+6+5 -size 9x7 xc:yellow -dispose none -page 24x18+10+8 -size 6x5 "
                   "xc:lime -dispose previous -page 24x18+1+1 -size 20x4 pattern:checkerboard -dispose background "
                   "-page 24x18+12+2 -size 4x9 xc:white -dispose previous -page 24x18+0+0 -size 5x5 xc:black "
                   "-dispose none -page 24x18+3+12 -size 7x3 xc:orange", 8},
      {"transparent", "-dispose none -size 30x20 xc:none -fill red -draw 'rectangle 3,3,20,12' -dispose previous "
                      "-page 30x20+4+2 -size 12x10 xc:none -fill blue -draw 'circle 6,5 6,1' -dispose background "
                      "-page 30x20+10+6 -size 14x10 xc:none -fill green -draw 'rectangle 0,0,6,9' -dispose none "
                      "-page 30x20+0+0 -size 6x6 xc:none -fill magenta -draw 'point 2,2'", 4},
      {"photo", "-dispose none rose: -dispose previous \\( rose: -crop 30x20+20+10 -colors 17 -repage 70x46+10+5 \\) "
                "-dispose background \\( rose: -crop 25x18+0+0 -negate -repage 70x46+30+20 \\) -dispose none "
                "\\( rose: -crop 40x15+30+30 -modulate 100,30 -repage 70x46+5+25 \\)", 4},
  };
  // One I/O component reads every file's frames 1, 2 ... and then 0: each
  // frame after the first goes on from the one before, and the next file's
  // frame 1 comes after another file's frame 0.
  TIEBitmap onward;
  auto onwardIO = TRedarAzIO::CreateFromBitmap(&onward);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    const std::string path = (dir.Path() / "anim.gif").string();
    // The frames are brought to 256 colours without dithering before the
    // GIF is written: left to do that itself, ImageMagick's GIF writer clears
    // a 130 MB table for every frame (about 0.7 s a frame).
    ASSERT_TRUE(Magick("-comment 'one comment' " + std::string(c.args) + " +dither -colors 256 -loop 0 '" + path + "'"));
    ASSERT_TRUE(Magick("'" + path + "' -coalesce -depth 8 -alpha on '" + (dir.Path() / "f%d.pam").string() + "'"));
    TRedarAzMView grid(nullptr);
    TRedarAzMIO* mio = grid.MIO();
    mio->LoadFromFile(path);
    EXPECT_FALSE(mio->Aborting());
    ASSERT_EQ(grid.ImageCount(), c.frames);
    for (int32_t i = 0; i < c.frames; ++i) {
      EXPECT_EQ(mio->Params(i)->GIF_XPos(), 0);
      EXPECT_EQ(mio->Params(i)->GIF_YPos(), 0);
      EXPECT_EQ(mio->Params(i)->GIF_Action(), ioGIF_DrawBackground);
      EXPECT_EQ(mio->Params(i)->FileType(), ioGIF);
      const auto expected = refimages::ReadPicture((dir.Path() / ("f" + std::to_string(i) + ".pam")).string());
      ASSERT_FALSE(expected.Empty()) << i;
      TIEBitmap got;
      grid.CopyToIEBitmap(i, &got);
      EXPECT_EQ(CountFrameDifferences(got, expected, "grid frame " + std::to_string(i)), 0);
      TIEBitmap single;
      auto io = TRedarAzIO::CreateFromBitmap(&single);
      io->Params().SetGIF_ImageIndex(i);
      EXPECT_EQ(io->LoadFromFileGIF(path), c.frames);
      EXPECT_EQ(CountFrameDifferences(single, expected, "loaded frame " + std::to_string(i)), 0);
      // The file's comments once, whichever frame is read.
      EXPECT_EQ(io->Params().GIF_Comments()->Text(), mio->Params(0)->GIF_Comments()->Text()) << i;
      EXPECT_EQ(mio->Params(i)->GIF_Comments()->Text(), mio->Params(0)->GIF_Comments()->Text()) << i;
    }
    // The same frames composed in the grid's image store, whose memory
    // budget is smaller than a screen.
    TRedarAzMView inStore(nullptr);
    inStore.ImageList()->SetMaxBytesInMemory(1024);
    inStore.MIO()->LoadFromFile(path);
    EXPECT_FALSE(inStore.MIO()->Aborting());
    ASSERT_EQ(inStore.ImageCount(), c.frames);
    for (int32_t i = 0; i < c.frames; ++i) {
      const auto expected = refimages::ReadPicture((dir.Path() / ("f" + std::to_string(i) + ".pam")).string());
      TIEBitmap got;
      inStore.CopyToIEBitmap(i, &got);
      EXPECT_EQ(CountFrameDifferences(got, expected, "frame composed in the store " + std::to_string(i)), 0);
      EXPECT_EQ(inStore.ImageDelayTime(i), grid.ImageDelayTime(i)) << i;
    }
    EXPECT_FALSE(mio->Params(0)->GIF_Comments()->Text().empty());
    for (int32_t n = 1; n <= c.frames; ++n) {
      const int32_t i = n % c.frames;
      const auto expected = refimages::ReadPicture((dir.Path() / ("f" + std::to_string(i) + ".pam")).string());
      onwardIO->Params().SetGIF_ImageIndex(i);
      EXPECT_EQ(onwardIO->LoadFromFileGIF(path), c.frames);
      EXPECT_EQ(CountFrameDifferences(onward, expected, "frame read onward " + std::to_string(i)), 0);
      EXPECT_EQ(onwardIO->Params().GIF_Comments()->Text(), mio->Params(0)->GIF_Comments()->Text()) << i;
      EXPECT_EQ(onwardIO->Params().GIF_ImageIndex(), i);
    }
  }
}

// Each grid image keeps its frame's delay (the first frame's 0 becomes the
// default of 100 ms, later zeros keep the delay before).
TEST_F(MultiIOLoad, AnimatedGIFFramesKeepTheirDelays) {
  if (!refimages::HasMagick()) GTEST_SKIP() << "ImageMagick is missing";
  testsupport::TempDir dir;
  const std::string path = (dir.Path() / "anim.gif").string();
  ASSERT_TRUE(Magick("-dispose none -delay 0 -size 20x16 xc:red -dispose background -delay 5 -page 20x16+5+4 -size "
                     "10x6 xc:blue -dispose none -delay 0 -page 20x16+0+0 -size 3x3 xc:lime +dither -colors 256 -loop 0 '" +
                     path + "'"));
  TRedarAzMView grid(nullptr);
  grid.MIO()->LoadFromFile(path);
  ASSERT_EQ(grid.ImageCount(), 3);
  const double delays[] = {100, 50, 50};
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(grid.ImageDelayTime(i), delays[i]) << i;
}

// A tiny GIF whose logical screen claims 65535 x 65535 pixels: no full frame
// of that size is made, the load fails without taking the memory.
TEST_F(MultiIOLoad, GIFScreenBeyondTheImageLimitFailsTheFrame) {
  if (!refimages::HasMagick()) GTEST_SKIP() << "ImageMagick is missing";
  testsupport::TempDir dir;
  const std::string path = (dir.Path() / "wide.gif").string();
  ASSERT_TRUE(Magick("-size 1x1 xc:red xc:blue +dither -colors 256 '" + path + "'"));
  std::string bytes = testsupport::ReadAll(path);
  ASSERT_EQ(bytes.substr(0, 3), "GIF");
  bytes.replace(6, 4, "\xff\xff\xff\xff");
  TRedarAzMView grid(nullptr);
  grid.MIO()->LoadFromBuffer(bytes.data(), static_cast<int32_t>(bytes.size()), ioGIF);
  EXPECT_TRUE(grid.MIO()->Aborting());
  EXPECT_EQ(grid.ImageCount(), 0);
  EXPECT_EQ(grid.MIO()->ParamsCount(), 0);
}

// Frames each within the image size limit whose largest width and largest
// height together make a screen beyond it (65535 x 1, then 1 x 199, on a
// 1 x 1 screen): the grown screen is refused as the single-image load
// refuses it, in memory and in the image store alike, never composed.
// Before, the grid grew its canvas to 65535 x 199 unchecked (a fuzzer's
// find; with frames of 4200 rows, 1.4 GB).
TEST_F(MultiIOLoad, GIFScreenGrownByFramesBeyondTheImageLimitIsRefused) {
  struct TLimit {
    int64_t old = IECodecMaxImageBytes;
    ~TLimit() { IECodecMaxImageBytes = old; }
  } keep;
  IECodecMaxImageBytes = int64_t{1} << 18;  // a 65535 x 1 frame of colour and alpha fits
  auto le16 = [](uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; };
  auto frame = [&](uint16_t w, uint16_t h) {
    // The descriptor, then 8 bytes of LZW data (code size 2) in one block.
    return "," + le16(0) + le16(0) + le16(w) + le16(h) + std::string("\0\x02\x08", 3) +
           "\x84\x8F\xA9\xCB\xED\x0F\xA3\x9C" + std::string(1, '\0');
  };
  const std::string gif = "GIF89a" + le16(1) + le16(1) + std::string("\x80\0\0\0\0\0\xFF\xFF\xFF", 9) +
                          frame(65535, 1) + frame(1, 199) + frame(65535, 1) + ";";
  const auto size = static_cast<int32_t>(gif.size());
  {
    TIEBitmap b;
    auto io = TRedarAzIO::CreateFromBitmap(&b);
    io->Params().SetImageIndex(1);
    io->LoadFromBuffer(gif.data(), size, ioGIF);
    EXPECT_TRUE(io->Aborting());
    EXPECT_NE(io->LoadError().find("image size limit"), std::string::npos) << io->LoadError();
  }
  for (const bool inStore : {false, true}) {
    SCOPED_TRACE(inStore ? "in the store" : "in memory");
    TRedarAzMView grid(nullptr);
    if (inStore) grid.ImageList()->SetMaxBytesInMemory(256);
    grid.MIO()->LoadFromBuffer(gif.data(), size, ioGIF);
    EXPECT_TRUE(grid.MIO()->Aborting());
    EXPECT_EQ(grid.ImageCount(), 1);  // the first frame's screen only
    EXPECT_EQ(grid.MIO()->ParamsCount(), grid.ImageCount());
    for (int32_t i = 0; i < grid.ImageCount(); ++i)
      EXPECT_TRUE(IECodecSizeOK(grid.ImageWidth(i), grid.ImageHeight(i), 32)) << i;
  }
}

// Dots on a 2048 x 2048 screen, one grid image a frame: the screen's colour
// and alpha (16 MiB) are more than the memory budget of the grid's image
// store, so the frames are composed in the store a band at a time, and the
// load holds no more than the budget and a few bands. Each image is the
// screen after its frame.
TEST_F(MultiIOLoad, GIFFramesOnALargeScreenStayWithinTheStoresBudget) {
  const int S = 2048;
  const std::vector<testsupport::TGifDot> dots = {{0, 0, 1}, {S - 1, S - 1, 2}, {10, 10, 3}};
  const std::string gif = testsupport::GifOfDots(S, S, dots);
  TRedarAzMView grid(nullptr);
  const int64_t budget = int64_t{4} << 20;
  grid.ImageList()->SetMaxBytesInMemory(budget);
  const int64_t peak = testsupport::PeakHeapDuring(
      [&] { grid.MIO()->LoadFromBuffer(gif.data(), static_cast<int32_t>(gif.size()), ioGIF); });
  EXPECT_FALSE(grid.MIO()->Aborting());
  ASSERT_EQ(grid.ImageCount(), 3);
  EXPECT_LT(peak, budget + (int64_t{4} << 20));
  EXPECT_LE(grid.ImageList()->BytesInMemory(), budget);
  for (int32_t i = 0; i < 3; ++i) {
    TIEBitmap got;
    grid.CopyToIEBitmap(i, &got);
    ASSERT_EQ(got.Width(), S);
    for (int32_t k = 0; k < 3; ++k) {
      const TRGB c = got.GetPixels(dots[k].X, dots[k].Y);
      const uint8_t* want = testsupport::kGifDotColours[dots[k].Index];
      const bool drawn = c.r == want[0] && c.g == want[1] && c.b == want[2] && got.GetAlpha(dots[k].X, dots[k].Y) == 255;
      EXPECT_EQ(drawn, k <= i) << "image " << i << " dot " << k;
    }
  }
}

// Two 1 x 1 frames on a large logical screen through the grid's load by
// name, with a small budget for the grid's image store: the process's peak
// (the system's count of its memory, measured in a process of its own)
// stays far below one screen whatever pixel format the frames come in.
// Before, palette frames (native formats) and bilevel frames (a black and
// white table) were composed on a whole screen in memory and converted on a
// second (the 16384 x 16384 screen cost 1.3 GB); this screen's
// colour and alpha are 64 MiB.
TEST_F(MultiIOLoad, GIFScreenOfAnyFrameFormatStaysOutOfMemory) {
  const int S = 4096;
  const std::vector<testsupport::TGifDot> dots = {{0, 0, 1}, {S - 1, S - 1, 0}};
  const struct {
    const char* Name;
    bool Native, BlackAndWhite;
  } cases[] = {{"24-bit frames", false, false}, {"palette frames", true, false}, {"bilevel frames", false, true}};
  for (const auto& c : cases) {
    if (testsupport::InFreshProcess() && std::getenv("IE_TEST_CASE") != std::string(c.Name)) continue;
    if (testsupport::InFreshProcess()) {
      testsupport::TempDir dir;
      const std::string path = (dir.Path() / "screen.gif").string();
      const std::string gif = testsupport::GifOfDots(S, S, dots, c.BlackAndWhite);
      std::ofstream(path, std::ios::binary).write(gif.data(), static_cast<std::streamsize>(gif.size()));
      TRedarAzMView grid(nullptr);
      grid.ImageList()->SetMaxBytesInMemory(int64_t{1} << 20);
      grid.MIO()->SetNativePixelFormat(c.Native);
      testsupport::StartPeakMeasure();
      const int64_t base = testsupport::ResidentKiB();
      grid.MIO()->LoadFromFile(path);
      const int64_t peak = testsupport::PeakSinceKiB(base);
      TIEBitmap last;
      if (grid.ImageCount() == 2) grid.CopyToIEBitmap(1, &last);
      const bool drawn = last.Width() == S && last.GetAlpha(0, 0) == 255 && last.GetAlpha(S - 1, S - 1) == 255 &&
                         last.GetAlpha(1, 1) == 0;
      testsupport::AnswerParent(std::to_string(peak) + " " + std::to_string(grid.ImageCount()) + " " +
                                std::to_string(grid.MIO()->Aborting()) + " " + std::to_string(drawn));
      return;
    }
    SCOPED_TRACE(c.Name);
    ::setenv("IE_TEST_CASE", c.Name, 1);
    const auto r = testsupport::RunTestInFreshProcess(300);
    ::unsetenv("IE_TEST_CASE");
    ASSERT_TRUE(r.Returned);
    long long peak = -1;
    int images = 0, aborting = 1, drawn = 0;
    ASSERT_EQ(std::sscanf(r.Output.c_str(), "%lld %d %d %d", &peak, &images, &aborting, &drawn), 4) << r.Output;
    EXPECT_EQ(images, 2);
    EXPECT_EQ(aborting, 0);
    EXPECT_EQ(drawn, 1);
    EXPECT_GE(peak, 0);
    EXPECT_LT(peak, 16 << 10) << "KiB";  // a quarter of the screen's colour and alpha
  }
}

// The file: three 1 x 1 frames on a 16384 x 16384 screen, 108
// bytes, loaded by name into a grid of whole images with the store's
// usual budget, with room in the temporary folder and with none (the store
// then in memory). Each image is the screen after its frame (its dots
// opaque in their colours, the rest transparent), yet the frames cost
// their dots: the store does not grow past its first allocation, and the
// process's peak (measured in a process of its own) stays far below a
// screen's 1 GiB of colour and alpha; a screen a frame took 3 GiB of
// memory, or of the temporary file, before.
TEST_F(MultiIOLoad, GIFFramesOnAHugeScreenCostWhatTheyHold) {
  const int S = 16384;
  const std::vector<testsupport::TGifDot> dots = {{0, 0, 1}, {S - 1, S - 1, 2}, {8000, 9000, 3}};
  for (const bool full : {false, true}) {
    const char* name = full ? "no room in the temporary folder" : "room in the temporary folder";
    if (testsupport::InFreshProcess() && std::getenv("IE_TEST_CASE") != std::string(name)) continue;
    if (testsupport::InFreshProcess()) {
      testsupport::TempDir dir, temp;
      const std::string path = (dir.Path() / "screen.gif").string();
      const std::string gif = testsupport::GifOfDots(S, S, dots);
      std::ofstream(path, std::ios::binary).write(gif.data(), static_cast<std::streamsize>(gif.size()));
      const std::string saved = IETemporaryPath;
      IETemporaryPath = temp.Path().string() + "/";
      std::optional<testsupport::TFailingFolder> failing;
      if (full) failing.emplace(temp.Path().string(), std::initializer_list<plat::TFileCall>{plat::fcWrite, plat::fcReserve});
      std::string answer;
      {
        TRedarAzMView grid(nullptr);
        testsupport::StartPeakMeasure();
        const int64_t base = testsupport::ResidentKiB();
        grid.MIO()->LoadFromFile(path);
        const int64_t peak = testsupport::PeakSinceKiB(base);
        // Every dot of every image, read by rows.
        int wrong = 0;
        TIEVirtualImageList* store = grid.ImageList();
        for (int32_t i = 0; i < grid.ImageCount(); ++i) {
          void* image = grid.Entry(i)->StoreImage;
          if (store->GetImageWidth(image) != S || store->GetImageHeight(image) != S) ++wrong;
          for (int32_t k = 0; k < 3; ++k) {
            const auto* c = static_cast<uint8_t*>(store->MapRows(image, false, dots[k].Y, 1, TIEDataAccess{iedRead}));
            const auto* a = static_cast<uint8_t*>(store->MapRows(image, true, dots[k].Y, 1, TIEDataAccess{iedRead}));
            if (!c || !a) {
              ++wrong;
              continue;
            }
            const uint8_t* want = testsupport::kGifDotColours[dots[k].Index];
            const uint8_t* px = c + 3 * dots[k].X;
            const bool drawn = a[dots[k].X] == 255 && px[2] == want[0] && px[1] == want[1] && px[0] == want[2];
            if (drawn != (k <= i) || (dots[k].X > 0 && a[dots[k].X - 1] != 0)) ++wrong;
            store->UnMapRows(const_cast<uint8_t*>(c));
            store->UnMapRows(const_cast<uint8_t*>(a));
          }
        }
        answer = std::to_string(peak) + " " + std::to_string(grid.ImageCount()) + " " +
                 std::to_string(grid.MIO()->Aborting()) + " " + std::to_string(wrong) + " " +
                 std::to_string(store->StoreSize()) + " " + std::to_string(testsupport::TFailingFolder::Failed());
      }
      failing.reset();
      IETemporaryPath = saved;
      testsupport::AnswerParent(answer);
      return;
    }
    SCOPED_TRACE(name);
    ::setenv("IE_TEST_CASE", name, 1);
    const auto r = testsupport::RunTestInFreshProcess(300);
    ::unsetenv("IE_TEST_CASE");
    ASSERT_TRUE(r.Returned);
    long long peak = -1, storeSize = -1;
    int images = 0, aborting = 1, wrong = -1, failedCalls = -1;
    ASSERT_EQ(std::sscanf(r.Output.c_str(), "%lld %d %d %d %lld %d", &peak, &images, &aborting, &wrong, &storeSize,
                          &failedCalls),
              6)
        << r.Output;
    EXPECT_EQ(images, 3);
    EXPECT_EQ(aborting, 0);
    EXPECT_EQ(wrong, 0);
    EXPECT_LE(storeSize, 256 << 10);  // the first allocation
    EXPECT_EQ(failedCalls > 0, full);
    EXPECT_GE(peak, 0);
    EXPECT_LT(peak, 64 << 10) << "KiB";
  }
}

// A frame larger than the logical screen grows it (the new part opaque
// background): composed in the image store, each image is what the canvas
// in memory gives, pixel for pixel and alpha for alpha.
TEST_F(MultiIOLoad, GIFScreenGrownByAFrameIsTheSameComposedInTheStore) {
  if (!refimages::HasMagick()) GTEST_SKIP() << "ImageMagick is missing";
  testsupport::TempDir dir;
  const std::string path = (dir.Path() / "grow.gif").string();
  ASSERT_TRUE(Magick("-dispose none -size 10x8 xc:red -dispose background -page 10x8+0+0 -size 16x12 xc:blue "
                     "-dispose previous -page 10x8+4+3 -size 3x3 xc:lime -dispose none -page 10x8+12+9 -size 2x2 "
                     "xc:yellow +dither -colors 256 '" + path + "'"));
  TRedarAzMView memory(nullptr), store(nullptr);
  store.ImageList()->SetMaxBytesInMemory(64);
  memory.MIO()->LoadFromFile(path);
  store.MIO()->LoadFromFile(path);
  ASSERT_EQ(memory.ImageCount(), 4);
  ASSERT_EQ(store.ImageCount(), 4);
  for (int32_t i = 0; i < 4; ++i) {
    TIEBitmap a, b;
    memory.CopyToIEBitmap(i, &a);
    store.CopyToIEBitmap(i, &b);
    ASSERT_EQ(a.Width(), i == 0 ? 10 : 16) << i;
    ASSERT_EQ(b.Width(), a.Width()) << i;
    ASSERT_EQ(b.Height(), a.Height()) << i;
    ASSERT_TRUE(b.HasAlphaChannel()) << i;
    int bad = 0;
    for (int32_t y = 0; y < a.Height(); ++y)
      for (int32_t x = 0; x < a.Width(); ++x)
        if (a.GetPixels(x, y) != b.GetPixels(x, y) || a.GetAlpha(x, y) != b.GetAlpha(x, y)) ++bad;
    EXPECT_EQ(bad, 0) << "image " << i;
  }
}

// Sets the strip offset of the second page of an uncompressed, one-strip
// TIFF past the end of the file.
void BreakSecondPage(const std::string& path) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  std::string b((std::istreambuf_iterator<char>(f)), {});
  ASSERT_EQ(b.substr(0, 2), "II");
  auto u16 = [&](size_t o) { return static_cast<uint32_t>(uint8_t(b[o]) | uint8_t(b[o + 1]) << 8); };
  auto u32 = [&](size_t o) { return u16(o) | u16(o + 2) << 16; };
  const uint32_t ifd0 = u32(4);
  const uint32_t ifd1 = u32(ifd0 + 2 + 12 * u16(ifd0));
  ASSERT_NE(ifd1, 0u);
  for (uint32_t k = 0; k < u16(ifd1); ++k) {
    const size_t e = ifd1 + 2 + 12 * k;
    if (u16(e) == 273) {
      ASSERT_EQ(u32(e + 4), 1u) << "one strip";
      const uint32_t far = 0x7ffffff0;
      f.seekp(static_cast<std::streamoff>(e + 8));
      f.write(reinterpret_cast<const char*>(&far), 4);
      return;
    }
  }
  FAIL() << "no strip offsets";
}

TEST_F(MultiIOLoad, DamagedTIFFPageStopsTheLoadUnlessMalformedPagesAreAllowed) {
  if (!refimages::HasMagick()) GTEST_SKIP() << "ImageMagick is missing";
  testsupport::TempDir dir;
  const std::string path = (dir.Path() / "broken.tif").string();
  ASSERT_TRUE(Magick(std::string(kPages) + " -compress none -define tiff:rows-per-strip=1000 '" + path + "'"));
  BreakSecondPage(path);
  for (const bool allow : {false, true}) {
    TRedarAzMView grid(nullptr);
    TRedarAzMIO* mio = grid.MIO();
    mio->SetAllowMalformedPages(allow);
    int finished = 0;
    mio->OnFinishWork = [&](TObject*) { ++finished; };
    mio->LoadFromFile(path);
    EXPECT_EQ(grid.ImageCount(), allow ? 3 : 1) << allow;
    EXPECT_EQ(mio->ParamsCount(), grid.ImageCount());
    EXPECT_EQ(mio->Aborting(), !allow);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(grid.ImageWidth(0), 17);
  }
}

// A TIFF cut short: while it is read (its size taken whole, its bytes
// ending at 60 %, inside the second page's pixels, before its directory),
// or before (its last directory cut off). The pages read stay, no empty
// page stands for one that is missing, and the load says it ended early.
TEST_F(MultiIOLoad, CutTIFFKeepsWhatWasReadAndSaysSo) {
  if (!refimages::HasMagick()) GTEST_SKIP() << "ImageMagick is missing";
  testsupport::TempDir dir;
  const std::string path = (dir.Path() / "pages.tif").string();
  ASSERT_TRUE(Magick(std::string(kPages) + " -compress none -type truecolor '" + path + "'"));
  const std::string bytes = testsupport::ReadAll(path);
  const auto nonEmpty = [](TRedarAzMView& Grid) {
    for (int32_t i = 0; i < Grid.ImageCount(); ++i)
      if (Grid.ImageWidth(i) <= 0 || Grid.ImageHeight(i) <= 0) return false;
    return true;
  };
  {
    SCOPED_TRACE("cut while read");
    testsupport::TChunkStream cut(std::vector<uint8_t>(bytes.begin(), bytes.end()), 4096,
                                  static_cast<int64_t>(bytes.size()) * 6 / 10);
    TRedarAzMView grid(nullptr);
    grid.MIO()->LoadFromStreamTIFF(&cut);
    EXPECT_TRUE(grid.MIO()->Aborting());
    EXPECT_GE(grid.ImageCount(), 1);
    EXPECT_LT(grid.ImageCount(), 3);
    EXPECT_TRUE(nonEmpty(grid));
  }
  {
    SCOPED_TRACE("last directory cut off");
    auto u16 = [&](size_t o) { return static_cast<uint32_t>(uint8_t(bytes[o]) | uint8_t(bytes[o + 1]) << 8); };
    auto u32 = [&](size_t o) { return u16(o) | u16(o + 2) << 16; };
    ASSERT_EQ(bytes.substr(0, 2), "II");
    uint32_t last = u32(4);
    for (uint32_t next; (next = u32(last + 2 + 12 * u16(last))) != 0;) last = next;
    // The file ends inside the third page's directory (after the pages'
    // pixels, which ImageMagick writes before their directories).
    ASSERT_GT(last, bytes.size() / 2);
    const std::string shortened = (dir.Path() / "shortened.tif").string();
    std::ofstream(shortened, std::ios::binary) << bytes.substr(0, last + 2 + 12 * 3);
    TRedarAzMView grid(nullptr);
    grid.MIO()->LoadFromFile(shortened);
    EXPECT_TRUE(grid.MIO()->Aborting());
    EXPECT_EQ(grid.ImageCount(), 2);
    EXPECT_TRUE(nonEmpty(grid));
  }
}

TEST_F(MultiIOLoad, EmptyDCXAndDetachedComponentInsertNothing) {
  const uint8_t empty[] = {0xB1, 0x68, 0xDE, 0x3A, 0, 0, 0, 0};
  TRedarAzMView grid(nullptr);
  TRedarAzMIO* mio = grid.MIO();
  std::vector<int32_t> progress;
  int finished = 0;
  mio->OnProgress = [&](TObject*, int32_t p) { progress.push_back(p); };
  mio->OnFinishWork = [&](TObject*) { ++finished; };
  mio->LoadFromBuffer(empty, sizeof empty, ioDCX);
  EXPECT_EQ(grid.ImageCount(), 0);
  EXPECT_EQ(progress, std::vector<int32_t>{100});
  EXPECT_EQ(finished, 1);

  TRedarAzMIO loose(nullptr);
  loose.OnFinishWork = [&](TObject*) { ++finished; };
  loose.LoadFromBuffer(empty, sizeof empty, ioDCX);
  EXPECT_EQ(finished, 1);
}

TEST_F(MultiIOLoad, StreamContentIsDetectedAndUnbuiltSourcesSaySo) {
  if (!refimages::HasMagick()) GTEST_SKIP() << "ImageMagick is missing";
  testsupport::TempDir dir;
  const std::string path = (dir.Path() / "noext").string();
  ASSERT_TRUE(Magick(std::string(kPages) + " 'tiff:" + path + "'"));
  const std::string bytes = testsupport::ReadAll(path);
  TRedarAzMView grid(nullptr);
  TRedarAzMIO* mio = grid.MIO();
  mio->LoadFromBuffer(bytes.data(), static_cast<int32_t>(bytes.size()), 0);
  EXPECT_EQ(grid.ImageCount(), 3);
  mio->LoadFromFileAuto(path);
  EXPECT_EQ(grid.ImageCount(), 6);
  EXPECT_EQ(mio->Params(5)->FileName(), path);
  // Text named as a video, a TIFF read as DICOM: nothing loads.
  { std::ofstream((dir.Path() / "clip.avi").string()) << "no video"; }
  mio->LoadFromFile((dir.Path() / "clip.avi").string());
  EXPECT_TRUE(mio->Aborting());
  mio->LoadFromFileFormat(path, ioDICOM);
  EXPECT_TRUE(mio->Aborting());
  EXPECT_EQ(grid.ImageCount(), 6);
  // An address nobody answers on: a failed download, nothing inserted.
  mio->LoadFromFile("http://127.0.0.1:1/a.tif");
  EXPECT_TRUE(mio->Aborting());
  EXPECT_THROW(mio->LoadFromFileTIFF((dir.Path() / "missing.tif").string()), EFOpenError);
  EXPECT_EQ(grid.ImageCount(), 6);
  mio->LoadFromFile("  ");
  EXPECT_TRUE(mio->Aborting());
}

// A reader that raises (here: none installed) leaves no empty image; the
// caller gets the error and the finish event still comes.
TEST_F(MultiIOLoad, RaisingReaderLeavesNoEmptyImage) {
  TRedarAzMView grid(nullptr);
  AppendSolid(grid, 0x112233);
  grid.Deselect();
  int finished = 0;
  grid.MIO()->OnFinishWork = [&](TObject*) { ++finished; };
  IESetFormatCodec(ioTIFF, {});
  const uint8_t tiff[] = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0};
  EXPECT_THROW(grid.MIO()->LoadFromBuffer(tiff, sizeof tiff, ioTIFF), ENotImplemented);
  IERegisterFormatCodecs();
  EXPECT_EQ(grid.ImageCount(), 1);
  EXPECT_EQ(grid.MIO()->ParamsCount(), 1);
  EXPECT_EQ(finished, 1);
}

TEST_F(MultiIOLoad, SeveralFilesGetTheirNamesAsBottomTexts) {
  if (!refimages::HasMagick()) GTEST_SKIP() << "ImageMagick is missing";
  testsupport::TempDir dir;
  const std::string a = (dir.Path() / "a.png").string(), b = (dir.Path() / "b.png").string();
  ASSERT_TRUE(Magick("-size 4x4 xc:red '" + a + "'"));
  ASSERT_TRUE(Magick("-size 6x3 xc:blue '" + b + "'"));
  for (const bool whenViewed : {false, true}) {
    TRedarAzMView grid(nullptr);
    grid.MIO()->LoadFromFiles(a + " | " + b, false, whenViewed);
    ASSERT_EQ(grid.ImageCount(), 2) << whenViewed;
    EXPECT_EQ(grid.ImageBottomText(0)->Caption(), "a.png");
    EXPECT_EQ(grid.ImageBottomText(1)->Caption(), "b.png");
    if (whenViewed) {
      EXPECT_EQ(grid.ImageFileName(1), b + "::0");
    } else {
      EXPECT_EQ(grid.ImageWidth(1), 6);
    }
  }
}

}  // namespace

namespace {

// A frame placed wholly to the right of the logical screen (as a fuzzed file
// placed it) draws nothing and leaves the canvas and the load sound.
TEST_F(MultiIOLoad, AFrameOutsideTheScreenDrawsNothing) {
  // 200 x 200 screen; frames at (128, 0), (199, 199) and one whose damaged
  // data end the file.
  static const uint8_t gif[] = {
      0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0xc8, 0x00, 0xc8, 0x00, 0x81, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff,
      0x00, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00, 0xff, 0x21, 0xf9, 0x04, 0x04, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00,
      0x80, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x4c, 0x01, 0x00, 0x21, 0xf9, 0x04, 0x04, 0x00,
      0x00, 0x00, 0x00, 0x2c, 0xc7, 0x00, 0xc7, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x54, 0x01, 0x00,
      0x21, 0xf9, 0x04, 0x04, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x0a, 0x00, 0x0a, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00,
      0x02, 0x00, 0x00, 0x61, 0x10, 0x00, 0x00, 0xff, 0x40, 0x02, 0x5c, 0x01, 0x00, 0x3b};
  TRedarAzMView grid(nullptr);
  TRedarAzMIO* mio = grid.MIO();
  TMemoryStream s;
  s.Write(gif, sizeof gif);
  s.SetPosition(0);
  mio->LoadFromStreamFormat(&s, ioGIF);
  ASSERT_GE(grid.ImageCount(), 2);
  EXPECT_EQ(mio->ParamsCount(), grid.ImageCount());
  for (int32_t i = 0; i < grid.ImageCount(); ++i) EXPECT_EQ(mio->Params(i)->ImageIndex(), i);
}

// A TIFF page whose resolution is 1/1 of unit "none", loaded into the grid:
// the page works at the default resolution, and its record keeps what the
// file stores, so the record injected into a copy of the file leaves the
// resolution 1/1 "none". Before, the default went into the EXIF fields and
// the injection wrote 300 dpi in inches nobody asked for.
TEST_F(MultiIOLoad, APageOfResolutionUnitNoneKeepsItsResolutionInItsRecord) {
  if (!testsupport::HasTool("exiftool -ver")) GTEST_SKIP() << "exiftool is missing";
  testsupport::TempDir dir;
  testsupport::TExifBytes t(true);
  const uint32_t exif = t.Dir({t.Rational(33434, 1, 250), t.E(36864, 7, 4, "0230")});
  std::vector<testsupport::TExifBytes::TEntry> page = t.Grey(16, 8);
  page.insert(page.end(), {t.Ascii(271, "Camera"), t.Rational(282, 1, 1), t.Rational(283, 1, 1), t.Short(296, 1),
                           t.Long(34665, exif)});
  t.First(t.Dir(page));
  const std::filesystem::path tiff = dir.Path() / "none.tif", injected = dir.Path() / "injected.tif";
  testsupport::WriteBytes(tiff, t.B);
  std::filesystem::copy_file(tiff, injected);
  TRedarAzMView grid(nullptr);
  grid.MIO()->LoadFromFile(tiff.string());
  ASSERT_EQ(grid.ImageCount(), 1);
  const TIOParamsVals& read = *grid.MIO()->Params(0);
  EXPECT_EQ(read.DpiX(), IEDefaultImageDpiX);  // the page's working resolution
  EXPECT_EQ(read.EXIF_XResolution(), 1);
  EXPECT_EQ(read.EXIF_YResolution(), 1);
  TIEBitmap image;
  auto io = TRedarAzIO::CreateFromBitmap(&image);
  io->Params().Assign(&read);
  ASSERT_TRUE(io->InjectTIFFEXIF(injected.string(), 0)) << io->InjectionError();
  const std::set<std::string> groups = {"IFD0", "ExifIFD"};
  EXPECT_EQ(testsupport::TagDifferences(testsupport::ExiftoolTags(tiff, groups),
                                        testsupport::ExiftoolTags(injected, groups), {"[IFD0] StripOffsets"}),
            "");
}

}  // namespace
