// The open and save dialog entry points: the dialogs live in a higher layer
// and are reached through the hook it installs.
#include "imaging/io/redarazio.h"
#include "platform/core/exceptions.h"

namespace ie {

namespace {

// The hook is a function-local static, built on first use, so it can be installed during static
// initialisation whatever the order of the source files.
TIEFileDialogHook& FileDialogHook() {
  static TIEFileDialogHook hook;
  return hook;
}

}  // namespace

// Installing an empty hook brings back the state in which both dialog methods report that they are
// not available.
void IESetFileDialogHook(TIEFileDialogHook Hook) { FileDialogHook() = std::move(Hook); }

std::string TRedarAzIO::ExecuteOpenDialog(const std::string& InitialDir, const std::string& InitialFileName,
                                          bool AlwaysAnimate, int32_t FilterIndex,
                                          const std::string& ExtendedFilters, const std::string& Title,
                                          const std::string& Filter) {
  if (!FileDialogHook()) RaiseNotAvailable("The open dialog (TRedarAzIO.ExecuteOpenDialog)");
  const TIEFileDialogRequest r{false, InitialDir, InitialFileName, AlwaysAnimate, FilterIndex, ExtendedFilters,
                               Title, Filter};
  // The hook receives frame by reference; if it leaves it alone, a chosen file gets image index 0.
  int32_t frame = 0;
  std::string name = FileDialogHook()(*this, r, frame);
  // An empty name leaves the image index as it was. With a name and frame 2, the index becomes 2.
  if (!name.empty()) fParams->SetImageIndex(frame);
  return name;
}

std::string TRedarAzIO::ExecuteSaveDialog(const std::string& InitialDir, const std::string& InitialFileName,
                                          bool AlwaysAnimate, int32_t FilterIndex,
                                          const std::string& ExtendedFilters, const std::string& Title,
                                          const std::string& Filter) {
  if (!FileDialogHook()) RaiseNotAvailable("The save dialog (TRedarAzIO.ExecuteSaveDialog)");
  const TIEFileDialogRequest r{true, InitialDir, InitialFileName, AlwaysAnimate, FilterIndex, ExtendedFilters,
                               Title, Filter};
  // The hook's signature needs a frame, but saving discards it and the parameters keep their image
  // index.
  int32_t frame = 0;
  return FileDialogHook()(*this, r, frame);
}

}  // namespace ie
