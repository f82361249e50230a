// How much of a long sweep runs. The test command runs a fixed part of each
// sweep, sized so that the whole run fits a small CI machine: every class of
// input (each format, each entry, each kind of call or fault) at least
// once, and of the rest every K-th case, the same cases in every run (never
// a random pick). IE_FULL_SWEEPS=1 runs every sweep whole (hours of
// processor time under the sanitizers; README, "Test").
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace testsupport {

inline bool FullSweeps() {
  const char* v = std::getenv("IE_FULL_SWEEPS");
  return v != nullptr && std::strcmp(v, "1") == 0;
}

// Whether case Index of a table runs: every case with IE_FULL_SWEEPS=1,
// else every Every-th one, starting at Offset (a table's own fixed offset,
// so that tables cut from one list do not all take the same items).
inline bool SweepTakes(size_t Index, size_t Every, size_t Offset = 0) {
  return FullSweeps() || Every <= 1 || Index % Every == Offset % Every;
}

// Whether a fault sweep fails position At of the Count calls (or reads) an
// entry makes: every position with IE_FULL_SWEEPS=1; else the first and the
// last Ends ones (opening a file, its header, finishing it) and every
// Every-th between, starting at Offset (the entry's own, so that entries
// of one shape do not all skip the same positions).
inline bool SweepPosition(int64_t At, int64_t Count, int64_t Every, int64_t Offset = 0, int64_t Ends = 2) {
  if (FullSweeps() || Every <= 1 || At < Ends || At >= Count - Ends) return true;
  return (At - Ends) % Every == Offset % Every;
}

// The Every of SweepPosition for an entry of Count positions: Every, or
// more where that would still fail more than Most positions (an entry that
// writes a file in hundreds of small writes).
inline int64_t SweepStride(int64_t Count, int64_t Every, int64_t Most) {
  const int64_t spread = Most > 0 ? (Count + Most - 1) / Most : Every;
  return spread > Every ? spread : Every;
}

// A fixed offset of a name (an entry's, a test's): the same in every run
// and on every machine.
inline size_t SweepOffset(const char* Name) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (const char* p = Name; *p != '\0'; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
  return h;
}

}  // namespace testsupport
