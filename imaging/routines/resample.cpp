// The resampling dispatcher, the filtered path and the two-pass kernel
// resampler with its band threads.
#include "imaging/routines/resample.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <thread>
#include <vector>

#include "imaging/model/libinit.h"
#include "imaging/model/threadpool.h"
#include "imaging/routines/pixelhelpers.h"
#include "imaging/routines/resample_internal_p.h"
#include "platform/core/exceptions.h"

namespace ie {

// ---------------------------------------------------------------------------
// Kernels

double IESinc(double t) {
  // Handled apart because the general formula would be 0/0 here and give NaN, which would then
  // spread through the Lanczos weights.
  if (t == 0) return 1.0;
  const double x = t * M_PI;
  return std::sin(x) / x;
}

// Falls linearly from 1 at the centre to 0 at distance 1. Halfway between two pixels each gets
// 0.5, so enlarging with it is plain linear interpolation.
double IETriangleFilter(double x) {
  const double a = std::fabs(x);
  return a < 1.0 ? 1.0 - a : 0.0;
}

// The cubic 2a^3 - 3a^2 + 1, flat at both ends. At a = 0.5 it gives (1 - 3) * 0.25 + 1 = 0.5, so
// two neighbours still sum to 1.
double IEHermiteFilter(double x) {
  const double a = std::fabs(x);
  return a < 1.0 ? (2.0 * a - 3.0) * a * a + 1.0 : 0.0;
}

// Two parabolas that meet at 0.5: the first gives 0.75 - 0.25, the second 0.5 * 1 * 1, both 0.5.
// The reach of 1.5 must agree with the support in the filter table.
double IEBellFilter(double x) {
  const double a = std::fabs(x);
  if (a < 0.5) return 0.75 - a * a;
  if (a < 1.5) return 0.5 * (a - 1.5) * (a - 1.5);
  return 0.0;
}

// The centre weighs 2/3 and the pixels at distance 1 weigh 1/6 each, so the kernel smooths even
// where a target pixel falls exactly on a source pixel. Both branches give 1/6 at a = 1.
double IEBSplineFilter(double x) {
  const double a = std::fabs(x);
  if (a < 1.0) return a * a * a / 2.0 - a * a + 2.0 / 3.0;
  if (a < 2.0) {
    const double t = 2.0 - a;
    return t * t * t / 6.0;
  }
  return 0.0;
}

// Goes negative between distances 1 and 2, for example about -0.135 at 1.5. Weighted sums can
// therefore fall below 0 or exceed 255 times the weight sum, and code that consumes the tables
// must allow for both.
double IELanczos3Filter(double x) {
  const double a = std::fabs(x);
  return a < 3.0 ? IESinc(a) * IESinc(a / 3.0) : 0.0;
}

// Both pieces give 1/18 at a = 1, so the curve is continuous there. Beyond that the weight dips
// below zero, as with Lanczos, though less deeply.
double IEMitchellFilter(double x) {
  const double a = std::fabs(x);
  if (a < 1.0) return (7.0 * a * a * a - 12.0 * a * a + 16.0 / 3.0) / 6.0;
  if (a < 2.0) return (-(7.0 / 3.0) * a * a * a + 12.0 * a * a - 20.0 * a + 32.0 / 3.0) / 6.0;
  return 0.0;
}

// The half-open interval settles ties: for a position exactly midway between two pixels only the
// lower one, at x = 0.5, counts, so no pixel is averaged by accident.
double IEBoxFilter(double x) { return (x > -0.5 && x <= 0.5) ? 1.0 : 0.0; }

// Gives the same values as IETriangleFilter; the two halves are merely written out separately.
double IELinearFilter(double x) {
  if (x >= -1.0 && x < 0.0) return x + 1.0;
  if (x >= 0.0 && x < 1.0) return 1.0 - x;
  return 0.0;
}

// The order must follow the enum, since the filter value is the index. A null kernel makes
// IEBuildContributorTable use the triangle. A support wider than the kernel, as for the box, costs
// only extra evaluations, because weights of 0 are dropped.
const TIEResampleFilterEntry IEResampleFilterTable[14] = {
    {nullptr, 0.0},           // rfNone
    {IETriangleFilter, 1.0},  // rfTriangle
    {IEHermiteFilter, 1.0},   // rfHermite
    {IEBellFilter, 1.5},      // rfBell
    {IEBSplineFilter, 2.0},   // rfBSpline
    {IELanczos3Filter, 3.0},  // rfLanczos3
    {IEMitchellFilter, 2.0},  // rfMitchell
    {IEBoxFilter, 1.0},       // rfNearest
    {IELinearFilter, 1.0},    // rfLinear
    {nullptr, 0.0},           // rfFastLinear
    {nullptr, 0.0},           // rfBilinear
    {nullptr, 0.0},           // rfBicubic
    {nullptr, 0.0},           // rfProjectBW
    {nullptr, 0.0},           // rfProjectWB
};

// ---------------------------------------------------------------------------
// Contributor tables

double IEResampleScale(int32_t SrcLen, int32_t DstLen) {
  // With one source pixel the general formula would divide by zero. With one target pixel it would
  // give a scale of 0, and the division of the index by the scale would then be 0/0.
  if (SrcLen == 1 || DstLen == 1) return static_cast<double>(DstLen) / static_cast<double>(SrcLen);
  // For 5 to 9 pixels the scale is 8/4 = 2, so target 8 lies at source position 4, the last pixel.
  return static_cast<double>(DstLen - 1) / static_cast<double>(SrcLen - 1);
}

namespace {

// Reflects an index that ran past an edge. With N = 4, -1 becomes 1, 4 becomes 3 and 5 becomes 2:
// the left edge pixel isn't repeated, the right one is. The final clamps catch windows wider than
// the image, such as j = -5 with N = 2, which reflects to 5, then to -2, and ends at 0.
int32_t MirrorIndex(int64_t j, int32_t N) {
  if (j < 0) j = -j;
  if (j >= N) j = 2 * static_cast<int64_t>(N) - 1 - j;
  if (j < 0) j = 0;
  if (j > N - 1) j = N - 1;
  return static_cast<int32_t>(j);
}

// Under the default rounding mode halves go to the even neighbour: 0.5 becomes 0 and 1.5 becomes
// 2. The caller drops a weight that comes out as 0.
int32_t RoundWeight(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

}  // namespace

// For each target index, finds its centre in source coordinates, walks the source pixels within
// the kernel's reach and records the nonzero weights. Mirroring can list the same source pixel
// twice; MakeDenseTable adds such entries together. The lists point into the table's own storage,
// so a copied table would still point into the original's block, while a move keeps the pointers
// good.
TIEContributorTable IEBuildContributorTable(int32_t SrcLen, int32_t DstLen, TResampleFilter Filter) {
  TIEContributorTable T;
  // An empty table is the answer to a length that is zero or negative.
  if (SrcLen <= 0 || DstLen <= 0) return T;
  TIEResampleFilterEntry entry = Filter < 14 ? IEResampleFilterTable[Filter] : TIEResampleFilterEntry{};
  if (!entry.Filter) entry = IEResampleFilterTable[rfTriangle];
  const TIEFilterFunction f = entry.Filter;
  const double r = entry.Support;
  const double s = IEResampleScale(SrcLen, DstLen);

  // Offsets first (the storage may move while it grows), pointers at the end.
  std::vector<int64_t> offsets(static_cast<size_t>(DstLen) + 1, 0);
  T.Lists.resize(static_cast<size_t>(DstLen));
  // Appends to the one shared block, so the entries of a target index are contiguous as long as
  // the indexes are handled in order.
  auto add = [&](int64_t j, int32_t w) { T.Storage.push_back(TContributor{MirrorIndex(j, SrcLen), w}); };

  for (int32_t i = 0; i < DstLen; ++i) {
    offsets[static_cast<size_t>(i)] = static_cast<int64_t>(T.Storage.size());
    // Position of target pixel i on the source axis.
    const double c = i / s;
    // When enlarging, the kernel keeps its natural width. For 5 to 9 pixels with the triangle, i =
    // 3 has c = 1.5: pixels 1 and 2 get 128 each, while 0 and 3 lie 1.5 away and are dropped.
    if (s >= 1.0) {
      const int64_t lo = IEFloor(c - r), hi = IECeil(c + r);
      for (int64_t j = lo; j <= hi; ++j) {
        const int32_t w = RoundWeight(f(c - static_cast<double>(j)) * 256.0);
        // Tests for nonzero rather than positive, because negative lobes must be kept.
        if (w != 0) add(j, w);
      }
    } else {
      // When reducing, the kernel widens so that every source pixel under it counts. For 9 to 5
      // pixels with the triangle, s = 0.5 and the reach is 2: i = 1 has c = 2, pixel 2 gets 256 /
      // 2 = 128, and pixels 1 and 3 get 64 each, 256 in total.
      const double width = r / s;
      const double fscale = 1.0 / s;
      const int64_t lo = IEFloor(c - width), hi = IECeil(c + width);
      for (int64_t j = lo; j <= hi; ++j) {
        const int32_t w = RoundWeight(f((c - static_cast<double>(j)) / fscale) * 256.0 / fscale);
        if (w != 0) add(j, w);
      }
      if (static_cast<int64_t>(T.Storage.size()) == offsets[static_cast<size_t>(i)]) {
        // Every rounded weight vanished (a reduction of about 512:1 or more):
        // keep the kernel's shape at full height instead, scaled down only as
        // far as the sums must stay within 32 bits.
        double sumAbs = 0;
        // Absolute values are summed because negative lobes also add to the size a partial sum can
        // reach.
        for (int64_t j = lo; j <= hi; ++j) sumAbs += std::fabs(f((c - static_cast<double>(j)) / fscale));
        double k = 256.0;
        // Caps the total weight near 2^22, so that with samples up to 255 a sum stays near 1.07
        // billion, inside int32_t. The cap takes effect once the absolute kernel values add up to
        // more than 16384.
        if (sumAbs * k > 4194304.0) k = 4194304.0 / sumAbs;
        for (int64_t j = lo; j <= hi; ++j) {
          const int32_t w = RoundWeight(f((c - static_cast<double>(j)) / fscale) * k);
          if (w != 0) add(j, w);
        }
        // Last resort when even these weights round to nothing: the source pixel nearest the
        // centre, with weight 1, so that the list isn't empty.
        if (static_cast<int64_t>(T.Storage.size()) == offsets[static_cast<size_t>(i)])
          add(static_cast<int64_t>(std::nearbyint(c)), 1);
      }
    }
  }
  // The extra end offset lets the length of every list, the last included, be taken as the
  // difference of two neighbouring offsets.
  offsets[static_cast<size_t>(DstLen)] = static_cast<int64_t>(T.Storage.size());
  for (int32_t i = 0; i < DstLen; ++i) {
    TCList& L = T.Lists[static_cast<size_t>(i)];
    L.n = static_cast<int32_t>(offsets[static_cast<size_t>(i) + 1] - offsets[static_cast<size_t>(i)]);
    L.p = T.Storage.data() + offsets[static_cast<size_t>(i)];
  }
  return T;
}

// Ten rows over 4 threads give bands of 2, 2, 2 and 4 rows. With fewer rows than threads the
// division gives 0, so all bands but the last are empty and the last takes everything.
std::vector<TIEResampleBand> IEResampleBands(int32_t Rows, int32_t ThreadsCount) {
  if (ThreadsCount < 1) ThreadsCount = 1;
  if (Rows < 0) Rows = 0;
  std::vector<TIEResampleBand> bands(static_cast<size_t>(ThreadsCount));
  const int32_t band = Rows / ThreadsCount;
  for (int32_t k = 0; k < ThreadsCount; ++k) {
    bands[static_cast<size_t>(k)].StartY = k * band;
    bands[static_cast<size_t>(k)].RowCount = k == ThreadsCount - 1 ? Rows - (ThreadsCount - 1) * band : band;
  }
  return bands;
}

// ---------------------------------------------------------------------------
// Shared pieces

namespace resample_detail {

// Row pointers of such a bitmap can't be collected in advance and kept, so RowTable refuses it and
// the callers fetch rows one at a time. A bitmap of another class counts as not mapped.
bool RowsMappedOnAccess(TIEBaseBitmap* Bitmap) {
  auto* b = dynamic_cast<TIEBitmap*>(Bitmap);
  return b && b->Location() == ieFile;
}

// Collects all row pointers up front so that threads can use them without calling into the bitmap.
// An empty result tells the caller to go row by row.
std::vector<uint8_t*> RowTable(TIEBaseBitmap* Bitmap) {
  std::vector<uint8_t*> rows;
  if (!Bitmap || RowsMappedOnAccess(Bitmap)) return rows;
  const int32_t h = Bitmap->Height();
  rows.resize(static_cast<size_t>(std::max(h, 0)));
  for (int32_t y = 0; y < h; ++y) {
    rows[static_cast<size_t>(y)] = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
    // All or nothing: a single row that can't be had discards the table, so users of a filled
    // table needn't check for null.
    if (!rows[static_cast<size_t>(y)]) return {};
  }
  return rows;
}

namespace {
constexpr int64_t kDefaultMinThreadWork = 2000000;
// Atomic because the threshold may be changed while another thread is about to start a pass.
std::atomic<int64_t> gMinThreadWork{kDefaultMinThreadWork};
}  // namespace

// Zero or a negative value restores the default, which also keeps the division in PassThreads away
// from zero.
void ResampleSetMinThreadWork(int64_t Work) { gMinThreadWork = Work > 0 ? Work : kDefaultMinThreadWork; }

// One thread for each full share of work, between 1 and the core count. At the default threshold,
// 5,000,000 units give 2 threads and 1,000,000 give 1. The floor of 1 on the cores keeps the
// clamp's bounds in order.
int32_t PassThreads(int64_t Work) {
  const int64_t cores = std::max<int32_t>(1, IEGetProcessorCoreCount());
  return static_cast<int32_t>(std::clamp<int64_t>(Work / gMinThreadWork.load(), 1, cores));
}

// Spreads the one source pixel over the whole target. It is read once, both as raw bytes and as a
// colour; equal depths copy the bytes unchanged, other depths go through the colour or its grey
// value.
void FillFromSinglePixel(TIEBaseBitmap* Source, TIEBaseBitmap* Target) {
  const int32_t w = Target->Width(), h = Target->Height();
  if (w <= 0 || h <= 0 || Source->Width() < 1 || Source->Height() < 1) return;
  const int32_t sbits = Source->BitCount(), tbits = Target->BitCount();
  TAccessGuard guard(Source, Target);
  // Sixteen bytes hold the deepest pixel accepted below, 128 bits.
  uint8_t pixel[16] = {};
  const auto* srow = static_cast<const uint8_t*>(Source->GetScanLine(0));
  if (!srow) return;
  TRGB rgb;
  bool bit = false;
  if (sbits == 1) {
    // The leftmost pixel of a 1-bit row is the top bit of its first byte.
    bit = (srow[0] & 0x80) != 0;
    const uint8_t v = bit ? 255 : 0;
    rgb = IECreateRGB(v, v, v);
  } else if (sbits >= 8 && sbits <= 128) {
    std::memcpy(pixel, srow, static_cast<size_t>(sbits / 8));
    // A TIEBitmap can turn its own pixel into a colour. For other classes only 8-bit and 24-bit
    // pixels are interpreted, the latter stored blue first.
    if (auto* sb = dynamic_cast<TIEBitmap*>(Source))
      rgb = sb->GetPixels(0, 0);
    else if (sbits == 8)
      rgb = IECreateRGB(pixel[0], pixel[0], pixel[0]);
    else if (sbits == 24)
      rgb = IECreateRGB(pixel[2], pixel[1], pixel[0]);
  } else {
    return;
  }
  // Between two palette images the raw index is copied, which means the same colour only if the
  // target has the source's palette.
  if (Source->PixelFormat() == ie8p && Target->PixelFormat() == ie8p) Source->CopyPaletteTo(Target);
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(Target->GetScanLine(y));
    if (!row) continue;
    if (tbits == 1) {
      const bool set = sbits == 1 ? bit : IERGBToGray(rgb) >= 128;
      // Writes whole bytes, so the unused bits after the last pixel are set as well: a width of 10
      // fills 2 bytes.
      std::memset(row, set ? 0xFF : 0x00, static_cast<size_t>((w + 7) / 8));
    } else if (tbits == sbits && sbits >= 8) {
      const size_t n = static_cast<size_t>(sbits / 8);
      for (int32_t x = 0; x < w; ++x) std::memcpy(row + static_cast<size_t>(x) * n, pixel, n);
    } else if (tbits == 24) {
      for (int32_t x = 0; x < w; ++x) std::memcpy(row + 3 * static_cast<size_t>(x), &rgb, 3);
    } else if (tbits == 8) {
      std::memset(row, sbits == 1 ? (bit ? 255 : 0) : IERGBToGray(rgb), static_cast<size_t>(w));
    }
  }
}

// Turns each contributor list into a run of consecutive source pixels with one weight per pixel,
// so the row loops need no index lookup. It also settles per entry how sums are divided and, for
// the horizontal pass, whether weights are packed for the vector route. The result holds its own
// copies and doesn't depend on the contributor table afterwards.
TDenseTable MakeDenseTable(TIEContributorTable& Table, bool Horizontal, int32_t SrcLen) {
  TDenseTable D;
  D.Entries.resize(Table.Lists.size());
  for (size_t i = 0; i < Table.Lists.size(); ++i) {
    const TCList& L = Table.Lists[i];
    TDenseEntry& e = D.Entries[i];
    e.Offset = static_cast<int64_t>(D.Weights.size());
    if (L.n > 0) {
      // Mirrored contributors aren't in ascending order, so both ends of the run have to be
      // searched for.
      int32_t lo = L.p[0].pixel, hi = L.p[0].pixel;
      for (int32_t k = 1; k < L.n; ++k) {
        lo = std::min(lo, L.p[k].pixel);
        hi = std::max(hi, L.p[k].pixel);
      }
      e.Start = lo;
      e.Count = hi - lo + 1;
      // New weights start at 0, which is what pixels inside the run without a contributor must
      // have.
      D.Weights.resize(D.Weights.size() + static_cast<size_t>(e.Count), 0);
      int64_t sum = 0, sumAbs = 0;
      for (int32_t k = 0; k < L.n; ++k) {
        // Adds rather than assigns: at the left edge pixel 1 can appear both as itself and as the
        // mirror of -1, and both weights count.
        D.Weights[static_cast<size_t>(e.Offset + (L.p[k].pixel - lo))] += L.p[k].weight;
        sum += L.p[k].weight;
      }
      // Taken after the merge, this bounds how far a sum of byte samples can get from zero,
      // whatever the order of the additions.
      for (int32_t k = 0; k < e.Count; ++k) sumAbs += std::abs(D.Weights[static_cast<size_t>(e.Offset + k)]);
      e.WeightSum = static_cast<int32_t>(sum);
      // A horizontal weight sum of 0 is divided by 256 instead, matching DivideExactH. In the
      // vertical case it stays 0, which rules out the fast route and leaves the entry to
      // DivideExactV.
      const int64_t divisor = (Horizontal && sum == 0) ? 256 : sum;
      // The float route is taken only if no sum can reach 2^22, well within the integers a float
      // represents exactly. An ordinary entry whose absolute weights total 256 reaches at most
      // 65280; the limit is passed once they total 16449.
      e.Fast = divisor > 0 && divisor < 4096 && sumAbs * 255 < (int64_t{1} << 22);
      if (e.Fast) {
        e.Inverse = 1.0f / static_cast<float>(divisor);
        // Half the divisor is the rounding term. A divisor of 256 gives 128.25, the value also
        // used for entries without contributors.
        e.Bias = static_cast<float>(divisor) * 0.5f + 0.25f;
      }
    } else {
      e.Start = 0;
      e.Count = 0;
      e.WeightSum = 0;
      e.Fast = Horizontal;  // no contributors: every sum is 0, and 0 / 256 is 0
      e.Inverse = 1.0f / 256.0f;
      e.Bias = 128.25f;
    }
    // Groups of four taps for the vector route: the group g reads 16 bytes
    // from pixel Start + 4g and from pixel Start + 4g + 2, so the last byte
    // read is 3 Start + 12 Groups + 9; it must lie inside the row.
    if (Horizontal && e.Fast && e.Count > 0) {
      // Rounds up, so 5 taps make 2 groups and the missing taps get weight 0.
      const int32_t groups = (e.Count + 3) / 4;
      // In a row of 10 pixels with Start 0, 4 taps give 12 + 9 = 21, below 30, and are packed. Six
      // taps give 24 + 9 = 33, so that entry gets no packed weights.
      if (3 * static_cast<int64_t>(e.Start) + 12 * static_cast<int64_t>(groups) + 9 <
          3 * static_cast<int64_t>(SrcLen)) {
        e.Groups = groups;
        e.PackedOffset = static_cast<int64_t>(D.Packed.size());
        D.Packed.resize(D.Packed.size() + 16 * static_cast<size_t>(groups), 0);
        // Fetched anew for each entry, since the resize just before may have moved the block.
        int16_t* pk = D.Packed.data() + e.PackedOffset;
        for (int32_t g = 0; g < groups; ++g)
          for (int32_t half = 0; half < 2; ++half) {
            // Each half of a group covers two neighbouring taps: taps 0 and 1, then 2 and 3.
            const int32_t t0 = 4 * g + 2 * half, t1 = t0 + 1;
            // The narrowing to 16 bits loses nothing: a fast entry's absolute weights total at
            // most 16448, so no single weight can exceed that.
            const int16_t w0 = t0 < e.Count ? static_cast<int16_t>(D.Weights[static_cast<size_t>(e.Offset + t0)]) : 0;
            const int16_t w1 = t1 < e.Count ? static_cast<int16_t>(D.Weights[static_cast<size_t>(e.Offset + t1)]) : 0;
            // The weight pair is repeated for the three colour channels, filling six of the eight
            // values. The last two keep the 0 from the resize, so the surplus bytes of each
            // 16-byte read add nothing.
            int16_t* lane = pk + 16 * g + 8 * half;
            for (int32_t c = 0; c < 3; ++c) {
              lane[2 * c] = w0;
              lane[2 * c + 1] = w1;
            }
          }
      }
    }
  }
  return D;
}

namespace {

inline uint8_t DivideExactH(int32_t Sum, int32_t WeightSum) { return DivideRounded(Sum, WeightSum == 0 ? 256 : WeightSum); }

// With a zero weight sum the sum is taken as unsigned, so a negative one becomes huge and ends at
// 255, while 1000 gives 1128 >> 8 = 4. The 64-bit type keeps the added 128 from wrapping around.
inline uint8_t DivideExactV(int32_t Sum, int32_t WeightSum) {
  if (WeightSum != 0) return DivideRounded(Sum, WeightSum);
  const uint64_t shifted = (static_cast<uint64_t>(static_cast<uint32_t>(Sum)) + 128) >> 8;
  return static_cast<uint8_t>(shifted > 255 ? 255 : shifted);
}

}  // namespace

// One source row of Channels bytes per pixel to the intermediate row.
void HorizontalRow(const uint8_t* Src, uint8_t* Dst, const TDenseTable& T, int32_t Channels) {
  // The weights were built from indexes already inside the row, so the runs need no bounds checks
  // here. Anything other than 3 channels is handled as one byte per pixel.
  const size_t n = T.Entries.size();
  const int32_t* weights = T.Weights.data();
  if (Channels == 3) {
    for (size_t i = 0; i < n; ++i) HorizontalPixel3(Src, T, T.Entries[i], Dst + 3 * i);
  } else {
    for (size_t i = 0; i < n; ++i) {
      const TDenseEntry& e = T.Entries[i];
      const int32_t* w = weights + e.Offset;
      const uint8_t* p = Src + e.Start;
      int32_t v = 0;
      for (int32_t t = 0; t < e.Count; ++t) v += w[t] * p[t];
      Dst[i] = e.Fast ? DivideFast(v, e.Bias, e.Inverse) : DivideExactH(v, e.WeightSum);
    }
  }
}

namespace {

// One target row from the rows of the intermediate image; RowAt(y) gives
// intermediate row y (clamped into the image). Acc holds Bytes int32 values.
template <class F>
void VerticalRowOf(F RowAt, const TDenseTable& T, int32_t Row, uint8_t* Dst, int32_t Bytes, int32_t* Acc) {
  // Weighs whole rows of the intermediate image into one target row. It treats the row as plain
  // bytes, so the channel count doesn't matter as long as Bytes covers width times channels.
  const TDenseEntry& e = T.Entries[static_cast<size_t>(Row)];
  const int32_t* w = T.Weights.data() + e.Offset;
  if (ResampleSimdAvailable() && e.Fast && e.Count > 0) {
    const uint8_t* rows[512];
    // The pointer array has a fixed size on the stack. A longer run, as in a strong reduction,
    // falls through to the plain loop below.
    if (e.Count <= 512) {
      for (int32_t t = 0; t < e.Count; ++t) rows[t] = RowAt(e.Start + t);
      VerticalRowSimd(rows, w, e.Count, e.Bias, e.Inverse, Dst, Bytes);
      return;
    }
  }
  // The buffer is reused from row to row, so the sums of the row before must be cleared first.
  std::fill(Acc, Acc + Bytes, 0);
  for (int32_t t = 0; t < e.Count; ++t) {
    const int32_t wt = w[t];
    // Gaps inside a run carry weight 0; skipping them saves fetching and scanning the row.
    if (wt == 0) continue;
    const uint8_t* src = RowAt(e.Start + t);
    // Adding one source row at a time reads memory in sequence instead of jumping between rows for
    // every byte.
    for (int32_t x = 0; x < Bytes; ++x) Acc[x] += wt * src[x];
  }
  if (e.Fast) {
    for (int32_t x = 0; x < Bytes; ++x) Dst[x] = DivideFast(Acc[x], e.Bias, e.Inverse);
  } else {
    for (int32_t x = 0; x < Bytes; ++x) Dst[x] = DivideExactV(Acc[x], e.WeightSum);
  }
}

}  // namespace

// Supplies the rows from a complete intermediate bitmap. Acc is scratch space of at least Bytes
// values that the caller provides, and threads must not share it.
void VerticalRow(const TIEWorkBitmap& Work, const TDenseTable& T, int32_t Row, uint8_t* Dst, int32_t Bytes,
                 int32_t* Acc) {
  const int32_t H = Work.Height();
  VerticalRowOf([&](int32_t y) { return static_cast<const uint8_t*>(Work.GetScanline(std::clamp(y, 0, H - 1))); }, T,
                Row, Dst, Bytes, Acc);
}

}  // namespace resample_detail

using namespace resample_detail;

// ---------------------------------------------------------------------------
// The kernel resampler

namespace resample_detail {

// Resamples every source row across into an intermediate image, then builds each target row from
// those rows. The second pass may start only when the first has finished, since a target row can
// need any intermediate row. The job must supply either a row table or a row callback on each
// side; a side with a callback restricts its pass to one thread.
void KernelResample(const TKernelJob& Job) {
  const int32_t srcW = Job.SrcWidth, srcH = Job.SrcHeight, dstW = Job.DstWidth, dstH = Job.DstHeight, ch = Job.Channels;
  if (srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0) return;

  TIEContributorTable hTable = IEBuildContributorTable(srcW, dstW, Job.Filter);
  const TDenseTable hDense = MakeDenseTable(hTable, true, srcW);
  // Target width by source height: going from 4000 x 3000 to 400 x 300 needs 400 x 3000 pixels
  // here.
  TIEWorkBitmap work(dstW, srcH, 8 * ch);
  if (!work.Bits()) throw EOutOfMemory("Out of memory");
  // Percent per row over both passes. The extra 0.5 keeps the last value below 100: 100 source and
  // 100 target rows end at 200 * 100 / 200.5 = 99.75, reported as 99.
  const double per1 = 100.0 / (static_cast<double>(srcH) + dstH + 0.5);
  const bool progress = static_cast<bool>(Job.OnProgress);
  const int32_t rowBytes = dstW * ch;
  const bool simd3 = ch == 3 && ResampleSimdAvailable();

  // Both passes run as pieces of consecutive rows on the library's band
  // threads (IERunPieces), taken in turn so that a thread slowed by other
  // work holds up no more than its piece. Only the calling thread reports
  // progress: from the count of rows done, so the values rise whatever the
  // order the pieces finish in.
  const auto caller = std::this_thread::get_id();
  // Starts below any real percentage so that a first value of 0 is still reported. Only the
  // calling thread touches it, so it needs no lock.
  int32_t lastPer = -1;
  auto report = [&](int32_t p) {
    if (p != lastPer) {
      lastPer = p;
      Job.OnProgress(Job.Sender, p);
    }
  };
  // About 16 rows a piece, but at least one piece per thread: 1000 rows on 4 threads make 62
  // pieces, 40 rows on 8 threads make 8.
  auto piecesOf = [](int32_t Rows, int32_t Threads) { return std::max(Threads, Rows / 16); };

  // Horizontal pass: p = Trunc(rows done x per1).
  const int64_t tapsH = static_cast<int64_t>(hDense.Weights.size()) / dstW + 1;
  // The estimate of work is rows times bytes per row times average taps, computed in 64 bits
  // because large images would overflow 32. Without a row table the pass stays on one thread.
  const int32_t nH =
      Job.SrcRows ? std::min(Job.MaxThreads, PassThreads(static_cast<int64_t>(srcH) * dstW * ch * tapsH)) : 1;
  {
    std::atomic<int32_t> rowsDone{0};
    IERunPieces(srcH, nH, piecesOf(srcH, nH), [&](int32_t First, int32_t Number) {
      // Belongs to the piece, so threads don't share it; it stays empty when rows come straight
      // from the table.
      std::vector<uint8_t> scratch(Job.SrcRows ? 0 : static_cast<size_t>(srcW) * ch);
      // The calling thread works on pieces too, and only the pieces it runs may report.
      const bool reporter = progress && std::this_thread::get_id() == caller;
      for (int32_t y = First; y < First + Number; ++y) {
        const uint8_t* src = Job.SrcRows ? (*Job.SrcRows)[static_cast<size_t>(y)] : Job.GetSrcRow(y, scratch.data());
        auto* dst = static_cast<uint8_t*>(work.GetScanline(y));
        if (simd3)
          HorizontalRowSimd3(src, dst, hDense);
        else
          HorizontalRow(src, dst, hDense, ch);
        // The count includes rows finished by other threads. Relaxed order is enough because the
        // number serves only progress and no row data is handed over through it.
        const int32_t done = rowsDone.fetch_add(1, std::memory_order_relaxed) + 1;
        if (reporter) report(static_cast<int32_t>(done * per1));
      }
    });
    // Brings progress to the end of the pass even if other threads finished the last rows; a
    // repeated value is filtered out by report.
    if (progress) report(static_cast<int32_t>(srcH * per1));
  }
  // Frees the contributor lists before the vertical tables are built; the dense table keeps its
  // own weights.
  hTable = TIEContributorTable{};

  // Vertical pass: the calling thread reports every row done so far, in row
  // order, so the values are those of a run on one thread.
  TIEContributorTable vTable = IEBuildContributorTable(srcH, dstH, Job.Filter);
  const TDenseTable vDense = MakeDenseTable(vTable, false, srcH);
  const int64_t tapsV = static_cast<int64_t>(vDense.Weights.size()) / dstH + 1;
  const int32_t nV =
      Job.DstRows ? std::min(Job.MaxThreads, PassThreads(static_cast<int64_t>(dstH) * dstW * ch * tapsV)) : 1;
  std::atomic<int32_t> rowsDone{0};
  int32_t reported = 0;
  // Walks through the rows finished since the last call one at a time: with 3 reported and 7 done
  // it reports the values for rows 4 to 7. No percentage is skipped that a run on one thread would
  // have shown.
  auto catchUp = [&](int32_t done) {
    for (; reported < done; ++reported) report(static_cast<int32_t>((static_cast<double>(srcH) + reported + 1) * per1));
  };
  IERunPieces(dstH, nV, piecesOf(dstH, nV), [&](int32_t First, int32_t Number) {
    // Both buffers are made per piece, so two threads can't write into the same sums.
    std::vector<int32_t> acc(static_cast<size_t>(rowBytes));
    std::vector<uint8_t> scratch(static_cast<size_t>(rowBytes));
    const bool reporter = progress && std::this_thread::get_id() == caller;
    for (int32_t i = First; i < First + Number; ++i) {
      if (Job.DstRows) {
        VerticalRow(work, vDense, i, (*Job.DstRows)[static_cast<size_t>(i)], rowBytes, acc.data());
      } else {
        VerticalRow(work, vDense, i, scratch.data(), rowBytes, acc.data());
        // Reached only without a row table, when the pass runs on a single thread, so the callback
        // gets the rows one after another.
        Job.PutDstRow(i, scratch.data());
      }
      const int32_t done = rowsDone.fetch_add(1, std::memory_order_relaxed) + 1;
      if (reporter) catchUp(done);
    }
  });
  // Reports the rows other threads finished after the calling thread's last piece.
  if (progress) catchUp(dstH);
}

}  // namespace resample_detail

// ---------------------------------------------------------------------------
// The kernel resampler fed row by row

struct TIEStreamedResample::TState {
  // DstH is also set to 0 to mark a stream that makes nothing.
  int32_t SrcW = 0, SrcH = 0, DstW = 0, DstH = 0;
  // Not owned; it has to outlive the calls to Put.
  TIEBaseBitmap* Target = nullptr;
  TDenseTable H, V;
  int32_t Ring = 1;            // rows the ring holds
  std::vector<uint8_t> Rows;   // Ring intermediate rows of DstW x 3 bytes
  std::vector<int32_t> Last;   // per target row: the last source row under it (-1: none)
  std::vector<int32_t> Acc;    // the plain vertical route's sums
  std::vector<uint8_t> Pixel;  // a one-pixel source: its pixel
  int32_t In = 0;              // source rows put
  int32_t Out = 0;             // target rows made
  bool Copy = false;           // the same size: rows copied
  bool One = false;            // a one-pixel source
  bool Simd = false;

  // Row y takes the slot of row y - Ring: with a ring of 3, rows 0, 3 and 6 share the first slot.
  // A row is therefore available only until Ring further rows have come.
  uint8_t* RingRow(int32_t y) { return Rows.data() + static_cast<size_t>(y % Ring) * static_cast<size_t>(DstW) * 3; }
};

TIEStreamedResample::TIEStreamedResample(int32_t SrcWidth, int32_t SrcHeight, TIEBaseBitmap* Target,
                                         TResampleFilter Filter)
    : f(std::make_unique<TState>()) {
  TState& s = *f;
  s.SrcW = SrcWidth;
  s.SrcH = SrcHeight;
  s.Target = Target;
  s.DstW = Target ? Target->Width() : 0;
  s.DstH = Target ? Target->Height() : 0;
  // A null target has already been given width 0, so the test stops before its bit count is read.
  // With DstH at 0, Done is true at once and Put returns without effect.
  if (s.SrcW <= 0 || s.SrcH <= 0 || s.DstW <= 0 || s.DstH <= 0 || Target->BitCount() != 24) {
    s.DstH = 0;  // nothing to make
    return;
  }
  s.Copy = s.SrcW == s.DstW && s.SrcH == s.DstH;
  s.One = !s.Copy && s.SrcW < 2 && s.SrcH < 2;
  // Neither case needs weights or a ring, so the tables stay empty and Put must branch off before
  // using them.
  if (s.Copy || s.One) return;
  TIEContributorTable h = IEBuildContributorTable(s.SrcW, s.DstW, Filter);
  s.H = MakeDenseTable(h, true, s.SrcW);
  TIEContributorTable v = IEBuildContributorTable(s.SrcH, s.DstH, Filter);
  s.V = MakeDenseTable(v, false, s.SrcH);
  // Target row i is made once the last source row under it has come, and
  // needs the rows from its first one on: the ring holds the longest such
  // span (rows made in order, so a row waits for the rows before it too).
  s.Last.resize(static_cast<size_t>(s.DstH));
  // The highest last row among the targets so far. Target rows are made in order, so row i can't
  // be made before this source row has come, even if its own run ends earlier.
  int32_t latest = -1;
  for (int32_t i = 0; i < s.DstH; ++i) {
    const TDenseEntry& e = s.V.Entries[static_cast<size_t>(i)];
    const int32_t first = std::clamp(e.Start, 0, s.SrcH - 1);
    // A target row without contributors gets -1 and so waits for no source row of its own.
    const int32_t last = e.Count > 0 ? std::clamp(e.Start + e.Count - 1, 0, s.SrcH - 1) : -1;
    s.Last[static_cast<size_t>(i)] = last;
    latest = std::max(latest, last);
    // For 9 to 5 rows with the triangle, target row 1 uses source rows 1 to 3, so the ring must
    // hold at least 3.
    if (e.Count > 0) s.Ring = std::max(s.Ring, latest - first + 1);
  }
  s.Rows.resize(static_cast<size_t>(s.Ring) * static_cast<size_t>(s.DstW) * 3);
  s.Acc.resize(static_cast<size_t>(s.DstW) * 3);
  s.Simd = ResampleSimdAvailable();
}

// Defined here, where TState is complete, because the unique_ptr has to be able to delete it.
TIEStreamedResample::~TIEStreamedResample() = default;

bool TIEStreamedResample::Done() const { return f->Out >= f->DstH; }

// Takes the next source row, resamples it across into the ring and then makes every target row
// that has become complete. Row is read only during the call.
void TIEStreamedResample::Put(const uint8_t* Row) {
  TState& s = *f;
  if (s.In >= s.SrcH || s.DstH == 0) return;
  const int32_t y = s.In++;
  const size_t bytes = static_cast<size_t>(s.DstW) * 3;
  auto target = [&](int32_t i) { return static_cast<uint8_t*>(s.Target->GetScanLine(i)); };
  if (s.Copy) {
    if (uint8_t* d = target(y)) std::memcpy(d, Row, bytes);
    // One row in makes one row out, so Done turns true with the last source row.
    s.Out = s.In;
    return;
  }
  if (s.One) {
    // The single source pixel fills the whole target on the first call.
    for (int32_t i = 0; i < s.DstH; ++i)
      if (uint8_t* d = target(i))
        for (int32_t x = 0; x < s.DstW; ++x) std::memcpy(d + 3 * static_cast<size_t>(x), Row, 3);
    s.Out = s.DstH;
    return;
  }
  if (s.Simd)
    HorizontalRowSimd3(Row, s.RingRow(y), s.H);
  else
    HorizontalRow(Row, s.RingRow(y), s.H, 3);
  // One source row can complete several target rows or none. For 5 to 9 rows with the triangle,
  // source row 2 completes target rows 3 and 4, at positions 1.5 and 2.
  for (; s.Out < s.DstH && s.Last[static_cast<size_t>(s.Out)] <= y; ++s.Out) {
    uint8_t* d = target(s.Out);
    // A target row that can't be had is passed over but still counted, so the stream can reach its
    // end.
    if (d == nullptr) continue;
    // Rows are limited to those already received, since slots for later ones hold older data or
    // none.
    VerticalRowOf([&](int32_t r) { return s.RingRow(std::clamp(r, 0, y)); }, s.V, s.Out, d, static_cast<int32_t>(bytes),
                  s.Acc.data());
  }
}

// ---------------------------------------------------------------------------
// Entry points

namespace {

// The kernel resampler over an 8-bit-sample bitmap (24-bit or 8-bit) into a
// target of the same sample layout.
void RunKernel(TIEBaseBitmap* Source, TIEBaseBitmap* Target, TResampleFilter Filter, int32_t Channels,
               const TIEProgressEvent& OnProgress, TObject* Sender, int32_t MaxThreads) {
  // Held until the function returns, because the row tables below keep pointers into both bitmaps
  // during the whole resampling.
  TAccessGuard guard(Source, Target);
  TKernelJob job;
  job.SrcWidth = Source->Width();
  job.SrcHeight = Source->Height();
  job.DstWidth = Target->Width();
  job.DstHeight = Target->Height();
  job.Channels = Channels;
  job.Filter = Filter;
  job.Source = Source;
  job.OnProgress = OnProgress;
  job.Sender = Sender;
  job.MaxThreads = MaxThreads;
  // The job stores only the address of this table, so it must live until KernelResample has
  // returned.
  const std::vector<uint8_t*> srcRows = RowTable(Source);
  if (!srcRows.empty())
    job.SrcRows = &srcRows;
  else
    job.GetSrcRow = [Source](int32_t y, uint8_t*) { return static_cast<const uint8_t*>(Source->GetScanLine(y)); };
  const std::vector<uint8_t*> dstRows = RowTable(Target);
  const size_t rowBytes = static_cast<size_t>(job.DstWidth) * Channels;
  if (!dstRows.empty())
    job.DstRows = &dstRows;
  else
    job.PutDstRow = [Target, rowBytes](int32_t y, const uint8_t* data) {
      // Copies just the pixels of the row, without any padding after them; a row that can't be had
      // is skipped.
      if (void* row = Target->GetScanLine(y)) std::memcpy(row, data, rowBytes);
    };
  if (job.SrcRows == nullptr && !job.GetSrcRow) return;
  KernelResample(job);
}

bool IsProjection(TResampleFilter f) { return f == rfProjectBW || f == rfProjectWB; }

}  // namespace

void IEResampleFiltered(TIEBaseBitmap* Source, TIEBaseBitmap* Target, TIEBitmap* SourceAlpha, TResampleFilter Filter,
                        const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Source || !Target) return;
  if (Filter == rfNone) {
    IEStretchNearest(Source, Target, Sender, OnProgress);
    return;
  }
  const int32_t srcW = Source->Width(), srcH = Source->Height();
  const int32_t dstW = Target->Width(), dstH = Target->Height();
  if (srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0) return;
  // Only a source of 1 x 1 is a special case; one that is a single pixel wide but taller still
  // goes through the filters.
  if (srcW < 2 && srcH < 2) {
    FillFromSinglePixel(Source, Target);
    return;
  }
  TIEPixelFormat pf = Source->PixelFormat();
  if (Filter == rfBilinear || Filter == rfBicubic) {
    const int32_t mode = Filter == rfBilinear ? IEResampleModeBilinear : IEResampleModeBicubic;
    if (pf == ie24RGB || pf == ie8g) {
      IEResampleBilinearBicubic(Source, Target, SourceAlpha, Sender, OnProgress, mode);
      return;
    }
    if (pf == ie48RGB || pf == ie16g) {
      IEResampleBilinearBicubic16(Source, Target, mode, Sender, OnProgress);
      return;
    }
    // Other pixel formats have no bilinear or bicubic route here; they go on as triangle and are
    // converted to 24-bit below.
    Filter = rfTriangle;
  }
  // Comes after the bilinear and bicubic branch, so IEResample8Bit, which sends those two filters
  // back here, can't call in a circle.
  if (pf == ie8g) {
    IEResample8Bit(Source, Target, Filter);
    return;
  }
  TIEBaseBitmap* src24 = Source;
  std::unique_ptr<TIEBitmap> converted;
  if (pf != ie24RGB) {
    auto* sb = dynamic_cast<TIEBitmap*>(Source);
    auto* tb = dynamic_cast<TIEBitmap*>(Target);
    // Conversion and reallocation are offered only by TIEBitmap, so for other classes the target
    // stays unchanged.
    if (!sb || !tb) return;
    // The pixel-format conversion makes the 24-bit copy, so a resampled
    // image looks as the converted one does: grey images take the source's
    // black and white range.
    converted = std::make_unique<TIEBitmap>();
    converted->SetLocation(ieMemory);
    if (!converted->Allocate(srcW, srcH, ie24RGB)) return;
    converted->SetBlackValue(sb->BlackValue());
    converted->SetWhiteValue(sb->WhiteValue());
    converted->CopyAndConvertFormat(sb);
    // Reallocated only after the converted copy exists, so a failed allocation of the copy leaves
    // the target as it was.
    if (tb->PixelFormat() != ie24RGB && !tb->Allocate(dstW, dstH, ie24RGB)) return;
    src24 = converted.get();
  } else if (Target->PixelFormat() != ie24RGB && !IsProjection(Filter)) {
    // A target of another layout would be written past its rows.
    auto* tb = dynamic_cast<TIEBitmap*>(Target);
    // Reallocation uses the size read at the start, so the requested dimensions survive the change
    // of format.
    if (!tb || !tb->Allocate(dstW, dstH, ie24RGB)) return;
  }
  switch (Filter) {
    case rfFastLinear: IEResampleFastLinear24(src24, Target, Sender, OnProgress); return;
    case rfProjectBW: IEProject24ToBW(src24, Target, true, Sender, OnProgress); return;
    case rfProjectWB: IEProject24ToBW(src24, Target, false, Sender, OnProgress); return;
    default: break;
  }
  // Sets no limit of its own on threads; PassThreads then decides from the work and the core
  // count.
  RunKernel(src24, Target, Filter, 3, OnProgress, Sender, 0x7FFFFFFF);
}

// Chooses a route for a single plane. The kernel route uses one channel, one thread and no
// progress event.
void IEResample8Bit(TIEBaseBitmap* Source, TIEBaseBitmap* Target, TResampleFilter Filter) {
  if (!Source || !Target) return;
  if (Filter == rfNone) {
    IEStretchNearest(Source, Target);
    return;
  }
  if (Source->BitCount() != 8 || Target->BitCount() != 8) return;
  if (Filter == rfBilinear || Filter == rfBicubic) {
    // This signature takes no alpha, so the source's own channel is looked up for the
    // area-coverage routines.
    auto* sb = dynamic_cast<TIEBitmap*>(Source);
    TIEBitmap* alpha = sb && sb->HasAlphaChannel() ? sb->AlphaChannel() : nullptr;
    IEResampleFiltered(Source, Target, alpha, Filter);
    return;
  }
  const int32_t W = Source->Width(), H = Source->Height();
  if (W <= 0 || H <= 0 || Target->Width() <= 0 || Target->Height() <= 0) return;
  // The projection filters produce 1-bit images, so for an 8-bit plane they share the fast linear
  // route.
  if (Filter == rfFastLinear || IsProjection(Filter)) {
    IEResampleFastLinear8(Source, Target);
    return;
  }
  if (W < 2 && H < 2) {
    FillFromSinglePixel(Source, Target);
    return;
  }
  RunKernel(Source, Target, Filter, 1, {}, nullptr, 1);
}

void IEResampleBitmap(TIEBitmap* Source, TIEBitmap* Target, TResampleFilter Filter, const TIEProgressEvent& OnProgress,
                      TObject* Sender) {
  // Resampling a bitmap into itself is refused, since the target may be reallocated or written
  // while the source is still being read.
  if (!Source || !Target || Source == Target) return;
  if (Source->Width() == Target->Width() && Source->Height() == Target->Height()) {
    Target->Assign(Source);
    return;
  }
  const int32_t w = Target->Width(), h = Target->Height();
  if (Filter == rfNone) {
    IEStretchNearest(Source, Target, Sender, OnProgress);
  } else if (Source->PixelFormat() == ie1g) {
    // The format is settled first because IEResample1Bit expects a target already in the wanted
    // layout.
    const TIEPixelFormat want = IsProjection(Filter) ? ie1g : ie24RGB;
    if (Target->PixelFormat() != want && !Target->Allocate(w, h, want)) return;
    IEResample1Bit(Source, Target, Filter);
  } else {
    IEResampleFiltered(Source, Target, Source->HasAlphaChannel() ? Source->AlphaChannel() : nullptr, Filter, OnProgress,
                       Sender);
  }
  // Done after the colour, when the target has its final format; the routines above may have
  // reallocated it.
  if (Source->HasAlphaChannel() && !Target->IsEmpty()) {
    TIEBitmap* sa = Source->AlphaChannel();
    TIEBitmap* ta = Target->AlphaChannel();
    if (ta) {
      if (Filter == rfNone)
        IEStretchNearest(sa, ta);
      else
        IEResample8Bit(sa, ta, Filter);
      ta->SetFull(sa->Full());
    }
  }
}

bool IECalcResampleSize(int32_t SrcWidth, int32_t SrcHeight, int32_t TargetWidth, int32_t TargetHeight,
                        bool MaintainAspectRatio, int32_t& NewWidth, int32_t& NewHeight) {
  if (SrcWidth <= 0 || SrcHeight <= 0) return false;
  // The fitting step needs a real box, so sizes of 0 or below switch it off.
  if (TargetWidth < 1 || TargetHeight < 1) MaintainAspectRatio = false;
  if (TargetWidth < 0 && TargetHeight < 0) return false;
  auto side = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 1, 0x7FFFFFFF)); };
  int64_t nw;
  // For 800 x 600 with height 300 requested, 300 * 800 / 600 gives a width of 400. The product is
  // formed in 64 bits, where two int32_t values can't overflow.
  if (TargetWidth == -1)
    nw = static_cast<int64_t>(TargetHeight) * SrcWidth / SrcHeight;
  else if (TargetWidth == 0)
    nw = SrcWidth;
  else
    nw = std::llabs(static_cast<int64_t>(TargetWidth));
  NewWidth = side(nw);
  int64_t nh;
  // Uses the width just settled, so the width has to be computed first.
  if (TargetHeight == -1)
    nh = static_cast<int64_t>(NewWidth) * SrcHeight / SrcWidth;
  else if (TargetHeight == 0)
    nh = SrcHeight;
  else
    nh = std::llabs(static_cast<int64_t>(TargetHeight));
  NewHeight = side(nh);
  // The side that must shrink more sets the scale. For 800 x 600 in a box of 400 x 400 the ratios
  // are 2 and 1.5, so the scale is 0.5 and the result 400 x 300.
  if (MaintainAspectRatio) {
    const double scale = static_cast<double>(SrcWidth) / NewWidth > static_cast<double>(SrcHeight) / NewHeight
                             ? static_cast<double>(NewWidth) / SrcWidth
                             : static_cast<double>(NewHeight) / SrcHeight;
    // A side that would round to 0 (an extreme aspect ratio) stays 1 pixel.
    NewWidth = side(static_cast<int64_t>(std::nearbyint(SrcWidth * scale)));
    NewHeight = side(static_cast<int64_t>(std::nearbyint(SrcHeight * scale)));
  }
  return true;
}

}  // namespace ie
