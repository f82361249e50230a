// What a file-format fuzz target gives its reader: the input after a first
// flag byte as a seekable stream, a progress record with its own abort flag,
// and the frame's size limit lowered so that no run allocates more than
// 64 MB of pixels.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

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
  using CodecInput::CodecInput;
  // A read that neither aborted nor stopped at the header must leave a
  // bitmap of the size the parameters give; anything else ends the run.
  void CheckSize(bool ParamsOnly) {
    if (!Abort && !ParamsOnly && (Bitmap.Width() != Params.Width() || Bitmap.Height() != Params.Height()))
      std::abort();
  }
};
