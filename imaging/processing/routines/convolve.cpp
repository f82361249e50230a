#include "imaging/processing/routines/convolve.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "imaging/model/bitmapaccess.h"
#include "imaging/model/threadpool.h"
#include "imaging/processing/routines/pixelhelpers.h"
#include "platform/core/sysutils.h"

namespace ie {

namespace {

// Channel values of an output row are summed in runs of this many, so the
// sums of a run stay in the first-level cache while every kernel tap adds
// to them.
constexpr int32_t kRun = 1536;

}  // namespace

void IEConvolve(TIEBitmap* Bitmap, std::span<const double> kernel, int32_t kWidth, int32_t kHeight, double factor,
                int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() != ie24RGB || factor == 0) return;
  if (kWidth < 1 || kHeight < 1 || kWidth % 2 == 0 || kHeight % 2 == 0) return;
  const int64_t ksize = static_cast<int64_t>(kWidth) * kHeight;
  if (static_cast<int64_t>(kernel.size()) < ksize) return;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  const int32_t lastX = std::min(x2, W) - 1, lastY = std::min(y2, H) - 1;
  if (lastX < x1 || lastY < y1) return;
  const int32_t rw = lastX - x1 + 1, rh = lastY - y1 + 1;
  AccessScope access(Bitmap, TIEDataAccess{iedRead, iedWrite});
  const int32_t hw = kWidth / 2, hh = kHeight / 2;

  // Rows living in a temporary file are mapped one at a time on one thread;
  // rows in memory are reached through their addresses from any band.
  const bool inFile = Bitmap->Location() == ieFile;
  const int32_t threads = inFile ? 1 : IEBandThreads(static_cast<int64_t>(rw) * rh * ksize * 3);
  std::vector<uint8_t*> rows;
  if (!inFile) {
    rows.resize(static_cast<size_t>(H));
    for (int32_t r = 0; r < H; ++r) rows[static_cast<size_t>(r)] = static_cast<uint8_t*>(Bitmap->GetScanLine(r));
  }

  // An unchanging copy of the source rows the rectangle reads (clamped
  // rows included): bands read it and write their own rows of the bitmap.
  const size_t stride = static_cast<size_t>(W) * 3;
  const int32_t srcFirst = std::max(y1 - hh, 0), srcLast = std::min(lastY + hh, H - 1);
  const int32_t srcCount = srcLast - srcFirst + 1;
  const auto src = std::make_unique_for_overwrite<uint8_t[]>(stride * static_cast<size_t>(srcCount));
  IERunBands(srcCount, inFile ? 1 : IEBandThreads(static_cast<int64_t>(srcCount) * W), [&](int32_t First, int32_t Count) {
    for (int32_t r = First; r < First + Count; ++r) {
      const int32_t y = srcFirst + r;
      std::memcpy(src.get() + stride * static_cast<size_t>(r), inFile ? Bitmap->GetRow(y) : rows[static_cast<size_t>(y)],
                  stride);
      if (inFile) Bitmap->FreeRow(y);
    }
  });

  // Column of each kernel column for every output column, clamped.
  std::vector<int32_t> colIndex(static_cast<size_t>(rw) * static_cast<size_t>(kWidth));
  for (int32_t x = 0; x < rw; ++x)
    for (int32_t c = 0; c < kWidth; ++c)
      colIndex[static_cast<size_t>(x) * static_cast<size_t>(kWidth) + static_cast<size_t>(c)] =
          3 * std::clamp(x1 + x + c - hw, 0, W - 1);
  // Output columns whose window lies inside the bitmap.
  const int32_t inFirst = std::clamp(hw - x1, 0, rw), inLast = std::clamp(W - 1 - hw - x1, inFirst - 1, rw - 1);

  const std::thread::id caller = std::this_thread::get_id();
  IERunBands(rh, threads, [&](int32_t First, int32_t Count) {
    const bool reporter = OnProgress && std::this_thread::get_id() == caller;
    std::vector<const uint8_t*> krow(static_cast<size_t>(kHeight));
    // The sums of one output row, three channels a pixel. Each sum adds the
    // taps in kernel order starting from 0, whatever the loop layout.
    std::vector<double> sum(static_cast<size_t>(rw) * 3);
    std::vector<uint8_t> line(static_cast<size_t>(rw) * 3);
    int32_t last = -1;
    for (int32_t d = First; d < First + Count; ++d) {
      const int32_t y = y1 + d;
      for (int32_t r = 0; r < kHeight; ++r)
        krow[static_cast<size_t>(r)] =
            src.get() + stride * static_cast<size_t>(std::clamp(y + r - hh, 0, H - 1) - srcFirst);
      std::fill(sum.begin(), sum.end(), 0.0);
      // Columns with the window inside the bitmap: tap by tap over runs of
      // consecutive channel values.
      const int32_t from = inFirst * 3, to = (inLast + 1) * 3;
      for (int32_t i0 = from; i0 < to; i0 += kRun) {
        const int32_t n = std::min(kRun, to - i0);
        double* acc = sum.data() + i0;
        const double* k = kernel.data();
        for (int32_t r = 0; r < kHeight; ++r) {
          const uint8_t* p = krow[static_cast<size_t>(r)] + static_cast<size_t>(x1 - hw) * 3 + i0;
          for (int32_t c = 0; c < kWidth; ++c, ++k, p += 3) {
            const double kv = *k;
            for (int32_t i = 0; i < n; ++i) acc[i] += p[i] * kv;
          }
        }
      }
      // Columns near the left and right edges, with clamped columns.
      for (int32_t x = 0; x < rw; ++x) {
        if (x == inFirst && inLast >= inFirst) x = inLast + 1;
        if (x >= rw) break;
        double* acc = sum.data() + static_cast<size_t>(x) * 3;
        const double* k = kernel.data();
        const int32_t* ci = colIndex.data() + static_cast<size_t>(x) * static_cast<size_t>(kWidth);
        for (int32_t r = 0; r < kHeight; ++r) {
          const uint8_t* row = krow[static_cast<size_t>(r)];
          for (int32_t c = 0; c < kWidth; ++c, ++k) {
            const uint8_t* p = row + ci[c];
            acc[0] += p[0] * *k;
            acc[1] += p[1] * *k;
            acc[2] += p[2] * *k;
          }
        }
      }
      for (size_t i = 0; i < line.size(); ++i) line[i] = IERoundClampByte(factor * sum[i]);
      uint8_t* dst = inFile ? static_cast<uint8_t*>(Bitmap->GetRow(y)) : rows[static_cast<size_t>(y)];
      std::memcpy(dst + static_cast<size_t>(x1) * 3, line.data(), line.size());
      if (inFile) Bitmap->FreeRow(y);
      if (reporter) {
        // A band of one row has nothing to divide by: it is done at once.
        const int32_t span = Count - 1;
        const int32_t p = span > 0 ? static_cast<int32_t>(static_cast<int64_t>(d - First) * 100 / span) : 100;
        if (p != last) {
          last = p;
          OnProgress(Sender, p);
        }
      }
    }
  });
}

}  // namespace ie
