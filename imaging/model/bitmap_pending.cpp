// Operations that TIEBitmap's pixel access and copies call but that belong to
// units above the model: the CMYK colour converters (reached through hooks
// that the colour profiles of input/output install at start-up) and loading
// and saving through the input/output component (which raise ENotImplemented
// until that unit lands).
#include "imaging/model/iebitmap.h"
#include "platform/core/exceptions.h"

namespace ie {

// Colour profiles, through the hooks input/output installs.
std::atomic<TIECMYKToRGBHook> IECMYKToRGBHook{nullptr};
std::atomic<TIERGBToCMYKHook> IERGBToCMYKHook{nullptr};

TRGB IECMYKToRGB(TCMYK cmyk) {
  const TIECMYKToRGBHook hook = IECMYKToRGBHook.load(std::memory_order_acquire);
  if (!hook) RaiseNotAvailable("IECMYKToRGB (the colour profiles of input/output)");
  return hook(cmyk);
}

TCMYK IERGBToCMYK(TRGB rgb) {
  const TIERGBToCMYKHook hook = IERGBToCMYKHook.load(std::memory_order_acquire);
  if (!hook) RaiseNotAvailable("IERGBToCMYK (the colour profiles of input/output)");
  return hook(rgb);
}

// Loading and saving through the input/output component.
bool TIEBitmap::Read(const std::string&, TObject*) { RaiseNotAvailable("TIEBitmap.Read"); }
bool TIEBitmap::Read(TStream*, TObject*) { RaiseNotAvailable("TIEBitmap.Read"); }
bool TIEBitmap::Write(const std::string&, TObject*) { RaiseNotAvailable("TIEBitmap.Write"); }
bool TIEBitmap::Write(TStream*, int32_t, TObject*) { RaiseNotAvailable("TIEBitmap.Write"); }

}  // namespace ie
