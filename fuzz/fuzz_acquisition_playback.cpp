// File playback through the media graph over arbitrary bytes, written to a
// file as the graph reads files: the open (header, stream information, the
// frame bounds and the index pass), a seek to the first frame, one to the
// last (by the index, or by time where the budget of indexed frames is
// spent: the first input byte chooses), a step, and the frame kept. The
// graph must refuse cleanly or keep frames whose rows match their size,
// within the program's frame limit (1 GiB, FFmpeg's allocation limit), so a
// tiny input declaring a huge frame is refused before such a frame is made.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/media/capture.h"

// Small inputs only: FFmpeg's own decoders are not what is tested here.
constexpr size_t kFuzzMaxLen = 16384;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1 || Size > kFuzzMaxLen) return 0;
  char name[] = "/tmp/fuzz_playback_XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return 0;
  const bool written = write(fd, Data + 1, Size - 1) == static_cast<ssize_t>(Size - 1);
  close(fd);
  if (written) {
    const int64_t budget = plat::SetMediaGraphIndexFramesForTest((Data[0] & 1) ? 0 : int64_t{1} << 18);
    plat::TMediaGraph graph;
    plat::TMediaGraphSetup setup;
    setup.FileInput = {name};
    setup.KeepFrames = true;
    setup.FreeRunning = true;
    if (graph.Open(setup)) {
      graph.SetTimeFormat(plat::TMediaTimeFormat::Frame);
      const int64_t frames = graph.Duration();
      graph.SetPosition(0, 5000);
      graph.SetPosition(frames > 0 ? frames - 1 : 0, 5000);
      graph.SetPosition(0, 5000);
      graph.Step(1, 5000);
      std::vector<uint8_t> rows;
      int32_t w = 0, h = 0;
      if (graph.CurrentFrame(rows, w, h)) {
        const int64_t rowLen = ((static_cast<int64_t>(w) * 24 + 31) / 32) * 4;
        if (w <= 0 || h <= 0 || static_cast<int64_t>(rows.size()) != rowLen * h) std::abort();
      }
      graph.Close();
    }
    plat::SetMediaGraphIndexFramesForTest(budget);
  }
  std::remove(name);
  return 0;
}
