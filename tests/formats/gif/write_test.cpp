// The one-frame GIF writer: depths, tables, transparency, palette images,
// comments, the encoder hooks, and our files as Pillow reads them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "imaging/routines/pixelhelpers.h"
#include "tests/formats/gif/giftestutil.h"
#include "tests/support/externaltools.h"

using namespace giftest;

namespace {

// The tests share one path: Picture or hand-set pixels make a source bitmap, Write encodes it into
// memory, and the result is checked as raw bytes at GIF offsets, by decoding it with Read and
// comparing pixels with the source, or by both. The last test saves the bytes to disk and has
// another decoder judge them. Write hands back the abort flag without asserting on it, so each
// test decides whether failure is expected. The encoder hook is global state, so a test that
// changes it must put it back before it ends.
struct TWritten {
  std::vector<uint8_t> Bytes;
  bool Aborted = false;
  bool FlagSet = false;
};

TWritten Write(TIEBitmap& B, int Bits, const std::vector<std::string>& Comments = {},
               TGIFLZWCompFunc Encoder = IECompressGIFLZW, bool Interlaced = false) {
  TIOParamsVals p;
  p.SetBitsPerSample(Bits);
  p.SetGIF_LZWCompFunc(Encoder);
  p.SetGIF_Interlaced(Interlaced);
  for (const auto& c : Comments) p.GIF_Comments()->Add(c);
  TMemoryStream s;
  TProgress prog;
  IEEncodeGIF(&s, &B, p, prog.Rec);
  // The flag is read after encoding: nothing here sets it, so a true value comes from the encoder
  // writing into the parameters.
  return {bmptest::StreamBytes(s), prog.Aborted(), p.GIF_FlagTranspColor()};
}

// A 24-bit picture of Colours distinct colours in blocks.
void Picture(TIEBitmap& B, int W, int H, int Colours) {
  B.Allocate(W, H, ie24RGB);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // Blocks are three pixels wide and each row starts five colours further on. The multiplier
      // 37 is odd, so red alone tells any two k below 256 apart. A small picture may not reach
      // every colour: 23 x 9 gives k up to 7 + 40 = 47, so at most 48 colours.
      const int k = (x / 3 + y * 5) % Colours;
      B.SetPixels_ie24RGB(x, y, TRGB{uint8_t(k * 37), uint8_t(255 - k * 11), uint8_t(k * 101 % 256)});
    }
}

}  // namespace

TEST(GifWrite, EachDepthKeepsTheColoursOfAnImageThatFits) {
  for (int bits = 1; bits <= 8; ++bits) {
    SCOPED_TRACE(bits);
    TIEBitmap b;
    Picture(b, 23, 9, 1 << bits);
    for (TGIFLZWCompFunc enc : {IECompressGIFLZW, IECompressGIFRLE}) {
      const TWritten w = Write(b, bits, {}, enc, bits % 2 == 0);
      ASSERT_FALSE(w.Aborted);
      // Byte 10 follows the signature and the screen size. It holds the global table flag, the
      // colour resolution less one and the table size code: 4 bits give 0x80 | 0x30 | 0x03 = 0xB3.
      EXPECT_EQ(w.Bytes[10], 0x80 | ((bits - 1) << 4) | (bits - 1));
      // Header, table, control extension, descriptor; then the code size.
      const size_t data = 13 + (3u << bits) + 8 + 10;
      // GIF needs a minimum code size of 2 even for 1-bit pixels. At 4 bits the offset is 13 + 48
      // + 8 + 10 = 79.
      EXPECT_EQ(w.Bytes[data], std::max(2, bits));
      // The descriptor's last byte may hold only the interlace bit; a local colour table would set
      // 0x80 and also shift the data.
      EXPECT_EQ(w.Bytes[data - 1], bits % 2 == 0 ? 0x40 : 0);
      auto r = Read(w.Bytes);
      ASSERT_FALSE(r->Aborted);
      for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 23; ++x) ASSERT_EQ(r->Bitmap.GetPixels(x, y), b.GetPixels(x, y)) << x << "," << y;
      // The empty comment extension and the trailer end the file.
      const std::vector<uint8_t> tail(w.Bytes.end() - 4, w.Bytes.end());
      EXPECT_EQ(tail, (std::vector<uint8_t>{0x21, 0xFE, 0x00, 0x3B}));
    }
  }
}

TEST(GifWrite, AlphaTakesTheLastTableEntry) {
  // At 8 bits: index 255 transparent; at 1 bit: written at 2 bits so that
  // both colours and the transparent index fit.
  for (int bits : {8, 4, 1}) {
    SCOPED_TRACE(bits);
    TIEBitmap b;
    Picture(b, 10, 6, 2);
    b.AlphaChannel()->Fill(255);
    // The corners are inclusive: columns 2 to 4 and rows 1 to 3, nine clear pixels.
    b.AlphaChannel()->FillRect(2, 1, 4, 3, 0);
    // (One bit of transparency takes the middle: 127 is clear, 128 shown.)
    b.AlphaChannel()->SetPixels_ie8(9, 5, 127);
    b.AlphaChannel()->SetPixels_ie8(8, 5, 128);
    const TWritten w = Write(b, bits);
    ASSERT_FALSE(w.Aborted);
    EXPECT_TRUE(w.FlagSet);
    const int written = std::max(bits, 2);
    auto r = Read(w.Bytes);
    ASSERT_FALSE(r->Aborted);
    EXPECT_EQ(r->Params.BitsPerSample(), written);
    EXPECT_TRUE(r->Params.GIF_FlagTranspColor());
    // The control extension's transparent index: the last entry.
    const size_t gce = 13 + (3u << written);
    // The index is the seventh byte of the control extension, after introducer, label, size, flags
    // and two delay bytes. At 4 bits that is byte 61 + 6 = 67, holding 15.
    EXPECT_EQ(w.Bytes[gce + 6], (1 << written) - 1);
    ASSERT_TRUE(r->Mask);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 10; ++x) {
        const bool clear = (x >= 2 && x <= 4 && y >= 1 && y <= 3) || (x == 9 && y == 5);
        EXPECT_EQ(r->Mask->GetPixel(x, y), clear ? 0 : 255) << x << "," << y;
        // A clear pixel stores only the transparent index, so its source colour is gone and cannot
        // be compared.
        if (!clear) {
          EXPECT_EQ(r->Bitmap.GetPixels(x, y), b.GetPixels(x, y)) << x << "," << y;
        }
      }
  }
}

TEST(GifWrite, PaletteIndicesAreKeptOnlyWhenTheyFit) {
  // An ie8p image of 6 colours using indices up to 200: at 8 bits the
  // indices stay; at 2 bits the colours are chosen again and the stream
  // holds only codes of 2-bit pixels; with alpha, index 255 stays opaque.
  TIEBitmap b;
  b.Allocate(12, 4, ie8p);
  // Index 255 is used on purpose: it is the very entry that transparency claims at 8 bits.
  const uint8_t used[6] = {0, 3, 40, 100, 200, 255};
  for (int i = 0; i < 6; ++i) b.SetPalette(used[i], TRGB{uint8_t(i * 40), uint8_t(200 - i * 30), uint8_t(i * 9)});
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 12; ++x) static_cast<uint8_t*>(b.ScanLine(y))[x] = used[(x + y) % 6];
  auto check = [&](int bits, bool alpha) {
    SCOPED_TRACE(std::to_string(bits) + (alpha ? " alpha" : ""));
    const TWritten w = Write(b, bits);
    ASSERT_FALSE(w.Aborted);
    auto r = Read(w.Bytes, 0, true);
    ASSERT_FALSE(r->Aborted);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 12; ++x) {
        const uint8_t idx = static_cast<const uint8_t*>(r->Bitmap.ScanLine(y))[x];
        // This bites at 2 bits, where indices must stay below 4; at 8 bits any byte passes.
        EXPECT_LT(idx, 1 << bits);
        if (bits == 8 && !alpha) {
          EXPECT_EQ(idx, used[(x + y) % 6]);
        }
        if (alpha) {
          EXPECT_NE(idx, (1 << bits) - 1) << "an opaque pixel became transparent";
        }
      }
    // Six colours cannot survive in a four-entry table, so colours are compared only at 8 bits.
    if (bits == 8) {
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 12; ++x) EXPECT_EQ(r->Bitmap.GetPixels(x, y), b.GetPixels(x, y));
    }
  };
  check(8, false);
  check(2, false);
  // This comes after the first two checks because they expect no transparency, and the first wants
  // index 255 kept. The lambda holds the bitmap by reference, so the next call sees the new alpha.
  b.AlphaChannel()->Fill(255);
  check(8, true);
}

TEST(GifWrite, TwoColoursAtOneBitKeepTheirColours) {
  TIEBitmap b;
  b.Allocate(9, 3, ie24RGB);
  b.Fill(IERGBToColor(TRGB{0, 200, 250}));
  b.SetPixels_ie24RGB(8, 2, TRGB{90, 10, 10});
  const TWritten w = Write(b, 1);
  auto r = Read(w.Bytes);
  ASSERT_FALSE(r->Aborted);
  EXPECT_EQ(r->Params.BitsPerSample(), 1);
  EXPECT_EQ(r->Bitmap.GetPixels(0, 0), (TRGB{0, 200, 250}));
  EXPECT_EQ(r->Bitmap.GetPixels(8, 2), (TRGB{90, 10, 10}));
  // Many colours at one bit: black and white.
  TIEBitmap many;
  // This picture has seven distinct colours, too many for a two-entry table.
  Picture(many, 9, 3, 9);
  auto m = Read(Write(many, 1).Bytes);
  EXPECT_EQ(m->Bitmap.PixelFormat(), ie1g);
}

TEST(GifWrite, CommentsAreSplitIntoSubBlocksAndEmptyLinesLeftOut) {
  TIEBitmap b;
  Picture(b, 4, 4, 3);
  const std::string longLine(600, 'a');
  const TWritten w = Write(b, 8, {longLine, "", "caf\xC3\xA9"});
  auto r = Read(w.Bytes);
  ASSERT_FALSE(r->Aborted);
  EXPECT_EQ(r->Frames, 1);
  // The reader gives one line per sub-block.
  TStrings* c = r->Params.GIF_Comments();
  // 600 letters split as 255 + 255 + 90, a sub-block's length being one byte; the accented line
  // makes the fourth and the empty one adds none.
  ASSERT_EQ(c->Count(), 4);
  EXPECT_EQ(c->Strings(0), std::string(255, 'a'));
  EXPECT_EQ(c->Strings(2), std::string(90, 'a'));
  EXPECT_EQ(c->Strings(3), "caf\xC3\xA9");
  // The accented letter is one byte in the file.
  const std::string text(w.Bytes.begin(), w.Bytes.end());
  // The length 4 counts c, a, f and E9, then come the block terminator and the trailer. The
  // literal is split because \x04 would swallow "caf" as hex digits, and the size 7 is given
  // because the text contains a zero byte.
  EXPECT_NE(text.find(std::string("\x04" "caf\xE9\x00\x3B", 7)), std::string::npos);
}

TEST(GifWrite, NoEncoderWritesNothing) {
  TIEBitmap b;
  Picture(b, 4, 4, 3);
  const TGIFLZWCompFunc hook = IEGIFLZWEncoderHook;
  IEGIFLZWEncoderHook = nullptr;
  const TWritten w = Write(b, 8, {}, nullptr);
  // Restored before the checks, so later tests find their encoder whatever the outcome here.
  IEGIFLZWEncoderHook = hook;
  EXPECT_TRUE(w.Aborted);
  EXPECT_TRUE(w.Bytes.empty());
}

TEST(GifWrite, PillowReadsWhatWeWrite) {
  if (!testsupport::HasTool("/usr/bin/python3 -c 'import PIL'")) GTEST_SKIP() << "Pillow missing";
  testsupport::TempDir dir;
  struct Case {
    int Bits;
    bool Alpha, Interlaced;
    TGIFLZWCompFunc Encoder;
  };
  const Case cases[] = {{1, false, false, IECompressGIFRLE}, {2, true, true, IECompressGIFRLE},
                        {4, false, true, IECompressGIFLZW},  {8, true, false, IECompressGIFLZW},
                        {8, false, false, IECompressGIFRLE}, {6, false, true, IECompressGIFRLE}};
  // The sources outlive the writing loop because the decoded pixels are compared only after one
  // Python run over all files.
  std::vector<TIEBitmap> sources(std::size(cases));
  std::string names;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    TIEBitmap& b = sources[i];
    // With alpha one table entry is kept back: at 2 bits, three colours and the transparent index.
    Picture(b, 37, 29, (1 << c.Bits) - (c.Alpha ? 1 : 0));
    if (c.Alpha) {
      b.AlphaChannel()->Fill(255);
      b.AlphaChannel()->FillRect(5, 5, 20, 9, 0);
    }
    const TWritten w = Write(b, c.Bits, {"x"}, c.Encoder, c.Interlaced);
    const std::string path = (dir.Path() / ("w" + std::to_string(i) + ".gif")).string();
    // The temporary stream closes at the end of this statement, so the file is complete before
    // Python opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(w.Bytes.data()),
                                                 static_cast<std::streamsize>(w.Bytes.size()));
    names += " '" + path + "'";
  }
  // Pillow prints each file's pixels as RGBA hex.
  const std::string out = testsupport::Capture(
      "/usr/bin/python3 -c \"import sys\nfrom PIL import Image\nfor n in sys.argv[1:]:\n"
      "  print(Image.open(n).convert('RGBA').tobytes().hex())\"" + names + " 2>&1");
  std::istringstream lines(out);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    std::string hex;
    lines >> hex;
    // Four bytes a pixel, two digits each, make 8584 digits. Error text from Python shares the
    // output and fails here, where its start is shown.
    ASSERT_EQ(hex.size(), 37u * 29 * 8) << out.substr(0, 300);
    TIEBitmap& b = sources[i];
    int bad = 0;
    for (int y = 0; y < 29; ++y)
      for (int x = 0; x < 37; ++x) {
        const size_t at = (static_cast<size_t>(y) * 37 + x) * 8;
        const unsigned v = static_cast<unsigned>(std::stoul(hex.substr(at, 8), nullptr, 16));
        const int a = b.HasAlphaChannel() ? b.AlphaChannel()->GetPixels_ie8(x, y) : 255;
        const TRGB c = b.GetPixels(x, y);
        // Red is the top byte and alpha the lowest, as in the hex text: an opaque (37, 244, 101)
        // is 25F465FF.
        const unsigned want = a == 0 ? 0 : (unsigned(c.r) << 24 | unsigned(c.g) << 16 | unsigned(c.b) << 8 | 255u);
        // For a clear pixel only alpha counts, as its colour is whatever the transparent entry
        // holds. Mismatches are counted so that a bad file gives one failure, not one per pixel.
        if ((a == 0 ? (v & 0xFF) : v) != want) ++bad;
      }
    EXPECT_EQ(bad, 0);
  }
}
