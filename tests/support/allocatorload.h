// Load for races with other threads: threads that keep the processors and
// the memory allocator busy (allocating and freeing blocks of many sizes)
// for as long as the object lives.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace testsupport {

class TAllocatorLoad {
 public:
  explicit TAllocatorLoad(int Threads = 4) {
    for (int i = 0; i < Threads; ++i)
      fThreads.emplace_back([this, i] {
        std::vector<std::vector<uint8_t>> held(64);
        for (uint64_t n = 0; !fStop; ++n) held[(n * 7 + static_cast<uint64_t>(i)) % held.size()].assign(64 + n % 4096, 1);
      });
  }
  ~TAllocatorLoad() {
    fStop = true;
    for (std::thread& t : fThreads) t.join();
  }
  TAllocatorLoad(const TAllocatorLoad&) = delete;
  TAllocatorLoad& operator=(const TAllocatorLoad&) = delete;

 private:
  std::atomic<bool> fStop{false};
  std::vector<std::thread> fThreads;
};

}  // namespace testsupport
