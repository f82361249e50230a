// The sRGB/CIELab pair (D65 white): IERGB2CIELab, IECIELab2RGB and their
// row forms.
//
// The results are those of the formulas in the Exact functions below: sums,
// products and quotients in extended precision (long double, the x87 80-bit
// format on x86-64), every named intermediate stored as a double before it
// is used again. White then gives L = 100 exactly and l = Trunc(100 x 2.55)
// = 255. Those formulas cost two or three extended-precision powers per
// pixel, so the conversions reach the same bytes by a faster route:
//
// - sRGB to CIELab: the linear channel values come from a 256-entry table
//   (the exact values); X, Y, Z and the three results are formed in double
//   precision with a table-started cube root refined by one Halley step.
//   These differ from the exact values by less than 1e-12, so every
//   truncated byte is the same unless a value lies within 1e-7 of a step of
//   the truncation, or X, Y or Z within 1e-12 of the 0.008856 bend; such a
//   pixel (white, for one) takes the exact formulas.
// - CIELab to sRGB: X, Y, Z and the linear R, G, B are formed in double
//   precision and the linear values rounded to fixed point; the byte of
//   each comes from a table of cells over the gamma curve that holds at
//   most one step each. A value too near a step takes the exact formulas
//   (see GammaCells below).
#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "imaging/model/cielab_p.h"
#include "imaging/model/pixelformats.h"

namespace ie {

namespace {

constexpr double kBend = 0.008856;

// ---------------------------------------------------------------------------
// The exact formulas

double LinearExact(int byte) {
  const long double c = static_cast<long double>(byte) / 255.0L;
  return c <= 0.04045L ? static_cast<double>(c / 12.92L)
                       : static_cast<double>(IEPower(static_cast<double>((c + 0.055L) / 1.055L), 2.4));
}

TCIELab RGBToLabExact(double R, double G, double B) {
  const double X = static_cast<double>((0.412453L * R + 0.35758L * G + 0.180423L * B) / 0.95047L);
  const double Y = static_cast<double>(0.212671L * R + 0.71516L * G + 0.072169L * B);
  const double Z = static_cast<double>((0.019334L * R + 0.119193L * G + 0.950227L * B) / 1.08883L);
  auto f = [](double t) -> double {
    if (t <= 0.008856L) return static_cast<double>(7.787L * t + 0.13793103448275862L);
    return static_cast<double>(IEPower(t, 1.0 / 3.0));
  };
  const double fx = f(X), fy = f(Y), fz = f(Z);
  const double L = Y <= 0.008856L ? static_cast<double>(903.3L * Y) : static_cast<double>(116.0L * fy - 16.0L);
  TCIELab lab{};
  lab.l = static_cast<uint8_t>(static_cast<int64_t>(std::trunc(L * 2.55L)) & 0xFF);
  lab.a = static_cast<int8_t>(static_cast<uint8_t>(static_cast<int64_t>(std::trunc(500.0L * (fx - fy))) & 0xFF));
  lab.b = static_cast<int8_t>(static_cast<uint8_t>(static_cast<int64_t>(std::trunc(200.0L * (fy - fz))) & 0xFF));
  return lab;
}

// fy of an l byte, and the cube (or linear) inverse of one f value.
double FyExact(int l) { return static_cast<double>((l * 0.39215686275L + 16.0L) / 116.0L); }
double InvExact(double f) {
  const long double p = IEPower(f, 3);
  if (p > 0.008856L) return static_cast<double>(p);
  return static_cast<double>((f - 0.13793103448L) / 7.787L);
}
double XExact(int l, int8_t a) {
  return static_cast<double>(InvExact(static_cast<double>(a / 500.0L + FyExact(l))) * 0.95047L);
}
double ZExact(int l, int8_t b) {
  return static_cast<double>(InvExact(static_cast<double>(FyExact(l) - b / 200.0L)) * 1.08883L);
}

double RedExact(double X, double Y, double Z) { return static_cast<double>(3.2406L * X - 1.5372L * Y - 0.4986L * Z); }
double GreenExact(double X, double Y, double Z) {
  return static_cast<double>(-0.9689L * X + 1.8758L * Y + 0.0415L * Z);
}
double BlueExact(double X, double Y, double Z) { return static_cast<double>(0.0557L * X - 0.204L * Y + 1.057L * Z); }

uint8_t GammaByteExact(double c) {
  double v;
  if (c <= 0.0031308L)
    v = static_cast<double>(12.92L * c);
  else
    v = static_cast<double>(1.055L * IEPower(c, 0.41666666667) - 0.055L);
  const long double r = std::nearbyint(static_cast<long double>(v) * 255.0L);
  if (!(r > 0)) return 0;
  return r >= 255 ? 255 : static_cast<uint8_t>(r);
}

// ---------------------------------------------------------------------------
// sRGB to CIELab

constexpr int kRootCells = 4096;     // cube-root table cells per unit
constexpr double kRootTop = 1.0625;  // the table covers 0 .. kRootTop
constexpr int kRootEntries = static_cast<int>(kRootTop * kRootCells) + 2;

struct ForwardTables {
  double Linear[256];
  double Root[kRootEntries];  // cbrt(i / kRootCells)
  ForwardTables() {
    for (int i = 0; i < 256; ++i) Linear[i] = LinearExact(i);
    for (int i = 0; i < kRootEntries; ++i) Root[i] = std::cbrt(static_cast<double>(i) / kRootCells);
  }
};

const ForwardTables& Forward() {
  static const ForwardTables tables;
  return tables;
}

// The cube root of t (kBend < t < kRootTop): linear interpolation in the
// table (relative error below 3e-5) and one Halley step, which cubes the
// error.
inline double CubeRoot(const ForwardTables& T, double t) {
  const double u = t * kRootCells;
  const int i = static_cast<int>(u);
  const double y = T.Root[i] + (u - i) * (T.Root[i + 1] - T.Root[i]);
  const double y3 = y * y * y;
  return y * (y3 + 2 * t) / (2 * y3 + t);
}

// True when v lies so close to a step of Trunc (a non-zero integer) that a
// value off by rounding could truncate to the other side.
inline bool NearStep(double v) {
  const int64_t n = static_cast<int64_t>(v < 0 ? v - 0.5 : v + 0.5);  // |v| < 2^40 here
  return n != 0 && std::fabs(v - static_cast<double>(n)) < 1e-7;
}

inline uint8_t LowByte(double v) { return static_cast<uint8_t>(static_cast<int64_t>(v) & 0xFF); }

// The fast route; false when the pixel must take the exact formulas.
inline bool RGBToLabFast(const ForwardTables& T, const uint8_t* bgr, uint8_t* lab) {
  const double R = T.Linear[bgr[2]], G = T.Linear[bgr[1]], B = T.Linear[bgr[0]];
  const double X = (0.412453 * R + 0.35758 * G + 0.180423 * B) * (1 / 0.95047);
  const double Y = 0.212671 * R + 0.71516 * G + 0.072169 * B;
  const double Z = (0.019334 * R + 0.119193 * G + 0.950227 * B) * (1 / 1.08883);
  auto unsure = [](double t) { return std::fabs(t - kBend) < 1e-12 || !(t < kRootTop); };
  if (unsure(X) || unsure(Y) || unsure(Z)) return false;
  auto f = [&T](double t) { return t <= kBend ? 7.787 * t + 16.0 / 116.0 : CubeRoot(T, t); };
  const double fx = f(X), fy = f(Y), fz = f(Z);
  const double L = Y <= kBend ? 903.3 * Y : 116 * fy - 16;
  const double l = L * 2.55, a = 500 * (fx - fy), b = 200 * (fy - fz);
  if (NearStep(l) || NearStep(a) || NearStep(b)) return false;
  lab[0] = LowByte(l);
  lab[1] = LowByte(a);
  lab[2] = LowByte(b);
  return true;
}

TCIELab RGBToLabExact(const ForwardTables& T, TRGB rgb) {
  return RGBToLabExact(T.Linear[rgb.r], T.Linear[rgb.g], T.Linear[rgb.b]);
}

// ---------------------------------------------------------------------------
// CIELab to sRGB

constexpr int kGammaCells = 4096;  // cells of the step search over 0 .. 1

struct InverseTables {
  double Y[256];  // Y of each l byte (exact)
  // Step[k] (k = 1 .. 255): the least linear value whose byte is k;
  // Step[0] = -infinity, Step[256] = +infinity.
  double Step[257];
  uint8_t Start[kGammaCells + 1];  // the byte of the linear value i / kGammaCells
  InverseTables() {
    for (int l = 0; l < 256; ++l) Y[l] = InvExact(FyExact(l));
    // The byte is 0 up to 0 and 255 from 1 on; between them, bisection over
    // the ordered bit patterns of the positive doubles.
    Step[0] = -std::numeric_limits<double>::infinity();
    Step[256] = std::numeric_limits<double>::infinity();
    for (int k = 1; k <= 255; ++k) {
      uint64_t lo = std::bit_cast<uint64_t>(0.0), hi = std::bit_cast<uint64_t>(1.0);
      while (hi - lo > 1) {
        const uint64_t mid = lo + (hi - lo) / 2;
        if (GammaByteExact(std::bit_cast<double>(mid)) >= k)
          hi = mid;
        else
          lo = mid;
      }
      Step[k] = std::bit_cast<double>(hi);
    }
    int k = 0;
    for (int i = 0; i <= kGammaCells; ++i) {
      const double c = static_cast<double>(i) / kGammaCells;
      while (k < 255 && c >= Step[k + 1]) ++k;
      Start[i] = static_cast<uint8_t>(k);
    }
  }
};

const InverseTables& Inverse() {
  static const InverseTables tables;
  return tables;
}

// The byte of the linear value c: the number of steps at or below it.
inline int StepIndex(const InverseTables& T, double c) {
  if (!(c > 0)) return 0;
  if (c >= 1) return 255;
  int k = T.Start[static_cast<int>(c * kGammaCells)];
  while (c >= T.Step[k + 1]) ++k;
  return k;
}

void LabToRGBExact(const InverseTables& T, const uint8_t* lab, uint8_t* bgr) {
  const auto a = static_cast<int8_t>(lab[1]), b = static_cast<int8_t>(lab[2]);
  const double X = XExact(lab[0], a), Y = T.Y[lab[0]], Z = ZExact(lab[0], b);
  bgr[2] = static_cast<uint8_t>(StepIndex(T, RedExact(X, Y, Z)));
  bgr[1] = static_cast<uint8_t>(StepIndex(T, GreenExact(X, Y, Z)));
  bgr[0] = static_cast<uint8_t>(StepIndex(T, BlueExact(X, Y, Z)));
}

// The fast route. X, Y and Z are formed in double precision from l, a and
// b (the fy, the cube or the line below the bend, the white point: a few
// units in the last place from the exact values; no input's cube lies
// within 1e-6 of the bend, so both take the same branch), each channel's
// linear value from them in double precision, and that value rounded to
// units of 2^-26: the sum lies within one unit of the exact linear value.
// The byte comes from a table of cells of 2^14 units over 0 .. 1 (one more
// for 1 and above): the steps of the gamma curve lie more than 2^14 units
// apart, so a cell (with kNear units around it) holds at most one step, and
// the byte is the cell's byte below the step plus one at or above it. A sum
// within kNear units of its step may belong to either side: that pixel
// takes the exact formulas. Every one of the 2^24 inputs gives the bytes of
// the exact formulas (the conversion tests compare them all).
constexpr int kUnitBits = 26;
constexpr int kCellBits = 14;
constexpr int32_t kLastCell = 1 << (kUnitBits - kCellBits);  // the cell of 1 and above
constexpr int32_t kNear = 3;                                 // units
constexpr int32_t kStepBias = 1 << 15;                       // the step's offset from its cell, biased to be positive
constexpr double kUnit = 1 << kUnitBits;

// The matrix rows of RedExact, GreenExact and BlueExact in blue, green, red
// order, in units of 2^-26.
struct MatrixRow {
  double X, Y, Z;
};
constexpr MatrixRow kRows[3] = {{0.0557 * kUnit, -0.204 * kUnit, 1.057 * kUnit},
                                {-0.9689 * kUnit, 1.8758 * kUnit, 0.0415 * kUnit},
                                {3.2406 * kUnit, -1.5372 * kUnit, -0.4986 * kUnit}};

// Cell[i]: the byte below the cell's step in the low 8 bits, above them the
// step's offset from the cell's start plus kStepBias. A cell with no step
// within kNear units holds the offset -kStepBias (every value of the cell
// is above it) and its byte less one.
struct GammaCells {
  int32_t Cell[kLastCell + 1];
  GammaCells() {
    const InverseTables& T = Inverse();
    // The steps in units, rounded up: a sum at least kNear units away from
    // Up[k] lies on the same side of Step[k] as the exact value.
    int64_t Up[256];
    for (int k = 1; k <= 255; ++k) Up[k] = static_cast<int64_t>(std::ceil(std::ldexp(T.Step[k], kUnitBits)));
    for (int32_t i = 0; i <= kLastCell; ++i) {
      const int64_t lo = int64_t{i} << kCellBits, hi = i == kLastCell ? LLONG_MAX / 2 : lo + (1 << kCellBits);
      int below = 0, step = 0;
      for (int k = 1; k <= 255; ++k) {
        if (Up[k] < lo - kNear - 1)
          ++below;
        else if (Up[k] <= hi + kNear)
          step = k;
      }
      Cell[i] = step ? static_cast<int32_t>((Up[step] - lo + kStepBias) << 8 | (step - 1)) : below - 1;
    }
  }
};

const GammaCells& Cells() {
  static const GammaCells cells;
  return cells;
}

// The byte of a sum in units, or -1 when it lies within kNear units of its
// cell's step.
inline int CellByte(const GammaCells& C, int32_t c) {
  const int32_t i = std::clamp(c >> kCellBits, 0, kLastCell);
  const int32_t e = C.Cell[i];
  const int32_t d = c - ((e >> 8) + (i << kCellBits) - kStepBias);
  if (d >= -kNear && d <= kNear) return -1;
  return (e & 0xFF) + (d > 0);
}

constexpr double kFyScale = 0.39215686275 / 116, kFyStart = 16.0 / 116;

// The cube of f, or the line below the bend.
inline double InvFast(double f) {
  const double p = f * f * f;
  return p > kBend ? p : (f - 0.13793103448) * (1 / 7.787);
}

// Blue, green, red of one CIELab pixel into bgr.
inline void LabToRGBFast(const GammaCells& C, const uint8_t* lab, uint8_t* bgr) {
  const double fy = lab[0] * kFyScale + kFyStart;
  const double X = InvFast(static_cast<int8_t>(lab[1]) * (1 / 500.0) + fy) * 0.95047, Y = InvFast(fy),
               Z = InvFast(fy - static_cast<int8_t>(lab[2]) * (1 / 200.0)) * 1.08883;
  int k[3];
  for (int ch = 0; ch < 3; ++ch) {
    const double c = kRows[ch].X * X + kRows[ch].Y * Y + kRows[ch].Z * Z;
    k[ch] = CellByte(C, static_cast<int32_t>(std::nearbyint(c)));
    if (k[ch] < 0) return LabToRGBExact(Inverse(), lab, bgr);
  }
  bgr[0] = static_cast<uint8_t>(k[0]);
  bgr[1] = static_cast<uint8_t>(k[1]);
  bgr[2] = static_cast<uint8_t>(k[2]);
}

#if defined(__x86_64__)
bool LabHasAVX2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

#define IE_AVX2 __attribute__((target("avx2"), always_inline)) inline

// InvFast of four values times Scale.
IE_AVX2 __m256d Inv4(__m256d f, double Scale) {
  const __m256d cube = _mm256_mul_pd(_mm256_mul_pd(f, f), f);
  const __m256d line = _mm256_mul_pd(_mm256_sub_pd(f, _mm256_set1_pd(0.13793103448)), _mm256_set1_pd(1 / 7.787));
  return _mm256_mul_pd(_mm256_blendv_pd(line, cube, _mm256_cmp_pd(cube, _mm256_set1_pd(kBend), _CMP_GT_OQ)),
                       _mm256_set1_pd(Scale));
}

// One channel's sums of four pixels: the operations of LabToRGBFast in the
// same order, rounded to the nearest integer.
IE_AVX2 __m128i ChannelSums(const MatrixRow& M, __m256d X, __m256d Y, __m256d Z) {
  return _mm256_cvtpd_epi32(
      _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(M.X), X), _mm256_mul_pd(_mm256_set1_pd(M.Y), Y)),
                    _mm256_mul_pd(_mm256_set1_pd(M.Z), Z)));
}

// The sums of one channel of eight pixels, pixels 0-3 from X0, Y0, Z0.
IE_AVX2 __m256i ChannelSums8(const MatrixRow& M, __m256d X0, __m256d Y0, __m256d Z0, __m256d X1, __m256d Y1,
                             __m256d Z1) {
  return _mm256_setr_m128i(ChannelSums(M, X0, Y0, Z0), ChannelSums(M, X1, Y1, Z1));
}

// CellByte of eight sums; the lanes within kNear units of a step are set in
// Unsure.
IE_AVX2 __m256i CellBytes(const GammaCells& C, __m256i c, __m256i& Unsure) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i i =
      _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(c, kCellBits), zero), _mm256_set1_epi32(kLastCell));
  const __m256i e = _mm256_mask_i32gather_epi32(zero, C.Cell, i, _mm256_set1_epi32(-1), 4);
  const __m256i step = _mm256_sub_epi32(_mm256_add_epi32(_mm256_srai_epi32(e, 8), _mm256_slli_epi32(i, kCellBits)),
                                        _mm256_set1_epi32(kStepBias));
  const __m256i diff = _mm256_sub_epi32(c, step);
  Unsure = _mm256_or_si256(Unsure, _mm256_cmpgt_epi32(_mm256_set1_epi32(kNear + 1), _mm256_abs_epi32(diff)));
  return _mm256_sub_epi32(_mm256_and_si256(e, _mm256_set1_epi32(0xFF)), _mm256_cmpgt_epi32(diff, zero));
}

// X, Y and Z of four pixels from their l, a and b.
IE_AVX2 void XYZ4(__m128i L, __m128i A, __m128i B, __m256d& X, __m256d& Y, __m256d& Z) {
  const __m256d fy =
      _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(L), _mm256_set1_pd(kFyScale)), _mm256_set1_pd(kFyStart));
  X = Inv4(_mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(A), _mm256_set1_pd(1 / 500.0)), fy), 0.95047);
  Y = Inv4(fy, 1);
  Z = Inv4(_mm256_sub_pd(fy, _mm256_mul_pd(_mm256_cvtepi32_pd(B), _mm256_set1_pd(1 / 200.0))), 1.08883);
}

// LabToRGBFast eight pixels at a time with AVX2. Returns the pixels done
// (Count rounded down to 8).
__attribute__((target("avx2"))) int32_t LabRowToRGBAVX2(const GammaCells& C, const uint8_t* Src, uint8_t* Dst,
                                                        int32_t DstBytes, int32_t Count) {
  // Pixels 0-3 from the bytes at 0, pixels 4-7 from the bytes at 8 (their
  // bytes 4 to 15): l, a and b of each to the low byte of a 32-bit lane.
  const __m256i pickL = _mm256_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1,  //
                                         4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1, 13, -1, -1, -1);
  const __m256i pickA = _mm256_setr_epi8(1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1,  //
                                         5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1, 14, -1, -1, -1);
  const __m256i pickB = _mm256_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1,  //
                                         6, -1, -1, -1, 9, -1, -1, -1, 12, -1, -1, -1, 15, -1, -1, -1);
  const __m256i drop = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                        0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  const __m256i opaque = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  int32_t x = 0;
  for (; x + 8 <= Count; x += 8) {
    const uint8_t* s = Src + 3 * static_cast<int64_t>(x);
    uint8_t* d = Dst + DstBytes * static_cast<int64_t>(x);
    const __m256i v = _mm256_setr_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8)));
    const __m256i l = _mm256_shuffle_epi8(v, pickL);
    // a and b are signed bytes.
    const __m256i a = _mm256_srai_epi32(_mm256_slli_epi32(_mm256_shuffle_epi8(v, pickA), 24), 24);
    const __m256i b = _mm256_srai_epi32(_mm256_slli_epi32(_mm256_shuffle_epi8(v, pickB), 24), 24);
    __m256d X0, Y0, Z0, X1, Y1, Z1;
    XYZ4(_mm256_castsi256_si128(l), _mm256_castsi256_si128(a), _mm256_castsi256_si128(b), X0, Y0, Z0);
    XYZ4(_mm256_extracti128_si256(l, 1), _mm256_extracti128_si256(a, 1), _mm256_extracti128_si256(b, 1), X1, Y1, Z1);
    __m256i unsure = _mm256_setzero_si256();
    const __m256i blue = CellBytes(C, ChannelSums8(kRows[0], X0, Y0, Z0, X1, Y1, Z1), unsure);
    const __m256i green = CellBytes(C, ChannelSums8(kRows[1], X0, Y0, Z0, X1, Y1, Z1), unsure);
    const __m256i red = CellBytes(C, ChannelSums8(kRows[2], X0, Y0, Z0, X1, Y1, Z1), unsure);
    const __m256i bgr0 =
        _mm256_or_si256(_mm256_or_si256(blue, _mm256_slli_epi32(green, 8)), _mm256_slli_epi32(red, 16));
    if (DstBytes == 4) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_or_si256(bgr0, opaque));
    } else {
      const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(bgr0, drop), join);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(packed));
      const int64_t tail = _mm_cvtsi128_si64(_mm256_extracti128_si256(packed, 1));
      std::memcpy(d + 16, &tail, 8);
    }
    for (int m = _mm256_movemask_ps(_mm256_castsi256_ps(unsure)), j = 0; m != 0; ++j, m >>= 1)
      if (m & 1) LabToRGBExact(Inverse(), s + 3 * j, d + DstBytes * j);
  }
  return x;
}
#undef IE_AVX2

// The same sixteen pixels at a time with AVX-512: each operation of the
// AVX2 route on eight lanes instead of four (no fused multiply-adds), so
// each pixel gets the same sums, the same table cell and the same bytes.
bool LabHasAVX512() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
  return has;
}

// GCC 12's 512-bit intrinsics start many results from an undefined vector,
// which its uninitialised-value warnings report inside its own headers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define IE_AVX512_TARGET target("avx512f,avx512bw,avx512dq,avx512vl")
#define IE_AVX512 __attribute__((IE_AVX512_TARGET, always_inline)) inline

// Inv4 of eight values.
IE_AVX512 __m512d Inv8(__m512d f, double Scale) {
  const __m512d cube = _mm512_mul_pd(_mm512_mul_pd(f, f), f);
  const __m512d line = _mm512_mul_pd(_mm512_sub_pd(f, _mm512_set1_pd(0.13793103448)), _mm512_set1_pd(1 / 7.787));
  return _mm512_mul_pd(_mm512_mask_blend_pd(_mm512_cmp_pd_mask(cube, _mm512_set1_pd(kBend), _CMP_GT_OQ), line, cube),
                       _mm512_set1_pd(Scale));
}

// ChannelSums of eight pixels.
IE_AVX512 __m256i ChannelSumsWide(const MatrixRow& M, __m512d X, __m512d Y, __m512d Z) {
  return _mm512_cvtpd_epi32(
      _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(_mm512_set1_pd(M.X), X), _mm512_mul_pd(_mm512_set1_pd(M.Y), Y)),
                    _mm512_mul_pd(_mm512_set1_pd(M.Z), Z)));
}

// The sums of one channel of sixteen pixels, pixels 0-7 from X0, Y0, Z0.
IE_AVX512 __m512i ChannelSums16(const MatrixRow& M, __m512d X0, __m512d Y0, __m512d Z0, __m512d X1, __m512d Y1,
                                __m512d Z1) {
  return _mm512_inserti64x4(_mm512_castsi256_si512(ChannelSumsWide(M, X0, Y0, Z0)), ChannelSumsWide(M, X1, Y1, Z1),
                            1);
}

// CellBytes of sixteen sums; the lanes within kNear units of a step are set
// in Unsure.
IE_AVX512 __m512i CellBytes16(const GammaCells& C, __m512i c, __mmask16& Unsure) {
  const __m512i i = _mm512_min_epi32(_mm512_max_epi32(_mm512_srai_epi32(c, kCellBits), _mm512_setzero_si512()),
                                     _mm512_set1_epi32(kLastCell));
  const __m512i e = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), __mmask16{0xFFFF}, i, C.Cell, 4);
  const __m512i step = _mm512_sub_epi32(_mm512_add_epi32(_mm512_srai_epi32(e, 8), _mm512_slli_epi32(i, kCellBits)),
                                        _mm512_set1_epi32(kStepBias));
  const __m512i diff = _mm512_sub_epi32(c, step);
  Unsure |= _mm512_cmplt_epi32_mask(_mm512_abs_epi32(diff), _mm512_set1_epi32(kNear + 1));
  const __m512i below = _mm512_and_si512(e, _mm512_set1_epi32(0xFF));
  return _mm512_mask_add_epi32(below, _mm512_cmpgt_epi32_mask(diff, _mm512_setzero_si512()), below,
                               _mm512_set1_epi32(1));
}

// XYZ4 of eight pixels.
IE_AVX512 void XYZ8(__m256i L, __m256i A, __m256i B, __m512d& X, __m512d& Y, __m512d& Z) {
  const __m512d fy =
      _mm512_add_pd(_mm512_mul_pd(_mm512_cvtepi32_pd(L), _mm512_set1_pd(kFyScale)), _mm512_set1_pd(kFyStart));
  X = Inv8(_mm512_add_pd(_mm512_mul_pd(_mm512_cvtepi32_pd(A), _mm512_set1_pd(1 / 500.0)), fy), 0.95047);
  Y = Inv8(fy, 1);
  Z = Inv8(_mm512_sub_pd(fy, _mm512_mul_pd(_mm512_cvtepi32_pd(B), _mm512_set1_pd(1 / 200.0))), 1.08883);
}

// The same 16 bytes in every 128-bit lane (-1: a zero byte).
IE_AVX512 __m512i EveryLane(const int8_t (&Bytes)[16]) {
  int32_t d[4];
  std::memcpy(d, Bytes, 16);
  return _mm512_setr4_epi32(d[0], d[1], d[2], d[3]);
}

// Per 128-bit lane: byte C of each of its four 3-byte pixels to the low
// byte of a 32-bit lane.
IE_AVX512 __m512i PickByte(int C) {
  int8_t m[16];
  for (int k = 0; k < 16; ++k) m[k] = k % 4 == 0 ? static_cast<int8_t>(C + 3 * (k / 4)) : int8_t{-1};
  return EveryLane(m);
}

// LabToRGBFast sixteen pixels at a time. Returns the pixels done (Count
// rounded down to 16). The 48 source bytes and the 48 or 64 target bytes of
// a step are read and written through byte masks: nothing past them.
__attribute__((IE_AVX512_TARGET)) int32_t LabRowToRGBAVX512(const GammaCells& C, const uint8_t* Src, uint8_t* Dst,
                                                            int32_t DstBytes, int32_t Count) {
  // Lane k gets the twelve bytes of pixels 4k .. 4k + 3.
  const __m512i toLanes = _mm512_setr_epi32(0, 1, 2, 2, 3, 4, 5, 5, 6, 7, 8, 8, 9, 10, 11, 11);
  const __m512i pickL = PickByte(0), pickA = PickByte(1), pickB = PickByte(2);
  const __m512i drop = EveryLane({0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1});
  const __m512i join = _mm512_setr_epi32(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 15, 15, 15, 15);
  const __m512i opaque = _mm512_set1_epi32(static_cast<int32_t>(0xFF000000u));
  constexpr __mmask64 k48 = (__mmask64{1} << 48) - 1;
  int32_t x = 0;
  for (; x + 16 <= Count; x += 16) {
    const uint8_t* s = Src + 3 * static_cast<int64_t>(x);
    uint8_t* d = Dst + DstBytes * static_cast<int64_t>(x);
    const __m512i v = _mm512_permutexvar_epi32(toLanes, _mm512_maskz_loadu_epi8(k48, s));
    const __m512i l = _mm512_shuffle_epi8(v, pickL);
    // a and b are signed bytes.
    const __m512i a = _mm512_srai_epi32(_mm512_slli_epi32(_mm512_shuffle_epi8(v, pickA), 24), 24);
    const __m512i b = _mm512_srai_epi32(_mm512_slli_epi32(_mm512_shuffle_epi8(v, pickB), 24), 24);
    __m512d X0, Y0, Z0, X1, Y1, Z1;
    XYZ8(_mm512_castsi512_si256(l), _mm512_castsi512_si256(a), _mm512_castsi512_si256(b), X0, Y0, Z0);
    XYZ8(_mm512_extracti64x4_epi64(l, 1), _mm512_extracti64x4_epi64(a, 1), _mm512_extracti64x4_epi64(b, 1), X1, Y1,
         Z1);
    __mmask16 unsure = 0;
    const __m512i blue = CellBytes16(C, ChannelSums16(kRows[0], X0, Y0, Z0, X1, Y1, Z1), unsure);
    const __m512i green = CellBytes16(C, ChannelSums16(kRows[1], X0, Y0, Z0, X1, Y1, Z1), unsure);
    const __m512i red = CellBytes16(C, ChannelSums16(kRows[2], X0, Y0, Z0, X1, Y1, Z1), unsure);
    const __m512i bgr0 =
        _mm512_or_si512(_mm512_or_si512(blue, _mm512_slli_epi32(green, 8)), _mm512_slli_epi32(red, 16));
    if (DstBytes == 4)
      _mm512_storeu_si512(d, _mm512_or_si512(bgr0, opaque));
    else
      _mm512_mask_storeu_epi8(d, k48, _mm512_permutexvar_epi32(join, _mm512_shuffle_epi8(bgr0, drop)));
    for (unsigned m = unsure, j = 0; m != 0; ++j, m >>= 1)
      if (m & 1) LabToRGBExact(Inverse(), s + 3 * j, d + DstBytes * j);
  }
  return x;
}
#undef IE_AVX512
#undef IE_AVX512_TARGET
#pragma GCC diagnostic pop
#endif

// The pixels that need the exact formulas are mostly a few colours met
// again and again (white, black-adjacent greys): a row keeps the latest ones.
struct ExactCache {
  static constexpr int kSlots = 64;
  uint32_t Keys[kSlots];
  TCIELab Values[kSlots];
  ExactCache() { std::memset(Keys, 0xFF, sizeof Keys); }
};

// One pixel by the fast route, or the exact formulas where it is unsure.
void RGBToLabOne(const ForwardTables& T, const uint8_t* Src, uint8_t* Dst, ExactCache& Cache) {
  if (RGBToLabFast(T, Src, Dst)) return;
  const uint32_t key = Src[0] | static_cast<uint32_t>(Src[1]) << 8 | static_cast<uint32_t>(Src[2]) << 16;
  const uint32_t slot = (key * 2654435761u) >> 26;
  if (Cache.Keys[slot] != key) {
    Cache.Keys[slot] = key;
    Cache.Values[slot] = RGBToLabExact(T, TRGB{Src[0], Src[1], Src[2]});
  }
  std::memcpy(Dst, &Cache.Values[slot], 3);
}

#if defined(__x86_64__)
// RGBToLabFast four pixels at a time with AVX2: the same operations in the
// same order on four lanes (no fused multiply-adds), so each lane gives the
// bytes of RGBToLabFast, and the same pixels are found unsure.
#define IE_AVX2 __attribute__((target("avx2"), always_inline)) inline

IE_AVX2 __m256d Mul(__m256d a, double k) { return _mm256_mul_pd(a, _mm256_set1_pd(k)); }
IE_AVX2 __m256d Abs(__m256d v) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), v); }
// Table[Index[k]] in lane k (a masked gather over zeros: the plain one starts
// from an undefined vector, which the compiler warns about).
IE_AVX2 __m256d Gather(const double* Table, __m128i Index) {
  return _mm256_mask_i32gather_pd(_mm256_setzero_pd(), Table, Index, _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), 8);
}

// a x R + b x G + c x B, added left to right.
IE_AVX2 __m256d Dot(__m256d R, __m256d G, __m256d B, double a, double b, double c) {
  return _mm256_add_pd(_mm256_add_pd(Mul(R, a), Mul(G, b)), Mul(B, c));
}

// All ones in the lanes where X, Y or Z is too near the bend or beyond the
// cube-root table.
IE_AVX2 __m256d Unsure(__m256d t) {
  const __m256d nearBend =
      _mm256_cmp_pd(Abs(_mm256_sub_pd(t, _mm256_set1_pd(kBend))), _mm256_set1_pd(1e-12), _CMP_LT_OQ);
  return _mm256_or_pd(nearBend, _mm256_cmp_pd(t, _mm256_set1_pd(kRootTop), _CMP_NLT_UQ));
}

// The Lab function of RGBToLabFast: the line up to the bend, CubeRoot above.
IE_AVX2 __m256d LabF(const ForwardTables& T, __m256d t) {
  const __m256d u = _mm256_min_pd(_mm256_max_pd(Mul(t, kRootCells), _mm256_setzero_pd()),
                                  _mm256_set1_pd(kRootEntries - 2));  // no change for t in 0 .. kRootTop
  const __m128i i = _mm256_cvttpd_epi32(u);
  const __m256d r0 = Gather(T.Root, i);
  const __m256d r1 = Gather(T.Root + 1, i);
  const __m256d y = _mm256_add_pd(r0, _mm256_mul_pd(_mm256_sub_pd(u, _mm256_cvtepi32_pd(i)), _mm256_sub_pd(r1, r0)));
  const __m256d y3 = _mm256_mul_pd(_mm256_mul_pd(y, y), y);
  const __m256d root = _mm256_div_pd(_mm256_mul_pd(y, _mm256_add_pd(y3, Mul(t, 2))), _mm256_add_pd(Mul(y3, 2), t));
  const __m256d line = _mm256_add_pd(Mul(t, 7.787), _mm256_set1_pd(16.0 / 116.0));
  return _mm256_blendv_pd(root, line, _mm256_cmp_pd(t, _mm256_set1_pd(kBend), _CMP_LE_OQ));
}

// All ones in the lanes within 1e-7 of a non-zero integer (NearStep).
IE_AVX2 __m256d NearStep4(__m256d v) {
  const __m256d n = _mm256_round_pd(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  const __m256d close = _mm256_cmp_pd(Abs(_mm256_sub_pd(v, n)), _mm256_set1_pd(1e-7), _CMP_LT_OQ);
  return _mm256_and_pd(close, _mm256_cmp_pd(n, _mm256_setzero_pd(), _CMP_NEQ_UQ));
}

// Returns the pixels done (Count rounded down to 4); a pixel the fast route
// is unsure of goes through RGBToLabOne.
__attribute__((target("avx2"))) int32_t RGBRowToLabAVX2(const ForwardTables& T, const uint8_t* Src, uint8_t* Dst,
                                                        int32_t Count, ExactCache& Cache) {
  int32_t x = 0;
  for (; x + 4 <= Count; x += 4) {
    const uint8_t* s = Src + 3 * static_cast<int64_t>(x);
    uint8_t* d = Dst + 3 * static_cast<int64_t>(x);
    const __m256d R = Gather(T.Linear, _mm_setr_epi32(s[2], s[5], s[8], s[11]));
    const __m256d G = Gather(T.Linear, _mm_setr_epi32(s[1], s[4], s[7], s[10]));
    const __m256d B = Gather(T.Linear, _mm_setr_epi32(s[0], s[3], s[6], s[9]));
    const __m256d X = Mul(Dot(R, G, B, 0.412453, 0.35758, 0.180423), 1 / 0.95047);
    const __m256d Y = Dot(R, G, B, 0.212671, 0.71516, 0.072169);
    const __m256d Z = Mul(Dot(R, G, B, 0.019334, 0.119193, 0.950227), 1 / 1.08883);
    const __m256d fx = LabF(T, X), fy = LabF(T, Y), fz = LabF(T, Z);
    const __m256d L = _mm256_blendv_pd(_mm256_sub_pd(Mul(fy, 116), _mm256_set1_pd(16)), Mul(Y, 903.3),
                                       _mm256_cmp_pd(Y, _mm256_set1_pd(kBend), _CMP_LE_OQ));
    const __m256d l = Mul(L, 2.55), a = Mul(_mm256_sub_pd(fx, fy), 500), b = Mul(_mm256_sub_pd(fy, fz), 200);
    const __m256d unsure = _mm256_or_pd(_mm256_or_pd(Unsure(X), Unsure(Y)), Unsure(Z));
    const __m256d near = _mm256_or_pd(_mm256_or_pd(NearStep4(l), NearStep4(a)), NearStep4(b));
    const int bad = _mm256_movemask_pd(_mm256_or_pd(unsure, near));
    // Truncated toward zero (all three lie well within 32 bits), so the low
    // byte is that of LowByte.
    alignas(16) int32_t li[4], ai[4], bi[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(li), _mm256_cvttpd_epi32(l));
    _mm_store_si128(reinterpret_cast<__m128i*>(ai), _mm256_cvttpd_epi32(a));
    _mm_store_si128(reinterpret_cast<__m128i*>(bi), _mm256_cvttpd_epi32(b));
    for (int k = 0; k < 4; ++k) {
      if (bad >> k & 1) {
        RGBToLabOne(T, s + 3 * k, d + 3 * k, Cache);
      } else {
        d[3 * k] = static_cast<uint8_t>(li[k]);
        d[3 * k + 1] = static_cast<uint8_t>(ai[k]);
        d[3 * k + 2] = static_cast<uint8_t>(bi[k]);
      }
    }
  }
  return x;
}
#undef IE_AVX2
#endif

}  // namespace

// ---------------------------------------------------------------------------
// Entry points

TCIELab IERGB2CIELab(TRGB rgb) {
  const ForwardTables& T = Forward();
  const uint8_t bgr[3] = {rgb.b, rgb.g, rgb.r};
  uint8_t lab[3];
  if (!RGBToLabFast(T, bgr, lab)) return RGBToLabExact(T, rgb);
  return TCIELab{lab[0], static_cast<int8_t>(lab[1]), static_cast<int8_t>(lab[2])};
}

TRGB IECIELab2RGB(TCIELab lab) {
  const uint8_t in[3] = {lab.l, static_cast<uint8_t>(lab.a), static_cast<uint8_t>(lab.b)};
  uint8_t bgr[3];
  LabToRGBFast(Cells(), in, bgr);
  return TRGB{bgr[0], bgr[1], bgr[2]};
}

namespace cielab_detail {

void RGBRowToLab(const uint8_t* Src, uint8_t* Dst, int32_t Count) {
  const ForwardTables& T = Forward();
  ExactCache cache;
  int32_t x = 0;
#if defined(__x86_64__)
  if (LabHasAVX2()) x = RGBRowToLabAVX2(T, Src, Dst, Count, cache);
#endif
  for (Src += 3 * static_cast<int64_t>(x), Dst += 3 * static_cast<int64_t>(x); x < Count; ++x, Src += 3, Dst += 3)
    RGBToLabOne(T, Src, Dst, cache);
}

void LabRowToRGB(const uint8_t* Src, uint8_t* Dst, int32_t DstBytes, int32_t Count) {
  const GammaCells& C = Cells();
  int32_t x = 0;
#if defined(__x86_64__)
  if (LabHasAVX512()) x = LabRowToRGBAVX512(C, Src, Dst, DstBytes, Count);
  if (LabHasAVX2()) x += LabRowToRGBAVX2(C, Src + 3 * static_cast<int64_t>(x), Dst + DstBytes * static_cast<int64_t>(x), DstBytes, Count - x);
#endif
  for (Src += 3 * static_cast<int64_t>(x), Dst += DstBytes * static_cast<int64_t>(x); x < Count;
       ++x, Src += 3, Dst += DstBytes) {
    LabToRGBFast(C, Src, Dst);
    if (DstBytes == 4) Dst[3] = 255;
  }
}

}  // namespace cielab_detail

}  // namespace ie
