// An open SANE scanner whose waiting calls run on a thread of its own, with
// a deadline; and the cancellation type of SANE's reader threads.
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>

#include "platform/devices/sane_p.h"

// SANE's thread helper (sanei_thread, compiled into every backend) starts
// each scan's reader thread with asynchronous cancellation, and the
// backends cancel that thread when a scan ends: SANE's test backend does it
// from sane_read as soon as the last bytes of a frame are read, which is
// the moment its reader thread frees its buffer and leaves. A thread
// stopped asynchronously inside the C library's allocator keeps the
// allocator's lock: glibc's thread exit then waits on that lock for ever
// (the backend's sane_read waiting in its turn to join the thread), and
// the sanitizers' allocator stays locked for the whole program. A request
// for asynchronous cancellation made by SANE's libraries is therefore made
// deferred: the thread then stops at its next cancellation point (its pipe
// write, its sleep) or ends by itself, never inside the C library. Requests
// of every other library pass unchanged. The definition takes the place of
// the C library's for the libraries loaded after the program (the build
// exports it from programs that link this library statically).
extern "C" __attribute__((visibility("default"))) int pthread_setcanceltype(int Type, int* OldType) {
  using TSetCancelType = int (*)(int, int*);
  static const auto real = reinterpret_cast<TSetCancelType>(::dlsym(RTLD_NEXT, "pthread_setcanceltype"));
  if (!real) return ENOSYS;
  if (Type == PTHREAD_CANCEL_ASYNCHRONOUS && plat::CalledFromSane()) Type = PTHREAD_CANCEL_DEFERRED;
  return real(Type, OldType);
}

namespace plat {

bool CalledFromSane() {
  // The caller, or under the sanitizers the caller of their interceptor,
  // a few frames up.
  void* frames[8];
  const int n = ::backtrace(frames, 8);
  for (int i = 1; i < n; ++i) {
    Dl_info info{};
    if (!::dladdr(frames[i], &info) || !info.dli_fname) continue;
    const char* slash = std::strrchr(info.dli_fname, '/');
    if (std::strncmp(slash ? slash + 1 : info.dli_fname, "libsane", 7) == 0) return true;
  }
  return false;
}

namespace {

// A scanner's silence limit also bounds every single call.
std::chrono::milliseconds CallLimit() { return std::chrono::milliseconds(SaneSilenceLimitMs()); }

}  // namespace

// What the scanner's thread and its owner share; the thread keeps it (and
// with it the handle and the session) when its owner gave up waiting.
struct TSaneScanner::TShared {
  std::mutex Lock;
  std::condition_variable Wake;  // a call or the end is waiting for the thread
  std::condition_variable Done;  // the call returned
  std::function<void()> Call;
  bool HasCall = false;
  bool Finished = false;
  bool Quit = false;
  bool Abandoned = false;  // the owner stopped waiting: the handle is the thread's
  bool Closed = false;
  SANE_Handle H = nullptr;
  std::shared_ptr<TSaneSession> Session;
};

TSaneScanner::TSaneScanner(SANE_Handle H, std::shared_ptr<TSaneSession> Session) : fShared(std::make_shared<TShared>()) {
  fShared->H = H;
  fShared->Session = std::move(Session);
}

TSaneScanner::~TSaneScanner() {
  // The handle is closed on the scanner's thread too: a backend that hangs
  // there costs the deadline. Once a call overran, the handle and the
  // session are left to the thread that still waits in the backend.
  if (!fStuck) {
    TShared* shared = fShared.get();
    Run([shared] {
      Sane().sane_close(shared->H);
      shared->Closed = true;
    });
  }
  if (fStuck) {
    if (fThread.joinable()) fThread.detach();
    return;
  }
  {
    std::lock_guard hold(fShared->Lock);
    fShared->Quit = true;
  }
  fShared->Wake.notify_all();
  fThread.join();
}

SANE_Handle TSaneScanner::Handle() const { return fShared->H; }

bool TSaneScanner::Run(std::function<void()> Call) {
  if (fStuck) return false;
  if (!fThread.joinable()) {
    // The thread owns what it needs through the shared record only.
    fThread = std::thread([shared = fShared] { Serve(shared); });
  }
  std::unique_lock hold(fShared->Lock);
  fShared->Call = std::move(Call);
  fShared->HasCall = true;
  fShared->Finished = false;
  fShared->Wake.notify_all();
  if (fShared->Done.wait_for(hold, CallLimit(), [this] { return fShared->Finished; })) return true;
  // The backend stopped answering: this scanner takes no more calls.
  fShared->Abandoned = true;
  fStuck = true;
  return false;
}

void TSaneScanner::Serve(const std::shared_ptr<TShared>& Shared) {
  std::unique_lock hold(Shared->Lock);
  for (;;) {
    Shared->Wake.wait(hold, [&] { return Shared->HasCall || Shared->Quit; });
    if (!Shared->HasCall) return;
    std::function<void()> call = std::move(Shared->Call);
    Shared->HasCall = false;
    hold.unlock();
    call();
    hold.lock();
    Shared->Finished = true;
    Shared->Done.notify_all();
    if (Shared->Abandoned) {
      // The call came back after its owner gave up: the scan is ended and
      // the handle closed here, and the session let go.
      const bool closed = Shared->Closed;
      std::shared_ptr<TSaneSession> session = std::move(Shared->Session);
      hold.unlock();
      if (!closed) {
        Sane().sane_cancel(Shared->H);
        Sane().sane_close(Shared->H);
      }
      session.reset();
      return;
    }
  }
}

SANE_Status TSaneScanner::Start() {
  auto status = std::make_shared<SANE_Status>(SANE_STATUS_IO_ERROR);
  const SANE_Handle h = Handle();
  if (!Run([status, h] { *status = Sane().sane_start(h); })) return SANE_STATUS_IO_ERROR;
  return *status;
}

SANE_Status TSaneScanner::Read(std::vector<uint8_t>& Buffer, SANE_Int& Length) {
  // The thread reads into a buffer of its own, which outlives a read the
  // owner gave up on.
  struct TRead {
    std::vector<SANE_Byte> Data;
    SANE_Int Length = 0;
    SANE_Status Status = SANE_STATUS_IO_ERROR;
  };
  auto read = std::make_shared<TRead>();
  read->Data.resize(Buffer.size());
  const SANE_Handle h = Handle();
  Length = 0;
  if (!Run([read, h] {
        read->Status = Sane().sane_read(h, read->Data.data(), static_cast<SANE_Int>(read->Data.size()), &read->Length);
      }))
    return SANE_STATUS_IO_ERROR;
  if (read->Status == SANE_STATUS_GOOD) {
    if (read->Length < 0 || read->Length > static_cast<SANE_Int>(Buffer.size())) return SANE_STATUS_INVAL;
    std::memcpy(Buffer.data(), read->Data.data(), static_cast<size_t>(read->Length));
    Length = read->Length;
  }
  return read->Status;
}

void TSaneScanner::Cancel() {
  const SANE_Handle h = Handle();
  Run([h] { Sane().sane_cancel(h); });
}

}  // namespace plat
