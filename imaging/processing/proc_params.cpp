// TRedarAzProc: the checks of what an operation's parameters ask, run before
// the operation changes anything.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "imaging/io/imagelimits.h"
#include "imaging/processing/proc_p.h"
#include "platform/core/exceptions.h"

namespace ie {

namespace {

// "27.9 GiB", "16 MiB", "512 bytes": a size for a message.
std::string BytesText(double Bytes) {
  // Each step divides by 1024 and moves one unit on, and u stops at 6, the last entry. 1536
  // becomes 1.5 with u = 1, so tenths is 15 and the text "1.5 KiB"; a whole value such as 16 MiB
  // has tenths 160 and drops the fraction.
  static const char* const units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  int u = 0;
  while (Bytes >= 1024 && u < 6) {
    Bytes /= 1024;
    ++u;
  }
  if (u == 0) return std::to_string(static_cast<int64_t>(Bytes)) + " bytes";
  const int64_t tenths = static_cast<int64_t>(std::llround(Bytes * 10));
  std::string text = std::to_string(tenths / 10);
  if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
  return text + " " + units[u];
}

}  // namespace

void IERefuseParameter(const std::string& Operation, const std::string& Why) {
  throw EInvalidArgument(Operation + ": " + Why);
}

void IERequireFinite(const std::string& Operation, const char* Parameter, double Value) {
  if (!std::isfinite(Value)) IERefuseParameter(Operation, std::string(Parameter) + " is not a finite number");
}

void IERequireFinite(const std::string& Operation, std::initializer_list<std::pair<const char*, double>> Values) {
  // The first value that is not finite throws, so the message names that one and the later entries
  // are not looked at.
  for (const auto& [parameter, value] : Values) IERequireFinite(Operation, parameter, value);
}

void IERequireImageSize(const std::string& Operation, const char* What, int64_t Width, int64_t Height,
                        TIEPixelFormat Format, bool Alpha) {
  const int64_t bits = IEBitsPerPixel[Format] + (Alpha ? 8 : 0);
  if (Width <= 0 || Height <= 0 || IECodecSizeOK(Width, Height, bits)) return;
  // Worked in double because a refused size may be too large for a 64-bit product. 100000 x 100000
  // at 24 bits is 3e10 bytes, shown as 27.9 GiB.
  const double bytes = static_cast<double>(Width) * static_cast<double>(Height) * static_cast<double>(bits) / 8;
  IERefuseParameter(Operation, std::string(What) + " of " + std::to_string(Width) + " x " + std::to_string(Height) +
                                   " pixels (" + BytesText(bytes) + ") is beyond the library's image limit of " +
                                   BytesText(static_cast<double>(IECodecMaxImageBytes.load())));
}

namespace {

void RequirePictureWithin(const std::string& Operation, const char* What, int64_t Width, int64_t Height,
                          int64_t OwnPixels, int64_t Limit, const std::string& Rule) {
  if (Width <= 0 || Height <= 0) return;
  // Dividing the limit instead of multiplying the sides cannot overflow, and for positive integers
  // it decides the same as Width * Height <= Limit. With a limit of 67108864 and a height of 10000
  // the quotient is 6710: a width of 6710 passes, 6711 is refused.
  if (Width <= Limit / Height) return;
  IERefuseParameter(Operation, std::string(What) + " of " + std::to_string(Width) + " x " + std::to_string(Height) +
                                   " pixels is more than the " + std::to_string(Limit) +
                                   " pixels an operation makes from a picture of " + std::to_string(OwnPixels) +
                                   " (" + Rule + ")");
}

}  // namespace

// A negative OwnPixels counts as 0 when the limit is worked out, but the message prints it as
// given. The rule's text takes the growth factor from the constant, while its 8192 x 8192 is
// written out and must be kept in step with IEProcMadePictureLimit by hand.
void IERequireMadePicture(const std::string& Operation, const char* What, int64_t Width, int64_t Height,
                          int64_t OwnPixels) {
  RequirePictureWithin(Operation, What, Width, Height, OwnPixels,
                       IEProcMadePictureLimit(std::max<int64_t>(OwnPixels, 0)),
                       "8192 x 8192, or " + std::to_string(IEProcMadePictureGrowth) + " times the picture");
}

void IERequireScreenPicture(const std::string& Operation, const char* What, int64_t Width, int64_t Height,
                            int64_t OwnPixels) {
  RequirePictureWithin(Operation, What, Width, Height, OwnPixels,
                       IEProcScreenPictureLimit(std::max<int64_t>(OwnPixels, 0)),
                       "a screen's worth, 8192 x 4320, or the picture when it is larger");
}

void IERequireAllocated(const std::string& Operation, const char* What, TIEBitmap& Bitmap, int32_t Width,
                        int32_t Height, bool Alpha) {
  // Points at the bitmap that fell short, since its StorageError gives the cause and chooses the
  // exception type. A missing alpha channel has no object to ask, so the main bitmap is asked
  // instead.
  TIEBitmap* failed = nullptr;
  if (Bitmap.Width() != Width || Bitmap.Height() != Height || Bitmap.IsEmpty())
    failed = &Bitmap;
  else if (Alpha) {
    TIEBitmap* a = Bitmap.AlphaChannelOpt();
    if (!a || a->Width() != Width || a->Height() != Height || a->IsEmpty()) failed = a ? a : &Bitmap;
  }
  if (!failed) return;
  const std::string message = Operation + ": no room for " + What + " of " + std::to_string(Width) + " x " +
                              std::to_string(Height) + " pixels. ";
  const std::string cause = failed->StorageError();
  if (cause.empty()) throw EOutOfMemory(message + "Out of memory");
  throw EWriteError(message + cause);
}

void IETakeResult(const std::string& Operation, TIEBitmap* Target, TIEBitmap& Result) {
  // Any one of these conditions on Target, or Result being an alpha bitmap itself, leads to the
  // copy. The size and the alpha flag are read from Result beforehand, so that the check
  // afterwards compares Target with what was wanted and not with what the copy achieved.
  if (Target->Location() == ieTBitmap || Target->EncapsulatedFromMemory() || Target->EncapsulatedFromTBitmap() ||
      Target->IsAlpha() || Result.IsAlpha()) {
    const int32_t w = Result.Width(), h = Result.Height();
    const bool alpha = Result.HasAlphaChannel();
    Target->Assign(&Result);
    IERequireAllocated(Operation, "the result", *Target, w, h, alpha);
    return;
  }
  // Target's own render handler is kept aside and put back, so it survives whatever the switch
  // does to that field.
  const auto render = Target->OnRenderVirtualPixel;
  Result.SwitchTo(Target);
  Target->OnRenderVirtualPixel = render;
}

}  // namespace ie
