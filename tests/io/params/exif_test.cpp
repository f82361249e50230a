// The EXIF fields: tag bookkeeping of the tagged fields, the arrays, ResetEXIF.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "imaging/io/exifblocks.h"
#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"

using namespace ie;

// Tag codes and unset values are written out again here, so an accidental change in the descriptor
// list does not pass unnoticed. Each field is then driven through its setter in both directions: a
// value lists the tag, the unset value removes it.
TEST(ParamsEXIF, TheTwentyFourTaggedFieldsWithTheirCodesAndUnsetValues) {
  struct Tagged {
    const char* name;
    int32_t code;
    // A double for integer fields too, such as EXIF_Flash; the descriptor's Set takes it for
    // either kind.
    double unset;
  };
  const Tagged expected[] = {{"EXIF_ExposureTime", 0x829A, -1},
                             {"EXIF_FNumber", 0x829D, -1},
                             {"EXIF_ExposureProgram", 0x8822, -1},
                             {"EXIF_CompressedBitsPerPixel", 0x9102, 0},
                             {"EXIF_ShutterSpeedValue", 0x9201, -1},
                             {"EXIF_ApertureValue", 0x9202, -1},
                             {"EXIF_BrightnessValue", 0x9203, -1000},
                             {"EXIF_ExposureBiasValue", 0x9204, -1000},
                             {"EXIF_MaxApertureValue", 0x9205, -1000},
                             {"EXIF_SubjectDistance", 0x9206, -1},
                             {"EXIF_MeteringMode", 0x9207, -1},
                             {"EXIF_LightSource", 0x9208, -1},
                             {"EXIF_Flash", 0x9209, -1},
                             {"EXIF_FocalLength", 0x920A, -1},
                             {"EXIF_ColorSpace", 0xA001, -1},
                             {"EXIF_ExifImageWidth", 0xA002, 0},
                             {"EXIF_ExifImageHeight", 0xA003, 0},
                             {"EXIF_FocalPlaneXResolution", 0xA20E, -1},
                             {"EXIF_FocalPlaneYResolution", 0xA20F, -1},
                             {"EXIF_FocalPlaneResolutionUnit", 0xA210, -1},
                             {"EXIF_ExposureIndex", 0xA215, -1},
                             {"EXIF_SensingMethod", 0xA217, -1},
                             {"EXIF_FileSource", 0xA300, -1},
                             {"EXIF_SceneType", 0xA301, -1}};
  int tagged = 0;
  // The comparison adds 1 for each tagged field. With the 24 rows above, the total shows that no
  // tagged field is absent from the table.
  for (const TIOParamsField& f : IEIOParamsFields()) tagged += f.Setter == iosTagged;
  EXPECT_EQ(tagged, 24);

  for (const Tagged& t : expected) {
    const TIOParamsField* f = IEIOParamsFieldByName(t.name);
    ASSERT_NE(f, nullptr) << t.name;
    EXPECT_EQ(f->EXIFTag, t.code) << t.name;
    // A new record for each row, so a code left behind by one field cannot appear in the next
    // comparison.
    TIOParamsVals p;
    // One above the unset value is the closest real value: -1 becomes 0, -1000 becomes -999 and 0
    // becomes 1. A setter that took 0 for unset in all fields would fail here.
    f->Set(p, t.unset + 1);
    EXPECT_EQ(p.EXIF_Tags(), std::vector<int32_t>{t.code}) << t.name;
    f->Set(p, t.unset);
    EXPECT_TRUE(p.EXIF_Tags().empty()) << t.name;
  }
}

TEST(ParamsEXIF, TagListKeepsFirstAddedOrderAndOneEntryPerCode) {
  TIOParamsVals p;
  p.SetEXIF_FNumber(2.8);
  // Setting the same field again must not list its code twice.
  p.SetEXIF_FNumber(2.8);
  EXPECT_EQ(p.EXIF_Tags(), std::vector<int32_t>{0x829D});
  p.SetEXIF_FNumber(-1);
  EXPECT_TRUE(p.EXIF_Tags().empty());
  EXPECT_EQ(p.EXIF_FNumber(), -1.0);

  p.SetEXIF_BrightnessValue(-1);  // not the unset value (-1000)
  p.SetEXIF_ExifImageWidth(-1);   // not the unset value (0)
  // Only a field's own unset value counts. -1 is a real value for both fields, so both codes are
  // listed.
  EXPECT_EQ(p.EXIF_Tags(), (std::vector<int32_t>{0x9203, 0xA002}));
  p.SetEXIF_BrightnessValue(-1000);
  p.SetEXIF_ExifImageWidth(0);
  // Writing the unset value to a field that was never set adds no entry.
  p.SetEXIF_CompressedBitsPerPixel(0);
  EXPECT_TRUE(p.EXIF_Tags().empty());

  p.SetEXIF_ExposureTime(0.01);
  p.SetEXIF_Flash(1);
  p.SetEXIF_FNumber(4);
  // The order is that of the calls and not of the codes: 0x9209 comes before 0x829D because the
  // flash was set first.
  EXPECT_EQ(p.EXIF_Tags(), (std::vector<int32_t>{0x829A, 0x9209, 0x829D}));
  // A NaN counts as unset and removes the code.
  p.SetEXIF_ExposureTime(std::numeric_limits<double>::quiet_NaN());
  // NaN is unequal to every number, so a bare comparison with -1 would take it for a value and
  // leave 0x829A listed. The remaining codes keep their order.
  EXPECT_EQ(p.EXIF_Tags(), (std::vector<int32_t>{0x9209, 0x829D}));

  // Untagged fields, GPS fields and array elements never touch the list.
  p.SetEXIF_ExposureMode(2);
  p.SetEXIF_DigitalZoomRatio(2.0);
  // GPS values are marked in EXIF_GPSTags instead, which the keyword tests check.
  p.SetEXIF_GPSAltitude(100);
  p.SetEXIF_WhitePoint(0, 0.3);
  p.SetEXIF_ISOSpeedRatings(1, 200);
  EXPECT_EQ(p.EXIF_Tags(), (std::vector<int32_t>{0x9209, 0x829D}));
}

TEST(ParamsEXIF, ArrayIndexesOutsideTheArrayReadUnsetAndWriteNothing) {
  // Pointers to the accessors let four array properties of different length share one test body.
  struct Array {
    const char* name;
    int32_t size;
    void (TIOParamsVals::*set)(int32_t, double);
    double (TIOParamsVals::*get)(int32_t) const;
  };
  const Array arrays[] = {
      {"WhitePoint", 2, &TIOParamsVals::SetEXIF_WhitePoint, &TIOParamsVals::EXIF_WhitePoint},
      {"PrimaryChromaticities", 6, &TIOParamsVals::SetEXIF_PrimaryChromaticities,
       &TIOParamsVals::EXIF_PrimaryChromaticities},
      {"YCbCrCoefficients", 3, &TIOParamsVals::SetEXIF_YCbCrCoefficients, &TIOParamsVals::EXIF_YCbCrCoefficients},
      {"ReferenceBlackWhite", 6, &TIOParamsVals::SetEXIF_ReferenceBlackWhite,
       &TIOParamsVals::EXIF_ReferenceBlackWhite}};
  for (const Array& a : arrays) {
    TIOParamsVals p;
    // All elements are filled first, so a write of 99 at -1 or at the size that landed inside the
    // array would show when they are read back.
    for (int32_t i = 0; i < a.size; ++i) (p.*a.set)(i, 10 + i);
    (p.*a.set)(-1, 99);
    (p.*a.set)(a.size, 99);
    for (int32_t i = 0; i < a.size; ++i) EXPECT_EQ((p.*a.get)(i), 10 + i) << a.name;
    EXPECT_EQ((p.*a.get)(-1), -1.0) << a.name;
    EXPECT_EQ((p.*a.get)(a.size), -1.0) << a.name;
    // The largest index catches a bounds check that looks only at the places next to the array.
    EXPECT_EQ((p.*a.get)(INT32_MAX), -1.0) << a.name;
  }
  // The speed ratings are tested apart because they read 0 when unset, not -1. The array has two
  // elements, so index 2 is the first one outside.
  TIOParamsVals p;
  p.SetEXIF_ISOSpeedRatings(1, 400);
  p.SetEXIF_ISOSpeedRatings(2, 800);
  EXPECT_EQ(p.EXIF_ISOSpeedRatings(1), 400);
  EXPECT_EQ(p.EXIF_ISOSpeedRatings(2), 0);
  EXPECT_EQ(p.EXIF_ISOSpeedRatings(-5), 0);
}

TEST(ParamsEXIF, ResetEXIFGivesUnsetValuesAndDropsTheFirstEXIFMarkerOnly) {
  TIOParamsVals p;
  // The setters that follow touch one field of each sort: tagged number, flag, text, GPS value,
  // array element, mirrored orientation and bitmap. The reset has to reach all of them.
  p.SetEXIF_BrightnessValue(3);
  p.SetEXIF_HasEXIFData(true);
  p.SetEXIF_Make("Camera");
  p.SetEXIF_GPSLatitudeDegrees(48);
  p.SetEXIF_WhitePoint(1, 0.3);
  // This writes 6 to TIFF_Orientation as well. The reset must clear only the EXIF side, otherwise
  // the image would lose the orientation it was loaded with.
  p.SetEXIF_Orientation(6);
  // The record takes ownership of the bitmap, so a pointer taken from EXIF_Bitmap() must not be
  // used after ResetEXIF.
  p.SetEXIF_Bitmap(std::make_unique<TIEBitmap>(4, 4, ie24RGB));
  // An XMP-like APP1 first, then two EXIF APP1 markers, a short "Exi" one and
  // an APP2.
  TIEMarkerList* m = p.JPEG_MarkerList();
  const char xmp[] = "http://ns";
  // sizeof counts the zeros inside and the closing one, so the payload is 10 bytes: "Exif", two
  // zeros, three letters and a zero. strlen would stop after 4.
  const char exif1[] = "Exif\0\0one";
  const char exif2[] = "Exif\0\0two";
  m->AddMarker(0xE1, xmp, sizeof(xmp));
  m->AddMarker(0xE1, "Exi", 3);
  m->AddMarker(0xE1, exif1, sizeof(exif1));
  // The same payload under another marker type shows that type and content must both match before
  // a marker is dropped.
  m->AddMarker(0xE2, exif1, sizeof(exif1));
  m->AddMarker(0xE1, exif2, sizeof(exif2));

  p.ResetEXIF();
  EXPECT_TRUE(p.EXIF_Tags().empty());
  EXPECT_FALSE(p.EXIF_HasEXIFData());
  EXPECT_EQ(p.EXIF_BrightnessValue(), -1000.0);
  EXPECT_EQ(p.EXIF_ExposureBiasValue(), -1000.0);
  EXPECT_EQ(p.EXIF_MaxApertureValue(), -1000.0);
  EXPECT_EQ(p.EXIF_Make(), "");
  EXPECT_EQ(p.EXIF_GPSLatitudeDegrees(), 0.0);
  EXPECT_EQ(p.EXIF_WhitePoint(1), -1.0);
  EXPECT_EQ(p.EXIF_Orientation(), 0);
  EXPECT_EQ(p.TIFF_Orientation(), 6);  // stored directly, without the mirror
  EXPECT_EQ(p.EXIF_Bitmap(), nullptr);
  // Five markers went in and one is removed. ASSERT protects the reads up to index 3 below.
  ASSERT_EQ(m->Count(), 4);
  EXPECT_EQ(m->GetMarkerLength(0), sizeof(xmp));
  EXPECT_EQ(m->GetMarkerLength(1), 3);
  // The first EXIF marker stood at index 2. With it gone the APP2 marker moves up from 3 to 2, and
  // the others keep their order.
  EXPECT_EQ(m->GetMarkerType(2), 0xE2);
  // Adding 6 skips "Exif" and its two zeros. The text "two" proves that the first EXIF marker was
  // dropped and the second kept.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m->GetMarkerData(3)) + 6), "two");
}

TEST(ParamsEXIF, EXIFHeaderNeedsTheTerminatedWordWithinTheLength) {
  EXPECT_TRUE(IEIsEXIFHeader("Exif\0\0", 6));
  // The literal occupies 5 bytes with its terminator, so the first zero is enough; the second one
  // that usually follows is not required.
  EXPECT_TRUE(IEIsEXIFHeader("Exif", 5));
  EXPECT_FALSE(IEIsEXIFHeader("Exif", 4));  // the zero lies outside the payload
  // The fifth byte is a letter here, so the word is not terminated although the length would do.
  EXPECT_FALSE(IEIsEXIFHeader("Exifx", 6));
  EXPECT_FALSE(IEIsEXIFHeader("exif", 5));
  // A null pointer is answered with false, whatever length comes with it.
  EXPECT_FALSE(IEIsEXIFHeader(nullptr, 10));
}

TEST(ParamsEXIF, CopyEXIFGoesThroughTheMirroringSetters) {
  TIOParamsVals src, dst;
  src.SetTIFF_ImageDescription("from the TIFF tag");
  src.SetEXIF_ImageDescription("from the EXIF block");
  src.SetEXIF_GPSDestLongitudeRef("E");
  src.SetEXIF_XResolution(72.5);
  src.SetEXIF_Orientation(3);
  src.SetEXIF_Flash(1);
  src.SetEXIF_ISOSpeedRatings(0, 100);
  src.SetEXIF_Bitmap(std::make_unique<TIEBitmap>(8, 6, ie24RGB));
  // The source never sets this field. Copying its unset -1 through the setter has to take 0x829D
  // off the destination's list, which then holds only the flash tag.
  dst.SetEXIF_FNumber(2.0);

  IECopyEXIF(&src, &dst, false);
  EXPECT_EQ(dst.EXIF_ImageDescription(), "from the EXIF block");
  EXPECT_EQ(dst.EXIF_GPSDestLongitudeRef(), "E");
  // DpiX is a whole number and takes 72, while the EXIF field keeps 72.5. The value arrived here
  // by mirroring, as DpiX itself is no EXIF field.
  EXPECT_EQ(dst.DpiX(), 72);
  EXPECT_EQ(dst.EXIF_XResolution(), 72.5);
  EXPECT_EQ(dst.TIFF_Orientation(), 3);
  EXPECT_EQ(dst.EXIF_ISOSpeedRatings(0), 100);
  EXPECT_EQ(dst.EXIF_Tags(), std::vector<int32_t>{0x9209});
  // The third argument decides about the bitmap: false leaves it out and true copies it.
  EXPECT_EQ(dst.EXIF_Bitmap(), nullptr);

  IECopyEXIF(&src, &dst, true);
  ASSERT_NE(dst.EXIF_Bitmap(), nullptr);
  // The copy is a bitmap of its own, because each record owns and frees the one it holds.
  EXPECT_NE(dst.EXIF_Bitmap(), src.EXIF_Bitmap());
  EXPECT_EQ(dst.EXIF_Bitmap()->Width(), 8);
  EXPECT_EQ(dst.EXIF_Bitmap()->Height(), 6);
}
