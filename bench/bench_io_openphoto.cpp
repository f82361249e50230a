// Opening a photo for display: a 12-megapixel JPEG decoded and fitted into
// the view's box, each side as a process of its own that opens the photo
// once and writes the fitted picture (binary PPM):
//   ours       the program's open path: the photo's parameters, the load
//              reduced to the smallest size that covers twice the fitted
//              size (the JPEG reader's DCT scaling) and fitted (Lanczos 3)
//              as its rows are decoded (IEAskFittedLoad; a JPEG 2000 photo
//              comes reduced and is fitted afterwards)
//   oursreduced  the same reduction decoded into a bitmap of its size and
//              resampled afterwards (the open before the streamed fit:
//              the same bytes)
//   ourscover  the reduced load with the smallest reduction that covers the fitted
//              size itself (the rule before: less work, lower quality)
//   ourswhole  the path before the reduced load: decoded whole, Lanczos 3,
//              and the copy of the whole picture kept for a later refit
//   qt         QImageReader with a scaled read (setScaledSize)
//   vips       the vips command's thumbnail (vips thumbnail FILE OUT W --height H)
//   startup    this program started as for ours and qt, ending at once: the
//              start both of those pay (a binary linked with the whole
//              library, Qt and the benchmark library), subtracted for
//              the open's own cost
// Each iteration runs one process; the wall time is the iteration's time,
// cpu_ms the process's own processor time (user and system, all its
// threads, from wait4), peak_mb the largest peak resident memory of its
// runs (as /usr/bin/time reports it). The quality is the fitted picture's PSNR against a
// full-resolution reference: the photo decoded whole (libjpeg, as every
// side decodes it) and resampled to the picture's size by an exact Lanczos
// 3 in double precision written here (none of the sides' resamplers), once
// with pixel centres meeting (psnr_centres, the convention of vips and Qt)
// and once with corner pixels meeting (psnr_corners, the program's
// resampler's); psnr is each side against the reference of its own
// convention, the fair figure for each.
//
// The photo: IE_BENCH_JPEG names it (one of tools/make_grid_bench_photos.sh's
// 4000 x 3000 plasma photographs, quality 90, 4:2:0, is such a photo),
// else a 4000 x 3000 JPEG made from IE_BENCH_PPM (bench/photo12_p.h: the
// photo or its synthetic pattern, whose sharp ramps no photo has) at
// quality 90. BM_OpenPhotoJ2K opens a JPEG 2000 photo the same way (ours
// reduced by leaving out resolution levels, ourscover, ourswhole, vips;
// Qt has no JPEG 2000 reader here): IE_BENCH_J2K names it (such as
// `vips copy photo_0001.jpg photo.jp2`, lossy at vips's default quality);
// unset, those rows are skipped. The box: the arguments (678 x 654 is the
// program's view at its design size). Run it with the bench preset, on
// cores of their own where the machine is shared:
//   build/bench/bench/bench_io_openphoto --benchmark_repetitions=9
//   (with --benchmark_report_aggregates_only=true for the medians alone)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <iterator>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "bench/photo12_p.h"
#include "imaging/formats/registry.h"
#include "imaging/io/iounit.h"
#include "imaging/io/redarazio.h"
#include "imaging/processing/proc.h"

extern char** environ;

namespace {

struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;  // red, green, blue a pixel
};

bool WritePPM(const std::string& Path, const Picture& P) {
  std::ofstream f(Path, std::ios::binary);
  f << "P6\n" << P.w << " " << P.h << "\n255\n";
  f.write(reinterpret_cast<const char*>(P.rgb.data()), static_cast<std::streamsize>(P.rgb.size()));
  return static_cast<bool>(f);
}

// The next number of a PPM header, past blanks and comment lines.
int PPMNumber(std::istream& F) {
  F >> std::ws;
  while (F.peek() == '#') {
    std::string comment;
    std::getline(F, comment);
    F >> std::ws;
  }
  int v = 0;
  F >> v;
  return v;
}

bool ReadPPM(const std::string& Path, Picture& P) {
  std::ifstream f(Path, std::ios::binary);
  std::string magic;
  f >> magic;
  P.w = PPMNumber(f);
  P.h = PPMNumber(f);
  const int maxval = PPMNumber(f);
  f.get();
  if (magic != "P6" || maxval != 255 || P.w <= 0 || P.h <= 0) return false;
  P.rgb.resize(static_cast<size_t>(P.w) * P.h * 3);
  return static_cast<bool>(f.read(reinterpret_cast<char*>(P.rgb.data()), static_cast<std::streamsize>(P.rgb.size())));
}

Picture FromBitmap(ie::TIEBitmap& B) {
  Picture p;
  p.w = B.Width();
  p.h = B.Height();
  p.rgb.resize(static_cast<size_t>(p.w) * p.h * 3);
  for (int y = 0; y < p.h; ++y) {
    const auto* row = static_cast<const uint8_t*>(B.GetScanLine(y));
    for (int x = 0; x < p.w; ++x)
      for (int c = 0; c < 3; ++c) p.rgb[(static_cast<size_t>(y) * p.w + x) * 3 + c] = row[x * 3 + 2 - c];
  }
  return p;
}

// The program's fitted size: the limiting side takes the box's size, the
// other follows rounded half to even.
void FitInto(int W, int H, int BoxW, int BoxH, int& FW, int& FH) {
  if (static_cast<int64_t>(W) * BoxH >= static_cast<int64_t>(H) * BoxW) {
    FW = BoxW;
    FH = std::max(1, static_cast<int>(std::nearbyint(static_cast<double>(H) * BoxW / W)));
  } else {
    FW = std::max(1, static_cast<int>(std::nearbyint(static_cast<double>(W) * BoxH / H)));
    FH = BoxH;
  }
}

void StartLibrary() {
  ie::IEInitializeRedarAzIO();
  ie::IERegisterFormatCodecs();
}

// --- The sides, each run once in a process of its own -----------------------

// Cover: the reduced decode covers Cover times the fitted size (2 as the
// program asks, 1 the rule before it), resampled afterwards; 0: decoded
// whole, the source copied as before; Fitted: the program's open, the
// reduction of Cover 2 fitted as its rows come (IEAskFittedLoad).
int OpenOurs(const std::string& File, int BoxW, int BoxH, const std::string& Out, int Cover, bool Fitted) {
  const bool Whole = Cover == 0;
  StartLibrary();
  ie::TIEBitmap loaded;
  loaded.SetLocation(ie::ieMemory);
  auto io = ie::TRedarAzIO::CreateFromBitmap(&loaded);
  io->Params().SetEnableAdjustOrientation(true);
  int fw = 0, fh = 0;
  if (Whole) {
    io->LoadFromFile(File);
    FitInto(loaded.Width(), loaded.Height(), BoxW, BoxH, fw, fh);
  } else {
    io->ParamsFromFile(File);
    const plat::TSize whole = ie::IEWholeLoadSize(io->Params());
    FitInto(whole.cx, whole.cy, BoxW, BoxH, fw, fh);
    if (Fitted)
      ie::IEAskFittedLoad(io->Params(), fw, fh);
    else
      ie::IEAskReducedLoad(io->Params(), Cover * fw, Cover * fh);
    io->LoadFromFile(File);
    ie::IEAskReducedLoad(io->Params(), 0, 0);
  }
  if (io->Aborting() || loaded.Width() <= 0) return 2;
  if (loaded.Width() == fw && loaded.Height() == fh) return WritePPM(Out, FromBitmap(loaded)) ? 0 : 3;
  ie::TIEBitmap fitted;
  fitted.SetLocation(ie::ieMemory);
  ie::TRedarAzProc::CreateFromBitmap(&loaded)->ResampleTo(&fitted, fw, fh, ie::rfLanczos3);
  if (Whole) {
    // The source kept for a refit, as the program kept it.
    ie::TIEBitmap kept;
    kept.Assign(&loaded);
    benchmark::DoNotOptimize(kept.GetScanLine(0));
  }
  return WritePPM(Out, FromBitmap(fitted)) ? 0 : 3;
}

int OpenQt(const std::string& File, int BoxW, int BoxH, const std::string& Out) {
  QImageReader reader(QString::fromStdString(File));
  reader.setAutoTransform(true);
  const QSize size = reader.size();
  if (!size.isValid()) return 2;
  int fw = 0, fh = 0;
  FitInto(size.width(), size.height(), BoxW, BoxH, fw, fh);
  reader.setScaledSize(QSize(fw, fh));
  const QImage image = reader.read().convertToFormat(QImage::Format_RGB888);
  if (image.isNull()) return 2;
  Picture p;
  p.w = image.width();
  p.h = image.height();
  p.rgb.resize(static_cast<size_t>(p.w) * p.h * 3);
  for (int y = 0; y < p.h; ++y) std::memcpy(&p.rgb[static_cast<size_t>(y) * p.w * 3], image.constScanLine(y), p.w * 3);
  return WritePPM(Out, p) ? 0 : 3;
}

// --- The harness ----------------------------------------------------------------

std::string gSelf;

std::string TempDir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/bench_openphoto_XXXXXX";
    const char* d = mkdtemp(tmpl);
    return std::string(d != nullptr ? d : "/tmp");
  }();
  return dir;
}

// The photo: IE_BENCH_JPEG, else the benchmarks' 12-megapixel picture as a
// quality-90 JPEG made once; for the JPEG 2000 rows IE_BENCH_J2K (the
// reference is made of the photo that is opened).
bool gJ2K = false;
std::string PhotoFile() {
  if (gJ2K) {
    const char* f = std::getenv("IE_BENCH_J2K");
    return f != nullptr ? f : "";
  }
  static const std::string file = [] {
    if (const char* f = std::getenv("IE_BENCH_JPEG")) return std::string(f);
    StartLibrary();
    const std::string path = TempDir() + "/photo12.jpg";
    auto photo = iebench::MakePhoto12();
    auto io = ie::TRedarAzIO::CreateFromBitmap(photo.get());
    io->Params().SetJPEG_Quality(90);
    io->SaveToFile(path);
    return path;
  }();
  return file;
}

// The two ways of placing the fitted picture's pixels on the photo's:
//   centres  pixel centres meet pixel centres, x' = (x + 0.5) S / D - 0.5,
//            the photo's edge pixels repeated past its edges (the
//            convention of vips and Qt's scaled read);
//   corners  the first and last pixels meet the first and last, x' =
//            x (S - 1) / (D - 1), the photo mirrored about its edge pixels
//            (the program's resampler, by its definition).
// Neither is wrong; on a detailed photo a picture made one way scores a few
// dB lower against an exact picture made the other way, without any blur.
enum class TMapping { Centres, Corners };

// An exact Lanczos 3 in double precision, one direction: N samples of
// stride Stride from Src into Count samples.
void LanczosLine(const double* Src, int N, int Stride, double* Dst, int Count, TMapping Mapping) {
  const bool corners = Mapping == TMapping::Corners && N > 1 && Count > 1;
  const double scale = corners ? static_cast<double>(Count - 1) / (N - 1) : static_cast<double>(Count) / N;
  const double support = scale < 1 ? 3 / scale : 3;
  const auto lanczos = [](double x) {
    x = std::fabs(x);
    if (x < 1e-12) return 1.0;
    if (x >= 3) return 0.0;
    const double px = M_PI * x;
    return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
  };
  const auto inside = [&](int i) {
    if (!corners) return std::clamp(i, 0, N - 1);
    if (i < 0) i = -i;
    if (i >= N) i = 2 * N - 2 - i;
    return std::clamp(i, 0, N - 1);
  };
  for (int o = 0; o < Count; ++o) {
    const double centre = corners ? o / scale : (o + 0.5) / scale - 0.5;
    const int first = static_cast<int>(std::floor(centre - support)),
              last = static_cast<int>(std::ceil(centre + support));
    double sum = 0, weights = 0;
    for (int i = first; i <= last; ++i) {
      const double w = lanczos((i - centre) * std::min(scale, 1.0));
      if (w == 0) continue;
      sum += w * Src[static_cast<size_t>(inside(i)) * Stride];
      weights += w;
    }
    Dst[o] = sum / weights;
  }
}

// The photo decoded whole, resampled to W x H exactly; made once a photo,
// size and mapping.
const Picture& Reference(int W, int H, TMapping Mapping) {
  static std::map<std::tuple<std::string, int, int, TMapping>, Picture> made;
  auto it = made.find({PhotoFile(), W, H, Mapping});
  if (it != made.end()) return it->second;
  StartLibrary();
  ie::TIEBitmap whole;
  auto io = ie::TRedarAzIO::CreateFromBitmap(&whole);
  io->Params().SetEnableAdjustOrientation(true);
  io->LoadFromFile(PhotoFile());
  const Picture src = FromBitmap(whole);
  Picture ref;
  ref.w = W;
  ref.h = H;
  ref.rgb.resize(static_cast<size_t>(W) * H * 3);
  for (int c = 0; c < 3; ++c) {
    std::vector<double> plane(static_cast<size_t>(src.w) * src.h), rows(static_cast<size_t>(W) * src.h),
        out(static_cast<size_t>(W) * H);
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = src.rgb[i * 3 + c];
    for (int y = 0; y < src.h; ++y)
      LanczosLine(&plane[static_cast<size_t>(y) * src.w], src.w, 1, &rows[static_cast<size_t>(y) * W], W, Mapping);
    std::vector<double> column(H);
    for (int x = 0; x < W; ++x) {
      LanczosLine(&rows[x], src.h, W, column.data(), H, Mapping);
      for (int y = 0; y < H; ++y) out[static_cast<size_t>(y) * W + x] = column[y];
    }
    for (size_t i = 0; i < out.size(); ++i)
      ref.rgb[i * 3 + c] = static_cast<uint8_t>(std::clamp(std::lround(out[i]), 0L, 255L));
  }
  return made.emplace(std::make_tuple(PhotoFile(), W, H, Mapping), std::move(ref)).first->second;
}

double Psnr(const Picture& A, const Picture& B) {
  if (A.w != B.w || A.h != B.h) return 0;
  double sum = 0;
  for (size_t i = 0; i < A.rgb.size(); ++i) sum += (A.rgb[i] - B.rgb[i]) * (A.rgb[i] - B.rgb[i]);
  const double mse = sum / static_cast<double>(A.rgb.size());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Runs Args as a process; its processor time (ms) in Cpu and its peak
// resident memory (MB) in Peak, false when it failed. The peak is what
// /usr/bin/time reports of it: a process started from this one (a large
// one) takes this one's resident size into its own peak as it starts
// (wait4's ru_maxrss counts the memory before the exec), one started from
// time does not.
bool RunProcess(const std::vector<std::string>& Args, double& Cpu, double& Peak) {
  const std::string peakFile = TempDir() + "/peak";
  std::vector<std::string> timed = {"/usr/bin/time", "-f", "%M", "-o", peakFile};
  timed.insert(timed.end(), Args.begin(), Args.end());
  std::vector<char*> argv;
  for (const std::string& a : timed) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  rusage u{};
  if (wait4(pid, &status, 0, &u) != pid) return false;
  Cpu = (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
  std::ifstream peak(peakFile);
  double kb = 0;
  peak >> kb;
  Peak = kb / 1024.0;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

const char* kSides[] = {"ours", "oursreduced", "ourscover", "ourswhole", "qt", "vips", "startup"};
constexpr int kSideCount = static_cast<int>(std::size(kSides));

void OpenPhoto(benchmark::State& State) {
  const std::string side = kSides[State.range(0)];
  const int boxW = static_cast<int>(State.range(1)), boxH = static_cast<int>(State.range(2));
  const std::string photo = PhotoFile(), out = TempDir() + "/" + side + ".ppm";
  std::vector<std::string> args;
  if (side == "vips")
    args = {"vips", "thumbnail", photo, out, std::to_string(boxW), "--height", std::to_string(boxH)};
  else
    args = {gSelf, "--open-one", side, photo, std::to_string(boxW), std::to_string(boxH), out};
  if (side == "startup") args = {gSelf, "--open-one", side, photo, "0", "0", out};
  double cpuTotal = 0, peakMax = 0;
  for (auto _ : State) {
    const auto start = std::chrono::steady_clock::now();
    double cpu = 0, peak = 0;
    if (!RunProcess(args, cpu, peak)) {
      State.SkipWithError((side + ": the process failed").c_str());
      return;
    }
    State.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    cpuTotal += cpu;
    peakMax = std::max(peakMax, peak);
  }
  State.counters["cpu_ms"] = cpuTotal / static_cast<double>(State.iterations());
  State.counters["peak_mb"] = peakMax;
  State.SetLabel(side);
  if (side == "startup") return;
  Picture shown;
  if (!ReadPPM(out, shown)) {
    State.SkipWithError((side + ": no picture was written").c_str());
    return;
  }
  const double centres = Psnr(Reference(shown.w, shown.h, TMapping::Centres), shown),
               corners = Psnr(Reference(shown.w, shown.h, TMapping::Corners), shown);
  State.counters["psnr_centres"] = centres;
  State.counters["psnr_corners"] = corners;
  // Each side against the exact picture of its own mapping.
  State.counters["psnr"] = side.rfind("ours", 0) == 0 ? corners : centres;
  State.counters["out_w"] = shown.w;
  State.counters["out_h"] = shown.h;
}

void BM_OpenPhoto(benchmark::State& State) {
  gJ2K = false;
  OpenPhoto(State);
}

void BM_OpenPhotoJ2K(benchmark::State& State) {
  if (std::getenv("IE_BENCH_J2K") == nullptr) return State.SkipWithError("IE_BENCH_J2K names no JPEG 2000 photo");
  gJ2K = true;
  OpenPhoto(State);
}

void Sides(benchmark::internal::Benchmark* B) {
  for (int side = 0; side < kSideCount; ++side)
    for (const auto& box : {std::pair{678, 654}, std::pair{1280, 1024}}) B->Args({side, box.first, box.second});
  B->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
}
BENCHMARK(BM_OpenPhoto)->Apply(Sides);

// The sides but Qt's, which reads no JPEG 2000 here.
void SidesJ2K(benchmark::internal::Benchmark* B) {
  for (int side = 0; side < kSideCount; ++side)
    if (std::string(kSides[side]) != "qt")
      for (const auto& box : {std::pair{678, 654}, std::pair{1280, 1024}}) B->Args({side, box.first, box.second});
  B->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
}
BENCHMARK(BM_OpenPhotoJ2K)->Apply(SidesJ2K);

}  // namespace

int main(int argc, char** argv) {
  gSelf = "/proc/self/exe";
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) gSelf.assign(self, static_cast<size_t>(n));
  if (argc == 7 && std::strcmp(argv[1], "--open-one") == 0) {
    const std::string side = argv[2];
    const int boxW = std::atoi(argv[4]), boxH = std::atoi(argv[5]);
    if (side == "ours" || side == "oursreduced" || side == "ourscover" || side == "ourswhole")
      return OpenOurs(argv[3], boxW, boxH, argv[6], side == "ourscover" ? 1 : side == "ourswhole" ? 0 : 2,
                      side == "ours");
    if (side == "qt") return OpenQt(argv[3], boxW, boxH, argv[6]);
    // The process's start and end alone, which ours and qt pay alike.
    return side == "startup" ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
