// What every writer does with the settings it is given, crossed with every
// kind of picture: the settings of each writer (every enumerated and Boolean
// field of its family in the parameters record, every value counted by the
// compiler, so a new field or value joins by itself, and the numbers listed
// here) are crossed pairwise (every pair of values of any two settings is in
// some configuration), and each configuration saves every pixel format of
// the image model, with and without transparency, at 33 x 17 pixels (CI:
// every third of those pictures, the configurations between them every
// one; IE_FULL_SWEEPS=1: each configuration every one), through the
// writer's save entry point. Each save either refuses with a
// reason the caller can read, or writes a file that
//   - this library reads back, at the picture's size, with the picture's
//     transparency unless a named rule says the layout written holds none;
//   - holds what the writer's parameters say after the save (the file's
//     parameters, ParamsFromFile, setting by setting);
//   - holds every setting as given, or the difference is one that a named
//     rule of the writer (docs/architecture/formats.md, "What the writers do
//     with their settings") predicts exactly.
// A second pass tries every value a caller can set of each setting alone
// (past its values, 0, -1, the largest and smallest numbers, unknown texts)
// through the file save: a refusal names the setting and leaves the older
// file byte for byte, and outside programs read every file written as this
// library does (IE_FULL_SWEEPS=1: every pixel format).
// Each writer is a case of its own; it prints its figures: values tried,
// files, readings, settings honoured, and how often each rule was named.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "imaging/io/ioparamfields.h"
#include "imaging/io/redarazio.h"
#include "tests/io/codecs/codecs_fixture.h"
#include "tests/io/codecs/enum_values.h"
#include "tests/io/codecs/matrix_pictures.h"
#include "tests/io/codecs/read_pictures.h"
#include "tests/support/sweepsize.h"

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
  bool Boolean;
};
#define IE_SETTING_F(Fam, Type, Name, Def, Flags) \
  {#Name, Fam, testsupport::ValueCount<Type>(), false, std::is_same_v<Type, bool>},
#define IE_SETTING_R(Fam, Type, Name, Def, Flags) \
  {#Name, Fam, testsupport::ValueCount<Type>(), true, std::is_same_v<Type, bool>},
#define IE_SETTING_T(Fam, Type, Name, Unset, Flags, Code) {#Name, Fam, 0, false, false},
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
  std::string bitsRule = "TIFF: colour samples are 8 bits (16 of a 48-bit picture's RGB when more than 8 are asked)";
  if (pf == ie1g) {
    bits = 1, bitsRule = "TIFF: a black-and-white page has 1 bit";
  } else if (kind == kGrey && c != ioTIFF_JPEG) {
    bits = std::max(one, F.Alpha ? 8 : 1);
    bitsRule = "TIFF: one sample has 1, 2, 4, 8 or 16 bits (between: the next larger; 8 with transparency)";
  } else if (kind == kPalette) {
    bits = std::max(std::min(one, 8), F.Alpha ? 8 : 1);
    bitsRule = "TIFF: a palette has at most 8 bits (8 with transparency)";
  } else if (kind == kRGB && pf == ie48RGB && c != ioTIFF_JPEG) {
    bits = bps > 8 ? 16 : 8;
    bitsRule = "TIFF: colour samples are 8 bits (16 of a 48-bit picture's RGB when more than 8 are asked)";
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
  const int64_t asked = F.G("BMP_Version", ioBMP_BM3);
  const int32_t bitCount = keep && F.Alpha                   ? 32
                           : bps == 1 || bps == 4           ? static_cast<int32_t>(bps)
                           : spp == 1                       ? 8
                           : bps == 5 && asked != ioBMP_BMOS2V1 ? 16
                           : F.Alpha                        ? 32
                                                            : 24;
  const std::string depth = "BMP: the bit count is BitsPerSample 1 or 4, else 8 for one sample, else 16 for 5 bits (not "
                            "under the OS/2 1.x header), else 24 (32 with an alpha channel, and with transparency kept by "
                            "BMP_HandleTransparency whatever is asked)";
  p.Set("BitsPerSample", bitCount >= 24 ? 8 : bitCount == 16 ? 5 : bitCount, depth);
  p.Set("SamplesPerPixel", bitCount == 32 ? 4 : bitCount >= 16 ? 3 : 1, depth);
  const bool alphaHeader = bitCount == 32 && keep && F.Alpha;
  int64_t version = asked;
  if (alphaHeader) version = ioBMP_BM;
  p.Set("BMP_Version", version, "BMP: 32-bit pixels with transparency take the version 4 header");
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
  const std::string screen = "GIF: the logical screen holds the frame where it is placed (65,535 at most)";
  p.Set("GIF_WinWidth", std::min<int64_t>(std::max<int64_t>(F.G("GIF_WinWidth", 0), F.G("GIF_XPos", 0) + F.Width), 65535),
        screen);
  p.Set("GIF_WinHeight",
        std::min<int64_t>(std::max<int64_t>(F.G("GIF_WinHeight", 0), F.G("GIF_YPos", 0) + F.Height), 65535), screen);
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
  const int64_t version = F.G("PCX_Version", 5);
  p.Set("PCX_Version", t == 1 && version != 4 ? version : 5,
        "PCX: only version 5 holds 256 colours and 24-bit colour (and version 4, which other readers refuse, is written "
        "as 5)");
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
  const bool greyOut = (d == 1 && !(F.Format != ie1g && F.TwoColours)) || (d == 8 && F.G("TGA_GrayLevel", 0) != 0);
  p.Set("TGA_GrayLevel", greyOut ? 1 : 0,
        "Targa: grey levels for black and white at 1 bit, and for TGA_GrayLevel at 8 bits of one sample only");
  if (F.Alpha && d != 32) p.AlphaDropped = "Targa: one sample a pixel holds no transparency";
  return p;
}

TPrediction PredictPXM(const TFacts& F) {
  TPrediction p;
  const int64_t bps = F.G("BitsPerSample", 8), spp = F.G("SamplesPerPixel", 3);
  // (A 48-bit picture of more than one sample is written with 16-bit
  // samples.)
  enum { kP4, kP5, kP5W, kP6, kP6W } v;
  if ((bps == 1 && spp == 1) || F.Format == ie1g)
    v = F.Format == ie1g || !F.TwoColours ? kP4 : F.Grey ? kP5 : kP6;
  else if (bps == 16 && spp == 1)
    v = F.Grey ? kP5W : kP6W;
  else if (spp == 1)
    v = F.Grey ? kP5 : kP6;
  else if ((bps == 16 && spp == 3) || F.Format == ie48RGB)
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
  int64_t bits = std::min<int64_t>(F.G("BitsPerSample", 8), 16);
  if (mono) bits = 8;
  p.Set("BitsPerSample", bits, "JPEG 2000: black and white is written as 8-bit grey; at most 16 bits");
  int64_t space = F.G("J2000_ColorSpace", ioJ2000_RGB);
  std::string rule = "JPEG 2000: a code stream names no colour space: YCbCr is written as RGB components";
  if (mono) space = ioJ2000_GRAYLEV, rule = "JPEG 2000: black and white is written as 8-bit grey";
  if (space == ioJ2000_YCbCr && CodeStream) space = ioJ2000_RGB;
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
  const int64_t asked = F.G("ICO_BitCount", 8), bps = F.G("BitsPerSample", 8), spp = F.G("SamplesPerPixel", 3);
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

TPrediction PredictFormat(const std::string& Writer, const TFacts& F);

// A writer's rules, then the save's own: a resolution of 0 is written as the
// default, one above 65,535 as 65,535.
TPrediction Predict(const std::string& Writer, const TFacts& F) {
  TPrediction p = PredictFormat(Writer, F);
  for (const char* field : {"DpiX", "DpiY"})
    if (F.Given.count(field) && !p.Fields.count(field))
      p.Set(field, F.Given.at(field) == 0 ? 300 : std::min<int64_t>(F.Given.at(field), 65535),
            "a resolution of 0 is written as the default (300), one above 65,535 as 65,535");
  return p;
}

TPrediction PredictFormat(const std::string& Writer, const TFacts& F) {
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

// What a run found: figures, the rules named, and the faults (the first
// few examples of each kind).
struct TTally {
  size_t Files = 0, Readings = 0, Honoured = 0, Compared = 0, Refusals = 0, Tried = 0, PixelReadings = 0;
  std::map<std::string, size_t> Named;  // rule text: times
  std::map<std::string, std::vector<std::string>> Faults;
  size_t FaultCount = 0;
  bool Verbose = std::getenv("IE_WRITER_SETTINGS_VERBOSE") != nullptr;
  void Fault(const std::string& Kind, const std::string& Text) {
    ++FaultCount;
    auto& list = Faults[Kind + Text.substr(0, Text.find(' '))];
    if (list.size() < (Verbose ? 100000u : 3u)) list.push_back(Kind + ": " + Text);
  }
  std::string Figures(const std::string& Name) const {
    std::string f = Name + ": values tried " + std::to_string(Tried) + ", files " + std::to_string(Files) +
                    ", readings " + std::to_string(Readings + PixelReadings) + " (" + std::to_string(PixelReadings) +
                    " by outside readers), refusals " + std::to_string(Refusals) + ", settings compared " +
                    std::to_string(Compared) + ", honoured " + std::to_string(Honoured) + "\n";
    for (const auto& [text, times] : Named) f += "  " + std::to_string(times) + " x " + text + "\n";
    return f;
  }
  void Report(const std::string& Name) const {
    const std::string figures = Figures(Name);
    std::printf("%s", figures.c_str());
    for (const auto& [kind, examples] : Faults)
      for (const std::string& e : examples) ADD_FAILURE() << e;
    EXPECT_EQ(FaultCount, 0u) << figures;
  }
};

// Sets a configuration's values on a record (a text setting's value is
// the index into its texts).
void Apply(TIOParamsVals& P, const std::map<std::string, int64_t>& Given, int32_t W, int32_t H, int32_t FileType,
           const std::map<std::string, std::string>& Texts) {
  for (const auto& [field, value] : Given)
    if (field == "ICO_BitCount")
      P.ICO_BitCount[0] = static_cast<int32_t>(value);
    else
      IEIOParamsFieldByName(field)->Set(P, TIOParamsValue(value));
  for (const auto& [field, text] : Texts) IEIOParamsFieldByName(field)->Set(P, TIOParamsValue(text));
  if (FileType == ioICO) P.ICO_Sizes[0] = TSize{W, H};
}

// Saves Picture with the configuration and judges the answer: a refusal
// names a setting it was given and leaves the file saved before it byte for
// byte (the save is made again through a file over an older one); a file is
// read back at the picture's size, with its transparency unless a rule says
// the layout holds none, and holds every setting as given or as a rule
// predicts, the parameters after the save being the file's. ViaFile: the
// save goes to the file itself (else into a stream, put into the file as it
// is: a file committed for every case would cost the run more than its
// writing). Answers the file's path when one was written, else empty.
std::string SaveAndJudge(const TWriterSpec& W, const std::map<std::string, int64_t>& Given,
                         const std::map<std::string, std::string>& Texts, TIEPixelFormat Format, bool Alpha,
                         TIEBitmap& Picture, const std::filesystem::path& Dir, const std::string& Name, bool ViaFile,
                         TTally& T) {
  const int32_t kW = Picture.Width(), kH = Picture.Height();
  std::string config;
  for (const auto& [field, value] : Given) config += (config.empty() ? "" : " ") + field + "=" + std::to_string(value);
  for (const auto& [field, text] : Texts) config += (config.empty() ? "" : " ") + field + "=\"" + text + "\"";
  const std::string where =
      std::string(W.Name) + " [" + config + "], format " + std::to_string(Format) + (Alpha ? " with alpha" : "");
  const std::string path = (Dir / (Name + "." + W.Extension)).string();
  std::filesystem::remove(path);
  TIEBitmap copy(&Picture);
  auto io = TRedarAzIO::CreateFromBitmap(&copy);
  Apply(io->Params(), Given, kW, kH, W.FileType, Texts);
  std::string refusal;
  try {
    if (ViaFile) {
      io->SaveToFile(path, W.FileType);
    } else {
      TMemoryStream bytes;
      io->SaveToStream(&bytes, W.FileType);
      if (!io->Aborting()) {
        std::ofstream out(path, std::ios::binary);
        out.write(static_cast<const char*>(bytes.Memory()), static_cast<std::streamsize>(bytes.Size()));
      }
    }
  } catch (const std::exception& e) {
    refusal = e.what();
  }
  if (refusal.empty() && io->Aborting()) {
    T.Fault("refused without a reason", where);
    return {};
  }
  if (!refusal.empty()) {
    ++T.Refusals;
    bool named = false;
    for (const auto& [field, value] : Given) named = named || refusal.find(field) != std::string::npos;
    for (const auto& [field, text] : Texts) named = named || refusal.find(field) != std::string::npos;
    if (!named) T.Fault("a refusal names no setting it was given", where + ": " + refusal);
    T.Named["refused: " + refusal.substr(refusal.find(". ") + 2)]++;
    // The same save through a file over an older one leaves it as it was.
    const std::string old = "an older file";
    {
      std::ofstream out(path, std::ios::binary);
      out << old;
    }
    TIEBitmap again(&Picture);
    auto io2 = TRedarAzIO::CreateFromBitmap(&again);
    Apply(io2->Params(), Given, kW, kH, W.FileType, Texts);
    try {
      io2->SaveToFile(path, W.FileType);
      T.Fault("refused into a stream, saved into a file", where);
    } catch (const std::exception&) {
    }
    if (testsupport::ReadAll(std::filesystem::path(path)) != old) T.Fault("a refusal left no file as it was", where);
    std::filesystem::remove(path);
    return {};
  }
  ++T.Files;
  // This library's reading of the file.
  TIEBitmap back;
  auto reader = TRedarAzIO::CreateFromBitmap(&back);
  reader->Params().SetIsNativePixelFormat(true);
  // (The BMP reader keeps a file's alpha only when asked to.)
  reader->Params().SetBMP_HandleTransparency(true);
  try {
    reader->LoadFromFile(path);
  } catch (const std::exception& e) {
    T.Fault("not read back", where + ": " + e.what());
    return {};
  }
  ++T.Readings;
  if (reader->Aborting() || back.Width() != kW || back.Height() != kH) {
    T.Fault("not read back", where + ": " + std::to_string(back.Width()) + " x " + std::to_string(back.Height()));
    return {};
  }
  const bool backAlpha = back.HasAlphaChannel() && !back.AlphaChannel()->Full();
  // The file's parameters.
  auto params = TRedarAzIO::CreateFromBitmap(&back);
  params->ParamsFromFile(path);
  ++T.Readings;
  const TIOParamsVals& read = params->Params();
  if (read.FileType() != W.FileType)
    T.Fault("the file's parameters name another format", where + ": " + std::to_string(read.FileType()));
  const TPrediction predicted = Predict(W.Name, FactsOf(Given, Format, Alpha, Picture));
  // Transparency kept, or the rule that says the layout holds none.
  if (Alpha && !backAlpha) {
    if (predicted.AlphaDropped.empty())
      T.Fault("transparency dropped", where);
    else
      T.Named[predicted.AlphaDropped]++;
  } else if (Alpha && !predicted.AlphaDropped.empty()) {
    T.Fault("transparency kept where a rule says it is dropped", where + ": " + predicted.AlphaDropped);
  }
  // Setting by setting.
  std::vector<std::string> fields;
  for (const auto& [field, value] : Given) fields.push_back(field);
  for (const char* extra : {"BitsPerSample", "SamplesPerPixel"})
    if (!Given.count(extra)) fields.push_back(extra);
  for (const std::string& field : fields) {
    const int64_t got = FieldValue(read, field), after = FieldValue(io->Params(), field);
    const auto rule = predicted.Fields.find(field);
    const bool stored = rule == predicted.Fields.end() || rule->second.Value != kAny;
    if (stored && after != got)
      T.Fault("parameters after the save differ from the file",
              where + ": " + field + " is " + std::to_string(after) + " after the save, " + std::to_string(got) +
                  " in the file");
    if (!Given.count(field)) continue;
    ++T.Compared;
    const int64_t asked = Given.at(field);
    if (got == asked) {
      ++T.Honoured;
    } else if (rule != predicted.Fields.end() && (rule->second.Value == kAny || rule->second.Value == got)) {
      T.Named[rule->second.Rule]++;
    } else {
      T.Fault("a setting changed without a rule",
              where + ": " + field + "=" + std::to_string(asked) + " reads back " + std::to_string(got) +
                  (rule != predicted.Fields.end() ? " (the rules say " + std::to_string(rule->second.Value) + ")" : ""));
    }
  }
  for (const auto& [field, text] : Texts) {
    ++T.Compared;
    const TIOParamsValue got = IEIOParamsFieldByName(field)->Get(read);
    const TIOParamsValue after = IEIOParamsFieldByName(field)->Get(io->Params());
    if (!(got == after)) T.Fault("parameters after the save differ from the file", where + ": " + field);
    if (got == TIOParamsValue(text)) ++T.Honoured;
    else T.Named[std::string(W.Name) + ": " + field + " \"" + text + "\" is written as the file says"]++;
  }
  return path;
}

// One writer a case (an index into Writers()), so that the test's shards
// share the writers.
class WriterSettings : public WithCodecs, public ::testing::WithParamInterface<size_t> {};

TEST_P(WriterSettings, EverySettingPairTimesEveryPictureIsHonouredOrNamedByARule) {
  const int32_t kW = 33, kH = 17;
  std::map<std::pair<int, bool>, std::unique_ptr<TIEBitmap>> pictures;
  TTally t;
  const TWriterSpec& w = Writers()[GetParam()];
  const std::vector<TSetting> settings = SettingsOf(w);
  // Every row of the pairs on every picture (CI: on every third picture,
  // from the row's own place on, so that the rows between them take every
  // picture).
  const std::vector<std::vector<size_t>> rows = AllPairs(settings);
  for (size_t r = 0; r < rows.size(); ++r) {
    const std::vector<size_t>& row = rows[r];
    std::map<std::string, int64_t> given;
    for (size_t i = 0; i < settings.size(); ++i) given[settings[i].Field] = settings[i].Values[row[i]];
    ++t.Tried;
    size_t picture = 0;
    for (TIEPixelFormat f : kFormats)
      for (bool alpha : {false, true}) {
        if (!testsupport::SweepTakes(picture++, 3, r)) continue;
        auto& pic = pictures[{f, alpha}];
        if (!pic) pic = MakePicture(TKind{f, alpha}, kW, kH);
        SaveAndJudge(w, given, {}, f, alpha, *pic, dir.Path(), "f", false, t);
      }
  }
  t.Report(w.Name);
}

// --- Every value a caller can set -----------------------------------------------------------

// The values a caller can set beyond a setting's own: past an enumeration's
// last value, the byte a -1 becomes, and for numbers 0, -1, the largest and
// the smallest (a Boolean holds its two).
enum TSettingKind { kEnumerated, kBoolean, kNumber };
std::vector<int64_t> ValuesToTry(const TSetting& S, TSettingKind Kind) {
  std::vector<int64_t> v = S.Values;
  if (Kind == kEnumerated) {
    v.push_back(static_cast<int64_t>(S.Values.size()));
    v.push_back(255);
  } else if (Kind == kNumber) {
    for (int64_t x : {int64_t{0}, int64_t{-1}, int64_t{INT32_MAX}, int64_t{INT32_MIN}}) v.push_back(x);
  }
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

// Texts a writer takes as settings, with the values tried.
const std::map<std::string, std::vector<std::pair<std::string, std::vector<std::string>>>>& TextSettings() {
  static const std::map<std::string, std::vector<std::pair<std::string, std::vector<std::string>>>> t = {
      {"GIF", {{"GIF_Version", {"GIF87a", "GIF89a", "GIF99z", "", "gif89a"}}}},
  };
  return t;
}

// The outside readers that judge a writer's pixels (two, or three where
// each reads some kinds of file that the others do not), and whether the
// writer is lossless.
struct TJudges {
  std::vector<std::string> Readers;
  bool Lossless;
};
TJudges JudgesOf(const std::string& Writer) {
  if (Writer == "JPEG") return {{"pillow", "magick"}, false};
  if (Writer == "JPEG 2000" || Writer == "JPEG 2000 code stream") return {{"opj", "magick"}, true};
  if (Writer == "DCX") return {{"dcx", "magick"}, true};
  if (Writer == "WBMP") return {{"magick"}, true};
  if (Writer == "HD Photo") return {{"jxr"}, false};
  if (Writer == "PSD") return {{"psdtools", "magick"}, true};
  if (Writer == "TIFF") return {{"pillow", "libtiff", "magick"}, true};
  return {{"pillow", "magick"}, true};
}

// Where an outside reader shows a file otherwise than as its picture, by
// design or by its limits (the reason), or empty.
std::string ReadsOtherwise(const std::string& Writer, const std::string& Reader,
                           const std::map<std::string, int64_t>& Given, bool Alpha, const std::string& Mode) {
  const auto given = [&](const char* Field, int64_t Value) { return Given.count(Field) && Given.at(Field) == Value; };
  if (Mode != "RGB" && Mode != "RGBA") return "samples (" + Mode + "), not colours";
  if (Writer == "TIFF" && Reader == "libtiff" && Alpha) return "libtiff's RGBA interface premultiplies the alpha";
  if (Writer == "TIFF" && Reader == "magick" && Alpha &&
      (given("TIFF_Compression", ioTIFF_JPEG) || given("TIFF_Compression", ioTIFF_OLDJPEG)))
    return "ImageMagick reads JPEG pages with transparency through libtiff's RGBA interface (premultiplied)";
  if (Writer == "TIFF" && Reader == "magick" && Alpha && given("TIFF_PhotometInterpret", ioTIFF_WHITEISZERO))
    return "ImageMagick reads WhiteIsZero grey with alpha as BlackIsZero";
  if (Writer == "TIFF" && Reader != "pillow" &&
      (given("TIFF_PhotometInterpret", ioTIFF_CMYK) || given("TIFF_PhotometInterpret", ioTIFF_CIELAB)))
    return "inks and CIELab turned into colours by the reader's own formulas";
  if ((Writer == "PCX" || Writer == "DCX") && Reader == "magick" && given("BitsPerSample", 1))
    return "ImageMagick reads a 1-bit PCX with 0 as white";
  if (Writer == "GIF" && (Given.count("GIF_WinWidth") || Given.count("GIF_WinHeight") || Given.count("GIF_XPos") ||
                          Given.count("GIF_YPos")))
    return "the readers show the logical screen, not the frame";
  if (Writer == "JPEG 2000" && Reader == "magick" && given("J2000_ColorSpace", ioJ2000_YCbCr))
    return "ImageMagick's PAM shows YCbCr components as they are";
  return {};
}

// Every value a caller can set of every setting of a writer, one setting at
// a time (the others at their defaults), on a 24-bit picture with
// transparency and a black-and-white one (IE_FULL_SWEEPS=1: every pixel
// format, with and without transparency): each save is honoured, refused
// naming the setting with the older file kept, or changed by a rule the
// parameters after the save report (SaveAndJudge, through the file save),
// and every file written is read by outside programs, whose pixels must be
// this library's reading of it (lossless files exactly, alpha included
// where the reader gives it; lossy ones within a few levels).
TEST_P(WriterSettings, EveryValueACallerCanSetIsHonouredRefusedByNameOrRuled) {
  const bool full = testsupport::FullSweeps();
  const std::string missing = testsupport::MissingPictureReader();
  const int32_t kW = 23, kH = 11;
  const TWriterSpec& w = Writers()[GetParam()];
  std::vector<std::pair<TIEPixelFormat, bool>> kinds = {{ie24RGB, true}, {ie1g, false}};
  if (full) {
    kinds.clear();
    for (TIEPixelFormat f : kFormats)
      for (bool alpha : {false, true}) kinds.push_back({f, alpha});
  }
  std::map<std::pair<int, bool>, std::unique_ptr<TIEBitmap>> pictures;
  TTally t;
  struct TWritten {
    std::string Path, Config;
    std::map<std::string, int64_t> Given;
    TIEPixelFormat Format;
    bool Alpha;
  };
  std::vector<TWritten> written;
  auto tryOne = [&](const std::map<std::string, int64_t>& Given, const std::map<std::string, std::string>& Texts) {
    ++t.Tried;
    for (const auto& [f, alpha] : kinds) {
      auto& pic = pictures[{f, alpha}];
      if (!pic) pic = MakePicture(TKind{f, alpha}, kW, kH);
      const std::string path =
          SaveAndJudge(w, Given, Texts, f, alpha, *pic, dir.Path(), "v" + std::to_string(written.size()), true, t);
      if (!path.empty()) {
        std::string c;
        for (const auto& [field, value] : Given) c += field + "=" + std::to_string(value);
        for (const auto& [field, text] : Texts) c += field + "=\"" + text + "\"";
        written.push_back({path, c + ", format " + std::to_string(f) + (alpha ? " with alpha" : ""), Given, f, alpha});
      }
    }
  };
  std::map<std::string, TSettingKind> kind;
  for (const TFieldValues& f : kFields)
    if (f.Count >= 2) kind[f.Name] = f.Boolean ? kBoolean : kEnumerated;
  for (const TSetting& s : SettingsOf(w))
    for (int64_t v : ValuesToTry(s, kind.count(s.Field) ? kind.at(s.Field) : kNumber)) tryOne({{s.Field, v}}, {});
  if (const auto it = TextSettings().find(w.Name); it != TextSettings().end())
    for (const auto& [field, texts] : it->second)
      for (const std::string& text : texts) tryOne({}, {{field, text}});

  // The pixels, by the outside readers, against this library's reading.
  if (!missing.empty()) {
    ADD_FAILURE() << "missing: " << missing << " (tools/setup.sh installs it)";
  } else {
    const TJudges judges = JudgesOf(w.Name);
    const size_t n = judges.Readers.size();
    std::string list;
    for (const TWritten& f : written)
      for (const std::string& r : judges.Readers) list += r + "\t" + f.Path + "\n";
    const auto reads = testsupport::ReadAll(list);
    if (reads.size() != written.size() * n) t.Fault("outside readers gave no answer", w.Name);
    for (size_t i = 0; i < written.size() && reads.size() == written.size() * n; ++i) {
      const TWritten& f = written[i];
      TIEBitmap ours;
      auto io = TRedarAzIO::CreateFromBitmap(&ours);
      io->Params().SetBMP_HandleTransparency(true);
      io->LoadFromFile(f.Path);
      const bool oursAlpha = ours.HasAlphaChannel() && !ours.AlphaChannel()->Full();
      size_t refusedBy = 0;
      std::string refusals;
      for (size_t k = 0; k < n; ++k) {
        const std::string& reader = judges.Readers[k];
        const testsupport::TRead& r = reads[i * n + k];
        const std::string where = std::string(w.Name) + " [" + f.Config + "] (" + reader + ")";
        ++t.PixelReadings;
        if (!r.Error.empty()) {
          ++refusedBy;
          refusals += " " + reader + ": " + r.Error;
          continue;
        }
        const std::string skip = ReadsOtherwise(w.Name, reader, f.Given, oursAlpha, r.Mode);
        if (!skip.empty()) {
          t.Named["not judged by " + reader + ": " + skip]++;
          continue;
        }
        const int depth = r.Mode == "RGBA" ? 4 : 3;
        if (r.Width != ours.Width() || r.Height != ours.Height() ||
            r.Pixels.size() != static_cast<size_t>(depth) * r.Width * r.Height) {
          t.Fault("an outside reader saw another picture",
                  where + ": " + r.Mode + " " + std::to_string(r.Width) + " x " + std::to_string(r.Height));
          continue;
        }
        const int tolerance = judges.Lossless ? 1 : 12;
        int32_t wrong = 0;
        std::string first;
        for (int32_t y = 0; y < ours.Height(); ++y)
          for (int32_t x = 0; x < ours.Width(); ++x) {
            const auto* q = reinterpret_cast<const uint8_t*>(r.Pixels.data()) + (int64_t{y} * r.Width + x) * depth;
            const int a = oursAlpha ? ours.AlphaChannel()->GetPixels_ie8(x, y) : 255, ra = depth == 4 ? q[3] : 255;
            const TRGB c = ours.GetPixels(x, y);
            // (Colour under full transparency is no colour.)
            const bool bad = (depth == 4 && std::abs(a - ra) > tolerance) ||
                             (a > 0 && ra > 0 &&
                              (std::abs(c.r - q[0]) > tolerance || std::abs(c.g - q[1]) > tolerance ||
                               std::abs(c.b - q[2]) > tolerance));
            if (bad && wrong++ == 0)
              first = "(" + std::to_string(x) + "," + std::to_string(y) + ") " + std::to_string(q[0]) + "," +
                      std::to_string(q[1]) + "," + std::to_string(q[2]) + "," + std::to_string(ra) + " for " +
                      std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
                      std::to_string(a);
          }
        if (wrong > 0)
          t.Fault("an outside reader's pixels differ", where + ": " + std::to_string(wrong) + ", first " + first);
      }
      // A file no outside reader reads is no file for others.
      if (refusedBy == n) t.Fault("no outside reader reads the file", std::string(w.Name) + " [" + f.Config + "]:" + refusals);
      else if (refusedBy > 0) t.Named["refused by one outside reader:" + refusals.substr(0, refusals.find(':'))]++;
    }
  }
  t.Report(w.Name);
}

INSTANTIATE_TEST_SUITE_P(EveryWriter, WriterSettings, ::testing::Range<size_t>(0, Writers().size()),
                         [](const ::testing::TestParamInfo<size_t>& I) { return std::string(Writers()[I.param].Extension); });

}  // namespace writersettings
