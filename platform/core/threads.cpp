#include "platform/core/threads.h"

#include <atomic>
#include <thread>

namespace plat {

namespace {
std::atomic<std::thread::id> gGuiThread{};
}

void SetGuiThread() { gGuiThread = std::this_thread::get_id(); }
bool IsGuiThread() { return gGuiThread.load() == std::this_thread::get_id(); }

}  // namespace plat
