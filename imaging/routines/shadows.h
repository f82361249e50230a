// Shadows made from an image's alpha channel: the drop shadow under the
// transparent parts, the inner shadow along the edges of the opaque area,
// and the drop shadow of one object's rectangle.
#pragma once

#include <cstdint>

#include "imaging/model/iebitmap.h"
#include "imaging/model/pixelformats.h"

namespace ie {

using namespace plat;

// The room a shadow needs: max(2 x max(|OffSetX|, |OffSetY|) + Trunc(radius x
// 5), 1), with radius x 5 limited to 100 000.
int32_t IEShadowMargin(int32_t OffSetX, int32_t OffSetY, double radius);

// The alpha channel blurred (sigma radius) and moved by the offsets becomes
// a shadow in Color under the image's transparent pixels; partly transparent
// pixels are blended over it. Intensity 100 keeps the blurred opacity, 0
// divides it by 3. With AdaptSize the canvas first grows by the margin on
// both axes, the old content centred and the new area transparent black.
// ie24RGB and ie1g images are composited; other formats keep the shadow as
// their alpha channel.
void IEApplySoftShadow(TIEBitmap* Bitmap, int32_t OffSetX, int32_t OffSetY, double radius, int32_t Intensity,
                       bool AdaptSize, TColor Color, const TIEProgressEvent& OnProgress, TObject* Sender);

// Tints the ie24RGB pixels towards Color where the blurred, moved alpha
// channel is below 255: v + floor((c - v) x (255 - a) / 256). The alpha
// channel keeps its values.
void IEApplyInnerShadow(TIEBitmap* Bitmap, int32_t OffSetX, int32_t OffSetY, double radius, TColor Color,
                        const TIEProgressEvent& OnProgress, TObject* Sender);

// The drop shadow of the object in x1..x2, y1..y2 (all inclusive): the alpha
// channel around it is blurred (radius 0: the 3x3 "Blur" preset, with the
// margin of radius 2), moved by the offsets and composited as the soft
// shadow does. Returns the margin.
int32_t IEApplyObjectShadow(TIEBitmap* Bitmap, int32_t OffsetX, int32_t OffsetY, double radius, int32_t Intensity,
                            TColor Color, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

}  // namespace ie
