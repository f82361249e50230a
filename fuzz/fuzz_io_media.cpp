// The media reader over arbitrary bytes, in this process, as files are
// read: the open (header, stream information and the packet scan that
// counts frames) and the first, the last and a middle frame (reached by
// seeking back), then the quick look (no packet scan) and its first frame.
// Whatever the bytes, the reader must fail cleanly or give frames no larger
// than the size it announces (Info()). The limits are the program's (FFmpeg's
// allocation limit and the reader's frame limits as the input/output
// component sets them: the image limit, 1 GiB by default), with frames of
// the full reader held to 16 megapixels; a tiny input that declares a huge
// frame must be refused, or cost no more than it can justify, under them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/media/media.h"

namespace {

void CheckFrame(plat::TMediaReader& Reader, int64_t Index) {
  plat::TMediaFrame frame;
  if (!Reader.ReadFrame(Index, frame)) return;
  const size_t expected =
      static_cast<size_t>(frame.Width) * static_cast<size_t>(frame.Height) * static_cast<size_t>(frame.BytesPerPixel);
  if (frame.Width <= 0 || frame.Height <= 0 || frame.Pixels.size() != expected) std::abort();
  if (frame.Width > Reader.Info().Width || frame.Height > Reader.Info().Height) std::abort();
}

void CheckInfo(const plat::TMediaStreamInfo& Info) {
  if (Info.Width <= 0 || Info.Height <= 0 || Info.FrameCount < 0 || Info.Duration < 0) std::abort();
}

}  // namespace

// The largest frame the full reader decodes here.
constexpr int64_t kFuzzMaxFramePixels = int64_t{1} << 24;

// The largest input this target takes (tools/fuzz.sh passes it as -max_len).
constexpr size_t kFuzzMaxLen = 16384;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Small inputs only: FFmpeg's own decoders are not what is tested here.
  if (size > kFuzzMaxLen) return 0;
  {
    plat::TMediaReader reader;
    // The program's byte limit, and frames of at most 16 megapixels: FFmpeg
    // conceals every block of a frame a tiny input declares huge, which
    // under the sanitizers takes longer than a run may (FFmpeg's decoders
    // are not what is tested here).
    reader.SetFrameLimits(plat::kMediaDefaultFrameBytes, kFuzzMaxFramePixels);
    if (reader.OpenMemory(data, size, true)) {
      CheckInfo(reader.Info());
      const int64_t count = reader.Info().FrameCount;
      CheckFrame(reader, 0);
      if (count > 1) {
        CheckFrame(reader, count - 1);
        CheckFrame(reader, count / 2);
      }
    }
  }
  plat::TMediaReader quick;
  if (quick.OpenMemory(data, size, false)) {
    CheckInfo(quick.Info());
    CheckFrame(quick, 0);
  }
  return 0;
}
