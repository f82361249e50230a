// TIEBitmap: changing the size and the row alignment while keeping the
// pixels, moving a rectangle, and copying another bitmap.
//
// Every change that needs new storage allocates it before it lets go of the
// old: when the new storage cannot be had, the image keeps its size, its
// alignment and its pixels.
#include <algorithm>
#include <cstring>

#include "imaging/model/bitmap_internal_p.h"
#include "imaging/model/iebitmap.h"
#include "imaging/routines/pixelhelpers.h"
#include "platform/core/exceptions.h"
#include "platform/graphics/bitmap.h"

namespace ie {

using namespace bitmap_internal;

namespace {

// Copies the rectangle (sx, sy, w, h) of Src to (dx, dy) of Dst, both of the
// same pixel format, clipped to both bitmaps as plain rectangle intersection:
// a negative corner on either side shifts the other side with it, and nothing
// is copied when the rectangles do not meet. Src and Dst must be different
// bitmaps (a file-backed bitmap keeps one working row).
void CopyRectSameFormat(TIEBitmap* Src, TIEBitmap* Dst, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w,
                        int32_t h) {
  int64_t SX = sx, SY = sy, DX = dx, DY = dy, W = w, H = h;
  if (SX < 0) {
    DX -= SX;
    W += SX;
    SX = 0;
  }
  if (SY < 0) {
    DY -= SY;
    H += SY;
    SY = 0;
  }
  if (DX < 0) {
    SX -= DX;
    W += DX;
    DX = 0;
  }
  if (DY < 0) {
    SY -= DY;
    H += DY;
    DY = 0;
  }
  W = std::min({W, static_cast<int64_t>(Src->Width()) - SX, static_cast<int64_t>(Dst->Width()) - DX});
  H = std::min({H, static_cast<int64_t>(Src->Height()) - SY, static_cast<int64_t>(Dst->Height()) - DY});
  if (W <= 0 || H <= 0) return;
  const int32_t bits = Src->BitCount();
  if (bits <= 0 || bits != Dst->BitCount()) return;
  AccessScope sa(Src, TIEDataAccess{iedRead});
  for (int64_t r = 0; r < H; ++r) {
    const void* s = Src->GetScanLine(static_cast<int32_t>(SY + r));
    void* d = Dst->GetScanLine(static_cast<int32_t>(DY + r));
    if (!s || !d) continue;
    if (bits == 1) {
      IECopyBitRun(d, s, DX, SX, W, Src->RowLen());
    } else {
      const int64_t bpp = bits / 8;
      std::memmove(static_cast<uint8_t*>(d) + DX * bpp, static_cast<const uint8_t*>(s) + SX * bpp,
                   static_cast<size_t>(W * bpp));
    }
  }
}

// Copies every row of Src into Dst (min of the two row lengths per row).
void CopyRows(TIEBitmap* Src, TIEBitmap* Dst, int32_t Rows) {
  const int64_t n = std::min(Src->RowLen(), Dst->RowLen());
  if (n <= 0) return;
  AccessScope sa(Src, TIEDataAccess{iedRead});
  AccessScope da(Dst, TIEDataAccess{iedWrite});
  for (int32_t r = 0; r < Rows; ++r) {
    const void* s = Src->GetScanLine(r);
    void* d = Dst->GetScanLine(r);
    if (s && d) std::memcpy(d, s, static_cast<size_t>(n));
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Size

bool TIEBitmap::ChangeSize(int32_t NewWidth, int32_t NewHeight) {
  if (fLocation == ieTBitmap) {
    try {
      if (!fBitmap) {
        fOwnedBitmap = std::make_unique<TBitmap>();
        fBitmap = fOwnedBitmap.get();
      }
      fBitmap->SetSize(NewWidth, NewHeight);
    } catch (...) {
      return false;
    }
    fWidth = fBitmap->Width();
    fHeight = fBitmap->Height();
    fRowLen = std::min(IEBitmapRowLen(fWidth, fBitCount, fBitAlignment), fBitmap->RowLength());
    BuildBitmapScanlines();
  } else if (fPixelFormat != ienull && ((NewWidth > 0 && NewHeight > 0) || (fWidth > 0 && fHeight > 0))) {
    // Storage is made as soon as a formatted bitmap has both sides (the
    // second size setter after the first), and a bitmap with both sides is
    // rebuilt; a size of 0 then fails to allocate and keeps the image.
    TIEBitmap T;
    SwitchTo(&T);
    fOrigin = T.fOrigin;
    OnRenderVirtualPixel = T.OnRenderVirtualPixel;
    if (!Allocate(NewWidth, NewHeight, T.fPixelFormat)) {
      T.SwitchTo(this);
      fFullReallocate = true;
      return false;
    }
    CopyRows(&T, this, std::min(fHeight, T.fHeight));
    if (T.fRGBPaletteLen > 0) {
      AllocatePalette(T.fRGBPaletteLen);
      std::copy_n(T.fRGBPalette.get(), T.fRGBPaletteLen, fRGBPalette.get());
    }
    fAlphaChannel = std::move(T.fAlphaChannel);
    fFull = false;
  } else {
    fWidth = NewWidth;
    fHeight = NewHeight;
    return true;
  }
  if (fAlphaChannel && (fAlphaChannel->fWidth != fWidth || fAlphaChannel->fHeight != fHeight)) {
    // An alpha channel that cannot follow is dropped: one of another size
    // would be read out of bounds.
    if (!fAlphaChannel->ChangeSize(fWidth, fHeight) || fAlphaChannel->fWidth != fWidth ||
        fAlphaChannel->fHeight != fHeight)
      fAlphaChannel.reset();
  }
  return true;
}

void TIEBitmap::SetWidth(int32_t Value) {
  if (Value == fWidth) return;
  ChangeSize(Value, fHeight);
}

void TIEBitmap::SetHeight(int32_t Value) {
  if (Value == fHeight) return;
  ChangeSize(fWidth, Value);
}

// ---------------------------------------------------------------------------
// Alignment

bool TIEBitmap::RebuildWithAlignment(int32_t Value) {
  TIEBitmap T;
  SwitchTo(&T);
  fOrigin = T.fOrigin;
  OnRenderVirtualPixel = T.OnRenderVirtualPixel;
  fBitAlignment = Value;
  if (!Allocate(T.fWidth, T.fHeight, T.fPixelFormat)) {
    T.SwitchTo(this);  // gives back the old alignment too
    fFullReallocate = true;
    return false;
  }
  CopyRows(&T, this, fHeight);
  if (T.fRGBPaletteLen > 0) {
    AllocatePalette(T.fRGBPaletteLen);
    std::copy_n(T.fRGBPalette.get(), T.fRGBPaletteLen, fRGBPalette.get());
  }
  fFull = T.fFull;
  fAlphaChannel = std::move(T.fAlphaChannel);
  return true;
}

void TIEBitmap::SetBitAlignment(int32_t Value) {
  if (Value == fBitAlignment) return;
  if (Value < 8 || Value % 8 != 0 || Value > 4096)
    throw EInvalidArgument("Invalid bit alignment " + std::to_string(Value) + ": a multiple of 8 is expected");
  fFullReallocate = true;
  if (IsEmpty() || fPixelFormat == ieVirtual) {
    fBitAlignment = Value;
    return;
  }
  if (fLocation == ieTBitmap) {
    // The platform bitmap keeps its own 32-bit rows; only the length of a row
    // as this bitmap counts it follows the alignment.
    fBitAlignment = Value;
    fRowLen = fBitmap ? std::min(IEBitmapRowLen(fWidth, fBitCount, fBitAlignment), fBitmap->RowLength()) : 0;
    return;
  }
  RebuildWithAlignment(Value);
}

// ---------------------------------------------------------------------------
// Resize and MoveRegion

void TIEBitmap::MoveRegion(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t DstX, int32_t DstY,
                           double BackgroundValue, bool FillSource) {
  const int64_t w = static_cast<int64_t>(x2) - x1 + 1;
  const int64_t h = static_cast<int64_t>(y2) - y1 + 1;
  TIEBitmap T;
  T.SetMinFileSize(fMinFileSize);
  const bool ok = w > 0 && h > 0 && w <= INT32_MAX && h <= INT32_MAX &&
                  T.Allocate(static_cast<int32_t>(w), static_cast<int32_t>(h), fPixelFormat);
  if (ok) CopyRectSameFormat(this, &T, x1, y1, 0, 0, T.fWidth, T.fHeight);
  if (FillSource) FillRect(x1, y1, x2, y2, BackgroundValue);
  if (ok) CopyRectSameFormat(&T, this, 0, 0, DstX, DstY, T.fWidth, T.fHeight);
}

void TIEBitmap::Resize(int32_t NewWidth, int32_t NewHeight, double BackgroundValue, int32_t AlphaValue,
                       TIEHAlign HorizAlign, TIEVAlign VertAlign) {
  const int32_t W0 = fWidth;
  const int32_t H0 = fHeight;
  // Where the old content goes: from (sx, sy) of the old image to (dx, dy)
  // of the new one; a shrinking side cuts by the alignment, a growing side
  // shifts by it.
  auto place = [](int32_t oldLen, int32_t newLen, int align, int32_t& s, int32_t& d) {
    s = d = 0;
    const int32_t D = oldLen > newLen ? oldLen - newLen : newLen - oldLen;
    const int32_t off = align == 1 ? D / 2 : align == 2 ? D : 0;
    if (newLen < oldLen)
      s = off;
    else
      d = off;
  };
  int32_t sx, dx, sy, dy;
  place(W0, NewWidth, HorizAlign, sx, dx);
  place(H0, NewHeight, VertAlign, sy, dy);

  if (fLocation != ieTBitmap && fPixelFormat != ienull) {
    // Build the new image beside the old one (which may have no storage
    // yet); the old one stays untouched when the new storage cannot be had.
    // New areas take the background as FillRect writes it.
    TIEBitmap N;
    N.fLocation = fLocation;
    N.fMinFileSize = fMinFileSize;
    N.fBitAlignment = fBitAlignment;
    N.fMemoryAllocator = fMemoryAllocator;
    N.fOrigin = fOrigin;
    N.fIsAlpha = fIsAlpha;
    if (!N.Allocate(NewWidth, NewHeight, fPixelFormat)) return;
    N.FillRect(0, 0, NewWidth - 1, NewHeight - 1, BackgroundValue);
    CopyRectSameFormat(this, &N, sx, sy, dx, dy, std::min(W0, NewWidth), std::min(H0, NewHeight));
    std::unique_ptr<TIEBitmap> NA;
    if (fAlphaChannel) {
      NA = CreateAsAlphaChannel(NewWidth, NewHeight, fLocation);
      if (NA->IsEmpty()) return;
      NA->FillRect(0, 0, NewWidth - 1, NewHeight - 1, AlphaValue);
      CopyRectSameFormat(fAlphaChannel.get(), NA.get(), sx, sy, dx, dy, std::min(W0, NewWidth),
                         std::min(H0, NewHeight));
      NA->fFull = false;
    }
    if (fRGBPaletteLen > 0) {
      N.AllocatePalette(fRGBPaletteLen);
      std::copy_n(fRGBPalette.get(), fRGBPaletteLen, N.fRGBPalette.get());
    }
    N.fDefaultDitherMethod = fDefaultDitherMethod;
    N.OnRenderVirtualPixel = OnRenderVirtualPixel;
    N.fAlphaChannel = std::move(NA);
    N.fFull = false;
    N.SwitchTo(this);
    return;
  }

  // A platform bitmap is resized in place (it may be adopted): move the kept
  // part to the corner, change the size, fill and move the old area.
  auto shrinkMoves = [&](TIEBitmap* b, double fill) {
    if (NewWidth < W0 && sx > 0) b->MoveRegion(sx, 0, sx + NewWidth - 1, H0 - 1, 0, 0, fill, true);
    if (NewHeight < H0 && sy > 0) b->MoveRegion(0, sy, W0 - 1, sy + NewHeight - 1, 0, 0, fill, true);
  };
  auto growMoves = [&](TIEBitmap* b, double fill) {
    if (NewWidth > W0) {
      b->FillRect(W0, 0, NewWidth - 1, NewHeight - 1, fill);
      if (dx > 0) b->MoveRegion(0, 0, W0 - 1, std::min(H0, NewHeight) - 1, dx, 0, fill, true);
    }
    if (NewHeight > H0) {
      b->FillRect(0, H0, NewWidth - 1, NewHeight - 1, fill);
      if (dy > 0) b->MoveRegion(0, 0, NewWidth - 1, H0 - 1, 0, dy, fill, true);
    }
  };
  shrinkMoves(this, BackgroundValue);
  if (fAlphaChannel) shrinkMoves(fAlphaChannel.get(), AlphaValue);
  if (!ChangeSize(NewWidth, NewHeight)) return;
  growMoves(this, BackgroundValue);
  if (fAlphaChannel) growMoves(fAlphaChannel.get(), AlphaValue);
  fFull = false;
}

// ---------------------------------------------------------------------------
// Copies

bool TIEBitmap::PrepareCopyOf(TIEBitmap* Source, bool Whole) {
  fFullReallocate = true;
  const TPixelFormat pf = PlatformFormatOf(Source->fPixelFormat);
  if (fLocation == ieTBitmap && pf != pfCustom && Source->fPixelFormat != ie16g) {
    // The platform bitmap (perhaps an adopted one) is reshaped in place.
    fWidth = Source->fWidth;
    fHeight = Source->fHeight;
    fPixelFormat = Source->fPixelFormat;
    if (Whole) fBitAlignment = Source->fBitAlignment;
    fFull = Whole && Source->fFull;
    try {
      if (!fBitmap) {
        fOwnedBitmap = std::make_unique<TBitmap>();
        fBitmap = fOwnedBitmap.get();
      }
      fBitmap->SetSize(1, 1);
      fBitmap->SetPixelFormat(pf);
      fBitmap->SetSize(fWidth, fHeight);
      if (fPixelFormat == ie8g) SetGrayColorTable(*fBitmap);
      fBitCount = IEBitsPerPixel[fPixelFormat];
      fChannelCount = IEChannelsPerPixel[fPixelFormat];
      fRowLen = std::min(IEBitmapRowLen(fWidth, fBitCount, fBitAlignment), fBitmap->RowLength());
      BuildBitmapScanlines();
      return true;
    } catch (...) {
      return false;
    }
  }
  // A format that a platform bitmap cannot hold goes to memory instead.
  if (fLocation == ieTBitmap) fLocation = ieMemory;
  FreeImage(Whole);
  fWidth = Source->fWidth;
  fHeight = Source->fHeight;
  fPixelFormat = Source->fPixelFormat;
  fFull = Whole && Source->fFull;
  if (Whole) fBitAlignment = Source->fBitAlignment;
  return AllocateImage();
}

void TIEBitmap::CopyPixelsOf(TIEBitmap* Source) {
  if (Source->fmemmap->IsAllocated()) Source->ReleaseFileRows();
  if (fmemmap->IsAllocated()) ReleaseFileRows();
  // File to file through the store's copy buffer when the rows agree.
  if (Source->fLocation == ieFile && fLocation == ieFile && Source->fmemmap->IsAllocated() && fmemmap->IsAllocated() &&
      Source->fRowLen == fRowLen) {
    Source->fmemmap->CopyTo(fmemmap.get(), 0, fRowLen * fHeight);
    return;
  }
  CopyRows(Source, this, fHeight);
}

void TIEBitmap::Assign(TObject* Source) {
  if (auto* src = dynamic_cast<TIEBitmap*>(Source)) {
    if (src == this) return;
    if (fLocation == ieTBitmap && src->IsEmpty()) {
      fFullReallocate = true;
      return;
    }
    if (!PrepareCopyOf(src, true)) {
      FreeImage(true);
      return;
    }
    CopyPixelsOf(src);
    if (!fIsAlpha) {
      if (src->fAlphaChannel)
        AlphaChannel()->Assign(src->fAlphaChannel.get());
      else
        RemoveAlphaChannel(false, clWhite);
    }
    src->CopyPaletteTo(this);
    fDefaultDitherMethod = src->fDefaultDitherMethod;
    return;
  }
  if (auto* bmp = dynamic_cast<TBitmap*>(Source)) CopyFromTBitmap(bmp);
}

void TIEBitmap::AssignImage(TIEBitmap* Source) {
  if (!Source || Source == this || Source->IsEmpty()) return;
  if (!PrepareCopyOf(Source, false)) {
    FreeImage(true);
    return;
  }
  CopyPixelsOf(Source);
  // An alpha channel is kept only while it still fits the image: one of
  // another size would be read out of bounds by every renderer.
  if (fAlphaChannel && (fAlphaChannel->fWidth != fWidth || fAlphaChannel->fHeight != fHeight)) fAlphaChannel.reset();
  Source->CopyPaletteTo(this);
}

}  // namespace ie
