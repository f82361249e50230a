// An open SANE scanner: its waiting calls (start, read, cancel) go to the
// scanner process like every other, each with the deadline of a silent
// scanner.
#include <cstring>

#include "platform/devices/sane_p.h"

namespace plat {

TSaneScanner::TSaneScanner(SANE_Handle H, std::shared_ptr<TSaneSession> Session) : fH(H), fSession(std::move(Session)) {}

TSaneScanner::~TSaneScanner() {
  // A handle its scanner process lost is only let go here.
  Sane().sane_close(fH);
}

bool TSaneScanner::Stuck() const { return SaneHandleLost(fH); }

SANE_Status TSaneScanner::Start() { return Sane().sane_start(fH); }

SANE_Status TSaneScanner::Read(std::vector<uint8_t>& Buffer, SANE_Int& Length) {
  Length = 0;
  SANE_Int got = 0;
  const SANE_Status s = Sane().sane_read(fH, Buffer.data(), static_cast<SANE_Int>(Buffer.size()), &got);
  if (s == SANE_STATUS_GOOD) {
    if (got < 0 || got > static_cast<SANE_Int>(Buffer.size())) return SANE_STATUS_INVAL;
    Length = got;
  }
  return s;
}

void TSaneScanner::Cancel() { Sane().sane_cancel(fH); }

}  // namespace plat
