// Decoding a 12-megapixel quality-90 JPEG into a TIEBitmap, full size and at
// 1/8, side by side with libjpeg-turbo used directly (djpeg's own decode
// loop, in this process) and with the djpeg tool on the same file.
// Argument "kept": 0 makes a new target every pass on both sides (ours a new
// bitmap, the peer a new buffer), 1 keeps one target from pass to pass on
// both sides (the scripts also run the peer's process with the C heap told
// to keep freed pages then). The scripts warm both sides with passes before
// the timing (--benchmark_min_warmup_time) and give them enough passes; the
// whole process's processor time is reported beside the wall time.
// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include "bench/format_bench_p.h"
#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/io/ioparams.h"

using namespace ie;
using namespace formatbench;

namespace {

struct JpegFile {
  std::string path;
  std::vector<uint8_t> bytes;
};

const JpegFile& File() {
  static const JpegFile f = [] {
    auto photo = Photo(false);
    TIOParamsVals params;
    params.SetJPEG_Quality(90);
    TMemoryStream s;
    TProgressRec progress;
    IEEncodeJpeg(&s, photo.get(), params, progress);
    JpegFile j;
    j.path = TempName(".jpg");
    WriteBytes(j.path, s.Memory(), s.Size());
    j.bytes = ReadBytes(j.path);
    RemoveAtExit(j.path);
    return j;
  }();
  return f;
}

void BM_JpegDecode_Ours(benchmark::State& state) {
  const JpegFile& f = File();
  TMemoryStream s;
  s.WriteBuffer(f.bytes.data(), static_cast<int64_t>(f.bytes.size()));
  const bool eighth = state.range(0) == 8;
  // One bitmap for every pass (as a view reloading its image), or a new one.
  // Static on both sides: the kept target outlives the calls Google Benchmark
  // makes of this function, so that the warm-up faults it in.
  static TIEBitmap& kept = *new TIEBitmap;  // never destroyed: no order at exit
  for (auto _ : state) {
    TIEBitmap fresh;
    TIEBitmap& bmp = state.range(1) ? kept : fresh;
    s.SetPosition(0);
    TIOParamsVals params;
    params.SetJPEG_Scale(eighth ? ioJPEG_EIGHTH : ioJPEG_FULLSIZE);
    TProgressRec progress;
    IEDecodeJpeg(&s, nullptr, &bmp, params, progress, false, false, true, false, true, true, -1, false);
    benchmark::DoNotOptimize(bmp.GetScanLine(0));
  }
}

void BM_JpegDecode_Libjpeg(benchmark::State& state) {
  const JpegFile& f = File();
  static std::vector<uint8_t> kept;
  for (auto _ : state) {
    std::vector<uint8_t> fresh;
    std::vector<uint8_t>& image = state.range(1) ? kept : fresh;
    jpeg_decompress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, f.bytes.data(), static_cast<unsigned long>(f.bytes.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGR;
    info.scale_num = 1;
    info.scale_denom = static_cast<unsigned>(state.range(0));
    jpeg_start_decompress(&info);
    image.resize(static_cast<size_t>(info.output_width) * 3 * info.output_height);
    while (info.output_scanline < info.output_height) {
      JSAMPROW row = image.data() + static_cast<size_t>(info.output_scanline) * info.output_width * 3;
      jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    benchmark::DoNotOptimize(image.data());
  }
}

void BM_JpegDecode_DjpegTool(benchmark::State& state) {
  const std::string scale = state.range(0) == 8 ? " -scale 1/8" : "";
  TimeCommand(state, "djpeg -dct int" + scale + " -outfile /dev/null " + File().path);
}

void Args(benchmark::internal::Benchmark* b) {
  b->ArgsProduct({{1, 8}, {0, 1}})->ArgNames({"scale", "kept"})->Unit(benchmark::kMillisecond);
  b->MeasureProcessCPUTime()->UseRealTime();
}
BENCHMARK(BM_JpegDecode_Ours)->Apply(Args);
BENCHMARK(BM_JpegDecode_Libjpeg)->Apply(Args);
BENCHMARK(BM_JpegDecode_DjpegTool)->Arg(1)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
