// The media reader over arbitrary bytes: open (the header and a short look
// at the streams, no packet scan) and decode the first frame, which the
// reader does in a child process. Whatever the bytes, it must fail cleanly
// or give a frame of the size it announced.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/media/media.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Small inputs only: FFmpeg's own decoders are not what is tested here.
  if (size > 16384) return 0;
  plat::TMediaReader reader;
  if (!reader.OpenMemory(data, size, false)) return 0;
  const plat::TMediaStreamInfo& info = reader.Info();
  if (info.Width <= 0 || info.Height <= 0) std::abort();
  plat::TMediaFrame frame;
  if (reader.ReadFrame(0, frame)) {
    const size_t expected =
        static_cast<size_t>(frame.Width) * static_cast<size_t>(frame.Height) * static_cast<size_t>(frame.BytesPerPixel);
    if (frame.Pixels.size() != expected || frame.Width <= 0 || frame.Height <= 0) std::abort();
  }
  return 0;
}
