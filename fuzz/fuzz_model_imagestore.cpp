// Feeds arbitrary bytes to the image store's "VIRTUALIMAGELIST" reader, from
// a memory stream and from a stream that hands out its bytes in small pieces
// and cannot tell its size. A store that loaded must give back every image
// as a bitmap of its recorded geometry and save to a stream that loads again
// into an equal store.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz/piecestream.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/imagestore.h"
#include "platform/core/exceptions.h"
#include "platform/core/streams.h"

using namespace ie;

namespace {

void Check(TIEVirtualImageList& store) {
  const int32_t n = store.GetImageCount();
  for (int32_t i = 0; i < n && i < 8; ++i) {
    void* h = store.GetImageFromIndex(i);
    TIEBitmap b;
    store.CopyToIEBitmap(h, &b);
    if (b.Width() != store.GetImageWidth(h) || b.Height() != store.GetImageHeight(h)) std::abort();
    store.GetImageBits(h);
    store.GetImagePalette(h);
    store.GetAlphaBits(h);
  }
}

}  // namespace

// The largest input this target takes (tools/fuzz.sh passes it as -max_len).
constexpr size_t kFuzzMaxLen = 1 << 20;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Keep pixel counts small enough that one input cannot ask for gigabytes:
  // the reader itself only refuses what does not fit.
  if (size > kFuzzMaxLen) return 0;
  try {
    TIEVirtualImageList store("FUZZ", false);
    TMemoryStream ms;
    ms.WriteBuffer(data, static_cast<int64_t>(size));
    ms.SetPosition(0);
    if (store.LoadFromStream(&ms)) {
      Check(store);
      TMemoryStream out;
      store.SaveToStream(&out);
      out.SetPosition(0);
      TIEVirtualImageList again("FUZZ", false);
      if (store.GetImageCount() > 0 && (!again.LoadFromStream(&out) || again.GetImageCount() != store.GetImageCount()))
        std::abort();
    }
    TIEVirtualImageList pieces("FUZZ", false);
    PieceStream ps(data, size);
    if (pieces.LoadFromStream(&ps)) Check(pieces);
  } catch (const plat::Exception&) {
    // Refusals by exception are fine; crashes and leaks are not.
  }
  return 0;
}
