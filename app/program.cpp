#include "app/program.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/dataroot.h"
#include "app/mainform.h"
#include "app/opcoes.h"
#include "app/settings.h"
#include "app/side.h"
#include "app/sobre.h"
#include "imaging/acquisition/acquisitionunit.h"
#include "imaging/dialogs/dialogsunit.h"
#include "imaging/formats/gif/giflzw.h"
#include "imaging/formats/registry.h"
#include "imaging/formats/tiff/tifflzw.h"
#include "imaging/io/formatregistry.h"
#include "imaging/io/iounit.h"
#include "imaging/model/libinit.h"
#include "imaging/processing/procunit.h"
#include "imaging/views/viewsunit.h"
#include "platform/core/files.h"
#include "platform/services/uiservices.h"
#include "platform/windowing/application.h"

namespace hair {

void StartImagingLibrary() {
  ie::IERegisterIOUnits();
  ie::IERegisterFormatCodecs();
  ie::IERegisterViewsUnits();
  ie::IERegisterProcessingUnits();
  ie::IERegisterDialogsUnits();
  ie::IERegisterAcquisitionUnits();
  ie::IELibraryInitialize();
  InstallCodecHooks();
}

void InstallCodecHooks() {
  ie::IEGIFLZWDecoderHook = ie::IEDecompressGIFLZW;
  // Every GIF the program writes is coded by runs, without a string table.
  ie::IEGIFLZWEncoderHook = ie::IECompressGIFRLE;
  ie::IETIFFLZWEncoderHook = ie::IECompressTIFFLZW;
  ie::IETIFFLZWDecoderHook = ie::IEDecompressTIFFLZW;
}

std::string PrepareDataRoot(const std::string& ExeDir) {
  const std::string root = ResolveDataRoot(std::getenv(kDataRootVariable), ExeDir, UserDataHome());
  const bool isNew = !DirectoryExists(root);
  SeedDataRoot(root);
  if (isNew) {
    THairSettings defaults;
    defaults.StylesButton = "Styles1";
    WriteDefaultSettingsFile(DataPath(root, kSettingsFileName), defaults);
  }
  SetProgramDataRoot(root);
  return root;
}

TProgramWindows CreateProgramWindows() {
  Application->SetTitle("Plexaro 2012");
  TProgramWindows w;
  w.Main = Application->CreateForm<TF_HAIR>();
  w.About = Application->CreateForm<TF_SOBRE>();
  w.Preferences = Application->CreateForm<TF_OPCOES>();
  w.Side = Application->CreateForm<TF_SIDE>();
  return w;
}

int RunProgram(int argc, char** argv) {
  (void)argc;
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if ((platform == nullptr || *platform == '\0') && std::getenv("DISPLAY") == nullptr &&
      std::getenv("WAYLAND_DISPLAY") == nullptr) {
    std::fprintf(stderr, "hairsalon: no display; run it under a virtual X server: xvfb-run -a %s\n", argv[0]);
    return 2;
  }
  Application->Initialize();
  InstallUIServices();
  // The standard dialogs speak the user's language.
  LoadDialogTranslations();
  try {
    StartImagingLibrary();
    PrepareDataRoot(ExtractFileDir(Application->ExeName()));
    CreateProgramWindows();
  } catch (const std::exception& e) {
    Application->ShowException(e);
    if (Application->MainForm() == nullptr) return 1;
  }
  Application->Run();
  ie::IELibraryFinalize();
  return 0;
}

}  // namespace hair
