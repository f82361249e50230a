// The print settings record read from any bytes: whole fields only, and the
// record written back is 77 bytes whatever was read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "imaging/io/printparams.h"
#include "platform/core/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  plat::TMemoryStream in;
  if (Size > 0) in.WriteBuffer(Data, static_cast<int64_t>(Size));
  in.SetPosition(0);
  ie::TIOPrintPreviewParams p;
  p.LoadFromStream(&in);
  plat::TMemoryStream out;
  p.SaveToStream(&out);
  if (out.Size() != ie::TIOPrintPreviewParams::StreamSize) std::abort();
  // The keyword form of whatever was read.
  for (const char* k : {"POSITION", "SIZE", "GAMMA", "THUMBNAILCOLUMNS", "PRINTTHUMBNAILS"}) (void)p.GetProperty(k);
  return 0;
}
