// The PCX reader and writer and the DCX container: files of ImageMagick,
// netpbm and Pillow, hand-made headers and damaged files, and our files read
// by those three tools.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/formats/pcx/pcx.h"
#include "imaging/model/libinit.h"
#include "tests/formats/bmp/bmptestutil.h"
#include "tests/support/bitmap_patterns.h"
#include "tests/support/refimages.h"

namespace {

using namespace ie;
using bmptest::TBytesStream;
using bmptest::TProgress;
using bmptest::U32;

using TRead = bmptest::TDecoded;

// Passes the length of the whole vector as the size of the file, which the reader's size checks
// depend on. The abort state goes into R, so damaged input can be tested without a failure here.
void DecodePCX(const std::vector<uint8_t>& Bytes, TRead& R, bool ParamsOnly = false) {
  TBytesStream s(Bytes);
  TProgress p;
  IEDecodePCX(&s, &R.Bitmap, R.Params, static_cast<int64_t>(Bytes.size()), p.Rec, ParamsOnly);
  R.Aborted = p.Aborted();
}

// Uses EXPECT because a function that returns a value cannot use ASSERT; after an abort the caller
// still gets whatever was written.
std::vector<uint8_t> EncodePCX(TIEBitmap& B, TIOParamsVals& P) {
  TMemoryStream s;
  TProgress p;
  IEEncodePCX(&s, &B, P, p.Rec);
  EXPECT_FALSE(p.Aborted());
  return bmptest::StreamBytes(s);
}

// Sets what is asked for; the header may say otherwise, as 4 bits go out as 8.
void SetLayout(TIOParamsVals& P, int Bits, int Samples, TIOPCXCompression Compression) {
  P.SetBitsPerSample(Bits);
  P.SetSamplesPerPixel(Samples);
  P.SetPCX_Compression(Compression);
}

std::string Fixture(const std::string& Name) { return bmptest::DataPath("formats/pcx/" + Name); }

// A header of the given layout; the pixel data follows.
std::vector<uint8_t> Header(int Bits, int Planes, int Width, int Height, int LineLen, bool Rle = true) {
  // All fields not set below stay zero, among them the window's origin, the resolution and the
  // 16-entry palette at offset 16. Tests patch single bytes of the result to get their special
  // cases.
  std::vector<uint8_t> h(128, 0);
  h[0] = 10, h[1] = 5, h[2] = Rle ? 1 : 0, h[3] = static_cast<uint8_t>(Bits);
  // The window's last column and row are inclusive and the origin is 0, hence the minus one. Words
  // are little-endian: a width of 2000 gives 1999, stored as 0xCF, 0x07.
  h[8] = static_cast<uint8_t>(Width - 1), h[9] = static_cast<uint8_t>((Width - 1) >> 8);
  h[10] = static_cast<uint8_t>(Height - 1), h[11] = static_cast<uint8_t>((Height - 1) >> 8);
  h[65] = static_cast<uint8_t>(Planes);
  // The line length counts the bytes of one plane, so a decoded row takes LineLen * Planes bytes.
  h[66] = static_cast<uint8_t>(LineLen), h[67] = static_cast<uint8_t>(LineLen >> 8);
  return h;
}

TEST(PCXRead, FilesOfOtherToolsReadAsTheyDecodeThem) {
  struct Case {
    const char* Name;
    int Bits, Samples;  // as IOParams give them
    TIEPixelFormat Format;
  };
  // Bits and samples describe the source layout, while the bitmap is mostly 24-bit whatever the
  // file holds. The two files of 1 bit and 1 sample show both outcomes: one gives ie24RGB, the
  // other ie1g.
  const Case cases[] = {
      {"im_24.pcx", 8, 3, ie24RGB},     {"im_8.pcx", 8, 1, ie24RGB},       {"nb_24.pcx", 8, 3, ie24RGB},
      {"nb_8.pcx", 8, 1, ie24RGB},      {"nb_planes4.pcx", 4, 1, ie24RGB}, {"nb_packed4.pcx", 4, 1, ie24RGB},
      {"nb_planes3.pcx", 1, 3, ie24RGB}, {"nb_packed2.pcx", 2, 1, ie24RGB}, {"nb_1.pcx", 1, 1, ie24RGB},
      {"pil_24.pcx", 8, 3, ie24RGB},    {"pil_8.pcx", 8, 1, ie24RGB},      {"pil_l.pcx", 8, 1, ie24RGB},
      {"pil_1.pcx", 1, 1, ie1g},        {"crossing.pcx", 8, 3, ie24RGB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TRead r;
    DecodePCX(bmptest::ReadFile(Fixture(c.Name)), r);
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(r.Params.BitsPerSample(), c.Bits);
    EXPECT_EQ(r.Params.SamplesPerPixel(), c.Samples);
    EXPECT_EQ(r.Bitmap.PixelFormat(), c.Format);
    // No tolerance is needed, since PCX is lossless.
    EXPECT_EQ(refimages::Differences(r.Bitmap, nullptr, refimages::ReadPicture(Fixture(std::string(c.Name) + ".ref.ppm"))),
              0);
  }
}

TEST(PCXRead, HeaderFields) {
  // A resolution of 72 by 0 gives the default on both axes.
  std::vector<uint8_t> f = Header(8, 3, 2, 1, 2);
  // Sets the horizontal resolution alone; the vertical word at offset 14 stays 0.
  f[12] = 72;
  // The top two bits of 0xC6 mark a run and the low six give its length, 6. That is the whole row,
  // 3 planes of 2 bytes, so the run also crosses plane borders.
  f.insert(f.end(), {0xC6, 0x11});
  TRead r;
  DecodePCX(f, r);
  ASSERT_FALSE(r.Aborted);
  EXPECT_EQ(r.Params.DpiX(), IEDefaultImageDpiX);
  EXPECT_EQ(r.Params.DpiY(), IEDefaultImageDpiY);
  EXPECT_EQ(r.Params.ImageCount(), 1);
  // 4 bits of odd width: every pixel, through the header palette.
  std::vector<uint8_t> g = Header(4, 1, 3, 1, 2, false);
  // Palette entries are 3 bytes each from offset 16. Entry 1 gets red, entry 2 green and entry 3
  // blue, so a wrong index or a swapped channel shows.
  g[16 + 3 * 1] = 200, g[16 + 3 * 2 + 1] = 100, g[16 + 3 * 3 + 2] = 50;
  // The nibbles are the indices 1, 2, 3 and a filler 0, as three pixels leave half of the second
  // byte unused.
  g.insert(g.end(), {0x12, 0x30});
  TRead q;
  DecodePCX(g, q);
  ASSERT_FALSE(q.Aborted);
  EXPECT_EQ(q.Bitmap.GetPixels(0, 0).r, 200);
  EXPECT_EQ(q.Bitmap.GetPixels(1, 0).g, 100);
  EXPECT_EQ(q.Bitmap.GetPixels(2, 0).b, 50);
  ASSERT_EQ(q.Params.ColorMapCount(), 16);
  EXPECT_EQ(q.Params.ColorMap()[1].r, 200);
}

TEST(PCXRead, DamagedFilesAbort) {
  // Ten pixels of 8 bits need 10 bytes per plane, but the line length says 4.
  std::vector<uint8_t> shortLine = Header(8, 3, 10, 1, 4);
  shortLine.resize(200, 1);
  std::vector<uint8_t> backwards = Header(8, 3, 10, 1, 10);
  // The window now runs from column 5 to column 0.
  backwards[8] = 0, backwards[4] = 5;
  std::vector<uint8_t> noPalette = Header(8, 1, 4, 4, 4, false);
  // The palette at the end of an 8-bit file takes 769 bytes, a marker and 256 * 3 values, which is
  // more than these 300.
  noPalette.resize(300, 1);
  std::vector<uint8_t> planes5 = Header(8, 5, 4, 1, 4, false);
  planes5.resize(200, 1);
  std::vector<uint8_t> bits16 = Header(16, 1, 4, 1, 8, false);
  bits16.resize(200, 1);
  // The picture would unpack to 60000 * 60000 * 3 bytes, about 10.8 billion. The 100 data bytes
  // form 50 runs of 63, or 3150 bytes, so the size has to be refused.
  std::vector<uint8_t> huge = Header(8, 3, 60000, 60000, 60000);
  huge.insert(huge.end(), 100, 0xFF);
  std::vector<uint8_t> notPcx = Header(8, 3, 2, 1, 2);
  // The first byte of a PCX file is 10.
  notPcx[0] = 11;
  struct Case {
    const char* What;
    std::vector<uint8_t> Bytes;
  };
  const Case cases[] = {
      {"line shorter than the width", shortLine},
      {"window with xmax below xmin", backwards},
      {"8 bits without room for the palette", noPalette},
      {"five planes", planes5},
      {"16 bits", bits16},
      {"size the file cannot fill", huge},
      {"not PCX", notPcx},
      {"header cut", std::vector<uint8_t>(notPcx.begin(), notPcx.begin() + 60)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TRead r;
    DecodePCX(c.Bytes, r);
    EXPECT_TRUE(r.Aborted);
  }
  // Run-length data that end early keep the rows they gave.
  std::vector<uint8_t> cut = Header(8, 3, 2, 3, 2);
  // A row takes 6 bytes. The first run fills row 0 with 0x40; the second gives just the 2 red
  // bytes of row 1 before the data end.
  cut.insert(cut.end(), {0xC6, 0x40, 0xC2, 0x50});
  TRead r;
  DecodePCX(cut, r);
  // The abort flag and a usable picture go together here: the height stays as declared, and the
  // samples decoded before the end are in place.
  EXPECT_TRUE(r.Aborted);
  ASSERT_EQ(r.Bitmap.Height(), 3);
  EXPECT_EQ(r.Bitmap.GetPixels(1, 0).r, 0x40);
  EXPECT_EQ(r.Bitmap.GetPixels(0, 1).r, 0x50);
}

// The check that a small file cannot declare a huge image lets through the
// densest legitimate coding: runs of one byte over a 1-bit colour image.
TEST(PCXRead, DenseRunsOfALargeImageRead) {
  // At 1 bit per pixel, 2000 pixels take exactly 250 bytes, so the lines have no padding.
  const int width = 2000, height = 1000, lineLen = 250;
  std::vector<uint8_t> f = Header(1, 1, width, height, lineLen);
  // Entry 0 starts at offset 16 and entry 1 at 19. A coloured palette makes the expected bitmap
  // 24-bit rather than ie1g.
  f[16] = 255, f[19] = 255, f[20] = 255, f[21] = 255;  // red, white
  for (int y = 0; y < height; ++y) {
    // A run holds at most 63 bytes, so a line of 250 splits into 63, 63, 63 and 61: 8 bytes in the
    // file. The whole picture takes 8000 bytes and unpacks to 250000.
    for (int n = lineLen; n > 0; n -= 63) f.insert(f.end(), {static_cast<uint8_t>(0xC0 + std::min(n, 63)), 0xFF});
  }
  TRead r;
  DecodePCX(f, r);
  ASSERT_FALSE(r.Aborted);
  EXPECT_EQ(r.Bitmap.PixelFormat(), ie24RGB);
  // Green tells the two entries apart: 255 in white, 0 in red. The last pixel is right only if all
  // the runs before it were counted correctly.
  EXPECT_EQ(r.Bitmap.GetPixels(width - 1, height - 1).g, 255);
}

// The header bytes are checked as well as the pixels, because the writer may choose another layout
// than the one asked for: 16 bits by 3 samples goes out as 8 by 3.
TEST(PCXWrite, VariantsRoundTrip) {
  std::unique_ptr<TIEBitmap> src = ie::test::Pattern(13, 5, ie24RGB, 4);
  struct Case {
    int Bits, Samples;
    TIOPCXCompression Compression;
    int HeaderBits, Planes;
  };
  // Sixteen colours go out as 8-bit indices (a plane of 4 bits is one other
  // readers refuse).
  const Case cases[] = {{8, 3, ioPCX_RLE, 8, 3}, {8, 3, ioPCX_UNCOMPRESSED, 8, 3}, {8, 1, ioPCX_RLE, 8, 1},
                        {4, 1, ioPCX_RLE, 8, 1}, {4, 1, ioPCX_UNCOMPRESSED, 8, 1},  {1, 1, ioPCX_RLE, 1, 1},
                        {16, 3, ioPCX_RLE, 8, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Bits << "x" << c.Samples << " compression " << int(c.Compression));
    TIOParamsVals p;
    SetLayout(p, c.Bits, c.Samples, c.Compression);
    // The encoder gets a copy, so src remains the reference for each case.
    TIEBitmap work;
    work.Assign(src.get());
    const std::vector<uint8_t> file = EncodePCX(work, p);
    ASSERT_GE(file.size(), 128u);
    EXPECT_EQ(file[3], c.HeaderBits);
    EXPECT_EQ(file[65], c.Planes);
    // Lines have an even number of bytes: 13 pixels of 8 bits take 14. The low byte of the length
    // is enough to tell.
    EXPECT_EQ(file[66] % 2, 0);
    TRead r;
    DecodePCX(file, r);
    ASSERT_FALSE(r.Aborted);
    // The other layouts reduce the colours, so just the three-plane files must give back the
    // source pixels.
    if (c.HeaderBits == 8 && c.Planes == 3) {
      refimages::TPicture pic{13, 5, 3, {}};
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 13; ++x) {
          const TRGB t = src->GetPixels(x, y);
          pic.Pixels.insert(pic.Pixels.end(), {t.r, t.g, t.b});
        }
      EXPECT_EQ(refimages::Differences(r.Bitmap, nullptr, pic), 0);
    }
  }
  // A 4-bit request keeps to 16 colours: the palette at the end has no
  // more.
  TIOParamsVals p4;
  p4.SetBitsPerSample(4);
  p4.SetSamplesPerPixel(1);
  p4.SetPCX_Compression(ioPCX_UNCOMPRESSED);
  const std::vector<uint8_t> f4 = EncodePCX(*src, p4);
  ASSERT_GT(f4.size(), 769u);
  // The palette marker 12 stands 1 + 256 * 3 = 769 bytes before the end.
  EXPECT_EQ(f4[f4.size() - 769], 12);
  // Sixteen colours use the first 48 of the 768 palette bytes; the other 720 must be zero.
  EXPECT_EQ(std::vector<uint8_t>(f4.end() - 720, f4.end()), std::vector<uint8_t>(720, 0));
  // 1 bit, width 8: lines of 2 bytes, each decoding to 2 bytes.
  TIOParamsVals p1;
  p1.SetBitsPerSample(1);
  p1.SetSamplesPerPixel(1);
  TIEBitmap eight(8, 2, ie1g);
  // Sets all pixels, so the one data byte of each row is 0xFF.
  eight.Fill(1);
  const std::vector<uint8_t> f1 = EncodePCX(eight, p1);
  EXPECT_EQ(f1[66], 2);
  // A plain 0xFF would be read as a run marker, so it is written as a run of one, 0xC1 0xFF. The
  // padding byte 0 is below 0xC0 and stands alone. The two rows give the same three bytes.
  EXPECT_EQ(std::vector<uint8_t>(f1.begin() + 128, f1.end()), (std::vector<uint8_t>{0xC1, 0xFF, 0, 0xC1, 0xFF, 0}));
}

// ImageMagick, netpbm and Pillow read our files as we do.
TEST(PCXWrite, OtherToolsReadOurFiles) {
  // A missing tool skips the test instead of failing it, as all three are needed below.
  if (!refimages::HasMagick() || !refimages::HasNetpbm() || !refimages::HasPillow())
    GTEST_SKIP() << "ImageMagick, netpbm or Pillow is not installed";
  TRead src;
  DecodePCX(bmptest::ReadFile(Fixture("im_24.pcx")), src);
  testsupport::TempDir dir;
  struct Case {
    int Bits, Samples;
    TIOPCXCompression Compression;
  };
  const Case cases[] = {{8, 3, ioPCX_RLE}, {8, 3, ioPCX_UNCOMPRESSED}, {8, 1, ioPCX_RLE}, {4, 1, ioPCX_RLE},
                        {1, 1, ioPCX_RLE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Bits << "x" << c.Samples << " compression " << int(c.Compression));
    TIOParamsVals p;
    SetLayout(p, c.Bits, c.Samples, c.Compression);
    TIEBitmap work;
    work.Assign(&src.Bitmap);
    const std::vector<uint8_t> file = EncodePCX(work, p);
    const std::string path = (dir.Path() / "ours.pcx").string();
    refimages::WriteBytes(path, file.data(), file.size());
    // The tools are compared with our decode of the file, not with the source, since the reduced
    // layouts change the colours before writing.
    TRead back;
    DecodePCX(file, back);
    // ImageMagick reads every 1-bit PCX with 0 as white, whatever its
    // palette says (netpbm and Pillow read 1 as white, as we write it).
    if (c.Bits != 1) {
      SCOPED_TRACE("ImageMagick");
      EXPECT_EQ(refimages::Differences(back.Bitmap, nullptr, refimages::DecodeWithMagick(path)), 0);
    }
    // Pillow and netpbm read run-length files only, and Pillow no 4-bit ones.
    if (c.Compression == ioPCX_UNCOMPRESSED) continue;
    // Run-length files of 4-bit requests still go on to netpbm below.
    if (c.Bits != 4) {
      SCOPED_TRACE("Pillow");
      EXPECT_EQ(refimages::Differences(back.Bitmap, nullptr, refimages::DecodeWithPillow(path)), 0);
    }
    SCOPED_TRACE("netpbm");
    EXPECT_EQ(refimages::Differences(back.Bitmap, nullptr,
                                     refimages::ParsePicture(testsupport::Capture("pcxtoppm " + path + " 2>/dev/null"))),
              0);
  }
}

// --- DCX ---------------------------------------------------------------------------------

TEST(DCX, PagesOfImageMagicksFile) {
  // One stream serves the probe, the count and all decodes, so the position each leaves behind
  // matters; counting must leave it at the start.
  const std::vector<uint8_t> file = bmptest::ReadFile(Fixture("im.dcx"));
  TBytesStream s(file);
  EXPECT_TRUE(IEDetectDCX(&s));
  EXPECT_EQ(IECountDCXStreamPages(&s), 3);
  EXPECT_EQ(s.Position(), 0);
  // Index 7 lies beyond the three pages and must give the last one without an abort.
  for (int k : {0, 1, 2, 7}) {
    SCOPED_TRACE(k);
    TRead r;
    r.Params.SetDCX_ImageIndex(k);
    TProgress p;
    s.SetPosition(0);
    IEDecodeDCX(&s, &r.Bitmap, r.Params, p.Rec, false);
    ASSERT_FALSE(p.Aborted());
    const int page = std::min(k, 2);
    // The reader reports the page it actually read, so a request for 7 comes back as 2.
    EXPECT_EQ(r.Params.ImageIndex(), page);
    EXPECT_EQ(r.Params.ImageCount(), 3);
    EXPECT_EQ(refimages::Differences(r.Bitmap, nullptr,
                                     refimages::ReadPicture(Fixture("im.dcx." + std::to_string(page) + ".ref.ppm"))),
              0);
  }
}

TEST(DCX, ProbeAndDamagedContainers) {
  struct Case {
    const char* What;
    std::vector<uint8_t> Bytes;
    bool Probe;
  };
  // The probe and the decoder may disagree: an empty page list is still a DCX file, but it has no
  // page to decode. The second case points to offset 64 in a container of 12 bytes, which the
  // probe already refuses.
  const Case cases[] = {
      {"no pages", {0xB1, 0x68, 0xDE, 0x3A, 0, 0, 0, 0}, true},
      {"offset past the end", {0xB1, 0x68, 0xDE, 0x3A, 0x40, 0, 0, 0, 0, 0, 0, 0}, false},
      {"other magic", {0xB1, 0x68, 0xDE, 0x3B, 0, 0, 0, 0}, false},
      {"cut", {0xB1, 0x68}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TBytesStream s(c.Bytes);
    EXPECT_EQ(IEDetectDCX(&s), c.Probe);
    TRead r;
    TProgress p;
    IEDecodeDCX(&s, &r.Bitmap, r.Params, p.Rec, false);
    EXPECT_TRUE(p.Aborted());
  }
}

// The three pages differ in size, so a page in the wrong place fails on its width or height before
// any pixel is compared.
TEST(DCX, InsertingPages) {
  std::unique_ptr<TIEBitmap> a = ie::test::Pattern(5, 3, ie24RGB, 1);
  std::unique_ptr<TIEBitmap> b = ie::test::Pattern(4, 2, ie24RGB, 2);
  std::unique_ptr<TIEBitmap> c = ie::test::Pattern(3, 6, ie24RGB, 3);
  TMemoryStream s;
  // Works on the shared stream s, so each call builds on the pages of the earlier ones, and
  // returns the page count after the insertion.
  auto insert = [&](TIEBitmap* Bitmap, int Index) {
    TIOParamsVals p;
    p.SetDCX_ImageIndex(Index);
    TProgress pr;
    const int32_t n = IEInsertDCXPage(&s, Bitmap, p, pr.Rec);
    EXPECT_FALSE(pr.Aborted());
    return n;
  };
  // Into an empty stream: the magic, offsets 12 and 0, one page.
  EXPECT_EQ(insert(a.get(), 0), 1);
  std::vector<uint8_t> one = bmptest::StreamBytes(s);
  // The magic is stored little-endian, as the bytes B1 68 DE 3A.
  EXPECT_EQ(U32(one, 0), 0x3ADE68B1u);
  // The page starts after the magic, its own offset and the closing zero, 4 bytes each.
  EXPECT_EQ(U32(one, 4), 12u);
  EXPECT_EQ(U32(one, 8), 0u);
  // The first byte of the embedded PCX page, which shows that the offset leads to a real header.
  EXPECT_EQ(one[12], 10);
  // A second page at the end (an index beyond the pages appends), then one
  // between them.
  EXPECT_EQ(insert(c.get(), 9), 2);
  // The stream held a and c; inserting at 1 moves c to index 2, so the order becomes a, b, c.
  EXPECT_EQ(insert(b.get(), 1), 3);
  const TIEBitmap* order[] = {a.get(), b.get(), c.get()};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    TRead r;
    r.Params.SetDCX_ImageIndex(k);
    TProgress p;
    s.SetPosition(0);
    IEDecodeDCX(&s, &r.Bitmap, r.Params, p.Rec, false);
    ASSERT_FALSE(p.Aborted());
    TIEBitmap* want = const_cast<TIEBitmap*>(order[k]);
    ASSERT_EQ(r.Bitmap.Width(), want->Width());
    ASSERT_EQ(r.Bitmap.Height(), want->Height());
    for (int y = 0; y < want->Height(); ++y)
      for (int x = 0; x < want->Width(); ++x) EXPECT_EQ(r.Bitmap.GetPixels(x, y).g, want->GetPixels(x, y).g);
  }
  // A stream that is not DCX is left as it was.
  TMemoryStream other;
  // The position is left behind the 9 bytes. The refusal shows in three ways: a count of 0, the
  // abort flag and the unchanged size.
  other.Write("not a dcx", 9);
  TIOParamsVals p;
  TProgress pr;
  EXPECT_EQ(IEInsertDCXPage(&other, a.get(), p, pr.Rec), 0);
  EXPECT_TRUE(pr.Aborted());
  EXPECT_EQ(other.Size(), 9);
}

}  // namespace
