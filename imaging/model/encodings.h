// Text encodings used by the PostScript, PDF and text writers: ASCII85 (with
// its "~>" end marker), the PostScript/PDF run-length format, Base64 groups
// and Base64 text lines, and CR LF terminated lines.
//
// The pointer-based encoders write into a buffer the caller sizes:
//   ASCII85: 5 characters per 4 input bytes, 2 more per 75 characters of a
//            line, and 4 for the end marker;
//   run-length: at most Len + Len / 2 + 2 bytes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/streams.h"

namespace ie {
using namespace plat;

// Encodes Count (0..4) bytes at Src as one ASCII85 group at Dst and advances
// both pointers. Four zero bytes give "z"; otherwise Count + 1 characters of
// the big-endian value (missing low bytes count as 0). Returns the characters
// written.
int32_t IEASCII85EncodeGroup(const uint8_t*& Src, int32_t Count, uint8_t*& Dst);

// Encodes Size bytes at Src as one complete ASCII85 block: the groups, CR LF
// after every 75 characters of a line, then "~>" CR LF. Advances Src and Dst,
// adds the group characters (not line breaks or the end marker) to Counter and
// returns the bytes written. No input gives just the end marker.
int64_t IEASCII85Encode(const uint8_t*& Src, int64_t Size, uint8_t*& Dst, int64_t& Counter);

// Encodes Len bytes in PostScript's RunLengthDecode format (runs of 2..128
// equal bytes as 257 - n and the byte, literal stretches as n - 1 and the
// bytes, then the end byte 128). Returns the output length.
int64_t IERunLengthEncode(const uint8_t* Src, int64_t Len, uint8_t* Dst);

// The four Base64 characters of Count (1..3) bytes at Src, "=" for the
// missing ones.
void IEBase64EncodeGroup(const uint8_t* Src, char* Dst, int32_t Count);

// Writes the rest of Stream, from its position, to F as Base64 text: lines of
// LineLength / 4 groups (at least one), each ended by a line feed.
void IEStreamToBase64Text(TStream* Stream, TStream* F, int32_t LineLength);

// Writes Line followed by CR LF.
void IEStreamWriteLine(TStream* Stream, const std::string& Line);

}  // namespace ie
