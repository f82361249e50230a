// Reading counted records from untrusted streams (the stream forms of the
// metadata holders): exact reads, the bytes a stream has left, and blocks whose
// length came from the stream itself. Every failure raises EReadError with the
// caller's description of the stream ("Damaged marker list stream: ...").
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/streams.h"

namespace ie {
using namespace plat;

// Raises EReadError "<Stream>: <what>".
[[noreturn]] void IEStreamDamaged(const char* Stream, const char* what);

// The bytes left after the stream's position, or -1 when it cannot tell.
int64_t IEStreamBytesLeft(TStream* Stream);

// Reads exactly Count bytes (a stream may hand them out in pieces); a stream
// that ends first is damaged.
void IEReadExact(TStream* Stream, void* Buffer, int64_t Count, const char* StreamName);

// Reads a block of Length bytes whose length was read from the stream. A
// negative length, one above MaxLength, or one beyond the bytes a sized stream
// has left is damaged, before anything is allocated. From a stream that cannot
// tell its size the block grows in doubling pieces, so a damaged length costs
// no more than about twice the bytes that really arrive.
std::vector<uint8_t> IEReadBlock(TStream* Stream, int64_t Length, int64_t MaxLength, const char* StreamName);

// Refuses Count records of at least MinRecordBytes each when a sized stream
// cannot hold them (or Count is negative).
void IECheckRecordCount(TStream* Stream, int64_t Count, int64_t MinRecordBytes, const char* StreamName);

}  // namespace ie
