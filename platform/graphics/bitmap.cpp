// TBitmap: pixel storage in the device-independent layout, format changes,
// colour tables, and the BMP / packed-DIB readers and writers.
#include "platform/graphics/bitmap.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "platform/core/largeblock.h"
#include "platform/graphics/blit.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/pixelaccess_p.h"

namespace plat {

using detail::GetPixelValue;
using detail::SetPixelValue;

namespace {

// The largest pixel block we allocate (pixels beyond this are refused as an
// invalid size rather than attempted).
constexpr int64_t kMaxImageBytes = int64_t{1} << 40;

[[noreturn]] void InvalidBitmap() { throw EInvalidGraphic(msg::InvalidBitmap); }

// Entries are in blue, green, red, reserved order, as in a DIB colour table, so the second one,
// {0, 0, 128, 0}, is dark red.
const TRGBQuad kVga16[16] = {
    {0, 0, 0, 0},     {0, 0, 128, 0},     {0, 128, 0, 0},     {0, 128, 128, 0},   {128, 0, 0, 0}, {128, 0, 128, 0},
    {128, 128, 0, 0}, {192, 192, 192, 0}, {128, 128, 128, 0}, {0, 0, 255, 0},     {0, 255, 0, 0}, {0, 255, 255, 0},
    {255, 0, 0, 0},   {255, 0, 255, 0},   {255, 255, 0, 0},   {255, 255, 255, 0},
};

// For 8 bits the parts add up to exactly 16 + 216 + 24 = 256 entries. Depths above 8 get an empty
// table, which SetPixelFormat relies on to drop the old one.
std::vector<TRGBQuad> DefaultTable(int bits) {
  std::vector<TRGBQuad> t;
  if (bits == 1) {
    t = {TRGBQuad{0, 0, 0, 0}, TRGBQuad{255, 255, 255, 0}};
  } else if (bits == 4) {
    t.assign(kVga16, kVga16 + 16);
  } else if (bits == 8) {
    // The 16 standard colours, a 6 x 6 x 6 colour cube and a grey ramp.
    t.assign(kVga16, kVga16 + 16);
    // Six levels in steps of 51 reach from 0 to 255.
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b)
          t.push_back(
              TRGBQuad{static_cast<uint8_t>(b * 51), static_cast<uint8_t>(g * 51), static_cast<uint8_t>(r * 51), 0});
    // The ramp runs from 8 to 238; black and white are already among the first 16 entries.
    for (int i = 0; i < 24; ++i) {
      const auto v = static_cast<uint8_t>(8 + i * 10);
      t.push_back(TRGBQuad{v, v, v, 0});
    }
  }
  return t;
}

// The order matters: a table with white first is a valid 1-bit table but does not count as
// monochrome.
bool IsBlackWhite(const std::vector<TRGBQuad>& t) {
  return t.size() == 2 && t[0] == TRGBQuad{0, 0, 0, 0} && t[1] == TRGBQuad{255, 255, 255, 0};
}

// Assembled byte by byte, so the result depends neither on the machine's byte order nor on the
// alignment of p.
uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void PutU32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void PutU16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}

// Value of a bit-field channel scaled to 8 bits.
uint8_t Channel(uint32_t v, uint32_t mask) {
  // An empty mask has no lowest set bit, and the search below would shift past the type's width.
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  const uint32_t m = mask >> shift;
  // A mask may fill all 32 bits; stop before shifting by the type's width.
  int width = 0;
  while (width < 32 - shift && ((m >> width) & 1)) ++width;
  const uint32_t c = (v >> shift) & m;
  // A channel of 8 bits or more keeps its high bits: 1023 of a 10-bit channel becomes 1023 >> 2 =
  // 255.
  if (width >= 8) return static_cast<uint8_t>(c >> (width - 8));
  // Replicate the high bits into the low ones.
  uint32_t out = 0;
  // With 5 bits, 22 (10110) is appended twice to give 726 in 10 bits, and 726 >> 2 = 181. Full
  // intensity, 31, becomes 255 in the same way, which a plain shift to the left would miss.
  int filled = 0;
  while (filled < 8) {
    out = (out << width) | c;
    filled += width;
  }
  return static_cast<uint8_t>(out >> (filled - 8));
}

}  // namespace

int64_t BytesPerScanline(int64_t Width, int64_t BitCount, int64_t Alignment) {
  if (Width < 0 || BitCount <= 0 || Alignment <= 0 || BitCount > 64) throw EInvalidGraphic(msg::InvalidImageSize);
  // A 15-bit pixel occupies 16 bits. The replacement must come before the overflow test and the
  // product, which both use the stored size.
  if (BitCount == 15) BitCount = 16;
  // Dividing keeps the test itself from overflowing, and leaves room for the Alignment added when
  // rounding up.
  if (Width > (std::numeric_limits<int64_t>::max() - Alignment) / BitCount)
    throw EInvalidGraphic(msg::InvalidImageSize);
  const int64_t bits = Width * BitCount;
  // Alignment is in bits, the result in bytes: 5 pixels of 24 bits are 120 bits, rounded up to
  // 128, so a row takes 16 bytes.
  return ((bits + Alignment - 1) / Alignment) * Alignment / 8;
}

// pf15bit answers 15, not 16, because fBitCount tells the two 16-bit layouts apart by this number;
// size calculations turn it into 16. A result of 0 marks a format that SetPixelFormat refuses.
int32_t PixelFormatBits(TPixelFormat Format) {
  switch (Format) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit: return 15;
    case pf16bit: return 16;
    case pf24bit: return 24;
    case pf32bit:
    case pfDevice: return 32;
    default: return 0;
  }
}

// ---------------------------------------------------------------------------

TBitmap::TBitmap() = default;

TBitmap::TPixels TBitmap::AllocPixels(int64_t Bytes) {
  // A bitmap without area has a null block, so code that touches pixels has to test the pointer
  // and not just the sizes.
  if (Bytes <= 0) return TPixels();
  if (static_cast<uint64_t>(Bytes) > std::numeric_limits<size_t>::max()) throw EOutOfMemory(msg::OutOfMemory);
  // calloc's zero pages; large blocks (window and back buffers) aligned for
  // huge pages, so their first touch takes few page faults.
  auto* p = static_cast<uint8_t*>(ZeroedBlock(static_cast<size_t>(Bytes)));
  if (!p) throw EOutOfMemory(msg::OutOfMemory);
  // A bitmap is drawn on as a whole soon after it is made (window and back
  // buffers, a view's picture): its pages are mapped in one call rather
  // than faulted in one by one by the first drawing. Large blocks take huge
  // pages instead, a fault per 2 MB.
  if (static_cast<size_t>(Bytes) < LargeBlockMin) PrefaultForWrite(p, static_cast<size_t>(Bytes));
  return TPixels(p);
}

TBitmap::TBitmap(int32_t AWidth, int32_t AHeight, TPixelFormat AFormat) {
  // The format comes first, while there are no pixels to convert; SetSize then allocates once at
  // the final depth.
  SetPixelFormat(AFormat);
  SetSize(AWidth, AHeight);
}

TBitmap::~TBitmap() = default;

void TBitmap::SetDefaultColorTable() { fColorTable = DefaultTable(fBitCount); }

// Everything that can throw happens before the first member is assigned, so a refused size or a
// failed allocation leaves the bitmap as it was. The colour table is not touched and Changed is
// not called; both are up to the caller.
void TBitmap::Allocate(int32_t AWidth, int32_t AHeight, int32_t ABitCount, bool KeepContent) {
  if (AWidth < 0 || AHeight < 0) throw EInvalidGraphic(msg::InvalidImageSize);
  const int64_t rowLen = BytesPerScanline(AWidth, ABitCount, 32);
  // Compared by division because the product rowLen * AHeight could overflow; a height of zero is
  // excluded from the division.
  if (AHeight != 0 && rowLen > kMaxImageBytes / AHeight) throw EInvalidGraphic(msg::InvalidImageSize);
  const int64_t total = rowLen * AHeight;
  TPixels bits = AllocPixels(total);
  // A zero-sized result has no pixel block to copy into.
  if (KeepContent && fBits && bits && ABitCount == fBitCount) {
    // The picture stays anchored at its top left corner. As rows are stored bottom-up, growing
    // from 2 to 3 rows moves the top row from stored row 1 to stored row 2, and the new bottom row
    // is the zeroed one at the start of the block.
    const int32_t rows = std::min(AHeight, fHeight);
    const int32_t cols = std::min(AWidth, fWidth);
    const int bpp = ABitCount;
    // Whole bytes are copied at once. For 13 columns of 1 bit that is one byte, 8 pixels, and the
    // loop below sets pixels 8 to 12. Copying the partial byte whole would bring along bits beyond
    // the kept columns.
    const int64_t fullBytes = static_cast<int64_t>(cols) * (bpp == 15 ? 16 : bpp) / 8;
    for (int32_t r = 0; r < rows; ++r) {
      const uint8_t* src = fBits.get() + static_cast<int64_t>(fHeight - 1 - r) * fRowLength;
      uint8_t* dst = bits.get() + static_cast<int64_t>(AHeight - 1 - r) * rowLen;
      std::memcpy(dst, src, static_cast<size_t>(fullBytes));
      // Packed formats: the pixels of a last partial byte one by one.
      const int64_t done = fullBytes * 8 / (bpp == 15 ? 16 : bpp);
      for (int64_t x = done; x < cols; ++x) SetPixelValue(dst, x, bpp, GetPixelValue(src, x, bpp));
    }
  }
  fBits = std::move(bits);
  fWidth = AWidth;
  fHeight = AHeight;
  fBitCount = ABitCount;
  fRowLength = rowLen;
  fChanges.NoteAll();
}

// A null source empties the bitmap but keeps its depth, another bitmap is copied deeply, and a
// different graphic is drawn onto a fresh surface. Anything else is left to the base class.
void TBitmap::Assign(TPersistent* Source) {
  if (Source == this) return;
  if (Source == nullptr) {
    fBits.reset();
    fWidth = fHeight = 0;
    fRowLength = BytesPerScanline(0, fBitCount, 32);
    fChanges.NoteAll();
    Changed();
    return;
  }
  if (auto* b = dynamic_cast<TBitmap*>(Source)) {
    const int64_t total = b->ImageSize();
    // The copy is complete before a member changes, so running out of memory leaves the target
    // intact. The canvas is not part of what is copied.
    TPixels bits = AllocPixels(total);
    if (total > 0) std::memcpy(bits.get(), b->fBits.get(), static_cast<size_t>(total));
    fBits = std::move(bits);
    fWidth = b->fWidth;
    fHeight = b->fHeight;
    fBitCount = b->fBitCount;
    fRowLength = b->fRowLength;
    fColorTable = b->fColorTable;
    fMonochrome = b->fMonochrome;
    fHandleType = b->fHandleType;
    fTransparent = b->fTransparent;
    fTransparentColor = b->fTransparentColor;
    fTransparentMode = b->fTransparentMode;
    fChanges.NoteAll();
    Changed();
    return;
  }
  if (auto* g = dynamic_cast<TGraphic*>(Source)) {
    const int32_t w = g->Width(), h = g->Height();
    // A 24- or 32-bit target keeps its depth; the others switch to 32 bits so that the drawing is
    // not reduced to a palette.
    if (fBitCount != 32 && fBitCount != 24) SetPixelFormat(pf32bit);
    Allocate(w, h, fBitCount, false);
    if (!Empty()) {
      TCanvas* c = Canvas();
      // The new block is zeroed, which would show as black; the fill makes white the background
      // wherever the graphic draws nothing.
      c->Brush()->SetColor(clWhite);
      c->Brush()->SetStyle(bsSolid);
      c->FillRect(Rect(0, 0, w, h));
      g->Draw(c, Rect(0, 0, w, h));
    }
    fTransparent = g->Transparent();
    Changed();
    return;
  }
  TGraphic::Assign(Source);
}

void TBitmap::SetWidth(int32_t Value) { SetSize(Value, fHeight); }
void TBitmap::SetHeight(int32_t Value) { SetSize(fWidth, Value); }

void TBitmap::SetSize(int32_t AWidth, int32_t AHeight) {
  if (AWidth < 0 || AHeight < 0) throw EInvalidGraphic(msg::InvalidImageSize);
  // An equal size is not enough to return: a bitmap that has an area but no pixel block still gets
  // one here.
  if (AWidth == fWidth && AHeight == fHeight && (fBits || AWidth == 0 || AHeight == 0)) return;
  // Indexed pixels need colours to refer to. Added pixels are zero, which means entry 0 of this
  // table, or black at the depths without one.
  if (fColorTable.empty() && fBitCount <= 8) SetDefaultColorTable();
  Allocate(AWidth, AHeight, fBitCount, true);
  Changed();
}

TPixelFormat TBitmap::PixelFormat() const {
  // A device bitmap reports pfDevice whatever its depth, except a monochrome one, which reports
  // pf1bit.
  if (fHandleType == bmDDB && !(fBitCount == 1 && fMonochrome)) return pfDevice;
  switch (fBitCount) {
    case 1: return pf1bit;
    case 4: return pf4bit;
    case 8: return pf8bit;
    case 15: return pf15bit;
    case 16: return pf16bit;
    case 24: return pf24bit;
    default: return pf32bit;
  }
}

void TBitmap::SetPixelFormat(TPixelFormat Value) {
  if (Value == pfCustom || PixelFormatBits(Value) == 0) throw EInvalidGraphic(msg::InvalidPixelFormat);
  const int newBits = PixelFormatBits(Value);
  const TBitmapHandleType newType = Value == pfDevice ? bmDDB : bmDIB;
  if (newBits == fBitCount && newType == fHandleType && (newBits > 8 || !fColorTable.empty())) return;
  // With an equal depth just the handle type or a missing table changes, as between pf32bit and
  // pfDevice, which both store 32 bits. The pixels stay in place.
  if (newBits == fBitCount) {
    fHandleType = newType;
    if (newBits <= 8 && fColorTable.empty()) SetDefaultColorTable();
    Changed();
    return;
  }
  // Convert every pixel through RGB.
  TBitmap old;
  // The pixels are moved and the table is copied, so that old can still be read with its own depth
  // and colours while this bitmap is rebuilt.
  old.fBits = std::move(fBits);
  old.fWidth = fWidth;
  old.fHeight = fHeight;
  old.fBitCount = fBitCount;
  old.fRowLength = fRowLength;
  old.fColorTable = fColorTable;
  fBitCount = newBits;
  fHandleType = newType;
  // Depends on fBitCount being the new depth already: it gives the default colours up to 8 bits
  // and an empty table above.
  SetDefaultColorTable();
  fMonochrome = newBits == 1;
  fBits.reset();
  Allocate(old.fWidth, old.fHeight, newBits, false);
  if (!Empty()) {
    // Both maps are made after the two bitmaps have their final depths and tables. Each pixel goes
    // from its old value to RGB and from there to the value the new format has for that colour.
    detail::TPixelMap from(old), to(*this);
    for (int32_t y = 0; y < fHeight; ++y) {
      const uint8_t* s = old.ScanLine(y);
      uint8_t* d = ScanLine(y);
      for (int32_t x = 0; x < fWidth; ++x)
        SetPixelValue(d, x, fBitCount, to.FromRGB(from.ToRGB(GetPixelValue(s, x, old.fBitCount))));
    }
  }
  Changed();
}

uint8_t* TBitmap::ScanLine(int32_t Row) {
  if (Row < 0 || Row >= fHeight || !fBits) throw EInvalidGraphic(msg::ScanLineOutOfRange);
  // A caller of this overload may write through the pointer, so the row is noted as changed even
  // if it is just read. Code that only reads should go through a const bitmap.
  fChanges.NoteWrittenRows(Row, Row);
  // Row 0 is the top of the picture and the last row in memory: with a height of 3 it starts at 2
  // * fRowLength. The pointer is invalid once the pixels are reallocated.
  return fBits.get() + static_cast<int64_t>(fHeight - 1 - Row) * fRowLength;
}

const uint8_t* TBitmap::ScanLine(int32_t Row) const {
  if (Row < 0 || Row >= fHeight || !fBits) throw EInvalidGraphic(msg::ScanLineOutOfRange);
  return fBits.get() + static_cast<int64_t>(fHeight - 1 - Row) * fRowLength;
}

int32_t TBitmap::GetDIBColorTable(int32_t Start, int32_t Count, TRGBQuad* Colors) const {
  const int32_t n = ColorTableSize();
  // Start beyond the table, a count that is not positive or a null target copies nothing and
  // answers 0; a Count reaching past the end is cut to what is there.
  if (Start < 0 || Count <= 0 || Start >= n || !Colors) return 0;
  const int32_t c = std::min(Count, n - Start);
  std::copy_n(fColorTable.begin() + Start, c, Colors);
  return c;
}

// Writes part of the table and returns how many entries were taken: at 4 bits, Start 14 and Count
// 5 take two, since 16 is the limit. Pixel indexes stay the same, so the picture changes colour at
// once and is noted as changed throughout.
int32_t TBitmap::SetDIBColorTable(int32_t Start, int32_t Count, const TRGBQuad* Colors) {
  if (fBitCount > 8 || Start < 0 || Count <= 0 || !Colors) return 0;
  const int32_t n = 1 << fBitCount;
  // A short table is filled up with black entries first, so that the copy below stays inside it.
  if (static_cast<int32_t>(fColorTable.size()) < n) fColorTable.resize(static_cast<size_t>(n));
  if (Start >= n) return 0;
  const int32_t c = std::min(Count, n - Start);
  std::copy_n(Colors, c, fColorTable.begin() + Start);
  // Whether the bitmap is monochrome follows from its colours and has to be worked out again
  // whenever they change.
  fMonochrome = fBitCount == 1 && IsBlackWhite(fColorTable);
  fChanges.NoteAll();
  Changed();
  return c;
}

TPalette TBitmap::Palette() const {
  TPalette p;
  for (const TRGBQuad& q : fColorTable) p.Entries.push_back(TPaletteEntry{q.rgbRed, q.rgbGreen, q.rgbBlue, 0});
  return p;
}

void TBitmap::SetPalette(const TPalette& Value) {
  if (fBitCount > 8) return;
  const size_t n = size_t{1} << fBitCount;
  // The table gets its full length for the depth, whatever the palette holds: missing entries are
  // black, surplus ones are ignored.
  fColorTable.assign(n, TRGBQuad{});
  for (size_t i = 0; i < n && i < Value.Entries.size(); ++i) {
    const TPaletteEntry& e = Value.Entries[i];
    fColorTable[i] = TRGBQuad{e.peBlue, e.peGreen, e.peRed, 0};
  }
  fMonochrome = fBitCount == 1 && IsBlackWhite(fColorTable);
  fChanges.NoteAll();
  Changed();
}

int32_t TBitmap::GetPaletteEntries(int32_t Start, int32_t Count, TPaletteEntry* Entries) const {
  if (fBitCount > 8 || Start < 0 || Count <= 0 || !Entries) return 0;
  // The range comes from the depth and not from the table's length; positions the table does not
  // reach are returned as zero entries and still counted.
  const int32_t n = 1 << fBitCount;
  if (Start >= n) return 0;
  const int32_t c = std::min(Count, n - Start);
  for (int32_t i = 0; i < c; ++i) {
    const size_t k = static_cast<size_t>(Start + i);
    Entries[i] = k < fColorTable.size()
                     ? TPaletteEntry{fColorTable[k].rgbRed, fColorTable[k].rgbGreen, fColorTable[k].rgbBlue, 0}
                     : TPaletteEntry{};
  }
  return c;
}

// Turning it on forces one bit and the black and white table, so a 1-bit bitmap with other colours
// keeps its bits but is shown in black and white. Turning it off clears the flag alone; depth,
// table and pixels remain.
void TBitmap::SetMonochrome(bool Value) {
  if (Value == fMonochrome) return;
  if (Value) {
    if (fBitCount != 1) SetPixelFormat(pf1bit);
    fColorTable = DefaultTable(1);
    fMonochrome = true;
    fChanges.NoteAll();
  } else {
    fMonochrome = false;
  }
  Changed();
}

void TBitmap::SetHandleType(TBitmapHandleType Value) {
  if (Value == fHandleType) return;
  // A device bitmap that is not monochrome has 32 bits, so this goes through the pixel conversion,
  // which sets the handle type and reports the change itself. Going back to bmDIB keeps the 32
  // bits.
  if (Value == bmDDB && !(fBitCount == 1 && fMonochrome)) {
    SetPixelFormat(pfDevice);
    return;
  }
  fHandleType = Value;
  Changed();
}

void TBitmap::SetTransparent(bool Value) {
  if (Value == fTransparent) return;
  fTransparent = Value;
  Changed();
}

TColor TBitmap::TransparentColor() const {
  // The order decides: an explicitly fixed colour wins, then white for monochrome, and then the
  // colour of the bottom left pixel. A fixed mode whose colour is still clDefault is treated like
  // the automatic one.
  if (fTransparentMode == tmFixed && fTransparentColor != clDefault) return fTransparentColor;
  if (fMonochrome) return clWhite;
  if (Empty()) return clDefault;
  detail::TPixelMap map(*this);
  return static_cast<TColor>(map.ToRGB(GetPixelValue(ScanLine(fHeight - 1), 0, fBitCount)));
}

// The colour determines the mode: clDefault returns to the automatic choice, any other value fixes
// it.
void TBitmap::SetTransparentColor(TColor Value) {
  fTransparentColor = Value;
  fTransparentMode = Value == clDefault ? tmAuto : tmFixed;
  Changed();
}

void TBitmap::SetTransparentMode(TTransparentMode Value) {
  if (Value == fTransparentMode) return;
  fTransparentMode = Value;
  // Forgets the fixed colour, so switching back to tmFixed does not bring it back.
  if (Value == tmAuto) fTransparentColor = clDefault;
  Changed();
}

TCanvas* TBitmap::Canvas() {
  // Created on first use and owned by the bitmap; later calls return the same canvas.
  if (!fCanvas) fCanvas = std::make_unique<TCanvas>(this);
  return fCanvas.get();
}

void TBitmap::Draw(TCanvas* ACanvas, const TRect& Rect) {
  if (Empty() || !ACanvas) return;
  TCanvas* src = Canvas();
  // A transparent bitmap is drawn without regard to the target's CopyMode, which applies to the
  // opaque case alone.
  if (fTransparent) {
    TransparentBlt(ACanvas, Rect.Left, Rect.Top, Rect.Width(), Rect.Height(), src, 0, 0, fWidth, fHeight,
                   TransparentColor());
  } else {
    StretchBlt(ACanvas, Rect.Left, Rect.Top, Rect.Width(), Rect.Height(), src, 0, 0, fWidth, fHeight,
               ACanvas->CopyMode());
  }
}

// Depth, handle type, colour table and canvas survive; only the pixels and the size go.
void TBitmap::FreeImage() {
  fBits.reset();
  fWidth = fHeight = 0;
  fRowLength = 0;
  fChanges.NoteAll();
  Changed();
}

// Uses the given pixels in place, without a copy, so they must stay valid while attached and be
// laid out as this class stores them: bottom row first, rows padded to 32 bits. A 10-pixel row of
// 24 bits therefore has to take 32 bytes, not 30.
void TBitmap::AttachPixels(uint8_t* Bits, int32_t AWidth, int32_t AHeight, TPixelFormat AFormat) {
  if (AWidth < 0 || AHeight < 0) throw EInvalidGraphic(msg::InvalidImageSize);
  // Must come before SetPixelFormat, which would otherwise convert the old picture just to discard
  // it.
  FreeImage();
  SetPixelFormat(AFormat);  // nothing to convert
  fBits = TPixels(Bits, FreeDeleter{false});
  fWidth = AWidth;
  fHeight = AHeight;
  fRowLength = BytesPerScanline(AWidth, fBitCount, 32);
  fChanges.NoteAll();
  Changed();
}

// Compares the squared distances in red, green and blue. The strict comparison gives a tie to the
// lower index, and an empty table answers 0. In the 16-colour table, grey 120 lands on entry 8,
// grey 128, at distance 3 * 8 * 8 = 192.
int32_t TBitmap::NearestColorIndex(uint32_t Rgb) const {
  int32_t best = 0;
  int64_t bestD = std::numeric_limits<int64_t>::max();
  const int r = GetRValue(Rgb), g = GetGValue(Rgb), b = GetBValue(Rgb);
  for (size_t i = 0; i < fColorTable.size(); ++i) {
    const TRGBQuad& q = fColorTable[i];
    const int dr = q.rgbRed - r, dg = q.rgbGreen - g, db = q.rgbBlue - b;
    const int64_t d = dr * dr + dg * dg + db * db;
    if (d < bestD) {
      bestD = d;
      best = static_cast<int32_t>(i);
      if (d == 0) break;
    }
  }
  return best;
}

void TBitmap::Changed() { TGraphic::Changed(); }

// ---------------------------------------------------------------------------
// Packed DIBs and BMP files

void TBitmap::LoadFromDIB(const void* Packed, int64_t Size) { LoadFromDIBParts(Packed, Size, nullptr, -1); }

// Checks the header, the masks and the table against Size and reports where each lies. It does not
// check that the rows are there, because they may be in a separate block; the caller has to do
// that.
TDIBLayout ReadDIBLayout(const void* Info, int64_t Size) {
  const auto* p = static_cast<const uint8_t*>(Info);
  if (!p || Size < 12) InvalidBitmap();
  TDIBLayout L;
  L.HeaderSize = ReadU32(p);
  uint32_t clrUsed = 0;
  if (L.HeaderSize == 12) {
    // The core header: 16-bit unsigned sizes, always bottom-up.
    L.Width = ReadU16(p + 4);
    L.Height = ReadU16(p + 6);
    L.BitCount = ReadU16(p + 10);
    L.EntryBytes = 3;
    if (L.BitCount != 1 && L.BitCount != 4 && L.BitCount != 8 && L.BitCount != 24) InvalidBitmap();
  } else {
    // At least 40 bytes are present after this test, so the fixed fields read below lie inside the
    // data.
    if (L.HeaderSize < 40 || L.HeaderSize > Size) InvalidBitmap();
    L.Width = static_cast<int32_t>(ReadU32(p + 4));
    const int32_t h = static_cast<int32_t>(ReadU32(p + 8));
    L.BitCount = ReadU16(p + 14);
    L.Compression = ReadU32(p + 16);
    clrUsed = ReadU32(p + 32);
    // The smallest 32-bit number has no positive counterpart, so it is refused before the height
    // is negated.
    if (L.Width < 0 || h == std::numeric_limits<int32_t>::min()) InvalidBitmap();
    // The sign of the height holds the row order: -100 means 100 rows stored from the top down.
    L.TopDown = h < 0;
    L.Height = L.TopDown ? -h : h;
    const uint16_t bc = L.BitCount;
    if (bc != 1 && bc != 4 && bc != 8 && bc != 16 && bc != 24 && bc != 32) InvalidBitmap();
    const bool fits = L.Compression == BI_RGB || (L.Compression == BI_BITFIELDS && (bc == 16 || bc == 32)) ||
                      (L.Compression == BI_RLE8 && bc == 8) || (L.Compression == BI_RLE4 && bc == 4);
    if (!fits) InvalidBitmap();
    // Run-length rows go bottom-up only.
    if (L.TopDown && (L.Compression == BI_RLE8 || L.Compression == BI_RLE4)) InvalidBitmap();
  }
  int64_t pos = L.HeaderSize;
  if (L.Compression == BI_BITFIELDS) {
    // The masks are part of a longer header, or follow the 40-byte one.
    const int64_t at = L.HeaderSize >= 52 ? 40 : pos;
    if (Size - at < 12) InvalidBitmap();
    for (int i = 0; i < 3; ++i) L.Masks[i] = ReadU32(p + at + 4 * i);
    // Masks after a 40-byte header push the table to offset 52; in a longer header they are
    // already included in its size.
    if (L.HeaderSize < 52) pos += 12;
  } else if (L.BitCount == 16) {
    // Without explicit masks, 16 bits mean five bits per channel with the top bit unused.
    L.Masks[0] = 0x7C00;
    L.Masks[1] = 0x03E0;
    L.Masks[2] = 0x001F;
  } else if (L.BitCount == 32) {
    L.Masks[0] = 0xFF0000;
    L.Masks[1] = 0xFF00;
    L.Masks[2] = 0xFF;
  }
  L.TableOffset = pos;
  if (L.BitCount <= 8) {
    const uint32_t maxColors = 1u << L.BitCount;
    // Zero stands for a full table, and a count too large for the depth is treated the same way.
    // With 4 bits and 10 colours used, the table after a 40-byte header ends at 40 + 10 * 4 = 80,
    // where packed rows begin.
    L.TableEntries = (clrUsed == 0 || clrUsed > maxColors) ? maxColors : clrUsed;
    // The remaining bytes are divided, not the entries multiplied; a table that is cut off refuses
    // the whole picture.
    if ((Size - pos) / L.EntryBytes < static_cast<int64_t>(L.TableEntries)) InvalidBitmap();
  } else if (clrUsed > 0 && clrUsed <= 256 && Size - pos >= static_cast<int64_t>(clrUsed) * 4) {
    L.TableEntries = clrUsed;  // an optional table of a true-colour DIB
  }
  L.InfoSize = pos + static_cast<int64_t>(L.TableEntries) * L.EntryBytes;
  return L;
}

// Hands rows to Sink from the bottom of the picture upwards, numbered from 0, one byte per pixel
// even for 4-bit data. The row buffer is reused, so Sink must copy what it wants to keep. Sink
// stops the decoding by returning false; that row is included in the returned count. Rows above
// the last position are not handed over.
int32_t DecodeRunLengthDIB(const void* Data, int64_t Size, bool Four, int32_t Width, int32_t Height,
                           const TRunLengthRowSink& Sink, bool* DataEnded) {
  if (DataEnded) *DataEnded = false;
  if (Width <= 0 || Height <= 0) return 0;
  const auto* src = static_cast<const uint8_t*>(Data);
  // Missing data is treated as empty data: one blank row is still handed over.
  if (!src) Size = 0;
  // The current row's indexes; Dirty bytes of it were written since it was
  // last handed over.
  std::vector<uint8_t> row(static_cast<size_t>(Width), 0);
  int64_t dirty = 0;
  int32_t y = 0, delivered = 0;
  int64_t x = 0, i = 0;
  auto handOver = [&] {
    ++delivered;
    const bool more = Sink(y, row.data());
    // Clearing just the written part is enough to make the next row blank, and keeps pictures with
    // many empty rows cheap.
    std::fill_n(row.begin(), dirty, uint8_t{0});
    dirty = 0;
    return more;
  };
  auto put = [&](int64_t at, uint8_t v) {
    if (at >= Width) return;  // past the row's end
    row[static_cast<size_t>(at)] = v;
    dirty = std::max(dirty, at + 1);
  };
  // The high half comes first: a run with code 0x3A produces 3, 10, 3, 10 and so on.
  auto nibble = [](uint8_t b, int64_t k) { return static_cast<uint8_t>((k & 1) ? b & 0x0F : b >> 4); };
  // Whether a code ended decoding (the end of the picture, a delta out of
  // it) rather than the end of the data.
  bool dataEnded = false, byCode = false;
  while (!dataEnded && Size - i >= 2) {
    const uint8_t count = src[i], code = src[i + 1];
    i += 2;
    if (count > 0) {
      // The run is cut at the row's end, but x moves on by the full count; max keeps the length
      // from going negative once x is past the end.
      const int64_t n = std::min<int64_t>(count, std::max<int64_t>(0, Width - x));
      for (int64_t k = 0; k < n; ++k) put(x + k, Four ? nibble(code, k) : code);
      x += count;
    } else if (code == 0) {  // end of line
      // The finished row is delivered before y moves on. Ending the last row returns at once, so a
      // missing end of picture code is no error and the row is not delivered again below.
      if (!handOver() || ++y >= Height) return delivered;
      x = 0;
    } else if (code == 1) {  // end of picture
      byCode = true;
      break;
    } else if (code == 2) {  // delta
      // A delta without its two bytes counts as data that ran out, because byCode stays false.
      if (Size - i < 2) break;
      const int64_t nx = x + src[i], ny = int64_t{y} + src[i + 1];
      i += 2;
      // A column equal to Width is still accepted, as the position behind a full row; a row beyond
      // the picture ends it.
      if (nx > Width || ny >= Height) {
        byCode = true;
        break;
      }
      // The row being left and the ones skipped are handed over too, so Sink sees no gap in the
      // numbers. A delta with no rows hands over nothing and keeps what the current row holds.
      for (; y < ny; ++y)
        if (!handOver()) return delivered;
      x = nx;
    } else {  // absolute run of code pixels, padded to 16 bits
      // Five 4-bit pixels take (5 + 1) / 2 = 3 bytes and one byte of padding, so i moves on by 4;
      // three 8-bit pixels also move it by 4.
      const int64_t bytes = Four ? (code + 1) / 2 : code;
      for (int64_t k = 0; k < code; ++k) {
        const int64_t at = i + (Four ? k / 2 : k);
        // The pixels that are present are kept, and the flag ends the outer loop as well.
        if (at >= Size) {  // the data ends inside the run
          dataEnded = true;
          break;
        }
        put(x + k, Four ? nibble(src[at], k) : src[at]);
      }
      x += code;
      i += bytes + (bytes & 1);
    }
  }
  // The data ran out before the picture did: unless the codes had reached
  // the end of the last row (a writer that leaves out the final end of
  // picture), the row the position is in, and every row after it, is cut.
  if (DataEnded) *DataEnded = !byCode && !(y == Height - 1 && x >= Width && !dataEnded);
  handOver();  // the row the position is in
  return delivered;
}

namespace {

// Run-length data can describe a large picture in a few bytes (an end of
// line or of picture leaves the rest blank; a run of two bytes fills 255
// pixels); past this size the data must hold at least one byte for every
// kMaxRunLengthRatio bytes of pixels, so that a few bytes never cost
// hundreds of megabytes and a second before a pixel is decoded.
constexpr int64_t kMaxUnbackedRunLengthBytes = int64_t{1} << 24;
// A picture of 8192 x 8192 pixels with 8 bits takes 67108864 bytes, above the threshold, and needs
// 67108864 / 256 = 262144 bytes of run-length data to be accepted.
constexpr int64_t kMaxRunLengthRatio = 256;

}  // namespace

// Decodes into a temporary bitmap and takes its pixels over at the very end, so malformed data or
// a failed allocation leaves the current picture unchanged. With Bits null the rows are expected
// in Info, right after the table.
void TBitmap::LoadFromDIBParts(const void* Info, int64_t Size, const void* Bits, int64_t BitsSize) {
  const TDIBLayout L = ReadDIBLayout(Info, Size);
  const auto* p = static_cast<const uint8_t*>(Info);
  const int32_t w = L.Width, h = L.Height;
  const uint16_t bitCount = L.BitCount;
  const uint32_t* masks = L.Masks;
  std::vector<TRGBQuad> table;
  if (bitCount <= 8) {
    // Sized for the depth rather than for the entries in the data, so that an index beyond the
    // stored table finds black and not memory outside it.
    table.resize(size_t{1} << bitCount);
    for (uint32_t i = 0; i < L.TableEntries; ++i) {
      const uint8_t* q = p + L.TableOffset + static_cast<int64_t>(i) * L.EntryBytes;
      table[i] = TRGBQuad{q[0], q[1], q[2], 0};
    }
  }
  // The rows follow the table in a packed DIB, or come separately.
  const uint8_t* bits = Bits ? static_cast<const uint8_t*>(Bits) : p + L.InfoSize;
  const int64_t bitsAvail = Bits ? BitsSize : Size - L.InfoSize;
  if (bitsAvail < 0) InvalidBitmap();

  if (L.Compression == BI_RLE8 || L.Compression == BI_RLE4) {
    const int64_t rowLen = BytesPerScanline(w, bitCount, 32);
    if (h != 0 && rowLen > kMaxImageBytes / h) InvalidBitmap();
    const int64_t total = rowLen * h;
    // Has to come before Allocate, since the point is to refuse before the memory is claimed.
    if (total > kMaxUnbackedRunLengthBytes && total / kMaxRunLengthRatio > bitsAvail) InvalidBitmap();
    TBitmap tmp;
    // Depth and table are set directly, which avoids building a default table that would be
    // replaced at once.
    tmp.fBitCount = bitCount;
    tmp.fColorTable = table;
    tmp.Allocate(w, h, bitCount, false);
    const bool four = L.Compression == BI_RLE4;
    // Rows the decoder never delivers keep the zeros of the new block and show colour 0, so
    // truncated run-length data still loads as a partial picture.
    DecodeRunLengthDIB(bits, bitsAvail, four, w, h, [&](int32_t n, const uint8_t* indexes) {
      uint8_t* r = tmp.ScanLine(h - 1 - n);  // stored bottom-up
      if (!four) {
        std::memcpy(r, indexes, static_cast<size_t>(w));
      } else {
        // Packs two indexes into a byte: 1, 2, 3 become 0x12 and 0x30, with zero filling the
        // missing partner of an odd width.
        for (int32_t x = 0; x < w; x += 2)
          r[x / 2] = static_cast<uint8_t>((indexes[x] << 4) | (x + 1 < w ? indexes[x + 1] : 0));
      }
      return true;
    });
    AdoptPixels(tmp);
    return;
  }

  const int64_t srcRow = BytesPerScanline(w, bitCount, 32);
  // Unlike run-length data, plain rows must be complete: one missing byte refuses the picture. The
  // division avoids an overflow of srcRow * h.
  if (h != 0 && srcRow > bitsAvail / h) InvalidBitmap();

  // Pick our format: identical layouts are copied, other bit fields converted.
  int ourBits = bitCount;
  bool direct = true;
  if (bitCount == 16) {
    if (masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x1F)
      ourBits = 15;
    else if (masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x1F)
      ourBits = 16;
    else {
      // Masks without a matching format of ours, such as four bits per channel, are expanded to 32
      // bits, with each channel scaled to 8.
      ourBits = 32;
      direct = false;
    }
  } else if (bitCount == 32 && !(masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF)) {
    direct = false;
  }
  TBitmap tmp;
  tmp.fBitCount = ourBits;
  tmp.fColorTable = table;
  tmp.Allocate(w, h, ourBits, false);
  for (int32_t y = 0; y < h; ++y) {
    // y counts from the top for the target; the source row depends on the stored order. For 3
    // bottom-up rows, y = 0 reads source row 2.
    const uint8_t* s = bits + static_cast<int64_t>(L.TopDown ? y : h - 1 - y) * srcRow;
    uint8_t* d = tmp.ScanLine(y);
    if (direct) {
      std::memcpy(d, s, static_cast<size_t>(std::min(srcRow, tmp.fRowLength)));
      if (ourBits == 32)
        for (int32_t x = 0; x < w; ++x) d[x * 4 + 3] = s[x * 4 + 3];
    } else {
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t v = bitCount == 16 ? ReadU16(s + x * 2) : ReadU32(s + x * 4);
        // Our 32-bit pixels are blue, green, red in memory, while the masks are listed red first,
        // hence the reversed indexes.
        d[x * 4] = Channel(v, masks[2]);
        d[x * 4 + 1] = Channel(v, masks[1]);
        d[x * 4 + 2] = Channel(v, masks[0]);
        d[x * 4 + 3] = 0;
      }
    }
  }
  AdoptPixels(tmp);
}

// Takes the pixels and table out of Loaded, which must not be used as a picture afterwards. The
// transparency settings and the canvas of this bitmap are kept, and listeners are notified once,
// after everything is consistent.
void TBitmap::AdoptPixels(TBitmap& Loaded) {
  fBits = std::move(Loaded.fBits);
  fWidth = Loaded.fWidth;
  fHeight = Loaded.fHeight;
  fBitCount = Loaded.fBitCount;
  fRowLength = Loaded.fRowLength;
  fColorTable = std::move(Loaded.fColorTable);
  fMonochrome = fBitCount == 1 && IsBlackWhite(fColorTable);
  fHandleType = bmDIB;
  fChanges.NoteAll();
  Changed();
}

std::vector<uint8_t> TBitmap::SaveToDIB() const {
  std::vector<uint8_t> out;
  // A 15-bit bitmap is written as plain 16 bits, whose default masks are 5-5-5. The 5-6-5 layout
  // has to state its masks, or a reader would take it for the former; LoadFromDIBParts tells them
  // apart in the same way.
  const int bits = fBitCount == 15 ? 16 : fBitCount;
  const bool fields = fBitCount == 16;
  const uint32_t tableCount = fBitCount <= 8 ? (1u << fBitCount) : 0;
  // For 100 x 50 pixels of 8 bits this is 40 + 1024 + 5000 = 6064 bytes, as 100-byte rows need no
  // padding.
  out.reserve(static_cast<size_t>(40 + tableCount * 4 + (fields ? 12 : 0) + ImageSize()));
  PutU32(out, 40);
  PutU32(out, static_cast<uint32_t>(fWidth));
  // The height is positive, which declares bottom-up rows: the order of our own block, so the
  // pixels can be appended as they are.
  PutU32(out, static_cast<uint32_t>(fHeight));
  PutU16(out, 1);
  PutU16(out, static_cast<uint16_t>(bits));
  PutU32(out, fields ? BI_BITFIELDS : BI_RGB);
  PutU32(out, static_cast<uint32_t>(ImageSize()));
  PutU32(out, 3780);  // 96 pixels per inch
  PutU32(out, 3780);
  PutU32(out, tableCount);
  PutU32(out, 0);
  if (fields) {
    PutU32(out, 0xF800);
    PutU32(out, 0x07E0);
    PutU32(out, 0x001F);
  }
  for (uint32_t i = 0; i < tableCount; ++i) {
    // The header announces a full table, so a shorter one is completed with black; otherwise a
    // reader would look for the pixels too late.
    const TRGBQuad q = i < fColorTable.size() ? fColorTable[i] : TRGBQuad{};
    out.push_back(q.rgbBlue);
    out.push_back(q.rgbGreen);
    out.push_back(q.rgbRed);
    out.push_back(0);
  }
  if (fBits) out.insert(out.end(), fBits.get(), fBits.get() + ImageSize());
  return out;
}

void TBitmap::LoadFromStream(TStream& Stream) {
  uint8_t fh[14];
  if (Stream.Read(fh, 14) != 14 || fh[0] != 'B' || fh[1] != 'M') InvalidBitmap();
  const uint32_t offBits = ReadU32(fh + 10);
  const int64_t start = Stream.Position();
  // The rest of the stream is taken as belonging to the bitmap and is consumed, whatever size the
  // file header names.
  const int64_t avail = Stream.Size() - start;
  if (avail < 12 || avail > kMaxImageBytes) InvalidBitmap();
  std::vector<uint8_t> dib(static_cast<size_t>(avail));
  Stream.ReadBuffer(dib.data(), avail);
  // The rows begin where the file header says: a writer may leave a gap, or
  // an optional colour table, between the header and them.
  const TDIBLayout L = ReadDIBLayout(dib.data(), avail);
  // The header's offset counts from the start of the file, the buffer starts 14 bytes later: 1078
  // for an 8-bit file gives 1064 = 40 + 1024.
  const int64_t rows = static_cast<int64_t>(offBits) - 14;
  // An offset that points into the header or past the data is ignored, and the rows are then
  // looked for right after the table.
  if (rows >= L.TableOffset && rows <= avail)
    LoadFromDIBParts(dib.data(), avail, dib.data() + rows, avail - rows);
  else
    LoadFromDIB(dib.data(), avail);
}

void TBitmap::SaveToStream(TStream& Stream) {
  const std::vector<uint8_t> dib = SaveToDIB();
  const int bits = fBitCount == 15 ? 16 : fBitCount;
  // Must match what SaveToDIB puts between header and rows: 4 << 8 = 1024 bytes of table at 8
  // bits, 12 bytes of masks at 16. A 1-bit file has its rows at 14 + 40 + 8 = 62.
  const uint32_t tableBytes = (fBitCount <= 8 ? (4u << bits) : 0) + (fBitCount == 16 ? 12 : 0);
  std::vector<uint8_t> fh;
  fh.push_back('B');
  fh.push_back('M');
  PutU32(fh, static_cast<uint32_t>(14 + dib.size()));
  PutU32(fh, 0);
  PutU32(fh, 14 + 40 + tableBytes);
  Stream.WriteBuffer(fh.data(), static_cast<int64_t>(fh.size()));
  Stream.WriteBuffer(dib.data(), static_cast<int64_t>(dib.size()));
}

}  // namespace plat
