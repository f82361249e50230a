// Streams over operating-system file descriptors: THandleStream and
// TFileStream with the platform's mode constants.
#pragma once

#include <string>

#include "platform/core/streams.h"

namespace plat {

// Open modes: access in bits 0-1, sharing in bits 4-7; fmCreate creates or
// truncates the file and opens it for reading and writing.
inline constexpr uint16_t fmCreate = 0xFF00;
inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenWrite = 0x0001;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmShareCompat = 0x0000;
inline constexpr uint16_t fmShareExclusive = 0x0010;
inline constexpr uint16_t fmShareDenyWrite = 0x0020;
inline constexpr uint16_t fmShareDenyRead = 0x0030;
inline constexpr uint16_t fmShareDenyNone = 0x0040;

// A stream over a file descriptor. It does not close a descriptor it was
// given; TFileStream closes the one it opened.
class THandleStream : public TStream {
 public:
  explicit THandleStream(int AHandle) : fHandle(AHandle) {}

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  // Growing a file fills the new bytes with zeros; shrinking truncates it.
  void SetSize(int64_t NewSize) override;
  int Handle() const { return fHandle; }

 protected:
  int fHandle = -1;
};

class TFileStream : public THandleStream {
 public:
  // Raises EFCreateError or EFOpenError with the platform's message text.
  TFileStream(const std::string& AFileName, uint16_t Mode);
  ~TFileStream() override;
  const std::string& FileName() const { return fFileName; }

 private:
  std::string fFileName;
};

}  // namespace plat
