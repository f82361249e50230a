// Feeds arbitrary bytes to the GIF reader and to the frame editing walks.
// The first byte chooses the frame (bits 0-1), palette output (2), parameters
// only (3), the mask ignored (4), and whether the removal walk, a frame
// insert and the header update also run over the input (5); the rest is the
// file. Every run must end
// without a fault; a frame read without the abort flag has the size the
// parameters give, and the removal's count matches the reader's.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/codecinput.h"
#include "imaging/formats/gif/gif.h"
#include "imaging/formats/gif/giflzw.h"

using namespace ie;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  CodecInput in(data, size);
  const uint8_t flags = in.Flags;
  TIEBitmap bitmap;
  TIOParamsVals params;
  params.SetGIF_LZWDecompFunc(IEDecompressGIFLZW);
  params.SetGIF_ImageIndex(flags & 3);
  params.SetIsNativePixelFormat(flags & 4);
  std::unique_ptr<TIEMask> mask;
  const bool paramsOnly = flags & 8;
  int32_t frames = 0;
  IEDecodeGIF(&in.Stream, &bitmap, frames, params, in.Progress, paramsOnly, mask, flags & 16);
  if (!in.Abort && !paramsOnly && !bitmap.IsEmpty()) {
    if (bitmap.Width() != params.Width() || bitmap.Height() != params.Height()) std::abort();
    if (mask && (mask->Width() != bitmap.Width() || mask->Height() != bitmap.Height())) std::abort();
  }
  if (flags & 32) {
    in.Stream.SetPosition(0);
    bool complete = false;
    const int32_t kept = IERemoveGIFFrame(&in.Stream, -1, false, &complete);
    if (!in.Abort && kept != frames) std::abort();
    in.Stream.SetPosition(0);
    IERemoveGIFFrame(&in.Stream, flags & 3, true, &complete);
    in.Stream.SetPosition(0);
    TIEBitmap frame;
    frame.Allocate(2, 2, ie24RGB);
    TIOParamsVals insertParams;
    insertParams.SetGIF_LZWCompFunc(IECompressGIFRLE);
    insertParams.SetGIF_ImageIndex(flags & 3);
    std::atomic<bool> abort{false};
    TProgressRec progress;
    progress.Aborting = &abort;
    IEInsertGIFFrame(&in.Stream, &frame, insertParams, progress);
    in.Stream.SetPosition(0);
    IEUpdateGIFHeader(&in.Stream, 0, 10, 10);
  }
  return 0;
}
