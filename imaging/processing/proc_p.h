// Shared by the sources of TRedarAzProc: the operation frame as a template.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <string>

#include "imaging/processing/proc.h"
#include "platform/core/exceptions.h"
#include "platform/core/sysutils.h"

namespace ie {

// --- Parameters (proc_params.cpp) ----------------------------------------------
// An operation checks what its parameters ask before it changes anything (no
// undo step, the picture as it was) and refuses with EInvalidArgument, whose
// message names the operation and the parameter: "Rotate: the angle is not a
// finite number".

[[noreturn]] void IERefuseParameter(const std::string& Operation, const std::string& Why);
// NaN and the infinities.
void IERequireFinite(const std::string& Operation, const char* Parameter, double Value);
// The same for several parameters (or the entries of a kernel), named in
// turn.
void IERequireFinite(const std::string& Operation, std::initializer_list<std::pair<const char*, double>> Values);
// A picture of Width x Height pixels of the format (with an alpha channel
// when Alpha) that a parameter asks for must stay within the library's image
// limit (IECodecMaxImageBytes, imaging/io/imagelimits.h): refused otherwise,
// before anything is allocated or written. What names the picture ("the
// result", "the canvas"). An empty size passes: the caller knows what it
// means.
void IERequireImageSize(const std::string& Operation, const char* What, int64_t Width, int64_t Height,
                        TIEPixelFormat Format, bool Alpha = false);
// A picture of Width x Height pixels that a parameter asks the operation to
// make, from a picture of OwnPixels pixels, within IEProcMadePictureLimit
// (proc.h): refused otherwise, naming the operation, the picture and the
// limit. An empty size passes.
void IERequireMadePicture(const std::string& Operation, const char* What, int64_t Width, int64_t Height,
                          int64_t OwnPixels);
// The same within IEProcScreenPictureLimit (proc.h), for a picture made
// only to work on or to show.
void IERequireScreenPicture(const std::string& Operation, const char* What, int64_t Width, int64_t Height,
                            int64_t OwnPixels);
// Raises EOutOfMemory (or EWriteError with the temporary store's reason)
// when Bitmap (and its alpha channel when Alpha) could not be allocated at
// Width x Height: "Resample: no room for the result of 8000 x 8000 pixels.
// <reason>".
void IERequireAllocated(const std::string& Operation, const char* What, TIEBitmap& Bitmap, int32_t Width,
                        int32_t Height, bool Alpha = false);

// Target's image becomes Result's, alpha channel and palette included
// (Result is left empty). A plain bitmap takes Result's storage as it is
// (Result's origin and storage settings with it: the caller gives Result
// Target's), which cannot fail; a platform bitmap, a caller's memory block or an alpha
// channel is copied into, and a copy that cannot get its room raises
// EOutOfMemory.
void IETakeResult(const std::string& Operation, TIEBitmap* Target, TIEBitmap& Result);

template <class F>
void TRedarAzProc::UndoneOnFailure(F&& Body) {
  const uint64_t before = fSaveSerial;
  try {
    Body();
  } catch (...) {
    DropStepsSince(before);
    plat::RethrowAsOwn();  // a failed allocation as the EOutOfMemory operations raise
  }
}

template <class F>
bool TRedarAzProc::RunFrame(TIEPixelFormatSet allowed, const std::string& Caption, F&& Worker) {
  bool ran = false;
  UndoneOnFailure([&] {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    TIEBitmap* proc = nullptr;
    TIEMask* mask = nullptr;
    if (!BeginImageProcessing(allowed, x1, y1, x2, y2, Caption, proc, mask)) return;
    try {
      Worker(proc, x1, y1, x2, y2);
    } catch (...) {
      EndImageAnalysis(proc);  // frees the work bitmap without writing it back
      throw;
    }
    EndImageProcessing(proc, mask);
    DoFinishWork();
    ran = true;
  });
  return ran;
}

}  // namespace ie
