// EXIF injected into a DNG (a TIFF page that detection calls a camera raw
// file), named as a DNG and as a TIFF: the parameters read are the page's,
// an injection with nothing changed leaves every tag as it was, a record
// that holds no EXIF removes no directory, and first-directory texts the
// caller cleared leave the page.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "imaging/formats/raw/raw.h"
#include "imaging/io/iounit.h"
#include "imaging/io/redarazio.h"
#include "platform/core/streams.h"
#include "tests/support/exifbytes.h"
#include "tests/support/exiftoolreadings.h"
#include "tests/support/externaltools.h"

using namespace ie;
namespace fs = std::filesystem;

namespace {
std::string DngBigEndian(uint32_t V) {
  return std::string{char(V >> 24), char(V >> 16), char(V >> 8), char(V)};
}
}  // namespace

class InjectDng : public ::testing::Test {
 protected:
  // A small DNG, made once: an RGB page with the DNG tags, first-directory
  // texts, EXIF and GPS directories.
  static void SetUpTestSuite() {
    if (!testsupport::HasTool("exiftool -ver") || !testsupport::HasTool("convert -version")) return;
    made_ = new testsupport::TempDir;
    const fs::path file = made_->Path() / "camera.dng";
    if (std::system(("convert -size 32x24 gradient:red-blue -depth 8 -compress none 'TIFF:" + file.string() +
                     "' > /dev/null 2>&1 && exiftool -q -overwrite_original -DNGVersion=1.4.0.0 "
                     "-DNGBackwardVersion=1.1.0.0 '-UniqueCameraModel=Salon Cam' -Make=Salon '-Model=Cam 1' "
                     "-Artist=Ann '-Copyright=(c) Ann' -Software=Test '-ModifyDate=2024:05:06 07:08:09' "
                     "-ImageDescription=Desc -XPTitle=Title -ExposureTime=0.01 -FNumber=2.8 -ISO=100 "
                     "'-DateTimeOriginal=2024:05:06 07:08:09' -GPSLatitude=43.5 -GPSLatitudeRef=N "
                     "-GPSLongitude=11.25 -GPSLongitudeRef=E '" +
                     file.string() + "'")
                        .c_str()) == 0)
      made_dng_ = new fs::path(file);
  }
  static void TearDownTestSuite() {
    delete made_dng_;
    delete made_;
    made_dng_ = nullptr;
    made_ = nullptr;
  }
  void SetUp() override {
    if (made_ == nullptr) GTEST_SKIP() << "exiftool and ImageMagick are needed (tools/setup.sh installs them)";
    ASSERT_NE(made_dng_, nullptr) << "the DNG could not be made";
    ASSERT_EQ(testsupport::Capture("exiftool -s -s -s -FileType '" + made_dng_->string() + "'"), "DNG\n");
    dng = dir.Path() / "camera.dng";
    fs::copy_file(*made_dng_, dng);
    IEInitializeRedarAzIO();
  }
  void TearDown() override {
    if (IsSkipped()) return;
    IEFinalizeRedarAzIO();
  }
  static std::map<std::string, std::string> Tags(const fs::path& File) {
    auto t = testsupport::ExiftoolTags(File, {"IFD0", "ExifIFD", "GPS"});
    t.erase("[IFD0] StripOffsets");  // where the page's data lie
    return t;
  }
  testsupport::TempDir dir;
  fs::path dng;
  static testsupport::TempDir* made_;
  static fs::path* made_dng_;
};

testsupport::TempDir* InjectDng::made_ = nullptr;
fs::path* InjectDng::made_dng_ = nullptr;

TEST_F(InjectDng, NothingChangedKeepsEveryTag) {
  for (const char* name : {"copy.dng", "copy.tif"}) {
    SCOPED_TRACE(name);
    const fs::path file = dir.Path() / name;
    fs::copy_file(dng, file, fs::copy_options::overwrite_existing);
    const auto before = Tags(file);
    ASSERT_EQ(before.at("[GPS] GPSLatitude"), "43.5");
    TIEBitmap image;
    auto io = TRedarAzIO::CreateFromBitmap(&image);
    io->ParamsFromFile(file.string());
    EXPECT_NE(io->Params().FileType(), 0);
    EXPECT_EQ(io->Params().EXIF_Artist(), "Ann");
    ASSERT_TRUE(io->InjectTIFFEXIF(file.string(), 0));
    EXPECT_EQ(testsupport::TagDifferences(before, Tags(file)), "");
  }
}

// A record that read nothing (no EXIF) injected: the page's EXIF and GPS
// directories stay.
TEST_F(InjectDng, ARecordWithoutEXIFRemovesNoDirectory) {
  const auto before = Tags(dng);
  TIEBitmap image;
  auto io = TRedarAzIO::CreateFromBitmap(&image);
  ASSERT_FALSE(io->Params().EXIF_HasEXIFData());
  ASSERT_TRUE(io->InjectTIFFEXIF(dng.string(), 0));
  const auto after = Tags(dng);
  for (const char* tag : {"[ExifIFD] ExposureTime", "[ExifIFD] DateTimeOriginal", "[GPS] GPSLatitude", "[IFD0] Artist"})
    EXPECT_EQ(after.count(tag) ? after.at(tag) : "(gone)", before.at(tag)) << tag;
}

// The first-directory texts set empty leave the page; nothing else does.
TEST_F(InjectDng, ClearedTextsLeaveThePage) {
  auto before = Tags(dng);
  TIEBitmap image;
  auto io = TRedarAzIO::CreateFromBitmap(&image);
  io->ParamsFromFile(dng.string());
  TIOParamsVals& p = io->Params();
  p.SetEXIF_Artist("");
  p.SetEXIF_Copyright("");
  p.SetEXIF_Make("");
  p.SetEXIF_Model("");
  p.SetEXIF_Software("");
  p.SetEXIF_DateTime("");
  p.SetEXIF_ImageDescription("");
  p.SetEXIF_XPTitle("");
  ASSERT_TRUE(io->InjectTIFFEXIF(dng.string(), 0));
  for (const char* tag : {"Artist", "Copyright", "Make", "Model", "Software", "ModifyDate", "ImageDescription", "XPTitle"})
    EXPECT_EQ(before.erase(std::string("[IFD0] ") + tag), 1u) << tag;
  EXPECT_EQ(testsupport::TagDifferences(before, Tags(dng)), "");
}

// A DNG that keeps the camera's maker note only in its private data (IFD 0's
// DNGPrivateData, "Adobe" and a "MakN" chunk) and an XMP packet in IFD 0's
// tag 700. Its own parameters injected: no MakerNote tag joins the note in
// the private data (exiftool read every maker tag twice). Saved as JPEG:
// the packet goes into the XMP segment only, not into the EXIF block too.
TEST_F(InjectDng, ANoteInThePrivateDataAndAnXmpTagStayOnce) {
  testsupport::TExifBytes t(true);
  const uint32_t origin = 1000;
  std::string note = t.N(2, 2) + t.N(6, 2) + t.N(2, 2) + t.N(14, 4) + t.N(origin + 2 + 2 * 12 + 4, 4);
  note += t.N(9, 2) + t.N(2, 2) + t.N(4, 4) + std::string("Ann\0", 4) + t.N(0, 4) + std::string("Canon EOS 20D\0", 14);
  const std::string makn = "II" + DngBigEndian(origin) + note;
  const std::string priv = std::string("Adobe\0MakN", 10) + DngBigEndian(static_cast<uint32_t>(makn.size())) + makn;
  const std::string xmp =
      "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
      "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
      "xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Salon</rdf:li>"
      "</rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
  const uint32_t exif = t.Dir({t.Rational(33434, 1, 100), t.E(36864, 7, 4, "0230")});
  std::vector<testsupport::TExifBytes::TEntry> page = t.Grey(16, 8);
  page.insert(page.end(), {t.Ascii(271, "Canon"), t.Ascii(272, "Canon EOS 20D"),
                           t.E(700, 1, static_cast<uint32_t>(xmp.size()), xmp), t.Long(34665, exif),
                           t.E(50706, 1, 4, std::string("\x01\x04\0\0", 4)),
                           t.E(50740, 1, static_cast<uint32_t>(priv.size()), priv)});
  t.First(t.Dir(page));
  const fs::path file = dir.Path() / "private.dng";
  testsupport::WriteBytes(file, t.B);
  const auto tags = [](const fs::path& F) {
    auto r = testsupport::ExiftoolTags(F, {"IFD0", "ExifIFD", "Canon", "XMP-dc"});
    r.erase("[IFD0] StripOffsets");
    return r;
  };
  const auto before = tags(file);
  ASSERT_EQ(before.at("[Canon] OwnerName"), "Ann");
  ASSERT_EQ(before.at("[XMP-dc] Title"), "Salon");
  const auto canon = [](const fs::path& F) {
    return testsupport::Capture("exiftool -a -s -s -s -Canon:all '" + F.string() + "'");
  };
  const std::string notes = canon(file);
  TIEBitmap image;
  auto io = TRedarAzIO::CreateFromBitmap(&image);
  io->ParamsFromFile(file.string());
  ASSERT_FALSE(io->Aborting());
  // The parameter read takes the note from the private data itself.
  ASSERT_TRUE(io->Params().EXIF_MakerNote()->HasNote());
  ASSERT_EQ(io->Params().EXIF_MakerNote()->GetString(9), "Ann");
  const fs::path injected = dir.Path() / "injected.dng";
  ASSERT_TRUE(io->InjectTIFFEXIF(file.string(), injected.string(), 0)) << io->InjectionError();
  EXPECT_EQ(testsupport::TagDifferences(before, tags(injected)), "");
  EXPECT_EQ(canon(injected), notes);

  const fs::path tiff = dir.Path() / "private.tif", jpeg = dir.Path() / "saved.jpg";
  fs::copy_file(file, tiff);
  io->LoadFromFile(tiff.string(), -1);
  ASSERT_FALSE(io->Aborting()) << io->LoadError();
  io->SaveToFile(jpeg.string(), -1);
  ASSERT_FALSE(io->Aborting());
  EXPECT_EQ(testsupport::Capture("exiftool -a -s -s -s -XMP:Title '" + jpeg.string() + "'"), "Salon\n");
  // Read as a TIFF, the page's note is the one in its private data: the JPEG
  // carries it (before, it had none), a TIFF saved again and the page's own
  // parameters injected keep it there, once.
  EXPECT_EQ(canon(jpeg), notes);
  const fs::path resaved = dir.Path() / "resaved.tif", reinjected = dir.Path() / "reinjected.tif";
  io->SaveToFile(resaved.string(), -1);
  ASSERT_FALSE(io->Aborting());
  EXPECT_EQ(canon(resaved), notes);
  fs::copy_file(tiff, reinjected);
  ASSERT_TRUE(io->InjectTIFFEXIF(reinjected.string(), 0)) << io->InjectionError();
  EXPECT_EQ(canon(reinjected), notes);
}
