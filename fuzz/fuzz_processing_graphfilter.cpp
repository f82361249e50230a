// Feeds arbitrary bytes to the user filter file reader. A filter that was
// read must have come from a complete file with the right header, leave the
// record alone otherwise, and be usable: applied to a small grey and a small
// colour picture whatever its weights and divisor.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "imaging/model/iebitmap.h"
#include "imaging/routines/graphfilter.h"

using namespace ie;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TGraphFilter f;
  f.Divisor = 12345;
  const bool read = IEReadGraphFilter(Data, Size, f);
  if (read != (Size >= 43 && Data[0] == 1 && Data[1] == 3 && Data[2] == 3)) std::abort();
  if (!read) {
    if (f.Divisor != 12345) std::abort();
    return 0;
  }
  if (std::memcmp(&f.Divisor, Data + 39, 4) != 0) std::abort();
  std::string text;
  IEGraphFilterToText(f, text);
  if (text.empty()) std::abort();
  for (const TIEPixelFormat pf : {ie8g, ie24RGB}) {
    TIEBitmap b;
    b.SetLocation(ieMemory);
    b.Allocate(4, 3, pf);
    for (int32_t y = 0; y < 3; ++y) {
      auto* row = static_cast<uint8_t*>(b.ScanLine(y));
      for (int32_t i = 0; i < 4 * (pf == ie8g ? 1 : 3); ++i) row[i] = static_cast<uint8_t>(Data[(y * 12 + i) % Size]);
    }
    TProgressRec progress;
    if (pf == ie8g)
      IEApplyGraphFilterGray(&b, f, 0, 0, 4, 3);
    else
      IEApplyGraphFilter(&b, f, 0, 0, 4, 3, progress);
  }
  return 0;
}
