// The icon and cursor readers and probes against files written by icotool,
// compared with icotool's own decoding, plus hand-made entries for the AND
// mask rules and a table of damaged files.
#include <gtest/gtest.h>

#include <cstring>

#include "bmptestutil.h"
#include "imaging/formats/bmp/ico.h"
#include "imaging/formats/registry.h"
#include "imaging/io/codechooks.h"

namespace {

using namespace bmptest;

std::unique_ptr<TDecoded> Decode(const std::vector<uint8_t>& Bytes, int Index, bool Cursor, bool Native = false,
                                 bool ParamsOnly = false, TRGB Background = {255, 255, 255}) {
  auto d = std::make_unique<TDecoded>();
  d->Params.SetIsNativePixelFormat(Native);
  d->Params.SetICO_ImageIndex(Index);
  d->Params.SetCUR_ImageIndex(Index);
  d->Params.SetICO_Background(Background);
  d->Params.SetCUR_Background(Background);
  TBytesStream s(Bytes);
  TProgress p;
  (Cursor ? IEDecodeCUR : IEDecodeICO)(&s, &d->Bitmap, d->Params, ParamsOnly, p.Rec, d->Mask, false);
  d->Aborted = p.Aborted();
  return d;
}

void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v) { std::memcpy(&f[at], &v, 4); }
void Put16(std::vector<uint8_t>& f, size_t at, uint16_t v) { std::memcpy(&f[at], &v, 2); }

// A one-entry icon (Type 1) or cursor (Type 2) with a bitmap entry.
std::vector<uint8_t> MakeIcon(uint16_t Type, int W, int H, uint16_t Bits, const std::vector<uint8_t>& Table,
                              const std::vector<uint8_t>& Xor, const std::vector<uint8_t>& And) {
  std::vector<uint8_t> f(6 + 16 + 40, 0);
  Put16(f, 2, Type);
  Put16(f, 4, 1);
  f[6] = static_cast<uint8_t>(W);
  f[7] = static_cast<uint8_t>(H);
  Put16(f, 10, Type == 1 ? 1 : 0);
  Put16(f, 12, Type == 1 ? Bits : 0);
  Put32(f, 14, static_cast<uint32_t>(40 + Table.size() + Xor.size() + And.size()));
  Put32(f, 18, 22);
  Put32(f, 22, 40);
  Put32(f, 26, static_cast<uint32_t>(W));
  Put32(f, 30, static_cast<uint32_t>(2 * H));
  Put16(f, 34, 1);
  Put16(f, 36, Bits);
  f.insert(f.end(), Table.begin(), Table.end());
  f.insert(f.end(), Xor.begin(), Xor.end());
  f.insert(f.end(), And.begin(), And.end());
  return f;
}

class IcoRead : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { IERegisterFormatCodecs(); }
  static void TearDownTestSuite() { IEUnregisterFormatCodecs(); }
};

// Every bitmap entry decodes to icotool's pixels and transparency; palette
// entries also as indices.
TEST_F(IcoRead, FixturesMatchIndependentDecoder) {
  struct Case {
    const char* file;
    int index;
    bool cursor;
    const char* ref;
  } cases[] = {
      {"multi.ico", 0, false, "multi-0"},       {"multi.ico", 1, false, "multi-1"},
      {"multi.ico", 2, false, "multi-2"},       {"mono.ico", 0, false, "mono-0"},
      {"opaque24.ico", 0, false, "opaque24-0"}, {"colour1.ico", 0, false, "colour1-0"},
      {"pointer.cur", 0, true, "pointer-0"},    {"pointer.cur", 1, true, "pointer-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.index));
    const std::vector<uint8_t> bytes = ReadFile(DataPath(std::string("formats/ico/") + c.file));
    const TRef ref = ReadRef(DataPath(std::string("formats/ico/") + c.ref + ".pam"));
    bool anyTransparent = false;
    for (size_t i = 3; i < ref.Pixels.size(); i += 4) anyTransparent |= ref.Pixels[i] != 255;
    for (bool native : {false, true}) {
      auto d = Decode(bytes, c.index, c.cursor, native);
      EXPECT_FALSE(d->Aborted);
      EXPECT_EQ(d->Mask != nullptr, anyTransparent || c.cursor);
      EXPECT_EQ(CompareWithRef(d->Bitmap, d->Mask.get(), ref), 0) << (native ? "native" : "rgb");
    }
  }
}

TEST_F(IcoRead, DirectoryParameters) {
  auto d = Decode(ReadFile(DataPath("formats/ico/multi.ico")), 1, false, true, true);
  EXPECT_FALSE(d->Aborted);
  EXPECT_EQ(d->Params.ImageCount(), 4);
  EXPECT_EQ(d->Params.ICO_Sizes[0], (TSize{16, 16}));
  EXPECT_EQ(d->Params.ICO_Sizes[1], (TSize{7, 5}));
  EXPECT_EQ(d->Params.ICO_Sizes[2], (TSize{13, 11}));
  EXPECT_EQ(d->Params.ICO_Sizes[3], (TSize{0, 0}));  // 256 x 256
  EXPECT_EQ(d->Params.ICO_BitCount[0], 32);
  EXPECT_EQ(d->Params.ICO_BitCount[2], 4);
  EXPECT_EQ(d->Params.Width(), 7);
  EXPECT_EQ(d->Params.BitsPerSample(), 8);
  EXPECT_EQ(d->Params.SamplesPerPixel(), 1);
  EXPECT_EQ(d->Params.ColorMapCount(), 256);
  EXPECT_TRUE(d->Bitmap.IsEmpty());
  // An index past the directory returns without failing or touching the bitmap.
  auto out = Decode(ReadFile(DataPath("formats/ico/multi.ico")), 4, false);
  EXPECT_FALSE(out->Aborted);
  EXPECT_TRUE(out->Bitmap.IsEmpty());
  // A cursor's hot spot.
  auto cur = Decode(ReadFile(DataPath("formats/ico/pointer.cur")), 1, true);
  EXPECT_EQ(cur->Params.CUR_XHotSpot(), 5);
  EXPECT_EQ(cur->Params.CUR_YHotSpot(), 7);
  EXPECT_EQ(cur->Params.ImageCount(), 2);
}

// The 256 x 256 entry (size bytes 0) is the one read at its index, through
// the PNG reader when it is installed.
TEST_F(IcoRead, PngEntryAtItsIndex) {
  const std::vector<uint8_t> bytes = ReadFile(DataPath("formats/ico/multi.ico"));
  if (!IEFormatCodec(ioPNG)) {
    TBytesStream s(bytes);
    TIEBitmap b;
    TIOParamsVals p;
    p.SetICO_ImageIndex(3);
    std::unique_ptr<TIEMask> mask;
    TProgress pr;
    EXPECT_THROW(IEDecodeICO(&s, &b, p, false, pr.Rec, mask, false), ENotImplemented);
    return;
  }
  auto d = Decode(bytes, 3, false);
  EXPECT_FALSE(d->Aborted);
  EXPECT_EQ(d->Bitmap.Width(), 256);
  EXPECT_EQ(d->Bitmap.Height(), 256);
  ASSERT_TRUE(d->Bitmap.HasAlphaChannel());
  EXPECT_EQ(d->Bitmap.GetPixels(128, 128), (TRGB{0, 0, 255}));
  EXPECT_EQ(d->Bitmap.AlphaChannel()->GetPixels_ie8(128, 128), 128);
  EXPECT_EQ(d->Bitmap.AlphaChannel()->GetPixels_ie8(2, 2), 0);
}

// AND-mask rules on hand-made 2 x 1 entries (rows padded to 32 bits).
TEST_F(IcoRead, AndMaskRules) {
  const std::vector<uint8_t> andLeft = {0x80, 0, 0, 0};  // pixel 0 transparent
  // 32 bits, every alpha byte 0: the AND mask gives the transparency.
  auto zero = Decode(MakeIcon(1, 2, 1, 32, {}, {1, 2, 3, 0, 4, 5, 6, 0}, andLeft), 0, false);
  ASSERT_NE(zero->Mask, nullptr);
  EXPECT_EQ(zero->Mask->GetPixel(0, 0), 0);
  EXPECT_EQ(zero->Mask->GetPixel(1, 0), 255);
  // Real alpha wins over the AND mask.
  auto real = Decode(MakeIcon(1, 2, 1, 32, {}, {1, 2, 3, 9, 4, 5, 6, 255}, andLeft), 0, false);
  ASSERT_NE(real->Mask, nullptr);
  EXPECT_EQ(real->Mask->GetPixel(0, 0), 9);
  // 1 bit: over a white background transparent (0) pixels turn white and
  // inverting (1) pixels black; over another background the bits stay.
  const std::vector<uint8_t> bw = {0, 0, 0, 0, 255, 255, 255, 0};
  const std::vector<uint8_t> bothAnd = {0xC0, 0, 0, 0};
  auto white = Decode(MakeIcon(1, 2, 1, 1, bw, {0x40, 0, 0, 0}, bothAnd), 0, false);
  EXPECT_TRUE(white->Bitmap.GetPixels_ie1g(0, 0));
  EXPECT_FALSE(white->Bitmap.GetPixels_ie1g(1, 0));
  auto grey = Decode(MakeIcon(1, 2, 1, 1, bw, {0x40, 0, 0, 0}, bothAnd), 0, false, false, false, {9, 9, 9});
  EXPECT_FALSE(grey->Bitmap.GetPixels_ie1g(0, 0));
  EXPECT_TRUE(grey->Bitmap.GetPixels_ie1g(1, 0));
  // 1 bit with a table of other colours: colour pixels, a transparent pixel
  // the background colour as at 8 bits.
  const std::vector<uint8_t> colours = {200, 10, 20, 0, 30, 140, 250, 0};
  auto c1 = Decode(MakeIcon(1, 2, 1, 1, colours, {0x40, 0, 0, 0}, andLeft), 0, false, false, false, {7, 8, 9});
  EXPECT_EQ(c1->Bitmap.PixelFormat(), ie24RGB);
  EXPECT_EQ(c1->Bitmap.GetPixels(0, 0), (TRGB{7, 8, 9}));
  EXPECT_EQ(c1->Bitmap.GetPixels(1, 0), (TRGB{30, 140, 250}));
  // 1 bit with a table of one entry (colours used 1): its colour for index
  // 0, black for index 1 beyond the table, as the BMP reader.
  std::vector<uint8_t> one = MakeIcon(1, 2, 1, 1, {255, 64, 64, 0}, {0x40, 0, 0, 0}, {0, 0, 0, 0});
  one[22 + 32] = 1;
  auto c0 = Decode(one, 0, false);
  EXPECT_EQ(c0->Bitmap.PixelFormat(), ie24RGB);
  EXPECT_EQ(c0->Bitmap.GetPixels(0, 0), (TRGB{255, 64, 64}));
  EXPECT_EQ(c0->Bitmap.GetPixels(1, 0), (TRGB{0, 0, 0}));
  // 8 bits: a transparent pixel takes the background colour.
  std::vector<uint8_t> table(1024, 0);
  table[4] = 10;
  auto pal = Decode(MakeIcon(1, 2, 1, 8, table, {1, 1, 0, 0}, andLeft), 0, false, false, false, {7, 8, 9});
  EXPECT_EQ(pal->Bitmap.GetPixels(0, 0), (TRGB{7, 8, 9}));
  EXPECT_EQ(pal->Bitmap.GetPixels(1, 0), (TRGB{10, 0, 0}));
  // The header's colours-used count sizes the table: the pixels follow a
  // 2-entry table directly.
  std::vector<uint8_t> two = MakeIcon(1, 2, 1, 8, {1, 2, 3, 0, 4, 5, 6, 0}, {1, 0, 0, 0}, {0, 0, 0, 0});
  two[22 + 32] = 2;
  auto used = Decode(two, 0, false);
  EXPECT_EQ(used->Params.ColorMapCount(), 2);
  EXPECT_EQ(used->Bitmap.GetPixels(0, 0), (TRGB{4, 5, 6}));
  EXPECT_EQ(used->Bitmap.GetPixels(1, 0), (TRGB{1, 2, 3}));
  // A cursor of 8 bits with a 2-colour count is still a colour image (its
  // indices beyond the table read black), and keeps a full mask.
  std::vector<uint8_t> cur = MakeIcon(2, 2, 1, 8, std::vector<uint8_t>(8, 200), {1, 77, 0, 0}, {0, 0, 0, 0});
  cur[8] = 2;
  auto c = Decode(cur, 0, true);
  EXPECT_FALSE(c->Aborted);
  EXPECT_EQ(c->Bitmap.PixelFormat(), ie24RGB);
  EXPECT_EQ(c->Bitmap.GetPixels(0, 0), (TRGB{200, 200, 200}));
  EXPECT_EQ(c->Bitmap.GetPixels(1, 0), (TRGB{0, 0, 0}));
  EXPECT_NE(c->Mask, nullptr);
}

TEST_F(IcoRead, Probes) {
  const std::vector<uint8_t> ico = ReadFile(DataPath("formats/ico/multi.ico"));
  const std::vector<uint8_t> cur = ReadFile(DataPath("formats/ico/pointer.cur"));
  auto probe = [](bool (*f)(TStream*), std::vector<uint8_t> bytes, int64_t at = 0) {
    bytes.insert(bytes.begin(), static_cast<size_t>(at), 0xEE);
    TBytesStream s(bytes);
    s.SetPosition(at);
    const bool r = f(&s);
    EXPECT_EQ(s.Position(), at);
    return r;
  };
  EXPECT_TRUE(probe(IEDetectICO, ico));
  EXPECT_TRUE(probe(IEDetectICO, ico, 5));
  EXPECT_FALSE(probe(IEDetectCUR, ico));
  EXPECT_TRUE(probe(IEDetectCUR, cur));
  EXPECT_FALSE(probe(IEDetectICO, cur));
  EXPECT_FALSE(probe(IEDetectICO, std::vector<uint8_t>(ico.begin(), ico.begin() + 22)));
  std::vector<uint8_t> inside = ico;
  Put32(inside, 6 + 16 + 12, 10);  // the second entry's data inside the directory
  EXPECT_FALSE(probe(IEDetectICO, inside));
  TBytesStream s(ico);
  EXPECT_EQ(IECountICOStreamImages(&s), 4);
  EXPECT_EQ(s.Position(), 0);
}

// An icon stream that starts with "BM" is a BMP file.
TEST_F(IcoRead, BmpInsideIcon) {
  const std::vector<uint8_t> bmp = ReadFile(DataPath("formats/bmp/v3_24.bmp"));
  auto d = Decode(bmp, 0, false);
  EXPECT_FALSE(d->Aborted);
  EXPECT_EQ(CompareWithRef(d->Bitmap, nullptr, ReadRef(DataPath("formats/bmp/v3_24.pam"))), 0);
}

// Resource mode: the image without directory (a cursor after its hot spot).
TEST_F(IcoRead, ResourceMode) {
  const std::vector<uint8_t> ico = ReadFile(DataPath("formats/ico/multi.ico"));
  uint32_t off, bytes;
  std::memcpy(&bytes, &ico[6 + 16 + 8], 4);
  std::memcpy(&off, &ico[6 + 16 + 12], 4);
  std::vector<uint8_t> image(ico.begin() + off, ico.begin() + off + bytes);
  auto d = std::make_unique<TDecoded>();
  d->Params.SetIsResource(true);
  TBytesStream s(image);
  TProgress p;
  IEDecodeICO(&s, &d->Bitmap, d->Params, false, p.Rec, d->Mask, false);
  EXPECT_FALSE(p.Aborted());
  EXPECT_EQ(d->Params.ICO_Sizes[0], (TSize{7, 5}));
  EXPECT_EQ(CompareWithRef(d->Bitmap, d->Mask.get(), ReadRef(DataPath("formats/ico/multi-1.pam"))), 0);

  image.insert(image.begin(), {3, 0, 4, 0});
  auto c = std::make_unique<TDecoded>();
  c->Params.SetIsResource(true);
  TBytesStream cs(image);
  IEDecodeCUR(&cs, &c->Bitmap, c->Params, false, p.Rec, c->Mask, false);
  EXPECT_EQ(c->Params.CUR_XHotSpot(), 3);
  EXPECT_EQ(c->Params.CUR_YHotSpot(), 4);
  EXPECT_EQ(c->Bitmap.Width(), 7);
}

TEST_F(IcoRead, DamagedFilesAreRefused) {
  const std::vector<uint8_t> good = MakeIcon(1, 2, 1, 24, {}, {1, 2, 3, 4, 5, 6, 0, 0}, {0, 0, 0, 0});
  auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> f = good;
    std::copy(bytes.begin(), bytes.end(), f.begin() + static_cast<long>(at));
    return f;
  };
  std::vector<uint8_t> noBits = patched(12, {0, 0});
  noBits[36] = 0;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"cut in the directory", std::vector<uint8_t>(good.begin(), good.begin() + 12)},
      {"count beyond the data", patched(4, {0xFF, 0xFF})},
      {"offset past the end", patched(18, {0, 0, 0, 1})},
      {"cut in the image header", std::vector<uint8_t>(good.begin(), good.begin() + 40)},
      {"no bit count anywhere", noBits},
      {"bit count 16", patched(36, {16, 0})},
      {"bit count 7", patched(36, {7, 0})},
      {"huge header size, entry byte 0",
       patched(6, {0, 0, 0,  0, 1, 0, 24,   0,    40,   0,    0,    0,    22,   0,
                   0, 0, 40, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0xFE, 0xFF, 0xFF, 0x7F})},
      {"negative header width, entry byte 0", patched(6, {0})},
  };
  std::vector<uint8_t>& neg = cases[9].bytes;
  Put32(neg, 26, 0xFFFFFFF0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(Decode(c.bytes, 0, false)->Aborted);
  }
  // A file cut in its rows is refused (before, it loaded with the missing
  // rows blank and no sign of failure); the bitmap was made.
  auto cut = Decode(std::vector<uint8_t>(good.begin(), good.end() - 6), 0, false);
  EXPECT_TRUE(cut->Aborted);
  EXPECT_EQ(cut->Bitmap.Width(), 2);
}

}  // namespace
