// Feeds arbitrary bytes to the TIFF editing and metadata-block routines:
// page removal, page insertion (the input's first page into itself) and
// EXIF injection, each of which rebuilds the file from its directories; the
// TIFF header search with the camera-file EXIF reader, the EXIF reader of
// TIFF streams, the XMP packet reader, and the EXIF writer on whatever the
// EXIF reader made of the bytes. An edit either writes no more than its
// bound (IETIFFEditOutputLimit of what went in) or is refused with
// EWriteError and leaves the stream as it was; anything else aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "imaging/formats/codecframe.h"
#include "imaging/formats/tiff/tiffread.h"
#include "imaging/formats/tiff/tiffwrite.h"
#include "imaging/io/ioparams.h"
#include "platform/core/exceptions.h"

using namespace ie;

namespace {

void Fill(plat::TMemoryStream& S, const uint8_t* Data, size_t Size) {
  if (Size > 0) S.Write(Data, static_cast<int64_t>(Size));
  S.SetPosition(0);
}

void Check(bool Condition) {
  if (!Condition) std::abort();
}

// Runs an edit of S (which holds Data) whose inputs came to InputBytes.
template <typename F>
void Edit(plat::TMemoryStream& S, const uint8_t* Data, size_t Size, int64_t InputBytes, F&& Body) {
  try {
    Body();
  } catch (const plat::EWriteError&) {
    // Refused: nothing changed.
    Check(S.Size() == static_cast<int64_t>(Size) && (Size == 0 || std::memcmp(S.Memory(), Data, Size) == 0));
    return;
  }
  Check(S.Size() <= IETIFFEditOutputLimit(InputBytes));
}

}  // namespace

// The largest input this target takes (tools/fuzz.sh passes it as -max_len).
constexpr size_t kFuzzMaxLen = 1 << 20;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool setup = [] {
    IECodecMaxImageBytes = 512 << 10;  // small images decode as deeply and much faster
    IEInstallTIFFCodec();
    return true;
  }();
  (void)setup;
  if (size > kFuzzMaxLen) return 0;
  const auto bytes = static_cast<int64_t>(size);
  {
    plat::TMemoryStream s;
    Fill(s, data, size);
    Edit(s, data, size, bytes, [&] { IERemoveTIFFPages(&s, {0, 2}); });
  }
  {
    plat::TMemoryStream s, page;
    Fill(s, data, size);
    Fill(page, data, size);
    Edit(s, data, size, 2 * bytes, [&] { IEInsertTIFFPage(&s, &page, size > 0 ? data[0] % 3 - 1 : 0); });
  }
  {
    plat::TMemoryStream s;
    Fill(s, data, size);
    TIOParamsVals p;
    p.SetEXIF_HasEXIFData(true);
    p.SetEXIF_Make("fuzz");
    const auto block = static_cast<int64_t>(IESaveEXIFToBuffer(p, false).size());
    Edit(s, data, size, bytes + block,
         [&] { IEInjectEXIFIntoTIFF(&s, &s, "", "", size > 0 ? data[0] % 3 : 0, p); });
  }
  // One of the metadata readers per input (the last byte chooses), so each
  // run reads the bytes once more rather than three times.
  const int reader = size > 0 ? data[size - 1] % 3 : 0;
  if (reader < 2) {
    plat::TMemoryStream s;
    Fill(s, data, size);
    const int64_t at = IEFindTIFFHeader(&s);
    if (at >= 0) {
      s.SetPosition(at);
      TIOParamsVals p;
      if (reader == 0)
        IELoadRAWEXIF(&s, p);
      else
        IELoadEXIFFromTIFFStream(&s, p);
    }
  } else {
    TIOParamsVals p;
    IELoadXMPFromBuffer(data, static_cast<int32_t>(size), p);
    std::vector<uint8_t> exif = {'E', 'x', 'i', 'f', 0, 0};
    exif.insert(exif.end(), data, data + size);
    if (IELoadEXIFFromBuffer(exif.data(), static_cast<int32_t>(exif.size()), p)) IESaveEXIFToMarkerPayload(p);
  }
  return 0;
}
