// What the HD Photo reader and writer share: the container check and the
// container handed to jxrlib.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/streams.h"

namespace ie {

// One coded plane of the file: where it lies and its length.
struct THDPPlane {
  int64_t Offset = 0;
  int64_t Size = 0;
};

// The facts decoding needs from a container whose every entry was checked.
struct THDPContainer {
  uint8_t PixelFormat[16] = {};
  uint32_t Width = 0, Height = 0;
  float ResX = 0, ResY = 0;  // pixels per inch; 0 when absent
  THDPPlane Image, Alpha;    // Alpha.Size 0: no alpha plane
  // The first directory's position (what the TIFF reader of the metadata
  // starts from).
  uint32_t IFDOffset = 0;
  // The transformation to apply to the decoded pixels (0 none, 1 flip
  // vertically, 2 flip horizontally, 3 both, 4 to 7 the same after a
  // quarter turn clockwise); 0 when absent or out of range.
  uint32_t Transformation = 0;
};

// The fields of a codestream's image header that decoding depends on.
struct THDPCodestream {
  uint32_t Width = 0, Height = 0;
  bool Windowing = false;
};

// Checks the container of the file at the stream's position (offsets count
// from there): header, the first directory's entries (type, count, data
// inside the file; the tags decoding uses with their expected types, once
// each), the planes inside the file, each plane's codestream header. False
// when anything is out of place. Position restored.
bool HDPReadContainer(TStream* Stream, THDPContainer& C);

// Parses a codestream image header ("WMPHOTO", 0, flags, sizes); false when
// Data (Size bytes) holds none.
bool HDPParseCodestream(const uint8_t* Data, int64_t Size, THDPCodestream& S);

// A container of our own making around the planes: header, a directory with
// pixel format, size, resolution and the plane entries, then the planes.
// Applies transformation T (as THDPContainer::Transformation) to Pixels,
// Width x Height pixels of Bits bits (1 or a multiple of 8) in rows of
// Stride bytes; a quarter turn swaps Width and Height, and Stride becomes
// that of the new rows.
void HDPTransform(std::vector<uint8_t>& Pixels, int64_t& Width, int64_t& Height, int64_t& Stride, int64_t Bits,
                  uint32_t T);

std::vector<uint8_t> HDPBuildContainer(const THDPContainer& C, const std::vector<uint8_t>& Image,
                                       const std::vector<uint8_t>& Alpha);

}  // namespace ie
