// Edge detection (Shen-Castan, Sobel), sharpening and the unsharp mask.
#pragma once

#include <cstdint>
#include <functional>

#include "imaging/model/iebitmap.h"
#include "imaging/model/pixelformats.h"

namespace ie {

using namespace plat;

// Deinterlacing: drop one field by line doubling always, or only when the
// fields differ enough.
enum TIEDeinterlaceMode { iedDiscard, iedIntelliMerge };

// Shen-Castan edges of the ie24RGB Source: Dest (which may be Source) becomes
// a 1-bit image of Source's size, edges black on white. Smooth is the
// exponential filter's coefficient b, Ratio the share of pixels above the
// high threshold, WindowSize the adaptive-gradient window, ThinFactor the
// chain thinning (0: none) and DoHysteresis the low threshold at half the
// high one. Progress after each of six stages (16, 33, 50, 66, 83, 100).
// The hysteresis trace runs on a stack of its own, so a chain of any length
// is followed; images smaller than the 27-pixel border wrap around as often
// as needed. Nothing for another Source format.
void IEShenCastanEdges(TIEBitmap* Source, TIEBitmap* Dest, int32_t WindowSize, double Ratio, double Smooth,
                       int32_t ThinFactor, bool DoHysteresis, TProgressRec& Progress);

// Sobel gradient magnitude Trunc(sqrt(Gx^2 + Gy^2) / 4), at most 255, of the
// grey levels; the bitmap becomes ie8g (ie24RGB when its rows live in a
// platform bitmap) with a black one-pixel border.
void IESobelEdges(TIEBitmap* Bitmap, TObject* Sender, const TIEProgressEvent& OnProgress);

// Pushes each channel of the ie24RGB rectangle (x2, y2 exclusive) away from
// the mean of its Neighbourhood x Neighbourhood square without its centre
// row and column: IEClampByte(Trunc((v - mean) x Intensity / 10 + v)).
// Pixels outside the rectangle are kept.
void IEApplySharpen(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t Intensity,
                    int32_t Neighbourhood, const TIEProgressEvent& OnProgress, TObject* Sender);

// Where a channel differs from a Gaussian-blurred copy (sigma Radius) by d
// with |2 x d| >= Threshold x 255, it becomes IEClampByte(Round(d x Amount +
// v)). ie24RGB, rectangle with x2, y2 exclusive.
void IEApplyUnsharpMask(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double Radius, double Amount,
                        double Threshold, const TIEProgressEvent& OnProgress, TObject* Sender);

// The system beep (through a replaceable handler; tests count the calls).
void IEBeep();
// Replaces the handler; an empty one restores the system beep.
void IESetBeepHandler(std::function<void()> Handler);

}  // namespace ie
