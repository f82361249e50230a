// GIF through the component's dispatch with the real codec: every frame of
// files written by ImageMagick and Pillow composed as Pillow composes it, and
// animations we write (saved, then frames inserted, replaced and removed)
// read back by Pillow and gifsicle.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/formats/gif/gif.h"
#include "imaging/formats/gif/giflzw.h"
#include "imaging/io/imagelimits.h"
#include "imaging/io/ioutils.h"
#include "imaging/io/redarazio.h"
#include "imaging/routines/pixelhelpers.h"
#include "tests/io/codecs/codecs_fixture.h"
#include "tests/support/externaltools.h"
#include "tests/support/gifbuilder.h"
#include "tests/support/heappeak.h"
#include "tests/support/testdata.h"

using namespace ie;

namespace {

// A GIF fixture of the test data (raises, naming it, when it is missing).
std::string GifData(const std::string& name) { return testsupport::TestDataFile("formats/gif/" + name); }

std::string ReadText(const std::string& path) {
  const std::vector<uint8_t> b = testsupport::ReadTestFile(path);
  return {b.begin(), b.end()};
}

// An RGBA PAM file of Pillow's.
struct TPam {
  int W = 0, H = 0;
  std::string Pixels;
};
TPam ReadPam(const std::string& path) {
  const std::string t = ReadText(path);
  TPam p;
  const size_t end = t.find("ENDHDR\n");
  std::istringstream hdr(t.substr(0, end));
  for (std::string key; hdr >> key;) {
    if (key == "WIDTH") hdr >> p.W;
    if (key == "HEIGHT") hdr >> p.H;
  }
  p.Pixels = t.substr(end + 7);
  return p;
}

// Differences between the image (alpha channel or opaque) and Pillow's
// frame; a pixel transparent in both has no colour that matters.
int CountDifferences(TIEBitmap& b, const TPam& p) {
  EXPECT_EQ(b.Width(), p.W);
  EXPECT_EQ(b.Height(), p.H);
  if (b.Width() != p.W || b.Height() != p.H) return -1;
  int bad = 0;
  for (int y = 0; y < p.H; ++y)
    for (int x = 0; x < p.W; ++x) {
      const auto* e = reinterpret_cast<const uint8_t*>(p.Pixels.data()) + (static_cast<size_t>(y) * p.W + x) * 4;
      const TRGB c = b.GetPixels(x, y);
      const int a = b.HasAlphaChannel() ? b.AlphaChannel()->GetPixels_ie8(x, y) : 255;
      const bool same = a == e[3] && (a == 0 || (c.r == e[0] && c.g == e[1] && c.b == e[2]));
      if (!same && bad++ == 0)
        ADD_FAILURE() << "first difference at " << x << "," << y << ": " << int(c.r) << "," << int(c.g) << ","
                      << int(c.b) << " a" << a << " against " << int(e[0]) << "," << int(e[1]) << "," << int(e[2])
                      << " a" << int(e[3]);
    }
  return bad;
}

using GIFDispatch = WithCodecs;

TEST_F(GIFDispatch, EveryFrameIsComposedAsPillowComposesIt) {
  for (const char* name : {"im_dispose", "im_interlaced", "im_1bit", "im_2bit", "im_4bit", "pil_local", "pil_many"}) {
    SCOPED_TRACE(name);
    const std::string path = GifData(std::string(name) + ".gif");
    const int count = std::stoi(ReadText(GifData(std::string(name) + ".count")));
    EXPECT_EQ(IECountImagesInFile(path), count);
    for (int k = 0; k < count; ++k) {
      SCOPED_TRACE(k);
      TIEBitmap image;
      auto io = TRedarAzIO::CreateFromBitmap(&image);
      io->Params().SetGIF_ImageIndex(k);
      EXPECT_EQ(io->LoadFromFileGIF(path), count);
      EXPECT_FALSE(io->Aborting());
      EXPECT_EQ(CountDifferences(image, ReadPam(GifData(std::string(name) + "." + std::to_string(k) + ".pam"))), 0);
    }
  }
}

// A 50-byte animation whose logical screen claims 65535 x 65535 pixels is
// refused by the size limit before anything is made; two dots on a 4096 x
// 4096 screen compose on the one canvas the image itself is, so the load
// holds one screen of colour and alpha and not a second copy per frame.
TEST_F(GIFDispatch, LogicalScreenCostsOneCanvasAtMost) {
  const std::string huge = testsupport::GifOfDots(65535, 65535, {{0, 0, 1}, {9, 9, 2}});
  ASSERT_LT(huge.size(), 100u);
  TIEBitmap image(2, 2, ie24RGB);
  auto io = TRedarAzIO::CreateFromBitmap(&image);
  io->Params().SetGIF_ImageIndex(1);
  const int64_t refused = testsupport::PeakHeapDuring([&] { io->LoadFromBuffer(huge.data(), std::ssize(huge), ioGIF); });
  EXPECT_TRUE(io->Aborting());
  EXPECT_EQ(image.Width(), 2);
  EXPECT_LT(refused, int64_t{16} << 20);

  const int S = 4096;
  const std::string dots = testsupport::GifOfDots(S, S, {{0, 0, 1}, {S - 1, S - 1, 2}, {10, 10, 3}});
  io->Params().SetGIF_ImageIndex(2);
  const int64_t peak = testsupport::PeakHeapDuring([&] { io->LoadFromBuffer(dots.data(), std::ssize(dots), ioGIF); });
  ASSERT_FALSE(io->Aborting());
  ASSERT_EQ(image.Width(), S);
  ASSERT_EQ(image.Height(), S);
  const int64_t canvas = int64_t{S} * S * 4;  // colour and alpha
  EXPECT_LT(peak, canvas + canvas / 4);
  const struct {
    int X, Y, Index;
  } seen[] = {{0, 0, 1}, {S - 1, S - 1, 2}, {10, 10, 3}};
  for (const auto& d : seen) {
    const TRGB c = image.GetPixels(d.X, d.Y);
    const uint8_t* want = testsupport::kGifDotColours[d.Index];
    EXPECT_TRUE(c.r == want[0] && c.g == want[1] && c.b == want[2]) << d.X;
    EXPECT_EQ(image.AlphaChannel()->GetPixels_ie8(d.X, d.Y), 255);
  }
  EXPECT_EQ(image.AlphaChannel()->GetPixels_ie8(5, 5), 0);
}

// The composed picture goes back to the frames' format (bilevel frames, or
// palette frames with native formats) while the screen-sized canvas and its
// alpha channel still exist. The conversion copied the alpha channel as well,
// so two 1 x 1 frames on a 16384 x 16384 screen peaked at 1.31 GB under the
// 1 GiB limit and loaded. The alpha channel is now handed over, and a screen
// whose canvas, alpha and converted pixels do not fit the limit together is
// refused before anything is made. (Here at 1024 x 1024 under a lower limit.)
TEST_F(GIFDispatch, ConvertingTheComposedScreenStaysWithinTheLimit) {
  const int S = 1024;
  // Bilevel: a black-and-white global table; else the four colours of
  // GifOfDots, read as palette frames with native formats.
  std::string bilevel = "GIF89a";
  bilevel += {char(S & 0xFF), char(S >> 8), char(S & 0xFF), char(S >> 8), '\x80', 0, 0};
  bilevel += std::string("\0\0\0\xFF\xFF\xFF", 6);
  for (int d = 0; d < 2; ++d) {
    bilevel += std::string("\x21\xF9\x04\x04\0\0\0\0\x2C", 9);
    bilevel += {char(d * 9), 0, char(d * 9), 0, 1, 0, 1, 0, 0, 2, 2, char(4 | (1 << 3) | (1 << 6)), 1, 0};
  }
  bilevel += ';';
  const std::string palette = testsupport::GifOfDots(S, S, {{0, 0, 1}, {9, 9, 2}});
  const int64_t saved = IECodecMaxImageBytes.load();
  struct Case {
    const char* What;
    const std::string& Gif;
    bool Native;
    TIEPixelFormat Format;
  } cases[] = {{"bilevel", bilevel, false, ie1g}, {"palette", palette, true, ie8p}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const int64_t peakBytes = int64_t{S} * S * (32 + IEBitsPerPixel[c.Format]) / 8;
    for (const int64_t limit : {int64_t{S} * S * 4, peakBytes}) {
      IECodecMaxImageBytes = limit;
      TIEBitmap image(2, 2, ie24RGB);
      auto io = TRedarAzIO::CreateFromBitmap(&image);
      io->SetNativePixelFormat(c.Native);
      io->Params().SetGIF_ImageIndex(1);
      const int64_t peak =
          testsupport::PeakHeapDuring([&] { io->LoadFromBuffer(c.Gif.data(), std::ssize(c.Gif), ioGIF); });
      if (limit < peakBytes) {
        EXPECT_TRUE(io->Aborting());
        EXPECT_LT(peak, int64_t{1} << 20);
        continue;
      }
      ASSERT_FALSE(io->Aborting());
      EXPECT_EQ(image.PixelFormat(), c.Format);
      EXPECT_EQ(image.Width(), S);
      EXPECT_EQ(image.AlphaChannel()->GetPixels_ie8(9, 9), 255);
      EXPECT_EQ(image.AlphaChannel()->GetPixels_ie8(5, 5), 0);
      if (peak >= 0) {
        EXPECT_LE(peak, limit + (int64_t{256} << 10));
      }
    }
  }
  IECodecMaxImageBytes = saved;
}

// A frame of colour C with a hole of transparency in one corner.
TEST_F(GIFDispatch, AnAnimationWeWriteReadsBackInPillowAndGifsicle) {
  if (!testsupport::HasTool("/usr/bin/python3 -c 'import PIL'") || !testsupport::HasTool("gifsicle --version"))
    GTEST_SKIP() << "Pillow or gifsicle missing";
  const std::string path = (dir.Path() / "anim.gif").string();
  // Not grey: Pillow 9.4 reads a first frame with a grey local table as "L"
  // and converts it to black.
  const TRGB colours[4] = {{200, 10, 10}, {10, 200, 10}, {10, 10, 200}, {90, 90, 140}};
  for (int k = 0; k < 3; ++k) {
    TIEBitmap frame;
    DottedGifFrame(frame, 12 - k, 8, colours[k], k == 2);
    auto io = TRedarAzIO::CreateFromBitmap(&frame);
    io->Params().SetGIF_ImageIndex(k);
    io->Params().SetGIF_DelayTime(5 + k);
    io->Params().SetGIF_XPos(k);
    io->Params().SetGIF_Action(ioGIF_None);
    io->Params().GIF_Comments()->Add("frame " + std::to_string(k));
    if (k == 0) {
      // A new file is made by the insert itself.
      EXPECT_EQ(io->InsertToFileGIF(path), 1);
    } else {
      EXPECT_EQ(io->InsertToFileGIF(path), k + 1);
    }
    EXPECT_FALSE(io->Aborting());
  }
  // Frame 1 replaced by a grey one, then frame 0 removed.
  // (Frames cover the screen and are not disposed: Pillow 9.4 shows the
  // background colour where other readers show transparency.)
  TIEBitmap grey;
  DottedGifFrame(grey, 12, 8, colours[3], false);
  auto io = TRedarAzIO::CreateFromBitmap(&grey);
  io->Params().SetGIF_ImageIndex(1);
  io->Params().SetGIF_Action(ioGIF_None);
  io->Params().SetGIF_DelayTime(9);
  EXPECT_EQ(io->ReplaceFileGIF(path), 3);
  EXPECT_EQ(IECountImagesInFile(path), 3);
  EXPECT_EQ(IERemoveGIFFileFrameW(path, 0), 2);
  EXPECT_EQ(IECountImagesInFile(path), 2);

  const std::string info = testsupport::Capture("gifsicle --info '" + path + "' 2>&1");
  EXPECT_NE(info.find("2 images"), std::string::npos) << info;
  EXPECT_NE(info.find("loop forever"), std::string::npos) << info;
  EXPECT_NE(info.find("logical screen 12x8"), std::string::npos) << info;
  EXPECT_NE(info.find("delay 0.09s"), std::string::npos) << info;
  EXPECT_NE(info.find("delay 0.07s"), std::string::npos) << info;
  EXPECT_EQ(info.find("error"), std::string::npos) << info;
  EXPECT_EQ(info.find("warning"), std::string::npos) << info;

  // Pillow: frame count, durations, loop, and the pixels of each frame as
  // Pillow composes it against ours.
  const std::string py = testsupport::Capture(
      "/usr/bin/python3 -c \"from PIL import Image\n"
      "im = Image.open('" + path + "')\n"
      "print(im.n_frames, im.info.get('loop'))\n"
      "for k in range(im.n_frames):\n"
      "  im.seek(k); print(im.info.get('duration'), im.info.get('transparency'))\n"
      "  f = open('" + (dir.Path() / "frame").string() + "%d.pam' % k, 'wb'); c = im.convert('RGBA')\n"
      "  f.write(b'P7\\nWIDTH %d\\nHEIGHT %d\\nENDHDR\\n' % c.size + c.tobytes())\n\" 2>&1");
  std::istringstream out(py);
  int frames = -1, loop = -1, d0 = -1, d1 = -1;
  std::string t0, t1;
  out >> frames >> loop >> d0 >> t0 >> d1 >> t1;
  EXPECT_NE(info.find("transparent 255"), std::string::npos) << info;  // the frame with alpha
  EXPECT_EQ(frames, 2) << py;
  EXPECT_EQ(loop, 0) << py;
  EXPECT_EQ(d0, 90) << py;
  EXPECT_EQ(d1, 70) << py;
  for (int k = 0; k < 2; ++k) {
    TIEBitmap image;
    auto r = TRedarAzIO::CreateFromBitmap(&image);
    r->Params().SetGIF_ImageIndex(k);
    EXPECT_EQ(r->LoadFromFileGIF(path), 2);
    EXPECT_EQ(CountDifferences(image, ReadPam((dir.Path() / ("frame" + std::to_string(k) + ".pam")).string())), 0);
  }
}

// Replacing a frame took the old one out of the file first and inserted the
// new one after: an insertion that failed (here stopped through the progress
// event) left the file a frame short. The file now stays byte for byte as it
// was when the replacement fails, also when it is cut inside a frame; a
// replacement that succeeds swaps the one frame (gifsicle's sizes).
TEST_F(GIFDispatch, AFailedFrameReplacementLeavesTheFileAsItWas) {
  const std::string path = (dir.Path() / "three.gif").string();
  const TRGB colours[3] = {{200, 10, 10}, {10, 200, 10}, {10, 10, 200}};
  for (int k = 0; k < 3; ++k) {
    TIEBitmap frame;
    DottedGifFrame(frame, 6 + k, 5, colours[k], false);
    auto io = TRedarAzIO::CreateFromBitmap(&frame);
    io->Params().SetGIF_ImageIndex(k);
    ASSERT_EQ(io->InsertToFileGIF(path), k + 1);
  }
  const std::string whole = testsupport::ReadAll(path);
  TIEBitmap grey;
  DottedGifFrame(grey, 9, 4, TRGB{90, 90, 140}, false);
  auto io = TRedarAzIO::CreateFromBitmap(&grey);
  io->Params().SetGIF_ImageIndex(1);
  io->OnProgress = [&](TObject*, int32_t) { io->SetAborting(true); };
  io->ReplaceFileGIF(path);
  EXPECT_TRUE(io->Aborting());
  EXPECT_EQ(IECountImagesInFile(path), 3);
  EXPECT_TRUE(testsupport::ReadAll(path) == whole);
  io->OnProgress = nullptr;
  // Cut inside the last frame's image data.
  const std::string cut = whole.substr(0, whole.size() - 6);
  { std::ofstream(path, std::ios::binary) << cut; }
  EXPECT_EQ(io->ReplaceFileGIF(path), 0);
  EXPECT_TRUE(io->Aborting());
  EXPECT_TRUE(testsupport::ReadAll(path) == cut);

  { std::ofstream(path, std::ios::binary) << whole; }
  EXPECT_EQ(io->ReplaceFileGIF(path), 3);
  EXPECT_FALSE(io->Aborting());
  EXPECT_EQ(IECountImagesInFile(path), 3);
  if (testsupport::HasTool("gifsicle --version")) {
    EXPECT_EQ(testsupport::Capture("gifsicle --info '" + path + "' 2>&1 | grep -o 'image #[0-9] [0-9x]*'"),
              "image #0 6x5\nimage #1 9x4\nimage #2 8x5\n");
  }
}

}  // namespace
