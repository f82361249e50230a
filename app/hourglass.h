// The hourglass cursor for the length of a scope: the default cursor comes
// back when the scope ends, also when it ends by an exception.
#pragma once

#include "platform/windowing/application.h"

namespace hair {

class ScopedHourGlass {
 public:
  ScopedHourGlass() { plat::Screen->SetCursor(plat::crHourGlass); }
  ~ScopedHourGlass() { plat::Screen->SetCursor(plat::crDefault); }
  ScopedHourGlass(const ScopedHourGlass&) = delete;
  ScopedHourGlass& operator=(const ScopedHourGlass&) = delete;
};

}  // namespace hair
