// The pixel hash of pixelhash.h: four independent lanes of eight bytes a
// step, so that the multiplies do not wait for one another.
#include "imaging/model/pixelhash.h"

#include <cstring>

namespace ie {

namespace {

constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;

struct THashLanes {
  uint64_t lane[4] = {1, 2, 3, 4};
  void Bytes(const uint8_t* p, size_t n) {
    size_t i = 0;
    for (; i + 32 <= n; i += 32)
      for (int k = 0; k < 4; ++k) {
        uint64_t w;
        std::memcpy(&w, p + i + 8 * k, 8);
        lane[k] = (lane[k] ^ w) * kMul;
        lane[k] ^= lane[k] >> 31;
      }
    for (; i < n; ++i) lane[0] = ((lane[0] ^ p[i]) * kMul) ^ (lane[0] >> 29);
  }
  void Value(uint64_t v) { lane[3] = ((lane[3] ^ v) * kMul) ^ (lane[3] >> 29); }
  uint64_t Sum() const { return ((lane[0] * kMul + lane[1]) * kMul + lane[2]) * kMul + lane[3]; }
};

void HashPlane(TIEBitmap* B, THashLanes& H) {
  const int32_t w = B->Width(), h = B->Height();
  H.Value(static_cast<uint64_t>(w) << 32 | static_cast<uint32_t>(h));
  H.Value(static_cast<uint64_t>(B->PixelFormat()));
  if (w <= 0 || h <= 0) return;
  const auto bytes = static_cast<size_t>((int64_t{w} * B->BitCount() + 7) / 8);
  for (int32_t y = 0; y < h; ++y) H.Bytes(static_cast<const uint8_t*>(B->ScanLine(y)), bytes);
}

}  // namespace

uint64_t IEPixelsHash(TIEBitmap* Bitmap) {
  THashLanes h;
  HashPlane(Bitmap, h);
  h.Value(Bitmap->HasAlphaChannel() ? 1 : 0);
  if (Bitmap->HasAlphaChannel()) HashPlane(Bitmap->AlphaChannel(), h);
  return h.Sum();
}

}  // namespace ie
