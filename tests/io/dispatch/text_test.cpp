// SaveToText in its four forms. The encoded bytes are those of a fake
// codec; the Base64, hexadecimal and Pascal texts are compared with what
// Python's own encoders make of the same bytes, the ASCII art with the
// characters worked out from the grey weights.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "imaging/io/iounit.h"
#include "imaging/io/redarazio.h"
#include "platform/core/exceptions.h"
#include "tests/io/dispatch/fakecodec.h"
#include "tests/support/externaltools.h"

using namespace ie;
using ie::test::FakeCodecs;

namespace {

std::string ReadAll(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

class Text : public ::testing::Test {
 protected:
  void SetUp() override {
    IEInitializeRedarAzIO();
    // 9 x 3 pixels: 19 + 81 bytes, enough for several text lines.
    image.Allocate(9, 3, ie24RGB);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 9; ++x) {
        const auto v = static_cast<uint8_t>(x * 31 + y * 7);
        image.SetPixels_ie24RGB(x, y, TRGB{v, static_cast<uint8_t>(255 - v), static_cast<uint8_t>(x * 28)});
      }
    io = TRedarAzIO::CreateFromBitmap(&image);
  }
  void TearDown() override {
    io.reset();
    IEFinalizeRedarAzIO();
  }
  testsupport::TempDir dir;
  TIEBitmap image;
  std::unique_ptr<TRedarAzIO> io;
};

// What Python makes of the bytes of binPath in the three forms (the rules of
// the text forms written out with Python's own base64 and hex formatting),
// separated by zero bytes; empty when Python is not there.
std::string PythonTexts(const std::string& binPath, const std::string& ident) {
  const std::string script =
      "import base64,sys\n"
      "b=open(sys.argv[1],'rb').read();n=sys.argv[2]\n"
      "def lines(pre,ind):\n"
      " out='';s=''\n"
      " for x in b[:-1]:\n"
      "  s+=pre+'%02X,'%x\n"
      "  if len(s)>70: out+=ind+s+'\\n';s=''\n"
      " return out,s\n"
      "e=base64.b64encode(b).decode()\n"
      "b64=''.join(e[i:i+76]+'\\n' for i in range(0,len(e),76))\n"
      "o,s=lines('0x','')\n"
      "hx='\\\\\\\\ Size=%d\\n'%len(b)+o+s+'0x%02X\\n'%b[-1]\n"
      "o,s=lines('$','    ')\n"
      "pas='const\\n  %s_Size = %d;\\n  %s : array [0..%s_Size-1] of byte = (\\n'%(n,len(b),n,n)"
      "+o+'    '+s+'$%02X);\\n'%b[-1]\n"
      "sys.stdout.write(b64+'\\0'+hx+'\\0'+pas)\n";
  const std::string scriptPath = binPath + ".py";
  std::ofstream(scriptPath) << script;
  return testsupport::Capture("python3 '" + scriptPath + "' '" + binPath + "' '" + ident + "' 2>/dev/null");
}

TEST_F(Text, EncodedFormsMatchPython) {
  FakeCodecs codecs({ioBMP});
  TMemoryStream encoded;
  io->SaveToStream(&encoded, ioBMP);
  const std::string bin = (dir.Path() / "image.bin").string();
  encoded.SaveToFile(bin);
  const std::string out = (dir.Path() / "image.txt").string();
  std::string ident = out;
  ident[ident.find('.')] = '_';
  const std::string python = PythonTexts(bin, ident);
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  const size_t z1 = python.find('\0'), z2 = python.find('\0', z1 + 1);
  ASSERT_NE(z2, std::string::npos);
  struct Case {
    TIETextFormat format;
    std::string expected;
  };
  const Case cases[] = {
      {ietfBase64, python.substr(0, z1)},
      {ietfHEX, python.substr(z1 + 1, z2 - z1 - 1)},
      {ietfPascal, python.substr(z2 + 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    io->SaveToText(out, ioBMP, c.format);
    EXPECT_EQ(ReadAll(out), c.expected);
    EXPECT_EQ(io->Params().FileName(), out);
  }
}

TEST_F(Text, AsciiArtDrawsOneCharacterPerPixelFromDarkToLight) {
  TIEBitmap art(4, 2, ie24RGB);
  // Greys (r*21 + g*71 + b*8) / 100: 0, 255, 127, 60 in the first row.
  art.SetPixels_ie24RGB(0, 0, TRGB{0, 0, 0});
  art.SetPixels_ie24RGB(1, 0, TRGB{255, 255, 255});
  art.SetPixels_ie24RGB(2, 0, TRGB{127, 127, 127});
  art.SetPixels_ie24RGB(3, 0, TRGB{0, 0, 255});                                  // blue 255, green and red 0: grey 53
  for (int32_t x = 0; x < 4; ++x) art.SetPixels_ie24RGB(x, 1, TRGB{0, 200, 0});  // grey 142
  auto artIO = TRedarAzIO::CreateFromBitmap(&art);
  const std::string out = (dir.Path() / "art.txt").string();
  artIO->SaveToText(out, -1, ietfASCIIArt);
  // Indices Trunc(grey / 255 * 9): 0, 9, 4, 1 and 5.
  EXPECT_EQ(ReadAll(out), "W +@\n::::\n");

  art.SetPixelFormat(ie8g);
  artIO->SaveToText(out, -1, ietfASCIIArt);
  EXPECT_TRUE(std::filesystem::exists(out));
  EXPECT_EQ(ReadAll(out), "");
}

TEST_F(Text, NothingEncodedGivesAnEmptyTextAndAFailure) {
  const std::string out = (dir.Path() / "none.txt").string();
  EXPECT_THROW(io->SaveToText(out, 9, ietfHEX), EWriteError);  // no metafile writer: refused with the reason
  EXPECT_TRUE(io->Aborting());
  EXPECT_EQ(ReadAll(out), "");
}

}  // namespace
