// TRedarAzVect: the drawing of rulers (graduated scales and dimension lines)
// and angles. Not built yet: both raise "not available".
#include "imaging/vector/redarazvect.h"
#include "imaging/vector/vectnotavail_p.h"

namespace ie {

void TRedarAzVect::DrawRulerObject(TIECanvas*, int32_t, int32_t, int32_t, int32_t, double, TIEUnits, TIEVRulerType,
                                   TColor, int32_t, double, double, TRect&, const TLogFontA*) {
  VectNotAvailable("DrawRulerObject");
}

void TRedarAzVect::DrawAngleObject(TIECanvas*, const std::array<TPoint, 3>&, int32_t, bool, int32_t, double, double,
                                   TColor, int32_t, TRect&, const TLogFontA*) {
  VectNotAvailable("DrawAngleObject");
}

}  // namespace ie
