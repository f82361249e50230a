// The TIFF writer checked by independent readers: every compression and
// layout read back by libtiff (tiffinfo, tiff2rgba, tiffcmp) and ImageMagick,
// the directory's tags as tiffdump lists them, strips, insertion of pages,
// page removal and EXIF injection.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/formats/tiff/tiffread.h"
#include "imaging/formats/tiff/tiffwrite.h"
#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/iemask.h"
#include "tests/formats/tiff/tiffsupport.h"
#include "tests/formats/tiff/writersupport.h"

using namespace ie;
using namespace tiffwtest;

namespace {

struct Case {
  const char* name;
  TIEPixelFormat format;
  int32_t bits, samples;
  TIOTIFFCompression compression;
  const char* tiffinfoCompression;  // as tiffinfo names it
  int32_t tolerance;                // mean difference of a lossy page
};

TEST(TIFFWriter, EveryCompressionReadsBackInLibtiffAndImageMagick) {
  const Case cases[] = {
      {"rgb_none", ie24RGB, 8, 3, ioTIFF_UNCOMPRESSED, "None", 0},
      {"rgb_lzw", ie24RGB, 8, 3, ioTIFF_LZW, "LZW", 0},
      {"rgb_packbits", ie24RGB, 8, 3, ioTIFF_PACKBITS, "PackBits", 0},
      {"rgb_zip", ie24RGB, 8, 3, ioTIFF_ZIP, "AdobeDeflate", 0},
      {"rgb_deflate", ie24RGB, 8, 3, ioTIFF_DEFLATE, "AdobeDeflate", 0},
      {"rgb_jpeg", ie24RGB, 8, 3, ioTIFF_JPEG, "JPEG", 6},
      {"bw_none", ie1g, 1, 1, ioTIFF_UNCOMPRESSED, "None", 0},
      {"bw_mh", ie1g, 1, 1, ioTIFF_CCITT1D, "CCITT RLE", 0},
      {"bw_g3", ie1g, 1, 1, ioTIFF_G3FAX1D, "CCITT Group 3", 0},
      {"bw_g3_2d", ie1g, 1, 1, ioTIFF_G3FAX2D, "CCITT Group 3", 0},
      {"bw_g4", ie1g, 1, 1, ioTIFF_G4FAX, "CCITT Group 4", 0},
      {"bw_lzw", ie1g, 1, 1, ioTIFF_LZW, "LZW", 0},
      {"bw_packbits", ie1g, 1, 1, ioTIFF_PACKBITS, "PackBits", 0},
      {"grey_lzw", ie8g, 8, 1, ioTIFF_LZW, "LZW", 0},
      {"grey_jpeg", ie8g, 8, 1, ioTIFF_JPEG, "JPEG", 6},
      {"rgb_oldjpeg", ie24RGB, 8, 3, ioTIFF_OLDJPEG, "JPEG", 6},
      {"grey16_zip", ie16g, 16, 1, ioTIFF_ZIP, "AdobeDeflate", 0},
      {"pal4_packbits", ie24RGB, 4, 1, ioTIFF_PACKBITS, "PackBits", 0},
      {"pal8_lzw", ie24RGB, 8, 1, ioTIFF_LZW, "LZW", 0},
      {"rgb48_lzw", ie48RGB, 16, 3, ioTIFF_LZW, "LZW", 0},
      {"cmyk_lzw", ieCMYK, 8, 4, ioTIFF_LZW, "LZW", 0},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The palette cases use an image of 16 colours, so the palette is exact.
    TIEBitmap bmp;
    MakeImage(bmp, c.format, 67, 45, std::string(c.name).starts_with("pal"));
    TIOParamsVals params;
    params.SetBitsPerSample(c.bits);
    params.SetSamplesPerPixel(c.samples);
    params.SetTIFF_Compression(c.compression);
    if (c.format == ie1g) params.SetTIFF_PhotometInterpret(ioTIFF_WHITEISZERO);
    const std::string path = dir.Path(std::string(c.name) + ".tif");
    ASSERT_EQ(WriteTIFF(path, &bmp, params), 1);
    // libtiff reads the file without complaint and converts it.
    const std::string info = Shell("tiffinfo -D " + path + " 2>&1");
    EXPECT_EQ(info.find("rror"), std::string::npos) << info;
    EXPECT_EQ(info.find("arning"), std::string::npos) << info;
    EXPECT_NE(info.find(std::string("Compression Scheme: ") + c.tiffinfoCompression), std::string::npos) << info;
    EXPECT_EQ(std::system(("tiff2rgba " + path + " " + dir.Path("rgba.tif") + " 2>/dev/null").c_str()), 0);
    // ImageMagick's picture equals the bitmap's.
    if (c.format == ie48RGB) {
      EXPECT_EQ(MaxDiff(Shell("convert " + path + " -depth 16 -endian MSB rgb:-"), RGB16(bmp)), 0);
    } else if (c.format == ieCMYK) {
      EXPECT_EQ(MaxDiff(Shell("convert " + path + " -depth 8 cmyk:-"), Inks(bmp)), 0);
    } else if (c.format == ie16g) {
      EXPECT_EQ(MaxDiff(Shell("convert " + path + " -depth 16 -endian MSB gray:-"), Grey16(bmp)), 0);
    } else if (c.tolerance > 0) {
      EXPECT_LE(MeanDiff(Shell("convert " + path + " -depth 8 rgb:-"), RGB8(bmp)), c.tolerance);
    } else {
      EXPECT_EQ(MaxDiff(Shell("convert " + path + " -depth 8 rgb:-"), RGB8(bmp)), 0);
    }
    // Our reader agrees, in the bitmap's own format.
    TIEBitmap back;
    ASSERT_TRUE(ReadTIFF(path, back, true));
    if (c.format != ie24RGB) {
      EXPECT_EQ(back.PixelFormat(), c.format);
    }
    if (c.format == ieCMYK) {
      EXPECT_EQ(Inks(back), Inks(bmp));
    } else if (c.tolerance > 0) {
      EXPECT_LE(MeanDiff(RGB8(back), RGB8(bmp)), c.tolerance);
    } else {
      EXPECT_EQ(MaxDiff(RGB8(back), RGB8(bmp)), 0);
    }
  }
  // libtiff sees the same pixels in every lossless RGB and bilevel file (the
  // listing names differing tags, then differing samples).
  for (const char* f : {"rgb_lzw", "rgb_packbits", "rgb_zip"}) {
    const std::string diff = Shell("tiffcmp -t " + dir.Path("rgb_none.tif") + " " + dir.Path(std::string(f) + ".tif"));
    EXPECT_EQ(diff.find("differ"), std::string::npos) << f << diff;
  }
  for (const char* f : {"bw_mh", "bw_g3", "bw_g3_2d", "bw_g4", "bw_lzw", "bw_packbits"}) {
    const std::string diff = Shell("tiffcmp -t " + dir.Path("bw_none.tif") + " " + dir.Path(std::string(f) + ".tif"));
    EXPECT_EQ(diff.find("differ"), std::string::npos) << f << diff;
  }
}

// Compression codes as libtiff knows them: a grey page asked for JPEG was
// written uncompressed without a word; one asked for old-style JPEG (6) was
// written in a form libtiff decodes with colours off and tiffcp refuses to
// copy ("Can't copy/convert subsampled image"); ZIP and Deflate took the
// legacy code 32946 where 8 is the registered one. Grey JPEG is grey JPEG
// now (7), old-style requests are written new-style (7), as libtiff
// advises, and Deflate is 8; tiffcp copies each without a word, and our
// reader decodes what libtiff decodes.
TEST(TIFFWriter, CompressionCodesAreTheOnesLibtiffKnows) {
  TempDir dir;
  struct {
    const char* name;
    TIEPixelFormat format;
    int32_t bits, samples;
    TIOTIFFCompression compression;
    const char *code, *photometric, *samplesTag;
  } cases[] = {{"grey_jpeg", ie8g, 8, 1, ioTIFF_JPEG, "7", "1", "1"},
               {"grey16_jpeg", ie16g, 16, 1, ioTIFF_JPEG, "7", "1", "1"},
               {"old_jpeg", ie24RGB, 8, 3, ioTIFF_OLDJPEG, "7", "6", "3"},
               {"zip", ie24RGB, 8, 3, ioTIFF_ZIP, "8", "2", "3"},
               {"deflate", ie16g, 16, 1, ioTIFF_DEFLATE, "8", "1", "1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap bmp;
    MakeImage(bmp, c.format, 64, 48, false);
    TIOParamsVals params;
    params.SetBitsPerSample(c.bits);
    params.SetSamplesPerPixel(c.samples);
    params.SetTIFF_Compression(c.compression);
    const std::string path = dir.Path(std::string(c.name) + ".tif");
    ASSERT_EQ(WriteTIFF(path, &bmp, params), 1);
    const Tags t = Dump(path);
    EXPECT_EQ(t.at(259), c.code);
    EXPECT_EQ(t.at(262), c.photometric);
    EXPECT_EQ(t.at(277), c.samplesTag);
    EXPECT_EQ(Shell("tiffinfo -D " + path + " 2>&1 >/dev/null"), "");
    EXPECT_EQ(Shell("tiffcp " + path + " " + dir.Path("copy.tif") + " 2>&1"), "");
    // Our decoding is libtiff's (through ImageMagick), to the level.
    TIEBitmap back;
    ASSERT_TRUE(ReadTIFF(path, back, false));
    if (c.format == ie16g && c.compression == ioTIFF_DEFLATE) {
      EXPECT_EQ(MaxDiff(Shell("convert " + path + " -depth 16 -endian MSB gray:-"), Grey16(bmp)), 0);
    } else {
      EXPECT_EQ(MaxDiff(Shell("convert " + path + " -depth 8 rgb:-"), RGB8(back)), 0);
    }
  }
}

TEST(TIFFWriter, AlphaStripsAndTagsAsTiffdumpListsThem) {
  TempDir dir;
  // RGB with alpha, LZW: four samples of 8 bits, ExtraSamples 2
  // (unassociated), no predictor; ImageMagick reads colours and alpha back.
  TIEBitmap rgba;
  MakeImage(rgba, ie24RGB, 30, 20, false);
  TIEBitmap* a = rgba.AlphaChannel();
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 30; ++x) static_cast<uint8_t*>(a->ScanLine(y))[x] = static_cast<uint8_t>(x * 8);
  a->SetFull(false);
  TIOParamsVals p;
  p.SetTIFF_Compression(ioTIFF_LZW);
  p.SetTIFF_PageName("title");
  p.SetTIFF_DocumentName("abc");
  ASSERT_EQ(WriteTIFF(dir.Path("rgba.tif"), &rgba, p), 1);
  const Tags t = Dump(dir.Path("rgba.tif"));
  EXPECT_EQ(t.at(277), "4");
  EXPECT_EQ(t.at(258), "8 8 8 8");
  EXPECT_EQ(t.at(338), "2");  // unassociated: the colours are not premultiplied
  EXPECT_EQ(t.count(317), 0u);
  EXPECT_EQ(t.at(269), "abc\\0") << "3 characters are stored inline with their NUL";
  EXPECT_EQ(t.at(285), "title\\0") << "5 characters out of line with their NUL";
  const std::string alpha = Shell("convert " + dir.Path("rgba.tif") + " -alpha extract -depth 8 gray:-");
  ASSERT_EQ(alpha.size(), 600u);
  EXPECT_EQ(static_cast<uint8_t>(alpha[29]), 29 * 8);
  EXPECT_EQ(MaxDiff(Shell("convert " + dir.Path("rgba.tif") + " -alpha off -depth 8 rgb:-"), RGB8(rgba)), 0);
  // The same image with Deflate keeps its alpha as well, and ImageMagick
  // reads it back.
  p.SetTIFF_Compression(ioTIFF_ZIP);
  ASSERT_EQ(WriteTIFF(dir.Path("rgba_zip.tif"), &rgba, p), 1);
  const Tags z = Dump(dir.Path("rgba_zip.tif"));
  EXPECT_EQ(z.at(277), "4");
  EXPECT_EQ(z.at(338), "2");
  const std::string zipAlpha = Shell("convert " + dir.Path("rgba_zip.tif") + " -alpha extract -depth 8 gray:-");
  ASSERT_EQ(zipAlpha.size(), 600u);
  EXPECT_EQ(static_cast<uint8_t>(zipAlpha[29]), 29 * 8);
  // With JPEG the alpha goes with the colours as a four-component JPEG of
  // photometric RGB: libtiff decodes the samples (red, green, blue, alpha,
  // near the picture's), converts the page, and ImageMagick reads the alpha;
  // our reader takes back exactly what libtiff decodes.
  p.SetTIFF_Compression(ioTIFF_JPEG);
  p.SetTIFF_JPEGQuality(95);
  const std::string jpeg = dir.Path("rgba_jpeg.tif");
  ASSERT_EQ(WriteTIFF(jpeg, &rgba, p), 1);
  const Tags j = Dump(jpeg);
  EXPECT_EQ(j.at(259), "7");
  EXPECT_EQ(j.at(262), "2");
  EXPECT_EQ(j.at(277), "4");
  EXPECT_EQ(j.at(258), "8 8 8 8");
  EXPECT_EQ(j.at(338), "2");
  EXPECT_EQ(std::system(("tiff2rgba " + jpeg + " " + dir.Path("rgba_jpeg_2rgba.tif") + " 2>/dev/null").c_str()), 0);
  ASSERT_EQ(std::system(("tiffcp -c none " + jpeg + " " + dir.Path("rgba_jpeg_raw.tif") + " 2>/dev/null").c_str()), 0);
  const std::string libtiff = Shell("convert " + dir.Path("rgba_jpeg_raw.tif") + " -depth 8 rgba:-");
  ASSERT_EQ(libtiff.size(), 2400u);
  std::string want;
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 30; ++x) {
      const TRGB c = rgba.GetPixels(x, y);
      want += {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b), static_cast<char>(x * 8)};
    }
  EXPECT_LE(MaxDiff(libtiff, want), 12);
  const std::string jpegAlpha = Shell("convert " + jpeg + " -alpha extract -depth 8 gray:-");
  ASSERT_EQ(jpegAlpha.size(), 600u);
  EXPECT_NEAR(static_cast<uint8_t>(jpegAlpha[29]), 29 * 8, 4);
  {
    InstallCodecs();
    auto s = tifftest::Stream(tifftest::ReadFile(jpeg));
    TIOParamsVals rp;
    std::atomic<bool> abort{false};
    TProgressRec progress;
    progress.Aborting = &abort;
    std::unique_ptr<TIEMask> mask;
    int32_t pages = 0;
    TIEBitmap back;
    IEDecodeTIFF(&back, s.get(), pages, &rp, progress, false, mask, true, false, false, false);
    ASSERT_FALSE(abort);
    ASSERT_TRUE(mask);
    std::string ours;
    for (int32_t y = 0; y < 20; ++y)
      for (int32_t x = 0; x < 30; ++x) {
        const TRGB c = back.GetPixels(x, y);
        ours += {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b),
                 static_cast<char>(static_cast<uint8_t*>(mask->GetScanLine(y))[x])};
      }
    EXPECT_EQ(MaxDiff(ours, libtiff), 0);
  }
  // Strips of about 512 KB: 1000 rows of 2000 bytes give three strips of 333
  // rows and one of 1; Deflate and JPEG one strip.
  TIEBitmap big;
  big.Allocate(666, 1000, ie24RGB);
  ASSERT_EQ(big.RowLen(), 2000);
  big.Fill(0);
  TIOParamsVals none;
  ASSERT_EQ(WriteTIFF(dir.Path("big.tif"), &big, none), 1);
  const Tags b = Dump(dir.Path("big.tif"));
  EXPECT_EQ(b.at(278), "333");
  EXPECT_EQ(Count(b.at(273)), 4);
  for (TIOTIFFCompression c : {ioTIFF_ZIP, ioTIFF_JPEG}) {
    TIOParamsVals one;
    one.SetTIFF_Compression(c);
    ASSERT_EQ(WriteTIFF(dir.Path("one.tif"), &big, one), 1);
    const Tags o = Dump(dir.Path("one.tif"));
    EXPECT_EQ(o.at(278), "1000");
    EXPECT_EQ(Count(o.at(273)), 1);
  }
  // A 24-bit image asked for Group 4 is written uncompressed; a 1-bit one
  // with fill order 2 keeps it and white as 0.
  TIOParamsVals g4;
  g4.SetTIFF_Compression(ioTIFF_G4FAX);
  ASSERT_EQ(WriteTIFF(dir.Path("g4rgb.tif"), &rgba, g4), 1);
  EXPECT_EQ(Dump(dir.Path("g4rgb.tif")).at(259), "1");
  TIEBitmap bw;
  MakeImage(bw, ie1g, 40, 30, false);
  TIOParamsVals g4bw;
  g4bw.SetBitsPerSample(1);
  g4bw.SetSamplesPerPixel(1);
  g4bw.SetTIFF_Compression(ioTIFF_G4FAX);
  g4bw.SetTIFF_FillOrder(2);
  ASSERT_EQ(WriteTIFF(dir.Path("g4.tif"), &bw, g4bw), 1);
  const Tags f = Dump(dir.Path("g4.tif"));
  EXPECT_EQ(f.at(259), "4");
  EXPECT_EQ(f.at(262), "0");
  EXPECT_EQ(f.at(266), "2");
  EXPECT_EQ(MaxDiff(Shell("convert " + dir.Path("g4.tif") + " -depth 8 rgb:-"), RGB8(bw)), 0);
}

// Pages go where the index says, into files of either byte order: a
// big-endian file (libtiff's tiffcp -B of ours) refused every insertion. It
// is now rebuilt in its own byte order with the page among the others, the
// page's 16-bit samples big-endian like the rest of the file.
TEST(TIFFWriter, PagesAreInsertedWhereTheIndexSays) {
  TempDir dir;
  // A file of two pages of widths 10 and 20; a page of width 30 inserted at
  // 0, in the middle, and with an index beyond the pages (at the end).
  struct {
    int32_t index;
    const char* widths;
  } cases[] = {{0, "30 10 20"}, {1, "10 30 20"}, {9, "10 20 30"}, {-1, "10 20 30"}};
  // The inserted page: 8-bit RGB, 16-bit grey and 48-bit RGB.
  const TIEPixelFormat formats[] = {ie24RGB, ie16g, ie48RGB};
  for (const bool big : {false, true})
    for (const auto& c : cases)
      for (const TIEPixelFormat format : formats) {
        SCOPED_TRACE(std::string(big ? "MM " : "II ") + std::to_string(c.index) + " " + std::to_string(format));
        plat::TMemoryStream s;
        TIEBitmap p1, p2, p3;
        MakeImage(p1, ie24RGB, 10, 5, false);
        MakeImage(p2, ie24RGB, 20, 5, false);
        MakeImage(p3, format, 30, 5, false);
        TIOParamsVals a, b, n;
        TProgressRec progress;
        a.SetTIFF_Compression(ioTIFF_LZW);
        ASSERT_EQ(IEEncodeTIFF(&s, false, &p1, a, progress), 1);
        s.SetPosition(0);
        b.SetImageIndex(1);
        ASSERT_EQ(IEEncodeTIFF(&s, true, &p2, b, progress), 2);
        const std::string path = dir.Path("pages.tif");
        SaveStream(s, path);
        if (big) {
          ASSERT_EQ(std::system(("tiffcp -B " + path + " " + path + ".mm && mv " + path + ".mm " + path).c_str()), 0);
          s.Clear();
          const std::vector<uint8_t> mm = tifftest::ReadFile(path);
          s.WriteBuffer(mm.data(), static_cast<int64_t>(mm.size()));
        }
        s.SetPosition(0);
        n.SetImageIndex(c.index);
        n.SetTIFF_Compression(ioTIFF_LZW);
        if (format == ie16g) n.SetBitsPerSample(16), n.SetSamplesPerPixel(1);
        if (format == ie48RGB) n.SetBitsPerSample(16), n.SetSamplesPerPixel(3);
        std::atomic<bool> abort{false};
        progress.Aborting = &abort;
        ASSERT_EQ(IEEncodeTIFF(&s, true, &p3, n, progress), 3);
        EXPECT_FALSE(abort);
        SaveStream(s, path);
        EXPECT_EQ(std::string(static_cast<const char*>(s.Memory()), 2), big ? "MM" : "II");
        EXPECT_EQ(Shell("tiffinfo " + path + " 2>&1 | grep 'Image Width' | sed 's/.*Width: \\([0-9]*\\).*/\\1/' | xargs"),
                  std::string(c.widths) + "\n");
        const std::string info = Shell("tiffinfo -D " + path + " 2>&1 >/dev/null");
        EXPECT_EQ(info, "");
        EXPECT_EQ(Shell("tiffcp " + path + " " + path + ".copy 2>&1"), "");
        // The pages' pixels, the inserted one's at 16 bits where it has them.
        const int32_t at = std::string(c.widths).find("30") / 3;
        const std::string page = " " + path + "[" + std::to_string(at) + "]";
        if (format == ie16g)
          EXPECT_EQ(MaxDiff(Shell("convert" + page + " -depth 16 -endian MSB gray:-"), Grey16(p3)), 0);
        else if (format == ie48RGB)
          EXPECT_EQ(MaxDiff(Shell("convert" + page + " -depth 16 -endian MSB rgb:-"), RGB16(p3)), 0);
        else
          EXPECT_EQ(MaxDiff(Shell("convert" + page + " -depth 8 rgb:-"), RGB8(p3)), 0);
        const int32_t first = at == 0 ? 1 : 0;
        EXPECT_EQ(MaxDiff(Shell("convert " + path + "[" + std::to_string(first) + "] -depth 8 rgb:-"), RGB8(p1)), 0);
        // Our reader sees the same 16-bit samples.
        if (format != ie24RGB) {
          TIEBitmap back;
          ASSERT_TRUE(ReadTIFF(path, back, true, at));
          ASSERT_EQ(back.PixelFormat(), format);
          EXPECT_EQ(format == ie16g ? Grey16(back) : RGB16(back), format == ie16g ? Grey16(p3) : RGB16(p3));
        }
      }
  // Insertion into something that is not a TIFF: refused, nothing written.
  plat::TMemoryStream other;
  const uint8_t junk[8] = {'X', 'X', 0, 42, 0, 0, 0, 0};
  other.WriteBuffer(junk, 8);
  other.SetPosition(0);
  std::atomic<bool> abort{false};
  TProgressRec progress;
  progress.Aborting = &abort;
  TIEBitmap p;
  MakeImage(p, ie24RGB, 4, 4, false);
  TIOParamsVals n;
  EXPECT_EQ(IEEncodeTIFF(&other, true, &p, n, progress), 0);
  EXPECT_TRUE(abort);
  EXPECT_EQ(other.Size(), 8);
}

TEST(TIFFWriter, AShortWriteStopsThePage) {
  // A stream that takes only 100 bytes: the abort flag is set and no
  // directory follows.
  LimitedStream s(100);
  TIEBitmap bmp;
  MakeImage(bmp, ie24RGB, 50, 50, false);
  TIOParamsVals p;
  std::atomic<bool> abort{false};
  TProgressRec progress;
  progress.Aborting = &abort;
  IEEncodeTIFF(&s, false, &bmp, p, progress);
  EXPECT_TRUE(abort);
  EXPECT_LE(s.Size(), 100);
}

}  // namespace

TEST(TIFFWriter, ConversionsBetweenBilevelAndColourKeepTheImageSize) {
  // A one-colour picture asked for as bilevel (not two colours: converted),
  // and a bilevel picture asked for as 8-bit RGB.
  TempDir dir;
  TIEBitmap one;
  one.Allocate(6, 4, ie24RGB);
  one.Fill(0xFFFFFF);
  TIEBitmap bw;
  bw.Allocate(5, 3, ie1g);
  bw.Fill(0);
  struct {
    TIEBitmap* image;
    int32_t bits, samples;
    const char* size;
  } cases[] = {{&one, 1, 1, "6x4"}, {&bw, 8, 3, "5x3"}};
  for (const auto& c : cases) {
    plat::TMemoryStream s;
    TIOParamsVals p;
    p.SetBitsPerSample(c.bits);
    p.SetSamplesPerPixel(c.samples);
    TProgressRec progress;
    ASSERT_EQ(IEEncodeTIFF(&s, false, c.image, p, progress), 1);
    const std::string path = dir.Path("converted.tif");
    SaveStream(s, path);
    EXPECT_EQ(Shell("identify -format '%wx%h' " + path + " 2>&1"), c.size);
  }
}

TEST(TIFFWriter, EveryBitmapFormatInEveryLayoutMakesAFileLibtiffReads) {
  // Bitmaps whose rows do not hold the layout asked for (one sample where
  // RGB, CMYK or CIELab take three or four; formats the rows are not written
  // from) and compressions that cannot hold the bitmap's samples (JPEG of 1
  // or 16 bits): libtiff reads the file without complaint, and ImageMagick's
  // picture is the bitmap's (within JPEG's loss).
  TIEBitmap grey, grey16, palette, rgb32, bw, rgb48, rgb;
  MakeImage(grey, ie8g, 37, 23, false);
  MakeImage(grey16, ie16g, 37, 23, false);
  MakeImage(bw, ie1g, 37, 23, false);
  MakeImage(rgb48, ie48RGB, 37, 23, false);
  MakeImage(rgb, ie24RGB, 37, 23, false);
  palette.Allocate(37, 23, ie8p);
  for (int32_t i = 0; i < 16; ++i) palette.SetPalette(i, TRGB{uint8_t(i * 16), uint8_t(255 - i * 9), uint8_t(i * 77)});
  for (int32_t y = 0; y < 23; ++y)
    for (int32_t x = 0; x < 37; ++x) static_cast<uint8_t*>(palette.ScanLine(y))[x] = static_cast<uint8_t>((x + y) % 16);
  rgb32.Allocate(37, 23, ie32RGB);
  for (int32_t y = 0; y < 23; ++y)
    for (int32_t x = 0; x < 37; ++x) {
      auto* p = static_cast<uint8_t*>(rgb32.ScanLine(y)) + 4 * x;
      std::memcpy(p, static_cast<uint8_t*>(rgb.ScanLine(y)) + 3 * x, 3);
      p[3] = 255;
    }
  struct Case {
    const char* name;
    TIEBitmap* image;
    int32_t bits, samples;
    TIOTIFFPhotometInterpret photometric;
    TIOTIFFCompression compression;
    const char* tiffinfoCompression;
    int32_t tolerance;     // mean difference; -1: pixels not compared (CMYK)
    std::string expected;  // the picture; empty: the image's own
  };
  const Case cases[] = {
      {"grey as RGB, LZW", &grey, 8, 3, ioTIFF_RGB, ioTIFF_LZW, "LZW", 0, ""},
      {"grey as RGB, Deflate", &grey, 8, 3, ioTIFF_RGB, ioTIFF_ZIP, "AdobeDeflate", 0, ""},
      {"16-bit grey as RGB", &grey16, 8, 3, ioTIFF_RGB, ioTIFF_UNCOMPRESSED, "None", 0, ""},
      {"palette as RGB, PackBits", &palette, 8, 3, ioTIFF_RGB, ioTIFF_PACKBITS, "PackBits", 0, ""},
      {"grey as CMYK", &grey, 8, 4, ioTIFF_CMYK, ioTIFF_UNCOMPRESSED, "None", -1, ""},
      {"32-bit RGB, LZW", &rgb32, 8, 3, ioTIFF_RGB, ioTIFF_LZW, "LZW", 0, RGB8(rgb)},
      {"bilevel, JPEG asked", &bw, 1, 1, ioTIFF_WHITEISZERO, ioTIFF_JPEG, "None", 0, ""},
      {"48-bit RGB, JPEG", &rgb48, 16, 3, ioTIFF_RGB, ioTIFF_JPEG, "JPEG", 6, ""},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIOParamsVals params;
    params.SetBitsPerSample(c.bits);
    params.SetSamplesPerPixel(c.samples);
    params.SetTIFF_PhotometInterpret(c.photometric);
    params.SetTIFF_Compression(c.compression);
    const std::string path = dir.Path("page.tif");
    ASSERT_EQ(WriteTIFF(path, c.image, params), 1);
    const std::string info = Shell("tiffinfo -D " + path + " 2>&1");
    EXPECT_EQ(info.find("rror"), std::string::npos) << info;
    EXPECT_EQ(info.find("arning"), std::string::npos) << info;
    EXPECT_EQ(info.find("Sorry"), std::string::npos) << info;
    EXPECT_NE(info.find(std::string("Compression Scheme: ") + c.tiffinfoCompression), std::string::npos) << info;
    if (c.tolerance < 0) continue;
    const std::string expected = c.expected.empty() ? RGB8(*c.image) : c.expected;
    EXPECT_LE(MeanDiff(Shell("convert " + path + " -depth 8 rgb:-"), expected), c.tolerance);
    TIEBitmap back;
    ASSERT_TRUE(ReadTIFF(path, back, false));
    EXPECT_LE(MeanDiff(RGB8(back), expected), c.tolerance);
  }
  // CIELab pages are written without the predictor: their rows are not
  // differences. The compressed page shows what the uncompressed one shows.
  TIOParamsVals lab;
  lab.SetBitsPerSample(8);
  lab.SetSamplesPerPixel(3);
  lab.SetTIFF_PhotometInterpret(ioTIFF_CIELAB);
  lab.SetTIFF_Compression(ioTIFF_UNCOMPRESSED);
  ASSERT_EQ(WriteTIFF(dir.Path("lab.tif"), &rgb, lab), 1);
  lab.SetTIFF_Compression(ioTIFF_LZW);
  ASSERT_EQ(WriteTIFF(dir.Path("lab_lzw.tif"), &rgb, lab), 1);
  EXPECT_EQ(Dump(dir.Path("lab_lzw.tif")).count(317), 0u);
  EXPECT_EQ(MaxDiff(Shell("convert " + dir.Path("lab_lzw.tif") + " -depth 8 rgb:-"),
                    Shell("convert " + dir.Path("lab.tif") + " -depth 8 rgb:-")),
            0);
}
