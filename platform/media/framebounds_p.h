// The bounds of a video stream's frames (private to this folder): what the
// media reader (TMediaReader::SetFrameLimits) and the graph's file playback
// hold a stream to before FFmpeg allocates any of its frames. A few bytes
// can declare a frame of gigabytes, which the stream analysis and the
// decoder would allocate and clear.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/media/ffmpeg_p.h"
#include "platform/media/media.h"

namespace plat {

class TMediaFileInput;

struct TMediaFrameBounds {
  // Every copy of one frame held at once (the program's image limit) and,
  // when above 0, its pixels (a preview's bound).
  int64_t MaxBytes = kMediaDefaultFrameBytes;
  int64_t MaxPixels = 0;
  // A quick look at untrusted bytes: kMediaPreviewPixels at most.
  bool Quick = false;
  // The bytes of the input (-1 or 0 when not known).
  int64_t FileBytes = -1;
  // The copies of one frame held at once: decoded frames, and frames
  // converted to 8-bit blue, green, red (with alpha where the decoded frame
  // has one and ConvertedAlpha is set).
  int32_t DecodedCopies = 1;
  int32_t ConvertedCopies = 3;
  bool ConvertedAlpha = true;

  // The pixels a frame of the stream may have when decoded in Format (-1:
  // not known, counted at the most any format takes; -2: the stream
  // analysis, which holds only the decoder's frame): the limits, what any
  // file of its size can hold (kMediaPixelsPerFileByte), and for codecs that
  // code every block what its bytes can hold (kMediaPixelsPerByte, fewer
  // where the codec's least cost of a block is known: 2048 for MPEG-4 Part 2
  // and the H.263 family, 512 for JPEG).
  int64_t PixelCap(const AVCodecParameters* Par, int Format) const;
  // Whether the first video stream of Fmt is refused before its analysis:
  // a small file of a codec that codes every block whose headers declare
  // more pixels than the file can hold. The headers are read by a second
  // opening whose analysis opens no decoder (the parsers read them): a
  // second reader of Input's open files (a read of it that fails is
  // Input's failure), or, without Input, the Size bytes at Data.
  bool DeclaresTooMuch(const AVFormatContext* Fmt, TMediaFileInput* Input, const uint8_t* Data, size_t Size) const;

  // How the analysis of an input ended.
  enum class TAnalysis { kDone, kTooLarge, kFailed };
  // Analyses Fmt's streams (avformat_find_stream_info) within the bounds:
  // refused first where DeclaresTooMuch (Input, Data and Size as there),
  // and every decoder the analysis opens held to PixelCap(-2).
  TAnalysis Analyse(AVFormatContext* Fmt, TMediaFileInput* Input, const uint8_t* Data, size_t Size) const;
  // The streams of Fmt analysed, every decoder the analysis opens held to
  // PixelCap(-2); false where the analysis failed.
  bool AnalyseStreams(AVFormatContext* Fmt) const;
  // Opens the input Fmt reads anew at its first byte, through the same I/O
  // context (the caller's own: Fmt must say so) with the same demuxer, and
  // analyses it as AnalyseStreams does: a container that no seek takes
  // back to its first packets (Matroska seeks to key frames only, and a
  // file that begins before its key frame has packets before them). Fmt is
  // closed and replaced by the new context; false (Fmt as it was) where
  // the new one cannot be opened or its stream Stream is not the same.
  bool Reopen(AVFormatContext*& Fmt, int Stream) const;
  // Whether a frame of the size Par announces is within PixelCap(Par, Format).
  bool Admits(const AVCodecParameters* Par, int Format) const;
  // Holds the opened decoder Dec of the stream Par to the pixels a frame
  // may have in the format it gives out (Dec->max_pixels): false, and Dec
  // untouched, where the announced frame is already beyond them.
  bool HoldDecoder(AVCodecContext* Dec, const AVCodecParameters* Par) const;
};

// Why a video is refused where its frames are beyond its bounds.
inline constexpr const char* kMediaFramesTooLarge =
    "the video's frames are larger than the limit or than the file can hold";

// Why FFmpeg could not open the input Url (a local file's "file:" name)
// or, where Data is given, the Size bytes at Data, its code Err: FFmpeg's
// text, or, for a YUV4MPEG stream whose header declares frames beyond the
// limit (which FFmpeg refuses with a code meaning something else),
// kMediaFramesTooLarge.
std::string MediaOpenFailure(int Err, const std::string& Url, const uint8_t* Data = nullptr, size_t Size = 0);

}  // namespace plat
