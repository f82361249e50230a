// Saving the result: a photo (IE_SAVE_INPUT, read once before the timing)
// saved to a file through the I/O component (SaveToFile, a new file through
// a temporary one) at stated settings, as tools/bench_save_peers.sh times
// Pillow and libvips saving the same pixels at the same settings. The last
// save of each row stays in IE_SAVE_DIR as ours_<row>.<ext>, where the
// script compares it with the peers' files.
// Rows (argument): 0 JPEG quality 80, 4:2:0, baseline, standard Huffman
// tables; 1 PNG level 5, no row filter (ours' default); 2 PNG level 5, a
// filter chosen per row; 3 PNG level 1, no row filter; 4 PNG level 9, a
// filter chosen per row.
// Times are wall time with the whole process's processor time beside them.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench/iostart_p.h"
#include "imaging/io/redarazio.h"

using namespace ie;

namespace {

std::string Env(const char* Name, const char* Default) {
  const char* v = std::getenv(Name);
  return v != nullptr && *v != '\0' ? v : Default;
}

TIEBitmap* Input() {
  static TIEBitmap* b = [] {
    auto* p = new TIEBitmap();
    auto io = TRedarAzIO::CreateFromBitmap(p);
    io->LoadFromFile(Env("IE_SAVE_INPUT", "/tmp/save_input.ppm"));
    return io->Aborting() ? nullptr : p;
  }();
  return b;
}

void BM_SaveResult(benchmark::State& state) {
  benchio::StartIO("bench_format_save");
  TIEBitmap* picture = Input();
  if (picture == nullptr || picture->Width() == 0) return state.SkipWithError("no IE_SAVE_INPUT picture");
  const int64_t row = state.range(0);
  const std::string path = Env("IE_SAVE_DIR", "/tmp") + "/ours_" + std::to_string(row) + (row == 0 ? ".jpg" : ".png");
  auto io = TRedarAzIO::CreateFromBitmap(picture);
  TIOParamsVals& p = io->Params();
  p.SetJPEG_Quality(80);
  p.SetJPEG_CromaSubsampling(ioJPEG_HIGH);
  p.SetJPEG_OptimalHuffman(false);
  p.SetJPEG_Progressive(false);
  p.SetPNG_Compression(row == 3 ? 1 : row == 4 ? 9 : 5);
  p.SetPNG_Filter(row == 2 || row == 4 ? ioPNG_FILTER_ALL : ioPNG_FILTER_NONE);
  for (auto _ : state) {
    io->SaveToFile(path, row == 0 ? ioJPEG : ioPNG);
    if (io->Aborting()) return state.SkipWithError("the save failed");
  }
}
BENCHMARK(BM_SaveResult)->DenseRange(0, 4)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
