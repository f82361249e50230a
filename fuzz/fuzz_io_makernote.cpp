// Feeds arbitrary bytes to the maker-note reader as a note at some offset of
// an EXIF block of either byte order. Whatever it reads must write back (or
// be dropped as too large) and read again to the same entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "imaging/io/makernote.h"

using namespace ie;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const bool little = data[0] & 1;
  const int64_t position = int64_t(data[1]) * 64;
  const uint8_t* note = data + 2;
  const int64_t length = static_cast<int64_t>(size) - 2;
  TIETagsHandler h;
  h.ReadFromBuffer(note, length, little, position);
  for (int32_t tag : {0, 1, 2, 4, 0x1000}) {
    h.GetString(tag);
    h.GetMiniString(tag);
    h.GetIntegerArray(tag);
    h.GetRationalIndexed(tag, 1, 0);
  }
  const std::vector<uint8_t> out = h.WriteToBuffer(position + 10, little);
  if (out.empty()) return 0;
  Check(out.size() <= 65000);
  TIETagsHandler again;
  again.ReadFromBuffer(out.data(), static_cast<int64_t>(out.size()), little, position + 10);
  Check(again.TagsCount() == h.TagsCount());
  for (int32_t i = 0; i < 4; ++i) Check(again.GetRawData(i) == h.GetRawData(i));
  return 0;
}
