// Calls from the image model up into units above it.
//
// The model never links a library above it. Where a routine of the model
// needs a service of a higher unit, it calls through a hook declared here;
// the unit that provides the service installs its function in its start-up
// step (registered with IERegisterLibraryUnit, libinit.h) and removes it in
// its shut-down step. While no function is installed the call raises
// ENotImplemented ("TIEBitmap.Read is not available in this build"); see
// plat::THook (platform/core/hook.h).
#pragma once

#include <cstdint>
#include <string>

#include "imaging/model/pixelformats.h"
#include "platform/core/hook.h"
#include "platform/core/object.h"
#include "platform/core/streams.h"

namespace ie {

class TIEBitmap;

// TIEBitmap::Read and TIEBitmap::Write: loading and saving through the
// input/output component (IOParams is its parameters record, or null).
extern plat::THook<bool(TIEBitmap* Bitmap, const std::string& FileName, TObject* IOParams)> IEBitmapReadFileHook;
extern plat::THook<bool(TIEBitmap* Bitmap, TStream* Stream, TObject* IOParams)> IEBitmapReadStreamHook;
extern plat::THook<bool(TIEBitmap* Bitmap, const std::string& FileName, TObject* IOParams)> IEBitmapWriteFileHook;
extern plat::THook<bool(TIEBitmap* Bitmap, TStream* Stream, int32_t FileType, TObject* IOParams)>
    IEBitmapWriteStreamHook;

// IECMYKToRGB and IERGBToCMYK: one colour between packed CMYK and RGB, by
// the colour-management unit (its profiles, or its fall-back formulas).
extern plat::THook<TRGB(TCMYK Color)> IECMYKToRGBHook;
extern plat::THook<TCMYK(TRGB Color)> IERGBToCMYKHook;

// The print log of the input/output unit (IEWritePrintLog): one line of text.
// That unit holds the log's file name and writes nothing while none is set,
// so while no hook is installed there is no log and nothing is written (a
// print never fails for want of a log): call it with IEWritePrintLogLine.
extern plat::THook<void(const std::string& Text)> IEPrintLogHook;
void IEWritePrintLogLine(const std::string& Text);

}  // namespace ie
