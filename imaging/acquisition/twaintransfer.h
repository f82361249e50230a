// TWAIN transfers: the modal acquisition entry IETW_Acquire, the single-
// and multi-image transfers the message hook starts on MSG_XFERREADY, the
// three mechanisms (a native device-independent bitmap, buffered memory
// strips, a file) and CopyBuffer, which places one strip into a bitmap.
//
// Single-image mode: the image goes into the caller's bitmap and parameters,
// which change only when the whole image arrived (a source that fails or
// vanishes midway leaves them as they were). Multi-image mode: every image
// gets a bitmap of its own that the per-image callback receives and the
// layer frees afterwards; the callback is called for every image whose
// information was read, also one that failed or was cancelled, with the
// bitmap as far as it was filled.
//
// What a source sends is untrusted: strips are placed only inside the
// bitmap and read only inside the bytes the source wrote, and size
// arithmetic is 64-bit.
#pragma once

#include <string>

#include "imaging/acquisition/twainparams.h"
#include "imaging/acquisition/twainprotocol.h"

namespace ie {

// Acquires one image into Bitmap (and IOParams, when given), or with Multi
// every image the source delivers to MultiCallBack; true when an image was
// transferred. Parent is the caller's window.
bool IETW_Acquire(TIEBitmap* Bitmap, bool Multi, TIETwainParams* TWParams, const TIEMultiCallBack& MultiCallBack,
                  TIOParamsVals* IOParams, TProgressRec* Progress, TIETwainShared* TwainShared, HWND Parent,
                  bool NativePixelFormat);

// The transfers of the message hook, at state 6.
void IETW_XferReady(tgrec& grec);
void IETW_XferReadyMulti(tgrec& grec);

// The pixel format that receives an image of BitsPerPixel bits; ienull for
// a depth that has none with NativePixelFormat.
TIEPixelFormat IETW_PixelFormatFor(int32_t BitsPerPixel, bool NativePixelFormat);
// Places one strip into Bitmap at row YOffset - YOrigin (rows above the
// bitmap are skipped); Image tells the bits per pixel. Memory is the
// strip's bytes, Length of them readable: the record's BytesWritten,
// BytesPerRow and Rows bound what is read, the bitmap's rows and width
// bound what is written, and a bitmap of another pixel format than the
// image's is left alone.
void CopyBuffer(tgrec& grec, TIEBitmap* Bitmap, const TW_IMAGEINFO& Image, const TW_IMAGEMEMXFER& Strip,
                const uint8_t* Memory, int64_t Length, int64_t YOrigin = 0);
// The name of the file a file transfer asks for: a new temporary name with
// ".bmp", else fallbacks of at most 254 characters.
std::string IETW_TempFileName();

}  // namespace ie
