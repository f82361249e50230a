// The image views' cursors, numbers 1778 to 1814 in the screen's cursor
// registry (1785 is a view's default cursor). Each number has a name; numbers
// with the same name show the same image.
#pragma once

#include <cstdint>

namespace ie {

inline constexpr int32_t kIEFirstViewCursor = 1778;
inline constexpr int32_t kIEViewCursorCount = 37;

// Registers the 37 cursors with the screen (made once per process; every
// view's constructor runs it).
void IELoadViewCursors();
// The name of a cursor number (nullptr outside 1778..1814).
const char* IEViewCursorName(int32_t Number);

}  // namespace ie
