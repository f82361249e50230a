// Feeds arbitrary bytes to the JPEG reader (whole, parameters only, native,
// scaled, from a stream of short pieces, with the input as its own tables
// stream) and to the marker tools. Nothing may raise or touch memory outside
// its buffers; damage sets the abort flag.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "fuzz/piecestream.h"
#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/jpegmarkers.h"
#include "imaging/model/iebitmap.h"

using namespace ie;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IECodecMaxImageBytes = int64_t(16) << 20;
  for (int mode = 0; mode < 4; ++mode) {
    TMemoryStream mem;
    if (size) mem.WriteBuffer(data, static_cast<int64_t>(size));
    mem.SetPosition(0);
    PieceStream piece(data, size);
    TStream* s = mode == 3 ? static_cast<TStream*>(&piece) : &mem;
    TIEBitmap bmp;
    TIOParamsVals params;
    params.SetJPEG_Scale(mode == 1 ? ioJPEG_EIGHTH : ioJPEG_FULLSIZE);
    std::atomic<bool> abort{false};
    TProgressRec progress;
    progress.Aborting = &abort;
    IEDecodeJpeg(s, mode == 2 ? &mem : nullptr, &bmp, params, progress, false, mode == 2, true, mode == 1, true, true,
                 mode == 2 ? 3 : -1, mode == 1);
    if (mode == 0) {
      TIOParamsVals info;
      mem.SetPosition(0);
      IEDecodeJpeg(&mem, nullptr, &bmp, info, progress, true, false, true, false, true, true, -1, false);
      mem.SetPosition(0);
      (void)IEGetJpegLength(&mem);
      TMemoryStream out;
      TIEIPTCInfoList iptc;
      iptc.AddStringItem(2, 120, "x");
      mem.SetPosition(0);
      IECopyJpegWithIPTC(&mem, &out, &iptc, progress);
      mem.SetPosition(0);
      TMemoryStream out2;
      IECopyJpegWithEXIFBlock(&mem, &out2, "Exif\0\0x", 7, progress);
    }
  }
  return 0;
}
