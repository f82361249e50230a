// The transition engine as the views drive it. The engine (the effects that
// turn one picture into another over a time) belongs to the processing
// library, which sits above the views: a view reaches it only through the
// factory hook below, which the processing library installs at start-up.
// While nothing is installed, asking for an engine raises ENotImplemented
// ("The transition engine is not available in this build").
#pragma once

#include <cstdint>
#include <memory>

#include "platform/core/hook.h"
#include "platform/core/object.h"

namespace plat {
class TBitmap;
}

namespace ie {
using namespace plat;

class TIEView;

// The effects, 0 to 227. Values 1 to 226 are the engine's effects; their
// names come with the engine.
enum TIETransitionType : uint8_t { iettNone = 0, iettPanZoom = 227 };
enum TIETransitionTiming : uint8_t { iettLinear, iettExponential, iettLogarithmic };

// What a view uses of the engine. SourceShot and TargetShot are 24-bit
// platform bitmaps of the size given to SetSizes: the view renders the
// picture being replaced and the incoming one into them, then calls Run,
// which animates the change on the owner view's canvas for Duration
// milliseconds (with UpdateOnStop the owner repaints at the end).
class TIETransitionEffects : public TObject {
 public:
  ~TIETransitionEffects() override = default;
  virtual void SetSizes(int32_t Width, int32_t Height) = 0;
  virtual TBitmap* SourceShot() = 0;
  virtual TBitmap* TargetShot() = 0;
  virtual TIETransitionType Transition() const = 0;
  virtual void SetTransition(TIETransitionType Value) = 0;
  virtual int32_t Duration() const = 0;
  virtual void SetDuration(int32_t Value) = 0;
  virtual bool Running() const = 0;
  virtual void Run(bool UpdateOnStop) = 0;
  virtual void Stop() = 0;
};

// Makes the engine of Owner (owned by the caller).
extern THook<std::unique_ptr<TIETransitionEffects>(TIEView* Owner)> IECreateTransitionEffectsHook;

}  // namespace ie
