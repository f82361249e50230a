// A stream for fuzz targets: it hands out its input in pieces of at most 7
// bytes and cannot seek or tell its size, like a pipe or a network source.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/core/streams.h"

class PieceStream : public plat::TStream {
 public:
  PieceStream(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    if (Count <= 0 || pos_ >= size_) return 0;
    const size_t n = std::min<size_t>({static_cast<size_t>(Count), size_ - pos_, 7});
    std::memcpy(Buffer, data_ + pos_, n);
    pos_ += n;
    return static_cast<int64_t>(n);
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t, plat::TSeekOrigin) override { return -1; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Hands the input to Load twice, first as a memory stream that knows its size
// and then as a PieceStream; Load(stream, pass) gets pass 0 and 1. Returns
// whether each pass loaded.
template <typename LoadFn>
std::pair<bool, bool> LoadBothWays(const uint8_t* data, size_t size, LoadFn Load) {
  plat::TMemoryStream mem;
  if (size) mem.WriteBuffer(data, static_cast<int64_t>(size));
  mem.SetPosition(0);
  const bool first = Load(static_cast<plat::TStream*>(&mem), 0);
  PieceStream piece(data, size);
  return {first, Load(static_cast<plat::TStream*>(&piece), 1)};
}
