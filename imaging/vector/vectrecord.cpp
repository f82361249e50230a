// Single object records for the clipboard, over the object stream's record
// reader and writer.
#include "imaging/vector/redarazvect.h"
#include "imaging/vector/vectnotavail_p.h"
#include "imaging/vector/vectrecord_p.h"

namespace ie {

void IEWriteObjectRecord(TRedarAzVect*, TStream*, int32_t) { VectNotAvailable("IEWriteObjectRecord"); }

std::vector<int32_t> IEReadObjectRecord(TRedarAzVect*, TMemoryStream*) { VectNotAvailable("IEReadObjectRecord"); }

}  // namespace ie
