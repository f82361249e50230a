// SANE unloads its backends when it stops (after the last user of a
// session); the test scanner's leaked page buffers would then be reported
// from a module no longer there, which a leak suppression cannot name. Tests
// of the test scanner keep its backend loaded for the life of the process.
#pragma once

#include <dlfcn.h>

#include <filesystem>
#include <string>

namespace testsupport {

inline void KeepSaneTestBackendLoaded() {
  for (const char* dir : {"/usr/lib/x86_64-linux-gnu/sane/", "/usr/lib/aarch64-linux-gnu/sane/", "/usr/lib/sane/"}) {
    const std::string path = std::string(dir) + "libsane-test.so.1";
    if (std::filesystem::exists(path) && ::dlopen(path.c_str(), RTLD_LAZY | RTLD_NODELETE)) return;
  }
}

}  // namespace testsupport
