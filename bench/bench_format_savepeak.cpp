// The memory a save takes: a 12-megapixel 24-bit picture (36 MB) saved to a
// file as TIFF (uncompressed, the default), PNG and JPEG through the I/O
// component (SaveToFile, a new file through a temporary one), beside the
// peer libraries writing the same rows into a file as they encode (libtiff,
// libpng, libjpeg-turbo; each row turned from the bitmap's blue, green, red
// into red, green, blue, as ours turns it).
//
// Counters: "extra_mb", the most the process's resident memory rose above
// what it held when the save began (the C heap trimmed first), read every
// 0.2 ms by a thread while the save runs (the kernel's own peak is not
// raised by memory freed before it is read); "peak_x_picture", the
// picture's bytes and that rise over the picture's bytes: 1.0 is a save
// that takes no memory beside the picture. Arguments: format (0 TIFF, 1
// PNG, 2 JPEG). Times are wall time; the memory is the point.
// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <malloc.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csetjmp>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/format_bench_p.h"
#include "bench/iostart_p.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/bitmapaccess.h"

using namespace ie;
using namespace formatbench;

namespace {

void Start() { benchio::StartIO("bench_format_savepeak"); }

TIEBitmap& Picture() {
  static TIEBitmap* p = Photo(false).release();
  return *p;
}

std::string Folder() {
  static const std::string f = [] {
    const std::string name = TempName(".d");
    std::remove(name.c_str());
    std::filesystem::create_directory(name);
    RemoveAtExit(name);
    return name;
  }();
  return f;
}

// The process's resident memory, in bytes.
int64_t Resident() {
  static const int64_t page = ::sysconf(_SC_PAGESIZE);
  FILE* f = std::fopen("/proc/self/statm", "r");
  long long size = 0, resident = 0;
  if (f) {
    if (std::fscanf(f, "%lld %lld", &size, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * page;
}

// The most Run raised the resident memory, sampled while it runs.
template <class F>
int64_t PeakRise(F Run, bool& Ok) {
  malloc_trim(0);
  const int64_t before = Resident();
  std::atomic<bool> done{false};
  std::atomic<int64_t> peak{before};
  std::thread sampler([&] {
    while (!done.load()) {
      const int64_t r = Resident();
      if (r > peak.load()) peak.store(r);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  Ok = Run();
  const int64_t after = Resident();
  done.store(true);
  sampler.join();
  return std::max(peak.load(), after) - before;
}

const char* kExt[] = {".tif", ".png", ".jpg"};

// The peers: the picture's rows, turned to red, green, blue, into a file.
bool TiffSave(const std::string& Path, TIEBitmap& B) {
  TIFF* t = TIFFOpen(Path.c_str(), "w");
  if (!t) return false;
  const int32_t w = B.Width(), h = B.Height();
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  bool ok = true;
  for (int32_t y = 0; y < h && ok; ++y) {
    const auto* p = static_cast<const uint8_t*>(B.GetScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      row[3 * x] = p[3 * x + 2];
      row[3 * x + 1] = p[3 * x + 1];
      row[3 * x + 2] = p[3 * x];
    }
    ok = TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0) == 1;
  }
  TIFFClose(t);
  return ok;
}

bool PngSave(const std::string& Path, TIEBitmap& B) {
  FILE* f = std::fopen(Path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  const int32_t w = B.Width(), h = B.Height();
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  bool ok = false;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Ours' defaults: level 5, no filter.
    png_set_compression_level(png, 5);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    for (int32_t y = 0; y < h; ++y) {
      const auto* p = static_cast<const uint8_t*>(B.GetScanLine(y));
      for (int32_t x = 0; x < w; ++x) {
        row[3 * x] = p[3 * x + 2];
        row[3 * x + 1] = p[3 * x + 1];
        row[3 * x + 2] = p[3 * x];
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, info);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0 && ok;
}

bool JpegSave(const std::string& Path, TIEBitmap& B) {
  FILE* f = std::fopen(Path.c_str(), "wb");
  if (!f) return false;
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = static_cast<JDIMENSION>(B.Width());
  c.image_height = static_cast<JDIMENSION>(B.Height());
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 80, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(B.Width()) * 3);
  while (c.next_scanline < c.image_height) {
    const auto* p = static_cast<const uint8_t*>(B.GetScanLine(static_cast<int32_t>(c.next_scanline)));
    for (int32_t x = 0; x < B.Width(); ++x) {
      row[3 * x] = p[3 * x + 2];
      row[3 * x + 1] = p[3 * x + 1];
      row[3 * x + 2] = p[3 * x];
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return std::fclose(f) == 0;
}

template <class Save>
void TimeSave(benchmark::State& state, Save SaveIt) {
  Start();
  TIEBitmap& picture = Picture();
  const double pictureBytes = static_cast<double>(picture.RowLen()) * picture.Height();
  const std::string path = Folder() + "/saved" + kExt[state.range(0)];
  int64_t extra = 0;
  for (auto _ : state) {
    std::filesystem::remove(path);
    bool ok = false;
    extra = std::max(extra, PeakRise([&] { return SaveIt(path, picture); }, ok));
    if (!ok) return state.SkipWithError("the save failed");
  }
  std::filesystem::remove(path);
  state.counters["extra_mb"] = static_cast<double>(extra) / 1048576;
  state.counters["peak_x_picture"] = (pictureBytes + static_cast<double>(extra)) / pictureBytes;
}

void BM_SavePeak_Ours(benchmark::State& state) {
  static const int32_t kTypes[] = {ioTIFF, ioPNG, ioJPEG};
  TimeSave(state, [&](const std::string& Path, TIEBitmap& B) {
    auto io = TRedarAzIO::CreateFromBitmap(&B);
    io->SaveToFile(Path, kTypes[state.range(0)]);
    return !io->Aborting();
  });
}

void BM_SavePeak_Peer(benchmark::State& state) {
  TimeSave(state, [&](const std::string& Path, TIEBitmap& B) {
    AccessScope read(&B, TIEDataAccess{iedRead});
    switch (state.range(0)) {
      case 0: return TiffSave(Path, B);
      case 1: return PngSave(Path, B);
      default: return JpegSave(Path, B);
    }
  });
}

void Args(benchmark::internal::Benchmark* b) {
  b->DenseRange(0, 2)->ArgName("format")->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_SavePeak_Ours)->Apply(Args);
BENCHMARK(BM_SavePeak_Peer)->Apply(Args);

}  // namespace
