// Colour and tone operations on a rectangle of a bitmap: hue/saturation/
// lightness and value shifts, contrast around the channel means, channel
// offsets, threshold stretches, histogram equalisations, gamma, colour
// temperature, negative, gray levels, colour ranges, fill, transparency,
// red-eye removal and blending.
//
// The rectangle x1, y1, x2, y2 is half-open and cut to the bitmap. Unless
// stated otherwise a worker handles ie24RGB only (other formats are left
// alone) and, after each row, reports
// Trunc((row - y1 + 1) x (100 / (last - y1 + 0.5))) when OnProgress is set.
#pragma once

#include <cstdint>

#include "imaging/model/iebitmap.h"
#include "imaging/model/pixelformats.h"
#include "platform/core/set.h"

namespace ie {
using namespace plat;

enum TIEChannel : uint8_t { iecRed, iecGreen, iecBlue };
using TIEChannels = TSet<TIEChannel, 3>;

// The colour of a black body at 1000 + 100 k kelvin (k = 0..390), scaled so
// that the strongest channel is 255.
TRGB IEBlackBodyColor(int32_t k);

void IEApplyHSLVar(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t oHue, int32_t oSat,
                   int32_t oLum, const TIEProgressEvent& OnProgress, TObject* Sender);
void IEApplyHSVVar(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t oHue, int32_t oSat,
                   int32_t oVal, const TIEProgressEvent& OnProgress, TObject* Sender);
// Stretches each channel around its mean (avgR, avgG, avgB).
void IEApplyContrast(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double vv, int32_t avgR,
                     int32_t avgG, int32_t avgB, const TIEProgressEvent& OnProgress, TObject* Sender);
void IEApplyIntensityRGB(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t r, int32_t g,
                         int32_t b, const TIEProgressEvent& OnProgress, TObject* Sender);
void IEApplyThreshold2(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t LoThreshold,
                       int32_t HiThreshold, bool Red, bool Green, bool Blue, const TIEProgressEvent& OnProgress,
                       TObject* Sender);
void IEApplyHistEqualize(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TRGB LoThresh,
                         TRGB HiThresh, const TIEProgressEvent& OnProgress, TObject* Sender);
// Equalisation of the gray histogram of the whole bitmap with 3 x 3
// neighbourhood averaging, written to the rectangle.
void IEApplyHistAutoEqualize(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                             const TIEProgressEvent& OnProgress, TObject* Sender);
// The whole bitmap; progress Trunc(row x (100 / Height)). Gamma <= 0 changes nothing.
void IEApplyGammaCorrect24(TIEBitmap* Bitmap, TIEChannels Channel, double Gamma, const TIEProgressEvent& OnProgress,
                           TObject* Sender);
void IEApplyGammaCorrect48(TIEBitmap* Bitmap, TIEChannels Channel, double Gamma, const TIEProgressEvent& OnProgress,
                           TObject* Sender);
// Multiplies the channels by the black-body colour of temperature (kelvin,
// limited to 1000..40000); progress only when the whole percentage changes.
void IEApplyTemperature(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t temperature,
                        const TIEProgressEvent& OnProgress, TObject* Sender);
// Every pixel format; ie8p complements the palette.
void IEApplyNegative(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     const TIEProgressEvent& OnProgress, TObject* Sender);
void IEApplyGray(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TIEProgressEvent& OnProgress,
                 TObject* Sender);
// Each pixel becomes Map[its gray level]; a map of fewer than 256 entries
// changes nothing. No progress.
void IEApplyGrayToColorMap(TIEBitmap* Bitmap, const TRGB* Map, int32_t MapCount, int32_t x1, int32_t y1, int32_t x2,
                           int32_t y2);
void IEApplyThreshold(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TRGB DownLimit, TRGB UpLimit,
                      TRGB DownVal, TRGB UpVal, const TIEProgressEvent& OnProgress, TObject* Sender);
void IEApplyCastColorRange(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TRGB BeginColor,
                           TRGB EndColor, TRGB CastColor, const TIEProgressEvent& OnProgress, TObject* Sender);
// The number of pixels inside the hue, saturation and value ranges.
int32_t IEApplyMatchHSVRange(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t HueBegin,
                             int32_t HueEnd, int32_t SatBegin, int32_t SatEnd, int32_t ValBegin, int32_t ValEnd,
                             bool ColorizeMatched, TRGB MatchColor, bool ColorizeNonMatched, TRGB NonMatchColor,
                             const TIEProgressEvent& OnProgress, TObject* Sender);
// ie1g, ie8g, ie24RGB with progress; other formats through FillRect.
void IEApplyFill(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TRGB FillColor,
                 const TIEProgressEvent& OnProgress, TObject* Sender);
// ie24RGB and ie1g; creates the alpha channel when absent.
void IEApplyTransparentColors(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TRGB MinColor,
                              TRGB MaxColor, int32_t Alpha, const TIEProgressEvent& OnProgress, TObject* Sender);
void IEApplyRemoveRedEyes(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                          const TIEProgressEvent& OnProgress, TObject* Sender);
// pcf percent of the image and 100 - pcf of DBitmap stretched to the rectangle.
void IEApplyMerge(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIEBitmap* DBitmap, int32_t pcf,
                  const TIEProgressEvent& OnProgress, TObject* Sender);

}  // namespace ie
