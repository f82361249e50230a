// The image views library's start-up.
//
// The program calls IERegisterViewsUnits once at start-up, in its one list
// of registration calls before IELibraryInitialize (docs/ARCHITECTURE.md,
// "Upward calls and start-up"). Nothing of this library registers itself:
// a static library's object that nothing references is dropped by the
// linker, and a registration made by a static initialiser with it.
#pragma once

namespace ie {

// Registers the views' units with the library initializer (the view globals,
// IEInitViewGlobals / IEFreeViewGlobals, and the preset thumbnail frames,
// IEInitPresetImages / IEFreePresetImages) and installs the layers stream's
// content probe into input/output's detection (it needs no start-up state).
// Units registered while the library is initialized start at once. Calling
// it again registers the same steps again.
void IERegisterViewsUnits();

}  // namespace ie
