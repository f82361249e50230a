// Feeds arbitrary bytes to the JPEG marker list's stream reader, from a stream
// that knows its size and from one that does not. A stream that loads must
// hold only payloads a JPEG segment can carry, write back to a stream that
// loads to the same markers, and sort without losing any; a refused one must
// leave the list as it was.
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

bool Load(TStream* s, TIEMarkerList& l) {
  l.AddMarker(0xFE, "old", 3);
  try {
    l.LoadFromStream(s);
    return true;
  } catch (const plat::EReadError&) {
    Check(l.Count() == 1 && l.GetMarkerLength(0) == 3);
    return false;
  }
}

bool Same(const TIEMarkerList& a, const TIEMarkerList& b) {
  if (a.Count() != b.Count()) return false;
  for (int32_t i = 0; i < a.Count(); ++i)
    if (a.GetMarkerType(i) != b.GetMarkerType(i) || a.GetMarkerLength(i) != b.GetMarkerLength(i) ||
        (a.GetMarkerLength(i) > 0 && std::memcmp(a.GetMarkerData(i), b.GetMarkerData(i), a.GetMarkerLength(i)) != 0))
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TIEMarkerList a, b;
  const auto [loadedA, loadedB] = LoadBothWays(data, size, [&](TStream* s, int pass) { return Load(s, pass ? b : a); });
  Check(loadedA == loadedB);
  if (!loadedA) return 0;
  Check(Same(a, b));
  for (int32_t i = 0; i < a.Count(); ++i) Check(a.GetMarkerLength(i) <= IEMaxMarkerPayload);

  TMemoryStream out;
  a.SaveToStream(&out);
  out.SetPosition(0);
  TIEMarkerList c;
  c.LoadFromStream(&out);
  Check(Same(a, c));

  int64_t before = 0;
  for (int32_t i = 0; i < a.Count(); ++i) before += a.GetMarkerLength(i) + a.GetMarkerType(i);
  a.Sort();
  int64_t after = 0;
  for (int32_t i = 0; i < a.Count(); ++i) after += a.GetMarkerLength(i) + a.GetMarkerType(i);
  Check(before == after && a.Count() == c.Count());
  return 0;
}
