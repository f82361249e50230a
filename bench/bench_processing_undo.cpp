// The application's dial path on a 12-megapixel photo: every move of a
// colour dial restores the newest undo snapshot (Undo) and applies the new
// setting again, which takes a new snapshot, runs a brightness-like LUT over
// the image and writes it back. Timed per step for snapshots in temporary
// files (the default) and in memory, next to its parts (the snapshot alone,
// the restore alone, the LUT pass alone) and to a plain copy of the image,
// the bandwidth floor of a restore; once more through IntensityRGBAll, the
// method the dials call. BM_SnapshotFootprint reports what one snapshot
// takes: disk blocks of its temporary file, or resident memory.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "imaging/model/iebitmap.h"
#include "imaging/processing/proc.h"

using namespace ie;

namespace {

constexpr int32_t kWidth = 4000;
constexpr int32_t kHeight = 3000;  // 12 megapixels, 36 MB at 24 bits

std::unique_ptr<TIEBitmap> MakePhoto() {
  auto b = std::make_unique<TIEBitmap>();
  b->SetLocation(ieMemory);
  b->Allocate(kWidth, kHeight, ie24RGB);
  for (int32_t y = 0; y < kHeight; ++y) {
    auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int64_t i = 0; i < int64_t(kWidth) * 3; ++i) row[i] = static_cast<uint8_t>(i * 7 + y);
  }
  return b;
}

// Bytes held by the regular files the process has open (the snapshots'
// temporary files) and its resident memory.
int64_t OpenFileBytes() {
  int64_t total = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d)) {
      struct stat st {};
      const std::string path = std::string("/proc/self/fd/") + e->d_name;
      if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) total += int64_t(st.st_blocks) * 512;
    }
    closedir(d);
  }
  return total;
}

int64_t ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return int64_t(resident) * sysconf(_SC_PAGESIZE);
}

// A brightness change the way the operations of the library run it: the
// frame with its caption and snapshot, one LUT pass, the write-back.
void Brighten(TRedarAzProc& proc, int32_t amount) {
  std::array<uint8_t, 256> lut{};
  for (int i = 0; i < 256; ++i) lut[i] = static_cast<uint8_t>(std::clamp(i + amount, 0, 255));
  int32_t x1, y1, x2, y2;
  TIEBitmap* work = nullptr;
  TIEMask* mask = nullptr;
  if (!proc.BeginImageProcessing({ie24RGB}, x1, y1, x2, y2, "IntensityRGBAll", work, mask)) return;
  for (int32_t y = y1; y < y2; ++y) {
    auto* row = static_cast<uint8_t*>(work->GetScanLine(y));
    for (int64_t i = int64_t(x1) * 3; i < int64_t(x2) * 3; ++i) row[i] = lut[row[i]];
  }
  proc.EndImageProcessing(work, mask);
  proc.DoFinishWork();
}

void BM_DialStep(benchmark::State& state) {
  auto photo = MakePhoto();
  auto proc = TRedarAzProc::CreateFromBitmap(photo.get());
  proc->SetAutoUndo(true);
  proc->SetUndoLocation(state.range(0) ? ieFile : ieMemory);
  Brighten(*proc, 5);  // the first move leaves the snapshot the others go back to
  int32_t amount = 0;
  for (auto _ : state) {
    proc->Undo();
    Brighten(*proc, ++amount % 40);
  }
  state.counters["snapshot_MB"] = double(photo->RowLen()) * kHeight / 1e6;
  state.SetBytesProcessed(state.iterations() * photo->RowLen() * kHeight);
  state.SetLabel(state.range(0) ? "snapshots in temporary files" : "snapshots in memory");
}
BENCHMARK(BM_DialStep)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same dial path through the method the application's colour dials call.
void BM_DialStepIntensityRGBAll(benchmark::State& state) {
  auto photo = MakePhoto();
  auto proc = TRedarAzProc::CreateFromBitmap(photo.get());
  proc->SetAutoUndo(true);
  proc->SetUndoLocation(state.range(0) ? ieFile : ieMemory);
  proc->IntensityRGBAll(5, 5, 5);
  int32_t amount = 0;
  for (auto _ : state) {
    proc->Undo();
    ++amount;
    proc->IntensityRGBAll(amount % 40, amount % 40, amount % 40);
  }
  state.SetBytesProcessed(state.iterations() * photo->RowLen() * kHeight);
  state.SetLabel(state.range(0) ? "snapshots in temporary files" : "snapshots in memory");
}
BENCHMARK(BM_DialStepIntensityRGBAll)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// What one snapshot of the 12-megapixel image holds: disk blocks of its
// temporary file, or resident memory when snapshots stay in memory.
void BM_SnapshotFootprint(benchmark::State& state) {
  auto photo = MakePhoto();
  const bool inFile = state.range(0) != 0;
  double disk = 0, memory = 0;
  for (auto _ : state) {
    auto proc = TRedarAzProc::CreateFromBitmap(photo.get());
    proc->SetUndoLocation(inFile ? ieFile : ieMemory);
    const int64_t disk0 = OpenFileBytes(), mem0 = ResidentBytes();
    proc->SaveUndo();
    disk = double(OpenFileBytes() - disk0);
    memory = double(ResidentBytes() - mem0);
  }
  state.counters["disk_MB"] = disk / 1e6;
  state.counters["resident_MB"] = memory / 1e6;
  state.counters["image_MB"] = double(photo->RowLen()) * kHeight / 1e6;
  state.SetLabel(inFile ? "snapshots in temporary files" : "snapshots in memory");
}
BENCHMARK(BM_SnapshotFootprint)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SaveUndo(benchmark::State& state) {
  auto photo = MakePhoto();
  auto proc = TRedarAzProc::CreateFromBitmap(photo.get());
  proc->SetUndoLocation(state.range(0) ? ieFile : ieMemory);
  for (auto _ : state) proc->SaveUndo();
  state.SetBytesProcessed(state.iterations() * photo->RowLen() * kHeight);
}
BENCHMARK(BM_SaveUndo)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Undo(benchmark::State& state) {
  auto photo = MakePhoto();
  auto proc = TRedarAzProc::CreateFromBitmap(photo.get());
  proc->SetUndoLocation(state.range(0) ? ieFile : ieMemory);
  proc->SaveUndo();
  for (auto _ : state) proc->Undo();
  state.SetBytesProcessed(state.iterations() * photo->RowLen() * kHeight);
}
BENCHMARK(BM_Undo)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LutPassOnly(benchmark::State& state) {
  auto photo = MakePhoto();
  auto proc = TRedarAzProc::CreateFromBitmap(photo.get());
  proc->SetAutoUndo(false);
  int32_t amount = 0;
  for (auto _ : state) Brighten(*proc, ++amount % 40);
  state.SetBytesProcessed(state.iterations() * photo->RowLen() * kHeight);
}
BENCHMARK(BM_LutPassOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of a restore: one memcpy of the image.
void BM_MemcpyImage(benchmark::State& state) {
  const size_t bytes = size_t(kWidth) * 3 * kHeight;
  std::unique_ptr<uint8_t[]> a(new uint8_t[bytes]), b(new uint8_t[bytes]);
  std::memset(a.get(), 1, bytes);
  std::memset(b.get(), 2, bytes);
  for (auto _ : state) {
    std::memcpy(b.get(), a.get(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}
BENCHMARK(BM_MemcpyImage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
