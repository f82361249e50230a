// The fast conversions give the bytes of the formulas evaluated directly:
// the sRGB/CIELab pair against the extended-precision formulas pixel by
// pixel (every value of each channel, and a photograph), and the row-band
// conversions for 1, 2 and 8 threads.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "imaging/model/libinit.h"
#include "imaging/model/threadpool.h"
#include "imaging/routines/pixelhelpers.h"
#include "tests/support/testdata.h"

namespace ie {
namespace {

// ---------------------------------------------------------------------------
// The formulas, evaluated directly: sums, products and quotients in long
// double, each named intermediate stored as a double.

double RefLinear(uint8_t byte) {
  const long double c = byte / 255.0L;
  return c <= 0.04045L ? static_cast<double>(c / 12.92L)
                       : static_cast<double>(IEPower(static_cast<double>((c + 0.055L) / 1.055L), 2.4));
}

uint8_t LowByte(long double v) { return static_cast<uint8_t>(static_cast<int64_t>(std::trunc(v)) & 0xFF); }

TCIELab RefRGB2Lab(TRGB rgb) {
  const double R = RefLinear(rgb.r), G = RefLinear(rgb.g), B = RefLinear(rgb.b);
  const double X = static_cast<double>((0.412453L * R + 0.35758L * G + 0.180423L * B) / 0.95047L);
  const double Y = static_cast<double>(0.212671L * R + 0.71516L * G + 0.072169L * B);
  const double Z = static_cast<double>((0.019334L * R + 0.119193L * G + 0.950227L * B) / 1.08883L);
  auto f = [](double t) {
    return t <= 0.008856L ? static_cast<double>(7.787L * t + 0.13793103448275862L)
                          : static_cast<double>(IEPower(t, 1.0 / 3.0));
  };
  const double fx = f(X), fy = f(Y), fz = f(Z);
  const double L = Y <= 0.008856L ? static_cast<double>(903.3L * Y) : static_cast<double>(116.0L * fy - 16.0L);
  return TCIELab{LowByte(L * 2.55L), static_cast<int8_t>(LowByte(500.0L * (fx - fy))),
                 static_cast<int8_t>(LowByte(200.0L * (fy - fz)))};
}

TRGB RefLab2RGB(TCIELab lab) {
  const double fy0 = static_cast<double>((lab.l * 0.39215686275L + 16.0L) / 116.0L);
  const double fx0 = static_cast<double>(lab.a / 500.0L + fy0);
  const double fz0 = static_cast<double>(fy0 - lab.b / 200.0L);
  auto inv = [](double f) {
    const long double p = IEPower(f, 3);
    return p > 0.008856L ? static_cast<double>(p) : static_cast<double>((f - 0.13793103448L) / 7.787L);
  };
  const double X = static_cast<double>(inv(fx0) * 0.95047L), Y = inv(fy0), Z = static_cast<double>(inv(fz0) * 1.08883L);
  auto gamma = [](double c) -> uint8_t {
    const double v = c <= 0.0031308L ? static_cast<double>(12.92L * c)
                                     : static_cast<double>(1.055L * IEPower(c, 0.41666666667) - 0.055L);
    const long double r = std::nearbyint(static_cast<long double>(v) * 255.0L);
    return !(r > 0) ? 0 : r >= 255 ? 255 : static_cast<uint8_t>(r);
  };
  return IECreateRGB(gamma(static_cast<double>(3.2406L * X - 1.5372L * Y - 0.4986L * Z)),
                     gamma(static_cast<double>(-0.9689L * X + 1.8758L * Y + 0.0415L * Z)),
                     gamma(static_cast<double>(0.0557L * X - 0.204L * Y + 1.057L * Z)));
}

// ---------------------------------------------------------------------------
// Helpers

// Threads the conversions may use, restored on exit; even small pictures
// are split.
class BandThreads {
 public:
  explicit BandThreads(int32_t n) : fSaved(IEProcessorCoreCache) {
    IEProcessorCoreCache = n;
    IESetMinBandWork(1);
  }
  ~BandThreads() {
    IEProcessorCoreCache = fSaved;
    IESetMinBandWork(0);
  }

 private:
  int32_t fSaved;
};

std::vector<uint8_t> Bytes(TIEBitmap& b) {
  std::vector<uint8_t> out;
  const int64_t n = static_cast<int64_t>(b.Width()) * b.BitCount() / 8;
  for (int32_t y = 0; y < b.Height(); ++y) {
    const auto* r = static_cast<const uint8_t*>(b.GetScanLine(y));
    out.insert(out.end(), r, r + n);
  }
  return out;
}

// The test photograph (binary PPM) as a 24-bit bitmap; null when unreadable.
std::unique_ptr<TIEBitmap> Photo() {
  std::ifstream f(testsupport::TestDataFile("photos/coffee_256x192.ppm"), std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  f >> magic >> w >> h >> maxval;
  f.get();
  if (!f || magic != "P6" || maxval != 255 || w <= 0 || h <= 0) return nullptr;
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  for (int32_t y = 0; y < h; ++y) {
    if (!f.read(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(row.size()))) return nullptr;
    for (int32_t x = 0; x < w; ++x) b->SetPixels_ie24RGB(x, y, IECreateRGB(row[3 * x], row[3 * x + 1], row[3 * x + 2]));
  }
  return b;
}

// Values the other channels take while one runs through 0..255: the ends,
// the dark range where the formulas bend, and values spread over the rest.
const int kOthers[] = {0, 1, 3, 9, 20, 64, 127, 128, 200, 254, 255};

// Every 8-bit value of each channel, the other two over kOthers.
std::vector<uint8_t> ChannelSweep() {
  std::vector<uint8_t> px;
  for (int ch = 0; ch < 3; ++ch)
    for (int v = 0; v < 256; ++v)
      for (int o1 : kOthers)
        for (int o2 : kOthers) {
          uint8_t p[3];
          p[ch] = static_cast<uint8_t>(v);
          p[(ch + 1) % 3] = static_cast<uint8_t>(o1);
          p[(ch + 2) % 3] = static_cast<uint8_t>(o2);
          px.insert(px.end(), p, p + 3);
        }
  return px;
}

// A bitmap of Count pixels of 3 bytes, 121 to a row.
std::unique_ptr<TIEBitmap> Rows3(const std::vector<uint8_t>& px, TIEPixelFormat pf) {
  const int32_t w = 121, n = static_cast<int32_t>(px.size() / 3), h = (n + w - 1) / w;
  auto b = std::make_unique<TIEBitmap>(w, h, pf);
  for (int32_t i = 0; i < w * h; ++i) {
    auto* p = static_cast<uint8_t*>(b->GetScanLine(i / w)) + 3 * (i % w);
    if (i < n) std::memcpy(p, &px[3 * static_cast<size_t>(i)], 3);
  }
  return b;
}

// ---------------------------------------------------------------------------
// CIELab

// Same(x, y) for every pixel of b; the first few pixels that fail are
// named by their three bytes.
void ExpectEveryPixel(TIEBitmap& b, const std::function<bool(int32_t x, int32_t y)>& Same) {
  int64_t differ = 0;
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x)
      if (!Same(x, y) && ++differ <= 5) {
        const auto* p = static_cast<const uint8_t*>(b.GetScanLine(y)) + 3 * x;
        ADD_FAILURE() << "pixel " << int(p[0]) << "," << int(p[1]) << "," << int(p[2]) << " at " << x << "," << y;
      }
  EXPECT_EQ(differ, 0);
}

// Each pixel of an ie24RGB bitmap to CIELab, single and through the
// converter with 3 threads, against the formulas: no difference at all.
void ExpectLabOf24(TIEBitmap& rgb) {
  TIEBitmap lab(rgb.Width(), rgb.Height(), ieCIELab);
  {
    BandThreads threads(3);
    lab.CopyAndConvertFormat(&rgb);
  }
  ExpectEveryPixel(rgb, [&](int32_t x, int32_t y) {
    const TRGB c = rgb.GetPixels_ie24RGB(x, y);
    const TCIELab want = RefRGB2Lab(c);
    return IERGB2CIELab(c) == want && lab.GetPixels_ieCIELab(x, y) == want;
  });
}

// The same from CIELab to ie24RGB and ie32RGB.
void ExpectRGBOfLab(TIEBitmap& lab) {
  TIEBitmap rgb(lab.Width(), lab.Height(), ie24RGB), rgba(lab.Width(), lab.Height(), ie32RGB);
  {
    BandThreads threads(3);
    rgb.CopyAndConvertFormat(&lab);
    rgba.CopyAndConvertFormat(&lab);
  }
  ExpectEveryPixel(lab, [&](int32_t x, int32_t y) {
    const TCIELab c = lab.GetPixels_ieCIELab(x, y);
    const TRGB want = RefLab2RGB(c);
    const TRGBA got4 = rgba.GetPixels_ie32RGB(x, y);
    return IECIELab2RGB(c) == want && rgb.GetPixels_ie24RGB(x, y) == want &&
           IECreateRGB(got4.r, got4.g, got4.b) == want && got4.a == 255;
  });
}

TEST(FastConversion, RGBToCIELabEqualsTheFormulasForEveryChannelValue) {
  auto rgb = Rows3(ChannelSweep(), ie24RGB);
  ExpectLabOf24(*rgb);
}

TEST(FastConversion, CIELabToRGBEqualsTheFormulasForEveryChannelValue) {
  auto lab = Rows3(ChannelSweep(), ieCIELab);
  ExpectRGBOfLab(*lab);
}

// The single-pixel conversion against the formulas themselves (the gamma
// byte by its formula, not by its steps): every l and a byte with b over
// every seventh value give linear values all over the curve, near its steps
// and outside 0 .. 1.
TEST(FastConversion, CIELabToRGBEqualsTheFormulasOnADenseGrid) {
  std::vector<uint8_t> px;
  for (int b = 0; b < 256; b += 7)
    for (int a = 0; a < 256; ++a)
      for (int l = 0; l < 256; ++l) px.insert(px.end(), {uint8_t(l), uint8_t(a), uint8_t(b)});
  auto lab = Rows3(px, ieCIELab);
  ExpectRGBOfLab(*lab);
}

// Every one of the 2^24 CIELab inputs, converted an l plane at a time to 24
// bits (and every fourth plane to 32 bits, which store the same bytes),
// gives the bytes of the formulas. The formulas'
// gamma byte grows with the linear value, so the byte k of a linear value c
// is right when the least values of bytes k and k + 1 (found once by
// bisection of the formula) enclose c; the linear values are the matrix
// rows of RefLab2RGB, their (l, a) and (l, b) parts formed once per plane.
TEST(FastConversion, CIELabToRGBEqualsTheFormulasForEveryInput) {
  auto gamma = [](double c) -> int {
    const double v = c <= 0.0031308L ? static_cast<double>(12.92L * c)
                                     : static_cast<double>(1.055L * IEPower(c, 0.41666666667) - 0.055L);
    const long double r = std::nearbyint(static_cast<long double>(v) * 255.0L);
    return !(r > 0) ? 0 : r >= 255 ? 255 : static_cast<int>(r);
  };
  // least[k]: the least double whose byte is k (k = 1 .. 255).
  double least[257];
  least[0] = -HUGE_VAL;
  least[256] = HUGE_VAL;
  for (int k = 1; k <= 255; ++k) {
    double lo = 0, hi = 1;
    while (std::nextafter(lo, 1.0) < hi) {
      const double mid = lo + (hi - lo) / 2;
      const double m = mid > lo && mid < hi ? mid : std::nextafter(lo, 1.0);
      (gamma(m) >= k ? hi : lo) = m;
    }
    least[k] = hi;
    ASSERT_EQ(gamma(hi), k);
    ASSERT_EQ(gamma(lo), k - 1);
  }
  auto inv = [](double f) {
    const long double p = IEPower(f, 3);
    return p > 0.008856L ? static_cast<double>(p) : static_cast<double>((f - 0.13793103448L) / 7.787L);
  };
  TIEBitmap lab(256, 256, ieCIELab), rgb(256, 256, ie24RGB), rgba(256, 256, ie32RGB);
  long double pa[3][256], qb[3][256];  // blue, green, red parts of (l, a) and (l, b)
  int64_t differ = 0;
  for (int l = 0; l < 256; ++l) {
    const double fy0 = static_cast<double>((l * 0.39215686275L + 16.0L) / 116.0L), Y = inv(fy0);
    for (int v = 0; v < 256; ++v) {
      const auto s = static_cast<int8_t>(v);
      const double X = static_cast<double>(inv(static_cast<double>(s / 500.0L + fy0)) * 0.95047L);
      const double Z = static_cast<double>(inv(static_cast<double>(fy0 - s / 200.0L)) * 1.08883L);
      pa[0][v] = 0.0557L * X - 0.204L * Y;
      pa[1][v] = -0.9689L * X + 1.8758L * Y;
      pa[2][v] = 3.2406L * X - 1.5372L * Y;
      qb[0][v] = 1.057L * Z;
      qb[1][v] = 0.0415L * Z;
      qb[2][v] = 0.4986L * Z;
    }
    for (int a = 0; a < 256; ++a) {
      auto* row = static_cast<uint8_t*>(lab.GetScanLine(a));
      for (int b = 0; b < 256; ++b) {
        row[3 * b] = static_cast<uint8_t>(l);
        row[3 * b + 1] = static_cast<uint8_t>(a);
        row[3 * b + 2] = static_cast<uint8_t>(b);
      }
    }
    const bool with32 = l % 4 == 0;
    {
      BandThreads threads(8);
      rgb.CopyAndConvertFormat(&lab);
      if (with32) rgba.CopyAndConvertFormat(&lab);
    }
    for (int a = 0; a < 256; ++a) {
      const auto* p3 = static_cast<const uint8_t*>(rgb.GetScanLine(a));
      const auto* p4 = static_cast<const uint8_t*>(rgba.GetScanLine(a));
      const long double blue = pa[0][a], green = pa[1][a], red = pa[2][a];
      for (int b = 0; b < 256; ++b) {
        const uint8_t* k = p3 + 3 * b;
        // Red subtracts its Z part, as the formula reads.
        const double cb = static_cast<double>(blue + qb[0][b]), cg = static_cast<double>(green + qb[1][b]),
                     cr = static_cast<double>(red - qb[2][b]);
        bool same = least[k[0]] <= cb && cb < least[k[0] + 1] && least[k[1]] <= cg && cg < least[k[1] + 1] &&
                    least[k[2]] <= cr && cr < least[k[2] + 1];
        if (with32) same = same && std::memcmp(p4 + 4 * b, k, 3) == 0 && p4[4 * b + 3] == 255;
        if (!same && ++differ <= 5) ADD_FAILURE() << "l " << l << ", a " << a << ", b " << b;
      }
    }
  }
  EXPECT_EQ(differ, 0);
}

TEST(FastConversion, CIELabOfAPhotographBothWaysEqualsTheFormulas) {
  auto photo = Photo();
  ASSERT_TRUE(photo) << "tests/data/photos/coffee_256x192.ppm";
  ExpectLabOf24(*photo);
  TIEBitmap lab(photo->Width(), photo->Height(), ieCIELab);
  lab.CopyAndConvertFormat(photo.get());
  ExpectRGBOfLab(lab);
}

// ---------------------------------------------------------------------------
// Row bands

// The conversions split into row bands give the same bytes for 1, 2 and 8
// threads, and the bytes of the per-pixel rule.
TEST(FastConversion, RowBandsGiveTheSameBytesForAnyThreadCount) {
  auto photo = Photo();
  ASSERT_TRUE(photo);
  const int32_t W = photo->Width(), H = photo->Height();
  TIEBitmap deep(W, H, ie48RGB), with32(W, H, ie32RGB), lab(W, H, ieCIELab);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const TRGB c = photo->GetPixels_ie24RGB(x, y);
      // Low bytes that the conversion must drop.
      deep.SetPixels_ie48RGB(
          x, y,
          IECreateRGB48(uint16_t(c.r << 8 | (x & 255)), uint16_t(c.g << 8 | (y & 255)), uint16_t(c.b << 8 | 0x80)));
      with32.SetPixels_ie32RGB(x, y, IECreateRGBA(c.r, c.g, c.b, uint8_t(x + y)));
      lab.SetPixels_ieCIELab(x, y, TCIELab{c.r, int8_t(c.g), int8_t(c.b)});
    }
  struct Case {
    TIEBitmap* src;
    TIEPixelFormat target;
    std::function<std::vector<uint8_t>(int32_t x, int32_t y)> pixel;  // the rule, pixel by pixel
  } cases[] = {
      {photo.get(), ie8g,
       [&](int32_t x, int32_t y) {
         const TRGB c = photo->GetPixels_ie24RGB(x, y);
         return std::vector<uint8_t>{uint8_t(IEGrayLevel(c.r, c.g, c.b))};
       }},
      {photo.get(), ie32RGB,
       [&](int32_t x, int32_t y) {
         const TRGB c = photo->GetPixels_ie24RGB(x, y);
         return std::vector<uint8_t>{c.b, c.g, c.r, 255};
       }},
      {&with32, ie24RGB,
       [&](int32_t x, int32_t y) {
         const TRGB c = photo->GetPixels_ie24RGB(x, y);
         return std::vector<uint8_t>{c.b, c.g, c.r};
       }},
      {&deep, ie24RGB,
       [&](int32_t x, int32_t y) {
         const TRGB c = photo->GetPixels_ie24RGB(x, y);
         return std::vector<uint8_t>{c.b, c.g, c.r};
       }},
      {photo.get(), ieCIELab,
       [&](int32_t x, int32_t y) {
         const TCIELab c = RefRGB2Lab(photo->GetPixels_ie24RGB(x, y));
         return std::vector<uint8_t>{c.l, uint8_t(c.a), uint8_t(c.b)};
       }},
      {&lab, ie24RGB,
       [&](int32_t x, int32_t y) {
         const TRGB c = RefLab2RGB(lab.GetPixels_ieCIELab(x, y));
         return std::vector<uint8_t>{c.b, c.g, c.r};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.src->PixelFormat()) + " to " + std::to_string(c.target));
    std::vector<uint8_t> want;
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        const auto p = c.pixel(x, y);
        want.insert(want.end(), p.begin(), p.end());
      }
    for (int32_t threads : {1, 2, 8}) {
      BandThreads n(threads);
      TIEBitmap dst(W, H, c.target);
      dst.CopyAndConvertFormat(c.src);
      EXPECT_EQ(Bytes(dst), want) << threads << " threads";
    }
  }
}

// 24 to 32 bits and back go 16 pixels at a time where the processor can:
// widths around that step (1 pixel, one short of a step, one over), rows
// padded past their pixels and 1 or several threads give the per-pixel
// rule's bytes, and the padding bytes of the target keep what they held.
TEST(FastConversion, RGB24And32GiveTheRuleBytesAtEveryWidth) {
  for (const int32_t W : {1, 2, 5, 15, 16, 17, 21, 31, 32, 33, 47, 48, 63, 64, 65, 101, 257}) {
    for (const int32_t H : {1, 9}) {
      TIEBitmap rgb(W, H, ie24RGB), rgba(W, H, ie32RGB);
      // Every byte different from its neighbours, alpha bytes that are not
      // 255 (the 24-bit target drops them, the 32-bit target sets 255).
      for (int32_t y = 0; y < H; ++y) {
        auto* p3 = static_cast<uint8_t*>(rgb.GetScanLine(y));
        auto* p4 = static_cast<uint8_t*>(rgba.GetScanLine(y));
        for (int32_t i = 0; i < 3 * W; ++i) p3[i] = uint8_t(i * 7 + y * 13 + 1);
        for (int32_t i = 0; i < 4 * W; ++i) p4[i] = uint8_t(i * 5 + y * 11 + 3);
      }
      for (const int32_t threads : {1, 8}) {
        BandThreads n(threads);
        SCOPED_TRACE(std::to_string(W) + " x " + std::to_string(H) + ", " + std::to_string(threads) + " threads");
        auto convert = [&](TIEBitmap& src, TIEPixelFormat target, int Bpp, auto Rule) {
          TIEBitmap dst(W, H, target);
          const int64_t used = int64_t{W} * Bpp, row = dst.RowLen();
          for (int32_t y = 0; y < H; ++y) std::memset(dst.GetScanLine(y), 0xA5, static_cast<size_t>(row));
          dst.CopyAndConvertFormat(&src);
          int64_t differ = 0, padding = 0;
          for (int32_t y = 0; y < H; ++y) {
            const auto* s = static_cast<const uint8_t*>(src.GetScanLine(y));
            const auto* d = static_cast<const uint8_t*>(dst.GetScanLine(y));
            for (int32_t x = 0; x < W; ++x) differ += !Rule(s, d, x);
            for (int64_t i = used; i < row; ++i) padding += d[i] != 0xA5;
          }
          EXPECT_EQ(differ, 0) << "pixels to format " << target;
          EXPECT_EQ(padding, 0) << "padding bytes written, format " << target;
        };
        convert(rgb, ie32RGB, 4, [](const uint8_t* s, const uint8_t* d, int32_t x) {
          return std::memcmp(d + 4 * x, s + 3 * x, 3) == 0 && d[4 * x + 3] == 255;
        });
        convert(rgba, ie24RGB, 3, [](const uint8_t* s, const uint8_t* d, int32_t x) {
          return std::memcmp(d + 3 * x, s + 4 * x, 3) == 0;
        });
      }
    }
  }
}

// CIELab rows go 16 and 8 pixels at a time where the processor can, the
// rest one by one: widths around those steps give the bytes of the pixel
// conversion (whose bytes the tests above prove) in 24 and 32 bits, and
// the padding bytes of the target keep what they held.
TEST(FastConversion, CIELabRowsGiveThePixelBytesAtEveryWidth) {
  std::mt19937 rng(11);
  for (const int32_t W : {1, 7, 8, 9, 15, 16, 17, 23, 24, 25, 31, 33, 47, 48, 49, 101}) {
    TIEBitmap lab(W, 5, ieCIELab);
    for (int32_t y = 0; y < 5; ++y) {
      auto* p = static_cast<uint8_t*>(lab.GetScanLine(y));
      for (int32_t i = 0; i < 3 * W; ++i) p[i] = static_cast<uint8_t>(rng());
    }
    for (const TIEPixelFormat target : {ie24RGB, ie32RGB}) {
      const int Bpp = target == ie24RGB ? 3 : 4;
      TIEBitmap dst(W, 5, target);
      const int64_t used = int64_t{W} * Bpp, row = dst.RowLen();
      for (int32_t y = 0; y < 5; ++y) std::memset(dst.GetScanLine(y), 0xA5, static_cast<size_t>(row));
      dst.CopyAndConvertFormat(&lab);
      int64_t differ = 0, padding = 0;
      for (int32_t y = 0; y < 5; ++y) {
        const auto* s = static_cast<const uint8_t*>(lab.GetScanLine(y));
        const auto* d = static_cast<const uint8_t*>(dst.GetScanLine(y));
        for (int32_t x = 0; x < W; ++x) {
          const TRGB c = IECIELab2RGB(TCIELab{s[3 * x], int8_t(s[3 * x + 1]), int8_t(s[3 * x + 2])});
          const uint8_t* q = d + Bpp * x;
          differ += q[0] != c.b || q[1] != c.g || q[2] != c.r || (Bpp == 4 && q[3] != 255);
        }
        for (int64_t i = used; i < row; ++i) padding += d[i] != 0xA5;
      }
      EXPECT_EQ(differ, 0) << "width " << W << ", " << Bpp << " bytes a pixel";
      EXPECT_EQ(padding, 0) << "padding bytes written, width " << W << ", " << Bpp << " bytes a pixel";
    }
  }
}

// Grey with other process-wide weights (their sum above 100 too) follows
// the rule in every thread count.
TEST(FastConversion, GreyFollowsTheProcessWideWeights) {
  const int32_t saved[3] = {IEGrayWeightRed, IEGrayWeightGreen, IEGrayWeightBlue};
  auto photo = Photo();
  ASSERT_TRUE(photo);
  // Sums of 100, 257 (the largest whose products stay within 16 bits: the
  // quotient runs to 655 and wraps) and 300.
  for (const auto& w : {std::array<int32_t, 3>{30, 59, 11}, std::array<int32_t, 3>{0, 0, 100},
                        std::array<int32_t, 3>{100, 100, 57}, std::array<int32_t, 3>{100, 100, 100}}) {
    IEGrayWeightRed = w[0];
    IEGrayWeightGreen = w[1];
    IEGrayWeightBlue = w[2];
    for (int32_t threads : {1, 8}) {
      BandThreads n(threads);
      TIEBitmap grey(photo->Width(), photo->Height(), ie8g);
      grey.CopyAndConvertFormat(photo.get());
      int64_t differ = 0;
      for (int32_t y = 0; y < photo->Height(); ++y)
        for (int32_t x = 0; x < photo->Width(); ++x) {
          const TRGB c = photo->GetPixels_ie24RGB(x, y);
          differ += grey.GetPixels_ie8(x, y) != uint8_t((c.r * w[0] + c.g * w[1] + c.b * w[2]) / 100);
        }
      EXPECT_EQ(differ, 0) << w[0] << "," << w[1] << "," << w[2] << " with " << threads << " threads";
    }
  }
  IEGrayWeightRed = saved[0];
  IEGrayWeightGreen = saved[1];
  IEGrayWeightBlue = saved[2];
}

}  // namespace
}  // namespace ie
