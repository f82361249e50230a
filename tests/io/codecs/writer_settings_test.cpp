// What every writer does with the settings it is given, crossed with every
// kind of picture: the settings of each writer (every enumerated and Boolean
// field of its family in the parameters record, every value counted by the
// compiler, so a new field or value joins by itself, and the numbers listed
// here) are crossed pairwise (every pair of values of any two settings is in
// some configuration), and each configuration saves every pixel format of
// the image model, with and without transparency, at 33 x 17 pixels,
// through the writer's save entry point. Each save either refuses with a
// reason the caller can read, or writes a file that
//   - this library reads back, at the picture's size, with the picture's
//     transparency unless a named rule says the layout written holds none;
//   - holds what the writer's parameters say after the save (the file's
//     parameters, ParamsFromFile, setting by setting);
//   - holds every setting as given, or the difference is one that a named
//     rule of the writer (docs/architecture/formats.md, "What the writers do
//     with their settings") predicts exactly.
// Each writer is a case of its own; it prints its figures: files, readings,
// settings honoured, and how often each rule was named.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "imaging/io/ioparamfields.h"
#include "imaging/io/redarazio.h"
#include "tests/io/codecs/codecs_fixture.h"
#include "tests/io/codecs/enum_values.h"
#include "tests/io/codecs/matrix_pictures.h"

using namespace ie;

namespace writersettings {

using matrixpictures::kFormats;
using matrixpictures::MakePicture;
using matrixpictures::TKind;

// --- The settings of the parameters record ----------------------------------------------

// A field of the record with the number of values it takes as a setting
// (enumerations and Booleans; 0 for others), from the field table itself.
struct TFieldValues {
  const char* Name;
  TIOParamsFamily Family;
  int Count;
  bool ReadOnly;
};
#define IE_SETTING_F(Fam, Type, Name, Def, Flags) {#Name, Fam, testsupport::ValueCount<Type>(), false},
#define IE_SETTING_R(Fam, Type, Name, Def, Flags) {#Name, Fam, testsupport::ValueCount<Type>(), true},
#define IE_SETTING_T(Fam, Type, Name, Unset, Flags, Code) {#Name, Fam, 0, false},
const TFieldValues kFields[] = {IE_IOPARAMS_FIELDS(IE_SETTING_F, IE_SETTING_F, IE_SETTING_R, IE_SETTING_T)};
#undef IE_SETTING_F
#undef IE_SETTING_R
#undef IE_SETTING_T

// Fields of the writers' families that are options of the readers, not
// settings of a writer.
const std::set<std::string> kReadingOptions = {
    "TIFF_EnableAdjustOrientation", "JPEG_Scale", "JPEG_EnableAdjustOrientation", "JPEG_GetExifThumbnail",
    "PSD_LoadLayers", "PSD_ReplaceLayers"};

// One setting: a field and the values a configuration gives it.
struct TSetting {
  std::string Field;
  std::vector<int64_t> Values;
};

struct TWriterSpec {
  const char* Name;
  const char* Extension;
  int32_t FileType;
  std::vector<TIOParamsFamily> Families;  // their enumerated and Boolean fields are settings
  std::vector<TSetting> Numbers;          // numbers, with the values tried
};

const std::vector<TWriterSpec>& Writers() {
  static const std::vector<TWriterSpec> w = {
      {"TIFF",
       "tif",
       ioTIFF,
       {iopfTIFF},
       {{"BitsPerSample", {1, 2, 4, 8, 12, 16, 32}},
        {"SamplesPerPixel", {1, 2, 3, 4}},
        {"TIFF_PlanarConf", {1, 2}},
        {"TIFF_FillOrder", {1, 2}},
        {"TIFF_ZIPCompression", {0, 2}},
        {"DpiX", {72, 300}}}},
      {"PNG",
       "png",
       ioPNG,
       {iopfPNG},
       {{"BitsPerSample", {1, 2, 4, 8, 16}}, {"SamplesPerPixel", {1, 2, 3, 4}}, {"PNG_Compression", {0, 9}},
        {"DpiX", {72, 300}}}},
      {"BMP",
       "bmp",
       ioBMP,
       {iopfBMP},
       {{"BitsPerSample", {1, 4, 5, 8, 16}}, {"SamplesPerPixel", {1, 3, 4}}, {"DpiX", {72, 300}}}},
      {"GIF",
       "gif",
       ioGIF,
       {iopfGIF},
       {{"BitsPerSample", {1, 2, 4, 8}},
        {"GIF_WinWidth", {0, 40}},
        {"GIF_WinHeight", {0, 30}},
        {"GIF_XPos", {0, 3}},
        {"GIF_YPos", {0, 5}}}},
      {"PCX",
       "pcx",
       ioPCX,
       {iopfPCX},
       {{"BitsPerSample", {1, 4, 8}}, {"SamplesPerPixel", {1, 3}}, {"PCX_Version", {2, 5}}, {"DpiX", {72, 300}}}},
      {"DCX", "dcx", ioDCX, {iopfPCX}, {{"BitsPerSample", {1, 4, 8}}, {"SamplesPerPixel", {1, 3}}}},
      {"Targa", "tga", ioTGA, {iopfTGA}, {{"BitsPerSample", {1, 4, 8}}, {"SamplesPerPixel", {1, 3, 4}}}},
      {"any-map", "pxm", ioPXM, {}, {{"BitsPerSample", {1, 8, 16}}, {"SamplesPerPixel", {1, 3}}}},
      {"JPEG", "jpg", ioJPEG, {iopfJPEG}, {{"JPEG_Quality", {20, 95}}, {"JPEG_Smooth", {0, 10}}, {"DpiX", {72, 300}}}},
      {"JPEG 2000",
       "jp2",
       ioJP2,
       {iopfJ2000},
       {{"BitsPerSample", {8, 12, 16}}, {"DpiX", {72, 300}}, {"DpiY", {96, 300}}}},
      {"JPEG 2000 code stream", "j2k", ioJ2K, {iopfJ2000}, {{"BitsPerSample", {8, 12, 16}}}},
      {"icon", "ico", ioICO, {}, {{"BitsPerSample", {1, 4, 8}}, {"SamplesPerPixel", {1, 3, 4}}, {"ICO_BitCount", {0, 1, 4, 8, 24, 32}}}},
      {"PSD", "psd", ioPSD, {iopfPSD}, {}},
      {"HD Photo", "hdp", ioHDP, {iopfHDP}, {}},
      {"WBMP", "wbmp", ioWBMP, {}, {{"BitsPerSample", {1, 8}}}},
  };
  return w;
}

// Every setting of a writer: its families' enumerated and Boolean fields
// with all their values, then its numbers.
std::vector<TSetting> SettingsOf(const TWriterSpec& W) {
  std::vector<TSetting> out;
  for (const TFieldValues& f : kFields) {
    if (f.Count < 2 || f.ReadOnly || kReadingOptions.count(f.Name) > 0) continue;
    if (std::find(W.Families.begin(), W.Families.end(), f.Family) == W.Families.end()) continue;
    TSetting s{f.Name, {}};
    for (int v = 0; v < f.Count; ++v) s.Values.push_back(v);
    out.push_back(s);
  }
  for (const TSetting& n : W.Numbers) out.push_back(n);
  return out;
}

// --- All pairs ------------------------------------------------------------------------------

// Configurations (a value index per setting) in which every pair of values
// of any two settings appears: each new configuration is the best of a few
// candidates (made from a fixed seed) at covering pairs not yet covered, and
// starts from one such pair so that every configuration adds one.
std::vector<std::vector<size_t>> AllPairs(const std::vector<TSetting>& S) {
  const size_t n = S.size();
  std::vector<std::vector<size_t>> rows;
  if (n == 0) return {{}};
  if (n == 1) {
    for (size_t v = 0; v < S[0].Values.size(); ++v) rows.push_back({v});
    return rows;
  }
  // Uncovered pairs, by (setting a, setting b) as a grid of value pairs.
  std::map<std::pair<size_t, size_t>, std::vector<bool>> open;
  size_t left = 0;
  for (size_t a = 0; a < n; ++a)
    for (size_t b = a + 1; b < n; ++b) {
      open[{a, b}].assign(S[a].Values.size() * S[b].Values.size(), true);
      left += S[a].Values.size() * S[b].Values.size();
    }
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  auto next = [&](size_t Below) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<size_t>((seed >> 33) % Below);
  };
  auto gain = [&](const std::vector<size_t>& r) {
    size_t g = 0;
    for (size_t a = 0; a < n; ++a)
      for (size_t b = a + 1; b < n; ++b) g += open[{a, b}][r[a] * S[b].Values.size() + r[b]] ? 1 : 0;
    return g;
  };
  while (left > 0) {
    // The first open pair.
    size_t pa = 0, pb = 0, pv = 0;
    for (auto& [k, grid] : open) {
      const auto it = std::find(grid.begin(), grid.end(), true);
      if (it == grid.end()) continue;
      pa = k.first, pb = k.second, pv = static_cast<size_t>(it - grid.begin());
      break;
    }
    std::vector<size_t> best;
    size_t bestGain = 0;
    for (int c = 0; c < 24; ++c) {
      std::vector<size_t> r(n);
      for (size_t i = 0; i < n; ++i) r[i] = next(S[i].Values.size());
      r[pa] = pv / S[pb].Values.size();
      r[pb] = pv % S[pb].Values.size();
      // Each other setting takes its value that covers the most open pairs
      // with the values already chosen.
      for (size_t i = 0; i < n; ++i) {
        if (i == pa || i == pb) continue;
        size_t bestV = r[i], bestG = 0;
        for (size_t v = 0; v < S[i].Values.size(); ++v) {
          r[i] = v;
          size_t g = 0;
          for (size_t j = 0; j < n; ++j) {
            if (j == i) continue;
            const size_t a = std::min(i, j), b = std::max(i, j);
            g += open[{a, b}][r[a] * S[b].Values.size() + r[b]] ? 1 : 0;
          }
          if (g > bestG) bestG = g, bestV = v;
        }
        r[i] = bestV;
      }
      const size_t g = gain(r);
      if (g > bestGain) bestGain = g, best = r;
    }
    for (size_t a = 0; a < n; ++a)
      for (size_t b = a + 1; b < n; ++b) {
        auto cell = open[{a, b}][best[a] * S[b].Values.size() + best[b]];
        if (cell) {
          cell = false;
          --left;
        }
      }
    rows.push_back(best);
  }
  return rows;
}

// --- Rules ----------------------------------------------------------------------------------

// One file's facts, as the rules see them.
struct TFacts {
  std::map<std::string, int64_t> Given;  // every setting of the configuration
  TIEPixelFormat Format;                  // the picture's
  bool Alpha;                             // the picture has transparency
  bool Grey;                              // every pixel is grey
  bool TwoColours;                        // two colours, other than black and white
  int32_t Width, Height;
  int64_t G(const std::string& Field, int64_t Default) const {
    const auto it = Given.find(Field);
    return it == Given.end() ? Default : it->second;
  }
};

// What a file holds of a field in place of the value given, and the rule
// that says so; kAny: the file does not hold the field.
constexpr int64_t kAny = INT64_MIN;
struct TPredicted {
  int64_t Value;
  std::string Rule;
};
struct TPrediction {
  std::map<std::string, TPredicted> Fields;
  std::string AlphaDropped;  // the rule when the written layout holds no transparency
  void Set(const std::string& Field, int64_t Value, const std::string& Rule) { Fields[Field] = {Value, Rule}; }
};

// A value of a field as a number (integers, enumerations, Booleans).
int64_t FieldValue(const TIOParamsVals& P, const std::string& Field) {
  if (Field == "ICO_BitCount") {
    // What an icon's first image holds, as its bit count.
    return P.SamplesPerPixel() == 4 ? 32 : P.SamplesPerPixel() == 3 ? 24 : P.BitsPerSample();
  }
  const TIOParamsValue v = IEIOParamsFieldByName(Field)->Get(P);
  if (const auto* i = std::get_if<int64_t>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v)) return static_cast<int64_t>(*d);
  return 0;
}

// The depths of one sample: 1, 2, 4, 8, 16, a depth between going to the
// next larger.
int32_t OneSampleDepth(int64_t Bits) { return Bits <= 1 ? 1 : Bits <= 2 ? 2 : Bits <= 4 ? 4 : Bits <= 8 ? 8 : 16; }

// The rules of each writer (docs/architecture/formats.md, "What the writers
// do with their settings").
TPrediction PredictTIFF(const TFacts& F) {
  TPrediction p;
  int64_t c = F.G("TIFF_Compression", ioTIFF_UNCOMPRESSED);
  const int64_t named = F.G("TIFF_PhotometInterpret", ioTIFF_RGB);
  const int64_t bps = F.G("BitsPerSample", 8), spp = F.G("SamplesPerPixel", 3);
  std::string codeRule;
  if (c == ioTIFF_UNKNOWN) c = ioTIFF_UNCOMPRESSED, codeRule = "TIFF: ioTIFF_UNKNOWN names no coding: none";
  if (c == ioTIFF_OLDJPEG) c = ioTIFF_JPEG, codeRule = "TIFF: old-style JPEG is written as JPEG (7)";
  const bool fax = c >= ioTIFF_CCITT1D && c <= ioTIFF_G4FAX, jpeg = c == ioTIFF_JPEG;
  TIEPixelFormat pf = F.Format;
  const bool lab = pf == ieCIELab && named == ioTIFF_CIELAB && !jpeg;
  if (pf != ie1g && pf != ie8p && pf != ie8g && pf != ie16g && pf != ie24RGB && pf != ie48RGB && pf != ieCMYK && !lab)
    pf = ie24RGB;
  enum { kBilevel, kGrey, kPalette, kRGB, kCMYK, kLab, kYCbCr } kind = kRGB;
  std::string kindRule;
  const bool jpegAlpha = jpeg && F.Alpha;
  if (jpegAlpha) {
    kind = kRGB, kindRule = "TIFF: a JPEG page with transparency is red, green, blue and alpha (8 bits)";
  } else if (fax && pf == ie1g && !F.Alpha) {
    kind = kBilevel, kindRule = "TIFF: a fax coding of a black-and-white picture is a bilevel page (WhiteIsZero)";
  } else if (named == ioTIFF_WHITEISZERO || named == ioTIFF_BLACKISZERO) {
    kind = kGrey, kindRule = "TIFF: grey named: one colour sample";
  } else if (named == ioTIFF_RGBPALETTE) {
    kind = kPalette, kindRule = "TIFF: a palette named: one sample";
  } else if (named == ioTIFF_CMYK) {
    kind = kCMYK, kindRule = "TIFF: CMYK named: four samples";
  } else if (named == ioTIFF_CIELAB) {
    kind = kLab, kindRule = "TIFF: CIELab named: three samples";
  } else if (named == ioTIFF_YCBCR) {
    kind = jpeg ? kYCbCr : kRGB, kindRule = "TIFF: YCbCr is JPEG's colour space: another page is RGB";
  } else if (spp <= 2) {
    kind = F.Grey ? kGrey : kPalette, kindRule = "TIFF: one sample of an RGB page is grey for a grey picture, else a palette";
  } else {
    kind = pf == ieCMYK ? kCMYK : kRGB, kindRule = "TIFF: a CMYK picture's colour page is CMYK";
  }
  const int32_t one = OneSampleDepth(bps);
  bool twoColours = false;
  if ((kind == kGrey || kind == kPalette) && one == 1 && !F.Alpha) {
    twoColours = kind == kPalette && pf != ie1g && F.TwoColours;
    if (!twoColours) kindRule = "TIFF: one bit is black and white: a grey page (no colour map)";
    kind = twoColours ? kPalette : kGrey;
    pf = ie1g;
  } else if (pf == ie1g && kind != kBilevel) {
    pf = ie24RGB;
  }
  const bool blackWhite = pf == ie1g && !twoColours;
  if (fax && !blackWhite)
    c = ioTIFF_UNCOMPRESSED, codeRule = "TIFF: the fax codings hold black-and-white pages without transparency: others are uncompressed";
  if (jpeg && (kind == kPalette || blackWhite))
    c = ioTIFF_UNCOMPRESSED, codeRule = "TIFF: JPEG holds no palette and no single bits: such a page is uncompressed";
  if (c == ioTIFF_JPEG && !jpegAlpha && kind != kCMYK && kind != kGrey) {
    const int64_t space = F.G("TIFF_JPEGColorSpace", ioJPEG_YCbCr);
    kind = space == ioJPEG_GRAYLEV ? kGrey : space == ioJPEG_YCbCr ? kYCbCr : space == ioJPEG_CMYK ? kCMYK : kRGB;
    kindRule = "TIFF: a JPEG page takes TIFF_JPEGColorSpace's colour space (YCbCrK as RGB)";
  }
  if (fax && blackWhite) kind = kBilevel;
  int32_t bits = 8;
  std::string bitsRule = "TIFF: colour samples are 8 bits (16 of a 48-bit picture's RGB)";
  if (pf == ie1g) {
    bits = 1, bitsRule = "TIFF: a black-and-white page has 1 bit";
  } else if (kind == kGrey && c != ioTIFF_JPEG) {
    bits = std::max(one, F.Alpha ? 8 : 1);
    bitsRule = "TIFF: one sample has 1, 2, 4, 8 or 16 bits (between: the next larger; 8 with transparency)";
  } else if (kind == kPalette) {
    bits = std::max(std::min(one, 8), F.Alpha ? 8 : 1);
    bitsRule = "TIFF: a palette has at most 8 bits (8 with transparency)";
  } else if (kind == kRGB && pf == ie48RGB && c != ioTIFF_JPEG) {
    bits = 16;
  } else if (c == ioTIFF_JPEG) {
    bitsRule = "TIFF: JPEG samples are 8 bits";
  }
  const bool lossless = c == ioTIFF_UNCOMPRESSED || c == ioTIFF_LZW || c == ioTIFF_PACKBITS || c == ioTIFF_ZIP ||
                        c == ioTIFF_DEFLATE;
  const bool alphaSample = jpegAlpha || (F.Alpha && lossless && kind != kBilevel && kind != kYCbCr);
  const int32_t colours = kind == kGrey || kind == kPalette || kind == kBilevel ? 1 : kind == kCMYK ? 4 : 3;
  const int64_t photometric = kind == kBilevel ? ioTIFF_WHITEISZERO
                              : kind == kGrey ? (named == ioTIFF_WHITEISZERO && c != ioTIFF_JPEG ? ioTIFF_WHITEISZERO
                                                                                                   : ioTIFF_BLACKISZERO)
                              : kind == kPalette ? ioTIFF_RGBPALETTE
                              : kind == kCMYK    ? ioTIFF_CMYK
                              : kind == kLab     ? ioTIFF_CIELAB
                              : kind == kYCbCr   ? ioTIFF_YCBCR
                                                 : ioTIFF_RGB;
  if (c == ioTIFF_ZIP) c = ioTIFF_DEFLATE, codeRule = "TIFF: ZIP and Deflate are one coding (8), read back as Deflate";
  p.Set("TIFF_Compression", c, codeRule);
  p.Set("TIFF_PhotometInterpret", photometric, kindRule);
  p.Set("BitsPerSample", bits, bitsRule);
  p.Set("SamplesPerPixel", colours + (alphaSample ? 1 : 0),
        "TIFF: the samples are the page's colour samples and its alpha sample");
  const bool chunky = c == ioTIFF_JPEG || (c >= ioTIFF_CCITT1D && c <= ioTIFF_G4FAX);
  p.Set("TIFF_PlanarConf", chunky ? 1 : F.G("TIFF_PlanarConf", 1), "TIFF: JPEG and fax pages are chunky");
  p.Set("TIFF_FillOrder", c == ioTIFF_JPEG ? 1 : F.G("TIFF_FillOrder", 1), "TIFF: JPEG pages have fill order 1");
  p.Set("TIFF_ByteOrder", ioLittleEndian, "TIFF: new files are little-endian");
  if (c == ioTIFF_JPEG)
    p.Set("TIFF_JPEGColorSpace",
          kind == kGrey ? ioJPEG_GRAYLEV : kind == kCMYK ? ioJPEG_CMYK : kind == kYCbCr ? ioJPEG_YCbCr : ioJPEG_RGB,
          "TIFF: a JPEG page's colour space is its photometric interpretation's");
  else
    p.Set("TIFF_JPEGColorSpace", kAny, "TIFF: only a JPEG page has a JPEG colour space");
  p.Set("TIFF_ZIPCompression", kAny, "TIFF: the Deflate level is not stored");
  if (F.Alpha && !alphaSample) p.AlphaDropped = "TIFF: no alpha sample in this layout";
  return p;
}

TPrediction PredictPNG(const TFacts& F) {
  TPrediction p;
  const int64_t spp = F.G("SamplesPerPixel", 3);
  int32_t bits = spp == 1 ? OneSampleDepth(F.G("BitsPerSample", 8)) : F.G("BitsPerSample", 8) <= 8 ? 8 : 16;
  std::string rule = spp == 1 ? "PNG: one sample has 1, 2, 4, 8 or 16 bits (between: the next larger)"
                              : "PNG: colour and grey with alpha have 8 or 16 bits a sample";
  int32_t samples = static_cast<int32_t>(spp);
  if (spp == 1) {
    if (bits == 1 && F.Alpha && !(F.Format == ie1g || F.Grey)) {
      bits = 8, rule = "PNG: transparency of one bit beyond one transparent value: the 8-bit palette";
    } else if (bits == 1 && F.Alpha) {
      // (The test pictures' transparency is no one value of a black-and-white
      // picture's.)
      bits = 8, rule = "PNG: transparency of one bit beyond one transparent value: the 8-bit palette";
    } else if (bits > 8 && (F.Alpha || !F.Grey)) {
      bits = 8, rule = "PNG: a palette (with transparency: entry 0 transparent) has at most 8 bits";
    }
  } else if (spp >= 3) {
    samples = F.Alpha ? 4 : 3;
  }
  p.Set("BitsPerSample", bits, rule);
  p.Set("SamplesPerPixel", samples, "PNG: colour has an alpha sample exactly when the picture has transparency");
  p.Set("PNG_Filter", kAny, "PNG: the row filter is not stored");
  p.Set("PNG_Compression", kAny, "PNG: the Deflate level is not stored");
  return p;
}

TPrediction PredictBMP(const TFacts& F) {
  TPrediction p;
  const bool keep = F.G("BMP_HandleTransparency", 0) != 0;
  const int64_t bps = F.G("BitsPerSample", 8), spp = F.G("SamplesPerPixel", 3);
  const int32_t bitCount = keep && F.Alpha ? 32 : bps == 1 || bps == 4 ? static_cast<int32_t>(bps) : spp == 1 ? 8 : F.Alpha ? 32 : 24;
  const std::string depth = "BMP: the bit count is BitsPerSample 1 or 4, else 8 for one sample, else 24 (32 with an alpha "
                            "channel, and with transparency kept by BMP_HandleTransparency whatever is asked)";
  p.Set("BitsPerSample", bitCount >= 24 ? 8 : bitCount, depth);
  p.Set("SamplesPerPixel", bitCount == 32 ? 4 : bitCount == 24 ? 3 : 1, depth);
  const bool alphaHeader = bitCount == 32 && keep && F.Alpha;
  int64_t version = F.G("BMP_Version", ioBMP_BM3);
  std::string versionRule = "BMP: both Windows versions write the 40-byte header, read back as version 3";
  if (alphaHeader)
    version = ioBMP_BM, versionRule = "BMP: 32-bit pixels with transparency take the version 4 header";
  else if (version == ioBMP_BM)
    version = ioBMP_BM3;
  p.Set("BMP_Version", version, versionRule);
  const bool rle = version != ioBMP_BMOS2V1 && F.G("BMP_Compression", 0) == ioBMP_RLE && (bitCount == 4 || bitCount == 8);
  p.Set("BMP_Compression", rle ? ioBMP_RLE : ioBMP_UNCOMPRESSED,
        "BMP: run-length rows are rows of 4 and 8 bits, not under the OS/2 1.x header");
  p.Set("BMP_HandleTransparency", kAny, "BMP: BMP_HandleTransparency is how transparency is taken, not stored");
  if (version == ioBMP_BMOS2V1) p.Set("DpiX", kAny, "BMP: the OS/2 1.x header holds no resolution");
  if (F.Alpha && !alphaHeader) p.AlphaDropped = "BMP: without BMP_HandleTransparency the alpha is not written";
  return p;
}

TPrediction PredictGIF(const TFacts& F) {
  TPrediction p;
  int64_t bits = std::clamp<int64_t>(F.G("BitsPerSample", 8), 1, 8);
  if (F.Alpha && bits == 1) bits = 2;
  p.Set("BitsPerSample", bits, "GIF: transparency takes a table entry: one bit becomes two");
  p.Set("SamplesPerPixel", 1, "GIF: one sample (an index) a pixel");
  if (F.Alpha) p.Set("GIF_FlagTranspColor", 1, "GIF: a picture with transparency has the transparent colour");
  const std::string screen = "GIF: the logical screen holds the frame where it is placed";
  p.Set("GIF_WinWidth", std::max<int64_t>(F.G("GIF_WinWidth", 0), F.G("GIF_XPos", 0) + F.Width), screen);
  p.Set("GIF_WinHeight", std::max<int64_t>(F.G("GIF_WinHeight", 0), F.G("GIF_YPos", 0) + F.Height), screen);
  return p;
}

TPrediction PredictPCX(const TFacts& F) {
  TPrediction p;
  const int64_t bps = F.G("BitsPerSample", 8), spp = std::min<int64_t>(F.G("SamplesPerPixel", 3), 3);
  int64_t t = bps == 1 ? 1 : bps * spp;
  t = t <= 1 ? 1 : t <= 4 ? 4 : t <= 8 ? 8 : 24;
  if (t == 1 && F.Format != ie1g && F.TwoColours) t = 8;
  const std::string rule = "PCX: 1 bit is black and white whatever the samples; 4 bits and two colours other than "
                           "black and white go out as 8-bit indices; more than 8 bits a pixel as 24-bit colour";
  p.Set("BitsPerSample", t == 1 ? 1 : 8, rule);
  p.Set("SamplesPerPixel", t == 24 ? 3 : 1, rule);
  if (F.Alpha) p.AlphaDropped = "PCX: the format holds no transparency";
  return p;
}

TPrediction PredictTGA(const TFacts& F) {
  TPrediction p;
  const int64_t bps = F.G("BitsPerSample", 8), spp = F.G("SamplesPerPixel", 3);
  const int32_t d = spp == 1 && (bps == 1 || bps == 4 || bps == 8) ? static_cast<int32_t>(bps) : F.Alpha ? 32 : 24;
  const std::string depth = "Targa: one sample of 1, 4 or 8 bits is written as 8; else 24 bits, 32 with transparency";
  p.Set("BitsPerSample", 8, depth);
  p.Set("SamplesPerPixel", d <= 8 ? 1 : d == 32 ? 4 : 3, depth);
  if (d == 32) p.Set("TGA_Compressed", 0, "Targa: 32-bit pixels are written uncompressed");
  const bool greyOut = (d == 1 && !(F.Format != ie1g && F.TwoColours)) || (d == 8 && F.G("TGA_GrayLevel", 0) != 0);
  p.Set("TGA_GrayLevel", greyOut ? 1 : 0,
        "Targa: grey levels for black and white at 1 bit, and for TGA_GrayLevel at 8 bits of one sample only");
  if (F.Alpha && d != 32) p.AlphaDropped = "Targa: one sample a pixel holds no transparency";
  return p;
}

TPrediction PredictPXM(const TFacts& F) {
  TPrediction p;
  const int64_t bps = F.G("BitsPerSample", 8), spp = F.G("SamplesPerPixel", 3);
  // (The save to a stream converts every picture but a black-and-white one
  // to 24-bit colour; a file's keeps 48-bit ones.)
  enum { kP4, kP5, kP5W, kP6, kP6W } v;
  if ((bps == 1 && spp == 1) || F.Format == ie1g)
    v = F.Format == ie1g || !F.TwoColours ? kP4 : F.Grey ? kP5 : kP6;
  else if (bps == 16 && spp == 1)
    v = F.Grey ? kP5W : kP6W;
  else if (spp == 1)
    v = F.Grey ? kP5 : kP6;
  else if (bps == 16 && spp == 3)
    v = kP6W;
  else
    v = kP6;
  const std::string rule = "any-map: a black-and-white picture is P4; one sample is grey (P5, 8 or 16 bits) for a grey "
                           "picture and colour (P6) otherwise; colour has 8 or 16 bits";
  p.Set("BitsPerSample", v == kP4 ? 1 : v == kP5W || v == kP6W ? 16 : 8, rule);
  p.Set("SamplesPerPixel", v == kP6 || v == kP6W ? 3 : 1, rule);
  if (F.Alpha) p.AlphaDropped = "any-map: the format holds no transparency";
  return p;
}

TPrediction PredictJPEG(const TFacts& F) {
  TPrediction p;
  const int64_t space = F.G("JPEG_ColorSpace", ioJPEG_YCbCr);
  p.Set("SamplesPerPixel", space == ioJPEG_GRAYLEV ? 1 : space == ioJPEG_CMYK || space == ioJPEG_YCbCrK ? 4 : 3,
        "JPEG: the colour space's components");
  p.Set("BitsPerSample", 8, "JPEG: 8-bit samples");
  for (const char* f : {"JPEG_Quality", "JPEG_Smooth", "JPEG_DCTMethod", "JPEG_CromaSubsampling", "JPEG_OptimalHuffman"})
    p.Set(f, kAny, "JPEG: the encoder's options are not stored");
  if (space == ioJPEG_RGB || space == ioJPEG_YCbCrK)
    p.Set("DpiX", kAny, "JPEG: RGB and YCbCrK files carry no JFIF header, which holds the resolution");
  if (F.Alpha) p.AlphaDropped = "JPEG: the format holds no transparency";
  return p;
}

TPrediction PredictJ2000(const TFacts& F, bool CodeStream) {
  TPrediction p;
  const bool mono = F.Format == ie1g;
  int64_t bits = F.G("BitsPerSample", 8);
  if (mono) bits = 8;
  p.Set("BitsPerSample", bits, "JPEG 2000: black and white is written as 8-bit grey");
  int64_t space = F.G("J2000_ColorSpace", ioJ2000_RGB);
  std::string rule = "JPEG 2000: YCbCr is written as RGB components with the code stream's colour transform";
  if (mono) space = ioJ2000_GRAYLEV, rule = "JPEG 2000: black and white is written as 8-bit grey";
  if (space == ioJ2000_YCbCr) space = ioJ2000_RGB;
  p.Set("J2000_ColorSpace", space, rule);
  p.Set("SamplesPerPixel", space == ioJ2000_GRAYLEV ? 1 : 3, "JPEG 2000: the colour components (alpha not counted)");
  if (CodeStream) {
    p.Set("DpiX", kAny, "JPEG 2000: a code stream holds no resolution");
    p.Set("DpiY", kAny, "JPEG 2000: a code stream holds no resolution");
  }
  return p;
}

TPrediction PredictICO(const TFacts& F) {
  TPrediction p;
  const int64_t asked = F.G("ICO_BitCount", 0), bps = F.G("BitsPerSample", 8), spp = F.G("SamplesPerPixel", 3);
  int64_t depth;
  std::string rule;
  if (asked != 0) {
    depth = asked == 1 || asked == 4 || asked == 8 || asked == 32 ? asked : 24;
    rule = "icon: ICO_BitCount decides the depth (1, 4, 8 and 32, anything else 24)";
  } else if (F.Format == ie1g) {
    depth = 1, rule = "icon: ICO_BitCount 0 takes 1 bit for a black-and-white picture";
  } else {
    depth = spp == 3 && bps == 8 ? 24 : spp == 4 && bps == 8 ? 32 : spp == 1 && bps == 1 ? 1 : spp == 1 && bps == 4 ? 4 : 8;
    rule = "icon: ICO_BitCount 0 takes the depth from the samples and bits (3 x 8: 24, 4 x 8: 32, 1 x 1: 1, 1 x 4: 4, "
           "else 8)";
  }
  p.Set("ICO_BitCount", depth, rule);
  p.Set("BitsPerSample", depth <= 8 ? depth : 8, rule);
  p.Set("SamplesPerPixel", depth <= 8 ? 1 : depth == 32 ? 4 : 3, rule);
  return p;
}

TPrediction PredictHDP(const TFacts&) {
  TPrediction p;
  p.Set("HDP_Lossless", kAny, "HD Photo: HDP_Lossless is the coder's quantizer, not stored as such");
  return p;
}

TPrediction PredictPSD(const TFacts& F) {
  TPrediction p;
  if (F.Alpha && F.Format == ie1g) p.AlphaDropped = "PSD: bitmap mode holds no transparency";
  return p;
}

TPrediction PredictWBMP(const TFacts& F) {
  TPrediction p;
  p.Set("BitsPerSample", 1, "WBMP: black and white");
  p.Set("SamplesPerPixel", 1, "WBMP: black and white");
  if (F.Alpha) p.AlphaDropped = "WBMP: the format holds no transparency";
  return p;
}

TPrediction Predict(const std::string& Writer, const TFacts& F) {
  if (Writer == "TIFF") return PredictTIFF(F);
  if (Writer == "PNG") return PredictPNG(F);
  if (Writer == "BMP") return PredictBMP(F);
  if (Writer == "GIF") return PredictGIF(F);
  if (Writer == "PCX" || Writer == "DCX") return PredictPCX(F);
  if (Writer == "Targa") return PredictTGA(F);
  if (Writer == "any-map") return PredictPXM(F);
  if (Writer == "JPEG") return PredictJPEG(F);
  if (Writer == "JPEG 2000") return PredictJ2000(F, false);
  if (Writer == "JPEG 2000 code stream") return PredictJ2000(F, true);
  if (Writer == "icon") return PredictICO(F);
  if (Writer == "HD Photo") return PredictHDP(F);
  if (Writer == "PSD") return PredictPSD(F);
  if (Writer == "WBMP") return PredictWBMP(F);
  return {};
}

// --- The run --------------------------------------------------------------------------------

TFacts FactsOf(const std::map<std::string, int64_t>& Given, TIEPixelFormat Format, bool Alpha, TIEBitmap& Picture) {
  TFacts f{Given, Format, Alpha, true, false, Picture.Width(), Picture.Height()};
  std::vector<TRGB> rgb;
  std::vector<uint8_t> alpha;
  matrixpictures::Views(Picture, rgb, alpha);
  std::set<uint32_t> colours;
  for (const TRGB& c : rgb) {
    f.Grey = f.Grey && c.r == c.g && c.g == c.b;
    if (colours.size() < 3) colours.insert(uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b);
  }
  f.TwoColours = colours.size() == 2 && !(colours.count(0) && colours.count(0xFFFFFF));
  return f;
}

// One writer a case (an index into Writers()), so that the test's shards
// share the writers.
class WriterSettings : public WithCodecs, public ::testing::WithParamInterface<size_t> {};

TEST_P(WriterSettings, EverySettingPairTimesEveryPictureIsHonouredOrNamedByARule) {
  const int32_t kW = 33, kH = 17;
  std::map<std::pair<int, bool>, std::unique_ptr<TIEBitmap>> pictures;
  size_t files = 0, readings = 0, honoured = 0, compared = 0, refusals = 0;
  std::map<std::string, size_t> named;  // rule text: times
  std::map<std::string, std::vector<std::string>> faults;  // kind: first examples
  size_t faultCount = 0;
  const bool verbose = std::getenv("IE_WRITER_SETTINGS_VERBOSE") != nullptr;
  auto fault = [&](const std::string& Kind, const std::string& Text) {
    ++faultCount;
    auto& list = faults[Kind + Text.substr(0, Text.find(' '))];
    if (list.size() < (verbose ? 100000u : 3u)) list.push_back(Kind + ": " + Text);
  };
  {
    const TWriterSpec& w = Writers()[GetParam()];
    const std::vector<TSetting> settings = SettingsOf(w);
    const std::vector<std::vector<size_t>> rows = AllPairs(settings);
    for (const std::vector<size_t>& row : rows) {
      std::map<std::string, int64_t> given;
      std::string config;
      for (size_t i = 0; i < settings.size(); ++i) {
        given[settings[i].Field] = settings[i].Values[row[i]];
        config += (config.empty() ? "" : " ") + settings[i].Field + "=" + std::to_string(settings[i].Values[row[i]]);
      }
      for (TIEPixelFormat f : kFormats)
        for (bool alpha : {false, true}) {
          auto& pic = pictures[{f, alpha}];
          if (!pic) pic = MakePicture(TKind{f, alpha}, kW, kH);
          const std::string where = std::string(w.Name) + " [" + config + "], format " + std::to_string(f) +
                                    (alpha ? " with alpha" : "");
          const std::string path = (dir.Path() / ("f." + std::string(w.Extension))).string();
          std::filesystem::remove(path);
          TIEBitmap copy(pic.get());
          auto io = TRedarAzIO::CreateFromBitmap(&copy);
          for (const auto& [field, value] : given)
            if (field == "ICO_BitCount")
              io->Params().ICO_BitCount[0] = static_cast<int32_t>(value);
            else
              IEIOParamsFieldByName(field)->Set(io->Params(), TIOParamsValue(value));
          if (w.FileType == ioICO) io->Params().ICO_Sizes[0] = TSize{kW, kH};
          std::string refusal;
          try {
            // (Written through a stream and put into the file as it is: the
            // file saves' own rules are writer_limits_test.cpp's; a file
            // committed for every case would cost the run more than its
            // writing.)
            TMemoryStream bytes;
            io->SaveToStream(&bytes, w.FileType);
            if (!io->Aborting()) {
              std::ofstream out(path, std::ios::binary);
              out.write(static_cast<const char*>(bytes.Memory()), static_cast<std::streamsize>(bytes.Size()));
            }
          } catch (const std::exception& e) {
            refusal = e.what();
            if (refusal.empty()) fault("refused without a reason", where);
          }
          if (refusal.empty() && io->Aborting()) {
            fault("refused without a reason", where);
            continue;
          }
          if (!refusal.empty()) {
            ++refusals;
            named["refused: " + refusal.substr(refusal.find(". ") + 2)]++;
            if (std::filesystem::exists(path)) fault("a refusal left a file", where);
            continue;
          }
          ++files;
          // This library's reading of the file.
          TIEBitmap back;
          auto reader = TRedarAzIO::CreateFromBitmap(&back);
          reader->Params().SetIsNativePixelFormat(true);
          // (The BMP reader keeps a file's alpha only when asked to.)
          reader->Params().SetBMP_HandleTransparency(true);
          try {
            reader->LoadFromFile(path);
          } catch (const std::exception& e) {
            fault("not read back", where + ": " + e.what());
            continue;
          }
          ++readings;
          if (reader->Aborting() || back.Width() != kW || back.Height() != kH) {
            fault("not read back", where + ": " + std::to_string(back.Width()) + " x " + std::to_string(back.Height()));
            continue;
          }
          const bool backAlpha = back.HasAlphaChannel() && !back.AlphaChannel()->Full();
          // The file's parameters.
          auto params = TRedarAzIO::CreateFromBitmap(&back);
          params->ParamsFromFile(path);
          // (A WBMP file has no signature that content detection knows: its
          // parameters are read by its format.)
          if (w.FileType == ioWBMP) params->ParamsFromFileFormat(path, ioWBMP);
          ++readings;
          const TIOParamsVals& read = params->Params();
          const TPrediction predicted = Predict(w.Name, FactsOf(given, f, alpha, *pic));
          // Transparency kept, or the rule that says the layout holds none.
          if (alpha && !backAlpha) {
            if (predicted.AlphaDropped.empty())
              fault("transparency dropped", where);
            else
              named[predicted.AlphaDropped]++;
          } else if (alpha && !predicted.AlphaDropped.empty()) {
            fault("transparency kept where a rule says it is dropped", where + ": " + predicted.AlphaDropped);
          }
          // Setting by setting.
          std::vector<std::string> fields;
          for (const auto& [field, value] : given) fields.push_back(field);
          for (const char* extra : {"BitsPerSample", "SamplesPerPixel"})
            if (!given.count(extra)) fields.push_back(extra);
          for (const std::string& field : fields) {
            const int64_t got = FieldValue(read, field), after = FieldValue(io->Params(), field);
            const auto rule = predicted.Fields.find(field);
            const bool stored = rule == predicted.Fields.end() || rule->second.Value != kAny;
            if (stored && after != got)
              fault("parameters after the save differ from the file",
                    where + ": " + field + " is " + std::to_string(after) + " after the save, " +
                        std::to_string(got) + " in the file");
            if (!given.count(field)) continue;
            ++compared;
            const int64_t asked = given.at(field);
            if (got == asked) {
              ++honoured;
            } else if (rule != predicted.Fields.end() && (rule->second.Value == kAny || rule->second.Value == got)) {
              named[rule->second.Rule]++;
            } else {
              fault("a setting changed without a rule",
                    where + ": " + field + "=" + std::to_string(asked) + " reads back " + std::to_string(got) +
                        (rule != predicted.Fields.end() ? " (the rules say " + std::to_string(rule->second.Value) + ")"
                                                        : ""));
            }
          }
        }
    }
  }
  std::string figures = std::string(Writers()[GetParam()].Name) + ": files " + std::to_string(files) + ", readings " + std::to_string(readings) + ", refusals " +
                        std::to_string(refusals) + ", settings compared " + std::to_string(compared) + ", honoured " +
                        std::to_string(honoured) + "\n";
  for (const auto& [text, times] : named) figures += "  " + std::to_string(times) + " x " + text + "\n";
  std::printf("%s", figures.c_str());
  for (const auto& [kind, examples] : faults)
    for (const std::string& e : examples) ADD_FAILURE() << e;
  EXPECT_EQ(faultCount, 0u) << figures;
}

INSTANTIATE_TEST_SUITE_P(EveryWriter, WriterSettings, ::testing::Range<size_t>(0, Writers().size()),
                         [](const ::testing::TestParamInfo<size_t>& I) { return std::string(Writers()[I.param].Extension); });

}  // namespace writersettings
