#include "platform/core/threads.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace plat {

namespace {
std::atomic<std::thread::id> gGuiThread{};

struct GuiQueue {
  std::mutex lock;
  std::condition_variable cv;
  std::deque<std::function<void()>> items;
  std::function<void()> wake;
};

GuiQueue& Queue() {
  static GuiQueue q;
  return q;
}
}  // namespace

void SetGuiThread() { gGuiThread = std::this_thread::get_id(); }
bool IsGuiThread() { return gGuiThread.load() == std::this_thread::get_id(); }

void QueueToGuiThread(std::function<void()> fn) {
  auto& q = Queue();
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> g(q.lock);
    q.items.push_back(std::move(fn));
    wake = q.wake;
  }
  q.cv.notify_all();
  if (wake) wake();
}

bool ProcessGuiQueue() {
  auto& q = Queue();
  bool ran = false;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard<std::mutex> g(q.lock);
      if (q.items.empty()) break;
      fn = std::move(q.items.front());
      q.items.pop_front();
    }
    fn();
    ran = true;
  }
  return ran;
}

bool GuiQueuePending() {
  auto& q = Queue();
  std::lock_guard<std::mutex> g(q.lock);
  return !q.items.empty();
}

void SetGuiQueueWakeup(std::function<void()> wake) {
  auto& q = Queue();
  std::lock_guard<std::mutex> g(q.lock);
  q.wake = std::move(wake);
}

void WaitForGuiQueue(int timeoutMs) {
  auto& q = Queue();
  std::unique_lock<std::mutex> g(q.lock);
  q.cv.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return !q.items.empty(); });
}

}  // namespace plat
