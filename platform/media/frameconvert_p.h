// A decoded frame made into the rows a caller keeps (private to this
// folder): the one conversion of the media reader and of the media graph's
// kept frame and recording. Rows come out as 8-bit blue, green, red (and
// alpha) bytes, converted with the frame's own colour matrix (BT.601,
// BT.709, BT.2020 ...) and range (limited or full) at any depth, as
// ffmpeg's conversion takes them, and turned and mirrored as the container
// says the frames are shown (a phone's 1920 x 1080 stream turned a quarter
// is 1080 x 1920).
#pragma once

#include <cstdint>

#include "platform/media/ffmpeg_p.h"
#include "platform/media/media.h"

namespace plat {

// How the container says the frames are shown: turned a quarter (the rows
// become columns: out(x, y) = in(y, x)), then mirrored left to right and
// top to bottom (in the input's axes). Read as ffmpeg reads the display
// matrix; angles other than quarters are not applied.
struct TOrientation {
  bool transpose = false, flipX = false, flipY = false;
  bool Any() const { return transpose || flipX || flipY; }
};
TOrientation OrientationOf(const AVStream* St);

// A stream's colour codes as the values they hold: a code the enumeration
// does not name (a stream may carry any byte there) reads as unspecified.
int FrameColorSpace(const AVFrame* F);
int FrameColorRange(const AVFrame* F);

class TFrameConverter {
 public:
  TFrameConverter() = default;
  ~TFrameConverter();
  TFrameConverter(const TFrameConverter&) = delete;
  TFrameConverter& operator=(const TFrameConverter&) = delete;

  void SetOrientation(const TOrientation& O) { fOrientation = O; }
  const TOrientation& Orientation() const { return fOrientation; }
  // A Width x Height frame's size as shown.
  void Shown(int32_t Width, int32_t Height, int32_t& ShownWidth, int32_t& ShownHeight) const;

  // Converts F into Rows: 8-bit blue, green, red, or with alpha where F has
  // an alpha channel and Alpha is set; OutWidth x OutHeight (0 x 0: F's
  // size) is the size before turning, smaller sizes averaged down. 8-bit
  // palette and blue, green, red frames of their own size are taken as they
  // are; others go through swscale, into a frame of FFmpeg's own (kept for
  // the next frame) whose rows are copied out: its vector code writes past
  // a row's end. False when the frame cannot be converted or Rows refused
  // it.
  bool Convert(const AVFrame* F, bool Alpha, int32_t OutWidth, int32_t OutHeight, const TMediaFrameRows& Rows);

 private:
  // The conversion context and what it was made and set for: a context of
  // our own, so the colour details set on it stay (swscale's cached context
  // is made anew for some formats, the JPEG ranges' yuvj ones among them,
  // after the details were set).
  struct TKey {
    int srcW = 0, srcH = 0, srcFormat = -1, dstW = 0, dstH = 0, dstFormat = -1, flags = 0;
    bool operator==(const TKey&) const = default;
  };
  SwsContext* Context(const TKey& Key, int Space, int Range);
  SwsContext* fSws = nullptr;
  TKey fKey;
  int fSpace = -1, fRange = -1;
  AVFrame* fScratch = nullptr;
  TOrientation fOrientation;
};

}  // namespace plat
