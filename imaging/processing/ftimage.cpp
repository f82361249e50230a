// TIEFtImage over FFTW's single-precision split-array transforms.
#include "imaging/processing/ftimage.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "imaging/io/imagelimits.h"
#include "imaging/routines/pixelhelpers.h"
#include "platform/core/exceptions.h"
#include "platform/core/sysutils.h"

namespace ie {

namespace {

// FFTW's planner is not thread-safe.
std::mutex& PlannerLock() {
  // The lock is one function-local static, created on first use and shared by all TIEFtImage
  // objects, so transforms running on different threads take turns at making and destroying plans.
  static std::mutex m;
  return m;
}

// The columns one column transform takes at once.
constexpr int32_t kColumns = 32;

}  // namespace

// Memory from fftwf_malloc has to go back through fftwf_free; the default array deleter would hand
// it to the wrong allocator.
void TIEFtImage::FreePlane::operator()(float* p) const { fftwf_free(p); }

// Allocates a zeroed n x n complex plane and hands over ownership, or throws. For n = 4 that is 4
// * 4 * 2 = 32 floats, 128 bytes. BuildFT relies on the zeros: it writes just the real parts under
// the picture, so the black border and the imaginary parts come from here.
TIEFtImage::Plane TIEFtImage::NewPlane(int32_t n) {
  const size_t count = static_cast<size_t>(n) * static_cast<size_t>(n) * 2;
  auto* p = static_cast<float*>(fftwf_malloc(count * sizeof(float)));
  if (!p) throw std::bad_alloc();
  std::memset(p, 0, count * sizeof(float));
  return Plane(p);
}

TIEFtImage::TIEFtImage() = default;
TIEFtImage::~TIEFtImage() = default;

void TIEFtImage::CalcFFTImageSize(int32_t ImageWidth, int32_t ImageHeight, int32_t& FFTImageWidthHeight) {
  const int32_t m = IEMax(ImageWidth, ImageHeight);
  int32_t n = 1;
  while (n < m) {
    // The test comes before the doubling because 2^30 * 2 does not fit an int32_t. A 300 x 200
    // picture climbs to 512; sizes of 0 or less give 1.
    if (n >= (1 << 30)) {
      FFTImageWidthHeight = 0;
      return;
    }
    n *= 2;
  }
  FFTImageWidthHeight = n;
}

void TIEFtImage::CalcSuitableSourceSize(int32_t OrigWidth, int32_t OrigHeight, int32_t& NewWidth, int32_t& NewHeight) {
  if (OrigWidth < 1 || OrigHeight < 1) {
    NewWidth = NewHeight = 0;
    return;
  }
  if (OrigHeight < OrigWidth) {
    NewWidth = IEMax(OrigWidth / 3, 128);
    // The product is formed in 64 bits and divided last, to keep precision. 1200 x 600 gives 400 x
    // 200; 90 x 60 is enlarged to 128 x 85, since 30 is below the minimum of 128.
    NewHeight = static_cast<int32_t>(static_cast<int64_t>(NewWidth) * OrigHeight / OrigWidth);
  } else {
    NewHeight = IEMax(OrigHeight / 3, 128);
    NewWidth = static_cast<int32_t>(static_cast<int64_t>(NewHeight) * OrigWidth / OrigHeight);
  }
}

// ieitUnknown counts 0 planes, which turns the per-plane loops of the other methods into no-ops.
int32_t TIEFtImage::PlaneCount() const { return fImageType == ieitRGB ? 3 : fImageType == ieitGrayscale ? 1 : 0; }

// The choice follows the current fImageType, so the type must be set before planes are stored or
// read. For a grey image the index is ignored.
TIEFtImage::Plane& TIEFtImage::PlaneAt(int32_t i) {
  if (fImageType == ieitGrayscale) return fftgray;
  return i == 0 ? fftr : i == 1 ? fftg : fftb;
}

// Resets all four planes whatever the type, because BuildFT and Assign are about to change
// fImageType, after which PlaneAt could no longer reach the old ones. It also releases the old
// memory before the new is requested.
void TIEFtImage::FreePlanes() {
  fftr.reset();
  fftg.reset();
  fftb.reset();
  fftgray.reset();
}

// Does the two-dimensional transform in place as a row pass over the whole plane, then a column
// pass in blocks through a side buffer. It overwrites its input, so a caller that still needs the
// values must pass a copy, as BuildBitmap does.
void TIEFtImage::Transform(float* plane, int direction, int32_t planeIndex, int32_t planeCount) {
  const int32_t n = fFFTN;
  const size_t n2 = static_cast<size_t>(2 * n);
  // Rows in place; columns gathered, kColumns at a time, into a contiguous
  // buffer of complex values (a strided column transform spends most of its
  // time copying), transformed, scaled and scattered back.
  const int32_t chunk = std::min(n, kColumns);
  const int sign = direction == 1 ? FFTW_BACKWARD : FFTW_FORWARD;
  auto* buf = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * static_cast<size_t>(n) * chunk));
  if (!buf) throw std::bad_alloc();
  // FFTW's split form has no sign: the inverse swaps real and imaginary.
  float* re = direction == 1 ? plane + n : plane;
  float* im = direction == 1 ? plane : plane + n;
  fftwf_plan rows, cols;
  {
    std::lock_guard<std::mutex> lock(PlannerLock());
    fftwf_iodim rd{n, 1, 1}, rh{n, static_cast<int>(n2), static_cast<int>(n2)};
    // FFTW_ESTIMATE matters here: the plane already holds its data, and the measuring planner
    // modes overwrite the arrays. The same pointers serve as input and output, so after the
    // inverse's swap the results still land in the usual real-then-imaginary layout.
    rows = fftwf_plan_guru_split_dft(1, &rd, 1, &rh, re, im, re, im, FFTW_ESTIMATE);
    // Plans chunk transforms of length n with stride 1 and distance n: column k of the block
    // occupies buf[k * n] to buf[k * n + n - 1].
    cols = fftwf_plan_many_dft(1, &n, chunk, buf, nullptr, 1, n, buf, nullptr, 1, n, sign, FFTW_ESTIMATE);
  }
  // Destroying a plan touches planner state too, hence the lock. The null checks let the failure
  // path below use the same cleanup when just one plan was made.
  auto release = [&] {
    std::lock_guard<std::mutex> lock(PlannerLock());
    if (rows) fftwf_destroy_plan(rows);
    if (cols) fftwf_destroy_plan(cols);
    fftwf_free(buf);
  };
  if (!rows || !cols) {
    release();
    throw std::bad_alloc();
  }
  // Executing a plan needs no lock, so several threads can transform their own planes at the same
  // time.
  fftwf_execute(rows);
  // FFTW does not normalise. The factors for both passes are applied together in the scatter step,
  // as (1 / sqrt(n))^2 = 1 / n; a forward and an inverse transform then cancel the gain of n * n.
  const float scale = static_cast<float>(1.0 / n);  // 1 / sqrt(N) for each dimension
  // Progress per column. With n = 4 and 3 planes it is 100 / 12 = 8.33, so column 2 of plane 1
  // reports 8.33 * 2 + 8.33 * 4 = 50 and the last column of the last plane 91; the value stays
  // below 100.
  const double p = 100.0 / (static_cast<double>(n) * planeCount);
  // n and kColumns are both powers of two, so chunk divides n and the last block is full; the
  // inner loops have no check for a partial one. Another value of kColumns must keep this true.
  for (int32_t c0 = 0; c0 < n; c0 += chunk) {
    for (int32_t y = 0; y < n; ++y) {
      const float* r = plane + static_cast<size_t>(y) * n2 + static_cast<size_t>(c0);
      for (int32_t k = 0; k < chunk; ++k) {
        fftwf_complex& v = buf[static_cast<size_t>(k) * n + static_cast<size_t>(y)];
        v[0] = r[k];
        v[1] = r[k + n];
      }
    }
    fftwf_execute(cols);
    for (int32_t y = 0; y < n; ++y) {
      float* r = plane + static_cast<size_t>(y) * n2 + static_cast<size_t>(c0);
      for (int32_t k = 0; k < chunk; ++k) {
        const fftwf_complex& v = buf[static_cast<size_t>(k) * n + static_cast<size_t>(y)];
        r[k] = v[0] * scale;
        r[k + n] = v[1] * scale;
      }
    }
    // The calls for a block come together, after its columns have been written back to the plane.
    if (OnProgress)
      for (int32_t c = c0; c < c0 + chunk; ++c)
        OnProgress(this, static_cast<int32_t>(Trunc(p * c + p * planeIndex * n)));
  }
  release();
}

std::string TIEFtImage::TransformTooLarge(int32_t ImageWidth, int32_t ImageHeight, TIEFtImageType ImageType) {
  int32_t n = 0;
  CalcFFTImageSize(ImageWidth, ImageHeight, n);
  // Each plane holds n x n complex values of two floats; the planes
  // together stay within the library's image limit.
  const int64_t planes = ImageType == ieitRGB ? 3 : ImageType == ieitGrayscale ? 1 : 0;
  const int64_t bytes = planes * n * n * 2 * static_cast<int64_t>(sizeof(float));
  // The point limit stops n at 16384, whose square is exactly 2^28. A picture 16385 pixels wide
  // would need 32768 and is refused whatever the byte limit. Within the byte limit, an RGB
  // transform with n = 1024 counts 3 * 1024 * 1024 * 8 = 25165824 bytes.
  if (n != 0 && static_cast<int64_t>(n) * n <= (int64_t{1} << 28) && bytes <= IECodecMaxImageBytes.load()) return {};
  return "a transform of " + std::to_string(n) + " x " + std::to_string(n) + " points for a picture of " +
         std::to_string(ImageWidth) + " x " + std::to_string(ImageHeight) + " pixels is beyond the library's image limit";
}

// Works in two passes over the pixels: the first stores them and finds the largest value of each
// plane, the second divides by it, applies the alternating sign and transforms. The earlier planes
// are gone from the first line on.
void TIEFtImage::BuildFT(TIEBitmap* fOrigBitmap, TIEFtImageType ImageType) {
  FreePlanes();
  fImageType = ImageType;
  const int32_t w = fOrigBitmap ? fOrigBitmap->Width() : 0, h = fOrigBitmap ? fOrigBitmap->Height() : 0;
  fOrigBitmapWidth = w;
  fOrigBitmapHeight = h;
  int32_t n = 0;
  CalcFFTImageSize(w, h, n);
  const std::string tooLarge = TransformTooLarge(w, h, ImageType);
  if (!tooLarge.empty()) throw EInvalidArgument("Fourier image: " + tooLarge);
  fFFTN = n;
  // Offsets of the picture in the square, never negative since n is at least the longer side. 300
  // x 200 in 512 gives 106 and 156. BuildBitmap uses them again to cut the picture out.
  fOX = (n - w) / 2;
  fOY = (n - h) / 2;
  const int32_t planes = PlaneCount();
  // ieitUnknown ends here with the sizes and offsets recorded but no planes, so GetFTImage then
  // gives a black picture.
  if (planes == 0) return;
  fNormalize = true;
  for (int32_t k = 0; k < planes; ++k) PlaneAt(k) = NewPlane(n);
  // Load the values into the real parts.
  const size_t n2 = static_cast<size_t>(2 * n);
  std::vector<float> maxima(static_cast<size_t>(planes), 0.0f);
  // Rows of ie24RGB bitmaps are read directly as TRGB; other formats go through GetPixels for each
  // pixel.
  const bool direct = fOrigBitmap->PixelFormat() == ie24RGB;
  for (int32_t y = 0; y < h; ++y) {
    const auto* row = direct ? static_cast<const TRGB*>(fOrigBitmap->GetRow(y)) : nullptr;
    // Index of the real part under the row's first pixel. For the 300 x 200 example and y = 0 it
    // is 156 * 1024 + 106 = 159850.
    const size_t o = static_cast<size_t>(y + fOY) * n2 + static_cast<size_t>(fOX);
    for (int32_t x = 0; x < w; ++x) {
      const TRGB p = direct ? row[x] : fOrigBitmap->GetPixels(x, y);
      if (planes == 1) {
        const float v = static_cast<float>(IERGBToGray(p));
        fftgray.get()[o + static_cast<size_t>(x)] = v;
        maxima[0] = std::max(maxima[0], v);
      } else {
        const float v[3] = {static_cast<float>(p.r), static_cast<float>(p.g), static_cast<float>(p.b)};
        for (int32_t k = 0; k < 3; ++k) {
          PlaneAt(k).get()[o + static_cast<size_t>(x)] = v[k];
          maxima[static_cast<size_t>(k)] = std::max(maxima[static_cast<size_t>(k)], v[k]);
        }
      }
    }
    if (direct) fOrigBitmap->FreeRow(y);
  }
  for (int32_t k = 0; k < planes; ++k) {
    float* pl = PlaneAt(k).get();
    // An all-black plane has maximum 0; the floor of 1 avoids 0 / 0. After the division the values
    // lie in 0 .. 1.
    const float m = std::max(maxima[static_cast<size_t>(k)], 1.0f);
    // Normalise and move the zero frequency to the centre: (-1)^(x + y).
    for (int32_t y = 0; y < h; ++y) {
      float* r = pl + static_cast<size_t>(y + fOY) * n2 + static_cast<size_t>(fOX);
      for (int32_t x = 0; x < w; ++x) {
        r[x] /= m;
        // The parity uses coordinates of the square, offsets included. The border needs no visit
        // because its values are zero.
        if ((x + fOX + y + fOY) & 1) r[x] = -r[x];
      }
    }
    Transform(pl, -1, k, planes);
  }
  fNormalize = false;
}

void TIEFtImage::GetFTImage(TIEBitmap* Bitmap) {
  const int32_t n = fFFTN;
  // Without a built transform the bitmap is left as it was.
  if (n <= 0) return;
  Bitmap->Allocate(n, n, ie24RGB);
  for (int32_t y = 0; y < n; ++y) {
    std::memset(Bitmap->GetRow(y), 0, static_cast<size_t>(n) * 3);
    Bitmap->FreeRow(y);
  }
  const size_t n2 = static_cast<size_t>(2 * n);
  // Holds one plane's logarithms, since the smallest and largest must be known before any value
  // can be stretched; it is reused for the next plane.
  std::vector<float> s(static_cast<size_t>(n) * static_cast<size_t>(n));
  for (int32_t k = 0; k < PlaneCount(); ++k) {
    const float* pl = PlaneAt(k).get();
    float mn = 0, mx = 0;
    for (int32_t y = 0; y < n; ++y)
      for (int32_t x = 0; x < n; ++x) {
        const double re = pl[static_cast<size_t>(y) * n2 + static_cast<size_t>(x)];
        const double im = pl[static_cast<size_t>(y) * n2 + static_cast<size_t>(n + x)];
        const double mag = std::sqrt(re * re + im * im);
        // The logarithm of 0 is minus infinity and would ruin the range, so 0 stands in for it.
        // Magnitudes below 1 give negative values; 100 gives ln(10) = 2.30.
        const float v = mag == 0 ? 0.0f : static_cast<float>(std::log(std::sqrt(mag)));
        s[static_cast<size_t>(y) * n + static_cast<size_t>(x)] = v;
        // The range starts from the first point; starting from 0 would be wrong for a plane whose
        // values all lie above or all below 0.
        if (x == 0 && y == 0) mn = mx = v;
        mn = std::min(mn, v);
        mx = std::max(mx, v);
      }
    if (std::fabs(mn) < 0.00001f) mn = 0;
    // A flat plane gets scale 0 and comes out black instead of dividing by zero. With mn = -2 and
    // mx = 3 the scale is 51, and a value of 0 becomes 102.
    const double scale = mx == mn ? 0.0 : 255.0 / (static_cast<double>(mx) - mn);
    for (int32_t y = 0; y < n; ++y) {
      auto* row = static_cast<TRGB*>(Bitmap->GetRow(y));
      for (int32_t x = 0; x < n; ++x) {
        const auto b = static_cast<uint8_t>(IEClampByte(
            static_cast<int32_t>(Trunc((s[static_cast<size_t>(y) * n + static_cast<size_t>(x)] - mn) * scale))));
        if (fImageType == ieitGrayscale)
          row[x] = TRGB{b, b, b};
        else if (k == 0)
          row[x].r = b;
        else if (k == 1)
          row[x].g = b;
        else
          row[x].b = b;
      }
      Bitmap->FreeRow(y);
    }
  }
}

// Inverts a copy of each plane, so the stored spectrum survives and can be filtered further and
// rebuilt. The copy lives for one loop turn, which limits the extra memory to one plane.
void TIEFtImage::BuildBitmap(TIEBitmap* Bitmap) {
  const int32_t w = fOrigBitmapWidth, h = fOrigBitmapHeight, n = fFFTN;
  Bitmap->Allocate(w, h, ie24RGB);
  for (int32_t y = 0; y < h; ++y) {
    std::memset(Bitmap->GetRow(y), 0, static_cast<size_t>(w) * 3);
    Bitmap->FreeRow(y);
  }
  if (n <= 0) return;
  const size_t n2 = static_cast<size_t>(2 * n);
  const int32_t planes = PlaneCount();
  for (int32_t k = 0; k < planes; ++k) {
    Plane copy = NewPlane(n);
    std::memcpy(copy.get(), PlaneAt(k).get(), static_cast<size_t>(n) * n2 * sizeof(float));
    Transform(copy.get(), 1, k, planes);
    float mn = 0, mx = 0;
    for (int32_t y = 0; y < n; ++y) {
      float* r = copy.get() + static_cast<size_t>(y) * n2;
      for (int32_t x = 0; x < n; ++x) {
        // The absolute value removes the alternating sign that BuildFT put in, and also folds
        // negative values that filtering may leave. The imaginary parts are not read.
        r[x] = std::fabs(r[x]);
        if (x == 0 && y == 0) mn = mx = r[x];
        mn = std::min(mn, r[x]);
        mx = std::max(mx, r[x]);
      }
    }
    // The maxima BuildFT divided by are not kept, so brightness is stretched, not restored. In a
    // channel with maximum 200, a 50 is stored as 0.25; if the range found here is 0 .. 1, it
    // returns as 63.
    const double f = mx == mn ? 0.0 : 255.0 / (static_cast<double>(mx) - mn);
    for (int32_t y = 0; y < h; ++y) {
      const float* r = copy.get() + static_cast<size_t>(y + fOY) * n2 + static_cast<size_t>(fOX);
      auto* row = static_cast<TRGB*>(Bitmap->GetRow(y));
      for (int32_t x = 0; x < w; ++x) {
        const auto b = static_cast<uint8_t>(IEClampByte(static_cast<int32_t>(Trunc((r[x] - mn) * f))));
        if (fImageType == ieitGrayscale)
          row[x] = TRGB{b, b, b};
        else if (k == 0)
          row[x].r = b;
        else if (k == 1)
          row[x].g = b;
        else
          row[x].b = b;
      }
      Bitmap->FreeRow(y);
    }
  }
}

// Changes the planes in place, so successive filters add up and undoing one takes a new BuildFT or
// a saved copy made with Assign.
void TIEFtImage::HiPass(int32_t radius) {
  const int32_t n = fFFTN, c = n / 2;
  const size_t n2 = static_cast<size_t>(2 * n);
  for (int32_t k = 0; k < PlaneCount(); ++k) {
    float* pl = PlaneAt(k).get();
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j < n; ++j) {
        const int64_t d2 = static_cast<int64_t>(i - c) * (i - c) + static_cast<int64_t>(j - c) * (j - c);
        // Truncation widens the disc: the diagonal neighbour at distance 1.41 counts as 1, so
        // radius 1 clears the 3 x 3 block around the centre. Radius 0 clears the centre alone,
        // which carries the mean brightness; a negative radius clears nothing.
        if (Trunc(std::sqrt(static_cast<double>(d2))) <= radius)
          pl[static_cast<size_t>(i) * n2 + static_cast<size_t>(j)] =
              pl[static_cast<size_t>(i) * n2 + static_cast<size_t>(n + j)] = 0;
      }
  }
}

void TIEFtImage::LoPass(int32_t radius) {
  const int32_t n = fFFTN, c = n / 2;
  const size_t n2 = static_cast<size_t>(2 * n);
  for (int32_t k = 0; k < PlaneCount(); ++k) {
    float* pl = PlaneAt(k).get();
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j < n; ++j) {
        const int64_t d2 = static_cast<int64_t>(i - c) * (i - c) + static_cast<int64_t>(j - c) * (j - c);
        // The exact complement of the HiPass test: for the same radius, a point is cleared by one
        // filter or the other. A negative radius clears the whole plane.
        if (Trunc(std::sqrt(static_cast<double>(d2))) > radius)
          pl[static_cast<size_t>(i) * n2 + static_cast<size_t>(j)] =
              pl[static_cast<size_t>(i) * n2 + static_cast<size_t>(n + j)] = 0;
      }
  }
}

void TIEFtImage::ClearZone(int32_t x1, int32_t y1, int32_t x2, int32_t y2, float vreal, float vimag) {
  const int32_t n = fFFTN;
  // Tested before clipping. A rectangle wholly outside the square becomes reversed by the clipping
  // below, and the loops then do not run.
  if (x2 < x1 || y2 < y1) return;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, n - 1);
  y2 = std::min(y2, n - 1);
  const size_t n2 = static_cast<size_t>(2 * n);
  for (int32_t k = 0; k < PlaneCount(); ++k) {
    float* pl = PlaneAt(k).get();
    for (int32_t y = y1; y <= y2; ++y)
      for (int32_t x = x1; x <= x2; ++x) {
        // The point mirrored through the centre is not touched. With n = 8, (5, 4) pairs with (3,
        // 4); changing one of them alone generally gives the inverse an imaginary part, which
        // BuildBitmap ignores.
        pl[static_cast<size_t>(y) * n2 + static_cast<size_t>(x)] = vreal;
        pl[static_cast<size_t>(y) * n2 + static_cast<size_t>(n + x)] = vimag;
      }
  }
}

void TIEFtImage::ClearZone(TIEMask* mask, float vreal, float vimag) {
  if (!mask || mask->IsEmpty()) return;
  const int32_t n = fFFTN;
  const int32_t x1 = std::max(mask->X1(), 0), y1 = std::max(mask->Y1(), 0);
  // Clipped to both the plane and the mask, as their sizes may differ. Mask coordinates are used
  // directly as plane coordinates, without the picture offsets.
  const int32_t x2 = std::min({mask->X2(), n - 1, mask->Width() - 1});
  const int32_t y2 = std::min({mask->Y2(), n - 1, mask->Height() - 1});
  const size_t n2 = static_cast<size_t>(2 * n);
  for (int32_t y = y1; y <= y2; ++y)
    for (int32_t x = x1; x <= x2; ++x) {
      if (mask->GetPixel(x, y) <= 0) continue;
      for (int32_t k = 0; k < PlaneCount(); ++k) {
        float* pl = PlaneAt(k).get();
        pl[static_cast<size_t>(y) * n2 + static_cast<size_t>(x)] = vreal;
        pl[static_cast<size_t>(y) * n2 + static_cast<size_t>(n + x)] = vimag;
      }
    }
}

void TIEFtImage::Assign(TIEFtImage* Source) {
  // Self-assignment must stop here, because FreePlanes would destroy the planes about to be
  // copied.
  if (Source == this || !Source) return;
  FreePlanes();
  fFFTN = Source->fFFTN;
  fNormalize = Source->fNormalize;
  fOX = Source->fOX;
  fOY = Source->fOY;
  fOrigBitmapWidth = Source->fOrigBitmapWidth;
  fOrigBitmapHeight = Source->fOrigBitmapHeight;
  OnProgress = Source->OnProgress;
  // Must precede the loop below: PlaneCount and PlaneAt of this object depend on it.
  fImageType = Source->fImageType;
  const size_t bytes = static_cast<size_t>(fFFTN) * static_cast<size_t>(fFFTN) * 2 * sizeof(float);
  for (int32_t k = 0; k < PlaneCount(); ++k) {
    // Each plane gets its own memory, so later filters on one object do not affect the other.
    PlaneAt(k) = NewPlane(fFFTN);
    std::memcpy(PlaneAt(k).get(), Source->PlaneAt(k).get(), bytes);
  }
}

// The pointers lead into the planes themselves, so writing through them edits the spectrum. They
// dangle once BuildFT, Assign or the destructor frees the planes.
TIEComplexColor TIEFtImage::GetComplexImage(int32_t x, int32_t y) {
  TIEComplexColor c;
  const int32_t n = fFFTN;
  if (x < 0 || y < 0 || x >= n || y >= n) return c;
  // With n = 8, column 3 of row 2 has its real part at 2 * 16 + 3 = 35 and its imaginary part n
  // floats later, at 43.
  const size_t o = static_cast<size_t>(y) * static_cast<size_t>(2 * n) + static_cast<size_t>(x);
  auto at = [&](Plane& p, float*& re, float*& im) {
    if (!p) return;
    re = p.get() + o;
    im = p.get() + o + static_cast<size_t>(n);
  };
  at(fftr, c.real_Red, c.imag_Red);
  at(fftg, c.real_Green, c.imag_Green);
  at(fftb, c.real_Blue, c.imag_Blue);
  at(fftgray, c.real_gray, c.imag_gray);
  return c;
}

}  // namespace ie
