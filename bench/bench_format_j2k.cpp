// Decoding a 12-megapixel JPEG 2000 code stream (lossless, and lossy at a
// tenth of the bits) into 24-bit pixels, beside OpenJPEG used directly in this
// process with the same thread count and the same output (the top 8 bits of
// each sample, interleaved into 24-bit pixels). Arguments: kind (0
// lossless, 1 lossy), threads (1, 2, 4, 6, or 0 for every core; 6 is every
// core a run pinned to six cores may use), kept (0: a new target every pass
// on both sides, ours a new bitmap and the peer a new buffer; 1: one target
// kept from pass to pass on both sides; the scripts run the peer's process
// with the C heap told to keep freed pages then). OpenJPEG's own component
// buffers are made afresh every decode on both sides.
// tools/bench_inproc_peers.sh runs both in alternating rounds.
//
// The streams are written by our encoder once and kept in /tmp
// (ie_bench_j2k_<kind>_<size>.j2k), so that each benchmark process does not
// spend seconds encoding before it measures.
#include <openjpeg.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "bench/format_bench_p.h"
#include "imaging/formats/j2k/j2k.h"
#include "imaging/io/ioparams.h"
#include "imaging/model/libinit.h"
#include "platform/core/system.h"

using namespace ie;
using namespace formatbench;

namespace {

const std::vector<uint8_t>& Stream(int64_t Kind) {
  static std::vector<uint8_t> streams[2];
  std::vector<uint8_t>& bytes = streams[Kind != 0];
  if (!bytes.empty()) return bytes;
  const std::string path = "/tmp/ie_bench_j2k_" + std::to_string(Kind != 0) + "_" + std::to_string(kWidth) + "x" +
                           std::to_string(kHeight) + ".j2k";
  if (std::filesystem::exists(path)) bytes = ReadBytes(path);
  if (bytes.empty()) {
    auto photo = Photo(false);
    TIOParamsVals params;
    params.SetJ2000_Rate(Kind != 0 ? 0.1 : 1.0);
    TMemoryStream s;
    TProgressRec progress;
    IEEncodeJ2000(&s, photo.get(), params, progress, 1);
    const std::string temp = path + ".tmp" + std::to_string(::getpid());
    WriteBytes(temp, s.Memory(), s.Size());
    std::rename(temp.c_str(), path.c_str());
    bytes = ReadBytes(path);
  }
  return bytes;
}

// The processor time of the whole process (every thread, user and system)
// in ms: OpenJPEG decodes on worker threads, so the benchmark's own CPU time
// (the calling thread's) misses most of it. Reported per iteration as
// "process_cpu_ms", a figure a loaded machine moves less than the wall time.
double ProcessCpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

// Threads: 0 = every core.
void SetThreads(int64_t n) {
  plat::SetPhysicalCoreCountOverride(static_cast<int>(n));
  IEProcessorCoreCache = -1;  // read the override on next use
}

void BM_J2KDecode_Ours(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = Stream(state.range(0));
  SetThreads(state.range(1));
  TMemoryStream s;
  s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  // Static: the kept target outlives the calls Google Benchmark makes of this
  // function (warm-up, the runs that size the pass count, the timed run), so
  // that the warm-up faults it in, as the rule "kept" says; a local would be
  // new at the start of every call, and a 1.5 s decode is timed in two or
  // three passes per call.
  static TIEBitmap& kept = *new TIEBitmap;  // never destroyed: no order at exit
  const double cpu0 = ProcessCpuMs();
  for (auto _ : state) {
    TIEBitmap fresh;
    TIEBitmap& bmp = state.range(2) ? kept : fresh;
    s.SetPosition(0);
    TIOParamsVals params;
    TProgressRec progress;
    IEDecodeJ2000(&s, &bmp, params, progress, false);
    benchmark::DoNotOptimize(bmp.GetScanLine(0));
    if (bmp.Width() != kWidth || bmp.Height() != kHeight) state.SkipWithError("decode failed");
  }
  state.counters["process_cpu_ms"] = (ProcessCpuMs() - cpu0) / static_cast<double>(state.iterations());
  state.counters["threads"] = IEGetProcessorCoreCount();
  SetThreads(0);
}

struct TMemoryRead {
  const uint8_t* data;
  size_t size, at;
};

OPJ_SIZE_T ReadFn(void* buffer, OPJ_SIZE_T n, void* user) {
  auto* m = static_cast<TMemoryRead*>(user);
  if (m->at >= m->size) return static_cast<OPJ_SIZE_T>(-1);
  n = std::min<OPJ_SIZE_T>(n, m->size - m->at);
  std::memcpy(buffer, m->data + m->at, n);
  m->at += n;
  return n;
}
OPJ_OFF_T SkipFn(OPJ_OFF_T n, void* user) {
  auto* m = static_cast<TMemoryRead*>(user);
  const OPJ_OFF_T to = std::clamp<OPJ_OFF_T>(static_cast<OPJ_OFF_T>(m->at) + n, 0, static_cast<OPJ_OFF_T>(m->size));
  const OPJ_OFF_T moved = to - static_cast<OPJ_OFF_T>(m->at);
  m->at = static_cast<size_t>(to);
  return moved;
}
OPJ_BOOL SeekFn(OPJ_OFF_T n, void* user) {
  auto* m = static_cast<TMemoryRead*>(user);
  if (n < 0 || static_cast<size_t>(n) > m->size) return OPJ_FALSE;
  m->at = static_cast<size_t>(n);
  return OPJ_TRUE;
}

// The top 8 bits of an unsigned sample of Prec bits.
inline uint8_t Top8(int32_t s, uint32_t Prec) {
  const int32_t v = std::clamp(s, 0, static_cast<int32_t>((int64_t{1} << Prec) - 1));
  return static_cast<uint8_t>(Prec >= 8 ? v >> (Prec - 8) : v << (8 - Prec));
}

void BM_J2KDecode_OpenJPEG(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = Stream(state.range(0));
  // Every core: the count ours takes for it (the cores this process may run
  // on), not the machine's; on a run pinned to three cores
  // hardware_concurrency() would give OpenJPEG eight threads to ours' three.
  const int threads = state.range(1) > 0 ? static_cast<int>(state.range(1)) : std::max(1, plat::PhysicalCoreCount());
  static std::vector<uint8_t> kept;  // as ours' (above)
  const double cpu0 = ProcessCpuMs();
  for (auto _ : state) {
    std::vector<uint8_t> fresh;
    std::vector<uint8_t>& out = state.range(2) ? kept : fresh;
    TMemoryRead m{bytes.data(), bytes.size(), 0};
    opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
    opj_stream_set_user_data(stream, &m, nullptr);
    opj_stream_set_user_data_length(stream, bytes.size());
    opj_stream_set_read_function(stream, ReadFn);
    opj_stream_set_skip_function(stream, SkipFn);
    opj_stream_set_seek_function(stream, SeekFn);
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    opj_setup_decoder(codec, &params);
    opj_codec_set_threads(codec, threads);
    opj_image_t* image = nullptr;
    const bool ok = opj_read_header(stream, codec, &image) && opj_decode(codec, stream, image) &&
                    opj_end_decompress(codec, stream) && image->numcomps >= 3;
    if (ok) {
      const opj_image_comp_t* c = image->comps;
      const size_t w = c[0].w, h = c[0].h;
      out.resize(w * h * 3);
      for (size_t y = 0; y < h; ++y) {
        uint8_t* o = out.data() + y * w * 3;
        const int32_t *r = c[0].data + y * w, *g = c[1].data + y * w, *b = c[2].data + y * w;
        for (size_t x = 0; x < w; ++x) {
          o[3 * x] = Top8(b[x], c[2].prec);
          o[3 * x + 1] = Top8(g[x], c[1].prec);
          o[3 * x + 2] = Top8(r[x], c[0].prec);
        }
      }
    }
    opj_image_destroy(image);
    opj_destroy_codec(codec);
    opj_stream_destroy(stream);
    if (!ok) {
      state.SkipWithError("OpenJPEG decode failed");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["process_cpu_ms"] = (ProcessCpuMs() - cpu0) / static_cast<double>(state.iterations());
  state.counters["threads"] = threads;
}

void Args(benchmark::internal::Benchmark* b) {
  for (int kind : {0, 1})
    for (int threads : {1, 2, 4, 6, 0})
      for (int kept : {0, 1}) b->Args({kind, threads, kept});
  b->ArgNames({"kind", "threads", "kept"})->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
}
BENCHMARK(BM_J2KDecode_Ours)->Apply(Args);
BENCHMARK(BM_J2KDecode_OpenJPEG)->Apply(Args);

}  // namespace
