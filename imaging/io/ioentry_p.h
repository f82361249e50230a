// The descriptors of the per-format load and save entry points: one row per
// entry point family saying how the common frames of ioload.cpp and
// iosave.cpp differ for it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "imaging/io/detect.h"
#include "imaging/io/redarazio.h"

namespace ie {

// Load rules.
enum : uint16_t {
  // The file is opened before the frame starts: a file that cannot be opened
  // raises without DoFinishWork.
  ilWrapper = 1 << 0,
  // Aborting is set before the file is opened (and stays set when it cannot
  // be).
  ilAbortingFirst = 1 << 1,
  ilNoEnsureDPI = 1 << 2,
  ilNoAdjustDPI = 1 << 3,
  ilNoViewDPI = 1 << 4,
  // Returns an Integer (page or frame count).
  ilRetInt = 1 << 5,
  // Streams may carry a 12-byte header: JPEG tests it on every call; PCX and
  // TIFF when StreamHeaders is on (never in files).
  ilHeaderAlways = 1 << 6,
  ilHeaderOnRequest = 1 << 7,
  // PNG: the component's background goes in and comes back.
  ilPNGBackground = 1 << 8,
  // Raw pixels: read into the image as the caller allocated it.
  ilKeepImage = 1 << 9,
};

struct TIELoadRule {
  int32_t FileType;
  uint16_t Flags;
  TIEStreamHeaderTag Header;
};

// How a writer wants the working image.
enum TIESaveConversion : uint8_t {
  iscNone,
  iscTo24,      // anything but ie24RGB and ie1g becomes ie24RGB
  iscTo24Or16,  // as iscTo24, 16-bit samples (ie16g, ie48RGB) kept
  iscTo24OrCMYK,  // as iscTo24, ieCMYK kept (its inks go out as they are)
};

// Save rules.
enum : uint16_t {
  isHeader = 1 << 0,        // a stream header when StreamHeaders is on
  isHeaderIfDone = 1 << 1,  // ... completed only when the save did not abort
  isJpegMarkers = 1 << 2,   // the JPEG marker preparation
  isInsertPage = 1 << 3,    // the page writer (DCX) instead of the writer
};

struct TIESaveRule {
  int32_t FileType;
  uint16_t Flags;
  TIESaveConversion FileConversion;
  TIESaveConversion StreamConversion;
  TIEStreamHeaderTag Header;
};

// Runs Body, then DoFinishWork, also when Body raises (the exception goes on).
template <typename F>
int32_t Finishing(TRedarAzIO* IO, F&& Body) {
  int32_t result = 0;
  try {
    result = Body();
  } catch (...) {
    IO->DoFinishWork();
    throw;
  }
  IO->DoFinishWork();
  return result;
}

// Converts the image in place as the rule asks.
void IEConvertForSave(TIEBitmap* Bitmap, TIESaveConversion Conversion);
// A copy of the image converted as the rule asks (its alpha channel with
// it); null when the image is in a format the rule keeps, empty when there
// is no memory for it.
std::unique_ptr<TIEBitmap> IEConvertedForSave(TIEBitmap* Bitmap, TIESaveConversion Conversion);

}  // namespace ie
