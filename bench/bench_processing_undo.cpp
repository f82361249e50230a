// The application's dial path on a 12-megapixel photo: every move of a
// colour dial restores the newest undo snapshot (Undo) and applies the new
// setting again, which takes a new snapshot, runs a brightness-like LUT over
// the image and writes it back. Timed per step for snapshots in temporary
// files (the default) and in memory, next to its parts (the snapshot alone,
// the restore alone, the LUT pass alone) and to a plain copy of the image,
// the bandwidth floor of a restore. Counters report the bytes a snapshot
// holds.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>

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
