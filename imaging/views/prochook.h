// The hook through which an image view creates its processing component
// without linking the processing library (which sits above the views). The
// processing library installs the factory when its component is linked in.
#pragma once

#include <functional>

#include "platform/core/object.h"

namespace ie {
using namespace plat;

class TIEView;

// Creates the processing component of View, owned by View and attached to it.
using TIEProcFactory = std::function<TComponent*(TIEView* View)>;

void IESetProcFactory(TIEProcFactory Factory);
// The component the installed factory makes for View; raises ENotImplemented
// when no processing component is available in this build.
TComponent* IECreateViewProc(TIEView* View);

}  // namespace ie
