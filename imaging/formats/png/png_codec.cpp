// The PNG codec's entries in input/output's hooks.
#include <memory>

#include "imaging/formats/png/png.h"
#include "imaging/io/codechooks.h"
#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/iemask.h"

namespace ie {

void IEInstallPNGCodec() {
  TIEFormatCodec codec;
  // Preview is passed on as ParamsOnly, so a preview fills IOParams and leaves the bitmap alone.
  codec.Read = [](TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool Preview) {
    IEDecodePNG(Stream, Bitmap, IOParams, Progress, Preview);
  };
  codec.Write = [](TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
    // The alpha channel reaches the writer as a mask.
    std::unique_ptr<TIEMask> mask;
    // Without an alpha channel the mask stays null and the writer gets no transparency. The mask
    // is a copy that lives until IEEncodePNG returns.
    if (Bitmap != nullptr && Bitmap->HasAlphaChannel()) {
      mask = std::make_unique<TIEMask>();
      Bitmap->AlphaChannel()->CopyToTIEMask(mask.get());
    }
    IEEncodePNG(Stream, Bitmap, IOParams, Progress, mask.get());
  };
  IESetFormatCodec(ioPNG, codec);
  IESetFormatProbe(iepPNG, IEDetectPNG);
}

// Empty entries replace both the codec and the probe, which are registered separately.
void IERemovePNGCodec() {
  IESetFormatCodec(ioPNG, {});
  IESetFormatProbe(iepPNG, {});
}

}  // namespace ie
