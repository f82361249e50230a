// The main window's set-up, activation, command enabling and side panel on a
// temporary data root.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QImage>

#include "app/controls/colorpickerbutton.h"
#include "app/cursors.h"
#include "app/controls/jantracker.h"
#include "app/controls/lbbutton.h"
#include "app/controls/lbspeedbutton.h"
#include "imaging/formats/gif/giflzw.h"
#include "imaging/formats/tiff/tifflzw.h"
#include "imaging/io/formatregistry.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/iebitmap.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/redarazview.h"
#include "platform/core/files.h"
#include "platform/core/hook.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/services/clipboard.h"
#include "platform/services/stdctrls.h"
#include "platform/services/uiservices.h"
#include "imaging/dialogs/hsvbox.h"
#include "platform/windowing/application.h"
#include "tests/support/callfaults.h"
#include "tests/support/controllayout.h"
#include "tests/support/failingreads.h"
#include "tests/support/hair_app_fixture.h"

namespace hair::test {
namespace {

using Startup = HairAppFixture;

// The pressed button of a radio group among Buttons, by hint ("" when none).
std::string PressedHint(std::initializer_list<TLbSpeedButton*> Buttons) {
  std::string hint;
  for (auto* b : Buttons)
    if (b->Down()) hint += (hint.empty() ? "" : "|") + b->Hint();
  return hint;
}

struct SettingsCase {
  const char* Name;
  std::string Settings;  // "" = no settings file
  const char* Title;
  const char* Hair;
  int TypeIndex;
  const char* StylesLabel;
  int ColorMix, Spray;
  double ThumbsSize;
  const char* Warning;  // text the one warning box holds, "" for none
};

// The program codes every GIF by runs, without a string table, and what it
// writes reads back with the same pixels.
TEST_F(Startup, InstallsTheProgramsLZWCoders) {
  EXPECT_EQ(ie::IEGIFLZWDecoderHook, &ie::IEDecompressGIFLZW);
  EXPECT_EQ(ie::IEGIFLZWEncoderHook, &ie::IECompressGIFRLE);
  EXPECT_EQ(ie::IETIFFLZWEncoderHook, &ie::IECompressTIFFLZW);
  EXPECT_EQ(ie::IETIFFLZWDecoderHook, &ie::IEDecompressTIFFLZW);

  ie::TIEBitmap source;
  source.Allocate(37, 11, ie::ie8p);
  for (int i = 0; i < 4; ++i) source.SetPalette(i, ie::TRGB{uint8_t(60 * i), uint8_t(255 - 50 * i), 9});
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 37; ++x) source.SetPixels_ie8(x, y, uint8_t(((x / 5) + y) % 4));
  plat::TMemoryStream stream;
  auto writer = ie::TRedarAzIO::CreateFromBitmap(&source);
  writer->Params().SetBitsPerSample(2);
  writer->SaveToStreamGIF(&stream);
  ASSERT_FALSE(writer->Aborting());
  stream.SetPosition(0);
  ie::TIEBitmap back;
  auto reader = ie::TRedarAzIO::CreateFromBitmap(&back);
  reader->LoadFromStreamGIF(&stream);
  ASSERT_FALSE(reader->Aborting());
  ASSERT_EQ(back.Width(), 37);
  ASSERT_EQ(back.Height(), 11);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 37; ++x) {
      const ie::TRGB a = source.GetPixels(x, y), b = back.GetPixels(x, y);
      ASSERT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b) << x << "," << y;
    }
}

TEST_F(Startup, SettingsFileSetsTheWindowTable) {
  const SettingsCase cases[] = {
      {"valid", kValidSettings, "  Plexaro 7.1", "Styles2", 3, "Styles2: Medium and Dark", 55, 7, 185, ""},
      {"for men",
       "[Plexaro 2012]\nVersion=2012\nThumbsSize=100\nAutoTime=1\nPercColorMix=30\nIntensityMakeUp=5\n"
       "StylesButton=Styles4\nTypeButton=For Men\n",
       "  Plexaro 2012", "Styles4", 6, "Styles4: For Men", 30, 5, 100, ""},
      {"user collection",
       "[Plexaro 2012]\nThumbsSize=90\nAutoTime=1\nPercColorMix=0\nIntensityMakeUp=10\n"
       "StylesButton=User\nTypeButton=Long and Dark\n",
       "  Plexaro ", "User", 5, "User: Long and Dark", 0, 10, 90, ""},
      {"no file", "", "  Plexaro ", "Styles7", 0, "Styles7: Short and Light", 40, 5, 100,
       "ThumbsSize, AutoTime, PercColorMix, IntensityMakeUp, StylesButton, TypeButton"},
      {"bad numbers and type",
       "[Plexaro 2012]\nVersion=1\nThumbsSize=big\nAutoTime=2\nPercColorMix=\nIntensityMakeUp=3\n"
       "StylesButton=Styles1\nTypeButton=Curly\n",
       "  Plexaro 1", "Styles1", 0, "Styles1: Short and Light", 40, 3, 100, "ThumbsSize, PercColorMix, TypeButton"},
      {"damaged file", std::string("\x01\xff garbage = = [\n", 17), "  Plexaro ", "Styles7", 0,
       "Styles7: Short and Light", 40, 5, 100, "ThumbsSize"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove(root / "px2012.ini");
    if (!c.Settings.empty()) WriteText(root / "px2012.ini", c.Settings);
    if (*c.Warning != '\0') scripted->ExpectMessage(mrOk, c.Warning);
    const size_t shownBefore = scripted->Shown().size();
    main = std::make_unique<TF_HAIR>(nullptr);
    main->DoCreate();
    EXPECT_EQ(scripted->Shown().size() - shownBefore, *c.Warning != '\0' ? 1u : 0u);
    EXPECT_EQ(scripted->Pending(), 0u);
    EXPECT_EQ(main->Caption(), c.Title);
    EXPECT_EQ(main->State().CAP, c.Title);
    EXPECT_EQ(main->State().HAIR, c.Hair);
    EXPECT_EQ(main->CB_TIPO->ItemIndex(), c.TypeIndex);
    EXPECT_EQ(main->lbStyles->Caption(), c.StylesLabel);
    // The collection's button writes the label the same way.
    const std::string atStart = main->lbStyles->Caption();
    main->SelectCollection(main->State().HAIR);
    EXPECT_EQ(main->lbStyles->Caption(), atStart);
    EXPECT_EQ(main->ColorMixDial->Value(), c.ColorMix);
    EXPECT_EQ(main->SprayDial->Value(), c.Spray);
    EXPECT_EQ(main->State().ThumbsSize, c.ThumbsSize);
    auto* m = main.get();
    EXPECT_EQ(PressedHint({m->BTS1, m->BTS2, m->BTS3, m->BTS4, m->BTS5, m->BTS6, m->BTS7, m->BTS8}), c.Hair);
    EXPECT_EQ(PressedHint({m->BTCC, m->BTCE, m->BTMC, m->BTME, m->BTLC, m->BTLE, m->BTFM}),
              m->CB_TIPO->Items()->Strings(c.TypeIndex));
    // The set-up went to its end: the cursor is back and the state is set.
    EXPECT_EQ(Screen->Cursor(), crDefault);
    EXPECT_TRUE(main->State().UM_ACTIVATE);
    EXPECT_EQ(main->State().QUAL2, 1);
    EXPECT_TRUE(main->BT_SCROLL->Down());
    EXPECT_EQ(main->OvalButton1->SelectionColor(), clWhite);
    main.reset();
  }
}

TEST_F(Startup, CreatesTheMissingDataFoldersAndListsOnlyGalleryFolders) {
  WriteSampleData();
  for (const char* person : {"Zoe", "ana", "Bruno"}) fs::create_directories(root / "Gallery" / person);
  WriteText(root / "Gallery" / "notes.txt", "x");
  WriteText(root / "Gallery" / "1234.png", "x");
  Create();
  ASSERT_EQ(main->cbGallery->Items()->Count(), 3);
  EXPECT_EQ(main->cbGallery->Items()->Text(), "ana\nBruno\nZoe\n");
  for (const char* folder : {"Preview", "Styles7/For Men", "User/Short and Light", "Styles6b/Long and Dark"})
    EXPECT_TRUE(fs::is_directory(root / folder)) << folder;
  // The stored photo folder's spelling is kept.
  EXPECT_EQ(main->OpenDialogFileName, (root / "Photos" / "Mold.JPG").string());
  for (const auto& c : ProgramCursors()) EXPECT_TRUE(Screen->CursorRegistered(c.Number)) << c.Name;
}

TEST_F(Startup, EnablesThePhotoCommandsOnlyWithAStyleLayer) {
  WriteSampleData();
  Create();
  TF_HAIR* m = main.get();
  const std::vector<TMenuItem*> photoItems = {m->Salvarcomo1, m->Imprimir1, m->Desfazer1, m->Copiar1,
                                              m->Inserir1, m->ApagarCabelo1, m->Flip1, m->CropPhoto1,
                                              m->AutomaticHairstylesSequence1, m->ColorPreview1,
                                              m->PreviewHaistyles1, m->Retoque1, m->AddtoGallery1};
  const std::vector<TMenuItem*> alwaysItems = {m->AbrirFoto1, m->ConfigurarImpressora1, m->Sair1, m->Colar1,
                                               m->CapturaTWAIN1, m->Opcoes1, m->Createapersonsfolder1,
                                               m->Deletegalleryphotos1, m->Deletegalleryfolder1,
                                               m->SobreoPrograma1};
  const std::vector<TLbSpeedButton*> photoButtons = {
      m->BT_SALVAR, m->BT_IMPRIMIR, m->BT_COPY,  m->BT_CLONE, m->BT_CONTAGOTAS, m->BT_BLUR,
      m->BT_SMUDGE, m->BT_LACO,     m->BT_DRAW,  m->BT_SPRAY, m->BT_AUTO,       m->BT_GALLERY,
      m->BT_PREVIEW, m->BT_CORES,   m->BT_SQUARE, m->BT_CROP};
  auto check = [&](bool Expected) {
    for (auto* i : photoItems) EXPECT_EQ(i->Enabled(), Expected) << i->Caption();
    for (auto* b : photoButtons) EXPECT_EQ(b->Enabled(), Expected) << b->Hint();
    for (auto* i : alwaysItems) EXPECT_TRUE(i->Enabled()) << i->Caption();
    for (auto* b : {m->BT_ABRIR, m->BT_PASTE, m->BT_CAMERA, m->BT_SCROLL, m->BT_SAIR}) EXPECT_TRUE(b->Enabled());
  };
  EXPECT_EQ(m->ToolButtons.size(), 21u);
  m->SetLeft(40);
  m->SetTop(30);
  m->FormActivate(m);
  EXPECT_EQ(m->Left(), 0);
  EXPECT_EQ(m->Top(), 0);
  check(false);
  // A photo with a style: the view holds two layers.
  m->Image1->LayersAdd();
  m->SetLeft(12);
  m->FormActivate(m);
  EXPECT_EQ(m->Left(), 0);
  check(true);
  m->Fechar1Click(m);
  check(false);
}

TEST_F(Startup, FirstActivationListsStylesInNumberOrderAndThePhotos) {
  WriteSampleData();
  WriteStyle(root / "Styles2" / "Medium and Dark" / "4.png");        // lower-case extension
  WriteStyle(root / "Styles2" / "Medium and Dark" / "1 copy.PNG");   // not a number: stays, moves nothing
  WriteText(root / "Styles2" / "Medium and Dark" / "readme.txt", "x");
  WritePhoto(root / "Photos" / "Ana.jpg");
  WriteText(root / "Photos" / "list.txt", "not a picture");
  WriteText(root / "Photos" / "fake.jpg", "not a picture either");
  fs::create_directories(root / "Photos" / "Old.JPG");
  Create();
  main->FormActivate(main.get());
  EXPECT_FALSE(main->State().UM_ACTIVATE);
  EXPECT_EQ(Screen->Cursor(), crDefault);
  ie::TRedarAzMView* styles = main->IEMV_Styles;
  std::vector<std::string> captions;
  for (int32_t i = 0; i < styles->ImageCount(); ++i) captions.push_back(styles->ImageBottomText(i)->Caption());
  // Five entries; the numbers come in order, the non-numeric entry stays
  // where the moves leave it.
  ASSERT_EQ(captions.size(), 5u);
  std::vector<std::string> numbered;
  for (const auto& c : captions)
    if (c != "1 copy") numbered.push_back(c);
  EXPECT_EQ(numbered, (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(styles->ImageFileName(0).substr(0, root.string().size()), root.string());
  ie::TRedarAzMView* photos = main->IEMV_Fotos;
  ASSERT_EQ(photos->ImageCount(), 2);
  EXPECT_EQ(photos->ImageBottomText(0)->Caption(), "Ana");
  EXPECT_EQ(photos->ImageBottomText(1)->Caption(), "Mold");
  EXPECT_EQ(main->jvPageControl1->ActivePage(), main->TabSheet1);

  // Another collection and type refill the list; an empty or missing folder
  // gives an empty list.
  main->SelectCollection("Styles5");
  EXPECT_EQ(styles->ImageCount(), 0);
  EXPECT_EQ(main->lbStyles->Caption(), "Styles5: Medium and Dark");
  fs::remove_all(root / "Styles2" / "For Men");
  main->SelectCollection("Styles2");
  main->SelectType(6);
  EXPECT_EQ(styles->ImageCount(), 0);
  EXPECT_EQ(main->lbStyles->Caption(), "Styles2: For Men");
}

TEST_F(Startup, StyleBeforePhotoAsksForThePhoto) {
  WriteSampleData();
  Create();
  // Choosing a style before a photo asks for the photo first.
  scripted->ExpectMessage(mrOk, "First click on a photo, then choose a hairstyle!");
  main->IEMV_StylesImageSelect(main->IEMV_Styles, 0);
  EXPECT_EQ(scripted->Pending(), 0u);
}

// The side panel's face, painted into a bitmap of the panel's size.
TEST_F(Startup, SidePanelPaintsItsTabsInTheProgramsGreens) {
  WriteSampleData();
  Create();
  TSidePanel* pc = main->jvPageControl1;
  pc->SetBounds(0, 0, 324, 600);
  pc->SetActivePage(main->TabSheet2);
  TBitmap face(pc->Width(), pc->Height(), pf24bit);
  main->PaintPageControl(face.Canvas());
  auto px = [&](int32_t x, int32_t y) { return face.Canvas()->Pixels(x, y); };
  const TRect active = pc->TabRect(1);
  const TRect inactive = pc->TabRect(3);
  ASSERT_FALSE(active.IsEmpty());
  EXPECT_EQ(active.Width(), 53);
  EXPECT_EQ(active.Height(), 25);
  // Inside the tabs, away from captions and corners.
  EXPECT_EQ(px(active.Right - 6, active.Bottom - 3), kPanelGreen);
  EXPECT_EQ(px(inactive.Right - 6, inactive.Bottom - 3), kMoneyGreen);
  // The rounded tops: the outline is white, a corner pixel keeps the ground.
  EXPECT_EQ(px(inactive.Left + 10, inactive.Top), clWhite);
  EXPECT_EQ(px(inactive.Left + 10, inactive.Top - 1), kPanelGreen);
  EXPECT_EQ(px(active.Left + 10, active.Top - 2), clWhite);  // the active tab stands 2 pixels higher
  // The ground and the frame around the pages: white above, grey below.
  TRect frame = pc->DisplayRect();
  Inflate(frame, 4, 4);
  EXPECT_EQ(px(frame.Left + 20, frame.Top), clWhite);
  EXPECT_EQ(px(frame.Left + 20, frame.Bottom - 1), kFrameGrey);
  EXPECT_EQ(px(pc->Width() - 1, active.Top + 5), kPanelGreen);
}

}  // namespace
}  // namespace hair::test

namespace hair::test {
namespace {

TEST_F(Startup, MenusToolbarAndGroupsAreAsTheProgramNamesThem) {
  WriteSampleData();
  Create();
  // Every item as "Menu/Item Shortcut" ("-" for a separator).
  std::string menu;
  TMenuItem* items = main->MM_MENU->Items();
  for (int32_t i = 0; i < items->Count(); ++i)
    for (int32_t j = 0; j < items->Items(i)->Count(); ++j) {
      TMenuItem* it = items->Items(i)->Items(j);
      menu += items->Items(i)->Caption() + "/" + it->Caption();
      if (it->ShortCut() != 0) menu += " " + ShortCutToText(it->ShortCut());
      menu += "\n";
      if (!it->IsLine()) {
        EXPECT_TRUE(static_cast<bool>(it->OnClick)) << it->Caption();
      }
    }
  EXPECT_EQ(menu,
            "&File/&Open Photo Ctrl+O\n&File/&Save As... Ctrl+S\n&File/Pr&int Setup Ctrl+I\n&File/&Print Ctrl+P\n"
            "&File/E&xit Ctrl+X\n&Edit/&Undo Ctrl+Z\n&Edit/&Redo Ctrl+Y\n&Edit/&Copy Ctrl+C\n&Edit/&Paste Ctrl+V\n&Edit/-\n"
            "&Edit/&Show Hairstyle Ins\n&Edit/&Hide Hairstyle Del\n&Image/&Flip Ctrl+F\n"
            "&Image/&Select Camera Ctrl+D\n&Image/&Crop Photo F10\n"
            "&Tools/&Automatic Hairstyles Display Ctrl+A\n&Tools/&Color Preview F11\n"
            "&Tools/&Hairstyles Preview F12\n&Tools/&Preferences F3\n&Retouch/&Haircut\n&Retouch/&Eyedropper\n"
            "&Retouch/&Paint Bucket\n&Retouch/&Blur\n&Retouch/&Smudge\n&Retouch/&Clone\n&Retouch/&Make-Up\n"
            "&Gallery/&Record to Gallery Ctrl+G\n&Gallery/&Create a person's folder\n"
            "&Gallery/&Delete Gallery photo(s)\n&Gallery/Delete Gallery &folder\n&Help/&About\n");
  // The toolbar's hints left to right; the tools form one radio group.
  std::string hints;
  for (auto* b : main->ToolButtons) hints += b->Hint() + (b->GroupIndex() != 0 ? "*" : "") + "|";
  EXPECT_EQ(hints,
            "Open|Save|Print|Copy|Paste|Select Camera or Scanner|Move, Resize Hairstyle*|Haircut*|Eyedropper*|"
            "Blur*|Smudge*|Clone*|Make-Up spray*|Lasso Select*|Rectangle select*|Crop selected rectangle|"
            "Automatic Display|Color Preview|Hairstyles Preview|Record to Gallery|Exit|");
  // Picture buttons: no caption, each command its own picture (normal and
  // disabled cells of 32 x 32).
  std::vector<std::vector<uint8_t>> pictures;
  for (auto* b : main->ToolButtons) {
    SCOPED_TRACE(b->Hint());
    EXPECT_EQ(b->Caption(), "");
    ASSERT_NE(b->Glyph(), nullptr);
    EXPECT_EQ(b->Glyph()->Width(), 64);
    EXPECT_EQ(b->Glyph()->Height(), 32);
    EXPECT_EQ(b->NumGlyphs(), 2);
    std::vector<uint8_t> bytes;
    for (int32_t y = 0; y < 32; ++y) bytes.insert(bytes.end(), b->Glyph()->ScanLine(y), b->Glyph()->ScanLine(y) + 96);
    for (const auto& other : pictures) EXPECT_NE(bytes, other) << "two commands share a picture";
    pictures.push_back(std::move(bytes));
  }
  EXPECT_TRUE(main->BT_SCROLL->Down());
  main->BT_LACO->SetDown(true);
  EXPECT_FALSE(main->BT_SCROLL->Down());
  // The shortcut reaches its item through the menu (Ctrl+O opens a photo).
  EXPECT_EQ(main->MM_MENU->FindItem(TextToShortCut("Ctrl+O")), main->AbrirFoto1);
  EXPECT_EQ(main->MM_MENU->FindItem(TextToShortCut("F3")), main->Opcoes1);
}

// The "Colors" tab as the program lays it out: the dials 240 x 30 with 30 x
// 16 thumbs (room for three digits), the frames "Color Mix " (with the final
// colour's picker, hint "Final Color", its popup with the system colours)
// and " Gradient Box " (with the HSV box), the "Line Width" caption; the
// gallery's commands and the person list with their texts. Nothing of the
// side panel is cut off at its normal width.
TEST_F(Startup, ColorsAndGalleryTabsShowEverythingWhole) {
  WriteSampleData();
  Create();
  main->Show();
  for (TjanTracker* d : {main->ColorMixDial, main->SprayDial, main->RedDial, main->GreenDial, main->BlueDial,
                         main->BrightnessDial, main->ContrastDial, main->SaturationDial, main->SharpenDial,
                         main->DropShadowDial}) {
    SCOPED_TRACE(d->Name());
    EXPECT_EQ(d->Width(), 240);
    EXPECT_EQ(d->Height(), 30);
    EXPECT_EQ(d->TumbWidth(), 30);
    EXPECT_EQ(d->TumbHeight(), 16);
  }
  auto groupOf = [](TControl* C) { return dynamic_cast<TGroupBox*>(C->Parent()); };
  ASSERT_NE(groupOf(main->OvalButton1), nullptr);
  EXPECT_EQ(groupOf(main->OvalButton1)->Caption(), "Color Mix ");
  ASSERT_NE(groupOf(main->HSVBox1), nullptr);
  EXPECT_EQ(groupOf(main->HSVBox1)->Caption(), " Gradient Box ");
  EXPECT_EQ(main->OvalButton1->Hint(), "Final Color");
  EXPECT_TRUE(main->OvalButton1->ShowSystemColors());
  EXPECT_EQ(main->OvalButton1->Width(), 105);
  EXPECT_EQ(main->OvalButton1->Height(), 46);
  bool lineWidthCaption = false;
  for (int32_t i = 0; i < main->ComponentCount(); ++i)
    if (auto* l = dynamic_cast<TLabel*>(main->Components(i)); l != nullptr && l->Caption() == "Line Width")
      lineWidthCaption = l->Visible();
  EXPECT_TRUE(lineWidthCaption);
  EXPECT_EQ(main->cbGallery->Hint(), "Open a person's folder");
  EXPECT_EQ(main->BT_FOLDER->Caption(), "Create a person's folder");
  EXPECT_EQ(main->BT_DELGALLERY->Caption(), "Delete gallery photo(s)");
  EXPECT_EQ(main->BT_DELDIR->Caption(), "Delete Gallery Folder");
  for (TTabSheet* t : {main->TabSheet1, main->TabSheet2, main->TabSheet3, main->TabSheet4, main->TabSheet5,
                       main->TabSheet6}) {
    main->jvPageControl1->SetActivePage(t);
    EXPECT_EQ(testsupport::StickingOut(t), "") << t->Caption();
  }
  // Captions fit their buttons.
  TBitmap probe(1, 1, pf24bit);
  for (TLbButton* b : {main->BT_RECORD, main->BT_FOLDER, main->BT_DELGALLERY, main->BT_DELDIR}) {
    probe.Canvas()->Font()->Assign(b->Font());
    EXPECT_LE(probe.Canvas()->TextWidth(b->Caption()) + 6, b->Width()) << b->Caption();
  }
  main->Hide();
}

TEST_F(Startup, AMissingPhotoFolderGivesAnEmptyStrip) {
  WriteSampleData();
  Create();
  main->OpenDialogFileName = (root / "nowhere" / "Mold.JPG").string();
  main->RefrescaFotos();
  EXPECT_EQ(main->IEMV_Fotos->ImageCount(), 0);
  EXPECT_EQ(Screen->Cursor(), crDefault);
}

// A settings file that cannot be read (every read failing, a pipe in its
// place) is named with the system's reason in the one warning; the program
// starts with the default values and leaves the file alone. Before, the
// warning said the file had no usable value for each key.
TEST_F(Startup, ASettingsFileThatCannotBeReadIsNamedWithTheReason) {
  const fs::path ini = root / "px2012.ini";
  struct TCase {
    const char* Name;
    bool Pipe;
    const char* Reason;
  } cases[] = {{"failing disk", false, "Input/output error"}, {"pipe", true, "It is not a regular file"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove(ini);
    if (c.Pipe) {
      ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
    } else {
      WriteText(ini, kValidSettings);
    }
    scripted->ExpectMessage(mrOk, std::string("could not be read (Cannot read file \"") + ini.string() + "\". " +
                                      c.Reason + "). The program starts with the default values");
    {
      // Every read of the settings file fails.
      plat::TScopedHook<int64_t(const char*, int64_t)> failing(
          plat::FileReadFaultHook, +[](const char* Path, int64_t Count) -> int64_t {
            return std::string(Path).ends_with("px2012.ini") ? -int64_t{EIO} : Count;
          });
      main = std::make_unique<TF_HAIR>(nullptr);
      main->DoCreate();
    }
    EXPECT_EQ(scripted->Pending(), 0u);
    EXPECT_EQ(main->ColorMixDial->Value(), 40);  // the default
    main.reset();
    if (!c.Pipe) {
      EXPECT_EQ(ReadText(ini), kValidSettings);
    }
  }
}

// A photo whose first read fails at start-up stays in the Photos strip:
// its thumbnail is read when it is shown (the grid's mark and the load's
// error if that read fails too). Before, it left the strip without a word.
TEST_F(Startup, APhotoThatFailsAReadAtStartUpStaysInTheStrip) {
  WriteSampleData();
  const fs::path ana = root / "Photos" / "Ana.jpg";
  WritePhoto(ana);
  {
    testsupport::TFailingReads eio(ana.string(), 1);
    Create();
    main->FormActivate(main.get());
    EXPECT_EQ(testsupport::TFailingReads::Failed(), 1);
  }
  ie::TRedarAzMView* photos = main->IEMV_Fotos;
  ASSERT_EQ(photos->ImageCount(), 2);
  EXPECT_EQ(photos->ImageBottomText(0)->Caption(), "Ana");
  ASSERT_NE(photos->GetTIEBitmap(0), nullptr);
  photos->ReleaseBitmap(0, false);
  EXPECT_EQ(photos->ImageLoadError(0), "");
}

// A photo whose open fails while the strip is made stays in it (its
// thumbnail says why when it is read), and a folder that cannot be listed
// raises with its name and the reason (the program's handler shows it).
// Before, the photo left the strip without a word, and the folder showed as
// an empty one.
TEST_F(Startup, APhotoThatCannotBeOpenedStaysAndAFolderThatCannotBeListedSaysSo) {
  WriteSampleData();
  const fs::path photos = fs::canonical(root / "Photos");
  const fs::path ana = photos / "Ana.jpg";
  WritePhoto(ana);
  Create();
  main->OpenDialogFileName = ana.string();
  {
    testsupport::TCallFault eio(ana.string(), {plat::fcOpen}, 0, EIO);
    main->RefrescaFotos();
    EXPECT_EQ(testsupport::TCallFault::Failed(), 1);
  }
  ASSERT_EQ(main->IEMV_Fotos->ImageCount(), 2);
  EXPECT_EQ(main->IEMV_Fotos->ImageBottomText(0)->Caption(), "Ana");
  std::string message;
  {
    testsupport::TCallFault eio(photos.string(), {plat::fcFolder}, 0, EIO);
    try {
      main->RefrescaFotos();
    } catch (const plat::Exception& e) {
      message = e.Message();
    }
  }
  EXPECT_EQ(message, "Cannot read folder \"" + photos.string() + "\". Input/output error");
  EXPECT_EQ(main->IEMV_Fotos->ImageCount(), 0);
  EXPECT_EQ(Screen->Cursor(), crDefault);
}

// The message boxes' titles speak the language of their buttons (the
// translations the program loads for the user's language): German and
// Japanese, for each kind of box the program shows.
TEST_F(Startup, MessageBoxTitlesSpeakTheUsersLanguage) {
  WriteSampleData();
  Create();
  main->FormActivate(main.get());
  struct Language {
    const char* locale;
    const char* confirmation;
    const char* error;
    const char* information;
    const char* warning;
  };
  struct Restore {
    ~Restore() { plat::LoadDialogTranslations("C"); }
  } restore;
  for (const Language l : {Language{"de_DE", "Bestätigung", "Fehler", "Information", "Warnung"},
                           Language{"ja_JP", "確認", "エラー", "情報", "警告"}}) {
    SCOPED_TRACE(l.locale);
    ASSERT_TRUE(plat::LoadDialogTranslations(l.locale)) << "Qt's translations are missing (qt6-translations-l10n)";
    const auto title = [&] { return scripted->Shown().back().Caption; };
    // Information: nothing to paste.
    Clipboard()->Clear();
    scripted->ExpectMessage(mrOk, "There is no image in the clipboard.");
    main->Colar1->Click();
    EXPECT_EQ(title(), l.information);
    // Error: the file chosen is gone.
    TScriptedFileAnswer gone;
    gone.Files = {(root / "Photos" / "gone.jpg").string()};
    scripted->ExpectFileDialog(gone).ExpectMessage(mrOk, "File not found.");
    main->AbrirFoto1->Click();
    EXPECT_EQ(title(), l.error);
    // Warning: the side view of a collection that has none.
    OpenPhoto(root / "Photos" / "Mold.JPG");
    main->CHECK_SIDE->SetChecked(false);
    scripted->ExpectMessage(mrOk, "Only Styles 6 have side view!");
    main->CHECK_SIDE->SetChecked(true);
    EXPECT_EQ(title(), l.warning);
    // Confirmation: closing over unsaved work.
    main->Flip1->Click();
    scripted->ExpectMessage(mrCancel, "neither saved nor recorded");
    main->Sair1->Click();
    EXPECT_EQ(title(), l.confirmation);
    EXPECT_EQ(scripted->Pending(), 0u);
    main->WorkKept();
  }
}

// A style list with nothing to show says where its styles are looked for
// (a data folder without the sample styles); one with styles says nothing.
TEST_F(Startup, AnEmptyStyleListSaysWhereTheStylesAreLookedFor) {
  WriteText(root / "px2012.ini", kValidSettings);
  WritePhoto(root / "Photos" / "Mold.JPG");
  Create();
  main->FormActivate(main.get());
  EXPECT_EQ(main->IEMV_Styles->ImageCount(), 0);
  EXPECT_TRUE(main->lbNoStyles->Visible());
  const std::string folder = (root / "Styles2" / "Medium and Dark").string();
  EXPECT_NE(main->lbNoStyles->Caption().find(folder), std::string::npos) << main->lbNoStyles->Caption();
  EXPECT_NE(main->lbNoStyles->Caption().find("1.PNG"), std::string::npos) << main->lbNoStyles->Caption();
  WriteStyle(root / "Styles2" / "Medium and Dark" / "1.PNG");
  main->BTME->Click();
  EXPECT_EQ(main->IEMV_Styles->ImageCount(), 1);
  EXPECT_FALSE(main->lbNoStyles->Visible());
}

// The program's pictures read by its own plain-XPM reader give the pixels
// Qt's XPM reader gives, every one of them; forms the plain reader does not
// take (two characters a pixel, a named colour, a short row) are refused and
// still read through Qt's reader.
TEST(ProgramPictures, PlainReaderGivesQtsPixelsAndLeavesOtherFormsToQt) {
  int read = 0;
  for (const char* folder : {":/hair/toolbar", ":/hair/cursors"}) {
    for (const QString& name : QDir(folder).entryList()) {
      SCOPED_TRACE(name.toStdString());
      QFile f(QString(folder) + "/" + name);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      const QByteArray xpm = f.readAll();
      QImage ours, qts;
      ASSERT_TRUE(ReadPlainXpm(xpm, ours));
      ASSERT_TRUE(qts.loadFromData(xpm, "XPM"));
      EXPECT_EQ(ours.convertToFormat(QImage::Format_ARGB32), qts.convertToFormat(QImage::Format_ARGB32));
      ++read;
    }
  }
  EXPECT_EQ(read, 31);

  const QByteArray twoPerPixel = "/* XPM */\nstatic const char *x[] = {\n\"2 1 2 2\",\n\"aa c #FF0000\",\n"
                                 "\"bb c None\",\n\"aabb\"};\n";
  const QByteArray named = "/* XPM */\nstatic const char *x[] = {\n\"2 1 1 1\",\n\"a c red\",\n\"aa\"};\n";
  const QByteArray shortRow = "/* XPM */\nstatic const char *x[] = {\n\"3 1 1 1\",\n\"a c #00FF00\",\n\"aa\"};\n";
  const QByteArray unknownKey =
      "/* XPM */\nstatic const char *x[] = {\n\"2 1 1 1\",\n\"a c #00FF00\",\n\"ab\"};\n";
  for (const QByteArray& other : {twoPerPixel, named, shortRow, unknownKey}) {
    SCOPED_TRACE(other.toStdString());
    QImage ours, viaProgram, qts;
    EXPECT_FALSE(ReadPlainXpm(other, ours));
    const bool qtReads = qts.loadFromData(other, "XPM");
    EXPECT_EQ(ReadProgramPicture(other, viaProgram), qtReads);
    if (qtReads) {
      EXPECT_EQ(viaProgram.convertToFormat(QImage::Format_ARGB32), qts.convertToFormat(QImage::Format_ARGB32));
    }
  }
}

}  // namespace
}  // namespace hair::test
