// What every acquisition path (TWAIN, WIA, camera cards) hands each image
// to.
#pragma once

#include <cstdint>
#include <functional>

#include "imaging/model/iebitmap.h"
#include "platform/core/object.h"

namespace ie {

// The per-image callback: the bitmap belongs to the caller of the callback
// and is freed after it returns (the callee copies what it keeps); the
// callee may leave in IOParams the parameters object that is to receive the
// image's parameters (it starts empty for each image).
using TIEMultiCallBack =
    std::function<void(TIEBitmap* Bitmap, plat::TObject*& IOParams, int32_t ImDpiX, int32_t ImDpiY)>;

}  // namespace ie
