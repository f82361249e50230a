// The camera RAW codec's entries in input/output's hooks: the reader, the
// probe and the extraction of a CIFF file's largest preview.
#include "imaging/formats/codecframe.h"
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
  // A load of the preview that found none (no CIFF file, no JPEG in it, or
  // a read that failed on the way) is a failed load, not an empty picture.
  IESetExtractRAWJpeg([](TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals&, TProgressRec& Progress) {
    if (!IEExtractRAWJpeg(Bitmap, Stream))
      IECodecFail(Progress, "The camera file holds no embedded JPEG preview that could be read");
  });
}

void IERemoveRAWCodec() {
  IESetFormatCodec(ioRAW, {});
  IESetFormatProbe(iepRAW, {});
  IESetExtractRAWJpeg({});
}

}  // namespace ie
