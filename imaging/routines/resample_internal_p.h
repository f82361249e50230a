// Pieces the resampling sources share: the kernel resampler engine, the
// access-set guard, row tables and the single-pixel fill. Private to
// imaging/routines/resample*.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "imaging/model/bitmapaccess.h"
#include "imaging/routines/resample.h"

namespace ie::resample_detail {

// Sets {iedRead} on a source and {iedWrite} on a target for the lifetime of
// the guard, then restores the previous sets.
using TAccessGuard = SourceTargetAccess;

// True when the bitmap's rows are mapped from a temporary file on access, so
// that its row addresses are short-lived and it must be reached from one
// thread only.
bool RowsMappedOnAccess(TIEBaseBitmap* Bitmap);

// The addresses of every row of a bitmap whose rows stay put (not mapped on
// access); empty when one is missing.
std::vector<uint8_t*> RowTable(TIEBaseBitmap* Bitmap);

// Number of threads for a pass of Work multiply-adds: the processor cores,
// fewer when each thread would get less than the minimum work (starting a
// thread costs about as much as a million multiply-adds), at least 1.
int32_t PassThreads(int64_t Work);
// The minimum work per thread (tests lower it to get threads on small
// pictures); 0 restores the default.
void ResampleSetMinThreadWork(int64_t Work);
// Whether 24-bit fast linear rows take the shuffling row kernels (shrinks
// with runs of at most five pixels, enlargements two outputs at a time; on
// by default; tests compare both routes).
void ResampleSetRowKernels(bool On);

// Gives every pixel of Target the one pixel of a 1 x 1 Source: bytes copied
// when both have the same bit count of 8 or more (and the palette of ie8p),
// the pixel's colour for a 24-bit target, a set or clear bit for a 1-bit one.
void FillFromSinglePixel(TIEBaseBitmap* Source, TIEBaseBitmap* Target);

// The kernel resampler of 8-bit samples (Channels per pixel: 1 or 3).
struct TKernelJob {
  int32_t SrcWidth = 0, SrcHeight = 0, DstWidth = 0, DstHeight = 0;
  int32_t Channels = 3;
  TResampleFilter Filter = rfTriangle;
  // Source rows: a table of stable addresses (threads may share it), or
  // else the callback, called on the calling thread only (the pass then runs
  // on one thread). The callback may fill and return Scratch (SrcWidth x
  // Channels bytes).
  const std::vector<uint8_t*>* SrcRows = nullptr;
  std::function<const uint8_t*(int32_t Row, uint8_t* Scratch)> GetSrcRow;
  // Target rows likewise: a table of stable addresses, or else the callback,
  // which receives each finished row (DstWidth x Channels bytes) in order.
  const std::vector<uint8_t*>* DstRows = nullptr;
  std::function<void(int32_t Row, const uint8_t* Data)> PutDstRow;
  // Source for the horizontal threads' record (may be null).
  TIEBaseBitmap* Source = nullptr;
  // Progress as the 24-bit route reports it; empty for none.
  TIEProgressEvent OnProgress;
  TObject* Sender = nullptr;
  // Upper limit of threads (1 for the single-threaded 8-bit plane).
  int32_t MaxThreads = 0x7FFFFFFF;
};
void KernelResample(const TKernelJob& Job);

// Packed contributors of one axis, the form the passes run on: for each
// target index a contiguous run of source indexes with its weights (mirrored
// duplicates folded together, which leaves every integer sum unchanged).
struct TDenseEntry {
  int32_t Start = 0;      // first source index
  int32_t Count = 0;      // source indexes in the run
  int64_t Offset = 0;     // of the first weight in Weights
  int32_t WeightSum = 0;  // sum of the stored weights
  float Inverse = 0;      // 1 / divisor when Fast
  float Bias = 0;         // divisor / 2 + 1 / 4 when Fast (see DivideFast)
  bool Fast = false;      // the float quotient is exact (see DivideFast)
  // The vector form of a horizontal 3-channel entry: Groups groups of four
  // taps in Packed from PackedOffset; 0 groups when the entry must take the
  // plain route (near the right edge, where the vector loads would pass the
  // end of the row).
  int64_t PackedOffset = 0;
  int32_t Groups = 0;
};
struct TDenseTable {
  std::vector<TDenseEntry> Entries;
  std::vector<int32_t> Weights;
  std::vector<int16_t> Packed;
};
// Divisor of the horizontal pass is WeightSum, or 256 when it is 0; of the
// vertical pass WeightSum, or a shift by 8 when it is 0. SrcLen is the
// length of the source axis.
TDenseTable MakeDenseTable(TIEContributorTable& Table, bool Horizontal, int32_t SrcLen);

// The plain routes of one row of each pass (the vector routes give the same
// bytes).
void HorizontalRow(const uint8_t* Src, uint8_t* Dst, const TDenseTable& T, int32_t Channels);
void VerticalRow(const TIEWorkBitmap& Work, const TDenseTable& T, int32_t Row, uint8_t* Dst, int32_t Bytes,
                 int32_t* Acc);

// Vector routes (AVX2), used when the processor has them and they are
// enabled. Tests turn them off to compare both routes.
bool ResampleSimdAvailable();
void ResampleSetSimdEnabled(bool Enabled);
// One 24-bit source row; entries without groups go the plain way.
void HorizontalRowSimd3(const uint8_t* Src, uint8_t* Dst, const TDenseTable& T);
// Sum over Count rows of Weights[t] x Rows[t][x], divided (Fast entries only).
void VerticalRowSimd(const uint8_t* const* Rows, const int32_t* Weights, int32_t Count, float Bias, float Inverse,
                     uint8_t* Dst, int32_t Bytes);

// Sum / Divisor rounded to the nearest integer (halves up), clamped to
// 0..255: the weighted mean of the samples, neither darker nor lighter. A
// quotient truncated instead lost half a level on average in each pass.
inline uint8_t DivideRounded(int64_t Sum, int64_t Divisor) {
  if (Divisor < 0) Sum = -Sum, Divisor = -Divisor;
  const int64_t n = 2 * Sum + Divisor, d = 2 * Divisor;
  const int64_t q = n >= 0 ? n / d : -((-n + d - 1) / d);
  return static_cast<uint8_t>(q < 0 ? 0 : q > 255 ? 255 : q);
}

// DivideRounded(Sum, Divisor) by the float route, Bias being Divisor / 2 +
// 1 / 4 and Inverse 1 / Divisor: (Sum + Bias) x Inverse is (2 Sum + Divisor
// + 1/2) / (2 Divisor), whose integer part is the rounded quotient. Exact
// when 0 < Divisor < 4096 and |Sum| < 2^22: Sum + Bias is held exactly, and
// the quotient stays at least 0.5 / (2 Divisor) away from every integer,
// more than the float error below 256 (above it the result is 255 anyway).
// The sum is taken before the product, so no fused multiply-add changes it.
inline uint8_t DivideFast(int32_t Sum, float Bias, float Inverse) {
  float q = (static_cast<float>(Sum) + Bias) * Inverse;
  if (q < 0.0f) q = 0.0f;
  if (q > 255.0f) q = 255.0f;
  return static_cast<uint8_t>(static_cast<int32_t>(q));
}

// One 24-bit target pixel of the horizontal pass by the plain route.
inline void HorizontalPixel3(const uint8_t* Src, const TDenseTable& T, const TDenseEntry& e, uint8_t* o) {
  const int32_t* w = T.Weights.data() + e.Offset;
  const uint8_t* p = Src + 3 * static_cast<int64_t>(e.Start);
  int32_t b = 0, g = 0, r = 0;
  for (int32_t t = 0; t < e.Count; ++t, p += 3) {
    b += w[t] * p[0];
    g += w[t] * p[1];
    r += w[t] * p[2];
  }
  if (e.Fast) {
    o[0] = DivideFast(b, e.Bias, e.Inverse);
    o[1] = DivideFast(g, e.Bias, e.Inverse);
    o[2] = DivideFast(r, e.Bias, e.Inverse);
  } else {
    // Rounded division by the weight sum (256 when it is 0), clamped.
    const int32_t d = e.WeightSum == 0 ? 256 : e.WeightSum;
    o[0] = DivideRounded(b, d);
    o[1] = DivideRounded(g, d);
    o[2] = DivideRounded(r, d);
  }
}

}  // namespace ie::resample_detail
