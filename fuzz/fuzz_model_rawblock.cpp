// Feeds arbitrary bytes to the "TIEBITMAPRAW" block reader, from a buffer of
// exactly the input's size (so an over-read is caught) and from a stream that
// hands out its bytes in small pieces and cannot tell its size. A block that
// was read must write back to a block that reads into an equal bitmap, and
// the writer must produce exactly CalcRAWSize bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/piecestream.h"
#include "imaging/model/hashstream.h"
#include "imaging/model/iebitmap.h"
#include "platform/core/streams.h"

using namespace ie;

namespace {

void CheckRoundTrip(TIEBitmap& b) {
  const int64_t size = b.CalcRAWSize();
  if (size < 76 || size > (int64_t(1) << 26)) std::abort();
  // The writer fills exactly CalcRAWSize bytes: a guard byte after them stays.
  std::vector<uint8_t> out(static_cast<size_t>(size) + 1, 0x5A);
  b.SaveRAWToBufferOrStream(out.data(), nullptr);
  if (out.back() != 0x5A) std::abort();
  TIEBitmap again;
  if (!again.LoadRAWFromBufferOrStream(out.data(), size, nullptr)) std::abort();
  if (again.Width() != b.Width() || again.Height() != b.Height() || again.PixelFormat() != b.PixelFormat() ||
      again.PaletteLength() != b.PaletteLength() || again.HasAlphaChannel() != b.HasAlphaChannel())
    std::abort();
  if (again.GetHash(IE_CALG_MD5) != b.GetHash(IE_CALG_MD5)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The buffer form, from a copy of exactly the input's size.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  TIEBitmap a;
  if (a.LoadRAWFromBufferOrStream(copy.get(), static_cast<int64_t>(size), nullptr)) CheckRoundTrip(a);

  // The stream form, over a stream that cannot tell its size.
  PieceStream s(data, size);
  TIEBitmap b(2, 2, ie24RGB);
  b.AlphaChannel();
  if (b.LoadRAWFromBufferOrStream(nullptr, 0, &s)) CheckRoundTrip(b);
  return 0;
}
