// The two GIF encoders: the string-table LZW encoder and the run-length
// encoder. Both collect the code bytes in memory and write the block (code
// size, sub-blocks, zero byte) with one write at the end; stream errors
// propagate.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/formats/gif/giflzw.h"

namespace ie {

namespace {

// Codes packed least significant bit first.
class TBitWriter {
 public:
  // Code must fit in Width bits, or its high bits would be ORed into the next code. Fewer than 8
  // bits stay pending between calls: codes 4 and 1 at width 3 leave 4 | 1 << 3 = 12 with 6 bits
  // pending.
  void Put(int32_t Code, int32_t Width) {
    fAcc |= static_cast<uint64_t>(Code) << fCount;
    fCount += Width;
    while (fCount >= 8) {
      fBytes.push_back(static_cast<uint8_t>(fAcc));
      fAcc >>= 8;
      fCount -= 8;
    }
  }
  void Flush() {
    if (fCount > 0) fBytes.push_back(static_cast<uint8_t>(fAcc));
    fAcc = 0;
    fCount = 0;
  }
  const std::vector<uint8_t>& Bytes() const { return fBytes; }

 private:
  std::vector<uint8_t> fBytes;
  uint64_t fAcc = 0;
  int32_t fCount = 0;
};

// Writes the block: code size, the bytes in sub-blocks of Packet bytes, 0.
void WriteBlock(plat::TStream* Stream, int32_t CodeSize, const std::vector<uint8_t>& Bytes, size_t Packet) {
  std::vector<uint8_t> out;
  // The 3 covers the code size, the final zero and the length byte of a short last sub-block.
  out.reserve(Bytes.size() + Bytes.size() / Packet + 3);
  out.push_back(static_cast<uint8_t>(CodeSize));
  for (size_t at = 0; at < Bytes.size(); at += Packet) {
    const size_t n = std::min(Packet, Bytes.size() - at);
    // The length is a single byte, so Packet has to be 1 to 255.
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), Bytes.begin() + static_cast<std::ptrdiff_t>(at),
               Bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  out.push_back(0);
  Stream->WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
}

// Calls Pixel(value) for every pixel in coding order (interlaced: the four
// passes), masked to the code size's literals.
template <class F>
void ForPixels(const uint8_t* Data, int32_t Height, int32_t Width, bool Interlaced, int32_t CodeSize, F&& Pixel) {
  // Without the mask a pixel value too large for the code size could be read as the clear or end
  // code, which directly follow the literals.
  const uint8_t mask = static_cast<uint8_t>((1 << CodeSize) - 1);
  auto row = [&](int32_t y) {
    const uint8_t* p = Data + int64_t{y} * Width;
    for (int32_t x = 0; x < Width; ++x) Pixel(static_cast<int32_t>(p[x] & mask));
  };
  if (!Interlaced) {
    for (int32_t y = 0; y < Height; ++y) row(y);
    return;
  }
  // Ten rows come out as 0 8, then 4, then 2 6, then 1 3 5 7 9.
  static constexpr int32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  for (int32_t pass = 0; pass < 4; ++pass)
    for (int32_t y = kStart[pass]; y < Height; y += kStep[pass]) row(y);
}

int32_t CodeSizeOf(int32_t BitsPerPixel) { return std::clamp(BitsPerPixel, 2, 8); }

// --- The run-length encoder -----------------------------------------------------------

class TRLEEncoder {
 public:
  explicit TRLEEncoder(int32_t CodeSize)
      : fB0(CodeSize + 1),
        fC(1 << CodeSize),
        fE(fC + 1),
        fR(fC + 2),
        fK0(fB0 <= 3 ? 9 : fC - 2),
        fM(4096 - (fC + 3)) {
    // The width is still 0 here, so the reset has to come before the first clear code is put.
    ClearReset();
    fOut.Put(fC, fW);
  }

  void Pixel(int32_t v) {
    // Flush codes the old run from fP, so it must run before fP takes the new value.
    if (fRun > 0 && v != fP) Flush();
    if (fRun > 0) {
      ++fRun;
    } else {
      fP = v;
      fRun = 1;
    }
  }

  const std::vector<uint8_t>& Finish() {
    if (fRun > 0) Flush();
    fOut.Put(fE, fW);
    fOut.Flush();
    return fOut.Bytes();
  }

 private:
  void ClearReset() {
    fW = fB0;
    // A decoder adds no entry for the first code after a clear, so after n codes its next free
    // code is fC + 1 + n. At n = fC - 1 that reaches 2 * fC, which needs one more bit.
    fBump = fC - 1;
    fK = fK0;
    fN = 0;
    fTm = 0;
    fJ = true;
  }
  void OutClear() {
    fOut.Put(fC, fW);
    ClearReset();
  }
  void Plain(int32_t Code) {
    fJ = false;
    fOut.Put(Code, fW);
    ++fN;
    if (fN >= fBump) {
      ++fW;
      fBump += 1 << (fW - 1);
    }
    // fK is never above fM, so the clear comes before the width could pass 12 bits.
    if (fN >= fK) OutClear();
  }
  void ResetClear() {
    fK = fK0;
    if (fN >= fK) OutClear();
  }

  // Codes a run of Count pixels right after a clear costs with a table of
  // up to NRep run codes.
  static int64_t Tri(int64_t Count, int64_t NRep) {
    const int64_t per = NRep * (NRep + 1) / 2;
    int64_t cost = 0;
    while (Count >= per) {
      cost += NRep;
      Count -= per;
    }
    if (Count > 0) {
      // Finds the smallest k with 1 + 2 + ... + k >= Count, starting near the root: Count 10
      // starts at 3 and ends at 4.
      int64_t k = ISqrt(Count);
      while (k > 0 && k * (k + 1) >= 2 * Count) --k;
      while (k * (k + 1) < 2 * Count) ++k;
      cost += k;
    }
    return cost;
  }
  static int64_t ISqrt(int64_t x) {
    if (x < 2) return x;
    // The seed is a power of two not below the root, so Newton's steps fall until they reach the
    // floor: for 10 it goes 4, 3.
    int64_t r = 1;
    for (int64_t v = x; v > 0; v >>= 2) r <<= 1;
    for (;;) {
      const int64_t n = (r * r + x) / (2 * r);
      if (n >= r) return r;
      r = n;
    }
  }

  // A run of Count pixels coded as runs of growing length from a cleared
  // table: p, then codes for 2, 3 ... pixels, each the decoder's next code.
  void FromClear(int64_t Count) {
    // Lets the table grow to its full size during the run; ResetClear restores the lower limit and
    // clears if the count is already past it.
    fK = fM;
    fTp = fP;
    int32_t k = 1;
    while (Count > 0) {
      if (k == 1) {
        fTm = 1;
        Plain(fP);
        Count -= 1;
      } else if (Count >= k) {
        // Set before Plain, because a clear inside Plain must leave fTm at 0. A run of 10 goes out
        // as 1 + 2 + 3 + 4 pixels: fP, fR, fR + 1, fR + 2.
        fTm = k;
        Plain(fR + k - 2);
        Count -= k;
      } else if (Count == 1) {
        ++fTm;
        Plain(fP);
        Count = 0;
      } else {
        // The shorter last code still makes the decoder add an entry one pixel longer than the
        // previous code's run.
        ++fTm;
        Plain(fR + static_cast<int32_t>(Count) - 2);
        Count = 0;
      }
      // fN is 0 only if Plain has just cleared, and then the growth starts over from a literal.
      k = fN == 0 ? 1 : k + 1;
    }
    ResetClear();
  }

  void ClearOrRep(int64_t Count) {
    // Costs are counted in codes, the clear included: 5 pixels take 1 + 3 = 4 and clear, 4 pixels
    // take 1 + 3 = 4 and stay literals.
    if (1 + Tri(Count, fM) < Count) {
      OutClear();
      FromClear(Count);
    } else {
      for (int64_t i = 0; i < Count; ++i) Plain(fP);
    }
  }

  // Needs fTm >= 2 and fTp == fP, which Flush checks. With fTm 4, a run of 11 becomes two codes
  // for 4 pixels and one for 3.
  void WithTable(int64_t Count) {
    int64_t reps = Count / fTm, left = Count % fTm, extra = left > 0 ? 1 : 0;
    // The codes would pass the limit, so reps stops where Plain clears and the rest is costed as a
    // fresh start.
    if (fN + reps + extra > fM) {
      reps = fM - fN;
      left = Count - reps * fTm;
      extra = 1 + Tri(left, fM);
    }
    if (1 + Tri(Count, fM) < reps + extra) {
      OutClear();
      FromClear(Count);
      return;
    }
    fK = fM;
    for (int64_t i = 0; i < reps; ++i) Plain(fR + fTm - 2);
    if (left > 0) {
      // The last repeat cleared the table, so the run codes no longer exist.
      if (fJ)
        FromClear(left);
      else if (left == 1)
        Plain(fP);
      else
        Plain(fR + static_cast<int32_t>(left) - 2);
    }
    ResetClear();
  }

  void Flush() {
    if (fRun == 1)
      Plain(fP);
    else if (fJ)
      FromClear(fRun);
    else if (fTm < 2 || fTp != fP)
      ClearOrRep(fRun);
    else
      WithTable(fRun);
    fRun = 0;
  }

  // Members initialize in this order, and the later ones are computed from fB0 and fC.
  const int32_t fB0, fC, fE, fR, fK0, fM;
  TBitWriter fOut;
  int32_t fW = 0, fBump = 0, fK = 0, fN = 0, fTm = 0;
  bool fJ = true;
  int32_t fP = 0, fTp = 0;
  int64_t fRun = 0;
};

// --- The string-table encoder ---------------------------------------------------------

class TLZWEncoder {
 public:
  explicit TLZWEncoder(int32_t CodeSize)
      : fB0(CodeSize + 1), fC(1 << CodeSize), fE(fC + 1), fFree(fC + 2), fW(fB0), fMaxCode((1 << fB0) - 1) {
    // Empty slots are -1 because 0 is a valid key: pixel 0 after string 0.
    std::fill(std::begin(fHash), std::end(fHash), -1);
    Output(fC);
  }

  void Pixel(int32_t c) {
    if (!fStarted) {
      fEnt = c;
      fStarted = true;
      return;
    }
    // String codes stay below 4096, so 12 bits keep each pair's key unique.
    const int32_t key = (c << 12) + fEnt;
    int32_t i = (c << 4) ^ fEnt;
    if (fHash[i] == key) {
      fEnt = fCodes[i];
      return;
    }
    if (fHash[i] >= 0) {
      // The table size is prime, so the probe can reach every slot, and with fewer than 4096
      // entries it ends at an empty one, where the new string goes.
      const int32_t d = i == 0 ? 1 : kHSize - i;
      do {
        i -= d;
        if (i < 0) i += kHSize;
        if (fHash[i] == key) {
          fEnt = fCodes[i];
          return;
        }
      } while (fHash[i] >= 0);
    }
    Output(fEnt);
    fEnt = c;
    if (fFree < 4096) {
      fCodes[i] = static_cast<uint16_t>(fFree++);
      fHash[i] = key;
    } else {
      std::fill(std::begin(fHash), std::end(fHash), -1);
      fFree = fC + 2;
      // The flag makes Output write the clear code at the old width and only then return to the
      // starting width.
      fClearFlag = true;
      Output(fC);
    }
  }

  const std::vector<uint8_t>& Finish() {
    // The pending string is written here; with no pixels there is none, and only the clear and end
    // codes go out.
    if (fStarted) Output(fEnt);
    Output(fE);
    fOut.Flush();
    return fOut.Bytes();
  }

 private:
  static constexpr int32_t kHSize = 5003;

  void Output(int32_t Code) {
    fOut.Put(Code, fW);
    // Checked before Pixel adds its entry, since the decoder lags one behind. At code size 2 the
    // third code after a clear sees fFree 8 > 7 and widens to 4 bits.
    if (fFree > fMaxCode || fClearFlag) {
      if (fClearFlag) {
        fW = fB0;
        fMaxCode = (1 << fW) - 1;
        fClearFlag = false;
      } else {
        ++fW;
        // fFree stops at 4096, so this limit keeps the width from passing 12.
        fMaxCode = fW == 12 ? 4096 : (1 << fW) - 1;
      }
    }
  }

  const int32_t fB0, fC, fE;
  int32_t fFree, fW, fMaxCode;
  bool fClearFlag = false, fStarted = false;
  int32_t fEnt = 0;
  int32_t fHash[kHSize];
  uint16_t fCodes[kHSize] = {};
  TBitWriter fOut;
};

}  // namespace

// FData holds one byte per pixel, in rows of Width bytes without padding. An image without pixels
// at code size 2 gives the bytes 2, 1, 44, 0.
void IECompressGIFRLE(plat::TStream* Stream, int32_t Height, int32_t Width, bool Interlaced, char* FData,
                      int32_t BitsPerPixel) {
  const int32_t s = CodeSizeOf(BitsPerPixel);
  TRLEEncoder enc(s);
  ForPixels(reinterpret_cast<const uint8_t*>(FData), Height, Width, Interlaced, s,
            [&](int32_t v) { enc.Pixel(v); });
  WriteBlock(Stream, s, enc.Finish(), 255);
}

void IECompressGIFLZW(plat::TStream* Stream, int32_t Height, int32_t Width, bool Interlaced, char* FData,
                      int32_t BitsPerPixel) {
  const int32_t s = CodeSizeOf(BitsPerPixel);
  // On the heap, as the hash and code tables take about 30 KB.
  auto enc = std::make_unique<TLZWEncoder>(s);
  ForPixels(reinterpret_cast<const uint8_t*>(FData), Height, Width, Interlaced, s,
            [&](int32_t v) { enc->Pixel(v); });
  WriteBlock(Stream, s, enc->Finish(), 254);
}

}  // namespace ie
