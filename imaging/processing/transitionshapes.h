// The region builders of the transition effects: sixteen outline shapes
// fitted into a box, a growable rectangle list turned into one region, the
// bar, shred and speckle bands, a fan polygon, point rotation, a mirrored
// stretch and the progress size every extra effect starts from. Regions are
// platform regions (values); an empty region stands for "no region".
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/core/types.h"
#include "platform/graphics/region.h"

namespace plat {
class TCanvas;
class TBitmap;
}  // namespace plat

namespace ie {
using namespace plat;

enum TRegionShape : uint8_t {
  rsStar5,
  rsStar6,
  rsArrowTopLeft,
  rsArrowTopRight,
  rsArrowBottomLeft,
  rsArrowBottomRight,
  rsLightning,
  rsLightningMirrored,
  rsExplosion,
  rsExplosionRotated,
  rsCross,
  rsFeatheredArrowTopLeft,
  rsFeatheredArrowTopRight,
  rsFeatheredArrowBottomLeft,
  rsFeatheredArrowBottomRight,
  rsHeart
};
// The effects' own round shape (ellipse, rounded rectangle or diamond); no
// canvas shape has this code.
inline constexpr uint8_t rsOwnShape = 255;

// The pseudo-random generator of the transitions: a 32-bit linear
// congruential generator, one per engine, so frames are reproducible.
class TIETransitionRandom {
 public:
  uint32_t Seed = 0;
  // [0, Range); 0 when Range <= 0.
  int32_t Next(int32_t Range) {
    Seed = Seed * 134775813u + 1u;
    if (Range <= 0) return 0;
    return static_cast<int32_t>((static_cast<uint64_t>(Seed) * static_cast<uint32_t>(Range)) >> 32);
  }
  // Advances the seed as Count calls of Next would (in log Count steps), so
  // that pieces of a long draw can start on other threads.
  void Skip(uint64_t Count) {
    uint32_t mul = 1, add = 0;                     // the composed step so far
    uint32_t stepMul = 134775813u, stepAdd = 1u;  // the step for the current bit
    for (; Count; Count >>= 1) {
      if (Count & 1) mul *= stepMul, add = add * stepMul + stepAdd;
      stepAdd = stepAdd * stepMul + stepAdd;
      stepMul *= stepMul;
    }
    Seed = Seed * mul + add;
  }
};

// Shape fitted into the box (X, Y, Width, Height); an unknown code gives an
// empty region.
TRegion CreateCanvasShapeRegion(uint8_t Shape, int32_t X, int32_t Y, int32_t Width, int32_t Height);
TRegion CreateShapeRegion(uint8_t Shape, const TRect& R);
// The same shape as regions whose union it is (the heart's four parts; one
// region for the other shapes), for drawing through without forming the
// union.
std::vector<TRegion> CreateShapePieces(uint8_t Shape, const TRect& R);
// Angle in degrees, 0 pointing up, clockwise on the screen.
TPoint PolarPoint(const TPoint& Center, uint16_t Radius, double Angle);

// The union of rectangles in any order, overlapping or not, in one sweep
// down the bands (the effects build regions of thousands of rectangles every
// frame); rectangles without area add nothing.
TRegion IEUnionOfRects(std::vector<TRect> Rects);
// The union of regions, the same way.
TRegion IEUnionOfRegions(std::span<const TRegion> Regions);

// A list of rectangles (unsorted, overlapping allowed) made into one region.
class TComplexRegion {
 public:
  TComplexRegion() { Clear(); }
  void Clear();
  void AddRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
  // Empty when nothing was added. Rectangles with no area (a right edge left
  // of the left one) add nothing.
  TRegion CreateRegion() const;
  int32_t Count() const { return static_cast<int32_t>(fRects.size()); }
  int32_t Capacity() const { return fCapacity; }
  TRect Bounds() const { return fBounds; }

 private:
  std::vector<TRect> fRects;
  int32_t fCapacity = 0;
  TRect fBounds{};
};

// A polygon of the (x, y) pairs of Coords, winding fill.
TRegion CreatePolygonRegion(std::span<const int32_t> Coords);
// Rotates Points about (CX, CY) by Angle radians.
void RotatePolygon(std::span<TPoint> Points, int32_t CX, int32_t CY, double Angle);
// The centre and Count points of the arc from StartAngle towards EndAngle
// (radians, clockwise on the screen); Count below 1 counts as 1.
TRegion CreateFanRegion(int32_t CX, int32_t CY, int32_t Radius, double StartAngle, double EndAngle, int32_t Count);
// Bands across a W x H frame: A is how far the horizontal bands advanced, B
// the vertical ones; KindH and KindV choose the direction (0 = none).
TRegion CreateBarsRegion(int32_t A, int32_t B, int32_t W, int32_t H, int32_t KindH, int32_t KindV);
TRegion CreateShredsRegion(int32_t A, int32_t B, int32_t W, int32_t H, int32_t KindH, int32_t KindV,
                           TIETransitionRandom& Rand);
TRegion CreateSpeckledRegion(int32_t A, int32_t B, int32_t W, int32_t H, int32_t KindH, int32_t KindV,
                             TIETransitionRandom& Rand);
// Stretches Src of Bitmap onto Dest of Canvas (HALFTONE), mirrored as asked.
// The mirrored strip covers exactly Dest: a negative extent counts back from
// its origin, origin included, so the origin is the last column (row) of
// Dest, not the one after it.
void MirrorStretchDraw(TCanvas* Canvas, TRect Dest, TBitmap* Bitmap, TRect Src, bool MirrorH, bool MirrorV);
// W x H of ARect and w x h, the frame scaled by Progress per cent along its
// longer side, keeping its aspect.
void CalcProgressSize(const TRect& ARect, int32_t Progress, int32_t& W, int32_t& H, int32_t& w, int32_t& h);

}  // namespace ie
