// Decoding and encoding a 12-megapixel RGBA PNG (compression level 6, all
// filters), side by side with libpng used directly in this process, and with
// ImageMagick and vips as processes on the same file.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "bench/format_bench_p.h"
#include "imaging/formats/png/png.h"
#include "imaging/io/ioparams.h"
#include "imaging/model/iemask.h"

using namespace ie;
using namespace formatbench;

namespace {

struct PngFile {
  std::unique_ptr<TIEBitmap> photo;
  std::unique_ptr<TIEMask> mask;
  std::string path;
  std::vector<uint8_t> bytes;
};

void Settings(TIOParamsVals& params) {
  params.SetPNG_Compression(6);
  params.SetPNG_Filter(ioPNG_FILTER_ALL);
}

PngFile& File() {
  static PngFile f = [] {
    PngFile p;
    p.photo = Photo(true);
    p.mask = std::make_unique<TIEMask>();
    p.photo->CopyToTIEMask(p.mask.get());
    TIOParamsVals params;
    Settings(params);
    TMemoryStream s;
    TProgressRec progress;
    IEEncodePNG(&s, p.photo.get(), params, progress, p.mask.get());
    p.path = TempName(".png");
    WriteBytes(p.path, s.Memory(), s.Size());
    p.bytes = ReadBytes(p.path);
    std::atexit([] {
      std::remove(File().path.c_str());
      std::remove((File().path + ".v").c_str());
    });
    return p;
  }();
  return f;
}

void BM_PngDecode_Ours(benchmark::State& state) {
  PngFile& f = File();
  TMemoryStream s;
  s.WriteBuffer(f.bytes.data(), static_cast<int64_t>(f.bytes.size()));
  TIEBitmap bmp;  // reused, as in the JPEG benchmark
  for (auto _ : state) {
    s.SetPosition(0);
    TIOParamsVals params;
    TProgressRec progress;
    IEDecodePNG(&s, &bmp, params, progress, false);
    benchmark::DoNotOptimize(bmp.GetScanLine(0));
  }
}

struct MemReader {
  const uint8_t* data;
  size_t size, pos;
};

void BM_PngDecode_Libpng(benchmark::State& state) {
  PngFile& f = File();
  std::vector<uint8_t> image;
  for (auto _ : state) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    MemReader r{f.bytes.data(), f.bytes.size(), 0};
    png_set_read_fn(png, &r, [](png_structp p, png_bytep out, png_size_t n) {
      auto* m = static_cast<MemReader*>(png_get_io_ptr(p));
      if (m->pos + n > m->size) png_error(p, "short");
      std::memcpy(out, m->data + m->pos, n);
      m->pos += n;
    });
    if (setjmp(png_jmpbuf(png)) == 0) {
      png_read_info(png, info);
      png_set_bgr(png);
      png_read_update_info(png, info);
      const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
      image.resize(static_cast<size_t>(w) * h * 4);
      for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, image.data() + static_cast<size_t>(y) * w * 4, nullptr);
      png_read_end(png, nullptr);
      benchmark::DoNotOptimize(image.data());
    }
    png_destroy_read_struct(&png, &info, nullptr);
  }
}

void BM_PngDecode_ImageMagick(benchmark::State& state) {
  TimeCommand(state, "convert " + File().path + " -depth 8 rgba:/dev/null");
}

void BM_PngDecode_Vips(benchmark::State& state) {
  TimeCommand(state, "vips copy " + File().path + " " + File().path + ".v");
}

void BM_PngEncode_Ours(benchmark::State& state) {
  PngFile& f = File();
  for (auto _ : state) {
    TIOParamsVals params;
    Settings(params);
    TMemoryStream s;
    TProgressRec progress;
    IEEncodePNG(&s, f.photo.get(), params, progress, f.mask.get());
    benchmark::DoNotOptimize(s.Memory());
  }
}

void BM_PngEncode_Libpng(benchmark::State& state) {
  PngFile& f = File();
  std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
  for (int32_t y = 0; y < kHeight; ++y) {
    const auto* px = static_cast<const uint8_t*>(f.photo->GetScanLine(y));
    const auto* a = static_cast<const uint8_t*>(f.photo->AlphaChannel()->GetScanLine(y));
    for (int32_t x = 0; x < kWidth; ++x) {
      uint8_t* o = &rgba[(static_cast<size_t>(y) * kWidth + x) * 4];
      o[0] = px[x * 3], o[1] = px[x * 3 + 1], o[2] = px[x * 3 + 2], o[3] = a[x];
    }
  }
  for (auto _ : state) {
    std::vector<uint8_t> out;
    out.reserve(f.bytes.size() + 1024);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep d, png_size_t n) {
          auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
          v->insert(v->end(), d, d + n);
        },
        nullptr);
    if (setjmp(png_jmpbuf(png)) == 0) {
      png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                   PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
      png_set_compression_level(png, 6);
      png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
      png_set_bgr(png);
      png_write_info(png, info);
      for (int32_t y = 0; y < kHeight; ++y) png_write_row(png, rgba.data() + static_cast<size_t>(y) * kWidth * 4);
      png_write_end(png, info);
    }
    png_destroy_write_struct(&png, &info);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_PngEncode_ImageMagick(benchmark::State& state) {
  TimeCommand(state, "convert " + File().path + " -define png:compression-level=6 " + File().path + ".im.png");
}

void BM_PngEncode_Vips(benchmark::State& state) {
  // The vips file written by the decode case: encoding from raw pixels.
  const std::string v = File().path + ".v";
  if (std::system(("vips copy " + File().path + " " + v).c_str()) != 0) return state.SkipWithError("vips");
  TimeCommand(state, "vips copy " + v + " " + File().path + ".vips.png[compression=6]");
}

BENCHMARK(BM_PngDecode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDecode_Libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDecode_ImageMagick)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDecode_Vips)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngEncode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngEncode_Libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngEncode_ImageMagick)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngEncode_Vips)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
