// The TIFF writer: the directory builder, the adaptation of the image to the
// requested layout, strips in every compression and the page's directory.
#include "imaging/formats/tiff/tiffwrite.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <unordered_set>

#include "imaging/formats/codecframe.h"
#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/formats/tiff/bitreverse_p.h"
#include "imaging/formats/tiff/ccitt.h"
#include "imaging/io/exifblocks.h"
#include "imaging/io/iccprofile.h"
#include "imaging/io/jpegmarkers.h"
#include "imaging/io/tiffcore.h"
#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/strutils.h"
#include "imaging/routines/convhelpers.h"
#include "imaging/routines/pixelhelpers.h"
#include "imaging/routines/quantizer.h"
#include "platform/core/codepages.h"
#include "platform/core/exceptions.h"

namespace ie {

// --- Directory builder ---------------------------------------------------------

namespace {

// The unit whose bytes turn with the byte order: an element of the type (a
// rational is two 32-bit numbers); the IPTC records and the image
// resources are bytes whatever type they are stored under.
int64_t OrderUnit(uint16_t Tag, uint16_t Type) {
  if (Tag == 33723 || Tag == 34377) return 1;
  if (Type == ieTIFFRational || Type == ieTIFFSRational) return 4;
  return std::max<int64_t>(IETIFFTypeBytes(Type), 1);
}

void TurnElements(uint8_t* P, int64_t Length, int64_t Unit) {
  for (int64_t i = 0; Unit > 1 && i + Unit <= Length; i += Unit) std::reverse(P + i, P + i + Unit);
}

}  // namespace

void TIETIFFTagWriter::PutNumber(uint8_t* At, uint32_t Value) const {
  for (int i = 0; i < 4; ++i) At[fLittle ? i : 3 - i] = static_cast<uint8_t>(Value >> (8 * i));
}

void TIETIFFTagWriter::WriteData(uint16_t Tag, uint16_t Type, const void* Data, int64_t Length) {
  if (fLittle || OrderUnit(Tag, Type) == 1) {
    Write(Data, Length);
    return;
  }
  std::vector<uint8_t> turned(static_cast<const uint8_t*>(Data), static_cast<const uint8_t*>(Data) + Length);
  TurnElements(turned.data(), Length, OrderUnit(Tag, Type));
  Write(turned.data(), Length);
}

bool TIETIFFTagWriter::Write(const void* Data, int64_t Length) {
  if (Length <= 0) return true;
  try {
    if (fStream->Write(Data, Length) != Length) fStream->RaiseWriteError();
  } catch (const plat::EStreamError&) {
    if (fAborting != nullptr) fAborting->store(true);
    throw;
  }
  return true;
}

int64_t TIETIFFTagWriter::Align() {
  int64_t pos = fStream->Position();
  if (pos & 1) {
    const uint8_t zero = 0;
    Write(&zero, 1);
    ++pos;
  }
  return pos;
}

bool TIETIFFTagWriter::Has(uint16_t Tag) const {
  return std::any_of(fEntries.begin(), fEntries.end(), [&](const TTIFFTAG& e) { return e.IdTag == Tag; });
}

void TIETIFFTagWriter::AddEntry(uint16_t Tag, uint16_t Type, uint32_t Count, uint32_t Value) {
  if (Has(Tag)) return;
  fEntries.push_back(TTIFFTAG{Tag, Type, Count, Value});
}

void TIETIFFTagWriter::AddData(uint16_t Tag, uint16_t Type, uint32_t Count, const void* Data, int64_t Length) {
  if (Has(Tag)) return;
  if (Length <= 4) {
    uint32_t v = 0;
    if (Length > 0) std::memcpy(&v, Data, static_cast<size_t>(Length));
    AddEntry(Tag, Type, Count, v);
    return;
  }
  const int64_t pos = Align();
  WriteData(Tag, Type, Data, Length);
  AddEntry(Tag, Type, Count, OffsetOf(pos));
}

void TIETIFFTagWriter::AddLong(uint16_t Tag, uint32_t Value) { AddEntry(Tag, ieTIFFLong, 1, Value); }
void TIETIFFTagWriter::AddShort(uint16_t Tag, uint16_t Value) { AddEntry(Tag, ieTIFFShort, 1, Value); }
void TIETIFFTagWriter::AddByte(uint16_t Tag, uint8_t Value) { AddEntry(Tag, ieTIFFByte, 1, Value); }
void TIETIFFTagWriter::AddUndefined(uint16_t Tag, uint8_t Value) { AddEntry(Tag, ieTIFFUndefined, 1, Value); }

void TIETIFFTagWriter::AddShorts(uint16_t Tag, const std::vector<uint16_t>& Values) {
  AddData(Tag, ieTIFFShort, static_cast<uint32_t>(Values.size()), Values.data(),
          static_cast<int64_t>(Values.size()) * 2);
}

void TIETIFFTagWriter::AddLongArray(uint16_t Tag, const std::vector<uint32_t>& Values) {
  if (Has(Tag)) return;
  const int64_t pos = Align();
  WriteData(Tag, ieTIFFLong, Values.data(), static_cast<int64_t>(Values.size()) * 4);
  AddEntry(Tag, ieTIFFLong, static_cast<uint32_t>(Values.size()), OffsetOf(pos));
}

void TIETIFFTagWriter::AddRationals(uint16_t Tag, const std::vector<double>& Values) {
  if (Has(Tag)) return;
  std::vector<uint32_t> pairs;
  for (double v : Values) {
    uint32_t num = 0, den = 1;
    if (v >= 2147483647.0) {
      // Beyond a signed fraction: the whole number (RATIONAL is unsigned).
      num = static_cast<uint32_t>(std::min(std::round(v), 4294967295.0));
    } else if (v > 0) {  // RATIONAL is unsigned: nothing below 0
      int32_t n = 0, d = 1;
      IEFloatToFraction(n, d, v, IEAccuracy{5e-9});
      num = static_cast<uint32_t>(std::max(n, 0));
      den = static_cast<uint32_t>(std::max(d, 1));
    }
    pairs.push_back(num);
    pairs.push_back(den);
  }
  const int64_t pos = Align();
  WriteData(Tag, ieTIFFRational, pairs.data(), static_cast<int64_t>(pairs.size()) * 4);
  AddEntry(Tag, ieTIFFRational, static_cast<uint32_t>(Values.size()), OffsetOf(pos));
}

void TIETIFFTagWriter::AddRational(uint16_t Tag, double Value) { AddRationals(Tag, {Value}); }

void TIETIFFTagWriter::AddSRational(uint16_t Tag, double Value) {
  if (Has(Tag)) return;
  int32_t n = 0, d = 1;
  IEFloatToFraction(n, d, Value, IEAccuracy{5e-9});
  if (d < 0) {  // the sign goes with the numerator
    n = -n;
    d = -d;
  }
  const int32_t pair[2] = {n, d};
  const int64_t pos = Align();
  WriteData(Tag, ieTIFFSRational, pair, 8);
  AddEntry(Tag, ieTIFFSRational, 1, OffsetOf(pos));
}

void TIETIFFTagWriter::AddInlineAscii(uint16_t Tag, const std::string& Text) {
  uint32_t v = 0;
  std::memcpy(&v, Text.data(), std::min<size_t>(Text.size(), 4));
  AddEntry(Tag, ieTIFFAscii, static_cast<uint32_t>(Text.size()), v);
}

void TIETIFFTagWriter::AddInlineBytes(uint16_t Tag, const std::string& Bytes) {
  uint32_t v = 0;
  std::memcpy(&v, Bytes.data(), std::min<size_t>(Bytes.size(), 4));
  AddEntry(Tag, ieTIFFByte, static_cast<uint32_t>(Bytes.size()), v);
}

void TIETIFFTagWriter::AddString(uint16_t Tag, const std::string& Text) {
  if (Text.empty() || Has(Tag)) return;
  // ASCII values end with their NUL (readers refuse or warn otherwise); up to
  // 3 characters it fits inline.
  if (Text.size() <= 3) {
    AddInlineAscii(Tag, Text + '\0');
    return;
  }
  const int64_t pos = Align();
  Write(Text.c_str(), static_cast<int64_t>(Text.size()) + 1);
  AddEntry(Tag, ieTIFFAscii, static_cast<uint32_t>(Text.size() + 1), OffsetOf(pos));
}

void TIETIFFTagWriter::AddWideString(uint16_t Tag, const std::string& Utf8) {
  std::string bytes = plat::Utf8ToUtf16LEBytes(Utf8);
  bytes.append(2, '\0');
  AddData(Tag, ieTIFFByte, static_cast<uint32_t>(bytes.size()), bytes.data(), static_cast<int64_t>(bytes.size()));
}

uint32_t TIETIFFTagWriter::WriteDirectory(uint32_t Next) {
  std::stable_sort(fEntries.begin(), fEntries.end(), [](const TTIFFTAG& a, const TTIFFTAG& b) {
    return IETIFFEntryBefore(a.IdTag, a.DataType, b.IdTag, b.DataType);
  });
  const int64_t pos = Align();
  std::vector<uint8_t> dir(2 + fEntries.size() * 12 + 4);
  const auto count = static_cast<uint16_t>(fEntries.size());
  if (fLittle) {
    std::memcpy(dir.data(), &count, 2);
    for (size_t i = 0; i < fEntries.size(); ++i) std::memcpy(dir.data() + 2 + 12 * i, &fEntries[i], 12);
    std::memcpy(dir.data() + 2 + 12 * fEntries.size(), &Next, 4);
  } else {
    auto put16 = [](uint8_t* At, uint16_t V) {
      At[0] = static_cast<uint8_t>(V >> 8);
      At[1] = static_cast<uint8_t>(V);
    };
    put16(dir.data(), count);
    for (size_t i = 0; i < fEntries.size(); ++i) {
      const TTIFFTAG& e = fEntries[i];
      uint8_t* at = dir.data() + 2 + 12 * i;
      put16(at, e.IdTag);
      put16(at + 2, e.DataType);
      PutNumber(at + 4, e.DataNum);
      // An inline value is held as its little-endian bytes: each element
      // turns in its place; a longer one's field is the offset of its data.
      const int64_t length = std::max<int64_t>(IETIFFTypeBytes(e.DataType), 1) * int64_t{e.DataNum};
      if (length <= 4) {
        std::memcpy(at + 8, &e.DataPos, 4);
        TurnElements(at + 8, length, OrderUnit(e.IdTag, e.DataType));
      } else {
        PutNumber(at + 8, e.DataPos);
      }
    }
    PutNumber(dir.data() + 2 + 12 * fEntries.size(), Next);
  }
  Write(dir.data(), static_cast<int64_t>(dir.size()));
  return OffsetOf(pos);
}

void IEPackBitsEncodeRow(const uint8_t* Row, int64_t Length, std::vector<uint8_t>& Out) {
  std::vector<uint8_t> literal;
  auto flush = [&] {
    if (literal.empty()) return;
    Out.push_back(static_cast<uint8_t>(literal.size() - 1));
    Out.insert(Out.end(), literal.begin(), literal.end());
    literal.clear();
  };
  int64_t i = 0;
  while (i < Length) {
    int64_t run = 1;
    while (i + run < Length && run < 128 && Row[i + run] == Row[i]) ++run;
    if (run >= 4) {
      flush();
      Out.push_back(static_cast<uint8_t>(1 - run));
      Out.push_back(Row[i]);
      i += run;
    } else {
      literal.push_back(Row[i]);
      ++i;
      if (literal.size() == 128) flush();
    }
  }
  flush();
}

namespace {

// Sample layouts.
enum : int32_t { lyBilevel = 0, lyGrey = 1, lyRGB = 2, lyPalette = 3, lyCMYK = 5, lyYCbCr = 6, lyCIELab = 7 };

struct Writer {
  TStream* Stream = nullptr;
  TIOParamsVals* P = nullptr;
  TProgressRec* Progress = nullptr;
  std::atomic<bool> ownAbort{false};
  std::atomic<bool>* Abort = nullptr;
  TIEBitmap* work = nullptr;  // the caller's bitmap or owned below
  std::unique_ptr<TIEBitmap> owned;
  int32_t code = 1;  // TIFF compression code
  bool twoD = false;
  int32_t layout = lyRGB;
  int32_t predictor = 1;
  int32_t bits = 8;
  bool alpha = false;
  TTIFFLZWCompFunc lzw = nullptr;
  std::vector<TRGB> colorMap;
  std::unique_ptr<TIEQuantizer> quantizer;
  int32_t ncol = 0;
  TIOJPEGColorspace jpegSpace = ioJPEG_YCbCr;
  // Samples wider than a byte go out big-endian (a page for a big-endian
  // file).
  bool bigSamples = false;
  // Grey samples stored with white as 0 (photometric 0).
  bool whiteIsZero = false;
  // Each colour sample in planes of its own (planar configuration 2).
  bool planar = false;

  bool Aborting() const { return Abort->load(); }
  void MakeOwnCopy() {
    if (owned) return;
    owned = std::make_unique<TIEBitmap>(work);
    work = owned.get();
  }
  // The working bitmap as 24-bit RGB (a copy when it is the caller's).
  void MakeRGB() {
    if (work->PixelFormat() == ie24RGB) return;
    MakeOwnCopy();
    work->SetPixelFormat(ie24RGB);
  }
};

// A depth of one sample the writer has: 1, 2, 4, 8 or 16 bits, a depth
// between going to the next larger (3 to 4, 12 to 16), a larger one to 16.
int32_t OneSampleDepth(int32_t Bits) {
  return Bits <= 1 ? 1 : Bits <= 2 ? 2 : Bits <= 4 ? 4 : Bits <= 8 ? 8 : 16;
}

// The highest index of an ie8p bitmap's pixels.
int32_t HighestIndex(TIEBitmap* B) {
  int32_t top = 0;
  for (int32_t y = 0; y < B->Height(); ++y) {
    const auto* row = static_cast<const uint8_t*>(B->ScanLine(y));
    top = std::max<int32_t>(top, *std::max_element(row, row + B->Width()));
  }
  return top;
}

// The adaptation: what the page is (its kind of samples, their depth, the
// coding), resolved from the settings and the picture in the documented
// order (docs/architecture/formats.md, "TIFF"), then the working bitmap made
// for it. Where the settings ask two things at once the one that names more
// wins: a fax coding of a black-and-white picture makes a bilevel page
// whatever the depth, a photometric interpretation other than RGB decides
// the colour samples, and transparency an alpha sample (a depth that has
// none is raised to 8 bits; a JPEG page with transparency is red, green,
// blue and alpha). False (with the reason) for a page the writer does not
// make.
bool Adapt(Writer& w) {
  TIOParamsVals& P = *w.P;
  if (const std::string why = IETIFFPageRefusal(w.work, P); !why.empty()) {
    IECodecFail(*w.Progress, why);
    return false;
  }
  TIEPixelFormat pf = w.work->PixelFormat();
  const bool transparent = w.work->HasAlphaChannel() && !w.work->AlphaChannel()->Full();
  // 1. The coding: one that names none is none; old-style JPEG (6) is
  //    written as new-style (7), as libtiff advises (the old form's layout is
  //    one readers disagree about).
  TIOTIFFCompression c = P.TIFF_Compression();
  if (c == ioTIFF_UNKNOWN) c = ioTIFF_UNCOMPRESSED;
  if (c == ioTIFF_OLDJPEG) c = ioTIFF_JPEG;
  const bool fax = c == ioTIFF_CCITT1D || c == ioTIFF_G3FAX1D || c == ioTIFF_G3FAX2D || c == ioTIFF_G4FAX;
  const bool jpeg = c == ioTIFF_JPEG;
  const TIOTIFFPhotometInterpret named = P.TIFF_PhotometInterpret();
  // Rows are written from bilevel, palette, grey, 24- and 48-bit RGB and CMYK
  // bitmaps, and a CIELab bitmap written as CIELab samples keeps them
  // (through RGB its colours outside sRGB would be clipped); any other is
  // written from its 24-bit RGB copy.
  const bool labSamples = pf == ieCIELab && named == ioTIFF_CIELAB && !jpeg;
  if (pf != ie1g && pf != ie8p && pf != ie8g && pf != ie16g && pf != ie24RGB && pf != ie48RGB && pf != ieCMYK &&
      !labSamples) {
    w.MakeRGB();
    pf = ie24RGB;
  }
  // 2. The kind of page.
  enum { kBilevel, kGrey, kPalette, kRGB, kCMYK, kLab, kYCbCr } kind = kRGB;
  const bool jpegAlpha = jpeg && transparent;
  const int32_t oneSampleBits = OneSampleDepth(P.BitsPerSample());
  bool twoColours = false;
  if (jpegAlpha) {
    kind = kRGB;
    w.MakeRGB();
    pf = ie24RGB;
  } else if (fax && pf == ie1g && !transparent) {
    kind = kBilevel;
  } else {
    switch (named) {
      case ioTIFF_WHITEISZERO:
      case ioTIFF_BLACKISZERO: kind = kGrey; break;
      case ioTIFF_RGBPALETTE: kind = kPalette; break;
      case ioTIFF_CMYK: kind = kCMYK; break;
      case ioTIFF_CIELAB: kind = kLab; break;
      case ioTIFF_YCBCR: kind = jpeg ? kYCbCr : kRGB; break;
      default:
        // RGB names no kind: one sample (two with alpha) is grey for a grey
        // picture, else a palette; three or more are colour, CMYK for a CMYK
        // picture.
        if (P.SamplesPerPixel() <= 2) {
          // (Inks are judged by their colours.)
          if (pf == ieCMYK) {
            w.MakeRGB();
            pf = ie24RGB;
          }
          kind = pf == ie8g || pf == ie16g || pf == ie1g || w.work->IsGrayScale() ? kGrey : kPalette;
        } else
          kind = pf == ieCMYK ? kCMYK : kRGB;
    }
  }
  // 3. One bit a sample: black and white (a picture of two other colours
  //    keeps them in a palette of two, unless grey is named); transparency
  //    takes 8 bits instead.
  const bool oneSample = kind == kGrey || kind == kPalette;
  if (oneSample && oneSampleBits == 1 && !transparent) {
    if (pf != ie1g) {
      TRGB c1, c2;
      std::unique_ptr<TIEBitmap> bw = kind == kGrey ? nullptr : IEConvertTwoColorsTo1Bit(w.work, c1, c2);
      if (bw && !(c1 == TRGB{0, 0, 0} && c2 == TRGB{255, 255, 255})) {
        twoColours = true;
        w.colorMap = {c1, c2};
        w.ncol = 2;
      } else if (!bw) {
        bw = std::make_unique<TIEBitmap>();
        bw->Allocate(w.work->Width(), w.work->Height(), ie1g);
        bw->CopyAndConvertFormat(w.work);
      }
      w.owned = std::move(bw);
      w.work = w.owned.get();
      pf = ie1g;
    }
    // A black-and-white page has no colour map: it is grey.
    kind = twoColours ? kPalette : kGrey;
  } else if (pf == ie1g && kind != kBilevel) {
    w.MakeRGB();
    pf = ie24RGB;
  }
  // 4. The coding the kind takes: the fax codings hold black and white
  //    only, JPEG no palette and no single bits; a grey page in JPEG is 8-bit
  //    grey, a CMYK one CMYK, any other takes TIFF_JPEGColorSpace's colour
  //    space (YCbCrK as RGB).
  const bool blackWhite = pf == ie1g && !twoColours;
  if (fax && !blackWhite) c = ioTIFF_UNCOMPRESSED;
  if (jpeg && (kind == kPalette || blackWhite)) c = ioTIFF_UNCOMPRESSED;
  if (c == ioTIFF_JPEG && !jpegAlpha && kind != kCMYK && kind != kGrey) {
    switch (P.TIFF_JPEGColorSpace()) {
      case ioJPEG_GRAYLEV: kind = kGrey; break;
      case ioJPEG_YCbCr: kind = kYCbCr; break;
      case ioJPEG_CMYK: kind = kCMYK; break;
      default: kind = kRGB;
    }
  }
  if (fax && blackWhite) kind = kBilevel;
  // 5. The depth.
  int32_t bits = 8;
  if (pf == ie1g)
    bits = 1;
  else if (kind == kGrey && c != ioTIFF_JPEG)
    bits = std::max(oneSampleBits, transparent ? 8 : 1);
  else if (kind == kPalette)
    bits = std::max(std::min(oneSampleBits, 8), transparent ? 8 : 1);
  else if (kind == kRGB && pf == ie48RGB && c != ioTIFF_JPEG)
    bits = P.BitsPerSample() > 8 ? 16 : 8;
  // The working bitmap: a palette or grey page of 2 to 16 bits through the
  // quantizer (a palette picture's indices kept where they fit), colour
  // layouts from 24-bit rows where the picture's own do not serve.
  if ((kind == kGrey || kind == kPalette) && pf != ie1g && c != ioTIFF_JPEG) {
    if ((pf == ie48RGB || pf == ieCMYK) || (pf == ie8p && HighestIndex(w.work) >= (1 << std::min(bits, 8)))) {
      w.MakeRGB();
      pf = ie24RGB;
    }
    w.ncol = std::min(1 << std::min(bits, 8), 256);
    w.colorMap.assign(256, TRGB{});
    w.quantizer = std::make_unique<TIEQuantizer>(w.work, std::span<TRGB>(w.colorMap), w.ncol);
  } else if ((pf == ie8p || pf == ie8g || pf == ie16g) && c != ioTIFF_JPEG) {
    w.MakeRGB();
    pf = ie24RGB;
  } else if (pf == ie48RGB && bits != 16 && c != ioTIFF_JPEG) {
    w.MakeRGB();
    pf = ie24RGB;
  } else if (pf == ieCMYK && kind != kCMYK && c != ioTIFF_JPEG) {
    w.MakeRGB();
    pf = ie24RGB;
  }
  // 6. The layout and the code.
  w.layout = kind == kBilevel ? lyBilevel
             : kind == kGrey  ? lyGrey
             : kind == kPalette ? lyPalette
             : kind == kCMYK  ? lyCMYK
             : kind == kLab   ? lyCIELab
             : kind == kYCbCr ? lyYCbCr
                              : lyRGB;
  // White as 0: fax pages, and grey pages named so (a bilevel page of
  // WhiteIsZero stores its bits inverted).
  if (w.layout == lyGrey && pf == ie1g && named == ioTIFF_WHITEISZERO) w.layout = lyBilevel;
  w.whiteIsZero = w.layout == lyGrey && named == ioTIFF_WHITEISZERO && c != ioTIFF_JPEG;
  w.jpegSpace = kind == kGrey ? ioJPEG_GRAYLEV : kind == kCMYK ? ioJPEG_CMYK : kind == kYCbCr ? ioJPEG_YCbCr : ioJPEG_RGB;
  switch (c) {
    case ioTIFF_UNCOMPRESSED: w.code = 1; break;
    case ioTIFF_CCITT1D: w.code = 2; break;
    case ioTIFF_G3FAX1D: w.code = 3; break;
    case ioTIFF_G3FAX2D:
      w.code = 3;
      w.twoD = true;
      break;
    case ioTIFF_G4FAX: w.code = 4; break;
    case ioTIFF_LZW:
      w.lzw = P.TIFF_LZWCompFunc() ? P.TIFF_LZWCompFunc() : IETIFFLZWEncoderHook;
      w.code = w.lzw ? 5 : 1;
      w.predictor = w.lzw ? 2 : 1;
      break;
    case ioTIFF_JPEG: w.code = 7; break;
    case ioTIFF_PACKBITS: w.code = 32773; break;
    case ioTIFF_ZIP:
    case ioTIFF_DEFLATE: w.code = 8; break;
    default: w.code = 1;
  }
  // JPEG with transparency: red, green, blue and alpha as the four
  // components of one JPEG without colour transform, photometric RGB with an
  // unassociated alpha sample (as libtiff writes and reads it).
  if (w.code == 7 && jpegAlpha) w.alpha = true;
  // (Only 8-bit RGB rows are written as differences.)
  if (!(bits == 8 && w.layout == lyRGB && !transparent)) w.predictor = 1;
  if (w.layout == lyBilevel) {
    // The fax coders and photometric 0 take white as 0.
    w.MakeOwnCopy();
    IEInvertBitmapBits(w.work);
  }
  w.bits = bits;
  return true;
}

// Row bytes of the output layout.
int64_t OutRowBytes(Writer& w, int32_t samples) {
  const int64_t width = w.work->Width();
  switch (w.work->PixelFormat()) {
    case ie1g: return (width + 7) / 8;
    case ie48RGB: return width * 6;
    case ieCIELab: return width * 3;
    case ieCMYK: return width * 4;
    case ie8p:
    case ie8g:
    case ie16g: return (width * w.bits + 7) / 8;
    default: break;
  }
  if (w.layout == lyPalette || w.layout == lyGrey) return (width * w.bits + 7) / 8;
  return width * samples;
}

// An 8-bit grey level as a sample of Bits bits: the nearest of its levels
// (black and white stay black and white).
int32_t GreySample(int32_t Level, int32_t Bits) {
  if (Bits >= 16) return Level * 257;
  const int32_t top = (1 << std::min(Bits, 8)) - 1;
  return (Level * top + 127) / 255;
}

// Packs the low Bits bits of each value, most significant bit first.
void PackIndices(const std::vector<int32_t>& Values, int32_t Bits, uint8_t* Out, int64_t OutBytes) {
  if (Bits == 8) {
    for (size_t i = 0; i < Values.size(); ++i) Out[i] = static_cast<uint8_t>(Values[i]);
    return;
  }
  if (Bits == 16) {
    for (size_t i = 0; i < Values.size(); ++i) {
      const auto v = static_cast<uint16_t>(Values[i]);
      std::memcpy(Out + 2 * i, &v, 2);
    }
    return;
  }
  std::memset(Out, 0, static_cast<size_t>(OutBytes));
  const uint32_t mask = (1u << Bits) - 1;
  int64_t bit = 0;
  for (int32_t v : Values) {
    const uint32_t u = static_cast<uint32_t>(v) & mask;
    for (int32_t b = Bits - 1; b >= 0; --b, ++bit)
      if (u >> b & 1) IESetBit(Out, bit, true);
  }
}

// The rows hold 16-bit samples (prepared in machine order).
bool WideSamples(const Writer& w) {
  switch (w.work->PixelFormat()) {
    case ie48RGB: return true;
    case ie1g:
    case ieCMYK: return false;
    case ie8p:
    case ie8g:
    case ie16g: return w.bits == 16;
    default: return (w.layout == lyPalette || w.layout == lyGrey) && w.bits == 16;
  }
}

// Prepares row y in the output layout.
void PrepareRow(Writer& w, int32_t y, int32_t samples, std::vector<uint8_t>& out) {
  TIEBitmap* b = w.work;
  const int32_t width = b->Width();
  const auto* src = static_cast<const uint8_t*>(b->ScanLine(y));
  const int64_t bytes = OutRowBytes(w, samples);
  out.assign(static_cast<size_t>(bytes), 0);
  switch (b->PixelFormat()) {
    case ie1g:
    case ie48RGB:
    case ieCIELab: std::memcpy(out.data(), src, static_cast<size_t>(bytes)); return;
    case ieCMYK:
      for (int64_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(~src[i]);
      return;
    case ie8p:
    case ie8g:
    case ie16g: {
      // Palette indices as they are on a palette page; grey levels on a grey
      // page (a palette picture's colours as their levels).
      const bool indices = b->PixelFormat() == ie8p && w.layout == lyPalette;
      if (w.bits == 8 && (indices || b->PixelFormat() == ie8g)) {
        std::memcpy(out.data(), src, static_cast<size_t>(width));
      } else if (w.bits == 16 && b->PixelFormat() == ie16g) {
        std::memcpy(out.data(), src, static_cast<size_t>(width) * 2);
      } else {
        std::vector<int32_t> v(static_cast<size_t>(width));
        for (int32_t x = 0; x < width; ++x) {
          if (indices) {
            v[x] = src[x];
          } else if (b->PixelFormat() == ie8p) {
            const TRGB c = b->GetPalette(src[x]);
            v[x] = GreySample(c.r == c.g && c.g == c.b ? c.r : (c.r * 30 + c.g * 59 + c.b * 11) / 100, w.bits);
          } else if (b->PixelFormat() == ie16g) {
            const uint16_t wide = reinterpret_cast<const uint16_t*>(src)[x];
            v[x] = w.bits == 16 ? wide : GreySample(wide >> 8, w.bits);
          } else {
            v[x] = GreySample(src[x], w.bits);
          }
        }
        PackIndices(v, w.bits, out.data(), bytes);
      }
      if (w.whiteIsZero) IEInvertBytes(out.data(), bytes);
      return;
    }
    default: break;
  }
  // ie24RGB (blue, green, red).
  if (w.layout == lyCMYK) {
    IEColorRowConverterHook(const_cast<uint8_t*>(src), iesfBGR, out.data(), w.P, width, iesfCMYKInv);
    for (int64_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(~out[i]);
    return;
  }
  if (w.layout == lyCIELab) {
    IEColorRowConverterHook(const_cast<uint8_t*>(src), iesfBGR, out.data(), w.P, width, iesfCIELab);
    return;
  }
  if (w.layout == lyPalette || w.layout == lyGrey) {
    std::vector<int32_t> v(static_cast<size_t>(width));
    for (int32_t x = 0; x < width; ++x) {
      const TRGB c{src[3 * x], src[3 * x + 1], src[3 * x + 2]};
      // Grey rows hold the pixel's level (its luminance); palette rows the
      // index of its colour.
      if (w.layout == lyGrey || !w.quantizer)
        v[x] = GreySample((c.r * 30 + c.g * 59 + c.b * 11) / 100, w.bits);
      else
        v[x] = std::clamp(w.quantizer->GetRGBIndex(c), 0, 255);
    }
    PackIndices(v, w.bits, out.data(), bytes);
    if (w.whiteIsZero) IEInvertBytes(out.data(), bytes);
    return;
  }
  const uint8_t* a = w.alpha ? static_cast<const uint8_t*>(b->AlphaChannel()->ScanLine(y)) : nullptr;
  for (int32_t x = 0; x < width; ++x) {
    uint8_t* o = out.data() + static_cast<int64_t>(x) * samples;
    o[0] = src[3 * x + 2];
    o[1] = src[3 * x + 1];
    o[2] = src[3 * x];
    if (a) o[3] = a[x];
  }
  if (w.predictor == 2)
    for (int64_t i = bytes - 1; i >= 3; --i) out[i] = static_cast<uint8_t>(out[i] - out[i - 3]);
}

// Whether the page carries the bitmap's alpha as an extra sample: colour
// (RGB, CIELab, CMYK) of 8 bits, RGB of 16, grey of 8 or 16 bits and palette
// of 8, uncompressed or with a lossless coding (JPEG pages take theirs in
// Adapt; the adaptation raised 2- and 4-bit pages with transparency to 8).
bool AlphaSampleFits(const Writer& w) {
  TIEBitmap* b = w.work;
  if (!(b->HasAlphaChannel() && !b->AlphaChannel()->Full())) return false;
  if (w.code != 1 && w.code != 5 && w.code != 32773 && w.code != 8) return false;
  const bool grey = w.layout == lyGrey && (w.bits == 8 || w.bits == 16);
  const bool palette = w.layout == lyPalette && w.bits == 8;
  switch (b->PixelFormat()) {
    case ie24RGB: return w.layout == lyRGB || w.layout == lyCIELab || w.layout == lyCMYK || grey || palette;
    case ie48RGB: return true;
    case ieCIELab: return w.layout == lyCIELab;
    case ieCMYK: return w.layout == lyCMYK;
    case ie8p:
    case ie8g:
    case ie16g: return grey || palette;
    default: return false;
  }
}

// Bytes of the alpha sample: as wide as the colour samples.
int32_t AlphaBytes(const Writer& w) { return w.work->PixelFormat() == ie48RGB || w.bits == 16 ? 2 : 1; }

// Row y in the output layout with the alpha sample after each pixel's
// colour samples (Samples: those of the colour).
void PrepareRowWithAlpha(Writer& w, int32_t y, int32_t Samples, std::vector<uint8_t>& out) {
  if (!w.alpha || (w.work->PixelFormat() == ie24RGB && w.layout == lyRGB)) {
    PrepareRow(w, y, Samples + (w.alpha ? 1 : 0), out);  // (24-bit RGB rows take the alpha themselves)
    return;
  }
  std::vector<uint8_t> colour;
  w.alpha = false;
  PrepareRow(w, y, Samples, colour);
  w.alpha = true;
  const int64_t width = w.work->Width();
  const int64_t c = static_cast<int64_t>(colour.size()) / width, a = AlphaBytes(w);
  const auto* alpha = static_cast<const uint8_t*>(w.work->AlphaChannel()->ScanLine(y));
  out.assign(static_cast<size_t>(width * (c + a)), 0);
  for (int64_t x = 0; x < width; ++x) {
    uint8_t* o = out.data() + x * (c + a);
    std::memcpy(o, colour.data() + x * c, static_cast<size_t>(c));
    if (a == 1) {
      o[c] = alpha[x];
    } else {
      const auto v = static_cast<uint16_t>(alpha[x] * 257);
      std::memcpy(o + c, &v, 2);
    }
  }
}

// The JPEG image of the working bitmap.
void EncodeJpegTo(Writer& w, TStream* Out) {
  if (w.alpha) {
    TIEBitmap* b = w.work;
    std::vector<uint8_t> row(static_cast<size_t>(b->Width()) * 4);
    IEEncodeJpegSamples(
        Out, b->Width(), b->Height(), 4, w.P->TIFF_JPEGQuality(),
        [&](int32_t y) {
          const auto* c = static_cast<const uint8_t*>(b->ScanLine(y));
          const auto* a = static_cast<const uint8_t*>(b->AlphaChannel()->ScanLine(y));
          for (int32_t x = 0; x < b->Width(); ++x) {
            uint8_t* o = row.data() + 4 * static_cast<size_t>(x);
            o[0] = c[3 * x + 2], o[1] = c[3 * x + 1], o[2] = c[3 * x], o[3] = a[x];
          }
          return row.data();
        },
        *w.Progress);
    return;
  }
  if (w.layout == lyCMYK) {
    // CMYK: the page's four samples as TIFF stores them (0 for no ink),
    // without colour transform or a marker naming a colour space, as
    // libtiff writes and reads them (a JPEG file's inverted inks would read
    // as a negative). A CMYK bitmap's own inks go out; others their
    // separation.
    if (w.work->PixelFormat() != ieCMYK) w.MakeRGB();
    std::vector<uint8_t> row;
    IEEncodeJpegSamples(
        Out, w.work->Width(), w.work->Height(), 4, w.P->TIFF_JPEGQuality(),
        [&](int32_t y) {
          PrepareRow(w, y, 4, row);
          return row.data();
        },
        *w.Progress);
    return;
  }
  TIOParamsVals jp;
  jp.SetJPEG_Quality(w.P->TIFF_JPEGQuality());
  jp.SetJPEG_ColorSpace(w.jpegSpace);
  IEEncodeJpeg(Out, w.work, jp, *w.Progress);
}

// Deflate output of one strip, handed to Out as it is made.
class DeflateSink {
 public:
  DeflateSink(std::function<void(const uint8_t*, int64_t)> Out, int32_t Level) : fOut(std::move(Out)) {
    const int level = Level == 0 ? Z_BEST_SPEED : Level == 2 ? Z_BEST_COMPRESSION : Z_DEFAULT_COMPRESSION;
    if (deflateInit(&fZ, level) != Z_OK) throw plat::EOutOfMemory("Out of memory for Deflate");
  }
  ~DeflateSink() { deflateEnd(&fZ); }
  DeflateSink(const DeflateSink&) = delete;
  DeflateSink& operator=(const DeflateSink&) = delete;
  void Put(const uint8_t* Data, int64_t Length, bool Finish) {
    fZ.next_in = const_cast<uint8_t*>(Data);
    fZ.avail_in = static_cast<uInt>(Length);
    int rc = Z_OK;
    do {
      fZ.next_out = fBuf;
      fZ.avail_out = sizeof(fBuf);
      rc = deflate(&fZ, Finish ? Z_FINISH : Z_NO_FLUSH);
      fOut(fBuf, static_cast<int64_t>(sizeof(fBuf) - fZ.avail_out));
    } while (fZ.avail_out == 0 || (Finish && rc != Z_STREAM_END));
  }

 private:
  std::function<void(const uint8_t*, int64_t)> fOut;
  z_stream fZ{};
  uint8_t fBuf[16384];
};

void WriteStrips(Writer& w, TIETIFFTagWriter& T) {
  TIEBitmap* b = w.work;
  const int64_t height = b->Height();
  int64_t strips = 1;
  if (w.code != 7 && w.code != 8) strips = std::max<int64_t>(height * b->RowLen() / 524288, 1);
  int64_t rowsPerStrip = std::max<int64_t>(height / strips, 1);
  strips = (height + rowsPerStrip - 1) / rowsPerStrip;
  int32_t samples = 3;
  if (w.layout == lyBilevel || w.layout == lyGrey || w.layout == lyPalette)
    samples = 1;
  else if (w.layout == lyCMYK)
    samples = 4;
  if (w.code != 7) w.alpha = AlphaSampleFits(w);
  std::vector<uint32_t> offsets, counts;
  if (w.code == 7) {
    const int64_t start = w.Stream->Position();
    EncodeJpegTo(w, w.Stream);
    offsets.push_back(T.OffsetOf(start));
    counts.push_back(static_cast<uint32_t>(w.Stream->Position() - start));
    rowsPerStrip = height;
  } else {
    // Planar pages: each sample (alpha too) in strips of its own, the
    // first sample's strips first.
    const int32_t planes = w.planar && w.layout != lyBilevel ? samples + (w.alpha ? 1 : 0) : 1;
    const int64_t sampleBytes = WideSamples(w) ? 2 : 1;
    TIECodecProgress progress(*w.Progress, height * planes);
    std::vector<uint8_t> row, plane, packed;
    const int32_t fill = w.P->TIFF_FillOrder() == 2 ? 2 : 1;
    const bool fax = w.code >= 2 && w.code <= 4;
    // Fill order 2 of the other codings: every byte of a strip with its bits
    // in reverse order (the fax coders write their bits so themselves).
    const bool reverse = fill == 2 && !fax;
    const bool swap = w.bigSamples && WideSamples(w);
    for (int32_t p = 0; p < planes && !w.Aborting(); ++p)
      for (int64_t s = 0; s < strips && !w.Aborting(); ++s) {
        const int64_t start = w.Stream->Position();
        const int64_t y0 = s * rowsPerStrip, y1 = std::min(height, y0 + rowsPerStrip);
        uint8_t pendingByte = 0;
        int32_t pendingBits = 0;
        std::vector<uint8_t> refLine;
        void* lzwState = nullptr;
        // The strip's bytes go to the page's stream, or through Held when
        // they are reversed first.
        plat::TMemoryStream held;
        TStream* out = reverse ? static_cast<TStream*>(&held) : w.Stream;
        const auto put = [&](const uint8_t* Data, int64_t Length) {
          if (reverse)
            held.WriteBuffer(Data, Length);
          else
            T.Write(Data, Length);
        };
        std::unique_ptr<DeflateSink> zip;
        if (w.code == 8) zip = std::make_unique<DeflateSink>(put, w.P->TIFF_ZIPCompression());
        for (int64_t y = y0; y < y1; ++y) {
          if (!progress.Advance()) break;
          PrepareRowWithAlpha(w, static_cast<int32_t>(y), samples, row);
          if (swap)
            for (size_t i = 0; i + 1 < row.size(); i += 2) std::swap(row[i], row[i + 1]);
          const uint8_t* data = row.data();
          int64_t n = static_cast<int64_t>(row.size());
          if (planes > 1) {
            // Sample p of each pixel.
            const int64_t stride = planes * sampleBytes, width = b->Width();
            plane.resize(static_cast<size_t>(width * sampleBytes));
            for (int64_t x = 0; x < width; ++x)
              std::memcpy(plane.data() + x * sampleBytes, row.data() + x * stride + p * sampleBytes,
                          static_cast<size_t>(sampleBytes));
            data = plane.data();
            n = static_cast<int64_t>(plane.size());
          }
          switch (w.code) {
            case 2: IEEncodeCCITTRowMH(data, b->Width(), w.Stream, w.Abort, fill); break;
            case 3:
              if (w.twoD)
                IEEncodeCCITTRowG3_2D(data, b->Width(), w.Stream, pendingByte, pendingBits, refLine, w.Abort, fill);
              else
                IEEncodeCCITTRowG3_1D(data, b->Width(), w.Stream, pendingByte, pendingBits, w.Abort, fill);
              break;
            case 4:
              IEEncodeCCITTRowG4(data, b->Width(), w.Stream, pendingByte, pendingBits, refLine, w.Abort, fill);
              break;
            case 5: w.lzw(const_cast<uint8_t*>(data), static_cast<int32_t>(n), out, lzwState); break;
            case 32773:
              packed.clear();
              IEPackBitsEncodeRow(data, n, packed);
              put(packed.data(), static_cast<int64_t>(packed.size()));
              break;
            case 8: zip->Put(data, n, false); break;
            default: put(data, n);
          }
          if (w.Aborting()) break;
        }
        // Finish the strip.
        switch (w.code) {
          case 3:
            if (w.twoD)
              IEEncodeCCITTRowG3_2D(nullptr, b->Width(), w.Stream, pendingByte, pendingBits, refLine, w.Abort, fill);
            IEFlushCCITTPending(w.Stream, pendingByte, pendingBits, w.Abort, fill);
            break;
          case 4:
            IEEncodeCCITTRowG4(nullptr, b->Width(), w.Stream, pendingByte, pendingBits, refLine, w.Abort, fill);
            break;
          case 5: w.lzw(nullptr, 0, out, lzwState); break;
          case 8: zip->Put(nullptr, 0, true); break;
          default: break;
        }
        if (reverse && held.Size() > 0) {
          auto* bytes = static_cast<uint8_t*>(held.Memory());
          for (int64_t i = 0; i < held.Size(); ++i) bytes[i] = IEReverseBits[bytes[i]];
          T.Write(bytes, held.Size());
        }
        offsets.push_back(T.OffsetOf(start));
        counts.push_back(static_cast<uint32_t>(w.Stream->Position() - start));
      }
  }
  T.AddLong(278, static_cast<uint32_t>(rowsPerStrip));
  if (offsets.size() == 1) {
    T.AddLong(273, offsets[0]);
    T.AddLong(279, counts[0]);
  } else {
    T.AddLongArray(273, offsets);
    T.AddLongArray(279, counts);
  }
}

// Refuses, with the reason, an insertion into a TIFF of a structure other
// than the classic one (a BigTIFF's 64-bit offsets), which would take a page
// it never links in: the header is read as the TIFF editors read it. The
// stream's position is kept.
void CheckInsertable(TStream* Stream, std::atomic<bool>* Abort) {
  const int64_t p0 = Stream->Position();
  TIETIFFSource source;
  try {
    source.Open(Stream, [](const std::string& Why) { throw plat::EWriteError("TIFF edit refused: " + Why); });
  } catch (...) {
    Stream->SetPosition(p0);
    Abort->store(true);
    throw;
  }
  Stream->SetPosition(p0);
}

// Reads a 32-bit little-endian value at Pos; false past the end.
bool ReadU32(TStream* S, int64_t Pos, uint32_t& V) {
  S->SetPosition(Pos);
  return S->Read(&V, 4) == 4;
}

}  // namespace

namespace {

int32_t EncodeTIFF(Writer& w, TStream* Stream, bool Insert, TIEBitmap* Bitmap, TIOParamsVals& IOParams,
                   TProgressRec& Progress);

// A page inserted into the big-endian TIFF at P0: written as a one-page file
// of its own with its samples big-endian, then put among the pages by the
// editor, which rebuilds the file in its byte order. The stream changes only
// once the whole new file is there.
int32_t InsertBigEndian(Writer& w, TStream* Stream, int64_t P0, TIEBitmap* Bitmap, TIOParamsVals& IOParams,
                        TProgressRec& Progress) {
  plat::TMemoryStream page;
  w.Stream = &page;
  w.bigSamples = true;
  EncodeTIFF(w, &page, false, Bitmap, IOParams, Progress);
  w.Stream = Stream;
  Stream->SetPosition(P0);
  if (w.Aborting()) return 0;
  page.SetPosition(0);
  const int32_t pages = IEInsertTIFFPage(Stream, &page, IOParams.TIFF_ImageIndex(), true);
  if (pages == 0) w.Abort->store(true);
  return pages;
}

int32_t EncodeTIFF(Writer& w, TStream* Stream, bool Insert, TIEBitmap* Bitmap, TIOParamsVals& IOParams,
                   TProgressRec& Progress) {
  const int64_t p0 = Stream->Position();
  int32_t result = 1;
  int64_t link = -1;
  uint32_t nextOfNew = 0;
  if (!Insert) {
    const uint8_t zero[8] = {};
    if (Stream->Write(zero, 8) != 8) Stream->RaiseWriteError();
  } else {
    uint8_t id[4] = {};
    const bool read = Stream->Read(id, 4) == 4;
    const bool mm = read && id[0] == 'M' && id[1] == 'M';
    if (!read || (!mm && (id[0] != 'I' || id[1] != 'I'))) {
      IECodecFail(*w.Progress, "The file a page is to go into is no TIFF file");
      w.Abort->store(true);
      return 0;
    }
    if (mm) return InsertBigEndian(w, Stream, p0, Bitmap, IOParams, Progress);
    // Walk the chain: the new page goes before page TIFF_ImageIndex, or at
    // the end. (A directory met again ends it; the set keeps the walk linear
    // in the directories.)
    const int32_t index = IOParams.TIFF_ImageIndex() < 0 ? INT32_MAX : IOParams.TIFF_ImageIndex();
    const int64_t size = Stream->Size();
    int64_t at = p0 + 4;
    int32_t pages = 0;
    std::unordered_set<uint32_t> visited;
    for (;;) {
      uint32_t n = 0;
      if (!ReadU32(Stream, at, n)) break;
      if (link < 0 && (pages == index || (n == 0 && index > pages))) {
        link = at;
        nextOfNew = n;
      }
      if (n == 0 || p0 + static_cast<int64_t>(n) + 2 > size || !visited.insert(n).second) break;
      uint16_t count = 0;
      Stream->SetPosition(p0 + n);
      if (Stream->Read(&count, 2) != 2) break;
      ++pages;
      at = p0 + static_cast<int64_t>(n) + 2 + 12 * static_cast<int64_t>(count);
    }
    if (link < 0) {
      // A chain cut short: link the new page where the walk stopped.
      link = at;
      nextOfNew = 0;
    }
    result = pages + 1;
    Stream->Seek(0, plat::soEnd);
  }

  const TIEEXIFTarget target = Bitmap != nullptr ? ieetTIFF : ieetStore;
  const bool exif = IOParams.EXIF_HasEXIFData() || IEHasEXIFDirectoryFields(IOParams);
  // (A note that stays in a DNG's private data is no MakerNote tag here.)
  const bool note = exif && IOParams.EXIF_MakerNote() != nullptr && !IEMakerNoteStaysInPrivateData(IOParams, target);
  // A new file takes the byte order TIFF_ByteOrder asks (its samples too),
  // unless its maker note's entries follow the EXIF block's order: the file
  // then takes the order the note was read in, since the note is never
  // turned, and read in another order its values would be others.
  const TIEMakerNoteByteOrder noteOrder = note ? IOParams.EXIF_MakerNote()->BlockOrder() : ieboFromEXIF;
  const bool little = Insert || (noteOrder == ieboBigEndian      ? false
                                 : noteOrder == ieboLittleEndian ? true
                                                                 : IOParams.TIFF_ByteOrder() != ioBigEndian);
  if (!little) w.bigSamples = true;
  TIETIFFTagWriter T(Stream, w.Abort, p0, little);
  // A maker note that does not move freely first, at the place its offsets
  // count for, while a new file has not passed it.
  const int64_t noteAt = note && !Insert ? IEPlaceMakerNote(T, IOParams, IEMaxMakerNotePadding) : -1;
  if (exif)
    IEWriteTIFFEXIFDir(T, IOParams, target, little, note, noteAt);
  else
    IEWriteTIFFPrimaryTags(T, IOParams, target, false);
  if (Bitmap != nullptr) {
    w.work = Bitmap;
    if (!Adapt(w)) return 0;
    TIEBitmap* b = w.work;
    const TIEPixelFormat pf = b->PixelFormat();
    T.AddLong(256, static_cast<uint32_t>(b->Width()));
    T.AddLong(257, static_cast<uint32_t>(b->Height()));
    T.AddShort(259, static_cast<uint16_t>(w.code));
    if (pf == ie1g) {
      T.AddShort(262, w.layout == lyBilevel ? 0 : w.layout == lyPalette ? 3 : 1);
    } else {
      const uint16_t ph = w.layout == lyGrey      ? (w.whiteIsZero ? 0 : 1)
                          : w.layout == lyPalette ? 3
                          : w.layout == lyCMYK    ? 5
                          : w.layout == lyYCbCr   ? 6
                          : w.layout == lyCIELab  ? 8
                                                  : 2;
      T.AddShort(262, ph);
    }
    T.AddString(269, IOParams.TIFF_DocumentName());
    const bool fax = w.code >= 2 && w.code <= 4;
    // Bits in reverse order within each byte (fill order 2) and samples in
    // planes of their own (planar configuration 2), as asked, for every
    // coding but JPEG, whose data has its own order (and a fax page, of one
    // sample, is chunky).
    const bool fill2 = IOParams.TIFF_FillOrder() == 2 && w.code != 7;
    w.planar = IOParams.TIFF_PlanarConf() == 2 && w.code != 7 && !fax;
    if (fax || fill2) T.AddShort(266, fill2 ? 2 : 1);
    if (fax) {
      T.AddShort(284, 1);
      T.AddShort(327, 0);
    } else if (w.planar) {
      T.AddShort(284, 2);
    }
    WriteStrips(w, T);
    if (w.Aborting()) return result;
    // Samples and bits.
    int32_t samples = 3;
    if (pf == ie1g || w.layout == lyGrey || w.layout == lyPalette)
      samples = 1;
    else if (w.layout == lyCMYK || pf == ieCMYK)
      samples = 4;
    if (w.code == 7 && !w.alpha) {
      samples = w.layout == lyGrey ? 1 : w.layout == lyCMYK ? 4 : 3;
    }
    std::vector<uint16_t> bps;
    if (pf == ie1g)
      bps = {1};
    else if (pf == ie8p || pf == ie8g)
      bps = {static_cast<uint16_t>(w.layout == lyGrey || w.layout == lyPalette ? w.bits : 8)};
    else if (pf == ie16g)
      bps = {static_cast<uint16_t>(w.bits)};
    else if (pf == ie48RGB)
      bps = {16, 16, 16};
    else if (w.layout == lyGrey || w.layout == lyPalette)
      bps = {static_cast<uint16_t>(w.bits)};
    else
      bps.assign(static_cast<size_t>(samples), 8);
    // The JPEG coder writes 8-bit samples whatever the bitmap holds.
    if (w.code == 7) {
      if (w.layout == lyGrey)
        bps = {8};
      else
        bps.assign(static_cast<size_t>(samples), 8);
    }
    // The alpha sample after the colour samples, as wide as they are.
    if (w.alpha) {
      bps.push_back(static_cast<uint16_t>(w.code == 7 ? 8 : 8 * AlphaBytes(w)));
      ++samples;
    }
    T.AddShorts(258, bps);
    T.AddShort(277, static_cast<uint16_t>(samples));
    // What the page holds, as a reader of the file finds it.
    IOParams.SetBitsPerSample(bps.front());
    IOParams.SetSamplesPerPixel(samples);
    IOParams.SetTIFF_FillOrder(fill2 ? 2 : 1);
    IOParams.SetTIFF_PlanarConf(w.planar ? 2 : 1);
    IOParams.SetTIFF_ByteOrder(w.bigSamples ? ioBigEndian : ioLittleEndian);
    IOParams.SetTIFF_Compression(w.code == 1   ? ioTIFF_UNCOMPRESSED
                                 : w.code == 2 ? ioTIFF_CCITT1D
                                 : w.code == 3 ? (w.twoD ? ioTIFF_G3FAX2D : ioTIFF_G3FAX1D)
                                 : w.code == 4 ? ioTIFF_G4FAX
                                 : w.code == 5 ? ioTIFF_LZW
                                 : w.code == 7 ? ioTIFF_JPEG
                                 : w.code == 8 ? ioTIFF_DEFLATE
                                               : ioTIFF_PACKBITS);
    {
      const uint16_t ph = pf == ie1g ? (w.layout == lyBilevel ? 0 : w.layout == lyPalette ? 3 : 1)
                          : w.layout == lyGrey    ? (w.whiteIsZero ? 0 : 1)
                          : w.layout == lyPalette ? 3
                          : w.layout == lyCMYK    ? 5
                          : w.layout == lyYCbCr   ? 6
                          : w.layout == lyCIELab  ? 8
                                                  : 2;
      IOParams.SetTIFF_PhotometInterpret(ph == 8 ? ioTIFF_CIELAB : static_cast<TIOTIFFPhotometInterpret>(ph));
      if (w.code == 7)
        IOParams.SetTIFF_JPEGColorSpace(ph == 1 ? ioJPEG_GRAYLEV : ph == 5 ? ioJPEG_CMYK : ph == 6 ? ioJPEG_YCbCr : ioJPEG_RGB);
    }
    // The colours are not multiplied by the alpha: unassociated alpha (2).
    // (1 would tell readers to divide them by it.)
    if (w.alpha) T.AddShort(338, 2);
    if (w.predictor == 2 && w.code == 5) T.AddShort(317, 2);
    T.AddString(285, IOParams.TIFF_PageName());
    if (IOParams.TIFF_XPos() != 0) T.AddRational(286, IOParams.TIFF_XPos());
    if (IOParams.TIFF_YPos() != 0) T.AddRational(287, IOParams.TIFF_YPos());
    if (w.code == 3) T.AddLong(292, w.twoD ? 1 : 0);
    if (w.code == 4) T.AddLong(293, 0);
    T.AddLong(254, 0);
    if (IOParams.TIFF_PageNumber() >= 0 || IOParams.TIFF_PageCount() >= 0)
      T.AddShorts(297, {static_cast<uint16_t>(std::max(IOParams.TIFF_PageNumber(), 0)),
                        static_cast<uint16_t>(std::max(IOParams.TIFF_PageCount(), 0))});
    if (w.layout == lyPalette && (w.quantizer || pf == ie1g)) {
      std::vector<uint16_t> map(static_cast<size_t>(3) << std::min(w.bits, 8), 0);
      const size_t n = map.size() / 3;
      for (size_t i = 0; i < n && i < static_cast<size_t>(w.ncol); ++i) {
        map[i] = static_cast<uint16_t>(w.colorMap[i].r * 257);
        map[n + i] = static_cast<uint16_t>(w.colorMap[i].g * 257);
        map[2 * n + i] = static_cast<uint16_t>(w.colorMap[i].b * 257);
      }
      T.AddShorts(320, map);
    } else if (w.layout == lyPalette && pf == ie8p) {
      std::vector<uint16_t> map(768, 0);
      for (int32_t i = 0; i < 256 && i < b->PaletteLength(); ++i) {
        const TRGB c = b->GetPalette(i);
        map[i] = static_cast<uint16_t>(c.r * 257);
        map[256 + i] = static_cast<uint16_t>(c.g * 257);
        map[512 + i] = static_cast<uint16_t>(c.b * 257);
      }
      T.AddShorts(320, map);
    }
    // Metadata blocks of the page (an EXIF block, written without a bitmap,
    // carries none: JPEG files hold them in markers of their own).
    // (A page read with its records in its image resources alone keeps
    // them there, edited or not: see below.)
    std::vector<uint8_t> resources = IOParams.TIFF_ImageResources();
    const bool iptcInResources = !resources.empty() && !IOParams.TIFF_ImageResourcesFollowIPTC() &&
                                 IEImageResourcesHaveIPTC(resources);
    std::unique_ptr<uint8_t[]> iptcBuf;
    int32_t iptcLen = 0;
    if (!iptcInResources) IOParams.IPTC_Info()->SaveToStandardBuffer(iptcBuf, iptcLen, false);
    if (iptcBuf && iptcLen > 0) {
      std::vector<uint8_t> iptc(iptcBuf.get(), iptcBuf.get() + iptcLen);
      const auto longs = static_cast<uint32_t>((iptc.size() + 3) / 4);
      iptc.resize(static_cast<size_t>(longs) * 4, 0);
      const int64_t pos = T.Align();
      T.Write(iptc.data(), static_cast<int64_t>(iptc.size()));
      T.AddEntry(33723, ieTIFFLong, longs, T.OffsetOf(pos));
    }
    if (IOParams.HasImagingAnnot()) {
      const std::vector<uint8_t> annot = IOParams.ImagingAnnot()->SaveToStandardBuffer();
      if (!annot.empty())
        T.AddData(32932, ieTIFFByte, static_cast<uint32_t>(annot.size()), annot.data(), std::ssize(annot));
    }
    // The image resources block of the page read, as it was stored; its
    // IPTC resource (a copy of the page's records, or the only one) follows
    // an edit of them.
    uint16_t resourcesType = IOParams.TIFF_ImageResourcesType();
    if (!resources.empty() && IOParams.IPTC_Info()->UserChanged())
      resources = IEImageResourcesWithIPTC(resources, *IOParams.IPTC_Info());
    // A JPEG's Photoshop block (its APP13 segments) brings its resources,
    // its IPTC records going to the IPTC tag.
    if (resources.empty() && IOParams.JPEG_MarkerList() != nullptr) {
      const std::vector<uint8_t> block = IEPhotoshopBlockOfMarkers(*IOParams.JPEG_MarkerList());
      resources = IEImageResourcesOfPhotoshopBlock(block.data(), std::ssize(block));
      resourcesType = ieTIFFByte;
    }
    if (!resources.empty())
      T.AddData(34377, resourcesType, static_cast<uint32_t>(resources.size()), resources.data(), std::ssize(resources));
    // (Without the XMP copy of a GPS position the EXIF fields changed; with
    // the extended packet of a JPEG read, in one piece.)
    const std::string xmp = IEXMPPacketForSave(IOParams, true);
    if (!xmp.empty()) T.AddData(700, ieTIFFByte, static_cast<uint32_t>(xmp.size()), xmp.data(), std::ssize(xmp));
    // The colour profile: of the inks a colour page was separated into (the
    // picture's own profile describes its colours, not these inks), else the
    // picture's own.
    const TIEICC* icc = nullptr;
    if (w.layout == lyCMYK && pf != ieCMYK)
      icc = IECMYKProfileOfConvertedRows(w.P);
    else if (IOParams.HasInputICCProfile() && IOParams.InputICCProfile()->IsValid() &&
             !IOParams.InputICCProfile()->IsApplied())
      icc = IOParams.InputICCProfile();
    if (icc != nullptr && icc->RawLength() > 0)
      T.AddData(34675, ieTIFFUndefined, static_cast<uint32_t>(icc->RawLength()), icc->Raw(), icc->RawLength());
  }
  if (w.Aborting()) return result;
  // The directory, then the field that links it in: a directory that could
  // not be written is never pointed at.
  const int64_t d = T.Align();
  const uint32_t v = T.OffsetOf(d);
  T.WriteDirectory(Insert ? nextOfNew : 0);
  if (w.Aborting()) return result;
  const int64_t end = Stream->Position();
  if (Insert) {
    Stream->SetPosition(link);
    T.Write(&v, 4);
  } else {
    uint8_t header[8] = {'I', 'I', 42, 0};
    if (!little) std::memcpy(header, "MM\0\x2a", 4);
    T.PutNumber(header + 4, v);
    Stream->SetPosition(p0);
    T.Write(header, 8);
  }
  Stream->SetPosition(end);
  return result;
}

}  // namespace

std::string IETIFFPageRefusal(TIEBitmap* Bitmap, const TIOParamsVals& IOParams) {
  if (IOParams.TIFF_PhotometInterpret() == ioTIFF_TRANSPMASK)
    return "TIFF_PhotometInterpret ioTIFF_TRANSPMASK names a transparency mask, which is not written as a page of "
           "its own";
  (void)Bitmap;
  return {};
}

int32_t IEEncodeTIFF(TStream* Stream, bool Insert, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
  Writer w;
  w.Stream = Stream;
  w.P = &IOParams;
  w.Progress = &Progress;
  w.Abort = Progress.Aborting != nullptr ? Progress.Aborting : &w.ownAbort;
  // An empty image makes no TIFF (a directory without pixels would replace a
  // file with one no reader shows); a page the settings ask of the picture
  // that the writer does not make is refused before a byte is written.
  if (Bitmap != nullptr) {
    if (!IECodecWritable(Progress, Bitmap, "A TIFF page")) return 0;
    if (!IECodecSampleSettings(Progress, IOParams, true) ||
        !IECodecSettingIn(Progress, "TIFF_Compression", IOParams.TIFF_Compression(), 0, ioTIFF_UNKNOWN) ||
        !IECodecSettingIn(Progress, "TIFF_PhotometInterpret", IOParams.TIFF_PhotometInterpret(), 0, ioTIFF_CIELAB) ||
        !IECodecSettingIn(Progress, "TIFF_PlanarConf", IOParams.TIFF_PlanarConf(), 1, 2) ||
        !IECodecSettingIn(Progress, "TIFF_FillOrder", IOParams.TIFF_FillOrder(), 1, 2) ||
        !IECodecSettingIn(Progress, "TIFF_ByteOrder", IOParams.TIFF_ByteOrder(), 0, ioLittleEndian) ||
        !IECodecSettingIn(Progress, "TIFF_JPEGColorSpace", IOParams.TIFF_JPEGColorSpace(), 0, ioJPEG_YCbCrK))
      return 0;
    if (const std::string why = IETIFFPageRefusal(Bitmap, IOParams); !why.empty()) {
      IECodecFail(Progress, why);
      return 0;
    }
  }
  if (Insert) CheckInsertable(Stream, w.Abort);
  // A page that fails while it goes into a file is cut off again: the
  // stream keeps the size it had, holding nothing the failure left.
  const int64_t oldSize = Insert ? Stream->Size() : -1;
  const auto cutBack = [&] {
    if (oldSize < 0 || Stream->Size() <= oldSize) return;
    try {
      Stream->SetSize(oldSize);
    } catch (const plat::EStreamError&) {
      // A stream that cannot shrink keeps what it took; the failure is
      // reported all the same (the abort flag).
    }
  };
  try {
    const int32_t result = EncodeTIFF(w, Stream, Insert, Bitmap, IOParams, Progress);
    if (w.Aborting()) cutBack();
    return result;
  } catch (const plat::EStreamError& e) {
    // A stream that fails while strips or tables go out: reported as a
    // failed write, as every writer does, with the stream's reason (its
    // file and the cause).
    w.Abort->store(true);
    if (Progress.FailReason != nullptr && Progress.FailReason->empty()) *Progress.FailReason = e.what();
    cutBack();
    return 0;
  }
}

}  // namespace ie
