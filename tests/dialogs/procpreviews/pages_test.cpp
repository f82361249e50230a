// The pages of the processing preview dialog driven through their controls:
// OK gives the source exactly what the processing component's own call with
// the same parameters gives, stores the parameters and logs the operation;
// the handlers' parsing and coupling rules; the user filter files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "imaging/dialogs/histogrambox.h"
#include "imaging/dialogs/hsvbox.h"
#include "imaging/dialogs/rulerbox.h"
#include "imaging/processing/ftimage.h"
#include "imaging/processing/morphology.h"
#include "imaging/routines/pixelhelpers.h"
#include "platform/core/sysutils.h"
#include "platform/services/buttons.h"
#include "platform/services/checklst.h"
#include "platform/services/dialogs.h"
#include "platform/services/stdctrls.h"
#include "platform/services/uiservices.h"
#include "tests/dialogs/procpreviews/previews_fixture.h"
#include "tests/support/testdata.h"

namespace ie::test {
namespace {

using Pages = PreviewsForm;

// Sets the index first and then calls the list's OnClick by hand with the list as sender, so the
// handler runs with the new entry already selected.
void Click(TListBox* L, int32_t Index) {
  L->SetItemIndex(Index);
  L->OnClick(L);
}

// Runs one dialog page per table row. The drive step works the controls, OK applies the result to
// the source view, and the same parameters passed straight to the processor must give the same
// picture.
TEST_F(Pages, OkAppliesWhatTheComponentsOwnCallGives) {
  struct Case {
    const char* name;
    int tag;
    std::function<void(TfPreviews&)> drive;
    std::function<void(TRedarAzProc&)> own;
    // Null where the wording of the log entry is not compared; the number of entries is checked
    // even then.
    const char* logged;
    std::function<bool(const TIPDialogParams&)> stored;
  };
  // Must match what the "user filter" row does through the controls: list entry 3 loads preset 3,
  // and Edit12 is the middle cell, Values[1][1].
  const TGraphFilter emboss9 = [] {
    TGraphFilter f = IEGetFilterPreset(3);
    f.Values[1][1] = 9;
    return f;
  }();
  // Filled by the bump map row's drive step and read by its own step through reference captures,
  // so drive has to run before own, as the loop below does.
  TRGB bumpColour;
  const Case cases[] = {
      {"contrast", 1,
       [](TfPreviews& f) {
         f.Edit1->SetText("30");
         f.Edit21->SetText("-20");
       },
       [](TRedarAzProc& p) {
         // Contrast comes before brightness, in the order of the log entry; brightness is one
         // equal offset on the three channels.
         p.Contrast(30);
         p.IntensityRGBAll(-20, -20, -20);
       },
       "Contrast 30 Brightness -20",
       [](const TIPDialogParams& p) { return p.CONTRAST_Contrast == 30 && p.CONTRAST_Brightness == -20; }},
      {"HSV", 5,
       [](TfPreviews& f) {
         f.TrackBar9->SetPosition(40);
         f.TrackBar10->SetPosition(10);
         f.TrackBar11->SetPosition(-5);
       },
       [](TRedarAzProc& p) { p.HSVvar(40, 10, -5); }, "HSV 40 10 -5",
       [](const TIPDialogParams& p) { return p.HSV_H == 40 && p.HSV_S == 10 && p.HSV_V == -5; }},
      {"HSL", 2,
       [](TfPreviews& f) {
         f.Edit4->SetText("-60");
         f.Edit2->SetText("20");
         f.Edit3->SetText("10");
       },
       [](TRedarAzProc& p) { p.HSLvar(-60, 20, 10); }, "HSL -60 20 10",
       [](const TIPDialogParams& p) { return p.HSL_H == -60 && p.HSL_L == 10; }},
      {"RGB", 3,
       [](TfPreviews& f) {
         // The third component is left untouched, which is why the own call and the log have 0
         // there.
         f.TrackBar6->SetPosition(100);
         f.TrackBar7->SetPosition(-50);
       },
       [](TRedarAzProc& p) { p.IntensityRGBAll(100, -50, 0); }, "RGB 100 -50 0",
       [](const TIPDialogParams& p) { return p.RGB_R == 100 && p.RGB_G == -50; }},
      {"user filter", 4,
       [](TfPreviews& f) {
         // The preset is chosen before the cell is typed. The other way round, loading the preset
         // would replace the 9.
         Click(f.ListBox1, 3);
         f.Edit12->SetText("9");
       },
       [&](TRedarAzProc& p) { p.ApplyFilter(emboss9); }, nullptr,
       [&](const TIPDialogParams& p) {
         // Compares the whole structure, so the divisor has to match as well as the nine cells.
         return std::memcmp(&p.USERFILTER_Values, &emboss9, sizeof(TGraphFilter)) == 0;
       }},
      {"equalization", 6,
       [](TfPreviews& f) {
         // The first ruler gives the threshold limits (40 and 200), the second the equalization
         // limits (10 and 240); grip 0 is the lower one and grip 1 the upper.
         f.RulerBox1->SetGripsPos(0, 40);
         f.RulerBox1->SetGripsPos(1, 200);
         f.RulerBox2->SetGripsPos(0, 10);
         f.RulerBox2->SetGripsPos(1, 240);
         f.SpeedButton3->SetDown(true);
         // The button's handler is called directly after its state is set, so that it sees the
         // button down.
         f.SpeedButton3Click();
       },
       [](TRedarAzProc& p) {
         // The three steps run on each other's output, so their order is part of the expected
         // result: threshold, equalization between limits, then the automatic equalization of the
         // pressed button.
         p.Threshold(TRGB{40, 40, 40}, TRGB{200, 200, 200}, TRGB{0, 0, 0}, TRGB{255, 255, 255});
         p.HistEqualize(TRGB{10, 10, 10}, TRGB{240, 240, 240});
         p.HistAutoEqualize();
       },
       "Threshold 40,40,40 200,200,200 HistEqualize 10,10,10 240,240,240 (Equalize)",
       [](const TIPDialogParams& p) {
         return p.EQUALIZATION_ThresholdDown == TRGB{40, 40, 40} && p.EQUALIZATION_EqUp == TRGB{240, 240, 240} &&
                p.EQUALIZATION_EqualizeButton;
       }},
      {"bump map", 7,
       [&](TfPreviews& f) {
         f.Edit22->SetText("20");
         f.Edit23->SetText("10");
         f.Edit24->SetText("30");
         f.Edit25->SetText("25");
         f.Edit26->SetText("50");
         f.HSVBox2->SetRGB(255, 128, 0);
         f.HSVBox2Change();
         // Reads the colour back from the box instead of repeating 255, 128, 0, so the own call
         // uses whatever the box made of it. TRGB is filled blue first.
         bumpColour = TRGB{f.HSVBox2->Blue(), f.HSVBox2->Green(), f.HSVBox2->Red()};
       },
       [&](TRedarAzProc& p) { p.BumpMapping(20, 10, 30, 25, 50, bumpColour); }, nullptr,
       [](const TIPDialogParams& p) { return p.BUMPMAP_Left == 20 && p.BUMPMAP_Height == 25 && p.BUMPMAP_Src == 50; }},
      {"lens", 8,
       [](TfPreviews& f) {
         f.Edit27->SetText("32");
         f.Edit28->SetText("24");
         f.Edit29->SetText("40");
         f.Edit30->SetText("36");
         // The edit does not hold the index itself: 5 typed here is applied, logged and stored as
         // 1.5.
         f.Edit31->SetText("5");
       },
       [](TRedarAzProc& p) { p.Lens(32, 24, 40, 36, 1.5); }, "Lens 32 24 40 36 1.5",
       [](const TIPDialogParams& p) { return p.LENS_Ref == 1.5 && p.LENS_Height == 36; }},
      {"wave", 9,
       [](TfPreviews& f) {
         f.Edit32->SetText("5");
         f.Edit33->SetText("12");
         f.Edit34->SetText("90");
         f.CheckBox2->SetChecked(true);
       },
       [](TRedarAzProc& p) { p.Wave(5, 12, 90, true); }, "Wave 5 12 90 1",
       [](const TIPDialogParams& p) { return p.WAVE_Amplitude == 5 && p.WAVE_Reflect; }},
      {"morph", 10,
       [](TfPreviews& f) {
         Click(f.ListBox2, 3);
         f.Edit35->SetText("2");
       },
       [](TRedarAzProc& p) {
         TIEBitmap* b = p.AttachedIEBitmap();
         // Entry 3 of the list stands for iemClosing, and the rectangle covers the whole bitmap.
         // The log gives the window size first and the filter second.
         IEApplyMorphFilter(b, 2, iemClosing, 0, 0, b->Width(), b->Height());
       },
       "Morph 2 3", [](const TIPDialogParams& p) { return p.MORPH_Filter == 3 && p.MORPH_WinSize == 2; }},
      {"rotate", 11,
       [](TfPreviews& f) {
         f.EditRotate->SetText("30");
         f.CheckBox3->SetChecked(true);
       },
       [](TRedarAzProc& p) {
         // The flip goes before the rotation although the log names the rotation first. Flipping
         // afterwards would give the picture turned by 30 degrees the other way.
         p.Flip(fdHorizontal);
         p.Rotate(30, true, ierFast, static_cast<TColor>(-1));
       },
       "Rotate 30 Flip Horizontal", [](const TIPDialogParams& p) { return p.ROTATE_Angle == 30; }},
      {"gamma", 13,
       [](TfPreviews& f) {
         // The track bar counts in tenths, so 25 is a gamma of 2.5. Unchecking item 2 leaves red
         // and green, hence "RG" in the log.
         f.trkGamma->SetPosition(25);
         f.cbxGamma->SetChecked(2, false);
         f.cbxGammaClick();
       },
       [](TRedarAzProc& p) { p.GammaCorrect(2.5, TIEChannels{iecRed, iecGreen}); }, "GammaCorrection 2.5 RG",
       [](const TIPDialogParams& p) { return p.GAMMACORRECTION_Value == 2.5; }},
      {"sharpen", 14,
       [](TfPreviews& f) {
         f.TrackBar4->SetPosition(12);
         f.Edit37->SetText("3");
       },
       [](TRedarAzProc& p) { p.Sharpen(12, 3); }, "Sharpen 12 3",
       [](const TIPDialogParams& p) { return p.SHARPEN_Sharpen == 12 && p.SHARPEN_Size == 3; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Called again for a fresh form and a reloaded photo in each round. The fixture's params and
    // log are not reset by it, so they carry over from the row before.
    SetUp();
    Open();
    ShowPage(c.tag);
    c.drive(*form);
    form->OkButtonClick();
    // Works on a new copy of the photo, so it does not matter that OK has already changed the
    // source. It needs the form alive, because the background is taken from the source view.
    auto want = Processed(c.own);
    EXPECT_TRUE(SameImage(Source(), want.get()));
    EXPECT_TRUE(c.stored(params));
    // Nothing in the fixture empties the log, so one entry per round also shows that entries of
    // earlier rounds are gone. The assertion stops the test before Strings(0) could be read from
    // an empty list.
    ASSERT_EQ(log.Count(), 1);
    if (c.logged != nullptr) {
      EXPECT_EQ(log.Strings(0), c.logged);
    }
    EXPECT_EQ(form->UndoCaption, form->PageUndoCaption(c.tag));
  }
  EXPECT_EQ(log.Strings(0), "Sharpen 12 3");
}

TEST_F(Pages, FftClearsTheSelectedFrequenciesOfTheSource) {
  Open();
  ShowPage(12);
  // Grayscale has to be on, because the expected result below is built with ieitGrayscale and the
  // log entry names it.
  ASSERT_TRUE(form->CheckBox1->Checked());
  TIEBitmap* spectrum = form->RedarAzView1->IEBitmap();
  ASSERT_EQ(spectrum->Width(), 128) << "the preview transform's side";
  TIEBitmap before;
  // A copy is needed because Preview() returns the view's own bitmap, which ClearClick changes.
  before.Assign(Preview());
  // The right and bottom edges are exclusive: 90 and 80 here come back as 89 and 79 in the log and
  // in the stored corners.
  form->RedarAzView1->Select(70, 50, 90, 80);
  form->ClearClick();
  EXPECT_FALSE(SameImage(Preview(), &before)) << "the preview lost the cleared frequencies";
  // The component's transform of the whole source with the selection's
  // mask resampled to its side.
  auto want = Processed([&](TRedarAzProc& p) {
    TIEFtImage ft;
    ft.BuildFT(p.AttachedIEBitmap(), ieitGrayscale);
    // Reads the selection that is still in the view, so this must run before OkButtonClick, which
    // removes it. The mask is in the preview transform's coordinates and has to be scaled to the
    // side of the full transform.
    auto big = form->RedarAzView1->SelectionMask()->CreateResampledMask(ft.ComplexWidth(), ft.ComplexHeight());
    ft.ClearZone(big.get(), 0, 0);
    p.FTConvertFrom(&ft);
  });
  form->OkButtonClick();
  EXPECT_TRUE(SameImage(Source(), want.get()));
  EXPECT_EQ(log.Strings(0), "FFT  GRAYSCALE  (70,50,89,79)");
  // Stored: the rectangle and the saved selection, which leaves the view.
  EXPECT_EQ(params.FFT_Left(), 70);
  EXPECT_EQ(params.FFT_Bottom(), 79);
  EXPECT_GT(params.FFT_Selection()->Size(), 0);
  EXPECT_FALSE(form->RedarAzView1->Selected());
  // Shown again: the selection comes back from the stream.
  SetUp();
  Open();
  ShowPage(12);
  ASSERT_TRUE(form->RedarAzView1->Selected());
  EXPECT_EQ(form->RedarAzView1->SelX1(), 70);
  // Without a selection: -1 corners and an empty stream.
  form->Button7Click();
  EXPECT_FALSE(form->RedarAzView1->Selected());
  form->OkButtonClick();
  EXPECT_EQ(params.FFT_Left(), -1);
  EXPECT_EQ(params.FFT_Top(), -1);
  EXPECT_EQ(params.FFT_Right(), -1);
  EXPECT_EQ(params.FFT_Bottom(), -1);
  EXPECT_EQ(params.FFT_Selection()->Size(), 0);
}

TEST_F(Pages, EditsThatAreNotNumbers) {
  Open();
  // With 5 stored, a result of 0 below cannot be the stored parameter used as a fallback.
  params.CONTRAST_Contrast = 5;
  // Contrast: the value becomes 0 and its track bar follows.
  form->Edit1->SetText("12");
  form->Edit1->SetText("abc");
  EXPECT_EQ(form->Contrast, 0);
  EXPECT_EQ(form->TrackBar1->Position(), 0);
  // An edit beyond the track bar's range leaves the field at the limit.
  form->Edit21->SetText("150");
  EXPECT_EQ(form->Brightness, 100);
  // User filter: a value that is not a number is 0; the divisor is 1 while
  // another edit changes, 0 when its own edit changes.
  ShowPage(4);
  form->Edit20->SetText("x");
  EXPECT_EQ(form->Filter.Divisor, 0);
  // Edit20 still holds "x" here. Its own change gave a divisor of 0, but the change of Edit8 reads
  // the same text again and gives 1.
  form->Edit8->SetText("y");
  EXPECT_EQ(form->Filter.Values[0][0], 0);
  EXPECT_EQ(form->Filter.Divisor, 1);
  // Morph window size: 1; sharpen window size: 2.
  ShowPage(10);
  form->Edit35->SetText("?");
  EXPECT_EQ(form->MorphWinSize, 1);
  ShowPage(14);
  form->Edit37->SetText("?");
  EXPECT_EQ(form->SharpenSize, 2);
  form->Edit36->SetText("?");
  EXPECT_EQ(form->Sharpen, 1);
  // Rotation: 200 is kept to the track bar's 180; typed again at 180 the
  // edit keeps what was typed.
  ShowPage(11);
  form->EditRotate->SetText("200");
  EXPECT_EQ(form->RotationAngle, 180);
  EXPECT_EQ(form->EditRotate->Text(), "180");
  // The bar already stands at its limit, so this time the text is not written back, while the
  // angle is still held at 180.
  form->EditRotate->SetText("250");
  EXPECT_EQ(form->RotationAngle, 180);
  EXPECT_EQ(form->EditRotate->Text(), "250");
  form->EditRotate->SetText("-12.5");
  EXPECT_EQ(form->RotationAngle, -12.5);
  // The track bar counts in hundredths of a degree: -12.5 becomes -1250.
  EXPECT_EQ(form->TrackBarRotate->Position(), -1250);
}

TEST_F(Pages, EqualizationGripsPushEachOtherAndFollowTheCheckedChannels) {
  Open();
  ShowPage(6);
  EXPECT_EQ(form->HistogramBox1->HistogramKind(), THistogramKind{hkGray});
  EXPECT_EQ(form->HistogramBox1->AttachedRedarAzProc(), form->RedarAz2->Proc());
  // Puts the upper grip at 150, below the 180 that follows, so that the lower grip has something
  // to push.
  form->RulerBox1->SetGripsPos(1, 150);
  // The lower grip dragged past the upper one takes it along.
  form->RulerBox1->SetGripsPos(0, 180);
  EXPECT_EQ(form->RulerBox1->GetGripsPos(1), 180);
  EXPECT_EQ(form->DownLimit, (TRGB{180, 180, 180}));
  EXPECT_EQ(form->UpLimit, (TRGB{180, 180, 180}));
  EXPECT_EQ(form->Label16->Caption(), "180");
  // Only green checked: only the green components move.
  for (int i = 0; i < 4; ++i) form->CheckListBox1->SetChecked(i, i == 1);
  form->CheckListBox1Click();
  EXPECT_EQ(form->HistogramBox1->HistogramKind(), THistogramKind{hkGreen});
  EXPECT_EQ(form->RulerBox1->Left(), form->HistogramBox1->HistogramXPos());
  // Only the middle component, green, takes the 20; red and blue keep the 180 set while the gray
  // histogram was shown. The upper grip stays, since 20 does not reach it.
  form->RulerBox1->SetGripsPos(0, 20);
  EXPECT_EQ(form->DownLimit, (TRGB{180, 20, 180}));
  EXPECT_EQ(form->UpLimit, (TRGB{180, 180, 180}));
}

TEST_F(Pages, ClicksOnThePreviewPlaceTheLightAndPickTheBaseColour) {
  Open();
  ShowPage(7);
  ASSERT_FALSE(form->RedarAz1->MouseInteract().Contains(miZoom)) << "positional pages show the whole source";
  const double z = form->RedarAz1->ZoomX();
  // A point 30 right and 20 below the picture's corner in view pixels. Dividing by the zoom
  // percentage gives bitmap pixels: at a zoom of 200 it would be 15 and 10.
  const int32_t x = form->RedarAz1->OffsetX() + 30, y = form->RedarAz1->OffsetY() + 20;
  form->RedarAz2MouseUp(mbLeft, {}, x, y);
  EXPECT_EQ(form->BumpLeft, static_cast<int32_t>(std::trunc(30 * 100 / z)));
  EXPECT_EQ(form->BumpTop, static_cast<int32_t>(std::trunc(20 * 100 / z)));
  EXPECT_EQ(form->Edit22->Text(), std::to_string(form->BumpLeft));
  EXPECT_EQ(form->Edit23->Text(), std::to_string(form->BumpTop));
  ShowPage(8);
  // Here the right button places the lens centre; the same point must give the same bitmap
  // position as on the bump map page.
  form->RedarAz2MouseUp(mbRight, {}, x, y);
  EXPECT_EQ(form->LensLeft, form->BumpLeft);
  EXPECT_EQ(form->Edit28->Text(), std::to_string(form->BumpTop));
  // HSV: the colour shown under the pointer becomes the base colour; the
  // offsets change only when a colour box is then used.
  ShowPage(5);
  // The form is offscreen, so the preview is painted into its back buffer by hand before the pixel
  // under the pointer is read from it.
  form->RedarAz2->PaintToEx(form->RedarAz2->BackBufferIE(), nullptr, nullptr, true, false);
  form->RedarAz2MouseUp(mbLeft, {}, x, y);
  int32_t h = 0, s = 0, v = 0;
  IERGBToHSV(IEColorToRGB(form->RedarAz2->BackBuffer()->Canvas()->Pixels(x, y)), h, s, v);
  EXPECT_EQ(form->HSVBox3->Hue(), h);
  EXPECT_EQ(form->HSVBox3->Val(), v);
  EXPECT_EQ(form->bHue, 0);
  // The cap keeps the hue within 359, so the step can be smaller than 30: from 340 it is 19. The
  // expected offset is therefore taken from the box and not written as 30.
  form->HSVBox1->SetHue(std::min(h + 30, 359));
  form->HSVBox3Change();
  EXPECT_EQ(form->bHue, form->HSVBox1->Hue() - h);
}

TEST_F(Pages, GammaCurveAtOneIsTheDiagonal) {
  Open();
  ShowPage(13);
  form->trkGamma->SetPosition(10);
  EXPECT_EQ(form->edtGamma->Text(), "1");
  TIEBitmap* curve = form->RedarAzView2->IEBitmap();
  const int32_t W = curve->Width(), H = curve->Height();
  ASSERT_GT(W, 10);
  // The curve is drawn dark on a 0xD0 grey ground, so one channel with a limit halfway is enough
  // to tell them apart.
  auto dark = [&](int32_t x, int32_t y) { return curve->GetPixels_ie24RGB(x, y).g < 0x80; };
  // The curve's points i / 255 of the way along both sides.
  for (int i : {0, 60, 127, 200, 255}) {
    // The end points fall just outside the bitmap (i = 255 gives x = W, i = 0 gives y = H) and are
    // pulled back to the last column and row. Rows count downwards, hence 255 - i. With sides of
    // 100, i = 127 is looked up at 49, 50.
    const int32_t x = std::min(static_cast<int32_t>(i / 255.0 * W), W - 1);
    const int32_t y = std::min(static_cast<int32_t>((255 - i) / 255.0 * H), H - 1);
    EXPECT_TRUE(dark(x, y)) << i;
  }
  EXPECT_FALSE(dark(W / 4, H / 4)) << "above the diagonal stays grey";
  EXPECT_EQ(curve->GetPixels_ie24RGB(W / 4, H / 4), (TRGB{0xD0, 0xD0, 0xD0}));
}

// Adds a scratch directory and scripted UI services to the form fixture, so that the file dialogs
// and messages opened by the handlers are answered from a queue.
class FilterFiles : public PreviewsForm {
 protected:
  static TScriptedFileAnswer Answer(const std::string& Path) {
    TScriptedFileAnswer a;
    a.Files = {Path};
    return a;
  }
  void SetUp() override {
    PreviewsForm::SetUp();
    // The process id keeps test processes that run at the same time out of each other's directory.
    dir = std::filesystem::temp_directory_path() / ("procpreviews_flt_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto s = std::make_unique<TScriptedUIServices>();
    // Taken before the move: SetUIServices then owns the object, and this plain pointer is valid
    // until TearDown puts the previous services back.
    script = s.get();
    previous = SetUIServices(std::move(s));
  }
  void TearDown() override {
    SetUIServices(std::move(previous));
    std::filesystem::remove_all(dir);
    PreviewsForm::TearDown();
  }
  TScriptedUIServices* script = nullptr;
  std::unique_ptr<IUIServices> previous;
  std::filesystem::path dir;
};

TEST_F(FilterFiles, SavedFilterLoadsBackAndBadFilesAreRefused) {
  Open();
  ShowPage(4);
  Click(form->ListBox1, 1);  // Blur
  const TGraphFilter blur = form->Filter;
  const std::string good = (dir / "blur.flt").string();
  // The answer has to be queued before the click that opens the dialog.
  script->ExpectFileDialog(Answer(good));
  form->Button5Click();
  TGraphFilter read;
  // Reads the file with the library routine and not through the dialog, so saving is checked apart
  // from loading.
  IELoadGraphFilter(good, read);
  EXPECT_EQ(std::memcmp(&read, &blur, sizeof read), 0);
  // Another preset, then the file: the filter and its edits come back.
  Click(form->ListBox1, 2);
  script->ExpectFileDialog(Answer(good));
  form->Button4Click();
  EXPECT_EQ(std::memcmp(&form->Filter, &blur, sizeof blur), 0);
  EXPECT_EQ(form->Edit20->Text(), std::to_string(blur.Divisor));
  // A file with another header, a short one and an empty one: a message,
  // and the filter stays as it was.
  Click(form->ListBox1, 2);
  const TGraphFilter edges = form->Filter;
  struct Bad {
    const char* name;
    // A std::string built with an explicit length, because the contents may include zero bytes, at
    // which a plain literal would be cut short.
    std::string bytes;
  } const bad[] = {{"header.flt", std::string("\x02\x03\x03", 3) + std::string(40, '\x01')},
                   {"short.flt", std::string("\x01\x03\x03\x01\x00", 5)},
                   {"empty.flt", ""}};
  for (const Bad& b : bad) {
    const std::string path = (dir / b.name).string();
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // the dialog opens the file.
    std::ofstream(path, std::ios::binary) << b.bytes;
    script->ExpectFileDialog(Answer(path));
    script->ExpectMessage(mrOk, "not a user filter file");
    form->Button4Click();
    EXPECT_EQ(std::memcmp(&form->Filter, &edges, sizeof edges), 0) << b.name;
    // Nothing pending means that both the file dialog and the message were really shown.
    EXPECT_EQ(script->Pending(), 0u) << b.name;
  }
  EXPECT_TRUE(script->Unexpected().empty());
  // A file that cannot be read: its error in a message.
  script->ExpectFileDialog(Answer((dir / "missing.flt").string()));
  // No text is given, so the wording of the read error is left open; only the fact that a message
  // appears is checked.
  script->ExpectMessage(mrOk);
  form->Button4Click();
  EXPECT_EQ(script->Pending(), 0u);
  EXPECT_EQ(form->OpenDialog1->Filter(), "Filter (*.flt)|*.flt");
}

}  // namespace
}  // namespace ie::test
