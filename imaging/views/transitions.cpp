/*
 * Defines the hooks through which views create the transition engine, prepare its frames and
 * render them; each is given a description of its feature and the name of a registration call.
 */
#include "imaging/views/transitions.h"

namespace ie {

THook<std::unique_ptr<TIETransitionEffects>(TIEView*)> IECreateTransitionEffectsHook(
    "The transition engine", "ie::IERegisterProcessingUnits()");
THook<void(TComponent*, TBitmap*, TBitmap*, const TIETransitionPrepareArgs&)> IEProcPrepareTransitionHook(
    "Preparing transition frames", "ie::IERegisterProcessingUnits()");
THook<void(TComponent*, float, TBitmap*)> IEProcCreateTransitionBitmapHook("Rendering transition frames",
                                                                           "ie::IERegisterProcessingUnits()");

}  // namespace ie
