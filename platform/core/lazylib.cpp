#include "platform/core/lazylib.h"

#include "platform/core/dynlib.h"

namespace plat {

TLazyLibrary::TLazyLibrary(std::string what, std::vector<std::string> names)
    : fWhat(std::move(what)), fNames(std::move(names)) {}

// Kept loaded on purpose: threads may still run its code at exit, and
// libraries such as codecs register state that outlives their last call.
TLazyLibrary::~TLazyLibrary() = default;

bool TLazyLibrary::Load() {
  if (fHandle) return true;
  std::string why;
  for (const std::string& name : fNames) {
    fHandle = LoadLibrary(name);
    if (fHandle) {
      fError.clear();
      return true;
    }
    if (!why.empty()) why += "; ";
    why += DynLibLastError();
  }
  if (fNames.empty()) why = "no library name";
  fError = fWhat + " is not available: " + why;
  return false;
}

void* TLazyLibrary::Symbol(const char* name) {
  void* p = fHandle ? GetProcAddress(fHandle, name) : nullptr;
  if (!p) {
    if (!fMissing.empty()) fMissing += ", ";
    fMissing += name;
  }
  return p;
}

}  // namespace plat
