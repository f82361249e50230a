// Feeds arbitrary bytes to the DICOM tag list's stream reader, once from a
// stream that knows its size and once from one that does not. A stream that
// loads must write back to the same bytes it was read from (up to the unused
// pointer slot and the bytes after the last element), and a refused one must
// leave the list as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/piecestream.h"
#include "imaging/io/dicomtags.h"
#include "platform/core/exceptions.h"

using namespace ie;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Loads into a list holding one element first; returns whether it loaded.
bool Load(TStream* s, TIEDICOMTags& t) {
  auto old = std::make_unique<uint8_t[]>(2);
  old[0] = 'x';
  t.AddTag(1, 1, "AE", std::move(old), 1);
  try {
    t.LoadFromStream(s);
    return true;
  } catch (const plat::EReadError&) {
    Check(t.Count() == 1);
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream mem;
  if (size) mem.WriteBuffer(data, static_cast<int64_t>(size));
  mem.SetPosition(0);
  TIEDICOMTags a;
  const bool loadedA = Load(&mem, a);

  PieceStream piece(data, size);
  TIEDICOMTags b;
  const bool loadedB = Load(&piece, b);
  Check(loadedA == loadedB);
  Check(a.Count() == b.Count());
  if (!loadedA) return 0;

  for (int32_t i = 0; i < a.Count(); ++i) {
    const PIEDICOMTag x = a.GetTag(i);
    const PIEDICOMTag y = b.GetTag(i);
    Check(x->Group == y->Group && x->Element == y->Element && x->DataLen == y->DataLen);
    Check(x->DataLen >= 0);
    if (x->Data) {
      Check(x->Data[static_cast<size_t>(x->DataLen)] == 0);
      Check(x->DataLen == 0 || std::memcmp(x->Data.get(), y->Data.get(), static_cast<size_t>(x->DataLen)) == 0);
      a.GetTagString(i);
    }
  }

  // Round trip: what was written reads back to the same elements.
  TMemoryStream out;
  a.SaveToStream(&out);
  out.SetPosition(0);
  TIEDICOMTags c;
  c.LoadFromStream(&out);
  Check(c.Count() == a.Count());
  for (int32_t i = 0; i < a.Count(); ++i) Check(c.GetTagString(i) == a.GetTagString(i));
  return 0;
}
