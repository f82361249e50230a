// TIcon (a picture built from a colour bitmap and a mask bitmap) and
// TPicture (a holder of any graphic).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/graphic.h"

namespace plat {

// The parts of an icon (GetIconInfo / CreateIconIndirect).
struct TIconInfo {
  bool fIcon = true;
  int32_t xHotspot = 0;
  int32_t yHotspot = 0;
  const TBitmap* hbmMask = nullptr;   // 1 = keep the destination
  const TBitmap* hbmColor = nullptr;  // XORed where the mask is 1, copied where 0
};

inline constexpr uint32_t DI_MASK = 1;
inline constexpr uint32_t DI_IMAGE = 2;
inline constexpr uint32_t DI_NORMAL = 3;

class TIcon : public TGraphic {
 public:
  TIcon();
  ~TIcon() override;

  void Assign(TPersistent* Source) override;
  bool Empty() const override;
  int32_t Width() const override;
  int32_t Height() const override;
  // An icon's size follows its bitmaps; setting it on an empty icon only
  // records the size asked for.
  void SetWidth(int32_t Value) override;
  void SetHeight(int32_t Value) override;
  void Draw(TCanvas* ACanvas, const TRect& Rect) override;

  // Builds the icon from copies of the colour and mask bitmaps (the mask is
  // made 1-bit; a missing mask means fully opaque). Raises EInvalidGraphic
  // "Icon image is not valid" when the sizes differ.
  void SetFromBitmaps(const TBitmap* Color, const TBitmap* Mask);
  void SetFromIconInfo(const TIconInfo& Info);
  const TBitmap* ColorBitmap() const { return fColor.get(); }
  const TBitmap* MaskBitmap() const { return fMask.get(); }
  TIconInfo IconInfo() const;

  // Windows icon files (.ico): the first image whose colour depth is read
  // (1/4/8/24/32-bit DIB images). Errors raise EInvalidGraphic "Icon image
  // is not valid". Saving writes one 32-bit image with its mask.
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) override;

 private:
  std::unique_ptr<TBitmap> fColor;
  std::unique_ptr<TBitmap> fMask;
  int32_t fRequestedWidth = 0;
  int32_t fRequestedHeight = 0;
  int32_t fHotX = 0;
  int32_t fHotY = 0;
  bool fIsIcon = true;
};

// Draws Icon scaled to W x H at (X, Y) (0 = the icon's own size): DI_MASK
// ANDs the mask, DI_IMAGE XORs (or copies without DI_MASK) the colour image.
bool DrawIconEx(TCanvas* Canvas, int32_t X, int32_t Y, const TIcon* Icon, int32_t W, int32_t H, uint32_t Flags);

class TPicture : public TPersistent {
 public:
  TPicture();
  ~TPicture() override;

  // Copies another picture or graphic (a bitmap stays a bitmap, an icon an
  // icon); nullptr empties.
  void Assign(TPersistent* Source) override;

  TGraphic* Graphic() const { return fGraphic.get(); }
  // Stores a copy of Value (nullptr empties).
  void SetGraphic(TGraphic* Value);
  // The graphic as a bitmap, replacing any other kind by an empty bitmap.
  TBitmap* Bitmap();
  void SetBitmap(TBitmap* Value) { SetGraphic(Value); }
  // The graphic as an icon, replacing any other kind by an empty icon.
  TIcon* Icon();
  void SetIcon(TIcon* Value) { SetGraphic(Value); }

  int32_t Width() const { return fGraphic ? fGraphic->Width() : 0; }
  int32_t Height() const { return fGraphic ? fGraphic->Height() : 0; }

  // By extension: .bmp and .ico (case-insensitive). Others raise
  // EInvalidGraphic "Unknown picture file extension (.xxx)".
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName);

  TNotifyEvent OnChange;

 private:
  void Changed();
  void Adopt(std::unique_ptr<TGraphic> G);
  std::unique_ptr<TGraphic> fGraphic;
};

}  // namespace plat
