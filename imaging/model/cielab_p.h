// Whole rows of the sRGB/CIELab pair (IERGB2CIELab and IECIELab2RGB), for
// the pixel-format conversions and the CIELab row renderers. Private to
// imaging/model.
#pragma once

#include <cstdint>

namespace ie::cielab_detail {

// Count 24-bit pixels (blue, green, red) at Src to CIELab pixels at Dst.
void RGBRowToLab(const uint8_t* Src, uint8_t* Dst, int32_t Count);
// Count CIELab pixels at Src to pixels of DstBytes bytes at Dst: 3 (blue,
// green, red) or 4 (the same and 255).
void LabRowToRGB(const uint8_t* Src, uint8_t* Dst, int32_t DstBytes, int32_t Count);

}  // namespace ie::cielab_detail
