// Feeds arbitrary bytes to the stream string readers (8-bit strings, wide
// strings, string lists), directly, through the buffered reader and through a
// stream that cannot tell its size. The first byte picks the arrangement and
// the order of the readers. An 8-bit string that was read must write back to
// exactly the bytes it came from.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "imaging/model/iostreams.h"
#include "imaging/model/streamstrings.h"
#include "platform/core/exceptions.h"
#include "platform/core/lists.h"

using namespace ie;

namespace {

// Reads its input but cannot seek, as a pipe.
class PipeStream : public TStream {
 public:
  explicit PipeStream(TStream* in) : in_(in) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    // Deliver in small pieces to exercise the readers' loops.
    return in_->Read(Buffer, Count > 3 ? 3 : Count);
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t, TSeekOrigin) override { return -1; }
  int64_t Position() override { return -1; }
  int64_t Size() override { return -1; }

 private:
  TStream* in_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  const uint8_t* body = data + 1;
  const int64_t bodySize = static_cast<int64_t>(size - 1);

  TIEMemStream mem(body, bodySize);
  std::unique_ptr<TIEBufferedReadStream> buffered;
  std::unique_ptr<PipeStream> pipe;
  TStream* s = &mem;
  if (mode & 0x10) {
    buffered = std::make_unique<TIEBufferedReadStream>(&mem, 1 + (mode >> 5) * 5, false);
    s = buffered.get();
  } else if (mode & 0x08) {
    pipe = std::make_unique<PipeStream>(&mem);
    s = pipe.get();
  }
  const bool positions = !pipe;

  try {
    for (int i = 0; i < 32; ++i) {
      const int64_t before = positions ? s->Position() : -1;
      switch ((mode + i) % 3) {
        case 0: {
          std::string text;
          IEReadAnsiString(s, text);
          if (positions) {
            TMemoryStream again;
            IEWriteAnsiString(&again, text);
            if (again.Size() != s->Position() - before ||
                std::memcmp(again.Memory(), body + before, static_cast<size_t>(again.Size())) != 0)
              std::abort();
          }
          break;
        }
        case 1: {
          std::string text;
          IEReadWideString(s, text);
          TMemoryStream again;
          IEWriteWideString(&again, text);  // any text read must be writable
          break;
        }
        default: {
          TStringList list;
          IEReadStringList(s, &list);
          break;
        }
      }
    }
  } catch (const EReadError&) {
    // Malformed or truncated input: the expected outcome for most inputs.
  }
  return 0;
}
