// What a save must never do with the real codecs: lose a TIFF written inside
// a larger stream, write an empty image over a file, replace something that
// is not an ordinary writable file, hide why writing failed, or let a
// stream's exception out of one format while the others report it, or
// change the caller's picture when it fails.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "imaging/io/redarazio.h"
#include "imaging/model/pixelhash.h"
#include "platform/core/exceptions.h"
#include "tests/io/codecs/codecs_fixture.h"
#include "tests/support/externaltools.h"
#include "tests/support/filesizelimit.h"

using namespace ie;

namespace {

using testsupport::FilesIn;
using testsupport::ReadAll;

// A gradient with a distinct colour per pixel.
void Paint(TIEBitmap& b, int32_t w, int32_t h, uint8_t seed) {
  b.Allocate(w, h, ie24RGB);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      b.SetPixels_ie24RGB(x, y, TRGB{static_cast<uint8_t>(x * 7 + seed), static_cast<uint8_t>(y * 5),
                                     static_cast<uint8_t>(x + y + seed)});
}

bool SamePixels(TIEBitmap& a, TIEBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.Width() == 0) return false;
  for (int32_t y = 0; y < a.Height(); ++y)
    for (int32_t x = 0; x < a.Width(); ++x)
      if (!(a.GetPixels_ie24RGB(x, y) == b.GetPixels_ie24RGB(x, y))) return false;
  return true;
}

// A memory stream whose writes fail with an exception after Limit bytes.
class TThrowingStream : public TMemoryStream {
 public:
  explicit TThrowingStream(int64_t Limit) : fLimit(Limit) {}
  int64_t Write(const void* Buffer, int64_t Count) override {
    if (Position() + Count > fLimit) throw EWriteError("the device went away");
    return TMemoryStream::Write(Buffer, Count);
  }

 private:
  int64_t fLimit;
};

using SaveSafety = WithCodecs;

TEST_F(SaveSafety, ATIFFWrittenAtAnyStreamPositionLoadsBack) {
  TIEBitmap first, second;
  Paint(first, 23, 11, 0);
  Paint(second, 9, 17, 90);
  for (const bool headers : {false, true}) {
    SCOPED_TRACE(headers ? "with stream headers" : "without stream headers");
    TMemoryStream stream;
    const std::string prefix(37, 'x');
    stream.WriteBuffer(prefix.data(), static_cast<int64_t>(prefix.size()));
    auto writer = TRedarAzIO::CreateFromBitmap(&first);
    writer->SetStreamHeaders(headers);
    writer->Params().SetEXIF_HasEXIFData(true);
    writer->Params().SetEXIF_Make("SalonCam");
    writer->SaveToStreamTIFF(&stream);
    ASSERT_FALSE(writer->Aborting());
    const int64_t secondAt = stream.Position();
    auto writer2 = TRedarAzIO::CreateFromBitmap(&second);
    writer2->SetStreamHeaders(headers);
    writer2->SaveToStreamTIFF(&stream);
    ASSERT_FALSE(writer2->Aborting());

    TIEBitmap back;
    auto reader = TRedarAzIO::CreateFromBitmap(&back);
    reader->SetStreamHeaders(headers);
    stream.SetPosition(static_cast<int64_t>(prefix.size()));
    EXPECT_EQ(reader->LoadFromStreamTIFF(&stream), 1);
    EXPECT_FALSE(reader->Aborting());
    EXPECT_TRUE(SamePixels(back, first));
    EXPECT_EQ(reader->Params().EXIF_Make(), "SalonCam");
    if (headers) {
      // The header's length leads to the next image.
      EXPECT_EQ(stream.Position(), secondAt);
    } else {
      stream.SetPosition(secondAt);
    }
    EXPECT_EQ(reader->LoadFromStreamTIFF(&stream), 1);
    EXPECT_FALSE(reader->Aborting());
    EXPECT_TRUE(SamePixels(back, second));
  }
}

// (Every writer, by file and by stream: writer_limits_test.cpp.)
TEST_F(SaveSafety, AnEmptyImageIsRefusedAndTheOldFileStays) {
  for (const char* name : {"old.tif", "old.png", "old.jpg"}) {
    SCOPED_TRACE(name);
    const std::filesystem::path path = dir.Path() / name;
    { std::ofstream(path, std::ios::binary) << "yesterday's picture"; }
    TIEBitmap empty;
    auto io = TRedarAzIO::CreateFromBitmap(&empty);
    EXPECT_THROW(io->SaveToFile(path.string(), -1), EWriteError);
    EXPECT_TRUE(io->Aborting());
    EXPECT_EQ(ReadAll(path), "yesterday's picture");
    TMemoryStream stream;
    EXPECT_THROW(io->SaveToStream(&stream, io->Params().FileType() > 0 ? io->Params().FileType() : ioTIFF),
                 EWriteError);
    EXPECT_TRUE(io->Aborting());
  }
  TIEBitmap empty;
  auto io = TRedarAzIO::CreateFromBitmap(&empty);
  TMemoryStream stream;
  EXPECT_THROW(io->SaveToStreamTIFF(&stream), EWriteError);
  EXPECT_TRUE(io->Aborting());
  EXPECT_EQ(stream.Size(), 0);
  EXPECT_EQ(FilesIn(dir.Path()), 3u);
}

TEST_F(SaveSafety, OnlyOrdinaryWritableFilesAreReplacedAndTheyKeepTheirPermissions) {
  TIEBitmap image;
  Paint(image, 5, 4, 3);
  auto io = TRedarAzIO::CreateFromBitmap(&image);
  const std::filesystem::path fifo = dir.Path() / "pipe.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::filesystem::path fifoLink = dir.Path() / "link-to-pipe.png";
  std::filesystem::create_symlink(fifo, fifoLink);
  const std::filesystem::path device = dir.Path() / "null.png";
  const bool haveDevice = ::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  const std::filesystem::path readOnly = dir.Path() / "locked.png";
  { std::ofstream(readOnly, std::ios::binary) << "keep"; }
  ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
  struct Case {
    std::filesystem::path path;
    const char* reason;
    bool link;
  };
  std::vector<Case> cases = {{fifo, "not a regular file", false},
                             {fifoLink, "not a regular file", true},
                             {readOnly, "read-only", false}};
  if (haveDevice) cases.push_back({device, "not a regular file", false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    struct stat before {};
    ASSERT_EQ(::lstat(c.path.c_str(), &before), 0);
    try {
      io->SaveToFile(c.path.string(), -1);
      ADD_FAILURE() << "replaced";
    } catch (const EFCreateError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(c.path.string()), std::string::npos) << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
    EXPECT_TRUE(io->Aborting());
    struct stat after {};
    ASSERT_EQ(::lstat(c.path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
  }
  EXPECT_EQ(ReadAll(readOnly), "keep");
  EXPECT_EQ(FilesIn(dir.Path()), haveDevice ? 4u : 3u);

  // An ordinary file is replaced and keeps its permission bits.
  const std::filesystem::path shared = dir.Path() / "shared.tif";
  { std::ofstream(shared, std::ios::binary) << "old"; }
  ASSERT_EQ(::chmod(shared.c_str(), 0604), 0);
  io->SaveToFile(shared.string(), -1);
  EXPECT_FALSE(io->Aborting());
  struct stat st {};
  ASSERT_EQ(::stat(shared.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_NE(ReadAll(shared), "old");
}

TEST_F(SaveSafety, AWriteErrorNamesTheFileAndItsCause) {
  TIEBitmap image;
  Paint(image, 120, 100, 1);
  auto io = TRedarAzIO::CreateFromBitmap(&image);
  const std::filesystem::path path = dir.Path() / "big.tif";
  { std::ofstream(path, std::ios::binary) << "small old file"; }
  // A file-size limit makes the write fail part way, as a full disk does.
  const std::string message =
      testsupport::MessageOfWriteUnderLimit<EWriteError>(4096, [&] { io->SaveToFile(path.string(), -1); });
  EXPECT_NE(message.find(path.string()), std::string::npos) << message;
  EXPECT_NE(message.find("File too large"), std::string::npos) << message;
  EXPECT_TRUE(io->Aborting());
  EXPECT_EQ(ReadAll(path), "small old file");
  EXPECT_EQ(FilesIn(dir.Path()), 1u);
}

// The APP1 payload of a camera's EXIF block whose maker note (in the makers'
// usual layout: a directory whose offsets count from the TIFF header) holds
// the text Model at an offset of its own.
std::string CameraEXIF(const std::string& Model) {
  std::string b("Exif\0\0", 6);
  auto u16 = [&](uint32_t v) { b.append({char(v), char(v >> 8)}); };
  auto u32 = [&](uint32_t v) { b.append({char(v), char(v >> 8), char(v >> 16), char(v >> 24)}); };
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    u16(tag), u16(type), u32(count), u32(value);
  };
  b += "II";
  u16(42), u32(8);
  // IFD 0 at 8: Make (at 38), the EXIF pointer (to 44).
  u16(2), entry(271, 2, 6, 38), entry(34665, 4, 1, 44), u32(0);
  b += std::string("Canon\0", 6);
  // The EXIF directory at 44: the maker note at 62.
  const auto text = static_cast<uint32_t>(Model.size() + 1);
  u16(1), entry(37500, 7, 18 + text, 62), u32(0);
  // The maker note: one entry, its text at 80 (from the TIFF header).
  u16(1), entry(6, 2, text, 80), u32(0);
  b += Model;
  b.push_back('\0');
  return b;
}

TEST_F(SaveSafety, ResavingACameraJpegKeepsItsMakerNote) {
  if (!testsupport::HasTool("exiftool -ver")) GTEST_SKIP() << "exiftool is not installed";
  TIEBitmap image;
  Paint(image, 32, 24, 5);
  const std::filesystem::path original = dir.Path() / "camera.jpg";
  {
    auto io = TRedarAzIO::CreateFromBitmap(&image);
    const std::string exif = CameraEXIF("Canon EOS TEST");
    io->Params().JPEG_MarkerList()->AddMarker(0xE1, exif.data(), static_cast<int64_t>(exif.size()));
    io->SaveToFile(original.string(), -1);
    ASSERT_FALSE(io->Aborting());
  }
  auto imageType = [](const std::filesystem::path& p) {
    return testsupport::Capture("exiftool -S -CanonImageType -Warning " + p.string());
  };
  ASSERT_EQ(imageType(original), "CanonImageType: Canon EOS TEST\n");
  // Loaded, one field changed (which moves everything after it), saved.
  TIEBitmap loaded;
  auto io = TRedarAzIO::CreateFromBitmap(&loaded);
  io->LoadFromFile(original.string(), -1);
  ASSERT_FALSE(io->Aborting());
  ASSERT_TRUE(io->Params().EXIF_HasEXIFData());
  io->Params().SetEXIF_Artist("The salon's photographer");
  const std::filesystem::path resaved = dir.Path() / "resaved.jpg";
  io->SaveToFile(resaved.string(), -1);
  ASSERT_FALSE(io->Aborting());
  EXPECT_EQ(imageType(resaved), "CanonImageType: Canon EOS TEST\n");
  EXPECT_EQ(testsupport::Capture("exiftool -S -Artist " + resaved.string()), "Artist: The salon's photographer\n");
}

TEST_F(SaveSafety, AStreamThatRaisesIsReportedAsAFailedSaveByEveryFormat) {
  TIEBitmap image;
  Paint(image, 64, 48, 2);
  for (const int32_t id : {ioTIFF, ioPNG, ioJPEG}) {
    SCOPED_TRACE(id);
    auto io = TRedarAzIO::CreateFromBitmap(&image);
    TThrowingStream stream(100);
    // Raised to the caller, the stream's own reason kept; or the abort flag
    // alone where the encoder's library takes the stream's error as its own.
    try {
      io->SaveToStream(&stream, id);
    } catch (const EWriteError& e) {
      EXPECT_NE(std::string(e.what()).find("the device went away"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(io->Aborting());
  }
}

// Writers that want true colour get a converted copy: a save they refuse,
// or one whose file or stream fails, leaves the caller's picture in its
// format with its pixels and palette (a save that succeeds converts it, as
// the dispatch tests show).
TEST_F(SaveSafety, ARefusedOrFailedSaveLeavesTheCallersPictureAsItWas) {
  struct Case {
    const char* what;
    int32_t id;
    TIEPixelFormat format;
    enum { File, MissingFolder, Stream, FailingStream } target;
    void (*set)(TIOParamsVals&);
  };
  const auto none = [](TIOParamsVals&) {};
  const Case cases[] = {
      {"JPEG into a folder that is not there", ioJPEG, ie8g, Case::MissingFolder, none},
      {"JPEG into a stream that fails", ioJPEG, ie8p, Case::FailingStream, none},
      {"TGA refuses 0 bits", ioTGA, ie8p, Case::File, [](TIOParamsVals& p) { p.SetBitsPerSample(0); }},
      {"PCX refuses version 1", ioPCX, ie8g, Case::File, [](TIOParamsVals& p) { p.SetPCX_Version(1); }},
      {"any-map refuses 0 samples", ioPXM, ie8p, Case::Stream, [](TIOParamsVals& p) { p.SetSamplesPerPixel(0); }},
      {"JPEG 2000 refuses 0 bits", ioJ2K, ie8g, Case::Stream, [](TIOParamsVals& p) { p.SetBitsPerSample(0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TIEBitmap image;
    ASSERT_TRUE(image.Allocate(16, 8, c.format));
    for (int32_t y = 0; y < image.Height(); ++y)
      for (int32_t x = 0; x < image.Width(); ++x)
        static_cast<uint8_t*>(image.ScanLine(y))[x] = static_cast<uint8_t>(x * 13 + y * 29);
    if (c.format == ie8p)
      for (int32_t i = 0; i < 256; ++i)
        image.SetPalette(i, TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2)});
    const uint64_t pixels = IEPixelsHash(&image);
    auto io = TRedarAzIO::CreateFromBitmap(&image);
    c.set(io->Params());
    const std::string path = (dir.Path() / (c.target == Case::MissingFolder ? "gone/x" : "x")).string();
    TMemoryStream memory;
    TThrowingStream failing(10);
    try {
      if (c.target == Case::File || c.target == Case::MissingFolder)
        io->SaveToFile(path, c.id);
      else
        io->SaveToStream(c.target == Case::Stream ? &memory : &failing, c.id);
    } catch (const std::exception&) {
    }
    EXPECT_TRUE(io->Aborting());
    EXPECT_EQ(image.PixelFormat(), c.format);
    EXPECT_EQ(IEPixelsHash(&image), pixels);
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

}  // namespace
