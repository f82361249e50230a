// Where the tests' data lives, so that a test program passes when run from
// any folder: IE_TEST_DATA when set (ctest sets it), else the tests/data
// folder of the source tree the program was built from (IE_TEST_DATA_DIR,
// a compile definition of every test folder).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef IE_TEST_DATA_DIR
#error "IE_TEST_DATA_DIR is defined by ie_add_test_folder (cmake/ProjectTargets.cmake)"
#endif

namespace testsupport {

inline std::string TestDataDir() {
  const char* d = std::getenv("IE_TEST_DATA");
  return d != nullptr && *d != '\0' ? std::string(d) : std::string(IE_TEST_DATA_DIR);
}

// A file or folder of the test data, by its path below tests/data.
inline std::string TestDataPath(const std::string& Relative) { return TestDataDir() + "/" + Relative; }

// The same for data a test cannot do without: raises std::runtime_error
// naming the path when it is missing, so the test fails with that message
// (GoogleTest reports the exception and goes on with the next test) instead
// of working on an empty picture.
inline std::string TestDataFile(const std::string& Relative) {
  std::string path = TestDataPath(Relative);
  if (!std::filesystem::exists(path))
    throw std::runtime_error("missing test data " + path +
                             " (IE_TEST_DATA, when set, names the tests/data folder to use)");
  return path;
}

// The bytes of a file the test needs (of the test data, or one it wrote);
// raises std::runtime_error naming the path when it cannot be opened.
inline std::vector<uint8_t> ReadTestFile(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + Path + " (test data: IE_TEST_DATA or the source tree's tests/data)");
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

}  // namespace testsupport
