// Metafile import and merge, and the parameter-only read of a metafile.
#include "imaging/io/iometafile.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "imaging/io/formatregistry.h"
#include "imaging/io/ioentry_p.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/dibbitmap.h"
#include "imaging/model/libinit.h"
#include "platform/core/filestreams.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/metafile.h"

namespace ie {

void IEMetafileTargetSize(int64_t& W, int64_t& H, int32_t Width, int32_t Height, int64_t MaxSide) {
  if (Width >= 1 && Height >= 1) {
    W = Width;
    H = Height;
  } else if (Width < 0 && Height >= 1) {
    W = H != 0 ? W * Height / H : 0;
    H = Height;
  } else if (Height < 0 && Width >= 1) {
    H = W != 0 ? H * Width / W : 0;
    W = Width;
  }
  if (W > MaxSide || H > MaxSide) {
    if (W < H) {
      W = W * MaxSide / H;
      H = MaxSide;
    } else {
      H = H * MaxSide / W;
      W = MaxSide;
    }
  }
}

void IEReadMetafileParams(TStream* Stream, TIOParamsVals& Params) {
  TMetafile meta;
  meta.LoadFromStream(*Stream);
  Params.SetFileName("");
  Params.SetFileType(meta.Enhanced() ? ioEMF : ioWMF);
  Params.SetBitsPerSample(8);
  Params.SetSamplesPerPixel(3);
  Params.SetWidth(meta.Width());
  Params.SetHeight(meta.Height());
  Params.SetOriginalWidth(meta.Width());
  Params.SetOriginalHeight(meta.Height());
  Params.SetDpiX(IEDefaultImageDpiX);
  Params.SetDpiY(IEDefaultImageDpiY);
  Params.FreeColorMap();
}

void TRedarAzIO::ImportMetaFile(TMetafile* meta, int32_t Width, int32_t Height, bool WithAlpha) {
  SetAborting(false);
  if (!meta || meta->Width() == 0 || meta->Height() == 0) {
    SetAborting(true);
    return;
  }
  if (Width == 0 || Height == 0 || !PrepareBitmap()) return;
  fParams->ResetInfo();
  int64_t w = meta->Width(), h = meta->Height();
  IEMetafileTargetSize(w, h, Width, Height, std::max<int32_t>(1, IEMetafileMaxSide));
  // The picture's own size is what its header declares, whatever few
  // records it draws: without a size asked for, the raster stays within a
  // number of pixels in proportion to the file (32 Mi, and 16 Ki more for
  // each byte), the aspect kept. A size asked for is the caller's.
  if (Width < 0 && Height < 0 && w > 0 && h > 0) {
    const double budget = double(int64_t(32) << 20) + 16384.0 * double(meta->Bytes().size());
    if (double(w) * double(h) > budget) {
      const double f = std::sqrt(budget / (double(w) * double(h)));
      w = std::max<int64_t>(1, static_cast<int64_t>(double(w) * f));
      h = std::max<int64_t>(1, static_cast<int64_t>(double(h) * f));
    }
  }
  if (w <= 0 || h <= 0) {
    SetAborting(true);
    return;
  }
  meta->SetWidth(static_cast<int32_t>(w));
  meta->SetHeight(static_cast<int32_t>(h));
  const int32_t W = static_cast<int32_t>(w), H = static_cast<int32_t>(h);
  // The picture is drawn straight into the image where its rows are one
  // block in memory in the device-independent layout (bottom row first,
  // rows padded to 32 bits); elsewhere (a file-backed image) into a device
  // bitmap first and then copied.
  TIEDibbitmap dib;
  TBitmap direct;
  TBitmap* target = nullptr;
  if (fIEBitmap->Allocate(W, H, ie24RGB) && fIEBitmap->Location() == ieMemory &&
      fIEBitmap->RowLen() == BytesPerScanline(W, 24) &&
      static_cast<uint8_t*>(fIEBitmap->ScanLine(0)) ==
          static_cast<uint8_t*>(fIEBitmap->ScanLine(H - 1)) + fIEBitmap->RowLen() * (H - 1)) {
    fIEBitmap->RemoveAlphaChannel(false, static_cast<TColor>(0xFFFFFF));
    direct.AttachPixels(static_cast<uint8_t*>(fIEBitmap->ScanLine(H - 1)), W, H, pf24bit);
    target = &direct;
  } else {
    if (!dib.AllocateBits(static_cast<uint32_t>(w), static_cast<uint32_t>(h), 24)) {
      SetAborting(true);
      return;
    }
    target = dib.DIB();
  }
  fParams->SetFileName("");
  fParams->SetFileType(meta->Enhanced() ? ioEMF : ioWMF);
  fParams->SetBitsPerSample(8);
  fParams->SetSamplesPerPixel(3);
  fParams->SetWidth(W);
  fParams->SetHeight(H);
  fParams->SetOriginalWidth(W);
  fParams->SetOriginalHeight(H);
  fParams->SetDpiX(IEDefaultImageDpiX);
  fParams->SetDpiY(IEDefaultImageDpiY);
  fParams->FreeColorMap();
  UpdateViewDPI();
  const TRect all{0, 0, W, H};
  TCanvas* cv = target->Canvas();
  // The picture over a background colour.
  auto draw = [&](TColor Background) {
    cv->Brush()->SetStyle(bsSolid);
    cv->Brush()->SetColor(Background);
    cv->FillRect(all);
    cv->Draw(0, 0, meta);
    // A damaged record ends the picture: what was drawn stays, as a failure.
    return meta->LastDrawComplete();
  };
  // What the metafile leaves of a key colour is transparent: the alpha
  // channel comes from a drawing over it, made first where the picture is
  // drawn into the image itself.
  constexpr TColor kKey = 0x010203;  // red 3, green 2, blue 1
  auto alphaFromKey = [&] {
    TIEBitmap* alpha = fIEBitmap->AlphaChannel();
    for (int32_t y = 0; y < H; ++y) {
      const uint8_t* src = target->ScanLine(y);
      auto* dst = static_cast<uint8_t*>(alpha->GetScanLine(y));
      for (int32_t x = 0; x < W; ++x, src += 3) dst[x] = (src[0] == 1 && src[1] == 2 && src[2] == 3) ? 0 : 255;
    }
    alpha->SyncFull();
  };
  bool complete = true;
  if (target == &direct) {
    if (WithAlpha) {
      draw(kKey);
      alphaFromKey();
    }
    complete = draw(Background());
  } else {
    complete = draw(Background());
    fIEBitmap->CopyFromTDibBitmap(&dib);
    fIEBitmap->RemoveAlphaChannel(false, static_cast<TColor>(0xFFFFFF));
    if (WithAlpha) {
      draw(kKey);
      alphaFromKey();
    }
  }
  if (!complete) SetAborting(true);
  Update();
}

void TRedarAzIO::ImportMetafile(const std::string& FileName, int32_t Width, int32_t Height, bool WithAlpha) {
  if (TryAsync(ieImportMetaFile, [this, FileName, Width, Height, WithAlpha] {
        ImportMetafile(FileName, Width, Height, WithAlpha);
      }))
    return;
  Finishing(this, [&] {
    TMetafile meta;
    meta.LoadFromFile(FileName);
    ImportMetaFile(&meta, Width, Height, WithAlpha);
    fParams->SetFileName(FileName);
    return 0;
  });
}

void TRedarAzIO::ImportMetafile(TStream* Stream, int32_t Width, int32_t Height, bool WithAlpha) {
  Finishing(this, [&] {
    TMetafile meta;
    meta.LoadFromStream(*Stream);
    ImportMetaFile(&meta, Width, Height, WithAlpha);
    fParams->SetFileName("");
    return 0;
  });
}

void TRedarAzIO::MergeMetafile(const std::string& FileName, int32_t x, int32_t y, int32_t Width, int32_t Height) {
  SetAborting(false);
  if (Width == 0 || Height == 0 || !PrepareBitmap()) {
    DoFinishWork();
    return;
  }
  Finishing(this, [&] {
    TMetafile meta;
    meta.LoadFromFile(FileName);
    int64_t w = meta.Width(), h = meta.Height();
    IEMetafileTargetSize(w, h, Width, Height, 16000);
    if (w <= 0 || h <= 0) {
      SetAborting(true);
      return 0;
    }
    meta.SetWidth(static_cast<int32_t>(w));
    meta.SetHeight(static_cast<int32_t>(h));
    meta.SetTransparent(true);
    // The picture covers one pixel less than its size in each direction.
    if (w < 2 || h < 2) return 0;
    TIEDibbitmap dib;
    if (!dib.AllocateBits(static_cast<uint32_t>(w - 1), static_cast<uint32_t>(h - 1), 24)) {
      SetAborting(true);
      return 0;
    }
    fIEBitmap->CopyToTDibBitmap(&dib, x, y, static_cast<int32_t>(w - 1), static_cast<int32_t>(h - 1));
    dib.HDC()->Draw(0, 0, &meta);
    if (!meta.LastDrawComplete()) SetAborting(true);
    fIEBitmap->MergeFromTDibBitmap(&dib, x, y);
    Update();
    return 0;
  });
}

}  // namespace ie
