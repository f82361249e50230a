// The format registry: its fixed order, lookups, dialog masks, added
// formats, the GIF capabilities and the codec hooks of the entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/formats/registry.h"
#include "imaging/io/codechooks.h"
#include "imaging/io/formatregistry.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/iounit.h"
#include "imaging/model/iebitmap.h"
#include "imaging/model/libinit.h"
#include "platform/core/exceptions.h"

using namespace ie;

namespace {

// Fixture that gives each test a freshly started registry. What a test changes in process-wide
// state, such as hooks, codecs and the availability check, outlives it unless it is put back here
// or in the test itself.
class Registry : public ::testing::Test {
 protected:
  // The built-in list as it is without the HD Photo component (a test of
  // its own turns it on); the codecs this program registered get it back.
  void SetUp() override {
    // Ask before the next line clears the check, since TearDown has only this answer to go by.
    fHadHDPhoto = IEIsWICAvailable();
    // This must come before the initialisation, which builds the list: availability is consulted
    // while building, so clearing it later would leave the HD Photo entry in.
    IESetWICAvailability({});
    IEInitializeRedarAzIO();
  }
  void TearDown() override {
    // Only the earlier answer was kept, not the callable that gave it, so a constant true takes
    // its place.
    if (fHadHDPhoto) IESetWICAvailability([] { return true; });
    IEFinalizeRedarAzIO();
    IEGIFLZWDecoderHook = nullptr;
    IEGIFLZWEncoderHook = nullptr;
  }
  bool fHadHDPhoto = false;
};

// The capability test needs these two only as non-null pointers for the hooks; nothing is decoded
// or encoded.
void FakeGIFDecoder(TStream*, int32_t, int32_t, bool, char*) {}
void FakeGIFEncoder(TStream*, int32_t, int32_t, bool, char*, int32_t) {}

TEST_F(Registry, HoldsEveryBuiltInFormatInItsFixedOrder) {
  struct Row {
    int32_t id;
    const char* name;
    const char* ext;
    bool read, write;
  };
  // Rows are in list order, which is not id order: 21 stands between 5 and 6, and 28 between 8 and
  // 9. The dialog masks follow the same order, so moving a row also changes the strings in
  // MasksAreExact.
  const Row rows[] = {
      {1, "TIFF Bitmap", "TIF;TIFF;FAX;G3N;G3F;XIF", true, true},
      {2, "CompuServe Bitmap", "GIF", true, true},
      {3, "JPEG Bitmap", "JPG;JPEG;JPE;JIF", true, true},
      {4, "PaintBrush", "PCX", true, true},
      {5, "Windows Bitmap", "BMP;DIB;RLE", true, true},
      {21, "Raw Bitmap", "", true, true},
      {6, "Windows Icon", "ICO", true, true},
      {7, "Windows Cursor", "CUR", true, false},
      {8, "Portable Network Graphics", "PNG", true, true},
      {28, "DICOM Bitmap", "DCM;DIC;DICOM;V2", true, false},
      {9, "Windows Metafile", "WMF", true, false},
      {10, "Enhanced Windows Metafile", "EMF", true, false},
      {11, "Targa Bitmap", "TGA;TARGA;VDA;ICB;VST;PIX", true, true},
      {12, "Portable Pixmap, GrayMap, BitMap", "PXM;PPM;PGM;PBM", true, true},
      {16, "Wireless Bitmap", "WBMP", true, true},
      {13, "JPEG2000", "JP2", true, true},
      {14, "JPEG2000 Code Stream", "J2K;JPC;J2C", true, true},
      {17, "PostScript Level 2", "PS;EPS", false, true},
      {18, "Adobe PDF", "PDF", false, true},
      {19, "Multipage PCX", "DCX", true, true},
      {20, "Camera RAW", "CRW;CR2;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR;SR2;DNG;RW2;IIQ;ARW;CR3;NRW;SRW;RWL;3FR;ARI;CAP;DCS;DRF;EIP;ERF;FFF;K25;KDC;MDC;MEF;MOS;PTX;PXN;STI", true, false},
      {24, "Photoshop PSD", "PSD", true, true},
      {25, "Vectorial objects", "IEV", true, true},
      {26, "Layers", "LYR", true, true},
      {27, "Layers and objects", "ALL", true, true},
  };
  const auto& list = IEFileFormatList();
  // No HD Photo: the imaging component behind it is not installed.
  ASSERT_EQ(list.size(), std::size(rows));
  // The size assertion above ends the test on a mismatch, so the index stays inside rows.
  for (size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list[i]->FileType, rows[i].id);
    EXPECT_EQ(list[i]->FullName, rows[i].name);
    EXPECT_EQ(list[i]->Extensions, rows[i].ext);
    EXPECT_TRUE(list[i]->InternalFormat);
    // This shows only that the entry offers reading. The function is set even when no codec is
    // installed, and calling it then raises ENotImplemented.
    EXPECT_EQ(static_cast<bool>(list[i]->ReadFunction), rows[i].read);
    EXPECT_EQ(static_cast<bool>(list[i]->WriteFunction), rows[i].write);
    // An assertion, because the next line calls the function. Each probe must also answer false
    // for a null stream.
    ASSERT_TRUE(list[i]->TryFunction);
    EXPECT_FALSE(list[i]->TryFunction(nullptr, rows[i].id));
  }
  // Ids the table does not use give a null entry: the gaps 15, 22 and 23, and the values on either
  // side of its range, 0 and 29.
  for (int32_t never : {0, 15, 22, 23, 29}) EXPECT_EQ(IEFileFormatByType(never), nullptr) << never;
  EXPECT_TRUE(IEFileFormatByType(3)->DialogPage.Contains(ppJPEG));
  EXPECT_TRUE(IEFileFormatByType(14)->DialogPage.Contains(ppJ2000));
  EXPECT_TRUE(IEFileFormatByType(21)->DialogPage.Empty());
}

TEST_F(Registry, LooksUpByExtensionAndEnumeratesExtensions) {
  struct Case {
    const char* ext;
    int32_t id;  // 0: not found
  };
  // Case is ignored and one leading dot is optional, but a trailing dot is not trimmed, so "tif."
  // finds nothing. Neither "" nor "." may match entry 21, whose extension list is empty. "avi"
  // occurs in the video masks yet has no entry.
  const Case cases[] = {{"jpg", 3},  {".JPG", 3}, {"JpEg", 3},  {"tif.", 0}, {"", 0},     {".", 0},
                        {"RAW", 20}, {"v2", 28},  {".sr2", 20}, {"pix", 11}, {"eps", 17}, {"avi", 0},
                        {"dng", 20}, {".RW2", 20}, {"iiq", 20}, {"arw", 20}};
  for (const Case& c : cases) {
    const TIEFileFormatInfo* e = IEFileFormatByExtension(c.ext);
    EXPECT_EQ(e ? e->FileType : 0, c.id) << c.ext;
  }
  // An empty extension list counts as 0, not as one empty extension, and an unknown id also gives
  // 0.
  EXPECT_EQ(IEFileFormatExtensionCount(21), 0);
  EXPECT_EQ(IEFileFormatExtensionCount(20), 37);
  EXPECT_EQ(IEFileFormatExtensionCount(99), 0);
  EXPECT_EQ(IEFileFormatExtension(3, 0), "JPG");
  EXPECT_EQ(IEFileFormatExtension(3, 1), "JPEG");
  EXPECT_EQ(IEFileFormatExtension(3, 3), "JIF");
  // JPEG has four extensions, indexed 0 to 3, so index 4 is one past the end and gives an empty
  // string.
  EXPECT_EQ(IEFileFormatExtension(3, 4), "");
  EXPECT_EQ(IEFileFormatExtension(20, 12), "SR2");
  EXPECT_EQ(IEFileFormatExtension(21, 0), "");
  EXPECT_EQ(IEFileFormatExtension(99, 0), "");
}

TEST_F(Registry, MasksAreExact) {
  // The extensions in list order and in lower case. PS, EPS and PDF are absent because their
  // entries cannot read, and entry 21 adds nothing, not even an empty mask.
  const std::string readable =
      "*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif;*.gif;*.jpg;*.jpeg;*.jpe;*.jif;*.pcx;*.bmp;*.dib;*.rle;*.ico;*.cur;"
      "*.png;*.dcm;*.dic;*.dicom;*.v2;*.wmf;*.emf;*.tga;*.targa;*.vda;*.icb;*.vst;*.pix;*.pxm;*.ppm;*.pgm;*.pbm;"
      "*.wbmp;*.jp2;*.j2k;*.jpc;*.j2c;*.dcx;*.crw;*.cr2;*.nef;*.raw;*.pef;*.raf;*.x3f;*.bay;*.orf;*.srf;*.mrw;"
      "*.dcr;*.sr2;*.dng;*.rw2;*.iiq;*.arw;*.cr3;*.nrw;*.srw;*.rwl;*.3fr;*.ari;*.cap;*.dcs;*.drf;*.eip;*.erf;"
      "*.fff;*.k25;*.kdc;*.mdc;*.mef;*.mos;*.ptx;*.pxn;*.sti;*.psd;*.iev;*.lyr;*.all";
  const std::string writable =
      "*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.xif;*.gif;*.jpg;*.jpeg;*.jpe;*.jif;*.pcx;*.bmp;*.dib;*.rle;*.ico;*.png;"
      "*.tga;*.targa;*.vda;*.icb;*.vst;*.pix;*.pxm;*.ppm;*.pgm;*.pbm;*.wbmp;*.jp2;*.j2k;*.jpc;*.j2c;*.ps;*.eps;"
      "*.pdf;*.dcx;*.psd;*.iev;*.lyr;*.all";
  EXPECT_EQ(IEFileFormatMasks(true, false, false), readable);
  EXPECT_EQ(IEFileFormatMasks(false, true, false), writable);
  EXPECT_EQ(IEFileFormatMasks(true, false, true), readable + ";*.avi;*.mpg;*.mpg;*.wmv");
  EXPECT_EQ(IEFileFormatMasks(false, true, true), writable + ";*.avi");
  // With neither flag set the list adds nothing, and the video part stands alone without a leading
  // semicolon. The longer video set appears only when reading is asked for.
  EXPECT_EQ(IEFileFormatMasks(false, false, true), "*.avi");
  EXPECT_EQ(IEFileFormatMasks(false, false, false), "");
  // With the list freed the masks come out empty, while the video masks remain because they do not
  // come from the list.
  IEFreeFileFormats();
  EXPECT_EQ(IEFileFormatMasks(true, true, false), "");
  EXPECT_EQ(IEFileFormatMasks(true, false, true), "*.avi;*.mpg;*.mpg;*.wmv");
}

TEST_F(Registry, GIFCapabilitiesFollowTheCoderHooks) {
  IEGIFLZWDecoderHook = nullptr;
  IEGIFLZWEncoderHook = FakeGIFEncoder;
  // Masks are compared only after this call, which brings the GIF entry in line with the hooks
  // just assigned.
  IEUpdateGIFAvailability();
  EXPECT_EQ(IEFileFormatMasks(true, false, false).find("*.gif"), std::string::npos);
  EXPECT_NE(IEFileFormatMasks(false, true, false).find("*.gif"), std::string::npos);
  IEGIFLZWDecoderHook = FakeGIFDecoder;
  IEGIFLZWEncoderHook = nullptr;
  IEUpdateGIFAvailability();
  // Searching with both neighbours shows that GIF returns to its old place between TIFF and JPEG
  // and is not appended at the end.
  EXPECT_NE(IEFileFormatMasks(true, false, false).find("*.xif;*.gif;*.jpg"), std::string::npos);
  EXPECT_EQ(IEFileFormatMasks(false, true, false).find("*.gif"), std::string::npos);
}

TEST_F(Registry, AddsAndRemovesFormats) {
  auto item = std::make_unique<TIEFileFormatInfo>();
  item->FileType = 100;
  item->FullName = "Test format";
  item->Extensions = "TST;TS2";
  item->InternalFormat = false;
  // Only reading is supplied, so the format must show up in the readable masks and stay out of the
  // writable ones.
  item->ReadFunction = [](TStream*, TIEBitmap*, TIOParamsVals&, TProgressRec&, bool) {};
  IEAddFileFormat(std::move(item));
  // Counted after the addition, so n includes the new format and n - 1 is the size once it is
  // removed.
  const size_t n = IEFileFormatList().size();
  EXPECT_EQ(IEFileFormatByExtension(".ts2")->FileType, 100);
  EXPECT_TRUE(IEFileFormatMasks(true, false, false).ends_with(";*.all;*.tst;*.ts2"));
  EXPECT_EQ(IEFileFormatMasks(false, true, false).find("*.tst"), std::string::npos);
  IERemoveFileFormat(555);  // not registered: nothing changes
  EXPECT_EQ(IEFileFormatList().size(), n);
  IERemoveFileFormat(100);
  EXPECT_EQ(IEFileFormatList().size(), n - 1);
  EXPECT_EQ(IEFileFormatByType(100), nullptr);
  EXPECT_EQ(IEFileFormatByExtension("tst"), nullptr);
  // A null item is ignored and adds no empty entry.
  IEAddFileFormat(nullptr);
  EXPECT_EQ(IEFileFormatList().size(), n - 1);
}

TEST_F(Registry, EntriesWithoutTheirCodecRaiseNotAvailable) {
  // The test main installed the codecs, as a program's start-up does.
  IEUnregisterFormatCodecs();
  // Registers the codecs again on every way out, including the return made by a failed ASSERT, so
  // that later tests find them installed.
  struct Reinstall {
    ~Reinstall() { IERegisterFormatCodecs(); }
  } reinstall;
  TIEBitmap bmp;
  TIOParamsVals params;
  TProgressRec progress;
  TMemoryStream stream;
  for (int32_t id : {1, 3, 8, 24}) {
    const TIEFileFormatInfo* e = IEFileFormatByType(id);
    ASSERT_NE(e, nullptr);
    // Caught by hand because the message is checked as well as the type: it must name the format
    // and tell the caller which start-up call to make.
    try {
      e->ReadFunction(&stream, &bmp, params, progress, false);
      ADD_FAILURE() << id << " read pretended to succeed";
    } catch (const ENotImplemented& x) {
      EXPECT_NE(std::string(x.what()).find(e->FullName), std::string::npos) << x.what();
      EXPECT_NE(std::string(x.what()).find("not available in this build"), std::string::npos) << x.what();
      // No codec at all: the program forgot the formats' start-up.
      EXPECT_NE(std::string(x.what()).find("call ie::IERegisterFormatCodecs() at start-up"), std::string::npos)
          << x.what();
    }
    EXPECT_THROW(e->WriteFunction(&stream, &bmp, params, progress), ENotImplemented) << id;
  }
  // Once the codec is installed the entry runs it.
  int reads = 0, writes = 0;
  // The list is not rebuilt after this, so the existing entry has to look its codec up when
  // called. Both lambdas hold references to local counters and must be uninstalled before the test
  // returns.
  IESetFormatCodec(ioPCX, {[&](TStream*, TIEBitmap*, TIOParamsVals&, TProgressRec&, bool) { ++reads; },
                           [&](TStream*, TIEBitmap*, TIOParamsVals&, TProgressRec&) { ++writes; }});
  IEFileFormatByType(ioPCX)->ReadFunction(&stream, &bmp, params, progress, true);
  IEFileFormatByType(ioPCX)->WriteFunction(&stream, &bmp, params, progress);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(writes, 1);
  // An empty codec clears the slot, and reading through IEFormatRead then raises the same
  // exception as an entry does.
  IESetFormatCodec(ioPCX, {});
  EXPECT_THROW(IEFormatRead(ioPCX, &stream, &bmp, params, progress, false), ENotImplemented);
}

TEST_F(Registry, UnitRegisteredWithTheLibraryStartsAndSetsItsSettings) {
  // Undoes the fixture's start so that the unit's own Startup can be seen doing the work.
  // TearDown's finalisation then pairs with that Startup.
  IEFinalizeRedarAzIO();
  EXPECT_TRUE(IEFileFormatList().empty());
  EXPECT_EQ(IEPluginList, nullptr);
  // Values that differ from the expected settings, so the checks below pass only if Startup really
  // assigns them.
  IEMetafileMaxSide = 1;
  IEVectorObjectsTIFFTag = 2;
  IEUseColorManagement = false;
  IETemporaryPath = "/somewhere/";
  IEColorRowConverterHook = nullptr;
  IERegisterIOUnits();
  ASSERT_TRUE(IEGetLibraryUnit(ieuInputOutput).Startup);
  ASSERT_TRUE(IEGetLibraryUnit(ieuInputOutput).Shutdown);
  IEGetLibraryUnit(ieuInputOutput).Startup();
  EXPECT_EQ(IEFileFormatList().size(), 25u);
  EXPECT_EQ(IEMetafileMaxSide, 8000);
  EXPECT_EQ(IEVectorObjectsTIFFTag, 40101);
  EXPECT_TRUE(IEUseColorManagement);
  EXPECT_FALSE(IEApplyInputICCProfile);
  EXPECT_EQ(IEColorRowConverterHook, &IEConvertColorRow);
  EXPECT_FALSE(IEBufferedRelativePosition);
  EXPECT_EQ(IETemporaryPath, "");
  ASSERT_NE(IEPluginList, nullptr);
  EXPECT_TRUE(IEPluginList->empty());
}

TEST_F(Registry, HDPhotoJoinsOnlyWhenItsComponentIsAvailable) {
  IESetWICAvailability([] { return true; });
  IEBuildFileFormats();
  // Cleared straight after the build, before any assertion can end the test. The entry stays in
  // the list because availability matters only while building.
  IESetWICAvailability({});
  // The 25 built-in formats plus HD Photo, which is appended last.
  ASSERT_EQ(IEFileFormatList().size(), 26u);
  EXPECT_EQ(IEFileFormatList().back()->FileType, ioHDP);
  EXPECT_TRUE(IEFileFormatMasks(true, false, false).ends_with("*.all;*.wdp;*.hdp;*.jxr"));
  // JPEG XR files in their container are HD Photo files under another name.
  for (const char* ext : {"wdp", "hdp", "jxr", ".JXR"}) {
    SCOPED_TRACE(ext);
    const TIEFileFormatInfo* e = IEFileFormatByExtension(ext);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->FileType, ioHDP);
  }
  // Building again replaces the list, so with the check cleared HD Photo disappears from both the
  // lookup and the masks.
  IEBuildFileFormats();
  EXPECT_EQ(IEFileFormatByType(ioHDP), nullptr);
  EXPECT_EQ(IEFileFormatMasks(true, true, true).find("hdp"), std::string::npos);
}

}  // namespace
