// Black-and-white conversions: a colour image becomes a 1-bit (ie1g) image,
// a set bit being white. Ordered dithering with an 8 x 8 Bayer matrix, and a
// global threshold (given, the grey of the channel means, or the
// maximum-entropy threshold of the grey histogram). The image model's
// conversion to ie1g and the processor's colour reduction call these.
#pragma once

#include <cstdint>

#include "imaging/model/iebitmap.h"
#include "imaging/routines/convhelpers.h"

namespace ie {

using namespace plat;

// The Bayer matrix, looked up as IEBayerMatrix[x mod 8][y mod 8] with x the
// column and y the row.
extern const uint8_t IEBayerMatrix[8][8];

// The ordered-dither level of a colour: 64 (white at every matrix entry)
// when red, green and blue are all above 250, else the grey level shr 2
// (0..63, and 0 is black at every entry). A pixel is white when its level is
// above its matrix entry. Every conversion to 1 bit by ordered dithering
// takes its level from here, so a picture dithers alike in memory and in a
// platform bitmap, and from any source format.
inline int32_t IEOrderedLevel(uint8_t r, uint8_t g, uint8_t b) {
  return (r > 250 && g > 250 && b > 250) ? 64 : IEGrayLevel(r, g, b) >> 2;
}
// The same for a grey level 0..255.
inline int32_t IEOrderedGrayLevel(uint8_t v) { return v > 250 ? 64 : v >> 2; }

// ie24RGB only: Bitmap becomes its ordered-dither 1-bit image (levels from
// IEOrderedLevel). Progress after each row r: Trunc((r + 1) x per1) with
// per1 = 100 / (Height + 0.5).
void IEConvertToBWOrdered(TIEBitmap* Bitmap, TProgressRec& Progress);

// ie24RGB only: Bitmap becomes the IEThresholdTo1Bit image of itself.
void IEConvertToBWThreshold(TIEBitmap* Bitmap, int32_t Threshold, TProgressRec& Progress);

// Dest becomes the 1-bit image of Source: a pixel is white when its grey
// level is at least T, black otherwise. Threshold >= 0 is T itself; -1 takes
// the grey of the channel means of the whole source; -2 the maximum-entropy
// threshold (the first t of the largest positive score; an image whose
// scores are none positive, such as one of at most two grey levels, takes
// the point halfway between its darkest and lightest level, so that both
// levels survive). Any other negative value makes every pixel white. A 1-bit
// Source is copied unchanged. Dest is (re)allocated as ie1g of Source's size
// when it is not already. Progress as IEConvertToBWOrdered.
void IEThresholdTo1Bit(TIEBitmap* Source, TIEBitmap* Dest, int32_t Threshold, TProgressRec& Progress);

// Zeroes Table and counts the pixels of the whole bitmap by grey level (ie1g:
// black pixels in entry 0, white ones in entry 1).
void IEGrayFrequencyTable(TIEBitmap* Bitmap, int32_t* Table);

}  // namespace ie
