/*
 * Gives each virtual operation of the bitmap interface a body that ends by raising the
 * abstract-method error, which is why those with a result have no return statement. An operation
 * an implementation forgets to override therefore still compiles and links, and fails only when it
 * is called.
 */
#include "imaging/model/basebitmap.h"

#include "platform/core/exceptions.h"

namespace ie {

void* TIEBaseBitmap::GetScanLine(int32_t) { AbstractErrorProc(); }
int32_t TIEBaseBitmap::BitCount() { AbstractErrorProc(); }
int32_t TIEBaseBitmap::Height() { AbstractErrorProc(); }
int32_t TIEBaseBitmap::Width() { AbstractErrorProc(); }
TIEPixelFormat TIEBaseBitmap::PixelFormat() { AbstractErrorProc(); }
int64_t TIEBaseBitmap::RowLen() { AbstractErrorProc(); }
PIERGBPalette TIEBaseBitmap::PaletteBuffer() { AbstractErrorProc(); }
TRGB TIEBaseBitmap::GetPalette(int32_t) { AbstractErrorProc(); }
void TIEBaseBitmap::SetPalette(int32_t, TRGB) { AbstractErrorProc(); }
int32_t TIEBaseBitmap::PaletteLength() { AbstractErrorProc(); }
bool TIEBaseBitmap::Allocate(int32_t, int32_t, TIEPixelFormat) { AbstractErrorProc(); }
void TIEBaseBitmap::Assign(TObject*) { AbstractErrorProc(); }
void TIEBaseBitmap::CopyPaletteTo(TIEBaseBitmap*) { AbstractErrorProc(); }

}  // namespace ie
