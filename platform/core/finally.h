// Finally: runs a piece of code when the scope ends, whether it ends
// normally or by an exception, in place of a hand-written
//   try { work(); } catch (...) { restore(); throw; } restore();
//
//   fAligning = true;
//   Finally done([&] { fAligning = false; });
//   work();
//
// The code runs from a destructor, so it must not throw (restoring a flag,
// a pointer or a clip); an end step that may raise (one that fires events)
// keeps its explicit try/catch.
#pragma once

#include <utility>

namespace plat {

template <typename F>
class Finally {
 public:
  explicit Finally(F fn) : fn_(std::move(fn)) {}
  ~Finally() { fn_(); }
  Finally(const Finally&) = delete;
  Finally& operator=(const Finally&) = delete;

 private:
  F fn_;
};

template <typename F>
Finally(F) -> Finally<F>;

}  // namespace plat
