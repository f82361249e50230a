// Hand-made streams whose headers declare frames far larger than their
// bytes: what no encoder writes, for the tests of the bounds a video's
// frames are held to.
#pragma once

#include <algorithm>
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

// An MPEG-4 elementary stream of about a kilobyte whose header declares
// Width x Height frames: the object layer's header, then one intra picture
// whose blocks are a kilobyte of zeros (as damaged files found by fuzzing
// are). With WholePictures, that many pictures a frame apart whose
// macroblocks are coded instead (each intra, no coefficients but a DC:
// pictures the decoder makes whole, grey, every second one lighter), and
// nothing after them.
inline std::string Mpeg4Declaring(uint32_t Width, uint32_t Height, int WholePictures = 0) {
  TBitWriter w;
  const auto put = [&](uint32_t v, int n) { w.Put(v, n); };
  const auto align = [&] {  // stuffing: a zero, then ones
    put(0, 1);
    while (!w.Aligned()) put(1, 1);
  };
  const auto start = [&](uint8_t code) { w.Append(std::string("\0\0\1", 3) + static_cast<char>(code)); };
  start(0xB0);
  put(1, 8);  // simple profile, level 1
  start(0x00);  // the video object
  start(0x20);  // its layer
  put(0, 1);    // not random access
  put(1, 8);    // simple object
  put(0, 1);    // no layer identifier
  put(1, 4);    // square pixels
  put(0, 1);    // no control parameters
  put(0, 2);    // rectangular
  put(1, 1);
  put(25, 16);  // time increment resolution
  put(1, 1);
  put(0, 1);  // no fixed rate
  put(1, 1);
  put(Width, 13);
  put(1, 1);
  put(Height, 13);
  put(1, 1);
  put(0, 1);  // progressive
  put(1, 1);  // no overlapped blocks
  put(0, 1);  // no sprites
  put(0, 1);  // 8 bits
  put(0, 1);  // H.263 quantisation
  put(1, 1);  // no complexity estimation
  put(1, 1);  // no resynchronisation markers
  put(0, 1);  // no data partitions
  put(0, 1);  // no scalability
  align();
  for (int picture = 0; picture < std::max(WholePictures, 1); ++picture) {
    start(0xB6);  // an intra picture
    put(0, 2);
    put(0, 1);  // no whole seconds
    put(1, 1);
    put(static_cast<uint32_t>(picture), 5);  // time increment
    put(1, 1);
    put(1, 1);  // coded
    put(0, 3);  // intra DC threshold
    put(1, 5);  // quantiser
    if (WholePictures == 0) break;
    for (uint32_t mb = 0; mb < ((Width + 15) / 16) * ((Height + 15) / 16); ++mb) {
      put(1, 1);  // intra, no chroma coefficients
      put(0, 1);  // no AC prediction
      put(3, 4);  // no luma coefficients
      for (int b = 0; b < 4; ++b) {
        if (mb == 0 && b == 0 && picture % 2 == 1) {
          put(3, 2);  // luma DC: a step up (the blocks after follow it)
          put(1, 1);
        } else {
          put(3, 3);  // luma DC: no difference
        }
      }
      for (int b = 0; b < 2; ++b) put(3, 2);  // chroma DC: none either
    }
    align();
  }
  if (WholePictures > 0) return w.Bytes();
  align();
  return w.Bytes() + std::string(1000, '\0');
}

}  // namespace testsupport
