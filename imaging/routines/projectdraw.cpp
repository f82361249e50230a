/*
 * Draws a 24-bit bitmap onto a quadrilateral of another as a tilted plane seen in perspective,
 * optionally with a fading mirror image below it, and separately extends a bitmap downwards with
 * its own reflection. IEProjectDraw ties the first part together: IEProjectCorners turns size,
 * rotation and depth into four corners, and IEPerspectiveDraw maps each destination pixel back
 * through the inverse projection to one source pixel. Corners run top left, top right, bottom
 * right, bottom left, and every step relies on that order. IEApplyReflection shares none of this
 * and works row by row in place.
 */
#include "imaging/routines/projectdraw.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "platform/core/sysutils.h"

namespace ie {

using namespace plat;

TIEQuadCoords IEProjectCorners(int32_t centerDestX, int32_t centerDestY, int32_t Width, int32_t Height,
                               int32_t translateX, int32_t translateY, double depth, double rotateX, double rotateY) {
  // The rectangle is centred on the translation while it is turned and projected about the origin,
  // and the translation is taken off again at the end. It therefore changes the perspective, not
  // the place: unrotated, 100 x 50 at centre (200, 100) gives (150, 75) to (250, 125) with no
  // translation.
  const double tx = translateX, ty = translateY;
  const double hw = Width / 2.0, hh = Height / 2.0;
  const double cx[4] = {tx - hw, tx + hw, tx + hw, tx - hw};
  const double cy[4] = {ty - hh, ty - hh, ty + hh, ty + hh};
  const double ay = rotateY * std::numbers::pi / 180.0;
  const double ax = rotateX * std::numbers::pi / 180.0;
  int32_t out[8];
  for (int i = 0; i < 4; ++i) {
    double x = cx[i], y = cy[i], z = 0;
    // About the vertical axis, then about the horizontal one.
    const double x1 = x * std::cos(ay) + z * std::sin(ay);
    const double z1 = z * std::cos(ay) - x * std::sin(ay);
    const double y2 = y * std::cos(ax) - z1 * std::sin(ax);
    const double z2 = y * std::sin(ax) + z1 * std::cos(ax);
    double X = x1, Y = y2;
    // A point at the eye (depth + z = 0) stays where the rotation put it.
    if (depth + z2 != 0) {
      // Points with negative z come out larger. With Width 200, rotateY 30 and depth 400 the right
      // edge has x 86.6 and z -50 and lands at about 99, while the left edge has z 50 and lands at
      // about -77.
      X = x1 * depth / (depth + z2);
      Y = y2 * depth / (depth + z2);
    }
    const double px = centerDestX + X - tx, py = centerDestY + Y - ty;
    // The range test comes before the cast because converting a non-finite or too large double to
    // int32_t is undefined; such a coordinate becomes 0.
    out[2 * i] = std::isfinite(px) && std::fabs(px) < 2e9 ? static_cast<int32_t>(Trunc(px)) : 0;
    out[2 * i + 1] = std::isfinite(py) && std::fabs(py) < 2e9 ? static_cast<int32_t>(Trunc(py)) : 0;
  }
  return TIEQuadCoords{out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7]};
}

namespace {

// Source's alpha: its channel, or one of 255 everywhere.
struct SourceAlpha {
  TIEBitmap* ch;
  std::vector<uint8_t> opaque;
  explicit SourceAlpha(TIEBitmap* s) : ch(s->AlphaChannelOpt()) {
    // One row is enough, since Row returns it for every y.
    if (!ch) opaque.assign(static_cast<size_t>(s->Width()), 255);
  }
  const uint8_t* Row(int32_t y) { return ch ? static_cast<const uint8_t*>(ch->ScanLine(y)) : opaque.data(); }
};

inline uint8_t Blend(uint8_t d, uint8_t s, int32_t a) {
  // d + (a (s - d)) shifted right 8 bits, arithmetic.
  return static_cast<uint8_t>(d + ((a * (s - d)) >> 8));
}

}  // namespace

void IEPerspectiveDraw(TIEBitmap* Source, TIEBitmap* Dest, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                       int32_t y2, int32_t x3, int32_t y3, int32_t alphaMin, int32_t alphaMax, bool mergeAlpha,
                       int32_t Transparency) {
  if (!Source || !Dest || Source->PixelFormat() != ie24RGB || Dest->PixelFormat() != ie24RGB) return;
  const int32_t sw = Source->Width(), sh = Source->Height();
  if (sw < 1 || sh < 1 || Dest->Width() < 1 || Dest->Height() < 1) return;
  const int32_t minX = std::min({x0, x1, x2, x3}), maxX = std::max({x0, x1, x2, x3});
  const int32_t minY = std::min({y0, y1, y2, y3}), maxY = std::max({y0, y1, y2, y3});
  // Corners all left of or above the origin (maxX or maxY -1) would divide by 0.
  if (maxX <= -1 || maxY <= -1 || x0 == x1 || y0 == y2 || Transparency <= 0) return;
  Transparency = std::min(Transparency, 255);
  // Corners and pixels are divided by the same nx and ny, so the scale cancels out of the mapping.
  const double nx = static_cast<double>(maxX) + 1, ny = static_cast<double>(maxY) + 1;
  const double qx0 = x0 / nx, qx1 = x1 / nx, qx2 = x2 / nx, qx3 = x3 / nx;
  const double qy0 = y0 / ny, qy1 = y1 / ny, qy2 = y2 / ny, qy3 = y3 / ny;
  double a, b, d, e, g, h;
  const double Sx = qx0 - qx1 + qx2 - qx3, Sy = qy0 - qy1 + qy2 - qy3;
  // Both sums are 0 exactly when the quad is a parallelogram; the map is then affine and needs no
  // perspective terms g and h.
  if (Sx != 0 || Sy != 0) {
    const double dx1 = qx1 - qx2, dx2 = qx3 - qx2, dy1 = qy1 - qy2, dy2 = qy3 - qy2;
    const double den = dx1 * dy2 - dy1 * dx2;
    if (den == 0) return;  // three corners on a line: no projective map
    g = (Sx * dy2 - Sy * dx2) / den;
    h = (dx1 * Sy - dy1 * Sx) / den;
    a = qx1 - qx0 + g * qx1;
    b = qx3 - qx0 + h * qx3;
    d = qy1 - qy0 + g * qy1;
    e = qy3 - qy0 + h * qy3;
  } else {
    g = h = 0;
    a = qx1 - qx0;
    b = qx2 - qx1;
    d = qy1 - qy0;
    e = qy2 - qy1;
  }
  const double c = qx0, f = qy0;
  // The inverse map (the adjugate of the square-to-quad matrix).
  const double A = e - f * h, B = c * h - b, C = b * f - c * e;
  const double D = f * g - d, E = a - c * g, F = c * d - a * f;
  const double G = d * h - e * g, H = b * g - a * h, I = a * e - b * d;
  // A negative bound switches the vertical fade off, which is how IEProjectDraw asks for the plain
  // image.
  const bool ramp = alphaMin >= 0 && alphaMax >= 0;
  const bool downward = y0 < y3;
  SourceAlpha salpha(Source);
  TIEBitmap* dalpha = mergeAlpha ? nullptr : Dest->AlphaChannel();
  bool wroteTranslucent = false;
  const int32_t fromX = std::max(minX, 0), toX = std::min(maxX, Dest->Width() - 1);
  const int32_t fromY = std::max(minY, 0), toY = std::min(maxY, Dest->Height() - 1);
  for (int32_t Y = fromY; Y <= toY; ++Y) {
    auto* drow = static_cast<uint8_t*>(Dest->ScanLine(Y));
    uint8_t* darow = dalpha ? static_cast<uint8_t*>(dalpha->ScanLine(Y)) : nullptr;
    const double yq = Y / ny;
    for (int32_t X = fromX; X <= toX; ++X) {
      const double xq = X / nx;
      const double U = A * xq + B * yq + C, V = D * xq + E * yq + F;
      double W = G * xq + H * yq + I;
      if (W == 0) W = 1;
      const double sx = sw * U / W + 0.5, sy = sh * V / W + 0.5;
      // Skips pixels of the bounding box that fall outside the source. The negated form also
      // rejects NaN, which must not reach the casts below.
      if (!(sx >= 0 && sx < sw && sy >= 0 && sy < sh)) continue;
      const int32_t ix = static_cast<int32_t>(sx), iy = static_cast<int32_t>(sy);
      const auto* sp = static_cast<const uint8_t*>(Source->ScanLine(iy)) + static_cast<size_t>(ix) * 3;
      const int32_t s = salpha.Row(iy)[ix];
      uint8_t* dp = drow + static_cast<size_t>(X) * 3;
      int32_t alpha;
      if (!ramp) {
        alpha = std::min(Transparency, s);
      } else if (mergeAlpha) {
        // The row's fade is a ceiling on the source alpha here, whereas the other branch
        // multiplies by it. For an upside-down quad with sh 100, iy 50 and s 128, this gives
        // min(127, 128) = 127 and the other gives 64.
        const int32_t r = downward ? 255 - iy * 255 / sh : iy * 255 / sh;
        alpha = std::min({r, s, Transparency});
        // The upper bound is applied last, so alphaMax wins if the two bounds cross. alphaMin also
        // lifts pixels whose source alpha is 0.
        alpha = std::min(std::max(alpha, alphaMin), alphaMax);
      } else {
        const double t = static_cast<double>(iy) / sh;
        alpha = static_cast<int32_t>(downward ? (1 - t) * s : t * s);
        alpha = std::min({alpha, s, Transparency});
        alpha = std::min(std::max(alpha, alphaMin), alphaMax);
      }
      alpha = std::clamp(alpha, 0, 255);
      if (mergeAlpha) {
        for (int k = 0; k < 3; ++k) dp[k] = Blend(dp[k], sp[k], alpha);
      } else {
        std::memcpy(dp, sp, 3);
        darow[X] = static_cast<uint8_t>(alpha);
        wroteTranslucent = wroteTranslucent || alpha < 255;
      }
    }
  }
  // An alpha channel that received values below 255 is no longer opaque.
  if (dalpha && (ramp || wroteTranslucent)) dalpha->SetFull(false);
}

void IEProjectDraw(TIEBitmap* Source, TIEBitmap* Dest, int32_t centerDestX, int32_t centerDestY, int32_t Width,
                   int32_t Height, int32_t translateX, int32_t translateY, double depth, double rotateX, double rotateY,
                   int32_t specularAlphaMin, int32_t specularAlphaMax, TIEQuadCoords& Quad, int32_t Mode,
                   bool mergeAlpha, int32_t Transparency) {
  // Mode 0 only computes Quad, 1 draws with the Quad the caller passes in, and 2 does both; other
  // values do nothing.
  if (Mode == 0 || Mode == 2)
    Quad = IEProjectCorners(centerDestX, centerDestY, Width, Height, translateX, translateY, depth, rotateX, rotateY);
  if (Mode != 1 && Mode != 2) return;
  const TIEQuadCoords& q = Quad;
  IEPerspectiveDraw(Source, Dest, q.x0, q.y0, q.x1, q.y1, q.x2, q.y2, q.x3, q.y3, -1, -1, mergeAlpha, Transparency);
  if (specularAlphaMin >= 0 && specularAlphaMax >= 0) {
    // The mirror image hangs from the quad's lower edge, upside down.
    const int64_t t = std::llabs(int64_t{q.y3} - q.y0), v = std::llabs(int64_t{q.y2} - q.y1);
    const auto c = [](int64_t z) { return static_cast<int32_t>(std::clamp<int64_t>(z, INT32_MIN / 2, INT32_MAX / 2)); };
    IEPerspectiveDraw(Source, Dest, q.x0, c(q.y3 + t), q.x1, c(q.y2 + v), q.x2, c(q.y1 + v), q.x3, c(q.y0 + t),
                      specularAlphaMin, specularAlphaMax, mergeAlpha, Transparency);
  }
}

void IEApplyReflection(TIEBitmap* Bitmap, int32_t minAlpha, int32_t maxAlpha, int32_t percentage,
                       const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap || Bitmap->PixelFormat() != ie24RGB) return;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  // The height limit keeps 2 * h within int32_t.
  if (w < 1 || h < 1 || h > INT32_MAX / 2) return;
  Bitmap->AlphaChannel();  // an opaque one when there is none, so the copy can fade
  Bitmap->Resize(w, 2 * h, 0, 255, iehLeft, ievTop);
  TIEBitmap* alpha = Bitmap->AlphaChannel();
  const size_t rowBytes = static_cast<size_t>(w) * 3;
  const double shift = (100.0 - percentage) / 100.0;
  int32_t lastPer = -1;
  for (int32_t r = 0; r < h; ++r) {
    // Rows mirror about the seam: with h 100, row 99 is copied to 100 and row 0 to 199.
    const int32_t m = 2 * h - 1 - r;
    std::memcpy(Bitmap->GetRow(m), Bitmap->GetRow(r), rowBytes);
    Bitmap->FreeRow(m);
    Bitmap->FreeRow(r);
    const auto* sa = static_cast<const uint8_t*>(alpha->GetRow(r));
    auto* da = static_cast<uint8_t*>(alpha->GetRow(m));
    // The fade is strongest at the seam and falls with distance. With percentage 60 and h 100, row
    // 90 has k 0.5, turning alpha 255 into 127, and rows before 40 go negative and end at
    // minAlpha, or 0 if that is negative.
    const double k = static_cast<double>(r) / h - shift;
    for (int32_t x = 0; x < w; ++x) {
      const int32_t s = sa[x];
      const double fv = k * s;
      // Limited before the cast, as an extreme percentage could push fv beyond int32_t.
      const int32_t faded = fv >= 255 ? 255 : (fv <= -256 ? -256 : static_cast<int32_t>(fv));
      // Here minAlpha is applied last and wins over maxAlpha and the source alpha.
      const int32_t v = std::max(minAlpha, std::min(maxAlpha, std::min(s, faded)));
      da[x] = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
    alpha->FreeRow(m);
    alpha->FreeRow(r);
    const int32_t per = static_cast<int32_t>(static_cast<double>(r) / h * 100);
    // Called only when the whole percentage changes; the last value stays below 100 because r
    // stops at h - 1.
    if (OnProgress && per != lastPer) OnProgress(Sender, per);
    lastPer = per;
  }
  alpha->SetFull(false);
}

}  // namespace ie
