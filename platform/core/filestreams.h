// Streams over operating-system file descriptors: THandleStream, TFileStream
// with the platform's mode constants, TTemporaryFileStream (delete-on-close)
// and TAtomicFileStream (write to a temporary name, then rename over the
// target). See docs/architecture/platform-core-files.md.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "platform/core/streams.h"

namespace plat {

// Open modes: access in bits 0-1, sharing in bits 4-7; fmCreate creates or
// truncates the file and opens it for reading and writing; fmCreate |
// fmExclusive fails when the file exists.
//
// Share modes are checked (a share value above fmShareDenyNone fails, like
// access 3) but not enforced: Linux has no mandatory share
// modes, and advisory locks bind only openers that ask for them (see the
// architecture note). Files that matter are replaced atomically instead.
inline constexpr uint16_t fmCreate = 0xFF00;
inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenWrite = 0x0001;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmExclusive = 0x0004;
inline constexpr uint16_t fmShareCompat = 0x0000;
inline constexpr uint16_t fmShareExclusive = 0x0010;
inline constexpr uint16_t fmShareDenyWrite = 0x0020;
inline constexpr uint16_t fmShareDenyRead = 0x0030;
inline constexpr uint16_t fmShareDenyNone = 0x0040;

// A stream over a file descriptor. It does not close a descriptor it was
// given; the subclasses close the ones they opened.
class THandleStream : public TStream {
 public:
  explicit THandleStream(int AHandle) : fHandle(AHandle) {}

  // Reads until Count bytes are read or the file ends (0 at its end); a read
  // that gives fewer bytes (a signal, a slow device) is followed by another,
  // so a short result means the end of the file. A pipe or a device gives
  // what one read(2) has. A read the system fails raises EReadError with
  // the system's reason ("Cannot read file "<name>". Input/output error"):
  // an error is never taken for the end of the data (a descriptor that is
  // not open neither), and the first such error is kept (ReadFailure). A
  // stream opened only to be written reads nothing (0). A buffered stream
  // whose written bytes the system refused (see Write) raises that write's
  // EWriteError instead of reading the file without them.
  int64_t Read(void* Buffer, int64_t Count) override;
  // write(2) until Count bytes are written or the system refuses (its
  // reason is kept for RaiseWriteError). A stream that buffers its writes
  // keeps small ones in its buffer: they reach the system when it fills, or
  // at a seek, a read, a size change, Handle or Flush. A buffered write the
  // system refuses then is not lost: its reason is kept, and every later
  // Write answers 0 with it (so WriteBuffer raises naming the file and the
  // cause), as Flush and an atomic stream's Commit do.
  int64_t Write(const void* Buffer, int64_t Count) override;
  // The new position. A seek the system refuses raises EStreamError with
  // its reason ("Cannot seek in file "<name>". Invalid argument"): a
  // reader or writer never goes on at a place it did not ask for. A pipe or
  // a socket, which has no position, answers -1.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  // The position; -1 for a pipe or a socket; raises as Seek.
  int64_t Position() override;
  // fstat for a regular file; otherwise by seeking (-1 for a pipe).
  int64_t Size() override;
  // Growing a file fills the new bytes with zeros (sparse where the file
  // system allows); shrinking truncates it. Raises EStreamError with the
  // message of a write that failed (WriteErrorText: the file and the
  // system's reason) on failure.
  void SetSize(int64_t NewSize) override;
  // EWriteError with the reason of the last write that fell short.
  [[noreturn]] void RaiseWriteError() override;
  // The descriptor, standing at the stream's position: buffered writes are
  // passed to the system first (a refusal is kept, as above) and bytes read
  // ahead are given back.
  int Handle();
  // Passes buffered writes to the system; false when it refused some (the
  // reason kept as above).
  bool Flush();
  // The message of the first read or seek the system failed (what Read or
  // Seek raised); empty while every one succeeded. A caller that hands the stream to
  // code of its own (a codec that takes any exception for damaged data)
  // asks it afterwards, so that a read error is reported as one.
  const std::string& ReadFailure() const { return fReadFailure; }

 protected:
  // The message of a read that failed with the system's error Err: "Cannot
  // read file "<name>". <reason>" (the name the system gives the
  // descriptor, or "Stream read error. <reason>" without one); streams that
  // know their file name it as they were given it.
  virtual std::string ReadErrorText(int Err) const;
  // The message of a write that failed with the system's error Err: "Stream
  // write error. <reason>"; streams that know their file name it.
  virtual std::string WriteErrorText(int Err) const;
  // The message of a seek that failed with the system's error Err: "Cannot
  // seek in file "<name>". <reason>", named as ReadErrorText names it.
  virtual std::string SeekErrorText(int Err) const;

  // Streams that own their descriptor buffer it (called by their
  // constructors): reads of a regular file come from a block read ahead,
  // and with WriteBehind small writes gather in the block (see Write). A
  // stream over a descriptor it was given does not buffer: others may use
  // the descriptor too. A block that cannot be had closes the descriptor
  // (fHandle becomes -1) before std::bad_alloc goes on: a constructor that
  // raises has no destructor to close it.
  void UseBuffer(bool WriteBehind);
  // Drops what the buffer holds, written or not (a stream being discarded).
  void DropBuffer() { fBufPos = fBufLen = 0, fDirty = false; }

  int fHandle = -1;
  int fWriteErrno = 0;  // the errno of the last write that fell short
  int fLostWrite = 0;   // the errno of a buffered write the system refused
  int8_t fWhole = -1;   // reads go on to Count (a regular file): 1, or 0; -1 not asked yet
  std::string fReadFailure;

 private:
  int64_t ReadDirect(void* Buffer, int64_t Count);
  int64_t WriteDirect(const void* Buffer, int64_t Count);
  // Flushes buffered writes, or gives back the bytes read ahead, so that the
  // descriptor stands at the stream's position (a seek that fails raises).
  void SyncDescriptor();
  // lseek(2): the new offset; -1 for a descriptor that has no position
  // (ESPIPE); any other failure raises EStreamError (SeekErrorText).
  int64_t SeekDescriptor(int64_t Offset, int Whence);
  // The buffer: bytes [fBufPos, fBufLen) read ahead and not yet taken (the
  // descriptor stands after them), or, when fDirty, fBufLen bytes written
  // and not yet passed to the system (the descriptor stands before them).
  std::unique_ptr<uint8_t[]> fBuf;
  int64_t fBufPos = 0, fBufLen = 0;
  bool fDirty = false;
  bool fWriteBehind = false;
};

class TFileStream : public THandleStream {
 public:
  // Opens or creates AFileName. Rights are the permission bits of a created
  // file (the process umask applies). Raises EFCreateError "Cannot create file
  // "%s". %s" or EFOpenError "Cannot open file "%s". %s" with the expanded
  // file name and the system's message. An existing file opened to be read
  // must be a regular file: a pipe, a device or a socket (or a link to one)
  // is refused without blocking, "It is not a regular file".
  TFileStream(const std::string& AFileName, uint16_t Mode, mode_t Rights = 0666);
  ~TFileStream() override;
  const std::string& FileName() const { return fFileName; }

 protected:
  // "Cannot write file "<name>". <reason>".
  std::string WriteErrorText(int Err) const override;
  // "Cannot read file "<name>". <reason>".
  std::string ReadErrorText(int Err) const override;
  // "Cannot seek in file "<name>". <reason>".
  std::string SeekErrorText(int Err) const override;

 private:
  std::string fFileName;
};

// The message of a read that failed on the file named FileName: "Cannot
// read file "<expanded name>". <reason>".
std::string FileReadError(const std::string& FileName, int Err);

// The message of a seek that failed on the file named FileName: "Cannot
// seek in file "<expanded name>". <reason>".
std::string FileSeekError(const std::string& FileName, int Err);

// The message of a read that a temporary file in Folder failed: "Cannot
// read a temporary file in "<folder>". <reason>".
std::string TemporaryFileReadError(const std::string& Folder, int Err);

// The message of a seek that failed in a temporary file in Folder: "Cannot
// seek in a temporary file in "<folder>". <reason>".
std::string TemporaryFileSeekError(const std::string& Folder, int Err);

// The message of a write that a temporary file in Folder could not take:
// "Cannot write a temporary file in "<folder>". <reason>".
std::string TemporaryFileWriteError(const std::string& Folder, int Err);

// A new, empty file for reading and writing that nobody else can open by
// name and that vanishes when the stream is freed or the process dies, even
// after a crash (CreateTemporaryFile in files.h). Folder "" is GetTempPath().
// Raises EFCreateError with the folder's name on failure.
class TTemporaryFileStream : public THandleStream {
 public:
  explicit TTemporaryFileStream(const std::string& Folder = "", const std::string& Prefix = "tmp");
  ~TTemporaryFileStream() override;
  // The name the file was given for a moment (or the folder, where the file
  // never had a name); for messages only: never open or delete it.
  const std::string& DiagnosticName() const { return fName; }

 protected:
  // TemporaryFileWriteError with the file's folder.
  std::string WriteErrorText(int Err) const override;
  // TemporaryFileReadError with the file's folder.
  std::string ReadErrorText(int Err) const override;
  // TemporaryFileSeekError with the file's folder.
  std::string SeekErrorText(int Err) const override;

 private:
  std::string fName;
  std::string fFolder;
};

// Writes a file that matters: the bytes go to a new hidden temporary file in
// the target's folder; Commit flushes them to disk and renames the file over
// the target, so readers and a crash see the old file or the new one whole,
// never a mix. Freeing the stream without Commit discards the new bytes and
// leaves the target as it was. A target that is a symbolic link is written
// through it, to the file it names (the link stays, also when that file does
// not exist yet); a chain of links that never ends is refused. A replaced
// file keeps its owner and permission bits: one whose owner or bits cannot
// be kept, or that the system cannot tell about, is not replaced.
class TAtomicFileStream : public THandleStream {
 public:
  // Raises EFCreateError "Cannot create file "%s". %s" (the target's name).
  explicit TAtomicFileStream(const std::string& AFileName);
  ~TAtomicFileStream() override;

  // As THandleStream's, and the cause of the first write that fails (a full
  // disk, a file-size limit) is kept.
  int64_t Write(const void* Buffer, int64_t Count) override;
  // The errno of the first failed write (a buffered one among them), 0
  // while every write succeeded.
  int WriteError() const { return fWriteError != 0 ? fWriteError : fLostWrite; }
  // Gives the new file up for Err (a seek the system refused inside a
  // writer that cannot raise, such as FFmpeg's muxers): it counts as a write
  // that failed, so later writes fail and Commit raises with Err.
  void Fail(int Err) {
    if (fWriteError == 0) fWriteError = Err;
  }
  // After a failed write: discards the new bytes and raises EWriteError
  // "Cannot write file "%s". %s" with its cause. Nothing otherwise.
  void CheckWrites();
  // fsync, rename over the target, fsync the folder; the stream is closed
  // afterwards. Raises EWriteError "Cannot write file "%s". %s" and discards
  // the new bytes when any step fails, or when a write failed before. A
  // second call does nothing.
  void Commit();
  // Drops the new bytes (also what the destructor does before Commit).
  void Discard();

  const std::string& FileName() const { return fFileName; }
  bool Committed() const { return fCommitted; }

 protected:
  // "Cannot write file "<name>". <reason>" (the first failed write's reason).
  std::string WriteErrorText(int Err) const override;
  // "Cannot seek in file "<name>". <reason>".
  std::string SeekErrorText(int Err) const override;

 private:
  std::string fFileName;  // as given
  std::string fTarget;    // the file the rename replaces
  std::string fTempName;
  bool fCommitted = false;
  int fWriteError = 0;
};

// Whether Name (a name without its folder) is one TAtomicFileStream gives
// its temporary file (".<target>.XXXXXXXX.tmp"): what a write cut short by
// the end of the process leaves behind.
bool IsAtomicTemporaryName(const std::string& Name);

// Replaces FileName atomically with Size bytes at Data (TAtomicFileStream).
void WriteFileAtomic(const std::string& FileName, const void* Data, int64_t Size);
void WriteFileAtomic(const std::string& FileName, const std::string& Data);

// The file a write to Name goes to: Name itself, or the file at the end of
// the chain of links Name starts (also one that does not exist yet), as the
// atomic save resolves it. False, with Err set, for a chain that never ends
// (ELOOP), a link that cannot be read, or a link another user made in a
// sticky folder every user may write, which is never followed (EACCES: the
// kernel's rule for such links, fs.protected_symlinks). For a writer that
// opens an existing file by name (a log it appends to).
bool ResolveLinksToWrite(const std::string& Name, std::string& Target, int& Err);

}  // namespace plat
