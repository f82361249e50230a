// A window showing one picture: the shortest correct start-up of a program
// that uses the imaging library. Copy it as the start of a new program.
//
//   open_picture <file>            shows the picture until the window closes
//   open_picture <file> --check    shows it once, prints its size and exits
#include <cstdio>
#include <cstring>
#include <exception>

#include "imaging/formats/registry.h"
#include "imaging/io/iounit.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/libinit.h"
#include "imaging/processing/procunit.h"
#include "imaging/views/redarazview.h"
#include "imaging/views/viewsunit.h"
#include "platform/core/files.h"
#include "platform/windowing/application.h"
#include "platform/windowing/forms.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: open_picture <file> [--check]\n");
    return 2;
  }
  // 0. A write past a file-size limit (ulimit -f) fails with EFBIG, which
  //    every writer reports, instead of ending the program.
  plat::IgnoreFileSizeLimitSignal();
  plat::Application->Initialize();
  // 1. One explicit list: every library the program links registers its
  //    units (no library registers itself).
  ie::IERegisterIOUnits();
  ie::IERegisterFormatCodecs();
  ie::IERegisterViewsUnits();
  ie::IERegisterProcessingUnits();
  // 2. Start the library before the first component is made.
  ie::IELibraryInitialize();
  int status = 0;
  try {
    auto* form = plat::Application->CreateForm<plat::TForm>();
    form->SetCaption(argv[1]);
    form->SetClientSize(640, 480);
    auto* view = new ie::TRedarAzView(form);  // owned by the form
    view->SetParent(form);
    view->SetAlign(plat::alClient);
    view->IO()->LoadFromFile(argv[1]);
    if (view->IO()->Aborting()) {
      // The load says which file and why (the reader's reason, or the
      // system's for a file that could not be read).
      std::fprintf(stderr, "%s\n", view->IO()->LoadError().c_str());
      status = 1;
    } else if (argc > 2 && std::strcmp(argv[2], "--check") == 0) {
      form->Show();
      plat::Application->ProcessMessages();
      // The processing component, reached through the view only (it raises
      // when the program did not register it).
      view->Proc();
      std::printf("%s: %d x %d\n", argv[1], view->IEBitmap()->Width(), view->IEBitmap()->Height());
    } else {
      plat::Application->Run();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    status = 1;
  }
  // 3. Stop the library after the last component is freed.
  delete plat::Application->MainForm();
  ie::IELibraryFinalize();
  return status;
}
