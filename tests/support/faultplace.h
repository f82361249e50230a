// What the tests' file-fault hooks share: the place a fault applies to (one
// file, or every path below a folder, named as the system names it: with
// links resolved).
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace testsupport {

class TFaultPlace {
 public:
  TFaultPlace() = default;
  explicit TFaultPlace(const std::string& Name) {
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::weakly_canonical(Name, ec);
    fName = ec ? Name : real.string();
    fExact = !std::filesystem::is_directory(fName, ec);
    if (!fExact && !fName.empty() && fName.back() != '/') fName += '/';
  }
  bool Empty() const { return fName.empty(); }
  // Path is the place's file, or lies below its folder.
  bool Holds(const char* Path) const {
    if (fName.empty() || Path == nullptr) return false;
    return fExact ? fName == Path : std::string(Path).compare(0, fName.size(), fName) == 0;
  }

 private:
  std::string fName;
  bool fExact = false;
};

}  // namespace testsupport
