// The JPEG 2000 reader, writer and probes: code streams and JP2 files made by
// opj_compress read back pixel for pixel, ours decoded by opj_decompress, the
// precision scaling of deep and signed samples, opacity, and damaged data.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/formats/j2k/j2k.h"
#include "imaging/model/libinit.h"
#include "imaging/model/threadpool.h"
#include "tests/formats/bmp/bmptestutil.h"
#include "tests/support/bitmap_patterns.h"
#include "tests/support/externaltools.h"
#include "tests/support/heappeak.h"
#include "tests/support/refimages.h"

namespace {

using namespace ie;
using bmptest::TBytesStream;
using bmptest::TDecoded;
using bmptest::TProgress;

bool HasOpj() { return testsupport::HasTool("test -x /usr/bin/opj_compress -a -x /usr/bin/opj_decompress") && refimages::HasMagick(); }

void WriteFile(const std::filesystem::path& P, const std::vector<uint8_t>& B) {
  std::ofstream f(P, std::ios::binary);
  f.write(reinterpret_cast<const char*>(B.data()), static_cast<std::streamsize>(B.size()));
}
std::vector<uint8_t> ReadBytes(const std::filesystem::path& P) {
  const std::string s = testsupport::ReadAll(P);
  return {s.begin(), s.end()};
}

void Decode(const std::vector<uint8_t>& Bytes, TDecoded& R, bool ParamsOnly = false) {
  TBytesStream s(Bytes);
  TProgress p;
  IEDecodeJ2000(&s, &R.Bitmap, R.Params, p.Rec, ParamsOnly);
  R.Aborted = p.Aborted();
}

std::vector<uint8_t> Encode(TIEBitmap& B, TIOParamsVals& P, int Format) {
  TMemoryStream s;
  TProgress p;
  IEEncodeJ2000(&s, &B, P, p.Rec, Format);
  EXPECT_FALSE(p.Aborted());
  EXPECT_EQ(s.Position(), s.Size());
  return bmptest::StreamBytes(s);
}

// A netpbm header then samples: P5 grey or P6 RGB, 16-bit big-endian samples
// for a maxval above 255.
std::vector<uint8_t> Netpbm(int W, int H, int Channels, int MaxVal, const std::vector<int>& Samples) {
  const std::string head = std::string(Channels == 1 ? "P5" : "P6") + "\n" + std::to_string(W) + " " +
                           std::to_string(H) + "\n" + std::to_string(MaxVal) + "\n";
  std::vector<uint8_t> b(head.begin(), head.end());
  for (int v : Samples) {
    if (MaxVal > 255) b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
  }
  return b;
}

// The pixels an opj_compress'd picture must give: top 8 bits of each sample
// (below 8 bits the sample scaled to 0..255).
TEST(J2KRead, FilesOfOpjCompressLoadPixelForPixel) {
  if (!HasOpj()) GTEST_SKIP() << "opj_compress or ImageMagick missing";
  struct Case {
    const char* Name;
    int Channels, MaxVal, Bits;
    const char* Ext;
    const char* Options = "";
  } cases[] = {
      {"rgb8.j2k", 3, 255, 8, "ppm"},   {"rgb8.jp2", 3, 255, 8, "ppm"},  {"grey8.jp2", 1, 255, 8, "pgm"},
      {"grey12.j2k", 1, 4095, 12, "pgm"}, {"rgb16.jp2", 3, 65535, 16, "ppm"}, {"grey4.j2k", 1, 15, 4, "raw"},
      // 5 x 5 tiles of 8 x 8.
      {"rgb8_tiles.jp2", 3, 255, 8, "ppm", " -t 8,8 -n 3"},
  };
  testsupport::TempDir dir;
  const int W = 37, H = 33;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<int> s;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        for (int k = 0; k < c.Channels; ++k) s.push_back((x * 977 + y * 131 + k * 4099) % (c.MaxVal + 1));
    const auto in = dir.Path() / (std::string("in.") + c.Ext), out = dir.Path() / c.Name;
    // Netpbm samples below 8 bits are widened by opj_compress: raw ones
    // (one grey byte each) keep their precision.
    std::string raw;
    if (std::string(c.Ext) == "raw") {
      WriteFile(in, std::vector<uint8_t>(s.begin(), s.end()));
      raw = " -F " + std::to_string(W) + "," + std::to_string(H) + ",1," + std::to_string(c.Bits) + ",u";
    } else {
      WriteFile(in, Netpbm(W, H, c.Channels, c.MaxVal, s));
    }
    ASSERT_EQ(std::system(("opj_compress -i " + in.string() + " -o " + out.string() + raw + c.Options +
                           " >/dev/null 2>&1")
                              .c_str()),
              0);
    TDecoded r;
    Decode(ReadBytes(out), r);
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(r.Params.BitsPerSample(), c.Bits);
    EXPECT_EQ(r.Params.SamplesPerPixel(), c.Channels);
    ASSERT_EQ(r.Bitmap.Width(), W);
    ASSERT_EQ(r.Bitmap.Height(), H);
    int bad = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const TRGB p = r.Bitmap.GetPixels(x, y);
        const int* v = &s[static_cast<size_t>((y * W + x) * c.Channels)];
        auto top = [&](int sample) {
          return c.Bits >= 8 ? sample >> (c.Bits - 8) : static_cast<int>(std::lround(sample * 255.0 / c.MaxVal));
        };
        const int want[3] = {top(v[0]), top(v[c.Channels == 3 ? 1 : 0]), top(v[c.Channels == 3 ? 2 : 0])};
        bad += p.r != want[0] || p.g != want[1] || p.b != want[2];
      }
    EXPECT_EQ(bad, 0);
  }
}

// Below 8 bits a sample is scaled to 0..255 (the largest is white): grey,
// RGB and RGB with opacity of opj_compress at 2 to 7 bits (its raw input
// takes no 1-bit samples) read as netpbm scales opj_decompress's samples
// (pamdepth 255). A shift gave 240 for 4-bit white.
TEST(J2KRead, SamplesBelow8BitsReadAsNetpbmScalesThem) {
  if (!HasOpj() || !refimages::HasNetpbm()) GTEST_SKIP() << "opj_compress, ImageMagick or netpbm missing";
  testsupport::TempDir dir;
  const int W = 33, H = 12;  // (opj_compress refuses some raw files of an odd pixel count)
  const auto in = dir.Path() / "in.raw", out = dir.Path() / "low.j2k", pnm = dir.Path() / "low.pnm";
  for (int bits : {2, 4, 5, 7})
    for (int channels : {1, 3, 4}) {
      SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(channels) + " components");
      const int max = (1 << bits) - 1;
      // One plane after the other, every value 0..max in each.
      std::vector<uint8_t> raw;
      for (int k = 0; k < channels; ++k)
        for (int i = 0; i < W * H; ++i) raw.push_back(static_cast<uint8_t>((i + k * 13) % (max + 1)));
      WriteFile(in, raw);
      ASSERT_EQ(std::system(("opj_compress -i " + in.string() + " -o " + out.string() + " -F " + std::to_string(W) +
                             "," + std::to_string(H) + "," + std::to_string(channels) + "," + std::to_string(bits) +
                             ",u -n 1 >/dev/null 2>&1")
                                .c_str()),
                0);
      ASSERT_EQ(std::system(("opj_decompress -i " + out.string() + " -o " + pnm.string() + " >/dev/null 2>&1").c_str()),
                0);
      const refimages::TPicture ref = refimages::ParsePicture(
          testsupport::Capture("pamdepth 255 " + pnm.string() + (channels == 1 ? " | ppmtoppm" : "") + " 2>/dev/null"));
      ASSERT_FALSE(ref.Empty());
      TDecoded r;
      Decode(ReadBytes(out), r);
      ASSERT_FALSE(r.Aborted);
      EXPECT_EQ(r.Params.BitsPerSample(), bits);
      ASSERT_EQ(r.Bitmap.HasAlphaChannel(), channels == 4);
      std::unique_ptr<TIEMask> mask;
      if (channels == 4) {
        mask = std::make_unique<TIEMask>();
        r.Bitmap.AlphaChannel()->CopyToTIEMask(mask.get());
      }
      EXPECT_EQ(refimages::Differences(r.Bitmap, mask.get(), ref), 0);
    }
}

// Our files at 1 to 7 bits read back at the nearest level the precision
// holds (white stays 255, where 1-bit RGB white read 128), and a picture
// read from one is written again to the same samples: saving a loaded
// low-precision file changes nothing (with the shift, 4-bit white 15 read
// 240 and was saved as 14).
TEST(J2KWrite, LowPrecisionFilesRoundTrip) {
  TIEBitmap b(256, 1, ie24RGB);
  for (int x = 0; x < 256; ++x) {
    TRGB& c = static_cast<TRGB*>(b.GetScanLine(0))[x];
    c.r = static_cast<uint8_t>(x);
    c.g = static_cast<uint8_t>(255 - x);
    c.b = static_cast<uint8_t>(x ^ 0x5A);
  }
  for (bool grey : {false, true})
    for (int bits = 1; bits <= 7; ++bits) {
      SCOPED_TRACE(std::to_string(bits) + (grey ? " bits grey" : " bits"));
      const int max = (1 << bits) - 1;
      auto save = [&](TIEBitmap& Picture) {
        TIOParamsVals p;
        p.SetBitsPerSample(bits);
        if (grey) p.SetJ2000_ColorSpace(ioJ2000_GRAYLEV);
        return Encode(Picture, p, 1);
      };
      TDecoded first, second;
      const std::vector<uint8_t> once = save(b);
      Decode(once, first);
      ASSERT_FALSE(first.Aborted);
      ASSERT_EQ(first.Bitmap.Width(), 256);
      ASSERT_EQ(first.Bitmap.PixelFormat(), grey && bits == 1 ? ie1g : ie24RGB);
      int wrong = 0;
      for (int x = 0; x < 256; ++x) {
        const TRGB got = first.Bitmap.GetPixels(x, 0);
        const TRGB src = b.GetPixels(x, 0);
        // The writer's grey level of a colour is its own business: grey files
        // are only checked for a level of the precision.
        const int want[3] = {src.r, src.g, src.b}, have[3] = {got.r, got.g, got.b};
        for (int k = 0; k < 3; ++k) {
          const long level = std::lround(have[k] * max / 255.0);
          const bool onLevel = have[k] == std::lround(level * 255.0 / max);
          const bool nearest = grey || have[k] == std::lround(std::lround(want[k] * max / 255.0) * 255.0 / max);
          if ((!onLevel || !nearest) && ++wrong <= 3)
            ADD_FAILURE() << "x " << x << ": " << have[k] << " for " << want[k];
        }
      }
      EXPECT_EQ(wrong, 0);
      if (!grey) {
        EXPECT_EQ(first.Bitmap.GetPixels(255, 0).r, 255);
        EXPECT_EQ(first.Bitmap.GetPixels(0, 0).g, 255);
      }
      Decode(save(first.Bitmap), second);
      ASSERT_FALSE(second.Aborted);
      ASSERT_EQ(second.Bitmap.Width(), 256);
      int changed = 0;
      for (int x = 0; x < 256; ++x) changed += !(second.Bitmap.GetPixels(x, 0) == first.Bitmap.GetPixels(x, 0));
      EXPECT_EQ(changed, 0);
    }
}

// Signed samples are moved up by half their range before the top bits are
// taken, and precisions above 8 shift right (never by a negative amount).
TEST(J2KRead, SignedSamplesAreOffsetToUnsigned) {
  if (!HasOpj()) GTEST_SKIP() << "opj_compress missing";
  testsupport::TempDir dir;
  struct Case {
    int Bits;
    std::vector<int> Values;
    std::vector<int> Want;
  } cases[] = {
      {8, {-128, -1, 0, 127}, {0, 127, 128, 255}},
      {12, {-2048, -1, 0, 2047}, {0, 127, 128, 255}},
      {16, {-32768, -256, 0, 32767}, {0, 127, 128, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Bits);
    std::vector<uint8_t> raw;
    for (int v : c.Values) {
      if (c.Bits > 8) raw.push_back(static_cast<uint8_t>(v >> 8));
      raw.push_back(static_cast<uint8_t>(v));
    }
    const auto in = dir.Path() / "in.raw", out = dir.Path() / "s.j2k";
    WriteFile(in, raw);
    const std::string cmd = "opj_compress -i " + in.string() + " -o " + out.string() + " -F 4,1,1," +
                            std::to_string(c.Bits) + ",s -n 1 >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    TDecoded r;
    Decode(ReadBytes(out), r);
    ASSERT_FALSE(r.Aborted);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(r.Bitmap.GetPixels(x, 0).g, c.Want[static_cast<size_t>(x)]) << x;
  }
}

// Subsampled components are spread over their step x step blocks.
TEST(J2KRead, SubsampledComponentsCoverTheirBlocks) {
  if (!HasOpj()) GTEST_SKIP() << "opj_compress missing";
  testsupport::TempDir dir;
  std::vector<uint8_t> raw;  // planes: 8 x 8 full, then two 4 x 4
  for (int i = 0; i < 64; ++i) raw.push_back(static_cast<uint8_t>(i * 3));
  for (int i = 0; i < 16; ++i) raw.push_back(static_cast<uint8_t>(200 - i * 7));
  for (int i = 0; i < 16; ++i) raw.push_back(static_cast<uint8_t>(i * 11));
  const auto in = dir.Path() / "in.raw", out = dir.Path() / "sub.j2k";
  WriteFile(in, raw);
  ASSERT_EQ(std::system(("opj_compress -i " + in.string() + " -o " + out.string() +
                         " -F 8,8,3,8,u@1x1:2x2:2x2 -n 2 -mct 0 >/dev/null 2>&1")
                            .c_str()),
            0);
  TDecoded r;
  Decode(ReadBytes(out), r);
  ASSERT_FALSE(r.Aborted);
  int bad = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const TRGB p = r.Bitmap.GetPixels(x, y);
      const size_t half = static_cast<size_t>((y / 2) * 4 + x / 2);
      bad += p.r != raw[static_cast<size_t>(y * 8 + x)] || p.g != raw[64 + half] || p.b != raw[80 + half];
    }
  EXPECT_EQ(bad, 0);
}

// A JP2 whose colour specification says sYCC is converted with the chroma
// tables (Kr 0.299, Kb 0.114, rounded half to even).
TEST(J2KRead, YCbCrIsConvertedToRGB) {
  const uint8_t ycc[][3] = {{128, 128, 128}, {100, 200, 60}, {30, 20, 240}, {255, 255, 255}, {0, 0, 0}};
  TIEBitmap b;
  b.Allocate(5, 1, ie24RGB);
  auto* row = static_cast<uint8_t*>(b.GetScanLine(0));
  for (int x = 0; x < 5; ++x) {  // stored as "red, green, blue" = Y, Cb, Cr
    row[3 * x + 2] = ycc[x][0];
    row[3 * x + 1] = ycc[x][1];
    row[3 * x] = ycc[x][2];
  }
  TIOParamsVals p;
  std::vector<uint8_t> jp2 = Encode(b, p, 0);
  // The colour specification box: "colr", method 1, precedence, approximation,
  // then the enumerated colour space (16 sRGB) becomes 18 (sYCC).
  const std::string text(jp2.begin(), jp2.end());
  const size_t colr = text.find("colr");
  ASSERT_NE(colr, std::string::npos);
  ASSERT_EQ(jp2[colr + 10], 16);
  jp2[colr + 10] = 18;
  TDecoded r;
  Decode(jp2, r);
  ASSERT_FALSE(r.Aborted);
  auto clamp = [](double v) { return std::clamp(static_cast<int>(v), 0, 255); };
  for (int x = 0; x < 5; ++x) {
    SCOPED_TRACE(x);
    const int y = ycc[x][0], cb = ycc[x][1] - 128, cr = ycc[x][2] - 128;
    const TRGB c = r.Bitmap.GetPixels(x, 0);
    EXPECT_EQ(c.r, clamp(y + std::nearbyint(1.402f * cr)));
    EXPECT_EQ(c.g, clamp(y - std::nearbyint(0.114f * 1.772f / 0.587f * cb) - std::nearbyint(0.299f * 1.402f / 0.587f * cr)));
    EXPECT_EQ(c.b, clamp(y + std::nearbyint(1.772f * cb)));
  }
}

// Our files, lossless, decode in opj_decompress to the same pixels; an alpha
// channel that is not full gives a fourth, opacity, component; 1-bit grey
// stays 1 bit.
TEST(J2KWrite, OpjDecompressReadsOurFilesLosslessly) {
  if (!HasOpj()) GTEST_SKIP() << "opj_decompress or ImageMagick missing";
  testsupport::TempDir dir;
  for (int format : {0, 1})
    for (int kind = 0; kind < 3; ++kind) {
      SCOPED_TRACE("format " + std::to_string(format) + " kind " + std::to_string(kind));
      auto b = ie::test::Pattern(29, 17, kind == 2 ? ie1g : ie24RGB, 7);
      if (kind == 1) {
        TIEBitmap* a = b->AlphaChannel();
        for (int y = 0; y < 17; ++y)
          for (int x = 0; x < 29; ++x) static_cast<uint8_t*>(a->GetScanLine(y))[x] = static_cast<uint8_t>(x * 9 + y);
        a->SetFull(false);
      }
      TIOParamsVals p;
      const auto bytes = Encode(*b, p, format);
      const auto file = dir.Path() / (format == 0 ? "o.jp2" : "o.j2k"), png = dir.Path() / "o.png";
      WriteFile(file, bytes);
      ASSERT_EQ(std::system(("opj_decompress -i " + file.string() + " -o " + png.string() + " >/dev/null 2>&1").c_str()),
                0);
      const std::string dump = testsupport::Capture("opj_dump -i " + file.string() + " 2>/dev/null");
      EXPECT_NE(dump.find(kind == 1 ? "numcomps=4" : kind == 2 ? "numcomps=1" : "numcomps=3"), std::string::npos);
      // Black and white as 8-bit grey: readers take a 1-bit component for
      // black and middle grey, or for black and white.
      if (kind == 2) {
        EXPECT_NE(dump.find("prec=8"), std::string::npos);
      }
      const auto ref = refimages::DecodeWithMagick(png.string(), kind == 1);
      std::unique_ptr<TIEMask> mask;
      if (kind == 1) {
        mask = std::make_unique<TIEMask>();
        b->AlphaChannel()->CopyToTIEMask(mask.get());
      }
      EXPECT_EQ(refimages::Differences(*b, mask.get(), ref), 0);
      // And our reader gets the same back, alpha included.
      TDecoded r;
      Decode(bytes, r);
      ASSERT_FALSE(r.Aborted);
      EXPECT_EQ(r.Bitmap.PixelFormat(), ie24RGB);
      EXPECT_EQ(r.Bitmap.HasAlphaChannel(), kind == 1);
      EXPECT_EQ(refimages::Differences(r.Bitmap, nullptr, refimages::DecodeWithMagick(png.string())), 0);
      if (kind == 1) {
        EXPECT_EQ(static_cast<uint8_t*>(r.Bitmap.AlphaChannel()->GetScanLine(3))[5], 5 * 9 + 3);
      }
    }
}

// Below (and above) 8 bits the samples are the 8-bit values scaled to the
// precision's range and rounded: opj_decompress's PPM (at the stream's own
// maxval) holds round(v x max / 255) for every v, so 128 at 4 bits is 8.
TEST(J2KWrite, SamplesAtOtherPrecisionsAreRounded) {
  if (!HasOpj()) GTEST_SKIP() << "opj_decompress missing";
  testsupport::TempDir dir;
  TIEBitmap b(256, 2, ie24RGB);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 256; ++x) {
      const auto v = static_cast<uint8_t>(y == 0 ? x : 255 - x);
      static_cast<TRGB*>(b.GetScanLine(y))[x] = TRGB{static_cast<uint8_t>(255 - v), static_cast<uint8_t>(v / 2), v};
    }
  for (int bits : {2, 4, 5, 7, 12}) {
    SCOPED_TRACE(bits);
    TIOParamsVals p;
    p.SetBitsPerSample(bits);
    const auto file = dir.Path() / "prec.j2k", ppm = dir.Path() / "prec.ppm";
    WriteFile(file, Encode(b, p, 1));
    ASSERT_EQ(std::system(("opj_decompress -i " + file.string() + " -o " + ppm.string() + " >/dev/null 2>&1").c_str()),
              0);
    const std::vector<uint8_t> d = ReadBytes(ppm);
    // The header's four fields ("#" comments between them), one blank, samples.
    std::vector<std::string> fields;
    size_t at = 0;
    while (fields.size() < 4 && at < d.size()) {
      if (d[at] == '#') {
        while (at < d.size() && d[at] != '\n') ++at;
      } else if (std::isspace(d[at])) {
        ++at;
      } else {
        std::string t;
        while (at < d.size() && !std::isspace(d[at])) t += static_cast<char>(d[at++]);
        fields.push_back(t);
      }
    }
    const int max = (1 << bits) - 1;
    ASSERT_EQ(fields, (std::vector<std::string>{"P6", "256", "2", std::to_string(max)}));
    const size_t start = at + 1;
    const int bytes = max > 255 ? 2 : 1;
    ASSERT_EQ(d.size(), start + 256 * 2 * 3 * bytes);
    int wrong = 0;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 256; ++x) {
        const TRGB c = static_cast<TRGB*>(b.GetScanLine(y))[x];
        const int src[3] = {c.r, c.g, c.b};
        for (int k = 0; k < 3; ++k) {
          const size_t i = start + (static_cast<size_t>(y * 256 + x) * 3 + k) * bytes;
          const int got = bytes == 2 ? d[i] << 8 | d[i + 1] : d[i];
          const int want = static_cast<int>(std::lround(src[k] * max / 255.0));
          if (got != want && ++wrong <= 3) ADD_FAILURE() << "value " << src[k] << ": " << got << " for " << want;
        }
      }
    EXPECT_EQ(wrong, 0);
  }
}

// The rate and the progression order reach the code stream: a rate below 1
// makes a smaller stream, resolution scaling writes RLCP in the COD marker.
TEST(J2KWrite, RateAndProgressionOrder) {
  auto b = ie::test::Pattern(64, 48, ie24RGB, 3);
  TIOParamsVals p;
  const auto lossless = Encode(*b, p, 1);
  p.SetJ2000_Rate(0.05);
  p.SetJ2000_ScalableBy(ioJ2000_Resolution);
  const auto lossy = Encode(*b, p, 1);
  EXPECT_LT(lossy.size() * 5, lossless.size());
  auto order = [](const std::vector<uint8_t>& s) {
    for (size_t i = 0; i + 6 < s.size(); ++i)
      if (s[i] == 0xFF && s[i + 1] == 0x52) return int(s[i + 5]);
    return -1;
  };
  EXPECT_EQ(order(lossless), 0);  // LRCP
  EXPECT_EQ(order(lossy), 1);     // RLCP
  // Grey writes one component of the grey level.
  TIOParamsVals g;
  g.SetJ2000_ColorSpace(ioJ2000_GRAYLEV);
  TDecoded r;
  Decode(Encode(*b, g, 0), r);
  ASSERT_FALSE(r.Aborted);
  EXPECT_EQ(r.Params.SamplesPerPixel(), 1);
  const TRGB c = b->GetPixels(10, 20);
  EXPECT_EQ(r.Bitmap.GetPixels(10, 20).g, IEGrayLevel(c.r, c.g, c.b));
}

// The code blocks decode, and the samples go into the bitmap, on the
// library's processor cores: any count gives the same pixels, lossless and
// lossy, JP2 and bare code stream; lossless, the source's pixels. A width
// that is no multiple of 4 and bands that split the rows unevenly.
TEST(J2KRead, PixelsDoNotDependOnTheCoreCount) {
  auto b = ie::test::Pattern(301, 203, ie24RGB, 5);
  const int32_t saved = IEProcessorCoreCache;
  IESetMinBandWork(1);
  for (int format : {0, 1})
    for (double rate : {1.0, 0.1}) {
      SCOPED_TRACE("format " + std::to_string(format) + " rate " + std::to_string(rate));
      TIOParamsVals p;
      p.SetJ2000_Rate(rate);
      const auto bytes = Encode(*b, p, format);
      std::vector<uint8_t> first;
      for (int32_t cores : {1, 4, 7}) {
        IEProcessorCoreCache = cores;
        TDecoded r;
        Decode(bytes, r);
        ASSERT_FALSE(r.Aborted);
        std::vector<uint8_t> pixels;
        for (int32_t y = 0; y < r.Bitmap.Height(); ++y) {
          const auto* row = static_cast<const uint8_t*>(r.Bitmap.GetScanLine(y));
          pixels.insert(pixels.end(), row, row + 3 * r.Bitmap.Width());
        }
        if (first.empty())
          first = pixels;
        else
          EXPECT_EQ(pixels, first) << cores << " cores";
        if (rate == 1.0) {
          for (int32_t y = 0; y < b->Height(); ++y)
            ASSERT_EQ(std::memcmp(r.Bitmap.GetScanLine(y), b->GetScanLine(y), 3 * 301), 0) << y << ", " << cores;
        }
      }
    }
  IESetMinBandWork(0);
  IEProcessorCoreCache = saved;
}

TEST(J2KProbe, Signatures) {
  struct Case {
    std::vector<uint8_t> Bytes;
    bool JP2, J2K;
  } cases[] = {
      {{0xFF, 0x4F, 0xFF, 0x51, 0}, false, true},
      {{0xFF, 0x4F, 0xFF, 0x52, 0}, false, false},
      {{0, 0, 0, 12, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A}, true, false},
      {{0, 0, 0, 12, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87}, false, false},
  };
  for (const Case& c : cases) {
    TBytesStream s(c.Bytes);
    EXPECT_EQ(IEDetectJP2(&s), c.JP2);
    EXPECT_EQ(IEDetectJ2K(&s), c.J2K);
    EXPECT_EQ(s.Position(), 0);
  }
}

// Damaged streams set the abort flag; a tiny stream that declares a huge
// image is refused before anything is decoded; parameters-only leaves the
// bitmap alone.
// A JP2 box: length, type, content.
void Box(std::vector<uint8_t>& Out, const char* Type, const std::vector<uint8_t>& Content) {
  const uint32_t n = static_cast<uint32_t>(Content.size() + 8);
  Out.insert(Out.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
  Out.insert(Out.end(), Type, Type + 4);
  Out.insert(Out.end(), Content.begin(), Content.end());
}

// A JP2 file of one code-stream component (indices 0..3) that a palette box
// and a component mapping turn into RGB: read as RGB, as opj_decompress
// reads it; a mapping that names a missing palette column aborts.
TEST(J2KRead, PaletteExpandsASingleComponent) {
  const int W = 6, H = 2;
  TIEBitmap idx;
  idx.Allocate(W, H, ie24RGB);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const uint8_t v = static_cast<uint8_t>((x + y) % 4);
      idx.SetPixels(x, y, TRGB{v, v, v});
    }
  TIOParamsVals g;
  g.SetJ2000_ColorSpace(ioJ2000_GRAYLEV);
  g.SetBitsPerSample(8);
  const std::vector<uint8_t> codestream = Encode(idx, g, 1);
  const uint8_t colours[4][3] = {{200, 10, 10}, {10, 200, 10}, {10, 10, 200}, {250, 250, 0}};  // r, g, b
  auto build = [&](uint8_t LastColumn) {
    std::vector<uint8_t> f;
    Box(f, "jP  ", {0x0D, 0x0A, 0x87, 0x0A});
    Box(f, "ftyp", {'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '});
    std::vector<uint8_t> h;
    Box(h, "ihdr", {0, 0, 0, H, 0, 0, 0, W, 0, 1, 7, 7, 0, 0});
    Box(h, "colr", {1, 0, 0, 0, 0, 0, 16});
    std::vector<uint8_t> pclr{0, 4, 3, 7, 7, 7};
    for (const auto& c : colours) pclr.insert(pclr.end(), c, c + 3);
    Box(h, "pclr", pclr);
    Box(h, "cmap", {0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1, LastColumn});
    Box(f, "jp2h", h);
    Box(f, "jp2c", codestream);
    return f;
  };
  const std::vector<uint8_t> jp2 = build(2);
  TDecoded r;
  Decode(jp2, r);
  ASSERT_FALSE(r.Aborted);
  EXPECT_EQ(r.Params.SamplesPerPixel(), 3);
  ASSERT_EQ(r.Bitmap.PixelFormat(), ie24RGB);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const TRGB c = r.Bitmap.GetPixels(x, y);
      const uint8_t* want = colours[(x + y) % 4];
      EXPECT_TRUE(c.r == want[0] && c.g == want[1] && c.b == want[2]) << x << "," << y;
    }
  if (HasOpj()) {
    testsupport::TempDir dir;
    WriteFile(dir.Path() / "pal.jp2", jp2);
    const auto png = dir.Path() / "pal.png";
    ASSERT_EQ(std::system(("opj_decompress -i " + (dir.Path() / "pal.jp2").string() + " -o " + png.string() +
                           " >/dev/null 2>&1")
                              .c_str()),
              0);
    EXPECT_EQ(refimages::Differences(r.Bitmap, nullptr, refimages::DecodeWithMagick(png.string())), 0);
  }
  TDecoded bad;
  Decode(build(3), bad);
  EXPECT_TRUE(bad.Aborted);
}

TEST(J2KRead, DamagedAndHugeStreamsAbort) {
  auto b = ie::test::Pattern(40, 30, ie24RGB, 5);
  TIOParamsVals p;
  const auto good = Encode(*b, p, 1);
  TDecoded params;
  Decode(good, params, true);
  EXPECT_FALSE(params.Aborted);
  EXPECT_EQ(params.Params.Width(), 40);
  EXPECT_EQ(params.Bitmap.Width(), 0);
  for (size_t cut : {size_t{3}, size_t{20}, good.size() / 2}) {
    TDecoded r;
    Decode(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut)), r);
    if (cut < 20) {
      EXPECT_TRUE(r.Aborted) << cut;  // the header is gone
    }
  }
  // SIZ's image width and height (bytes 8..15 of the stream) set to 60000.
  std::vector<uint8_t> huge = good;
  for (size_t at : {size_t{8}, size_t{12}}) {
    huge[at] = 0;
    huge[at + 1] = 0;
    huge[at + 2] = 0xEA;
    huge[at + 3] = 0x60;
  }
  TDecoded r;
  Decode(huge, r);
  EXPECT_TRUE(r.Aborted);
  EXPECT_EQ(r.Bitmap.Width(), 0);
  TDecoded none;
  Decode({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, none);
  EXPECT_TRUE(none.Aborted);
}

// A code stream of Total bytes whose size marker declares an image of
// Width x Height in tiles of TileW x TileH, three 8-bit components, with one
// tile-part of filler data.
std::vector<uint8_t> TileGridStream(uint32_t Width, uint32_t Height, uint32_t TileW, uint32_t TileH, size_t Total) {
  std::vector<uint8_t> b;
  auto u16 = [&](uint32_t v) { b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)}); };
  auto u32 = [&](uint32_t v) { u16(v >> 16), u16(v & 0xFFFF); };
  u16(0xFF4F);
  u16(0xFF51), u16(38 + 9), u16(0), u32(Width), u32(Height), u32(0), u32(0), u32(TileW), u32(TileH), u32(0), u32(0);
  u16(3);
  for (int c = 0; c < 3; ++c) b.insert(b.end(), {7, 1, 1});
  u16(0xFF52), u16(12), b.insert(b.end(), {0, 0, 0, 1, 0, 5, 4, 4, 0, 1});  // COD: 5 levels, reversible
  u16(0xFF5C), u16(19), b.push_back(0x40), b.insert(b.end(), 16, 0x40);     // QCD: no quantisation
  const size_t data = Total - b.size() - 12 - 2 - 2;
  u16(0xFF90), u16(10), u16(0), u32(static_cast<uint32_t>(12 + 2 + data)), b.insert(b.end(), {0, 1});  // SOT
  u16(0xFF93), b.insert(b.end(), data, 0x80), u16(0xFFD9);
  return b;
}

// OpenJPEG sets up its bookkeeping for every tile while it reads the header
// (about 2 KB a tile and component): 165 bytes declaring 16,519,168 x 31,232
// pixels in 4096 x 2048 tiles (64,528 tiles) took it 0.6 to 1 GB and
// seconds, and a picture within the size limit in 16 x 16 tiles (62,500)
// took a few hundred megabytes. The size marker is read first and such grids
// are refused, for the header alone too, before OpenJPEG sees them.
TEST(J2KRead, TileGridsTheDataCannotHoldAreRefusedBeforeOpenJpeg) {
  const std::vector<uint8_t> streams[] = {TileGridStream(16519168, 31232, 4096, 2048, 165),
                                          TileGridStream(4000, 4000, 16, 16, 4000)};
  for (const auto& s : streams) {
    for (bool paramsOnly : {true, false}) {
      SCOPED_TRACE(testing::Message() << s.size() << " bytes, params only " << paramsOnly);
      TDecoded r;
      const int64_t peak = testsupport::PeakHeapDuring([&] { Decode(s, r, paramsOnly); });
      EXPECT_TRUE(r.Aborted);
      EXPECT_EQ(r.Bitmap.Width(), 0);
      EXPECT_LT(peak, int64_t{4} << 20);
    }
  }
  // A size marker that breaks the standard's rules is damage.
  std::vector<uint8_t> noTile = TileGridStream(64, 64, 64, 64, 200);
  noTile[24] = noTile[25] = noTile[26] = noTile[27] = 0;  // XTsiz 0
  TDecoded r;
  Decode(noTile, r, true);
  EXPECT_TRUE(r.Aborted);
}

}  // namespace

namespace {

// A load's outcome with the reason it failed.
struct TLoad {
  TDecoded R;
  std::string Why;
};
void DecodeWhy(const std::vector<uint8_t>& Bytes, TLoad& L, bool ParamsOnly = false) {
  TBytesStream s(Bytes);
  TProgress p;
  p.Rec.FailReason = &L.Why;
  IEDecodeJ2000(&s, &L.R.Bitmap, L.R.Params, p.Rec, ParamsOnly);
  L.R.Aborted = p.Aborted();
}

// OpenJPEG runs in a child process: when it crashes or runs out of memory
// (as it does when one of its allocations fails) the load or save fails
// with the reason, the caller's bitmap and stream untouched, and the next
// call works as ever.
TEST(J2KRead, ACrashOrFailedAllocationWhereOpenJpegRunsFailsOnlyTheCall) {
  auto b = ie::test::Pattern(48, 40, ie24RGB, 9);
  TIOParamsVals p;
  const std::vector<uint8_t> files[2] = {Encode(*b, p, 0), Encode(*b, p, 1)};
  struct Case {
    const char* Name;
    void (*Fault)();
    const char* Reason;
  };
  const Case cases[] = {
      {"a crash", [] { ::raise(SIGSEGV); }, "signal 11"},
      {"no memory", [] { throw std::bad_alloc(); }, "There is not enough memory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    for (int format = 0; format < 2; ++format) {
      for (bool paramsOnly : {false, true}) {
        IESetJ2KChildFaultForTest(c.Fault);
        TLoad l;
        l.R.Bitmap.Allocate(3, 2, ie8g);
        DecodeWhy(files[format], l, paramsOnly);
        IESetJ2KChildFaultForTest(nullptr);
        EXPECT_TRUE(l.R.Aborted);
        EXPECT_NE(l.Why.find(c.Reason), std::string::npos) << l.Why;
        EXPECT_EQ(l.R.Bitmap.Width(), 3);
      }
      TMemoryStream s;
      TProgress w;
      std::string why;
      w.Rec.FailReason = &why;
      IESetJ2KChildFaultForTest(c.Fault);
      IEEncodeJ2000(&s, b.get(), p, w.Rec, format);
      IESetJ2KChildFaultForTest(nullptr);
      EXPECT_TRUE(w.Aborted());
      EXPECT_NE(why.find(c.Reason), std::string::npos) << why;
      EXPECT_EQ(s.Size(), 0);
    }
  }
  for (const std::vector<uint8_t>& file : files) {
    TDecoded r;
    Decode(file, r);
    ASSERT_FALSE(r.Aborted);
    for (int y = 0; y < 40; ++y) EXPECT_EQ(std::memcmp(r.Bitmap.GetScanLine(y), b->GetScanLine(y), 48 * 3), 0);
  }
}

// What OpenJPEG says about data it refuses reaches the caller.
TEST(J2KRead, OpenJpegsErrorMessagesReachTheCaller) {
  auto b = ie::test::Pattern(40, 30, ie24RGB, 5);
  TIOParamsVals p;
  std::vector<uint8_t> bad = Encode(*b, p, 1);
  // The coding style marker (after SIZ) named as another, unknown one:
  // OpenJPEG finds the main header without one.
  const uint8_t marker[2] = {0xFF, 0x52};
  const auto cod = std::search(bad.begin(), bad.end(), std::begin(marker), std::end(marker));
  ASSERT_NE(cod, bad.end());
  cod[1] = 0x5E;
  TLoad l;
  DecodeWhy(bad, l);
  EXPECT_TRUE(l.R.Aborted);
  EXPECT_NE(l.Why.find("(OpenJPEG: "), std::string::npos) << l.Why;
}

// A reduced load leaves resolution levels out in OpenJPEG: as many as give
// the wanted size, at most as many as the code stream has.
TEST(J2KRead, AReducedLoadLeavesOutTheLevelsTheCodeStreamHas) {
  auto b = ie::test::Pattern(64, 48, ie24RGB, 3);
  TIOParamsVals p;
  const std::vector<uint8_t> file = Encode(*b, p, 1);  // six resolutions
  struct Case {
    int32_t WantW, WantH, GotW, GotH;
  };
  for (const Case& c : {Case{32, 24, 32, 24}, Case{15, 11, 16, 12}, Case{1, 1, 2, 2}}) {
    TDecoded r;
    r.Params.SetJPEG_Scale(ioJPEG_AUTOCALC);
    r.Params.SetWidth(c.WantW);
    r.Params.SetHeight(c.WantH);
    Decode(file, r);
    ASSERT_FALSE(r.Aborted) << c.WantW;
    EXPECT_EQ(r.Bitmap.Width(), c.GotW);
    EXPECT_EQ(r.Bitmap.Height(), c.GotH);
    EXPECT_EQ(r.Params.OriginalWidth(), 64);
  }
}

}  // namespace
