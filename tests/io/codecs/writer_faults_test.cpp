// Writers judged by independent readers on the cases where they once wrote
// something other than the picture and answered success: colour spaces and
// transparency in TIFF, CMYK inside JPEG-compressed TIFF (both ways, against
// libtiff's own files), frames inserted anywhere in a GIF, grey levels
// through 16- and 256-colour writers, a picture of one colour at 1 bit, and
// saves that cannot be made refused with their reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/io/redarazio.h"
#include "imaging/model/iemask.h"
#include "platform/core/streams.h"
#include "tests/io/codecs/codecs_fixture.h"
#include "tests/io/codecs/read_pictures.h"
#include "tests/io/codecs/save_load.h"
#include "tests/support/externaltools.h"

using namespace ie;

namespace writerfaults {

using WriterFaults = WithCodecs;

using testsupport::Load;
using testsupport::Save;

// Blocks of 8 x 8 of one colour (so JPEG keeps them), the colour of block i
// given by Colour(i); Alpha(i) < 0 leaves the picture opaque.
constexpr int32_t kW = 48, kH = 24, kBlock = 8;
int32_t BlockAt(int32_t x, int32_t y) { return x / kBlock + (kW / kBlock) * (y / kBlock); }
bool BlockCentre(int32_t x, int32_t y) { return x % kBlock >= 2 && x % kBlock < 6 && y % kBlock >= 2 && y % kBlock < 6; }
TRGB ColourOf(int32_t i) {
  return TRGB{static_cast<uint8_t>((i * 89 + 30) % 256), static_cast<uint8_t>((i * 47 + 200) % 256),
              static_cast<uint8_t>((i * 151 + 10) % 256)};
}
uint8_t AlphaOf(int32_t i) { return static_cast<uint8_t>(i % 3 == 0 ? 255 : i % 3 == 1 ? 0 : 255 - i * 9); }
TCMYK InkOf(int32_t i) {  // stored inverted: 255 is no ink
  return TCMYK{static_cast<uint8_t>(255 - (i * 71) % 256), static_cast<uint8_t>(255 - (i * 29 + 40) % 256),
               static_cast<uint8_t>(255 - (i * 113) % 256), static_cast<uint8_t>(255 - (i * 7) % 120)};
}

void ColourBlocks(TIEBitmap& B, bool WithAlpha) {
  B.Allocate(kW, kH, ie24RGB);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) B.SetPixels_ie24RGB(x, y, ColourOf(BlockAt(x, y)));
  if (!WithAlpha) return;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) B.AlphaChannel()->SetPixels_ie8(x, y, AlphaOf(BlockAt(x, y)));
  B.AlphaChannel()->SetFull(false);
}

void InkBlocks(TIEBitmap& B) {
  B.Allocate(kW, kH, ieCMYK);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) B.SetPixels_ieCMYK(x, y, InkOf(BlockAt(x, y)));
}

bool HaveReaders() {
  const std::string missing = testsupport::MissingPictureReader();
  if (!missing.empty()) std::printf("missing: %s (tools/setup.sh installs it)\n", missing.c_str());
  return missing.empty();
}

const uint8_t* PixelOf(const testsupport::TRead& R, int32_t x, int32_t y, int32_t Depth) {
  return reinterpret_cast<const uint8_t*>(R.Pixels.data()) + (static_cast<size_t>(y) * R.Width + x) * Depth;
}

// --- TIFF ---------------------------------------------------------------------------------

// A CIELab page of a picture with transparency holds four samples a pixel,
// L, a, b and alpha: ImageMagick reads the samples of the opaque picture's
// page, and the alpha. (libtiff's RGBA interface and Pillow take CIELab of
// three samples only.)
TEST_F(WriterFaults, CIELabTIFFWithTransparencyHoldsEverySampleOfEveryRow) {
  if (!HaveReaders()) GTEST_SKIP();
  TIEBitmap b, opaque;
  ColourBlocks(b, true);
  ColourBlocks(opaque, false);
  const std::string path = (dir.Path() / "lab.tif").string(), opaquePath = (dir.Path() / "lab3.tif").string();
  const auto lab = [](TIOParamsVals& P) { P.SetTIFF_PhotometInterpret(ioTIFF_CIELAB); };
  ASSERT_EQ(Save(b, path, lab), "");
  ASSERT_EQ(Save(opaque, opaquePath, lab), "");
  const auto reads = testsupport::ReadAll("magick\t" + path + "\nmagick\t" + opaquePath + "\n");
  ASSERT_EQ(reads.size(), 2u);
  ASSERT_EQ(reads[0].Error, "");
  ASSERT_EQ(reads[1].Error, "");
  ASSERT_EQ(reads[0].Mode, "RGBA");
  ASSERT_EQ(reads[1].Mode, "RGB");
  ASSERT_EQ(reads[0].Width, kW);
  ASSERT_EQ(reads[0].Height, kH);
  ASSERT_EQ(reads[1].Width, kW);
  ASSERT_EQ(reads[1].Height, kH);
  int wrong = 0;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const uint8_t *p = PixelOf(reads[0], x, y, 4), *q = PixelOf(reads[1], x, y, 3);
      if (p[0] != q[0] || p[1] != q[1] || p[2] != q[2] || p[3] != AlphaOf(BlockAt(x, y))) ++wrong;
    }
  EXPECT_EQ(wrong, 0) << "of " << kW * kH << " pixels";
}

// A palette picture whose palette is black and white, saved as one sample
// of 2, 4, 8 or 16 bits (uncompressed, PackBits, Deflate): the page holds
// the colours' grey levels (or is a palette page), so white shows white in
// Pillow, libtiff and this library, never the palette's index as a level.
TEST_F(WriterFaults, ABlackAndWhitePaletteSavedAsOneSampleKeepsItsColours) {
  if (!HaveReaders()) GTEST_SKIP();
  TIEBitmap b(kW, kH, ie8p);
  b.SetPalette(0, TRGB{0, 0, 0});
  b.SetPalette(1, TRGB{255, 255, 255});
  b.SetPaletteUsed(2);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) b.SetPixels_ie8(x, y, static_cast<uint8_t>((x / 3 + y) % 2));
  std::string list;
  std::vector<std::string> where;
  for (const int32_t bits : {2, 4, 8, 16})
    for (const TIOTIFFCompression c : {ioTIFF_UNCOMPRESSED, ioTIFF_PACKBITS, ioTIFF_DEFLATE}) {
      const std::string path = (dir.Path() / ("bw" + std::to_string(bits) + "_" + std::to_string(c) + ".tif")).string();
      ASSERT_EQ(Save(b, path, [&](TIOParamsVals& P) {
                  P.SetBitsPerSample(bits);
                  P.SetSamplesPerPixel(1);
                  P.SetTIFF_Compression(c);
                }),
                "");
      const std::unique_ptr<TIEBitmap> ours = Load(path);
      ASSERT_EQ(ours->Width(), kW) << path;
      for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(ours->GetPixels(x, 0).r, (x / 3) % 2 ? 255 : 0) << path << " at " << x;
      for (const char* reader : {"pillow", "libtiff"}) {
        list += std::string(reader) + "\t" + path + "\n";
        where.push_back(std::string(reader) + " " + path);
      }
    }
  const std::vector<testsupport::TRead> reads = testsupport::ReadAll(list);
  ASSERT_EQ(reads.size(), where.size());
  for (size_t i = 0; i < reads.size(); ++i) {
    SCOPED_TRACE(where[i]);
    ASSERT_EQ(reads[i].Error, "");
    // (16-bit grey comes as its samples, little-endian.)
    const bool wide = reads[i].Mode == "I16";
    const int32_t depth = wide ? 2 : reads[i].Mode == "RGBA" ? 4 : 3;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const uint8_t* p = PixelOf(reads[i], x, y, depth);
        const int32_t level = wide ? (p[0] | p[1] << 8) / 257 : p[0];
        ASSERT_EQ(level, (x / 3 + y) % 2 ? 255 : 0) << x << "," << y;
      }
  }
}

// A CIELab page with an alpha sample, LZW-coded: this library reads it as
// libtiff decodes it (tiffcp to an uncompressed copy), samples and alpha.
TEST_F(WriterFaults, CIELabWithAlphaUnderLZWReadsAsLibtiffDecodesIt) {
  if (!testsupport::HasTool("tiffcp -h 2>&1 | grep -q usage")) GTEST_SKIP() << "libtiff's tools are not installed";
  TIEBitmap b;
  ColourBlocks(b, true);
  const std::string path = (dir.Path() / "lab_lzw.tif").string(), plain = (dir.Path() / "lab_plain.tif").string();
  ASSERT_EQ(Save(b, path, [](TIOParamsVals& P) {
              P.SetTIFF_PhotometInterpret(ioTIFF_CIELAB);
              P.SetTIFF_Compression(ioTIFF_LZW);
            }),
            "");
  ASSERT_EQ(testsupport::Capture("tiffcp -c none '" + path + "' '" + plain + "' && echo ok"), "ok\n");
  const std::unique_ptr<TIEBitmap> coded = Load(path), copy = Load(plain);
  ASSERT_EQ(coded->Width(), kW);
  ASSERT_EQ(copy->Width(), kW);
  ASSERT_TRUE(coded->HasAlphaChannel());
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      ASSERT_EQ(coded->GetPixels_ie24RGB(x, y), copy->GetPixels_ie24RGB(x, y)) << x << "," << y;
      ASSERT_EQ(coded->AlphaChannel()->GetPixels_ie8(x, y), AlphaOf(BlockAt(x, y))) << x << "," << y;
    }
}

// A JPEG-compressed CMYK TIFF holds the inks as TIFF stores them (0 for no
// ink): libtiff (through Pillow) and ImageMagick read the picture's inks.
TEST_F(WriterFaults, CMYKJpegTIFFReadsAsItsInksElsewhere) {
  if (!HaveReaders()) GTEST_SKIP();
  TIEBitmap b;
  InkBlocks(b);
  const std::string path = (dir.Path() / "cmyk.tif").string();
  ASSERT_EQ(Save(b, path,
                 [](TIOParamsVals& P) {
                   P.SetTIFF_Compression(ioTIFF_JPEG);
                   P.SetTIFF_JPEGQuality(95);
                 }),
            "");
  const auto reads = testsupport::ReadAll("pillow\t" + path + "\nmagick\t" + path + "\n");
  ASSERT_EQ(reads.size(), 2u);
  ASSERT_EQ(reads[0].Error, "");
  ASSERT_EQ(reads[0].Mode, "CMYK");
  int wrong = 0;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      if (!BlockCentre(x, y)) continue;
      const TCMYK k = InkOf(BlockAt(x, y));
      const uint8_t* p = PixelOf(reads[0], x, y, 4);
      const int want[4] = {255 - k.c, 255 - k.m, 255 - k.y, 255 - k.k};
      for (int s = 0; s < 4; ++s) wrong += std::abs(p[s] - want[s]) > 6;  // JPEG's error at quality 95
    }
  EXPECT_EQ(wrong, 0);
  // ImageMagick reads the same inks.
  ASSERT_EQ(reads[1].Error, "");
  ASSERT_EQ(reads[1].Mode, "CMYK");
  int differ = 0;
  for (size_t i = 0; i < reads[0].Pixels.size() && i < reads[1].Pixels.size(); ++i)
    differ += std::abs(reads[0].Pixels[i] - reads[1].Pixels[i]) > 2;
  EXPECT_EQ(differ, 0);
}

// And libtiff's own JPEG-compressed CMYK TIFF (tiffcp -c jpeg of a CMYK
// TIFF) reads as the inks it was made from: in the file's CMYK and as RGB.
TEST_F(WriterFaults, LibtiffsCMYKJpegTIFFReadsAsLibtiffReadsIt) {
  if (!testsupport::HasTool("tiffcp -h 2>&1 | grep -q usage")) GTEST_SKIP() << "libtiff's tools are not installed";
  TIEBitmap b;
  InkBlocks(b);
  const std::string plain = (dir.Path() / "plain.tif").string(), jpeg = (dir.Path() / "jpeg.tif").string();
  ASSERT_EQ(Save(b, plain), "");
  ASSERT_EQ(std::system(("tiffcp -c jpeg:95 '" + plain + "' '" + jpeg + "' 2>/dev/null").c_str()), 0);
  const auto native = Load(jpeg, true);
  ASSERT_EQ(native->PixelFormat(), ieCMYK);
  ASSERT_EQ(native->Width(), kW);
  const auto rgb = Load(jpeg), rgbPlain = Load(plain);
  ASSERT_EQ(rgb->Width(), kW);
  ASSERT_EQ(rgbPlain->Width(), kW);
  int wrongInks = 0, wrongColours = 0;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      if (!BlockCentre(x, y)) continue;
      const TCMYK want = InkOf(BlockAt(x, y)), got = native->GetPixels_ieCMYK(x, y);
      wrongInks += std::abs(got.c - want.c) > 6 || std::abs(got.m - want.m) > 6 || std::abs(got.y - want.y) > 6 ||
                   std::abs(got.k - want.k) > 6;
      const TRGB c = rgb->GetPixels(x, y), cp = rgbPlain->GetPixels(x, y);
      wrongColours += std::abs(c.r - cp.r) > 8 || std::abs(c.g - cp.g) > 8 || std::abs(c.b - cp.b) > 8;
    }
  EXPECT_EQ(wrongInks, 0);
  EXPECT_EQ(wrongColours, 0);
}

// Transparency kept where the format carries it: TIFF pages of 48-bit
// colour, of grey and of palettes (8 bits) with an alpha sample, and BMP's
// 32-bit pixels under the header that declares the alpha byte. Pillow and
// ImageMagick read every pixel's colour and alpha.
TEST_F(WriterFaults, TransparencyIsKeptWhereTheFormatCarriesIt) {
  if (!HaveReaders()) GTEST_SKIP();
  struct TCase {
    const char* Name;
    const char* Extension;
    TIEPixelFormat Format;
    int32_t Bits, Samples;
    bool Grey;
  };
  const TCase cases[] = {
      {"48-bit colour as TIFF", "tif", ie48RGB, 16, 3, false},
      {"8-bit grey as TIFF", "tif", ie8g, 8, 1, true},
      {"palette as TIFF", "tif", ie8p, 8, 1, false},
      {"24-bit colour as a grey TIFF", "tif", ie24RGB, 8, 1, true},
      {"24-bit colour as BMP", "bmp", ie24RGB, 8, 4, false},
  };
  std::string list;
  std::vector<std::unique_ptr<TIEBitmap>> pictures;
  for (const TCase& c : cases) {
    auto b = std::make_unique<TIEBitmap>();
    ColourBlocks(*b, true);
    if (c.Grey) b->SetPixelFormat(ie8g);
    if (c.Format != b->PixelFormat()) b->SetPixelFormat(c.Format);
    ASSERT_TRUE(b->HasAlphaChannel()) << c.Name;
    const std::string path = (dir.Path() / (std::to_string(pictures.size()) + "." + c.Extension)).string();
    ASSERT_EQ(Save(*b, path,
                   [&](TIOParamsVals& P) {
                     P.SetBitsPerSample(c.Bits);
                     P.SetSamplesPerPixel(c.Samples);
                     P.SetBMP_HandleTransparency(true);
                     if (c.Grey) P.SetTIFF_PhotometInterpret(ioTIFF_BLACKISZERO);
                   }),
              "")
        << c.Name;
    list += "pillow\t" + path + "\nmagick\t" + path + "\n";
    pictures.push_back(std::move(b));
  }
  const auto reads = testsupport::ReadAll(list);
  ASSERT_EQ(reads.size(), 2 * std::size(cases));
  for (size_t k = 0; k < reads.size(); ++k) {
    const TCase& c = cases[k / 2];
    const testsupport::TRead& r = reads[k];
    SCOPED_TRACE(std::string(c.Name) + (k % 2 ? " (ImageMagick)" : " (Pillow)"));
    ASSERT_EQ(r.Error, "");
    ASSERT_EQ(r.Mode, "RGBA");
    ASSERT_EQ(r.Width, kW);
    ASSERT_EQ(r.Height, kH);
    int wrong = 0;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const uint8_t* p = PixelOf(r, x, y, 4);
        const TRGB want = pictures[k / 2]->GetPixels(x, y);
        const uint8_t a = AlphaOf(BlockAt(x, y));
        // Exact: 16-bit samples are read back reduced to the 8 bits they
        // were made from; a transparent pixel's colour is not judged.
        if (p[3] != a || (a != 0 && (p[0] != want.r || p[1] != want.g || p[2] != want.b))) ++wrong;
      }
    EXPECT_EQ(wrong, 0);
  }
}

// Colour spaces kept: a CIELab picture saved as CIELab TIFF holds its own
// samples (through 8-bit sRGB, colours outside it were clipped), and a CMYK
// picture saved as CMYK JPEG its own inks (through RGB and separated again,
// black was off by up to 85): Pillow reads the samples and the inks.
TEST_F(WriterFaults, CIELabTIFFAndCMYKJpegKeepTheirSamples) {
  if (!HaveReaders()) GTEST_SKIP();
  TIEBitmap lab(kW, kH, ieCIELab), inks;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const int32_t i = BlockAt(x, y);
      // Some far outside sRGB (a and b of 100 and more).
      lab.SetPixels_ieCIELab(x, y, TCIELab{static_cast<uint8_t>(40 + i * 9), static_cast<int8_t>(i * 13 - 110),
                                           static_cast<int8_t>(115 - i * 12)});
    }
  InkBlocks(inks);
  const std::string tif = (dir.Path() / "lab.tif").string(), jpg = (dir.Path() / "inks.jpg").string();
  ASSERT_EQ(Save(lab, tif, [](TIOParamsVals& P) { P.SetTIFF_PhotometInterpret(ioTIFF_CIELAB); }), "");
  ASSERT_EQ(Save(inks, jpg,
                 [](TIOParamsVals& P) {
                   P.SetJPEG_ColorSpace(ioJPEG_CMYK);
                   P.SetJPEG_Quality(95);
                 }),
            "");
  const auto reads = testsupport::ReadAll("pillow\t" + tif + "\npillow\t" + jpg + "\n");
  ASSERT_EQ(reads.size(), 2u);
  ASSERT_EQ(reads[0].Error, "");
  ASSERT_EQ(reads[0].Mode, "LAB");
  ASSERT_EQ(reads[1].Error, "");
  ASSERT_EQ(reads[1].Mode, "CMYK");
  int wrongLab = 0, wrongInks = 0;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const uint8_t* p = PixelOf(reads[0], x, y, 3);
      const TCIELab l = lab.GetPixels_ieCIELab(x, y);
      wrongLab += p[0] != l.l || p[1] != static_cast<uint8_t>(l.a + 128) || p[2] != static_cast<uint8_t>(l.b + 128);
      if (!BlockCentre(x, y)) continue;
      const uint8_t* q = PixelOf(reads[1], x, y, 4);
      const TCMYK k = InkOf(BlockAt(x, y));
      const int want[4] = {255 - k.c, 255 - k.m, 255 - k.y, 255 - k.k};
      for (int s = 0; s < 4; ++s) wrongInks += std::abs(q[s] - want[s]) > 6;  // JPEG's error at quality 95
    }
  EXPECT_EQ(wrongLab, 0);
  EXPECT_EQ(wrongInks, 0);
}

// CMYK written from a colour picture goes through the built-in press profile,
// and the file embeds that profile: a reader that applies it (LittleCMS, by
// Pillow) shows the picture's colours. The colours lie inside the press's
// gamut, yet the profile's perceptual rendering there and back moves them by
// up to 19 levels (this library's own reading of the inks too): the reading
// is judged against the source within 20, and against the colours the inks
// stand for here within the rounding of 8-bit inks through the profile's
// tables (JPEG's own error at quality 95 beside it).
TEST_F(WriterFaults, CMYKFromColourEmbedsThePressProfile) {
  if (!HaveReaders()) GTEST_SKIP();
  TIEBitmap b;
  b.Allocate(kW, kH, ie24RGB);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const TRGB c = ColourOf(BlockAt(x, y));  // squeezed into 70..190
      const auto in = [](uint8_t v) { return static_cast<uint8_t>(70 + v * 120 / 255); };
      b.SetPixels_ie24RGB(x, y, TRGB{in(c.r), in(c.g), in(c.b)});
    }
  struct TCase {
    const char* Name;
    const char* Extension;
    int Tolerance;  // against the colours of the inks
    std::function<void(TIOParamsVals&)> Setup;
  };
  const auto tiff = [](TIOTIFFCompression C) {
    return [C](TIOParamsVals& P) {
      P.SetTIFF_PhotometInterpret(ioTIFF_CMYK);
      P.SetTIFF_Compression(C);
      P.SetTIFF_JPEGQuality(95);
    };
  };
  const auto jpeg = [](TIOJPEGColorspace S) {
    return [S](TIOParamsVals& P) {
      P.SetJPEG_ColorSpace(S);
      P.SetJPEG_Quality(95);
    };
  };
  const auto withProfile = [](std::function<void(TIOParamsVals&)> Setup) {
    return [Setup](TIOParamsVals& P) {
      Setup(P);
      P.InputICCProfile()->Assign_sRGBProfile();
    };
  };
  const TCase cases[] = {
      {"TIFF uncompressed", "tif", 2, tiff(ioTIFF_UNCOMPRESSED)},
      {"TIFF LZW", "tif", 2, tiff(ioTIFF_LZW)},
      {"TIFF JPEG", "tif", 6, tiff(ioTIFF_JPEG)},
      {"JPEG CMYK", "jpg", 6, jpeg(ioJPEG_CMYK)},
      {"JPEG YCCK", "jpg", 6, jpeg(ioJPEG_YCbCrK)},
      // The picture's own (sRGB) profile describes its colours, not the inks.
      {"TIFF LZW, picture with a profile", "tif", 2, withProfile(tiff(ioTIFF_LZW))},
      {"JPEG CMYK, picture with a profile", "jpg", 6, withProfile(jpeg(ioJPEG_CMYK))},
  };
  std::string list;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string path = (dir.Path() / ("press" + std::to_string(i) + "." + cases[i].Extension)).string();
    ASSERT_EQ(Save(b, path, cases[i].Setup), "") << cases[i].Name;
    list += "pillowicc\t" + path + "\n";
  }
  const auto reads = testsupport::ReadAll(list);
  ASSERT_EQ(reads.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].Name);
    const testsupport::TRead& r = reads[i];
    ASSERT_EQ(r.Error, "");
    ASSERT_EQ(r.Mode, "RGB");
    ASSERT_EQ(r.Width, kW);
    ASSERT_EQ(r.Height, kH);
    int worst = 0, worstInks = 0, worstOwn = 0;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        if (!BlockCentre(x, y)) continue;
        const uint8_t* p = PixelOf(r, x, y, 3);
        const TRGB want = b.GetPixels(x, y);
        const TRGB inks = IECMYKToRGB(IERGBToCMYK(want));  // the colour the inks stand for
        worst = std::max({worst, std::abs(p[0] - want.r), std::abs(p[1] - want.g), std::abs(p[2] - want.b)});
        worstInks = std::max({worstInks, std::abs(p[0] - inks.r), std::abs(p[1] - inks.g), std::abs(p[2] - inks.b)});
        worstOwn = std::max({worstOwn, std::abs(want.r - inks.r), std::abs(want.g - inks.g), std::abs(want.b - inks.b)});
      }
    EXPECT_LE(worstOwn, 19);
    EXPECT_LE(worst, 20);
    EXPECT_LE(worstInks, cases[i].Tolerance);
  }
}

// --- PSD ----------------------------------------------------------------------------------

// The merged image of a picture with transparency holds its colours
// composited over white, as readers of the format take it: psd-tools and
// ImageMagick divide them out again (within the 8-bit composite's rounding,
// 255 / (2 alpha), and one for psd-tools' truncation), Pillow shows them as
// stored (the source over white, within one), and this library reads the
// picture exactly (its layer holds the colours).
TEST_F(WriterFaults, PSDMergedImageIsCompositedOverWhite) {
  if (!HaveReaders() || !testsupport::HasTool("/usr/bin/python3 -c 'import psd_tools'"))
    GTEST_SKIP() << "psd-tools missing (tools/setup.sh installs it)";
  TIEBitmap b;
  ColourBlocks(b, true);
  for (int32_t y = 0; y < kH; ++y)  // every level of alpha across the rows
    for (int32_t x = 0; x < kW; ++x) b.AlphaChannel()->SetPixels_ie8(x, y, static_cast<uint8_t>((x * kH + y) * 255 / (kW * kH - 1)));
  const std::string path = (dir.Path() / "merged.psd").string();
  ASSERT_EQ(Save(b, path), "");
  const auto reads = testsupport::ReadAll("psdtools\t" + path + "\nmagick\t" + path + "\npillow\t" + path + "\n");
  ASSERT_EQ(reads.size(), 3u);
  for (size_t k = 0; k < reads.size(); ++k) {
    const testsupport::TRead& r = reads[k];
    SCOPED_TRACE(k == 0 ? "psd-tools" : k == 1 ? "ImageMagick" : "Pillow");
    ASSERT_EQ(r.Error, "");
    ASSERT_EQ(r.Mode, "RGBA");
    ASSERT_EQ(r.Width, kW);
    ASSERT_EQ(r.Height, kH);
    int wrong = 0;
    std::string first;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const uint8_t* p = PixelOf(r, x, y, 4);
        const TRGB c = b.GetPixels(x, y);
        const int a = b.AlphaChannel()->GetPixels_ie8(x, y);
        const int want[3] = {c.r, c.g, c.b};
        bool bad = p[3] != a;
        for (int s = 0; s < 3 && a > 0; ++s) {
          const int over = (want[s] * a + 255 * (255 - a) + 127) / 255;
          bad = bad || (k == 2 ? std::abs(p[s] - over) > 1 : std::abs(p[s] - want[s]) > 255 / (2 * a) + 1 + (k == 0));
        }
        if (bad && wrong++ == 0)
          first = std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
                  std::to_string(p[3]) + " for " + std::to_string(c.r) + "," + std::to_string(c.g) + "," +
                  std::to_string(c.b) + "," + std::to_string(a);
      }
    EXPECT_EQ(wrong, 0) << "first " << first;
  }
  // This library: every pixel and its alpha as saved.
  const auto back = Load(path);
  ASSERT_EQ(back->Width(), kW);
  ASSERT_TRUE(back->HasAlphaChannel());
  int differ = 0;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const TRGB c = b.GetPixels(x, y), d = back->GetPixels(x, y);
      differ += c.r != d.r || c.g != d.g || c.b != d.b ||
                b.AlphaChannel()->GetPixels_ie8(x, y) != back->AlphaChannel()->GetPixels_ie8(x, y);
    }
  EXPECT_EQ(differ, 0);
}

// --- Palettes -----------------------------------------------------------------------------

// The pictures of the palette cases: grey levels (Levels of them, white and
// black among them, every pixel's alpha 0 or 255 when Holes) or one colour.
void GreyPicture(TIEBitmap& B, int32_t Levels, bool Holes) {
  B.Allocate(kW, kH, ie24RGB);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const auto v = static_cast<uint8_t>((x + kW * y) % Levels * 255 / (Levels - 1));
      B.SetPixels_ie24RGB(x, y, TRGB{v, v, v});
    }
  if (!Holes) return;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) B.AlphaChannel()->SetPixels_ie8(x, y, (x * 7 + y) % 5 == 0 ? 0 : 255);
  B.AlphaChannel()->SetFull(false);
}

struct TPaletteCase {
  const char* Name;
  const char* Extension;
  int32_t Levels;  // 0: one colour
  TRGB Colour;     // of the one-colour picture
  bool Holes;
  int32_t Bits;
  std::function<void(TIOParamsVals&)> Setup;
};

// Pictures of few colours through the palette writers: each level or the one
// colour comes back exactly (Pillow and ImageMagick), where 16 grey levels
// once read white as 240 (4-bit icons 238), grey with transparency one level
// low, and a picture of one colour at 1 bit black or white.
TEST_F(WriterFaults, FewColoursKeepTheirValuesThroughPalettes) {
  if (!HaveReaders()) GTEST_SKIP();
  const auto bits = [](int32_t B) { return [B](TIOParamsVals& P) { P.SetBitsPerSample(B), P.SetSamplesPerPixel(1); }; };
  const auto icon = [](int32_t B) {
    return [B](TIOParamsVals& P) {
      P.ICO_Sizes[0] = TSize{kW, kH};
      P.ICO_BitCount[0] = B;
    };
  };
  const TRGB green{10, 200, 30}, white{255, 255, 255}, black{0, 0, 0};
  const TPaletteCase cases[] = {
      {"16 greys, BMP 4-bit", "bmp", 16, {}, false, 4, bits(4)},
      {"16 greys, BMP RLE4", "bmp", 16, {}, false, 4,
       [](TIOParamsVals& P) { P.SetBitsPerSample(4), P.SetSamplesPerPixel(1), P.SetBMP_Compression(ioBMP_RLE); }},
      {"16 greys, GIF 4-bit", "gif", 16, {}, false, 4, bits(4)},
      {"16 greys, PCX 16 colours", "pcx", 16, {}, false, 4, bits(4)},
      {"16 greys, Targa 16 colours", "tga", 16, {}, false, 4, bits(4)},
      {"16 greys, TIFF 4-bit", "tif", 16, {}, false, 4, bits(4)},
      {"16 greys, icon 4-bit", "ico", 16, {}, false, 4, icon(4)},
      {"200 greys with transparency, icon 8-bit", "ico", 200, {}, true, 8, icon(8)},
      {"200 greys with transparency, GIF", "gif", 200, {}, true, 8, bits(8)},
      {"one colour, BMP 1-bit", "bmp", 0, green, false, 1, bits(1)},
      {"one colour, GIF 1-bit", "gif", 0, green, false, 1, bits(1)},
      {"one colour, PCX 1-bit", "pcx", 0, green, false, 1, bits(1)},
      {"one colour, Targa 1-bit", "tga", 0, green, false, 1, bits(1)},
      {"one colour, TIFF 1-bit", "tif", 0, green, false, 1, bits(1)},
      {"one colour, PNG 1-bit", "png", 0, green, false, 1, bits(1)},
      {"white, TIFF 1-bit", "tif", 0, white, false, 1, bits(1)},
      {"white, BMP 1-bit", "bmp", 0, white, false, 1, bits(1)},
      {"black, PNG 1-bit", "png", 0, black, false, 1, bits(1)},
  };
  std::string list;
  std::vector<std::unique_ptr<TIEBitmap>> pictures;
  for (const TPaletteCase& c : cases) {
    auto b = std::make_unique<TIEBitmap>();
    if (c.Levels > 0) {
      GreyPicture(*b, c.Levels, c.Holes);
    } else {
      b->Allocate(kW, kH, ie24RGB);
      b->Fill(IERGBToColor(c.Colour));
    }
    const std::string path = (dir.Path() / (std::to_string(pictures.size()) + "." + c.Extension)).string();
    ASSERT_EQ(Save(*b, path, c.Setup), "") << c.Name;
    list += "pillow\t" + path + "\nmagick\t" + path + "\n";
    pictures.push_back(std::move(b));
  }
  const auto reads = testsupport::ReadAll(list);
  ASSERT_EQ(reads.size(), 2 * std::size(cases));
  for (size_t k = 0; k < reads.size(); ++k) {
    const TPaletteCase& c = cases[k / 2];
    const testsupport::TRead& r = reads[k];
    SCOPED_TRACE(std::string(c.Name) + (k % 2 ? " (ImageMagick)" : " (Pillow)"));
    ASSERT_EQ(r.Error, "");
    ASSERT_EQ(r.Width, kW);
    ASSERT_EQ(r.Height, kH);
    const int32_t depth = r.Mode == "RGBA" ? 4 : 3;
    ASSERT_EQ(r.Pixels.size(), static_cast<size_t>(depth) * kW * kH) << r.Mode;
    TIEBitmap& b = *pictures[k / 2];
    int wrong = 0;
    std::string first;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const uint8_t* p = PixelOf(r, x, y, depth);
        const TRGB want = b.GetPixels(x, y);
        const bool shown = !c.Holes || b.AlphaChannel()->GetPixels_ie8(x, y) == 255;
        const int alpha = depth == 4 ? p[3] : 255;
        if (alpha != (shown ? 255 : 0) || (shown && (p[0] != want.r || p[1] != want.g || p[2] != want.b))) {
          if (wrong++ == 0)
            first = std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + " for " +
                    std::to_string(want.r) + "," + std::to_string(want.g) + "," + std::to_string(want.b);
        }
      }
    EXPECT_EQ(wrong, 0) << "first " << first;
  }
}

// --- Refusals ------------------------------------------------------------------------------

// A save to a format that has no writer (cursors, DICOM, metafiles, an
// extension no format has) is refused with an error that names the file and
// why, never only a flag.
TEST_F(WriterFaults, SavesWithoutAWriterAreRefusedWithTheReason) {
  TIEBitmap b;
  ColourBlocks(b, false);
  for (const char* ext : {"cur", "dcm", "wmf", "emf", "xyz"}) {
    SCOPED_TRACE(ext);
    const std::string path = (dir.Path() / (std::string("picture.") + ext)).string();
    const std::string refusal = Save(b, path);
    EXPECT_NE(refusal.find("Cannot save \"" + path + "\"."), std::string::npos) << refusal;
    EXPECT_EQ(refusal.find("without a reason"), std::string::npos) << refusal;
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  // By id: the save to a stream names the format.
  TIEBitmap copy(&b);
  auto io = TRedarAzIO::CreateFromBitmap(&copy);
  plat::TMemoryStream stream;
  try {
    io->SaveToStream(&stream, ioCUR);
    ADD_FAILURE() << "no refusal";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("not written"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(io->Aborting());
}

// Pictures a writer once refused without a reason, or failed on, are
// written: a float picture as PSD (16-bit grey), a colour or palette
// picture asked for one 16-bit sample as PNG (8-bit palette indices).
// A JP2 file carries the resolution (a capture resolution box in its
// header box), which Pillow reads back as the dots per inch saved.
TEST_F(WriterFaults, JP2KeepsTheResolutionForOtherReaders) {
  if (!HaveReaders()) GTEST_SKIP();
  TIEBitmap b;
  ColourBlocks(b, false);
  const std::string path = (dir.Path() / "dpi.jp2").string();
  ASSERT_EQ(Save(b, path, [](TIOParamsVals& P) {
              P.SetDpiX(72);
              P.SetDpiY(150);
            }),
            "");
  EXPECT_EQ(testsupport::Capture("/usr/bin/python3 -c \"from PIL import Image; d = Image.open('" + path +
                                 "').info['dpi']; print(round(d[0]), round(d[1]))\""),
            "72 150\n");
}

TEST_F(WriterFaults, FloatPSDAndSixteenBitPalettePNGAreWritten) {
  if (!HaveReaders()) GTEST_SKIP();
  TIEBitmap grey, colour, palette;
  GreyPicture(grey, 200, false);
  ColourBlocks(colour, false);
  ColourBlocks(palette, false);
  palette.SetPixelFormat(ie8p);
  TIEBitmap fl(&grey);
  fl.SetPixelFormat(ie32f);
  const std::string psd = (dir.Path() / "float.psd").string(), png1 = (dir.Path() / "colour.png").string(),
                    png2 = (dir.Path() / "palette.png").string();
  ASSERT_EQ(Save(fl, psd), "");
  const auto wide = [](TIOParamsVals& P) { P.SetBitsPerSample(16), P.SetSamplesPerPixel(1); };
  ASSERT_EQ(Save(colour, png1, wide), "");
  ASSERT_EQ(Save(palette, png2, wide), "");
  const auto reads = testsupport::ReadAll("magick\t" + psd + "\npillow\t" + png1 + "\npillow\t" + png2 + "\n");
  ASSERT_EQ(reads.size(), 3u);
  TIEBitmap* wants[] = {&grey, &colour, &palette};
  for (size_t k = 0; k < reads.size(); ++k) {
    SCOPED_TRACE(k);
    const testsupport::TRead& r = reads[k];
    ASSERT_EQ(r.Error, "");
    ASSERT_EQ(r.Width, kW);
    ASSERT_EQ(r.Height, kH);
    if (r.Mode == "I16") {
      // 16-bit grey: the level of each pixel (through float: within one of
      // 65535, the float's rounding).
      int wrong = 0;
      for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
          const auto* p = reinterpret_cast<const uint8_t*>(r.Pixels.data()) + 2 * (static_cast<size_t>(y) * kW + x);
          wrong += std::abs((p[0] | p[1] << 8) - wants[k]->GetPixels(x, y).r * 257) > 1;
        }
      EXPECT_EQ(wrong, 0);
      continue;
    }
    ASSERT_EQ(r.Mode, "RGB");
    int wrong = 0;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const uint8_t* p = PixelOf(r, x, y, 3);
        const TRGB want = wants[k]->GetPixels(x, y);
        wrong += p[0] != want.r || p[1] != want.g || p[2] != want.b;
      }
    EXPECT_EQ(wrong, 0);
  }
}

// --- HD Photo -------------------------------------------------------------------------------

// A black-and-white picture at the default quality keeps every pixel (a
// quantized 1-bit plane turned pixels over), and a grey or black-and-white
// picture with transparency keeps it: JxrDecApp reads both.
TEST_F(WriterFaults, HDPhotoKeepsBlackAndWhiteAndTheTransparencyOfGrey) {
  if (!HaveReaders() || !testsupport::HasTool("JxrDecApp 2>&1 | grep -q JPEG")) GTEST_SKIP();
  TIEBitmap bw(kW, kH, ie1g), grey;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) bw.SetPixels_ie1g(x, y, (x * 3 + y * 5) % 7 < 3);
  ColourBlocks(grey, true);
  grey.SetPixelFormat(ie8g);
  TIEBitmap bwAlpha(&bw);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) bwAlpha.AlphaChannel()->SetPixels_ie8(x, y, AlphaOf(BlockAt(x, y)));
  bwAlpha.AlphaChannel()->SetFull(false);
  TIEBitmap* pictures[] = {&bw, &grey, &bwAlpha};
  std::string list;
  for (size_t k = 0; k < std::size(pictures); ++k) {
    const std::string path = (dir.Path() / (std::to_string(k) + ".hdp")).string();
    // The default quality, and lossless for the pictures with transparency.
    ASSERT_EQ(Save(*pictures[k], path, [&](TIOParamsVals& P) { P.SetHDP_Lossless(k > 0); }), "") << k;
    list += "jxr\t" + path + "\n";
  }
  const auto reads = testsupport::ReadAll(list);
  ASSERT_EQ(reads.size(), std::size(pictures));
  for (size_t k = 0; k < reads.size(); ++k) {
    SCOPED_TRACE(k);
    const testsupport::TRead& r = reads[k];
    ASSERT_EQ(r.Error, "");
    ASSERT_EQ(r.Width, kW);
    ASSERT_EQ(r.Height, kH);
    const bool alpha = pictures[k]->HasAlphaChannel();
    ASSERT_EQ(r.Mode, alpha ? "RGBA" : "RGB");
    int wrong = 0;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const uint8_t* p = PixelOf(r, x, y, alpha ? 4 : 3);
        const TRGB want = pictures[k]->GetPixels(x, y);
        const int a = alpha ? pictures[k]->AlphaChannel()->GetPixels_ie8(x, y) : 255;
        wrong += (alpha && p[3] != a) || (a != 0 && (p[0] != want.r || p[1] != want.g || p[2] != want.b));
      }
    EXPECT_EQ(wrong, 0) << "of " << kW * kH;
  }
}

}  // namespace writerfaults
