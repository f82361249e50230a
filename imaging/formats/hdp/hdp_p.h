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
std::vector<uint8_t> HDPBuildContainer(const THDPContainer& C, const std::vector<uint8_t>& Image,
                                       const std::vector<uint8_t>& Alpha);

}  // namespace ie
