// The clips of the seek tests: ffmpeg's test source (it draws the frame's
// number) in each common codec with reordered frames, in each common
// container, small and short so that every frame can be sought.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/media/capture.h"
#include "tests/support/externaltools.h"
#include "tests/support/ffmpegclips.h"

namespace testsupport {

struct TSeekClip {
  std::string Name;       // the file's name: codec and container
  std::string CodecArgs;  // ffmpeg's arguments for the codec
  // Whether ffmpeg reads back what it writes: it writes MJPEG into MPEG
  // program and transport streams but takes them for streams it cannot
  // decode.
  bool Readable = true;
};

inline constexpr int kSeekClipFrames = 40;

// Codecs {MPEG-4 with B-frames, H.264 with B-frames (a pyramid of them, as
// x264 makes by default), MPEG-2 (open groups of pictures), MJPEG} x
// containers {AVI, Matroska, MP4, MPEG program stream, MPEG transport
// stream}.
inline std::vector<TSeekClip> SeekClips() {
  const struct {
    const char* name;
    const char* args;
  } codecs[] = {{"mpeg4", "-c:v mpeg4 -bf 2 -g 12 -q:v 4"},
                {"h264", "-c:v libx264 -bf 3 -g 15 -pix_fmt yuv420p"},
                {"mpeg2", "-c:v mpeg2video -bf 2 -g 12 -q:v 4"},
                {"mjpeg", "-c:v mjpeg -q:v 4 -pix_fmt yuvj420p"}};
  std::vector<TSeekClip> clips;
  for (const auto& c : codecs)
    for (const std::string ext : {"avi", "mkv", "mp4", "mpg", "ts"}) {
      const bool readable = !(std::string(c.name) == "mjpeg" && (ext == "mpg" || ext == "ts"));
      clips.push_back({std::string(c.name) + "." + ext, c.args, readable});
    }
  return clips;
}

// The specs that make the readable clips (Path() names them in the
// fixture).
inline std::vector<TClipSpec> SeekClipSpecs() {
  std::vector<TClipSpec> specs;
  for (const TSeekClip& c : SeekClips())
    if (c.Readable) specs.push_back({c.Name, "64x48", "25", kSeekClipFrames, c.CodecArgs});
  return specs;
}

// H.264 with open groups of pictures (x264's open-gop: a group's first
// frames are shown before its key frame and refer to the group before),
// in each container: the last frame comes out only when the decoder is
// drained at the file's end, and FFmpeg does not give every frame of a
// group decoding from its key frame.
inline std::vector<TClipSpec> OpenGopClipSpecs() {
  std::vector<TClipSpec> specs;
  for (const std::string ext : {"avi", "mkv", "mp4", "mpg", "ts"})
    specs.push_back({"h264og." + ext, "64x48", "25", kSeekClipFrames,
                     "-c:v libx264 -bf 3 -g 12 -x264-params open-gop=1 -pix_fmt yuv420p"});
  return specs;
}

// MPEG-2 with B-frames in an MPEG-1 program stream of packets so small
// (128 bytes) that each picture starts a packet of its own: every packet
// of the stream has its presentation time. Untimed: the second picture that
// carries a presentation and a decoding time (a P-picture) is made to carry
// neither, its ten bytes of times turned into stuffing (legal: a packet
// need not carry them); FFmpeg decodes every frame all the same, but its
// packets can no longer be ordered by their times. False when the clip
// holds no such packet.
inline bool MakeSmallPacketProgramStream(const std::string& Path, int Frames, bool Untimed) {
  MakeClip(Path, "64x48", "25", Frames, "-c:v mpeg2video -bf 2 -g 12 -q:v 4 -packetsize 128 -f mpeg");
  if (!Untimed) return true;
  std::string bytes = ReadFileBytes(Path);
  const std::string video("\0\0\1\xe0", 4);
  int timed = 0;
  for (size_t at = bytes.find(video); at != std::string::npos; at = bytes.find(video, at + 4)) {
    // Stuffing, the decoder buffer's size, then 0011 and the two times.
    size_t i = at + 6;
    while (i < bytes.size() && static_cast<uint8_t>(bytes[i]) == 0xFF) ++i;
    if (i + 2 < bytes.size() && (static_cast<uint8_t>(bytes[i]) & 0xC0) == 0x40) i += 2;
    if (i + 10 > bytes.size() || (static_cast<uint8_t>(bytes[i]) & 0xF0) != 0x30 || ++timed < 2) continue;
    bytes.replace(i, 10, std::string(9, '\xff') + '\x0f');
    std::ofstream(Path, std::ios::binary | std::ios::trunc) << bytes;
    return true;
  }
  return false;
}

// Frames 0 .. N-1 in an order of their own (the same every run).
inline std::vector<int> ShuffledFrames(int N) {
  std::vector<int> order(static_cast<size_t>(N));
  for (int i = 0; i < N; ++i) order[static_cast<size_t>(i)] = i;
  std::mt19937 random(20240);
  std::shuffle(order.begin(), order.end(), random);
  return order;
}

// The playback graph's budget of indexed frames lowered for one scope (a
// budget of none: every file is sought by time).
struct TIndexBudget {
  explicit TIndexBudget(int64_t Frames) : before(plat::SetMediaGraphIndexFramesForTest(Frames)) {}
  ~TIndexBudget() { plat::SetMediaGraphIndexFramesForTest(before); }
  TIndexBudget(const TIndexBudget&) = delete;
  TIndexBudget& operator=(const TIndexBudget&) = delete;
  int64_t before;
};

}  // namespace testsupport
