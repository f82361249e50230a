// Conversion between UTF-8 (the text of the whole system) and the 8-bit
// Windows code pages and UTF-16 that stored formats hold.
//
// - 8-bit text: code pages 1250-1256, 932, 936, 949 and 950. Code page 0
//   (CP_ACP) means the default 8-bit ("ANSI") code page, Windows-1252.
//   Decoding never fails: bytes the code page does not define, and broken
//   double-byte sequences, become U+FFFD (0x80 of code page 950 included,
//   which iconv would pass through as U+0080). Encoding never fails either:
//   characters the code page cannot hold become '?'.
//   Windows-1252 is converted by a table of our own (it is the common case);
//   its five unassigned bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D map to the
//   control characters U+0081 ... U+009D and back, so any byte string survives
//   a round trip. The other code pages go through iconv.
// - UTF-16: surrogate pairs are joined; an unpaired surrogate or a broken
//   UTF-8 sequence becomes U+FFFD.
//
// Every routine is thread-safe (iconv descriptors are kept per thread).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

inline constexpr uint16_t CP_ACP = 0;
inline constexpr uint16_t CP_UTF8 = 65001;

// The code page of 8-bit text that names none: Windows-1252.
uint16_t DefaultAnsiCodePage();

// True for the code pages the routines below accept (0 and 65001 included).
bool IsCodePageSupported(uint16_t CodePage);

// 8-bit text in CodePage to UTF-8. Raises EConvertError for a code page that
// IsCodePageSupported refuses.
std::string AnsiToUtf8(std::string_view Bytes, uint16_t CodePage = CP_ACP);
// UTF-8 to 8-bit text in CodePage; unconvertible characters become '?'.
std::string Utf8ToAnsi(std::string_view Text, uint16_t CodePage = CP_ACP);

std::u16string Utf8ToUtf16(std::string_view Text);
std::string Utf16ToUtf8(std::u16string_view Text);

// The same over little-endian byte strings as stored formats hold them. An
// odd trailing byte becomes U+FFFD.
std::string Utf16LEBytesToUtf8(std::string_view Bytes);
std::string Utf8ToUtf16LEBytes(std::string_view Text);

// UTF-8 helpers used by the text routines.
inline constexpr char32_t kReplacementChar = 0xFFFD;
// Decodes the character at Pos and advances Pos past it. A broken sequence
// (bad lead or continuation byte, overlong form, surrogate, above U+10FFFF,
// cut short) yields U+FFFD and advances Pos by one byte. Pos must be below
// Text.size().
char32_t DecodeUtf8(std::string_view Text, size_t& Pos);
// Appends the UTF-8 form of C (U+FFFD for a surrogate or a value above U+10FFFF).
void AppendUtf8(std::string& Out, char32_t C);
bool IsValidUtf8(std::string_view Text);

}  // namespace plat
