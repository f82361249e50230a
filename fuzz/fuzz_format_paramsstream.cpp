// Feeds arbitrary bytes to the parameters record's stream reader (with the
// TIFF codec installed for the metadata block). A refused stream must leave
// the record as it was; a stream that loads must save and load again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/formats/registry.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/iounit.h"
#include "platform/core/exceptions.h"

using namespace ie;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::vector<std::string> Fingerprint(TIOParamsVals& p) {
  std::vector<std::string> out;
  for (const std::string& k : IEIOParamsKeywords(false)) out.push_back(p.GetProperty(k));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    IEInitializeRedarAzIO();
    IERegisterFormatCodecs();
    return true;
  }();
  (void)started;
  TMemoryStream s;
  if (size) s.WriteBuffer(data, static_cast<int64_t>(size));
  s.SetPosition(0);
  TIOParamsVals p;
  p.SetWidth(7);
  p.SetTIFF_PageName("before");
  const std::vector<std::string> before = Fingerprint(p);
  try {
    p.LoadFromStream(&s);
  } catch (const plat::EReadError&) {
    Check(Fingerprint(p) == before);
    return 0;
  }
  TMemoryStream out;
  p.SaveToStream(&out);
  out.SetPosition(0);
  TIOParamsVals q;
  q.LoadFromStream(&out);
  return 0;
}
