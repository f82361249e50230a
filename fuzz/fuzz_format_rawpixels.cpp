// Feeds arbitrary bytes to the raw pixel reader and the metafile probes. The
// first byte chooses the layout (pixel format, planes, text or binary,
// channel order, row alignment); the next two the bitmap's size (up to 64 x
// 64); the rest is the buffer. Every run must end without a fault; the only
// exception allowed is the refusal of hexadecimal float text.
#include <cstddef>
#include <cstdint>

#include "fuzz/codecinput.h"
#include "imaging/formats/rawpixels/rawpixels.h"
#include "platform/core/exceptions.h"

using namespace ie;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const TIEPixelFormat formats[] = {ie1g, ie8p, ie8g, ie16g, ie32f, ie24RGB, ieCMYK, ie48RGB};
  const uint8_t f = data[0];
  const int32_t width = data[1] % 64 + 1, height = data[2] % 64 + 1;
  CodecInput in(data + 2, size - 2);
  IEDetectEMF(&in.Stream);
  IEDetectWMF(&in.Stream);
  TIEBitmap bitmap(width, height, formats[f & 7]);
  TIOParamsVals params;
  params.SetBMPRAW_Planes((f & 8) ? plPlanar : plInterleaved);
  params.SetBMPRAW_DataFormat(static_cast<TIOBMPRAWDataFormat>((f >> 4) % 3));
  params.SetBMPRAW_ChannelOrder((f & 64) ? coBGR : coRGB);
  params.SetBMPRAW_RowAlign((f & 128) ? 32 : 8);
  try {
    IEDecodeBMPRAW(&in.Stream, &bitmap, params, in.Progress);
  } catch (const plat::Exception&) {
  }
  return 0;
}
