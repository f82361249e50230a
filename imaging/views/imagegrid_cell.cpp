// TRedarAzMView: the thumbnail cell painter (cell fill, the image from the
// display cache or reduced from the image store, borders, captions, bevels
// and the selection frame) and the caption object TIEMText.
#include <algorithm>
#include <cstdlib>

#include "imaging/model/drawhelpers.h"
#include "imaging/model/geometry.h"
#include "imaging/model/iecanvas.h"
#include "imaging/routines/canvasops.h"
#include "imaging/routines/resample.h"
#include "imaging/routines/shadows.h"
#include "imaging/views/drawbackground.h"
#include "imaging/views/imagegrid.h"
#include "platform/core/sysutils.h"

namespace ie {

// ---------------------------------------------------------------------------
// Captions

TIEMText::TIEMText(TComponent* Owner, TIEMTextPos Position)
    : fFont(std::make_unique<TFont>()), fOwner(Owner), fPosition(Position) {
  // Only a grid as owner supplies the background colour and the default font for the position.
  // With any other owner, or none, the caption keeps its newly made font.
  if (auto* grid = dynamic_cast<TRedarAzMView*>(Owner)) {
    Background = grid->Background();
    TFont* f = Position == iemtpTop      ? grid->DefaultTopTextFont()
               : Position == iemtpBottom ? grid->DefaultBottomTextFont()
                                         : grid->DefaultInfoTextFont();
    if (f != nullptr) fFont->Assign(f);
  }
}

TIEMText::~TIEMText() = default;

// Storing a top or bottom caption can also raise the grid's shared gap, so the text height taken
// from the layout fits the tallest caption seen so far. The gap is only ever raised here: a
// shorter or empty caption does not lower it again. Info captions are left out because DrawCell
// measures their height cell by cell. Without a parent window nothing is measured and just the
// text is stored.
void TIEMText::SetCaption(const std::string& Value) {
  auto* grid = dynamic_cast<TRedarAzMView*>(fOwner);
  if (grid != nullptr && grid->HasParentWindow() && fPosition != iemtpInfo) {
    TCanvas* c = grid->Canvas();
    c->SetFont(fFont.get());
    const int32_t t = IETextHeightW(c, Value);
    if (fPosition == iemtpTop) {
      if (grid->fUpperGap < t + 2) grid->fUpperGap = t + 2;
    } else if (grid->fBottomGap < t + 2) {
      // With a text height of 13, a bottom gap of 10 becomes 17 under iemsACD and 15 under the
      // other styles.
      grid->fBottomGap = grid->fStyle == iemsACD ? t + 4 : t + 2;
    }
  }
  fCaption = Value;
}

namespace {

// Byte offsets of the code points of a UTF-8 text, and its byte length last.
std::vector<size_t> CodePointStarts(const std::string& s) {
  std::vector<size_t> starts;
  // Bytes of the form 10xxxxxx continue a code point, so they start nothing. For "aé" (bytes 61 C3
  // A9) the result is 0, 1 and the closing length 3.
  for (size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
  // The closing entry makes the code point count size() - 1, also for an empty text, which gives
  // just {0} and a count of 0.
  starts.push_back(s.size());
  return starts;
}

}  // namespace

// Drops one code point per pass and measures again with the dots included, until the text fits.
// Side names the end that is kept: iemtsLeft turns "abcde" into "abcd...", "abc..." and so on,
// while the other side gives "...bcde", "...cde". The canvas must already carry the caption's
// font, since the widths come from it.
std::string IEMTruncateCaption(TCanvas* Canvas, const std::string& Text, int32_t MaxWidth, TIEMTruncSide Side) {
  const std::vector<size_t> cp = CodePointStarts(Text);
  const int32_t n = static_cast<int32_t>(cp.size()) - 1;
  std::string shown = Text;
  int32_t kept = n;
  // Shortening stops once a single code point is left, so the result can still be wider than
  // MaxWidth. A text of one code point comes back whole and without dots, however narrow the
  // space.
  for (int32_t k = 1; Canvas->TextWidth(shown) > MaxWidth && kept >= 2; ++k) {
    if (Side == iemtsLeft) {
      kept = n - k;
      if (kept <= 0) break;
      shown = Text.substr(0, cp[static_cast<size_t>(kept)]) + "...";
    } else {
      kept = n - (k - 1);
      if (kept <= 0) break;
      // The first pass (k = 1) only puts the dots before the whole text; characters start to go
      // from k = 2.
      shown = "..." + Text.substr(cp[static_cast<size_t>(k - 1)]);
    }
  }
  return shown;
}

// ---------------------------------------------------------------------------
// The cell painter

namespace {

// The pixels of one stored image for reading, without copying them: a
// bitmap over the store's mapped block, or the store's own bitmap while it is
// handed out (then shared and given back at the end).
class TStoredPixels {
 public:
  TStoredPixels(TIEVirtualImageList* list, void* image) : fList(list) {
    auto* info = static_cast<TIEVirtualImageInfo*>(image);
    // An image already handed out is shared through GetBitmap, and the destructor must pair that
    // with ReleaseBitmap.
    if (info->inUse) {
      fShared = list->GetBitmap(image);
      return;
    }
    void* bits = list->GetImageBits(image);
    // Leaving here keeps fShared null and fWrapped false, so Bitmap() returns null and DrawCell
    // treats the cell as having no image.
    if (bits == nullptr) return;
    const int32_t w = list->GetImageWidth(image), h = list->GetImageHeight(image);
    const TIEPixelFormat pf = list->GetImagePixelFormat(image);
    fWrap.EncapsulateMemory(bits, w, h, pf, false, ieboBOTTOMLEFT);
    // The pixels of an ie8p image are palette indices, so the wrapper needs all 256 entries before
    // its colours can be read.
    if (pf == ie8p) {
      const auto* pal = static_cast<const TRGB*>(list->GetImagePalette(image));
      for (int32_t i = 0; i < 256; ++i) fWrap.SetPalette(i, pal[i]);
    }
    if (void* alpha = list->GetAlphaBits(image)) {
      auto a = TIEBitmap::CreateAsAlphaChannel(w, h, ieMemory);
      a->EncapsulateMemory(alpha, w, h, ie8g, true, ieboBOTTOMLEFT);
      a->SetFull(false);
      fWrap.SetAlphaChannel(std::move(a));
    }
    fWrapped = true;
  }
  ~TStoredPixels() {
    // Only the shared bitmap is given back. The wrapper has nothing to release to the list.
    if (fShared != nullptr) fList->ReleaseBitmap(fShared, false);
  }
  // A copy would release the same shared bitmap a second time.
  TStoredPixels(const TStoredPixels&) = delete;
  TStoredPixels& operator=(const TStoredPixels&) = delete;
  // Null when the image could not be mapped.
  TIEBitmap* Bitmap() { return fShared != nullptr ? fShared : fWrapped ? &fWrap : nullptr; }

 private:
  TIEVirtualImageList* fList;
  TIEBitmap* fShared = nullptr;
  TIEBitmap fWrap;
  bool fWrapped = false;
};

}  // namespace

// Paints one cell from back to front while holding fThreadCS: preset frame, fill, image, borders,
// captions, bevels, hooks and selection. The area x0, y0, W, H starts as the whole cell and is
// narrowed first by the preset frame and then by OnBeforeImageDrawEx; each later step works in the
// narrowed area, so those two must stay ahead of the rest.
void TRedarAzMView::DrawCell(TIEBitmap* DestBitmap, TIEMRedarAztry* rec, int32_t idx, bool Selected) {
  TCriticalSectionGuard lock(fThreadCS);
  TBitmap* destVcl = DestBitmap->VclBitmap();
  if (destVcl == nullptr) return;
  TCanvas* canvas = destVcl->Canvas();
  // Cell positions are in grid content coordinates; taking off the scroll offset gives the place
  // in the destination. A cell at X 500 with fViewX 320 lands at 180.
  int32_t x0 = rec->X - fViewX, y0 = rec->Y - fViewY;
  int32_t W = fThumbWidth, H = fThumbHeight;
  // With text hidden, the gaps that SetCaption enlarged are not used and the image gets that room.
  const int32_t UG = fShowText ? fUpperGap : fSetUpperGap;
  const int32_t BG = fShowText ? fBottomGap : fSetBottomGap;

  // 1-3. Hooks and the preset frame.
  if (OnBeforeImageDraw) OnBeforeImageDraw(this, idx, x0, y0, canvas);
  const bool presetFrames = fThumbnailFrame && fThumbnailFrameSelected;
  if (presetFrames) {
    TIEBitmap* f = Selected ? fThumbnailFrameSelected.get() : fThumbnailFrame.get();
    f->StretchRectTo(DestBitmap, x0, y0, W, H, 0, 0, f->Width(), f->Height(), rfNone, 255);
    // The inner rectangle is in the frame's own pixels and is not scaled with the cell. It matches
    // because SetPresetThumbnailFrame sets the cell size to the frame's size.
    W = ThumbnailFrameRect.Width();
    H = ThumbnailFrameRect.Height();
    x0 += ThumbnailFrameRect.Left;
    y0 += ThumbnailFrameRect.Top;
  }
  if (OnBeforeImageDrawEx) {
    // The rectangle is relative to the area's corner. In a 100 x 80 area, a handler that leaves
    // {5, 5, 95, 75} gives W = 90, H = 70 and moves the origin by 5 both ways.
    TRect r{0, 0, W, H};
    OnBeforeImageDrawEx(this, idx, x0, y0, destVcl, r);
    W = r.Width();
    H = r.Height();
    x0 += r.Left;
    y0 += r.Top;
  }

  // 4. The info caption's height and the room left for the image.
  const bool showInfo = fShowText && !rec->InfoText->Caption().empty();
  int32_t IH = 0;
  if (showInfo) {
    canvas->SetFont(rec->InfoText->Font());
    IH = IETextHeightW(canvas, rec->InfoText->Caption());
  }
  // For H = 120, both gaps 15 and an info caption of 13, the image gets 77 rows. Large gaps can
  // make this zero or negative, which is why the fit below uses at least 1.
  const int32_t AH = H - BG - UG - IH;

  // 5. Cell fill.
  const TColor fill = Selected && fSelectionStyle == iessACD ? HighlightColor
                      : fDrawImageBackground                 ? rec->Background
                                                             : ThumbnailsBackground;
  // The fill must come before the image, which may be blended over it. FillRect takes inclusive
  // right and bottom edges, hence the - 1, while IEDrawBackground is given the edges one past the
  // end.
  if (fFillThumbnail && W > 0 && H > 0) {
    if (fThumbnailsBackgroundStyle == iebsSolid)
      DestBitmap->FillRect(x0, y0, x0 + W - 1, y0 + H - 1, static_cast<double>(ColorToRGB(fill)));
    else
      IEDrawBackground(ComponentState(), canvas, destVcl, fThumbnailsBackgroundStyle, fill, x0, y0, W, H, x0, y0,
                       x0 + W, y0 + H, fChessboardSize, fChessboardBrushStyle, fGradientEndColor, nullptr, iewoNormal);
  }

  // 6. The image.
  int32_t ix = 0, iy = 0, iw = 0, ih = 0;
  bool haveImage = false;
  // A cached picture is drawn at its own size without resampling. This branch leaves
  // rec->DrawnRect as it was, and the inner border below still reads it.
  if (rec->CacheImage != nullptr) {
    TStoredPixels pixels(fCacheList.get(), rec->CacheImage);
    if (TIEBitmap* cached = pixels.Bitmap()) {
      iw = cached->Width();
      ih = cached->Height();
      iy = y0 + UG + std::abs(AH - ih) / 2;
      ix = x0 + std::abs(W - iw) / 2;
      std::unique_ptr<void*[]> rows;
      std::unique_ptr<int32_t[]> xl, yl;
      cached->RenderToTIEBitmap(DestBitmap, rows, xl, yl, nullptr, ix, iy, iw, ih, 0, 0, iw, ih, true, false, 255,
                                rfNone, true, ielNormal);
      haveImage = true;
    }
  } else if (rec->StoreImage != nullptr) {
    const int32_t bw = fImageList->GetImageWidth(rec->StoreImage);
    const int32_t bh = fImageList->GetImageHeight(rec->StoreImage);
    iw = bw;
    ih = bh;
    // Images too large for the area are reduced; smaller ones keep their size unless
    // fEnableResamplingOnMinor asks for them to be fitted too.
    if (fEnableResamplingOnMinor || bw > W || bh > AH) IEFitSize(bw, bh, W, std::max(AH, 1), iw, ih);
    iy = y0 + UG + std::abs(AH - ih) / 2;
    ix = x0 + std::abs(W - iw) / 2;
    TStoredPixels pixels(fImageList.get(), rec->StoreImage);
    if (TIEBitmap* stored = pixels.Bitmap()) {
      // A one-bit target could not hold the intermediate tones that reduction produces, so such an
      // image is resampled into 24 bits with a linear filter.
      const bool oneBitReduced = stored->PixelFormat() == ie1g && (iw != bw || ih != bh);
      TIEBitmap T(iw, ih, oneBitReduced ? ie24RGB : stored->PixelFormat());
      if (stored->PixelFormat() == ie8p) stored->CopyPaletteTo(&T);
      IEResampleBitmap(stored, &T, oneBitReduced ? rfFastLinear : ThumbnailDisplayFilter);
      if (T.PixelFormat() != ie24RGB) T.SetPixelFormat(ie24RGB);
      if (ThumbsRounded > 0) {
        // ThumbsRounded is a divisor, so larger values give smaller corners: a 100 x 80 area with
        // 10 gives a radius of 8.
        const int32_t r = std::min(W, H) / ThumbsRounded;
        IEApplyRoundImage(&T, r, r);
      }
      // Kept relative to the image's corner. Without a shadow the picture fills the whole iw x ih
      // rectangle.
      rec->DrawnRect = TRect{0, 0, iw, ih};
      if (fSoftShadow->Enabled) {
        TIEBitmap S(&T);
        S.SetPixelFormat(ie24RGB);
        const TIEVSoftShadow& sh = *fSoftShadow;
        IEApplySoftShadow(&S, sh.OffsetX, sh.OffsetY, sh.Radius, sh.Intensity, true,
                          static_cast<TColor>(sh.ShadowColor.r | (sh.ShadowColor.g << 8) | (sh.ShadowColor.b << 16)),
                          {}, nullptr);
        const int32_t gw = S.Width(), gh = S.Height();
        // The shadow makes S larger than the fitted size, so S is scaled back into iw x ih.
        // Picture and shadow together then take the room that was computed for the image alone.
        T.Allocate(iw, ih, ie24RGB);
        IEResampleBitmap(&S, &T, rfTriangle);
        const int32_t mx = (gw - iw) / 2, my = (gh - ih) / 2;
        const double fx = static_cast<double>(iw) / gw, fy = static_cast<double>(ih) / gh;
        // Finds where the picture itself lies after that scaling, so that the inner border
        // surrounds it and not the shadow. With iw = 100 and gw = 110, mx is 5 and fx about 0.909,
        // giving left 4 and right 95 + 1 = 96.
        rec->DrawnRect = TRect{static_cast<int32_t>(Trunc(mx * fx)), static_cast<int32_t>(Trunc(my * fy)),
                               static_cast<int32_t>(Trunc((iw + mx) * fx)) + 1,
                               static_cast<int32_t>(Trunc((ih + my) * fy)) + 1};
      }
      std::unique_ptr<void*[]> rows;
      std::unique_ptr<int32_t[]> xl, yl;
      T.RenderToTIEBitmap(DestBitmap, rows, xl, yl, nullptr, ix, iy, iw, ih, 0, 0, iw, ih, fEnableAlphaChannel, false,
                          255, ThumbnailDisplayFilter, true, ielNormal);
      if (fEnableImageCaching) {
        // T already carries the rounding and the shadow, so later draws from the cache skip that
        // work. If the add returns null, the next draw starts from the store again.
        rec->CacheImage = fCacheList->AddIEBitmap(&T);
        if (rec->CacheImage != nullptr) {
          // The cached picture has the reduced size, so the original dimensions are carried over
          // from the store's entry.
          fCacheList->SetImageOriginalWidth(rec->CacheImage, fImageList->GetImageOriginalWidth(rec->StoreImage));
          fCacheList->SetImageOriginalHeight(rec->CacheImage, fImageList->GetImageOriginalHeight(rec->StoreImage));
        }
      }
      haveImage = true;
    }
  }

  if (haveImage) {
    // 7. Inner border.
    if (fThumbnailsInternalBorder) {
      canvas->Pen()->SetColor(fThumbnailsInternalBorderColor);
      canvas->Pen()->SetWidth(1);
      canvas->Pen()->SetStyle(psSolid);
      canvas->Brush()->SetStyle(bsClear);
      canvas->Rectangle(ix + rec->DrawnRect.Left, iy + rec->DrawnRect.Top, ix + rec->DrawnRect.Right,
                        iy + rec->DrawnRect.Bottom);
    }
    // 8. The cell around the image.
    if (fFillThumbnail) {
      // Solid bands (right and bottom edges excluded), straight into the pixels.
      const double v = static_cast<double>(ColorToRGB(fill));
      auto band = [&](int32_t l, int32_t t, int32_t r, int32_t b) { DestBitmap->FillRect(l, t, r - 1, b - 1, v); };
      // The left and right bands take the full height, the top and bottom ones just the image's
      // width, so they do not overlap. For a 100 x 80 cell at 0,0 and an 80 x 40 image at 10,20
      // they cover columns 0-9 and 90-99, then rows 0-19 and 60-79 between them.
      band(x0, y0, ix, y0 + H);
      band(ix + iw, y0, x0 + W, y0 + H);
      band(ix, y0, ix + iw, iy);
      band(ix, iy + ih, ix + iw, y0 + H);
    }
  }

  // 9. Captions.
  int32_t B = 0;
  if (fShowText) {
    // Sets up font, colours and brush for one caption and returns its text cut to W. It must run
    // before each caption is measured or drawn, since the canvas state is shared. The highlight
    // colour goes on after SetFont, which would otherwise replace it.
    auto prepare = [&](TIEMText* t) {
      canvas->SetFont(t->Font());
      const bool highlight = Selected && fSelectionStyle == iessACD;
      if (highlight) canvas->Font()->SetColor(HighlightTextColor);
      if (t->BackgroundStyle != bsClear) canvas->Brush()->SetColor(highlight ? HighlightColor : t->Background);
      canvas->Brush()->SetStyle(t->BackgroundStyle);
      return IEMTruncateCaption(canvas, t->Caption(), W, t->TruncSide);
    };
    TIEMText* top = rec->TopText.get();
    if (!top->Caption().empty()) {
      const std::string s = prepare(top);
      const int32_t th = canvas->TextHeight(s);
      if (fStyle == iemsFlat && top->BackgroundStyle != bsSolid) canvas->FillRect(TRect{x0, y0, x0 + W, y0 + th});
      canvas->TextOut(x0 + (W - canvas->TextWidth(s)) / 2, y0, s);
    }
    if (showInfo) {
      TIEMText* info = rec->InfoText.get();
      const std::string s = prepare(info);
      if (fStyle == iemsFlat && info->BackgroundStyle == bsSolid)
        canvas->FillRect(TRect{x0, y0 + H - BG - IH, x0 + W, y0 + H - BG});
      // The info caption sits directly above the bottom gap, in the IH rows that were taken off
      // the image's height.
      canvas->TextOut(x0 + (W - canvas->TextWidth(s)) / 2, y0 + H - BG - IH, s);
    }
    TIEMText* bottom = rec->BottomText.get();
    if (!bottom->Caption().empty()) {
      const std::string s = prepare(bottom);
      const int32_t th = canvas->TextHeight(s);
      if (bottom->BackgroundStyle == bsSolid) canvas->FillRect(TRect{x0, y0 + H - th - 1, x0 + W, y0 + H});
      canvas->TextOut(x0 + (W - canvas->TextWidth(s) - 2) / 2 + 1, y0 + H - th - 1, s);
      // Room taken by the bottom caption, used to split the bevels below. For a text height of 13,
      // B is 16: the cell's bevel ends at row H - 17 and the caption's starts at H - 14, the row
      // where its text begins. Without a bottom caption B stays 0 and the cell's bevel reaches the
      // last row.
      B = th + 3;
    }
  }

  // 10. Bevels.
  if (fStyle == iemsACD) {
    if (haveImage) IEDraw3DFrame(canvas, ix, iy, ix + iw - 1, iy + ih - 1, static_cast<TColor>(0x808080), clWhite);
    if (UG + BG > 0 || showInfo) IEDraw3DFrame(canvas, x0, y0, x0 + W - 1, y0 + H - B - 1, clWhite, clBlack);
    if (fShowText && !rec->BottomText->Caption().empty())
      IEDraw3DFrame(canvas, x0, y0 + H - B + 2, x0 + W - 1, y0 + H - 1, static_cast<TColor>(0x808080), clWhite);
  }

  // 11. Hooks after drawing.
  if (OnImageDraw) OnImageDraw(this, idx, x0, y0, canvas);
  // The hook runs even when no image was drawn. For a cell with neither a cached nor a stored
  // image the rectangle is all zeros.
  if (OnImageDraw2) OnImageDraw2(this, idx, x0, y0, TRect{ix, iy, ix + iw, iy + ih}, canvas);

  // 12. Cell border.
  if (fThumbnailsBorderWidth > 0) {
    canvas->Pen()->SetColor(fThumbnailsBorderColor);
    canvas->Pen()->SetWidth(1);
    canvas->Pen()->SetStyle(psSolid);
    canvas->Brush()->SetStyle(bsClear);
    // Same radius formula as for the image's corners; the test avoids dividing by zero when
    // rounding is off.
    const int32_t r = ThumbsRounded != 0 ? std::min(W, H) / ThumbsRounded : 0;
    // Nested one-pixel outlines grow outwards from the area, so a wide border takes space outside
    // the cell and not from the image.
    for (int32_t i = 1; i <= fThumbnailsBorderWidth; ++i) {
      if (ThumbsRounded != 0)
        canvas->RoundRect(x0 - i, y0 - i, x0 + W + i, y0 + H + i, r, r);
      else
        canvas->Rectangle(x0 - i, y0 - i, x0 + W + i, y0 + H + i);
    }
  }

  // 13. Selection frame.
  if (Selected && fSelectionStyle == iessAround && !OnBeforeImageDrawEx && !presetFrames) {
    const int32_t n = Focused() ? fSelectionWidth : fSelectionWidthNoFocus;
    TIECanvas ac(canvas);
    ac.Brush()->SetStyle(bsClear);
    if (fSelectionAntialiased) {
      ac.Pen()->SetColor(fSelectionColor);
      ac.Pen()->SetStyle(psSolid);
      ac.Pen()->SetWidth(static_cast<float>(n));
      // One thick stroke replaces the nested outlines, so its path is moved out by half the width:
      // for n = 4 it runs 2 pixels outside the left and top edges.
      ac.RoundRect(x0 - n / 2, y0 - n / 2, x0 + W + n / 2 - 1, y0 + H + n / 2 - 1, 4, 4);
    } else {
      ac.Pen()->SetColor(fSelectionColor);
      ac.Pen()->SetStyle(psSolid);
      ac.Pen()->SetWidth(1);
      for (int32_t i = 1; i <= n; ++i) ac.Rectangle(x0 - i, y0 - i, x0 + W + i, y0 + H + i);
    }
  }
}

}  // namespace ie
