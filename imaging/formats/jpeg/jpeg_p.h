// libjpeg's error, source and destination managers over TStream, shared by
// the JPEG reader and writer.
#pragma once

// jpeglib.h needs size_t and FILE first.
#include <cstddef>
#include <cstdio>
// (kept apart so the include order stays)
#include <jpeglib.h>
// (after jpeglib.h)
#include <jerror.h>

#include <atomic>
#include <csetjmp>
#include <string>

#include "platform/core/streams.h"

namespace ie::jpegcodec {

// The error manager: errors jump back (longjmp) to the Guarded call that is
// running instead of leaving through libjpeg's C frames; warnings are counted.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::atomic<bool>* aborting = nullptr;  // set on an error (nullptr: none)
  jmp_buf jump;
  int code = 0;  // the last error's message code
  // A warning said that the entropy-coded data of a scan ended before the
  // scan did (data cut short, or a marker in the middle of the data).
  bool segmentCut = false;
};
// Sets up Err and attaches it to Info.
void SetupErrorManager(j_common_ptr Info, ErrorManager& Err, std::atomic<bool>* Aborting);
// The text of a message code: libjpeg's template with "?" for each parameter;
// "Corrupted" for a code outside the table.
std::string JpegMessage(j_common_ptr Info, int Code);

// Runs Body under the error jump. Body must own no object with a destructor.
// False when libjpeg reported an error.
template <class F>
bool Guarded(ErrorManager& Err, F&& Body) {
  if (setjmp(Err.jump)) return false;
  Body();
  return true;
}

// Reading from a TStream: 64 KiB at a time; at the end of the data an
// end-of-image marker is supplied with libjpeg's warning (and the abort flag
// set when nothing at all was read). A second call on the same decompressor
// keeps the record and its buffer and only changes the stream.
void SetStreamSource(j_decompress_ptr Info, plat::TStream* Stream, std::atomic<bool>* Aborting);
// Whether the stream source met the end of its data before an end-of-image
// marker (since SetStreamSource).
bool SourceEndMet(j_decompress_ptr Info);
// Writing to a TStream through a 64 KiB buffer; a write that fails sets the
// flag, keeps its message (the file and the system's reason) in Failure when
// given, and ends the writing.
void SetStreamDestination(j_compress_ptr Info, plat::TStream* Stream, std::atomic<bool>* Aborting,
                          std::string* Failure = nullptr);

}  // namespace ie::jpegcodec
