// TIETagsHandler: the maker note of an EXIF block (a manufacturer-specific
// tag directory), as the parameters record keeps it.
//
// This build keeps the note's bytes exactly as read (UnparsedData), with what
// writing it elsewhere needs: the byte order of the EXIF block it came from
// and the offset it had there. Recognising the makers' layouts, typed access
// to the entries and the normalised copy are not part of it; the TIFF writer
// puts the bytes back as tag 37500, moving the offsets of notes that count
// them from the TIFF header (see IERelocateMakerNote in the TIFF writer).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/object.h"

namespace ie {
using namespace plat;

class TIETagsHandler : public TObject {
 public:
  TIETagsHandler() = default;
  // A copy of Source's note.
  void Assign(const TIETagsHandler* Source) {
    if (Source == nullptr || Source == this) return;
    fData = Source->fData;
    fLittleEndian = Source->fLittleEndian;
    fOffset = Source->fOffset;
  }
  // Forgets the note.
  void Clear() {
    fData.clear();
    fLittleEndian = true;
    fOffset = 0;
  }

  // The note as read: its bytes, the byte order of the EXIF block and the
  // note's offset from that block's TIFF header.
  void SetUnparsedData(const uint8_t* Data, int64_t Length, bool LittleEndian, uint32_t Offset) {
    fData.assign(Data, Data + (Length > 0 ? Length : 0));
    fLittleEndian = LittleEndian;
    fOffset = Offset;
  }
  const uint8_t* UnparsedData() const { return fData.empty() ? nullptr : fData.data(); }
  int64_t UnparsedDataLength() const { return static_cast<int64_t>(fData.size()); }
  bool LittleEndian() const { return fLittleEndian; }
  uint32_t OriginalOffset() const { return fOffset; }

 private:
  std::vector<uint8_t> fData;
  bool fLittleEndian = true;
  uint32_t fOffset = 0;
};

}  // namespace ie
