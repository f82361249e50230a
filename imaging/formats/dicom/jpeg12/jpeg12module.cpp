// The loadable 12-bit JPEG decoder (jpeg12module.h) over DCMTK's 12-bit
// build of the JPEG library.
#include "imaging/formats/dicom/jpeg12/jpeg12module.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmjpeg/djcparam.h>
#include <dcmtk/dcmjpeg/djdijg12.h>
#include <dcmtk/oflog/oflog.h>

#include <limits>
#include <mutex>

extern "C" __attribute__((visibility("default"))) int ie_dicom_decode_jpeg12(uint8_t* In, size_t InSize, int Ybr,
                                                                             uint16_t* Out, size_t OutBytes) {
  if (InSize > std::numeric_limits<Uint32>::max() || OutBytes > std::numeric_limits<Uint32>::max()) return 0;
  try {
    // The library reports through DCMTK's logger: quiet.
    static std::once_flag quiet;
    std::call_once(quiet, [] { OFLog::configure(OFLogger::OFF_LOG_LEVEL); });
    // Colour comes back as RGB: a YCbCr frame is converted by the JPEG library.
    const DJCodecParameter param(ECC_lossyYCbCr, EDC_photometricInterpretation, EUC_never, EPC_colorByPixel);
    DJDecompressIJG12Bit dec(param, Ybr != 0);
    if (!dec.init().good()) return 0;
    return dec.decode(In, static_cast<Uint32>(InSize), reinterpret_cast<Uint8*>(Out), static_cast<Uint32>(OutBytes), OFFalse)
                   .good()
               ? 1
               : 0;
  } catch (...) {
    return 0;
  }
}
