// TRedarAzVect: object coordinates (bitmap pixels of the object's layer)
// to client pixels and back, the layer under a client point and the area
// objects are drawn into.
#include "imaging/vector/redarazvect.h"

namespace ie {

namespace {

// The layer an object's coordinates belong to, or nullptr for the view.
TIELayer* AnchorLayer(TRedarAzVect& v, int32_t Layer) {
  if (!v.ObjAnchorToLayers() || Layer < 0 || Layer >= v.LayersCount()) return nullptr;
  return v.Layer(Layer);
}

}  // namespace

int32_t TRedarAzVect::ObjXScr2Bmp(int32_t x, int32_t Layer) {
  TIELayer* L = AnchorLayer(*this, Layer);
  return L ? L->ConvXScr2Bmp(x) : XScr2Bmp(x);
}

int32_t TRedarAzVect::ObjYScr2Bmp(int32_t y, int32_t Layer) {
  TIELayer* L = AnchorLayer(*this, Layer);
  return L ? L->ConvYScr2Bmp(y) : YScr2Bmp(y);
}

int32_t TRedarAzVect::ObjXBmp2Scr(int32_t x, int32_t Layer) {
  TIELayer* L = AnchorLayer(*this, Layer);
  return L ? L->ConvXBmp2Scr(x) : XBmp2Scr(x);
}

int32_t TRedarAzVect::ObjYBmp2Scr(int32_t y, int32_t Layer) {
  TIELayer* L = AnchorLayer(*this, Layer);
  return L ? L->ConvYBmp2Scr(y) : YBmp2Scr(y);
}

int32_t TRedarAzVect::LayerIndexAt(int32_t x, int32_t y) {
  const int32_t l = FindLayerAt(x, y, false);
  return l < 0 ? 0 : l;
}

TRect TRedarAzVect::GetObjDrawArea(int32_t Layer) {
  if (TIELayer* L = AnchorLayer(*this, Layer)) {
    const TIEDrawingInfo& d = L->DrawingInfo;
    return TRect{d.XDst, d.YDst, d.XDst + d.WidthDst, d.YDst + d.HeightDst};
  }
  return TRect{OffsetX(), OffsetY(), OffsetX() + ExtentX(), OffsetY() + ExtentY()};
}

}  // namespace ie
