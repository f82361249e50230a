// The I/O component's open and save dialog entry points
// (TRedarAzIO::ExecuteOpenDialog, ExecuteSaveDialog) on the library's
// dialogs with previews.
#pragma once

namespace ie {

// Installs the hook input/output calls (IERegisterDialogsUnits does).
void IEInstallIOFileDialogs();

}  // namespace ie
