// TRedarAzMView: the images' pixels. Storing (reduced to a thumbnail when the
// grid stores thumbnails), loans of the stored bitmaps, the on-demand load
// and the display cache.
#include <algorithm>

#include "imaging/model/geometry.h"
#include "imaging/routines/resample.h"
#include "imaging/views/imagegrid.h"

namespace ie {

// ---------------------------------------------------------------------------
// Loans

TRedarAzMView::TLoan* TRedarAzMView::FindLoan(TIEMRedarAztry* rec, void* image) {
  // A loan matches only if record, image and store all agree. A loan of a picture the record has
  // since replaced, or one taken from another image list, is not found here.
  for (TLoan& l : fLoans)
    if (l.rec == rec && l.image == image && l.store == fImageList.get()) return &l;
  return nullptr;
}

// Only the record's present image counts. An older image of the same record that is still lent out
// gives false.
bool TRedarAzMView::IsOnLoan(TIEMRedarAztry* rec) {
  return rec->StoreImage != nullptr && FindLoan(rec, rec->StoreImage) != nullptr;
}

int32_t TRedarAzMView::LoanCount() const {
  int32_t n = 0;
  // Borrowings are added up, not loan entries: one image lent twice and another lent once are two
  // entries but give 3.
  for (const TLoan& l : fLoans) n += l.count;
  return n;
}

void TRedarAzMView::DropStoredImage(TIEMRedarAztry* rec) {
  if (rec == nullptr || rec->StoreImage == nullptr) return;
  TCriticalSectionGuard lock(fThreadCS);
  // A loaned image stays in the store, so the borrower keeps a valid
  // bitmap; it leaves the store when the loan ends.
  if (FindLoan(rec, rec->StoreImage) == nullptr) fImageList->Delete(rec->StoreImage);
  // The pointer is cleared in both cases. A loan whose image no longer equals StoreImage is how
  // the release methods know that they must delete the image at the last return.
  rec->StoreImage = nullptr;
}

void TRedarAzMView::DropCacheImage(TIEMRedarAztry* rec) {
  if (rec == nullptr || rec->CacheImage == nullptr) return;
  TCriticalSectionGuard lock(fThreadCS);
  fCacheList->Delete(rec->CacheImage);
  rec->CacheImage = nullptr;
}

void TRedarAzMView::DropAllCacheImages() {
  // DropCacheImage takes the same lock again for each record, so this code relies on the critical
  // section letting its owning thread enter more than once.
  TCriticalSectionGuard lock(fThreadCS);
  for (auto& r : fImageInfo) DropCacheImage(r.get());
}

void TRedarAzMView::ClearImageCache(int32_t idx) { DropCacheImage(Entry(idx)); }

// Gives back the single borrowing that GetIEBitmap holds for the selected image. Other borrowers
// of the same image keep theirs, because only the count goes down.
void TRedarAzMView::ReleaseSelectedBitmap() {
  if (fSelectedBitmap == nullptr) return;
  TCriticalSectionGuard lock(fThreadCS);
  for (auto it = fLoans.begin(); it != fLoans.end(); ++it) {
    if (it->bitmap != fSelectedBitmap) continue;
    // False when the loan has no record any more, or when the record has moved to another image or
    // store. Edits are then not saved, as the image no longer belongs to the grid's content.
    const bool current = it->rec != nullptr && it->image == it->rec->StoreImage && it->store == fImageList.get();
    it->store->ReleaseBitmap(it->bitmap, current);
    if (--it->count == 0) {
      // DropStoredImage left this replaced image in its store for the borrower, so the last return
      // has to delete it.
      if (!current) it->store->Delete(it->image);
      if (it->rec != nullptr) DropCacheImage(it->rec);
      // Erasing invalidates the iterator, so the loop has to be left straight afterwards, as the
      // break below does.
      fLoans.erase(it);
    }
    break;
  }
  fSelectedBitmap = nullptr;
}

// Borrows the stored bitmap, loading it first if needed. Each call that returns a bitmap adds one
// to the loan's count and needs one matching ReleaseBitmap; null means that no loan was made.
TIEBitmap* TRedarAzMView::GetTIEBitmap(int32_t idx) {
  TCriticalSectionGuard lock(fThreadCS);
  TIEMRedarAztry* rec = Entry(idx);
  if (rec == nullptr) return nullptr;
  EnsureLoaded(idx);
  rec = Entry(idx);  // a failed load may have removed images
  if (rec == nullptr || rec->StoreImage == nullptr) return nullptr;
  TIEBitmap* b = fImageList->GetBitmap(rec->StoreImage);
  if (b == nullptr) return nullptr;
  if (TLoan* l = FindLoan(rec, rec->StoreImage))
    ++l->count;
  else
    fLoans.push_back(TLoan{fImageList.get(), rec->StoreImage, b, rec, 1});
  return b;
}

TBitmap* TRedarAzMView::GetBitmap(int32_t idx) {
  TIEBitmap* b = GetTIEBitmap(idx);
  return b != nullptr ? b->VclBitmap() : nullptr;
}

// Ends one borrowing made by GetTIEBitmap or GetBitmap. saveChanges has an effect only while the
// lent image is still the record's current one.
void TRedarAzMView::ReleaseBitmap(int32_t idx, bool saveChanges) {
  TCriticalSectionGuard lock(fThreadCS);
  TIEMRedarAztry* rec = Entry(idx);
  if (rec == nullptr) return;
  // The record's current image first, then one it had while on loan.
  auto it = std::find_if(fLoans.begin(), fLoans.end(), [&](const TLoan& l) {
    return l.rec == rec && l.image == rec->StoreImage && l.store == fImageList.get();
  });
  // Example: image A is borrowed and the record then gets image B. No loan exists for B, so the
  // loan of A is found here; its count falls from 1 to 0 and A is deleted from its store.
  if (it == fLoans.end())
    it = std::find_if(fLoans.begin(), fLoans.end(), [&](const TLoan& l) { return l.rec == rec; });
  if (it != fLoans.end()) {
    const bool current = it->image == rec->StoreImage && it->store == fImageList.get();
    // The last borrowing of the selected bitmap is about to end. Without this reset GetIEBitmap
    // would go on returning a bitmap that is no longer on loan.
    if (it->bitmap == fSelectedBitmap && it->count == 1) fSelectedBitmap = nullptr;
    it->store->ReleaseBitmap(it->bitmap, saveChanges && current);
    if (--it->count == 0) {
      if (!current) it->store->Delete(it->image);
      fLoans.erase(it);
    }
  }
  // This happens even if no loan was found, so the next paint does not show a cached picture made
  // before the borrower's edits.
  DropCacheImage(rec);
}

// Copies without making a loan, so nothing has to be released. The target is left as it was when
// the index has no record or no image could be loaded.
void TRedarAzMView::CopyToIEBitmap(int32_t idx, TIEBitmap* bmp) {
  if (bmp == nullptr) return;
  TCriticalSectionGuard lock(fThreadCS);
  EnsureLoaded(idx);
  TIEMRedarAztry* rec = Entry(idx);
  if (rec != nullptr && rec->StoreImage != nullptr) fImageList->CopyToIEBitmap(rec->StoreImage, bmp);
}

TBitmap* TRedarAzMView::GetBitmap() {
  TIEBitmap* b = GetIEBitmap();
  return b != nullptr ? b->VclBitmap() : nullptr;
}

TIEBitmap* TRedarAzMView::GetIEBitmap() {
  if (fSelectedImage < 0) return nullptr;
  // The borrowed bitmap is remembered, so repeated calls take one loan in total, which
  // ReleaseSelectedBitmap ends.
  if (fSelectedBitmap == nullptr) fSelectedBitmap = GetTIEBitmap(fSelectedImage);
  return fSelectedBitmap;
}

// ---------------------------------------------------------------------------
// Loading on demand

bool TRedarAzMView::CanReload(TIEMRedarAztry* rec) const {
  // An image can be fetched again through its ID, if a request handler is set, or through its
  // name. Other images exist only in the store and must not be evicted.
  return (rec->ID >= 0 && (OnImageIDRequest || OnImageIDRequestEx)) || rec->HasName;
}

void TRedarAzMView::EnsureLoaded(int32_t idx) {
  TIEMRedarAztry* rec = Entry(idx);
  // A record with a load error is tried again even if it has a stored image.
  if (rec != nullptr && (rec->StoreImage == nullptr || !rec->LoadError.empty())) LoadImageNow(idx);
}

// ---------------------------------------------------------------------------
// Storing

void* TRedarAzMView::StoreBitmap(TIEBaseBitmap* src) {
  void* image = fImageList->AddIEBitmap(src);
  if (image != nullptr) {
    fImageList->SetImageOriginalWidth(image, src->Width());
    fImageList->SetImageOriginalHeight(image, src->Height());
  }
  return image;
}

void TRedarAzMView::ReplaceStoredImage(int32_t idx, TIEMRedarAztry* rec, void* image) {
  // The source may be the record's own bitmap on loan (the selected
  // image's): the new image is stored first, then the loan ends and the old
  // image goes.
  if (idx == fSelectedImage) ReleaseSelectedBitmap();
  DropStoredImage(rec);
  DropCacheImage(rec);
  // The image may be null when storing failed. The record is then empty, and EnsureLoaded tries to
  // load it at the next access.
  rec->StoreImage = image;
  rec->LoadError.clear();
}

void* TRedarAzMView::StoreThumbnailOf(TIEBaseBitmap* srcImage) {
  const int32_t sw = srcImage->Width(), sh = srcImage->Height();
  const bool fits = sw <= fThumbWidth && sh <= fThumbHeight;
  // Full-size grids keep the source as it is, and so do thumbnail grids for small sources unless
  // fEnableResamplingOnMinor is set. With 100 x 100 cells and that flag off, a 50 x 40 source is
  // stored unchanged.
  bool reduce = !(fStoreType == ietNormal || (!fEnableResamplingOnMinor && fits));
  int32_t tw = fThumbWidth, th = fThumbHeight;
  if (reduce) {
    // A source without width or height cannot be fitted, so the target keeps the full cell size
    // set above.
    if (sw != 0 && sh != 0) IEFitSize(sw, sh, fThumbWidth, fThumbHeight, tw, th);
    reduce = !(tw == sw && th == sh);
  }
  if (!reduce) return StoreBitmap(srcImage);
  auto* src = dynamic_cast<TIEBitmap*>(srcImage);
  const bool alpha = src != nullptr && src->HasAlphaChannel();
  // Filtering mixes neighbouring pixels, so colours hidden under transparent pixels would show at
  // the visible edges. The fill is made in the source bitmap itself.
  if (alpha) IEFillTransparentPixels(src, TRGB{128, 128, 128});
  TIEBitmap target(tw, th, ie24RGB);
  const TIEPixelFormat pf = srcImage->PixelFormat();
  if (pf == ie1g) {
    IEProject1BitToGray(srcImage, 0, 0, sw - 1, sh - 1, &target);
  } else if (pf == ie24RGB) {
    if (ThumbnailResampleFilter == rfNone)
      IEStretchNearest(srcImage, &target);
    else
      IEResampleFiltered(srcImage, &target, alpha ? src->AlphaChannel() : nullptr, ThumbnailResampleFilter);
  } else {
    // Formats other than ie1g and ie24RGB are kept, so the target is allocated again in the
    // source's format and pixels are picked, not blended.
    target.Allocate(tw, th, pf);
    IEStretchNearest(srcImage, &target);
  }
  if (alpha) {
    TIEBitmap* sa = src->AlphaChannel();
    TIEBitmap* ta = target.AlphaChannel();
    // The alpha channel is smoothed with rfFastLinear even when no filter is chosen for the
    // colours.
    IEResample8Bit(sa, ta, ThumbnailResampleFilter == rfNone ? rfFastLinear : ThumbnailResampleFilter);
    ta->SetFull(sa->Full());
  }
  void* image = fImageList->AddIEBitmap(&target);
  if (image != nullptr) {
    // The size recorded is the source's, not the thumbnail's, so the real dimensions remain known
    // after the reduction.
    fImageList->SetImageOriginalWidth(image, sw);
    fImageList->SetImageOriginalHeight(image, sh);
  }
  return image;
}

void TRedarAzMView::SetIEBitmapEx(int32_t idx, TIEBaseBitmap* srcImage) {
  if (srcImage == nullptr) return;
  // Loaders and synchronous loads may store into the same record: storing
  // always holds the grid's lock.
  TCriticalSectionGuard lock(fThreadCS);
  if (TIEMRedarAztry* rec = Entry(idx)) ReplaceStoredImage(idx, rec, StoreThumbnailOf(srcImage));
  if (idx == fSelectedImage) {
    ReleaseSelectedBitmap();
    CallBitmapChangeEvents();
  }
}

// Takes over an image that is already in fImageList: it goes to the record, or is deleted if the
// index has no record. A null image changes nothing.
void TRedarAzMView::SetStoredImage(int32_t idx, void* Image) {
  if (Image == nullptr) return;
  TCriticalSectionGuard lock(fThreadCS);
  if (TIEMRedarAztry* rec = Entry(idx))
    ReplaceStoredImage(idx, rec, Image);
  else
    fImageList->Delete(Image);
  if (idx == fSelectedImage) {
    ReleaseSelectedBitmap();
    CallBitmapChangeEvents();
  }
}

void TRedarAzMView::SetIEBitmap(int32_t idx, TIEBaseBitmap* srcImage) {
  if (srcImage == nullptr) return;
  SetIEBitmapEx(idx, srcImage);
  ClearImageCache(idx);
  Update();
}

void TRedarAzMView::SetImageEx(int32_t idx, TBitmap* srcImage) {
  if (srcImage == nullptr) return;
  TIEBitmap wrap;
  wrap.EncapsulateTBitmap(srcImage, false);
  SetIEBitmapEx(idx, &wrap);
}

void TRedarAzMView::SetImage(int32_t idx, TBitmap* srcImage) {
  if (srcImage == nullptr) return;
  SetImageEx(idx, srcImage);
  ClearImageCache(idx);
  Update();
}

void TRedarAzMView::SetImage(int32_t idx, int32_t width, int32_t height, TIEPixelFormat PixelFormat) {
  TIEBitmap b(width, height, PixelFormat);
  SetIEBitmap(idx, &b);
}

void TRedarAzMView::SetImageRect(int32_t idx, TBitmap* srcImage, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (idx >= ImageCount() || srcImage == nullptr) return;
  TIEMRedarAztry* rec = Entry(idx);
  if (rec == nullptr) return;
  const int32_t mw = srcImage->Width() - 1, mh = srcImage->Height() - 1;
  x1 = std::min(x1, mw);
  x2 = std::min(x2, mw);
  y1 = std::min(y1, mh);
  y2 = std::min(y2, mh);
  {
    TCriticalSectionGuard lock(fThreadCS);
    // Both corners are inclusive, so x1 = 10 and x2 = 19 give a width of 10. The part is stored at
    // its own size, without the reduction that SetIEBitmapEx makes.
    void* image = fImageList->AddBitmapRect(srcImage, x1, y1, x2 - x1 + 1, y2 - y1 + 1);
    if (image != nullptr) {
      fImageList->SetImageOriginalWidth(image, srcImage->Width());
      fImageList->SetImageOriginalHeight(image, srcImage->Height());
    }
    ReplaceStoredImage(idx, rec, image);
  }
  if (idx == fSelectedImage) CallBitmapChangeEvents();
  ClearImageCache(idx);
  Update();
}

void TRedarAzMView::SetImageRect(int32_t idx, TIEBitmap* srcImage, int32_t x1, int32_t y1, int32_t x2,
                                 int32_t y2) {
  if (srcImage == nullptr) return;
  // The inclusive rectangle, clipped to the source.
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, srcImage->Width() - 1);
  y2 = std::min(y2, srcImage->Height() - 1);
  const int32_t w = x2 - x1 + 1, h = y2 - y1 + 1;
  // Example: in a source 100 wide, columns 90 to 119 are cut to 90 to 99, so w is 10. A rectangle
  // wholly outside gives w or h of 0 or less, and the record keeps its image.
  if (w <= 0 || h <= 0) return;
  TIEBitmap part(w, h, srcImage->PixelFormat());
  if (srcImage->PixelFormat() == ie8p) srcImage->CopyPaletteTo(&part);
  srcImage->CopyRectTo(&part, x1, y1, 0, 0, w, h);
  if (srcImage->HasAlphaChannel()) {
    srcImage->AlphaChannel()->CopyRectTo(part.AlphaChannel(), x1, y1, 0, 0, w, h);
    part.AlphaChannel()->SyncFull();
  }
  SetIEBitmap(idx, &part);
}

// Cuts the source row by row and appends one image per cell. A 250 x 100 source with 100 x 100
// cells gives three images, the last 50 wide, because SetImageRect clips it. A maxCount of 0 or
// less sets no limit.
int32_t TRedarAzMView::AppendSplit(TIEBitmap* SourceGrid, int32_t cellWidth, int32_t cellHeight, int32_t maxCount) {
  if (SourceGrid == nullptr || cellWidth < 1 || cellHeight < 1) return 0;
  int32_t n = 0;
  for (int32_t y = 0; y < SourceGrid->Height(); y += cellHeight)
    for (int32_t x = 0; x < SourceGrid->Width(); x += cellWidth) {
      if (maxCount > 0 && n >= maxCount) return n;
      const int32_t idx = AppendImage();
      SetImageRect(idx, SourceGrid, x, y, x + cellWidth - 1, y + cellHeight - 1);
      ++n;
    }
  return n;
}

void TRedarAzMView::PrepareSpaceFor(int32_t Width, int32_t Height, int32_t Bitcount, int32_t ImageCount) {
  TCriticalSectionGuard lock(fThreadCS);
  fImageList->PrepareSpaceFor(Width, Height, Bitcount, ImageCount);
}

void TRedarAzMView::UpdateImage(int32_t idx) {
  if (Entry(idx) == nullptr) return;
  ClearImageCache(idx);
  Update();
  if (HandleAllocated()) {
    // Update has just marked the whole window for painting. This cancels that, so that only the
    // cell's rectangle below is painted; its position is read after Update because the layout may
    // have changed.
    ValidateRect(nullptr);
    const TRect r{fImageInfo[static_cast<size_t>(idx)]->X - fViewX, fImageInfo[static_cast<size_t>(idx)]->Y - fViewY,
                  fImageInfo[static_cast<size_t>(idx)]->X - fViewX + fThumbWidth,
                  fImageInfo[static_cast<size_t>(idx)]->Y - fViewY + fThumbHeight};
    InvalidateRect(&r, false);
  }
  if (fAnimation) fAnimation->RestartAnimation();
}

void TRedarAzMView::ReloadImage(int32_t imageIndex) {
  TIEMRedarAztry* rec = Entry(imageIndex);
  if (rec == nullptr) return;
  // Pixels are dropped only if they can be fetched again. PaintPass then finds the image missing
  // and loads it once its cell is visible.
  if (CanReload(rec) && rec->StoreImage != nullptr) {
    TCriticalSectionGuard lock(fThreadCS);
    if (imageIndex == fSelectedImage) ReleaseSelectedBitmap();
    DropStoredImage(rec);
    DropCacheImage(rec);
  }
  Update();
}

}  // namespace ie
