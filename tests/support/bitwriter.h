// Bits written most significant first into bytes: the video tests' hand-made
// elementary streams (headers of MPEG-4 and H.264 that declare what no
// encoder writes).
#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

class TBitWriter {
 public:
  // The N low bits of V, the highest first.
  void Put(uint32_t V, int N) {
    for (int i = N - 1; i >= 0; --i) {
      fAcc = fAcc << 1 | ((V >> i) & 1);
      if (++fBits == 8) {
        fOut.push_back(static_cast<char>(fAcc));
        fAcc = 0;
        fBits = 0;
      }
    }
  }
  // An unsigned Exp-Golomb code (H.264's ue(v)).
  void PutUe(uint32_t V) {
    int n = 0;
    while ((uint64_t{V} + 1) >> (n + 1)) ++n;
    Put(0, n);
    Put(V + 1, n + 1);
  }
  // Bytes as they are (at a byte boundary).
  void Append(const std::string& Bytes) { fOut += Bytes; }
  // Whether the bits stand at a byte boundary.
  bool Aligned() const { return fBits == 0; }
  const std::string& Bytes() const { return fOut; }

 private:
  std::string fOut;
  uint32_t fAcc = 0;
  int fBits = 0;
};

}  // namespace testsupport
