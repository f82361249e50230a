// Every caption of the processing preview dialog, measured in the dialog's
// font, fits its control and covers no other control, on every page and in
// every language of the word table (tests/dialogs/captions.h).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "imaging/dialogs/dialogwords.h"
#include "imaging/model/libinit.h"
#include "imaging/model/messages.h"
#include "platform/services/comctrls.h"
#include "tests/dialogs/captions.h"
#include "tests/dialogs/procpreviews/previews_fixture.h"

namespace ie::test {
namespace {

using Captions = PreviewsForm;

TEST_F(Captions, FitTheirControlsOnEveryPageInEveryLanguage) {
  // The translated words, as the library's start-up registers them (put
  // back to English only at the end: other cases read English).
  IERegisterDialogWords(IEFillTranslatedWords);
  IEFillDialogWords();
  // The font the dialog gets from the processing component.
  form->Font()->Assign(IEGetDialogFont());
  Open();
  CaptionMeasure measure;
  const std::string faults = FaultsInEveryLanguage([&](TMsgLanguage l) {
    form->SetLanguage(l);
    std::set<std::string> found;
    // Every page shows in turn, so its controls count as visible.
    for (int32_t p = 0; p < form->PageControl1->PageCount(); ++p) {
      form->PageControl1->SetActivePage(form->PageControl1->Pages(p));
      for (const std::string& f : measure.Faults(form.get())) found.insert(f);
    }
    return std::vector<std::string>(found.begin(), found.end());
  });
  IERegisterDialogWords(nullptr);
  IEFillDialogWords();
  EXPECT_EQ(faults, "");
}

}  // namespace
}  // namespace ie::test
