/*
 * Lists candidate paths for a codec module, starting from the binary that holds this very
 * function, without checking that the files exist.
 */
#include "imaging/formats/codecmodule.h"

#include <dlfcn.h>

namespace ie {

std::vector<std::string> IECodecModulePaths(const std::string& File) {
  std::vector<std::string> paths;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&IECodecModulePaths), &info) != 0 && info.dli_fname != nullptr) {
    std::string dir = info.dli_fname;
    // "/opt/x/lib/a.so" gives "/opt/x/lib"; a name without a slash gives ".".
    dir = dir.find('/') == std::string::npos ? "." : dir.substr(0, dir.rfind('/'));
    paths.push_back(dir + "/" + File);
    paths.push_back(dir + "/../lib/" + File);
  }
#ifdef IE_CODEC_MODULES_BUILD_DIR
  paths.push_back(std::string(IE_CODEC_MODULES_BUILD_DIR) + "/" + File);
#endif
  return paths;
}

}  // namespace ie
