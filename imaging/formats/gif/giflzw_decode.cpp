// The GIF LZW decoder. The block's sub-blocks are gathered into one buffer
// first; codes are then read from a 64-bit bit buffer. The output is linear
// (the frame's rows in coding order), so each table entry is kept as the
// place in the output where its string was written and its length: a code's
// string is copied from there, never walked back along a prefix chain.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/formats/gif/giflzw.h"

namespace ie {

namespace {

constexpr int32_t kMaxCodes = 4096;

enum class TDecodeResult { Done, Rejected };

// Reads codes LSB first from Size bytes (at least 8 readable zero bytes
// follow them).
class TCodeReader {
 public:
  TCodeReader(const uint8_t* Data, size_t Size) : fP(Data), fEnd(Data + Size), fBitsLeft(uint64_t{Size} * 8) {}
  // False when fewer than Width bits are left.
  bool Get(int32_t Width, int32_t& Code) {
    if (fBitsLeft < static_cast<uint64_t>(Width)) return false;
    if (fCount < Width) {
      uint64_t word;
      std::memcpy(&word, fP, 8);
      fBuf |= word << fCount;
      const int32_t take = (63 - fCount) >> 3;
      fP += take;
      fCount += take * 8;
    }
    Code = static_cast<int32_t>(fBuf & ((1u << Width) - 1));
    fBuf >>= Width;
    fCount -= Width;
    fBitsLeft -= static_cast<uint64_t>(Width);
    return true;
  }
  // Whole bytes of data not yet read.
  bool BytesLeft() const { return fBitsLeft >= 8; }
  const uint8_t* End() const { return fEnd; }

 private:
  const uint8_t* fP;
  const uint8_t* fEnd;
  uint64_t fBuf = 0;
  int32_t fCount = 0;
  uint64_t fBitsLeft;
};

// Decodes into Out (Total bytes, linear). Written is the number of bytes
// written; Touched the end of what fast copies may have touched.
TDecodeResult Decode(const uint8_t* Data, size_t Size, int32_t CodeSize, uint8_t* Out, int64_t Total,
                     int64_t& Written, int64_t& Touched) {
  const int32_t clear = 1 << CodeSize, eoi = clear + 1;
  int32_t width = CodeSize + 1, next = eoi + 1, limit = 1 << width;
  // Where each table string lies in the output, and its length.
  int64_t pos[kMaxCodes];
  int32_t len[kMaxCodes];
  bool havePrev = false, justCleared = false;
  int64_t prevPos = 0;
  int32_t prevLen = 0;
  int64_t op = 0;
  Touched = 0;
  TCodeReader in(Data, Size);
  auto finish = [&](TDecodeResult r) {
    Written = op;
    return r;
  };
  for (;;) {
    int32_t code;
    if (op >= Total || !in.Get(width, code)) return finish(TDecodeResult::Done);
    if (code == clear) {
      width = CodeSize + 1;
      next = eoi + 1;
      limit = 1 << width;
      havePrev = false;
      justCleared = true;
      continue;
    }
    if (code == eoi) {
      // An end code right after a clear code, with data left, is refused.
      if (justCleared && in.BytesLeft()) return finish(TDecodeResult::Rejected);
      return finish(TDecodeResult::Done);
    }
    justCleared = false;
    const int64_t at = op;
    if (!havePrev) {
      // The first code after a clear code (or of the data): a literal; a code
      // beyond the literals stands for 0.
      Out[op++] = static_cast<uint8_t>(code >= next ? 0 : code);
      havePrev = true;
      prevPos = at;
      prevLen = 1;
      continue;
    }
    int32_t curLen;
    if (code < clear) {
      Out[op++] = static_cast<uint8_t>(code);
      curLen = 1;
    } else if (code < next) {
      curLen = len[code];
      const int64_t room = Total - op;
      const uint8_t* src = Out + pos[code];
      if (curLen <= 16 && room >= 16) {
        // The source ends before op: a 16-byte copy may take bytes written
        // after it, which later strings overwrite.
        uint8_t tmp[16];
        std::memcpy(tmp, src, 16);
        std::memcpy(Out + op, tmp, 16);
        Touched = std::max(Touched, op + 16);
      } else {
        std::memcpy(Out + op, src, static_cast<size_t>(std::min<int64_t>(curLen, room)));
      }
      op += std::min<int64_t>(curLen, room);
    } else if (code == next && next < kMaxCodes) {
      // The string of the previous code and its own first byte.
      curLen = prevLen + 1;
      const int64_t n = std::min<int64_t>(curLen, Total - op);
      const int64_t copy = std::min<int64_t>(prevLen, n);
      std::memcpy(Out + op, Out + prevPos, static_cast<size_t>(copy));
      if (n > copy) Out[op + copy] = Out[prevPos];
      op += n;
    } else {
      return finish(TDecodeResult::Rejected);
    }
    // The new entry: the previous string and the first byte of this one,
    // which lies right after it in the output. A full table takes none.
    if (next < kMaxCodes) {
      pos[next] = prevPos;
      len[next] = prevLen + 1;
      ++next;
      if (next >= limit && width < 12) {
        limit <<= 1;
        ++width;
      }
    }
    prevPos = at;
    prevLen = curLen;
  }
}

// Interlaced rows in coding order: 0, 8, 16 ...; 4, 12 ...; 2, 6 ...; 1, 3 ...
template <class F>
void ForInterlacedRows(int32_t Height, F&& Row) {
  static constexpr int32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  int32_t n = 0;
  for (int32_t pass = 0; pass < 4; ++pass)
    for (int32_t y = kStart[pass]; y < Height; y += kStep[pass]) Row(n++, y);
}

}  // namespace

namespace {

// Decodes Size code bytes followed by at least 8 readable bytes.
bool DecodePadded(const uint8_t* Data, size_t Size, int32_t CodeSize, int32_t Height, int32_t Width,
                  bool Interlaced, uint8_t* FData) {
  if (CodeSize < 2 || CodeSize > 9 || Width <= 0 || Height <= 0) return false;
  const int64_t total = int64_t{Width} * Height;
  std::vector<uint8_t> linear;
  uint8_t* out = FData;
  if (Interlaced) {
    linear.assign(static_cast<size_t>(total), 0);
    out = linear.data();
  }
  int64_t written = 0, touched = 0;
  const TDecodeResult r = Decode(Data, Size, CodeSize, out, total, written, touched);
  // Bytes a fast copy wrote past the end of the decoded pixels go back to 0.
  if (touched > written) std::memset(out + written, 0, static_cast<size_t>(std::min(touched, total) - written));
  if (Interlaced) {
    ForInterlacedRows(Height, [&](int32_t n, int32_t y) {
      const int64_t from = int64_t{n} * Width;
      if (from >= written) return;
      std::memcpy(FData + int64_t{y} * Width, out + from, static_cast<size_t>(std::min<int64_t>(Width, written - from)));
    });
  }
  return r == TDecodeResult::Done;
}

// The code bytes of the sub-blocks at the stream's position, up to the zero
// length byte or the end of the stream, followed by 8 zero bytes.
std::vector<uint8_t> GatherSubBlocks(plat::TStream* Stream) {
  std::vector<uint8_t> data;
  if (auto* mem = dynamic_cast<plat::TCustomMemoryStream*>(Stream); mem != nullptr && mem->Memory() != nullptr) {
    // In memory: measure first, then copy once.
    const auto* p = static_cast<const uint8_t*>(mem->Memory());
    const int64_t size = mem->Size();
    int64_t pos = mem->Position(), total = 0;
    for (int64_t at = pos; at < size && p[at] != 0; at += 1 + p[at]) total += std::min<int64_t>(p[at], size - at - 1);
    data.resize(static_cast<size_t>(total) + 8);
    size_t got = 0;
    for (; pos < size && p[pos] != 0; pos += 1 + p[pos]) {
      const int64_t n = std::min<int64_t>(p[pos], size - pos - 1);
      std::memcpy(data.data() + got, p + pos + 1, static_cast<size_t>(n));
      got += static_cast<size_t>(n);
    }
    mem->SetPosition(std::min(pos + 1, size));
    data.resize(got);
    return data;
  }
  for (;;) {
    uint8_t n = 0;
    if (Stream->Read(&n, 1) != 1 || n == 0) break;
    const size_t at = data.size();
    data.resize(at + n);
    const int64_t got = Stream->Read(data.data() + at, n);
    data.resize(at + static_cast<size_t>(std::max<int64_t>(0, got)));
    if (got < n) break;
  }
  return data;
}

}  // namespace

bool IEDecodeGIFLZWCodes(const uint8_t* Data, size_t Size, int32_t CodeSize, int32_t Height, int32_t Width,
                         bool Interlaced, uint8_t* FData) {
  std::vector<uint8_t> padded(Size + 8, 0);
  if (Size) std::memcpy(padded.data(), Data, Size);
  return DecodePadded(padded.data(), Size, CodeSize, Height, Width, Interlaced, FData);
}

void IEDecompressGIFLZW(plat::TStream* Stream, int32_t Height, int32_t Width, bool Interlaced, char* FData) {
  const int64_t start = Stream->Position();
  uint8_t codeSize = 0;
  if (Stream->Read(&codeSize, 1) != 1 || codeSize < 2 || codeSize > 9) {
    Stream->SetPosition(start);
    return;
  }
  // A block cut by the end of the stream gives what is there.
  std::vector<uint8_t> data = GatherSubBlocks(Stream);
  const size_t size = data.size();
  if (size == 0) return;
  data.resize(size + 8, 0);
  if (!DecodePadded(data.data(), size, codeSize, Height, Width, Interlaced, reinterpret_cast<uint8_t*>(FData)))
    Stream->SetPosition(start);
}

}  // namespace ie
