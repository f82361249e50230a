// What only looks like a call of files: members and functions of our own
// with the C library's names, the C++ library's getline and remove, the
// path class, the queries of a status already read, and the console.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace probe {
struct TReader {
  long read(char* Buffer, long Count, int Flags) { return Buffer && Count > 0 ? Flags : 0; }
  void close() {}
};
int stat(const std::string& Name) { return static_cast<int>(Name.size()); }
}  // namespace probe

int Probe(const std::string& Text, std::vector<int>& Values, const std::filesystem::file_status& Status) {
  probe::TReader r;
  char buffer[4];
  long n = r.read(buffer, 4, 0);
  r.close();
  auto write = [](int Fd, const void* Data, long Count) { return Data ? Fd + Count : 0; };
  n += write(1, buffer, 4);
  std::istringstream in(Text);
  std::string line;
  while (std::getline(in, line)) ++n;
  Values.erase(std::remove(Values.begin(), Values.end(), 0), Values.end());
  std::filesystem::path p = std::filesystem::path("a") / "b.txt";
  n += static_cast<long>(p.extension().string().size() + p.filename().string().size());
  if (std::filesystem::is_regular_file(Status) || std::filesystem::exists(Status)) ++n;
  std::fprintf(stderr, "%ld\n", n);
  std::fflush(stderr);
  return probe::stat(line) + static_cast<int>(n);
}
