// The size limit of every picture a reader makes: the file formats' readers
// and the compositions input/output makes of their frames (a GIF's logical
// screen) ask it before they allocate, and the processing operations whose
// parameters set a picture's size refuse a size beyond it.
#pragma once

#include <atomic>
#include <cstdint>

namespace ie {

// The largest image a reader allocates, in bytes of its pixel memory (width x
// height x bits per pixel / 8, computed in 64 bits). Files that declare more
// are refused with the abort flag. A process-wide setting: 1 GiB by default
// (a 16384 x 16384 image of 32 bits a pixel), raised or lowered by the
// program before it loads (the fuzz targets lower it).
inline constexpr int64_t IECodecDefaultMaxImageBytes = int64_t(1) << 30;
extern std::atomic<int64_t> IECodecMaxImageBytes;

// True when Width and Height are positive, fit an int32 and the pixel memory
// of BitsPerPixel bits a pixel stays within IECodecMaxImageBytes.
bool IECodecSizeOK(int64_t Width, int64_t Height, int64_t BitsPerPixel);

}  // namespace ie
