// The DICOM reader: the element walk, the image attributes, native pixel
// data, palette colour and the rescale / window / stretch step.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include <zlib.h>

#include "imaging/formats/dicom/dicom_p.h"
#include "platform/core/streams.h"

namespace ie {

namespace {

struct TDictEntry {
  uint32_t Tag;
  char VR[2];
};
const TDictEntry kDictionary[] = {
#include "imaging/formats/dicom/dicom_dict.inc"
};

// Undefined-length sequences and items may nest this deep; deeper files are
// refused rather than walked.
constexpr int kMaxDepth = 64;
// The most elements a data set is read for: a real one holds hundreds to
// some thousands; a deflated file of a few KB can unfold to millions of
// empty ones, each a tag kept.
constexpr int64_t kMaxElements = 200000;

uint16_t Get16(const uint8_t* p, bool LE) { return LE ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]); }
uint32_t Get32(const uint8_t* p, bool LE) {
  return LE ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
            : uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}

bool Upper(uint8_t c) { return c >= 'A' && c <= 'Z'; }

// Value representations whose explicit form has 2 reserved bytes and a
// 32-bit length.
bool LongVR(const char* v) {
  static const char* const kLong[] = {"OB", "OW", "OF", "OD", "OL", "OV", "SQ", "UN", "UT", "UC", "UR", "SV", "UV"};
  for (const char* l : kLong)
    if (v[0] == l[0] && v[1] == l[1]) return true;
  return false;
}

std::string Trimmed(const uint8_t* p, int64_t n) {
  std::string s(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
  const size_t z = s.find('\0');
  if (z != std::string::npos) s.resize(z);
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  const size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// The first value of a decimal string ("," or "." as separator); Fallback
// when there is no number.
double ReadDS(const uint8_t* p, int64_t n, double Fallback) {
  std::string s = Trimmed(p, n);
  s = s.substr(0, s.find('\\'));
  std::replace(s.begin(), s.end(), ',', '.');
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return Fallback;
  double v = 0;
  const char* b = s.data() + a;
  if (*b == '+') ++b;
  const auto r = std::from_chars(b, s.data() + s.size(), v);
  if (r.ec != std::errc() || !std::isfinite(v)) return Fallback;
  return v;
}

void ReadLutDescriptor(TDICOMLut& L, const uint8_t* p, int64_t n, bool LE) {
  if (n < 6) return;
  L.HasDescriptor = true;
  L.Entries = Get16(p, LE);
  if (L.Entries == 0) L.Entries = 65536;
  L.First = Get16(p + 2, LE);
  L.Bits = Get16(p + 4, LE);
}

// The group 0028 attributes (values of the top level only).
void TakeImageAttribute(TDICOMContext& C, uint16_t Element, const uint8_t* v, int64_t n) {
  const bool le = C.LittleEndian;
  const int32_t num = n >= 2 ? Get16(v, le) : 0;
  switch (Element) {
    case 0x0002: C.SamplesPerPixel = num; break;
    case 0x0004: {
      std::string s = Trimmed(v, n);
      std::transform(s.begin(), s.end(), s.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
      C.PhotometricInterpretation = s;
      break;
    }
    case 0x0006: C.PlanarConfiguration = num; break;
    case 0x0008: {
      const std::string s = Trimmed(v, n);
      int32_t f = 0;
      const auto r = std::from_chars(s.data(), s.data() + s.size(), f);
      C.FrameCount = (r.ec == std::errc() && f > 0) ? f : 1;
      break;
    }
    case 0x0010: C.Height = num; break;
    case 0x0011: C.Width = num; break;
    case 0x0100:
      C.BitsAllocated = num;
      if (C.BitsStored == 0) C.BitsStored = num;
      break;
    case 0x0101:
      C.BitsStored = num;
      if (C.BitsAllocated == 0) C.BitsAllocated = num;
      break;
    case 0x0103: C.PixelRepresentation = num; break;
    case 0x1050: {
      const double c = ReadDS(v, n, -1);
      C.WindowCenter = c == 0 ? -1 : c;
      break;
    }
    case 0x1051: C.WindowWidth = ReadDS(v, n, -1); break;
    case 0x1052: C.RescaleIntercept = ReadDS(v, n, -1); break;
    case 0x1053: C.RescaleSlope = ReadDS(v, n, -1); break;
    case 0x1101: case 0x1102: case 0x1103: ReadLutDescriptor(C.Luts[Element - 0x1101], v, n, le); break;
    case 0x1201: case 0x1202: case 0x1203: C.Luts[Element - 0x1201].Data.assign(v, v + n); break;
    default: break;
  }
}

// Native data: one frame's bytes (already read, zero beyond what the file
// held) into the bitmap.
void DecodeNative(TDICOMContext& C, const std::vector<uint8_t>& F) {
  const int32_t W = C.Width, H = C.Height, spp = C.SamplesPerPixel;
  const bool le = C.LittleEndian, pal = C.Palette();
  TIEBitmap* B = C.Bitmap;
  TIECodecProgress prog(*C.Progress, H, iecpOnChange);
  const int shift8 = C.BitsStored >= 1 && C.BitsStored < 8 ? 8 - C.BitsStored : 0;
  if (spp == 1 && (C.BitsAllocated == 8 || (C.BitsAllocated == 16 && C.BitsStored <= 8))) {
    const int step = C.BitsAllocated / 8;
    if (pal && !IEDICOMBuildPalette(C)) return IECodecFail(*C.Progress, "The palette tables are damaged");
    if (!IECodecAllocate(B, W, H, pal ? ie24RGB : ie8g)) return IECodecFail(*C.Progress, IEReasonTooLarge);
    for (int32_t y = 0; y < H; ++y) {
      const uint8_t* s = F.data() + int64_t{y} * W * step;
      uint8_t* d = static_cast<uint8_t*>(B->ScanLine(y));
      for (int32_t x = 0; x < W; ++x) {
        const uint8_t v = step == 1 ? s[x] : static_cast<uint8_t>(Get16(s + 2 * x, le));
        if (pal) {
          uint16_t r, g, b;
          IEDICOMPaletteEntry(C, v, r, g, b);
          d[3 * x] = static_cast<uint8_t>(b / 257);
          d[3 * x + 1] = static_cast<uint8_t>(g / 257);
          d[3 * x + 2] = static_cast<uint8_t>(r / 257);
        } else {
          d[x] = static_cast<uint8_t>(v << shift8);
        }
      }
      if (!prog.Advance()) return;
    }
    if (!pal) IEDICOMWindowAndInvert(C, B);
  } else if (spp == 1 && (C.BitsAllocated == 16 || C.BitsAllocated == 12)) {
    if (pal && !IEDICOMBuildPalette(C)) return IECodecFail(*C.Progress, "The palette tables are damaged");
    if (!IECodecAllocate(B, W, H, pal ? ie48RGB : ie16g)) return IECodecFail(*C.Progress, IEReasonTooLarge);
    const bool packed = C.BitsAllocated == 12;
    for (int32_t y = 0; y < H; ++y) {
      uint16_t* d = static_cast<uint16_t*>(B->ScanLine(y));
      for (int32_t x = 0; x < W; ++x) {
        const int64_t i = int64_t{y} * W + x;
        uint32_t raw;
        if (packed) {
          const uint8_t* t = F.data() + i / 2 * 3;
          raw = (i & 1) == 0 ? uint32_t(t[0] | (t[1] & 0x0F) << 8) : uint32_t(t[1] >> 4 | t[2] << 4);
        } else {
          raw = Get16(F.data() + 2 * i, le);
        }
        if (pal) {
          IEDICOMPaletteEntry(C, static_cast<int32_t>(raw), d[3 * x], d[3 * x + 1], d[3 * x + 2]);
        } else {
          d[x] = IEDICOMStoredSample(C, raw);
        }
      }
      if (!prog.Advance()) return;
    }
    if (!pal) IEDICOMWindowAndInvert(C, B);
  } else if (spp == 3 && C.BitsAllocated == 8) {
    if (!IECodecAllocate(B, W, H, ie24RGB)) return IECodecFail(*C.Progress, IEReasonTooLarge);
    const int64_t plane = int64_t{W} * H;
    // YBR_FULL holds luma and two chroma samples a pixel; YBR_FULL_422 a
    // pair of luma samples, then the chroma pair both pixels share (always
    // interleaved). Both become RGB.
    const bool ybr = C.PhotometricInterpretation == "YBR_FULL" || C.PhotometricInterpretation == "YBR_FULL_422";
    const bool pairs = C.PhotometricInterpretation == "YBR_FULL_422";
    const auto at = [&](int64_t i) {
      return i < static_cast<int64_t>(F.size()) ? F[static_cast<size_t>(i)] : uint8_t{0};
    };
    for (int32_t y = 0; y < H; ++y) {
      uint8_t* d = static_cast<uint8_t*>(B->ScanLine(y));
      for (int32_t x = 0; x < W; ++x) {
        const int64_t i = int64_t{y} * W + x;
        uint8_t v[3];
        for (int c = 0; c < 3; ++c) {
          int64_t k;
          if (pairs)
            k = i / 2 * 4 + (c == 0 ? (i & 1) : c + 1);
          else
            k = C.PlanarConfiguration == 1 ? c * plane + i : 3 * i + c;
          v[c] = static_cast<uint8_t>(at(k) << shift8);
        }
        if (ybr)
          IEDICOMYbrFullToRgb(v[0], v[1], v[2], d[3 * x + 2], d[3 * x + 1], d[3 * x]);
        else
          d[3 * x + 2] = v[0], d[3 * x + 1] = v[1], d[3 * x] = v[2];
      }
      if (!prog.Advance()) return;
    }
  } else {
    IECodecFail(*C.Progress, IEReasonUnsupported);  // a sample layout this reader does not decode
  }
}

// Bytes of one native frame, or -1 when the layout's size cannot be had.
// YBR_FULL_422 stores two samples a pixel (a luma each, a chroma pair for
// two pixels).
int64_t NativeFrameBytes(const TDICOMContext& C) {
  const int64_t samples =
      C.SamplesPerPixel == 3 && C.PhotometricInterpretation == "YBR_FULL_422" ? 2 : C.SamplesPerPixel;
  const int64_t bits = int64_t{C.Width} * C.Height * samples * C.BitsAllocated;
  return (bits + 7) / 8;
}

// The data set after the meta group of a deflated file: raw Deflate data,
// inflated into a memory stream (at most 1100 bytes per byte read, the
// method's densest expansion, and the frame limit).
std::unique_ptr<TMemoryStream> Inflate(TStream* S, int64_t From, int64_t End) {
  std::vector<uint8_t> in(static_cast<size_t>(std::max<int64_t>(0, End - From)));
  S->SetPosition(From);
  // (A file cut while it is read: only what arrived is inflated.)
  in.resize(static_cast<size_t>(IECodecReadZeroFilled(S, in.data(), static_cast<int64_t>(in.size()))));
  auto out = std::make_unique<TMemoryStream>();
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return nullptr;
  z.next_in = in.data();
  z.avail_in = static_cast<uInt>(in.size());
  const int64_t cap = std::min<int64_t>(static_cast<int64_t>(in.size()) * 1100 + 1024, IECodecMaxImageBytes.load() * 2);
  uint8_t buf[65536];
  int r = Z_OK;
  while (r == Z_OK && out->Size() < cap) {
    z.next_out = buf;
    z.avail_out = sizeof(buf);
    r = inflate(&z, Z_NO_FLUSH);
    out->Write(buf, static_cast<int64_t>(sizeof(buf) - z.avail_out));
    if (r == Z_BUF_ERROR && z.avail_in == 0) break;  // cut data: keep what came out
  }
  inflateEnd(&z);
  out->SetPosition(0);
  return out;
}

bool IsItemTag(const uint8_t* p, bool LE) { return Get16(p, LE) == 0xFFFE && Get16(p + 2, LE) == 0xE000; }

// The pixel step at the Pixel Data value: parameters, then the frame.
void PixelStep(TDICOMContext& C, bool ParamsOnly) {
  TIOParamsVals& P = *C.IOParams;
  P.SetBitsPerSample(C.BitsStored);
  P.SetSamplesPerPixel(C.SamplesPerPixel);
  IECodecSetReadSize(P, C.Width, C.Height);
  P.SetImageCount(C.FrameCount);
  if (ParamsOnly) return;
  const int32_t index = std::max(0, std::min(P.ImageIndex(), C.FrameCount - 1));
  P.SetImageIndex(index);
  if (C.Width <= 0 || C.Height <= 0 || C.SamplesPerPixel <= 0 || C.BitsAllocated <= 0 || C.BitsStored > 16)
    return IECodecFail(*C.Progress, IEReasonUnsupported);
  uint8_t head[4] = {0, 0, 0, 0};
  C.Stream->SetPosition(C.PixelPos);
  IECodecReadZeroFilled(C.Stream, head, 4);
  if (C.PixelPos + 4 <= C.End && IsItemTag(head, C.LittleEndian)) return IEDICOMDecodeEncapsulated(C, index);
  // Native data. Compressed transfer syntaxes need encapsulated data.
  const std::string& ts = C.TransferSyntax;
  if (ts.rfind("1.2.840.10008.1.2.4.", 0) == 0 || ts == "1.2.840.10008.1.2.5") return IECodecFail(*C.Progress, "Compressed pixel data are not encapsulated");
  const int64_t frame = NativeFrameBytes(C);
  if (!IECodecSizeOK(C.Width, C.Height, int64_t{C.SamplesPerPixel} * 16)) return IECodecFail(*C.Progress, IEReasonTooLarge);
  const bool listed = ts == "1.2.840.10008.1.2" || ts == "1.2.840.10008.1.2.1" || ts == "1.2.840.10008.1.2.2" ||
                      ts == "1.2.840.10008.1.2.1.99";
  const int64_t start = C.PixelPos + (listed ? index * frame : 0);
  int64_t limit = C.End;
  if (C.PixelLen >= 0) limit = std::min(limit, C.PixelPos + C.PixelLen);
  const int64_t have = std::clamp<int64_t>(limit - start, 0, frame);
  if (!IECodecDataCanHold(frame, have, 1)) return IECodecFail(*C.Progress, IEReasonTooLarge);
  std::vector<uint8_t> F(static_cast<size_t>(frame), 0);
  C.Stream->SetPosition(start);
  // A file cut while it is read gives fewer bytes than its size said.
  const int64_t got = IECodecReadZeroFilled(C.Stream, F.data(), have);
  DecodeNative(C, F);
  if (got < frame) IECodecFail(*C.Progress, IEReasonCut);  // cut data: the rows it held stay
}

// Skips an undefined-length encapsulated value (items up to the sequence
// delimiter) and answers the position after it.
int64_t SkipEncapsulated(TDICOMContext& C, int64_t Pos) {
  uint8_t h[8];
  while (Pos + 8 <= C.End) {
    C.Stream->SetPosition(Pos);
    IECodecReadZeroFilled(C.Stream, h, 8);
    const uint32_t len = Get32(h + 4, C.LittleEndian);
    Pos += 8;
    if (Get16(h, C.LittleEndian) != 0xFFFE) return C.End;
    if (Get16(h + 2, C.LittleEndian) == 0xE0DD) return Pos;
    if (len == 0xFFFFFFFF) return C.End;
    Pos += len;
  }
  return C.End;
}

void Parse(TDICOMContext& C, bool ParamsOnly) {
  TStream* S = C.Stream;
  const int64_t base = S->Position();
  int64_t pos = base;
  uint8_t pre[132];
  if (C.End - base >= 132 && IECodecPeek(S, pre, 132) && std::memcmp(pre + 128, "DICM", 4) == 0) pos = base + 132;
  TIEDICOMTags* tags = C.IOParams->DICOM_Tags();
  // Open containers of undefined length: true for a sequence, false for an item.
  std::vector<bool> open;
  uint8_t h[12];
  int64_t elements = 0;
  while (pos + 8 <= C.End) {
    if (++elements > kMaxElements)
      return IECodecFail(*C.Progress, "The data set holds more than " + std::to_string(kMaxElements) + " elements");
    if (elements % 4096 == 0 && IECodecAborting(*C.Progress)) return;
    S->SetPosition(pos);
    IECodecReadZeroFilled(S, h, 12);
    uint16_t group = Get16(h, true), element = Get16(h + 2, true);
    if (group != 0x0002 && C.TransferSyntax == "1.2.840.10008.1.2.1.99" && !C.Inflated) {
      C.Inflated = Inflate(S, pos, C.End);
      if (!C.Inflated) return IECodecFail(*C.Progress, "The deflated data set could not be inflated");
      S = C.Stream = C.Inflated.get();
      pos = 0;
      C.End = S->Size();
      continue;
    }
    const bool le = group == 0x0002 || C.LittleEndian;
    if (!le) {
      group = Get16(h, false);
      element = Get16(h + 2, false);
    }
    std::string vr = IEDICOMDictionaryVR(group, element);
    const bool explicitVR = group == 0x0002 || (!C.ImplicitSyntax && Upper(h[4]) && Upper(h[5]));
    int64_t header;
    uint32_t len;
    if (explicitVR && vr != "!!") {
      const char fileVR[2] = {static_cast<char>(h[4]), static_cast<char>(h[5])};
      if (vr == "xs") vr.assign(fileVR, 2);
      if (LongVR(fileVR)) {
        if (pos + 12 > C.End) break;
        len = Get32(h + 8, le);
        header = 12;
      } else {
        len = Get16(h + 6, le);
        header = 8;
      }
    } else {
      len = Get32(h + 4, le);
      header = 8;
    }
    const bool undefined = len == 0xFFFFFFFF;
    const int64_t vpos = pos + header;
    const int depth = static_cast<int>(open.size());
    if (group == 0xFFFE) {
      tags->AddTag(group, element, vr, nullptr, 0);
      if (element == 0xE000 && undefined) {
        open.push_back(false);
      } else if (element == 0xE00D) {
        if (!open.empty() && !open.back()) open.pop_back();
      } else if (element == 0xE0DD) {
        while (!open.empty() && !open.back()) open.pop_back();
        if (!open.empty()) open.pop_back();
      } else if (!undefined && element == 0xE000) {
        pos = vpos + len;  // a defined-length item is passed over whole
        continue;
      }
      pos = vpos;
      if (static_cast<int>(open.size()) > kMaxDepth) return IECodecFail(*C.Progress, "The data set nests too deep");
      continue;
    }
    if (group == 0x7FE0 && element == 0x0010) {
      if (depth == 0) {
        tags->AddTag(group, element, vr, nullptr, 0);
        C.PixelPos = vpos;
        C.PixelLen = undefined ? -1 : int64_t{len};
        PixelStep(C, ParamsOnly);
        return;
      }
      // Pixel data of a nested data set (an icon, for one) is listed, not decoded.
      tags->AddTag(group, element, vr, nullptr, 0);
      pos = undefined ? SkipEncapsulated(C, vpos) : vpos + len;
      continue;
    }
    if (undefined) {
      tags->AddTag(group, element, vr, nullptr, 0);
      open.push_back(true);
      if (static_cast<int>(open.size()) > kMaxDepth) return IECodecFail(*C.Progress, "The data set nests too deep");
      pos = vpos;
      continue;
    }
    const int64_t n = len;
    if (vpos + n > C.End) break;  // a value beyond the end: the data set ends here
    std::unique_ptr<uint8_t[]> value;
    if (n > 0) {
      value = std::make_unique<uint8_t[]>(static_cast<size_t>(n) + 1);
      S->SetPosition(vpos);
      IECodecReadZeroFilled(S, value.get(), n);
      value[static_cast<size_t>(n)] = 0;
      if (group == 0x0002 && element == 0x0010 && depth == 0) {
        C.TransferSyntax = Trimmed(value.get(), n);
        if (C.TransferSyntax == "1.2.840.10008.1.2.2") C.LittleEndian = false;
        if (C.TransferSyntax == "1.2.840.10008.1.2") C.ImplicitSyntax = true;
      }
      if (group == 0x0028 && depth == 0) TakeImageAttribute(C, element, value.get(), n);
    }
    tags->AddTag(group, element, vr, std::move(value), static_cast<int32_t>(n));
    pos = vpos + n;
  }
  // The data set ended without pixel data: nothing to decode is a failed
  // read (bytes of another kind parse as a data set of odd elements).
  if (!ParamsOnly) IECodecFail(*C.Progress, IEReasonNoPixels);
}

}  // namespace

std::string IEDICOMDictionaryVR(uint16_t Group, uint16_t Element) {
  const uint32_t tag = uint32_t{Group} << 16 | Element;
  const auto* end = std::end(kDictionary);
  const auto* it = std::lower_bound(std::begin(kDictionary), end, tag,
                                    [](const TDictEntry& e, uint32_t t) { return e.Tag < t; });
  if (it == end || it->Tag != tag) return "xs";
  return std::string(it->VR, 2);
}

bool IEDICOMBuildPalette(TDICOMContext& C) {
  for (TDICOMLut& L : C.Luts) {
    if (!L.HasDescriptor || L.Data.empty()) return false;
    L.Table.assign(static_cast<size_t>(L.Entries), 0);
    const bool bytes = L.Bits <= 8 && static_cast<int64_t>(L.Data.size()) < 2 * L.Entries;
    for (int64_t i = 0; i < L.Entries; ++i) {
      uint32_t v = 0;
      if (bytes) {
        if (i < static_cast<int64_t>(L.Data.size())) v = L.Data[static_cast<size_t>(i)];
      } else if (2 * i + 1 < static_cast<int64_t>(L.Data.size())) {
        v = Get16(L.Data.data() + 2 * i, C.LittleEndian);
      }
      // Entries of 8 bits go to the 16-bit range.
      if (L.Bits <= 8) v = (v & 0xFF) * 257;
      L.Table[static_cast<size_t>(i)] = static_cast<uint16_t>(v);
    }
  }
  return true;
}

void IEDICOMPaletteEntry(const TDICOMContext& C, int32_t Index, uint16_t& R, uint16_t& G, uint16_t& B) {
  uint16_t* out[3] = {&R, &G, &B};
  for (int c = 0; c < 3; ++c) {
    const TDICOMLut& L = C.Luts[static_cast<size_t>(c)];
    const int64_t i = std::clamp<int64_t>(int64_t{Index} - L.First, 0, static_cast<int64_t>(L.Table.size()) - 1);
    *out[c] = L.Table.empty() ? 0 : L.Table[static_cast<size_t>(i)];
  }
}

void IEDICOMYbrFullToRgb(int32_t Y, int32_t Cb, int32_t Cr, uint8_t& R, uint8_t& G, uint8_t& B) {
  const double y = Y, cb = Cb - 128.0, cr = Cr - 128.0;
  const auto clamp8 = [](double v) { return static_cast<uint8_t>(std::clamp(std::floor(v + 0.5), 0.0, 255.0)); };
  R = clamp8(y + 1.402 * cr);
  G = clamp8(y - 0.344136 * cb - 0.714136 * cr);
  B = clamp8(y + 1.772 * cb);
}

uint16_t IEDICOMStoredSample(const TDICOMContext& C, uint32_t Raw) {
  const int bits = std::clamp(C.BitsStored, 1, 16);
  uint32_t v = Raw & ((1u << bits) - 1);
  if (C.Signed() && bits < 16 && (v & (1u << (bits - 1))) != 0) v |= ~((1u << bits) - 1);
  return static_cast<uint16_t>(v);
}

void IEDICOMWindowAndInvert(const TDICOMContext& C, TIEBitmap* B) {
  const bool wide = B->PixelFormat() == ie16g;
  if (!wide && B->PixelFormat() != ie8g) return;
  const int32_t W = B->Width(), H = B->Height();
  const double M = wide ? 65535 : 255;
  const size_t levels = wide ? 65536 : 256;
  // Which stored values occur, between the lowest and the highest. Keys
  // order signed values numerically (the sign bit flipped).
  const uint32_t flip = C.Signed() ? static_cast<uint32_t>(levels / 2) : 0;
  uint32_t first = static_cast<uint32_t>(levels), last = 0;
  auto rows = [&](auto&& Visit) {
    for (int32_t y = 0; y < H; ++y) {
      if (wide) {
        uint16_t* r = static_cast<uint16_t*>(B->ScanLine(y));
        for (int32_t x = 0; x < W; ++x) Visit(r[x]);
      } else {
        uint8_t* r = static_cast<uint8_t*>(B->ScanLine(y));
        for (int32_t x = 0; x < W; ++x) Visit(r[x]);
      }
    }
  };
  rows([&](auto& v) {
    first = std::min<uint32_t>(first, v ^ flip);
    last = std::max<uint32_t>(last, v ^ flip);
  });
  if (first > last) return;
  std::vector<uint8_t> seen(last - first + 1, 0);
  rows([&](auto& v) { seen[(v ^ flip) - first] = 1; });
  std::vector<uint32_t> present;  // keys
  for (uint32_t k = first; k <= last; ++k)
    if (seen[k - first]) present.push_back(k);
  // The rescaled and windowed value of every stored value that occurs.
  const bool windowing = C.WindowCenter != -1 && C.WindowWidth != -1;
  const double wc = C.WindowCenter, ww = C.WindowWidth;
  const double lo = std::trunc(wc - 0.5 - (ww - 1) / 2), hi = std::trunc(wc - 0.5 + (ww - 1) / 2);
  std::vector<double> value(present.size());
  double vmin = INFINITY, vmax = -INFINITY;
  for (size_t i = 0; i < present.size(); ++i) {
    const uint32_t s = present[i] ^ flip;
    double x = static_cast<double>(s);
    if (C.Signed()) x = wide ? static_cast<int16_t>(s) : static_cast<int8_t>(s);
    double v = x * C.RescaleSlope + C.RescaleIntercept;
    if (windowing) {
      if (ww <= 1)
        v = v < wc - 0.5 ? 0 : M;  // a width of 1 is a threshold at the centre
      else if (v <= lo)
        v = 0;
      else if (v >= hi)
        v = M;
      else
        v = ((v - (wc - 0.5)) / (ww - 1) + 0.5) * M;
    }
    value[i] = v;
    vmin = std::min(vmin, v);
    vmax = std::max(vmax, v);
  }
  // Stretch what occurs to the full range; a flat picture keeps its value.
  std::vector<uint16_t> lut(last - first + 1);
  const bool invert = C.PhotometricInterpretation == "MONOCHROME1";
  for (size_t i = 0; i < present.size(); ++i) {
    double o;
    if (vmax > vmin)
      o = std::trunc((value[i] - vmin) / (vmax - vmin) * M);
    else
      o = std::trunc(value[i]);
    o = std::isfinite(o) ? std::clamp(o, 0.0, M) : 0.0;
    uint32_t u = static_cast<uint32_t>(o);
    if (invert) u = static_cast<uint32_t>(M) - u;
    lut[present[i] - first] = static_cast<uint16_t>(u);
  }
  rows([&](auto& v) { v = static_cast<std::remove_reference_t<decltype(v)>>(lut[(v ^ flip) - first]); });
}

bool IEDetectDICOM(TStream* Stream) {
  uint8_t b[132];
  return IECodecPeek(Stream, b, 132) && std::memcmp(b + 128, "DICM", 4) == 0;
}

void IEDecodeDICOM(TStream* Stream, TIOParamsVals& IOParams, TIEBitmap* Bitmap, TProgressRec& Progress,
                   bool ParamsOnly) {
  TDICOMContext C;
  C.Stream = Stream;
  C.IOParams = &IOParams;
  C.Bitmap = Bitmap;
  C.Progress = &Progress;
  IOParams.DICOM_Tags()->Clear();
  IECodecContain(Progress, [&] {
    C.End = Stream->Size();
    Parse(C, ParamsOnly || Bitmap == nullptr);
  });
  IOParams.SetImageCount(C.FrameCount);
}

int32_t IECountDICOMStreamImages(TStream* Stream) {
  TIEStreamPositionKeeper keep(Stream);
  TIOParamsVals params;
  std::atomic<bool> abort{false};
  TProgressRec progress;
  progress.Aborting = &abort;
  IEDecodeDICOM(Stream, params, nullptr, progress, true);
  return abort ? 0 : params.ImageCount();
}

int32_t IECountDICOMFileImages(const std::string& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  const int32_t n = IECountDICOMStreamImages(&f);
  // The parse takes a failed read for damage: a count it stopped short.
  if (!f.ReadFailure().empty()) throw EReadError(f.ReadFailure());
  return n;
}

}  // namespace ie
