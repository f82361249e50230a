// Every caption of the open and save dialogs' panels (with a photo's
// information shown), of the acquire-source dialog and of the palette
// picker, measured in the dialog font in every language of the word table:
// it fits its control, covers no other control, no two controls overlap and
// nothing sticks out of its panel or form.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "imaging/dialogs/acquireform.h"
#include "imaging/dialogs/dialogwords.h"
#include "imaging/dialogs/opendialog.h"
#include "imaging/dialogs/previewsdialog.h"
#include "imaging/dialogs/savedialog.h"
#include "imaging/formats/registry.h"
#include "imaging/io/iounit.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/libinit.h"
#include "imaging/model/messages.h"
#include "imaging/model/palettedialog.h"
#include "platform/services/uiservices.h"
#include "tests/dialogs/captions.h"
#include "tests/support/testdata.h"

namespace ie {
namespace {

class DialogCaptions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    IEInitializeRedarAzIO();
    IERegisterFormatCodecs();
    IERegisterDialogWords(IEFillTranslatedWords);
    IEFillDialogWords();
  }
  static void TearDownTestSuite() {
    IERegisterDialogWords(nullptr);
    IEFillDialogWords();
    IEFinalizeRedarAzIO();
  }
  void SetUp() override {
    auto s = std::make_unique<TScriptedUIServices>();
    script = s.get();
    previous = SetUIServices(std::move(s));
  }
  void TearDown() override { SetUIServices(std::move(previous)); }

  test::CaptionMeasure measure;
  TScriptedUIServices* script = nullptr;
  std::unique_ptr<IUIServices> previous;
};

// The panels as the platform's dialog hosts them (at least their own
// size), a photo previewed: its size, colours, resolution and file lines.
TEST_F(DialogCaptions, OpenAndSavePanelsFitInEveryLanguage) {
  const std::string photo = testsupport::TestDataFile("photos/coffee_64x48.jpg");
  TRedarAzIO io(nullptr);
  for (bool save : {false, true}) {
    const std::string faults = test::FaultsInEveryLanguage([&](TMsgLanguage l) {
      std::unique_ptr<TOpenRedarAzDialog> dlg;
      if (save) {
        auto s = std::make_unique<TSaveRedarAzDialog>(nullptr);
        s->SetAttachedRedarAzIO(&io);
        dlg = std::move(s);
      } else {
        dlg = std::make_unique<TOpenRedarAzDialog>(nullptr);
      }
      dlg->SetMsgLanguage(l);
      std::vector<std::string> found;
      dlg->OnSelectionChange = [&](TObject*) {
        for (TWinControl* panel : std::vector<TWinControl*>{dlg->PicturePanel(), dlg->InfoPanel()})
          for (const std::string& f : measure.Faults(panel)) found.push_back(f);
      };
      TScriptedFileAnswer a;
      a.Selections = {photo};
      script->ExpectFileDialog(a);
      EXPECT_FALSE(dlg->Execute());
      EXPECT_FALSE(dlg->InfoLabel(2)->Caption().empty());
      return found;
    });
    EXPECT_EQ(faults, "") << (save ? "save dialog" : "open dialog");
  }
}

// The acquire-source dialog, resizable, keeps its buttons, its caption and
// a few sources: its size limits (the window's minimum size) hold them.
TEST_F(DialogCaptions, AcquireFormGivesItsWindowAMinimumSize) {
  TiexAcquireForm acquire(nullptr);
  acquire.Font()->Assign(IEGetDialogFont());
  for (TMsgLanguage l : {msEnglish, msHungarian, msJapanese}) {
    acquire.SetLanguage(l);
    const TSizeConstraints c = acquire.Constraints();
    ASSERT_GT(c.MinWidth, 0) << int(l);
    acquire.SetClientWidth(10);
    acquire.SetClientHeight(10);
    EXPECT_EQ(acquire.ClientWidth(), c.MinWidth) << int(l);
    EXPECT_EQ(measure.Faults(&acquire), std::vector<std::string>{}) << int(l);
    acquire.SetClientWidth(314);
    acquire.SetClientHeight(266);
  }
}

TEST_F(DialogCaptions, AcquireFormAndPalettePickerFitInEveryLanguage) {
  TiexAcquireForm acquire(nullptr);
  acquire.Font()->Assign(IEGetDialogFont());
  TRedarAzPaletteDialog picker(nullptr);
  const std::string faults = test::FaultsInEveryLanguage([&](TMsgLanguage l) {
    acquire.SetLanguage(l);
    IEPreparePalettePicker(picker, l);
    std::vector<std::string> found = measure.Faults(&acquire);
    for (const std::string& f : measure.Faults(&picker)) found.push_back(f);
    return found;
  });
  EXPECT_EQ(faults, "");
}

}  // namespace
}  // namespace ie
