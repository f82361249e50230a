// A removal of a folder's tree.
#include <filesystem>

void Probe(const std::filesystem::path& Folder) {
  std::filesystem::remove_all(Folder);  // flagged: std::filesystem::remove_all
}
