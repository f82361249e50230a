// The size marker (SIZ) of a JPEG 2000 code stream, read and judged before
// OpenJPEG is given the data.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "imaging/formats/codecframe.h"
#include "imaging/formats/j2k/j2k.h"

namespace ie {

namespace {

// Count bytes at At (from the start of the data) into Buffer; false when
// they are not all there.
using TReadAt = std::function<bool(int64_t At, uint8_t* Buffer, int64_t Count)>;

uint32_t Be16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }
uint32_t Be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

// The SIZ marker segment of the code stream at Start, which must begin with
// SOC and SIZ as the standard asks.
bool ReadSiz(const TReadAt& Read, int64_t Start, int64_t End, TJ2KSize& S) {
  uint8_t h[42];
  if (End - Start < 42 || !Read(Start, h, 42)) return false;
  if (Be16(h) != 0xFF4F || Be16(h + 2) != 0xFF51) return false;
  const uint32_t lsiz = Be16(h + 4);
  const int64_t xsiz = Be32(h + 8), ysiz = Be32(h + 12), xo = Be32(h + 16), yo = Be32(h + 20);
  const int64_t xt = Be32(h + 24), yt = Be32(h + 28), xto = Be32(h + 32), yto = Be32(h + 36);
  const uint32_t csiz = Be16(h + 40);
  if (csiz < 1 || csiz > 16384 || lsiz != 38 + 3 * csiz) return false;
  if (xo >= xsiz || yo >= ysiz || xt == 0 || yt == 0 || xto > xo || yto > yo || xto + xt <= xo || yto + yt <= yo)
    return false;
  std::vector<uint8_t> comps(3 * static_cast<size_t>(csiz));
  if (Start + 42 + static_cast<int64_t>(comps.size()) > End || !Read(Start + 42, comps.data(), static_cast<int64_t>(comps.size())))
    return false;
  S.Width = xsiz - xo;
  S.Height = ysiz - yo;
  if (__builtin_mul_overflow(CeilDiv(xsiz - xto, xt), CeilDiv(ysiz - yto, yt), &S.Tiles)) S.Tiles = INT64_MAX;
  S.Components = static_cast<int32_t>(csiz);
  S.CodestreamBytes = End - Start;
  S.SampleBytes = 0;
  for (uint32_t c = 0; c < csiz; ++c) {
    const uint8_t* k = comps.data() + 3 * c;
    const int64_t dx = k[1], dy = k[2];
    if ((k[0] & 0x7F) + 1 > 38 || dx == 0 || dy == 0) return false;
    const int64_t w = CeilDiv(xsiz, dx) - CeilDiv(xo, dx), h2 = CeilDiv(ysiz, dy) - CeilDiv(yo, dy);
    // At most 2^32 x 2^32 x 4 per component: saturate instead of overflowing.
    int64_t bytes = 0;
    if (__builtin_mul_overflow(w * 4, h2, &bytes) || __builtin_add_overflow(S.SampleBytes, bytes, &S.SampleBytes))
      S.SampleBytes = INT64_MAX;
  }
  // The progression order of the coding style (COD) among the main
  // header's next marker segments (a bounded number of them, up to the first
  // tile-part).
  S.Progression = -1;
  int64_t at = Start + 4 + lsiz;
  for (int k = 0; k < 64 && at + 4 <= End; ++k) {
    uint8_t m[6];
    if (!Read(at, m, 4) || m[0] != 0xFF || Be16(m) == 0xFF90) break;
    const uint32_t length = Be16(m + 2);
    if (Be16(m) == 0xFF52) {
      if (length >= 4 && at + 6 <= End && Read(at + 4, m, 2)) S.Progression = m[1];
      break;
    }
    if (length < 2) break;
    at += 2 + length;
  }
  return true;
}

// The code stream of a JP2 file: the first contiguous code stream box among
// the top-level boxes (at most 256 of them are walked).
bool FindCodestream(const TReadAt& Read, int64_t End, int64_t& Start, int64_t& Stop) {
  int64_t at = 0;
  for (int box = 0; box < 256 && at + 8 <= End; ++box) {
    uint8_t h[16];
    if (!Read(at, h, 8)) return false;
    uint64_t length = Be32(h);
    const uint32_t type = Be32(h + 4);
    int64_t content = at + 8;
    if (length == 1) {
      if (at + 16 > End || !Read(at + 8, h + 8, 8)) return false;
      length = uint64_t{Be32(h + 8)} << 32 | Be32(h + 12);
      content = at + 16;
      if (length < 16) return false;
    } else if (length == 0) {
      length = static_cast<uint64_t>(End - at);  // to the end of the file
    } else if (length < 8) {
      return false;
    }
    // A box that claims more than the file holds is taken to the end (a
    // file cut short).
    const int64_t next = length > static_cast<uint64_t>(End - at) ? End : at + static_cast<int64_t>(length);
    if (type == 0x6A703263) {  // "jp2c"
      Start = content;
      Stop = next;
      return true;
    }
    at = next;
  }
  return false;
}

bool ReadSize(const TReadAt& Read, int64_t Length, TJ2KSize& S) {
  uint8_t sig[12];
  static const uint8_t jp2[12] = {0, 0, 0, 12, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
  if (Length >= 12 && Read(0, sig, 12) && std::equal(sig, sig + 12, jp2)) {
    int64_t start = 0, stop = 0;
    return FindCodestream(Read, Length, start, stop) && ReadSiz(Read, start, stop, S);
  }
  return ReadSiz(Read, 0, Length, S);
}

}  // namespace

bool IEReadJ2KSize(TStream* Stream, TJ2KSize& Size) {
  TIEStreamPositionKeeper keep(Stream);
  const int64_t base = Stream->Position();
  const int64_t length = Stream->Size() - base;
  return ReadSize(
      [&](int64_t At, uint8_t* Buffer, int64_t Count) {
        Stream->SetPosition(base + At);
        return Stream->Read(Buffer, Count) == Count;
      },
      length, Size);
}

bool IEReadJ2KSize(const uint8_t* Data, int64_t Length, TJ2KSize& Size) {
  return ReadSize(
      [&](int64_t At, uint8_t* Buffer, int64_t Count) {
        if (At < 0 || Count < 0 || At > Length - Count) return false;
        std::copy(Data + At, Data + At + Count, Buffer);
        return true;
      },
      Length, Size);
}

const char* IEJ2KSizeRefusal(const TJ2KSize& S, bool Decoding) {
  // The tile index of a tile-part is 16 bits; 65535 is reserved.
  if (S.Tiles < 1 || S.Tiles > 65535) return IEReasonDamaged;
  // Every tile has at least one tile-part: a 12-byte SOT and a 2-byte SOD
  // marker.
  if (S.Tiles * 14 > S.CodestreamBytes) return IEReasonDamaged;
  // OpenJPEG's bookkeeping is about 2 KB for every component of every tile.
  constexpr int64_t kPerTileComponent = 2048;
  if (S.Tiles * S.Components > IECodecMaxImageBytes.load() / kPerTileComponent) return IEReasonTooLarge;
  if (Decoding) {
    if (S.Width > INT32_MAX || S.Height > INT32_MAX || !IECodecSizeOK(S.Width, S.Height, 24) ||
        S.SampleBytes > IECodecMaxImageBytes.load() ||
        !IECodecDataCanHold(S.SampleBytes, S.CodestreamBytes, IEJ2KMaxRatio))
      return IEReasonTooLarge;
  }
  return nullptr;
}

}  // namespace ie
