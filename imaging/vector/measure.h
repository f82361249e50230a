// Measure units: their names as shown after a measured value and the length
// of one pixel in each unit at a resolution.
#pragma once

#include <array>
#include <string>

#include "imaging/vector/vecttypes.h"

namespace ie {

// "pixels", "inches", "km", "mt", "cm", "mm", "microns", "nanometers",
// "feet", "yards", "miles"; an ordinal outside the units gives "".
const std::string& IEMeasureUnitName(TIEUnits Unit);

// The length of one pixel in Unit at Dpi pixels per inch, before any scale
// factor: 1 for pixels (the resolution is not used), else 1 / Dpi inches
// turned into the unit (2.54 cm to the inch, held in extended precision).
// A resolution of 0 or below gives 0 (no length can be known from it).
double IEUnitPixelLength(TIEUnits Unit, double Dpi);

}  // namespace ie
