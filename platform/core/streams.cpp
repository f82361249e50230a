/*
 * Builds exact transfers, sizes and copying on a stream's Read, Write and Seek, and implements
 * streams over memory. ReadBuffer and WriteBuffer repeat partial transfers until done or raise,
 * and CopyFrom moves data through them in chunks. The memory streams share a block, size and
 * position; TMemoryStream adds a capacity and grows the block when a write passes the end.
 */
#include "platform/core/streams.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/core/exceptions.h"
#include "platform/core/filestreams.h"

namespace plat {

int64_t TStream::Position() { return Seek(0, soCurrent); }

void TStream::SetPosition(int64_t Pos) { Seek(Pos, soBeginning); }

// Measures by seeking to the end and back, so the position moves for a moment. A stream that
// cannot report its position gives -1.
int64_t TStream::Size() {
  int64_t pos = Seek(0, soCurrent);
  if (pos < 0) return -1;
  int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

void TStream::SetSize(int64_t) { throw EStreamError(ClassName() + " cannot change its size"); }

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
  if (Count < 0) throw EReadError(msg::ReadError);
  auto* p = static_cast<uint8_t*>(Buffer);
  while (Count > 0) {
    int64_t n = Read(p, Count);
    // A return of 0 would loop forever, and one above Count would push p past the buffer. A short
    // read is fine: 4 of 10 bytes leaves 6 for the next turn.
    if (n <= 0 || n > Count) throw EReadError(msg::ReadError);
    p += n;
    Count -= n;
  }
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
  if (Count < 0) throw EWriteError(msg::WriteError);
  auto* p = static_cast<const uint8_t*>(Buffer);
  while (Count > 0) {
    int64_t n = Write(p, Count);
    // Virtual, so a derived stream can raise a more precise error.
    if (n <= 0 || n > Count) RaiseWriteError();
    p += n;
    Count -= n;
  }
}

void TStream::RaiseWriteError() { throw EWriteError(msg::WriteError); }

int64_t TStream::CopyFrom(TStream* Source, int64_t Count) {
  if (Count == 0) {
    Source->SetPosition(0);
    Count = Source->Size();
  } else if (Count < 0) {
    int64_t size = Source->Size();
    int64_t pos = Source->Position();
    // Here -1 stands for an unknown length. With size 100 and position 40 the count is 60; a
    // position past the end gives 0.
    Count = size < 0 || pos < 0 ? -1 : std::max<int64_t>(0, size - pos);
  }
  constexpr int64_t kChunk = 1 << 20;
  if (Count < 0) {
    // Source cannot tell its size: copy until it has no more.
    std::vector<uint8_t> buf(static_cast<size_t>(kChunk));
    int64_t done = 0;
    for (;;) {
      // Plain Read, because ReadBuffer would raise on the short last chunk.
      int64_t n = Source->Read(buf.data(), kChunk);
      if (n <= 0) break;
      WriteBuffer(buf.data(), n);
      done += n;
    }
    return done;
  }
  // Never larger than one chunk: 2.5 MiB is copied as 1, 1 and 0.5 MiB.
  std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(Count, 1), kChunk)));
  int64_t done = 0;
  while (done < Count) {
    int64_t n = std::min<int64_t>(Count - done, static_cast<int64_t>(buf.size()));
    Source->ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    done += n;
  }
  return done;
}

// TCustomMemoryStream -------------------------------------------------------

int64_t TCustomMemoryStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0 || fPosition >= fSize) return 0;
  int64_t n = std::min(Count, fSize - fPosition);
  std::memcpy(Buffer, static_cast<uint8_t*>(fMemory) + fPosition, static_cast<size_t>(n));
  fPosition += n;
  return n;
}

// Returns less than Count at the end of the block; WriteBuffer then tries again, gets 0 and
// raises.
int64_t TCustomMemoryStream::Write(const void* Buffer, int64_t Count) {
  // Foreign memory cannot grow: write what fits.
  if (Count <= 0 || fPosition >= fSize) return 0;
  int64_t n = std::min(Count, fSize - fPosition);
  std::memcpy(static_cast<uint8_t*>(fMemory) + fPosition, Buffer, static_cast<size_t>(n));
  fPosition += n;
  return n;
}

int64_t TCustomMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t base = Origin == soBeginning ? 0 : Origin == soCurrent ? fPosition : fSize;
  // The sum is tested for overflow before it is formed. A negative Offset cannot overflow, since
  // base is never below 0.
  if ((Offset > 0 && base > std::numeric_limits<int64_t>::max() - Offset) || base + Offset < 0) return -1;
  fPosition = base + Offset;
  return fPosition;
}

void TCustomMemoryStream::SetPointer(void* Ptr, int64_t ASize) {
  fMemory = Ptr;
  fSize = ASize < 0 ? 0 : ASize;
  fPosition = 0;
}

void TCustomMemoryStream::SaveToStream(TStream* Stream) {
  if (fSize) Stream->WriteBuffer(fMemory, fSize);
}

void TCustomMemoryStream::SaveToFile(const std::string& FileName) {
  // Through a temporary file renamed over the target: a write that fails
  // (a full disk) leaves the old file whole and names the file and the cause.
  WriteFileAtomic(FileName, fMemory, fSize);
}

// TMemoryStream -------------------------------------------------------------

TMemoryStream::~TMemoryStream() { std::free(fMemory); }

void TMemoryStream::SetCapacity(int64_t NewCapacity) {
  if (NewCapacity < 0) throw EOutOfMemory(msg::OutOfMemory);
  if (NewCapacity == fCapacity) return;
  // Handled apart because realloc with a size of 0 does not behave the same everywhere.
  if (NewCapacity == 0) {
    std::free(fMemory);
    fMemory = nullptr;
    fCapacity = 0;
    fSize = 0;
    return;
  }
  if (static_cast<uint64_t>(NewCapacity) > std::numeric_limits<size_t>::max()) throw EOutOfMemory(msg::OutOfMemory);
  void* p = std::realloc(fMemory, static_cast<size_t>(NewCapacity));
  // A failed realloc leaves the old block valid, and fMemory has not been touched yet, so the
  // contents survive the exception.
  if (!p) throw EOutOfMemory(msg::OutOfMemory);
  fMemory = p;
  fCapacity = NewCapacity;
  if (fSize > fCapacity) fSize = fCapacity;
}

void TMemoryStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) throw EStreamError("Invalid stream size");
  int64_t old = fSize;
  if (NewSize > fCapacity) {
    // Grow in 8 KiB steps, and at least by a quarter, so appends stay linear.
    int64_t grow = std::max<int64_t>(NewSize, fCapacity + fCapacity / 4);
    // Rounds up to a multiple of 8192. From capacity 8192, a size of 8193 asks for 10240 and gets
    // 16384.
    grow = (grow + 0x1FFF) & ~int64_t(0x1FFF);
    SetCapacity(grow);
  }
  // Needed even without reallocation, since an earlier shrink leaves old bytes within the
  // capacity.
  if (NewSize > old) std::memset(static_cast<uint8_t*>(fMemory) + old, 0, static_cast<size_t>(NewSize - old));
  fSize = NewSize;
  if (fPosition > fSize) fPosition = fSize;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  // The end position would overflow; returning 0 makes WriteBuffer raise.
  if (fPosition > std::numeric_limits<int64_t>::max() - Count) return 0;
  int64_t end = fPosition + Count;
  if (end > fSize) {
    int64_t pos = fPosition;
    // Also fills a gap: with size 10 and position 15, writing 5 bytes zeroes 10 to 19, then
    // overwrites 15 to 19.
    SetSize(end);
    fPosition = pos;
  }
  std::memcpy(static_cast<uint8_t*>(fMemory) + fPosition, Buffer, static_cast<size_t>(Count));
  fPosition = end;
  return Count;
}

void TMemoryStream::Clear() {
  SetCapacity(0);
  fSize = 0;
  // SetCapacity leaves the position alone, so it is reset here.
  fPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream* Stream) {
  Stream->SetPosition(0);
  int64_t n = Stream->Size();
  if (n < 0) {
    // A stream that cannot tell its size (a pipe): take all it has.
    SetSize(0);
    CopyFrom(Stream, -1);
    fPosition = 0;
    return;
  }
  SetSize(n);
  // Reads straight into the block, and raises if Stream delivers fewer bytes than its size
  // promised.
  if (n) Stream->ReadBuffer(fMemory, n);
  fPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&f);
}

}  // namespace plat
