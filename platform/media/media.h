// Video files through FFmpeg: a reader that opens the first video stream of a
// file (or of bytes in memory) and decodes frames by index, and a writer that
// makes an AVI file one frame at a time. Frames are exchanged as top-down
// rows of 8-bit blue, green, red (and alpha) bytes or 8-bit palette indices;
// the reader converts with each frame's own colour matrix (BT.601, BT.709,
// BT.2020 ...) and range (limited or full) as ffmpeg's conversion does, and
// gives frames turned and mirrored as the container says they are shown
// (quarter turns; a phone's 1920 x 1080 stream shown upright is 1080 x 1920).
// No FFmpeg type or error leaves this header: failures come back as false or
// a result code with a message in LastError(). FFmpeg is loaded on first
// use; where it is not installed every call fails with "FFmpeg (...) is not
// available: ..." (device and encoder lists are empty).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

// The bytes every copy of one video frame may take at once by default (the
// program's image limit), the pixels of a frame a preview or quick look
// takes at most, and the pixels a codec that codes every block of a frame
// makes of one byte at most (H.264 and HEVC code a flat frame in about a
// byte per 3000 pixels; MPEG-2 needs many times more; codecs whose least
// cost of a block is known are held tighter: MPEG-4 Part 2 and the H.263
// family to 2048, JPEG to 512), and
// the pixels any codec makes of one byte of its file at most: run-length
// codes describe a blank frame of any size in two bytes, but a file that
// holds a frame also holds its headers and index, and no real video is a
// byte for every 256 x 256 pixels of its frame.
inline constexpr int64_t kMediaDefaultFrameBytes = int64_t{1} << 30;
inline constexpr int64_t kMediaPreviewPixels = int64_t{1} << 20;
inline constexpr int64_t kMediaPixelsPerByte = 16384;
inline constexpr int64_t kMediaPixelsPerFileByte = 65536;
// The pixels of the frames the media reader's decoders made in this
// process, counted as each decoder takes a frame's buffer (a measure of
// their work, for tests: the frame index's pass over a file decodes at most
// kMediaPixelsPerByte pixels for each byte of the video stream's packets it
// read).
int64_t MediaReaderDecodedPixels();

// What the reader knows of the open video stream.
struct TMediaStreamInfo {
  // The frames' size as shown (turned as the container says).
  int32_t Width = 0;
  int32_t Height = 0;
  // Frames per second as Rate / Scale (either may be 0 when unknown): the
  // container's, or the rate the packets' times allow where the container
  // counts more (H.264 copied into AVI at twice its rate).
  int64_t Rate = 0;
  int64_t Scale = 0;
  // Frames in the stream: the packets counted, less those the container
  // discards (before the start of an MP4 edit list, as FFmpeg presents
  // it); a quick look takes the container's count.
  int64_t FrameCount = 0;
  // The stream's length and the mean time of one frame, in 100-ns units.
  int64_t Duration = 0;
  int64_t AverageTimePerFrame = 0;
  // Bits per pixel the stream stores (24 when the codec does not say).
  int32_t BitCount = 24;
  // The four-character code of the codec ("" when it has none).
  std::string FourCC;
};

// One decoded frame: Width x Height pixels of BytesPerPixel bytes (3: blue,
// green, red; 4: blue, green, red, alpha), rows top-down, Width *
// BytesPerPixel bytes each.
struct TMediaFrame {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BytesPerPixel = 3;
  std::vector<uint8_t> Pixels;
};

// Where a decoded frame's rows go, for a caller that keeps them in storage
// of its own (an image): Begin gets the frame's size as shown and its bytes
// a pixel (3, or 4 with alpha) and answers false to refuse it (nothing is
// written then); Row gives the place of row Y (0 the top row shown), Width
// x bytes a pixel bytes, each row asked for once after Begin agreed.
struct TMediaFrameRows {
  std::function<bool(int32_t Width, int32_t Height, int32_t BytesPerPixel)> Begin;
  std::function<uint8_t*(int32_t Y)> Row;
};

class TMediaReader {
 public:
  TMediaReader();
  ~TMediaReader();
  TMediaReader(const TMediaReader&) = delete;
  TMediaReader& operator=(const TMediaReader&) = delete;

  // Opens the file and its first video stream and counts its frames. False
  // (and nothing open) on failure, also for a stream without frames or one
  // whose length does not fit in 64 bits.
  bool Open(const std::string& FileName);
  // The same over Size bytes the caller keeps alive while the reader is open.
  // CountFrames false: a quick look for previews of untrusted bytes: the
  // count is what the container says (no packet scan), frames of more than
  // kMediaPreviewPixels are refused and the stream analysis is short.
  bool OpenMemory(const uint8_t* Data, size_t Size, bool CountFrames = true);
  // The bounds of the frames of the next Open: MaxBytes for every copy of
  // one frame held at once (the decoder's frame, the rows converted into,
  // the rows given out and the caller's image of the frame before; the
  // program's image limit, by default 1 GiB) and, when MaxPixels > 0, its
  // pixels (a preview's bound). A
  // stream whose frames exceed them, whose file has less than a byte for
  // every kMediaPixelsPerFileByte pixels of one frame, or whose codec spends
  // at least a byte on every kMediaPixelsPerByte pixels (or on fewer, where
  // the codec's least cost is known) and whose file is too small for one
  // frame, is refused when opened; a larger frame met later (also one
  // larger than the stream announced) is one that cannot be decoded.
  // Nothing of this is allocated before the refusal.
  void SetFrameLimits(int64_t MaxBytes, int64_t MaxPixels = 0);
  // Frames given out halved (both sides, averaging) as often as the frame
  // as shown stays at least Width x Height: a thumbnail's reduced decode.
  // 0 x 0, the default: at their full size. For the frames read from now on.
  void SetFrameReduction(int32_t Width, int32_t Height);
  bool IsOpen() const;
  void Close();
  const TMediaStreamInfo& Info() const { return fInfo; }
  // Decodes frame Index (0-based, in presentation order: the order a
  // decoder gives the frames out decoding from the start) into Frame. False
  // when the index is outside the stream or the frame cannot be decoded (a
  // frame larger than the stream announced is none). Reading the frames
  // one after another decodes on, also through the end of the file, rather
  // than seeking back.
  bool ReadFrame(int64_t Index, TMediaFrame& Frame);
  // The same into the caller's rows: the frame is converted once, straight
  // into them (Begin is called only once the frame decoded and converts).
  // Alpha false: 3 bytes a pixel whatever the frame.
  bool ReadFrame(int64_t Index, const TMediaFrameRows& Rows, bool Alpha = true);
  const std::string& LastError() const { return fError; }

  struct Impl;

 private:
  bool Setup(bool CountFrames);
  int64_t fMaxFrameBytes = kMediaDefaultFrameBytes;
  int64_t fMaxFramePixels = 0;
  int32_t fReduceWidth = 0, fReduceHeight = 0;
  bool Convert(const TMediaFrameRows& Rows, bool Alpha);
  std::unique_ptr<Impl> fImpl;
  TMediaStreamInfo fInfo;
  std::string fError;
};

// The pixel layout of the frames given to a writer.
enum class TMediaPixels : uint8_t { BGR24, BGRA32, Pal8 };

enum class TMediaWriteResult : uint8_t { OK, NoCompressor, Memory, Unsupported };

// A video encoder AVI files can be written with: its name and the
// four-character code TMediaWriter::Create takes for it.
struct TMediaCodecChoice {
  std::string Name;
  std::string FourCC;
};
// The encoders of this build that take our frames into an AVI file: first
// the uncompressed frames ("DIB "), then the others by name.
std::vector<TMediaCodecChoice> MediaAviEncoders();

class TMediaWriter {
 public:
  TMediaWriter();
  ~TMediaWriter();
  TMediaWriter(const TMediaWriter&) = delete;
  TMediaWriter& operator=(const TMediaWriter&) = delete;

  // Starts an AVI file at Rate / Scale frames per second, compressed by the
  // codec of FourCC ("DIB ", "RGB " or four zero bytes: uncompressed). The
  // file is written under a hidden temporary name beside FileName and
  // renamed over it at Finish (it keeps the old file's permissions). A
  // result with CreateFailed set when the file cannot be created (a folder
  // that is not there; a target that is read-only or not a regular file is
  // refused): LastError then names the file and the cause. Otherwise the
  // result tells whether an encoder for the code exists.
  TMediaWriteResult Create(const std::string& FileName, int32_t Rate, int32_t Scale, const std::string& FourCC,
                           int32_t Width, int32_t Height, TMediaPixels Pixels, bool& CreateFailed);
  // Appends one frame: rows top-down; Palette holds 256 blue, green, red,
  // 0 quadruples for Pal8 frames. False when the frame does not match the
  // stream or the encoder fails.
  bool WriteFrame(const uint8_t* Pixels, int64_t RowLen, const uint8_t* Palette = nullptr);
  // Flushes the encoder, finishes the file and gives it its name. A write
  // that failed (a full disk) makes WriteFrame or Finish false with
  // WriteFailed set and LastError naming the file and the cause; nothing is
  // left of the new file then.
  bool Finish();
  // Drops the unfinished file.
  void Abandon();
  bool IsOpen() const;
  int64_t FramesWritten() const { return fFrames; }
  const std::string& LastError() const { return fError; }
  bool WriteFailed() const { return fWriteFailed; }

  struct Impl;

 private:
  std::string WriteFailure(const std::string& Otherwise);
  std::unique_ptr<Impl> fImpl;
  int64_t fFrames = 0;
  bool fWriteFailed = false;
  std::string fError;
};

// FFmpeg's libraries are loaded from Dir ("" the system's search path, the
// default) from the next use on; returns the folder in use before. For
// tests of a machine without FFmpeg: call it while no reader, writer or
// graph is open (their cleanup goes through the libraries in use).
std::string SetMediaLibraryDir(const std::string& Dir);

// The largest block FFmpeg may allocate at once, from now on (and for
// libraries loaded later); returns the limit before. The default, 256 MiB,
// holds the largest frames in use and stops a damaged file from making
// FFmpeg allocate (and zero) the gigabytes its header declares. Fuzz targets,
// whose inputs and frames are small, keep it smaller to run quickly.
size_t SetMediaAllocationLimit(size_t Bytes);

}  // namespace plat
