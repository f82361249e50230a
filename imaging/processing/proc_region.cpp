// TRedarAzProc: filling the connected region of similar colour around a
// point with a colour or an alpha value, in the operation frame.
#include "imaging/model/iemask.h"
#include "imaging/processing/proc_p.h"
#include "imaging/routines/colorregion.h"

namespace ie {

namespace {
// The region around (x, y) as an 8-bit mask of the bitmap's size; Set(x, y)
// for each of its pixels, with progress after each row of the region's box.
template <class F>
void ForFilledRegion(TIEBitmap* bmp, int32_t x, int32_t y, int32_t tolerance, const TIEProgressEvent& OnProgress,
                     TObject* Sender, F&& Set) {
  TIEMask mask;
  mask.AllocateBits(bmp->Width(), bmp->Height(), 8);
  IEFloodFillToMask(bmp, x, y, false, tolerance, &mask, 255);
  if (mask.IsEmpty()) return;
  const int32_t rows = mask.Y2() - mask.Y1() + 1;
  for (int32_t r = mask.Y1(); r <= mask.Y2(); ++r) {
    const uint8_t* m = static_cast<const uint8_t*>(mask.GetScanLine(r));
    for (int32_t c = mask.X1(); c <= mask.X2(); ++c)
      if (m[c] != 0) Set(c, r);
    if (OnProgress) OnProgress(Sender, static_cast<int32_t>(Trunc(100.0 * (r - mask.Y1() + 1) / rows)));
  }
}
}  // namespace

void TRedarAzProc::CastColor(int32_t x, int32_t y, TRGB newColor, int32_t tolerance) {
  RunFrame({ie24RGB}, "CastColor", [&](TIEBitmap* bmp, int32_t, int32_t, int32_t, int32_t) {
    ForFilledRegion(bmp, x, y, tolerance, OnProgress, this,
                    [&](int32_t c, int32_t r) { bmp->SetPixels_ie24RGB(c, r, newColor); });
  });
}

void TRedarAzProc::CastAlpha(int32_t x, int32_t y, int32_t newAlpha, int32_t tolerance) {
  RunFrame({ie24RGB}, Format("CastAlpha %d, %d, %d, %d", {x, y, newAlpha, tolerance}),
           [&](TIEBitmap* bmp, int32_t, int32_t, int32_t, int32_t) {
             TIEBitmap* alpha = bmp->AlphaChannel();
             const auto value = static_cast<uint8_t>(newAlpha);
             ForFilledRegion(bmp, x, y, tolerance, OnProgress, this,
                             [&](int32_t c, int32_t r) { static_cast<uint8_t*>(alpha->ScanLine(r))[c] = value; });
             alpha->SyncFull();
           });
}

}  // namespace ie
