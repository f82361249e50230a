/*
 * Supplies the steps codecs have in common: progress reports, refusals of sizes and settings,
 * allocation, and stream reads and writes. Refusals and failed writes end in IECodecFail, which
 * sets the shared abort flag and records a reason; TIECodecProgress reads the same flag to stop a
 * row loop. Allocation and the read helpers leave the flag alone and tell their caller by result
 * or exception.
 */
#include "imaging/formats/codecframe.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/libinit.h"
#include "platform/core/exceptions.h"

namespace ie {


TIECodecProgress::TIECodecProgress(TProgressRec& Progress, int64_t Units, TIECodecProgressMode Mode)
    : fProgress(Progress), fMode(Mode) {
  // For 200 units per1 is 0.5, so after 3 units Advance computes 1.5 and reports 1.
  fProgress.per1 = Units > 0 ? 100.0 / static_cast<double>(Units) : 0.0;
  fProgress.val = 0;
}

bool TIECodecProgress::Advance(int32_t Done) {
  fProgress.val += Done;
  if (fProgress.fOnProgress) {
    double p = std::trunc(fProgress.val * fProgress.per1);
    // Clamped first because converting a double outside the int32_t range is undefined.
    int32_t percent = static_cast<int32_t>(std::clamp(p, -1.0e9, 1.0e9));
    // fLast starts at -1, so a first value of 0 is reported too.
    if (fMode == iecpEveryUnit || percent != fLast) {
      fLast = percent;
      fProgress.fOnProgress(fProgress.Sender, percent);
    }
  }
  // Read after the callback, so a callback that sets the flag stops the loop at this very unit.
  return !IECodecAborting(fProgress);
}

void IECodecFail(TProgressRec& Progress, const std::string& Reason) {
  IECodecSetAbort(Progress);
  if (Progress.FailReason != nullptr && Progress.FailReason->empty()) *Progress.FailReason = Reason;
}

void IECodecFailNoThrow(TProgressRec& Progress, const char* Reason) noexcept {
  // The flag comes first: copying the reason may run out of memory, and the failure must stand
  // even then. The catch below keeps that exception inside this noexcept function, where it would
  // end the program.
  IECodecSetAbort(Progress);
  try {
    if (Progress.FailReason != nullptr && Progress.FailReason->empty() && Reason != nullptr)
      *Progress.FailReason = Reason;
  } catch (...) {
  }
}

namespace {

// 70000 as "70,000": sizes in refusals read as people write them.
std::string Grouped(int64_t V) {
  std::string digits = std::to_string(V < 0 ? -V : V), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where a multiple of three digits remains: 70000 has five digits, so it falls
    // before index 2. The test i > 0 keeps 123456 from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return V < 0 ? "-" + out : out;
}

}  // namespace

bool IECodecWritable(TProgressRec& Progress, TIEBitmap* Bitmap, const std::string& Format, int64_t MaxWidth,
                     int64_t MaxHeight) {
  // No bitmap counts as 0 x 0 and is refused as an empty picture.
  return IECodecWritable(Progress, Bitmap != nullptr ? Bitmap->Width() : 0, Bitmap != nullptr ? Bitmap->Height() : 0,
                         Format, MaxWidth, MaxHeight);
}

bool IECodecWritable(TProgressRec& Progress, int64_t Width, int64_t Height, const std::string& Format,
                     int64_t MaxWidth, int64_t MaxHeight) {
  const int64_t w = Width, h = Height;
  if (w <= 0 || h <= 0) {
    IECodecFail(Progress, "The picture is empty (" + Grouped(w) + " x " + Grouped(h) +
                              " pixels): there is nothing to write");
    return false;
  }
  if ((MaxWidth > 0 && w > MaxWidth) || (MaxHeight > 0 && h > MaxHeight)) {
    IECodecFail(Progress, Format + " holds at most " + Grouped(MaxWidth) + " x " + Grouped(MaxHeight) +
                              " pixels: the picture is " + Grouped(w) + " x " + Grouped(h));
    return false;
  }
  return true;
}

void IECodecRefuseSetting(TProgressRec& Progress, const std::string& Setting, const std::string& Why) {
  IECodecFail(Progress, Setting + " " + Why);
}

bool IECodecSettingIn(TProgressRec& Progress, const std::string& Setting, int64_t Value, int64_t First,
                      int64_t Last) {
  if (Value >= First && Value <= Last) return true;
  IECodecRefuseSetting(Progress, Setting, std::to_string(Value) + " is none of its values (" + std::to_string(First) +
                                              " to " + std::to_string(Last) + ")");
  return false;
}

bool IECodecSampleSettings(TProgressRec& Progress, const TIOParamsVals& IOParams, bool Samples) {
  if (IOParams.BitsPerSample() < 1) {
    IECodecRefuseSetting(Progress, "BitsPerSample", std::to_string(IOParams.BitsPerSample()) + " is no depth (1 bit at least)");
    return false;
  }
  if (Samples && IOParams.SamplesPerPixel() < 1) {
    IECodecRefuseSetting(Progress, "SamplesPerPixel",
                         std::to_string(IOParams.SamplesPerPixel()) + " is no number of samples (1 at least)");
    return false;
  }
  return true;
}

void IECodecSetReadDpi(TIOParamsVals& IOParams, int32_t DpiX, int32_t DpiY) {
  IOParams.SetDpiX(DpiX > 0 ? DpiX : IEDefaultImageDpiX);
  IOParams.SetDpiY(DpiY > 0 ? DpiY : IEDefaultImageDpiY);
}

int32_t IECodecWriteDpiX(int32_t DpiX) { return DpiX > 0 ? DpiX : IEDefaultImageDpiX; }
int32_t IECodecWriteDpiY(int32_t DpiY) { return DpiY > 0 ? DpiY : IEDefaultImageDpiY; }

void IECodecSetReadSize(TIOParamsVals& IOParams, int32_t Width, int32_t Height) {
  IOParams.SetWidth(Width);
  IOParams.SetHeight(Height);
  IOParams.SetOriginalWidth(Width);
  IOParams.SetOriginalHeight(Height);
}

bool IECodecDataCanHold(int64_t ImageBytes, int64_t DataBytes, int64_t MaxRatio) {
  if (ImageBytes <= IECodecSmallImageBytes) return true;
  // Keeps a zero factor out of the division below.
  if (DataBytes <= 0 || MaxRatio <= 0) return false;
  // Saturating: a ratio times the data beyond 2^62 holds any image.
  const int64_t factor = MaxRatio * IECodecPartialSlack;
  // Dividing the limit instead of multiplying first keeps the product below from overflowing. With
  // MaxRatio 1000 the factor is 4000, so 1,000 bytes of data can stand for an image of up to
  // 4,000,000 bytes.
  if (DataBytes > (int64_t(1) << 62) / factor) return true;
  return ImageBytes <= DataBytes * factor;
}

bool IECodecAllocate(TIEBitmap* Bitmap, int64_t Width, int64_t Height, TIEPixelFormat Format) {
  // The range test must precede the table lookup, which Format indexes.
  if (Bitmap == nullptr || Format <= ienull || Format >= IEPixelFormatCount) return false;
  const int64_t bits = IEBitsPerPixel[Format];
  // A format whose table entry is not positive is sized as 32 bits per pixel. The check sees the
  // full 64-bit sizes, before they are narrowed for Allocate.
  if (!IECodecSizeOK(Width, Height, bits > 0 ? bits : 32)) return false;
  try {
    return Bitmap->Allocate(static_cast<int32_t>(Width), static_cast<int32_t>(Height), Format);
  } catch (const EOutOfMemory&) {
    return false;
  }
}

std::unique_ptr<TIEBitmap> IECodecConvertedCopy(TIEBitmap* Bitmap, TIEPixelFormat Format) {
  auto copy = std::make_unique<TIEBitmap>();
  // The pointer is not null even when this fails, so callers have to look at the bitmap itself to
  // learn that there is no copy.
  if (!copy->Allocate(Bitmap->Width(), Bitmap->Height(), Format)) return copy;
  copy->CopyAndConvertFormat(Bitmap);
  return copy;
}

bool IECodecPeek(TStream* Stream, void* Buffer, int64_t Count) noexcept {
  if (Stream == nullptr || Count < 0) return false;
  auto* out = static_cast<uint8_t*>(Buffer);
  int64_t got = 0;
  // Stays -1 when Position raises; then there is no place to go back to and the answer is false.
  int64_t start = -1;
  try {
    start = Stream->Position();
    while (got < Count) {
      int64_t n = Stream->Read(out + got, Count - got);
      if (n <= 0) break;
      got += n;
    }
  } catch (...) {
    // A peek: fewer bytes never match; a failed read stays on the file stream.
  }
  // Also reached after an exception, so the caller can compare the whole buffer whatever was read.
  if (got < Count) std::memset(out + got, 0, static_cast<size_t>(Count - got));
  try {
    if (start >= 0) Stream->SetPosition(start);
  } catch (...) {
    return false;
  }
  return start >= 0 && got == Count;
}

// Stream must not be null and must outlive the keeper, whose destructor uses it again.
TIEStreamPositionKeeper::TIEStreamPositionKeeper(TStream* Stream) : fStream(Stream), fPosition(Stream->Position()) {}

TIEStreamPositionKeeper::~TIEStreamPositionKeeper() {
  // An exception leaving a destructor would end the program, so a failed seek is dropped.
  try {
    fStream->SetPosition(fPosition);
  } catch (...) {}
}

void IECodecReadExact(TStream* Stream, void* Buffer, int64_t Count) {
  if (IECodecReadZeroFilled(Stream, Buffer, Count) < Count) throw EAbort(IEReasonCut);
}

// Unlike IECodecPeek this moves the position on and lets the stream's exceptions through, in which
// case the rest of the buffer is not zeroed.
int64_t IECodecReadZeroFilled(TStream* Stream, void* Buffer, int64_t Count) {
  auto* out = static_cast<uint8_t*>(Buffer);
  int64_t got = 0;
  while (got < Count) {
    const int64_t n = Stream->Read(out + got, Count - got);
    if (n <= 0) break;
    got += n;
  }
  if (got < Count) std::memset(out + got, 0, static_cast<size_t>(Count - got));
  return got;
}

bool IECodecWrite(TStream* Stream, const void* Buffer, int64_t Count, TProgressRec& Progress) {
  int64_t done = 0;
  std::string reason;
  try {
    const auto* in = static_cast<const uint8_t*>(Buffer);
    while (done < Count) {
      int64_t n = Stream->Write(in + done, Count - done);
      if (n <= 0) break;
      done += n;
    }
  } catch (const EStreamError& e) {
    reason = e.what();
  }
  if (done == Count) return true;
  // The stream's own reason (its file and the system's cause) is the
  // writer's: a caller handing its stream learns why the save stopped.
  if (reason.empty()) {
    try {
      Stream->RaiseWriteError();
    } catch (const std::exception& e) {
      reason = e.what();
    }
  }
  IECodecFail(Progress, reason);
  return false;
}

bool TIECodecByteReader::Fill() {
  // Emptied before the read, so after a failed one Get still finds no bytes and Position equals
  // the stream's own. Call it only when the buffer is used up: unread bytes would be lost.
  fPos = fLen = 0;
  const int64_t n = fStream->Read(fBuf, sizeof fBuf);
  if (n <= 0) return false;
  fLen = n;
  return true;
}

int64_t TIECodecByteReader::Read(void* Buffer, int64_t Count) {
  auto* out = static_cast<uint8_t*>(Buffer);
  int64_t got = 0;
  while (got < Count) {
    if (fPos == fLen) {
      // Large reads go straight to the stream.
      if (Count - got >= static_cast<int64_t>(sizeof fBuf)) {
        // The buffer is empty here, so bypassing it keeps the bytes in order. With 100 bytes
        // buffered, a Read of 10,000 copies those 100 first, then asks the stream for the other
        // 9,900 directly.
        const int64_t n = fStream->Read(out + got, Count - got);
        if (n <= 0) break;
        got += n;
        continue;
      }
      if (!Fill()) break;
    }
    const int64_t n = std::min(Count - got, fLen - fPos);
    std::memcpy(out + got, fBuf + fPos, static_cast<size_t>(n));
    fPos += n;
    got += n;
  }
  return got;
}

}  // namespace ie
