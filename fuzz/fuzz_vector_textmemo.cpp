// A memo clipboard block from any program: the reader must stay inside the
// block, and what it accepts must be a text of n characters with n formats
// whose enumeration bytes are in range and that the editor can lay out.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/vector/textcontrol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::vector<uint8_t> block(Data, Data + Size);
  std::string chars;
  std::vector<ie::TIECharInfo> formats;
  if (!ie::DecodeTextMemoBlock(block, chars, formats)) return 0;
  if (formats.size() != chars.size()) std::abort();
  for (const ie::TIECharInfo& ci : formats)
    if (ci.align > ie::iejJustify || ci.brushStyle > plat::bsDiagCross || ci.refcount != 0) std::abort();
  // The decoded formats lent to an editor keep its counts consistent.
  std::vector<int32_t> refs(chars.size());
  for (size_t i = 0; i < refs.size(); ++i) refs[i] = static_cast<int32_t>(i);
  ie::TIETextControl t(nullptr);
  t.LendText(chars, refs, formats);
  t.Init();
  int64_t total = 0;
  for (const ie::TIECharInfo& ci : t.TextFormat()) total += ci.refcount;
  if (total != t.TextLength()) std::abort();
  return 0;
}
