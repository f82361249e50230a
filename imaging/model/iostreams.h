// The streams every image file goes through: TIEWideFileStream (a file stream
// with the library's mode checks and messages), TIEBufferedReadStream and
// TIEBufferedWriteStream (a memory buffer in front of another stream, so
// codecs can read and write byte by byte cheaply), TIEMemStream (a read-only
// view of a memory block), IECopyStream and the file-opening helpers.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>

#include "imaging/model/containers.h"
#include "platform/core/files.h"
#include "platform/core/filestreams.h"
#include "platform/core/streams.h"

namespace ie {

using namespace plat;

// ---------------------------------------------------------------------------
// Opening files. Handles are file descriptors; IE_INVALID_HANDLE_VALUE (-1)
// reports a failure, with errno telling why. File names are UTF-8.

inline constexpr int IE_INVALID_HANDLE_VALUE = -1;

// Access, share, disposition and flag values of IECreateFileW.
inline constexpr uint32_t IE_GENERIC_READ = 0x80000000u;
inline constexpr uint32_t IE_GENERIC_WRITE = 0x40000000u;
inline constexpr uint32_t IE_FILE_SHARE_READ = 0x1;
inline constexpr uint32_t IE_FILE_SHARE_WRITE = 0x2;
inline constexpr uint32_t IE_CREATE_NEW = 1;
inline constexpr uint32_t IE_CREATE_ALWAYS = 2;
inline constexpr uint32_t IE_OPEN_EXISTING = 3;
inline constexpr uint32_t IE_OPEN_ALWAYS = 4;
inline constexpr uint32_t IE_TRUNCATE_EXISTING = 5;
inline constexpr uint32_t IE_FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr uint32_t IE_FILE_FLAG_DELETE_ON_CLOSE = 0x04000000u;

// The errno a file that is not a regular file leaves (a pipe, a device, a
// socket, or a link to one), and the reason the file streams give for it.
inline constexpr int IE_ENOTREGULAR = plat::kENotRegularFile;
inline constexpr const char* IENotRegularFileText = plat::kNotRegularFileText;

// Opens or creates a file. Share modes are accepted and not enforced (the
// system has no mandatory sharing); a delete-on-close file loses its name at
// once and vanishes when its last handle closes. Directories are refused
// (EISDIR), and so is anything but a regular file opened to be read
// (IE_ENOTREGULAR), without blocking: a pipe or a device given a picture's
// name never makes a reader wait or read without end. SecurityAttributes and
// TemplateFile are ignored.
int IECreateFileW(const std::string& FileName, uint32_t DesiredAccess, uint32_t ShareMode, void* SecurityAttributes,
                  uint32_t CreationDisposition, uint32_t FlagsAndAttributes, int TemplateFile);
// Creates or truncates a file for reading and writing.
int IEFileCreateW(const std::string& FileName);
// Opens an existing file in a TFileStream-style mode; an access value above 2
// or a share value above 4 fails (EINVAL) without touching the file system.
int IEFileOpenW(const std::string& FileName, uint16_t Mode);

// ---------------------------------------------------------------------------

// A file stream. Mode exactly fmCreate creates or truncates the file; any
// other mode opens an existing file (fmCreate with share bits is not fmCreate:
// it opens for reading). Raises EFCreateError "Cannot create file "%s". %s" or
// EFOpenError "Cannot open file "%s". %s" with the full file name and the
// system's message ("It is not a regular file" for a pipe, a device or a
// socket opened to be read, which is refused without blocking).
class TIEWideFileStream : public THandleStream {
 public:
  TIEWideFileStream(const std::string& FileName, uint16_t Mode);
  ~TIEWideFileStream() override;
  const std::string& FileName() const { return fFileName; }

 protected:
  // "Cannot read file "<full name>". <reason>".
  std::string ReadErrorText(int Err) const override;
  // "Cannot seek in file "<full name>". <reason>".
  std::string SeekErrorText(int Err) const override;

 private:
  std::string fFileName;
};

// A stream a caller hands to a reader: the file stream under it when it
// has not failed a read yet, else nullptr. A reader may take a failed read
// for damaged data; its caller asks the file's ReadFailure afterwards and
// reports that instead (a stream that failed before cannot tell).
const THandleStream* IEUnfailedFileOf(TStream* Stream);

// Reads another stream through a buffer. Positions and the size count from
// the input's position at creation when UseRelativePosition, else from 0.
// The input's size is taken once at creation; reads and seeks beyond it are
// clamped and set OverPosition. An input that delivers fewer bytes than that
// size (a file cut while it is read) ends where its bytes end: reads stop
// short there, and Size shrinks to it. The input is not owned, and its
// position is left where the last buffer fill ended.
class TIEBufferedReadStream : public TStream {
 public:
  // BufferSize must be positive (else EInvalidArgument).
  TIEBufferedReadStream(TStream* InputStream, int32_t BufferSize, bool UseRelativePosition);
  ~TIEBufferedReadStream() override = default;

  int64_t Read(void* Buffer, int64_t Count) override;
  // Raises Exception "TIEBufferedReadStream cannot write!".
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  // The size as Seek reports it, without moving through the input.
  int64_t Size() override;

  // The last Read or Seek was clamped at the end.
  bool OverPosition() const { return fOverPosition; }

 private:
  void Fill();

  TStream* fStream = nullptr;
  int32_t fBufferSize = 0;
  IERawBlock fMemory;
  int64_t fPosition = 0;
  int32_t fPositionBuf = 0;
  int32_t fBufferValid = 0;  // bytes of the buffer the input delivered
  int64_t fSize = 0;
  int64_t fRelativePosition = 0;
  bool fOverPosition = false;
};

// Writes another stream through a buffer. A failed write of the buffer to the
// output (a full disk) is never lost: the Write that triggered it returns a
// short count, later writes return 0, and Flush and Seek raise EWriteError.
// The destructor writes the pending bytes but cannot report a failure: call
// Flush before letting the stream go when the outcome matters.
class TIEBufferedWriteStream : public TStream {
 public:
  // BufferSize must be positive (else EInvalidArgument).
  TIEBufferedWriteStream(TStream* InputStream, int32_t BufferSize);
  ~TIEBufferedWriteStream() override;

  // Raises Exception "TIEBufferedWriteStream cannot read!".
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  // Flushes, then seeks the output: Position and Size are the output's.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

  // Writes the pending bytes; raises the output's EWriteError (which names
  // its file and the cause where the output knows them) when it took fewer
  // (now or at an earlier flush).
  void Flush();
  // The output's write error.
  [[noreturn]] void RaiseWriteError() override;
  // A write to the output has failed; nothing more is written.
  bool Failed() const { return fFailed; }

 private:
  // Writes the pending bytes; false when the output took fewer.
  bool FlushBuffer();

  TStream* fStream = nullptr;
  IERawBlock fMemory;
  int32_t fBufferSize = 0;
  int32_t fBufferPos = 0;
  bool fFailed = false;
};

// A read-only stream over a memory block it neither owns nor frees. Writes
// write nothing (so WriteBuffer raises) and SetSize does nothing.
class TIEMemStream : public TCustomMemoryStream {
 public:
  TIEMemStream(const void* Ptr, int64_t Size);

  int64_t Write(const void* Buffer, int64_t Count) override;
  void SetSize(int64_t NewSize) override;
};

// Copies Size bytes from Source's position to Dest, in chunks of at most
// 196607 bytes, and returns the number copied. Size 0 copies the whole of
// Source from its beginning; a larger Size than Source holds copies what is
// left. Hash and zlib streams, and streams that cannot tell their size, are
// taken at the Size passed. Raises EReadError / EWriteError when a chunk
// cannot be transferred whole.
int64_t IECopyStream(TStream* Dest, TStream* Source, int64_t Size);

inline constexpr int64_t IECopyStreamChunk = 0x2FFFF;

}  // namespace ie
