// The parameters record's stored form (what the thumbnail grid's snapshot
// does per image: the TIFF metadata block included) and the TIFF editor's
// load and write of a multi-page file held in memory.
#include <benchmark/benchmark.h>

#include "imaging/formats/registry.h"
#include "imaging/formats/tiff/tiffwrite.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/iounit.h"
#include "imaging/io/tiffhandler.h"
#include "imaging/model/iebitmap.h"

using namespace ie;

namespace {

// Each benchmark keeps its own function-local static of this type, so setup runs on that
// benchmark's first call, before its timed loop, and again if the other benchmark also runs.
struct Started {
  Started() {
    IEInitializeRedarAzIO();
    IERegisterFormatCodecs();
  }
};

void FillRecord(TIOParamsVals& p) {
  p.SetWidth(4000);
  p.SetHeight(3000);
  p.SetEXIF_Make("Maker");
  p.SetEXIF_Model("Model 1");
  p.SetEXIF_FNumber(2.8);
  p.SetEXIF_ExposureTime(0.004);
  p.SetTIFF_ImageDescription("A customer's photograph");
}

void BM_ParamsSaveLoad(benchmark::State& state) {
  static Started started;
  TIOParamsVals p;
  FillRecord(p);
  for (auto _ : state) {
    TMemoryStream s;
    p.SaveToStream(&s);
    // Writing moved the position past the record, so it goes back to the start before the load.
    s.SetPosition(0);
    TIOParamsVals q;
    q.LoadFromStream(&s);
    benchmark::DoNotOptimize(q.Width());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParamsSaveLoad);

void BM_TIFFEditorLoadWrite(benchmark::State& state) {
  static Started started;
  const int pages = static_cast<int>(state.range(0));
  TMemoryStream file;
  TIEBitmap image;
  image.Allocate(512, 512, ie24RGB);
  image.Fill(0x336699);
  TProgressRec progress;
  // Builds the input outside the timing. Page 0 is encoded with the flag false because the stream
  // is still empty; pages 1 to 19 of the 20-page case pass true with their own index.
  for (int i = 0; i < pages; ++i) {
    TIOParamsVals p;
    p.SetImageIndex(i);
    file.SetPosition(0);
    IEEncodeTIFF(&file, i > 0, &image, p, progress);
  }
  for (auto _ : state) {
    file.SetPosition(0);
    TIETIFFHandler h(&file);
    TMemoryStream out;
    h.WriteStream(&out);
    benchmark::DoNotOptimize(out.Size());
  }
  // Throughput counts the input file's size once per pass, not the bytes written to out.
  state.SetBytesProcessed(state.iterations() * file.Size());
}
BENCHMARK(BM_TIFFEditorLoadWrite)->Arg(1)->Arg(20);

}  // namespace

BENCHMARK_MAIN();
