/*
 * Presents one or more files, or a byte range of each, to FFmpeg as a single run of bytes. The
 * constructor opens the files and lays their parts end to end; Context hands FFmpeg the Read and
 * Seek callbacks, which turn a position in that run into a part and an offset. A second reader
 * borrows the first one's files and failure text but keeps its own position and buffer.
 */
#include "platform/media/fileinput_p.h"

#include <algorithm>
#include <cerrno>

#include "platform/core/exceptions.h"
#include "platform/core/filestreams.h"
#include "platform/media/ffmpeg_p.h"

namespace plat {

struct TMediaFileInput::Part {
  std::unique_ptr<TFileStream> file;
  int64_t from = 0;   // the first byte read of the file
  int64_t size = 0;   // the bytes read of it
  int64_t start = 0;  // where they begin among all parts' bytes
};

TMediaFileInput::TMediaFileInput(const std::vector<std::string>& Files,
                                 const std::vector<std::pair<int64_t, int64_t>>& Ranges) {
  const bool ranged = !Ranges.empty() && Ranges.size() == Files.size();
  for (size_t i = 0; i < Files.size(); ++i) {
    Part p;
    p.file = std::make_unique<TFileStream>(Files[i], fmOpenRead | fmShareDenyNone);
    const int64_t length = std::max<int64_t>(p.file->Size(), 0);
    // Clamping the end to at least p.from makes a reversed range empty instead of negative. With a
    // 1000-byte file, [200, 5000) gives from 200 and size 800, so the next part starts at 800.
    p.from = ranged ? std::clamp<int64_t>(Ranges[i].first, 0, length) : 0;
    p.size = (ranged ? std::clamp<int64_t>(Ranges[i].second, p.from, length) : length) - p.from;
    p.start = fSize;
    fSize += p.size;
    fParts.push_back(std::move(p));
  }
}

// Links straight to the reader that owns the files, even when Same is itself a second reader, so
// Read follows one link at most.
TMediaFileInput::TMediaFileInput(TMediaFileInput& Same)
    : fSize(Same.fSize), fSame(Same.fSame != nullptr ? Same.fSame : &Same) {}

TMediaFileInput::~TMediaFileInput() {
  if (fAvio) {
    // Freed through the context, since FFmpeg may have replaced the buffer first given to it;
    // avio_context_free leaves it alone.
    Av().av_freep(&fAvio->buffer);
    Av().avio_context_free(&fAvio);
  }
}

AVIOContext* TMediaFileInput::Context() {
  if (fAvio) return fAvio;
  constexpr int kBuffer = 1 << 16;
  auto* buffer = static_cast<uint8_t*>(Av().av_malloc(kBuffer));
  fAvio = buffer ? Av().avio_alloc_context(buffer, kBuffer, 0, this, Read, nullptr, Seek) : nullptr;
  if (!fAvio) Av().av_free(buffer);
  return fAvio;
}

int TMediaFileInput::Read(void* Opaque, uint8_t* Buf, int Size) {
  auto* reader = static_cast<TMediaFileInput*>(Opaque);
  // The files and the failure are the first reader's; the position is
  // this one's.
  TMediaFileInput* in = reader->fSame != nullptr ? reader->fSame : reader;
  if (!in->fFailure.empty()) return AVERROR(EIO);
  if (Size <= 0) return 0;
  int64_t& pos = reader->fPos;
  // Empty parts never match. With parts of 800 and 500 bytes, position 900 is offset 100 of the
  // second, and at most 400 bytes are read; a read never crosses into the next part.
  auto part = std::find_if(in->fParts.begin(), in->fParts.end(), [&](const Part& p) { return pos < p.start + p.size; });
  if (part == in->fParts.end()) return AVERROR_EOF;
  const int64_t offset = pos - part->start;
  const int64_t want = std::min<int64_t>(Size, part->size - offset);
  int64_t n = 0;
  try {
    // Sought every time, because readers sharing this stream move its position.
    if (part->file->Seek(part->from + offset, soBeginning) != part->from + offset) {
      in->fFailure = FileReadError(part->file->FileName(), errno != 0 ? errno : EIO);
      return AVERROR(EIO);
    }
    n = part->file->Read(Buf, want);
  } catch (const EReadError&) {  // the stream keeps the cause
    in->fFailure = part->file->ReadFailure();
    return AVERROR(EIO);
  }
  // A file cut short since it was opened ends the data there.
  if (n <= 0) return AVERROR_EOF;
  pos += n;
  return static_cast<int>(n);
}

int64_t TMediaFileInput::Seek(void* Opaque, int64_t Offset, int Whence) {
  auto* in = static_cast<TMediaFileInput*>(Opaque);
  if (Whence & AVSEEK_SIZE) return in->fSize;
  int64_t base = 0;
  switch (Whence & ~AVSEEK_FORCE) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = in->fPos; break;
    case SEEK_END: base = in->fSize; break;
    default: return -1;
  }
  int64_t to = 0;
  if (__builtin_add_overflow(base, Offset, &to) || to < 0) return -1;
  // Touches no file; a position past the end is accepted, and Read then answers the end.
  in->fPos = to;
  return to;
}

}  // namespace plat
