// A C++ file stream.
#include <fstream>
#include <string>

void Probe(const std::string& Name) {
  std::ofstream out(Name);  // flagged: std::basic_ofstream
  out << "x";
}
