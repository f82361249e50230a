// Saving through TRedarAzIO: the save table of SaveToFile, SaveToStream by
// id, what a failed save leaves behind, the in-place conversion, stream
// headers and TIEBitmap::Write.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "imaging/io/codechooks.h"
#include "imaging/io/iounit.h"
#include "imaging/io/redarazio.h"
#include "platform/core/exceptions.h"
#include "tests/io/dispatch/fakecodec.h"
#include "tests/support/externaltools.h"

using namespace ie;
using ie::test::FakeCodecLog;
using ie::test::FakeCodecs;

namespace {

using testsupport::FilesIn;
using testsupport::ReadAll;

// Saves a small image through TRedarAzIO into a temporary directory or a memory stream and
// examines what was left there. The output of a fake codec begins with "FK" and its format id, so
// the third byte shows which writer ran. FakeCodecLog records the calls and also sets how a write
// is to fail. Further results are Aborting, the finish event, and the marker list inside Params(),
// which a JPEG save changes in place.
class Save : public ::testing::Test {
 protected:
  void SetUp() override {
    IEInitializeRedarAzIO();
    image.Allocate(3, 2, ie24RGB);
    image.Fill(0x102030);
    // One pixel in the last corner differs from the rest, so a shifted or cut image can be told
    // from a good one when it is read back.
    image.SetPixels_ie24RGB(2, 1, TRGB{1, 2, 3});
    io = TRedarAzIO::CreateFromBitmap(&image);
  }
  void TearDown() override {
    // The component is destroyed before the unit is shut down and while the image still exists.
    io.reset();
    IEFinalizeRedarAzIO();
  }
  std::string PathOf(const std::string& name) const { return (dir.Path() / name).string(); }

  testsupport::TempDir dir;
  TIEBitmap image;
  std::unique_ptr<TRedarAzIO> io;
};

TEST_F(Save, TheFirstRowOfTheSaveTableThatMatchesIdOrExtensionChoosesTheWriter) {
  FakeCodecs codecs(ie::test::AllWritableIds());
  struct Case {
    const char* name;
    int32_t format;
    int32_t writer;  // 0: a clean failure, no file
  };
  // With -1 only the extension counts. Otherwise the rows are tried in order and either match will
  // do. "b.png" with id 3 goes to JPEG, whose row comes before PNG's, and "b.gif" with id 8 stays
  // GIF, whose row also comes before PNG's.
  const Case cases[] = {
      {"a.jpg", -1, 3},
      {"a.JPEG", -1, 3},
      {"a.jpe", -1, 3},
      {"a.jif", -1, 3},
      {"a.jp2", -1, 13},
      {"a.j2k", -1, 14},
      {"a.jpc", -1, 14},
      {"a.j2c", -1, 14},
      {"a.pcx", -1, 4},
      {"a.dcx", -1, 19},
      {"a.gif", -1, 2},
      {"a.tif", -1, 1},
      {"a.tiff", -1, 1},
      {"a.fax", -1, 1},
      {"a.g3f", -1, 1},
      {"a.g3n", -1, 1},
      {"a.xif", -1, 1},
      {"a.png", -1, 8},
      {"a.bmp", -1, 5},
      {"a.dib", -1, 5},
      {"a.rle", -1, 5},
      {"a.tga", -1, 11},
      {"a.targa", -1, 11},
      {"a.vda", -1, 11},
      {"a.icb", -1, 11},
      {"a.vst", -1, 11},
      {"a.win", -1, 11},
      {"a.pix", -1, 11},
      {"a.pxm", -1, 12},
      {"a.pbm", -1, 12},
      {"a.pgm", -1, 12},
      {"a.ppm", -1, 12},
      {"a.ico", -1, 6},
      {"a.wbmp", -1, 16},
      {"a.ps", -1, 17},
      {"a.eps", -1, 17},
      {"a.pdf", -1, 18},
      {"a.psd", -1, 24},
      {"a.hdp", -1, 29},
      {"a.wdp", -1, 29},
      {"a.jxr", -1, 29},
      // The id wins over a later row, an earlier row's extension over the id.
      {"b.png", 3, 3},
      {"b.gif", 8, 2},
      {"b.jpg", 8, 3},
      {"b.xyz", 21, 21},
      {"b", 5, 5},
      // No writer: refused with the reason, Aborting, no file.
      {"c", -1, 0},
      {"c.xyz", -1, 0},
      {"c.cur", -1, 0},
      {"c.dcm", -1, 0},
      {"c.iev", -1, 0},
      {"c.lyr", -1, 0},
      {"c.all", -1, 0},
      {"c.xyz", 7, 0},
      {"c.xyz", 26, 0},
      {"c.xyz", 99, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.format));
    // Emptied for each case, so the single entry expected below belongs to this save.
    FakeCodecLog::writes.clear();
    const std::string path = PathOf(c.name);
    // Some names occur more than once, and a file left from an earlier case would make the check
    // for its existence meaningless.
    std::filesystem::remove(path);
    io->SetAborting(false);
    if (c.writer == 0) {
      // A plain try block, because the text is checked as well as the class.
      try {
        io->SaveToFile(path, c.format);
        ADD_FAILURE() << "no refusal";
      } catch (const EWriteError& e) {
        // Searching backwards from position 0 can match only at the very start, so this tests the
        // beginning of the message. The reason that follows the file name is left open.
        EXPECT_EQ(std::string(e.what()).rfind("Cannot save \"" + path + "\". ", 0), 0u) << e.what();
      }
      EXPECT_TRUE(io->Aborting());
      EXPECT_TRUE(FakeCodecLog::writes.empty());
      EXPECT_FALSE(std::filesystem::exists(path));
      continue;
    }
    io->SaveToFile(path, c.format);
    EXPECT_FALSE(io->Aborting());
    ASSERT_EQ(FakeCodecLog::writes.size(), 1u);
    EXPECT_EQ(FakeCodecLog::writes[0], c.writer);
    const std::string bytes = ReadAll(path);
    ASSERT_GE(bytes.size(), 3u);
    // For "a.jpg" the bytes are 'F', 'K' and 3, which confirms the log from the file itself.
    EXPECT_EQ(static_cast<uint8_t>(bytes[2]), c.writer);
    EXPECT_EQ(io->Params().FileName(), path);
    EXPECT_EQ(io->Params().FileType(), c.writer);
  }
  // An empty name: a failure, without a finish event.
  int finishes = 0;
  io->OnFinishWork = [&](TObject*) { ++finishes; };
  io->SetAborting(false);
  // An empty name does not raise, unlike a name without a writer; only the flag tells.
  io->SaveToFile("", 3);
  EXPECT_TRUE(io->Aborting());
  EXPECT_EQ(finishes, 0);
}

TEST_F(Save, AFailedSaveLeavesAnExistingFileByteForByteAndNoTemporaryFile) {
  const std::string path = PathOf("photo.png");
  const std::string original = "the customer's photo, not to be lost";
  { std::ofstream(path, std::ios::binary) << original; }
  struct Case {
    const char* what;
    FakeCodecLog::Mode mode;
    bool installed;
    bool raises;
  };
  // The modes cover a writer that stops, one that raises and one that is not there. Normal comes
  // last, which also leaves the mode right for the good save after the loop.
  const Case cases[] = {
      {"writer aborts half way", FakeCodecLog::AbortHalfWay, true, false},
      {"writer raises", FakeCodecLog::Raise, true, true},
      {"codec not in this build", FakeCodecLog::Normal, false, true},
  };
  int finishes = 0;
  io->OnFinishWork = [&](TObject*) { ++finishes; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    finishes = 0;
    // Built only where the case wants a codec and destroyed at the end of each turn, so the last
    // case really runs without one.
    std::unique_ptr<FakeCodecs> codecs;
    if (c.installed) codecs = std::make_unique<FakeCodecs>(std::vector<int32_t>{ioPNG});
    FakeCodecLog::mode = c.mode;
    if (c.raises) {
      EXPECT_ANY_THROW(io->SaveToFile(path, -1));
    } else {
      // An abort raises nothing and shows only in the flag, which is why the flag is checked for
      // this kind alone.
      io->SaveToFile(path, -1);
    }
    // Once in every case, also when an exception leaves the call.
    EXPECT_EQ(finishes, 1);
    if (!c.raises) {
      EXPECT_TRUE(io->Aborting());
    }
    EXPECT_EQ(ReadAll(path), original);
    // The one file is the photo itself, so whatever the save wrote to on the way has been removed.
    EXPECT_EQ(FilesIn(dir.Path()), 1u);
  }
  // The same save with a working codec replaces the file.
  FakeCodecs codecs({ioPNG});
  io->SaveToFile(path, -1);
  // The length is given with the literal, so exactly three bytes are compared: the mark and PNG's
  // id 8.
  EXPECT_EQ(ReadAll(path).substr(0, 3), std::string("FK\x08", 3));
  EXPECT_EQ(FilesIn(dir.Path()), 1u);
}

// No FakeCodecs is declared here, so TIFF is a known format whose writer is absent. That is
// ENotImplemented, not the EWriteError of a format that has no writer at all.
TEST_F(Save, ACodecNotInThisBuildNamesItselfAndCreatesNoFile) {
  const std::string path = PathOf("new.tif");
  try {
    io->SaveToFile(path, -1);
    FAIL() << "no error";
  } catch (const ENotImplemented& e) {
    EXPECT_NE(std::string(e.what()).find("not available in this build"), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(Save, WritersThatNeedTrueColourConvertTheImageInPlace) {
  FakeCodecs codecs(ie::test::AllWritableIds());
  struct Case {
    const char* what;
    TIEPixelFormat before;
    bool toFile;
    int32_t id;
    TIEPixelFormat after;
  };
  // The last column is what the image must be after the save and also what the writer must have
  // received. A converted image is therefore not a private copy made for the writer.
  const Case cases[] = {
      {"JPEG converts grey", ie8g, true, ioJPEG, ie24RGB},
      {"JPEG keeps black and white", ie1g, true, ioJPEG, ie1g},
      {"PNG converts nothing", ie8g, true, ioPNG, ie8g},
      {"TIFF converts nothing", ie48RGB, false, ioTIFF, ie48RGB},
      {"PXM files keep 48-bit", ie48RGB, true, ioPXM, ie48RGB},
      {"PXM streams keep 16-bit grey", ie16g, false, ioPXM, ie16g},
      {"JPEG 2000 keeps 48-bit", ie48RGB, true, ioJP2, ie48RGB},
      {"JPEG 2000 converts a palette", ie8p, false, ioJ2K, ie24RGB},
      {"TGA stream converts", ie8p, false, ioTGA, ie24RGB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Allocated anew each time, because a conversion in the case before has changed the format of
    // the shared image.
    image.Allocate(4, 4, c.before);
    FakeCodecLog::writeFormats.clear();
    if (c.toFile) {
      // The name has no extension, so the id alone chooses the writer.
      io->SaveToFile(PathOf("conv"), c.id);
    } else {
      TMemoryStream s;
      io->SaveToStream(&s, c.id);
    }
    // The caller's own image has changed, so code that needs the old format afterwards must keep a
    // copy before saving.
    EXPECT_EQ(image.PixelFormat(), c.after);
    ASSERT_EQ(FakeCodecLog::writeFormats.size(), 1u);
    EXPECT_EQ(FakeCodecLog::writeFormats[0], c.after);
  }
}

TEST_F(Save, SaveToStreamByIdAndItsFailures) {
  FakeCodecs codecs(ie::test::AllWritableIds());
  for (int32_t id : ie::test::AllWritableIds()) {
    SCOPED_TRACE(id);
    TMemoryStream s;
    // Starting from true shows that the save clears the flag itself.
    io->SetAborting(true);
    io->SaveToStream(&s, id);
    EXPECT_FALSE(io->Aborting());
    ASSERT_GE(s.Size(), 3);
    // The third byte is the id again, which ties each id to its own writer.
    EXPECT_EQ(static_cast<const uint8_t*>(s.Memory())[2], id);
  }
  // No writer: refused with the reason, Aborting, no event, the stream
  // untouched.
  int finishes = 0;
  io->OnFinishWork = [&](TObject*) { ++finishes; };
  // Ids with no writer, among them 0 and one that no format has. The refusal comes before the
  // first byte is written, so the stream stays empty.
  for (int32_t id : {0, 7, 9, 10, 20, 25, 26, 27, 28, 99}) {
    SCOPED_TRACE(id);
    TMemoryStream s;
    finishes = 0;
    io->SetAborting(false);
    EXPECT_THROW(io->SaveToStream(&s, id), EWriteError);
    EXPECT_TRUE(io->Aborting());
    EXPECT_EQ(finishes, 0);
    EXPECT_EQ(s.Size(), 0);
  }
}

TEST_F(Save, StreamHeadersFrameTheDataAndLetTheNextImageFollow) {
  FakeCodecs codecs({ioJPEG, ioPCX, ioTIFF});
  // The reading component below has to set this too; the setting belongs to the component, not to
  // the stream.
  io->SetStreamHeaders(true);
  TMemoryStream s;
  io->SaveToStream(&s, ioPCX);
  io->SaveToStream(&s, ioJPEG);
  io->SaveToStream(&s, ioTIFF);
  // The fake header plus 3 x 2 pixels of 3 bytes, which is 18 bytes of pixels.
  const int64_t one = ie::test::kFakeHeader + 3 * 2 * 3;
  // Each image is preceded by a stream header of 12 bytes. The second image therefore begins at 12
  // + one and the third at twice that.
  ASSERT_EQ(s.Size(), 3 * (12 + one));
  const auto* b = static_cast<const uint8_t*>(s.Memory());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), 4), "PCX2");
  // The length of the data stands at offset 8 in little-endian order and does not include the 12
  // bytes of the header.
  EXPECT_EQ(ie::test::GetLE32(b + 8), static_cast<uint32_t>(one));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 12 + one), 4), "JFIF");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 2 * (12 + one)), 4), "TIFF");

  // Read back in order: each load leaves the stream after its own data.
  TIEBitmap back;
  auto reader = TRedarAzIO::CreateFromBitmap(&back);
  reader->SetStreamHeaders(true);
  s.SetPosition(0);
  reader->LoadFromStreamPCX(&s);
  // The position must end exactly behind this image, as the next load starts from wherever the
  // stream stands.
  EXPECT_EQ(s.Position(), 12 + one);
  EXPECT_EQ(reader->Params().FileType(), ioPCX);
  reader->LoadFromStreamJpeg(&s);
  EXPECT_EQ(s.Position(), 2 * (12 + one));
  EXPECT_EQ(reader->LoadFromStreamTIFF(&s), 1);  // the page count the reader gives
  EXPECT_EQ(s.Position(), s.Size());
  EXPECT_FALSE(reader->Aborting());
  EXPECT_EQ(back.GetPixels_ie24RGB(2, 1), (TRGB{1, 2, 3}));

  // A wrong tag is refused before anything is decoded.
  s.SetPosition(0);
  // The three loads above have filled the log, so it is emptied before checking that nothing more
  // is read.
  FakeCodecLog::reads.clear();
  // The stream stands at the PCX header, whose tag does not match TIFF.
  reader->LoadFromStreamTIFF(&s);
  EXPECT_TRUE(reader->Aborting());
  EXPECT_TRUE(FakeCodecLog::reads.empty());

  // A PCX save that aborts leaves its header unfinished (all zero).
  FakeCodecLog::mode = FakeCodecLog::AbortHalfWay;
  TMemoryStream aborted;
  io->SaveToStream(&aborted, ioPCX);
  // A finished header would begin with the 'P' of its tag.
  EXPECT_EQ(static_cast<const uint8_t*>(aborted.Memory())[0], 0);
}

TEST_F(Save, JpegSavesCarryTheXMPPacketAndTheResolutionBlock) {
  FakeCodecs codecs({ioJPEG});
  // Points at the list inside the parameters, so the checks after the save see what the save did
  // to it.
  TIEMarkerList* markers = io->Params().JPEG_MarkerList();
  // The identifier has 28 characters and a closing zero byte that belongs to it. Without the
  // explicit 29 the string would end before that byte.
  const std::string oldXmp = std::string("http://ns.adobe.com/xap/1.0/\0", 29) + "<old/>";
  // 0xE1 is the APP1 marker, which JPEG files use for both XMP and EXIF.
  markers->AddMarker(0xE1, oldXmp.data(), static_cast<int64_t>(oldXmp.size()));
  io->Params().SetXMP_Info("<x:xmpmeta/>");
  io->SaveToFile(PathOf("m.jpg"), -1);
  // Still one marker: the old packet was replaced and not joined by a second one.
  ASSERT_EQ(markers->Count(), 1);
  const std::string now(reinterpret_cast<const char*>(markers->GetMarkerData(0)), markers->GetMarkerLength(0));
  EXPECT_EQ(now, std::string("http://ns.adobe.com/xap/1.0/\0", 29) + "<x:xmpmeta/>");
}

TEST_F(Save, JpegSavesRebuildTheEXIFBlockOnceThroughTheInstalledWriter) {
  FakeCodecs codecs({ioJPEG});
  TIEMarkerList* markers = io->Params().JPEG_MarkerList();
  const std::string oldExif = std::string("Exif\0\0", 6) + "II*\0old block";
  const std::string oldXmp = std::string("http://ns.adobe.com/xap/1.0/\0", 29) + "<old/>";
  markers->AddMarker(0xE1, oldExif.data(), static_cast<int64_t>(oldExif.size()));
  markers->AddMarker(0xE1, oldXmp.data(), static_cast<int64_t>(oldXmp.size()));
  // With this set, a JPEG save needs an EXIF writer. The XMP test above does not set it and saves
  // without one.
  io->Params().SetEXIF_HasEXIFData(true);
  io->Params().SetXMP_Info("<x:xmpmeta/>");
  // Without an EXIF writer the fields cannot be written: said, and no file.
  EXPECT_THROW(io->SaveToFile(PathOf("no-writer.jpg"), -1), ENotImplemented);
  EXPECT_FALSE(std::filesystem::exists(PathOf("no-writer.jpg")));
  int calls = 0;
  // The writer is installed for the whole program and not for this component, so it is taken out
  // again right after the save.
  IESetEXIFMarkerWriter([&](TIOParamsVals&, bool PixelsKept) {
    // (A save codes the picture anew.)
    EXPECT_FALSE(PixelsKept);
    ++calls;
    const std::string b = std::string("Exif\0\0", 6) + "II*\0new block";
    return std::vector<uint8_t>(b.begin(), b.end());
  });
  io->SaveToFile(PathOf("m.jpg"), -1);
  IESetEXIFMarkerWriter({});
  EXPECT_FALSE(io->Aborting());
  // One save asks for the block once, however many APP1 markers there are.
  EXPECT_EQ(calls, 1);
  std::vector<std::string> app1;
  for (int32_t i = 0; i < markers->Count(); ++i)
    if (markers->GetMarkerType(i) == 0xE1)
      app1.emplace_back(reinterpret_cast<const char*>(markers->GetMarkerData(i)), markers->GetMarkerLength(i));
  // EXIF and XMP share the marker type and their order in the list is not laid down here. Sorting
  // puts 'E' before 'h' whichever came first.
  std::sort(app1.begin(), app1.end());
  EXPECT_EQ(app1, (std::vector<std::string>{std::string("Exif\0\0", 6) + "II*\0new block",
                                            std::string("http://ns.adobe.com/xap/1.0/\0", 29) + "<x:xmpmeta/>"}));
}

TEST_F(Save, IPTCRecordsReplaceThePhotoshopBlocksOwnOverAsManySegmentsAsTheyNeed) {
  FakeCodecs codecs({ioJPEG});
  TIEMarkerList* markers = io->Params().JPEG_MarkerList();
  TIEIPTCInfoList* iptc = io->Params().IPTC_Info();
  // Another program's APP13 segment, then a Photoshop block holding old
  // records (2:05 "old").
  const std::string other = "Adobe_CM another program's segment";
  // The 34 bytes are a header of 14, 12 for the resource ("8BIM", id 0x0404, an empty name and the
  // length 8) and a record of 8: 0x1C, 2, 5, the length 3 and "old". The count is passed because
  // the zero bytes inside would otherwise end the string.
  const std::string old = std::string("Photoshop 3.0\0" "8BIM\x04\x04\0\0\0\0\0\x08" "\x1c\x02\x05\0\x03old", 34);
  markers->AddMarker(0xED, other.data(), static_cast<int64_t>(other.size()));
  markers->AddMarker(0xED, old.data(), static_cast<int64_t>(old.size()));
  iptc->AddStringItem(2, 5, "new name");
  io->SaveToFile(PathOf("a.jpg"), -1);
  // Still two: only the Photoshop block was rebuilt, and the other program's segment kept its
  // place and its bytes.
  ASSERT_EQ(markers->Count(), 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(markers->GetMarkerData(0)), markers->GetMarkerLength(0)), other);
  TIEIPTCInfoList back;
  ASSERT_TRUE(back.LoadFromStandardBuffer(markers->GetMarkerData(1), markers->GetMarkerLength(1)));
  EXPECT_EQ(back.Strings(back.IndexOf(2, 5)), "new name");
  // Records beyond what a segment holds: the block goes over two segments,
  // each beginning with the header, and reads back whole.
  iptc->AddStringItem(2, 120, std::string(70000, 'c'));
  io->SaveToFile(PathOf("b.jpg"), -1);
  EXPECT_FALSE(io->Aborting());
  // The other program's segment and the two parts of the block. Saving again replaced the single
  // part of the first save.
  ASSERT_EQ(markers->Count(), 3);
  for (int32_t i = 1; i < 3; ++i)
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(markers->GetMarkerData(i)), 14), std::string("Photoshop 3.0\0", 14));
  // Joins the parts into one block. Parsing one segment alone would see only part of the long
  // record.
  const std::vector<uint8_t> block = IEPhotoshopBlockOfMarkers(*markers);
  ASSERT_TRUE(back.LoadFromStandardBuffer(block.data(), static_cast<int32_t>(block.size())));
  EXPECT_EQ(back.Strings(back.IndexOf(2, 5)), "new name");
  EXPECT_EQ(back.GetItemLength(back.IndexOf(2, 120)), 70000);
}

TEST_F(Save, BitmapWriteSavesByExtensionOrIdAndReportsSuccess) {
  FakeCodecs codecs({ioPNG, ioBMP});
  const std::string path = PathOf("w.png");
  TIOParamsVals params;
  params.SetDpiX(150);
  params.SetDpiY(150);
  // True means success here, the opposite of what Read returns.
  EXPECT_TRUE(image.Write(path, &params));
  // The file equals an encoding made directly at 150 x 150, so the resolution in params reached
  // the writer.
  EXPECT_EQ(ReadAll(path), ie::test::FakeEncode(&image, ioPNG, 150, 150));
  TMemoryStream s;
  EXPECT_TRUE(image.Write(&s, ioBMP));
  EXPECT_EQ(static_cast<const uint8_t*>(s.Memory())[2], ioBMP);
  EXPECT_THROW(image.Write(PathOf("w.xyz")), EWriteError);  // no writer: refused with the reason
  TObject wrong;
  EXPECT_THROW(image.Write(path, &wrong), EInvalidCast);
}

TEST_F(Save, BackgroundSavesOfBorrowedImagesReturnAtOnce) {
  FakeCodecs codecs({ioGIF, ioTIFF, ioPNG});
  // From here on a call returns before its work is done. The inserts therefore answer -1 in place
  // of a page count, and a result may be looked at only after WaitThreads.
  io->SetAsyncMode(true);
  // One at a time: the workers share the component's abort flag.
  EXPECT_EQ(io->InsertToFileGIF(PathOf("anim.gif")), -1);
  io->WaitThreads(false);
  EXPECT_EQ(io->InsertToFileTIFF(PathOf("pages.tif")), -1);
  io->WaitThreads(false);
  io->SaveToFile(PathOf("bg.png"), -1);
  io->WaitThreads(false);
  EXPECT_TRUE(std::filesystem::exists(PathOf("bg.png")));
}

// A background save that fails says why as the save in the caller's thread
// says it (the file and the system's reason), beside Aborting; the next call
// handed to a worker starts without the old message.
TEST_F(Save, ABackgroundSaveThatFailsKeepsWhy) {
  FakeCodecs codecs({ioPNG});
  // The directory "missing" does not exist, so the file cannot be created although the codec is
  // installed.
  const std::string path = PathOf("missing/bg.png");
  std::string direct;
  try {
    io->SaveToFile(path, -1);
  } catch (const std::exception& e) {
    direct = e.what();
  }
  // Stops the test if the direct save gave no message, since an empty text would also equal an
  // empty AsyncError below.
  ASSERT_NE(direct.find(path), std::string::npos) << direct;
  io->SetAsyncMode(true);
  // The same call raised above. Here the failure happens in the worker, so the caller has to look
  // at Aborting and AsyncError after waiting.
  io->SaveToFile(path, -1);
  io->WaitThreads(false);
  EXPECT_TRUE(io->Aborting());
  EXPECT_EQ(io->AsyncError(), direct);
  // A save that can succeed, to show that neither the flag nor the message stays from the failed
  // one.
  io->SaveToFile(PathOf("bg.png"), -1);
  io->WaitThreads(false);
  EXPECT_FALSE(io->Aborting());
  EXPECT_EQ(io->AsyncError(), "");
  EXPECT_TRUE(std::filesystem::exists(PathOf("bg.png")));
}

}  // namespace
