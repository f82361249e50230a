// The writers' full matrix: every pixel format of the image model, with and
// without transparency, through every configuration each writer offers
// (every value of its enumerated parameters, counted from the enumerations
// themselves so that a new value joins by itself, and its depths), in
// pictures of 1 x 1, 1 x 97, 97 x 1, 333 x 217 and 4096 x 5 pixels. Every
// file is read by independent programs (Pillow, ImageMagick, libtiff's
// tiff2rgba, JxrDecApp: read_pictures.py, one process for all files) and
// judged:
//   - a lossless file whose configuration holds the picture (its colours,
//     levels and transparency) shows exactly the picture;
//   - any other file (a reduction: fewer colours, grey, black and white; a
//     lossy coder) shows what this library reads from it (the other program
//     and this one agree on what the file holds: within the decoders'
//     rounding for lossy coders).
// The sizes run through each writer's default configuration; the other
// configurations use one picture size (33 x 17) to keep the run short. CI
// takes a fifth of the pictures of each configuration and size, a writer's
// configurations between them every picture (testsupport::SweepTakes).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "imaging/io/ioparamfields.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/iemask.h"
#include "tests/io/codecs/codecs_fixture.h"
#include "tests/io/codecs/enum_values.h"
#include "tests/io/codecs/matrix_pictures.h"
#include "tests/io/codecs/read_pictures.h"
#include "tests/support/sweepsize.h"

using namespace ie;

namespace writermatrix {

using testsupport::EnumCount;
static_assert(EnumCount<TIOPCXCompression>() == 2 && EnumCount<TIOTIFFCompression>() == 12);

// --- Pictures: matrix_pictures.h ----------------------------------------------------------

using namespace matrixpictures;

// What a picture holds, for the question whether a configuration keeps it.
struct TContent {
  int32_t Colours = 0;  // distinct RGB colours (257: more than 256)
  bool Grey = true;
  int32_t LevelStep = 1;  // every grey level a multiple of 255 / (2^b - 1) for b bits: the largest such 2^b - 1
  bool Transparent = false, HalfTransparent = false;
};

TContent ContentOf(TIEBitmap& B) {
  TContent c;
  std::set<uint32_t> seen;
  int32_t fits = 255;  // 1, 3, 15, 255
  for (int32_t y = 0; y < B.Height(); ++y)
    for (int32_t x = 0; x < B.Width(); ++x) {
      const TRGB p = B.GetPixels(x, y);
      if (seen.size() <= 256) seen.insert(uint32_t{p.r} << 16 | uint32_t{p.g} << 8 | p.b);
      if (!(p.r == p.g && p.g == p.b)) c.Grey = false;
      while (fits > 1 && p.r % (255 / fits) != 0) fits = fits == 255 ? 15 : fits == 15 ? 3 : 1;
      if (B.HasAlphaChannel()) {
        const uint8_t a = B.AlphaChannel()->GetPixels_ie8(x, y);
        c.Transparent = c.Transparent || a == 0;
        c.HalfTransparent = c.HalfTransparent || (a != 0 && a != 255);
      }
    }
  c.Colours = static_cast<int32_t>(seen.size());
  c.LevelStep = fits;
  return c;
}

// --- Writers and their configurations ----------------------------------------------------

// How a configuration holds a picture.
enum TLayout {
  kTrueColour,  // 8 bits or more a sample
  kIndexed,     // one sample of Bits bits: a palette of 2^Bits colours, or grey levels
  kGrey,        // grey levels of Bits bits only
  kBilevel,     // black and white only
};
enum TAlphaKind { kNoAlpha, kBinaryAlpha, kFullAlpha };

struct TConfig {
  TConfig() = default;
  TConfig(std::string N, std::vector<std::pair<std::string, int64_t>> F) : Name(std::move(N)), Fields(std::move(F)) {}
  std::string Name;
  std::vector<std::pair<std::string, int64_t>> Fields;  // parameter fields set
  TLayout Layout = kTrueColour;
  int32_t Bits = 8;
  TAlphaKind Alpha = kNoAlpha;
  bool Lossy = false;
  bool Lab = false;          // CIELab samples (colours not compared)
  bool SecondReader = true;  // ImageMagick reads what Pillow reads
  std::string Reader;        // read_pictures.py's method, when not the writer's
  bool Refused = false;      // the writer refuses it (with the reason)
};

struct TWriter {
  const char* Name;
  const char* Extension;
  const char* Reader;  // read_pictures.py's method
  TAlphaKind Alpha;    // of the default configuration
  bool Lossy;
  bool OursReads;  // this library reads the format back
  std::vector<TConfig> Configs;  // the first is the default
};

// A configuration that sets one enumerated field to each of its values.
template <typename E>
void EnumAxis(std::vector<TConfig>& Out, const std::string& Field, const TConfig& Base) {
  for (int v = 0; v < EnumCount<E>(); ++v) {
    TConfig c = Base;
    c.Name = Field + "=" + std::to_string(v);
    c.Fields.push_back({Field, v});
    Out.push_back(std::move(c));
  }
}

TConfig Depth(int32_t Bits, int32_t Samples, TLayout Layout, TAlphaKind Alpha, std::string Name = {}) {
  TConfig c;
  c.Name = Name.empty() ? std::to_string(Bits) + "x" + std::to_string(Samples) : Name;
  c.Fields = {{"BitsPerSample", Bits}, {"SamplesPerPixel", Samples}};
  c.Layout = Layout;
  c.Bits = Layout == kTrueColour ? 8 : Bits;
  c.Alpha = Alpha;
  return c;
}

std::vector<TWriter> Writers() {
  std::vector<TWriter> w;
  {
    TWriter t{"TIFF", "tif", "pillow", kFullAlpha, false, true, {{"default", {}}}};
    t.Configs[0].Alpha = kFullAlpha;
    TConfig base;
    base.Alpha = kFullAlpha;
    EnumAxis<TIOTIFFCompression>(t.Configs, "TIFF_Compression", base);
    // (ImageMagick reads JPEG pages with transparency through libtiff's RGBA
    // interface, which multiplies the colours by the alpha: Pillow alone.)
    for (TConfig& c : t.Configs)
      if (c.Name == "TIFF_Compression=7" || c.Name == "TIFF_Compression=6")
        c.Lossy = true, c.Alpha = kNoAlpha, c.SecondReader = false;
    EnumAxis<TIOTIFFPhotometInterpret>(t.Configs, "TIFF_PhotometInterpret", base);
    for (TConfig& c : t.Configs) {
      if (c.Name == "TIFF_PhotometInterpret=" + std::to_string(ioTIFF_CIELAB)) {
        // CIELab samples: ImageMagick reads them with transparency (Pillow
        // without).
        c.Lab = true;
        c.Reader = "magick";
      }
      // Grey and palette named: one sample (grey levels of 8 bits, a palette
      // of 256 colours); a transparency mask is no page of its own.
      if (c.Name == "TIFF_PhotometInterpret=" + std::to_string(ioTIFF_WHITEISZERO) ||
          c.Name == "TIFF_PhotometInterpret=" + std::to_string(ioTIFF_BLACKISZERO))
        c.Layout = kGrey;
      if (c.Name == "TIFF_PhotometInterpret=" + std::to_string(ioTIFF_RGBPALETTE)) c.Layout = kIndexed;
      if (c.Name == "TIFF_PhotometInterpret=" + std::to_string(ioTIFF_TRANSPMASK)) c.Refused = true;
    }
    // (A depth of one sample that holds no transparency is raised to 8 bits
    // with it: every depth keeps the alpha.)
    for (TConfig d : {Depth(1, 1, kBilevel, kFullAlpha), Depth(4, 1, kIndexed, kFullAlpha), Depth(8, 1, kIndexed, kFullAlpha),
                      Depth(16, 1, kIndexed, kFullAlpha), Depth(16, 3, kTrueColour, kFullAlpha)})
      for (const char* comp : {"none", "lzw"}) {
        TConfig e = d;
        e.Name = d.Name + " " + comp;
        if (std::string(comp) == "lzw") e.Fields.push_back({"TIFF_Compression", ioTIFF_LZW});
        // (Pillow has no 16-bit grey with alpha: ImageMagick reads those.)
        if (e.Name.rfind("16x1", 0) == 0) e.Reader = "magick";
        t.Configs.push_back(e);
      }
    TConfig jpeg;
    jpeg.Fields = {{"TIFF_Compression", ioTIFF_JPEG}};
    jpeg.Lossy = true;
    jpeg.SecondReader = false;
    EnumAxis<TIOJPEGColorspace>(t.Configs, "TIFF_JPEGColorSpace", jpeg);
    // Samples in planes and bits in reverse order, under every lossless
    // coding.
    for (const auto& [name, field] : {std::pair{"planar", "TIFF_PlanarConf"}, std::pair{"fill order 2", "TIFF_FillOrder"}})
      for (const TIOTIFFCompression comp : {ioTIFF_UNCOMPRESSED, ioTIFF_LZW, ioTIFF_PACKBITS, ioTIFF_DEFLATE}) {
        TConfig c = base;
        c.Name = std::string(name) + " TIFF_Compression=" + std::to_string(comp);
        c.Fields = {{field, 2}, {"TIFF_Compression", comp}};
        t.Configs.push_back(c);
      }
    w.push_back(std::move(t));
  }
  {
    TWriter j{"JPEG", "jpg", "pillow", kNoAlpha, true, true, {{"default", {}}}};
    TConfig base;
    base.Lossy = true;
    j.Configs[0].Lossy = true;
    EnumAxis<TIOJPEGColorspace>(j.Configs, "JPEG_ColorSpace", base);
    EnumAxis<TIOJPEGDctMethod>(j.Configs, "JPEG_DCTMethod", base);
    EnumAxis<TIOJPEGCromaSubsampling>(j.Configs, "JPEG_CromaSubsampling", base);
    TConfig p = base;
    p.Name = "progressive";
    p.Fields = {{"JPEG_Progressive", 1}, {"JPEG_OptimalHuffman", 1}};
    j.Configs.push_back(p);
    w.push_back(std::move(j));
  }
  {
    TWriter p{"PNG", "png", "pillow", kFullAlpha, false, true, {{"default", {}}}};
    p.Configs[0].Alpha = kFullAlpha;
    TConfig base;
    base.Alpha = kFullAlpha;
    EnumAxis<TIOPNGFilter>(p.Configs, "PNG_Filter", base);
    TConfig il = base;
    il.Name = "interlaced, compression 9";
    il.Fields = {{"PNG_Interlaced", 1}, {"PNG_Compression", 9}};
    p.Configs.push_back(il);
    // (A palette keeps transparency as one transparent entry: binary.)
    for (const TConfig& d : {Depth(1, 1, kBilevel, kBinaryAlpha), Depth(4, 1, kIndexed, kBinaryAlpha),
                             Depth(8, 1, kIndexed, kBinaryAlpha), Depth(16, 1, kIndexed, kBinaryAlpha)})
      p.Configs.push_back(d);
    w.push_back(std::move(p));
  }
  {
    TWriter b{"BMP", "bmp", "pillow", kNoAlpha, false, true, {{"default", {}}}};
    TConfig base;
    EnumAxis<TIOBMPVersion>(b.Configs, "BMP_Version", base);
    for (int rle = 0; rle < EnumCount<TIOBMPCompression>(); ++rle)
      for (TConfig d : {Depth(1, 1, kBilevel, kNoAlpha), Depth(4, 1, kIndexed, kNoAlpha), Depth(8, 1, kIndexed, kNoAlpha)}) {
        d.Name += " BMP_Compression=" + std::to_string(rle);
        d.Fields.push_back({"BMP_Compression", rle});
        // (Pillow's RLE4 decoder loses the last pixel of an absolute run of
        // odd length: ImageMagick reads run-length rows.)
        if (rle == ioBMP_RLE) d.Reader = "magick";
        b.Configs.push_back(d);
      }
    TConfig alpha = Depth(8, 4, kTrueColour, kFullAlpha, "32-bit with transparency");
    alpha.Fields.push_back({"BMP_HandleTransparency", 1});
    b.Configs.push_back(alpha);
    w.push_back(std::move(b));
  }
  {
    TWriter g{"GIF", "gif", "pillow", kBinaryAlpha, false, true, {{"default", {}}}};
    g.Configs[0].Layout = kIndexed;
    g.Configs[0].Alpha = kBinaryAlpha;
    for (int32_t bits = 1; bits <= 8; ++bits) {
      TConfig d = Depth(bits, 1, bits == 1 ? kBilevel : kIndexed, kBinaryAlpha);
      g.Configs.push_back(d);
    }
    TConfig il = g.Configs[0];
    il.Name = "interlaced";
    il.Fields = {{"GIF_Interlaced", 1}};
    g.Configs.push_back(il);
    w.push_back(std::move(g));
  }
  {
    // ImageMagick reads PCX (Pillow ignores the padding byte of each plane's
    // row at odd widths, and reads no uncompressed rows); Pillow reads 1-bit
    // pages (ImageMagick shows them inverted, whatever their palette).
    TWriter p{"PCX", "pcx", "magick", kNoAlpha, false, true, {{"default", {}}}};
    TConfig base;
    EnumAxis<TIOPCXCompression>(p.Configs, "PCX_Compression", base);
    for (const TConfig& d : {Depth(1, 1, kBilevel, kNoAlpha), Depth(4, 1, kIndexed, kNoAlpha), Depth(8, 1, kIndexed, kNoAlpha)})
      p.Configs.push_back(d);
    p.Configs[3].Reader = "pillow";
    p.Configs[3].SecondReader = false;
    w.push_back(std::move(p));
  }
  {
    TWriter t{"Targa", "tga", "pillow", kFullAlpha, false, true, {{"default", {}}}};
    t.Configs[0].Alpha = kFullAlpha;
    TConfig raw;
    raw.Name = "uncompressed";
    raw.Fields = {{"TGA_Compressed", 0}};
    raw.Alpha = kFullAlpha;
    t.Configs.push_back(raw);
    for (const TConfig& d : {Depth(1, 1, kBilevel, kNoAlpha), Depth(4, 1, kIndexed, kNoAlpha), Depth(8, 1, kIndexed, kNoAlpha)})
      t.Configs.push_back(d);
    TConfig grey = Depth(8, 1, kIndexed, kNoAlpha, "grey");
    grey.Fields.push_back({"TGA_GrayLevel", 1});
    grey.Layout = kGrey;
    t.Configs.push_back(grey);
    w.push_back(std::move(t));
  }
  {
    TWriter p{"PSD", "psd", "pillow", kFullAlpha, false, true, {{"default", {}}}};
    p.Configs[0].Alpha = kFullAlpha;
    w.push_back(std::move(p));
  }
  {
    TWriter j{"JPEG 2000", "jp2", "magick", kFullAlpha, false, true, {{"default", {}}}};
    j.Configs[0].Alpha = kFullAlpha;
    TConfig base;
    base.Alpha = kFullAlpha;
    EnumAxis<TIOJ2000ColorSpace>(j.Configs, "J2000_ColorSpace", base);
    j.Configs[1 + ioJ2000_GRAYLEV].Layout = kGrey;
    // YCbCr components (rounded there and back): OpenJPEG's decoder turns
    // them into RGB, ImageMagick's PAM output shows them as they are.
    TConfig& ycc = j.Configs[1 + ioJ2000_YCbCr];
    ycc.Reader = "opj", ycc.Lossy = true, ycc.SecondReader = false;
    w.push_back(std::move(j));
  }
  {
    TWriter h{"HD Photo", "hdp", "jxr", kFullAlpha, true, true, {{"default", {}}}};
    h.Configs[0].Alpha = kFullAlpha;
    h.Configs[0].Lossy = true;
    TConfig lossless;
    lossless.Name = "lossless";
    lossless.Fields = {{"HDP_Lossless", 1}};
    lossless.Alpha = kFullAlpha;
    h.Configs.push_back(lossless);
    w.push_back(std::move(h));
  }
  {
    TWriter i{"icon", "ico", "pillow", kBinaryAlpha, false, true, {{"default", {}}}};
    i.Configs[0].Alpha = kBinaryAlpha;
    // The bit counts an icon's image takes (ICO_BitCount of its entry).
    for (const int32_t bits : {1, 4, 8, 24, 32}) {
      TConfig c = Depth(bits, 1, bits == 1 ? kBilevel : bits <= 8 ? kIndexed : kTrueColour,
                        bits == 32 ? kFullAlpha : kBinaryAlpha, std::to_string(bits) + "-bit");
      c.Fields = {{"ICO_BitCount", bits}};
      i.Configs.push_back(c);
    }
    w.push_back(std::move(i));
  }
  {
    TWriter j{"JPEG 2000 code stream", "j2k", "magick", kFullAlpha, false, true, {{"default", {}}}};
    j.Configs[0].Alpha = kFullAlpha;
    w.push_back(std::move(j));
  }
  {
    TWriter b{"WBMP", "wbmp", "magick", kNoAlpha, false, true, {{"default", {}}}};
    b.Configs[0].Layout = kBilevel;
    w.push_back(std::move(b));
  }
  {
    TWriter p{"any-map", "ppm", "magick", kNoAlpha, false, true, {{"default", {}}}};
    w.push_back(std::move(p));
  }
  return w;
}

// --- The run ------------------------------------------------------------------------------

struct TSizeCase {
  int32_t W, H;
};
const TSizeCase kAllSizes[] = {{1, 1}, {1, 97}, {97, 1}, {333, 217}, {4096, 5}};
const TSizeCase kConfigSize{33, 17};

// A picture with what the judging needs of it: its colours and alpha as a
// 24-bit view shows them, its content.
struct TPicture {
  std::unique_ptr<TIEBitmap> B;
  TContent Content;
  std::vector<TRGB> Rgb;
  std::vector<uint8_t> Alpha;  // empty when opaque
};


struct TCase {
  std::string Where;
  const TWriter* W;
  const TConfig* C;
  const TPicture* P;
  std::string Path;
  std::unique_ptr<TIEBitmap> Ours;  // this library's reading (native formats), empty when it failed
  std::vector<TRGB> OursRgb;
  std::vector<uint8_t> OursAlpha;
  std::vector<size_t> Reads;  // into the readers' answers
  // Only the transparency is judged: CIELab samples (ImageMagick hands
  // them over unconverted, this library converts them; the CIELab tests of
  // the TIFF writer judge their colours), and the colours of a PSD picture
  // with transparency, whose merged image holds them composited over white:
  // ImageMagick divides them out within the 8-bit composite's rounding,
  // Pillow shows them as stored (and reads CMYK with an alpha channel
  // otherwise); the PSD tests of the writer faults judge those colours.
  bool OnlyAlpha = false;
  // Read through libtiff's RGBA interface, which multiplies the colours by
  // the alpha (and takes WhiteIsZero's complement after that): the colours
  // of half-transparent pixels are not judged.
  bool Premultiplied = false;
};

// Whether a configuration keeps the picture exactly: its colours (or grey
// levels) fit, and a lossless coder.
bool Holds(const TConfig& C, const TContent& P) {
  if (C.Lossy) return false;
  switch (C.Layout) {
    case kBilevel: return P.Colours <= 2 && P.Grey && P.LevelStep == 1;
    case kGrey: return P.Grey && (C.Bits >= 8 || ((1 << C.Bits) - 1) % P.LevelStep == 0);
    case kIndexed: {
      // Grey levels that the depth holds, or a palette of the colours (an
      // entry kept for transparency).
      const int32_t top = (1 << std::min(C.Bits, 8)) - 1;
      const int32_t kept = P.Transparent && C.Alpha != kNoAlpha ? 1 : 0;
      if (P.Grey && top % P.LevelStep == 0 && kept == 0) return true;
      return P.Colours <= top + 1 - kept;
    }
    case kTrueColour: return true;
  }
  return false;
}

// The transparency a configuration keeps of a picture of pixel format F:
// the configuration's, but where the format has no place for it with that
// kind of picture (PSD's bitmap mode has none and its indexed mode one
// transparent index; a bilevel or grey HD Photo has no alpha plane).
TAlphaKind AlphaOf(const TWriter& W, const TConfig& C, TIEPixelFormat F) {
  const std::string ext = W.Extension;
  if (ext == "psd" && F == ie1g) return kNoAlpha;
  // (No reader here takes an indexed PSD's transparent index: Pillow
  // ignores it, ImageMagick reads no indexed PSD.)
  if (ext == "psd" && F == ie8p) return kNoAlpha;
  // 48-bit pictures go into TIFF as 16-bit colour whatever the depth asked.
  if (ext == "tif" && F == ie48RGB && !C.Lossy) return kFullAlpha;
  return C.Alpha;
}

std::string Rgb(int r, int g, int b) { return std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b); }

// Compares one reading with the picture (Exact) or with this library's
// reading; the first difference, or empty.
std::string Judge(const TCase& K, bool Exact, const testsupport::TRead& R) {
  TIEBitmap& pic = *K.P->B;
  const int32_t w = pic.Width(), h = pic.Height();
  if (R.Width != w || R.Height != h) return "size " + std::to_string(R.Width) + " x " + std::to_string(R.Height);
  const size_t depth = R.Mode == "RGBA" || R.Mode == "CMYK" ? 4 : R.Mode == "I16" ? 2 : 3;
  if (R.Pixels.size() != depth * w * h) return "mode " + R.Mode;
  TIEBitmap* ours = K.Ours.get();
  // Inks, 16-bit grey and CIELab samples are compared with this library's
  // reading of them where the picture is not of that kind.
  const bool samples = R.Mode == "CMYK" || R.Mode == "I16";
  const TIEPixelFormat sampleFormat = R.Mode == "CMYK" ? ieCMYK : ie16g;
  if (samples && Exact && pic.PixelFormat() != sampleFormat) Exact = false;
  if (!Exact && ours == nullptr) return "";  // nothing to compare with (the format is not read here)
  TIEBitmap& ref = Exact ? *K.P->B : *ours;
  if (samples && ref.PixelFormat() != sampleFormat)
    return R.Mode + " samples where this library reads pixel format " + std::to_string(ref.PixelFormat());
  // Lossy coders: the two decoders' rounding. 16-bit samples read as 8
  // bits: the readers' rounding of the reduction (a sample's top byte or its
  // nearest 8-bit value).
  const bool wide = pic.PixelFormat() == ie16g || pic.PixelFormat() == ie48RGB;
  const int tol = K.C->Lossy ? 6 : (wide && R.Mode != "I16") ? 1 : 0;
  const std::vector<TRGB>& rgb = Exact ? K.P->Rgb : K.OursRgb;
  const std::vector<uint8_t>& alphas = Exact ? K.P->Alpha : K.OursAlpha;
  const auto* px = reinterpret_cast<const uint8_t*>(R.Pixels.data());
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      const uint8_t* p = px + i * depth;
      const std::string at = " at " + std::to_string(x) + "," + std::to_string(y);
      if (samples) {
        // (The inks or level of a transparent pixel are not judged.)
        const std::vector<uint8_t>& a = Exact ? K.P->Alpha : K.OursAlpha;
        if ((!a.empty() && a[i] == 0) || K.OnlyAlpha) continue;
        int want[4] = {0, 0, 0, 0}, got[4] = {p[0], depth > 1 ? p[1] : 0, depth > 2 ? p[2] : 0, depth > 3 ? p[3] : 0};
        int n = 3;
        if (sampleFormat == ieCMYK) {
          const TCMYK k = ref.GetPixels_ieCMYK(x, y);
          want[0] = 255 - k.c, want[1] = 255 - k.m, want[2] = 255 - k.y, want[3] = 255 - k.k;
          n = 4;
        } else {
          want[0] = ref.GetPixels_ie16g(x, y);
          got[0] = p[0] | p[1] << 8;
          n = 1;
        }
        for (int s = 0; s < n; ++s)
          if (std::abs(got[s] - want[s]) > tol * (sampleFormat == ie16g ? 257 : 1))
            return R.Mode + " sample " + std::to_string(s) + " " + std::to_string(got[s]) + " for " +
                   std::to_string(want[s]) + at;
        continue;
      }
      const TRGB want = rgb[i];
      int wantAlpha = alphas.empty() ? 255 : alphas[i];
      const int alpha = depth == 4 ? p[3] : 255;
      const TAlphaKind carries = Exact ? AlphaOf(*K.W, *K.C, pic.PixelFormat()) : kFullAlpha;
      if (depth != 4) {
        // Read without transparency: a fault where the configuration
        // carries the picture's; the colour of a pixel transparent in this
        // library's reading is not judged.
        if (Exact && carries != kNoAlpha && wantAlpha == 0) return "transparency dropped" + at;
        if (!Exact && wantAlpha == 0) continue;
        wantAlpha = 255;
      } else if (carries == kNoAlpha) {
        wantAlpha = 255;  // an opaque file
      } else if (carries == kBinaryAlpha && wantAlpha != 0 && wantAlpha != 255 && (alpha == 0 || alpha == 255)) {
        wantAlpha = alpha;  // half transparency becomes either
      }
      if (std::abs(alpha - wantAlpha) > tol) return "alpha " + std::to_string(alpha) + " for " + std::to_string(wantAlpha) + at;
      // (Only the transparency of some files: see TCase::OnlyAlpha and
      // TCase::Premultiplied.)
      if (wantAlpha == 0 || K.OnlyAlpha || (K.Premultiplied && wantAlpha != 255)) continue;
      if (std::abs(p[0] - want.r) > tol || std::abs(p[1] - want.g) > tol || std::abs(p[2] - want.b) > tol)
        return Rgb(p[0], p[1], p[2]) + " for " + Rgb(want.r, want.g, want.b) + at;
    }
  return "";
}

class WriterMatrix : public WithCodecs {};

// In CI, the pictures of a configuration: every kPictureEvery-th (the
// default configuration's five sizes between them take every one).
constexpr size_t kPictureEvery = 5;

TEST_F(WriterMatrix, EveryPixelFormatThroughEveryConfigurationReadsBackElsewhere) {
  const std::string missing = testsupport::MissingPictureReader();
  if (!missing.empty()) GTEST_SKIP() << "missing: " << missing << " (tools/setup.sh installs it)";
  if (!testsupport::HasTool("JxrDecApp 2>&1 | grep -q JPEG")) GTEST_SKIP() << "missing: JxrDecApp";
  const std::vector<TWriter> writers = Writers();
  std::map<std::tuple<int, bool, int32_t, int32_t>, TPicture> pictures;
  const auto pictureOf = [&](TIEPixelFormat F, bool Alpha, TSizeCase S) -> const TPicture& {
    TPicture& p = pictures[{F, Alpha, S.W, S.H}];
    if (!p.B) {
      p.B = MakePicture(TKind{F, Alpha}, S.W, S.H);
      p.Content = ContentOf(*p.B);
      Views(*p.B, p.Rgb, p.Alpha);
    }
    return p;
  };
  std::vector<TCase> cases;
  std::string list;
  size_t reads = 0;
  int refused = 0;
  for (const TWriter& w : writers)
    for (const TConfig& c : w.Configs) {
      const bool isDefault = &c == &w.Configs.front();
      std::vector<TSizeCase> sizes{kConfigSize};
      if (isDefault) sizes.assign(std::begin(kAllSizes), std::end(kAllSizes));
      const size_t config = static_cast<size_t>(&c - &w.Configs.front());
      for (size_t sizeIndex = 0; sizeIndex < sizes.size(); ++sizeIndex) {
        const TSizeCase& size = sizes[sizeIndex];
        // Icons hold at most 256 x 256 pixels.
        if (std::string(w.Extension) == "ico" && (size.W > 256 || size.H > 256)) continue;
        // CI takes every fifth picture (pixel format and transparency) of a
        // configuration and size, from the configuration's and the size's
        // own place on, so that a writer's configurations and sizes
        // between them take every picture (IE_FULL_SWEEPS=1: all).
        size_t picture = 0;
        for (TIEPixelFormat f : kFormats)
          for (bool alpha : {false, true}) {
            if (!testsupport::SweepTakes(picture++, kPictureEvery, config + sizeIndex)) continue;
            // (Neither reader takes an indexed PSD of one pixel: ImageMagick
            // refuses its header, its own included; Pillow drops its
            // transparent index.)
            if (std::string(w.Extension) == "psd" && f == ie8p && size.W * size.H == 1) continue;
            TCase k;
            k.W = &w;
            k.C = &c;
            k.P = &pictureOf(f, alpha, size);
            k.OnlyAlpha = c.Lab || (std::string(w.Extension) == "psd" && (f == ieCIELab || alpha));
            k.Where = std::string(w.Name) + " " + c.Name + ", format " + std::to_string(f) + (alpha ? " with alpha" : "") +
                      ", " + std::to_string(size.W) + " x " + std::to_string(size.H);
            k.Path = (dir.Path() / (std::to_string(cases.size()) + "." + w.Extension)).string();
            TIEBitmap copy(k.P->B.get());
            auto io = TRedarAzIO::CreateFromBitmap(&copy);
            for (const auto& [field, value] : c.Fields)
              if (field == "ICO_BitCount")  // (a table of the record, no field of it)
                io->Params().ICO_BitCount[0] = static_cast<int32_t>(value);
              else
                IEIOParamsFieldByName(field)->Set(io->Params(), TIOParamsValue(value));
            io->Params().ICO_Sizes[0] = TSize{size.W, size.H};
            std::string refusal;
            try {
              io->SaveToFile(k.Path);
              if (io->Aborting()) refusal = "the save failed without a reason";
            } catch (const std::exception& e) {
              refusal = e.what();
            }
            if (c.Refused) {
              if (refusal.empty() || refusal == "the save failed without a reason")
                ADD_FAILURE() << k.Where << ": not refused with a reason: " << refusal;
              ++refused;
              continue;
            }
            if (!refusal.empty()) {
              ADD_FAILURE() << k.Where << ": refused: " << refusal;
              ++refused;
              continue;
            }
            if (w.OursReads) {
              auto back = std::make_unique<TIEBitmap>();
              auto rio = TRedarAzIO::CreateFromBitmap(back.get());
              rio->Params().SetIsNativePixelFormat(true);
              rio->LoadFromFile(k.Path);
              if (!rio->Aborting()) {
                k.Ours = std::move(back);
                Views(*k.Ours, k.OursRgb, k.OursAlpha);
              }
            }
            // Pillow reads a PSD's bitmap mode inverted and knows no 16-bit
            // PSD: ImageMagick reads those; a second reader where there is
            // one.
            std::string reader = c.Reader.empty() ? w.Reader : c.Reader;
            bool second = c.SecondReader;
            if (std::string(w.Extension) == "psd") {
              // Pillow knows no PSD of 16-bit samples (float pictures are
              // written so), none of grey with transparency, and reads
              // bitmap mode inverted and CIELab as other colours;
              // ImageMagick reads no indexed PSD.
              if (f == ie1g || f == ie16g || f == ie48RGB || f == ie32f || f == ieCIELab || (f == ie8g && alpha))
                reader = "magick";
              if (f == ie8p) second = false;
            }
            // Pillow knows no TIFF of inks with an alpha sample:
            // ImageMagick reads those (CMYK pages of CMYK pictures, and of
            // any picture where CMYK is named).
            const bool inks = c.Name == "TIFF_PhotometInterpret=" + std::to_string(ioTIFF_CMYK) ||
                              (f == ieCMYK && !c.Lossy && c.Layout == kTrueColour);
            if (std::string(w.Extension) == "tif" && alpha && inks) reader = "magick", second = false;
            // Pillow reads planar pages of 16-bit samples out of order and
            // no grey or palette with an alpha sample in fill order 2:
            // ImageMagick reads those. ImageMagick reads WhiteIsZero grey
            // with alpha as BlackIsZero: libtiff reads it (premultiplied:
            // see TCase::Premultiplied).
            if (c.Name.rfind("planar", 0) == 0 || c.Name.rfind("fill order 2", 0) == 0) reader = "magick", second = false;
            if (c.Name == "TIFF_PhotometInterpret=" + std::to_string(ioTIFF_WHITEISZERO) && alpha)
              reader = "libtiff", second = false, k.Premultiplied = true;
            // JxrDecApp writes inks with alpha as a TIFF that ImageMagick
            // reads (Pillow does not).
            if (std::string(w.Extension) == "hdp" && f == ieCMYK && alpha) reader = "jxrmagick";
            // ImageMagick takes a code stream of two components (its own
            // too) for grey alone, without the alpha: Pillow reads grey
            // with its alpha, alone.
            if (std::string(w.Extension) == "j2k" && f == ie1g && alpha) reader = "pillow", second = false;
            list += reader + "\t" + k.Path + "\n";
            k.Reads.push_back(reads++);
            if (reader == "pillow" && second) {
              list += "magick\t" + k.Path + "\n";
              k.Reads.push_back(reads++);
            }
            cases.push_back(std::move(k));
          }
      }
    }
  const std::vector<testsupport::TRead> answers = testsupport::ReadAll(list);
  ASSERT_EQ(answers.size(), reads);
  int faults = 0;
  std::map<std::string, int> byConfig;
  for (const TCase& k : cases) {
    const bool exact = Holds(*k.C, k.P->Content);
    for (size_t r : k.Reads) {
      const testsupport::TRead& a = answers[r];
      std::string fault = a.Error.empty() ? Judge(k, exact, a) : "cannot be read: " + a.Error;
      if (fault.empty()) continue;
      ++faults;
      if (byConfig[std::string(k.W->Name) + " " + k.C->Name]++ < 3)
        ADD_FAILURE() << k.Where << (r == k.Reads.front() ? "" : " (second reader)") << (exact ? " [exact]" : " [as read here]")
                      << ": " << fault;
    }
  }
  EXPECT_EQ(faults, 0) << "of " << reads << " readings of " << cases.size() << " files (" << refused << " refused)";
}

// Pages inserted into multi-page files (TIFF, GIF, DCX) at -1, 0, the
// middle, the end and past the end: the file then holds the four pages in
// the order asked (the new one appended for -1 and past the end), each read
// by independent programs.
TEST_F(WriterMatrix, PagesInsertedAtEveryIndexLandInOrder) {
  const std::string missing = testsupport::MissingPictureReader();
  if (!missing.empty()) GTEST_SKIP() << "missing: " << missing << " (tools/setup.sh installs it)";
  struct TMulti {
    const char* Extension;
    std::vector<const char*> Readers;
    std::function<int32_t(TRedarAzIO&, const std::string&, int32_t)> Insert;
  };
  const TMulti multis[] = {
      {"tif", {"pillow", "libtiff"},
       [](TRedarAzIO& io, const std::string& f, int32_t i) {
         io.Params().SetTIFF_ImageIndex(i);
         return io.InsertToFileTIFF(f);
       }},
      {"gif", {"pillow", "magick"},
       [](TRedarAzIO& io, const std::string& f, int32_t i) {
         io.Params().SetGIF_ImageIndex(i);
         return io.InsertToFileGIF(f);
       }},
      {"dcx", {"dcx"},
       [](TRedarAzIO& io, const std::string& f, int32_t i) {
         io.Params().SetDCX_ImageIndex(i);
         io.InsertToFileDCX(f);
         return io.Aborting() ? 0 : 1;
       }},
  };
  const TRGB colours[4] = {{200, 30, 40}, {20, 180, 60}, {10, 40, 220}, {250, 250, 10}};  // (b, g, r)
  const auto page = [&](int32_t k) {
    auto b = std::make_unique<TIEBitmap>(9, 5, ie24RGB);
    b->Fill(IERGBToColor(colours[k]));
    return b;
  };
  struct TRun {
    std::string Where;
    std::vector<int32_t> Order;  // the colours of pages 0..3
    std::vector<size_t> Reads;   // page by page, reader by reader; then one past the last page
  };
  std::vector<TRun> runs;
  std::string list;
  size_t reads = 0;
  for (const TMulti& m : multis)
    for (int32_t index : {-1, 0, 1, 3, 7}) {
      TRun run;
      run.Where = std::string(m.Extension) + " at " + std::to_string(index);
      const std::string path = (dir.Path() / (std::to_string(runs.size()) + "." + m.Extension)).string();
      for (int32_t k = 0; k < 4; ++k) {
        auto b = page(k);
        auto io = TRedarAzIO::CreateFromBitmap(b.get());
        if (k == 0) {
          io->SaveToFile(path);
          ASSERT_FALSE(io->Aborting()) << run.Where;
        } else if (k < 3) {
          // Pages 1 and 2 appended.
          ASSERT_GT(m.Insert(*io, path, k), 0) << run.Where;
        } else {
          ASSERT_GT(m.Insert(*io, path, index), 0) << run.Where;
          ASSERT_FALSE(io->Aborting()) << run.Where;
        }
      }
      run.Order = {0, 1, 2};
      const int32_t at = index < 0 || index > 3 ? 3 : index;
      run.Order.insert(run.Order.begin() + at, 3);
      for (int32_t k = 0; k <= 4; ++k)
        for (const char* reader : m.Readers) {
          if (k == 4 && std::string(reader) == "libtiff") continue;  // (tiff2rgba converts every page there is)
          list += std::string(reader) + "\t" + path + "#" + std::to_string(k) + "\n";
          run.Reads.push_back(reads++);
        }
      runs.push_back(std::move(run));
    }
  const std::vector<testsupport::TRead> answers = testsupport::ReadAll(list);
  ASSERT_EQ(answers.size(), reads);
  for (const TRun& run : runs) {
    const size_t perPage = run.Where.rfind("tif", 0) == 0 ? 2 : run.Where.rfind("gif", 0) == 0 ? 2 : 1;
    for (size_t r = 0; r < run.Reads.size(); ++r) {
      const testsupport::TRead& a = answers[run.Reads[r]];
      const size_t k = r / perPage;
      if (k == 4) {
        EXPECT_NE(a.Error, "") << run.Where << ": a fifth page";
        continue;
      }
      ASSERT_EQ(a.Error, "") << run.Where << ", page " << k;
      ASSERT_EQ(a.Width, 9) << run.Where << ", page " << k;
      ASSERT_GE(a.Pixels.size(), 3u);
      const auto* p = reinterpret_cast<const uint8_t*>(a.Pixels.data());
      const TRGB want = colours[run.Order[k]];
      EXPECT_EQ(Rgb(p[0], p[1], p[2]), Rgb(want.r, want.g, want.b)) << run.Where << ", page " << k << " (reading " << r << ")";
    }
  }
}

}  // namespace writermatrix
