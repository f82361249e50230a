// Operations that TIEBitmap's pixel access and copies call but that belong to
// units not built yet: the CMYK colour converters (colour profiles) and
// loading and saving through the input/output component. Each raises
// ENotImplemented until its unit lands; the unit that implements one removes
// its entry here.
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

}  // namespace ie
