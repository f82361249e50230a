// The frame of the processing preview dialog: which pages show, the preview
// of the visible part of the source, Lock Preview, "<" and its undo
// caption and log, Reset, Cancel, the layout, the words, and the dialog
// shown modally by TRedarAzProc::DoPreviews.
#include <gtest/gtest.h>

#include <cmath>

#include "imaging/dialogs/dialogwords.h"
#include "imaging/model/libinit.h"
#include "imaging/processing/previewshook.h"
#include "imaging/routines/graphfilter.h"
#include "imaging/routines/tone.h"
#include "platform/services/checklst.h"
#include "platform/services/stdctrls.h"
#include "platform/windowing/application.h"
#include "platform/windowing/forms.h"
#include "platform/windowing/timers.h"
#include "tests/dialogs/procpreviews/previews_fixture.h"

namespace ie::test {
namespace {

using Frame = PreviewsForm;

// Page tags run from 1 to kPageCount, and a page's tag is also the number PageLoaded and ActiveTag
// use. The contrast effect alone leaves just the page of tag 1 visible.
TEST_F(Frame, PagesShownFollowTheEffectSet) {
  Open(TPreviewEffects{peContrast});
  for (int t = 1; t <= TfPreviews::kPageCount; ++t) {
    EXPECT_EQ(form->PageOfTag(t)->TabVisible(), t == 1) << t;
    EXPECT_EQ(form->PageOfTag(t)->Tag(), t);
  }
  EXPECT_EQ(form->PageControl1->ActivePage(), form->TabSheet1);
  // Several pages: the first shown in tab order is active.
  SetUp();
  // The set names gamma before FFT, yet the FFT page (tag 12) opens: tab order decides, not the
  // order in which the effects are written.
  Open(TPreviewEffects{peGamma, peFFT});
  EXPECT_EQ(form->PageControl1->ActivePage(), form->TabSheet12);
  EXPECT_TRUE(form->tabGamma->TabVisible());
  EXPECT_FALSE(form->TabSheet6->TabVisible());
  EXPECT_TRUE(form->PageLoaded(12));
  EXPECT_FALSE(form->PageLoaded(13)) << "a page loads when first shown";
  // All pages with an initial page.
  SetUp();
  // InitialPage has to be set before Open, which picks the active page; without it the first
  // visible page would open, as in the case above.
  form->InitialPage = form->TabSheet8;
  Open(TPreviewEffects{peAll});
  for (int t = 1; t <= TfPreviews::kPageCount; ++t) EXPECT_TRUE(form->PageOfTag(t)->TabVisible()) << t;
  EXPECT_EQ(form->ActiveTag(), 8);
  // Nine built-in filter presets, at indices 0 to 8, so "Low Pass 2" is the last. The count holds
  // only while no other test leaves an added preset behind.
  EXPECT_EQ(form->ListBox1->Count(), 9);
  EXPECT_EQ(form->ListBox1->Items()->Strings(8), "Low Pass 2");
}

TEST_F(Frame, PreviewIsTheVisiblePartOfTheSourceAtScreenScale) {
  Open(TPreviewEffects{peContrast});
  // With the lock on, the edits further down reach the preview by themselves; unlocked they would
  // wait for the preview button.
  form->chkLockPreview->SetChecked(true);
  // Zoomed in and scrolled: only the visible part is previewed.
  form->RedarAz1->SetZoom(400);
  form->RedarAz1->SetViewXY(37, 21);
  int32_t xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc;
  // The Dst values are the area drawn on the view and the Src values the part of the source shown
  // there. The preview must have the Dst size, so it is processed at screen scale and not at
  // source resolution.
  form->RedarAz1->GetRenderRectangles(xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc);
  ASSERT_LT(dxSrc, 64) << "part of the source";
  EXPECT_EQ(Preview()->Width(), dxDst);
  EXPECT_EQ(Preview()->Height(), dyDst);
  TIEBitmap want;
  want.Allocate(dxDst, dyDst, ie24RGB);
  // Builds the expected picture separately: the same source part, stretched with the dialog's own
  // zoom filter, because another filter would give other pixels.
  Source()->StretchRectTo(&want, 0, 0, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, IEDefaultDialogZoomFilter, 255);
  EXPECT_TRUE(SameImage(Preview(), &want));
  // A change previews at once on that part, from the unprocessed copy each
  // time.
  form->Edit21->SetText("40");
  // If the second edit worked on the result of the first, the brightness would add up to 65; the
  // expected image below has 25 only.
  form->Edit21->SetText("25");
  // Both steps of the contrast page are repeated in place on the unprocessed scaled part: contrast
  // first, at 0, then an intensity of 25 on each channel.
  IEApplyContrast(&want, 0, 0, dxDst, dyDst, 0, form->mr, form->mg, form->mb, {}, nullptr);
  IEApplyIntensityRGB(&want, 0, 0, dxDst, dyDst, 25, 25, 25, {}, nullptr);
  EXPECT_TRUE(SameImage(Preview(), &want));
  // The source itself is untouched until "<" or OK.
  EXPECT_TRUE(SameImage(Source(), &photo));
}

TEST_F(Frame, LockPreviewDecidesWhenChangesArePreviewed) {
  // Set before Open, so that the dialog starts with Lock Preview off and its preview button
  // showing.
  form->DefaultLockPreview = false;
  Open(TPreviewEffects{peRGB});
  TIEBitmap shown;
  // A copy is needed, since Preview() gives the live bitmap that later previews change.
  shown.Assign(Preview());
  EXPECT_TRUE(form->PreviewButton->Visible());
  form->Edit7->SetText("90");
  EXPECT_TRUE(SameImage(Preview(), &shown)) << "unlocked: not previewed yet";
  form->PreviewButtonClick();
  EXPECT_FALSE(SameImage(Preview(), &shown));
  // Locking previews at once and hides the button.
  form->Edit7->SetText("0");
  // The last preview was made with 90 and the edit back to 0 has not been shown yet. Matching the
  // first picture therefore proves that locking itself renders the current values.
  form->chkLockPreview->SetChecked(true);
  EXPECT_TRUE(SameImage(Preview(), &shown));
  EXPECT_FALSE(form->PreviewButton->Visible());
  form->Edit6->SetText("-70");
  EXPECT_FALSE(SameImage(Preview(), &shown));
  // OK hands the state back to the creator.
  form->OkButtonClick();
  EXPECT_TRUE(form->DefaultLockPreview);
}

// Three applications in a row, two by "<" and one by OK, each working on the result of the one
// before.
TEST_F(Frame, ApplyToSourceTwiceThenOkAccumulatesTheUndoCaptionAndLog) {
  Open(TPreviewEffects{peContrast});
  // Lock Preview stays off: the log still names the values applied.
  for (int i = 0; i < 2; ++i) {
    // The value is typed again in each pass because "<" sets the page back to the stored contrast,
    // which is still 0: applying to the source does not store parameters.
    form->Edit1->SetText("20");
    form->ResultToSourceButtonClick();
    EXPECT_EQ(form->Contrast, 0) << "the page reloads the stored parameters";
  }
  form->Edit1->SetText("20");
  form->OkButtonClick();
  // Contrast 20 applied three times is not the same as contrast 60, since each pass starts from
  // already rounded and clipped pixels. The zero intensity step is kept to follow the page's own
  // sequence.
  auto want = Processed([](TRedarAzProc& p) {
    for (int i = 0; i < 3; ++i) {
      p.Contrast(20);
      p.IntensityRGBAll(0, 0, 0);
    }
  });
  EXPECT_TRUE(SameImage(Source(), want.get()));
  // One name is added for each application, joined by a comma without a space, even when the same
  // effect repeats.
  EXPECT_EQ(form->UndoCaption, "Contrast/Brightness,Contrast/Brightness,Contrast/Brightness");
  ASSERT_EQ(log.Count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(log.Strings(i), "Contrast 20 Brightness 0");
}

// Two switches govern Reset: HardReset chooses the defaults over the stored parameters, and
// ResetAllTabs chooses every page over the active one.
TEST_F(Frame, ResetReloadsStoredOrDefaultParameters) {
  // Stored before Open, because a page takes its values from the parameters when it loads. Both
  // differ from the default 0, so a soft reset can be told from a hard one.
  params.CONTRAST_Contrast = 15;
  params.HSV_H = 30;
  form->HardReset = false;
  form->ResetAllTabs = false;
  Open(TPreviewEffects{peAll});
  EXPECT_EQ(form->Contrast, 15);
  // Showing the page loads it with the stored hue of 30; the edit then makes it -90, a third value
  // that shows whether a later reset touched this page.
  ShowPage(5);
  form->Edit19->SetText("-90");
  ShowPage(1);
  form->Edit1->SetText("60");
  // Soft, this page only: back to what was stored; the HSV page keeps its
  // edit; the source is left alone.
  form->ResetButtonClick();
  EXPECT_EQ(form->Contrast, 15);
  EXPECT_EQ(form->TrackBar1->Position(), 15);
  EXPECT_EQ(form->Edit1->Text(), "15");
  EXPECT_EQ(form->bHue, -90);
  EXPECT_TRUE(form->PageLoaded(5));
  EXPECT_TRUE(SameImage(Source(), &photo));
  // Hard, every page: the defaults, stored at once.
  form->HardReset = true;
  form->ResetAllTabs = true;
  form->ResetButtonClick();
  EXPECT_EQ(form->Contrast, 0);
  // No OK was pressed: a hard reset writes the defaults into the parameters itself.
  EXPECT_EQ(params.CONTRAST_Contrast, 0);
  EXPECT_EQ(params.HSV_H, 0);
  // A page that is not active is only marked as not loaded; it picks up the default hue when it is
  // next shown.
  EXPECT_FALSE(form->PageLoaded(5));
  ShowPage(5);
  EXPECT_EQ(form->bHue, 0);
}

TEST_F(Frame, ResizingSnapsToTheDesignedSizeAndLaysOutByTheFormulas) {
  Open();
  // All designed lengths are for 96 dpi, where s is 1, and grow with the screen's resolution.
  const double s = Screen->PixelsPerInch() / 96.0;
  // Positions are cut to whole pixels, not rounded, so the expected values must be cut at the same
  // points or they differ by one.
  auto T = [](double v) { return static_cast<int32_t>(std::trunc(v)); };
  // Smaller than the design, so the form goes back to its least client size: at 96 dpi 538 - 8 =
  // 530 by 435 - 34 = 401.
  form->SetClientSize(300, 200);
  EXPECT_EQ(form->ClientWidth(), T(s * 538) - 8);
  EXPECT_EQ(form->ClientHeight(), T(s * 435) - 34);
  const int32_t cw = T(s * 538) - 8 + 200, ch = T(s * 435) - 34 + 100;
  form->SetClientSize(cw, ch);
  // The growth over the design. At 96 dpi the client is 730 x 501, so dx = (738 - 538) / 2 = 100
  // and dy = 535 - 435 = 100. The two views share the extra width, hence the half, while each
  // takes the whole extra height: the source view becomes 291 x 235.
  const int32_t dx = T((cw + 8 - s * 538) / 2), dy = T(ch + 34 - s * 435);
  EXPECT_EQ(form->RedarAz1->Width(), T(s * 191 + dx));
  EXPECT_EQ(form->RedarAz1->Height(), T(s * 135 + dy));
  EXPECT_EQ(form->RedarAz2->Left(), T(dx + s * 233));
  EXPECT_EQ(form->RedarAz2->Width(), form->RedarAz1->Width());
  EXPECT_EQ(form->ResetButton->Top() + form->ResetButton->Height(), form->RedarAz2->Top() + form->RedarAz2->Height());
  EXPECT_EQ(form->ResultToSourceButton->Left(), T(dx + s * 206));
  // The button moves down by half the added height, which keeps it level with the middle of the
  // growing views.
  EXPECT_EQ(form->ResultToSourceButton->Top(), T(s * 70 + dy / 2));
  EXPECT_EQ(form->Label2->Left(), T(dx + s * 231));
  const int32_t pcTop = T(s * 10 + form->RedarAz1->Top() + form->RedarAz1->Height());
  EXPECT_EQ(form->PageControl1->Top(), pcTop);
  EXPECT_EQ(form->PageControl1->Width(), T(cw - s * 20));
  // The pages take the height left under the views, less a row for the Lock Preview box and 8
  // pixels.
  EXPECT_EQ(form->PageControl1->Height(), ch - pcTop - form->chkLockPreview->Height() - 8);
  EXPECT_EQ(form->OkButton->Left(), cw - form->OkButton->Width() - T(s * 12));
  EXPECT_EQ(form->CancelButton->Left(), form->OkButton->Left());
  EXPECT_EQ(form->chkLockPreview->Top(), ch + 34 - form->chkLockPreview->Height() - T(s * 39));
  // The source fits its larger view.
  EXPECT_DOUBLE_EQ(form->RedarAz1->ZoomX(), form->RedarAz1->GetFitValue());
}

TEST_F(Frame, WordsOfTheLanguage) {
  form->SetLanguage(msEnglish);
  EXPECT_EQ(form->Caption(), "Preview");
  EXPECT_EQ(form->Label10->Caption(), "Hue:");
  EXPECT_EQ(form->Label7->Caption(), "Red:");
  EXPECT_EQ(form->GroupBox1->Caption(), " Filter values ");
  EXPECT_EQ(form->Label25->Caption(), "Original image quantity (%):");
  EXPECT_EQ(form->Label46->Caption(), " Flip :");
  EXPECT_EQ(form->ResetButton->Caption(), "Reset");
  EXPECT_EQ(form->CheckListBox1->Items()->Strings(3), "Gray");
  // Another language: its words, and the channel letter after hue,
  // saturation and the colours.
  form->SetLanguage(msGerman);
  // The expected words are looked up in the same table the dialog reads, so this checks the lookup
  // and the added letter, not the translation.
  EXPECT_EQ(form->Label10->Caption(), IEGetLanguageMessage(9, msGerman) + " (H):");
  EXPECT_EQ(form->Label6->Caption(), IEGetLanguageMessage(14, msGerman) + " (L):");
  EXPECT_EQ(form->Label9->Caption(), IEGetLanguageMessage(17, msGerman) + " (B):");
  EXPECT_EQ(form->OkButton->Caption(), IEGetLanguageMessage(3, msGerman));
  EXPECT_EQ(form->TabSheet12->Caption(), "FFT");
  EXPECT_EQ(form->cbxGamma->Count(), 3);
}

// The built-in filter presets are named in the dialog's language; a preset
// the program added keeps its own name.
TEST_F(Frame, FilterPresetsInTheLanguage) {
  // Registering only names the filler; IEFillDialogWords then fills the table. Both are needed
  // here because the names below are compared with literal German words.
  IERegisterDialogWords(IEFillTranslatedWords);
  IEFillDialogWords();
  // A copy of preset 1 under a new name. It is added at the end, so its index is 9 and the list
  // holds mine + 1 = 10 entries.
  const int32_t mine = IEAddFilterPreset(IEGetFilterPreset(1), "Mine");
  Open();
  form->SetLanguage(msGerman);
  std::vector<std::string> names;
  for (int32_t i = 0; i < form->ListBox1->Items()->Count(); ++i) names.push_back(form->ListBox1->Items()->Strings(i));
  EXPECT_EQ(names, (std::vector<std::string>{"Keiner", "Weichzeichnen", "Kanten", "Relief", "Hochpass 1", "Hochpass 2",
                                             "Hochpass 3", "Tiefpass 1", "Tiefpass 2", "Mine"}));
  form->SetLanguage(msEnglish);
  EXPECT_EQ(form->ListBox1->Items()->Strings(4), "High Pass 1");
  EXPECT_EQ(form->ListBox1->Items()->Count(), mine + 1);
  // Presets and words are shared by the whole process: "Mine" or the translated words left behind
  // would change what other tests find.
  IEInitFilterPresets();
  IERegisterDialogWords(nullptr);
  IEFillDialogWords();
}

// --- Shown by the processing component --------------------------------------

class Modal : public PreviewsForm {
 protected:
  void SetUp() override {
    PreviewsForm::SetUp();
    // Installing nothing first hands back the hook in place, which TearDown restores; only then is
    // the dialog's own hook installed.
    previous = IEProcPreviewsHook.Install(nullptr);
    IEInstallProcPreviewsDialog();
  }
  void TearDown() override {
    IEProcPreviewsHook.Install(previous);
    PreviewsForm::TearDown();
  }
  // Runs DoPreviews on the processor; Act drives the form once it is active.
  bool Run(TRedarAzProc& Proc, std::function<void(TfPreviews&)> Act, TPreviewEffects pe = TPreviewEffects{peAll}) {
    TfPreviews* shown = nullptr;
    // DoPreviews does not return until the dialog closes, so the form is caught here and driven
    // from a timer that fires inside the modal loop.
    Proc.OnPreview = [&](TObject*, TObject* f) { shown = dynamic_cast<TfPreviews*>(f); };
    TTimer t(nullptr);
    t.SetInterval(5);
    t.OnTimer = [&](TObject*) {
      // Ticks are passed over until the form exists and its active page has loaded, as values
      // typed earlier could be overwritten by the loading.
      if (shown == nullptr || !shown->PageLoaded(shown->ActiveTag())) return;
      // Stopped before Act runs, so that messages handled during Act cannot start it a second
      // time.
      t.SetEnabled(false);
      Act(*shown);
      // Closes a dialog that Act left open; otherwise the modal loop would go on and the test
      // would hang.
      if (shown->ModalResult() == mrNone) shown->SetModalResult(mrCancel);
    };
    return Proc.DoPreviews(pe);
  }
  decltype(IEProcPreviewsHook.Installed()) previous = nullptr;
};

TEST_F(Modal, OkWritesTheSelectionBackWithOneUndoStep) {
  TForm owner(nullptr);
  owner.SetBounds(0, 0, 300, 300);
  auto* view = new TRedarAzView(&owner);
  view->SetParent(&owner);
  view->SetBounds(0, 0, 200, 200);
  view->SetLegacyBitmap(false);
  view->IEBitmap()->Assign(&photo);
  view->Update();
  // Makes the selection count in bitmap pixels, so the box does not depend on the view's zoom or
  // scrolling.
  view->SetSelectionBase(iesbBitmap);
  // Two corners, the second exclusive: 40 - 10 = 30 wide and 30 - 8 = 22 high, the size the dialog
  // receives.
  view->Select(10, 8, 40, 30);
  auto& proc = *static_cast<TRedarAzProc*>(view->Proc());
  // The undo step checked below is saved only with automatic undo on.
  proc.SetAutoUndo(true);
  proc.SetMsgLanguage(msEnglish);
  int finished = 0;
  proc.OnFinishWork = [&](TObject*) { ++finished; };
  TIEBitmap* image = view->IEBitmap();
  EXPECT_TRUE(Run(proc, [](TfPreviews& f) {
    EXPECT_EQ(f.RedarAz1->IEBitmap()->Width(), 30) << "the selection's box";
    EXPECT_EQ(f.RedarAz1->IEBitmap()->Height(), 22);
    f.Edit21->SetText("60");
    f.chkLockPreview->SetChecked(true);
    f.OkButton->Click();
  }, TPreviewEffects{peContrast}));
  EXPECT_EQ(finished, 1);
  // Inside the selection brighter, outside as it was.
  EXPECT_EQ(image->GetPixels_ie24RGB(0, 0), photo.GetPixels_ie24RGB(0, 0));
  EXPECT_EQ(image->GetPixels_ie24RGB(63, 47), photo.GetPixels_ie24RGB(63, 47));
  const TRGB in = image->GetPixels_ie24RGB(20, 20), was = photo.GetPixels_ie24RGB(20, 20);
  // Brightness is added and held at 255: a green of 100 becomes 160, one of 220 becomes 255.
  EXPECT_EQ(in.g, std::min(255, was.g + 60));
  EXPECT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(proc.GetUndoCaptions(0), "Contrast/Brightness");
  EXPECT_TRUE(proc.PreviewsParams().Contains(prppDefaultLockPreview));
  // Unlike "<", OK stores the page's values for the next time the dialog opens.
  EXPECT_EQ(proc.IPDialogParams()->CONTRAST_Brightness, 60);
  ASSERT_EQ(proc.PreviewsLog()->Count(), 1);
  proc.Undo();
  EXPECT_EQ(image->GetPixels_ie24RGB(20, 20), photo.GetPixels_ie24RGB(20, 20));
}

// The dialog works on its own copy of the image, and only OK writes it back; Cancel drops even
// what "<" has applied to that copy.
TEST_F(Modal, CancelAndResetLeaveTheImageAsItWas) {
  TIEBitmap image;
  image.Assign(&photo);
  auto proc = TRedarAzProc::CreateFromBitmap(&image);
  proc->SetMsgLanguage(msEnglish);
  // "<" then Cancel: nothing stored, the image kept, the log keeps "<".
  EXPECT_FALSE(Run(*proc, [](TfPreviews& f) {
    f.Edit1->SetText("50");
    f.ResultToSourceButtonClick();
    // This edit is reset before anything applies it, so it must not appear in the log.
    f.Edit21->SetText("-40");
    f.ResetButtonClick();
    f.CancelButton->Click();
  }, TPreviewEffects{peContrast}));
  EXPECT_TRUE(SameImage(&image, &photo));
  EXPECT_EQ(proc->IPDialogParams()->CONTRAST_Contrast, 0);
  ASSERT_EQ(proc->PreviewsLog()->Count(), 1);
  EXPECT_EQ(proc->PreviewsLog()->Strings(0), "Contrast 50 Brightness 0");
  // Reset then OK: the result of the defaults, which change nothing.
  EXPECT_TRUE(Run(*proc, [](TfPreviews& f) {
    f.Edit1->SetText("35");
    f.ResetButtonClick();
    f.OkButton->Click();
  }, TPreviewEffects{peContrast}));
  EXPECT_TRUE(SameImage(&image, &photo));
  // The same processor ran the dialog before, yet its "Contrast 50" entry is gone from index 0:
  // the log starts afresh with each DoPreviews.
  EXPECT_EQ(proc->PreviewsLog()->Strings(0), "Contrast 0 Brightness 0");
}

}  // namespace
}  // namespace ie::test
