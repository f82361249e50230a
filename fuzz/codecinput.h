// What a file-format fuzz target gives its reader: the input after a first
// flag byte as a seekable stream, a progress record with its own abort flag,
// and the frame's size limit lowered so that no run allocates more than
// 64 MB of pixels.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "imaging/formats/codecframe.h"
#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "platform/core/streams.h"

struct CodecInput {
  uint8_t Flags = 0;
  plat::TMemoryStream Stream;
  std::atomic<bool> Abort{false};
  ie::TProgressRec Progress;

  // Data holds at least one byte.
  CodecInput(const uint8_t* Data, size_t Size) : Flags(Data[0]) {
    ie::IECodecMaxImageBytes = int64_t{64} << 20;
    if (Size > 1) Stream.Write(Data + 1, static_cast<int64_t>(Size - 1));
    Stream.SetPosition(0);
    Progress.Aborting = &Abort;
    Progress.fOnProgress = [](plat::TObject*, int32_t) {};
  }
};

// The input with what a reader fills: a bitmap and its parameters.
struct CodecRead : CodecInput {
  ie::TIEBitmap Bitmap;
  ie::TIOParamsVals Params;
  // A read that neither aborted nor stopped at the header must leave a
  // bitmap of the size the parameters give; anything else ends the run.
  void CheckSize(bool ParamsOnly) {
    if (!Abort && !ParamsOnly && (Bitmap.Width() != Params.Width() || Bitmap.Height() != Params.Height()))
      std::abort();
  }
  // Why the read failed, when it did.
  std::string Why;
  CodecRead(const uint8_t* Data, size_t Size) : CodecInput(Data, Size) { Progress.FailReason = &Why; }
  // What the read answered: the abort flag and its reason, the bitmap's
  // size, pixel format, pixels (each row's bytes) and alpha channel. (The
  // parameters' stream form needs the TIFF writer, which the targets do not
  // install; the fill-byte test compares it.)
  std::string Answer() {
    std::string a = (Abort ? "A" : "-") + Why;
    for (ie::TIEBitmap* b : {&Bitmap, Bitmap.AlphaChannelOpt()}) {
      if (b == nullptr) continue;
      const int32_t size[3] = {b->Width(), b->Height(), static_cast<int32_t>(b->PixelFormat())};
      a.append(reinterpret_cast<const char*>(size), sizeof size);
      const size_t row = static_cast<size_t>((int64_t{b->Width()} * ie::IEBitsPerPixel[b->PixelFormat()] + 7) / 8);
      for (int32_t y = 0; y < b->Height(); ++y) a.append(static_cast<const char*>(b->ScanLine(y)), row);
    }
    return a;
  }
};

// Reads the input twice with Read (a function of a CodecRead), the first
// read's bitmap and parameters kept while the second runs, so that the
// second's buffers come from elsewhere in the heap (holding what earlier
// inputs left there), and stops the run when the two answers differ: a
// reader whose answer depends on memory it never wrote, which
// AddressSanitizer does not see.
template <typename Read>
void ReadTwice(const uint8_t* Data, size_t Size, Read&& R) {
  CodecRead first(Data, Size);
  R(first);
  CodecRead second(Data, Size);
  R(second);
  if (first.Answer() != second.Answer()) std::abort();
}
