// Small helpers private to the control kit.
#pragma once

namespace hair::kit {

// Stores Value in Field; true when that changed it.
template <typename T>
bool Store(T& Field, T Value) {
  if (Field == Value) return false;
  Field = Value;
  return true;
}

}  // namespace hair::kit
