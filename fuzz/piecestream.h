// A stream for fuzz targets: it hands out its input in pieces of at most 7
// bytes and cannot seek or tell its size, like a pipe or a network source.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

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
