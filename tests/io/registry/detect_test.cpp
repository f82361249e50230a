// Content detection over files written by an independent tool, their wrong
// extensions and truncations, the ordered probes, and the stream header.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/formats/registry.h"
#include "imaging/io/codechooks.h"
#include "imaging/io/detect.h"
#include "imaging/io/formatregistry.h"
#include "imaging/io/iounit.h"
#include "platform/core/exceptions.h"
#include "tests/support/childprocess.h"
#include "tests/support/testdata.h"

using namespace ie;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

void WriteFile(const fs::path& p, const Bytes& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

fs::path Corpus() {
  return testsupport::TestDataFile("io/detect");
}

// A memory stream holding bytes, positioned at pos.
struct Mem {
  TMemoryStream s;
  explicit Mem(const Bytes& b, int64_t pos = 0) {
    if (!b.empty()) s.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
    s.SetPosition(pos);
  }
};

Bytes Text(const std::string& t, size_t size = 0) {
  Bytes b(t.begin(), t.end());
  if (b.size() < size) b.resize(size, 0);
  return b;
}

// "RIFF", a length, the kind and four more bytes.
Bytes Riff(const char* kind) {
  Bytes b = Text("RIFF", 8);
  b[4] = 0x10;
  b.insert(b.end(), kind, kind + 4);
  b.resize(16, 'x');
  return b;
}

class Detect : public ::testing::Test {
 protected:
  void SetUp() override {
    IEInitializeRedarAzIO();
    dir = fs::temp_directory_path() / ("ie_detect_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    for (int p = 0; p < IEFormatProbeCount; ++p) IESetFormatProbe(static_cast<TIEFormatProbe>(p), {});
    IESetFindJpegStart({});
    IEFinalizeRedarAzIO();
    fs::remove_all(dir);
  }
  fs::path dir;
};

// The corpus, with the id each file holds and the probe that must be
// installed for it to be recognised (detection's own tests need none).
struct CorpusFile {
  const char* name;
  int32_t id;
  int probe;  // a TIEFormatProbe, -1: found without a codec, -2: the JPEG start finder
};
const CorpusFile kCorpus[] = {
    {"sample.bmp", ioBMP, -1},     {"sample.gif", ioGIF, -1},     {"sample.pcx", ioPCX, -1},
    {"sample.jpg", ioJPEG, -2},    {"sample.png", ioPNG, iepPNG}, {"sample.tif", ioTIFF, iepTIFF},
    {"sample.tga", ioTGA, iepTGA}, {"sample.ppm", ioPXM, iepPXM}, {"sample.pgm", ioPXM, iepPXM},
    {"sample.pbm", ioPXM, iepPXM}, {"sample.ico", ioICO, iepICO}, {"sample.psd", ioPSD, iepPSD},
    {"sample.dcx", ioDCX, iepDCX}, {"sample.cur", ioCUR, iepCUR}, {"sample.wdp", ioHDP, iepHDP},
};

bool JpegFinderInstalled() {
  Mem m(Bytes{0xFF, 0xD8, 0xFF, 0xE0});
  return IEFindJpegStart(&m.s, false) == 0;
}

// What this build recognises the file as: its id when the codec it needs is
// installed, else nothing.
int32_t ExpectedId(const CorpusFile& c) {
  if (c.probe == -1) return c.id;
  if (c.probe == -2) return JpegFinderInstalled() ? c.id : 0;
  return IEFormatProbeInstalled(static_cast<TIEFormatProbe>(c.probe)) ? c.id : 0;
}

// The corpus read as it is, from the start of a stream and from inside a
// larger one (whose offsets count from where the file starts), and as a file
// under its own name.
void CheckCorpusRecognised() {
  for (const CorpusFile& c : kCorpus) {
    const Bytes b = ReadFile(Corpus() / c.name);
    ASSERT_FALSE(b.empty()) << c.name;
    const int32_t want = ExpectedId(c);
    Mem m(b);
    EXPECT_EQ(IEDetectStreamFormat(&m.s), want) << c.name;
    EXPECT_EQ(m.s.Position(), 0) << c.name;
    Bytes inner(37, 0x55);
    inner.insert(inner.end(), b.begin(), b.end());
    Mem mi(inner, 37);
    EXPECT_EQ(IEDetectStreamFormat(&mi.s), want) << c.name;
    EXPECT_EQ(mi.s.Position(), 37) << c.name;
    EXPECT_EQ(IEDetectFileFormat((Corpus() / c.name).string(), true), want) << c.name;
  }
}

// Each file renamed to a registered extension of another format and to one
// nobody knows: the content stands unless the extension is verified, and a
// verified extension that contradicts it gives nothing - except for icons
// and cursors, which take the extension's format.
void CheckCorpusRenamed(const fs::path& dir) {
  for (const CorpusFile& c : kCorpus) {
    const int32_t content = ExpectedId(c);
    const char* wrong = c.id == ioPNG ? ".jpg" : ".png";
    const int32_t wrongId = c.id == ioPNG ? ioJPEG : ioPNG;
    for (const char* ext : {wrong, ".xyz"}) {
      const fs::path p = dir / (std::string("renamed") + ext);
      fs::copy_file(Corpus() / c.name, p, fs::copy_options::overwrite_existing);
      SCOPED_TRACE(std::string(c.name) + " as " + ext);
      EXPECT_EQ(IEDetectFileFormat(p.string(), false), content);
      const bool iconLike = content == ioICO || content == ioCUR;
      EXPECT_EQ(IEDetectFileFormat(p.string(), true), iconLike && ext == wrong ? wrongId : 0);
    }
  }
}

// Every prefix of every file: never a crash, the position always back, and
// only the file's own format (a cut whose head already says so) or nothing.
void CheckCorpusPrefixes() {
  for (const CorpusFile& c : kCorpus) {
    const Bytes b = ReadFile(Corpus() / c.name);
    for (size_t n = 0; n <= b.size(); ++n) {
      Bytes prefix(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
      Mem m(prefix);
      const int32_t id = IEDetectStreamFormat(&m.s);
      ASSERT_EQ(m.s.Position(), 0) << c.name << " cut to " << n;
      if (id != 0) {
        ASSERT_EQ(id, c.id) << c.name << " cut to " << n;
      }
    }
  }
}

// Detection by itself: the signatures it knows without a codec.
TEST_F(Detect, RecognisesFilesOfAnIndependentTool) { CheckCorpusRecognised(); }
TEST_F(Detect, WrongExtensionsFailOnlyWhenVerified) { CheckCorpusRenamed(dir); }
TEST_F(Detect, EveryPrefixIsDetectedWithoutHarm) { CheckCorpusPrefixes(); }

// The same corpus with the probes of every codec in the build installed.
class DetectWithCodecs : public Detect {
 protected:
  void SetUp() override {
    Detect::SetUp();
    IERegisterFormatCodecs();
  }
  void TearDown() override {
    IEUnregisterFormatCodecs();
    Detect::TearDown();
  }
};

TEST_F(DetectWithCodecs, RecognisesFilesOfAnIndependentTool) {
  // The codecs in this build answer for their files.
  for (TIEFormatProbe p : {iepPNG, iepTIFF, iepICO, iepCUR}) EXPECT_TRUE(IEFormatProbeInstalled(p)) << p;
  EXPECT_TRUE(JpegFinderInstalled());
  CheckCorpusRecognised();
}
TEST_F(DetectWithCodecs, WrongExtensionsFailOnlyWhenVerified) { CheckCorpusRenamed(dir); }
TEST_F(DetectWithCodecs, EveryPrefixIsDetectedWithoutHarm) { CheckCorpusPrefixes(); }

// A stream of blanks (or zeros) that claims a terabyte, as a device or an
// endless source would: detection reads a bounded prefix of it and ends
// (before, the any-map probe skipped blanks without end and the camera
// probe took the whole stream into memory). It runs in a child process that
// a deadline ends, so a probe that reads on fails instead of hanging.
TEST_F(DetectWithCodecs, ProbesReadABoundedPrefix) {
  class TEndless : public TStream {
   public:
    TEndless(char Fill, int64_t Size) : fFill(Fill), fSize(Size) {}
    int64_t Read(void* Buffer, int64_t Count) override {
      Count = std::clamp<int64_t>(Count, 0, Size() - fPos);
      std::memset(Buffer, fFill, static_cast<size_t>(Count));
      fPos += Count;
      Read_ += Count;
      return Count;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
      const int64_t to = (Origin == soBeginning ? 0 : Origin == soCurrent ? fPos : Size()) + Offset;
      return to < 0 ? -1 : (fPos = std::min(to, Size()));
    }
    int64_t Size() override { return fSize; }
    int64_t Read_ = 0;

   private:
    char fFill;
    int64_t fSize;
    int64_t fPos = 0;
  };
  // (256 MiB: a size the camera probe would have read whole.)
  const std::pair<char, int64_t> cases[] = {
      {' ', int64_t{1} << 40}, {'\0', int64_t{1} << 40}, {'#', int64_t{1} << 40}, {' ', int64_t{256} << 20}};
  for (const auto& [fill, size] : cases) {
    SCOPED_TRACE(std::to_string(fill) + " " + std::to_string(size));
    const auto r = testsupport::RunInChild([&, fill = fill, size = size] {
      TEndless s(fill, size);
      const int32_t id = IEDetectStreamFormat(&s);
      return std::to_string(id) + " " + std::to_string(s.Read_ <= (int64_t{80} << 20)) + " " +
             std::to_string(s.Position());
    });
    ASSERT_TRUE(r.Returned) << "detection did not end";
    EXPECT_EQ(r.Output, "0 1 0");
  }
}

TEST_F(Detect, HeaderTestsNeedTheirBytes) {
  struct Case {
    const char* what;
    Bytes bytes;
    int64_t pos;
    int32_t id;
  };
  Bytes bmpNearEnd(200, 0);
  bmpNearEnd[195] = 'B';
  bmpNearEnd[196] = 'M';
  Bytes pcx128(128, 0), pcx129(129, 0);
  pcx128[0] = pcx129[0] = 0x0A;
  pcx128[1] = pcx129[1] = 5;
  Bytes pcxBadVersion = pcx129;
  pcxBadVersion[1] = 6;
  const Case cases[] = {
      {"JFIF header, 12 bytes", Text("JFIF", 12), 0, 0},
      {"JFIF header, 13 bytes", Text("JFIF", 13), 0, ioJPEG},
      {"JFIF without its zero byte", Text("JFIFX", 20), 0, 0},
      {"GIF, 13 bytes", Text("GIF89a", 13), 0, 0},
      {"GIF, 14 bytes", Text("GIF89a", 14), 0, ioGIF},
      {"PCX2 header", Text("PCX2", 30), 0, ioPCX},
      {"old PCX header", Text("PCX", 5), 0, ioPCX},
      {"old PCX header, 4 bytes", Text("PCX", 4), 0, 0},
      {"TIFF header", Text("TIFF", 13), 0, ioTIFF},
      {"BM", Text("BM", 15), 0, ioBMP},
      {"BM with 5 bytes left", bmpNearEnd, 195, 0},
      {"plain PCX, 128 bytes", pcx128, 0, 0},
      {"plain PCX, 129 bytes", pcx129, 0, ioPCX},
      {"PCX version above 5", pcxBadVersion, 0, 0},
      {"AVI", Riff("AVI "), 0, ioAVI},
      {"RIFF of another kind", Riff("WAVE"), 0, 0},
      {"empty", Bytes{}, 0, 0},
  };
  for (const Case& c : cases) {
    Mem m(c.bytes, c.pos);
    EXPECT_EQ(IEDetectStreamFormat(&m.s), c.id) << c.what;
    EXPECT_EQ(m.s.Position(), c.pos) << c.what;
  }
  EXPECT_EQ(IEDetectStreamFormat(nullptr), 0);
}

TEST_F(Detect, ProbesRunInTheirOrderWithThePositionRestored) {
  std::vector<int> calls;
  const int64_t P = 7;
  Bytes b(300, 0x11);
  for (int p = 0; p < IEFormatProbeCount; ++p)
    IESetFormatProbe(static_cast<TIEFormatProbe>(p), [&calls, p, P](TStream* s) {
      // Every probe starts at the position of entry; move it to see that it
      // is put back.
      EXPECT_EQ(s->Position(), P) << p;
      calls.push_back(p);
      uint8_t x[5];
      s->Read(x, 5);
      return false;
    });
  Mem m(b, P);
  EXPECT_EQ(IEDetectStreamFormat(&m.s), 0);
  EXPECT_EQ(m.s.Position(), P);
  const std::vector<int> order = {iepHDP, iepTIFF, iepPNG, iepDICOM, iepICO, iepCUR, iepTGA, iepPXM,     iepJP2,
                                  iepJ2K, iepDCX,  iepWMF, iepEMF,   iepPSD, iepIEV, iepLYR, iepVectAll, iepRAW};
  EXPECT_EQ(calls, order);

  // A strong probe wins over a weak one; camera RAW TIFFs are not TIFF.
  struct Case {
    std::vector<TIEFormatProbe> yes;
    int32_t id;
  };
  const Case cases[] = {{{iepTGA, iepPNG}, ioPNG},     {{iepPXM, iepICO}, ioICO},
                        {{iepTIFF}, ioTIFF},           {{iepTIFF, iepTIFFCameraRaw, iepRAW}, ioRAW},
                        {{iepHDP, iepTIFF}, ioHDP},    {{iepPSD, iepDCX}, ioDCX},
                        {{iepVectAll, iepLYR}, ioLYR}, {{iepRAW}, ioRAW}};
  for (const Case& c : cases) {
    for (int p = 0; p < IEFormatProbeCount; ++p) {
      const bool yes = std::find(c.yes.begin(), c.yes.end(), p) != c.yes.end();
      IESetFormatProbe(static_cast<TIEFormatProbe>(p), [yes](TStream* s) {
        s->Seek(3, soCurrent);
        return yes;
      });
    }
    Mem mm(b, P);
    EXPECT_EQ(IEDetectStreamFormat(&mm.s), c.id) << c.id;
    EXPECT_EQ(mm.s.Position(), P);
  }
}

TEST_F(Detect, AFailingProbeEndsWithNothingAndThePositionBack) {
  IESetFormatProbe(iepPNG, [](TStream* s) -> bool {
    s->Seek(9, soCurrent);
    throw EReadError("damaged");
  });
  IESetFormatProbe(iepTGA, [](TStream*) { return true; });
  Mem m(Bytes(50, 0), 4);
  EXPECT_EQ(IEDetectStreamFormat(&m.s), 0);
  EXPECT_EQ(m.s.Position(), 4);
}

TEST_F(Detect, JpegSearchAndAddedFormatsComeLast) {
  // The JPEG start finder runs after every probe; the added formats' probes
  // after it.
  IESetFindJpegStart([](TStream* s, bool Search) -> int64_t {
    uint8_t b[3];
    const int64_t p = s->Position();
    const bool yes = s->Read(b, 3) == 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
    s->SetPosition(p);
    return yes ? p : -1;
  });
  auto item = std::make_unique<TIEFileFormatInfo>();
  item->FileType = 101;
  item->InternalFormat = false;
  item->Extensions = "ZZZ";
  int tries = 0;
  item->TryFunction = [&tries](TStream* s, int32_t id) {
    ++tries;
    EXPECT_EQ(id, 101);
    uint8_t b;
    return s->Read(&b, 1) == 1 && b == 'Z';
  };
  IEAddFileFormat(std::move(item));
  Mem jpeg(Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(IEDetectStreamFormat(&jpeg.s), ioJPEG);
  EXPECT_EQ(tries, 0);
  Mem z(Text("Zzzz", 20), 0);
  EXPECT_EQ(IEDetectStreamFormat(&z.s), 101);
  EXPECT_EQ(z.s.Position(), 0);

  // An added format's extension decides over the content.
  const fs::path p = dir / "image.zzz";
  fs::copy_file(Corpus() / "sample.bmp", p);
  EXPECT_EQ(IEDetectFileFormat(p.string(), true), 101);
}

TEST_F(Detect, FileRules) {
  const Bytes tiffHeaded = Text("TIFF", 40);
  WriteFile(dir / "photo.nef", tiffHeaded);
  WriteFile(dir / "photo.tif", tiffHeaded);
  WriteFile(dir / "photo.png", tiffHeaded);
  EXPECT_EQ(IEDetectFileFormat((dir / "photo.nef").string(), true), ioRAW);
  EXPECT_EQ(IEDetectFileFormat((dir / "photo.nef").string(), false), ioRAW);
  EXPECT_EQ(IEDetectFileFormat((dir / "photo.tif").string(), true), ioTIFF);
  EXPECT_EQ(IEDetectFileFormat((dir / "photo.png").string(), true), 0);
  EXPECT_EQ(IEDetectFileFormat((dir / "photo.png").string(), false), ioTIFF);
  EXPECT_EQ(IEDetectFileFormat((dir / "missing.jpg").string(), false), 0);
  EXPECT_EQ(IEDetectFileFormat("", false), 0);
  // Icon content takes whatever the extension names.
  IESetFormatProbe(iepICO, [](TStream* s) {
    uint8_t b[4];
    const int64_t p = s->Position();
    const bool yes = s->Read(b, 4) == 4 && b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0;
    s->SetPosition(p);
    return yes;
  });
  fs::copy_file(Corpus() / "sample.ico", dir / "icon.jpg");
  EXPECT_EQ(IEDetectFileFormat((dir / "icon.jpg").string(), true), ioJPEG);
  EXPECT_EQ(IEDetectFileFormat((dir / "icon.jpg").string(), false), ioICO);
  // Content nobody recognises keeps 0 whatever the extension.
  WriteFile(dir / "noise.jpg", Bytes(64, 0x33));
  EXPECT_EQ(IEDetectFileFormat((dir / "noise.jpg").string(), true), 0);
}

TEST_F(Detect, LoadableExtensions) {
  struct Case {
    const char* name;
    bool video, plain;  // with AcceptVideo true, false
  };
  const Case cases[] = {
      {"a.jpg", true, true},     {"A.TIF", true, true},   {"a.ps", false, false}, {"a.pdf", false, false},
      {"a.avi", true, false},    {"a.MPEG", true, false}, {"a.wmv", true, false}, {"a.peg", false, false},
      {"a.pg", false, false},    {"a.vi", false, false},  {"a", false, false},    {"a.xyz", false, false},
      {"dir.d/a", false, false}, {"a.gif", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IEIsLoadableExtension(c.name, true), c.video) << c.name;
    EXPECT_EQ(IEIsLoadableExtension(c.name, false), c.plain) << c.name;
  }
  IEGIFLZWDecoderHook = nullptr;
  IEUpdateGIFAvailability();
  EXPECT_FALSE(IEIsLoadableExtension("a.gif", false));
}

TEST_F(Detect, StreamHeadersFrameTheirData) {
  TMemoryStream s;
  s.WriteBuffer("xx", 2);
  const Bytes data = Text("image data of 23 bytes.");
  for (TIEStreamHeaderTag tag : {iehJFIF, iehPCX2, iehTIFF}) {
    const int64_t H = IEBeginStreamHeader(&s);
    s.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    IEEndStreamHeader(&s, H, tag);
    EXPECT_EQ(s.Position(), H + 12 + 23);
  }
  // Byte for byte: tag, zeros, little-endian length.
  const uint8_t* p = static_cast<const uint8_t*>(s.Memory());
  const uint8_t first[12] = {'J', 'F', 'I', 'F', 0, 0, 0, 0, 23, 0, 0, 0};
  EXPECT_EQ(std::memcmp(p + 2, first, 12), 0);
  s.SetPosition(2);
  EXPECT_EQ(IEDetectStreamFormat(&s), ioJPEG);
  s.SetPosition(2 + 35);
  EXPECT_EQ(IEDetectStreamFormat(&s), ioPCX);
  s.SetPosition(2 + 70);
  EXPECT_EQ(IEDetectStreamFormat(&s), ioTIFF);
  // Reading: the matching tag gives the length and skips the header; another
  // tag leaves the position alone.
  int32_t len = -1;
  s.SetPosition(2 + 35);
  EXPECT_FALSE(IEReadStreamHeader(&s, iehTIFF, len));
  EXPECT_EQ(s.Position(), 2 + 35);
  EXPECT_TRUE(IEReadStreamHeader(&s, iehPCX2, len));
  EXPECT_EQ(len, 23);
  EXPECT_EQ(s.Position(), 2 + 35 + 12);
  // Too short to hold a header.
  Mem shortStream(Text("TIFF", 6));
  EXPECT_FALSE(IEReadStreamHeader(&shortStream.s, iehTIFF, len));
  EXPECT_EQ(shortStream.s.Position(), 0);
  Mem old(Text("PCX", 10));
  EXPECT_TRUE(IEIsOldPCXHeader(&old.s));
  EXPECT_EQ(old.s.Position(), 0);
}

TEST_F(Detect, PCXDataIsCountedFromWhereItStarts) {
  struct Case {
    const char* what;
    Bytes bytes;
    int64_t pos;
    bool headers;
    bool ok;
    int64_t block, end, after;  // after: the position on return
  };
  Bytes pcx2 = Text("junkPCX2", 16);
  pcx2[12] = 10;  // length 10, with 30 bytes following
  pcx2.resize(46, 7);
  Bytes lying = pcx2;
  lying[12] = 200;  // a length beyond the stream
  Bytes old = Text("junkPCX", 8);
  old.resize(50, 7);
  const Case cases[] = {
      {"PCX2 header", pcx2, 4, true, true, 10, 26, 16},
      {"PCX2 length beyond the stream", lying, 4, true, true, 30, 216, 16},
      {"old header", old, 4, true, true, 42, -1, 8},
      {"no header where one is expected", Text("junkGIF89a", 30), 4, true, false, 0, -1, 4},
      {"plain data from an offset", Bytes(40, 0x0A), 15, false, true, 25, -1, 15},
  };
  for (const Case& c : cases) {
    Mem m(c.bytes, c.pos);
    TIEPCXStreamData d;
    EXPECT_EQ(IEPCXStreamData(&m.s, c.headers, d), c.ok) << c.what;
    EXPECT_EQ(d.BlockSize, c.block) << c.what;
    EXPECT_EQ(d.EndPos, c.end) << c.what;
    EXPECT_EQ(m.s.Position(), c.after) << c.what;
  }
}

}  // namespace
