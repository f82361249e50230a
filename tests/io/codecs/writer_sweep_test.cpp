// Every kind of picture the image model holds, saved through every writer of
// the save dispatch and read back by independent programs (Pillow, with
// libtiff, libpng and OpenJPEG under it; ImageMagick; JxrDecApp; poppler;
// Ghostscript), all files by one process (read_pictures.py). Each file must
// show the colours the picture shows: exactly where the format is lossless
// (8 bits a sample; 16-bit samples where the reader keeps them), within the
// coder's error where it is lossy (JPEG, HD Photo: the centre of every
// uniform block), through the format's own reduction where it has one
// (WBMP is black and white), with the transparency the format holds.
//
// The pictures are small and made of 16 x 16 blocks of one colour (so JPEG's
// blocks and colour subsampling keep them), with a border of pixels that
// change at every step (bit and nibble order, row padding and the palette's
// every entry) that the lossy formats are not judged on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/io/redarazio.h"
#include "tests/io/codecs/codecs_fixture.h"
#include "tests/io/codecs/read_pictures.h"
#include "tests/support/externaltools.h"
#include "tests/support/testdata.h"

using namespace ie;

namespace {

constexpr int32_t kBlock = 16, kBlocksX = 9, kBlocksY = 4;
constexpr int32_t kWidth = kBlock * kBlocksX + 5, kHeight = kBlock * kBlocksY + 7;

// The kinds of picture the model holds, with the parameters a load gives
// them: palette pictures both as the default load makes them (24-bit, the
// file's depth in the parameters) and as a native load (8-bit indices).
enum TKind { kBW, kTwoColours, kPalette16, kPalette256, kGrey8, kGrey16, kRGB24, kRGB48, kRGBA, kCMYK };

struct TSource {
  const char* Name;
  TKind Kind;
  TIEPixelFormat Format;
  int32_t Colours;  // palette entries (or levels) the picture uses
  int32_t Bits, Samples;
};

const TSource kSources[] = {
    {"bilevel", kBW, ie1g, 2, 1, 1},
    {"two colours, 24-bit", kTwoColours, ie24RGB, 2, 1, 1},
    {"two colours, indexed", kTwoColours, ie8p, 2, 1, 1},
    {"16 colours, 24-bit", kPalette16, ie24RGB, 16, 4, 1},
    {"16 colours, indexed", kPalette16, ie8p, 16, 4, 1},
    {"200 colours, 24-bit", kPalette256, ie24RGB, 200, 8, 1},
    {"200 colours, indexed", kPalette256, ie8p, 200, 8, 1},
    {"8-bit grey", kGrey8, ie8g, 256, 8, 1},
    {"16-bit grey", kGrey16, ie16g, 256, 16, 1},
    {"24-bit colour", kRGB24, ie24RGB, 200, 8, 3},
    {"48-bit colour", kRGB48, ie48RGB, 200, 16, 3},
    {"colour with alpha", kRGBA, ie24RGB, 200, 8, 4},
    {"CMYK", kCMYK, ieCMYK, 200, 8, 4},
};

// The colour index (or level) of a pixel: blocks of one, and a border whose
// every pixel differs from its neighbours.
int32_t IndexAt(int32_t x, int32_t y, int32_t Colours) {
  if (x >= kBlock * kBlocksX || y >= kBlock * kBlocksY) return (x * 5 + y * 3) % Colours;
  const int32_t block = x / kBlock + kBlocksX * (y / kBlock);
  return Colours == 2 ? (x / kBlock + y / kBlock) % 2 : (block * 37 + 11) % Colours;
}
bool InBorder(int32_t x, int32_t y) { return x >= kBlock * kBlocksX || y >= kBlock * kBlocksY; }
// The pixels lossy formats are judged on: the centre of each block.
bool InCentre(int32_t x, int32_t y) {
  if (InBorder(x, y)) return false;
  const int32_t bx = x % kBlock, by = y % kBlock;
  return bx >= 5 && bx < 11 && by >= 5 && by < 11;
}

TRGB PaletteColour(TKind Kind, int32_t i) {
  if (Kind == kTwoColours) return i == 0 ? TRGB{255, 0, 0} : TRGB{0, 0, 255};  // red, blue (b, g, r order)
  if (Kind == kBW) return i == 0 ? TRGB{0, 0, 0} : TRGB{255, 255, 255};
  // Distinct colours over the whole cube (none of them grey).
  return TRGB{static_cast<uint8_t>((i * 211 + 7) % 256), static_cast<uint8_t>((i * 53 + 100) % 256),
              static_cast<uint8_t>((i * 97 + 31) % 256 | 1)};
}

// A 16-bit sample whose top byte is Level and whose low byte is not Level
// again (so a writer that keeps 8 bits of it shows).
uint16_t Wide(uint8_t Level) { return static_cast<uint16_t>(Level * 257 + (Level < 128 ? 64 : -64)); }

// Alpha of the picture with transparency: whole blocks transparent, opaque
// or half, and a border of alternate opaque and transparent pixels.
uint8_t AlphaAt(int32_t x, int32_t y) {
  if (InBorder(x, y)) return (x + y) % 3 == 0 ? 0 : 255;
  const int32_t block = x / kBlock + kBlocksX * (y / kBlock);
  return block % 4 == 1 ? 0 : block == 6 ? 128 : 255;
}

TCMYK InkAt(int32_t x, int32_t y) {
  const int32_t i = IndexAt(x, y, 200);
  // Stored inverted: 255 is no ink.
  return TCMYK{static_cast<uint8_t>(255 - (i * 71) % 256), static_cast<uint8_t>(255 - (i * 29 + 40) % 256),
               static_cast<uint8_t>(255 - (i * 113) % 256), static_cast<uint8_t>(255 - (i * 7) % 120)};
}

struct TPicture {
  TIEBitmap Bitmap;
  TIOParamsVals Params;
};

void Build(const TSource& S, TPicture& P) {
  TIEBitmap& b = P.Bitmap;
  b.Allocate(kWidth, kHeight, S.Format);
  std::vector<TRGB> palette;
  if (S.Kind == kTwoColours || S.Kind == kPalette16 || S.Kind == kPalette256)
    for (int32_t i = 0; i < S.Colours; ++i) palette.push_back(PaletteColour(S.Kind, i));
  if (S.Format == ie8p) {
    for (int32_t i = 0; i < 256; ++i) b.SetPalette(i, i < S.Colours ? palette[i] : TRGB{});
    b.SetPaletteUsed(1 << S.Bits);
  }
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      const int32_t i = IndexAt(x, y, S.Colours);
      switch (S.Kind) {
        case kBW: b.SetPixels_ie1g(x, y, i == 1); break;
        case kGrey8: b.SetPixels_ie8(x, y, static_cast<uint8_t>(i)); break;
        case kGrey16: b.SetPixels_ie16g(x, y, Wide(static_cast<uint8_t>(i))); break;
        case kRGB48: {
          const TRGB c = PaletteColour(S.Kind, i);
          b.SetPixels_ie48RGB(x, y, TRGB48{Wide(c.r), Wide(c.g), Wide(c.b)});
          break;
        }
        case kCMYK: b.SetPixels_ieCMYK(x, y, InkAt(x, y)); break;
        default:
          if (S.Format == ie8p)
            b.SetPixels_ie8(x, y, static_cast<uint8_t>(i));
          else
            b.SetPixels_ie24RGB(x, y, palette.empty() ? PaletteColour(S.Kind, i) : palette[i]);
      }
    }
  if (S.Kind == kRGBA) {
    TIEBitmap* a = b.AlphaChannel();
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x) a->SetPixels_ie8(x, y, AlphaAt(x, y));
    a->SetFull(false);
  }
  P.Params.SetBitsPerSample(S.Bits);
  P.Params.SetSamplesPerPixel(S.Samples);
  if (!palette.empty()) P.Params.SetColorMap(palette.data(), static_cast<int32_t>(palette.size()));
}

// How a format holds transparency.
// kStoredOverWhite: the alpha kept, the colours under it stored composited
// over white (a PSD document's merged image, read as stored).
enum TAlpha { kNoAlpha, kBinaryAlpha, kFullAlpha, kOverWhite, kStoredOverWhite };

struct TWriter {
  const char* Name;
  const char* Extension;  // nullptr: saved by id
  int32_t FileType;
  const char* Method;  // of read_pictures.py (but see MethodFor)
  bool Lossy;
  TAlpha Alpha;
};

const TWriter kWriters[] = {
    {"JPEG", "jpg", ioJPEG, "pillow", true, kNoAlpha},
    {"JPEG 2000", "jp2", ioJP2, "pillow", false, kFullAlpha},
    {"JPEG 2000 code stream", "j2k", ioJ2K, "pillow", false, kFullAlpha},
    {"PCX", "pcx", ioPCX, "pillow", false, kNoAlpha},
    {"DCX", "dcx", ioDCX, "dcx", false, kNoAlpha},
    {"GIF", "gif", ioGIF, "pillow", false, kBinaryAlpha},
    {"TIFF", "tif", ioTIFF, "pillow", false, kFullAlpha},
    {"PNG", "png", ioPNG, "pillow", false, kFullAlpha},
    {"BMP", "bmp", ioBMP, "pillow", false, kNoAlpha},
    {"Targa", "tga", ioTGA, "pillow", false, kFullAlpha},
    {"any-map", "ppm", ioPXM, "magick", false, kNoAlpha},
    {"icon", "ico", ioICO, "pillow", false, kBinaryAlpha},
    {"WBMP", "wbmp", ioWBMP, "magick", false, kNoAlpha},
    {"PostScript", "ps", ioPS, "ps", false, kOverWhite},
    {"PDF", "pdf", ioPDF, "pdf", false, kOverWhite},
    {"PSD", "psd", ioPSD, "pillow", false, kStoredOverWhite},
    {"HD Photo", "hdp", ioHDP, "jxr", true, kFullAlpha},
    {"raw pixels", nullptr, ioBMPRAW, "raw", false, kNoAlpha},
};

// The reader of a file: the writer's, but where that reader has a fault of
// its own with the kind of file (Pillow takes 16-bit JPEG 2000 samples of
// 65535 for 0, knows no 16-bit PSD and reads PSD's bitmap mode inverted).
std::string MethodFor(const TWriter& W, const TSource& S) {
  const bool wide = S.Format == ie16g || S.Format == ie48RGB;
  if ((W.FileType == ioJP2 || W.FileType == ioJ2K) && wide) return "magick";
  if (W.FileType == ioPSD && (wide || S.Format == ie1g)) return "magick";
  // (A 16-bit grey any-map: Pillow gives its samples.)
  if (W.FileType == ioPXM && S.Format == ie16g) return "pillow";
  return W.Method;
}

// The colour and transparency a pixel of the picture shows.
struct TExpected {
  TRGB Colour;
  int Alpha = 255;
  int Grey16 = -1;  // a 16-bit grey picture's sample
};

TExpected ExpectedAt(const TSource& S, TIEBitmap& Shown, int32_t x, int32_t y) {
  TExpected e;
  e.Colour = Shown.GetPixels(x, y);
  if (S.Kind == kGrey16) e.Grey16 = Wide(static_cast<uint8_t>(IndexAt(x, y, S.Colours)));
  if (S.Kind == kRGBA) e.Alpha = AlphaAt(x, y);
  return e;
}

struct TFault {
  int Count = 0;
  std::string First;
  void Add(const std::string& What) {
    if (Count++ == 0) First = What;
  }
};

std::string Describe(int32_t x, int32_t y, const std::string& Got, const std::string& Want) {
  return "(" + std::to_string(x) + ", " + std::to_string(y) + "): read " + Got + ", picture " + Want;
}
std::string RGBText(int r, int g, int b) { return std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b); }

// Compares what was read with the picture.
// A colour of alpha A composited over white.
TRGB OverWhite(TRGB C, int A) {
  const auto over = [A](int V) { return static_cast<uint8_t>((V * A + 255 * (255 - A) + 127) / 255); };
  return TRGB{over(C.b), over(C.g), over(C.r)};
}

void Judge(const TSource& S, const TWriter& W, TIEBitmap& Shown, const testsupport::TRead& R, TFault& Fault) {
  if (R.Width != kWidth || R.Height != kHeight) {
    Fault.Add("size " + std::to_string(R.Width) + " x " + std::to_string(R.Height));
    return;
  }
  // Lossy coders: their error on uniform blocks. Lossless formats: exact,
  // but 16-bit samples read as 8 bits, which readers round (the top byte or
  // the nearest 8-bit value) within one.
  const bool wide = S.Format == ie16g || S.Format == ie48RGB;
  const int tol = W.Lossy ? 12 : wide && R.Mode != "I16" ? 1 : 0;
  const size_t depth = R.Mode == "RGBA" || R.Mode == "CMYK" ? 4 : R.Mode == "I16" ? 2 : 3;
  if (R.Pixels.size() != depth * kWidth * kHeight) {
    Fault.Add("mode " + R.Mode + " with " + std::to_string(R.Pixels.size()) + " bytes");
    return;
  }
  const auto* p = reinterpret_cast<const uint8_t*>(R.Pixels.data());
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      if (W.Lossy && !InCentre(x, y)) continue;
      const uint8_t* px = p + (static_cast<size_t>(y) * kWidth + x) * depth;
      const TExpected e = ExpectedAt(S, Shown, x, y);
      if (R.Mode == "CMYK") {
        // The inks the picture holds, or those of its colours.
        const TCMYK want = S.Kind == kCMYK ? InkAt(x, y) : TCMYK{};
        const int got[4] = {px[0], px[1], px[2], px[3]};
        const int ink[4] = {255 - want.c, 255 - want.m, 255 - want.y, 255 - want.k};
        bool same = S.Kind == kCMYK;
        for (int k = 0; k < 4 && same; ++k) same = std::abs(got[k] - ink[k]) <= tol;
        if (!same)
          Fault.Add(Describe(x, y, "ink " + RGBText(got[0], got[1], got[2]) + "," + std::to_string(got[3]),
                             "ink " + RGBText(ink[0], ink[1], ink[2]) + "," + std::to_string(ink[3])));
        continue;
      }
      if (R.Mode == "I16") {
        const int got = px[0] | px[1] << 8;
        const bool grey = e.Colour.r == e.Colour.g && e.Colour.g == e.Colour.b;
        const int want = e.Grey16 >= 0 ? e.Grey16 : e.Colour.r * 257;
        if (!grey || std::abs(got - want) > (e.Grey16 >= 0 && !W.Lossy ? 0 : 257 * tol))
          Fault.Add(Describe(x, y, "grey " + std::to_string(got), "grey " + std::to_string(want)));
        continue;
      }
      int alpha = R.Mode == "RGBA" ? px[3] : 255;
      TRGB want = e.Colour;
      int wantAlpha = e.Alpha;
      switch (W.Alpha) {
        case kNoAlpha: wantAlpha = 255; break;
        case kOverWhite:
          want = OverWhite(want, e.Alpha);
          wantAlpha = 255;
          break;
        case kBinaryAlpha:
          // Half transparency becomes either; the colour counts where shown.
          if (e.Alpha != 0 && e.Alpha != 255 && (alpha == 0 || alpha == 255)) wantAlpha = alpha;
          break;
        case kFullAlpha: break;
        case kStoredOverWhite:
          // (ImageMagick, which reads the wide documents, divides the white
          // out again.)
          if (MethodFor(W, S) == "pillow") want = OverWhite(want, e.Alpha);
          break;
      }
      bool same = std::abs(alpha - wantAlpha) <= tol;
      if (wantAlpha != 0)
        same = same && std::abs(px[0] - want.r) <= tol && std::abs(px[1] - want.g) <= tol &&
               std::abs(px[2] - want.b) <= tol;
      if (!same)
        Fault.Add(Describe(x, y, RGBText(px[0], px[1], px[2]) + " a" + std::to_string(alpha),
                           RGBText(want.r, want.g, want.b) + " a" + std::to_string(wantAlpha)));
    }
}

// Raw pixel buffers hold the bitmap's own samples in the layout the
// parameters give (by default: rows without padding, 24-bit pixels red,
// green, blue, 48-bit ones blue, green, red, 16-bit samples little-endian,
// CMYK as stored, 255 for no ink): ImageMagick's raw reader of that layout.
struct TRawLayout {
  const char* Depth;
  const char* Kind;
  const char* Negate;
};
TRawLayout RawLayoutOf(TIEPixelFormat F) {
  switch (F) {
    case ie1g: return {"1", "gray", "keep"};
    case ie8p:
    case ie8g: return {"8", "gray", "keep"};
    case ie16g: return {"16", "gray", "keep"};
    case ie48RGB: return {"16", "bgr", "keep"};
    case ieCMYK: return {"8", "cmyk", "negate"};
    default: return {"8", "rgb", "keep"};
  }
}

class WriterSweep : public WithCodecs {};

TEST_F(WriterSweep, EveryPictureThroughEveryWriterReadsBackByAnotherProgram) {
  for (const char* tool : {"/usr/bin/python3 -c 'import PIL, numpy'", "convert -version", "JxrDecApp 2>&1 | grep -q JPEG",
                           "gs --version", "pdftoppm -v"})
    if (!testsupport::HasTool(tool)) GTEST_SKIP() << "missing: " << tool << " (tools/setup.sh installs it)";
  struct TCase {
    const TSource* S;
    const TWriter* W;
    std::string Path, Refusal;
  };
  std::vector<TCase> cases;
  std::string list;
  std::map<const TSource*, std::unique_ptr<TPicture>> pictures;
  for (const TSource& s : kSources) {
    auto& pic = pictures[&s];
    pic = std::make_unique<TPicture>();
    Build(s, *pic);
    for (const TWriter& w : kWriters) {
      TCase c{&s, &w, (dir.Path() / (std::to_string(cases.size()) + "." + (w.Extension ? w.Extension : "raw"))).string(), ""};
      // The save works on a copy of the picture with a copy of its
      // parameters, as a save of a loaded picture would.
      TIEBitmap copy(&pic->Bitmap);
      auto io = TRedarAzIO::CreateFromBitmap(&copy);
      io->Params().Assign(&pic->Params);
      io->Params().SetPS_PaperWidth(kWidth);
      io->Params().SetPS_PaperHeight(kHeight);
      io->Params().SetPDF_PaperWidth(kWidth);
      io->Params().SetPDF_PaperHeight(kHeight);
      io->Params().ICO_Sizes[0] = TSize{kWidth, kHeight};
      try {
        if (w.Extension)
          io->SaveToFile(c.Path);
        else
          io->SaveToFile(c.Path, ioBMPRAW);
        if (io->Aborting()) c.Refusal = "the save failed without a reason";
      } catch (const std::exception& e) {
        c.Refusal = e.what();
      }
      if (c.Refusal.empty()) {
        list += MethodFor(w, s) + "\t" + c.Path;
        if (w.FileType == ioPS) list += "\t" + std::to_string(kWidth) + "\t" + std::to_string(kHeight);
        if (w.FileType == ioBMPRAW) {
          const TRawLayout l = RawLayoutOf(s.Format);
          list += "\t" + std::to_string(kWidth) + "\t" + std::to_string(kHeight) + "\t" + l.Depth + "\t" + l.Kind + "\t" + l.Negate;
        }
        list += "\n";
      }
      cases.push_back(std::move(c));
    }
  }
  const std::vector<testsupport::TRead> reads = testsupport::ReadAll(list);
  size_t next = 0;
  int faults = 0;
  for (const TCase& c : cases) {
    const std::string where = std::string(c.S->Name) + " as " + c.W->Name;
    if (!c.Refusal.empty()) {
      ADD_FAILURE() << where << ": refused: " << c.Refusal;
      ++faults;
      continue;
    }
    ASSERT_LT(next, reads.size()) << "the reader stopped before " << where;
    const testsupport::TRead& r = reads[next++];
    if (!r.Error.empty()) {
      ADD_FAILURE() << where << ": the other program cannot read the file: " << r.Error;
      ++faults;
      continue;
    }
    TPicture& pic = *pictures[c.S];
    TFault fault;
    if (c.W->FileType == ioBMPRAW && c.S->Format == ie8p) {
      // Indices without their palette, which a raw buffer does not hold.
      TIEBitmap indices(kWidth, kHeight, ie8g);
      for (int32_t y = 0; y < kHeight; ++y)
        std::memcpy(indices.ScanLine(y), pic.Bitmap.ScanLine(y), kWidth);
      Judge(*c.S, *c.W, indices, r, fault);
    } else if (c.W->FileType == ioWBMP) {
      // Black and white only: the picture as the save reduces it (through
      // 24 bits, as the dispatch hands it to the writer).
      TIEBitmap bw(&pic.Bitmap);
      if (bw.PixelFormat() != ie1g) bw.SetPixelFormat(ie24RGB);
      bw.SetPixelFormat(ie1g);
      Judge(*c.S, *c.W, bw, r, fault);
    } else {
      Judge(*c.S, *c.W, pic.Bitmap, r, fault);
    }
    if (fault.Count > 0) {
      ADD_FAILURE() << where << ": " << fault.Count << " pixels differ, first " << fault.First;
      ++faults;
    }
  }
  EXPECT_EQ(faults, 0) << "of " << cases.size() << " files";
}

}  // namespace
