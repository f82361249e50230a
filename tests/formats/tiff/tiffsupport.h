// Helpers of the TIFF tests: fixture files, a memory stream over bytes and a
// builder of small TIFF blocks in either byte order.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/formats/tiff/tiffifd.h"
#include "platform/core/streams.h"
#include "tests/support/testdata.h"

namespace tifftest {

inline std::string DataPath(const std::string& name) {
  return testsupport::TestDataFile("formats/tiff/" + name);
}

inline std::vector<uint8_t> ReadFile(const std::string& path) { return testsupport::ReadTestFile(path); }

inline std::vector<uint8_t> Fixture(const std::string& name) { return ReadFile(DataPath(name)); }

// A memory stream holding a copy of bytes, positioned at 0.
inline std::unique_ptr<plat::TMemoryStream> Stream(const std::vector<uint8_t>& bytes) {
  auto s = std::make_unique<plat::TMemoryStream>();
  if (!bytes.empty()) s->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  s->SetPosition(0);
  return s;
}

// Builds a TIFF block: header, then directories added in order, each with
// its out-of-line data after it.
class Builder {
 public:
  struct Entry {
    uint16_t tag, type;
    uint32_t count;
    std::vector<uint8_t> data;  // the values as file bytes
  };
  explicit Builder(bool intel) : intel_(intel) {
    bytes_ = {intel ? uint8_t('I') : uint8_t('M'), intel ? uint8_t('I') : uint8_t('M')};
    Put16(42);
    Put32(8);
  }
  void Put16(uint32_t v) {
    uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    if (!intel_) std::swap(b[0], b[1]);
    bytes_.insert(bytes_.end(), b, b + 2);
  }
  void Put32(uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    if (!intel_) std::swap(b[0], b[3]), std::swap(b[1], b[2]);
    bytes_.insert(bytes_.end(), b, b + 4);
  }
  std::vector<uint8_t> Shorts(std::initializer_list<uint32_t> v) const {
    Builder tmp(intel_);
    tmp.bytes_.clear();
    for (uint32_t x : v) tmp.Put16(x);
    return tmp.bytes_;
  }
  std::vector<uint8_t> Longs(std::initializer_list<uint32_t> v) const {
    Builder tmp(intel_);
    tmp.bytes_.clear();
    for (uint32_t x : v) tmp.Put32(x);
    return tmp.bytes_;
  }
  static std::vector<uint8_t> Text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

  // Appends a directory; returns its offset. The next-IFD field is 0 and can
  // be patched with Link.
  uint32_t AddIFD(const std::vector<Entry>& entries) {
    auto at = static_cast<uint32_t>(bytes_.size());
    Put16(static_cast<uint32_t>(entries.size()));
    uint32_t data = at + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
    std::vector<uint8_t> tail;
    for (const Entry& e : entries) {
      Put16(e.tag);
      Put16(e.type);
      Put32(e.count);
      if (e.data.size() <= 4) {
        std::vector<uint8_t> v = e.data;
        v.resize(4, 0);
        bytes_.insert(bytes_.end(), v.begin(), v.end());
      } else {
        Put32(data + static_cast<uint32_t>(tail.size()));
        tail.insert(tail.end(), e.data.begin(), e.data.end());
        if (tail.size() & 1) tail.push_back(0);
      }
    }
    links_.push_back(bytes_.size());
    Put32(0);
    bytes_.insert(bytes_.end(), tail.begin(), tail.end());
    return at;
  }
  // Sets the next-IFD offset of directory number `from` (in adding order).
  void Link(size_t from, uint32_t to) {
    Builder tmp(intel_);
    tmp.bytes_.clear();
    tmp.Put32(to);
    std::copy(tmp.bytes_.begin(), tmp.bytes_.end(), bytes_.begin() + static_cast<long>(links_[from]));
  }
  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  bool intel_;
  std::vector<uint8_t> bytes_;
  std::vector<size_t> links_;
};

}  // namespace tifftest
