// What the TWAIN tests share: the process's manager serving scripted fake
// sources only, a settings object without owner, the log in a temporary
// file, and helpers that build pictures and compare bitmaps with them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/acquisition/twain.h"
#include "imaging/model/libinit.h"
#include "platform/devices/twainfake.h"
#include "platform/devices/twainmanager.h"
#include "tests/support/externaltools.h"

namespace twaintest {

using namespace ie;

// The library started once for the whole program (the file transfer loads
// through the input/output component).
class LibraryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { IELibraryInitialize(); }
  void TearDown() override { IELibraryFinalize(); }
};

// Registered here once for the program (an inline variable), whichever of
// the folder's sources are linked and whether or not they share a unity batch.
[[maybe_unused]] inline auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

class TwainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fBlocks = plat::TWGlobalCount();
    plat::TwainSourceManager().SetProviders({});
  }
  void TearDown() override {
    fParams.reset();
    plat::TwainSourceManager().SetProviders({});
    EXPECT_EQ(plat::TwainSourceManager().OpenConnections(), 0) << "a conversation with the manager stayed open";
    plat::TwainSourceManager().CloseConnections();  // the next test starts afresh either way
    EXPECT_EQ(plat::TWGlobalCount(), fBlocks) << "memory handed across the entry was not released";
    IETW_SetLogFile("");
  }

  // Serves these scripts (and nothing else); the first script's source.
  std::shared_ptr<plat::TTwainFakeSource> Serve(std::vector<plat::TTwainFakeScript> Scripts) {
    fProvider = plat::CreateFakeTwainProvider(Scripts);
    plat::TwainSourceManager().SetProviders({fProvider});
    return Scripts.empty() ? nullptr : fProvider->Source(Scripts.front().Name);
  }
  std::shared_ptr<plat::TTwainFakeSource> Serve(plat::TTwainFakeScript Script) {
    return Serve(std::vector<plat::TTwainFakeScript>{std::move(Script)});
  }
  std::shared_ptr<plat::TTwainFakeSource> Source(const std::string& Name) { return fProvider->Source(Name); }

  TIETwainParams& Params() {
    if (!fParams) fParams = std::make_unique<TIETwainParams>(nullptr);
    return *fParams;
  }

  // Logs to a temporary file; the lines logged so far (without the stamp).
  void StartLog() { IETW_SetLogFile((fDir.Path() / "twain.log").string()); }
  std::vector<std::string> LogLines() const {
    std::ifstream in(fDir.Path() / "twain.log");
    std::vector<std::string> out;
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
      const size_t at = line.find(" : ");
      out.push_back(at == std::string::npos ? line : line.substr(at + 3));
    }
    return out;
  }

  testsupport::TempDir fDir;
  std::shared_ptr<plat::TTwainFakeProvider> fProvider;
  std::unique_ptr<TIETwainParams> fParams;
  int64_t fBlocks = 0;
};

// A record with a test's settings and shared record, the manager loaded and
// open (and the selected source open with OpenSource).
inline tgrec OpenManager(TIETwainParams& P) {
  tgrec g;
  IETW_InitGrec(g);
  g.TWParams = &P;
  g.PTwainShared = &P.TwainShared;
  EXPECT_TRUE(IETW_LoadSourceManager(g));
  EXPECT_TRUE(IETW_OpenSourceManager(g, 0));
  return g;
}
inline tgrec OpenSource(TIETwainParams& P) {
  tgrec g = OpenManager(P);
  EXPECT_TRUE(IETW_OpenSource(g));
  return g;
}
inline void CloseAll(tgrec& g) {
  IETW_CloseSource(g);
  IETW_CloseSourceManager(g, 0);
  IETW_UnloadSourceManager(g, false);
}

// A script of one batch of pictures.
inline plat::TTwainFakeScript Script(const std::string& Name, std::vector<plat::TTwainFakeImage> Images) {
  plat::TTwainFakeScript s;
  s.Name = Name;
  s.Batches = {std::move(Images)};
  return s;
}

// Sample c (0 red, 1 green, 2 blue; 0 for grey) of pixel (x, y) of a
// picture's rows, as a 16-bit value (8-bit samples scaled by 257).
inline uint32_t SourceSample(const plat::TTwainFakeImage& Img, int32_t x, int32_t y, int c) {
  const uint8_t* row = Img.Rows.data() + static_cast<int64_t>(y) * Img.BytesPerRow;
  switch (Img.Info.BitsPerPixel) {
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1 ? 65535 : 0;
    case 8: return row[x] * 257u;
    case 24: return row[3 * x + c] * 257u;
    case 16: {
      uint16_t v;
      std::memcpy(&v, row + 2 * x, 2);
      return v;
    }
    case 48: {
      uint16_t v;
      std::memcpy(&v, row + 2 * (3 * x + c), 2);
      return v;
    }
    default: return 0;
  }
}

// Sample c of a bitmap as a 16-bit value (8-bit samples scaled by 257).
inline uint32_t BitmapSample(TIEBitmap& B, int32_t x, int32_t y, int c) {
  const auto* row = static_cast<const uint8_t*>(B.GetScanLine(y));
  switch (B.PixelFormat()) {
    case ie1g: return (row[x / 8] >> (7 - x % 8)) & 1 ? 65535 : 0;
    case ie8g: return row[x] * 257u;
    case ie24RGB: return row[3 * x + 2 - c] * 257u;
    case ie16g: {
      uint16_t v;
      std::memcpy(&v, row + 2 * x, 2);
      return v;
    }
    case ie48RGB: {
      uint16_t v;
      std::memcpy(&v, row + 2 * (3 * x + c), 2);
      return v;
    }
    default: return 0;
  }
}

// The number of pixels of B that differ from the picture's as a transfer
// places them (8-bit bitmaps keep a 16-bit sample's high byte).
inline int64_t Differences(TIEBitmap& B, const plat::TTwainFakeImage& Img) {
  if (B.Width() != Img.Info.ImageWidth) return -1;
  int64_t n = 0;
  const bool wide = B.PixelFormat() == ie16g || B.PixelFormat() == ie48RGB;
  for (int32_t y = 0; y < B.Height(); ++y)
    for (int32_t x = 0; x < B.Width(); ++x)
      for (int c = 0; c < 3; ++c) {
        const bool grey = Img.Info.SamplesPerPixel == 1;
        uint32_t want = SourceSample(Img, x, y, grey ? 0 : c);
        uint32_t got = BitmapSample(B, x, y, B.PixelFormat() == ie24RGB || B.PixelFormat() == ie48RGB ? c : 0);
        if (!wide) want = (want >> 8) * 257u;
        n += want != got;
      }
  return n;
}

}  // namespace twaintest
