// Operations that TIEBitmap's storage, pixel access and copies call but that
// belong to units not built yet: pixel-format conversion, the colour
// converters, platform-bitmap exchange, loading and saving through the
// input/output component, and printing. Each raises ENotImplemented until its
// unit lands; the unit that implements one removes its entry here.
#include "imaging/model/iebitmap.h"
#include "platform/core/exceptions.h"

namespace ie {

// Colour profiles.
TRGB IECMYKToRGB(TCMYK) { RaiseNotAvailable("IECMYKToRGB"); }
TCMYK IERGBToCMYK(TRGB) { RaiseNotAvailable("IERGBToCMYK"); }

// Loading and saving through the input/output component.
bool TIEBitmap::Read(const std::string&, TObject*) { RaiseNotAvailable("TIEBitmap.Read"); }
bool TIEBitmap::Read(TStream*, TObject*) { RaiseNotAvailable("TIEBitmap.Read"); }
bool TIEBitmap::Write(const std::string&, TObject*) { RaiseNotAvailable("TIEBitmap.Write"); }
bool TIEBitmap::Write(TStream*, int32_t, TObject*) { RaiseNotAvailable("TIEBitmap.Write"); }

// Printing through a device-independent bitmap.
void PrintPict(TCanvas*, int32_t, int32_t, TIEBitmap*, int32_t, int32_t, int32_t, int32_t) {
  RaiseNotAvailable("PrintPict");
}

}  // namespace ie
