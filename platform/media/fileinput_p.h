// What FFmpeg reads of a media file, read through the platform's file
// streams.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct AVIOContext;

namespace plat {

class TFileStream;

// The bytes of one file, or of byte ranges of several files one after
// another (a DVD title's cells), for FFmpeg to read. Each file is opened by
// the platform's rule (TFileStream: a regular file, opened without
// blocking) and read through its stream, so every read is checked (and
// reached by the tests' read-fault hook). FFmpeg takes a failed read for
// the end of the data, and a demuxer may read on past the bytes it lost:
// once a read has failed every further read fails too, and ReadFailure()
// gives the cause for the caller to report where FFmpeg answered an end or
// an error.
class TMediaFileInput {
 public:
  // Ranges empty: the whole files; else one range [first, second) per file
  // (clamped to the file's size). Raises EFOpenError ("Cannot open file
  // "<name>". <reason>") for a file that cannot be opened to be read.
  explicit TMediaFileInput(const std::vector<std::string>& Files,
                           const std::vector<std::pair<int64_t, int64_t>>& Ranges = {});
  // A second reader of Same's open files, with a position of its own (a
  // second opening of the same bytes, the first one's reads paused meanwhile):
  // it reads through Same's streams, and a read of it that fails is Same's
  // failure too. Same outlives it.
  explicit TMediaFileInput(TMediaFileInput& Same);
  ~TMediaFileInput();
  TMediaFileInput(const TMediaFileInput&) = delete;
  TMediaFileInput& operator=(const TMediaFileInput&) = delete;

  // An FFmpeg I/O context over the input, read through a buffer of 64 KiB;
  // the input owns it (free it after the format context that uses it).
  // nullptr when out of memory.
  AVIOContext* Context();
  // The message of the first read that failed ("Cannot read file "<name>".
  // <reason>"), empty while every read succeeded.
  const std::string& ReadFailure() const { return fSame != nullptr ? fSame->fFailure : fFailure; }

 private:
  struct Part;
  static int Read(void* Opaque, uint8_t* Buf, int Size);
  static int64_t Seek(void* Opaque, int64_t Offset, int Whence);

  std::vector<Part> fParts;
  int64_t fSize = 0;  // the bytes of all parts
  int64_t fPos = 0;   // where the next read begins, among them
  std::string fFailure;
  AVIOContext* fAvio = nullptr;
  TMediaFileInput* fSame = nullptr;  // whose files a second reader reads
};

}  // namespace plat
