// Feeds arbitrary bytes to the DIB readers: as one packed block, and split
// after the header and 12 more bytes (masks or a short table) into a header
// block and a separate pixel block, as video frames arrive. Each part is
// copied into a buffer of exactly its size, so an over-read is caught. A DIB
// that was read must have the header's size, write back into a DIB, and read
// again into an equal bitmap; gamma correction must stay inside the block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/model/dibbitmap.h"
#include "imaging/model/iebitmap.h"
#include "imaging/routines/bitmapcopy.h"
#include "imaging/routines/dib.h"

using namespace ie;

namespace {

int32_t HeaderInt(const std::vector<uint8_t>& d, size_t at) {
  return static_cast<int32_t>(d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (static_cast<uint32_t>(d[at + 3]) << 24));
}

void CheckDecoded(const std::vector<uint8_t>& header, TIEBitmap& b, int32_t bits) {
  const int32_t h = HeaderInt(header, 8);
  if (b.Width() != HeaderInt(header, 4) || b.Height() != (h < 0 ? -h : h)) std::abort();
  if (b.PixelFormat() != ie24RGB && !(bits == 1 && b.PixelFormat() == ie1g)) std::abort();
  const std::vector<uint8_t> again = _CopyBitmaptoDIBEx(&b, 0, 0, 0, 0, 96, 96);
  TIEBitmap c;
  if (IEDIBToBitmap(again, &c) != b.BitCount()) std::abort();
  if (!IEBitmapsEqual(&b, &c)) std::abort();
}

}  // namespace

// The largest input this target takes (tools/fuzz.sh passes it as -max_len).
constexpr size_t kFuzzMaxLen = 1 << 20;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kFuzzMaxLen) return 0;
  const std::vector<uint8_t> whole(data, data + size);

  TIEBitmap b;
  const int32_t bits = IEDIBToBitmap(whole.data(), static_cast<int64_t>(whole.size()), &b);
  if (bits) CheckDecoded(whole, b, bits);

  TIEDibbitmap d;
  IEDIBToDibBitmap(whole.data(), static_cast<int64_t>(whole.size()), &d);

  if (size > 52) {
    const std::vector<uint8_t> header(data, data + 52);
    const std::vector<uint8_t> pixels(data + 52, data + size);
    TIEBitmap s;
    const int32_t n = IEDIBToBitmap(header.data(), 52, &s, pixels.data(), static_cast<int64_t>(pixels.size()));
    if (n) {
      const int32_t h = HeaderInt(header, 8);
      if (s.Width() != HeaderInt(header, 4) || s.Height() != (h < 0 ? -h : h)) std::abort();
    }
  }

  std::vector<uint8_t> g = whole;
  IEGammaCorrectDIB(g.data(), static_cast<int64_t>(g.size()), 2.2);
  return 0;
}
