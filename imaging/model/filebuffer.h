// TIEFileBuffer: a byte store of any 64-bit size kept in a temporary file (or,
// on request, in a memory stream) that callers use as if ranges of it were
// mapped into memory. Mapping a range copies it into a heap block of its own,
// reading the store when the caller wants to read; unmapping writes the block
// back when the caller wanted to write, and frees it. A bitmap too large for
// memory keeps its rows in one and maps one row at a time; the disk-backed
// image store keeps many images in one.
//
// Large blocks (1 MiB and more) are not handed back to the system at once:
// the last one released is kept while other blocks are mapped and serves
// the next mapping of about its size. A fresh block of that size comes from
// the system as untouched pages, and on a virtual machine faulting in and
// clearing them costs more than copying the image into them; an image store
// that maps one image after another (a grid painting its cells) then reuses
// one block.
//
// The temporary file is created exclusively and has no name that anyone can
// open (see CreateTemporaryFile in platform/core/files.h), so it vanishes when
// its stream is freed and when the process ends, even after a crash.
//
// The file's bytes get their disk blocks when it is made and when it grows
// (ReserveFileSpace), so a temporary folder that is full refuses the store
// there, before any data went in, never later when a block is written back:
// AllocateFile answers false (the caller takes memory instead), and a store
// that cannot grow in its file goes on in memory. A write-back that fails
// all the same (a failing disk) moves the store into memory with the block,
// so nothing written is lost; where memory cannot hold it either the store
// is damaged, and from then on no range of it is handed out for reading:
// nothing that was written is ever read back as zeros.
//
// Also here: the physical-memory query that sets a bitmap's file threshold and
// the small allocators the bitmap storage uses. Every size is 64-bit; the
// allocators refuse sizes that do not fit the address space and return null
// instead of raising.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/model/pixelformats.h"
#include "platform/core/filestreams.h"
#include "platform/core/streams.h"

namespace ie {
using namespace plat;

// One block handed out by TIEFileBuffer::Map and not yet released.
struct TIEFileBufferMapping {
  int64_t Position = 0;  // offset in the store
  int64_t Size = 0;      // bytes
  void* Data = nullptr;  // the heap copy
  int64_t Capacity = 0;  // bytes of the heap block (Size or more)
  TIEDataAccess Access;  // iedRead: filled from the store; iedWrite: written back when released
};

// A delete-on-close temporary file in Folder ("" is the system's temporary
// folder) whose name, while it has one, begins with Descriptor. Raises
// EInOutError "Unable to create " + the folder and descriptor + ". " + the
// system's reason ("No space left on device") when no file can be created
// there.
class TIETemporaryFileStream : public THandleStream {
 public:
  explicit TIETemporaryFileStream(const std::string& Folder, const std::string& Descriptor = "tmp");
  ~TIETemporaryFileStream() override;
  // The name the file had for a moment (or the folder, where it never had
  // one); for messages only.
  const std::string& DiagnosticName() const { return fName; }
  // The folder the file is in.
  const std::string& Folder() const { return fFolder; }

 protected:
  // "Cannot write a temporary file in "<folder>". <reason>".
  std::string WriteErrorText(int Err) const override;
  // "Cannot read a temporary file in "<folder>". <reason>".
  std::string ReadErrorText(int Err) const override;
  // "Cannot seek in a temporary file in "<folder>". <reason>".
  std::string SeekErrorText(int Err) const override;

 private:
  std::string fName;
  std::string fFolder;
};

class TIEFileBuffer : public TObject {
 public:
  TIEFileBuffer() = default;
  ~TIEFileBuffer() override;
  TIEFileBuffer(const TIEFileBuffer&) = delete;
  TIEFileBuffer& operator=(const TIEFileBuffer&) = delete;

  // Releases any previous store, then creates one of InSize bytes (zeros):
  // with UseDisk a temporary file in IETemporaryPath (or the system's
  // temporary folder) whose name begins with Descriptor and whose bytes have
  // their disk blocks, otherwise a memory stream. False, with no store left
  // behind and the reason in LastError, when the file cannot be created or
  // given its blocks (a full temporary folder, a negative size). Raises
  // nothing.
  bool AllocateFile(int64_t InSize, const std::string& Descriptor, bool UseDisk);
  // Sets the store's size; bytes up to the smaller size are kept. A
  // temporary file that has no room to grow moves the store into memory
  // (LastError says why). Raises EStreamError when the store cannot take
  // the size at all (a full temporary folder and no memory either:
  // EWriteError "Cannot write a temporary file in "<folder>". No space left
  // on device"); it then keeps its old size.
  void ReAllocateFile(int64_t NewSize);
  bool IsAllocated() const { return fSimFile != nullptr; }
  // Releases every mapped block (written back as mapped) and the store; a
  // temporary file vanishes with it.
  void DeAllocate();
  // The store's size in bytes (0 without a store).
  int64_t Size() const;

  // A new heap block of InSize bytes standing for the store's bytes at InPos;
  // with iedRead it is filled from the store (bytes past the store's end read
  // as zeros). Null when InSize or InPos is negative, the block cannot be
  // had, or (with iedRead) the store cannot be read (ReadError says why) or
  // is Damaged.
  void* Map(int64_t InPos, int64_t InSize, TIEDataAccess DataAccess);
  // Releases a block of Map, writing it back when it was mapped with
  // iedWrite (a temporary file that refuses it: the store moves into
  // memory, see above). Raises EListError for a pointer that is not a mapped
  // block.
  void UnMap(void* ptr);
  // Releases every mapped block, the newest first (so where blocks overlap
  // the oldest block's bytes are written last).
  void UnMapAll();
  int32_t MappedCount() const { return static_cast<int32_t>(fMapped.size()); }

  // Copies InSize bytes at InPos to the same position of Dest's store, in
  // 1 MiB passes; both stores must exist (otherwise nothing happens). Every
  // mapped block of both is released first. A store that cannot take the
  // bytes raises EWriteError.
  void CopyTo(TIEFileBuffer* Dest, int64_t InPos, int64_t InSize);
  // Copies InSize bytes at InPos to Dest at its position (nothing for
  // InSize <= 0 or without a store); a short write raises EWriteError.
  void CopyTo(TStream* Dest, int64_t InPos, int64_t InSize);

  // The temporary file's diagnostic name at the last allocation (kept after
  // release).
  const std::string& FileName() const { return fFileName; }
  // Why the last allocation, growth or write-back of the temporary file
  // failed ("Cannot write a temporary file in "<folder>". <reason>"); empty
  // when none did since the last AllocateFile.
  const std::string& LastError() const { return fError; }
  // A block could be neither written back nor kept in memory: the store no
  // longer holds what was written, and no range of it is read any more
  // (until the next AllocateFile).
  bool Damaged() const { return fDamaged; }
  // Why the last Map for reading gave null because the store could not be
  // read ("Cannot read a temporary file in "<folder>". Input/output
  // error"), or the reason the store is Damaged; empty when none failed.
  std::string ReadError() const { return fDamaged && fReadError.empty() ? fError : fReadError; }

 private:
  void Release(TIEFileBufferMapping& m);
  // A heap block of at least Bytes (zeroed when Zero), the kept one when it
  // fits; its size in Capacity. Null when none can be had.
  void* TakeBlock(int64_t Bytes, bool Zero, int64_t& Capacity);
  // Frees a block, or keeps it for the next mapping (a large block while
  // others are mapped).
  void GiveBack(void* Data, int64_t Capacity, bool OthersMapped);
  void FreeSpare();
  // Gives the temporary file's first Size bytes their disk blocks; false,
  // with the reason in fError, when the folder has no room for them.
  bool Reserve(int64_t Size);
  // The store's bytes (and Block, a write-back the file refused, when
  // given) move into a memory stream of Size bytes. False when memory
  // cannot hold them; the store is then as it was.
  bool MoveToMemory(int64_t Size, const TIEFileBufferMapping* Block);

  std::unique_ptr<TStream> fSimFile;
  std::string fFileName;
  std::string fFolder;  // the temporary file's folder
  std::string fError;
  std::string fReadError;  // why the last read of the store failed
  bool fDamaged = false;
  std::vector<TIEFileBufferMapping> fMapped;
  void* fSpare = nullptr;  // the kept large block
  int64_t fSpareCapacity = 0;
};

// Bytes of physical memory: available when Available, else the total (cgroup
// limits included). 0 when it cannot be read.
int64_t IEGetPhysicalMemory(bool Available);

// A zero-filled block; null on failure or a size that is not positive.
void* IEGlobalAlloc(int64_t Size);
// Frees a block of IEGlobalAlloc and sets P to null.
void IEGlobalFree(void*& P);
// A zero-filled block for the iemaAuto allocator; null on failure.
void* IEAutoAlloc(int64_t Size);
// Frees a block of IEAutoAlloc and sets P to null.
void IEAutoFree(void*& P);
// A heap block of Size bytes in P, or null when the heap cannot supply it.
void IESafeGetMem(void*& P, int64_t Size);
// Frees a block of IESafeGetMem and sets P to null.
void IESafeFreeMem(void*& P);

namespace detail {
// For tests: blocks asked of the allocators above that are larger than this
// many bytes fail as if memory were exhausted (-1, the default, sets no
// limit). Lets tests reach the fragment and file fall-backs.
void IESetAllocationLimitForTests(int64_t MaxBlock);
int64_t IEAllocationLimitForTests();
}  // namespace detail

}  // namespace ie
