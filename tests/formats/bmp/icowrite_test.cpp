// The icon writers: directory fields, depths, AND masks and palettes, files
// read back by icotool and by our reader; the platform icon object's
// conversions and the desktop's file icons.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "bmptestutil.h"
#include "imaging/formats/bmp/ico.h"
#include "imaging/formats/registry.h"
#include "imaging/io/codechooks.h"
#include "platform/graphics/picture.h"
#include "tests/support/externaltools.h"

namespace {

using namespace bmptest;

// A 24-bit picture with smooth colours; with Alpha a transparent left column
// and a half-transparent block.
std::unique_ptr<TIEBitmap> Picture(int W, int H, bool Alpha) {
  auto b = std::make_unique<TIEBitmap>(W, H, ie24RGB);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      b->SetPixels_ie24RGB(x, y,
                           TRGB{static_cast<uint8_t>(x * 255 / W), static_cast<uint8_t>(y * 255 / H),
                                static_cast<uint8_t>((x / 4 + y / 4) % 2 ? 200 : 30)});
  if (Alpha)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        b->AlphaChannel()->SetPixels_ie8(x, y, x == 0 ? 0 : (x < W / 2 && y < H / 2 ? 128 : 255));
  return b;
}

std::vector<uint8_t> EncodeIco(TIEBitmap& B, TIOParamsVals& P, std::vector<TSize> Sizes, std::vector<int32_t> Bits,
                               int64_t At = 0) {
  TMemoryStream s;
  std::vector<uint8_t> lead(static_cast<size_t>(At), 0xAA);
  if (At) s.Write(lead.data(), At);
  TProgress p;
  IEEncodeICO(&s, &B, P, p.Rec, Sizes, Bits);
  EXPECT_FALSE(p.Aborted());
  return StreamBytes(s);
}

std::unique_ptr<TDecoded> DecodeIco(const std::vector<uint8_t>& Bytes, int Index, int64_t At = 0) {
  auto d = std::make_unique<TDecoded>();
  d->Params.SetICO_ImageIndex(Index);
  TBytesStream s(Bytes);
  s.SetPosition(At);
  TProgress p;
  IEDecodeICO(&s, &d->Bitmap, d->Params, false, p.Rec, d->Mask, false);
  d->Aborted = p.Aborted();
  return d;
}

TEST(IcoWrite, DirectoryOfThreeTrueColourEntries) {
  auto b = Picture(40, 30, false);
  TIOParamsVals p;
  const std::vector<uint8_t> f = EncodeIco(*b, p, {{16, 16}, {32, 32}, {48, 48}}, {0, 0, 0});
  EXPECT_EQ(U16(f, 0), 0);
  EXPECT_EQ(U16(f, 2), 1);
  EXPECT_EQ(U16(f, 4), 3);
  uint32_t expected = 54;
  const int sides[] = {16, 32, 48};
  for (int k = 0; k < 3; ++k) {
    const size_t e = 6 + 16 * k;
    EXPECT_EQ(f[e], sides[k]);
    EXPECT_EQ(f[e + 2], 0);
    EXPECT_EQ(U16(f, e + 4), 1);
    EXPECT_EQ(U16(f, e + 6), 24);
    EXPECT_EQ(U32(f, e + 12), expected);
    const uint32_t rowLen = (sides[k] * 3 + 3) / 4 * 4, andLen = (sides[k] + 31) / 32 * 4;
    EXPECT_EQ(U32(f, e + 8), 40 + sides[k] * (rowLen + andLen));
    // The AND rows are all 0.
    for (uint32_t i = expected + 40 + sides[k] * rowLen; i < expected + U32(f, e + 8); ++i) ASSERT_EQ(f[i], 0);
    expected += U32(f, e + 8);
  }
  EXPECT_EQ(f.size(), expected);
}

// Offsets count from the icon's start: written after other bytes it reads
// back from there. Sides of 256 store 0; larger ones (and none) are refused
// with the reason, before a byte is written.
TEST(IcoWrite, PositionAndLargeSides) {
  auto b = Picture(20, 20, true);
  TIOParamsVals p;
  const std::vector<uint8_t> f = EncodeIco(*b, p, {{256, 256}, {256, 20}}, {32, 32}, 7);
  EXPECT_EQ(f[7 + 6], 0);
  EXPECT_EQ(f[7 + 7], 0);
  EXPECT_EQ(f[7 + 22], 0);
  EXPECT_EQ(f[7 + 23], 20);
  auto d = DecodeIco(f, 1, 7);
  EXPECT_FALSE(d->Aborted);
  EXPECT_EQ(d->Bitmap.Width(), 256);
  EXPECT_EQ(d->Bitmap.Height(), 20);
  auto d0 = DecodeIco(f, 0, 7);
  EXPECT_EQ(d0->Bitmap.Width(), 256);
  EXPECT_EQ(d0->Bitmap.Height(), 256);

  const struct {
    std::vector<TSize> Sizes;
    const char* Reason;
  } refused[] = {
      {{{256, 256}, {300, 20}}, "ICO_Sizes asks 300 x 20 pixels of image 1: an icon's image holds 1 to 256 pixels a side"},
      {{{16, 0}}, "ICO_Sizes asks 16 x 0 pixels of image 0: an icon's image holds 1 to 256 pixels a side"},
      {{}, "ICO_Sizes names no image for the icon"},
  };
  for (const auto& r : refused) {
    TMemoryStream s;
    std::string why;
    TProgress pr;
    pr.Rec.FailReason = &why;
    IEEncodeICO(&s, b.get(), p, pr.Rec, r.Sizes, std::vector<int32_t>(r.Sizes.size(), 32));
    EXPECT_TRUE(pr.Aborted());
    EXPECT_EQ(why, r.Reason);
    EXPECT_EQ(s.Size(), 0);
  }
}

// A 32-bit entry without alpha is opaque with an empty AND mask; a 4-bit
// entry of a transparent image gives its transparent pixels index 0 (black)
// and their AND bit.
TEST(IcoWrite, AlphaIntoEntries) {
  auto opaque = Picture(8, 8, false);
  TIOParamsVals p;
  std::vector<uint8_t> f = EncodeIco(*opaque, p, {{8, 8}}, {32});
  for (int i = 0; i < 64; ++i) EXPECT_EQ(f[22 + 40 + 4 * i + 3], 255);
  for (size_t i = 22 + 40 + 256; i < f.size(); ++i) EXPECT_EQ(f[i], 0);
  EXPECT_EQ(DecodeIco(f, 0)->Mask, nullptr);

  auto alpha = Picture(8, 8, true);
  f = EncodeIco(*alpha, p, {{8, 8}}, {4});
  EXPECT_EQ(f[8], 16);             // colour count
  EXPECT_EQ(U16(f, 12), 0);        // bit count in the entry
  EXPECT_EQ(U32(f, 22 + 40), 0u);  // palette entry 0 black
  const size_t rows = 22 + 40 + 64;
  for (int y = 0; y < 8; ++y) {
    EXPECT_EQ(f[rows + 4 * y] >> 4, 0) << y;            // x = 0 is index 0
    EXPECT_EQ(f[rows + 32 + 4 * y] & 0x80, 0x80) << y;  // and transparent
  }
  auto d = DecodeIco(f, 0);
  ASSERT_NE(d->Mask, nullptr);
  EXPECT_EQ(d->Mask->GetPixel(0, 3), 0);
  EXPECT_EQ(d->Mask->GetPixel(7, 7), 255);
}

// Every depth, from a 24-bit image with alpha and from a 1-bit image, read
// back by icotool exactly as our reader reads it. (icotool reads 24-bit rows
// without their padding, so those entries, of odd widths here, are checked
// with ImageMagick's reading.)
TEST(IcoWrite, ReadBackByIndependentDecoder) {
  if (!testsupport::HasTool("icotool --version") || !testsupport::HasTool("convert -version"))
    GTEST_SKIP() << "icotool or ImageMagick is not installed";
  testsupport::TempDir dir;
  auto colour = Picture(21, 13, true);
  TIEBitmap bw(19, 9, ie1g);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 19; ++x) bw.SetPixels_ie1g(x, y, (x * y + x) % 3 == 0);
  struct Case {
    TIEBitmap* image;
    std::vector<int32_t> bits;
  } cases[] = {{colour.get(), {1, 4, 8, 24, 32}}, {&bw, {1, 4, 8, 24, 32}}};
  int n = 0;
  for (const Case& c : cases) {
    TIOParamsVals p;
    std::vector<TSize> sizes(c.bits.size(), TSize{c.image->Width(), c.image->Height()});
    const std::vector<uint8_t> f = EncodeIco(*c.image, p, sizes, c.bits);
    const std::filesystem::path ico = dir.Path() / ("i" + std::to_string(n++) + ".ico");
    std::ofstream(ico, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), static_cast<long>(f.size()));
    ASSERT_EQ(
        std::system(("cd '" + dir.Path().string() + "' && icotool -x '" + ico.string() + "' 2>/dev/null").c_str()), 0);
    for (size_t k = 0; k < c.bits.size(); ++k) {
      SCOPED_TRACE(std::to_string(n) + " bits " + std::to_string(c.bits[k]));
      const std::string stem = ico.stem().string() + "_" + std::to_string(k + 1) + "_" + std::to_string(sizes[k].cx) +
                               "x" + std::to_string(sizes[k].cy) + "x" + std::to_string(c.bits[k]);
      const std::string png = (dir.Path() / (stem + ".png")).string(), pam = (dir.Path() / (stem + ".pam")).string();
      const std::string source = c.bits[k] == 24 ? ico.string() + "[" + std::to_string(k) + "]" : png;
      ASSERT_EQ(std::system(("convert '" + source + "' -depth 8 -type TrueColorAlpha '" + pam + "'").c_str()), 0);
      auto d = DecodeIco(f, static_cast<int>(k));
      EXPECT_FALSE(d->Aborted);
      EXPECT_EQ(CompareWithRef(d->Bitmap, d->Mask.get(), ReadRef(pam)), 0);
    }
  }
}

// One entry per image, each at its own size and depth.
TEST(IcoWrite, ImagesAtTheirOwnSizes) {
  TIEBitmap pal(5, 3, ie8p);
  for (int i = 0; i < 16; ++i) pal.SetPalette(i, TRGB{static_cast<uint8_t>(i * 16), 0, 0});
  for (int x = 0; x < 5; ++x)
    for (int y = 0; y < 3; ++y) pal.SetPixels_ie8(x, y, static_cast<uint8_t>(x + y));
  TIOParamsVals palParams;
  palParams.SetSamplesPerPixel(1);
  palParams.SetBitsPerSample(4);
  auto rgb = Picture(9, 7, false);
  TIOParamsVals rgbParams;
  const TIEICOImage images[] = {{&pal, &palParams}, {rgb.get(), &rgbParams}};
  TMemoryStream s;
  TProgress p;
  IEEncodeICOImages(&s, images, p.Rec);
  const std::vector<uint8_t> f = StreamBytes(s);
  EXPECT_EQ(U16(f, 4), 2);
  EXPECT_EQ(f[6], 5);
  EXPECT_EQ(f[8], 16);
  EXPECT_EQ(f[22], 9);
  EXPECT_EQ(U16(f, 22 + 6), 24);
  auto a = DecodeIco(f, 0);
  for (int x = 0; x < 5; ++x) EXPECT_EQ(a->Bitmap.GetPixels(x, 2), pal.GetPixels(x, 2));
  auto b = DecodeIco(f, 1);
  EXPECT_EQ(b->Bitmap.GetPixels(8, 6), rgb->GetPixels(8, 6));
}

// The platform icon object: colours kept, masked pixels transparent; an
// empty icon leaves the bitmap as it was, without alpha.
TEST(IcoWrite, PlatformIconObject) {
  plat::TBitmap colour(4, 3, pf24bit), mask(4, 3, pf1bit);
  for (int y = 0; y < 3; ++y) {
    std::memset(colour.ScanLine(y), 0, static_cast<size_t>(colour.RowLength()));
    std::memset(mask.ScanLine(y), 0, static_cast<size_t>(mask.RowLength()));
  }
  colour.ScanLine(1)[3 * 2 + 2] = 250;  // red at (2, 1)
  mask.ScanLine(0)[0] = 0x80;           // (0, 0) transparent
  plat::TIcon icon;
  icon.SetFromBitmaps(&colour, &mask);
  TIEBitmap b;
  IEIconToIEBitmap(&icon, &b);
  ASSERT_EQ(b.Width(), 4);
  EXPECT_EQ(b.GetPixels(2, 1), (TRGB{0, 0, 250}));
  ASSERT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(b.AlphaChannel()->GetPixels_ie8(0, 0), 0);
  EXPECT_EQ(b.AlphaChannel()->GetPixels_ie8(1, 0), 255);

  TIEBitmap keep(3, 3, ie24RGB);
  keep.Fill(0x123456);
  keep.AlphaChannel();
  plat::TIcon empty;
  IEIconToIEBitmap(&empty, &keep);
  EXPECT_FALSE(keep.HasAlphaChannel());
  EXPECT_EQ(keep.Width(), 3);
  TMemoryStream s;
  EXPECT_FALSE(IEIconToStream(&s, &empty));
  EXPECT_EQ(s.Size(), 0);
}

// The desktop's icon of a file: from a theme found through the MIME
// database, or the built-in picture; nothing for a file that does not exist.
TEST(IcoWrite, FileShellIcon) {
  IERegisterFormatCodecs();
  testsupport::TempDir dir;
  const std::filesystem::path data = dir.Path() / "share";
  std::filesystem::create_directories(data / "mime");
  std::filesystem::create_directories(data / "icons" / "hicolor" / "48x48" / "mimetypes");
  std::ofstream(data / "mime" / "globs2") << "50:image/x-test-kind:*.tkind\n";
  const std::filesystem::path file = dir.Path() / "a.tkind", other = dir.Path() / "b.unknownext";
  std::ofstream(file) << "x";
  std::ofstream(other) << "y";
  const char* old = std::getenv("XDG_DATA_DIRS");
  const std::string saved = old ? old : "";
  setenv("XDG_DATA_DIRS", data.string().c_str(), 1);

  TIEBitmap missing(2, 2, ie24RGB);
  IEGetFileShellIcon((dir.Path() / "absent.tkind").string(), &missing);
  EXPECT_EQ(missing.Width(), 2);
  EXPECT_FALSE(missing.HasAlphaChannel());

  TIEBitmap builtIn;
  IEGetFileShellIcon(other.string(), &builtIn);
  EXPECT_EQ(builtIn.Width(), 32);
  ASSERT_TRUE(builtIn.HasAlphaChannel());
  EXPECT_EQ(builtIn.AlphaChannel()->GetPixels_ie8(0, 0), 0);
  EXPECT_EQ(builtIn.AlphaChannel()->GetPixels_ie8(16, 16), 255);

  const bool themed = IEFormatCodec(ioPNG) && testsupport::HasTool("convert -version") &&
                      std::system(("convert -size 48x48 xc:'#20c040' '" +
                                   (data / "icons/hicolor/48x48/mimetypes/image-x-test-kind.png").string() + "'")
                                      .c_str()) == 0;
  if (themed) {
    TIEBitmap icon;
    IEGetFileShellIcon(file.string(), &icon);
    EXPECT_EQ(icon.Width(), 32);
    EXPECT_EQ(icon.GetPixels(10, 10), (TRGB{0x40, 0xC0, 0x20}));
  }
  if (old)
    setenv("XDG_DATA_DIRS", saved.c_str(), 1);
  else
    unsetenv("XDG_DATA_DIRS");
  IEUnregisterFormatCodecs();
}

}  // namespace
