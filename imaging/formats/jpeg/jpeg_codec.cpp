// The JPEG codec's entries in input/output's hooks.
#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/io/codechooks.h"
#include "imaging/io/ioparams.h"

namespace ie {

void IEInstallJPEGCodec() {
  TIEFormatCodec codec;
  codec.Read = [](TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool Preview) {
    IEDecodeJpeg(Stream, nullptr, Bitmap, IOParams, Progress, Preview, false, true, false, true, true, -1,
                 IOParams.IsNativePixelFormat());
  };
  codec.Write = [](TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
    // The markers were prepared by the save (IEPrepareJpegSaveMarkers).
    IEEncodeJpeg(Stream, Bitmap, IOParams, Progress);
  };
  IESetFormatCodec(ioJPEG, codec);
  IESetFindJpegStart(IEJpegFindStart);
}

void IERemoveJPEGCodec() {
  IESetFormatCodec(ioJPEG, {});
  IESetFindJpegStart({});
}

}  // namespace ie
