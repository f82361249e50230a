// SANE runs in a process of its own, the scanner process: a child forked
// from the program (plat::TChildProcess) that loads SANE's library and its
// backends, calls them for the program, and answers over a socket pair. The
// program calls SANE through a table of functions of SANE's signatures
// (Sane()) that send each call there and wait for its answer at most as
// long as a scanner may stay silent: a backend that hangs (a device that
// stops answering, a reader thread that never ends) or crashes ends the
// scanner process, never the program. The call fails (SANE_STATUS_IO_ERROR),
// every handle of that process is lost, and the next listing or opening
// starts a new one.
//
// SANE's thread helper, compiled into every backend, starts each scan's
// reader thread with asynchronous cancellation, and the backends cancel it
// as a scan ends; stopped inside the allocator it keeps the allocator's
// lock, and the backend then waits for ever for the thread to end. In the
// scanner process, the calls SANE's own libraries make to
// pthread_setcanceltype (their entries of it, found through their dynamic
// relocations) ask for deferred cancellation instead: the thread stops at
// its next cancellation point or ends by itself. Nothing else is changed:
// the C library's function stays as it is for every other library of the
// scanner process, and the program's process is not touched at all.
#include <link.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/isolation.h"
#include "platform/devices/sane_p.h"

namespace plat {

namespace {

// --- The wire ------------------------------------------------------------------

enum TSaneOp : uint32_t {
  kOpExit = 1,
  kOpGetDevices,
  kOpOpen,
  kOpClose,
  kOpDescriptor,
  kOpControl,
  kOpParameters,
  kOpStart,
  kOpRead,
  kOpCancel,
  kOpDescriptors,
};

// The largest message either side takes (a read's bytes, a device list).
constexpr uint32_t kMaxMessage = 64u << 20;
// Strings, lists and values are held to these (a backend's text, a word list).
constexpr uint32_t kMaxItems = 65536;

struct TWireOut {
  std::string Bytes;
  void U32(uint32_t V) { Bytes.append(reinterpret_cast<const char*>(&V), sizeof V); }
  void I32(int32_t V) { Bytes.append(reinterpret_cast<const char*>(&V), sizeof V); }
  void U64(uint64_t V) { Bytes.append(reinterpret_cast<const char*>(&V), sizeof V); }
  void Raw(const void* P, size_t N) {
    U32(static_cast<uint32_t>(N));
    Bytes.append(static_cast<const char*>(P), N);
  }
  void Str(const char* S) {
    if (!S) {
      U32(0xFFFFFFFFu);
      return;
    }
    Raw(S, std::min<size_t>(std::strlen(S), kMaxItems));
  }
};

// Reads what the other side sent, within its bytes: a value past them, or
// a length beyond the limits, leaves Ok false.
struct TWireIn {
  const std::string& Bytes;
  size_t At = 0;
  bool Ok = true;
  explicit TWireIn(const std::string& B) : Bytes(B) {}
  template <class T>
  T Get() {
    T v{};
    if (!Ok || Bytes.size() - At < sizeof v) {
      Ok = false;
      return v;
    }
    std::memcpy(&v, Bytes.data() + At, sizeof v);
    At += sizeof v;
    return v;
  }
  uint32_t U32() { return Get<uint32_t>(); }
  int32_t I32() { return Get<int32_t>(); }
  uint64_t U64() { return Get<uint64_t>(); }
  std::string Raw(uint32_t Max = kMaxMessage) {
    const uint32_t n = U32();
    if (!Ok || n > Max || Bytes.size() - At < n) {
      Ok = false;
      return {};
    }
    std::string s = Bytes.substr(At, n);
    At += n;
    return s;
  }
  // A string, or none (Null true).
  std::string Str(bool& Null) {
    Null = false;
    if (!Ok || Bytes.size() - At < 4) {
      Ok = false;
      return {};
    }
    uint32_t n = 0;
    std::memcpy(&n, Bytes.data() + At, 4);
    if (n == 0xFFFFFFFFu) {
      At += 4;
      Null = true;
      return {};
    }
    return Raw(kMaxItems);
  }
};

// --- The scanner process ---------------------------------------------------------

// What SANE's libraries get for pthread_setcanceltype in the scanner process.
extern "C" int IESaneDeferredCancelType(int Type, int* OldType) {
  return ::pthread_setcanceltype(Type == PTHREAD_CANCEL_ASYNCHRONOUS ? PTHREAD_CANCEL_DEFERRED : Type, OldType);
}

// Points the entries of pthread_setcanceltype in the relocations of R (Count
// entries of type Rel) at IESaneDeferredCancelType.
template <class Rel>
void RedirectEntries(ElfW(Addr) Base, const Rel* R, size_t Count, const ElfW(Sym) * Symbols, const char* Names) {
  for (size_t i = 0; i < Count; ++i) {
    // The symbol's index: the relocation's information without its type.
    const auto sym = sizeof(ElfW(Addr)) == 8 ? static_cast<uint64_t>(R[i].r_info) >> 32 : static_cast<uint64_t>(R[i].r_info) >> 8;
    if (sym == 0 || std::strcmp(Names + Symbols[sym].st_name, "pthread_setcanceltype") != 0) continue;
    auto* slot = reinterpret_cast<void**>(Base + R[i].r_offset);
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    auto* first = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(slot) & ~(page - 1));
    // The entry may lie in a part the loader made read-only after relocating.
    if (::mprotect(first, page, PROT_READ | PROT_WRITE) != 0) continue;
    *slot = reinterpret_cast<void*>(&IESaneDeferredCancelType);
  }
}

// Every loaded SANE library ("libsane..."), once: its entries redirected.
int RedirectSaneLibrary(dl_phdr_info* Info, size_t, void* Data) {
  auto& done = *static_cast<std::set<ElfW(Addr)>*>(Data);
  const char* name = Info->dlpi_name ? Info->dlpi_name : "";
  const char* slash = std::strrchr(name, '/');
  if (std::strncmp(slash ? slash + 1 : name, "libsane", 7) != 0 || !done.insert(Info->dlpi_addr).second) return 0;
  const ElfW(Addr) base = Info->dlpi_addr;
  const ElfW(Dyn)* dyn = nullptr;
  for (int i = 0; i < Info->dlpi_phnum; ++i)
    if (Info->dlpi_phdr[i].p_type == PT_DYNAMIC) dyn = reinterpret_cast<const ElfW(Dyn)*>(base + Info->dlpi_phdr[i].p_vaddr);
  if (!dyn) return 0;
  // The loader has made these addresses absolute (a value below the base
  // is still relative to it).
  const auto at = [base](ElfW(Addr) V) { return V < base ? V + base : V; };
  const ElfW(Sym)* symbols = nullptr;
  const char* names = nullptr;
  ElfW(Addr) jmprel = 0, rela = 0, rel = 0;
  size_t jmprelSize = 0, relaSize = 0, relSize = 0;
  long pltrel = 0;
  for (const ElfW(Dyn)* d = dyn; d->d_tag != DT_NULL; ++d) {
    switch (d->d_tag) {
      case DT_SYMTAB: symbols = reinterpret_cast<const ElfW(Sym)*>(at(d->d_un.d_ptr)); break;
      case DT_STRTAB: names = reinterpret_cast<const char*>(at(d->d_un.d_ptr)); break;
      case DT_JMPREL: jmprel = at(d->d_un.d_ptr); break;
      case DT_PLTRELSZ: jmprelSize = d->d_un.d_val; break;
      case DT_PLTREL: pltrel = static_cast<long>(d->d_un.d_val); break;
      case DT_RELA: rela = at(d->d_un.d_ptr); break;
      case DT_RELASZ: relaSize = d->d_un.d_val; break;
      case DT_REL: rel = at(d->d_un.d_ptr); break;
      case DT_RELSZ: relSize = d->d_un.d_val; break;
      default: break;
    }
  }
  if (!symbols || !names) return 0;
  if (jmprel && pltrel == DT_RELA)
    RedirectEntries(base, reinterpret_cast<const ElfW(Rela)*>(jmprel), jmprelSize / sizeof(ElfW(Rela)), symbols, names);
  if (jmprel && pltrel == DT_REL)
    RedirectEntries(base, reinterpret_cast<const ElfW(Rel)*>(jmprel), jmprelSize / sizeof(ElfW(Rel)), symbols, names);
  if (rela) RedirectEntries(base, reinterpret_cast<const ElfW(Rela)*>(rela), relaSize / sizeof(ElfW(Rela)), symbols, names);
  if (rel) RedirectEntries(base, reinterpret_cast<const ElfW(Rel)*>(rel), relSize / sizeof(ElfW(Rel)), symbols, names);
  return 0;
}

// An option's description (or none) as the program reads it (ReadDescriptor).
void WriteDescriptor(TWireOut& W, const SANE_Option_Descriptor* D) {
  W.U32(D ? 1 : 0);
  if (!D) return;
  W.Str(D->name);
  W.Str(D->title);
  W.Str(D->desc);
  W.I32(D->type);
  W.I32(D->unit);
  W.I32(D->size);
  W.I32(D->cap);
  const bool range = D->constraint_type == SANE_CONSTRAINT_RANGE && D->constraint.range;
  const bool words = D->constraint_type == SANE_CONSTRAINT_WORD_LIST && D->constraint.word_list;
  const bool strings = D->constraint_type == SANE_CONSTRAINT_STRING_LIST && D->constraint.string_list;
  W.I32(range ? SANE_CONSTRAINT_RANGE : words ? SANE_CONSTRAINT_WORD_LIST : strings ? SANE_CONSTRAINT_STRING_LIST
                                                                                    : SANE_CONSTRAINT_NONE);
  if (range) {
    W.I32(D->constraint.range->min);
    W.I32(D->constraint.range->max);
    W.I32(D->constraint.range->quant);
  } else if (words) {
    const SANE_Word n = std::clamp<SANE_Word>(D->constraint.word_list[0], 0, kMaxItems);
    W.U32(static_cast<uint32_t>(n));
    for (SANE_Word i = 1; i <= n; ++i) W.I32(D->constraint.word_list[i]);
  } else if (strings) {
    uint32_t n = 0;
    while (D->constraint.string_list[n] && n < kMaxItems) ++n;
    W.U32(n);
    for (uint32_t i = 0; i < n; ++i) W.Str(D->constraint.string_list[i]);
  }
}

// The scanner process: SANE started, then one call after another until the
// program asks it to stop or is gone.
void ServeSane(int Fd) {
  // The program may die without a word (killed): the scanner process
  // follows it, also from inside a call that never returns.
  const pid_t parent = ::getppid();
  std::thread([parent] {
    while (::getppid() == parent) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::_exit(0);
  }).detach();
  std::set<ElfW(Addr)> redirected;
  const auto redirect = [&] { ::dl_iterate_phdr(RedirectSaneLibrary, &redirected); };
  const TSaneApi* api = SaneLibrary().TryGet();
  SANE_Status started = SANE_STATUS_UNSUPPORTED;
  if (api) {
    SANE_Int version = 0;
    started = api->sane_init(&version, nullptr);
    // A library of another major version speaks another protocol.
    if (started == SANE_STATUS_GOOD && SANE_VERSION_MAJOR(version) != SANE_CURRENT_MAJOR) {
      api->sane_exit();
      started = SANE_STATUS_UNSUPPORTED;
    }
    redirect();
  }
  const int32_t hello = started;
  if (!TChildProcess::WriteAll(Fd, &hello, sizeof hello) || started != SANE_STATUS_GOOD) return;
  std::set<uint64_t> open;
  const auto handle = [&](uint64_t H) { return open.count(H) ? reinterpret_cast<SANE_Handle>(H) : nullptr; };
  for (;;) {
    uint32_t head[2];
    if (!TChildProcess::ReadAll(Fd, head, sizeof head) || head[1] > kMaxMessage) return;
    std::string in(head[1], '\0');
    if (!TChildProcess::ReadAll(Fd, in.data(), in.size())) return;
    TWireIn r(in);
    TWireOut w;
    switch (head[0]) {
      case kOpExit:
        for (uint64_t h : open) api->sane_close(reinterpret_cast<SANE_Handle>(h));
        api->sane_exit();
        w.I32(SANE_STATUS_GOOD);
        break;
      case kOpGetDevices: {
        const SANE_Device** list = nullptr;
        const SANE_Status s = api->sane_get_devices(&list, r.U32() != 0);
        redirect();
        w.I32(s == SANE_STATUS_GOOD && !list ? SANE_STATUS_IO_ERROR : s);
        std::vector<const SANE_Device*> devices;
        for (const SANE_Device** d = s == SANE_STATUS_GOOD ? list : nullptr; d && *d && devices.size() < kMaxItems; ++d)
          devices.push_back(*d);
        w.U32(static_cast<uint32_t>(devices.size()));
        for (const SANE_Device* d : devices) {
          w.Str(d->name);
          w.Str(d->vendor);
          w.Str(d->model);
          w.Str(d->type);
        }
        break;
      }
      case kOpOpen: {
        bool null = false;
        const std::string name = r.Str(null);
        SANE_Handle h = nullptr;
        const SANE_Status s = r.Ok ? api->sane_open(null ? nullptr : name.c_str(), &h) : SANE_STATUS_INVAL;
        redirect();
        if (s == SANE_STATUS_GOOD && h) open.insert(reinterpret_cast<uint64_t>(h));
        w.I32(s == SANE_STATUS_GOOD && !h ? SANE_STATUS_IO_ERROR : s);
        w.U64(s == SANE_STATUS_GOOD ? reinterpret_cast<uint64_t>(h) : 0);
        break;
      }
      case kOpClose: {
        const uint64_t id = r.U64();
        if (SANE_Handle h = handle(id)) {
          api->sane_close(h);
          open.erase(id);
        }
        w.I32(SANE_STATUS_GOOD);
        break;
      }
      case kOpDescriptor: {
        const SANE_Handle h = handle(r.U64());
        const int32_t option = r.I32();
        WriteDescriptor(w, h ? api->sane_get_option_descriptor(h, option) : nullptr);
        break;
      }
      case kOpDescriptors: {
        // Every option's description at once, with their count: what a
        // program asks over and over while it looks options up by name.
        // Answered 0 when the count is refused now (a scan running), 2 when
        // the answer would grow too large (the program then asks option by
        // option).
        const SANE_Handle h = handle(r.U64());
        SANE_Int count = 0;
        const SANE_Status s = h ? api->sane_control_option(h, 0, SANE_ACTION_GET_VALUE, &count, nullptr) : SANE_STATUS_INVAL;
        if (s != SANE_STATUS_GOOD) {
          w.U32(0);
          break;
        }
        w.U32(count >= 0 && count <= static_cast<SANE_Int>(kMaxItems) ? 1 : 2);
        if (count < 0 || count > static_cast<SANE_Int>(kMaxItems)) break;
        w.I32(count);
        for (SANE_Int i = 0; i < count && w.Bytes.size() < kMaxMessage / 4; ++i)
          WriteDescriptor(w, api->sane_get_option_descriptor(h, i));
        if (w.Bytes.size() >= kMaxMessage / 4) {
          w.Bytes.clear();
          w.U32(2);
        }
        break;
      }
      case kOpControl: {
        const SANE_Handle h = handle(r.U64());
        const int32_t option = r.I32();
        const int32_t action = r.I32();
        const std::string value = r.Raw();
        SANE_Status s = SANE_STATUS_INVAL;
        SANE_Int info = 0;
        // Room for what the option holds, whatever the program sent.
        const SANE_Option_Descriptor* d = h ? api->sane_get_option_descriptor(h, option) : nullptr;
        std::vector<char> buffer(std::max<size_t>(value.size(), d && d->size > 0 ? static_cast<size_t>(d->size) : 0) +
                                     sizeof(SANE_Word),
                                 0);
        std::memcpy(buffer.data(), value.data(), value.size());
        if (h && r.Ok)
          s = api->sane_control_option(h, option, static_cast<SANE_Action>(action), value.empty() ? nullptr : buffer.data(),
                                       &info);
        w.I32(s);
        w.I32(info);
        w.Raw(buffer.data(), value.size());
        break;
      }
      case kOpParameters: {
        const SANE_Handle h = handle(r.U64());
        SANE_Parameters p{};
        const SANE_Status s = h ? api->sane_get_parameters(h, &p) : SANE_STATUS_INVAL;
        w.I32(s);
        for (const int32_t v : {static_cast<int32_t>(p.format), p.last_frame, p.bytes_per_line, p.pixels_per_line,
                                p.lines, p.depth})
          w.I32(v);
        break;
      }
      case kOpStart: {
        const SANE_Handle h = handle(r.U64());
        w.I32(h ? api->sane_start(h) : SANE_STATUS_INVAL);
        break;
      }
      case kOpRead: {
        const SANE_Handle h = handle(r.U64());
        const int32_t max = std::clamp<int32_t>(r.I32(), 0, static_cast<int32_t>(kMaxMessage / 2));
        std::vector<SANE_Byte> data(static_cast<size_t>(max));
        SANE_Int length = 0;
        const SANE_Status s = h ? api->sane_read(h, data.data(), max, &length) : SANE_STATUS_INVAL;
        w.I32(s);
        w.Raw(data.data(), s == SANE_STATUS_GOOD ? static_cast<size_t>(std::clamp<SANE_Int>(length, 0, max)) : 0);
        break;
      }
      case kOpCancel: {
        if (SANE_Handle h = handle(r.U64())) api->sane_cancel(h);
        w.I32(SANE_STATUS_GOOD);
        break;
      }
      default: return;
    }
    // The answer's size and bytes in one write.
    const uint32_t size = static_cast<uint32_t>(w.Bytes.size());
    w.Bytes.insert(0, reinterpret_cast<const char*>(&size), sizeof size);
    if (!TChildProcess::WriteAll(Fd, w.Bytes.data(), w.Bytes.size())) return;
    if (head[0] == kOpExit) return;
  }
}

// --- The program's side -------------------------------------------------------------

// An option's description as the scanner process gave it, kept (with its
// texts and constraint) until its handle is closed.
struct TDescriptor {
  SANE_Option_Descriptor D{};
  std::string Name, Title, Desc;
  bool HasName = false, HasTitle = false, HasDesc = false;
  SANE_Range Range{};
  std::vector<SANE_Word> Words;
  std::vector<std::string> Strings;
  std::vector<SANE_String_Const> StringList;
};

// A handle given to the program: the scanner process's handle and which of
// the scanner processes opened it.
struct TBrokerHandle {
  uint64_t Child = 0;
  uint64_t Generation = 0;
  std::map<SANE_Int, std::unique_ptr<TDescriptor>> Descriptors;
  // Whether Descriptors hold every option as the scanner describes them
  // now (Count of them, Present those it describes), were refused (asked
  // one by one then), or are to be asked for again: a program looks its
  // options up by name, description after description, and each question
  // to the scanner process is a round trip. As SANE's own network
  // front-end does, they are asked again after a value set that reloaded
  // the options (SANE's answer says so) or failed.
  enum { kAsk, kListed, kOneByOne } Listing = kAsk;
  SANE_Int Count = 0;
  std::vector<bool> Present;
};

class TSaneBroker {
 public:
  // Starts a scanner process and SANE in it; false when SANE could not be
  // had (no library, another major version) or the process did not answer.
  bool Start() {
    std::lock_guard hold(fLock);
    return StartLocked();
  }

  void Stop(bool Exiting) {
    std::lock_guard hold(fLock);
    if (!fChild.Running()) return;
    if (Exiting) {
      // Nothing of SANE's exit work is wanted while the program ends.
      fChild.Kill();
      return;
    }
    std::string answer;
    if (CallLocked(kOpExit, {}, answer)) fChild.Finish(Deadline());
    fChild.Kill();
  }

  bool Alive() {
    std::lock_guard hold(fLock);
    return fChild.Running();
  }

  // One call to the scanner process; false (the process ended: a call that
  // overran the deadline, a process that crashed) when no answer came. A
  // call that opens or lists starts a new process first when the last one
  // ended.
  bool Call(TSaneOp Op, const std::string& Request, std::string& Answer, const TBrokerHandle* H = nullptr) {
    std::lock_guard hold(fLock);
    if (H && (H->Generation != fGeneration || !fChild.Running())) return false;
    if (!fChild.Running() && (Op == kOpGetDevices || Op == kOpOpen) && !StartLocked()) return false;
    return CallLocked(Op, Request, Answer);
  }

  uint64_t Generation() {
    std::lock_guard hold(fLock);
    return fGeneration;
  }

  // Whether the scanner process that opened H has ended.
  bool Lost(const TBrokerHandle* H) {
    std::lock_guard hold(fLock);
    return !H || H->Generation != fGeneration || !fChild.Running();
  }

  // The devices of the last listing, in SANE's form, until the next one.
  std::mutex DevicesLock;
  std::vector<std::unique_ptr<SANE_Device>> Devices;
  std::vector<std::string> DeviceTexts;
  std::vector<const SANE_Device*> DeviceList;

 private:
  // How long a call may take: the calls that wait on the device (starting
  // a scan, reading it, cancelling it) as long as a scanner may stay
  // silent; the others (starting SANE, listing, opening, options) a minute
  // at least, a backend's start and its listing of the machine's ports
  // among them.
  static TChildProcess::TDeadline Deadline(TSaneOp Op = kOpExit) {
    const bool waits = Op == kOpStart || Op == kOpRead || Op == kOpCancel;
    const int32_t ms = waits ? SaneSilenceLimitMs() : std::max(SaneSilenceLimitMs(), 60000);
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  }

  bool StartLocked() {
    ++fGeneration;
    if (!fChild.Start(ServeSane, true)) return false;
    int32_t hello = SANE_STATUS_IO_ERROR;
    if (!fChild.Read(&hello, sizeof hello, Deadline()) || hello != SANE_STATUS_GOOD) {
      fChild.Kill();
      return false;
    }
    return true;
  }

  bool CallLocked(TSaneOp Op, const std::string& Request, std::string& Answer) {
    const TChildProcess::TDeadline deadline = Deadline(Op);
    // The call's head and request in one write.
    const uint32_t head[2] = {Op, static_cast<uint32_t>(Request.size())};
    std::string message(reinterpret_cast<const char*>(head), sizeof head);
    message += Request;
    uint32_t size = 0;
    if (!fChild.Write(message.data(), message.size(), deadline) || !fChild.Read(&size, sizeof size, deadline))
      return false;
    if (size > kMaxMessage) {
      fChild.Kill();
      return false;
    }
    Answer.assign(size, '\0');
    return fChild.Read(Answer.data(), size, deadline);
  }

  std::mutex fLock;
  TChildProcess fChild;
  uint64_t fGeneration = 0;
};

// The scanner process of the running session (one session runs at a time).
std::atomic<TSaneBroker*> gBroker{nullptr};

TBrokerHandle* Handle(SANE_Handle H) { return static_cast<TBrokerHandle*>(H); }

// A call with a handle: false (the handle lost) when no answer came.
bool HandleCall(SANE_Handle H, TSaneOp Op, TWireOut& Request, std::string& Answer) {
  TSaneBroker* b = gBroker.load();
  TBrokerHandle* h = Handle(H);
  if (!b || !h) return false;
  TWireOut full;
  full.U64(h->Child);
  full.Bytes += Request.Bytes;
  return b->Call(Op, full.Bytes, Answer, h);
}

// --- SANE's functions, answered by the scanner process -----------------------------

SANE_Status BrokerInit(SANE_Int* Version, SANE_Auth_Callback) {
  if (Version) *Version = SANE_VERSION_CODE(SANE_CURRENT_MAJOR, 0, 0);
  return gBroker.load() ? SANE_STATUS_GOOD : SANE_STATUS_IO_ERROR;
}

void BrokerExit() {}

SANE_Status BrokerGetDevices(const SANE_Device*** List, SANE_Bool LocalOnly) {
  TSaneBroker* b = gBroker.load();
  if (!b || !List) return SANE_STATUS_IO_ERROR;
  TWireOut request;
  request.U32(LocalOnly ? 1 : 0);
  std::string answer;
  if (!b->Call(kOpGetDevices, request.Bytes, answer)) return SANE_STATUS_IO_ERROR;
  TWireIn r(answer);
  const auto status = static_cast<SANE_Status>(r.I32());
  const uint32_t n = r.U32();
  if (!r.Ok || n > kMaxItems) return SANE_STATUS_IO_ERROR;
  std::lock_guard hold(b->DevicesLock);
  b->Devices.clear();
  b->DeviceTexts.clear();
  b->DeviceList.clear();
  b->DeviceTexts.reserve(static_cast<size_t>(n) * 4);
  for (uint32_t i = 0; i < n && r.Ok; ++i) {
    const char* texts[4];
    for (const char*& t : texts) {
      bool null = false;
      b->DeviceTexts.push_back(r.Str(null));
      t = null ? nullptr : b->DeviceTexts.back().c_str();
    }
    b->Devices.push_back(std::make_unique<SANE_Device>(SANE_Device{texts[0], texts[1], texts[2], texts[3]}));
    b->DeviceList.push_back(b->Devices.back().get());
  }
  if (!r.Ok) return SANE_STATUS_IO_ERROR;
  b->DeviceList.push_back(nullptr);
  *List = b->DeviceList.data();
  return status;
}

SANE_Status BrokerOpen(SANE_String_Const Name, SANE_Handle* H) {
  TSaneBroker* b = gBroker.load();
  if (!b || !H) return SANE_STATUS_IO_ERROR;
  TWireOut request;
  request.Str(Name);
  std::string answer;
  if (!b->Call(kOpOpen, request.Bytes, answer)) return SANE_STATUS_IO_ERROR;
  TWireIn r(answer);
  const auto status = static_cast<SANE_Status>(r.I32());
  const uint64_t child = r.U64();
  if (!r.Ok) return SANE_STATUS_IO_ERROR;
  if (status != SANE_STATUS_GOOD) return status;
  auto h = std::make_unique<TBrokerHandle>();
  h->Child = child;
  h->Generation = b->Generation();
  *H = h.release();
  return SANE_STATUS_GOOD;
}

void BrokerClose(SANE_Handle H) {
  TWireOut request;
  std::string answer;
  HandleCall(H, kOpClose, request, answer);
  delete Handle(H);
}

// Reads an option's description from the scanner process's answer into D
// (its texts and constraint too, pointing into D); false for an answer
// that is not one.
bool ReadDescriptor(TWireIn& R, TDescriptor& D) {
  bool null = false;
  D.Name = R.Str(null);
  D.HasName = !null;
  D.Title = R.Str(null);
  D.HasTitle = !null;
  D.Desc = R.Str(null);
  D.HasDesc = !null;
  D.D.type = static_cast<SANE_Value_Type>(std::clamp<int32_t>(R.I32(), SANE_TYPE_BOOL, SANE_TYPE_GROUP));
  D.D.unit = static_cast<SANE_Unit>(std::clamp<int32_t>(R.I32(), SANE_UNIT_NONE, SANE_UNIT_MICROSECOND));
  D.D.size = std::clamp<int32_t>(R.I32(), 0, static_cast<int32_t>(kMaxItems));
  D.D.cap = R.I32();
  const int32_t constraint = R.I32();
  D.D.constraint_type = SANE_CONSTRAINT_NONE;
  if (constraint == SANE_CONSTRAINT_RANGE) {
    D.Range.min = R.I32();
    D.Range.max = R.I32();
    D.Range.quant = R.I32();
    D.D.constraint_type = SANE_CONSTRAINT_RANGE;
  } else if (constraint == SANE_CONSTRAINT_WORD_LIST) {
    const uint32_t n = R.U32();
    if (n > kMaxItems) return false;
    D.Words.push_back(static_cast<SANE_Word>(n));
    for (uint32_t i = 0; i < n && R.Ok; ++i) D.Words.push_back(R.I32());
    D.D.constraint_type = SANE_CONSTRAINT_WORD_LIST;
  } else if (constraint == SANE_CONSTRAINT_STRING_LIST) {
    const uint32_t n = R.U32();
    if (n > kMaxItems) return false;
    for (uint32_t i = 0; i < n && R.Ok; ++i) D.Strings.push_back(R.Str(null));
    D.D.constraint_type = SANE_CONSTRAINT_STRING_LIST;
  }
  return R.Ok;
}

// Points D's fields at its own texts and lists.
void Link(TDescriptor& D) {
  D.D.name = D.HasName ? D.Name.c_str() : nullptr;
  D.D.title = D.HasTitle ? D.Title.c_str() : nullptr;
  D.D.desc = D.HasDesc ? D.Desc.c_str() : nullptr;
  D.StringList.clear();
  for (const std::string& t : D.Strings) D.StringList.push_back(t.c_str());
  D.StringList.push_back(nullptr);
  D.D.constraint.range = nullptr;
  if (D.D.constraint_type == SANE_CONSTRAINT_RANGE) D.D.constraint.range = &D.Range;
  if (D.D.constraint_type == SANE_CONSTRAINT_WORD_LIST) D.D.constraint.word_list = D.Words.data();
  if (D.D.constraint_type == SANE_CONSTRAINT_STRING_LIST) D.D.constraint.string_list = D.StringList.data();
}

// Keeps Fresh as option Option's description in H until the handle is
// closed, changed only where the option changed (SANE's descriptors change
// when its options reload): a pointer handed out before, and the texts it
// points to, stay valid while the option is looked up again.
const SANE_Option_Descriptor* Keep(TBrokerHandle& H, SANE_Int Option, TDescriptor&& Fresh) {
  std::unique_ptr<TDescriptor>& kept = H.Descriptors[Option];
  if (!kept) {
    kept = std::make_unique<TDescriptor>(std::move(Fresh));
    Link(*kept);
    return &kept->D;
  }
  TDescriptor& d = *kept;
  const auto keep = [](std::string& Field, bool& Has, const std::string& Value, bool HasValue) {
    if (Field != Value) Field = Value;
    Has = HasValue;
  };
  keep(d.Name, d.HasName, Fresh.Name, Fresh.HasName);
  keep(d.Title, d.HasTitle, Fresh.Title, Fresh.HasTitle);
  keep(d.Desc, d.HasDesc, Fresh.Desc, Fresh.HasDesc);
  d.D.type = Fresh.D.type;
  d.D.unit = Fresh.D.unit;
  d.D.size = Fresh.D.size;
  d.D.cap = Fresh.D.cap;
  d.D.constraint_type = Fresh.D.constraint_type;
  d.Range = Fresh.Range;
  if (d.Words != Fresh.Words) d.Words = std::move(Fresh.Words);
  if (d.Strings != Fresh.Strings) d.Strings = std::move(Fresh.Strings);
  Link(d);
  return &d.D;
}

// Whether H holds every option's description as the scanner gives them now,
// asked for in one call when it does not; false when the handle is lost or
// the scanner process would not list them (they are then asked one by one).
bool Listed(SANE_Handle H) {
  TBrokerHandle* h = Handle(H);
  if (!h || h->Listing == TBrokerHandle::kOneByOne) return false;
  if (h->Listing == TBrokerHandle::kListed) return !SaneHandleLost(H);
  TWireOut request;
  std::string answer;
  if (!HandleCall(H, kOpDescriptors, request, answer)) return false;
  TWireIn r(answer);
  const uint32_t listed = r.U32();
  if (r.Ok && listed == 0) return false;  // not now: asked again next time
  const int32_t count = listed == 1 ? r.I32() : 0;
  if (!r.Ok || listed != 1 || count < 0 || count > static_cast<int32_t>(kMaxItems)) {
    h->Listing = TBrokerHandle::kOneByOne;
    return false;
  }
  std::vector<TDescriptor> fresh(static_cast<size_t>(count));
  std::vector<bool> present(static_cast<size_t>(count), false);
  for (size_t i = 0; i < fresh.size(); ++i) {
    const uint32_t has = r.U32();
    if (!r.Ok || has > 1 || (has == 1 && !ReadDescriptor(r, fresh[i]))) {
      h->Listing = TBrokerHandle::kOneByOne;
      return false;
    }
    present[i] = has == 1;
  }
  for (size_t i = 0; i < fresh.size(); ++i)
    if (present[i]) Keep(*h, static_cast<SANE_Int>(i), std::move(fresh[i]));
  h->Count = count;
  h->Present = std::move(present);
  h->Listing = TBrokerHandle::kListed;
  return true;
}

const SANE_Option_Descriptor* BrokerDescriptor(SANE_Handle H, SANE_Int Option) {
  if (Option >= 0 && Listed(H) && Option < Handle(H)->Count) {
    TBrokerHandle* h = Handle(H);
    return h->Present[static_cast<size_t>(Option)] ? &h->Descriptors[Option]->D : nullptr;
  }
  TWireOut request;
  request.I32(Option);
  std::string answer;
  if (!HandleCall(H, kOpDescriptor, request, answer)) return nullptr;
  TWireIn r(answer);
  TDescriptor fresh;
  if (r.U32() != 1 || !r.Ok || !ReadDescriptor(r, fresh)) return nullptr;
  return Keep(*Handle(H), Option, std::move(fresh));
}

SANE_Status BrokerControl(SANE_Handle H, SANE_Int Option, SANE_Action Action, void* Value, SANE_Int* Info) {
  if (Info) *Info = 0;
  // The count of options, asked before each look-up by name, comes with
  // their descriptions.
  if (Option == 0 && Action == SANE_ACTION_GET_VALUE && Value && Listed(H)) {
    const SANE_Word count = Handle(H)->Count;
    std::memcpy(Value, &count, sizeof count);
    return SANE_STATUS_GOOD;
  }
  // The value's room is the option's size (a word for the count of
  // options, which has no description to ask).
  size_t size = 0;
  if (Value && Action != SANE_ACTION_SET_AUTO) {
    if (Option == 0) {
      size = sizeof(SANE_Word);
    } else {
      const SANE_Option_Descriptor* d = BrokerDescriptor(H, Option);
      if (!d) return SANE_STATUS_INVAL;
      size = static_cast<size_t>(std::max<SANE_Int>(d->size, 0));
    }
  }
  TBrokerHandle* h = Handle(H);
  const bool sets = Action != SANE_ACTION_GET_VALUE;
  const auto listing = h ? h->Listing : TBrokerHandle::kAsk;
  if (sets && h) h->Listing = TBrokerHandle::kAsk;
  TWireOut request;
  request.I32(Option);
  request.I32(Action);
  request.Raw(Value, size);
  std::string answer;
  if (!HandleCall(H, kOpControl, request, answer)) return SANE_STATUS_IO_ERROR;
  TWireIn r(answer);
  const auto status = static_cast<SANE_Status>(r.I32());
  const int32_t info = r.I32();
  const std::string value = r.Raw();
  if (!r.Ok || value.size() != size) return SANE_STATUS_IO_ERROR;
  // A value set that did not reload the options (SANE says when a value
  // brought or changed others) leaves their descriptions as they were.
  if (sets && status == SANE_STATUS_GOOD && !(info & SANE_INFO_RELOAD_OPTIONS)) h->Listing = listing;
  if (Info) *Info = info;
  if (size > 0 && Action == SANE_ACTION_GET_VALUE) std::memcpy(Value, value.data(), size);
  return status;
}

SANE_Status BrokerParameters(SANE_Handle H, SANE_Parameters* P) {
  TWireOut request;
  std::string answer;
  if (!P || !HandleCall(H, kOpParameters, request, answer)) return SANE_STATUS_IO_ERROR;
  TWireIn r(answer);
  const auto status = static_cast<SANE_Status>(r.I32());
  const int32_t format = r.I32();
  SANE_Parameters p{};
  p.format = static_cast<SANE_Frame>(std::clamp<int32_t>(format, SANE_FRAME_GRAY, SANE_FRAME_BLUE));
  p.last_frame = r.I32();
  p.bytes_per_line = r.I32();
  p.pixels_per_line = r.I32();
  p.lines = r.I32();
  p.depth = r.I32();
  if (!r.Ok) return SANE_STATUS_IO_ERROR;
  // A frame format SANE does not name cannot be read.
  if (format != p.format) return SANE_STATUS_INVAL;
  *P = p;
  return status;
}

SANE_Status BrokerStart(SANE_Handle H) {
  TWireOut request;
  std::string answer;
  if (!HandleCall(H, kOpStart, request, answer)) return SANE_STATUS_IO_ERROR;
  TWireIn r(answer);
  const auto status = static_cast<SANE_Status>(r.I32());
  return r.Ok ? status : SANE_STATUS_IO_ERROR;
}

SANE_Status BrokerRead(SANE_Handle H, SANE_Byte* Data, SANE_Int Max, SANE_Int* Length) {
  if (Length) *Length = 0;
  if (!Data || !Length || Max < 0) return SANE_STATUS_INVAL;
  TWireOut request;
  request.I32(Max);
  std::string answer;
  if (!HandleCall(H, kOpRead, request, answer)) return SANE_STATUS_IO_ERROR;
  TWireIn r(answer);
  const auto status = static_cast<SANE_Status>(r.I32());
  const std::string bytes = r.Raw();
  if (!r.Ok || bytes.size() > static_cast<size_t>(Max)) return SANE_STATUS_IO_ERROR;
  std::memcpy(Data, bytes.data(), bytes.size());
  *Length = static_cast<SANE_Int>(bytes.size());
  return status;
}

void BrokerCancel(SANE_Handle H) {
  TWireOut request;
  std::string answer;
  HandleCall(H, kOpCancel, request, answer);
}

const TSaneApi kBrokerApi{.sane_cancel = BrokerCancel,
                          .sane_close = BrokerClose,
                          .sane_control_option = BrokerControl,
                          .sane_exit = BrokerExit,
                          .sane_get_devices = BrokerGetDevices,
                          .sane_get_option_descriptor = BrokerDescriptor,
                          .sane_get_parameters = BrokerParameters,
                          .sane_init = BrokerInit,
                          .sane_open = BrokerOpen,
                          .sane_read = BrokerRead,
                          .sane_start = BrokerStart};

std::atomic<bool> gProcessExiting{false};
// A session that starts while the last one is still stopping waits for it.
std::mutex gStartStop;

}  // namespace

const TSaneApi& Sane() { return kBrokerApi; }

bool SaneHandleLost(SANE_Handle H) {
  TSaneBroker* b = gBroker.load();
  return !b || b->Lost(Handle(H));
}

// A session is a scanner process: SANE started in it when the session
// begins, stopped (sane_exit) and the process ended when it ends.
class TSaneSession {
 public:
  TSaneSession() {
    // Registered before anything of SANE runs: a session that ends while
    // the program exits ends its scanner process without SANE's exit work.
    static const bool watched = [] { return std::atexit([] { gProcessExiting = true; }) == 0; }();
    (void)watched;
    std::lock_guard guard(gStartStop);
    fAvailable = fBroker.Start();
    gBroker.store(&fBroker);
  }
  ~TSaneSession() {
    std::lock_guard guard(gStartStop);
    gBroker.store(nullptr);
    fBroker.Stop(gProcessExiting);
  }
  TSaneSession(const TSaneSession&) = delete;
  TSaneSession& operator=(const TSaneSession&) = delete;
  bool Available() const { return fAvailable; }

 private:
  TSaneBroker fBroker;
  bool fAvailable = false;
};

bool SaneAvailable(const TSaneSession& Session) { return Session.Available(); }

std::shared_ptr<TSaneSession> AcquireSane() {
  static std::mutex lock;
  static std::weak_ptr<TSaneSession> current;
  std::lock_guard guard(lock);
  std::shared_ptr<TSaneSession> s = current.lock();
  if (!s) {
    s = std::make_shared<TSaneSession>();
    current = s;
  }
  return s;
}

std::shared_ptr<TSaneSession> TSaneSessionHolder::Get() {
  std::lock_guard guard(fLock);
  if (!fSession) fSession = AcquireSane();
  return fSession;
}

}  // namespace plat
