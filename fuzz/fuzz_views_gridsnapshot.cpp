// Feeds arbitrary bytes to the thumbnail grid's snapshot reader. A snapshot
// that was refused must leave the grid as it was; one that was read must
// save to a snapshot that reads into the same images.
#include <QApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/qtfuzz.h"
#include "imaging/views/imagegrid.h"
#include "platform/core/exceptions.h"
#include "platform/core/streams.h"

using namespace ie;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream in;
  in.WriteBuffer(data, static_cast<int64_t>(size));
  in.SetPosition(0);
  TRedarAzMView grid(nullptr);
  grid.SetImageCacheUseDisk(false);
  TIEBitmap pic(5, 3, ie24RGB);
  grid.AppendImage(&pic);
  grid.SetImageFileName(0, "before");
  bool ok = false;
  try {
    ok = grid.LoadSnapshot(&in);
  } catch (const ENotImplemented&) {
    // Saved parameters: their stream is not read in this build.
    ok = false;
  } catch (const EOutOfMemory&) {
    return 0;
  }
  if (!ok) {
    if (grid.ImageCount() != 1 || grid.ImageFileName(0) != "before" || grid.ImageWidth(0) != 5) std::abort();
    return 0;
  }
  TMemoryStream out;
  grid.SaveSnapshot(&out, true, false, false);
  out.SetPosition(0);
  TRedarAzMView again(nullptr);
  again.SetImageCacheUseDisk(false);
  if (!again.LoadSnapshot(&out) || again.ImageCount() != grid.ImageCount()) std::abort();
  for (int32_t i = 0; i < grid.ImageCount(); ++i)
    if (again.ImageFileName(i) != grid.ImageFileName(i) || again.ImageID(i) != grid.ImageID(i) ||
        again.ImageTopText(i)->Caption() != grid.ImageTopText(i)->Caption())
      std::abort();
  return 0;
}
