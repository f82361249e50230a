// The Targa reader, writer and probe: files of ImageMagick, netpbm, Pillow
// and hand-made layouts, the extension area, damaged files, and our files
// read by ImageMagick and Pillow.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "imaging/formats/tga/tga.h"
#include "tests/formats/bmp/bmptestutil.h"
#include "tests/support/bitmap_patterns.h"
#include "tests/support/refimages.h"

namespace {

using namespace ie;
using bmptest::TBytesStream;
using bmptest::TProgress;

using TRead = bmptest::TDecoded;

// R.Params goes in as the caller left it, so a test can set a field first and see whether decoding
// resets it. The abort flag is copied into R, not asserted, because the damaged-file tests expect
// it to be set.
void DecodeTGA(const std::vector<uint8_t>& Bytes, TRead& R, bool ParamsOnly = false) {
  TBytesStream s(Bytes);
  TProgress p;
  IEDecodeTGA(&s, &R.Bitmap, R.Params, p.Rec, ParamsOnly, R.Mask, false);
  R.Aborted = p.Aborted();
}

// Meant for encodes that should succeed, since an abort fails the calling test here. P is not
// const: the encoder leaves the colour map it used in P, and VariantsRoundTrip reads it from there
// afterwards.
std::vector<uint8_t> EncodeTGA(TIEBitmap& B, TIOParamsVals& P, TIEMask* Mask = nullptr) {
  TMemoryStream s;
  TProgress p;
  IEEncodeTGA(&s, &B, P, p.Rec, Mask);
  EXPECT_FALSE(p.Aborted());
  return bmptest::StreamBytes(s);
}

// Bits is per sample, so 8 and 3 ask for 24-bit pixels. With one sample, Grey chooses between grey
// levels and indices into a colour map.
void SetLayout(TIOParamsVals& P, int Bits, int Samples, bool Compressed, bool Grey) {
  P.SetBitsPerSample(Bits);
  P.SetSamplesPerPixel(Samples);
  P.SetTGA_Compressed(Compressed);
  P.SetTGA_GrayLevel(Grey);
}

std::string Fixture(const std::string& Name) { return bmptest::DataPath("formats/tga/" + Name); }

// A header; the ID field, map and pixels follow.
std::vector<uint8_t> Header(int Type, int Depth, int Width, int Height, int Descriptor = 0x20, int MapType = 0,
                            int MapFirst = 0, int MapLength = 0, int MapBits = 0) {
  // The leading 0 is the length of the ID field, so the map or the pixels start right at byte 18.
  // Two-byte values go low byte first: width 4000 (0x0FA0) is stored as A0 0F. The default
  // descriptor 0x20 means the top row comes first, so tests can list pixels in reading order. The
  // casts are needed because braces do not allow an int variable to narrow to uint8_t.
  return {0,
          static_cast<uint8_t>(MapType),
          static_cast<uint8_t>(Type),
          static_cast<uint8_t>(MapFirst),
          static_cast<uint8_t>(MapFirst >> 8),
          static_cast<uint8_t>(MapLength),
          static_cast<uint8_t>(MapLength >> 8),
          static_cast<uint8_t>(MapBits),
          0,
          0,
          0,
          0,
          static_cast<uint8_t>(Width),
          static_cast<uint8_t>(Width >> 8),
          static_cast<uint8_t>(Height),
          static_cast<uint8_t>(Height >> 8),
          static_cast<uint8_t>(Depth),
          static_cast<uint8_t>(Descriptor)};
}

// (hand_grey32_emptymap.tga: run-length grey of 32-bit pixels with an empty
// colour map, as netpbm decodes it: blue, green, red, alpha.)
TEST(TGARead, FilesOfOtherToolsReadAsTheyDecodeThem) {
  // Bits and Samples describe the pixels as stored in the file, so 15-bit and 16-bit files give 5
  // bits per sample. Alpha tells whether a mask must come back.
  struct Case {
    const char* Name;
    int Bits, Samples;
    bool Alpha, Compressed;
  };
  const Case cases[] = {
      {"im_24.tga", 8, 3, false, false},         {"im_24rle.tga", 8, 3, false, true},
      {"im_8.tga", 8, 1, false, false},          {"im_8rle.tga", 8, 1, false, true},
      {"im_grey.tga", 8, 1, false, false},       {"im_32a.tga", 8, 4, true, false},
      {"nb_24.tga", 8, 3, false, false},         {"nb_24rle.tga", 8, 3, false, true},
      {"nb_8rle.tga", 8, 1, false, true},        {"nb_grey.tga", 8, 1, false, true},
      {"pil_24.tga", 8, 3, false, false},        {"pil_24top.tga", 8, 3, false, false},
      {"pil_24rle.tga", 8, 3, false, true},      {"pil_l.tga", 8, 1, false, true},
      {"pil_p.tga", 8, 1, false, false},         {"pil_32a.tga", 8, 4, true, true},
      {"pil_la.tga", 8, 1, true, false},         {"hand_16.tga", 5, 3, false, false},
      {"hand_16rle.tga", 5, 3, false, true},     {"hand_24rle_cross.tga", 8, 3, false, true},
      {"hand_24_rtl_top.tga", 8, 3, false, false}, {"hand_24_rtl_bottom.tga", 8, 3, false, false},
      {"hand_map16.tga", 8, 1, false, false},    {"hand_map32.tga", 8, 1, true, false},
      {"hand_ext.tga", 8, 3, false, false},      {"hand_24rle_emptymap.tga", 8, 3, false, true},
      {"hand_15.tga", 5, 3, false, false},       {"hand_15rle.tga", 5, 3, false, true},
      {"hand_grey32_emptymap.tga", 8, 4, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TRead r;
    DecodeTGA(bmptest::ReadFile(Fixture(c.Name)), r);
    // ASSERT leaves the whole test, so the first file that aborts also keeps the later ones from
    // running.
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(r.Params.BitsPerSample(), c.Bits);
    EXPECT_EQ(r.Params.SamplesPerPixel(), c.Samples);
    EXPECT_EQ(r.Params.TGA_Compressed(), c.Compressed);
    EXPECT_EQ(r.Mask != nullptr, c.Alpha);
    if (r.Mask) {
      EXPECT_FALSE(r.Mask->Full());  // every alpha file here is partly transparent
    }
    // Each fixture has its expected picture beside it, under the same name with .ref.pam appended.
    EXPECT_EQ(refimages::Differences(r.Bitmap, r.Mask.get(), refimages::ReadPicture(Fixture(std::string(c.Name) + ".ref.pam"))),
              0);
  }
}

// A 32-bit file whose alpha bytes are all 0 would be wholly invisible if taken literally, so the
// reader returns no mask and the picture counts as opaque.
TEST(TGARead, AlphaThatIsAllZeroIsNone) {
  TRead r;
  DecodeTGA(bmptest::ReadFile(Fixture("hand_32zero.tga")), r);
  ASSERT_FALSE(r.Aborted);
  EXPECT_EQ(r.Mask, nullptr);
  refimages::TPicture ref = refimages::ReadPicture(Fixture("hand_32zero.tga.ref.pam"));
  // The reference still holds the stored zeros, while a picture without a mask compares as opaque.
  // Setting the fourth byte of each RGBA pixel to 255 makes the two comparable.
  for (size_t i = 3; i < ref.Pixels.size(); i += 4) ref.Pixels[i] = 255;
  EXPECT_EQ(refimages::Differences(r.Bitmap, nullptr, ref), 0);
  // All 255 gives a full mask.
  std::vector<uint8_t> f = Header(2, 32, 2, 1, 0x28);
  // Pixels are stored blue, green, red, alpha. Descriptor 0x28 is the top-first bit 0x20 plus 8,
  // the number of alpha bits.
  f.insert(f.end(), {1, 2, 3, 255, 4, 5, 6, 255});
  TRead q;
  DecodeTGA(f, q);
  ASSERT_NE(q.Mask, nullptr);
  EXPECT_EQ(q.Mask->GetPixel(1, 0), 255);
}

TEST(TGARead, ExtensionAreaAndIdField) {
  TRead r;
  DecodeTGA(bmptest::ReadFile(Fixture("hand_ext.tga")), r);
  ASSERT_FALSE(r.Aborted);
  EXPECT_EQ(r.Params.TGA_Descriptor(), "hand made");
  EXPECT_EQ(r.Params.TGA_Author(), "Author");
  EXPECT_EQ(r.Params.TGA_ImageName(), "The job");
  EXPECT_EQ(r.Params.TGA_Background().r, 10);
  EXPECT_EQ(r.Params.TGA_Background().g, 20);
  EXPECT_EQ(r.Params.TGA_Background().b, 30);
  EXPECT_DOUBLE_EQ(r.Params.TGA_AspectRatio(), 1.5);
  EXPECT_DOUBLE_EQ(r.Params.TGA_Gamma(), 2.2);
  // 2021-07-14 13:45:30: 44391 days after 1899-12-30.
  EXPECT_NEAR(r.Params.TGA_Date(), 44391 + (13 * 3600 + 45 * 60 + 30) / 86400.0, 1e-9);
  // Without a footer the fields keep their defaults.
  TRead d;
  // A value is set beforehand because an untouched field would look the same as a reset one: the
  // decoder has to replace "someone" with the empty default.
  d.Params.SetTGA_Author("someone");
  DecodeTGA(bmptest::ReadFile(Fixture("im_24.tga")), d);
  EXPECT_EQ(d.Params.TGA_Author(), "");
  EXPECT_DOUBLE_EQ(d.Params.TGA_Gamma(), 2.2);
  EXPECT_DOUBLE_EQ(d.Params.TGA_AspectRatio(), 1.0);
}

TEST(TGARead, DamagedFilesAbortAndKeepTheirRows) {
  // A colour map running past index 255 drops the entries beyond it.
  std::vector<uint8_t> map = Header(1, 8, 2, 1, 0x20, 1, 200, 100, 24);
  // The map starts at index 200 and has 100 entries, so it would reach index 299. Only entries 0
  // to 55 land on indices 200 to 255. Each entry is a grey equal to its own number, which shows
  // which one a pixel got.
  for (int i = 0; i < 100; ++i) map.insert(map.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
  map.insert(map.end(), {200, 255});
  TRead m;
  DecodeTGA(map, m);
  EXPECT_FALSE(m.Aborted);
  // The count stays at the 100 the header declares, not the 56 entries that fit.
  EXPECT_EQ(m.Params.ColorMapCount(), 100);
  EXPECT_EQ(m.Bitmap.GetPixels(0, 0).r, 0);
  EXPECT_EQ(m.Bitmap.GetPixels(1, 0).r, 55);
  std::vector<uint8_t> cut = Header(10, 24, 2, 3);
  // 0x82 is a run of 3 pixels (the low seven bits plus one), which fills the first row of two and
  // runs on into the second. 0x80 then announces one more pixel, but only two of its three bytes
  // follow.
  cut.insert(cut.end(), {0x82, 1, 2, 3, 0x80, 4, 5});
  // 65535 x 65535 pixels of 3 bytes need about 12.9 GB, while 182 bytes follow the header. Raw
  // data has a fixed size, so the file can be refused from these numbers.
  std::vector<uint8_t> huge = Header(2, 24, 65535, 65535);
  huge.resize(200, 7);
  std::vector<uint8_t> rle4 = Header(9, 4, 2, 2, 0x20, 1, 0, 16, 24);
  // 18 bytes of header, 48 of map (16 entries of 3 bytes) and 8 of packets.
  rle4.resize(18 + 48 + 8, 0);
  struct Case {
    const char* What;
    std::vector<uint8_t> Bytes;
  };
  const Case cases[] = {
      {"run-length data cut", cut},
      {"size the file cannot fill", huge},
      {"4-bit run-length packets", rle4},
      {"type 4", Header(4, 24, 2, 2)},
      {"depth 15", Header(2, 15, 2, 2)},
      {"grey of 24 bits", Header(3, 24, 2, 2)},
      {"header cut", std::vector<uint8_t>(7, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TRead r;
    DecodeTGA(c.Bytes, r);
    EXPECT_TRUE(r.Aborted);
  }
  TRead r;
  DecodeTGA(cut, r);
  // The height must hold before the pixels below are read, as an aborted decode need not leave a
  // bitmap of the full size.
  ASSERT_EQ(r.Bitmap.Height(), 3);
  // Red is the third byte of the run's colour 1, 2, 3. The next check finds the same run's blue at
  // the start of the second row, so rows decoded before the cut are kept.
  EXPECT_EQ(r.Bitmap.GetPixels(1, 0).r, 3);
  EXPECT_EQ(r.Bitmap.GetPixels(0, 1).b, 1);
}

TEST(TGARead, SmallIndicesGoThroughTheirMap) {
  // 1-bit and 4-bit indices (most significant first) into a map of 24-bit
  // entries.
  std::vector<uint8_t> one = Header(1, 1, 3, 1, 0x20, 1, 0, 2, 24);
  // The map holds (10, 20, 30) and (40, 50, 60) as blue, green, red. 0xA0 is 1010 0000, so the
  // three pixels use indices 1, 0 and 1, and the first one's red is 60.
  one.insert(one.end(), {10, 20, 30, 40, 50, 60, 0xA0});
  TRead a;
  DecodeTGA(one, a);
  ASSERT_FALSE(a.Aborted);
  EXPECT_EQ(a.Bitmap.PixelFormat(), ie24RGB);
  EXPECT_EQ(a.Bitmap.GetPixels(0, 0).r, 60);
  EXPECT_EQ(a.Bitmap.GetPixels(1, 0).r, 30);
  EXPECT_EQ(a.Bitmap.GetPixels(2, 0).b, 40);
  std::vector<uint8_t> four = Header(1, 4, 3, 1, 0x20, 1, 0, 16, 24);
  // Entry i is blue i, green 2i, red 3i. The bytes 0x5F 0x20 give indices 5, 15 and 2, hence reds
  // of 15 and 45 and a blue of 2; the last four bits are padding.
  for (int i = 0; i < 16; ++i) four.insert(four.end(), {uint8_t(i), uint8_t(2 * i), uint8_t(3 * i)});
  four.insert(four.end(), {0x5F, 0x20});
  TRead b;
  DecodeTGA(four, b);
  ASSERT_FALSE(b.Aborted);
  EXPECT_EQ(b.Bitmap.GetPixels(0, 0).r, 15);
  EXPECT_EQ(b.Bitmap.GetPixels(1, 0).r, 45);
  EXPECT_EQ(b.Bitmap.GetPixels(2, 0).b, 2);
}

// Grey 1-bit rows stay 1-bit; a right-to-left file (descriptor bit 4) reads
// as the left-to-right one mirrored.
TEST(TGARead, OneBitRightToLeftRowsAreMirrored) {
  // Ten pixels leave six unused bits in the second byte. Mirroring has to turn the ten pixels and
  // not the whole two bytes, or padding would move to the front of the row.
  const int width = 10;
  TRead plain, mirrored;
  for (auto [descriptor, r] : {std::pair{0x20, &plain}, std::pair{0x30, &mirrored}}) {
    std::vector<uint8_t> f = Header(3, 1, width, 1, descriptor);
    f.insert(f.end(), {0xB0, 0x40});  // 1011 0000 01
    DecodeTGA(f, *r);
    ASSERT_FALSE(r->Aborted);
    ASSERT_EQ(r->Bitmap.PixelFormat(), ie1g);
  }
  const bool bits[width] = {true, false, true, true, false, false, false, false, false, true};
  for (int x = 0; x < width; ++x) {
    EXPECT_EQ(plain.Bitmap.GetPixels_ie1g(x, 0), bits[x]) << x;
    EXPECT_EQ(mirrored.Bitmap.GetPixels_ie1g(x, 0), bits[width - 1 - x]) << x;
  }
}

// Raw 1-bit indices expand 24 times into colour: a large file of them reads.
TEST(TGARead, LargeOneBitColourImageReads) {
  const int width = 4000, height = 600;
  std::vector<uint8_t> f = Header(1, 1, width, height, 0x20, 1, 0, 2, 24);
  f.insert(f.end(), {0, 0, 255, 255, 255, 255});
  // A row of 4000 pixels takes exactly 500 bytes, so the file has 300,000 bytes of pixels for
  // 7,200,000 of colour. A size check that measured the file against the decoded bitmap would
  // refuse it. 0x0F gives four pixels of entry 0 (red), then four of entry 1 (white).
  f.resize(f.size() + width / 8 * height, 0x0F);
  TRead r;
  DecodeTGA(f, r);
  ASSERT_FALSE(r.Aborted);
  EXPECT_EQ(r.Bitmap.GetPixels(0, 0).r, 255);
  EXPECT_EQ(r.Bitmap.GetPixels(width - 1, height - 1).g, 255);
}

TEST(TGAProbe, Headers) {
  struct Case {
    const char* What;
    std::vector<uint8_t> Bytes;
    bool Expected;
  };
  // Apart from the short one, the cases are bare 18-byte headers without pixels, so the probe has
  // to decide from the header alone.
  const Case cases[] = {
      {"depth 16", Header(2, 16, 2, 2), true},
      {"depth 15", Header(2, 15, 2, 2), true},
      {"depth 15, run-length", Header(10, 15, 2, 2), true},
      {"depth 12", Header(2, 12, 2, 2), false},
      {"type 11", Header(11, 8, 2, 2), true},
      {"type 12", Header(12, 8, 2, 2), false},
      {"map type 2", Header(1, 8, 2, 2, 0, 2), false},
      {"width 0", Header(2, 24, 0, 2), false},
      {"short", std::vector<uint8_t>(17, 2), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TBytesStream s(c.Bytes);
    EXPECT_EQ(IEDetectTGA(&s), c.Expected);
    // The probe must put the stream back where it was, whether it accepts the file or not, so that
    // whatever reads next starts at the first byte.
    EXPECT_EQ(s.Position(), 0);
  }
}

TEST(TGAWrite, HeaderAndExtensionFields) {
  std::unique_ptr<TIEBitmap> src = ie::test::Pattern(9, 4, ie24RGB, 5);
  TIOParamsVals p;
  p.SetTGA_Descriptor("abc");
  p.SetTGA_Gamma(2.2);
  p.SetTGA_AspectRatio(10.0);
  p.SetTGA_Author("Writer");
  TIEMask mask;
  mask.AllocateBits(9, 4, 8);
  mask.Fill(128);
  const std::vector<uint8_t> f = EncodeTGA(*src, p, &mask);
  // The ID field is "abc" with a closing zero, which the reader hands back as part of the text:
  // four characters.
  EXPECT_EQ(f[0], 4);
  // (32-bit pixels run-length coded, as TGA_Compressed asks.)
  EXPECT_EQ(f[2], 10);
  EXPECT_EQ(f[16], 32);
  // 0x20 for the top row first, plus 8 alpha bits, which come from the mask because the bitmap
  // itself has only 24 bits per pixel.
  EXPECT_EQ(f[17], 0x28);
  EXPECT_TRUE(p.TGA_Compressed());
  // The file ends with a 26-byte footer, and the 495-byte extension area lies directly before it.
  // The footer's first four bytes hold the offset of that area.
  const size_t ext = f.size() - 26 - 495;
  EXPECT_EQ(bmptest::U32(f, f.size() - 26), ext);
  // Gamma and aspect ratio are stored as a 16-bit numerator followed by a denominator: 22000 /
  // 10000 is 2.2.
  EXPECT_EQ(bmptest::U16(f, ext + 478), 22000);
  EXPECT_EQ(bmptest::U16(f, ext + 480), 10000);
  // 10 x 10000 does not fit 16 bits: the ratio keeps a smaller denominator.
  EXPECT_EQ(bmptest::U16(f, ext + 474), 10000);
  EXPECT_EQ(bmptest::U16(f, ext + 476), 1000);
  TRead r;
  DecodeTGA(f, r);
  ASSERT_FALSE(r.Aborted);
  EXPECT_EQ(r.Params.TGA_Descriptor(), std::string("abc\0", 4));
  EXPECT_DOUBLE_EQ(r.Params.TGA_Gamma(), 2.2);
  EXPECT_DOUBLE_EQ(r.Params.TGA_AspectRatio(), 10.0);
  EXPECT_EQ(r.Params.TGA_Author(), "Writer");
  ASSERT_NE(r.Mask, nullptr);
  EXPECT_EQ(r.Mask->GetPixel(8, 3), 128);
  EXPECT_EQ(r.Bitmap.GetPixels(4, 2).g, src->GetPixels(4, 2).g);
  // A descriptor over 254 characters is cut so that its length fits the byte.
  TIOParamsVals q;
  q.SetTGA_Descriptor(std::string(300, 'x'));
  const std::vector<uint8_t> g = EncodeTGA(*src, q);
  // 254 characters and the closing zero make 255, the largest length one byte can hold.
  EXPECT_EQ(g[0], 255);
  TRead s;
  DecodeTGA(g, s);
  EXPECT_FALSE(s.Aborted);
  EXPECT_EQ(s.Params.TGA_Descriptor().size(), 255u);
}

// What can be compared depends on the layout: 24-bit pixels come back exactly, grey ones as the
// grey level of the source, and mapped ones only as some colour of the map.
TEST(TGAWrite, VariantsRoundTrip) {
  std::unique_ptr<TIEBitmap> src = ie::test::Pattern(11, 6, ie24RGB, 9);
  struct Case {
    const char* What;
    int Bits, Samples;
    bool Compressed, Grey;
    int Type, Depth;
  };
  const Case cases[] = {
      {"24 raw", 8, 3, false, false, 2, 24},  {"24 rle", 8, 3, true, false, 10, 24}, {"8 map", 8, 1, false, false, 1, 8},
      {"8 map rle", 8, 1, true, false, 9, 8}, {"8 grey", 8, 1, true, true, 11, 8},
      // Depths of 4 and 1 bits, which other readers refuse, are written as
      // 8: 16 colours of a map, black and white as grey.
      {"4 map", 4, 1, true, false, 9, 8},     {"1 bit", 1, 1, true, false, 11, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TIOParamsVals p;
    SetLayout(p, c.Bits, c.Samples, c.Compressed, c.Grey);
    const std::vector<uint8_t> f = EncodeTGA(*src, p);
    // Types 1, 2 and 3 are mapped, true-colour and grey; run-length coding adds 8, so a compressed
    // map is type 9.
    EXPECT_EQ(f[2], c.Type);
    EXPECT_EQ(f[16], c.Depth);
    TRead r;
    DecodeTGA(f, r);
    ASSERT_FALSE(r.Aborted);
    ASSERT_EQ(r.Bitmap.Width(), 11);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 11; ++x) {
        const TRGB want = src->GetPixels(x, y), got = r.Bitmap.GetPixels(x, y);
        if (c.Depth == 24) {
          EXPECT_EQ(got.r, want.r);
          EXPECT_EQ(got.b, want.b);
        } else if (c.Grey) {
          // Grey is tested before the bit count because "8 grey" also has 8 bits per sample and
          // would otherwise be looked up in a map.
          EXPECT_EQ(got.r, IEGrayLevel(want.r, want.g, want.b));
        } else if (c.Bits != 1) {
          // Each pixel is a colour of the map the quantizer made.
          bool inMap = false;
          // The map is read from p after encoding, so p has to be fresh for each case.
          for (int i = 0; i < p.ColorMapCount(); ++i) {
            const TRGB m = p.ColorMap()[i];
            inMap = inMap || (m.r == got.r && m.g == got.g && m.b == got.b);
          }
          EXPECT_TRUE(inMap);
        } else {
          // 1 bit: black or white.
          EXPECT_TRUE(got.r == 0 || got.r == 255);
        }
      }
  }
}

// ImageMagick and Pillow read our files as we do.
TEST(TGAWrite, OtherToolsReadOurFiles) {
  if (!refimages::HasMagick() || !refimages::HasPillow()) GTEST_SKIP() << "ImageMagick or Pillow is not installed";
  TRead src;
  DecodeTGA(bmptest::ReadFile(Fixture("im_32a.tga")), src);
  testsupport::TempDir dir;
  struct Case {
    const char* What;
    int Bits, Samples;
    bool Compressed, Grey, Alpha;
  };
  const Case cases[] = {{"24 raw", 8, 3, false, false, false}, {"24 rle", 8, 3, true, false, false},
                        {"8 map", 8, 1, false, false, false},  {"8 map rle", 8, 1, true, false, false},
                        {"8 grey", 8, 1, true, true, false},   {"32", 8, 3, false, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TIOParamsVals p;
    SetLayout(p, c.Bits, c.Samples, c.Compressed, c.Grey);
    // The mask is passed only for the "32" case; the others write the same picture without its
    // alpha.
    const std::vector<uint8_t> f = EncodeTGA(src.Bitmap, p, c.Alpha ? src.Mask.get() : nullptr);
    const std::string path = (dir.Path() / "ours.tga").string();
    refimages::WriteBytes(path, f.data(), f.size());
    TRead back;
    // The other tools are compared with our own decoding and not with the source, since mapped and
    // grey files lose colours when written. The test is about readers agreeing on the same bytes.
    DecodeTGA(f, back);
    ASSERT_FALSE(back.Aborted);
    {
      // The braces end this trace before the Pillow one begins, so a failure names one tool only.
      SCOPED_TRACE("ImageMagick");
      EXPECT_EQ(refimages::Differences(back.Bitmap, back.Mask.get(), refimages::DecodeWithMagick(path, c.Alpha)), 0);
    }
    SCOPED_TRACE("Pillow");
    EXPECT_EQ(refimages::Differences(back.Bitmap, back.Mask.get(), refimages::DecodeWithPillow(path, c.Alpha)), 0);
  }
}

}  // namespace
