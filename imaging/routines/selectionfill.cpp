/*
 * Turns a colour into the number a pixel format stores and fills a mask's selection with it, by
 * way of a temporary bitmap the size of the selection's box.
 */
#include "imaging/routines/selectionfill.h"

#include "imaging/routines/pixelhelpers.h"

namespace ie {

double IEBitmapValueOfColor(TIEBitmap* Bitmap, TColor Color) {
  const TRGB c = IEColorToRGB(Color);
  const int32_t grey = IERGBToGray(c);
  switch (Bitmap ? Bitmap->PixelFormat() : ie24RGB) {
    case ie1g: return grey >= 128 ? 1 : 0;
    case ie8g: return grey;
    // 257 spreads a byte over the 16-bit range: 255 x 257 = 65535.
    case ie16g: return grey * 257;
    case ie32f: return grey / 255.0;
    case ie8p: return IENearestPaletteIndex(Bitmap->PaletteBuffer(), Bitmap->PaletteLength(), c);
    default: return IERGBToColor(c);
  }
}

void IEFillMasked(TIEBitmap* Bitmap, TIEMask* Mask, TColor Color) {
  if (!Bitmap || !Mask || Mask->IsEmpty() || Bitmap->IsEmpty()) return;
  if (Mask->Width() != Bitmap->Width() || Mask->Height() != Bitmap->Height()) return;
  const int32_t w = Mask->X2() - Mask->X1() + 1;
  const int32_t h = Mask->Y2() - Mask->Y1() + 1;
  TIEBitmap box;
  box.SetLocation(ieMemory);
  if (!box.Allocate(w, h, Bitmap->PixelFormat())) return;
  // Has to come before Fill: for ie8p the value is an index found in box's own palette.
  Bitmap->CopyPaletteTo(&box);
  box.Fill(IEBitmapValueOfColor(&box, Color));
  Mask->CopyIEBitmap(Bitmap, &box, false, true, false);
}

}  // namespace ie
