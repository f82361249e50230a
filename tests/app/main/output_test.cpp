// What leaves the program: the composition cut to the photo's area, Save As
// through the save dialog (format by extension), Print through the print
// preview (to a PDF file when there is no printer), printer set-up, Copy
// (selection, composed picture, photo) and the thumbnail sheets.
#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>
#include <regex>

#include "app/controls/lbbutton.h"
#include "app/controls/lbspeedbutton.h"
#include "imaging/dialogs/multiprintdialog.h"
#include "imaging/dialogs/opendialogtexts.h"
#include "imaging/dialogs/printdialogs.h"
#include "imaging/dialogs/savedialog.h"
#include "imaging/io/redarazio.h"
#include "imaging/processing/proc.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/multiimageio.h"
#include "platform/services/clipboard.h"
#include "platform/services/printers.h"
#include "tests/support/externaltools.h"
#include "tests/support/guiloop.h"
#include "tests/support/hair_app_fixture.h"
#include "tests/support/printpreview.h"

namespace hair::test {
namespace {

const QColor kStyleColour(200, 30, 40);

class Output : public HairAppFixture {
 protected:
  void SetUp() override {
    HairAppFixture::SetUp();
    // One page printer kept in memory unless a test installs another.
    UseDevice(std::make_unique<TMemoryPrinterDevice>("memory", 50));
  }
  void TearDown() override {
    if (previousPrinter) plat::SetPrinter(std::move(previousPrinter));
    HairAppFixture::TearDown();
  }
  void UseDevice(std::unique_ptr<TPrinterDevice> D) {
    device = D.get();
    std::vector<std::unique_ptr<TPrinterDevice>> list;
    list.push_back(std::move(D));
    auto old = plat::SetPrinter(std::make_unique<TPrinter>(std::move(list)));
    if (!previousPrinter) previousPrinter = std::move(old);
  }
  TMemoryPrinterDevice* Memory() const { return dynamic_cast<TMemoryPrinterDevice*>(device); }

  // Save As to File through the (scripted) save dialog.
  void SaveAs(const fs::path& File) {
    TScriptedFileAnswer answer;
    answer.Files = {File.string()};
    scripted->ExpectFileDialog(answer);
    main->Salvarcomo1Click(main.get());
    ASSERT_EQ(scripted->Pending(), 0u);
  }
  // The photo layer as an opaque picture.
  ie::TIEBitmap* Photo() { return main->Image1->Layer(0)->Bitmap(); }
  // The sample photo opened with its style, in a window of Width x Height
  // (0: as the program makes it), and the work on it changed.
  void ChangedPhotoIn(int32_t Width = 0, int32_t Height = 0) {
    WriteSampleData();
    WriteFlatStyle(root / "Styles2" / "Medium and Dark" / "1.PNG", kStyleColour);
    Create();
    if (Width > 0) main->SetBounds(0, 0, Width, Height);
    main->FormActivate(main.get());
    OpenPhoto(root / "Photos" / "Mold.JPG");
    ASSERT_EQ(main->Image1->LayersCount(), 2);
    main->Flip1->Click();
    ASSERT_TRUE(main->HasUnsavedWork());
  }
  // File as this library reads it: a picture of W x H.
  void ExpectReadsAt(const fs::path& File, int32_t W, int32_t H) {
    ie::TIEBitmap back;
    auto io = ie::TRedarAzIO::CreateFromBitmap(&back);
    io->LoadFromFile(File.string());
    EXPECT_FALSE(io->Aborting());
    EXPECT_EQ(back.Width(), W);
    EXPECT_EQ(back.Height(), H);
  }

  std::unique_ptr<TPrinter> previousPrinter;
  TPrinterDevice* device = nullptr;
};

// The colour of a decoded file's pixel.
ie::TRGB At(const QImage& I, int X, int Y) {
  const QRgb c = I.pixel(X, Y);
  return ie::TRGB{static_cast<uint8_t>(qBlue(c)), static_cast<uint8_t>(qGreen(c)), static_cast<uint8_t>(qRed(c))};
}
bool Same(ie::TRGB A, ie::TRGB B) { return A.r == B.r && A.g == B.g && A.b == B.b; }

// The style placed partly outside the photo on each side, and inside it:
// the saved picture has exactly the photo's size, shows the style where it
// overlaps and the photo elsewhere (decoded by Qt's own PNG reader).
TEST_F(Output, SavedCompositionHasExactlyThePhotosSize) {
  ReadyWithFlatStyle(kStyleColour);
  ie::TIELayer* style = main->Image1->Layer(1);
  const int32_t pw = main->Image1->Layer(0)->Width(), ph = main->Image1->Layer(0)->Height();
  ASSERT_GT(pw, 60);
  ASSERT_GT(ph, 60);
  const int32_t sw = style->Width(), sh = style->Height();
  const struct {
    int32_t x, y;
  } places[] = {{-25, -15}, {pw - 30, ph - 20}, {-25, ph - 20}, {pw - 30, -15}, {10, 12}};
  int n = 0;
  for (const auto& p : places) {
    SCOPED_TRACE(testing::Message() << "style at " << p.x << "," << p.y);
    style->PosX = p.x;
    style->PosY = p.y;
    main->Image1->Update();
    const fs::path file = root / ("out" + std::to_string(n++) + ".png");
    SaveAs(file);
    QImage saved(QString::fromStdString(file.string()));
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.width(), pw);
    EXPECT_EQ(saved.height(), ph);
    EXPECT_FALSE(saved.hasAlphaChannel()) << "the photo's area is opaque";
    // Every pixel: the style's block (10 pixels inside its picture) where it
    // lies, else the photo.
    int styled = 0, bad = 0;
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x) {
        const int sx = x - p.x, sy = y - p.y;
        const bool inBlock = sx >= 10 && sy >= 10 && sx < sw - 10 && sy < sh - 10;
        const bool inStyle = sx >= 0 && sy >= 0 && sx < sw && sy < sh;
        const ie::TRGB want = inBlock ? ie::TRGB{40, 30, 200} : Photo()->GetPixels(x, y);
        if (inStyle && !inBlock) continue;  // the transparent ground, resampled edges
        if (!Same(At(saved, x, y), want)) ++bad;
        styled += inBlock;
      }
    EXPECT_EQ(bad, 0);
    EXPECT_GT(styled, 100);
  }
  // The view keeps its two layers; the photo's restore base is the photo.
  EXPECT_EQ(main->Image1->LayersCount(), 2);
  EXPECT_TRUE(SamePixels(main->IEV_FotoOrig->IEBitmap(), Photo()));
  EXPECT_TRUE(unexpected.empty());
}

// Hidden style: the photo alone, in the format the extension names (JPEG
// read by djpeg, PNG by Qt), with the photo's pixels.
TEST_F(Output, WithTheStyleHiddenThePhotoAloneInTheFormatOfTheExtension) {
  ReadyWithFlatStyle(kStyleColour);
  main->Image1->Layer(1)->PosX = -20;
  main->ApagarCabelo1Click(main.get());
  const fs::path png = root / "photo.png", jpg = root / "photo.jpg";
  SaveAs(png);
  // The save dialog lists the writable formats and starts on TIFF.
  const auto entries = plat::ParseDialogFilter(scripted->Shown().back().Text);
  const int32_t chosen = main->SD_SALVAR->FilterIndex();
  ASSERT_GE(chosen, 1);
  ASSERT_LE(static_cast<size_t>(chosen), entries.size());
  EXPECT_NE(entries[chosen - 1].second.find("*.tif"), std::string::npos) << entries[chosen - 1].first;
  EXPECT_EQ(main->SD_SALVAR->DefaultExt(), "JPG");
  SaveAs(jpg);
  QImage p(QString::fromStdString(png.string()));
  ASSERT_EQ(p.width(), Photo()->Width());
  ASSERT_EQ(p.height(), Photo()->Height());
  for (int y = 0; y < p.height(); y += 7)
    for (int x = 0; x < p.width(); x += 7) ASSERT_TRUE(Same(At(p, x, y), Photo()->GetPixels(x, y))) << x << "," << y;
  const std::string head = testsupport::ReadAll(jpg).substr(0, 3);
  EXPECT_EQ(head, "\xFF\xD8\xFF") << "a JPEG file by its extension";
  if (testsupport::HasTool("djpeg -version")) {
    EXPECT_NE(testsupport::Capture("djpeg -pnm '" + jpg.string() + "' | head -c 2"), "") << "djpeg reads it";
  }
  // Cancel saves nothing.
  const size_t files = testsupport::FilesIn(root);
  scripted->ExpectFileDialog({});
  main->BT_SALVARClick(main->BT_SALVAR);
  EXPECT_EQ(testsupport::FilesIn(root), files);
}

// Save As offers only what the picture can be written as: every entry of
// the dialog's list writes a file that reads back at the photo's size, and
// none is a vector-object, layers or video type. A name of a type nothing
// writes (typed over the list's choice) and a save that fails write nothing
// and say so, naming the file; the work stays unsaved.
TEST_F(Output, SaveAsOffersOnlyWhatItWritesAndSaysWhenItWritesNothing) {
  // A small window: a small picture to write in every type.
  ChangedPhotoIn(560, 420);

  struct Refused {
    const char* name;
    const char* says;
  };
  for (const Refused c : {Refused{"client.xyz", "Nothing was saved"}, Refused{"client.iev", "Nothing was saved"},
                          Refused{"client.lyr", "Nothing was saved"}, Refused{"client.all", "Nothing was saved"},
                          Refused{"client.avi", "Nothing was saved"},
                          Refused{"no such folder/client.png", "could not be saved"}}) {
    SCOPED_TRACE(c.name);
    const fs::path file = root / c.name;
    TScriptedFileAnswer answer;
    answer.Files = {file.string()};
    scripted->ExpectFileDialog(answer).ExpectMessage(mrOk, file.string());
    main->Salvarcomo1->Click();
    EXPECT_EQ(scripted->Pending(), 0u) << "nothing said";
    EXPECT_NE(scripted->Shown().back().Text.find(c.says), std::string::npos) << scripted->Shown().back().Text;
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(main->HasUnsavedWork());
  }

  const auto entries = plat::ParseDialogFilter(main->SD_SALVAR->Filter());
  ASSERT_GE(entries.size(), 10u);
  const int32_t w = main->Image1->Layer(0)->Width(), h = main->Image1->Layer(0)->Height();
  for (const auto& [name, patterns] : entries) {
    SCOPED_TRACE(name);
    for (const char* never : {"*.iev", "*.lyr", "*.all", "*.avi"})
      EXPECT_EQ(patterns.find(never), std::string::npos) << "offered: " << never;
    const std::string ext = patterns.substr(1, patterns.find(';') - 1);
    const fs::path file = root / ("every" + ext);
    // (An icon of a picture larger than 256 x 256 pixels: next test.)
    if (ext == ".ico" && (w > 256 || h > 256)) continue;
    SaveAs(file);
    ASSERT_TRUE(fs::exists(file)) << "nothing written";
    const std::string head = testsupport::ReadAll(file).substr(0, 4);
    // The documents are output only: known by their first bytes.
    if (ext == ".ps" || ext == ".pdf") {
      EXPECT_EQ(head, ext == ".ps" ? "%!PS" : "%PDF");
      continue;
    }
    ExpectReadsAt(file, w, h);
  }
  EXPECT_FALSE(main->HasUnsavedWork());
}

// The types of one format with kinds of their own, and a format of a size
// limit: ".pbm", ".pgm" and ".ppm" write the any-map of their kind (black
// and white, grey, colour) at the picture's size; ".ico" writes an icon of
// the picture's size when it fits 256 x 256 pixels, and refuses a larger
// picture with a message saying why, writing nothing (the work stays
// unsaved).
TEST_F(Output, EachTypeWritesItsKindAtThePicturesSizeOrSaysWhyNot) {
  ChangedPhotoIn();
  const int32_t w = Photo()->Width(), h = Photo()->Height();
  ASSERT_GT(w, 256);
  for (const auto& [ext, magic] : {std::pair{".pbm", "P4"}, std::pair{".pgm", "P5"}, std::pair{".ppm", "P6"}}) {
    SCOPED_TRACE(ext);
    const fs::path file = root / (std::string("kind") + ext);
    SaveAs(file);
    EXPECT_EQ(testsupport::ReadAll(file).substr(0, 2), magic);
    ExpectReadsAt(file, w, h);
  }
  EXPECT_FALSE(main->HasUnsavedWork());
  // The view's picture is as it was.
  EXPECT_EQ(main->Image1->Layer(0)->Bitmap()->PixelFormat(), ie::ie24RGB);

  main->Flip1->Click();  // more work, not saved yet
  const fs::path big = root / "big.ico";
  TScriptedFileAnswer answer;
  answer.Files = {big.string()};
  scripted->ExpectFileDialog(answer).ExpectMessage(mrOk, big.string());
  main->Salvarcomo1->Click();
  EXPECT_EQ(scripted->Pending(), 0u) << "nothing said";
  const std::string said = scripted->Shown().back().Text;
  EXPECT_NE(said.find("could not be saved"), std::string::npos) << said;
  EXPECT_NE(said.find("256 x 256"), std::string::npos) << said;
  EXPECT_FALSE(fs::exists(big));
  EXPECT_TRUE(main->HasUnsavedWork());
}

// A picture an icon holds (a small window's): the icon has its size.
TEST_F(Output, AnIconHasThePicturesSize) {
  ChangedPhotoIn(460, 340);
  const int32_t w = Photo()->Width(), h = Photo()->Height();
  ASSERT_LE(w, 256);
  ASSERT_LE(h, 256);
  const fs::path file = root / "small.ico";
  SaveAs(file);
  ExpectReadsAt(file, w, h);
}

// The save dialog starts with an empty name, its list of types on TIFF the
// first time, then on the type of the name saved last.
TEST_F(Output, SaveDialogStartsOnTheTypeOfTheNameSavedLast) {
  ReadyWithFlatStyle(kStyleColour);
  const auto startedOn = [&] {
    // (The script keeps the entry the dialog starts on.)
    const std::string p = ie::IEFilterPattern(main->SD_SALVAR->Filter(), main->SD_SALVAR->FilterIndex());
    return p.substr(0, p.find(';'));
  };
  std::vector<std::string> starts;
  for (const char* name : {"a.png", "b.JPG", "c.bmp"}) {
    SaveAs(root / name);
    starts.push_back(startedOn());
    EXPECT_EQ(scripted->Shown().back().FileName, "");
  }
  scripted->ExpectFileDialog({});
  main->Salvarcomo1Click(main.get());
  starts.push_back(startedOn());
  EXPECT_EQ(starts, (std::vector<std::string>{"*.tif", "*.png", "*.jpg", "*.bmp"}));
}

// Copy: the composed picture (photo size) goes to the clipboard and the
// photo's restore base stays the photo; a selection copies only its box;
// the hidden style copies the photo.
TEST_F(Output, CopyComposesWithoutTouchingThePhotoBase) {
  ReadyWithFlatStyle(kStyleColour);
  ie::TIELayer* style = main->Image1->Layer(1);
  style->PosX = -15;
  style->PosY = -10;
  main->Image1->Update();
  ie::TIEBitmap before;
  before.Assign(main->IEV_FotoOrig->IEBitmap());
  const auto pasted = [] {
    auto b = std::make_unique<ie::TIEBitmap>(2, 2, ie::ie24RGB);
    auto proc = ie::TRedarAzProc::CreateFromBitmap(b.get());
    proc->PasteFromClipboard();
    return b;
  };

  main->Copiar1Click(main.get());
  auto copy = pasted();
  EXPECT_EQ(copy->Width(), Photo()->Width());
  EXPECT_EQ(copy->Height(), Photo()->Height());
  EXPECT_TRUE(Same(copy->GetPixels(0, 0), ie::TRGB{40, 30, 200})) << "the style over the photo's corner";
  EXPECT_TRUE(SamePixels(main->IEV_FotoOrig->IEBitmap(), &before)) << "copy changed the photo's restore base";

  // A selection on the photo: only its box.
  main->ApagarCabelo1Click(main.get());
  main->Image1->Select(30, 20, 70, 50);
  main->BT_COPYClick(main->BT_COPY);
  copy = pasted();
  EXPECT_EQ(copy->Width(), 40);
  EXPECT_EQ(copy->Height(), 30);
  EXPECT_TRUE(Same(copy->GetPixels(5, 5), Photo()->GetPixels(35, 25)));

  // A lasso (a triangle in that box): the box again, the pixels outside
  // the triangle left out (transparent in the raw block).
  main->Image1->DeSelect();
  for (auto [x, y] : {std::pair{30, 20}, {70, 20}, {30, 50}}) main->Image1->AddSelPoint(x, y);
  main->Image1->EndSelect();
  ASSERT_TRUE(main->Image1->Selected());
  main->Copiar1Click(main.get());
  copy = pasted();
  EXPECT_EQ(copy->Width(), 40);
  EXPECT_EQ(copy->Height(), 30);
  ASSERT_TRUE(copy->HasAlphaChannel());
  EXPECT_EQ(copy->GetAlpha(3, 3), 255) << "inside the lasso";
  EXPECT_TRUE(Same(copy->GetPixels(3, 3), Photo()->GetPixels(33, 23)));
  EXPECT_EQ(copy->GetAlpha(36, 26), 0) << "outside the lasso";

  main->Image1->DeSelect();
  main->Copiar1Click(main.get());
  copy = pasted();
  EXPECT_TRUE(SamePixels(copy.get(), Photo()));
  EXPECT_TRUE(SamePixels(main->IEV_FotoOrig->IEBitmap(), &before));
}

using testsupport::RunPrintPreview;

// Print with the style shown prints the composition; with it hidden, the
// photo kept in IEV_FotoOrig. With the PDF printer the page goes to a PDF
// file of one page (pdfinfo).
TEST_F(Output, PrintGoesThroughThePreviewToOnePdfPage) {
  ReadyWithFlatStyle(kStyleColour);
  const fs::path pdf = root / "print.pdf";
  auto d = std::make_unique<TPdfPrinterDevice>(72);
  d->SetOutputFile(pdf.string());
  UseDevice(std::move(d));
  main->Image1->Layer(1)->PosX = -12;
  main->Image1->Update();
  const auto clickPrint = [](ie::TIEPrintFormBase& f) { f.PrintButton->Click(); };
  // The user is told where the file went.
  scripted->ExpectMessage(mrOk, "written to the file " + pdf.string());
  ASSERT_TRUE(RunPrintPreview<ie::TIEPrintFormBase>([&] { main->Imprimir1Click(main.get()); }, clickPrint));
  EXPECT_EQ(scripted->Pending(), 0u) << "no message named the PDF file";
  EXPECT_EQ(main->IEV_Aux->IEBitmap()->Width(), Photo()->Width());
  EXPECT_EQ(main->IEV_Aux->IEBitmap()->Height(), Photo()->Height());
  ASSERT_TRUE(fs::exists(pdf));
  if (testsupport::HasTool("pdfinfo -v")) {
    const std::string info = testsupport::Capture("pdfinfo '" + pdf.string() + "'");
    EXPECT_TRUE(std::regex_search(info, std::regex("\nPages: +1\n"))) << info;
  }

  // Hidden: what prints is the photo base itself, uncut.
  main->ApagarCabelo1Click(main.get());
  UseDevice(std::make_unique<TMemoryPrinterDevice>("memory", 50));
  ASSERT_TRUE(RunPrintPreview<ie::TIEPrintFormBase>([&] { main->BT_IMPRIMIRClick(main->BT_IMPRIMIR); }, clickPrint));
  EXPECT_TRUE(SamePixels(main->IEV_Aux->IEBitmap(), main->IEV_FotoOrig->IEBitmap()));
  EXPECT_EQ(Memory()->Pages().size(), 1u);
}

// Every print to the PDF printer names the file it wrote, and none writes
// over another print's file: without a set-up the prints go to the name the
// set-up would propose, then to numbered names beside it; the file a set-up
// named takes the next print, the ones after it go beside it.
TEST_F(Output, EveryPdfPrintNamesItsFileAndNoneOverwritesAnother) {
  ReadyWithFlatStyle(kStyleColour);
  const fs::path folder = root / "prints";
  fs::create_directories(folder);
  auto d = std::make_unique<TPdfPrinterDevice>(30);
  TPdfPrinterDevice* pdf = d.get();
  pdf->SetOutputFolder(folder.string());
  UseDevice(std::move(d));
  const auto printPicture = [&] {
    ASSERT_TRUE(RunPrintPreview<ie::TIEPrintFormBase>([&] { main->Imprimir1Click(main.get()); },
                                               [](ie::TIEPrintFormBase& f) { f.PrintButton->Click(); }));
  };
  const auto printSheet = [&] {
    ASSERT_TRUE(RunPrintPreview<ie::TfiePrnForm3>([&] { main->BT_PrintPhotosClick(main->BT_PrintPhotos); },
                                           [](ie::TfiePrnForm3& f) { f.btnPrint->Click(); }));
  };
  const std::string proposed = pdf->NextFile(plat::Printer()->Title());
  EXPECT_EQ(proposed, (folder / "Document.pdf").string()) << "the set-up's proposal";
  std::vector<std::pair<fs::path, std::string>> written;  // each file and its bytes right after its print
  const auto check = [&](const std::function<void()>& Print, const fs::path& Want) {
    SCOPED_TRACE(Want.filename().string());
    scripted->ExpectMessage(mrOk, "written to the file " + Want.string());
    Print();
    EXPECT_EQ(scripted->Pending(), 0u) << "no message named " << Want;
    ASSERT_TRUE(fs::exists(Want));
    written.emplace_back(Want, ReadText(Want));
    // No earlier print's file changed.
    for (const auto& [file, bytes] : written) EXPECT_EQ(ReadText(file), bytes) << file << " was written over";
  };
  check(printPicture, proposed);
  check(printSheet, folder / "Document (2).pdf");
  check(printPicture, folder / "Document (3).pdf");
  // A set-up names a file (the dialog asked before replacing it): the next
  // print goes there, the one after it beside it.
  const fs::path chosen = root / "chosen.pdf";
  pdf->SetOutputFile(chosen.string());
  EXPECT_EQ(pdf->NextFile(""), chosen.string());
  check(printSheet, chosen);
  check(printPicture, root / "chosen (2).pdf");
  check(printSheet, root / "chosen (3).pdf");
}

// The print preview's size boxes show the size the picture prints at: with
// "Fit to page" the page inside the margins gives it (the printed page's
// picture measures the same), with "Normal" its own size at its resolution.
TEST_F(Output, PrintPreviewSizeBoxesShowThePrintedSize) {
  ReadyWithFlatStyle(kStyleColour);
  UseDevice(std::make_unique<TMemoryPrinterDevice>("memory", 50, 850, 1100));
  double shownW = 0, shownH = 0, normalW = 0;
  ASSERT_TRUE(RunPrintPreview<ie::TIEPrintFormBase>([&] { main->Imprimir1Click(main.get()); },
                                             [&](ie::TIEPrintFormBase& f) {
                                               f.ComboBox1->SetItemIndex(0);
                                               f.ComboBox1->OnChange(f.ComboBox1);
                                               normalW = std::stod(f.edtWidth->Text());
                                               f.ComboBox1->SetItemIndex(1);
                                               f.ComboBox1->OnChange(f.ComboBox1);
                                               EXPECT_FALSE(f.edtWidth->Enabled());
                                               shownW = std::stod(f.edtWidth->Text());
                                               shownH = std::stod(f.edtHeight->Text());
                                               f.PrintButton->Click();
                                             }));
  const int32_t pw = main->IEV_Aux->IEBitmap()->Width(), ph = main->IEV_Aux->IEBitmap()->Height();
  const int32_t dpi = main->IEV_Aux->IO()->Params().DpiX();
  EXPECT_NEAR(normalW, static_cast<double>(pw) / (dpi > 0 ? dpi : 300), 0.01);
  // The picture on the printed page: its non-white extent.
  ASSERT_EQ(Memory()->Pages().size(), 1u);
  plat::TBitmap* page = Memory()->Pages()[0].get();
  ASSERT_EQ(page->PixelFormat(), plat::pf24bit);
  int x0 = page->Width(), x1 = -1, y0 = page->Height(), y1 = -1;
  for (int y = 0; y < page->Height(); ++y) {
    const auto* row = static_cast<const uint8_t*>(page->ScanLine(y));
    for (int x = 0; x < page->Width(); ++x)
      if (row[3 * x] < 250 || row[3 * x + 1] < 250 || row[3 * x + 2] < 250) {
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  }
  ASSERT_GE(x1, x0);
  EXPECT_NEAR(shownW, (x1 - x0 + 1) / 50.0, 0.05);
  EXPECT_NEAR(shownH, (y1 - y0 + 1) / 50.0, 0.05);
  EXPECT_NEAR(shownW / shownH, static_cast<double>(pw) / ph, 0.01);
  EXPECT_GT(shownW, 10.0) << "fitted to a 17 x 22 inch page";
}

// The sheets' print preview fills the screen as the picture's does.
TEST_F(Output, SheetPrintPreviewFillsTheScreenAsThePicturesDoes) {
  ReadyWithFlatStyle(kStyleColour);
  const TRect area = Screen->WorkAreaRect();
  TRect single{}, sheet{};
  TWindowState singleState = wsNormal, sheetState = wsNormal;
  ASSERT_TRUE(RunPrintPreview<ie::TIEPrintFormBase>([&] { main->Imprimir1Click(main.get()); },
                                             [&](ie::TIEPrintFormBase& f) {
                                               single = f.BoundsRect();
                                               singleState = f.WindowState();
                                             }));
  ASSERT_TRUE(RunPrintPreview<ie::TfiePrnForm3>([&] { main->BT_PRINTGClick(main->BT_PRINTG); },
                                         [&](ie::TfiePrnForm3& f) {
                                           sheet = f.BoundsRect();
                                           sheetState = f.WindowState();
                                         }));
  EXPECT_EQ(singleState, wsMaximized);
  EXPECT_EQ(sheetState, wsMaximized);
  // The work area less the window's frame.
  EXPECT_GE(sheet.Width(), area.Width() - 8);
  EXPECT_GE(sheet.Height(), area.Height() - 8);
  EXPECT_EQ(sheet.Width(), single.Width());
  EXPECT_EQ(sheet.Height(), single.Height());
}

// The printer chosen in the set-up is the one the next print goes to.
TEST_F(Output, PrinterSetupSelectsThePrinterChosen) {
  std::vector<std::unique_ptr<TPrinterDevice>> list;
  list.push_back(std::make_unique<TMemoryPrinterDevice>("one", 50));
  list.push_back(std::make_unique<TMemoryPrinterDevice>("two", 50));
  auto* one = static_cast<TMemoryPrinterDevice*>(list[0].get());
  auto* two = static_cast<TMemoryPrinterDevice*>(list[1].get());
  auto old = plat::SetPrinter(std::make_unique<TPrinter>(std::move(list)));
  ReadyWithFlatStyle(kStyleColour);
  scripted->ExpectPrinterSetup(true, 1);
  main->ConfigurarImpressora1Click(main.get());
  EXPECT_EQ(plat::Printer()->PrinterIndex(), 1);
  scripted->ExpectPrinterSetup(false, 0);
  main->ConfigurarImpressora1Click(main.get());
  EXPECT_EQ(plat::Printer()->PrinterIndex(), 1);
  EXPECT_EQ(scripted->Pending(), 0u);
  ASSERT_TRUE(RunPrintPreview<ie::TIEPrintFormBase>([&] { main->Imprimir1Click(main.get()); },
                                             [](ie::TIEPrintFormBase& f) { f.PrintButton->Click(); }));
  EXPECT_EQ(two->Pages().size(), 1u);
  EXPECT_EQ(one->Pages().size(), 0u);
  plat::SetPrinter(std::move(old));
}

// Each tab's "Print" button opens its own list's sheet print preview, which
// starts in sheet mode with captions; printing the photos gives one sheet.
TEST_F(Output, EachTabPrintsItsListAsACaptionedSheet) {
  ReadyWithFlatStyle(kStyleColour);
  const struct {
    TLbButton* button;
    ie::TRedarAzMView* grid;
  } tabs[] = {{main->BT_PrintPhotos, main->IEMV_Fotos},
              {main->BT_PrintStyles, main->IEMV_Styles},
              {main->BT_PRINTG, main->IEMV_Gallery},
              {main->BT_PRINT, main->IEMV_Preview},
              {main->BT_PRINT2, main->IEMV_Camera}};
  for (const auto& t : tabs) {
    ASSERT_NE(t.button, nullptr);
    SCOPED_TRACE(t.button->Name());
    EXPECT_EQ(t.button->Caption(), "Print");
    EXPECT_TRUE(t.grid->MIO()->PrintPreviewParams().PrintThumbnails);
    EXPECT_TRUE(t.grid->MIO()->PrintPreviewParams().ThumbnailShowText);
    ie::TRedarAzMIO* shown = nullptr;
    int sizeMode = -1;
    ASSERT_TRUE(RunPrintPreview<ie::TfiePrnForm3>([&] { t.button->Click(); },
                                           [&](ie::TfiePrnForm3& f) {
                                             shown = f.mio;
                                             sizeMode = f.cmbPrintSize->ItemIndex();
                                           }));
    EXPECT_EQ(shown, t.grid->MIO());
    EXPECT_EQ(sizeMode, 4) << "the sheet of thumbnails";
  }
  ASSERT_GT(main->IEMV_Fotos->ImageCount(), 0);
  ASSERT_TRUE(RunPrintPreview<ie::TfiePrnForm3>([&] { main->BT_PRINT1Click(main.get()); },
                                         [](ie::TfiePrnForm3& f) { f.btnPrint->Click(); }));
  EXPECT_EQ(Memory()->Pages().size(), 1u);
  EXPECT_TRUE(unexpected.empty());
}

// Ctrl+S under the rectangle tool (which hides the style while in use)
// saves the result, the style with it, and the view shows it again; the
// close then has nothing to ask. The lasso likewise.
TEST_F(Output, SaveUnderAToolThatHidesTheStyleSavesTheResult) {
  ReadyWithFlatStyle(kStyleColour);
  ie::TIELayer* style = main->Image1->Layer(1);
  int n = 0;
  for (auto tool : {&TF_HAIR::BT_SQUAREClick, &TF_HAIR::BT_LACOClick}) {
    SCOPED_TRACE(n);
    style->PosX = 10 + n;
    style->PosY = 12;
    main->Image1->Update();
    main->MarkWork();
    (main.get()->*tool)(main.get());
    ASSERT_FALSE(style->Visible);
    const fs::path file = root / ("tool" + std::to_string(n++) + ".png");
    SaveAs(file);
    QImage saved(QString::fromStdString(file.string()));
    ASSERT_FALSE(saved.isNull());
    EXPECT_TRUE(Same(At(saved, style->PosX + 20, 30), ie::TRGB{40, 30, 200})) << "the style is not in the file";
    EXPECT_TRUE(style->Visible) << "the view does not show what was saved";
    EXPECT_FALSE(main->HasUnsavedWork());
    bool canClose = false;
    main->FormCloseQuery(main.get(), canClose);
    EXPECT_TRUE(canClose);
  }
}

// With the style hidden, Print, Save and Copy give the same picture: the
// photo as shown, its last stroke with it (not the restore base that the
// stroke's press kept).
TEST_F(Output, PrintSaveAndCopyGiveThePhotoWithItsLastStroke) {
  ReadyWithFlatStyle(kStyleColour);
  main->ApagarCabelo1Click(main.get());
  main->BT_DRAWClick(main->BT_DRAW);
  ie::TIELayer* photo = main->Image1->Layer(0);
  ASSERT_EQ(main->Image1->LayersCurrent(), 0);
  {
    ViewMouse m(main->Image1);
    m.Drag({{photo->ConvXBmp2Scr(20), photo->ConvYBmp2Scr(30)}, {photo->ConvXBmp2Scr(60), photo->ConvYBmp2Scr(30)}});
  }
  ASSERT_FALSE(SamePixels(Photo(), main->IEV_FotoOrig->IEBitmap())) << "no stroke";
  ASSERT_TRUE(RunPrintPreview<ie::TIEPrintFormBase>([&] { main->BT_IMPRIMIRClick(main->BT_IMPRIMIR); },
                                             [](ie::TIEPrintFormBase&) {}));
  EXPECT_TRUE(SamePixels(main->IEV_Aux->IEBitmap(), Photo())) << "the print left the stroke out";
  const fs::path file = root / "stroke.png";
  SaveAs(file);
  QImage saved(QString::fromStdString(file.string()));
  ASSERT_EQ(saved.width(), Photo()->Width());
  int bad = 0;
  for (int y = 0; y < saved.height(); ++y)
    for (int x = 0; x < saved.width(); ++x) bad += !Same(At(saved, x, y), Photo()->GetPixels(x, y));
  EXPECT_EQ(bad, 0);
  main->Copiar1Click(main.get());
  ie::TIEBitmap copy(2, 2, ie::ie24RGB);
  ie::TRedarAzProc::CreateFromBitmap(&copy)->PasteFromClipboard();
  EXPECT_TRUE(SamePixels(&copy, Photo()));
}

}  // namespace
}  // namespace hair::test

namespace hair::test {
namespace {

// A photo with transparency: its left quarter fully transparent and the next
// one half, over a red the screen never shows. Every output keeps the
// transparency (an alpha channel, GIF's transparent entry) or, without it,
// is the one flattening the print and the clipboard make: the picture over
// white. So the red shows in none of them. Each save type of the dialog,
// the print, the clipboard and a gallery record, with the style shown and
// hidden.
TEST_F(Output, EveryOutputWithoutTransparencyIsTheFlatteningOfPrintAndCopy) {
  WriteSampleData();
  WriteFlatStyle(root / "Styles2" / "Medium and Dark" / "1.PNG", kStyleColour);
  {
    QImage img(120, 160, QImage::Format_ARGB32);
    for (int y = 0; y < 160; ++y)
      for (int x = 0; x < 120; ++x)
        img.setPixelColor(x, y, x < 30 ? QColor(255, 0, 0, 0) : x < 60 ? QColor(255, 0, 0, 128) : QColor(90, 90, 90));
    ASSERT_TRUE(img.save(QString::fromStdString((root / "Photos" / "Alpha.png").string()), "PNG"));
  }
  SetGalleryClock([] { return int64_t{1700000000}; });
  Create();
  main->SetBounds(0, 0, 460, 340);
  main->FormActivate(main.get());
  fs::create_directories(root / "Gallery");
  ASSERT_TRUE(main->CreatePersonFolder("Ana"));
  // The style laid on the opaque half, clear of the transparent quarters.
  const auto open = [&] {
    if (main->HasUnsavedWork())
      OpenPhotoLettingWorkGo(root / "Photos" / "Alpha.png");
    else
      OpenPhoto(root / "Photos" / "Alpha.png");
    main->Image1->Layer(1)->PosX = main->Image1->Layer(0)->PosX + Photo()->Width() / 2 + 4;
    main->Image1->Update();
  };
  OpenPhoto(root / "Photos" / "Alpha.png");
  main->Image1->Layer(1)->PosX = main->Image1->Layer(0)->PosX + Photo()->Width() / 2 + 4;
  main->Image1->Update();
  ASSERT_TRUE(Photo()->HasAlphaChannel());
  scripted->ExpectFileDialog({});
  main->Salvarcomo1Click(main.get());
  std::vector<std::string> types;
  for (const auto& [name, patterns] : plat::ParseDialogFilter(main->SD_SALVAR->Filter()))
    types.push_back(patterns.substr(1, patterns.find(';') - 1));
  ASSERT_GE(types.size(), 10u);
  const int32_t w = Photo()->Width(), h = Photo()->Height();
  // The columns of the photo's transparent quarter (the photo fills the
  // view's width).
  const int32_t clearTo = w / 4 - 2;
  int outputs = 0, flattened = 0;
  for (const bool styleShown : {true, false}) {
    if (!styleShown) main->ApagarCabelo1Click(main.get());
    SCOPED_TRACE(styleShown ? "style shown" : "style hidden");
    // The flattening: the clipboard's picture, and the print's.
    main->Copiar1Click(main.get());
    ie::TIEBitmap copy(2, 2, ie::ie24RGB);
    ie::TRedarAzProc::CreateFromBitmap(&copy)->PasteFromClipboard();
    ASSERT_EQ(copy.Width(), w);
    ASSERT_TRUE(RunPrintPreview<ie::TIEPrintFormBase>([&] { main->BT_IMPRIMIRClick(main->BT_IMPRIMIR); },
                                               [](ie::TIEPrintFormBase& f) { f.PrintButton->Click(); }));
    EXPECT_TRUE(SamePixels(main->IEV_Aux->IEBitmap(), &copy)) << "the print and the copy differ";
    // Every pixel of the transparent quarter is white: the red stays hidden.
    const auto hiddenShows = [&](ie::TIEBitmap* B) {
      int shown = 0;
      for (int32_t y = 2; y < B->Height() - 2; ++y)
        for (int32_t x = 2; x < clearTo; ++x) {
          const ie::TRGB p = B->GetPixels(x, y);
          shown += p.r < 200 || p.g < 200 || p.b < 200;
        }
      return shown;
    };
    EXPECT_EQ(hiddenShows(&copy), 0);
    ie::TIEBitmap page;
    page.CopyFromTBitmap(Memory()->Pages().back().get());
    int redOnPage = 0;
    for (int32_t y = 0; y < page.Height(); y += 3)
      for (int32_t x = 0; x < page.Width(); x += 3) {
        const ie::TRGB p = page.GetPixels(x, y);
        redOnPage += p.r > 200 && p.g < 60 && p.b < 60;
      }
    EXPECT_EQ(redOnPage, 0) << "the print shows the hidden red";
    // What keeps transparency keeps the result's.
    main->ResultInto(main->IEV_Aux);
    ie::TIEBitmap result(main->IEV_Aux->IEBitmap());
    ASSERT_TRUE(result.HasAlphaChannel());
    std::vector<std::string> all = types;
    all.push_back("Record");
    for (const std::string& type : all) {
      SCOPED_TRACE(type);
      fs::path file;
      if (type == "Record") {
        main->BT_GALLERYClick(main.get());
        file = main->ShownRecord();
        ASSERT_FALSE(file.empty());
        open();
        if (!styleShown) main->ApagarCabelo1Click(main.get());
      } else {
        file = root / ("out" + type);
        SaveAs(file);
      }
      ie::TIEBitmap back;
      auto io = ie::TRedarAzIO::CreateFromBitmap(&back);
      io->LoadFromFile(file.string());
      if (type == ".ps" || type == ".pdf") continue;  // documents: written only
      ASSERT_FALSE(io->Aborting()) << "cannot read " << file;
      ASSERT_EQ(back.Width(), w);
      ++outputs;
      if (ie::TIEBitmap* a = back.AlphaChannelOpt()) {
        a->SyncFull();
        if (!a->Full()) {
          // Kept: the result's transparency in the transparent quarter
          // (GIF's one transparent entry has no half transparency).
          int other = 0;
          for (int32_t y = 2; y < h - 2; ++y)
            for (int32_t x = 2; x < clearTo; ++x) other += std::abs(back.GetAlpha(x, y) - result.GetAlpha(x, y)) > 2;
          EXPECT_EQ(other, 0) << "transparency not kept";
          continue;
        }
      }
      ++flattened;
      if (back.PixelFormat() != ie::ie24RGB) back.SetPixelFormat(ie::ie24RGB);
      EXPECT_EQ(hiddenShows(&back), 0) << "the hidden red shows";
      // Where the format keeps the colours, the very pixels of the copy
      // (a lossy one close to them).
      int64_t diff = 0;
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
          const ie::TRGB p = back.GetPixels(x, y), q = copy.GetPixels(x, y);
          diff += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
        }
      if (io->Params().BitsPerSample() * io->Params().SamplesPerPixel() >= 24)
        EXPECT_LE(diff / (3 * w * h), 4) << "not the flattening of the copy";
    }
  }
  SetGalleryClock(nullptr);
  std::printf("transparency: %zu types, Record, Print and Copy, style shown and hidden: %d outputs read back, %d "
              "flattened\n",
              types.size(), outputs, flattened);
}

}  // namespace
}  // namespace hair::test
