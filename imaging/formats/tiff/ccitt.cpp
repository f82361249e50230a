// CCITT Group 3 and Group 4 coders (see ccitt.h).
#include "imaging/formats/tiff/ccitt.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "imaging/formats/tiff/bitreverse_p.h"

namespace ie {

namespace {

struct TCode {
  uint16_t Bits;
  uint8_t Len;
};

// T.4 terminating codes (runs 0 to 63) and make-up codes (64 to 1728).
constexpr TCode kWhiteTerm[64] = {
    {0x35, 8}, {0x07, 6}, {0x07, 4}, {0x08, 4}, {0x0B, 4}, {0x0C, 4}, {0x0E, 4}, {0x0F, 4}, {0x13, 5}, {0x14, 5},
    {0x07, 5}, {0x08, 5}, {0x08, 6}, {0x03, 6}, {0x34, 6}, {0x35, 6}, {0x2A, 6}, {0x2B, 6}, {0x27, 7}, {0x0C, 7},
    {0x08, 7}, {0x17, 7}, {0x03, 7}, {0x04, 7}, {0x28, 7}, {0x2B, 7}, {0x13, 7}, {0x24, 7}, {0x18, 7}, {0x02, 8},
    {0x03, 8}, {0x1A, 8}, {0x1B, 8}, {0x12, 8}, {0x13, 8}, {0x14, 8}, {0x15, 8}, {0x16, 8}, {0x17, 8}, {0x28, 8},
    {0x29, 8}, {0x2A, 8}, {0x2B, 8}, {0x2C, 8}, {0x2D, 8}, {0x04, 8}, {0x05, 8}, {0x0A, 8}, {0x0B, 8}, {0x52, 8},
    {0x53, 8}, {0x54, 8}, {0x55, 8}, {0x24, 8}, {0x25, 8}, {0x58, 8}, {0x59, 8}, {0x5A, 8}, {0x5B, 8}, {0x4A, 8},
    {0x4B, 8}, {0x32, 8}, {0x33, 8}, {0x34, 8}};
constexpr TCode kWhiteMakeup[27] = {{0x1B, 5},  {0x12, 5},  {0x17, 6},  {0x37, 7},  {0x36, 8},  {0x37, 8},  {0x64, 8},
                                    {0x65, 8},  {0x68, 8},  {0x67, 8},  {0xCC, 9},  {0xCD, 9},  {0xD2, 9},  {0xD3, 9},
                                    {0xD4, 9},  {0xD5, 9},  {0xD6, 9},  {0xD7, 9},  {0xD8, 9},  {0xD9, 9},  {0xDA, 9},
                                    {0xDB, 9},  {0x98, 9},  {0x99, 9},  {0x9A, 9},  {0x18, 6},  {0x9B, 9}};
constexpr TCode kBlackTerm[64] = {
    {0x37, 10}, {0x02, 3},  {0x03, 2},  {0x02, 2},  {0x03, 3},  {0x03, 4},  {0x02, 4},  {0x03, 5},  {0x05, 6},
    {0x04, 6},  {0x04, 7},  {0x05, 7},  {0x07, 7},  {0x04, 8},  {0x07, 8},  {0x18, 9},  {0x17, 10}, {0x18, 10},
    {0x08, 10}, {0x67, 11}, {0x68, 11}, {0x6C, 11}, {0x37, 11}, {0x28, 11}, {0x17, 11}, {0x18, 11}, {0xCA, 12},
    {0xCB, 12}, {0xCC, 12}, {0xCD, 12}, {0x68, 12}, {0x69, 12}, {0x6A, 12}, {0x6B, 12}, {0xD2, 12}, {0xD3, 12},
    {0xD4, 12}, {0xD5, 12}, {0xD6, 12}, {0xD7, 12}, {0x6C, 12}, {0x6D, 12}, {0xDA, 12}, {0xDB, 12}, {0x54, 12},
    {0x55, 12}, {0x56, 12}, {0x57, 12}, {0x64, 12}, {0x65, 12}, {0x52, 12}, {0x53, 12}, {0x24, 12}, {0x37, 12},
    {0x38, 12}, {0x27, 12}, {0x28, 12}, {0x58, 12}, {0x59, 12}, {0x2B, 12}, {0x2C, 12}, {0x5A, 12}, {0x66, 12},
    {0x67, 12}};
constexpr TCode kBlackMakeup[27] = {{0x0F, 10}, {0xC8, 12}, {0xC9, 12}, {0x5B, 12}, {0x33, 12}, {0x34, 12}, {0x35, 12},
                                    {0x6C, 13}, {0x6D, 13}, {0x4A, 13}, {0x4B, 13}, {0x4C, 13}, {0x4D, 13}, {0x72, 13},
                                    {0x73, 13}, {0x74, 13}, {0x75, 13}, {0x76, 13}, {0x77, 13}, {0x52, 13}, {0x53, 13},
                                    {0x54, 13}, {0x55, 13}, {0x5A, 13}, {0x5B, 13}, {0x64, 13}, {0x65, 13}};
// Extended make-up codes (1792 to 2560), the same for both colours.
constexpr TCode kExtMakeup[13] = {{0x08, 11}, {0x0C, 11}, {0x0D, 11}, {0x12, 12}, {0x13, 12}, {0x14, 12}, {0x15, 12},
                                  {0x16, 12}, {0x17, 12}, {0x1C, 12}, {0x1D, 12}, {0x1E, 12}, {0x1F, 12}};

// Entry numbers of the run table.
constexpr int32_t kEntryEOL = 104;
constexpr int32_t kNoLeaf = 128;

// The run of a table entry: 0..2560, -1 (ignored code) or -3 (EOL).
int32_t EntryRun(int32_t Entry) {
  if (Entry < 64) return Entry;
  if (Entry < 91) return (Entry - 63) * 64;
  if (Entry < 104) return 1792 + (Entry - 91) * 64;
  if (Entry >= 105 && Entry <= 107) return -1;
  return -3;
}

const TCode& EntryCode(bool Black, int32_t Entry) {
  if (Entry < 64) return Black ? kBlackTerm[Entry] : kWhiteTerm[Entry];
  if (Entry < 91) return Black ? kBlackMakeup[Entry - 64] : kWhiteMakeup[Entry - 64];
  return kExtMakeup[Entry - 91];
}

// Decoding tables: the entry and length of the code that begins the next 13
// bits (length 0: none does).
struct TLookup {
  uint8_t Entry[2][8192];
  uint8_t Len[2][8192];
};
TLookup* gLookup = nullptr;
std::once_flag gLookupOnce;

void BuildLookup() {
  static TLookup table;
  std::memset(&table, 0, sizeof(table));
  for (int colour = 0; colour < 2; ++colour) {
    for (int32_t e = 0; e < 104; ++e) {
      const TCode& c = EntryCode(colour == 1, e);
      int32_t shift = 13 - c.Len;
      uint32_t base = static_cast<uint32_t>(c.Bits) << shift;
      for (uint32_t s = 0; s < (1u << shift); ++s) {
        table.Entry[colour][base | s] = static_cast<uint8_t>(e);
        table.Len[colour][base | s] = c.Len;
      }
    }
  }
  gLookup = &table;
}

const TLookup& Lookup() {
  std::call_once(gLookupOnce, BuildLookup);
  return *gLookup;
}

const auto& kReverse = IEReverseBits;

// The coded data, read 32 bits at a time; bits past the end are zero.
struct TBitReader {
  const uint8_t* Data;
  int64_t Length;
  bool Reverse;

  uint32_t Byte(int64_t i) const {
    if (i >= Length) return 0;
    return Reverse ? kReverse[Data[i]] : Data[i];
  }
  uint32_t Peek32(int64_t BitPos) const {
    int64_t b = BitPos >> 3;
    uint64_t v;
    if (b + 8 <= Length && !Reverse) {
      // One load of eight bytes where the data holds them.
      std::memcpy(&v, Data + b, 8);
      return static_cast<uint32_t>((__builtin_bswap64(v) << (BitPos & 7)) >> 32);
    }
    if (b + 5 <= Length && !Reverse) {
      v = (uint64_t(Data[b]) << 32) | (uint64_t(Data[b + 1]) << 24) | (uint64_t(Data[b + 2]) << 16) |
          (uint64_t(Data[b + 3]) << 8) | Data[b + 4];
    } else {
      v = (uint64_t(Byte(b)) << 32) | (uint64_t(Byte(b + 1)) << 24) | (uint64_t(Byte(b + 2)) << 16) |
          (uint64_t(Byte(b + 3)) << 8) | Byte(b + 4);
    }
    return static_cast<uint32_t>(v >> (8 - (BitPos & 7)));
  }
  bool Inside(int64_t BitPos) const { return (BitPos >> 3) < Length; }
  int32_t Bit(int64_t BitPos) const { return static_cast<int32_t>(Peek32(BitPos) >> 31); }
};

// The next run code of a colour: its entry and length. At or past the end of
// the data: the EOL entry 127 of length 0.
[[gnu::always_inline]] inline void ReadRunCode(const TBitReader& R, const TLookup& t, bool Black, int64_t BitPos, int32_t& Entry, int32_t& Len) {
  if (!R.Inside(BitPos)) {
    Entry = 127;
    Len = 0;
    return;
  }
  uint32_t bits = R.Peek32(BitPos);
  uint32_t idx = bits >> 19;
  if (t.Len[Black][idx] != 0) {
    Entry = t.Entry[Black][idx];
    Len = t.Len[Black][idx];
    return;
  }
  if (bits == 0) {
    Entry = kNoLeaf;
    Len = 1;
    return;
  }
  int32_t zeros = __builtin_clz(bits);
  if (zeros >= 8 && zeros <= 10) {
    Entry = 105 + (zeros - 8);
    Len = zeros + 1;
  } else if (zeros == 11) {
    Entry = kEntryEOL;
    Len = 12;
  } else if (zeros >= 12) {
    Entry = 108 + (zeros - 12);
    Len = zeros + 1;
  } else {
    Entry = kNoLeaf;
    Len = 1;
  }
}

// Mode codes, compared in this order.
enum : int32_t {
  mZeros,
  mPass,
  mHorizontal,
  mVL3,
  mVL2,
  mVL1,
  mV0,
  mVR1,
  mVR2,
  mVR3,
  mExt10,
  mExt12,
  mEOL
};
constexpr TCode kModes[13] = {{0x000, 12}, {0x1, 4}, {0x1, 3}, {0x02, 7}, {0x02, 6}, {0x2, 3}, {0x1, 1},
                              {0x3, 3},    {0x03, 6}, {0x03, 7}, {0x0F, 10}, {0x0F, 12}, {0x001, 12}};

// The mode and length of the code that begins the next 7 bits, for every
// 7-bit value other than 0000000 and 0000001 (whose codes are longer):
// mode in the low 4 bits, length above. Built from kModes in its order.
struct TModeTable {
  uint8_t Code[128];
  constexpr TModeTable() : Code() {
    for (uint32_t v = 2; v < 128; ++v) {
      const uint32_t bits = v << 25;
      for (int32_t m = 0; m < 13; ++m)
        if ((bits >> (32 - kModes[m].Len)) == kModes[m].Bits) {
          Code[v] = static_cast<uint8_t>(m | kModes[m].Len << 4);
          break;
        }
    }
  }
};
constexpr TModeTable kModeTable;

int32_t ReadModeCode(const TBitReader& R, int64_t BitPos, int32_t& Len) {
  uint32_t bits = R.Peek32(BitPos);
  if (bits >> 26) {
    const uint8_t c = kModeTable.Code[bits >> 25];
    Len = c >> 4;
    return c & 15;
  }
  for (int32_t m = 0; m < 13; ++m) {
    if ((bits >> (32 - kModes[m].Len)) == kModes[m].Bits) {
      Len = kModes[m].Len;
      return m;
    }
  }
  Len = 12;
  return mZeros;
}

// Clears pixels [From, To) of a row, clipped to the width.
void FillBlack(uint8_t* Row, int64_t From, int64_t To, int32_t Width) {
  From = std::max<int64_t>(From, 0);
  To = std::min<int64_t>(To, Width);
  if (From >= To) return;
  auto a = static_cast<int32_t>(From);
  auto b = static_cast<int32_t>(To);
  int32_t fa = a >> 3, fb = (b - 1) >> 3;
  uint8_t ma = static_cast<uint8_t>(0xFF >> (a & 7));
  uint8_t mb = static_cast<uint8_t>(0xFF << (7 - ((b - 1) & 7)));
  if (fa == fb) {
    Row[fa] &= static_cast<uint8_t>(~(ma & mb));
    return;
  }
  Row[fa] &= static_cast<uint8_t>(~ma);
  if (fb > fa + 1) std::memset(Row + fa + 1, 0, static_cast<size_t>(fb - fa - 1));
  Row[fb] &= static_cast<uint8_t>(~mb);
}

// The first position p >= Start whose bit equals Bit (position -1 holds
// MinusOne); Width when none.
int32_t FindBit(const uint8_t* Row, int32_t Start, int32_t Width, int32_t Bit, int32_t MinusOne) {
  if (Start < 0) {
    if (Bit == MinusOne) return -1;
    Start = 0;
  }
  if (Start >= Width) return Width;
  int32_t byte = Start >> 3;
  const int32_t last = (Width - 1) >> 3;
  // Eight bytes at a time while they lie inside the row: the first bit set
  // of the word read most significant first (the bits inverted when a 0 is
  // sought), those before Start cleared in the first word.
  const uint64_t flip = Bit ? 0 : ~uint64_t{0};
  uint64_t mask = ~uint64_t{0} >> (Start & 7);
  for (; byte + 8 <= last + 1; byte += 8) {
    uint64_t w;
    std::memcpy(&w, Row + byte, 8);
    w = (__builtin_bswap64(w) ^ flip) & mask;
    if (w != 0) return std::min((byte << 3) + __builtin_clzll(w), Width);
    mask = ~uint64_t{0};
  }
  // The last bytes one at a time.
  for (; byte <= last; ++byte) {
    const auto v = static_cast<uint8_t>((Bit ? Row[byte] : ~Row[byte]) & (mask >> 56));
    if (v != 0) return std::min((byte << 3) + __builtin_clz(static_cast<uint32_t>(v)) - 24, Width);
    mask = ~uint64_t{0};
  }
  return Width;
}

// Changing elements b1 and b2 of the reference row (decoder colours: 1
// white), a0 having the colour Colour.
void FindB1B2(const uint8_t* Ref, int32_t A0, int32_t Width, int32_t Colour, int32_t MinusOne, int32_t& B1,
              int32_t& B2) {
  int32_t q = FindBit(Ref, A0, Width, Colour, MinusOne);
  B1 = FindBit(Ref, q, Width, 1 - Colour, MinusOne);
  B2 = FindBit(Ref, B1, Width, Colour, MinusOne);
}

// The changing elements of a decoded row (decoder colours: 1 white, the
// position before the row white): the positions in [0, Width) whose pixel
// differs from the one before, in order. An entry of even index starts black
// pixels, one of odd index white ones.
void ListChanges(const uint8_t* Ref, int32_t Width, std::vector<int32_t>& Out) {
  Out.resize(static_cast<size_t>(std::max(Width, 0)) + 1);
  int32_t* c = Out.data();
  size_t n = 0;
  const int32_t bytes = (std::max(Width, 0) + 7) / 8;
  uint64_t before = 1;  // the pixel before the current word
  for (int32_t byte = 0; byte < bytes; byte += 8) {
    uint64_t w;
    if (byte + 8 <= bytes) {
      std::memcpy(&w, Ref + byte, 8);
      w = __builtin_bswap64(w);
    } else {
      w = 0;
      for (int32_t i = byte; i < bytes; ++i) w |= static_cast<uint64_t>(Ref[i]) << (56 - 8 * (i - byte));
    }
    // A bit set where a pixel differs from the one before it.
    uint64_t t = w ^ (w >> 1 | before << 63);
    before = w & 1;
    while (t != 0) {
      const int32_t i = __builtin_clzll(t);
      const int32_t at = (byte << 3) + i;
      if (at >= Width) break;
      c[n++] = at;
      t ^= (uint64_t{1} << 63) >> i;
    }
  }
  Out.resize(n);
}

// The changing elements a row's codes place, positions clipped to the row.
// A row of damaged data cannot place more than Limit of them (runs of length
// 0 advance nothing): the row then ends.
class TChangeList {
 public:
  TChangeList(std::vector<int32_t>* Out, int32_t Width)
      : fOut(Out), fWidth(Width), fLimit(4 * static_cast<size_t>(std::max(Width, 0)) + 16) {
    if (fOut != nullptr) fOut->clear();
  }
  bool Empty() const { return fOut == nullptr || fOut->empty(); }
  // False when the row holds too many elements to be sound.
  bool Add(int64_t At) {
    if (fOut == nullptr) return true;
    if (fOut->size() >= fLimit) return false;
    fOut->push_back(static_cast<int32_t>(std::clamp<int64_t>(At, 0, fWidth)));
    return true;
  }

 private:
  std::vector<int32_t>* fOut;
  int64_t fWidth;
  size_t fLimit;
};

// Reads one run (make-up codes and a terminating code); -1 when a code that
// is no run comes first.
[[gnu::always_inline]] inline int64_t ReadRun(const TBitReader& R, const TLookup& t, bool Black, int64_t& BitPos) {
  int64_t run = 0;
  for (;;) {
    int32_t e, len;
    ReadRunCode(R, t, Black, BitPos, e, len);
    if (e >= 104) {
      BitPos += len;
      return -1;
    }
    BitPos += len;
    run += EntryRun(e);
    if (e < 64) return run;
  }
}

// One one-dimensional row; with Changes, the elements its runs place (a run
// of length 0 included) go there.
int64_t Decode1D(uint8_t* Row, const TBitReader& R, int32_t Width, int64_t BitPos,
                 std::vector<int32_t>* Changes = nullptr) {
  std::memset(Row, 0xFF, static_cast<size_t>((Width + 7) / 8));
  TChangeList changes(Changes, Width);
  int64_t a = 0, start = BitPos, pos = BitPos;
  bool black = false, makeup = false;
  const TLookup& t = Lookup();
  while (a < Width || makeup) {
    if (!R.Inside(pos)) break;
    int32_t e, len;
    ReadRunCode(R, t, black, pos, e, len);
    if (e == kNoLeaf) {
      if (pos == start) ++start;
      ++pos;
      continue;
    }
    int32_t run = EntryRun(e);
    if (run == -3) {
      if (pos == start) {
        pos += len;
        start = pos;
        continue;
      }
      if (black) FillBlack(Row, a, Width, Width);
      return pos;
    }
    pos += len;
    if (run == -1) continue;
    if (black) FillBlack(Row, a, a + run, Width);
    a += run;
    if (e < 64) {
      if (!changes.Add(a)) return pos;
      black = !black;
      makeup = false;
    } else {
      makeup = true;
    }
  }
  // Data that end inside a black run leave the rest of the row white.
  if (black && a < Width) changes.Add(a);
  return pos;
}

}  // namespace

void IEBuildCCITTTrees() { Lookup(); }

void IEFreeCCITTTrees() {
  // The tables are static; nothing is held on the heap.
}

int32_t IEDecodeCCITTRowMH(uint8_t* Row, const uint8_t* Data, int32_t Length, int32_t Width, int32_t FillOrder) {
  TBitReader r{Data, std::max(Length, 0), FillOrder == 2};
  int64_t bits = Decode1D(Row, r, Width, 0);
  return static_cast<int32_t>(std::min<int64_t>((bits + 7) / 8, std::max(Length, 0)));
}

int64_t IEDecodeCCITTRow1D(uint8_t* Row, const uint8_t* Data, int32_t Length, int32_t Width, int64_t BitPos,
                           int32_t FillOrder) {
  TBitReader r{Data, std::max(Length, 0), FillOrder == 2};
  return Decode1D(Row, r, Width, BitPos);
}

TCCITTReference IECCITTReferenceOfRow(const uint8_t* Row, int32_t Width) {
  TCCITTReference ref;
  ListChanges(Row, Width, ref.Changes);
  return ref;
}

namespace {

// One two-dimensional row. b1 is the first element of the reference list
// right of a0 that starts the colour opposite a0's, b2 the element after it,
// with one exception kept as libtiff reads (and writers that keep rows as
// runs write) pages with runs of length 0: until the row has placed an
// element, b1 is the reference's first element, or the one after the b2 of
// the last pass code, even where that element lies at a0. The list is walked
// forward as a0 moves right (a0 never moves left within a row); with Scan it
// is searched from its start for every code instead, the slower way kept to
// check the walk against. The codes place the row's own elements, which
// become the reference of the next row.
template <bool Scan>
int64_t Decode2D(uint8_t* Row, const uint8_t* Data, int32_t Length, int32_t Width, TCCITTReference& Ref, int64_t BitPos,
                 int32_t FillOrder, bool EOLMode) {
  TBitReader r{Data, std::max(Length, 0), FillOrder == 2};
  size_t rowBytes = static_cast<size_t>((Width + 7) / 8);
  // The reference's elements, then Width three times, so that b1 and b2
  // always exist.
  std::vector<int32_t>& refList = Ref.Changes;
  const size_t elements = refList.size();
  refList.insert(refList.end(), 3, Width);
  const int32_t* const c = refList.data();
  TChangeList placed(&Ref.Next, Width);
  size_t k = 0;       // every element before c[k] is at or before a0
  size_t passed = 0;  // pass codes before the row's first element
  auto findB1B2 = [&](int64_t A0, int32_t Colour, int32_t& B1, int32_t& B2) {
    size_t j = 0;
    if (placed.Empty()) {
      j = std::min(2 * passed, elements + 1);
    } else {
      // Colour 1 (a0 white) looks for an element starting black: even index.
      const size_t parity = static_cast<size_t>(1 - Colour);
      if (Scan) {
        while (c[j] <= A0 || (j & 1) != parity) ++j;
      } else {
        while (c[k] <= A0) ++k;
        j = k + ((k & 1) != parity);
      }
    }
    B1 = c[j];
    B2 = c[j + 1];
  };
  const TLookup& runTable = Lookup();
  std::memset(Row, 0xFF, rowBytes);
  int64_t a0 = -1, pos = BitPos;
  bool black = false, first = true;
  while (a0 < Width && r.Inside(pos)) {
    int64_t before = pos;
    int32_t len;
    int32_t mode = ReadModeCode(r, pos, len);
    pos += len;
    if (EOLMode && mode == mZeros) {
      // Fill bits before an EOL.
      while (r.Inside(pos) && r.Bit(pos) == 0) ++pos;
      ++pos;
      mode = mEOL;
    }
    int32_t colour = black ? 0 : 1;
    int32_t b1, b2;
    if (mode >= mVL3 && mode <= mVR3) [[likely]] {
      // The vertical modes, most codes of a page, ahead of the others.
      findB1B2(a0, colour, b1, b2);
      int64_t a1 = static_cast<int64_t>(b1) + (mode - mV0);
      if (a0 < 0) a0 = 0;
      a1 = std::clamp<int64_t>(a1, a0, Width);
      if (black) FillBlack(Row, a0, a1, Width);
      if (!placed.Add(a1)) break;
      a0 = a1;
      black = !black;
      first = false;
      continue;
    }
    bool sound = true;
    switch (mode) {
      case mPass:
        findB1B2(a0, colour, b1, b2);
        if (placed.Empty()) ++passed;
        if (a0 < 0) a0 = 0;
        if (black) FillBlack(Row, a0, b2, Width);
        a0 = std::max<int64_t>(a0, b2);
        break;
      case mHorizontal: {
        int64_t r1 = ReadRun(r, runTable, black, pos);
        if (r1 < 0) break;
        int64_t r2 = ReadRun(r, runTable, !black, pos);
        if (r2 < 0) break;
        if (a0 < 0) a0 = 0;
        if (black) FillBlack(Row, a0, a0 + r1, Width);
        else
          FillBlack(Row, a0 + r1, a0 + r1 + r2, Width);
        // Both runs place an element, also when one is empty.
        sound = placed.Add(a0 + r1) && placed.Add(a0 + r1 + r2);
        a0 += r1 + r2;
        break;
      }
      case mExt10:
      case mExt12: {
        // Uncompressed mode: "1" is a black pixel after h - 1 white ones,
        // six bits code five white pixels, and 0000001T to 00000000001T end
        // the mode after 0 to 4 white pixels, T giving the next colour.
        // Every change of colour places an element.
        if (a0 < 0) a0 = 0;
        auto paint = [&](bool Black, int64_t At) {
          if (Black != black) {
            sound = sound && placed.Add(At);
            black = Black;
          }
        };
        for (;;) {
          if (!r.Inside(pos) || a0 >= Width) break;
          int32_t h = 1;
          while (h <= 11 && r.Bit(pos + h - 1) == 0) ++h;
          pos += h;
          if (h <= 5) {
            if (h > 1) paint(false, a0);
            paint(true, a0 + h - 1);
            FillBlack(Row, a0 + h - 1, a0 + h, Width);
            a0 += h;
          } else if (h == 6) {
            paint(false, a0);
            a0 += 5;
          } else {
            if (h > 7) paint(false, a0);
            a0 += h - 7;
            paint(r.Bit(pos) == 1, a0);
            ++pos;
            break;
          }
        }
        break;
      }
      case mEOL:
        if (first) {
          int32_t tag = r.Bit(pos);
          ++pos;
          if (tag == 1) {
            pos = Decode1D(Row, r, Width, pos, &Ref.Next);
            a0 = Width;
            black = false;
          }
        } else {
          if (black) FillBlack(Row, a0, Width, Width);
          pos = before;
          a0 = Width;
          black = false;
        }
        break;
      default:
        break;
    }
    if (!sound) break;
    first = false;
  }
  // Data that end inside a black run leave the rest of the row white.
  if (black && a0 < Width) placed.Add(std::max<int64_t>(a0, 0));
  std::swap(Ref.Changes, Ref.Next);
  return pos;
}

}  // namespace

int64_t IEDecodeCCITTRow2D(uint8_t* Row, const uint8_t* Data, int32_t Length, int32_t Width, TCCITTReference& Ref,
                           int64_t BitPos, int32_t FillOrder, bool EOLMode) {
  return Decode2D<false>(Row, Data, Length, Width, Ref, BitPos, FillOrder, EOLMode);
}

int64_t IEDecodeCCITTRow2DByScan(uint8_t* Row, const uint8_t* Data, int32_t Length, int32_t Width, TCCITTReference& Ref,
                                 int64_t BitPos, int32_t FillOrder, bool EOLMode) {
  return Decode2D<true>(Row, Data, Length, Width, Ref, BitPos, FillOrder, EOLMode);
}

// ---------------------------------------------------------------------------
// Encoding

namespace {

// Bits gathered most significant first; whole bytes go to the stream.
struct TBitWriter {
  std::vector<uint8_t> Bytes;
  uint32_t Acc = 0;  // pending bits at the top
  int32_t Count = 0;
  bool Reverse = false;

  TBitWriter(uint8_t PendingByte, int32_t PendingBits, int32_t FillOrder)
      : Acc(static_cast<uint32_t>(PendingByte) << 24), Count(PendingBits), Reverse(FillOrder == 2) {}

  void Put(uint32_t Bits, int32_t Len) {
    for (int32_t i = Len - 1; i >= 0; --i) {
      Acc |= ((Bits >> i) & 1u) << (31 - Count);
      if (++Count == 8) {
        Bytes.push_back(static_cast<uint8_t>(Acc >> 24));
        Acc = 0;
        Count = 0;
      }
    }
  }
  void PutCode(const TCode& c) { Put(c.Bits, c.Len); }
  void PutRun(bool Black, int64_t Run) {
    while (Run >= 64) {
      int32_t e;
      if (Run > 2560) e = 103;
      else if (Run >= 1792)
        e = 91 + static_cast<int32_t>((Run - 1792) / 64);
      else
        e = 63 + static_cast<int32_t>(Run / 64);
      PutCode(EntryCode(Black, e));
      Run -= EntryRun(e);
    }
    PutCode(EntryCode(Black, static_cast<int32_t>(Run)));
  }
  void PadToByte() {
    if (Count > 0) Put(0, 8 - Count);
  }
  // Writes the whole bytes and keeps the partial one.
  void Flush(plat::TStream* Stream, std::atomic<bool>* Aborting, uint8_t* PendingByte, int32_t* PendingBits) {
    if (Reverse)
      for (uint8_t& b : Bytes) b = kReverse[b];
    if (!Bytes.empty()) {
      int64_t n = Stream->Write(Bytes.data(), static_cast<int64_t>(Bytes.size()));
      if (n != static_cast<int64_t>(Bytes.size()) && Aborting) Aborting->store(true);
    }
    Bytes.clear();
    if (PendingByte) *PendingByte = static_cast<uint8_t>(Acc >> 24);
    if (PendingBits) *PendingBits = Count;
  }
};

// Encoder colours: bit 1 is black, position -1 white.
void EncodeRuns(TBitWriter& W, const uint8_t* Row, int32_t Width) {
  int32_t a = 0;
  int32_t bit = 0;
  while (a < Width) {
    int32_t b = FindBit(Row, a, Width, 1 - bit, 0);
    W.PutRun(bit == 1, b - a);
    a = b;
    bit = 1 - bit;
  }
  if (Width == 0) W.PutRun(false, 0);
}

void Encode2D(TBitWriter& W, const uint8_t* Row, const uint8_t* Ref, int32_t Width) {
  int32_t a0 = -1;
  int32_t colour = 0;  // the colour of a0 (0 white)
  while (a0 < Width) {
    int32_t a1 = FindBit(Row, a0 + 1, Width, 1 - colour, 0);
    int32_t b1, b2;
    FindB1B2(Ref, a0, Width, colour, 0, b1, b2);
    if (b2 < a1) {
      W.PutCode(kModes[mPass]);
      a0 = b2;
    } else if (a1 - b1 >= -3 && a1 - b1 <= 3) {
      W.PutCode(kModes[mV0 + (a1 - b1)]);
      a0 = a1;
      colour = 1 - colour;
    } else {
      int32_t a2 = FindBit(Row, a1, Width, colour, 0);
      W.PutCode(kModes[mHorizontal]);
      W.PutRun(colour == 1, a1 - std::max(a0, 0));
      W.PutRun(colour == 0, a2 - a1);
      a0 = a2;
    }
  }
}

constexpr TCode kEOL{0x001, 12};

}  // namespace

void IEEncodeCCITTRowMH(const uint8_t* Row, int32_t Width, plat::TStream* Stream, std::atomic<bool>* Aborting,
                        int32_t FillOrder) {
  TBitWriter w(0, 0, FillOrder);
  EncodeRuns(w, Row, Width);
  w.PadToByte();
  w.Flush(Stream, Aborting, nullptr, nullptr);
}

void IEEncodeCCITTRow1D(const uint8_t* Row, int32_t Width, plat::TStream* Stream, uint8_t& PendingByte,
                        int32_t& PendingBits, std::atomic<bool>* Aborting, int32_t FillOrder) {
  TBitWriter w(PendingByte, PendingBits, FillOrder);
  EncodeRuns(w, Row, Width);
  w.Flush(Stream, Aborting, &PendingByte, &PendingBits);
}

void IEEncodeCCITTRowG3_2D(const uint8_t* Row, int32_t Width, plat::TStream* Stream, uint8_t& PendingByte,
                           int32_t& PendingBits, std::vector<uint8_t>& RefLine, std::atomic<bool>* Aborting,
                           int32_t FillOrder) {
  TBitWriter w(PendingByte, PendingBits, FillOrder);
  size_t refBytes = static_cast<size_t>((Width + 31) / 32) * 4;
  w.PutCode(kEOL);
  if (Row == nullptr) {
    RefLine.clear();
    RefLine.shrink_to_fit();
  } else if (RefLine.empty()) {
    w.Put(1, 1);
    EncodeRuns(w, Row, Width);
    RefLine.assign(Row, Row + (Width + 7) / 8);
    RefLine.resize(refBytes, 0);
  } else {
    w.Put(0, 1);
    Encode2D(w, Row, RefLine.data(), Width);
    std::memcpy(RefLine.data(), Row, static_cast<size_t>((Width + 7) / 8));
  }
  w.Flush(Stream, Aborting, &PendingByte, &PendingBits);
}

void IEEncodeCCITTRowG4(const uint8_t* Row, int32_t Width, plat::TStream* Stream, uint8_t& PendingByte,
                        int32_t& PendingBits, std::vector<uint8_t>& RefLine, std::atomic<bool>* Aborting,
                        int32_t FillOrder) {
  TBitWriter w(PendingByte, PendingBits, FillOrder);
  size_t refBytes = static_cast<size_t>((Width + 31) / 32) * 4;
  if (Row == nullptr) {
    w.PutCode(kEOL);
    w.PutCode(kEOL);
    w.PadToByte();
    RefLine.clear();
    RefLine.shrink_to_fit();
  } else {
    if (RefLine.size() < refBytes) RefLine.assign(refBytes, 0);
    Encode2D(w, Row, RefLine.data(), Width);
    std::memcpy(RefLine.data(), Row, static_cast<size_t>((Width + 7) / 8));
  }
  w.Flush(Stream, Aborting, &PendingByte, &PendingBits);
}

void IEEncodeCCITTRowG3_1D(const uint8_t* Row, int32_t Width, plat::TStream* Stream, uint8_t& PendingByte,
                           int32_t& PendingBits, std::atomic<bool>* Aborting, int32_t FillOrder) {
  TBitWriter w(PendingByte, PendingBits, FillOrder);
  w.PutCode(kEOL);
  EncodeRuns(w, Row, Width);
  w.Flush(Stream, Aborting, &PendingByte, &PendingBits);
}

void IEFlushCCITTPending(plat::TStream* Stream, uint8_t& PendingByte, int32_t& PendingBits,
                         std::atomic<bool>* Aborting, int32_t FillOrder) {
  TBitWriter w(PendingByte, PendingBits, FillOrder);
  w.PadToByte();
  w.Flush(Stream, Aborting, &PendingByte, &PendingBits);
}

}  // namespace ie
