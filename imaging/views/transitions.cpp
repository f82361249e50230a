#include "imaging/views/transitions.h"

namespace ie {

THook<std::unique_ptr<TIETransitionEffects>(TIEView*)> IECreateTransitionEffectsHook("TIETransitionEffects");

}  // namespace ie
