// Running a print preview that a test's step shows modally: the test acts
// on the form once it is up and ready, and the form closes afterwards.
#pragma once

#include <functional>

#include "imaging/dialogs/multiprintdialog.h"
#include "imaging/dialogs/printdialogs.h"
#include "platform/windowing/application.h"
#include "platform/windowing/timers.h"

namespace testsupport {

// The forms are ready once their activation has filled the controls.
inline bool PrintPreviewReady(ie::TIEPrintFormBase& F) { return F.ComboBox1->ItemIndex() >= 0; }
inline bool PrintPreviewReady(ie::TfiePrnForm3& F) { return F.cmbPrintSize->ItemIndex() >= 0; }

// Runs Open, which shows a Form modally; Act runs on it once it is active
// and ready, and the form is cancelled unless Act closed it. False when no
// such form came up.
template <class Form>
bool RunPrintPreview(const std::function<void()>& Open, const std::function<void(Form&)>& Act) {
  bool acted = false;
  plat::TTimer t(nullptr);
  t.SetInterval(5);
  t.OnTimer = [&](plat::TObject*) {
    auto* f = dynamic_cast<Form*>(plat::Screen->ActiveForm());
    if (f == nullptr || !f->Visible() || !PrintPreviewReady(*f)) return;
    t.SetEnabled(false);
    acted = true;
    Act(*f);
    if (f->ModalResult() == plat::mrNone) f->SetModalResult(plat::mrCancel);
  };
  Open();
  return acted;
}

}  // namespace testsupport
