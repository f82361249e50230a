// The TGA reader and probe, and the calendar helpers of the extension area.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/formats/codecframe.h"
#include "imaging/formats/tga/tga.h"
#include "imaging/formats/tga/tga_p.h"
#include "imaging/model/libinit.h"
#include "imaging/routines/pixelhelpers.h"

namespace ie {

using namespace tgadetail;

namespace tgadetail {

namespace {
// Days from 1970-01-01 to a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // The year is counted from March, so January and February belong to the year before and the leap
  // day falls at the very end, where it shifts no other month.
  y -= m <= 2;
  // Rounds down for negative years too: -1 gives era -1, where plain division would give 0 and
  // make the year of the era negative.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // With March as month 0, (153 * m + 2) / 5 is the number of days before the month: 31 for April,
  // 61 for May.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days, and 719468 moves the origin from 0000-03-01 to 1970-01-01. For
  // 1970-01-01 itself: era 4, year 369 of it, day 306, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}
constexpr int64_t kDelphiEpoch = 25569;  // 1970-01-01 as a TDateTime
}  // namespace

bool EncodeDateParts(const TDateParts& D, TDateTime& Value) {
  // February has 29 here so that the range test lets the leap day through; the leap-year test
  // below then refuses it in common years. Value is left untouched whenever the answer is false.
  static const int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (D.Year < 1 || D.Year > 9999 || D.Month < 1 || D.Month > 12 || D.Day < 1 || D.Day > kDays[D.Month - 1] ||
      D.Hour < 0 || D.Hour > 23 || D.Minute < 0 || D.Minute > 59 || D.Second < 0 || D.Second > 59)
    return false;
  const bool leap = (D.Year % 4 == 0 && D.Year % 100 != 0) || D.Year % 400 == 0;
  if (D.Month == 2 && D.Day == 29 && !leap) return false;
  const double days = static_cast<double>(DaysFromCivil(D.Year, D.Month, D.Day) + kDelphiEpoch);
  // The time is added as a positive fraction even when the day number is negative. Noon on
  // 1970-01-01 gives 25569.5, noon on 1899-12-29 gives -0.5.
  Value = days + (D.Hour * 3600 + D.Minute * 60 + D.Second) / 86400.0;
  return true;
}

TDateParts DecodeDateParts(TDateTime Value) {
  TDateParts p;
  // Keeps the rounding to an integer defined: a NaN, an infinity or a value outside the calendar's
  // range becomes 0, which decodes as 1899-12-30 00:00:00. The lower bound is 0001-01-01.
  if (!std::isfinite(Value) || Value < -693593 || Value > 2958466) Value = 0;
  // Seconds, rounded, so that a time stored from whole seconds comes back.
  int64_t secs = std::llround(Value * 86400.0);
  // Rounds the day down, so the seconds of the day stay in 0 to 86399, which matches how
  // EncodeDateParts adds the time. -0.5 is -43200 seconds: day -1, second 43200, noon.
  int64_t days = secs / 86400 - (secs % 86400 < 0);
  int64_t sod = secs - days * 86400;
  // Civil date from days since 1970-01-01.
  const int64_t z = days - kDelphiEpoch + 719468;
  // The reverse of DaysFromCivil, again in 400-year eras of years that start in March, with the
  // same rounding down for negative values.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. The last term matters on an era's final day:
  // 146096 - 100 + 4 - 1 = 145999 gives year 399, while without it 146000 would give 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Finds the month counted from March: day 306 gives 1532 / 153 = 10, which is January, and the
  // next line makes it day 1.
  const int64_t mp = (5 * doy + 2) / 153;
  p.Day = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
  p.Month = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
  // January and February go back to the civil year they were taken from, so the month must be set
  // first.
  p.Year = static_cast<int32_t>(yoe + era * 400 + (p.Month <= 2));
  p.Hour = static_cast<int32_t>(sod / 3600);
  p.Minute = static_cast<int32_t>(sod / 60 % 60);
  p.Second = static_cast<int32_t>(sod % 60);
  return p;
}

}  // namespace tgadetail

namespace {

// The fields stand in the order of the file, and ParseHeader fills them by position: moving one
// here without moving it there would mix up the values. The struct is not an image of the 18
// bytes, since the compiler may pad it.
struct THeader {
  uint8_t IDLength, MapType, Type;
  uint16_t MapFirst, MapLength;
  uint8_t MapEntryBits;
  uint16_t XPos, YPos, Width, Height;
  uint8_t Depth, Descriptor;
};

THeader ParseHeader(const uint8_t* h) {
  return THeader{h[0],          h[1],          h[2],          Le16(h + 3), Le16(h + 5), h[7],
                 Le16(h + 8),   Le16(h + 10),  Le16(h + 12),  Le16(h + 14), h[16],      h[17]};
}

// A plausibility test shared by the probe and the reader. It does not check that type and depth
// fit together: type 2 with depth 8 passes here and is refused by the layout test in IEDecodeTGA.
bool HeaderTaken(const THeader& H) {
  const bool type = (H.Type >= 1 && H.Type <= 3) || (H.Type >= 9 && H.Type <= 11);
  const bool depth =
      H.Depth == 1 || H.Depth == 4 || H.Depth == 8 || H.Depth == 15 || H.Depth == 16 || H.Depth == 24 || H.Depth == 32;
  return type && depth && H.MapType < 2 && H.Width != 0 && H.Height != 0;
}

// Text of a 0-terminated field of at most Max characters.
std::string Field(const uint8_t* p, size_t Max) {
  size_t n = 0;
  while (n < Max && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// 5-5-5 channels to 8 bits over the whole range (31 gives 255).
uint8_t Expand5(uint32_t v) { return static_cast<uint8_t>(v * 255 / 31); }

// Reads the extension area's fields into IOParams (defaults first).
void ReadExtension(TStream* Stream, int64_t Start, int64_t Size, TIOParamsVals& P) {
  // Every early return below leaves these values in place, so a file without a usable extension
  // area does not keep those of an earlier read.
  P.SetTGA_Author("");
  P.SetTGA_ImageName("");
  P.SetTGA_Date(IEDate());
  P.SetTGA_Background(TRGB{0, 0, 0});
  P.SetTGA_AspectRatio(1.0);
  P.SetTGA_Gamma(2.2);
  // Too short for a header and a footer; this also keeps the seek below from landing before Start.
  if (Size < kHeaderSize + kFooterSize) return;
  uint8_t f[kFooterSize];
  Stream->SetPosition(Start + Size - kFooterSize);
  // The footer holds the extension area's offset in its first four bytes and the signature from
  // byte 8 to its end, the closing 0 byte included in the comparison.
  if (Stream->Read(f, kFooterSize) != kFooterSize || std::memcmp(f + 8, kSignature, sizeof kSignature) != 0) return;
  const int64_t at = Le32(f);
  // The offset counts from the image's start, not the stream's. Offset 0, meaning no extension
  // area, fails the first test; the second requires the whole area to lie before the footer. The
  // 64-bit sum cannot wrap.
  if (at < kHeaderSize || at + kExtensionSize > Size - kFooterSize) return;
  uint8_t e[kExtensionSize];
  Stream->SetPosition(Start + at);
  if (Stream->Read(e, kExtensionSize) != kExtensionSize) return;
  P.SetTGA_Author(Field(e + 2, 40));
  TDateParts d;
  d.Month = Le16(e + 367), d.Day = Le16(e + 369), d.Year = Le16(e + 371);
  d.Hour = Le16(e + 373), d.Minute = Le16(e + 375), d.Second = Le16(e + 377);
  TDateTime date;
  // A date that is unset or does not exist leaves the default, and date is read only after
  // EncodeDateParts has filled it.
  if (d.Month != 0 && d.Day != 0 && d.Year != 0 && d.Year < 2500 && EncodeDateParts(d, date)) P.SetTGA_Date(date);
  P.SetTGA_ImageName(Field(e + 379, 40));
  P.SetTGA_Background(TRGB{e[473], e[472], e[471]});
  // Both ratios are stored as two 16-bit numbers. A zero in either keeps the default and avoids a
  // division by zero; 22 and 10 for the gamma give 2.2.
  if (Le16(e + 474) != 0 && Le16(e + 476) != 0) P.SetTGA_AspectRatio(static_cast<double>(Le16(e + 474)) / Le16(e + 476));
  if (Le16(e + 478) != 0 && Le16(e + 480) != 0) P.SetTGA_Gamma(static_cast<double>(Le16(e + 478)) / Le16(e + 480));
}

// Pixel values of a row, raw or from run-length packets that may run on
// into the next row.
class TPixelSource {
 public:
  // Keeps a reference to the reader, which must outlive this object. PixelBytes may be at most 4,
  // the size of fValue.
  TPixelSource(TIECodecByteReader& In, int32_t PixelBytes, bool Runs) : fIn(In), fBytes(PixelBytes), fRuns(Runs) {}
  // Fills Count pixel values into Out; false when the data ended first.
  bool Read(uint8_t* Out, int64_t Count) {
    if (!fRuns) return fIn.Read(Out, Count * fBytes) == Count * fBytes;
    for (int64_t i = 0; i < Count;) {
      // A new packet starts only when the last one is used up, which may be in the middle of a
      // row.
      if (fLeft == 0) {
        const int h = fIn.Get();
        if (h < 0) return false;
        // The low seven bits hold the count less one, so a packet covers 1 to 128 values: 0x83 is
        // a run of 4, 0x03 is 4 values stored one by one.
        fLeft = (h & 0x7F) + 1;
        fRun = (h & 0x80) != 0;
        if (fRun && fIn.Read(fValue, fBytes) != fBytes) return false;
      }
      // Takes what both the packet and the row can still hold. With a width of 10 and a packet of
      // 16, this call takes 10 and leaves 6 in fLeft for the next row.
      const int64_t n = std::min<int64_t>(fLeft, Count - i);
      if (fRun) {
        for (int64_t k = 0; k < n; ++k) std::memcpy(Out + (i + k) * fBytes, fValue, fBytes);
      } else if (fIn.Read(Out + i * fBytes, n * fBytes) != n * fBytes) {
        return false;
      }
      fLeft -= static_cast<int32_t>(n);
      i += n;
    }
    return true;
  }

 private:
  TIECodecByteReader& fIn;
  int32_t fBytes;
  bool fRuns;
  // The packet's state lasts between calls, so one object has to serve all rows of an image, in
  // file order.
  int32_t fLeft = 0;
  bool fRun = false;
  uint8_t fValue[4] = {0, 0, 0, 0};
};

}  // namespace

bool IEDetectTGA(TStream* Stream) {
  uint8_t h[kHeaderSize];
  if (!IECodecPeek(Stream, h, kHeaderSize)) return false;
  // Only the header is tested, so files without the footer are recognized as well.
  return HeaderTaken(ParseHeader(h));
}

void IEDecodeTGA(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                 bool ParamsOnly, std::unique_ptr<TIEMask>& AlphaMask, bool IgnoreAlpha) {
  IECodecContain(Progress, [&] {
    const int64_t start = Stream->Position();
    const int64_t size = Stream->Size() - start;
    // Comes first because it moves the stream to the end of the data; the position is set back
    // before the header is read. The extension parameters are therefore set even when the header
    // is then refused.
    ReadExtension(Stream, start, size, IOParams);
    Stream->SetPosition(start);
    uint8_t hb[kHeaderSize];
    if (Stream->Read(hb, kHeaderSize) != kHeaderSize) {
      IECodecFail(Progress, IEReasonCut);
      return;
    }
    const THeader h = ParseHeader(hb);
    IOParams.SetTGA_XPos(h.XPos);
    IOParams.SetTGA_YPos(h.YPos);
    const bool mapped = h.Type == 1 || h.Type == 9, grey = h.Type == 3 || h.Type == 11;
    const bool runs = h.Type >= 9;
    // Indices of 1, 4 or 8 bits; true colour of 15, 16, 24 or 32; grey of 1,
    // 8, or 16 (with alpha), and grey files of 24 or 32 bits, whose pixels
    // are stored as true colour (as netpbm reads them). Run-length packets
    // hold whole bytes.
    bool layout = mapped ? (h.Depth <= 8)
                  : grey ? (h.Depth == 1 || h.Depth == 8 || h.Depth == 16 || h.Depth == 24 || h.Depth == 32)
                         : h.Depth >= 15;
    if (runs && h.Depth < 8) layout = false;
    if (!HeaderTaken(h) || !layout) {
      IECodecFail(Progress, IEReasonUnsupported);
      return;
    }
    TIECodecByteReader in(Stream);
    // The field has 0 to 255 bytes and must be read even if nobody wants it, because the colour
    // map or the pixels follow directly.
    std::string id(h.IDLength, '\0');
    if (in.Read(id.data(), h.IDLength) != h.IDLength) {
      IECodecFail(Progress, IEReasonCut);
      return;
    }
    IOParams.SetTGA_Descriptor(id);

    // The palette: 3-3-2 levels unless the file has a map; entries past 255
    // are read over and dropped.
    TRGB pal[256];
    uint8_t palAlpha[256];
    bool palHasAlpha = false;
    for (int i = 0; i < 256; ++i) {
      // The low two bits run from 60 to 252 and each three-bit group from 28 to 252. These colours
      // remain for 4-bit indices without a map and for entries that a map does not cover.
      pal[i] = TRGB{static_cast<uint8_t>(64 * (i & 3) + 60), static_cast<uint8_t>(32 * ((i >> 2) & 7) + 28),
                    static_cast<uint8_t>(32 * (i >> 5) + 28)};
      palAlpha[i] = 255;
    }
    IOParams.SetTGA_GrayLevel(false);
    // Tests for the map itself, not the image type: a true-colour file may carry one too, and it
    // has to be read to reach the pixels.
    if (h.MapType == 1) {
      const int32_t entryBytes = (h.MapEntryBits + 7) / 8;
      std::vector<uint8_t> map(static_cast<size_t>(entryBytes) * h.MapLength);
      if (in.Read(map.data(), static_cast<int64_t>(map.size())) != static_cast<int64_t>(map.size())) {
        IECodecFail(Progress, IEReasonCut);
        return;
      }
      // Entries go in from MapFirst on. With MapFirst 250 and 10 entries, the first six fill 250
      // to 255 and the loop ends.
      for (int32_t i = 0; i < h.MapLength && h.MapFirst + i < 256; ++i) {
        const uint8_t* e = map.data() + static_cast<size_t>(i) * entryBytes;
        TRGB& c = pal[h.MapFirst + i];
        if (h.MapEntryBits == 15 || h.MapEntryBits == 16) {
          const uint32_t v = Le16(e);
          c = TRGB{Expand5(v & 31), Expand5((v >> 5) & 31), Expand5((v >> 10) & 31)};
        } else if (h.MapEntryBits == 24 || h.MapEntryBits == 32) {
          c = TRGB{e[0], e[1], e[2]};
          if (h.MapEntryBits == 32) {
            palAlpha[h.MapFirst + i] = e[3];
            palHasAlpha = true;
          }
        }
      }
      IOParams.SetColorMap(pal, std::min<int32_t>(h.MapLength, 256));
    } else if (h.Depth == 8) {
      // Without a map, an 8-bit index is taken as a grey level, for type 1 as well as type 3.
      for (int i = 0; i < 256; ++i) pal[i] = TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
      IOParams.SetTGA_GrayLevel(true);
    } else if (h.Depth == 1) {
      // Serves 1-bit indices without a map; 1-bit grey is copied as bits and does not use the
      // palette.
      pal[0] = TRGB{0, 0, 0};
      pal[1] = TRGB{255, 255, 255};
    }
    IOParams.SetTGA_Compressed(runs);
    const int32_t width = h.Width, height = h.Height;
    IECodecSetReadSize(IOParams, width, height);
    IOParams.SetDpiX(IEDefaultImageDpiX);
    IOParams.SetDpiY(IEDefaultImageDpiY);
    IOParams.SetImageCount(1);
    switch (h.Depth) {
      case 1: IOParams.SetBitsPerSample(1), IOParams.SetSamplesPerPixel(1); break;
      case 4: IOParams.SetBitsPerSample(4), IOParams.SetSamplesPerPixel(1); break;
      case 8: IOParams.SetBitsPerSample(8), IOParams.SetSamplesPerPixel(1); break;
      case 15:
      case 16:
        if (grey) IOParams.SetBitsPerSample(8), IOParams.SetSamplesPerPixel(1);
        else IOParams.SetBitsPerSample(5), IOParams.SetSamplesPerPixel(3);
        break;
      case 24: IOParams.SetBitsPerSample(8), IOParams.SetSamplesPerPixel(3); break;
      // Only depth 32 gets here, since the layout test has refused the other values.
      default: IOParams.SetBitsPerSample(8), IOParams.SetSamplesPerPixel(4); break;
    }
    // The parameters are complete at this point, and the bitmap has not been touched.
    if (ParamsOnly) return;

    // 1-bit grey is bilevel; 1-bit indices go through their map.
    const TIEPixelFormat pf = (h.Depth == 1 && !mapped) ? ie1g : ie24RGB;
    // A run packet of a header and one value gives 128 pixels; raw data give
    // the bitmap's bits per pixel for each pixel's bits.
    const int64_t bitmapBytes = IEBitmapRowLen(width, IEBitsPerPixel[pf], 32) * height;
    // The densest case is 8-bit runs: 2 bytes give 128 pixels of 3 bytes, a factor of 192, which
    // 200 covers. Raw 8-bit data give 31 / 8 + 1 = 4. The test comes before the allocation, so a
    // short file with huge dimensions in its header is refused without claiming the memory.
    const int64_t expansion = runs ? 200 : (IEBitsPerPixel[pf] + h.Depth - 1) / h.Depth + 1;
    if (!IECodecDataCanHold(bitmapBytes, in.Remaining() + 1, expansion) ||
        !IECodecAllocate(Bitmap, width, height, pf)) {
      IECodecFail(Progress, IEReasonTooLarge);
      return;
    }
    // The top bit of 16-bit colour is not used as alpha. A 1-bit grey image never has alpha, so
    // the ie1g branch below need not write the mask.
    const bool alpha = !IgnoreAlpha && (h.Depth == 32 || (grey && h.Depth == 16) || (mapped && palHasAlpha));
    if (alpha) {
      if (!AlphaMask) AlphaMask = std::make_unique<TIEMask>();
      AlphaMask->AllocateBits(width, height, 8);
      // Rows that are not reached when the data end early stay opaque.
      AlphaMask->Fill(255);
    }
    const int32_t pixelBytes = std::max(1, (h.Depth + 7) / 8);
    // Below 8 bits the source counts packed bytes instead of pixels: five 4-bit pixels take (20 +
    // 7) / 8 = 3.
    const int64_t rawCount = h.Depth < 8 ? (int64_t{width} * h.Depth + 7) / 8 : width;
    std::vector<uint8_t> raw(static_cast<size_t>(rawCount * pixelBytes));
    std::vector<uint8_t> colour(static_cast<size_t>(width) * 3), alphaRow(static_cast<size_t>(width), 255);
    TPixelSource source(in, pixelBytes, runs);
    const bool topDown = h.Descriptor & 0x20, mirrored = h.Descriptor & 0x10;
    TIECodecProgress progress(Progress, height, iecpEveryUnit);
    for (int32_t n = 0; n < height; ++n) {
      const int32_t y = topDown ? n : height - 1 - n;
      // The result is tested only after the row has been stored, so the part of a cut row that did
      // arrive is kept.
      const bool ok = source.Read(raw.data(), rawCount);
      auto* row = static_cast<uint8_t*>(Bitmap->ScanLine(y));
      if (pf == ie1g) {
        std::memcpy(row, raw.data(), static_cast<size_t>(rawCount));
        if (mirrored) {
          // Mirroring needs a copy, as writing in place would overwrite bits not yet read. It goes
          // bit by bit because the width need not be a multiple of 8, and the row is cleared first
          // because only set bits are written.
          std::vector<uint8_t> bits(row, row + rawCount);
          std::memset(row, 0, static_cast<size_t>(rawCount));
          for (int32_t x = 0; x < width; ++x) {
            const int32_t s = width - 1 - x;
            if (IEGetBit(bits.data(), s)) IESetBit(row, x, true);
          }
        }
      } else {
        for (int32_t x = 0; x < width; ++x) {
          // Depths below 8 pack several pixels a byte: p is used from 15 on.
          const uint8_t* p = raw.data() + (h.Depth >= 15 ? static_cast<size_t>(x) * pixelBytes : 0);
          uint8_t* c = colour.data() + 3 * x;
          uint8_t a = 255;
          if (h.Depth <= 8) {
            // Of two 4-bit pixels in a byte, the left one is in the high half.
            const int32_t i = h.Depth == 8   ? raw[x]
                              : h.Depth == 4 ? (raw[x >> 1] >> ((x & 1) ? 0 : 4)) & 15
                                             : (IEGetBit(raw.data(), x) ? 1 : 0);
            c[0] = pal[i].b, c[1] = pal[i].g, c[2] = pal[i].r;
            a = palHasAlpha ? palAlpha[i] : 255;
          } else if (h.Depth == 16 && grey) {
            // The first byte is the grey level, the second the alpha.
            c[0] = c[1] = c[2] = p[0];
            a = p[1];
          } else if (h.Depth == 15 || h.Depth == 16) {
            const uint32_t v = Le16(p);
            // The lowest five bits go to the first byte of the pixel, so 0x7C00 gives 0, 0, 255.
            c[0] = Expand5(v & 31), c[1] = Expand5((v >> 5) & 31), c[2] = Expand5((v >> 10) & 31);
          } else {
            c[0] = p[0], c[1] = p[1], c[2] = p[2];
            if (h.Depth == 32) a = p[3];
          }
          alphaRow[x] = a;
        }
        for (int32_t x = 0; x < width; ++x) {
          // Pixels are decoded in file order and turned round only when copied; the mask below
          // uses the same index, so colour and alpha stay together.
          const int32_t s = mirrored ? width - 1 - x : x;
          std::memcpy(row + 3 * x, colour.data() + 3 * s, 3);
        }
        if (alpha) {
          auto* m = static_cast<uint8_t*>(AlphaMask->GetScanLine(y));
          for (int32_t x = 0; x < width; ++x) m[x] = alphaRow[mirrored ? width - 1 - x : x];
        }
      }
      if (!ok) {
        IECodecFail(Progress, IEReasonCut);
        break;
      }
      if (!progress.Advance()) break;
    }
  });
  // An alpha channel that is all 0 counts as none; rows were written
  // directly, so Full is worked out again (partial alpha is never Full).
  if (AlphaMask && AlphaMask->HasBits()) {
    // Also runs after a cut file, and on a mask the caller passed in.
    AlphaMask->SyncRect();
    AlphaMask->SyncFull();
    bool any = false;
    for (int32_t y = 0; y < AlphaMask->Height() && !any; ++y) {
      const auto* m = static_cast<const uint8_t*>(AlphaMask->GetScanLine(y));
      for (int32_t x = 0; x < AlphaMask->Width() && !any; ++x) any = m[x] != 0;
    }
    // Some writers store 32-bit pixels with the fourth byte left at 0; keeping that mask would
    // make the whole picture transparent. The caller then gets a null pointer.
    if (!any) AlphaMask.reset();
  }
}

}  // namespace ie
