// Colour profiles and CMYK conversion.
//
// TIEICC holds one ICC colour profile as raw bytes, opened by the colour
// engine (LittleCMS 2), and converts pixel rows from its colour space to
// another profile's. Beside it, the process-wide colour services of
// input/output: the built-in CMYK press profile with its two prepared
// transforms, the single-colour and row conversions between CMYK and RGB (with
// plain formulas when no profile applies), and the colour-row converter the
// codecs call for rows whose samples are not in the bitmap's layout.
//
// Packed CMYK is inverted (255 = no ink), bytes C, M, Y, K.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/model/iebitmap.h"
#include "platform/core/object.h"
#include "platform/core/streams.h"

namespace ie {
using namespace plat;

class TIOParamsVals;

// Sample formats of a transform row (the numeric codes of Transform, Apply,
// Apply2, ConvertBitmap and IEConvertColorRow).
enum TIEICCSampleFormat : int32_t {
  iesfRGB = 0,          // 3 bytes R, G, B
  iesfBGR = 1,          // 3 bytes B, G, R (TRGB)
  iesfCMYKInv = 2,      // 4 bytes C, M, Y, K, inverted (255 = no ink)
  iesfCMYK6 = 3,        // 6 bytes: C, M, Y, K (0 = no ink) and 2 bytes left alone
  iesfCIELab = 4,       // 3 bytes TCIELab (L x 2.55, signed a, signed b)
  iesfGray = 5,         // 1 byte grey
  iesfRGB48 = 6,        // 3 16-bit words R, G, B, little-endian
  iesfRGB48BE = 7,      // 3 16-bit words R, G, B, big-endian
  iesfThreeChannel = 8  // 3 bytes of a three-channel space (YCbCr in the fallback)
};

// Bytes a pixel takes in a sample format; 0 for an unknown code.
int32_t IEICCSampleSize(int32_t Format);

class TIEICC : public TObject {
 public:
  // UseLCMS changes nothing: every profile goes through the one colour engine.
  explicit TIEICC(bool UseLCMS = true);
  ~TIEICC() override;
  TIEICC(const TIEICC&) = delete;
  TIEICC& operator=(const TIEICC&) = delete;

  // Releases the transform (marking IsApplied) and the open profile, frees the
  // raw bytes, then clears IsApplied.
  void Clear();
  // Clear, a copy of the bytes, opened.
  void LoadFromBuffer(const void* buffer, int32_t bufferlen);
  // Clear; with StandardICC the bytes from the position to the end of the
  // stream (an ICC file), else an int32 length and that many bytes. Damaged
  // lengths raise EReadError before anything is allocated.
  void LoadFromStream(TStream* Stream, bool StandardICC);
  // The whole file as an ICC profile; EFOpenError when it cannot be opened.
  void LoadFromFile(const std::string& FileName);
  // With StandardICC the bytes alone, else an int32 length and the bytes.
  void SaveToStream(TStream* Stream, bool StandardICC) const;
  // Clear, then a copy of the source's bytes, opened. Nothing for nullptr.
  void Assign(const TIEICC* source);

  // True when a profile is open. A profile the engine refuses keeps its raw
  // bytes (they are saved again) but is not valid.
  bool IsValid() const { return fProfile != nullptr; }
  // True while a transform is prepared.
  bool IsTransforming() const { return fTransform != nullptr; }
  // Releases the prepared transform; when there was one, IsApplied becomes true.
  void FreeTransform();

  // Converts ImageWidth pixels from this profile's space (InputFormat) into
  // Destination's (OutputFormat); the input row is not changed. The transform
  // is prepared on the first call and reused while the formats, intent, flags
  // and destination profile stay the same; a new key releases it first
  // (marking IsApplied). Every transform uses the perceptual intent whatever
  // Intent says. False when no transform can be made (no profile open, or a
  // sample format the profiles' colour spaces do not take).
  bool Transform(TIEICC* Destination, int32_t InputFormat, int32_t OutputFormat, int32_t Intent, int32_t Flags,
                 const void* InputBuffer, void* OutputBuffer, int32_t ImageWidth);
  // Gives DestinationBitmap the source's size in the pixel format that holds
  // DestinationFormat and transforms every row; the result of the last row
  // (false for an empty image or a format without a pixel format).
  bool Apply(TIEBitmap* SourceBitmap, int32_t SourceFormat, TIEBitmap* DestinationBitmap, int32_t DestinationFormat,
             TIEICC* DestinationProfile, int32_t Intent, int32_t Flags);
  // Transforms every row in place; false when DestinationFormat's row does not
  // fit the bitmap's rows, or as Transform.
  bool Apply2(TIEBitmap* Bitmap, int32_t SourceFormat, int32_t DestinationFormat, TIEICC* DestinationProfile,
              int32_t Intent, int32_t Flags);
  // Converts the whole bitmap into DestPixelFormat through DestProfile (ie8g,
  // ie24RGB, ieCMYK, ie48RGB and ieCIELab on both sides); false, and the
  // bitmap unchanged, for another pixel format or a transform that fails.
  bool ConvertBitmap(TIEBitmap* Bitmap, TIEPixelFormat DestPixelFormat, TIEICC* DestProfile);

  // Clear, then the sRGB profile.
  void Assign_sRGBProfile();
  // Clear, then a CIE L*a*b* profile of that white point (chromaticity x, y
  // and luminance Y), of a white of TempK kelvin, or of D50.
  void Assign_LabProfile(double WhitePoint_x, double WhitePoint_y, double WhitePoint_Y_);
  void Assign_LabProfileFromTemp(int32_t TempK);
  void Assign_LabProfileD50();
  // Clear, then a CIE XYZ profile.
  void Assign_XYZProfile();

  const uint8_t* Raw() const { return fRaw.empty() ? nullptr : fRaw.data(); }
  int32_t RawLength() const { return static_cast<int32_t>(fRaw.size()); }
  // Set when a prepared transform was released: the image already went
  // through this profile. Cleared by Clear.
  bool IsApplied() const { return fApplied; }
  // The engine's handle of the prepared transform; nullptr when none.
  void* MSTransform() const { return fTransform; }
  // Texts of the profile's tag table ("cprt" and "desc").
  const std::string& Copyright() const { return fCopyright; }
  const std::string& Description() const { return fDescription; }

 private:
  friend void* IEICCEngineProfile(const TIEICC& Profile);
  void OpenProfile();
  void ReadTexts();
  void TakeEngineProfile(void* profile);
  std::vector<uint8_t> fRaw;
  void* fProfile = nullptr;    // cmsHPROFILE
  uint64_t fSerial = 0;        // changes whenever another profile is opened
  void* fTransform = nullptr;  // cmsHTRANSFORM
  // Key of the prepared transform.
  int32_t fInputFormat = -1;
  int32_t fOutputFormat = -1;
  int32_t fIntent = -1;
  int32_t fFlags = -1;
  const TIEICC* fDestination = nullptr;
  uint64_t fDestinationSerial = 0;
  bool fApplied = false;
  std::string fCopyright;
  std::string fDescription;
};

// --- Process-wide colour services ---------------------------------------------

// The CMYK and RGB conversions use the built-in CMYK profile when it can be
// prepared (true at start-up).
extern std::atomic<bool> IEUseColorManagement;
// The colour-row converter (and the readers) transform samples through the
// image's input profile into its output profile (false at start-up).
extern std::atomic<bool> IEApplyInputICCProfile;

// True when the colour engine is there (always, in this build).
bool IELoadColorManagementLibrary();
// Prepares, once, the built-in CMYK press profile with its transform into BGR
// and the sRGB profile with its transform into inverted CMYK; true when both
// are ready. Safe to call from any number of threads at once.
bool IEInitCMYKProfile();
// The two built-in holders (nullptr until IEInitCMYKProfile succeeded). Their
// prepared transforms are shared by every thread; use them only to read.
const TIEICC* IECMYKProfileTransform();
const TIEICC* IESRGBProfileTransform();

// IECMYKToRGB and IERGBToCMYK (declared with the image model, which calls
// them through its hooks) convert one colour: through the built-in profiles
// when colour management is on and they are ready, else by plain formulas on
// the inverted bytes: R = C x K / 255, G = M x K / 255, B = Y x K / 255; and
// K = max(R, G, B), C = R x 255 / K, M = G x 255 / K, Y = B x 255 / K (all 255
// for black).
//
// A row of Count inverted CMYK pixels (4 bytes) into BGR (3 bytes), the same
// two ways.
void IECMYKRowToBGR(const void* In, void* Out, int32_t Count);

// The profile of the inks that IEConvertColorRow makes of BGR rows with
// Params (iesfBGR into iesfCMYKInv), which a file of those inks embeds:
// Params' CMYK output profile when the rows go through Params' profiles, the
// built-in press profile when colour management is on, nullptr when the
// plain formula (or a converter other than IEConvertColorRow) makes them.
// Params may be nullptr.
const TIEICC* IECMYKProfileOfConvertedRows(TIOParamsVals* Params);

// The colour part of the input/output start-up step: installs the model's
// CMYK hooks. The shut-down step removes them and frees the built-in holders.
void IEInitColorManagement();
void IEFreeColorManagement();

// Converts one row of ImageWidth pixels from InputFormat to OutputFormat:
// through Params' input and output profiles when IEApplyInputICCProfile is on
// and they apply, else by the plain conversions (see the notes of the
// input/output layer). Combinations without a conversion leave the output
// row unchanged. Params may be nullptr.
void IEConvertColorRow(const void* InBuffer, int32_t InputFormat, void* OutBuffer, TIOParamsVals* Params,
                       int32_t ImageWidth, int32_t OutputFormat);
using TIEColorRowConverter = void (*)(const void* InBuffer, int32_t InputFormat, void* OutBuffer, TIOParamsVals* Params,
                                      int32_t ImageWidth, int32_t OutputFormat);
// The converter the JPEG and TIFF codecs call; IEConvertColorRow.
extern TIEColorRowConverter IEColorRowConverterHook;

// The colour profile a writer stores with the image of IOParams: the input
// profile when it holds a profile the engine opens and the pixels were not
// converted through it; else nullptr.
TIEICC* IEProfileToWrite(TIOParamsVals& IOParams);

}  // namespace ie
