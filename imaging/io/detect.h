// Content detection: what a stream or a file holds, whether a file name's
// extension names something loadable, and the 12-byte stream header that
// input/output writes in front of JPEG, PCX and TIFF data on request.
//
// IEDetectStreamFormat runs a fixed sequence of tests from the stream's
// position: first the stream headers and the signatures that need no codec
// (GIF, BMP, plain PCX), then the codecs' probes (codechooks.h; a probe whose
// codec is not installed answers "not this format"), the weak probes (TGA,
// PNM) late, the JPEG start search, the probes of added formats and last the
// camera RAW probe. The first test that succeeds gives the result. A test
// that needs more bytes than the stream still holds does not match. The
// stream's position is the same on return as on entry, and detection never
// raises.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/streams.h"

namespace ie {
using namespace plat;

// File-type id of what the stream holds from its position; 0 for nothing
// recognised. A read that fails ends the probes with 0 too: a file stream
// keeps the failure (THandleStream::ReadFailure) for the caller to report.
int32_t IEDetectStreamFormat(TStream* Stream);
// The same; Failure says why the content could not be told when the probes
// could not have the memory they need (msg::OutOfMemory), "" otherwise.
int32_t IEDetectStreamFormat(TStream* Stream, std::string& Failure);
// True when the stream holds "RIFF", four bytes, "AVI " from its position.
bool IEDetectAVI(TStream* Stream);
// File-type id of a file by content and extension; 0 for an empty name or a
// file that does not exist. With VerifyExtension, content that contradicts
// the extension gives 0 (icon and cursor content takes the extension's id).
int32_t IEDetectFileFormat(const std::string& FileName, bool VerifyExtension);
// The same; a file that cannot be opened or read (an open or a read that
// the system failed while it was probed: 0 then says nothing of its
// content) gives 0 and the error's message in ReadError ("Cannot read file
// "<name>". Input/output error", "Cannot open file "<name>". Permission
// denied"), which is left empty otherwise (a pipe or a device, which holds
// no picture, included).
int32_t IEDetectFileFormat(const std::string& FileName, bool VerifyExtension, std::string& ReadError);
// Whether the file name's extension names a format with a reader; the video
// extensions (.avi, .wmv, .mpg, .mpeg) answer AcceptVideo.
bool IEIsLoadableExtension(const std::string& FileName, bool AcceptVideo);

// --- The stream header --------------------------------------------------------
// Tag (4 bytes), four zero bytes, the signed 32-bit length of the data that
// follows, little-endian. An old 4-byte PCX header ("PCX" and a zero byte,
// no length) is still accepted on reading.

enum TIEStreamHeaderTag : uint8_t { iehJFIF, iehPCX2, iehTIFF };
inline constexpr int64_t IEStreamHeaderSize = 12;

// Writes a 12-byte placeholder and returns the position H where it starts.
int64_t IEBeginStreamHeader(TStream* Stream);
// With the data written after the placeholder at H: fills in the header
// (tag, zeros, length = end - H - 12) and goes back to the end.
void IEEndStreamHeader(TStream* Stream, int64_t H, TIEStreamHeaderTag Tag);
// Reads 12 bytes; true when they are a header with that tag, with Length its
// length field. The position is after the 12 bytes when true and back where
// it was otherwise.
bool IEReadStreamHeader(TStream* Stream, TIEStreamHeaderTag Tag, int32_t& Length);
// True when the 4 bytes at the position are the old PCX header (position
// restored).
bool IEIsOldPCXHeader(TStream* Stream);

// Where the PCX data of a stream lies, for the PCX stream reader.
struct TIEPCXStreamData {
  int64_t BlockSize = 0;  // bytes of PCX data the reader may take
  int64_t EndPos = -1;    // where the stream goes after reading; -1: where the reader left it
};
// With headers: reads the header at the position and, for "PCX2", gives its
// length (no more than the stream holds) and the end of the data; for the old
// 4-byte header, the position after it and the bytes that follow. False
// (position unchanged) when the bytes are not a PCX header. Without headers:
// the bytes from the position on. The limit is always counted from where the
// data starts, never the stream's whole size.
bool IEPCXStreamData(TStream* Stream, bool StreamHeaders, TIEPCXStreamData& Data);

}  // namespace ie
