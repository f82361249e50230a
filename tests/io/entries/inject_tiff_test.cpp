// EXIF written into existing TIFF files by the I/O component (in place, from
// one file to another, between streams): read back by exiftool, the file
// checked by tiffinfo, the pixels of every page decoded by ImageMagick equal
// to the original's, and failures that leave the file byte for byte.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include "imaging/io/iounit.h"
#include "imaging/io/redarazio.h"
#include "platform/core/exceptions.h"
#include "platform/core/streams.h"
#include "tests/support/callfaults.h"
#include "tests/support/externaltools.h"
#include "tests/support/failingfiles.h"
#include "tests/support/failingreads.h"

using namespace ie;
using testsupport::Capture;
using testsupport::FilesIn;
using testsupport::HasTool;
using testsupport::ReadAll;

namespace {

class InjectTIFF : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HasTool("exiftool -ver") || !HasTool("convert -version") || !HasTool("which tiffinfo"))
      GTEST_SKIP() << "exiftool, ImageMagick or libtiff-tools missing (tools/setup.sh installs them)";
    IEInitializeRedarAzIO();
    io = TRedarAzIO::CreateFromBitmap(&image);
    TIOParamsVals& p = io->Params();
    p.SetEXIF_HasEXIFData(true);
    p.SetEXIF_Make("Maker");
    p.SetEXIF_Model("Model X");
    p.SetEXIF_Orientation(1);
    p.SetEXIF_ExposureTime(0.004);
    p.SetEXIF_ISOSpeedRatings(0, 200);
    p.SetEXIF_GPSVersionID("2.2.0.0");
    p.SetEXIF_GPSAltitude(410.5);
  }
  void TearDown() override {
    io.reset();
    IEFinalizeRedarAzIO();
  }
  std::string Path(const std::string& name) { return (dir.Path() / name).string(); }
  // A two-page TIFF from ImageMagick (LZW; big-endian through tiffcp), with
  // an artist on its first page.
  std::string MakeTIFF(const std::string& name, bool bigEndian) {
    const std::string f = Path(name), little = Path("little-" + name);
    EXPECT_EQ(std::system(("convert -size 40x30 gradient:red-blue -size 40x30 plasma:fractal -seed 3 -compress lzw '" +
                           little + "' && exiftool -q -overwrite_original -IFD0:Artist=Old '" + little + "' && " +
                           (bigEndian ? "tiffcp -B '" + little + "' '" + f + "' && rm '" + little + "'"
                                      : "mv '" + little + "' '" + f + "'"))
                              .c_str()),
              0);
    return f;
  }
  // The pixels of every page, one after the other (one ImageMagick run per
  // file: each run from the sanitized test process costs a good part of a
  // second).
  static std::string Pixels(const std::string& f) { return Capture("convert '" + f + "' -depth 8 rgb:-"); }
  // exiftool's JSON of the numeric values of the page's tags.
  static std::string Json(const std::string& f, int page) {
    return Capture("exiftool -n -j -G1 -IFD" + std::to_string(page) +
                   ":all -ExifIFD:all -GPS:all '" + f + "'");
  }
  // tiffinfo reads every directory and its data without an error or warning.
  static bool TiffinfoPasses(const std::string& f) {
    return Capture("tiffinfo -D '" + f + "' 2>&1 >/dev/null; echo $?") == "0\n";
  }
  TIEBitmap image;
  std::unique_ptr<TRedarAzIO> io;
  testsupport::TempDir dir;
};

TEST_F(InjectTIFF, EveryFormWritesTheTagsAndKeepsThePixels) {
  for (const bool big : {false, true}) {
    const std::string endian = big ? "big-endian" : "little-endian";
    const std::string f = MakeTIFF(endian + ".tif", big);
    const std::string pages = Pixels(f);
    ASSERT_EQ(pages.size(), size_t(2 * 40 * 30 * 3));
    ASSERT_NE(pages.substr(0, 40 * 30 * 3), pages.substr(40 * 30 * 3)) << "two different pages";
    // In place, into the second page.
    ASSERT_TRUE(io->InjectTIFFEXIF(f, 1)) << endian;
    const std::string j = Json(f, 1);
    EXPECT_NE(j.find("\"IFD1:Make\": \"Maker\""), std::string::npos) << j;
    EXPECT_NE(j.find("\"IFD1:Model\": \"Model X\""), std::string::npos) << j;
    EXPECT_NE(j.find("\"ExifIFD:ExposureTime\": 0.004"), std::string::npos) << j;
    EXPECT_NE(j.find("\"ExifIFD:ISO\": 200"), std::string::npos) << j;
    EXPECT_NE(j.find("\"GPS:GPSAltitude\": 410.5"), std::string::npos) << j;
    EXPECT_NE(j.find("\"IFD1:PageNumber\": \"1 2\""), std::string::npos) << j;  // the page's own tags stay
    const std::string j0 = Json(f, 0);  // the other page is untouched
    EXPECT_EQ(j0.find("Maker"), std::string::npos) << j0;
    EXPECT_NE(j0.find("\"IFD0:Artist\": \"Old\""), std::string::npos) << j0;
    EXPECT_TRUE(TiffinfoPasses(f)) << endian;
    EXPECT_EQ(Capture("exiftool -s3 -ExifByteOrder '" + f + "'"),
              big ? "Big-endian (Motorola, MM)\n" : "Little-endian (Intel, II)\n");
    EXPECT_EQ(Pixels(f), pages) << endian;
  }
  // From one file to another: the input stays as it was.
  const std::string in = MakeTIFF("in.tif", false), out = Path("out.tif");
  const std::string before = ReadAll(in);
  ASSERT_TRUE(io->InjectTIFFEXIF(in, out, 0));
  EXPECT_EQ(ReadAll(in), before);
  EXPECT_NE(Json(out, 0).find("\"IFD0:Make\": \"Maker\""), std::string::npos);
  EXPECT_TRUE(TiffinfoPasses(out));
  const std::string inPages = Pixels(in);
  ASSERT_EQ(inPages.size(), size_t(2 * 40 * 30 * 3));
  EXPECT_EQ(Pixels(out), inPages);
  // Between streams.
  TMemoryStream src, dst;
  src.WriteBuffer(before.data(), int64_t(before.size()));
  src.SetPosition(0);
  ASSERT_TRUE(io->InjectTIFFEXIF(&src, &dst, 0));
  const std::string streamed = Path("streamed.tif");
  std::ofstream(streamed, std::ios::binary).write(static_cast<const char*>(dst.Memory()), std::streamsize(dst.Size()));
  EXPECT_NE(Json(streamed, 0).find("\"ExifIFD:ExposureTime\": 0.004"), std::string::npos);
  EXPECT_EQ(Pixels(streamed), inPages);
}

TEST_F(InjectTIFF, FailuresLeaveTheFileAsItWas) {
  const std::string f = MakeTIFF("photo.tif", false);
  const std::string png = Path("picture.tif");
  ASSERT_EQ(std::system(("convert -size 4x4 xc:red 'png:" + png + "'").c_str()), 0);
  const std::string tiffBytes = ReadAll(f), pngBytes = ReadAll(png);
  const size_t files = FilesIn(dir.Path());
  EXPECT_FALSE(io->InjectTIFFEXIF(f, 2));   // no third page
  EXPECT_FALSE(io->InjectTIFFEXIF(f, -1));  // no page before the first
  EXPECT_FALSE(io->InjectTIFFEXIF(png, 0));  // no TIFF
  EXPECT_TRUE(io->Aborting());
  EXPECT_FALSE(io->InjectTIFFEXIF(Path("none.tif"), 0));  // no file
  // A target that cannot be written (no folder, a full disk, a failing disk,
  // a read-only file): the error names it and the cause, Aborting is set.
  const std::string readOnly = Path("locked.tif");
  std::ofstream(readOnly, std::ios::binary) << tiffBytes;
  ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
  struct Case {
    const char* What;
    std::string Target;
    std::initializer_list<plat::TFileCall> Calls;
    int Error;
    std::string Message;
  };
  const Case cases[] = {
      {"no folder", Path("no/such/folder/out.tif"), {}, 0, "No such file or directory"},
      {"full disk", f, {plat::fcWrite}, ENOSPC, "Cannot write file \"" + f + "\". No space left on device"},
      {"failing disk", f, {plat::fcSync}, EIO, "Cannot write file \"" + f + "\". Input/output error"},
      {"read-only", readOnly, {}, 0, "The file is read-only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    testsupport::TFailingFolder failing(dir.Path().string(), c.Calls, c.Error);
    try {
      io->InjectTIFFEXIF(f, c.Target, 0);
      ADD_FAILURE() << "no error";
    } catch (const plat::Exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
    EXPECT_TRUE(io->Aborting());
  }
  EXPECT_EQ(ReadAll(readOnly), tiffBytes);
  ASSERT_EQ(::chmod(readOnly.c_str(), 0644), 0);
  std::remove(readOnly.c_str());
  EXPECT_EQ(ReadAll(f), tiffBytes);
  EXPECT_EQ(ReadAll(png), pngBytes);
  EXPECT_EQ(FilesIn(dir.Path()), files);  // no temporary file left
  // A stream that is no TIFF: nothing written.
  TMemoryStream junk, out;
  junk.WriteBuffer(pngBytes.data(), int64_t(pngBytes.size()));
  junk.SetPosition(0);
  EXPECT_FALSE(io->InjectTIFFEXIF(&junk, &out, 0));
  EXPECT_EQ(out.Size(), 0);
  EXPECT_FALSE(io->InjectTIFFEXIF(nullptr, &out, 0));
}

// An input that cannot be opened gives false with the cause in
// InjectionError; a seek that fails at any place of an injection into
// another file raises with the cause and leaves no file. Before, the first
// answered a bare false with nothing said, and a failed seek answered true
// with a file of a hundred bytes where eight thousand belonged.
TEST_F(InjectTIFF, AnInputThatCannotBeOpenedOrSoughtGivesTheCause) {
  const std::string f = MakeTIFF("photo.tif", false);
  const std::string out = Path("out.tif");
  EXPECT_FALSE(io->InjectTIFFEXIF(Path("none.tif"), out, 0));
  EXPECT_EQ(io->InjectionError(), "Cannot open file \"" + Path("none.tif") + "\". No such file or directory");
  EXPECT_TRUE(io->Aborting());
  {
    testsupport::TCallFault eio(f, {plat::fcOpen}, 0, EIO);
    EXPECT_FALSE(io->InjectTIFFEXIF(f, out, 0));
    EXPECT_EQ(testsupport::TCallFault::Failed(), 1);
  }
  EXPECT_EQ(io->InjectionError(), "Cannot open file \"" + f + "\". Input/output error");
  EXPECT_FALSE(std::filesystem::exists(out));
  // The seeks of an injection, each failed in turn.
  int32_t seeks = 0;
  {
    testsupport::TCallFault count(dir.Path().string(), {plat::fcSeek});
    ASSERT_TRUE(io->InjectTIFFEXIF(f, out, 0));
    seeks = testsupport::TCallFault::Calls();
  }
  const std::string injected = ReadAll(out);
  ASSERT_GT(seeks, 0);
  for (int32_t at = 0; at < seeks; ++at) {
    SCOPED_TRACE("seek " + std::to_string(at) + " of " + std::to_string(seeks));
    std::remove(out.c_str());
    bool ok = false;
    std::string message;
    {
      testsupport::TCallFault fault(dir.Path().string(), {plat::fcSeek}, at, EINVAL);
      try {
        ok = io->InjectTIFFEXIF(f, out, 0);
      } catch (const plat::Exception& e) {
        message = e.Message();
      }
      EXPECT_EQ(testsupport::TCallFault::Failed(), 1);
    }
    if (ok) {
      EXPECT_EQ(ReadAll(out), injected) << "success with another file";
    } else {
      EXPECT_NE(message.find("Invalid argument"), std::string::npos) << message;
      EXPECT_FALSE(std::filesystem::exists(out)) << "a failed injection left a file";
    }
  }
}

// A read failing anywhere in an injection whose fields were read from the
// file first (the editor reads the page's tags again to see what changed):
// the injection is refused with the file and the system's reason and writes
// nothing, or it succeeds with exactly the file a healthy disk gives. Before,
// a failed read of the page's tags answered true and the page gained a
// resolution it never had.
TEST_F(InjectTIFF, AReadFailingInAnInjectionAfterParamsFromFileIsReported) {
  const std::string f = MakeTIFF("photo.tif", false);
  const std::string out = Path("out.tif");
  std::string healthy;
  int64_t reads = 0;
  {
    TRedarAzIO r;
    r.ParamsFromFile(f);
    r.Params().SetEXIF_Artist("New artist");
    testsupport::TFailingReads count(f);
    ASSERT_TRUE(r.InjectTIFFEXIF(f, out, 0));
    reads = testsupport::TFailingReads::Reads();
    healthy = ReadAll(out);
  }
  ASSERT_GT(reads, 1);
  int64_t fired = 0;
  for (int64_t at = 1; at <= reads; ++at) {
    SCOPED_TRACE("read " + std::to_string(at));
    TRedarAzIO r;
    r.ParamsFromFile(f);
    r.Params().SetEXIF_Artist("New artist");
    std::remove(out.c_str());
    testsupport::TFailingReads eio(f, at);
    bool ok = false;
    try {
      ok = r.InjectTIFFEXIF(f, out, 0);
    } catch (const plat::Exception& e) {
      EXPECT_NE(std::string(e.what()).find("Input/output error"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(f), std::string::npos) << e.what();
    }
    fired += testsupport::TFailingReads::Failed();
    if (ok) {
      EXPECT_EQ(testsupport::TFailingReads::Failed(), 0);
      EXPECT_TRUE(ReadAll(out) == healthy);
    } else {
      EXPECT_TRUE(r.Aborting());
      EXPECT_FALSE(std::ifstream(out).good());
    }
  }
  EXPECT_EQ(fired, reads);
}

// A TIFF whose first directory cannot be read whole (its entry count reads
// 0xFFFF, or the file ends inside it), injected with the EXIF read from its
// sound original: the injection answers false with the reason, and the file
// stays byte for byte (in place, to another file, between streams). Before,
// it answered true and wrote a file of some hundred bytes without the
// picture's size, strips, IPTC or EXIF.
TEST_F(InjectTIFF, ADirectoryThatCannotBeReadWholeIsRefusedAndTheFileKept) {
  const std::string sound = MakeTIFF("sound.tif", false);
  ASSERT_EQ(std::system(("exiftool -q -overwrite_original -IPTC:Keywords=Salon -ExifIFD:ExposureTime=0.01 '" +
                         sound + "'").c_str()),
            0);
  const std::string bytes = ReadAll(sound);
  const uint32_t ifd0 = uint32_t(uint8_t(bytes[4])) | uint32_t(uint8_t(bytes[5])) << 8 |
                        uint32_t(uint8_t(bytes[6])) << 16 | uint32_t(uint8_t(bytes[7])) << 24;
  ASSERT_LT(ifd0 + 2 + 12 * 4, bytes.size());
  std::string counted = bytes;
  counted[ifd0] = counted[ifd0 + 1] = '\xFF';
  const std::string cut = bytes.substr(0, ifd0 + 2 + 12 * 4 + 5);
  io->ParamsFromFile(sound);
  ASSERT_FALSE(io->Aborting());
  ASSERT_TRUE(io->Params().EXIF_HasEXIFData());
  for (const auto& [what, damaged] : {std::pair<std::string, std::string>{"count 0xFFFF", counted}, {"cut", cut}}) {
    SCOPED_TRACE(what);
    const std::string f = Path("damaged.tif"), other = Path("other.tif");
    std::ofstream(f, std::ios::binary | std::ios::trunc) << damaged;
    const size_t files = FilesIn(dir.Path());
    EXPECT_FALSE(io->InjectTIFFEXIF(f, 0));
    EXPECT_TRUE(io->Aborting());
    EXPECT_NE(io->InjectionError().find("run past the end of the file"), std::string::npos) << io->InjectionError();
    EXPECT_EQ(ReadAll(f), damaged);
    EXPECT_FALSE(io->InjectTIFFEXIF(f, other, 0));
    EXPECT_FALSE(std::filesystem::exists(other));
    EXPECT_EQ(FilesIn(dir.Path()), files);
    TMemoryStream in, out;
    in.WriteBuffer(damaged.data(), int64_t(damaged.size()));
    in.SetPosition(0);
    EXPECT_FALSE(io->InjectTIFFEXIF(&in, &out, 0));
    EXPECT_EQ(out.Size(), 0);
    EXPECT_FALSE(io->InjectTIFFEXIF(&in, &in, 0));
    EXPECT_EQ(std::string(static_cast<const char*>(in.Memory()), size_t(in.Size())), damaged);
  }
}

}  // namespace
