// Packed DIBs: the writer from the library's bitmaps, the checked reader into
// TIEBitmap and TIEDibbitmap (palettes, bit fields, YUV), gamma in place.
#include "imaging/routines/dib.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "imaging/model/bitmapaccess.h"
#include "imaging/model/iemask.h"
#include "imaging/routines/pixelhelpers.h"

namespace ie {

namespace {

constexpr int64_t kHeaderSize = 40;
// Headers longer than this are refused, so the offsets ParseDIB derives from the stated header
// size stay small.
constexpr int32_t kMaxHeaderSize = 4096;

// Reads byte by byte, lowest byte first, so p needs no alignment and the result does not depend on
// the byte order of the machine. The caller must have checked that the bytes are there.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The first letter goes into the lowest byte, the order Get32 gives for the compression field, so
// the two compare directly: "YUY2" is 0x32595559. The array length 5 makes the compiler reject
// codes that are not four letters plus the terminator.
constexpr uint32_t FourCC(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24);
}

// ---------------------------------------------------------------------------
// Writing

std::vector<uint8_t> WriteDIB(TIEBaseBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dpix,
                              int32_t dpiy) {
  // WriteDIB handles ie1g, ie8g, ie8p and ie24RGB. Any other format would be sized as 8 bits with
  // an empty table, so _CopyBitmaptoDIBEx converts it first.
  const TIEPixelFormat pf = bmp->PixelFormat();
  const int32_t width = bmp->Width(), height = bmp->Height();
  if (x2 == 0) x2 = width;
  if (y2 == 0) y2 = height;
  // The start is clamped first and then serves as the lower bound of the end, so w and h cannot
  // become negative: x1 = 50, x2 = 20 in a bitmap 100 wide gives x2 = 50 and w = 0.
  x1 = IEClamp(x1, 0, width);
  y1 = IEClamp(y1, 0, height);
  x2 = IEClamp(x2, x1, width);
  y2 = IEClamp(y2, y1, height);
  const int32_t w = x2 - x1, h = y2 - y1;
  const int32_t bits = pf == ie1g ? 1 : (pf == ie24RGB ? 24 : 8);
  // Table bytes at 4 per entry: 2 entries for 1 bit, 256 for 8 bits, none for 24 bits.
  const int64_t table = pf == ie1g ? 8 : (pf == ie24RGB ? 0 : 1024);
  // Rows are padded to 32 bits: 5 pixels of 24 bits are 15 bytes and take 16.
  const int64_t row = IEBitmapRowLen(w, bits, 32);
  // Tests by division before the product is formed, since row * h could overflow. The 44 bytes are
  // the 40-byte header and the 4 spare bytes at the end; h > 0 keeps the division defined.
  if (h > 0 && row > (INT64_MAX - table - 44) / h) return {};
  const int64_t size = table + row * h + 44;

  std::vector<uint8_t> out;
  try {
    // The zero fill matters later: palette entries beyond the bitmap's palette, the fourth byte of
    // grey and palette entries, row padding and the spare bytes are not written again.
    out.assign(static_cast<size_t>(size), 0);
  } catch (const std::bad_alloc&) {
    return {};
  } catch (const std::length_error&) {
    return {};
  }
  uint8_t* p = out.data();
  // Fields of the information header at their fixed offsets: size, width, height, planes, bit
  // count, compression, image size, resolution, colours used, colours important. The positive
  // height declares bottom-up rows, and colours used = 0 stands for a full table, which is how
  // ParseDIB reads it too.
  Put32(p + 0, 40);
  Put32(p + 4, static_cast<uint32_t>(w));
  Put32(p + 8, static_cast<uint32_t>(h));
  Put16(p + 12, 1);
  Put16(p + 14, static_cast<uint16_t>(bits));
  Put32(p + 16, 0);
  Put32(p + 20, 0);
  Put32(p + 24, static_cast<uint32_t>(IEDpiToPelsPerMeter(dpix)));
  Put32(p + 28, static_cast<uint32_t>(IEDpiToPelsPerMeter(dpiy)));
  Put32(p + 32, 0);
  Put32(p + 36, 0);
  uint8_t* t = p + kHeaderSize;
  if (pf == ie1g) {
    // Entry 0 stays black from the zero fill; entry 1 becomes white.
    std::memset(t + 4, 255, 4);
  } else if (pf == ie8p) {
    const int32_t len = bmp->PaletteLength();
    // A palette shorter than 256 leaves the remaining entries black, and a longer one is cut at
    // the table's end.
    for (int32_t i = 0; i < 256 && i < len; ++i) {
      const TRGB c = bmp->GetPalette(i);
      // Table entries are stored blue, green, red, then a zero byte.
      t[i * 4 + 0] = c.b;
      t[i * 4 + 1] = c.g;
      t[i * 4 + 2] = c.r;
    }
  } else if (pf == ie8g) {
    for (int32_t i = 0; i < 256; ++i) t[i * 4 + 0] = t[i * 4 + 1] = t[i * 4 + 2] = static_cast<uint8_t>(i);
  }
  uint8_t* rows = t + table;
  const int64_t srcRowLen = bmp->RowLen();
  for (int32_t k = 0; k < h; ++k) {
    // Row k of the DIB is counted from the bottom of the rectangle: with y2 = 10, k = 0 reads
    // bitmap row 9.
    const auto* src = static_cast<const uint8_t*>(bmp->GetScanLine(y2 - 1 - k));
    if (!src) continue;
    uint8_t* dst = rows + row * k;
    // In ie1g the column x1 can lie inside a byte, so the row is copied as bits from position x1;
    // the other formats start on whole bytes.
    if (pf == ie1g)
      IECopyBitRun(dst, src, 0, x1, w, srcRowLen);
    else
      std::memcpy(dst, src + static_cast<int64_t>(x1) * (bits / 8), static_cast<size_t>(w) * (bits / 8));
  }
  return out;
}

// ---------------------------------------------------------------------------
// Reading

enum YUVKind : uint8_t {
  // Stands for RGB data as well as for a compression code that YUVOf does not know; ParseDIB tells
  // the two apart by testing BI_RGB and BI_BITFIELDS first.
  yuvNone,
  yuvIYU1,
  yuvIYU2,
  yuvYUY2,
  yuvYVYU,
  yuvUYVY,
  yuvY211,
  yuvY41P,
  yuvCLJR,
  yuvI420,
  yuvYV12,
  yuvYVU9
};

// What ParseDIB found out and the row decoders rely on without checking again. It owns nothing:
// table and pixels point into the caller's blocks and are valid only as long as those are.
struct DibLayout {
  int32_t width = 0;
  int32_t height = 0;  // rows, always positive
  bool topDown = false;
  int32_t bitCount = 0;
  uint32_t compression = 0;
  YUVKind yuv = yuvNone;
  bool bottomUpYUV = false;  // "Y41P" and "cyuv"
  const uint8_t* table = nullptr;
  // Stays 0 above 8 bits, even when the DIB carries an optional table.
  int32_t tableEntries = 0;
  // Red, green, blue in this order; zero unless the DIB has bit fields or plain 16-bit pixels.
  uint32_t masks[3] = {0, 0, 0};
  const uint8_t* pixels = nullptr;
  // Bytes from one memory row to the next; stays 0 for the planar layouts, whose rows
  // DecodePlanarRow locates itself.
  int64_t stride = 0;
};

// Several codes share one byte layout and map to the same kind. "cyuv" has the bytes of UYVY and
// differs only in row order, which is why the direction is returned separately.
YUVKind YUVOf(uint32_t c, bool& bottomUp) {
  bottomUp = false;
  if (c == FourCC("I420") || c == FourCC("IYUV")) return yuvI420;
  if (c == FourCC("YV12")) return yuvYV12;
  if (c == FourCC("YVU9")) return yuvYVU9;
  if (c == FourCC("Y211")) return yuvY211;
  if (c == FourCC("IYU1")) return yuvIYU1;
  if (c == FourCC("IYU2")) return yuvIYU2;
  if (c == FourCC("YUY2") || c == FourCC("YUNV")) return yuvYUY2;
  if (c == FourCC("YVYU")) return yuvYVYU;
  if (c == FourCC("UYVY") || c == FourCC("UYNV")) return yuvUYVY;
  if (c == FourCC("cyuv")) {
    bottomUp = true;
    return yuvUYVY;
  }
  if (c == FourCC("Y41P")) {
    bottomUp = true;
    return yuvY41P;
  }
  if (c == FourCC("CLJR")) return yuvCLJR;
  return yuvNone;
}

// Pixels per block and bytes per block of the packed YUV layouts.
void PackedBlock(YUVKind k, int32_t& pixels, int32_t& bytes) {
  // ParseDIB derives the stride from these numbers and DecodePackedYUVRow steps by them, so both
  // must agree with the byte positions read there. The default serves YUY2, YVYU and UYVY, two
  // pixels in 4 bytes.
  switch (k) {
    case yuvIYU1: pixels = 4, bytes = 6; break;
    case yuvIYU2: pixels = 1, bytes = 3; break;
    case yuvY211:
    case yuvCLJR: pixels = 4, bytes = 4; break;
    case yuvY41P: pixels = 8, bytes = 12; break;
    default: pixels = 2, bytes = 4; break;
  }
}

// Checks the header and the sizes against the bytes given and finds the
// colour table and the pixels. False for anything that cannot be decoded
// completely.
bool ParseDIB(const void* dib, int64_t dibSize, const void* bits, int64_t bitsSize, DibLayout& L) {
  // Ensures that the fixed 40 bytes exist before any field is read. The checks that follow go from
  // header to masks to table to pixels, each relying on the offset the previous one has proved to
  // lie inside the block.
  if (!dib || dibSize < kHeaderSize) return false;
  const auto* p = static_cast<const uint8_t*>(dib);
  const uint32_t hdr = Get32(p);
  // The stated header size must reach 40, which refuses the old 12-byte core header, and must fit
  // into the block.
  if (hdr < kHeaderSize || hdr > kMaxHeaderSize || hdr > static_cast<uint64_t>(dibSize)) return false;
  const auto width = static_cast<int32_t>(Get32(p + 4));
  const auto height = static_cast<int32_t>(Get32(p + 8));
  // INT32_MIN has no positive counterpart in 32 bits, so negating it below would overflow.
  if (width <= 0 || height == 0 || height == INT32_MIN) return false;
  L.width = width;
  L.topDown = height < 0;
  L.height = height < 0 ? -height : height;
  L.bitCount = Get16(p + 14);
  L.compression = Get32(p + 16);
  // Colours used; 0 means the full table for up to 8 bits and no table above.
  const uint32_t clrUsed = Get32(p + 32);

  if (L.compression == BI_RGB || L.compression == BI_BITFIELDS) {
    const int32_t bc = L.bitCount;
    if (bc != 1 && bc != 4 && bc != 8 && bc != 16 && bc != 24 && bc != 32) return false;
    if (L.compression == BI_BITFIELDS && bc != 16 && bc != 32) return false;
    // Walks past header, masks and table, and ends at the first pixel byte when the pixels follow
    // in the same block.
    int64_t offset = hdr;
    if (L.compression == BI_BITFIELDS) {
      // The masks follow a 40-byte header; larger headers hold them at the
      // same place.
      if (dibSize < kHeaderSize + 12) return false;
      for (int i = 0; i < 3; ++i) L.masks[i] = Get32(p + kHeaderSize + 4 * i);
      // A 40-byte header is followed by 12 bytes of masks, so the table starts at 52; a 108-byte
      // header already contains them and the table starts at 108.
      offset = std::max<int64_t>(hdr, kHeaderSize + 12);
    } else if (bc == 16) {
      // Uncompressed 16-bit pixels are 5-5-5, expressed as masks so that one decoder serves both
      // cases.
      L.masks[0] = 0x7C00;
      L.masks[1] = 0x03E0;
      L.masks[2] = 0x001F;
    }
    int64_t entries = clrUsed;
    if (bc <= 8) {
      const int64_t maxEntries = int64_t(1) << bc;
      // An 8-bit DIB with colours used = 0 has 256 entries. More entries than the index can
      // address are refused.
      if (entries == 0) entries = maxEntries;
      if (entries > maxEntries) return false;
    } else if (entries > 256) {
      // An optional colour table of a true-colour DIB (skipped) is at most a
      // palette's size.
      return false;
    }
    if (offset + entries * 4 > dibSize) return false;
    // The sum tested above cannot overflow: entries is at most 256 and offset at most
    // kMaxHeaderSize.
    L.table = p + offset;
    L.tableEntries = bc <= 8 ? static_cast<int32_t>(entries) : 0;
    offset += entries * 4;
    L.stride = IEBitmapRowLen(width, bc, 32);
    // The last row need not carry its padding.
    if (L.stride > (INT64_MAX / 2) / L.height) return false;
    // For a 24-bit DIB 5 pixels wide and 2 high the stride is 16 and 16 + 15 = 31 bytes suffice.
    // Decoders must therefore not read the padding of the last row. The stride test above keeps
    // this product in range.
    const int64_t needed = L.stride * (L.height - 1) + IEBitmapRowLen(width, bc, 8);
    // With separate pixels the first block needs to hold only header, masks and table.
    if (bits) {
      if (bitsSize < needed) return false;
      L.pixels = static_cast<const uint8_t*>(bits);
    } else {
      // The table check has shown that offset does not exceed dibSize, so the difference is not
      // negative.
      if (dibSize - offset < needed) return false;
      L.pixels = p + offset;
    }
    return true;
  }

  // Any compression other than BI_RGB and BI_BITFIELDS is looked up as a YUV code.
  L.yuv = YUVOf(L.compression, L.bottomUpYUV);
  if (L.yuv == yuvNone || !bits) return false;  // run-length and unknown codings, YUV without pixels
  L.pixels = static_cast<const uint8_t*>(bits);
  int64_t needed;
  if (L.yuv == yuvI420 || L.yuv == yuvYV12 || L.yuv == yuvYVU9) {
    const int64_t d = L.yuv == yuvYVU9 ? 4 : 2;
    const int64_t luma = static_cast<int64_t>(width) * L.height;
    // One full-size luma plane and two chroma planes reduced by d in both directions, rounded
    // down: 5 x 3 in I420 needs 15 + 2 x (2 x 1) = 19 bytes. DecodePlanarRow uses the same
    // rounding.
    needed = luma + 2 * ((width / d) * (L.height / d));
  } else {
    int32_t bp, bb;
    PackedBlock(L.yuv, bp, bb);
    // Rounds up to whole blocks without further padding: 5 pixels of YUY2 are 3 blocks, 12 bytes.
    // This lets the decoder read a complete last block even where the row ends inside it.
    L.stride = (static_cast<int64_t>(width) + bp - 1) / bp * bb;
    if (L.stride > (INT64_MAX / 2) / L.height) return false;
    needed = L.stride * L.height;
  }
  return bitsSize >= needed;
}

// Converts a masked field of v to 8 bits: the run of ones from the mask's
// lowest set bit, widened by shifting left or narrowed by shifting right.
inline uint8_t MaskedChannel(uint32_t v, uint32_t mask) {
  // An empty mask has no lowest set bit; countr_zero would return 32, and shifting a 32-bit value
  // by 32 is undefined.
  if (!mask) return 0;
  const int32_t shift = std::countr_zero(mask);
  const int32_t len = IEBitMaskLength(mask);
  uint32_t field = (v & mask) >> shift;
  // Drops bits that a mask with gaps holds above its first run. A 32-bit run is left alone because
  // the shift by 32 would be undefined.
  if (len < 32) field &= (uint32_t(1) << len) - 1;
  // Five bits of ones, 31, become 31 << 3 = 248, as the low bits are filled with zeros.
  if (len < 8) return static_cast<uint8_t>(field << (8 - len));
  // A 10-bit field keeps its upper 8 bits: 1023 >> 2 = 255.
  return static_cast<uint8_t>(field >> (len - 8));
}

inline TRGB TableColor(const DibLayout& L, int32_t index) {
  // A DIB may state fewer colours than its indices can reach. Such an index gives a
  // value-initialised colour instead of reading past the table.
  if (index >= L.tableEntries) return TRGB{};
  const uint8_t* e = L.table + static_cast<int64_t>(index) * 4;
  TRGB c;
  c.b = e[0];
  c.g = e[1];
  c.r = e[2];
  return c;
}

// Writes one picture row, packed bits for a 1-bit DIB and TRGB for the others, matching the format
// Decode allocated. Callers pass a src row that ParseDIB has proved to be present.
void DecodeRGBRow(const DibLayout& L, const uint8_t* src, uint8_t* dst) {
  const int32_t w = L.width;
  auto* out = reinterpret_cast<TRGB*>(dst);
  switch (L.bitCount) {
    case 1: {
      IECopyBitRun(dst, src, 0, 0, w, IEBitmapRowLen(w, 1, 8));
      const TRGB c0 = TableColor(L, 0), c1 = TableColor(L, 1);
      // ie1g has no palette, so only the relative brightness of the two entries survives. With a
      // (white, black) table the bits are flipped; entries of equal brightness leave them as they
      // are.
      if (IEGrayLevel(c0.r, c0.g, c0.b) > IEGrayLevel(c1.r, c1.g, c1.b)) {
        const int64_t n = IEBitmapRowLen(w, 1, 8);
        for (int64_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(~dst[i]);
      }
      break;
    }
    case 4:
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t b = src[x >> 1];
        // The high four bits are the left pixel: 0x2F gives index 2, then index 15.
        out[x] = TableColor(L, (x & 1) ? (b & 0x0F) : (b >> 4));
      }
      break;
    case 8:
      for (int32_t x = 0; x < w; ++x) out[x] = TableColor(L, src[x]);
      break;
    case 16:
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t v = Get16(src + 2 * static_cast<int64_t>(x));
        out[x].r = MaskedChannel(v, L.masks[0]);
        out[x].g = MaskedChannel(v, L.masks[1]);
        out[x].b = MaskedChannel(v, L.masks[2]);
      }
      break;
    // The file order blue, green, red is also the memory order of TRGB. Copying w x 3 bytes leaves
    // out the padding, which the last row may lack.
    case 24: std::memcpy(dst, src, static_cast<size_t>(w) * 3); break;
    case 32:
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t* s = src + 4 * static_cast<int64_t>(x);
        out[x].b = s[0];
        out[x].g = s[1];
        out[x].r = s[2];
      }
      break;
    default: break;
  }
}

// Unpacks each block into one Y, U and V per pixel, repeating shared chroma, and then converts
// them with IEYUVToRGB. Source and output advance together by one block.
void DecodePackedYUVRow(const DibLayout& L, const uint8_t* s, TRGB* out) {
  const int32_t w = L.width;
  int32_t bp, bb;
  PackedBlock(L.yuv, bp, bb);
  // Eight is the largest block, that of Y41P.
  int32_t y[8] = {}, u[8] = {}, v[8] = {};  // per pixel of the block
  for (int32_t x0 = 0; x0 < w; x0 += bp, s += bb) {
    switch (L.yuv) {
      case yuvIYU1:
        // Six bytes U Y Y V Y Y, with one chroma pair for four pixels.
        y[0] = s[1], y[1] = s[2], y[2] = s[4], y[3] = s[5];
        for (int i = 0; i < 4; ++i) u[i] = s[0], v[i] = s[3];
        break;
      case yuvIYU2: u[0] = s[0], y[0] = s[1], v[0] = s[2]; break;
      case yuvYUY2:
        y[0] = s[0], y[1] = s[2];
        u[0] = u[1] = s[1], v[0] = v[1] = s[3];
        break;
      case yuvYVYU:
        y[0] = s[0], y[1] = s[2];
        v[0] = v[1] = s[1], u[0] = u[1] = s[3];
        break;
      case yuvUYVY:
        y[0] = s[1], y[1] = s[3];
        u[0] = u[1] = s[0], v[0] = v[1] = s[2];
        break;
      case yuvY211:
        // Each luma sample covers two pixels and the chroma pair covers all four.
        y[0] = y[1] = s[0], y[2] = y[3] = s[2];
        for (int i = 0; i < 4; ++i) u[i] = s[1], v[i] = s[3];
        break;
      case yuvY41P:
        y[0] = s[1], y[1] = s[3], y[2] = s[5], y[3] = s[7];
        y[4] = s[8], y[5] = s[9], y[6] = s[10], y[7] = s[11];
        // The first eight bytes hold two chroma pairs interleaved with four luma samples, and the
        // last four bytes hold luma alone. Each pair serves four neighbouring pixels.
        for (int i = 0; i < 4; ++i) u[i] = s[0], v[i] = s[2];
        for (int i = 4; i < 8; ++i) u[i] = s[4], v[i] = s[6];
        break;
      case yuvCLJR: {
        const uint32_t word = Get32(s);
        for (int i = 0; i < 4; ++i) {
          v[i] = static_cast<int32_t>(word & 0x3F);
          u[i] = static_cast<int32_t>((word >> 6) & 0x3F);
          y[i] = static_cast<int32_t>((word >> (12 + 5 * i)) & 0x1F);
        }
        break;
      }
      default: return;
    }
    // An incomplete last block converts only the pixels inside the row.
    for (int32_t i = 0; i < bp && x0 + i < w; ++i) out[x0 + i] = IEYUVToRGB(y[i], u[i], v[i]);
  }
}

void DecodePlanarRow(const DibLayout& L, int32_t row, TRGB* out) {
  const int32_t w = L.width, h = L.height;
  const int32_t d = L.yuv == yuvYVU9 ? 4 : 2;
  // Rounded down exactly as in ParseDIB; rounding up here would read past the bytes that were
  // checked.
  const int64_t cw = w / d, ch = h / d;
  const uint8_t* yPlane = L.pixels;
  const uint8_t* second = yPlane + static_cast<int64_t>(w) * h;
  const uint8_t* third = second + cw * ch;
  // I420 stores U before V; YV12 and YVU9 store V first.
  const uint8_t* uPlane = L.yuv == yuvI420 ? second : third;
  const uint8_t* vPlane = L.yuv == yuvI420 ? third : second;
  const uint8_t* ys = yPlane + static_cast<int64_t>(row) * w;
  // Odd edges share the last chroma sample; a plane without samples reads
  // as neutral.
  const int64_t cy = ch > 0 ? std::min<int64_t>(row / d, ch - 1) : 0;
  for (int32_t x = 0; x < w; ++x) {
    // 128 makes both colour terms of IEYUVToRGB zero, which yields a grey.
    int32_t U = 128, V = 128;
    if (cw > 0 && ch > 0) {
      // A picture 5 wide has 2 chroma columns: x = 4 would ask for column 2 and is held at 1.
      const int64_t cx = std::min<int64_t>(x / d, cw - 1);
      U = uPlane[cy * cw + cx];
      V = vPlane[cy * cw + cx];
    }
    out[x] = IEYUVToRGB(ys[x], U, V);
  }
}

// Allocates and fills target from a checked layout.
bool Decode(const DibLayout& L, TIEBaseBitmap* target) {
  const bool oneBit = L.yuv == yuvNone && L.bitCount == 1;
  if (!target->Allocate(L.width, L.height, oneBit ? ie1g : ie24RGB)) return false;
  // The rows are filled by the layout's size, so a target that reports other dimensions is refused
  // before anything is written.
  if (target->Width() != L.width || target->Height() != L.height) return false;
  AccessScope access(target, TIEDataAccess{iedWrite});
  for (int32_t i = 0; i < L.height; ++i) {
    // Memory row i of the DIB and the picture row it shows.
    int32_t row;
    if (L.yuv == yuvNone)
      row = L.topDown ? i : L.height - 1 - i;
    else
      row = L.bottomUpYUV ? L.height - 1 - i : i;
    // For RGB data the sign of the height chose the row; for YUV the code alone decides and the
    // sign is ignored.
    auto* dst = static_cast<uint8_t*>(target->GetScanLine(row));
    if (!dst) continue;
    if (L.yuv == yuvNone)
      DecodeRGBRow(L, L.pixels + L.stride * i, dst);
    else if (L.yuv == yuvI420 || L.yuv == yuvYV12 || L.yuv == yuvYVU9)
      DecodePlanarRow(L, i, reinterpret_cast<TRGB*>(dst));
    else
      DecodePackedYUVRow(L, L.pixels + L.stride * i, reinterpret_cast<TRGB*>(dst));
  }
  return true;
}

// The bit count of a DIB decoded into target, 0 when refused.
int32_t DecodeInto(const void* dib, int64_t dibSize, TIEBaseBitmap* target, const void* bits, int64_t bitsSize) {
  DibLayout L;
  // The target is not touched until the whole layout has passed, which is what leaves it unchanged
  // for a refused DIB.
  if (!target || !ParseDIB(dib, dibSize, bits, bitsSize, L)) return 0;
  return Decode(L, target) ? L.bitCount : 0;
}

}  // namespace

// Truncates rather than rounds: 96 dpi gives 3779.53 and thus 3779.
int32_t IEDpiToPelsPerMeter(int32_t dpi) { return static_cast<int32_t>(dpi * 39.3700787); }

std::vector<uint8_t> _CopyBitmaptoDIBEx(TIEBaseBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                        int32_t dpix, int32_t dpiy) {
  if (!bitmap) return {};
  AccessScope access(bitmap, TIEDataAccess{iedRead});
  const TIEPixelFormat pf = bitmap->PixelFormat();
  if (pf == ie1g || pf == ie8g || pf == ie8p || pf == ie24RGB) return WriteDIB(bitmap, x1, y1, x2, y2, dpix, dpiy);
  // Other formats go through a 24-bit copy.
  auto* src = dynamic_cast<TIEBitmap*>(bitmap);
  // The conversion needs TIEBitmap's GetPixels, so another bitmap class in one of the remaining
  // formats yields an empty result.
  if (!src) return {};
  const int32_t w = src->Width(), h = src->Height();
  if (w <= 0 || h <= 0) return WriteDIB(bitmap, x1, y1, x2, y2, dpix, dpiy);
  TIEBitmap copy;
  copy.SetLocation(ieMemory);
  if (!copy.Allocate(w, h, ie24RGB)) return {};
  // The whole bitmap is converted, not just the rectangle, so x1..y2 apply to the copy unchanged.
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<TRGB*>(copy.GetScanLine(y));
    for (int32_t x = 0; x < w; ++x) row[x] = src->GetPixels(x, y);
  }
  return WriteDIB(&copy, x1, y1, x2, y2, dpix, dpiy);
}

std::vector<uint8_t> IECopyMaskedToDIB(TIEBitmap* bitmap, TIEMask* mask, TColor background, int32_t dpix,
                                       int32_t dpiy) {
  if (!bitmap || !mask || mask->IsEmpty()) return {};
  // The mask's bounds are inclusive, hence + 1: X1 = 10 and X2 = 19 are 10 columns. The 64-bit
  // arithmetic keeps extreme bounds from overflowing before they are tested.
  const int64_t w = static_cast<int64_t>(mask->X2()) - mask->X1() + 1;
  const int64_t h = static_cast<int64_t>(mask->Y2()) - mask->Y1() + 1;
  if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) return {};
  TIEBitmap box;
  box.SetLocation(ieMemory);
  if (!box.Allocate(static_cast<int32_t>(w), static_cast<int32_t>(h), bitmap->PixelFormat())) return {};
  if (bitmap->PixelFormat() == ie8p) bitmap->CopyPaletteTo(&box);
  // The background must come before the masked copy; filling afterwards would wipe out the
  // selected pixels.
  box.Fill(static_cast<double>(background));
  mask->CopyIEBitmap(&box, bitmap, true, false, false);
  return _CopyBitmaptoDIBEx(&box, 0, 0, 0, 0, dpix, dpiy);
}

int32_t IEDIBToBitmap(const void* dib, int64_t dibSize, TIEBitmap* bitmap, const void* bits, int64_t bitsSize,
                      bool /*isPointer*/) {
  return DecodeInto(dib, dibSize, bitmap, bits, bitsSize);
}

int32_t IEDIBToBitmap(const std::vector<uint8_t>& dib, TIEBitmap* bitmap) {
  // An empty vector has size 0 and is refused by the first test of ParseDIB.
  return IEDIBToBitmap(dib.data(), static_cast<int64_t>(dib.size()), bitmap);
}

int32_t IEDIBToDibBitmap(const void* dib, int64_t dibSize, TIEDibbitmap* target, const void* bits, int64_t bitsSize,
                         bool /*isPointer*/) {
  return DecodeInto(dib, dibSize, target, bits, bitsSize);
}

void IEGammaCorrectDIB(void* dib, int64_t dibSize, double gamma) {
  // Written as a negation so that NaN is refused too. An infinite gamma would make the exponent 0
  // and turn every level into 255.
  if (!(gamma > 0) || !std::isfinite(gamma)) return;
  DibLayout L;
  // No separate pixels are passed, so the layout is accepted only if the rows lie inside the block
  // itself.
  if (!ParseDIB(dib, dibSize, nullptr, 0, L)) return;
  if (L.compression != BI_RGB || L.bitCount != 24) return;
  // Levels 0 and 255 map to themselves; gamma 2 lifts 64 to Round(0.501 x 255) = 128.
  uint8_t t[256];
  for (int32_t i = 0; i < 256; ++i)
    t[i] = static_cast<uint8_t>(
        IEClampByte(static_cast<int32_t>(std::nearbyint(std::pow(i / 255.0, 1.0 / gamma) * 255.0))));
  // The layout points into the block, which the caller gave as writable.
  auto* pixels = const_cast<uint8_t*>(L.pixels);
  for (int32_t i = 0; i < L.height; ++i) {
    uint8_t* row = pixels + L.stride * i;
    // Covers the three channel bytes of each pixel and leaves the padding alone. Row direction
    // does not matter, since every byte is mapped independently.
    for (int64_t k = 0; k < static_cast<int64_t>(L.width) * 3; ++k) row[k] = t[row[k]];
  }
}

void IEGammaCorrectDIB(std::vector<uint8_t>& dib, double gamma) {
  IEGammaCorrectDIB(dib.data(), static_cast<int64_t>(dib.size()), gamma);
}

TRGB IEYUVToRGB(int32_t Y, int32_t U, int32_t V) {
  // Y = 235 with neutral chroma gives 1.164 x 219 = 254.9, so white is 255, and Y = 16 gives 0. Y
  // = 81, U = 90, V = 240 gives red 254, while green and blue come out slightly negative and are
  // clamped to 0.
  const double y = 1.164 * (Y - 16);
  const double u = U - 128;
  const double v = V - 128;
  // Clamps while the value is still an int; narrowing first would wrap -1 to 255.
  auto ch = [](double x) { return static_cast<uint8_t>(IEClampByte(static_cast<int32_t>(std::nearbyint(x)))); };
  TRGB c;
  c.b = ch(y + 2.018 * u);
  c.g = ch(y - 0.813 * v - 0.391 * u);
  c.r = ch(y + 1.596 * v);
  return c;
}

}  // namespace ie
