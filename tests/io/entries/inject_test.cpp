// Metadata written into existing JPEG files (IPTC, EXIF, XMP, ICC): read back
// by exiftool, the image data compared byte for byte with the original, and
// failures that leave the file as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "imaging/io/iccprofile.h"
#include "imaging/io/iounit.h"
#include "imaging/io/jpeginject.h"
#include "imaging/io/jpegmarkers.h"
#include "imaging/io/redarazio.h"
#include "platform/core/exceptions.h"
#include "platform/core/streams.h"
#include "tests/support/externaltools.h"
#include "tests/support/failingfiles.h"

using namespace ie;
using testsupport::Capture;
using testsupport::FilesIn;
using testsupport::HasTool;
using testsupport::ReadAll;

namespace {

// The bytes from the first start-of-scan marker to the end.
std::string ScanData(const std::string& jpeg) {
  size_t i = 2;
  while (i + 4 <= jpeg.size()) {
    if (static_cast<uint8_t>(jpeg[i]) != 0xFF) return {};
    const uint8_t code = static_cast<uint8_t>(jpeg[i + 1]);
    if (code == 0xDA) return jpeg.substr(i);
    i += 2 + ((static_cast<uint8_t>(jpeg[i + 2]) << 8) | static_cast<uint8_t>(jpeg[i + 3]));
  }
  return {};
}

class Inject : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HasTool("exiftool -ver") || !HasTool("convert -version"))
      GTEST_SKIP() << "exiftool or ImageMagick missing (tools/setup.sh installs them)";
    IEInitializeRedarAzIO();
    io = TRedarAzIO::CreateFromBitmap(&image);
    io->OnFinishWork = [this](TObject*) { ++finishes; };
    jpeg = (dir.Path() / "photo.jpg").string();
    // A photo with an EXIF block and a comment, from another program.
    ASSERT_EQ(std::system(("convert -size 40x30 gradient:red-blue -quality 90 -set comment 'kept' '" + jpeg +
                           "' && exiftool -q -overwrite_original -Make=OldMake -Artist=Somebody '" + jpeg + "'")
                              .c_str()),
              0);
    original = ReadAll(jpeg);
  }
  void TearDown() override {
    io.reset();
    IEFinalizeRedarAzIO();
  }
  std::string Tag(const std::string& tag) { return Capture("exiftool -s3 -" + tag + " '" + jpeg + "'"); }
  TIEBitmap image;
  std::unique_ptr<TRedarAzIO> io;
  int finishes = 0;
  testsupport::TempDir dir;
  std::string jpeg, original;
};

TEST_F(Inject, EachKindIsReadBackAndTheImageDataStays) {
  // IPTC records.
  io->Params().IPTC_Info()->AddStringItem(2, 5, "Harbour at dawn");
  io->Params().IPTC_Info()->AddStringItem(2, 120, "A caption");
  ASSERT_TRUE(io->InjectJpegIPTC(jpeg));
  EXPECT_EQ(Tag("IPTC:ObjectName"), "Harbour at dawn\n");
  EXPECT_EQ(Tag("IPTC:Caption-Abstract"), "A caption\n");
  // EXIF fields replace the old block.
  io->Params().SetEXIF_HasEXIFData(true);
  io->Params().SetEXIF_Make("NewMake");
  ASSERT_TRUE(io->InjectJpegEXIF(jpeg));
  EXPECT_EQ(Tag("EXIF:Make"), "NewMake\n");
  EXPECT_EQ(Tag("EXIF:Artist"), "");
  EXPECT_EQ(Tag("IPTC:ObjectName"), "Harbour at dawn\n");  // the other kinds stay
  // XMP and ICC.
  io->Params().SetXMP_Info(
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title><rdf:Alt><rdf:li "
      "xml:lang='x-default'>Sea</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta>");
  ASSERT_TRUE(io->InjectJpegMeta(jpeg, iejmXMP));
  EXPECT_EQ(Tag("XMP:Title"), "Sea\n");
  TIEICC* srgb = io->Params().OutputICCProfile();  // sRGB
  io->Params().InputICCProfile()->LoadFromBuffer(srgb->Raw(), srgb->RawLength());
  ASSERT_GT(srgb->RawLength(), 0);
  ASSERT_TRUE(io->InjectJpegMeta(jpeg, iejmICC));
  EXPECT_NE(Tag("ICC_Profile:ProfileDescription"), "");
  EXPECT_EQ(Tag("File:Comment"), "kept\n");
  // The image data is the original's, byte for byte; no file is left over.
  const std::string now = ReadAll(jpeg);
  ASSERT_FALSE(ScanData(original).empty());
  EXPECT_EQ(ScanData(now), ScanData(original));
  EXPECT_EQ(FilesIn(dir.Path()), 1u);
  EXPECT_EQ(finishes, 4);
  // Empty metadata removes the segments.
  io->Params().IPTC_Info()->Clear();
  ASSERT_TRUE(io->InjectJpegIPTC(jpeg));
  EXPECT_EQ(Tag("IPTC:ObjectName"), "");
  EXPECT_EQ(ScanData(ReadAll(jpeg)), ScanData(original));
}

TEST_F(Inject, StreamsAndFailuresThatLeaveTheFile) {
  io->Params().IPTC_Info()->AddStringItem(2, 5, "Title");
  TMemoryStream in, out;
  in.WriteBuffer(original.data(), int64_t(original.size()));
  in.SetPosition(0);
  ASSERT_TRUE(io->InjectJpegIPTCStream(&in, &out));
  EXPECT_EQ(finishes, 0);  // the stream forms report nothing
  const std::string copied(static_cast<const char*>(out.Memory()), size_t(out.Size()));
  EXPECT_EQ(ScanData(copied), ScanData(original));
  // Not a JPEG, and a JPEG cut inside a segment before the scan.
  const std::string png = (dir.Path() / "picture.jpg").string();
  ASSERT_EQ(std::system(("convert -size 4x4 xc:red 'png:" + png + "'").c_str()), 0);
  const std::string pngBytes = ReadAll(png);
  const std::string cut = (dir.Path() / "cut.jpg").string();
  std::ofstream(cut, std::ios::binary) << original.substr(0, 30);
  for (const std::string& f : {png, cut}) {
    const std::string before = ReadAll(f);
    finishes = 0;
    EXPECT_FALSE(io->InjectJpegIPTC(f)) << f;
    EXPECT_TRUE(io->Aborting());
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(ReadAll(f), before) << f;
  }
  EXPECT_EQ(FilesIn(dir.Path()), 3u);
  // A missing file raises after the finish event.
  finishes = 0;
  EXPECT_THROW(io->InjectJpegEXIF((dir.Path() / "none.jpg").string()), Exception);
  EXPECT_EQ(finishes, 1);
}

// The stream forms run the copier the file forms run: they write the same
// bytes into the caller's stream, and a write that stream refuses, at any
// point of the copy, is raised to the caller instead of answering true.
TEST_F(Inject, StreamFormsWriteWhatTheFileFormsWriteAndRaiseARefusedWrite) {
  // A memory stream that takes Budget bytes and refuses the write after.
  struct TRefusing : TMemoryStream {
    int64_t Budget;
    explicit TRefusing(int64_t B) : Budget(B) {}
    int64_t Write(const void* Buffer, int64_t Count) override {
      if (Count > Budget) return 0;
      Budget -= Count;
      return TMemoryStream::Write(Buffer, Count);
    }
  };
  io->Params().IPTC_Info()->AddStringItem(2, 5, "Harbour at dawn");
  io->Params().SetEXIF_HasEXIFData(true);
  io->Params().SetEXIF_Artist("Stream");
  io->Params().SetXMP_Info("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");
  struct Case {
    const char* Name;
    std::function<bool(const std::string&)> File;
    std::function<bool(TStream*, TStream*)> Stream;
  };
  const Case cases[] = {
      {"EXIF", [&](const std::string& F) { return io->InjectJpegEXIF(F); },
       [&](TStream* I, TStream* O) { return io->InjectJpegEXIFStream(I, O); }},
      {"IPTC", [&](const std::string& F) { return io->InjectJpegIPTC(F); },
       [&](TStream* I, TStream* O) { return io->InjectJpegIPTCStream(I, O); }},
      {"XMP", [&](const std::string& F) { return io->InjectJpegMeta(F, iejmXMP); },
       [&](TStream* I, TStream* O) { return io->InjectJpegMetaStream(I, O, iejmXMP); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::ofstream(jpeg, std::ios::binary | std::ios::trunc) << original;
    ASSERT_TRUE(c.File(jpeg));
    const std::string byFile = ReadAll(jpeg);
    TMemoryStream in;
    in.WriteBuffer(original.data(), int64_t(original.size()));
    const auto copy = [&](TStream* Out) {
      in.SetPosition(0);
      return c.Stream(&in, Out);
    };
    TMemoryStream out;
    ASSERT_TRUE(copy(&out));
    EXPECT_EQ(std::string(static_cast<const char*>(out.Memory()), size_t(out.Size())), byFile);
    for (const int64_t budget : {int64_t{0}, int64_t{2}, int64_t(byFile.size() / 2), int64_t(byFile.size()) - 1}) {
      TRefusing refusing(budget);
      EXPECT_THROW(copy(&refusing), EWriteError) << "after " << budget << " bytes";
    }
  }
}

// A photo that cannot be written back (a full disk, a failing disk at the
// end, a rename refused): the error names the file and the cause, Aborting
// says the injection failed, and the photo keeps every byte.
TEST_F(Inject, AFailingWriteNamesTheCauseAndSetsAborting) {
  io->Params().IPTC_Info()->AddStringItem(2, 5, "Harbour at dawn");
  struct Case {
    plat::TFileCall Call;
    int Error;
    const char* Reason;
  };
  for (const Case& c : {Case{plat::fcWrite, ENOSPC, "No space left on device"},
                        Case{plat::fcSync, EIO, "Input/output error"},
                        Case{plat::fcRename, EXDEV, "Invalid cross-device link"}}) {
    SCOPED_TRACE(c.Reason);
    testsupport::TFailingFolder failing(dir.Path().string(), {c.Call}, c.Error);
    finishes = 0;
    try {
      io->InjectJpegIPTC(jpeg);
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot write file \"" + jpeg + "\". " + c.Reason);
    }
    EXPECT_TRUE(io->Aborting());
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(ReadAll(jpeg), original);
    EXPECT_EQ(FilesIn(dir.Path()), 1u);
  }
}

}  // namespace
