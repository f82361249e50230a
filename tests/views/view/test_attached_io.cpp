// A view with an input/output component of its own choosing attached to it:
// destroying the view while the component loads into its image in the
// background must stop that load before the image goes.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "imaging/formats/registry.h"
#include "imaging/io/iounit.h"
#include "imaging/io/redarazio.h"
#include "imaging/views/redarazview.h"
#include "platform/windowing/forms.h"
#include "tests/views/view/viewfixture.h"

using namespace ie;
namespace fs = std::filesystem;

namespace {

class AttachedIO : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    IEInitializeRedarAzIO();
    IERegisterFormatCodecs();
  }
  static void TearDownTestSuite() {
    IEUnregisterFormatCodecs();  // other tests here expect no codecs
    IEFinalizeRedarAzIO();
  }
  void SetUp() override {
    dir = fs::temp_directory_path() / ("attached_io_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // A picture large enough that its load reports progress many times.
  std::string MakeFile(const std::string& Name, int32_t Format) {
    TIEBitmap b(900, 700, ie24RGB);
    for (int32_t y = 0; y < b.Height(); ++y) {
      auto* row = static_cast<uint8_t*>(b.GetScanLine(y));
      for (int32_t x = 0; x < b.Width() * 3; ++x) row[x] = static_cast<uint8_t>((x * 7) ^ (y * 13));
    }
    const std::string path = (dir / Name).string();
    auto io = TRedarAzIO::CreateFromBitmap(&b);
    io->SaveToFile(path, Format);
    return path;
  }

  fs::path dir;
};

TEST_F(AttachedIO, DestroyingTheViewStopsABackgroundLoadIntoItsImage) {
  for (const auto& [name, format] : {std::pair<const char*, int32_t>{"big.png", ioPNG}, {"big.tif", ioTIFF}}) {
    SCOPED_TRACE(name);
    const std::string path = MakeFile(name, format);
    viewtest::ShownView shown(120, 90);
    TRedarAzIO io;
    io.OnProgress = [](TObject*, int32_t) {};
    io.SetAttachedRedarAz(shown.view);
    io.SetAsyncMode(true);
    io.LoadFromFile(path);
    // The worker is parked at a progress report, part of the rows written.
    io.SuspendThreads();
    ASSERT_EQ(io.ThreadsCount(), 1);
    shown.form.reset();  // frees the view
    io.ResumeThreads();
    io.WaitThreads(false);
    EXPECT_EQ(io.ThreadsCount(), 0);
    EXPECT_EQ(io.AttachedRedarAz(), nullptr);
    viewtest::Flush();
  }
}

}  // namespace
