// THook: a slot through which a lower layer calls a service of a higher one.
//
// A layer never links a library above it. Where it must reach one (the image
// model loading a file through input/output, the renderer writing the print
// log), it declares a THook with the service's signature and calls through
// it; the unit that provides the service installs its function in its
// start-up step (see IERegisterLibraryUnit in imaging/model/libinit.h) and
// removes it in its shut-down step.
//
// While no function is installed, Call raises ENotImplemented
// ("<name> is not available in this build", followed, when the hook was
// declared with the start-up call that installs it, by "or was not started:
// call <start-up> at start-up"), so a missing unit is a clear failure, never
// a silent success; CallIfInstalled is for notifications
// whose absence is the specified behaviour (nothing to tell anyone).
//
// The slot holds a plain function pointer in an atomic, so calls from any
// thread are safe and cost one load: hooks may sit on per-pixel paths.
#pragma once

#include <atomic>
#include <utility>

#include "platform/core/exceptions.h"

namespace plat {

template <typename Signature>
class THook;

template <typename R, typename... Args>
class THook<R(Args...)> {
 public:
  using Function = R (*)(Args...);

  // Name is the service as the error message names it ("TIEBitmap.Read");
  // Startup, when given, the calls of the program's start-up that install it
  // ("ie::IERegisterIOUnits() and then ie::IELibraryInitialize()").
  explicit constexpr THook(const char* Name, const char* Startup = nullptr) : fName(Name), fStartup(Startup) {}
  THook(const THook&) = delete;
  THook& operator=(const THook&) = delete;

  // Installs Fn (nullptr removes it); returns the function installed before.
  Function Install(Function Fn) { return fFn.exchange(Fn, std::memory_order_acq_rel); }
  Function Installed() const { return fFn.load(std::memory_order_acquire); }
  const char* Name() const { return fName; }
  const char* Startup() const { return fStartup; }

  // Calls the installed function, or raises ENotImplemented when none is.
  R Call(Args... args) const {
    if (const Function fn = Installed()) return fn(std::forward<Args>(args)...);
    if (fStartup) RaiseNotStarted(fName, fStartup);
    RaiseNotAvailable(fName);
  }

  // Calls the installed function if there is one (for hooks returning void).
  void CallIfInstalled(Args... args) const {
    if (const Function fn = Installed()) fn(std::forward<Args>(args)...);
  }

 private:
  const char* fName;
  const char* fStartup;
  std::atomic<Function> fFn{nullptr};
};

// Installs a function for the length of a scope and puts back what was
// installed before (tests; a unit's start-up and shut-down steps use
// Install directly).
template <typename Signature>
class TScopedHook {
 public:
  TScopedHook(THook<Signature>& Hook, typename THook<Signature>::Function Fn)
      : fHook(Hook), fPrevious(Hook.Install(Fn)) {}
  ~TScopedHook() { fHook.Install(fPrevious); }
  TScopedHook(const TScopedHook&) = delete;
  TScopedHook& operator=(const TScopedHook&) = delete;

 private:
  THook<Signature>& fHook;
  typename THook<Signature>::Function fPrevious;
};

}  // namespace plat
