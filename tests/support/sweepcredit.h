// The run-time record of the entries the fault sweeps ran: each sweep names
// the public entry it has just run with every fault (and checked), and
// tools/sweep_entries.py compares these names with the compiler's listing
// of the entries that take a file. An entry counts as swept only when a
// sweep ran it, never because its name appears in a source.
//
// The names go to $IE_SWEEP_CREDIT/<kind>/<process id>.txt, one a line
// (each process, each shard of a sweep, writes its own file); without
// IE_SWEEP_CREDIT nothing is written (a sweep run by hand).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace testsupport {

inline void CreditSweptEntry(const std::string& Kind, const std::string& Entry) {
  const char* root = std::getenv("IE_SWEEP_CREDIT");
  if (root == nullptr || *root == '\0') return;
  const std::filesystem::path dir = std::filesystem::path(root) / Kind;
  std::filesystem::create_directories(dir);
  std::ofstream out(dir / (std::to_string(::getpid()) + ".txt"), std::ios::app);
  out << Entry << '\n';
  out.flush();
  if (!out) std::abort();  // a credit that was not written would fail the listing's check later, unexplained
}

}  // namespace testsupport
