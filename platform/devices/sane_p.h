// What the SANE-backed devices share: starting the library once per process
// and reading and writing a scanner's options by name.
#pragma once

#include <sane/sane.h>

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// A scan larger than this is refused (about 24000 x 24000 RGB pixels).
constexpr int64_t kMaxScanBytes = int64_t{1} << 31;

// Starts SANE once for the whole process (the WIA scanner devices and the
// TWAIN sources use the same library).
void EnsureSane();

// True when a scan source's name names a document feeder.
bool IsFeederSource(const std::string& Source);

// Reads the started frame to its end into Raw (at most Max bytes): EOF
// when it came whole, else the status that stopped it (SANE_STATUS_NO_MEM
// past Max, SANE_STATUS_INVAL for a read the device miscounted).
SANE_Status ReadSaneFrame(SANE_Handle H, std::vector<uint8_t>& Raw, int64_t Max);

// The scanners SANE lists now: name, vendor and model.
struct TSaneDeviceName {
  std::string Name;
  std::string Vendor;
  std::string Model;
};
std::vector<TSaneDeviceName> ListSaneDevices();

// The options of one open device, addressed by name; only active options
// are found. Numbers of fixed-point options are converted.
class TSaneOptions {
 public:
  explicit TSaneOptions(SANE_Handle H) : fH(H) {}
  SANE_Handle Handle() const { return fH; }
  // The option's index, or -1.
  int Find(const char* Name) const;
  const SANE_Option_Descriptor* Descriptor(const char* Name) const;
  bool Settable(const char* Name) const;
  // Integer and fixed-point options (fixed values rounded for GetInt).
  bool GetInt(const char* Name, int32_t& Value) const;
  bool GetNumber(const char* Name, double& Value) const;
  bool SetInt(const char* Name, int32_t Value);
  bool SetNumber(const char* Name, double Value);
  bool GetBool(const char* Name, bool& Value) const;
  bool SetBool(const char* Name, bool Value);
  bool GetString(const char* Name, std::string& Value) const;
  bool SetString(const char* Name, const char* Value);
  // The string list of a string option (empty without one).
  std::vector<std::string> StringList(const char* Name) const;
  // Picks the first scan source that is (or is not) a document feeder.
  bool SelectSource(bool Feeder);

 private:
  SANE_Handle fH;
};

}  // namespace plat
