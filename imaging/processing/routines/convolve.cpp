#include "imaging/processing/routines/convolve.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "imaging/model/bitmapaccess.h"
#include "imaging/model/threadpool.h"
#include "platform/core/sysutils.h"

namespace ie {

namespace {

inline uint8_t ToByte(double v) {
  if (!(v > 0)) return 0;  // also NaN
  if (v >= 255) return 255;
  return static_cast<uint8_t>(Round(v));
}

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

  // An unchanging copy of the source rows: bands read it while their
  // results go to a separate buffer, written back after the join.
  const size_t stride = static_cast<size_t>(W) * 3;
  std::vector<uint8_t> src(stride * static_cast<size_t>(H));
  for (int32_t r = 0; r < H; ++r) {
    std::memcpy(src.data() + stride * static_cast<size_t>(r), Bitmap->GetRow(r), stride);
    Bitmap->FreeRow(r);
  }
  std::vector<uint8_t> out(static_cast<size_t>(rw) * 3 * static_cast<size_t>(rh));

  // Column of each kernel column for every output column, clamped.
  std::vector<int32_t> colIndex(static_cast<size_t>(rw) * static_cast<size_t>(kWidth));
  for (int32_t x = 0; x < rw; ++x)
    for (int32_t c = 0; c < kWidth; ++c)
      colIndex[static_cast<size_t>(x) * static_cast<size_t>(kWidth) + static_cast<size_t>(c)] =
          3 * std::clamp(x1 + x + c - hw, 0, W - 1);
  // Output columns whose window lies inside the bitmap.
  const int32_t inFirst = std::clamp(hw - x1, 0, rw), inLast = std::clamp(W - 1 - hw - x1, inFirst - 1, rw - 1);

  const int32_t threads = Bitmap->Location() == ieFile ? 1 : IEBandThreads(static_cast<int64_t>(rw) * rh * ksize * 3);
  const std::thread::id caller = std::this_thread::get_id();
  IERunBands(rh, threads, [&](int32_t First, int32_t Count) {
    const bool reporter = OnProgress && std::this_thread::get_id() == caller;
    std::vector<const uint8_t*> krow(static_cast<size_t>(kHeight));
    int32_t last = -1;
    for (int32_t d = First; d < First + Count; ++d) {
      const int32_t y = y1 + d;
      for (int32_t r = 0; r < kHeight; ++r)
        krow[static_cast<size_t>(r)] = src.data() + stride * static_cast<size_t>(std::clamp(y + r - hh, 0, H - 1));
      uint8_t* o = out.data() + static_cast<size_t>(d) * static_cast<size_t>(rw) * 3;
      for (int32_t x = 0; x < rw; ++x, o += 3) {
        double sr = 0, sg = 0, sb = 0;
        const double* k = kernel.data();
        if (x >= inFirst && x <= inLast) {
          const size_t base = static_cast<size_t>(x1 + x - hw) * 3;
          for (int32_t r = 0; r < kHeight; ++r) {
            const uint8_t* p = krow[static_cast<size_t>(r)] + base;
            for (int32_t c = 0; c < kWidth; ++c, ++k, p += 3) {
              sb += p[0] * *k;
              sg += p[1] * *k;
              sr += p[2] * *k;
            }
          }
        } else {
          const int32_t* ci = colIndex.data() + static_cast<size_t>(x) * static_cast<size_t>(kWidth);
          for (int32_t r = 0; r < kHeight; ++r) {
            const uint8_t* row = krow[static_cast<size_t>(r)];
            for (int32_t c = 0; c < kWidth; ++c, ++k) {
              const uint8_t* p = row + ci[c];
              sb += p[0] * *k;
              sg += p[1] * *k;
              sr += p[2] * *k;
            }
          }
        }
        o[0] = ToByte(factor * sb);
        o[1] = ToByte(factor * sg);
        o[2] = ToByte(factor * sr);
      }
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

  for (int32_t d = 0; d < rh; ++d) {
    auto* row = static_cast<uint8_t*>(Bitmap->GetRow(y1 + d));
    std::memcpy(row + static_cast<size_t>(x1) * 3, out.data() + static_cast<size_t>(d) * static_cast<size_t>(rw) * 3,
                static_cast<size_t>(rw) * 3);
    Bitmap->FreeRow(y1 + d);
  }
}

}  // namespace ie
