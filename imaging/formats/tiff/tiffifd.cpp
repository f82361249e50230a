// TIFF structure and tag access (see tiffifd.h).
#include "imaging/formats/tiff/tiffifd.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "imaging/io/tiffcore.h"

namespace ie {

namespace {

// Bytes per value of a TIFF field type (0 for unknown types).
int32_t TypeSize(uint16_t Type) { return static_cast<int32_t>(IETIFFTypeBytes(Type)); }

const TTIFFTAG* FindEntry(const TTIFFEnv& Env, uint16_t Tag) {
  int32_t i = IEFindTIFFTag(Tag, Env);
  return i < 0 ? nullptr : &Env.IFD[static_cast<size_t>(i)];
}

// The inline SHORT of index 0 or 1 (0 is the first SHORT of the file).
int32_t InlineShort(const TTIFFEnv& Env, uint32_t DataPos, int32_t Index) {
  bool high = Env.Intel ? Index == 1 : Index == 0;
  return static_cast<int32_t>(high ? DataPos >> 16 : DataPos & 0xFFFF);
}

int32_t InlineByte(const TTIFFEnv& Env, uint32_t DataPos) {
  return static_cast<int32_t>(Env.Intel ? DataPos & 0xFF : DataPos >> 24);
}

// The first value held in the entry itself, by the size of its type: a
// one-byte type (BYTE, UNDEFINED, ASCII, SBYTE) its first byte, a two-byte
// type its first SHORT, the signed ones sign-extended; any other type the
// field as it stands.
int32_t InlineValue(const TTIFFEnv& Env, const TTIFFTAG& Entry) {
  switch (Entry.DataType) {
    case ieTIFFByte:
    case ieTIFFAscii:
    case ieTIFFUndefined: return InlineByte(Env, Entry.DataPos);
    case ieTIFFSByte: return static_cast<int8_t>(InlineByte(Env, Entry.DataPos));
    case ieTIFFShort: return InlineShort(Env, Entry.DataPos, 0);
    case ieTIFFSShort: return static_cast<int16_t>(InlineShort(Env, Entry.DataPos, 0));
    default: return static_cast<int32_t>(Entry.DataPos);
  }
}

// The stream holds Count bytes at StreamBase + Pos.
bool InsideStream(const TTIFFEnv& Env, int64_t Pos, int64_t Count) {
  int64_t size = Env.Stream->Size();
  int64_t start = Env.StreamBase + Pos;
  return start >= 0 && Count >= 0 && start <= size && Count <= size - start;
}

uint32_t ReadU32(const TTIFFEnv& Env, int64_t Pos) {
  uint32_t v = 0;
  IETIFFReadAt(Env, Pos, &v, 4);
  return Env.Intel ? v : IETIFFSwap32(v);
}

uint16_t ReadU16(const TTIFFEnv& Env, int64_t Pos) {
  uint16_t v = 0;
  IETIFFReadAt(Env, Pos, &v, 2);
  return Env.Intel ? v : IETIFFSwap16(v);
}

// The rational at Pos: SRATIONAL signed, RATIONAL (and any other type
// read as one) unsigned, so values of 2^31 and more stay positive.
double RationalAt(const TTIFFEnv& Env, int64_t Pos, bool Signed) {
  const uint32_t num = ReadU32(Env, Pos), den = ReadU32(Env, Pos + 4);
  if (Signed) {
    const auto n = static_cast<int32_t>(num), d = static_cast<int32_t>(den);
    return static_cast<double>(n) / static_cast<double>(d == 0 ? 1 : d);
  }
  return static_cast<double>(num) / static_cast<double>(den == 0 ? 1 : den);
}

// Element Index of an entry whose values are numbers of another type than
// a rational (some writers store the EXIF rationals as SHORTs or LONGs, or
// as floating point), as a number; false for a type that holds none.
bool NonRationalAt(const TTIFFEnv& Env, const TTIFFTAG& E, int32_t Index, double& Value) {
  switch (E.DataType) {
    case ieTIFFByte:
    case ieTIFFShort:
    case ieTIFFLong: Value = static_cast<uint32_t>(IEGetTIFFEntryIntegerIndexed(Env, E, Index)); return true;
    case ieTIFFSByte:
    case ieTIFFSShort:
    case ieTIFFSLong: Value = IEGetTIFFEntryIntegerIndexed(Env, E, Index); return true;
    case ieTIFFFloat:
    case ieTIFFDouble: {
      const int64_t size = E.DataType == ieTIFFFloat ? 4 : 8;
      const int64_t length = size * int64_t{E.DataNum};
      uint8_t b[8] = {};
      if (length <= 4) {
        const uint32_t v = Env.Intel ? E.DataPos : IETIFFSwap32(E.DataPos);
        std::memcpy(b, &v, 4);
      } else {
        IETIFFReadAt(Env, static_cast<int64_t>(E.DataPos) + size * Index, b, size);
      }
      if (!Env.Intel) std::reverse(b, b + size);
      if (size == 4) {
        float f;
        std::memcpy(&f, b, 4);
        Value = f;
      } else {
        std::memcpy(&Value, b, 8);
      }
      return true;
    }
    default: return false;
  }
}

}  // namespace

int32_t IETIFFTypeSize(uint16_t Type) { return TypeSize(Type); }

int64_t IETIFFReadAt(const TTIFFEnv& Env, int64_t Pos, void* Buffer, int64_t Count) {
  // (An empty read may come with no buffer at all: a strip of 0 bytes.)
  if (Count <= 0) return 0;
  std::memset(Buffer, 0, static_cast<size_t>(Count));
  int64_t at = Env.StreamBase + Pos;
  if (at < 0 || Env.Stream->Seek(at, plat::soBeginning) != at) return 0;
  // (The size as the stream says it before the read: a cut met during the
  // read shrinks the buffered reader's.)
  const int64_t size = Env.Stream->Size();
  int64_t got = 0;
  auto* p = static_cast<uint8_t*>(Buffer);
  while (got < Count) {
    int64_t n = Env.Stream->Read(p + got, Count - got);
    if (n <= 0) break;
    got += n;
  }
  if (got < Count && at + Count <= size) Env.ShortRead = true;
  return got;
}

int32_t IEFindTIFFTag(uint16_t Tag, const TTIFFEnv& Env) {
  if (Env.ByTag.size() == Env.IFD.size()) {
    // The first entry of the tag, as the walk below finds it.
    const auto it = std::lower_bound(Env.ByTag.begin(), Env.ByTag.end(), uint64_t{Tag} << 32);
    return it != Env.ByTag.end() && (*it >> 32) == Tag ? static_cast<int32_t>(*it & 0xFFFFFFFF) : -1;
  }
  for (size_t i = 0; i < Env.IFD.size(); ++i)
    if (Env.IFD[i].IdTag == Tag) return static_cast<int32_t>(i);
  return -1;
}

int32_t IEGetTIFFTagLength(const TTIFFEnv& Env, uint16_t Tag) {
  const TTIFFTAG* e = FindEntry(Env, Tag);
  return e ? static_cast<int32_t>(e->DataNum) : 0;
}

int32_t IEGetTIFFEntryValue(const TTIFFEnv& Env, const TTIFFTAG& Entry) { return InlineValue(Env, Entry); }

int32_t IEGetTIFFInteger(const TTIFFEnv& Env, uint16_t Tag, int32_t Default) {
  const TTIFFTAG* e = FindEntry(Env, Tag);
  if (!e) return Default;
  return InlineValue(Env, *e);
}

double IEGetTIFFRational(const TTIFFEnv& Env, uint16_t Tag, double Default) {
  const TTIFFTAG* e = FindEntry(Env, Tag);
  if (!e) return Default;
  double v = 0;
  if (e->DataType != ieTIFFRational && e->DataType != ieTIFFSRational && e->DataNum >= 1 && NonRationalAt(Env, *e, 0, v))
    return v;
  return RationalAt(Env, e->DataPos, e->DataType == ieTIFFSRational);
}

double IEGetTIFFRationalIndexed(const TTIFFEnv& Env, uint16_t Tag, int32_t Index, double Default) {
  const TTIFFTAG* e = FindEntry(Env, Tag);
  if (!e || Index < 0 || static_cast<uint32_t>(Index) >= e->DataNum) return Default;
  double v = 0;
  if (e->DataType != ieTIFFRational && e->DataType != ieTIFFSRational) {
    const int64_t size = TypeSize(e->DataType);
    const int64_t length = size * int64_t{e->DataNum};
    if (length > 4 && Env.StreamBase + static_cast<int64_t>(e->DataPos) + size * Index >= Env.Stream->Size())
      return Default;
    if (NonRationalAt(Env, *e, Index, v)) return v;
  }
  int64_t pos = static_cast<int64_t>(e->DataPos) + 8 * static_cast<int64_t>(Index);
  if (Env.StreamBase + pos >= Env.Stream->Size()) return Default;
  return RationalAt(Env, pos, e->DataType == ieTIFFSRational);
}

int32_t IEGetTIFFEntryIntegerIndexed(const TTIFFEnv& Env, const TTIFFTAG& Entry, int32_t Index) {
  if (Entry.DataType == ieTIFFLong) {
    if (Entry.DataNum == 1) return static_cast<int32_t>(Entry.DataPos);
    return static_cast<int32_t>(ReadU32(Env, static_cast<int64_t>(Entry.DataPos) + 4 * static_cast<int64_t>(Index)));
  }
  if (Entry.DataType == ieTIFFShort || Entry.DataType == ieTIFFSShort) {
    const int32_t v = Entry.DataNum <= 2
                          ? InlineShort(Env, Entry.DataPos, Index == 1 ? 1 : 0)
                          : ReadU16(Env, static_cast<int64_t>(Entry.DataPos) + 2 * static_cast<int64_t>(Index));
    return Entry.DataType == ieTIFFSShort ? static_cast<int16_t>(v) : v;
  }
  if (Entry.DataType == ieTIFFSLong) {
    if (Entry.DataNum == 1) return static_cast<int32_t>(Entry.DataPos);
    return static_cast<int32_t>(ReadU32(Env, static_cast<int64_t>(Entry.DataPos) + 4 * static_cast<int64_t>(Index)));
  }
  // Other types: their values as they stand, by the size of the type.
  int32_t size = TypeSize(Entry.DataType);
  if (size == 1) {
    uint8_t b = 0;
    if (Entry.DataNum <= 4) {
      int shift = Env.Intel ? 8 * Index : 24 - 8 * Index;
      b = shift >= 0 && shift < 32 ? static_cast<uint8_t>((Entry.DataPos >> shift) & 0xFF) : 0;
    } else {
      IETIFFReadAt(Env, static_cast<int64_t>(Entry.DataPos) + Index, &b, 1);
    }
    return Entry.DataType == ieTIFFSByte ? static_cast<int8_t>(b) : b;
  }
  return 0;
}

int32_t IEGetTIFFIntegerIndexed(const TTIFFEnv& Env, uint16_t Tag, int32_t Index, int32_t Default) {
  const TTIFFTAG* e = FindEntry(Env, Tag);
  if (!e || Index < 0 || static_cast<uint32_t>(Index) >= e->DataNum) return Default;
  if (e->DataType != ieTIFFLong && e->DataType != ieTIFFShort) return Default;
  return IEGetTIFFEntryIntegerIndexed(Env, *e, Index);
}

std::vector<int32_t> IEGetTIFFIntegerArray(const TTIFFEnv& Env, uint16_t Tag) {
  std::vector<int32_t> values;
  const TTIFFTAG* e = FindEntry(Env, Tag);
  if (!e || e->DataNum == 0 || static_cast<int64_t>(e->DataNum) > Env.Stream->Size()) return values;
  if (e->DataNum == 1) {
    values.push_back(IEGetTIFFEntryValue(Env, *e));
    return values;
  }
  int32_t size = TypeSize(e->DataType);
  values.resize(e->DataNum);
  // Out-of-line SHORT and LONG arrays are read in one block.
  if ((e->DataType == ieTIFFLong || e->DataType == ieTIFFShort) && static_cast<int64_t>(e->DataNum) * size > 4) {
    std::vector<uint8_t> raw(static_cast<size_t>(e->DataNum) * static_cast<size_t>(size));
    IETIFFReadAt(Env, e->DataPos, raw.data(), static_cast<int64_t>(raw.size()));
    for (size_t i = 0; i < values.size(); ++i) {
      if (size == 4) {
        uint32_t v;
        std::memcpy(&v, &raw[i * 4], 4);
        values[i] = static_cast<int32_t>(Env.Intel ? v : IETIFFSwap32(v));
      } else {
        uint16_t v;
        std::memcpy(&v, &raw[i * 2], 2);
        values[i] = Env.Intel ? v : IETIFFSwap16(v);
      }
    }
    return values;
  }
  for (uint32_t i = 0; i < e->DataNum; ++i) values[i] = IEGetTIFFEntryIntegerIndexed(Env, *e, static_cast<int32_t>(i));
  return values;
}

bool IEGetTIFFRawData(const TTIFFEnv& Env, uint16_t Tag, std::vector<uint8_t>& Data) {
  const TTIFFTAG* e = FindEntry(Env, Tag);
  if (!e) return false;
  if (e->DataNum <= 4) {
    // The bytes sit in the value field, in file order.
    uint32_t v = Env.Intel ? e->DataPos : IETIFFSwap32(e->DataPos);
    Data.resize(e->DataNum);
    if (e->DataNum > 0) std::memcpy(Data.data(), &v, e->DataNum);
    return true;
  }
  if (!InsideStream(Env, e->DataPos, e->DataNum)) return false;
  Data.resize(e->DataNum);
  IETIFFReadAt(Env, e->DataPos, Data.data(), e->DataNum);
  return true;
}

bool IEGetTIFFTypedData(const TTIFFEnv& Env, uint16_t Tag, std::vector<uint8_t>& Data) {
  const TTIFFTAG* e = FindEntry(Env, Tag);
  if (!e) return false;
  int64_t size = TypeSize(e->DataType);
  if (size == 0) return false;
  int64_t n = size * e->DataNum;
  if (n <= 4) {
    uint32_t v = Env.Intel ? e->DataPos : IETIFFSwap32(e->DataPos);
    Data.resize(static_cast<size_t>(n));
    if (n > 0) std::memcpy(Data.data(), &v, static_cast<size_t>(n));
    return true;
  }
  if (!InsideStream(Env, e->DataPos, n)) return false;
  Data.resize(static_cast<size_t>(n));
  IETIFFReadAt(Env, e->DataPos, Data.data(), n);
  return true;
}

void IEGetTIFFMiniString(const TTIFFEnv& Env, uint16_t Tag, std::string& S) {
  const TTIFFTAG* e = FindEntry(Env, Tag);
  if (!e) {
    S.clear();
    return;
  }
  if (e->DataNum < 1 || e->DataNum > IETIFFMaxStringBytes) return;
  if (e->DataNum <= 4) {
    uint32_t v = Env.Intel ? e->DataPos : IETIFFSwap32(e->DataPos);
    S.assign(reinterpret_cast<const char*>(&v), e->DataNum);
  } else {
    // Longer values are read from their offset (empty beyond the stream).
    S.clear();
    if (InsideStream(Env, e->DataPos, e->DataNum)) {
      S.assign(e->DataNum, '\0');
      IETIFFReadAt(Env, e->DataPos, S.data(), e->DataNum);
    }
  }
}

void IEGetTIFFString(const TTIFFEnv& Env, uint16_t Tag, bool CutAtNul, std::string& S) {
  const TTIFFTAG* e = FindEntry(Env, Tag);
  if (!e) {
    S.clear();
    return;
  }
  if (e->DataNum <= 4) {
    IEGetTIFFMiniString(Env, Tag, S);
    if (CutAtNul && S.find('\0') != std::string::npos) S.resize(S.find('\0'));
    return;
  }
  if (e->DataNum > IETIFFMaxStringBytes) return;
  std::string text;
  if (InsideStream(Env, e->DataPos, e->DataNum)) {
    text.assign(e->DataNum, '\0');
    IETIFFReadAt(Env, e->DataPos, text.data(), e->DataNum);
  }
  if (CutAtNul) {
    size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
  }
  S = std::move(text);
}

void IEGetTIFFWideString(const TTIFFEnv& Env, uint16_t Tag, std::u16string& W) {
  const TTIFFTAG* e = FindEntry(Env, Tag);
  if (!e) {
    W.clear();
    return;
  }
  if (e->DataNum <= 4) {
    W.assign(1, static_cast<char16_t>(e->DataPos & 0xFFFF));
    return;
  }
  if (e->DataNum > IETIFFMaxStringBytes) return;
  size_t units = (e->DataNum - 2) / 2;
  W.clear();
  if (!InsideStream(Env, e->DataPos, static_cast<int64_t>(units * 2))) return;
  std::vector<uint8_t> raw(units * 2);
  IETIFFReadAt(Env, e->DataPos, raw.data(), static_cast<int64_t>(raw.size()));
  W.resize(units);
  for (size_t i = 0; i < units; ++i) {
    // The text tags of this kind are BYTE arrays of little-endian UTF-16
    // whatever the block's byte order.
    W[i] = static_cast<char16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
  }
}

namespace {

// The scope's chain (TTIFFChainScope), for this thread.
thread_local TTIFFChainScope* gChainScope = nullptr;

// Walks the directory chain from IFDOffset into C: every directory whose
// entry count the stream holds (none that counts 0), and how many of them
// count as pages (those the stream holds whole, the next offset included).
void WalkChain(TTIFFEnv& Env, int64_t IFDOffset, TTIFFChain& C) {
  C = TTIFFChain{};
  C.Walked = true;
  C.First = IFDOffset;
  C.Base = Env.StreamBase;
  const int64_t size = Env.Stream->Size();
  int64_t pos = IFDOffset;
  std::unordered_set<int64_t> visited;
  while (pos != 0) {
    visited.insert(pos);
    if (Env.StreamBase + pos + 2 > size) {
      C.Cut = true;
      break;
    }
    const uint16_t count = ReadU16(Env, pos);
    // (A file cut while it is read gives fewer bytes than its size said.)
    if (Env.ShortRead) {
      C.Cut = true;
      break;
    }
    if (count == 0) break;
    C.Dirs.push_back(pos);
    const int64_t next_at = pos + 2 + 12 * static_cast<int64_t>(count);
    // A directory counts once all of it, its next offset included, is there.
    if (Env.StreamBase + next_at + 4 > size) {
      C.Cut = true;
      break;
    }
    int64_t next = ReadU32(Env, next_at);
    if (Env.ShortRead || (next != 0 && next >= 8 && Env.StreamBase + next >= size)) C.Cut = true;
    if (Env.ShortRead) break;
    if (next == pos || next < 8 || Env.StreamBase + next >= size || visited.count(next) != 0) next = 0;
    ++C.Counted;
    pos = next;
  }
  C.ShortRead = Env.ShortRead;
}

}  // namespace

TTIFFChainScope::TTIFFChainScope(TTIFFChain& Chain, TStream* Stream)
    : fChain(Chain), fStream(Stream), fOuter(gChainScope) {
  gChainScope = this;
}

TTIFFChainScope::~TTIFFChainScope() { gChainScope = fOuter; }

TTIFFChain* TTIFFChainScope::For(const TTIFFEnv& Env, int64_t IFDOffset) {
  TTIFFChainScope* s = gChainScope;
  if (s == nullptr || s->fStream != Env.Stream) return nullptr;
  if (s->fChain.Walked && (s->fChain.First != IFDOffset || s->fChain.Base != Env.StreamBase)) return nullptr;
  return &s->fChain;
}

bool IELoadTIFFIFD(int32_t PageIndex, uint32_t IFDOffset, TTIFFEnv& Env, int32_t& PageCount) {
  Env.FreeIFD();
  Env.ChainCut = false;
  PageCount = 0;
  // The chain is walked once for the pages a frame reader reads in turn.
  TTIFFChain own;
  TTIFFChain* chain = TTIFFChainScope::For(Env, IFDOffset);
  if (chain == nullptr) chain = &own;
  if (!chain->Walked)
    WalkChain(Env, IFDOffset, *chain);
  else if (chain->ShortRead)
    Env.ShortRead = true;
  PageCount = chain->Counted;
  Env.ChainCut = chain->Cut;
  if (PageIndex < 0 || PageIndex >= std::ssize(chain->Dirs)) {
    Env.FreeIFD();
    return false;
  }
  const int64_t size = Env.Stream->Size();
  const int64_t pos = chain->Dirs[static_cast<size_t>(PageIndex)];
  const uint16_t count = ReadU16(Env, pos);
  const int64_t entries = pos + 2;
  // Only entries the stream holds are loaded (a count that claims more
  // costs nothing more).
  const auto held = static_cast<size_t>(std::clamp<int64_t>((size - Env.StreamBase - entries) / 12, 0, int64_t{count}));
  std::vector<uint8_t> raw(held * 12);
  if (held > 0) IETIFFReadAt(Env, entries, raw.data(), static_cast<int64_t>(raw.size()));
  Env.IFD.resize(held);
  for (size_t i = 0; i < held; ++i) {
    TTIFFTAG& t = Env.IFD[i];
    std::memcpy(&t.IdTag, &raw[i * 12], 2);
    std::memcpy(&t.DataType, &raw[i * 12 + 2], 2);
    std::memcpy(&t.DataNum, &raw[i * 12 + 4], 4);
    std::memcpy(&t.DataPos, &raw[i * 12 + 8], 4);
  }
  // A read cut short here ends the chain at this directory.
  if (Env.ShortRead && !chain->ShortRead) {
    Env.ChainCut = true;
    PageCount = std::min(PageCount, PageIndex);
  }
  if (!Env.Intel) {
    for (TTIFFTAG& t : Env.IFD) {
      t.IdTag = IETIFFSwap16(t.IdTag);
      t.DataType = IETIFFSwap16(t.DataType);
      t.DataNum = IETIFFSwap32(t.DataNum);
      t.DataPos = IETIFFSwap32(t.DataPos);
    }
  }
  Env.ByTag.resize(Env.IFD.size());
  for (size_t i = 0; i < Env.ByTag.size(); ++i) Env.ByTag[i] = uint64_t{Env.IFD[i].IdTag} << 32 | i;
  if (!std::is_sorted(Env.ByTag.begin(), Env.ByTag.end())) std::sort(Env.ByTag.begin(), Env.ByTag.end());
  return true;
}

namespace {

// Restores a stream's position when it goes out of scope. A seek that fails
// there cannot leave a destructor: a file stream keeps its cause
// (THandleStream::ReadFailure) for the caller, whose next read or seek
// fails too.
struct TPositionGuard {
  TStream* Stream;
  int64_t Pos;
  explicit TPositionGuard(TStream* s) : Stream(s), Pos(s->Position()) {}
  ~TPositionGuard() {
    try {
      Stream->SetPosition(Pos);
    } catch (const std::exception&) {
    }
  }
};

// Reads the header at the stream's position and loads the first directory
// (offsets counted from the header, as the reader counts them). False when
// no directory loads.
bool LoadFirstIFD(TStream* Stream, TTIFFEnv& Env, TTIFFHeader& Header, bool& HaveHeader) {
  Env.StreamBase = Stream->Position();
  HaveHeader = Stream->Read(&Header, 8) == 8;
  if (!HaveHeader) return false;
  Env.Stream = Stream;
  Env.Intel = Header.Id == 0x4949;
  uint32_t first = Env.Intel ? Header.PosIFD : IETIFFSwap32(Header.PosIFD);
  int32_t pages = 0;
  return IELoadTIFFIFD(0, first, Env, pages);
}

}  // namespace

bool IEDetectTIFF(TStream* Stream) {
  TPositionGuard guard(Stream);
  // The bytes from the stream's position on.
  const int64_t start = Stream->Position();
  const int64_t size = Stream->Size() - start;
  if (size <= 8) return false;
  TTIFFHeader h;
  if (Stream->Read(&h, 8) != 8) return false;
  uint8_t byte8 = 0;
  if (Stream->Read(&byte8, 1) != 1) byte8 = 0;
  Stream->SetPosition(start);
  if (h.Id == 0x4949) {
    if (static_cast<int64_t>(h.PosIFD) >= size) return false;
  } else if (h.Id == 0x4D4D) {
    if (static_cast<int64_t>(IETIFFSwap32(h.PosIFD)) >= size || byte8 == 0xBA) return false;
  } else {
    return false;
  }
  TTIFFEnv env;
  bool have = false;
  if (!LoadFirstIFD(Stream, env, h, have)) return false;
  return IEFindTIFFTag(256, env) >= 0 && IEFindTIFFTag(257, env) >= 0;
}

bool IEDetectTIFFCameraRaw(TStream* Stream) {
  TPositionGuard guard(Stream);
  TTIFFHeader h;
  TTIFFEnv env;
  bool have = false;
  int64_t start = Stream->Position();
  if (Stream->Read(&h, 8) != 8 || (h.Id != 0x4949 && h.Id != 0x4D4D)) return false;
  Stream->SetPosition(start);
  if (!LoadFirstIFD(Stream, env, h, have)) return false;
  int32_t dng = IEFindTIFFTag(50706, env);
  if (dng >= 0 && env.IFD[static_cast<size_t>(dng)].DataType == ieTIFFByte &&
      env.IFD[static_cast<size_t>(dng)].DataNum == 4)
    return true;
  int32_t ph = IEFindTIFFTag(262, env);
  if (ph >= 0) {
    const TTIFFTAG& t = env.IFD[static_cast<size_t>(ph)];
    int32_t v = IEGetTIFFEntryValue(env, t);
    if (t.DataType == ieTIFFShort && t.DataNum == 1 && (v == 32803 || v == 34892)) return true;
  }
  if (IEFindTIFFTag(330, env) >= 0 && IEFindTIFFTag(37398, env) >= 0) {
    auto w = static_cast<uint32_t>(IEGetTIFFInteger(env, 256, 0));
    auto hh = static_cast<uint32_t>(IEGetTIFFInteger(env, 257, 0));
    if (w < 200 && hh < 200) return true;
  }
  return false;
}

bool IEDetectHDP(TStream* Stream) {
  TPositionGuard guard(Stream);
  if (Stream->Size() <= 8) return false;
  TTIFFHeader h;
  int64_t start = Stream->Position();
  if (Stream->Read(&h, 8) != 8 || h.Id != 0x4949) return false;
  Stream->SetPosition(start);
  TTIFFEnv env;
  bool have = false;
  if (!LoadFirstIFD(Stream, env, h, have)) return false;
  for (uint16_t tag : {48256, 48257, 48129, 48320, 48321})
    if (IEFindTIFFTag(tag, env) < 0) return false;
  return true;
}

}  // namespace ie
