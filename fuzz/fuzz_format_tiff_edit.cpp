// Feeds arbitrary bytes to the TIFF editing and metadata-block routines:
// page removal and EXIF injection (both rebuild the file from its
// directories), the TIFF header search with the camera-file EXIF reader, the
// EXIF reader of TIFF streams, the XMP packet reader, and the EXIF writer on
// whatever the EXIF reader made of the bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "imaging/formats/codecframe.h"
#include "imaging/formats/tiff/tiffread.h"
#include "imaging/formats/tiff/tiffwrite.h"
#include "imaging/io/ioparams.h"

using namespace ie;

namespace {

void Fill(plat::TMemoryStream& S, const uint8_t* Data, size_t Size) {
  if (Size > 0) S.Write(Data, static_cast<int64_t>(Size));
  S.SetPosition(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool setup = [] {
    IECodecMaxImageBytes = 512 << 10;  // small images decode as deeply and much faster
    IEInstallTIFFCodec();
    return true;
  }();
  (void)setup;
  {
    plat::TMemoryStream s;
    Fill(s, data, size);
    IERemoveTIFFPages(&s, {0, 2});
  }
  {
    plat::TMemoryStream s;
    Fill(s, data, size);
    TIOParamsVals p;
    p.SetEXIF_HasEXIFData(true);
    p.SetEXIF_Make("fuzz");
    IEInjectEXIFIntoTIFF(&s, &s, "", "", size > 0 ? data[0] % 3 : 0, p);
  }
  // One of the metadata readers per input (the last byte chooses), so each
  // run reads the bytes once more rather than three times.
  const int reader = size > 0 ? data[size - 1] % 3 : 0;
  if (reader < 2) {
    plat::TMemoryStream s;
    Fill(s, data, size);
    const int64_t at = IEFindTIFFHeader(&s);
    if (at >= 0) {
      s.SetPosition(at);
      TIOParamsVals p;
      if (reader == 0)
        IELoadRAWEXIF(&s, p);
      else
        IELoadEXIFFromTIFFStream(&s, p);
    }
  } else {
    TIOParamsVals p;
    IELoadXMPFromBuffer(data, static_cast<int32_t>(size), p);
    std::vector<uint8_t> exif = {'E', 'x', 'i', 'f', 0, 0};
    exif.insert(exif.end(), data, data + size);
    if (IELoadEXIFFromBuffer(exif.data(), static_cast<int32_t>(exif.size()), p)) IESaveEXIFToMarkerPayload(p);
  }
  return 0;
}
