// Feeds arbitrary bytes to the TIFF directory walker and every tag reader:
// each directory of the chain is loaded by index and every one of its tags
// is read through each typed reader; the probes run on the same bytes. The
// walk must end (loops included) and the page count must not depend on the
// page asked for.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>

#include "imaging/formats/tiff/tiffifd.h"

using namespace ie;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::TMemoryStream s;
  if (size > 0) s.Write(data, static_cast<int64_t>(size));
  s.SetPosition(0);
  IEDetectTIFF(&s);
  IEDetectTIFFCameraRaw(&s);
  IEDetectHDP(&s);
  if (size < 8) return 0;
  for (bool intel : {true, false}) {
    TTIFFEnv env;
    env.Stream = &s;
    env.Intel = intel;
    uint32_t first = data[4] | (data[5] << 8) | (uint32_t{data[6]} << 16) | (uint32_t{data[7]} << 24);
    if (!intel) first = IETIFFSwap32(first);
    int32_t count = 0;
    IELoadTIFFIFD(-1, first, env, count);
    for (int32_t page = 0; page < std::min(count + 1, 8); ++page) {
      int32_t again = 0;
      bool loaded = IELoadTIFFIFD(page, first, env, again);
      if (again != count || (page < count && !loaded)) std::abort();
      // The first 256 entries (lookups search in file order, so every
      // entry of a huge directory would cost its square).
      std::vector<TTIFFTAG> tags(env.IFD.begin(), env.IFD.begin() + std::min<size_t>(env.IFD.size(), 256));
      for (const TTIFFTAG& t : tags) {
        IEGetTIFFInteger(env, t.IdTag, 0);
        IEGetTIFFRational(env, t.IdTag, 0);
        for (int32_t i = 0; i < 3; ++i) {
          IEGetTIFFRationalIndexed(env, t.IdTag, i, 0);
          IEGetTIFFIntegerIndexed(env, t.IdTag, i, 0);
        }
        std::vector<int32_t> values = IEGetTIFFIntegerArray(env, t.IdTag);
        if (!values.empty() && values.size() != static_cast<size_t>(static_cast<uint32_t>(IEGetTIFFTagLength(env, t.IdTag)))) std::abort();
        std::vector<uint8_t> raw;
        IEGetTIFFRawData(env, t.IdTag, raw);
        IEGetTIFFTypedData(env, t.IdTag, raw);
        std::string str;
        IEGetTIFFString(env, t.IdTag, true, str);
        IEGetTIFFMiniString(env, t.IdTag, str);
        std::u16string w;
        IEGetTIFFWideString(env, t.IdTag, w);
      }
    }
  }
  return 0;
}
