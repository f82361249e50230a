// Files that hold every tag exiftool can write into the first directory,
// the EXIF, GPS and interoperability directories, written by exiftool from
// its own list of writable tags (exiftool -listx -EXIF:all -GPS:all), so a
// tag a new exiftool knows joins by itself.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/externaltools.h"

namespace exiftool_tags {

// One writable tag: its directory (exiftool's group), name, value type and
// element count ("" when any).
struct TTag {
  std::string Group, Name, Type, Count;
};

// The tags exiftool writes into those four directories (not the makers'
// notes, which are whole notes of one maker each, nor the tags of other
// tables that share the directories).
inline std::vector<TTag> WritableTags() {
  std::vector<TTag> out;
  std::istringstream lines(testsupport::Capture("exiftool -listx -EXIF:all -GPS:all 2>/dev/null"));
  const std::regex table(R"(<table name='([^']*)' g0='[^']*' g1='([^']*)')"), attr(R"((\w+)='([^']*)')");
  std::string tableName, tableGroup;
  std::set<std::string> seen;
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, table)) {
      tableName = m[1];
      tableGroup = m[2];
      continue;
    }
    if (line.rfind(" <tag ", 0) != 0) continue;
    std::map<std::string, std::string> a;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), attr); it != std::sregex_iterator(); ++it)
      a[(*it)[1]] = (*it)[2];
    if (a["writable"] != "true" || (tableName != "Exif::Main" && tableName != "GPS::Main")) continue;
    const std::string group = a.count("g1") ? a["g1"] : tableGroup;
    if (group != "IFD0" && group != "ExifIFD" && group != "GPS" && group != "InteropIFD") continue;
    if (a["name"].rfind("MakerNote", 0) == 0 || !seen.insert(group + ":" + a["name"]).second) continue;
    out.push_back({group, a["name"], a["type"], a["count"]});
  }
  return out;
}

// A value of the tag's type (exiftool's numerical form, -TAG#=): Kind 0 a
// text or numbers for each element, Kind 1 a date (texts) or one element,
// Kind 2 a bare number; what exiftool takes for the tag is found by trying
// them in turn.
inline std::string ValueOf(const TTag& T, size_t Index, int Kind) {
  const int k = static_cast<int>(Index % 50) + 2;
  int n = std::atoi(T.Count.c_str());
  if (n < 1) n = 1;
  if (T.Type == "string") {
    if (Kind == 1) return "2001:02:03 04:05:06";
    if (Kind == 2) return std::to_string(k);
    return n == 2 ? "N" : "Text " + std::to_string(Index);
  }
  if (T.Type == "undef") {
    if (Kind == 2) return std::to_string(k);
    if (Kind == 1) {
      std::string v;
      for (int j = 0; j < n; ++j) v += (j ? " " : "") + std::to_string(k + j);
      return v;
    }
    return "U" + std::to_string(Index);
  }
  const bool negative = T.Type == "int16s" || T.Type == "int32s" || T.Type == "rational64s";
  const bool fraction = T.Type.rfind("rational", 0) == 0 || T.Type == "double" || T.Type == "float";
  if (Kind > 0) n = 1;
  std::string v;
  for (int j = 0; j < n; ++j)
    v += (j ? " " : "") + std::string(negative ? "-" : "") + std::to_string(k + j) + (fraction ? ".5" : "");
  return v;
}

// Writes every tag of Tags but those Skip names into File (a JPEG or a
// TIFF that exists) with exiftool; returns the tags exiftool took none of
// the values of.
inline std::vector<std::string> WriteTags(const std::filesystem::path& File, const std::vector<TTag>& Tags,
                                          const std::set<std::string>& Skip) {
  std::map<std::string, int> kind;
  std::set<std::string> refused;
  const std::filesystem::path work = File.parent_path() / ("work_" + File.filename().string()),
                              args = File.parent_path() / "args.txt";
  for (int pass = 0; pass < 4; ++pass) {
    {
      std::ofstream a(args);
      for (size_t i = 0; i < Tags.size(); ++i) {
        const std::string key = Tags[i].Group + ":" + Tags[i].Name;
        if (!Skip.count(Tags[i].Name) && kind[key] <= 2) a << "-" << key << "#=" << ValueOf(Tags[i], i, kind[key]) << "\n";
      }
    }
    std::filesystem::copy_file(File, work, std::filesystem::copy_options::overwrite_existing);
    const std::string said = testsupport::Capture("exiftool -m -overwrite_original -@ '" + args.string() + "' '" +
                                                  work.string() + "' 2>&1");
    // The tags a warning names were not written: their next kind of value.
    bool again = false;
    const std::regex named(R"((?:for|in) (IFD0|ExifIFD|GPS|InteropIFD):(\w+))");
    std::set<std::string> now;
    for (auto it = std::sregex_iterator(said.begin(), said.end(), named); it != std::sregex_iterator(); ++it) {
      const std::string key = std::string((*it)[1]) + ":" + std::string((*it)[2]);
      if (!now.insert(key).second) continue;
      if (++kind[key] > 2)
        refused.insert(key);
      else
        again = true;
    }
    if (!again) break;
  }
  std::filesystem::rename(work, File);
  std::filesystem::remove(args);
  return {refused.begin(), refused.end()};
}

}  // namespace exiftool_tags
