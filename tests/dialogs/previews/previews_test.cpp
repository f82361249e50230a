// The save-parameters dialog: its rules without a window, and the form
// driven offscreen page by page (OK writes exactly the page's fields, the
// JPEG preview's size is the size the I/O writes, the lock-preview timer).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "imaging/dialogs/previewrules.h"
#include "imaging/dialogs/previewsdialog.h"
#include "imaging/dialogs/dialogwords.h"
#include "imaging/formats/registry.h"
#include "imaging/io/ioparamfields.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/iounit.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/libinit.h"
#include "imaging/model/messages.h"
#include "imaging/model/palettedialog.h"
#include "imaging/model/viewhelpers.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/multiimageio.h"
#include "imaging/views/redarazview.h"
#include "imaging/views/viewglobals.h"
#include "platform/core/streams.h"
#include "platform/core/sysutils.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/graphicsobjects.h"
#include "platform/services/comctrls.h"
#include "platform/services/extctrls.h"
#include "platform/services/progressbar.h"
#include "platform/services/stdctrls.h"
#include "platform/windowing/application.h"
#include "platform/windowing/timers.h"
#include "tests/support/failingreads.h"
#include "tests/support/temporaryfolder.h"
#include "tests/support/testdata.h"

namespace ie {
namespace {

std::set<std::string> ChangedFields(const TIOParamsVals& a, const TIOParamsVals& b) {
  std::set<std::string> out;
  for (const TIOParamsField& f : IEIOParamsFields())
    if (!(f.Get(a) == f.Get(b))) out.insert(f.Name);
  return out;
}

TEST(PreviewRules, TiffCompressionIndexWithAndWithoutLzw) {
  EXPECT_EQ(IETIFFCompressionItems(true).size(), 9u);
  EXPECT_EQ(IETIFFCompressionItems(false).size(), 8u);
  EXPECT_EQ(IETIFFCompressionItems(false)[5], "JPEG");
  struct Case {
    int32_t compression;
    int32_t withLzw, withoutLzw;
  } const cases[] = {
      {ioTIFF_UNCOMPRESSED, 0, 0}, {ioTIFF_G4FAX, 4, 4}, {ioTIFF_LZW, 5, 6}, {ioTIFF_JPEG, 6, 5},
      {ioTIFF_PACKBITS, 7, 6},     {ioTIFF_ZIP, 8, 7},   {ioTIFF_DEFLATE, 0, 0}, {ioTIFF_OLDJPEG, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IETIFFCompressionToIndex(c.compression, true), c.withLzw) << c.compression;
    EXPECT_EQ(IETIFFCompressionToIndex(c.compression, false), c.withoutLzw) << c.compression;
  }
  // The inverse on the list shown; entries past the list give Uncompressed.
  for (bool lzw : {true, false}) {
    const int32_t n = static_cast<int32_t>(IETIFFCompressionItems(lzw).size());
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(IETIFFCompressionToIndex(IETIFFIndexToCompression(i, lzw), lzw), i);
    EXPECT_EQ(IETIFFIndexToCompression(n, lzw), ioTIFF_UNCOMPRESSED);
    EXPECT_EQ(IETIFFIndexToCompression(-1, lzw), ioTIFF_UNCOMPRESSED);
  }
  // Without LZW, the entry after G4Fax is JPEG.
  EXPECT_EQ(IETIFFIndexToCompression(5, false), ioTIFF_JPEG);
}

TEST(PreviewRules, ColourEntries) {
  EXPECT_EQ(IETIFFColors(0, ioTIFF_CMYK), (TIESamplesBits{4, 8}));  // CMYK whatever the entry
  EXPECT_EQ(IETIFFColors(4, ioTIFF_RGB), (TIESamplesBits{3, 8}));
  EXPECT_EQ(IETIFFColors(3, ioTIFF_BLACKISZERO), (TIESamplesBits{1, 16}));
  EXPECT_EQ(IEBMPColors(4), (TIESamplesBits{3, 8}));  // "16M (32bit)" saves as 16M
  EXPECT_EQ(IEBMPColors(0), (TIESamplesBits{1, 1}));
  EXPECT_EQ(IEPNGColors(1), (TIESamplesBits{1, 8}));
  // photometric, colours entry, bits -> colours entry
  struct Case {
    int32_t photo, entry, bits, expected;
  } const cases[] = {
      {ioTIFF_CMYK, 0, 1, 4},  {ioTIFF_YCBCR, 2, 8, 4},       {ioTIFF_CIELAB, 1, 4, 4},
      {ioTIFF_RGB, 0, 1, 4},   {ioTIFF_RGBPALETTE, 2, 8, 2},  {ioTIFF_WHITEISZERO, 4, 8, 2},
      {ioTIFF_BLACKISZERO, 0, 1, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(IETIFFCoupleColors(c.photo, c.entry, c.bits), c.expected) << c.photo;
}

TEST(PreviewRules, SizeTextsAndPaletteEntries) {
  const char sep = ThousandSeparator();
  SetThousandSeparator(',');
  EXPECT_EQ(IEPreviewSizeText(100 * 300), "30,000 bytes");
  EXPECT_EQ(IEPreviewSizeText(102399), "102,399 bytes");
  EXPECT_EQ(IEPreviewSizeText(146 * 1024 + 500), "146 KB");
  EXPECT_EQ(IEPreviewSizeText(int64_t{5} << 40), "5,368,709,120 KB");  // 64-bit sizes
  SetThousandSeparator('.');
  EXPECT_EQ(IEPreviewSizeText(30000), "30.000 bytes");
  // In the dialog's language.
  IERegisterDialogWords(IEFillTranslatedWords);
  IEFillDialogWords();
  EXPECT_EQ(IEPreviewSizeText(47136, msGerman), "47.136 Byte");
  EXPECT_EQ(IEPreviewSizeText(146 * 1024 + 500, msRussian), "146 КБ");
  IERegisterDialogWords(nullptr);
  IEFillDialogWords();
  SetThousandSeparator(sep);
  // The picker never reads past the colour map.
  EXPECT_EQ(IEPalettePickerEntries(256, 16), 16);
  EXPECT_EQ(IEPalettePickerEntries(65536, 256), 256);
  EXPECT_EQ(IEPalettePickerEntries(4, 256), 4);
  EXPECT_EQ(IEPalettePickerEntries(256, 0), 0);
}

TEST(PreviewRules, PagesAndWorkingCopy) {
  TPreviewParams shown;
  EXPECT_TRUE(IEPreviewsPages(TPreviewParams{ppAUTO}, ioPNG, shown));
  EXPECT_EQ(shown - ppAUTO, TPreviewParams{ppPNG});
  EXPECT_TRUE(IEPreviewsPages(TPreviewParams{ppAUTO}, ioJP2, shown));
  EXPECT_TRUE(shown.Contains(ppJ2000));
  EXPECT_FALSE(IEPreviewsPages(TPreviewParams{ppAUTO}, ioPXM, shown));
  EXPECT_TRUE(IEPreviewsPages(TPreviewParams{ppTIFF}, 0, shown));

  TIOParamsVals p;
  p.SetBitsPerSample(16);
  p.SetSamplesPerPixel(1);
  TIEPreviewsWork w = IEPreviewsWorkFrom(p);
  EXPECT_EQ(w.GIF_BitsPerSample, 8);  // a 16-bit source asks for at most 256 entries
  EXPECT_EQ(w.PNG_Colors, 1);
  p.SetJPEG_Quality(250);  // out of the track bar's range
  EXPECT_EQ(IEPreviewsWorkFrom(p).JPEG_Quality, 100);
  w.J2000_Rate = 250 / 1000.0;
  w.J2000_ColorSpace = 0;
  IEPreviewsWriteBack(ppJ2000, w, p);
  EXPECT_DOUBLE_EQ(p.J2000_Rate(), 0.25);
  EXPECT_EQ(p.SamplesPerPixel(), 1);
  EXPECT_EQ(p.J2000_ColorSpace(), ioJ2000_GRAYLEV);
}

class Previews : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    IEInitializeRedarAzIO();
    IERegisterFormatCodecs();
    IEFillDialogWords();
  }
  static void TearDownTestSuite() { IEFinalizeRedarAzIO(); }
  void SetUp() override {
    reader = std::make_unique<TRedarAzIO>(nullptr);
    reader->SetAttachedIEBitmap(&photo);
    reader->LoadFromFile(testsupport::TestDataFile("photos/coffee_64x48.jpg"));
    params.SetFileType(ioJPEG);
    form = std::make_unique<TfIOPreviews>(nullptr);
    form->fParams = &params;
    form->SetSource(&photo);
    form->SetLanguage(msEnglish);
  }
  void Open(TPreviewParams pp) {
    ASSERT_TRUE(form->SetPreviewParams(pp));
    form->FormActivate();
  }
  void ShowPage(TTabSheet* page) {
    form->PageControl1->SetActivePage(page);
    form->PageControl1Change();
  }
  // The user picks an entry.
  void Pick(TComboBox* c, int32_t i) {
    c->SetItemIndex(i);
    c->OnChange(c);
  }

  TIEBitmap photo;
  std::unique_ptr<TRedarAzIO> reader;
  TIOParamsVals params;
  std::unique_ptr<TfIOPreviews> form;
};

TEST_F(Previews, OkWritesExactlyThePageFields) {
  Open(TPreviewParams{ppALL});
  struct Case {
    const char* name;
    TTabSheet* page;
    std::function<void()> edit;
    std::set<std::string> fields;
  } const cases[] = {
      {"JPEG", form->TabSheetJPEG1,
       [&] {
         form->TrackBar13->SetPosition(33);
         form->CheckBox3->SetChecked(true);
       },
       {"JPEG_Quality", "JPEG_Progressive"}},
      {"TIFF", form->TabSheetTIFF1,
       [&] {
         Pick(form->ComboBox3, ioTIFF_CMYK);
         form->Edit4->SetText("doc");
       },
       {"FileType", "TIFF_PhotometInterpret", "SamplesPerPixel", "TIFF_DocumentName", "TIFF_Compression"}},
      {"BMP", form->TabSheetBMP1, [&] { Pick(form->ComboBox6, 1); },
       {"FileType", "BMP_Compression", "SamplesPerPixel"}},  // CMYK's 4 samples become 16M's 3
      {"PNG", form->TabSheetPNG1,
       [&] {
         Pick(form->ComboBox10, 1);
         Pick(form->ComboBox12, 9);
       },
       {"FileType", "SamplesPerPixel", "PNG_Compression"}},
  };
  for (const Case& c : cases) {
    if (!c.page->TabVisible()) continue;
    TIOParamsVals before;
    before.Assign(&params);
    ShowPage(c.page);
    c.edit();
    form->Button1Click();
    std::set<std::string> changed = ChangedFields(before, params);
    // A compression the control cannot show reads as its nearest entry.
    if (!c.fields.count("TIFF_Compression")) changed.erase("TIFF_Compression");
    else if (!changed.count("TIFF_Compression")) changed.insert("TIFF_Compression");
    EXPECT_EQ(changed, c.fields) << c.name;
  }
  EXPECT_EQ(params.JPEG_Quality(), 33);
  EXPECT_EQ(params.SamplesPerPixel(), 1);  // PNG 256 colours
  EXPECT_EQ(params.FileType(), ioPNG);
}

// A source the result view cannot be given (a picture kept in a temporary
// file whose read fails): the caption says that the result cannot be shown
// and why, and the parameters can still be entered.
TEST_F(Previews, AResultThatCannotBeShownSaysWhy) {
  testsupport::TTemporaryFolder temp;
  const std::string folder = temp.Folder();
  Open(TPreviewParams{ppJPEG, ppBMP});
  TIEBitmap* source = form->RedarAz1->IEBitmap();
  source->SetMinFileSize(0);
  source->SetLocation(ieFile);
  ASSERT_EQ(source->Location(), ieFile);
  source->GetScanLine(0);  // the other rows are read from the file
  ShowPage(form->TabSheetBMP1);
  // The preview saves the source (its size), then copies it to the result
  // view: the last read of the source is the copy's.
  int64_t reads = 0;
  {
    testsupport::TFailingReads count(folder);
    form->btnPreviewClick();
    reads = testsupport::TFailingReads::Reads();
  }
  ASSERT_GT(reads, 1);
  {
    testsupport::TFailingReads eio(folder, reads);
    form->btnPreviewClick();
    EXPECT_EQ(testsupport::TFailingReads::Failed(), 1);
  }
  EXPECT_EQ(form->Caption(), "Result can not be shown but parameters may be entered: Cannot read a temporary file in \"" +
                                 folder + "\". Input/output error");
  Pick(form->ComboBox6, 1);
  form->Button1Click();
  EXPECT_EQ(params.FileType(), ioBMP);
}

TEST_F(Previews, CancelLeavesTheRecordAlone) {
  Open(TPreviewParams{ppJPEG, ppPNG});
  TIOParamsVals before;
  before.Assign(&params);
  form->TrackBar13->SetPosition(5);
  ShowPage(form->TabSheetPNG1);  // the JPEG edit is dropped
  Pick(form->ComboBox10, 0);
  EXPECT_TRUE(ChangedFields(before, params).empty());
  EXPECT_EQ(form->Work().JPEG_Quality, params.JPEG_Quality());
  EXPECT_FALSE(form->TabSheetTIFF1->TabVisible());
  EXPECT_TRUE(form->btnApply->Enabled());
  form->btnApplyClick();
  EXPECT_FALSE(form->btnApply->Enabled());
  EXPECT_EQ(params.FileType(), ioPNG);
}

TEST_F(Previews, JpegPreviewSizeIsTheSizeTheIoWrites) {
  Open(TPreviewParams{ppAUTO});
  ASSERT_EQ(form->ActivePageKind(), ppJPEG);
  for (int q : {10, 75, 100}) {
    form->Edit22->SetText(std::to_string(q));
    form->btnPreviewClick();
    form->Button1Click();
    TRedarAzIO writer(nullptr);
    TIEBitmap copy;
    copy.Assign(form->RedarAz1->IEBitmap());
    writer.SetAttachedIEBitmap(&copy);
    writer.Params().Assign(&params);
    TMemoryStream out;
    writer.SaveToStream(&out, ioJPEG);
    EXPECT_EQ(form->CompressedSize(), out.Size()) << q;
    EXPECT_EQ(form->CompressedLabel(form->TabSheetJPEG1)->Caption(), IEPreviewSizeText(out.Size()));
    // The result view holds the decoded JPEG.
    EXPECT_EQ(form->RedarAz2->IEBitmap()->Width(), 64);
  }
  EXPECT_EQ(form->UncompressedLabel(form->TabSheetJPEG1)->Caption(), IEPreviewSizeText(64 * 3 * 48));
  // A quality typed out of range is kept within 0..100; text reads 50.
  form->Edit22->SetText("400");
  EXPECT_EQ(form->TrackBar13->Position(), 100);
  form->Edit22->SetText("abc");
  EXPECT_EQ(form->TrackBar13->Position(), 50);
  EXPECT_EQ(form->Work().JPEG_Quality, 50);
  // The smoothing's up-down button writes its edit; typing moves it.
  form->UpDown11->ButtonPressed(btNext);
  EXPECT_EQ(form->Edit23->Text(), std::to_string(form->UpDown11->Position()));
  EXPECT_EQ(form->Work().JPEG_Smooth, form->UpDown11->Position());
  form->Edit23->SetText("300");
  EXPECT_EQ(form->UpDown11->Position(), 100);
  EXPECT_EQ(form->Work().JPEG_Smooth, 100);
}

TEST_F(Previews, LockPreviewDebounces) {
  Open(TPreviewParams{ppJPEG});
  form->Edit22->SetText("90");
  form->btnPreviewClick();
  const int64_t at90 = form->CompressedSize();
  EXPECT_EQ(form->CompressedLabel(form->TabSheetJPEG1)->Caption(), IEPreviewSizeText(at90));
  // Unlocked: a change does nothing to the result until Preview, and the
  // size shown, that of the quality before, goes.
  form->Edit22->SetText("5");
  EXPECT_FALSE(form->tmrApplyAct->Enabled());
  EXPECT_EQ(form->CompressedSize(), at90);
  EXPECT_TRUE(form->btnPreview->Visible());
  EXPECT_EQ(form->CompressedLabel(form->TabSheetJPEG1)->Caption(), "");
  form->btnPreviewClick();
  EXPECT_EQ(form->CompressedLabel(form->TabSheetJPEG1)->Caption(), IEPreviewSizeText(form->CompressedSize()));
  EXPECT_LT(form->CompressedSize(), at90);
  // Locked: the change starts the 750 ms timer; its tick previews.
  form->chkLockPreview->SetChecked(true);
  EXPECT_FALSE(form->btnPreview->Visible());
  const int64_t at5 = form->CompressedSize();
  form->Edit22->SetText("60");
  EXPECT_TRUE(form->tmrApplyAct->Enabled());
  EXPECT_EQ(form->tmrApplyAct->Interval(), 750u);
  EXPECT_EQ(form->CompressedSize(), at5);
  form->tmrApplyAct->OnTimer(form->tmrApplyAct);
  EXPECT_FALSE(form->tmrApplyAct->Enabled());
  EXPECT_GT(form->CompressedSize(), at5);
}

// The words among the lists' entries come in the dialog's language, and
// stay the entries they were (the choice is kept).
TEST_F(Previews, ListWordsInTheLanguage) {
  IERegisterDialogWords(IEFillTranslatedWords);
  IEFillDialogWords();
  Open(TPreviewParams{ppALL});
  form->ComboBox6->SetItemIndex(1);
  form->SetLanguage(msGerman);
  EXPECT_EQ(form->ComboBox6->Items()->Strings(0), "Unkomprimiert");
  EXPECT_EQ(form->ComboBox8->Items()->Strings(0), "Unkomprimiert");
  EXPECT_EQ(form->ComboBox2->Items()->Strings(0), "Unkomprimiert");
  EXPECT_EQ(form->ComboBox2->Items()->Strings(1), "CCITT1D");
  EXPECT_EQ(form->ComboBox11->Items()->Strings(0), "Keiner");
  EXPECT_EQ(form->ComboBox6->ItemIndex(), 1);
  form->SetLanguage(msEnglish);
  EXPECT_EQ(form->ComboBox16->Items()->Strings(0), "Uncompressed");
  IERegisterDialogWords(nullptr);
  IEFillDialogWords();
}

TEST_F(Previews, TiffCouplingRules) {
  form->fSimplified = true;
  params.SetFileType(ioTIFF);
  Open(TPreviewParams{ppTIFF});
  ASSERT_EQ(form->PageControl1->ActivePage(), form->TabSheetTIFF2);
  EXPECT_FALSE(form->Panel1->Visible());  // the simplified PNG page has no background
  EXPECT_EQ(form->chkLockPreview->Top(), static_cast<int32_t>(3.2291666666666667 * Screen->PixelsPerInch()));
  const auto items = IETIFFCompressionItems(form->Work().TIFF_HasLZW);
  Pick(form->ComboBox16, 4);  // G4Fax
  EXPECT_EQ(form->ComboBox17->ItemIndex(), 0);  // "2" colours
  EXPECT_EQ(form->Work().TIFF_BitsPerSample, 1);
  Pick(form->ComboBox17, 2);  // "256"
  EXPECT_EQ(form->Work().TIFF_Compression, ioTIFF_UNCOMPRESSED);
  EXPECT_EQ(form->ComboBox16->ItemIndex(), 0);
  EXPECT_EQ(form->Work().TIFF_BitsPerSample, 8);
  // The preview was counted and the result reduced to 256 colours.
  form->btnPreviewClick();
  EXPECT_GT(form->CompressedSize(), 48 * 64);
  // G4Fax left the photometric at BlackIsZero: 256 colours show as grey.
  EXPECT_EQ(form->Work().TIFF_PhotometInterpret, ioTIFF_BLACKISZERO);
  EXPECT_EQ(form->RedarAz2->IO()->Params().ColorMapCount(), 0);
  const TRGB px = form->RedarAz2->IEBitmap()->GetPixels_ie24RGB(32, 24);
  EXPECT_TRUE(px.r == px.g && px.g == px.b);
  // RGB palette: reduced to a 256-entry map.
  TfIOPreviews pal(nullptr);
  params.SetTIFF_PhotometInterpret(ioTIFF_RGBPALETTE);
  params.SetSamplesPerPixel(1);
  params.SetBitsPerSample(4);
  pal.fParams = &params;
  pal.SetSource(&photo);
  ASSERT_TRUE(pal.SetPreviewParams(TPreviewParams{ppTIFF}));
  pal.FormActivate();
  EXPECT_EQ(pal.RedarAz2->IO()->Params().ColorMapCount(), 16);

  // Full page: the photometric entry drives the colours and back.
  TfIOPreviews full(nullptr);
  full.fParams = &params;
  full.SetSource(&photo);
  ASSERT_TRUE(full.SetPreviewParams(TPreviewParams{ppTIFF}));
  full.FormActivate();
  struct Case {
    TComboBox* combo;
    int32_t entry;
    int32_t photo, colors;
    TIESamplesBits sb;
  } const cases[] = {
      {full.ComboBox3, ioTIFF_CMYK, ioTIFF_CMYK, 4, {4, 8}},
      {full.ComboBox3, ioTIFF_BLACKISZERO, ioTIFF_BLACKISZERO, 2, {1, 8}},
      {full.ComboBox4, 0, ioTIFF_BLACKISZERO, 0, {1, 1}},
      {full.ComboBox4, 1, ioTIFF_RGBPALETTE, 1, {1, 4}},
      {full.ComboBox3, ioTIFF_RGB, ioTIFF_RGB, 4, {3, 8}},
      {full.ComboBox4, 2, ioTIFF_RGBPALETTE, 2, {1, 8}},
  };
  for (const Case& c : cases) {
    c.combo->SetItemIndex(c.entry);
    c.combo->OnChange(c.combo);
    EXPECT_EQ(full.ComboBox3->ItemIndex(), c.photo) << c.entry;
    EXPECT_EQ(full.ComboBox4->ItemIndex(), c.colors) << c.entry;
    EXPECT_EQ((TIESamplesBits{full.Work().TIFF_SamplesPerPixel, full.Work().TIFF_BitsPerSample}), c.sb) << c.entry;
  }
  (void)items;
}

TEST_F(Previews, PagesOfFormatsThisBuildCannotWriteStayHidden) {
  Open(TPreviewParams{ppALL});
  const TIEFileFormatInfo* j2k = IEFileFormatByType(ioJ2K);
  const bool j2kWrites = j2k != nullptr && static_cast<bool>(j2k->WriteFunction);
  EXPECT_EQ(form->TabSheetJ20001->TabVisible(), j2kWrites);
  EXPECT_TRUE(form->TabSheetJPEG1->TabVisible());
  EXPECT_FALSE(form->TabSheetJPEG2->TabVisible());
  // Every visible page previews without raising.
  for (TTabSheet* p : {form->TabSheetJPEG1, form->TabSheetTIFF1, form->TabSheetGIF1, form->TabSheetBMP1,
                       form->TabSheetPCX1, form->TabSheetPNG1, form->TabSheetTGA1}) {
    if (!p->TabVisible()) continue;
    ShowPage(p);
    form->btnPreviewClick();
    EXPECT_GT(form->CompressedSize(), 0) << p->Name();
    EXPECT_EQ(form->RedarAz2->IEBitmap()->Width(), 64) << p->Name();
  }
}

}  // namespace
}  // namespace ie

namespace ie {
namespace {

// Confirms the dialog once it is shown and filled, after Edit runs on it.
class ConfirmWhenShown {
 public:
  explicit ConfirmWhenShown(std::function<void(TfIOPreviews&)> edit) : fEdit(std::move(edit)) {
    fTimer.SetInterval(10);
    fTimer.OnTimer = [this](TObject*) {
      auto* f = dynamic_cast<TfIOPreviews*>(Screen->ActiveForm());
      if (f == nullptr || !f->Initialized()) return;
      fTimer.SetEnabled(false);
      shown = f->Pages();
      page = f->ActivePageKind();
      fEdit(*f);
      f->Button1->Click();
    };
    fTimer.SetEnabled(true);
  }
  TPreviewParams shown;
  TPreviewParam page = ppALL;

 private:
  std::function<void(TfIOPreviews&)> fEdit;
  TTimer fTimer{nullptr};
};

TEST_F(Previews, DoPreviewsShowsTheDialogModally) {
  IEInstallPreviewsDialog();
  TRedarAzIO io(nullptr);
  io.SetAttachedIEBitmap(&photo);
  io.Params().SetFileType(ioPNG);
  io.SetSimplifiedParamsDialogs(true);
  ConfirmWhenShown confirm([](TfIOPreviews& f) {
    f.ComboBox10->SetItemIndex(0);
    f.ComboBox10->OnChange(f.ComboBox10);
  });
  EXPECT_TRUE(io.DoPreviews(TPreviewParams{ppAUTO}));
  EXPECT_EQ(confirm.page, ppPNG);
  EXPECT_EQ(io.Params().BitsPerSample(), 1);  // PNG B/W chosen
  EXPECT_EQ(io.Params().FileType(), ioPNG);
  // A type without a page and only ppAUTO: no dialog, false.
  io.Params().SetFileType(ioPXM);
  EXPECT_FALSE(io.DoPreviews(TPreviewParams{ppAUTO}));
}

// DoPreviews: OnIOPreview sees the form before it shows; the form takes the
// preview font when it is enabled and the library's dialog font otherwise;
// the attached view is updated afterwards.
TEST_F(Previews, DoPreviewsFiresOnIOPreviewWithTheFontAndUpdates) {
  IEInstallPreviewsDialog();
  TRedarAzIO io(nullptr);
  io.SetAttachedIEBitmap(&photo);
  io.Params().SetFileType(ioJPEG);
  TFont mine;
  mine.SetName("Liberation Serif");
  mine.SetHeight(-17);
  io.SetPreviewFont(&mine);
  for (const bool enabled : {true, false}) {
    SCOPED_TRACE(enabled);
    io.SetPreviewFontEnabled(enabled);
    TForm* seen = nullptr;
    bool initialised = true;
    std::string font;
    int32_t height = 0;
    io.OnIOPreview = [&](TObject* Sender, TForm* Form) {
      EXPECT_EQ(Sender, &io);
      seen = Form;
      initialised = dynamic_cast<TfIOPreviews*>(Form)->Initialized();
      font = Form->Font()->Name();
      height = Form->Font()->Height();
    };
    ConfirmWhenShown confirm([](TfIOPreviews&) {});
    EXPECT_TRUE(io.DoPreviews(TPreviewParams{ppJPEG}));
    EXPECT_NE(seen, nullptr);
    EXPECT_FALSE(initialised);  // before it was shown
    EXPECT_EQ(font, enabled ? "Liberation Serif" : IEGetDialogFont()->Name());
    EXPECT_EQ(height, enabled ? -17 : IEGetDialogFont()->Height());
  }
  // Handled by the event: no form.
  io.OnDoPreviews = [](TObject*, bool& Handled) { Handled = true; };
  io.OnIOPreview = [](TObject*, TForm*) { ADD_FAILURE() << "no form when OnDoPreviews handles it"; };
  EXPECT_TRUE(io.DoPreviews(TPreviewParams{ppJPEG}));
  // A platform bitmap attached hears of the change afterwards.
  TRedarAzIO onBitmap(nullptr);
  TBitmap bmp(32, 24, pf24bit);
  onBitmap.SetAttachedBitmap(&bmp);
  onBitmap.Params().SetFileType(ioJPEG);
  bmp.SetModified(false);
  ConfirmWhenShown confirm([](TfIOPreviews&) {});
  EXPECT_TRUE(onBitmap.DoPreviews(TPreviewParams{ppJPEG}));
  EXPECT_TRUE(bmp.Modified());
}

// While a preview encodes and decodes, the bar shows the progress in the
// half of the work each step is; afterwards it is empty and hidden. The
// views take the library's preview background at activation, and the form's
// background picture follows the dialog background setting.
TEST_F(Previews, ProgressBarBackgroundsAndDialogFontOfTheViews) {
  EXPECT_FALSE(form->pbrPreview->Visible());
  std::vector<int32_t> seen;
  const TIEProgressEvent bar = form->RedarAz1->GetOnProgress();
  ASSERT_TRUE(static_cast<bool>(bar));
  ASSERT_TRUE(static_cast<bool>(form->RedarAz2->GetOnProgress()));
  const TColor keepColour = IEPreviewsBackground;
  const TIEBackgroundStyle keepStyle = IEPreviewsBackgroundStyle;
  IEPreviewsBackground = clTeal;
  IEPreviewsBackgroundStyle = iebsChessboard;
  Open(TPreviewParams{ppJPEG});
  IEPreviewsBackground = keepColour;
  IEPreviewsBackgroundStyle = keepStyle;
  for (TRedarAzView* v : {form->RedarAz1, form->RedarAz2}) {
    EXPECT_EQ(v->Background(), clTeal);
    EXPECT_EQ(v->BackgroundStyle(), iebsChessboard);
    EXPECT_EQ(v->ChessboardSize(), 12);
    EXPECT_EQ(v->ChessboardBrushStyle(), bsSolid);
    EXPECT_EQ(v->IO()->PreviewFont()->Name(), IEGetDialogFont()->Name());
  }
  // Progress of either view, watched through the bar's position.
  form->RedarAz2->SetOnProgress([&](TObject* s, int32_t per) {
    bar(s, per);
    seen.push_back(form->pbrPreview->Position());
    EXPECT_TRUE(form->pbrPreview->Visible());
  });
  form->RedarAz1->SetOnProgress([&](TObject* s, int32_t per) {
    bar(s, per);
    seen.push_back(form->pbrPreview->Position());
  });
  form->btnPreviewClick();
  ASSERT_FALSE(seen.empty());
  EXPECT_LE(*std::max_element(seen.begin(), seen.end()), 100);
  EXPECT_GE(seen.back(), 50);  // the decoding half
  EXPECT_EQ(form->pbrPreview->Position(), 0);
  EXPECT_FALSE(form->pbrPreview->Visible());
  // Directly: half of the decoding's 40 per cent past the encoding's half.
  form->RedarAz1Progress(nullptr, 40);
  EXPECT_EQ(form->pbrPreview->Position(), 70);
  // Background picture: grey stripes at the form's size, or nothing.
  const uint8_t keep = IEDialogPreviewBackground;
  IEDialogPreviewBackground = 1;
  form->FormResize();
  TBitmap* pic = form->Image1->Picture()->Bitmap();
  EXPECT_EQ(pic->Width(), form->Image1->Width());
  EXPECT_EQ(pic->Height(), form->Image1->Height());
  ASSERT_GT(pic->Height(), 4);
  EXPECT_EQ(pic->ScanLine(0)[0], 240);
  EXPECT_EQ(pic->ScanLine(2)[0], 255);
  IEDialogPreviewBackground = keep;
}

// The multi-image component's dialog runs in its language and page mode.
TEST_F(Previews, MultiImageDialogTakesTheComponentsModeAndLanguage) {
  TRedarAzMView grid(nullptr);
  grid.AppendImage(&photo);
  TRedarAzMIO* mio = grid.MIO();
  mio->SetSimplifiedParamsDialogs(false);
  mio->SetMsgLanguage(msGerman);
  mio->SetPreviewsParams(TIOPreviewsParams{ioppApplyButton});
  std::string caption;
  bool fullPage = false, apply = false;
  ConfirmWhenShown confirm([&](TfIOPreviews& f) {
    caption = f.Caption();
    fullPage = f.PageControl1->ActivePage() == f.TabSheetJPEG1;
    apply = f.btnApply->Visible();
  });
  IEInstallPreviewsDialog();
  EXPECT_TRUE(mio->DoPreviews(0, TPreviewParams{ppJPEG}));
  EXPECT_TRUE(fullPage);
  EXPECT_TRUE(apply);
  EXPECT_EQ(caption, IEGetLanguageMessage(37, msGerman));
  mio->OnDoPreviews = [](TObject*, bool& Handled) { Handled = true; };
  EXPECT_TRUE(mio->DoPreviews(0, TPreviewParams{ppJPEG}));
  TRedarAzMIO alone(nullptr);
  EXPECT_FALSE(alone.DoPreviews(0, TPreviewParams{ppJPEG}));
}

TEST_F(Previews, MultiImageDialogGivesTheValuesToEveryImage) {
  TRedarAzMView grid(nullptr);
  grid.AppendImage(&photo);
  grid.AppendImage(&photo);
  TRedarAzMIO* mio = grid.MIO();
  ASSERT_EQ(mio->ParamsCount(), 2);
  ConfirmWhenShown confirm([](TfIOPreviews& f) { f.TrackBar2->SetPosition(12); });
  EXPECT_TRUE(IEDoPreviewsOfMIO(*mio, -1, TPreviewParams{ppJPEG}));
  EXPECT_EQ(mio->Params(0)->JPEG_Quality(), 12);
  EXPECT_EQ(mio->Params(1)->JPEG_Quality(), 12);
  TRedarAzMIO empty(nullptr);
  EXPECT_FALSE(IEDoPreviewsOfMIO(empty, -1, TPreviewParams{ppJPEG}));
}

}  // namespace
}  // namespace ie

namespace ie {
namespace {

// The GIF swatch after the colours were raised without a preview: the
// result's palette is refreshed before the picker reads it.
TEST_F(Previews, SwatchPickerNeverReadsPastTheColourMap) {
  if (!IEFileFormatByType(ioGIF) || !IEFileFormatByType(ioGIF)->WriteFunction) GTEST_SKIP() << "no GIF writer";
  params.SetFileType(ioGIF);
  params.SetBitsPerSample(4);
  Open(TPreviewParams{ppGIF});
  ASSERT_EQ(form->ActivePageKind(), ppGIF);
  EXPECT_EQ(form->RedarAz2->IO()->Params().ColorMapCount(), 16);
  Pick(form->ComboBox5, 7);  // 256 colours, Lock Preview off: no preview yet
  EXPECT_EQ(form->RedarAz2->IO()->Params().ColorMapCount(), 16);
  form->CheckBox4->SetChecked(true);  // enables the transparent colour swatch
  int shownPickers = 0;
  TTimer closer(nullptr);
  closer.SetInterval(10);
  closer.OnTimer = [&](TObject*) {
    if (auto* p = dynamic_cast<TRedarAzPaletteDialog*>(Screen->ActiveForm())) {
      ++shownPickers;
      p->SetModalResult(mrCancel);
    }
  };
  closer.SetEnabled(true);
  form->SwatchClick(form->Panel3);
  closer.SetEnabled(false);
  EXPECT_EQ(shownPickers, 1);
  EXPECT_EQ(form->RedarAz2->IO()->Params().ColorMapCount(), 256);
  EXPECT_EQ(IEPalettePickerEntries(IEColorCount(8, 1), 256), 256);
}

}  // namespace
}  // namespace ie
