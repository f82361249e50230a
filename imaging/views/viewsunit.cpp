#include "imaging/views/viewsunit.h"

#include "imaging/io/codechooks.h"
#include "imaging/model/libinit.h"
#include "imaging/model/visionplugin.h"
#include "imaging/views/presetframes.h"
#include "imaging/views/redarazview.h"
#include "imaging/views/viewglobals.h"

namespace ie {

void IERegisterViewsUnits() {
  IERegisterLibraryUnit(ieuViews, IEInitViewGlobals, IEFreeViewGlobals);
  IERegisterLibraryUnit(ieuPresetImages, IEInitPresetImages, IEFreePresetImages);
  // The optional vision plug-in: loaded when installed, absent otherwise.
  IERegisterLibraryUnit(ieuVisionPlugin, IELoadVisionLibrary, IEUnloadVisionLibrary);
  // Content detection finds layers streams through the views' probe.
  IESetFormatProbe(iepLYR, IETryLYR);
}

}  // namespace ie
