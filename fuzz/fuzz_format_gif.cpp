// Feeds arbitrary bytes to the GIF reader and to the frame editing walks.
// The first byte chooses the frame (bits 0-1), palette output (2), parameters
// only (3), the mask ignored (4), and whether the removal walk, a frame
// insert and the header update also run over the input (5), and whether
// frames 0 to 3 are read in order through one walk and compared with the same
// frames read alone (6); the rest is the file. Every run must end
// without a fault; a frame read without the abort flag has the size the
// parameters give, and the removal's count matches the reader's.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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
  if (flags & 64) {
    // A walk that goes on from the frame before gives what a read alone gives.
    TIEGIFWalk walk;
    for (int32_t k = 0; k < 4; ++k) {
      TIEBitmap a, b;
      TIOParamsVals pa, pb;
      for (TIOParamsVals* p : {&pa, &pb}) {
        p->SetGIF_LZWDecompFunc(IEDecompressGIFLZW);
        p->SetGIF_ImageIndex(k);
        p->SetIsNativePixelFormat(flags & 4);
      }
      std::atomic<bool> abortA{false}, abortB{false};
      TProgressRec progA, progB;
      progA.Aborting = &abortA;
      progB.Aborting = &abortB;
      std::unique_ptr<TIEMask> maskA, maskB;
      int32_t fa = 0, fb = 0;
      in.Stream.SetPosition(0);
      IEDecodeGIFWalk(&in.Stream, &a, fa, pa, progA, false, maskA, false, &walk);
      in.Stream.SetPosition(0);
      IEDecodeGIF(&in.Stream, &b, fb, pb, progB, false, maskB, false);
      if (abortA != abortB || fa != fb || pa.GIF_Comments()->Text() != pb.GIF_Comments()->Text()) std::abort();
      if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat() ||
          bool(maskA) != bool(maskB))
        std::abort();
      const auto rowBytes = static_cast<size_t>((int64_t{a.Width()} * a.BitCount() + 7) / 8);
      for (int32_t y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), rowBytes) != 0) std::abort();
    }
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
