/*
 * Maps window handles to controls and delivers messages through that map. Sending looks the handle
 * up and calls the control at once on the caller's thread, while posting queues a closure that
 * repeats the lookup on the GUI thread. One mutex guards the map, and it is released before a
 * control is called.
 */
#include "platform/windowing/messages.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/threads.h"
#include "platform/windowing/internal_p.h"

namespace plat {

namespace {

std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}
// The map is never deleted, so lookups during static destruction still find it.
std::unordered_map<HWND, TWinControl*>& Registry() {
  static auto* r = new std::unordered_map<HWND, TWinControl*>();
  return *r;
}
// Handles run 0x10000, 0x10004 and so on, leaving 0 to mean no window.
std::atomic<HWND> gNextHandle{0x10000};

}  // namespace

HWND RegisterWindowHandle(TWinControl* C) {
  HWND h = gNextHandle.fetch_add(4);
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Registry()[h] = C;
  return h;
}

void UnregisterWindowHandle(HWND H) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Registry().erase(H);
}

TWinControl* LookupWindowHandle(HWND H) {
  if (H == 0) return nullptr;
  std::lock_guard<std::mutex> lock(RegistryMutex());
  auto it = Registry().find(H);
  return it == Registry().end() ? nullptr : it->second;
}

std::vector<TWinControl*> TopLevelWindows() {
  std::vector<std::pair<HWND, TWinControl*>> all;
  {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    // Copying lets Parent() run without the lock. Handles grow with each registration, so sorting
    // the pairs by handle gives creation order.
    all.assign(Registry().begin(), Registry().end());
  }
  // Oldest window first.
  std::sort(all.begin(), all.end());
  std::vector<TWinControl*> out;
  for (auto& [h, c] : all)
    if (c->Parent() == nullptr) out.push_back(c);
  return out;
}

bool IsWindow(HWND hWnd) { return LookupWindowHandle(hWnd) != nullptr; }

LRESULT SendMessage(HWND hWnd, uint32_t Msg, WPARAM wParam, LPARAM lParam) {
  TWinControl* c = LookupWindowHandle(hWnd);
  if (c == nullptr) return 0;
  // The lock is already released here, so a handler may register, unregister or send without
  // deadlocking.
  return c->Perform(Msg, wParam, lParam);
}

bool PostMessage(HWND hWnd, uint32_t Msg, WPARAM wParam, LPARAM lParam) {
  if (!IsWindow(hWnd)) return false;
  // The handle is looked up again on delivery: a window destroyed (or
  // re-created under a new handle) meanwhile does not get the message.
  QueueToGuiThread([hWnd, Msg, wParam, lParam] {
    TWinControl* c = LookupWindowHandle(hWnd);
    if (c == nullptr) return;
    GuardedCall(c, [&] { c->Perform(Msg, wParam, lParam); });
  });
  return true;
}

}  // namespace plat
