// TRedarAzProc: soft and inner shadows.
#include "imaging/processing/proc.h"
#include "imaging/processing/proc_p.h"
#include "imaging/routines/shadows.h"

namespace ie {

void TRedarAzProc::AddSoftShadow(double radius, int32_t OffSetX, int32_t OffSetY, bool AdaptSize, TColor ShadowColor,
                                 int32_t Intensity) {
  IERequireFinite("AddSoftShadow", "the radius", radius);
  if (!fIEBitmap || fIEBitmap->IsEmpty()) return;
  // The canvas grows by twice the larger offset plus five radii: the
  // library's image limit bounds what the offsets may ask.
  if (AdaptSize) {
    const int64_t margin = IEShadowMargin(OffSetX, OffSetY, radius);
    IERequireImageSize("AddSoftShadow", "the canvas", fIEBitmap->Width() + margin, fIEBitmap->Height() + margin,
                       fIEBitmap->PixelFormat(), true);
  }
  if (!BeginWhole({}, "AddSoftShadow")) return;
  IEApplySoftShadow(fIEBitmap, OffSetX, OffSetY, radius, Intensity, AdaptSize, ShadowColor, OnProgress, this);
  EndWhole();
}

void TRedarAzProc::AddInnerShadow(double radius, int32_t OffSetX, int32_t OffSetY, TColor ShadowColor) {
  IERequireFinite("AddInnerShadow", "the radius", radius);
  if (!fIEBitmap || fIEBitmap->IsEmpty() || !BeginWhole({}, "AddInnerShadow")) return;
  IEApplyInnerShadow(fIEBitmap, OffSetX, OffSetY, radius, ShadowColor, OnProgress, this);
  EndWhole();
}

}  // namespace ie
