/*
 * Checks lengths and record counts against the bytes a stream still has, then reads exactly what
 * was asked. A stream that cannot tell its size counts as -1 left, which skips that check.
 * Failures end in an EReadError naming the stream.
 */
#include <algorithm>
#include <string>

#include "imaging/io/streamread_p.h"
#include "platform/core/exceptions.h"

namespace ie {

namespace {
// First piece of a block read from a stream that cannot tell its size.
constexpr int64_t kFirstPiece = 1 << 16;
}  // namespace

void IEStreamDamaged(const char* Stream, const char* what) { throw EReadError(std::string(Stream) + ": " + what); }

int64_t IEStreamBytesLeft(TStream* Stream) {
  const int64_t size = Stream->Size();
  const int64_t pos = Stream->Position();
  if (size < 0 || pos < 0) return -1;
  // A position past the end gives 0, since a negative result would mean an unknown size.
  return std::max<int64_t>(0, size - pos);
}

void IEReadExact(TStream* Stream, void* Buffer, int64_t Count, const char* StreamName) {
  auto* p = static_cast<uint8_t*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    const int64_t n = Stream->Read(p + done, Count - done);
    // A short read just loops again; zero or less counts as the end.
    if (n <= 0) IEStreamDamaged(StreamName, "it ends inside a record");
    done += n;
  }
}

void IECheckRecordCount(TStream* Stream, int64_t Count, int64_t MinRecordBytes, const char* StreamName) {
  if (Count < 0) IEStreamDamaged(StreamName, "negative count");
  const int64_t left = IEStreamBytesLeft(Stream);
  // Dividing avoids the overflow a product could hit: with 100 bytes left and 8-byte records, 12
  // pass and 13 throw.
  if (left >= 0 && Count > left / std::max<int64_t>(1, MinRecordBytes))
    IEStreamDamaged(StreamName, "more records than bytes");
}

std::vector<uint8_t> IEReadBlock(TStream* Stream, int64_t Length, int64_t MaxLength, const char* StreamName) {
  if (Length < 0) IEStreamDamaged(StreamName, "negative length");
  if (Length > MaxLength) IEStreamDamaged(StreamName, "length out of range");
  std::vector<uint8_t> bytes;
  if (Length == 0) return bytes;
  const int64_t left = IEStreamBytesLeft(Stream);
  if (left >= 0) {
    if (Length > left) IEStreamDamaged(StreamName, "length beyond the end of the stream");
    bytes.resize(static_cast<size_t>(Length));
    IEReadExact(Stream, bytes.data(), Length, StreamName);
    return bytes;
  }
  // Memory grows only as data arrives, so an overlong Length fails before its full size is
  // allocated: pieces run 64K, 64K, 128K, 256K, the last cut to fit.
  while (static_cast<int64_t>(bytes.size()) < Length) {
    const int64_t have = static_cast<int64_t>(bytes.size());
    const int64_t piece = std::min<int64_t>(std::max(kFirstPiece, have), Length - have);
    bytes.resize(bytes.size() + static_cast<size_t>(piece));
    IEReadExact(Stream, bytes.data() + have, piece, StreamName);
  }
  return bytes;
}

}  // namespace ie
