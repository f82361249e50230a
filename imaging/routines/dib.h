// Device-independent bitmaps: conversion between the library's bitmaps and
// the packed DIB (a 40-byte information header, then a colour table or three
// bit masks, then the pixel rows padded to 32 bits) that the clipboard,
// printing, scanners and video frames exchange; decoding of the packed and
// planar YUV layouts capture devices deliver; gamma correction of a DIB in
// place.
//
// A DIB is a block of bytes whose length is always known: the writer returns
// a std::vector (empty for "no DIB"), the readers take a pointer and the
// number of bytes behind it. The readers treat every DIB as untrusted: they
// check the header's sizes, bit count, colour count and compression against
// the bytes given, and refuse (result 0, bitmap unchanged) whatever they
// cannot decode completely - a truncated block, an unknown or run-length
// compression, a YUV frame without its pixels.
//
// All routines are stateless and run on the caller's thread.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/model/dibbitmap.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/pixelformats.h"

namespace ie {

using namespace plat;

class TIEMask;

// Pels per metre of a resolution in dots per inch: Trunc(dpi x 39.3700787).
int32_t IEDpiToPelsPerMeter(int32_t dpi);

// The rectangle x1..x2, y1..y2 (x2 and y2 exclusive; 0 means the width or
// height) of bitmap as a packed DIB: bottom-up rows, 1 bit with the table
// (black, white) for ie1g, 8 bits with the palette for ie8p or 256 greys for
// ie8g, 24 bits for ie24RGB; any other format is converted to 24 bits first.
// The rectangle is clipped to the bitmap. The block holds the header, the
// table, the rows and 4 spare zero bytes. Empty when the block cannot be
// allocated or a format cannot be converted.
std::vector<uint8_t> _CopyBitmaptoDIBEx(TIEBaseBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                        int32_t dpix, int32_t dpiy);

// The DIB of the mask's bounding box of bitmap (whole box, in bitmap's pixel
// format converted as above): selected pixels from bitmap (an 8-bit mask
// blends them by its value), the others in background (a colour, or a level
// or index for one-channel formats). Empty for an empty mask.
std::vector<uint8_t> IECopyMaskedToDIB(TIEBitmap* bitmap, TIEMask* mask, TColor background, int32_t dpix, int32_t dpiy);

// Decodes the DIB at dib (dibSize bytes) into bitmap, which becomes ie1g for
// a 1-bit DIB and ie24RGB otherwise. When bits is not null the pixel rows are
// there (bitsSize bytes) instead of after the colour table. isPointer is
// accepted for call compatibility (a DIB is always reached through its
// address here).
//
// Decoded: uncompressed 1, 4, 8, 16 (5-5-5), 24 and 32 bits; bit fields for
// 16 and 32 bits; bottom-up (positive height) and top-down (negative height)
// rows; the YUV layouts "I420", "IYUV", "YV12", "YVU9", "Y211", "IYU1",
// "IYU2", "YUY2", "YUNV", "YVYU", "UYVY", "UYNV", "cyuv", "Y41P", "CLJR" when
// their pixels come through bits. A 1-bit DIB whose entry 0 is brighter than
// entry 1 is inverted, so that set bits are white as ie1g has them.
//
// Returns the DIB's bit count, or 0 when the DIB is refused (the bitmap is
// then unchanged) or the bitmap cannot be allocated.
int32_t IEDIBToBitmap(const void* dib, int64_t dibSize, TIEBitmap* bitmap, const void* bits = nullptr,
                      int64_t bitsSize = 0, bool isPointer = true);
int32_t IEDIBToBitmap(const std::vector<uint8_t>& dib, TIEBitmap* bitmap);

// The same into a DIB-section bitmap: 1 bit for a 1-bit DIB, 24 bits for
// every other; palettes, bit fields and YUV are converted as IEDIBToBitmap
// converts them. Returns the DIB's bit count, 0 when refused (target
// unchanged) or when the target cannot be allocated.
int32_t IEDIBToDibBitmap(const void* dib, int64_t dibSize, TIEDibbitmap* target, const void* bits = nullptr,
                         int64_t bitsSize = 0, bool isPointer = true);

// Gamma-corrects the pixels of an uncompressed 24-bit DIB in place through
// the table t[i] = Round((i / 255)^(1 / gamma) x 255). Any other DIB, a
// malformed or truncated one, and a gamma that is not positive leave the
// block unchanged.
void IEGammaCorrectDIB(void* dib, int64_t dibSize, double gamma);
void IEGammaCorrectDIB(std::vector<uint8_t>& dib, double gamma);

// One video-range YUV sample (BT.601) as a colour: y = 1.164 (Y - 16),
// u = U - 128, v = V - 128; blue y + 2.018 u, green y - 0.813 v - 0.391 u,
// red y + 1.596 v, each rounded (halves to even) and clamped to 0..255.
TRGB IEYUVToRGB(int32_t Y, int32_t U, int32_t V);

}  // namespace ie
