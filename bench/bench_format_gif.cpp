// GIF decoding side by side with giflib in this process, on the same
// 100-frame 640 x 480 animation (written by giflib from memory: moving
// gradients, shapes and a little noise, one 256-colour global table).
//
// Both sides decode every frame from memory into 24-bit pixels at the frame's
// size: ours reads frame k with IEDecodeGIF (which walks past frames 0 to
// k - 1 without decoding them, as frame access does) into a bitmap; giflib
// slurps the file (decoding every frame's indices) and then maps each frame
// through its colour table into an RGB buffer.
//
// Ours and Giflib time each side alone. Rounds alternates the two sides
// within one case (round after round, so a changing load falls on both) and
// reports the median of the per-round ratios ours / giflib as "ratio".
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/formats/gif/gif.h"
#include "imaging/formats/gif/giflzw.h"
#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/iemask.h"

using namespace ie;

namespace {

constexpr int kW = 640, kH = 480, kFrames = 100;

int WriteToVector(GifFileType* Gif, const GifByteType* Data, int Len) {
  auto* out = static_cast<std::vector<uint8_t>*>(Gif->UserData);
  out->insert(out->end(), Data, Data + Len);
  return Len;
}

const std::vector<uint8_t>& Animation() {
  static const std::vector<uint8_t> file = [] {
    std::vector<uint8_t> out;
    int err = 0;
    GifFileType* g = EGifOpen(&out, WriteToVector, &err);
    GifColorType colours[256];
    for (int i = 0; i < 256; ++i) {
      colours[i].Red = static_cast<GifByteType>(i);
      colours[i].Green = static_cast<GifByteType>((i * 7) & 255);
      colours[i].Blue = static_cast<GifByteType>(255 - i);
    }
    ColorMapObject* map = GifMakeMapObject(256, colours);
    EGifSetGifVersion(g, true);
    EGifPutScreenDesc(g, kW, kH, 8, 0, map);
    std::vector<GifPixelType> line(kW);
    uint32_t seed = 2463534242u;
    for (int k = 0; k < kFrames; ++k) {
      const GifByteType gce[4] = {4, 4, 0, 0};  // disposal none, delay 4
      EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, gce);
      EGifPutImageDesc(g, 0, 0, kW, kH, false, nullptr);
      for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
          seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
          int v = static_cast<int>(64 + 60 * std::sin((x + 3 * k) / 40.0) + 60 * std::cos((y - 2 * k) / 55.0));
          const int dx = x - (100 + 4 * k), dy = y - 240;
          if (dx * dx + dy * dy < 90 * 90) v = 200 + (k & 15);
          if (seed % 23 == 0) v += static_cast<int>(seed % 5);
          line[static_cast<size_t>(x)] = static_cast<GifPixelType>(std::clamp(v, 0, 255));
        }
        EGifPutLine(g, line.data(), kW);
      }
    }
    EGifCloseFile(g, &err);
    GifFreeMapObject(map);
    return out;
  }();
  return file;
}

struct TReader {
  const std::vector<uint8_t>* Data;
  size_t At = 0;
};

int ReadFromVector(GifFileType* Gif, GifByteType* Buf, int Len) {
  auto* r = static_cast<TReader*>(Gif->UserData);
  const size_t n = std::min(static_cast<size_t>(Len), r->Data->size() - r->At);
  std::memcpy(Buf, r->Data->data() + r->At, n);
  r->At += n;
  return static_cast<int>(n);
}

// Every frame into the bitmap, one after the other; the frames decoded.
[[gnu::noinline]] int DecodeWithOurs(plat::TMemoryStream& Stream, TIEBitmap& Bitmap) {
  int decoded = 0;
  for (int k = 0; k < kFrames; ++k) {
    Stream.SetPosition(0);
    TIOParamsVals params;
    params.SetGIF_LZWDecompFunc(IEDecompressGIFLZW);
    params.SetGIF_ImageIndex(k);
    std::unique_ptr<TIEMask> mask;
    TProgressRec progress;
    int32_t frames = 0;
    IEDecodeGIF(&Stream, &Bitmap, frames, params, progress, false, mask, false);
    decoded += Bitmap.Height() == kH ? 1 : 0;
  }
  return decoded;
}

// Every frame decoded, then mapped into RGB.
[[gnu::noinline]] int DecodeWithGiflib(const std::vector<uint8_t>& Data, std::vector<uint8_t>& Rgb) {
  TReader reader{&Data};
  int err = 0;
  GifFileType* g = DGifOpen(&reader, ReadFromVector, &err);
  if (!g || DGifSlurp(g) != GIF_OK) return 0;
  for (int k = 0; k < g->ImageCount; ++k) {
    const SavedImage& im = g->SavedImages[k];
    const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : g->SColorMap;
    const size_t n = static_cast<size_t>(im.ImageDesc.Width) * im.ImageDesc.Height;
    Rgb.resize(3 * n);
    uint8_t* out = Rgb.data();
    for (size_t i = 0; i < n; ++i, out += 3) {
      const GifColorType& c = map->Colors[im.RasterBits[i]];
      out[0] = c.Red;
      out[1] = c.Green;
      out[2] = c.Blue;
    }
  }
  const int frames = g->ImageCount;
  DGifCloseFile(g, &err);
  return frames;
}

void Ours(benchmark::State& state) {
  plat::TMemoryStream s;
  s.Write(Animation().data(), static_cast<int64_t>(Animation().size()));
  TIEBitmap bitmap;
  int decoded = 0;
  for (auto _ : state) decoded = DecodeWithOurs(s, bitmap);
  if (decoded != kFrames) state.SkipWithError("the frames did not decode");
  state.counters["frames/s"] = benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate);
}

void Giflib(benchmark::State& state) {
  std::vector<uint8_t> rgb;
  int decoded = 0;
  for (auto _ : state) decoded = DecodeWithGiflib(Animation(), rgb);
  if (decoded != kFrames) state.SkipWithError("giflib did not decode the frames");
  state.counters["frames/s"] = benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate);
}

// Alternating rounds; the median ratio ours / giflib.
void Rounds(benchmark::State& state) {
  plat::TMemoryStream s;
  s.Write(Animation().data(), static_cast<int64_t>(Animation().size()));
  TIEBitmap bitmap;
  std::vector<uint8_t> rgb;
  std::vector<double> ratios;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(DecodeWithOurs(s, bitmap));
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(DecodeWithGiflib(Animation(), rgb));
    const auto t2 = Clock::now();
    ratios.push_back(std::chrono::duration<double>(t1 - t0).count() / std::chrono::duration<double>(t2 - t1).count());
  }
  std::nth_element(ratios.begin(), ratios.begin() + static_cast<long>(ratios.size() / 2), ratios.end());
  state.counters["ratio"] = ratios[ratios.size() / 2];
  state.counters["rounds"] = static_cast<double>(ratios.size());
}

}  // namespace

BENCHMARK(Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(Giflib)->Unit(benchmark::kMillisecond);
BENCHMARK(Rounds)->Unit(benchmark::kMillisecond)->Iterations(21);

BENCHMARK_MAIN();
