// Feeds arbitrary bytes to the IPTC list: as a standard buffer (the APP13
// payload of a JPEG file) and as the list's stream form. Whatever the
// standard buffer yields must write back to a buffer that reads to the same
// datasets (up to 2:00 and empty items, which are not written, and lists
// holding record number 28, whose first dataset the parser cannot tell from a
// resource size ending in 0x1C); a damaged stream must leave the list as it
// was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/piecestream.h"
#include "imaging/io/jpegmarkers.h"
#include "platform/core/exceptions.h"

using namespace ie;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// The items a standard buffer keeps, as (record, dataset, bytes) tuples.
bool SameWritten(const TIEIPTCInfoList& a, const TIEIPTCInfoList& b) {
  for (int32_t i = 0; i < a.Count(); ++i)
    if ((a.GetRecordNumber(i) & 0xFF) == 0x1C) return true;
  int32_t j = 0;
  for (int32_t i = 0; i < a.Count(); ++i) {
    if ((a.GetRecordNumber(i) == 2 && a.GetDataSet(i) == 0) || a.GetItemLength(i) == 0) continue;
    while (j < b.Count() && b.GetRecordNumber(j) == 2 && b.GetDataSet(j) == 0) ++j;
    if (j >= b.Count()) return false;
    if ((a.GetRecordNumber(i) & 0xFF) != b.GetRecordNumber(j) || (a.GetDataSet(i) & 0xFF) != b.GetDataSet(j) ||
        a.GetItemLength(i) != b.GetItemLength(j) ||
        std::memcmp(a.GetItemData(i), b.GetItemData(j), static_cast<size_t>(a.GetItemLength(i))) != 0)
      return false;
    ++j;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  TIEIPTCInfoList l;
  const bool any = l.LoadFromStandardBuffer(data, static_cast<int32_t>(size));
  Check(any == (l.Count() > 0));
  for (bool header : {true, false}) {
    std::unique_ptr<uint8_t[]> buf;
    int32_t len = 0;
    l.SaveToStandardBuffer(buf, len, header);
    Check(len % 2 == 0);
    TIEIPTCInfoList back;
    back.LoadFromStandardBuffer(buf.get(), len);
    Check(SameWritten(l, back));
    for (int32_t i = 0; i < back.Count(); ++i) back.Strings(i);
  }

  TIEIPTCInfoList s;
  s.AddStringItem(2, 5, "old");
  PieceStream piece(data, size);
  try {
    s.LoadFromStream(&piece);
  } catch (const plat::EReadError&) {
    Check(s.Count() == 1 && s.GetItemLength(0) == 3);
  }
  return 0;
}
