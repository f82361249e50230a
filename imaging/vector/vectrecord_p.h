// One object record of the object stream on its own (private to this
// folder): the clipboard writes and reads records one by one, outside a
// compressed section.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/streams.h"

namespace ie {

class TRedarAzVect;

// Writes the record of listed object hobj at the current version, starting
// with its handle, at the stream's position.
void IEWriteObjectRecord(TRedarAzVect* View, TStream* Stream, int32_t hobj);
// Reads one record at the current version from the stream's position and
// adds it on top of View's objects with its picture index dropped (the
// object has no picture) and its user data handed over; a nesting record
// adds the records it holds. Leaves the stream after the record and returns
// the new handles in z-order. A record cut short or damaged raises
// EReadError and adds nothing.
std::vector<int32_t> IEReadObjectRecord(TRedarAzVect* View, TMemoryStream* Stream);

}  // namespace ie
