// The rest of the record: format description, thumbnail, resets, the lazily
// created objects.
#include <gtest/gtest.h>

#include <fstream>

#include "imaging/io/formatregistry.h"
#include "imaging/io/ioparams.h"
#include "imaging/model/iebitmap.h"
#include "owner_fakes.h"
#include "platform/core/exceptions.h"
#include "tests/support/externaltools.h"
#include "tests/support/failingreads.h"

using namespace ie;
using namespace iotest;

namespace {

// Registers two formats for one test and removes them afterwards.
struct RegisteredFormats {
  RegisteredFormats() {
    Add(1, "TIFF Bitmap", "tif;TIFF;FAX");
    Add(20, "Camera RAW", "CRW;CR2");
  }
  // The registry outlives the test, so removal sits in the destructor, which also runs when an
  // ASSERT leaves the test early.
  ~RegisteredFormats() {
    IERemoveFileFormat(1);
    IERemoveFileFormat(20);
  }
  // Extensions is one list split at semicolons, and its order matters: the first entry is the one
  // the format description shows. The registry takes ownership of the entry, so e is empty after
  // the move.
  static void Add(int32_t id, const char* name, const char* ext) {
    auto e = std::make_unique<TIEFileFormatInfo>();
    e->FileType = id;
    e->FullName = name;
    e->Extensions = ext;
    IEAddFileFormat(std::move(e));
  }
};

}  // namespace

// The text is the registered name, the first extension in capitals and then the option: "TIFF
// Bitmap", "tif" and LZW give "TIFF Bitmap (TIF) LZW". Each option brings its own leading space,
// which is why an unregistered type yields " CMYK" and not "CMYK".
TEST(ParamsRecord, FileTypeStrNamesTheFormatAndItsOptions) {
  RegisteredFormats formats;
  TIOParamsVals p;
  struct Case {
    int32_t type;
    void (*setup)(TIOParamsVals&);
    const char* text;
  };
  const Case cases[] = {
      {1, [](TIOParamsVals& q) { q.SetTIFF_Compression(ioTIFF_LZW); }, "TIFF Bitmap (TIF) LZW"},
      {1, [](TIOParamsVals& q) { q.SetTIFF_Compression(ioTIFF_DEFLATE); }, "TIFF Bitmap (TIF) Deflate"},
      {1, [](TIOParamsVals& q) { q.SetTIFF_Compression(ioTIFF_UNKNOWN); }, "TIFF Bitmap (TIF)"},
      {20, [](TIOParamsVals& q) { q.SetRAW_Camera("Maker Model X"); }, "Camera RAW (CRW) (Maker Model X)"},
      // Formats not registered here: the option words alone.
      {3, [](TIOParamsVals& q) { q.SetJPEG_ColorSpace(ioJPEG_CMYK); }, " CMYK"},
      {3, [](TIOParamsVals& q) { q.SetJPEG_ColorSpace(ioJPEG_RGB); }, ""},
      {2, [](TIOParamsVals& q) { q.SetGIF_Interlaced(true); }, " Interlaced"},
      {4, [](TIOParamsVals& q) { q.SetPCX_Compression(ioPCX_UNCOMPRESSED); }, " Uncompressed"},
      {4, [](TIOParamsVals& q) { q.SetPCX_Compression(ioPCX_RLE); }, ""},
      {5, [](TIOParamsVals& q) { q.SetBMP_Version(ioBMP_BMOS2V2); }, " OS/2 v.2"},
      {8, [](TIOParamsVals& q) { q.SetPNG_Interlaced(true); }, " Interlaced"},
      {11, [](TIOParamsVals& q) { q.SetTGA_Compressed(false); }, " Uncompressed"},
      {14, [](TIOParamsVals& q) { q.SetJ2000_ColorSpace(ioJ2000_GRAYLEV); }, " Gray level"},
      {12, [](TIOParamsVals&) {}, ""},
      // An option value outside its list adds nothing.
      {5, [](TIOParamsVals& q) { IEIOParamsFieldByName("BMP_Version")->Store(q, int64_t{200}); }, ""},
  };
  // A new record for each case keeps an option set for one format from reaching the next.
  for (const Case& c : cases) {
    TIOParamsVals q;
    q.SetFileType(c.type);
    c.setup(q);
    EXPECT_EQ(q.FileTypeStr(), c.text) << c.type;
  }
}

// The height follows the image's proportions: 320 x 200 brought to a width of 160 gives 200 * 160
// / 320 = 100.
TEST(ParamsRecord, ExifThumbnailIs160WideAndNeedsAnImage) {
  FakeOwner owner;
  owner.Image = std::make_unique<TIEBitmap>(320, 200, ie24RGB);
  owner.Image->Fill(0x0000FF);
  TIOParamsVals p(&owner);
  p.UpdateEXIFThumbnail();
  ASSERT_NE(p.EXIF_Bitmap(), nullptr);
  EXPECT_EQ(p.EXIF_Bitmap()->Width(), 160);
  EXPECT_EQ(p.EXIF_Bitmap()->Height(), 100);
  EXPECT_EQ(owner.Image->Width(), 320);  // the image itself is untouched

  // An empty image, or no owner: no thumbnail (and no stale one).
  owner.Image = std::make_unique<TIEBitmap>();
  // The thumbnail made above is still held here, so the null result shows that a failed update
  // drops the old one.
  p.UpdateEXIFThumbnail();
  EXPECT_EQ(p.EXIF_Bitmap(), nullptr);
  TIOParamsVals orphan;
  // Gives the ownerless record a thumbnail first; without it the null check below would pass even
  // if the update did nothing.
  orphan.SetEXIF_Bitmap(std::make_unique<TIEBitmap>(4, 4, ie24RGB));
  orphan.UpdateEXIFThumbnail();
  EXPECT_EQ(orphan.EXIF_Bitmap(), nullptr);
}

TEST(ParamsRecord, ResetInfoClearsWhatAReaderFoundOnly) {
  TIOParamsVals p;
  p.SetWidth(10);
  p.SetImageCount(4);
  p.SetJPEG_Quality(55);
  p.SetTIFF_DocumentName("doc");
  p.SetTGA_Author("me");
  p.SetXMP_Info("<x/>");
  p.SetEXIF_Flash(1);
  p.GIF_Comments()->Add("c");
  p.IPTC_Info()->AddStringItem(2, 5, "t");
  p.DICOM_Tags()->AddTag(1, 2, "", nullptr, 0);
  // These three calls are made for their side effect: asking for the object creates it, so the
  // reset has something to drop or keep.
  p.ImagingAnnot();
  p.InputICCProfile();
  p.DefaultICCProfile();

  p.ResetInfo();
  EXPECT_EQ(p.Width(), 10);
  EXPECT_EQ(p.ImageCount(), 4);
  EXPECT_EQ(p.JPEG_Quality(), 55);
  EXPECT_EQ(p.TIFF_DocumentName(), "");
  EXPECT_EQ(p.TGA_Author(), "");
  EXPECT_EQ(p.XMP_Info(), "");
  // The cleared state of this field is -1, not 0, so a reset that merely zeroed the fields would
  // fail here.
  EXPECT_EQ(p.EXIF_Flash(), -1);
  EXPECT_TRUE(p.EXIF_Tags().empty());
  // The lists are emptied but can still be reached through their getters, while the annotation and
  // the input profile go away as objects.
  EXPECT_EQ(p.GIF_Comments()->Count(), 0);
  EXPECT_EQ(p.IPTC_Info()->Count(), 0);
  EXPECT_EQ(p.DICOM_Tags()->Count(), 0);
  // Asks through the Has functions because the getters would create the objects again and hide the
  // result.
  EXPECT_FALSE(p.HasImagingAnnot());
  EXPECT_FALSE(p.HasInputICCProfile());
  // The default profile survives the reset, as the size, count and quality do.
  EXPECT_TRUE(p.HasDefaultICCProfile());
}

TEST(ParamsRecord, LazyObjectsAndTheirGaps) {
  TIOParamsVals p;
  TIEImagingAnnot* annot = p.ImagingAnnot();
  EXPECT_EQ(annot->Parent(), &p);
  // A second call returns the same object, so callers may keep the pointer until a reset drops it.
  EXPECT_EQ(p.ImagingAnnot(), annot);
  TIEICC* input = p.InputICCProfile();
  EXPECT_FALSE(input->IsValid());
  EXPECT_EQ(input->RawLength(), 0);
  EXPECT_EQ(p.InputICCProfile(), input);
  // The output profile is created holding the sRGB profile.
  TIEICC* output = p.OutputICCProfile();
  EXPECT_TRUE(output->IsValid());
  EXPECT_EQ(output->Description(), "sRGB built-in");
  EXPECT_EQ(p.OutputICCProfile(), output);
  // After this the record no longer holds the three objects, so the pointers taken above must not
  // be used any more.
  p.SetDefaultParams();
  EXPECT_FALSE(p.HasImagingAnnot() || p.HasInputICCProfile() || p.HasOutputICCProfile());
}

TEST(ParamsRecord, RegistryExtensionsAreTakenFromTheLeft) {
  RegisteredFormats formats;
  EXPECT_EQ(IEFileFormatExtensionCount(1), 3);
  EXPECT_EQ(IEFileFormatExtension(1, 0), "tif");
  EXPECT_EQ(IEFileFormatExtension(1, 2), "FAX");
  // The valid indexes are 0 to 2. One past the end, a negative index and an unknown format all
  // give an empty string instead of an error.
  EXPECT_EQ(IEFileFormatExtension(1, 3), "");
  EXPECT_EQ(IEFileFormatExtension(1, -1), "");
  EXPECT_EQ(IEFileFormatExtension(99, 0), "");
  EXPECT_EQ(IEFileFormatByType(99), nullptr);
}

// A parameters file that cannot be read says which file and why: an empty
// file with the reader's reason, a read that failed with the system's; the
// record as it was. Before, an empty file's error named no file.
TEST(ParamsRecord, AParametersFileThatCannotBeReadIsNamed) {
  testsupport::TempDir dir;
  const std::string empty = (dir.Path() / "empty.par").string(), other = (dir.Path() / "other.par").string();
  std::ofstream(empty).close();
  // The 64 bytes keep this file from failing for being empty, so the error has to come from the
  // read itself.
  std::ofstream(other) << std::string(64, 'x');
  ie::TIOParamsVals p(nullptr);
  // A marker value: it must still be there after each failed load.
  p.SetDpiX(123);
  struct TCase {
    std::string Name, Reason;
    int64_t FailAt;
  } cases[] = {{empty, "ends inside a record", 0}, {other, "Input/output error", 1}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Has to be in place before the load, and ends with each pass so that it does not affect the
    // next file.
    testsupport::TFailingReads eio(c.Name, c.FailAt);
    try {
      p.LoadFromFile(c.Name);
      // Records the failure without leaving the test, so the check of the record below still runs.
      ADD_FAILURE() << "no error";
    } catch (const ie::EReadError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Name), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.Reason), std::string::npos) << e.what();
    }
    EXPECT_EQ(p.DpiX(), 123);
  }
}
