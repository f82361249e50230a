// TRedarAzView operations on the pixels of the current bitmap through the
// selection mask or the alpha channel, and copies of the selection out to
// other bitmaps and views.
#include <algorithm>

#include "imaging/routines/bitmapcopy.h"
#include "imaging/views/redarazview.h"
#include "platform/services/extctrls.h"

namespace ie {

// An empty selection mask stands for the whole image, so the alpha channel is then filled in one
// call; otherwise only pixels with a nonzero mask value inside the mask's box are written.
void TRedarAzView::SetSelectedAreaAlpha(int32_t Alpha) {
  TIEBitmap* a = fIEBitmap->AlphaChannel();
  // Only the low eight bits are kept: 300 stores 44 and -1 stores 255.
  const uint8_t v = static_cast<uint8_t>(Alpha & 255);
  TIEMask* m = fSelectionMask.get();
  if (m->IsEmpty()) {
    a->Fill(v);
  } else {
    // X2 and Y2 are inclusive, so the limit is the last column or row: on an alpha bitmap 100 wide
    // x stops at 99 even when the mask box reaches further.
    const int32_t x2 = std::min(m->X2(), a->Width() - 1), y2 = std::min(m->Y2(), a->Height() - 1);
    for (int32_t y = m->Y1(); y <= y2; ++y)
      for (int32_t x = m->X1(); x <= x2; ++x)
        if (m->GetPixel(x, y) != 0) a->SetPixels_ie8(x, y, v);
    a->SetFull(false);
  }
  Update();
}

// Unlike SetSelectedAreaAlpha, an empty mask here changes no pixel. The 24-bit setter is used
// directly, so other pixel formats are turned away first.
void TRedarAzView::SetSelectedPixelsColor(TRGB color) {
  if (fIEBitmap->PixelFormat() != ie24RGB) return;
  TIEMask* m = fSelectionMask.get();
  if (!m->IsEmpty()) {
    const int32_t x2 = std::min(m->X2(), fIEBitmap->Width() - 1), y2 = std::min(m->Y2(), fIEBitmap->Height() - 1);
    for (int32_t y = m->Y1(); y <= y2; ++y)
      for (int32_t x = m->X1(); x <= x2; ++x)
        if (m->IsPointInside(x, y)) fIEBitmap->SetPixels_ie24RGB(x, y, color);
  }
  Update();
}

// Both bounds are inclusive and the selection plays no part: 0 to 0 recolours just the pixels
// whose alpha is 0, and a minimum above the maximum matches nothing.
void TRedarAzView::SetAlphaRangePixelsColor(int32_t alphaMin, int32_t alphaMax, TRGB color) {
  if (fIEBitmap->PixelFormat() != ie24RGB || !fIEBitmap->HasAlphaChannel()) return;
  TIEBitmap* a = fIEBitmap->AlphaChannel();
  const int32_t W = std::min(fIEBitmap->Width(), a->Width()), H = std::min(fIEBitmap->Height(), a->Height());
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const int32_t v = a->GetPixels_ie8(x, y);
      if (v >= alphaMin && v <= alphaMax) fIEBitmap->SetPixels_ie24RGB(x, y, color);
    }
  Update();
}

void TRedarAzView::CopyToBitmapWithAlpha(TBitmap* Dest, int32_t DestX, int32_t DestY) {
  RefuseInBackgroundWork("CopyToBitmapWithAlpha");
  Dest->SetPixelFormat(pf24bit);
  if (!fIEBitmap->HasAlphaChannel()) return;
  const int32_t W = fIEBitmap->Width(), H = fIEBitmap->Height();
  // Target size and source size are both W by H, so the pixels are drawn one to one and no
  // resampling filter is needed.
  fIEBitmap->RenderToTBitmapEx(Dest, DestX, DestY, W, H, 0, 0, W, H, 255, rfNone, ielNormal);
}

void TRedarAzView::InvertSelection() {
  fSelectionMask->SyncFull();
  // The inverse of a full mask selects nothing, so that case ends as a plain deselect. The flag is
  // synchronised first because this test depends on it.
  if (fSelectionMask->Full()) {
    DeSelect();
    return;
  }
  // The old outline points do not describe the inverted area, so they are dropped and the mask
  // alone carries the selection.
  PolyClear(SelectionPolygon());
  SelectionPolygon()->Enabled = true;
  fSelectionMask->Negative(SelectionIntensity());
  fSel = !fSelectionMask->IsEmpty();
  fDBToDraw = true;
  RepaintOutlines();
}

void TRedarAzView::CopySelectionToIEBitmap(TIEBitmap* DestBitmap, bool FillBackground) {
  // A rectangle drag, move or grip resize still in progress is ended before the mask is read for
  // the copy.
  if (fRectSelecting || fRectMoving || fGripResizing != ieNone) {
    fSelectionMask->Empty();
    EndSelect();
  }
  if (FillBackground) {
    fIEBitmap->CopyWithMask1(DestBitmap, fSelectionMask.get(), Background());
  } else {
    fIEBitmap->CopyWithMask1(DestBitmap, fSelectionMask.get());
  }
}

void TRedarAzView::CopySelectionToBitmap(TBitmap* DestBitmap) {
  if (DestBitmap->PixelFormat() != pf1bit) DestBitmap->SetPixelFormat(pf24bit);
  // The wrapper presents DestBitmap as a TIEBitmap, so the masked copy is shared with
  // CopySelectionToIEBitmap.
  TIEBitmap wrapper;
  wrapper.EncapsulateTBitmap(DestBitmap, false);
  CopySelectionToIEBitmap(&wrapper, true);
}

void TRedarAzView::AssignSelTo(TPersistent* Dest) {
  if (auto* view = dynamic_cast<TRedarAzView*>(Dest)) {
    if (fSelectionMask->IsEmpty()) {
      view->IEBitmap()->Assign(fIEBitmap);
    } else {
      CopySelectionToIEBitmap(view->IEBitmap(), true);
    }
    view->SetBackground(Background());
    view->SetDPI(DpiX(), DpiY());
    view->Update();
    view->ImageChange();
    return;
  }
  TBitmap* target = nullptr;
  if (auto* image = dynamic_cast<TImage*>(Dest)) {
    target = image->Picture()->Bitmap();
  } else {
    target = dynamic_cast<TBitmap*>(Dest);
  }
  // A Dest that is neither a view, a TImage nor a TBitmap is left alone without an error.
  if (!target) return;
  if (fSelectionMask->IsEmpty()) {
    // The whole image: the platform bitmap when the image lives in one,
    // else a converted copy.
    if (fIEBitmap->Location() == ieTBitmap) {
      IECopyTBitmap(fIEBitmap->VclBitmap(), target);
    } else {
      TIEBitmap copy;
      copy.Assign(fIEBitmap);
      IECopyTBitmap(copy.VclBitmap(), target);
    }
  } else {
    CopySelectionToBitmap(target);
  }
  target->SetModified(true);
}

// Update is needed here because the view's own image is the target; CopyToPolygon only reads it
// and does without.
void TRedarAzView::CopyFromPolygon(TBitmap* Source, const TPoint* Points, int32_t Count, TPoint DestPoint) {
  IECopyFromPolygonRgn(Source, Points, Count, fIEBitmap->VclBitmap(), DestPoint);
  Update();
}

void TRedarAzView::CopyToPolygon(TBitmap* Dest, const TPoint* Points, int32_t Count, TPoint SourcePoint) {
  IECopyToPolygonRgn(fIEBitmap->VclBitmap(), Points, Count, SourcePoint, Dest);
}

}  // namespace ie
