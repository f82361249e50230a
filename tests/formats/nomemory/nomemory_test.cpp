// Reads and edits when memory runs out: the Nth allocation of this program
// (operator new, replaced here, throws std::bad_alloc) fails, at every
// position of a piece of work (a child process made by fork inherits the
// count, so a codec's child fails at the same place). Each failure must
// leave the caller's picture or file as it was and say why; each success
// must be the clean result.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "imaging/formats/codecframe.h"
#include "imaging/formats/tiff/tiffwrite.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/libinit.h"
#include "platform/core/exceptions.h"
#include "tests/support/bitmap_patterns.h"
#include "tests/support/sweepsize.h"

namespace {

// Allocation N (0 the first) of at least gMinBytes bytes after arming fails
// once; -1: none fails, allocations are counted from arming.
std::atomic<long> gFailAt{-1};
std::atomic<long> gCounted{0};
std::atomic<size_t> gMinBytes{1};

void* Allocate(size_t Bytes) {
  if (gFailAt.load(std::memory_order_relaxed) >= 0 && Bytes >= gMinBytes.load(std::memory_order_relaxed) &&
      gCounted.fetch_add(1) == gFailAt.load())
    throw std::bad_alloc();
  if (void* p = std::malloc(Bytes != 0 ? Bytes : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

// The ordinary forms of new and delete, all through malloc and free (the
// aligned ones stay the runtime's, with their own deletes).
void* operator new(size_t Bytes) { return Allocate(Bytes); }
void* operator new[](size_t Bytes) { return Allocate(Bytes); }
void* operator new(size_t Bytes, const std::nothrow_t&) noexcept {
  try {
    return Allocate(Bytes);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](size_t Bytes, const std::nothrow_t&) noexcept { return operator new(Bytes, std::nothrow); }
void operator delete(void* P) noexcept { std::free(P); }
void operator delete[](void* P) noexcept { std::free(P); }
void operator delete(void* P, size_t) noexcept { std::free(P); }
void operator delete[](void* P, size_t) noexcept { std::free(P); }
void operator delete(void* P, const std::nothrow_t&) noexcept { std::free(P); }
void operator delete[](void* P, const std::nothrow_t&) noexcept { std::free(P); }

namespace {

using namespace ie;

// Fails allocation At of at least MinBytes bytes while it lives; At -1
// counts only (Counted() then tells the positions a piece of work has).
class TFailingAllocation {
 public:
  explicit TFailingAllocation(long At, size_t MinBytes = 1) {
    gMinBytes = MinBytes;
    gCounted = 0;
    gFailAt = At < 0 ? LONG_MAX : At;
  }
  ~TFailingAllocation() { gFailAt = -1; }
  static long Counted() { return gCounted.load(); }
  TFailingAllocation(const TFailingAllocation&) = delete;
  TFailingAllocation& operator=(const TFailingAllocation&) = delete;
};

struct TLibrary {
  TLibrary() { IELibraryInitialize(); }
  ~TLibrary() { IELibraryFinalize(); }
};

std::vector<uint8_t> Bytes(TMemoryStream& S) {
  const auto* p = static_cast<const uint8_t*>(S.Memory());
  return {p, p + S.Size()};
}

std::vector<uint8_t> Saved(TIEBitmap& B, int32_t Format) {
  TRedarAzIO io;
  io.IEBitmap()->Assign(&B);
  TMemoryStream s;
  io.SaveToStream(&s, Format);
  EXPECT_FALSE(io.Aborting());
  return Bytes(s);
}

bool SamePixels(TIEBitmap& A, TIEBitmap& B) {
  if (A.Width() != B.Width() || A.Height() != B.Height() || A.PixelFormat() != B.PixelFormat()) return false;
  for (int32_t y = 0; y < A.Height(); ++y)
    if (std::memcmp(A.GetScanLine(y), B.GetScanLine(y), static_cast<size_t>(A.RowLen())) != 0) return false;
  return true;
}

// A load of File at every position: a success gives the clean picture, a
// failure sets Aborting and names the lack of memory, and leaves no empty
// picture behind as if it had succeeded.
void SweepLoad(const char* Name, const std::vector<uint8_t>& File, size_t MinBytes, int64_t Every) {
  SCOPED_TRACE(Name);
  TRedarAzIO clean;
  clean.LoadFromBuffer(File.data(), std::ssize(File));
  ASSERT_FALSE(clean.Aborting());
  long positions = 0;
  {
    TRedarAzIO io;
    TFailingAllocation count(-1, MinBytes);
    io.LoadFromBuffer(File.data(), std::ssize(File));
    positions = TFailingAllocation::Counted();
  }
  ASSERT_GT(positions, 0);
  int64_t failed = 0;
  for (long at = 0; at < positions; ++at) {
    if (!testsupport::SweepPosition(at, positions, Every, testsupport::SweepOffset(Name))) continue;
    TRedarAzIO io;
    bool raised = false;
    std::string why;
    {
      TFailingAllocation one(at, MinBytes);
      try {
        io.LoadFromBuffer(File.data(), std::ssize(File));
      } catch (const std::exception& e) {
        raised = true;
        why = e.what();
      }
    }
    if (!io.Aborting() && !raised) {
      EXPECT_TRUE(SamePixels(*io.IEBitmap(), *clean.IEBitmap())) << "position " << at << ": success, other pixels";
      continue;
    }
    ++failed;
    if (!raised) why = io.LoadError();
    const bool memory = why.find(IEReasonNoMemory) != std::string::npos || why.find("Out of memory") != std::string::npos ||
                        why.find("bad_alloc") != std::string::npos;
    EXPECT_TRUE(memory) << "position " << at << ": " << why;
  }
  EXPECT_GT(failed, 0);
}

// A GIF frame whose index buffer cannot be had fails the load with the
// cause; before, it answered success with an empty picture.
TEST(OutOfMemory, AGIFFrameWithoutItsBufferFailsTheLoad) {
  const TLibrary library;
  auto b = ie::test::Pattern(300, 200, ie24RGB, 4);
  const std::vector<uint8_t> gif = Saved(*b, ioGIF);
  // The first allocation of a frame's size is its index buffer.
  TRedarAzIO io;
  {
    TFailingAllocation one(0, 300 * 200);
    io.LoadFromBuffer(gif.data(), std::ssize(gif));
  }
  EXPECT_TRUE(io.Aborting());
  EXPECT_NE(io.LoadError().find(IEReasonNoMemory), std::string::npos) << io.LoadError();
  // And every allocation of the load, one at a time.
  SweepLoad("GIF", gif, 1, 4);
}

// JPEG 2000 decodes in a child process: an allocation failing there fails
// the load with the cause as one failing in the caller does.
TEST(OutOfMemory, JPEG2000LoadsFailForMemoryWhereverItRunsOut) {
  const TLibrary library;
  auto b = ie::test::Pattern(40, 30, ie24RGB, 6);
  SweepLoad("JP2", Saved(*b, ioJP2), 1, 6);
}

// An EXIF injection into a TIFF page reads the page's tags first: a read
// cut short by a failed allocation must refuse the injection (the file
// unchanged), never write tags the page did not have.
TEST(OutOfMemory, AnEXIFInjectionWhoseTagReadFailsChangesNothing) {
  const TLibrary library;
  TMemoryStream tiff;
  for (int32_t i = 0; i < 2; ++i) {
    auto page = ie::test::Pattern(20 + 10 * i, 10, ie24RGB, static_cast<uint32_t>(i + 1));
    TIOParamsVals p;
    p.SetImageIndex(i);
    p.SetDpiX(150);  // not the fields' default
    p.SetDpiY(150);
    TProgressRec progress;
    tiff.SetPosition(0);
    ASSERT_EQ(IEEncodeTIFF(&tiff, i > 0, page.get(), p, progress), i + 1);
  }
  const std::vector<uint8_t> before = Bytes(tiff);
  // The fields as a reader of page 1 has them, with the maker set: the
  // page's other tags are not the caller's to change.
  TIOParamsVals exif;
  exif.SetImageIndex(1);
  {
    TMemoryStream in;
    in.WriteBuffer(before.data(), std::ssize(before));
    in.SetPosition(0);
    IELoadEXIFFromTIFFStream(&in, exif);
  }
  exif.SetEXIF_HasEXIFData(true);
  exif.SetEXIF_Make("Maker");
  const auto inject = [&](TMemoryStream& Out) {
    TMemoryStream in;
    in.WriteBuffer(before.data(), std::ssize(before));
    in.SetPosition(0);
    return IEInjectEXIFIntoTIFF(&in, &Out, "", "", 1, exif);
  };
  TMemoryStream cleanOut;
  ASSERT_TRUE(inject(cleanOut));
  const std::vector<uint8_t> clean = Bytes(cleanOut);
  long positions = 0;
  {
    TMemoryStream out;
    TFailingAllocation count(-1);
    inject(out);
    positions = TFailingAllocation::Counted();
  }
  int64_t refused = 0;
  for (long at = 0; at < positions; ++at) {
    if (!testsupport::SweepPosition(at, positions, 3, testsupport::SweepOffset("TIFF EXIF"))) continue;
    TMemoryStream out;
    bool ok = false, raised = false;
    {
      TFailingAllocation one(at);
      try {
        ok = inject(out);
      } catch (const std::exception&) {
        raised = true;
      }
    }
    if (ok && !raised) {
      EXPECT_TRUE(Bytes(out) == clean) << "position " << at << ": injected other tags";
    } else {
      ++refused;
      EXPECT_EQ(out.Size(), 0) << "position " << at << ": a refused injection wrote";
    }
  }
  EXPECT_GT(refused, 0);
}

}  // namespace
