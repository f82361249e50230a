// Feeds arbitrary bytes to the annotation block reader. Whatever marks it
// reads must write as a block that reads back to as many marks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "imaging/io/annotations.h"

using namespace ie;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TIEImagingAnnot a;
  a.LoadFromStandardBuffer(data, static_cast<int64_t>(size));
  const std::vector<uint8_t> block = a.SaveToStandardBuffer();
  TIEImagingAnnot b;
  b.LoadFromStandardBuffer(block.data(), static_cast<int64_t>(block.size()));
  if (b.ObjectsCount() != a.ObjectsCount()) std::abort();
  return 0;
}
