#include "platform/core/codepages.h"

#include <iconv.h>

#include <cerrno>
#include <map>
#include <utility>

#include "platform/core/exceptions.h"

namespace plat {

namespace {

// Windows-1252 bytes 0x80-0x9F; the unassigned ones map to the C1 control
// character of the same value so that every byte round-trips.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

const char* IconvName(uint16_t cp) {
  switch (cp) {
    case 1250: return "WINDOWS-1250";
    case 1251: return "WINDOWS-1251";
    case 1252: return "WINDOWS-1252";
    case 1253: return "WINDOWS-1253";
    case 1254: return "WINDOWS-1254";
    case 1255: return "WINDOWS-1255";
    case 1256: return "WINDOWS-1256";
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    default: return nullptr;
  }
}

uint16_t Resolve(uint16_t cp) { return cp == CP_ACP ? DefaultAnsiCodePage() : cp; }

[[noreturn]] void Unsupported(uint16_t cp) {
  throw EConvertError("Code page " + std::to_string(cp) + " is not supported");
}

// iconv descriptors are not safe to share between threads, and opening one
// costs far more than a conversion, so each thread keeps its own.
class IconvCache {
 public:
  ~IconvCache() {
    for (auto& [key, cd] : fMap) iconv_close(cd);
  }
  // Direction true: code page -> UTF-8.
  iconv_t Get(uint16_t cp, bool toUtf8) {
    auto key = std::make_pair(cp, toUtf8);
    auto it = fMap.find(key);
    if (it != fMap.end()) {
      iconv(it->second, nullptr, nullptr, nullptr, nullptr);  // reset the state
      return it->second;
    }
    const char* name = IconvName(cp);
    if (!name) Unsupported(cp);
    iconv_t cd = toUtf8 ? iconv_open("UTF-8", name) : iconv_open(name, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
      throw EConvertError(std::string("Code page conversion ") + name + " is not available");
    fMap.emplace(key, cd);
    return cd;
  }

 private:
  std::map<std::pair<uint16_t, bool>, iconv_t> fMap;
};

iconv_t Descriptor(uint16_t cp, bool toUtf8) {
  thread_local IconvCache cache;
  return cache.Get(cp, toUtf8);
}

// Runs iconv over In until it stops at the end, at an error, or for room.
// Returns the errno of the stop (0 at the end); In and Out advance.
int Step(iconv_t cd, std::string_view& in, std::string& out) {
  while (!in.empty()) {
    char buf[4096];
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    int err = r == static_cast<size_t>(-1) ? errno : 0;
    out.append(buf, static_cast<size_t>(dst - buf));
    in.remove_prefix(in.size() - srcLeft);
    if (err != 0 && err != E2BIG) return err;
  }
  return 0;
}

// Writes out what the converter holds back and returns it to the initial
// state. Some converters (Hebrew, for one) keep the last character until they
// know no combining mark follows.
void Flush(iconv_t cd, std::string& out) {
  char buf[64];
  char* dst = buf;
  size_t dstLeft = sizeof buf;
  iconv(cd, nullptr, nullptr, &dst, &dstLeft);
  out.append(buf, static_cast<size_t>(dst - buf));
}

std::string DecodeCp1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char b : bytes) {
    if (b < 0x80)
      out.push_back(static_cast<char>(b));
    else if (b < 0xA0)
      AppendUtf8(out, kCp1252High[b - 0x80]);
    else
      AppendUtf8(out, b);
  }
  return out;
}

char EncodeCp1252Char(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == c) return static_cast<char>(0x80 + i);
  return '?';
}

}  // namespace

uint16_t DefaultAnsiCodePage() { return 1252; }

bool IsCodePageSupported(uint16_t CodePage) {
  return CodePage == CP_ACP || CodePage == CP_UTF8 || IconvName(CodePage) != nullptr;
}

// --- UTF-8 -----------------------------------------------------------------

char32_t DecodeUtf8(std::string_view s, size_t& pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int len;
  char32_t c;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    ++pos;
    return kReplacementChar;
  }
  if (s.size() - pos < static_cast<size_t>(len)) {
    ++pos;
    return kReplacementChar;
  }
  for (int i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + static_cast<size_t>(i)]);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return kReplacementChar;
    }
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++pos;
    return kReplacementChar;
  }
  pos += static_cast<size_t>(len);
  return c;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacementChar;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool IsValidUtf8(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    const auto b = static_cast<unsigned char>(s[pos]);
    if (b < 0x80) {
      ++pos;
      continue;
    }
    size_t start = pos;
    // U+FFFD itself is valid; a broken sequence advances by exactly one byte.
    if (DecodeUtf8(s, pos) == kReplacementChar && pos == start + 1) return false;
  }
  return true;
}

// Replaces broken sequences by U+FFFD.
static std::string SanitizeUtf8(std::string_view s) {
  if (IsValidUtf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) AppendUtf8(out, DecodeUtf8(s, pos));
  return out;
}

// --- 8-bit code pages ------------------------------------------------------

namespace {

// The byte that glibc's converter of a code page passes through as the
// control character of the same value although the code page leaves it
// undefined (and never uses it inside a double-byte sequence): 0x80 of 950.
// Returns 0 when there is none.
char UndefinedSingleByte(uint16_t cp) { return cp == 950 ? '\x80' : 0; }

// Runs Convert over the pieces of Text between the occurrences of Cut (all of
// Text when Cut is empty), and Mark for each occurrence.
template <typename ConvertFn, typename MarkFn>
void SplitAt(std::string_view Text, std::string_view Cut, ConvertFn Convert, MarkFn Mark) {
  for (;;) {
    const size_t at = Cut.empty() ? std::string_view::npos : Text.find(Cut);
    Convert(Text.substr(0, at));
    if (at == std::string_view::npos) return;
    Mark();
    Text.remove_prefix(at + Cut.size());
  }
}

void DecodeWithIconv(iconv_t cd, std::string_view in, std::string& out) {
  while (!in.empty()) {
    int err = Step(cd, in, out);
    if (err == 0) break;
    // An undefined byte or a broken double-byte sequence: replace one byte
    // and go on; a sequence cut short by the end of the text ends it.
    Flush(cd, out);
    AppendUtf8(out, kReplacementChar);
    if (err == EINVAL) return;
    in.remove_prefix(1);
  }
  Flush(cd, out);
}

void EncodeWithIconv(iconv_t cd, std::string_view in, std::string& out) {
  while (!in.empty()) {
    int err = Step(cd, in, out);
    if (err == 0) break;
    // The character at the front cannot be written (or is broken UTF-8):
    // write '?' and skip the whole character.
    Flush(cd, out);
    out.push_back('?');
    size_t pos = 0;
    DecodeUtf8(in, pos);
    in.remove_prefix(pos);
  }
  Flush(cd, out);
}

}  // namespace

std::string AnsiToUtf8(std::string_view Bytes, uint16_t CodePage) {
  const uint16_t cp = Resolve(CodePage);
  if (cp == CP_UTF8) return SanitizeUtf8(Bytes);
  if (cp == 1252) return DecodeCp1252(Bytes);
  iconv_t cd = Descriptor(cp, true);
  std::string out;
  out.reserve(Bytes.size());
  const char undefined = UndefinedSingleByte(cp);
  SplitAt(
      Bytes, undefined ? std::string_view(&undefined, 1) : std::string_view(),
      [&](std::string_view piece) { DecodeWithIconv(cd, piece, out); }, [&] { AppendUtf8(out, kReplacementChar); });
  return out;
}

std::string Utf8ToAnsi(std::string_view Text, uint16_t CodePage) {
  const uint16_t cp = Resolve(CodePage);
  if (cp == CP_UTF8) return SanitizeUtf8(Text);
  std::string out;
  out.reserve(Text.size());
  if (cp == 1252) {
    size_t pos = 0;
    while (pos < Text.size()) {
      size_t start = pos;
      char32_t c = DecodeUtf8(Text, pos);
      // A broken sequence is not a character the code page holds.
      out.push_back(c == kReplacementChar && pos == start + 1 ? '?' : EncodeCp1252Char(c));
    }
    return out;
  }
  iconv_t cd = Descriptor(cp, false);
  // The control character of an undefined byte is not in the code page either.
  std::string control;
  if (const char undefined = UndefinedSingleByte(cp)) AppendUtf8(control, static_cast<unsigned char>(undefined));
  SplitAt(
      Text, control, [&](std::string_view piece) { EncodeWithIconv(cd, piece, out); }, [&] { out.push_back('?'); });
  return out;
}

// --- UTF-16 ------------------------------------------------------------------

std::u16string Utf8ToUtf16(std::string_view Text) {
  std::u16string out;
  out.reserve(Text.size());
  size_t pos = 0;
  while (pos < Text.size()) {
    char32_t c = DecodeUtf8(Text, pos);
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

namespace {

template <typename GetUnit>
std::string Utf16ToUtf8Impl(size_t count, GetUnit unit) {
  std::string out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    char32_t c = unit(i);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count) {
      char32_t low = unit(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    AppendUtf8(out, c);  // a lone surrogate comes out as U+FFFD
  }
  return out;
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view Text) {
  return Utf16ToUtf8Impl(Text.size(), [&](size_t i) { return static_cast<char32_t>(Text[i]); });
}

std::string Utf16LEBytesToUtf8(std::string_view Bytes) {
  const size_t units = Bytes.size() / 2;
  std::string out = Utf16ToUtf8Impl(units, [&](size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(Bytes[2 * i]) |
                                 (static_cast<unsigned char>(Bytes[2 * i + 1]) << 8));
  });
  if (Bytes.size() % 2) AppendUtf8(out, kReplacementChar);
  return out;
}

std::string Utf8ToUtf16LEBytes(std::string_view Text) {
  std::u16string units = Utf8ToUtf16(Text);
  std::string out;
  out.reserve(units.size() * 2);
  for (char16_t u : units) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

}  // namespace plat
