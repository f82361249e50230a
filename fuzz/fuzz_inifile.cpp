// INI files of arbitrary bytes: reading every section and key, then writing a
// key of another section and erasing one section. Whatever the input, every
// value that the edit does not touch must read back unchanged afterwards.
// The second half of the input also drives the wildcard matcher.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "platform/core/files.h"
#include "platform/core/filestreams.h"
#include "platform/core/inifiles.h"

namespace {

using Snapshot = std::map<std::pair<std::string, std::string>, std::string>;

// Made once and removed at exit; never freed, so that it outlives the exit
// handler that removes it.
const std::string& ScratchFolder() {
  static const std::string* folder = [] {
    // Memory-backed where there is such a folder: every write syncs to disk.
    std::string base = plat::DirectoryExists("/dev/shm") ? "/dev/shm/" : plat::GetTempPath();
    std::string templ = base + "fuzz-inifile-XXXXXX";
    if (!::mkdtemp(templ.data())) std::abort();
    auto* made = new std::string(templ);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(ScratchFolder(), ec);
    });
    return made;
  }();
  return *folder;
}

Snapshot Take(plat::TIniFile& ini, const std::string& skip) {
  Snapshot s;
  for (const std::string& sec : ini.ReadSections()) {
    if (plat::SameFileName(sec, skip)) continue;
    for (const std::string& key : ini.ReadSection(sec)) {
      if (!ini.ValueExists(sec, key)) std::abort();
      s[{sec, key}] = ini.ReadString(sec, key, "\x01missing");
    }
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plat;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string name = ScratchFolder() + "/f.ini";
  WriteFileAtomic(name, bytes);

  const std::string added = "fuzz added section";
  std::string erased;
  bool didErase = false;
  Snapshot before;
  {
    TIniFile ini(name);
    before = Take(ini, added);
    ini.WriteString(added, "Key", "a=b");
    if (ini.ReadString(added, "key", "") != "a=b") std::abort();
    if (Take(ini, added) != before) std::abort();
    for (const std::string& sec : ini.ReadSections())
      if (!SameFileName(sec, added)) {
        erased = sec;
        didErase = true;
        break;
      }
    if (didErase) {
      ini.EraseSection(erased);
      if (ini.SectionExists(erased)) std::abort();
    }
  }
  // A fresh reader sees the same file.
  TIniFile again(name);
  if (again.ReadString(added, "KEY", "") != "a=b") std::abort();
  Snapshot after = Take(again, added);
  for (auto it = before.begin(); it != before.end();)
    it = didErase && SameFileName(it->first.first, erased) ? before.erase(it) : std::next(it);
  if (after != before) std::abort();

  // Wildcards: the two halves as a name and a mask.
  const std::string nameText = bytes.substr(0, size / 2), mask = bytes.substr(size / 2);
  bool m = MatchesMask(nameText, mask);
  if (mask == "*" && !m) std::abort();
  if (CompareFileName(nameText, mask) != -CompareFileName(mask, nameText)) std::abort();
  if (SameFileName(nameText, mask) && !MatchesMask(nameText, mask) && mask.find_first_of("*?") == std::string::npos)
    std::abort();
  return 0;
}
