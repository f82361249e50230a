#include <algorithm>
#include <cstring>
#include <limits>

#include "imaging/formats/codecframe.h"
#include "imaging/formats/hdp/hdp_p.h"
#include "imaging/io/tiffcore.h"

namespace ie {

namespace {

constexpr uint16_t kTagPixelFormat = 0xBC01;
constexpr uint16_t kTagTransformation = 0xBC02;
constexpr uint16_t kTagWidth = 0xBC80;
constexpr uint16_t kTagHeight = 0xBC81;
constexpr uint16_t kTagResX = 0xBC82;
constexpr uint16_t kTagResY = 0xBC83;
constexpr uint16_t kTagImageOffset = 0xBCC0;
constexpr uint16_t kTagImageBytes = 0xBCC1;
constexpr uint16_t kTagAlphaOffset = 0xBCC2;
constexpr uint16_t kTagAlphaBytes = 0xBCC3;

// A directory with more entries than this is not an HD Photo file (a
// container has a few dozen at most).
constexpr uint32_t kMaxEntries = 1024;

enum : uint16_t { tByte = 1, tAscii, tShort, tLong, tRational, tSByte, tUndefined, tSShort, tSLong, tSRational,
                  tFloat, tDouble };
int64_t TypeSize(uint16_t Type) { return IETIFFTypeBytes(Type); }

uint16_t Get16(const uint8_t* P) { return static_cast<uint16_t>(P[0] | (P[1] << 8)); }
uint32_t Get32(const uint8_t* P) {
  return static_cast<uint32_t>(P[0]) | (static_cast<uint32_t>(P[1]) << 8) | (static_cast<uint32_t>(P[2]) << 16) |
         (static_cast<uint32_t>(P[3]) << 24);
}
void Put16(std::vector<uint8_t>& V, uint16_t X) {
  V.push_back(static_cast<uint8_t>(X));
  V.push_back(static_cast<uint8_t>(X >> 8));
}
void Put32(std::vector<uint8_t>& V, uint32_t X) {
  for (int i = 0; i < 4; ++i) V.push_back(static_cast<uint8_t>(X >> (8 * i)));
}

// Reads Count bytes at Base + Offset; false when they are not all there.
bool ReadAt(TStream* S, int64_t Base, int64_t Offset, void* Buffer, int64_t Count) {
  if (Offset < 0 || Count < 0 || Offset > S->Size() - Base - Count) return false;
  S->SetPosition(Base + Offset);
  return IECodecReadZeroFilled(S, Buffer, Count) == Count;
}

// An unsigned SHORT or LONG held in the entry itself.
bool Unsigned(const uint8_t* Entry, uint32_t& Value) {
  const uint16_t type = Get16(Entry + 2);
  if (Get32(Entry + 4) != 1) return false;
  if (type == tShort) Value = Get16(Entry + 8);
  else if (type == tLong) Value = Get32(Entry + 8);
  else return false;
  return true;
}

bool Float(const uint8_t* Entry, float& Value) {
  if (Get16(Entry + 2) != tFloat || Get32(Entry + 4) != 1) return false;
  const uint32_t bits = Get32(Entry + 8);
  std::memcpy(&Value, &bits, 4);
  return true;
}

}  // namespace

bool HDPParseCodestream(const uint8_t* Data, int64_t Size, THDPCodestream& S) {
  // Signature (8 bytes), three bytes of flags and the formats byte, then the
  // sizes less one: 16 bits each with the short-header flag, else 32.
  if (Size < 16 || std::memcmp(Data, "WMPHOTO", 8) != 0) return false;
  if ((Data[8] >> 4) != 1) return false;  // the codec's version
  const bool shortHeader = (Data[10] & 0x80) != 0;
  S.Windowing = (Data[10] & 0x20) != 0;
  if (shortHeader) {
    S.Width = static_cast<uint32_t>((Data[12] << 8) | Data[13]) + 1;
    S.Height = static_cast<uint32_t>((Data[14] << 8) | Data[15]) + 1;
  } else {
    if (Size < 20) return false;
    const uint32_t w = (uint32_t{Data[12]} << 24) | (uint32_t{Data[13]} << 16) | (uint32_t{Data[14]} << 8) | Data[15];
    const uint32_t h = (uint32_t{Data[16]} << 24) | (uint32_t{Data[17]} << 16) | (uint32_t{Data[18]} << 8) | Data[19];
    if (w == std::numeric_limits<uint32_t>::max() || h == std::numeric_limits<uint32_t>::max()) return false;
    S.Width = w + 1;
    S.Height = h + 1;
  }
  return true;
}

bool HDPReadContainer(TStream* Stream, THDPContainer& C) {
  TIEStreamPositionKeeper keep(Stream);
  const int64_t base = Stream->Position();
  uint8_t h[8];
  if (!ReadAt(Stream, base, 0, h, 8) || h[0] != 'I' || h[1] != 'I' || h[2] != 0xBC || h[3] != 0x01) return false;
  C.IFDOffset = Get32(h + 4);
  uint8_t countBytes[2];
  if (C.IFDOffset < 8 || !ReadAt(Stream, base, C.IFDOffset, countBytes, 2)) return false;
  const uint32_t count = Get16(countBytes);
  if (count == 0 || count > kMaxEntries) return false;
  std::vector<uint8_t> dir(static_cast<size_t>(count) * 12);
  if (!ReadAt(Stream, base, int64_t{C.IFDOffset} + 2, dir.data(), static_cast<int64_t>(dir.size()))) return false;

  const int64_t fileSize = Stream->Size() - base;
  uint32_t seen = 0;  // one bit per tag below, each allowed once
  uint32_t imageOffset = 0, imageBytes = 0, alphaOffset = 0, alphaBytes = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = dir.data() + static_cast<size_t>(i) * 12;
    const uint16_t tag = Get16(e), type = Get16(e + 2);
    const uint32_t n = Get32(e + 4);
    const int64_t unit = TypeSize(type);
    if (unit == 0) return false;
    const int64_t bytes = unit * n;  // at most 8 x (2^32 - 1): no overflow
    if (bytes > 4 && (int64_t{Get32(e + 8)} > fileSize - bytes)) return false;
    int bit = -1;
    bool ok = true;
    switch (tag) {
      case kTagPixelFormat:
        bit = 0;
        ok = (type == tByte || type == tUndefined) && n == 16 && ReadAt(Stream, base, Get32(e + 8), C.PixelFormat, 16);
        break;
      case kTagWidth: bit = 1; ok = Unsigned(e, C.Width) && C.Width > 0; break;
      case kTagHeight: bit = 2; ok = Unsigned(e, C.Height) && C.Height > 0; break;
      case kTagResX: bit = 3; ok = Float(e, C.ResX); break;
      case kTagResY: bit = 4; ok = Float(e, C.ResY); break;
      case kTagImageOffset: bit = 5; ok = Unsigned(e, imageOffset); break;
      case kTagImageBytes: bit = 6; ok = Unsigned(e, imageBytes); break;
      case kTagAlphaOffset: bit = 7; ok = Unsigned(e, alphaOffset); break;
      case kTagAlphaBytes: bit = 8; ok = Unsigned(e, alphaBytes); break;
      case kTagTransformation:
        bit = 9;
        // A byte, short or long; a value out of range transforms nothing.
        if (type == tByte && n == 1)
          C.Transformation = e[8];
        else
          ok = Unsigned(e, C.Transformation);
        if (C.Transformation > 7) C.Transformation = 0;
        break;
      default: break;
    }
    if (!ok) return false;
    if (bit >= 0) {
      if (seen & (1u << bit)) return false;
      seen |= 1u << bit;
    }
  }
  const uint32_t required = 1u | 2u | 4u | 32u | 64u;
  if ((seen & required) != required) return false;
  // Resolutions that are no number or no positive number count as absent.
  if (!(C.ResX > 0 && C.ResX < 1e6f)) C.ResX = 0;
  if (!(C.ResY > 0 && C.ResY < 1e6f)) C.ResY = 0;

  auto plane = [&](uint32_t Offset, uint32_t Count, bool CountMayBeEnd, THDPPlane& P) {
    if (int64_t{Offset} >= fileSize) return false;
    int64_t Bytes = Count;
    // jxrlib's own writer stores, as an alpha plane's byte count, the
    // position where the plane ends (the file's size then). A count that runs
    // past the file is taken as that position; one that lies past the file's
    // end too is a file cut short (its plane would decode to garbage).
    if (Bytes > fileSize - Offset) {
      if (!CountMayBeEnd || int64_t{Count} > fileSize || Count <= Offset) return false;
      Bytes = int64_t{Count} - Offset;
    }
    if (Bytes < 16) return false;
    uint8_t head[20] = {};
    const int64_t take = Bytes < 20 ? int64_t{Bytes} : 20;
    THDPCodestream s;
    if (!ReadAt(Stream, base, Offset, head, take) || !HDPParseCodestream(head, take, s)) return false;
    // The codestream's size is the image's, larger only by a window's margins.
    if (s.Windowing ? (s.Width < C.Width || s.Height < C.Height) : (s.Width != C.Width || s.Height != C.Height))
      return false;
    P.Offset = Offset;
    P.Size = Bytes;
    return true;
  };
  if (!plane(imageOffset, imageBytes, false, C.Image)) return false;
  const bool alphaEntries = (seen & (128u | 256u)) != 0;
  if (alphaEntries) {
    if ((seen & (128u | 256u)) != (128u | 256u) || !plane(alphaOffset, alphaBytes, true, C.Alpha)) return false;
  }
  return true;
}

void HDPTransform(std::vector<uint8_t>& Pixels, int64_t& Width, int64_t& Height, int64_t& Stride, int64_t Bits,
                  uint32_t T) {
  if (T == 0 || T > 7 || Width <= 0 || Height <= 0) return;
  const bool turn = T >= 4, flipV = (T & 1) != 0, flipH = (T & 2) != 0;
  const int64_t w = turn ? Height : Width, h = turn ? Width : Height;
  const int64_t stride = (w * Bits + 7) / 8;
  std::vector<uint8_t> out(static_cast<size_t>(stride * h), 0);
  const int64_t bytes = Bits / 8;
  for (int64_t y = 0; y < h; ++y) {
    const int64_t ty = flipV ? h - 1 - y : y;
    for (int64_t x = 0; x < w; ++x) {
      const int64_t tx = flipH ? w - 1 - x : x;
      // The source pixel of (tx, ty) before the quarter turn clockwise.
      const int64_t sx = turn ? ty : tx, sy = turn ? Height - 1 - tx : ty;
      if (Bits == 1) {
        const uint8_t v = (Pixels[static_cast<size_t>(sy * Stride + sx / 8)] >> (7 - sx % 8)) & 1;
        out[static_cast<size_t>(y * stride + x / 8)] |= static_cast<uint8_t>(v << (7 - x % 8));
      } else {
        std::memcpy(&out[static_cast<size_t>(y * stride + x * bytes)],
                    &Pixels[static_cast<size_t>(sy * Stride + sx * bytes)], static_cast<size_t>(bytes));
      }
    }
  }
  Pixels = std::move(out);
  Width = w;
  Height = h;
  Stride = stride;
}

std::vector<uint8_t> HDPBuildContainer(const THDPContainer& C, const std::vector<uint8_t>& Image,
                                       const std::vector<uint8_t>& Alpha) {
  const bool alpha = !Alpha.empty();
  const uint16_t entries = alpha ? 9 : 7;
  const uint32_t ifd = 8;
  const uint32_t guidAt = ifd + 2 + 12u * entries + 4;
  const uint32_t imageAt = guidAt + 16;
  const uint32_t alphaAt = imageAt + static_cast<uint32_t>(Image.size());
  // The header's first bytes make the vector; then room for the rest.
  std::vector<uint8_t> v{'I', 'I', 0xBC, 0x01};
  v.reserve(alphaAt + Alpha.size());
  Put32(v, ifd);
  Put16(v, entries);
  auto entry = [&](uint16_t Tag, uint16_t Type, uint32_t Count, uint32_t Value) {
    Put16(v, Tag);
    Put16(v, Type);
    Put32(v, Count);
    Put32(v, Value);
  };
  uint32_t rx, ry;
  const float fx = C.ResX > 0 ? C.ResX : 96.0f, fy = C.ResY > 0 ? C.ResY : 96.0f;
  std::memcpy(&rx, &fx, 4);
  std::memcpy(&ry, &fy, 4);
  entry(kTagPixelFormat, tByte, 16, guidAt);
  entry(kTagWidth, tLong, 1, C.Width);
  entry(kTagHeight, tLong, 1, C.Height);
  entry(kTagResX, tFloat, 1, rx);
  entry(kTagResY, tFloat, 1, ry);
  entry(kTagImageOffset, tLong, 1, imageAt);
  entry(kTagImageBytes, tLong, 1, static_cast<uint32_t>(Image.size()));
  if (alpha) {
    entry(kTagAlphaOffset, tLong, 1, alphaAt);
    entry(kTagAlphaBytes, tLong, 1, static_cast<uint32_t>(Alpha.size()));
  }
  Put32(v, 0);
  v.insert(v.end(), C.PixelFormat, C.PixelFormat + 16);
  v.insert(v.end(), Image.begin(), Image.end());
  v.insert(v.end(), Alpha.begin(), Alpha.end());
  return v;
}

}  // namespace ie
