// The input/output unit's start-up and shut-down steps, which the library
// initializer runs in their place among the units (IELibraryInitialize and
// IELibraryFinalize; the unit registers them itself).
#pragma once

namespace ie {

// Start-up: installs the colour profiles' CMYK conversions into the image
// model's hooks.
void IEInitializeRedarAzIO();
// Shut-down: removes the hooks and frees the built-in colour profiles.
void IEFinalizeRedarAzIO();

}  // namespace ie
