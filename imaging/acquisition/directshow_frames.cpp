// TIEDirectShow: frames into bitmaps (the sample grabber and the renderer's
// current image) and the video drawn into the notify window.
#include <algorithm>
#include <cstring>

#include "imaging/acquisition/directshow.h"
#include "imaging/processing/proc.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/blit.h"

namespace ie {

bool IEFrameBufferToBitmap(const uint8_t* Buffer, int64_t Len, int32_t Width, int32_t Height, TIEBitmap* Dest) {
  if (Buffer == nullptr || Dest == nullptr || Width <= 0 || Height == 0 || Width > 65535 || Height < -65535 ||
      Height > 65535)
    return false;
  const int32_t H = Height < 0 ? -Height : Height;
  const int64_t rowLen = ((static_cast<int64_t>(Width) * 24 + 31) / 32) * 4;
  // The buffer must hold every row the format claims.
  if (Len < rowLen * H) return false;
  if (Dest->Location() == ieFile) Dest->SetLocation(ieMemory);
  if (Dest->PixelFormat() != ie24RGB || Dest->Width() != Width || Dest->Height() != H) {
    if (!Dest->Allocate(Width, H, ie24RGB)) return false;
  }
  const bool bottomUp = Height > 0;
  const int64_t copy = static_cast<int64_t>(Width) * 3;
  // One block when the bitmap's rows lie bottom-up in one piece like the
  // frame's.
  if (bottomUp && Dest->BitAlignment() == 32 && Dest->Origin() == ieboBOTTOMLEFT && Dest->Location() == ieMemory &&
      Dest->RowLen() == rowLen &&
      static_cast<uint8_t*>(Dest->ScanLine(0)) == static_cast<uint8_t*>(Dest->ScanLine(H - 1)) + rowLen * (H - 1)) {
    std::memcpy(Dest->ScanLine(H - 1), Buffer, static_cast<size_t>(rowLen * H));
    return true;
  }
  for (int32_t k = 0; k < H; ++k)
    std::memcpy(Dest->ScanLine(bottomUp ? H - 1 - k : k), Buffer + rowLen * k, static_cast<size_t>(copy));
  return true;
}

// The graph's current frame into Dest; false, and Dest untouched, when
// there is none (nothing decoded yet, or a seek that has not shown its
// frame).
static bool CurrentFrameToBitmap(const TMediaGraph& Graph, TIEBitmap* Dest, int32_t& W, int32_t& H) {
  bool copied = false;
  Graph.UseCurrentFrame([&](const uint8_t* Rows, int64_t Size, int32_t Width, int32_t Height) {
    W = Width;
    H = Height;
    copied = IEFrameBufferToBitmap(Rows, Size, Width, Height, Dest);
  });
  return copied;
}

void TIEDirectShow::BufferToTIEBitmap(const uint8_t* buffer, int64_t len, TIEBitmap* DestBitmap) {
  if (!HasGrabber() || !fGraph || !fGraph->IsOpen() || DestBitmap == nullptr) return;
  if (buffer != nullptr) {
    // The grabber's format: the video's size, bottom-up 24-bit rows.
    const int32_t W = fGraph->VideoWidth(), H = fGraph->VideoHeight();
    if (W > 0 && H > 0) IEFrameBufferToBitmap(buffer, len, W, H, DestBitmap);
    return;
  }
  // Without a frame nothing is made: a bitmap of the size the stream
  // declares would be a blank picture (and could be a huge one).
  int32_t w = 0, h = 0;
  CurrentFrameToBitmap(*fGraph, DestBitmap, w, h);
}

bool TIEDirectShow::GetSample(TIEBitmap* DestBitmap, bool resample) {
  if (DestBitmap == nullptr || !fGraph || !fGraph->IsOpen() || (!fRenderer && !HasGrabber())) return false;
  // The renderer's current image and the grabber's frame are the same kept
  // frame here: it is copied once.
  const int32_t w0 = DestBitmap->Width(), h0 = DestBitmap->Height();
  int32_t w = 0, h = 0;
  if (!CurrentFrameToBitmap(*fGraph, DestBitmap, w, h)) return false;
  if (fRenderer && !HasGrabber() && resample && w0 > 0 && h0 > 0 && (w0 != w || h0 != h)) {
    auto proc = TRedarAzProc::CreateFromBitmap(DestBitmap);
    proc->Resample(w0, h0, rfNone);
  }
  return true;
}

// --- The renderer ---------------------------------------------------------------

HWND TIEDirectShow::VideoWindow() const { return fRenderer && fConnected ? fRenderWindow : 0; }

bool TIEDirectShow::VideoShown() { return fRenderer && State() != gsStopped; }

void TIEDirectShow::SetVideoRenderRect(const TRect& SrcRect, const TRect& DstRect) {
  if (!fRenderer) return;
  fRenderSrc = SrcRect;
  fRenderDst = DstRect;
}

void TIEDirectShow::GetVideoRenderRect(TRect& SrcRect, TRect& DstRect) const {
  if (!fRenderer) return;
  SrcRect = fRenderSrc;
  DstRect = fRenderDst;
}

void TIEDirectShow::GetVideoRenderNativeSize(int32_t& Width, int32_t& Height) {
  if (!fRenderer || !fGraph || !fGraph->IsOpen()) return;
  Width = fGraph->VideoWidth();
  Height = fGraph->VideoHeight();
}

void TIEDirectShow::RepaintVideo(HWND /*hwnd*/, TCanvas* hdc) {
  if (!fRenderer || !fGraph || !fGraph->IsOpen() || hdc == nullptr) return;
  if (!fRenderFrame) fRenderFrame = std::make_unique<TIEBitmap>();
  int32_t w = 0, h = 0;
  if (!CurrentFrameToBitmap(*fGraph, fRenderFrame.get(), w, h)) return;
  const TRect& d = fRenderDst;
  if (d.Right <= d.Left || d.Bottom <= d.Top) return;
  // The source rectangle inside the frame (empty: the whole frame).
  TRect s = fRenderSrc;
  if (s.Right <= s.Left || s.Bottom <= s.Top) s = Rect(0, 0, w, h);
  s.Left = std::clamp(s.Left, 0, w);
  s.Right = std::clamp(s.Right, 0, w);
  s.Top = std::clamp(s.Top, 0, h);
  s.Bottom = std::clamp(s.Bottom, 0, h);
  if (s.Right <= s.Left || s.Bottom <= s.Top) return;
  StretchBlt(hdc, d.Left, d.Top, d.Right - d.Left, d.Bottom - d.Top, fRenderFrame->VclBitmap()->Canvas(), s.Left,
             s.Top, s.Right - s.Left, s.Bottom - s.Top, SRCCOPY);
}

}  // namespace ie
