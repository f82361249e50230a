// Start-up of the dialogs library: the program calls IERegisterDialogsUnits
// once, before IELibraryInitialize (docs/ARCHITECTURE.md, "Upward calls and
// start-up").
#pragma once

namespace ie {

// Installs the translated dialog words as the filler that the utilities'
// start-up step runs (IEFillDialogWords); without it every language reads
// the English words.
void IERegisterDialogsUnits();

}  // namespace ie
