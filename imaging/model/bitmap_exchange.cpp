// TIEBitmap: copies to and from platform bitmaps, DIB-section bitmaps, masks
// and packed device-independent bitmaps, and rectangle copies between two
// TIEBitmaps.
//
// Rows are moved as blocks wherever both layouts agree; pixel loops are used
// only where they differ (1-bit expansion, 4-, 15- and 16-bit platform
// formats, grey expansion).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/model/bitmap_internal_p.h"
#include "imaging/model/dibbitmap.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/iemask.h"
#include "imaging/model/libinit.h"
#include "imaging/routines/dib.h"
#include "imaging/routines/pixelhelpers.h"
#include "platform/core/exceptions.h"
#include "platform/graphics/bitmap.h"

namespace ie {

using namespace bitmap_internal;

namespace {

// Bytes per pixel of the formats whose rectangles are moved as bytes.
int32_t BytesPerPixel(TIEPixelFormat pf) {
  // Zero marks the formats that are not moved as bytes. CopyClipped handles ie1g as bits before it
  // asks, and returns without copying when it gets 0 for two equal formats.
  switch (pf) {
    case ie8p:
    case ie8g: return 1;
    case ie16g: return 2;
    case ie24RGB:
    case ieCIELab: return 3;
    case ie32f:
    case ieCMYK:
    case ie32RGB: return 4;
    case ie48RGB: return 6;
    default: return 0;
  }
}

// A rectangle of SrcW x SrcH at (SX, SY) going to (DX, DY) of a DstW x DstH
// bitmap, clipped as a plain intersection: a negative corner on either side
// moves the other corner by the same amount; W or H 0 means nothing to copy.
struct ClipRect {
  // The defaults describe a rectangle for which Empty() is true, so Clip can return an untouched
  // ClipRect when nothing is left.
  int32_t SX = 0, SY = 0, DX = 0, DY = 0, W = 0, H = 0;
  bool Empty() const { return W <= 0 || H <= 0; }
};

// Works in one pass: negative source corner, negative destination corner, then the far edges. With
// SrcW 10, DstW 8, SrcX -2, DstX 3 and RectWidth 20, the source step gives sx 0, dx 5, w 18, and
// the far edges leave w = min(18, 10, 3) = 3.
ClipRect Clip(int32_t SrcW, int32_t SrcH, int32_t DstW, int32_t DstH, int32_t SrcX, int32_t SrcY, int32_t DstX,
              int32_t DstY, int32_t RectWidth, int32_t RectHeight) {
  // The sums are made in 64 bits, because negating the lowest 32-bit corner or adding two large
  // ones would overflow an int32_t.
  int64_t sx = SrcX, sy = SrcY, dx = DstX, dy = DstY, w = RectWidth, h = RectHeight;
  if (sx < 0) {
    dx -= sx;
    w += sx;
    sx = 0;
  }
  if (sy < 0) {
    dy -= sy;
    h += sy;
    sy = 0;
  }
  // Raising dx to 0 here can only increase sx, so the source corner fixed above stays at 0 or more
  // and needs no second test.
  if (dx < 0) {
    sx -= dx;
    w += dx;
    dx = 0;
  }
  if (dy < 0) {
    sy -= dy;
    h += dy;
    dy = 0;
  }
  // A corner past the far edge makes one of these differences zero or negative, which the test
  // below turns into an empty result.
  w = std::min({w, static_cast<int64_t>(SrcW) - sx, static_cast<int64_t>(DstW) - dx});
  h = std::min({h, static_cast<int64_t>(SrcH) - sy, static_cast<int64_t>(DstH) - dy});
  ClipRect r;
  if (w <= 0 || h <= 0) return r;
  // The narrowing is exact: with w and h above 0, each corner lies from 0 to below its bitmap's
  // size, and each size fits the smaller bitmap.
  r.SX = static_cast<int32_t>(sx);
  r.SY = static_cast<int32_t>(sy);
  r.DX = static_cast<int32_t>(dx);
  r.DY = static_cast<int32_t>(dy);
  r.W = static_cast<int32_t>(w);
  r.H = static_cast<int32_t>(h);
  return r;
}

// Moves the clipped rectangle from Src to Dst (different bitmaps).
void CopyClipped(TIEBitmap* Src, TIEBitmap* Dst, const ClipRect& c) {
  // Three cases copy pixels: bits to bits, bits to 24-bit, and equal formats of whole bytes. Any
  // other pair leaves Dst as it was. Palette indexes move as plain bytes, and Dst's palette is not
  // changed.
  const TIEPixelFormat sf = Src->PixelFormat(), df = Dst->PixelFormat();
  // The scope covers Src alone, so that reading its rows does not count as a change to it. Dst's
  // rows are asked for under whatever access is in force there.
  AccessScope sa(Src, TIEDataAccess{iedRead});
  if (sf == ie1g && df == ie1g) {
    // The length of the source row goes along with each bit run, since the run may start at any
    // bit of a byte and its last bits may lie in the row's last byte.
    const int64_t srcBytes = Src->RowLen();
    for (int32_t k = 0; k < c.H; ++k) {
      const void* s = Src->GetScanLine(c.SY + k);
      void* d = Dst->GetScanLine(c.DY + k);
      if (s && d) IECopyBitRun(d, s, c.DX, c.SX, c.W, srcBytes);
    }
  } else if (sf == ie1g && df == ie24RGB) {
    for (int32_t k = 0; k < c.H; ++k) {
      const auto* s = static_cast<const uint8_t*>(Src->GetScanLine(c.SY + k));
      auto* d = static_cast<uint8_t*>(Dst->GetScanLine(c.DY + k));
      if (!s || !d) continue;
      // The pointer starts at column DX and then advances by three bytes a pixel, while the source
      // is addressed by bit number because its pixels share bytes.
      d += static_cast<int64_t>(c.DX) * 3;
      for (int32_t i = 0; i < c.W; ++i, d += 3) {
        const int64_t x = static_cast<int64_t>(c.SX) + i;
        // A set bit is white and a clear bit black, the same meaning that GetPixels gives to ie1g.
        d[0] = d[1] = d[2] = IEGetBit(s, x) ? 255 : 0;
      }
    }
  } else if (sf == df) {
    // Held in 64 bits so that the byte offsets c.DX * bpp and c.SX * bpp below are 64-bit products
    // too.
    const int64_t bpp = BytesPerPixel(sf);
    if (bpp == 0) return;
    for (int32_t k = 0; k < c.H; ++k) {
      const auto* s = static_cast<const uint8_t*>(Src->GetScanLine(c.SY + k));
      auto* d = static_cast<uint8_t*>(Dst->GetScanLine(c.DY + k));
      if (s && d) std::memcpy(d + c.DX * bpp, s + c.SX * bpp, static_cast<size_t>(c.W * bpp));
    }
  }
}

// Palette entries of a platform bitmap into a bitmap's palette (entries the
// platform palette lacks read black).
void ReadPlatformPalette(TBitmap* Source, TIEBitmap* Dest, int32_t Count) {
  // The vector starts zeroed, so entries that GetPaletteEntries does not fill come out as black.
  std::vector<TPaletteEntry> e(static_cast<size_t>(Count));
  Source->GetPaletteEntries(0, Count, e.data());
  for (int32_t i = 0; i < Count; ++i) {
    const TPaletteEntry& p = e[static_cast<size_t>(i)];
    // SetPalette ignores indexes beyond the bitmap's palette, so Dest must have been allocated as
    // ie8p before this is called.
    Dest->SetPalette(i, IECreateRGB(p.peRed, p.peGreen, p.peBlue));
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Platform bitmaps

void TIEBitmap::CopyToTBitmap(TBitmap* Dest) {
  if (!Dest) return;
  const TIEPixelFormat pf = PixelFormat();
  // The format and colour table are set while the bitmap is a single pixel, so the format change
  // has no large image to convert. The real size is set further down. The formats that throw leave
  // Dest at 1 x 1.
  Dest->SetSize(1, 1);
  switch (pf) {
    case ie1g:
      Dest->SetPixelFormat(pf1bit);
      {
        // The table starts zeroed, so entry 0 is black and only entry 1 has to be filled in as
        // white, matching the meaning of the bits in ie1g.
        TRGBQuad bw[2] = {};
        bw[1].rgbRed = bw[1].rgbGreen = bw[1].rgbBlue = 255;
        Dest->SetDIBColorTable(0, 2, bw);
      }
      Dest->SetMonochrome(true);
      break;
    case ie8p: {
      Dest->SetPixelFormat(pf8bit);
      TRGBQuad table[256] = {};
      // All 256 entries are written even when this bitmap's palette is shorter, since GetPalette
      // returns black for an index past its end.
      for (int32_t i = 0; i < 256; ++i) {
        const TRGB c = GetPalette(i);
        table[i].rgbRed = c.r;
        table[i].rgbGreen = c.g;
        table[i].rgbBlue = c.b;
      }
      Dest->SetDIBColorTable(0, 256, table);
      break;
    }
    // The three grey formats share an 8-bit destination whose table is a grey ramp, so a byte of
    // value 90 shows as (90, 90, 90). The 16-bit and float samples are reduced to such bytes
    // further down.
    case ie8g:
    case ie16g:
    case ie32f:
      Dest->SetPixelFormat(pf8bit);
      SetGrayColorTable(*Dest);
      break;
    case ie24RGB: Dest->SetPixelFormat(pf24bit); break;
    case ie32RGB: Dest->SetPixelFormat(pf32bit); break;
    case ieCMYK: throw Exception("CMYK to TBitmap not supported");
    case ie48RGB: throw Exception("RGB48 to TBitmap not supported");
    case ieCIELab: throw Exception("CIELab to TBitmap not supported");
    case ieVirtual: throw Exception("ieVirtual to TBitmap not supported");
    default: break;
  }
  const int32_t W = Width(), H = Height();
  Dest->SetSize(W, H);
  AccessScope sa(this, TIEDataAccess{iedRead});
  // These two formats have wider samples than the 8-bit destination and are converted one by one.
  // The others share the row layout of their platform format and go through the block copy below.
  if (pf == ie16g || pf == ie32f) {
    for (int32_t y = 0; y < H; ++y) {
      const auto* s = static_cast<const uint8_t*>(GetScanLine(y));
      uint8_t* d = Dest->ScanLine(y);
      if (!s) continue;
      if (pf == ie16g) {
        // Samples are stored low byte first, so the second byte is the high one: 0xABCD becomes
        // 0xAB.
        for (int32_t x = 0; x < W; ++x) d[x] = s[static_cast<int64_t>(x) * 2 + 1];
      } else {
        // Values outside 0.0..1.0 are clamped, not wrapped.
        for (int32_t x = 0; x < W; ++x) {
          // The fraction is cut off, not rounded: 0.5 gives 127.5 and is stored as 127.
          const double v = std::trunc(static_cast<double>(LoadAt<float>(s + static_cast<int64_t>(x) * 4)) * 255.0);
          // Testing for not greater than 0 sends NaN to black as well, before the cast, which
          // would be undefined for it.
          d[x] = !(v > 0) ? 0 : v >= 255 ? 255 : static_cast<uint8_t>(v);
        }
      }
    }
    return;
  }
  // The two bitmaps may pad their rows to different lengths, so the shorter length is copied and
  // neither row is overrun.
  const int64_t n = std::min(RowLen(), IEVclBitmapRowLen(Dest->Width(), Dest->PixelFormat()));
  if (n <= 0) return;
  for (int32_t y = 0; y < H; ++y) {
    const void* s = GetScanLine(y);
    if (s) std::memcpy(Dest->ScanLine(y), s, static_cast<size_t>(n));
  }
}

void TIEBitmap::CopyFromTBitmap(TBitmap* Source) {
  if (!Source) return;
  // Here the platform bitmap is itself the pixel storage, so the source is assigned to it whole
  // and the size, format and row fields are then read back from the result. The other locations
  // allocate their own rows and convert into them.
  if (fLocation == ieTBitmap) {
    if (!fBitmap) {
      fOwnedBitmap = std::make_unique<TBitmap>();
      fBitmap = fOwnedBitmap.get();
    }
    const TPixelFormat spf = Source->PixelFormat();
    // This storage takes 1-, 24- and 32-bit pixels as they are. Any other format is converted on
    // Source itself, so the caller's bitmap comes out as 24-bit.
    if (spf != pf1bit && spf != pf24bit && spf != pf32bit) Source->SetPixelFormat(pf24bit);
    // Source may already be the bitmap held here, in which case there is nothing to assign and
    // just the fields below are refreshed.
    if (Source != fBitmap) fBitmap->Assign(Source);
    fWidth = fBitmap->Width();
    fHeight = fBitmap->Height();
    switch (fBitmap->PixelFormat()) {
      case pf1bit: fPixelFormat = ie1g; break;
      case pf32bit: fPixelFormat = ie32RGB; break;
      default: fPixelFormat = ie24RGB; break;
    }
    fBitCount = IEBitsPerPixel[fPixelFormat];
    fChannelCount = IEChannelsPerPixel[fPixelFormat];
    // The row length is limited to what the platform bitmap really has, whatever this bitmap's own
    // alignment would give.
    fRowLen = std::min(IEBitmapRowLen(fWidth, fBitCount, fBitAlignment), fBitmap->RowLength());
    // Rebuilt last, because the assignment may have replaced the pixel memory, and the row table
    // depends on the new height.
    BuildBitmapScanlines();
    return;
  }

  const int32_t W = Source->Width(), H = Source->Height();
  const TPixelFormat spf = Source->PixelFormat();
  // The lambda reads fRowLen when it is called, not when it is made, so each case must call
  // Allocate first.
  auto copyRows = [&]() {
    const int64_t n = std::min(fRowLen, Source->RowLength());
    if (n <= 0) return;
    for (int32_t y = 0; y < H; ++y) {
      void* d = GetScanLine(y);
      if (d) std::memcpy(d, Source->ScanLine(y), static_cast<size_t>(n));
    }
  };
  AccessScope wa(this, TIEDataAccess{iedWrite});
  switch (spf) {
    case pf1bit:
      // A monochrome source keeps its bits. A two-colour source that is not monochrome has colours
      // of its own, which ie1g could not hold, so it becomes ie8p with indexes 0 and 1.
      if (Source->Monochrome()) {
        if (!Allocate(W, H, ie1g)) return;
        copyRows();
      } else {
        if (!Allocate(W, H, ie8p)) return;
        // The palette is filled after Allocate, as SetPalette needs one to write into. The 4- and
        // 8-bit cases follow the same order.
        ReadPlatformPalette(Source, this, 2);
        for (int32_t y = 0; y < H; ++y) {
          const uint8_t* s = Source->ScanLine(y);
          auto* d = static_cast<uint8_t*>(GetScanLine(y));
          if (!d) continue;
          for (int32_t x = 0; x < W; ++x) d[x] = IEGetBit(s, x) ? 1 : 0;
        }
      }
      break;
    case pf4bit:
      if (!Allocate(W, H, ie8p)) return;
      ReadPlatformPalette(Source, this, 16);
      for (int32_t y = 0; y < H; ++y) {
        const uint8_t* s = Source->ScanLine(y);
        auto* d = static_cast<uint8_t*>(GetScanLine(y));
        if (!d) continue;
        // Two pixels share a byte and the left one is in the high half: 0x3A gives index 3 at the
        // even column and 10 at the odd one.
        for (int32_t x = 0; x < W; ++x) d[x] = (x & 1) ? (s[x >> 1] & 0x0F) : (s[x >> 1] >> 4);
      }
      break;
    case pf8bit:
      if (!Allocate(W, H, ie8p)) return;
      ReadPlatformPalette(Source, this, 256);
      copyRows();
      break;
    case pf15bit:
    case pf16bit: {
      if (!Allocate(W, H, ie24RGB)) return;
      // The two formats differ in where red starts and in the width of green: five bits each for
      // 15-bit pixels, and 5-6-5 for 16-bit ones. Blue is the low five bits in both.
      const bool is15 = spf == pf15bit;
      for (int32_t y = 0; y < H; ++y) {
        const uint8_t* s = Source->ScanLine(y);
        auto* d = static_cast<uint8_t*>(GetScanLine(y));
        if (!d) continue;
        for (int32_t x = 0; x < W; ++x, d += 3) {
          const uint32_t w = LoadAt<uint16_t>(s + static_cast<int64_t>(x) * 2);
          // Channels are widened by x8 and x4, so white reads (248, 252, 248)
          // for 16 bits, as stored files have always shown it.
          if (is15) {
            // Bytes are stored blue, green, red, so red goes to d[2]. The word 0x7C00 has its top
            // five colour bits set and gives red 31 * 8 = 248 with green and blue 0.
            d[2] = static_cast<uint8_t>(((w >> 10) & 31) * 8);
            d[1] = static_cast<uint8_t>(((w >> 5) & 31) * 8);
          } else {
            d[2] = static_cast<uint8_t>((w >> 11) * 8);
            d[1] = static_cast<uint8_t>(((w >> 5) & 63) * 4);
          }
          d[0] = static_cast<uint8_t>((w & 31) * 8);
        }
      }
      break;
    }
    case pf24bit:
      if (!Allocate(W, H, ie24RGB)) return;
      copyRows();
      break;
    case pf32bit:
      if (!Allocate(W, H, ie32RGB)) return;
      copyRows();
      break;
    default: return;  // pfDevice, pfCustom: nothing is copied
  }
  // The copied pixels are not examined, so the bitmap does not claim to be full. The early returns
  // above skip this.
  fFull = false;
}

// ---------------------------------------------------------------------------
// Rectangles

void TIEBitmap::CopyRectTo(TIEBitmap* Dest, int32_t SrcX, int32_t SrcY, int32_t DstX, int32_t DstY, int32_t RectWidth,
                           int32_t RectHeight) {
  if (!Dest) return;
  // The rectangle is clipped to both bitmaps once, so the row loops in CopyClipped need no bounds
  // tests of their own.
  const ClipRect c =
      Clip(Width(), Height(), Dest->Width(), Dest->Height(), SrcX, SrcY, DstX, DstY, RectWidth, RectHeight);
  if (c.Empty()) return;
  if (Dest != this) {
    CopyClipped(this, Dest, c);
    return;
  }
  // Inside one bitmap the rectangles may overlap (and a file-backed bitmap
  // holds one row at a time): go through a copy of the source rectangle.
  TIEBitmap T;
  // The temporary uses the same kind of storage as this bitmap, except that a platform bitmap is
  // replaced by plain memory.
  T.SetLocation(fLocation == ieTBitmap ? ieMemory : fLocation);
  // With the same pixel format on both sides, the two copies below move samples unchanged. If the
  // temporary cannot be allocated, this bitmap is left as it was.
  if (!T.Allocate(c.W, c.H, PixelFormat())) return;
  CopyClipped(this, &T, ClipRect{c.SX, c.SY, 0, 0, c.W, c.H});
  CopyClipped(&T, this, ClipRect{0, 0, c.DX, c.DY, c.W, c.H});
}

void TIEBitmap::MergeAlphaRectTo(TIEBitmap* Dest, int32_t SrcX, int32_t SrcY, int32_t DstX, int32_t DstY,
                                 int32_t RectWidth, int32_t RectHeight) {
  if (!Dest) return;
  TIEBitmap* sa = AlphaChannel();
  TIEBitmap* da = Dest->AlphaChannel();
  // Samples are compared as single bytes, so both channels have to be 8-bit grey; otherwise
  // nothing is merged.
  if (!sa || !da || sa->PixelFormat() != ie8g || da->PixelFormat() != ie8g) return;
  // Clipped to the sizes of the alpha channels themselves, since it is their rows that are
  // addressed below.
  const ClipRect c =
      Clip(sa->Width(), sa->Height(), da->Width(), da->Height(), SrcX, SrcY, DstX, DstY, RectWidth, RectHeight);
  if (c.Empty()) return;
  // Each alpha channel is a bitmap of its own, so rows of both can be held.
  std::vector<uint8_t> row(static_cast<size_t>(c.W));
  AccessScope ra(sa, TIEDataAccess{iedRead});
  for (int32_t k = 0; k < c.H; ++k) {
    const auto* s = static_cast<const uint8_t*>(sa->GetScanLine(c.SY + k));
    if (!s) continue;
    std::memcpy(row.data(), s + c.SX, row.size());  // the same bitmap when Dest == this
    auto* d = static_cast<uint8_t*>(da->GetScanLine(c.DY + k));
    if (!d) continue;
    // The greater value wins, so merging cannot lower the destination's alpha: 200 over 120 gives
    // 200, while 50 over 120 leaves 120.
    for (int32_t i = 0; i < c.W; ++i) d[c.DX + i] = std::max(d[c.DX + i], row[static_cast<size_t>(i)]);
  }
}

// ---------------------------------------------------------------------------
// Masks

void TIEBitmap::CopyFromTIEMask(TIEMask* Source) {
  // No mask means that everything is selected, so the bitmap keeps its size and format and is
  // filled with the full value.
  if (!Source) {
    Fill(255);
    return;
  }
  TIEPixelFormat pf;
  switch (Source->BitsPerPixel()) {
    case 1: pf = ie1g; break;
    case 8: pf = ie8g; break;
    // Any other depth returns before Allocate, leaving the present contents alone.
    default: return;
  }
  const int32_t H = Source->Height();
  if (!Allocate(Source->Width(), H, pf)) return;
  const int64_t n = std::min<int64_t>(RowLen(), Source->Rowlen());
  AccessScope wa(this, TIEDataAccess{iedWrite});
  for (int32_t r = 0; r < H && n > 0; ++r) {
    const void* s = Source->GetScanLine(r);
    void* d = GetScanLine(r);
    if (s && d) std::memcpy(d, s, static_cast<size_t>(n));
  }
  // The mask already carries this flag, so it is taken over instead of being worked out from the
  // pixels.
  fFull = Source->Full();
}

void TIEBitmap::CopyToTIEMask(TIEMask* Dest) {
  if (!Dest) return;
  const TIEPixelFormat pf = PixelFormat();
  // Tested before AllocateBits, so that an unsupported format leaves the mask's contents alone.
  if (pf != ie1g && pf != ie8g && pf != ie24RGB) return;
  const int32_t W = Width(), H = Height();
  Dest->AllocateBits(W, H, pf == ie1g ? 1 : 8);
  AccessScope ra(this, TIEDataAccess{iedRead});
  // Used for the 1- and 8-bit formats, whose rows are copied as blocks. A 24-bit row is three
  // times as wide as the mask's and is converted pixel by pixel.
  const int64_t n = std::min<int64_t>(RowLen(), Dest->Rowlen());
  for (int32_t r = 0; r < H; ++r) {
    const auto* s = static_cast<const uint8_t*>(GetScanLine(r));
    auto* d = static_cast<uint8_t*>(Dest->GetScanLine(r));
    if (!s || !d) continue;
    if (pf != ie24RGB) {
      if (n > 0) std::memcpy(d, s, static_cast<size_t>(n));
    } else {
      // A 24-bit image gives the grey level of each pixel at full scale
      // (0..255), as an 8-bit image gives its values.
      for (int32_t x = 0; x < W; ++x, s += 3) d[x] = static_cast<uint8_t>(IEGrayLevel(s[2], s[1], s[0]));
    }
  }
  Dest->SetFull(Full());
  // The box says where the selection is; without it the copy would read as
  // an empty selection.
  Dest->SyncRect();
}

// ---------------------------------------------------------------------------
// DIB-section bitmaps

void TIEBitmap::CopyFromTDibBitmap(TIEDibbitmap* Source) {
  if (!Source) return;
  TIEPixelFormat pf;
  // The depth alone decides the format, so an 8-bit source is taken as grey levels and its colour
  // table is not read.
  switch (Source->BitCount()) {
    case 1: pf = ie1g; break;
    case 8: pf = ie8g; break;
    case 24: pf = ie24RGB; break;
    default: return;
  }
  const int32_t H = Source->Height();
  if (!Allocate(Source->Width(), H, pf)) return;
  // Taken after Allocate, because RowLen() must describe the new rows. The shorter length is used
  // in case the paddings differ.
  const int64_t n = std::min(RowLen(), Source->RowLen());
  if (n <= 0) return;
  AccessScope wa(this, TIEDataAccess{iedWrite});
  for (int32_t r = 0; r < H; ++r) {
    const void* s = Source->GetScanLine(r);
    void* d = GetScanLine(r);
    if (s && d) std::memcpy(d, s, static_cast<size_t>(n));
  }
}

void TIEBitmap::MergeFromTDibBitmap(TIEDibbitmap* Source, int32_t x, int32_t y) {
  if (!Source || x < 0 || y < 0) return;
  const int32_t bits = Source->BitCount();
  // Nothing is converted here: both sides must have the same depth, and it must be 1 or 24 bits.
  if (bits != BitCount() || (bits != 1 && bits != 24)) return;
  // Negative positions were refused above, so just the far edges need clipping. A 50-pixel source
  // at x 80 in a bitmap 100 wide gives w = 20.
  const int32_t w = std::min(Source->Width(), Width() - x);
  const int32_t h = std::min(Source->Height(), Height() - y);
  if (w <= 0 || h <= 0) return;
  const int64_t srcBytes = Source->RowLen();
  for (int32_t k = 0; k < h; ++k) {
    const auto* s = static_cast<const uint8_t*>(Source->GetScanLine(k));
    auto* d = static_cast<uint8_t*>(GetScanLine(y + k));
    if (!s || !d) continue;
    // At one bit per pixel, column x may fall inside a byte, so the run is shifted into place and
    // a plain byte copy would not do. A 24-bit pixel starts on a byte, at x * 3.
    if (bits == 1)
      IECopyBitRun(d, s, x, 0, w, srcBytes);
    else
      std::memcpy(d + static_cast<int64_t>(x) * 3, s, static_cast<size_t>(w) * 3);
  }
}

void TIEBitmap::CopyToTDibBitmap(TIEDibbitmap* Dest, int32_t source_x, int32_t source_y, int32_t sourceWidth,
                                 int32_t sourceHeight) {
  // A negative source corner is refused, not clipped, so the rectangle's origin lands at (0, 0) of
  // Dest.
  if (!Dest || source_x < 0 || source_y < 0) return;
  const int32_t bits = Dest->BitCount();
  if (bits != BitCount() || (bits != 1 && bits != 24)) return;
  // The rectangle is kept inside this bitmap.
  const int32_t w = std::min({Dest->Width(), sourceWidth, Width() - source_x});
  // The smallest of three limits is used: Dest's size, the size asked for, and what remains of
  // this bitmap after the source corner.
  const int32_t h = std::min({Dest->Height(), sourceHeight, Height() - source_y});
  if (w <= 0 || h <= 0) return;
  const int64_t srcBytes = RowLen();
  AccessScope ra(this, TIEDataAccess{iedRead});
  for (int32_t k = 0; k < h; ++k) {
    const auto* s = static_cast<const uint8_t*>(GetScanLine(source_y + k));
    auto* d = static_cast<uint8_t*>(Dest->GetScanLine(k));
    if (!s || !d) continue;
    // The reverse of MergeFromTDibBitmap: the offset is now on the source side, and the run is
    // written from bit 0 of Dest's row.
    if (bits == 1)
      IECopyBitRun(d, s, 0, source_x, w, srcBytes);
    else
      std::memcpy(d, s + static_cast<int64_t>(source_x) * 3, static_cast<size_t>(w) * 3);
  }
}

// ---------------------------------------------------------------------------
// Packed device-independent bitmaps

void TIEBitmap::CopyFromDIB(const void* DIB, int64_t Size) { IEDIBToBitmap(DIB, Size, this, nullptr, 0, false); }

// For a header and pixels held in separate buffers, each with its own size. The overload for one
// packed block passes null and 0 for the pixels, and false as the last argument.
void TIEBitmap::CopyFromDIB(const void* BitmapInfo, int64_t InfoSize, const void* Pixels, int64_t PixelsSize) {
  IEDIBToBitmap(BitmapInfo, InfoSize, this, Pixels, PixelsSize, true);
}

std::vector<uint8_t> TIEBitmap::CreateDIB() { return CreateDIB(0, 0, 0, 0); }

std::vector<uint8_t> TIEBitmap::CreateDIB(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // The resolution passed on comes from the library-wide defaults, not from this bitmap.
  return _CopyBitmaptoDIBEx(this, x1, y1, x2, y2, IEDefaultImageDpiX, IEDefaultImageDpiY);
}

}  // namespace ie
