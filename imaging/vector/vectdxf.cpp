// TRedarAzVect: import of drawing-exchange (DXF) lines, circles and arcs.
// Not built yet: raises "not available".
#include "imaging/vector/redarazvect.h"
#include "imaging/vector/vectnotavail_p.h"

namespace ie {

bool TRedarAzVect::ImportDXF(const std::string&) { VectNotAvailable("ImportDXF"); }

}  // namespace ie
