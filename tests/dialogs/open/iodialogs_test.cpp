// The I/O component's dialog entry points on the library's dialogs, with
// scripted answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "imaging/dialogs/iofiledialogs.h"
#include "imaging/dialogs/opendialogtexts.h"
#include "imaging/formats/registry.h"
#include "imaging/io/iounit.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/messages.h"
#include "platform/core/exceptions.h"
#include "platform/services/uiservices.h"

using namespace ie;
namespace fs = std::filesystem;

namespace {

// Drives the I/O component's open and save entry points through scripted UI services, so each
// answer must be queued with ExpectFileDialog before the dialog is executed. What the dialog
// displayed is then read back from Shown(). The file dialog hook outlives a single test: tests
// that need dialogs install it themselves, and TearDown clears it again.
class IODialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    IEInitializeRedarAzIO();
    IERegisterFormatCodecs();
    IEFillDialogWords();
    auto s = std::make_unique<TScriptedUIServices>();
    // Borrowed pointer: ownership moves to SetUIServices below, so script is valid only until
    // TearDown puts the previous services back.
    script = s.get();
    previous = SetUIServices(std::move(s));
    io = TRedarAzIO::CreateFromBitmap(&image);
    io->SetMsgLanguage(msEnglish);
  }
  void TearDown() override {
    // The component goes first, while the services and the library it was created under are still
    // in place.
    io.reset();
    // Without this, the test that expects ENotImplemented would depend on the order in which tests
    // run.
    IESetFileDialogHook({});
    SetUIServices(std::move(previous));
    IEFinalizeRedarAzIO();
  }
  TIEBitmap image;
  std::unique_ptr<TRedarAzIO> io;
  TScriptedUIServices* script = nullptr;
  std::unique_ptr<IUIServices> previous;
};

TEST_F(IODialogs, NotAvailableBeforeTheDialogsStart) {
  EXPECT_THROW(io->ExecuteOpenDialog(), ENotImplemented);
  EXPECT_THROW(io->ExecuteSaveDialog(), ENotImplemented);
}

TEST_F(IODialogs, OpenKeepsTheAutomaticFilterUnlessOneIsGiven) {
  IEInstallIOFileDialogs();
  const std::string picked = (fs::temp_directory_path() / "chosen.png").string();
  TScriptedFileAnswer a;
  a.Files = {picked};
  script->ExpectFileDialog(a);
  // Starts at a nonzero index, so the 0 checked below must have been written by the dialog.
  io->Params().SetImageIndex(3);
  EXPECT_EQ(io->ExecuteOpenDialog("", "", false, 1, "", "Pick one", ""), picked);
  EXPECT_EQ(io->Params().ImageIndex(), 0);  // the frame chosen in the preview
  ASSERT_FALSE(script->Shown().empty());
  // rfind at position 0 is a prefix test; the rest of the filter is left open.
  EXPECT_EQ(script->Shown().back().Text.rfind("Common Graphic Files (", 0), 0u) << script->Shown().back().Text;
  EXPECT_EQ(script->Shown().back().Caption, "Pick one");
  // A filter of the caller's, and a cancel.
  script->ExpectFileDialog({});
  io->Params().SetImageIndex(2);
  EXPECT_EQ(io->ExecuteOpenDialog("", "", false, 1, "", "", "Portable pictures|*.png"), "");
  EXPECT_EQ(script->Shown().back().Text, "Portable pictures|*.png");
  EXPECT_EQ(io->Params().ImageIndex(), 2);  // a cancel leaves the index
}

TEST_F(IODialogs, SaveReturnsTheNameWithItsType) {
  IEInstallIOFileDialogs();
  image.Allocate(4, 4, ie24RGB);
  const std::string picked = (fs::temp_directory_path() / "saved.png").string();
  TScriptedFileAnswer a;
  a.Files = {picked};
  script->ExpectFileDialog(a);
  // The picked name already ends in .png, so it must come back unchanged, with no second
  // extension.
  EXPECT_EQ(io->ExecuteSaveDialog(), picked);
}

}  // namespace
