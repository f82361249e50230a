// Feeds arbitrary bytes to the IPTC list: as a standard buffer (the APP13
// payload of a JPEG file), as the Photoshop block the records go into, and
// as the list's stream form. Whatever the standard buffer yields must write
// back to a buffer that reads to the same datasets (in the order of their
// records, up to the record version and character set the writer supplies,
// empty items, which are not written, and lists holding record number 28,
// whose first dataset the parser of a buffer without the Photoshop header
// cannot tell from a resource size ending in 0x1C), and so must a Photoshop
// block made with them of the input, whatever its other resources hold
// (one IPTC resource in it; the resources walked within the bytes); a
// damaged stream must leave the list as it was. The bytes as a TIFF page's
// image resources block take the records without losing the block.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/piecestream.h"
#include "imaging/io/jpegmarkers.h"
#include "platform/core/exceptions.h"

using namespace ie;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// The items a standard buffer keeps, as (record, dataset, bytes) tuples:
// the non-empty ones in ascending order of their record numbers, each record
// in list order; the record version (2:00) and the character set (1:90),
// which the writer may supply, are compared apart.
bool SameWritten(const TIEIPTCInfoList& a, const TIEIPTCInfoList& b) {
  for (int32_t i = 0; i < a.Count(); ++i)
    if ((a.GetRecordNumber(i) & 0xFF) == 0x1C) return true;
  auto special = [](int32_t Record, int32_t DataSet) {
    return (Record == 2 && DataSet == 0) || (Record == 1 && DataSet == 90);
  };
  const bool converted = a.IsUTF8() && a.IndexOf(1, 90) < 0;
  std::vector<int32_t> order;
  for (int32_t i = 0; i < a.Count(); ++i)
    if (a.GetItemLength(i) > 0 && !special(a.GetRecordNumber(i) & 0xFF, a.GetDataSet(i) & 0xFF)) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](int32_t x, int32_t y) {
    return (a.GetRecordNumber(x) & 0xFF) < (a.GetRecordNumber(y) & 0xFF);
  });
  int32_t j = 0;
  for (const int32_t i : order) {
    while (j < b.Count() && special(b.GetRecordNumber(j), b.GetDataSet(j))) ++j;
    if (j >= b.Count()) return false;
    if ((a.GetRecordNumber(i) & 0xFF) != b.GetRecordNumber(j) || (a.GetDataSet(i) & 0xFF) != b.GetDataSet(j))
      return false;
    // (An undeclared list of UTF-8 text is written as UTF-8, its 8-bit
    // text turned into it: the same texts.)
    const bool sameBytes = a.GetItemLength(i) == b.GetItemLength(j) &&
                           std::memcmp(a.GetItemData(i), b.GetItemData(j), static_cast<size_t>(a.GetItemLength(i))) == 0;
    if (!sameBytes && !(converted && a.Strings(i) == b.Strings(j))) return false;
    ++j;
  }
  // At most one version, and the list's own when it had one.
  int32_t versions = 0;
  for (int32_t k = 0; k < b.Count(); ++k) versions += b.GetRecordNumber(k) == 2 && b.GetDataSet(k) == 0;
  return versions <= 1;
}

}  // namespace

// The largest input this target takes (tools/fuzz.sh passes it as -max_len).
constexpr size_t kFuzzMaxLen = 1 << 24;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kFuzzMaxLen) return 0;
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

  // The records put into the input as a Photoshop block: read back whole,
  // whatever the other resources hold (the reader walks the resources by
  // their sizes), and the walk never leaves the block.
  const std::vector<uint8_t> block = IEPhotoshopBlockWithIPTC(data, static_cast<int64_t>(size), l);
  {
    TIEIPTCInfoList back;
    back.LoadFromStandardBuffer(block.data(), static_cast<int32_t>(block.size()));
    Check(SameWritten(l, back));
    int32_t iptc = 0;
    IEForEachPhotoshopResource(data, static_cast<int64_t>(size), [&](const TIEPhotoshopResource& R) {
      Check(R.DataAt >= 0 && R.DataHeld >= 0 && R.DataAt + R.DataHeld <= static_cast<int64_t>(size));
      return true;
    });
    IEForEachPhotoshopResource(block.data(), std::ssize(block), [&](const TIEPhotoshopResource& R) {
      iptc += R.IsIPTC();
      return true;
    });
    Check(iptc <= 1);
  }

  // The same bytes as a TIFF page's resources block (no header) taking the
  // records: a block without an IPTC resource comes back as it is.
  const std::vector<uint8_t> resources(data, data + size);
  const std::vector<uint8_t> withIPTC = IEImageResourcesWithIPTC(resources, l);
  if (!IEImageResourcesHaveIPTC(resources)) Check(withIPTC == resources);
  // The bytes as a JPEG's Photoshop block, its resources taken for a TIFF
  // page and made a block again: no IPTC resource in between, and a block
  // that reads to the same resources.
  const std::vector<uint8_t> ofBlock = IEImageResourcesOfPhotoshopBlock(data, static_cast<int64_t>(size));
  Check(IEImageResourcesWithIPTC(ofBlock, TIEIPTCInfoList()) == ofBlock);
  const std::vector<uint8_t> again = IEPhotoshopBlockOfImageResources(ofBlock, l, false);
  Check(again.empty() == ofBlock.empty());
  if (!again.empty()) Check(IEImageResourcesOfPhotoshopBlock(again.data(), std::ssize(again)) == ofBlock);
  // The bytes as a Photoshop block of any size, split over APP13 segments
  // beside another program's segment and joined again: the same block.
  if (size > 14 && std::memcmp(data, "Photoshop 3.0", 14) == 0) {
    TIEMarkerList markers;
    markers.AddMarker(0xED, "other", 5);
    IESetPhotoshopBlockInMarkers(markers, std::vector<uint8_t>(data, data + size));
    Check(markers.Count() == 1 + static_cast<int32_t>((size - 14 + IEMaxMarkerPayload - 15) / (IEMaxMarkerPayload - 14)));
    Check(IEPhotoshopBlockOfMarkers(markers) == std::vector<uint8_t>(data, data + size));
    IESetPhotoshopBlockInMarkers(markers, {});
    Check(markers.Count() == 1 && markers.GetMarkerLength(0) == 5);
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
