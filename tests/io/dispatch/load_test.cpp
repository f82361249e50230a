// Loading through TRedarAzIO: the same image from file, stream and buffer,
// the dispatchers' failures and events, parameter-only reads, resolution
// steps and TIEBitmap::Read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "imaging/io/iounit.h"
#include "imaging/io/ioutils.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/iostreams.h"
#include "imaging/model/libinit.h"
#include "platform/core/exceptions.h"
#include "platform/graphics/graphic.h"
#include "tests/io/dispatch/fakecodec.h"
#include "tests/support/externaltools.h"

using namespace ie;
using ie::test::FakeCodecLog;
using ie::test::FakeCodecs;

namespace {

// Drives the loading side of TRedarAzIO with fake codecs. A 5 x 3 source image is encoded to a
// file or to a string, loaded through one of the component's entry points into target, and
// compared pixel by pixel. The outcome is read from Aborting, from Params() and from finishes,
// which the component's event raises. Since one component serves a whole test, the loops over
// cases put this state back before a call. A test chooses the readable formats by declaring a
// FakeCodecs, and a format left out is itself one of the failures tried.
class Load : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before the component is created, and TearDown undoes it last.
    IEInitializeRedarAzIO();
    source.Allocate(5, 3, ie24RGB);
    // Gives each pixel its own colour: x * 40 reaches 160 and y * 70 reaches 140, so nothing
    // overflows a byte. A swapped row or column therefore shows up in the comparison.
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 5; ++x)
        source.SetPixels_ie24RGB(x, y, TRGB{static_cast<uint8_t>(x * 40), static_cast<uint8_t>(y * 70), 9});
    io = TRedarAzIO::CreateFromBitmap(&target);
    io->OnFinishWork = [this](TObject*) { ++finishes; };
  }
  void TearDown() override {
    // The component goes first, while the unit is still started and target still exists. The
    // reverse order would destroy it after the shutdown.
    io.reset();
    IEFinalizeRedarAzIO();
  }
  // A fake file of the source image with that resolution.
  std::string Write(const std::string& name, int32_t id, int32_t dpiX = 96, int32_t dpiY = 96) {
    const std::string path = (dir.Path() / name).string();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a load opens it.
    std::ofstream(path, std::ios::binary) << ie::test::FakeEncode(&source, id, dpiX, dpiY);
    return path;
  }
  // Comparing the sizes first keeps the reads inside both images. The pixel format is not
  // compared, so a test that cares about it must check it separately.
  bool SamePixels(TIEBitmap& a, TIEBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int32_t y = 0; y < a.Height(); ++y)
      for (int32_t x = 0; x < a.Width(); ++x)
        if (!(a.GetPixels_ie24RGB(x, y) == b.GetPixels_ie24RGB(x, y))) return false;
    return true;
  }

  testsupport::TempDir dir;
  TIEBitmap source, target;
  // Declared after target, so it would be destroyed before the image it works on even without the
  // reset in TearDown.
  std::unique_ptr<TRedarAzIO> io;
  int finishes = 0;
};

TEST_F(Load, FileStreamAndBufferGiveTheSamePixels) {
  FakeCodecs codecs({ioPNG});
  const std::string path = Write("p.png", ioPNG);
  const std::string bytes = ie::test::FakeEncode(&source, ioPNG, 96, 96);
  struct Case {
    const char* what;
    std::function<void(TRedarAzIO&)> load;
  };
  // The lambdas hold path and bytes by reference; both live to the end of the test, beyond the
  // last call.
  const Case cases[] = {
      {"LoadFromFile by extension", [&](TRedarAzIO& r) { r.LoadFromFile(path, -1); }},
      {"LoadFromFile upper case",
       [&](TRedarAzIO& r) {
         // A copy under an upper-case name with id -1, so the format can be found only if the case
         // of the extension does not matter.
         const std::string upper = (dir.Path() / "P.PNG").string();
         std::filesystem::copy_file(path, upper, std::filesystem::copy_options::overwrite_existing);
         r.LoadFromFile(upper, -1);
       }},
      {"LoadFromFile by id", [&](TRedarAzIO& r) { r.LoadFromFile(path, ioPNG); }},
      {"LoadFromFileAuto", [&](TRedarAzIO& r) { r.LoadFromFileAuto(path); }},
      {"LoadFromStream by content",
       [&](TRedarAzIO& r) {
         TIEMemStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
         r.LoadFromStream(&s);
       }},
      {"LoadFromStreamFormat",
       [&](TRedarAzIO& r) {
         TIEMemStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
         r.LoadFromStreamFormat(&s, ioPNG);
       }},
      {"LoadFromBuffer by content", [&](TRedarAzIO& r) { r.LoadFromBuffer(bytes.data(), bytes.size(), 0); }},
      {"LoadFromBuffer by id", [&](TRedarAzIO& r) { r.LoadFromBuffer(bytes.data(), bytes.size(), ioPNG); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A 1 x 1 grey image replaces the last result, so a load that does nothing cannot pass on the
    // pixels of the case before.
    target.Allocate(1, 1, ie8g);
    finishes = 0;
    // Starting from true shows that a good load clears the flag itself.
    io->SetAborting(true);
    c.load(*io);
    EXPECT_FALSE(io->Aborting());
    // Exactly one event, so an entry point that hands its work to another must not fire it twice.
    EXPECT_EQ(finishes, 1);
    EXPECT_TRUE(SamePixels(target, source));
    EXPECT_EQ(io->Params().FileType(), ioPNG);
    // 96 is the resolution both encodings were given, so the file's value has to reach the
    // parameters.
    EXPECT_EQ(io->Params().DpiX(), 96);
  }
}

TEST_F(Load, FailuresSetAbortingAndFireTheFinishEventAsTheDispatcherSays) {
  FakeCodecs codecs({ioPNG});
  const std::string path = Write("p.png", ioPNG);
  const std::string empty;
  struct Case {
    const char* what;
    std::function<void(TRedarAzIO&)> call;
    int finishes;
  };
  // The last column differs by entry point. LoadFromFile fires the event even for an empty name or
  // an unknown extension. An unregistered id, an empty stream or buffer and a format without a
  // stream reader end without it. A PNG load that meets damaged data does fire it.
  const Case cases[] = {
      {"empty name", [](TRedarAzIO& r) { r.LoadFromFile("", -1); }, 1},
      {"unregistered extension", [&](TRedarAzIO& r) { r.LoadFromFile(path + ".xyz", -1); }, 1},
      {"unregistered id", [&](TRedarAzIO& r) { r.LoadFromFileFormat(path, 99); }, 0},
      {"empty stream",
       [&](TRedarAzIO& r) {
         TMemoryStream s;
         r.LoadFromStream(&s);
       },
       0},
      {"unregistered stream id",
       [&](TRedarAzIO& r) {
         TMemoryStream s;
         r.LoadFromStreamFormat(&s, 99);
       },
       0},
      {"format without a stream reader",
       [&](TRedarAzIO& r) {
         TMemoryStream s;
         r.LoadFromStreamFormat(&s, ioPDF);
       },
       0},
      {"empty buffer", [&](TRedarAzIO& r) { r.LoadFromBuffer(path.data(), 0, 0); }, 0},
      {"negative buffer size", [&](TRedarAzIO& r) { r.LoadFromBuffer(path.data(), -5, 0); }, 0},
      {"null buffer", [&](TRedarAzIO& r) { r.ParamsFromBuffer(nullptr, 10, 0); }, 0},
      {"damaged data",
       [&](TRedarAzIO& r) {
         // The first three bytes are those of a fake PNG, "FK" and id 8, but 30 zero bytes follow
         // instead of a real header and pixels. The PNG member is called directly, so the failure
         // is its own and not that of the general stream load.
         const std::string bad = "FK\x08" + std::string(30, '\0');
         TIEMemStream s(bad.data(), static_cast<int64_t>(bad.size()));
         r.LoadFromStreamPNG(&s);
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    finishes = 0;
    // Cleared for each case, so the true below was set by this very call. The failures in the
    // table must not raise either, as nothing here catches an exception.
    io->SetAborting(false);
    c.call(*io);
    EXPECT_TRUE(io->Aborting());
    EXPECT_EQ(finishes, c.finishes);
  }
  // No working image at all.
  auto none = TRedarAzIO::CreateFromBitmap(static_cast<TIEBitmap*>(nullptr));
  // The file and its codec are good, so Aborting can come only from the null image.
  none->LoadFromFile(path, -1);
  EXPECT_TRUE(none->Aborting());
}

TEST_F(Load, AFileThatCannotBeOpenedRaises) {
  // Both formats have a codec, so it is the opening of the file that fails and not the choice of a
  // reader.
  FakeCodecs codecs({ioPNG, ioBMP});
  const std::string missing = (dir.Path() / "missing.png").string();
  // A full member: Aborting stays set and the finish event fires.
  EXPECT_ANY_THROW(io->LoadFromFile(missing, -1));
  EXPECT_TRUE(io->Aborting());
  // The event fires although an exception leaves the call, so a caller that waits for it still
  // hears of the end.
  EXPECT_EQ(finishes, 1);
  // A wrapper opens the file before its frame: no event.
  finishes = 0;
  EXPECT_ANY_THROW(io->LoadFromFileBMP((dir.Path() / "missing.bmp").string()));
  EXPECT_EQ(finishes, 0);
}

TEST_F(Load, APartlyDecodedImageStaysWithAbortingSet) {
  FakeCodecs codecs({ioJPEG});
  std::string bytes = ie::test::FakeEncode(&source, ioJPEG, 96, 96);
  // One row is 5 pixels of 3 bytes, 15 bytes in all. Cutting them from the end leaves the header
  // and rows 0 and 1 whole.
  bytes.resize(bytes.size() - 5 * 3);  // the last row is missing
  const std::string path = (dir.Path() / "cut.jpg").string();
  std::ofstream(path, std::ios::binary) << bytes;
  // Unlike a file that cannot be opened, damaged data raises nothing: the caller learns of it from
  // Aborting alone.
  io->LoadFromFile(path, -1);
  EXPECT_TRUE(io->Aborting());
  EXPECT_EQ(finishes, 1);
  // The type and the name are filled in even though the load failed, so they are no sign of
  // success.
  EXPECT_EQ(io->Params().FileType(), ioJPEG);
  EXPECT_EQ(io->Params().FileName(), path);
  // (4, 1) is the last pixel of the last complete row, so everything decoded before the cut has
  // been kept.
  EXPECT_EQ(target.GetPixels_ie24RGB(4, 1), source.GetPixels_ie24RGB(4, 1));
}

TEST_F(Load, ParameterReadsLeaveTheImageUntouched) {
  FakeCodecs codecs({ioPNG});
  const std::string path = Write("p.png", ioPNG, 72, 72);
  // Differs from the file in size, format and content, so a parameter read that touched the image
  // would be noticed.
  target.Allocate(2, 2, ie8g);
  target.Fill(77);
  io->ParamsFromFile(path);
  EXPECT_EQ(io->Params().FileType(), ioPNG);
  EXPECT_EQ(io->Params().Width(), 5);
  EXPECT_EQ(io->Params().DpiX(), 72);
  EXPECT_EQ(io->Params().FileName(), path);
  // The fake codec logs previews and full reads apart: one preview and no read means that no
  // pixels were decoded.
  EXPECT_EQ(FakeCodecLog::previews.size(), 1u);
  EXPECT_TRUE(FakeCodecLog::reads.empty());
  EXPECT_EQ(target.Width(), 2);
  EXPECT_EQ(target.PixelFormat(), ie8g);
  EXPECT_EQ(target.GetPixels_ie8(1, 1), 77);

  const std::string bytes = ie::test::FakeEncode(&source, ioPNG, 72, 72);
  // A buffer has no name of its own, so a name set earlier must survive the read.
  io->Params().SetFileName("kept");
  io->ParamsFromBuffer(bytes.data(), static_cast<int64_t>(bytes.size()), 0);
  EXPECT_EQ(io->Params().FileType(), ioPNG);
  EXPECT_EQ(io->Params().FileName(), "kept");
  EXPECT_EQ(target.Width(), 2);

  // Failures end with FileType 0 and no exception.
  io->ParamsFromFile((dir.Path() / "missing.png").string());
  // The buffer read above left PNG here, so the 0 was written by the failed call.
  EXPECT_EQ(io->Params().FileType(), 0);
  io->ParamsFromFileFormat(path, ioTIFF);  // no TIFF codec here
  EXPECT_EQ(io->Params().FileType(), 0);
  const std::string junk(40, 'x');
  // The caller names the format, yet the id is not kept as FileType when the bytes do not bear it
  // out.
  io->ParamsFromBuffer(junk.data(), static_cast<int64_t>(junk.size()), ioPNG);
  EXPECT_EQ(io->Params().FileType(), 0);
}

TEST_F(Load, ResolutionsBelowTwoTakeTheDefaultAndAutoAdjustEqualisesThem) {
  FakeCodecs codecs({ioPNG, ioDICOM});
  struct Case {
    int32_t id, dpiX, dpiY;
    bool adjust;
    int32_t wantX, wantY, width, height;
  };
  // A value below 2 is replaced on each axis, so 0 and 1 both become the default. In the last row
  // 3 / 300 * 150 is 1.5 and the height wanted is 1: the fraction is cut off, not rounded.
  const Case cases[] = {
      {ioPNG, 72, 72, false, 72, 72, 5, 3},
      {ioPNG, 0, 1, false, IEDefaultImageDpiX, IEDefaultImageDpiY, 5, 3},
      {ioDICOM, 0, 1, false, 0, 1, 5, 3},  // DICOM keeps what the file says
      // 5 x 3 at 300 x 150: the height follows DpiX (3 / 150 * 300 = 6).
      {ioPNG, 300, 150, true, 300, 300, 5, 6},
      // 5 x 3 at 150 x 300: the height is the shorter side again.
      {ioPNG, 150, 300, true, 150, 150, 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.dpiX) + "x" + std::to_string(c.dpiY));
    // Set in every case, because the component keeps the value from the case before.
    io->SetAutoAdjustDPI(c.adjust);
    // The same file is written again for each case. The format comes from the id passed in, not
    // from the extension.
    io->LoadFromFileFormat(Write("r.img", c.id, c.dpiX, c.dpiY), c.id);
    EXPECT_EQ(io->Params().DpiX(), c.wantX);
    EXPECT_EQ(io->Params().DpiY(), c.wantY);
    EXPECT_EQ(target.Width(), c.width);
    EXPECT_EQ(target.Height(), c.height);
  }
}

TEST_F(Load, AdjustDPIMakesTheShorterSideFollowAndKeepsTheAlphaChannel) {
  struct Case {
    int32_t dpiX, dpiY;
    bool filtered;
    int32_t width, height, dpi;
  };
  // 20 x 10 images: the height is the shorter side.
  const Case cases[] = {
      {300, 150, false, 20, 20, 300},
      {150, 300, false, 20, 5, 150},
      {300, 150, true, 20, 20, 300},
  };
  // The shorter side is scaled by DpiX / DpiY: 10 * 300 / 150 gives 20 rows and 10 * 150 / 300
  // gives 5. The width stays 20, and both resolutions end at DpiX.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dpiX) + "x" + std::to_string(c.dpiY));
    target.Allocate(20, 10, ie8g);
    target.Fill(200);
    // The mask is opaque on the left and transparent on the right. The two corners checked below
    // then tell whether it was resized with the image: a mask of the old height would not fit the
    // new last row.
    target.AlphaChannel()->Fill(0);
    target.AlphaChannel()->FillRect(0, 0, 9, 9, 255);
    // No load has run, so the size and resolution it would have left are set by hand.
    io->Params().SetWidth(20);
    io->Params().SetHeight(10);
    io->Params().SetDpiX(c.dpiX);
    io->Params().SetDpiY(c.dpiY);
    io->SetFilteredAdjustDPI(c.filtered);
    io->AdjustDPI();
    EXPECT_EQ(target.Width(), c.width);
    EXPECT_EQ(target.Height(), c.height);
    // The filtered way gives a 24-bit image even from a grey one; the plain way keeps the format.
    EXPECT_EQ(target.PixelFormat(), c.filtered ? ie24RGB : ie8g);
    EXPECT_EQ(io->Params().DpiX(), c.dpi);
    EXPECT_EQ(io->Params().DpiY(), c.dpi);
    ASSERT_TRUE(target.HasAlphaChannel());
    EXPECT_EQ(target.AlphaChannel()->GetPixels_ie8(0, 0), 255);
    EXPECT_EQ(target.AlphaChannel()->GetPixels_ie8(19, c.height - 1), 0);
  }
  // Nothing to do: equal resolutions, or one unknown.
  target.Allocate(20, 10, ie24RGB);
  // DpiY still holds 300 from the last case, so the two values differ. Scaling by 0 / 300 would
  // leave no rows at all, hence an unknown resolution must stop the adjustment.
  io->Params().SetDpiX(0);
  io->AdjustDPI();
  EXPECT_EQ(target.Height(), 10);
}

TEST_F(Load, ResampleToEqualDPIGivesANewImageAndSetsTheResolution) {
  TIEBitmap image(20, 10, ie24RGB);
  TIOParamsVals params;
  params.SetWidth(20);
  params.SetHeight(10);
  params.SetDpiX(300);
  params.SetDpiY(150);
  // The new image belongs to the caller, so a unique_ptr takes it.
  std::unique_ptr<TIEBitmap> equal(IEResampleToEqualDPI(&image, &params, false));
  ASSERT_NE(equal.get(), &image);
  // 10 rows at 150 become 10 * 300 / 150 = 20 at 300.
  EXPECT_EQ(equal->Height(), 20);
  EXPECT_EQ(params.DpiY(), 300);
  EXPECT_EQ(params.EXIF_YResolution(), 300);                       // through the setter
  // The input pointer itself comes back when there is nothing to do. A caller must compare the two
  // before deleting the result, or it would delete its own image.
  EXPECT_EQ(IEResampleToEqualDPI(&image, &params, true), &image);  // already equal
}

TEST_F(Load, BitmapReadReportsFailureAndHandsTheParametersBack) {
  FakeCodecs codecs({ioBMP});
  const std::string path = Write("r.bmp", ioBMP, 200, 200);
  TIEBitmap b;
  TIOParamsVals params;
  // Read answers true for a failure, so false here means that the image was loaded. Write answers
  // the other way round.
  EXPECT_FALSE(b.Read(path, &params));
  EXPECT_TRUE(SamePixels(b, source));
  EXPECT_EQ(params.DpiX(), 200);
  EXPECT_EQ(params.FileType(), ioBMP);
  const std::string bytes = ie::test::FakeEncode(&source, ioPNG, 96, 96);
  FakeCodecs png({ioPNG});
  TIEMemStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
  TIEBitmap c;
  EXPECT_FALSE(c.Read(&s));
  EXPECT_TRUE(SamePixels(c, source));
  // An unknown extension is reported through the result and not by an exception.
  EXPECT_TRUE(b.Read(path + ".xyz"));
  // The parameter object is accepted as a plain TObject and checked at run time; one of the wrong
  // class raises before it can be used.
  TObject wrong;
  EXPECT_THROW(b.Read(path, &wrong), EInvalidCast);
}

TEST_F(Load, TheBackgroundOfPNGGoesInAndComesBack) {
  FakeCodecs codecs({ioPNG});
  // A TColor keeps red in its lowest byte and TRGB lists blue first, so 0x0000FF must arrive as
  // {0, 0, 255}.
  io->SetBackground(0x0000FF);
  io->LoadFromFile(Write("bg.png", ioPNG), -1);
  EXPECT_EQ(io->Params().PNG_Background(), (TRGB{0, 0, 255}));
  EXPECT_EQ(io->Background(), static_cast<TColor>(0x0000FF));
}

// No codec is installed, and the files hold fake PNG bytes under other extensions, so the name
// decides what happens. A video name and an unreachable address set Aborting without raising. A
// false metafile raises EInvalidGraphic, and the other two raise ENotImplemented.
TEST_F(Load, FormatsWithoutAnEntryPointOfTheirOwnAreNotPretendedAway) {
  // Video files are read only through their own calls: a load by name is a
  // failure, not a pretended success.
  io->LoadFromFile(Write("v.avi", ioPNG), -1);
  EXPECT_TRUE(io->Aborting());
  // An address nobody answers on, and a ".wmf" that holds no metafile.
  io->LoadFromFile("http://127.0.0.1:1/a.png", -1);
  EXPECT_TRUE(io->Aborting());
  EXPECT_THROW(io->LoadFromFile(Write("m.wmf", ioPNG), -1), EInvalidGraphic);
  EXPECT_THROW(io->LoadFromFile(Write("o.iev", ioPNG), -1), ENotImplemented);
  // A landed format's codec missing: the clear error.
  EXPECT_THROW(io->LoadFromFile(Write("t.tif", ioPNG), -1), ENotImplemented);
}

TEST_F(Load, AProgramThatForgotTheStartUpIsToldWhatToCall) {
  FakeCodecs codecs({ioPNG});
  const std::string path = Write("s.png", ioPNG);
  IEFinalizeRedarAzIO();  // as if the program had never started input/output
  // The whole text is compared, so a change to the message must be made here too.
  const std::string expected =
      "The input/output unit is not started: call ie::IERegisterIOUnits() and then ie::IELibraryInitialize() at "
      "start-up";
  TMemoryStream stream;
  // Loads, saves and parameter reads are all listed, by file and by stream, because each has to
  // check for the start-up itself.
  const std::function<void()> calls[] = {
      [&] { io->LoadFromFile(path, -1); },       [&] { io->LoadFromFileFormat(path, ioPNG); },
      [&] { io->LoadFromStream(&stream); },      [&] { io->LoadFromStreamFormat(&stream, ioPNG); },
      [&] { io->SaveToFile(path + ".x", -1); }, [&] { io->SaveToStream(&stream, 9999); },
      [&] { io->ParamsFromFile(path); },         [&] { io->ParamsFromStream(&stream); },
  };
  for (size_t i = 0; i < std::size(calls); ++i) {
    try {
      calls[i]();
      // Reached only when the call returns normally. An exception of another class is not caught
      // and fails the test as well.
      ADD_FAILURE() << "call " << i << " failed without a word";
    } catch (const EInvalidOperation& e) {
      EXPECT_EQ(e.Message(), expected) << i;
    }
  }
  // The start-up it names makes the same call work.
  ASSERT_EQ(IELibraryInitCount(), 0);
  IERegisterIOUnits();
  IELibraryInitialize();
  // The codec installed at the top still answers after the unit was shut down and started again.
  io->LoadFromFile(path, -1);
  EXPECT_FALSE(io->Aborting());
  EXPECT_TRUE(SamePixels(target, source));
  IELibraryFinalize();
  IEInitializeRedarAzIO();  // what the fixture's tear-down undoes
}

TEST_F(Load, CountingImagesUsesTheExtension) {
  // The file does not exist, so the answer of 1 comes from the extension alone.
  EXPECT_EQ(IECountImagesInFile((dir.Path() / "never-opened.jpg").string()), 1);
  // An extension no format lists is opened as a media file: text holds no
  // frames (the frames of real clips are counted in the video tests).
  for (const char* name : {"notes.xyz", "no-extension", "archive.tar.gz", "clip.mpg", "clip.avi"}) {
    std::ofstream(dir.Path() / name) << "plain text, no frames\n";
    EXPECT_EQ(IECountImagesInFile((dir.Path() / name).string()), 0) << name;
  }
  // A missing file counts as 0 images and raises nothing.
  EXPECT_EQ(IECountImagesInFile((dir.Path() / "missing.xyz").string()), 0);
  // The lookup takes the extension with or without its dot and in either case; 0 stands for an
  // unknown one.
  EXPECT_EQ(IEFileTypeOfExtension(".TIF"), ioTIFF);
  EXPECT_EQ(IEFileTypeOfExtension("raw"), ioRAW);
  EXPECT_EQ(IEFileTypeOfExtension("xyz"), 0);
  EXPECT_EQ(IECountGIFImages((dir.Path() / "missing.gif").string()), 0);
  // No page functions are installed for TIFF here. The call raises, since a 0 could not be told
  // from a file without pages.
  EXPECT_THROW(IECountTIFFPages(Write("p.tif", ioTIFF)), ENotImplemented);
}

}  // namespace
