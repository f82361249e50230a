// TIEICC: one ICC colour profile held as raw bytes.
//
// This build holds the bytes and copies them; opening a profile, transforms
// and the built-in profiles need the colour engine, which is not part of this
// build yet: those calls raise ENotImplemented ("... is not available in this
// build") and never pretend to have a profile.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/object.h"

namespace ie {
using namespace plat;

class TIEICC : public TObject {
 public:
  // UseLCMS changes nothing: every profile goes through the one colour engine.
  explicit TIEICC(bool UseLCMS = true);
  ~TIEICC() override;

  // Frees the raw bytes (and what the engine held).
  void Clear();
  // Clear, then a copy of the source's bytes, opened. An empty source leaves
  // this one empty.
  void Assign(const TIEICC* source);
  // True when a profile is open.
  bool IsValid() const { return fOpen; }
  // Clear, then the sRGB profile.
  void Assign_sRGBProfile();

  const uint8_t* Raw() const { return fRaw.empty() ? nullptr : fRaw.data(); }
  int32_t RawLength() const { return static_cast<int32_t>(fRaw.size()); }

 private:
  // Opens fRaw with the colour engine.
  void OpenProfile();
  std::vector<uint8_t> fRaw;
  bool fOpen = false;
};

}  // namespace ie
