#include "imaging/model/viewhelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "imaging/routines/blur.h"
#include "platform/core/files.h"
#include "platform/graphics/colors.h"
#include "platform/windowing/wincontrol.h"

namespace ie {

namespace {

int32_t SaturateInt32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Round halves to even into an int32; false for values that do not fit.
bool RoundToInt32(double v, int32_t& Out) {
  if (!std::isfinite(v)) return false;
  const double r = std::nearbyint(v);
  if (r < static_cast<double>(std::numeric_limits<int32_t>::min()) ||
      r > static_cast<double>(std::numeric_limits<int32_t>::max()))
    return false;
  Out = static_cast<int32_t>(r);
  return true;
}

// Bytes per pixel of the bitmap rows the painters write directly (the first
// three bytes of a pixel are blue, green, red), 0 for formats that go
// through the canvas.
int32_t DirectPixelBytes(TBitmap* Bitmap) {
  if (Bitmap == nullptr || Bitmap->Empty()) return 0;
  switch (Bitmap->PixelFormat()) {
    case pf24bit: return 3;
    case pf32bit: return 4;
    default: return 0;
  }
}

// Multiplies blue, green and red of pixel (x, y) by Factor (truncated): in
// Bitmap's rows when the pixel lies there, else through the canvas.
void DarkenPixel(TCanvas* Canvas, TBitmap* Bitmap, int32_t BytesPerPixel, int32_t x, int32_t y, double Factor) {
  if (BytesPerPixel > 0 && x >= 0 && y >= 0 && x < Bitmap->Width() && y < Bitmap->Height()) {
    uint8_t* p = Bitmap->ScanLine(y) + static_cast<int64_t>(x) * BytesPerPixel;
    for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>(std::trunc(p[i] * Factor));
    return;
  }
  if (Canvas == nullptr) return;
  const TColor c = Canvas->Pixels(x, y);
  if (c == CLR_INVALID) return;
  const auto r = static_cast<uint8_t>(std::trunc((c & 0xFF) * Factor));
  const auto g = static_cast<uint8_t>(std::trunc(((c >> 8) & 0xFF) * Factor));
  const auto b = static_cast<uint8_t>(std::trunc(((c >> 16) & 0xFF) * Factor));
  Canvas->SetPixels(x, y, static_cast<TColor>(RGB(r, g, b)));
}

// The darkening factor of the drop shadow at distance l (in thirds of the
// strip) from its outer edge.
double DropShadowFactor(int32_t Offset, int32_t Size) {
  const double l = (Size - Offset) / (Size / 3.0);
  return std::exp(-0.1 - l * l / 6.0);
}

// Grey of the ramp shadow at step j of n, 255 e^(j/n) / e, and the floor of
// row i of n, 255 e^((n - 3i)/n) / e within 0..255 (the division by e is
// folded into the exponent so that the top step is exactly 255).
int32_t RampGrey(int32_t j, int32_t n) {
  return static_cast<int32_t>(std::trunc(255.0 * std::exp(static_cast<double>(j) / n - 1.0)));
}
int32_t RampLimit(int32_t i, int32_t n) {
  const double v = std::trunc(255.0 * std::exp((n - 3.0 * i) / n - 1.0));
  return static_cast<int32_t>(std::min(255.0, std::max(0.0, v)));
}

}  // namespace

// ---------------------------------------------------------------------------
// Geometry

void IESnapLineEnd(int32_t X1, int32_t Y1, int32_t& X2, int32_t& Y2) {
  const int64_t dx = static_cast<int64_t>(X1) - X2;
  const int64_t dy = static_cast<int64_t>(Y1) - Y2;
  const int64_t a = std::llabs(dx);
  const int64_t b = std::llabs(dy);
  const int64_t d = std::llabs(a - b);
  int64_t nx = X2;
  int64_t ny = Y2;
  if (b > a + 30) {
    nx = X1;
  } else if (b < a - 30) {
    ny = Y1;
  } else if (dx < 0 && dy < 0) {
    // right and below: the shorter side grows to the longer
    if (b > a)
      nx += d;
    else
      ny += d;
  } else if (dx > 0 && dy > 0) {
    // left and above: the longer side shrinks to the shorter
    if (b > a)
      ny += d;
    else
      nx += d;
  } else if (dx > 0 && dy <= 0) {
    if (b > a)
      nx -= d;
    else
      ny += d;
  } else if (dx <= 0 && dy > 0) {
    if (b > a)
      nx += d;
    else
      ny -= d;
  }
  X2 = SaturateInt32(nx);
  Y2 = SaturateInt32(ny);
}

bool IERectIntersectsRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t rx1, int32_t ry1, int32_t rx2,
                          int32_t ry2) {
  return !(std::max(x1, x2) < rx1 || rx2 < std::min(x1, x2) || std::max(y1, y2) < ry1 || ry2 < std::min(y1, y2));
}

int32_t IELineRectRelation(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t ax, int32_t ay, int32_t bx,
                           int32_t by) {
  const bool axIn = x1 <= ax && ax <= x2;
  const bool bxIn = x1 <= bx && bx <= x2;
  const bool ayIn = y1 <= ay && ay <= y2;
  const bool byIn = y1 <= by && by <= y2;
  if ((axIn != bxIn && (ayIn || byIn)) || ((axIn || bxIn) && ayIn != byIn)) return 1;
  if (axIn && bxIn && ayIn && byIn) return 2;
  return 0;
}

bool IEPointInRect(int32_t X, int32_t Y, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return x1 <= X && X <= x2 && y1 <= Y && Y <= y2;
}

bool IEPointInRectNormalized(int32_t X, int32_t Y, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return IEPointInRect(X, Y, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
}

double IEDistance(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const auto dx = static_cast<double>(static_cast<int64_t>(x2) - x1);
  const auto dy = static_cast<double>(static_cast<int64_t>(y2) - y1);
  return std::sqrt(dx * dx + dy * dy);
}

double IEDistPointToLine(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const auto a = static_cast<double>(static_cast<int64_t>(y1) - y2);
  const auto b = static_cast<double>(static_cast<int64_t>(x2) - x1);
  const double c = static_cast<double>(x1) * y2 - static_cast<double>(x2) * y1;
  const double den = std::sqrt(a * a + b * b);
  if (!(den > 0)) return IEFarDistance;
  const double r = std::fabs(a * x + b * y + c) / den;
  return std::isfinite(r) ? r : IEFarDistance;
}

double IEDistPointToSegment(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (x1 == x2 && y1 == y2) return IEDistance(x, y, x1, y1);
  const auto sx = static_cast<double>(static_cast<int64_t>(x2) - x1);
  const auto sy = static_cast<double>(static_cast<int64_t>(y2) - y1);
  const auto px = static_cast<double>(static_cast<int64_t>(x) - x1);
  const auto py = static_cast<double>(static_cast<int64_t>(y) - y1);
  const double t = (px * sx + py * sy) / (sx * sx + sy * sy);
  if (!std::isfinite(t)) return IEFarDistance;
  if (t >= 0 && t <= 1) return IEDistPointToLine(x, y, x1, y1, x2, y2);
  const int32_t ex = t > 1 ? x2 : x1;
  const int32_t ey = t > 1 ? y2 : y1;
  if (std::llabs(static_cast<int64_t>(x) - ex) > 45000 || std::llabs(static_cast<int64_t>(y) - ey) > 45000)
    return IEFarDistance;
  return IEDistance(x, y, ex, ey);
}

double IEDistPointToPolyline(int32_t x, int32_t y, const TPoint* Points, int32_t Count, int32_t OffsetX,
                             int32_t OffsetY, int32_t AddX, int32_t AddY, double ScaleX, double ScaleY,
                             int32_t PenWidth, bool Closed) {
  double result = IEFarDistance;
  if (Count <= 0 || Points == nullptr) return result;
  std::vector<TPoint> pts(static_cast<size_t>(Count));
  for (int32_t i = 0; i < Count; ++i) {
    const double px = (static_cast<double>(Points[i].X) - OffsetX) * ScaleX + AddX;
    const double py = (static_cast<double>(Points[i].Y) - OffsetY) * ScaleY + AddY;
    if (!RoundToInt32(px, pts[static_cast<size_t>(i)].X) || !RoundToInt32(py, pts[static_cast<size_t>(i)].Y))
      return IEFarDistance;
  }
  const int32_t half = PenWidth / 2;
  auto shifted = [&](const TPoint& a, const TPoint& b, int64_t e, int64_t g) {
    return IEDistPointToSegment(x, y, SaturateInt32(a.X + e), SaturateInt32(a.Y + g), SaturateInt32(b.X + e),
                                SaturateInt32(b.Y + g));
  };
  auto segment = [&](const TPoint& a, const TPoint& b) {
    double d = IEDistPointToSegment(x, y, a.X, a.Y, b.X, b.Y);
    if (PenWidth > 1 && half >= 2) {
      // For one horizontal shift e, the distance over the vertical shifts g
      // is the distance from the points (x - e, y - g) to the segment: a
      // convex function of g, least where the segment comes nearest to the
      // column x - e. Only the whole g on either side of that place (held in
      // 2 .. half) can hold the least value, so a column costs two
      // measures, not half of them.
      const double ax = a.X, ay = a.Y, dx = static_cast<double>(b.X) - a.X, dy = static_cast<double>(b.Y) - a.Y;
      const double lo = static_cast<double>(y) - half, hi = static_cast<double>(y) - 2;
      for (int64_t e = -half; e <= half; ++e) {
        const double qx = static_cast<double>(x) - static_cast<double>(e);
        double qy;
        if (dx != 0) {
          const double t = std::clamp((qx - ax) / dx, 0.0, 1.0);
          qy = ay + t * dy;
        } else {
          qy = std::clamp((lo + hi) / 2, std::min(ay, ay + dy), std::max(ay, ay + dy));
        }
        if (!std::isfinite(qy)) qy = lo;
        for (const double c : {std::floor(qy), std::ceil(qy)}) {
          const double q = std::clamp(c, lo, hi);
          d = std::min(d, shifted(a, b, e, static_cast<int64_t>(y) - static_cast<int64_t>(q)));
        }
      }
    }
    result = std::min(result, d);
  };
  for (size_t i = 1; i < pts.size(); ++i) segment(pts[i - 1], pts[i]);
  if (Closed && !pts.empty()) segment(pts.back(), pts.front());
  return result;
}

// ---------------------------------------------------------------------------
// Shadows

namespace {

// The right and the bottom strip are one painter with the axes exchanged:
// "across" runs over the strip's thickness (columns of the right strip, rows
// of the bottom one), "along" over its length.
void DrawStripShadow(TCanvas* Canvas, TBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t Kind,
                     bool Right) {
  const int64_t W64 = static_cast<int64_t>(x2) - x1 + 1;
  const int64_t H64 = static_cast<int64_t>(y2) - y1 + 1;
  if (W64 <= 0 || H64 <= 0 || W64 > std::numeric_limits<int32_t>::max() / 2 ||
      H64 > std::numeric_limits<int32_t>::max() / 2)
    return;
  const auto W = static_cast<int32_t>(W64);
  const auto H = static_cast<int32_t>(H64);
  const int32_t across = Right ? W : H;
  const int32_t along = Right ? H : W;
  // Pixel (across a, along b) of the strip.
  auto px = [&](int64_t a, int64_t b) { return static_cast<int32_t>(Right ? int64_t{x1} + a : b); };
  auto py = [&](int64_t a, int64_t b) { return static_cast<int32_t>(Right ? b : int64_t{y1} + a); };
  switch (Kind) {
    case 1:
      // A solid strip that starts one strip thickness along (right and
      // bottom edges exclusive).
      if (Canvas == nullptr) break;
      if (Right)
        Canvas->FillRect(Rect(x1, SaturateInt32(int64_t{y1} + W), x2, SaturateInt32(H64 + y1)));
      else
        Canvas->FillRect(Rect(SaturateInt32(int64_t{x1} + H), y1, SaturateInt32(W64 + x1), y2));
      break;
    case 2: {
      // The drop shadow: each line across is darkened from one thickness
      // along to a slanted end.
      const int32_t bpp = DirectPixelBytes(Bitmap);
      const int64_t first = (Right ? int64_t{y1} : int64_t{x1}) + across;
      const int64_t end = (Right ? int64_t{y2} + 3 : int64_t{x2} + 1) - across;
      for (int32_t g = 0; g < across; ++g) {
        const double f = DropShadowFactor(g, across);
        for (int64_t b = first; b <= end + g; ++b) DarkenPixel(Canvas, Bitmap, bpp, px(g, b), py(g, b), f);
      }
      break;
    }
    case 3: {
      // A grey ramp across, with a floor that falls along the strip and a
      // slanted start near its end.
      if (Canvas == nullptr) break;
      for (int32_t i = 0; i <= along; ++i) {
        const int32_t limit = RampLimit(i, along);
        const int32_t start = i <= along - across + 1 ? 0 : i - (along - across + 1);
        const int64_t b = (Right ? int64_t{y1} : int64_t{x1}) + i;
        for (int32_t j = start; j <= across; ++j) {
          const auto grey = static_cast<uint8_t>(std::max(RampGrey(j, across), limit));
          Canvas->SetPixels(px(j, b), py(j, b), static_cast<TColor>(RGB(grey, grey, grey)));
        }
      }
      break;
    }
    default: break;
  }
}

}  // namespace

void IEDrawRightShadow(TCanvas* Canvas, TBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t Kind) {
  DrawStripShadow(Canvas, Bitmap, x1, y1, x2, y2, Kind, true);
}

void IEDrawBottomShadow(TCanvas* Canvas, TBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                        uint8_t Kind) {
  DrawStripShadow(Canvas, Bitmap, x1, y1, x2, y2, Kind, false);
}

void IEDrawSoftShadowAround(TBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t bpp = DirectPixelBytes(Bitmap);
  if (bpp == 0) return;
  // The mask spans x1 - 5 .. x2 + 5 by y1 - 5 .. y2 + 5; the rectangle is
  // filled 2 pixels lower and to the right, then blurred. Only the part of
  // the mask near the bitmap is built: the blur never reaches further than
  // 100 pixels, so a margin of 128 gives the same values inside the bitmap
  // while a box much larger than the bitmap (a zoomed-in image) costs no
  // more than the bitmap.
  constexpr int64_t kMargin = 128;
  const int64_t mx0 = int64_t{x1} - 5, my0 = int64_t{y1} - 5;
  const int64_t mx1 = int64_t{x2} + 5, my1 = int64_t{y2} + 5;
  if (mx1 < mx0 || my1 < my0) return;
  const int64_t bw = Bitmap->Width(), bh = Bitmap->Height();
  // Pixels to change, in bitmap coordinates.
  const int64_t px0 = std::max<int64_t>(mx0, 0), py0 = std::max<int64_t>(my0, 0);
  const int64_t px1 = std::min<int64_t>(mx1, bw - 1), py1 = std::min<int64_t>(my1, bh - 1);
  if (px1 < px0 || py1 < py0) return;
  // The part of the mask that is built.
  const int64_t cx0 = std::max(mx0, px0 - kMargin), cy0 = std::max(my0, py0 - kMargin);
  const int64_t cx1 = std::min(mx1, px1 + kMargin), cy1 = std::min(my1, py1 + kMargin);
  const int64_t cw = cx1 - cx0 + 1, ch = cy1 - cy0 + 1;
  TIEBitmap mask;
  if (!mask.Allocate(static_cast<int32_t>(cw), static_cast<int32_t>(ch), ie8g)) return;
  mask.Fill(0);
  const int64_t fx0 = std::max(int64_t{x1}, cx0) - cx0, fy0 = std::max(int64_t{y1}, cy0) - cy0;
  const int64_t fx1 = std::min(int64_t{x2} + 2, cx1) - cx0, fy1 = std::min(int64_t{y2} + 2, cy1) - cy0;
  if (fx0 <= fx1 && fy0 <= fy1)
    mask.FillRect(static_cast<int32_t>(fx0), static_cast<int32_t>(fy0), static_cast<int32_t>(fx1),
                  static_cast<int32_t>(fy1), 255);
  IEBlurGray8(&mask, 0, 0, static_cast<int32_t>(cw - 1), static_cast<int32_t>(ch - 1), 2.5);
  for (int64_t y = py0; y <= py1; ++y) {
    uint8_t* row = Bitmap->ScanLine(static_cast<int32_t>(y));
    const auto* mrow = static_cast<const uint8_t*>(mask.GetScanLine(static_cast<int32_t>(y - cy0)));
    for (int64_t x = px0; x <= px1; ++x) {
      if (x >= x1 && x < x2 && y >= y1 && y < y2) continue;
      const double f = 1.0 - mrow[x - cx0] / 255.0;
      uint8_t* p = row + x * bpp;
      for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>(std::trunc(p[i] * f));
    }
  }
}

// ---------------------------------------------------------------------------
// Platform probes

int64_t IEGetFileSize(const std::string& FileName) {
  TSearchRec rec;
  if (FindFirst(FileName, faAnyFile, rec) != 0) return 0;
  const int64_t size = rec.Size;
  FindClose(rec);
  return size;
}

HWND IEGetOwnerWindowHandle(TComponent* Component) {
  for (TComponent* c = Component; c != nullptr; c = c->Owner()) {
    if (auto* w = dynamic_cast<TWinControl*>(c)) return w->HandleAllocated() ? w->Handle() : 0;
  }
  return 0;
}

int32_t IEColorCount(int32_t BitsPerSample, int32_t SamplesPerPixel) {
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  int64_t base = 1;
  for (int32_t i = 0; i < BitsPerSample && base <= kMax; ++i) base *= 2;
  if (base == 1) return 1;
  int64_t result = 1;
  for (int32_t i = 0; i < SamplesPerPixel && result <= kMax; ++i) result *= base;
  return static_cast<int32_t>(std::min(result, kMax));
}

bool IEHasMMX() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("mmx");
#else
  return false;
#endif
}

}  // namespace ie
