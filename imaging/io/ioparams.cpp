// TIOParamsVals: creation, the setters with side effects, the lazily created
// objects, the palette, the thumbnail and the format description.
#include "imaging/io/ioparams.h"

#include <ctime>

#include "imaging/model/iebitmap.h"
#include "imaging/routines/resample.h"
#include "platform/core/exceptions.h"
#include "platform/core/sysutils.h"

namespace ie {

// Gives today's local date as whole days since 1899-12-30, with no time of day. The default of
// TGA_Date comes from here, so it depends on the day the defaults are set. Worked case: 2000-01-01
// gives 36526.
TDateTime IEDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Days from 1899-12-30 to the civil date (proleptic Gregorian calendar).
  const int64_t y = local.tm_year + 1900 - (local.tm_mon < 2 ? 1 : 0);
  const int64_t m = local.tm_mon + 1;
  // The year counted here starts in March, so January and February belong to the year before and a
  // leap day falls last. The negative branch makes the division round down, which keeps yoe within
  // 0 to 399. For 2000-01-01, y is 1999, era 4 and yoe 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day within the March-based year, from 0. The factor 153/5 reproduces the 31 and 30 day pattern
  // of the months from March on: 1 January gives (153 * 10 + 2) / 5 + 1 - 1 = 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + local.tm_mday - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 days separate 0000-03-01 from 1970-01-01. The
  // example continues with doe 146037 and 4 * 146097 + 146037 - 719468 = 10957.
  const int64_t daysFrom1970 = era * 146097 + doe - 719468;
  // 25569 is the distance from 1899-12-30 to 1970-01-01, so 10957 becomes 36526.
  return static_cast<TDateTime>(daysFrom1970 + 25569);
}

TIOParamsVals::TIOParamsVals(TIOParamsOwner* IEIO) : fRedarAzIO(IEIO) {
  fJPEG_MarkerList = std::make_unique<TIEMarkerList>();
  fIPTC_Info = std::make_unique<TIEIPTCInfoList>();
  fPXM_Comments = std::make_unique<TStringList>();
  fGIF_Comments = std::make_unique<TStringList>();
  fPNG_TextKeys = std::make_unique<TStringList>();
  fPNG_TextValues = std::make_unique<TStringList>();
  fDICOM_Tags = std::make_unique<TIEDICOMTags>();
  fEXIF_MakerNote = std::make_unique<TIETagsHandler>();
  // Runs last, once the owned objects exist; their getters hand out the pointers without creating
  // anything.
  SetDefaultParams();
}

// Defined here because the header only declares TIEBitmap, and destroying the unique_ptr that
// holds one needs the complete type.
TIOParamsVals::~TIOParamsVals() = default;

// --- Resolution ---------------------------------------------------------------

TIEViewResolution* TIOParamsVals::AttachedView() const {
  if (!fRedarAzIO) return nullptr;
  // Gives nullptr both when no view is attached and when the view does not implement
  // TIEViewResolution, so callers need a single test.
  return dynamic_cast<TIEViewResolution*>(fRedarAzIO->ParamsAttachedView());
}

// Stores a resolution, mirrors it into its EXIF field and hands it to the
// attached view inside an update lock.
static void StoreDpi(TIEViewResolution* view, int32_t& field, double& exif, int32_t v,
                     void (TIEViewResolution::*setView)(int32_t)) {
  // Both fields are stored before the view is called, so a view that reads the record back during
  // the update finds the new resolution.
  field = v;
  exif = v;
  if (view) {
    view->LockUpdate();
    (view->*setView)(v);
    view->UnLockUpdateEx();
  }
}

void TIOParamsVals::SetDpiX(int32_t v) {
  StoreDpi(AttachedView(), fDpiX, fEXIF_XResolution, v, &TIEViewResolution::SetDPIX);
}

void TIOParamsVals::SetDpiY(int32_t v) {
  StoreDpi(AttachedView(), fDpiY, fEXIF_YResolution, v, &TIEViewResolution::SetDPIY);
}

void TIOParamsVals::SetDpi(int32_t v) {
  // Each call takes and releases the view's update lock on its own, so an attached view gets two
  // updates.
  SetDpiX(v);
  SetDpiY(v);
}

// Truncated toward zero into DpiX, with every effect of DpiX; then the exact
// value. A value outside the Integer range saturates.
static int32_t TruncateDpi(double v) {
  // Only a NaN differs from itself. It passes both range tests below, and converting it to an
  // integer is undefined, so it becomes 0 here.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

void TIOParamsVals::SetEXIF_XResolution(double v) {
  SetDpiX(TruncateDpi(v));
  // Must follow SetDpiX, which overwrites this field with the truncated number. Setting 72.5
  // leaves DpiX and the view at 72 and this field at 72.5.
  fEXIF_XResolution = v;
}

void TIOParamsVals::SetEXIF_YResolution(double v) {
  SetDpiY(TruncateDpi(v));
  fEXIF_YResolution = v;
}

// --- Mirrored fields ------------------------------------------------------------

void TIOParamsVals::SetIndexFields(int32_t v) {
  // The fields are written directly, since each of the public index setters leads back here and
  // would recurse. The value is stored without a range check.
  fImageIndex = v;
  fTIFF_ImageIndex = v;
  fDCX_ImageIndex = v;
  fGIF_ImageIndex = v;
  fICO_ImageIndex = v;
  fCUR_ImageIndex = v;
}

void TIOParamsVals::SetCountFields(int32_t v) {
  fImageCount = v;
  fTIFF_ImageCount = v;
  fGIF_ImageCount = v;
  fAVI_FrameCount = v;
  fMEDIAFILE_FrameCount = v;
}

void TIOParamsVals::SetImageIndex(int32_t v) { SetIndexFields(v); }
void TIOParamsVals::SetTIFF_ImageIndex(int32_t v) { SetIndexFields(v); }
void TIOParamsVals::SetDCX_ImageIndex(int32_t v) { SetIndexFields(v); }
void TIOParamsVals::SetGIF_ImageIndex(int32_t v) { SetIndexFields(v); }
void TIOParamsVals::SetICO_ImageIndex(int32_t v) { SetIndexFields(v); }
void TIOParamsVals::SetCUR_ImageIndex(int32_t v) { SetIndexFields(v); }
void TIOParamsVals::SetImageCount(int32_t v) { SetCountFields(v); }
void TIOParamsVals::SetTIFF_ImageCount(int32_t v) { SetCountFields(v); }
void TIOParamsVals::SetGIF_ImageCount(int32_t v) { SetCountFields(v); }
void TIOParamsVals::SetAVI_FrameCount(int32_t v) { SetCountFields(v); }
void TIOParamsVals::SetMEDIAFILE_FrameCount(int32_t v) { SetCountFields(v); }

void TIOParamsVals::SetEnableAdjustOrientation(bool v) {
  fEnableAdjustOrientation = v;
  // The link runs one way: the TIFF_ and JPEG_ setters are plain ones, so either flag can later
  // differ from the general one.
  fTIFF_EnableAdjustOrientation = v;
  fJPEG_EnableAdjustOrientation = v;
}

void TIOParamsVals::SetGetThumbnail(bool v) {
  fGetThumbnail = v;
  fJPEG_GetExifThumbnail = v;
  fRAW_GetExifThumbnail = v;
}

// Leaves the RAW flag alone, unlike SetGetThumbnail. After SetGetThumbnail(true), passing false
// here clears two flags and RAW_GetExifThumbnail stays true.
void TIOParamsVals::SetJPEG_GetExifThumbnail(bool v) {
  fJPEG_GetExifThumbnail = v;
  fGetThumbnail = v;
}

void TIOParamsVals::SetTIFF_Orientation(int32_t v) {
  fTIFF_Orientation = v;
  // Written to the field itself, not through the other setter, because the two setters would call
  // each other without end.
  fEXIF_Orientation = v;
}

void TIOParamsVals::SetEXIF_Orientation(int32_t v) {
  fEXIF_Orientation = v;
  fTIFF_Orientation = v;
}

// --- Owned objects ----------------------------------------------------------------

void TIOParamsVals::SetEXIF_Bitmap(std::unique_ptr<TIEBitmap> v) { fEXIF_Bitmap = std::move(v); }

TIEImagingAnnot* TIOParamsVals::ImagingAnnot() {
  if (!fImagingAnnot) {
    fImagingAnnot = std::make_unique<TIEImagingAnnot>();
    fImagingAnnot->SetParent(this);
  }
  return fImagingAnnot.get();
}

TIEICC* TIOParamsVals::InputICCProfile() {
  if (!fInputICC) fInputICC = std::make_unique<TIEICC>(true);
  return fInputICC.get();
}

TIEICC* TIOParamsVals::OutputICCProfile() {
  if (!fOutputICC) {
    // Kept even when the sRGB profile cannot be had, so the failure is
    // reported by the profile and the record stays consistent.
    fOutputICC = std::make_unique<TIEICC>(true);
    fOutputICC->Assign_sRGBProfile();
  }
  return fOutputICC.get();
}

TIEICC* TIOParamsVals::DefaultICCProfile() {
  if (!fDefaultICC) fDefaultICC = std::make_unique<TIEICC>(true);
  return fDefaultICC.get();
}

// --- Palette ------------------------------------------------------------------------

void TIOParamsVals::SetColorMap(const TRGB* Colors, int32_t Count) {
  FreeColorMap();
  if (!Colors || Count <= 0) return;
  fColorMap = std::make_unique<TRGB[]>(static_cast<size_t>(Count));
  std::copy(Colors, Colors + Count, fColorMap.get());
  // Set only after the copy, so if the allocation throws, the record is left with no palette and a
  // count of 0.
  fColorMapCount = Count;
}

void TIOParamsVals::FreeColorMap() {
  fColorMap.reset();
  fColorMapCount = 0;
}

// --- Thumbnail ------------------------------------------------------------------------

void TIOParamsVals::UpdateEXIFThumbnail() {
  // The thumbnail read goes, whatever replaces it.
  fEXIF_ThumbnailJpeg.clear();
  // The stored JPEG bytes and their digest are dropped together; otherwise a save could write the
  // old thumbnail in place of the new one.
  fEXIF_ThumbnailCheck = 0;
  TIEBitmap* image = fRedarAzIO ? fRedarAzIO->ParamsIEBitmap() : nullptr;
  if (!image || image->Width() <= 0 || image->Height() <= 0) {
    // Nothing to take a thumbnail of: no stale one either.
    fEXIF_Bitmap.reset();
    return;
  }
  if (!fEXIF_Bitmap) fEXIF_Bitmap = std::make_unique<TIEBitmap>();
  int32_t w = 0, h = 0;
  // The width is fixed at 160 and the height comes back in h. When no size can be worked out, the
  // thumbnail is dropped.
  if (!IECalcResampleSize(image->Width(), image->Height(), 160, -1, false, w, h)) {
    fEXIF_Bitmap.reset();
    return;
  }
  TIEPixelFormat pf = image->PixelFormat();
  // The swap comes before Allocate, so the resampling below writes into 24-bit RGB pixels; other
  // formats are kept as they are.
  if (pf == ie1g) pf = ie24RGB;
  if (!fEXIF_Bitmap->Allocate(w, h, pf)) {
    fEXIF_Bitmap.reset();
    return;
  }
  IEResampleBitmap(image, fEXIF_Bitmap.get(), rfTriangle);
}

// --- Format description -----------------------------------------------------------------

std::string TIOParamsVals::FileTypeStr() const {
  std::string s;
  // A type without a registry entry adds no name, but the option words below are still appended.
  if (const TIEFileFormatInfo* e = IEFileFormatByType(fFileType))
    s = e->FullName + " (" + UpperCase(IEFileFormatExtension(fFileType, 0)) + ")";
  // The option words; an option value outside its list adds nothing.
  auto word = [](const auto& table, int v) -> std::string {
    const int n = static_cast<int>(std::size(table));
    return v >= 0 && v < n ? table[v] : "";
  };
  // The tables are indexed by the option's ordinal, so their order must follow the enumerations.
  // Each word carries its own leading space: index 4 adds " Group 4 Fax" directly after the
  // closing parenthesis.
  static const char* const kTIFF[] = {" Uncompressed", " Huffman", " Group 3 Fax", " Group 3 Fax 2D",
                                      " Group 4 Fax",  " LZW",     " Jpeg v.5",    " Jpeg",
                                      " PackBits RLE", " ZIP",     " Deflate"};
  static const char* const kJPEG[] = {"", " Gray level", " YCbCr", " CMYK", " YCbCrK"};
  static const char* const kBMP[] = {" ver.1", " ver.3", " OS/2 v.1", " OS/2 v.2"};
  static const char* const kJ2000[] = {" Gray level", " RGB", " YCbCr"};
  switch (fFileType) {
    case 1: s += word(kTIFF, fTIFF_Compression); break;
    case 2:
      if (fGIF_Interlaced) s += " Interlaced";
      break;
    case 3: s += word(kJPEG, fJPEG_ColorSpace); break;
    case 4:
      // Only the uncompressed case is named; RLE, the default, adds nothing.
      if (fPCX_Compression == ioPCX_UNCOMPRESSED) s += " Uncompressed";
      break;
    case 5: s += word(kBMP, fBMP_Version); break;
    case 8:
      if (fPNG_Interlaced) s += " Interlaced";
      break;
    case 11: s += fTGA_Compressed ? " Compressed" : " Uncompressed"; break;
    case 13:
    case 14: s += word(kJ2000, fJ2000_ColorSpace); break;
    case 20: s += " (" + fRAW_Camera + ")"; break;
    default: break;
  }
  return s;
}

}  // namespace ie
