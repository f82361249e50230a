// The HD Photo reader and writer: files of JxrEncApp read back pixel for
// pixel, ours decoded by JxrDecApp, the pixel-format mapping (native and
// not), alpha, EXIF kept in a container jxrlib still decodes, and damaged
// containers refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/formats/hdp/hdp.h"
#include "imaging/io/codechooks.h"
#include "imaging/io/detect.h"
#include "imaging/io/ioutils.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/libinit.h"
#include "tests/formats/bmp/bmptestutil.h"
#include "tests/support/bitmap_patterns.h"
#include "tests/support/externaltools.h"
#include "tests/support/refimages.h"
#include "tests/support/testdata.h"

// Present in sanitizer builds only (weak: null elsewhere).
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

using namespace ie;
using bmptest::TBytesStream;
using bmptest::TDecoded;
using bmptest::TProgress;

bool HasJxr() {
  return testsupport::HasTool("test -x /usr/bin/JxrEncApp -a -x /usr/bin/JxrDecApp") && refimages::HasMagick();
}

std::vector<uint8_t> ReadBytes(const std::string& P) {
  const std::string s = testsupport::ReadAll(P);
  return {s.begin(), s.end()};
}

void Decode(const std::vector<uint8_t>& Bytes, TDecoded& R, bool Native = true, bool ParamsOnly = false) {
  TBytesStream s(Bytes);
  TProgress p;
  R.Params.SetIsNativePixelFormat(Native);
  IEDecodeHDP(&s, &R.Bitmap, R.Params, p.Rec, ParamsOnly);
  R.Aborted = p.Aborted();
}

std::vector<uint8_t> Encode(TIEBitmap& B, TIOParamsVals& P) {
  TMemoryStream s;
  TProgress p;
  IEEncodeHDP(&s, &B, P, p.Rec);
  EXPECT_FALSE(p.Aborted());
  EXPECT_EQ(s.Position(), s.Size());
  return bmptest::StreamBytes(s);
}

// A 24-bit picture with every channel varying.
void Gradient(TIEBitmap& B, int W, int H) {
  B.Allocate(W, H, ie24RGB);
  for (int y = 0; y < H; ++y) {
    auto* r = static_cast<uint8_t*>(B.GetScanLine(y));
    for (int x = 0; x < W; ++x) {
      r[3 * x] = static_cast<uint8_t>(x * 7 + y);
      r[3 * x + 1] = static_cast<uint8_t>(y * 11);
      r[3 * x + 2] = static_cast<uint8_t>((x ^ y) * 5);
    }
  }
}

// The library set up for the input/output component, for a test's length.
struct TLibrary {
  TLibrary() { IELibraryInitialize(); }
  ~TLibrary() { IELibraryFinalize(); }
};

int Shell(const std::string& Command) { return std::system((Command + " >/dev/null 2>&1").c_str()); }

// Lossless files of JxrEncApp, compared with what ImageMagick reads from the
// picture they were made from.
TEST(HDPRead, LosslessFilesOfJxrEncAppLoadPixelForPixel) {
  if (!HasJxr()) GTEST_SKIP() << "JxrEncApp or ImageMagick missing";
  testsupport::TempDir dir;
  struct Case {
    const char* Source;  // ImageMagick's command for the source picture
    const char* Name;
    const char* Options;
    TIEPixelFormat Native;
    bool Alpha;
  } cases[] = {
      {"-size 37x21 gradient:red-blue -type TrueColor", "rgb.bmp", "", ie24RGB, false},
      {"-size 37x21 gradient:black-white -depth 8", "grey.pgm", "", ie8g, false},
      // JxrEncApp reads 16-bit PNM samples without their byte swap: TIFF it is.
      {"-size 37x21 gradient:green-yellow -depth 16 -compress none -define tiff:endian=lsb", "rgb16.tif", "",
       ie48RGB, false},
      {"-size 37x21 gradient:red-blue -alpha set -channel A -fx 'i/w' +channel -define bmp:format=bmp4",
       "rgba.bmp", "-c 22", ie24RGB, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string src = (dir.Path() / c.Name).string(), jxr = (dir.Path() / "t.jxr").string();
    ASSERT_EQ(Shell("convert " + std::string(c.Source) + " '" + src + "'"), 0);
    ASSERT_EQ(Shell("JxrEncApp -i '" + src + "' -o '" + jxr + "' -q 1 " + c.Options), 0);
    const std::vector<uint8_t> file = ReadBytes(jxr);
    TDecoded d;
    Decode(file, d);
    ASSERT_FALSE(d.Aborted);
    EXPECT_EQ(d.Bitmap.PixelFormat(), c.Native);
    EXPECT_EQ(d.Bitmap.HasAlphaChannel() && !d.Bitmap.AlphaChannel()->Full(), c.Alpha);
    const refimages::TPicture ref = refimages::DecodeWithMagick(src, c.Alpha);
    ASSERT_FALSE(ref.Empty());
    if (c.Alpha) {
      // Colour where transparent is not compared; alpha is.
      for (int y = 0; y < ref.Height; ++y)
        for (int x = 0; x < ref.Width; ++x)
          ASSERT_EQ(d.Bitmap.AlphaChannel()->GetPixels(x, y).r, ref.At(x, y)[3]) << x << "," << y;
    }
    d.Bitmap.SetPixelFormat(ie24RGB);
    refimages::TPicture rgb = ref;
    if (c.Alpha) {
      rgb.Depth = 3;
      rgb.Pixels.clear();
      for (size_t i = 0; i < ref.Pixels.size(); i += 4) rgb.Pixels.insert(rgb.Pixels.end(), &ref.Pixels[i], &ref.Pixels[i + 3]);
    }
    EXPECT_EQ(refimages::Differences(d.Bitmap, nullptr, rgb, c.Native == ie48RGB ? 1 : 0), 0);

    // Not native: 24-bit RGB whatever the file holds.
    TDecoded n;
    Decode(file, n, false);
    ASSERT_FALSE(n.Aborted);
    EXPECT_EQ(n.Bitmap.PixelFormat(), ie24RGB);
    EXPECT_EQ(n.Params.Width(), 37);
    EXPECT_EQ(n.Params.Height(), 21);
  }
}

// Black-and-white codestreams name their polarity (JxrEncApp's -b): either
// reads as JxrDecApp shows it.
TEST(HDPRead, BlackAndWhiteFollowsThePolarityTheFileNames) {
  if (!HasJxr()) GTEST_SKIP() << "JxrEncApp or ImageMagick missing";
  testsupport::TempDir dir;
  const std::string src = (dir.Path() / "bw.tif").string();
  ASSERT_EQ(Shell("convert -size 37x21 pattern:checkerboard -draw 'rectangle 0,0 9,20' -monochrome -depth 1 "
                  "-compress none -define tiff:photometric=min-is-black '" + src + "'"),
            0);
  for (const char* polarity : {"0", "1"}) {
    SCOPED_TRACE(std::string("-b ") + polarity);
    const std::string jxr = (dir.Path() / "bw.jxr").string(), out = (dir.Path() / "out.tif").string();
    std::remove(out.c_str());
    ASSERT_EQ(Shell("JxrEncApp -i '" + src + "' -o '" + jxr + "' -c 1 -b " + polarity), 0);
    ASSERT_EQ(Shell("JxrDecApp -i '" + jxr + "' -o '" + out + "'"), 0);
    const refimages::TPicture ref = refimages::DecodeWithMagick(out);
    ASSERT_FALSE(ref.Empty());
    TDecoded d;
    Decode(ReadBytes(jxr), d);
    ASSERT_FALSE(d.Aborted);
    ASSERT_EQ(d.Bitmap.PixelFormat(), ie1g);
    d.Bitmap.SetPixelFormat(ie24RGB);
    EXPECT_EQ(refimages::Differences(d.Bitmap, nullptr, ref), 0);
  }
}

// Our lossless files decoded by JxrDecApp give the pixels written, for each
// format the writer maps.
TEST(HDPWrite, LosslessFilesDecodeInJxrDecApp) {
  if (!HasJxr()) GTEST_SKIP() << "JxrDecApp or ImageMagick missing";
  testsupport::TempDir dir;
  const int W = 29, H = 19;
  TIEBitmap rgb;
  Gradient(rgb, W, H);
  struct Case {
    TIEPixelFormat Format;
    bool Alpha;
    const char* Out;  // what JxrDecApp writes
  } cases[] = {{ie24RGB, false, "o.bmp"}, {ie8g, false, "o.pnm"}, {ie48RGB, false, "o.tif"},
               {ie24RGB, true, "o.tif"},  {ie8p, false, "o.bmp"},  {ie1g, false, "o.tif"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Out) + " format " + std::to_string(c.Format));
    TIEBitmap b;
    b.Assign(&rgb);
    b.SetPixelFormat(c.Format);
    if (c.Alpha) {
      TIEBitmap* a = b.AlphaChannel();
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) static_cast<uint8_t*>(a->GetScanLine(y))[x] = static_cast<uint8_t>(x * 8 + y);
      a->SetFull(false);
    }
    TIOParamsVals p;
    p.SetHDP_Lossless(true);
    const std::vector<uint8_t> file = Encode(b, p);
    const std::string jxr = (dir.Path() / "w.jxr").string(), out = (dir.Path() / c.Out).string();
    refimages::WriteBytes(jxr, file.data(), file.size());
    std::remove(out.c_str());
    ASSERT_EQ(Shell("JxrDecApp -i '" + jxr + "' -o '" + out + "'"), 0);
    const refimages::TPicture ref = refimages::DecodeWithMagick(out, c.Alpha);
    ASSERT_FALSE(ref.Empty());
    TIEBitmap expect;
    expect.Assign(&b);
    if (c.Alpha) {
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) ASSERT_EQ(ref.At(x, y)[3], x * 8 + y) << x << "," << y;
    }
    expect.SetPixelFormat(ie24RGB);
    refimages::TPicture colour = ref;
    if (c.Alpha) {
      colour.Depth = 3;
      colour.Pixels.clear();
      for (size_t i = 0; i < ref.Pixels.size(); i += 4)
        colour.Pixels.insert(colour.Pixels.end(), &ref.Pixels[i], &ref.Pixels[i + 3]);
    }
    EXPECT_EQ(refimages::Differences(expect, nullptr, colour), 0);

    // And our reader gives back the same bitmap.
    TDecoded d;
    Decode(file, d);
    ASSERT_FALSE(d.Aborted);
    const TIEPixelFormat native = c.Format == ie8p ? ie24RGB : c.Format;
    EXPECT_EQ(d.Bitmap.PixelFormat(), native);
    TIEBitmap back;
    back.Assign(&b);
    back.SetPixelFormat(native);
    for (int y = 0; y < H; ++y)
      ASSERT_EQ(std::memcmp(d.Bitmap.GetScanLine(y), back.GetScanLine(y),
                            static_cast<size_t>((int64_t{W} * IEBitsPerPixel[native] + 7) / 8)),
                0)
          << "row " << y;
  }
}

// CMYK is stored with 0 for no ink: our bitmap's bytes inverted, as JxrDecApp
// gives them back, and inverted again when read.
TEST(HDPWrite, CMYKIsStoredInverted) {
  const int W = 13, H = 9;
  TIEBitmap b;
  b.Allocate(W, H, ieCMYK);
  for (int y = 0; y < H; ++y)
    for (int i = 0; i < 4 * W; ++i) static_cast<uint8_t*>(b.GetScanLine(y))[i] = static_cast<uint8_t>(i * 5 + y * 3);
  TIOParamsVals p;
  p.SetHDP_Lossless(true);
  const std::vector<uint8_t> file = Encode(b, p);
  TDecoded d;
  Decode(file, d);
  ASSERT_FALSE(d.Aborted);
  ASSERT_EQ(d.Bitmap.PixelFormat(), ieCMYK);
  for (int y = 0; y < H; ++y) ASSERT_EQ(std::memcmp(d.Bitmap.GetScanLine(y), b.GetScanLine(y), 4 * W), 0);
  if (!HasJxr()) GTEST_SKIP() << "JxrDecApp or ImageMagick missing";
  testsupport::TempDir dir;
  const std::string jxr = (dir.Path() / "c.jxr").string(), out = (dir.Path() / "c.tif").string();
  refimages::WriteBytes(jxr, file.data(), file.size());
  ASSERT_EQ(Shell("JxrDecApp -i '" + jxr + "' -o '" + out + "'"), 0);
  const std::string raw = testsupport::Capture("convert '" + out + "' -depth 8 CMYK:-");
  ASSERT_EQ(raw.size(), size_t{4} * W * H);
  for (int y = 0; y < H; ++y)
    for (int i = 0; i < 4 * W; ++i)
      ASSERT_EQ(static_cast<uint8_t>(raw[static_cast<size_t>(y * 4 * W + i)]),
                255 - static_cast<uint8_t*>(b.GetScanLine(y))[i])
          << y << "," << i;
}

// Black and white and 16-bit grey round trips through our writer and reader;
// a lossy file stays close.
TEST(HDPWrite, GreyBlackWhiteAndLossyRoundTrips) {
  const int W = 45, H = 23;
  TIEBitmap rgb;
  Gradient(rgb, W, H);
  for (TIEPixelFormat f : {ie1g, ie16g}) {
    TIEBitmap b;
    b.Assign(&rgb);
    b.SetPixelFormat(f);
    TIOParamsVals p;
    p.SetHDP_Lossless(true);
    TDecoded d;
    Decode(Encode(b, p), d);
    ASSERT_FALSE(d.Aborted);
    ASSERT_EQ(d.Bitmap.PixelFormat(), f);
    for (int y = 0; y < H; ++y)
      ASSERT_EQ(std::memcmp(d.Bitmap.GetScanLine(y), b.GetScanLine(y),
                            static_cast<size_t>((int64_t{W} * IEBitsPerPixel[f] + 7) / 8)),
                0);
    TDecoded n;
    Decode(Encode(b, p), n, false);
    EXPECT_EQ(n.Bitmap.PixelFormat(), f == ie1g ? ie1g : ie24RGB);
  }
  TIOParamsVals lossy;
  lossy.SetHDP_ImageQuality(0.8);
  const std::vector<uint8_t> small = Encode(rgb, lossy);
  TIOParamsVals lossless;
  lossless.SetHDP_Lossless(true);
  EXPECT_LT(small.size(), Encode(rgb, lossless).size());
  TDecoded d;
  Decode(small, d);
  ASSERT_FALSE(d.Aborted);
  int far = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const TRGB a = d.Bitmap.GetPixels(x, y), e = rgb.GetPixels(x, y);
      if (std::abs(a.r - e.r) > 24 || std::abs(a.g - e.g) > 24 || std::abs(a.b - e.b) > 24) ++far;
    }
  EXPECT_LT(far, W * H / 20);
}

// EXIF fields written go into the container without breaking it: JxrDecApp
// still decodes the file, and our reader and exiftool find the fields.
TEST(HDPWrite, EXIFKeptAndContainerIntact) {
  TIEBitmap b;
  Gradient(b, 33, 17);
  TIOParamsVals p;
  p.SetHDP_Lossless(true);
  p.SetEXIF_HasEXIFData(true);
  p.SetEXIF_Make("Salon Camera Works");
  p.SetEXIF_Model("Model 7");
  p.SetEXIF_Artist("Stylist");
  p.SetEXIF_ExposureTime(0.125);
  p.SetDpiX(300);
  p.SetDpiY(150);
  const std::vector<uint8_t> file = Encode(b, p);
  TDecoded d;
  Decode(file, d);
  ASSERT_FALSE(d.Aborted);
  EXPECT_TRUE(d.Params.EXIF_HasEXIFData());
  EXPECT_EQ(d.Params.EXIF_Make(), "Salon Camera Works");
  EXPECT_EQ(d.Params.EXIF_Model(), "Model 7");
  EXPECT_EQ(d.Params.EXIF_Artist(), "Stylist");
  EXPECT_DOUBLE_EQ(d.Params.EXIF_ExposureTime(), 0.125);
  EXPECT_EQ(d.Params.DpiX(), 300);
  EXPECT_EQ(d.Params.DpiY(), 150);
  for (int y = 0; y < 17; ++y) ASSERT_EQ(std::memcmp(d.Bitmap.GetScanLine(y), b.GetScanLine(y), 33 * 3), 0);

  if (!HasJxr()) GTEST_SKIP() << "JxrDecApp or ImageMagick missing";
  testsupport::TempDir dir;
  const std::string jxr = (dir.Path() / "e.jxr").string(), out = (dir.Path() / "e.bmp").string();
  refimages::WriteBytes(jxr, file.data(), file.size());
  ASSERT_EQ(Shell("JxrDecApp -i '" + jxr + "' -o '" + out + "'"), 0);
  TIEBitmap expect;
  expect.Assign(&b);
  EXPECT_EQ(refimages::Differences(expect, nullptr, refimages::DecodeWithMagick(out)), 0);
  if (testsupport::HasTool("exiftool -ver")) {
    const std::string tags = testsupport::Capture("exiftool -s -Make -Model -ExposureTime '" + jxr + "'");
    EXPECT_NE(tags.find("Salon Camera Works"), std::string::npos) << tags;
    EXPECT_NE(tags.find("1/8"), std::string::npos) << tags;
  }
}

// The probe, the frame count and the registry entry.
TEST(HDPRead, ProbeCountAndRegistration) {
  TIEBitmap b;
  Gradient(b, 8, 8);
  TIOParamsVals p;
  const std::vector<uint8_t> file = Encode(b, p);
  TBytesStream s(file);
  EXPECT_TRUE(IEDetectHDPhoto(&s));
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(IECountHDPFrames(&s), 1);
  std::vector<uint8_t> tiff = file;
  tiff[2] = 42;
  tiff[3] = 0;
  TBytesStream t(tiff);
  EXPECT_FALSE(IEDetectHDPhoto(&t));
  EXPECT_EQ(IECountHDPFrames(&t), 0);
  IEInstallHDPCodec();
  EXPECT_TRUE(IEIsWICAvailable());
  EXPECT_NE(IEFormatCodec(ioHDP), nullptr);
  IERemoveHDPCodec();
  EXPECT_FALSE(IEIsWICAvailable());
  IEInstallHDPCodec();  // as the program's start-up left it
}

// Damaged containers: every one refused with the abort flag, the bitmap left
// as it was.
// jxrlib is loaded by the first read or write; without it both fail with
// the library's name and leave the caller's bitmap and stream alone, while
// files are still recognised.
TEST(HDPLibrary, WithoutJxrlibReadsAndWritesFailAndSayWhy) {
  TIEBitmap picture;
  Gradient(picture, 20, 12);
  TIOParamsVals params;
  const std::vector<uint8_t> file = Encode(picture, params);

  IESetHDPLibraryNamesForTest({"libie-no-such-hdp-library.so.0"});
  std::string readWhy, writeWhy;
  TDecoded r;
  r.Bitmap.Allocate(3, 3, ie24RGB);
  TBytesStream in(file);
  TProgress rp;
  rp.Rec.FailReason = &readWhy;
  IEDecodeHDP(&in, &r.Bitmap, r.Params, rp.Rec, false);
  TMemoryStream out;
  TProgress wp;
  wp.Rec.FailReason = &writeWhy;
  IEEncodeHDP(&out, &picture, params, wp.Rec);
  TBytesStream probe(file);
  const bool detected = IEDetectHDPhoto(&probe);
  IESetHDPLibraryNamesForTest({});

  EXPECT_TRUE(rp.Aborted());
  EXPECT_EQ(r.Bitmap.Width(), 3);
  EXPECT_NE(readWhy.find("jxrlib is not available"), std::string::npos) << readWhy;
  EXPECT_NE(readWhy.find("libie-no-such-hdp-library.so.0"), std::string::npos) << readWhy;
  EXPECT_TRUE(wp.Aborted());
  EXPECT_EQ(out.Size(), 0);
  EXPECT_NE(writeWhy.find("jxrlib is not available"), std::string::npos) << writeWhy;
  EXPECT_TRUE(detected);

  // Under its own name again the same file reads.
  TDecoded again;
  Decode(file, again);
  EXPECT_FALSE(again.Aborted);
  EXPECT_EQ(again.Bitmap.Width(), 20);
}

TEST(HDPRead, DamagedContainersAreRefused) {
  TIEBitmap b;
  Gradient(b, 20, 12);
  TIOParamsVals p;
  p.SetHDP_Lossless(true);
  const std::vector<uint8_t> good = Encode(b, p);
  auto u32 = [](std::vector<uint8_t>& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  const uint32_t ifd = bmptest::U32(good, 4);
  const uint32_t count = static_cast<uint32_t>(good[ifd] | (good[ifd + 1] << 8));
  auto entry = [&](uint16_t Tag) -> size_t {
    for (uint32_t i = 0; i < count; ++i) {
      const size_t e = ifd + 2 + 12 * i;
      if ((good[e] | (good[e + 1] << 8)) == Tag) return e;
    }
    return 0;
  };
  ASSERT_NE(entry(0xBCC0), 0u);
  std::vector<std::pair<const char*, std::vector<uint8_t>>> cases;
  auto add = [&](const char* Name, auto Change) {
    std::vector<uint8_t> f = good;
    Change(f);
    cases.emplace_back(Name, f);
  };
  add("directory past the end", [&](auto& f) { u32(f, 4, 0x7FFFFFF0); });
  add("entry count huge", [&](auto& f) { f[ifd] = 0xFF; f[ifd + 1] = 0xFF; });
  add("image offset past the end", [&](auto& f) { u32(f, entry(0xBCC0) + 8, 0x7FFFFFF0); });
  add("image byte count past the end", [&](auto& f) { u32(f, entry(0xBCC1) + 8, 0x7FFFFFF0); });
  add("image offset on no codestream", [&](auto& f) { u32(f, entry(0xBCC0) + 8, 8); });
  add("width not the codestream's", [&](auto& f) { u32(f, entry(0xBC80) + 8, 4000); });
  add("pixel format data past the end", [&](auto& f) { u32(f, entry(0xBC01) + 8, 0xFFFFFFF8); });
  add("unknown entry type", [&](auto& f) { f[entry(0xBC80) + 2] = 99; });
  add("entry data past the end", [&](auto& f) { f[entry(0xBC82) + 4] = 0xFF; f[entry(0xBC82) + 5] = 0xFF; });
  add("unknown pixel format", [&](auto& f) { f[bmptest::U32(good, entry(0xBC01) + 8)] ^= 0x55; });
  add("codestream header damaged", [&](auto& f) { f[bmptest::U32(good, entry(0xBCC0) + 8)] = 'X'; });
  for (size_t cut : {size_t{3}, size_t{8}, size_t{40}, size_t{ifd} + 30, good.size() / 2, good.size() - 1})
    cases.emplace_back("truncated", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut)));
  // jxrlib stores an alpha plane's end position as its byte count: a file
  // cut inside that plane is refused all the same.
  TIEBitmap withAlpha;
  withAlpha.Assign(&b);
  TIEBitmap* a = withAlpha.AlphaChannel();
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 20; ++x) static_cast<uint8_t*>(a->GetScanLine(y))[x] = static_cast<uint8_t>(x * 13 + y * 7);
  a->SetFull(false);
  const std::vector<uint8_t> alphaFile = Encode(withAlpha, p);
  {
    TDecoded whole;
    Decode(alphaFile, whole);
    ASSERT_FALSE(whole.Aborted);
    ASSERT_TRUE(whole.Bitmap.HasAlphaChannel());
    EXPECT_EQ(static_cast<uint8_t*>(whole.Bitmap.AlphaChannel()->GetScanLine(11))[19], uint8_t(19 * 13 + 11 * 7));
  }
  for (size_t less : {size_t{1}, size_t{9}, size_t{40}})
    cases.emplace_back("alpha plane cut short",
                       std::vector<uint8_t>(alphaFile.begin(), alphaFile.end() - static_cast<long>(less)));
  for (auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    TDecoded d;
    d.Bitmap.Allocate(3, 2, ie8g);
    Decode(bytes, d);
    EXPECT_TRUE(d.Aborted);
    EXPECT_EQ(d.Bitmap.Width(), 3);
    EXPECT_EQ(d.Bitmap.PixelFormat(), ie8g);
  }
}

// Damaged codestreams inside a sound container: jxrlib crashes or leaks on
// some of these, which its child process keeps from the caller. Each read
// either fails with the flag and the bitmap untouched, or gives a bitmap of
// the size the parameters report.
TEST(HDPRead, DamagedCodestreamsNeverReachTheCaller) {
  TIEBitmap b;
  Gradient(b, 40, 24);
  TIOParamsVals p;
  p.SetHDP_ImageQuality(0.7);
  const std::vector<uint8_t> good = Encode(b, p);
  const uint32_t ifd = bmptest::U32(good, 4);
  const uint32_t count = static_cast<uint32_t>(good[ifd] | (good[ifd + 1] << 8));
  uint32_t image = 0, bytes = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t e = ifd + 2 + 12 * i;
    const int tag = good[e] | (good[e + 1] << 8);
    if (tag == 0xBCC0) image = bmptest::U32(good, e + 8);
    if (tag == 0xBCC1) bytes = bmptest::U32(good, e + 8);
  }
  ASSERT_GT(bytes, 40u);
  uint32_t state = 2463534242u;
  int aborted = 0;
  for (int run = 0; run < 40; ++run) {
    std::vector<uint8_t> f = good;
    // Noise over part of the coded data after the image header.
    for (uint32_t k = 24; k < bytes; ++k) {
      state ^= state << 13, state ^= state >> 17, state ^= state << 5;
      if (state % 4 == 0) f[image + k] = static_cast<uint8_t>(state >> 8);
    }
    TDecoded d;
    d.Bitmap.Allocate(3, 2, ie8g);
    Decode(f, d);
    if (d.Aborted) {
      ++aborted;
      EXPECT_EQ(d.Bitmap.Width(), 3);
    } else {
      EXPECT_EQ(d.Bitmap.Width(), 40);
      EXPECT_EQ(d.Bitmap.Height(), 24);
    }
  }
  EXPECT_GT(aborted, 0);
}

// A damaged codestream on which jxrlib crashes (found by noise over one of
// our files): the child that decodes it dies quietly. Crash handlers of the
// program, a checking build's or a fuzzer's that writes its crash file, do
// not run in the child, and the read fails as for any damaged file.
int gCrashMark = -1;
TEST(HDPRead, AChildThatCrashesRunsNoCrashHandlerOfTheProgram) {
  const std::vector<uint8_t> file = ReadBytes(testsupport::TestDataFile("formats/hdp/child_crash.wdp"));
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
  gCrashMark = fds[1];
  auto mark = [] {
    const char c = '!';
    if (::write(gCrashMark, &c, 1) < 0) {
    }
  };
  struct sigaction mine {};
  mine.sa_handler = [](int) {
    const char c = '!';
    if (::write(gCrashMark, &c, 1) < 0) {
    }
    ::_exit(3);
  };
  sigemptyset(&mine.sa_mask);
  const int signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
  struct sigaction saved[5] {};
  for (int i = 0; i < 5; ++i) ::sigaction(signals[i], &mine, &saved[i]);
  if (&__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(mark);
  TDecoded d;
  d.Bitmap.Allocate(3, 2, ie8g);
  Decode(file, d);
  if (&__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(nullptr);
  for (int i = 0; i < 5; ++i) ::sigaction(signals[i], &saved[i], nullptr);
  char c = 0;
  EXPECT_LE(::read(fds[0], &c, 1), 0) << "a crash handler of the program ran in the decoding child";
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_TRUE(d.Aborted);
  EXPECT_EQ(d.Bitmap.Width(), 3);
}

// Through the input/output component: saved by extension, found again by
// content under another name, and counted as one image.
TEST(HDPRead, SavedAndLoadedThroughInputOutput) {
  const TLibrary library;
  testsupport::TempDir dir;
  TRedarAzIO io;
  Gradient(*io.IEBitmap(), 31, 18);
  io.Params().SetHDP_Lossless(true);
  const std::string path = (dir.Path() / "photo.wdp").string();
  io.SaveToFile(path);
  ASSERT_FALSE(io.Aborting());
  EXPECT_EQ(IECountImagesInFile(path), 1);
  const std::string renamed = (dir.Path() / "photo.dat").string();
  ASSERT_EQ(std::rename(path.c_str(), renamed.c_str()), 0);
  ASSERT_EQ(IEDetectFileFormat(renamed, false), ioHDP);
  TRedarAzIO back;
  back.LoadFromFileFormat(renamed, ioHDP);
  ASSERT_FALSE(back.Aborting());
  EXPECT_EQ(back.Params().FileType(), ioHDP);
  TIEBitmap expect;
  Gradient(expect, 31, 18);
  for (int y = 0; y < 18; ++y)
    ASSERT_EQ(std::memcmp(back.IEBitmap()->GetScanLine(y), expect.GetScanLine(y), 31 * 3), 0) << "row " << y;
}

// A save that cannot be completed leaves the file it would replace as it
// was and says why: the encoder's output buffer that cannot grow (as when
// memory runs out) and an encoder that crashes (jxrlib does when one of its
// own allocations fails; it codes in a child process, which alone dies).
TEST(HDPWrite, ASaveThatCannotBeCodedKeepsTheOldFileAndSaysWhy) {
  const TLibrary library;
  testsupport::TempDir dir;
  const std::string path = (dir.Path() / "photo.wdp").string();
  TRedarAzIO io;
  Gradient(*io.IEBitmap(), 200, 150);
  io.Params().SetHDP_Lossless(true);
  io.SaveToFile(path);
  ASSERT_FALSE(io.Aborting());
  const std::string before = testsupport::ReadAll(path);
  Gradient(*io.IEBitmap(), 300, 200);
  const size_t whole = Encode(*io.IEBitmap(), io.Params()).size();
  struct Case {
    const char* Name;
    size_t Limit;
    void (*Fault)();
    const char* Reason;
  };
  const Case cases[] = {
      {"no room for the codestream", 1000, nullptr, "There is not enough memory"},
      {"no room for its last byte", whole - 1, nullptr, "There is not enough memory"},
      {"the encoder crashes", SIZE_MAX, [] { ::raise(SIGSEGV); }, "signal 11"},
      {"the encoder raises", SIZE_MAX, [] { throw std::bad_alloc(); }, "There is not enough memory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    IESetHDPWriteBufferLimitForTest(c.Limit);
    IESetHDPEncoderFaultForTest(c.Fault);
    std::string why;
    try {
      io.SaveToFile(path);
    } catch (const std::exception& e) {
      why = e.what();
    }
    IESetHDPWriteBufferLimitForTest(SIZE_MAX);
    IESetHDPEncoderFaultForTest(nullptr);
    EXPECT_TRUE(io.Aborting());
    EXPECT_NE(why.find(c.Reason), std::string::npos) << why;
    EXPECT_TRUE(testsupport::ReadAll(path) == before) << "the old file changed";
    // Straight into a stream: nothing written.
    TMemoryStream s;
    TProgress p;
    IESetHDPWriteBufferLimitForTest(c.Limit);
    IESetHDPEncoderFaultForTest(c.Fault);
    IEEncodeHDP(&s, io.IEBitmap(), io.Params(), p.Rec);
    IESetHDPWriteBufferLimitForTest(SIZE_MAX);
    IESetHDPEncoderFaultForTest(nullptr);
    EXPECT_TRUE(p.Aborted());
    EXPECT_EQ(s.Size(), 0);
  }
  // The next save codes as ever.
  io.SaveToFile(path);
  ASSERT_FALSE(io.Aborting());
  TDecoded back;
  Decode(ReadBytes(path), back);
  ASSERT_FALSE(back.Aborted);
  EXPECT_EQ(back.Bitmap.Width(), 300);
}

}  // namespace

// Each encoder option gives a file JxrDecApp decodes, with the tiling and the
// codestream order it asks for; the lossless settings stay exact whatever
// else is asked, and the lossy ones stay close.
TEST(HDPWrite, EncoderOptionsDecodeInJxrDecApp) {
  if (!HasJxr()) GTEST_SKIP() << "JxrDecApp or ImageMagick missing";
  testsupport::TempDir dir;
  const int W = 70, H = 50;  // 5 x 4 macroblocks
  TIEBitmap rgb;
  Gradient(rgb, W, H);
  struct Case {
    const char* Name;
    TIEHDPEncoderOptions O;
    // Per channel, hundredths of a level; 0: exact. The picture's red
    // channel is fine detail that halved colour resolution loses.
    int MaxMeanError;
    const char* Shows;  // in JxrDecApp's verbose report
  };
  auto opt = [](auto&& Set) {
    TIEHDPEncoderOptions o;
    o.ImageQuality = 0.9;
    Set(o);
    return o;
  };
  const Case cases[] = {
      {"quality 0.9", opt([](auto&) {}), 300, "1 horizontal tiles"},
      {"quality 1", opt([](auto& o) { o.ImageQuality = 1; }), 0, nullptr},
      {"quantizer 1, no overlap", opt([](auto& o) { o.UseCodecOptions = true; o.Overlap = 0; }), 0, nullptr},
      {"lossless beats quantizer 60 and 4:2:0",
       opt([](auto& o) { o.Lossless = true; o.UseCodecOptions = true; o.Quality = 60; o.Subsampling = 1; }), 0,
       nullptr},
      {"quantizer 20, two levels, 4:2:0",
       opt([](auto& o) { o.UseCodecOptions = true; o.Quality = 20; o.Overlap = 2; o.Subsampling = 1; }), 1600,
       nullptr},
      {"quantizer 8, 4:2:2", opt([](auto& o) { o.UseCodecOptions = true; o.Quality = 8; o.Subsampling = 2; }), 900,
       nullptr},
      {"tiles 3 x 4, lossless", opt([](auto& o) { o.Lossless = true; o.HorizontalTileSlices = 2; o.VerticalTileSlices = 3; }),
       0, "3 horizontal tiles"},
      {"tiles beyond the macroblocks", opt([](auto& o) { o.Lossless = true; o.HorizontalTileSlices = 4000; }), 0,
       "4 horizontal tiles"},
      {"spatial order", opt([](auto& o) { o.Lossless = true; o.FrequencyOrder = false; }), 0, "patial"},
      {"options out of range keep their defaults",
       opt([](auto& o) { o.UseCodecOptions = true; o.Quality = 0; o.Overlap = 7; o.Subsampling = 9; }), 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TMemoryStream s;
    TProgress p;
    TIOParamsVals params;
    IEEncodeHDPWith(&s, &rgb, params, p.Rec, c.O);
    ASSERT_FALSE(p.Aborted());
    const std::vector<uint8_t> file = bmptest::StreamBytes(s);
    const std::string jxr = (dir.Path() / "o.jxr").string(), out = (dir.Path() / "o.bmp").string();
    refimages::WriteBytes(jxr, file.data(), file.size());
    std::remove(out.c_str());
    const std::string report = testsupport::Capture("JxrDecApp -v -i '" + jxr + "' -o '" + out + "' 2>&1");
    if (c.Shows != nullptr) {
      EXPECT_NE(report.find(c.Shows), std::string::npos) << report;
    }
    const refimages::TPicture ref = refimages::DecodeWithMagick(out);
    ASSERT_FALSE(ref.Empty()) << report;
    TIEBitmap expect;
    expect.Assign(&rgb);
    if (c.MaxMeanError == 0) {
      EXPECT_EQ(refimages::Differences(expect, nullptr, ref), 0);
    } else {
      int64_t error = 0;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          const TRGB e = rgb.GetPixels(x, y);
          const uint8_t* r = ref.At(x, y);
          error += std::abs(r[0] - e.r) + std::abs(r[1] - e.g) + std::abs(r[2] - e.b);
        }
      EXPECT_LE(error * 100 / (3 * W * H), c.MaxMeanError);
      EXPECT_GT(error, 0);  // lossy indeed
    }
    // Our reader decodes it as well.
    TDecoded d;
    Decode(file, d);
    EXPECT_FALSE(d.Aborted);
  }

  // Luma only: every pixel grey.
  TIEHDPEncoderOptions luma;
  luma.UseCodecOptions = true;
  luma.Subsampling = 0;
  TMemoryStream s;
  TProgress p;
  TIOParamsVals params;
  IEEncodeHDPWith(&s, &rgb, params, p.Rec, luma);
  ASSERT_FALSE(p.Aborted());
  TDecoded d;
  Decode(bmptest::StreamBytes(s), d);
  ASSERT_FALSE(d.Aborted);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const TRGB c = d.Bitmap.GetPixels(x, y);
      ASSERT_TRUE(c.r == c.g && c.g == c.b) << x << "," << y;
    }
}

// The quality table: lossless at 1, coarser as quality falls, and a quality
// below 0 writes what the encoder's own 0.9 writes.
TEST(HDPWrite, QualityChoosesTheQuantizer) {
  EXPECT_EQ(IEHDPQualityToQuantizer(1.0), 1);
  EXPECT_EQ(IEHDPQualityToQuantizer(0.9), 12);
  EXPECT_EQ(IEHDPQualityToQuantizer(0.0), 128);
  EXPECT_EQ(IEHDPQualityToQuantizer(-3), 128);
  for (int i = 0; i < 100; ++i) EXPECT_GE(IEHDPQualityToQuantizer(i / 100.0), IEHDPQualityToQuantizer((i + 1) / 100.0));
  TIEBitmap rgb;
  Gradient(rgb, 64, 48);
  size_t last = 0;
  for (double q : {0.0, 0.5, 0.9, 1.0}) {
    TIOParamsVals p;
    p.SetHDP_ImageQuality(q);
    const size_t size = Encode(rgb, p).size();
    EXPECT_GT(size, last) << q;
    last = size;
  }
  TIOParamsVals none, nine;
  none.SetHDP_ImageQuality(-1);
  nine.SetHDP_ImageQuality(0.9);
  EXPECT_EQ(Encode(rgb, none), Encode(rgb, nine));
  // Progress runs from 0 to 100.
  TMemoryStream s;
  TProgress p;
  std::vector<int32_t> values;
  p.Rec.fOnProgress = [&](TObject*, int32_t V) { values.push_back(V); };
  IEEncodeHDP(&s, &rgb, nine, p.Rec);
  ASSERT_FALSE(values.empty());
  EXPECT_EQ(values.front(), 0);
  EXPECT_EQ(values.back(), 100);
}

// The container's transformation tag (0xBC02): each of its eight values
// gives the source picture as ImageMagick flips and turns it (a quarter turn
// clockwise first, then the flips), for JxrEncApp's colour file and our
// black-and-white one; the sides swap for a quarter turn, also in the
// parameters of a parameters-only read.
TEST(HDPRead, TransformationTagIsApplied) {
  if (!HasJxr()) GTEST_SKIP() << "JxrEncApp or ImageMagick missing";
  testsupport::TempDir dir;
  const char* ops[8] = {"", "-flip", "-flop", "-flip -flop", "-rotate 90", "-rotate 90 -flip", "-rotate 90 -flop",
                        "-rotate 90 -flip -flop"};
  for (const bool bilevel : {false, true}) {
    SCOPED_TRACE(bilevel);
    std::vector<uint8_t> file;
    std::string src;
    if (!bilevel) {
      src = (dir.Path() / "s.bmp").string();
      const std::string jxr = (dir.Path() / "s.jxr").string();
      ASSERT_EQ(Shell("convert -size 7x5 gradient:red-blue -type TrueColor '" + src + "'"), 0);
      ASSERT_EQ(Shell("JxrEncApp -i '" + src + "' -o '" + jxr + "' -q 1"), 0);
      file = ReadBytes(jxr);
    } else {
      // An irregular pattern, written by us and as a plain PBM file.
      src = (dir.Path() / "s.pbm").string();
      TIEBitmap b;
      b.Allocate(13, 5, ie1g);
      std::string pbm = "P1\n13 5\n";
      for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 13; ++x) {
          const bool white = (x * 3 + y * y) % 5 < 2;
          b.SetPixels_ie1g(x, y, white);
          pbm += white ? "0 " : "1 ";
        }
        pbm += "\n";
      }
      std::ofstream(src) << pbm;
      TIOParamsVals p;
      p.SetHDP_Lossless(true);
      file = Encode(b, p);
    }
    // The tag's value.
    const uint32_t ifd = file[4] | file[5] << 8 | file[6] << 16 | uint32_t{file[7]} << 24;
    const int entries = file[ifd] | file[ifd + 1] << 8;
    size_t value = 0;
    for (int i = 0; i < entries; ++i) {
      const size_t e = ifd + 2 + 12 * static_cast<size_t>(i);
      if (file[e] == 0x02 && file[e + 1] == 0xBC) value = e + 8;
    }
    ASSERT_NE(value, 0u) << "no transformation entry";
    const int W = bilevel ? 13 : 7, H = 5;
    for (uint8_t t = 0; t < 8; ++t) {
      SCOPED_TRACE(int(t));
      file[value] = t;
      // ImageMagick's turned picture straight from one run (no file between).
      const refimages::TPicture r = refimages::ParsePicture(
          testsupport::Capture("convert '" + src + "' " + ops[t] + " -auto-orient -depth 8 PPM:- 2>/dev/null"));
      TDecoded d;
      Decode(file, d);
      ASSERT_FALSE(d.Aborted);
      EXPECT_EQ(d.Bitmap.PixelFormat(), bilevel ? ie1g : ie24RGB);
      EXPECT_EQ(d.Bitmap.Width(), t >= 4 ? H : W);
      d.Bitmap.SetPixelFormat(ie24RGB);
      ASSERT_FALSE(r.Empty());
      EXPECT_EQ(refimages::Differences(d.Bitmap, nullptr, r, 0), 0);
      TDecoded params;
      Decode(file, params, true, true);
      EXPECT_EQ(params.Params.Width(), t >= 4 ? H : W);
      EXPECT_EQ(params.Params.Height(), t >= 4 ? W : H);
    }
  }
}

// The samples reported are those of the bitmap made (24-bit RGB unless the
// native format is asked for), and a read reports progress from 0 to 100.
TEST(HDPRead, ParametersDescribeTheBitmapMade) {
  TIEBitmap rgb;
  Gradient(rgb, 21, 13);
  rgb.SetPixelFormat(ie16g);
  TIOParamsVals lossless;
  lossless.SetHDP_Lossless(true);
  const std::vector<uint8_t> file = Encode(rgb, lossless);
  for (bool native : {false, true}) {
    SCOPED_TRACE(native);
    TBytesStream s(file);
    TProgress p;
    std::vector<int32_t> values;
    p.Rec.fOnProgress = [&](TObject*, int32_t V) { values.push_back(V); };
    TDecoded d;
    d.Params.SetIsNativePixelFormat(native);
    IEDecodeHDP(&s, &d.Bitmap, d.Params, p.Rec, false);
    ASSERT_FALSE(p.Aborted());
    EXPECT_EQ(d.Params.BitsPerSample(), native ? 16 : 8);
    EXPECT_EQ(d.Params.SamplesPerPixel(), native ? 1 : 3);
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.front(), 0);
    EXPECT_EQ(values.back(), 100);
  }
}
