// One object record of the object stream on its own (private to this
// folder): the clipboard writes and reads records one by one, outside a
// compressed section.
#pragma once

#include <cstdint>

#include "platform/core/streams.h"

namespace ie {

class TRedarAzVect;

// Writes the record of listed object hobj at the current version, starting
// with its handle, at the stream's position.
void IEWriteObjectRecord(TRedarAzVect* View, TStream* Stream, int32_t hobj);
// Reads one record at the current version and adds it on top of View's
// objects with its picture index dropped (the object has no picture); hands
// the record's user data to the new object. Returns the new handle. A
// record cut short raises EReadError.
int32_t IEReadObjectRecord(TRedarAzVect* View, TStream* Stream);

}  // namespace ie
