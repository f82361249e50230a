// The acquisition library's start-up step: installs the hooks through which
// the input/output component makes its video capture object. A program that
// links the library calls it with the other libraries' steps, before
// ie::IELibraryInitialize().
#pragma once

namespace ie {

void IERegisterAcquisitionUnits();

}  // namespace ie
