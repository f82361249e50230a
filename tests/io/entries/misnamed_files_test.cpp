// Files whose name says another format than their content: every sample of
// the detection corpus (one file of each format an independent tool
// writes) under the extension of every format of the registry. A parameter
// read takes the content when the name agrees, and refuses with the reason
// otherwise; the injections then write nothing from the parameters that
// were never read, and a load by the extension either reads the picture the
// file holds or fails with a reason.
// Before, a JPEG named .nef read no parameters and said nothing (no
// Aborting, no error), and every injection then wrote the empty parameters
// and answered true: the target's EXIF, IPTC and profile were gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "imaging/io/formatregistry.h"
#include "imaging/io/iounit.h"
#include "imaging/io/jpeginject.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/iebitmap.h"
#include "tests/support/externaltools.h"
#include "tests/support/sweepsize.h"
#include "tests/support/testdata.h"

using namespace ie;
namespace fs = std::filesystem;

namespace {

struct TSample {
  const char* Name;
  int32_t Id;
};
// The detection corpus (tests/data/io/detect/README.md says how each file
// was made), 24 x 16 pictures.
const TSample kSamples[] = {{"sample.bmp", ioBMP}, {"sample.gif", ioGIF}, {"sample.pcx", ioPCX},
                            {"sample.jpg", ioJPEG}, {"sample.png", ioPNG}, {"sample.tif", ioTIFF},
                            {"sample.tga", ioTGA}, {"sample.ppm", ioPXM}, {"sample.pgm", ioPXM},
                            {"sample.pbm", ioPXM}, {"sample.ico", ioICO}, {"sample.psd", ioPSD},
                            {"sample.dcx", ioDCX}, {"sample.cur", ioCUR}, {"sample.wdp", ioHDP}};

// One extension of each format of the registry that has a reader (its
// first: the reader an extension picks is its format's, whichever of its
// extensions it is).
std::vector<std::string> ReadableExtensions() {
  std::vector<std::string> out;
  for (const auto& e : IEFileFormatList())
    if (e && e->ReadFunction && IEFileFormatExtensionCount(e->FileType) > 0)
      out.push_back("." + IEFileFormatExtension(e->FileType, 0));
  return out;
}

// Every extension of every format that has a reader (the camera's raw
// names among them).
std::vector<std::string> EveryReadableExtension() {
  std::vector<std::string> out;
  for (const auto& e : IEFileFormatList())
    if (e && e->ReadFunction)
      for (int32_t i = 0; i < IEFileFormatExtensionCount(e->FileType); ++i)
        out.push_back("." + IEFileFormatExtension(e->FileType, i));
  return out;
}

// After a parameter read of F: true when it read the file (nothing marked
// unread, no abort); else it must have refused, naming the file, with the
// record marked unread.
bool ReadOrRefused(TRedarAzIO& Io, const fs::path& F) {
  if (Io.Params().FileType() != 0) {
    EXPECT_FALSE(Io.Aborting()) << Io.LoadError();
    EXPECT_TRUE(Io.Params().MetadataUnread().empty());
    return true;
  }
  EXPECT_TRUE(Io.Aborting());
  EXPECT_NE(Io.LoadError().find(F.string()), std::string::npos) << Io.LoadError();
  EXPECT_FALSE(Io.Params().MetadataUnread().empty());
  return false;
}

class MisnamedFiles : public ::testing::Test {
 protected:
  void SetUp() override { IEInitializeRedarAzIO(); }
  void TearDown() override { IEFinalizeRedarAzIO(); }
  // Every injection of Io's record, which holds what a failed read left,
  // into copies of a camera JPEG and of a TIFF: each refused as never read,
  // each target byte for byte as it was. The number of injections made.
  int32_t InjectionsWriteNothing(TRedarAzIO& Io) const {
    const fs::path photo = testsupport::TestDataFile("cameras/Nikon_D70.jpg");
    const fs::path target = dir.Path() / "photo.jpg";
    fs::copy_file(photo, target, fs::copy_options::overwrite_existing);
    const std::string original = testsupport::ReadAll(target);
    int32_t made = 0;
    for (const auto kind : {iejmEXIF, iejmIPTC, iejmXMP, iejmICC}) {
      SCOPED_TRACE("JPEG injection of kind " + std::to_string(static_cast<int>(kind)));
      EXPECT_FALSE(kind == iejmEXIF   ? Io.InjectJpegEXIF(target.string())
                   : kind == iejmIPTC ? Io.InjectJpegIPTC(target.string())
                                      : Io.InjectJpegMeta(target.string(), kind));
      EXPECT_NE(Io.InjectionError().find("never read"), std::string::npos) << Io.InjectionError();
      EXPECT_TRUE(Io.Aborting());
      EXPECT_TRUE(testsupport::ReadAll(target) == original);
      ++made;
    }
    const fs::path tiff = dir.Path() / "page.tif";
    fs::copy_file(testsupport::TestDataFile("io/detect/sample.tif"), tiff, fs::copy_options::overwrite_existing);
    const std::string page = testsupport::ReadAll(tiff);
    EXPECT_FALSE(Io.InjectTIFFEXIF(tiff.string(), 0));
    EXPECT_NE(Io.InjectionError().find("never read"), std::string::npos) << Io.InjectionError();
    EXPECT_TRUE(testsupport::ReadAll(tiff) == page);
    return made + 1;
  }
  // A copy of the sample named with the extension.
  fs::path Misnamed(const TSample& S, const std::string& Ext) const {
    const fs::path f = dir.Path() / ("file" + Ext);
    fs::copy_file(testsupport::TestDataFile("io/detect/" + std::string(S.Name)), f,
                  fs::copy_options::overwrite_existing);
    return f;
  }
  testsupport::TempDir dir;
};

// Every sample under every extension: the parameters are the content's, or
// refused with the reason and marked unread; an injection of refused
// parameters writes nothing.
TEST_F(MisnamedFiles, ParametersAreTheContentsOrRefused) {
  const std::vector<std::string> extensions = ReadableExtensions();
  ASSERT_GT(extensions.size(), 15u);
  int32_t read = 0, refused = 0;
  for (const TSample& s : kSamples) {
    for (const std::string& ext : extensions) {
      SCOPED_TRACE(std::string(s.Name) + " named " + ext);
      const fs::path f = Misnamed(s, ext);
      TIEBitmap image;
      auto io = TRedarAzIO::CreateFromBitmap(&image);
      io->ParamsFromFile(f.string());
      const int32_t type = io->Params().FileType();
      if (ReadOrRefused(*io, f)) {
        // Read: the content's format (an icon's or a cursor's may go by
        // the name, as they share one layout).
        if (s.Id != ioICO && s.Id != ioCUR) {
          EXPECT_EQ(type, s.Id);
        }
        ++read;
        continue;
      }
      ++refused;
      // Nothing is written from parameters that were never read.
      InjectionsWriteNothing(*io);
    }
  }
  // (The figures: how many pairs each way.)
  RecordProperty("read", read);
  RecordProperty("refused", refused);
  EXPECT_GT(read, 0);
  EXPECT_GT(refused, 0);
}

// The camera corpus (tests/data/cameras: JPEG and TIFF photos of many
// makers, with maker notes, GPS, IPTC, XMP and profiles) under the
// extensions of every format: read by content wherever the name agrees,
// giving what the file read under its own name gives, else refused with the
// reason and marked unread. In CI the first file of each kind (JPEG, TIFF)
// goes under every name, every file under its own name and under every
// fourth of the others (a fixed part of its own, so that every name meets
// several files of the corpus); IE_FULL_SWEEPS=1: every file under every name.
TEST_F(MisnamedFiles, CameraFilesUnderEveryNameGiveTheirOwnMetadataOrAreRefused) {
  const fs::path corpus = testsupport::TestDataFile("cameras");
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(corpus))
    if (e.path().extension() == ".jpg" || e.path().extension() == ".tif") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 40u);
  const std::vector<std::string> extensions = EveryReadableExtension();
  // What a record holds that an injection would write.
  auto summary = [](TRedarAzIO& Io) {
    TIOParamsVals& p = Io.Params();
    const int32_t icc = p.HasInputICCProfile() ? p.InputICCProfile()->RawLength() : 0;
    return std::to_string(p.FileType()) + "|" + p.EXIF_Make() + "|" + p.EXIF_Model() + "|" + p.EXIF_DateTime() +
           "|" + std::to_string(p.EXIF_HasEXIFData()) + "|" + std::to_string(p.IPTC_Info()->Count()) + "|" +
           std::to_string(p.XMP_Info().size()) + "|" + std::to_string(icc);
  };
  int32_t read = 0, refused = 0;
  std::set<fs::path> kinds;  // the kinds that went under every name
  for (const fs::path& file : files) {
    const bool everyName = kinds.insert(file.extension()).second;
    const size_t offset = testsupport::SweepOffset(file.filename().c_str());
    TIEBitmap own;
    auto first = TRedarAzIO::CreateFromBitmap(&own);
    first->ParamsFromFile(file.string());
    ASSERT_FALSE(first->Aborting()) << file << ": " << first->LoadError();
    const int32_t kind = first->Params().FileType();
    const std::string expected = summary(*first);
    for (size_t k = 0; k < extensions.size(); ++k) {
      const std::string& ext = extensions[k];
      if (!everyName && ext != file.extension() && !testsupport::SweepTakes(k, 4, offset)) continue;
      SCOPED_TRACE(file.filename().string() + " named " + ext);
      const fs::path f = dir.Path() / ("photo" + ext);
      fs::copy_file(file, f, fs::copy_options::overwrite_existing);
      TIEBitmap image;
      auto io = TRedarAzIO::CreateFromBitmap(&image);
      io->ParamsFromFile(f.string());
      if (ReadOrRefused(*io, f)) {
        EXPECT_EQ(io->Params().FileType(), kind);
        EXPECT_EQ(summary(*io), expected);
        ++read;
      } else {
        ++refused;
      }
    }
  }
  RecordProperty("read", read);
  RecordProperty("refused", refused);
  EXPECT_GE(read, static_cast<int32_t>(files.size()));
  EXPECT_GT(refused, 0);
}

// A load that failed leaves a record that holds none of the file's
// metadata (the reader cleared it before it failed): every injection of it
// is refused and writes nothing, as after a refused parameter read. The
// camera corpus's files under the names of other formats (in CI each file
// under every eighth name, a fixed part of its own, the JPEG and TIFF names
// and a camera raw name always; IE_FULL_SWEEPS=1: every name). Before, the
// JPEG injections answered true after such a load and stripped the target
// of its EXIF, IPTC, XMP or profile.
TEST_F(MisnamedFiles, EveryInjectionAfterAFailedLoadIsRefusedAndWritesNothing) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(testsupport::TestDataFile("cameras")))
    if (e.path().extension() == ".jpg" || e.path().extension() == ".tif") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 40u);
  const std::vector<std::string> extensions = EveryReadableExtension();
  int32_t failed = 0, loaded = 0, injections = 0;
  std::set<fs::path> failedFiles;
  for (const fs::path& file : files) {
    const size_t offset = testsupport::SweepOffset(file.filename().c_str());
    for (size_t k = 0; k < extensions.size(); ++k) {
      const std::string& ext = extensions[k];
      if (ext == file.extension()) continue;
      const bool always = ext == ".jpg" || ext == ".tif" || ext == ".nef" || ext == ".png" || ext == ".bmp";
      if (!always && !testsupport::SweepTakes(k, 8, offset)) continue;
      SCOPED_TRACE(file.filename().string() + " named " + ext);
      const fs::path f = dir.Path() / ("photo" + ext);
      fs::copy_file(file, f, fs::copy_options::overwrite_existing);
      TIEBitmap image;
      auto io = TRedarAzIO::CreateFromBitmap(&image);
      bool raised = false;
      try {
        io->LoadFromFile(f.string(), -1);
      } catch (const std::exception&) {
        // (A reader that raises: the record is marked all the same.)
        raised = true;
      }
      if (!raised && !io->Aborting()) {
        ++loaded;
        continue;
      }
      EXPECT_FALSE(io->Params().MetadataUnread().empty()) << io->LoadError();
      ++failed;
      failedFiles.insert(file);
      injections += InjectionsWriteNothing(*io);
    }
  }
  RecordProperty("files", static_cast<int>(failedFiles.size()));
  RecordProperty("failed_loads", failed);
  RecordProperty("loads", loaded);
  RecordProperty("injections", injections);
  // Every file fails under some name (a JPEG as .png, a TIFF as .bmp).
  EXPECT_EQ(failedFiles.size(), files.size());
  EXPECT_GT(loaded, 0);
}

// The camera's case: a JPEG named as the camera's raw file. Its parameters
// are refused, saying what the file holds; the same file read by content
// gives them, and a record read since is injected again.
TEST_F(MisnamedFiles, AJpegNamedAsARawFileIsRefusedWithTheReason) {
  const fs::path nef = dir.Path() / "DSC_0001.nef";
  fs::copy_file(testsupport::TestDataFile("cameras/Nikon_D70.jpg"), nef);
  const fs::path target = dir.Path() / "copy.jpg";
  fs::copy_file(nef, target);
  const std::string before = testsupport::ReadAll(target);
  TIEBitmap image;
  auto io = TRedarAzIO::CreateFromBitmap(&image);
  io->ParamsFromFile(nef.string());
  EXPECT_EQ(io->Params().FileType(), 0);
  EXPECT_TRUE(io->Aborting());
  EXPECT_NE(io->LoadError().find("holds JPEG Bitmap data, not the Camera RAW its name says"), std::string::npos)
      << io->LoadError();
  EXPECT_FALSE(io->InjectJpegEXIF(target.string()));
  EXPECT_TRUE(testsupport::ReadAll(target) == before);
  // By content: the JPEG's parameters, injected unchanged.
  io->ParamsFromFileFormat(nef.string(), ioJPEG);
  EXPECT_EQ(io->Params().FileType(), ioJPEG);
  EXPECT_EQ(io->Params().EXIF_Model(), "NIKON D70");
  EXPECT_TRUE(io->InjectJpegEXIF(target.string())) << io->InjectionError();
  // A record copied from one that was read is read metadata.
  TIEBitmap other;
  auto copy = TRedarAzIO::CreateFromBitmap(&other);
  copy->ParamsFromFile(nef.string());
  ASSERT_FALSE(copy->Params().MetadataUnread().empty());
  copy->AssignParams(io.get());
  EXPECT_TRUE(copy->Params().MetadataUnread().empty());
  EXPECT_TRUE(copy->InjectJpegEXIF(target.string())) << copy->InjectionError();
}

// A load by the extension reads the file with the extension's reader: the
// picture the file holds, or a failure with the reason (never an invented
// picture).
TEST_F(MisnamedFiles, LoadsByTheExtensionReadTheContentOrFail) {
  for (const TSample& s : kSamples) {
    for (const std::string& ext : ReadableExtensions()) {
      SCOPED_TRACE(std::string(s.Name) + " named " + ext);
      const fs::path f = Misnamed(s, ext);
      TIEBitmap image;
      auto io = TRedarAzIO::CreateFromBitmap(&image);
      try {
        io->LoadFromFile(f.string(), -1);
      } catch (const std::exception& e) {
        // (A reader that raises: the error is the caller's.)
        EXPECT_NE(std::string(e.what()), "");
        continue;
      }
      if (io->Aborting()) {
        EXPECT_FALSE(io->LoadError().empty());
        continue;
      }
      EXPECT_EQ(image.Width(), 24);
      EXPECT_EQ(image.Height(), 16);
    }
  }
}

}  // namespace
