// Scoped access to a bitmap's pixels: the Access set (read, write or both)
// that a routine needs for the length of a scope, restored when the scope
// ends, also when it ends by an exception.
#pragma once

#include "imaging/model/basebitmap.h"

namespace ie {

// Sets a bitmap's Access for the length of a scope and restores it after
// (nothing for a null bitmap).
class AccessScope {
 public:
  AccessScope(TIEBaseBitmap* b, TIEDataAccess a) : b_(b) {
    if (!b_) return;
    saved_ = b_->Access();
    b_->SetAccess(a);
  }
  ~AccessScope() {
    if (b_) b_->SetAccess(saved_);
  }
  AccessScope(const AccessScope&) = delete;
  AccessScope& operator=(const AccessScope&) = delete;

 private:
  TIEBaseBitmap* b_;
  TIEDataAccess saved_{};
};

// Read access on Source and write access on Target for the length of a
// scope (read only when both are one bitmap); either may be null.
class SourceTargetAccess {
 public:
  SourceTargetAccess(TIEBaseBitmap* Source, TIEBaseBitmap* Target)
      : source_(Source, TIEDataAccess{iedRead}),
        target_(Target != Source ? Target : nullptr, TIEDataAccess{iedWrite}) {}

 private:
  AccessScope source_;
  AccessScope target_;
};

}  // namespace ie
