// TIFF LZW coders (see tifflzw.h).
#include "imaging/formats/tiff/tifflzw.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/formats/tiff/bitreverse_p.h"

namespace ie {

namespace {

constexpr int32_t kClear = 256;
constexpr int32_t kEnd = 257;
constexpr int32_t kFirstFree = 258;
constexpr int32_t kTableSize = 4096;

// The decoder keeps the bytes it decoded since the oldest string the table
// still refers to: a string is the previous code's string, which stands in
// that window at a known place, plus one byte, so it is copied from there
// instead of walked code by code. The table defines every string exactly as
// the prefix walk does (including entries made after a clear code read as
// data, whose string is empty).
struct TLZWDecoder {
  const uint8_t* Data = nullptr;
  size_t Length = 0;
  bool Reverse = false;  // fill order 2: bytes bit-reversed as they are read
  // The bit reader: Acc holds AccBits unread bits from its top; In is the
  // next byte of Data to load.
  uint64_t Acc = 0;
  int32_t AccBits = 0;
  size_t In = 0;
  int32_t Width = 9;
  int32_t RowLen = 0;
  // The window: Buf[0] is byte Base of the decoded stream, Held the end of
  // what is decoded; the next row starts at RowStart.
  std::unique_ptr<uint8_t[]> Buf;
  size_t Capacity = 0;
  int64_t Base = 0, Held = 0, RowStart = 0;
  std::vector<uint8_t> Handout;  // rows handed out writable
  int32_t Prev = -1;
  int64_t PrevAt = 0;  // where the string of Prev was decoded
  int32_t Next = kFirstFree;
  bool Error = false;
  // The string table: where the entry's string but its last byte stands in
  // the stream, its last byte, its length and first byte.
  int64_t At[kTableSize];
  uint8_t Suffix[kTableSize];
  uint8_t First[kTableSize];
  uint16_t Len[kTableSize];

  // Bytes a copy may write beyond a string's end (see Row).
  static constexpr size_t kSlack = 16;

  TLZWDecoder() {
    std::memset(At, 0, sizeof(At));
    std::memset(Suffix, 0, sizeof(Suffix));
    std::memset(First, 0, sizeof(First));
    std::memset(Len, 0, sizeof(Len));
    for (int32_t i = 0; i < 256; ++i) {
      Suffix[i] = static_cast<uint8_t>(i);
      First[i] = static_cast<uint8_t>(i);
      Len[i] = 1;
    }
  }

  // Room for N more bytes and the copy slack; drops bytes that neither the
  // next row nor the table needs any more.
  void Reserve(size_t N) {
    const size_t used = static_cast<size_t>(Held - Base);
    if (used + N + kSlack <= Capacity) return;
    int64_t keep = RowStart;
    if (Prev >= 0) keep = std::min(keep, Next > kFirstFree ? At[kFirstFree] : PrevAt);
    const auto drop = static_cast<size_t>(std::max<int64_t>(keep - Base, 0));
    if (drop > 0 && used - drop + N + kSlack <= Capacity && drop >= used / 2) {
      std::memmove(Buf.get(), Buf.get() + drop, used - drop);
      Base += static_cast<int64_t>(drop);
      return;
    }
    size_t grown = std::max<size_t>({Capacity * 2, used - drop + N + kSlack, 4096});
    auto bigger = std::make_unique<uint8_t[]>(grown);
    if (used > drop) std::memcpy(bigger.get(), Buf.get() + drop, used - drop);
    Base += static_cast<int64_t>(drop);
    Buf = std::move(bigger);
    Capacity = grown;
  }

  // The next row, read-only, valid until the next call; nullptr on an
  // invalid code sequence.
  const uint8_t* Row() {
    const int64_t end = RowStart + RowLen;
    // No string is longer than the table, so the row and one more string
    // fit without further checks.
    if (Held < end) Reserve(static_cast<size_t>(end - Held) + kTableSize);
    // The state lives in locals while the row decodes: stores of bytes
    // could otherwise alias every member.
    uint8_t* const buf = Buf.get();
    const int64_t base = Base;
    uint8_t* out = buf + (Held - base);
    uint8_t* const stop = buf + (end - base);
    const uint8_t* const data = Data;
    const size_t length = Length;
    const bool reverse = Reverse;
    uint64_t acc = Acc;
    int32_t bits = AccBits;
    size_t in = In;
    int32_t width = Width;
    int32_t prev = Prev;
    uint8_t* prevOut = buf + (PrevAt - base);
    int32_t next = Next;
    bool failed = false;

    // The next code, or -1 when the data holds no whole code any more (the
    // bits stay unread).
    auto readCode = [&]() -> int32_t {
      if (bits < width) {
        if (!reverse && in + 8 <= length) {
          // Eight bytes at once; the whole bytes that fit are counted (the
          // bits loaded beyond them are the same bits the next load puts
          // there).
          uint64_t v;
          std::memcpy(&v, data + in, 8);
          v = __builtin_bswap64(v);
          acc |= v >> bits;
          in += static_cast<size_t>((63 - bits) >> 3);
          bits |= 56;
        } else {
          while (bits <= 56 && in < length) {
            uint8_t b = data[in++];
            if (reverse) b = IEReverseBits[b];
            acc |= static_cast<uint64_t>(b) << (56 - bits);
            bits += 8;
          }
          if (bits < width) return -1;
        }
      }
      const auto code = static_cast<int32_t>(acc >> (64 - width));
      acc <<= width;
      bits -= width;
      return code;
    };
    // Appends the string of Code.
    auto emit = [&](int32_t Code) {
      const size_t n = Len[Code];
      if (n == 1) {
        *out = Suffix[Code];
      } else if (n > 1) {
        // The first n - 1 bytes are the prefix's string, decoded earlier and
        // ending at or before out: copied in blocks of 16 (each block is
        // loaded before it is stored, and the blocks never overlap what they
        // read once a string is longer than one block; the slack takes what
        // a block writes beyond the string).
        const uint8_t* src = buf + (At[Code] - base);
        for (size_t i = 0; i < n - 1; i += 16) {
          uint8_t block[16];
          std::memcpy(block, src + i, 16);
          std::memcpy(out + i, block, 16);
        }
        out[n - 1] = Suffix[Code];
      }
      prevOut = out;
      out += n;
    };
    // Adds (string of prev, which stands at PrevAt) + Byte; false when the
    // table overflows.
    auto add = [&](const uint8_t* PrevAt, uint8_t Byte) {
      if (next >= kTableSize) return false;
      At[next] = base + (PrevAt - buf);
      Suffix[next] = Byte;
      First[next] = First[prev];
      Len[next] = static_cast<uint16_t>(Len[prev] + 1);
      ++next;
      if (next == 511)
        width = 10;
      else if (next == 1023)
        width = 11;
      else if (next == 2047)
        width = 12;
      return true;
    };

    while (out < stop) {
      int32_t code = readCode();
      if (code < 0 || code == kEnd) break;
      if (prev >= 0 && code < next && code != kClear) {
        // The common case: a known code.
        const uint8_t* prevAt = prevOut;
        emit(code);
        if (!add(prevAt, First[code])) {
          failed = true;
          break;
        }
        prev = code;
        continue;
      }
      if (code == kClear) {
        next = kFirstFree;
        width = 9;
        prev = -1;
        code = readCode();
        if (code < 0 || code == kEnd) break;
        if (code >= next) {
          failed = true;
          break;
        }
        emit(code);
        prev = code;
        continue;
      }
      if (prev < 0) {
        // The first code of a strip without a clear code: it has no
        // previous string, so it must be a single byte.
        if (code >= 256) {
          failed = true;
          break;
        }
        emit(code);
        prev = code;
        continue;
      }
      if (code > next) break;
      // code == next: the previous string plus its first byte.
      if (!add(prevOut, First[prev])) {
        failed = true;
        break;
      }
      emit(code);
      prev = code;
    }

    Acc = acc;
    AccBits = bits;
    In = in;
    Width = width;
    Prev = prev;
    PrevAt = base + (prevOut - buf);
    Next = next;
    Held = base + (out - buf);
    if (failed) {
      Error = true;
      return nullptr;
    }
    if (Held < end) {
      // Short data: the rest of the row is zero.
      std::memset(out, 0, static_cast<size_t>(end - Held));
      Held = end;
    }
    const uint8_t* row = buf + (RowStart - base);
    RowStart = end;
    return row;
  }
};

}  // namespace

void* IEBeginTIFFLZW(const uint8_t* CompBuf, size_t Length, int32_t LineSize, int32_t FillOrder) {
  auto* s = new TLZWDecoder;
  s->RowLen = LineSize > 0 ? LineSize : 0;
  s->Data = CompBuf;
  s->Length = CompBuf ? Length : 0;
  s->Reverse = FillOrder == 2;
  return s;
}

const uint8_t* IENextTIFFLZWRow(void* Id) {
  auto* s = static_cast<TLZWDecoder*>(Id);
  if (s == nullptr || s->Error) return nullptr;
  return s->Row();
}

void IEEndTIFFLZW(void* Id) { delete static_cast<TLZWDecoder*>(Id); }

uint8_t* IEDecompressTIFFLZW(uint8_t* CompBuf, int32_t LineSize, void*& Id, int32_t FillOrder) {
  (void)LineSize;
  (void)FillOrder;
  auto* s = static_cast<TLZWDecoder*>(Id);
  if (CompBuf == nullptr) {
    IEEndTIFFLZW(s);
    return nullptr;
  }
  const uint8_t* row = IENextTIFFLZWRow(s);
  if (row == nullptr) return nullptr;
  // The caller may write into the row; the window must stay as decoded.
  s->Handout.assign(row, row + s->RowLen);
  s->Handout.resize(static_cast<size_t>(s->RowLen) + 1);
  return s->Handout.data();
}

namespace {

constexpr int32_t kHashSize = 5003;
constexpr int32_t kHashShift = 4;

struct TLZWEncoder {
  plat::TStream* Stream = nullptr;
  uint32_t BitBuf = 0;
  int32_t BitCount = 0;
  int32_t Width = 9;
  int32_t MaxCode = 511;
  int32_t NextFree = kFirstFree;
  bool ClearPending = false;
  uint8_t Pending[256];
  int32_t PendingCount = 0;
  int32_t Current = -1;
  int32_t Keys[kHashSize];
  uint16_t Codes[kHashSize];

  TLZWEncoder() { ClearTable(); }

  void ClearTable() {
    for (int32_t& k : Keys) k = -1;
    NextFree = kFirstFree;
  }

  // A write the stream refuses raises (EWriteError with the stream's reason).
  void FlushPending() {
    const int32_t count = PendingCount;
    PendingCount = 0;
    if (count > 0) Stream->WriteBuffer(Pending, count);
  }

  void PutByte(uint8_t b) {
    Pending[PendingCount++] = b;
    if (PendingCount >= 254) FlushPending();
  }

  void Output(int32_t code) {
    BitBuf |= static_cast<uint32_t>(code) << (32 - Width - BitCount);
    BitCount += Width;
    while (BitCount >= 8) {
      PutByte(static_cast<uint8_t>(BitBuf >> 24));
      BitBuf <<= 8;
      BitCount -= 8;
    }
    if (NextFree > MaxCode - 1 || ClearPending) {
      if (ClearPending) {
        Width = 9;
        MaxCode = 511;
        ClearPending = false;
      } else if (Width < 12) {
        ++Width;
        MaxCode = Width == 12 ? 4095 : (1 << Width) - 1;
      }
    }
  }

  void Compress(const uint8_t* In, int32_t Count) {
    for (int32_t i = 0; i < Count; ++i) {
      int32_t c = In[i];
      if (Current < 0) {
        Current = c;
        continue;
      }
      int32_t key = (c << 12) + Current;
      int32_t slot = (c << kHashShift) ^ Current;
      if (Keys[slot] == key) {
        Current = Codes[slot];
        continue;
      }
      if (Keys[slot] >= 0) {
        int32_t d = slot == 0 ? 1 : kHashSize - slot;
        bool found = false;
        do {
          slot -= d;
          if (slot < 0) slot += kHashSize;
          if (Keys[slot] == key) {
            found = true;
            break;
          }
        } while (Keys[slot] >= 0);
        if (found) {
          Current = Codes[slot];
          continue;
        }
      }
      Output(Current);
      Current = c;
      if (NextFree < 4094) {
        Codes[slot] = static_cast<uint16_t>(NextFree++);
        Keys[slot] = key;
      } else {
        ClearTable();
        ClearPending = true;
        Output(kClear);
      }
    }
  }

  void Finish() {
    if (Current >= 0) Output(Current);
    Output(kEnd);
    if (BitCount > 0) PutByte(static_cast<uint8_t>(BitBuf >> 24));
    BitBuf = 0;
    BitCount = 0;
    FlushPending();
  }
};

}  // namespace

void IECompressTIFFLZW(uint8_t* InData, int32_t InputLen, plat::TStream* OutStream, void*& Id) {
  auto* s = static_cast<TLZWEncoder*>(Id);
  if (InData == nullptr) {
    // The state goes whether or not the last bytes could be written.
    const std::unique_ptr<TLZWEncoder> done(s);
    Id = nullptr;
    if (done) done->Finish();
    return;
  }
  const bool first = s == nullptr;
  if (first) {
    s = new TLZWEncoder;
    s->Stream = OutStream;
    Id = s;
  }
  try {
    if (first) s->Output(kClear);
    s->Compress(InData, InputLen);
  } catch (...) {
    // A write that failed ends the strip: the state is freed.
    delete s;
    Id = nullptr;
    throw;
  }
}

}  // namespace ie
