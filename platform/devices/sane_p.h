// What the SANE-backed devices share: a session of the library held by its
// users, and reading and writing a scanner's options by name.
#pragma once

#include <sane/sane.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/lazyslot.h"

namespace plat {

// SANE's library, loaded when scanners are first listed: the functions
// called.
#define IE_SANE_FUNCS(X) \
  X(sane_cancel) \
  X(sane_close) \
  X(sane_control_option) \
  X(sane_exit) \
  X(sane_get_devices) \
  X(sane_get_option_descriptor) \
  X(sane_get_parameters) \
  X(sane_init) \
  X(sane_open) \
  X(sane_read) \
  X(sane_start)
struct TSaneApi {
  IE_SANE_FUNCS(PLAT_LAZY_DECLARE)
};
// SANE's library itself, loaded only in the scanner process (sanebroker.cpp).
TLazyApiSlot<TSaneApi>& SaneLibrary();
// SANE's functions for the program: each call is made in the scanner
// process of the running session and waits for its answer at most as long
// as a scanner may stay silent (SaneSilenceLimitMs). A call that gets no
// answer (the backend hangs or crashed) ends the scanner process and fails
// (SANE_STATUS_IO_ERROR, no descriptor): every handle it opened is lost, and
// the next listing or opening starts a new process. For code that runs
// under a session that found the library (an open handle, a listing).
const TSaneApi& Sane();
// Whether the scanner process that opened H has ended.
bool SaneHandleLost(SANE_Handle H);

// A scan larger than this is refused (about 24000 x 24000 RGB pixels).
constexpr int64_t kMaxScanBytes = int64_t{1} << 31;

// SANE started (sane_init) for as long as something uses it, and stopped
// (sane_exit) after the last user lets go: a session is a scanner process of
// its own (sanebroker.cpp), so a backend that hangs or crashes never takes
// the program with it. The WIA scanner devices and the TWAIN sources share
// one session, so neither stops the library under the other. The library's
// backends keep what was set on a scanner (its document source, mode,
// resolution) between closing and opening it again while they stay loaded;
// a new session for a user that comes after the last one went gives it the
// scanner's own defaults, as a new program would find them.
//
// Once the program is exiting, a session's scanner process is ended without
// SANE's exit work.
class TSaneSession;

// False when the session found no usable SANE library: it lists nothing
// and opens nothing.
bool SaneAvailable(const TSaneSession& Session);

// The running session, or a new one when none runs. Hold it while listing
// scanners and while a handle opened under it stays open.
std::shared_ptr<TSaneSession> AcquireSane();

// A session taken at the first use and held from then on, for a backend or
// provider that lists and opens scanners while it lives.
class TSaneSessionHolder {
 public:
  std::shared_ptr<TSaneSession> Get();

 private:
  std::mutex fLock;
  std::shared_ptr<TSaneSession> fSession;
};

// An open scanner, its handle closed with it. Its calls that wait on the
// device (starting a scan, reading it, cancelling it) are SANE's calls like
// every other, held to the deadline of a silent scanner: a backend that stops
// answering (a device that hangs, a reader thread that never ends) fails the
// call with SANE_STATUS_IO_ERROR instead of freezing the program, and the
// scanner is then stuck (its scanner process ended).
class TSaneScanner {
 public:
  TSaneScanner(SANE_Handle H, std::shared_ptr<TSaneSession> Session);
  ~TSaneScanner();
  TSaneScanner(const TSaneScanner&) = delete;
  TSaneScanner& operator=(const TSaneScanner&) = delete;
  SANE_Handle Handle() const { return fH; }
  // The scanner process that opened the handle ended (a call overran its
  // deadline, or the backend crashed).
  bool Stuck() const;
  SANE_Status Start();
  // Reads at most Buffer.size() bytes into Buffer; Length the count.
  SANE_Status Read(std::vector<uint8_t>& Buffer, SANE_Int& Length);
  void Cancel();

 private:
  SANE_Handle fH;
  std::shared_ptr<TSaneSession> fSession;
};

// How long a scanner may send nothing (and a single call may take) before
// its scan fails, in milliseconds.
int32_t SaneSilenceLimitMs();

// What a SANE status means, as a phrase ("the document feeder jammed").
std::string SaneStatusText(SANE_Status Status);

// True when a scan source's name names a document feeder.
bool IsFeederSource(const std::string& Source);
// True for a scan mode that gives colour, and for one that gives line art
// (or halftone) pictures.
bool IsSaneColourMode(const std::string& Mode);
bool IsSaneLineartMode(const std::string& Mode);

// Reads the started frame to its end into Raw (at most Max bytes): EOF
// when it came whole, else the status that stopped it (SANE_STATUS_NO_MEM
// past Max, SANE_STATUS_INVAL for a read the device miscounted,
// SANE_STATUS_IO_ERROR when the scanner sent nothing for a minute or
// stopped answering).
SANE_Status ReadSaneFrame(TSaneScanner& Scanner, std::vector<uint8_t>& Raw, int64_t Max);

// True for the red, green and blue frames of a three-pass scanner.
bool IsSaneColourPass(SANE_Frame F);
// A three-pass scanner's page: its red, green and blue frames (in any
// order; First describes the started one) read in turn, each but the first
// started anew, and interleaved into Lines rows of RowBytes (samples of 1 or
// 2 bytes, as the frames had them). False when a frame is missing,
// repeated, of another layout, or cannot be read; Status then says why
// (SANE_STATUS_INVAL for frames that do not fit together).
bool ReadSanePasses(TSaneScanner& Scanner, const SANE_Parameters& First, std::vector<uint8_t>& Out, int64_t& Lines,
                    int64_t& RowBytes, SANE_Status& Status);

// The scanners SANE lists now: name, vendor and model.
struct TSaneDeviceName {
  std::string Name;
  std::string Vendor;
  std::string Model;
};
// The session given is the one the caller holds while it lists.
std::vector<TSaneDeviceName> ListSaneDevices(const TSaneSession& Session);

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
  // The first scan mode that gives colour, line art, or (neither) grey;
  // empty when the scanner has none.
  std::string FindMode(bool Colour, bool Lineart) const;

 private:
  SANE_Handle fH;
};

}  // namespace plat
