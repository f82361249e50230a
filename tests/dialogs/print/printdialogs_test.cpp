// The single-image print dialogs driven offscreen through
// TRedarAzIO::DoPrintPreviewDialog: start values, units, Cancel and OK,
// printing through a memory printer, a job that fails midway, languages.
#include <gtest/gtest.h>

#include <QLocale>

#include <algorithm>
#include <functional>
#include <string>
#include <initializer_list>
#include <memory>

#include "imaging/dialogs/dialogsunit.h"
#include "imaging/dialogs/multiprintdialog.h"
#include "imaging/dialogs/printdialogs.h"
#include "imaging/io/iounit.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/libinit.h"
#include "imaging/model/messages.h"
#include "imaging/model/pixelformats.h"
#include "imaging/views/redarazview.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/services/extctrls.h"
#include "platform/services/printers.h"
#include "platform/services/uiservices.h"
#include "platform/windowing/timers.h"
#include "tests/dialogs/print/printfixture.h"
#include "tests/support/annotfixture.h"
#include "tests/support/controllayout.h"

namespace ie {
namespace {

// A device that fails on the first page it is sent.
class TFailingDevice : public TMemoryPrinterDevice {
 public:
  TFailingDevice() : TMemoryPrinterDevice("failing", 50) {}
  void PrintPage(const TBitmap&) override { throw EPrinter("The printer is out of paper"); }
};

class PrintDialogs : public printtest::PrintFixture {
 protected:
  void SetUp() override {
    PrintFixture::SetUp();
    bmp = std::make_unique<TIEBitmap>(600, 300, ie24RGB);
    bmp->Fill(0);
    io = TRedarAzIO::CreateFromBitmap(bmp.get());
    io->Params().SetDpiX(300);
    io->Params().SetDpiY(300);
    io->SetMsgLanguage(msEnglish);
  }
  void TearDown() override {
    io.reset();
    PrintFixture::TearDown();
  }
  // Opens the dialog; Act runs inside the modal loop once the form is active.
  bool Run(TIEDialogType type, std::function<void(TIEPrintFormBase&)> act, bool annotations = false) {
    TIEPrintFormBase* form = nullptr;
    bool activated = false;
    io->OnIOPreview = [&](TObject*, TForm* f) {
      form = dynamic_cast<TIEPrintFormBase*>(f);
      // Acts once the form's own activation (which runs the message loop
      // itself) has loaded the controls.
      TNotifyEvent own = form->OnActivate;
      form->OnActivate = [own, &activated](TObject* s) {
        own(s);
        activated = true;
      };
    };
    TTimer t(nullptr);
    t.SetInterval(5);
    t.OnTimer = [&](TObject*) {
      if (!activated) return;
      t.SetEnabled(false);
      act(*form);
      if (form->ModalResult() == mrNone) form->SetModalResult(mrCancel);
    };
    return io->DoPrintPreviewDialog(type, "job", annotations, "");
  }

  std::unique_ptr<TIEBitmap> bmp;
  std::unique_ptr<TRedarAzIO> io;
};

// The size boxes show the size the picture prints at: fitted to the 17 x 22
// inch page inside the margins (the stored "Fit to page"), or its own size
// at its resolution ("Normal").
TEST_F(PrintDialogs, OpeningShowsTheStoredValuesAndThePrintedSize) {
  struct {
    TIEDialogsMeasureUnit unit;
    const char* fitted;
    const char* width;
    const char* margin;
  } cases[] = {{ieduInches, "15", "2", "1"}, {ieduCm, "41.18", "5.08", "1"}};
  for (const auto& c : cases) {
    io->SetDialogsMeasureUnit(c.unit);
    std::string fitted, width, margin, caption;
    int size = -1;
    bool preview = false;
    EXPECT_FALSE(Run(iedtDialog, [&](TIEPrintFormBase& f) {
      fitted = f.edtWidth->Text();
      margin = f.Edit1->Text();
      size = f.ComboBox1->ItemIndex();
      caption = f.Caption();
      preview = f.RedarAzView1->IEBitmap()->Width() > 1;
      f.ComboBox1->SetItemIndex(0);
      f.ComboBox1->OnChange(f.ComboBox1);
      width = f.edtWidth->Text();
    }));
    EXPECT_EQ(fitted, c.fitted);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(margin, c.margin);
    EXPECT_EQ(size, 1);
    EXPECT_EQ(caption, "Print");
    EXPECT_TRUE(preview) << "the page preview is drawn at activation";
  }
}

// The page preview shows at full size, in the sizes a maximised preview
// window has on a screen of 1024 x 600 and of 1280 x 800 and in a restored
// one: a page drawn larger than the view shows it would be reduced on the
// screen, which drops rows and columns of the dotted margin frame.
TEST_F(PrintDialogs, ThePagePreviewShowsAtFullSize) {
  for (const TIEDialogType type : {iedtMaxi, iedtDialog})
    for (const auto& size : {std::pair{1024, 581}, std::pair{1280, 781}, std::pair{1000, 560}}) {
      const int w = size.first, h = size.second;
      SCOPED_TRACE(std::string(type == iedtMaxi ? "the preview " : "the dialog ") + std::to_string(w) + "x" +
                   std::to_string(h));
      double zoom = 0;
      EXPECT_FALSE(Run(type, [&](TIEPrintFormBase& f) {
        f.SetBounds(0, 0, w, h);
        f.PrintPreview(&f);
        zoom = f.RedarAzView1->Zoom();
      }));
      EXPECT_GE(zoom, 100);
      EXPECT_LT(zoom, 101);
    }
}

// Where the user's language writes decimals after a comma (German), the
// size and margin boxes do too ("41,18", never "41.18", which reads as
// 4118), and what is typed that way is stored as that number.
TEST_F(PrintDialogs, NumbersTakeTheLocalesDecimalSeparator) {
  ASSERT_TRUE(LoadDialogTranslations("de_DE")) << "Qt's translations are missing (qt6-translations-l10n)";
  io->SetMsgLanguage(msGerman);
  io->SetDialogsMeasureUnit(ieduCm);
  std::string fitted;
  EXPECT_TRUE(Run(iedtDialog, [&](TIEPrintFormBase& f) {
    fitted = f.edtWidth->Text();
    f.Edit1->SetText("1,25");
    f.ComboBox1->SetItemIndex(3);
    f.edtWidth->SetText("6,267");
    static_cast<TfiePrnForm2&>(f).Button1->Click();
  }));
  LoadDialogTranslations("C");
  QLocale::setDefault(QLocale::c());
  EXPECT_EQ(fitted, "41,18");
  EXPECT_DOUBLE_EQ(io->PrintPreviewParams().MarginTop, 1.25);
  EXPECT_DOUBLE_EQ(io->PrintPreviewParams().Width, 6.267);
}

// "Normal" shows the width the print draws: at the picture's resolution, at
// the printer's where the picture has none (0 or 1 dpi).
TEST_F(PrintDialogs, NormalSizeShowsTheWidthThePrintDraws) {
  auto* mem = static_cast<TMemoryPrinterDevice*>(device);
  io->SetDialogsMeasureUnit(ieduInches);
  struct {
    int32_t dpi;
    const char* width;
  } cases[] = {{300, "2"}, {1, "12"}, {0, "12"}};  // 600 pixels; the printer has 50 dpi
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dpi);
    io->Params().SetDpiX(c.dpi);
    io->Params().SetDpiY(c.dpi);
    mem->ClearPages();
    std::string width;
    EXPECT_TRUE(Run(iedtDialog, [&](TIEPrintFormBase& f) {
      f.ComboBox1->SetItemIndex(0);
      f.ComboBox1->OnChange(f.ComboBox1);
      width = f.edtWidth->Text();
      static_cast<TfiePrnForm2&>(f).Button1->Click();
    }));
    EXPECT_EQ(width, c.width);
    ASSERT_EQ(mem->Pages().size(), 1u);
    // The picture is black on a white page: its widest row of black.
    TBitmap& page = *mem->Pages()[0];
    int32_t widest = 0;
    for (int32_t y = 0; y < page.Height(); ++y) {
      const auto* row = static_cast<const uint8_t*>(page.ScanLine(y));
      int32_t n = 0;
      for (int32_t x = 0; x < page.Width(); ++x) n += row[3 * x] < 60 && row[3 * x + 1] < 60 && row[3 * x + 2] < 60;
      widest = std::max(widest, n);
    }
    EXPECT_EQ(widest, std::stoi(c.width) * 50);
  }
}

TEST_F(PrintDialogs, CancelKeepsTheSettingsOkPrintsAndStoresThem) {
  const double marginTop = io->PrintPreviewParams().MarginTop;
  const TIOPrintPreviewSize sizeBefore = io->PrintPreviewParams().Size;
  EXPECT_FALSE(Run(iedtDialog, [](TIEPrintFormBase& f) {
    f.Edit1->SetText("0.5");
    f.ComboBox1->SetItemIndex(3);
    static_cast<TfiePrnForm2&>(f).Button2->Click();
  }));
  EXPECT_EQ(io->PrintPreviewParams().MarginTop, marginTop);
  EXPECT_EQ(io->PrintPreviewParams().Size, sizeBefore);
  auto* mem = static_cast<TMemoryPrinterDevice*>(device);
  EXPECT_EQ(mem->DocumentsPrinted(), 0);

  // OK prints one page and stores what is shown; a width of 0 previews as
  // 0.001 inch and is stored as 0.
  EXPECT_TRUE(Run(iedtDialog, [](TIEPrintFormBase& f) {
    f.Edit1->SetText("0.5");
    f.ComboBox1->SetItemIndex(3);
    f.edtWidth->SetText("0");
    f.cmbPosition->SetItemIndex(8);
    static_cast<TfiePrnForm2&>(f).Button1->Click();
  }));
  EXPECT_EQ(mem->DocumentsPrinted(), 1);
  EXPECT_EQ(mem->LastJob().Title, "job");
  EXPECT_EQ(io->PrintPreviewParams().MarginTop, 0.5);
  EXPECT_EQ(io->PrintPreviewParams().Size, psSpecifiedSize);
  EXPECT_EQ(io->PrintPreviewParams().Width, 0);
  EXPECT_EQ(io->PrintPreviewParams().Position, ppBottomRight);

  // The full-screen form prints with its Print button and closes.
  EXPECT_TRUE(Run(iedtMaxi, [](TIEPrintFormBase& f) { static_cast<TfiePrnForm1&>(f).btnPrint->Click(); }));
  EXPECT_EQ(mem->DocumentsPrinted(), 2);
}

TEST_F(PrintDialogs, StoredAnnotationsAreMergedIntoThePrintWhenAsked) {
  annottest::FillMarks(*io->Params().ImagingAnnot());
  auto* mem = static_cast<TMemoryPrinterDevice*>(device);
  for (bool merge : {false, true}) {
    for (TIEDialogType type : {iedtDialog, iedtMaxi}) {
      mem->ClearPages();
      int64_t previewBlue = -1;
      EXPECT_TRUE(Run(
          type,
          [&](TIEPrintFormBase& f) {
            TIEBitmap& shown = *f.RedarAzView1->IEBitmap();
            previewBlue = 0;
            for (int32_t y = 0; y < shown.Height(); ++y)
              for (int32_t x = 0; x < shown.Width(); ++x) {
                const TRGB c = shown.GetPixels_ie24RGB(x, y);
                previewBlue += printtest::IsBlue(c.b, c.g, c.r) ? 1 : 0;
              }
            if (type == iedtDialog)
              static_cast<TfiePrnForm2&>(f).Button1->Click();
            else
              static_cast<TfiePrnForm1&>(f).btnPrint->Click();
          },
          merge));
      ASSERT_EQ(mem->Pages().size(), 1u);
      const TBitmap& page = *mem->Pages().back();
      // The black image prints with the marks' blue and red only when merged.
      EXPECT_EQ(printtest::CountPixels(page, printtest::IsBlue) > 0, merge) << type;
      EXPECT_EQ(printtest::CountPixels(page, printtest::IsRed) > 0, merge) << type;
      EXPECT_EQ(previewBlue > 0, merge) << type;
    }
  }
  // The marks were drawn into a copy: the component's image is as it was.
  EXPECT_EQ(io->IEBitmap()->GetPixels_ie24RGB(60, 20).b, 0);
  EXPECT_EQ(io->Params().ImagingAnnot()->ObjectsCount(), 8);
}

TEST_F(PrintDialogs, AFailedJobIsEndedAndReported) {
  UsePrinter(std::make_unique<TFailingDevice>());
  // Neither form reports a failed print as printed; the fixed-size dialog
  // stays open after the error.
  script->ExpectMessage(mrOk, "out of paper");
  EXPECT_FALSE(Run(iedtMaxi, [](TIEPrintFormBase& f) { static_cast<TfiePrnForm1&>(f).btnPrint->Click(); }));
  EXPECT_FALSE(Printer()->Printing());
  script->ExpectMessage(mrOk, "out of paper");
  TModalResult afterOk = mrCancel;
  EXPECT_FALSE(Run(iedtDialog, [&](TIEPrintFormBase& f) {
    f.Edit1->SetText("0.25");
    static_cast<TfiePrnForm2&>(f).Button1->Click();
    afterOk = f.ModalResult();
  }));
  EXPECT_EQ(afterOk, mrNone);
  EXPECT_EQ(script->Pending(), 0u);
  EXPECT_FALSE(Printer()->Printing());
  EXPECT_EQ(io->PrintPreviewParams().MarginTop, 1.0) << "nothing stored";
}

TEST_F(PrintDialogs, SwitchingToCentimetresConvertsTheLengths) {
  io->SetDialogsMeasureUnit(ieduSelectableDefInches);
  std::string cm, back, frame;
  bool visible = false;
  Run(iedtDialog, [&](TIEPrintFormBase& base) {
    auto& f = static_cast<TfiePrnForm2&>(base);
    visible = f.ComboBox2->Visible();
    f.ComboBox2->SetItemIndex(1);
    f.ComboBox2Change(&f);
    cm = f.Edit1->Text();
    frame = f.GroupBox1->Caption();
    f.ComboBox2->SetItemIndex(0);
    f.ComboBox2Change(&f);
    back = f.Edit1->Text();
  });
  EXPECT_TRUE(visible);
  EXPECT_EQ(cm, "2.54");
  EXPECT_EQ(back, "1");
  EXPECT_EQ(frame, " Margins (cm) ");
}

TEST_F(PrintDialogs, UpDownStepsStopAtZero) {
  TEdit e(nullptr);
  struct {
    const char* text;
    double step;
    const char* after;
  } cases[] = {{"1", 0.01, "1.01"}, {"0.005", -0.01, "0"}, {"abc", 0.1, "0.1"}, {"2.3456", 0.01, "2.356"}};
  for (const auto& c : cases) {
    e.SetText(c.text);
    IEStepEditValue(&e, c.step);
    EXPECT_EQ(e.Text(), c.after) << c.text;
  }
}

TEST_F(PrintDialogs, LanguagesSetTheWords) {
  TfiePrnForm2 f2(nullptr);
  f2.SetLanguage(msItalian);
  TfiePrnForm1 f1(nullptr);
  f1.SetLanguage(msItalian);
  EXPECT_EQ(f2.ComboBox1->Items()->Strings(0), IEGetLanguageMessage(98, msItalian));
  EXPECT_NE(IEGetLanguageMessage(98, msItalian), IEGetLanguageMessage(98, msEnglish));
  EXPECT_EQ(f1.ComboBox1->Items()->Strings(1), IEGetLanguageMessage(99, msItalian));
  EXPECT_EQ(f2.lblSize->Caption(), IEGetLanguageMessage(97, msItalian) + ":");
  EXPECT_EQ(f2.cmbPosition->Items()->Count(), 9);
  f2.SetLanguage(msEnglish);
  EXPECT_EQ(f2.lblSize->Caption(), "Print Size:");
  EXPECT_EQ(f2.Caption(), "Print");
}

// Each button is wider than its caption in its own font.
void ExpectCaptionsFit(std::initializer_list<TButton*> buttons) {
  for (TButton* b : buttons) {
    TBitmap probe(1, 1, pf24bit);
    probe.Canvas()->Font()->Assign(b->Font());
    EXPECT_GE(b->Width(), probe.Canvas()->TextWidth(b->Caption()) + 8) << b->Caption();
  }
}

// Every control shows whole in its group (the margins' arrows too), in
// English and in German; the maximised form's top band fits a screen 1024
// pixels wide, its buttons as wide as their captions.
TEST_F(PrintDialogs, NothingIsClippedInEitherLanguage) {
  for (TMsgLanguage l : {msEnglish, msGerman}) {
    SCOPED_TRACE(l == msEnglish ? "English" : "German");
    TfiePrnForm1 f1(nullptr);
    f1.SetLanguage(l);
    f1.SetBounds(0, 0, 1024, 740);
    EXPECT_EQ(testsupport::StickingOut(&f1), "");
    EXPECT_LE(f1.grpOther->Left() + f1.grpOther->Width(), 1024);
    ExpectCaptionsFit({f1.btnPrint, f1.btnCancel, f1.btnSetup});
    TfiePrnForm2 f2(nullptr);
    f2.SetLanguage(l);
    EXPECT_EQ(testsupport::StickingOut(&f2), "");
    ExpectCaptionsFit({f2.Button1, f2.Button2, f2.Button4});
    TfiePrnForm3 f3(nullptr);
    f3.SetLanguage(l);
    EXPECT_EQ(testsupport::StickingOut(f3.Panel2), "");
    EXPECT_LE(f3.grpOther->Left() + f3.grpOther->Width(), f3.ClientWidth());
    ExpectCaptionsFit({f3.btnPrint, f3.btnCancel, f3.btnSetup});
  }
}

TEST_F(PrintDialogs, PositionsAreDrawnWithTheirPictures) {
  TfiePrnForm2 f(nullptr);
  f.SetLanguage(msEnglish);
  f.cmbPosition->SetBounds(0, 0, 150, 22);
  // The list's face shows the chosen place with its picture: a page 2
  // pixels from the left, vertically centred, with the mark at the place.
  struct {
    int index;
    int markX, markY;  // a pixel of the mark, relative to the picture
    int emptyX, emptyY;
  } cases[] = {{8, 12, 12, 4, 4}, {0, 4, 4, 12, 12}, {4, 8, 8, 4, 4}};
  for (const auto& c : cases) {
    f.cmbPosition->SetItemIndex(c.index);
    TBitmap face;
    f.cmbPosition->PaintTo(face);
    ASSERT_GE(face.Height(), 16);
    int top = -1;
    for (int dy = -4; dy <= 4 && top < 0; ++dy) {
      const int y0 = (face.Height() - 16) / 2 + dy;
      if (face.Canvas()->Pixels(c.markX + 2 + 2, y0 + c.markY) == clBlack &&
          face.Canvas()->Pixels(c.emptyX + 2 + 2, y0 + c.emptyY) != clBlack)
        top = y0;
    }
    EXPECT_GE(top, 0) << "no mark for position " << c.index;
  }
}

// The print form's background follows the library's dialog background
// setting: grey stripes with a white preview, grey noise with a silver one,
// or nothing. The dialog takes the library's dialog font unless the
// component's preview font is enabled.
TEST_F(PrintDialogs, BackgroundSettingAndDialogFont) {
  const uint8_t keep = IEDialogPreviewBackground;
  const struct {
    uint8_t setting;
    TColor view;
    bool painted;
  } cases[] = {{0, TfiePrnForm2(nullptr).RedarAzView1->Background(), false}, {1, clWhite, true}, {2, clSilver, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.setting));
    IEDialogPreviewBackground = c.setting;
    TfiePrnForm2 f(nullptr);
    EXPECT_EQ(f.RedarAzView1->Background(), c.view);
    TBitmap* pic = f.Image1->Picture()->Bitmap();
    EXPECT_EQ(!pic->Empty(), c.painted);
    if (c.painted) {
      EXPECT_EQ(pic->Width(), f.ClientWidth());
      EXPECT_EQ(pic->Height(), f.ClientHeight());
    }
  }
  IEDialogPreviewBackground = keep;

  TFont mine;
  mine.SetName("Liberation Serif");
  io->SetPreviewFont(&mine);
  for (const bool enabled : {false, true}) {
    io->SetPreviewFontEnabled(enabled);
    std::string font;
    Run(iedtDialog, [&](TIEPrintFormBase& f) { font = f.Font()->Name(); });
    EXPECT_EQ(font, enabled ? "Liberation Serif" : IEGetDialogFont()->Name()) << enabled;
  }
}

}  // namespace
}  // namespace ie
