// Hand-made streams whose headers declare frames far larger than their
// bytes: what no encoder writes, for the tests of the bounds a video's
// frames are held to.
#pragma once

#include <string>

#include "tests/support/bitwriter.h"

namespace testsupport {

// An H.264 stream of 51 bytes whose parameter sets declare 8000 x 8000
// frames: a sequence and a picture parameter set, then the header of an
// intra slice and zeros (FFmpeg conceals every block of such a frame).
inline std::string H264Declaring8000() {
  TBitWriter w;
  const auto put = [&](uint32_t v, int n) { w.Put(v, n); };
  const auto ue = [&](uint32_t v) { w.PutUe(v); };
  const auto unit = [&](uint8_t type) { w.Append(std::string("\0\0\0\1", 4) + static_cast<char>(type)); };
  const auto trailing = [&] {
    put(1, 1);
    while (!w.Aligned()) put(0, 1);
  };
  unit(0x67);  // sequence parameter set: baseline, level 5.1
  put(66, 8);
  put(0xC0, 8);
  put(51, 8);
  ue(0);  // its id
  ue(0);  // frame numbers of 4 bits
  ue(2);  // picture order by frame number
  ue(1);  // one reference frame
  put(0, 1);
  ue(499);    // 500 macroblocks wide
  ue(499);    // and high
  put(1, 1);  // frames only
  put(1, 1);
  put(0, 1);  // no cropping
  put(0, 1);  // no usability information
  trailing();
  unit(0x68);  // picture parameter set
  ue(0);
  ue(0);
  put(0, 2);
  ue(0);
  ue(0);
  ue(0);
  put(0, 3);
  for (int i = 0; i < 3; ++i) ue(0);  // quantisers +0
  put(4, 3);                          // deblocking control
  trailing();
  unit(0x65);  // an intra slice of an instantaneous refresh
  ue(0);
  ue(7);
  ue(0);
  put(0, 4);
  ue(0);
  put(0, 2);
  ue(0);  // quantiser +0
  ue(1);  // no deblocking
  trailing();
  std::string out = w.Bytes();
  out.resize(51, '\0');
  return out;
}

}  // namespace testsupport
