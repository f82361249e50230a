// The parameters record by keyword: normalisation, conversions, defaults of
// values that do not convert, and the keywords that reach other fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>

#include "imaging/io/ioparams.h"
#include "imaging/model/strutils.h"
#include "owner_fakes.h"

using namespace ie;

namespace {
// GetProperty answers with this text for a keyword it does not know, so it separates an unknown
// keyword from a known one with an empty value.
const std::string kInvalid = "INVALID PROPERTY";
}

TEST(ParamsKeywords, EveryKeywordNamesAField) {
  TIOParamsVals p;
  const std::vector<std::string> all = IEIOParamsKeywords(false);
  const std::vector<std::string> settable = IEIOParamsKeywords(true);
  // The two counts differ by 9, the number of read-only keywords listed below. Adding a keyword
  // means changing one or both.
  EXPECT_EQ(all.size(), 251u);
  EXPECT_EQ(settable.size(), 242u);
  for (const std::string& k : all) {
    // This one is only a prefix that needs an entry number, as in COLORMAPITEM0, and the record
    // has no palette anyway.
    if (k == "COLORMAPITEM") continue;
    EXPECT_NE(p.GetProperty(k), kInvalid) << k;
  }
  // The read-only keywords are unknown to SetProperty.
  for (const char* ro : {"FILENAME", "FILETYPESTR", "FILETYPE", "COLORMAPCOUNT", "TIFF_COMPRESSIONSTR",
                         "TIFF_IMAGECOUNT", "TIFF_PHOTOMETINTEPRETSTR", "GIF_IMAGECOUNT", "PSD_HASPREMULTIPLIEDALPHA"})
    EXPECT_EQ(std::count(settable.begin(), settable.end(), ro), 0) << ro;
}

TEST(ParamsKeywords, KeywordsAreNormalisedButBlanksCount) {
  TIOParamsVals p;
  p.SetDpiX(150);
  EXPECT_EQ(p.GetProperty("dpix"), "150");
  EXPECT_EQ(p.GetProperty("DPIX"), "150");
  // Tab and line feed are dropped before the lookup, which leaves DPIX. Blanks are not, so the
  // next two spellings are unknown.
  EXPECT_EQ(p.GetProperty("DP\tI\nX"), "150");
  EXPECT_EQ(p.GetProperty(" DPIX"), kInvalid);
  EXPECT_EQ(p.GetProperty("DPIX "), kInvalid);
  EXPECT_EQ(p.GetProperty("NOSUCHKEY"), kInvalid);
  // Control characters leave the value too.
  p.SetProperty("tiff_imagedescription", "line one\r\nline two");
  // Carriage return and line feed vanish without a blank in their place, which joins the two
  // lines.
  EXPECT_EQ(p.TIFF_ImageDescription(), "line oneline two");
}

TEST(ParamsKeywords, ValuesThatDoNotConvertTakeTheKeywordsDefault) {
  struct Case {
    const char* key;
    const char* value;
    const char* expected;
  };
  // The fallback belongs to the keyword and can differ from the value a new record has:
  // JPEG_QUALITY falls to 0 where a new record has 80, SAMPLESPERPIXEL to 8 where it has 3, and
  // EXIF_EXPOSURETIME to 0 where unset is -1.
  const Case cases[] = {
      {"JPEG_QUALITY", "abc", "0"},          {"WIDTH", "abc", "1"},
      {"SAMPLESPERPIXEL", "", "8"},          {"BMPRAW_ROWALIGN", "x", "8"},
      {"TIFF_GETTILE", "x", "-1"},           {"PS_PAPERHEIGHT", "x", "842"},
      {"HDP_IMAGEQUALITY", "x", "0.9"},      {"EXIF_FNUMBER", "x", "-1"},
      {"EXIF_BRIGHTNESSVALUE", "x", "-1000"}, {"EXIF_EXPOSUREMODE", "x", "-1"},
      {"EXIF_EXPOSURETIME", "x", "0"},
  };
  for (const Case& c : cases) {
    // A new record for each case keeps an earlier write from passing for the default.
    TIOParamsVals p;
    p.SetProperty(c.key, c.value);
    EXPECT_EQ(p.GetProperty(c.key), c.expected) << c.key;
  }
  // The tagged field lists its tag even for the default it fell back to.
  TIOParamsVals p;
  p.SetProperty("EXIF_EXPOSURETIME", "none");
  // The fallback 0 is not the unset value -1, so the setter treats it as a real exposure time and
  // lists the code.
  EXPECT_EQ(p.EXIF_Tags(), std::vector<int32_t>{0x829A});
  // A non-number resolution gives 1 through the property.
  p.SetProperty("DPIX", "many");
  // The fallback passes through the property setter, so the EXIF resolution receives the 1 too.
  EXPECT_EQ(p.DpiX(), 1);
  EXPECT_EQ(p.EXIF_XResolution(), 1.0);
}

TEST(ParamsKeywords, ConversionsByType) {
  TIOParamsVals p;
  p.SetProperty("TIFF_COMPRESSION", "261");  // low 8 bits: 5
  EXPECT_EQ(p.TIFF_Compression(), ioTIFF_LZW);
  EXPECT_EQ(p.GetProperty("TIFF_COMPRESSIONSTR"), "LZW");
  // Decimal comma and decimal point are both understood on reading.
  for (const char* v : {"0,5", "0.5"}) {
    p.SetProperty("J2000_RATE", v);
    EXPECT_EQ(p.J2000_Rate(), 0.5) << v;
  }
  IESetDecimalSeparator(',');
  // Output keeps the point even while the decimal separator is a comma, so written values do not
  // depend on that setting.
  EXPECT_EQ(p.GetProperty("J2000_RATE"), "0.5");
  // Set back at once, so that the checks after this one do not run with the comma.
  IESetDecimalSeparator('.');
  for (const char* v : {"true", "TRUE", "t", "1"}) {
    // The opposite value is written first, so a true left from the previous round cannot make this
    // one pass.
    p.SetProperty("GIF_TRANSPARENT", "0");
    p.SetProperty("GIF_TRANSPARENT", v);
    EXPECT_TRUE(p.GIF_FlagTranspColor()) << v;
  }
  // Text that is not one of the accepted words for true gives false, "yes" and the empty text
  // included.
  for (const char* v : {"yes", "0", ""}) {
    p.SetProperty("GIF_TRANSPARENT", "1");
    p.SetProperty("GIF_TRANSPARENT", v);
    EXPECT_FALSE(p.GIF_FlagTranspColor()) << v;
  }
  p.SetProperty("PNG_BACKGROUND", " 255 , 128 , 0 ");
  // The text runs red, green, blue while TRGB starts with blue. Blanks around the numbers are
  // ignored.
  EXPECT_EQ(p.PNG_Background(), (TRGB{0, 128, 255}));
  EXPECT_EQ(p.GetProperty("PNG_BACKGROUND"), "255,128,0");
  p.SetProperty("PNG_BACKGROUND", "junk");
  EXPECT_EQ(p.PNG_Background(), (TRGB{0, 0, 0}));
  p.SetProperty("EXIF_XPTITLE", "Fünf");
  // The bytes of "ü" are negative where char is signed, so the removal of control characters must
  // not take them for codes below 32.
  EXPECT_EQ(p.GetProperty("EXIF_XPTITLE"), "Fünf");
}

TEST(ParamsKeywords, TgaDateUsesTheLocaleShortDateAndKeepsBadText) {
  TIOParamsVals p;
  p.SetTGA_Date(45000.0);  // 2023-03-15
  // The text depends on the locale, so it is not compared with a literal but written back and read
  // again.
  const std::string text = p.GetProperty("TGA_DATE");
  EXPECT_FALSE(text.empty());
  // Moving the date away first makes sure that the 45000 found below was read from the text.
  p.SetTGA_Date(1.0);
  p.SetProperty("TGA_DATE", text);
  EXPECT_EQ(p.TGA_Date(), 45000.0);
  p.SetProperty("TGA_DATE", "not a date");
  // Text that is no date leaves the field alone, unlike the numeric keywords, which fall back to a
  // default.
  EXPECT_EQ(p.TGA_Date(), 45000.0);
}

TEST(ParamsKeywords, WritesReachTheMirroredFields) {
  TIOParamsVals p;
  // One write reaches all six index fields, so a format's own index cannot be set by keyword
  // without moving the rest.
  p.SetProperty("IMAGEINDEX", "2");
  for (const char* k :
       {"IMAGEINDEX", "TIFF_IMAGEINDEX", "DCX_IMAGEINDEX", "GIF_IMAGEINDEX", "ICO_IMAGEINDEX", "CUR_IMAGEINDEX"})
    EXPECT_EQ(p.GetProperty(k), "2") << k;
  p.SetProperty("EXIF_ORIENTATION", "6");
  EXPECT_EQ(p.TIFF_Orientation(), 6);
  p.SetProperty("EXIF_XRESOLUTION", "72.5");
  // The whole number goes to DpiX and the fraction stays in the EXIF field.
  EXPECT_EQ(p.DpiX(), 72);
  EXPECT_EQ(p.EXIF_XResolution(), 72.5);
  // Stored directly: no tag listed.
  p.SetProperty("EXIF_EXPOSUREMODE", "1");
  p.SetProperty("EXIF_GPSALTITUDE", "12.25");
  EXPECT_EQ(p.EXIF_ExposureMode(), 1);
  EXPECT_EQ(p.EXIF_GPSAltitude(), 12.25);
  // Neither field is among the tagged ones, so the list stays empty although both hold values.
  EXPECT_TRUE(p.EXIF_Tags().empty());
  // The digit at the end of the keyword is the array index, here element 1.
  p.SetProperty("EXIF_ISOSPEEDRATINGS1", "400");
  EXPECT_EQ(p.EXIF_ISOSpeedRatings(1), 400);
  p.SetProperty("EXIF_YCBCRCOEFFICIENTS2", "0,114");
  EXPECT_EQ(p.GetProperty("EXIF_YCBCRCOEFFICIENTS2"), "0.114");
  p.SetProperty("JPEG_GETEXIFTHUMBNAIL", "1");
  // The keyword of the JPEG option also turns on the general thumbnail flag.
  EXPECT_TRUE(p.GetThumbnail());
  // Read-only keywords change nothing.
  p.SetFileName("/tmp/old.png");
  p.SetProperty("FILENAME", "/tmp/new.png");
  EXPECT_EQ(p.GetProperty("FILENAME"), "/tmp/old.png");
}

// A GPS value of 0 set by keyword is a value given (a place on the
// equator), as one set through its property is: its tag is marked, so that
// a save writes it beside its reference.
TEST(ParamsKeywords, GPSValuesOfZeroAreGiven) {
  TIOParamsVals p;
  p.SetProperty("EXIF_GPSLATITUDEREF", "N");
  p.SetProperty("EXIF_GPSLATITUDEDEGREES", "0");
  p.SetProperty("EXIF_GPSALTITUDE", "0");
  p.SetProperty("EXIF_GPSDESTBEARING", "0");
  // Each bit stands at its GPS tag number: 1 latitude reference, 2 latitude, 6 altitude, 24
  // destination bearing. The bits are needed because an unset GPS number reads 0 as well.
  EXPECT_EQ(p.EXIF_GPSTags(), (1u << 1) | (1u << 2) | (1u << 6) | (1u << 24));
}

TEST(ParamsKeywords, PaletteEntriesAndOwnerAreCheckedBeforeUse) {
  TIOParamsVals p;
  EXPECT_EQ(p.GetProperty("COLORMAPITEM0"), kInvalid);
  p.SetProperty("COLORMAPITEM0", "1,2,3");  // no palette: nothing happens
  const TRGB pal[2] = {{10, 20, 30}, {40, 50, 60}};
  p.SetColorMap(pal, 2);
  EXPECT_EQ(p.GetProperty("COLORMAPCOUNT"), "2");
  // The entry was given as blue 40, green 50, red 60 and is read back with red first.
  EXPECT_EQ(p.GetProperty("colormapitem1"), "60,50,40");
  p.SetProperty("COLORMAPITEM1", "1,2,3");
  EXPECT_EQ(p.ColorMap()[1], (TRGB{3, 2, 1}));
  // Two entries make 0 and 1 the valid numbers. 2 and -1 are refused on reading, and the write to
  // entry 2 below must not enlarge the palette.
  EXPECT_EQ(p.GetProperty("COLORMAPITEM2"), kInvalid);
  EXPECT_EQ(p.GetProperty("COLORMAPITEM-1"), kInvalid);
  p.SetProperty("COLORMAPITEM2", "9,9,9");
  EXPECT_EQ(p.ColorMapCount(), 2);
  // Without an owner "ABORTING" reads false and ignores writes.
  EXPECT_EQ(p.GetProperty("ABORTING"), "0");
  p.SetProperty("ABORTING", "1");
  EXPECT_EQ(p.GetProperty("ABORTING"), "0");
  // Out-of-range enumeration values get a word all the same.
  p.SetProperty("TIFF_PHOTOMETINTEPRET", "200");
  // 200 fits the low byte and is stored as it is, so the lookup of the word has to cope with
  // values that have no name.
  EXPECT_EQ(p.GetProperty("TIFF_PHOTOMETINTEPRETSTR"), "UNKNOWN");
  p.SetProperty("TIFF_PHOTOMETINTEPRET", "5");
  EXPECT_EQ(p.GetProperty("TIFF_PHOTOMETINTEPRETSTR"), "CMYK");
}
