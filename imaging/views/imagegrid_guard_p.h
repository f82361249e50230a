// A flag set for the length of a scope and restored when it ends (also by an
// exception): the grid's user-action, multi-selecting and inclusive flags.
#pragma once

namespace ie {

class TFlagGuard {
 public:
  TFlagGuard(bool& flag, bool value) : fFlag(flag), fOld(flag) { fFlag = value; }
  ~TFlagGuard() { fFlag = fOld; }
  TFlagGuard(const TFlagGuard&) = delete;
  TFlagGuard& operator=(const TFlagGuard&) = delete;

 private:
  bool& fFlag;
  bool fOld;
};

}  // namespace ie
