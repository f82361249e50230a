// System probes: processor cores, physical memory, tick counts, the user's
// language, and the x87 floating-point control word.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

// ---------------------------------------------------------------------------
// Processors

// The number of physical cores this process may run on: distinct (package,
// core) pairs of the CPUs in its affinity mask, read from the kernel's CPU
// topology. Without topology: the number of usable CPUs, then 1. Never below 1.
// An override (SetPhysicalCoreCountOverride, else the environment variable
// named by CoreCountEnvVar holding a positive number) replaces the probe;
// tests use it to get fixed band layouts.
int PhysicalCoreCount();
// n > 0 replaces the probe; 0 removes the override.
void SetPhysicalCoreCountOverride(int n);
inline constexpr const char* CoreCountEnvVar = "IE_CORE_COUNT";

// ---------------------------------------------------------------------------
// Memory

// Physical memory in bytes, capped by the memory limit of the process's
// control group (cgroup v2 memory.max) when one is set.
int64_t PhysicalMemoryTotal();
// Memory available for new allocations without swapping (MemAvailable),
// capped by what the control group still allows (memory.max - memory.current).
int64_t PhysicalMemoryAvailable();

// The value of a "Name: <n> kB" line of /proc/meminfo text, in bytes; -1 when
// the line is missing or malformed.
int64_t ParseMemInfoValue(const std::string& text, const std::string& name);
// The tightest memory limit and the room left under it over the control group
// named in procSelfCgroup (the text of /proc/self/cgroup, v2 line "0::/path")
// and its ancestors, with the cgroup file system mounted at cgroupRoot.
// Both are -1 when no limit is set.
struct TCgroupMemory {
  int64_t Limit = -1;
  int64_t Available = -1;
};
TCgroupMemory CgroupMemoryLimit(const std::string& cgroupRoot, const std::string& procSelfCgroup);

// ---------------------------------------------------------------------------
// Time

// Milliseconds from a fixed point (the monotonic clock); the 32-bit form wraps
// after about 49.7 days.
uint32_t GetTickCount();
uint64_t GetTickCount64();
// Blocks the calling thread for ms milliseconds; 0 gives up the rest of the
// time slice.
void Sleep(uint32_t ms);

// ---------------------------------------------------------------------------
// Language

// A language id: primary language in the low 10 bits, sublanguage in the
// next 6 (1033 = 0x0409 is English, United States).
using LANGID = uint16_t;
// A locale id: the language id in the low 16 bits (sort order 0 here).
using LCID = uint32_t;

constexpr LANGID MAKELANGID(uint16_t primary, uint16_t sub) {
  return static_cast<LANGID>((sub << 10) | (primary & 0x3FF));
}
constexpr uint16_t PRIMARYLANGID(LANGID id) { return id & 0x3FF; }
constexpr uint16_t SUBLANGID(LANGID id) { return id >> 10; }

inline constexpr LANGID LANGID_ENGLISH_US = 0x0409;

// Chinese sublanguages: 1 Taiwan, 2 PRC, 3 Hong Kong, 4 Singapore, 5 Macau.
// True for the ones written in traditional characters (Taiwan, Hong Kong,
// Macau); false for every other id.
bool IsTraditionalChinese(LANGID id);

struct TLocaleInfo {
  std::string Language;   // ISO 639 code in lower case ("de"); empty for C/POSIX
  std::string Territory;  // ISO 3166 code in upper case ("DE"); may be empty
  LANGID LangID = LANGID_ENGLISH_US;
};

// Parses a locale name "language[_territory][.codeset][@modifier]" ("-" is
// accepted for "_"). "C", "POSIX", empty names and languages without an id
// give English, United States (1033).
TLocaleInfo ParseLocaleName(const std::string& name);
// The user's language for messages: the first set of LC_ALL, LC_MESSAGES
// and LANG, parsed as above.
TLocaleInfo UserLocale();
LANGID GetUserDefaultLangID();
// The locale id of the calling thread (the user's language; threads do not
// carry their own).
LCID GetThreadLocale();

// ---------------------------------------------------------------------------
// Floating point

// The x87 control word of the calling thread (0x037F, the power-on default,
// where there is no x87 unit).
uint16_t Get8087CW();
// Loads cw into the x87 control word of the calling thread (kept for
// Get8087CW where there is no x87 unit).
void Set8087CW(uint16_t cw);

}  // namespace plat
