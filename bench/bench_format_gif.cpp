// GIF decoding side by side with giflib in this process, on two 100-frame
// 640 x 480 animations held in memory (written by giflib):
//   synthetic: moving gradients, shapes and a little noise, one 256-colour
//     global table, full frames;
//   photo: the sample portrait (python3-skimage's astronaut, mirrored to
//     fill the screen) panning, each frame dithered (Floyd-Steinberg) to a
//     local table of its own, full frames; without the portrait a synthetic
//     picture of the same size and noise stands in (the label says which).
//
// Raw: every frame's own pixels, once each, into 24-bit pixels at the
//   frame's size. Ours reads the frames in order through the codec's frame
//   reader (the walk resumes where the last frame ended), into one bitmap;
//   giflib slurps the file (decoding every frame's indices) and maps each
//   frame through its colour table into one RGB buffer.
// Grid: the multi-image load into a grid (each frame composed on the
//   logical screen with its disposal and stored as a grid image) beside
//   giflib slurping and composing every frame on an RGBA screen with the
//   same disposal rules, keeping a copy of every composed frame.
// Last: the I/O component's load of the last frame (which composes every
//   frame) beside giflib composing every frame, keeping the last.
// Sequence: the I/O component's loads of frames 0, 1 ... 99 one after the
//   other into one image (each load delivers that composed frame) beside
//   giflib composing every frame, keeping a copy of each.
//
// The second argument 1 runs ours in the form of the build before frames
// were read onward (the "before" rows): every frame read from the file's
// start (the codec's frame reader taken away, so every read walks from the
// start and counts the frames to the end), and for Sequence a fresh
// component per load (each load composes frames 0 to k again). Raw in that
// form reads frame k with IEDecodeGIF from the start, as the benchmark did.
//
// Each case runs in rounds that alternate the two sides (the order swaps
// every round, so a changing load falls on both) and reports the median of
// the per-round ratios ours / giflib as "ratio" (below 1: ours is faster),
// the same of the processor times as "cpu_ratio", with each side's median
// time in ms. One thread on both sides.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <png.h>
#include <sys/resource.h>

#include <QApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/iostart_p.h"
#include "imaging/formats/gif/gif.h"
#include "imaging/formats/registry.h"
#include "imaging/io/codechooks.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/iounit.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/iemask.h"
#include "imaging/model/iostreams.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/multiimageio.h"

using namespace ie;

namespace {

constexpr int kW = 640, kH = 480, kFrames = 100;
constexpr const char* kPortrait = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";

void Start() { benchio::StartIO("bench_format_gif"); }

int WriteToVector(GifFileType* Gif, const GifByteType* Data, int Len) {
  auto* out = static_cast<std::vector<uint8_t>*>(Gif->UserData);
  out->insert(out->end(), Data, Data + Len);
  return Len;
}

const std::vector<uint8_t>& Synthetic() {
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

bool gPortrait = false;

// The portrait mirrored to fill Width x Height, RGB; a synthetic picture with
// noise when it cannot be read.
std::vector<uint8_t> PortraitPlane(int Width, int Height) {
  std::vector<uint8_t> big(static_cast<size_t>(Width) * Height * 3);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  std::vector<uint8_t> small;
  if (png_image_begin_read_from_file(&image, kPortrait)) {
    image.format = PNG_FORMAT_RGB;
    small.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, small.data(), 0, nullptr)) small.clear();
  }
  gPortrait = !small.empty();
  const int sw = static_cast<int>(image.width), sh = static_cast<int>(image.height);
  uint32_t seed = 88172645u;
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) {
      uint8_t* p = &big[(static_cast<size_t>(y) * Width + x) * 3];
      if (gPortrait) {
        const int ty = (y / sh) % 2 ? sh - 1 - y % sh : y % sh, tx = (x / sw) % 2 ? sw - 1 - x % sw : x % sw;
        std::memcpy(p, &small[(static_cast<size_t>(ty) * sw + tx) * 3], 3);
      } else {
        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
        for (int c = 0; c < 3; ++c)
          p[c] = static_cast<uint8_t>(std::clamp(
              static_cast<int>(128 + 90 * std::sin((x * (c + 2) + y * 3) / 37.0) + static_cast<int>(seed % 41) - 20),
              0, 255));
      }
    }
  return big;
}

// The photographic animation: a 640 x 480 window panning over the portrait,
// each frame with a local table (a 6 x 7 x 6 cube turned a little each frame)
// and Floyd-Steinberg dithering.
const std::vector<uint8_t>& Photo() {
  static const std::vector<uint8_t> file = [] {
    const int pw = kW + 2 * kFrames, ph = kH + kFrames;
    const std::vector<uint8_t> plane = PortraitPlane(pw, ph);
    std::vector<uint8_t> out;
    int err = 0;
    GifFileType* g = EGifOpen(&out, WriteToVector, &err);
    EGifSetGifVersion(g, true);
    EGifPutScreenDesc(g, kW, kH, 8, 0, nullptr);
    std::vector<GifPixelType> indices(static_cast<size_t>(kW) * kH);
    std::vector<int> err0(static_cast<size_t>(kW + 2) * 3), err1(err0.size());
    for (int k = 0; k < kFrames; ++k) {
      GifColorType colours[256] = {};
      int levels[3][7];
      const int counts[3] = {6, 7, 6};
      for (int c = 0; c < 3; ++c)
        for (int i = 0; i < counts[c]; ++i)
          levels[c][i] = std::clamp(i * 255 / (counts[c] - 1) + ((k * (c + 1)) % 9) - 4, 0, 255);
      for (int r = 0; r < 6; ++r)
        for (int gr = 0; gr < 7; ++gr)
          for (int b = 0; b < 6; ++b) {
            GifColorType& e = colours[(r * 7 + gr) * 6 + b];
            e.Red = static_cast<GifByteType>(levels[0][r]);
            e.Green = static_cast<GifByteType>(levels[1][gr]);
            e.Blue = static_cast<GifByteType>(levels[2][b]);
          }
      auto nearest = [&](int c, int v) {
        int best = 0;
        for (int i = 1; i < counts[c]; ++i)
          if (std::abs(levels[c][i] - v) < std::abs(levels[c][best] - v)) best = i;
        return best;
      };
      std::fill(err0.begin(), err0.end(), 0);
      for (int y = 0; y < kH; ++y) {
        std::fill(err1.begin(), err1.end(), 0);
        for (int x = 0; x < kW; ++x) {
          const uint8_t* p = &plane[(static_cast<size_t>(y + k) * pw + x + 2 * k) * 3];
          int idx[3];
          for (int c = 0; c < 3; ++c) {
            const int v = std::clamp(p[c] + err0[static_cast<size_t>(x + 1) * 3 + c] / 16, 0, 255);
            idx[c] = nearest(c, v);
            const int e = v - levels[c][idx[c]];
            err0[static_cast<size_t>(x + 2) * 3 + c] += 7 * e;
            err1[static_cast<size_t>(x) * 3 + c] += 3 * e;
            err1[static_cast<size_t>(x + 1) * 3 + c] += 5 * e;
            err1[static_cast<size_t>(x + 2) * 3 + c] += e;
          }
          indices[static_cast<size_t>(y) * kW + x] = static_cast<GifPixelType>((idx[0] * 7 + idx[1]) * 6 + idx[2]);
        }
        std::swap(err0, err1);
      }
      ColorMapObject* map = GifMakeMapObject(256, colours);
      const GifByteType gce[4] = {4, 4, 0, 0};
      EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, gce);
      EGifPutImageDesc(g, 0, 0, kW, kH, false, map);
      for (int y = 0; y < kH; ++y) EGifPutLine(g, &indices[static_cast<size_t>(y) * kW], kW);
      GifFreeMapObject(map);
    }
    EGifCloseFile(g, &err);
    return out;
  }();
  return file;
}

const std::vector<uint8_t>& Animation(int Which) { return Which == 0 ? Synthetic() : Photo(); }
const char* Label(int Which) { return Which == 0 ? "synthetic" : (gPortrait ? "photo:portrait" : "photo:stand-in"); }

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

// --- Raw frames ---

// Every frame into the bitmap, in order, each decoded once; the frames decoded.
[[gnu::noinline]] int RawOurs(TMemoryStream& Stream, TIEBitmap& Bitmap) {
  Stream.SetPosition(0);
  const std::unique_ptr<TIEFrameReader> frames = IEFormatOpenFrames(ioGIF, &Stream);
  int decoded = 0;
  for (int k = 0; k < kFrames; ++k) {
    TIOParamsVals params;
    params.SetGIF_ImageIndex(k);
    TProgressRec progress;
    std::atomic<bool> aborting{false};
    progress.Aborting = &aborting;
    frames->Read(&Bitmap, params, progress, false);
    decoded += Bitmap.Height() == kH && !aborting ? 1 : 0;
  }
  return decoded;
}

// Every frame decoded, then mapped into RGB.
[[gnu::noinline]] int RawGiflib(const std::vector<uint8_t>& Data, std::vector<uint8_t>& Rgb) {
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

// --- Composed frames ---

// giflib's frames composed on an RGBA screen with their disposal (none,
// background: transparent, previous: the rectangle given back); with Keep
// every composed screen is copied into Kept. The frames composed.
[[gnu::noinline]] int ComposeGiflib(const std::vector<uint8_t>& Data, std::vector<uint8_t>& Screen,
                                    std::vector<std::vector<uint8_t>>* Kept) {
  TReader reader{&Data};
  int err = 0;
  GifFileType* g = DGifOpen(&reader, ReadFromVector, &err);
  if (!g || DGifSlurp(g) != GIF_OK) return 0;
  const int sw = g->SWidth, sh = g->SHeight;
  Screen.assign(static_cast<size_t>(sw) * sh * 4, 0);
  std::vector<uint8_t> saved;
  int prevDisposal = DISPOSAL_UNSPECIFIED, px = 0, py = 0, pw = 0, ph = 0;
  for (int k = 0; k < g->ImageCount; ++k) {
    const SavedImage& im = g->SavedImages[k];
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(g, k, &gcb);
    const int x0 = std::max(0, px), y0 = std::max(0, py), x1 = std::min(sw, px + pw), y1 = std::min(sh, py + ph);
    if (prevDisposal == DISPOSE_BACKGROUND) {
      for (int y = y0; y < y1; ++y) std::memset(&Screen[(static_cast<size_t>(y) * sw + x0) * 4], 0, 4 * (x1 - x0));
    } else if (prevDisposal == DISPOSE_PREVIOUS && !saved.empty()) {
      for (int y = y0; y < y1; ++y)
        std::memcpy(&Screen[(static_cast<size_t>(y) * sw + x0) * 4], &saved[static_cast<size_t>(y - y0) * (x1 - x0) * 4],
                    4 * (x1 - x0));
    }
    const GifImageDesc& d = im.ImageDesc;
    const int fx0 = std::max(0, d.Left), fy0 = std::max(0, d.Top);
    const int fx1 = std::min(sw, d.Left + d.Width), fy1 = std::min(sh, d.Top + d.Height);
    if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
      saved.resize(static_cast<size_t>(std::max(0, fx1 - fx0)) * std::max(0, fy1 - fy0) * 4);
      for (int y = fy0; y < fy1; ++y)
        std::memcpy(&saved[static_cast<size_t>(y - fy0) * (fx1 - fx0) * 4], &Screen[(static_cast<size_t>(y) * sw + fx0) * 4],
                    4 * (fx1 - fx0));
    }
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : g->SColorMap;
    for (int y = fy0; y < fy1; ++y) {
      const GifByteType* src = im.RasterBits + static_cast<size_t>(y - d.Top) * d.Width + (fx0 - d.Left);
      uint8_t* dst = &Screen[(static_cast<size_t>(y) * sw + fx0) * 4];
      for (int x = fx0; x < fx1; ++x, ++src, dst += 4) {
        if (*src == gcb.TransparentColor) continue;
        const GifColorType& c = map->Colors[*src];
        dst[0] = c.Red;
        dst[1] = c.Green;
        dst[2] = c.Blue;
        dst[3] = 255;
      }
    }
    prevDisposal = gcb.DisposalMode, px = d.Left, py = d.Top, pw = d.Width, ph = d.Height;
    if (Kept) {
      if (Kept->size() <= static_cast<size_t>(k)) Kept->emplace_back();
      (*Kept)[static_cast<size_t>(k)] = Screen;
    }
  }
  const int frames = g->ImageCount;
  DGifCloseFile(g, &err);
  return frames;
}

// The multi-image load into a grid; the grid images made.
[[gnu::noinline]] int GridOurs(TMemoryStream& Stream) {
  TRedarAzMView grid(nullptr);
  Stream.SetPosition(0);
  grid.MIO()->LoadFromStreamGIF(&Stream);
  return grid.ImageCount();
}

// The I/O component's load of the last frame; its height.
[[gnu::noinline]] int LastOurs(TMemoryStream& Stream, TIEBitmap& Bitmap) {
  auto io = TRedarAzIO::CreateFromBitmap(&Bitmap);
  io->Params().SetGIF_ImageIndex(kFrames - 1);
  Stream.SetPosition(0);
  return io->LoadFromStreamGIF(&Stream) == kFrames ? Bitmap.Height() : 0;
}

// The I/O component's loads of frames 0 to 99, one after the other, into
// one image: through one component, or (Fresh, the earlier form) a fresh
// component for each. The frames loaded.
[[gnu::noinline]] int SequenceOurs(TMemoryStream& Stream, TIEBitmap& Bitmap, bool Fresh) {
  auto io = TRedarAzIO::CreateFromBitmap(&Bitmap);
  int loaded = 0;
  for (int k = 0; k < kFrames; ++k) {
    if (Fresh) io = TRedarAzIO::CreateFromBitmap(&Bitmap);
    io->Params().SetGIF_ImageIndex(k);
    Stream.SetPosition(0);
    loaded += io->LoadFromStreamGIF(&Stream) == kFrames && Bitmap.Height() == kH ? 1 : 0;
  }
  return loaded;
}

// Frame k read by IEDecodeGIF from the file's start, for every k.
[[gnu::noinline]] int RawBefore(TMemoryStream& Stream, TIEBitmap& Bitmap) {
  int decoded = 0;
  for (int k = 0; k < kFrames; ++k) {
    Stream.SetPosition(0);
    TIOParamsVals params;
    params.SetGIF_LZWDecompFunc(IEGIFLZWDecoderHook);
    params.SetGIF_ImageIndex(k);
    std::unique_ptr<TIEMask> mask;
    TProgressRec progress;
    int32_t frames = 0;
    IEDecodeGIF(&Stream, &Bitmap, frames, params, progress, false, mask, false);
    decoded += Bitmap.Height() == kH ? 1 : 0;
  }
  return decoded;
}

// With Before the codec's frame reader is taken away (each frame read from
// the start), else put back.
void EarlierWalks(bool Before) {
  static const TIEFormatPages installed = *IEFormatPages(ioGIF);
  TIEFormatPages p = installed;
  if (Before) p.Frames = nullptr;
  IESetFormatPages(ioGIF, p);
}

double Median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// The processor time of the whole process (every thread), in seconds.
double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

// Alternating rounds of Ours and Peer; the median ratio and times, and the
// median ratio of the processor times ("cpu_ratio").
template <class O, class P>
void Rounds(benchmark::State& state, O&& Ours, P&& Peer) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> ratios, cpuRatios, ours, peer;
  bool swap = false;
  for (auto _ : state) {
    double to = 0, tp = 0, co = 0, cp = 0;
    for (int side = 0; side < 2; ++side) {
      const bool runOurs = (side == 0) != swap;
      const double c0 = ProcessCpuSeconds();
      const auto t0 = Clock::now();
      if (runOurs) {
        if (!Ours()) state.SkipWithError("ours did not decode the frames");
      } else if (!Peer()) {
        state.SkipWithError("giflib did not decode the frames");
      }
      (runOurs ? to : tp) = std::chrono::duration<double>(Clock::now() - t0).count();
      (runOurs ? co : cp) = ProcessCpuSeconds() - c0;
    }
    swap = !swap;
    ratios.push_back(to / tp);
    if (cp > 0) cpuRatios.push_back(co / cp);
    ours.push_back(to * 1e3);
    peer.push_back(tp * 1e3);
  }
  state.counters["ratio"] = Median(ratios);
  if (!cpuRatios.empty()) state.counters["cpu_ratio"] = Median(cpuRatios);
  state.counters["ours_ms"] = Median(ours);
  state.counters["giflib_ms"] = Median(peer);
  state.counters["rounds"] = static_cast<double>(ratios.size());
}

// One case: the animation (range 0), the form (range 1), the stream of the
// animation, and the label.
struct TCase {
  int Which;
  bool Before;
  TMemoryStream Stream;
  explicit TCase(benchmark::State& state)
      : Which(static_cast<int>(state.range(0))), Before(state.range(1) != 0) {
    Start();
    EarlierWalks(Before);
    Stream.Write(Animation(Which).data(), static_cast<int64_t>(Animation(Which).size()));
    state.SetLabel(std::string(Label(Which)) + (Before ? " before-form" : ""));
  }
  const std::vector<uint8_t>& File() const { return Animation(Which); }
};

void Raw(benchmark::State& state) {
  TCase c(state);
  TIEBitmap bitmap;
  std::vector<uint8_t> rgb;
  Rounds(
      state, [&] { return (c.Before ? RawBefore(c.Stream, bitmap) : RawOurs(c.Stream, bitmap)) == kFrames; },
      [&] { return RawGiflib(c.File(), rgb) == kFrames; });
}

void Grid(benchmark::State& state) {
  TCase c(state);
  std::vector<uint8_t> screen;
  std::vector<std::vector<uint8_t>> kept;
  Rounds(
      state, [&] { return GridOurs(c.Stream) == kFrames; },
      [&] { return ComposeGiflib(c.File(), screen, &kept) == kFrames; });
}

void Last(benchmark::State& state) {
  TCase c(state);
  TIEBitmap bitmap;
  std::vector<uint8_t> screen;
  Rounds(
      state, [&] { return LastOurs(c.Stream, bitmap) == kH; },
      [&] { return ComposeGiflib(c.File(), screen, nullptr) == kFrames; });
}

void Sequence(benchmark::State& state) {
  TCase c(state);
  TIEBitmap bitmap;
  std::vector<uint8_t> screen;
  std::vector<std::vector<uint8_t>> kept;
  Rounds(
      state, [&] { return SequenceOurs(c.Stream, bitmap, c.Before) == kFrames; },
      [&] { return ComposeGiflib(c.File(), screen, &kept) == kFrames; });
}

}  // namespace

// (animation: 0 synthetic, 1 photo; form: 0 now, 1 before)
void Cases(benchmark::internal::Benchmark* b) {
  for (int form : {0, 1})
    for (int which : {0, 1}) b->Args({which, form});
}

BENCHMARK(Raw)->Apply(Cases)->Unit(benchmark::kMillisecond)->Iterations(11);
BENCHMARK(Grid)->Apply(Cases)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(Last)->Apply(Cases)->Unit(benchmark::kMillisecond)->Iterations(11);
BENCHMARK(Sequence)->Apply(Cases)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
