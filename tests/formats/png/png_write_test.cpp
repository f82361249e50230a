// The PNG writer: what it writes is valid for pngcheck, decodes in ImageMagick
// to the pixels it was given, and reads back the same through our reader.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "imaging/formats/png/png.h"
#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/iemask.h"
#include "platform/graphics/graphic.h"
#include "pngtest.h"
#include "tests/support/externaltools.h"

using namespace ie;
using namespace pngtest;
using testsupport::Capture;
using testsupport::TempDir;

namespace {

// A 13x7 picture: colour, or few colours when Colours > 0.
std::unique_ptr<TIEBitmap> Picture(int Colours = 0) {
  auto b = std::make_unique<TIEBitmap>(13, 7, ie24RGB);
  for (int32_t y = 0; y < 7; ++y) {
    auto* px = static_cast<TRGB*>(b->GetScanLine(y));
    for (int32_t x = 0; x < 13; ++x) {
      const int k = Colours > 0 ? (x + y) % Colours : x * 7 + y;
      px[x] = TRGB{static_cast<uint8_t>(k * 37), static_cast<uint8_t>(255 - k * 11), static_cast<uint8_t>(k * 5 + y)};
    }
  }
  return b;
}

// A mask: transparent at the corners, half at (5,3), opaque elsewhere.
std::unique_ptr<TIEMask> Mask() {
  auto m = std::make_unique<TIEMask>();
  m->AllocateBits(13, 7, 8);
  for (int32_t y = 0; y < 7; ++y) std::memset(m->GetScanLine(y), 255, 13);
  static_cast<uint8_t*>(m->GetScanLine(0))[0] = 0;
  static_cast<uint8_t*>(m->GetScanLine(6))[12] = 0;
  static_cast<uint8_t*>(m->GetScanLine(3))[5] = 128;
  return m;
}

struct Written {
  std::vector<uint8_t> bytes;
  std::string path;
};

Written Write(TIEBitmap* bmp, TIOParamsVals& params, TIEMask* mask, const TempDir& dir, const std::string& name) {
  TMemoryStream s;
  std::atomic<bool> abort{false};
  TProgressRec progress;
  progress.Aborting = &abort;
  IEEncodePNG(&s, bmp, params, progress, mask);
  EXPECT_FALSE(abort);
  Written w;
  w.bytes.assign(static_cast<uint8_t*>(s.Memory()), static_cast<uint8_t*>(s.Memory()) + s.Size());
  w.path = (dir.Path() / (name + ".png")).string();
  std::ofstream(w.path, std::ios::binary).write(reinterpret_cast<const char*>(w.bytes.data()), s.Size());
  return w;
}

bool PngcheckOK(const std::string& path) { return std::system(("pngcheck -q " + path + " > /dev/null").c_str()) == 0; }

std::vector<uint16_t> ImageMagickDecode(const std::string& path) {
  const std::string raw = Capture("convert " + path + " -endian MSB -depth 16 rgba:-");
  return ParseRGBA16(std::vector<uint8_t>(raw.begin(), raw.end()));
}

void ReadBack(const Written& w, TIEBitmap& bmp, TIOParamsVals& params, bool native = false) {
  TMemoryStream s;
  s.WriteBuffer(w.bytes.data(), static_cast<int64_t>(w.bytes.size()));
  s.SetPosition(0);
  params.SetIsNativePixelFormat(native);
  std::atomic<bool> abort{false};
  TProgressRec progress;
  progress.Aborting = &abort;
  IEDecodePNG(&s, &bmp, params, progress, false);
  EXPECT_FALSE(abort);
}

// The source's pixels as 16-bit RGBA (alpha from the mask, or opaque).
std::vector<uint16_t> AsRGBA16(TIEBitmap* b, TIEMask* m) {
  std::vector<uint16_t> v;
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t x = 0; x < b->Width(); ++x) {
      const TRGB c = static_cast<TRGB*>(b->GetScanLine(y))[x];
      const int a = m ? static_cast<uint8_t*>(m->GetScanLine(y))[x] : 255;
      for (int ch : {int(c.r), int(c.g), int(c.b), a}) v.push_back(static_cast<uint16_t>(ch * 257));
    }
  return v;
}

TEST(PNGWrite, RGBAIsExactForImageMagickAndOurReader) {
  TempDir dir;
  struct {
    const char* name;
    bool interlaced;
    TIOPNGFilter filter;
    int level;
  } cases[] = {
      {"plain", false, ioPNG_FILTER_NONE, 5}, {"interlaced", true, ioPNG_FILTER_ALL, 9},
      {"sub", false, ioPNG_FILTER_SUB, 1},    {"paeth", false, ioPNG_FILTER_PAETH, 0},
      {"up", true, ioPNG_FILTER_UP, 6},       {"avg", false, ioPNG_FILTER_AVG, 3},
  };
  auto src = Picture();
  auto mask = Mask();
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    TIOParamsVals params;
    params.SetPNG_Interlaced(c.interlaced);
    params.SetPNG_Filter(c.filter);
    params.SetPNG_Compression(c.level);
    Written w = Write(src.get(), params, mask.get(), dir, c.name);
    EXPECT_TRUE(PngcheckOK(w.path));
    EXPECT_EQ(ImageMagickDecode(w.path), AsRGBA16(src.get(), mask.get()));
    TIEBitmap back;
    TIOParamsVals rp;
    ReadBack(w, back, rp);
    EXPECT_EQ(rp.PNG_Interlaced(), c.interlaced);
    ASSERT_TRUE(back.HasAlphaChannel());
    ExpectPixelsEqual(back, AsRGBA16(src.get(), mask.get()), true);
  }
  // Without transparency (no mask, or a mask all opaque) the file is RGB.
  TIOParamsVals params;
  auto opaque = std::make_unique<TIEMask>();
  opaque->AllocateBits(13, 7, 8);
  for (int32_t y = 0; y < 7; ++y) std::memset(opaque->GetScanLine(y), 255, 13);
  Written w = Write(src.get(), params, opaque.get(), dir, "opaque");
  EXPECT_EQ(w.bytes[25], 2);  // colour type in the header
  EXPECT_EQ(ImageMagickDecode(w.path), AsRGBA16(src.get(), nullptr));
}

TEST(PNGWrite, PaletteGreyAndOneBitKinds) {
  TempDir dir;
  // Palette from 24 bits, with and without transparency, and from ie8p.
  auto few = Picture(5);
  auto mask = Mask();
  for (bool withAlpha : {false, true}) {
    SCOPED_TRACE(withAlpha ? "palette, transparent entry 0" : "palette");
    TIOParamsVals params;
    params.SetSamplesPerPixel(1);
    params.SetBitsPerSample(8);
    TIEMask* m = withAlpha ? mask.get() : nullptr;
    Written w = Write(few.get(), params, m, dir, withAlpha ? "pal_alpha" : "pal");
    EXPECT_TRUE(PngcheckOK(w.path));
    EXPECT_EQ(w.bytes[25], 3);
    // One bit of transparency takes the middle: alpha below 128 is fully
    // transparent in a palette image, 128 and more opaque.
    std::vector<uint16_t> want = AsRGBA16(few.get(), m);
    std::vector<uint16_t> got = ImageMagickDecode(w.path);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i += 4) {
      if (want[i + 3] < 128 * 257) {
        EXPECT_EQ(got[i + 3], 0) << i / 4;
      } else {
        want[i + 3] = 65535;
        EXPECT_EQ((std::vector<uint16_t>(got.begin() + i, got.begin() + i + 4)),
                  (std::vector<uint16_t>(want.begin() + i, want.begin() + i + 4)))
            << i / 4;
      }
    }
  }
  {
    SCOPED_TRACE("ie8p with a mask keeps its colours and makes the masked pixels transparent");
    TIEBitmap pal(few.get());
    pal.SetPixelFormat(ie8p);
    TIOParamsVals params;
    params.SetSamplesPerPixel(1);
    Written w = Write(&pal, params, mask.get(), dir, "ie8p_alpha");
    EXPECT_TRUE(PngcheckOK(w.path));
    TIEBitmap back;
    TIOParamsVals rp;
    ReadBack(w, back, rp);
    ASSERT_TRUE(back.HasAlphaChannel());
    for (int32_t y = 0; y < 7; ++y)
      for (int32_t x = 0; x < 13; ++x) {
        const uint8_t a = static_cast<uint8_t*>(back.AlphaChannel()->GetScanLine(y))[x];
        const uint8_t m = static_cast<uint8_t*>(mask->GetScanLine(y))[x];
        EXPECT_EQ(a, m >= 128 ? 255 : 0) << x << "," << y;
        if (m >= 128) {
          const TRGB got = static_cast<TRGB*>(back.GetScanLine(y))[x];
          const TRGB want = static_cast<TRGB*>(few->GetScanLine(y))[x];
          EXPECT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b) << x << "," << y;
        }
      }
  }
  {
    SCOPED_TRACE("16-bit grey keeps the whole sample");
    TIEBitmap g16(13, 7, ie16g);
    for (int32_t y = 0; y < 7; ++y)
      for (int32_t x = 0; x < 13; ++x)
        static_cast<uint16_t*>(g16.GetScanLine(y))[x] = static_cast<uint16_t>(x * 4099 + y * 131 + 1);
    TIOParamsVals params;
    params.SetSamplesPerPixel(1);
    params.SetBitsPerSample(16);
    Written w = Write(&g16, params, nullptr, dir, "g16");
    EXPECT_TRUE(PngcheckOK(w.path));
    EXPECT_EQ(w.bytes[24], 16);
    EXPECT_EQ(w.bytes[25], 0);
    TIEBitmap back;
    TIOParamsVals rp;
    ReadBack(w, back, rp, true);
    ASSERT_EQ(back.PixelFormat(), ie16g);
    for (int32_t y = 0; y < 7; ++y) EXPECT_EQ(std::memcmp(back.GetScanLine(y), g16.GetScanLine(y), 26), 0) << y;
    const std::vector<uint16_t> im = ImageMagickDecode(w.path);
    EXPECT_EQ(im[(3 * 13 + 5) * 4], static_cast<uint16_t*>(g16.GetScanLine(3))[5]);
  }
  {
    SCOPED_TRACE("8-bit grey and 1-bit grey");
    TIEBitmap g8(13, 7, ie8g);
    for (int32_t y = 0; y < 7; ++y)
      for (int32_t x = 0; x < 13; ++x) static_cast<uint8_t*>(g8.GetScanLine(y))[x] = static_cast<uint8_t>(x * 19 + y);
    TIOParamsVals params;
    params.SetSamplesPerPixel(1);
    Written w = Write(&g8, params, nullptr, dir, "g8");
    EXPECT_TRUE(PngcheckOK(w.path));
    EXPECT_EQ(w.bytes[25], 0);
    TIEBitmap back;
    TIOParamsVals rp;
    ReadBack(w, back, rp, true);
    ASSERT_EQ(back.PixelFormat(), ie8g);
    for (int32_t y = 0; y < 7; ++y) EXPECT_EQ(std::memcmp(back.GetScanLine(y), g8.GetScanLine(y), 13), 0);

    TIEBitmap bw(13, 7, ie1g);
    for (int32_t y = 0; y < 7; ++y) std::memset(bw.GetScanLine(y), y % 2 ? 0xA5 : 0x3C, 2);
    params.SetBitsPerSample(1);
    Written w1 = Write(&bw, params, nullptr, dir, "bw");
    EXPECT_TRUE(PngcheckOK(w1.path));
    EXPECT_EQ(w1.bytes[24], 1);
    TIEBitmap back1;
    ReadBack(w1, back1, rp);
    ASSERT_EQ(back1.PixelFormat(), ie1g);
    for (int32_t y = 0; y < 7; ++y) {
      const auto* a = static_cast<uint8_t*>(back1.GetScanLine(y));
      const auto* b = static_cast<uint8_t*>(bw.GetScanLine(y));
      EXPECT_EQ(a[0], b[0]);
      EXPECT_EQ(a[1] & 0xF8, b[1] & 0xF8);  // 13 pixels: the last 3 bits are padding
    }
  }
}

TEST(PNGWrite, GreyLevelsKeepTheirValueAtEveryDepth) {
  TempDir dir;
  // Grey colours of a 24-bit picture: white is 65535 at 16 bits (8-bit v
  // gives v * 257), as ImageMagick decodes the file.
  TIEBitmap rgb(13, 7, ie24RGB);
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 13; ++x) {
      const auto v = static_cast<uint8_t>(x == 12 ? 255 : x * 20 + y);
      static_cast<TRGB*>(rgb.GetScanLine(y))[x] = TRGB{v, v, v};
    }
  for (int32_t bits : {8, 16}) {
    SCOPED_TRACE(bits);
    TIOParamsVals params;
    params.SetSamplesPerPixel(1);
    params.SetBitsPerSample(bits);
    Written w = Write(&rgb, params, nullptr, dir, "grey" + std::to_string(bits));
    EXPECT_TRUE(PngcheckOK(w.path));
    EXPECT_EQ(w.bytes[24], bits);
    EXPECT_EQ(w.bytes[25], 0);
    EXPECT_EQ(ImageMagickDecode(w.path), AsRGBA16(&rgb, nullptr));
  }
  // A palette bitmap of grey colours in any order: the colours are written,
  // not the indices.
  TIEBitmap pal(13, 7, ie8p);
  for (int32_t i = 0; i < 256; ++i) {
    const auto v = static_cast<uint8_t>(255 - i);
    pal.SetPalette(i, TRGB{v, v, v});
  }
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 13; ++x) static_cast<uint8_t*>(pal.GetScanLine(y))[x] = static_cast<uint8_t>(x * 19 + y);
  TIEBitmap palColours(&pal);
  palColours.SetPixelFormat(ie24RGB);
  TIOParamsVals params;
  params.SetSamplesPerPixel(1);
  params.SetBitsPerSample(8);
  Written w = Write(&pal, params, nullptr, dir, "greypalette");
  EXPECT_EQ(w.bytes[25], 0);
  EXPECT_EQ(ImageMagickDecode(w.path), AsRGBA16(&palColours, nullptr));
}

TEST(PNGWrite, OneBitTransparencyBecomesATransparentGreyValue) {
  TempDir dir;
  // Every third pixel black and transparent: the file names grey 0 as
  // transparent (tRNS), which ImageMagick and our reader read back.
  TIEBitmap bw(13, 7, ie1g);
  auto mask = std::make_unique<TIEMask>();
  mask->AllocateBits(13, 7, 8);
  for (int32_t y = 0; y < 7; ++y) {
    auto* row = static_cast<uint8_t*>(bw.GetScanLine(y));
    auto* m = static_cast<uint8_t*>(mask->GetScanLine(y));
    std::memset(row, 0, 2);
    for (int32_t x = 0; x < 13; ++x) {
      const bool white = (x + y) % 3 != 0;
      if (white) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      m[x] = white ? 255 : 0;
    }
  }
  TIEBitmap colours(&bw);
  colours.SetPixelFormat(ie24RGB);
  TIOParamsVals params;
  params.SetSamplesPerPixel(1);
  params.SetBitsPerSample(1);
  Written w = Write(&bw, params, mask.get(), dir, "bw_trns");
  EXPECT_TRUE(PngcheckOK(w.path));
  EXPECT_EQ(w.bytes[24], 1);
  const std::string check = Capture("pngcheck -v " + w.path);
  EXPECT_NE(check.find("tRNS"), std::string::npos) << check;
  EXPECT_NE(check.find("gray = 0x0000"), std::string::npos) << check;
  const std::vector<uint16_t> want = AsRGBA16(&colours, mask.get());
  EXPECT_EQ(ImageMagickDecode(w.path), want);
  TIEBitmap back;
  TIOParamsVals rp;
  ReadBack(w, back, rp);
  ASSERT_EQ(back.PixelFormat(), ie1g);
  ASSERT_TRUE(back.HasAlphaChannel());
  ExpectPixelsEqual(back, want, true);

  // Transparency that one grey value cannot say (a white pixel transparent
  // too, or a half-transparent one) is kept in the 8-bit palette, whose
  // entry 0 is transparent; the parameters say so after the save.
  for (uint8_t alpha : {uint8_t{0}, uint8_t{100}}) {
    SCOPED_TRACE(static_cast<int>(alpha));
    auto other = std::make_unique<TIEMask>();
    other->AllocateBits(13, 7, 8);
    for (int32_t y = 0; y < 7; ++y) std::memcpy(other->GetScanLine(y), mask->GetScanLine(y), 13);
    static_cast<uint8_t*>(other->GetScanLine(0))[1] = alpha;  // (1, 0) is white
    TIOParamsVals asked;
    asked.SetSamplesPerPixel(1);
    asked.SetBitsPerSample(1);
    Written kept = Write(&bw, asked, other.get(), dir, "bw_palette");
    EXPECT_NE(Capture("pngcheck -v " + kept.path).find("tRNS"), std::string::npos);
    EXPECT_EQ(kept.bytes[24], 8);
    EXPECT_EQ(kept.bytes[25], 3);  // a palette
    EXPECT_EQ(asked.BitsPerSample(), 8);
    TIEBitmap back;
    TIOParamsVals rp;
    ReadBack(kept, back, rp);
    ASSERT_TRUE(back.HasAlphaChannel());
    EXPECT_EQ(back.AlphaChannel()->GetPixels_ie8(1, 0), 0);
    EXPECT_EQ(back.AlphaChannel()->GetPixels_ie8(2, 0), 255);
  }
}

TEST(PNGWrite, ResolutionTextAndBackgroundRoundTrip) {
  TempDir dir;
  auto src = Picture();
  TIOParamsVals params;
  params.SetDpiX(72);
  params.SetDpiY(150);
  params.SetPNG_Background(TRGB{200, 20, 10});  // blue, green, red
  params.PNG_TextKeys()->Add("Title");
  params.PNG_TextValues()->Add("Caf\xc3\xa9");  // Latin-1 form exists: tEXt
  params.PNG_TextKeys()->Add("Stylist");
  params.PNG_TextValues()->Add("\xe2\x9d\xa4 Zo\xc3\xab");  // no Latin-1 form: international text
  params.PNG_TextKeys()->Add("");                           // PNG has no empty keyword: skipped
  params.PNG_TextValues()->Add("lost");
  params.PNG_TextKeys()->Add(std::string(80, 'k'));  // longer than 79: skipped
  params.PNG_TextValues()->Add("lost");
  Written w = Write(src.get(), params, nullptr, dir, "meta");
  EXPECT_TRUE(PngcheckOK(w.path));
  const std::string check = Capture("pngcheck -v " + w.path);
  EXPECT_NE(check.find("2835x5906 pixels/meter"), std::string::npos) << check;
  EXPECT_NE(check.find("red = 0x000a, green = 0x0014, blue = 0x00c8"), std::string::npos) << check;

  TIEBitmap back;
  TIOParamsVals rp;
  ReadBack(w, back, rp);
  EXPECT_EQ(rp.DpiX(), 72);
  EXPECT_EQ(rp.DpiY(), 150);
  EXPECT_EQ(rp.PNG_Background().r, 10);
  EXPECT_EQ(rp.PNG_Background().g, 20);
  EXPECT_EQ(rp.PNG_Background().b, 200);
  ASSERT_EQ(rp.PNG_TextKeys()->Count(), 2);
  EXPECT_EQ(rp.PNG_TextValues()->Strings(0), "Caf\xc3\xa9");
  EXPECT_EQ(rp.PNG_TextKeys()->Strings(1), "Stylist");
  EXPECT_EQ(rp.PNG_TextValues()->Strings(1), "\xe2\x9d\xa4 Zo\xc3\xab");
}

// The image's colour profile goes into an iCCP chunk when it fits the kind
// of PNG; one applied to the pixels, or of another colour space, does not.
TEST(PNGWrite, ColourProfileOfTheImage) {
  TempDir dir;
  auto src = Picture();
  TIEICC srgb;
  srgb.Assign_sRGBProfile();
  ASSERT_TRUE(srgb.IsValid());
  const std::vector<uint8_t> raw(srgb.Raw(), srgb.Raw() + srgb.RawLength());
  struct Case {
    const char* name;
    int32_t bits, samples;
    bool written;
  };
  for (const Case& c : {Case{"rgb", 8, 3, true}, Case{"palette", 8, 1, true}, Case{"bilevel", 1, 1, false}}) {
    TIOParamsVals params;
    params.SetBitsPerSample(c.bits);
    params.SetSamplesPerPixel(c.samples);
    params.InputICCProfile()->Assign(&srgb);
    const Written w = Write(src.get(), params, nullptr, dir, c.name);
    EXPECT_TRUE(PngcheckOK(w.path)) << c.name;
    TIEBitmap back;
    TIOParamsVals rp;
    ReadBack(w, back, rp);
    EXPECT_EQ(rp.HasInputICCProfile() ? std::vector<uint8_t>(rp.InputICCProfile()->Raw(),
                                                             rp.InputICCProfile()->Raw() +
                                                                 rp.InputICCProfile()->RawLength())
                                      : std::vector<uint8_t>{},
              c.written ? raw : std::vector<uint8_t>{})
        << c.name;
  }
  // A profile libpng refuses (a rendering intent outside the defined ones)
  // is left out; the image is written.
  std::vector<uint8_t> odd = raw;
  odd[64] = odd[65] = 0, odd[66] = odd[67] = 0xFF;
  TIOParamsVals refused;
  refused.InputICCProfile()->LoadFromBuffer(odd.data(), static_cast<int32_t>(odd.size()));
  if (refused.InputICCProfile()->IsValid()) {
    const Written w = Write(src.get(), refused, nullptr, dir, "refused");
    EXPECT_TRUE(PngcheckOK(w.path));
    EXPECT_EQ(Capture("pngcheck -v " + w.path).find("iCCP"), std::string::npos);
  }
  // Converted through the profile already: the pixels are not in its space.
  TIOParamsVals applied;
  applied.InputICCProfile()->Assign(&srgb);
  applied.OutputICCProfile();
  TIEBitmap out;
  out.Allocate(1, 1, ie24RGB);
  uint8_t in[3] = {1, 2, 3};
  applied.InputICCProfile()->Transform(applied.OutputICCProfile(), iesfBGR, iesfBGR, 0, 0, in, out.GetScanLine(0), 1);
  applied.InputICCProfile()->FreeTransform();
  ASSERT_TRUE(applied.InputICCProfile()->IsApplied());
  const Written w = Write(src.get(), applied, nullptr, dir, "applied");
  TIEBitmap back;
  TIOParamsVals rp;
  ReadBack(w, back, rp);
  EXPECT_FALSE(rp.HasInputICCProfile() && rp.InputICCProfile()->RawLength() > 0);
}

// Every picture got a background chunk, black from the record's default,
// which the picture never had; one is written only for a colour of its own
// now. And a standard sRGB profile ("sRGB IEC61966-2.1") that libpng
// refuses was dropped with nothing in its place: an sRGB chunk with the
// profile's rendering intent stands for it (pngcheck, Pillow). libpng
// refuses known flawed copies of the profile, and copies whose PCS
// illuminant is not its D50 to the last bit, as here.
TEST(PNGWrite, NoBackgroundOfItsOwnAndAnSRGBChunkForTheRefusedProfile) {
  TempDir dir;
  auto src = Picture();
  auto few = Picture(5);
  auto mask = Mask();
  struct Case {
    const char* name;
    TIEBitmap* image;
    int32_t bits, samples;
    TIEMask* mask;
  };
  for (const Case& c : {Case{"rgb", src.get(), 8, 3, nullptr}, Case{"palette", few.get(), 8, 1, nullptr},
                        Case{"palette_alpha", few.get(), 8, 1, mask.get()}, Case{"bilevel", src.get(), 1, 1, nullptr},
                        Case{"rgba", src.get(), 8, 3, mask.get()}}) {
    TIOParamsVals params;
    params.SetBitsPerSample(c.bits);
    params.SetSamplesPerPixel(c.samples);
    const Written w = Write(c.image, params, c.mask, dir, c.name);
    const std::string chunks = Capture("pngcheck -v " + w.path);
    EXPECT_NE(chunks.find("No errors"), std::string::npos) << chunks;
    EXPECT_EQ(chunks.find("bKGD"), std::string::npos) << c.name << chunks;
    // A colour of its own (one the picture has, so that a palette holds it).
    params.SetPNG_Background(static_cast<TRGB*>(c.image->GetScanLine(0))[0]);
    EXPECT_NE(Capture("pngcheck -v " + Write(c.image, params, c.mask, dir, c.name).path).find("bKGD"),
              std::string::npos)
        << c.name;
  }
  // The profile as cameras and editors embed it (pydicom ships it in its
  // colour palettes).
  const std::string icc = (dir.Path() / "srgb.icc").string();
  Capture("/usr/bin/python3 -W ignore -c \"import pydicom, pydicom.data as d; "
          "open('" + icc + "', 'wb').write(pydicom.dcmread(d.get_palette_files('hotiron.dcm')[0]).ICCProfile)\" "
          "2>/dev/null");
  std::ifstream f(icc, std::ios::binary);
  const std::vector<uint8_t> profile{std::istreambuf_iterator<char>(f), {}};
  if (profile.size() != 3144) GTEST_SKIP() << "pydicom's palettes (python3-pydicom) are missing";
  for (const uint8_t intent : {0, 1}) {
    SCOPED_TRACE(int(intent));
    std::vector<uint8_t> bytes = profile;
    bytes[67] = intent;
    bytes[71] ^= 1;  // the illuminant's X, off by 2^-16
    TIOParamsVals params;
    params.InputICCProfile()->LoadFromBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    ASSERT_EQ(params.InputICCProfile()->Description(), "sRGB IEC61966-2.1");
    const Written w = Write(src.get(), params, nullptr, dir, "srgb");
    const std::string chunks = Capture("pngcheck -v " + w.path);
    EXPECT_NE(chunks.find("No errors"), std::string::npos) << chunks;
    EXPECT_NE(chunks.find("chunk sRGB"), std::string::npos) << chunks;
    EXPECT_EQ(chunks.find("iCCP"), std::string::npos) << chunks;
    if (testsupport::HasTool("/usr/bin/python3 -c 'import PIL'")) {
      EXPECT_EQ(Capture("/usr/bin/python3 -c \"from PIL import Image; print(Image.open('" + w.path +
                        "').info.get('srgb'))\""),
                std::to_string(intent) + "\n");
    }
  }
}

// A stream that takes only the first bytes, as a full disk does.
class FullDisk : public TMemoryStream {
 public:
  int64_t Write(const void* Buffer, int64_t Count) override {
    const int64_t room = std::min<int64_t>(Count, 100 - Size());
    return room > 0 ? TMemoryStream::Write(Buffer, room) : 0;
  }
};

TEST(PNGWrite, FailuresRaiseOrSetTheFlag) {
  // A palette of 16-bit indices does not exist: one 16-bit sample asked for
  // a colour picture gives 8-bit indices.
  auto src = Picture();
  TIOParamsVals params;
  params.SetSamplesPerPixel(1);
  params.SetBitsPerSample(16);
  TMemoryStream s;
  TProgressRec progress;
  EXPECT_NO_THROW(IEEncodePNG(&s, src.get(), params, progress, nullptr));
  EXPECT_GT(s.Size(), 0);
  // A short write only sets the abort flag.
  TIOParamsVals rgb;
  FullDisk disk;
  std::atomic<bool> abort{false};
  progress.Aborting = &abort;
  EXPECT_NO_THROW(IEEncodePNG(&disk, src.get(), rgb, progress, nullptr));
  EXPECT_TRUE(abort);
  // An empty image is refused with the flag.
  abort = false;
  TIEBitmap empty;
  EXPECT_NO_THROW(IEEncodePNG(&s, &empty, rgb, progress, nullptr));
  EXPECT_TRUE(abort);
}

}  // namespace
