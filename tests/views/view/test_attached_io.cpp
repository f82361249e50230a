// A view and files: a component of the caller's attached to the view (the
// view destroyed while the component loads into its image in the background
// stops that load before the image goes), and layers added from files.
#include <gtest/gtest.h>

#include <cstdio>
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

class ViewWithCodecs : public viewtest::WithCodecs {
 protected:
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

TEST_F(ViewWithCodecs, DestroyingTheViewStopsABackgroundLoadIntoItsImage) {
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

TEST_F(ViewWithCodecs, LayersAddFromAFileLoadsIntoTheNewLayer) {
  const std::string png = MakeFile("layer.png", ioPNG);
  const std::string tif = MakeFile("layer.tif", ioTIFF);
  viewtest::ShownView shown(120, 90);
  TRedarAzView* v = shown.view;
  v->IEBitmap()->Allocate(20, 10, ie24RGB);
  EXPECT_EQ(v->LayersAdd(png, 3, -4), 1);
  EXPECT_EQ(v->LayersAdd(tif, 5, 6), 2);
  for (int32_t i : {1, 2}) {
    SCOPED_TRACE(i);
    TIEBitmap* b = v->Layer(i)->Bitmap();
    ASSERT_EQ(b->Width(), 900);
    ASSERT_EQ(b->Height(), 700);
    const TRGB p = b->GetPixels_ie24RGB(11, 17);
    // The pattern MakeFile wrote: byte x of row y is (x * 7) ^ (y * 13).
    EXPECT_EQ(p.b, static_cast<uint8_t>((33 * 7) ^ (17 * 13)));
    EXPECT_EQ(p.r, static_cast<uint8_t>((35 * 7) ^ (17 * 13)));
  }
  EXPECT_EQ(v->Layer(1)->PosX, 3);
  EXPECT_EQ(v->Layer(1)->PosY, -4);
  EXPECT_EQ(v->LayersCurrent(), 2);
  EXPECT_EQ(v->Layer(0)->Bitmap()->Width(), 20);
  // A file that is no picture: the new, cleared layer stays, the failure is
  // the component's Aborting flag.
  const std::string bad = (dir / "bad.png").string();
  FILE* f = std::fopen(bad.c_str(), "wb");
  std::fputs("not a picture", f);
  std::fclose(f);
  EXPECT_EQ(v->LayersAdd(bad, 1, 1), 3);
  EXPECT_EQ(v->LayersCount(), 4);
  EXPECT_TRUE(v->IO()->Aborting());
  // A file that is not there: the open error names it.
  try {
    v->LayersAdd((dir / "no such file.png").string(), 0, 0);
    ADD_FAILURE() << "no error for a missing file";
  } catch (const plat::Exception& e) {
    EXPECT_NE(std::string(e.what()).find("no such file.png"), std::string::npos) << e.what();
  }
}

}  // namespace
