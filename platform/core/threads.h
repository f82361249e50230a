// Threads and synchronisation. This header starts with the GUI-thread queue:
// the one place where work from other threads (TThread::Synchronize and
// Queue, posted messages) is handed to the GUI thread. The windowing layer's
// message loop installs a wake-up hook and drains the queue; without a loop
// the GUI thread drains it itself (ProcessGuiQueue, or while it waits).
#pragma once

#include <functional>

namespace plat {

// Marks the calling thread as the GUI thread (the one that runs the message
// loop and drains the GUI queue). Called once at start-up.
void SetGuiThread();
bool IsGuiThread();

// Appends fn to the GUI queue; callable from any thread. The wake-up hook, if
// one is installed, is called after the item is queued.
void QueueToGuiThread(std::function<void()> fn);
// Runs every queued item, in order, on the calling (GUI) thread. Items queued
// while it runs are run too. Returns true when at least one item ran.
bool ProcessGuiQueue();
// True when items are waiting.
bool GuiQueuePending();
// Installs the hook the message loop uses to learn that the queue has work
// (it posts itself an event and then calls ProcessGuiQueue). An empty function
// removes the hook. Called from the GUI thread.
void SetGuiQueueWakeup(std::function<void()> wake);
// Blocks the GUI thread until the queue has work or timeoutMs passes; used by
// waits on the GUI thread that must keep serving Synchronize calls.
void WaitForGuiQueue(int timeoutMs);

}  // namespace plat
