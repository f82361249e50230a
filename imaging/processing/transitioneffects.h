// The effect table of the transitions: 226 rows, row i for effect value
// i + 1, each with a name, a category, whether it overlays the old picture,
// and (for the effects the engine does not draw itself) a procedure. The
// procedures come from a few families (copies and stretches of pieces of the
// pictures, parallelogram twists, and reveals of the incoming picture
// through a region) parameterised per row.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "imaging/processing/transitionshapes.h"
#include "platform/core/types.h"

namespace plat {
class TCanvas;
class TBitmap;
}  // namespace plat

namespace ie {

enum TTransitionCategory : uint8_t {
  tcGeneral,
  tcWipes,
  tcSpecialWipes,
  tcCurvedWipes,
  tcAngledWipes,
  tcCenterWipes,
  tcInAndOuts,
  tcShreds,
  tcBars,
  tcSlides,
  tcPushes,
  tcShrinks,
  tcExpands,
  tcMultiExpanders,
  tcRandoms,
  tcRotates,
  tcOther,
  tcUnattractive
};

// What a procedure draws with. DestCanvas holds the frame the previous call
// left (its stretch mode HALFTONE); Screen is the picture being replaced and
// Image the incoming one, both 24-bit of the frame's size; ARect is
// (0, 0, width, height); Step is 0..1024 and Progress its per cent. Random
// effects draw from Rand; the random grids reseed it with GridSeed, fixed for
// one transition, so a cell once shown stays shown.
struct TEffectContext {
  TCanvas* DestCanvas = nullptr;
  TBitmap* Screen = nullptr;
  TBitmap* Image = nullptr;
  TRect ARect{};
  int32_t Step = 0;
  int32_t Progress = 0;
  TIETransitionRandom* Rand = nullptr;
  uint32_t GridSeed = 0;
};
using TEffectProc = std::function<void(const TEffectContext& C)>;

struct TEffect {
  std::string Name;
  TEffectProc Proc;  // empty for the effects the engine draws itself
  TTransitionCategory Category = tcGeneral;
  bool Overlay = true;
};

// The 226 rows (built on first use; read-only afterwards).
const std::vector<TEffect>& IETransitionEffectTable();

}  // namespace ie
