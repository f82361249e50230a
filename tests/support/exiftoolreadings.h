// exiftool's readings of files, compared tag by tag: what the metadata
// tests judge a save or an edit by (every value read as before, no new
// validation warning).
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/externaltools.h"

namespace testsupport {

inline void WriteBytes(const std::filesystem::path& P, const std::string& Bytes) {
  std::ofstream(P, std::ios::binary).write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

// exiftool's numeric reading (-a -G1 -s -n): "[Group] Name" -> value, for
// the family-1 groups named.
inline std::map<std::string, std::string> ExiftoolTags(const std::filesystem::path& File,
                                                       const std::set<std::string>& Groups) {
  std::map<std::string, std::string> out;
  std::istringstream lines(Capture("exiftool -a -G1 -s -n '" + File.string() + "' 2>/dev/null"));
  for (std::string line; std::getline(lines, line);) {
    const size_t close = line.find(']'), colon = line.find(" : ");
    if (line.empty() || line[0] != '[' || close == std::string::npos || colon == std::string::npos) continue;
    const std::string group = line.substr(1, close - 1);
    if (!Groups.count(group)) continue;
    std::string name = line.substr(close + 1, colon - close - 1);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    out["[" + group + "] " + name] = line.substr(colon + 3);
  }
  return out;
}

// The same for many files in one run of exiftool (its start costs more
// than reading a small file): File -> "[Group] Name" -> value, each tag
// under the group GroupOf gives for its family-1 group and name, left out
// where that is empty (the group "ExifTool" holds its warnings; a name read
// twice keeps its values joined by " | "). Options go to exiftool before
// the files ("-MakerNotes:all -Warning": those tags only).
inline std::map<std::string, std::map<std::string, std::string>> ExiftoolTagsOfFiles(
    const std::vector<std::filesystem::path>& Files,
    const std::function<std::string(const std::string& Group, const std::string& Name)>& GroupOf,
    const std::string& Options = "") {
  std::map<std::string, std::map<std::string, std::string>> out;
  if (Files.empty()) return out;
  const std::filesystem::path list = Files.front().parent_path() / "exiftool-files.txt";
  {
    std::ofstream f(list);
    for (const std::filesystem::path& p : Files) f << p.string() << "\n";
  }
  std::istringstream lines(Capture("exiftool -a -G1 -s -n " + Options + (Options.empty() ? "" : " ") + "-@ '" +
                                   list.string() + "' 2>&1"));
  std::map<std::string, std::string>* current = Files.size() == 1 ? &out[Files[0].string()] : nullptr;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("======== ", 0) == 0) {
      current = &out[line.substr(9)];
      continue;
    }
    const size_t close = line.find(']'), colon = line.find(" : ");
    if (current == nullptr || line.empty() || line[0] != '[' || close == std::string::npos || colon == std::string::npos)
      continue;
    std::string name = line.substr(close + 1, colon - close - 1);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    const std::string group = GroupOf(line.substr(1, close - 1), name);
    if (group.empty()) continue;
    auto [it, added] = current->emplace("[" + group + "] " + name, line.substr(colon + 3));
    if (!added) it->second += " | " + line.substr(colon + 3);
  }
  std::filesystem::remove(list);
  return out;
}

// The same for the family-1 groups named.
inline std::map<std::string, std::map<std::string, std::string>> ExiftoolTagsOfFiles(
    const std::vector<std::filesystem::path>& Files, const std::set<std::string>& Groups) {
  return ExiftoolTagsOfFiles(Files, [&](const std::string& Group, const std::string&) {
    return Groups.count(Group) ? Group : std::string();
  });
}

// The differences between two readings, one per line ("-" gone, "~"
// changed, "+" new), leaving out the names in Ignore.
inline std::string TagDifferences(const std::map<std::string, std::string>& Before,
                                  const std::map<std::string, std::string>& After,
                                  const std::set<std::string>& Ignore = {}) {
  std::string d;
  for (const auto& [k, v] : Before) {
    if (Ignore.count(k)) continue;
    const auto it = After.find(k);
    if (it == After.end())
      d += "- " + k + ": " + v + "\n";
    else if (it->second != v)
      d += "~ " + k + ": " + v + " -> " + it->second + "\n";
  }
  for (const auto& [k, v] : After)
    if (!Ignore.count(k) && !Before.count(k)) d += "+ " + k + ": " + v + "\n";
  return d;
}

// exiftool's validation warnings of a file, one per element.
inline std::set<std::string> ValidationWarnings(const std::filesystem::path& File) {
  std::set<std::string> out;
  std::istringstream lines(Capture("exiftool -validate -warning -a -s -s -s '" + File.string() + "' 2>/dev/null"));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line != "OK" && line.find(" Warning") == std::string::npos) out.insert(line);
  return out;
}

// The validation warnings of After that Before does not have, one per line.
inline std::string NewValidationWarnings(const std::filesystem::path& Before, const std::filesystem::path& After) {
  const std::set<std::string> before = ValidationWarnings(Before);
  std::string out;
  for (const std::string& w : ValidationWarnings(After))
    if (!before.count(w)) out += w + "\n";
  return out;
}

}  // namespace testsupport
