// The process-wide colour services of input/output: the built-in CMYK press
// profile and the sRGB profile with their prepared transforms, the CMYK and
// RGB conversions, and the colour-row converter of the codecs.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "imaging/io/colorrowplain.h"
#include "imaging/io/iccengine_p.h"
#include "imaging/io/iccprofile.h"
#include "imaging/io/ioparams.h"
#include "imaging/model/drawhelpers.h"
#include "imaging/model/upcalls.h"
#include "imaging/routines/pixelhelpers.h"

namespace ie {

std::atomic<bool> IEUseColorManagement{true};
std::atomic<bool> IEApplyInputICCProfile{false};
TIEColorRowConverter IEColorRowConverterHook = IEConvertColorRow;

namespace {

// The two holders and their transforms, made once by whichever thread needs
// them first and then only read: the transforms keep no per-call state, so
// every thread may convert through them at once.
struct TBuiltInProfiles {
  std::unique_ptr<TIEICC> CMYK;  // the press profile
  std::unique_ptr<TIEICC> SRGB;  // the sRGB profile
  void* CMYKToBGR = nullptr;
  void* BGRToCMYK = nullptr;
  bool Ready = false;
  ~TBuiltInProfiles() {
    IEICCDeleteTransform(CMYKToBGR);
    IEICCDeleteTransform(BGRToCMYK);
  }
};

std::mutex gBuiltInLock;
std::shared_ptr<TBuiltInProfiles> gBuiltIn;  // guarded by gBuiltInLock
// The prepared profiles once ready; read without the lock on every conversion.
std::atomic<TBuiltInProfiles*> gReady{nullptr};

std::shared_ptr<TBuiltInProfiles> Prepare() {
  auto p = std::make_shared<TBuiltInProfiles>();
  p->CMYK = std::make_unique<TIEICC>();
  const std::vector<uint8_t> press = IEBuildPressCMYKProfile();
  p->CMYK->LoadFromBuffer(press.data(), static_cast<int32_t>(press.size()));
  if (!p->CMYK->IsValid()) return p;
  p->SRGB = std::make_unique<TIEICC>();
  p->SRGB->Assign_sRGBProfile();
  // The transforms are made straight from the engine's profiles so that no
  // holder's own transform cache is touched while threads convert.
  p->CMYKToBGR = IEICCCreateTransform(IEICCEngineProfile(*p->CMYK), iesfCMYKInv, IEICCEngineProfile(*p->SRGB), iesfBGR);
  p->BGRToCMYK = IEICCCreateTransform(IEICCEngineProfile(*p->SRGB), iesfBGR, IEICCEngineProfile(*p->CMYK), iesfCMYKInv);
  p->Ready = p->CMYKToBGR && p->BGRToCMYK;
  return p;
}

// The prepared profiles, or nullptr when colour management is off or they
// cannot be had.
const TBuiltInProfiles* Managed() {
  if (!IEUseColorManagement.load(std::memory_order_relaxed)) return nullptr;
  if (TBuiltInProfiles* p = gReady.load(std::memory_order_acquire)) return p;
  return IEInitCMYKProfile() ? gReady.load(std::memory_order_acquire) : nullptr;
}

}  // namespace

bool IELoadColorManagementLibrary() { return true; }

bool IEInitCMYKProfile() {
  if (gReady.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> lock(gBuiltInLock);
  // A first attempt that failed is not repeated.
  if (!gBuiltIn) {
    gBuiltIn = Prepare();
    if (gBuiltIn->Ready) gReady.store(gBuiltIn.get(), std::memory_order_release);
  }
  return gBuiltIn->Ready;
}

const TIEICC* IECMYKProfileTransform() {
  const TBuiltInProfiles* p = gReady.load(std::memory_order_acquire);
  return p ? p->CMYK.get() : nullptr;
}

const TIEICC* IESRGBProfileTransform() {
  const TBuiltInProfiles* p = gReady.load(std::memory_order_acquire);
  return p ? p->SRGB.get() : nullptr;
}

void IEFreeColorManagement() {
  IECMYKToRGBHook.Install(nullptr);
  IERGBToCMYKHook.Install(nullptr);
  std::lock_guard<std::mutex> lock(gBuiltInLock);
  gReady.store(nullptr, std::memory_order_release);
  gBuiltIn.reset();
}

namespace {

TRGB CMYKToRGB(TCMYK cmyk) {
  TRGB rgb;
  if (const TBuiltInProfiles* p = Managed()) {
    IEICCDoTransform(p->CMYKToBGR, iesfCMYKInv, iesfBGR, &cmyk, &rgb, 1);
    return rgb;
  }
  rgb.r = static_cast<uint8_t>(cmyk.c * cmyk.k / 255);
  rgb.g = static_cast<uint8_t>(cmyk.m * cmyk.k / 255);
  rgb.b = static_cast<uint8_t>(cmyk.y * cmyk.k / 255);
  return rgb;
}

TCMYK RGBToCMYK(TRGB rgb) {
  TCMYK cmyk;
  if (const TBuiltInProfiles* p = Managed()) {
    IEICCDoTransform(p->BGRToCMYK, iesfBGR, iesfCMYKInv, &rgb, &cmyk, 1);
    return cmyk;
  }
  const int32_t k = std::max({rgb.r, rgb.g, rgb.b});
  cmyk.k = static_cast<uint8_t>(k);
  if (k > 0) {
    cmyk.c = static_cast<uint8_t>(rgb.r * 255 / k);
    cmyk.m = static_cast<uint8_t>(rgb.g * 255 / k);
    cmyk.y = static_cast<uint8_t>(rgb.b * 255 / k);
  } else {
    cmyk.c = cmyk.m = cmyk.y = 255;
  }
  return cmyk;
}

}  // namespace

void IECMYKRowToBGR(const void* In, void* Out, int32_t Count) {
  if (Count <= 0) return;
  if (const TBuiltInProfiles* p = Managed()) {
    IEICCDoTransform(p->CMYKToBGR, iesfCMYKInv, iesfBGR, In, Out, Count);
    return;
  }
  const auto* s = static_cast<const uint8_t*>(In);
  auto* d = static_cast<uint8_t*>(Out);
  for (int32_t i = 0; i < Count; ++i, s += 4, d += 3) {
    d[2] = static_cast<uint8_t>(s[0] * s[3] / 255);
    d[1] = static_cast<uint8_t>(s[1] * s[3] / 255);
    d[0] = static_cast<uint8_t>(s[2] * s[3] / 255);
  }
}

void IEInitColorManagement() {
  IECMYKToRGBHook.Install(CMYKToRGB);
  IERGBToCMYKHook.Install(RGBToCMYK);
}

namespace {

// The input profile: Params' own, unless a default profile stands in for one
// that is missing or not valid. Params not nullptr.
TIEICC* ColorRowInputProfile(TIOParamsVals* Params) {
  const bool ownApplies =
      !Params->HasDefaultICCProfile() || (Params->HasInputICCProfile() && Params->InputICCProfile()->IsValid());
  return ownApplies ? Params->InputICCProfile() : Params->DefaultICCProfile();
}

// Rows go through the profiles: that is asked for and they apply.
bool ColorRowThroughProfiles(TIOParamsVals* Params, TIEICC* Input) {
  return IEApplyInputICCProfile.load(std::memory_order_relaxed) && Params && Input->IsValid() && !Input->IsApplied() &&
         Params->OutputICCProfile()->IsValid();
}

}  // namespace

bool IEColorRowConvertsPlainly(TIOParamsVals* Params) {
  if (IEColorRowConverterHook != IEConvertColorRow) return false;
  return !Params || !ColorRowThroughProfiles(Params, ColorRowInputProfile(Params));
}

const TIEICC* IECMYKProfileOfConvertedRows(TIOParamsVals* Params) {
  if (IEColorRowConverterHook != IEConvertColorRow) return nullptr;
  // The colour space a profile's header names (bytes 16 to 19).
  const auto space = [](const TIEICC* P, const char* Name) {
    return P->IsValid() && P->RawLength() >= 20 && std::memcmp(P->Raw() + 16, Name, 4) == 0;
  };
  if (Params) {
    TIEICC* input = ColorRowInputProfile(Params);
    if (ColorRowThroughProfiles(Params, input) && space(input, "RGB ") && space(Params->OutputICCProfile(), "CMYK"))
      return Params->OutputICCProfile();
  }
  const TBuiltInProfiles* p = Managed();
  return p ? p->CMYK.get() : nullptr;
}

void IEConvertColorRow(const void* InBuffer, int32_t InputFormat, void* OutBuffer, TIOParamsVals* Params,
                       int32_t ImageWidth, int32_t OutputFormat) {
  if (!InBuffer || !OutBuffer || ImageWidth <= 0) return;
  // 1. The input profile.
  TIEICC* input = Params ? ColorRowInputProfile(Params) : nullptr;
  // 2. Through the profiles when that is asked for and they apply.
  if (ColorRowThroughProfiles(Params, input) &&
      input->Transform(Params->OutputICCProfile(), InputFormat, OutputFormat, 0, 0, InBuffer, OutBuffer, ImageWidth))
    return;
  // 3. The plain conversions.
  const auto* s = static_cast<const uint8_t*>(InBuffer);
  auto* d = static_cast<uint8_t*>(OutBuffer);
  const int32_t n = ImageWidth;
  switch (InputFormat) {
    case iesfRGB:
      if (OutputFormat == iesfBGR) IECopySwapRB(d, s, n);
      break;
    case iesfBGR:
      switch (OutputFormat) {
        case iesfBGR: std::memmove(d, s, static_cast<size_t>(n) * 3); break;
        case iesfCMYKInv:
          for (int32_t i = 0; i < n; ++i) {
            const TCMYK c = RGBToCMYK(TRGB{s[3 * i], s[3 * i + 1], s[3 * i + 2]});
            std::memcpy(d + 4 * i, &c, 4);
          }
          break;
        case iesfCIELab:
          for (int32_t i = 0; i < n; ++i) {
            const TCIELab c = IERGB2CIELab(TRGB{s[3 * i], s[3 * i + 1], s[3 * i + 2]});
            std::memcpy(d + 3 * i, &c, 3);
          }
          break;
        case iesfGray:
          for (int32_t i = 0; i < n; ++i)
            d[i] = static_cast<uint8_t>(IEGrayLevel(s[3 * i + 2], s[3 * i + 1], s[3 * i]));
          break;
        default: break;
      }
      break;
    case iesfCMYKInv:
      if (OutputFormat == iesfBGR) IECMYKRowToBGR(s, d, n);
      break;
    case iesfCMYK6:
      if (OutputFormat == iesfBGR)
        for (int32_t i = 0; i < n; ++i) {
          const uint8_t* p = s + 6 * i;
          const TRGB c = CMYKToRGB(TCMYK{static_cast<uint8_t>(255 - p[0]), static_cast<uint8_t>(255 - p[1]),
                                         static_cast<uint8_t>(255 - p[2]), static_cast<uint8_t>(255 - p[3])});
          std::memcpy(d + 3 * i, &c, 3);
        }
      break;
    case iesfCIELab:
      if (OutputFormat == iesfBGR)
        for (int32_t i = 0; i < n; ++i) {
          TCIELab lab;
          std::memcpy(&lab, s + 3 * i, 3);
          const TRGB c = IECIELab2RGB(lab);
          std::memcpy(d + 3 * i, &c, 3);
        }
      break;
    case iesfRGB48:
    case iesfRGB48BE:
      // The high byte of each word: the second of a little-endian pair.
      if (OutputFormat == iesfBGR) {
        const int hi = InputFormat == iesfRGB48 ? 1 : 0;
        for (int32_t i = 0; i < n; ++i) {
          const uint8_t* p = s + 6 * i;
          d[3 * i] = p[4 + hi], d[3 * i + 1] = p[2 + hi], d[3 * i + 2] = p[hi];
        }
      }
      break;
    case iesfThreeChannel:
      if (OutputFormat == iesfBGR)
        for (int32_t i = 0; i < n; ++i) {
          TRGB c;
          IEYCbCr2RGB(c, s[3 * i], s[3 * i + 1], s[3 * i + 2]);
          std::memcpy(d + 3 * i, &c, 3);
        }
      break;
    default: break;
  }
}

TIEICC* IEProfileToWrite(TIOParamsVals& IOParams) {
  if (!IOParams.HasInputICCProfile()) return nullptr;
  TIEICC* icc = IOParams.InputICCProfile();
  return icc->IsValid() && !icc->IsApplied() && icc->RawLength() > 0 ? icc : nullptr;
}

}  // namespace ie
