// Installs the BMP, icon and cursor codecs into input/output's hooks (the
// readers, the BMP and icon writers, the icon and cursor probes), and removes
// them. Called from the formats library's registration list.
#pragma once

namespace ie {

void IEInstallBMPCodecs();
void IERemoveBMPCodecs();

}  // namespace ie
