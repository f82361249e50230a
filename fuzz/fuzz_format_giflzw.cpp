// Feeds arbitrary bytes to the GIF LZW decoder, and through both encoders.
// The first byte chooses the frame's width (bits 0-3: 1 to 16 times 13),
// interlacing (bit 4) and the mode (bit 5): a code block decoded into a
// frame of 64 rows, or the input as pixels (masked to the depth of bits
// 6-7) coded by the string-table and run-length encoders and decoded back,
// which must give the pixels again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/formats/gif/giflzw.h"
#include "platform/core/streams.h"

using namespace ie;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t flags = data[0];
  const int32_t width = 1 + (flags & 15) * 13;
  const bool interlaced = flags & 16;
  if (!(flags & 32)) {
    plat::TMemoryStream s;
    s.Write(data + 1, static_cast<int64_t>(size - 1));
    s.SetPosition(0);
    std::vector<char> out(static_cast<size_t>(width) * 64);
    IEDecompressGIFLZW(&s, 64, width, interlaced, out.data());
    if (s.Position() != 0 && s.Position() > s.Size()) std::abort();
    return 0;
  }
  const int32_t bits = 1 + ((flags >> 6) & 3) * 2 + 1;  // 2, 4, 6, 8
  const int32_t height = static_cast<int32_t>((size - 1) / static_cast<size_t>(width));
  if (height < 1) return 0;
  std::vector<char> pixels(static_cast<size_t>(width) * height + 9);
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i)
    pixels[i] = static_cast<char>(data[1 + i] & ((1 << bits) - 1));
  for (auto encode : {IECompressGIFLZW, IECompressGIFRLE}) {
    plat::TMemoryStream s;
    encode(&s, height, width, interlaced, pixels.data(), bits);
    s.SetPosition(0);
    std::vector<char> back(static_cast<size_t>(width) * height);
    IEDecompressGIFLZW(&s, height, width, interlaced, back.data());
    if (s.Position() != s.Size() || std::memcmp(back.data(), pixels.data(), back.size()) != 0) std::abort();
  }
  return 0;
}
