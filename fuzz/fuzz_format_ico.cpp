// Feeds arbitrary bytes to the icon and cursor probes and readers. The first
// byte chooses the reader (icon or cursor), resource mode, palette indices,
// parameters only and the entry index; the rest is the file. Probes must put
// the position back; every run must end without a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/codecinput.h"
#include "imaging/formats/bmp/ico.h"
#include "imaging/formats/registry.h"
#include "platform/core/exceptions.h"

using namespace ie;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = (IERegisterFormatCodecs(), true);
  (void)registered;
  if (size < 1) return 0;
  CodecInput in(data, size);
  const uint8_t flags = in.Flags;
  TStream* s = &in.Stream;
  IEDetectICO(s);
  IEDetectCUR(s);
  IECountICOStreamImages(s);
  if (s->Position() != 0) std::abort();

  TIEBitmap bitmap;
  TIOParamsVals params;
  params.SetIsResource(flags & 2);
  params.SetIsNativePixelFormat(flags & 4);
  params.SetICO_ImageIndex(flags >> 5);
  params.SetCUR_ImageIndex(flags >> 5);
  std::unique_ptr<TIEMask> mask;
  try {
    ((flags & 1) ? IEDecodeCUR : IEDecodeICO)(s, &bitmap, params, flags & 8, in.Progress, mask, flags & 16);
  } catch (const plat::ENotImplemented&) {
    // A PNG entry while no PNG reader is installed.
  }
  if (mask && !bitmap.IsEmpty() && (mask->Width() != bitmap.Width() || mask->Height() != bitmap.Height())) std::abort();
  return 0;
}
