// TRedarAzVect: polygon tools: polygons from a colour edge or the selection,
// a bitmap object from the selection, jagged-edge removal and point
// reduction. Not built yet: every operation raises "not available".
#include "imaging/vector/redarazvect.h"
#include "imaging/vector/vectnotavail_p.h"

namespace ie {

int32_t TRedarAzVect::CreatePolygonFromEdge(int32_t, int32_t, bool, int32_t) {
  VectNotAvailable("CreatePolygonFromEdge");
}

int32_t TRedarAzVect::CreatePolygonsFromSelection() { VectNotAvailable("CreatePolygonsFromSelection"); }

int32_t TRedarAzVect::CreateImageFromSelectedArea(int32_t, bool) { VectNotAvailable("CreateImageFromSelectedArea"); }

bool TRedarAzVect::RemovePolygonJaggedEdges(int32_t) { VectNotAvailable("RemovePolygonJaggedEdges"); }

void TRedarAzVect::SimplifyPolygon(int32_t, int32_t) { VectNotAvailable("SimplifyPolygon"); }

}  // namespace ie
