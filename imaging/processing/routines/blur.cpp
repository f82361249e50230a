#include "imaging/processing/routines/blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace ie {

namespace {

// One pass over Count pixels of C bytes, Source and Dest with strides in
// bytes between pixels (Dest separate from Source).
template <int C>
void GaussLine(const TIEGaussKernel& K, const uint8_t* Source, int64_t sstep, uint8_t* Dest, int64_t dstep,
               int32_t Count) {
  const int32_t r = K.r;
  const int32_t* w = K.w + 100;
  for (int32_t x = 0; x < Count; ++x) {
    uint32_t acc[C];
    for (int c = 0; c < C; ++c) acc[c] = 0x8000;
    if (x - r >= 0 && x + r < Count) {
      const uint8_t* s = Source + static_cast<int64_t>(x - r) * sstep;
      for (int32_t k = -r; k <= r; ++k, s += sstep) {
        const uint32_t wk = static_cast<uint32_t>(w[k]);
        for (int c = 0; c < C; ++c) acc[c] += wk * s[c];
      }
    } else {
      for (int32_t k = -r; k <= r; ++k) {
        const int32_t p = std::clamp(x + k, 0, Count - 1);
        const uint8_t* s = Source + static_cast<int64_t>(p) * sstep;
        const uint32_t wk = static_cast<uint32_t>(w[k]);
        for (int c = 0; c < C; ++c) acc[c] += wk * s[c];
      }
    }
    uint8_t* d = Dest + static_cast<int64_t>(x) * dstep;
    for (int c = 0; c < C; ++c) d[c] = static_cast<uint8_t>(acc[c] >> 16);
  }
}

// The same pass for a contiguous line, summed tap by tap over the whole line
// (the sums are the same integers, in an order the compiler can vectorise).
// Pad and Acc are scratch buffers kept by the caller.
template <int C>
void GaussLineContiguous(const TIEGaussKernel& K, const uint8_t* Source, uint8_t* Dest, int32_t Count,
                         std::vector<uint8_t>& Pad, std::vector<uint32_t>& Acc) {
  const int32_t r = K.r;
  const int64_t n = static_cast<int64_t>(Count) * C;
  Pad.resize(static_cast<size_t>(n + 2 * static_cast<int64_t>(r) * C));
  Acc.assign(static_cast<size_t>(n), 0x8000u);
  // The border pixels repeated r times on each side.
  for (int32_t i = 0; i < r; ++i) {
    std::memcpy(Pad.data() + static_cast<int64_t>(i) * C, Source, C);
    std::memcpy(Pad.data() + n + static_cast<int64_t>(r + i) * C, Source + n - C, C);
  }
  std::memcpy(Pad.data() + static_cast<int64_t>(r) * C, Source, static_cast<size_t>(n));
  uint32_t* acc = Acc.data();
  for (int32_t k = -r; k <= r; ++k) {
    const uint32_t wk = static_cast<uint32_t>(K.w[100 + k]);
    if (wk == 0) continue;
    const uint8_t* s = Pad.data() + static_cast<int64_t>(k + r) * C;
    for (int64_t i = 0; i < n; ++i) acc[i] += wk * s[i];
  }
  for (int64_t i = 0; i < n; ++i) Dest[i] = static_cast<uint8_t>(acc[i] >> 16);
}

// Every row of a bitmap held at once, with read and write access.
class HeldRows {
 public:
  explicit HeldRows(TIEBitmap* b) : b_(b), saved_(b->Access()) {
    b_->SetAccess(TIEDataAccess{iedRead, iedWrite});
    rows_.resize(static_cast<size_t>(b_->Height()));
    for (int32_t r = 0; r < b_->Height(); ++r) rows_[static_cast<size_t>(r)] = static_cast<uint8_t*>(b_->GetRow(r));
  }
  ~HeldRows() {
    for (size_t r = rows_.size(); r-- > 0;) b_->FreeRow(static_cast<int32_t>(r));
    b_->SetAccess(saved_);
  }
  HeldRows(const HeldRows&) = delete;
  HeldRows& operator=(const HeldRows&) = delete;
  uint8_t* operator[](int32_t r) const { return rows_[static_cast<size_t>(r)]; }
  bool ok() const {
    return std::all_of(rows_.begin(), rows_.end(), [](uint8_t* p) { return p != nullptr; });
  }

 private:
  TIEBitmap* b_;
  TIEDataAccess saved_;
  std::vector<uint8_t*> rows_;
};

// Blurs the rectangle of w x h pixels at (x0, y0): each row over its w
// pixels, then each column over its h pixels. afterRow(d) and afterColumn(c)
// run after row d and column c, in order.
template <int C, typename RowDone, typename ColDone>
void BlurRect(TIEBitmap* B, int32_t x0, int32_t y0, int32_t w, int32_t h, const TIEGaussKernel& K, RowDone afterRow,
              ColDone afterColumn) {
  HeldRows rows(B);
  if (!rows.ok()) return;
  std::vector<uint8_t> line(static_cast<size_t>(w) * C), pad;
  std::vector<uint32_t> lineAcc;
  for (int32_t d = 0; d < h; ++d) {
    uint8_t* row = rows[y0 + d] + static_cast<int64_t>(x0) * C;
    GaussLineContiguous<C>(K, row, line.data(), w, pad, lineAcc);
    std::memcpy(row, line.data(), static_cast<size_t>(w) * C);
    afterRow(d);
  }
  // Columns in blocks: each block's rows are read along short contiguous
  // runs, with the same sums as one column at a time.
  constexpr int32_t kBlock = 64;
  const int32_t r = K.r;
  const int32_t* wt = K.w + 100;
  std::vector<uint8_t> out(static_cast<size_t>(h) * kBlock * C);
  std::vector<uint32_t> acc(static_cast<size_t>(kBlock) * C);
  for (int32_t c0 = 0; c0 < w; c0 += kBlock) {
    const int32_t bw = std::min(kBlock, w - c0);
    const int32_t n = bw * C;
    const int64_t off = static_cast<int64_t>(x0 + c0) * C;
    for (int32_t y = 0; y < h; ++y) {
      std::fill(acc.begin(), acc.begin() + n, 0x8000u);
      for (int32_t k = -r; k <= r; ++k) {
        const int32_t p = std::clamp(y + k, 0, h - 1);
        const uint8_t* s = rows[y0 + p] + off;
        const uint32_t wk = static_cast<uint32_t>(wt[k]);
        if (wk == 0) continue;
        for (int32_t i = 0; i < n; ++i) acc[static_cast<size_t>(i)] += wk * s[i];
      }
      uint8_t* o = out.data() + static_cast<int64_t>(y) * n;
      for (int32_t i = 0; i < n; ++i) o[i] = static_cast<uint8_t>(acc[static_cast<size_t>(i)] >> 16);
    }
    for (int32_t y = 0; y < h; ++y)
      std::memcpy(rows[y0 + y] + off, out.data() + static_cast<int64_t>(y) * n, static_cast<size_t>(n));
    for (int32_t c = c0; c < c0 + bw; ++c) afterColumn(c);
  }
}

}  // namespace

void IEBuildGaussianKernel(TIEGaussKernel& Kernel, double sigma) {
  if (!(sigma > 0) || !std::isfinite(sigma)) {
    // No spread: the pixel itself.
    Kernel = TIEGaussKernel{};
    Kernel.r = 1;
    Kernel.g[100] = 1;
    Kernel.w[100] = 65536;
    return;
  }
  double S = 0;
  for (int k = -100; k <= 100; ++k) {
    const double q = k / sigma;
    Kernel.g[k + 100] = std::exp(-q * q / 2);
    S += Kernel.g[k + 100];
  }
  for (int k = -100; k <= 100; ++k)
    Kernel.w[k + 100] = static_cast<int32_t>(std::nearbyint(Kernel.g[k + 100] * 65536 / S));
  int r = 100;
  while (r > 1 && Kernel.w[100 + r] == 0 && Kernel.w[100 - r] == 0) --r;
  Kernel.r = static_cast<uint8_t>(r);
}

void IEGaussianRow24(const TIEGaussKernel& Kernel, const uint8_t* Source, uint8_t* Dest, int32_t Count) {
  if (Count > 0) GaussLine<3>(Kernel, Source, 3, Dest, 3, Count);
}

void IEGaussianRow8(const TIEGaussKernel& Kernel, const uint8_t* Source, uint8_t* Dest, int32_t Count) {
  if (Count > 0) GaussLine<1>(Kernel, Source, 1, Dest, 1, Count);
}

void IEGaussianBlur(TIEBitmap* Bitmap, double radius, const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap || Bitmap->IsEmpty() || !(radius > 0)) return;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  if (pf != ie8g && pf != ie24RGB) return;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  const double per = 100.0 / (static_cast<double>(H) + W);
  TIEGaussKernel K;
  IEBuildGaussianKernel(K, radius);
  auto afterRow = [&](int32_t d) {
    if (OnProgress) OnProgress(Sender, static_cast<int32_t>(d * per));
  };
  auto afterCol = [&](int32_t c) {
    if (OnProgress) OnProgress(Sender, static_cast<int32_t>((static_cast<double>(H) + c) * per));
  };
  if (pf == ie24RGB)
    BlurRect<3>(Bitmap, 0, 0, W, H, K, afterRow, afterCol);
  else
    BlurRect<1>(Bitmap, 0, 0, W, H, K, afterRow, afterCol);
}

void IEBlurGray8(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double radius) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() != ie8g || !(radius > 0)) return;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  x1 = std::clamp(x1, 0, W - 1);
  x2 = std::clamp(x2, 0, W - 1);
  y1 = std::clamp(y1, 0, H - 1);
  y2 = std::clamp(y2, 0, H - 1);
  if (x2 < x1 || y2 < y1) return;
  TIEGaussKernel K;
  IEBuildGaussianKernel(K, radius);
  BlurRect<1>(Bitmap, x1, y1, x2 - x1 + 1, y2 - y1 + 1, K, [](int32_t) {}, [](int32_t) {});
}

}  // namespace ie
