/*
 * Installs and removes the library's format codecs by walking one table of function pairs. Both
 * public functions go through the same table, so a format added as a row is covered by both, and
 * neither has to know what a codec hooks into. The table holds no record of what is installed;
 * that state lives behind the hooks.
 */
#include "imaging/formats/registry.h"

#include <vector>

#include "imaging/formats/bmp/bmp_register.h"
#include "imaging/formats/dicom/dicom.h"
#include "imaging/formats/gif/gif.h"
#include "imaging/formats/hdp/hdp.h"
#include "imaging/formats/j2k/j2k.h"
#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/formats/pcx/pcx.h"
#include "imaging/formats/pdf/pdf.h"
#include "imaging/formats/png/png.h"
#include "imaging/formats/pnm/pnm.h"
#include "imaging/formats/ps/ps.h"
#include "imaging/formats/psd/psd.h"
#include "imaging/formats/raw/raw.h"
#include "imaging/formats/rawpixels/rawpixels.h"
#include "imaging/formats/tga/tga.h"
#include "imaging/formats/tiff/tiffread.h"

namespace ie {

namespace {

// Each format adds one row: its install and remove functions.
struct FormatRegistration {
  // Both pointers are called without a null test, so a row has to supply both.
  void (*Install)();
  void (*Remove)();
};

const std::vector<FormatRegistration>& Registrations() {
  // Built on the first call, so it does not depend on the order in which static objects are
  // initialized.
  static const std::vector<FormatRegistration> list = {
      {IEInstallJPEGCodec, IERemoveJPEGCodec},
      {IEInstallPNGCodec, IERemovePNGCodec},
      {IEInstallTIFFCodec, IERemoveTIFFCodec},
      {IEInstallBMPCodecs, IERemoveBMPCodecs},
      {IEInstallPNMCodecs, IERemovePNMCodecs},
      {IEInstallRawPixelCodec, IERemoveRawPixelCodec},
      {IEInstallPCXCodecs, IERemovePCXCodecs},
      {IEInstallTGACodec, IERemoveTGACodec},
      {IEInstallGIFCodec, IERemoveGIFCodec},
      {IEInstallPSCodec, IERemovePSCodec},
      {IEInstallPDFCodec, IERemovePDFCodec},
      {IEInstallDICOMCodec, IERemoveDICOMCodec},
      {IEInstallRAWCodec, IERemoveRAWCodec},
      {IEInstallJ2000Codecs, IERemoveJ2000Codecs},
      {IEInstallPSDCodec, IERemovePSDCodec},
      {IEInstallHDPCodec, IERemoveHDPCodec},
  };
  return list;
}

}  // namespace

void IERegisterFormatCodecs() {
  for (const FormatRegistration& r : Registrations()) r.Install();
}

void IEUnregisterFormatCodecs() {
  // Removal runs in the same order as installation, not in reverse, so no row may need an earlier
  // one still in place.
  for (const FormatRegistration& r : Registrations()) r.Remove();
}

}  // namespace ie
