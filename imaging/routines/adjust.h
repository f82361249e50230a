// Tone and colour adjustments by lookup tables and integer colour arithmetic:
// brightness/contrast/saturation, histogram contrast, linear contrast,
// saturation, tint, tonal-band intensity, channel shift and channel order.
// Unless stated otherwise each works on ie24RGB and reports
// Trunc(100 * row / height) after each row when OnProgress is assigned.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/model/iebitmap.h"
#include "imaging/model/pixelformats.h"

namespace ie {
using namespace plat;

// Byte HSV: hue in whole degrees 0..359, saturation and value 0..255.
void IERGB2HSVByte(int32_t R, int32_t G, int32_t B, int32_t& H, int32_t& S, int32_t& V);
void IEHSV2RGBByte(int32_t H, int32_t S, int32_t V, int32_t& R, int32_t& G, int32_t& B);

// Brightness and Saturation are fixed-point factors (256 = unchanged);
// Contrast is -100..100 (pivot 170, 100 taken as 99).
void IEApplyBrightnessContrastSaturation(TIEBitmap* Bitmap, int32_t Brightness, int32_t Contrast, int32_t Saturation,
                                         TObject* Sender, const TIEProgressEvent& OnProgress);
// Value-histogram weighting: Amount 1 equalises, 0 keeps the image.
// Negative exponents are taken as 0.
void IEApplyContrast2(TIEBitmap* Bitmap, double Amount, TObject* Sender, const TIEProgressEvent& OnProgress);
void IEApplyContrast3(TIEBitmap* Bitmap, int32_t Change, int32_t Midpoint, bool DoRed, bool DoGreen, bool DoBlue,
                      TObject* Sender, const TIEProgressEvent& OnProgress);
void IEApplySaturation(TIEBitmap* Bitmap, int32_t Amount, TObject* Sender, const TIEProgressEvent& OnProgress);
void IEApplyTint(TIEBitmap* Bitmap, int32_t Amount, TObject* Sender, const TIEProgressEvent& OnProgress);
void IEApplyLumSatHistogram(TIEBitmap* Bitmap, double Saturation, double Luminance, TObject* Sender,
                            const TIEProgressEvent& OnProgress);
// LoLimit and HiLimit are clamped to 0..255.
void IEApplyIntensity(TIEBitmap* Bitmap, int32_t LoLimit, int32_t HiLimit, int32_t Change, bool UseAverageRGB,
                      bool DoRed, bool DoGreen, bool DoBlue, TObject* Sender, const TIEProgressEvent& OnProgress);
// ie24RGB and ie48RGB. channel is the index inside the stored pixel
// (24-bit: 0 blue, 1 green, 2 red; 48-bit: 0 red, 1 green, 2 blue); other
// indices change nothing.
void IEApplyShiftChannel(TIEBitmap* Bitmap, int32_t offsetX, int32_t offsetY, int32_t channel, int32_t fillValue,
                         TObject* Sender, const TIEProgressEvent& OnProgress);
// ie24RGB and ie48RGB. newDispo's characters (R, G, B or 0, any case) name
// the sources of blue, green and red in that order; a missing or unknown
// character leaves its channel as it is.
void IEApplyDisposeChannels(TIEBitmap* Bitmap, const std::string& newDispo, TObject* Sender,
                            const TIEProgressEvent& OnProgress);

}  // namespace ie
