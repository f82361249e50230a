/*
 * Wraps dlopen, dlsym and dlclose so that a failure becomes a null or false result plus a text
 * kept per thread. Past their null or empty checks, the wrappers discard any pending dlerror, make
 * their call, then store the new text or clear the old one. TDynamicLibrary owns a single handle
 * on top of them.
 */
#include "platform/core/dynlib.h"

#include <dlfcn.h>

namespace plat {

namespace {

thread_local std::string tLastError;

void TakeError(const char* fallback) {
  // dlerror hands over its text once and then resets, so it is read a single time here.
  const char* e = dlerror();
  tLastError = e ? e : fallback;
}

}  // namespace

HMODULE LoadLibrary(const std::string& path) {
  if (path.empty()) {
    // dlopen(nullptr) would hand out the main program.
    tLastError = "empty library name";
    return nullptr;
  }
  dlerror();
  HMODULE h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h)
    tLastError.clear();
  else
    TakeError("cannot load library");
  return h;
}

void* GetProcAddress(HMODULE handle, const std::string& name) {
  if (!handle) {
    tLastError = "no library loaded";
    return nullptr;
  }
  dlerror();
  void* p = dlsym(handle, name.c_str());
  if (p) {
    tLastError.clear();
    return p;
  }
  // A symbol may legitimately have the address 0; dlerror tells the cases apart.
  const char* e = dlerror();
  if (e)
    tLastError = e;
  else
    tLastError = "symbol " + name + " has no address";
  return nullptr;
}

bool FreeLibrary(HMODULE handle) {
  if (!handle) {
    tLastError = "no library loaded";
    return false;
  }
  dlerror();
  if (dlclose(handle) != 0) {
    TakeError("cannot unload library");
    return false;
  }
  tLastError.clear();
  return true;
}

std::string DynLibLastError() { return tLastError; }

TDynamicLibrary& TDynamicLibrary::operator=(TDynamicLibrary&& other) noexcept {
  if (this != &other) {
    // The old library must go before its handle is overwritten, or that load could no longer be
    // released.
    Unload();
    fHandle = other.fHandle;
    other.fHandle = nullptr;
  }
  return *this;
}

bool TDynamicLibrary::Load(const std::string& path) {
  Unload();
  fHandle = LoadLibrary(path);
  return fHandle != nullptr;
}

void TDynamicLibrary::Unload() {
  if (fHandle) FreeLibrary(fHandle);
  // Dropped even when FreeLibrary fails, so a second Unload, such as the destructor's, does
  // nothing.
  fHandle = nullptr;
}

}  // namespace plat
