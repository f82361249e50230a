// The image model's TIEBitmap::Read and TIEBitmap::Write, served by
// input/output: the unit's start-up installs them (IEInitializeRedarAzIO)
// and its shut-down removes them.
#pragma once

namespace ie {

void IEInstallBitmapIO();
void IERemoveBitmapIO();

}  // namespace ie
