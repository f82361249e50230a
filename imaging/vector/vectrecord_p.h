// One object record of the object stream on its own, and the pictures that
// follow records on the clipboard (private to this folder; defined with
// the stream in vectstream.cpp): the clipboard writes and reads records one
// by one, outside a compressed section. Records are read into staged
// objects first and added to a view only once the whole block has been
// read, so a damaged block changes nothing.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "imaging/vector/extobject.h"
#include "imaging/vector/vobject.h"
#include "platform/core/streams.h"

namespace ie {

class TRedarAzVect;

// A record read and checked, not yet in a view, with the user data block
// and the extension instance it owns.
struct TIEStagedObject {
  std::unique_ptr<TIEVObject> Obj;
  std::unique_ptr<void, decltype(&std::free)> UserData{nullptr, &std::free};
  int32_t UserDataLength = 0;
  std::unique_ptr<TIEExtendedObject> Extended;
};

// Writes the record of listed object hobj at the current version, starting
// with its handle, at the stream's position.
void IEWriteObjectRecord(TRedarAzVect* View, TStream* Stream, int32_t hobj);
// The fewest bytes a record of the current version takes (its fixed
// fields), to check a count of records against the bytes there are.
int64_t IEMinObjectRecordSize();
// Reads one record at the current version from the stream's position and
// appends it to Out with its picture index dropped (the object has no
// picture); a nesting record appends the records it holds. Leaves the
// stream after the record. A record cut short or damaged raises EReadError
// (Out may then hold part of what was read: the caller drops it).
void IEReadObjectRecord(TRedarAzVect* View, TMemoryStream* Stream, std::vector<TIEStagedObject>& Out);
// Adds the staged objects on top of View's objects in their order, their
// user data handed over, and empties Objects; returns the new handles.
std::vector<int32_t> IEAddStagedObjects(TRedarAzVect* View, std::vector<TIEStagedObject>& Objects);
// Reads the PNG image at the stream's position (its chunks up to IEND) and
// leaves the stream after it. One cut short or not decodable raises
// EReadError.
std::unique_ptr<TIEBitmap> IEReadObjectPicture(TStream* Stream);

}  // namespace ie
