// The hooks through which the image model calls units above it (upcalls.h),
// and the model's routines that go through them.
#include "imaging/model/upcalls.h"

#include "imaging/model/iebitmap.h"

namespace ie {

namespace {
// The input/output unit installs these hooks in its start-up step.
constexpr const char* kIOStartup = "ie::IERegisterIOUnits() and then ie::IELibraryInitialize()";
}  // namespace

plat::THook<bool(TIEBitmap*, const std::string&, TObject*)> IEBitmapReadFileHook("TIEBitmap.Read", kIOStartup);
plat::THook<bool(TIEBitmap*, TStream*, TObject*)> IEBitmapReadStreamHook("TIEBitmap.Read", kIOStartup);
plat::THook<bool(TIEBitmap*, const std::string&, TObject*)> IEBitmapWriteFileHook("TIEBitmap.Write", kIOStartup);
plat::THook<bool(TIEBitmap*, TStream*, int32_t, TObject*)> IEBitmapWriteStreamHook("TIEBitmap.Write", kIOStartup);
plat::THook<TRGB(TCMYK)> IECMYKToRGBHook("IECMYKToRGB", kIOStartup);
plat::THook<TCMYK(TRGB)> IERGBToCMYKHook("IERGBToCMYK", kIOStartup);
plat::THook<void(const std::string&)> IEPrintLogHook("IEWritePrintLog");

void IEWritePrintLogLine(const std::string& Text) { IEPrintLogHook.CallIfInstalled(Text); }

// Colour profiles.
TRGB IECMYKToRGB(TCMYK cmyk) { return IECMYKToRGBHook.Call(cmyk); }
TCMYK IERGBToCMYK(TRGB rgb) { return IERGBToCMYKHook.Call(rgb); }

// Loading and saving through the input/output component.
bool TIEBitmap::Read(const std::string& FileName, TObject* IOParams) {
  return IEBitmapReadFileHook.Call(this, FileName, IOParams);
}
bool TIEBitmap::Read(TStream* Stream, TObject* IOParams) { return IEBitmapReadStreamHook.Call(this, Stream, IOParams); }
bool TIEBitmap::Write(const std::string& FileName, TObject* IOParams) {
  return IEBitmapWriteFileHook.Call(this, FileName, IOParams);
}
bool TIEBitmap::Write(TStream* Stream, int32_t FileType, TObject* IOParams) {
  return IEBitmapWriteStreamHook.Call(this, Stream, FileType, IOParams);
}

}  // namespace ie
