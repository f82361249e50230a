// Feeds arbitrary bytes to the maker-note reader: as a note alone at some
// offset of an EXIF block of either byte order, or (the second bit of the
// first byte) as an EXIF block with a note at an offset and of a length
// the next four bytes give. Whatever it reads must write back (or be
// dropped as too large) and read again to the same entries: a note alone
// from the bytes written, a note in a block from a new block holding what
// it carries at another place.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "imaging/io/makernote.h"

using namespace ie;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

TIEMakerNoteSource Memory(const uint8_t* Data, int64_t Size) {
  TIEMakerNoteSource s;
  s.Size = Size;
  s.Read = [=](int64_t Position, uint8_t* Out, int64_t Count) {
    if (Position < 0 || Count < 0 || Position > Size || Count > Size - Position) return false;
    if (Count > 0) std::memcpy(Out, Data + Position, static_cast<size_t>(Count));
    return true;
  };
  return s;
}

// What was read is read again: the same bytes where the note's offsets
// count from itself (nothing in it changes); where they count from the
// block, the same counts (data that overlap the note's own offsets, which
// moved, may differ).
void SameEntries(const TIETagsHandler& h, const TIETagsHandler& again) {
  // (A note that ends like a TIFF footer is read by where it stands: a
  // footer that names no place for its offsets may name one elsewhere.)
  const uint8_t* end = h.UnparsedData() + h.UnparsedDataLength() - 8;
  if (h.UnparsedDataLength() >= 8 && (std::memcmp(end, "II\x2a\0", 4) == 0 || std::memcmp(end, "MM\0\x2a", 4) == 0))
    return;
  for (int32_t i = 0; i < 4; ++i) {
    Check(again.TagLength(i) == h.TagLength(i));
    if (h.MakerInfo().base == iemnTIFFHeader) Check(again.GetRawData(i) == h.GetRawData(i));
  }
}

void Getters(const TIETagsHandler& h) {
  for (int32_t tag : {0, 1, 2, 4, 0x1000}) {
    h.GetString(tag);
    h.GetMiniString(tag);
    h.GetIntegerArray(tag);
    h.GetRationalIndexed(tag, 1, 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const bool little = data[0] & 1;
  if (data[0] & 2) {
    if (size < 5) return 0;
    const int64_t at = data[1] | data[2] << 8, length = data[3] | data[4] << 8;
    const uint8_t* block = data + 5;
    const int64_t blockSize = static_cast<int64_t>(size) - 5;
    TIETagsHandler h;
    h.ReadFromBlock(Memory(block, blockSize), at, length, little);
    Getters(h);
    // Carried into a block of its own: 100 bytes further on where it may
    // move, else to where it was read from.
    const int64_t to = h.Relocatable() ? at + 100 : h.ReadPosition();
    int64_t lead = 0;
    const std::vector<uint8_t> carried = h.Carry(to, lead);
    if (carried.empty()) return 0;
    // A preview inside the block held as one from past it: the note carries
    // the same span (the preview at an even place).
    TIETagsHandler held;
    held.Assign(&h);
    if (held.HoldPreviewsWithin()) {
      int64_t heldLead = 0;
      const std::vector<uint8_t> again = held.Carry(to, heldLead);
      Check(heldLead == lead && again.size() >= carried.size() && again.size() <= carried.size() + 1);
    }
    Check(lead >= 0 && lead <= to && static_cast<int64_t>(carried.size()) <= TIETagsHandler::MaxCarried());
    std::vector<uint8_t> moved(static_cast<size_t>(to - lead), 0);
    moved.insert(moved.end(), carried.begin(), carried.end());
    TIETagsHandler again;
    again.ReadFromBlock(Memory(moved.data(), static_cast<int64_t>(moved.size())), to, length, little);
    Check(again.UnparsedDataLength() == h.UnparsedDataLength());
    // (The pointers of a preview past the block are left out.)
    if (h.EntriesLeftOut() == 0) {
      Check(again.TagsCount() == h.TagsCount());
      SameEntries(h, again);
    }
    // Bytes past the block kept (the block's own bytes again, as far on as
    // the length field says) change the values of the pointers that lead
    // there, never what is carried's size or place.
    if (h.PointsPastTheBlock()) {
      TIEMakerNoteTrailer trailer;
      trailer.Data = Memory(data, static_cast<int64_t>(size));
      trailer.From = length;
      trailer.By = at - length;
      h.SetTrailer(&trailer);
      int64_t followedLead = 0;
      const std::vector<uint8_t> followed = h.Carry(to, followedLead);
      h.SetTrailer(nullptr);
      Check(followed.size() == carried.size() && followedLead == lead);
      // The same bytes held with the note (as the JPEG reader gives it the
      // file's): carried after the rest, within bounds, their entries kept.
      TIETagsHandler held;
      held.Assign(&h);
      if (held.HoldPreviews(Memory(data, static_cast<int64_t>(size)))) {
        int64_t heldLead = 0;
        const std::vector<uint8_t> all = held.Carry(to, heldLead);
        Check(heldLead == lead && all.size() > carried.size() &&
              static_cast<int64_t>(all.size()) <= TIETagsHandler::MaxCarried() + 1);
        Check(held.EntriesLeftOut() <= h.EntriesLeftOut());
      }
    }
    return 0;
  }
  const int64_t position = int64_t(data[1]) * 64;
  const uint8_t* note = data + 2;
  const int64_t length = static_cast<int64_t>(size) - 2;
  TIETagsHandler h;
  h.ReadFromBuffer(note, length, little, position);
  Getters(h);
  const int64_t to = h.Relocatable() ? position + 10 : position;
  const std::vector<uint8_t> out = h.WriteToBuffer(to, little);
  if (out.empty()) return 0;
  Check(out.size() <= 65000);
  TIETagsHandler again;
  again.ReadFromBuffer(out.data(), static_cast<int64_t>(out.size()), little, to);
  if (h.EntriesLeftOut() == 0) {
    Check(again.TagsCount() == h.TagsCount());
    SameEntries(h, again);
  }
  return 0;
}
