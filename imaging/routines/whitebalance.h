// White balance and colour casts: channel coefficients through byte tables,
// grey-world, white-point and near-white balance, the per-channel range
// stretch, the monochrome tint and histogram matching (the camera raw reader
// gives a decoded raw image the colours of its embedded thumbnail with it).
//
// The workers take the bitmap they change whole (the operation frame hands
// them the selection's box). Progress, when assigned: after each row,
// Trunc(row x (100 / height)). Divisions the formulas leave at 0 keep the
// channel as it is.
#pragma once

#include <cstdint>

#include "imaging/model/iebitmap.h"

namespace ie {

// ie24RGB: each channel through table[i] = clamp(Trunc(i x coefficient), 0, 255).
void IEApplyChannelCoefficients(TIEBitmap* Bitmap, double Blue, double Green, double Red, TObject* Sender,
                                const TIEProgressEvent& OnProgress);
// Raises the channels whose mean (over their non-zero values) is below the
// largest mean to that mean; a channel of zeros is kept.
void IEWhiteBalanceGrayWorld(TIEBitmap* Bitmap, TObject* Sender, const TIEProgressEvent& OnProgress);
// Makes pixel (WhiteX, WhiteY) as bright in each channel as that channel's
// maximum; a point outside the bitmap changes nothing.
void IEWhiteBalanceWhiteAt(TIEBitmap* Bitmap, int32_t WhiteX, int32_t WhiteY, TObject* Sender,
                           const TIEProgressEvent& OnProgress);
// Scales each channel by 255 / its mean over the near-white pixels (HSL
// saturation < 0.3, lightness > 0.7, hue outside the skin and foliage
// bands); without such pixels nothing changes.
void IEWhiteBalanceAutoWhite(TIEBitmap* Bitmap, TObject* Sender, const TIEProgressEvent& OnProgress);
// ie24RGB and ie48RGB: each channel stretched from its own minimum..maximum
// to the full range, Trunc((v - min) x full / (max - min)).
void IEAdjustGainOffset(TIEBitmap* Bitmap, TObject* Sender, const TIEProgressEvent& OnProgress);
// Monochrome tint: gray = (21 R + 71 G + 8 B) >> 8 (0..99), the pixel becomes
// HSV (hue, saturation, Trunc(luminosity x gray)). ie8p: the palette instead,
// without progress.
void IEApplyColorize(TIEBitmap* Bitmap, int32_t hue, int32_t saturation, double luminosity, TObject* Sender,
                     const TIEProgressEvent& OnProgress);

// Gives Target (ie24RGB or ie48RGB) the channel histograms of Reference
// (ie24RGB, not empty): each channel equalised, then mapped through the
// inverse of the reference's cumulative histogram. No undo, no progress.
void IEMatchHistogram(TIEBitmap* Reference, TIEBitmap* Target);
// One channel (0 blue, 1 green, 2 red) of Bitmap matched to a 256-bin
// histogram of ReferenceCount samples.
void IEMatchChannelHistogram(TIEBitmap* Bitmap, int32_t Channel, const int32_t* ReferenceHistogram,
                             int64_t ReferenceCount);

}  // namespace ie
