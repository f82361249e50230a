// The format registry: one entry per image format known by its file-type id,
// looked up by id and by extension, the extension masks of the file dialogs,
// the four replaceable LZW coders of GIF and TIFF, and the process-wide
// settings of the input/output unit with its start-up and shut-down steps.
//
// The registry is built by the input/output unit's start-up step (registered
// with the library initializer, IELibraryInitialize) and freed by its
// shut-down; until then it is empty and every lookup finds nothing.
//
// Built-in entries name the directions a format has (read, write); the codec
// that does the work is installed separately (codechooks.h). A direction whose
// codec has not been installed raises ENotImplemented ("... is not available
// in this build") when it is called, never an empty success.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/model/pixelformats.h"
#include "platform/core/object.h"
#include "platform/core/set.h"
#include "platform/core/streams.h"

namespace ie {
using namespace plat;

class TIEBitmap;
class TIOParamsVals;

// File-type ids. 15, 22 and 23 are never in the registry; 29 only when the
// imaging component behind HD Photo is available.
enum : int32_t {
  ioUnknown = 0,
  ioTIFF = 1,
  ioGIF = 2,
  ioJPEG = 3,
  ioPCX = 4,
  ioBMP = 5,
  ioICO = 6,
  ioCUR = 7,
  ioPNG = 8,
  ioWMF = 9,
  ioEMF = 10,
  ioTGA = 11,
  ioPXM = 12,
  ioJP2 = 13,
  ioJ2K = 14,
  ioAVI = 15,
  ioWBMP = 16,
  ioPS = 17,
  ioPDF = 18,
  ioDCX = 19,
  ioRAW = 20,
  ioBMPRAW = 21,
  ioWMV = 22,
  ioMPEG = 23,
  ioPSD = 24,
  ioIEV = 25,
  ioLYR = 26,
  ioALL = 27,
  ioDICOM = 28,
  ioHDP = 29
};

// The save-parameter pages that apply to a format.
enum TPreviewParam : uint8_t { ppALL, ppAUTO, ppJPEG, ppTIFF, ppGIF, ppBMP, ppPCX, ppPNG, ppTGA, ppJ2000 };
using TPreviewParams = TSet<TPreviewParam, 16>;

// Where a seek through the images of a file or a grid goes.
enum TIEIOSeekDestination : uint8_t { ieioSeekFirst, ieioSeekPrior, ieioSeekNext, ieioSeekLast };

// Reads one image; Preview true reads the parameters only.
using TIEReadImageStream = std::function<void(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams,
                                              TProgressRec& Progress, bool Preview)>;
// Writes one image.
using TIEWriteImageStream =
    std::function<void(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress)>;
// Content probe; TryingFormat is the entry's own id.
using TIETryImageStream = std::function<bool(TStream* Stream, int32_t TryingFormat)>;

// One registry entry. An empty function means that the direction does not
// exist.
class TIEFileFormatInfo : public TObject {
 public:
  int32_t FileType = 0;        // file-type id
  std::string FullName;        // human-readable format name
  std::string Extensions;      // without dot, ";"-separated; may be empty
  bool InternalFormat = true;  // the component's own entry points handle it
  TPreviewParams DialogPage;   // save-parameter pages of the format
  TIEReadImageStream ReadFunction;
  TIEWriteImageStream WriteFunction;
  TIETryImageStream TryFunction;
};

// The built-in entries' functions. The read and write placeholders run the
// format's installed codec and raise ENotImplemented while none is installed;
// the try placeholder answers false.
TIEReadImageStream IEReadPlaceholder(int32_t FileType);
TIEWriteImageStream IEWritePlaceholder(int32_t FileType);
bool IETryPlaceholder(TStream* Stream, int32_t TryingFormat);

// The first entry with that id, in registry order, or nullptr.
TIEFileFormatInfo* IEFileFormatByType(int32_t FileType);
// The number of extensions of that format; 0 for an unregistered id.
int32_t IEFileFormatExtensionCount(int32_t FileType);
// The Index-th extension (0-based) as stored; empty past the end or for an
// unregistered id.
std::string IEFileFormatExtension(int32_t FileType, int32_t Index);
// The entry whose extension equals Ext, case-insensitively, with one leading
// "." removed; the first in registry order and extension order. nullptr for
// an empty extension or when none matches.
TIEFileFormatInfo* IEFileFormatByExtension(const std::string& Ext);
// The filter mask of the file dialogs: "*.ext;" for every extension of every
// entry that has a wanted direction, the video extensions when WithVideo, and
// no final ";".
std::string IEFileFormatMasks(bool Readable, bool Writable, bool WithVideo);
// Appends an entry; the registry owns it from then on.
void IEAddFileFormat(std::unique_ptr<TIEFileFormatInfo> Item);
// Removes and frees the first entry with that id; nothing when there is none.
void IERemoveFileFormat(int32_t FileType);
// The entries in registry order (for walks such as content detection).
const std::vector<std::unique_ptr<TIEFileFormatInfo>>& IEFileFormatList();
// The GIF entry reads when the GIF decoder hook is set and writes when the
// encoder hook is set.
void IEUpdateGIFAvailability();
// Builds and frees the registry (start-up and shut-down only).
void IEBuildFileFormats();
void IEFreeFileFormats();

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

// ---------------------------------------------------------------------------
// Process-wide settings of the input/output unit (set by its start-up step;
// IETemporaryPath and IEUseRTLFileExists live with the image model, the
// quantizer settings with the quantizer).

// The AVI library has been started (video files).
extern bool IEAVIFileInitialized;
// File name of the library's debug log; empty: no log.
extern std::string IEDebugLogName;
// TIFF tag that carries vector objects.
extern int32_t IEVectorObjectsTIFFTag;
// The buffered readers of parameter reads and some probes use positions
// relative to where they started.
extern bool IEBufferedRelativePosition;
// The colour-management settings (IEUseColorManagement,
// IEApplyInputICCProfile, IEColorRowConverterHook) are in iccprofile.h.
// Largest side in pixels of a rasterised metafile.
extern int32_t IEMetafileMaxSide;

// An external format plug-in. None is ever loaded; the list stays empty.
struct TIEIOPlugin {
  void* libhandle = nullptr;
  int32_t FileType = 0;
  int32_t Capability = 0;
  std::string DLLFileName;
};
extern std::unique_ptr<std::vector<TIEIOPlugin>> IEPluginList;

// The registry's part of the input/output unit's start-up and shut-down
// (settings, the built-in entries); IEInitializeRedarAzIO and
// IEFinalizeRedarAzIO in iounit.h run them in the unit's place.
void IEInitializeIORegistry();
void IEFinalizeIORegistry();
// True between IEInitializeIORegistry and IEFinalizeIORegistry.
bool IEIORegistryStarted();
// Raises EInvalidOperation naming the start-up calls when the registry is not
// started: loading and saving by file name, by format id or by detection
// would otherwise find no format and fail without a word.
void IECheckIOStarted();

}  // namespace ie
