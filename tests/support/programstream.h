// MPEG program streams built byte by byte, for the layouts an encoder's
// muxer never writes.
#pragma once

#include <string>

namespace testsupport {

// A program stream of one pack holding the whole MPEG-1 or MPEG-2 video
// elementary stream Es (at most 65532 bytes) in one PES packet without
// times: a pack header (clock reference 0), a system header naming the
// video stream, the packet, and the program end code. The packet's length
// field holds the largest length, past the file's end (a muxer that does
// not know the packet's length yet), so the end code is read as the
// packet's last bytes. ffmpeg decodes every frame of Es.
inline std::string ProgramStreamOfOnePes(const std::string& Es) {
  // Pack: '01', clock reference 0 with its markers, mux rate 25200 (x 50
  // bytes a second), no stuffing.
  const std::string pack("\x00\x00\x01\xba\x44\x00\x04\x00\x04\x01\x01\x89\xc3\xf8", 14);
  // System header: rate bound 25200, one audio and one video stream at
  // most, the video stream's buffer bound.
  const std::string system("\x00\x00\x01\xbb\x00\x09\x80\xc4\xe1\x04\xe1\xff\xe0\xe0\xe8", 15);
  // PES: stream 0xE0, length 0xFFFF, the MPEG-2 header without times.
  const std::string pes = std::string("\x00\x00\x01\xe0\xff\xff\x80\x00\x00", 9) + Es;
  return pack + system + pes + std::string("\x00\x00\x01\xb9", 4);
}

}  // namespace testsupport
