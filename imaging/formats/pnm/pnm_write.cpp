// The any-map writer (P4, P5, P6).
#include <memory>
#include <string>
#include <vector>

#include "imaging/formats/codecframe.h"
#include "imaging/formats/pnm/pnm.h"
#include "imaging/io/iccprofile.h"
#include "imaging/routines/convhelpers.h"

namespace ie {

namespace {

// Bitmap itself when it has the format, else a converted private copy held
// by Owned.
TIEBitmap* InFormat(TIEBitmap* Bitmap, TIEPixelFormat Format, std::unique_ptr<TIEBitmap>& Owned) {
  if (Bitmap->PixelFormat() == Format) return Bitmap;
  if (Bitmap->PixelFormat() == ie16g && Format != ie48RGB) {
    // 16-bit grey by its samples' high bytes (not stretched to a display
    // range), then as 8-bit grey converts.
    auto grey = std::make_unique<TIEBitmap>();
    if (!grey->Allocate(Bitmap->Width(), Bitmap->Height(), ie8g)) return nullptr;
    for (int32_t y = 0; y < Bitmap->Height(); ++y) {
      const auto* s = static_cast<const uint16_t*>(Bitmap->ScanLine(y));
      auto* d = static_cast<uint8_t*>(grey->ScanLine(y));
      for (int32_t x = 0; x < Bitmap->Width(); ++x) d[x] = static_cast<uint8_t>(s[x] >> 8);
    }
    Owned = IECodecConvertedCopy(grey.get(), Format);
    return Owned.get();
  }
  Owned = IECodecConvertedCopy(Bitmap, Format);
  return Owned.get();
}

// What a 24-bit picture's pixels hold: how many colours (counted up to 3),
// whether they are all grey and whether black and white are all there is.
struct TShades {
  int32_t Colours = 0;
  bool Grey = true, BlackWhite = true;
};

TShades ShadesOf(TIEBitmap* Bitmap) {
  TShades s;
  TRGB seen[2];
  const int32_t width = Bitmap->Width();
  for (int32_t y = 0; y < Bitmap->Height(); ++y) {
    const auto* row = static_cast<const TRGB*>(Bitmap->ScanLine(y));
    for (int32_t x = 0; x < width; ++x) {
      const TRGB c = row[x];
      if (c.r != c.g || c.g != c.b) s.Grey = false;
      if (!(c == TRGB{0, 0, 0}) && !(c == TRGB{255, 255, 255})) s.BlackWhite = false;
      if (s.Colours < 3 && !(s.Colours > 0 && c == seen[0]) && !(s.Colours > 1 && c == seen[1])) {
        if (s.Colours < 2) seen[s.Colours] = c;
        ++s.Colours;
      }
    }
    if (!s.Grey && s.Colours > 2) break;
  }
  return s;
}

// True when every pixel of a 48-bit picture has three equal samples.
bool IsGrey48(TIEBitmap* Bitmap) {
  for (int32_t y = 0; y < Bitmap->Height(); ++y) {
    const auto* s = static_cast<const uint16_t*>(Bitmap->ScanLine(y));
    for (int64_t x = 0; x < Bitmap->Width(); ++x)
      if (s[3 * x] != s[3 * x + 1] || s[3 * x + 1] != s[3 * x + 2]) return false;
  }
  return true;
}

}  // namespace

void IEEncodePXM(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress) {
  if (!IECodecWritable(Progress, Bitmap, "A portable any-map")) return;
  if (!IECodecSampleSettings(Progress, IOParams, true)) return;
  const int32_t width = Bitmap->Width(), height = Bitmap->Height();
  std::string comments;
  TStringList* list = IOParams.PXM_Comments();
  for (int i = 0; i < list->Count(); ++i) comments += "\n# " + list->Strings(i) + "\n";
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  const int32_t bps = IOParams.BitsPerSample(), spp = IOParams.SamplesPerPixel();
  enum { kP4, kP5, kP5Wide, kP6Wide, kP6 } variant;
  if ((bps == 1 && spp == 1) || pf == ie1g) variant = kP4;
  else if (bps == 16 && spp == 1) variant = kP5Wide;
  else if (spp == 1) variant = kP5;
  else if ((bps == 16 && spp == 3) || pf == ie48RGB) variant = kP6Wide;
  else variant = kP6;
  // One sample a pixel describes a palette as well as grey or black and
  // white, and the any-map holds no palette: a picture whose colours the
  // bilevel or grey variant would lose is written in colour (and one of
  // two greys that are not black and white as grey). A bilevel request on
  // a picture of more colours is the reduction asked for.
  std::unique_ptr<TIEBitmap> owned;
  // (A 16-bit grey picture is grey as it is; a 48-bit one is grey when its
  // 16-bit samples are, and then gives them as they are.)
  if (variant == kP5Wide && pf == ie48RGB) {
    if (!IsGrey48(Bitmap)) variant = kP6Wide;
  } else if ((variant == kP4 || variant == kP5 || (variant == kP5Wide && pf != ie16g)) && pf != ie1g) {
    const TShades shades = ShadesOf(InFormat(Bitmap, ie24RGB, owned));
    if (variant == kP5 && !shades.Grey) variant = kP6;
    if (variant == kP5Wide && !shades.Grey) variant = kP6Wide;
    if (variant == kP4 && shades.Colours <= 2 && !shades.BlackWhite) variant = shades.Grey ? kP5 : kP6;
  }
  // Each variant reads rows of one format: 1-bit, 24-bit, or 48-bit and
  // 16-bit grey when the bitmap has it (16-bit grey in colour as 48-bit).
  TIEBitmap* work = Bitmap;
  if (variant == kP4) work = InFormat(Bitmap, ie1g, owned);
  else if (variant == kP6Wide && pf == ie16g) work = InFormat(Bitmap, ie48RGB, owned);
  else if (!((variant == kP6Wide || variant == kP5Wide) && pf == ie48RGB) && !(variant == kP5Wide && pf == ie16g))
    work = owned ? owned.get() : InFormat(Bitmap, ie24RGB, owned);

  const std::string size = std::to_string(width) + " " + std::to_string(height);
  std::string header;
  switch (variant) {
    case kP4: header = "P4 " + comments + size + "\n"; break;
    case kP5: header = "P5 " + comments + size + " 255\n"; break;
    case kP5Wide: header = "P5 " + comments + size + " 65535\n"; break;
    case kP6Wide: header = "P6 " + comments + size + " 65535\n"; break;
    case kP6: header = "P6 " + comments + size + " 255\n"; break;
  }
  if (!IECodecWrite(Stream, header.data(), static_cast<int64_t>(header.size()), Progress)) return;
  TIECodecProgress progress(Progress, height, iecpEveryUnit);
  std::vector<uint8_t> out(static_cast<size_t>(width) * 6 + 8);
  for (int32_t y = 0; y < height; ++y) {
    const auto* row = static_cast<const uint8_t*>(work->ScanLine(y));
    int64_t n = 0;
    switch (variant) {
      case kP4:
        n = (width + 7) / 8;
        for (int64_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(~row[i]);
        break;
      case kP5:
        n = width;
        IEConvertColorRow(row, iesfBGR, out.data(), &IOParams, width, iesfGray);
        break;
      case kP5Wide:
        n = 2 * int64_t{width};
        if (work->PixelFormat() == ie16g || work->PixelFormat() == ie48RGB) {
          // (A grey 48-bit pixel's three samples are one.)
          const auto* s = reinterpret_cast<const uint16_t*>(row);
          const int64_t step = work->PixelFormat() == ie48RGB ? 3 : 1;
          for (int64_t x = 0; x < width; ++x) {
            out[2 * x] = static_cast<uint8_t>(s[step * x] >> 8);
            out[2 * x + 1] = static_cast<uint8_t>(s[step * x]);
          }
        } else {
          // 8-bit levels widened: v x 257 is v in both bytes.
          IEConvertColorRow(row, iesfBGR, out.data() + width, &IOParams, width, iesfGray);
          for (int64_t x = 0; x < width; ++x) out[2 * x] = out[2 * x + 1] = out[width + x];
        }
        break;
      case kP6Wide:
        n = 6 * int64_t{width};
        if (work->PixelFormat() == ie48RGB) {
          const auto* s = reinterpret_cast<const uint16_t*>(row);
          for (int64_t i = 0; i < 3 * int64_t{width}; ++i) {
            out[2 * i] = static_cast<uint8_t>(s[i] >> 8);
            out[2 * i + 1] = static_cast<uint8_t>(s[i]);
          }
        } else {
          // v x 257 is v in both bytes.
          for (int64_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) out[6 * x + 2 * c] = out[6 * x + 2 * c + 1] = row[3 * x + 2 - c];
        }
        break;
      case kP6:
        n = 3 * int64_t{width};
        for (int64_t x = 0; x < width; ++x) {
          out[3 * x] = row[3 * x + 2];
          out[3 * x + 1] = row[3 * x + 1];
          out[3 * x + 2] = row[3 * x];
        }
        break;
    }
    if (!IECodecWrite(Stream, out.data(), n, Progress)) return;
    if (!progress.Advance()) return;
  }
  // What was written, as a reader of the file finds it.
  IOParams.SetBitsPerSample(variant == kP4 ? 1 : variant == kP5Wide || variant == kP6Wide ? 16 : 8);
  IOParams.SetSamplesPerPixel(variant == kP6 || variant == kP6Wide ? 3 : 1);
}

}  // namespace ie
