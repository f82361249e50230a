// The any-map reader, writer and probe: files netpbm and ImageMagick wrote,
// the header and sample rules on small hand-made files, damaged files, and
// our files read back by netpbm and ImageMagick.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/formats/pnm/pnm.h"
#include "tests/formats/bmp/bmptestutil.h"
#include "tests/support/refimages.h"

namespace {

using namespace ie;
using bmptest::TBytesStream;
using bmptest::TProgress;

using TRead = bmptest::TDecoded;

void Decode(const std::string& Bytes, TRead& R, bool Native = false, bool ParamsOnly = false) {
  TBytesStream s(std::vector<uint8_t>(Bytes.begin(), Bytes.end()));
  TProgress p;
  R.Params.SetIsNativePixelFormat(Native);
  IEDecodePXM(&s, &R.Bitmap, R.Params, p.Rec, ParamsOnly);
  R.Aborted = p.Aborted();
}

std::string FileText(const std::string& Name) {
  const std::vector<uint8_t> d = bmptest::ReadFile(bmptest::DataPath("formats/pnm/" + Name));
  return std::string(d.begin(), d.end());
}

std::string Encode(TIEBitmap& B, TIOParamsVals& P, bool* Aborted = nullptr) {
  TMemoryStream s;
  TProgress p;
  IEEncodePXM(&s, &B, P, p.Rec);
  if (Aborted) *Aborted = p.Aborted();
  const auto* m = static_cast<const char*>(s.Memory());
  return std::string(m, m + s.Size());
}

// Every variant netpbm and ImageMagick write reads as netpbm decodes it,
// with the bits and samples of its variant.
TEST(PNMRead, FilesOfOtherToolsReadAsNetpbmDecodesThem) {
  struct Case {
    const char* Name;
    int Bits, Samples;
    TIEPixelFormat Format;
    int Tolerance;
  };
  const Case cases[] = {
      {"p1.pbm", 1, 1, ie1g, 0},     {"p4.pbm", 1, 1, ie1g, 0},         {"p2.pgm", 8, 1, ie24RGB, 0},
      {"p5.pgm", 8, 1, ie24RGB, 0},  {"p3.ppm", 8, 3, ie24RGB, 0},      {"p6.ppm", 8, 3, ie24RGB, 0},
      {"p5_16.pgm", 16, 1, ie24RGB, 0}, {"p6_16.ppm", 16, 3, ie24RGB, 0}, {"p5_15.pgm", 8, 1, ie24RGB, 0},
      {"p6_15.ppm", 8, 3, ie24RGB, 0}, {"im_p2.pgm", 8, 1, ie24RGB, 0},  {"im_p6.ppm", 8, 3, ie24RGB, 0},
      {"im_p6_16.ppm", 16, 3, ie24RGB, 0},
      // netpbm rounds where the reader truncates.
      {"p5_1000.pgm", 16, 1, ie24RGB, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TRead r;
    Decode(FileText(c.Name), r);
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(r.Params.BitsPerSample(), c.Bits);
    EXPECT_EQ(r.Params.SamplesPerPixel(), c.Samples);
    EXPECT_EQ(r.Params.ImageCount(), 1);
    EXPECT_EQ(r.Bitmap.PixelFormat(), c.Format);
    const refimages::TPicture ref =
        refimages::ReadPicture(bmptest::DataPath(std::string("formats/pnm/") + c.Name + ".ref.ppm"));
    EXPECT_EQ(refimages::Differences(r.Bitmap, nullptr, ref, c.Tolerance), 0);
  }
}

TEST(PNMRead, NativeSixteenBitSamplesScaleToTheFullRange) {
  // 16-bit colour keeps its samples (maxval 65535), red first.
  TRead r;
  Decode(FileText("p6_16.ppm"), r, true);
  ASSERT_FALSE(r.Aborted);
  ASSERT_EQ(r.Bitmap.PixelFormat(), ie48RGB);
  const refimages::TPicture ref = refimages::ReadPicture(bmptest::DataPath("formats/pnm/p6.ppm.ref.ppm"));
  const TRGB48 px = r.Bitmap.GetPixels_ie48RGB(3, 3);
  EXPECT_EQ(px.r, ref.At(3, 3)[0] * 257);
  EXPECT_EQ(px.g, ref.At(3, 3)[1] * 257);
  EXPECT_EQ(px.b, ref.At(3, 3)[2] * 257);
  // Grey of maxval 1000: 1000 is white, 500 half of it, rounded to the
  // nearest level as netpbm's pamdepth scales it (32767.5 gives 32768).
  TRead g;
  Decode(std::string("P5 2 1 1000\n\x03\xE8\x01\xF4", 16), g, true);
  ASSERT_EQ(g.Bitmap.PixelFormat(), ie16g);
  EXPECT_EQ(g.Bitmap.GetPixels_ie16g(0, 0), 65535);
  EXPECT_EQ(g.Bitmap.GetPixels_ie16g(1, 0), 32768);
  // Colour of maxval 1000 scales the same way.
  TRead c;
  Decode(std::string("P6 1 1 1000\n\x03\xE8\x01\xF4\x00\x00", 18), c, true);
  ASSERT_EQ(c.Bitmap.PixelFormat(), ie48RGB);
  EXPECT_EQ(c.Bitmap.GetPixels_ie48RGB(0, 0).r, 65535);
  EXPECT_EQ(c.Bitmap.GetPixels_ie48RGB(0, 0).g, 32768);
}

// 16-bit samples read into 8 bits take the nearest level (as netpbm's
// pamdepth gives them, and ImageMagick), not the level below: 0x8040 is
// 127.75 of 255 and reads 128.
TEST(PNMRead, SixteenBitSamplesReadAsTheNearestLevel) {
  TRead c;
  Decode(std::string("P6 2 1 65535\n\x80\x40\x7F\xC0\xFF\xFF\x00\x7F\x01\x00\x00\x00", 25), c);
  ASSERT_FALSE(c.Aborted);
  const TRGB first = c.Bitmap.GetPixels(0, 0), second = c.Bitmap.GetPixels(1, 0);
  EXPECT_EQ(first.r, 128);
  EXPECT_EQ(first.g, 127);
  EXPECT_EQ(first.b, 255);
  EXPECT_EQ(second.r, 0);
  EXPECT_EQ(second.g, 1);
  EXPECT_EQ(second.b, 0);
  TRead g;
  Decode(std::string("P5 1 1 65535\n\x80\x40", 15), g);
  EXPECT_EQ(g.Bitmap.GetPixels(0, 0).r, 128);
}

TEST(PNMRead, HeaderTokensCommentsAndSamples) {
  // A comment between the magic and the size goes to PXM_Comments, trimmed.
  TRead a;
  Decode("P6\n#  made here \n3 2 255\n" + std::string(18, '\x40'), a);
  ASSERT_FALSE(a.Aborted);
  EXPECT_EQ(a.Bitmap.Width(), 3);
  EXPECT_EQ(a.Bitmap.Height(), 2);
  ASSERT_EQ(a.Params.PXM_Comments()->Count(), 1);
  EXPECT_EQ(a.Params.PXM_Comments()->Strings(0), "made here");
  // Plain and raw bilevel: 0 (plain) and a clear bit (raw) are white.
  TRead b;
  Decode("P1 2 1 0 1", b);
  ASSERT_FALSE(b.Aborted);
  EXPECT_EQ(b.Bitmap.GetPixels(0, 0).r, 255);
  EXPECT_EQ(b.Bitmap.GetPixels(1, 0).r, 0);
  TRead c;
  Decode(std::string("P4 8 1 \x80", 8), c);
  ASSERT_FALSE(c.Aborted);
  EXPECT_EQ(c.Bitmap.GetPixels(0, 0).r, 0);
  for (int x = 1; x < 8; ++x) EXPECT_EQ(c.Bitmap.GetPixels(x, 0).r, 255);
  // Maxval 15 scales to 255 in grey and in colour alike.
  TRead d;
  Decode(std::string("P5 1 1 15\n\x0F", 11), d);
  EXPECT_EQ(d.Bitmap.GetPixels(0, 0).r, 255);
  TRead e;
  Decode(std::string("P6 1 1 15\n\x0F\x05\x00", 13), e);
  EXPECT_EQ(e.Bitmap.GetPixels(0, 0).r, 255);
  EXPECT_EQ(e.Bitmap.GetPixels(0, 0).g, 85);
  EXPECT_EQ(e.Bitmap.GetPixels(0, 0).b, 0);
  // Text samples: values above maxval are clamped (50 of 100 is 128, the
  // nearest level, as pamdepth gives it); comments among the samples are
  // skipped.
  TRead f;
  Decode("P2 3 1 100\n# first\n100 # mid\n 50 900\n", f);
  ASSERT_FALSE(f.Aborted);
  EXPECT_EQ(f.Bitmap.GetPixels(0, 0).r, 255);
  EXPECT_EQ(f.Bitmap.GetPixels(1, 0).r, 128);
  EXPECT_EQ(f.Bitmap.GetPixels(2, 0).r, 255);
  // Parameters only: the size and the variant, no pixels.
  TRead g;
  Decode("P5 7 3 65535\n", g, false, true);
  EXPECT_FALSE(g.Aborted);
  EXPECT_EQ(g.Params.Width(), 7);
  EXPECT_EQ(g.Params.BitsPerSample(), 16);
  EXPECT_EQ(g.Params.ImageCount(), 1);
  EXPECT_TRUE(g.Bitmap.IsEmpty());
}

// A comment may follow a token without a blank between them (netpbm and
// ImageMagick read these files): the token ends there and the comment is
// kept; after the last header token the comment and its line end stand for
// the one blank before the binary rows.
TEST(PNMRead, CommentsRightAfterATokenEndIt) {
  const std::string rows("\x10\x20\x30\x40\x50\x60", 6);
  const char* headers[] = {
      "P5#after the magic\n3 2\n255\n", "P5\n3#after the width\n2\n255\n", "P5\n3 2#after the height\n255\n",
      "P5\n3 2\n255#after the maxval\n",
  };
  for (const char* h : headers) {
    SCOPED_TRACE(h);
    TRead r;
    Decode(h + rows, r);
    ASSERT_FALSE(r.Aborted);
    ASSERT_EQ(r.Bitmap.Width(), 3);
    ASSERT_EQ(r.Bitmap.Height(), 2);
    EXPECT_EQ(r.Bitmap.GetPixels(0, 0).r, 0x10);
    EXPECT_EQ(r.Bitmap.GetPixels(2, 1).r, 0x60);
    ASSERT_EQ(r.Params.PXM_Comments()->Count(), 1);
    EXPECT_EQ(r.Params.PXM_Comments()->Strings(0).rfind("after the ", 0), 0u);
    const std::string s = h + rows;
    TBytesStream st(std::vector<uint8_t>(s.begin(), s.end()));
    EXPECT_TRUE(IEDetectPXM(&st));
  }
  // Among plain samples and bilevel bits alike.
  TRead p;
  Decode("P2 3 1 255\n16#a\n32#b\n48\n", p);
  ASSERT_FALSE(p.Aborted);
  EXPECT_EQ(p.Bitmap.GetPixels(0, 0).r, 16);
  EXPECT_EQ(p.Bitmap.GetPixels(1, 0).r, 32);
  EXPECT_EQ(p.Bitmap.GetPixels(2, 0).r, 48);
  TRead b;
  Decode(std::string("P4 8 1#c\n\x80", 10), b);
  ASSERT_FALSE(b.Aborted);
  EXPECT_EQ(b.Bitmap.GetPixels(0, 0).r, 0);
  EXPECT_EQ(b.Bitmap.GetPixels(1, 0).r, 255);
}

TEST(PNMRead, BadHeadersAndCutDataAbort) {
  struct Case {
    const char* What;
    std::string Bytes;
  };
  const Case cases[] = {
      {"maxval 0", std::string("P5 2 2 0\n\0\0\0\0", 13)},
      {"maxval above 65535", "P6 1 1 70000\n" + std::string(6, '\0')},
      {"unknown magic", "P7 1 1 255\n\1"},
      {"no height", "P5 4"},
      {"width a letter", "P5 x 1 255\n\1"},
      {"size the file cannot fill", "P5 60000 60000 255\n" + std::string(64, '\1')},
      {"raw rows cut", "P6 4 4 255\n" + std::string(20, '\1')},
      {"plain samples cut", "P3 2 2 255\n1 2 3 4 5 6 7"},
      {"plain bits cut", "P1 8 2 0101"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TRead r;
    Decode(c.Bytes, r);
    EXPECT_TRUE(r.Aborted);
  }
  // A cut file keeps the rows it had.
  TRead r;
  Decode("P5 2 3 255\n\x10\x20\x30", r);
  EXPECT_TRUE(r.Aborted);
  ASSERT_EQ(r.Bitmap.Height(), 3);
  EXPECT_EQ(r.Bitmap.GetPixels(1, 0).r, 0x20);
  EXPECT_EQ(r.Bitmap.GetPixels(0, 1).r, 0x30);
}

TEST(PNMProbe, AcceptsHeadersWithASize) {
  struct Case {
    const char* Bytes;
    bool Expected;
  };
  const Case cases[] = {
      {"P6 3 2 255\n", true}, {"P1\n# c\n4 4\n", true}, {"P7 3 2 255\n", false}, {"P5 x 2 255\n", false},
      {"P5 0 3 2 255", true}, {"P5 3 0 255", false},    {"BM", false},           {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Bytes);
    const std::string s(c.Bytes);
    TBytesStream st(std::vector<uint8_t>(s.begin(), s.end()));
    st.SetPosition(0);
    EXPECT_EQ(IEDetectPXM(&st), c.Expected);
    EXPECT_EQ(st.Position(), 0);
  }
}

TEST(PNMWrite, VariantsFollowTheParameters) {
  std::unique_ptr<TIEBitmap> rgb = std::make_unique<TIEBitmap>(3, 2, ie24RGB);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) rgb->SetPixels(x, y, TRGB{uint8_t(40 * x), uint8_t(100 + y), uint8_t(200 - x)});
  struct Case {
    int Bits, Samples;
    TIEPixelFormat Format;
    const char* Header;
  };
  // One sample a pixel gives grey (P5) for a grey picture; a colour picture
  // (a palette's, which also has one sample) keeps its colours (P6).
  const Case cases[] = {
      {8, 1, ie24RGB, "P6 3 2 255\n"},    {8, 3, ie24RGB, "P6 3 2 255\n"},  {16, 3, ie24RGB, "P6 3 2 65535\n"},
      {8, 3, ie48RGB, "P6 3 2 65535\n"},  {1, 1, ie24RGB, "P4 3 2\n"},      {8, 3, ie1g, "P4 3 2\n"},
      {8, 1, ie48RGB, "P6 3 2 255\n"},    {8, 3, ie8g, "P6 3 2 255\n"},     {8, 1, ie8g, "P5 3 2 255\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Header);
    TIEBitmap b;
    b.Assign(rgb.get());
    b.SetPixelFormat(c.Format);
    TIOParamsVals p;
    p.SetBitsPerSample(c.Bits);
    p.SetSamplesPerPixel(c.Samples);
    bool aborted = true;
    const std::string file = Encode(b, p, &aborted);
    EXPECT_FALSE(aborted);
    ASSERT_EQ(file.rfind(c.Header, 0), 0u) << file.substr(0, 20);
    // Read back, the colours are those written (grey and 1-bit as such).
    TRead r;
    Decode(file, r);
    ASSERT_FALSE(r.Aborted);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        TRGB want = b.GetPixels(x, y);
        if (c.Header[1] == '5') {
          const uint8_t g = static_cast<uint8_t>(IEGrayLevel(want.r, want.g, want.b));
          want = TRGB{g, g, g};
        }
        if (c.Header[1] == '4') continue;
        const TRGB got = r.Bitmap.GetPixels(x, y);
        EXPECT_NEAR(got.r, want.r, 1);
        EXPECT_NEAR(got.g, want.g, 1);
        EXPECT_NEAR(got.b, want.b, 1);
      }
  }
}

// 16-bit grey asked of a 48-bit picture keeps every sample: a grey picture
// goes as P5 of maxval 65535, one whose samples differ only below 8 bits as
// 16-bit colour; both read back sample for sample.
TEST(PNMWrite, SixteenBitGreyFromFortyEightBitsKeepsEverySample) {
  const uint16_t levels[] = {0x0001, 0x1234, 0x8081, 0xFFFE};
  struct Case {
    const char* what;
    uint16_t greenOffset;  // 0: grey
    const char* header;
  };
  const Case cases[] = {{"grey", 0, "P5 4 1 65535\n"}, {"colour below 8 bits", 1, "P6 4 1 65535\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TIEBitmap b(4, 1, ie48RGB);
    for (int x = 0; x < 4; ++x)
      b.SetPixels_ie48RGB(x, 0, TRGB48{levels[x], static_cast<uint16_t>(levels[x] + c.greenOffset), levels[x]});
    TIOParamsVals p;
    p.SetBitsPerSample(16);
    p.SetSamplesPerPixel(1);
    bool aborted = true;
    const std::string file = Encode(b, p, &aborted);
    EXPECT_FALSE(aborted);
    ASSERT_EQ(file.rfind(c.header, 0), 0u) << file.substr(0, 20);
    TRead r;
    Decode(file, r, true);
    ASSERT_FALSE(r.Aborted);
    for (int x = 0; x < 4; ++x) {
      SCOPED_TRACE(x);
      if (c.greenOffset == 0) {
        ASSERT_EQ(r.Bitmap.PixelFormat(), ie16g);
        EXPECT_EQ(r.Bitmap.GetPixels_ie16g(x, 0), levels[x]);
      } else {
        ASSERT_EQ(r.Bitmap.PixelFormat(), ie48RGB);
        const TRGB48 px = r.Bitmap.GetPixels_ie48RGB(x, 0);
        EXPECT_EQ(px.r, levels[x]);
        EXPECT_EQ(px.g, levels[x] + c.greenOffset);
        EXPECT_EQ(px.b, levels[x]);
      }
    }
  }
}

TEST(PNMWrite, CommentsGoBetweenTheMagicAndTheSize) {
  TIEBitmap b(2, 1, ie24RGB);
  TIOParamsVals p;
  p.PXM_Comments()->Add("a");
  p.PXM_Comments()->Add("b");
  const std::string file = Encode(b, p);
  EXPECT_EQ(file.rfind("P6 \n# a\n\n# b\n2 1 255\n", 0), 0u);
  TRead r;
  Decode(file, r);
  ASSERT_EQ(r.Params.PXM_Comments()->Count(), 2);
  EXPECT_EQ(r.Params.PXM_Comments()->Strings(1), "b");
}

// Our files as netpbm and ImageMagick read them.
TEST(PNMWrite, OtherToolsReadOurFiles) {
  if (!refimages::HasNetpbm() || !refimages::HasMagick()) GTEST_SKIP() << "netpbm or ImageMagick is not installed";
  testsupport::TempDir dir;
  TRead src;
  Decode(FileText("p6.ppm"), src);
  struct Case {
    int Bits, Samples;
    const char* Name;
    const char* Type;  // pamfile's word for the variant
  };
  const Case cases[] = {{8, 3, "a.ppm", "PPM raw"}, {16, 3, "b.ppm", "PPM raw"}, {8, 1, "c.pgm", "PGM raw"},
                        {1, 1, "d.pbm", "PBM raw"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TIOParamsVals p;
    p.SetBitsPerSample(c.Bits);
    p.SetSamplesPerPixel(c.Samples);
    p.PXM_Comments()->Add("written by the tests");
    TIEBitmap work;
    work.Assign(&src.Bitmap);
    // Grey for the grey variant (a colour picture keeps its colours).
    if (c.Bits == 8 && c.Samples == 1) {
      work.SetPixelFormat(ie8g);
      work.SetPixelFormat(ie24RGB);
    }
    const std::string file = Encode(work, p);
    const std::string path = (dir.Path() / c.Name).string();
    refimages::WriteBytes(path, file.data(), file.size());
    EXPECT_NE(testsupport::Capture("pamfile " + path).find(c.Type), std::string::npos);
    // What we read back from our file is what both tools read.
    TRead back;
    Decode(file, back);
    const refimages::TPicture nb =
        refimages::ParsePicture(testsupport::Capture("pnmdepth 255 " + path + " 2>/dev/null | ppmtoppm"));
    EXPECT_EQ(refimages::Differences(back.Bitmap, nullptr, nb), 0);
    EXPECT_EQ(refimages::Differences(back.Bitmap, nullptr, refimages::DecodeWithMagick(path)), 0);
  }
}

// --- WBMP ----------------------------------------------------------------------------

void DecodeWBMP(const std::vector<uint8_t>& Bytes, TRead& R, bool ParamsOnly = false) {
  TBytesStream s(Bytes);
  TProgress p;
  IEDecodeWBMP(&s, &R.Bitmap, R.Params, p.Rec, ParamsOnly);
  R.Aborted = p.Aborted();
}

std::vector<uint8_t> EncodeWBMP(TIEBitmap& B) {
  TMemoryStream s;
  TProgress p;
  IEEncodeWBMP(&s, &B, p.Rec);
  return bmptest::StreamBytes(s);
}

TEST(WBMPRead, FilesOfOtherToolsReadAsNetpbmDecodesThem) {
  // wide.wbmp is 300 pixels wide: its width takes two header bytes.
  for (const char* name : {"im.wbmp", "nb.wbmp", "wide.wbmp"}) {
    SCOPED_TRACE(name);
    TRead r;
    DecodeWBMP(bmptest::ReadFile(bmptest::DataPath(std::string("formats/pnm/") + name)), r);
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(r.Bitmap.PixelFormat(), ie1g);
    EXPECT_EQ(r.Params.ImageCount(), 1);
    EXPECT_EQ(refimages::Differences(
                  r.Bitmap, nullptr,
                  refimages::ReadPicture(bmptest::DataPath(std::string("formats/pnm/") + name + ".ref.ppm"))),
              0);
  }
}

TEST(WBMPRead, HeaderRules) {
  TRead a;
  std::vector<uint8_t> ten = {0, 0, 0x0A, 0x05};
  ten.resize(4 + 10, 0xFF);
  DecodeWBMP(ten, a);
  ASSERT_FALSE(a.Aborted);
  EXPECT_EQ(a.Bitmap.Width(), 10);
  EXPECT_EQ(a.Bitmap.Height(), 5);
  EXPECT_EQ(a.Bitmap.GetPixels(9, 4).r, 255);
  struct Case {
    const char* What;
    std::vector<uint8_t> Bytes;
  };
  const Case bad[] = {
      {"type 1", {1, 0, 1, 1, 0}},
      {"fixed header 1", {0, 1, 1, 1, 0}},
      {"width 0", {0, 0, 0, 1}},
      {"integer of 5 bytes", {0, 0, 0x81, 0x80, 0x80, 0x80, 0x00, 1, 0}},
      {"size the file cannot fill", {0, 0, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0x7F, 0}},
      {"rows cut", {0, 0, 8, 3, 0xFF}},
      {"header cut", {0, 0, 0x81}},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.What);
    TRead r;
    DecodeWBMP(c.Bytes, r);
    EXPECT_TRUE(r.Aborted);
  }
}

// Pictures wider or taller than 255 pixels are written at their own size:
// width and height as base-128 integers of two bytes (257 x 131 gives the
// header 00 00 82 01 81 03), every pixel kept, as our reader and ImageMagick
// read the file back.
TEST(WBMPWrite, EverySizeIsWrittenAsItIs) {
  struct Case {
    int32_t W, H;
    std::vector<uint8_t> Header;
  } cases[] = {
      {300, 40, {0, 0, 0x82, 0x2C, 40}}, {257, 131, {0, 0, 0x82, 0x01, 0x81, 0x03}}, {200, 10, {0, 0, 0x81, 0x48, 10}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << " x " << c.H);
    TIEBitmap dots(c.W, c.H, ie1g);
    for (int32_t y = 0; y < c.H; ++y)
      for (int32_t x = 0; x < c.W; ++x) dots.SetPixels_ie1g(x, y, (x * 7 + y * 3) % 5 != 0);
    const std::vector<uint8_t> file = EncodeWBMP(dots);
    ASSERT_GE(file.size(), c.Header.size());
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + static_cast<long>(c.Header.size())), c.Header);
    EXPECT_EQ(file.size(), c.Header.size() + static_cast<size_t>((c.W + 7) / 8 * c.H));
    TRead r;
    DecodeWBMP(file, r);
    ASSERT_FALSE(r.Aborted);
    ASSERT_EQ(r.Bitmap.Width(), c.W);
    ASSERT_EQ(r.Bitmap.Height(), c.H);
    int32_t wrong = 0;
    for (int32_t y = 0; y < c.H; ++y)
      for (int32_t x = 0; x < c.W; ++x) wrong += r.Bitmap.GetPixels_ie1g(x, y) != dots.GetPixels_ie1g(x, y);
    EXPECT_EQ(wrong, 0);
    if (refimages::HasMagick()) {
      testsupport::TempDir dir;
      const std::string path = (dir.Path() / "ours.wbmp").string();
      refimages::WriteBytes(path, file.data(), file.size());
      EXPECT_EQ(refimages::Differences(dots, nullptr, refimages::DecodeWithMagick(path)), 0);
    }
  }
}

TEST(WBMPWrite, NetpbmReadsOurFiles) {
  if (!refimages::HasNetpbm()) GTEST_SKIP() << "netpbm is not installed";
  TRead src;
  DecodeWBMP(bmptest::ReadFile(bmptest::DataPath("formats/pnm/wide.wbmp")), src);
  testsupport::TempDir dir;
  const std::string path = (dir.Path() / "ours.wbmp").string();
  TIEBitmap small;
  small.Assign(&src.Bitmap);
  small.Resize(200, 7, 1, 255, iehLeft, ievTop);
  const std::vector<uint8_t> file = EncodeWBMP(small);
  refimages::WriteBytes(path, file.data(), file.size());
  const refimages::TPicture nb =
      refimages::ParsePicture(testsupport::Capture("wbmptopbm " + path + " | pnmdepth 255 2>/dev/null | ppmtoppm"));
  EXPECT_EQ(refimages::Differences(small, nullptr, nb), 0);
}

}  // namespace
