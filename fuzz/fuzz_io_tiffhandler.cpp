// Feeds arbitrary bytes to the TIFF editor's loader. Whatever it loads must
// write as a TIFF that loads back to the same pages and tags (a page with
// JPEG interchange data and the byte count of its strip but no offset gains
// the StripOffsets written for it), and no page holds byte counts without
// their offsets but for that one. An editor that read no page writes
// nothing; one that refused the input (EReadError) holds none.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imaging/io/tiffhandler.h"
#include "platform/core/exceptions.h"

using namespace ie;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// The tag codes of a page, in order.
std::vector<int32_t> Codes(const TIETIFFHandler& H, int32_t Page) {
  std::vector<int32_t> codes;
  for (int32_t t = 0; t < H.GetTagsCount(Page); ++t) codes.push_back(H.GetTagCode(Page, t));
  std::sort(codes.begin(), codes.end());
  return codes;
}

bool Has(const std::vector<int32_t>& Codes, int32_t Code) {
  return std::find(Codes.begin(), Codes.end(), Code) != Codes.end();
}

// No byte counts without their offsets, but for a JPEG page's strip.
bool Paired(const std::vector<int32_t>& Codes) {
  return (!Has(Codes, 325) || Has(Codes, 324)) && (!Has(Codes, 279) || Has(Codes, 273) || Has(Codes, 513));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream s;
  if (size) s.WriteBuffer(data, static_cast<int64_t>(size));
  s.SetPosition(0);
  TIETIFFHandler h;
  // A structure the editor does not read is refused whole, with the reason.
  try {
    if (!h.ReadStream(&s)) return 0;
  } catch (const EReadError&) {
    Check(h.GetPagesCount() == 0);
    return 0;
  }
  for (int32_t p = 0; p < h.GetPagesCount(); ++p)
    for (int32_t t = 0; t < h.GetTagsCount(p); ++t) {
      h.GetValue(p, t, 0);
      h.GetString(p, t);
      h.GetFloat(p, t, 1);
      h.GetValueRAW(p, t, 0);
    }
  TMemoryStream out;
  if (h.GetPagesCount() == 0) {
    // A TIFF needs a directory: an editor without pages writes nothing.
    try {
      h.WriteStream(&out);
    } catch (const EWriteError&) {
      Check(out.Size() == 0);
      return 0;
    }
    std::abort();
  }
  h.WriteStream(&out);
  out.SetPosition(0);
  TIETIFFHandler again;
  Check(again.ReadStream(&out));
  Check(again.GetPagesCount() == h.GetPagesCount());
  // The same tags on every page, but for the StripOffsets entry written for
  // a page with JPEG interchange data and no strips (kept by the second load
  // when the page's StripByteCounts fits it).
  for (int32_t p = 0; p < h.GetPagesCount(); ++p) {
    const std::vector<int32_t> first = Codes(h, p);
    std::vector<int32_t> second = Codes(again, p);
    Check(Paired(first) && Paired(second));
    if (Has(first, 513) && !Has(first, 273)) {
      const auto added = std::find(second.begin(), second.end(), 273);
      if (added != second.end()) second.erase(added);
    }
    Check(first == second);
  }
  return 0;
}
