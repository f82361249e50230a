// Raw pixel buffers (reader and writer) and the metafile probes.
#include "imaging/formats/rawpixels/rawpixels.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/formats/codecframe.h"
#include "imaging/io/codechooks.h"
#include "imaging/model/strutils.h"
#include "imaging/routines/pixelhelpers.h"
#include "platform/core/exceptions.h"

namespace ie {

namespace {

enum TSampleKind { skByte, skWord, skFloat };

struct TLayout {
  TSampleKind Kind = skByte;
  int32_t Channels = 1;
  int32_t SampleBytes = 1;
  bool Planar = false;  // planes on file
  bool Swap = false;    // first and third sample exchanged between file and bitmap
  bool Bits = false;    // ie1g: eight pixels a byte
};

// The layout of the bitmap's format under the settings; false for formats
// and alignments that are not read or written.
bool LayoutOf(TIEBitmap* Bitmap, TIOParamsVals& P, TLayout& L) {
  const int32_t align = P.BMPRAW_RowAlign();
  if (align != 8 && align != 16 && align != 32 && align != 64) return false;
  if (Bitmap->Width() <= 0 || Bitmap->Height() <= 0) return false;
  switch (Bitmap->PixelFormat()) {
    case ie1g: L.Bits = true; break;
    case ie8p:
    case ie8g: break;
    case ie16g: L.Kind = skWord, L.SampleBytes = 2; break;
    case ie32f: L.Kind = skFloat, L.SampleBytes = 4; break;
    case ie24RGB: L.Channels = 3; break;
    case ieCMYK: L.Channels = 4; break;
    case ie48RGB: L.Channels = 3, L.Kind = skWord, L.SampleBytes = 2; break;
    default: return false;
  }
  L.Planar = L.Channels > 1 && P.BMPRAW_Planes() == plPlanar;
  L.Swap = L.Channels == 3 && P.BMPRAW_ChannelOrder() == coRGB;
  return true;
}

void SwapFirstAndThird(uint8_t* Row, int32_t Width, int32_t SampleBytes) {
  const int32_t px = 3 * SampleBytes;
  for (int32_t x = 0; x < Width; ++x) {
    uint8_t* p = Row + int64_t{x} * px;
    for (int32_t b = 0; b < SampleBytes; ++b) std::swap(p[b], p[2 * SampleBytes + b]);
  }
}

// The progress of the interleaved loops: Trunc(per1 x row) when it changes.
void RowProgress(TProgressRec& Progress, int32_t Row, int32_t& Last) {
  const int32_t p = static_cast<int32_t>(Progress.per1 * Row);
  if (p != Last && Progress.fOnProgress) Progress.fOnProgress(Progress.Sender, p);
  Last = p;
}

void Report(TProgressRec& Progress, int32_t Value) {
  if (Progress.fOnProgress) Progress.fOnProgress(Progress.Sender, Value);
}

// --- Text samples -----------------------------------------------------------------

bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(int c) { return IsDigit(c) || (c >= 'A' && c <= 'F'); }

// Reads the next sample's text (at most 34 characters; the character after
// them is consumed); false at the end of the data.
bool NextSampleText(TIECodecByteReader& In, TIOBMPRAWDataFormat Format, TSampleKind Kind, std::string& Text) {
  const bool hex = Format == dfTextHex;
  // Floats keep their sign, point and exponent.
  auto starts = [&](int c) { return hex ? IsHexDigit(c) : IsDigit(c) || (Kind == skFloat && (c == '-' || c == '.')); };
  auto continues = [&](int c) {
    if (hex) return IsHexDigit(c);
    return IsDigit(c) || (Kind == skFloat && (c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+'));
  };
  int c;
  do {
    c = In.Get();
    if (c < 0) return false;
  } while (!starts(c));
  Text.assign(1, static_cast<char>(c));
  while ((c = In.Get()) >= 0) {
    if (!continues(c)) break;
    Text += static_cast<char>(c);
    if (Text.size() == 34) {
      In.Get();
      break;
    }
  }
  return true;
}

// The sample as an unsigned value clamped to Max.
uint32_t TextValue(const std::string& T, bool Hex, uint32_t Max) {
  uint64_t v = 0;
  for (char c : T) {
    v = v * (Hex ? 16 : 10) + static_cast<uint64_t>(IsDigit(c) ? c - '0' : c - 'A' + 10);
    if (v > Max) return Max;
  }
  return static_cast<uint32_t>(v);
}

// Reads Count text samples into Out (stored as the bitmap holds them:
// bytes, 16-bit words, floats, or bits of a 1-bit row). False when the data
// ended first (missing samples are 0).
bool ReadTextSamples(TIECodecByteReader& In, TIOBMPRAWDataFormat Format, const TLayout& L, uint8_t* Out,
                     int64_t Count) {
  std::string t;
  for (int64_t i = 0; i < Count; ++i) {
    const bool got = NextSampleText(In, Format, L.Kind, t);
    if (!got) t = "0";
    const bool hex = Format == dfTextHex;
    if (L.Bits) {
      IESetBit(Out, i, TextValue(t, hex, 1) != 0);
    } else if (L.Kind == skByte) {
      Out[i] = static_cast<uint8_t>(TextValue(t, hex, 255));
    } else if (L.Kind == skWord) {
      const uint16_t v = static_cast<uint16_t>(TextValue(t, hex, 65535));
      std::memcpy(Out + 2 * i, &v, 2);
    } else {
      const float v = static_cast<float>(IEStrToFloatDefA(t, 0));
      std::memcpy(Out + 4 * i, &v, 4);
    }
    if (!got) {
      // The rest stays 0.
      for (int64_t k = i + 1; k < Count; ++k) {
        if (L.Bits) IESetBit(Out, k, false);
      }
      if (!L.Bits) std::memset(Out + i * L.SampleBytes, 0, static_cast<size_t>((Count - i) * L.SampleBytes));
      return false;
    }
  }
  return true;
}

// Appends Count samples of In (stored as the bitmap holds them) as text,
// each with a line feed.
void WriteTextSamples(std::string& Out, TIOBMPRAWDataFormat Format, const TLayout& L, const uint8_t* In,
                      int64_t Count) {
  char buf[64];
  for (int64_t i = 0; i < Count; ++i) {
    uint32_t v = 0;
    if (L.Bits) {
      v = IEGetBit(In, i) ? 1 : 0;
    } else if (L.Kind == skByte) {
      v = In[i];
    } else if (L.Kind == skWord) {
      uint16_t w;
      std::memcpy(&w, In + 2 * i, 2);
      v = w;
    } else {
      float f;
      std::memcpy(&f, In + 4 * i, 4);
      Out += IEFloatToStrA(f);
      Out += '\n';
      continue;
    }
    std::snprintf(buf, sizeof buf, Format == dfTextHex ? "%04X\n" : "%u\n", v);
    Out += buf;
  }
}

// Plane order on file: the bitmap's sample offset of each plane.
std::vector<int32_t> PlaneOffsets(const TLayout& L, bool Writing) {
  if (L.Channels == 4) return {0, 1, 2, 3};
  // Reading puts the planes at 0, 1, 2 and exchanges afterwards; writing
  // takes them in the file's order.
  if (Writing && L.Swap) return {2, 1, 0};
  return {0, 1, 2};
}

}  // namespace

void IEDecodeBMPRAW(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
  TLayout L;
  if (!LayoutOf(Bitmap, IOParams, L) || IOParams.BMPRAW_HeaderSize() < 0) {
    IECodecFail(Progress, "The bitmap's pixel format or the layout settings cannot be read as raw pixels");
    return;
  }
  const TIOBMPRAWDataFormat format = IOParams.BMPRAW_DataFormat();
  if (L.Kind == skFloat && format == dfTextHex) throw Exception("Format unsupported");
  // A buffer holds one picture, as every single-image format says.
  IOParams.SetImageCount(1);
  IECodecContain(Progress, [&] {
    const int32_t width = Bitmap->Width(), height = Bitmap->Height();
    const int32_t align = IOParams.BMPRAW_RowAlign();
    Progress.per1 = 100.0 / height;
    Stream->Seek(IOParams.BMPRAW_HeaderSize(), soCurrent);
    TIECodecByteReader in(Stream);
    const bool text = format != dfBinary;
    bool complete = true;
    int32_t last = -1;
    if (!L.Planar) {
      const int64_t stored = IEBitmapRowLen(width, Bitmap->BitCount(), align);
      const int64_t rowLen = Bitmap->RowLen();
      const int64_t take = std::min(stored, rowLen);
      std::vector<uint8_t> skip(static_cast<size_t>(std::max<int64_t>(stored - take, 0)));
      for (int32_t y = 0; y < height && complete; ++y) {
        auto* row = static_cast<uint8_t*>(Bitmap->ScanLine(y));
        if (text) {
          complete = ReadTextSamples(in, format, L, row, int64_t{width} * L.Channels);
        } else {
          complete = in.Read(row, take) == take && in.Read(skip.data(), stored - take) == stored - take;
        }
        RowProgress(Progress, y, last);
      }
    } else {
      const int32_t sb = L.SampleBytes;
      const int64_t planeRow = IEBitmapRowLen(width, 8 * sb, align);
      std::vector<uint8_t> buf(static_cast<size_t>(std::max<int64_t>(planeRow, int64_t{width} * sb)));
      const std::vector<int32_t> planes = PlaneOffsets(L, false);
      const int32_t px = L.Channels * sb;
      for (size_t p = 0; p < planes.size() && complete; ++p) {
        Report(Progress, static_cast<int32_t>(100 * p / planes.size()));
        for (int32_t y = 0; y < height && complete; ++y) {
          if (text) complete = ReadTextSamples(in, format, L, buf.data(), width);
          else complete = in.Read(buf.data(), planeRow) == planeRow;
          auto* row = static_cast<uint8_t*>(Bitmap->ScanLine(y));
          for (int32_t x = 0; x < width; ++x) std::memcpy(row + int64_t{x} * px + planes[p] * sb, &buf[int64_t{x} * sb], sb);
        }
      }
      if (complete) Report(Progress, 100);
    }
    if (L.Swap)
      for (int32_t y = 0; y < height; ++y) SwapFirstAndThird(static_cast<uint8_t*>(Bitmap->ScanLine(y)), width, L.SampleBytes);
    if (!complete) IECodecFail(Progress, IEReasonCut);
  });
}

void IEEncodeBMPRAW(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
  if (!IECodecWritable(Progress, Bitmap, "A raw pixel buffer")) return;
  TLayout L;
  if (!LayoutOf(Bitmap, IOParams, L)) {
    IECodecFail(Progress, "The bitmap's pixel format or the layout settings (BMPRAW_RowAlign) cannot be written as raw pixels");
    return;
  }
  const TIOBMPRAWDataFormat format = IOParams.BMPRAW_DataFormat();
  const bool text = format != dfBinary;
  const int32_t width = Bitmap->Width(), height = Bitmap->Height();
  const int32_t align = IOParams.BMPRAW_RowAlign();
  Progress.per1 = 100.0 / height;
  int32_t last = -1;
  std::string out;
  auto flush = [&] {
    const bool ok = IECodecWrite(Stream, out.data(), static_cast<int64_t>(out.size()), Progress);
    out.clear();
    return ok;
  };
  if (!L.Planar) {
    // The exchange happens in a copy of each row; the bitmap stays as it is.
    const int64_t stored = IEBitmapRowLen(width, Bitmap->BitCount(), align);
    const int64_t rowLen = Bitmap->RowLen();
    std::vector<uint8_t> row(static_cast<size_t>(std::max(stored, rowLen)));
    for (int32_t y = 0; y < height; ++y) {
      std::memcpy(row.data(), Bitmap->ScanLine(y), static_cast<size_t>(rowLen));
      if (L.Swap) SwapFirstAndThird(row.data(), width, L.SampleBytes);
      if (text) {
        WriteTextSamples(out, format, L, row.data(), int64_t{width} * L.Channels);
      } else {
        // A longer stored row is padded with zeros.
        if (stored > rowLen) std::memset(row.data() + rowLen, 0, static_cast<size_t>(stored - rowLen));
        out.assign(reinterpret_cast<const char*>(row.data()), static_cast<size_t>(stored));
      }
      if (!flush()) return;
      RowProgress(Progress, y, last);
    }
    return;
  }
  const int32_t sb = L.SampleBytes, px = L.Channels * sb;
  const int64_t planeRow = IEBitmapRowLen(width, 8 * sb, align);
  std::vector<uint8_t> buf(static_cast<size_t>(std::max<int64_t>(planeRow, int64_t{width} * sb)));
  const std::vector<int32_t> planes = PlaneOffsets(L, true);
  for (size_t p = 0; p < planes.size(); ++p) {
    Report(Progress, static_cast<int32_t>(100 * p / planes.size()));
    for (int32_t y = 0; y < height; ++y) {
      const auto* row = static_cast<const uint8_t*>(Bitmap->ScanLine(y));
      std::fill(buf.begin(), buf.end(), 0);
      for (int32_t x = 0; x < width; ++x) std::memcpy(&buf[int64_t{x} * sb], row + int64_t{x} * px + planes[p] * sb, sb);
      if (text) WriteTextSamples(out, format, L, buf.data(), width);
      else out.assign(reinterpret_cast<const char*>(buf.data()), static_cast<size_t>(planeRow));
      if (!flush()) return;
    }
  }
  Report(Progress, 100);
}

// --- Metafile probes -------------------------------------------------------------------

namespace {
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24); }
}  // namespace

bool IEDetectEMF(TStream* Stream) {
  // The header record: type 1, and " EMF" at offset 40; the bytes tested
  // must be there.
  uint8_t h[44];
  if (!IECodecPeek(Stream, h, sizeof h)) return false;
  return Le32(h) == 1 && Le32(h + 40) == 0x464D4520;
}

bool IEDetectWMF(TStream* Stream) {
  // A placeable metafile's 22-byte header (key 0x9AC6CDD7) comes before the
  // standard one.
  uint8_t h[40];
  std::memset(h, 0, sizeof h);
  const bool all = IECodecPeek(Stream, h, sizeof h);
  const bool placeable = Le32(h) == 0x9AC6CDD7;
  const uint8_t* s = placeable ? h + 22 : h;
  if (!all) {
    // Short streams: the standard header's 18 bytes must all be there.
    int64_t avail = 0;
    try {
      avail = Stream->Size() - Stream->Position();
    } catch (...) {
      return false;
    }
    if (avail < (placeable ? 40 : 18)) return false;
  }
  return Le16(s) == 1 && Le16(s + 2) == 9 && Le16(s + 16) == 0;
}

void IEInstallRawPixelCodec() {
  TIEFormatCodec raw;
  raw.Read = [](TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool) {
    IEDecodeBMPRAW(Stream, Bitmap, IOParams, Progress);
  };
  raw.Write = IEEncodeBMPRAW;
  IESetFormatCodec(ioBMPRAW, raw);
  IESetFormatProbe(iepEMF, IEDetectEMF);
  IESetFormatProbe(iepWMF, IEDetectWMF);
}

void IERemoveRawPixelCodec() {
  IESetFormatCodec(ioBMPRAW, {});
  IESetFormatProbe(iepEMF, {});
  IESetFormatProbe(iepWMF, {});
}

}  // namespace ie
