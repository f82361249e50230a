// What the PNG reader and writer share.
#pragma once

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ie::pngcodec {

// Runs Body under libpng's error jump: libpng's error callbacks longjmp back
// here instead of throwing through libpng's C frames. Body must own no object
// with a destructor (every buffer lives in the caller). False when libpng
// reported an error.
// libpng's last error on this thread (the error callback keeps its text in
// a fixed buffer: the error may be that memory ran out).
inline thread_local char tLastPngError[128] = "";

template <class F>
bool Guarded(png_structp Png, F&& Body) {
  tLastPngError[0] = '\0';
  if (setjmp(png_jmpbuf(Png))) return false;
  Body();
  return true;
}

// libpng's error callback: back to the Guarded call that is running.
[[noreturn]] inline void JumpOnError(png_structp Png, png_const_charp Message) {
  std::snprintf(tLastPngError, sizeof tLastPngError, "%s", Message != nullptr ? Message : "");
  png_longjmp(Png, 1);
}
// Whether libpng's last error on this thread was memory it could not have
// ("Out of memory", "Insufficient memory").
inline bool PngErrorWasMemory() { return std::strstr(tLastPngError, "memory") != nullptr; }
// libpng's warnings are not reported.
inline void IgnoreWarning(png_structp, png_const_charp) {}

// PNG text chunks hold Latin-1 (tEXt, zTXt) or UTF-8 (iTXt); the record keeps
// UTF-8.
std::string Latin1ToUtf8(std::string_view Text);
// UTF-8 to Latin-1; false when a character has no Latin-1 form.
bool Utf8ToLatin1(std::string_view Text, std::string& Out);

// Undoes one row's filter (0 none, 1 sub, 2 up, 3 average, 4 Paeth) in
// place: Row holds Bytes bytes after the filter byte, Prev the row above
// already undone (nullptr for the first row), Bpp the bytes of a pixel (1 to
// 8). False for another filter type, with the row untouched.
bool UnfilterRow(uint8_t Filter, uint8_t* Row, const uint8_t* Prev, size_t Bytes, size_t Bpp);
// Four-byte pixels into a row of three-byte pixels and an alpha row (the
// fourth bytes). Reverse: the first three bytes in reverse order (red, green,
// blue in; blue, green, red out).
void SplitAlpha(const uint8_t* In, uint8_t* Colour, uint8_t* Alpha, uint32_t Width, bool Reverse);
// Red, green, blue pixels into a blue-green-red row.
void RGBToBGR(const uint8_t* In, uint8_t* Out, uint32_t Width);

}  // namespace ie::pngcodec
