// The processing library's start-up.
//
// The views sit below this library and reach its component only through the
// factory hooks of imaging/views/prochook.h. The program calls
// IERegisterProcessingUnits once at start-up, in its one list of
// registration calls (docs/ARCHITECTURE.md, "Upward calls and start-up");
// until then a view's Proc() raises ENotImplemented naming this function.
// The processing unit's own library step (the expansion table, the raw
// clipboard format) belongs to the pixel routines in the core and is
// registered there.
#pragma once

namespace ie {

// Installs the processor factory of the views, with its event setter, undo
// clearer and undo saver, and the clipboard paster of layers. They need no
// start-up state, so they work at once, with or without the library
// initialized. Calling it again installs them again.
void IERegisterProcessingUnits();

}  // namespace ie
