#include "app/program.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <sstream>
#include <string>
#include <unistd.h>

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
  ie::IERegisterAcquisitionUnits();
  ie::IERegisterDialogsUnits();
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
  SeedDataRoot(root);
  // Whenever the settings file is missing, not only at the first start: a
  // start that could not write it (a full disk) leaves it to the next.
  THairSettings defaults;
  defaults.StylesButton = "Styles1";
  const std::string problem = EnsureSettingsFile(DataPath(root, kSettingsFileName), defaults);
  if (!problem.empty()) MessageDlg(problem, mtWarning, {mbOK});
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

namespace {

// A number read in the C notation (these come from the system and the
// launcher, not from the user), 0 when there is none.
double NumberOf(const std::string& Text) {
  double v = 0;
  std::from_chars(Text.data(), Text.data() + Text.size(), v);
  return v;
}

// Milliseconds since the process started: from the launcher's monotonic
// clock reading (IE_START_MONOTONIC_NS, taken just before it started us)
// when given, else from the kernel's start time (in clock ticks).
double MillisecondsSinceStart() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const double nowNs = static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
  if (const char* launched = std::getenv("IE_START_MONOTONIC_NS")) return (nowNs - NumberOf(launched)) / 1e6;
  std::string line;
  plat::ReadSmallFile("/proc/self/stat", line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
  }
  timespec boot{};
  clock_gettime(CLOCK_BOOTTIME, &boot);
  const double bootNs = static_cast<double>(boot.tv_sec) * 1e9 + static_cast<double>(boot.tv_nsec);
  return (bootNs - NumberOf(field) * 1e9 / static_cast<double>(sysconf(_SC_CLK_TCK))) / 1e6;
}

// With IE_EXIT_AFTER_FIRST_PAINT=1 the program prints the time from its
// start to the end of the first paint of its main window (the first window
// it shows) and ends: the start-up measurement (tools/bench_startup.sh).
class TFirstPaintExit : public QObject {
 public:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::Paint && !fSeen) {
      fSeen = true;
      QTimer::singleShot(0, [] {
        // Read by tools/bench_startup.sh: a "." whatever the locale.
        char ms[64];
        const auto r = std::to_chars(ms, ms + sizeof ms, MillisecondsSinceStart(), std::chars_format::fixed, 2);
        std::printf("first-paint-ms %s\n", std::string(ms, r.ptr).c_str());
        std::fflush(stdout);
        std::_Exit(0);
      });
    }
    return QObject::eventFilter(Watched, Event);
  }

 private:
  bool fSeen = false;
};

}  // namespace

void PrepareProcess() { plat::IgnoreFileSizeLimitSignal(); }

int RunProgram(int argc, char** argv) {
  (void)argc;
  PrepareProcess();
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if ((platform == nullptr || *platform == '\0') && std::getenv("DISPLAY") == nullptr &&
      std::getenv("WAYLAND_DISPLAY") == nullptr) {
    std::fprintf(stderr, "hairsalon: no display; run it under a virtual X server: xvfb-run -a %s\n", argv[0]);
    return 2;
  }
  Application->Initialize();
  if (const char* exitAfter = std::getenv("IE_EXIT_AFTER_FIRST_PAINT"); exitAfter && *exitAfter == '1')
    QCoreApplication::instance()->installEventFilter(new TFirstPaintExit);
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
