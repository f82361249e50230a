// Running the independent tools that tests check results against (exiftool,
// LittleCMS's transicc ...) and a temporary folder for the files they share.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "tests/support/exiftoolserver.h"

namespace testsupport {

// The standard output of a shell command (an exiftool command from the
// exiftool the program keeps running, exiftoolserver.h).
inline std::string Capture(const std::string& command) {
  if (std::optional<std::string> answer = TExiftoolServer::Run(command)) return *answer;
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

// Whether a shell command succeeds (its exit status 0), its output dropped:
// an exiftool command (with at most "2>/dev/null") goes to the exiftool the
// program keeps running, any other to the shell.
inline bool Succeeds(const std::string& command) {
  int status = -1;
  if (TExiftoolServer::Run(command, status)) return status == 0;
  return std::system((command + " > /dev/null").c_str()) == 0;
}

// True when the tool answers the command (its exit status 0); asked once
// per program (the fixtures ask before every test).
inline bool HasTool(const std::string& probe) {
  static std::map<std::string, bool> answers;
  const auto it = answers.find(probe);
  if (it != answers.end()) return it->second;
  return answers[probe] = std::system((probe + " > /dev/null 2>&1").c_str()) == 0;
}

// The bytes of a file (empty when it cannot be read).
inline std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::string out;
  if (!f) return out;
  char buf[1 << 16];
  while (f.read(buf, sizeof buf) || f.gcount() > 0) out.append(buf, static_cast<size_t>(f.gcount()));
  return out;
}

// The number of entries of a folder (a left-over temporary file shows).
inline size_t FilesIn(const std::filesystem::path& dir) {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

// A new folder under the system's temporary folder, removed with its contents.
class TempDir {
 public:
  TempDir() {
    std::string t = (std::filesystem::temp_directory_path() / "ietestXXXXXX").string();
    if (mkdtemp(t.data())) path_ = t;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace testsupport
