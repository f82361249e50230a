// Every caption of the three print dialogs, measured in the dialog font in
// every language of the word table: it fits its control, covers no other
// control, no two controls overlap and nothing sticks out of its group.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "imaging/dialogs/dialogwords.h"
#include "imaging/dialogs/multiprintdialog.h"
#include "imaging/dialogs/printdialogs.h"
#include "imaging/model/libinit.h"
#include "imaging/model/messages.h"
#include "platform/windowing/application.h"
#include "tests/dialogs/captions.h"
#include "tests/dialogs/print/printfixture.h"

namespace ie {
namespace {

using PrintCaptions = printtest::PrintFixture;

TEST_F(PrintCaptions, FitInEveryLanguage) {
  IERegisterDialogWords(IEFillTranslatedWords);
  IEFillDialogWords();
  test::CaptionMeasure measure;
  TfiePrnForm2 f2(nullptr);
  TfiePrnForm1 f1(nullptr);
  TfiePrnForm3 f3(nullptr);
  for (TForm* f : std::vector<TForm*>{&f2, &f1, &f3}) f->Font()->Assign(IEGetDialogFont());
  const std::string faults = test::FaultsInEveryLanguage([&](TMsgLanguage l) {
    std::vector<std::string> found;
    f2.SetLanguage(l);
    f1.SetLanguage(l);
    f3.SetLanguage(l);
    for (TWinControl* w : std::vector<TWinControl*>{&f2, &f1, &f3})
      for (const std::string& s : measure.Faults(w)) found.push_back(w->ClassName() + " " + s);
    return found;
  });
  EXPECT_EQ(faults, "");
  IERegisterDialogWords(nullptr);
  IEFillDialogWords();
}

// The resizable print forms keep their band whole: their size limits,
// which reach the window as its minimum size, in every language.
TEST_F(PrintCaptions, ResizableFormsGiveTheirWindowsAMinimumSize) {
  IERegisterDialogWords(IEFillTranslatedWords);
  IEFillDialogWords();
  TfiePrnForm1 f1(nullptr);
  TfiePrnForm3 f3(nullptr);
  for (TMsgLanguage l : {msEnglish, msHungarian, msGreek}) {
    f1.SetLanguage(l);
    f3.SetLanguage(l);
    // Never more than the screen holds with a window's frame.
    const TRect screen = Screen->WorkAreaRect();
    EXPECT_GE(f1.Constraints().MinWidth, std::min(f1.grpOther->Left() + f1.grpOther->Width(), screen.Width() - 8)) << int(l);
    EXPECT_LE(f1.Constraints().MinWidth, screen.Width() - 8) << int(l);
    EXPECT_GE(f1.Constraints().MinHeight, f1.Panel1->Height() + 100) << int(l);
    EXPECT_GE(f3.Constraints().MinWidth, std::min(f3.grpOther->Left() + f3.grpOther->Width(), screen.Width() - 8)) << int(l);
    EXPECT_LE(f3.Constraints().MinWidth, screen.Width() - 8) << int(l);
    EXPECT_GT(f3.Constraints().MinHeight, 100) << int(l);
  }
  IERegisterDialogWords(nullptr);
  IEFillDialogWords();
}

}  // namespace
}  // namespace ie
