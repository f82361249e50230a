// Feeds arbitrary bytes to the TIFF reader: the first page and the second,
// with and without native pixel formats, in parameters-only mode, as a
// single tile, and as the EXIF block of a JPEG. Images are capped small so
// that a declared size cannot exhaust memory.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "imaging/formats/codecframe.h"
#include "imaging/formats/tiff/tiffread.h"
#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/iemask.h"

using namespace ie;

namespace {

void Run(const uint8_t* data, size_t size, bool native, int32_t page, bool paramsOnly, int32_t tile) {
  plat::TMemoryStream s;
  if (size > 0) s.Write(data, static_cast<int64_t>(size));
  s.SetPosition(0);
  TIEBitmap bitmap;
  TIOParamsVals params;
  params.SetIsNativePixelFormat(native);
  params.SetTIFF_ImageIndex(page);
  params.SetTIFF_GetTile(tile);
  params.SetTIFF_SubIndex(tile >= 0 ? 0 : -1);
  params.SetTIFF_EnableAdjustOrientation(true);
  std::atomic<bool> abort{false};
  TProgressRec progress;
  progress.Aborting = &abort;
  std::unique_ptr<TIEMask> mask;
  int32_t pages = 0;
  IEDecodeTIFF(&bitmap, &s, pages, &params, progress, paramsOnly, mask, true, false, false, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool setup = [] {
    IECodecMaxImageBytes = 512 << 10;  // small images decode as deeply and much faster
    IEInstallTIFFCodec();
    return true;
  }();
  (void)setup;
  Run(data, size, false, 0, false, -1);
  Run(data, size, true, 0, false, -1);
  Run(data, size, true, 1, false, -1);
  Run(data, size, false, 0, true, -1);
  Run(data, size, true, 0, false, 1);
  std::vector<uint8_t> exif = {'E', 'x', 'i', 'f', 0, 0};
  exif.insert(exif.end(), data, data + size);
  TIOParamsVals p;
  IELoadEXIFFromBuffer(exif.data(), static_cast<int32_t>(exif.size()), p);
  return 0;
}
