// The JPEG reader against djpeg's decodes of the same files (the same
// library, so exact), scaled decodes, colour spaces, parameters and markers,
// progress and abort, damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/io/iccprofile.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/jpegmarkers.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/libinit.h"
#include "jpegtest.h"
#include "tests/support/chunkstream.h"

using namespace ie;
using namespace jpegtest;

namespace {

TEST(JPEGRead, MatchesDjpegExactly) {
  struct {
    const char* file;
    TIOJPEGScale scale;
    TIOJPEGDctMethod dct;
    bool native;
    const char* expected;
    TIEPixelFormat format;
    int used;
  } cases[] = {
      {"baseline.jpg", ioJPEG_FULLSIZE, ioJPEG_ISLOW, false, "baseline.ppm", ie24RGB, 1},
      {"baseline.jpg", ioJPEG_HALF, ioJPEG_ISLOW, false, "baseline_1_2.ppm", ie24RGB, 2},
      {"baseline.jpg", ioJPEG_QUARTER, ioJPEG_ISLOW, false, "baseline_1_4.ppm", ie24RGB, 4},
      {"baseline.jpg", ioJPEG_EIGHTH, ioJPEG_ISLOW, false, "baseline_1_8.ppm", ie24RGB, 8},
      {"baseline.jpg", ioJPEG_FULLSIZE, ioJPEG_IFAST, false, "baseline_fast.ppm", ie24RGB, 1},
      {"progressive.jpg", ioJPEG_FULLSIZE, ioJPEG_ISLOW, false, "progressive.ppm", ie24RGB, 1},
      {"progressive.jpg", ioJPEG_EIGHTH, ioJPEG_ISLOW, false, "progressive_1_8.ppm", ie24RGB, 8},
      {"grey.jpg", ioJPEG_FULLSIZE, ioJPEG_ISLOW, false, "grey.pgm", ie24RGB, 1},
      {"grey.jpg", ioJPEG_FULLSIZE, ioJPEG_ISLOW, true, "grey.pgm", ie8g, 1},
      {"rgb.jpg", ioJPEG_FULLSIZE, ioJPEG_ISLOW, false, "rgb.ppm", ie24RGB, 1},  // RGB colour space
      {"offset100.jpg", ioJPEG_FULLSIZE, ioJPEG_ISLOW, false, "baseline.ppm", ie24RGB, 1},
  };
  for (auto c : cases) {
    SCOPED_TRACE(std::string(c.file) + " -> " + c.expected);
    TIEBitmap bmp;
    TIOParamsVals params;
    params.SetJPEG_Scale(c.scale);
    params.SetJPEG_DCTMethod(c.dct);
    const Decoded d = DecodeFile(c.file, bmp, params, false, c.native);
    ASSERT_FALSE(d.aborted);
    EXPECT_EQ(bmp.PixelFormat(), c.format);
    EXPECT_EQ(params.JPEG_Scale_Used(), c.used);
    EXPECT_EQ(d.rows, bmp.Height());
    EXPECT_EQ(params.OriginalWidth(), 61);
    EXPECT_EQ(params.OriginalHeight(), 37);
    EXPECT_EQ(params.Width(), bmp.Width());
    ExpectEqualsPnm(bmp, ParsePnm(ReadBytes(DataPath(c.expected))));
  }
}

// The rows libjpeg writes straight into the bitmap (several at a time, from
// the bytes of a memory stream in place) are those of the row-by-row decode
// through a copying stream: every colour space, 4:2:0 data (two rows a
// step), a row limit that ends inside a step, data cut short, and a file
// that starts after other bytes.
TEST(JPEGRead, InPlaceAndCopiedStreamsGiveTheSameRows) {
  struct {
    const char* file;
    bool native;
    int32_t maxRows;
    size_t cut;  // bytes taken off the end
  } cases[] = {
      {"baseline.jpg", false, -1, 0}, {"baseline.jpg", false, 5, 0},   {"baseline.jpg", false, -1, 300},
      {"progressive.jpg", false, -1, 0}, {"grey.jpg", true, -1, 0},    {"grey.jpg", false, 3, 0},
      {"rgb.jpg", false, -1, 0},        {"cmyk.jpg", true, -1, 0},     {"cmyk.jpg", false, -1, 0},
      {"offset100.jpg", false, 7, 0},
  };
  for (auto c : cases) {
    SCOPED_TRACE(std::string(c.file) + " rows " + std::to_string(c.maxRows) + " cut " + std::to_string(c.cut));
    Bytes file = ReadBytes(DataPath(c.file));
    file.resize(file.size() - c.cut);
    TMemoryStream memory;
    Fill(memory, file);
    testsupport::TChunkStream copied(file, 1000);
    TIEBitmap a, b;
    TIOParamsVals pa, pb;
    const Decoded da = Decode(&memory, a, pa, false, c.maxRows, c.native);
    const Decoded db = Decode(&copied, b, pb, false, c.maxRows, c.native);
    // Data cut short fail the read; the rows decoded stay, the same both ways.
    ASSERT_EQ(da.aborted, c.cut > 0);
    ASSERT_EQ(db.aborted, c.cut > 0);
    EXPECT_EQ(da.rows, db.rows);
    EXPECT_EQ(da.rows, c.maxRows < 0 ? a.Height() : c.maxRows);
    EXPECT_EQ(pa.JPEG_WarningTot(), pb.JPEG_WarningTot());
    EXPECT_EQ(pa.JPEG_WarningTot() > 0, c.cut > 0);
    ASSERT_EQ(a.PixelFormat(), b.PixelFormat());
    ASSERT_EQ(a.Width(), b.Width());
    ASSERT_EQ(a.Height(), b.Height());
    for (int32_t y = 0; y < a.Height(); ++y)
      ASSERT_EQ(std::memcmp(a.GetScanLine(y), b.GetScanLine(y), static_cast<size_t>(a.RowLen())), 0) << "row " << y;
    EXPECT_EQ(memory.Position(), memory.Size());
  }
}

TEST(JPEGRead, ColourSpacesAndParameters) {
  struct {
    const char* file;
    TIOJPEGColorspace space;
    int samples;
    bool progressive;
  } cases[] = {{"baseline.jpg", ioJPEG_YCbCr, 3, false},
               {"progressive.jpg", ioJPEG_YCbCr, 3, true},
               {"grey.jpg", ioJPEG_GRAYLEV, 1, false},
               {"rgb.jpg", ioJPEG_RGB, 3, false},
               {"cmyk.jpg", ioJPEG_YCbCrK, 4, false}};  // Adobe transform 2
  for (auto c : cases) {
    SCOPED_TRACE(c.file);
    TIEBitmap bmp(3, 3, ie8g);
    TIOParamsVals params;
    params.SetJPEG_Scale(ioJPEG_EIGHTH);
    const Decoded d = DecodeFile(c.file, bmp, params, true);
    EXPECT_FALSE(d.aborted);
    EXPECT_EQ(params.JPEG_ColorSpace(), c.space);
    EXPECT_EQ(params.SamplesPerPixel(), c.samples);
    EXPECT_EQ(params.BitsPerSample(), 8);
    EXPECT_EQ(params.JPEG_Progressive(), c.progressive);
    EXPECT_EQ(params.ImageCount(), 1);
    // Parameters only: the unscaled size, and the bitmap untouched.
    EXPECT_EQ(params.Width(), 61);
    EXPECT_EQ(params.Height(), 37);
    EXPECT_EQ(bmp.Width(), 3);
    EXPECT_EQ(bmp.PixelFormat(), ie8g);
  }
}

TEST(JPEGRead, CMYKNativeAsStoredAndConvertedToRGB) {
  // ImageMagick's CMYK samples (0 = no ink); the Adobe file stores them
  // inverted, as ieCMYK keeps them.
  const Bytes im = ReadBytes(DataPath("cmyk.cmyk"));
  TIEBitmap native;
  TIOParamsVals params;
  ASSERT_FALSE(DecodeFile("cmyk.jpg", native, params, false, true).aborted);
  ASSERT_EQ(native.PixelFormat(), ieCMYK);
  ASSERT_EQ(im.size(), static_cast<size_t>(61 * 37 * 4));
  for (int y = 0; y < 37; ++y) {
    const auto* row = static_cast<const uint8_t*>(native.GetScanLine(y));
    for (int i = 0; i < 61 * 4; ++i)
      if (row[i] != 255 - im[static_cast<size_t>(y) * 61 * 4 + i]) {
        FAIL() << "sample " << i << " of row " << y;
      }
  }
  TIEBitmap rgb;
  TIOParamsVals p2;
  ASSERT_FALSE(DecodeFile("cmyk.jpg", rgb, p2).aborted);
  EXPECT_EQ(rgb.PixelFormat(), ie24RGB);
  // Converted through the colour profiles: near the original picture's
  // first pixel (black-ish: 0, 0, 0) and far from white.
  const auto* px = static_cast<const uint8_t*>(rgb.GetScanLine(0));
  EXPECT_LT(px[0] + px[1] + px[2], 200);
  const auto* last = static_cast<const uint8_t*>(rgb.GetScanLine(36)) + 60 * 3;
  EXPECT_GT(last[0] + last[1] + last[2], px[0] + px[1] + px[2] + 100);
}

TEST(JPEGRead, ResolutionStartSearchAndScaleChoice) {
  const int32_t oldX = IEDefaultImageDpiX, oldY = IEDefaultImageDpiY;
  IEDefaultImageDpiX = IEDefaultImageDpiY = 300;
  TIEBitmap bmp;
  TIOParamsVals params;
  DecodeFile("density_cm.jpg", bmp, params, true);
  EXPECT_EQ(params.DpiX(), 299);  // 118 per centimetre
  EXPECT_EQ(params.DpiY(), 299);
  TIOParamsVals aspect;
  DecodeFile("baseline.jpg", bmp, aspect, true);  // cjpeg writes an aspect ratio 1:1
  EXPECT_EQ(aspect.DpiX(), 1);
  EXPECT_EQ(aspect.DpiY(), 1);
  IEDefaultImageDpiX = oldX;
  IEDefaultImageDpiY = oldY;

  TIOParamsVals far;
  EXPECT_TRUE(DecodeFile("offset150.jpg", bmp, far).aborted);  // start beyond the 150-byte window

  // The automatic scale: the largest reduction still at least the wanted size.
  struct {
    int w, h, want;
  } sizes[] = {{3200, 2400, 8}, {3000, 2400, 4}, {800, 600, 2}, {799, 600, 1}};
  for (auto s : sizes) {
    SCOPED_TRACE(s.w);
    TIEBitmap big(s.w, s.h, ie24RGB);
    big.Fill(0);
    TIOParamsVals wp;
    wp.SetJPEG_Quality(10);
    TMemoryStream file;
    TProgressRec progress;
    IEEncodeJpeg(&file, &big, wp, progress);
    file.SetPosition(0);
    TIOParamsVals rp;
    rp.SetJPEG_Scale(ioJPEG_AUTOCALC);
    rp.SetWidth(400);
    rp.SetHeight(300);
    TIEBitmap none;
    Decode(&file, none, rp, true);
    EXPECT_EQ(rp.JPEG_Scale_Used(), s.want);
  }
}

TEST(JPEGRead, MarkersAreKeptAndICCChunksAssembled) {
  TIEBitmap bmp;
  TIOParamsVals params;
  ASSERT_FALSE(DecodeFile("markers.jpg", bmp, params).aborted);
  TIEMarkerList* m = params.JPEG_MarkerList();
  ASSERT_EQ(m->Count(), 2);  // the first APP0 (JFIF) is left out
  EXPECT_EQ(m->GetMarkerType(0), 0xE0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m->GetMarkerData(0)), 4), "XTRA");
  EXPECT_EQ(m->GetMarkerType(1), 0xFE);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m->GetMarkerData(1)), m->GetMarkerLength(1)), "a comment");

  // An EXIF block (read by the TIFF unit when it is linked in) never stops the
  // image from loading.
  Bytes withExif = ReadBytes(DataPath("baseline.jpg"));
  const Bytes app1 = {0xFF, 0xE1, 0x00, 0x10, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8};
  withExif.insert(withExif.begin() + 2, app1.begin(), app1.end());
  TMemoryStream es;
  Fill(es, withExif);
  TIEBitmap ebmp;
  TIOParamsVals ep;
  EXPECT_FALSE(Decode(&es, ebmp, ep).aborted);
  EXPECT_EQ(ebmp.Height(), 37);
  EXPECT_EQ(ep.JPEG_MarkerList()->IndexOf(0xE1), 0);

  TIOParamsVals icc;
  DecodeFile("icc3.jpg", bmp, icc, true);
  const Bytes want = ReadBytes(DataPath("icc3.bin"));
  ASSERT_TRUE(icc.HasInputICCProfile());
  ASSERT_EQ(icc.InputICCProfile()->RawLength(), static_cast<int32_t>(want.size()));
  EXPECT_EQ(std::memcmp(icc.InputICCProfile()->Raw(), want.data(), want.size()), 0);
  // A set with a chunk missing is no profile.
  TIOParamsVals missing;
  DecodeFile("icc_missing.jpg", bmp, missing, true);
  EXPECT_TRUE(!missing.HasInputICCProfile() || missing.InputICCProfile()->RawLength() == 0);
}

TEST(JPEGRead, AbortMaxRowsAndProgress) {
  const Bytes file = ReadBytes(DataPath("baseline.jpg"));
  // The handler cancels at its first call: one row, full size.
  {
    TMemoryStream s;
    Fill(s, file);
    std::atomic<bool> abort{false};
    TProgressRec p;
    p.Aborting = &abort;
    int calls = 0;
    p.fOnProgress = [&](TObject*, int32_t) {
      ++calls;
      abort = true;
    };
    TIEBitmap bmp;
    TIOParamsVals params;
    const Decoded d = Decode(&s, bmp, params, false, -1, false, &p);
    EXPECT_TRUE(d.aborted);
    EXPECT_EQ(d.rows, 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(bmp.Width(), 61);
    EXPECT_EQ(bmp.Height(), 37);
    const Pnm ref = ParsePnm(ReadBytes(DataPath("baseline.ppm")));
    EXPECT_EQ(static_cast<uint8_t*>(bmp.GetScanLine(0))[2], ref.data[0]);  // red of the first pixel
  }
  // MaxRows stops cleanly: no abort, no warning; progress rises to the rows read.
  {
    TMemoryStream s;
    Fill(s, file);
    std::atomic<bool> abort{false};
    std::vector<int32_t> seen;
    TProgressRec p;
    p.Aborting = &abort;
    p.fOnProgress = [&](TObject*, int32_t v) { seen.push_back(v); };
    TIEBitmap bmp;
    TIOParamsVals params;
    const Decoded d = Decode(&s, bmp, params, false, 5, false, &p);
    EXPECT_FALSE(d.aborted);
    EXPECT_EQ(d.rows, 5);
    EXPECT_EQ(params.JPEG_WarningTot(), 0);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen.back(), 13);  // Trunc(5 x 100 / 37)
  }
}

TEST(JPEGRead, DamagedAndTruncatedFiles) {
  const Bytes file = ReadBytes(DataPath("baseline.jpg"));
  // Data that end before the picture does are refused (libjpeg would fill
  // the rest in grey), with libjpeg's warnings counted; a file whose data
  // are whole but lack the end marker loads, with libjpeg's warning that
  // the file ends early counted.
  struct {
    const char* name;
    size_t keep;
    bool aborted;
    int32_t rows;  // -1: not looked at
    bool warned;
  } cases[] = {
      {"empty", 0, true, -1, false},
      {"start of image only", 2, true, -1, false},
      {"inside the header", 60, true, -1, false},
      {"in the scan data", file.size() - 300, true, 37, true},
      {"without the end marker", file.size() - 2, false, 37, true},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream s;
    Fill(s, Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(c.keep)));
    TIEBitmap bmp;
    TIOParamsVals params;
    Decoded d;
    EXPECT_NO_THROW(d = Decode(&s, bmp, params));
    EXPECT_EQ(d.aborted, c.aborted);
    if (c.rows >= 0) {
      EXPECT_EQ(d.rows, c.rows);
      EXPECT_EQ(params.JPEG_WarningTot() > 0, c.warned);
    }
  }
  // A frame header promising more than the codecs allow is refused.
  Bytes huge = file;
  for (size_t i = 0; i + 8 < huge.size(); ++i)
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      huge[i + 5] = huge[i + 7] = 0xFF;  // 65535 x 65535
      huge[i + 6] = huge[i + 8] = 0xF0;
      break;
    }
  TMemoryStream s;
  Fill(s, huge);
  const int64_t old = IECodecMaxImageBytes;
  IECodecMaxImageBytes = 64 << 20;
  TIEBitmap bmp;
  TIOParamsVals params;
  EXPECT_TRUE(Decode(&s, bmp, params).aborted);
  IECodecMaxImageBytes = old;
}

TEST(JPEGRead, ASmallFileClaimingAHugeImageIsRefusedBeforeAllocating) {
  // The frame header of a small file says 8000 x 8000 (and 30000 x 30000):
  // within the size limit, but a few kilobytes cannot make such an image, so
  // nothing is allocated and no time goes into made-up rows.
  const Bytes file = ReadBytes(DataPath("baseline.jpg"));
  ASSERT_LT(file.size(), 20000u);
  for (const uint16_t side : {uint16_t(8000), uint16_t(30000)}) {
    SCOPED_TRACE(side);
    Bytes huge = file;
    for (size_t i = 0; i + 8 < huge.size(); ++i)
      if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
        huge[i + 5] = huge[i + 7] = static_cast<uint8_t>(side >> 8);
        huge[i + 6] = huge[i + 8] = static_cast<uint8_t>(side);
        break;
      }
    TMemoryStream s;
    Fill(s, huge);
    TIEBitmap bmp;
    TIOParamsVals params;
    EXPECT_TRUE(Decode(&s, bmp, params).aborted);
    EXPECT_EQ(bmp.Width(), 0);
    // The header itself is read: the parameters tell the size.
    TIOParamsVals header;
    s.SetPosition(0);
    EXPECT_FALSE(Decode(&s, bmp, header, true).aborted);
    EXPECT_EQ(header.Width(), side);
  }
}

}  // namespace
