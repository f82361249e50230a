/*
 * Opens files through Win32-style flags mapped to POSIX calls, and supplies streams that sit on a
 * file, on another stream or on fixed memory, along with a routine that copies between streams.
 * The buffered reader and writer use a stream they don't own, which has to outlive them. The
 * reader tracks an absolute position and refills its buffer from there, and it lowers its known
 * size when the input ends early. The writer remembers its first failure and accepts nothing
 * afterwards. Its destructor swallows errors, so Flush has to be called before it for a failure to
 * be noticed.
 */
#include "imaging/model/iostreams.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/core/exceptions.h"
#include "platform/core/files.h"
#include "platform/core/sysutils.h"
#include "platform/core/syscalls.h"

namespace ie {

namespace {

// A platform file-error message: the full file name and the system's text
// (for a file that is not a regular file, the refusal the writers give).
std::string FileErrorMessage(const char* pattern, const std::string& name, int error) {
  // The error number comes in as a value, so calls made while building the text can't change it.
  const std::string full = ExpandFileName(name);
  const std::string text = error == IE_ENOTREGULAR ? std::string(IENotRegularFileText) : SysErrorMessage(error);
  return Format(pattern, {full, text});
}

}  // namespace

// File helpers --------------------------------------------------------------

int IECreateFileW(const std::string& FileName, uint32_t DesiredAccess, uint32_t ShareMode, void* SecurityAttributes,
                  uint32_t CreationDisposition, uint32_t FlagsAndAttributes, int TemplateFile) {
  const bool rd = DesiredAccess & IE_GENERIC_READ;
  const bool wr = DesiredAccess & IE_GENERIC_WRITE;
  // Without either access right the file is opened for reading.
  int flags = (rd && wr) ? O_RDWR : wr ? O_WRONLY : O_RDONLY;
  // O_EXCL makes IE_CREATE_NEW fail on an existing file, while O_TRUNC empties one.
  // IE_OPEN_EXISTING and IE_TRUNCATE_EXISTING lack O_CREAT, so with them a missing file is an
  // error.
  switch (CreationDisposition) {
    case IE_CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case IE_CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case IE_OPEN_EXISTING: break;
    case IE_OPEN_ALWAYS: flags |= O_CREAT; break;
    case IE_TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default: errno = EINVAL; return IE_INVALID_HANDLE_VALUE;
  }
  if (FileName.empty()) {
    errno = ENOENT;
    return IE_INVALID_HANDLE_VALUE;
  }
  const int fd = OpenWithoutWaiting(FileName, flags, 0666, rd);
  if (fd < 0) return IE_INVALID_HANDLE_VALUE;
  // The name is removed right away, not at closing. POSIX keeps the data until the last descriptor
  // is closed, so the handle goes on working although the file can no longer be opened by name.
  if (FlagsAndAttributes & IE_FILE_FLAG_DELETE_ON_CLOSE) {
    if (sys::Unlink(FileName) != 0) {
      // Closing may overwrite errno, and callers build their message from it.
      const int e = errno;
      sys::Close(fd);
      errno = e;
      return IE_INVALID_HANDLE_VALUE;
    }
  }
  return fd;
}

int IEFileCreateW(const std::string& FileName) {
  return IECreateFileW(FileName, IE_GENERIC_READ | IE_GENERIC_WRITE, 0, nullptr, IE_CREATE_ALWAYS,
                       IE_FILE_ATTRIBUTE_NORMAL, 0);
}

int IEFileOpenW(const std::string& FileName, uint16_t Mode) {
  // Refuses access 3 and sharing values above 0x40, which also keeps both table indexes below in
  // range. Mode 0x22 gives kAccess[2], read and write, and kShare[2], shared reading.
  if ((Mode & 3) > 2 || (Mode & 0xF0) > 0x40) {
    errno = EINVAL;
    return IE_INVALID_HANDLE_VALUE;
  }
  static constexpr uint32_t kAccess[3] = {IE_GENERIC_READ, IE_GENERIC_WRITE, IE_GENERIC_READ | IE_GENERIC_WRITE};
  static constexpr uint32_t kShare[5] = {0, 0, IE_FILE_SHARE_READ, IE_FILE_SHARE_WRITE,
                                         IE_FILE_SHARE_READ | IE_FILE_SHARE_WRITE};
  return IECreateFileW(FileName, kAccess[Mode & 3], kShare[(Mode & 0xF0) >> 4], nullptr, IE_OPEN_EXISTING,
                       IE_FILE_ATTRIBUTE_NORMAL, 0);
}

// TIEWideFileStream ----------------------------------------------------------

const THandleStream* IEUnfailedFileOf(TStream* Stream) {
  // A null Stream, another kind of stream and a file whose reading has already failed all give
  // null.
  const auto* file = dynamic_cast<const THandleStream*>(Stream);
  return file != nullptr && file->ReadFailure().empty() ? file : nullptr;
}

// The base starts with handle -1 and the file is opened in the body. When opening fails the
// constructor throws, so the destructor doesn't run, and there is no descriptor to close.
TIEWideFileStream::TIEWideFileStream(const std::string& FileName, uint16_t Mode)
    : THandleStream(-1), fFileName(FileName) {
  if (Mode == fmCreate) {
    fHandle = IEFileCreateW(FileName);
    if (fHandle < 0) throw EFCreateError(FileErrorMessage(msg::FCreateError, FileName, errno));
  } else {
    fHandle = IEFileOpenW(FileName, Mode);
    if (fHandle < 0) throw EFOpenError(FileErrorMessage(msg::FOpenError, FileName, errno));
  }
  // Reads ahead; writes go to the system as they come.
  UseBuffer(false);
}

TIEWideFileStream::~TIEWideFileStream() {
  if (fHandle >= 0) sys::Close(fHandle);
}

std::string TIEWideFileStream::ReadErrorText(int Err) const { return FileReadError(fFileName, Err); }

std::string TIEWideFileStream::SeekErrorText(int Err) const { return FileSeekError(fFileName, Err); }

// TIEBufferedReadStream -----------------------------------------------------

TIEBufferedReadStream::TIEBufferedReadStream(TStream* InputStream, int32_t BufferSize, bool UseRelativePosition)
    : fStream(InputStream), fBufferSize(BufferSize) {
  if (!InputStream) throw EInvalidArgument("TIEBufferedReadStream needs an input stream");
  if (BufferSize <= 0)
    throw EInvalidArgument("TIEBufferedReadStream: the buffer size must be positive, not " +
                           std::to_string(BufferSize));
  const int64_t pos = std::max<int64_t>(0, fStream->Position());
  // Only the positions seen by callers are shifted; fPosition and fSize stay absolute. For an
  // input standing at 100, relative mode reports that place as 0.
  fRelativePosition = UseRelativePosition ? pos : 0;
  fSize = std::max<int64_t>(0, fStream->Size());
  fPosition = pos;
  fMemory = IEAllocBlock(fBufferSize);
  Fill();
}

// Loads the buffer from fPosition, which must be set before the call. The input is positioned each
// time, so it doesn't matter if someone else moved it in between.
void TIEBufferedReadStream::Fill() {
  fStream->SetPosition(fPosition);
  const int64_t expected = std::clamp<int64_t>(fSize - fPosition, 0, fBufferSize);
  int64_t got = 0;
  // One read may deliver less than asked, so reading goes on until the buffer is full or nothing
  // more comes.
  while (got < fBufferSize) {
    const int64_t n = fStream->Read(fMemory.get() + got, fBufferSize - got);
    if (n <= 0) break;
    got += n;
  }
  // Bytes beyond fSize are ignored, so an input that grows after construction doesn't look longer.
  // With fSize = 1000, fPosition = 800 and a buffer of 512, 200 bytes are expected; if only 50
  // arrive, fSize becomes 850.
  fBufferValid = static_cast<int32_t>(std::min(got, expected));
  // An input that delivers less than its size promised (a file cut while it
  // is read) ends there: the bytes it did not deliver are never handed out,
  // as zeros or as anything else.
  if (got < expected) fSize = fPosition + got;
  fPositionBuf = 0;
}

// Asking for more than is left gives what is left and sets fOverPosition. Reading exactly up to
// the end does not set it.
int64_t TIEBufferedReadStream::Read(void* Buffer, int64_t Count) {
  fOverPosition = false;
  int64_t left = std::max<int64_t>(0, fSize - fPosition);
  if (Count > left) {
    Count = left;
    fOverPosition = true;
  }
  if (Count <= 0) return 0;
  auto* out = static_cast<uint8_t*>(Buffer);
  // Short path for single bytes, which avoids the copy loop.
  if (Count == 1) {
    if (fPositionBuf >= fBufferValid) Fill();
    if (fPositionBuf >= fBufferValid) {
      fOverPosition = true;
      return 0;
    }
    *out = fMemory.get()[fPositionBuf++];
    ++fPosition;
    return 1;
  }
  int64_t total = 0;
  for (;;) {
    // May be 0 when the buffer is used up; the round then only refills it.
    const int64_t n = std::min<int64_t>(Count, fBufferValid - fPositionBuf);
    if (n > 0) {
      std::memcpy(out + total, fMemory.get() + fPositionBuf, static_cast<size_t>(n));
      fPositionBuf += static_cast<int32_t>(n);
      fPosition += n;
      total += n;
      Count -= n;
    }
    if (Count == 0) break;
    Fill();
    if (fBufferValid == 0) {
      // The input ended before the size it promised.
      fOverPosition = true;
      break;
    }
  }
  return total;
}

int64_t TIEBufferedReadStream::Write(const void*, int64_t) { throw Exception("TIEBufferedReadStream cannot write!"); }

int64_t TIEBufferedReadStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  fOverPosition = false;
  int64_t base;
  switch (Origin) {
    case soBeginning: base = fRelativePosition; break;
    case soCurrent: base = fPosition; break;
    case soEnd: base = fSize; break;
    // An unknown origin leaves the position where it is.
    default:
      base = fPosition;
      Offset = 0;
      break;
  }
  int64_t target;
  // A sum that doesn't fit in 64 bits goes to the nearer end: the size for a positive offset, 0
  // for a negative one.
  if (__builtin_add_overflow(base, Offset, &target)) target = Offset > 0 ? fSize : 0;
  if (target < 0) target = 0;
  if (target >= fSize) {
    target = fSize;
    fOverPosition = true;
  }
  // The buffer starts at fPosition - fPositionBuf. With fPosition = 300 and fPositionBuf = 44 it
  // starts at 256, so target 260 is index 4 and the input isn't touched. Anything outside the
  // valid bytes needs a refill.
  const int64_t inBuffer = target - fPosition + fPositionBuf;
  if (inBuffer >= 0 && inBuffer < fBufferValid) {
    fPositionBuf = static_cast<int32_t>(inBuffer);
    fPosition = target;
  } else {
    fPosition = target;
    Fill();
  }
  return fPosition - fRelativePosition;
}

int64_t TIEBufferedReadStream::Size() {
  // What Seek(0, soEnd) followed by a seek back would report, without
  // refilling the buffer twice.
  fOverPosition = fPosition >= fSize;
  return fSize - fRelativePosition;
}

// TIEBufferedWriteStream ----------------------------------------------------

TIEBufferedWriteStream::TIEBufferedWriteStream(TStream* InputStream, int32_t BufferSize)
    : fStream(InputStream), fBufferSize(BufferSize) {
  if (!InputStream) throw EInvalidArgument("TIEBufferedWriteStream needs an output stream");
  if (BufferSize <= 0)
    throw EInvalidArgument("TIEBufferedWriteStream: the buffer size must be positive, not " +
                           std::to_string(BufferSize));
  fMemory = IEAllocBlock(fBufferSize);
}

TIEBufferedWriteStream::~TIEBufferedWriteStream() {
  try {
    FlushBuffer();
  } catch (...) {
    // A destructor cannot report; callers that care call Flush first.
  }
}

// True means that nothing is pending any more. After a failure the pending bytes are dropped and
// every later call returns false.
bool TIEBufferedWriteStream::FlushBuffer() {
  if (fFailed) {
    fBufferPos = 0;
    return false;
  }
  if (fBufferPos == 0) return true;
  const int32_t pending = fBufferPos;
  // Emptied before the write, so that bytes whose write throws are not sent a second time by the
  // destructor.
  fBufferPos = 0;
  int64_t n;
  try {
    n = fStream->Write(fMemory.get(), pending);
  } catch (...) {
    fFailed = true;
    throw;
  }
  // A short write counts as failure, because the rest could not be sent later without risking a
  // gap.
  if (n != pending) fFailed = true;
  return !fFailed;
}

void TIEBufferedWriteStream::Flush() {
  if (!FlushBuffer()) RaiseWriteError();
}

void TIEBufferedWriteStream::RaiseWriteError() {
  fStream->RaiseWriteError();
  // (Unreached: the output raises.)
  throw EWriteError(msg::WriteError);
}

int64_t TIEBufferedWriteStream::Read(void*, int64_t) { throw Exception("TIEBufferedWriteStream cannot read!"); }

// Returns Count when all bytes were taken, even if some are only buffered. After a failed flush it
// returns how many bytes of this call had gone out in earlier full buffers, leaving out bytes of
// the failed one.
int64_t TIEBufferedWriteStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0 || fFailed) return 0;
  const auto* in = static_cast<const uint8_t*>(Buffer);
  int64_t owed = fBufferPos;  // bytes of earlier calls still in the buffer
  int64_t written = 0;        // bytes of this call that reached the output
  int64_t done = 0;
  while (done < Count) {
    const int64_t n = std::min<int64_t>(Count - done, fBufferSize - fBufferPos);
    std::memcpy(fMemory.get() + fBufferPos, in + done, static_cast<size_t>(n));
    fBufferPos += static_cast<int32_t>(n);
    done += n;
    if (fBufferPos == fBufferSize) {
      if (!FlushBuffer()) return written;
      // Older bytes leave first and don't count for this call. With a buffer of 100, 30 bytes owed
      // and Count = 200, the first flush adds 70 to written and the second 100; the last 30 bytes
      // stay buffered.
      const int64_t earlier = std::min<int64_t>(owed, fBufferSize);
      owed -= earlier;
      written += fBufferSize - earlier;
    }
  }
  return Count;
}

int64_t TIEBufferedWriteStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  // Pending bytes belong at the old position, so they must go out before the output moves.
  Flush();
  return fStream->Seek(Offset, Origin);
}

// TIEMemStream --------------------------------------------------------------

TIEMemStream::TIEMemStream(const void* Ptr, int64_t Size) {
  // Never written through: Write and SetSize are refused below.
  SetPointer(const_cast<void*>(Ptr), Ptr ? Size : 0);
}

// Returning 0 tells the caller that nothing was stored; no exception is raised here.
int64_t TIEMemStream::Write(const void*, int64_t) { return 0; }

void TIEMemStream::SetSize(int64_t) {}

// IECopyStream --------------------------------------------------------------

namespace {
// Streams that cannot tell their size or position without failing: the
// hash stream and the zlib streams. Their Size is used as passed.
bool TakesSizeAsPassed(TStream* s) {
  // Compares the exact class name, so a derived class that reports another name is treated as an
  // ordinary stream.
  const std::string name = s->ClassName();
  return name == "TIEHashStream" || name == "TCompressionStream" || name == "TDecompressionStream";
}
}  // namespace

// Size 0 means the whole source from its start; any other size copies from the current position.
// The return value is the planned size, so a short transfer has to surface as an exception from
// ReadBuffer or WriteBuffer.
int64_t IECopyStream(TStream* Dest, TStream* Source, int64_t Size) {
  if (!Dest || !Source) throw EInvalidArgument("IECopyStream needs two streams");
  if (Size == 0) {
    Source->SetPosition(0);
    Size = Source->Size();
  }
  if (!TakesSizeAsPassed(Source)) {
    const int64_t pos = Source->Position();
    const int64_t size = pos >= 0 ? Source->Size() : -1;
    // Limits the copy to what the source still has: 500 bytes asked for at position 800 of 1000
    // become 200. A position past the end gives a negative number, which then becomes 0.
    if (pos >= 0 && size >= 0) Size = std::min(Size, size - pos);
  }
  Size = std::max<int64_t>(0, Size);
  if (Size == 0) return 0;
  const int64_t chunk = std::min(Size, IECopyStreamChunk);
  IERawBlock buf = IEAllocBlock(chunk);
  int64_t left = Size;
  while (left > 0) {
    const int64_t n = std::min(chunk, left);
    Source->ReadBuffer(buf.get(), n);
    Dest->WriteBuffer(buf.get(), n);
    left -= n;
  }
  return Size;
}

}  // namespace ie
