// The hair-style program's steps that a user waits for, each run as the
// user starts it, on the program's own windows (Qt's offscreen platform)
// over the sample data: the colour preview (F11), the hairstyles preview
// (F12), the print preview of the result (Ctrl+P, opened and closed), a
// 12-megapixel picture pasted from the clipboard (Ctrl+V), the camera
// button with no camera or scanner connected (up to its message), and a
// click in the photo strip on a 3000 x 4000 photo.
//
// The sample data is written by tools/make_sample_data.py into a temporary
// folder (python3 with Pillow and numpy). Message boxes and file dialogs
// are answered by the scripted UI services.
//
// Timings on a shared machine are noisy: tools/bench_app_steps.sh runs each
// step once under callgrind and counts the GUI thread's instructions in the
// step's handler (IE_BENCH_ONCE=1 runs every benchmark one iteration), and
// prints each step's wall time and whole-process processor time beside.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/dataroot.h"
#include "app/mainform.h"
#include "app/program.h"
#include "bench/photo12_p.h"
#include "imaging/processing/proc.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/redarazview.h"
#include "platform/core/threads.h"
#include "platform/services/uiservices.h"
#include "platform/windowing/application.h"
#include "platform/windowing/forms.h"
#include "platform/windowing/timers.h"

namespace fs = std::filesystem;
using namespace hair;

namespace {

// The program's four windows on a data root with the sample data and a
// 3000 x 4000 portrait in "Photos".
struct Program {
  fs::path root;
  plat::TScriptedUIServices* scripted = nullptr;
  TF_HAIR* main = nullptr;  // the application's, as the program makes them
  bool ok = false;

  Program() {
    char tmpl[] = "/tmp/hair_bench_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return;
    root = tmpl;
    const std::string make = std::string("/usr/bin/python3 ") + IE_SOURCE_DIR + "/tools/make_sample_data.py " +
                             root.string() + " >/dev/null";
    if (std::system(make.c_str()) != 0) return;
    QImage big(3000, 4000, QImage::Format_RGB32);
    for (int y = 0; y < big.height(); ++y) {
      auto* row = reinterpret_cast<uint32_t*>(big.scanLine(y));
      for (int x = 0; x < big.width(); ++x) row[x] = 0xFF000000u | ((x * 7) & 0xFF) << 16 | ((y * 3) & 0xFF) << 8 | ((x + y) & 0xFF);
    }
    if (!big.save(QString::fromStdString((root / "Photos" / "Portrait.JPG").string()), "JPG", 90)) return;
    auto ui = std::make_unique<plat::TScriptedUIServices>();
    scripted = ui.get();
    plat::SetUIServices(std::move(ui));
    StartImagingLibrary();
    SetProgramDataRoot(root.string());
    main = CreateProgramWindows().Main;
    main->FormActivate(main);
    OpenSample();
    ok = main->Image1->LayersCount() == 2;
  }
  ~Program() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // The sample portrait opened, style 1 over it.
  void OpenSample() {
    plat::TScriptedFileAnswer answer;
    answer.Files = {(root / "Photos" / "Mold.JPG").string()};
    scripted->ExpectFileDialog(answer);
    main->BT_ABRIRClick(main);
  }
};

// Made at first use, ended by main() while the application still exists.
std::unique_ptr<Program>& Instance() {
  static std::unique_ptr<Program> p;
  return p;
}
Program& P() {
  if (!Instance()) Instance() = std::make_unique<Program>();
  return *Instance();
}

// The main view drawn once, as the first paint after a step draws it.
void PaintView() {
  static ie::TIEBitmap scratch;
  ie::TRedarAzView* v = P().main->Image1;
  scratch.Allocate(v->GetClientWidth(), v->GetClientHeight(), ie::ie24RGB);
  v->PaintToEx(&scratch, nullptr, nullptr, true, false);
}

// Wall time, with the whole process's processor time (every thread, the
// background loaders' too) beside it. One iteration when IE_BENCH_ONCE is
// set (for the instruction counts).
void Configure(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
  if (std::getenv("IE_BENCH_ONCE") != nullptr) b->Iterations(1);
}

bool Ready(benchmark::State& State) {
  if (!P().ok) {
    State.SkipWithError("the program's windows or the sample data could not be made");
    return false;
  }
  return true;
}

void BM_ColourPreview(benchmark::State& State) {
  if (!Ready(State)) return;
  for (auto _ : State) P().main->ColorPreview1Click(nullptr);
}

void BM_HairstylesPreview(benchmark::State& State) {
  if (!Ready(State)) return;
  for (auto _ : State) P().main->PreviewHaistyles1Click(nullptr);
}

// Ctrl+P: the composition and the maximised print preview, closed as soon
// as it is up.
void BM_PrintPreview(benchmark::State& State) {
  if (!Ready(State)) return;
  TF_HAIR* main = P().main;
  int64_t shown = 0;
  TTimer closer(nullptr);
  closer.SetInterval(1);
  closer.OnTimer = [main, &shown](TObject*) {
    auto* f = dynamic_cast<TCustomForm*>(Screen->ActiveForm());
    if (f != nullptr && f != main && f->Visible() && f->ModalResult() == mrNone) {
      ++shown;
      f->SetModalResult(mrCancel);
    }
  };
  for (auto _ : State) main->BT_IMPRIMIRClick(nullptr);
  closer.SetEnabled(false);
  if (shown != static_cast<int64_t>(State.iterations())) State.SkipWithError("the print preview did not show");
}

// Ctrl+V with a 4000 x 3000 picture on the clipboard (put there outside the
// timing), up to the view's first paint; the photo opened again afterwards.
void BM_Paste12MP(benchmark::State& State) {
  if (!Ready(State)) return;
  auto photo = iebench::MakePhoto12();
  auto proc = ie::TRedarAzProc::CreateFromBitmap(photo.get());
  for (auto _ : State) {
    State.PauseTiming();
    proc->CopyToClipboard();
    State.ResumeTiming();
    P().main->Colar1Click(nullptr);
    PaintView();
  }
  P().OpenSample();
}

// The camera button without a camera or scanner: up to "There is no
// connected camera or scanner."
void BM_CameraQuestion(benchmark::State& State) {
  if (!Ready(State)) return;
  for (auto _ : State) {
    P().scripted->ExpectMessage(mrOk, "There is no connected camera or scanner.");
    P().main->BT_CAMERAClick(nullptr);
  }
}

// A click in the strip on the 3000 x 4000 portrait, up to the view's first
// paint.
void BM_StripClick3000x4000(benchmark::State& State) {
  if (!Ready(State)) return;
  TF_HAIR* main = P().main;
  main->RefrescaFotos();
  ie::TRedarAzMView* strip = main->IEMV_Fotos;
  int32_t x = -1, y = -1;
  for (int32_t i = 0; i < strip->ImageCount() && x < 0; ++i)
    if (fs::path(strip->ImageFileName(i)).filename() == "Portrait.JPG") {
      x = strip->ImageX(i) - strip->ViewX() + strip->ThumbWidth() / 2;
      y = strip->ImageY(i) - strip->ViewY() + strip->ThumbHeight() / 2;
    }
  if (x < 0 || strip->ImageAtPos(x, y, true) < 0) {
    State.SkipWithError("the portrait is not in the strip");
    return;
  }
  for (auto _ : State) {
    main->LoadClickedPhoto(x, y);
    PaintView();
  }
  P().OpenSample();
}

BENCHMARK(BM_ColourPreview)->Apply(Configure);
BENCHMARK(BM_HairstylesPreview)->Apply(Configure);
BENCHMARK(BM_PrintPreview)->Apply(Configure);
BENCHMARK(BM_Paste12MP)->Apply(Configure);
BENCHMARK(BM_CameraQuestion)->Apply(Configure);
BENCHMARK(BM_StripClick3000x4000)->Apply(Configure);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  plat::SetGuiThread();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  Instance().reset();
  plat::SetUIServices(nullptr);
  return 0;
}
