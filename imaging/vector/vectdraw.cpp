// TRedarAzVect: object drawing (over the view, into bitmaps, into the
// image), grips and fast drawing while dragging.
//
// Not built yet: the drawing services raise "not available"; the view's
// paint shows the image and layers without the objects.
#include "imaging/vector/redarazvect.h"
#include "imaging/vector/vectdraw_p.h"
#include "imaging/vector/vectnotavail_p.h"

namespace ie {

void TRedarAzVect::DrawObjectsToBitmap(TIEBitmap*, bool, bool) { VectNotAvailable("DrawObjectsToBitmap"); }

void TRedarAzVect::DrawOneObjectToBitmap(int32_t, TIEBitmap*, bool, bool) {
  VectNotAvailable("DrawOneObjectToBitmap");
}

void TRedarAzVect::CopyObjectsToBack(bool, bool) { VectNotAvailable("CopyObjectsToBack"); }

void TRedarAzVect::CopyObjectToBack(int32_t, bool, bool) { VectNotAvailable("CopyObjectToBack"); }

bool TRedarAzVect::ObjIsVisible(int32_t) { VectNotAvailable("ObjIsVisible"); }

int32_t TRedarAzVect::ObjDrawed() const { return fDraw->fObjDrawed; }

void TRedarAzVect::Paint() { TRedarAzView::Paint(); }

void TRedarAzVect::PaintToEx(TIEBitmap* ABitmap, void** ABitmapScanline, const TRect* UpdRect, bool drawBackground,
                             bool drawGadgets) {
  TRedarAzView::PaintToEx(ABitmap, ABitmapScanline, UpdRect, drawBackground, drawGadgets);
}

void TRedarAzVect::AfterDrawLayer(int32_t idx, TIEBitmap* dest, const TRect* UpdRect) {
  TRedarAzView::AfterDrawLayer(idx, dest, UpdRect);
}

// Every 50 ms while fast drawing is on: once the left button is up, the
// timer stops and the view is drawn again at full quality.
void TRedarAzVect::MouseStableTimerTick() {
  if (IsPrimaryMouseButtonDown()) return;
  fMouseStableTimer->SetEnabled(false);
  fDraw->fFastDrawing = false;
  Update();
}

}  // namespace ie
