// TIFF decoding side by side with libtiff on the same files: a 12-megapixel
// RGB photo-like page compressed with LZW (predictor 2) and with Deflate,
// and an A4 page at 300 dpi in Group 4. Both sides decode every strip of
// the page from memory-resident data (libtiff reads its file, which the page
// cache holds); ours also converts the rows into the bitmap.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "imaging/formats/tiff/tiffread.h"
#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/iemask.h"

using namespace ie;

namespace {

// Writes a page with libtiff and returns the file's path.
std::string MakeFile(const char* name, int width, int height, int spp, int bps, int compression, int predictor) {
  std::string path = std::string("/tmp/bench_tiff_") + name + ".tif";
  TIFF* t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bps);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, spp == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  if (predictor > 1) TIFFSetField(t, TIFFTAG_PREDICTOR, predictor);
  int rps = spp == 3 ? 16 : height;
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rps);
  tmsize_t rowBytes = (static_cast<tmsize_t>(width) * spp * bps + 7) / 8;
  std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
  uint32_t noise = 1;
  for (int y = 0; y < height; ++y) {
    if (spp == 3) {
      for (int x = 0; x < width; ++x) {
        noise = noise * 1103515245u + 12345u;
        int n = static_cast<int>((noise >> 16) & 7);
        row[3 * x] = static_cast<uint8_t>(128 + 100 * std::sin(x * 0.003 + y * 0.001) + n);
        row[3 * x + 1] = static_cast<uint8_t>((x + y) / 30 + n);
        row[3 * x + 2] = static_cast<uint8_t>(200 - y / 20 + n);
      }
    } else {
      // Lines of "text": short black runs on white rows.
      std::fill(row.begin(), row.end(), 0);
      if ((y / 40) % 2 == 0 && y % 40 < 28)
        for (int x = 100; x < width - 100; ++x) {
          noise = noise * 1103515245u + 12345u;
          if (((x / 7) + (noise >> 28)) % 3 == 0) row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    }
    TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0);
  }
  TIFFClose(t);
  return path;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> d;
  FILE* f = std::fopen(path.c_str(), "rb");
  for (int c; (c = std::fgetc(f)) != EOF;) d.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return d;
}

const std::string& File(int which) {
  static const std::string files[3] = {MakeFile("lzw", 4000, 3000, 3, 8, COMPRESSION_LZW, 2),
                                       MakeFile("zip", 4000, 3000, 3, 8, COMPRESSION_ADOBE_DEFLATE, 2),
                                       MakeFile("g4", 2480, 3508, 1, 1, COMPRESSION_CCITTFAX4, 1)};
  return files[which];
}

void Ours(benchmark::State& state) {
  static const bool installed = (IEInstallTIFFCodec(), true);
  (void)installed;
  std::vector<uint8_t> data = ReadAll(File(static_cast<int>(state.range(0))));
  plat::TMemoryStream s;
  s.Write(data.data(), static_cast<int64_t>(data.size()));
  for (auto _ : state) {
    s.SetPosition(0);
    TIEBitmap bitmap;
    TIOParamsVals params;
    std::unique_ptr<TIEMask> mask;
    TProgressRec progress;
    int32_t pages = 0;
    IEDecodeTIFF(&bitmap, &s, pages, &params, progress, false, mask, true, false, false, false);
    benchmark::DoNotOptimize(bitmap.ScanLine(0));
  }
}

void Libtiff(benchmark::State& state) {
  const std::string& path = File(static_cast<int>(state.range(0)));
  TIFFSetWarningHandler(nullptr);
  for (auto _ : state) {
    TIFF* t = TIFFOpen(path.c_str(), "r");
    tmsize_t size = TIFFStripSize(t);
    std::vector<uint8_t> buf(static_cast<size_t>(size));
    for (tstrip_t s = 0; s < TIFFNumberOfStrips(t); ++s) TIFFReadEncodedStrip(t, s, buf.data(), size);
    benchmark::DoNotOptimize(buf.data());
    TIFFClose(t);
  }
}

}  // namespace

BENCHMARK(Ours)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->ArgName("lzw0_zip1_g4_2");
BENCHMARK(Libtiff)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->ArgName("lzw0_zip1_g4_2");
