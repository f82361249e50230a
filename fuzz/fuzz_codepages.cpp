// Code-page and UTF-16 conversion of arbitrary bytes: the first byte picks the
// code page. Every result must be valid UTF-8, and Windows-1252 must give the
// bytes back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/core/codepages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plat;
  if (size == 0) return 0;
  static const uint16_t kPages[] = {1250, 1251, 1252, 1253, 1254, 1255, 1256, 932, 936, 949, 950, CP_UTF8};
  const uint16_t cp = kPages[data[0] % (sizeof kPages / sizeof kPages[0])];
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  const std::string utf8 = AnsiToUtf8(bytes, cp);
  if (!IsValidUtf8(utf8)) std::abort();
  const std::string back = Utf8ToAnsi(utf8, cp);
  if (cp == 1252 && back != bytes) std::abort();
  // Encoding arbitrary (possibly broken) UTF-8 never fails.
  (void)Utf8ToAnsi(bytes, cp);

  const std::string fromUtf16 = Utf16LEBytesToUtf8(bytes);
  if (!IsValidUtf8(fromUtf16)) std::abort();
  // Valid UTF-8 survives a trip through UTF-16.
  if (Utf16ToUtf8(Utf8ToUtf16(utf8)) != utf8) std::abort();
  if (Utf16LEBytesToUtf8(Utf8ToUtf16LEBytes(fromUtf16)) != fromUtf16) std::abort();
  return 0;
}
