// TIEBitmap: single pixels of every format, the palette, Fill and FillRect,
// and the platform canvas.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "imaging/model/bevel_p.h"
#include "imaging/model/bitmap_internal_p.h"
#include "imaging/model/bitmapaccess.h"
#include "imaging/model/iebitmap.h"
#include "imaging/routines/pixelhelpers.h"
#include "platform/core/exceptions.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/blit.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/graphicsobjects.h"

namespace ie {

using namespace bitmap_internal;

namespace {

// Trunc(Value) kept as its low 32 bits, as a 32-bit integer receives it (so
// a system colour value passed as a double keeps its top byte). NaN gives 0;
// values beyond 64 bits saturate first.
int32_t TruncLow32(double Value) {
  // NaN has to be caught first: both comparisons below are false for it, and it would reach a cast
  // whose result is undefined.
  if (std::isnan(Value)) return 0;
  const double t = std::trunc(Value);
  int64_t i;
  // The constant is 2 to the power 63, the first double above the int64_t range. Casting a value
  // at or beyond it would be undefined, so the ends are handled by comparison.
  if (t >= 9.2233720368547758e18)
    i = std::numeric_limits<int64_t>::max();
  else if (t <= -9.2233720368547758e18)
    i = std::numeric_limits<int64_t>::min();
  else
    i = static_cast<int64_t>(t);
  // Going through the unsigned types keeps the bit pattern. 4278190085.0, which is 0xFF000005,
  // comes out as -16777211 with the same 32 bits.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(i)));
}

// White is the full value of the colour formats, so this test decides fFull in the 24-bit setter
// and in the colour cases of Fill.
bool IsWhite(const TRGB& c) { return c.r == 255 && c.g == 255 && c.b == 255; }

// A row read by a pixel getter: taken with read access, so that reading
// counts as no change (ChangesSince).
const uint8_t* ReadRow(TIEBitmap* b, int32_t y) {
  // A file-backed bitmap holds one row at a time, so a caller has to take its value out of the row
  // before it asks for another one.
  AccessScope read(b, TIEDataAccess{iedRead});
  return static_cast<const uint8_t*>(b->GetScanLine(y));
}

}  // namespace

// ---------------------------------------------------------------------------
// Typed accessors

bool TIEBitmap::GetPixels_ie1g(int32_t x, int32_t y) { return IEGetBit(ReadRow(this, y), x); }
// Like the other typed setters, this neither checks x and y nor tests the pixel format; the caller
// answers for both. A setter may lower fFull but does not raise it, since one full pixel says
// nothing about the others.
void TIEBitmap::SetPixels_ie1g(int32_t x, int32_t y, bool Value) {
  IESetBit(GetScanLine(y), x, Value);
  if (!Value) fFull = false;
}

// Returns the raw byte, so it serves palette indexes, grey levels and alpha values alike.
// GetPixels and GetAlpha give it its meaning.
uint8_t TIEBitmap::GetPixels_ie8(int32_t x, int32_t y) { return ReadRow(this, y)[x]; }
void TIEBitmap::SetPixels_ie8(int32_t x, int32_t y, uint8_t Value) {
  static_cast<uint8_t*>(GetScanLine(y))[x] = Value;
  if (Value != 255) fFull = false;
}

uint16_t TIEBitmap::GetPixels_ie16g(int32_t x, int32_t y) {
  // The sample is copied out byte by byte instead of through a typed pointer, because rows of
  // 8-bit alignment can put it at any address. The column is widened first so that the offset
  // cannot overflow.
  return LoadAt<uint16_t>(ReadRow(this, y) + static_cast<int64_t>(x) * 2);
}
void TIEBitmap::SetPixels_ie16g(int32_t x, int32_t y, uint16_t Value) {
  StoreAt(static_cast<uint8_t*>(GetScanLine(y)) + static_cast<int64_t>(x) * 2, Value);
  if (Value != 65535) fFull = false;
}

float TIEBitmap::GetPixels_ie32f(int32_t x, int32_t y) {
  return LoadAt<float>(ReadRow(this, y) + static_cast<int64_t>(x) * 4);
}
void TIEBitmap::SetPixels_ie32f(int32_t x, int32_t y, float Value) {
  StoreAt(static_cast<uint8_t*>(GetScanLine(y)) + static_cast<int64_t>(x) * 4, Value);
  // Written as a negated comparison so that NaN also counts as not full. Values above 1 count as
  // full.
  if (!(Value >= 1.0f)) fFull = false;
}

TCMYK TIEBitmap::GetPixels_ieCMYK(int32_t x, int32_t y) {
  return LoadAt<TCMYK>(ReadRow(this, y) + static_cast<int64_t>(x) * 4);
}
void TIEBitmap::SetPixels_ieCMYK(int32_t x, int32_t y, TCMYK Value) {
  StoreAt(static_cast<uint8_t*>(GetScanLine(y)) + static_cast<int64_t>(x) * 4, Value);
}

TCIELab TIEBitmap::GetPixels_ieCIELab(int32_t x, int32_t y) {
  return LoadAt<TCIELab>(ReadRow(this, y) + static_cast<int64_t>(x) * 3);
}
void TIEBitmap::SetPixels_ieCIELab(int32_t x, int32_t y, TCIELab Value) {
  StoreAt(static_cast<uint8_t*>(GetScanLine(y)) + static_cast<int64_t>(x) * 3, Value);
}

TRGB TIEBitmap::GetPixels_ie24RGB(int32_t x, int32_t y) {
  return LoadAt<TRGB>(ReadRow(this, y) + static_cast<int64_t>(x) * 3);
}
void TIEBitmap::SetPixels_ie24RGB(int32_t x, int32_t y, TRGB Value) {
  *GetPPixels_ie24RGB(x, y) = Value;
  if (!IsWhite(Value)) fFull = false;
}

TRGBA TIEBitmap::GetPixels_ie32RGB(int32_t x, int32_t y) {
  return LoadAt<TRGBA>(ReadRow(this, y) + static_cast<int64_t>(x) * 4);
}
void TIEBitmap::SetPixels_ie32RGB(int32_t x, int32_t y, TRGBA Value) {
  *GetPPixels_ie32RGB(x, y) = Value;
  // The colour alone decides: a white pixel with alpha 0 leaves fFull unchanged.
  if (Value.r != 255 || Value.g != 255 || Value.b != 255) fFull = false;
}

TRGB48 TIEBitmap::GetPixels_ie48RGB(int32_t x, int32_t y) {
  return LoadAt<TRGB48>(ReadRow(this, y) + static_cast<int64_t>(x) * 6);
}
void TIEBitmap::SetPixels_ie48RGB(int32_t x, int32_t y, TRGB48 Value) {
  *GetPPixels_ie48RGB(x, y) = Value;
  // Full means 65535 in each channel, so 65280, which GetPixels would show as 255, still clears
  // the flag.
  if (Value.r != 65535 || Value.g != 65535 || Value.b != 65535) fFull = false;
}

// Gives a writable address inside the row, obtained with the access in force. Writing through it
// does not update fFull, which is why SetPixels_ie24RGB does that itself after using it. The
// pointer is good for as long as the row stays loaded.
PRGB TIEBitmap::GetPPixels_ie24RGB(int32_t x, int32_t y) {
  return reinterpret_cast<PRGB>(static_cast<uint8_t*>(GetScanLine(y)) + static_cast<int64_t>(x) * 3);
}
PRGBA TIEBitmap::GetPPixels_ie32RGB(int32_t x, int32_t y) {
  return reinterpret_cast<PRGBA>(static_cast<uint8_t*>(GetScanLine(y)) + static_cast<int64_t>(x) * 4);
}
PRGB48 TIEBitmap::GetPPixels_ie48RGB(int32_t x, int32_t y) {
  return reinterpret_cast<PRGB48>(static_cast<uint8_t*>(GetScanLine(y)) + static_cast<int64_t>(x) * 6);
}

// ---------------------------------------------------------------------------
// Any format

TRGB TIEBitmap::GetPixels(int32_t x, int32_t y) {
  // Each case reads through its typed getter and reduces the result to 8 bits a channel. The
  // coordinates are not checked here either.
  switch (fPixelFormat) {
    case ie1g: {
      const uint8_t v = GetPixels_ie1g(x, y) ? 255 : 0;
      return IECreateRGB(v, v, v);
    }
    case ie8p: {
      // An index past a shorter palette reads as black.
      const uint8_t i = GetPixels_ie8(x, y);
      // A missing palette is treated in the same way as one that is too short.
      if (!fRGBPalette || i >= fRGBPaletteLen) return TRGB{};
      return fRGBPalette[i];
    }
    case ie8g: {
      const uint8_t v = GetPixels_ie8(x, y);
      return IECreateRGB(v, v, v);
    }
    case ie16g: {
      // Keeps the high byte: 0x80FF reads as 0x80, or 128.
      const uint8_t v = static_cast<uint8_t>(GetPixels_ie16g(x, y) >> 8);
      return IECreateRGB(v, v, v);
    }
    case ie24RGB: return GetPixels_ie24RGB(x, y);
    case ie32f: {
      // Values outside 0..1 clamp to black or white.
      const double f = static_cast<double>(GetPixels_ie32f(x, y)) * 255.0;
      // Starts as black, so negative values and NaN, for which both tests below fail, keep 0 and
      // do not reach the cast.
      uint8_t v = 0;
      if (f >= 255.0)
        v = 255;
      else if (f > 0.0)
        v = static_cast<uint8_t>(f);
      return IECreateRGB(v, v, v);
    }
    // The conversion goes through an installed hook, and an exception is raised when none is set.
    // Reading a CMYK pixel as RGB therefore depends on that start-up step.
    case ieCMYK: return IECMYKToRGB(GetPixels_ieCMYK(x, y));
    case ie48RGB: {
      const TRGB48 c = GetPixels_ie48RGB(x, y);
      // Each channel keeps its high byte, which undoes the multiplication by 257 that SetPixels
      // makes.
      return IECreateRGB(static_cast<uint8_t>(c.r >> 8), static_cast<uint8_t>(c.g >> 8),
                         static_cast<uint8_t>(c.b >> 8));
    }
    case ieCIELab: return IECIELab2RGB(GetPixels_ieCIELab(x, y));
    case ie32RGB: {
      const TRGBA c = GetPixels_ie32RGB(x, y);
      // The fourth byte is dropped; GetPixels_ie32RGB returns it.
      return IECreateRGB(c.r, c.g, c.b);
    }
    default: return TRGB{};
  }
}

void TIEBitmap::SetPixels(int32_t x, int32_t y, TRGB Value) {
  switch (fPixelFormat) {
    // Any colour other than pure black sets the bit, so even (1, 0, 0) reads back as white.
    case ie1g: IESetBit(GetScanLine(y), x, Value.r != 0 || Value.g != 0 || Value.b != 0); break;
    case ie8g: SetPixels_ie8(x, y, static_cast<uint8_t>(IERGBToGray(Value))); break;
    // Multiplying by 257 repeats the byte in both halves: 255 gives 65535 and 128 gives 32896, or
    // 0x8080. The high byte is then the original level, so GetPixels returns the same grey.
    case ie16g: SetPixels_ie16g(x, y, static_cast<uint16_t>(IERGBToGray(Value) * 257)); break;
    case ie24RGB: SetPixels_ie24RGB(x, y, Value); break;
    // Dividing by 255.0 puts the grey level on the 0..1 scale of ie32f, so level 255 becomes
    // exactly 1.0.
    case ie32f: SetPixels_ie32f(x, y, static_cast<float>(IERGBToGray(Value) / 255.0)); break;
    case ieCMYK: SetPixels_ieCMYK(x, y, IERGBToCMYK(Value)); break;
    case ie48RGB:
      SetPixels_ie48RGB(x, y,
                        IECreateRGB48(static_cast<uint16_t>(Value.r * 257), static_cast<uint16_t>(Value.g * 257),
                                      static_cast<uint16_t>(Value.b * 257)));
      break;
    case ieCIELab: SetPixels_ieCIELab(x, y, IERGB2CIELab(Value)); break;
    // The fourth byte is set to 255 on each write, unlike in Fill and FillRect, which keep the one
    // that is there.
    case ie32RGB: SetPixels_ie32RGB(x, y, IECreateRGBA(Value.r, Value.g, Value.b, 255)); break;
    // An ie8p pixel is not changed, because no nearest palette entry is looked up. Its index is
    // set with SetPixels_ie8.
    default: break;  // ienull, ie8p, ieVirtual
  }
}

uint8_t TIEBitmap::GetAlpha(int32_t x, int32_t y) {
  // A bitmap that is itself an alpha channel holds the values in its own pixels; any other bitmap
  // goes to its separate channel.
  if (fIsAlpha) return GetPixels_ie8(x, y);
  return AlphaChannel()->GetPixels_ie8(x, y);
}

void TIEBitmap::SetAlpha(int32_t x, int32_t y, uint8_t Value) {
  if (fIsAlpha)
    SetPixels_ie8(x, y, Value);
  else
    AlphaChannel()->SetPixels_ie8(x, y, Value);
  // The setter called above cleared the flag of the bitmap that holds the alpha values. This
  // clears it on the image too, when the two are different bitmaps.
  if (Value < 255) fFull = false;
}

// ---------------------------------------------------------------------------
// Palette

PIERGBPalette TIEBitmap::PaletteBuffer() { return fRGBPalette.get(); }
int32_t TIEBitmap::PaletteLength() { return fRGBPaletteLen; }

TRGB TIEBitmap::GetPalette(int32_t index) {
  // An index out of range gives black instead of failing. CopyToTBitmap relies on this when it
  // reads 256 entries from a shorter palette.
  if (index >= 0 && index < fRGBPaletteLen && fRGBPalette) return fRGBPalette[static_cast<size_t>(index)];
  return TRGB{};
}

void TIEBitmap::SetPalette(int32_t index, TRGB Value) {
  if (index < 0 || index >= fRGBPaletteLen || !fRGBPalette) return;
  fRGBPalette[static_cast<size_t>(index)] = Value;
  // Runs after each accepted entry, so a loop over 256 entries calls it 256 times. Entries written
  // through PaletteBuffer() do not trigger it.
  SyncVclPalette();
}

// ---------------------------------------------------------------------------
// Fill

void TIEBitmap::Fill(double Value) {
  // Rows of a file are written without being read first, except for 32-bit
  // pixels, whose fourth bytes are kept.
  AccessScope scope(this, fPixelFormat == ie32RGB ? TIEDataAccess{iedRead, iedWrite} : TIEDataAccess{iedWrite});
  // Used by each format except ie32f, which takes Value itself so that its fraction is kept.
  const int32_t v = TruncLow32(Value);
  const int64_t rowLen = fRowLen;
  switch (fPixelFormat) {
    case ie1g:
    case ie8p:
    case ie8g: {
      // One-bit rows are filled with whole bytes of ones or zeros. The 8-bit formats take the low
      // byte, so 255 gives 255 but 256 gives 0.
      const uint8_t b = fPixelFormat == ie1g ? (v != 0 ? 255 : 0) : static_cast<uint8_t>(v & 0xFF);
      for (int32_t y = 0; y < fHeight; ++y)
        if (void* row = GetScanLine(y)) std::memset(row, b, static_cast<size_t>(rowLen));
      // Every pixel has just been written, so the flag can be set here as well as cleared, which
      // the single-pixel setters cannot do.
      fFull = fPixelFormat == ie1g ? v != 0 : b == 255;
      break;
    }
    case ie16g: {
      // The value is a raw 16-bit level, not a colour: 65535 is white and 255 is nearly black.
      const uint16_t w = static_cast<uint16_t>(v & 0xFFFF);
      for (int32_t y = 0; y < fHeight; ++y)
        if (auto* row = static_cast<uint8_t*>(GetScanLine(y)))
          for (int32_t x = 0; x < fWidth; ++x) StoreAt(row + static_cast<int64_t>(x) * 2, w);
      fFull = w == 65535;
      break;
    }
    case ie24RGB: {
      const TRGB c = IEColorToRGB(v);
      // One row is made once and copied to the others. It is as long as a stored row, so the
      // padding after the last pixel is written as zeros.
      std::vector<uint8_t> line(static_cast<size_t>(rowLen), 0);
      for (int32_t x = 0; x < fWidth; ++x) std::memcpy(line.data() + static_cast<int64_t>(x) * 3, &c, 3);
      for (int32_t y = 0; y < fHeight; ++y)
        if (void* row = GetScanLine(y)) std::memcpy(row, line.data(), line.size());
      fFull = IsWhite(c);
      break;
    }
    case ie32f: {
      // Not limited to 0..1: values outside are stored as given and are clamped when they are read
      // as a colour.
      const float f = static_cast<float>(Value);
      for (int32_t y = 0; y < fHeight; ++y)
        if (auto* row = static_cast<uint8_t*>(GetScanLine(y)))
          for (int32_t x = 0; x < fWidth; ++x) StoreAt(row + static_cast<int64_t>(x) * 4, f);
      fFull = Value == 1.0;
      break;
    }
    case ieCMYK: {
      const TRGB c = IEColorToRGB(v);
      // Converted once for the whole fill and before any row is touched, so a missing converter
      // raises its exception with the pixels unchanged.
      const TCMYK k = IERGBToCMYK(c);
      for (int32_t y = 0; y < fHeight; ++y)
        if (auto* row = static_cast<uint8_t*>(GetScanLine(y)))
          for (int32_t x = 0; x < fWidth; ++x) StoreAt(row + static_cast<int64_t>(x) * 4, k);
      // Fullness is judged from the RGB colour asked for, since the converted ink values depend on
      // the installed converter.
      fFull = IsWhite(c);
      break;
    }
    case ie48RGB: {
      const TRGB c = IEColorToRGB(v);
      // The factor 257 stretches 0..255 exactly onto 0..65535, so white becomes 65535 in each
      // channel.
      const TRGB48 w = IECreateRGB48(static_cast<uint16_t>(c.r * 257), static_cast<uint16_t>(c.g * 257),
                                     static_cast<uint16_t>(c.b * 257));
      for (int32_t y = 0; y < fHeight; ++y)
        if (auto* row = static_cast<uint8_t*>(GetScanLine(y)))
          for (int32_t x = 0; x < fWidth; ++x) StoreAt(row + static_cast<int64_t>(x) * 6, w);
      fFull = IsWhite(c);
      break;
    }
    case ieCIELab: {
      const TRGB c = IEColorToRGB(v);
      const TCIELab lab = IERGB2CIELab(c);
      for (int32_t y = 0; y < fHeight; ++y)
        if (auto* row = static_cast<uint8_t*>(GetScanLine(y)))
          for (int32_t x = 0; x < fWidth; ++x) StoreAt(row + static_cast<int64_t>(x) * 3, lab);
      fFull = IsWhite(c);
      break;
    }
    case ie32RGB: {
      const TRGB c = IEColorToRGB(v);
      // Three bytes are written in every four, and the row's present contents must be loaded for
      // the fourth to survive. This is why the scope above asks for read access in this format.
      for (int32_t y = 0; y < fHeight; ++y)
        if (auto* row = static_cast<uint8_t*>(GetScanLine(y)))
          for (int32_t x = 0; x < fWidth; ++x) std::memcpy(row + static_cast<int64_t>(x) * 4, &c, 3);
      fFull = IsWhite(c);
      break;
    }
    default: break;
  }
}

// Both corners are inclusive, so equal corners fill one pixel. The corners are not swapped: an x2
// below x1 or a y2 below y1 fills nothing.
void TIEBitmap::FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double Value) {
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, fWidth - 1);
  y2 = std::min(y2, fHeight - 1);
  // Also catches a rectangle wholly outside the bitmap and a bitmap of size 0, where x2 or y2 has
  // become -1.
  if (y2 < y1 || x2 < x1) return;
  const int32_t v = TruncLow32(Value);
  const TRGB c = IEColorToRGB(v);
  // Holds one pixel in its stored form, and six bytes are enough for the widest format, ie48RGB.
  // The switch fills it and sets how many of its bytes are to be written.
  uint8_t px[6] = {};
  int32_t bytes = 0;
  switch (fPixelFormat) {
    case ie8p:
    case ie8g:
      px[0] = static_cast<uint8_t>(v & 0xFF);
      bytes = 1;
      break;
    case ie16g:
      StoreAt(px, static_cast<uint16_t>(v & 0xFFFF));
      bytes = 2;
      break;
    case ie24RGB:
      std::memcpy(px, &c, 3);
      bytes = 3;
      break;
    case ie32f:
      StoreAt(px, static_cast<float>(v));
      bytes = 4;
      break;
    case ieCMYK:
      StoreAt(px, IERGBToCMYK(c));
      bytes = 4;
      break;
    case ie48RGB:
      StoreAt(px, IECreateRGB48(static_cast<uint16_t>(c.r * 257), static_cast<uint16_t>(c.g * 257),
                                static_cast<uint16_t>(c.b * 257)));
      bytes = 6;
      break;
    case ieCIELab:
      StoreAt(px, IERGB2CIELab(c));
      bytes = 3;
      break;
    case ie32RGB:
      std::memcpy(px, &c, 3);
      bytes = 3;
      break;  // the fourth byte is left
    // Leaves bytes at 0, because these pixels are set bit by bit in the row loop, where this
    // format is tested first.
    case ie1g: break;
    default: return;
  }
  // The distance between pixels equals the bytes written, except for ie32RGB, which writes three
  // bytes and steps by four.
  const int64_t stride = fPixelFormat == ie32RGB ? 4 : bytes;
  // Whole pixels (all but ie32RGB, whose fourth bytes stay): one run of
  // pixels made once and copied into every row.
  std::vector<uint8_t> run;
  // One-byte formats do not need the run, as memset fills them directly. An empty run later tells
  // the row loop to write pixel by pixel.
  if (bytes > 1 && stride == bytes) {
    // Columns 10 to 19 of a 24-bit bitmap make a run of 10 * 3 = 30 bytes, copied to offset 30 of
    // each row.
    run.resize(static_cast<size_t>(x2 - x1 + 1) * static_cast<size_t>(bytes));
    for (size_t i = 0; i < run.size(); i += static_cast<size_t>(bytes))
      std::memcpy(run.data() + i, px, static_cast<size_t>(bytes));
  }
  for (int32_t y = y1; y <= y2; ++y) {
    auto* row = static_cast<uint8_t*>(GetScanLine(y));
    if (!row) continue;
    if (fPixelFormat == ie1g) {
      // Bits are set singly, because the rectangle may begin or end inside a byte whose other
      // pixels have to stay.
      for (int32_t x = x1; x <= x2; ++x) IESetBit(row, x, v != 0);
    } else if (bytes == 1) {
      std::memset(row + x1, px[0], static_cast<size_t>(x2 - x1 + 1));
    } else if (!run.empty()) {
      std::memcpy(row + static_cast<int64_t>(x1) * bytes, run.data(), run.size());
    } else {
      // Reached by ie32RGB alone: the one-byte formats and those with a prepared run were taken
      // above.
      for (int32_t x = x1; x <= x2; ++x)
        std::memcpy(row + static_cast<int64_t>(x) * stride, px, static_cast<size_t>(bytes));
    }
  }
}

// ---------------------------------------------------------------------------
// Platform canvas

TCanvas* TIEBitmap::Canvas() {
  // Drawing needs a platform bitmap, so asking for a canvas moves the pixels into one. This
  // changes the bitmap's location and it stays that way afterwards.
  if (fLocation == ieMemory || fLocation == ieFile) SetLocation(ieTBitmap);
  // Tested again because the move is not possible for each pixel format, and the other locations
  // are not moved at all.
  if (fLocation != ieTBitmap || !fBitmap)
    throw EInvalidOperation("This image cannot be drawn on with a canvas: its pixel format has no platform bitmap");
  // Done on each request, so that the canvas follows the present origin and height.
  AdjustCanvasOrientation();
  return fBitmap->Canvas();
}

void TIEBitmap::AdjustCanvasOrientation() {
  if (!fBitmap) return;
  TCanvas* c = fBitmap->Canvas();
  if (fOrigin == ieboTOPLEFT) {
    // A world transform is accepted only in the advanced graphics mode, so the mode has to be set
    // before the transform.
    c->SetGraphicsMode(GM_ADVANCED);
    TXForm x;
    x.eM11 = 1;
    x.eM12 = 0;
    x.eM21 = 0;
    // Together with eDy this maps y to fHeight - 1 - y. In a bitmap 100 high, row 0 goes to 99 and
    // row 99 to 0, while x is unchanged.
    x.eM22 = -1;
    x.eDx = 0;
    x.eDy = static_cast<float>(fHeight - 1);
    c->SetWorldTransform(x);
  } else if (c->GraphicsMode() == GM_ADVANCED) {
    // Replaces a flip left by an earlier top-left origin. A canvas that is not in advanced mode
    // has no such transform, so its mode is left alone.
    c->SetWorldTransform(TXForm{});
  }
}

void TIEBitmap::SetCanvasCurrentAlpha(int32_t Value) {
  // The value -1 means that no canvas alpha is set. The change to an 8-bit grey platform bitmap is
  // made when leaving that state, and later calls just change the colours.
  if (fCanvasCurrentAlpha == -1) {
    SetLocation(ieTBitmap);
    if (fPixelFormat != ie8g) SetPixelFormat(ie8g);
    if (fBitmap) {
      // The grey ramp makes entry i equal to (i, i, i), so drawing with a grey of level i stores
      // the byte i, which is the alpha value.
      fBitmap->SetPixelFormat(pf8bit);
      SetGrayColorTable(*fBitmap);
      // Changing the platform format may have moved the pixel memory, so the row table is built
      // again.
      BuildBitmapScanlines();
    }
  }
  if (Value != -1 && fBitmap) {
    const int32_t g = Value & 0xFF;
    // The level is repeated in the three colour bytes: a Value of 128 gives 0x02808080. Pen and
    // brush both receive it, so outlines and fills write the same alpha.
    const TColor color = static_cast<TColor>(0x02000000 | g | (g << 8) | (g << 16));
    fBitmap->Canvas()->Pen()->SetColor(color);
    fBitmap->Canvas()->Brush()->SetColor(color);
  }
  // Storing -1 ends the state, so the next call goes through the set-up above again.
  fCanvasCurrentAlpha = Value;
}

// ---------------------------------------------------------------------------
// Unit-level drawing

void IEDraw3DFrame(TCanvas* Canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor Color1, TColor Color2) {
  bevel_detail::DrawBevel(Canvas, x1, y1, x2, y2, Color1, Color2);
}

void _DIBDrawTo(TCanvas* Canvas, const void* DIB, int64_t PackedSize, int32_t xSrc, int32_t ySrc, int32_t dxSrc,
                int32_t dySrc, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst) {
  if (!Canvas || !DIB || PackedSize <= 0) return;
  // In this mode, rows and columns left out when shrinking are dropped and not combined with their
  // neighbours. The mode stays set on the canvas afterwards.
  Canvas->SetStretchBltMode(COLORONCOLOR);
  // The destination rectangle comes first here, while this function takes the source rectangle
  // first, so the two groups of four change places.
  StretchPackedDIB(Canvas, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, DIB, PackedSize, SRCCOPY);
}

}  // namespace ie
