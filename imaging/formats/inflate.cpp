// Deflate decoding (raw, or in the zlib wrapper) from one buffer into
// another.
//
// Bits are read through a 64-bit buffer refilled a word at a time; codes are
// decoded by tables (11 bits first for literals and lengths, 8 for
// distances, with subtables for longer codes). A fast loop runs while the
// input holds at least kFastIn bytes and the output has kFastOut bytes of
// room: it refills without bounds checks and copies matches by words, writing
// a few bytes past a match's end that the next symbols overwrite. Near either
// end a careful loop decodes one symbol at a time: past the input's end it
// reads zero bits and counts them (a step that used any of them finds the
// input truncated), and it copies matches byte by byte, cut at the output's
// end.
//
// What stops the decoder, and in which order the checks come, follows zlib's
// inflate in a single call: an error counts only once the bits it rests on
// are there; a step that needs a byte of output stops when there is no room,
// after its symbol (and a match's distance code) has been read, but before a
// match's distance is compared with the output written.
#include "imaging/formats/inflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace ie {

namespace {

// A table entry, 32 bits:
//   bits 0-4   the bits a symbol takes: its code and the extra bits after
//              it (a link: the first level's bits);
//   bits 5-7   a link's subtable bits (0 otherwise, so that the entry's low
//              6 bits are the bits to drop);
//   bits 8-11  the code's length;
//   bits 12-16 the kind below;
//   bits 17-31 the literal, length base, distance base, code-length symbol,
//              or a link's subtable offset.
constexpr uint32_t kLiteral = 1u << 12, kBase = 1u << 13, kEndOfBlock = 1u << 14, kLink = 1u << 15, kInvalid = 1u << 16;
constexpr int kValueShift = 17;

constexpr uint32_t MakeEntry(uint32_t Kind, unsigned CodeLen, unsigned Extra, uint32_t Value) {
  return (CodeLen + Extra) | CodeLen << 8 | Kind | Value << kValueShift;
}

// A code no symbol has (an incomplete or empty set): one bit long, as zlib
// reads it.
constexpr uint32_t kMissingCode = MakeEntry(kInvalid, 1, 0, 0);

constexpr int kMaxCodeBits = 15;
constexpr int kLitBits = 11, kDistBits = 8, kCodeLenBits = 7;
// First level, then at most one subtable per code longer than it.
constexpr size_t kLitEntries = (size_t{1} << kLitBits) + 288 * (size_t{1} << (kMaxCodeBits - kLitBits));
constexpr size_t kDistEntries = (size_t{1} << kDistBits) + 32 * (size_t{1} << (kMaxCodeBits - kDistBits));
constexpr size_t kCodeLenEntries = size_t{1} << kCodeLenBits;

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block's header gives the code-length code's
// lengths.
constexpr uint8_t kCodeLenOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

constexpr std::array<uint8_t, 256> kReversed = [] {
  std::array<uint8_t, 256> r{};
  for (unsigned i = 0; i < 256; ++i)
    for (unsigned b = 0; b < 8; ++b)
      if (i & (1u << b)) r[i] = static_cast<uint8_t>(r[i] | (0x80u >> b));
  return r;
}();

// The Len low bits of Code in reverse order (codes are stored from their
// most significant bit on; the bit buffer gives the first bit lowest).
uint32_t Reverse(uint32_t Code, int Len) {
  const uint32_t r = (uint32_t{kReversed[Code & 0xFF]} << 8) | kReversed[(Code >> 8) & 0xFF];
  return r >> (16 - Len);
}

uint32_t LitLenEntry(unsigned Sym, unsigned Len) {
  if (Sym < 256) return MakeEntry(kLiteral, Len, 0, Sym);
  if (Sym == 256) return MakeEntry(kEndOfBlock, Len, 0, 0);
  if (Sym < 286) return MakeEntry(kBase, Len, kLengthExtra[Sym - 257], kLengthBase[Sym - 257]);
  return MakeEntry(kInvalid, Len, 0, 0);  // 286 and 287: only the fixed code has them
}

uint32_t DistEntry(unsigned Sym, unsigned Len) {
  if (Sym < 30) return MakeEntry(kBase, Len, kDistExtra[Sym], kDistBase[Sym]);
  return MakeEntry(kInvalid, Len, 0, 0);  // 30 and 31: only the fixed code has them
}

uint32_t CodeLenEntry(unsigned Sym, unsigned Len) {
  const unsigned extra = Sym == 16 ? 2 : Sym == 17 ? 3 : Sym == 18 ? 7 : 0;
  return MakeEntry(kLiteral, Len, extra, Sym);
}

// Builds the decoding table of the canonical code given by N code lengths
// (0: the symbol is not used), Bits bits at the first level. False for
// lengths the format does not allow: over-subscribed, or incomplete other
// than a lone one-bit code (or, MustBeComplete, incomplete at all). A set
// with no code at all gives a table of missing codes, as zlib's does.
template <uint32_t (*Make)(unsigned, unsigned)>
bool BuildTable(const uint8_t* Lens, unsigned N, int Bits, bool MustBeComplete, uint32_t* T) {
  unsigned count[kMaxCodeBits + 1] = {};
  for (unsigned i = 0; i < N; ++i) ++count[Lens[i]];
  count[0] = 0;
  int maxLen = kMaxCodeBits;
  while (maxLen > 0 && count[maxLen] == 0) --maxLen;
  const size_t size = size_t{1} << Bits;
  if (maxLen == 0) {
    std::fill(T, T + size, kMissingCode);
    return true;
  }
  int left = 1;
  for (int len = 1; len <= kMaxCodeBits; ++len) {
    left = 2 * left - static_cast<int>(count[len]);
    if (left < 0) return false;
  }
  if (left > 0 && (MustBeComplete || maxLen != 1)) return false;
  // The symbols in code order: by length, then by value.
  unsigned start[kMaxCodeBits + 2];
  start[1] = 0;
  for (int len = 1; len <= kMaxCodeBits; ++len) start[len + 1] = start[len] + count[len];
  uint16_t sorted[288];
  for (unsigned i = 0; i < N; ++i)
    if (Lens[i] != 0) sorted[start[Lens[i]]++] = static_cast<uint16_t>(i);
  // First level: the codes of each length are placed in the first 2^len
  // entries, which are then doubled (the bit above a code does not matter).
  T[0] = T[1] = kMissingCode;
  unsigned code = 0, next = 0;
  size_t filled = 2;
  for (int len = 1;; ++len) {
    for (unsigned k = 0; k < count[len]; ++k)
      T[Reverse(code++, len)] = Make(sorted[next++], static_cast<unsigned>(len));
    if (len == Bits) break;
    std::memcpy(T + filled, T, filled * sizeof(uint32_t));
    filled *= 2;
    code <<= 1;
  }
  // Longer codes: one subtable for each first-level entry they share.
  if (maxLen > Bits) {
    const int subBits = maxLen - Bits;
    const size_t subSize = size_t{1} << subBits;
    size_t free = size;
    for (int len = Bits + 1; len <= maxLen; ++len) {
      code <<= 1;
      for (unsigned k = 0; k < count[len]; ++k, ++code) {
        const uint32_t rev = Reverse(code, len);
        uint32_t& link = T[rev & (size - 1)];
        if ((link & kLink) == 0) {
          link = MakeEntry(kLink, static_cast<unsigned>(Bits), 0, static_cast<uint32_t>(free)) |
                 static_cast<uint32_t>(subBits) << 5;
          std::fill(T + free, T + free + subSize, kMissingCode);
          free += subSize;
        }
        uint32_t* sub = T + (link >> kValueShift);
        const uint32_t e = Make(sorted[next++], static_cast<unsigned>(len));
        for (size_t j = rev >> Bits; j < subSize; j += size_t{1} << (len - Bits)) sub[j] = e;
      }
    }
  }
  return true;
}

struct TFixedTables {
  uint32_t Lit[kLitEntries];
  uint32_t Dist[kDistEntries];
  TFixedTables() {
    uint8_t lens[288];
    std::fill(lens, lens + 144, 8);
    std::fill(lens + 144, lens + 256, 9);
    std::fill(lens + 256, lens + 280, 7);
    std::fill(lens + 280, lens + 288, 8);
    BuildTable<LitLenEntry>(lens, 288, kLitBits, false, Lit);
    std::fill(lens, lens + 32, 5);
    BuildTable<DistEntry>(lens, 32, kDistBits, false, Dist);
  }
};

const TFixedTables& FixedTables() {
  static const TFixedTables* tables = new TFixedTables;
  return *tables;
}

uint64_t Load64(const uint8_t* P) {
  uint64_t v;
  std::memcpy(&v, P, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

// The entry of the code at the bottom of B (a link followed).
inline uint32_t Lookup(const uint32_t* T, uint64_t B, int Bits) {
  uint32_t e = T[B & ((uint64_t{1} << Bits) - 1)];
  if (e & kLink) e = T[(e >> kValueShift) + ((B >> Bits) & ((uint64_t{1} << ((e >> 5) & 7)) - 1))];
  return e;
}

// The bits a symbol takes (the entry's low 6 bits: links are never dropped).
inline unsigned Bits(uint32_t E) { return E & 63; }

inline uint32_t Value(uint32_t E) { return E >> kValueShift; }

// The value of the extra bits after the code of E, at the bottom of B.
inline unsigned ExtraValue(uint64_t B, uint32_t E) {
  return static_cast<unsigned>((B & ((uint64_t{1} << Bits(E)) - 1)) >> ((E >> 8) & 15));
}

// The bit reader of the careful paths.
struct TBits {
  const uint8_t* In;
  const uint8_t* End;
  uint64_t Buf = 0;
  // Bits held; their last Pad bytes are zeros read past the end.
  unsigned Count = 0, Pad = 0;

  // At least 56 bits held. Bits above Count are zero or the input's own.
  void Fill() {
    if (End - In >= 8) {
      Buf |= Load64(In) << Count;
      In += (63 - Count) >> 3;
      Count |= 56;
      return;
    }
    while (Count < 56) {
      uint64_t b = 0;
      if (In < End)
        b = *In++;
      else
        ++Pad;
      Buf |= b << Count;
      Count += 8;
    }
  }
  void Drop(unsigned N) {
    Buf >>= N;
    Count -= N;
  }
  // Some of the bits used were past the input's end.
  bool Over() const { return Count < 8 * Pad; }
  // Drops the bits up to the next byte and hands the whole bytes held back
  // to the input (not after Over).
  void Align() {
    Drop(Count & 7);
    In -= Count / 8 - Pad;
    Buf = 0;
    Count = 0;
    Pad = 0;
  }
};

// Input and output room the fast loop needs for one step: two refills of 8
// bytes (each moving at most 7); three literals and a match of 258 bytes
// copied 16 bytes at a time.
constexpr ptrdiff_t kFastIn = 16;
constexpr ptrdiff_t kFastOut = 3 + 258 + 16;

constexpr uint8_t kPatternIndex[8][8] = {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 1, 0, 1, 0, 1},
                                         {0, 1, 2, 0, 1, 2, 0, 1}, {0, 1, 2, 3, 0, 1, 2, 3}, {0, 1, 2, 3, 4, 0, 1, 2},
                                         {0, 1, 2, 3, 4, 5, 0, 1}, {0, 1, 2, 3, 4, 5, 6, 0}};
// For a distance under 8: how far an 8-byte word of the repeated pattern
// moves (the largest multiple of the distance up to 8).
constexpr uint8_t kPatternStep[8] = {0, 8, 8, 6, 8, 5, 6, 7};

// Copies a match in the fast loop: may write up to 15 bytes past its end.
inline void CopyMatch(uint8_t* Out, size_t Dist, unsigned Length) {
  uint8_t* dst = Out;
  const uint8_t* src = Out - Dist;
  uint8_t* const stop = Out + Length;
  if (Dist >= 16) {
    // Most matches are short: their first 16 bytes without a loop.
    std::memcpy(dst, src, 16);
    while (dst + 16 < stop) {
      dst += 16;
      src += 16;
      std::memcpy(dst, src, 16);
    }
  } else if (Dist >= 8) {
    do {
      std::memcpy(dst, src, 8);
      dst += 8;
      src += 8;
    } while (dst < stop);
  } else {
    // The first Dist bytes repeated: every step of a multiple of Dist
    // writes the same word.
    const uint8_t* k = kPatternIndex[Dist];
    uint8_t word[8] = {src[k[0]], src[k[1]], src[k[2]], src[k[3]], src[k[4]], src[k[5]], src[k[6]], src[k[7]]};
    const unsigned step = kPatternStep[Dist];
    do {
      std::memcpy(dst, word, 8);
      dst += step;
    } while (dst < stop);
  }
}

enum TBlockEnd { kBlockDone, kBlockStop };

// Decodes the symbols of one compressed block. kBlockStop sets Status.
TBlockEnd DecodeSymbols(TBits& R, const uint32_t* Lit, const uint32_t* Dist, uint8_t* OutBegin, uint8_t*& OutAt,
                        uint8_t* OutEnd, TIEInflateStatus& Status) {
  uint8_t* out = OutAt;
  {
    // The fast loop, on copies of the reader's state. After a refill all 64
    // bits of buf are the input's (bits above count too), so the next
    // code's entry can be looked up while at least 15 of them are left
    // (49 dropped), ahead of the refill or the copy that comes first.
    const uint8_t* in = R.In;
    uint64_t buf = R.Buf;
    unsigned count = R.Count;
    auto refill = [&] {
      buf |= Load64(in) << count;
      in += (63 - count) >> 3;
      count |= 56;
    };
    auto drop = [&](uint32_t E) {
      buf >>= Bits(E);
      count -= Bits(E);
    };
    bool bad = false, done = false;
    if (R.End - in >= kFastIn && OutEnd - out >= kFastOut) {
      refill();
      uint32_t e = Lookup(Lit, buf, kLitBits);
      do {
        refill();
        // Up to three literals (15 bits each at most).
        if (e & kLiteral) {
          drop(e);
          *out++ = static_cast<uint8_t>(Value(e));
          e = Lookup(Lit, buf, kLitBits);
          if (e & kLiteral) {
            drop(e);
            *out++ = static_cast<uint8_t>(Value(e));
            e = Lookup(Lit, buf, kLitBits);
            if (e & kLiteral) {
              drop(e);
              *out++ = static_cast<uint8_t>(Value(e));
              e = Lookup(Lit, buf, kLitBits);
              continue;
            }
          }
        }
        if (e & kBase) {
          // A length (with two literals before it, at most 50 bits
          // dropped): the distance after a refill.
          const unsigned length = Value(e) + ExtraValue(buf, e);
          drop(e);
          // (At least 14 bits are left: enough for the distance's first
          // level, which need not wait for the refill.)
          uint32_t d = Dist[buf & ((1u << kDistBits) - 1)];
          refill();
          if (d & kLink) d = Lookup(Dist, buf, kDistBits);
          if (!(d & kBase)) {
            bad = true;
            break;
          }
          const size_t dist = Value(d) + ExtraValue(buf, d);
          drop(d);
          e = Lookup(Lit, buf, kLitBits);
          if (dist > static_cast<size_t>(out - OutBegin)) {
            bad = true;
            break;
          }
          CopyMatch(out, dist, length);
          out += length;
          continue;
        }
        drop(e);
        if (e & kEndOfBlock) {
          done = true;
          break;
        }
        bad = true;
        break;
      } while (R.End - in >= kFastIn && OutEnd - out >= kFastOut);
    }
    R.In = in;
    R.Buf = buf;
    R.Count = count;
    OutAt = out;
    if (done) return kBlockDone;
    if (bad) {
      Status = iisBadData;
      return kBlockStop;
    }
  }
  // The careful loop, one symbol at a time.
  for (;;) {
    R.Fill();
    const uint32_t e = Lookup(Lit, R.Buf, kLitBits);
    if (e & kLiteral) {
      R.Drop(Bits(e));
      if (R.Over()) break;
      if (out == OutEnd) {
        OutAt = out;
        Status = iisOutputFull;
        return kBlockStop;
      }
      *out++ = static_cast<uint8_t>(Value(e));
      continue;
    }
    if (!(e & kBase)) {
      R.Drop(Bits(e));
      if (R.Over()) break;
      OutAt = out;
      if (e & kEndOfBlock) return kBlockDone;
      Status = iisBadData;
      return kBlockStop;
    }
    const unsigned length = Value(e) + ExtraValue(R.Buf, e);
    R.Drop(Bits(e));
    if (R.Over()) break;
    R.Fill();
    const uint32_t d = Lookup(Dist, R.Buf, kDistBits);
    if (d & kInvalid) {
      R.Drop(Bits(d));
      if (R.Over()) break;
      OutAt = out;
      Status = iisBadData;
      return kBlockStop;
    }
    const size_t dist = Value(d) + ExtraValue(R.Buf, d);
    R.Drop(Bits(d));
    if (R.Over()) break;
    OutAt = out;
    // (Without room the distance is not checked.)
    if (out == OutEnd) {
      Status = iisOutputFull;
      return kBlockStop;
    }
    if (dist > static_cast<size_t>(out - OutBegin)) {
      Status = iisBadData;
      return kBlockStop;
    }
    const size_t n = std::min<size_t>(length, static_cast<size_t>(OutEnd - out));
    const uint8_t* from = out - dist;  // within the output: checked above
    for (size_t i = 0; i < n; ++i) out[i] = from[i];
    out += n;
    if (n < length) {
      OutAt = out;
      Status = iisOutputFull;
      return kBlockStop;
    }
  }
  OutAt = out;
  Status = iisTruncated;
  return kBlockStop;
}

}  // namespace

struct TIEInflater::TTables {
  uint32_t Lit[kLitEntries];
  uint32_t Dist[kDistEntries];
  uint32_t CodeLen[kCodeLenEntries];
  uint8_t Lens[286 + 30];
};

TIEInflater::TIEInflater() : fTables(std::make_unique<TTables>()) {}
TIEInflater::~TIEInflater() { libdeflate_free_decompressor(static_cast<libdeflate_decompressor*>(fWhole)); }

bool TIEInflater::InflateWholeZlib(const uint8_t* In, size_t InSize, uint8_t* Out, size_t OutSize, size_t& OutUsed) {
  OutUsed = 0;
  if (!fWhole) fWhole = libdeflate_alloc_decompressor();
  if (!fWhole) return false;
  size_t inUsed = 0, outUsed = 0;
  if (libdeflate_zlib_decompress_ex(static_cast<libdeflate_decompressor*>(fWhole), In, InSize, Out, OutSize, &inUsed,
                                    &outUsed) != LIBDEFLATE_SUCCESS)
    return false;
  OutUsed = outUsed;
  return true;
}

TIEInflateResult TIEInflater::Inflate(const uint8_t* In, size_t InSize, uint8_t* Out, size_t OutSize,
                                      TIEInflateWrapper Wrapper) {
  TIEInflateResult result;
  TBits r{In, In + InSize};
  uint8_t* out = Out;
  uint8_t* const outEnd = Out + OutSize;
  auto stop = [&](TIEInflateStatus Status) {
    result.Status = Status;
    result.OutUsed = static_cast<size_t>(out - Out);
    result.InUsed = r.Over() ? InSize : static_cast<size_t>(r.In - In) - (r.Count / 8 - r.Pad);
    return result;
  };
  if (Wrapper != iiwRaw) {
    // CMF and FLG: a multiple of 31, method 8, a window of at most 32 KiB.
    if (InSize < 2) {
      result.InUsed = InSize;
      return result;
    }
    const unsigned cmf = In[0], flg = In[1];
    r.In += 2;
    if ((cmf * 256 + flg) % 31 != 0 || (cmf & 15) != 8 || (cmf >> 4) > 7) return stop(iisBadData);
    if (flg & 0x20) {
      // A preset dictionary, after its four-byte identifier.
      if (InSize < 6) {
        result.InUsed = InSize;
        return result;
      }
      r.In += 4;
      return stop(iisNeedDictionary);
    }
  }
  TTables& t = *fTables;
  for (bool last = false; !last;) {
    r.Fill();
    const unsigned head = static_cast<unsigned>(r.Buf & 7);
    r.Drop(3);
    if (r.Over()) return stop(iisTruncated);
    last = (head & 1) != 0;
    const uint32_t *lit = nullptr, *dist = nullptr;
    switch (head >> 1) {
      case 0: {
        // Stored: LEN and its complement from the next byte on.
        r.Align();
        if (r.End - r.In < 4) return stop(iisTruncated);
        const unsigned len = r.In[0] | r.In[1] << 8, nlen = r.In[2] | r.In[3] << 8;
        r.In += 4;
        if (len != (~nlen & 0xFFFF)) return stop(iisBadData);
        const size_t n = std::min({size_t{len}, static_cast<size_t>(r.End - r.In), static_cast<size_t>(outEnd - out)});
        if (n != 0) std::memcpy(out, r.In, n);
        out += n;
        r.In += n;
        if (n < len) return stop(out == outEnd ? iisOutputFull : iisTruncated);
        continue;
      }
      case 1: {
        const TFixedTables& fixed = FixedTables();
        lit = fixed.Lit;
        dist = fixed.Dist;
        break;
      }
      case 2: {
        r.Fill();
        const unsigned nlen = 257 + static_cast<unsigned>(r.Buf & 31);
        const unsigned ndist = 1 + static_cast<unsigned>((r.Buf >> 5) & 31);
        const unsigned ncode = 4 + static_cast<unsigned>((r.Buf >> 10) & 15);
        r.Drop(14);
        if (r.Over()) return stop(iisTruncated);
        if (nlen > 286 || ndist > 30) return stop(iisBadData);
        uint8_t codeLens[19] = {};
        for (unsigned i = 0; i < ncode; ++i) {
          r.Fill();
          codeLens[kCodeLenOrder[i]] = static_cast<uint8_t>(r.Buf & 7);
          r.Drop(3);
        }
        if (r.Over()) return stop(iisTruncated);
        if (!BuildTable<CodeLenEntry>(codeLens, 19, kCodeLenBits, true, t.CodeLen)) return stop(iisBadData);
        const unsigned total = nlen + ndist;
        for (unsigned have = 0; have < total;) {
          r.Fill();
          const uint32_t e = t.CodeLen[r.Buf & (kCodeLenEntries - 1)];
          // (A missing code, only in a table with none at all, reads as a
          // length of 0, as in zlib.)
          const unsigned sym = (e & kInvalid) ? 0 : Value(e);
          if (sym < 16) {
            r.Drop(Bits(e));
            if (r.Over()) return stop(iisTruncated);
            t.Lens[have++] = static_cast<uint8_t>(sym);
            continue;
          }
          const unsigned extra = ExtraValue(r.Buf, e);
          r.Drop(Bits(e));
          if (r.Over()) return stop(iisTruncated);
          uint8_t value = 0;
          unsigned repeat = 3 + extra;
          if (sym == 16) {
            if (have == 0) return stop(iisBadData);
            value = t.Lens[have - 1];
          } else if (sym == 18) {
            repeat = 11 + extra;
          }
          if (have + repeat > total) return stop(iisBadData);
          std::memset(t.Lens + have, value, repeat);
          have += repeat;
        }
        if (t.Lens[256] == 0) return stop(iisBadData);
        if (!BuildTable<LitLenEntry>(t.Lens, nlen, kLitBits, false, t.Lit)) return stop(iisBadData);
        if (!BuildTable<DistEntry>(t.Lens + nlen, ndist, kDistBits, false, t.Dist)) return stop(iisBadData);
        lit = t.Lit;
        dist = t.Dist;
        break;
      }
      default: return stop(iisBadData);
    }
    TIEInflateStatus status = iisEnd;
    if (DecodeSymbols(r, lit, dist, Out, out, outEnd, status) == kBlockStop) return stop(status);
  }
  r.Align();
  if (Wrapper != iiwRaw) {
    // The Adler-32 sum of the data, most significant byte first.
    if (r.End - r.In < 4) return stop(iisTruncated);
    const uint32_t stored = uint32_t{r.In[0]} << 24 | uint32_t{r.In[1]} << 16 | uint32_t{r.In[2]} << 8 | r.In[3];
    r.In += 4;
    if (Wrapper == iiwZlibChecked && IEAdler32(1, Out, static_cast<size_t>(out - Out)) != stored)
      return stop(iisBadData);
  }
  return stop(iisEnd);
}

uint32_t IEAdler32(uint32_t Adler, const uint8_t* Data, size_t Size) {
  constexpr uint32_t kBase = 65521;
  // The most bytes summed before the sums must be reduced: the largest n
  // with 255 n (n + 1) / 2 + (n + 1) (kBase - 1) below 2^32.
  constexpr size_t kRun = 5552;
  uint32_t a = Adler & 0xFFFF, b = Adler >> 16;
  while (Size > 0) {
    size_t n = std::min(Size, kRun);
    Size -= n;
    for (; n > 0; --n) {
      a += *Data++;
      b += a;
    }
    a %= kBase;
    b %= kBase;
  }
  return b << 16 | a;
}

}  // namespace ie
