// Feeds arbitrary bytes to the TIFF editor's loader. Whatever it loads must
// write as a TIFF that loads back to the same pages and tags.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "imaging/io/tiffhandler.h"

using namespace ie;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream s;
  if (size) s.WriteBuffer(data, static_cast<int64_t>(size));
  s.SetPosition(0);
  TIETIFFHandler h;
  if (!h.ReadStream(&s)) return 0;
  for (int32_t p = 0; p < h.GetPagesCount(); ++p)
    for (int32_t t = 0; t < h.GetTagsCount(p); ++t) {
      h.GetValue(p, t, 0);
      h.GetString(p, t);
      h.GetFloat(p, t, 1);
      h.GetValueRAW(p, t, 0);
    }
  TMemoryStream out;
  h.WriteStream(&out);
  out.SetPosition(0);
  TIETIFFHandler again;
  Check(again.ReadStream(&out));
  Check(again.GetPagesCount() == h.GetPagesCount());
  for (int32_t p = 0; p < h.GetPagesCount(); ++p) Check(again.GetTagsCount(p) == h.GetTagsCount(p));
  return 0;
}
