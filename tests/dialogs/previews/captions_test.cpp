// Every caption of the save-parameters dialog, on every page, full and
// simplified, measured in the dialog's font in every language of the word
// table: it fits its control, covers no other control, no two controls
// overlap and nothing sticks out of its page or the form.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "imaging/dialogs/dialogwords.h"
#include "imaging/dialogs/previewsdialog.h"
#include "imaging/formats/registry.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/iounit.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/libinit.h"
#include "imaging/model/messages.h"
#include "platform/services/comctrls.h"
#include "tests/dialogs/captions.h"
#include "tests/support/testdata.h"

namespace ie {
namespace {

TEST(PreviewsCaptions, FitOnEveryPageInEveryLanguage) {
  IEInitializeRedarAzIO();
  IERegisterFormatCodecs();
  // The translated words, as the library's start-up registers them (back
  // to English at the end).
  IERegisterDialogWords(IEFillTranslatedWords);
  IEFillDialogWords();
  TIEBitmap photo;
  {
    TRedarAzIO reader(nullptr);
    reader.SetAttachedIEBitmap(&photo);
    reader.LoadFromFile(testsupport::TestDataFile("photos/coffee_64x48.jpg"));
  }
  test::CaptionMeasure measure;
  for (bool simplified : {false, true}) {
    TIOParamsVals params;
    params.SetFileType(ioJPEG);
    auto form = std::make_unique<TfIOPreviews>(nullptr);
    form->fParams = &params;
    form->fSimplified = simplified;
    form->SetSource(&photo);
    form->Font()->Assign(IEGetDialogFont());
    ASSERT_TRUE(form->SetPreviewParams(TPreviewParams{ppALL}));
    form->FormActivate();
    const std::string faults = test::FaultsInEveryLanguage([&](TMsgLanguage l) {
      form->SetLanguage(l);
      std::set<std::string> found;
      for (int32_t i = 0; i < form->PageControl1->PageCount(); ++i) {
        TTabSheet* page = form->PageControl1->Pages(i);
        if (!page->TabVisible()) continue;
        form->PageControl1->SetActivePage(page);
        for (const std::string& f : measure.Faults(form.get())) found.insert(f);
      }
      return std::vector<std::string>(found.begin(), found.end());
    });
    EXPECT_EQ(faults, "") << (simplified ? "simplified pages" : "full pages");
  }
  IERegisterDialogWords(nullptr);
  IEFillDialogWords();
  IEFinalizeRedarAzIO();
}

}  // namespace
}  // namespace ie
