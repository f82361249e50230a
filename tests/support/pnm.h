// Binary any-maps (P4, P5, P6; 8- or 16-bit samples) as scanimage and the
// netpbm tools write them, for comparing scans and decodes with ours.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <string>

namespace testsupport {

struct Pnm {
  std::string Magic;
  int Width = 0, Height = 0, MaxValue = 1;
  std::string Data;
  // Sample c of pixel (x, y) as a 16-bit value (8-bit samples scaled by 257;
  // a line-art 1, which is black, as 0).
  uint32_t Sample(int x, int y, int c) const {
    if (Magic == "P4") {
      const int stride = (Width + 7) / 8;
      return (static_cast<uint8_t>(Data[static_cast<size_t>(y * stride + x / 8)]) >> (7 - x % 8)) & 1 ? 0 : 65535;
    }
    const int channels = Magic == "P6" ? 3 : 1;
    const size_t at = static_cast<size_t>((y * Width + x) * channels + (channels == 3 ? c : 0));
    if (MaxValue > 255)
      return (static_cast<uint8_t>(Data[2 * at]) << 8) | static_cast<uint8_t>(Data[2 * at + 1]);  // big-endian
    return static_cast<uint8_t>(Data[at]) * 257u;
  }
};

// The header's tokens (comments skipped) and the samples after them; an
// empty Magic where Bytes hold no any-map.
inline Pnm ReadPnm(const std::string& Bytes) {
  std::istringstream in(Bytes);
  auto token = [&in] {
    std::string t;
    while (in >> t && t[0] == '#') std::getline(in, t);
    return t;
  };
  Pnm p;
  p.Magic = token();
  p.Width = std::atoi(token().c_str());
  p.Height = std::atoi(token().c_str());
  if (p.Magic != "P4") p.MaxValue = std::atoi(token().c_str());
  in.get();
  p.Data.assign(std::istreambuf_iterator<char>(in), {});
  return p;
}

}  // namespace testsupport
