#include "imaging/views/viewsunit.h"

#include "imaging/io/codechooks.h"
#include "imaging/model/libinit.h"
#include "imaging/views/presetframes.h"
#include "imaging/views/redarazview.h"
#include "imaging/views/viewglobals.h"

namespace ie {

void IERegisterViewsUnits() {
  IERegisterLibraryUnit(ieuViews, IEInitViewGlobals, IEFreeViewGlobals);
  IERegisterLibraryUnit(ieuPresetImages, IEInitPresetImages, IEFreePresetImages);
  // Content detection finds layers streams through the views' probe.
  IESetFormatProbe(iepLYR, IETryLYR);
}

}  // namespace ie
