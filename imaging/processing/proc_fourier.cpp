// TRedarAzProc: the Fourier image.
#include <algorithm>
#include <string>

#include "imaging/processing/ftimage.h"
#include "imaging/processing/proc.h"
#include "imaging/processing/proc_p.h"
#include "imaging/routines/resample.h"

namespace ie {

// Turns the picture into a Fourier transform and back. FTCreateImage returns a transform the
// caller owns; FTDisplayFrom writes its image into the picture, and FTConvertFrom rebuilds the
// picture from it. FTClearZone does the whole round trip inside the frame with a transform of its
// own.
std::unique_ptr<TIEFtImage> TRedarAzProc::FTCreateImage(TIEFtImageType ImageType, int32_t NewWidth, int32_t NewHeight) {
  // The size to transform: the picture's, or the one asked for (one side
  // negative keeps the aspect), checked before anything is copied.
  int64_t nw = 0, nh = 0;
  const bool resize = NewWidth >= 0 || NewHeight >= 0;
  if (fIEBitmap && fIEBitmap->Width() >= 1 && fIEBitmap->Height() >= 1) {
    const int64_t w = fIEBitmap->Width(), h = fIEBitmap->Height();
    nw = w;
    nh = h;
    if (resize) {
      nw = NewWidth;
      nh = NewHeight;
      // An 800 x 600 picture asked for a width of 400 and a height of -1 gets 400 * 600 / 800 =
      // 300 rows.
      if (nw < 0) nw = nh * w / h;
      if (nh < 0) nh = nw * h / w;
      // A side of 0 becomes 1, and the upper bound keeps the later casts to int32_t in range.
      nw = std::clamp<int64_t>(nw, 1, 1 << 30);
      nh = std::clamp<int64_t>(nh, 1, 1 << 30);
      IERequireImageSize("FTCreateImage", "the resized picture", nw, nh, ie24RGB);
    }
    const std::string tooLarge =
        TIEFtImage::TransformTooLarge(static_cast<int32_t>(nw), static_cast<int32_t>(nh), ImageType);
    if (!tooLarge.empty()) IERefuseParameter("FTCreateImage", tooLarge);
  }
  // The transform reads a 24-bit copy of a picture of another format.
  std::unique_ptr<TIEBitmap> converted;
  TIEBitmap* src = AnalysisBitmap({ie24RGB}, converted);
  if (!src || src->Width() < 1 || src->Height() < 1) return nullptr;
  std::unique_ptr<TIEBitmap> copy;
  if (resize) {
    copy = std::make_unique<TIEBitmap>();
    copy->Allocate(static_cast<int32_t>(nw), static_cast<int32_t>(nh), src->PixelFormat());
    IERequireAllocated("FTCreateImage", "the resized picture", *copy, static_cast<int32_t>(nw),
                       static_cast<int32_t>(nh));
    IEStretchNearest(src, copy.get());
    src = copy.get();
  }
  auto ft = std::make_unique<TIEFtImage>();
  ft->OnProgress = OnProgress;
  ft->BuildFT(src, ImageType);
  DoFinishWork();
  return ft;
}

void TRedarAzProc::FTDisplayFrom(TIEFtImage* ft) {
  // A missing or empty transform leaves the picture untouched.
  if (!ft || ft->ComplexWidth() < 1 || !PrepareWorkBitmap({})) return;
  ft->GetFTImage(fIEBitmap);
  Update();
  DoFinishWork();
}

void TRedarAzProc::FTConvertFrom(TIEFtImage* ft) {
  if (!ft || ft->ComplexWidth() < 1 || !PrepareWorkBitmap({})) return;
  ft->BuildBitmap(fIEBitmap);
  Update();
  DoFinishWork();
}

void TRedarAzProc::FTClearZone(int32_t tx1, int32_t ty1, int32_t tx2, int32_t ty2, bool GrayScale) {
  RunFrame({ie24RGB}, "FTClearZone", [&](TIEBitmap* bmp, int32_t, int32_t, int32_t, int32_t) {
    TIEFtImage ft;
    ft.OnProgress = OnProgress;
    ft.BuildFT(bmp, GrayScale ? ieitGrayscale : ieitRGB);
    // The zone is given on the preview transform's square.
    int32_t pw = 0, ph = 0, m = 0;
    TIEFtImage::CalcSuitableSourceSize(bmp->Width(), bmp->Height(), pw, ph);
    TIEFtImage::CalcFFTImageSize(pw, ph, m);
    // Scales from the preview's side to this transform's: with sides of 256 and 1024 the factor is
    // 4, so a coordinate of 10 becomes 40. A preview side of 0 falls back to 1 and avoids the
    // division.
    const double s = m > 0 ? static_cast<double>(ft.ComplexWidth()) / m : 1.0;
    // The clamp comes before the cast to keep the value within int32_t; a result of -4 becomes -1.
    auto t = [&](int32_t v) { return static_cast<int32_t>(std::clamp(Trunc(v * s), int64_t{-1}, int64_t{1} << 30)); };
    ft.ClearZone(t(tx1), t(ty1), t(tx2), t(ty2), 0, 0);
    ft.BuildBitmap(bmp);
  });
}

}  // namespace ie
