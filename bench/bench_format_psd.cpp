// Reading the merged image of a 12-megapixel PSD with three full-size layers
// (PackBits, as writers store it) into 24-bit pixels, beside ImageMagick's
// reader used in-process (the first scene only, which skips the layers as
// ours does, on one thread, exported as 8-bit BGR). Both read from memory.
// ImageMagick builds a new image (its pixel cache) on every pass and exports
// its 8-bit pixels into one buffer kept from pass to pass. Ours, argument
// "kept": 0 reads into a new bitmap every pass, 1 into the same bitmap
// (whose block the reader keeps); the scripts run the peer's process with
// the C heap told to keep freed pages for the second rule, warm both sides
// before the timing and give them several passes.
#include <magick/MagickCore.h>

#include <cstring>

#include "bench/format_bench_p.h"
#include "imaging/formats/psd/psd.h"
#include "imaging/io/ioparams.h"

using namespace ie;
using namespace formatbench;

namespace {

// Layers: 3, or 0 (to show that the readers skip the layers' data).
const std::vector<uint8_t>& File(int Layers) {
  static std::vector<uint8_t> files[4];
  std::vector<uint8_t>& bytes = files[Layers];
  if (bytes.empty()) bytes = [Layers] {
    auto photo = Photo(false);
    std::vector<TIEPSDLayer> layers(static_cast<size_t>(Layers));
    for (size_t i = 0; i < layers.size(); ++i) {
      layers[i].Bitmap->Assign(photo.get());
      layers[i].Name = "layer " + std::to_string(i + 1);
    }
    TIOParamsVals params;
    TProgressRec progress;
    TMemoryStream s;
    IEEncodePSD(&s, params, progress, photo.get(), &layers);
    const auto* p = static_cast<const uint8_t*>(s.Memory());
    return std::vector<uint8_t>(p, p + s.Size());
  }();
  return bytes;
}

void BM_PSDDecode_Ours(benchmark::State& state) {
  const std::vector<uint8_t>& f = File(static_cast<int>(state.range(0)));
  TMemoryStream s;
  s.WriteBuffer(f.data(), static_cast<int64_t>(f.size()));
  TIEBitmap kept;
  for (auto _ : state) {
    TIEBitmap fresh;
    TIEBitmap& bmp = state.range(1) ? kept : fresh;
    s.SetPosition(0);
    TIOParamsVals params;
    std::atomic<bool> abort{false};
    TProgressRec progress;
    progress.Aborting = &abort;
    IEDecodePSD(&s, &bmp, params, progress, false, nullptr);
    if (abort || bmp.Width() != kWidth) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(bmp.GetScanLine(0));
  }
}

void BM_PSDDecode_ImageMagick(benchmark::State& state) {
  const std::vector<uint8_t>& f = File(static_cast<int>(state.range(0)));
  static const bool started = [] {
    MagickCoreGenesis(nullptr, MagickFalse);
    SetMagickResourceLimit(ThreadResource, 1);
    return true;
  }();
  benchmark::DoNotOptimize(started);
  ImageInfo* info = AcquireImageInfo();
  std::snprintf(info->magick, sizeof info->magick, "PSD");
  info->scene = 0;
  info->number_scenes = 1;
  ExceptionInfo* exception = AcquireExceptionInfo();
  std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 3);
  for (auto _ : state) {
    Image* image = BlobToImage(info, f.data(), f.size(), exception);
    if (image == nullptr || image->columns != size_t(kWidth) ||
        ExportImagePixels(image, 0, 0, image->columns, image->rows, "BGR", CharPixel, pixels.data(), exception) ==
            MagickFalse)
      state.SkipWithError("peer decode failed");
    if (image != nullptr) DestroyImage(image);
    benchmark::DoNotOptimize(pixels.data());
  }
  // The same pixels as ours, checked outside the timing.
  TMemoryStream s;
  s.WriteBuffer(f.data(), static_cast<int64_t>(f.size()));
  s.SetPosition(0);
  TIEBitmap ours;
  TIOParamsVals params;
  TProgressRec progress;
  IEDecodePSD(&s, &ours, params, progress, false, nullptr);
  for (int32_t y = 0; y < kHeight && ours.Width() == kWidth; ++y)
    if (std::memcmp(ours.GetScanLine(y), pixels.data() + size_t(y) * kWidth * 3, size_t(kWidth) * 3) != 0)
      return state.SkipWithError("the peer's pixels differ from ours");
  DestroyExceptionInfo(exception);
  DestroyImageInfo(info);
}

BENCHMARK(BM_PSDDecode_Ours)
    ->ArgsProduct({{3, 0}, {0, 1}})
    ->ArgNames({"layers", "kept"})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_PSDDecode_ImageMagick)
    ->Arg(3)
    ->Arg(0)
    ->ArgName("layers")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace
