// TIEBitmap: whole-image scans (Full, all black, grey), the automatic input
// range and its application, the palette copy, the row origin, and the
// hand-off to the optional vision plug-in.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/model/bitmap_internal_p.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/visionplugin.h"
#include "platform/core/exceptions.h"

namespace ie {

using namespace bitmap_internal;

namespace {

// Trunc((v - lo) / d x Max) for a sample already clamped to the range,
// clamped to 0..Max (a fractional or reversed range must not wrap).
int32_t StretchSample(double v, int32_t lo, double d, int32_t Max) {
  // With black 50, white 200 and Max 255, a sample of 125 gives 75 / 150 x 255 = 127.5, stored as
  // 127.
  const double t = std::trunc((v - lo) / d * Max);
  // Written as a negated test so that a NaN also ends here; converting one to an integer is
  // undefined.
  if (!(t > 0)) return 0;
  // Tested before the cast because lo is truncated but d is not: black 0.5 and white 1 give lo 0
  // and d 0.5, so a sample of 1 yields 510.
  if (t >= Max) return Max;
  return static_cast<int32_t>(t);
}

}  // namespace

// ---------------------------------------------------------------------------
// Scans

namespace {

// Whether every pixel byte (row padding excluded) of Bitmap is Value.
bool AllPixelBytesAre(TIEBitmap* Bitmap, uint8_t Value) {
  AccessScope scope(Bitmap, TIEDataAccess{iedRead});
  // Aligning to 8 bits yields the bytes that hold pixels: 15 for five 24-bit pixels.
  const int64_t n = IEBitmapRowLen(Bitmap->Width(), Bitmap->BitCount(), 8);
  for (int32_t y = 0; y < Bitmap->Height(); ++y) {
    const auto* row = static_cast<const uint8_t*>(Bitmap->GetScanLine(y));
    if (!row) continue;
    for (int64_t i = 0; i < n; ++i)
      if (row[i] != Value) return false;
  }
  // An image without rows gets here too, so it passes for any Value.
  return true;
}

}  // namespace

void TIEBitmap::SyncFull() { fFull = AllPixelBytesAre(this, 255); }

bool TIEBitmap::IsAllBlack() { return AllPixelBytesAre(this, 0); }

bool TIEBitmap::IsGrayScale() {
  AccessScope scope(this, TIEDataAccess{iedRead});
  switch (fPixelFormat) {
    case ie8p:
      // The palette alone decides: one coloured entry makes the answer false even if no pixel uses
      // it, and an empty palette counts as grey.
      for (int32_t i = 0; i < fRGBPaletteLen && fRGBPalette; ++i) {
        const TRGB& c = fRGBPalette[static_cast<size_t>(i)];
        if (c.r != c.g || c.g != c.b) return false;
      }
      return true;
    case ie24RGB:
    case ie32RGB: {
      // The fourth byte of an ie32RGB pixel is stepped over, never compared.
      const int64_t step = fPixelFormat == ie24RGB ? 3 : 4;
      for (int32_t y = 0; y < fHeight; ++y) {
        const auto* row = static_cast<const uint8_t*>(GetScanLine(y));
        if (!row) continue;
        for (int32_t x = 0; x < fWidth; ++x) {
          const uint8_t* p = row + x * step;
          if (p[0] != p[1] || p[1] != p[2]) return false;
        }
      }
      return true;
    }
    case ie48RGB:
      for (int32_t y = 0; y < fHeight; ++y) {
        const auto* row = static_cast<const uint8_t*>(GetScanLine(y));
        if (!row) continue;
        for (int32_t x = 0; x < fWidth; ++x) {
          const TRGB48 c = LoadAt<TRGB48>(row + static_cast<int64_t>(x) * 6);
          if (c.r != c.g || c.g != c.b) return false;
        }
      }
      return true;
    default: return true;
  }
}

// Sets fBlackValue and fWhiteValue to the smallest and largest sample found and leaves the pixels
// alone; StretchValues then applies that range. Formats not listed keep the range they had.
void TIEBitmap::AutoCalcBWValues() {
  double lo, hi;
  int64_t samples;  // per row
  switch (fPixelFormat) {
    case ie8g:
      // The limits start crossed, so the first samples read pull both into place.
      lo = 255;
      hi = -255;
      samples = fWidth;
      break;
    case ie16g:
      lo = 65535;
      hi = -65535;
      samples = fWidth;
      break;
    case ie24RGB:
      lo = 255;
      hi = -255;
      // The three channels share one range, so a later stretch treats them alike.
      samples = static_cast<int64_t>(fWidth) * 3;
      break;
    case ie32f:
      lo = 100000000;
      hi = -100000000;
      samples = fWidth;
      break;
    default: return;
  }
  AccessScope scope(this, TIEDataAccess{iedRead});
  for (int32_t y = 0; y < fHeight; ++y) {
    const auto* row = static_cast<const uint8_t*>(GetScanLine(y));
    if (!row) continue;
    for (int64_t i = 0; i < samples; ++i) {
      double v;
      switch (fPixelFormat) {
        case ie16g: v = LoadAt<uint16_t>(row + i * 2); break;
        case ie32f: v = LoadAt<float>(row + i * 4); break;
        default: v = row[i]; break;
      }
      // Two separate tests, because a single sample may have to set both limits. A NaN fails both
      // and is ignored.
      if (v > hi) hi = v;
      if (v < lo) lo = v;
    }
  }
  fBlackValue = lo;
  fWhiteValue = hi;
}

// Spreads the range fBlackValue..fWhiteValue over the whole span of the format (0..1 for ie32f),
// changing the pixels in place, then clears the range.
void TIEBitmap::StretchValues() {
  const double d = fWhiteValue - fBlackValue;
  // Covers an unset range (0 and 0) as well as a flat image, and keeps the divisions below from
  // dividing by zero.
  if (d == 0) return;
  // Limited to the int32 range first, since casting a double outside it is undefined.
  const int32_t lo = static_cast<int32_t>(std::clamp(std::trunc(fBlackValue), -2147483648.0, 2147483647.0));
  const int32_t hi = static_cast<int32_t>(std::clamp(std::trunc(fWhiteValue), -2147483648.0, 2147483647.0));
  auto clampTo = [&](double v) {
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return v;
  };
  switch (fPixelFormat) {
    case ie8g:
    case ie24RGB:
    case ie16g:
    case ie32f: break;
    default: fBlackValue = fWhiteValue = 0; return;
  }
  // Rows are read and written under the access already set on the bitmap, so it must allow both
  // when they come from a temporary file.
  for (int32_t y = 0; y < fHeight; ++y) {
    auto* row = static_cast<uint8_t*>(GetScanLine(y));
    if (!row) continue;
    switch (fPixelFormat) {
      case ie8g:
      case ie24RGB: {
        const int64_t n = static_cast<int64_t>(fWidth) * (fPixelFormat == ie24RGB ? 3 : 1);
        for (int64_t i = 0; i < n; ++i) row[i] = static_cast<uint8_t>(StretchSample(clampTo(row[i]), lo, d, 255));
        break;
      }
      case ie16g:
        for (int32_t x = 0; x < fWidth; ++x) {
          const double v = clampTo(LoadAt<uint16_t>(row + static_cast<int64_t>(x) * 2));
          StoreAt(row + static_cast<int64_t>(x) * 2, static_cast<uint16_t>(StretchSample(v, lo, d, 65535)));
        }
        break;
      // Only ie32f gets here. It uses the untruncated limits, as 0.25..0.75 would shrink to 0..0
      // as integers; with them a sample of 0.5 becomes 0.25 / 0.5 = 0.5.
      default:
        for (int32_t x = 0; x < fWidth; ++x) {
          double v = LoadAt<float>(row + static_cast<int64_t>(x) * 4);
          if (v < fBlackValue) v = fBlackValue;
          if (v > fWhiteValue) v = fWhiteValue;
          StoreAt(row + static_cast<int64_t>(x) * 4, static_cast<float>((v - fBlackValue) / d));
        }
        break;
    }
  }
  // Equal limits make a second call return at once, so the stretch is not applied twice.
  fBlackValue = 0;
  fWhiteValue = 0;
}

// ---------------------------------------------------------------------------
// Palette copy and origin

void TIEBitmap::CopyPaletteTo(TIEBaseBitmap* Dest) {
  auto* d = dynamic_cast<TIEBitmap*>(Dest);
  // Copying to itself must stop here, because FreePalette would destroy the source entries.
  if (!d || d == this) return;
  d->FreePalette();
  // Stands when this bitmap has no palette to give; otherwise the source's count replaces it
  // below.
  d->fPaletteUsed = 256;
  if (fRGBPaletteLen > 0 && fRGBPalette) {
    d->AllocatePalette(fRGBPaletteLen);
    std::copy_n(fRGBPalette.get(), fRGBPaletteLen, d->fRGBPalette.get());
    d->fPaletteUsed = fPaletteUsed;
    d->SyncVclPalette();
  }
}

// Reverses the order of the stored rows, then records the new origin. The early return matters: a
// repeated call with the same value would otherwise turn the rows again.
void TIEBitmap::SetOrigin(TIEBitmapOrigin Value) {
  if (Value == fOrigin) return;
  if (fRowLen > 0 && fHeight > 1) {
    std::vector<uint8_t> tmp(static_cast<size_t>(fRowLen));
    // Swaps from the outside inwards; with five rows the pairs are 0 and 4, then 1 and 3, and row
    // 2 stays.
    for (int32_t top = 0, bottom = fHeight - 1; top < bottom; ++top, --bottom) {
      auto* a = static_cast<uint8_t*>(GetRow(top));
      auto* b = static_cast<uint8_t*>(GetRow(bottom));
      if (a && b) {
        std::memcpy(tmp.data(), a, tmp.size());
        std::memcpy(a, b, tmp.size());
        std::memcpy(b, tmp.data(), tmp.size());
      }
      // Both rows are given back after each pair, so the loop holds no more than two at a time.
      FreeRow(bottom);
      FreeRow(top);
    }
  }
  fOrigin = Value;
  // The alpha channel keeps matching the picture: its rows turn with the
  // image's and it takes the same origin.
  if (fAlphaChannel) fAlphaChannel->SetOrigin(Value);
}

// ---------------------------------------------------------------------------
// Vision plug-in

namespace {

// The plug-in's library object: a table of operations whose first three are
// the reference-counting ones; the twelfth after them creates an image over
// caller memory and returns a status (0 = success).
struct VisionLibrary {
  // The order and number of the fields are the contract with the plug-in: 3 + 11 pointers put
  // CreateImage at index 14. The untyped entries only hold places here.
  struct Ops {
    void* QueryInterface;
    void* AddRef;
    void* Release;
    void* Other[11];
    int32_t (*CreateImage)(VisionLibrary* Self, int32_t Width, int32_t Height, uint32_t Depth, int32_t Channels,
                           int64_t RowBytes, void* Data, int32_t Reserved, TVEDezavoImage* Result);
  };
  const Ops* ops;
};

}  // namespace

// Returns nullptr when the plug-in is absent or the format has no mapping, and raises when the
// image cannot be created. On the way it may change this bitmap's pixel format and origin.
TVEDezavoImage TIEBitmap::GetVEDezavoImage() {
  TVEDezavoImage result = nullptr;
  if (fPixelFormat == ienull || fPixelFormat == ieVirtual) return result;
  auto* lib = reinterpret_cast<VisionLibrary*>(IEVisionLibraryInterface());
  if (!lib || !lib->ops || !lib->ops->CreateImage) return result;  // not loaded: the normal case
  uint32_t depth = 0;
  int32_t channels = 1;
  switch (fPixelFormat) {
    case ie1g:
      depth = 0xA0000001u;
      channels = 1;
      break;
    case ie8p:
      // The image is described by channels with no palette, so the bitmap itself is converted to
      // RGB and stays so.
      SetPixelFormat(ie24RGB);
      depth = 0;
      channels = 3;
      break;
    case ie8g:
      depth = 0;
      channels = 1;
      break;
    case ie16g:
      depth = 2;
      channels = 1;
      break;
    case ie24RGB:
      depth = 0;
      channels = 3;
      break;
    case ie32f:
      depth = 5;
      channels = 1;
      break;
    case ieCMYK:
      depth = 0;
      channels = 4;
      break;
    case ie48RGB:
      depth = 2;
      channels = 3;
      break;
    case ieCIELab:
      depth = 0;
      channels = 3;
      break;
    case ie32RGB:
      depth = 0;
      channels = 4;
      break;
    default: return result;
  }
  // Done before GetScanLine(0) is taken below, so that the address passed on is that of the top
  // row with the others following it.
  SetOrigin(ieboTOPLEFT);
  // The plug-in receives one address and one row length, so it can only reach rows that lie in a
  // single block.
  if (fLocation != ieMemory || fFragmentsCount > 0 || !fMemory)
    throw EInvalidOperation("The vision plug-in needs an image held in one memory block");
  // The plug-in writes the block whenever it likes: its changes are not
  // noted, so kept pictures compare the pixels (ChangesTracked).
  fUntracked = true;
  // The result refers to this bitmap's own memory, so the block must stay in place for as long as
  // the image is used.
  const int32_t status =
      lib->ops->CreateImage(lib, fWidth, fHeight, depth, channels, fRowLen, GetScanLine(0), 0, &result);
  if (status != 0)
    throw Exception("The vision plug-in could not create an image (status " + std::to_string(status) + ")");
  return result;
}

}  // namespace ie
