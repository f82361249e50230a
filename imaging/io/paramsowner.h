// What a parameters record asks of the component that owns it, and of the
// image view attached to that component.
//
// The I/O component (TRedarAzIO) implements TIOParamsOwner. The image view
// sits above input/output, so input/output cannot include it: the view
// implements TIEViewResolution, and the record finds it by asking whether the
// owner's attached control implements that interface.
#pragma once

#include <cstdint>

#include "platform/core/object.h"

namespace plat {
class TBitmap;
}

namespace ie {
using namespace plat;

class TIEBitmap;

class TIOParamsOwner {
 public:
  virtual ~TIOParamsOwner() = default;
  // The platform bitmap the owner's image lives in: the attached TBitmap, or
  // the platform bitmap of its TIEBitmap when that lives in one; nullptr
  // otherwise.
  virtual TBitmap* ParamsPlatformBitmap() = 0;
  // The owner's working image (its IEBitmap), or nullptr.
  virtual TIEBitmap* ParamsIEBitmap() = 0;
  // The view attached to the owner (AttachedRedarAz), or nullptr.
  virtual TObject* ParamsAttachedView() = 0;
};

// The resolution of an image view, as input/output changes it. A change is
// bracketed by LockUpdate and UnLockUpdateEx (which does not repaint).
class TIEViewResolution {
 public:
  virtual ~TIEViewResolution() = default;
  virtual void LockUpdate() = 0;
  virtual void UnLockUpdateEx() = 0;
  // A value of 0 is ignored by the view.
  virtual void SetDPIX(int32_t Value) = 0;
  virtual void SetDPIY(int32_t Value) = 0;
};

}  // namespace ie
