// The memory blocks handed across the TWAIN entry. Every live block is
// registered, so a handle that a source or an application made up (or
// already released) is recognised instead of being read through.
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "platform/devices/twain.h"

namespace plat {

namespace {

constexpr uint64_t kMaxBlock = uint64_t{1} << 32;

struct TBlocks {
  std::mutex Lock;
  std::unordered_map<void*, uint64_t> Sizes;
};

TBlocks& Blocks() {
  static TBlocks* blocks = new TBlocks;  // outlives every static that may free a block
  return *blocks;
}

}  // namespace

TW_HANDLE TWGlobalAlloc(uint64_t Size) {
  if (Size > kMaxBlock) return nullptr;
  void* p = std::calloc(Size == 0 ? 1 : static_cast<size_t>(Size), 1);
  if (!p) return nullptr;
  TBlocks& b = Blocks();
  std::lock_guard<std::mutex> guard(b.Lock);
  b.Sizes[p] = Size;
  return p;
}

void* TWGlobalLock(TW_HANDLE Handle) {
  if (!Handle) return nullptr;
  TBlocks& b = Blocks();
  std::lock_guard<std::mutex> guard(b.Lock);
  return b.Sizes.count(Handle) ? Handle : nullptr;
}

void TWGlobalUnlock(TW_HANDLE Handle) { (void)Handle; }

uint64_t TWGlobalSize(TW_HANDLE Handle) {
  if (!Handle) return 0;
  TBlocks& b = Blocks();
  std::lock_guard<std::mutex> guard(b.Lock);
  auto it = b.Sizes.find(Handle);
  return it == b.Sizes.end() ? 0 : it->second;
}

void TWGlobalFree(TW_HANDLE Handle) {
  if (!Handle) return;
  TBlocks& b = Blocks();
  {
    std::lock_guard<std::mutex> guard(b.Lock);
    if (b.Sizes.erase(Handle) == 0) return;
  }
  std::free(Handle);
}

int64_t TWGlobalCount() {
  TBlocks& b = Blocks();
  std::lock_guard<std::mutex> guard(b.Lock);
  return static_cast<int64_t>(b.Sizes.size());
}

}  // namespace plat
