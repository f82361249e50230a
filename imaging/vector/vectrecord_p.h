// One object record of the object stream on its own, and the pictures that
// follow records on the clipboard (private to this folder; defined with
// the stream in vectstream.cpp): the clipboard writes and reads records one
// by one, outside a compressed section.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/model/iebitmap.h"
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
// Reads the PNG image at the stream's position (its chunks up to IEND) and
// leaves the stream after it. One cut short or not decodable raises
// EReadError.
std::unique_ptr<TIEBitmap> IEReadObjectPicture(TStream* Stream);

}  // namespace ie
