#include "platform/core/lazylib.h"

#include "platform/core/dynlib.h"

namespace plat {

TLazyLibrary::TLazyLibrary(std::string what, std::vector<std::string> names)
    : fWhat(std::move(what)), fNames(std::move(names)) {}

// Kept loaded on purpose: threads may still run its code at exit, and
// libraries such as codecs register state that outlives their last call.
TLazyLibrary::~TLazyLibrary() = default;

namespace {

// The loader's words for an allocation it could not make: the system's for
// ENOMEM, or the C library loader's own ("cannot allocate dependency
// buffer", "cannot create shared object descriptor", "cannot create
// searchlist", "out of memory").
bool SaysOutOfMemory(const std::string& Why) {
  std::string lower;
  lower.reserve(Why.size());
  for (const char c : Why) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  for (const char* words : {"cannot allocate", "out of memory", "cannot create shared object descriptor",
                            "cannot create searchlist", "cannot create scope list"})
    if (lower.find(words) != std::string::npos) return true;
  return false;
}

}  // namespace

bool TLazyLibrary::Load() {
  if (fHandle) return true;
  fOutOfMemory = false;
  std::string why;
  for (const std::string& name : fNames) {
    fHandle = LoadLibrary(name);
    if (fHandle) {
      fError.clear();
      return true;
    }
    const std::string error = DynLibLastError();
    if (SaysOutOfMemory(error)) fOutOfMemory = true;
    if (!why.empty()) why += "; ";
    why += error;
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
