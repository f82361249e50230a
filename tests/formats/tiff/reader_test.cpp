// The TIFF reader on files written by libtiff's tools and ImageMagick: the
// pixels of every layout compared with ImageMagick's decode of the same file,
// the parameters record, the alpha channel, pages, tiles, hostile files and
// the EXIF block of a camera JPEG written by exiftool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "imaging/formats/codecframe.h"
#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/formats/tiff/tifflzw.h"
#include "imaging/formats/tiff/tiffread.h"
#include "imaging/io/ioparams.h"
#include "imaging/model/geometry.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/iemask.h"
#include "imaging/model/libinit.h"
#include "platform/core/filestreams.h"
#include "tests/formats/tiff/tiffsupport.h"

using namespace ie;
using tifftest::Builder;

namespace {

struct Result {
  TIEBitmap bitmap;
  TIOParamsVals params;
  std::unique_ptr<TIEMask> mask;
  int32_t pages = 0;
  bool aborted = false;
  std::string reason;  // of the failure
};

std::unique_ptr<Result> Read(const std::vector<uint8_t>& file, bool native, int32_t page = 0, bool paramsOnly = false,
                             void (*setup)(TIOParamsVals&) = nullptr) {
  static const bool installed = (IEInstallTIFFCodec(), IEInstallJPEGCodec(), true);
  (void)installed;
  auto r = std::make_unique<Result>();
  r->params.SetIsNativePixelFormat(native);
  r->params.SetTIFF_ImageIndex(page);
  r->params.SetTIFF_LZWDecompFunc(IETIFFLZWDecoderHook);
  if (setup) setup(r->params);
  auto s = tifftest::Stream(file);
  std::atomic<bool> abort{false};
  TProgressRec progress;
  progress.Aborting = &abort;
  progress.FailReason = &r->reason;
  IEDecodeTIFF(&r->bitmap, s.get(), r->pages, &r->params, progress, paramsOnly, r->mask, true, false, false, false);
  r->aborted = abort;
  return r;
}

// The bitmap as 8-bit RGB rows (grey formats spread to three channels).
std::vector<uint8_t> AsRGB(TIEBitmap& b) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < b.Height(); ++y) {
    auto* row = static_cast<const uint8_t*>(b.ScanLine(y));
    for (int32_t x = 0; x < b.Width(); ++x) {
      switch (b.PixelFormat()) {
        case ie24RGB: out.insert(out.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]}); break;
        case ie8g: out.insert(out.end(), {row[x], row[x], row[x]}); break;
        case ie1g: {
          uint8_t v = (row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
          out.insert(out.end(), {v, v, v});
          break;
        }
        default: {
          TRGB c = b.GetPixels(x, y);
          out.insert(out.end(), {c.r, c.g, c.b});
        }
      }
    }
  }
  return out;
}

std::vector<uint8_t> GreyToRGB(const std::vector<uint8_t>& g) {
  std::vector<uint8_t> out;
  for (uint8_t v : g) out.insert(out.end(), {v, v, v});
  return out;
}

int MaxDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return 1000;
  int m = 0;
  for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(int(a[i]) - int(b[i])));
  return m;
}

// RGBA rows split into RGB rows and alpha bytes.
void SplitRGBA(const std::vector<uint8_t>& RGBA, std::vector<uint8_t>& RGB, std::vector<uint8_t>& Alpha) {
  for (size_t i = 0; i + 3 < RGBA.size(); i += 4) {
    RGB.insert(RGB.end(), RGBA.begin() + static_cast<long>(i), RGBA.begin() + static_cast<long>(i) + 3);
    Alpha.push_back(RGBA[i + 3]);
  }
}

// The mask's bytes, row after row, over the bitmap's size.
std::vector<uint8_t> MaskBytes(TIEMask& Mask, TIEBitmap& Bitmap) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < Bitmap.Height(); ++y) {
    auto* a = static_cast<uint8_t*>(Mask.GetScanLine(y));
    out.insert(out.end(), a, a + Bitmap.Width());
  }
  return out;
}

TEST(TIFFReader, EveryLayoutMatchesImageMagicksDecode) {
  struct Case {
    const char* file;
    const char* reference;
    bool grey;
    TIEPixelFormat native;  // the format with native pixel formats on
    int tolerance;
  };
  const Case cases[] = {
      {"rgb_none.tif", "rgb_none.rgb", false, ie24RGB, 0},
      {"rgb_lzw.tif", "rgb_lzw.rgb", false, ie24RGB, 0},
      {"rgb_lzw_pred.tif", "rgb_lzw_pred.rgb", false, ie24RGB, 0},
      {"rgb_zip_pred.tif", "rgb_zip_pred.rgb", false, ie24RGB, 0},
      {"rgb_packbits.tif", "rgb_packbits.rgb", false, ie24RGB, 0},
      {"rgb_tiles_lzw.tif", "rgb_tiles_lzw.rgb", false, ie24RGB, 0},
      {"rgb_planar.tif", "rgb_planar.rgb", false, ie24RGB, 0},
      {"rgb_lzw_be.tif", "rgb_lzw_be.rgb", false, ie24RGB, 0},
      {"rgb_lzw_lsb.tif", "rgb_lzw_lsb.rgb", false, ie24RGB, 0},
      {"palette4_lzw.tif", "palette4_lzw.rgb", false, ie24RGB, 0},
      {"rgb16_lzw.tif", "rgb16_lzw.rgb", false, ie48RGB, 1},
      // 5-5-5 words in one 16-bit sample, against ImageMagick's decode of a
      // BMP of the same words (neither it nor libtiff reads them from a
      // TIFF): 31 widens to 255, not 248.
      {"rgb555.tif", "rgb555.rgb", false, ie24RGB, 0},
      {"rgb555_lzw_be.tif", "rgb555.rgb", false, ie24RGB, 0},
      {"gray8_lzw.tif", "gray8_lzw.gray", true, ie8g, 0},
      {"gray8_miniswhite.tif", "gray8_miniswhite.gray", true, ie8g, 0},
      {"gray4.tif", "gray4.gray", true, ie24RGB, 0},
      {"gray16_zip.tif", "gray16_zip.gray", true, ie16g, 1},
      {"bw_none.tif", "bw.gray", true, ie1g, 0},
      {"bw_packbits.tif", "bw.gray", true, ie1g, 0},
      {"bw_g3.tif", "bw.gray", true, ie1g, 0},
      {"bw_g3_2d.tif", "bw.gray", true, ie1g, 0},
      {"rgb_jpeg_ycbcr.tif", "rgb_jpeg_ycbcr.rgb", false, ie24RGB, 3},
      {"rgb_jpeg_tiles.tif", "rgb_jpeg_tiles.rgb", false, ie24RGB, 3},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> ref = tifftest::Fixture(c.reference);
    if (c.grey) ref = GreyToRGB(ref);
    for (bool native : {false, true}) {
      auto r = Read(tifftest::Fixture(c.file), native);
      EXPECT_FALSE(r->aborted) << c.file;
      EXPECT_EQ(r->bitmap.PixelFormat(), native ? c.native : (c.native == ie1g ? ie1g : ie24RGB)) << c.file;
      EXPECT_LE(MaxDiff(AsRGB(r->bitmap), ref), c.tolerance) << c.file << (native ? " native" : "");
    }
  }
}

TEST(TIFFReader, StripsReadAlikeFromAFileAndFromInsideALargerMemoryStream) {
  // Strips and tiles are read where a memory stream holds them, else into a
  // buffer kept for the page: a file stream and a TIFF that starts 37 bytes
  // into a memory stream give the pixels of the plain memory stream.
  static const bool installed = (IEInstallTIFFCodec(), IEInstallJPEGCodec(), true);
  (void)installed;
  for (const char* name : {"rgb_zip_pred.tif", "gray16_zip.tif", "rgb_lzw.tif", "rgb_tiles_lzw.tif", "rgb_planar.tif",
                           "rgb_none.tif", "bw_g4.tif", "rgb_packbits.tif"}) {
    auto plain = Read(tifftest::Fixture(name), true);
    ASSERT_FALSE(plain->aborted) << name;
    auto decode = [&](plat::TStream& s) {
      auto r = std::make_unique<Result>();
      r->params.SetIsNativePixelFormat(true);
      TProgressRec progress;
      std::atomic<bool> abort{false};
      progress.Aborting = &abort;
      IEDecodeTIFF(&r->bitmap, &s, r->pages, &r->params, progress, false, r->mask, true, false, false, false);
      r->aborted = abort;
      return r;
    };
    plat::TFileStream file(tifftest::DataPath(name), plat::fmOpenRead);
    auto fromFile = decode(file);
    std::vector<uint8_t> inner(37, 0xEE), bytes = tifftest::Fixture(name);
    inner.insert(inner.end(), bytes.begin(), bytes.end());
    auto memory = tifftest::Stream(inner);
    memory->SetPosition(37);
    auto fromInside = decode(*memory);
    for (Result* r : {fromFile.get(), fromInside.get()}) {
      EXPECT_FALSE(r->aborted) << name;
      EXPECT_EQ(r->bitmap.PixelFormat(), plain->bitmap.PixelFormat()) << name;
      EXPECT_EQ(AsRGB(r->bitmap), AsRGB(plain->bitmap)) << name;
    }
  }
}

TEST(TIFFReader, BlackIsZeroFaxPagesReadAsLibtiffShowsThem) {
  // Photometric 1 (black is zero) bilevel pages compressed with Group 4 read
  // the same picture as the Group 3 and uncompressed ones (EveryLayout), in
  // both fill orders.
  std::vector<uint8_t> ref = GreyToRGB(tifftest::Fixture("bw.gray"));
  for (const char* f : {"bw_g4.tif", "bw_g4_lsb.tif"}) {
    auto r = Read(tifftest::Fixture(f), false);
    EXPECT_FALSE(r->aborted) << f;
    EXPECT_EQ(AsRGB(r->bitmap), ref) << f;
  }
}

// Fax pages whose codes place runs of length 0 (an empty black run, an
// empty white run, a pass code reaching an empty run at the start of a row;
// Group 4 and Group 3 2-D): the next rows refer to the empty runs' changing
// elements, and the page reads as libtiff decodes it rather than shifted
// from there on.
TEST(TIFFReader, FaxPagesWithRunsOfLengthZeroReadAsLibtiffShowsThem) {
  for (const char* name : {"bw_g4_empty_runs", "bw_g3_empty_runs"}) {
    SCOPED_TRACE(name);
    auto r = Read(tifftest::Fixture(std::string(name) + ".tif"), false);
    EXPECT_FALSE(r->aborted);
    EXPECT_EQ(AsRGB(r->bitmap), GreyToRGB(tifftest::Fixture(std::string(name) + ".gray")));
  }
}

TEST(TIFFReader, JpegPagesInRGBSpaceReadAsLibtiffShowsThem) {
  // A JPEG-compressed page of photometric RGB with tables (tiffcp -c jpeg:r)
  // keeps red and blue in place, as libtiff reads it; so does one whose
  // JPEG strips name their components 1, 2, 3 as YCbCr streams do, with a
  // YCbCrSubSampling tag: the components are red, green and blue.
  for (const char* name : {"rgb_jpeg_rgb", "rgb_jpeg_ids123"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> ref = tifftest::Fixture(std::string(name) + ".rgb");
    auto r = Read(tifftest::Fixture(std::string(name) + ".tif"), false);
    EXPECT_FALSE(r->aborted);
    EXPECT_LE(MaxDiff(AsRGB(r->bitmap), ref), 3);
  }
}

// RGB and alpha as one four-component JPEG (ImageMagick through libtiff):
// colours and alpha exactly as libtiff decodes them, not taken for CMYK.
TEST(TIFFReader, JpegPagesOfRGBAndAlpha) {
  auto r = Read(tifftest::Fixture("rgba_jpeg.tif"), false);
  ASSERT_FALSE(r->aborted);
  ASSERT_TRUE(r->mask);
  std::vector<uint8_t> rgb, alpha;
  SplitRGBA(tifftest::Fixture("rgba_jpeg.rgba"), rgb, alpha);
  EXPECT_EQ(MaxDiff(AsRGB(r->bitmap), rgb), 0);
  EXPECT_EQ(MaxDiff(MaskBytes(*r->mask, r->bitmap), alpha), 0);
}

TEST(TIFFReader, AlphaAndCMYK) {
  auto r = Read(tifftest::Fixture("rgba_lzw.tif"), false);
  ASSERT_FALSE(r->aborted);
  ASSERT_TRUE(r->mask);
  std::vector<uint8_t> rgb, alpha;
  SplitRGBA(tifftest::Fixture("rgba_lzw.rgba"), rgb, alpha);
  EXPECT_EQ(AsRGB(r->bitmap), rgb);
  EXPECT_EQ(MaskBytes(*r->mask, r->bitmap), alpha);
  // CMYK: native pixels hold the inks complemented (255 = no ink); without
  // native formats the page is converted to RGB.
  auto native = Read(tifftest::Fixture("cmyk8_lzw.tif"), true);
  ASSERT_EQ(native->bitmap.PixelFormat(), ieCMYK);
  std::vector<uint8_t> inks = tifftest::Fixture("cmyk8_lzw.cmyk"), got;
  for (int32_t y = 0; y < native->bitmap.Height(); ++y) {
    auto* row = static_cast<uint8_t*>(native->bitmap.ScanLine(y));
    for (int32_t i = 0; i < native->bitmap.Width() * 4; ++i) got.push_back(static_cast<uint8_t>(255 - row[i]));
  }
  EXPECT_EQ(got, inks);
  auto rgbPage = Read(tifftest::Fixture("cmyk8_lzw.tif"), false);
  EXPECT_FALSE(rgbPage->aborted);
  EXPECT_EQ(rgbPage->bitmap.PixelFormat(), ie24RGB);
}

// Alpha in the other layouts ImageMagick writes: associated (premultiplied)
// 8 and 16-bit RGBA, 16-bit RGBA, 16-bit grey with alpha of either kind.
// Alpha as ImageMagick decodes it; colours as libtiff's TIFFReadRGBAImage
// gives them (tiff2rgba), which premultiplies RGB by alpha and drops the
// alpha of 16-bit grey: ours taken the same way within rounding.
// Unassociated colours are also ImageMagick's (within its rounding of
// 16-bit samples).
TEST(TIFFReader, AlphaOfOtherLayoutsMatchesLibtiffAndImageMagick) {
  struct {
    const char* name;
    bool associated, libtiffAlpha;
  } cases[] = {{"rgba_assoc_lzw", true, true},
               {"rgba16_lzw", false, true},
               {"rgba16_assoc_lzw", true, true},
               {"graya16_zip", false, false},
               {"graya16_assoc_zip", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Read(tifftest::Fixture(std::string(c.name) + ".tif"), false);
    ASSERT_FALSE(r->aborted);
    ASSERT_TRUE(r->mask);
    const std::vector<uint8_t> im = tifftest::Fixture(std::string(c.name) + ".rgba");
    const std::vector<uint8_t> lt = tifftest::Fixture(std::string(c.name) + ".tiff2rgba");
    const std::vector<uint8_t> rgb = AsRGB(r->bitmap);
    const size_t n = static_cast<size_t>(r->bitmap.Width()) * r->bitmap.Height();
    ASSERT_EQ(rgb.size(), n * 3);
    ASSERT_EQ(im.size(), n * 4);
    ASSERT_EQ(lt.size(), n * 4);
    int worstLibtiff = 0, worstMagick = 0, alphaMagick = 0, alphaLibtiff = 0;
    for (int32_t y = 0; y < r->bitmap.Height(); ++y)
      for (int32_t x = 0; x < r->bitmap.Width(); ++x) {
        const size_t i = static_cast<size_t>(y) * r->bitmap.Width() + x;
        const int a = static_cast<uint8_t*>(r->mask->GetScanLine(y))[x];
        alphaMagick = std::max(alphaMagick, std::abs(a - im[4 * i + 3]));
        if (c.libtiffAlpha) alphaLibtiff = std::max(alphaLibtiff, std::abs(a - lt[4 * i + 3]));
        for (int k = 0; k < 3; ++k) {
          const int v = rgb[3 * i + k];
          // libtiff's colour: premultiplied, unless it dropped the alpha of
          // an unassociated page.
          const int want = c.libtiffAlpha || c.associated ? (v * a + 127) / 255 : v;
          worstLibtiff = std::max(worstLibtiff, std::abs(want - lt[4 * i + k]));
          if (!c.associated) worstMagick = std::max(worstMagick, std::abs(v - im[4 * i + k]));
        }
      }
    EXPECT_EQ(alphaMagick, 0);
    EXPECT_EQ(alphaLibtiff, 0);
    EXPECT_LE(worstLibtiff, 1);
    EXPECT_LE(worstMagick, 1);  // ImageMagick rounds 16-bit samples; we and libtiff take the high byte
  }
}

// Grey and alpha, as ImageMagick and libtiff write it (two 8-bit samples, an
// unassociated alpha sample): the grey value in every channel, the second
// sample as alpha, for black-is-zero and white-is-zero pages and both byte
// orders. Associated alpha (extra sample 1) has the grey value divided out
// (rounded, at most 255; alpha 0 gives 0). A second sample marked
// unspecified (extra sample 0) is no alpha: the page reads opaque.
TEST(TIFFReader, GreyAndAlphaPages) {
  const std::vector<uint8_t> samples{0, 255, 37, 128, 200, 0, 255, 17, 90, 64, 140, 250};
  for (uint32_t extra : {2u, 1u, 0u})
    for (bool intel : {true, false})
      for (uint32_t photometric : {0u, 1u}) {
        Builder b(intel);
        b.AddIFD({{256, ieTIFFShort, 1, b.Shorts({3})},
                  {257, ieTIFFShort, 1, b.Shorts({2})},
                  {258, ieTIFFShort, 2, b.Shorts({8, 8})},
                  {262, ieTIFFShort, 1, b.Shorts({photometric})},
                  {273, ieTIFFLong, 1, b.Longs({8 + 2 + 12 * 8 + 4 + 4})},
                  {277, ieTIFFShort, 1, b.Shorts({2})},
                  {279, ieTIFFLong, 1, b.Longs({uint32_t(samples.size())})},
                  {338, ieTIFFShort, 1, b.Shorts({extra})}});
        b.Bytes().resize(8 + 2 + 12 * 8 + 4 + 4, 0);
        b.Bytes().insert(b.Bytes().end(), samples.begin(), samples.end());
        for (bool native : {false, true}) {
          SCOPED_TRACE(testing::Message() << (intel ? "II" : "MM") << " photometric " << photometric
                                          << (native ? " native" : "") << " extra sample " << extra);
          auto r = Read(b.Bytes(), native);
          ASSERT_FALSE(r->aborted);
          std::vector<uint8_t> grey, alpha, mine;
          for (size_t i = 0; i < samples.size(); i += 2) {
            const uint32_t g = samples[i], a = samples[i + 1];
            const uint32_t v = extra != 1 ? g : a == 0 ? 0 : std::min<uint32_t>(255, (g * 255 + a / 2) / a);
            grey.push_back(photometric == 0 ? uint8_t(255 - v) : uint8_t(v));
            alpha.push_back(samples[i + 1]);
          }
          EXPECT_EQ(AsRGB(r->bitmap), GreyToRGB(grey));
          if (extra == 0) {
            EXPECT_FALSE(r->mask);
            continue;
          }
          ASSERT_TRUE(r->mask);
          for (int32_t y = 0; y < 2; ++y) {
            auto* a = static_cast<uint8_t*>(r->mask->GetScanLine(y));
            mine.insert(mine.end(), a, a + 3);
          }
          EXPECT_EQ(mine, alpha);
        }
      }
}

// A palette page with an alpha sample (ImageMagick) reads its alpha from the
// second sample as stored, as ImageMagick does. Extra samples marked
// unspecified (ExtraSamples 0) are no alpha: a grey page in separate planes
// reads opaque with the colours libtiff gives, an RGB page opaque with
// ImageMagick's colours (its alpha off).
TEST(TIFFReader, PaletteAlphaAndUnspecifiedExtraSamples) {
  for (bool native : {false, true}) {
    SCOPED_TRACE(native ? "native" : "24-bit");
    auto r = Read(tifftest::Fixture("palette_alpha_lzw.tif"), native);
    ASSERT_FALSE(r->aborted);
    ASSERT_TRUE(r->mask);
    std::vector<uint8_t> rgb, alpha;
    SplitRGBA(tifftest::Fixture("palette_alpha_lzw.rgba"), rgb, alpha);
    EXPECT_LE(MaxDiff(AsRGB(r->bitmap), rgb), 1);  // ImageMagick rounds the 16-bit colour map
    EXPECT_EQ(MaskBytes(*r->mask, r->bitmap), alpha);
    for (const char* name : {"grayx_planar_unspecified", "rgbx_unspecified"}) {
      SCOPED_TRACE(name);
      auto u = Read(tifftest::Fixture(std::string(name) + ".tif"), native);
      EXPECT_FALSE(u->aborted);
      EXPECT_FALSE(u->mask);
      EXPECT_EQ(AsRGB(u->bitmap), tifftest::Fixture(std::string(name) + ".rgb"));
    }
  }
}

TEST(TIFFReader, ParametersOfThePage) {
  auto r = Read(tifftest::Fixture("rgb_lzw_be.tif"), false, 0, true);
  EXPECT_FALSE(r->aborted);
  EXPECT_TRUE(r->bitmap.IsEmpty());
  EXPECT_EQ(r->params.Width(), 67);
  EXPECT_EQ(r->params.Height(), 45);
  EXPECT_EQ(r->params.SamplesPerPixel(), 3);
  EXPECT_EQ(r->params.BitsPerSample(), 8);
  EXPECT_EQ(r->params.TIFF_Compression(), ioTIFF_LZW);
  EXPECT_EQ(r->params.TIFF_PhotometInterpret(), ioTIFF_RGB);
  EXPECT_EQ(r->params.TIFF_ByteOrder(), ioBigEndian);
  EXPECT_EQ(r->pages, 1);
  auto g4 = Read(tifftest::Fixture("bw_g4.tif"), false, 0, true);
  EXPECT_EQ(g4->params.TIFF_Compression(), ioTIFF_G4FAX);
  auto g3 = Read(tifftest::Fixture("bw_g3_2d.tif"), false, 0, true);
  EXPECT_EQ(g3->params.TIFF_Compression(), ioTIFF_G3FAX2D);
}

TEST(TIFFReader, PagesAndTiles) {
  std::vector<uint8_t> two = tifftest::Fixture("twopages.tif");
  auto p1 = Read(two, false, 1);
  EXPECT_FALSE(p1->aborted);
  EXPECT_EQ(p1->pages, 2);
  EXPECT_EQ(p1->bitmap.Width(), 203);
  EXPECT_EQ(AsRGB(p1->bitmap), GreyToRGB(tifftest::Fixture("bw.gray")));
  // A page outside the chain: the count, no abort, the bitmap untouched.
  auto p5 = Read(two, false, 5);
  EXPECT_FALSE(p5->aborted);
  EXPECT_EQ(p5->pages, 2);
  EXPECT_TRUE(p5->bitmap.IsEmpty());
  auto pageCountStream = tifftest::Stream(two);
  EXPECT_EQ(IECountTIFFStreamPages(pageCountStream.get()), 2);
  // One tile: the fourth of the 3 x 2 grid of 32 x 32 tiles.
  auto tile =
      Read(tifftest::Fixture("rgb_tiles_lzw.tif"), false, 0, false, [](TIOParamsVals& p) { p.SetTIFF_GetTile(3); });
  EXPECT_FALSE(tile->aborted);
  ASSERT_EQ(tile->bitmap.Width(), 32);
  ASSERT_EQ(tile->bitmap.Height(), 32);
  std::vector<uint8_t> whole = tifftest::Fixture("rgb_tiles_lzw.rgb"), expect;
  // Tile 3 is column 0 of row 1: pixels (0..31, 32..44) and beyond the image.
  std::vector<uint8_t> got = AsRGB(tile->bitmap);
  for (int y = 0; y < 13; ++y)
    EXPECT_TRUE(std::equal(got.begin() + y * 96, got.begin() + y * 96 + 96, whole.begin() + ((32 + y) * 67) * 3))
        << "row " << y;
  auto beyond =
      Read(tifftest::Fixture("rgb_tiles_lzw.tif"), false, 0, false, [](TIOParamsVals& p) { p.SetTIFF_GetTile(99); });
  EXPECT_TRUE(beyond->aborted);
}

// The file with its TileLength (tag 323, inline) set to Length as a LONG.
std::vector<uint8_t> WithTileLength(std::vector<uint8_t> File, uint32_t Length) {
  auto at16 = [&](size_t i) { return static_cast<uint32_t>(File[i] | File[i + 1] << 8); };
  EXPECT_EQ(File[0], 'I');  // (tiffcp writes the machine's order)
  const size_t ifd = at16(4) | at16(6) << 16;
  for (size_t e = ifd + 2; e < ifd + 2 + 12 * at16(ifd); e += 12)
    if (at16(e) == 323) {
      const uint8_t entry[10] = {4, 0, 1, 0, 0, 0, uint8_t(Length), uint8_t(Length >> 8), uint8_t(Length >> 16),
                                 uint8_t(Length >> 24)};
      std::memcpy(&File[e + 2], entry, sizeof entry);
      return File;
    }
  ADD_FAILURE() << "no TileLength";
  return File;
}

TEST(TIFFReader, TilesTallerThanThePageDecodeOnlyThePagesRows) {
  // libtiff writes tiles 1024 rows tall over the page's 45 (or 97) rows with
  // their padding; the same tiles said to be 16,777,184 rows tall (a tile
  // holds fewer rows than it says) give the same picture: rows below the
  // page are neither decoded nor filled in.
  struct Case {
    const char* file;
    const char* reference;
    bool grey;
    int tolerance;
  };
  const Case cases[] = {
      {"rgb_tall_tiles_lzw.tif", "rgb_none.rgb", false, 0},
      {"rgb_tall_tiles_zip.tif", "rgb_none.rgb", false, 0},
      {"rgb_tall_tiles_packbits.tif", "rgb_none.rgb", false, 0},
      {"rgb_tall_tiles_jpeg.tif", "rgb_tall_tiles_jpeg.rgb", false, 3},
      {"bw_tall_tiles_g4.tif", "bw.gray", true, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> ref = tifftest::Fixture(c.reference);
    if (c.grey) ref = GreyToRGB(ref);
    const std::vector<uint8_t> file = tifftest::Fixture(c.file);
    for (const uint32_t length : {0u, 16777184u}) {
      SCOPED_TRACE(std::string(c.file) + " tile length " + std::to_string(length));
      auto r = Read(length == 0 ? file : WithTileLength(file, length), false);
      EXPECT_FALSE(r->aborted);
      EXPECT_LE(MaxDiff(AsRGB(r->bitmap), ref), c.tolerance);
    }
  }
  // Uncompressed tiles holding the page's 45 rows of a tile 16,777,184 rows
  // tall: the rows the stream holds, nothing past them.
  const std::vector<uint8_t> rgb = tifftest::Fixture("rgb_none.rgb");
  Builder b(true);
  std::vector<uint8_t> tiles;
  for (int t = 0; t < 3; ++t)
    for (int y = 0; y < 45; ++y)
      for (int x = 32 * t; x < 32 * t + 32; ++x)
        for (int s = 0; s < 3; ++s) tiles.push_back(x < 67 ? rgb[static_cast<size_t>((y * 67 + x) * 3 + s)] : 0);
  const uint32_t tileBytes = 45 * 32 * 3, data = 8 + 2 + 12 * 11 + 4;
  b.AddIFD({{256, ieTIFFShort, 1, b.Shorts({67})},
            {257, ieTIFFShort, 1, b.Shorts({45})},
            {258, ieTIFFShort, 1, b.Shorts({8})},
            {259, ieTIFFShort, 1, b.Shorts({1})},
            {262, ieTIFFShort, 1, b.Shorts({2})},
            {277, ieTIFFShort, 1, b.Shorts({3})},
            {284, ieTIFFShort, 1, b.Shorts({1})},
            {322, ieTIFFShort, 1, b.Shorts({32})},
            {323, ieTIFFLong, 1, b.Longs({16777184})},
            {324, ieTIFFLong, 3, b.Longs({data + 24, data + 24 + tileBytes, data + 24 + 2 * tileBytes})},
            {325, ieTIFFLong, 3, b.Longs({tileBytes, tileBytes, tileBytes})}});
  ASSERT_EQ(b.Bytes().size(), data + 24);  // the two arrays, then the tiles
  b.Bytes().insert(b.Bytes().end(), tiles.begin(), tiles.end());
  auto none = Read(b.Bytes(), false);
  EXPECT_FALSE(none->aborted);
  EXPECT_EQ(AsRGB(none->bitmap), rgb);
  // A blank Group 4 page 8 pixels wide in one tile 65,536 wide: each tile
  // row is one bit (a vertical code of 0), so 25 bytes make 200 rows of 8
  // KB, which the data check measures by the tile's width, not the page's
  // (tiff2rgba reads the file as 1600 white pixels).
  {
    Builder g(true);
    std::vector<uint8_t> fax(25, 0xFF);
    fax.insert(fax.end(), {0x00, 0x10, 0x01});  // the end of the block
    const uint32_t at = 8 + 2 + 12 * 10 + 4;
    g.AddIFD({{256, ieTIFFShort, 1, g.Shorts({8})},
              {257, ieTIFFShort, 1, g.Shorts({200})},
              {258, ieTIFFShort, 1, g.Shorts({1})},
              {259, ieTIFFShort, 1, g.Shorts({4})},
              {262, ieTIFFShort, 1, g.Shorts({0})},
              {277, ieTIFFShort, 1, g.Shorts({1})},
              {322, ieTIFFLong, 1, g.Longs({65536})},
              {323, ieTIFFShort, 1, g.Shorts({200})},
              {324, ieTIFFLong, 1, g.Longs({at})},
              {325, ieTIFFLong, 1, g.Longs({uint32_t(fax.size())})}});
    ASSERT_EQ(g.Bytes().size(), at);
    g.Bytes().insert(g.Bytes().end(), fax.begin(), fax.end());
    auto blank = Read(g.Bytes(), false);
    EXPECT_FALSE(blank->aborted) << blank->reason;
    EXPECT_EQ(AsRGB(blank->bitmap), std::vector<uint8_t>(8 * 200 * 3, 255));
  }
  // One tile asked for is the whole tile, padding included.
  auto tile = Read(tifftest::Fixture("rgb_tall_tiles_lzw.tif"), false, 0, false,
                   [](TIOParamsVals& p) { p.SetTIFF_GetTile(1); });
  EXPECT_FALSE(tile->aborted);
  ASSERT_EQ(tile->bitmap.Width(), 32);
  ASSERT_EQ(tile->bitmap.Height(), 1024);
  const std::vector<uint8_t> got = AsRGB(tile->bitmap);
  for (int y = 0; y < 45; ++y)
    EXPECT_TRUE(std::equal(got.begin() + y * 96, got.begin() + y * 96 + 96, rgb.begin() + (y * 67 + 32) * 3))
        << "row " << y;
}

// An LZW decoder in place of the reader's own that decodes nothing: it
// counts the rows and bytes asked of it and hands out blank rows, or
// refuses (ending the page) once far more was asked than any test needs.
struct LZWCount {
  static inline int64_t Rows = 0, Bytes = 0;
  static inline std::vector<uint8_t> Row;
  static uint8_t* Decode(uint8_t* CompBuf, int32_t LineSize, void*& Id, int32_t FillOrder) {
    (void)Id;
    (void)FillOrder;
    if (CompBuf == nullptr) return nullptr;  // the closing call
    ++Rows;
    Bytes += LineSize;
    if (Rows > 100000 || Bytes > (int64_t{64} << 20)) return nullptr;
    Row.assign(static_cast<size_t>(LineSize) + 1, 0);
    return Row.data();
  }
};

TEST(TIFFReader, WorkFollowsThePageNotTheDeclaredTileOrStripSize) {
  // The rows asked of the LZW decoder: those of the page in every tile
  // column or plane, however tall a tile or strip says it is, and nothing
  // for tiles too wide for their data.
  auto page = [](std::vector<Builder::Entry> (*f)(Builder&)) {
    Builder b(true);
    b.AddIFD(f(b));
    b.Bytes().resize(b.Bytes().size() + 4096, 0x80);
    return b.Bytes();
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    int64_t rows, bytes;
    const char* failure;  // nullptr: none
  };
  const Case cases[] = {
      // 67 x 45 RGB in 32-wide tiles 16,777,184 rows tall: three tile
      // columns of 45 rows.
      // (Its TileLength entry says it has 167,772,161 values, which lie past
      // the end of the file: the page is shown and said to be incomplete.)
      {"tall tiles", tifftest::Fixture("rgb_tall_tiles_slow.tif"), 3 * 45, 3 * 45 * 96, IEReasonCut},
      {"tall strip", page([](Builder& b) {
         return std::vector<Builder::Entry>{{256, ieTIFFShort, 1, b.Shorts({67})},
                                            {257, ieTIFFShort, 1, b.Shorts({45})},
                                            {258, ieTIFFShort, 3, b.Shorts({8, 8, 8})},
                                            {259, ieTIFFShort, 1, b.Shorts({5})},
                                            {262, ieTIFFShort, 1, b.Shorts({2})},
                                            {273, ieTIFFLong, 1, b.Longs({300})},
                                            {277, ieTIFFShort, 1, b.Shorts({3})},
                                            {278, ieTIFFLong, 1, b.Longs({0x7FFFFFFF})},
                                            {279, ieTIFFLong, 1, b.Longs({2000})},
                                            {317, ieTIFFShort, 1, b.Shorts({2})}};
       }),
       45, 45 * 201, nullptr},
      {"tall planar strips", page([](Builder& b) {
         return std::vector<Builder::Entry>{{256, ieTIFFShort, 1, b.Shorts({67})},
                                            {257, ieTIFFShort, 1, b.Shorts({45})},
                                            {258, ieTIFFShort, 3, b.Shorts({8, 8, 8})},
                                            {259, ieTIFFShort, 1, b.Shorts({5})},
                                            {262, ieTIFFShort, 1, b.Shorts({2})},
                                            {273, ieTIFFLong, 3, b.Longs({300, 1000, 2000})},
                                            {277, ieTIFFShort, 1, b.Shorts({3})},
                                            {278, ieTIFFLong, 1, b.Longs({0x7FFFFFFF})},
                                            {279, ieTIFFLong, 3, b.Longs({700, 1000, 1000})},
                                            {284, ieTIFFShort, 1, b.Shorts({2})}};
       }),
       3 * 45, 3 * 45 * 67, nullptr},
      // One tile 2^24 pixels wide over 67 columns, out of 4 KB: refused
      // before any row is decoded.
      {"wide tile", page([](Builder& b) {
         return std::vector<Builder::Entry>{{256, ieTIFFShort, 1, b.Shorts({67})},
                                            {257, ieTIFFShort, 1, b.Shorts({45})},
                                            {258, ieTIFFShort, 3, b.Shorts({8, 8, 8})},
                                            {259, ieTIFFShort, 1, b.Shorts({5})},
                                            {262, ieTIFFShort, 1, b.Shorts({2})},
                                            {277, ieTIFFShort, 1, b.Shorts({3})},
                                            {322, ieTIFFLong, 1, b.Longs({1u << 24})},
                                            {323, ieTIFFShort, 1, b.Shorts({16})},
                                            {324, ieTIFFLong, 1, b.Longs({300})},
                                            {325, ieTIFFLong, 1, b.Longs({3000})}};
       }),
       0, 0, IEReasonTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LZWCount::Rows = LZWCount::Bytes = 0;
    auto r = Read(c.file, false, 0, false, [](TIOParamsVals& p) { p.SetTIFF_LZWDecompFunc(LZWCount::Decode); });
    EXPECT_EQ(r->aborted, c.failure != nullptr);
    if (c.failure != nullptr) {
      EXPECT_EQ(r->reason, c.failure);
    }
    EXPECT_EQ(LZWCount::Rows, c.rows);
    EXPECT_EQ(LZWCount::Bytes, c.bytes);
  }
}

TEST(TIFFReader, OrientationResolutionAndDefaults) {
  // A 2 x 1 grey page with orientation 6 and resolution 118.11 per cm.
  for (bool intel : {true, false}) {
    Builder b(intel);
    b.AddIFD({{256, ieTIFFShort, 1, b.Shorts({2})},
              {257, ieTIFFShort, 1, b.Shorts({1})},
              {258, ieTIFFShort, 1, b.Shorts({8})},
              {259, ieTIFFShort, 1, b.Shorts({1})},
              {262, ieTIFFShort, 1, b.Shorts({1})},
              {273, ieTIFFLong, 1, b.Longs({8})},  // the header as pixels: any bytes do
              {274, ieTIFFShort, 1, b.Shorts({6})},
              {279, ieTIFFLong, 1, b.Longs({2})},
              {282, ieTIFFRational, 1, b.Longs({11811, 100})},
              {296, ieTIFFShort, 1, b.Shorts({3})}});
    auto r = Read(b.Bytes(), true, 0, false, [](TIOParamsVals& p) { p.SetTIFF_EnableAdjustOrientation(true); });
    EXPECT_FALSE(r->aborted);
    EXPECT_EQ(r->bitmap.Width(), 1);
    EXPECT_EQ(r->bitmap.Height(), 2);
    EXPECT_EQ(r->params.TIFF_Orientation(), 6);
    EXPECT_EQ(r->params.DpiX(), 300);
    EXPECT_NEAR(r->params.EXIF_XResolution(), 299.9994, 1e-6);
    // No YResolution: the default.
    EXPECT_EQ(r->params.DpiY(), IEDefaultImageDpiY);
  }
}

TEST(TIFFReader, AlphaIsTurnedWithThePicture) {
  // A 3 x 2 RGBA page whose alpha is its red plus 100: wherever the
  // orientation puts a pixel, its alpha goes with it.
  std::vector<uint8_t> pixels;
  for (uint8_t i = 0; i < 6; ++i)
    pixels.insert(pixels.end(), {uint8_t(10 * i), uint8_t(i), uint8_t(200 - i), uint8_t(10 * i + 100)});
  for (uint32_t orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(testing::Message() << "orientation " << orientation);
    Builder b(true);
    b.AddIFD({{256, ieTIFFShort, 1, b.Shorts({3})},
              {257, ieTIFFShort, 1, b.Shorts({2})},
              {258, ieTIFFShort, 4, b.Shorts({8, 8, 8, 8})},
              {262, ieTIFFShort, 1, b.Shorts({2})},
              {273, ieTIFFLong, 1, b.Longs({200})},
              {274, ieTIFFShort, 1, b.Shorts({orientation})},
              {277, ieTIFFShort, 1, b.Shorts({4})},
              {279, ieTIFFLong, 1, b.Longs({uint32_t(pixels.size())})},
              {338, ieTIFFShort, 1, b.Shorts({2})}});
    b.Bytes().resize(200, 0);
    b.Bytes().insert(b.Bytes().end(), pixels.begin(), pixels.end());
    auto r = Read(b.Bytes(), false, 0, false, [](TIOParamsVals& p) { p.SetTIFF_EnableAdjustOrientation(true); });
    ASSERT_FALSE(r->aborted);
    ASSERT_TRUE(r->mask);
    const bool turned = orientation >= 5;
    ASSERT_EQ(r->bitmap.Width(), turned ? 2 : 3);
    ASSERT_EQ(r->bitmap.Height(), turned ? 3 : 2);
    ASSERT_EQ(r->mask->Width(), r->bitmap.Width());
    ASSERT_EQ(r->mask->Height(), r->bitmap.Height());
    for (int32_t y = 0; y < r->bitmap.Height(); ++y)
      for (int32_t x = 0; x < r->bitmap.Width(); ++x)
        EXPECT_EQ(static_cast<uint8_t*>(r->mask->GetScanLine(y))[x], r->bitmap.GetPixels(x, y).r + 100)
            << x << "," << y;
  }
}

TEST(TIFFReader, HostileFilesAreRefused) {
  auto page = [](std::vector<Builder::Entry> (*f)(Builder&)) {
    Builder b(true);
    b.AddIFD(f(b));
    b.Bytes().resize(b.Bytes().size() + 64, 0);
    return b.Bytes();
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  };
  std::vector<Case> cases = {
      {"no signature", {'X', 'X', 42, 0, 8, 0, 0, 0, 0, 0}},
      {"bits per sample differ", page([](Builder& b) {
         return std::vector<Builder::Entry>{{256, ieTIFFShort, 1, b.Shorts({4})},
                                            {257, ieTIFFShort, 1, b.Shorts({4})},
                                            {258, ieTIFFShort, 3, b.Shorts({8, 8, 16})},
                                            {273, ieTIFFLong, 1, b.Longs({8})}};
       })},
      {"zero width", page([](Builder& b) {
         return std::vector<Builder::Entry>{{257, ieTIFFShort, 1, b.Shorts({4})}, {273, ieTIFFLong, 1, b.Longs({8})}};
       })},
      {"absurd size", page([](Builder& b) {
         return std::vector<Builder::Entry>{{256, ieTIFFLong, 1, b.Longs({0x7FFFFFFF})},
                                            {257, ieTIFFLong, 1, b.Longs({0x7FFFFFFF})},
                                            {273, ieTIFFLong, 1, b.Longs({8})}};
       })},
      {"no strips", page([](Builder& b) {
         return std::vector<Builder::Entry>{{256, ieTIFFShort, 1, b.Shorts({4})}, {257, ieTIFFShort, 1, b.Shorts({4})}};
       })},
      {"32-bit samples", page([](Builder& b) {
         return std::vector<Builder::Entry>{{256, ieTIFFShort, 1, b.Shorts({4})},
                                            {257, ieTIFFShort, 1, b.Shorts({4})},
                                            {258, ieTIFFShort, 1, b.Shorts({32})},
                                            {273, ieTIFFLong, 1, b.Longs({8})}};
       })},
      {"unknown compression", page([](Builder& b) {
         return std::vector<Builder::Entry>{{256, ieTIFFShort, 1, b.Shorts({4})},
                                            {257, ieTIFFShort, 1, b.Shorts({4})},
                                            {259, ieTIFFShort, 1, b.Shorts({777})},
                                            {273, ieTIFFLong, 1, b.Longs({8})}};
       })},
      {"palette without colour map", page([](Builder& b) {
         return std::vector<Builder::Entry>{{256, ieTIFFShort, 1, b.Shorts({4})},
                                            {257, ieTIFFShort, 1, b.Shorts({4})},
                                            {258, ieTIFFShort, 1, b.Shorts({16})},
                                            {262, ieTIFFShort, 1, b.Shorts({3})},
                                            {273, ieTIFFLong, 1, b.Longs({8})}};
       })},
  };
  for (const Case& c : cases) {
    auto r = Read(c.file, false);
    EXPECT_TRUE(r->aborted) << c.name;
  }
  // A chain looping back to its first page counts each page once.
  Builder b(true);
  b.AddIFD({{256, ieTIFFShort, 1, b.Shorts({1})}});
  uint32_t second = b.AddIFD({{256, ieTIFFShort, 1, b.Shorts({1})}});
  b.Link(0, second);
  b.Link(1, 8);
  b.Bytes().resize(b.Bytes().size() + 8, 0);
  auto s = tifftest::Stream(b.Bytes());
  EXPECT_EQ(IECountTIFFStreamPages(s.get()), 2);
}

// A zlib stream of stored (uncompressed) blocks, with its checksum.
std::vector<uint8_t> StoredZlib(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> z{0x78, 0x01};
  size_t at = 0;
  do {
    const size_t n = std::min<size_t>(data.size() - at, 65535);
    const bool last = at + n == data.size();
    z.insert(z.end(), {uint8_t(last ? 1 : 0), uint8_t(n), uint8_t(n >> 8), uint8_t(~n), uint8_t(~n >> 8)});
    z.insert(z.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
    at += n;
  } while (at < data.size());
  uint32_t a = 1, s = 0;
  for (uint8_t v : data) a = (a + v) % 65521, s = (s + a) % 65521;
  z.insert(z.end(), {uint8_t(s >> 8), uint8_t(s), uint8_t(a >> 8), uint8_t(a)});
  return z;
}

// A one-strip 8-bit page of Samples samples (grey, RGB, or RGB with
// unassociated alpha; YCbCr subsampled 2 x 1 with YCbCr set) whose strip is
// Strip, coded as Compression says, in FillOrder.
std::vector<uint8_t> OneStripPage(int32_t Width, int32_t Height, int32_t Samples, int32_t Compression,
                                  int32_t Predictor, const std::vector<uint8_t>& Strip, bool YCbCr = false,
                                  int32_t FillOrder = 1) {
  Builder b(true);
  std::vector<Builder::Entry> entries{{256, ieTIFFShort, 1, b.Shorts({uint32_t(Width)})},
                                      {257, ieTIFFShort, 1, b.Shorts({uint32_t(Height)})},
                                      {258, ieTIFFShort, 1, b.Shorts({8})},
                                      {259, ieTIFFShort, 1, b.Shorts({uint32_t(Compression)})},
                                      {262, ieTIFFShort, 1,
                                       b.Shorts({YCbCr          ? 6u
                                                 : Samples == 1 ? 1u
                                                                : 2u})},
                                      {266, ieTIFFShort, 1, b.Shorts({uint32_t(FillOrder)})},
                                      {273, ieTIFFLong, 1, {}},
                                      {277, ieTIFFShort, 1, b.Shorts({uint32_t(Samples)})},
                                      {278, ieTIFFShort, 1, b.Shorts({uint32_t(Height)})},
                                      {279, ieTIFFLong, 1, b.Longs({uint32_t(Strip.size())})},
                                      {317, ieTIFFShort, 1, b.Shorts({uint32_t(Predictor)})}};
  if (Samples == 4) entries.push_back({338, ieTIFFShort, 1, b.Shorts({2})});
  if (YCbCr) entries.push_back({530, ieTIFFShort, 2, b.Shorts({2, 1})});
  // Every value is inline, so the strip follows the directory.
  entries[6].data = b.Longs({uint32_t(8 + 2 + 12 * entries.size() + 4)});
  b.AddIFD(entries);
  b.Bytes().insert(b.Bytes().end(), Strip.begin(), Strip.end());
  return b.Bytes();
}

TEST(TIFFReader, PredictorRowsOfEveryWidthAndSampleCount) {
  // Widths on both sides of the lengths the predictor works in blocks over,
  // for LZW (rows read from the decoder) and Deflate (rows undone in place).
  for (int32_t samples : {1, 3, 4})
    for (int32_t width : {1, 5, 6, 7, 16, 17, 33, 37, 100})
      for (int32_t compression : {5, 8}) {
        const int32_t height = 3;
        const size_t row = static_cast<size_t>(width * samples);
        std::vector<uint8_t> pixels(row * height), coded(pixels.size());
        uint32_t x = static_cast<uint32_t>(width * 31 + samples);
        for (uint8_t& p : pixels) p = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
        for (size_t i = 0; i < pixels.size(); ++i)
          coded[i] = i % row < static_cast<size_t>(samples) ? pixels[i] : uint8_t(pixels[i] - pixels[i - samples]);
        std::vector<uint8_t> strip;
        if (compression == 5) {
          plat::TMemoryStream s;
          void* id = nullptr;
          IECompressTIFFLZW(coded.data(), static_cast<int32_t>(coded.size()), &s, id);
          IECompressTIFFLZW(nullptr, 0, &s, id);
          strip.resize(static_cast<size_t>(s.Size()));
          s.SetPosition(0);
          s.ReadBuffer(strip.data(), s.Size());
        } else {
          strip = StoredZlib(coded);
        }
        auto r = Read(OneStripPage(width, height, samples, compression, 2, strip), false);
        const std::string what = std::to_string(samples) + " samples, width " + std::to_string(width) +
                                 ", compression " + std::to_string(compression);
        ASSERT_FALSE(r->aborted) << what;
        std::vector<uint8_t> rgb, alpha;
        for (size_t i = 0; i < pixels.size(); i += static_cast<size_t>(samples)) {
          for (int c = 0; c < 3; ++c) rgb.push_back(pixels[i + (samples == 1 ? 0 : c)]);
          if (samples == 4) alpha.push_back(pixels[i + 3]);
        }
        EXPECT_EQ(AsRGB(r->bitmap), rgb) << what;
        if (samples == 4) {
          ASSERT_TRUE(r->mask != nullptr) << what;
          std::vector<uint8_t> gotAlpha;
          for (int32_t y = 0; y < height; ++y) {
            auto* a = static_cast<const uint8_t*>(r->mask->GetScanLine(y));
            gotAlpha.insert(gotAlpha.end(), a, a + width);
          }
          EXPECT_EQ(gotAlpha, alpha) << what;
        }
      }
}

TEST(TIFFReader, PredictorOnSubsampledYCbCrStaysInsideTheRow) {
  // Rows of 2 x 1 subsampled YCbCr hold 4 bytes per two pixels; the
  // predictor runs over those bytes, three apart (as libtiff undoes it), and
  // never beyond them. The page reads as its uncompressed copy does.
  for (int32_t width : {6, 33}) {
    const int32_t height = 2;
    const size_t row = static_cast<size_t>((width + 1) / 2 * 4);
    std::vector<uint8_t> packed(row * height), coded(packed.size());
    for (size_t i = 0; i < packed.size(); ++i) packed[i] = static_cast<uint8_t>(i * 37 + 11);
    for (size_t i = 0; i < packed.size(); ++i) coded[i] = i % row < 3 ? packed[i] : uint8_t(packed[i] - packed[i - 3]);
    plat::TMemoryStream s;
    void* id = nullptr;
    IECompressTIFFLZW(coded.data(), static_cast<int32_t>(coded.size()), &s, id);
    IECompressTIFFLZW(nullptr, 0, &s, id);
    std::vector<uint8_t> strip(static_cast<size_t>(s.Size()));
    s.SetPosition(0);
    s.ReadBuffer(strip.data(), s.Size());
    auto lzw = Read(OneStripPage(width, height, 3, 5, 2, strip, true), false);
    auto plain = Read(OneStripPage(width, height, 3, 1, 1, packed, true), false);
    ASSERT_FALSE(plain->aborted) << width;
    EXPECT_FALSE(lzw->aborted) << width;
    EXPECT_EQ(AsRGB(lzw->bitmap), AsRGB(plain->bitmap)) << width;
  }
}

TEST(TIFFReader, DeflateStripsAreCheckedAgainstTheirChecksum) {
  // A strip of 4 rows of 8 grey pixels; the short streams hold 2 of them.
  // A stream that ends must carry the checksum of its bytes, whether it
  // ends early or with its rows: a byte changed on the way is damage that
  // only the checksum shows.
  std::vector<uint8_t> twoRows(16);
  for (size_t i = 0; i < twoRows.size(); ++i) twoRows[i] = static_cast<uint8_t>(10 * i);
  std::vector<uint8_t> good = StoredZlib(twoRows), bad = good;
  bad.back() ^= 1;
  std::vector<uint8_t> fourRows(twoRows);
  fourRows.resize(32, 7);
  std::vector<uint8_t> fullBad = StoredZlib(fourRows);
  fullBad.back() ^= 1;
  std::vector<uint8_t> changed = StoredZlib(fourRows), fourChanged(fourRows);
  changed[2 + 5 + 20] ^= 0x40;  // past the zlib header and the stored block's
  fourChanged[20] ^= 0x40;
  std::vector<uint8_t> sixRows(fourRows);
  sixRows.resize(48, 9);
  struct Case {
    const char* name;
    std::vector<uint8_t> strip;
    bool aborted;
    std::vector<uint8_t> grey;  // the rows read
  };
  std::vector<uint8_t> padded(twoRows);
  padded.resize(32, 0);
  const Case cases[] = {{"short, checksum right: the rest is zero", good, false, padded},
                        {"short, checksum wrong: refused", bad, true, twoRows},
                        {"whole, checksum wrong: refused, the rows read", fullBad, true, fourRows},
                        {"whole, a byte changed: refused, the rows read", changed, true, fourChanged},
                        {"longer than the strip: the strip's rows", StoredZlib(sixRows), false, fourRows}};
  for (const Case& c : cases) {
    auto r = Read(OneStripPage(8, 4, 1, 8, 1, c.strip), true);
    EXPECT_EQ(r->aborted, c.aborted) << c.name;
    ASSERT_EQ(r->bitmap.PixelFormat(), ie8g) << c.name;
    std::vector<uint8_t> got;
    for (int32_t y = 0; y < static_cast<int32_t>(c.grey.size() / 8); ++y) {
      auto* p = static_cast<const uint8_t*>(r->bitmap.ScanLine(y));
      got.insert(got.end(), p, p + 8);
    }
    EXPECT_EQ(got, c.grey) << c.name;
  }
}

TEST(TIFFReader, DeflateStripsOfFillOrder2) {
  // Fill order 2 reverses the bits of every stored byte, the compressed
  // ones included (as libtiff writes and reads them): the strip inflates
  // once its bytes are put back in order, for plain and predicted rows.
  std::vector<uint8_t> rows(5 * 3 * 4);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(37 * i + 11);
  std::vector<uint8_t> differences(rows);
  for (size_t i = differences.size() - 1; i >= 3; --i)
    if (i % 15 >= 3) differences[i] = static_cast<uint8_t>(rows[i] - rows[i - 3]);
  auto reversed = [](std::vector<uint8_t> v) {
    for (uint8_t& b : v) {
      uint8_t r = 0;
      for (int k = 0; k < 8; ++k) r = static_cast<uint8_t>(r | (((b >> k) & 1) << (7 - k)));
      b = r;
    }
    return v;
  };
  for (int32_t compression : {8, 32946})
    for (int32_t predictor : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "compression " << compression << " predictor " << predictor);
      const std::vector<uint8_t> strip = reversed(StoredZlib(predictor == 2 ? differences : rows));
      auto r = Read(OneStripPage(5, 4, 3, compression, predictor, strip, false, 2), false);
      EXPECT_FALSE(r->aborted);
      EXPECT_EQ(AsRGB(r->bitmap), rows);
    }
}

// The payload of the first APP1 segment of a JPEG.
std::vector<uint8_t> App1(const std::vector<uint8_t>& jpeg) {
  size_t i = 2;
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
    size_t len = (size_t{jpeg[i + 2]} << 8) | jpeg[i + 3];
    if (jpeg[i + 1] == 0xE1)
      return std::vector<uint8_t>(jpeg.begin() + static_cast<long>(i) + 4,
                                  jpeg.begin() + static_cast<long>(i + 2 + len));
    i += 2 + len;
  }
  return {};
}

TEST(TIFFReader, AFileCutShortIsAFailedOrPartialLoadAndSaysSo) {
  // Files whose directory comes after the pixels (as libtiff writes them)
  // lose it: nothing to show, and a failure, not an empty success.
  for (const char* name : {"rgb_lzw.tif", "rgb_none.tif", "bw_g4.tif"})
    for (const double part : {0.5, 0.9, 0.999}) {
      std::vector<uint8_t> file = tifftest::Fixture(name);
      ASSERT_FALSE(file.empty()) << name;
      file.resize(static_cast<size_t>(static_cast<double>(file.size()) * part));
      auto r = Read(file, false);
      EXPECT_TRUE(r->aborted) << name << " cut at " << part;
    }
  // The directory first, then one strip: what the stream holds is read, the
  // rest is missing and the load reports it.
  const int32_t width = 64, height = 40;
  std::vector<uint8_t> pixels(static_cast<size_t>(width * height * 3));
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 13 + i / 192);
  const std::vector<uint8_t> whole = OneStripPage(width, height, 3, 1, 1, pixels);
  auto full = Read(whole, false);
  ASSERT_FALSE(full->aborted);
  const std::vector<uint8_t> expected = AsRGB(full->bitmap);
  const size_t header = whole.size() - pixels.size();
  for (const double part : {0.5, 0.9, 0.999}) {
    SCOPED_TRACE(part);
    const size_t keep = static_cast<size_t>(static_cast<double>(pixels.size()) * part);
    auto r = Read(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(header + keep)), false);
    EXPECT_TRUE(r->aborted);
    ASSERT_EQ(r->bitmap.Height(), height);
    const size_t rowsHeld = keep / (width * 3);
    const std::vector<uint8_t> got = AsRGB(r->bitmap);
    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + static_cast<long>(rowsHeld * width * 3), got.begin()));
  }
}

TEST(TIFFReader, ASmallFileClaimingAHugeImageIsRefusedBeforeAllocating) {
  // A page of 9000 x 9000 RGB pixels (within the size limit) whose strip is a
  // few hundred bytes, or lies past the end: no compression makes such an
  // image out of so little, so nothing is allocated and nothing decoded.
  std::vector<uint8_t> strip(300);
  for (size_t i = 0; i < strip.size(); ++i) strip[i] = static_cast<uint8_t>(i * 7);
  for (const int32_t compression : {1, 5, 8, 32773}) {
    SCOPED_TRACE(compression);
    auto r = Read(OneStripPage(9000, 9000, 3, compression, 1, strip), false);
    EXPECT_TRUE(r->aborted);
    EXPECT_EQ(r->bitmap.Width(), 0);
  }
  std::vector<uint8_t> noStrip = OneStripPage(16, 16, 3, 1, 1, std::vector<uint8_t>(768, 9));
  noStrip.resize(noStrip.size() - 768);
  auto r = Read(noStrip, false);
  EXPECT_TRUE(r->aborted);
  EXPECT_EQ(r->bitmap.Width(), 0);
}

TEST(TIFFReader, ExifBlockOfACameraJpeg) {
  std::vector<uint8_t> app1 = App1(tifftest::Fixture("exif_photo.jpg"));
  ASSERT_FALSE(app1.empty());
  std::ifstream f(tifftest::DataPath("exif_photo.txt"));
  std::vector<std::string> v;
  for (std::string line; std::getline(f, line);) v.push_back(line);
  ASSERT_GE(v.size(), 21u);
  TIOParamsVals p;
  EXPECT_FALSE(IELoadEXIFFromBuffer(app1.data() + 1, static_cast<int32_t>(app1.size()) - 1, p));
  ASSERT_TRUE(IELoadEXIFFromBuffer(app1.data(), static_cast<int32_t>(app1.size()), p));
  EXPECT_TRUE(p.EXIF_HasEXIFData());
  EXPECT_EQ(p.EXIF_Orientation(), std::stoi(v[0]));
  EXPECT_EQ(p.TIFF_Orientation(), std::stoi(v[0]));
  EXPECT_EQ(p.EXIF_Make(), v[1]);
  EXPECT_EQ(p.EXIF_Model(), v[2]);
  EXPECT_EQ(p.EXIF_DateTimeOriginal(), v[3]);
  EXPECT_EQ(p.EXIF_DateTimeDigitized(), v[4]);
  EXPECT_EQ(p.EXIF_DateTime(), v[5]);
  EXPECT_NEAR(p.EXIF_ExposureTime(), std::stod(v[6]), 1e-9);
  EXPECT_NEAR(p.EXIF_FNumber(), std::stod(v[7]), 1e-9);
  EXPECT_EQ(p.EXIF_ISOSpeedRatings(0), std::stoi(v[8]));
  EXPECT_NEAR(p.EXIF_FocalLength(), std::stod(v[9]), 1e-9);
  EXPECT_EQ(p.EXIF_Flash(), std::stoi(v[10]));
  EXPECT_NEAR(p.EXIF_ExposureBiasValue(), std::stod(v[11]), 0.01);
  EXPECT_EQ(p.EXIF_UserComment(), v[12]);
  double lat = p.EXIF_GPSLatitudeDegrees() + p.EXIF_GPSLatitudeMinutes() / 60 + p.EXIF_GPSLatitudeSeconds() / 3600;
  double lon = p.EXIF_GPSLongitudeDegrees() + p.EXIF_GPSLongitudeMinutes() / 60 + p.EXIF_GPSLongitudeSeconds() / 3600;
  EXPECT_NEAR(lat, std::stod(v[13]), 1e-6);
  EXPECT_NEAR(lon, std::stod(v[14]), 1e-6);
  EXPECT_EQ(p.EXIF_GPSLatitudeRef(), v[15] + std::string(1, '\0'));
  EXPECT_EQ(p.EXIF_GPSLongitudeRef(), v[16] + std::string(1, '\0'));
  EXPECT_EQ(p.EXIF_GPSDestLatitudeRef(), v[17] + std::string(1, '\0'));
  EXPECT_EQ(p.EXIF_GPSDestLongitudeRef(), v[18] + std::string(1, '\0'));
  EXPECT_NEAR(p.EXIF_GPSAltitude(), std::stod(v[19]), 1e-9);
  EXPECT_EQ(p.DpiX(), std::stoi(v[20]));
  // The thumbnail (16 x 12, red), turned upright for orientation 6.
  ASSERT_NE(p.EXIF_Bitmap(), nullptr);
  EXPECT_EQ(p.EXIF_Bitmap()->Width(), 12);
  EXPECT_EQ(p.EXIF_Bitmap()->Height(), 16);
  if (!p.EXIF_Bitmap()->IsEmpty()) {
    TRGB c = p.EXIF_Bitmap()->GetPixels(5, 5);
    EXPECT_GT(c.r, 240);
    EXPECT_LT(c.g, 15);
    EXPECT_LT(c.b, 15);
  }
  // The tagged fields that received values are listed.
  const auto& tags = p.EXIF_Tags();
  for (int32_t t : {33434, 33437, 37385, 37386}) EXPECT_NE(std::find(tags.begin(), tags.end(), t), tags.end()) << t;
}

}  // namespace
