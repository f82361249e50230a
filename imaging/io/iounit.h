// The input/output unit's start-up and shut-down steps, which the library
// initializer runs in their place among the units.
//
// The program registers them by calling IERegisterIOUnits before
// IELibraryInitialize (a static initialiser in a static library is dropped by
// the linker when nothing else of its object is used).
#pragma once

namespace ie {

// Start-up: the registry's settings and built-in entries, then the colour
// profiles' CMYK conversions and TIEBitmap::Read / Write installed into the
// image model's hooks.
void IEInitializeRedarAzIO();
// Shut-down: removes the hooks and frees the built-in colour profiles.
void IEFinalizeRedarAzIO();

// Registers the two steps as the input/output unit (IERegisterLibraryUnit);
// when the library is already initialized the start-up runs at once.
void IERegisterIOUnits();

}  // namespace ie
