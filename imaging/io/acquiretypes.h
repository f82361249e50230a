// The records the acquisition layer and the input/output components share:
// the programming interfaces a source belongs to, a source's description,
// and the per-image callback every acquisition path (TWAIN, WIA, camera
// cards) hands each image to.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include "imaging/model/iebitmap.h"
#include "platform/core/object.h"
#include "platform/core/set.h"

namespace ie {

enum TIEAcquireApi : uint8_t { ieaTwain, ieaWIA, ieaDCIM, ieaNone };
using TIEAcquireApis = plat::TSet<TIEAcquireApi, 4>;

enum TIEAcquireDeviceType : uint8_t { ieadUnknown, ieadScanner, ieadCamera, ieadDrive };

// Where a source is: nothing, an index (TWAIN source, WIA device; -1 for no
// source) or a text (a camera card's folder, or a TWAIN/WIA source's name).
using TIEAcquireLocation = std::variant<std::monostate, int32_t, std::string>;

struct TIEAcquireSource {
  TIEAcquireApi Api = ieaNone;
  TIEAcquireLocation Location = int32_t(-1);
  std::string Name;
  TIEAcquireDeviceType DeviceType = ieadUnknown;

  bool operator==(const TIEAcquireSource&) const = default;
};

// The per-image callback: the bitmap belongs to the caller of the callback
// and is freed after it returns (the callee copies what it keeps); the
// callee may leave in IOParams the parameters object that is to receive the
// image's parameters (it starts empty for each image).
using TIEMultiCallBack =
    std::function<void(TIEBitmap* Bitmap, plat::TObject*& IOParams, int32_t ImDpiX, int32_t ImDpiY)>;

}  // namespace ie
