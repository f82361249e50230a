// TIFF decoding side by side with libtiff in this process on the same files:
// a 12-megapixel RGB photo-like page compressed with LZW (predictor 2) and
// with Deflate (predictor 2), and an A4 page at 300 dpi in Group 4.
//
// Both sides produce the whole picture in memory from memory-resident data:
// ours decodes the file from a memory stream into a bitmap kept from one
// iteration to the next; libtiff reads the file (which the page cache holds)
// and decodes every strip into its place in a page buffer kept likewise
// ("whole" below). libtiff's older figures decoded every strip into one
// strip-sized buffer that stays in the cache ("strip"), which flatters it a
// little; that variant is kept for comparison with them.
//
// For Deflate, zlib's inflate alone over the same strips into the page buffer
// (no predictor, no conversion), with and without its checksum, and our own
// inflate alone likewise, show how much of a decode is the inflate library:
// libtiff may inflate with a faster library than zlib.
//
// The cases of one file are registered next to each other, so a run goes
// ours, libtiff, ours, libtiff...; tools/bench_tiff_peers.sh repeats whole
// runs in rounds and can count instructions with callgrind (the timed work of
// each side is one named function for its --toggle-collect).
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/format_bench_p.h"
#include "imaging/formats/inflate.h"
#include "imaging/formats/tiff/tiffread.h"
#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/iemask.h"

using namespace ie;

namespace {

enum TCase { kLZW, kDeflate, kG4 };

// Writes a page with libtiff and returns the file's path (a name of this
// process's own, removed at exit, so that runs at the same time keep apart).
std::string MakeFile(int width, int height, int spp, int bps, int compression, int predictor) {
  static std::vector<std::string> made;
  std::string path = formatbench::TempName(".tif");
  if (made.empty())
    std::atexit([] {
      for (const std::string& p : made) std::remove(p.c_str());
    });
  made.push_back(path);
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
          if (((x / 7) + (noise >> 28)) % 3 == 0)
            row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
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

// Each file is made when a case first needs it, so that a filtered run (as
// under callgrind) makes only its own.
const std::string& File(int which) {
  switch (which) {
    case kLZW: {
      static const std::string lzw = MakeFile(4000, 3000, 3, 8, COMPRESSION_LZW, 2);
      return lzw;
    }
    case kDeflate: {
      static const std::string zip = MakeFile(4000, 3000, 3, 8, COMPRESSION_ADOBE_DEFLATE, 2);
      return zip;
    }
    default: {
      static const std::string g4 = MakeFile(2480, 3508, 1, 1, COMPRESSION_CCITTFAX4, 1);
      return g4;
    }
  }
}

// The timed work of each side, kept out of line for callgrind.

[[gnu::noinline]] void DecodeWithOurs(plat::TMemoryStream& Stream, TIEBitmap& Bitmap) {
  Stream.SetPosition(0);
  TIOParamsVals params;
  std::unique_ptr<TIEMask> mask;
  TProgressRec progress;
  int32_t pages = 0;
  IEDecodeTIFF(&Bitmap, &Stream, pages, &params, progress, false, mask, true, false, false, false);
}

// Every strip at its place in Page, or (Whole false) all into its start.
[[gnu::noinline]] void DecodeWithLibtiff(const std::string& Path, std::vector<uint8_t>& Page, bool Whole) {
  TIFF* t = TIFFOpen(Path.c_str(), "r");
  const tmsize_t size = TIFFStripSize(t);
  uint8_t* at = Page.data();
  for (tstrip_t s = 0; s < TIFFNumberOfStrips(t); ++s) {
    const tmsize_t got = TIFFReadEncodedStrip(t, s, at, size);
    if (Whole && got > 0) at += got;
  }
  TIFFClose(t);
}

struct TStrip {
  const uint8_t* Data;
  size_t Size;
};

// Returns the bytes inflated. Check false: zlib neither sums nor checks the
// data (as our decoder asks it for strips that fill their rows).
[[gnu::noinline]] size_t InflateWithZlib(const std::vector<TStrip>& Strips, std::vector<uint8_t>& Page,
                                         size_t StripBytes, bool Check) {
  uint8_t* at = Page.data();
  for (const TStrip& s : Strips) {
    z_stream z{};
    inflateInit(&z);
    if (!Check) inflateValidate(&z, 0);
    z.next_in = const_cast<uint8_t*>(s.Data);
    z.avail_in = static_cast<uInt>(s.Size);
    z.next_out = at;
    z.avail_out = static_cast<uInt>(StripBytes);
    inflate(&z, Z_FINISH);
    at += z.total_out;
    inflateEnd(&z);
  }
  return static_cast<size_t>(at - Page.data());
}

// Returns the bytes inflated (the checksum is not compared, as for strips
// that fill their rows).
[[gnu::noinline]] size_t InflateWithOurs(const std::vector<TStrip>& Strips, std::vector<uint8_t>& Page,
                                         size_t StripBytes, TIEInflater& Inflater) {
  uint8_t* at = Page.data();
  for (const TStrip& s : Strips) at += Inflater.Inflate(s.Data, s.Size, at, StripBytes, iiwZlib).OutUsed;
  return static_cast<size_t>(at - Page.data());
}

size_t PageBytes(const std::string& Path) {
  TIFF* t = TIFFOpen(Path.c_str(), "r");
  const size_t bytes = static_cast<size_t>(TIFFStripSize(t)) * TIFFNumberOfStrips(t);
  TIFFClose(t);
  return bytes;
}

void Ours(benchmark::State& state) {
  static const bool installed = (IEInstallTIFFCodec(), true);
  (void)installed;
  std::vector<uint8_t> data = ReadAll(File(static_cast<int>(state.range(0))));
  plat::TMemoryStream s;
  s.Write(data.data(), static_cast<int64_t>(data.size()));
  TIEBitmap bitmap;
  for (auto _ : state) {
    DecodeWithOurs(s, bitmap);
    benchmark::DoNotOptimize(bitmap.ScanLine(0));
  }
  if (bitmap.Height() != (state.range(0) == kG4 ? 3508 : 3000)) state.SkipWithError("the page did not decode");
}

void Libtiff(benchmark::State& state) {
  const std::string& path = File(static_cast<int>(state.range(0)));
  const bool whole = state.range(1) != 0;
  TIFFSetWarningHandler(nullptr);
  std::vector<uint8_t> page(PageBytes(path));
  for (auto _ : state) {
    DecodeWithLibtiff(path, page, whole);
    benchmark::DoNotOptimize(page.data());
  }
}

// The Deflate file's bytes and where its strips are in them.
struct TDeflateStrips {
  std::vector<uint8_t> Data;
  std::vector<TStrip> Strips;
  size_t StripBytes = 0;
  TDeflateStrips() {
    const std::string& path = File(kDeflate);
    Data = ReadAll(path);
    TIFF* t = TIFFOpen(path.c_str(), "r");
    StripBytes = static_cast<size_t>(TIFFStripSize(t));
    uint64_t *offsets = nullptr, *counts = nullptr;
    TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets);
    TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts);
    for (tstrip_t s = 0; s < TIFFNumberOfStrips(t); ++s)
      Strips.push_back({Data.data() + offsets[s], static_cast<size_t>(counts[s])});
    TIFFClose(t);
  }
};

// Inflates every strip with Inflate (strips, page, strip bytes) per
// iteration.
template <typename F>
void InflateOnly(benchmark::State& state, F Inflate) {
  const TDeflateStrips d;
  std::vector<uint8_t> page(d.StripBytes * d.Strips.size());
  for (auto _ : state) {
    if (Inflate(d.Strips, page, d.StripBytes) != 4000 * 3000 * 3) {
      state.SkipWithError("the strips did not inflate to the whole page");
      break;
    }
    benchmark::DoNotOptimize(page.data());
  }
}

void ZlibInflateOnly(benchmark::State& state) {
  const bool check = state.range(0) != 0;
  InflateOnly(state, [&](const std::vector<TStrip>& Strips, std::vector<uint8_t>& Page, size_t StripBytes) {
    return InflateWithZlib(Strips, Page, StripBytes, check);
  });
}

void OursInflateOnly(benchmark::State& state) {
  TIEInflater inflater;
  InflateOnly(state, [&](const std::vector<TStrip>& Strips, std::vector<uint8_t>& Page, size_t StripBytes) {
    return InflateWithOurs(Strips, Page, StripBytes, inflater);
  });
}

}  // namespace

BENCHMARK(Ours)->Arg(kLZW)->Unit(benchmark::kMillisecond)->ArgName("lzw");
BENCHMARK(Libtiff)->Args({kLZW, 1})->Args({kLZW, 0})->Unit(benchmark::kMillisecond)->ArgNames({"lzw", "whole"});
BENCHMARK(Ours)->Arg(kDeflate)->Unit(benchmark::kMillisecond)->ArgName("zip");
BENCHMARK(Libtiff)->Args({kDeflate, 1})->Args({kDeflate, 0})->Unit(benchmark::kMillisecond)->ArgNames({"zip", "whole"});
BENCHMARK(ZlibInflateOnly)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->ArgName("checksum");
BENCHMARK(OursInflateOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours)->Arg(kG4)->Unit(benchmark::kMillisecond)->ArgName("g4");
BENCHMARK(Libtiff)->Args({kG4, 1})->Args({kG4, 0})->Unit(benchmark::kMillisecond)->ArgNames({"g4", "whole"});
