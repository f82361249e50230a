#include "imaging/formats/registry.h"

#include <vector>

#include "imaging/formats/png/png.h"

namespace ie {

namespace {

// Each format adds one row: its install and remove functions.
struct FormatRegistration {
  void (*Install)();
  void (*Remove)();
};

const std::vector<FormatRegistration>& Registrations() {
  static const std::vector<FormatRegistration> list = {
      {IEInstallPNGCodec, IERemovePNGCodec},
  };
  return list;
}

}  // namespace

void IERegisterFormatCodecs() {
  for (const FormatRegistration& r : Registrations()) r.Install();
}

void IEUnregisterFormatCodecs() {
  for (const FormatRegistration& r : Registrations()) r.Remove();
}

}  // namespace ie
