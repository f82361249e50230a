// The acquisition layer's start-up: the factory of the input/output
// components' acquisition objects (imaging/io/ioacquire.h), the TWAIN
// settings' report of a selection to their owner's front end, and the hooks
// through which the input/output component makes its video capture object.
// A program that links the library calls it with the other libraries'
// steps, before ie::IELibraryInitialize().
#pragma once

#include "imaging/acquisition/acquireparams.h"
#include "platform/core/object.h"

namespace ie {

void IERegisterAcquisitionUnits();

// The front end of an input/output or multi-image component that has made
// its acquisition objects; nullptr for any other owner.
TIEAcquireParams* IEOwnerAcquireParams(plat::TComponent* Owner);
// A selection made on an acquisition object (a TWAIN source, a WIA
// connection, a camera card) makes Api the selected interface of the
// owner's front end; nothing for other owners.
void IEOwnerSelectsApi(plat::TComponent* Owner, TIEAcquireApi Api);

}  // namespace ie
