// The resampling routes that do not run the kernel resampler: nearest
// neighbour, fast linear (17-bit fractions, box means when reducing), the
// 1-bit routes and the black-wins / white-wins projections.
//
// Positions such as Trunc(i x (W / w)) take the ratio as a double and the
// product in extended precision, so that 3 x (1/3) stays just below 1 and
// truncates to 0, as the tables of these routes expect.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/processing/routines/pixelhelpers.h"
#include "imaging/processing/routines/resample.h"
#include "imaging/processing/routines/resample_internal_p.h"
#include "platform/core/exceptions.h"

namespace ie {

using namespace resample_detail;

namespace {

// The >> 17 in the blends below undoes this scale. A byte difference of at most 255 times a
// fraction below 131072 stays under 33.5 million, so the product fits int32_t.
constexpr int32_t kFracOne = 131072;  // 17-bit fractions

// The cast drops the fraction toward zero, so -0.75 becomes 0 and -1.5 becomes -1. Callers that
// can pass negative positions clamp the result afterwards.
int32_t TruncLD(long double v) { return static_cast<int32_t>(v); }

// Trunc(i x Ratio) for i = 0 .. Count - 1, clamped to 0 .. Limit - 1.
std::vector<int32_t> PositionTable(int32_t Count, double Ratio, int32_t Limit) {
  std::vector<int32_t> t(static_cast<size_t>(std::max(Count, 0)));
  // Limit must be at least 1, or the bounds of the clamp would cross; the callers return on empty
  // bitmaps first. Ten source columns onto four give a ratio of 2.5 and the table 0, 2, 5, 7.
  for (int32_t i = 0; i < Count; ++i)
    t[static_cast<size_t>(i)] = std::clamp(TruncLD(static_cast<long double>(i) * Ratio), 0, Limit - 1);
  return t;
}

// Forwards percentages to an event that may be unset. With onChange a value equal to the last one
// sent is dropped, so a tall image doesn't raise the same percentage once per row.
class TProgress {
 public:
  TProgress(const TIEProgressEvent& ev, TObject* sender, bool onChange)
      : fEv(ev), fSender(sender), fOnChange(onChange) {}
  void Report(int32_t p) {
    if (!fEv) return;
    if (fOnChange && p == fLast) return;
    fLast = p;
    fEv(fSender, p);
  }

 private:
  // Held by reference, so the event has to outlive this object; the routines here create it as a
  // local next to their own event parameter.
  const TIEProgressEvent& fEv;
  TObject* fSender;
  bool fOnChange;
  // Starts below the percentages reported here, so that a first report of 0 still counts as a
  // change.
  int32_t fLast = -1;
};

// Division of a sum of n bytes by n through a multiplication: with
// m = floor(2^40 / n) + 1 the quotient floor(x * m / 2^40) equals
// floor(x / n) for every x <= 255 n as long as 255 n^2 < 2^40.
struct TByteMeanDivisor {
  // Zero marks a count too large for the multiplication, and the operator then divides normally.
  uint64_t m = 0;
  uint32_t n = 1;
  explicit TByteMeanDivisor(int32_t Count) : n(static_cast<uint32_t>(std::max(Count, 1))) {
    // For n = 65535 the bound holds: 255 n^2 is about 1.0952e12 against 2^40, about 1.0995e12. The
    // product x * m stays near 2^48 and so fits 64 bits.
    if (n < 65536) m = (uint64_t{1} << 40) / n + 1;
  }
  // Sum must be a non-negative sum of at most n bytes, which also keeps the quotient within a
  // byte. With n = 3, m is 366503875926 and a sum of 100 gives 33.
  uint8_t operator()(int32_t Sum) const {
    return static_cast<uint8_t>(m ? (static_cast<uint64_t>(Sum) * m) >> 40 : static_cast<uint32_t>(Sum) / n);
  }
};

// Fast linear resampling of Channels bytes per pixel (1 or 3).
void FastLinear(TIEBaseBitmap* Source, TIEBaseBitmap* Target, int32_t Channels, TObject* Sender,
                const TIEProgressEvent& OnProgress) {
  // Capitals are source sizes, small letters target sizes. Rows are first resampled to width w
  // into a work bitmap that keeps all H source rows; the second pass then resamples that bitmap
  // vertically into the target.
  const int32_t W = Source->Width(), H = Source->Height(), w = Target->Width(), h = Target->Height();
  if (W <= 0 || H <= 0 || w <= 0 || h <= 0) return;
  // Both loops step by Channels bytes per pixel, so any other depth leaves the target untouched.
  if (Source->BitCount() != 8 * Channels || Target->BitCount() != 8 * Channels) return;
  // Scale is target over source: above 1 the axis is enlarged and blended, otherwise it is reduced
  // and averaged.
  const double a = static_cast<double>(w) / W;
  const double b = static_cast<double>(h) / H;
  if (a == 1.0 && b == 1.0) {
    Target->Assign(Source);
    return;
  }
  TAccessGuard guard(Source, Target);
  // Per target column: q is the first source column, frac the weight of its right neighbour when
  // enlarging, last the inclusive end of the averaged run when reducing.
  std::vector<int32_t> q(static_cast<size_t>(w)), frac(static_cast<size_t>(w)), last(static_cast<size_t>(w));
  for (int32_t i = 0; i < w; ++i) {
    const long double pos = static_cast<long double>(i) / a;
    const int32_t qi = std::clamp(TruncLD(pos), 0, W - 1);
    q[static_cast<size_t>(i)] = qi;
    frac[static_cast<size_t>(i)] = TruncLD((pos - qi) * kFracOne);
    // A run ends on the column where the next one starts, so neighbours share it: with W = 10 and
    // w = 5, pixel 1 averages columns 2 to 4. The 1e-10 lifts a quotient that lands just under a
    // whole number, and the lower bound qi keeps at least one column in the run.
    last[static_cast<size_t>(i)] =
        std::clamp(TruncLD(static_cast<long double>(std::min(i + 1, w - 1)) / a + 1e-10L), qi, W - 1);
  }
  // Run lengths depend on the column alone, so the divisors are built once and reused for each
  // row.
  std::vector<TByteMeanDivisor> means;
  if (a <= 1.0)
    for (int32_t i = 0; i < w; ++i)
      means.emplace_back(last[static_cast<size_t>(i)] - q[static_cast<size_t>(i)] + 1);
  TIEWorkBitmap work(w, H, 8 * Channels);
  if (!work.Bits()) throw EOutOfMemory("Out of memory");
  // One scale covers both passes, H + h rows in all. The extra 0.5 keeps the last report below
  // 100: with H = 100 and h = 50, step 149 gives 99.
  const double c = 100.0 / (H + h + 0.5);
  TProgress progress(OnProgress, Sender, false);
  for (int32_t y = 0; y < H; ++y) {
    const auto* src = static_cast<const uint8_t*>(Source->GetScanLine(y));
    auto* dst = static_cast<uint8_t*>(work.GetScanline(y));
    // A missing source row leaves its work row unwritten and reports no progress.
    if (!src) continue;
    if (a <= 1.0 && Channels == 3) {
      // Shrinking 24-bit rows: the three channels of a run summed together.
      for (int32_t i = 0; i < w; ++i) {
        const int32_t qi = q[static_cast<size_t>(i)];
        const int32_t e = last[static_cast<size_t>(i)];
        int32_t s0 = 0, s1 = 0, s2 = 0;
        // pe points just past the three bytes of column e, so the inclusive end column is summed
        // too.
        for (const uint8_t *p = src + static_cast<size_t>(qi) * 3, *pe = src + static_cast<size_t>(e) * 3 + 3; p < pe;
             p += 3) {
          s0 += p[0];
          s1 += p[1];
          s2 += p[2];
        }
        uint8_t* o = dst + static_cast<size_t>(i) * 3;
        const TByteMeanDivisor& d = means[static_cast<size_t>(i)];
        o[0] = d(s0);
        o[1] = d(s1);
        o[2] = d(s2);
      }
      progress.Report(static_cast<int32_t>(c * y));
      continue;
    }
    // Handles enlarging for either channel count and reducing for one channel.
    for (int32_t i = 0; i < w; ++i) {
      const int32_t qi = q[static_cast<size_t>(i)];
      uint8_t* o = dst + static_cast<size_t>(i) * Channels;
      if (a > 1.0) {
        // At the right edge the last column is blended with itself instead of reading past the
        // row.
        const int32_t q1 = std::min(qi + 1, W - 1);
        const int32_t f = frac[static_cast<size_t>(i)];
        for (int32_t k = 0; k < Channels; ++k) {
          const int32_t s0 = src[static_cast<size_t>(qi) * Channels + k];
          const int32_t s1 = src[static_cast<size_t>(q1) * Channels + k];
          // Between 100 and 200 with f = 65536, one half, this gives 150. The shift rounds a
          // negative product down, and the result stays between the two samples, so the cast loses
          // nothing.
          o[k] = static_cast<uint8_t>(s0 + (((s1 - s0) * f) >> 17));
        }
      } else {
        const int32_t e = last[static_cast<size_t>(i)];
        const int32_t n = e - qi + 1;
        for (int32_t k = 0; k < Channels; ++k) {
          int32_t sum = 0;
          for (int32_t x = qi; x <= e; ++x) sum += src[static_cast<size_t>(x) * Channels + k];
          o[k] = static_cast<uint8_t>(sum / n);
        }
      }
    }
    progress.Report(static_cast<int32_t>(c * y));
  }
  // From here the pass works on bytes, not pixels: work and target share a layout, so each channel
  // meets its own kind in the row above or below.
  const size_t rowBytes = static_cast<size_t>(w) * Channels;
  std::vector<int32_t> acc(rowBytes);
  for (int32_t j = 0; j < h; ++j) {
    auto* dst = static_cast<uint8_t*>(Target->GetScanLine(j));
    if (dst) {
      // Enlarging blends two neighbouring work rows with the same 17-bit weights as the columns;
      // below the last row, that row is paired with itself.
      if (b > 1.0) {
        const long double pos = static_cast<long double>(j) / b;
        const int32_t r = std::clamp(TruncLD(pos), 0, H - 1);
        const int32_t f = TruncLD((pos - r) * kFracOne);
        const auto* r0 = static_cast<const uint8_t*>(work.GetScanline(r));
        const auto* r1 = static_cast<const uint8_t*>(work.GetScanline(std::min(r + 1, H - 1)));
        for (size_t x = 0; x < rowBytes; ++x) dst[x] = static_cast<uint8_t>(r0[x] + (((r1[x] - r0[x]) * f) >> 17));
      } else {
        // Reducing averages an inclusive range of work rows that shares its border row with the
        // next range. With H = 8 and h = 4, target row 1 averages rows 2, 3 and 4.
        const int32_t r0 = std::clamp(TruncLD(static_cast<long double>(j) / b), 0, H - 1);
        const int32_t r1 = std::clamp(TruncLD(static_cast<long double>(std::min(j + 1, h - 1)) / b), r0, H - 1);
        std::fill(acc.begin(), acc.end(), 0);
        for (int32_t r = r0; r <= r1; ++r) {
          const auto* row = static_cast<const uint8_t*>(work.GetScanline(r));
          for (size_t x = 0; x < rowBytes; ++x) acc[x] += row[x];
        }
        // The row count is the same across the whole target row, so one divisor serves all its
        // bytes.
        const TByteMeanDivisor d(r1 - r0 + 1);
        for (size_t x = 0; x < rowBytes; ++x) dst[x] = d(acc[x]);
      }
    }
    // Continues the count after the H rows of the first pass, so the percentage doesn't fall back.
    progress.Report(static_cast<int32_t>(c * (H + j)));
  }
}

}  // namespace

// ---------------------------------------------------------------------------

void IEStretchNearest(TIEBaseBitmap* Source, TIEBaseBitmap* Target, TObject* Sender,
                      const TIEProgressEvent& OnProgress) {
  if (!Source || !Target) return;
  const int32_t w = Target->Width(), h = Target->Height();
  if (w <= 0 || h <= 0) return;
  const int32_t W = Source->Width(), H = Source->Height();
  if (W <= 0 || H <= 0) return;
  const int32_t bits = Source->BitCount();
  // A target of another layout would be written past its rows.
  if (Target->BitCount() != bits || bits <= 0) return;
  TAccessGuard guard(Source, Target);
  // The column positions are the same for each row, so they are worked out once; row positions
  // follow the same rule inside the loop.
  const std::vector<int32_t> cols = PositionTable(w, static_cast<double>(W) / w, W);
  const double rowRatio = static_cast<double>(H) / h;
  // Comes out as 0 for 1-bit images, which is why the loop tests bits before it looks at bpp.
  const size_t bpp = static_cast<size_t>(bits / 8);
  TProgress progress(OnProgress, Sender, true);
  for (int32_t j = 0; j < h; ++j) {
    const int32_t sy = std::clamp(TruncLD(static_cast<long double>(j) * rowRatio), 0, H - 1);
    const auto* src = static_cast<const uint8_t*>(Source->GetScanLine(sy));
    auto* dst = static_cast<uint8_t*>(Target->GetScanLine(j));
    if (src && dst) {
      if (bits == 1) {
        // Pixels share bytes here, so they are moved bit by bit rather than copied.
        for (int32_t i = 0; i < w; ++i) IESetBit(dst, i, IEGetBit(src, cols[static_cast<size_t>(i)]));
      } else if (bpp == 3) {
        for (int32_t i = 0; i < w; ++i)
          std::memcpy(dst + 3 * static_cast<size_t>(i), src + 3 * static_cast<size_t>(cols[static_cast<size_t>(i)]), 3);
      } else if (bpp == 1) {
        for (int32_t i = 0; i < w; ++i) dst[i] = src[cols[static_cast<size_t>(i)]];
      } else {
        for (int32_t i = 0; i < w; ++i)
          std::memcpy(dst + bpp * static_cast<size_t>(i), src + bpp * static_cast<size_t>(cols[static_cast<size_t>(i)]),
                      bpp);
      }
    }
    progress.Report(static_cast<int32_t>(j * 100 / (h + 0.5)));
  }
  // The loop copied palette indices, not colours, so the target needs the same palette to show the
  // same image.
  if (Source->PixelFormat() == ie8p) Source->CopyPaletteTo(Target);
}

// Fixes the channel count at 3. The null test belongs here because FastLinear dereferences both
// bitmaps at once.
void IEResampleFastLinear24(TIEBaseBitmap* Source, TIEBaseBitmap* Target, TObject* Sender,
                            const TIEProgressEvent& OnProgress) {
  if (!Source || !Target) return;
  FastLinear(Source, Target, 3, Sender, OnProgress);
}

// Blends the bytes as plain intensities and looks up no palette, so the values must be ones that
// can be averaged, such as grey levels.
void IEResampleFastLinear8(TIEBaseBitmap* Source, TIEBaseBitmap* Target, TObject* Sender,
                           const TIEProgressEvent& OnProgress) {
  if (!Source || !Target) return;
  FastLinear(Source, Target, 1, Sender, OnProgress);
}

// Chooses a route by filter: linear for three filters, projection for two, nearest for rfNone, and
// the kernel resampler for the rest. Except for the projections and a nearest copy to ie1g, the
// resampling routes write grey into a 24-bit target.
void IEResample1Bit(TIEBitmap* Source, TIEBitmap* Target, TResampleFilter Filter) {
  if (!Source || !Target || Source->PixelFormat() != ie1g) return;
  switch (Filter) {
    case rfFastLinear:
    case rfBilinear:
    case rfBicubic: IEResample1BitLinear(Source, Target); return;
    case rfProjectBW: IEProject1Bit(Source, Target, true); return;
    case rfProjectWB: IEProject1Bit(Source, Target, false); return;
    default: break;
  }
  const int32_t W = Source->Width(), H = Source->Height(), w = Target->Width(), h = Target->Height();
  if (W <= 0 || H <= 0 || w <= 0 || h <= 0) return;
  if (Filter == rfNone) {
    // A 1-bit target can take the bits as they are; a 24-bit one needs each bit expanded, which
    // the loop below does with the same positions.
    if (Target->PixelFormat() == ie1g) {
      IEStretchNearest(Source, Target);
      return;
    }
    if (Target->BitCount() != 24) return;
    TAccessGuard guard(Source, Target);
    const std::vector<int32_t> cols = PositionTable(w, static_cast<double>(W) / w, W);
    const double rowRatio = static_cast<double>(H) / h;
    for (int32_t j = 0; j < h; ++j) {
      const auto* src = static_cast<const uint8_t*>(
          Source->GetScanLine(std::clamp(TruncLD(static_cast<long double>(j) * rowRatio), 0, H - 1)));
      auto* dst = static_cast<uint8_t*>(Target->GetScanLine(j));
      if (!src || !dst) continue;
      for (int32_t i = 0; i < w; ++i)
        std::memset(dst + 3 * static_cast<size_t>(i), IEGetBit(src, cols[static_cast<size_t>(i)]) ? 255 : 0, 3);
    }
    return;
  }
  if (Target->BitCount() != 24) return;
  // A source of one pixel has no neighbours to weigh, so the target is filled from it without
  // running the kernel.
  if (W < 2 && H < 2) {
    FillFromSinglePixel(Source, Target);
    return;
  }
  TAccessGuard guard(Source, Target);
  TKernelJob job;
  job.SrcWidth = W;
  job.SrcHeight = H;
  job.DstWidth = w;
  job.DstHeight = h;
  // The bits are resampled as a single grey channel, and PutDstRow triples the result, since the
  // three channels would be equal anyway.
  job.Channels = 1;
  job.Filter = Filter;
  job.MaxThreads = 1;
  // Expands a row of bits to bytes of 0 or 255 in scratch, which must hold W bytes. A missing row
  // is delivered as zeros, that is, black.
  job.GetSrcRow = [Source, W](int32_t y, uint8_t* scratch) -> const uint8_t* {
    const auto* row = static_cast<const uint8_t*>(Source->GetScanLine(y));
    if (!row) {
      std::memset(scratch, 0, static_cast<size_t>(W));
      return scratch;
    }
    for (int32_t x = 0; x < W; ++x) scratch[x] = IEGetBit(row, x) ? 255 : 0;
    return scratch;
  };
  job.PutDstRow = [Target, w](int32_t y, const uint8_t* data) {
    auto* row = static_cast<uint8_t*>(Target->GetScanLine(y));
    if (!row) return;
    for (int32_t x = 0; x < w; ++x) std::memset(row + 3 * static_cast<size_t>(x), data[x], 3);
  };
  KernelResample(job);
}

// When both axes shrink, the work goes to the area average of IEProject1BitToGray. Otherwise two
// passes blend neighbouring samples, columns first, and an axis that shrinks alone is sampled that
// way too.
void IEResample1BitLinear(TIEBitmap* Source, TIEBitmap* Target, TObject* Sender, const TIEProgressEvent& OnProgress) {
  if (!Source || !Target || Source->PixelFormat() != ie1g) return;
  const int32_t W = Source->Width(), H = Source->Height(), w = Target->Width(), h = Target->Height();
  if (W <= 0 || H <= 0 || w <= 0 || h <= 0) return;
  const double a = static_cast<double>(w) / W;
  const double b = static_cast<double>(h) / H;
  if (a == 1.0 && b == 1.0) {
    Target->Assign(Source);
    return;
  }
  if (a < 1.0 && b < 1.0) {
    // The corners are inclusive, hence W - 1 and H - 1. This path checks the target depth itself
    // and reports no progress.
    IEProject1BitToGray(Source, 0, 0, W - 1, H - 1, Target);
    return;
  }
  if (Target->BitCount() != 24) return;
  TAccessGuard guard(Source, Target);
  std::vector<int32_t> q(static_cast<size_t>(w)), frac(static_cast<size_t>(w));
  for (int32_t i = 0; i < w; ++i) {
    const long double pos = static_cast<long double>(i) / a;
    q[static_cast<size_t>(i)] = std::clamp(TruncLD(pos), 0, W - 1);
    frac[static_cast<size_t>(i)] = TruncLD((pos - q[static_cast<size_t>(i)]) * kFracOne);
  }
  // One grey byte per pixel is enough in between: the three channels agree.
  TIEWorkBitmap work(w, H, 8);
  if (!work.Bits()) throw EOutOfMemory("Out of memory");
  const double c = 100.0 / (H + h + 0.5);
  TProgress progress(OnProgress, Sender, false);
  for (int32_t y = 0; y < H; ++y) {
    const auto* src = static_cast<const uint8_t*>(Source->GetScanLine(y));
    auto* dst = static_cast<uint8_t*>(work.GetScanline(y));
    if (src) {
      for (int32_t i = 0; i < w; ++i) {
        const int32_t qi = q[static_cast<size_t>(i)];
        const int32_t s0 = IEGetBit(src, qi) ? 255 : 0;
        const int32_t s1 = IEGetBit(src, std::min(qi + 1, W - 1)) ? 255 : 0;
        // A quarter of the way from black to white, f = 32768, gives 63; the same step from white
        // to black gives 191, as the shift rounds the negative product down.
        dst[i] = static_cast<uint8_t>(s0 + (((s1 - s0) * frac[static_cast<size_t>(i)]) >> 17));
      }
    }
    progress.Report(static_cast<int32_t>(c * y));
  }
  for (int32_t j = 0; j < h; ++j) {
    auto* dst = static_cast<uint8_t*>(Target->GetScanLine(j));
    if (dst) {
      const long double pos = static_cast<long double>(j) / b;
      const int32_t r = std::clamp(TruncLD(pos), 0, H - 1);
      const int32_t f = TruncLD((pos - r) * kFracOne);
      const auto* r0 = static_cast<const uint8_t*>(work.GetScanline(r));
      const auto* r1 = static_cast<const uint8_t*>(work.GetScanline(std::min(r + 1, H - 1)));
      for (int32_t x = 0; x < w; ++x)
        std::memset(dst + 3 * static_cast<size_t>(x), static_cast<uint8_t>(r0[x] + (((r1[x] - r0[x]) * f) >> 17)), 3);
    }
    progress.Report(static_cast<int32_t>(c * (H + j)));
  }
}

// Each target pixel becomes the share of set bits in its source cell, scaled to 0 .. 255. Counting
// bits per column and turning the counts into prefix sums makes a cell cost two lookups, however
// wide it is.
void IEProject1BitToGray(TIEBaseBitmap* Source, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIEBaseBitmap* Target) {
  if (!Source || !Target) return;
  const int32_t W = Source->Width(), H = Source->Height(), w = Target->Width(), h = Target->Height();
  if (W <= 0 || H <= 0 || w <= 0 || h <= 0) return;
  if (Source->BitCount() != 1 || Target->BitCount() != 24) return;
  if (x2 < x1 || y2 < y1) return;
  TAccessGuard guard(Source, Target);
  // The corners are inclusive, hence the + 1: rows 0 to 99 onto 10 target rows give 10 source rows
  // per step.
  const double e = (static_cast<double>(y2) - y1 + 1) / h;
  const double g = (static_cast<double>(x2) - x1 + 1) / w;
  // Column cells, clamped into the source (a rectangle reaching past it reads
  // its last column).
  std::vector<int32_t> c0(static_cast<size_t>(w)), c1(static_cast<size_t>(w));
  // Cells are centred on j * g rather than starting there. With g = 10 and x1 = 0, cell 0 is cut
  // to columns 0 to 5 and cell 1 spans 5 to 15.
  for (int32_t j = 0; j < w; ++j) {
    c0[static_cast<size_t>(j)] = std::clamp(x1 + TruncLD(j * g - g / 2), 0, W - 1);
    c1[static_cast<size_t>(j)] = std::clamp(x1 + TruncLD(j * g + g / 2), c0[static_cast<size_t>(j)], W - 1);
  }
  // One slot more than the columns, so that slot 0 stays zero and a cell starting at column 0
  // needs no special case.
  std::vector<int32_t> colSum(static_cast<size_t>(W) + 1);
  // Below its centre a row cell reaches only half the whole part of e: with e = 2.5, target row 2
  // covers source rows 3 to 6.
  const double te = static_cast<double>(TruncLD(e));
  for (int32_t i = 0; i < h; ++i) {
    const int32_t ra = std::clamp(TruncLD(i * e - e / 2), 0, H - 1);
    const int32_t rb = std::clamp(TruncLD(i * e + te / 2), 0, H - 1);
    const int32_t r0 = std::clamp(y1 + ra, 0, H - 1);
    // The lower bound r0 keeps at least one row in the cell, so the division by total below can't
    // be by zero.
    const int32_t r1 = std::clamp(y1 + rb, r0, H - 1);
    // Per-column counts of set bits over the cell's rows, then prefix sums.
    std::fill(colSum.begin(), colSum.end(), 0);
    for (int32_t r = r0; r <= r1; ++r) {
      const auto* row = static_cast<const uint8_t*>(Source->GetScanLine(r));
      // A missing row adds no set bits but still counts in rows, so it darkens the cell as black
      // would.
      if (!row) continue;
      for (int32_t x = 0; x < W; ++x) colSum[static_cast<size_t>(x) + 1] += IEGetBit(row, x) ? 1 : 0;
    }
    // Runs left to right in place; afterwards slot x + 1 holds the set bits of columns 0 to x.
    for (int32_t x = 0; x < W; ++x) colSum[static_cast<size_t>(x) + 1] += colSum[static_cast<size_t>(x)];
    auto* dst = static_cast<uint8_t*>(Target->GetScanLine(i));
    if (!dst) continue;
    const int64_t rows = r1 - r0 + 1;
    for (int32_t j = 0; j < w; ++j) {
      const int32_t a0 = c0[static_cast<size_t>(j)], a1 = c1[static_cast<size_t>(j)];
      const int64_t set = colSum[static_cast<size_t>(a1) + 1] - colSum[static_cast<size_t>(a0)];
      const int64_t total = rows * (a1 - a0 + 1);
      // The 64-bit operands keep 255 * set from overflowing. A cell of 11 x 11 pixels with 60 set
      // gives 15300 / 121, truncated to 126.
      std::memset(dst + 3 * static_cast<size_t>(j), static_cast<int>(255 * set / total), 3);
    }
  }
}

namespace {

// Both projections: Hit(row, x) tells whether source pixel x of a row wins.
template <typename HitFn>
void Project(TIEBaseBitmap* Source, TIEBaseBitmap* Target, bool BlackWins, TObject* Sender,
             const TIEProgressEvent& OnProgress, HitFn Hit) {
  const int32_t W = Source->Width(), H = Source->Height();
  const int32_t w = Target->Width(), h = Target->Height();
  if (W <= 0 || H <= 0 || w <= 0 || h <= 0) return;
  // A target in another format is reallocated as 1-bit at the size it had; if that fails, nothing
  // is projected.
  if (Target->PixelFormat() != ie1g && !Target->Allocate(w, h, ie1g)) return;
  TAccessGuard guard(Source, Target);
  const std::vector<int32_t> q = PositionTable(w, static_cast<double>(W) / w, W);
  const double r = static_cast<double>(H) / h;
  std::vector<int32_t> hits(static_cast<size_t>(W) + 1);
  TProgress progress(OnProgress, Sender, false);
  for (int32_t j = 0; j < h; ++j) {
    // A target row covers the source rows from the previous row's position to its own, both
    // included, so a thin line on a border reaches both neighbours. With r = 2, row 1 reads 0 to 2
    // and row 2 reads 2 to 4; row 0 reads only source row 0.
    const int32_t r0 = j == 0 ? 0 : std::clamp(TruncLD(static_cast<long double>(r) * (j - 1)), 0, H - 1);
    const int32_t r1 = j == 0 ? 0 : std::clamp(TruncLD(static_cast<long double>(r) * j), r0, H - 1);
    std::fill(hits.begin(), hits.end(), 0);
    for (int32_t y = r0; y <= r1; ++y) {
      const auto* row = static_cast<const uint8_t*>(Source->GetScanLine(y));
      if (!row) continue;
      for (int32_t x = 0; x < W; ++x)
        if (Hit(row, x)) hits[static_cast<size_t>(x) + 1] = 1;
    }
    for (int32_t x = 0; x < W; ++x) hits[static_cast<size_t>(x) + 1] += hits[static_cast<size_t>(x)];
    auto* dst = static_cast<uint8_t*>(Target->GetScanLine(j));
    if (dst) {
      // Starts the row in the losing colour, so the loop below only has to write winners. Rounding
      // up covers a partly used last byte: 10 pixels take 2 bytes.
      std::memset(dst, BlackWins ? 0xFF : 0x00, static_cast<size_t>((w + 7) / 8));
      for (int32_t k = 0; k < w; ++k) {
        // Columns follow the same rule as the rows, from the previous position to the current one
        // inclusive.
        const int32_t a0 = k == 0 ? 0 : q[static_cast<size_t>(k) - 1];
        const int32_t a1 = k == 0 ? 0 : std::max(q[static_cast<size_t>(k)], a0);
        // The difference counts winning columns in a0 .. a1. The bit written is the winner's own:
        // 0 when black wins, 1 when white wins.
        if (hits[static_cast<size_t>(a1) + 1] - hits[static_cast<size_t>(a0)] > 0) IESetBit(dst, k, !BlackWins);
      }
    }
    progress.Report(static_cast<int32_t>(j * 100 / (h + 0.5)));
  }
}

}  // namespace

// Only the test handed to Project differs between the modes: a clear bit is black and a set bit is
// white.
void IEProject1Bit(TIEBaseBitmap* Source, TIEBaseBitmap* Target, bool BlackWins, TObject* Sender,
                   const TIEProgressEvent& OnProgress) {
  if (!Source || !Target || Source->BitCount() != 1) return;
  if (BlackWins)
    Project(Source, Target, true, Sender, OnProgress, [](const uint8_t* row, int32_t x) { return !IEGetBit(row, x); });
  else
    Project(Source, Target, false, Sender, OnProgress, [](const uint8_t* row, int32_t x) { return IEGetBit(row, x); });
}

// Thresholds and projects in one step, without a 1-bit copy of the source in between.
void IEProject24ToBW(TIEBaseBitmap* Source, TIEBaseBitmap* Target, bool BlackWins, TObject* Sender,
                     const TIEProgressEvent& OnProgress) {
  if (!Source || !Target || Source->BitCount() != 24) return;
  if (BlackWins)
    Project(Source, Target, true, Sender, OnProgress, [](const uint8_t* row, int32_t x) {
      const uint8_t* p = row + 3 * static_cast<size_t>(x);
      // All three channels must be dark. A pixel such as 0, 0, 200 passes neither this test nor
      // the white one, and so never overrides the background in either mode.
      return p[0] < 128 && p[1] < 128 && p[2] < 128;
    });
  else
    Project(Source, Target, false, Sender, OnProgress, [](const uint8_t* row, int32_t x) {
      const uint8_t* p = row + 3 * static_cast<size_t>(x);
      // Strictly above, so a channel at exactly 128 fails here as it does in the black test.
      return p[0] > 128 && p[1] > 128 && p[2] > 128;
    });
}

// Overwrites the colour only where alpha is exactly 0; partly transparent pixels keep theirs, and
// the alpha values aren't changed. Without an alpha channel the bitmap is left as it is.
void IEFillTransparentPixels(TIEBitmap* Bitmap, TRGB Color) {
  if (!Bitmap || Bitmap->PixelFormat() != ie24RGB) return;
  TIEBitmap* alpha = Bitmap->AlphaChannel();
  if (!alpha) return;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x)
      if (alpha->GetPixels_ie8(x, y) == 0) Bitmap->SetPixels_ie24RGB(x, y, Color);
  }
}

}  // namespace ie
