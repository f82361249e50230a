// The hooks of allocfaults.h: operator new and delete and the C allocators
// of the program, each counting (while armed) and failing the chosen
// allocation, then passing on to the allocator beneath. Under the address
// sanitizer that is its allocator (its interceptors, whose public names are
// weak so that a program may replace them); elsewhere the C library's, and
// there only operator new is counted.
#include "tests/support/allocfaults.h"

#include <cerrno>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define IE_ALLOC_HOOKS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IE_ALLOC_HOOKS_ASAN 1
#endif
#endif

namespace {

// The initial-exec model reaches these variables at a fixed offset from the thread pointer. The
// general model may call into the loader, which can allocate a thread's block on first use and so
// re-enter malloc from inside its own hook.
#define IE_TLS __attribute__((tls_model("initial-exec"))) thread_local
IE_TLS bool tArmed = false;
IE_TLS bool tFailed = false;
IE_TLS bool tPersist = false;
IE_TLS int64_t tFailAt = -1;
IE_TLS int64_t tCount = 0;
IE_TLS size_t tMinSize = 1;

// Whether this allocation of Size bytes is the one to fail.
inline bool FailThis(size_t Size) {
  // A request that is turned away here does not advance tCount, so the numbering runs only over
  // allocations that are large enough and made while armed.
  if (!tArmed || Size < tMinSize) return false;
  const int64_t at = tCount++;
  // With tFailAt 2, numbers 0 and 1 pass, 2 fails, and 3 onwards pass unless tPersist is set. A
  // negative tFailAt only counts.
  if (tFailAt < 0 || at < tFailAt || (at > tFailAt && !tPersist)) return false;
  tFailed = true;
  return true;
}

}  // namespace

namespace testsupport {

void AllocFaultsArm(int64_t FailAt, size_t MinSize, bool Persist) {
  tFailAt = FailAt;
  tPersist = Persist;
  // The minimum is at least 1, so requests for 0 bytes are never counted or failed.
  tMinSize = MinSize == 0 ? 1 : MinSize;
  tCount = 0;
  tFailed = false;
  tArmed = true;
}

// The count and the flag stay in place until the next arming, so a second call returns the same
// result. TAllocFaults relies on this when End() is followed by its destructor.
TAllocCount AllocFaultsDisarm() {
  tArmed = false;
  return TAllocCount{tCount, tFailed};
}

// Only the armed flag changes, so counting resumes at the number it had reached. Saving the old
// value lets pauses nest and keeps an unarmed thread unarmed.
TAllocFaultsPaused::TAllocFaultsPaused() : fWasArmed(tArmed) { tArmed = false; }
TAllocFaultsPaused::~TAllocFaultsPaused() { tArmed = fWasArmed; }

}  // namespace testsupport

#ifdef IE_ALLOC_HOOKS_ASAN
extern "C" {
void* __interceptor_malloc(size_t);
void* __interceptor_calloc(size_t, size_t);
void* __interceptor_realloc(void*, size_t);
void* __interceptor_reallocarray(void*, size_t, size_t);
int __interceptor_posix_memalign(void**, size_t, size_t);
void* __interceptor_aligned_alloc(size_t, size_t);
void* __interceptor_memalign(size_t, size_t);
void* __interceptor_valloc(size_t);
void* __interceptor_pvalloc(size_t);

void* malloc(size_t Size) {
  if (FailThis(Size)) return errno = ENOMEM, nullptr;
  return __interceptor_malloc(Size);
}
void* calloc(size_t Count, size_t Size) {
  size_t total = 0;
  // A product that overflows is not counted: it goes straight to the allocator beneath, which gets
  // the original factors.
  if (!__builtin_mul_overflow(Count, Size, &total) && FailThis(total)) return errno = ENOMEM, nullptr;
  return __interceptor_calloc(Count, Size);
}
// An injected failure returns before the allocator beneath is reached, so the old block stays
// valid and still belongs to the caller, as realloc promises.
void* realloc(void* Old, size_t Size) {
  // A size of 0 with a block is a release.
  if ((Size != 0 || Old == nullptr) && FailThis(Size)) return errno = ENOMEM, nullptr;
  return __interceptor_realloc(Old, Size);
}
void* reallocarray(void* Old, size_t Count, size_t Size) {
  size_t total = 0;
  if (!__builtin_mul_overflow(Count, Size, &total) && total != 0 && FailThis(total)) return errno = ENOMEM, nullptr;
  return __interceptor_reallocarray(Old, Count, Size);
}
int posix_memalign(void** Out, size_t Alignment, size_t Size) {
  // This function reports through its return value, not errno, and *Out is left unwritten on an
  // injected failure.
  if (FailThis(Size)) return ENOMEM;
  return __interceptor_posix_memalign(Out, Alignment, Size);
}
void* aligned_alloc(size_t Alignment, size_t Size) {
  if (FailThis(Size)) return errno = ENOMEM, nullptr;
  return __interceptor_aligned_alloc(Alignment, Size);
}
void* memalign(size_t Alignment, size_t Size) {
  if (FailThis(Size)) return errno = ENOMEM, nullptr;
  return __interceptor_memalign(Alignment, Size);
}
void* valloc(size_t Size) {
  if (FailThis(Size)) return errno = ENOMEM, nullptr;
  return __interceptor_valloc(Size);
}
void* pvalloc(size_t Size) {
  if (FailThis(Size)) return errno = ENOMEM, nullptr;
  return __interceptor_pvalloc(Size);
}
}
// The operators call the interceptor directly; through the malloc hook above, each new would be
// counted twice.
#define IE_RAW_MALLOC __interceptor_malloc
#define IE_RAW_POSIX_MEMALIGN __interceptor_posix_memalign
#else
#define IE_RAW_MALLOC std::malloc
#define IE_RAW_POSIX_MEMALIGN ::posix_memalign
#endif

namespace {

// FailThis sees the size asked for, while the allocator gets at least 1 byte, because new must
// return a non-null pointer even for size 0.
void* NewBlock(size_t Size) {
  if (FailThis(Size)) throw std::bad_alloc();
  void* p = IE_RAW_MALLOC(Size == 0 ? 1 : Size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* NewAligned(size_t Size, std::align_val_t Alignment) {
  if (FailThis(Size)) throw std::bad_alloc();
  void* p = nullptr;
  // posix_memalign rejects alignments below the size of a pointer, so with 8-byte pointers an
  // alignment of 4 is raised to 8.
  const size_t a = static_cast<size_t>(Alignment) < sizeof(void*) ? sizeof(void*) : static_cast<size_t>(Alignment);
  if (IE_RAW_POSIX_MEMALIGN(&p, a, Size == 0 ? 1 : Size) != 0) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(size_t Size) { return NewBlock(Size); }
void* operator new[](size_t Size) { return NewBlock(Size); }
// The nothrow forms share the throwing path and turn its exception into null, so they are counted
// the same way.
void* operator new(size_t Size, const std::nothrow_t&) noexcept {
  try {
    return NewBlock(Size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t Size, const std::nothrow_t&) noexcept {
  try {
    return NewBlock(Size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(size_t Size, std::align_val_t Alignment) { return NewAligned(Size, Alignment); }
void* operator new[](size_t Size, std::align_val_t Alignment) { return NewAligned(Size, Alignment); }
void* operator new(size_t Size, std::align_val_t Alignment, const std::nothrow_t&) noexcept {
  try {
    return NewAligned(Size, Alignment);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t Size, std::align_val_t Alignment, const std::nothrow_t&) noexcept {
  try {
    return NewAligned(Size, Alignment);
  } catch (...) {
    return nullptr;
  }
}
// Blocks from malloc and posix_memalign are both released by free, so every form of delete can
// ignore its size and alignment. None looks at the armed state, so releasing never shifts the
// numbering.
void operator delete(void* P) noexcept { std::free(P); }
void operator delete[](void* P) noexcept { std::free(P); }
void operator delete(void* P, size_t) noexcept { std::free(P); }
void operator delete[](void* P, size_t) noexcept { std::free(P); }
void operator delete(void* P, const std::nothrow_t&) noexcept { std::free(P); }
void operator delete[](void* P, const std::nothrow_t&) noexcept { std::free(P); }
void operator delete(void* P, std::align_val_t) noexcept { std::free(P); }
void operator delete[](void* P, std::align_val_t) noexcept { std::free(P); }
void operator delete(void* P, size_t, std::align_val_t) noexcept { std::free(P); }
void operator delete[](void* P, size_t, std::align_val_t) noexcept { std::free(P); }
void operator delete(void* P, std::align_val_t, const std::nothrow_t&) noexcept { std::free(P); }
void operator delete[](void* P, std::align_val_t, const std::nothrow_t&) noexcept { std::free(P); }
