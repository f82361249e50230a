// Geometric distortions that move pixels by a formula (lens, ripples, radial
// polynomial stretch, feature-line morphing) and the relief and marker
// painting effects (bump mapping, marker grid). All work on ie24RGB bitmaps
// and leave any other format alone.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/model/pixelformats.h"

namespace ie {

class TIEBitmap;

// A glass lens over the ellipse inscribed in the box of Width x Height
// centred on (cx, cy) (clamped into the image). |Refraction| is the
// refraction index; a negative value makes a hollow lens. Values between -1
// and 1 (exclusive) change nothing. Progress after each column of the box.
void IEApplyLens(TIEBitmap* Bitmap, int32_t cx, int32_t cy, int32_t Width, int32_t Height, double Refraction,
                 const TIEProgressEvent& OnProgress, TObject* Sender);

// Concentric ripples around the centre (rows counted from the bottom row),
// bilinear sampling. Nothing when amplitude or wavelength is 0 or the image
// is narrower or lower than 2 pixels.
void IEApplyWave(TIEBitmap* Bitmap, int32_t amplitude, int32_t wavelength, int32_t phase, bool reflective,
                 const TIEProgressEvent& OnProgress, TObject* Sender);

// Per-channel radial distortion: a pixel at radius R (in units of half the
// shorter side) takes the channel value found at R x (A R^3 + B R^2 + C R + D)
// from the centre, 0 outside the image. Coefficients are given red, green,
// blue. The alpha channel follows the blue channel's mapping.
struct TIERadialCoefs {
  double A = 0, B = 0, C = 0, D = 1;
};
void IEApplyRadialStretch(TIEBitmap* Bitmap, const TIERadialCoefs& Red, const TIERadialCoefs& Green,
                          const TIERadialCoefs& Blue, const TIEProgressEvent& OnProgress, TObject* Sender);

// A morphing line from (x1, y1) to (x2, y2).
struct TIEMorphLine {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// Feature-line field morphing: appends FramesCount - 1 frames (new ie24RGB
// bitmaps of Bitmap's size) to Frames, frame k warping Bitmap from FromLines
// toward ToLines by k / FramesCount. Nothing is appended when LineCount is
// below 1 or an array is missing. Lines of zero length (given, or on the way
// between the two sets) have no direction and are left out of the frames they
// would divide by zero in; a frame with no line left is a copy of Bitmap.
void IECreateMorphFrames(TIEBitmap* Bitmap, const TIEMorphLine* FromLines, const TIEMorphLine* ToLines,
                         std::vector<std::unique_ptr<TIEBitmap>>& Frames, int32_t FramesCount, int32_t LineCount);

// The 256 x 256 light map of the bump mapping, index [u * 256 + v].
const uint8_t* IEBumpLightMap();

// Lights the rectangle (x2, y2 exclusive) as a relief of its grey levels with
// a round light pointing at (LightX, LightY) that fades over LampX columns
// and LampY rows; pcf is the percentage of the pixels' own colour kept.
// Nothing unless ie24RGB and LampX, LampY are not 0. Progress through
// Progress.fOnProgress / Sender with Progress.per1 set here.
void IEApplyBumpMap(TIEBitmap* Bitmap, int32_t LightX, int32_t LightY, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    TRGB Color, int32_t pcf, int32_t LampY, int32_t LampX, TProgressRec& Progress);

// Every (Frequency + 1)-th pixel of every (Frequency + 1)-th row of the
// rectangle (x2, y2 exclusive), from (x1, y1), takes Color. A negative
// Frequency paints nothing.
void IEPaintMark(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TRGB Color, int32_t Frequency,
                 const TIEProgressEvent& OnProgress, TObject* Sender);

}  // namespace ie
