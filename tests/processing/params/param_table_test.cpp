// The processing component's operations at the edges of their numeric
// parameters. The table of operations is written at build time from the
// declarations of TRedarAzProc (tools/make_proc_param_table.py): a member
// added to the class, or a parameter added to a member, joins it by itself.
// Each numeric parameter (the compiler's view of its declared type: an
// integer or a floating-point type; bool, enumerations and records are held
// at their defaults) takes each edge value while the others keep theirs,
// then every numeric parameter of the member takes the value at once. The
// calls run in processes forked from this one, on a small picture, each call
// on a fresh copy through a fresh component and within limits of its own:
//
//   - the library's own image limit (IECodecMaxImageBytes) is lowered to
//     16 MiB, as the fuzz targets lower it, so a size that a parameter sets
//     meets the limit in CI's time rather than after gigabytes;
//   - the temporary store goes to a folder of the run, its files limited to
//     64 MiB each (RLIMIT_FSIZE: a write past it fails as on a full disk);
//   - the address space may grow 2 GiB above what the process has when the
//     call starts (RLIMIT_AS, set from the process's own size: the address
//     sanitizer reserves terabytes of shadow at start-up, so a fixed limit
//     would stop the program at once; the shadow is mapped already, so only
//     new mappings count). The sanitizer's allocator answers a mapping the
//     limit refuses with a null pointer (allocator_may_return_null, below),
//     which the library's own allocations report; the sanitizer's operator
//     new cannot raise std::bad_alloc and ends the process instead, which
//     fails the case as a std::bad_alloc refusal would;
//   - 60 s of processor time (RLIMIT_CPU), and a deadline on the wall clock.
//
// A call answers (returns) or refuses (raises). A refusal names the
// operation and its reason (not a bare "std::bad_alloc" or "Invalid floating
// point operation", which tell of a cost without bound or of a number the
// operation never checked) and leaves the picture byte for byte as it was.
// A real parameter (a kernel's entries too) at NaN or an infinity is
// refused. An answer leaves no sample that is not a number; a call that
// changes the picture keeps an undo step (the few that say otherwise
// aside), so a question leaves the picture as it was; undoing the oldest
// step a call kept gives back the picture byte for byte, in its own format.
// Every member is also called once with ordinary values. A crash, a
// sanitizer's report, a limit met or the deadline fails the case.
//
// A process costs about a tenth of a second of processor time under the
// address sanitizer (its copy of the parent's page tables and its end), so
// CI's run gives a process 256 calls (64: 43 processor-s for the program,
// 256: 28, the same calls and answers), one after the other, each under its own
// limits (a process that ends early fails the call it was on, and the rest
// of its calls go to a new one). CI runs every pixel format with and
// without an alpha channel: the whole table on the 24-bit picture with
// alpha, half of the ordinary calls and of the values that are not numbers
// on each of the others (a format's two pictures between them all of
// them). IE_FULL_SWEEPS=1 gives every call a process of its own and
// every picture the whole table (README, "Testing");
// IE_PARAM_TABLE_BATCH=<n> gives a process n calls instead,
// IE_PARAM_TABLE_ONLY=<text> runs the cases whose name holds the text.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/io/imagelimits.h"
#include "imaging/model/libinit.h"
#include "imaging/processing/ftimage.h"
#include "imaging/processing/proc.h"
#include "imaging/routines/analysis.h"
#include "imaging/routines/encrypt.h"
#include "imaging/routines/graphfilter.h"
#include "imaging/routines/tone.h"
#include "platform/core/files.h"
#include "platform/graphics/bitmap.h"
#include "tests/support/temporaryfolder.h"
#include "tests/support/sweepsize.h"

// The sanitizer's allocator answers a block the address-space limit refuses
// with a null pointer, as the C library does outside the sanitizer, instead
// of ending the program: the library's pixel blocks report it as a failed
// allocation.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace ie {
namespace {

// --- The table ----------------------------------------------------------------

enum TParamKind { pkHeld, pkInteger, pkReal };

// A kernel's entries are real numbers a caller passes: they are swept
// together, every entry at the edge value.
template <class T>
constexpr TParamKind TParamKindOf() {
  if constexpr (std::is_same_v<T, std::span<const double>>)
    return pkReal;
  else if constexpr (std::is_same_v<T, bool>)
    return pkHeld;
  else if constexpr (std::is_integral_v<T>)
    return pkInteger;
  else if constexpr (std::is_floating_point_v<T>)
    return pkReal;
  else
    return pkHeld;
}

struct TParamInfo {
  const char* Name;
  TParamKind Kind;
};

class TCallContext;

struct TMember {
  const char* Name;
  std::vector<TParamInfo> Params;
  void (*Call)(TCallContext&);
};

// The edge values. Integers take the first eight (the lowest and highest
// of their type for INT_MIN and INT_MAX); floating-point parameters all.
struct TEdgeValue {
  const char* Label;
  double Real;
  bool IntegerToo;
};

constexpr int32_t kPictureW = 17, kPictureH = 13;
constexpr double kSize = std::max(kPictureW, kPictureH);

const std::vector<TEdgeValue>& EdgeValues() {
  static const std::vector<TEdgeValue> v = {
      {"0", 0, true},
      {"-1", -1, true},
      {"1", 1, true},
      {"size", kSize, true},
      {"10 x size", 10 * kSize, true},
      {"1000 x size", 1000 * kSize, true},
      {"INT_MIN", -2147483648.0, true},
      {"INT_MAX", 2147483647.0, true},
      {"NaN", std::numeric_limits<double>::quiet_NaN(), false},
      {"+Inf", std::numeric_limits<double>::infinity(), false},
      {"-Inf", -std::numeric_limits<double>::infinity(), false},
      {"+1e308", 1e308, false},
      {"-1e308", -1e308, false},
  };
  return v;
}

// Every numeric parameter of the member at once; none (the member called
// with ordinary values).
constexpr int kAllParams = -1;
constexpr int kNoParam = -2;

// What one call is given: the member, the parameter swept (or all), the
// value, and the pictures and buffers its arguments point to.
class TCallContext {
 public:
  TCallContext(TRedarAzProc& Proc, TIEBitmap& Picture, int Swept, const TEdgeValue* Value)
      : fProc(Proc), fPicture(Picture), fSwept(Swept), fValue(Value) {}

  TRedarAzProc& Proc() { return fProc; }

  // The argument of parameter Index, of the parameter's type: the edge
  // value when the parameter is swept, else the default of the declaration,
  // else a small ordinary value. Kept alive for the call (reference
  // parameters write into it).
  template <class T>
  T& Arg(int Index) {
    if (const T* v = Edge<T>(Index)) return Keep(*v);
    return Keep(Ordinary<T>());
  }
  template <class T, class D>
  T& Arg(int Index, D Default) {
    if (const T* v = Edge<T>(Index)) return Keep(*v);
    return Keep(static_cast<T>(Default()));
  }

  // A parameter the table holds (not_swept.txt names it with its reason).
  template <class T>
  T& Held(int) {
    return Keep(Ordinary<T>());
  }
  template <class T, class D>
  T& Held(int, D Default) {
    return Keep(static_cast<T>(Default()));
  }

  template <class F>
  void Run(F&& Work) {
    if constexpr (std::is_void_v<decltype(Work())>)
      Work();
    else
      (void)Work();
  }

 private:
  template <class T>
  T& Keep(T Value) {
    auto p = std::make_shared<T>(std::move(Value));
    fKept.push_back(p);
    return *p;
  }

  template <class T>
  const T* Edge(int Index) {
    if constexpr (TParamKindOf<T>() == pkHeld) {
      return nullptr;
    } else {
      if (fSwept == kNoParam || (fSwept != kAllParams && fSwept != Index)) return nullptr;
      if (!fValue) return nullptr;
      T v{};
      if constexpr (std::is_same_v<T, std::span<const double>>) {
        auto entries = std::make_shared<std::array<double, 9>>();
        entries->fill(fValue->Real);
        fKept.push_back(entries);
        v = std::span<const double>(*entries);
      } else if constexpr (TParamKindOf<T>() == pkInteger) {
        if (!fValue->IntegerToo) return nullptr;
        if (fValue->Real <= static_cast<double>(std::numeric_limits<T>::lowest()))
          v = std::numeric_limits<T>::lowest();
        else if (fValue->Real >= static_cast<double>(std::numeric_limits<T>::max()))
          v = std::numeric_limits<T>::max();
        else
          v = static_cast<T>(fValue->Real);
      } else if (std::isfinite(fValue->Real) && std::fabs(fValue->Real) > std::numeric_limits<T>::max()) {
        v = fValue->Real > 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::lowest();
      } else {
        v = static_cast<T>(fValue->Real);
      }
      return &Keep(v);
    }
  }

  // Ordinary values of the types the operations take.
  template <class T>
  T Ordinary() {
    if constexpr (std::is_same_v<T, bool>) {
      return false;
    } else if constexpr (std::is_integral_v<T>) {
      return 3;
    } else if constexpr (std::is_floating_point_v<T>) {
      return static_cast<T>(0.5);
    } else if constexpr (std::is_enum_v<T>) {
      return T{};
    } else if constexpr (std::is_same_v<T, TRGB>) {
      return TRGB{120, 80, 40};
    } else if constexpr (std::is_same_v<T, TRect>) {
      return TRect{2, 2, 10, 8};
    } else if constexpr (std::is_same_v<T, std::string>) {
      return "BGR";
    } else if constexpr (std::is_same_v<T, std::vector<TRGB>>) {
      std::vector<TRGB> map(256);
      for (int i = 0; i < 256; ++i)
        map[static_cast<size_t>(i)] = TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 128};
      return map;
    } else if constexpr (std::is_same_v<T, std::span<const double>>) {
      static const std::array<double, 9> box = {1, 1, 1, 1, 1, 1, 1, 1, 1};
      return std::span<const double>(box);
    } else if constexpr (std::is_same_v<T, TGraphFilter>) {
      TGraphFilter f;
      for (auto& row : f.Values)
        for (int32_t& v : row) v = 1;
      f.Divisor = 9;
      return f;
    } else if constexpr (std::is_same_v<T, TIEChannels>) {
      return TIEChannels{iecRed, iecGreen, iecBlue};
    } else if constexpr (std::is_same_v<T, TIECryptKey>) {
      return TIECryptKey{};
    } else if constexpr (std::is_same_v<T, TIEBitmap*>) {
      auto b = std::make_shared<TIEBitmap>();
      b->Assign(&fPicture);
      fKept.push_back(b);
      return b.get();
    } else if constexpr (std::is_same_v<T, TBitmap*>) {
      auto b = std::make_shared<TBitmap>(kPictureW, kPictureH, pf24bit);
      fKept.push_back(b);
      return b.get();
    } else if constexpr (std::is_same_v<T, TIEFtImage*>) {
      auto f = std::make_shared<TIEFtImage>();
      fKept.push_back(f);
      return f.get();
    } else if constexpr (std::is_pointer_v<T>) {
      // Buffers (histograms, palettes, profiles, hidden data): larger than
      // anything the picture's size asks of them.
      auto block = std::make_shared<std::vector<uint64_t>>(1 << 16);
      fKept.push_back(block);
      return reinterpret_cast<T>(block->data());
    } else {
      static_assert(std::is_same_v<T, void>, "the table cannot make an argument of this type");
    }
  }

  TRedarAzProc& fProc;
  TIEBitmap& fPicture;
  int fSwept;
  const TEdgeValue* fValue;
  std::vector<std::shared_ptr<void>> fKept;
};

const std::vector<TMember>& Members() {
  static const std::vector<TMember> m = {
#include "proc_param_table.inc"
  };
  return m;
}

// --- The pictures -------------------------------------------------------------

// A picture with something in every channel: gradients across and down.
std::unique_ptr<TIEBitmap> MakePicture(TIEPixelFormat Format, bool Alpha) {
  auto b = std::make_unique<TIEBitmap>(kPictureW, kPictureH, ie24RGB);
  for (int32_t y = 0; y < kPictureH; ++y) {
    auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int32_t x = 0; x < kPictureW; ++x) {
      row[3 * x] = static_cast<uint8_t>(x * 15);
      row[3 * x + 1] = static_cast<uint8_t>(y * 19);
      row[3 * x + 2] = static_cast<uint8_t>((x + y) * 7 + 20);
    }
  }
  if (Format != ie24RGB) b->SetPixelFormat(Format);
  if (Alpha) {
    TIEBitmap* a = b->AlphaChannel();
    for (int32_t y = 0; y < kPictureH; ++y) {
      auto* row = static_cast<uint8_t*>(a->GetScanLine(y));
      for (int32_t x = 0; x < kPictureW; ++x) row[x] = static_cast<uint8_t>(x < 3 || y < 2 ? 0 : 255 - x * 4);
    }
    a->SyncFull();
  }
  return b;
}

// Everything a caller sees of a picture: size, format, rows, palette, alpha.
std::string Fingerprint(TIEBitmap* b) {
  std::string f = std::to_string(b->Width()) + "x" + std::to_string(b->Height()) + ":" +
                  std::to_string(b->PixelFormat()) + ":";
  const int64_t n = (static_cast<int64_t>(b->Width()) * b->BitCount() + 7) / 8;
  for (int32_t y = 0; y < b->Height(); ++y) {
    const auto* r = static_cast<const uint8_t*>(b->GetScanLine(y));
    f.append(reinterpret_cast<const char*>(r), static_cast<size_t>(n));
  }
  if (b->PixelFormat() == ie8p) {
    const int32_t entries = b->PaletteLength();
    if (entries > 0)
      f.append(reinterpret_cast<const char*>(b->PaletteBuffer()), static_cast<size_t>(entries) * sizeof(TRGB));
  }
  if (TIEBitmap* a = b->AlphaChannelOpt()) f += "|alpha|" + Fingerprint(a);
  return f;
}

// A float picture's samples that are not numbers (NaN, the infinities).
bool NonFiniteSamples(TIEBitmap* b) {
  if (b->PixelFormat() != ie32f) return false;
  for (int32_t y = 0; y < b->Height(); ++y) {
    const auto* r = static_cast<const float*>(b->GetScanLine(y));
    for (int32_t x = 0; x < b->Width(); ++x)
      if (!std::isfinite(r[x])) return true;
  }
  return false;
}

// --- One call in a child ------------------------------------------------------

struct TCase {
  const TMember* Member;
  int Swept;  // a parameter's index, or kAllParams
  const TEdgeValue* Value;
  std::string Name;
};

// Messages that tell of no reason: a cost without bound met the limit, or a
// number reached a conversion unchecked.
bool Anonymous(const std::string& Message) {
  return Message.empty() || Message == "std::bad_alloc" || Message == "Invalid floating point operation" ||
         Message == "std::length_error" || Message.rfind("vector::", 0) == 0 || Message == "raised";
}

int64_t StatusKiB(const char* Key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(Key, 0) == 0) return std::strtoll(line.c_str() + std::strlen(Key), nullptr, 10);
  return -1;
}

constexpr int64_t kImageLimit = int64_t(16) << 20;
constexpr rlim_t kFileLimit = rlim_t(64) << 20;
constexpr rlim_t kAddressGrowth = rlim_t(2) << 30;
constexpr rlim_t kCpuSeconds = 60;
constexpr int kDeadlineSeconds = 120;

// Sets the soft limit of Resource to Value (the hard limit stays, so that
// the next call can be given its own).
void SoftLimit(int Resource, rlim_t Value) {
  struct rlimit r {};
  if (::getrlimit(Resource, &r) != 0) return;
  r.rlim_cur = r.rlim_max == RLIM_INFINITY ? Value : std::min(Value, r.rlim_max);
  ::setrlimit(Resource, &r);
}

double CpuSecondsUsed() {
  struct rusage u {};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void WriteAll(int Fd, const std::string& Text) {
  size_t done = 0;
  while (done < Text.size()) {
    const ssize_t n = ::write(Fd, Text.data() + done, Text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

// The steps a call may keep (ClearHiddenText keeps two, RotateAndCrop
// three): all of them stay on the stack, the oldest is undone.
constexpr int32_t kUndoLimit = 16;

// One call on a fresh copy of the picture through a fresh component, within
// its own limits: the answer, "<answered|refused> <flags> <message>", the
// flags (or "-") telling what the call left:
//   c  the picture changed;
//   s  the call kept an undo step;
//   n  the picture holds samples that are not numbers;
//   u  undoing the oldest step the call kept did not give back the picture
//      byte for byte, in its own format.
std::string RunCase(const TCase& Case, TIEBitmap& Original) {
  SoftLimit(RLIMIT_CPU, static_cast<rlim_t>(CpuSecondsUsed()) + kCpuSeconds);
  const int64_t vm = StatusKiB("VmSize:");
  if (vm > 0) SoftLimit(RLIMIT_AS, static_cast<rlim_t>(vm) * 1024 + kAddressGrowth);
  TIEBitmap picture;
  picture.Assign(&Original);
  auto proc = TRedarAzProc::CreateFromBitmap(&picture);
  proc->SetAutoUndo(true);
  proc->SetUndoLimit(kUndoLimit);
  proc->SetUndoLocation(ieMemory);
  const std::string before = Fingerprint(&picture);
  const uint64_t steps = proc->StepsKept();
  TCallContext context(*proc, picture, Case.Swept, Case.Value);
  std::string answer;
  try {
    Case.Member->Call(context);
    answer = "answered";
  } catch (const std::exception& e) {
    answer = std::string("refused ") + e.what();
  } catch (...) {
    answer = "refused raised";
  }
  std::string flags;
  if (Fingerprint(&picture) != before) flags += 'c';
  if (NonFiniteSamples(&picture)) flags += 'n';
  const uint64_t kept = proc->StepsKept() - steps;
  if (kept > 0) {
    flags += 's';
    if (kept <= static_cast<uint64_t>(proc->UndoCount())) {
      try {
        proc->UndoAt(static_cast<int32_t>(kept) - 1);
        if (Fingerprint(&picture) != before) flags += 'u';
      } catch (...) {
        flags += 'u';
      }
    }
  }
  const size_t space = answer.find(' ');
  std::string word = answer.substr(0, space), message = space == std::string::npos ? "" : answer.substr(space + 1);
  std::replace(message.begin(), message.end(), '\n', ' ');
  return word + " " + (flags.empty() ? "-" : flags) + " " + message;
}

// The child's work: the cases Batch names, one after the other, each
// answered on Out as "@<index> <answer>" when it ends.
[[noreturn]] void RunBatch(const std::vector<TCase>& Cases, const std::vector<size_t>& Batch, TIEBitmap& Original,
                           const std::string& TempFolder, int Out) {
  // What the sanitizers or the library say goes to the parent too, which
  // shows it with a failure.
  ::dup2(Out, 2);
  ::setenv("TMPDIR", TempFolder.c_str(), 1);
  struct rlimit r {};
  r.rlim_cur = r.rlim_max = kFileLimit;
  ::setrlimit(RLIMIT_FSIZE, &r);
  IECodecMaxImageBytes = kImageLimit;
  for (size_t index : Batch) {
    const std::string answer = RunCase(Cases[index], Original);
    WriteAll(Out, "\n@" + std::to_string(index) + " " + answer + "\n");
  }
  ::_exit(0);
}

struct TOutcome {
  std::string Answer;  // the child's answer, empty when it gave none
  std::string Ending;  // how the child ended when it did not answer
  double Seconds = 0;
};

struct TRunning {
  pid_t Pid = -1;
  int Fd = -1;
  std::vector<size_t> Batch;
  size_t Done = 0;   // cases of the batch answered
  std::string Data;  // what the child wrote since its last answer
  std::chrono::steady_clock::time_point Since;
};

std::string DescribeStatus(int Status) {
  if (WIFSIGNALED(Status)) {
    const int s = WTERMSIG(Status);
    if (s == SIGXCPU) return "ran past the processor-time limit";
    if (s == SIGKILL) return "was ended at the deadline";
    return std::string("ended by signal ") + std::to_string(s) + " (" + ::strsignal(s) + ")";
  }
  if (WIFEXITED(Status)) return "exited with status " + std::to_string(WEXITSTATUS(Status));
  return "ended";
}

// Runs every case, in batches of BatchSize cases a child, Parallel children
// at a time, and hands each outcome to Done as it comes. A child that ends
// before its batch is done fails the case it was on; the rest of its batch
// goes to a new child.
void RunCases(const std::vector<TCase>& Cases, TIEBitmap& Picture, const std::string& TempFolder, int Parallel,
              size_t BatchSize, const std::function<void(const TCase&, const TOutcome&)>& Done) {
  std::deque<std::vector<size_t>> queue;
  for (size_t i = 0; i < Cases.size(); i += BatchSize) {
    std::vector<size_t> b;
    for (size_t k = i; k < std::min(Cases.size(), i + BatchSize); ++k) b.push_back(k);
    queue.push_back(std::move(b));
  }
  std::vector<TRunning> running;
  auto seconds = [](const TRunning& r) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - r.Since).count();
  };
  // Takes the answers out of r.Data.
  auto takeAnswers = [&](TRunning& r) {
    for (;;) {
      const size_t at = r.Data.find("\n@");
      if (at == std::string::npos) return;
      const size_t nl = r.Data.find('\n', at + 2);
      if (nl == std::string::npos) return;
      const std::string line = r.Data.substr(at + 2, nl - at - 2);
      const size_t space = line.find(' ');
      TOutcome o;
      o.Answer = space == std::string::npos ? "" : line.substr(space + 1);
      o.Seconds = seconds(r);
      if (r.Done < r.Batch.size()) Done(Cases[r.Batch[r.Done++]], o);
      r.Data.erase(0, nl);
      r.Since = std::chrono::steady_clock::now();
    }
  };
  auto finish = [&](TRunning& r, bool killed) {
    if (killed) ::kill(r.Pid, SIGKILL);
    int status = 0;
    ::waitpid(r.Pid, &status, 0);
    ::close(r.Fd);
    takeAnswers(r);
    if (r.Done >= r.Batch.size()) return;
    TOutcome o;
    o.Seconds = seconds(r);
    o.Ending = killed ? "was ended at the deadline" : DescribeStatus(status);
    // The sanitizer's summary, or the first lines the child wrote.
    const size_t sum = r.Data.find("SUMMARY:");
    const size_t err = r.Data.find("runtime error:");
    std::string said = sum != std::string::npos   ? r.Data.substr(sum, r.Data.find('\n', sum) - sum)
                       : err != std::string::npos ? r.Data.substr(r.Data.rfind('\n', err) + 1, 400)
                                                  : r.Data.substr(0, 400);
    if (!said.empty()) o.Ending += ": " + said;
    Done(Cases[r.Batch[r.Done]], o);
    if (r.Done + 1 < r.Batch.size())
      queue.push_front(std::vector<size_t>(r.Batch.begin() + static_cast<std::ptrdiff_t>(r.Done) + 1, r.Batch.end()));
  };
  while (!queue.empty() || !running.empty()) {
    while (!queue.empty() && static_cast<int>(running.size()) < Parallel) {
      std::vector<size_t> batch = std::move(queue.front());
      queue.pop_front();
      int fds[2];
      pid_t pid = -1;
      if (::pipe2(fds, O_CLOEXEC) == 0) {
        std::fflush(nullptr);
        pid = ::fork();
        if (pid == 0) {
          ::close(fds[0]);
          RunBatch(Cases, batch, Picture, TempFolder, fds[1]);
        }
        ::close(fds[1]);
        if (pid < 0) ::close(fds[0]);
      }
      if (pid < 0) {
        TOutcome o;
        o.Ending = "could not be given a process";
        for (size_t index : batch) Done(Cases[index], o);
        continue;
      }
      running.push_back(TRunning{pid, fds[0], std::move(batch), 0, {}, std::chrono::steady_clock::now()});
    }
    std::vector<pollfd> polls;
    for (const TRunning& r : running) polls.push_back(pollfd{r.Fd, POLLIN, 0});
    ::poll(polls.data(), polls.size(), 1000);
    for (size_t i = running.size(); i-- > 0;) {
      TRunning& r = running[i];
      bool done = false, killed = false;
      if (polls[i].revents != 0) {
        char buf[4096];
        const ssize_t got = ::read(r.Fd, buf, sizeof buf);
        if (got > 0) {
          r.Data.append(buf, static_cast<size_t>(got));
          takeAnswers(r);
        } else {
          done = true;
        }
      }
      if (!done && seconds(r) > kDeadlineSeconds) done = killed = true;
      if (done) {
        finish(r, killed);
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
}

// --- The test -----------------------------------------------------------------

std::vector<TCase> CasesOf(const std::vector<TMember>& Members, int& Operations, int& Parameters) {
  std::vector<TCase> cases;
  Operations = Parameters = 0;
  for (const TMember& m : Members) {
    // The member as a caller would call it: its undo step and what it leaves.
    cases.push_back(TCase{&m, kNoParam, nullptr, std::string(m.Name) + "(ordinary values)"});
    std::vector<int> swept;
    bool real = false;
    for (size_t i = 0; i < m.Params.size(); ++i)
      if (m.Params[i].Kind != pkHeld) {
        swept.push_back(static_cast<int>(i));
        real = real || m.Params[i].Kind == pkReal;
      }
    if (swept.empty()) continue;
    ++Operations;
    Parameters += static_cast<int>(swept.size());
    for (int p : swept)
      for (const TEdgeValue& v : EdgeValues()) {
        if (m.Params[static_cast<size_t>(p)].Kind == pkInteger && !v.IntegerToo) continue;
        cases.push_back(TCase{&m, p, &v, std::string(m.Name) + "(" + m.Params[static_cast<size_t>(p)].Name + " = " +
                                             v.Label + ")"});
      }
    if (swept.size() > 1)
      for (const TEdgeValue& v : EdgeValues()) {
        if (!v.IntegerToo && !real) continue;
        cases.push_back(TCase{&m, kAllParams, &v, std::string(m.Name) + "(every number = " + v.Label + ")"});
      }
  }
  return cases;
}

// A value that is not a number: every real parameter refuses it.
bool NotFinite(const TCase& Case) { return Case.Value && !std::isfinite(Case.Value->Real); }

// The members that change the picture without an undo step, as their
// declarations say (proc.h).
bool ChangesWithoutStep(const std::string& Member) {
  static const std::vector<std::string> names = {"CutTransparentBorder", "PaintPenMarker", "FTDisplayFrom",
                                                 "FTConvertFrom"};
  return std::find(names.begin(), names.end(), Member) != names.end();
}

// Encryption turns every byte of the picture into another (a float
// sample into any bit pattern); decryption with the key gives them back.
bool ScramblesBytes(const std::string& Member) { return Member == "Encrypt" || Member == "Decrypt"; }

// A refusal names the operation ("Rotate: the angle is not a finite
// number"); a transition frame asked for before any preparation has the
// message its declaration gives.
bool NamesTheOperation(const std::string& Message, const std::string& Member) {
  return Message.rfind(Member + ": ", 0) == 0 || Message == "Transition has not been prepared!";
}

TEST(ParameterTable, EveryOperationAnswersOrRefusesAtItsParametersEdges) {
  const bool full = testsupport::FullSweeps();
  int operations = 0, parameters = 0;
  std::vector<TCase> cases = CasesOf(Members(), operations, parameters);
  if (const char* only = std::getenv("IE_PARAM_TABLE_ONLY"))
    std::erase_if(cases, [&](const TCase& c) { return c.Name.find(only) == std::string::npos; });
  ASSERT_GT(operations, 80) << "the table read too few operations from proc.h";
  // Every pixel format, with and without an alpha channel. In CI the
  // 24-bit picture with alpha takes every case; the others take each member
  // as a caller calls it, each real parameter at NaN, and all the real
  // parameters of a member at once at NaN and at each infinity.
  // IE_FULL_SWEEPS=1 gives every picture every case.
  std::vector<std::pair<TIEPixelFormat, bool>> pictures;
  for (TIEPixelFormat f : {ie24RGB, ie1g, ie8p, ie8g, ie16g, ie32f, ieCMYK, ie48RGB, ieCIELab, ie32RGB})
    for (bool alpha : {true, false}) pictures.push_back({f, alpha});
  std::vector<TCase> lesser;
  for (const TCase& c : cases)
    if (c.Swept == kNoParam || (NotFinite(c) && (c.Swept == kAllParams || std::isnan(c.Value->Real))))
      lesser.push_back(c);
  const int parallel = std::clamp(static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN)), 1, 4);
  size_t batch = full ? 1 : 256;
  if (const char* b = std::getenv("IE_PARAM_TABLE_BATCH")) batch = std::max<size_t>(1, std::strtoul(b, nullptr, 10));
  testsupport::TTemporaryFolder temp;
  int answered = 0, refused = 0, calls = 0, stepsUndone = 0, unchanged = 0;
  std::vector<std::pair<double, std::string>> slow;  // seconds and case of every call
  std::map<std::string, int> reasons;
  const auto start = std::chrono::steady_clock::now();
  // The library as a program starts it: colour management (CMYK pictures),
  // the filter presets.
  IELibraryInitialize();
  // What every child would otherwise set up anew (the component's fonts and
  // settings, the library's threads) is set up here once, before the forks.
  {
    auto warm = MakePicture(ie24RGB, true);
    auto proc = TRedarAzProc::CreateFromBitmap(warm.get());
    proc->SetAutoUndo(true);
    proc->Blur(1);
    proc->Undo();
  }
  for (size_t p = 0; p < pictures.size(); ++p) {
    const auto& [format, alpha] = pictures[p];
    auto picture = MakePicture(format, alpha);
    const std::string kind = std::string("format ") + std::to_string(format) + (alpha ? " with alpha" : "");
    const bool every = full || (format == ie24RGB && alpha);
    // (CI: each of the other pictures takes every second of those cases,
    // from its own place in the list on: the pictures of a format between
    // them all.)
    std::vector<TCase> some;
    for (size_t i = 0; i < lesser.size(); ++i)
      if (testsupport::SweepTakes(i, 2, p)) some.push_back(lesser[i]);
    RunCases(every ? cases : some, *picture, temp.Folder(), parallel, batch, [&](const TCase& c,
                                                                                   const TOutcome& o) {
      const std::string where = c.Name + " on " + kind;
      ++calls;
      slow.emplace_back(o.Seconds, where);
      if (o.Answer.empty()) {
        ADD_FAILURE() << where << " " << o.Ending;
        return;
      }
      const size_t s1 = o.Answer.find(' '), s2 = o.Answer.find(' ', s1 + 1);
      const std::string word = o.Answer.substr(0, s1);
      const std::string flags = o.Answer.substr(s1 + 1, s2 - s1 - 1);
      const std::string message = s2 == std::string::npos ? "" : o.Answer.substr(s2 + 1);
      const bool changed = flags.find('c') != std::string::npos, kept = flags.find('s') != std::string::npos;
      if (flags.find('u') != std::string::npos)
        ADD_FAILURE() << where << ": undoing the oldest step it kept did not give back the picture byte for byte";
      else if (kept)
        ++stepsUndone;
      if (flags.find('n') != std::string::npos && !ScramblesBytes(c.Member->Name))
        ADD_FAILURE() << where << " left samples that are not numbers";
      if (word == "answered") {
        ++answered;
        if (NotFinite(c)) ADD_FAILURE() << where << " answered a number that is not finite";
        if (changed && !kept && !ChangesWithoutStep(c.Member->Name))
          ADD_FAILURE() << where << " changed the picture without an undo step";
        if (!changed && !kept) ++unchanged;
        return;
      }
      ++refused;
      ++reasons[message];
      if (Anonymous(message)) ADD_FAILURE() << where << " refused without a reason: \"" << message << "\"";
      else if (!NamesTheOperation(message, c.Member->Name))
        ADD_FAILURE() << where << " refused without naming the operation: \"" << message << "\"";
      if (changed) ADD_FAILURE() << where << " refused (\"" << message << "\") and left the picture changed";
    });
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "parameter table: %d operations, %d numeric parameters, %zu edge values, %zu pictures, %d calls: "
      "%d answered (%d leaving the picture as it was without a step), %d refused, %d undo steps undone to the "
      "picture; %.1f s with %d children at a time, %zu calls a child\n",
      operations, parameters, EdgeValues().size(), pictures.size(), calls, answered, unchanged, refused, stepsUndone,
      seconds, parallel, batch);
  std::sort(slow.begin(), slow.end(), std::greater<>());
  for (size_t i = 0; i < std::min<size_t>(slow.size(), 8); ++i)
    std::printf("  slow: %.2f s %s\n", slow[i].first, slow[i].second.c_str());
  for (const auto& [message, count] : reasons) std::printf("  refused %d x: %s\n", count, message.c_str());
  IELibraryFinalize();
}

}  // namespace
}  // namespace ie
