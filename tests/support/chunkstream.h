// A stream over bytes that is not a block in memory and hands out at most
// Chunk bytes a read: readers that take a memory stream in place go their
// copying way with it. Given Available, it is a file cut while it is read:
// it reports the size of all the bytes (as a file does when its size was
// taken before another process cut it) but hands out only the first
// Available (reads stop there, short).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/core/streams.h"

namespace testsupport {

class TChunkStream : public plat::TStream {
 public:
  TChunkStream(std::vector<uint8_t> Data, int64_t Chunk, int64_t Available = -1)
      : fData(std::move(Data)),
        fChunk(Chunk),
        fAvailable(Available < 0 ? static_cast<int64_t>(fData.size())
                                 : std::min(Available, static_cast<int64_t>(fData.size()))) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t n = std::clamp<int64_t>(std::min(Count, fChunk), 0, std::max<int64_t>(0, fAvailable - fPos));
    if (n > 0) std::memcpy(Buffer, fData.data() + fPos, static_cast<size_t>(n));
    fPos += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, plat::TSeekOrigin Origin) override {
    const int64_t to = (Origin == plat::soBeginning ? 0 : Origin == plat::soCurrent ? fPos : Size()) + Offset;
    return to < 0 ? -1 : (fPos = to);
  }
  int64_t Size() override { return static_cast<int64_t>(fData.size()); }

 private:
  std::vector<uint8_t> fData;
  int64_t fChunk;
  int64_t fAvailable;
  int64_t fPos = 0;
};

}  // namespace testsupport
