// Opening a folder of photographs in the thumbnail grid: the time until the
// first screen of thumbnails is shown and until every image of the folder has
// its thumbnail, with the background loader's pool at 1 thread and at one
// thread per core.
//
// The folder is made by tools/make_grid_bench_photos.sh (1,000 JPEGs of
// 4000 x 3000, every third with an EXIF thumbnail); IE_GRID_BENCH_FOLDER
// names it (default /tmp/grid_bench_photos). tools/bench_grid_peers.sh runs
// this benchmark alternately with vipsthumbnail over the same folder.
//
// The grid is set up as an application sets up a photo list: cells of
// 100 x 100 holding thumbnails (StoreType ietThumb: JPEGs decoded at the
// scale the cell needs, EXIF thumbnails taken where they exist), images
// filled from the folder with FillFromDirectory, a window whose client area
// of 1044 x 1044 shows 10 x 10 cells, on Qt's offscreen screen. A
// look-ahead over the whole folder queues every image after the visible
// ones, as scrolling through it would. The GUI thread runs the message loop:
// the loader's deliveries and the paints they cause.
//
// Beside the default, the same with EXIF thumbnails off (every JPEG decoded,
// as a thumbnailer that ignores them must). The peer, BM_VipsThumbnailFolder,
// runs both ways too: libvips' vips_thumbnail in this process over the same
// files in the same order (100 x 100, JPEGs shrunk on load as ours decodes
// them at the cell's scale), every file decoded, or (built with libexif)
// the EXIF thumbnail a file carries taken and shrunk to the cell by
// vips_thumbnail_buffer as the grid takes it; the result of
// each finished in memory and not encoded, on a pool of worker threads
// taking the files in turn (each thumbnail on its worker, libvips'
// concurrency 1), as the grid's loader pool works.
//
// Counters: first_ms (FillFromDirectory to OnAllDisplayed of the first
// screen), all_ms (to the last thumbnail stored), files/s over all_ms, and
// cpu_ms, the whole process's processor time (every thread) to the last
// thumbnail.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <algorithm>
#include <atomic>

#include "imaging/formats/registry.h"
#include "imaging/io/iounit.h"
#include "imaging/views/imagegrid.h"
#include "platform/core/system.h"
#include "platform/core/threads.h"
#include "platform/windowing/application.h"
#include "platform/windowing/forms.h"
#include "bench/vips_bench_p.h"
#ifdef IE_BENCH_EXIF
#include <libexif/exif-data.h>
#endif

using namespace ie;

namespace {

constexpr int32_t kColumns = 10;
constexpr int32_t kScreen = kColumns * 104 + 4;

void Setup() {
  static bool done = [] {
    static int argc = 1;
    static char name[] = "bench_views_gridload";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    new QApplication(argc, argv);
    plat::SetGuiThread();
    IEInitializeRedarAzIO();
    IERegisterFormatCodecs();
    return true;
  }();
  (void)done;
}

std::string Folder() {
  const char* f = std::getenv("IE_GRID_BENCH_FOLDER");
  return f != nullptr ? f : "/tmp/grid_bench_photos";
}

// The processor time of the whole process (every thread), in ms.
double ProcessCpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

// Records of the grid that have their thumbnail.
int32_t Stored(TRedarAzMView& g) {
  int32_t n = 0;
  for (int32_t i = 0; i < g.ImageCount(); ++i) n += g.Entry(i)->StoreImage != nullptr ? 1 : 0;
  return n;
}

void BM_GridOpenFolder(benchmark::State& state) {
  Setup();
  const std::string folder = Folder();
  if (!std::filesystem::is_directory(folder)) {
    state.SkipWithError(("no folder " + folder + " (tools/make_grid_bench_photos.sh)").c_str());
    return;
  }
  const int32_t threads = static_cast<int32_t>(state.range(0));
  const bool exif = state.range(1) != 0;
  double firstMs = 0, allMs = 0, cpuMs = 0;
  int32_t files = 0;
  for (auto _ : state) {
    auto form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, kScreen + 100, kScreen + 100);
    auto* g = new TRedarAzMView(form.get());
    g->SetBorderStyle(bsNone);
    g->SetParent(form.get());
    g->SetBounds(0, 0, kScreen, kScreen);
    g->SetGridWidth(kColumns);
    g->SetStyle(iemsFlat);
    g->SetSelectedImageAlwaysVisible(false);
    g->SetStoreType(ietThumb);
    g->SetThumbWidth(100);
    g->SetThumbHeight(100);
    g->ThreadPoolSize = threads;
    g->EnableLoadEXIFThumbnails = exif;
    g->LookAhead = 1000000;
    g->MaintainInvisibleImages = -1;
    form->Show();
    Application->ProcessMessages();
    bool shown = false;
    const double cpu0 = ProcessCpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    g->OnAllDisplayed = [&](TObject*) {
      if (!shown) firstMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      shown = true;
    };
    g->FillFromDirectory(folder);
    g->Deselect();
    while (!shown || Stored(*g) < g->ImageCount()) {
      Application->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    allMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    cpuMs = ProcessCpuMs() - cpu0;
    files = g->ImageCount();
    state.SetIterationTime(allMs / 1000.0);
    form.reset();
  }
  state.counters["first_ms"] = firstMs;
  state.counters["all_ms"] = allMs;
  state.counters["cpu_ms"] = cpuMs;
  state.counters["files"] = files;
  state.counters["files/s"] = allMs > 0 ? files / (allMs / 1000.0) : 0;
}
// Arguments: the pool's thread count (1, and one per core this process may
// run on, as libvips' below); EXIF thumbnails taken (1, the grid's default)
// or every image decoded (0).
BENCHMARK(BM_GridOpenFolder)
    ->ArgsProduct({{1, static_cast<int64_t>(std::max(1, plat::PhysicalCoreCount()))}, {1, 0}})
    ->UseManualTime()
    ->MeasureProcessCPUTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

#ifdef IE_BENCH_VIPS
// Arguments: worker threads; EXIF thumbnails taken (1, as the grid's
// default, where the file carries one) or every file decoded (0). Counters
// as BM_GridOpenFolder's: first_ms when
// the first 100 files (the grid's first screen) are done, all_ms when every
// file is.
void BM_VipsThumbnailFolder(benchmark::State& state) {
  if (!ie_bench::VipsStart()) return state.SkipWithError("libvips");
  const std::string folder = Folder();
  if (!std::filesystem::is_directory(folder)) {
    state.SkipWithError(("no folder " + folder + " (tools/make_grid_bench_photos.sh)").c_str());
    return;
  }
  // The grid's order: FillFromDirectory sorts by name.
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.is_regular_file() && e.path().extension() == ".jpg") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  const int32_t threads = static_cast<int32_t>(state.range(0));
  const bool exif = state.range(1) != 0;
#ifndef IE_BENCH_EXIF
  if (exif) return state.SkipWithError("built without libexif");
#endif
  const size_t firstScreen = std::min<size_t>(files.size(), kColumns * kColumns);
  ie_bench::VipsThreads(1);
  double firstMs = 0, allMs = 0, cpuMs = 0;
  for (auto _ : state) {
    std::atomic<size_t> next{0}, done{0};
    std::atomic<bool> failed{false};
    std::atomic<double> first{0};
    const double cpu0 = ProcessCpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    auto work = [&] {
      for (size_t i = next++; i < files.size(); i = next++) {
        VipsImage* out = nullptr;
        VipsImage* mem = nullptr;
#ifdef IE_BENCH_EXIF
        // With EXIF thumbnails (argument 1): the one a file carries, as the
        // grid takes it, shrunk to the cell (and finished while its bytes
        // live); the file decoded where none.
        if (exif) {
          if (ExifData* d = exif_data_new_from_file(files[i].c_str())) {
            if (d->data != nullptr && d->size > 0 &&
                vips_thumbnail_buffer(d->data, d->size, &out, 100, "height", 100, nullptr) == 0) {
              mem = ie_bench::VipsFinish(out);
              if (!mem) failed = true;
            }
            exif_data_unref(d);
          }
        }
#endif
        if (mem == nullptr) {
          if (vips_thumbnail(files[i].c_str(), &out, 100, "height", 100, nullptr) != 0) {
            failed = true;
            continue;
          }
          mem = ie_bench::VipsFinish(out);
        }
        if (!mem) failed = true;
        else g_object_unref(mem);
        if (++done == firstScreen)
          first = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      }
    };
    std::vector<std::thread> pool;
    for (int32_t k = 1; k < threads; ++k) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    allMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    cpuMs = ProcessCpuMs() - cpu0;
    firstMs = first;
    state.SetIterationTime(allMs / 1000.0);
    if (failed) state.SkipWithError("vips_thumbnail failed");
  }
  state.counters["first_ms"] = firstMs;
  state.counters["all_ms"] = allMs;
  state.counters["cpu_ms"] = cpuMs;
  state.counters["files"] = static_cast<double>(files.size());
  state.counters["files/s"] = allMs > 0 ? static_cast<double>(files.size()) / (allMs / 1000.0) : 0;
}
BENCHMARK(BM_VipsThumbnailFolder)
    ->ArgsProduct({{1, static_cast<int64_t>(std::max(1, plat::PhysicalCoreCount()))}, {1, 0}})
    ->UseManualTime()
    ->MeasureProcessCPUTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
#endif

}  // namespace
