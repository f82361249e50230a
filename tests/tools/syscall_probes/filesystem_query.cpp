// A query of the file system.
#include <filesystem>
#include <string>

bool Probe(const std::string& Name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  return fs::is_regular_file(Name, ec);  // flagged: std::filesystem::is_regular_file
}
