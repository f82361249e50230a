#include "imaging/io/iounit.h"

#include "imaging/io/iccprofile.h"

namespace ie {

void IEInitializeRedarAzIO() { IEInitColorManagement(); }

void IEFinalizeRedarAzIO() { IEFreeColorManagement(); }

}  // namespace ie
