/*
 * Keeps one process-wide record of an optional shared library and the reference-counted object it
 * hands out. Loading drops what was held, opens the library, looks up its create function and
 * keeps the object that function stores. Each public entry point that touches the record holds its
 * mutex, while the record's own helpers take no lock and rely on the caller.
 */
#include "imaging/model/visionplugin.h"

#include <mutex>

#include "platform/core/dynlib.h"

namespace ie {

namespace {

// The reference-counting part of the plug-in's library object.
struct TPluginObject {
  // The order of these pointers is the plug-in's binary layout, so it must not change; only
  // Release is called here.
  struct Ops {
    void* QueryInterface;
    uint32_t (*AddRef)(TPluginObject* Self);
    uint32_t (*Release)(TPluginObject* Self);
  };
  const Ops* ops;
};

struct TVisionState {
  std::mutex lock;
  plat::HMODULE module = nullptr;
  TPluginObject* object = nullptr;
  std::string error;

  void ReleaseObject() {
    if (object != nullptr && object->ops != nullptr && object->ops->Release != nullptr) object->ops->Release(object);
    object = nullptr;
  }
  void FreeModule() {
    if (module != nullptr) plat::FreeLibrary(module);
    module = nullptr;
  }
  // The unit's finalization: an interface still held is released.
  ~TVisionState() { ReleaseObject(); }
};

TVisionState& State() {
  static TVisionState s;
  return s;
}

}  // namespace

bool IELoadVisionLibraryFrom(const std::string& Path) {
  TVisionState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  // A second load replaces the first one whole.
  s.ReleaseObject();
  // The module goes after the object, because Release runs code that lives inside the library.
  s.FreeModule();
  s.module = plat::LoadLibrary(Path);
  if (s.module == nullptr) {
    s.error = plat::DynLibLastError();
    return false;
  }
  using TCreate = void (*)(TPluginObject** Result);
  auto create = reinterpret_cast<TCreate>(plat::GetProcAddress(s.module, IEVisionLibraryCreateSymbol));
  if (create == nullptr) {
    // Not the plug-in (or another version of it): it is not kept loaded.
    s.error = std::string("the library does not export ") + IEVisionLibraryCreateSymbol;
    s.FreeModule();
    return false;
  }
  TPluginObject* object = nullptr;
  // The pointer starts as null, so a function that stores nothing is caught by the test below.
  create(&object);
  if (object == nullptr || object->ops == nullptr) {
    s.error = "the plug-in gave no library interface";
    s.FreeModule();
    return false;
  }
  s.object = object;
  s.error.clear();
  return true;
}

// Takes no lock itself: the mutex is not recursive and the called function locks it.
void IELoadVisionLibrary() { IELoadVisionLibraryFrom(IEVisionLibraryName); }

bool VEDezavoAvailable() {
  TVisionState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return s.module != nullptr && s.object != nullptr;
}

void IEUnloadVisionLibrary() {
  TVisionState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  if (s.module == nullptr || s.object == nullptr) return;
  s.ReleaseObject();
  s.FreeModule();
}

TVEDezavoBase IEVisionLibraryInterface() {
  TVisionState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  // No reference is added for the caller, so the pointer must not be used after the next load or
  // unload.
  return s.module != nullptr ? reinterpret_cast<TVEDezavoBase>(s.object) : nullptr;
}

std::string IEVisionLibraryError() {
  TVisionState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return s.error;
}

}  // namespace ie
