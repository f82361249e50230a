// Conversion helpers shared by the image model, the codecs and the
// processor: the 1-bit to 24-bit expansion table and the expanders built on
// it, the row converter between bit depths (TGA writer), the two-colour
// detector (writers that can store 1-bit images), and the byte and bit
// complements. Also the progress record that long conversions report
// through.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "imaging/model/iebitmap.h"
#include "imaging/model/pixelformats.h"
#include "platform/graphics/bitmap.h"

namespace ie {

using namespace plat;

class TIEQuantizer;

// Entry b holds the eight pixels of the 1-bit byte b, most significant bit
// first, as TRGB bytes: 255, 255, 255 for a set (white) bit, 0, 0, 0 for a
// clear one. The table is constant data, ready before any code runs.
extern const std::array<std::array<uint8_t, 24>, 256> IEExpansionTable;

// The start-up step of the processing library asks for the table; it is
// built at compile time, so there is nothing left to do.
void IEBuildExpansionTable();

// The processing unit's step in the library's start-up sequence (listed by
// libinit.cpp with the core's own steps, run by IELibraryInitialize): the expansion table,
// then the registration of the clipboard format "REDARAZ RAW FORMAT", whose
// number IERawClipboardFormat keeps (0 until the step has run), then the
// named 3x3 filter presets (IEInitFilterPresets).
void IEProcStartup();
// The unit's shut-down step: frees the filter presets.
void IEProcShutdown();
extern uint32_t IERawClipboardFormat;

// Expands Width pixels of a 1-bit row into Dest (3 x Width bytes).
void IEExpand1BitRowTo24(const uint8_t* Source, TRGB* Dest, int32_t Width);

// Dest becomes Source (ie1g) expanded to ie24RGB black and white, at
// Source's size; progress after each row with per1 = 100 / (rows + 0.5).
// Nothing happens for another source format.
void IEExpand1BitTo24(TIEBitmap* Source, TIEBitmap* Dest, TProgressRec& Progress);

// The same for platform bitmaps: Dest becomes pf24bit of Source's size.
// Nothing happens unless Source is pf1bit.
void IEConvertTBitmap1To24(TBitmap* Source, TBitmap* Dest, TProgressRec& Progress);

// Converts Width pixels from a row of SourceBits (1, 4, 8, 24 or 32) to a row
// of DestBits (1, 4, 8 or 24) and returns the bytes the destination row
// holds: (Width + 7) div 8 for 1, (Width + 1) div 2 for 4, Width for 8,
// 3 x Width for 24, 0 for any other destination depth. Bits are most
// significant first, 4-bit pixels high nibble first, 24-bit pixels blue,
// green, red. Palette entries are TRGB; 24-bit sources reach 4 and 8 bits
// through Quantizer's GetRGBIndex. Conversions that OR into the destination
// (1 to 4, 24 to 4) expect it zeroed by the caller; 8 to 1 zeroes it itself
// and sets the bit of every non-zero byte. Pairs that are not converted
// (4 to 1, 8 to 4, 24 to 1, 32 to anything but 24) leave it as it was. A missing palette or quantizer leaves
// the destination as it was for the pairs that need one.
int32_t IEConvertRowBitDepth(const void* SourceRow, void* DestRow, int32_t SourceBits, TIEQuantizer* Quantizer,
                             const TRGB* Palette, int32_t Width, int32_t DestBits);

// When Bitmap (any format, read through GetPixels) holds exactly two colours:
// a 1-bit bitmap of its size where bit 0 is the darker colour (Color1) and
// bit 1 the other (Color2); equal grey levels keep the order of appearance.
// One colour: its bitmap with Color1 that colour and Color2 white (every bit
// 0), or for white Color1 black and Color2 white (every bit 1), so that a
// picture of one colour keeps it at 1 bit. Otherwise null; the colours then
// hold what the scan found.
std::unique_ptr<TIEBitmap> IEConvertTwoColorsTo1Bit(TIEBitmap* Bitmap, TRGB& Color1, TRGB& Color2);

// Complements Count bytes.
void IEInvertBytes(void* Buffer, int64_t Count);
// Complements every byte of every row (the whole row length), swapping black
// and white of a 1-bit image.
void IEInvertBitmapBits(TIEBitmap* Bitmap);

}  // namespace ie
