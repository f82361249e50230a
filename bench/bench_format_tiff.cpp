// TIFF decoding side by side with libtiff in this process on the same files:
// a 12-megapixel RGB photograph (the sample portrait, upscaled to 4000 x
// 3000) compressed with LZW (predictor 2) in strips of 16 and of 256 rows,
// the portrait at its own resolution repeated to that size in LZW strips of
// 16 rows ("lzwdetail": fine detail, short strings), and with Deflate (predictor 2), and an A4 page at 300 dpi in Group 4. A
// smooth synthetic picture flatters LZW (long strings); the photograph is
// the work the decoders meet. Without the portrait (python3-skimage) the
// synthetic picture stands in and every case says so in its label.
//
// Both sides decode the whole picture from the file's bytes in memory: ours
// from a memory stream into a bitmap kept from one iteration to the next;
// libtiff through TIFFClientOpen over the same bytes, every strip into its
// place in a page buffer kept likewise ("whole" below). libtiff's older
// figures decoded every strip into one strip-sized buffer that stays in the
// cache ("strip"), which flatters it a little; that variant is kept for
// comparison with them. With IE_BENCH_NEW_TARGET=1 in the environment both
// sides decode into a new target every pass instead (ours a new bitmap,
// libtiff a new page buffer, each a zero-filled block from its own allocator
// that nothing writes before the decode): the "new image each pass" rule of
// tools/bench_tiff_peers.sh, whose "kept" rule runs the process as it is
// with the C heap told to keep freed pages.
//
// Both Deflate decodes check each strip's Adler-32 sum: libtiff inflates a
// whole strip through libdeflate (when that is loaded, as on Debian; the
// case's label names the library), which compares the sum, and ours takes
// every sound strip through libdeflate the same way (a strip it refuses is
// decoded by our own inflater, its sum compared too).
// For Deflate, zlib's inflate alone over the same strips into the page buffer
// (no predictor, no conversion) and our own inflater alone likewise, each
// with and without the checksum, show how much of a decode is the inflate
// library.
//
// The cases of one file are registered next to each other, so a run goes
// ours, libtiff, ours, libtiff...; tools/bench_tiff_peers.sh repeats whole
// runs in rounds and can count instructions with callgrind (the timed work of
// each side is one named function for its --toggle-collect).
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <link.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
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

enum TCase { kLZW, kDeflate, kG4, kLZW256, kLZWDetail };

constexpr const char* kPortrait = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";

// The sample portrait as 8-bit RGB, upscaled bilinearly to W x H; empty when
// it cannot be read.
// With Detail the portrait keeps its own resolution and is repeated
// (mirrored) to fill W x H: a photograph's fine detail, which gives LZW
// short strings.
std::vector<uint8_t> PortraitPhoto(int W, int H, bool Detail = false) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, kPortrait)) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> small(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, small.data(), 0, nullptr)) return {};
  const int sw = static_cast<int>(image.width), sh = static_cast<int>(image.height);
  std::vector<uint8_t> big(static_cast<size_t>(W) * H * 3);
  if (Detail) {
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const int ty = (y / sh) % 2 ? sh - 1 - y % sh : y % sh, tx = (x / sw) % 2 ? sw - 1 - x % sw : x % sw;
        std::memcpy(&big[(static_cast<size_t>(y) * W + x) * 3], &small[(static_cast<size_t>(ty) * sw + tx) * 3], 3);
      }
    return big;
  }
  for (int y = 0; y < H; ++y) {
    const double fy = std::max(0.0, (y + 0.5) * sh / H - 0.5);
    const int y0 = std::min(static_cast<int>(fy), sh - 1), y1 = std::min(y0 + 1, sh - 1);
    const double wy = fy - y0;
    for (int x = 0; x < W; ++x) {
      const double fx = std::max(0.0, (x + 0.5) * sw / W - 0.5);
      const int x0 = std::min(static_cast<int>(fx), sw - 1), x1 = std::min(x0 + 1, sw - 1);
      const double wx = fx - x0;
      for (int c = 0; c < 3; ++c) {
        auto at = [&](int xx, int yy) { return small[(static_cast<size_t>(yy) * sw + xx) * 3 + c]; };
        const double top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * wx;
        const double bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * wx;
        big[(static_cast<size_t>(y) * W + x) * 3 + c] = static_cast<uint8_t>(top + (bottom - top) * wy + 0.5);
      }
    }
  }
  return big;
}

// What the label of every case says about its input.
std::string& InputNote() {
  static std::string note;
  return note;
}

std::string& DetailNote() {
  static std::string note;
  return note;
}

// True when libdeflate is loaded in this process (libtiff then inflates
// with it).
bool LibdeflateLoaded() {
  bool found = false;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        if (info->dlpi_name && std::strstr(info->dlpi_name, "libdeflate")) *static_cast<bool*>(data) = true;
        return 0;
      },
      &found);
  return found;
}

// Writes a page with libtiff and returns the file's path (a name of this
// process's own, removed at exit, so that runs at the same time keep apart).
std::string MakeFile(int width, int height, int spp, int bps, int compression, int predictor, int rowsPerStrip,
                     bool detail = false) {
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
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
  static const std::vector<uint8_t> upscaled = PortraitPhoto(4000, 3000);
  static const std::vector<uint8_t> tiled = PortraitPhoto(4000, 3000, true);
  const std::vector<uint8_t>& photo = detail ? tiled : upscaled;
  const bool usePhoto = spp == 3 && width == 4000 && height == 3000 && !photo.empty();
  if (spp == 3) (detail ? DetailNote() : InputNote()) = usePhoto ? (detail ? "portrait tiled at full detail" : "portrait upscaled") : "synthetic (no portrait)";
  tmsize_t rowBytes = (static_cast<tmsize_t>(width) * spp * bps + 7) / 8;
  std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
  uint32_t noise = 1;
  for (int y = 0; y < height; ++y) {
    if (usePhoto) {
      std::memcpy(row.data(), photo.data() + static_cast<size_t>(y) * width * 3, static_cast<size_t>(width) * 3);
    } else if (spp == 3) {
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
      static const std::string lzw = MakeFile(4000, 3000, 3, 8, COMPRESSION_LZW, 2, 16);
      return lzw;
    }
    case kLZW256: {
      static const std::string lzw = MakeFile(4000, 3000, 3, 8, COMPRESSION_LZW, 2, 256);
      return lzw;
    }
    case kLZWDetail: {
      static const std::string lzw = MakeFile(4000, 3000, 3, 8, COMPRESSION_LZW, 2, 16, true);
      return lzw;
    }
    case kDeflate: {
      static const std::string zip = MakeFile(4000, 3000, 3, 8, COMPRESSION_ADOBE_DEFLATE, 2, 16);
      return zip;
    }
    default: {
      static const std::string g4 = MakeFile(2480, 3508, 1, 1, COMPRESSION_CCITTFAX4, 1, 3508);
      return g4;
    }
  }
}

std::string Label(int which) {
  if (which == kG4) return "A4 page";
  if (which == kLZWDetail) return DetailNote();
  return InputNote();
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

// The file's bytes for libtiff's client procedures.
struct TMemFile {
  const std::vector<uint8_t>* Data;
  toff_t Pos = 0;
};

tsize_t MemRead(thandle_t h, tdata_t buf, tsize_t size) {
  auto* m = static_cast<TMemFile*>(h);
  const toff_t n = std::min<toff_t>(static_cast<toff_t>(size), m->Data->size() - std::min<toff_t>(m->Pos, m->Data->size()));
  std::memcpy(buf, m->Data->data() + m->Pos, static_cast<size_t>(n));
  m->Pos += n;
  return static_cast<tsize_t>(n);
}
tsize_t MemWrite(thandle_t, tdata_t, tsize_t) { return -1; }
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<TMemFile*>(h);
  m->Pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? m->Pos + off : m->Data->size() + off;
  return m->Pos;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<TMemFile*>(h)->Data->size(); }
int MemMap(thandle_t h, tdata_t* base, toff_t* size) {
  auto* m = static_cast<TMemFile*>(h);
  *base = const_cast<uint8_t*>(m->Data->data());
  *size = m->Data->size();
  return 1;
}
void MemUnmap(thandle_t, tdata_t, toff_t) {}

// Every strip at its place in Page, or (Whole false) all into its start,
// from the file's bytes in memory (mapped, as libtiff maps a file).
[[gnu::noinline]] void DecodeWithLibtiff(const std::vector<uint8_t>& Bytes, uint8_t* Page, bool Whole) {
  TMemFile file{&Bytes};
  TIFF* t = TIFFClientOpen("memory", "r", &file, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap);
  const tmsize_t size = TIFFStripSize(t);
  uint8_t* at = Page;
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

// Returns the bytes inflated. Check false: the trailer is read but not
// compared with the data's sum (the peer of zlib's checksum:0).
[[gnu::noinline]] size_t InflateWithOurs(const std::vector<TStrip>& Strips, std::vector<uint8_t>& Page,
                                         size_t StripBytes, TIEInflater& Inflater, bool Check) {
  uint8_t* at = Page.data();
  for (const TStrip& s : Strips)
    at += Inflater.Inflate(s.Data, s.Size, at, StripBytes, Check ? iiwZlibChecked : iiwZlib).OutUsed;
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
  // One decode before the timing, as libtiff's page is made (and zeroed)
  // before its loop: both sides then decode into a block touched before.
  const bool fresh = std::getenv("IE_BENCH_NEW_TARGET") != nullptr;
  TIEBitmap bitmap;
  DecodeWithOurs(s, bitmap);
  for (auto _ : state) {
    if (fresh) {
      TIEBitmap target;
      DecodeWithOurs(s, target);
      benchmark::DoNotOptimize(target.ScanLine(0));
      continue;
    }
    DecodeWithOurs(s, bitmap);
    benchmark::DoNotOptimize(bitmap.ScanLine(0));
  }
  if (bitmap.Height() != (state.range(0) == kG4 ? 3508 : 3000)) state.SkipWithError("the page did not decode");
  state.SetLabel(Label(static_cast<int>(state.range(0))));
}

void Libtiff(benchmark::State& state) {
  const std::string& path = File(static_cast<int>(state.range(0)));
  const bool whole = state.range(1) != 0;
  TIFFSetWarningHandler(nullptr);
  const std::vector<uint8_t> bytes = ReadAll(path);
  const bool fresh = std::getenv("IE_BENCH_NEW_TARGET") != nullptr;
  const size_t pageBytes = PageBytes(path);
  std::vector<uint8_t> page(pageBytes);
  for (auto _ : state) {
    if (fresh) {
      // A zero-filled block from the C heap, as ours takes its new bitmap
      // zero-filled from its allocator: calloc maps a block this large
      // afresh and writes nothing into it (a vector would zero-fill it
      // byte by byte, a pass over 36 MB that ours does not make).
      std::unique_ptr<uint8_t, void (*)(void*)> target(static_cast<uint8_t*>(std::calloc(pageBytes, 1)), std::free);
      if (!target) return state.SkipWithError("out of memory");
      DecodeWithLibtiff(bytes, target.get(), whole);
      benchmark::DoNotOptimize(target.get());
      continue;
    }
    DecodeWithLibtiff(bytes, page.data(), whole);
    benchmark::DoNotOptimize(page.data());
  }
  std::string label = Label(static_cast<int>(state.range(0)));
  if (state.range(0) == kDeflate) label += LibdeflateLoaded() ? ", inflate: libdeflate" : ", inflate: zlib";
  state.SetLabel(label);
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
  const bool check = state.range(0) != 0;
  TIEInflater inflater;
  InflateOnly(state, [&](const std::vector<TStrip>& Strips, std::vector<uint8_t>& Page, size_t StripBytes) {
    return InflateWithOurs(Strips, Page, StripBytes, inflater, check);
  });
}

}  // namespace

BENCHMARK(Ours)->Arg(kLZW)->Unit(benchmark::kMillisecond)->ArgName("lzw");
BENCHMARK(Libtiff)->Args({kLZW, 1})->Args({kLZW, 0})->Unit(benchmark::kMillisecond)->ArgNames({"lzw", "whole"});
BENCHMARK(Ours)->Arg(kLZW256)->Unit(benchmark::kMillisecond)->ArgName("lzw256");
BENCHMARK(Libtiff)->Args({kLZW256, 1})->Args({kLZW256, 0})->Unit(benchmark::kMillisecond)->ArgNames({"lzw256", "whole"});
BENCHMARK(Ours)->Arg(kLZWDetail)->Unit(benchmark::kMillisecond)->ArgName("lzwdetail");
BENCHMARK(Libtiff)->Args({kLZWDetail, 1})->Args({kLZWDetail, 0})->Unit(benchmark::kMillisecond)->ArgNames({"lzwdetail", "whole"});
BENCHMARK(Ours)->Arg(kDeflate)->Unit(benchmark::kMillisecond)->ArgName("zip");
BENCHMARK(Libtiff)->Args({kDeflate, 1})->Args({kDeflate, 0})->Unit(benchmark::kMillisecond)->ArgNames({"zip", "whole"});
BENCHMARK(ZlibInflateOnly)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->ArgName("checksum");
BENCHMARK(OursInflateOnly)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->ArgName("checksum");
BENCHMARK(Ours)->Arg(kG4)->Unit(benchmark::kMillisecond)->ArgName("g4");
BENCHMARK(Libtiff)->Args({kG4, 1})->Args({kG4, 0})->Unit(benchmark::kMillisecond)->ArgNames({"g4", "whole"});
