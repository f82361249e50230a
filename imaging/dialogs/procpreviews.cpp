// The processing preview dialog: the frame (creation, page selection, the
// preview, applying, resetting, storing, layout and words). The pages'
// steps and handlers are in procpreviews_pages.cpp, the controls in
// procpreviews_build.cpp.
#include "imaging/dialogs/procpreviews.h"

#include <algorithm>
#include <cmath>

#include "imaging/dialogs/histogrambox.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/drawhelpers.h"
#include "imaging/model/libinit.h"
#include "imaging/processing/previewshook.h"
#include "imaging/processing/proc.h"
#include "imaging/views/redarazview.h"
#include "platform/core/lists.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/colors.h"
#include "platform/services/buttons.h"
#include "platform/services/checklst.h"
#include "platform/services/comctrls.h"
#include "platform/services/dialogs.h"
#include "platform/services/extctrls.h"
#include "platform/services/progressbar.h"
#include "platform/services/stdctrls.h"
#include "platform/windowing/application.h"
#include "platform/windowing/keys.h"
#include "platform/windowing/timers.h"

namespace ie {

namespace {

// The window system's frame around the designed form's client area: the
// layout formulas count in the form's outer size.
constexpr int32_t kFrameWidth = 8, kFrameHeight = 34;
// The designed outer size at 96 pixels per inch. Taking the frame off leaves a client area of 530
// x 401, the size at which FormResize adds nothing to the views.
constexpr int32_t kDesignWidth = 538, kDesignHeight = 435;

// The factor from design pixels to screen pixels: 1.0 at 96 pixels per inch, 1.25 at 120.
double ScreenScale() { return Screen->PixelsPerInch() / 96.0; }
int32_t TruncI(double v) { return static_cast<int32_t>(std::trunc(v)); }

// Ties a page to the effect that makes its tab visible and to the text it adds to the undo
// caption. The table is indexed by tag - 1 and has to stay in the order of PageOfTag, or a page
// would show for the wrong effect and carry another page's undo text.
struct PageInfo {
  TPreviewEffect effect;
  const char* undo;
};
// By tag - 1.
constexpr PageInfo kPages[TfPreviews::kPageCount] = {
    {peContrast, "Contrast/Brightness"}, {peHSL, "HSL adjust"},      {peRGB, "RGB adjust"},
    {peUserFilt, "Convolution Filter"},  {peHSV, "HSV adjust"},      {peEqualize, "Histogram adjust"},
    {peBumpMap, "Bump Map"},             {peLens, "Lens effect"},    {peWave, "Wave effect"},
    {peMorph, "Morph"},                  {peRotate, "Rotate"},       {peFFT, "FFT"},
    {peGamma, "Gamma Correction"},       {peSharpen, "Sharpen"},
};

}  // namespace

// The controls are built first because FormCreate and the handlers use them directly. Until fBuilt
// is set on the last line, Resize does not lay the form out, so size changes during construction
// cannot reach a half-prepared form.
TfPreviews::TfPreviews(TComponent* AOwner) : TForm(AOwner) {
  BuildFrame();
  BuildPages();
  // The form's own activation runs once per showing.
  OnShow = [this](TObject*) { fActivated = false; };
  // The form is activated again whenever it gets the focus back, for instance after a file dialog.
  // The flag keeps such a return from running FormActivate, which would reload the pages and clear
  // the log.
  OnActivate = [this](TObject*) {
    if (!fActivated) FormActivate();
  };
  FormCreate();
  // Below the designed size the controls no longer fit: the window manager
  // keeps a resizable form at least that large.
  SetConstraints(TSizeConstraints{TruncI(ScreenScale() * kDesignWidth) - kFrameWidth,
                                  TruncI(ScreenScale() * kDesignHeight) - kFrameHeight, 0, 0});
  fBuilt = true;
}

// Lowering fBuilt first keeps a resize during the teardown from running FormResize on controls
// that are going away, and the timer is stopped before anything is released.
TfPreviews::~TfPreviews() {
  fBuilt = false;
  SizeMoveTimer->SetEnabled(false);
  FormDestroy();
  DoDestroy();
}

// The one place that maps tags 1 to 14 to the tab sheets; any other tag gives null. FormActivate
// uses the result unchecked, so kPageCount, this list and kPages must grow together.
TTabSheet* TfPreviews::PageOfTag(int Tag) const {
  TTabSheet* const pages[kPageCount] = {TabSheet1, TabSheet2,  TabSheet3,  TabSheet4,  TabSheet5,
                                        TabSheet6, TabSheet7,  TabSheet8,  TabSheet9,  TabSheet10,
                                        TabSheet11, TabSheet12, tabGamma, TabSheet14};
  return Tag >= 1 && Tag <= kPageCount ? pages[Tag - 1] : nullptr;
}

// Finds the tag by comparing sheets instead of reading the sheet's Tag property, so it also works
// before FormActivate has assigned the tags. 0 means that none of the known pages is active, and
// callers test for it before they index ars or undos with tag - 1.
int TfPreviews::ActiveTag() const {
  TTabSheet* p = PageControl1->ActivePage();
  for (int t = 1; t <= kPageCount; ++t)
    if (PageOfTag(t) == p) return t;
  return 0;
}

// The cast is unchecked: the view's Proc() must really be a TRedarAzProc.
TRedarAzProc* TfPreviews::ProcOf(TRedarAzView* view) const { return static_cast<TRedarAzProc*>(view->Proc()); }

// ---------------------------------------------------------------------------
// Creation and activation

void TfPreviews::FormCreate() {
  CurrentOp.clear();
  RedarAz1->IO()->SetPreviewFont(IEGetDialogFont());
  RedarAz2->IO()->SetPreviewFont(IEGetDialogFont());
  TRedarAzProc* p2 = ProcOf(RedarAz2);
  // With automatic undo off, the effects add no undo steps of their own to the result view.
  // RefreshPreview saves the unprocessed picture itself, and that is the state PreviewButtonClick
  // and ResetButtonClick go back to.
  p2->SetAutoUndo(false);
  p2->SetUndoLocation(ieMemory);
  // The source copy's own operations (rotation, gamma, the transform) need
  // no undo of their own: the creator keeps one for the whole dialog.
  ProcOf(RedarAz1)->SetAutoUndo(false);
  for (TTrackBar* t : {TrackBar1, TrackBar12, TrackBar9, TrackBar10, TrackBar11, TrackBar2, TrackBar3, TrackBar5,
                       TrackBar6, TrackBar7, TrackBar8, TrackBarRotate, trkGamma, TrackBar4})
    t->SetThumbLength(20);
  FTImage.reset();
  PageControl1->SetActivePage(TabSheet1);
  UndoCaption.clear();
  RedarAz1->SetZoomFilter(IEDefaultDialogZoomFilter);
  RedarAz2->SetZoomFilter(IEDefaultDialogZoomFilter);
}

// Prepares one showing: reset the page states, set the lock, choose the visible tabs, then make
// the first preview through PageControl1Change. fActivated goes up first, so from here on a view
// change, such as one from the Fit below, already refreshes the preview.
void TfPreviews::FormActivate() {
  fActivated = true;
  fResized = false;
  if (OpList) OpList->Clear();
  doProgress = false;
  dochange = true;
  InitPage(true);
  chkLockPreview->SetChecked(DefaultLockPreview);
  PreviewButton->SetEnabled(!chkLockPreview->Checked());
  PreviewButton->SetVisible(!chkLockPreview->Checked());
  ResetButton->SetVisible(ShowReset);
  HistogramBox1->SetAttachedRedarAzProc(ProcOf(RedarAz2));
  // Hidden while the tabs are switched on and off and the active page is chosen, so the
  // intermediate states do not show.
  PageControl1->SetVisible(false);
  TTabSheet* first = nullptr;
  for (int t = 1; t <= kPageCount; ++t) {
    TTabSheet* p = PageOfTag(t);
    // With the effects {peGamma}, for example, only tag 13 gets a tab; peAll shows all fourteen.
    p->SetTabVisible(pe.Contains(peAll) || pe.Contains(kPages[t - 1].effect));
    p->SetTag(t);
  }
  // Looks for the first visible tab in the page control's own order, which need not be the tag
  // order. first stays null when no effect was asked for.
  for (int i = 0; i < PageControl1->PageCount(); ++i)
    if (PageControl1->Pages(i)->TabVisible()) {
      first = PageControl1->Pages(i);
      break;
    }
  // An InitialPage, which an OnPreview handler can set before the form is shown, wins over the
  // first visible tab.
  PageControl1->SetActivePage(InitialPage != nullptr ? InitialPage : first);
  PageControl1->SetVisible(true);
  for (TRedarAzView* v : {RedarAz1, RedarAz2}) {
    v->SetChessboardStyle(12, bsSolid);
    v->SetBackground(IEPreviewsBackground);
    v->SetBackgroundStyle(IEPreviewsBackgroundStyle);
  }
  RedarAz1->Fit();
  FillPresets();
  Application->ProcessMessages();
  // Called directly so that the chosen page is loaded, the zoom is set and the first preview is
  // made without relying on a change event from the page control.
  PageControl1Change();
}

void TfPreviews::FormDestroy() { FTImage.reset(); }

// The order matters: the page's values must be loaded before RefreshPreview applies them, and the
// zoom decides which part of the source the preview takes.
void TfPreviews::PageControl1Change() {
  InitPage(false);
  SetSourceZoom();
  RefreshPreview();
}

// Loads the active page's values on its first visit; ars remembers this, so what the user set
// survives switching tabs. With reset all pages are forgotten, but only the active one is loaded
// at once, the others when they are next opened. dochange is down for as long as LoadPage fills
// the controls.
void TfPreviews::InitPage(bool reset) {
  if (reset) ars.fill(false);
  dochange = false;
  const int tag = ActiveTag();
  if (tag > 0 && !ars[static_cast<size_t>(tag - 1)]) {
    LoadPage(tag);
    ars[static_cast<size_t>(tag - 1)] = true;
    undos[static_cast<size_t>(tag - 1)] = kPages[tag - 1].undo;
  }
  dochange = true;
}

// Runs on a page change and after each ApplyToView. On the positional pages zooming is taken from
// the mouse and the source is fitted. That fit can change the view and call RefreshPreview while
// it is still running, which is the case its fRefreshAgain loop handles.
void TfPreviews::SetSourceZoom() {
  const int tag = ActiveTag();
  TIEMouseInteract mi = RedarAz1->MouseInteract();
  // The pages whose parameters are positions in the image, or which change
  // its geometry, show the whole source.
  const bool positional = tag == 7 || tag == 8 || tag == 9 || tag == 11 || tag == 12;
  if (positional) {
    mi.Exclude(miZoom);
    RedarAz1->SetMouseInteract(mi);
    RedarAz1->Fit();
  } else {
    mi.Include(miZoom);
    RedarAz1->SetMouseInteract(mi);
  }
}

// ---------------------------------------------------------------------------
// The preview

void TfPreviews::RefreshPreview() {
  // A fit of the source inside the refresh asks for another one; it runs
  // once this one is done.
  if (fRefreshing) {
    // The nested call only leaves a request; the running loop then makes another pass with the new
    // view rectangles, and ends after a pass that brought no request.
    fRefreshAgain = true;
    return;
  }
  fRefreshing = true;
  // Lowers the flag on any way out, exceptions included. If it stayed up, each later refresh would
  // return at once and the preview would stand still.
  struct Done {
    TfPreviews* f;
    ~Done() { f->fRefreshing = false; }
  } done{this};
  do {
    fRefreshAgain = false;
    RedarAz2->LockPaint();
    TIEBitmap* src = RedarAz1->IEBitmap();
    TIEBitmap* dst = RedarAz2->IEBitmap();
    int32_t xDst = 0, yDst = 0, dxDst = 0, dyDst = 0, xSrc = 0, ySrc = 0, dxSrc = 0, dySrc = 0;
    // The preview covers just the part of the source that the view shows, at the size it has on
    // the screen. A 2000 x 1500 part shown at 190 x 142 gives a 190 x 142 result bitmap, so the
    // effect runs on few pixels however large the image is.
    RedarAz1->GetRenderRectangles(xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc);
    // At least 1 x 1, so the bitmap stays valid when the view has no visible area yet.
    dst->Allocate(std::max(dxDst, 1), std::max(dyDst, 1), ie24RGB);
    if (dxDst > 0 && dyDst > 0 && dxSrc > 0 && dySrc > 0)
      src->StretchRectTo(dst, 0, 0, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, IEDefaultDialogZoomFilter, 255);
    else
      dst->Fill(0);  // nothing of the source shows (a view not laid out yet)
    // The stretched copy's alpha counts as full when the source has no alpha channel or a full
    // one.
    if (TIEBitmap* a = dst->AlphaChannelOpt()) a->SetFull(src->AlphaChannelOpt() == nullptr || src->AlphaChannel()->Full());
    RedarAz2->Update();
    // Must come before ApplyToView: this is the unprocessed preview that a later Undo brings back,
    // so that new values are applied to it and not to an already processed picture.
    ProcOf(RedarAz2)->SaveUndo(ieuImage);
    if (!FTImage) {
      FTImage = std::make_unique<TIEFtImage>();
      FTImage->OnProgress = RedarAzProc2->OnProgress;
    }
    // The transform is built from the whole source, resampled to a size that suits it, and not
    // from the visible part used for the other pages. The progress bar is set back and hidden
    // afterwards because RedarAzProc2Progress shows it at each step.
    if (ActiveTag() == 12) {
      int32_t w = 0, h = 0;
      TIEFtImage::CalcSuitableSourceSize(src->Width(), src->Height(), w, h);
      TIEBitmap small;
      small.SetLocation(ieMemory);
      ProcOf(RedarAz1)->ResampleTo(&small, w, h, rfTriangle);
      FFTProgressPos = 0;
      FTImage->BuildFT(&small, CheckBox1->Checked() ? ieitGrayscale : ieitRGB);
      pbrFFT->SetPosition(0);
      pbrFFT->SetVisible(false);
    }
    ApplyToView(RedarAz2);
    RedarAz2->UnLockPaint();
    // The histogram box reads the result view's processor, so it is updated after the effect has
    // run.
    if (ActiveTag() == 6) HistogramBox1->Update();
  } while (fRefreshAgain);
}

// The common path of preview, apply and OK: runs the active page's step on the given view.
// Progress is passed on only once OkButtonClick has set doProgress; otherwise the record stays
// empty. CurrentOp is cleared first, so after the call it cannot hold the text of an earlier
// operation.
void TfPreviews::ApplyToView(TRedarAzView* view) {
  TProgressRec prog;
  if (doProgress) prog = Progress;
  CurrentOp.clear();
  const int tag = ActiveTag();
  if (tag > 0) ApplyPage(tag, view, prog);
  SetSourceZoom();
}

// With the lock on, a changed value shows at once; with it off, the preview waits for the Preview
// button.
void TfPreviews::RefreshIfLocked() {
  if (chkLockPreview->Checked()) PreviewButtonClick();
}

// Goes back to the unprocessed preview before applying, so values replace each other instead of
// adding up: brightness 10 changed to 20 shows 20, not 30.
void TfPreviews::PreviewButtonClick() {
  ProcOf(RedarAz2)->Undo();
  ApplyToView(RedarAz2);
  RedarAz2->Update();
}

// Switching the lock on first brings the preview up to date with values changed while it was off.
// The button is then hidden and disabled, having nothing left to do.
void TfPreviews::SpeedButton1Click() {
  if (chkLockPreview->Checked() && fActivated) PreviewButtonClick();
  PreviewButton->SetEnabled(!chkLockPreview->Checked());
  PreviewButton->SetVisible(!chkLockPreview->Checked());
}

// View changes before activation are ignored, since the pages have no loaded values yet.
void TfPreviews::RedarAz1ViewChange() {
  if (fActivated) RefreshPreview();
}

// Changes the source itself, then rebuilds the preview from it. That refresh runs ApplyToView
// again, so CurrentOp afterwards describes the preview's operation.
void TfPreviews::ApplyToSource() {
  ApplyToView(RedarAz1);
  RedarAz1->Update();
  RefreshPreview();
}

// Makes the active page's effect part of the source so that another can follow in the same
// session. All pages are then reloaded and the preview is made again from the new source with the
// reloaded values.
void TfPreviews::ResultToSourceButtonClick() {
  const int tag = ActiveTag();
  if (tag == 0) return;
  // The log names what was applied to the source: the page's parameters as
  // they are now, also when the preview was not refreshed since they
  // changed (Lock Preview off).
  ApplyToView(RedarAz1);
  // Copied now because RefreshPreview runs ApplyToView, which clears CurrentOp.
  const std::string applied = CurrentOp;
  RedarAz1->Update();
  RefreshPreview();
  if (!applied.empty() && OpList) OpList->Add(applied);
  InitPage(true);
  RefreshPreview();
  // The comma separates this step from the next. Sharpen applied here, followed by OK on the
  // rotation page, gives "Sharpen,Rotate".
  UndoCaption += undos[static_cast<size_t>(tag - 1)] + ",";
}

// Applies the active page to the full source, on top of whatever ResultToSourceButtonClick already
// put there. The lock state is kept in DefaultLockPreview, from which IEShowProcPreviewsDialog
// hands it back to the caller.
void TfPreviews::OkButtonClick() {
  const int tag = ActiveTag();
  doProgress = true;
  ApplyToView(RedarAz1);
  RedarAz1->Update();
  if (tag > 0) UndoCaption += undos[static_cast<size_t>(tag - 1)];
  StoreParams();
  DefaultLockPreview = chkLockPreview->Checked();
  if (!CurrentOp.empty() && OpList) OpList->Add(CurrentOp);
}

void TfPreviews::ResetButtonClick() {
  // Comes before InitPage, so the stored parameters already hold their defaults when the page is
  // loaded again.
  if (HardReset && fIPDialogParams) fIPDialogParams->SetDefaultParams();
  const int tag = ActiveTag();
  // Without ResetAllTabs only the active page's flag is dropped, and InitPage(false) then reloads
  // just that page. With it, InitPage(true) drops all flags.
  if (!ResetAllTabs && tag > 0) ars[static_cast<size_t>(tag - 1)] = false;
  InitPage(ResetAllTabs);
  ProcOf(RedarAz2)->Undo();
  ApplyToView(RedarAz2);
  RedarAz2->Update();
}

// Pages that were not loaded since the last full reset are skipped, because their controls hold no
// values worth storing.
void TfPreviews::StoreParams() {
  for (int t = 1; t <= kPageCount; ++t)
    if (ars[static_cast<size_t>(t - 1)]) StorePage(t);
}

void TfPreviews::RedarAzProc2Progress(int32_t Percent) {
  // FFTProgressPos is added as an offset, so several steps in a row can share one bar.
  // RefreshPreview sets it to 0 before building the transform.
  pbrFFT->SetPosition(Percent + FFTProgressPos);
  pbrFFT->SetVisible(true);
}

// ---------------------------------------------------------------------------
// Layout

void TfPreviews::Resize() {
  TForm::Resize();
  if (fBuilt) FormResize();
}

// Lays everything out from the design plus the extra room. The two views share the extra width and
// take all the extra height: an outer size of 638 x 535 at 96 pixels per inch gives dx = 50 and dy
// = 100, so each view becomes 241 x 235 and the result view starts at x 283.
void TfPreviews::FormResize() {
  const double s = ScreenScale();
  // Noted for WMExitSizeMove, which fits the source once a drag of the border ends.
  fResized = true;
  const int32_t minW = TruncI(s * kDesignWidth), minH = TruncI(s * kDesignHeight);
  const int32_t formW = ClientWidth() + kFrameWidth, formH = ClientHeight() + kFrameHeight;
  if (formW < minW || formH < minH) {
    // The nested resize lays the form out.
    SetClientSize(std::max(formW, minW) - kFrameWidth, std::max(formH, minH) - kFrameHeight);
    return;
  }
  const int32_t dx = TruncI((ClientWidth() + 8 - s * kDesignWidth) / 2);
  const int32_t dy = TruncI(ClientHeight() + 34 - s * kDesignHeight);
  RedarAz1->SetBounds(RedarAz1->Left(), RedarAz1->Top(), TruncI(s * 191 + dx), TruncI(s * 135 + dy));
  RedarAz2->SetBounds(TruncI(dx + s * 233), RedarAz1->Top(), RedarAz1->Width(), RedarAz1->Height());
  const int32_t viewBottom = RedarAz2->Top() + RedarAz2->Height();
  // The two buttons hang from the bottom edge of the result view, Reset at the edge and Preview
  // above it.
  ResetButton->SetTop(viewBottom - ResetButton->Height());
  PreviewButton->SetTop(ResetButton->Top() - PreviewButton->Height() - TruncI(s * 6));
  if (IsPrimaryMouseButtonDown())
    SizeMoveTimer->SetEnabled(true);  // fits when the user lets go
  else
    RedarAz1->Fit();
  ResultToSourceButton->SetLeft(TruncI(dx + s * 206));
  ResultToSourceButton->SetTop(TruncI(s * 70 + dy / 2));
  Label2->SetLeft(TruncI(dx + s * 231));
  const int32_t pcTop = TruncI(s * 10 + RedarAz1->Top() + RedarAz1->Height());
  // The page control ends 8 pixels plus the lock box's height above the client bottom. At 96
  // pixels per inch the lock box, placed below, ends 5 pixels above the bottom (34 - 39), which
  // leaves 3 pixels between the two.
  PageControl1->SetBounds(RedarAz1->Left(), pcTop, TruncI(ClientWidth() - s * 20),
                          ClientHeight() - pcTop - chkLockPreview->Height() - 8);
  const int32_t left = ClientWidth() - OkButton->Width() - TruncI(s * 12);
  for (TButton* b : {OkButton, CancelButton, PreviewButton, ResetButton}) b->SetLeft(left);
  chkLockPreview->SetTop(formH - chkLockPreview->Height() - TruncI(s * 39));
  // The background bitmap is painted at the client size, so it has to be made again on each
  // resize. Any setting other than 1 and 2 leaves views and background as they are.
  switch (IEDialogPreviewBackground) {
    case 1:
      for (TRedarAzView* v : {RedarAz1, RedarAz2}) {
        v->SetBackgroundStyle(iebsSoftShadow);
        v->SetBackground(clWhite);
        v->SetBorderStyle(bsNone);
      }
      IEPaintStripedBackground(Image1->Picture()->Bitmap(), ClientWidth(), ClientHeight());
      Image1->Invalidate();
      break;
    case 2:
      for (TRedarAzView* v : {RedarAz1, RedarAz2}) {
        v->SetBackgroundStyle(iebsSoftShadow);
        v->SetBackground(clSilver);
        v->SetBorderStyle(bsNone);
      }
      IEPaintNoiseBackground(Image1->Picture()->Bitmap(), ClientWidth(), ClientHeight());
      Image1->Invalidate();
      chkLockPreview->Invalidate();
      break;
    default:
      break;
  }
}

// Called at the end of moving as well as sizing. fResized tells them apart, so a mere move does
// not fit the source again and the user's zoom is kept.
void TfPreviews::WMExitSizeMove() {
  if (fResized) RedarAz1->Fit();
  fResized = false;
}

// ---------------------------------------------------------------------------
// Words

std::string TfPreviews::PresetCaption(int32_t Index) const {
  // Only a preset that still has its built-in name is translated; one that was renamed is shown as
  // it is.
  std::string name, builtIn;
  IEGetFilterPresetName(Index, name);
  IEFilterPresetDefaultName(Index, builtIn);
  if (builtIn.empty() || name != builtIn) return name;
  // "None", "Blur", "Edges", "Emboss", then "High Pass 1" to "Low Pass 2".
  const size_t blank = name.rfind(' ');
  const bool numbered = Index >= 4 && blank != std::string::npos;
  // Words 157 to 160 belong to presets 0 to 3, word 161 to presets 4 to 6 and word 162 to the
  // rest. The number is carried over from the name: "High Pass 2" at index 5 becomes word 161
  // followed by " 2".
  const int word = Index < 4 ? 157 + Index : Index < 7 ? 161 : 162;
  return IEGetLanguageMessage(static_cast<uint8_t>(word), fLanguage) + (numbered ? name.substr(blank) : "");
}

// Clearing the list loses the selection, so the index is remembered and set again if it still
// exists.
void TfPreviews::FillPresets() {
  const int32_t chosen = ListBox1->ItemIndex();
  ListBox1->Clear();
  for (int32_t i = 0; i < IEFilterPresetCount(); ++i) ListBox1->Items()->Add(PresetCaption(i));
  if (chosen >= 0 && chosen < ListBox1->Items()->Count()) ListBox1->SetItemIndex(chosen);
}

void TfPreviews::SetLanguage(TMsgLanguage l) {
  fLanguage = l;
  // The list is empty until FormActivate fills it; refilling is needed only when the language
  // changes after that.
  if (ListBox1->Items()->Count() > 0) FillPresets();
  const TIELANGUAGECHARINFO& ci = IELanguageCharInfo[l];
  Font()->SetCharset(ci.CharSet);
  if (ci.FontName != nullptr && *ci.FontName != 0) Font()->SetName(ci.FontName);
  auto w = [l](int n) { return IEGetLanguageMessage(static_cast<uint8_t>(n), l); };
  const bool english = l == msEnglish || (l == msSystem && IESystemMsgLanguage() == msEnglish);
  // English captions end in a colon alone. Other languages get the channel's letter as well, so
  // the hue label ends in " (H):" whatever the translated word is.
  auto suffix = [english](const char* letter) { return english ? std::string(":") : " (" + std::string(letter) + "):"; };
  auto spaced = [&w](int n) { return " " + w(n) + " "; };
  SetCaption(w(0));
  PreviewButton->SetCaption(w(0));
  Label1->SetCaption(w(1) + ":");
  Label2->SetCaption(w(2) + ":");
  OkButton->SetCaption(w(3));
  CancelButton->SetCaption(w(4));
  chkLockPreview->SetCaption(w(5));
  chkLockPreview->SetHint(w(128));
  ResultToSourceButton->SetHint(w(6));
  ResetButton->SetCaption(w(86));
  Button7->SetCaption(w(86));
  TabSheet1->SetCaption(w(7));
  Label3->SetCaption(w(7) + ":");
  Label22->SetCaption(w(8) + ":");
  TabSheet5->SetCaption(w(133));
  Label10->SetCaption(w(9) + suffix("H"));
  Label11->SetCaption(w(10) + suffix("S"));
  Label12->SetCaption(w(11) + suffix("V"));
  Label13->SetCaption(w(12) + ":");
  Label14->SetCaption(w(13) + ":");
  TabSheet2->SetCaption(w(134));
  Label4->SetCaption(w(9) + suffix("H"));
  Label5->SetCaption(w(10) + suffix("S"));
  Label6->SetCaption(w(14) + suffix("L"));
  TabSheet3->SetCaption(w(135));
  Label7->SetCaption(w(15) + suffix("R"));
  Label8->SetCaption(w(16) + suffix("G"));
  Label9->SetCaption(w(17) + suffix("B"));
  TabSheet4->SetCaption(w(72));
  GroupBox1->SetCaption(spaced(18));
  GroupBox3->SetCaption(spaced(19));
  Label15->SetCaption(w(20));
  Button4->SetCaption(w(21));
  Button5->SetCaption(w(22));
  SaveDialog1->SetTitle(w(89));
  OpenDialog1->SetTitle(w(88));
  TabSheet6->SetCaption(w(23));
  Label19->SetCaption(w(23));
  Label18->SetCaption(w(24));
  SpeedButton3->SetCaption(w(25));
  GroupBox4->SetCaption(spaced(26));
  CheckListBox1->Items()->Clear();
  for (int n : {15, 16, 17, 27}) CheckListBox1->Items()->Add(w(n));
  TabSheet7->SetCaption(w(90));
  GroupBox2->SetCaption(spaced(28));
  Label27->SetCaption(w(29) + ":");
  Label28->SetCaption(w(30) + ":");
  Label23->SetCaption(w(31) + ":");
  Label24->SetCaption(w(32) + ":");
  Label26->SetCaption(w(33) + ":");
  Label25->SetCaption(w(34) + " (%):");
  TabSheet8->SetCaption(w(35));
  GroupBox5->SetCaption(spaced(35));
  Label32->SetCaption(w(29) + ":");
  Label33->SetCaption(w(30) + ":");
  Label29->SetCaption(w(31) + ":");
  Label30->SetCaption(w(32) + ":");
  Label31->SetCaption(w(36) + ":");
  TabSheet9->SetCaption(w(67));
  GroupBox6->SetCaption(spaced(67));
  Label34->SetCaption(w(68));
  Label35->SetCaption(w(69));
  Label36->SetCaption(w(70));
  CheckBox2->SetCaption(w(71));
  TabSheet10->SetCaption(w(73));
  GroupBox7->SetCaption(spaced(73));
  Label37->SetCaption(w(66) + ":");
  Label38->SetCaption(w(74) + ":");
  ListBox2->Items()->Clear();
  for (int n : {75, 76, 77, 78}) ListBox2->Items()->Add(w(n));
  TabSheet11->SetCaption(w(79));
  LabelRotate->SetCaption(w(79) + ":");
  Label46->SetCaption(" " + w(80) + " :");
  CheckBox3->SetCaption(w(81));
  CheckBox4->SetCaption(w(82));
  TabSheet12->SetCaption(w(136));
  GroupBox8->SetCaption(spaced(84));
  Clear->SetCaption(w(85));
  CheckBox1->SetCaption(w(41));
  GroupBox9->SetCaption(spaced(138));
  tabGamma->SetCaption(w(102));
  Label39->SetCaption(w(102));
  // The first three entries are renamed in place, so the list keeps its entries and their number.
  for (int i = 0; i < 3 && i < cbxGamma->Count(); ++i) cbxGamma->Items()->SetStrings(i, w(15 + i));
  TabSheet14->SetCaption(w(137));
  Label44->SetCaption(w(68));
  Label45->SetCaption(w(74));
  // Has to come last, as it measures the captions set above.
  FitCaptions();
}

void TfPreviews::FitCaptions() {
  // The design leaves the English words room; in the form's font some
  // translations need more. Every place is computed from the design, so a
  // later language with shorter words gets the design back.
  TBitmap scratch(1, 1);
  TCanvas* c = scratch.Canvas();
  // The width a control's caption takes in that control's own font, without the accelerator mark,
  // plus Extra for borders or a check mark.
  auto need = [c](TControl* Control, int32_t Extra) {
    c->SetFont(Control->Font());
    return c->TextWidth(StripHotkey(Control->Caption())) + Extra;
  };
  const double s = ScreenScale();
  // The frame's buttons: one column as wide as its widest caption, at most
  // up to the result view.
  int32_t bw = TruncI(s * 75);
  for (TButton* b : {OkButton, CancelButton, PreviewButton, ResetButton}) bw = std::max(bw, need(b, 12));
  // At 96 pixels per inch the cap of 91 puts the buttons at x 427 in the designed client width of
  // 530, just clear of the result view, which ends at 424.
  bw = std::min(bw, TruncI(s * 91));
  for (TButton* b : {OkButton, CancelButton, PreviewButton, ResetButton}) {
    b->SetWidth(bw);
    b->SetLeft(ClientWidth() - bw - TruncI(s * 12));
  }
  // User filter: the presets box keeps its right edge and widens to the
  // left for its caption; Load and Save share the room between the
  // filter values and the presets, side by side when they fit, else one
  // above the other.
  int32_t presets = 0;
  c->SetFont(ListBox1->Font());
  for (int32_t i = 0; i < IEFilterPresetCount(); ++i) presets = std::max(presets, c->TextWidth(PresetCaption(i)));
  // The width is the largest of the design's 112, the caption's need and the longest preset's
  // need. As the left edge is 492 - gw, the right edge stays at 492.
  const int32_t gw = std::max({112, need(GroupBox3, 20), presets + 6 + 16 + 2});
  GroupBox3->SetBounds(492 - gw, 4, gw, 150);
  ListBox1->SetWidth(gw - 16);
  const int32_t room = GroupBox3->Left() - 8 - 246;
  const int32_t w1 = std::max(60, need(Button4, 12)), w2 = std::max(60, need(Button5, 12));
  // In the design the box starts at 380, so room is 126, exactly two buttons of 60 with a gap of
  // 6. Any wider caption or presets box leads to the stacked layout, where the width is cut to
  // room.
  if (w1 + 6 + w2 <= room) {
    Button4->SetBounds(246, 128, w1, 25);
    Button5->SetBounds(252 + w1, 128, w2, 25);
  } else {
    const int32_t w = std::min(room, std::max(w1, w2));
    Button4->SetBounds(246, 97, w, 25);
    Button5->SetBounds(246, 128, w, 25);
  }
  // Equalization: the Equalize button widens to the right.
  SpeedButton3->SetWidth(std::min(std::max(110, need(SpeedButton3, 12)), 492 - 310));
  // Rotate: the flip boxes stand right of their label, each as wide as its
  // caption.
  const int32_t flipRight = Label46->Left() + need(Label46, 0);
  // The minimums reproduce the design: boxes at 60 and 190, the second following from 60 + 120 +
  // 10. A wider label or caption pushes them to the right.
  CheckBox3->SetBounds(std::max(60, flipRight + 8), 70, std::max(120, need(CheckBox3, 24)), 17);
  CheckBox4->SetBounds(std::max(190, CheckBox3->Left() + CheckBox3->Width() + 10), 70,
                       std::max(120, need(CheckBox4, 24)), 17);
}

// ---------------------------------------------------------------------------
// Showing it for the processing component

bool IEShowProcPreviewsDialog(TRedarAzProc& Proc, TIEProcPreviewsRequest& Request) {
  // Shows the dialog on a copy of Request.Source. The source, the undo caption and the lock
  // setting are written back only after OK; on cancel, or without a source, the result is false
  // and the request is unchanged.
  if (Request.Source == nullptr) return false;
  TfPreviews form(nullptr);
  const double s = ScreenScale();
  if (Request.IsResizeable) {
    form.SetBorderIcons(TBorderIcons{biSystemMenu, biMaximize});
    form.SetBorderStyle(bsSizeable);
  } else {
    form.SetBorderIcons(TBorderIcons{biSystemMenu});
    form.SetBorderStyle(bsDialog);
  }
  form.RedarAz1->SetBackground(Proc.Background());
  form.RedarAz2->SetBackground(Proc.Background());
  // The requested sizes are outer sizes, and 0 or less means the scaled design size. The frame is
  // taken off to get the client size: 538 becomes 530.
  const int32_t w = Request.FormWidth > 0 ? Request.FormWidth : TruncI(s * kDesignWidth);
  const int32_t h = Request.FormHeight > 0 ? Request.FormHeight : TruncI(s * kDesignHeight);
  form.SetClientSize(std::max(w - kFrameWidth, 1), std::max(h - kFrameHeight, 1));
  // Centred only when both coordinates are negative; one negative coordinate alone is used as
  // given.
  if (Request.FormLeft < 0 && Request.FormTop < 0) {
    form.SetPosition(poScreenCenter);
  } else {
    form.SetPosition(poDesigned);
    form.SetLeft(Request.FormLeft);
    form.SetTop(Request.FormTop);
  }
  const TPRPreviewsParams pp = Proc.PreviewsParams();
  form.DefaultLockPreview = pp.Contains(prppDefaultLockPreview);
  form.ShowReset = pp.Contains(prppShowResetButton);
  form.HardReset = pp.Contains(prppHardReset);
  // The flag has the opposite sense: without prppResetSelectedTab a reset covers all pages.
  form.ResetAllTabs = !pp.Contains(prppResetSelectedTab);
  form.SetLanguage(Proc.MsgLanguage());
  form.SetFont(Proc.PreviewFontEnabled() ? Proc.PreviewFont() : IEGetDialogFont());
  // SetLanguage has already fitted the captions, but in the font the form had before SetFont, so
  // the widths are computed again here.
  form.FitCaptions();  // in the font the form shows
  form.Progress.fOnProgress = Proc.OnProgress;
  form.Progress.Sender = &Proc;
  form.RedarAz1->SetLegacyBitmap(false);
  form.OpenDialog1->SetInitialDir(Proc.FiltersInitialDir());
  form.SaveDialog1->SetInitialDir(Proc.FiltersInitialDir());
  form.RedarAz1->IEBitmap()->Assign(Request.Source);
  form.RedarAz1->Update();
  form.pe = Request.Effects;
  form.InitialPage = nullptr;
  form.fIPDialogParams = Proc.IPDialogParams();
  form.OpList = Proc.PreviewsLog();
  // Called after the settings above, so the handler sees the finished form and can still change
  // it, InitialPage for example, before it is shown.
  if (Proc.OnPreview) Proc.OnPreview(&Proc, &form);
  if (form.ShowModal() != mrOk) return false;
  Request.Source->Assign(form.RedarAz1->IEBitmap());
  Request.UndoCaption = form.UndoCaption;
  Request.DefaultLockPreview = form.DefaultLockPreview;
  return true;
}

// Must run before the processing component asks for the dialog, since the component reaches it
// through this hook.
void IEInstallProcPreviewsDialog() {
  IEProcPreviewsHook.Install(
      [](TRedarAzProc& Proc, TIEProcPreviewsRequest& Request) { return IEShowProcPreviewsDialog(Proc, Request); });
}

}  // namespace ie
