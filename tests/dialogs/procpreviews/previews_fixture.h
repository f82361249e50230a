// The processing preview dialog offscreen: a form on the test photo, its
// parameters and log, and the photo processed by the component's own calls.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "imaging/dialogs/procpreviews.h"
#include "imaging/formats/registry.h"
#include "imaging/io/iounit.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/messages.h"
#include "imaging/processing/dialogparams.h"
#include "imaging/processing/proc.h"
#include "imaging/routines/graphfilter.h"
#include "imaging/views/redarazview.h"
#include "platform/core/lists.h"
#include "platform/services/comctrls.h"
#include "tests/support/testdata.h"

namespace ie::test {

class PreviewsForm : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    IEInitializeRedarAzIO();
    IERegisterFormatCodecs();
    IEFillDialogWords();
    IEInitFilterPresets();
  }
  static void TearDownTestSuite() {
    IEFreeFilterPresets();
    IEFinalizeRedarAzIO();
  }
  void SetUp() override {
    TRedarAzIO reader(nullptr);
    reader.SetAttachedIEBitmap(&photo);
    reader.LoadFromFile(testsupport::TestDataFile("photos/coffee_64x48.jpg"));
    ASSERT_EQ(photo.Width(), 64);
    form = std::make_unique<TfPreviews>(nullptr);
    form->fIPDialogParams = &params;
    form->OpList = &log;
    form->RedarAz1->SetLegacyBitmap(false);
    form->RedarAz1->IEBitmap()->Assign(&photo);
    form->RedarAz1->Update();
    form->SetLanguage(msEnglish);
  }
  void TearDown() override { form.reset(); }

  // Shows the form (offscreen), which activates it.
  void Open(TPreviewEffects pe = TPreviewEffects{peAll}) {
    form->pe = pe;
    form->Show();
    if (!form->FormActivated()) form->FormActivate();
  }
  void ShowPage(int Tag) {
    form->PageControl1->SetActivePage(form->PageOfTag(Tag));
    form->PageControl1Change();
  }
  TIEBitmap* Source() { return form->RedarAz1->IEBitmap(); }
  TIEBitmap* Preview() { return form->RedarAz2->IEBitmap(); }
  // The photo after Op on the component's own processor (its background
  // that of the source view, for operations that fill).
  std::unique_ptr<TIEBitmap> Processed(const std::function<void(TRedarAzProc&)>& Op) {
    auto b = std::make_unique<TIEBitmap>();
    b->Assign(&photo);
    auto proc = TRedarAzProc::CreateFromBitmap(b.get());
    proc->SetBackground(form->RedarAz1->Background());
    Op(*proc);
    return b;
  }

  TIEBitmap photo;
  TIPDialogParams params;
  TStringList log;
  std::unique_ptr<TfPreviews> form;
};

// Equal size, pixels and alpha presence, pixel for pixel.
inline ::testing::AssertionResult SameImage(TIEBitmap* a, TIEBitmap* b) {
  if (a->Width() != b->Width() || a->Height() != b->Height())
    return ::testing::AssertionFailure() << a->Width() << "x" << a->Height() << " against " << b->Width() << "x"
                                         << b->Height();
  for (int32_t y = 0; y < a->Height(); ++y)
    for (int32_t x = 0; x < a->Width(); ++x)
      if (!(a->GetPixels_ie24RGB(x, y) == b->GetPixels_ie24RGB(x, y)))
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << " differs";
  return ::testing::AssertionSuccess();
}

}  // namespace ie::test
