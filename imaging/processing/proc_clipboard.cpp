// TRedarAzProc: clipboard exchange and selection editing.
//
// Clipboard data may come from any program, so every block is decoded into a
// bitmap of its own and checked before the undo step is taken or the working
// bitmap is touched: a block that does not decode pastes nothing.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "imaging/io/codechooks.h"
#include "imaging/io/ioparams.h"
#include "imaging/model/clipboardsession.h"
#include "imaging/model/fileutils.h"
#include "imaging/model/geometry.h"
#include "imaging/processing/proc.h"
#include "imaging/routines/convhelpers.h"
#include "imaging/routines/dib.h"
#include "imaging/routines/pixelhelpers.h"
#include "imaging/routines/resample.h"
#include "imaging/routines/selectionfill.h"
#include "imaging/views/redarazview.h"
#include "platform/core/streams.h"
#include "platform/services/clipboard.h"

namespace ie {

namespace {

TClipboardFormat RawFormat() {
  // Registered by the processing unit's start-up step; the same number either way.
  return IERawClipboardFormat != 0 ? IERawClipboardFormat : RegisterClipboardFormat("REDARAZ RAW FORMAT");
}

// The formats a paste reads, in order of preference.
enum class ClipSource { None, Raw, Png, Dib };

ClipSource FirstAvailable(bool WithPng) {
  if (IsClipboardFormatAvailable(RawFormat())) return ClipSource::Raw;
  if (WithPng && IEFindClipboardFormat("PNG") != 0) return ClipSource::Png;
  if (IsClipboardFormatAvailable(CF_DIB)) return ClipSource::Dib;
  return ClipSource::None;
}

// A raw block as a new bitmap; null for a block that describes no image this
// library can paste (a virtual image has no pixels to carry).
std::unique_ptr<TIEBitmap> DecodeRaw(const std::vector<uint8_t>& Data) {
  auto b = std::make_unique<TIEBitmap>();
  if (!b->LoadRAWFromBufferOrStream(Data.data(), static_cast<int64_t>(Data.size()), nullptr)) return nullptr;
  if (b->PixelFormat() == ieVirtual) return nullptr;
  if (b->PixelFormat() == ienull && !b->IsEmpty()) return nullptr;
  return b;
}

std::unique_ptr<TIEBitmap> DecodeDib(const std::vector<uint8_t>& Data) {
  auto b = std::make_unique<TIEBitmap>();
  if (IEDIBToBitmap(Data, b.get()) == 0) return nullptr;
  return b;
}

// A BMP file (image/bmp of another program): the packed DIB after the
// 14-byte file header, its rows where the header's offset points.
std::unique_ptr<TIEBitmap> DecodeBmpFile(const std::vector<uint8_t>& Data) {
  constexpr int64_t kFileHeader = 14;
  const auto size = static_cast<int64_t>(Data.size());
  if (size < kFileHeader || Data[0] != 'B' || Data[1] != 'M') return nullptr;
  const int64_t offBits = int64_t{Data[10]} | int64_t{Data[11]} << 8 | int64_t{Data[12]} << 16 | int64_t{Data[13]} << 24;
  if (offBits < kFileHeader || offBits > size) return nullptr;
  auto b = std::make_unique<TIEBitmap>();
  const uint8_t* dib = Data.data() + kFileHeader;
  if (IEDIBToBitmap(dib, size - kFileHeader, b.get(), Data.data() + offBits, size - offBits) == 0) return nullptr;
  return b;
}

// A PNG file image through the installed PNG reader. Raises ENotImplemented
// while none is installed; null when the reader refuses the data.
std::unique_ptr<TIEBitmap> DecodePng(const std::vector<uint8_t>& Data) {
  TMemoryStream stream;
  if (!Data.empty()) stream.WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
  stream.SetPosition(0);
  auto b = std::make_unique<TIEBitmap>();
  TIOParamsVals params;
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  try {
    IEFormatRead(ioPNG, &stream, b.get(), params, progress, false);
  } catch (const ENotImplemented&) {
    throw;
  } catch (const Exception&) {
    return nullptr;
  }
  if (aborting.load() || b->IsEmpty()) return nullptr;
  return b;
}

// The clipboard image of the given source, decoded and checked; null when
// the data is missing or malformed.
std::unique_ptr<TIEBitmap> ReadClip(ClipSource Source) {
  switch (Source) {
    case ClipSource::Raw: {
      const auto data = GetClipboardData(RawFormat());
      return data ? DecodeRaw(*data) : nullptr;
    }
    case ClipSource::Png: {
      const auto data = GetClipboardData(IEFindClipboardFormat("PNG"));
      return data ? DecodePng(*data) : nullptr;
    }
    case ClipSource::Dib: {
      if (const auto data = GetClipboardData(CF_DIB)) return DecodeDib(*data);
      // A platform that does not turn another program's BMP file into an
      // image still offers the file itself.
      const TClipboardFormat bmp = IEFindClipboardFormat("image/bmp");
      const auto file = bmp != 0 ? GetClipboardData(bmp) : std::nullopt;
      return file ? DecodeBmpFile(*file) : nullptr;
    }
    case ClipSource::None: break;
  }
  return nullptr;
}

// Brings a pasted bitmap to the working bitmap's pixel format: the copies
// through a mask and by rectangle move pixels between equal formats only. A
// paletted working bitmap keeps its palette: the pasted colours take their
// nearest entries in it. Runs before the undo step, so a conversion that is
// not available (it raises) leaves everything as it was.
void MatchFormat(TIEBitmap* Pasted, TIEBitmap* Work) {
  const TIEPixelFormat pf = Work->PixelFormat();
  if (Pasted->IsEmpty() || Work->IsEmpty()) return;
  if (pf != ie8p) {
    if (Pasted->PixelFormat() != pf) Pasted->SetPixelFormat(pf);
    return;
  }
  const TRGB* palette = Work->PaletteBuffer();
  const int32_t count = Work->PaletteLength();
  if (Pasted->PixelFormat() == ie8p && count == Pasted->PaletteLength() &&
      std::equal(palette, palette + count, Pasted->PaletteBuffer(),
                 [](const TRGB& a, const TRGB& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }))
    return;
  TIEBitmap mapped;
  mapped.SetLocation(ieMemory);
  if (!mapped.Allocate(Pasted->Width(), Pasted->Height(), ie8p)) return;
  Work->CopyPaletteTo(&mapped);
  for (int32_t y = 0; y < Pasted->Height(); ++y) {
    auto* row = static_cast<uint8_t*>(mapped.GetScanLine(y));
    for (int32_t x = 0; x < Pasted->Width(); ++x)
      row[x] = static_cast<uint8_t>(IENearestPaletteIndex(palette, count, Pasted->GetPixels(x, y)));
  }
  std::unique_ptr<TIEBitmap> alpha;
  if (Pasted->HasAlphaChannel()) {
    alpha = std::make_unique<TIEBitmap>();
    alpha->Assign(Pasted->AlphaChannelOpt());
  }
  Pasted->AssignImage(&mapped);
  if (alpha) Pasted->SetAlphaChannel(std::move(alpha));
}

// A 1-bit mask of the working bitmap's size selecting the box x1..x2 - 1,
// y1..y2 - 1 (clipped), for pastes whose selection has no mask of its own.
std::unique_ptr<TIEMask> BoxMask(int32_t W, int32_t H, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  auto m = std::make_unique<TIEMask>();
  m->AllocateBits(W, H, 1);
  x1 = std::max<int64_t>(x1, 0);
  y1 = std::max<int64_t>(y1, 0);
  x2 = std::min<int64_t>(x2, W);
  y2 = std::min<int64_t>(y2, H);
  for (int64_t y = y1; y < y2; ++y)
    for (int64_t x = x1; x < x2; ++x) m->SetPixel(static_cast<int32_t>(x), static_cast<int32_t>(y), 255);
  return m;
}

// Stretches Source (and its alpha channel) into a new bitmap of W x H in
// Source's format.
std::unique_ptr<TIEBitmap> StretchTo(TIEBitmap* Source, int32_t W, int32_t H) {
  auto t = std::make_unique<TIEBitmap>();
  if (!t->Allocate(W, H, Source->PixelFormat())) return nullptr;
  Source->CopyPaletteTo(t.get());
  IEStretchNearest(Source, t.get());
  if (TIEBitmap* sa = Source->AlphaChannelOpt()) {
    IEStretchNearest(sa, t->AlphaChannel());
    t->AlphaChannel()->SyncFull();
  }
  return t;
}

// The raw block of Bitmap; empty when the memory cannot be had.
std::vector<uint8_t> RawBlockOf(TIEBitmap* Bitmap) {
  try {
    std::vector<uint8_t> block(static_cast<size_t>(Bitmap->CalcRAWSize()));
    Bitmap->SaveRAWToBufferOrStream(block.data(), nullptr);
    return block;
  } catch (const std::bad_alloc&) {
    return {};
  } catch (const EOutOfMemory&) {
    return {};
  }
}

// Places the raw block; a block that cannot be made or placed is left out.
void PlaceRawBlock(TIEBitmap* Bitmap) {
  const std::vector<uint8_t> block = RawBlockOf(Bitmap);
  if (!block.empty()) SetClipboardData(RawFormat(), block);
}

}  // namespace

// --- Copy -----------------------------------------------------------------------

bool TRedarAzProc::CopyToClipboard(bool UseInternalFormat) {
  if (!PrepareWorkBitmap({})) return false;
  TIEClipboardSession session;
  if (!session) return false;
  EmptyClipboard();
  const std::vector<uint8_t> dib = _CopyBitmaptoDIBEx(fIEBitmap, 0, 0, 0, 0, GetDpiX(), GetDpiY());
  if (dib.empty() || !SetClipboardData(CF_DIB, dib)) return false;
  if (UseInternalFormat) PlaceRawBlock(fIEBitmap);
  return true;
}

bool TRedarAzProc::CopySelectionToClip(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIEMask* mask,
                                       bool UseInternalFormat) {
  TIEClipboardSession session;
  if (!session) return false;
  EmptyClipboard();
  const bool masked = mask && !mask->IsEmpty();
  // The masked copy fills the unselected pixels with a value of the image's
  // format: the colour, or its grey level or nearest palette entry.
  const auto background = static_cast<TColor>(IEBitmapValueOfColor(fIEBitmap, Background()));
  const std::vector<uint8_t> dib = masked
                                       ? IECopyMaskedToDIB(fIEBitmap, mask, background, GetDpiX(), GetDpiY())
                                       : _CopyBitmaptoDIBEx(fIEBitmap, x1, y1, x2, y2, GetDpiX(), GetDpiY());
  if (dib.empty() || !SetClipboardData(CF_DIB, dib)) return false;
  if (UseInternalFormat) {
    TIEBitmap part;
    if (masked) {
      fIEBitmap->CopyWithMask1(&part, mask);
      fIEBitmap->CopyPaletteTo(&part);
    } else if (part.Allocate(x2 - x1, y2 - y1, fIEBitmap->PixelFormat())) {
      fIEBitmap->CopyPaletteTo(&part);
      fIEBitmap->CopyRectTo(&part, x1, y1, 0, 0, x2 - x1, y2 - y1);
      if (TIEBitmap* a = fIEBitmap->AlphaChannelOpt()) {
        a->CopyRectTo(part.AlphaChannel(), x1, y1, 0, 0, x2 - x1, y2 - y1);
        part.AlphaChannel()->SetFull(a->Full());
      }
    }
    if (!part.IsEmpty()) PlaceRawBlock(&part);
  }
  return true;
}

bool TRedarAzProc::SelCopyToClip(bool UseInternalFormat) {
  if (!PrepareWorkBitmap({})) return false;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0, polyCount = 0;
  TPoint* poly = nullptr;
  TIEMask* mask = nullptr;
  if (!GetReSel(x1, y1, x2, y2, poly, polyCount, mask)) return CopyToClipboard(UseInternalFormat);
  return CopySelectionToClip(x1, y1, x2, y2, mask, UseInternalFormat);
}

bool TRedarAzProc::SelCutToClip(bool UseInternalFormat) {
  if (!PrepareWorkBitmap({})) return false;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0, polyCount = 0;
  TPoint* poly = nullptr;
  TIEMask* mask = nullptr;
  if (!GetReSel(x1, y1, x2, y2, poly, polyCount, mask)) return false;
  if (fAutoUndo) SaveUndoCaptioned("SelCutToClip", ieuImage);
  if (!CopySelectionToClip(x1, y1, x2, y2, mask, UseInternalFormat)) return false;
  if (mask && !mask->IsEmpty())
    IEFillMasked(fIEBitmap, mask, Background());
  else
    fIEBitmap->FillRect(x1, y1, x2 - 1, y2 - 1, IEBitmapValueOfColor(fIEBitmap, Background()));
  Update();
  return true;
}

// --- Paste ----------------------------------------------------------------------

bool TRedarAzProc::IsClipboardAvailable() {
  TIEClipboardSession session;
  if (!session) return false;
  return FirstAvailable(true) != ClipSource::None;
}

void TRedarAzProc::PasteFromClipboard() {
  if (!PrepareWorkBitmap({})) return;
  std::unique_ptr<TIEBitmap> image;
  {
    TIEClipboardSession session;
    if (!session) return;
    image = ReadClip(FirstAvailable(true));
  }
  if (!image) return;
  if (fAutoUndo) SaveUndoCaptioned("PasteFromClipboard", ieuImage);
  fIEBitmap->Assign(image.get());
  Update();
}

void TRedarAzProc::PointPasteFromClip(int32_t x1, int32_t y1, bool MergeAlpha) {
  if (!PrepareWorkBitmap({})) return;
  if (auto* view = dynamic_cast<TRedarAzView*>(fRedarAzView); view && view->SelectionBase() == iesbClientArea) {
    x1 = view->XScr2Bmp(x1);
    y1 = view->YScr2Bmp(y1);
  }
  ClipSource source = ClipSource::None;
  std::unique_ptr<TIEBitmap> image;
  {
    TIEClipboardSession session;
    if (!session) return;
    source = FirstAvailable(false);
    image = ReadClip(source);
  }
  if (!image) return;
  MatchFormat(image.get(), fIEBitmap);
  if (fAutoUndo)
    SaveUndoCaptioned("PointPasteFromClip " + std::to_string(x1) + ", " + std::to_string(y1), ieuImage);
  const int32_t W = fIEBitmap->Width(), H = fIEBitmap->Height();
  const int32_t pw = image->Width(), ph = image->Height();
  if (source == ClipSource::Raw) {
    if (pw > 0 && ph > 0 && W > 0 && H > 0) {
      // Corners past the image copy nothing; clamping keeps the box's
      // arithmetic inside 32 bits.
      const int64_t px = std::clamp<int64_t>(x1, -int64_t{pw}, W);
      const int64_t py = std::clamp<int64_t>(y1, -int64_t{ph}, H);
      TIEMask mask;
      mask.AllocateBits(W, H, 1);
      mask.Fill(255);
      mask.SetX1(static_cast<int32_t>(px));
      mask.SetY1(static_cast<int32_t>(py));
      mask.SetX2(static_cast<int32_t>(px + pw - 1));
      mask.SetY2(static_cast<int32_t>(py + ph - 1));
      if (MergeAlpha && image->HasAlphaChannel())
        mask.CombineWithAlpha(image->AlphaChannelOpt(), static_cast<int32_t>(px), static_cast<int32_t>(py), false);
      image->CopyWithMask2(fIEBitmap, &mask);
    }
  } else {
    image->CopyRectTo(fIEBitmap, 0, 0, x1, y1, pw, ph);
  }
  Update();
}

void TRedarAzProc::PasteIntoSelection(bool MergeAlpha, bool MaintainAspectRatio, bool Fitted) {
  if (!PrepareWorkBitmap({})) return;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0, polyCount = 0;
  TPoint* poly = nullptr;
  TIEMask* selMask = nullptr;
  if (!GetReSel(x1, y1, x2, y2, poly, polyCount, selMask)) {
    PasteFromClipboard();
    return;
  }
  ClipSource source = ClipSource::None;
  std::unique_ptr<TIEBitmap> image;
  {
    TIEClipboardSession session;
    if (!session) return;
    source = FirstAvailable(false);
    image = ReadClip(source);
  }
  if (!image) return;
  MatchFormat(image.get(), fIEBitmap);
  if (fAutoUndo) SaveUndoCaptioned(Fitted ? "SelPasteFromClip" : "SelPasteFromClipStretch", ieuImage);
  if (image->Width() == 0 || image->Height() == 0 || x2 <= x1 || y2 <= y1) return;
  if (Fitted && MaintainAspectRatio) {
    TSize fit{};
    IECalcFitSize(image->Width(), image->Height(), x2 - x1, y2 - y1, true, false, fit);
    if (fit.cx <= 0 || fit.cy <= 0) return;
    x2 = x1 + fit.cx;
    y2 = y1 + fit.cy;
  }
  std::unique_ptr<TIEBitmap> stretched = StretchTo(image.get(), x2 - x1, y2 - y1);
  if (!stretched) return;
  // The pixels go through a copy of the selection: the view's own selection
  // stays as the user made it (an undo of the paste restores only pixels).
  std::unique_ptr<TIEMask> mask;
  if (selMask && !selMask->IsEmpty()) {
    mask = std::make_unique<TIEMask>();
    mask->Assign(selMask);
  } else {
    mask = BoxMask(fIEBitmap->Width(), fIEBitmap->Height(), x1, y1, x2, y2);
    mask->SyncRect();
  }
  if (source == ClipSource::Raw) {
    if (MergeAlpha && stretched->HasAlphaChannel())
      mask->CombineWithAlpha(stretched->AlphaChannelOpt(), mask->X1(), mask->Y1(), false);
    stretched->CopyWithMask2(fIEBitmap, mask.get());
  } else if (Fitted) {
    mask->CopyIEBitmap(fIEBitmap, stretched.get(), false, true, false);
  } else {
    stretched->CopyRectTo(fIEBitmap, 0, 0, x1, y1, stretched->Width(), stretched->Height());
  }
  Update();
}

void TRedarAzProc::SelPasteFromClipStretch(bool MergeAlpha) { PasteIntoSelection(MergeAlpha, false, false); }

void TRedarAzProc::SelPasteFromClip(bool MergeAlpha, bool MaintainAspectRatio) {
  PasteIntoSelection(MergeAlpha, MaintainAspectRatio, true);
}

// --- Selection editing ------------------------------------------------------------

void TRedarAzProc::ClearSel() {
  if (!PrepareWorkBitmap({})) return;
  if (fAutoUndo) SaveUndoCaptioned("ClearSel", ieuImage);
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0, polyCount = 0;
  TPoint* poly = nullptr;
  TIEMask* mask = nullptr;
  GetReSel(x1, y1, x2, y2, poly, polyCount, mask);
  if (mask && !mask->IsEmpty()) IEFillMasked(fIEBitmap, mask, Background());
  Update();
  DoFinishWork();
}

void TRedarAzProc::CropSel(bool TransparencyOnly) {
  if (!PrepareWorkBitmap({})) return;
  if (fAutoUndo) SaveUndoCaptioned("CropSel", ieuImage);
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0, polyCount = 0;
  TPoint* poly = nullptr;
  TIEMask* mask = nullptr;
  const bool selected = GetReSel(x1, y1, x2, y2, poly, polyCount, mask);
  if (selected && mask && !mask->IsEmpty() && mask->Width() == fIEBitmap->Width() &&
      mask->Height() == fIEBitmap->Height()) {
    if (TransparencyOnly) {
      // The mask's values as an 8-bit alpha channel (a 1-bit mask gives 0 or 255).
      auto alpha = std::make_unique<TIEBitmap>();
      alpha->CopyFromTIEMask(mask);
      if (alpha->PixelFormat() == ie1g) alpha->SetPixelFormat(ie8g);
      if (alpha->PixelFormat() == ie8g) {
        fIEBitmap->AlphaChannel()->AssignImage(alpha.get());
        fIEBitmap->AlphaChannel()->SyncFull();
      }
    } else {
      auto crop = std::make_unique<TIEBitmap>();
      if (crop->Allocate(x2 - x1, y2 - y1, fIEBitmap->PixelFormat())) {
        fIEBitmap->CopyPaletteTo(crop.get());
        crop->Fill(IEBitmapValueOfColor(crop.get(), Background()));
        mask->CopyIEBitmap(crop.get(), fIEBitmap, true, false, true);
        fIEBitmap->Assign(crop.get());
        if (TIEBitmap* a = fIEBitmap->AlphaChannelOpt()) {
          a->SyncFull();
          if (a->Full()) fIEBitmap->RemoveAlphaChannel(false, clWhite);
        }
      }
    }
  }
  Update();
  DoFinishWork();
}

}  // namespace ie
