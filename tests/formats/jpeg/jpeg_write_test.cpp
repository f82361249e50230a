// The JPEG writer: djpeg and ImageMagick read what it writes as it was asked
// (colour space, subsampling, progressive, quality, resolution, markers), and
// our reader's decode of it equals djpeg's.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/jpegmarkers.h"
#include "imaging/model/iebitmap.h"
#include "jpegtest.h"
#include "tests/support/externaltools.h"

using namespace ie;
using namespace jpegtest;
using testsupport::Capture;
using testsupport::TempDir;

namespace {

// The two rising channels peak at 44 * 5 = 220 and 28 * 8 = 224 and the falling one ends at 255 -
// 44 * 3 = 123, so no sample wraps and the gradient stays smooth. Neither 45 nor 29 is a multiple
// of 8 or 16, so the encoder also has to fill partial blocks at the right and bottom edges.
std::unique_ptr<TIEBitmap> Picture() {
  auto b = std::make_unique<TIEBitmap>(45, 29, ie24RGB);
  for (int32_t y = 0; y < 29; ++y) {
    auto* px = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int32_t x = 0; x < 45; ++x) {
      px[x * 3] = static_cast<uint8_t>(x * 5);
      px[x * 3 + 1] = static_cast<uint8_t>(y * 8);
      px[x * 3 + 2] = static_cast<uint8_t>(255 - x * 3);
    }
  }
  return b;
}

// Writes the whole stream from its memory, wherever its position stands. The ofstream is a
// temporary that closes at the end of its statement, so the file is complete before a tool is
// started on the returned path.
std::string WriteFile(const TempDir& dir, const std::string& name, TMemoryStream& s) {
  const std::string path = (dir.Path() / name).string();
  std::ofstream(path, std::ios::binary).write(static_cast<const char*>(s.Memory()), s.Size());
  return path;
}

// Each row of the table is encoded once and checked twice: identify reports the layout found in
// the file, then djpeg's pixels are compared with those of our own decoder. The second check
// leaves the lossy step out, since both sides decode the same file.
TEST(JPEGWrite, OptionsReachTheFileAsIndependentToolsSeeThem) {
  TempDir dir;
  auto src = Picture();
  struct {
    const char* name;
    TIOJPEGColorspace space;
    TIOJPEGCromaSubsampling sub;
    bool progressive, optimal;
    const char* colorspace;  // ImageMagick's answer
    const char* sampling;
  } cases[] = {
      {"ycc_high", ioJPEG_YCbCr, ioJPEG_HIGH, false, false, "sRGB", "2x2,1x1,1x1"},
      {"ycc_medium", ioJPEG_YCbCr, ioJPEG_MEDIUM, true, false, "sRGB", "2x1,1x1,1x1"},
      {"ycc_none", ioJPEG_YCbCr, ioJPEG_NONE, false, true, "sRGB", "1x1,1x1,1x1"},
      {"grey", ioJPEG_GRAYLEV, ioJPEG_HIGH, false, false, "Gray", "1x1"},
      {"rgb", ioJPEG_RGB, ioJPEG_HIGH, false, false, "sRGB", "1x1,1x1,1x1"},
      {"cmyk", ioJPEG_CMYK, ioJPEG_HIGH, false, false, "CMYK", "1x1,1x1,1x1,1x1"},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    TIOParamsVals params;
    params.SetJPEG_ColorSpace(c.space);
    params.SetJPEG_CromaSubsampling(c.sub);
    params.SetJPEG_Progressive(c.progressive);
    params.SetJPEG_OptimalHuffman(c.optimal);
    params.SetJPEG_Quality(90);
    // The two resolutions differ so that swapped axes would show in the answer.
    params.SetDpiX(72);
    params.SetDpiY(96);
    TMemoryStream s;
    std::atomic<bool> abort{false};
    TProgressRec progress;
    progress.Aborting = &abort;
    IEEncodeJpeg(&s, src.get(), params, progress);
    ASSERT_FALSE(abort);
    const std::string path = WriteFile(dir, std::string(c.name) + ".jpg", s);
    // For ycc_medium the answer begins "sRGB 2x1,1x1,1x1 JPEG"; the interlace field reads JPEG
    // just for a progressive file, which the search for that word relies on.
    const std::string info =
        Capture("identify -format '%[colorspace] %[jpeg:sampling-factor] %[interlace] %x %y' " + path);
    EXPECT_NE(info.find(std::string(c.colorspace) + " " + c.sampling), std::string::npos) << info;
    EXPECT_EQ(info.find("JPEG") != std::string::npos, c.progressive) << info;
    if (c.space != ioJPEG_RGB) {  // an RGB file has an Adobe marker and no JFIF density
      // The horizontal value is followed by another field, hence the blank on both sides; the
      // vertical one comes last and has none to rely on.
      EXPECT_NE(info.find(" 72 "), std::string::npos) << info;
      EXPECT_NE(info.find(" 96"), std::string::npos) << info;
    }
    // ParsePnm and ExpectEqualsPnm handle one or three channels, so a four-channel file stops at
    // identify's answer.
    if (c.space == ioJPEG_CMYK) continue;
    // Our decode of our file equals djpeg's decode of it.
    const Bytes ref = [&] {
      // The comparison allows no tolerance, so djpeg is told to use the integer transform; another
      // transform may round samples differently.
      const std::string out = Capture("djpeg -dct int -pnm " + path);
      return Bytes(out.begin(), out.end());
    }();
    // Encoding left the position behind the data, so the decoder must be taken back to the start.
    s.SetPosition(0);
    TIEBitmap back;
    TIOParamsVals rp;
    ASSERT_FALSE(Decode(&s, back, rp).aborted);
    EXPECT_EQ(rp.JPEG_Progressive(), c.progressive);
    ExpectEqualsPnm(back, ParsePnm(ref));
  }
}

// Four separate checks share the source picture: size against quality, markers through a write and
// a read, a grey source, and an empty one.
TEST(JPEGWrite, QualityMarkersAndOtherPixelFormats) {
  auto src = Picture();
  // Higher quality, larger file.
  int64_t sizes[2];
  int i = 0;
  // The order matters: quality 20 fills sizes[0] and 95 fills sizes[1], which the comparison after
  // the loop expects.
  for (int q : {20, 95}) {
    TIOParamsVals params;
    params.SetJPEG_Quality(q);
    TMemoryStream s;
    TProgressRec progress;
    IEEncodeJpeg(&s, src.get(), params, progress);
    sizes[i++] = s.Size();
  }
  EXPECT_LT(sizes[0], sizes[1]);

  // The kept markers are written back (APP14 left out, libjpeg writes its own).
  TIOParamsVals params;
  // The length is passed separately and counts the characters without the closing zero: 12 here,
  // and 12 is expected back after the decode.
  params.JPEG_MarkerList()->AddMarker(0xFE, "kept comment", 12);
  params.JPEG_MarkerList()->AddMarker(0xEE, "Adobe old", 9);
  params.JPEG_MarkerList()->AddMarker(0xE5, "app5", 4);
  TMemoryStream s;
  TProgressRec progress;
  IEEncodeJpeg(&s, src.get(), params, progress);
  s.SetPosition(0);
  TIEBitmap back;
  TIOParamsVals rp;
  ASSERT_FALSE(Decode(&s, back, rp).aborted);
  TIEMarkerList* m = rp.JPEG_MarkerList();
  // Three markers went in and two come back, the 0xEE one being dropped. The comment was added
  // first but is read after 0xE5, so the order of adding is not kept.
  ASSERT_EQ(m->Count(), 2);
  EXPECT_EQ(m->GetMarkerType(0), 0xE5);
  EXPECT_EQ(m->GetMarkerType(1), 0xFE);
  EXPECT_EQ(m->GetMarkerLength(1), 12);

  // Other pixel formats go through a 24-bit copy; the caller's bitmap stays.
  TIEBitmap grey(20, 10, ie8g);
  grey.Fill(128);
  TMemoryStream g;
  TIOParamsVals gp;
  IEEncodeJpeg(&g, &grey, gp, progress);
  EXPECT_EQ(grey.PixelFormat(), ie8g);
  g.SetPosition(0);
  TIEBitmap gb;
  TIOParamsVals grp;
  ASSERT_FALSE(Decode(&g, gb, grp).aborted);
  // In a 24-bit row, byte 15 is the first sample of pixel 5. The coding is lossy, so a difference
  // of up to 2 from the filled 128 is accepted.
  EXPECT_NEAR(static_cast<uint8_t*>(gb.GetScanLine(5))[15], 128, 2);

  // An empty image sets the abort flag.
  std::atomic<bool> abort{false};
  TProgressRec ap;
  // The encoder's outcome is seen through this flag, so it must be attached before the call.
  ap.Aborting = &abort;
  TIEBitmap empty;
  TMemoryStream e;
  IEEncodeJpeg(&e, &empty, gp, ap);
  EXPECT_TRUE(abort);
}

}  // namespace
