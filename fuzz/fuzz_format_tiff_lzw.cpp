// Feeds arbitrary bytes to the TIFF LZW decoder as one strip (the first two
// bytes choose the row length and the fill order), then encodes the same
// bytes as rows and checks that they decode back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/formats/tiff/tifflzw.h"

using namespace ie;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  int32_t rowLen = 1 + data[0] * 7;
  int32_t fill = (data[1] & 1) ? 2 : 1;
  const uint8_t* strip = data + 2;
  size_t len = size - 2;
  void* id = IEBeginTIFFLZW(strip, len, rowLen, fill);
  for (int r = 0; r < 64; ++r)
    if (IEDecompressTIFFLZW(const_cast<uint8_t*>(strip), rowLen, id, fill) == nullptr) break;
  IEDecompressTIFFLZW(nullptr, 0, id, fill);
  // Round trip.
  int32_t rows = static_cast<int32_t>(len / static_cast<size_t>(rowLen));
  if (rows == 0) return 0;
  plat::TMemoryStream coded;
  void* enc = nullptr;
  for (int32_t r = 0; r < rows; ++r) IECompressTIFFLZW(const_cast<uint8_t*>(strip) + r * rowLen, rowLen, &coded, enc);
  IECompressTIFFLZW(nullptr, 0, &coded, enc);
  std::vector<uint8_t> bytes(static_cast<size_t>(coded.Size()));
  coded.SetPosition(0);
  coded.ReadBuffer(bytes.data(), coded.Size());
  void* dec = IEBeginTIFFLZW(bytes.data(), bytes.size(), rowLen, 1);
  for (int32_t r = 0; r < rows; ++r) {
    uint8_t* row = IEDecompressTIFFLZW(bytes.data(), rowLen, dec, 1);
    if (row == nullptr || std::memcmp(row, strip + r * rowLen, static_cast<size_t>(rowLen)) != 0) std::abort();
  }
  IEDecompressTIFFLZW(nullptr, 0, dec, 1);
  return 0;
}
