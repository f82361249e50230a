// Directories padded at their end with zeroed entries (tag 0, type 0), as
// some cameras write them: a file saved or edited from one keeps those
// entries out of the way. Sorted first, such an entry makes readers take
// the whole directory for corrupt (exiftool then reads no tag of it).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "imaging/formats/tiff/tiffwrite.h"
#include "imaging/io/redarazio.h"
#include "imaging/io/tiffhandler.h"
#include "platform/core/filestreams.h"
#include "tests/io/codecs/codecs_fixture.h"
#include "tests/support/exifbytes.h"
#include "tests/support/exiftoolreadings.h"
#include "tests/support/externaltools.h"

using namespace ie;
using testsupport::Capture;
using testsupport::TExifBytes;

namespace padded_directory {

// A grey TIFF page of that byte order with a camera's first-directory tags
// and three zeroed entries after them.
std::string PaddedTiff(bool Little) {
  TExifBytes t(Little);
  std::vector<TExifBytes::TEntry> e = t.Grey(8, 6);
  e.push_back(t.Ascii(271, "PadCam"));
  e.push_back(t.Ascii(272, "PadCam One"));
  e.push_back(t.Ascii(305, "Firmware 1.0"));
  e.push_back(t.Rational(282, 300, 1));
  e.push_back(t.Rational(283, 300, 1));
  e.push_back(t.Short(296, 2));
  t.First(t.Dir(e, 0, 3));
  return t.B;
}

// A JPEG whose EXIF block's first directory is padded so, with an EXIF
// directory after it.
std::string PaddedJpeg(const std::string& Plain) {
  TExifBytes t(false);
  const uint32_t exif = t.Dir({t.E(36864, 7, 4, "0230"), t.Short(40961, 1)}, 0, 2);
  t.First(t.Dir({t.Ascii(271, "PadCam"), t.Ascii(272, "PadCam One"), t.Ascii(305, "Firmware 1.0"),
                 t.Rational(282, 72, 1), t.Rational(283, 72, 1), t.Short(296, 2), t.Long(34665, exif)},
                0, 3));
  return testsupport::JpegWithExif(Plain, t.B);
}

}  // namespace padded_directory

using namespace padded_directory;

class PaddedDirectory : public WithCodecs {
 protected:
  void SetUp() override {
    WithCodecs::SetUp();
    if (!testsupport::HasTool("exiftool -ver") || !testsupport::HasTool("convert -version"))
      GTEST_SKIP() << "exiftool and ImageMagick are needed";
  }
  std::string Path(const char* Name) const { return (dir.Path() / Name).string(); }
};

// Every path that writes the first directory again: exiftool reads its tags
// in the file written as in the original.
TEST_F(PaddedDirectory, ZeroedEntriesDoNotHideTheDirectory) {
  const std::string plainJpeg = Path("plain.jpg");
  ASSERT_EQ(std::system(("convert -size 8x6 gradient:red-blue '" + plainJpeg + "'").c_str()), 0);
  const std::string plain = testsupport::ReadAll(plainJpeg);
  struct TCase {
    const char* Name;
    std::string Original;  // the padded file's bytes
    const char* Extension;
    std::function<void(const std::string& In, const std::string& Out)> Path;
  };
  auto load = [](TRedarAzIO& Io, const std::string& In) {
    Io.LoadFromFile(In, -1);
    ASSERT_FALSE(Io.Aborting());
  };
  auto resave = [&](const std::string& In, const std::string& Out) {
    TIEBitmap b;
    auto io = TRedarAzIO::CreateFromBitmap(&b);
    load(*io, In);
    io->SaveToFile(Out, -1);
    ASSERT_FALSE(io->Aborting());
  };
  auto editor = [](const std::string& In, const std::string& Out) {
    TIETIFFHandler h(In);
    h.SetValue(0, 315, ttAscii, std::string("Ann"));
    h.WriteFile(Out);
  };
  auto injectTiff = [&](const std::string& In, const std::string& Out) {
    TIEBitmap b;
    auto io = TRedarAzIO::CreateFromBitmap(&b);
    load(*io, In);
    io->Params().SetEXIF_Artist("Ann");
    ASSERT_TRUE(io->InjectTIFFEXIF(In, Out, 0)) << io->InjectionError();
  };
  auto insertPage = [](const std::string& In, const std::string& Out) {
    // A page of another file inserted before it: the padded page is copied.
    std::filesystem::copy_file(In, Out);
    TIETIFFHandler other(In);
    plat::TMemoryStream page;
    other.WriteStream(&page, 0);
    page.SetPosition(0);
    plat::TFileStream out(Out, plat::fmOpenReadWrite);
    ASSERT_EQ(IEInsertTIFFPage(&out, &page, 0), 2);
  };
  auto injectJpeg = [&](const std::string& In, const std::string& Out) {
    TIEBitmap b;
    auto io = TRedarAzIO::CreateFromBitmap(&b);
    load(*io, In);
    io->Params().SetEXIF_Artist("Ann");
    std::filesystem::copy_file(In, Out);
    ASSERT_TRUE(io->InjectJpegEXIF(Out)) << io->InjectionError();
  };
  const TCase cases[] = {
      {"TIFF re-save", PaddedTiff(true), ".tif", resave},
      {"big-endian TIFF re-save", PaddedTiff(false), ".tif", resave},
      {"TIFF editor", PaddedTiff(true), ".tif", editor},
      {"big-endian TIFF editor", PaddedTiff(false), ".tif", editor},
      {"EXIF injection into a TIFF", PaddedTiff(true), ".tif", injectTiff},
      {"page insertion before it", PaddedTiff(false), ".tif", insertPage},
      {"JPEG re-save", PaddedJpeg(plain), ".jpg", resave},
      {"EXIF injection into a JPEG", PaddedJpeg(plain), ".jpg", injectJpeg},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string in = Path((std::string("in") + c.Extension).c_str());
    const std::string out = Path((std::string("out") + c.Extension).c_str());
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    testsupport::WriteBytes(in, c.Original);
    const auto before = testsupport::ExiftoolTags(in, {"IFD0"});
    ASSERT_EQ(before.at("[IFD0] Make"), "PadCam");
    c.Path(in, out);
    const auto after = testsupport::ExiftoolTags(out, {"IFD0"});
    for (const char* tag : {"[IFD0] Make", "[IFD0] Model", "[IFD0] Software"}) {
      const auto it = after.find(tag);
      if (it == after.end())
        ADD_FAILURE() << tag << " is not read\n" << Capture("exiftool -a -G1 -s -n '" + out + "'");
      else
        EXPECT_EQ(it->second, before.at(tag)) << tag;
    }
  }
}
