// Loading shared libraries at run time, for optional plug-ins: a library that
// is not installed is the normal case, so failures return null and leave a
// text in DynLibLastError instead of raising.
#pragma once

#include <string>

namespace plat {

// An opaque handle of a loaded library; null means "not loaded".
using HMODULE = void*;

// Loads the library at path (a bare name is searched the system's way),
// resolving all its symbols now and keeping them out of the global namespace.
// Returns null on failure. Each successful call needs its FreeLibrary.
HMODULE LoadLibrary(const std::string& path);
// The address of an exported symbol, or null (also for a null handle).
void* GetProcAddress(HMODULE handle, const std::string& name);
// Releases one load of the library; false on failure or a null handle.
bool FreeLibrary(HMODULE handle);
// Why the last LoadLibrary, GetProcAddress or FreeLibrary of the calling
// thread failed; empty after a success.
std::string DynLibLastError();

// Holds one load of a library for its lifetime.
class TDynamicLibrary {
 public:
  TDynamicLibrary() = default;
  explicit TDynamicLibrary(const std::string& path) { Load(path); }
  ~TDynamicLibrary() { Unload(); }
  TDynamicLibrary(const TDynamicLibrary&) = delete;
  TDynamicLibrary& operator=(const TDynamicLibrary&) = delete;
  TDynamicLibrary(TDynamicLibrary&& other) noexcept : fHandle(other.fHandle) { other.fHandle = nullptr; }
  TDynamicLibrary& operator=(TDynamicLibrary&& other) noexcept;

  // Releases what is held, then loads path; true when it loaded.
  bool Load(const std::string& path);
  void Unload();
  bool Loaded() const { return fHandle != nullptr; }
  HMODULE Handle() const { return fHandle; }
  // The symbol's address, or null when it is missing or nothing is loaded.
  void* Proc(const std::string& name) const { return GetProcAddress(fHandle, name); }
  // The symbol as a function pointer: Func<int (*)(int)>("abs").
  template <typename F>
  F Func(const std::string& name) const {
    return reinterpret_cast<F>(Proc(name));
  }

 private:
  HMODULE fHandle = nullptr;
};

}  // namespace plat
