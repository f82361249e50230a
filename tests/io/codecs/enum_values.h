// The number of values of an enumeration, as the compiler knows it, so that
// a test's table of values grows by itself when a value is added.
#pragma once

#include <string_view>
#include <type_traits>

namespace testsupport {

// Whether V names an enumerator: the compiler spells a valid value by its
// name and any other as a cast ("(E)5").
template <auto V>
constexpr bool IsEnumerator() {
  constexpr std::string_view f = __PRETTY_FUNCTION__;
  constexpr auto at = f.rfind("V = ");
  return at != std::string_view::npos && f[at + 4] != '(';
}

// The values 0, 1, ... that name enumerators, up to the first that does not.
template <typename E, int N = 0>
constexpr int EnumCount() {
  if constexpr (N < 64 && IsEnumerator<static_cast<E>(N)>())
    return EnumCount<E, N + 1>();
  else
    return N;
}

// The values a field of type T takes as a setting: every enumerator, both
// Booleans; 0 for numbers and texts (whose values a test lists).
template <typename T>
constexpr int ValueCount() {
  if constexpr (std::is_same_v<T, bool>)
    return 2;
  else if constexpr (std::is_enum_v<T>)
    return EnumCount<T>();
  else
    return 0;
}

}  // namespace testsupport
