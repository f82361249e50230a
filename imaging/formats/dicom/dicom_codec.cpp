// The DICOM codec's entries in input/output's hooks: the reader, the probe
// and the frame count.
#include "imaging/formats/dicom/dicom.h"
#include "imaging/io/codechooks.h"

namespace ie {

void IEInstallDICOMCodec() {
  TIEFormatCodec codec;
  codec.Read = [](TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool Preview) {
    IEDecodeDICOM(Stream, IOParams, Bitmap, Progress, Preview);
  };
  IESetFormatCodec(ioDICOM, codec);
  IESetFormatProbe(iepDICOM, IEDetectDICOM);
  TIEFormatPages pages;
  pages.Count = IECountDICOMStreamImages;
  IESetFormatPages(ioDICOM, pages);
}

void IERemoveDICOMCodec() {
  IESetFormatCodec(ioDICOM, {});
  IESetFormatProbe(iepDICOM, {});
  IESetFormatPages(ioDICOM, {});
}

}  // namespace ie
