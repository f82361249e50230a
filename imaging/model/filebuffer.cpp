#include "imaging/model/filebuffer.h"

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "imaging/model/fileutils.h"
#include "platform/core/exceptions.h"
#include "platform/core/files.h"
#include "platform/core/largeblock.h"
#include "platform/core/system.h"
#include "platform/core/syscalls.h"

namespace ie {

namespace {

std::atomic<int64_t> gAllocationLimit{-1};

// The largest single block worth asking for: no more than the physical
// memory (an image larger than that belongs in a file) and never above 1 TiB.
int64_t LargestBlock() {
  static const int64_t largest = [] {
    const int64_t cap = int64_t(1) << 40;
    const int64_t total = IEGetPhysicalMemory(false);
    return total > 0 && total < cap ? total : cap;
  }();
  return largest;
}

// Whether a block of Size bytes may be asked of the system at all: positive,
// not beyond LargestBlock, and within the test limit.
bool BlockSizeAllowed(int64_t Size) {
  if (Size <= 0) return false;
  if (Size > LargestBlock()) return false;
  const int64_t limit = gAllocationLimit.load(std::memory_order_relaxed);
  return limit < 0 || Size <= limit;
}

constexpr int64_t kCopyChunk = 1048576;

// Reads Count bytes at Pos of Stream into Buffer; bytes past the stream's
// end are zeros. False when the stream cannot give bytes it holds, with the
// reason in Error (the read error the stream raised, or that the bytes it
// holds ended early).
bool ReadAt(TStream* Stream, int64_t Pos, void* Buffer, int64_t Count, std::string& Error) {
  auto* p = static_cast<uint8_t*>(Buffer);
  try {
    const int64_t size = Stream->Size();
    const int64_t held = size < 0 ? 0 : std::clamp<int64_t>(size - Pos, 0, Count);
    int64_t done = 0;
    if (held > 0) {
      if (Stream->Seek(Pos, soBeginning) != Pos) {
        Error = std::string(msg::ReadError) + ". " + SysErrorMessage(EIO);
        return false;
      }
      while (done < held) {
        const int64_t n = Stream->Read(p + done, held - done);
        if (n <= 0) {
          Error = std::string(msg::ReadError) + ". The store ended early";
          return false;
        }
        done += n;
      }
    }
    if (done < Count) std::memset(p + done, 0, static_cast<size_t>(Count - done));
    return true;
  } catch (const std::exception& e) {
    Error = e.what();
    return false;
  }
}

}  // namespace

namespace detail {
void IESetAllocationLimitForTests(int64_t MaxBlock) { gAllocationLimit.store(MaxBlock); }
int64_t IEAllocationLimitForTests() { return gAllocationLimit.load(); }
}  // namespace detail

// ---------------------------------------------------------------------------
// TIETemporaryFileStream

namespace {
int CreateTempOrRaise(const std::string& Folder, const std::string& Descriptor, std::string& Name) {
  const int fd = CreateTemporaryFile(Folder, Descriptor, &Name);
  // The system's reason goes with the name: a full disk says so.
  if (fd < 0)
    throw EInOutError("Unable to create " + (Folder.empty() ? GetTempPath() : Folder) + Descriptor + ". " +
                      SysErrorMessage(errno));
  return fd;
}
}  // namespace

TIETemporaryFileStream::TIETemporaryFileStream(const std::string& Folder, const std::string& Descriptor)
    : THandleStream(-1), fFolder(Folder.empty() ? GetTempPath() : Folder) {
  fHandle = CreateTempOrRaise(Folder, Descriptor, fName);
}

TIETemporaryFileStream::~TIETemporaryFileStream() {
  if (fHandle >= 0) sys::Close(fHandle);
}

std::string TIETemporaryFileStream::WriteErrorText(int Err) const { return TemporaryFileWriteError(fFolder, Err); }

std::string TIETemporaryFileStream::ReadErrorText(int Err) const { return TemporaryFileReadError(fFolder, Err); }

std::string TIETemporaryFileStream::SeekErrorText(int Err) const { return TemporaryFileSeekError(fFolder, Err); }

// ---------------------------------------------------------------------------
// TIEFileBuffer

TIEFileBuffer::~TIEFileBuffer() {
  DeAllocate();
  FreeSpare();
}

namespace {
// Blocks from this size on are kept for reuse; smaller ones the heap
// recycles well by itself.
constexpr int64_t kSpareMin = 1048576;
}  // namespace

void* TIEFileBuffer::TakeBlock(int64_t Bytes, bool Zero, int64_t& Capacity) {
  // The kept block serves a request of at least half its size, so that a
  // small mapping never holds a large block.
  if (fSpare != nullptr && Bytes >= kSpareMin && Bytes <= fSpareCapacity && fSpareCapacity / 2 <= Bytes) {
    void* p = fSpare;
    Capacity = fSpareCapacity;
    fSpare = nullptr;
    fSpareCapacity = 0;
    if (Zero) std::memset(p, 0, static_cast<size_t>(Bytes));
    return p;
  }
  Capacity = Bytes;
  return Zero ? std::calloc(1, static_cast<size_t>(Bytes)) : std::malloc(static_cast<size_t>(Bytes));
}

void TIEFileBuffer::GiveBack(void* Data, int64_t Capacity, bool OthersMapped) {
  if (Data == nullptr) return;
  // Kept only while other blocks are mapped: a buffer with nothing mapped is
  // at rest and holds no memory beyond its store.
  if (Capacity >= kSpareMin && OthersMapped) {
    FreeSpare();
    fSpare = Data;
    fSpareCapacity = Capacity;
    return;
  }
  std::free(Data);
  if (!OthersMapped) FreeSpare();
}

void TIEFileBuffer::FreeSpare() {
  std::free(fSpare);
  fSpare = nullptr;
  fSpareCapacity = 0;
}

bool TIEFileBuffer::AllocateFile(int64_t InSize, const std::string& Descriptor, bool UseDisk) {
  if (fSimFile) DeAllocate();
  fError.clear();
  fReadError.clear();
  fDamaged = false;
  fFolder.clear();
  if (InSize < 0) return false;
  try {
    std::unique_ptr<TStream> s;
    if (UseDisk) {
      auto t = std::make_unique<TIETemporaryFileStream>(IETemporaryPath, Descriptor);
      fFileName = t->DiagnosticName();
      fFolder = t->Folder();
      s = std::move(t);
    } else {
      if (InSize > 0 && !BlockSizeAllowed(InSize)) throw EOutOfMemory(msg::OutOfMemory);
      s = std::make_unique<TMemoryStream>();
    }
    s->SetSize(InSize);
    fSimFile = std::move(s);
  } catch (const std::exception& e) {
    // A file that could not be sized is not kept: callers read false as "no
    // store" and go on to other storage.
    fError = e.what();
    return false;
  }
  if (!Reserve(InSize)) {
    fSimFile.reset();
    return false;
  }
  return true;
}

bool TIEFileBuffer::Reserve(int64_t Size) {
  auto* file = dynamic_cast<THandleStream*>(fSimFile.get());
  if (file == nullptr) return true;
  if (const int err = ReserveFileSpace(file->Handle(), Size)) {
    fError = TemporaryFileWriteError(fFolder, err);
    return false;
  }
  return true;
}

void TIEFileBuffer::ReAllocateFile(int64_t NewSize) {
  if (!fSimFile) return;
  const int64_t old = fSimFile->Size();
  fSimFile->SetSize(NewSize);
  if (NewSize > old && !Reserve(NewSize)) {
    // The temporary folder has no room: the store goes on in memory, with
    // every byte it held.
    if (MoveToMemory(NewSize, nullptr)) return;
    // Nor memory: it keeps the size it had.
    try {
      fSimFile->SetSize(old);
    } catch (const EStreamError&) {
    }
    throw EWriteError(fError);
  }
}

int64_t TIEFileBuffer::Size() const { return fSimFile ? fSimFile->Size() : 0; }

void TIEFileBuffer::DeAllocate() {
  if (!fSimFile) {
    // Blocks mapped without a store hold nothing to write back.
    for (auto& m : fMapped) std::free(m.Data);
    fMapped.clear();
    FreeSpare();
    return;
  }
  UnMapAll();
  FreeSpare();
  fSimFile.reset();
}

void* TIEFileBuffer::Map(int64_t InPos, int64_t InSize, TIEDataAccess DataAccess) {
  if (InPos < 0 || InSize < 0) return nullptr;
  // A zero-byte mapping still gets a distinct block so that UnMap finds it.
  const int64_t bytes = InSize > 0 ? InSize : 1;
  if (!BlockSizeAllowed(bytes)) return nullptr;
  // A block that is not read from the store starts as zeros, so padding that
  // a writer leaves alone never carries stale heap bytes into the file.
  const bool read = fSimFile && DataAccess.Contains(iedRead) && InSize > 0;
  if (read) fReadError.clear();
  if (read && fDamaged) return nullptr;
  int64_t capacity = 0;
  void* data = TakeBlock(bytes, !read, capacity);
  if (!data) return nullptr;
  if (read && !ReadAt(fSimFile.get(), InPos, data, InSize, fReadError)) {
    GiveBack(data, capacity, !fMapped.empty());
    return nullptr;
  }
  try {
    fMapped.push_back(TIEFileBufferMapping{InPos, InSize, data, capacity, DataAccess});
  } catch (...) {
    std::free(data);
    return nullptr;
  }
  return data;
}

void TIEFileBuffer::Release(TIEFileBufferMapping& m) {
  if (fSimFile && m.Access.Contains(iedWrite) && m.Size > 0) {
    const bool written =
        fSimFile->Seek(m.Position, soBeginning) == m.Position && fSimFile->Write(m.Data, m.Size) == m.Size;
    if (!written && !fDamaged) {
      // The reason, as the file tells it, for LastError.
      try {
        fSimFile->RaiseWriteError();
      } catch (const std::exception& e) {
        fError = e.what();
      }
      if (!MoveToMemory(std::max(fSimFile->Size(), m.Position + m.Size), &m)) fDamaged = true;
    }
  }
  void* data = m.Data;
  m.Data = nullptr;
  // m is still in the list.
  GiveBack(data, m.Capacity, fMapped.size() > 1);
}

bool TIEFileBuffer::MoveToMemory(int64_t Size, const TIEFileBufferMapping* Block) {
  try {
    const int64_t held = std::min(fSimFile->Size(), Size);
    if (Size > 0 && !BlockSizeAllowed(Size)) return false;
    auto mem = std::make_unique<TMemoryStream>();
    mem->SetSize(Size);
    if (held > 0 && !ReadAt(fSimFile.get(), 0, mem->Memory(), held, fReadError)) return false;
    if (Block != nullptr)
      std::memcpy(static_cast<uint8_t*>(mem->Memory()) + Block->Position, Block->Data, static_cast<size_t>(Block->Size));
    fSimFile = std::move(mem);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TIEFileBuffer::UnMap(void* ptr) {
  for (size_t i = 0; i < fMapped.size(); ++i) {
    if (fMapped[i].Data == ptr) {
      Release(fMapped[i]);
      fMapped.erase(fMapped.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
  throw EListError("List index out of bounds (-1)");
}

void TIEFileBuffer::UnMapAll() {
  while (!fMapped.empty()) {
    Release(fMapped.back());
    fMapped.pop_back();
  }
}

namespace {

// Copies Size bytes at Pos of From to To in passes of kCopyChunk bytes; with
// SamePosition each pass is written at the same position of To, otherwise at
// To's position.
void CopyRange(TStream* From, int64_t Pos, int64_t Size, TStream* To, bool SamePosition) {
  if (Size <= 0) return;
  // A buffer of the copy's size up to a chunk: small copies (a thumbnail's
  // record) do not pay for a whole chunk each.
  const int64_t room = Size < kCopyChunk ? Size : kCopyChunk;
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[static_cast<size_t>(room)]);
  if (!buf) throw EOutOfMemory("Out of memory");
  while (Size > 0) {
    const int64_t n = Size < kCopyChunk ? Size : kCopyChunk;
    std::string why;
    if (!ReadAt(From, Pos, buf.get(), n, why)) throw EReadError(why);
    if (SamePosition && To->Seek(Pos, soBeginning) != Pos) To->RaiseWriteError();
    To->WriteBuffer(buf.get(), n);
    Pos += n;
    Size -= n;
  }
}

}  // namespace

void TIEFileBuffer::CopyTo(TIEFileBuffer* Dest, int64_t InPos, int64_t InSize) {
  if (!Dest || !fSimFile || !Dest->fSimFile || InPos < 0) return;
  UnMapAll();
  Dest->UnMapAll();
  if (fDamaged) throw EReadError(fError);
  if (InSize > 0) CopyRange(fSimFile.get(), InPos, InSize, Dest->fSimFile.get(), true);
}

void TIEFileBuffer::CopyTo(TStream* Dest, int64_t InPos, int64_t InSize) {
  if (!Dest || !fSimFile || InPos < 0 || InSize <= 0) return;
  UnMapAll();
  if (fDamaged) throw EReadError(fError);
  CopyRange(fSimFile.get(), InPos, InSize, Dest, false);
}

// ---------------------------------------------------------------------------
// Memory helpers

int64_t IEGetPhysicalMemory(bool Available) {
  if (Available) {
    const int64_t v = PhysicalMemoryAvailable();
    return v > 0 ? v : 0;
  }
  // The total does not change while the process runs; reading it means
  // reading several system files, and every new bitmap asks for it.
  static const int64_t total = [] {
    const int64_t v = PhysicalMemoryTotal();
    return v > 0 ? v : int64_t(0);
  }();
  return total;
}

void* IEGlobalAlloc(int64_t Size) {
  if (!BlockSizeAllowed(Size)) return nullptr;
  return plat::ZeroedBlock(static_cast<size_t>(Size));
}

void IEGlobalFree(void*& P) {
  std::free(P);
  P = nullptr;
}

// The block is preceded by one tag byte: 0 for a small block, 1 for a large
// one. Both come from the C heap here (the split only kept large blocks off a
// fragmenting heap); the tag stays so that the two kinds can be told apart.
// The tag sits at the end of a 16-byte header, so the block itself keeps the
// heap's alignment for the float, integer and double rows stored in it.
namespace {
constexpr int64_t kAutoHeader = 16;
}

void* IEAutoAlloc(int64_t Size) {
  if (Size < 0 || Size > std::numeric_limits<int64_t>::max() - kAutoHeader) return nullptr;
  const int64_t total = Size + kAutoHeader;
  if (!BlockSizeAllowed(total)) return nullptr;
  // Zeroed, so that padding and unwritten pixels never carry stale heap bytes
  // into hashes and files.
  auto* p = static_cast<uint8_t*>(plat::ZeroedBlock(static_cast<size_t>(total)));
  if (!p) return nullptr;
  p[kAutoHeader - 1] = Size < 1048576 ? 0 : 1;
  return p + kAutoHeader;
}

void IEAutoFree(void*& P) {
  if (P) std::free(static_cast<uint8_t*>(P) - kAutoHeader);
  P = nullptr;
}

void IESafeGetMem(void*& P, int64_t Size) {
  P = nullptr;
  if (!BlockSizeAllowed(Size)) return;
  P = std::malloc(static_cast<size_t>(Size));
}

void IESafeFreeMem(void*& P) {
  std::free(P);
  P = nullptr;
}

}  // namespace ie
