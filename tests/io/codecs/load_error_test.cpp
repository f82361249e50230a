// Why a load failed: every failed load leaves a message naming the file and
// the reader's reason (or the dispatcher's), a load that succeeds leaves
// none, and a load that raises keeps the error's message.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/io/formatregistry.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/iostreams.h"
#include "platform/core/exceptions.h"
#include "tests/io/codecs/codecs_fixture.h"
#include "tests/support/bitmap_patterns.h"
#include "tests/support/gifbuilder.h"

using namespace ie;

namespace {

using LoadError = WithCodecs;

void WriteFile(const std::string& Path, const std::string& Bytes) {
  std::ofstream(Path, std::ios::binary).write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

// A BMP header of 16384 x 16384 x 32 bits and no pixel data.
std::string EmptyBmp() {
  std::string f(54, '\0');
  auto u32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<char>(v >> (8 * i));
  };
  f[0] = 'B', f[1] = 'M';
  u32(2, 54), u32(10, 54), u32(14, 40), u32(18, 16384), u32(22, 16384);
  f[26] = 1, f[28] = 32;
  return f;
}

// The reasons of readers that know what went wrong, and of the dispatcher.
TEST_F(LoadError, TheMessageNamesTheFileAndTheReason) {
  std::string tga(18, '\0');
  tga[2] = 2, tga[12] = tga[13] = tga[14] = tga[15] = '\xFF', tga[16] = 24;
  tga.append(200, '\7');
  const struct {
    const char* Name;
    std::string Bytes;
    const char* Reason;
  } cases[] = {
      {"empty.bmp", EmptyBmp(), "The file holds no pixel data."},
      {"screen.gif", testsupport::GifOfDots(65535, 65535, {{0, 0, 1}, {1, 1, 2}}),
       "The logical screen of 65535 x 65535 pixels is larger than the image size limit."},
      {"huge.tga", tga, "larger than the image size limit"},
      {"words.jpg", std::string(300, 'x'), "No JPEG start was found."},
      {"cut.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16), "PNG"},
      {"attributes.dcm", std::string(128, '\0') + std::string("DICM\x08\0\x60\0CS\x02\0MR", 14),
       "The file holds no pixel data."},
      {"unknown.xyz", "data", "No file format of this build is named by the extension \".xyz\"."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = (dir.Path() / c.Name).string();
    WriteFile(path, c.Bytes);
    TIEBitmap image;
    auto io = TRedarAzIO::CreateFromBitmap(&image);
    io->Params().SetGIF_ImageIndex(1);
    io->LoadFromFile(path);
    EXPECT_TRUE(io->Aborting());
    const std::string m = io->LoadError();
    EXPECT_EQ(m.rfind("Cannot load \"" + path + "\". ", 0), 0u) << m;
    EXPECT_NE(m.find(c.Reason), std::string::npos) << m;
  }
  // A load that succeeds afterwards leaves no message; one that raises keeps
  // its error's; a stream of no known format says so.
  const std::string good = (dir.Path() / "good.ppm").string();
  {
    TIEBitmap b(3, 2, ie24RGB);
    b.Fill(0);
    auto w = TRedarAzIO::CreateFromBitmap(&b);
    w->SaveToFile(good);
  }
  TIEBitmap image;
  auto io = TRedarAzIO::CreateFromBitmap(&image);
  io->LoadFromFile((dir.Path() / "empty.bmp").string());
  ASSERT_FALSE(io->LoadError().empty());
  io->LoadFromFile(good);
  EXPECT_FALSE(io->Aborting());
  EXPECT_EQ(io->LoadError(), "");
  const std::string missing = (dir.Path() / "missing.png").string();
  std::string raised;
  try {
    io->LoadFromFile(missing);
  } catch (const plat::Exception& e) {
    raised = e.Message();
  }
  EXPECT_NE(raised.find(missing), std::string::npos);
  EXPECT_EQ(io->LoadError(), raised);
  TMemoryStream words;
  words.Write("no picture here", 15);
  words.SetPosition(0);
  io->LoadFromStream(&words);
  EXPECT_TRUE(io->Aborting());
  EXPECT_EQ(io->LoadError(), "Cannot load the image. The data are of no file format this build reads.");
}

// Every format's reader given bytes that are no picture of it: whenever the
// load fails, its message names the file (with the reader's reason or the
// format's), and whenever it succeeds there is none.
TEST_F(LoadError, EveryReadersFailureReachesTheMessage) {
  int failed = 0;
  for (const auto& e : IEFileFormatList()) {
    if (!e->ReadFunction || (e->FileType >= ioIEV && e->FileType <= ioALL)) continue;  // (vector files)
    SCOPED_TRACE(e->FullName);
    const std::string ext = e->Extensions.substr(0, e->Extensions.find(';'));
    const std::string path = (dir.Path() / ("junk." + ext)).string();
    WriteFile(path, std::string("0123456789abcdefghijklmnopqrstuvwxyz").append(400, '\x5A'));
    TIEBitmap image(4, 4, ie24RGB);
    auto io = TRedarAzIO::CreateFromBitmap(&image);
    try {
      io->LoadFromFileFormat(path, e->FileType);
    } catch (const plat::Exception& x) {
      EXPECT_EQ(io->LoadError(), x.Message());
      continue;
    }
    const std::string m = io->LoadError();
    if (io->Aborting()) {
      ++failed;
      EXPECT_EQ(m.rfind("Cannot load \"" + path + "\". ", 0), 0u) << m;
      EXPECT_GT(m.size(), path.size() + 20) << m;
    } else {
      EXPECT_EQ(m, "");
    }
  }
  EXPECT_GT(failed, 15);
}

}  // namespace
