#include "imaging/io/iccprofile.h"

#include "platform/core/exceptions.h"

namespace ie {

TIEICC::TIEICC(bool) {}

TIEICC::~TIEICC() { Clear(); }

void TIEICC::Clear() {
  fRaw.clear();
  fOpen = false;
}

void TIEICC::Assign(const TIEICC* source) {
  if (source == this) return;
  Clear();
  if (!source || source->fRaw.empty()) return;
  fRaw = source->fRaw;
  OpenProfile();
}

void TIEICC::Assign_sRGBProfile() {
  Clear();
  RaiseNotAvailable("TIEICC.Assign_sRGBProfile (the colour engine)");
}

void TIEICC::OpenProfile() { RaiseNotAvailable("TIEICC: opening a colour profile (the colour engine)"); }

}  // namespace ie
