// Decoding and encoding a 12-megapixel RGBA PNG side by side with libpng
// used directly in this process, on one thread, from and to memory.
//
// Encoding runs at equal settings on both sides (the arguments: zlib level
// and the row filters, none or every filter with the adaptive choice), and
// once more with each side's defaults (ours: level 5, no filter; libpng:
// level 6, adaptive filters), which write files of different sizes. Every
// encode case reports the size it wrote ("bytes"), so that a time is read
// beside what it bought. The decode input is the level 6, all-filters file
// (kept in /tmp for the next process, see DecodeInput).
#include <png.h>

#include <unistd.h>

#include <csetjmp>
#include <cstring>
#include <filesystem>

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

void Settings(TIOParamsVals& params, int Level = 6, bool AllFilters = true) {
  params.SetPNG_Compression(Level);
  params.SetPNG_Filter(AllFilters ? ioPNG_FILTER_ALL : ioPNG_FILTER_NONE);
}

PngFile& File() {
  static PngFile f = [] {
    PngFile p;
    p.photo = Photo(true);
    p.mask = std::make_unique<TIEMask>();
    // Our encoder takes the alpha as a mask: the photo's alpha channel, the
    // alpha libpng's side writes too (the photo's own CopyToTIEMask would give
    // its grey levels).
    p.photo->AlphaChannel()->CopyToTIEMask(p.mask.get());
    TIOParamsVals params;
    Settings(params);
    TMemoryStream s;
    TProgressRec progress;
    IEEncodePNG(&s, p.photo.get(), params, progress, p.mask.get());
    p.path = TempName(".png");
    WriteBytes(p.path, s.Memory(), s.Size());
    p.bytes = ReadBytes(p.path);
    RemoveAtExit(p.path);
    RemoveAtExit(p.path + ".v");
    return p;
  }();
  return f;
}

// The decode input, the file File() writes, kept in /tmp between benchmark
// processes (ie_bench_png_<size>.png) so that a decode-only process does not
// spend seconds making the picture and encoding it before it measures.
const std::vector<uint8_t>& DecodeInput() {
  static const std::vector<uint8_t> bytes = [] {
    const std::string path =
        "/tmp/ie_bench_png_" + std::to_string(kWidth) + "x" + std::to_string(kHeight) + ".png";
    std::vector<uint8_t> b;
    if (std::filesystem::exists(path)) b = ReadBytes(path);
    if (b.empty()) {
      b = File().bytes;
      const std::string temp = path + ".tmp" + std::to_string(::getpid());
      WriteBytes(temp, b.data(), static_cast<int64_t>(b.size()));
      std::rename(temp.c_str(), path.c_str());
    }
    return b;
  }();
  return bytes;
}

void BM_PngDecode_Ours(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = DecodeInput();
  TMemoryStream s;
  s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  // Argument kept: one bitmap for every pass, or a new one each pass. Static
  // on both sides: the kept target outlives the calls Google Benchmark makes
  // of this function, so that the warm-up faults it in.
  static TIEBitmap& kept = *new TIEBitmap;  // never destroyed: no order at exit
  for (auto _ : state) {
    TIEBitmap fresh;
    TIEBitmap& bmp = state.range(0) ? kept : fresh;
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

// One libpng decode of Bytes into Image (32-bit BGRA rows). Its own
// function, so that nothing of the caller lives across the setjmp.
void LibpngDecode(const std::vector<uint8_t>& Bytes, std::vector<uint8_t>& Image) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  MemReader r{Bytes.data(), Bytes.size(), 0};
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
    Image.resize(static_cast<size_t>(w) * h * 4);
    for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, Image.data() + static_cast<size_t>(y) * w * 4, nullptr);
    png_read_end(png, nullptr);
    benchmark::DoNotOptimize(Image.data());
  }
  png_destroy_read_struct(&png, &info, nullptr);
}

void BM_PngDecode_Libpng(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = DecodeInput();
  static std::vector<uint8_t> kept;
  for (auto _ : state) {
    std::vector<uint8_t> fresh;
    LibpngDecode(bytes, state.range(0) ? kept : fresh);
  }
}

// Arguments: zlib level (-1: our defaults) and filters (1: all, 0: none).
void BM_PngEncode_Ours(benchmark::State& state) {
  PngFile& f = File();
  int64_t bytes = 0;
  for (auto _ : state) {
    TIOParamsVals params;
    if (state.range(0) >= 0) Settings(params, static_cast<int>(state.range(0)), state.range(1) != 0);
    TMemoryStream s;
    // The room libpng's side reserves for its output, so both sides grow
    // their output alike.
    s.SetCapacity(static_cast<int64_t>(f.bytes.size()) * 2);
    TProgressRec progress;
    IEEncodePNG(&s, f.photo.get(), params, progress, f.mask.get());
    benchmark::DoNotOptimize(s.Memory());
    bytes = s.Size();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

// The peer writes the same pixels from the same places: each row made, in
// the timed loop as ours makes it, from the 24-bit bitmap's row and the
// alpha channel's (blue, green, red, alpha; libpng swaps to RGB order).
void BM_PngEncode_Libpng(benchmark::State& state) {
  PngFile& f = File();
  std::vector<uint8_t> row(static_cast<size_t>(kWidth) * 4);
  int64_t bytes = 0;
  for (auto _ : state) {
    std::vector<uint8_t> out;
    out.reserve(f.bytes.size() * 2);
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
      if (state.range(0) >= 0) {  // otherwise libpng's defaults
        png_set_compression_level(png, static_cast<int>(state.range(0)));
        png_set_filter(png, PNG_FILTER_TYPE_BASE, state.range(1) ? PNG_ALL_FILTERS : PNG_FILTER_NONE);
      }
      png_set_bgr(png);
      png_write_info(png, info);
      for (int32_t y = 0; y < kHeight; ++y) {
        const auto* px = static_cast<const uint8_t*>(f.photo->GetScanLine(y));
        const auto* a = static_cast<const uint8_t*>(f.photo->AlphaChannel()->GetScanLine(y));
        uint8_t* o = row.data();
        for (int32_t x = 0; x < kWidth; ++x, o += 4) {
          o[0] = px[x * 3];
          o[1] = px[x * 3 + 1];
          o[2] = px[x * 3 + 2];
          o[3] = a[x];
        }
        png_write_row(png, row.data());
      }
      png_write_end(png, info);
    }
    png_destroy_write_struct(&png, &info);
    benchmark::DoNotOptimize(out.data());
    bytes = static_cast<int64_t>(out.size());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

// Decode argument "kept": 0 a new target every pass on both sides (ours a
// new bitmap, libpng a new buffer), 1 one target kept on both sides. The
// encoders write into a new memory block every pass on both sides.
void DecodeArgs(benchmark::internal::Benchmark* b) {
  b->Arg(0)->Arg(1)->ArgName("kept")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
}
BENCHMARK(BM_PngDecode_Ours)->Apply(DecodeArgs);
BENCHMARK(BM_PngDecode_Libpng)->Apply(DecodeArgs);
void EncodeArgs(benchmark::internal::Benchmark* b) {
  b->Args({6, 1})->Args({6, 0})->Args({1, 1})->Args({-1, 0})->ArgNames({"level", "allfilters"});
  b->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
}
BENCHMARK(BM_PngEncode_Ours)->Apply(EncodeArgs);
BENCHMARK(BM_PngEncode_Libpng)->Apply(EncodeArgs);

}  // namespace
