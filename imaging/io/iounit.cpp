/*
 * Pairs the input/output unit's start-up with its shut-down and hands both to the library
 * initializer as callbacks.
 */
#include "imaging/io/iounit.h"

#include "imaging/io/bitmapio.h"
#include "imaging/io/formatregistry.h"
#include "imaging/io/iccprofile.h"
#include "imaging/io/ioutils.h"
#include "imaging/io/printparams.h"
#include "imaging/model/libinit.h"

namespace ie {

void IEInitializeRedarAzIO() {
  IEInitializeIORegistry();
  IEInitColorManagement();
  IEInstallBitmapIO();
  IEInstallPrintLog();
}

// Undoes the start-up in reverse order, so the registry, set up first, goes last.
void IEFinalizeRedarAzIO() {
  IERemovePrintLog();
  IERemoveBitmapIO();
  IEFreeColorManagement();
  // Removes the plug-ins' registry entries, so it comes before the registry is finalized.
  IEFreePlugins();
  IEFinalizeIORegistry();
}

void IERegisterIOUnits() { IERegisterLibraryUnit(ieuInputOutput, IEInitializeRedarAzIO, IEFinalizeRedarAzIO); }

}  // namespace ie
