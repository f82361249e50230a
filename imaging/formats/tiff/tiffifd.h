// TIFF structure: the reading context over a stream, the walker of the chain
// of image file directories, the typed tag readers and the TIFF, camera-RAW
// and HD Photo probes. Every TIFF-structured block (TIFF files, EXIF blocks of
// JPEG and camera files, maker notes) is read through these.
//
// Directory entries are kept in machine byte order once loaded. A value that
// fits in the four bytes of an entry is stored there; after the swap of a
// Motorola entry a SHORT stored first sits in the high half of DataPos and a
// BYTE in its high byte, for Intel in the low half and low byte. The readers
// extract inline values by that rule.
//
// The readers never raise: an absent tag gives the default or an empty
// result; data that lies beyond the stream is not read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/streams.h"

namespace ie {

using plat::TStream;

// The 8-byte header of a TIFF block.
struct TTIFFHeader {
  uint16_t Id = 0;  // 0x4949 "II" little-endian, 0x4D4D "MM" big-endian
  uint16_t Ver = 0;
  uint32_t PosIFD = 0;
};

// One directory entry (machine byte order once loaded).
struct TTIFFTAG {
  uint16_t IdTag = 0;
  uint16_t DataType = 0;
  uint32_t DataNum = 0;
  uint32_t DataPos = 0;
};

// TIFF field types.
enum : uint16_t {
  ieTIFFByte = 1,
  ieTIFFAscii = 2,
  ieTIFFShort = 3,
  ieTIFFLong = 4,
  ieTIFFRational = 5,
  ieTIFFSByte = 6,
  ieTIFFUndefined = 7,
  ieTIFFSShort = 8,
  ieTIFFSLong = 9,
  ieTIFFSRational = 10,
  ieTIFFFloat = 11,
  ieTIFFDouble = 12
};

// The reading context of one block.
struct TTIFFEnv {
  bool Intel = true;
  TStream* Stream = nullptr;
  // The loaded entries of one directory; empty when nothing is loaded.
  std::vector<TTIFFTAG> IFD;
  // Stream position of the header's first byte; every offset of the block
  // counts from it.
  int64_t StreamBase = 0;
  // Tag << 32 | index of every entry, in ascending order, as IELoadTIFFIFD
  // leaves them, so lookups search by halves whatever order the file stored
  // (and find the first of equal tags); while its size differs from IFD's,
  // lookups go entry by entry.
  std::vector<uint64_t> ByTag;
  // A read got fewer bytes than the stream's size promised (a file cut
  // while it is read): the data end there, and the page is cut short.
  mutable bool ShortRead = false;
  // The last walk of the directory chain (IELoadTIFFIFD) ended where the
  // stream ended: a next offset beyond it, or a directory it holds only in
  // part. The file is cut short, and its last directories are missing.
  bool ChainCut = false;

  int32_t NumTags() const { return static_cast<int32_t>(IFD.size()); }
  void FreeIFD() {
    IFD.clear();
    ByTag.clear();
  }
};

// The most bytes a string tag may hold to be read (1 MiB - 1).
inline constexpr uint32_t IETIFFMaxStringBytes = 0xFFFFF;

int32_t IEFindTIFFTag(uint16_t Tag, const TTIFFEnv& Env);
int32_t IEGetTIFFTagLength(const TTIFFEnv& Env, uint16_t Tag);
// The first value from the entry alone (never the stream): BYTE and SHORT
// extracted by byte order, any other type DataPos as it stands (a single
// LONG gives its value, an out-of-line type its offset).
int32_t IEGetTIFFInteger(const TTIFFEnv& Env, uint16_t Tag, int32_t Default);
double IEGetTIFFRational(const TTIFFEnv& Env, uint16_t Tag, double Default);
double IEGetTIFFRationalIndexed(const TTIFFEnv& Env, uint16_t Tag, int32_t Index, double Default);
int32_t IEGetTIFFIntegerIndexed(const TTIFFEnv& Env, uint16_t Tag, int32_t Index, int32_t Default);
// Every value as a 32-bit integer; empty when the tag is absent or its count
// exceeds the stream's size in bytes.
std::vector<int32_t> IEGetTIFFIntegerArray(const TTIFFEnv& Env, uint16_t Tag);
// A DNG's private data (the first directory's DNGPrivateData), where it
// keeps the camera's maker note.
constexpr uint16_t kIETIFFDNGPrivateData = 50740;
// DataNum bytes at the tag's offset (the count taken as a byte count: right
// for BYTE, ASCII and UNDEFINED); false (Data untouched) when absent or when
// the bytes do not lie inside the stream.
bool IEGetTIFFRawData(const TTIFFEnv& Env, uint16_t Tag, std::vector<uint8_t>& Data);
// The tag's bytes by the size of its field type (count x size); false when
// absent, of an unknown type or beyond the stream.
bool IEGetTIFFTypedData(const TTIFFEnv& Env, uint16_t Tag, std::vector<uint8_t>& Data);
void IEGetTIFFString(const TTIFFEnv& Env, uint16_t Tag, bool CutAtNul, std::string& S);
void IEGetTIFFMiniString(const TTIFFEnv& Env, uint16_t Tag, std::string& S);
// Little-endian UTF-16 text without its terminator (the Windows text tags).
void IEGetTIFFWideString(const TTIFFEnv& Env, uint16_t Tag, std::u16string& W);
int32_t IEGetTIFFEntryValue(const TTIFFEnv& Env, const TTIFFTAG& Entry);
int32_t IEGetTIFFEntryIntegerIndexed(const TTIFFEnv& Env, const TTIFFTAG& Entry, int32_t Index);

// Walks the directory chain from IFDOffset, counting every directory into
// PageCount, and loads directory PageIndex into Env (-1 only counts). A
// chain that returns to a directory already visited ends there; one that
// ends where the stream does sets Env.ChainCut. False when no directory was
// loaded. Inside a TTIFFChainScope of the stream the chain is walked once.
bool IELoadTIFFIFD(int32_t PageIndex, uint32_t IFDOffset, TTIFFEnv& Env, int32_t& PageCount);

// The directories of a chain as IELoadTIFFIFD walks it.
struct TTIFFChain {
  bool Walked = false;
  int64_t First = 0;           // the first directory's offset
  int64_t Base = 0;            // the stream position offsets count from
  std::vector<int64_t> Dirs;   // each directory whose entry count the stream holds
  int32_t Counted = 0;         // those that count as pages
  bool Cut = false;            // the chain ends where the stream does
  bool ShortRead = false;      // a read of the walk got fewer bytes than promised
};

// While it lives, on this thread, the chain from the first offset asked on
// Stream is walked once into Chain and taken
// from there by every later IELoadTIFFIFD of the same chain: the pages of a
// file read one after the other cost a walk, not one each. The stream must
// not change meanwhile. Scopes nest.
class TTIFFChainScope {
 public:
  TTIFFChainScope(TTIFFChain& Chain, TStream* Stream);
  ~TTIFFChainScope();
  TTIFFChainScope(const TTIFFChainScope&) = delete;
  TTIFFChainScope& operator=(const TTIFFChainScope&) = delete;
  // The chain of the innermost scope when it is Env's chain from IFDOffset.
  static TTIFFChain* For(const TTIFFEnv& Env, int64_t IFDOffset);

 private:
  TTIFFChain& fChain;
  TStream* fStream;
  TTIFFChainScope* fOuter;
};

// Probes; each leaves the stream position as it found it.
bool IEDetectTIFF(TStream* Stream);
bool IEDetectTIFFCameraRaw(TStream* Stream);
bool IEDetectHDP(TStream* Stream);

// The bytes of one element of a field type (1 to 12); 0 for any other.
int32_t IETIFFTypeSize(uint16_t Type);

// Byte-order helpers of the TIFF code.
inline uint16_t IETIFFSwap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
inline uint32_t IETIFFSwap32(uint32_t v) { return __builtin_bswap32(v); }
// Reads up to Count bytes at StreamBase + Pos; bytes the stream does not
// deliver are zero. Returns the count read.
int64_t IETIFFReadAt(const TTIFFEnv& Env, int64_t Pos, void* Buffer, int64_t Count);

}  // namespace ie
