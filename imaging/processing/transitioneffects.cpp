/*
 * Defines the table of 226 numbered transition effects and the procedures that draw most of them,
 * one frame per call. Each drawing procedure turns the context's progress into a G of frame sizes
 * and then works in one of three ways: a list of block transfers run in order, a list of
 * parallelogram transfers, or an area through which one picture is copied onto the frame.
 * Procedures pairs effect numbers with such procedures, and the table joins them with names,
 * categories and overlay flags. The table is built once, so its procedures hold only fixed
 * parameters, and what changes from frame to frame comes in through the context.
 */
#include "imaging/processing/transitioneffects.h"

#include "imaging/processing/transitionblit.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>
#include <vector>

#include "imaging/model/threadpool.h"
#include "platform/core/sysutils.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/blit.h"
#include "platform/graphics/canvas.h"

namespace ie {

namespace {

// The position is the effect number minus one: kNames[30], "Expand from Left", is effect 31.
// Procedures, CategoryOf and OverlayOf use the same numbers, so inserting or moving a name shifts
// it away from its drawing code. A list shorter than 226 still compiles and leaves null pointers
// at the end.
constexpr const char* kNames[226] = {
    "Cross Fade",
    "Fade Out",
    "Fade In",
    "Fade Out then In",
    "Wipe Left to Right",
    "Wipe Left to Right 2",
    "Wipe Right to Left",
    "Wipe Right to Left 2",
    "Wipe Top to Bottom",
    "Wipe Top to Bottom 2",
    "Wipe Bottom to Top",
    "Wipe Bottom to Top 2",
    "Slide from Top Left",
    "Slide from Top Right",
    "Slide from Bottom Left",
    "Slide from Bottom Right",
    "Push Left to Right",
    "Slide Out Left to Right",
    "Push Right to Left",
    "Slide Out Right to Left",
    "Push Top to Bottom",
    "Slide Out Top to Bottom",
    "Push Bottom to Top",
    "Slide Out Bottom to Top",
    "Random Points",
    "Random Boxes",
    "Wipe Out from Center",
    "Wipe In to Center",
    "Expand Out from Center",
    "Expand In to Center",
    "Expand from Left",
    "Expand from Right",
    "Expand from Top",
    "Expand from Bottom",
    "Expand from Top Left",
    "Expand from Top Right",
    "Expand from Bottom Left",
    "Expand from Bottom Right",
    "Expand in from Left",
    "Expand in from Right",
    "Expand in from Top",
    "Expand in from Bottom",
    "Expand in to Vertical Center",
    "Expand in to Horizon",
    "Expand in from Sides",
    "Expand in from Top and Bottom",
    "Expand out from Horizon",
    "Expand out from Vertical Center",
    "Wipe from Top Left",
    "Wipe from Top Right",
    "Wipe from Bottom Left",
    "Wipe from Bottom Right",
    "Wipe in from Top and Bottom",
    "Wipe from Horizon",
    "Wipe in from Sides",
    "Wipe out from Vertical Center",
    "Build up from Left",
    "Build up from Right",
    "Build up from Top",
    "Build up from Bottom",
    "Unroll from Left",
    "Unroll from Right",
    "Unroll from Top",
    "Unroll from Bottom",
    "Slide in from Left",
    "Slide in from Right",
    "Slide in from Top",
    "Slide in from Bottom",
    "Shrink to Top Left",
    "Shrink to Top Right",
    "Shrink to Bottom Left",
    "Shrink to Bottom Right",
    "Shrink to Center",
    "Quarters Wipe in to Center",
    "Quarters Expand to Center",
    "Quarters Slide in to Center",
    "Curved Wipe from Left",
    "Curved Wipe from Right",
    "Curved Wipe from Top",
    "Curved Wipe from Bottom",
    "Curved Wipe from Top Left",
    "Curved Wipe from Top Right",
    "Curved Wipe from Bottom Left",
    "Curved Wipe from Bottom Right",
    "Bars in from Left",
    "Bars in from Right",
    "Bars from Top",
    "Bars from Bottom",
    "Bars Left then Right",
    "Bars Right then Left",
    "Bars Top then Bottom",
    "Bars Bottom then Top",
    "Bars from both Sides",
    "Bars from Top and Bottom",
    "Shredded from Left",
    "Shredded from Right",
    "Shredded from Top",
    "Shredded from Bottom",
    "Shredded from Top and Left",
    "Shredded from Top and Right",
    "Shredded from Bottom and Left",
    "Shredded from Bottom and Right",
    "Shredded from Horizon and Left",
    "Shredded from Horizon and Right",
    "Shredded from Top and Vertical Center",
    "Shredded from Bottom and Vertical Center",
    "Shredded from Center",
    "Shredded to Center",
    "Shredded in to Horizon",
    "Shredded in to Vertical Center",
    "Shredded out from Horizon",
    "Shredded out from Vertical Center",
    "Expanding Rectangles",
    "Expanding Triangles",
    "Expanding Circles",
    "Expanding Diamonds",
    "Circular Wipe from Center",
    "Circular Wipe to Center",
    "Crisscross Wipe from Top Left",
    "Crisscross Wipe from Top Right",
    "Crisscross Wipe from Bottom Left",
    "Crisscross Wipe from Bottom Right",
    "Crisscross Wipe Bounce from Top Left",
    "Crisscross Wipe Bounce from Top Right",
    "Crisscross Wipe Bounce from Bottom Left",
    "Crisscross Wipe Bounce from Bottom Right",
    "Crisscross Wipe from Left Right and Top",
    "Crisscross Wipe from Left Right and Bottom",
    "Crisscross Wipe from Left Top and Bottom",
    "Crisscross Wipe from Top Left Right and Bottom",
    "Crisscross Wipe from Right Top and Bottom",
    "Crisscross Wipe from Bottom Left Top Right",
    "Wipe diagonal from Top Left",
    "Wipe diagonal from Top Right",
    "Wipe diagonal from Bottom Left",
    "Wipe diagonal from Bottom Right",
    "Diagonal Sweep Clockwise",
    "Diagonal Sweep Counter-Clockwise",
    "Sweep Clockwise",
    "Sweep Counter-Clockwise",
    "Starburst Clockwise",
    "Starburst Counter-Clockwise",
    "Rotational Rectangle Clockwise",
    "Rotational Rectangle Counter-Clockwise",
    "Rotational Star Clockwise",
    "Rotational Star Counter-Clockwise",
    "Speckled Wipe from Left",
    "Speckled Wipe from Right",
    "Speckled Wipe from Top",
    "Speckled Wipe from Bottom",
    "Push Left and Slide out",
    "Push Right and Slide out",
    "Push up and Slide out",
    "Push down and Slide out",
    "Push and Squeeze Left",
    "Push and Squeeze Right",
    "Push and Squeeze up",
    "Push and Squeeze down",
    "Horizontal Blinds",
    "Vertical Blinds",
    "Uneven Blinds from Left",
    "Uneven Blinds from Right",
    "Uneven Blinds from Top",
    "Uneven Blinds from Bottom",
    "Rectangles from the Left",
    "Rectangles from the Right",
    "Rectangles from the Top",
    "Rectangles from the Bottom",
    "Spiralling Rectangle Clockwise",
    "Spiralling Rectangle Counter-Clockwise",
    "Arrow Wipe from Left",
    "Arrow Wipe from Right",
    "Arrow Wipe from Top",
    "Arrow Wipe from Bottom",
    "Horizontal Bow Tie Wipe",
    "Vertical Bow Tie Wipe",
    "Diagonal Cross from Center",
    "Diagonal Cross to Center",
    "Zigzag Wipe from Horizon",
    "Zigzag Wipe from Vertical Center",
    "Diamond Wipe from Center",
    "Diamond Wipe to Center",
    "Diamond Wipe In and Out",
    "Triangular Wipe",
    "Random Big Boxes",
    "Page Flip",
    "Page Flip 2",
    "Reverse Page Flip",
    "Reverse Page Flip 2",
    "Zigzag Wipe To Horizon",
    "Zigzag Wipe To Vertical Center",
    "Random Hearts",
    "Random 5 Pointed Stars",
    "Random 6 Pointed Stars",
    "Random Explosions",
    "Expanding Hearts",
    "Expanding 5 Pointed Stars",
    "Expanding 6 Pointed Stars",
    "Expanding Explosions",
    "Expanding Lightning Bolts",
    "Heart Wipe from Center",
    "Heart Wipe to Center",
    "5 Pointed Star Wipe from Center",
    "5 Pointed Star Wipe to Center",
    "6 Pointed Star Wipe from Center",
    "6 Pointed Star Wipe to Center",
    "Explosion Wipe from Center",
    "Explosion Wipe to Center",
    "Cross Wipe from Center",
    "Cross Wipe to Center",
    "Heart Wipe In and Out",
    "5 Pointed Star Wipe In and Out",
    "6 Pointed Star Wipe In and Out",
    "Explosion Wipe In and Out",
    "Cube Rotate from Left",
    "Cube Rotate from Right",
    "Cube Rotate from Top",
    "Cube Rotate from Bottom",
    "Soft Wipe from Left",
    "Soft Wipe from Right",
    "Soft Wipe from Top",
    "Soft Wipe from Bottom",
    "Twist In",
    "Twist Out",
    "Multiple Twist In",
    "Multiple Twist Out"
};

// The numbers every procedure starts from: the frame W x H, the frame scaled
// by the progress w x h, the progress P, the step S and the centre.
struct G {
  // P counts per cent and S counts parts of 1024; the code below scales by one or the other with
  // MulDiv, so they must not be swapped. Small w and h move from zero towards W and H.
  int32_t W = 0, H = 0, w = 0, h = 0, P = 0, S = 0, cx = 0, cy = 0;
};

// Progress is an argument of its own so that Zigzag can ask for the geometry of 100 - P. Only w, h
// and P follow it: S is still the step of the context.
G Geometry(const TEffectContext& C, int32_t Progress) {
  G g;
  CalcProgressSize(C.ARect, Progress, g.W, g.H, g.w, g.h);
  g.P = Progress;
  g.S = C.Step;
  g.cx = g.W / 2;
  g.cy = g.H / 2;
  return g;
}

// Rounds by the current floating-point mode, by default to the nearest integer with halves going
// to the even one: 2.5 gives 2 and 3.5 gives 4.
int32_t Rnd(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// --- Copies and stretches ------------------------------------------------------

enum TBlitSource : uint8_t { bsImage, bsScreen, bsFrame };

// A block transfer: the source rectangle (x, y, width, height) onto the
// destination rectangle; a copy keeps the source's size.
struct TBlitOp {
  // For a copy only sx, sy, sw, sh, dx and dy count; dw and dh matter when Stretch is set.
  // Destinations may lie partly outside the frame, which the sliding and zooming effects depend
  // on.
  TBlitSource Src = bsImage;
  int32_t sx = 0, sy = 0, sw = 0, sh = 0;
  int32_t dx = 0, dy = 0, dw = 0, dh = 0;
  bool Stretch = false;
};
using TBlitOps = std::vector<TBlitOp>;

TBlitOp Copy(TBlitSource src, int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t dx, int32_t dy) {
  return TBlitOp{src, sx, sy, sw, sh, dx, dy, sw, sh, false};
}
// An Image rectangle copied onto the same place.
TBlitOp InPlace(int32_t x, int32_t y, int32_t w, int32_t h) { return Copy(bsImage, x, y, w, h, x, y); }
TBlitOp Str(TBlitSource src, int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t dx, int32_t dy, int32_t dw,
            int32_t dh) {
  return TBlitOp{src, sx, sy, sw, sh, dx, dy, dw, dh, true};
}
// The whole Image stretched into a destination.
TBlitOp StrAll(const G& g, int32_t dx, int32_t dy, int32_t dw, int32_t dh) {
  return Str(bsImage, 0, 0, g.W, g.H, dx, dy, dw, dh);
}

// Runs the transfers in list order, so a later one paints over an earlier one.
void RunBlits(const TEffectContext& C, const TBlitOps& ops) {
  TCanvas* d = C.DestCanvas;
  std::unique_ptr<TBitmap> frame;  // a snapshot when the frame is its own source
  for (const TBlitOp& op : ops) {
    TBitmap* s = nullptr;
    switch (op.Src) {
      case bsImage: s = C.Image; break;
      case bsScreen: s = C.Screen; break;
      case bsFrame:
        // The snapshot is taken at the first bsFrame transfer and then reused. It therefore
        // contains whatever earlier transfers of the list have drawn, which is why the push
        // effects put their bsFrame transfer first.
        if (!frame) {
          frame = std::make_unique<TBitmap>();
          frame->Assign(d->Target());
        }
        s = frame.get();
        break;
    }
    if (op.Stretch) {
      // Empty rectangles are normal at the ends of a transition. A zoom has a source of width w =
      // 0 at the start and leaves the frame as it is; a squeeze has a destination of width W - w =
      // 0 at the end, and only the Image copy after it is drawn.
      if (op.dw == 0 || op.dh == 0 || op.sw <= 0 || op.sh <= 0) continue;
      d->SetStretchBltMode(HALFTONE);
      IETransitionStretch(d->Target(), op.dx, op.dy, op.dw, op.dh, s, op.sx, op.sy, op.sw, op.sh, true);
    } else {
      if (op.sw <= 0 || op.sh <= 0) continue;
      BitBlt(d, op.dx, op.dy, op.sw, op.sh, s->Canvas(), op.sx, op.sy, SRCCOPY);
    }
  }
}

// Wraps a function from geometry to transfers as an effect procedure. The geometry and the list
// are made anew at each call, while ops is moved into the procedure and lives as long as it does.
TEffectProc BlitEffect(std::function<TBlitOps(const G&)> ops) {
  return [ops = std::move(ops)](const TEffectContext& C) { RunBlits(C, ops(Geometry(C, C.Progress))); };
}

// Build-up: the uncovered part copied in place, a thin slice of Image next to
// it stretched over the rest. Horizontal along columns, else rows; fromStart
// (the picture builds up from the left or top edge) keeps the uncovered part
// at the far edge and stretches the slice before it.
TBlitOps BuildUp(const G& g, bool horizontal, bool fromStart) {
  // From here W and w are the full and uncovered lengths along the axis of movement, so for a
  // vertical build-up they hold heights.
  const int32_t W = horizontal ? g.W : g.H, w = horizontal ? g.w : g.h;
  int32_t sliceFrom, sliceLen, overPos;
  // With W = 1000 and w = 300, building from the start copies 700..1000 in place and stretches the
  // slice 600..700 over 0..700. From the far end it copies 0..300 and stretches 300..400 over
  // 300..1000. The slice is cut to what is left: at w = 950 it is 50 long for a gap of 50, so the
  // stretch ends at natural size.
  if (fromStart) {
    sliceFrom = std::max(W - w - W / 10, 0);
    sliceLen = W - w - sliceFrom;
    overPos = 0;
  } else {
    sliceFrom = w;
    sliceLen = std::min(W - w, W / 10);
    overPos = w;
  }
  // The copied part always has length w and starts after the gap when the picture builds up from
  // the left or top. Together with the stretched part it covers the whole frame, so nothing of the
  // earlier frame remains.
  const int32_t copyFrom = fromStart ? W - w : 0;
  if (horizontal)
    return {InPlace(copyFrom, 0, w, g.H), Str(bsImage, sliceFrom, 0, sliceLen, g.H, overPos, 0, W - w, g.H)};
  return {InPlace(0, copyFrom, g.W, w), Str(bsImage, 0, sliceFrom, g.W, sliceLen, 0, overPos, g.W, W - w)};
}

// Unroll: the uncovered part copied in place and, next to it, the following
// strip of Image mirrored.
void Unroll(const TEffectContext& C, bool horizontal, bool fromLeft) {
  const G g = Geometry(C, C.Progress);
  const int32_t W = horizontal ? g.W : g.H, w = horizontal ? g.w : g.h;
  int32_t a0, a1, s0, s1, c0, c1;  // mirrored destination, its source, copied span
  if (fromLeft) {
    int32_t R;
    // The strip is w / 2 wide in the first fifth, (W - w) / 2 in the last fifth and W / 10
    // between. The widths agree where the cases meet (W = 1000: 100 at w = 200 and at w = 800), so
    // the strip does not jump.
    if (w < W / 5)
      R = w + w / 2;
    else if (W < w + W / 5)
      R = w + (W - w) / 2;
    else
      R = w + W / 10;
    // The strip [w, R) shows the equally wide piece [R, 2R - w) mirrored, so that the picture
    // seems folded at R. With W = 1000 and w = 300, R is 400 and 400..500 lands reversed on
    // 300..400. The three cases keep 2R - w within W.
    a0 = w, a1 = R, s0 = R, s1 = 2 * R - w, c0 = 0, c1 = w;
  } else {
    // The same from the far edge, where d is the start of the uncovered part. With W = 1000 and w
    // = 300, d is 700 and L is 600: 500..600 is mirrored onto 600..700, and 700..1000 is copied in
    // place. The source start 2L - d does not fall below 0.
    const int32_t d = W - w;
    int32_t L;
    if (w < W / 5)
      L = d - w / 2;
    else if (d < W / 5)
      L = d - d / 2;
    else
      L = d - W / 10;
    a0 = L, a1 = d, s0 = 2 * L - d, s1 = L, c0 = d, c1 = W;
  }
  if (horizontal) {
    // The strip is empty at both ends of the transition and for very small w: with w = 1, w / 2 is
    // 0 and R equals w. The mirrored draw is then left out.
    if (a1 > a0 && s1 > s0)
      MirrorStretchDraw(C.DestCanvas, TRect{a0, 0, a1, g.H}, C.Image, TRect{s0, 0, s1, g.H}, true, false);
    RunBlits(C, {InPlace(c0, 0, c1 - c0, g.H)});
  } else {
    if (a1 > a0 && s1 > s0)
      MirrorStretchDraw(C.DestCanvas, TRect{0, a0, g.W, a1}, C.Image, TRect{0, s0, g.W, s1}, false, true);
    RunBlits(C, {InPlace(0, c0, g.W, c1 - c0)});
  }
}

// --- Twists ----------------------------------------------------------------------

struct TPlgOp {
  // Pts are the places of the source's upper-left, upper-right and lower-left corners; the fourth
  // follows from them. RunPlg reads bsImage as Image and any other source as Screen, so bsFrame
  // has no meaning of its own here.
  TBlitSource Src = bsImage;
  int32_t sx = 0, sy = 0, sw = 0, sh = 0;
  TPoint Pts[3]{};
};

// The transfers in order. Their parallelograms may overlap by a pixel, so
// they share one pass over the rows, each band of rows (on the processor
// cores) drawing every transfer in order: the later one still wins.
void RunPlg(const TEffectContext& C, const std::vector<TPlgOp>& ops) {
  // All transfers are prepared before any is drawn. Prepare draws nothing, so when one of them
  // needs the platform's transfer, the whole list can still be drawn one after another on an
  // untouched frame and the order is kept.
  std::vector<TIETransitionPlgCopy> copies(ops.size());
  bool fast = true;
  // Starting from the extremes lets the first transfer that draws set both bounds, and leaves top
  // above bottom when none does, also for an empty list.
  int32_t top = INT32_MAX, bottom = INT32_MIN;
  int64_t work = 0;
  for (size_t i = 0; i < ops.size() && fast; ++i) {
    const TPlgOp& op = ops[i];
    fast = copies[i].Prepare(C.DestCanvas->Target(), op.Pts, op.Src == bsImage ? C.Image : C.Screen, op.sx, op.sy,
                             op.sw, op.sh);
    // A transfer that draws nothing reports rows 0 to 0. Taking those into the bounds would pull
    // top up to the first row of the frame for no purpose.
    if (copies[i].RowFrom() < copies[i].RowTo())
      top = std::min(top, copies[i].RowFrom()), bottom = std::max(bottom, copies[i].RowTo());
    work += copies[i].Work();
  }
  if (!fast) {
    for (const TPlgOp& op : ops)
      IETransitionPlg(C.DestCanvas->Target(), op.Pts, op.Src == bsImage ? C.Image : C.Screen, op.sx, op.sy, op.sw,
                      op.sh);
    return;
  }
  // This must come before the subtraction below, since bottom - top would overflow with the
  // starting values.
  if (top >= bottom) return;
  const int32_t threads = IEBandThreads(work);
  // The pieces count from 0, so top is added to get frame rows. The range may go past the rows of
  // a single transfer, because Rows cuts it to its own. The prepared copies are only read here,
  // which lets the threads share them.
  IERunPieces(bottom - top, threads, 4 * threads, [&](int32_t First, int32_t Number) {
    for (const TIETransitionPlgCopy& c : copies) c.Rows(top + First, top + First + Number);
  });
}

// Splits the frame into 6 by 4 cells and twists each one. Inward, the upper-left corner of an
// Image cell moves from the cell's centre to its proper place; outward, that of a Screen cell
// moves from its place to the centre, where the cell has collapsed onto its diagonal.
void MultipleTwist(const TEffectContext& C, bool out) {
  const G g = Geometry(C, C.Progress);
  // Rounded cells can run past the picture: 100 / 6 gives 17, and the sixth cell ends at 102. If
  // the source is only 100 wide, Prepare refuses that cell and RunPlg sends the whole list through
  // IETransitionPlg.
  const int32_t cw = Rnd(g.W / 6.0), ch = Rnd(g.H / 4.0);
  const int32_t b = MulDiv(cw, C.Step, 1024), c = MulDiv(ch, C.Step, 1024);
  std::vector<TPlgOp> ops;
  // Image has to lie under the shrinking Screen cells, and it repaints what larger cells covered
  // in an earlier frame.
  if (out) RunBlits(C, {InPlace(0, 0, g.W, g.H)});
  for (int32_t col = 0; col < 6; ++col)
    for (int32_t row = 0; row < 4; ++row) {
      const int32_t x0 = cw * col, y0 = ch * row;
      // With a cell of 100 by 60 at half the step, b is 50 and c is 30, so the moving corner is at
      // (25, 15) in both directions. Inward, the two fixed corners reach one pixel beyond the
      // cell, so neighbours overlap there and the later cell wins.
      if (out)
        ops.push_back(TPlgOp{bsScreen, x0, y0, cw, ch, {{x0 + b / 2, y0 + c / 2}, {x0 + cw, y0}, {x0, y0 + ch}}});
      else
        ops.push_back(TPlgOp{bsImage,
                             x0,
                             y0,
                             cw,
                             ch,
                             {{x0 + (cw - b) / 2, y0 + (ch - c) / 2}, {x0 + cw, y0 - 1}, {x0 - 1, y0 + ch}}});
    }
  RunPlg(C, ops);
}

// --- Reveals through regions -------------------------------------------------------

// Where a reveal shows the other picture: a region, or the union of pieces
// that may overlap (cells of a grid), which is never formed: copying a pixel
// through two pieces writes the same value twice.
struct TRevealArea {
  // Only one of Region and Pieces is used, as HasPieces tells. The flag is needed because an empty
  // list of pieces is a valid area too, one that reveals nothing.
  TRegion Region;
  std::vector<TRegion> Pieces;
  bool HasPieces = false;
  // The implicit conversion lets a lambda or function that returns a plain TRegion serve as a
  // TRegionFn.
  TRevealArea(TRegion R = {}) : Region(std::move(R)) {}  // NOLINT: a region is an area
  static TRevealArea Union(std::vector<TRegion> P) {
    TRevealArea a;
    a.Pieces = std::move(P);
    a.HasPieces = true;
    return a;
  }
};

// Copies Bitmap onto the frame through Area (nothing when it is empty).
void RevealThrough(const TEffectContext& C, const TRevealArea& Area, TBitmap* Bitmap) {
  TCanvas* d = C.DestCanvas;
  TBitmap* frame = d->Target();
  if (Area.HasPieces) {
    // The direct copy below writes raw rows without clipping of its own, so these limits keep it
    // inside the frame, the bitmap and the effect's rectangle alike.
    const int32_t W = std::min({C.ARect.Right, frame->Width(), Bitmap->Width()});
    const int32_t H = std::min({C.ARect.Bottom, frame->Height(), Bitmap->Height()});
    // The direct copy needs 3 bytes per pixel on both sides, two different bitmaps because memcpy
    // must not overlap, and no clip region because raw rows would ignore it.
    if (frame != Bitmap && !d->HasClipRegion() && frame->PixelFormat() == pf24bit &&
        Bitmap->PixelFormat() == pf24bit) {
      for (const TRegion& piece : Area.Pieces)
        for (const TRect& r : piece.Rects()) {
          const int32_t l = std::max(r.Left, 0), rt = std::min(r.Right, W);
          // Besides skipping empty spans, this keeps rt - l positive: converted to size_t, a
          // negative width would become a huge byte count.
          if (l >= rt) continue;
          for (int32_t y = std::max(r.Top, 0); y < std::min(r.Bottom, H); ++y)
            std::memcpy(frame->ScanLine(y) + 3 * int64_t{l}, Bitmap->ScanLine(y) + 3 * int64_t{l},
                        3 * static_cast<size_t>(rt - l));
        }
      return;
    }
    // The union makes a plain area with HasPieces false, so this second call takes the region
    // branch and goes no deeper.
    RevealThrough(C, TRevealArea(IEUnionOfRegions(Area.Pieces)), Bitmap);
    return;
  }
  const TRegion& R = Area.Region;
  if (R.Empty()) return;
  // The copy covers the whole rectangle and the clip region limits it to the area. Clearing it
  // afterwards matters for later drawing, since a clip region left on the canvas would bar the
  // direct pixel paths. One set before the call is not restored.
  d->SelectClipRgn(&R);
  BitBlt(d, 0, 0, C.ARect.Right, C.ARect.Bottom, Bitmap->Canvas(), 0, 0, SRCCOPY);
  d->SelectClipRgn(nullptr);
}

// With rpNone, pixels revealed by earlier frames stay unless the caller redraws the frame, which
// fits areas that only grow. The other two repaint the whole frame first, so the area may also
// shrink: what it no longer covers goes back to the base picture.
enum TRevealPrelude : uint8_t {
  rpNone,         // reveal Image over the previous frame
  rpScreenFirst,  // copy Screen first, then reveal Image (redraws every frame)
  rpImageFirst    // copy Image first, then reveal Screen through the region
};

using TRegionFn = std::function<TRevealArea(const G& g, const TEffectContext& C)>;

// The prelude has to be drawn before the reveal, or it would cover it. The area is computed anew
// at each call from the current geometry, and through is Screen only for rpImageFirst, where Image
// is already the base.
TEffectProc RegionEffect(TRegionFn fn, TRevealPrelude prelude = rpNone) {
  return [fn = std::move(fn), prelude](const TEffectContext& C) {
    const G g = Geometry(C, C.Progress);
    TBitmap* through = C.Image;
    if (prelude == rpScreenFirst) RunBlits(C, {Copy(bsScreen, 0, 0, g.W, g.H, 0, 0)});
    if (prelude == rpImageFirst) {
      RunBlits(C, {InPlace(0, 0, g.W, g.H)});
      through = C.Screen;
    }
    RevealThrough(C, fn(g, C), through);
  };
}

TRegion Poly(std::initializer_list<TPoint> pts) {
  std::vector<TPoint> v(pts);
  return CreatePolygonRgn(v, WINDING);
}
// Mostly used as Whole(g) ^ shape, which turns a shape into its complement within the frame. Parts
// of the shape outside the frame stay in the result but have no pixels there.
TRegion Whole(const G& g) { return CreateRectRgn(0, 0, g.W, g.H); }

// Bands of CreateBarsRegion with A, B as multiples of w and h.
TRegionFn Bars(int32_t am, int32_t bm, int32_t kh, int32_t kv) {
  // The parameters are captured by value because the function outlives the call that makes it; w
  // and h are multiplied at each frame.
  return [=](const G& g, const TEffectContext&) { return CreateBarsRegion(am * g.w, bm * g.h, g.W, g.H, kh, kv); };
}
// Draws from the generator the context shares, so *C.Rand must exist and moves on with each frame.
// The random grids below differ: they restart from a seed.
TRegionFn Shreds(int32_t am, int32_t bm, int32_t kh, int32_t kv) {
  return [=](const G& g, const TEffectContext& C) {
    return CreateShredsRegion(am * g.w, bm * g.h, g.W, g.H, kh, kv, *C.Rand);
  };
}
TRegionFn Speckled(int32_t kh, int32_t kv) {
  return [=](const G& g, const TEffectContext& C) {
    return CreateSpeckledRegion(g.w, g.h, g.W, g.H, kh, kv, *C.Rand);
  };
}

// Odd multiples p, 3p, 5p ... of a pitch whose preceding even multiple is
// below Limit.
template <class F>
void Grid(int32_t p, int32_t Limit, F f) {
  // Without this test a pitch of 0 would never reach Limit. With p = 10 and Limit = 35 the calls
  // are f(10) and f(30): centres of cells 2p wide, where the last cell, 20..40, may pass the limit
  // so that no part is left uncovered.
  if (p <= 0) return;
  for (int64_t k = 0; 2 * k * p < Limit; ++k) f(static_cast<int32_t>((2 * k + 1) * p));
}

// Slats of the uneven blinds: pitch q along one axis, each a wide.
void UnevenSlats(TComplexRegion& cr, const G& g, bool columns, bool fromStart) {
  // The pitch is the scaled size itself, so slats become fewer and wider as the transition goes
  // on. With L = 1000, q = 300 and P = 30, a is 90: the slats start at 0, 300, 600 and 900, or end
  // at 1000, 700, 400 and 100 from the far side. At full progress one slat fills the frame. A
  // pitch of 0 would loop for ever.
  const int32_t q = columns ? g.w : g.h, L = columns ? g.W : g.H;
  if (q == 0) return;
  const int32_t a = MulDiv(q, g.P, 100);
  auto add = [&](int32_t a0, int32_t a1) {
    if (columns)
      cr.AddRect(a0, 0, a1, g.H);
    else
      cr.AddRect(0, a0, g.W, a1);
  };
  if (fromStart)
    for (int32_t x = 0; x < L; x += q) add(x, x + a);
  else
    for (int32_t x = L; x > 0; x -= q) add(x - a, x);
}

TRegion UnevenBlinds(const G& g, bool columns, bool fromStart) {
  TComplexRegion cr;
  UnevenSlats(cr, g, columns, fromStart);
  return cr.CreateRegion();
}

// Rectangles from an edge: bands across plus the uneven slats.
TRegion RectanglesFrom(const G& g, bool columns, bool fromStart) {
  TComplexRegion cr;
  const int32_t m = columns ? g.H / 20 : g.W / 20;
  // A frame side below 20 gives m = 0, with which the loop below would not advance.
  if ((columns ? g.w : g.h) == 0 || m == 0) return {};
  const int32_t a = MulDiv(m, g.P, 100);
  // The band centres are 3m apart and each band grows to 2m, so bands alone leave a third of the
  // frame open and the slats have to fill it. For H = 600 and P = 50, m is 30 and a is 15, which
  // gives bands 45..75, 135..165 and so on.
  for (int32_t y = -m; y < (columns ? g.H : g.W); y += 3 * m) {
    if (columns)
      cr.AddRect(0, y - a, g.W, y + a);
    else
      cr.AddRect(y - a, 0, y + a, g.H);
  }
  UnevenSlats(cr, g, columns, fromStart);
  return cr.CreateRegion();
}

TRegion Blinds(const G& g, bool columns) {
  TComplexRegion cr;
  // n is half the pitch and a half the slat width, growing from 0 to n, so neighbouring slats just
  // meet at P = 100. For a side of 360, n is 10, and at P = 50 the slats are 5..15, 25..35 and so
  // on. The added 1 keeps the pitch above 0 on small frames.
  const int32_t n = (columns ? g.W : g.H) / 40 + 1, a = MulDiv(n, g.P, 100);
  Grid(n, columns ? g.W : g.H, [&](int32_t x) {
    if (columns)
      cr.AddRect(x - a, 0, x + a, g.H);
    else
      cr.AddRect(0, x - a, g.W, x + a);
  });
  return cr.CreateRegion();
}

// Builds a rectangle of w by h about the frame's centre, or a star with tips 2w and 2h away and
// inner corners at w / 2 and h / 2, then turns it about (ccx, ccy).
TRegion Rotating(const G& g, bool star, double sign, int32_t ccx, int32_t ccy) {
  std::vector<TPoint> p;
  const int32_t a = g.w / 2, b = g.h / 2;
  if (star)
    p = {{g.cx - 2 * g.w, g.cy}, {g.cx - a, g.cy - b}, {g.cx, g.cy - 2 * g.h}, {g.cx + a, g.cy - b},
         {g.cx + 2 * g.w, g.cy}, {g.cx + a, g.cy + b}, {g.cx, g.cy + 2 * g.h}, {g.cx - a, g.cy + b}};
  else
    p = {{g.cx - a, g.cy - b}, {g.cx + a, g.cy - b}, {g.cx + a, g.cy + b}, {g.cx - a, g.cy + b}};
  // P * pi / 50 makes a full turn over the transition: P = 25 is a quarter, and at P = 100 the
  // shape is upright again. The rectangle then fills the frame. The points are turned in place, so
  // this must precede the region.
  RotatePolygon(p, ccx, ccy, sign * g.P * std::numbers::pi / 50);
  return CreatePolygonRgn(p, WINDING);
}

// A union of one region per cell of a grid (the cells may overlap).
template <class F>
TRevealArea CellGrid(int32_t pitchX, int32_t limitX, int32_t pitchY, int32_t limitY, F cell) {
  // The pitches are half the cell sizes, since Grid visits odd multiples. The cells stay separate
  // pieces because they may overlap, and RevealThrough can copy them one by one without forming a
  // union.
  std::vector<TRegion> cells;
  Grid(pitchX, limitX, [&](int32_t x) { Grid(pitchY, limitY, [&](int32_t y) { cells.push_back(cell(x, y)); }); });
  return TRevealArea::Union(std::move(cells));
}

TRegionFn ExpandingShapes(double Scale, uint8_t Shape) {
  return [=](const G& g, const TEffectContext&) {
    // The radius ends at n * Scale / 2. A cell reaches n from its centre and its corners about
    // 1.414 n, so circles with Scale 3 end at 1.5 n and cover their cells. For a 400 by 400 frame
    // n is 41, which makes 5 by 5 cells.
    const int32_t n = std::min(g.W, g.H) / 10 + 1, r = MulDiv(Rnd(n * Scale), g.P, 200);
    if (r <= 0) return TRevealArea{};
    return CellGrid(n, g.W, n, g.H, [&](int32_t x, int32_t y) {
      const TRect b{x - r, y - r, x + r, y + r};
      return Shape == rsOwnShape ? CreateEllipticRgn(b.Left, b.Top, b.Right, b.Bottom) : CreateShapeRegion(Shape, b);
    });
  };
}

// Cells shown at random with a probability of P per cent, the same cells for
// the same seed at every frame.
TRegionFn RandomShapes(double Scale, int32_t Divisor, uint8_t Shape) {
  return [=](const G& g, const TEffectContext& C) -> TRevealArea {
    // A new generator with the same seed repeats the same sequence at each frame. A cell thus
    // keeps its number, and once P has passed that number the cell stays shown.
    TIETransitionRandom rand{C.GridSeed};
    // a is half the shape's size and d half the pitch, smaller than a so that shapes overlap. With
    // a shorter side of 480, Divisor 12 and Scale 0.6, a is 41 and d is 24. On very small frames d
    // can be cut to 0, and Grid then visits no cell.
    const int32_t a = std::min(g.W, g.H) / Divisor + 1, d = static_cast<int32_t>(a * Scale);
    // Explosions take their rotated form at odd percentages, so with frames accumulating on each
    // other a cell gathers both forms.
    const uint8_t shape = Shape == rsExplosion && (g.P % 2) == 1 ? uint8_t{rsExplosionRotated} : Shape;
    std::vector<TRegion> cells;
    Grid(d, g.W, [&](int32_t x) {
      Grid(d, g.H, [&](int32_t y) {
        // One number must be drawn for each cell, shown or not, and always in the same order.
        // Drawing it only for some cells would shift the numbers of those that follow and change
        // the pattern between frames.
        if (rand.Next(100) < g.P)
          for (TRegion& piece : CreateShapePieces(shape, TRect{x - a, y - a, x + a, y + a}))
            cells.push_back(std::move(piece));
      });
    });
    return TRevealArea::Union(std::move(cells));
  };
}

// Uses the seed and one number per cell as RandomShapes does. Here the boxes are as large as their
// cells, centres 2c apart and c to each side, so they tile without overlap and fit one region of
// rectangles.
TRegion RandomBigBoxes(const G& g, const TEffectContext& C) {
  TIETransitionRandom rand{C.GridSeed};
  const int32_t c = std::min(g.W, g.H) / 20 + 1;
  TComplexRegion cr;
  Grid(c, g.W, [&](int32_t x) {
    Grid(c, g.H, [&](int32_t y) {
      if (rand.Next(100) < g.P) cr.AddRect(x - c, y - c, x + c, y + c);
    });
  });
  return cr.CreateRegion();
}

// Right triangles on a grid of cell corners, growing with the step until
// they cover their cells. The grid is fixed (16 cells on each side), so a
// frame costs the same at every step.
TRegion TriangularWipe(const G& g) {
  constexpr int32_t b = 16;
  // Rounding up makes 16 cells reach the far edge: a width of 100 gives cells of 7, 112 in all.
  const int32_t cw = (g.W + b - 1) / b, ch = (g.H + b - 1) / b;
  // Each triangle has its right angle up and left of its grid corner, and its long side runs
  // through that corner. Once tw and th reach the cell size, it covers the cell up and left of the
  // corner; the extra pixel gives a small overlap at the full step of 1024.
  const int32_t tw = MulDiv(cw + 1, g.S, 1024), th = MulDiv(ch + 1, g.S, 1024);
  if (tw <= 0 || th <= 0) return {};
  std::vector<TRegion> cells;
  for (int32_t m = b; m >= 0; --m)
    for (int32_t n = b; n >= 0; --n) {
      const int32_t x = m * cw, y = n * ch;
      cells.push_back(Poly({{x - tw, y - th}, {x + tw, y - th}, {x - tw, y + th}}));
    }
  return IEUnionOfRegions(cells);
}

// The zigzag band about the middle row (horizontal) or column; Inverse uses
// 100 - P.
TRegion Zigzag(const TEffectContext& C, bool horizontal, bool inverse) {
  const G g = Geometry(C, inverse ? 100 - C.Progress : C.Progress);
  const int32_t L = horizontal ? g.W : g.H, X = horizontal ? g.H : g.W;
  // s is the distance between teeth along the band and n their height to either side of the
  // middle.
  const int32_t s = L / 10, n = X / 10;
  // b is half the band's thickness. For X = 600, P = 50 and h = 300, n is 60, a is 300 and b is 30
  // + 150 = 180: the upper edge swings between 180 and 60, the lower between 540 and 420. At full
  // progress b is n + X / 2, which puts even the innermost points on the frame's edges.
  const int32_t b = MulDiv(n, g.P, 100) + (horizontal ? g.h : g.w) / 2, a = X / 2;
  std::vector<TPoint> p;
  auto add = [&](int32_t along, int32_t across) {
    p.push_back(horizontal ? TPoint{along, across} : TPoint{across, along});
  };
  // One edge is laid out forwards and the other backwards, so that the points go round the band
  // once instead of crossing it. The twelfth point lies at 11 s, past the far end for sides such
  // as 1000.
  for (int32_t k = 0; k <= 11; ++k) add(k * s, k % 2 == 0 ? a + n - b : a - n - b);
  for (int32_t k = 11; k >= 0; --k) add(k * s, k % 2 == 0 ? a + n + b : a - n + b);
  return CreatePolygonRgn(p, WINDING);
}

// Returns the ring between two shapes that start alike, one growing outwards and the other
// shrinking to the centre; the exclusive or drops what both share. With W = 800 and w = 400, f is
// 200: the outer diamond spans -200..1000 and the inner 200..600. At full progress the inner one
// is gone and the outer passes through the frame's corners.
TRegionFn InAndOut(double Scale, uint8_t Shape) {
  return [=](const G& g, const TEffectContext&) {
    const int32_t f = g.w / 2, d = g.h / 2, cx = g.cx, cy = g.cy;
    if (Shape == rsOwnShape)
      return Poly({{-f, cy}, {cx, -d}, {2 * cx + f, cy}, {cx, 2 * cy + d}}) ^
             Poly({{f, cy}, {cx, d}, {2 * cx - f, cy}, {cx, 2 * cy - d}});
    // Scale speeds up only the outer shape, while the inner one always closes with w and h.
    const int32_t l = Rnd(Scale * f), e = Rnd(Scale * d);
    return CreateShapeRegion(Shape, TRect{-l, -e, 2 * cx + l, 2 * cy + e}) ^
           CreateShapeRegion(Shape, TRect{f, d, 2 * cx - f, 2 * cy - d});
  };
}

// Outward, the shape grows about the centre to at least twice the frame's size. Inward, a hole of
// the same shape shrinks instead, and everything around it is revealed. With Scale 1 and
// rsOwnShape the shape is a rounded rectangle whose corner ellipses take nine tenths of each side,
// close to an ellipse.
TRegionFn CenterShape(uint8_t Shape, bool Inward, double Scale) {
  return [=](const G& g, const TEffectContext&) {
    const int32_t dd = g.W / 2, ee = g.H / 2, w = g.w, h = g.h;
    if (!Inward) {
      if (Scale == 1 && Shape == rsOwnShape)
        return CreateRoundRectRgn(dd - w, ee - h, dd + w, ee + h, w * 9 / 5, h * 9 / 5);
      if (Scale == 1) return CreateShapeRegion(Shape, TRect{dd - w, ee - h, dd + w, ee + h});
      const int32_t f = Rnd(Scale * w), gg = Rnd(Scale * h);
      return CreateShapeRegion(Shape, TRect{dd - f, ee - gg, dd + f, ee + gg});
    }
    // The hole's box reaches W - w to each side of the centre, written from the edges: for W = 800
    // and w = 600 it spans 200..600. At full progress it has no size left.
    TRegion hole;
    if (Scale == 1 && Shape == rsOwnShape)
      hole = CreateRoundRectRgn(w - dd, h - ee, 3 * dd - w, 3 * ee - h, (g.W - w) * 9 / 5, (g.H - h) * 9 / 5);
    else if (Scale == 1)
      hole = CreateShapeRegion(Shape, TRect{w - dd, h - ee, 3 * dd - w, 3 * ee - h});
    else {
      // The hole is widened by half the scaled remainder on each side. With W = 800, w = 600 and
      // Scale 1.3, gg is 130, so the box spans 70..730. This factor, 1 + Scale / 2, differs from
      // the outward case, which multiplies by Scale alone.
      const int32_t gg = Rnd(Scale * (g.W - w)) / 2, l = Rnd(Scale * (g.H - h)) / 2;
      hole = CreateShapeRegion(Shape, TRect{w - dd - gg, h - ee - l, 3 * dd + gg - w, 3 * ee + l - h});
    }
    return Whole(g) ^ hole;
  };
}

// Joins four triangles that stand on the middles of the frame's edges and point to the centre, so
// the part left free is a diagonal cross. With a = W / 2 and b = H / 2 their tips meet and, for
// even sides, they fill the frame.
TRegion DiagonalCross(const G& g, int32_t a, int32_t b) {
  const int32_t cx = g.cx, cy = g.cy, W = g.W, H = g.H;
  return Poly({{0, cy - b}, {a, cy}, {0, cy + b}}) | Poly({{W, cy - b}, {W - a, cy}, {W, cy + b}}) |
         Poly({{cx - a, 0}, {cx, b}, {cx + a, 0}}) | Poly({{cx - a, H}, {cx, H - b}, {cx + a, H}});
}

// --- The table ------------------------------------------------------------------------

struct TRowProc {
  int32_t Value;
  TEffectProc Proc;
};

// Lists the procedures in no special order, since each row carries its effect number. A number
// given twice would keep the later row. There are no rows for 1 to 30, 186 to 189 and 215 to 222.
std::vector<TRowProc> Procedures() {
  using O = TBlitOps;
  std::vector<TRowProc> t;
  auto blit = [&](int32_t v, std::function<O(const G&)> f) { t.push_back({v, BlitEffect(std::move(f))}); };
  auto rgn = [&](int32_t v, TRegionFn f, TRevealPrelude p = rpNone) { t.push_back({v, RegionEffect(std::move(f), p)}); };

  // Expanding pictures.
  blit(31, [](const G& g) { return O{StrAll(g, 0, 0, g.w, g.H)}; });
  // Where a picture grows from the right or bottom, the destination starts at W - w or H - h,
  // which holds that edge still while the opposite one moves.
  blit(32, [](const G& g) { return O{StrAll(g, g.W - g.w, 0, g.w, g.H)}; });
  blit(33, [](const G& g) { return O{StrAll(g, 0, 0, g.W, g.h)}; });
  blit(34, [](const G& g) { return O{StrAll(g, 0, g.H - g.h, g.W, g.h)}; });
  blit(35, [](const G& g) { return O{StrAll(g, 0, 0, g.w, g.h)}; });
  blit(36, [](const G& g) { return O{StrAll(g, g.W - g.w, 0, g.w, g.h)}; });
  blit(37, [](const G& g) { return O{StrAll(g, 0, g.H - g.h, g.w, g.h)}; });
  blit(38, [](const G& g) { return O{StrAll(g, g.W - g.w, g.H - g.h, g.w, g.h)}; });
  blit(47, [](const G& g) { return O{StrAll(g, 0, (g.H - g.h) / 2, g.W, g.h)}; });
  blit(48, [](const G& g) { return O{StrAll(g, (g.W - g.w) / 2, 0, g.w, g.H)}; });
  // Zooming out.
  blit(39, [](const G& g) { return O{Str(bsImage, g.W - g.w, 0, g.w, g.H, g.w - g.W, 0, 2 * g.W - g.w, g.H)}; });
  // Zooming out stretches the first w columns to 2W - w. For W = 800 and w = 200, 200 columns
  // become 1400 and the frame cuts off the rest; at w = 800 the picture is at natural size.
  blit(40, [](const G& g) { return O{Str(bsImage, 0, 0, g.w, g.H, 0, 0, 2 * g.W - g.w, g.H)}; });
  blit(41, [](const G& g) { return O{Str(bsImage, 0, g.H - g.h, g.W, g.h, 0, g.h - g.H, g.W, 2 * g.H - g.h)}; });
  blit(42, [](const G& g) { return O{Str(bsImage, 0, 0, g.W, g.h, 0, 0, g.W, 2 * g.H - g.h)}; });
  // The wider destination 3W - 2w starts at w - W, which keeps it centred: for W = 800 and w = 200
  // it spans -600..1400, with its middle at 400 like the source's.
  blit(43, [](const G& g) {
    return O{Str(bsImage, (g.W - g.w) / 2, 0, g.w, g.H, g.w - g.W, 0, 3 * g.W - 2 * g.w, g.H)};
  });
  blit(44, [](const G& g) {
    return O{Str(bsImage, 0, (g.H - g.h) / 2, g.W, g.h, 0, g.h - g.H, g.W, 3 * g.H - 2 * g.h)};
  });
  blit(69, [](const G& g) { return O{Str(bsImage, 0, 0, g.w, g.h, 0, 0, 2 * g.W - g.w, 2 * g.H - g.h)}; });
  blit(70, [](const G& g) {
    return O{Str(bsImage, g.W - g.w, 0, g.w, g.h, g.w - g.W, 0, 2 * g.W - g.w, 2 * g.H - g.h)};
  });
  blit(71, [](const G& g) {
    return O{Str(bsImage, 0, g.H - g.h, g.w, g.h, 0, g.h - g.H, 2 * g.W - g.w, 2 * g.H - g.h)};
  });
  blit(72, [](const G& g) {
    return O{Str(bsImage, g.W - g.w, g.H - g.h, g.w, g.h, g.w - g.W, g.h - g.H, 2 * g.W - g.w, 2 * g.H - g.h)};
  });
  blit(73, [](const G& g) {
    return O{Str(bsImage, (g.W - g.w) / 2, (g.H - g.h) / 2, g.w, g.h, g.w - g.W, g.h - g.H, 3 * g.W - 2 * g.w,
                 3 * g.H - 2 * g.h)};
  });
  // Split pictures.
  blit(45, [](const G& g) {
    // Each half of Image is squeezed into a strip of width a at its own side of the frame, and the
    // strips grow until they meet in the middle.
    const int32_t a = g.w / 2, A = g.W / 2;
    return O{Str(bsImage, 0, 0, A, g.H, 0, 0, a, g.H), Str(bsImage, A, 0, A, g.H, g.W - a, 0, a, g.H)};
  });
  blit(46, [](const G& g) {
    const int32_t b = g.h / 2, B = g.H / 2;
    return O{Str(bsImage, 0, 0, g.W, B, 0, 0, g.W, b), Str(bsImage, 0, B, g.W, B, 0, g.H - b, g.W, b)};
  });
  blit(75, [](const G& g) {
    const int32_t a = g.w / 2, b = g.h / 2, A = g.W / 2, B = g.H / 2;
    return O{Str(bsImage, 0, 0, A, B, 0, 0, a, b), Str(bsImage, 0, B, A, B, 0, g.H - b, a, b),
             Str(bsImage, A, B, A, B, g.W - a, g.H - b, a, b), Str(bsImage, A, 0, A, B, g.W - a, 0, a, b)};
  });
  blit(76, [](const G& g) {
    // Each quarter slides along one axis only: the upper left from the left, the upper right from
    // above, the lower right from the right and the lower left from below.
    const int32_t a = g.w / 2, b = g.h / 2, A = g.W / 2, B = g.H / 2;
    return O{Copy(bsImage, 0, 0, A, B, a - A, 0), Copy(bsImage, A, 0, A, B, A, b - B),
             Copy(bsImage, A, B, A, B, g.W - a, B), Copy(bsImage, 0, B, A, B, 0, g.H - b)};
  });
  // Wipes in place.
  blit(49, [](const G& g) { return O{InPlace(0, 0, g.w, g.h)}; });
  // Source and destination are the same rectangle, so these wipes only uncover Image where it
  // belongs and nothing moves.
  blit(50, [](const G& g) { return O{InPlace(g.W - g.w, 0, g.w, g.h)}; });
  blit(51, [](const G& g) { return O{InPlace(0, g.H - g.h, g.w, g.h)}; });
  blit(52, [](const G& g) { return O{InPlace(g.W - g.w, g.H - g.h, g.w, g.h)}; });
  blit(53, [](const G& g) { return O{InPlace(0, 0, g.W, g.h / 2), InPlace(0, g.H - g.h / 2, g.W, g.h / 2)}; });
  blit(54, [](const G& g) { return O{InPlace(0, (g.H - g.h) / 2, g.W, g.h)}; });
  blit(55, [](const G& g) { return O{InPlace(0, 0, g.w / 2, g.H), InPlace(g.W - g.w / 2, 0, g.w / 2, g.H)}; });
  blit(56, [](const G& g) { return O{InPlace((g.W - g.w) / 2, 0, g.w, g.H)}; });
  blit(74, [](const G& g) {
    const int32_t a = g.w / 2, b = g.h / 2;
    return O{InPlace(0, 0, a, b), InPlace(0, g.H - b, a, b), InPlace(g.W - a, g.H - b, a, b),
             InPlace(g.W - a, 0, a, b)};
  });
  // Sliding pictures.
  blit(65, [](const G& g) { return O{Copy(bsImage, 0, 0, g.W, g.H, g.w - g.W, 0)}; });
  blit(66, [](const G& g) { return O{Copy(bsImage, 0, 0, g.W, g.H, g.W - g.w, 0)}; });
  blit(67, [](const G& g) { return O{Copy(bsImage, 0, 0, g.W, g.H, 0, g.h - g.H)}; });
  blit(68, [](const G& g) { return O{Copy(bsImage, 0, 0, g.W, g.H, 0, g.H - g.h)}; });
  // Build-up and unroll.
  blit(57, [](const G& g) { return BuildUp(g, true, true); });
  blit(58, [](const G& g) { return BuildUp(g, true, false); });
  blit(59, [](const G& g) { return BuildUp(g, false, true); });
  blit(60, [](const G& g) { return BuildUp(g, false, false); });
  t.push_back({61, [](const TEffectContext& C) { Unroll(C, true, true); }});
  t.push_back({62, [](const TEffectContext& C) { Unroll(C, true, false); }});
  t.push_back({63, [](const TEffectContext& C) { Unroll(C, false, true); }});
  t.push_back({64, [](const TEffectContext& C) { Unroll(C, false, false); }});
  // Pushes: the previous frame moved or squeezed, the entering edge of Image
  // in the freed strip.
  blit(151, [](const G& g) {
    // For W = 800 and w = 200, columns 200..800 of the snapshot move to 0 and the first 200
    // columns of Image fill 600..800. The snapshot shows the frame as the procedure finds it.
    return O{Copy(bsFrame, g.w, 0, g.W - g.w, g.H, 0, 0), Copy(bsImage, 0, 0, g.w, g.H, g.W - g.w, 0)};
  });
  blit(152, [](const G& g) {
    return O{Copy(bsFrame, 0, 0, g.W - g.w, g.H, g.w, 0), Copy(bsImage, g.W - g.w, 0, g.w, g.H, 0, 0)};
  });
  blit(153, [](const G& g) {
    return O{Copy(bsFrame, 0, g.h, g.W, g.H - g.h, 0, 0), Copy(bsImage, 0, 0, g.W, g.h, 0, g.H - g.h)};
  });
  blit(154, [](const G& g) {
    return O{Copy(bsFrame, 0, 0, g.W, g.H - g.h, 0, g.h), Copy(bsImage, 0, g.H - g.h, g.W, g.h, 0, 0)};
  });
  blit(155, [](const G& g) {
    // Unlike the pushes above, the whole snapshot is kept and squeezed into the remaining W - w
    // columns.
    return O{Str(bsFrame, 0, 0, g.W, g.H, 0, 0, g.W - g.w, g.H), Copy(bsImage, 0, 0, g.w, g.H, g.W - g.w, 0)};
  });
  blit(156, [](const G& g) {
    return O{Str(bsFrame, 0, 0, g.W, g.H, g.w, 0, g.W - g.w, g.H), Copy(bsImage, g.W - g.w, 0, g.w, g.H, 0, 0)};
  });
  blit(157, [](const G& g) {
    return O{Str(bsFrame, 0, 0, g.W, g.H, 0, 0, g.W, g.H - g.h), Copy(bsImage, 0, 0, g.W, g.h, 0, g.H - g.h)};
  });
  blit(158, [](const G& g) {
    return O{Str(bsFrame, 0, 0, g.W, g.H, 0, g.h, g.W, g.H - g.h), Copy(bsImage, 0, g.H - g.h, g.W, g.h, 0, 0)};
  });
  // Twists.
  t.push_back({223, [](const TEffectContext& C) {
                 // The upper-left corner travels from the centre to (0, 0) while the other two
                 // stay put. At the start the three points lie on one diagonal, so the picture has
                 // no area; at the end the transfer is a plain copy.
                 const G g = Geometry(C, C.Progress);
                 RunPlg(C, {TPlgOp{bsImage, 0, 0, g.W, g.H, {{(g.W - g.w) / 2, (g.H - g.h) / 2}, {g.W, 0}, {0, g.H}}}});
               }});
  t.push_back({224, [](const TEffectContext& C) {
                 const G g = Geometry(C, C.Progress);
                 // Image is the ground here, and the Screen picture above it folds away as its
                 // corner moves from (0, 0) to the centre.
                 RunBlits(C, {InPlace(0, 0, g.W, g.H)});
                 RunPlg(C, {TPlgOp{bsScreen, 0, 0, g.W, g.H, {{g.w / 2, g.h / 2}, {g.W, 0}, {0, g.H}}}});
               }});
  t.push_back({225, [](const TEffectContext& C) { MultipleTwist(C, false); }});
  t.push_back({226, [](const TEffectContext& C) { MultipleTwist(C, true); }});

  // Curved wipes: a rounded rectangle much larger than the frame.
  const auto curved = [](int32_t v) {
    // v is captured by value, since the procedures outlive this function and the loop that numbers
    // them.
    return [v](const G& g, const TEffectContext&) {
      const int32_t W = g.W, H = g.H, w = g.w, h = g.h;
      switch (v) {
        // The corners have a horizontal radius of W, so the straight part of the top edge ends at
        // 2w - W. At full progress that is W, and the frame's right-hand corners are covered too.
        case 77: return CreateRoundRectRgn(-2 * W, 0, 2 * w, H + 1, 2 * W, 2 * W);
        case 78: return CreateRoundRectRgn(W - 2 * w, 0, 3 * W, H + 1, 2 * W, 2 * W);
        case 79: return CreateRoundRectRgn(0, -2 * H, W + 1, 2 * h, 2 * H, 2 * H);
        case 80: return CreateRoundRectRgn(0, H - 2 * h, W + 1, 3 * H, 2 * H, 2 * H);
        // At full progress the curve's centre is at (W / 2, H / 2) with radii W and H, so the far
        // corner of the frame lies well inside it.
        case 81: return CreateRoundRectRgn(-W, -H, (3 * w) / 2, (3 * h) / 2, 2 * W, 2 * H);
        case 82: return CreateRoundRectRgn(W - (3 * w) / 2, -H, 2 * W, (3 * h) / 2, 2 * W, 2 * H);
        case 83: return CreateRoundRectRgn(-W, H - (3 * h) / 2, (3 * w) / 2, 2 * H, 2 * W, 2 * H);
        default: return CreateRoundRectRgn(W - (3 * w) / 2, H - (3 * h) / 2, 2 * W, 2 * H, 2 * W, 2 * H);
      }
    };
  };
  for (int32_t v = 77; v <= 84; ++v) rgn(v, curved(v));
  // Bars and crisscross wipes: (value, multiple of w, of h, KindH, KindV).
  constexpr int32_t kBars[][5] = {
      {85, 2, 0, 2, 0},   {86, 2, 0, 1, 0},   {87, 0, 2, 0, 2},   {88, 0, 2, 0, 1},   {89, 2, 0, 4, 0},
      {90, 2, 0, 5, 0},   {91, 0, 2, 0, 4},   {92, 0, 2, 0, 5},   {93, 1, 0, 3, 0},   {94, 0, 1, 0, 3},
      {119, 2, 2, 2, 2},  {120, 2, 2, 1, 2},  {121, 2, 2, 2, 1},  {122, 2, 2, 1, 1},  {123, 2, 2, 4, 4},
      {124, 2, 2, 5, 4},  {125, 2, 2, 4, 5},  {126, 2, 2, 5, 5},  {127, 1, 1, 3, 2},  {128, 1, 1, 3, 1},
      {129, 1, 1, 2, 3},  {130, 1, 1, 3, 3},  {131, 1, 1, 1, 3}};
  // Rows with a 3 among their kinds advance by w and h once, all others by twice that.
  for (const auto& b : kBars) rgn(b[0], Bars(b[1], b[2], b[3], b[4]));
  rgn(132, [](const G& g, const TEffectContext&) {
    // The intersection shows a pixel only once both sets of bars have reached it.
    return CreateBarsRegion(2 * g.w, 2 * g.h, g.W, g.H, 1, 1) & CreateBarsRegion(2 * g.w, 2 * g.h, g.W, g.H, 2, 2);
  });
  // Shredded wipes.
  constexpr int32_t kShreds[][5] = {
      {95, 1, 0, 2, 0},  {96, 1, 0, 1, 0},  {97, 0, 1, 0, 2},  {98, 0, 1, 0, 1},  {99, 1, 1, 2, 2},
      {100, 1, 1, 1, 2}, {101, 1, 1, 2, 1}, {102, 1, 1, 1, 1}, {103, 1, 1, 2, 3}, {104, 1, 1, 1, 3},
      {105, 1, 1, 3, 2}, {106, 1, 1, 3, 1}, {107, 1, 1, 3, 3}, {108, 1, 1, 4, 4}, {109, 0, 1, 0, 4},
      {110, 1, 0, 4, 0}, {111, 0, 1, 0, 3}, {112, 1, 0, 3, 0}};
  for (const auto& s : kShreds) rgn(s[0], Shreds(s[1], s[2], s[3], s[4]));
  // Speckled wipes.
  rgn(147, Speckled(2, 0));
  rgn(148, Speckled(1, 0));
  rgn(149, Speckled(0, 2));
  rgn(150, Speckled(0, 1));
  // Triangles, sweeps and starbursts.
  rgn(133, [](const G& g, const TEffectContext&) { return Poly({{0, 0}, {2 * g.w, 0}, {0, 2 * g.h}}); });
  // The legs are 2w and 2h long so that at full progress the slanting side passes through the
  // opposite corner of the frame and nothing stays uncovered.
  rgn(134, [](const G& g, const TEffectContext&) { return Poly({{g.W, 0}, {g.W - 2 * g.w, 0}, {g.W, 2 * g.h}}); });
  rgn(135, [](const G& g, const TEffectContext&) { return Poly({{0, g.H}, {2 * g.w, g.H}, {0, g.H - 2 * g.h}}); });
  rgn(136, [](const G& g, const TEffectContext&) {
    return Poly({{g.W, g.H}, {g.W - 2 * g.w, g.H}, {g.W, g.H - 2 * g.h}});
  });
  rgn(137, [](const G& g, const TEffectContext&) {
    // Each triangle ends as one half of the frame, and the two meet along the diagonal from upper
    // left to lower right.
    return Poly({{g.W, 0}, {0, 0}, {g.W, g.h}}) | Poly({{g.W, g.H}, {0, g.H}, {0, g.H - g.h}});
  });
  rgn(138, [](const G& g, const TEffectContext&) {
    return Poly({{0, g.H}, {0, 0}, {g.w, g.H}}) | Poly({{g.W, g.H}, {g.W, 0}, {g.W - g.w, 0}});
  });
  const auto sweep = [](double sign) {
    return [sign](const G& g, const TEffectContext&) {
      // The radius is the distance from the centre to a corner, rounded up so that the fan reaches
      // it: 500 for 800 by 600. The sweep starts straight up, at -pi / 2, and P = 25 takes it a
      // quarter turn in the direction of sign.
      const int32_t r = static_cast<int32_t>(std::ceil(std::hypot(g.cy, g.cx)));
      return CreateFanRegion(g.cx, g.cy, r, -std::numbers::pi / 2,
                             sign * g.P * std::numbers::pi / 50 - std::numbers::pi / 2, g.P);
    };
  };
  rgn(139, sweep(1));
  rgn(140, sweep(-1));
  rgn(141, [](const G& g, const TEffectContext&) {
    // Four triangles share the centre, and each grows from one corner along one edge. When w and h
    // are full each covers the triangle over a whole edge, and together they fill the frame.
    // Effect 142 takes the other edge at each corner and so turns the other way.
    const TPoint c{g.cx, g.cy};
    return Poly({c, {0, 0}, {g.w, 0}}) | Poly({c, {0, g.H}, {0, g.H - g.h}}) |
           Poly({c, {g.W, g.H}, {g.W - g.w, g.H}}) | Poly({c, {g.W, 0}, {g.W, g.h}});
  });
  rgn(142, [](const G& g, const TEffectContext&) {
    const TPoint c{g.cx, g.cy};
    return Poly({c, {0, 0}, {0, g.h}}) | Poly({c, {0, g.H}, {g.w, g.H}}) | Poly({c, {g.W, g.H}, {g.W, g.H - g.h}}) |
           Poly({c, {g.W, 0}, {g.W - g.w, 0}});
  });
  // Arrows, bow ties and diagonal crosses.
  rgn(171, [](const G& g, const TEffectContext&) {
    // The tip runs to 2w because the arrow narrows: at full progress its half-height, H at the
    // base, is H / 2 at the right edge, just enough for the corners.
    return Poly({{0, g.cy - g.h}, {2 * g.w, g.cy}, {0, g.cy + g.h}});
  });
  rgn(172, [](const G& g, const TEffectContext&) {
    return Poly({{g.W, g.cy - g.h}, {g.W - 2 * g.w, g.cy}, {g.W, g.cy + g.h}});
  });
  rgn(173, [](const G& g, const TEffectContext&) {
    return Poly({{g.cx - g.w, 0}, {g.cx, 2 * g.h}, {g.cx + g.w, 0}});
  });
  rgn(174, [](const G& g, const TEffectContext&) {
    return Poly({{g.cx - g.w, g.H}, {g.cx, g.H - 2 * g.h}, {g.cx + g.w, g.H}});
  });
  rgn(175, [](const G& g, const TEffectContext&) {
    // Two arrows share the work, so each tip needs to go only as far as w: at full progress either
    // one still covers the full height at the middle.
    return Poly({{0, g.cy - g.h}, {g.w, g.cy}, {0, g.cy + g.h}}) |
           Poly({{g.W, g.cy - g.h}, {g.W - g.w, g.cy}, {g.W, g.cy + g.h}});
  });
  rgn(176, [](const G& g, const TEffectContext&) {
    return Poly({{g.cx - g.w, 0}, {g.cx, 2 * g.h}, {g.cx + g.w, 0}}) |
           Poly({{g.cx - g.w, g.H}, {g.cx, g.H - 2 * g.h}, {g.cx + g.w, g.H}});
  });
  rgn(177, [](const G& g, const TEffectContext&) {
    // The triangles get the remaining size and shrink, so the revealed cross grows from the
    // diagonals.
    return Whole(g) ^ DiagonalCross(g, (g.W - g.w) / 2, (g.H - g.h) / 2);
  });
  rgn(178, [](const G& g, const TEffectContext&) { return DiagonalCross(g, g.w / 2, g.h / 2); });
  // Blinds and rectangle grids.
  rgn(159, [](const G& g, const TEffectContext&) { return Blinds(g, false); });
  rgn(160, [](const G& g, const TEffectContext&) { return Blinds(g, true); });
  rgn(161, [](const G& g, const TEffectContext&) { return UnevenBlinds(g, true, true); });
  rgn(162, [](const G& g, const TEffectContext&) { return UnevenBlinds(g, true, false); });
  rgn(163, [](const G& g, const TEffectContext&) { return UnevenBlinds(g, false, true); });
  rgn(164, [](const G& g, const TEffectContext&) { return UnevenBlinds(g, false, false); });
  rgn(165, [](const G& g, const TEffectContext&) { return RectanglesFrom(g, true, true); });
  rgn(166, [](const G& g, const TEffectContext&) { return RectanglesFrom(g, true, false); });
  rgn(167, [](const G& g, const TEffectContext&) { return RectanglesFrom(g, false, true); });
  rgn(168, [](const G& g, const TEffectContext&) { return RectanglesFrom(g, false, false); });
  rgn(113, [](const G& g, const TEffectContext&) {
    // Squares have centres 2n apart and grow to n on each side, so they touch at P = 100 without
    // overlapping.
    const int32_t n = std::min(g.W, g.H) / 10 + 1, a = MulDiv(n, g.P, 100);
    TComplexRegion cr;
    Grid(n, g.W, [&](int32_t x) { Grid(n, g.H, [&](int32_t y) { cr.AddRect(x - a, y - a, x + a, y + a); }); });
    return cr.CreateRegion();
  });
  // Rotating polygons.
  rgn(143, [](const G& g, const TEffectContext&) { return Rotating(g, false, 1, g.cx, g.cy); });
  rgn(144, [](const G& g, const TEffectContext&) { return Rotating(g, false, -1, g.cx, g.cy); });
  rgn(145, [](const G& g, const TEffectContext&) { return Rotating(g, true, 1, g.cx, g.cy); });
  rgn(146, [](const G& g, const TEffectContext&) { return Rotating(g, true, -1, g.cx, g.cy); });
  // Here the turning point (w, h) itself moves down the frame's diagonal, which carries the
  // rectangle along a spiral.
  rgn(169, [](const G& g, const TEffectContext&) { return Rotating(g, false, 1, g.w, g.h); });
  rgn(170, [](const G& g, const TEffectContext&) { return Rotating(g, false, -1, g.w, g.h); });
  // Grids of growing shapes.
  rgn(114, [](const G& g, const TEffectContext&) {
    // Divided by 50, tw and th end at twice the half-cell, because a triangle of the cell's own
    // size would leave its corners open.
    const int32_t cw = g.W / 10 + 1, ch = g.H / 10 + 1, tw = MulDiv(cw, g.P, 50), th = MulDiv(ch, g.P, 50);
    if (tw <= 0 || th <= 0) return TRevealArea{};
    // A triangle narrows downwards, and the row below has to cover the lower half of its cell. The
    // limit H + ch adds such a row under the frame: for H = 400, ch is 41 and the extra centre is
    // at 451, its triangles reaching up to 369 at P = 100.
    return CellGrid(cw, g.W, ch, g.H + ch, [&](int32_t x, int32_t y) {
      return Poly({{x - tw, y - th}, {x, y + th}, {x + tw, y - th}});
    });
  });
  rgn(116, [](const G& g, const TEffectContext&) {
    // At full progress a is 2n, the size at which a diamond passes through the corners of its
    // square cell.
    const int32_t n = std::min(g.W, g.H) / 10 + 1, a = MulDiv(n, g.P, 50);
    if (a <= 0) return TRevealArea{};
    return CellGrid(n, g.W, n, g.H,
                    [&](int32_t x, int32_t y) { return Poly({{x - a, y}, {x, y - a}, {x + a, y}, {x, y + a}}); });
  });
  rgn(115, ExpandingShapes(3, rsOwnShape));
  rgn(196, ExpandingShapes(3, rsHeart));
  rgn(197, ExpandingShapes(4, rsStar5));
  rgn(198, ExpandingShapes(4, rsStar6));
  rgn(199, ExpandingShapes(4, rsExplosion));
  rgn(200, ExpandingShapes(6, rsLightning));
  // Random grids.
  rgn(185, RandomBigBoxes);
  rgn(192, RandomShapes(0.6, 12, rsHeart));
  rgn(193, RandomShapes(0.4, 14, rsStar5));
  rgn(194, RandomShapes(0.4, 14, rsStar6));
  rgn(195, RandomShapes(0.5, 18, rsExplosion));
  rgn(184, [](const G& g, const TEffectContext&) { return TriangularWipe(g); });
  // Zigzag bands.
  rgn(179, [](const G&, const TEffectContext& C) { return Zigzag(C, true, false); });
  rgn(180, [](const G&, const TEffectContext& C) { return Zigzag(C, false, false); });
  // The band is that of 100 - P and shrinks, so Image is laid down first and Screen is shown
  // through what remains of it.
  rgn(190, [](const G&, const TEffectContext& C) { return Zigzag(C, true, true); }, rpImageFirst);
  rgn(191, [](const G&, const TEffectContext& C) { return Zigzag(C, false, true); }, rpImageFirst);
  // Diamonds and in-and-out rings.
  rgn(181, [](const G& g, const TEffectContext&) {
    // With half-diagonals W and H at full progress the diamond's sides pass through the frame's
    // corners.
    return Poly({{g.cx - g.w, g.cy}, {g.cx, g.cy - g.h}, {g.cx + g.w, g.cy}, {g.cx, g.cy + g.h}});
  });
  rgn(182, [](const G& g, const TEffectContext&) {
    // The hole has the half-diagonals 2cx - w and 2cy - h and closes on the centre as w and h
    // grow.
    return Whole(g) ^
           Poly({{g.w - g.cx, g.cy}, {g.cx, g.h - g.cy}, {3 * g.cx - g.w, g.cy}, {g.cx, 3 * g.cy - g.h}});
  });
  rgn(183, InAndOut(1, rsOwnShape));
  rgn(211, InAndOut(1.6, rsHeart));
  rgn(212, InAndOut(2.4, rsStar5));
  rgn(213, InAndOut(1.6, rsStar6));
  rgn(214, InAndOut(1.1, rsExplosion));
  // Centre shape wipes: (value, shape, inward, scale).
  struct TCenterRow {
    int32_t Value;
    uint8_t Shape;
    bool Inward;
    double Scale;
  };
  constexpr TCenterRow kCenter[] = {{117, rsOwnShape, false, 1}, {118, rsOwnShape, true, 1}, {201, rsHeart, false, 1.3},
                                    {202, rsHeart, true, 1.3},   {203, rsStar5, false, 1.6},  {204, rsStar5, true, 1.6},
                                    {205, rsStar6, false, 1.3},  {206, rsStar6, true, 1.3},   {207, rsExplosion, false, 1},
                                    {208, rsExplosion, true, 1}, {209, rsCross, false, 3.6},  {210, rsCross, true, 3.5}};
  // Only the crosses repaint Screen at each frame; the other shapes are revealed over what earlier
  // frames left.
  for (const TCenterRow& r : kCenter)
    rgn(r.Value, CenterShape(r.Shape, r.Inward, r.Scale), r.Shape == rsCross ? rpScreenFirst : rpNone);
  return t;
}

// Both ends belong to the range, so a single effect is written with the same number twice.
struct TRange {
  int32_t From, To;
};

TTransitionCategory CategoryOf(int32_t v) {
  struct TCat {
    TTransitionCategory Cat;
    std::vector<TRange> Ranges;
  };
  // Built at the first call and kept. The ranges cover 1 to 226 without overlap, so their order
  // does not affect the result; a new effect number needs a place here or falls back to tcGeneral.
  static const std::vector<TCat> cats = {
      {tcGeneral, {{1, 1}, {4, 4}, {186, 189}, {215, 218}}},
      {tcUnattractive, {{2, 3}, {165, 168}}},
      {tcWipes, {{5, 12}, {27, 28}, {49, 56}, {74, 74}}},
      {tcSlides, {{13, 16}, {18, 18}, {20, 20}, {22, 22}, {24, 24}, {65, 68}, {76, 76}}},
      {tcPushes, {{17, 17}, {19, 19}, {21, 21}, {23, 23}, {151, 158}}},
      {tcRandoms, {{25, 26}, {185, 185}, {192, 195}}},
      {tcExpands, {{29, 48}, {75, 75}}},
      {tcOther, {{57, 60}, {159, 164}}},
      {tcSpecialWipes, {{61, 64}, {147, 150}, {219, 222}}},
      {tcShrinks, {{69, 73}}},
      {tcCurvedWipes, {{77, 84}}},
      {tcBars, {{85, 94}, {119, 132}}},
      {tcShreds, {{95, 112}}},
      {tcMultiExpanders, {{113, 116}, {196, 200}}},
      {tcCenterWipes, {{117, 118}, {177, 178}, {181, 182}, {201, 210}}},
      {tcAngledWipes, {{133, 136}, {171, 176}, {179, 180}, {184, 184}, {190, 191}, {223, 226}}},
      {tcRotates, {{137, 146}, {169, 170}}},
      {tcInAndOuts, {{183, 183}, {211, 214}}}};
  for (const TCat& c : cats)
    for (const TRange& r : c.Ranges)
      if (v >= r.From && v <= r.To) return c.Cat;
  return tcGeneral;
}

// Lists the exceptions only: a number in none of the ranges, a newly added one included, counts as
// allowing overlay.
bool OverlayOf(int32_t v) {
  static constexpr TRange kNoOverlay[] = {{2, 4},   {13, 24},  {29, 48},   {57, 60},   {65, 73},
                                          {75, 76}, {143, 144}, {151, 158}, {169, 170}, {186, 189}};
  for (const TRange& r : kNoOverlay)
    if (v >= r.From && v <= r.To) return false;
  return true;
}

}  // namespace

// Builds the table at the first call and returns the same constant vector from then on. The
// language makes that first initialization happen once even when several threads arrive together,
// and the reference stays valid until the program ends.
const std::vector<TEffect>& IETransitionEffectTable() {
  static const std::vector<TEffect> table = [] {
    std::vector<TEffect> t(226);
    // i is the position in the table and i + 1 the effect number that CategoryOf and OverlayOf
    // expect.
    for (int32_t i = 0; i < 226; ++i) {
      t[static_cast<size_t>(i)].Name = kNames[i];
      t[static_cast<size_t>(i)].Category = CategoryOf(i + 1);
      t[static_cast<size_t>(i)].Overlay = OverlayOf(i + 1);
    }
    // Rows find their entry by number, so Value must lie in 1 to 226: the index is not checked.
    // Entries without a row keep the Proc they were created with.
    for (TRowProc& p : Procedures()) t[static_cast<size_t>(p.Value - 1)].Proc = std::move(p.Proc);
    return t;
  }();
  return table;
}

}  // namespace ie
