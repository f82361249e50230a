// Where the file formats plug their codecs into input/output.
//
// Input/output sits below the file formats, so it never calls a codec by
// name: the formats library installs, at start-up and from one registration
// list of its own, each format's reader and writer (by file-type id) and its
// content probe (by probe slot). Views and vector objects install the probes
// of their own streams the same way.
//
// Until a codec is installed its reader and writer raise ENotImplemented
// ("... is not available in this build") and its probe answers "not this
// format". Hooks are written at start-up on the GUI thread and read without a
// lock afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/io/formatregistry.h"
#include "platform/core/exceptions.h"

namespace ie {

// The TIFF editors' refusal of a file they could not read whole (a
// directory whose entries run past its end): a file written from what was
// read would lose the rest. Its message names the reason.
class EIETIFFDamaged : public plat::EWriteError {
 public:
  using EWriteError::EWriteError;
};

// The probe slots content detection calls, in no particular order (the order
// of the calls is detection's own).
enum TIEFormatProbe : uint8_t {
  iepHDP,            // IEDetectHDP
  iepTIFF,           // IEDetectTIFF
  iepTIFFCameraRaw,  // IEDetectTIFFCameraRaw: a TIFF that is a camera RAW file
  iepPNG,            // IEDetectPNG
  iepDICOM,          // IEDetectDICOM
  iepICO,            // IEDetectICO
  iepCUR,            // IEDetectCUR
  iepTGA,            // IEDetectTGA
  iepPXM,            // IEDetectPXM
  iepJP2,            // IEDetectJP2
  iepJ2K,            // IEDetectJ2K
  iepDCX,            // IEDetectDCX
  iepWMF,            // IEDetectWMF
  iepEMF,            // IEDetectEMF
  iepPSD,            // IEDetectPSD
  iepIEV,            // IEIsIEVStream (vector objects)
  iepLYR,            // IETryLYR (layers)
  iepVectAll,        // IEIsVectAllStream (layers and objects)
  iepRAW             // IEDetectRAW (camera identification)
};
inline constexpr int IEFormatProbeCount = 19;

// A probe: true when the stream at its position holds the format. It must
// leave the position as it found it (detection restores it anyway).
using TIEProbeFunc = std::function<bool(TStream* Stream)>;
// Installs (or, with an empty function, removes) a probe.
void IESetFormatProbe(TIEFormatProbe Probe, TIEProbeFunc Func);
bool IEFormatProbeInstalled(TIEFormatProbe Probe);
// Runs the probe; false when none is installed.
bool IERunFormatProbe(TIEFormatProbe Probe, TStream* Stream);

// The JPEG codec's start finder: the position of FF D8 FF at the current
// position or, with Search, within the next 150 bytes; -1 when absent.
using TIEFindJpegStartFunc = std::function<int64_t(TStream* Stream, bool Search)>;
void IESetFindJpegStart(TIEFindJpegStartFunc Func);
// -1 while no JPEG codec is installed.
int64_t IEFindJpegStart(TStream* Stream, bool Search);

// Whether the imaging component behind HD Photo is available; false until
// the HD Photo codec installs its test.
void IESetWICAvailability(std::function<bool()> Func);
bool IEIsWICAvailable();

// A format's reader and writer. The reader decodes the image at the
// stream's position (offsets inside the file count from there) into Bitmap,
// which it resizes; transparency it finds goes into Bitmap's alpha channel;
// it fills IOParams (size, resolution, the number of pages or frames in
// ImageCount, metadata) and reports a failure by setting *Progress.Aborting.
// With Preview it reads IOParams only. The writer encodes Bitmap (its alpha
// channel included where the format keeps one) at the stream's position with
// the options of IOParams. The GIF reader decodes frame IOParams.ImageIndex.
struct TIEFormatCodec {
  TIEReadImageStream Read;
  TIEWriteImageStream Write;
};
// Installs the codec of a file-type id (an empty member leaves that direction
// uninstalled).
void IESetFormatCodec(int32_t FileType, TIEFormatCodec Codec);
// The installed codec of a file-type id, or nullptr.
const TIEFormatCodec* IEFormatCodec(int32_t FileType);
// Run the installed reader or writer; raise ENotImplemented naming the format
// when it is not installed.
void IEFormatRead(int32_t FileType, TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress,
                  bool Preview);
void IEFormatWrite(int32_t FileType, TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams,
                   TProgressRec& Progress);

// Multi-image files: the page operations of TIFF, GIF, DCX and the count of
// ICO, DICOM and HD Photo. Insert adds Bitmap to the file held by Stream (an
// empty stream makes a new file) at IOParams.ImageIndex and returns the
// writer's result (0 on failure, with the abort flag set); the GIF insert
// also writes GIF_WinWidth x GIF_WinHeight as the file's logical screen.
// Remove takes page Index out of the file held by Stream (read-write; the
// stream is rewritten and cut to its new size) and returns the number of
// pages left; a removal it cannot make (the only page, damage) raises
// EWriteError saying why, the stream as it was (a format without a reason to
// give answers -1). Count returns the number of pages or frames from the
// stream's position.
//
// Frames reads the pages of one file in rising order from the stream's
// position (see TIEFrameReader); a format without it is read page by page
// from the start.
class TIEFrameReader;
struct TIEFormatPages {
  std::function<int32_t(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress)> Insert;
  std::function<int32_t(TStream* Stream, int32_t Index)> Remove;
  std::function<int32_t(TStream* Stream)> Count;
  std::function<std::unique_ptr<TIEFrameReader>(TStream* Stream)> Frames;
};
// Reads pages of the file that starts at the stream's position when it was
// opened: Read gives what IEFormatRead gives for page IOParams.ImageIndex
// read from that start (bitmap, parameters, abort flag). Pages read in
// rising order are each walked past and decoded once where the format's
// reader keeps its place (GIF); the stream must not change in between.
// Rebind goes on with the same file held by another stream, from that
// stream's position (the caller vouches that the bytes are the same).
class TIEFrameReader {
 public:
  virtual ~TIEFrameReader() = default;
  virtual void Read(TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress, bool Preview) = 0;
  virtual void Rebind(TStream* Stream) = 0;
};
void IESetFormatPages(int32_t FileType, TIEFormatPages Pages);
const TIEFormatPages* IEFormatPages(int32_t FileType);
// Run the installed page operation; raise ENotImplemented naming the format
// when it is not installed.
int32_t IEFormatInsertPage(int32_t FileType, TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams,
                           TProgressRec& Progress);
int32_t IEFormatRemovePage(int32_t FileType, TStream* Stream, int32_t Index);
int32_t IEFormatCountPages(int32_t FileType, TStream* Stream);
// The installed frame reader of a file type on the stream at its position,
// else one that reads each page from that position through IEFormatRead.
std::unique_ptr<TIEFrameReader> IEFormatOpenFrames(int32_t FileType, TStream* Stream);

// The camera RAW codec's extraction of the JPEG preview a camera file
// embeds, decoded into Bitmap (IEExtractRAWJpeg).
using TIEExtractRAWJpegFunc =
    std::function<void(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress)>;
void IESetExtractRAWJpeg(TIEExtractRAWJpegFunc Func);
// Raises ENotImplemented while no camera RAW codec is installed.
void IEExtractRAWJpeg(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TProgressRec& Progress);

// The TIFF codec's EXIF writer, which the JPEG save preparation uses: the
// APP1 payload ("Exif", two zero bytes, the block) of IOParams' EXIF fields,
// without the thumbnail when it would not fit a marker, empty when it still
// does not fit.
// PixelsKept: for a JPEG whose picture is not coded anew (an injection).
using TIEEXIFMarkerFunc = std::function<std::vector<uint8_t>(TIOParamsVals& IOParams, bool PixelsKept)>;
void IESetEXIFMarkerWriter(TIEEXIFMarkerFunc Func);
// Raises ENotImplemented while no EXIF writer is installed.
std::vector<uint8_t> IEEXIFMarkerPayload(TIOParamsVals& IOParams, bool PixelsKept = false);

// The TIFF codec's EXIF injection: writes IOParams' EXIF fields into page
// PageIndex of a TIFF read from InStream (or the file InFileName) and writes
// the whole file to OutStream (or the file OutFileName, through a temporary
// file renamed over it). False, nothing written, for no TIFF or no such page;
// EIETIFFDamaged, nothing written, for a TIFF with a directory that cannot
// be read whole.
using TIEInjectTIFFEXIFFunc =
    std::function<bool(TStream* InStream, TStream* OutStream, const std::string& InFileName,
                       const std::string& OutFileName, int32_t PageIndex, TIOParamsVals& IOParams)>;
void IESetInjectTIFFEXIF(TIEInjectTIFFEXIFFunc Func);
// Raises ENotImplemented while no TIFF codec is installed.
bool IEInjectTIFFEXIFHook(TStream* InStream, TStream* OutStream, const std::string& InFileName,
                          const std::string& OutFileName, int32_t PageIndex, TIOParamsVals& IOParams);

}  // namespace ie
