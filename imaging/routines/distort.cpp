/*
 * Warps, morphs and lights ie24RGB bitmaps and paints dot grids on them; unsuitable formats or
 * parameters end a call without any change. The geometric effects work backwards: for each output
 * pixel they compute the place in the source that it shows. Lens, wave and radial stretch
 * therefore read a private copy of the pixels while the result goes elsewhere, and morphing reads
 * the untouched bitmap and fills new frames. Bump mapping instead takes a grey snapshot of its
 * rectangle and looks the light up in a table that is built once and shared by all calls.
 */
#include "imaging/routines/distort.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

#include "imaging/model/iebitmap.h"
#include "imaging/routines/pixelhelpers.h"

namespace ie {

namespace {

constexpr double kPi = std::numbers::pi;

inline uint8_t* Row(TIEBitmap* b, int32_t y) { return static_cast<uint8_t*>(b->ScanLine(y)); }

// A double truncated toward zero and kept inside [lo, hi] (NaN gives lo).
inline int32_t TruncClamp(double v, int32_t lo, int32_t hi) {
  // Both bounds are tested before the conversion, because casting a double outside the int range
  // is undefined. The negated comparison is what catches NaN.
  if (!(v > lo)) return lo;
  if (v >= hi) return hi;
  return static_cast<int32_t>(v);
}

// A private ie24RGB copy of the rows of b.
std::vector<uint8_t> CopyPixels(TIEBitmap* b) {
  const int32_t w = b->Width(), h = b->Height();
  const size_t rowBytes = static_cast<size_t>(w) * 3;
  // Rows are packed without padding, so pixel (x, y) starts at (y x width + x) x 3 whatever the
  // bitmap's own row length is.
  std::vector<uint8_t> v(rowBytes * static_cast<size_t>(h));
  for (int32_t y = 0; y < h; ++y) std::memcpy(v.data() + rowBytes * y, Row(b, y), rowBytes);
  return v;
}

}  // namespace

// --- Lens ---------------------------------------------------------------------

void IEApplyLens(TIEBitmap* Bitmap, int32_t cx, int32_t cy, int32_t Width, int32_t Height, double Refraction,
                 const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap || Bitmap->PixelFormat() != ie24RGB) return;
  // The absolute value must be at least 1 so that the sine divided by n stays within the domain of
  // asin. NaN fails both comparisons and is refused.
  if (!(Refraction >= 1 || Refraction <= -1)) return;
  const int32_t iw = Bitmap->Width(), ih = Bitmap->Height();
  const auto clampX = [&](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, iw)); };
  const auto clampY = [&](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, ih)); };
  // Halves are integer, so Width 101 covers 100 columns. The sums are 64-bit to survive extreme
  // centres, then clipped to the bitmap.
  const int32_t left = clampX(int64_t{cx} - Width / 2), right = clampX(int64_t{cx} + Width / 2);
  const int32_t top = clampY(int64_t{cy} - Height / 2), bottom = clampY(int64_t{cy} + Height / 2);
  const int32_t w = right - left, h = bottom - top;
  if (w <= 0 || h <= 0) return;
  // The ellipse is fitted to the clipped rectangle, not the requested one: cx = 10 with Width 100
  // leaves columns 0..59 and a lens centred on 30. The lens is as high as its shorter half axis.
  const double a = w / 2.0, b = h / 2.0, c = std::min(a, b);
  const double n = std::fabs(Refraction);
  const std::vector<uint8_t> src = CopyPixels(Bitmap);
  const size_t srcRow = static_cast<size_t>(iw) * 3;
  std::vector<uint8_t> res(static_cast<size_t>(w) * h * 3);
  // The point where a ray through the lens surface at offset t (height z)
  // meets the image plane.
  const auto project = [n](double t, double z) {
    // Refracts the ray by Snell's law and follows it down to the plane. With n = 1 both angles are
    // equal and t comes back unchanged; with n = 2, t = 1 and z = 1 the result is about 0.55, so
    // the picture is magnified. t = 0 stays 0.
    const double alpha = std::acos(t / std::sqrt(t * t + z * z));
    const double th1 = kPi / 2 - alpha;
    const double th2 = std::asin(std::sin(th1) / n);
    return t - std::tan(kPi / 2 - alpha - th2) * z;
  };
  for (int32_t i = 0; i < w; ++i) {
    // Offsets are taken at pixel centres, with y pointing up: for w = 4 they are -1.5, -0.5, 0.5
    // and 1.5.
    const double x = i - a + 0.5;
    for (int32_t j = 0; j < h; ++j) {
      const double y = -(j - b) - 0.5;
      // Pixels outside the ellipse keep this position and are copied unchanged.
      int32_t sx = left + i, sy = top + j;
      // Strictly inside the ellipse, so that the root below gets a positive argument and project
      // does not divide by zero.
      if (b * b - b * b * x * x / (a * a) > y * y) {
        double z = std::sqrt((1 - x * x / (a * a) - y * y / (b * b)) * c * c);
        // A negative height reverses the displacement: n = 2, t = 1, z = -1 gives about 1.45,
        // which shrinks the picture.
        if (Refraction < 0) z = -z;
        const double px = project(x, z), py = project(y, z);
        // The source point is held inside the lens rectangle, so the effect does not pull in
        // pixels from beyond it. The sign of py is turned back because image rows count downwards.
        sx = left + TruncClamp(px + a, 0, w - 1);
        sy = top + TruncClamp(-py + b, 0, h - 1);
        sx = std::clamp(sx, 0, iw - 1);
        sy = std::clamp(sy, 0, ih - 1);
      }
      std::memcpy(&res[(static_cast<size_t>(j) * w + i) * 3], &src[srcRow * sy + static_cast<size_t>(sx) * 3], 3);
    }
    // Work goes column by column, and the last column reports 100. The bitmap itself is still
    // unchanged during these reports.
    if (OnProgress) OnProgress(Sender, static_cast<int32_t>((i + 1) * int64_t{100} / w));
  }
  for (int32_t j = 0; j < h; ++j)
    std::memcpy(Row(Bitmap, top + j) + static_cast<size_t>(left) * 3, &res[static_cast<size_t>(j) * w * 3],
                static_cast<size_t>(w) * 3);
}

// --- Wave ---------------------------------------------------------------------

void IEApplyWave(TIEBitmap* Bitmap, int32_t amplitude, int32_t wavelength, int32_t phase, bool reflective,
                 const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap || Bitmap->PixelFormat() != ie24RGB) return;
  // A wavelength of 0 would divide by zero below.
  if (amplitude == 0 || wavelength == 0) return;
  const int32_t width = Bitmap->Width(), height = Bitmap->Height();
  // The interpolation needs a right and a vertical neighbour for every sample.
  if (width < 2 || height < 2) return;
  const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
  const double hx = width / 2.0, hy = height / 2.0;
  // Stretches the shorter axis so that the rings become ellipses following the bitmap's
  // proportions: 200 x 100 gives ys = 2.
  double xs = 1, ys = 1;
  if (hx > hy)
    ys = hx / hy;
  else if (hx < hy)
    xs = hy / hx;
  const double phi = phase * kPi / 180.0;
  // The sine repeats every 2 x wavelength in scaled distance: wavelength 10 gives rings 20 apart.
  const double L = 2.0 * wavelength;
  const std::vector<uint8_t> src = CopyPixels(Bitmap);
  const size_t srcRow = static_cast<size_t>(width) * 3;
  // Rows counted from the bottom: row v of the formula is image row height - 1 - v.
  const auto at = [&](int32_t x, int32_t v) { return &src[srcRow * (height - 1 - v) + static_cast<size_t>(x) * 3]; };
  for (int32_t y = 0; y < height; ++y) {
    // The output row is flipped in the same way as the source rows, so the picture keeps its
    // orientation.
    uint8_t* out = Row(Bitmap, height - 1 - y);
    const double dy = (y - cy) * ys;
    for (int32_t x = 0; x < width; ++x) {
      const double dx = (x - cx) * xs;
      const double d = std::sqrt(dx * dx + dy * dy);
      const double s = std::sin(d / L * 2 * kPi + phi);
      double u, v;
      // The reflective wave multiplies the offset from the centre by A; the plain one adds A to
      // both coordinates, a diagonal shift that is zero where the sine is zero. Dividing by xs and
      // ys undoes the axis scaling.
      if (reflective) {
        const double A = std::fabs(s) * amplitude;
        u = cx + dx * A / xs;
        v = cy + dy * A / ys;
      } else {
        const double A = s * amplitude;
        u = (A + dx) / xs + cx;
        v = (A + dy) / ys + cy;
      }
      // Stops one short of the last column and row so that the neighbours at + 1 exist.
      const int32_t xi = TruncClamp(u, 0, width - 2), yi = TruncClamp(v, 0, height - 2);
      double fx = u - std::trunc(u), fy = v - std::trunc(v);
      // Keeps the weights within 0..1 for coordinates below zero: u = -0.25 gives fx = 0.75.
      if (fx < 0) fx += 1;
      if (fy < 0) fy += 1;
      const uint8_t* p1 = at(xi, yi);
      const uint8_t* p2 = p1 + 3;
      const uint8_t* p3 = at(xi, yi + 1);
      const uint8_t* p4 = p3 + 3;
      for (int c = 0; c < 3; ++c) {
        // Bilinear mean of the four neighbours, whose weights add up to 1; the result is
        // truncated, not rounded.
        const double val = (1 - fy) * ((1 - fx) * p1[c] + fx * p2[c]) + fy * ((1 - fx) * p3[c] + fx * p4[c]);
        out[x * 3 + c] = static_cast<uint8_t>(TruncClamp(val, 0, 255));
      }
    }
    // Counts rows already begun, so the last report stays below 100.
    if (OnProgress) OnProgress(Sender, static_cast<int32_t>(y * int64_t{100} / height));
  }
}

// --- Radial stretch -------------------------------------------------------------

void IEApplyRadialStretch(TIEBitmap* Bitmap, const TIERadialCoefs& Red, const TIERadialCoefs& Green,
                          const TIERadialCoefs& Blue, const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap || Bitmap->PixelFormat() != ie24RGB) return;
  const int32_t width = Bitmap->Width(), height = Bitmap->Height();
  if (width < 1 || height < 1) return;
  const int32_t cx = width / 2, cy = height / 2;
  // Half the shorter side is the unit of R, so R = 1 on the largest circle that fits.
  const double r0 = std::min(width, height) / 2.0;
  const std::vector<uint8_t> src = CopyPixels(Bitmap);
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  std::vector<uint8_t> res(src.size());
  TIEBitmap* alpha = Bitmap->AlphaChannelOpt();
  std::vector<uint8_t> srcAlpha, resAlpha;
  if (alpha) {
    srcAlpha.resize(static_cast<size_t>(width) * height);
    resAlpha.resize(srcAlpha.size());
    for (int32_t y = 0; y < height; ++y)
      std::memcpy(&srcAlpha[static_cast<size_t>(y) * width], alpha->ScanLine(y), static_cast<size_t>(width));
  }
  // A displaced coordinate: centre + Round(d x S), or -1 when it leaves the
  // range [0, size) (or the arithmetic does).
  const auto mapped = [](int32_t centre, int32_t d, double S, int32_t size) -> int32_t {
    const double v = std::nearbyint(d * S);
    // Refuses NaN and values too large before the cast to 64 bits, which would be undefined for
    // them.
    if (!(std::fabs(v) < 4e9)) return -1;
    const int64_t p = centre + static_cast<int64_t>(v);
    return p >= 0 && p < size ? static_cast<int32_t>(p) : -1;
  };
  // Ordered like the bytes of a pixel, so pass is both the index of the coefficients and the
  // channel's byte offset.
  const TIERadialCoefs* coefs[3] = {&Blue, &Green, &Red};
  // Kept across the three passes so that the same percentage is not reported twice in a row.
  int32_t lastPer = -1;
  for (int pass = 0; pass < 3; ++pass) {
    const TIERadialCoefs& k = *coefs[pass];
    for (int32_t y = 0; y < height; ++y) {
      const int32_t dy = y - cy;
      uint8_t* out = &res[rowBytes * y];
      for (int32_t x = 0; x < width; ++x) {
        const int32_t dx = x - cx;
        const double R = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy) / r0;
        // S scales the offset from the centre. A = B = C = 0 with D = 1 changes nothing; D = 0.5
        // makes the pixel 10 to the right of the centre read the one 5 to the right, a
        // magnification by 2. Separate coefficients per channel shift the colours against each
        // other.
        const double S = k.A * R * R * R + k.B * R * R + k.C * R + k.D;
        const int32_t sx = mapped(cx, dx, S, width), sy = mapped(cy, dy, S, height);
        const bool inside = sx >= 0 && sy >= 0;
        // Places that fall outside the bitmap turn black in this channel.
        out[x * 3 + pass] = inside ? src[rowBytes * sy + static_cast<size_t>(sx) * 3 + pass] : 0;
        // The alpha channel has no coefficients of its own and follows the blue pass; uncovered
        // places become transparent.
        if (pass == 0 && alpha)
          resAlpha[static_cast<size_t>(y) * width + x] = inside ? srcAlpha[static_cast<size_t>(sy) * width + sx] : 0;
      }
      // Each pass accounts for a third: the second one starts at 33.
      const int32_t per = static_cast<int32_t>((static_cast<double>(y) / height / 3 + pass / 3.0) * 100);
      if (OnProgress && per != lastPer) OnProgress(Sender, per);
      lastPer = per;
    }
  }
  for (int32_t y = 0; y < height; ++y) std::memcpy(Row(Bitmap, y), &res[rowBytes * y], rowBytes);
  if (alpha) {
    // The stretch may have brought in zeros, so the full flag is recomputed from the new values
    // instead of being kept.
    bool full = true;
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* a = &resAlpha[static_cast<size_t>(y) * width];
      std::memcpy(alpha->ScanLine(y), a, static_cast<size_t>(width));
      full = full && std::all_of(a, a + width, [](uint8_t v) { return v == 255; });
    }
    alpha->SetFull(full);
  }
}

// --- Morphing ---------------------------------------------------------------------

namespace {

// A control line from p to q with its direction and length worked out in advance, because every
// pixel of every frame needs them.
struct MorphLine {
  double px, py, qx, qy, dx, dy, len2, len;
};

MorphLine MakeLine(double px, double py, double qx, double qy) {
  MorphLine l{px, py, qx, qy, qx - px, qy - py, 0, 0};
  l.len2 = l.dx * l.dx + l.dy * l.dy;
  l.len = std::sqrt(l.len2);
  return l;
}

}  // namespace

void IECreateMorphFrames(TIEBitmap* Bitmap, const TIEMorphLine* FromLines, const TIEMorphLine* ToLines,
                         std::vector<std::unique_ptr<TIEBitmap>>& Frames, int32_t FramesCount, int32_t LineCount) {
  if (!Bitmap || Bitmap->PixelFormat() != ie24RGB || !FromLines || !ToLines || LineCount < 1) return;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  // The source lines are the same for all frames and are prepared once; cur is rebuilt for each
  // frame.
  std::vector<MorphLine> src(static_cast<size_t>(LineCount));
  for (int32_t i = 0; i < LineCount; ++i) {
    const TIEMorphLine& f = FromLines[i];
    src[i] = MakeLine(f.x1, f.y1, f.x2, f.y2);
  }
  std::vector<MorphLine> cur(src.size());
  // Produces only the frames between the two ends: FramesCount 5 appends 4 frames at t = 0.2, 0.4,
  // 0.6 and 0.8, and a count of 1 or less appends none. Frames already in the vector stay.
  for (int32_t k = 1; k < FramesCount; ++k) {
    const double t = static_cast<double>(k) / FramesCount;
    for (int32_t i = 0; i < LineCount; ++i) {
      const TIEMorphLine& f = FromLines[i];
      const TIEMorphLine& e = ToLines[i];
      cur[i] = MakeLine(f.x1 + (e.x1 - f.x1) * t, f.y1 + (e.y1 - f.y1) * t, f.x2 + (e.x2 - f.x2) * t,
                        f.y2 + (e.y2 - f.y2) * t);
    }
    auto frame = std::make_unique<TIEBitmap>();
    frame->Allocate(w, h, ie24RGB);
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* out = Row(frame.get(), y);
      for (int32_t x = 0; x < w; ++x) {
        double sdx = 0, sdy = 0, sw = 0;
        for (int32_t i = 0; i < LineCount; ++i) {
          const MorphLine& c = cur[i];
          const MorphLine& s = src[i];
          if (c.len == 0 || s.len == 0) continue;  // a line without length has no direction
          // u is the position along the line, 0 at p and 1 at q; v is the signed distance from it
          // in pixels. For the line (0,0)-(10,0), the point (5,3) has u = 0.5 and v = 3.
          const double u = ((x - c.px) * c.dx + (y - c.py) * c.dy) / c.len2;
          const double v = ((y - c.py) * c.dx - (x - c.px) * c.dy) / c.len;
          // Beyond either end the distance is measured to that end point, so a line's influence
          // fades around it rather than along its infinite extension.
          double dist;
          if (u <= 0)
            dist = std::hypot(x - c.px, y - c.py);
          else if (u >= 1)
            dist = std::hypot(x - c.qx, y - c.qy);
          else
            dist = std::fabs(v);
          // Puts the point at the same u and v relative to the source line. With the source line
          // (0,0)-(20,0) the example above lands on (10,3): u scales with the length, v does not.
          const double xs = s.px + u * s.dx - v * s.dy / s.len;
          const double ys = s.py + u * s.dy + v * s.dx / s.len;
          // Near and long lines dominate: length 16 at distance 1.999 weighs (8 / 2)^2 = 16. The
          // 0.001 avoids a division by zero for pixels on the line, which then follow it almost
          // exactly.
          const double wgt = std::pow(std::pow(c.len, 0.75) / (0.001 + dist), 2);
          sdx += (xs - x) * wgt;
          sdy += (ys - y) * wgt;
          sw += wgt;
        }
        // Without a usable line the pixel stays where it is.
        const int32_t sx = sw > 0 ? TruncClamp(x + sdx / sw + 0.5, 0, w - 1) : x;
        // Adding 0.5 before the truncation rounds to the nearest pixel.
        const int32_t sy = sw > 0 ? TruncClamp(y + sdy / sw + 0.5, 0, h - 1) : y;
        std::memcpy(out + static_cast<size_t>(x) * 3, Row(Bitmap, sy) + static_cast<size_t>(sx) * 3, 3);
      }
    }
    Frames.push_back(std::move(frame));
  }
}

// --- Bump mapping and marks ------------------------------------------------------

const uint8_t* IEBumpLightMap() {
  // Filled on the first call; initialisation of a local static is thread-safe, and the returned
  // pointer stays valid for the rest of the program.
  static const std::array<uint8_t, 256 * 256> map = [] {
    std::array<uint8_t, 256 * 256> m{};
    for (int u = 0; u < 256; ++u)
      for (int v = 0; v < 256; ++v) {
        const double du = (u - 128) / 128.0, dv = (v - 128) / 128.0;
        // A cone of light: brightest at (128, 128) and falling linearly to 0 at distance 128.
        // Halfway, at u = 192 and v = 128, the value is 128.
        const double l = std::max(0.0, 1 - std::sqrt(du * du + dv * dv));
        m[u * 256 + v] = static_cast<uint8_t>(static_cast<int32_t>(256 * l) & 0xFF);
      }
    // The centre would be 256, which wraps to 0.
    m[128 * 256 + 128] = static_cast<uint8_t>((m[129 * 256 + 129] + m[127 * 256 + 127]) / 2);
    return m;
  }();
  return map.data();
}

void IEApplyBumpMap(TIEBitmap* Bitmap, int32_t LightX, int32_t LightY, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    TRGB Color, int32_t pcf, int32_t LampY, int32_t LampX, TProgressRec& Progress) {
  // The lamp sizes are divisors below and must not be 0.
  if (!Bitmap || Bitmap->PixelFormat() != ie24RGB || LampX == 0 || LampY == 0) return;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  const int32_t lastX = std::min(x2, Bitmap->Width()) - 1, lastY = std::min(y2, Bitmap->Height()) - 1;
  if (lastX < x1 || lastY < y1) return;
  // Percent per row, left in the caller's record. Ten rows give 100 / 9.5 = 10.53 each, so the
  // tenth would reach 105.
  Progress.per1 = 100.0 / ((lastY - y1) + 0.5);
  const uint8_t* map = IEBumpLightMap();
  // Grey plane of the rectangle.
  const int32_t pw = lastX - x1 + 1, ph = lastY - y1 + 1;
  // The slopes need the original neighbours, but the loop below overwrites the pixels as it goes;
  // without this snapshot the rows already lit would distort the next ones.
  std::vector<uint8_t> gray(static_cast<size_t>(pw) * ph);
  for (int32_t y = y1; y <= lastY; ++y) {
    const auto* p = reinterpret_cast<const TRGB*>(Row(Bitmap, y));
    for (int32_t x = x1; x <= lastX; ++x)
      gray[static_cast<size_t>(y - y1) * pw + (x - x1)] = static_cast<uint8_t>(
          (p[x].r * IEGrayWeightRed + p[x].g * IEGrayWeightGreen + p[x].b * IEGrayWeightBlue) / 100);
  }
  const auto P = [&](int32_t x, int32_t y) { return int32_t{gray[static_cast<size_t>(y - y1) * pw + (x - x1)]}; };
  const double fr = Color.r / 255.0, fg = Color.g / 255.0, fb = Color.b / 255.0;
  // pcf is the percentage of the original colour that is kept; the light gets the rest.
  const double keep = pcf / 100.0, light = (100.0 - pcf) / 100.0;
  for (int32_t y = y1; y <= lastY; ++y) {
    auto* p = reinterpret_cast<TRGB*>(Row(Bitmap, y));
    // Distance from the light in units of 1/128 of the lamp size, limited before the cast so that
    // a distant light cannot overflow an int.
    const int32_t ly = static_cast<int32_t>(
        std::clamp(std::trunc((static_cast<double>(y) - LightY) / LampY * 128), -1e6, 1e6));
    for (int32_t x = x1; x <= lastX; ++x) {
      // Brightness difference of the two neighbours serves as the slope. At the rectangle's edge
      // the pixel itself replaces the missing neighbour.
      const int32_t gx = P(std::min(x + 1, lastX), y) - P(std::max(x - 1, x1), y);
      const int32_t gy = P(x, std::min(y + 1, lastY)) - P(x, std::max(y - 1, y1));
      const double lxd = std::trunc((static_cast<double>(x) - LightX) / LampX * 128);
      const int32_t lx = static_cast<int32_t>(std::clamp(lxd, -1e6, 1e6));
      // A flat spot right under the light looks up the table's centre. At a distance of LampX, lx
      // is 128 and u is 0, where the table is dark; a slope moves the lookup and so brightens or
      // darkens the pixel.
      const int32_t u = IEClampByte(gx - lx + 128);
      const int32_t v = IEClampByte(gy - std::clamp(ly, -1000000, 1000000) + 128);
      const double l = map[u * 256 + v] * light;
      // With pcf 30, a full-red light and table value 253, a red of 100 becomes 100 x 0.3 + 253 x
      // 0.7 = 207.
      p[x].r = IERoundClampByte(p[x].r * keep + l * fr);
      p[x].g = IERoundClampByte(p[x].g * keep + l * fg);
      p[x].b = IERoundClampByte(p[x].b * keep + l * fb);
    }
    // The measure reaches a little past 100 on the last row; reports stop at 100.
    if (Progress.fOnProgress)
      Progress.fOnProgress(Progress.Sender,
                           std::min(100, static_cast<int32_t>(std::trunc((y - y1 + 1) * Progress.per1))));
  }
}

void IEPaintMark(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TRGB Color, int32_t Frequency,
                 const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap || Bitmap->PixelFormat() != ie24RGB || Frequency < 0) return;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  const int32_t lastX = std::min(x2, Bitmap->Width()) - 1, lastY = std::min(y2, Bitmap->Height()) - 1;
  if (lastX < x1 || lastY < y1) return;
  // Frequency is the number of pixels skipped between marks: 0 paints every pixel, 3 every fourth
  // in both directions. The 64-bit step and counters cannot overflow even for the largest
  // Frequency.
  const int64_t step = int64_t{Frequency} + 1;
  // The grid starts at the corner left after clipping, so a negative x1 or y1 begins at 0 and does
  // not keep the phase of the requested corner.
  for (int64_t y = y1; y <= lastY; y += step) {
    auto* p = reinterpret_cast<TRGB*>(Row(Bitmap, static_cast<int32_t>(y)));
    for (int64_t x = x1; x <= lastX; x += step) p[x] = Color;
    // The measure reaches a little past 100 on the last row; reports stop at 100.
    if (OnProgress)
      OnProgress(Sender, std::min<int32_t>(100, static_cast<int32_t>((y - y1 + 1) * 100 / ((lastY - y1) + 0.5))));
  }
}

}  // namespace ie
