// A stream over a file's bytes that was cut while it is read: it reports the
// whole file's size, as a file does when its size is taken before another
// process cuts it, but hands out only the bytes before the cut (reads stop
// there, short). Not a block in memory, so readers take their copying way.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "platform/core/streams.h"

namespace testsupport {

class TCutStream : public plat::TStream {
 public:
  TCutStream(std::string Data, int64_t Available)
      : fData(std::move(Data)), fAvailable(std::clamp<int64_t>(Available, 0, static_cast<int64_t>(fData.size()))) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t n = std::clamp<int64_t>(Count, 0, std::max<int64_t>(0, fAvailable - fPos));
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
  std::string fData;
  int64_t fAvailable;
  int64_t fPos = 0;
};

}  // namespace testsupport
