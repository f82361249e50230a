// A C++ file stream named without "std::".
#include <fstream>
#include <string>

using namespace std;

void Probe(const string& Name) {
  ofstream out(Name);  // flagged: std::basic_ofstream
  out << "x";
}
