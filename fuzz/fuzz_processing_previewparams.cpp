// Feeds arbitrary bytes to the previews dialog's parameter reader. The
// saved Fourier selection may never be larger than the bytes given, and
// what was read must save and read back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "imaging/processing/dialogparams.h"

using namespace ie;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TMemoryStream in;
  if (Size) in.WriteBuffer(Data, static_cast<int64_t>(Size));
  in.SetPosition(0);
  TIPDialogParams p;
  p.LoadFromStream(&in);
  if (p.FFT_Selection()->Size() > static_cast<int64_t>(Size)) std::abort();
  TMemoryStream once;
  p.SaveToStream(&once);
  once.SetPosition(0);
  TIPDialogParams q;
  q.LoadFromStream(&once);
  TMemoryStream twice;
  q.SaveToStream(&twice);
  if (once.Size() != twice.Size() || std::memcmp(once.Memory(), twice.Memory(), static_cast<size_t>(once.Size())) != 0)
    std::abort();
  // Every key reads without raising.
  for (const char* key : {"LENS_REF", "BUMPMAP_COL", "USERFILTER_VALUES22", "FFT_GRAYSCALE", "X"})
    if (q.GetProperty(key).empty()) std::abort();
  return 0;
}
