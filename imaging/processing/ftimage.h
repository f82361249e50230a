// TIEFtImage: the two-dimensional discrete Fourier transform of an image.
// The image is placed in the middle of a black N x N square (N a power of
// two); each colour channel, or the grey level, becomes a complex plane of
// single-precision values, normalised by the plane's largest value and
// multiplied by (-1)^(x + y) so that the zero frequency sits at
// (N div 2, N div 2). Each one-dimensional transform is scaled by
// 1 / sqrt(N) (forward with exponent -i, inverse +i), so a forward and an
// inverse transform give back the input. The transforms themselves are
// FFTW's (single precision).
//
// A plane holds N rows of 2N floats: the N real parts, then the N
// imaginary parts.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "imaging/model/iebitmap.h"
#include "imaging/model/iemask.h"
#include "imaging/model/pixelformats.h"
#include "platform/core/object.h"

namespace ie {
using namespace plat;

enum TIEFtImageType : uint8_t { ieitUnknown, ieitRGB, ieitGrayscale };

// Pointers to the values of one point of each present plane (null for the
// absent ones).
struct TIEComplexColor {
  float* real_Red = nullptr;
  float* imag_Red = nullptr;
  float* real_Blue = nullptr;
  float* imag_Blue = nullptr;
  float* real_Green = nullptr;
  float* imag_Green = nullptr;
  float* imag_gray = nullptr;
  float* real_gray = nullptr;
};

class TIEFtImage : public TObject {
 public:
  TIEFtImage();
  ~TIEFtImage() override;
  TIEFtImage(const TIEFtImage&) = delete;
  TIEFtImage& operator=(const TIEFtImage&) = delete;

  // The smallest power of two, from 1, at least max(ImageWidth, ImageHeight)
  // (0 when that exceeds 2^30).
  static void CalcFFTImageSize(int32_t ImageWidth, int32_t ImageHeight, int32_t& FFTImageWidthHeight);
  // Why the transform of an ImageWidth x ImageHeight picture cannot be made
  // ("a transform of N x N points for a picture of W x H pixels is beyond
  // the library's image limit": its planes together exceed
  // IECodecMaxImageBytes, or N x N 2^28); empty when it can.
  static std::string TransformTooLarge(int32_t ImageWidth, int32_t ImageHeight, TIEFtImageType ImageType);
  // A preview size of the same aspect: a third of the longer side, at least
  // 128. Sizes below 1 give 0 x 0.
  static void CalcSuitableSourceSize(int32_t OrigWidth, int32_t OrigHeight, int32_t& NewWidth, int32_t& NewHeight);

  // Transforms the bitmap (read as 24-bit colours): three planes for
  // ieitRGB, one of the grey level for ieitGrayscale, none for ieitUnknown.
  // Progress runs 0 .. 100 over the planes, after each column transformed.
  void BuildFT(TIEBitmap* fOrigBitmap, TIEFtImageType ImageType);
  // Bitmap becomes the N x N ie24RGB spectrum picture: ln(sqrt(|F|))
  // stretched to 0 .. 255 per plane (the grey plane in all three channels).
  void GetFTImage(TIEBitmap* Bitmap);
  // Bitmap becomes the inverse transform at the source size, ie24RGB: the
  // absolute real parts stretched to 0 .. 255 over the whole square.
  void BuildBitmap(TIEBitmap* Bitmap);
  // Zero the frequencies at a distance (truncated) of at most radius from
  // the centre (HiPass), or beyond it (LoPass).
  void HiPass(int32_t radius);
  void LoPass(int32_t radius);
  // Every point of the inclusive rectangle, clipped to the square, of every
  // present plane becomes vreal + i vimag; a reversed rectangle changes
  // nothing.
  void ClearZone(int32_t x1, int32_t y1, int32_t x2, int32_t y2, float vreal, float vimag);
  // The same for each point of the mask's box whose mask value is above 0.
  void ClearZone(TIEMask* mask, float vreal, float vimag);
  void Assign(TIEFtImage* Source);
  // Column x, row y of each present plane; all null outside the square.
  TIEComplexColor GetComplexImage(int32_t x, int32_t y);

  int32_t ComplexWidth() const { return fFFTN; }
  int32_t ComplexHeight() const { return fFFTN; }
  TIEFtImageType Imagetype() const { return fImageType; }
  int32_t OX() const { return fOX; }
  int32_t OY() const { return fOY; }
  int32_t OrigBitmapWidth() const { return fOrigBitmapWidth; }
  int32_t OrigBitmapHeight() const { return fOrigBitmapHeight; }
  TIEProgressEvent OnProgress;

 private:
  struct FreePlane {
    void operator()(float* p) const;
  };
  using Plane = std::unique_ptr<float[], FreePlane>;
  static Plane NewPlane(int32_t n);
  // The planes in channel order (red, green, blue; or gray alone).
  int32_t PlaneCount() const;
  Plane& PlaneAt(int32_t i);
  void FreePlanes();
  // Forward (direction -1) or inverse (+1) two-dimensional transform of
  // the plane; progress for plane planeIndex of planeCount.
  void Transform(float* plane, int direction, int32_t planeIndex, int32_t planeCount);

  int32_t fFFTN = 0;
  bool fNormalize = false;
  Plane fftr, fftg, fftb, fftgray;
  int32_t fOX = 0, fOY = 0;
  int32_t fOrigBitmapWidth = 0, fOrigBitmapHeight = 0;
  TIEFtImageType fImageType = ieitUnknown;
};

}  // namespace ie
