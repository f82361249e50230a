// The any-map and WBMP codecs' entries in input/output's hooks.
#include "imaging/formats/codecframe.h"
#include "imaging/formats/pnm/pnm.h"
#include "imaging/io/codechooks.h"

namespace ie {

// Registers the any-map and WBMP readers and writers under their format keys, with lambdas
// adapting those whose signature differs from the hook's, and adds a probe for any-maps alone.
void IEInstallPNMCodecs() {
  TIEFormatCodec pxm;
  // Preview becomes ParamsOnly: the any-map reader then fills IOParams from the header and returns
  // before it allocates the bitmap.
  pxm.Read = [](TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool Preview) {
    IEDecodePXM(Stream, Bitmap, IOParams, Progress, Preview);
  };
  pxm.Write = IEEncodePXM;
  IESetFormatCodec(ioPXM, pxm);
  TIEFormatCodec wbmp;
  wbmp.Read = [](TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool Preview) {
    IEDecodeWBMP(Stream, Bitmap, IOParams, Progress, Preview);
  };
  wbmp.Write = [](TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
    IEEncodeWBMP(Stream, Bitmap, Progress);
    // What was written: black and white, whatever was asked.
    if (!IECodecAborting(Progress)) {
      // IEEncodeWBMP gets no IOParams, so the depth is set here; an aborted write leaves the
      // caller's values alone.
      IOParams.SetBitsPerSample(1);
      IOParams.SetSamplesPerPixel(1);
    }
  };
  IESetFormatCodec(ioWBMP, wbmp);
  IESetFormatProbe(iepPXM, IEDetectPXM);
}

// Overwrites with empty values the same three entries the install sets, so an entry added there
// needs its line here.
void IERemovePNMCodecs() {
  IESetFormatCodec(ioPXM, {});
  IESetFormatCodec(ioWBMP, {});
  IESetFormatProbe(iepPXM, {});
}

}  // namespace ie
