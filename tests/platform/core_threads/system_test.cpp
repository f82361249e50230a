/*
 * Tests queries about the machine and the user's environment: core count, memory, clock, locale
 * and floating-point control word. Values that depend on the machine are checked by bounds only.
 * Parsers for system files and locale names get fixed text or a temporary directory tree, so their
 * results are exact. Tests that change environment variables, the core count override or the
 * control word restore them, since later tests in the process would see the change.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/core/system.h"

using namespace plat;
namespace fs = std::filesystem;

namespace {

// Sets (or unsets, with nullopt) an environment variable for one scope.
class ScopedEnv {
 public:
  // The old value is copied, because setenv may invalidate the pointer that getenv returned. The
  // name is kept as a bare pointer and must outlive the object, as the literals used here do.
  ScopedEnv(const char* name, std::optional<std::string> value) : fName(name) {
    if (const char* old = std::getenv(name)) fOld = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  // Guards for the same variable may be nested: destruction in reverse order restores each earlier
  // value in turn.
  ~ScopedEnv() {
    if (fOld)
      setenv(fName, fOld->c_str(), 1);
    else
      unsetenv(fName);
  }

 private:
  const char* fName;
  std::optional<std::string> fOld;
};

void WriteFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

}  // namespace

TEST(System, PhysicalCoreCountAndOverride) {
  // Clears an override set by whoever runs the tests, so the count below comes from the machine.
  ScopedEnv noEnv(CoreCountEnvVar, std::nullopt);
  const int cores = PhysicalCoreCount();
  const unsigned hc = std::thread::hardware_concurrency();
  EXPECT_GE(cores, 1);
  // hardware_concurrency counts logical processors and may return 0 when unknown, in which case
  // there is no upper bound to check.
  if (hc > 0) {
    EXPECT_LE(cores, static_cast<int>(hc));
  }

  {
    ScopedEnv env(CoreCountEnvVar, "3");
    EXPECT_EQ(PhysicalCoreCount(), 3);
    SetPhysicalCoreCountOverride(8);  // the setter wins over the environment
    EXPECT_EQ(PhysicalCoreCount(), 8);
    // Zero removes the override and lets the environment variable count again. Without this call
    // the 8 would stay for the rest of the process.
    SetPhysicalCoreCountOverride(0);
    EXPECT_EQ(PhysicalCoreCount(), 3);
  }
  // Values that are not a whole positive number are ignored, and the detected count is used.
  for (const char* bad : {"0", "-2", "x", "4x", ""}) {
    ScopedEnv env(CoreCountEnvVar, bad);
    EXPECT_EQ(PhysicalCoreCount(), cores) << bad;
  }
}

TEST(System, PhysicalMemory) {
  const int64_t total = PhysicalMemoryTotal();
  const int64_t avail = PhysicalMemoryAvailable();
  EXPECT_GT(total, 0);
  EXPECT_GT(avail, 0);
  EXPECT_LE(avail, total);
}

// Sizes in kB are returned in bytes, so the factor is 1024. A real 0 must stay distinct from -1,
// which stands for a missing name or a malformed number.
TEST(System, ParseMemInfoValue) {
  const std::string text =
      "MemTotal:       16318712 kB\n"
      "MemFree:         1234 kB\n"
      "MemAvailable:    8000000 kB\n"
      "HugePages_Total:       0\n"
      "Broken:          12x kB\n";
  EXPECT_EQ(ParseMemInfoValue(text, "MemTotal"), 16318712LL * 1024);
  EXPECT_EQ(ParseMemInfoValue(text, "MemAvailable"), 8000000LL * 1024);
  EXPECT_EQ(ParseMemInfoValue(text, "HugePages_Total"), 0);
  EXPECT_EQ(ParseMemInfoValue(text, "Mem"), -1);  // a prefix is not a name
  EXPECT_EQ(ParseMemInfoValue(text, "Broken"), -1);
  EXPECT_EQ(ParseMemInfoValue(text, "SwapTotal"), -1);
}

// A group is bound by its own limit and those of its ancestors. Here app has no limit ("max"), so
// the 1073741824 of user.slice applies, less its own usage of 1000000000, which leaves 73741824
// available. The 5 bytes used by app itself play no part.
TEST(System, CgroupMemoryLimitTakesTightestAncestor) {
  // The process id keeps test processes that run at the same time apart; the next line clears what
  // an earlier run with the same id may have left.
  const fs::path root = fs::temp_directory_path() / ("ie_cgroup_" + std::to_string(::getpid()));
  fs::remove_all(root);
  WriteFile(root / "memory.max", "max\n");  // what a container's own root may hold
  WriteFile(root / "user.slice" / "memory.max", "1073741824\n");
  WriteFile(root / "user.slice" / "memory.current", "1000000000\n");
  WriteFile(root / "user.slice" / "app" / "memory.max", "max\n");
  WriteFile(root / "user.slice" / "app" / "memory.current", "5\n");
  WriteFile(root / "other" / "memory.max", "2147483648\n");
  WriteFile(root / "other" / "memory.current", "3000000000\n");  // over the limit

  const std::string r = root.string();
  TCgroupMemory m = CgroupMemoryLimit(r, "0::/user.slice/app\n");
  EXPECT_EQ(m.Limit, 1073741824);
  EXPECT_EQ(m.Available, 1073741824 - 1000000000);

  // Only the "0::" line names the unified hierarchy; the memory line before it is skipped. Usage
  // above the limit gives 0 available, not a negative number.
  m = CgroupMemoryLimit(r, "12:memory:/x\n0::/other\n");
  EXPECT_EQ(m.Limit, 2147483648);
  EXPECT_EQ(m.Available, 0);

  // Without a limit both fields are -1: the root holds "max" at this point, and the other inputs
  // name a missing group, no unified group or nothing.
  for (const char* none : {"0::/\n", "0::/missing/group\n", "5:cpu:/x\n", ""}) {
    m = CgroupMemoryLimit(r, none);
    EXPECT_EQ(m.Limit, -1) << none;
    EXPECT_EQ(m.Available, -1) << none;
  }
  // A limit at the mount's root (a container's view) counts too.
  WriteFile(root / "memory.max", "4096\n");
  m = CgroupMemoryLimit(r, "0::/\n");
  EXPECT_EQ(m.Limit, 4096);
  EXPECT_EQ(m.Available, 4096);  // no memory.current there
  fs::remove_all(root);
}

TEST(System, TickCountIsMonotonic) {
  const uint64_t a = GetTickCount64();
  Sleep(2);
  const uint64_t b = GetTickCount64();
  // Equality is allowed, as a coarse clock may not advance within two milliseconds.
  EXPECT_GE(b, a);
}

// Encoding and modifier are cut off, and both '_' and '-' separate the territory. An unknown
// language such as xx_YY keeps its parsed parts but falls back to 0x0409, US English.
TEST(System, ParseLocaleName) {
  struct Case {
    const char* name;
    const char* language;
    const char* territory;
    LANGID id;
  };
  const Case cases[] = {
      {"de_DE.UTF-8", "de", "DE", 0x0407},
      {"pt_BR", "pt", "BR", 0x0416},
      {"pt_PT.UTF-8", "pt", "PT", 0x0816},
      {"zh_TW.Big5", "zh", "TW", 0x0404},
      {"zh_CN.UTF-8", "zh", "CN", 0x0804},
      {"zh_HK", "zh", "HK", 0x0C04},
      {"zh_SG", "zh", "SG", 0x1004},
      {"zh_MO", "zh", "MO", 0x1404},
      {"en_GB.UTF-8", "en", "GB", 0x0809},
      {"es_ES@euro", "es", "ES", 0x0C0A},
      {"fr", "fr", "", 0x040C},
      {"it-CH", "it", "CH", 0x0810},
      {"he_IL.UTF-8", "he", "IL", 0x040D},
      {"sr_RS@latin", "sr", "RS", 0x081A},
      {"xx_YY", "xx", "YY", 0x0409},
      {"C", "", "", 0x0409},
      {"C.UTF-8", "", "", 0x0409},
      {"POSIX", "", "", 0x0409},
      {"", "", "", 0x0409},
  };
  for (const Case& c : cases) {
    const TLocaleInfo info = ParseLocaleName(c.name);
    EXPECT_EQ(info.Language, c.language) << c.name;
    EXPECT_EQ(info.Territory, c.territory) << c.name;
    EXPECT_EQ(info.LangID, c.id) << c.name;
  }
  // The low ten bits hold the language and the bits above the sublanguage: 0x0416 is 0x16 plus 1 *
  // 0x400, and 0x0C04 is 4 plus 3 * 0x400.
  EXPECT_EQ(PRIMARYLANGID(0x0416), 0x16);
  EXPECT_EQ(SUBLANGID(0x0416), 1);
  EXPECT_EQ(MAKELANGID(0x04, 3), 0x0C04);
  for (LANGID id : {0x0404, 0x0C04, 0x1404}) EXPECT_TRUE(IsTraditionalChinese(id)) << id;
  for (LANGID id : {0x0804, 0x1004, 0x0409, 0x0004}) EXPECT_FALSE(IsTraditionalChinese(id)) << id;
}

TEST(System, UserLocaleFollowsVariablePrecedence) {
  // All three variables are cleared first, since any one left from the caller's environment could
  // decide the result.
  ScopedEnv all("LC_ALL", std::nullopt), messages("LC_MESSAGES", std::nullopt), lang("LANG", std::nullopt);
  EXPECT_EQ(GetUserDefaultLangID(), 0x0409);  // unset: English
  {
    // Each guard adds a variable of higher rank than the last: LANG, then LC_MESSAGES, then
    // LC_ALL. The empty LC_ALL at the end makes LC_MESSAGES decide again, hence BR.
    ScopedEnv l("LANG", "de_DE.UTF-8");
    EXPECT_EQ(GetUserDefaultLangID(), 0x0407);
    ScopedEnv m("LC_MESSAGES", "pt_BR.UTF-8");
    EXPECT_EQ(GetUserDefaultLangID(), 0x0416);
    ScopedEnv a("LC_ALL", "zh_TW.UTF-8");
    EXPECT_EQ(GetThreadLocale(), 0x0404u);
    ScopedEnv emptyAll("LC_ALL", "");  // empty counts as unset
    EXPECT_EQ(UserLocale().Territory, "BR");
  }
}

TEST(System, X87ControlWord) {
#if defined(__x86_64__) || defined(__i386__)
  // The control word belongs to the running thread. It is saved and put back, because reduced
  // precision would affect later long double arithmetic on this thread.
  const uint16_t saved = Get8087CW();
  EXPECT_EQ(saved, 0x037F);  // the default: all masked, 64-bit precision, round to nearest
  Set8087CW(0x027F);         // 53-bit precision
  EXPECT_EQ(Get8087CW(), 0x027F);
  Set8087CW(saved);
  EXPECT_EQ(Get8087CW(), saved);
#else
  // Other processors have no such register, so the x87 default is reported as a constant.
  EXPECT_EQ(Get8087CW(), 0x037F);
#endif
}
