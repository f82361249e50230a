// The multi-image print dialog driven offscreen through
// TRedarAzMIO::DoPrintPreviewDialog: sheet pages and their navigation, the
// debounced preview, printing one image per page or sheets, Cancel.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "imaging/dialogs/dialogsunit.h"
#include "imaging/dialogs/dialogwords.h"
#include "imaging/dialogs/multiprintdialog.h"
#include "imaging/io/iounit.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/messages.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/redarazview.h"
#include "platform/services/printers.h"
#include "platform/services/uiservices.h"
#include "platform/windowing/application.h"
#include "platform/windowing/timers.h"
#include "tests/dialogs/print/printfixture.h"
#include "tests/support/annotfixture.h"
#include "tests/support/bitmap_patterns.h"
#include "tests/support/externaltools.h"
#include "tests/support/guiloop.h"

namespace ie {
namespace {

class MultiPrintDialog : public printtest::PrintFixture {
 protected:
  void SetUp() override {
    PrintFixture::SetUp();
    grid = std::make_unique<TRedarAzMView>(nullptr);
    grid->SetEnableMultiSelect(true);
    mio.SetAttachedMView(grid.get());
    mio.SetMsgLanguage(msEnglish);
    for (int k = 0; k < 7; ++k) {
      TIEBitmap b(60, 40, ie24RGB);
      b.Fill(30.0 * k);
      grid->AppendImage(&b);
    }
  }
  void TearDown() override {
    mio.SetAttachedMView(nullptr);
    grid.reset();
    PrintFixture::TearDown();
  }
  // Opens the dialog; Act runs inside the modal loop once it is active.
  bool Run(std::function<void(TfiePrnForm3&)> act, bool thumbnails = false, bool annotations = false) {
    TTimer t(nullptr);
    t.SetInterval(5);
    t.OnTimer = [&](TObject*) {
      auto* f = dynamic_cast<TfiePrnForm3*>(Screen->ActiveForm());
      if (f == nullptr || f->RedarAzMView1->ImageCount() != grid->ImageCount()) return;
      t.SetEnabled(false);
      act(*f);
      if (f->ModalResult() == mrNone) f->SetModalResult(mrCancel);
    };
    return mio.DoPrintPreviewDialog("sheets", annotations, "", thumbnails);
  }

  std::unique_ptr<TRedarAzMView> grid;
  TRedarAzMIO mio;
};

TEST_F(MultiPrintDialog, SheetPagesAreCountedAndNavigated) {
  mio.PrintPreviewParams().ThumbnailColumns = 2;
  mio.PrintPreviewParams().ThumbnailRows = 3;
  std::vector<std::string> captions;
  std::vector<bool> prevEnabled, nextEnabled;
  bool thumbVisible = false, otherVisible = true;
  EXPECT_FALSE(Run(
      [&](TfiePrnForm3& f) {
        thumbVisible = f.edtThumbnailColumns->Visible();
        otherVisible = f.grpOther->Visible();
        auto step = [&](TButton* b) {
          if (b) b->Click();
          f.PrintPreview(f.tmrUpdatePreview);
          captions.push_back(f.Caption());
          prevEnabled.push_back(f.btnPrevious->Enabled());
          nextEnabled.push_back(f.btnNext->Enabled());
        };
        step(nullptr);
        step(f.btnNext);
        step(f.btnNext);  // beyond the last page: stays on page 2
        step(f.btnPrevious);
        // Columns of 0 read as 1: sheets of 1 x 3 cells, three pages.
        f.edtThumbnailColumns->SetText("0");
        step(nullptr);
      },
      true));
  EXPECT_TRUE(thumbVisible);
  EXPECT_FALSE(otherVisible);
  EXPECT_EQ(captions, (std::vector<std::string>{"Print (Page 1 of 2)", "Print (Page 2 of 2)", "Print (Page 2 of 2)",
                                                "Print (Page 1 of 2)", "Print (Page 1 of 3)"}));
  EXPECT_EQ(prevEnabled, (std::vector<bool>{false, true, true, false, false}));
  EXPECT_EQ(nextEnabled, (std::vector<bool>{true, false, false, true, true}));
  // Cancel: the thumbnail switch the caller asked for stays, nothing else is stored.
  EXPECT_EQ(mio.PrintPreviewParams().ThumbnailColumns, 2);
}

// In German: the sizes, the sheet styles, the images' names and the page
// in the caption are German words.
TEST_F(MultiPrintDialog, WordsOfTheLanguage) {
  IERegisterDialogWords(IEFillTranslatedWords);
  IEFillDialogWords();
  mio.SetMsgLanguage(msGerman);
  std::vector<std::string> sizes, styles;
  std::string caption, first;
  EXPECT_FALSE(Run(
      [&](TfiePrnForm3& f) {
        for (int32_t i = 0; i < f.cmbPrintSize->Items()->Count(); ++i) sizes.push_back(f.cmbPrintSize->Items()->Strings(i));
        for (int32_t i = 0; i < f.cmbThumbnailStyle->Items()->Count(); ++i)
          styles.push_back(f.cmbThumbnailStyle->Items()->Strings(i));
        f.PrintPreview(f.tmrUpdatePreview);
        caption = f.Caption();
        first = f.RedarAzMView1->ImageTopText(0)->Caption();
      },
      true));
  ASSERT_EQ(sizes.size(), 5u);
  EXPECT_EQ(sizes[4], "Miniaturen");
  EXPECT_EQ(styles, (std::vector<std::string>{"Flach", "Weicher Schatten", "Rahmen"}));
  EXPECT_EQ(caption, "Drucken (Seite 1 von 1)");
  EXPECT_EQ(first, "Bild 1");
  IERegisterDialogWords(nullptr);
  IEFillDialogWords();
}

TEST_F(MultiPrintDialog, ChangesPreviewOnceAfterAPause) {
  std::string before, after;
  bool pending = false;
  Run([&](TfiePrnForm3& f) {
    f.PrintPreview(f.tmrUpdatePreview);
    before = f.Caption();
    f.Edit1->SetText("0.5");
    f.Edit2->SetText("0.5");
    f.cmbPrintSelector->SetItemIndex(1);
    f.DelayedPrintPreview();
    pending = f.tmrUpdatePreview->Enabled();
    // The timer fires once, after the last change.
    plat::test::ProcessUntil([&] { return !f.tmrUpdatePreview->Enabled(); });
    after = f.Caption();
  });
  EXPECT_EQ(before, "Print (7 pages)");
  EXPECT_TRUE(pending);
  EXPECT_EQ(after, "Print (1 pages)") << "the selection of the dialog's grid: image 0";
}

TEST_F(MultiPrintDialog, PrintsOnePerPageOrSheetsAndStoresTheSettings) {
  EXPECT_TRUE(Run([](TfiePrnForm3& f) { f.btnPrint->Click(); }));
  EXPECT_EQ(Memory()->DocumentsPrinted(), 1);
  EXPECT_EQ(Memory()->Pages().size(), 7u);
  EXPECT_EQ(Memory()->LastJob().Title, "sheets");
  EXPECT_FALSE(mio.PrintPreviewParams().PrintThumbnails);

  Memory()->ClearPages();
  EXPECT_TRUE(Run([](TfiePrnForm3& f) {
    f.cmbPrintSize->SetItemIndex(4);
    f.edtThumbnailColumns->SetText("2");
    f.edtThumbnailRows->SetText("2");
    f.cmbThumbnailStyle->SetItemIndex(2);
    f.btnPrint->Click();
  }));
  EXPECT_EQ(Memory()->Pages().size(), 2u);
  EXPECT_TRUE(mio.PrintPreviewParams().PrintThumbnails);
  EXPECT_EQ(mio.PrintPreviewParams().ThumbnailRows, 2);
  EXPECT_EQ(mio.PrintPreviewParams().ThumbnailStyle, ptBorder);
  EXPECT_FALSE(Printer()->Printing());
}

TEST_F(MultiPrintDialog, StoredAnnotationsAreMergedIntoEachPrintedImageWhenAsked) {
  // Image 1 carries marks; the others none.
  annottest::FillMarks(*mio.Params(1)->ImagingAnnot());
  TIEBitmap before;
  grid->CopyToIEBitmap(1, &before);
  for (bool merge : {false, true}) {
    Memory()->ClearPages();
    EXPECT_TRUE(Run([](TfiePrnForm3& f) { f.btnPrint->Click(); }, false, merge));
    ASSERT_EQ(Memory()->Pages().size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
      const bool marked = merge && i == 1;
      EXPECT_EQ(printtest::CountPixels(*Memory()->Pages()[i], printtest::IsBlue) > 0, marked) << i << merge;
      EXPECT_EQ(printtest::CountPixels(*Memory()->Pages()[i], printtest::IsRed) > 0, marked) << i << merge;
    }
  }
  // The grid's image is as it was.
  TIEBitmap b;
  grid->CopyToIEBitmap(1, &b);
  const TRGB was = before.GetPixels_ie24RGB(55, 15), is = b.GetPixels_ie24RGB(55, 15);
  EXPECT_TRUE(was.r == is.r && was.g == is.g && was.b == is.b);
}

// A grid image whose file could not be read is printed neither one per
// page nor on a sheet as its placeholder: the job is dropped and the error
// box names the image and gives its load's error; the dialog stays open.
TEST_F(MultiPrintDialog, AnImageThatCouldNotBeReadIsNotPrinted) {
  testsupport::TempDir dir;
  const std::string empty = (dir.Path() / "empty.jpg").string();
  { std::ofstream(empty, std::ios::binary); }
  const int32_t unread = grid->AppendImage();
  grid->SetImageFileName(unread, empty);
  for (const bool sheets : {false, true}) {
    SCOPED_TRACE(sheets ? "sheets" : "one per page");
    script->ExpectMessage(mrOk, "Grid image 8 could not be read: ");
    TModalResult afterPrint = mrCancel;
    EXPECT_FALSE(Run([&](TfiePrnForm3& f) {
      if (sheets) f.cmbPrintSize->SetItemIndex(4);
      f.btnPrint->Click();
      afterPrint = f.ModalResult();
    }));
    EXPECT_EQ(afterPrint, mrNone);
    EXPECT_EQ(script->Pending(), 0u) << "the error box was not shown";
    EXPECT_TRUE(script->Unexpected().empty());
    EXPECT_EQ(Memory()->DocumentsPrinted(), 0);
    EXPECT_TRUE(Memory()->Pages().empty());
    EXPECT_FALSE(Printer()->Printing());
    ASSERT_FALSE(script->Shown().empty());
    const std::string shown = script->Shown().back().Text;
    ASSERT_FALSE(grid->ImageLoadError(unread).empty());
    EXPECT_NE(shown.find(grid->ImageLoadError(unread)), std::string::npos) << shown;
  }
}

// The sheet preview keeps its page buttons and its page at full size in
// every size the window takes, also when the size comes after the preview
// was drawn (the window manager maximising or restoring the window): the
// buttons sit at the foot of the view, and the page is drawn again for the
// view (reduced on the screen, the page would lose rows and columns of its
// dotted margin frame).
TEST_F(MultiPrintDialog, TheButtonsAndThePageFollowTheWindowsSize) {
  EXPECT_FALSE(Run(
      [&](TfiePrnForm3& f) {
        f.PrintPreview(f.tmrUpdatePreview);
        for (const auto& [w, h] : {std::pair{1024, 581}, std::pair{1280, 781}, std::pair{861, 460}}) {
          SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
          f.SetBounds(0, 0, w, h);
          EXPECT_EQ(f.btnPrevious->Top() + f.btnPrevious->Height() + 8, f.RedarAzView1->ClientHeight());
          EXPECT_EQ(f.btnNext->Left() + f.btnNext->Width() + 8, f.RedarAzView1->ClientWidth());
          EXPECT_TRUE(f.tmrUpdatePreview->Enabled()) << "no new page is on its way";
          f.PrintPreview(f.tmrUpdatePreview);
          EXPECT_GE(f.RedarAzView1->Zoom(), 100);
          EXPECT_LT(f.RedarAzView1->Zoom(), 101);
        }
      },
      true));
}

// The sheet preview is the sheet as printed: it draws the captions the
// print has (the source grid's, though the dialog's own list names its
// images otherwise), and marks an image the print refuses (its file could
// not be read) in red instead of showing its placeholder as printable.
TEST_F(MultiPrintDialog, SheetPreviewShowsTheCaptionsAndMarksAnImageThatCannotBeRead) {
  testsupport::TempDir dir;
  const std::string empty = (dir.Path() / "empty.jpg").string();
  { std::ofstream(empty, std::ios::binary); }
  mio.PrintPreviewParams().ThumbnailShowText = true;
  mio.PrintPreviewParams().ThumbnailColumns = 2;
  mio.PrintPreviewParams().ThumbnailRows = 4;
  const auto preview = [&](TfiePrnForm3& f, TIEBitmap& Page) {
    f.PrintPreview(f.tmrUpdatePreview);
    Page.Assign(f.RedarAzView1->IEBitmap());
  };
  const auto red = [](TIEBitmap& Page) {
    int64_t n = 0;
    for (int32_t y = 0; y < Page.Height(); ++y)
      for (int32_t x = 0; x < Page.Width(); ++x) {
        const TRGB c = Page.GetPixels(x, y);
        n += printtest::IsRed(c.b, c.g, c.r);
      }
    return n;
  };
  TIEBitmap captioned, plain, unmarked, marked;
  EXPECT_FALSE(Run(
      [&](TfiePrnForm3& f) {
        grid->ImageBottomText(2)->SetCaption("Customer photo");
        preview(f, captioned);
        grid->ImageBottomText(2)->SetCaption("");
        preview(f, plain);
        preview(f, unmarked);
      },
      true));
  EXPECT_FALSE(test::SameColours(captioned, plain)) << "the caption the print has is missing from the preview";
  const int32_t unread = grid->AppendImage();
  grid->SetImageFileName(unread, empty);
  EXPECT_FALSE(Run([&](TfiePrnForm3& f) { preview(f, marked); }, true));
  ASSERT_FALSE(grid->ImageUnreadRefusal(unread).empty()) << "the dialog read the file";
  EXPECT_EQ(red(unmarked), 0);
  EXPECT_GT(red(marked), 20) << "the image the print refuses is not marked";
}

}  // namespace
}  // namespace ie
