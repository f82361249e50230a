// The BMP, icon and cursor codecs' entries in input/output's hooks.
#include <memory>
#include <vector>

#include "imaging/formats/bmp/bmp.h"
#include "imaging/formats/bmp/bmp_register.h"
#include "imaging/formats/bmp/ico.h"
#include "imaging/io/codechooks.h"

namespace ie {

namespace {

// The hooks return no mask: a transparency mask goes into the bitmap's alpha
// channel here, as the load does with a reader's mask.
void KeepMask(TIEBitmap* Bitmap, const std::unique_ptr<TIEMask>& Mask) {
  if (Mask) Bitmap->AlphaChannel()->CopyFromTIEMask(Mask.get());
}

template <void (*Decode)(TStream*, TIEBitmap*, TIOParamsVals&, bool, TProgressRec&, std::unique_ptr<TIEMask>&, bool)>
void ReadIcon(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool Preview) {
  std::unique_ptr<TIEMask> mask;
  Decode(Stream, Bitmap, IOParams, Preview, Progress, mask, Preview);
  KeepMask(Bitmap, mask);
}

}  // namespace

void IEInstallBMPCodecs() {
  TIEFormatCodec bmp;
  bmp.Read = [](TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool Preview) {
    std::unique_ptr<TIEMask> mask;
    IEDecodeBMP(Stream, Bitmap, 0, IOParams, Progress, Preview, false, mask,
                Preview || !IOParams.BMP_HandleTransparency());
    KeepMask(Bitmap, mask);
  };
  bmp.Write = [](TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
    IEEncodeBMP(Stream, Bitmap, IOParams, Progress, IOParams.BMP_HandleTransparency());
  };
  IESetFormatCodec(ioBMP, bmp);

  TIEFormatCodec ico;
  ico.Read = ReadIcon<IEDecodeICO>;
  // The sizes are the leading entries of ICO_Sizes with a positive width.
  ico.Write = [](TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
    std::vector<TSize> sizes;
    std::vector<int32_t> bits;
    for (size_t k = 0; k < IOParams.ICO_Sizes.size() && IOParams.ICO_Sizes[k].cx > 0; ++k) {
      sizes.push_back(IOParams.ICO_Sizes[k]);
      bits.push_back(IOParams.ICO_BitCount[k]);
    }
    IEEncodeICO(Stream, Bitmap, IOParams, Progress, sizes, bits);
  };
  IESetFormatCodec(ioICO, ico);
  TIEFormatCodec cur;
  cur.Read = ReadIcon<IEDecodeCUR>;
  IESetFormatCodec(ioCUR, cur);
  IESetFormatProbe(iepICO, IEDetectICO);
  IESetFormatProbe(iepCUR, IEDetectCUR);
  // The image count of icon files (IECountImagesInFile).
  TIEFormatPages icoPages;
  icoPages.Count = IECountICOStreamImages;
  IESetFormatPages(ioICO, icoPages);
}

void IERemoveBMPCodecs() {
  IESetFormatCodec(ioBMP, {});
  IESetFormatCodec(ioICO, {});
  IESetFormatCodec(ioCUR, {});
  IESetFormatProbe(iepICO, {});
  IESetFormatProbe(iepCUR, {});
  IESetFormatPages(ioICO, {});
}

}  // namespace ie
