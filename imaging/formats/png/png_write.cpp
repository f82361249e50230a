// The PNG writer.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/formats/png/png.h"
#include "imaging/formats/png/png_p.h"
#include "imaging/io/iccprofile.h"
#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/iemask.h"
#include "imaging/routines/convhelpers.h"
#include "imaging/routines/quantizer.h"
#include "platform/graphics/graphic.h"

namespace ie {

namespace {

using namespace pngcodec;

constexpr const char* kCreateError = "Error on creating PNG";

// The writer's I/O pointer: the stream and the abort flag.
struct WriteTarget {
  TStream* stream;
  TProgressRec* progress;
};

void WriteData(png_structp Png, png_bytep Data, png_size_t Length) {
  auto* t = static_cast<WriteTarget*>(png_get_io_ptr(Png));
  IECodecWrite(t->stream, Data, static_cast<int64_t>(Length), *t->progress);
}
void Flush(png_structp) {}

struct WriteStructs {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~WriteStructs() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  }
};

int32_t PixelsPerMetre(int32_t Dpi) { return static_cast<int32_t>(std::nearbyint(Dpi * 100.0 / 2.54)); }

// True when the mask (of the image's size) has a pixel that is not opaque.
bool MaskHasTransparency(TIEMask* Mask, int32_t Width, int32_t Height) {
  if (Mask == nullptr || Mask->Width() != Width || Mask->Height() != Height || Mask->BitsPerPixel() != 8 ||
      !Mask->HasBits())
    return false;
  for (int32_t y = 0; y < Height; ++y) {
    const auto* m = static_cast<const uint8_t*>(Mask->GetScanLine(y));
    for (int32_t x = 0; x < Width; ++x)
      if (m[x] != 255) return true;
  }
  return false;
}

uint8_t Grey(const TRGB& c) { return static_cast<uint8_t>((c.r * 299 + c.g * 587 + c.b * 114 + 500) / 1000); }

// A colour's grey level: its own for a grey colour, else its brightness.
uint8_t LevelOf(const TRGB& c) { return c.r == c.g && c.g == c.b ? c.r : Grey(c); }

// Whether the mask has rows of the bitmap's size to read.
bool MaskHasRows(TIEMask* Mask, TIEBitmap* Bitmap) {
  return Mask != nullptr && Mask->Width() == Bitmap->Width() && Mask->Height() == Bitmap->Height() &&
         Mask->BitsPerPixel() == 8 && Mask->HasBits();
}

// The text chunks: keys of 1 to 79 Latin-1 characters (others are skipped:
// PNG allows no other); values in Latin-1 when they have that form, else as
// international text in UTF-8.
void AddText(png_structp Png, png_infop Info, TIOParamsVals& IOParams, std::vector<std::string>& Keep) {
  const int n = std::min(IOParams.PNG_TextKeys()->Count(), IOParams.PNG_TextValues()->Count());
  std::vector<png_text> entries;
  Keep.reserve(static_cast<size_t>(n) * 2);
  for (int i = 0; i < n; ++i) {
    std::string key, value;
    if (!Utf8ToLatin1(IOParams.PNG_TextKeys()->Strings(i), key) || key.empty() || key.size() > 79) continue;
    png_text t{};
    const std::string utf8 = IOParams.PNG_TextValues()->Strings(i);
    Keep.push_back(key);
    t.key = Keep.back().data();
    if (Utf8ToLatin1(utf8, value)) {
      t.compression = PNG_TEXT_COMPRESSION_NONE;
      Keep.push_back(value);
      t.text = Keep.back().data();
      t.text_length = Keep.back().size();
    } else {
      t.compression = PNG_ITXT_COMPRESSION_NONE;
      Keep.push_back(utf8);
      t.text = Keep.back().data();
      t.itxt_length = Keep.back().size();
    }
    entries.push_back(t);
  }
  if (!entries.empty()) png_set_text(Png, Info, entries.data(), static_cast<int>(entries.size()));
}

// The image's colour profile for an iCCP chunk, when it fits the kind of
// PNG: a grey profile for grey images, an RGB one for palette and colour
// images, and one libpng takes (it refuses a profile it finds damaged with
// an error that would end the write: it is tried on structures of its own
// first). Null when there is none to write. SRGBIntent is the rendering
// intent of a standard sRGB profile (IEC 61966-2.1) that libpng refuses (it
// knows the common 3,144-byte one as flawed), for an sRGB chunk in its
// place; -1 otherwise.
const TIEICC* ProfileFor(TIOParamsVals& IOParams, int ColorType, int& SRGBIntent) {
  SRGBIntent = -1;
  const TIEICC* icc = IEProfileToWrite(IOParams);
  if (icc == nullptr || icc->RawLength() < 132) return nullptr;
  const bool grey = ColorType == PNG_COLOR_TYPE_GRAY || ColorType == PNG_COLOR_TYPE_GRAY_ALPHA;
  if (std::memcmp(icc->Raw() + 16, grey ? "GRAY" : "RGB ", 4) != 0) return nullptr;
  WriteStructs trial;
  trial.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, JumpOnError, IgnoreWarning);
  if (trial.png == nullptr || (trial.info = png_create_info_struct(trial.png)) == nullptr) return nullptr;
  png_structp png = trial.png;
  png_infop info = trial.info;
  const bool taken = Guarded(png, [&] {
    png_set_IHDR(png, info, 1, 1, 8, ColorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, icc->Raw(),
                 static_cast<png_uint_32>(icc->RawLength()));
  });
  if (taken && png_get_valid(png, info, PNG_INFO_iCCP) != 0) return icc;
  if (!grey && icc->Description().starts_with("sRGB IEC61966-2")) {
    // The header's rendering intent (bytes 64 to 67, big-endian), as the
    // sRGB chunk numbers them.
    const uint8_t* h = icc->Raw();
    const uint32_t intent = uint32_t{h[64]} << 24 | uint32_t{h[65]} << 16 | uint32_t{h[66]} << 8 | h[67];
    SRGBIntent = intent <= PNG_sRGB_INTENT_ABSOLUTE ? static_cast<int>(intent) : PNG_sRGB_INTENT_PERCEPTUAL;
  }
  return nullptr;
}

// What the rows are made of, chosen before libpng is asked anything.
struct Plan {
  TIEBitmap* work = nullptr;
  std::unique_ptr<TIEBitmap> copy;
  std::unique_ptr<TIEQuantizer> quantizer;
  std::vector<TRGB> quantPalette;
  int colorType = PNG_COLOR_TYPE_RGB;
  int bitDepth = 8;
  bool alpha = false;
  std::vector<png_color> palette;  // written palette
  bool transparentZero = false;    // palette entry 0 is the transparent background
  int transparentGrey = -1;        // 1-bit grey: the value written as transparent (tRNS)
};

// The bit value (0 or 1) whose pixels are exactly the transparent ones of a
// 1-bit image (alpha 0 there, 255 everywhere else), which a transparency
// chunk then expresses; -1 when the mask says something else or nothing.
int OneBitTransparentValue(TIEBitmap* Work, TIEMask* Mask) {
  const int32_t width = Work->Width(), height = Work->Height();
  if (!MaskHasTransparency(Mask, width, height)) return -1;
  int value = -1;
  bool opaque[2] = {false, false};
  for (int32_t y = 0; y < height; ++y) {
    const auto* bits = static_cast<const uint8_t*>(Work->GetScanLine(y));
    const auto* m = static_cast<const uint8_t*>(Mask->GetScanLine(y));
    for (int32_t x = 0; x < width; ++x) {
      const int bit = (bits[x >> 3] >> (7 - (x & 7))) & 1;
      if (m[x] == 255) {
        opaque[bit] = true;
      } else if (m[x] != 0 || (value >= 0 && value != bit)) {
        return -1;
      } else {
        value = bit;
      }
    }
  }
  return value >= 0 && !opaque[value] ? value : -1;
}

void Prepare(Plan& p, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TIEMask* AlphaMask) {
  const int32_t samples = IOParams.SamplesPerPixel();
  // The depths PNG has: 1, 2, 4, 8 and 16 bits for one sample, 8 and 16 for
  // colour; a depth between goes to the next larger.
  int32_t bps = IOParams.BitsPerSample();
  if (samples == 1)
    bps = bps <= 1 ? 1 : bps <= 2 ? 2 : bps <= 4 ? 4 : bps <= 8 ? 8 : 16;
  else
    bps = bps <= 8 ? 8 : 16;
  const TIEPixelFormat fmt = Bitmap->PixelFormat();
  p.work = Bitmap;
  // One bit holds transparency only as one of its two values: other
  // transparency takes the 8-bit palette, whose entry 0 is transparent.
  if (samples == 1 && bps == 1 && MaskHasTransparency(AlphaMask, Bitmap->Width(), Bitmap->Height())) {
    std::unique_ptr<TIEBitmap> bw;
    if (fmt != ie1g) {
      bw = std::make_unique<TIEBitmap>(Bitmap);
      bw->SetPixelFormat(ie1g);
    }
    if (OneBitTransparentValue(bw ? bw.get() : Bitmap, AlphaMask) < 0) bps = 8;
  }
  if (samples == 1 && bps == 1 && fmt != ie1g) {
    TRGB c1{}, c2{};
    p.copy = IEConvertTwoColorsTo1Bit(Bitmap, c1, c2);
    if (p.copy && !(c1 == TRGB{0, 0, 0} && c2 == TRGB{255, 255, 255})) {
      // Two colours other than black and white keep them: 1-bit indices
      // into a palette of the two (darker first); with transparency, the
      // 8-bit palette below, whose entry 0 is transparent.
      if (!MaskHasTransparency(AlphaMask, Bitmap->Width(), Bitmap->Height())) {
        p.work = p.copy.get();
        p.colorType = PNG_COLOR_TYPE_PALETTE;
        p.bitDepth = 1;
        for (const TRGB& c : {c1, c2}) p.palette.push_back(png_color{c.r, c.g, c.b});
        return;
      }
      p.copy.reset();
      bps = 8;
    }
  }
  // 16-bit colour: the 48-bit picture's samples, or 8-bit ones widened.
  const bool wideColour = samples != 1 && bps == 16;
  if (samples == 1 && bps == 1) {
    if (fmt != ie1g) {
      if (!p.copy) {
        p.copy = std::make_unique<TIEBitmap>(Bitmap);
        p.copy->SetPixelFormat(ie1g);
      }
      p.work = p.copy.get();
    }
  } else if (wideColour && fmt == ie48RGB) {
  } else if (fmt == ie1g ||
             (fmt != ie24RGB && !((samples == 1 || samples == 2) && (fmt == ie8p || fmt == ie8g || fmt == ie16g)))) {
    // Formats without their own row rule go through 24 bits.
    p.copy = std::make_unique<TIEBitmap>(Bitmap);
    p.copy->SetPixelFormat(ie24RGB);
    p.work = p.copy.get();
  }
  const TIEPixelFormat wf = p.work->PixelFormat();
  if (samples == 2) {
    // Grey and alpha: the grey levels (a colour picture's brightness) with
    // the picture's alpha, opaque where it has none.
    p.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
    p.bitDepth = bps;
    return;
  }
  if (samples == 1) {
    if (wf == ie1g) {
      p.colorType = PNG_COLOR_TYPE_GRAY;
      p.bitDepth = 1;
      p.transparentGrey = OneBitTransparentValue(p.work, AlphaMask);
      return;
    }
    p.colorType = PNG_COLOR_TYPE_PALETTE;
    p.bitDepth = bps;
  } else {
    p.colorType = PNG_COLOR_TYPE_RGB;
    p.bitDepth = bps;
  }
  p.alpha = MaskHasTransparency(AlphaMask, p.work->Width(), p.work->Height());
  if (p.colorType == PNG_COLOR_TYPE_RGB) {
    if (p.alpha) p.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    return;
  }
  // Palette output: at most 2^depth entries (8-bit indices for 16 bits).
  const int32_t depth = std::min(bps, 8), entries = 1 << depth;
  p.bitDepth = depth;
  if (p.alpha) {
    // Entry 0 is the transparent background, the colours follow it.
    const int32_t ncol = std::max(entries - 1, 1);
    p.quantPalette.assign(256, TRGB{0, 0, 0});
    p.quantizer = std::make_unique<TIEQuantizer>(p.work, std::span<TRGB>(p.quantPalette), ncol);
    const TRGB bg = IOParams.PNG_Background();
    p.palette.push_back(png_color{bg.r, bg.g, bg.b});
    for (int32_t i = 0; i < ncol; ++i)
      p.palette.push_back(png_color{p.quantPalette[i].r, p.quantPalette[i].g, p.quantPalette[i].b});
    p.transparentZero = true;
    return;
  }
  p.quantPalette.assign(256, TRGB{0, 0, 0});
  p.quantizer = std::make_unique<TIEQuantizer>(p.work, std::span<TRGB>(p.quantPalette), entries);
  if (p.quantizer->GrayScale() || wf == ie8g || wf == ie16g) {
    // Grey levels of the depth asked (16 bits stay 16 for grey).
    p.colorType = PNG_COLOR_TYPE_GRAY;
    p.bitDepth = bps;
    return;
  }
  p.palette.assign(static_cast<size_t>(entries), png_color{});
  for (int32_t i = 0; i < entries; ++i)
    p.palette[i] = png_color{p.quantPalette[i].r, p.quantPalette[i].g, p.quantPalette[i].b};
}

// Index of a colour in the quantizer's palette, clamped to the palette.
uint8_t QuantIndex(const Plan& p, const TRGB& c) {
  const int32_t i = p.quantizer->GetRGBIndex(c);
  return static_cast<uint8_t>(std::clamp(i, 0, 255));
}

// Values of Bits (1, 2 or 4) bits, one a byte in Values, packed into Out
// most significant first.
void PackValues(const uint8_t* Values, int32_t Count, int32_t Bits, uint8_t* Out) {
  const int32_t perByte = 8 / Bits, mask = (1 << Bits) - 1;
  std::memset(Out, 0, static_cast<size_t>((Count + perByte - 1) / perByte));
  for (int32_t x = 0; x < Count; ++x)
    Out[x / perByte] |= static_cast<uint8_t>((Values[x] & mask) << (8 - Bits * (x % perByte + 1)));
}

// Fills one output row from working-bitmap row r (Scratch: a row of one
// byte a pixel for the packed depths).
void MakeRow(const Plan& p, TIEMask* Mask, int32_t r, uint8_t* out, std::vector<uint8_t>& Scratch) {
  TIEBitmap* w = p.work;
  const int32_t width = w->Width();
  const TIEPixelFormat wf = w->PixelFormat();
  const auto* src = static_cast<const uint8_t*>(w->GetScanLine(r));
  const auto colourAt = [&](int32_t x) -> TRGB {
    if (wf == ie8p) return w->GetPalette(src[x]);
    if (wf == ie8g) return TRGB{src[x], src[x], src[x]};
    if (wf == ie16g) {
      const auto g = static_cast<uint8_t>(reinterpret_cast<const uint16_t*>(src)[x] >> 8);
      return TRGB{g, g, g};
    }
    return reinterpret_cast<const TRGB*>(src)[x];
  };
  // Rows of 2 and 4 bits are made a byte a pixel, then packed.
  const bool packed = p.bitDepth == 2 || p.bitDepth == 4;
  uint8_t* one = packed ? Scratch.data() : out;
  switch (p.colorType) {
    case PNG_COLOR_TYPE_PALETTE:
      if (p.bitDepth == 1) {  // two colours: the 1-bit indices as they are
        std::memcpy(out, src, static_cast<size_t>((width + 7) / 8));
        return;
      } else if (p.transparentZero) {
        // One bit of transparency takes the middle: alpha below 128 is the
        // transparent entry, 128 and more are shown.
        const auto* m = static_cast<const uint8_t*>(Mask->GetScanLine(r));
        const int32_t last = static_cast<int32_t>(p.palette.size()) - 1;
        for (int32_t x = 0; x < width; ++x)
          one[x] = m[x] >= 128 ? static_cast<uint8_t>(std::min(QuantIndex(p, colourAt(x)) + 1, last)) : 0;
      } else {
        for (int32_t x = 0; x < width; ++x) one[x] = QuantIndex(p, colourAt(x));
      }
      break;
    // The bitmap holds blue, green, red; the file red, green, blue. The
    // order is turned here, while the row is copied anyway, rather than by
    // libpng in a pass of its own over every row (png_set_bgr).
    case PNG_COLOR_TYPE_RGB_ALPHA:
    case PNG_COLOR_TYPE_RGB: {
      const bool alpha = p.colorType == PNG_COLOR_TYPE_RGB_ALPHA;
      const auto* m = alpha ? static_cast<const uint8_t*>(Mask->GetScanLine(r)) : nullptr;
      const int32_t n = alpha ? 4 : 3;
      if (p.bitDepth == 16) {
        // Big-endian samples: a 48-bit picture's own, else 8-bit ones times 257.
        const auto* wide = reinterpret_cast<const uint16_t*>(src);
        for (int32_t x = 0; x < width; ++x) {
          uint16_t v[4];
          if (wf == ie48RGB) {
            v[0] = wide[3 * x], v[1] = wide[3 * x + 1], v[2] = wide[3 * x + 2];
          } else {
            v[0] = static_cast<uint16_t>(src[x * 3 + 2] * 257);
            v[1] = static_cast<uint16_t>(src[x * 3 + 1] * 257);
            v[2] = static_cast<uint16_t>(src[x * 3] * 257);
          }
          if (alpha) v[3] = static_cast<uint16_t>(m[x] * 257);
          for (int32_t k = 0; k < n; ++k) {
            out[(x * n + k) * 2] = static_cast<uint8_t>(v[k] >> 8);
            out[(x * n + k) * 2 + 1] = static_cast<uint8_t>(v[k]);
          }
        }
        return;
      }
      for (int32_t x = 0; x < width; ++x) {
        out[x * n] = src[x * 3 + 2];
        out[x * n + 1] = src[x * 3 + 1];
        out[x * n + 2] = src[x * 3];
        if (alpha) out[x * n + 3] = m[x];
      }
      return;
    }
    case PNG_COLOR_TYPE_GRAY_ALPHA: {
      const auto* m = MaskHasRows(Mask, w) ? static_cast<const uint8_t*>(Mask->GetScanLine(r)) : nullptr;
      for (int32_t x = 0; x < width; ++x) {
        const TRGB c = colourAt(x);
        const int32_t a = m != nullptr ? m[x] : 255;
        if (p.bitDepth == 16) {
          const auto v = static_cast<uint16_t>(wf == ie16g ? reinterpret_cast<const uint16_t*>(src)[x]
                                                           : LevelOf(c) * 257);
          out[4 * x] = static_cast<uint8_t>(v >> 8), out[4 * x + 1] = static_cast<uint8_t>(v);
          out[4 * x + 2] = out[4 * x + 3] = static_cast<uint8_t>(a);
        } else {
          out[2 * x] = LevelOf(c);
          out[2 * x + 1] = static_cast<uint8_t>(a);
        }
      }
      return;
    }
    default:  // grey
      if (p.bitDepth == 1) {
        std::memcpy(out, src, static_cast<size_t>((width + 7) / 8));
        return;
      } else if (p.bitDepth == 16) {
        for (int32_t x = 0; x < width; ++x) {
          uint16_t v;
          if (wf == ie16g)
            v = reinterpret_cast<const uint16_t*>(src)[x];  // the whole sample
          else if (wf == ie8g)
            v = static_cast<uint16_t>(src[x] * 257);
          else
            v = static_cast<uint16_t>(colourAt(x).r * 257);  // a grey colour: 255 gives 65535
          out[x * 2] = static_cast<uint8_t>(v >> 8);
          out[x * 2 + 1] = static_cast<uint8_t>(v);
        }
        return;
      } else {
        // The grey level itself (not a palette index), as the nearest level
        // of the depth.
        const int32_t top = (1 << p.bitDepth) - 1;
        for (int32_t x = 0; x < width; ++x) {
          int32_t level;
          if (wf == ie8g)
            level = src[x];
          else if (wf == ie16g)
            level = reinterpret_cast<const uint16_t*>(src)[x] >> 8;
          else
            level = colourAt(x).r;
          one[x] = static_cast<uint8_t>(top == 255 ? level : (level * top + 127) / 255);
        }
      }
  }
  if (packed) PackValues(one, width, p.bitDepth, out);
}

}  // namespace

void IEEncodePNG(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                 TIEMask* AlphaMask) {
  if (!IECodecWritable(Progress, Bitmap, "A PNG file")) return;
  if (!IECodecSampleSettings(Progress, IOParams, true) ||
      !IECodecSettingIn(Progress, "PNG_Filter", IOParams.PNG_Filter(), 0, ioPNG_FILTER_ALL))
    return;
  WriteStructs ws;
  ws.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, JumpOnError, IgnoreWarning);
  if (ws.png == nullptr) throw EInvalidGraphic(kCreateError);
  ws.info = png_create_info_struct(ws.png);
  if (ws.info == nullptr) throw EInvalidGraphic(kCreateError);
  png_structp png = ws.png;
  png_infop info = ws.info;
  WriteTarget target{Stream, &Progress};
  png_set_write_fn(png, &target, WriteData, Flush);

  Plan plan;
  Prepare(plan, Bitmap, IOParams, AlphaMask);
  const int32_t width = plan.work->Width();
  const int32_t height = plan.work->Height();

  std::vector<std::string> textStore;
  const int interlace = IOParams.PNG_Interlaced() ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE;
  // A background chunk only for a colour of the picture's own: the
  // record's black is what a picture without one has, never written.
  png_color_16 background{};
  const TRGB bg = IOParams.PNG_Background();
  bool writeBackground = (bg.r | bg.g | bg.b) != 0;
  if (plan.colorType == PNG_COLOR_TYPE_PALETTE) {
    if (plan.transparentZero) {
      background.index = 0;
    } else if (!plan.quantizer) {  // two colours: the background when it is one of them
      const auto it = std::find_if(plan.palette.begin(), plan.palette.end(), [&](const png_color& c) {
        return c.red == bg.r && c.green == bg.g && c.blue == bg.b;
      });
      writeBackground = writeBackground && it != plan.palette.end();
      background.index = static_cast<png_byte>(it - plan.palette.begin());
    } else {
      const int32_t i = plan.quantizer->GetRGBIndex(bg);
      writeBackground = writeBackground && i >= 0 && i < static_cast<int32_t>(plan.palette.size());
      background.index = static_cast<png_byte>(std::max(i, 0));
    }
  } else if (plan.colorType == PNG_COLOR_TYPE_GRAY || plan.colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    const int32_t g = Grey(bg);
    const int32_t top = (1 << std::min(plan.bitDepth, 8)) - 1;
    background.gray = static_cast<png_uint_16>(plan.bitDepth == 16 ? g * 257 : (g * top + 127) / 255);
  } else {
    const int32_t scale = plan.bitDepth == 16 ? 257 : 1;
    background.red = static_cast<png_uint_16>(bg.r * scale);
    background.green = static_cast<png_uint_16>(bg.g * scale);
    background.blue = static_cast<png_uint_16>(bg.b * scale);
  }
  int filters = PNG_FILTER_NONE;
  switch (IOParams.PNG_Filter()) {
    case ioPNG_FILTER_NONE: filters = PNG_FILTER_NONE; break;
    case ioPNG_FILTER_SUB: filters = PNG_FILTER_SUB; break;
    case ioPNG_FILTER_PAETH: filters = PNG_FILTER_PAETH; break;
    case ioPNG_FILTER_UP: filters = PNG_FILTER_UP; break;
    case ioPNG_FILTER_AVG: filters = PNG_FILTER_AVG; break;
    case ioPNG_FILTER_ALL: filters = PNG_ALL_FILTERS; break;
  }
  const int32_t dpiX = PixelsPerMetre(IECodecWriteDpiX(IOParams.DpiX()));
  const int32_t dpiY = PixelsPerMetre(IECodecWriteDpiY(IOParams.DpiY()));
  const int level = std::clamp(IOParams.PNG_Compression(), 0, 9);
  int passes = 1;
  int srgbIntent = -1;
  const TIEICC* profile = ProfileFor(IOParams, plan.colorType, srgbIntent);
  const bool headerOk = Guarded(png, [&] {
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), plan.bitDepth,
                 plan.colorType, interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_pHYs(png, info, static_cast<png_uint_32>(dpiX), static_cast<png_uint_32>(dpiY), PNG_RESOLUTION_METER);
    if (!plan.palette.empty()) png_set_PLTE(png, info, plan.palette.data(), static_cast<int>(plan.palette.size()));
    if (plan.transparentZero) {
      png_byte zero = 0;
      png_set_tRNS(png, info, &zero, 1, nullptr);
    }
    if (plan.transparentGrey >= 0) {
      png_color_16 transparent{};
      transparent.gray = static_cast<png_uint_16>(plan.transparentGrey);
      png_set_tRNS(png, info, nullptr, 0, &transparent);
    }
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
    if (writeBackground) png_set_bKGD(png, info, &background);
    png_set_compression_level(png, level);
    AddText(png, info, IOParams, textStore);
    if (profile != nullptr)
      png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, profile->Raw(),
                   static_cast<png_uint_32>(profile->RawLength()));
    else if (srgbIntent >= 0)
      png_set_sRGB(png, info, srgbIntent);
    png_write_info(png, info);
    passes = png_set_interlace_handling(png);
  });
  if (!headerOk) throw EInvalidGraphic(kCreateError);

  std::vector<uint8_t> row(static_cast<size_t>(width) * 8 + 8), scratch(static_cast<size_t>(width) + 8);
  TIECodecProgress progress(Progress, int64_t(height) * passes, iecpEveryUnit);
  bool stopped = false;
  for (int pass = 0; pass < passes && !stopped; ++pass) {
    for (int32_t r = 0; r < height; ++r) {
      MakeRow(plan, AlphaMask, r, row.data(), scratch);
      if (!Guarded(png, [&] { png_write_row(png, row.data()); })) throw EInvalidGraphic(kCreateError);
      if (!progress.Advance()) {
        stopped = true;
        break;
      }
    }
  }
  if (!stopped && !IECodecAborting(Progress) && !Guarded(png, [&] { png_write_end(png, info); }))
    throw EInvalidGraphic(kCreateError);
  if (stopped || IECodecAborting(Progress)) return;
  // What was written, as a reader of the file finds it.
  IOParams.SetBitsPerSample(plan.bitDepth);
  IOParams.SetSamplesPerPixel(plan.colorType == PNG_COLOR_TYPE_RGB_ALPHA    ? 4
                              : plan.colorType == PNG_COLOR_TYPE_RGB        ? 3
                              : plan.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                            : 1);
}

}  // namespace ie
