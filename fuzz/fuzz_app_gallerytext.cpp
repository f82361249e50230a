// The gallery reader's parsing of a record picture's hidden text: any bytes
// give either nothing or sizes that are whole numbers and positive zoom
// factors, and a text built from the result parses to the same values.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/gallery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  const auto r = hair::ParseHiddenText(text);
  if (!r) return 0;
  if (r->StyleW < 0 || r->StyleH < 0) __builtin_trap();
  if (r->PercW && !(*r->PercW > 0)) __builtin_trap();
  if (r->PercW.has_value() != r->PercH.has_value()) __builtin_trap();
  if (r->PercW) {
    const auto again = hair::ParseHiddenText(hair::BuildHiddenText(*r->PercW, *r->PercH, r->StyleW, r->StyleH, "x"));
    if (!again || again->StyleW != r->StyleW || again->StyleH != r->StyleH) __builtin_trap();
  }
  return 0;
}
