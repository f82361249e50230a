// A folder of its own for the temporary files of pictures kept on disk
// (IETemporaryPath) while the object lives; the old setting comes back after.
// Tests fail the reads of that folder (failingreads.h) to make a picture's
// row unreadable.
#pragma once

#include <string>

#include "imaging/model/fileutils.h"
#include "tests/support/externaltools.h"

namespace testsupport {

class TTemporaryFolder {
 public:
  TTemporaryFolder() : fSaved(ie::IETemporaryPath) { ie::IETemporaryPath = Folder(); }
  ~TTemporaryFolder() { ie::IETemporaryPath = fSaved; }
  TTemporaryFolder(const TTemporaryFolder&) = delete;
  TTemporaryFolder& operator=(const TTemporaryFolder&) = delete;

  // With its trailing delimiter, as the library's messages name it.
  std::string Folder() const { return fDir.Path().string() + "/"; }

 private:
  TempDir fDir;
  std::string fSaved;
};

}  // namespace testsupport
