// Where the loadable modules of the codecs lie (the 12-bit JPEG decoder of
// DICOM, LibRaw's allocator): next to our library (or program, in a static
// build), or in the lib folder beside the program's folder; a build tree's
// programs find them where the build put them.
#pragma once

#include <string>
#include <vector>

namespace ie {

// The paths to try for the module file File, in that order.
std::vector<std::string> IECodecModulePaths(const std::string& File);

}  // namespace ie
