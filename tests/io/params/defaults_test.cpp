// Defaults of the parameters record, with and without an owner, and the
// descriptor list every stored form uses.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "imaging/io/ioparams.h"
#include "imaging/model/libinit.h"
#include "owner_fakes.h"

using namespace ie;
using namespace iotest;

namespace {

// These helpers fix the alternative of each expected value. Variant equality compares it first, so
// I(0) and D(0) are different expectations even though both are zero.
TIOParamsValue I(int64_t v) { return v; }
TIOParamsValue D(double v) { return v; }
TIOParamsValue S(const char* v) { return std::string(v); }
// The arguments run red, green, blue while TRGB starts with blue: C(255, 128, 0) is TRGB{0, 128,
// 255}.
TIOParamsValue C(uint8_t r, uint8_t g, uint8_t b) { return TRGB{b, g, r}; }

// The documented default of every value field of a record without owner
// (kept fields are 0 after creation). EXIF fields hold their unset values.
const std::map<std::string, TIOParamsValue>& ExpectedDefaults() {
  // Built once, at the first call, so TGA_Date holds the day of that call. A name listed twice
  // would silently keep its first value. The unset values further down differ by field: -1000 for
  // brightness, exposure bias and maximum aperture, 0 for the resolutions and the image size, and
  // -1 for most others, so an unset field cannot be recognised by one common number.
  static const std::map<std::string, TIOParamsValue> m = {
      {"BitsPerSample", I(8)},
      {"FileName", S("")},
      {"SamplesPerPixel", I(3)},
      {"Width", I(0)},
      {"Height", I(0)},
      {"DpiX", I(0)},
      {"DpiY", I(0)},
      {"FileType", I(0)},
      {"ImageIndex", I(0)},
      {"ImageCount", I(0)},
      {"GetThumbnail", I(0)},
      {"IsResource", I(0)},
      {"EnableAdjustOrientation", I(0)},
      {"OriginalWidth", I(0)},
      {"OriginalHeight", I(0)},
      {"TIFF_Compression", I(ioTIFF_UNCOMPRESSED)},
      {"TIFF_ImageIndex", I(0)},
      {"TIFF_SubIndex", I(-1)},
      {"TIFF_PhotometInterpret", I(ioTIFF_RGB)},
      {"TIFF_PlanarConf", I(1)},
      {"TIFF_XPos", I(0)},
      {"TIFF_YPos", I(0)},
      {"TIFF_GetTile", I(-1)},
      {"TIFF_DocumentName", S("")},
      {"TIFF_ImageDescription", S("")},
      {"TIFF_PageName", S("")},
      {"TIFF_PageNumber", I(-1)},
      {"TIFF_PageCount", I(-1)},
      {"TIFF_Orientation", I(1)},
      {"TIFF_EnableAdjustOrientation", I(0)},
      {"TIFF_JPEGQuality", I(80)},
      {"TIFF_JPEGColorSpace", I(ioJPEG_YCbCr)},
      {"TIFF_ZIPCompression", I(1)},
      {"TIFF_ImageCount", I(0)},
      {"TIFF_FillOrder", I(1)},
      {"TIFF_ByteOrder", I(ioLittleEndian)},
      {"DCX_ImageIndex", I(0)},
      {"GIF_Version", S("GIF89a")},
      {"GIF_ImageIndex", I(0)},
      {"GIF_XPos", I(0)},
      {"GIF_YPos", I(0)},
      {"GIF_DelayTime", I(0)},
      {"GIF_FlagTranspColor", I(0)},
      {"GIF_TranspColor", C(0, 0, 0)},
      {"GIF_Interlaced", I(0)},
      {"GIF_WinWidth", I(0)},
      {"GIF_WinHeight", I(0)},
      {"GIF_Background", C(0, 0, 0)},
      {"GIF_Ratio", I(0)},
      {"GIF_Action", I(ioGIF_DrawBackground)},
      {"GIF_ImageCount", I(0)},
      {"JPEG_ColorSpace", I(ioJPEG_YCbCr)},
      {"JPEG_Quality", I(80)},
      {"JPEG_DCTMethod", I(ioJPEG_ISLOW)},
      {"JPEG_CromaSubsampling", I(ioJPEG_HIGH)},
      {"JPEG_OptimalHuffman", I(0)},
      {"JPEG_Smooth", I(0)},
      {"JPEG_Progressive", I(0)},
      {"JPEG_Scale", I(ioJPEG_FULLSIZE)},
      {"JPEG_Scale_Used", I(1)},
      {"JPEG_WarningTot", I(0)},
      {"JPEG_WarningCode", I(0)},
      {"JPEG_EnableAdjustOrientation", I(0)},
      {"JPEG_GetExifThumbnail", I(0)},
      {"J2000_ColorSpace", I(ioJ2000_RGB)},
      {"J2000_Rate", D(1.0)},
      {"J2000_ScalableBy", I(ioJ2000_Rate)},
      {"PCX_Version", I(5)},
      {"PCX_Compression", I(ioPCX_RLE)},
      {"BMP_Version", I(ioBMP_BM3)},
      {"BMP_Compression", I(ioBMP_UNCOMPRESSED)},
      {"BMP_HandleTransparency", I(0)},
      {"ICO_ImageIndex", I(0)},
      {"ICO_Background", C(255, 255, 255)},
      {"CUR_ImageIndex", I(0)},
      {"CUR_XHotSpot", I(0)},
      {"CUR_YHotSpot", I(0)},
      {"CUR_Background", C(255, 255, 255)},
      {"PNG_Interlaced", I(0)},
      {"PNG_Background", C(0, 0, 0)},
      {"PNG_Filter", I(ioPNG_FILTER_NONE)},
      {"PNG_Compression", I(5)},
      {"TGA_XPos", I(0)},
      {"TGA_YPos", I(0)},
      {"TGA_Compressed", I(1)},
      {"TGA_Descriptor", S("")},
      {"TGA_Author", S("")},
      {"TGA_Date", D(IEDate())},
      {"TGA_ImageName", S("")},
      {"TGA_Background", C(0, 0, 0)},
      {"TGA_AspectRatio", D(1.0)},
      {"TGA_Gamma", D(2.2)},
      {"TGA_GrayLevel", I(0)},
      {"AVI_FrameCount", I(0)},
      {"AVI_FrameDelayTime", D(0.0)},
      {"MEDIAFILE_FrameCount", I(0)},
      {"MEDIAFILE_FrameDelayTime", D(0.0)},
      {"PS_PaperWidth", I(595)},
      {"PS_PaperHeight", I(842)},
      {"PS_Compression", I(ioPS_G4FAX)},
      {"PS_Title", S("No Title")},
      {"PDF_PaperWidth", I(595)},
      {"PDF_PaperHeight", I(842)},
      {"PDF_Compression", I(ioPDF_G4FAX)},
      {"PDF_Title", S("")},
      {"PDF_Author", S("")},
      {"PDF_Subject", S("")},
      {"PDF_Keywords", S("")},
      {"PDF_Creator", S("")},
      {"PDF_Producer", S("")},
      {"RAW_HalfSize", I(0)},
      {"RAW_Gamma", D(0.6)},
      {"RAW_Bright", D(1.0)},
      {"RAW_RedScale", D(1.0)},
      {"RAW_BlueScale", D(1.0)},
      {"RAW_QuickInterpolate", I(1)},
      {"RAW_UseAutoWB", I(0)},
      {"RAW_UseCameraWB", I(0)},
      {"RAW_FourColorRGB", I(0)},
      {"RAW_Camera", S("")},
      {"RAW_GetExifThumbnail", I(0)},
      {"RAW_AutoAdjustColors", I(0)},
      {"RAW_ExtraParams", S("")},
      {"BMPRAW_ChannelOrder", I(coRGB)},
      {"BMPRAW_Planes", I(plInterleaved)},
      {"BMPRAW_RowAlign", I(8)},
      {"BMPRAW_HeaderSize", I(0)},
      {"BMPRAW_DataFormat", I(dfBinary)},
      {"PSD_LoadLayers", I(0)},
      {"PSD_ReplaceLayers", I(1)},
      {"PSD_HasPremultipliedAlpha", I(0)},
      {"HDP_ImageQuality", D(0.9)},
      {"HDP_Lossless", I(0)},
      {"XMP_Info", S("")},
      {"IsNativePixelFormat", I(0)},
      // EXIF and GPS: the unset values.
      {"EXIF_HasEXIFData", I(0)},
      {"EXIF_Orientation", I(0)},
      {"EXIF_XResolution", D(0)},
      {"EXIF_YResolution", D(0)},
      {"EXIF_ResolutionUnit", I(0)},
      {"EXIF_YCbCrPositioning", I(-1)},
      {"EXIF_ExposureTime", D(-1)},
      {"EXIF_FNumber", D(-1)},
      {"EXIF_ExposureProgram", I(-1)},
      {"EXIF_CompressedBitsPerPixel", D(0)},
      {"EXIF_ShutterSpeedValue", D(-1)},
      {"EXIF_ApertureValue", D(-1)},
      {"EXIF_BrightnessValue", D(-1000)},
      {"EXIF_ExposureBiasValue", D(-1000)},
      {"EXIF_MaxApertureValue", D(-1000)},
      {"EXIF_SubjectDistance", D(-1)},
      {"EXIF_MeteringMode", I(-1)},
      {"EXIF_LightSource", I(-1)},
      {"EXIF_Flash", I(-1)},
      {"EXIF_FocalLength", D(-1)},
      {"EXIF_ColorSpace", I(-1)},
      {"EXIF_ExifImageWidth", I(0)},
      {"EXIF_ExifImageHeight", I(0)},
      {"EXIF_FocalPlaneXResolution", D(-1)},
      {"EXIF_FocalPlaneYResolution", D(-1)},
      {"EXIF_FocalPlaneResolutionUnit", I(-1)},
      {"EXIF_ExposureIndex", D(-1)},
      {"EXIF_SensingMethod", I(-1)},
      {"EXIF_FileSource", I(-1)},
      {"EXIF_SceneType", I(-1)},
      {"EXIF_XPRating", I(-1)},
      {"EXIF_ExposureMode", I(-1)},
      {"EXIF_WhiteBalance", I(-1)},
      {"EXIF_DigitalZoomRatio", D(-1)},
      {"EXIF_FocalLengthIn35mmFilm", I(-1)},
      {"EXIF_SceneCaptureType", I(-1)},
      {"EXIF_GainControl", I(-1)},
      {"EXIF_Contrast", I(-1)},
      {"EXIF_Saturation", I(-1)},
      {"EXIF_Sharpness", I(-1)},
      {"EXIF_SubjectDistanceRange", I(-1)},
  };
  return m;
}

// The EXIF texts and GPS numbers not listed above: empty and 0.
TIOParamsValue ExpectedDefault(const TIOParamsField& f) {
  // The table has the first word. Only EXIF fields may be absent from it, so a new field of
  // another family fails until its default is written down above.
  const auto it = ExpectedDefaults().find(f.Name);
  if (it != ExpectedDefaults().end()) return it->second;
  // EXPECT and not ASSERT, as ASSERT returns without a value and is therefore limited to functions
  // returning void. The fallback below still supplies something to compare.
  EXPECT_EQ(f.Family, iopfEXIF) << f.Name << " has no documented default in this test";
  if (f.Kind == iofkAnsiString || f.Kind == iofkWideString) return S("");
  // The zero is a double, so an unlisted EXIF field held as an integer would not compare equal and
  // needs its own line in the table.
  return D(0.0);
}

}  // namespace

// The comparison runs both ways: each described field against its expected default, then each name
// in the table against the descriptor list, so a renamed or dropped field is noticed too.
TEST(ParamsDefaults, EveryFieldOfARecordWithoutOwner) {
  TIOParamsVals p;
  int checked = 0;
  for (const TIOParamsField& f : IEIOParamsFields()) {
    EXPECT_EQ(f.Get(p), ExpectedDefault(f)) << f.Name;
    ++checked;
  }
  // Every documented field exists in the record.
  for (const auto& [name, value] : ExpectedDefaults()) EXPECT_NE(IEIOParamsFieldByName(name), nullptr) << name;
  // Without a lower bound, a descriptor list that came back empty would pass the loop with nothing
  // checked.
  EXPECT_GT(checked, 220);

  EXPECT_EQ(p.ColorMap(), nullptr);
  EXPECT_EQ(p.ColorMapCount(), 0);
  // Icon entry 0 starts as 64 x 64 with 8 bits, and the later slots sampled here are zero.
  EXPECT_EQ(p.ICO_Sizes[0], (TSize{64, 64}));
  EXPECT_EQ(p.ICO_Sizes[15], (TSize{0, 0}));
  EXPECT_EQ(p.ICO_BitCount[0], 8);
  EXPECT_EQ(p.ICO_BitCount[1], 0);
  // Indexes 1 and 5 are the last valid ones of their arrays. An index outside also reads -1 and
  // would tell nothing about the default.
  EXPECT_EQ(p.EXIF_WhitePoint(1), -1.0);
  EXPECT_EQ(p.EXIF_ReferenceBlackWhite(5), -1.0);
  EXPECT_EQ(p.EXIF_ISOSpeedRatings(0), 0);
  EXPECT_TRUE(p.EXIF_Tags().empty());
  EXPECT_EQ(p.EXIF_Bitmap(), nullptr);
  EXPECT_EQ(p.RedarAzIO(), nullptr);
  // The Has queries look without creating. Calling an accessor such as InputICCProfile would
  // create the object and make the question pointless.
  EXPECT_FALSE(p.HasImagingAnnot() || p.HasInputICCProfile() || p.HasOutputICCProfile() || p.HasDefaultICCProfile());
}

// SetDefaultParams resets most of the record but leaves the size, the resolution and the figures
// of the last load as they are. Code that wants those cleared has to set them itself.
TEST(ParamsDefaults, KeptFieldsSurviveSetDefaultParams) {
  TIOParamsVals p;
  p.SetWidth(640);
  p.SetHeight(480);
  // This also writes 72 to EXIF_XResolution. The last check of the test relies on it: the reset
  // has to clear the mirror without taking DpiX along.
  p.SetDpiX(72);
  p.SetDpiY(96);
  p.SetJPEG_WarningTot(3);
  p.SetMEDIAFILE_FrameDelayTime(41.7);
  // This field is not among the kept ones. Its return from 20 to 80 proves that the reset really
  // ran.
  p.SetJPEG_Quality(20);
  p.SetDefaultParams();
  EXPECT_EQ(p.Width(), 640);
  EXPECT_EQ(p.Height(), 480);
  EXPECT_EQ(p.DpiX(), 72);
  EXPECT_EQ(p.DpiY(), 96);
  EXPECT_EQ(p.JPEG_WarningTot(), 3);
  EXPECT_EQ(p.MEDIAFILE_FrameDelayTime(), 41.7);
  EXPECT_EQ(p.JPEG_Quality(), 80);
  // The reset ran ResetEXIF after the resolution was set.
  EXPECT_EQ(p.EXIF_XResolution(), 0.0);
}

TEST(ParamsDefaults, WithAnOwnerTheSizeAndResolutionComeFromIt) {
  FakeOwner owner;
  // The size comes from the owner's platform bitmap, so 640 x 480 must reappear as Width and
  // Height.
  owner.Platform = std::make_unique<TBitmap>(640, 480, pf24bit);
  FakeView view;
  owner.View = &view;
  // The bitmap and the view have to be in place before this line, because the constructor sets the
  // defaults and reads the owner while doing so. The view's calls checked below all stem from
  // here.
  TIOParamsVals p(&owner);
  EXPECT_EQ(p.RedarAzIO(), &owner);
  EXPECT_EQ(p.Width(), 640);
  EXPECT_EQ(p.Height(), 480);
  EXPECT_EQ(p.DpiX(), IEDefaultImageDpiX);
  EXPECT_EQ(p.DpiY(), IEDefaultImageDpiY);
  // The literal pins the number as well, so a change of the shared constant is noticed.
  EXPECT_EQ(p.DpiX(), 300);
  // ResetEXIF comes after: the mirrors end unset while the resolution and the
  // TIFF orientation stay.
  EXPECT_EQ(p.EXIF_XResolution(), 0.0);
  EXPECT_EQ(p.EXIF_YResolution(), 0.0);
  EXPECT_EQ(p.TIFF_Orientation(), 1);
  EXPECT_EQ(p.EXIF_Orientation(), 0);
  // The view took both resolutions, each inside an update lock.
  EXPECT_EQ(view.Calls, (std::vector<std::string>{"Lock", "X300", "Unlock", "Lock", "Y300", "Unlock"}));

  // An owner without a platform bitmap leaves the size as it is.
  owner.Platform.reset();
  // 12 is neither the former bitmap width 640 nor 0, so a width that was left alone cannot be
  // mistaken for an old or a cleared one.
  p.SetWidth(12);
  p.SetDefaultParams();
  EXPECT_EQ(p.Width(), 12);
}

TEST(ParamsDefaults, TheLZWCodersAreTheHooksOfTheMoment) {
  // The hooks are global and would reach records made by later tests. The destructor clears them
  // on any way out of the test, an early return included.
  struct Restore {
    ~Restore() {
      IETIFFLZWDecoderHook = nullptr;
      IEGIFLZWEncoderHook = nullptr;
    }
  } restore;
  TIOParamsVals p;
  // No hook is installed yet, so the record has no coder. The test depends on starting with empty
  // hooks.
  EXPECT_EQ(p.TIFF_LZWDecompFunc(), nullptr);
  TTIFFLZWDecompFunc dec = [](uint8_t*, int32_t, void*&, int32_t) -> uint8_t* { return nullptr; };
  TGIFLZWCompFunc enc = [](TStream*, int32_t, int32_t, bool, char*, int32_t) {};
  IETIFFLZWDecoderHook = dec;
  IEGIFLZWEncoderHook = enc;
  EXPECT_EQ(p.TIFF_LZWDecompFunc(), nullptr);  // taken when the defaults are set
  // Setting the defaults again reads the hooks anew. A record made before a coder was installed
  // goes without it until this is done.
  p.SetDefaultParams();
  EXPECT_EQ(p.TIFF_LZWDecompFunc(), dec);
  EXPECT_EQ(p.GIF_LZWCompFunc(), enc);
  // Only the GIF encoder hook was given. The decoder stays null, so the two directions are taken
  // separately.
  EXPECT_EQ(p.GIF_LZWDecompFunc(), nullptr);
}

TEST(ParamsFields, DescriptorsStoreAloneOrThroughTheProperty) {
  std::set<std::string> names;
  // insert reports false for a name already present. Names must be unique, since a lookup by name
  // returns a single descriptor.
  for (const TIOParamsField& f : IEIOParamsFields()) EXPECT_TRUE(names.insert(f.Name).second) << f.Name;
  // Descriptor names are case-sensitive, unlike the keywords of GetProperty, where "dpix" is
  // found.
  EXPECT_EQ(IEIOParamsFieldByName("dpix"), nullptr);
  const TIOParamsField* dpiX = IEIOParamsFieldByName("DpiX");
  ASSERT_NE(dpiX, nullptr);
  // A mirrored setter writes a second field besides its own; the two ways of writing DpiX below
  // show the difference.
  EXPECT_EQ(dpiX->Setter, iosMirrored);
  // A null Set marks a field without a property setter, so code that walks the list has to test
  // the pointer before calling it.
  EXPECT_EQ(IEIOParamsFieldByName("PSD_HasPremultipliedAlpha")->Set, nullptr);
  EXPECT_EQ(IEIOParamsFieldByName("EXIF_UserComment")->Kind, iofkWideString);
  // A date is held as a double just like an iofkDouble field, so only Kind tells the two apart.
  EXPECT_EQ(IEIOParamsFieldByName("TGA_Date")->Kind, iofkDateTime);
  EXPECT_EQ(IEIOParamsFieldByName("GIF_Action")->Kind, iofkEnum);

  TIOParamsVals p;
  dpiX->Store(p, I(150));  // the field alone, as a stream load does
  EXPECT_EQ(p.DpiX(), 150);
  // The raw store changed DpiX to 150 and nothing else. The later Set of 200 reaches both fields.
  EXPECT_EQ(p.EXIF_XResolution(), 0.0);
  dpiX->Set(p, I(200));  // through the property
  EXPECT_EQ(p.EXIF_XResolution(), 200.0);
  // Enumerations keep the low byte; integers saturate.
  IEIOParamsFieldByName("TIFF_Compression")->Store(p, I(261));
  // 261 is 256 + 5, and the low byte that remains is 5.
  EXPECT_EQ(p.TIFF_Compression(), 5);
  IEIOParamsFieldByName("Width")->Store(p, I(int64_t{1} << 40));
  // 2 to the power 40 does not fit 32 bits. It is clamped to the largest value, where a plain cast
  // would have kept the low 32 bits and given 0.
  EXPECT_EQ(p.Width(), INT32_MAX);
}
