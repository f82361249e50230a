// Rotation of a bitmap by any angle in degrees. A positive angle turns the
// picture counter-clockwise as displayed (row 0 at the top); the canvas grows
// to hold the whole rotated picture and the uncovered corners take a
// background.
//
// Engines:
//   IERotateAnyFormat / IERotateFilled  every pixel format; exact turns for
//       multiples of 90 degrees, otherwise inverse mapping to the nearest
//       source pixel.
//   IERotateBitmap  ie24RGB: exact 90-degree turns bring the angle into
//       -45..45, then three shears (optionally blended with 12-bit
//       fractions); ie1g: exact paths for 90, -90/270 and 180, otherwise
//       inverse mapping with four-decimal sine and cosine. Other formats go
//       to IERotateAnyFormat. The alpha channel is rotated alongside.
//   IERotateAntialiased24 / 8  inverse mapping with bilinear or bicubic
//       sampling over a 3-pixel background border.
//   IERotateGray8, IERotate8BitNearest  the 8-bit companions used for alpha
//       channels (ie8g and ie8p planes only).
//
// The engines run on the caller's thread and never raise for bad parameters;
// formats an engine does not handle are left unchanged. Source rows of a
// file-backed bitmap are held mapped for the length of a call.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "imaging/model/pixelformats.h"

namespace ie {

using namespace plat;

enum TIEAntialiasMode : uint8_t { ierFast, ierBilinear, ierBicubic };

// True when angle is a whole number and a multiple of 90.
bool IEIsRightAngleMultiple(double angle);

// Target becomes Source turned by 90 degrees: Height x Width in Source's
// format (palette copied). Clockwise: target (x', y') = source (y', H-1-x');
// counter-clockwise: target (x', y') = source (W-1-y', x'). The 24 forms take
// ie24RGB sources, the 8 forms ie8g and ie8p; other sources leave Target
// unchanged.
void IERotate90CW24(TIEBitmap* Source, TIEBitmap* Target);
void IERotate90CCW24(TIEBitmap* Source, TIEBitmap* Target);
void IERotate90CW8(TIEBitmap* Source, TIEBitmap* Target);
void IERotate90CCW8(TIEBitmap* Source, TIEBitmap* Target);

// Allocates Target in Source's format (palette copied) and fills it with
// Source rotated by angle: exact turns for whole multiples of 90 (0 copies),
// otherwise a Round(|sin r H| + |cos r W|) x Round(|sin r W| + |cos r H|)
// target filled with BackgroundValue (read as TIEBitmap::Fill reads it; 0 for
// ie1g) and the nearest source pixel of each target pixel. Progress
// Trunc(y x 100 / h) after each target row, when it changes. The alpha
// channel is not touched.
void IERotateAnyFormat(TIEBitmap* Source, TIEBitmap* Target, double BackgroundValue, double angle,
                       const TIEProgressEvent& OnProgress, TObject* Sender);

// The nearest-pixel mapping of IERotateAnyFormat for an angle that is not a
// whole multiple of 90, for callers that read a turned picture without
// making it: the canvas size and, for a canvas pixel, the source pixel it
// shows. Canvas row y's constants come from Row(y); Source then maps the
// columns of that row (false: outside the source, the background).
class TIENearestTurn {
 public:
  struct TRow {
    int64_t Ys, Yc;
  };
  TIENearestTurn(int32_t W, int32_t H, double angle);
  // 0 x 0 when the canvas does not fit 32 bits or the size is empty.
  int32_t Width() const { return fW; }
  int32_t Height() const { return fH; }
  TRow Row(int64_t y) const;
  // Source column and row of canvas column x in the row of Ys = Yc = 0.
  int64_t X0(int32_t x) const { return fX0[static_cast<size_t>(x)]; }
  int64_t Y0(int32_t x) const { return fY0[static_cast<size_t>(x)]; }
  bool Source(int32_t x, TRow r, int32_t& sx, int32_t& sy) const {
    const int64_t u = fX0[static_cast<size_t>(x)] - r.Ys, v = fY0[static_cast<size_t>(x)] + r.Yc;
    if (u < 0 || v < 0 || u >= fSW || v >= fSH) return false;
    sx = static_cast<int32_t>(u);
    sy = static_cast<int32_t>(v);
    return true;
  }
  // The canvas rectangle (right and bottom exclusive, inside the canvas)
  // holding every canvas pixel whose source pixel lies in SourceRect; empty
  // when there is none.
  TRect CanvasBounds(const TRect& SourceRect) const;

 private:
  int32_t fSW, fSH, fW = 0, fH = 0;
  double fSin = 0, fCos = 0, fTy = 0;
  std::vector<int64_t> fX0, fY0;
};

// Target, the turn IERotateAnyFormat made of a picture of Source's size and
// format by angle, takes the pixels of Rect (a canvas rectangle) as that
// turn of Source makes them now: after a change of Source, the pixels of its
// CanvasBounds. False, changing nothing, where Target is not such a turn
// (another size or format, a right-angle multiple) or the format has less
// than a byte a pixel.
bool IERotateAnyFormatRect(TIEBitmap* Source, TIEBitmap* Target, double BackgroundValue, double angle,
                           const TRect& Rect);

// Bitmap's pixels become the IERotateAnyFormat result (AssignImage: an alpha
// channel that no longer fits is dropped; callers rotate it themselves).
void IERotateFilled(TIEBitmap* Bitmap, double BackgroundValue, TObject* Sender, double angle,
                    const TIEProgressEvent& OnProgress);

// In place. ie24RGB: the three-shear engine (antialias blends each shear);
// ie1g: the exact and nearest 1-bit engine, background white when all three
// channels of Background are non-zero, black otherwise; any other format:
// IERotateFilled with Background as a colour. The alpha channel, when there
// is one, is rotated the same way with background 0 (IERotate8BitNearest for
// ie1g, IERotateGray8 otherwise). The 24-bit engine reduces the angle to
// thousandths of a degree modulo 360, so angles below 0.001 change nothing.
void IERotateBitmap(TIEBitmap* Bitmap, bool antialias, TObject* Sender, double angle, TRGB Background,
                    const TIEProgressEvent& OnProgress);

// The three-shear engine for an ie8g or ie8p plane with a background byte;
// progress after every line. Other formats are left alone.
void IERotateGray8(TIEBitmap* Bitmap, bool antialias, TObject* Sender, double angle, uint8_t Background,
                   const TIEProgressEvent& OnProgress);

// The geometry of the 1-bit engine for an ie8g or ie8p plane (bytes copied,
// Background outside the source). Other formats are left alone.
void IERotate8BitNearest(TIEBitmap* Bitmap, double angle, uint8_t Background);

// Bilinear or bicubic (a = -1) inverse mapping over a 3-pixel background
// border; ie24RGB for the 24 form (progress after every target row), ie8g
// and ie8p for the 8 form. A bicubic overshoot below 0 gives 0, above 255
// gives 255. ierFast is taken as bilinear.
void IERotateAntialiased24(TIEBitmap* Bitmap, double angle, TColor Background, TIEAntialiasMode Mode,
                           const TIEProgressEvent& OnProgress, TObject* Sender);
void IERotateAntialiased8(TIEBitmap* Bitmap, double angle, uint8_t Background, TIEAntialiasMode Mode);

// The engine choice of the processor's Rotate, alpha channel included: no
// antialias (or a format other than ie24RGB and ie1g) IERotateFilled; a
// smooth mode on a 24-bit image at an angle that is not a right-angle
// multiple IERotateAntialiased24; otherwise IERotateBitmap. The alpha channel
// is rotated by the matching companion with background 0 and stays in place.
// An angle of 0 changes nothing.
void IERotateImage(TIEBitmap* Bitmap, double angle, bool antialias, TIEAntialiasMode Mode, TColor BackgroundColor,
                   const TIEProgressEvent& OnProgress, TObject* Sender);

// The upright Width x Height rectangle (i x k) whose rotation by Angle fits an
// OldWidth x OldHeight picture: with c = cos |Angle| and s = sin |Angle|, the
// first i, then k (each 1 .. Trunc(sqrt(W^2 + H^2))) for which
// Trunc(c i + s k) is within 1 of OldWidth and Trunc(c k + s i) within 1 of
// OldHeight. False (sizes 0) when there is none.
bool IERotateAndCropSize(int32_t OldWidth, int32_t OldHeight, double Angle, int32_t& Width, int32_t& Height);

}  // namespace ie
