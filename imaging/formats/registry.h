// The one registration list of the file formats library.
//
// Input/output reaches the codecs only through its hooks (imaging/io/
// codechooks.h). IERegisterFormatCodecs installs, for every format this
// library holds, its reader and writer by file-type id, its content probe by
// probe slot and the format's other hooks (the JPEG start finder, the LZW
// coders). The program calls it once at start-up on the GUI thread, with or
// without the library initialized (the hooks do not depend on the registry).
#pragma once

namespace ie {

// Installs every codec of this library. Calling it again installs them again.
void IERegisterFormatCodecs();
// Removes what IERegisterFormatCodecs installed (the formats go back to
// "not available in this build").
void IEUnregisterFormatCodecs();

}  // namespace ie
