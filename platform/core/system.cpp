/*
 * Learns about the machine and the user from the CPU affinity mask, small files under /sys and
 * /proc, sysconf and environment variables. A source that cannot be read leads to a coarser one or
 * to a neutral value rather than to an error. The memory functions take a figure for the whole
 * machine and lower it to what the process's control group allows. The language functions end in
 * ParseLocaleName, which turns a locale name into a language id through two tables. No probe
 * result is cached, so a call reads its sources afresh; the state kept here is the core override
 * and, off x86, a control word per thread.
 */
#include "platform/core/system.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/files.h"

namespace plat {

namespace {

// The casts matter: isspace is undefined for negative values, which bytes from 0x80 up are where
// char is signed. A text of blanks ends with b == e and gives "".
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// A non-negative decimal number filling the whole (trimmed) text; -1 otherwise.
int64_t ParseCount(const std::string& text) {
  const std::string t = Trim(text);
  int64_t v = -1;
  // from_chars skips no blanks and stops at the first character that does not fit, so "12 kB"
  // leaves r.ptr short of the end and gives -1. "max" and a number too large for int64_t give -1
  // through r.ec.
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size() || v < 0) return -1;
  return v;
}

}  // namespace

// ---------------------------------------------------------------------------
// Processors

namespace {

// 0 means no override. Atomic, so that one thread may set it while others ask for the count.
std::atomic<int> gCoreOverride{0};

// The CPUs this process may run on; empty when the mask cannot be read.
std::vector<int> AffinityCpus() {
  std::vector<int> cpus;
  // The kernel refuses a mask shorter than its own with EINVAL, so the size doubles from 1024 up
  // to 65536 CPUs until the call accepts it.
  for (int n = 1024; n <= (1 << 16); n *= 2) {
    cpu_set_t* set = CPU_ALLOC(n);
    if (!set) break;
    const size_t size = CPU_ALLOC_SIZE(n);
    CPU_ZERO_S(size, set);
    if (sched_getaffinity(0, size, set) == 0) {
      for (int c = 0; c < n; ++c)
        if (CPU_ISSET_S(c, size, set)) cpus.push_back(c);
      CPU_FREE(set);
      return cpus;
    }
    CPU_FREE(set);
    if (errno != EINVAL) break;  // EINVAL: the mask is larger than n CPUs
  }
  return {};
}

// Hyper-threads of one core report the same pair and collapse in the set: eight CPUs that carry
// the pairs (0,0) to (0,3) twice count as 4 cores.
int ProbePhysicalCores() {
  const std::vector<int> cpus = AffinityCpus();
  // A core id is unique just within its package, so the package has to be part of the key.
  std::set<std::pair<int64_t, int64_t>> cores;
  bool topology = !cpus.empty();
  for (int c : cpus) {
    const std::string dir = "/sys/devices/system/cpu/cpu" + std::to_string(c) + "/topology/";
    std::string pkg, core;
    if (ReadSmallFile(dir + "physical_package_id", pkg) != 0 || ReadSmallFile(dir + "core_id", core) != 0) {
      // One CPU without usable topology drops the whole count, since a partly filled set would
      // report too few cores. The number of usable CPUs is returned instead.
      topology = false;
      break;
    }
    // A package id of -1 (unknown) still parses as a distinct package.
    const std::string p = Trim(pkg);
    // A package text that is no number counts as package 0; the cores are then still told apart by
    // their core id.
    int64_t pv = 0;
    if (std::from_chars(p.data(), p.data() + p.size(), pv).ec != std::errc()) pv = 0;
    const int64_t cv = ParseCount(core);
    if (cv < 0) {
      topology = false;
      break;
    }
    cores.emplace(pv, cv);
  }
  if (topology && !cores.empty()) return static_cast<int>(cores.size());
  if (!cpus.empty()) return static_cast<int>(cpus.size());
  // The standard lets hardware_concurrency return 0 when the count is unknown.
  const unsigned hc = std::thread::hardware_concurrency();
  return hc > 0 ? static_cast<int>(hc) : 1;
}

}  // namespace

int PhysicalCoreCount() {
  if (int n = gCoreOverride.load(); n > 0) return n;
  // An environment value that is not a number, is 0 or exceeds 1048576 is passed over, and the
  // probe runs as if the variable were not set.
  if (const char* env = std::getenv(CoreCountEnvVar)) {
    const int64_t n = ParseCount(env);
    if (n > 0 && n <= 1 << 20) return static_cast<int>(n);
  }
  return std::max(1, ProbePhysicalCores());
}

// A negative n is stored as 0 and so removes the override too.
void SetPhysicalCoreCountOverride(int n) { gCoreOverride = n > 0 ? n : 0; }

// ---------------------------------------------------------------------------
// Memory

int64_t ParseMemInfoValue(const std::string& text, const std::string& name) {
  std::istringstream in(text);
  std::string line;
  // The colon belongs to the key, so a name does not match a longer one that starts with it.
  // "MemAvailable:   2048 kB" gives 2048 * 1024 = 2097152.
  const std::string key = name + ":";
  while (std::getline(in, line)) {
    if (line.compare(0, key.size(), key) != 0) continue;
    std::istringstream fields(line.substr(key.size()));
    std::string number, unit;
    fields >> number >> unit;
    const int64_t v = ParseCount(number);
    if (v < 0) return -1;
    if (unit.empty()) return v;
    if (unit != "kB") return -1;
    // Tested before the multiplication, which would overflow; a value too large is reported as
    // INT64_MAX.
    if (v > INT64_MAX / 1024) return INT64_MAX;
    return v * 1024;
  }
  return -1;
}

// Limit and Available are minimised separately and may come from different groups. With 4 GiB
// allowed and 1 used in the group, and 6 allowed and 5 used in its parent, the result is Limit 4
// GiB and Available 1 GiB.
TCgroupMemory CgroupMemoryLimit(const std::string& cgroupRoot, const std::string& procSelfCgroup) {
  TCgroupMemory result;
  // The unified (v2) hierarchy is the line "0::<path>".
  std::string path;
  bool found = false;
  std::istringstream in(procSelfCgroup);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 3, "0::") == 0) {
      path = Trim(line.substr(3));
      found = true;
      break;
    }
  }
  if (!found) return result;
  // The leading slash guarantees that the walk below ends: cutting at the last slash takes "/a/b"
  // to "/a" and then to "/", where the loop breaks.
  if (path.empty() || path[0] != '/') path = "/" + path;
  // From the process's group up to the root of the mount: a container sees
  // its own group as the root, with memory.max right there.
  for (;;) {
    const std::string dir = cgroupRoot + (path == "/" ? std::string() : path);
    std::string text;
    if (ReadSmallFile(dir + "/memory.max", text) == 0) {
      const int64_t limit = ParseCount(text);  // "max" gives -1: no limit
      if (limit >= 0) {
        if (result.Limit < 0 || limit < result.Limit) result.Limit = limit;
        std::string cur;
        // When the usage cannot be read, the whole limit counts as room. Usage above the limit
        // gives 0 rather than a negative room.
        int64_t used = ReadSmallFile(dir + "/memory.current", cur) == 0 ? ParseCount(cur) : -1;
        const int64_t room = used < 0 ? limit : std::max<int64_t>(0, limit - used);
        if (result.Available < 0 || room < result.Available) result.Available = room;
      }
    }
    if (path == "/") break;
    const size_t slash = path.find_last_of('/');
    path = slash == 0 ? std::string("/") : path.substr(0, slash);
  }
  return result;
}

namespace {

// If the process's group cannot be read, both fields stay -1 and the callers apply no cap.
TCgroupMemory OwnCgroupMemory() {
  std::string text;
  if (ReadSmallFile("/proc/self/cgroup", text) != 0) return {};
  return CgroupMemoryLimit("/sys/fs/cgroup", text);
}

// 0 stands for unknown, since sysconf answers -1 for a value it cannot give. The division guards
// the product against overflow.
int64_t SysconfBytes(int name) {
  const long pages = sysconf(name);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  if (pages > INT64_MAX / pageSize) return INT64_MAX;
  return static_cast<int64_t>(pages) * pageSize;
}

}  // namespace

int64_t PhysicalMemoryTotal() {
  int64_t total = SysconfBytes(_SC_PHYS_PAGES);
  const TCgroupMemory cg = OwnCgroupMemory();
  // A total of 0 means that sysconf knew nothing; the group's limit is then the best figure there
  // is. Without a limit either, the result is 0.
  if (cg.Limit >= 0 && (total == 0 || cg.Limit < total)) total = cg.Limit;
  return total;
}

int64_t PhysicalMemoryAvailable() {
  std::string meminfo;
  int64_t avail = -1;
  if (ReadSmallFile("/proc/meminfo", meminfo) == 0) avail = ParseMemInfoValue(meminfo, "MemAvailable");
  // The fallback counts free pages and leaves out the cache the kernel could reclaim, so it tends
  // to be lower than MemAvailable.
  if (avail < 0) avail = SysconfBytes(_SC_AVPHYS_PAGES);
  const TCgroupMemory cg = OwnCgroupMemory();
  if (cg.Available >= 0 && cg.Available < avail) avail = cg.Available;
  return avail;
}

// ---------------------------------------------------------------------------
// Time

uint64_t GetTickCount64() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The cast keeps the low 32 bits. Unsigned subtraction of two ticks stays right across one wrap: 5
// - 0xFFFFFFFB is 10.
uint32_t GetTickCount() { return static_cast<uint32_t>(GetTickCount64()); }

void Sleep(uint32_t ms) {
  if (ms == 0)
    std::this_thread::yield();
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// ---------------------------------------------------------------------------
// Language

namespace {

// Several codes may share a primary id ("hr", "sr" and "bs" have 0x1A), so the sublanguage has to
// tell them apart. Codes must be in lower case to match in ParseLocaleName.
struct LanguageEntry {
  const char* code;
  uint16_t primary;
};

// ISO 639 codes and the platform's primary language ids.
constexpr LanguageEntry kLanguages[] = {
    {"af", 0x36}, {"ar", 0x01}, {"az", 0x2C}, {"be", 0x23}, {"bg", 0x02}, {"bn", 0x45}, {"bs", 0x1A}, {"ca", 0x03},
    {"cs", 0x05}, {"cy", 0x52}, {"da", 0x06}, {"de", 0x07}, {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"et", 0x25},
    {"eu", 0x2D}, {"fa", 0x29}, {"fi", 0x0B}, {"fo", 0x38}, {"fr", 0x0C}, {"ga", 0x3C}, {"gl", 0x56}, {"he", 0x0D},
    {"hi", 0x39}, {"hr", 0x1A}, {"hu", 0x0E}, {"hy", 0x2B}, {"id", 0x21}, {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11},
    {"ka", 0x37}, {"kk", 0x3F}, {"ko", 0x12}, {"lt", 0x27}, {"lv", 0x26}, {"mk", 0x2F}, {"ms", 0x3E}, {"mt", 0x3A},
    {"nb", 0x14}, {"nl", 0x13}, {"nn", 0x14}, {"no", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"rm", 0x17}, {"ro", 0x18},
    {"ru", 0x19}, {"sk", 0x1B}, {"sl", 0x24}, {"sq", 0x1C}, {"sr", 0x1A}, {"sv", 0x1D}, {"sw", 0x41}, {"ta", 0x49},
    {"te", 0x4A}, {"tg", 0x28}, {"th", 0x1E}, {"tr", 0x1F}, {"uk", 0x22}, {"ur", 0x20}, {"uz", 0x43}, {"vi", 0x2A},
    {"zh", 0x04},
};

// Both texts are compared exactly after ParseLocaleName has set their case. The entry "de", "CH",
// 2 gives (2 << 10) | 0x07 = 0x0807.
struct SublanguageEntry {
  const char* language;
  const char* territory;
  uint16_t sub;
};

// Territories whose sublanguage is not the default (1).
constexpr SublanguageEntry kSublanguages[] = {
    {"ar", "IQ", 2},  {"ar", "EG", 3},  {"ar", "LY", 4},  {"ar", "DZ", 5},  {"ar", "MA", 6},  {"ar", "TN", 7},
    {"ar", "OM", 8},  {"ar", "YE", 9},  {"ar", "SY", 10}, {"ar", "JO", 11}, {"ar", "LB", 12}, {"ar", "KW", 13},
    {"ar", "AE", 14}, {"ar", "BH", 15}, {"ar", "QA", 16}, {"de", "CH", 2},  {"de", "AT", 3},  {"de", "LU", 4},
    {"de", "LI", 5},  {"en", "GB", 2},  {"en", "AU", 3},  {"en", "CA", 4},  {"en", "NZ", 5},  {"en", "IE", 6},
    {"en", "ZA", 7},  {"en", "JM", 8},  {"en", "BZ", 10}, {"en", "TT", 11}, {"en", "ZW", 12}, {"en", "PH", 13},
    {"en", "IN", 16}, {"en", "MY", 17}, {"en", "SG", 18}, {"es", "ES", 3},  {"es", "MX", 2},  {"es", "GT", 4},
    {"es", "CR", 5},  {"es", "PA", 6},  {"es", "DO", 7},  {"es", "VE", 8},  {"es", "CO", 9},  {"es", "PE", 10},
    {"es", "AR", 11}, {"es", "EC", 12}, {"es", "CL", 13}, {"es", "UY", 14}, {"es", "PY", 15}, {"es", "BO", 16},
    {"es", "SV", 17}, {"es", "HN", 18}, {"es", "NI", 19}, {"es", "PR", 20}, {"es", "US", 21}, {"fr", "BE", 2},
    {"fr", "CA", 3},  {"fr", "CH", 4},  {"fr", "LU", 5},  {"fr", "MC", 6},  {"it", "CH", 2},  {"nl", "BE", 2},
    {"sv", "FI", 2},  {"ru", "MD", 2},  {"pt", "BR", 1},  {"pt", "PT", 2},  {"zh", "TW", 1},  {"zh", "CN", 2},
    {"zh", "HK", 3},  {"zh", "SG", 4},  {"zh", "MO", 5},
};

}  // namespace

bool IsTraditionalChinese(LANGID id) {
  if (PRIMARYLANGID(id) != 0x04) return false;
  const uint16_t sub = SUBLANGID(id);
  return sub == 1 || sub == 3 || sub == 5;
}

// Example: "de_AT.UTF-8@euro" loses "@euro" and ".UTF-8", splits into "de" and "AT", and gets
// primary 0x07 with sublanguage 3, which is 0x0C07.
TLocaleInfo ParseLocaleName(const std::string& name) {
  TLocaleInfo info;
  // Split off "@modifier" and ".codeset".
  std::string base = name, modifier;
  // The modifier must be taken off before the codeset: it comes last, and erasing from the dot
  // would lose it.
  if (size_t at = base.find('@'); at != std::string::npos) {
    modifier = base.substr(at + 1);
    base.erase(at);
  }
  if (size_t dot = base.find('.'); dot != std::string::npos) base.erase(dot);
  if (base.empty() || base == "C" || base == "POSIX") return info;

  std::string language = base, territory;
  if (size_t sep = base.find_first_of("_-"); sep != std::string::npos) {
    language = base.substr(0, sep);
    territory = base.substr(sep + 1);
  }
  for (char& c : language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : territory) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Stored before the id is looked up, so a language without an id still reports its names while
  // LangID keeps its default.
  info.Language = language;
  info.Territory = territory;

  uint16_t primary = 0;
  for (const auto& e : kLanguages)
    if (language == e.code) primary = e.primary;
  if (primary == 0) return info;  // no id for this language: English, United States

  // Defaults by language come first and the territory table overrides them: "zh" alone stays at 2,
  // while "zh_TW" becomes 1.
  uint16_t sub = 1;
  if (language == "zh") sub = 2;  // bare Chinese: simplified
  if (language == "nn") sub = 2;  // Norwegian Nynorsk
  if (language == "sr") sub = modifier == "latin" ? 2 : 3;
  if (language == "bs") sub = 5;
  for (const auto& e : kSublanguages)
    if (language == e.language && territory == e.territory) sub = e.sub;
  info.LangID = MAKELANGID(primary, sub);
  return info;
}

TLocaleInfo UserLocale() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    // An empty variable counts as not set. The first one with text decides, even if it is "C".
    if (v && *v) return ParseLocaleName(v);
  }
  return TLocaleInfo{};
}

LANGID GetUserDefaultLangID() { return UserLocale().LangID; }

LCID GetThreadLocale() { return GetUserDefaultLangID(); }

// ---------------------------------------------------------------------------
// Floating point

#if defined(__x86_64__) || defined(__i386__)
uint16_t Get8087CW() {
  uint16_t cw;
  __asm__ __volatile__("fnstcw %0" : "=m"(cw));
  return cw;
}

// This word governs x87 instructions; SSE arithmetic takes its rounding and exception masks from
// MXCSR and is not affected.
void Set8087CW(uint16_t cw) { __asm__ __volatile__("fldcw %0" : : "m"(cw)); }
#else
namespace {
// One per thread, as the real register is; a new thread starts at the default.
thread_local uint16_t t8087CW = 0x037F;
}
uint16_t Get8087CW() { return t8087CW; }
void Set8087CW(uint16_t cw) { t8087CW = cw; }
#endif

}  // namespace plat
