// TIEBitmap: the wrappers of RenderToTIEBitmap for platform bitmaps and
// canvases, printing onto a canvas, the alpha merge of two bitmaps, the
// RGBA synchronisation and the DrawDib wrappers.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "imaging/model/bitmap_internal_p.h"
#include "imaging/model/dibbitmap.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/iemask.h"
#include "imaging/model/renderops.h"
#include "imaging/model/upcalls.h"
#include "imaging/routines/dib.h"
#include "imaging/routines/resample.h"
#include "platform/core/exceptions.h"
#include "platform/graphics/blit.h"
#include "platform/graphics/canvas.h"

namespace ie {

using namespace bitmap_internal;

namespace {

// The print log belongs to the input/output unit, which keeps the log file's
// name and installs the hook that writes to it (upcalls.h).
void WritePrintLog(const std::string& Text) { IEWritePrintLogLine(Text); }

// Written as !(v > 0) so that a NaN also gives 0 instead of reaching the cast. The limits are
// tested before rounding, which keeps the cast within 0..255. In the default rounding mode halves
// go to the even number: 2.5 gives 2 and 3.5 gives 4.
uint8_t RoundByte(double v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(std::nearbyint(v));
}

}  // namespace

// ---------------------------------------------------------------------------
// Wrappers

void TIEBitmap::RenderToTBitmap(TBitmap* ABitmap, std::unique_ptr<void*[]>& ABitmapScanline,
                                std::unique_ptr<int32_t[]>& XLUT, std::unique_ptr<int32_t[]>& YLUT,
                                const TRect* UpdRect, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                                int32_t xSrc, int32_t ySrc, int32_t dxSrc, int32_t dySrc, bool EnableAlpha,
                                bool SolidBackground, int32_t Transparency, TResampleFilter Filter, bool FreeTables,
                                TIERenderOperation RenderOperation) {
  if (!ABitmap) return;
  TIEBitmap wrapper;
  // The wrapper lives on the stack until the render call has returned, so the destination stays
  // reachable for the whole drawing.
  wrapper.EncapsulateTBitmap(ABitmap, true);
  RenderToTIEBitmap(&wrapper, ABitmapScanline, XLUT, YLUT, UpdRect, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc,
                    EnableAlpha, SolidBackground, Transparency, Filter, FreeTables, RenderOperation);
}

void TIEBitmap::RenderToTIEBitmapEx(TIEBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                                    int32_t xSrc, int32_t ySrc, int32_t dxSrc, int32_t dySrc, int32_t Transparency,
                                    TResampleFilter Filter, TIERenderOperation RenderOperation) {
  // The row and lookup tables start empty and are local, so nothing is cached between calls. A
  // caller that draws repeatedly at one size can hold the tables itself and call RenderToTIEBitmap
  // with FreeTables false.
  std::unique_ptr<void*[]> rows;
  std::unique_ptr<int32_t[]> xl, yl;
  RenderToTIEBitmap(Dest, rows, xl, yl, nullptr, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, true, false,
                    Transparency, Filter, true, RenderOperation);
}

void TIEBitmap::RenderToTBitmapEx(TBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc,
                                  int32_t ySrc, int32_t dxSrc, int32_t dySrc, int32_t Transparency,
                                  TResampleFilter Filter, TIERenderOperation RenderOperation) {
  std::unique_ptr<void*[]> rows;
  std::unique_ptr<int32_t[]> xl, yl;
  RenderToTBitmap(Dest, rows, xl, yl, nullptr, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, true, false,
                  Transparency, Filter, true, RenderOperation);
}

// Blending needs the pixels that are already on the canvas, so the target rectangle is first
// copied into a 24-bit DIB, the image is rendered over that copy, and the result is copied back.
void TIEBitmap::RenderToCanvasWithAlpha(TCanvas* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                                        int32_t xSrc, int32_t ySrc, int32_t dxSrc, int32_t dySrc, int32_t Transparency,
                                        TResampleFilter Filter, TIERenderOperation RenderOperation) {
  if (!Dest || dxDst <= 0 || dyDst <= 0) return;
  TIEDibbitmap dib;
  if (!dib.AllocateBits(static_cast<uint32_t>(dxDst), static_cast<uint32_t>(dyDst), 24) || !dib.Bits()) return;
  BitBlt(dib.HDC(), 0, 0, dxDst, dyDst, Dest, xDst, yDst, SRCCOPY);
  {
    TIEBitmap wrapper;
    // The wrapper works directly on the DIB's own bits, so the second BitBlt sees the rendered
    // pixels without a further copy. The inner block ends the wrapper before that blit and while
    // the DIB still exists.
    wrapper.EncapsulateMemory(dib.Bits(), dxDst, dyDst, ie24RGB, true, ieboBOTTOMLEFT);
    RenderToTIEBitmapEx(&wrapper, 0, 0, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, Transparency, Filter, RenderOperation);
  }
  BitBlt(Dest, xDst, yDst, dxDst, dyDst, dib.HDC(), 0, 0, SRCCOPY);
}

// ---------------------------------------------------------------------------
// Printing

void TIEBitmap::RenderToCanvas(TCanvas* DestCanvas, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                               TResampleFilter Filter, double Gamma) {
  WritePrintLog("TIEBitmap.RenderToCanvas: begin");
  if (!DestCanvas || Width() <= 0 || Height() <= 0 || dxDst <= 0 || dyDst <= 0) {
    WritePrintLog("TIEBitmap.RenderToCanvas: end");
    return;
  }
  AccessScope access(this, {iedRead});
  // Without a filter there is no intermediate bitmap at the target size: the image becomes a DIB,
  // and the draw call scales its Width() x Height() area to dxDst x dyDst.
  if (Filter == rfNone) {
    WritePrintLog("TIEBitmap.RenderToCanvas: filter=none, gamma=1, gamma=0");
    std::vector<uint8_t> dib = _CopyBitmaptoDIBEx(this, 0, 0, 0, 0, 200, 200);
    if (!dib.empty()) {
      // Both 1 and 0 mean no correction; DrawToCanvas relies on this by passing 0.
      if (Gamma != 1 && Gamma != 0) IEGammaCorrectDIB(dib, Gamma);
      WritePrintLog("TIEBitmap.RenderToCanvas: calling _DIBDrawTo");
      _DIBDrawTo(DestCanvas, dib.data(), static_cast<int64_t>(dib.size()), 0, 0, Width(), Height(), xDst, yDst, dxDst,
                 dyDst);
    }
    WritePrintLog("TIEBitmap.RenderToCanvas: end");
    return;
  }

  // Strips of h rows, each at most a quarter of MinFileSize and 40 MiB.
  const int64_t r = IEBitmapRowLen(dxDst, 24, fBitAlignment);
  // For example, with a row of 6000 bytes, fMinFileSize 24000000 and dyDst 2500, the quarter is
  // 6000000 bytes and h is 1000. The lower bound of 1 keeps the print loop advancing even when a
  // single row exceeds the quarter. The row length is that of 24 bits per pixel, whatever format
  // tmp gets below.
  int64_t h = r > 0 ? std::max<int64_t>(1, std::min<int64_t>(dyDst, (fMinFileSize / 4) / r)) : 1;
  while (h > 1 && h * r > 41943040) --h;
  WritePrintLog("TIEBitmap.RenderToCanvas: stripHeight=" + std::to_string(h));
  WritePrintLog("TIEBitmap.RenderToCanvas: allocating " + std::to_string(dxDst) + "x" + std::to_string(dyDst));
  TIEBitmap tmp;
  // The pixel format picks the scaler. A 1-bit image grows to 24 bits, except with the two
  // projection filters, which keep it at 1 bit.
  if (fPixelFormat == ie1g) {
    const bool project = Filter == rfProjectBW || Filter == rfProjectWB;
    if (!tmp.Allocate(dxDst, dyDst, project ? ie1g : ie24RGB)) return;
    WritePrintLog("TIEBitmap.RenderToCanvas: _Resample1BitEx");
    IEResample1Bit(this, &tmp, Filter);
  } else if (fPixelFormat == ie24RGB) {
    if (!tmp.Allocate(dxDst, dyDst, ie24RGB)) return;
    WritePrintLog("TIEBitmap.RenderToCanvas: _ResampleEx");
    IEResampleFiltered(this, &tmp, nullptr, Filter);
  } else {
    // Other formats keep their pixel format and are scaled by nearest neighbour, so Filter has no
    // effect on them.
    if (!tmp.Allocate(dxDst, dyDst, fPixelFormat)) return;
    WritePrintLog("TIEBitmap.RenderToCanvas: _IEBmpStretchEx");
    IEStretchNearest(this, &tmp);
  }
  DestCanvas->SetCopyMode(SRCCOPY);
  if (tmp.PixelFormat() == ie24RGB && Gamma != 1 && Gamma > 0) {
    WritePrintLog("TIEBitmap.RenderToCanvas: gamma");
    uint8_t t[256];
    // The table maps 0 to 0 and 255 to 255 and bends the values between. With Gamma 2, 64 becomes
    // sqrt(64 / 255) * 255 = 127.75, stored as 128. One table serves the three channels, so the
    // loop below can run over plain bytes.
    for (int32_t i = 0; i < 256; ++i) t[i] = RoundByte(std::pow(i / 255.0, 1.0 / Gamma) * 255.0);
    for (int32_t y = 0; y < dyDst; ++y) {
      uint8_t* row = static_cast<uint8_t*>(tmp.GetScanLine(y));
      if (!row) continue;
      for (int64_t i = 0; i < static_cast<int64_t>(dxDst) * 3; ++i) row[i] = t[row[i]];
    }
  }
  int64_t y = 0;
  // With dyDst 2500 and h 1000 the strips start at 0, 1000 and 2000 and are 1000, 1000 and 500
  // rows high; then h becomes 0 and y reaches 2500, which ends the loop.
  while (y < dyDst && h > 0) {
    WritePrintLog("TIEBitmap.RenderToCanvas: PrintPict y=" + std::to_string(y));
    PrintPict(DestCanvas, xDst, static_cast<int32_t>(yDst + y), &tmp, 0, static_cast<int32_t>(y), dxDst,
              static_cast<int32_t>(h));
    // The last strip holds the rows that are left.
    const int64_t next = y + h;
    h = std::min<int64_t>(dyDst - next, h);
    y = next;
  }
  WritePrintLog("TIEBitmap.RenderToCanvas: end");
}

// Draws at the image's own size, one image pixel to one canvas unit, with no filter and no gamma
// correction.
void TIEBitmap::DrawToCanvas(TCanvas* DestCanvas, int32_t xDst, int32_t yDst) {
  RenderToCanvas(DestCanvas, xDst, yDst, Width(), Height(), rfNone, 0);
}

// ---------------------------------------------------------------------------
// Alpha merge

void TIEBitmap::MergeWithAlpha(TIEBitmap* Bitmap, int32_t DstX, int32_t DstY, int32_t DstWidth, int32_t DstHeight,
                               int32_t Transparency, TResampleFilter ResampleFilter, TIERenderOperation Operation,
                               bool Resample, int32_t SrcX, int32_t SrcY) {
  if (!Bitmap || Bitmap == this) return;
  // Both are read and written as 3-byte pixels.
  if (PixelFormat() != ie24RGB || Bitmap->PixelFormat() != ie24RGB) return;
  // A size of -1 stands for the size of Bitmap. It is replaced before the resample test, so
  // leaving both at -1 never causes a resample.
  if (DstWidth == -1) DstWidth = Bitmap->Width();
  if (DstHeight == -1) DstHeight = Bitmap->Height();

  TIEBitmap* upper = Bitmap;
  std::unique_ptr<TIEBitmap> resampled;
  // When Resample is false, a different DstWidth or DstHeight does not scale anything; it just
  // limits the area that is merged.
  if (Resample && (DstWidth != Bitmap->Width() || DstHeight != Bitmap->Height())) {
    if (DstWidth <= 0 || DstHeight <= 0) return;
    resampled = std::make_unique<TIEBitmap>();
    if (!resampled->Allocate(DstWidth, DstHeight, Bitmap->PixelFormat())) return;
    IEResampleBitmap(Bitmap, resampled.get(), ResampleFilter);
    upper = resampled.get();
  }
  TIEBitmap* ua = upper->AlphaChannel();
  TIEBitmap* la = AlphaChannel();
  if (!ua || !la) return;

  // fx and fy count the columns and rows cut off at the left and top. With DstX -10 and DstWidth
  // 100, fx is 10, DstX becomes 0 and xe is at most 90.
  const int32_t fx = DstX < 0 ? -DstX : 0;
  const int32_t fy = DstY < 0 ? -DstY : 0;
  if (DstX < 0) DstX = 0;
  if (DstY < 0) DstY = 0;
  int64_t xe = std::min<int64_t>(Width(), static_cast<int64_t>(DstWidth) + DstX - fx);
  int64_t ye = std::min<int64_t>(Height(), static_cast<int64_t>(DstHeight) + DstY - fy);
  // The upper rectangle is clipped to the upper image as well: upper column
  // x - DstX + fx + SrcX must lie in 0..upper width - 1 (rows likewise).
  const int64_t ox = static_cast<int64_t>(fx) + SrcX - DstX;  // upper column = x + ox
  const int64_t oy = static_cast<int64_t>(fy) + SrcY - DstY;
  // The colour and alpha rows of the upper image are read with the same index, so the smaller of
  // the two sizes sets the limit.
  const int64_t uw = std::min<int64_t>(upper->Width(), ua->Width());
  const int64_t uh = std::min<int64_t>(upper->Height(), ua->Height());
  // A negative SrcX moves the start: with DstX 30 and SrcX -4, ox is -34 and the merge begins at
  // column 34, where the upper column is 0.
  int64_t xs = std::max<int64_t>(DstX, -ox);
  int64_t ys = std::max<int64_t>(DstY, -oy);
  xe = std::min<int64_t>(xe, uw - ox);
  ye = std::min<int64_t>(ye, uh - oy);
  xe = std::min<int64_t>(xe, la->Width());
  ye = std::min<int64_t>(ye, la->Height());
  // The ranges are half open, xs..xe - 1 and ys..ye - 1. A zero or negative size, or a rectangle
  // wholly outside either image, ends here before a pixel is touched.
  if (xs >= xe || ys >= ye) return;

  // Transparency is a ceiling on the upper alpha, not a factor. With T 128 an alpha of 200 counts
  // as 128, while 50 stays 50.
  const int32_t T = std::clamp(Transparency, 0, 255);
  bool partial = false;  // an alpha byte below 255 was written
  for (int64_t y = ys; y < ye; ++y) {
    const int32_t uy = static_cast<int32_t>(y + oy);
    TRGB* lrow = static_cast<TRGB*>(GetRow(static_cast<int32_t>(y)));
    uint8_t* larow = static_cast<uint8_t*>(la->GetRow(static_cast<int32_t>(y)));
    const TRGB* urow = static_cast<const TRGB*>(upper->GetRow(uy));
    const uint8_t* uarow = static_cast<const uint8_t*>(ua->GetRow(uy));
    if (lrow && larow && urow && uarow) {
      for (int64_t x = xs; x < xe; ++x) {
        const int64_t ux = x + ox;
        const int32_t a = uarow[ux];
        const double ub = (a < T ? a : T) / 255.0;
        const double lb = larow[x] / 255.0;
        // The lower image contributes only what the upper one lets through. With upper alpha 128,
        // T 255 and lower alpha 128, ub is 0.502, wl is 0.250 and A is 0.752, stored as 192.
        const double wl = (1 - ub) * lb;
        const double A = ub + wl;
        TRGB p = lrow[x];
        // The operation works on the copy p, because the mix below still needs the lower pixel's
        // original colour.
        IEBlendRGB(&urow[ux], &p, Operation, static_cast<int32_t>(y));
        // Dividing by A turns the weighted sum back into a plain colour: with the weights above, p
        // 200 over 100 gives 125.39 / 0.752, stored as 167. A is 0 when both alphas count as 0;
        // the branch avoids that division and stores the blended colour as it is.
        if (A != 0) {
          TRGB& l = lrow[x];
          l.r = RoundByte((p.r * ub + l.r * wl) / A);
          l.g = RoundByte((p.g * ub + l.g * wl) / A);
          l.b = RoundByte((p.b * ub + l.b * wl) / A);
        } else {
          lrow[x] = p;
        }
        larow[x] = RoundByte(A * 255);
        partial = partial || larow[x] != 255;
      }
    }
    upper->FreeRow(uy);
    ua->FreeRow(uy);
    la->FreeRow(static_cast<int32_t>(y));
    FreeRow(static_cast<int32_t>(y));
  }
  // The mark is only ever cleared here. Writing nothing but 255 proves nothing about the alpha
  // outside the merged rectangle, so the mark then stays as it was.
  if (partial) la->SetFull(false);
}

// ---------------------------------------------------------------------------
// Masks and RGBA

void TIEBitmap::CopyWithMask1(TIEBitmap* Dest, TIEMask* SourceMask, TColor Background) {
  if (!Dest || Dest == this || !SourceMask || SourceMask->IsEmpty()) return;
  // X2 and Y2 are inclusive, hence the + 1: X1 10 and X2 19 give 10 columns. Dest is reallocated
  // to the mask's bounding rectangle, so its former content is lost, which is also why Dest may
  // not be this bitmap.
  const int32_t w = SourceMask->X2() - SourceMask->X1() + 1;
  const int32_t h = SourceMask->Y2() - SourceMask->Y1() + 1;
  if (!Dest->Allocate(w, h, PixelFormat())) return;
  // The fill must come before the masked copy, which would otherwise be painted over.
  Dest->Fill(Background);
  SourceMask->CopyIEBitmap(Dest, this, true, false, true);
}

void TIEBitmap::CopyWithMask1(TIEBitmap* Dest, TIEMask* SourceMask) {
  if (!Dest || Dest == this || !SourceMask || SourceMask->IsEmpty()) return;
  const int32_t w = SourceMask->X2() - SourceMask->X1() + 1;
  const int32_t h = SourceMask->Y2() - SourceMask->Y1() + 1;
  if (!Dest->Allocate(w, h, PixelFormat())) return;
  // Here the base under the masked copy is the source's own rectangle, moved from X1, Y1 to 0, 0,
  // instead of a single colour.
  CopyRectTo(Dest, SourceMask->X1(), SourceMask->Y1(), 0, 0, w, h);
  SourceMask->CopyIEBitmap(Dest, this, true, false, true);
}

// Unlike CopyWithMask1, this does not allocate Dest; the copy goes into the bitmap as the caller
// prepared it.
void TIEBitmap::CopyWithMask2(TIEBitmap* Dest, TIEMask* DestMask) {
  if (!Dest || Dest == this || !DestMask || DestMask->IsEmpty()) return;
  DestMask->CopyIEBitmap(Dest, this, false, true, false);
  if (HasAlphaChannel()) {
    TIEBitmap* da = Dest->AlphaChannel();
    if (!da) return;
    // The same mask and flags are used for the alpha as for the colours, so both cover the same
    // pixels. The copied alpha values are not inspected, so the full mark is simply dropped.
    DestMask->CopyIEBitmap(da, fAlphaChannel.get(), false, true, false);
    da->SetFull(false);
  }
}

// Copies between the fourth byte of each 4-byte pixel and the separate alpha channel, in the
// direction given by RGBAtoAlpha. For x = 2 that byte is at offset 11 of the row.
void TIEBitmap::SynchronizeRGBA(bool RGBAtoAlpha) {
  if (PixelFormat() != ie32RGB || IsEmpty()) return;
  TIEBitmap* a = AlphaChannel();
  // One pair of x and y indexes both images, so their sizes must match exactly.
  if (!a || a->Width() != fWidth || a->Height() != fHeight) return;
  for (int32_t y = 0; y < fHeight; ++y) {
    uint8_t* p = static_cast<uint8_t*>(GetRow(y));
    uint8_t* q = static_cast<uint8_t*>(a->GetRow(y));
    if (p && q) {
      for (int32_t x = 0; x < fWidth; ++x) {
        if (RGBAtoAlpha)
          q[x] = p[static_cast<size_t>(x) * 4 + 3];
        else
          p[static_cast<size_t>(x) * 4 + 3] = q[x];
      }
    }
    a->FreeRow(y);
    FreeRow(y);
  }
  // The full mark describes the alpha channel, so it needs updating only when that channel was the
  // one written.
  if (RGBAtoAlpha) a->SyncFull();
}

// ---------------------------------------------------------------------------
// DrawDib: no screens of 8 bits per pixel or fewer here.

uintptr_t IEDrawDibOpen() { return 0; }
bool IEDrawDibClose(uintptr_t) { return false; }
// Draws nothing and returns false for any arguments, so a caller has to test the result and draw
// another way.
bool IEDrawDibDraw(uintptr_t, TCanvas*, int32_t, int32_t, int32_t, int32_t, const void*, const void*, int32_t, int32_t,
                   int32_t, int32_t, uint32_t) {
  return false;
}
uint32_t IEDrawDibRealize(uintptr_t, TCanvas*, bool) { return 0; }

}  // namespace ie
