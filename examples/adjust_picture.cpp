// A window showing one picture with an "Adjust..." button that opens the
// processing preview dialog (contrast, colours, filters, distortions, the
// Fourier region cleaner ...) on it: OK writes the result back with one
// undo step. Copy it to give a program the library's adjustment dialog.
//
//   adjust_picture <file>            shows the picture until the window closes
//   adjust_picture <file> --check    opens the dialog once, raises the
//                                    contrast, confirms, prints what changed
#include <cstdio>
#include <cstring>
#include <exception>

#include "imaging/dialogs/dialogsunit.h"
#include "imaging/dialogs/procpreviews.h"
#include "imaging/formats/registry.h"
#include "imaging/io/iounit.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/libinit.h"
#include "imaging/processing/proc.h"
#include "imaging/processing/procunit.h"
#include "imaging/views/redarazview.h"
#include "imaging/views/viewsunit.h"
#include "platform/services/stdctrls.h"
#include "platform/windowing/application.h"
#include "platform/windowing/forms.h"
#include "platform/windowing/timers.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: adjust_picture <file> [--check]\n");
    return 2;
  }
  plat::Application->Initialize();
  ie::IERegisterIOUnits();
  ie::IERegisterFormatCodecs();
  ie::IERegisterViewsUnits();
  ie::IERegisterProcessingUnits();
  ie::IERegisterDialogsUnits();  // the dialogs, and DoPreviews' dialog with them
  ie::IELibraryInitialize();
  int status = 0;
  try {
    auto* form = plat::Application->CreateForm<plat::TForm>();
    form->SetCaption(argv[1]);
    form->SetClientSize(640, 480);
    auto* adjust = new plat::TButton(form);
    adjust->SetParent(form);
    adjust->SetBounds(8, 8, 100, 25);
    adjust->SetCaption("Adjust...");
    auto* view = new ie::TRedarAzView(form);
    view->SetParent(form);
    view->SetBounds(0, 40, 640, 440);
    view->IO()->LoadFromFile(argv[1]);
    auto* proc = static_cast<ie::TRedarAzProc*>(view->Proc());
    adjust->OnClick = [proc](plat::TObject*) { proc->DoPreviews(); };
    if (view->IO()->Aborting()) {
      // The load says which file and why (the reader's reason, or the
      // system's for a file that could not be read).
      std::fprintf(stderr, "%s\n", view->IO()->LoadError().c_str());
      status = 1;
    } else if (argc > 2 && std::strcmp(argv[2], "--check") == 0) {
      form->Show();
      plat::Application->ProcessMessages();
      const ie::TRGB before = view->IEBitmap()->GetPixels_ie24RGB(0, 0);
      // Once the dialog is up: contrast +40 on its first page, then OK.
      plat::TTimer user(nullptr);
      user.SetInterval(20);
      ie::TfPreviews* dialog = nullptr;
      proc->OnPreview = [&](plat::TObject*, plat::TObject* f) { dialog = dynamic_cast<ie::TfPreviews*>(f); };
      user.OnTimer = [&](plat::TObject*) {
        if (dialog == nullptr || !dialog->FormActivated()) return;
        user.SetEnabled(false);
        dialog->Edit1->SetText("40");
        dialog->OkButton->Click();
      };
      const bool confirmed = proc->DoPreviews(ie::TPreviewEffects{ie::peContrast});
      const ie::TRGB after = view->IEBitmap()->GetPixels_ie24RGB(0, 0);
      std::printf("%s: %s, undo \"%s\", pixel (0, 0) %d,%d,%d -> %d,%d,%d\n", argv[1],
                  confirmed ? "adjusted" : "cancelled", proc->GetUndoCaptions(0).c_str(), before.r, before.g,
                  before.b, after.r, after.g, after.b);
      if (!confirmed || before == after) status = 1;
    } else {
      plat::Application->Run();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    status = 1;
  }
  delete plat::Application->MainForm();
  ie::IELibraryFinalize();
  return status;
}
