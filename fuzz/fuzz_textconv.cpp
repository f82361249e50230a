// Number parsing and Format over arbitrary text: the parsers accept or refuse,
// Format formats or raises a platform exception; nothing else may happen.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/core/exceptions.h"
#include "platform/core/sysutils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plat;
  const std::string text(reinterpret_cast<const char*>(data), size);

  double d = 0;
  if (TryStrToFloat(text, d) && !std::isfinite(d)) std::abort();
  int32_t i32 = 0;
  (void)TryStrToInt(text, i32);
  int64_t i64 = 0;
  (void)TryStrToInt64(text, i64);

  try {
    (void)Format(text, {7, int64_t{-3}, 2.5, "str", 'c', static_cast<const void*>(data), 4, uint64_t{9}});
  } catch (const Exception&) {}

  if (size >= sizeof(double) + 2) {
    double v;
    std::memcpy(&v, data, sizeof v);
    const auto format = static_cast<TFloatFormat>(data[sizeof v] % 5);
    const int precision = data[sizeof v + 1] % 24;
    const int digits = data[sizeof v + 1] / 24;
    const std::string s = FloatToStrF(v, format, precision, digits);
    // General text of a finite value reads back as a number (near the top
    // of the range, rounding to 15 digits may step past the largest double).
    if (std::fabs(v) < 1e308 && format == ffGeneral && !TryStrToFloat(s, d)) std::abort();
    try {
      (void)Round(v);
      (void)Trunc(v);
    } catch (const Exception&) {}
    (void)MulDiv(static_cast<int32_t>(data[0]) - 128, static_cast<int32_t>(size), static_cast<int32_t>(data[1]) - 128);
  }
  return 0;
}
