// TRedarAzProc: distortions, perspective and projection drawing, reflection,
// bump mapping, marks, the pen marker and the previews dialog's entry.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "imaging/model/geometry.h"
#include "imaging/processing/proc.h"
#include "imaging/processing/proc_p.h"
#include "imaging/routines/distort.h"
#include "imaging/routines/pixelhelpers.h"
#include "imaging/routines/projectdraw.h"
#include "imaging/views/redarazview.h"
#include "platform/core/exceptions.h"

namespace ie {

// Wraps pixel routines in the processor's common frame. The operations that take floating-point
// parameters check them first, then most methods give RunFrame the formats they accept, a caption
// and a lambda, and the frame calls that lambda with the bitmap to change and the box to work in.
// Lens, wave, stretch, reflection and the drawing operations ignore the box and work on the bitmap
// they are given, while bump mapping and marks pass the box on. PaintPenMarker stays outside
// RunFrame: it prepares the bitmap itself, paints single pixels and asks the view to repaint only
// the area around the pen.
void TRedarAzProc::Lens(int32_t cx, int32_t cy, int32_t Width, int32_t Height, double Refraction) {
  IERequireFinite("Lens", "the refraction", Refraction);
  RunFrame({ie24RGB}, "Lens", [&](TIEBitmap* bmp, int32_t, int32_t, int32_t, int32_t) {
    IEApplyLens(bmp, cx, cy, Width, Height, Refraction, OnProgress, this);
  });
}

void TRedarAzProc::Wave(int32_t amplitude, int32_t wavelength, int32_t phase, bool reflective) {
  RunFrame({ie24RGB}, "Wave", [&](TIEBitmap* bmp, int32_t, int32_t, int32_t, int32_t) {
    IEApplyWave(bmp, amplitude, wavelength, phase, reflective, OnProgress, this);
  });
}

void TRedarAzProc::RadialStretch(double ARed, double BRed, double CRed, double DRed, double AGreen, double BGreen,
                                 double CGreen, double DGreen, double ABlue, double BBlue, double CBlue, double DBlue) {
  IERequireFinite("RadialStretch", {{"ARed", ARed},
                                    {"BRed", BRed},
                                    {"CRed", CRed},
                                    {"DRed", DRed},
                                    {"AGreen", AGreen},
                                    {"BGreen", BGreen},
                                    {"CGreen", CGreen},
                                    {"DGreen", DGreen},
                                    {"ABlue", ABlue},
                                    {"BBlue", BBlue},
                                    {"CBlue", CBlue},
                                    {"DBlue", DBlue}});
  RunFrame({ie24RGB}, "RadialStretch", [&](TIEBitmap* bmp, int32_t, int32_t, int32_t, int32_t) {
    // The twelve values are regrouped here into one set of four per channel, in the order red,
    // green, blue.
    IEApplyRadialStretch(bmp, {ARed, BRed, CRed, DRed}, {AGreen, BGreen, CGreen, DGreen}, {ABlue, BBlue, CBlue, DBlue},
                         OnProgress, this);
  });
}

namespace {

// Source as the drawing routines read it: itself when it is ie24RGB and not
// the bitmap drawn on, else a 24-bit copy (with its alpha channel).
TIEBitmap* DrawableSource(TIEBitmap* Source, TIEBitmap* Dest, std::unique_ptr<TIEBitmap>& holder) {
  // A source that is also the destination has to be copied, or the drawing would read pixels it
  // has already overwritten.
  if (Source->PixelFormat() == ie24RGB && Source != Dest) return Source;
  // The caller's holder owns the copy and the function returns a plain pointer into it, so the
  // holder must outlive every use of the result.
  holder = std::make_unique<TIEBitmap>();
  holder->Allocate(Source->Width(), Source->Height(), ie24RGB);
  holder->CopyAndConvertFormat(Source);
  // The alpha channel is copied row by row, one byte per pixel, and only when the source has one.
  // The full flag is set separately because memcpy moves the bytes alone.
  if (TIEBitmap* a = Source->AlphaChannelOpt()) {
    TIEBitmap* ha = holder->AlphaChannel();
    for (int32_t y = 0; y < a->Height(); ++y)
      std::memcpy(ha->ScanLine(y), a->ScanLine(y), static_cast<size_t>(a->Width()));
    ha->SetFull(a->Full());
  }
  return holder.get();
}

}  // namespace

void TRedarAzProc::PerspectiveDraw(TIEBitmap* Source, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                                   int32_t y2, int32_t x3, int32_t y3, int32_t alphaMin, int32_t alphaMax,
                                   bool mergeAlpha) {
  if (!Source) return;
  RunFrame({ie24RGB}, "PerspectiveDraw", [&](TIEBitmap* bmp, int32_t, int32_t, int32_t, int32_t) {
    std::unique_ptr<TIEBitmap> holder;
    // The source is resolved inside the frame because the bitmap drawn on is known only there, and
    // it decides whether a copy is needed.
    TIEBitmap* src = DrawableSource(Source, bmp, holder);
    IEPerspectiveDraw(src, bmp, x0, y0, x1, y1, x2, y2, x3, y3, alphaMin, alphaMax, mergeAlpha, 255);
  });
}

namespace {

// What both ProjectDraw forms pass to IEProjectDraw once the size is known.
struct ProjectArgs {
  int32_t centerDestX, centerDestY, Width, Height, translateX, translateY;
  double depth, rotateX, rotateY;
  int32_t specularAlphaMin, specularAlphaMax;
  bool mergeAlpha;
};

// Builds the lambda both ProjectDraw forms run. The arguments are captured by value, but quad by
// reference and Source as a bare pointer, so both must stay alive until RunFrame has returned.
auto ProjectWorker(TIEBitmap* Source, const ProjectArgs& a, TIEQuadCoords& quad) {
  return [Source, a, &quad](TIEBitmap* bmp, int32_t, int32_t, int32_t, int32_t) {
    std::unique_ptr<TIEBitmap> holder;
    TIEBitmap* src = DrawableSource(Source, bmp, holder);
    IEProjectDraw(src, bmp, a.centerDestX, a.centerDestY, a.Width, a.Height, a.translateX, a.translateY, a.depth,
                  a.rotateX, a.rotateY, a.specularAlphaMin, a.specularAlphaMax, quad, 2, a.mergeAlpha, 255);
  };
}

}  // namespace

TIEQuadCoords TRedarAzProc::ProjectDraw(TIEBitmap* Source, int32_t centerDestX, int32_t centerDestY, int32_t destWidth,
                                        int32_t destHeight, double depth, int32_t translateX, int32_t translateY,
                                        double rotateX, double rotateY, int32_t specularAlphaMin,
                                        int32_t specularAlphaMax, bool mergeAlpha) {
  IERequireFinite("ProjectDraw", {{"the depth", depth}, {"the rotation about x", rotateX}, {"the rotation about y", rotateY}});
  TIEQuadCoords quad{};
  // Without a source no frame is run, and the caller gets a quad whose coordinates are all zero.
  if (!Source) return quad;
  int32_t w = 0, h = 0;
  // This form derives the drawn size from the source's size and the requested destination box; the
  // other form multiplies the source's size by a scale.
  IEFitSize(Source->Width(), Source->Height(), destWidth, destHeight, w, h);
  const ProjectArgs args{centerDestX,      centerDestY, w,       h,       translateX,
                         translateY,       depth,       rotateX, rotateY, specularAlphaMin,
                         specularAlphaMax, mergeAlpha};
  RunFrame({ie24RGB}, "ProjectDraw", ProjectWorker(Source, args, quad));
  return quad;
}

TIEQuadCoords TRedarAzProc::ProjectDraw(TIEBitmap* Source, int32_t centerDestX, int32_t centerDestY, double scale,
                                        double depth, int32_t translateX, int32_t translateY, double rotateX,
                                        double rotateY, int32_t specularAlphaMin, int32_t specularAlphaMax,
                                        bool mergeAlpha) {
  IERequireFinite("ProjectDraw", {{"the scale", scale},
                                  {"the depth", depth},
                                  {"the rotation about x", rotateX},
                                  {"the rotation about y", rotateY}});
  TIEQuadCoords quad{};
  if (!Source) return quad;
  // Truncates toward zero, so a width of 101 at scale 0.5 gives 50. A finite scale can still
  // produce a huge or infinite product: a size of 1e9 or more in magnitude becomes 0, which keeps
  // the cast within int32_t. For example, 3000 pixels at scale 1e6 make 3e9 and so give 0.
  const auto scaled = [](double v) {
    const double t = std::trunc(v);
    return std::isfinite(t) && std::fabs(t) < 1e9 ? static_cast<int32_t>(t) : 0;
  };
  const int32_t w = scaled(Source->Width() * scale), h = scaled(scale * Source->Height());
  const ProjectArgs args{centerDestX,      centerDestY, w,       h,       translateX,
                         translateY,       depth,       rotateX, rotateY, specularAlphaMin,
                         specularAlphaMax, mergeAlpha};
  RunFrame({ie24RGB}, "ProjectDraw", ProjectWorker(Source, args, quad));
  return quad;
}

void TRedarAzProc::Reflection(int32_t minAlpha, int32_t maxAlpha, int32_t percentage) {
  RunFrame({ie24RGB}, Format("Reflection %d, %d, %d", {minAlpha, maxAlpha, percentage}),
           [&](TIEBitmap* bmp, int32_t, int32_t, int32_t, int32_t) {
             IEApplyReflection(bmp, minAlpha, maxAlpha, percentage, OnProgress, this);
           });
}

void TRedarAzProc::BumpMapping(int32_t LightX, int32_t LightY, int32_t LampX, int32_t LampY, int32_t pcf, TRGB Color) {
  RunFrame({ie24RGB}, "BumpMapping", [&](TIEBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // This routine takes the callback and its sender in one record instead of as two separate
    // arguments.
    TProgressRec prog;
    prog.fOnProgress = OnProgress;
    prog.Sender = this;
    IEApplyBumpMap(bmp, LightX, LightY, x1, y1, x2, y2, Color, pcf, LampY, LampX, prog);
  });
}

void TRedarAzProc::PaintMark(int32_t Frequency, TRGB Color) {
  RunFrame({ie24RGB}, Format("PaintMark %d, (%d, %d, %d)", {Frequency, Color.r, Color.g, Color.b}),
           [&](TIEBitmap* bmp, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
             IEPaintMark(bmp, x1, y1, x2, y2, Color, Frequency, OnProgress, this);
           });
}

void TRedarAzProc::PaintPenMarker(int32_t x, int32_t y, int32_t Width, TColor Color, TColor BackgroundColor,
                                  int32_t Tolerance) {
  // The format is tested again after the preparation because the painting below addresses the
  // pixels as TRGB.
  if (!PrepareWorkBitmap({ie24RGB}) || fIEBitmap->PixelFormat() != ie24RGB) return;
  TIEBitmap* bmp = fIEBitmap;
  const int32_t w = bmp->Width(), h = bmp->Height();
  // A centre outside the picture paints nothing. Past this test the width and height are at least
  // 1, which the clamps further down rely on.
  if (x < 0 || y < 0 || x >= w || y >= h) return;
  const TRGB c = IEColorToRGB(Color), bg = IEColorToRGB(BackgroundColor);
  TIEBitmap* alpha = bmp->AlphaChannelOpt();
  // Paints a pixel only when each of its channels is within Tolerance of the background, and makes
  // it opaque if there is an alpha channel. With a background channel of 255 and a tolerance of
  // 10, 245 still matches and 244 does not. There is no bounds check here, so callers must pass
  // coordinates inside the picture.
  const auto paint = [&](int32_t px, int32_t py) {
    auto* p = static_cast<TRGB*>(bmp->ScanLine(py)) + px;
    if (std::abs(p->r - bg.r) <= Tolerance && std::abs(p->g - bg.g) <= Tolerance &&
        std::abs(p->b - bg.b) <= Tolerance) {
      *p = c;
      if (alpha) alpha->SetAlpha(px, py, 255);
    }
  };
  // The rings start at radius 1, so the centre needs its own call; a Width of 0 or 1 marks this
  // pixel alone.
  paint(x, y);
  // Rings farther out than the picture's farthest corner lie wholly outside
  // it: their points clamp to its border, which the first of them already
  // paints whole (its points are half a pixel apart), and painting twice
  // changes nothing. So the rings stop there, whatever the width.
  const double fx = std::max(x, w - 1 - x), fy = std::max(y, h - 1 - y);
  // For a 100 x 100 picture with the pen at (0, 0), both distances are 99, the diagonal is about
  // 140.007, and the reach is 141 + 2 = 143.
  const int32_t reach = static_cast<int32_t>(std::ceil(std::sqrt(fx * fx + fy * fy))) + 2;
  const int32_t rmax = Width / 2;
  // A Width of 10 gives 5 rings. A Width of 1000000 asks for 500000, which the reach of 143 in the
  // example above cuts down to 143.
  const int32_t rings = std::min(rmax, reach);
  for (int32_t r = 1; r <= rings; ++r) {
    // Twice the rounded circumference: radius 1 gets 12 points and radius 5 gets 62, close enough
    // together to leave no gaps along the ring.
    const int64_t n = 2 * Round(2 * std::numbers::pi * r);
    for (int64_t k = 0; k < n; ++k) {
      const double ang = k * 2 * std::numbers::pi / n;
      const int64_t px = Round(r * std::cos(ang) + x), py = Round(r * std::sin(ang) + y);
      // Points outside the picture move to its border instead of being dropped. With x = 2 and a
      // radius of 5, the leftmost point falls at -3 and is painted in column 0.
      paint(static_cast<int32_t>(std::clamp<int64_t>(px, 0, w - 1)),
            static_cast<int32_t>(std::clamp<int64_t>(py, 0, h - 1)));
    }
  }
  // With no view of this type attached, the pixels are still changed but no repaint is requested.
  if (auto* view = dynamic_cast<TRedarAzView*>(fRedarAzView)) {
    // The radius is converted to screen pixels, with one ring to spare for rounding: 5 rings at a
    // zoom of 200 give 6 * 200 / 100 = 12. Using rings rather than rmax keeps the rectangle
    // bounded for a very large Width.
    const int32_t half = static_cast<int32_t>(Round((rings + 1) * view->Zoom() / 100));
    const int32_t sx = view->XBmp2Scr(x), sy = view->YBmp2Scr(y);
    view->UpdateRect(TRect{sx - half, sy - half, sx + half + 1, sy + half + 1});
  }
}

}  // namespace ie
