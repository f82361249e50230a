// TIFF LZW coders (see tifflzw.h).
#include "imaging/formats/tiff/tifflzw.h"

#include <cstring>
#include <vector>

#include "imaging/formats/tiff/bitreverse_p.h"

namespace ie {

namespace {

constexpr int32_t kClear = 256;
constexpr int32_t kEnd = 257;
constexpr int32_t kFirstFree = 258;
constexpr int32_t kTableSize = 4096;

struct TLZWDecoder {
  const uint8_t* Data = nullptr;
  size_t Length = 0;
  std::vector<uint8_t> Reversed;  // the data with bit-reversed bytes (fill order 2)
  uint64_t BitPos = 0;
  int32_t Width = 9;
  int32_t RowLen = 0;
  std::vector<uint8_t> Out;  // decoded bytes not yet handed out
  size_t Held = 0;           // bytes of Out that are decoded
  size_t Handed = 0;         // bytes of Out handed out with the last row
  int32_t Prev = -1;
  int32_t Next = kFirstFree;
  bool Error = false;
  // The string table: each entry is its prefix code and last byte, its
  // length and first byte.
  uint16_t Prefix[kTableSize];
  uint8_t Suffix[kTableSize];
  uint8_t First[kTableSize];
  uint16_t Len[kTableSize];

  TLZWDecoder() {
    std::memset(Prefix, 0, sizeof(Prefix));
    std::memset(Suffix, 0, sizeof(Suffix));
    std::memset(First, 0, sizeof(First));
    std::memset(Len, 0, sizeof(Len));
    for (int32_t i = 0; i < 256; ++i) {
      Prefix[i] = 0;
      Suffix[i] = static_cast<uint8_t>(i);
      First[i] = static_cast<uint8_t>(i);
      Len[i] = 1;
    }
  }

  // The next code, or -1 when the data holds no whole code any more.
  int32_t ReadCode() {
    if (BitPos + static_cast<uint64_t>(Width) > static_cast<uint64_t>(Length) * 8) return -1;
    size_t byte = static_cast<size_t>(BitPos >> 3);
    uint32_t v = 0;
    for (size_t i = 0; i < 3; ++i) v = (v << 8) | (byte + i < Length ? Data[byte + i] : 0u);
    v <<= 8;
    v <<= (BitPos & 7);
    BitPos += static_cast<uint64_t>(Width);
    return static_cast<int32_t>(v >> (32 - Width));
  }

  void Reserve(size_t n) {
    if (Held + n > Out.size()) Out.resize(Held + n + 1024);
  }

  void Emit(int32_t code) {
    size_t n = Len[code];
    Reserve(n);
    uint8_t* p = Out.data() + Held + n;
    int32_t c = code;
    for (size_t i = 0; i < n; ++i, c = Prefix[c]) *--p = Suffix[c];
    Held += n;
  }

  // Adds (string of Prev) + Byte; false when the table overflows.
  bool Add(uint8_t Byte) {
    if (Next >= kTableSize) return false;
    Prefix[Next] = static_cast<uint16_t>(Prev);
    Suffix[Next] = Byte;
    First[Next] = First[Prev];
    Len[Next] = static_cast<uint16_t>(Len[Prev] + 1);
    ++Next;
    if (Next == 511) Width = 10;
    else if (Next == 1023)
      Width = 11;
    else if (Next == 2047)
      Width = 12;
    return true;
  }

  uint8_t* Row() {
    // Bytes beyond the previous row move to the front.
    if (Handed > 0) {
      std::memmove(Out.data(), Out.data() + Handed, Held - Handed);
      Held -= Handed;
      Handed = 0;
    }
    while (Held < static_cast<size_t>(RowLen)) {
      int32_t code = ReadCode();
      if (code < 0 || code == kEnd) break;
      if (code == kClear) {
        Next = kFirstFree;
        Width = 9;
        Prev = -1;
        code = ReadCode();
        if (code < 0 || code == kEnd) break;
        if (code >= Next) return Fail();
        Emit(code);
        Prev = code;
        continue;
      }
      if (Prev < 0) {
        // The first code of a strip without a clear code: it has no
        // previous string, so it must be a single byte.
        if (code >= 256) return Fail();
        Emit(code);
        Prev = code;
        continue;
      }
      if (code > Next) break;
      if (code == Next) {
        if (!Add(First[Prev])) return Fail();
        Emit(code);
      } else {
        Emit(code);
        if (!Add(First[code])) return Fail();
      }
      Prev = code;
    }
    Reserve(0);
    if (Held < static_cast<size_t>(RowLen)) {
      // Short data: the rest of the row is zero.
      Reserve(static_cast<size_t>(RowLen) - Held);
      std::memset(Out.data() + Held, 0, static_cast<size_t>(RowLen) - Held);
      Held = static_cast<size_t>(RowLen);
    }
    Handed = static_cast<size_t>(RowLen);
    return Out.data();
  }

  uint8_t* Fail() {
    Error = true;
    return nullptr;
  }
};

}  // namespace

void* IEBeginTIFFLZW(const uint8_t* CompBuf, size_t Length, int32_t LineSize, int32_t FillOrder) {
  auto* s = new TLZWDecoder;
  s->RowLen = LineSize > 0 ? LineSize : 0;
  s->Out.resize(static_cast<size_t>(s->RowLen) + 1);
  if (FillOrder == 2) {
    s->Reversed.resize(Length);
    for (size_t i = 0; i < Length; ++i) s->Reversed[i] = IEReverseBits[CompBuf[i]];
    s->Data = s->Reversed.data();
  } else {
    s->Data = CompBuf;
  }
  s->Length = CompBuf ? Length : 0;
  return s;
}

uint8_t* IEDecompressTIFFLZW(uint8_t* CompBuf, int32_t LineSize, void*& Id, int32_t FillOrder) {
  (void)LineSize;
  (void)FillOrder;
  auto* s = static_cast<TLZWDecoder*>(Id);
  if (CompBuf == nullptr) {
    delete s;
    return nullptr;
  }
  if (s == nullptr || s->Error) return nullptr;
  return s->Row();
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

  void FlushPending() {
    if (PendingCount > 0) Stream->Write(Pending, PendingCount);
    PendingCount = 0;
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
    if (s) {
      s->Finish();
      delete s;
    }
    return;
  }
  if (s == nullptr) {
    s = new TLZWEncoder;
    s->Stream = OutStream;
    Id = s;
    s->Output(kClear);
  }
  s->Compress(InData, InputLen);
}

}  // namespace ie
