// The open dialog's rules that need no window: the filter from the
// registry, the entry of an extension, typed names, the info texts and the
// full-size window.
#include <gtest/gtest.h>

#include <memory>

#include "imaging/dialogs/dialogwords.h"
#include "imaging/dialogs/opendialogtexts.h"
#include "imaging/io/formatregistry.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/iounit.h"
#include "imaging/model/messages.h"
#include "platform/core/sysutils.h"

namespace ie {
namespace {

// A registry of a few formats for the span of one test.
class SmallRegistry : public ::testing::Test {
 protected:
  // Registration order matters: the common entry expects *.tif before *.jpg, the order of these
  // Add calls, while the JPEG entry must still come first among the formats. Emptying the registry
  // beforehand leaves only these five to reach the filter.
  void SetUp() override {
    IEFillDialogWords();
    IEFreeFileFormats();
    Add(ioTIFF, "TIFF Bitmap", "TIF;TIFF", true, false, true);
    Add(ioPNG, "Portable Network Graphics", "PNG", false, true, true);  // writes only
    Add(ioJPEG, "JPEG Bitmap", "JPG;JPEG;JPE", true, true, true);
    Add(ioBMP, "No extensions", "", true, true, true);
    Add(ioPSD, "Plug", "XYZ", true, false, false);  // a plug-in: not in the common list
  }
  void TearDown() override {
    // The registry outlives the fixture, so the standard formats are built again for tests that
    // run later in the same process.
    IEFreeFileFormats();
    IEBuildFileFormats();
  }
  // The handlers do nothing because the filter depends only on whether one is set. Ownership of
  // the entry moves to the registry.
  static void Add(int32_t type, const char* name, const char* exts, bool reads, bool writes, bool internal) {
    auto e = std::make_unique<TIEFileFormatInfo>();
    e->FileType = type;
    e->FullName = name;
    e->Extensions = exts;
    e->InternalFormat = internal;
    if (reads) e->ReadFunction = [](TStream*, TIEBitmap*, TIOParamsVals&, TProgressRec&, bool) {};
    if (writes) e->WriteFunction = [](TStream*, TIEBitmap*, TIOParamsVals&, TProgressRec&) {};
    IEAddFileFormat(std::move(e));
  }
};

// Each entry is a description and a pattern separated by a bar, and entries count from 1: common
// 1, all files 2, JPEG 3, TIFF 4, Plug 5, AVI 6, Mpeg 7, WMV 8, Raw 9. The indexes expected
// further down rest on this order. PNG is absent for want of a reader, and the BMP type for want
// of extensions.
constexpr const char* kOpenFilter =
    "Common Graphic Files (*.tif;*.jpg;*.avi;*.mpg;*.wmv;*.raw)|*.tif;*.jpg;*.avi;*.mpg;*.wmv;*.raw"
    "|All Files (*.*)|*.*"
    "|JPEG Bitmap (*.jpg;*.jpeg;*.jpe)|*.jpg;*.jpeg;*.jpe"
    "|TIFF Bitmap (*.tif;*.tiff)|*.tif;*.tiff"
    "|Plug (*.xyz)|*.xyz"
    "|Video for Windows (*.avi)|*.avi"
    "|Mpeg (*.mpeg;*.mpg)|*.mpeg;*.mpg"
    "|Windows Media Video (*.wmv)|*.wmv"
    "|Raw (*.raw)|*.raw";

TEST_F(SmallRegistry, FilterListsTheRegistryJpegFirst) {
  EXPECT_EQ(IEBuildStrFilter(false, true, "Raw (*.raw)|*.raw", msEnglish), kOpenFilter);
  // The save filter has neither the common nor the all-files entry, needs a writer for each
  // registered format, and keeps only AVI of the video entries.
  EXPECT_EQ(IEBuildStrFilter(true, true, "Raw (*.raw)|*.raw", msEnglish),
            "JPEG Bitmap (*.jpg;*.jpeg;*.jpe)|*.jpg;*.jpeg;*.jpe"
            "|Portable Network Graphics (*.png)|*.png"
            "|Video for Windows (*.avi)|*.avi"
            "|Raw (*.raw)|*.raw");
  // With the second argument false the video entries go, from the common list as well.
  EXPECT_EQ(IEBuildStrFilter(false, false, "", msEnglish),
            "Common Graphic Files (*.tif;*.jpg)|*.tif;*.jpg|All Files (*.*)|*.*"
            "|JPEG Bitmap (*.jpg;*.jpeg;*.jpe)|*.jpg;*.jpeg;*.jpe|TIFF Bitmap (*.tif;*.tiff)|*.tif;*.tiff"
            "|Plug (*.xyz)|*.xyz");
}

TEST_F(SmallRegistry, EntryOfAnExtensionOrType) {
  struct Case {
    const char* ext;
    bool open;
    int32_t index;
  } const cases[] = {
      {".JPG", true, 3},   // third occurrence: the JPEG entry
      {".jpeg", true, 3},  // not in the common list: first occurrence
      {".tif", true, 4},   {".tiff", true, 4}, {".xyz", true, 5}, {".avi", true, 6},
      {".mpg", true, 7},   {".raw", true, 9},  {".bmp", true, 1}, {"", true, 1},
  };
  // In the open filter ".jpg" stands in the common description, in the common pattern and then in
  // entry 3, so the third hit is the specific one. The match ignores case, and an extension found
  // nowhere, or an empty one, falls back to entry 1.
  for (const Case& c : cases) EXPECT_EQ(IEFilterIndexOfExt(kOpenFilter, c.ext, c.open), c.index) << c.ext;
  const std::string save = IEBuildStrFilter(true, true, "", msEnglish);
  // A save filter has no common entry to skip, so the first hit counts: JPEG is 1, PNG 2 and AVI
  // 3.
  EXPECT_EQ(IEFilterIndexOfExt(save, ".avi", false), 3);
  EXPECT_EQ(IEFilterIndexOfExt(save, ".JPG", false), 1);
  EXPECT_EQ(IEFilterIndexOfType(kOpenFilter, ioTIFF, true), 4);
  // A type without extensions gives 0, unlike an unknown extension, which gives 1.
  EXPECT_EQ(IEFilterIndexOfType(kOpenFilter, ioBMP, true), 0);  // no extension
  EXPECT_EQ(IEFilterPattern(kOpenFilter, 3), "*.jpg;*.jpeg;*.jpe");
  // The filter has nine entries; an index past the end gives an empty pattern.
  EXPECT_EQ(IEFilterPattern(kOpenFilter, 10), "");
}

TEST(OpenDialogNames, TypedNames) {
  struct Case {
    const char* typed;
    std::vector<std::string> names;
    const char* first;
  } const cases[] = {
      {"photo.jpg", {"photo.jpg"}, ""},
      {"  photo one.jpg ", {"photo one.jpg"}, ""},
      {"\"a.jpg\" \"b c.png\"", {"a.jpg", "b c.png"}, "a.jpg"},
      {"\"a.jpg\"\"b.png\"", {"a.jpg", "b.png"}, "a.jpgb.png"},  // no blank: one name for the preview
      {"\"open.jpg", {"open.jpg"}, "open.jpg"},
      {"", {}, ""},
  };
  for (const Case& c : cases) {
    // Blanks are trimmed around an unquoted name but kept inside it, and an unclosed quote runs to
    // the end of the text. The second function gives a name only when the text is quoted.
    EXPECT_EQ(IESplitTypedNames(c.typed), c.names) << c.typed;
    EXPECT_EQ(IEFirstQuotedName(c.typed), c.first) << c.typed;
  }
  // Only relative names take the folder; a leading slash or a drive letter marks a name as
  // complete.
  EXPECT_EQ(IEPrefixFolder("/photos", {"a.jpg", "/x/b.jpg", "C:\\c.jpg"}),
            (std::vector<std::string>{"/photos/a.jpg", "/x/b.jpg", "C:\\c.jpg"}));
  EXPECT_EQ(IEPrefixFolder("/photos/", {"a.jpg"}), std::vector<std::string>{"/photos/a.jpg"});
}

TEST(OpenDialogInfo, LabelTexts) {
  IEFillDialogWords();
  struct Case {
    int32_t w, h, spp, bps, frames;
    int64_t fileSize;
    const char* l1;
    const char* l2;
    const char* info2;
  } const cases[] = {
      {640, 480, 3, 8, 1, 1000, "640 x 480 pixel", "16,777,216 Colors (24 bit)", "File: 1,000 bytes   Mem: 900 KB"},
      {8, 6, 3, 8, 4, 1268, "8 x 6 pixel   4 frames", "16,777,216 Colors (24 bit)",
       "File: 1 KB   Mem: 144 bytes"},
      {100, 10, 4, 8, 1, 0, "100 x 10 pixel", "16,777,216 Colors (32 bit)", "File: 0 bytes   Mem: 2 KB"},
      {100, 10, 3, 16, 1, 0, "100 x 10 pixel", "48 bit Colors (48 bit)", "File: 0 bytes   Mem: 2 KB"},
      {33, 2, 1, 1, 1, 0, "33 x 2 pixel", "2 Colors (1 bit)", "File: 0 bytes   Mem: 16 bytes"},
      {10, 10, 1, 8, 1, 0, "10 x 10 pixel", "256 Colors (8 bit)", "File: 0 bytes   Mem: 320 bytes"},
      {10, 10, 4, 16, 1, 0, "10 x 10 pixel", "64 bit Colors (64 bit)", "File: 0 bytes   Mem: 320 bytes"},
      // Sizes beyond 32 bits.
      {100000, 100000, 3, 8, 1, 5000000000, "100000 x 100000 pixel", "16,777,216 Colors (24 bit)",
       "File: 4,882,812 KB   Mem: 29,296,875 KB"},
      {0, 0, 3, 8, 3, 0, "3 frames", "16,777,216 Colors (24 bit)", "File: 0 bytes   Mem: 0 bytes"},
  };
  // Memory is counted at 24 bits a pixel whatever the depth, except for 1-bit pictures, with rows
  // padded to 4 bytes: 640 x 3 = 1920 bytes by 480 rows is 921,600, or 900 KB. At 33 pixels of 1
  // bit a row takes 8 bytes, so two rows make 16. The frame count does not multiply it, and KB
  // values are cut, not rounded: 1268 bytes show as 1 KB.
  for (const Case& c : cases) {
    TIOParamsVals p;
    p.SetOriginalWidth(c.w);
    p.SetOriginalHeight(c.h);
    p.SetSamplesPerPixel(c.spp);
    p.SetBitsPerSample(c.bps);
    p.SetDpiX(72);
    p.SetDpiY(96);
    const TIEPreviewInfoTexts t = IEPreviewInfoTexts(&p, c.frames, c.fileSize, msEnglish);
    EXPECT_EQ(t.PicLabel1, c.l1);
    EXPECT_EQ(t.PicLabel2, c.l2);
    EXPECT_EQ(t.PicLabel3, "72 x 96 dpi");
    EXPECT_EQ(t.InfoLabel2, c.info2);
  }
  // Without parameters all five texts stay empty, even though a frame count and a file size are
  // passed.
  const TIEPreviewInfoTexts none = IEPreviewInfoTexts(nullptr, 3, 100, msEnglish);
  EXPECT_EQ(none.PicLabel1 + none.PicLabel2 + none.PicLabel3 + none.InfoLabel1 + none.InfoLabel2, "");
}

// In another language the sizes and depths take its words and the
// locale's grouping: "1.000 Byte" in German, not "1.000 bytes".
TEST(OpenDialogInfo, LabelTextsInTheDialogsLanguage) {
  // The source of the words must be registered before the fill, which builds the table from it.
  IERegisterDialogWords(IEFillTranslatedWords);
  IEFillDialogWords();
  const char sep = ThousandSeparator();
  SetThousandSeparator('.');
  TIOParamsVals p;
  p.SetOriginalWidth(640);
  p.SetOriginalHeight(480);
  p.SetSamplesPerPixel(3);
  p.SetBitsPerSample(16);
  const TIEPreviewInfoTexts de = IEPreviewInfoTexts(&p, 1, 1000, msGerman);
  EXPECT_EQ(de.InfoLabel2, "Datei: 1.000 Byte   Speicher: 900 KB");
  EXPECT_EQ(de.PicLabel2, "48 Bit Farben (48 Bit)");
  EXPECT_NE(IEPreviewInfoTexts(&p, 1, 900, msFrench).InfoLabel2.find(": 900 octets"), std::string::npos);
  // English keeps its plural.
  EXPECT_EQ(IEPreviewInfoTexts(&p, 1, 900, msEnglish).InfoLabel2, "File: 900 bytes   Mem: 900 KB");
  // The separator and the word table are shared by the whole process. The checks above are
  // EXPECTs, so a failed one still reaches this restoring.
  SetThousandSeparator(sep);
  IERegisterDialogWords(nullptr);
  IEFillDialogWords();
}

TEST(OpenDialogInfo, FullSizeWindowSide) {
  // The side is at least 100 and follows the picture while that is smaller than the screen. From
  // the screen's size on it drops to 80 per cent of the screen, cut to a whole number: 1024 gives
  // 819, though 1023 stays 1023.
  const int32_t cases[][3] = {{1, 1024, 100},    {50, 1024, 100},   {100, 1024, 100}, {101, 1024, 101},
                              {1023, 1024, 1023}, {1024, 1024, 819}, {5000, 1024, 819}, {5000, 1280, 1024}};
  for (const auto& c : cases) EXPECT_EQ(IEFullSizePreviewSide(c[0], c[1]), c[2]) << c[0] << " on " << c[1];
}

}  // namespace
}  // namespace ie
