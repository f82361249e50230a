// The loads of the three files that views keep of their own: vector objects
// (file type 25), layers (26) and layers with objects (27). Input/output
// recognises them but cannot read them: the vector unit installs these hooks
// at start-up. Until it does, a load of such a file raises ENotImplemented
// ("... is not available in this build").
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/hook.h"
#include "platform/core/streams.h"

namespace ie {

class TRedarAzIO;

// A file of type FileType loaded into the component's attached view, or,
// without a suitable view, drawn into its working image (DoFinishWork then
// ends the load). The caller sets Params.FileType afterwards.
extern plat::THook<void(TRedarAzIO& IO, const std::string& FileName, int32_t FileType)> IELoadObjectsFileHook;
// A stream of type FileType loaded into a suitable attached view only;
// nothing happens without one, and no DoFinishWork.
extern plat::THook<void(TRedarAzIO& IO, plat::TStream* Stream, int32_t FileType)> IELoadObjectsStreamHook;

}  // namespace ie
