// Painting a screen of 100 thumbnail cells (10 x 10 cells of 100 x 100
// pixels, 4-pixel gaps) into the grid's 1044 x 1044 back buffer.
//
// - Repaint: every cell already has its display-size copy in the display
//   cache, so a paint is the background plus 100 copies. Beside it QPainter
//   draws 100 ready 100 x 75 thumbnails into a same-size image.
// - First paint: every record holds a full 12-megapixel (4000 x 3000) image
//   in the image store (in memory, and on disk as the grid's default) and
//   no cache copy, so each cell is read
//   from the store and reduced to 100 x 75. Beside it QImage::scaled reduces
//   one 12-megapixel image held in memory 100 times (fast and smooth), which
//   spares the peer the store's reading.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <memory>

#include "imaging/views/imagegrid.h"

using namespace ie;

namespace {

constexpr int32_t kCells = 100, kColumns = 10;
constexpr int32_t kScreen = kColumns * 104 + 4;
constexpr int32_t kPhotoW = 4000, kPhotoH = 3000;

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_views_grid";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(argc, argv);
  }();
  return *app;
}

void FillPhoto(TIEBitmap* b, int32_t seed) {
  for (int32_t y = 0; y < b->Height(); ++y) {
    auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int32_t x = 0; x < b->Width(); ++x) {
      row[3 * x] = static_cast<uint8_t>(y * 3 + seed);
      row[3 * x + 1] = static_cast<uint8_t>(x ^ y);
      row[3 * x + 2] = static_cast<uint8_t>(x * 7 + seed);
    }
  }
}

std::unique_ptr<TRedarAzMView> MakeGrid() {
  auto g = std::make_unique<TRedarAzMView>(nullptr);
  g->SetBounds(0, 0, kScreen, kScreen);
  g->SetGridWidth(kColumns);
  g->SetSelectedImageAlwaysVisible(false);
  g->SetStyle(iemsFlat);
  return g;
}

// 100 records, each with a 400 x 300 image; one paint fills the cache.
TRedarAzMView& CachedGrid() {
  static TRedarAzMView* grid = [] {
    App();
    auto g = MakeGrid();
    TIEBitmap photo(400, 300, ie24RGB);
    for (int32_t i = 0; i < kCells; ++i) {
      FillPhoto(&photo, i);
      g->AppendImage(&photo);
    }
    g->Deselect();
    TIEBitmap dest(kScreen, kScreen, ie24RGB);
    g->PaintTo(&dest);
    return g.release();
  }();
  return *grid;
}

void BM_GridRepaintCached(benchmark::State& state) {
  TRedarAzMView& g = CachedGrid();
  TIEBitmap dest(kScreen, kScreen, ie24RGB);
  dest.VclBitmap();
  for (auto _ : state) {
    g.PaintTo(&dest);
    benchmark::DoNotOptimize(dest.GetScanLine(0));
  }
  state.counters["cells/s"] = benchmark::Counter(static_cast<double>(kCells), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_GridRepaintCached)->Unit(benchmark::kMillisecond);

void BM_QPainterDraw100Thumbnails(benchmark::State& state) {
  App();
  QImage thumb(100, 75, QImage::Format_RGB32);
  thumb.fill(0xFF336699u);
  QImage dest(kScreen, kScreen, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter p(&dest);
    p.fillRect(dest.rect(), QColor(0x40, 0x40, 0x40));
    for (int32_t i = 0; i < kCells; ++i) {
      const int32_t x = 4 + (i % kColumns) * 104, y = 4 + (i / kColumns) * 104;
      p.fillRect(x, y, 100, 100, QColor(0xE0, 0xE0, 0xE0));
      p.drawImage(x, y + 12, thumb);
    }
    p.end();
    benchmark::DoNotOptimize(dest.bits());
  }
}
BENCHMARK(BM_QPainterDraw100Thumbnails)->Unit(benchmark::kMillisecond);

// 100 records of 12-megapixel images in the store, on disk (a temporary
// file) or in memory.
TRedarAzMView& FullSizeGrid(bool useDisk) {
  static TRedarAzMView* grids[2] = {nullptr, nullptr};
  TRedarAzMView*& grid = grids[useDisk ? 1 : 0];
  if (grid == nullptr) grid = [useDisk] {
    App();
    auto g = MakeGrid();
    g->SetImageCacheUseDisk(useDisk);
    TIEBitmap photo(kPhotoW, kPhotoH, ie24RGB);
    FillPhoto(&photo, 0);
    for (int32_t i = 0; i < kCells; ++i) g->AppendImage(&photo);
    g->Deselect();
    return g.release();
  }();
  return *grid;
}

void BM_GridFirstPaintFrom12MP(benchmark::State& state) {
  TRedarAzMView& g = FullSizeGrid(state.range(1) != 0);
  g.ThumbnailDisplayFilter = static_cast<TResampleFilter>(state.range(0));
  TIEBitmap dest(kScreen, kScreen, ie24RGB);
  dest.VclBitmap();
  for (auto _ : state) {
    state.PauseTiming();
    for (int32_t i = 0; i < kCells; ++i) g.ClearImageCache(i);
    state.ResumeTiming();
    g.PaintTo(&dest);
    benchmark::DoNotOptimize(dest.GetScanLine(0));
  }
}
// Arguments: display filter (rfNone, rfFastLinear), store on disk (0, 1).
BENCHMARK(BM_GridFirstPaintFrom12MP)
    ->Args({rfNone, 0})
    ->Args({rfFastLinear, 0})
    ->Args({rfNone, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_QImageScale12MP100Times(benchmark::State& state) {
  App();
  QImage photo(kPhotoW, kPhotoH, QImage::Format_RGB32);
  photo.fill(0xFF336699u);
  const auto mode = state.range(0) == 0 ? Qt::FastTransformation : Qt::SmoothTransformation;
  for (auto _ : state) {
    for (int32_t i = 0; i < kCells; ++i) {
      QImage t = photo.scaled(100, 75, Qt::IgnoreAspectRatio, mode);
      benchmark::DoNotOptimize(t.bits());
    }
  }
}
BENCHMARK(BM_QImageScale12MP100Times)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
