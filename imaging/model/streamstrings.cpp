#include "imaging/model/streamstrings.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/core/exceptions.h"

namespace ie {

namespace {

// Windows-1252 bytes 0x80..0x9F; the five bytes the code page leaves
// undefined map to the C1 control of the same value, so they round-trip.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one UTF-8 sequence at s[i]; malformed input gives U+FFFD and
// consumes one byte.
char32_t NextUtf8(const std::string& s, size_t& i) {
  const auto b0 = static_cast<uint8_t>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = b0 >= 0xF0 && b0 <= 0xF4 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 && b0 < 0xE0 ? 2 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t c = b0 & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (b & 0x3F);
  }
  const char32_t minimum = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return c;
}

std::string Utf8ToCp1252(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const char32_t c = NextUtf8(s, i);
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out += static_cast<char>(c);
      continue;
    }
    char ch = '?';
    for (int k = 0; k < 32; ++k)
      if (kCp1252High[k] == c) ch = static_cast<char>(0x80 + k);
    out += ch;
  }
  return out;
}

std::string Cp1252ToUtf8(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char b : s) {
    if (b < 0x80)
      out += static_cast<char>(b);
    else if (b < 0xA0)
      AppendUtf8(out, kCp1252High[b - 0x80]);
    else
      AppendUtf8(out, b);
  }
  return out;
}

std::u16string Utf8ToUtf16(const std::string& s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const char32_t c = NextUtf8(s, i);
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const std::u16string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

[[noreturn]] void RaiseRead(const std::string& what) { throw EReadError(std::string(msg::ReadError) + ": " + what); }

int32_t ReadInt32(TStream* Stream, const char* what) {
  uint8_t b[4];
  int64_t got = 0;
  while (got < 4) {
    const int64_t n = Stream->Read(b + got, 4 - got);
    if (n <= 0) RaiseRead(std::string("the stream ends inside the ") + what);
    got += n;
  }
  return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

void WriteInt32(TStream* Stream, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  const uint8_t b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
  Stream->WriteBuffer(b, 4);
}

// Bytes left between the stream's position and its end, or -1 when the
// stream cannot tell.
int64_t BytesLeft(TStream* Stream) {
  const int64_t pos = Stream->Position();
  if (pos < 0) return -1;
  const int64_t size = Stream->Size();
  if (size < 0) return -1;
  return std::max<int64_t>(0, size - pos);
}

// Reads exactly Bytes bytes into out. The length is checked against what the
// stream holds; a stream that cannot tell is read in chunks, so memory grows
// only with the bytes actually delivered.
void ReadExact(TStream* Stream, int64_t Bytes, std::string& out, const char* what) {
  const int64_t left = BytesLeft(Stream);
  if (left >= 0 && Bytes > left)
    RaiseRead(std::string(what) + " of " + std::to_string(Bytes) + " bytes is longer than the " +
              std::to_string(left) + " bytes left in the stream");
  out.clear();
  constexpr int64_t kChunk = 1 << 16;
  if (left >= 0) out.reserve(static_cast<size_t>(Bytes));
  while (static_cast<int64_t>(out.size()) < Bytes) {
    const size_t done = out.size();
    const int64_t want = std::min<int64_t>(Bytes - static_cast<int64_t>(done), left >= 0 ? Bytes : kChunk);
    out.resize(done + static_cast<size_t>(want));
    int64_t got = 0;
    while (got < want) {
      const int64_t n = Stream->Read(out.data() + done + got, want - got);
      if (n <= 0) RaiseRead(std::string("the stream ends inside the ") + what);
      got += n;
    }
  }
}

}  // namespace

void IEWriteAnsiString(TStream* Stream, const std::string& s) {
  const std::string bytes = Utf8ToCp1252(s);
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw EWriteError("The string is too long to be stored");
  WriteInt32(Stream, static_cast<int32_t>(bytes.size()));
  Stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void IEReadAnsiString(TStream* Stream, std::string& s) {
  const int32_t n = ReadInt32(Stream, "string length");
  if (n < 0) RaiseRead("negative string length " + std::to_string(n));
  std::string bytes;
  ReadExact(Stream, n, bytes, "string");
  s = Cp1252ToUtf8(bytes);
}

void IEWriteWideString(TStream* Stream, const std::string& s) {
  const std::u16string units = Utf8ToUtf16(s);
  if (units.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 2))
    throw EWriteError("The string is too long to be stored");
  std::string bytes;
  bytes.reserve(units.size() * 2);
  for (char16_t u : units) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  WriteInt32(Stream, static_cast<int32_t>(units.size()));
  Stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void IEReadWideString(TStream* Stream, std::string& s) {
  const int32_t n = ReadInt32(Stream, "string length");
  if (n < 0) RaiseRead("negative string length " + std::to_string(n));
  std::string bytes;
  ReadExact(Stream, int64_t(n) * 2, bytes, "wide string");
  std::u16string units(static_cast<size_t>(n), u'\0');
  for (int32_t i = 0; i < n; ++i)
    units[i] = static_cast<char16_t>(uint8_t(bytes[2 * i]) | uint16_t(uint8_t(bytes[2 * i + 1])) << 8);
  s = Utf16ToUtf8(units);
}

int32_t IEReadStringListCount(TStream* Stream) {
  const int32_t c = ReadInt32(Stream, "string list count");
  if (c < 0) RaiseRead("negative string list count " + std::to_string(c));
  const int64_t left = BytesLeft(Stream);
  if (left >= 0 && int64_t(c) * 4 > left)
    RaiseRead("a list of " + std::to_string(c) + " strings cannot fit in the " + std::to_string(left) +
              " bytes left in the stream");
  return c;
}

void IEWriteStringList(TStream* Stream, const std::vector<std::string>& List) {
  if (List.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw EWriteError("The string list is too long to be stored");
  WriteInt32(Stream, static_cast<int32_t>(List.size()));
  for (const std::string& s : List) IEWriteAnsiString(Stream, s);
}

void IEReadStringList(TStream* Stream, std::vector<std::string>& List) {
  const int32_t c = IEReadStringListCount(Stream);
  List.clear();
  std::string s;
  for (int32_t i = 0; i < c; ++i) {
    IEReadAnsiString(Stream, s);
    List.push_back(s);
  }
}

void IEStreamWriteChecked(TStream* Stream, bool& Aborting, const void* Buffer, int64_t Count) {
  if (Aborting || Count <= 0) return;
  try {
    if (Stream->Write(Buffer, Count) < Count) Aborting = true;
  } catch (const EWriteError&) {
    Aborting = true;
  }
}

// TNulStream ---------------------------------------------------------------

int64_t TNulStream::Advance(int64_t Count) {
  if (Count <= 0) return 0;
  if (fposition > std::numeric_limits<int64_t>::max() - Count) Count = std::numeric_limits<int64_t>::max() - fposition;
  fposition += Count;
  fsize = std::max(fsize, fposition);
  return Count;
}

int64_t TNulStream::Read(void*, int64_t Count) { return Advance(Count); }

int64_t TNulStream::Write(const void*, int64_t Count) { return Advance(Count); }

int64_t TNulStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t base;
  switch (Origin) {
    case soBeginning:
      base = 0;
      break;
    case soCurrent:
      base = fposition;
      break;
    case soEnd:
      base = fsize;
      break;
    default:
      return fposition;
  }
  int64_t target;
  if (__builtin_add_overflow(base, Offset, &target) || target < 0) return -1;
  fposition = target;
  // Only seeks from the beginning or the current position count towards the size.
  if (Origin != soEnd) fsize = std::max(fsize, fposition);
  return fposition;
}

}  // namespace ie
