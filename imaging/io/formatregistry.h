// The format registry: one entry per image format known by its file-type id,
// looked up by id, and the four replaceable LZW coders of GIF and TIFF.
//
// The registry is built by the input/output unit's start-up step and freed by
// its shut-down; until then it is empty and every lookup finds nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/object.h"
#include "platform/core/streams.h"

namespace ie {
using namespace plat;

// One registry entry.
class TIEFileFormatInfo : public TObject {
 public:
  int32_t FileType = 0;        // file-type id
  std::string FullName;        // human-readable format name
  std::string Extensions;      // without dot, ";"-separated; may be empty
  bool InternalFormat = true;  // the component's own entry points handle it
};

// The first entry with that id, in registry order, or nullptr.
TIEFileFormatInfo* IEFileFormatByType(int32_t FileType);
// The number of extensions of that format; 0 for an unregistered id.
int32_t IEFileFormatExtensionCount(int32_t FileType);
// The Index-th extension (0-based) as stored; empty past the end or for an
// unregistered id.
std::string IEFileFormatExtension(int32_t FileType, int32_t Index);
// Appends an entry; the registry owns it from then on.
void IEAddFileFormat(std::unique_ptr<TIEFileFormatInfo> Item);
// Removes and frees the first entry with that id; nothing when there is none.
void IERemoveFileFormat(int32_t FileType);

// The LZW coders. Each is nullptr while no coder is installed; the start-up
// step of input/output installs the codecs' coders.
using TGIFLZWDecompFunc = void (*)(TStream* Stream, int32_t Height, int32_t Width, bool Interlaced, char* FData);
using TGIFLZWCompFunc = void (*)(TStream* Stream, int32_t Height, int32_t Width, bool Interlaced, char* FData,
                                 int32_t BitsPerPixel);
using TTIFFLZWDecompFunc = uint8_t* (*)(uint8_t* CompBuf, int32_t LineSize, void*& Id, int32_t FillOrder);
using TTIFFLZWCompFunc = void (*)(uint8_t* indata, int32_t inputlen, TStream* outstream, void*& id);

extern TGIFLZWDecompFunc IEGIFLZWDecoderHook;
extern TGIFLZWCompFunc IEGIFLZWEncoderHook;
extern TTIFFLZWDecompFunc IETIFFLZWDecoderHook;
extern TTIFFLZWCompFunc IETIFFLZWEncoderHook;

}  // namespace ie
