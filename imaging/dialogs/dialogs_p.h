// Small helpers shared by the dialogs' controls (private to imaging/dialogs).
#pragma once

#include <cmath>
#include <cstdint>

namespace ie::dlg_detail {

// Rounds half to even (the current rounding mode), as the controls place
// their marks and map pointer positions to values.
inline int32_t RoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

}  // namespace ie::dlg_detail
