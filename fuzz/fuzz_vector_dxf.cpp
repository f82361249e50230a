// The DXF reader over any text: the image size comes from the first two
// bytes (0 included); every entity handed on must be one of the three kinds,
// and a second read of the same text hands on the same entities.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "imaging/vector/dxfreader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 2) return 0;
  const int32_t w = Data[0] * 8, h = Data[1] * 8;
  const std::string_view text(reinterpret_cast<const char*>(Data + 2), Size - 2);
  std::vector<ie::TIEDXFEntity> first, second;
  const bool ok1 = ie::IEReadDXF(text, w, h, [&](const ie::TIEDXFEntity& e) {
    if (e.Kind != ie::iekLINE && e.Kind != ie::iekELLIPSE && e.Kind != ie::iekARC) std::abort();
    first.push_back(e);
  });
  const bool ok2 = ie::IEReadDXF(text, w, h, [&](const ie::TIEDXFEntity& e) { second.push_back(e); });
  if (ok1 != ok2 || first.size() != second.size()) std::abort();
  for (size_t i = 0; i < first.size(); ++i)
    if (!(first[i].P1 == second[i].P1) || !(first[i].P2 == second[i].P2)) std::abort();
  return 0;
}
