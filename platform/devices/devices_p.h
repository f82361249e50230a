// What the device backends share privately.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IE_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define IE_LEAK_CHECKED 1
#endif
#ifdef IE_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace plat {

// The device libraries load their drivers (every camera and port driver of
// libgphoto2, every backend SANE's configuration names) to list devices and
// may unload them again; what the drivers allocate while loading is theirs
// and stays behind. The leak checker of the sanitizer builds ignores what is
// allocated while one of these is in scope.
struct TLibraryAllocations {
#ifdef IE_LEAK_CHECKED
  TLibraryAllocations() { __lsan_disable(); }
  ~TLibraryAllocations() { __lsan_enable(); }
  TLibraryAllocations(const TLibraryAllocations&) = delete;
  TLibraryAllocations& operator=(const TLibraryAllocations&) = delete;
#else
  // Without the leak checker there is nothing to switch off; the
  // user-provided members keep a scope guard from counting as unused.
  TLibraryAllocations() {}
  ~TLibraryAllocations() {}
#endif
};

}  // namespace plat
