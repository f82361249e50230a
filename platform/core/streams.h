// The platform's stream hierarchy: TStream with 64-bit positions, and the
// memory streams. File and handle streams are in filestreams.h.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/object.h"

namespace plat {

enum TSeekOrigin : uint8_t { soBeginning, soCurrent, soEnd };

// The classic origin constants of the 32-bit Seek.
inline constexpr uint16_t soFromBeginning = 0;
inline constexpr uint16_t soFromCurrent = 1;
inline constexpr uint16_t soFromEnd = 2;

class TStream : public TObject {
 public:
  // Reads up to Count bytes; returns how many were read (0 at the end).
  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  // Writes up to Count bytes; returns how many were written.
  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  // Moves the position; returns the new position, or -1 where the stream
  // cannot seek. Seeking past the end is allowed; a negative result is not.
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;

  virtual int64_t Position();
  virtual void SetPosition(int64_t Pos);
  virtual int64_t Size();
  virtual void SetSize(int64_t NewSize);

  // Read or write exactly Count bytes, raising EReadError / EWriteError on a
  // short transfer.
  void ReadBuffer(void* Buffer, int64_t Count);
  void WriteBuffer(const void* Buffer, int64_t Count);

  // Copies Count bytes from Source at its position; Count 0 copies the whole
  // of Source from its beginning. Returns the number of bytes copied.
  int64_t CopyFrom(TStream* Source, int64_t Count);

  // Little-endian helpers for stored formats.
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
class TCustomMemoryStream : public TStream {
 public:
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return fSize; }

  void* Memory() const { return fMemory; }
  void SaveToStream(TStream* Stream);
  void SaveToFile(const std::string& FileName);

  // Points the stream at foreign memory; the position goes to 0.
  void SetPointer(void* Ptr, int64_t ASize);

 protected:
  void* fMemory = nullptr;
  int64_t fSize = 0;
  int64_t fPosition = 0;
};

// A growable stream in memory; writing past the end grows it.
class TMemoryStream : public TCustomMemoryStream {
 public:
  TMemoryStream() = default;
  ~TMemoryStream() override;

  int64_t Write(const void* Buffer, int64_t Count) override;
  void SetSize(int64_t NewSize) override;
  int64_t Capacity() const { return fCapacity; }
  void SetCapacity(int64_t NewCapacity);
  void Clear();

  void LoadFromStream(TStream* Stream);
  void LoadFromFile(const std::string& FileName);

 private:
  int64_t fCapacity = 0;
};

}  // namespace plat
