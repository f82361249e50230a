// How the library's stream formats store texts and string lists, the checked
// write of the format writers, and TNulStream (a stream that only counts).
//
// Stored forms, little-endian:
//   8-bit string  int32 byte count n, then n bytes in Windows-1252
//   wide string   int32 character count n, then n UTF-16LE code units
//   string list   int32 count c, then c 8-bit strings
// In memory every text is UTF-8; characters Windows-1252 lacks are stored as
// "?". The readers check every length against what the stream still holds
// and raise EReadError on a negative length, a length beyond the stream or a
// short read.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/lists.h"
#include "platform/core/streams.h"

namespace ie {

using namespace plat;

void IEWriteAnsiString(TStream* Stream, const std::string& s);
void IEReadAnsiString(TStream* Stream, std::string& s);
void IEWriteWideString(TStream* Stream, const std::string& s);
void IEReadWideString(TStream* Stream, std::string& s);

void IEWriteStringList(TStream* Stream, TStrings* List);
// Reads the count, clears the list, then reads and adds each string. The
// count is checked against the stream first (each string takes at least 4
// bytes); a failure part-way leaves the strings read so far.
void IEReadStringList(TStream* Stream, TStrings* List);

// Writes Count bytes; a short write (or a write error raised by the stream)
// sets Aborting, which is never set back to false, so a writer can issue many
// writes and test the flag once. After Aborting is set nothing more is written.
void IEStreamWriteChecked(TStream* Stream, bool& Aborting, const void* Buffer, int64_t Count);

// A stream that stores nothing: reads and writes move the position and count
// the size (the largest position reached), so writing an image to it tells
// how large the image would be. Reads leave the buffer untouched.
class TNulStream : public TStream {
 public:
  TNulStream() = default;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  // From the end the position is size + Offset. A negative target is refused
  // (-1) and leaves the position.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

 private:
  int64_t Advance(int64_t Count);

  int64_t fposition = 0;
  int64_t fsize = 0;
};

}  // namespace ie
