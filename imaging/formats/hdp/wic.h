// The imaging component's reader and writer classes: a reader that opens a
// stream or file of one of its container formats and copies a frame into a
// TIEBitmap, and a writer that encodes bitmaps into a stream with the
// component's encoder options. HD Photo is coded by jxrlib (hdp.h); TIFF,
// GIF, JPEG, BMP, ICO and PNG by this library's own codecs, reached through
// the installed format codecs and page operations (imaging/io/codechooks.h).
//
// A reader or writer is used on the thread that made it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/iostreams.h"
#include "platform/core/filestreams.h"
#include "platform/core/object.h"
#include "platform/core/streams.h"

namespace ie {

// The TIFF writer's compression, in the component's option order (0 to 6).
enum TIEWICTIFFCompressionMethod : uint8_t {
  ieWICTiffCompressionDontCare,
  ieWICTiffCompressionNone,
  ieWICTiffCompressionCCITT3,
  ieWICTiffCompressionCCITT4,
  ieWICTiffCompressionLZW,
  ieWICTiffCompressionRLE,
  ieWICTiffCompressionZIP
};

class TIEWICReader : public TObject {
 public:
  TIEWICReader();
  ~TIEWICReader() override;
  TIEWICReader(const TIEWICReader&) = delete;
  TIEWICReader& operator=(const TIEWICReader&) = delete;

  // The component exists (IEIsWICAvailable).
  bool IsAvailable() const;
  // Opens Stream (not owned; its position is the file's start) for file type
  // 1 TIFF, 2 GIF, 3 JPEG, 5 BMP, 6 ICO, 8 PNG or 29 HD Photo: true when that
  // format's decoder recognises the data. Any other id, or a stream of
  // another format, gives false. An open reader is closed first.
  bool Open(TStream* Stream, int32_t FileType);
  // The same for a file the reader opens and closes itself; false when
  // there is no such regular file; a file that is there but cannot be
  // opened raises EFOpenError, and a read of it that failed EReadError (the
  // file and the system's reason).
  bool Open(const std::string& FileName, int32_t FileType);
  void Close();
  // The number of frames (pages); 0 when not open.
  int32_t FrameCount() const { return fFrameCount; }
  // Decodes frame FrameIndex into Dest. With IOParams nil or its
  // IsNativePixelFormat set, the frame's format is kept where the bitmap has
  // it (black and white, 8- and 16-bit grey, 24- and 48-bit RGB, CMYK),
  // anything else becoming ie24RGB; otherwise ie1g for black and white and
  // ie24RGB for the rest. IOParams' GetThumbnail asks for the frame's
  // thumbnail where the format holds one. With IOParams its fields are the
  // frame's (metadata, resolution, size; BitsPerSample and SamplesPerPixel
  // those of the bitmap made). Not open, an index out of range or a damaged
  // frame: *Aborting (when given) is set and Dest is left alone.
  void GetFrame(int32_t FrameIndex, TIEBitmap* Dest, TIOParamsVals* IOParams, bool* Aborting);
  // The size of the frame GetFrame read last; 0 before.
  int32_t FrameWidth() const { return fFrameWidth; }
  int32_t FrameHeight() const { return fFrameHeight; }
  double DPIX() const { return fDPIX; }
  double DPIY() const { return fDPIY; }
  // The metadata item at Query of the file whose frame was read last, as
  // text: "/ifd/{ushort=N}" is tag N of the first directory of a
  // TIFF-structured file (TIFF, HD Photo). Numbers are written in decimal,
  // several separated by spaces, rationals as "n/d". False when no frame was
  // read, for other formats and paths, or when there is no such item.
  bool QueryMetadata(const std::string& Query, std::string& Value);

 private:
  TStream* fStream = nullptr;
  int64_t fStreamBase = 0;
  std::unique_ptr<TIEWideFileStream> fFileStream;
  int32_t fFileType = 0;
  int32_t fFrameCount = 0;
  bool fHasFrame = false;
  int32_t fFrameIndex = 0;
  int32_t fFrameWidth = 0, fFrameHeight = 0;
  double fDPIX = 0, fDPIY = 0;
};

class TIEWICWriter : public TObject {
 public:
  TIEWICWriter();
  ~TIEWICWriter() override;
  TIEWICWriter(const TIEWICWriter&) = delete;
  TIEWICWriter& operator=(const TIEWICWriter&) = delete;

  bool IsAvailable() const;
  // Opens Stream (not owned) for file type 1 TIFF, 2 GIF, 3 JPEG, 5 BMP,
  // 8 PNG or 29 HD Photo; other ids: false. Frames go at the stream's
  // position.
  bool Open(TStream* Stream, int32_t FileType);
  // Opens a file to be written: the frames go to a temporary file beside
  // it, which Close renames over FileName, so a file that exists keeps its
  // bytes until the new one is whole. False (LastError says why) when it
  // cannot be created there, or FileName is read-only or not a regular file.
  bool Open(const std::string& FileName, int32_t FileType);
  // Encodes Src as the next frame. With IOParams the resolution comes from
  // DpiX and DpiY and ImageQuality and Lossless from HDP_ImageQuality and
  // HDP_Lossless. HD Photo takes every encoder option; JPEG takes
  // ImageQuality (0..1) as its quality; TIFF takes TIFFCompressionMethod and,
  // for ZIP, CompressionQuality (0..1) as the Deflate level. TIFF and GIF
  // keep every frame (pages); the other formats write the first frame only.
  // False when not open, a frame the format cannot take, or a coding
  // failure (LastError then says why).
  bool PutFrame(TIEBitmap* Src, TIOParamsVals* IOParams);
  // Ends the file (frames are complete once PutFrame returns). A file the
  // writer opened replaces FileName when at least one frame was written and
  // none failed while it was being coded; otherwise the file stays as it
  // was. False, with the reason in LastError ("Cannot write file "<name>".
  // No space left on device", "No frame was written"), when the file was
  // not written; true for a stream or when nothing was open.
  bool Close();
  // Why the last Open or Close of a file, or a PutFrame, failed ("" when
  // none did): a write the stream refused names its file and the system's
  // reason.
  const std::string& LastError() const { return fLastError; }

  double DPIX = 0, DPIY = 0;
  double ImageQuality = 0;
  double CompressionQuality = -1;
  bool Lossless = false;
  bool UseCodecOptions = false;
  int32_t Quality = 1;
  int32_t Overlap = 1;
  int32_t Subsampling = 3;
  int32_t HorizontalTileSlices = 0;
  int32_t VerticalTileSlices = 0;
  bool FrequencyOrder = true;
  TIEWICTIFFCompressionMethod TIFFCompressionMethod = ieWICTiffCompressionNone;

 private:
  TStream* fStream = nullptr;
  int64_t fStreamBase = 0;
  std::unique_ptr<TAtomicFileStream> fFileStream;
  int32_t fFileType = 0;
  int32_t fFrames = 0;
  bool fFailed = false;  // a frame failed while it was being coded
  std::string fLastError;
};

// The number of frames of an HD Photo file: 1 for a file whose container
// checks out, 0 for anything else (no file, another format, damage); an
// open or a read that failed raises EFOpenError or EReadError.
int32_t IECountHDPFileFrames(const std::string& FileName);

}  // namespace ie
