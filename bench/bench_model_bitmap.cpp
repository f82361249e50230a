// TIEBitmap storage: sequential row writes and reads of a 200-megapixel
// 24-bit image held in memory against one held in a temporary file (one row
// mapped at a time), and Fill against the memcpy bandwidth of the machine;
// the pixel hash the view checks its kept layers with (the 2-megapixel style
// with its alpha channel and the 12-megapixel photo), against the read
// bandwidth.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "imaging/model/pixelhash.h"

using namespace ie;

namespace {

constexpr int32_t kWidth = 16384;
constexpr int32_t kHeight = 12207;  // 16384 x 12207 = 200 megapixels

std::unique_ptr<TIEBitmap> MakeImage(bool InFile) {
  auto b = std::make_unique<TIEBitmap>();
  b->SetMinFileSize(InFile ? 0 : int64_t(1) << 40);
  if (!b->Allocate(kWidth, kHeight, ie24RGB)) return nullptr;
  if (b->Location() != (InFile ? ieFile : ieMemory)) return nullptr;
  return b;
}

void BM_RowWrite(benchmark::State& state) {
  auto b = MakeImage(state.range(0) != 0);
  if (!b) {
    state.SkipWithError("storage not available");
    return;
  }
  b->Fill(0);  // touch every page (and file block) once before timing
  b->SetAccess(TIEDataAccess{iedWrite});
  const int64_t rowLen = b->RowLen();
  uint8_t v = 1;
  for (auto _ : state) {
    for (int32_t y = 0; y < kHeight; ++y) std::memset(b->GetScanLine(y), v, static_cast<size_t>(rowLen));
    ++v;
  }
  state.SetBytesProcessed(state.iterations() * rowLen * kHeight);
}

void BM_RowRead(benchmark::State& state) {
  auto b = MakeImage(state.range(0) != 0);
  if (!b) {
    state.SkipWithError("storage not available");
    return;
  }
  b->Fill(0x204060);
  b->SetAccess(TIEDataAccess{iedRead});
  const int64_t rowLen = b->RowLen();
  std::vector<uint8_t> sink(static_cast<size_t>(rowLen));
  for (auto _ : state) {
    for (int32_t y = 0; y < kHeight; ++y) std::memcpy(sink.data(), b->GetScanLine(y), sink.size());
    benchmark::DoNotOptimize(sink.data());
  }
  state.SetBytesProcessed(state.iterations() * rowLen * kHeight);
}

// 24 megapixels, 24 bits: Fill builds one row and copies it into every row.
void BM_Fill24(benchmark::State& state) {
  TIEBitmap b(6000, 4000, ie24RGB);
  b.Fill(0);  // the first touch of a new block costs page faults, not Fill
  for (auto _ : state) {
    b.Fill(0x00A0B0C0);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * b.RowLen() * b.Height());
}

void BM_Fill8(benchmark::State& state) {
  TIEBitmap b(6000, 4000, ie8g);
  b.Fill(0);
  for (auto _ : state) {
    b.Fill(200);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * b.RowLen() * b.Height());
}

// The same number of bytes moved by one memcpy.
void BM_Memcpy(benchmark::State& state) {
  const size_t n = static_cast<size_t>(18000) * 4000;
  std::vector<uint8_t> a(n, 1), c(n, 2);  // both touched already
  for (auto _ : state) {
    std::memcpy(c.data(), a.data(), n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(n));
}

// (megapixels: 2 with an alpha channel, 12 without)
void BM_PixelsHash(benchmark::State& state) {
  const bool style = state.range(0) == 2;
  TIEBitmap b(style ? 1600 : 4000, style ? 1250 : 3000, ie24RGB);
  for (int32_t y = 0; y < b.Height(); ++y) std::memset(b.GetScanLine(y), y & 255, static_cast<size_t>(b.Width()) * 3);
  if (style) b.AlphaChannel()->Fill(128);
  for (auto _ : state) benchmark::DoNotOptimize(IEPixelsHash(&b));
  const int64_t bytes = int64_t{b.Width()} * b.Height() * (style ? 4 : 3);
  state.SetBytesProcessed(state.iterations() * bytes);
}

}  // namespace

BENCHMARK(BM_PixelsHash)
    ->ArgsProduct({{2, 12}, {1, 0}})
    ->ArgNames({"MP", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RowWrite)->Arg(0)->Arg(1)->ArgName("file")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RowRead)->Arg(0)->Arg(1)->ArgName("file")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Fill24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fill8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
