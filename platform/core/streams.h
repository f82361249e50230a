// The platform's stream hierarchy: TStream with 64-bit positions, and the
// memory streams. File and handle streams are in filestreams.h.
//
// The contract every stream keeps (docs/architecture/platform-core-files.md):
// - Read and Write move up to Count bytes and return how many moved; a plain
//   Read past the end moves nothing and returns 0. ReadBuffer and WriteBuffer
//   move exactly Count bytes or raise EReadError / EWriteError.
// - Seek takes a 64-bit offset and returns the new position, or -1 when the
//   stream cannot seek there (a negative target, or a stream that cannot seek
//   at all); the position is then unchanged. Seeking past the end is allowed.
// - Position and Size are derived from Seek unless a stream knows better.
// - SetSize keeps the position unless it lies past the new end, in which case
//   the position moves to the new end. Growing fills the new bytes with zeros.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/object.h"

namespace plat {

enum TSeekOrigin : uint8_t { soBeginning, soCurrent, soEnd };

// The classic origin constants of the 32-bit Seek. There is one Seek in this
// layer (64-bit offsets); these are its origins under their older names, so
// `Seek(n, soFromCurrent)` keeps its classic spelling.
inline constexpr TSeekOrigin soFromBeginning = soBeginning;
inline constexpr TSeekOrigin soFromCurrent = soCurrent;
inline constexpr TSeekOrigin soFromEnd = soEnd;

class TStream : public TObject {
 public:
  // Reads up to Count bytes; returns how many were read (0 at the end or for
  // a Count of 0 or less).
  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  // Writes up to Count bytes; returns how many were written.
  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  // Moves the position; returns the new position, or -1 where the stream
  // cannot seek (the position is then unchanged). Seeking past the end is
  // allowed; a negative result is not.
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;

  // The position, or -1 for a stream that cannot seek.
  virtual int64_t Position();
  // Seek(Pos, soBeginning); a position the stream refuses leaves it unchanged.
  virtual void SetPosition(int64_t Pos);
  // The size, or -1 for a stream that cannot tell (a pipe).
  virtual int64_t Size();
  // Changes the size. The base raises EStreamError: a stream that can change
  // its size overrides this.
  virtual void SetSize(int64_t NewSize);

  // Read or write exactly Count bytes, raising EReadError / EWriteError
  // ("Stream read error" / "Stream write error") on a short transfer or a
  // negative Count. Bytes already moved stay moved.
  void ReadBuffer(void* Buffer, int64_t Count);
  void WriteBuffer(const void* Buffer, int64_t Count);
  // The error WriteBuffer raises when a write falls short: EWriteError
  // "Stream write error", or from a stream over a file what it knows of the
  // failure: the file and the system's reason ("Cannot write file "x". No
  // space left on device"). Streams that pass bytes on to another stream
  // raise that stream's error.
  [[noreturn]] virtual void RaiseWriteError();

  // Copies Count bytes from Source at its position into this stream, raising
  // EReadError when Source has fewer. Count 0 copies the whole of Source from
  // its beginning (Source's position is set to 0 first); a negative Count
  // copies the rest of Source from its position. Where Source cannot tell its
  // size, 0 and negative copy until Source's end. Returns the bytes copied.
  int64_t CopyFrom(TStream* Source, int64_t Count);

  // Host-order (little-endian on every target of this project) helpers.
  template <typename T>
  T ReadValue() {
    T v{};
    ReadBuffer(&v, sizeof(T));
    return v;
  }
  template <typename T>
  void WriteValue(const T& v) {
    WriteBuffer(&v, sizeof(T));
  }
};

// A stream over a block of memory it does not own (or that a subclass owns).
// Over foreign memory it cannot grow: Write stores what fits before the end
// and returns that count (so WriteBuffer past the end raises), and SetSize
// raises as TStream's does.
class TCustomMemoryStream : public TStream {
 public:
  TCustomMemoryStream() = default;
  TCustomMemoryStream(void* Ptr, int64_t ASize) { SetPointer(Ptr, ASize); }

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Position() override { return fPosition; }
  int64_t Size() override { return fSize; }

  void* Memory() const { return fMemory; }
  // Writes the whole block (whatever the position) to Stream, or to a file
  // (replaced atomically, as TAtomicFileStream does: a file that cannot be
  // written whole keeps its old bytes, and the EWriteError names it and the
  // cause).
  void SaveToStream(TStream* Stream);
  void SaveToFile(const std::string& FileName);

  // Points the stream at memory it does not own; the position goes to 0.
  void SetPointer(void* Ptr, int64_t ASize);

 protected:
  void* fMemory = nullptr;
  int64_t fSize = 0;
  int64_t fPosition = 0;
};

// A growable stream in memory that owns its block; writing past the end
// grows it, and any gap between the old end and the write is zero-filled.
class TMemoryStream : public TCustomMemoryStream {
 public:
  TMemoryStream() = default;
  ~TMemoryStream() override;

  int64_t Write(const void* Buffer, int64_t Count) override;
  void SetSize(int64_t NewSize) override;
  int64_t Capacity() const { return fCapacity; }
  // Sets the allocated length; below the size it also cuts the size.
  // Raises EOutOfMemory when the heap cannot supply it.
  void SetCapacity(int64_t NewCapacity);
  // Frees the block: size, capacity and position 0.
  void Clear();

  // Replaces the contents with the whole of Stream (read from its start) or
  // of a file; the position goes to 0.
  void LoadFromStream(TStream* Stream);
  void LoadFromFile(const std::string& FileName);

 private:
  // The block is owned here: pointing it at foreign memory is not allowed.
  using TCustomMemoryStream::SetPointer;
  int64_t fCapacity = 0;
};

}  // namespace plat
