// Scoped access to a bitmap's pixels: the Access set (read, write or both)
// that a routine needs for the length of a scope, restored when the scope
// ends, also when it ends by an exception.
#pragma once

#include "imaging/model/basebitmap.h"

namespace ie {

// Sets a bitmap's Access for the length of a scope and restores it after.
class AccessScope {
 public:
  AccessScope(TIEBaseBitmap* b, TIEDataAccess a) : b_(b), saved_(b->Access()) { b_->SetAccess(a); }
  ~AccessScope() { b_->SetAccess(saved_); }
  AccessScope(const AccessScope&) = delete;
  AccessScope& operator=(const AccessScope&) = delete;

 private:
  TIEBaseBitmap* b_;
  TIEDataAccess saved_;
};

}  // namespace ie
