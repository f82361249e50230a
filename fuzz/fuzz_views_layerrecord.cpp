// Feeds arbitrary bytes to the layer record reader. A record that was read
// must write back to a record of the length it states, which reads into a
// layer with the same fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>

#include "imaging/views/ielayer.h"
#include "platform/core/exceptions.h"
#include "platform/core/streams.h"

using namespace ie;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream in;
  in.WriteBuffer(data, static_cast<int64_t>(size));
  in.SetPosition(0);
  TIEBitmap bmp;
  TIELayer layer(&bmp, false);
  try {
    layer.LoadInfo(&in);
  } catch (const Exception&) {
    return 0;
  }
  TMemoryStream out;
  layer.SaveInfo(&out, true);
  out.SetPosition(0);
  if (out.ReadValue<int32_t>() != out.Size()) std::abort();
  out.SetPosition(0);
  TIEBitmap bmp2;
  TIELayer again(&bmp2, false);
  again.LoadInfo(&out);
  if (again.GUID() != layer.GUID() || again.Name != layer.Name || again.PosX != layer.PosX ||
      again.Transparency != layer.Transparency || again.Operation != layer.Operation ||
      again.Rotate() != layer.Rotate() || bmp2.Width() != bmp.Width() || bmp2.Height() != bmp.Height())
    std::abort();
  return 0;
}
