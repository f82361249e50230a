// The open dialog driven through scripted UI services (offscreen): the
// filter and its first entry, the chosen names, OnCanClose, and the preview
// of single images, multi-page files and files that cannot be read.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>

#include "imaging/dialogs/opendialog.h"
#include "imaging/dialogs/opendialogtexts.h"
#include "imaging/formats/registry.h"
#include "imaging/io/formatregistry.h"
#include "imaging/io/iounit.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/messages.h"
#include "imaging/vector/redarazvect.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/redarazview.h"
#include "platform/services/buttons.h"
#include "platform/services/extctrls.h"
#include "platform/services/progressbar.h"
#include "platform/services/stdctrls.h"
#include "platform/windowing/application.h"
#include "tests/support/annotfixture.h"
#include "tests/support/testdata.h"

namespace ie {
namespace {

namespace fs = std::filesystem;

// Runs Fn; an exception (a failed assertion's) cannot leave a Qt callback.
template <typename F>
void Guard(F&& Fn) {
  try {
    Fn();
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
}

class OpenDialog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    IEInitializeRedarAzIO();
    IERegisterFormatCodecs();
    IEFillDialogWords();
  }
  static void TearDownTestSuite() { IEFinalizeRedarAzIO(); }
  void SetUp() override {
    dir = fs::temp_directory_path() / ("opendlg_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    auto s = std::make_unique<TScriptedUIServices>();
    script = s.get();
    previous = SetUIServices(std::move(s));
    dlg = std::make_unique<TOpenRedarAzDialog>(nullptr);
    dlg->SetMsgLanguage(msEnglish);
  }
  void TearDown() override {
    dlg.reset();
    SetUIServices(std::move(previous));
    fs::remove_all(dir);
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string p = (dir / name).string();
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  // Runs the dialog selecting Selections one after the other; Check runs
  // after each preview, while the dialog is open.
  bool Run(std::vector<std::string> selections, std::vector<std::string> files,
           std::function<void(int)> check = nullptr) {
    int n = 0;
    dlg->OnSelectionChange = [&](TObject*) {
      if (check) check(n);
      ++n;
    };
    TScriptedFileAnswer a;
    a.Selections = std::move(selections);
    a.Files = std::move(files);
    script->ExpectFileDialog(a);
    return dlg->Execute();
  }

  fs::path dir;
  TScriptedUIServices* script = nullptr;
  std::unique_ptr<IUIServices> previous;
  std::unique_ptr<TOpenRedarAzDialog> dlg;
};

TEST_F(OpenDialog, FirstEntryFollowsTheNameOrTheDefaultType) {
  int32_t shown = 0;
  dlg->OnShow = [&](TObject*) { shown = dlg->FilterIndex(); };
  struct Case {
    const char* fileName;
    int32_t filterDefault;
    int32_t setIndex;
  } const cases[] = {{"/tmp/photo.JPG", -1, 0}, {"", ioTIFF, 0}, {"", -1, 0}, {"/tmp/x.unknown", -1, 0}};
  for (const Case& c : cases) {
    dlg->SetFileName(c.fileName);
    dlg->SetFilterDefault(c.filterDefault);
    dlg->SetFilterIndex(1);
    script->ExpectFileDialog({});
    EXPECT_FALSE(dlg->Execute());
    const std::string& filter = dlg->Filter();
    int32_t expected = 1;
    if (std::string(c.fileName).find(".JPG") != std::string::npos) expected = 3;  // JPEG comes third
    if (c.filterDefault == ioTIFF)
      for (int32_t i = 3; !IEFilterPattern(filter, i).empty(); ++i)
        if (IEFilterPattern(filter, i).rfind("*.tif", 0) == 0) {
          expected = i;
          break;
        }
    EXPECT_EQ(shown, expected) << c.fileName;
    EXPECT_EQ(dlg->Files()->Count(), 0);
    EXPECT_EQ(dlg->FileName(), c.fileName);  // a cancel keeps it
  }
  // The filter the dialog showed: the common entry, All Files, then JPEG.
  ASSERT_FALSE(script->Shown().empty());
  const std::string& f = script->Shown().back().Text;
  EXPECT_EQ(f.rfind("Common Graphic Files (", 0), 0u) << f;
  EXPECT_EQ(IEFilterPattern(f, 2), "*.*");
  EXPECT_EQ(IEFilterPattern(f, 3).rfind("*.jpg", 0), 0u) << f;
}

TEST_F(OpenDialog, ChosenNamesAndRefusal) {
  const std::string a = (dir / "a.png").string(), b = (dir / "b c.png").string();
  dlg->SetOptions(TOpenOptions{ofAllowMultiSelect, ofHideReadOnly});
  ASSERT_TRUE(Run({}, {a, b}));
  ASSERT_EQ(dlg->Files()->Count(), 2);
  EXPECT_EQ(dlg->Files()->Strings(0), a);
  EXPECT_EQ(dlg->Files()->Strings(1), b);
  EXPECT_EQ(dlg->FileName(), a);

  // OnCanClose sees the names typed into the name box, and may refuse.
  std::vector<std::string> seen;
  dlg->OnCanClose = [&](TObject*, bool& ok) {
    for (int i = 0; i < dlg->Files()->Count(); ++i) seen.push_back(dlg->Files()->Strings(i));
    ok = false;
  };
  dlg->OnSelectionChange = [&](TObject*) { dlg->Session()->SetTypedText("\"a.png\" \"b c.png\""); };
  TScriptedFileAnswer ans;
  ans.Selections = {a};
  ans.Files = {a, b};
  script->ExpectFileDialog(ans);
  EXPECT_FALSE(dlg->Execute());
  EXPECT_TRUE(script->Shown().back().Refused);
  EXPECT_EQ(seen, (std::vector<std::string>{a, b}));
  EXPECT_EQ(dlg->Files()->Count(), 0);
  EXPECT_EQ(dlg->FileName(), a);  // as it was
}

TEST_F(OpenDialog, PreviewOfAPhoto) {
  const std::string photo = testsupport::TestDataFile("photos/coffee_64x48.jpg");
  const auto size = static_cast<int64_t>(fs::file_size(photo));
  bool checked = false;
  EXPECT_TRUE(Run({photo}, {photo}, [&](int) {
    checked = true;
    EXPECT_TRUE(dlg->PreviewView()->Visible());
    EXPECT_FALSE(dlg->FrameStrip()->Visible());
    EXPECT_EQ(dlg->PreviewView()->IEBitmap()->Width(), 64);
    EXPECT_EQ(dlg->PreviewView()->IEBitmap()->Height(), 48);
    EXPECT_EQ(dlg->PicLabel(1)->Caption(), "64 x 48 pixel");
    EXPECT_EQ(dlg->PicLabel(2)->Caption(), "16,777,216 Colors (24 bit)");
    EXPECT_EQ(dlg->InfoLabel(2)->Caption(), "File: " + std::to_string(size / 1024) + " KB   Mem: 9 KB");
    EXPECT_FALSE(dlg->InfoLabel(1)->Caption().empty());
    EXPECT_EQ(dlg->PreviewFileSize(), size);
    EXPECT_TRUE(dlg->PreviewButton()->Enabled());
    EXPECT_FALSE(dlg->PlayButton()->Enabled());
    EXPECT_TRUE(dlg->ZoomCombo()->Enabled());
    EXPECT_EQ(dlg->ZoomCombo()->Items()->Strings(0), "Fit");
    EXPECT_TRUE(dlg->PreviewView()->AutoFit());
    // A percentage shows the photo at that zoom (read again at full size).
    dlg->ZoomCombo()->SetItemIndex(8);
    EXPECT_EQ(dlg->ZoomValue(), 200);
    dlg->ApplyZoom();
    EXPECT_FALSE(dlg->PreviewView()->AutoFit());
    EXPECT_DOUBLE_EQ(dlg->PreviewView()->Zoom(), 200);
    EXPECT_EQ(dlg->PreviewView()->IEBitmap()->Width(), 64);
    dlg->ZoomCombo()->SetItemIndex(0);
    EXPECT_EQ(dlg->ZoomValue(), -1);
    dlg->ApplyZoom();
    EXPECT_TRUE(dlg->PreviewView()->AutoFit());
  }));
  EXPECT_TRUE(checked);
  EXPECT_EQ(dlg->FileName(), photo);
}

TEST_F(OpenDialog, PreviewOfEveryPageOfATiff) {
  const std::string tif = testsupport::TestDataFile("views/grid/pages4.tif");
  for (bool allFrames : {true, false}) {
    dlg->SetShowAllFrames(allFrames);
    bool checked = false;
    Run({tif}, {}, [&](int) {
      checked = true;
      EXPECT_EQ(dlg->PreviewFrames(), 4);
      EXPECT_EQ(dlg->PicLabel(1)->Caption(), "8 x 6 pixel   4 frames");
      if (allFrames) {
        EXPECT_TRUE(dlg->FrameStrip()->Visible());
        EXPECT_FALSE(dlg->PreviewView()->Visible());
        EXPECT_EQ(dlg->FrameStrip()->ImageCount(), 4);
        EXPECT_EQ(dlg->FrameStrip()->SelectedImage(), 0);
        EXPECT_TRUE(dlg->PlayButton()->Enabled());
        EXPECT_FALSE(dlg->ZoomCombo()->Enabled());
        // Choosing page 3 shows its parameters.
        dlg->FrameStrip()->SetSelectedImage(3);
        dlg->FrameStrip()->OnImageSelect(dlg->FrameStrip(), 3);  // as a click does
        EXPECT_EQ(dlg->SelectedFrame(), 3);
        EXPECT_EQ(dlg->PicLabel(1)->Caption(), "14 x 6 pixel   4 frames");
        // Playing makes one frame fill the strip; the preview button waits.
        dlg->PlayButton()->SetDown(true);
        dlg->PlayClick();
        EXPECT_TRUE(dlg->FrameStrip()->Playing());
        EXPECT_FALSE(dlg->PreviewButton()->Enabled());
      } else {
        EXPECT_TRUE(dlg->PreviewView()->Visible());
        EXPECT_FALSE(dlg->FrameStrip()->Visible());
        EXPECT_EQ(dlg->PreviewView()->IEBitmap()->Width(), 8);  // the first page
      }
    });
    EXPECT_TRUE(checked) << allFrames;
    // Closing stops and empties the strip.
    EXPECT_FALSE(dlg->FrameStrip()->Playing());
    EXPECT_EQ(dlg->FrameStrip()->ImageCount(), 0);
  }
}

TEST_F(OpenDialog, UnreadableFileShowsItsErrorAndTheDialogGoesOn) {
  const std::string broken = Write("broken.jpg", std::string("\xFF\xD8\xFF\xE0 not really a JPEG", 22));
  const std::string empty = Write("empty.png", "");
  const std::string photo = testsupport::TestDataFile("photos/coffee_64x48.jpg");
  const std::string missing = (dir / "missing.png").string();
  std::vector<std::string> errors;
  std::vector<int32_t> widths;
  Run({broken, empty, missing, photo}, {photo}, [&](int) {
    errors.push_back(dlg->InfoLabel(1)->Caption());
    widths.push_back(dlg->PreviewView()->IEBitmap()->Width());
    if (widths.size() < 4) {
      EXPECT_FALSE(dlg->PreviewButton()->Enabled());
      EXPECT_EQ(dlg->PicLabel(1)->Caption(), "");
      EXPECT_EQ(dlg->InfoLabel(2)->Caption(), "");
    }
  });
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_FALSE(errors[0].empty());  // why the broken file shows nothing
  EXPECT_FALSE(errors[1].empty());
  EXPECT_EQ(errors[2], "");  // a missing file is simply not shown
  EXPECT_EQ(widths[0], 1);   // blank
  EXPECT_EQ(widths[1], 1);
  EXPECT_EQ(widths[3], 64);  // the next good file shows
  EXPECT_EQ(dlg->FileName(), photo);
}

TEST_F(OpenDialog, InformationOnlyAndFullSizeWindow) {
  const std::string photo = testsupport::TestDataFile("photos/coffee_64x48.jpg");
  dlg->PreviewCheckBox()->SetChecked(false);  // no pictures, only the facts
  bool checked = false;
  dlg->OnTypeChange = [&](TObject*) {
    checked = true;
    dlg->PreviewCheckBox()->SetChecked(true);  // previews the selected file
    EXPECT_EQ(dlg->PreviewView()->IEBitmap()->Width(), 64);
    std::unique_ptr<TForm> full = dlg->CreateFullSizePreview();
    EXPECT_EQ(full->Caption(), photo);
    EXPECT_EQ(full->ClientWidth(), 100);  // at least 100 pixels
    EXPECT_EQ(full->ClientHeight(), 100);
    EXPECT_EQ(full->BorderStyle(), bsSizeToolWin);
    dlg->PreviewCheckBox()->SetChecked(false);
    EXPECT_EQ(dlg->PicLabel(1)->Caption(), "");
    EXPECT_FALSE(dlg->PreviewButton()->Enabled());
  };
  TScriptedFileAnswer a;
  a.Selections = {photo};
  a.FilterIndex = 2;
  dlg->OnSelectionChange = [&](TObject*) {
    if (checked) return;  // the preview the box asked for
    EXPECT_EQ(dlg->PicLabel(1)->Caption(), "64 x 48 pixel");
    EXPECT_FALSE(dlg->PreviewCheckBox()->Checked());
    EXPECT_LE(dlg->PreviewView()->IEBitmap()->Width(), 1);
  };
  script->ExpectFileDialog(a);
  dlg->Execute();
  EXPECT_TRUE(checked);
}

// What the preview view holds: its objects, and its picture with the objects
// drawn as the view draws them (the window itself is shown only on a real
// X server: tests/dialogs/xserver): blue and red where the annotated page's
// filled and hollow boxes are.
struct TShown {
  int32_t objects = 0;
  TRect filledBox;
  bool blueAtFilledBox = false, redAtHollowBox = false, anyBlue = false;
};
TShown Shown(TRedarAzVect* v) {
  TShown s;
  s.objects = v->ObjectsCount();
  if (s.objects > 1) v->GetObjRect(v->GetObjFromIndex(1), s.filledBox);
  TIEBitmap b;
  b.Assign(v->IEBitmap());
  b.SetPixelFormat(ie24RGB);
  v->DrawObjectsToBitmap(&b, false, true);
  const auto is = [&](int32_t x, int32_t y, bool blue) {
    if (x >= b.Width() || y >= b.Height()) return false;
    const TRGB c = b.GetPixels_ie24RGB(x, y);
    return blue ? c.b > 200 && c.g < 60 && c.r < 60 : c.r > 200 && c.g < 60 && c.b < 60;
  };
  s.blueAtFilledBox = is(60, 20, true);
  s.redAtHollowBox = is(10, 20, false);
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) s.anyBlue = s.anyBlue || is(x, y, true);
  return s;
}

TEST_F(OpenDialog, ATiffsAnnotationsShowInThePreview) {
  const std::string tif = (dir / "annotated.tif").string();
  annottest::WriteAnnotatedTIFF(tif);
  const std::string photo = testsupport::TestDataFile("photos/coffee_64x48.jpg");
  std::vector<TShown> shown;
  int32_t fullSizeObjects = -1;
  dlg->SetShowAllFrames(false);
  Run({tif, photo, tif}, {tif}, [&](int n) {
    shown.push_back(Shown(dlg->PreviewView()));
    if (n == 2) {
      std::unique_ptr<TForm> full = dlg->CreateFullSizePreview();
      auto* v = dynamic_cast<TRedarAzVect*>(full->FindComponent("RedarAzView"));
      fullSizeObjects = v != nullptr ? v->ObjectsCount() : -2;
    }
  });
  ASSERT_EQ(shown.size(), 3u);
  for (size_t i : {size_t{0}, size_t{2}}) {
    EXPECT_EQ(shown[i].objects, annottest::kObjectsMade) << i;
    EXPECT_EQ(shown[i].filledBox, (TRect{50, 10, 70, 30})) << i;
    EXPECT_TRUE(shown[i].blueAtFilledBox) << i;
    EXPECT_TRUE(shown[i].redAtHollowBox) << i;
  }
  // The next file's preview has none of them.
  EXPECT_EQ(shown[1].objects, 0);
  EXPECT_FALSE(shown[1].anyBlue);
  EXPECT_EQ(fullSizeObjects, annottest::kObjectsMade);
  // Closing empties the preview.
  EXPECT_EQ(dlg->PreviewView()->ObjectsCount(), 0);
}

TEST_F(OpenDialog, OwnLoadingReplacesTheBuiltInOne) {
  const std::string photo = testsupport::TestDataFile("photos/coffee_64x48.jpg");
  const std::string tif = testsupport::TestDataFile("views/grid/pages4.tif");
  struct Call {
    TObject* viewer;
    std::string name;
    bool paramsOnly;
  };
  std::vector<Call> calls;
  dlg->OnPreviewFile = [&](TOpenRedarAzDialog* sender, TObject* viewer, const std::string& name, bool paramsOnly) {
    EXPECT_EQ(sender, dlg.get());
    calls.push_back({viewer, name, paramsOnly});
  };
  Run({photo, tif}, {});
  dlg->PreviewCheckBox()->SetChecked(false);
  Run({photo}, {});
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].viewer, static_cast<TObject*>(dlg->PreviewView()));
  EXPECT_FALSE(calls[0].paramsOnly);
  EXPECT_EQ(calls[1].viewer, static_cast<TObject*>(dlg->FrameStrip()));
  EXPECT_EQ(calls[1].name, tif);
  EXPECT_EQ(calls[2].viewer, static_cast<TObject*>(dlg->PreviewView()));
  EXPECT_TRUE(calls[2].paramsOnly);
  EXPECT_EQ(dlg->PreviewView()->IEBitmap()->Width(), 1);  // nothing loaded by the dialog itself
}

// The progress bar: on the viewer that loads, at 0 first and following
// the loading's progress, hidden when the preview is done.
TEST_F(OpenDialog, PreviewProgressShowsOnTheLoadingViewer) {
  const std::string photo = testsupport::TestDataFile("photos/coffee_64x48.jpg");
  const std::string tif = testsupport::TestDataFile("views/grid/pages4.tif");
  TProgressBar* bar = dlg->ProgressBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->Min(), 0);
  EXPECT_EQ(bar->Max(), 100);
  EXPECT_FALSE(bar->Visible());
  struct Seen {
    TObject* parent;
    bool visible;
    int32_t start, end;
  };
  std::vector<Seen> seen;
  dlg->OnPreviewFile = [&](TOpenRedarAzDialog*, TObject* viewer, const std::string& name, bool) {
    Seen s{bar->Parent(), bar->Visible(), bar->Position(), -1};
    // Loading through the viewer reports its progress to the bar.
    if (auto* view = dynamic_cast<TRedarAzView*>(viewer))
      view->IO()->LoadFromFile(name);
    else if (auto* strip = dynamic_cast<TRedarAzMView*>(viewer))
      strip->GetOnProgress()(strip, 60);
    s.end = bar->Position();
    seen.push_back(s);
  };
  bool hiddenAfter = false;
  Run({photo, tif}, {}, [&](int) { hiddenAfter = !bar->Visible(); });
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].parent, static_cast<TObject*>(dlg->PreviewView()));
  EXPECT_TRUE(seen[0].visible);
  EXPECT_EQ(seen[0].start, 0);
  EXPECT_EQ(seen[0].end, 100);
  EXPECT_EQ(seen[1].parent, static_cast<TObject*>(dlg->FrameStrip()));
  EXPECT_TRUE(seen[1].visible);
  EXPECT_EQ(seen[1].start, 0);
  EXPECT_EQ(seen[1].end, 60);
  EXPECT_TRUE(hiddenAfter);
  // A file that fails hides it too.
  dlg->OnPreviewFile = [&](TOpenRedarAzDialog*, TObject*, const std::string&, bool) {
    throw EInvalidGraphic("broken");
  };
  Run({photo}, {}, [&](int) { hiddenAfter = !bar->Visible(); });
  EXPECT_TRUE(hiddenAfter);
}

// The list's form is asked for when the dialog opens and forced again at
// every folder change; without one (iedvDefault) the list keeps its own.
TEST_F(OpenDialog, FileViewIsForcedAtEveryFolderChange) {
  const struct {
    TIECommonDialogView view;
    TFileDialogView platform;
  } cases[] = {{iedvDetails, fdvDetails}, {iedvList, fdvList},       {iedvSmallIcons, fdvSmallIcons},
               {iedvMediumIcons, fdvMediumIcons}, {iedvLargeIcons, fdvLargeIcons},
               {iedvExtraLargeIcons, fdvExtraLargeIcons}, {iedvTiles, fdvTiles}};
  for (const auto& c : cases) {
    dlg->SetFileView(c.view);
    int folders = 0;
    dlg->OnFolderChange = [&](TObject*) {
      ++folders;
      dlg->Session()->SetView(fdvList);  // the user switched the list
    };
    TScriptedFileAnswer a;
    a.Folders = {dir.string(), "/"};
    script->ExpectFileDialog(a);
    EXPECT_FALSE(dlg->Execute());
    EXPECT_EQ(folders, 2);
    EXPECT_EQ(script->Shown().back().Views,
              (std::vector<TFileDialogView>{c.platform, fdvList, c.platform, fdvList, c.platform}))
        << int(c.view);
  }
  dlg->SetFileView(iedvDefault);
  dlg->OnFolderChange = nullptr;
  TScriptedFileAnswer a;
  a.Folders = {dir.string()};
  script->ExpectFileDialog(a);
  EXPECT_FALSE(dlg->Execute());
  EXPECT_EQ(script->Shown().back().Views, std::vector<TFileDialogView>{fdvDefault});
}

// The Help button (ofShowHelp) asks the application for the dialog's help
// topic; without a topic nothing is asked. The read-only box shows unless
// ofHideReadOnly and its state comes back in Options.
TEST_F(OpenDialog, HelpButtonAndReadOnlyBox) {
  std::vector<intptr_t> topics;
  Application->OnHelp = [&](uint16_t command, intptr_t data, bool&) {
    EXPECT_EQ(command, HELP_CONTEXT);
    topics.push_back(data);
    return true;
  };
  dlg->SetOptions(TOpenOptions{ofShowHelp});
  dlg->SetHelpContext(1234);
  TScriptedFileAnswer a;
  a.HelpPresses = 2;
  a.Files = {testsupport::TestDataFile("photos/coffee_64x48.jpg")};
  a.Options = TOpenOptions{ofReadOnly};
  script->ExpectFileDialog(a);
  EXPECT_TRUE(dlg->Execute());
  EXPECT_EQ(topics, (std::vector<intptr_t>{1234, 1234}));
  EXPECT_TRUE(script->Shown().back().HelpButton);
  EXPECT_TRUE(script->Shown().back().ReadOnlyBox);
  EXPECT_TRUE(dlg->Options().Contains(ofReadOnly));
  // Unticked: ofReadOnly goes; no topic: no help asked.
  dlg->SetHelpContext(0);
  a.Options = {};
  script->ExpectFileDialog(a);
  EXPECT_TRUE(dlg->Execute());
  EXPECT_EQ(topics.size(), 2u);
  EXPECT_FALSE(dlg->Options().Contains(ofReadOnly));
  // The default options hide the box and the button.
  dlg->SetOptions(TOpenOptions{ofHideReadOnly});
  script->ExpectFileDialog({});
  EXPECT_FALSE(dlg->Execute());
  EXPECT_FALSE(script->Shown().back().ReadOnlyBox);
  EXPECT_FALSE(script->Shown().back().HelpButton);
  Application->OnHelp = nullptr;
}

// The template rectangle: empty without a dialog window (no dialog, or a
// scripted one); on the platform's dialog the rectangle of its own
// controls, with the picture panel right of it and the info panel below.
TEST_F(OpenDialog, StaticRectIsThePlatformControlsPart) {
  TRect r{1, 2, 3, 4};
  dlg->GetStaticRect(r);
  EXPECT_EQ(r, (TRect{0, 0, 0, 0}));
  dlg->OnShow = [&](TObject*) { dlg->GetStaticRect(r); };
  script->ExpectFileDialog({});
  r = TRect{1, 2, 3, 4};
  EXPECT_FALSE(dlg->Execute());
  EXPECT_EQ(r, (TRect{0, 0, 0, 0}));

  SetUIServices(CreateQtUIServices(true));
  TRect panel, info, client;
  dlg->SetInitialDir(dir.string());
  dlg->OnShow = [&](TObject*) {
    dlg->GetStaticRect(r);  // laid out when it shows
    QTimer::singleShot(0, [&] {
      Guard([&] {
        auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(fd, nullptr);
        client = TRect{0, 0, fd->width(), fd->height()};
        // The panels in the dialog's client coordinates, through the screen.
        const QPoint o = fd->mapToGlobal(QPoint(0, 0));
        auto inDialog = [&](TWinControl* c) {
          const TPoint p = c->ClientToScreen(TPoint{0, 0});
          return TRect{p.X - o.x(), p.Y - o.y(), p.X - o.x() + c->Width(), p.Y - o.y() + c->Height()};
        };
        panel = inDialog(dlg->PicturePanel());
        info = inDialog(dlg->InfoPanel());
        fd->reject();
      });
    });
  };
  EXPECT_FALSE(dlg->Execute());
  ASSERT_FALSE(r.IsEmpty());
  EXPECT_GE(r.Left, 0);
  EXPECT_LE(r.Right, panel.Left) << "the picture panel stands right of it";
  EXPECT_LE(r.Bottom, info.Top) << "the info panel stands below it";
  EXPECT_LE(r.Right, client.Right);
  EXPECT_GT(r.Width(), 200);
  EXPECT_GT(r.Height(), 150);
  dlg->OnShow = nullptr;
  r = TRect{1, 2, 3, 4};
  dlg->GetStaticRect(r);
  EXPECT_EQ(r, (TRect{0, 0, 0, 0}));
}

TEST_F(OpenDialog, PropertyRules) {
  dlg->SetShowAllFrames(false);
  dlg->SetAlwaysAnimate(true);
  EXPECT_TRUE(dlg->ShowAllFrames());
  dlg->SetInitialDir("/photos/");
  EXPECT_EQ(dlg->InitialDir(), "/photos");
  dlg->SetInitialDir("/");
  EXPECT_EQ(dlg->InitialDir(), "/");
  dlg->SetMsgLanguage(msItalian);
  dlg->UpdateLanguage();
  EXPECT_EQ(dlg->PlayButton()->Hint(), IEGetLanguageMessage(87, msItalian));
  EXPECT_EQ(dlg->AdvancedButton()->Caption(), IEGetLanguageMessage(45, msItalian) + "...");
}

}  // namespace
}  // namespace ie
