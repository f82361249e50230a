/*
 * Moves length-prefixed texts and string lists between memory and a stream. Writers convert the
 * text before measuring it, so the stored count describes the converted form; readers take the
 * count, test it, fetch that many bytes through ReadExact and convert them back. The list routines
 * are layered on the 8-bit string routines. TNulStream sends reads and writes through one shared
 * counter and keeps no data.
 */
#include "imaging/model/streamstrings.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/core/codepages.h"
#include "platform/core/exceptions.h"

namespace ie {

namespace {

[[noreturn]] void RaiseRead(const std::string& what) { throw EReadError(std::string(msg::ReadError) + ": " + what); }

int32_t ReadInt32(TStream* Stream, const char* what) {
  uint8_t b[4];
  int64_t got = 0;
  // Read may deliver fewer bytes than asked for, so the loop goes on until all four are in.
  while (got < 4) {
    const int64_t n = Stream->Read(b + got, 4 - got);
    if (n <= 0) RaiseRead(std::string("the stream ends inside the ") + what);
    got += n;
  }
  // Assembled byte by byte, so the result does not depend on the machine's byte order: 05 01 00 00
  // gives 5 + 256 = 261.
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
  // A position past the end counts as 0 left; a negative difference would look like the "cannot
  // tell" answer.
  return std::max<int64_t>(0, size - pos);
}

// Reads exactly Bytes bytes into out. The length is checked against what the
// stream holds; a stream that cannot tell is read in chunks, so memory grows
// only with the bytes actually delivered.
void ReadExact(TStream* Stream, int64_t Bytes, std::string& out, const char* what) {
  const int64_t left = BytesLeft(Stream);
  if (left >= 0 && Bytes > left)
    RaiseRead(std::string(what) + " of " + std::to_string(Bytes) + " bytes is longer than the " + std::to_string(left) +
              " bytes left in the stream");
  out.clear();
  constexpr int64_t kChunk = 1 << 16;
  if (left >= 0) out.reserve(static_cast<size_t>(Bytes));
  while (static_cast<int64_t>(out.size()) < Bytes) {
    const size_t done = out.size();
    // With a known size the rest is requested at once. Otherwise 150000 bytes are read as 65536,
    // 65536 and 18928, so a false length costs at most one chunk beyond the data that really
    // arrives.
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
  const std::string bytes = Utf8ToAnsi(s);
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw EWriteError("The string is too long to be stored");
  WriteInt32(Stream, static_cast<int32_t>(bytes.size()));
  Stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void IEReadAnsiString(TStream* Stream, std::string& s) {
  const int32_t n = ReadInt32(Stream, "string length");
  if (n < 0) RaiseRead("negative string length " + std::to_string(n));
  // Read into a local buffer, so s keeps its old text when the read raises.
  std::string bytes;
  ReadExact(Stream, n, bytes, "string");
  s = AnsiToUtf8(bytes);
}

void IEWriteWideString(TStream* Stream, const std::string& s) {
  const std::string bytes = Utf8ToUtf16LEBytes(s);
  // The count is in UTF-16 code units, not characters: a character outside the basic plane takes
  // two units and adds 2.
  if (bytes.size() / 2 > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw EWriteError("The string is too long to be stored");
  WriteInt32(Stream, static_cast<int32_t>(bytes.size() / 2));
  Stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void IEReadWideString(TStream* Stream, std::string& s) {
  const int32_t n = ReadInt32(Stream, "string length");
  if (n < 0) RaiseRead("negative string length " + std::to_string(n));
  std::string bytes;
  // Widened to 64 bits before doubling, since counts above 1073741823 would overflow an int32_t.
  ReadExact(Stream, int64_t(n) * 2, bytes, "wide string");
  s = Utf16LEBytesToUtf8(bytes);
}

void IEWriteStringList(TStream* Stream, TStrings* List) {
  const int32_t c = List->Count();
  WriteInt32(Stream, c);
  for (int32_t i = 0; i < c; ++i) IEWriteAnsiString(Stream, List->Strings(i));
}

void IEReadStringList(TStream* Stream, TStrings* List) {
  const int32_t c = ReadInt32(Stream, "string list count");
  if (c < 0) RaiseRead("negative string list count " + std::to_string(c));
  const int64_t left = BytesLeft(Stream);
  // With 10 bytes left, a count of 3 needs at least 12 and is refused here, before the list is
  // touched.
  if (left >= 0 && int64_t(c) * 4 > left)
    RaiseRead("a list of " + std::to_string(c) + " strings cannot fit in the " + std::to_string(left) +
              " bytes left in the stream");
  // Cleared only after the count has passed its checks, so a bad count leaves the old items in
  // place.
  List->Clear();
  std::string s;
  for (int32_t i = 0; i < c; ++i) {
    IEReadAnsiString(Stream, s);
    List->Add(s);
  }
}

void IEStreamWriteChecked(TStream* Stream, bool& Aborting, const void* Buffer, int64_t Count) {
  if (Aborting || Count <= 0) return;
  try {
    // Only EWriteError is turned into the flag; other exceptions still reach the caller.
    if (Stream->Write(Buffer, Count) < Count) Aborting = true;
  } catch (const EWriteError&) {
    Aborting = true;
  }
}

// TNulStream ---------------------------------------------------------------

int64_t TNulStream::Advance(int64_t Count) {
  if (Count <= 0) return 0;
  // Trims the step so the position stops at the int64_t maximum instead of overflowing. The caller
  // then gets less than it asked for, which IEStreamWriteChecked treats as a short write.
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
    case soBeginning: base = 0; break;
    case soCurrent: base = fposition; break;
    case soEnd: base = fsize; break;
    default: return fposition;
  }
  int64_t target;
  // The target is computed apart from fposition, so an overflow or a negative result leaves the
  // position unchanged.
  if (__builtin_add_overflow(base, Offset, &target) || target < 0) return -1;
  fposition = target;
  // Only seeks from the beginning or the current position count towards the size.
  if (Origin != soEnd) fsize = std::max(fsize, fposition);
  return fposition;
}

}  // namespace ie
