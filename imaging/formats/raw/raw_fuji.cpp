// Straightening a Fuji SuperCCD picture: the sensor's pixels sit on a grid
// turned by 45 degrees; they are moved to a square grid and the gaps filled
// with the mean of their four neighbours.
#include <cstring>
#include <vector>

#include "imaging/formats/codecframe.h"
#include "imaging/formats/raw/raw.h"

namespace ie {

namespace {

// Works in two passes: source pixels go into a packed N-wide grid of diagonals, then each diagonal
// is spread over 2N columns. B is replaced only at the end, so a false return leaves it untouched.
template <class T>
bool Unrotate(TIEBitmap* B) {
  const int64_t W = B->Width(), H = B->Height();
  auto px = [&](int64_t y, int64_t x) { return static_cast<T*>(B->ScanLine(static_cast<int32_t>(y))) + 3 * x; };
  auto black = [](const T* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0; };
  // The first row's outermost pixels that are not pure black set the geometry; L stays -1 if the
  // row is all black.
  int64_t L = -1, R = 0;
  for (int64_t x = 0; x < W && L < 0; ++x)
    if (!black(px(0, x))) L = x;
  for (int64_t x = W - 1; x >= 1 && R == 0; --x)
    if (!black(px(0, x))) R = x;
  const int64_t D = 2 * W - 2 * L - 4, N = R;
  if (L < 0 || R == 0 || D <= 1 || N <= 1) return false;
  if (!IECodecSizeOK(N, D, 3 * 8 * sizeof(T)) || !IECodecSizeOK(2 * N, D, 3 * 8 * sizeof(T))) return false;
  std::vector<T> inter(static_cast<size_t>(N * D * 3), 0);
  auto at = [&](int64_t d, int64_t f) { return inter.data() + (d * N + f) * 3; };
  for (int64_t y = 0; y < H; ++y)
    for (int64_t k = 0; k < W; ++k) {
      // Pixels (y, k) and (y + 1, k - 1) share d and sit one apart in f. With R = 100, y = 10, k =
      // 100 gives d = 15, f = 94.
      const int64_t d = y + k - R + 5, f = (k + R - y - 1) / 2;
      if (d >= 0 && d < D && f >= 0 && f < N) std::memcpy(at(d, f), px(y, k), 3 * sizeof(T));
    }
  TIEBitmap out;
  if (!out.Allocate(static_cast<int32_t>(2 * N), static_cast<int32_t>(D), B->PixelFormat())) return false;
  for (int64_t r = 0; r < D; ++r) std::memset(out.ScanLine(static_cast<int32_t>(r)), 0, static_cast<size_t>(out.RowLen()));
  // Column 0 is never written and stays black; a gap skipped below keeps the previous row's value,
  // the pixel directly above it.
  std::vector<T> row(static_cast<size_t>(2 * N * 3), 0);  // one buffer for every row, zeroed once
  for (int64_t r = 0; r + 1 < D; ++r) {
    const int64_t k = r + 1;
    for (int64_t m = 1; m < 2 * N; ++m) {
      const T* q = at(k, m / 2);
      T* o = row.data() + m * 3;
      if ((k + m) % 2 == 0) {
        std::memcpy(o, q, 3 * sizeof(T));
      } else if (k - 1 < 2 * W - 2 * L - 6 && m - 1 < 2 * N - 2) {
        // Odd diagonals sit one column right, so for k = 3, m = 8 the side neighbours are cells 3
        // and 4 (columns 7 and 9).
        const int64_t sc = (k % 2 == 1) ? m / 2 - 1 : m / 2;
        if (sc < 0 || sc + 1 >= N || k + 1 >= D) continue;
        const T* up = at(k - 1, m / 2);
        const T* down = at(k + 1, m / 2);
        const T* s = at(k, sc);
        const T* sr = at(k, sc + 1);
        // Summed in 32 bits, since four 16-bit samples can reach 262140.
        for (int c = 0; c < 3; ++c) o[c] = static_cast<T>((uint32_t(up[c]) + down[c] + s[c] + sr[c]) >> 2);
      }
    }
    std::memcpy(out.ScanLine(static_cast<int32_t>(r)), row.data(), row.size() * sizeof(T));
  }
  B->Assign(&out);
  return true;
}

}  // namespace

// T must match the sample size; other formats are refused unchanged.
bool IEUnrotateFuji(TIEBitmap* Bitmap) {
  if (Bitmap->PixelFormat() == ie24RGB) return Unrotate<uint8_t>(Bitmap);
  if (Bitmap->PixelFormat() == ie48RGB) return Unrotate<uint16_t>(Bitmap);
  return false;
}

}  // namespace ie
