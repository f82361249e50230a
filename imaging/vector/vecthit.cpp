// TRedarAzVect: hit testing (the object, grip, polyline point or segment
// under a client point) and selecting by a click or a rectangle.
// Not built yet: the queries raise "not available".
#include "imaging/vector/redarazvect.h"
#include "imaging/vector/vectnotavail_p.h"

namespace ie {

int32_t TRedarAzVect::FindObjectAt(int32_t, int32_t, double&) { VectNotAvailable("FindObjectAt"); }

int32_t TRedarAzVect::FindNearestObject(int32_t, int32_t, bool, double&) { VectNotAvailable("FindNearestObject"); }

double TRedarAzVect::ObjDistance(const TIEVObject&, int32_t, int32_t) { VectNotAvailable("ObjDistance"); }

double TRedarAzVect::BitmapObjDistance(const TIEVObject&, int32_t, int32_t) {
  VectNotAvailable("BitmapObjDistance");
}

// The platform's point-in-rectangle rule: right and bottom excluded.
bool TRedarAzVect::PointInGrip(int32_t gx, int32_t gy, int32_t px, int32_t py) const {
  const int32_t s = fObjGripSize;
  return gx - s <= px && px < gx + s && gy - s <= py && py < gy + s;
}

int32_t TRedarAzVect::GripAt(int32_t, int32_t, TIEVGripping&) { VectNotAvailable("GripAt"); }

int32_t TRedarAzVect::PolylinePointAt(int32_t, int32_t) { VectNotAvailable("PolylinePointAt"); }

int32_t TRedarAzVect::PolylineSegmentAt(int32_t, int32_t) { VectNotAvailable("PolylineSegmentAt"); }

void TRedarAzVect::SelectAt(TShiftState, int32_t, int32_t, bool) { VectNotAvailable("SelectAt"); }

void TRedarAzVect::SelectInRect(int32_t, int32_t, int32_t, int32_t, int32_t) { VectNotAvailable("SelectInRect"); }

}  // namespace ie
