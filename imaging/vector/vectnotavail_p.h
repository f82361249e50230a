// The failure of a vector view service that this build does not provide yet
// (private to this folder).
#pragma once

#include <string>

#include "platform/core/exceptions.h"

namespace ie {

// Raises ENotImplemented "TRedarAzVect.<Member> is not available in this build".
[[noreturn]] inline void VectNotAvailable(const char* Member) {
  plat::RaiseNotAvailable(std::string("TRedarAzVect.") + Member);
}

}  // namespace ie
