// The camera RAW codec's entries in input/output's hooks: the reader, the
// probe and the extraction of a CIFF file's largest preview.
#include "imaging/formats/raw/raw.h"
#include "imaging/io/codechooks.h"

namespace ie {

void IEInstallRAWCodec() {
  TIEFormatCodec codec;
  codec.Read = [](TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool Preview) {
    IEDecodeRAW(Stream, Bitmap, IOParams, Progress, Preview);
  };
  IESetFormatCodec(ioRAW, codec);
  IESetFormatProbe(iepRAW, IEDetectRAW);
  IESetExtractRAWJpeg([](TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals&, TProgressRec&) {
    IEExtractRAWJpeg(Bitmap, Stream);
  });
}

void IERemoveRAWCodec() {
  IESetFormatCodec(ioRAW, {});
  IESetFormatProbe(iepRAW, {});
  IESetExtractRAWJpeg({});
}

}  // namespace ie
