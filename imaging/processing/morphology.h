// Rank filters that grow or shrink regions (24-bit and 1-bit morphology),
// and two clean-up operations of black-and-white images. In 1-bit images a
// set bit is white.
#pragma once

#include <cstdint>

#include "imaging/model/iebitmap.h"
#include "imaging/model/pixelformats.h"

namespace ie {

enum TIEMorphKind : int32_t { iemMaximum = 0, iemMinimum = 1, iemOpening = 2, iemClosing = 3 };

// 24-bit morphology of the rectangle x1..x2 - 1, y1..y2 - 1 (clipped): each
// pixel takes the whole colour of the brightest (maximum) or darkest
// (minimum) pixel by grey level of the (2 WindowSize + 1)^2 window around
// it, the window clamped into the rectangle; the first such pixel in scan
// order wins, and the centre when no pixel is brighter than grey 0
// (maximum) or darker than 255 (minimum). Opening is minimum then maximum,
// closing maximum then minimum. Other formats are left unchanged.
void IEApplyMorphFilter(TIEBitmap* Bitmap, int32_t WindowSize, TIEMorphKind Kind, int32_t x1, int32_t y1, int32_t x2,
                        int32_t y2, const TIEProgressEvent& OnProgress = {}, TObject* Sender = nullptr);

enum TIEBinaryMorphKind : int32_t { iebmDilate = 1, iebmErode = 2, iebmDilateFirst = 3, iebmErodeFirst = 4 };

// 1-bit morphology of the whole bitmap, Passes passes, b = WindowSize div 2.
// With Invert the bits are complemented before and after (so black is the
// foreground). A frame of b + 1 pixels is cleared; each pass visits rows and
// columns b .. size - b - 1: dilation sets a pixel when any pixel of the
// (2b + 1)^2 window is set, erosion clears it when fewer than
// WindowSize x WindowSize are. Kinds 3 and 4 alternate from pass to pass.
// Works on 64-bit words of pixels (even sizes' erosion counts per pixel).
void IEApplyBinaryMorph(TIEBitmap* Bitmap, int32_t Passes, TIEBinaryMorphKind Kind, int32_t WindowSize, bool Invert,
                        const TIEProgressEvent& OnProgress = {}, TObject* Sender = nullptr);

// 1-bit: in the rectangle x1..x2 - 1, y1..y2 - 1 (clipped), every pixel of
// the noise colour (white when NoiseColor is not 0) whose 3 x 3
// neighbourhood, itself included, holds at most PixelsCount noise pixels
// takes the other colour. Pixels outside the rectangle count as not noise.
void IERemoveIsolatedPixels(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t PixelsCount, int32_t NoiseColor,
                            int32_t x2, int32_t y2);

// 1-bit: the iterative fill filter. Passes alternate between removing white
// specks (OFF fill) and filling black pinholes (ON fill). In a 3 x 3 window
// a black pixel becomes white when more than five of its eight neighbours
// are white, or five with two white corners; a white pixel becomes black
// when all eight neighbours are black, or five are black and two corners
// white, and without StrictOffFill also when six or seven are black. Windows
// of k x k pixels up to MaxWindow (3 to 15) do the same for a block of
// (k - 2) x (k - 2) pixels of one colour from the 4(k - 1) pixels around it,
// with 3k - 4 in place of five, so specks and holes up to
// (MaxWindow - 2) x (MaxWindow - 2) pixels go. With ConnectivityCheck a
// block whose ring holds more than one 8-connected white cluster is left
// alone. A pass decides every pixel on the state before it. Stops after
// Iterations passes (a negative count: until nothing changes) or two passes
// in a row without change. With Invert black and white swap roles. The image
// border is never changed.
void IERemoveNoise(TIEBitmap* Bitmap, bool ConnectivityCheck, bool StrictOffFill, bool Invert, int32_t MaxWindow,
                   int32_t Iterations);

}  // namespace ie
