// Feeds arbitrary pixels to the hidden-data reader and the image decryption:
// byte 0 and 1 choose the size (1..64 x 1..64) and byte 2 the pixel format,
// the next 16 bytes are a key, the rest fills the rows (repeated). A header
// that reads as valid must have a length below the number of carrier bytes,
// reading its payload must stay inside the image, and decrypting then
// encrypting with the same key (any key) must give back every byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "imaging/routines/encrypt.h"
#include "imaging/routines/hiddendata.h"

using namespace ie;

namespace {

std::vector<uint8_t> Rows(TIEBitmap& b) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < b.Height(); ++y) {
    const auto* r = static_cast<const uint8_t*>(b.GetScanLine(y));
    out.insert(out.end(), r, r + b.RowLen());
  }
  return out;
}

}  // namespace

// The largest input this target takes (tools/fuzz.sh passes it as -max_len).
constexpr size_t kFuzzMaxLen = 1 << 16;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 20 || size > kFuzzMaxLen) return 0;
  static const TIEPixelFormat formats[] = {ie24RGB, ie1g, ie8g, ie16g, ie32f, ie48RGB};
  const int32_t w = 1 + data[0] % 64, h = 1 + data[1] % 64;
  TIEBitmap b;
  b.SetLocation(ieMemory);
  if (!b.Allocate(w, h, formats[data[2] % 6])) return 0;
  TIECryptKey key;
  for (size_t i = 0; i < key.size(); ++i) key[i] = data[3 + i];
  const uint8_t* pixels = data + 19;
  const size_t count = size - 19;
  size_t at = 0;
  for (int32_t y = 0; y < h; ++y) {
    auto* r = static_cast<uint8_t*>(b.GetScanLine(y));
    for (int64_t i = 0; i < b.RowLen(); ++i) r[i] = pixels[at++ % count];
  }

  if (b.PixelFormat() == ie24RGB) {
    uint8_t header[IEHiddenHeaderSize];
    const uint64_t carrier = IEHiddenCarrierBytes(&b);
    if (IEReadHiddenPayload(&b, header, IEHiddenHeaderSize) == IEHiddenHeaderSize) {
      const int32_t length = IEHiddenHeaderLength(header, carrier);
      if (length >= 0) {
        if (static_cast<uint64_t>(length) >= carrier) std::abort();
        std::vector<uint8_t> payload(static_cast<size_t>(length) + IEHiddenHeaderSize);
        const int64_t got = IEReadHiddenPayload(&b, payload.data(), static_cast<int64_t>(payload.size()));
        if (got < 0 || static_cast<uint64_t>(got) > carrier / 8) std::abort();
      }
    }
  }

  const std::vector<uint8_t> before = Rows(b);
  IEDecryptBitmap(&b, key, nullptr, nullptr);
  IEEncryptBitmap(&b, key, nullptr, nullptr);
  if (Rows(b) != before) std::abort();
  return 0;
}
