// TRedarAzVect: the object streams (IEV blocks), the combined layers and
// objects stream, the objects of a TIFF page, and their probes.
// Not built yet: every operation raises "not available", and input/output
// gets no probes or loads for these formats.
#include "imaging/vector/redarazvect.h"
#include "imaging/vector/vectnotavail_p.h"
#include "imaging/vector/vectunit_p.h"

namespace ie {

void IERegisterVectorStreamServices() {}

void TRedarAzVect::SaveToStreamIEV(TStream*, int32_t) { VectNotAvailable("SaveToStreamIEV"); }

bool TRedarAzVect::LoadFromStreamIEV(TStream*, bool) { VectNotAvailable("LoadFromStreamIEV"); }

void TRedarAzVect::SaveToFileIEV(const std::string&, int32_t) { VectNotAvailable("SaveToFileIEV"); }

bool TRedarAzVect::LoadFromFileIEV(const std::string&, bool) { VectNotAvailable("LoadFromFileIEV"); }

void TRedarAzVect::SaveToStreamAll(TStream*, int32_t) { VectNotAvailable("SaveToStreamAll"); }

bool TRedarAzVect::LoadFromStreamAll(TStream*) { VectNotAvailable("LoadFromStreamAll"); }

void TRedarAzVect::SaveToFileAll(const std::string&, int32_t) { VectNotAvailable("SaveToFileAll"); }

bool TRedarAzVect::LoadFromFileAll(const std::string&) { VectNotAvailable("LoadFromFileAll"); }

void TRedarAzVect::SaveObjectsToTIFF(const std::string&, int32_t) { VectNotAvailable("SaveObjectsToTIFF"); }

void TRedarAzVect::LoadObjectsFromTIFF(const std::string&, int32_t) { VectNotAvailable("LoadObjectsFromTIFF"); }

void TRedarAzVect::SaveObjectsToStream(TStream* Stream) { SaveToStreamIEV(Stream, -3); }

void TRedarAzVect::LoadObjectsFromStream(TStream* Stream) { LoadFromStreamIEV(Stream, false); }

void TRedarAzVect::SaveAllToStream(TStream* Stream) { SaveToStreamAll(Stream, -1); }

void TRedarAzVect::LoadAllFromStream(TStream* Stream) { LoadFromStreamAll(Stream); }

bool IEIsIEVStream(TStream*) { plat::RaiseNotAvailable("IEIsIEVStream"); }

bool IEIsVectAllStream(TStream*) { plat::RaiseNotAvailable("IEIsVectAllStream"); }

}  // namespace ie
