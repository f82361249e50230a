#include "imaging/io/iounit.h"

#include "imaging/io/iccprofile.h"
#include "imaging/model/libinit.h"

namespace ie {

void IEInitializeRedarAzIO() { IEInitColorManagement(); }

void IEFinalizeRedarAzIO() { IEFreeColorManagement(); }

void IERegisterIOUnits() { IERegisterLibraryUnit(ieuInputOutput, IEInitializeRedarAzIO, IEFinalizeRedarAzIO); }

}  // namespace ie
