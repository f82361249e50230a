// Threads and synchronisation: the GUI-thread queue that Synchronize, Queue
// and posted messages go through. (TThread and the locks are added beside.)
#pragma once

#include <functional>

namespace plat {

// Marks the calling thread as the GUI thread (the one that runs the message
// loop and drains the GUI queue). Called once at start-up.
void SetGuiThread();
bool IsGuiThread();

}  // namespace plat
