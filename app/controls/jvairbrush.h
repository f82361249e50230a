// TjvAirBrush: stamps one translucent dab of colour in a chosen shape onto a
// canvas. The pixels under the shape are blended with Color by Intensity per
// cent; the pixels outside it are left alone.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/core/object.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"

namespace hair {

using namespace plat;

enum TAirBrushShape : uint8_t { absRound, absSquare, absLeftSlash, absRightSlash, absHorizontal, absVertical };

class TjvAirBrush : public TComponent {
 public:
  explicit TjvAirBrush(TComponent* AOwner = nullptr);
  ~TjvAirBrush() override;

  // The dab's side in pixels. Accepts 1..20; other values are ignored. The
  // initial 40 holds until the first accepted change.
  int32_t Size() const { return FSize; }
  void SetSize(int32_t v);
  TColor Color() const { return FColor; }
  void SetColor(TColor v) { FColor = v; }
  // Per cent of the colour mixed into the pixels under the shape, 1..100;
  // other values are ignored.
  int32_t Intensity() const { return FIntensity; }
  void SetIntensity(int32_t v);
  TAirBrushShape Shape() const { return FShape; }
  void SetShape(TAirBrushShape v) { FShape = v; }

  // Stamps one dab centred on (X, Y): Left = X - Size div 2, so an even size
  // has its extra column and row on the left and top. A blended pixel that
  // comes out pure white is not drawn.
  void Draw(TCanvas* ACanvas, int32_t X, int32_t Y);

 private:
  void BuildMask();

  std::unique_ptr<TBitmap> Bitmap;  // the brush mask: white outside the shape
  int32_t FIntensity = 10;
  int32_t FSize = 40;
  TColor FColor = clBlack;
  TAirBrushShape FShape = absRound;
};

}  // namespace hair
