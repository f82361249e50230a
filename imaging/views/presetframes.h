// The preset thumbnail frames: four decorative PNG pictures that a thumbnail
// grid can draw around every thumbnail, each with the rectangle inside it
// where the thumbnail goes. The list is process-wide; the library start-up
// fills it (IEInitPresetImages) and the shut-down frees it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/types.h"

namespace ie {
using namespace plat;

// One frame. Data points at constant picture data of the program (not
// owned); FileFormat is the file-type id of that data (8, PNG).
class TIEPresetImage : public TObject {
 public:
  int32_t Size = 0;
  const void* Data = nullptr;
  int32_t FileFormat = 0;
  TRect ThumbRect;
};

inline constexpr int32_t IEPresetImageCount = 4;

// Creates the list and its four entries (again after IEFreePresetImages).
void IEInitPresetImages();
// Frees every entry and the list.
void IEFreePresetImages();
// The list (empty before IEInitPresetImages); the index is the preset index.
const std::vector<std::unique_ptr<TIEPresetImage>>& IEPresetImages();

}  // namespace ie
