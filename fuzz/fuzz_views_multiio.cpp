// Feeds arbitrary bytes to the grid's multi-page loader. The first byte
// chooses the format (bits 0-1: TIFF, GIF, DCX, icon), malformed TIFF pages
// kept (bit 2), an image already in the grid and selected (bit 3) and an
// image store whose memory budget is smaller than most screens, so that GIF
// frames are layered images of the store (bit 4); the rest is the file. Every run must end without a fault, with one record per
// grid image and each loaded page's record naming its grid position.
#include <QApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/qtfuzz.h"
#include "fuzz/codecinput.h"
#include "imaging/formats/registry.h"
#include "imaging/io/iounit.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/multiimageio.h"
#include "platform/core/exceptions.h"

using namespace ie;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication app(*argc, *argv);
  IEInitializeRedarAzIO();
  IERegisterFormatCodecs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  CodecInput in(data, size);
  // Small images keep the runs fast; full GIF frames are the largest.
  IECodecMaxImageBytes = int64_t{1} << 18;
  static const int32_t formats[] = {ioTIFF, ioGIF, ioDCX, ioICO};
  // One grid for every run (making a window control each time is slow).
  static TRedarAzMView grid(nullptr);
  grid.Clear();
  grid.ImageList()->SetMaxBytesInMemory((in.Flags & 16) ? 256 : IEVirtualImageMaxBytesInMemory);
  TRedarAzMIO* mio = grid.MIO();
  if (mio->ParamsCount() != 0) std::abort();
  mio->SetAllowMalformedPages(in.Flags & 4);
  const int32_t before = (in.Flags & 8) ? 1 : 0;
  if (before != 0) {
    TIEBitmap b(3, 2, ie24RGB);
    grid.AppendImage(&b);
    grid.SetSelectedImage(0);
  }
  try {
    mio->LoadFromStreamFormat(&in.Stream, formats[in.Flags & 3]);
  } catch (const EOutOfMemory&) {
    return 0;
  } catch (const EReadError&) {
    // Memory that could not be had for a frame, said as the load's failure.
    return 0;
  }
  if (mio->ParamsCount() != grid.ImageCount()) std::abort();
  const int32_t loaded = grid.ImageCount() - before;
  for (int32_t i = 0; i < loaded; ++i)
    if (mio->Params(i)->ImageIndex() != i) std::abort();
  return 0;
}
