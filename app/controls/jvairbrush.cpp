/*
 * Blends a brush shape into a canvas in three steps: BuildMask draws the shape in FColor on white,
 * Draw mixes the mask with a copy of the target's pixels, and a transparent copy puts back what is
 * not white. The mask is rebuilt for each dab, so the setters only store their values. White marks
 * "leave alone" throughout, so a white FColor draws nothing.
 */
#include "app/controls/jvairbrush.h"

#include <cmath>

#include "platform/graphics/blit.h"

namespace hair {

TjvAirBrush::TjvAirBrush(TComponent* AOwner) : TComponent(AOwner), Bitmap(std::make_unique<TBitmap>()) {}

TjvAirBrush::~TjvAirBrush() = default;

void TjvAirBrush::SetSize(int32_t v) {
  if (v >= 1 && v <= 20) FSize = v;
}

void TjvAirBrush::SetIntensity(int32_t v) {
  if (v >= 1 && v <= 100) FIntensity = v;
}

void TjvAirBrush::BuildMask() {
  // A quarter of the side sets the bar thickness: size 20 gives q = 5, and the left slash runs
  // from (0,0)-(5,0) to (14,19)-(19,19).
  const int32_t S = FSize, q = S / 4;
  Bitmap->SetPixelFormat(pf24bit);
  Bitmap->SetSize(S, S);
  TCanvas* C = Bitmap->Canvas();
  C->Pen()->SetStyle(psSolid);
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(clWhite);
  C->FillRect(Rect(0, 0, S, S));
  C->Pen()->SetStyle(psClear);
  C->Brush()->SetColor(FColor);
  switch (FShape) {
    case absRound: C->Ellipse(0, 0, S, S); break;
    case absSquare: C->Rectangle(0, 0, S, S); break;
    case absLeftSlash: {
      const TPoint p[] = {{0, 0}, {q, 0}, {S - 1, S - 1}, {S - 1 - q, S - 1}};
      C->Polygon(p);
      break;
    }
    case absRightSlash: {
      const TPoint p[] = {{0, S - 1}, {q, S - 1}, {S - 1, 0}, {S - 1 - q, 0}};
      C->Polygon(p);
      break;
    }
    case absHorizontal: C->Rectangle(0, q, S - 1, S - 1 - q); break;
    case absVertical: C->Rectangle(q, 0, S - 1 - q, S - 1); break;
  }
  Bitmap->SetTransparentColor(clWhite);
}

void TjvAirBrush::Draw(TCanvas* ACanvas, int32_t X, int32_t Y) {
  if (ACanvas == nullptr) return;
  BuildMask();
  const int32_t S = FSize;
  const int32_t left = X - S / 2, top = Y - S / 2;

  TBitmap source(S, S, pf24bit), result(S, S, pf24bit);
  // The blend needs the pixels already on the target, so they are copied first.
  BitBlt(source.Canvas(), 0, 0, S, S, ACanvas, left, top, SRCCOPY);

  const double t = FIntensity / 100.0;
  for (int32_t y = 0; y < S; ++y) {
    const uint8_t* m = Bitmap->ScanLine(y);
    const uint8_t* s = source.ScanLine(y);
    uint8_t* r = result.ScanLine(y);
    // Mask, source and result share the 24-bit format, so the same byte offset is the same channel
    // in each.
    for (int32_t i = 0; i < S * 3; i += 3) {
      if (m[i] == 255 && m[i + 1] == 255 && m[i + 2] == 255) {
        r[i] = r[i + 1] = r[i + 2] = 255;
        continue;
      }
      // At intensity 10, a target channel of 200 under a colour channel of 0 becomes 0.9 * 200 =
      // 180. The weights add up to 1, so the result fits a byte.
      for (int32_t k = 0; k < 3; ++k)
        r[i + k] = static_cast<uint8_t>(std::nearbyint((1 - t) * s[i + k] + t * m[i + k]));
    }
  }
  // White stays out: only pixels that are not pure white change the target.
  TransparentBlt(ACanvas, left, top, S, S, result.Canvas(), 0, 0, S, S, clWhite);
}

}  // namespace hair
