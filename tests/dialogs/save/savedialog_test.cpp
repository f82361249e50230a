// The save dialog driven through scripted UI services (offscreen): the
// fixed filter, the type and the name's extension kept in step, the
// advanced button and the attached parameters put back on Cancel.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "imaging/dialogs/dialogsunit.h"
#include "imaging/dialogs/opendialogtexts.h"
#include "imaging/dialogs/savedialog.h"
#include "imaging/formats/registry.h"
#include "imaging/io/ioparamfields.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/iounit.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/iebitmap.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/multiimageio.h"
#include "platform/services/stdctrls.h"
#include "platform/windowing/timers.h"

namespace ie {
namespace {

namespace fs = std::filesystem;

// The names of the fields whose values differ.
std::vector<std::string> ChangedFields(const TIOParamsVals& a, const TIOParamsVals& b) {
  std::vector<std::string> out;
  for (const TIOParamsField& f : IEIOParamsFields())
    if (!(f.Get(a) == f.Get(b))) out.push_back(f.Name);
  return out;
}

int32_t EntryOf(const std::string& filter, const std::string& pattern) {
  for (int32_t i = 1; !IEFilterPattern(filter, i).empty(); ++i)
    if (IEFilterPattern(filter, i).rfind(pattern, 0) == 0) return i;
  return 0;
}

TEST(SaveDialogTexts, PatternExtensionAndReplacedName) {
  struct Case {
    const char* typed;
    const char* patterns;
    const char* expected;
  } const cases[] = {
      {"photo.jpg", "*.png", "photo.png"},
      {"smith.anna.jpg", "*.png", "smith.anna.png"},  // only the extension goes
      {"photo", "*.tif;*.tiff", "photo.tif"},
      {"/home/u/photo.jpg", "*.bmp", "photo.bmp"},
      {"C:\\pics\\a.b.jpg", "*.gif", "a.b.gif"},
      {"photo.jpg", "*", "photo"},
      // No name, no extension alone (a save would write a hidden ".png").
      {"", "*.png", ""},
      {".jpg", "*.png", ""},
      {"/home/u/", "*.jpg", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(IEReplaceTypedExt(c.typed, c.patterns), c.expected) << c.typed;
  for (const char* only : {".png", ".jpg", ".x"}) EXPECT_TRUE(IEIsExtensionOnlyName(only)) << only;
  for (const char* name : {"photo.png", ".a.png", ".", "..", "", "png", "a."})
    EXPECT_FALSE(IEIsExtensionOnlyName(name)) << name;
  EXPECT_EQ(IEFilterPatternExt("*.jpg;*.jpeg"), ".jpg");
  EXPECT_EQ(IEFilterPatternExt("*.*"), ".*");
  EXPECT_EQ(IEFilterPatternExt(""), "");
}

class SaveDialog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    IEInitializeRedarAzIO();
    IERegisterFormatCodecs();
    IERegisterDialogsUnits();
    IEFillDialogWords();
  }
  static void TearDownTestSuite() { IEFinalizeRedarAzIO(); }
  void SetUp() override {
    dir = fs::temp_directory_path() / ("savedlg_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    auto s = std::make_unique<TScriptedUIServices>();
    script = s.get();
    previous = SetUIServices(std::move(s));
    dlg = std::make_unique<TSaveRedarAzDialog>(nullptr);
    dlg->SetMsgLanguage(msEnglish);
    io = std::make_unique<TRedarAzIO>(nullptr);
    io->SetMsgLanguage(msEnglish);
  }
  void TearDown() override {
    dlg.reset();
    io.reset();
    SetUIServices(std::move(previous));
    fs::remove_all(dir);
  }

  fs::path dir;
  TScriptedUIServices* script = nullptr;
  std::unique_ptr<IUIServices> previous;
  std::unique_ptr<TSaveRedarAzDialog> dlg;
  std::unique_ptr<TRedarAzIO> io;
};

TEST_F(SaveDialog, FixedFilterListsGifOnlyWithItsWriter) {
  TIEFileFormatInfo* gif = IEFileFormatByType(ioGIF);
  ASSERT_NE(gif, nullptr);
  auto count = [](const std::string& f) { return static_cast<int>(ParseDialogFilter(f).size()); };
  const TIEWriteImageStream writer = gif->WriteFunction;
  gif->WriteFunction = nullptr;
  const std::string without = IESaveDialogFixedFilter();
  gif->WriteFunction = writer;
  const std::string with = IESaveDialogFixedFilter();
  EXPECT_EQ(count(without), 14);
  EXPECT_EQ(IEFilterPattern(without, 1), "*.jpg");
  EXPECT_EQ(EntryOf(without, "*.gif"), 0);
  if (writer) {
    EXPECT_EQ(count(with), 15);
    EXPECT_EQ(IEFilterPattern(with, 2), "*.gif");
  }
  // A new dialog holds the fixed list; without AutoSetFilter it is shown.
  TSaveRedarAzDialog d(nullptr);
  EXPECT_EQ(d.Filter(), with);
  d.SetAutoSetFilter(false);
  script->ExpectFileDialog({});
  EXPECT_FALSE(d.Execute());
  EXPECT_EQ(script->Shown().back().Text, with);
}

TEST_F(SaveDialog, TypeAndExtensionKeptInStep) {
  dlg->SetAttachedRedarAzIO(io.get());
  const std::string filter = IEBuildStrFilter(true, true, "", msEnglish);
  const int32_t png = EntryOf(filter, "*.png"), tif = EntryOf(filter, "*.tif");
  ASSERT_GT(png, 0);
  ASSERT_GT(tif, 0);
  EXPECT_EQ(EntryOf(filter, "*.*"), 0);  // no "All files" entry when saving

  // name typed, entry chosen afterwards -> name box, FileType, button
  struct Case {
    const char* typed;
    int32_t entry;
    const char* box;
    int32_t fileType;
  } const cases[] = {
      {"photo.jpg", png, "photo.png", ioPNG},
      {"photo.jpg", tif, "photo.tif", ioTIFF},
      {"my.photo.jpg", png, "my.photo.png", ioPNG},
      {"photo", png, "photo.png", ioPNG},
      {"", png, "", ioPNG},  // an empty box stays empty
  };
  for (const Case& c : cases) {
    std::string box;
    int32_t typeSeen = -1;
    bool enabled = false, timerOn = false;
    dlg->OnShow = [&](TObject*) { dlg->Session()->SetTypedText(c.typed); };
    dlg->OnTypeChange = [&](TObject*) {
      box = dlg->Session()->TypedText();
      typeSeen = io->Params().FileType();
      enabled = dlg->AdvancedButton()->Enabled();
      timerOn = dlg->WatchTimer()->Enabled();
    };
    TScriptedFileAnswer a;
    a.FilterIndex = c.entry;
    script->ExpectFileDialog(a);
    EXPECT_FALSE(dlg->Execute());
    // The scripted session's path is the name box's text for the watch.
    EXPECT_EQ(box, c.box) << c.typed;
    // No full name yet: the chosen type decides.
    EXPECT_EQ(typeSeen, c.fileType) << c.typed;
    EXPECT_TRUE(enabled);
    EXPECT_EQ(io->Params().FileType(), 0) << "Cancel restores the type";
    EXPECT_TRUE(timerOn);
    EXPECT_FALSE(dlg->WatchTimer()->Enabled());
  }
}

TEST_F(SaveDialog, WatchFollowsTheTypedName) {
  dlg->SetAttachedRedarAzIO(io.get());
  struct Case {
    const char* name;
    int32_t fileType;
    bool advanced;
  } const cases[] = {
      {"a.png", ioPNG, true}, {"a.JPG", ioJPEG, true}, {"a.tif", ioTIFF, true},
      {"a.pbm", ioPXM, false},  // a format without a parameters page
      {"a.unknownext", ioJPEG, true},  // unknown: the chosen entry (JPEG) decides
  };
  for (const Case& c : cases) {
    int32_t type = -1;
    bool enabled = false;
    dlg->OnSelectionChange = [&](TObject*) {
      dlg->WatchTimer()->OnTimer(dlg->WatchTimer());  // one tick of the watch
      type = io->Params().FileType();
      enabled = dlg->AdvancedButton()->Enabled();
    };
    TScriptedFileAnswer a;
    a.Selections = {(dir / c.name).string()};
    script->ExpectFileDialog(a);
    dlg->SetFilterIndex(1);
    EXPECT_FALSE(dlg->Execute());
    EXPECT_EQ(type, c.fileType) << c.name;
    EXPECT_EQ(enabled, c.advanced) << c.name;
    EXPECT_EQ(io->Params().FileType(), 0) << "Cancel restores the type";
  }
}

TEST_F(SaveDialog, NameWithoutExtensionTakesTheChosenType) {
  const std::string filter = IEBuildStrFilter(true, true, "", msEnglish);
  dlg->SetFilterIndex(EntryOf(filter, "*.png"));
  TScriptedFileAnswer a;
  a.Files = {(dir / "photo").string()};
  script->ExpectFileDialog(a);
  ASSERT_TRUE(dlg->Execute());
  EXPECT_EQ(dlg->FileName(), (dir / "photo.png").string());
}

// A name that is only an extension is refused with a message in the
// dialog's language (the dialog stays open: the script ends it as a cancel);
// a name before the extension saves.
TEST_F(SaveDialog, ANameThatIsOnlyAnExtensionIsRefused) {
  struct Case {
    TMsgLanguage language;
    const char* message;
  } const cases[] = {
      {msEnglish, "\".png\" is only an extension. Type a name before it, such as \"photo.png\"."},
      {msGerman,
       "\u201E.png\u201C ist nur eine Dateiendung. Geben Sie einen Namen davor ein, etwa \u201EFoto.png\u201C."},
      {msJapanese, "\u300C.png\u300D\u306F\u62E1\u5F35\u5B50\u3060\u3051\u3067\u3059\u3002"
                   "\u524D\u306B\u540D\u524D\u3092\u5165\u529B\u3057\u3066\u304F\u3060\u3055\u3044 "
                   "(\u4F8B: \u300Cphoto.png\u300D)\u3002"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    dlg->SetMsgLanguage(c.language);
    TScriptedFileAnswer a;
    a.Files = {(dir / ".png").string()};
    script->ExpectFileDialog(a).ExpectMessage(mrOk, c.message);
    EXPECT_FALSE(dlg->Execute());
    EXPECT_EQ(script->Pending(), 0u) << "no message";
    ASSERT_GE(script->Shown().size(), 2u);
    EXPECT_TRUE(script->Shown()[script->Shown().size() - 2].Refused);
    EXPECT_EQ(script->Shown().back().DlgType, mtWarning);
  }
  TScriptedFileAnswer a;
  a.Files = {(dir / "a.png").string()};
  script->ExpectFileDialog(a);
  EXPECT_TRUE(dlg->Execute());
  EXPECT_EQ(dlg->FileName(), (dir / "a.png").string());
}

TEST_F(SaveDialog, CancelRestoresEveryFieldConfirmKeepsThem) {
  dlg->SetAttachedRedarAzIO(io.get());
  io->Params().SetJPEG_Quality(40);
  TIOParamsVals before;
  before.Assign(&io->Params());
  // The advanced button's dialog raises the quality and more.
  io->OnDoPreviews = [&](TObject*, bool& handled) {
    io->Params().SetJPEG_Quality(95);
    io->Params().SetJPEG_Progressive(true);
    io->Params().SetTIFF_DocumentName("doc");
    handled = true;
  };
  dlg->OnSelectionChange = [&](TObject*) { dlg->AdvancedClick(); };
  TScriptedFileAnswer a;
  a.Selections = {(dir / "photo.jpg").string()};
  script->ExpectFileDialog(a);
  EXPECT_FALSE(dlg->Execute());
  EXPECT_EQ(ChangedFields(before, io->Params()), std::vector<std::string>{});
  EXPECT_EQ(io->Params().JPEG_Quality(), 40);

  a.Files = {(dir / "photo.jpg").string()};
  script->ExpectFileDialog(a);
  EXPECT_TRUE(dlg->Execute());
  EXPECT_EQ(ChangedFields(before, io->Params()),
            (std::vector<std::string>{"FileType", "TIFF_DocumentName", "JPEG_Quality", "JPEG_Progressive"}));
  EXPECT_EQ(io->Params().FileType(), ioJPEG);
}

// The program's set-up: DefaultExt "JPG", the list starting on TIFF, an
// empty name. The advanced button edits the TIFF page and a bare name
// saves as TIFF: the chosen entry decides, not the default extension.
TEST_F(SaveDialog, AdvancedAndBareNameFollowTheChosenEntryNotTheDefaultExtension) {
  dlg->SetAttachedRedarAzIO(io.get());
  dlg->SetDefaultExt("JPG");
  dlg->SetFilterDefault(ioTIFF);
  dlg->SetFileName("");
  std::vector<int32_t> edited;
  io->OnDoPreviews = [&](TObject*, bool& handled) {
    edited.push_back(io->Params().FileType());
    handled = true;
  };
  bool enabled = false;
  dlg->OnShow = [&](TObject*) {
    enabled = dlg->AdvancedButton()->Enabled();
    dlg->AdvancedClick();
  };
  TScriptedFileAnswer a;
  a.Files = {(dir / "photo").string()};
  script->ExpectFileDialog(a);
  ASSERT_TRUE(dlg->Execute());
  EXPECT_TRUE(enabled);
  EXPECT_EQ(edited, std::vector<int32_t>{ioTIFF});
  EXPECT_EQ(dlg->FileName(), (dir / "photo.tif").string());
  EXPECT_EQ(io->Params().FileType(), ioTIFF);
}

TEST_F(SaveDialog, AttachmentRules) {
  dlg->SetAttachedRedarAzIO(io.get());
  TTimer other(nullptr);
  dlg->SetAttachedRedarAzIO(&other);  // not one of the four classes
  EXPECT_EQ(dlg->AttachedRedarAzIO(), io.get());
  dlg->SetAttachedRedarAzIO(nullptr);
  EXPECT_EQ(dlg->AttachedRedarAzIO(), io.get());
  io.reset();  // freeing the attachment clears it
  EXPECT_EQ(dlg->AttachedRedarAzIO(), nullptr);

  // A multi-image component without images: false, nothing shown.
  TRedarAzMIO mio(nullptr);
  dlg->SetAttachedRedarAzIO(&mio);
  EXPECT_EQ(dlg->AttachedRedarAzIO(), &mio);
  const size_t shown = script->Shown().size();
  EXPECT_FALSE(dlg->Execute());
  EXPECT_EQ(script->Shown().size(), shown);
}

TEST_F(SaveDialog, WithoutPreviewTheSmallLayout) {
  dlg->SetAttachedRedarAzIO(io.get());
  struct Case {
    TIESaveDlgOpt opts;
    const char* layout;
    bool check, advanced;
  } const cases[] = {
      {{sdShowPreview, sdShowAdvanced}, "IDD_IETEMPLATE", true, true},
      {{sdShowAdvanced}, "IDD_IETEMPLATE1", false, true},
      {{sdShowPreview}, "IDD_IETEMPLATE", true, false},
  };
  for (const Case& c : cases) {
    dlg->SetExOptions(c.opts);
    bool check = false, advanced = false;
    dlg->OnShow = [&](TObject*) {
      check = dlg->PreviewCheckBox()->Visible();
      advanced = dlg->AdvancedButton()->Visible();
    };
    script->ExpectFileDialog({});
    EXPECT_FALSE(dlg->Execute());
    EXPECT_EQ(dlg->Template(), c.layout);
    EXPECT_EQ(check, c.check);
    EXPECT_EQ(advanced, c.advanced);
    EXPECT_EQ(dlg->AdvancedButton()->Caption(), "Advanced...");
  }
}

}  // namespace
}  // namespace ie

namespace ie {
namespace {

// A bare name typed after the PNG entry was chosen in the dialog takes
// .png, not the extension of the entry shown first.
TEST_F(SaveDialog, BareNameTakesTheEntryChosenInTheDialog) {
  const std::string filter = IEBuildStrFilter(true, true, "", msEnglish);
  dlg->SetFilterIndex(1);  // JPEG shown first
  TScriptedFileAnswer a;
  a.FilterIndex = EntryOf(filter, "*.png");
  a.Files = {(dir / "photo").string()};
  script->ExpectFileDialog(a);
  ASSERT_TRUE(dlg->Execute());
  EXPECT_EQ(dlg->FileName(), (dir / "photo.png").string());
  EXPECT_EQ(EntryDefaultExt("A|*.png;*.x|B|*.*", 1, "jpg"), "png");
  EXPECT_EQ(EntryDefaultExt("A|*.png;*.x|B|*.*", 2, "jpg"), "jpg");
  EXPECT_EQ(EntryDefaultExt("A|*.png", 1, ""), "");
  EXPECT_EQ(EntryDefaultExt("A|*.png", 3, "jpg"), "jpg");
}

}  // namespace
}  // namespace ie
