// Video files and DICOM series in the grid: clips made by the ffmpeg program
// (its lavfi test source) load one grid image per frame, pixel for pixel as
// ffmpeg extracts each frame as PNG; the grid saved as a video reads back in
// ffprobe with its frame count, size and rate; multi-frame DICOM files give
// one grid image per frame.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "imaging/model/libinit.h"
#include "imaging/views/multiimageio.h"
#include "platform/core/exceptions.h"
#include "platform/services/uiservices.h"
#include "tests/support/avibuild.h"
#include "tests/support/externaltools.h"
#include "tests/support/ffmpegclips.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/seekclips.h"
#include "tests/support/testdata.h"
#include "tests/views/multiio/multiiofixture.h"

namespace {

using namespace ie;
using namespace multiiotest;
using testsupport::Capture;
using testsupport::HasTool;
namespace fs = std::filesystem;

class MultiIOVideo : public testsupport::TVideoFixture<IOStarted> {
 protected:
  MultiIOVideo() : TVideoFixture("rgb") {}
  // Grid image idx as RGB bytes.
  static std::string Pixels(TRedarAzMView& grid, int32_t idx) {
    TIEBitmap b;
    grid.CopyToIEBitmap(idx, &b);
    std::string out;
    for (int32_t y = 0; y < b.Height(); ++y)
      for (int32_t x = 0; x < b.Width(); ++x) {
        const TRGB p = b.GetPixels(x, y);
        out += static_cast<char>(p.r);
        out += static_cast<char>(p.g);
        out += static_cast<char>(p.b);
      }
    return out;
  }
};

// Lossless clips in AVI and in other containers: each frame at its grid
// position with its record; the AVI's frames take the stream's delay.
TEST_F(MultiIOVideo, ClipFramesLoadOneImagePerFrameAsFfmpegExtractsThem) {
  const struct {
    const char* name;
    const char* rate;
    const char* args;
    int32_t fileType;
    double delay;
  } cases[] = {
      {"raw.avi", "25", "-c:v rawvideo -pix_fmt bgr24", ioAVI, 40},
      {"ffv1.avi", "10", "-c:v ffv1", ioAVI, 100},
      {"ffv1.mkv", "25", "-c:v ffv1", 0, 40},
      {"png.mov", "20", "-c:v png", 0, 50},
  };
  // All clips' frames decoded in one ffmpeg run.
  std::vector<testsupport::TClipSpec> specs;
  std::vector<std::string> files;
  for (const auto& c : cases) {
    specs.push_back({c.name, "32x24", c.rate, 4, c.args});
    files.push_back(Path(c.name));
  }
  Clips(specs);
  References(files);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Path(c.name);
    TRedarAzMView grid(nullptr);
    TRedarAzMIO* mio = grid.MIO();
    AppendSolid(grid, 0x112233);
    AppendSolid(grid, 0x445566);
    grid.Deselect();
    std::vector<int32_t> progress;
    int finished = 0;
    mio->OnProgress = [&](TObject*, int32_t p) { progress.push_back(p); };
    mio->OnFinishWork = [&](TObject*) { ++finished; };
    mio->LoadFromFile(file);
    EXPECT_FALSE(mio->Aborting());
    ASSERT_EQ(grid.ImageCount(), 6);
    ASSERT_EQ(mio->ParamsCount(), 6);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(progress, (std::vector<int32_t>{0, 25, 50, 75, 100}));
    for (int32_t f = 0; f < 4; ++f) {
      const int32_t pos = 2 + f;
      EXPECT_EQ(mio->Params(pos)->ImageIndex(), pos);
      EXPECT_EQ(mio->Params(pos)->FileType(), c.fileType);
      EXPECT_EQ(mio->Params(pos)->FileName(), file);
      EXPECT_EQ(mio->Params(pos)->Width(), 32);
      EXPECT_DOUBLE_EQ(grid.ImageDelayTime(pos), c.delay);
      EXPECT_EQ(Pixels(grid, pos), Reference(file, f)) << "frame " << f;
    }
    // The images that were there stay before the frames.
    EXPECT_EQ(Pixels(grid, 1).substr(0, 3), "\x44\x55\x66");
  }
}

// Codecs with reordered frames in containers with and without presentation
// times (the media reader's tests go through every pair), open groups of
// pictures (the last frame comes out of the drained decoder), and a clip
// trimmed with an MP4 edit list (37 of its 50 frames shown): the grid
// holds every frame ffmpeg shows, in the order ffmpeg decodes them (within
// the colour conversion's rounding).
TEST_F(MultiIOVideo, ClipsWithReorderedFramesLoadEveryFrameInOrder) {
  std::vector<testsupport::TClipSpec> specs;
  for (const testsupport::TClipSpec& c : testsupport::SeekClipSpecs())
    if (c.Path == "h264.avi" || c.Path == "mpeg2.mpg" || c.Path == "mpeg4.mkv" || c.Path == "h264.ts")
      specs.push_back(c);
  for (const testsupport::TClipSpec& c : testsupport::OpenGopClipSpecs())
    if (c.Path == "h264og.mp4" || c.Path == "h264og.ts") specs.push_back(c);
  ASSERT_EQ(specs.size(), 6u);
  specs.push_back({"whole.mp4", "64x48", "25", 50, "-c:v libx264 -bf 3 -g 250 -pix_fmt yuv420p"});
  std::vector<std::string> files = ClipsWithReferences(specs);
  files.pop_back();
  const std::string cut = Path("cut.mp4");
  const std::string cmd = "ffmpeg -v error -y -ss 0.5 -i '" + Path("whole.mp4") + "' -c copy '" + cut + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  files.push_back(cut);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const int N = static_cast<int>(ReferenceCount(file));
    EXPECT_EQ(N, file == cut ? 37 : testsupport::kSeekClipFrames);
    TRedarAzMView grid(nullptr);
    grid.MIO()->LoadFromFile(file);
    EXPECT_FALSE(grid.MIO()->Aborting());
    ASSERT_EQ(grid.ImageCount(), N);
    int wrong = 0;
    for (int32_t f = 0; f < N; ++f) {
      const std::string got = Pixels(grid, f), want = Reference(file, f);
      bool near = got.size() == want.size();
      for (size_t i = 0; near && i < got.size(); ++i)
        near = std::abs(static_cast<uint8_t>(got[i]) - static_cast<uint8_t>(want[i])) <= 3;
      if (!near && wrong++ < 3) ADD_FAILURE() << "frame " << f;
    }
    EXPECT_EQ(wrong, 0);
  }
}

// The grid delay of a clip's frames: whole milliseconds of the frame time,
// and 100 ms for a clip without a frame rate (whose frame time is 0).
TEST(MultiIOVideoDelay, WholeMillisecondsOr100WithoutARate) {
  const struct {
    double frameTime, delay;
  } cases[] = {{40, 40}, {1000.0 / (30000.0 / 1001.0), 33}, {0.5, 0}, {0, 100}, {-1, 100}, {std::nan(""), 100}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(IEAVIGridDelay(c.frameTime), c.delay) << c.frameTime;
}

// The frames go in at the selected image; a 1-bit clip gives bilevel images.
TEST_F(MultiIOVideo, FramesGoToTheSelectedPositionAndBilevelClipsStayBilevel) {
  const std::string file = Clip("mono.avi", "32x16", "25", 3, "-pix_fmt monow -c:v rawvideo");
  TRedarAzMView grid(nullptr);
  AppendSolid(grid, 0x112233);
  AppendSolid(grid, 0x445566);
  grid.SetSelectedImage(1);
  grid.MIO()->LoadFromFileFormat(file, ioAVI);
  ASSERT_EQ(grid.ImageCount(), 5);
  for (int32_t f = 0; f < 3; ++f) {
    TIEBitmap b;
    grid.CopyToIEBitmap(1 + f, &b);
    EXPECT_EQ(b.PixelFormat(), ie1g);
    EXPECT_EQ(grid.MIO()->Params(1 + f)->BitsPerSample(), 1);
    EXPECT_EQ(grid.MIO()->Params(1 + f)->SamplesPerPixel(), 1);
    EXPECT_EQ(Pixels(grid, 1 + f), Reference(file, f)) << "frame " << f;
  }
  EXPECT_EQ(Pixels(grid, 4).substr(0, 3), "\x44\x55\x66");
  // Found by content under a name without extension.
  fs::copy_file(file, Path("noext"));
  grid.Deselect();
  grid.MIO()->LoadFromFileAuto(Path("noext"));
  ASSERT_EQ(grid.ImageCount(), 8);
  EXPECT_EQ(grid.MIO()->Params(7)->FileType(), ioAVI);
  EXPECT_EQ(Pixels(grid, 7), Reference(file, 2));
}

// What is no clip loads nothing and says so; a clip cut short gives the
// frames before the cut; a stream is never a video.
TEST_F(MultiIOVideo, BadFilesLoadNothingOrWhatCameBeforeTheDamage) {
  TRedarAzMView grid(nullptr);
  TRedarAzMIO* mio = grid.MIO();
  int finished = 0;
  mio->OnFinishWork = [&](TObject*) { ++finished; };
  { std::ofstream(Path("text.avi")) << "this is no video at all"; }
  { std::ofstream(Path("text.mpg")) << "this is no video at all"; }
  for (const char* name : {"text.avi", "text.mpg", "missing.avi", "missing.wmv"}) {
    SCOPED_TRACE(name);
    finished = 0;
    mio->LoadFromFile(Path(name));
    EXPECT_TRUE(mio->Aborting());
    EXPECT_EQ(grid.ImageCount(), 0);
    EXPECT_EQ(finished, 1);
  }
  // A raw clip of 10 frames cut in its seventh frame.
  const std::string file = Clip("cut.avi", "64x48", "25", 10, "-c:v rawvideo -pix_fmt bgr24");
  // Past the last frame: the index (8 + 10 x 16 bytes), then 3.5 chunks of
  // 8 + 64 x 48 x 3 bytes.
  const uintmax_t chunk = 8 + 64 * 48 * 3;
  fs::resize_file(file, fs::file_size(file) - 168 - 3 * chunk - chunk / 2);
  mio->LoadFromFile(file);
  const int32_t loaded = grid.ImageCount();
  // Six whole frames: the seventh breaks off, and no decoder makes a frame
  // of it, so the reader does not count it (a count holds only frames that
  // can be read).
  EXPECT_EQ(loaded, 6);
  for (int32_t f = 0; f < loaded; ++f) EXPECT_EQ(Pixels(grid, f), Reference(file, f)) << "frame " << f;

  // Aborting from the progress event stops between frames.
  const std::string whole = Clip("whole.avi", "16x16", "25", 10, "-c:v rawvideo -pix_fmt bgr24");
  TRedarAzMView other(nullptr);
  other.MIO()->OnProgress = [&](TObject*, int32_t p) {
    if (p >= 20) other.MIO()->SetAborting(true);
  };
  other.MIO()->LoadFromFile(whole);
  EXPECT_EQ(other.ImageCount(), 3);
  EXPECT_TRUE(other.MIO()->Aborting());
}

// The grid as a video: ffprobe counts its frames with their size and rate;
// a lossless codec gives the images back exactly; the codec chosen in the
// compression dialog is used, and a cancelled dialog writes nothing.
TEST_F(MultiIOVideo, GridSavedAsVideoReadsBackInFfprobe) {
  TRedarAzMView grid(nullptr);
  for (uint32_t rgb : {0xff0000u, 0x00ff00u, 0x0000ffu}) AppendSolid(grid, rgb, 16, 8);
  TIEBitmap pattern(16, 8, ie24RGB);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      TRGB p{};
      p.r = static_cast<uint8_t>(x * 15);
      p.g = static_cast<uint8_t>(y * 30);
      p.b = 77;
      pattern.SetPixels(x, y, p);
    }
  grid.AppendImage(&pattern);
  grid.SetImageDelayTime(0, 40);
  TRedarAzMIO* mio = grid.MIO();

  mio->SaveToFileAVI(Path("ffv1.avi"), "FFV1");
  EXPECT_FALSE(mio->Aborting());
  EXPECT_EQ(Probe(Path("ffv1.avi"), "codec_name,width,height,r_frame_rate,nb_read_frames"),
            "codec_name=ffv1\nwidth=16\nheight=8\nr_frame_rate=25/1\nnb_read_frames=4\n");
  for (int32_t f = 0; f < 4; ++f) EXPECT_EQ(Reference(Path("ffv1.avi"), f), Pixels(grid, f)) << "frame " << f;

  // By extension: the codec comes from the compression dialog.
  auto script = std::make_unique<TScriptedUIServices>();
  TScriptedUIServices* s = script.get();
  s->ExpectListChoice(std::string("uncompressed")).ExpectListChoice(std::nullopt);
  auto previous = SetUIServices(std::move(script));
  grid.SetImageDelayTime(0, 0);
  mio->SaveToFile(Path("dialog.avi"));
  EXPECT_FALSE(mio->Aborting());
  mio->SaveToFile(Path("cancelled.avi"));
  EXPECT_EQ(s->Pending(), 0u);
  ASSERT_EQ(s->Shown().size(), 2u);
  EXPECT_EQ(s->Shown()[0].Caption, "Video Compression");
  SetUIServices(std::move(previous));
  EXPECT_EQ(Probe(Path("dialog.avi"), "codec_name,r_frame_rate,nb_read_frames"),
            "codec_name=rawvideo\nr_frame_rate=1000/1\nnb_read_frames=4\n");
  EXPECT_FALSE(fs::exists(Path("cancelled.avi")));

  // A save stopped from the progress event, or of images of different
  // sizes, makes no clip: the existing file stays, no temporary file is left.
  { std::ofstream(Path("keep.avi")) << "old"; }
  const size_t files = testsupport::FilesIn(dir.Path());
  mio->OnProgress = [&](TObject*, int32_t p) {
    if (p >= 25) mio->SetAborting(true);
  };
  mio->SaveToFileAVI(Path("keep.avi"), "DIB ");
  EXPECT_TRUE(mio->Aborting());
  mio->OnProgress = nullptr;
  AppendSolid(grid, 0x123456, 5, 5);
  mio->SaveToFileAVI(Path("keep.avi"), "DIB ");
  EXPECT_TRUE(mio->Aborting());
  EXPECT_EQ(testsupport::ReadAll(Path("keep.avi")), "old");
  EXPECT_EQ(testsupport::FilesIn(dir.Path()), files);
  EXPECT_EQ(grid.ImageCount(), 5);
}

// AVI files that hold no frame, or whose only frame chunk claims more than
// the file has, load nothing and say so.
TEST_F(MultiIOVideo, ClipsWithoutFramesFail) {
  for (const testsupport::TAviSpec& spec : {testsupport::TAviSpec{25, 1, 0, 0, 16}, testsupport::TAviSpec{25, 1, 3, 0, 16},
                                            testsupport::TAviSpec{25, 1, 1, 1, 0x7FFFFFF0}}) {
    SCOPED_TRACE(testing::Message() << spec.Chunks << " chunks of " << spec.ChunkSize);
    const std::string file = Path("noframes.avi");
    { std::ofstream(file, std::ios::binary) << testsupport::MakeAvi(spec); }
    TRedarAzMView grid(nullptr);
    int finished = 0;
    grid.MIO()->OnFinishWork = [&](TObject*) { ++finished; };
    grid.MIO()->LoadFromFile(file);
    EXPECT_TRUE(grid.MIO()->Aborting());
    EXPECT_EQ(grid.ImageCount(), 0);
    EXPECT_EQ(finished, 1);
  }
}

// A grid of opaque images and images with alpha makes one clip: the first
// image's layout, the others converted to it.
TEST_F(MultiIOVideo, ImagesWithAndWithoutAlphaMakeOneClip) {
  for (const bool alphaFirst : {false, true}) {
    SCOPED_TRACE(alphaFirst ? "alpha first" : "opaque first");
    TRedarAzMView grid(nullptr);
    for (int i = 0; i < 3; ++i) {
      TIEBitmap b(16, 8, ie24RGB);
      b.Fill(static_cast<double>(0x204080 + 0x300000 * i));
      if ((i % 2 == 0) == alphaFirst) b.AlphaChannel()->Fill(200);
      grid.AppendImage(&b);
    }
    const std::string file = Path(alphaFirst ? "a.avi" : "o.avi");
    grid.MIO()->SaveToFileAVI(file, "DIB ");
    EXPECT_FALSE(grid.MIO()->Aborting());
    EXPECT_EQ(Probe(file, "pix_fmt,nb_read_frames"),
              std::string("pix_fmt=") + (alphaFirst ? "bgra" : "bgr24") + "\nnb_read_frames=3\n");
    for (int32_t f = 0; f < 3; ++f) EXPECT_EQ(Reference(file, f), Pixels(grid, f)) << "frame " << f;
  }
}

// A read-only file is refused before anything is written; a disk that
// cannot take the clip (a file-size limit) is reported with the file and
// the cause; the old files stay and nothing is left over.
TEST_F(MultiIOVideo, GridClipsRefuseReadOnlyFilesAndNameWriteErrors) {
  TRedarAzMView grid(nullptr);
  for (uint32_t rgb : {0xff0000u, 0x00ff00u, 0x0000ffu, 0x808080u}) AppendSolid(grid, rgb, 64, 64);
  const std::string locked = Path("locked.avi");
  { std::ofstream(locked) << "keep"; }
  ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
  const std::string full = Path("full.avi");
  { std::ofstream(full) << "old clip"; }
  const size_t files = testsupport::FilesIn(dir.Path());
  std::string refusal;
  try {
    grid.MIO()->SaveToFileAVI(locked, "DIB ");
  } catch (const Exception& e) {
    refusal = e.what();
  }
  EXPECT_NE(refusal.find(locked), std::string::npos) << refusal;
  EXPECT_NE(refusal.find("The file is read-only"), std::string::npos) << refusal;
  EXPECT_TRUE(grid.MIO()->Aborting());

  const std::string message =
      testsupport::MessageOfWriteUnderLimit<EWriteError>(20000, [&] { grid.MIO()->SaveToFileAVI(full, "DIB "); });
  EXPECT_NE(message.find(full), std::string::npos) << message;
  EXPECT_NE(message.find("File too large"), std::string::npos) << message;
  EXPECT_TRUE(grid.MIO()->Aborting());
  EXPECT_TRUE(testsupport::ReadAll(locked) == "keep");
  EXPECT_TRUE(testsupport::ReadAll(full) == "old clip");
  EXPECT_EQ(testsupport::FilesIn(dir.Path()), files);
}

// Multi-frame DICOM: one grid image per frame, in frame order, with the
// default resolution; the frame count agrees with pydicom's.
TEST_F(MultiIOVideo, DicomSeriesLoadOneImagePerFrame) {
  for (const char* f : {"mf8.dcm", "mf8_rle.dcm", "mf8_sv1.dcm"}) {
    SCOPED_TRACE(f);
    const std::string file = testsupport::TestDataFile("formats/dicom/" + std::string(f));
    TRedarAzMView grid(nullptr);
    TRedarAzMIO* mio = grid.MIO();
    AppendSolid(grid, 0x112233);
    grid.Deselect();
    mio->LoadFromFile(file);
    EXPECT_FALSE(mio->Aborting());
    ASSERT_EQ(grid.ImageCount(), 4);
    for (int32_t k = 0; k < 3; ++k) {
      const int32_t pos = 1 + k;
      EXPECT_EQ(mio->Params(pos)->FileType(), ioDICOM);
      EXPECT_EQ(mio->Params(pos)->ImageIndex(), pos);
      EXPECT_EQ(mio->Params(pos)->DpiX(), IEDefaultImageDpiX);
      TIEBitmap b;
      grid.CopyToIEBitmap(pos, &b);
      ASSERT_EQ(b.Width(), 24);
      ASSERT_EQ(b.Height(), 16);
      int bad = 0;
      for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 24; ++x) {
          int want = (x * 11 + y * 7 + k * 40) % 256;
          if (x == 0 && y == 0) want = 0;
          if (x == 23 && y == 15) want = 255;
          bad += b.GetPixels(x, y).g != want;
        }
      EXPECT_EQ(bad, 0) << "frame " << k;
    }
  }
  // pydicom's own multi-frame file: as many grid images as pydicom counts
  // frames, each equal to pydicom's decode.
  const std::string kFiles = "/usr/lib/python3/dist-packages/pydicom/data/test_files/";
  if (!fs::exists(kFiles + "SC_rgb_rle_2frame.dcm")) GTEST_SKIP() << "pydicom's test files are missing (python3-pydicom)";
  for (const char* f : {"SC_rgb_rle_2frame.dcm"}) {
    SCOPED_TRACE(f);
    const std::string file = kFiles + f;
    const std::string py = "/usr/bin/python3 -W ignore -c \"import sys, pydicom; d = pydicom.dcmread('" + file + "'); ";
    const std::string frames = Capture(py + "print(d.NumberOfFrames)\"");
    TRedarAzMView grid(nullptr);
    grid.MIO()->LoadFromFileFormat(file, ioDICOM);
    EXPECT_FALSE(grid.MIO()->Aborting());
    ASSERT_EQ(std::to_string(grid.ImageCount()) + "\n", frames);
    for (int32_t k = 0; k < grid.ImageCount(); ++k) {
      EXPECT_EQ(Pixels(grid, k),
                Capture(py + "sys.stdout.buffer.write(d.pixel_array[" + std::to_string(k) + "].tobytes())\""))
          << "frame " << k;
    }
  }
}

// An HD clip shown frame by frame (LoadFromFileOnDemand): a grid of full
// images holds each 1920 x 1080 frame as ffmpeg decodes it; a thumbnail
// grid gives each a thumbnail of the frame (from a reduced decode), with
// the clip's size as the original size, never the placeholder.
TEST_F(MultiIOVideo, AnHdClipLoadsOnDemandIntoFullAndThumbnailGrids) {
  const std::string file = Clip("hd.mp4", "1920x1080", "25", 3, "-c:v libx264 -bf 2 -pix_fmt yuv420p");
  // Each channel's mean over the rows of a bitmap (blue, green, red) or of
  // ffmpeg's frame (red, green, blue), as red, green, blue.
  const auto means = [](const uint8_t* p, size_t n, bool bgr) {
    std::array<double, 3> m{};
    for (size_t i = 0; i < n; ++i) m[bgr ? 2 - i % 3 : i % 3] += p[i];
    for (double& v : m) v /= static_cast<double>(n / 3);
    return m;
  };
  for (const bool thumbnails : {false, true}) {
    SCOPED_TRACE(thumbnails ? "thumbnail grid" : "grid of full images");
    TRedarAzMView grid(nullptr);
    if (thumbnails) {
      grid.SetStoreType(ietThumb);
      grid.SetThumbWidth(120);
      grid.SetThumbHeight(90);
    }
    grid.LoadFromFileOnDemand(file);
    ASSERT_EQ(grid.ImageCount(), 3);
    for (int32_t f : {2, 0, 1}) {
      SCOPED_TRACE(f);
      TIEBitmap b;
      grid.CopyToIEBitmap(f, &b);
      ASSERT_EQ(b.PixelFormat(), ie24RGB);
      EXPECT_EQ(grid.ImageOriginalWidth(f), 1920);
      EXPECT_EQ(grid.ImageOriginalHeight(f), 1080);
      const std::string want = Reference(file, f);
      if (thumbnails) {
        EXPECT_LE(b.Width(), 120);
        EXPECT_GE(b.Width(), 100);
        std::string rows;
        for (int32_t y = 0; y < b.Height(); ++y)
          rows.append(static_cast<const char*>(b.ScanLine(y)), static_cast<size_t>(b.Width()) * 3);
        const auto got = means(reinterpret_cast<const uint8_t*>(rows.data()), rows.size(), true);
        const auto ref = means(reinterpret_cast<const uint8_t*>(want.data()), want.size(), false);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[static_cast<size_t>(c)], ref[static_cast<size_t>(c)], 6) << c;
        continue;
      }
      ASSERT_EQ(b.Width(), 1920);
      ASSERT_EQ(b.Height(), 1080);
      int worst = 0;
      for (int32_t y = 0; y < b.Height(); ++y) {
        const auto* row = static_cast<const uint8_t*>(b.ScanLine(y));
        const auto* ref = reinterpret_cast<const uint8_t*>(want.data()) + static_cast<size_t>(y) * 1920 * 3;
        for (int32_t x = 0; x < 1920 * 3; x += 3)
          for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(row[x + c] - ref[x + 2 - c]));
      }
      EXPECT_LE(worst, 3);
    }
  }
}

}  // namespace
