// Small helpers over FFmpeg shared by the media readers and the graphs
// (private to this folder).
#pragma once

#include <cstdint>
#include <string>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
}

namespace plat {

// Frames larger than this on a side are refused before anything is allocated.
inline constexpr int32_t kMaxMediaSide = 16384;

// FFmpeg's text for an error code.
inline std::string AvError(int err) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, text, sizeof text);
  return text;
}

// A time in units of tb as 100-nanosecond units; 0 for no time or no base.
inline int64_t To100ns(int64_t value, AVRational tb) {
  if (value == AV_NOPTS_VALUE || tb.num <= 0 || tb.den <= 0) return 0;
  return av_rescale_q(value, tb, AVRational{1, 10000000});
}

}  // namespace plat
