// Contours of a selection mask as Freeman chain codes, and the separation of
// an image into objects on a background by those contours.
//
// Chain-code characters: '0' east, '1' north-east, '2' north, '3' north-west,
// '4' west, '5' south-west, '6' south, '7' south-east (north = smaller row).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "imaging/model/iemask.h"
#include "platform/core/types.h"

namespace ie {
using namespace plat;

// A chain of codes traced on a grid of SCALE x SCALE cells per pixel.
class TIEChainCode {
 public:
  explicit TIEChainCode(int32_t aSCALE) : SCALE(aSCALE) {}
  void add(char c) { code.push_back(c); }
  int32_t alength() const { return static_cast<int32_t>(code.size()); }
  // A new chain with the same SCALE in which each run of SCALE equal codes
  // the scaled grid produces becomes one code per pixel step: where the next
  // SCALE codes are equal one of them is kept (advance SCALE); else where the
  // next SCALE - 1 are equal none is kept (advance SCALE - 1); else the code
  // is kept (advance 1). SCALE 1 copies the chain.
  TIEChainCode postProcess() const;

  int32_t SCALE;
  std::string code;
};

// The separator that precedes every contour of a contour list and ends it.
inline constexpr TPoint IEContourSeparator{2147483647, 2147483647};

// Every contour of the set area of Mask inside the inclusive rectangle
// X1..X2, Y1..Y2, traced on a grid of Scale x Scale cells per pixel, as
// points in mask coordinates: a separator before each contour and one at the
// end (an empty area gives the closing separator only). A contour lists its
// start point, then the point before every change of direction and its last
// point. 1-bit masks are read most significant bit first, 8-bit masks by
// byte, others through GetPixel; pixels of the rectangle outside the mask
// count as not set. Scale below 1, or an empty rectangle, gives the closing
// separator only. The grid takes Scale^2 bytes a pixel.
std::vector<TPoint> IEMaskToChainCodes(TIEMask* Mask, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Scale);

// The bounding rectangles of the objects of Bitmap, in the coordinates of a
// mask one pixel larger on every side (image pixel (x, y) at (x + 1, y + 1)),
// right and bottom reduced by 2 (so an object on x 6..10 gives Left 7 and
// Right 9). Objects are: set bits of ie1g; for ie24RGB with a background
// range (UseRange), pixels not within Begin..End on each channel, without
// it pixels whose grey level is at least the grey level of the channel
// averages; other formats, pixels whose grey level is at least 200. Each
// group of 8-connected contour cells (an object's outline, or a hole's)
// gives one box, however many contours the tracer needed for it; a group
// with at most 3 contour points is left out, and so is the one reaching the
// border (the frame, with every object touching the image border). Boxes
// that nest are merged; with MergeCommonAreas so are boxes that overlap.
// Quality is the tracing Scale (at least 1; below that, nothing).
std::vector<TRect> IESeparateObjects(TIEBitmap* Bitmap, int32_t Quality, bool MergeCommonAreas, bool UseRange,
                                     TRGB BackgroundColorBegin, TRGB BackgroundColorEnd);

}  // namespace ie
