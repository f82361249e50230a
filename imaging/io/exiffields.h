// The EXIF and GPS value fields of the I/O parameters record, in declaration
// order: one row per field with its type, its unset value (what ResetEXIF
// gives) and, for the 24 tagged fields, the EXIF tag code that the field's
// write accessor keeps in EXIF_Tags.
//
// The rows take part in the record's one field table (ioparamfields.h); the
// row macros are explained there. The GPS setters also mark their GPS tag in
// EXIF_GPSTags (the tag of each field in IE_IOPARAMS_GPS_TAGS below), so a
// save writes the GPS tags that were read or set and no other. The arrays (white point, chromaticities,
// YCbCr coefficients, reference black and white, ISO speed ratings), the tag
// list, the thumbnail and the maker note are declared in the record itself.
#pragma once

// clang-format off
#define IE_IOPARAMS_EXIF_FIELDS(F, C, R, T) \
  F(iopfEXIF, bool, EXIF_HasEXIFData, false, 0) \
  C(iopfEXIF, int32_t, EXIF_Orientation, 0, 0) \
  F(iopfEXIF, AnsiString, EXIF_ImageDescription, "", 0) \
  F(iopfEXIF, AnsiString, EXIF_Make, "", 0) \
  F(iopfEXIF, AnsiString, EXIF_Model, "", 0) \
  C(iopfEXIF, double, EXIF_XResolution, 0.0, 0) \
  C(iopfEXIF, double, EXIF_YResolution, 0.0, 0) \
  F(iopfEXIF, int32_t, EXIF_ResolutionUnit, 0, 0) \
  F(iopfEXIF, AnsiString, EXIF_Software, "", 0) \
  F(iopfEXIF, AnsiString, EXIF_Artist, "", 0) \
  F(iopfEXIF, AnsiString, EXIF_DateTime, "", 0) \
  F(iopfEXIF, int32_t, EXIF_YCbCrPositioning, -1, 0) \
  F(iopfEXIF, AnsiString, EXIF_Copyright, "", 0) \
  T(iopfEXIF, double, EXIF_ExposureTime, -1.0, 0, 0x829A) \
  T(iopfEXIF, double, EXIF_FNumber, -1.0, 0, 0x829D) \
  T(iopfEXIF, int32_t, EXIF_ExposureProgram, -1, 0, 0x8822) \
  F(iopfEXIF, AnsiString, EXIF_ExifVersion, "", 0) \
  F(iopfEXIF, AnsiString, EXIF_DateTimeOriginal, "", 0) \
  F(iopfEXIF, AnsiString, EXIF_DateTimeDigitized, "", 0) \
  T(iopfEXIF, double, EXIF_CompressedBitsPerPixel, 0.0, 0, 0x9102) \
  T(iopfEXIF, double, EXIF_ShutterSpeedValue, -1.0, 0, 0x9201) \
  T(iopfEXIF, double, EXIF_ApertureValue, -1.0, 0, 0x9202) \
  T(iopfEXIF, double, EXIF_BrightnessValue, -1000.0, 0, 0x9203) \
  T(iopfEXIF, double, EXIF_ExposureBiasValue, -1000.0, 0, 0x9204) \
  T(iopfEXIF, double, EXIF_MaxApertureValue, -1000.0, 0, 0x9205) \
  T(iopfEXIF, double, EXIF_SubjectDistance, -1.0, 0, 0x9206) \
  T(iopfEXIF, int32_t, EXIF_MeteringMode, -1, 0, 0x9207) \
  T(iopfEXIF, int32_t, EXIF_LightSource, -1, 0, 0x9208) \
  T(iopfEXIF, int32_t, EXIF_Flash, -1, 0, 0x9209) \
  T(iopfEXIF, double, EXIF_FocalLength, -1.0, 0, 0x920A) \
  F(iopfEXIF, AnsiString, EXIF_SubsecTime, "", 0) \
  F(iopfEXIF, AnsiString, EXIF_SubsecTimeOriginal, "", 0) \
  F(iopfEXIF, AnsiString, EXIF_SubsecTimeDigitized, "", 0) \
  F(iopfEXIF, AnsiString, EXIF_FlashPixVersion, "", 0) \
  T(iopfEXIF, int32_t, EXIF_ColorSpace, -1, 0, 0xA001) \
  T(iopfEXIF, int32_t, EXIF_ExifImageWidth, 0, 0, 0xA002) \
  T(iopfEXIF, int32_t, EXIF_ExifImageHeight, 0, 0, 0xA003) \
  F(iopfEXIF, AnsiString, EXIF_RelatedSoundFile, "", 0) \
  T(iopfEXIF, double, EXIF_FocalPlaneXResolution, -1.0, 0, 0xA20E) \
  T(iopfEXIF, double, EXIF_FocalPlaneYResolution, -1.0, 0, 0xA20F) \
  T(iopfEXIF, int32_t, EXIF_FocalPlaneResolutionUnit, -1, 0, 0xA210) \
  T(iopfEXIF, double, EXIF_ExposureIndex, -1.0, 0, 0xA215) \
  T(iopfEXIF, int32_t, EXIF_SensingMethod, -1, 0, 0xA217) \
  T(iopfEXIF, int32_t, EXIF_FileSource, -1, 0, 0xA300) \
  T(iopfEXIF, int32_t, EXIF_SceneType, -1, 0, 0xA301) \
  F(iopfEXIF, WideString, EXIF_UserComment, "", iofWide) \
  F(iopfEXIF, AnsiString, EXIF_UserCommentCode, "", 0) \
  F(iopfEXIF, int32_t, EXIF_XPRating, -1, 0) \
  F(iopfEXIF, WideString, EXIF_XPTitle, "", iofWide) \
  F(iopfEXIF, WideString, EXIF_XPComment, "", iofWide) \
  F(iopfEXIF, WideString, EXIF_XPAuthor, "", iofWide) \
  F(iopfEXIF, WideString, EXIF_XPKeywords, "", iofWide) \
  F(iopfEXIF, WideString, EXIF_XPSubject, "", iofWide) \
  F(iopfEXIF, int32_t, EXIF_ExposureMode, -1, 0) \
  F(iopfEXIF, int32_t, EXIF_WhiteBalance, -1, 0) \
  F(iopfEXIF, double, EXIF_DigitalZoomRatio, -1.0, 0) \
  F(iopfEXIF, int32_t, EXIF_FocalLengthIn35mmFilm, -1, 0) \
  F(iopfEXIF, int32_t, EXIF_SceneCaptureType, -1, 0) \
  F(iopfEXIF, int32_t, EXIF_GainControl, -1, 0) \
  F(iopfEXIF, int32_t, EXIF_Contrast, -1, 0) \
  F(iopfEXIF, int32_t, EXIF_Saturation, -1, 0) \
  F(iopfEXIF, int32_t, EXIF_Sharpness, -1, 0) \
  F(iopfEXIF, int32_t, EXIF_SubjectDistanceRange, -1, 0) \
  F(iopfEXIF, AnsiString, EXIF_ImageUniqueID, "", 0) \
  C(iopfEXIF, AnsiString, EXIF_GPSVersionID, "", 0) \
  C(iopfEXIF, AnsiString, EXIF_GPSLatitudeRef, "", 0) \
  C(iopfEXIF, double, EXIF_GPSLatitudeDegrees, 0.0, 0) \
  C(iopfEXIF, double, EXIF_GPSLatitudeMinutes, 0.0, 0) \
  C(iopfEXIF, double, EXIF_GPSLatitudeSeconds, 0.0, 0) \
  C(iopfEXIF, AnsiString, EXIF_GPSLongitudeRef, "", 0) \
  C(iopfEXIF, double, EXIF_GPSLongitudeDegrees, 0.0, 0) \
  C(iopfEXIF, double, EXIF_GPSLongitudeMinutes, 0.0, 0) \
  C(iopfEXIF, double, EXIF_GPSLongitudeSeconds, 0.0, 0) \
  C(iopfEXIF, AnsiString, EXIF_GPSAltitudeRef, "", 0) \
  C(iopfEXIF, double, EXIF_GPSAltitude, 0.0, 0) \
  C(iopfEXIF, double, EXIF_GPSTimeStampHour, 0.0, 0) \
  C(iopfEXIF, double, EXIF_GPSTimeStampMinute, 0.0, 0) \
  C(iopfEXIF, double, EXIF_GPSTimeStampSecond, 0.0, 0) \
  C(iopfEXIF, AnsiString, EXIF_GPSSatellites, "", 0) \
  C(iopfEXIF, AnsiString, EXIF_GPSStatus, "", 0) \
  C(iopfEXIF, AnsiString, EXIF_GPSMeasureMode, "", 0) \
  C(iopfEXIF, double, EXIF_GPSDOP, 0.0, 0) \
  C(iopfEXIF, AnsiString, EXIF_GPSSpeedRef, "", 0) \
  C(iopfEXIF, double, EXIF_GPSSpeed, 0.0, 0) \
  C(iopfEXIF, AnsiString, EXIF_GPSTrackRef, "", 0) \
  C(iopfEXIF, double, EXIF_GPSTrack, 0.0, 0) \
  C(iopfEXIF, AnsiString, EXIF_GPSImgDirectionRef, "", 0) \
  C(iopfEXIF, double, EXIF_GPSImgDirection, 0.0, 0) \
  C(iopfEXIF, AnsiString, EXIF_GPSMapDatum, "", 0) \
  C(iopfEXIF, AnsiString, EXIF_GPSDestLatitudeRef, "", 0) \
  C(iopfEXIF, double, EXIF_GPSDestLatitudeDegrees, 0.0, 0) \
  C(iopfEXIF, double, EXIF_GPSDestLatitudeMinutes, 0.0, 0) \
  C(iopfEXIF, double, EXIF_GPSDestLatitudeSeconds, 0.0, 0) \
  C(iopfEXIF, AnsiString, EXIF_GPSDestLongitudeRef, "", 0) \
  C(iopfEXIF, double, EXIF_GPSDestLongitudeDegrees, 0.0, 0) \
  C(iopfEXIF, double, EXIF_GPSDestLongitudeMinutes, 0.0, 0) \
  C(iopfEXIF, double, EXIF_GPSDestLongitudeSeconds, 0.0, 0) \
  C(iopfEXIF, AnsiString, EXIF_GPSDestBearingRef, "", 0) \
  C(iopfEXIF, double, EXIF_GPSDestBearing, 0.0, 0) \
  C(iopfEXIF, AnsiString, EXIF_GPSDestDistanceRef, "", 0) \
  C(iopfEXIF, double, EXIF_GPSDestDistance, 0.0, 0) \
  C(iopfEXIF, AnsiString, EXIF_GPSDateStamp, "", 0)
// The GPS tag of each GPS field (degrees, minutes and seconds share one
// tag, and so do the time stamp's hour, minute and second).
#define IE_IOPARAMS_GPS_TAGS(X) \
  X(EXIF_GPSVersionID, 0) X(EXIF_GPSLatitudeRef, 1) X(EXIF_GPSLatitudeDegrees, 2) \
  X(EXIF_GPSLatitudeMinutes, 2) X(EXIF_GPSLatitudeSeconds, 2) X(EXIF_GPSLongitudeRef, 3) \
  X(EXIF_GPSLongitudeDegrees, 4) X(EXIF_GPSLongitudeMinutes, 4) X(EXIF_GPSLongitudeSeconds, 4) \
  X(EXIF_GPSAltitudeRef, 5) X(EXIF_GPSAltitude, 6) X(EXIF_GPSTimeStampHour, 7) X(EXIF_GPSTimeStampMinute, 7) \
  X(EXIF_GPSTimeStampSecond, 7) X(EXIF_GPSSatellites, 8) X(EXIF_GPSStatus, 9) X(EXIF_GPSMeasureMode, 10) \
  X(EXIF_GPSDOP, 11) X(EXIF_GPSSpeedRef, 12) X(EXIF_GPSSpeed, 13) X(EXIF_GPSTrackRef, 14) X(EXIF_GPSTrack, 15) \
  X(EXIF_GPSImgDirectionRef, 16) X(EXIF_GPSImgDirection, 17) X(EXIF_GPSMapDatum, 18) \
  X(EXIF_GPSDestLatitudeRef, 19) X(EXIF_GPSDestLatitudeDegrees, 20) X(EXIF_GPSDestLatitudeMinutes, 20) \
  X(EXIF_GPSDestLatitudeSeconds, 20) X(EXIF_GPSDestLongitudeRef, 21) X(EXIF_GPSDestLongitudeDegrees, 22) \
  X(EXIF_GPSDestLongitudeMinutes, 22) X(EXIF_GPSDestLongitudeSeconds, 22) X(EXIF_GPSDestBearingRef, 23) \
  X(EXIF_GPSDestBearing, 24) X(EXIF_GPSDestDistanceRef, 25) X(EXIF_GPSDestDistance, 26) X(EXIF_GPSDateStamp, 29)
// clang-format on
