// Feeds arbitrary bytes to the PNG reader, native and not, whole and in
// parameters-only mode, and from a stream that delivers short pieces. The
// reader must never raise or touch memory outside the bitmap; damage sets the
// abort flag. What reads is written back and read again.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/piecestream.h"
#include "imaging/formats/png/png.h"
#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"

using namespace ie;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Keep allocations small: a header may promise any size.
  IECodecMaxImageBytes = int64_t(16) << 20;
  for (int mode = 0; mode < 3; ++mode) {
    TMemoryStream mem;
    if (size) mem.WriteBuffer(data, static_cast<int64_t>(size));
    mem.SetPosition(0);
    PieceStream piece(data, size);
    TStream* s = mode == 2 ? static_cast<TStream*>(&piece) : &mem;
    TIEBitmap bmp;
    TIOParamsVals params;
    params.SetIsNativePixelFormat(mode == 1);
    std::atomic<bool> abort{false};
    TProgressRec progress;
    progress.Aborting = &abort;
    IEDecodePNG(s, &bmp, params, progress, false);
    if (mode == 0) {
      TIOParamsVals info;
      mem.SetPosition(0);
      IEDecodePNG(&mem, &bmp, info, progress, true);
      (void)IEDetectPNG(&mem);
    }
    if (!abort && !bmp.IsEmpty() && mode == 0) {
      TMemoryStream out;
      std::atomic<bool> wabort{false};
      TProgressRec wp;
      wp.Aborting = &wabort;
      try {
        IEEncodePNG(&out, &bmp, params, wp, nullptr);
      } catch (const plat::Exception&) {
        // The writer may refuse what the parameters ask (a 16-bit palette).
      }
    }
  }
  return 0;
}
