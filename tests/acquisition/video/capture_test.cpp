// Video capture from FFmpeg's test source standing in for a camera: frames
// announced to a view, grabbed frames compared with ffmpeg's own output of
// the same source, recordings read back by ffprobe, the video drawn into the
// view, and starting, stopping and freeing while frames flow.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <thread>
#include <vector>

#include "imaging/acquisition/acquisitionunit.h"
#include "imaging/acquisition/directshow.h"
#include "imaging/io/redarazio.h"
#include "imaging/views/redarazview.h"
#include "platform/core/exceptions.h"
#include "platform/core/filestreams.h"
#include "platform/graphics/bitmap.h"
#include "platform/media/capture.h"
#include "platform/windowing/application.h"
#include "platform/windowing/forms.h"
#include "tests/support/failingfiles.h"
#include "tests/support/ffmpegclips.h"
#include "tests/support/guiloop.h"

using namespace ie;
using plat::test::ProcessUntil;

namespace {

constexpr int kW = 160, kH = 120;

// A shown view whose window receives the component's messages.
struct ViewWindow {
  std::unique_ptr<TForm> form;
  TRedarAzView* view;
  ViewWindow() {
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 300, 260);
    view = new TRedarAzView(form.get());
    view->SetBorderStyle(bsNone);  // client and window coordinates agree
    view->SetParent(form.get());
    view->SetBounds(0, 0, 200, 160);
    form->Show();
    plat::test::Flush();
  }
};

int TestSourceIndex(TIEDirectShow& ds) {
  TStringList* v = ds.VideoInputs();
  return v->IndexOf("Test Pattern");
}

class Capture : public testsupport::TVideoFixture<> {
 protected:
  Capture() : TVideoFixture("bgr") {}

  // Frames 0 .. Count-1 of the test source as ffmpeg makes them: top-down
  // blue, green, red rows.
  std::string Reference(int Count) {
    const std::string raw = Path("ref.raw");
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=" + std::to_string(kW) + "x" +
                            std::to_string(kH) + ":rate=25 -frames:v " + std::to_string(Count) +
                            " -pix_fmt bgr24 -f rawvideo '" + raw + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return testsupport::ReadFileBytes(raw);
  }
};

// The frame of Ref (top-down rows) that equals the bitmap, or -1.
int MatchingFrame(TIEBitmap* b, const std::string& Ref) {
  const size_t frame = static_cast<size_t>(kW) * kH * 3;
  for (size_t n = 0; n * frame + frame <= Ref.size(); ++n) {
    bool same = true;
    for (int y = 0; y < kH && same; ++y)
      same = std::memcmp(b->ScanLine(y), Ref.data() + n * frame + static_cast<size_t>(y) * kW * 3, kW * 3) == 0;
    if (same) return static_cast<int>(n);
  }
  return -1;
}

}  // namespace

TEST_F(Capture, TheTestSourceIsListedAndItsFramesReachTheViewAndEqualFfmpegs) {
  ViewWindow w;
  auto ds = std::make_unique<TIEDirectShow>();
  const int idx = TestSourceIndex(*ds);
  ASSERT_GE(idx, 0) << "every machine has the test source";
  ds->SetVideoInput(idx, 0, kW, kH, "RGB24");
  ds->SetEnableSampleGrabber(true);
  ds->SetNotifyWindow(w.view->Handle(), 8025, 8026);
  ds->Connect();
  EXPECT_TRUE(ds->Connected());
  int frames = 0;
  std::vector<std::unique_ptr<TIEBitmap>> grabbed;
  w.view->OnDShowNewFrame = [&](TObject*) {
    EXPECT_FALSE(ds->AcceptNextFrame);  // frames meanwhile are not announced
    ++frames;
    if (frames % 3 == 0) {
      grabbed.push_back(std::make_unique<TIEBitmap>());
      ds->GetSample(grabbed.back().get());
    }
  };
  ds->Run();
  EXPECT_EQ(ds->State(), gsRunning);
  ASSERT_TRUE(ProcessUntil([&] { return grabbed.size() >= 3; }));
  ds->Stop();
  EXPECT_EQ(ds->State(), gsStopped);
  EXPECT_EQ(ds->GetAverageTimePerFrame(), 400000);  // 25 frames a second
  int32_t cw = 0, ch = 0;
  std::string fmt;
  ds->GetCurrentVideoFormat(cw, ch, fmt);
  EXPECT_EQ(cw, kW);
  EXPECT_EQ(ch, kH);
  EXPECT_EQ(fmt, "RGB24");
  // Each grabbed frame is one of ffmpeg's frames of the same source, in
  // order. Messages posted before the view cleared AcceptNextFrame may
  // still be queued, so on a busy machine two events can grab the same
  // (latest) frame: the order is never backwards.
  const std::string ref = Reference(250);
  int last = 0;
  for (auto& b : grabbed) {
    ASSERT_EQ(b->PixelFormat(), ie24RGB);
    ASSERT_EQ(b->Width(), kW);
    const int n = MatchingFrame(b.get(), ref);
    EXPECT_GE(n, 0) << "a grabbed frame is not ffmpeg's frame of the source";
    EXPECT_GE(n, last) << "grabbed frames go back in time";
    last = std::max(n, last);
  }
  ds.reset();
  plat::test::Flush();  // messages of the freed object find nothing
}

TEST_F(Capture, RecordingsReadBackWithTheFramesTheGraphWrote) {
  // Uncompressed AVI, and ASF compressed with a chosen compressor.
  struct Case {
    const char* file;
    const char* codec;  // "" none
  } cases[] = {{"raw.avi", ""}, {"mjpeg.asf", "MJPG"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    plat::TMediaGraph g;
    std::atomic<int> shown{0};
    g.OnFrame = [&](double, const uint8_t*, int64_t) { ++shown; };
    plat::TMediaGraphSetup s;
    s.HasVideoInput = true;
    s.VideoInput = {"Test Pattern", plat::TMediaDeviceKind::TestSource, "testsrc"};
    s.VideoWidth = kW;
    s.VideoHeight = kH;
    s.FileOutput = Path(c.file);
    s.Container = std::string(c.file).substr(std::string(c.file).size() - 3);
    s.VideoCodec = c.codec;
    ASSERT_TRUE(g.Open(s)) << g.LastError();
    g.Run();
    ASSERT_TRUE(ProcessUntil([&] { return shown >= 8; }));
    g.Stop();
    EXPECT_EQ(g.FramesRecorded(), shown.load());
    const std::string probe = Probe(Path(c.file), "nb_read_frames,width,height");
    EXPECT_NE(probe.find("nb_read_frames=" + std::to_string(shown.load())), std::string::npos) << probe;
    EXPECT_NE(probe.find("width=160"), std::string::npos) << probe;
    EXPECT_FALSE(std::filesystem::exists(Path(c.file) + ".part"));
  }
}

// A recording into a folder that is not there: the graph does not run, an
// error event tells so, and nothing is written.
TEST_F(Capture, ARecordingThatCannotBeCreatedStopsTheGraphAndIsReported) {
  const std::string out = Path("missing") + "/take.avi";
  TIEDirectShow ds;
  ds.SetVideoInput(TestSourceIndex(ds), 0, kW, kH);
  ds.SetFileOutput(out);
  ds.Connect();
  ds.Run();
  EXPECT_EQ(ds.State(), gsStopped);
  int32_t code = 0;
  ASSERT_TRUE(ds.GetEventCode(code));
  EXPECT_EQ(code, 3);  // error
  ds.Stop();
  ds.Disconnect();
  EXPECT_FALSE(std::filesystem::exists(Path("missing")));
  // The graph itself says why.
  plat::TMediaGraph g;
  std::vector<int32_t> events;
  g.OnEvent = [&](int32_t Code) { events.push_back(Code); };
  plat::TMediaGraphSetup s;
  s.HasVideoInput = true;
  s.VideoInput = {"Test Pattern", plat::TMediaDeviceKind::TestSource, "testsrc"};
  s.FileOutput = out;
  s.Container = "avi";
  ASSERT_TRUE(g.Open(s)) << g.LastError();
  g.Run();
  EXPECT_EQ(g.State(), plat::TMediaGraphState::Stopped);
  EXPECT_EQ(events, std::vector<int32_t>{plat::kMediaEventErrorAbort});
  EXPECT_NE(g.LastError().find(out), std::string::npos) << g.LastError();
}

// A recording the disk cannot take whole (full after 4 KiB, a file-size
// limit, a sync or the rename that fails) is no recording: Stop reports the
// error with the file's name and the system's cause, the file that was
// there keeps its bytes, and no temporary file is left.
TEST_F(Capture, ARecordingTheDiskCannotTakeKeepsTheOldFileAndNamesTheCause) {
  const std::string out = Path("take.avi");
  const std::string folder = std::filesystem::path(out).parent_path().string();
  const struct {
    const char* What;
    std::initializer_list<plat::TFileCall> Calls;
    int Error;
    int64_t Room;
  } cases[] = {
      {"a full disk", {plat::fcWrite, plat::fcReserve}, ENOSPC, 4096},
      {"a file-size limit", {plat::fcWrite, plat::fcReserve}, EFBIG, 100000},
      {"a failing sync", {plat::fcSync}, EIO, 0},
      {"a failing rename", {plat::fcRename}, EIO, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    plat::WriteFileAtomic(out, "old take");
    plat::TMediaGraph g;
    std::atomic<int> shown{0};
    std::vector<int32_t> events;
    g.OnFrame = [&](double, const uint8_t*, int64_t) { ++shown; };
    g.OnEvent = [&](int32_t Code) { events.push_back(Code); };
    plat::TMediaGraphSetup s;
    s.HasVideoInput = true;
    s.VideoInput = {"Test Pattern", plat::TMediaDeviceKind::TestSource, "testsrc"};
    s.VideoWidth = kW;
    s.VideoHeight = kH;
    s.FileOutput = out;
    s.Container = "avi";
    ASSERT_TRUE(g.Open(s)) << g.LastError();
    {
      testsupport::TFailingFolder fault(folder, c.Calls, c.Error, c.Room);
      g.Run();
      ASSERT_TRUE(ProcessUntil([&] { return shown >= 8; }));
      g.Stop();
    }
    EXPECT_EQ(events, std::vector<int32_t>{plat::kMediaEventErrorAbort});
    EXPECT_NE(g.LastError().find(plat::SysErrorMessage(c.Error)), std::string::npos) << g.LastError();
    EXPECT_NE(g.LastError().find(out), std::string::npos) << g.LastError();
    EXPECT_TRUE(testsupport::ReadAll(out) == "old take") << "the old file was changed";
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      const std::string ext = e.path().extension().string();
      EXPECT_TRUE(ext != ".part" && ext != ".tmp") << e.path() << " is left";
    }
  }
}

// The capture format cannot change while a recording runs: the recording
// goes on in its format, and nothing of it is lost. Stopped, the format
// changes and the next recording has it.
TEST_F(Capture, TheFormatStaysWhileARecordingRuns) {
  ViewWindow w;
  TIEDirectShow ds;
  ds.SetVideoInput(TestSourceIndex(ds), 0, kW, kH, "RGB24");
  ds.SetEnableSampleGrabber(true);
  ds.SetNotifyWindow(w.view->Handle(), 8025, 8026);
  ds.SetFileOutput(Path("take.avi"));
  int frames = 0;
  w.view->OnDShowNewFrame = [&](TObject*) { ++frames; };
  ds.Connect();
  ds.Run();
  ASSERT_TRUE(ProcessUntil([&] { return frames >= 5; }));
  ds.SetCurrentVideoFormat(320, 240, "");
  int32_t cw = 0, ch = 0;
  std::string fmt;
  ds.GetCurrentVideoFormat(cw, ch, fmt);
  EXPECT_EQ(cw, kW);
  EXPECT_EQ(ds.State(), gsRunning);
  const int before = frames;
  ASSERT_TRUE(ProcessUntil([&] { return frames >= before + 3; }));
  ds.Stop();
  const int shown = frames;
  std::string probe = Probe(Path("take.avi"), "nb_read_frames,width");
  EXPECT_NE(probe.find("width=160"), std::string::npos) << probe;
  const size_t at = probe.find("nb_read_frames=");
  ASSERT_NE(at, std::string::npos) << probe;
  EXPECT_GE(std::atoi(probe.c_str() + at + 15), before + 3) << probe << " of " << shown;
  ds.SetCurrentVideoFormat(320, 240, "");
  ds.GetCurrentVideoFormat(cw, ch, fmt);
  EXPECT_EQ(cw, 320);
  ds.Disconnect();
}

TEST_F(Capture, TheComponentWritesOnlyTheContainersItKnows) {
  for (const char* name : {"take.AVI", "take.wmv"}) {
    TIEDirectShow ds;
    ds.SetVideoInput(TestSourceIndex(ds), 0, kW, kH);
    ds.SetFileOutput(Path(name));
    ds.Connect();
    ds.Run();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ds.Stop();
    ds.Disconnect();
    const bool avi = std::string(name).find(".AVI") != std::string::npos;
    EXPECT_EQ(std::filesystem::exists(Path(name)), avi) << name;
    if (avi) {
      const std::string probe = Probe(Path(name), "codec_name");
      EXPECT_NE(probe.find("codec_name=rawvideo"), std::string::npos) << probe;
    }
  }
}

TEST_F(Capture, TheRendererDrawsTheVideoIntoTheViewWindow) {
  ViewWindow w;
  w.view->IEBitmap()->Allocate(kW, kH, ie24RGB);
  w.view->IEBitmap()->Fill(0);
  w.view->Update();
  TIEDirectShow ds;
  ds.SetVideoInput(TestSourceIndex(ds), 0, kW, kH);
  ds.SetRenderVideo(true);
  ds.SetNotifyWindow(w.view->Handle(), 8025, 8026);
  ds.Connect();
  EXPECT_EQ(ds.VideoWindow(), w.view->Handle());
  ds.Run();
  // The view hands the layer's place to the renderer and has it draw.
  TBitmap shot;
  ASSERT_TRUE(ProcessUntil([&] {
    w.view->PaintTo(shot);
    TRect src, dst;
    ds.GetVideoRenderRect(src, dst);
    return dst.Right > dst.Left && shot.Width() > 0 && shot.Canvas()->Pixels(dst.Left + 80, dst.Top + 60) != 0;  // not black
  }));
  // Paused, the picture holds still: the window shows the frame one to one.
  ds.Pause();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  w.view->PaintTo(shot);
  TRect src, dst;
  ds.GetVideoRenderRect(src, dst);
  EXPECT_EQ(src, Rect(0, 0, kW, kH));
  TIEBitmap frame;
  ds.GetSample(&frame);
  ASSERT_EQ(frame.Width(), kW);
  for (auto [x, y] : {std::pair{5, 5}, std::pair{80, 60}, std::pair{150, 110}, std::pair{40, 100}}) {
    const TRGB p = frame.GetPixels_ie24RGB(x, y);
    const TColor c = shot.Canvas()->Pixels(dst.Left + x, dst.Top + y);
    EXPECT_EQ(c, static_cast<TColor>(p.r | (p.g << 8) | (p.b << 16))) << x << "," << y;
  }
  const TIEDrawingInfo& d = w.view->CurrentLayer()->DrawingInfo;
  EXPECT_EQ(dst, Rect(d.XDst, d.YDst, d.XDst + d.WidthDst, d.YDst + d.HeightDst));
  int32_t nw = 0, nh = 0;
  ds.GetVideoRenderNativeSize(nw, nh);
  EXPECT_EQ(nw, kW);
  EXPECT_EQ(nh, kH);
  // The renderer's current image, grabbed, resampled back to the bitmap's
  // size when asked.
  TIEBitmap b(40, 30, ie24RGB);
  ds.GetSample(&b, true);
  EXPECT_EQ(b.Width(), 40);
  EXPECT_EQ(b.PixelFormat(), ie24RGB);
  ds.GetSample(&b, false);
  EXPECT_EQ(b.Width(), kW);
  ds.Stop();
  EXPECT_FALSE(ds.VideoShown());
}

// Starting, stopping, disconnecting and freeing while frames flow: the
// sanitizers watch for freed memory and races.
TEST(CaptureLifetime, StartStopAndFreeWhileFramesFlow) {
  ViewWindow w;
  int handled = 0;
  w.view->OnDShowNewFrame = [&](TObject*) { ++handled; };
  w.view->OnDShowEvent = [&](TObject*) {};
  for (int round = 0; round < 6; ++round) {
    auto ds = std::make_unique<TIEDirectShow>();
    ds->SetVideoInput(TestSourceIndex(*ds), 0, 64, 48);
    ds->SetAudioInput(ds->AudioInputs()->IndexOf("Test Tone"));
    ds->SetEnableSampleGrabber(true);
    ds->SetNotifyWindow(w.view->Handle(), 8025, 8026);
    ds->Connect();
    ds->Run();
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * round));
    if (round % 3 == 1) ds->Pause();
    if (round % 3 == 2) {
      ds->Stop();
      ds->Run();
      ds->Disconnect();
      ds->Connect();
      ds->Run();
    }
    Application->ProcessMessages();
    ds.reset();  // while the streaming thread delivers
  }
  plat::test::Flush();
  // A handler that frees the component that sent the frame.
  auto ds = std::make_unique<TIEDirectShow>();
  ds->SetVideoInput(TestSourceIndex(*ds), 0, 64, 48);
  ds->SetEnableSampleGrabber(true);
  ds->SetNotifyWindow(w.view->Handle(), 8025, 8026);
  ds->Connect();
  bool freed = false;
  w.view->OnDShowNewFrame = [&](TObject*) {
    ds.reset();
    freed = true;
  };
  ds->Run();
  EXPECT_TRUE(ProcessUntil([&] { return freed; }));
  plat::test::Flush();
  EXPECT_GE(handled, 0);
}

// What the graph is built with decides what it offers: a compressor leaves
// no sample grabber; the frame callback needs a notify window at Connect.
TEST(CaptureGraph, GrabberAndFrameMessagesDependOnTheConnection) {
  ViewWindow w;
  int frames = 0, events = 0;
  w.view->OnDShowNewFrame = [&](TObject*) { ++frames; };
  w.view->OnDShowEvent = [&](TObject*) { ++events; };
  {
    TIEDirectShow ds;
    ds.SetVideoInput(TestSourceIndex(ds), 0, kW, kH);
    ds.SetVideoCodec(0);
    ds.SetEnableSampleGrabber(true);
    ds.SetNotifyWindow(w.view->Handle(), 8025, 8026);
    ds.Connect();
    ds.Run();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    TIEBitmap b(3, 3, ie8g);
    ds.GetSample(&b);
    EXPECT_EQ(b.PixelFormat(), ie8g);  // no grabber
    plat::test::Flush();
    EXPECT_EQ(frames, 0);
  }
  {
    TIEDirectShow ds;
    ds.SetVideoInput(TestSourceIndex(ds), 0, kW, kH);
    ds.SetEnableSampleGrabber(true);
    ds.Connect();  // no window yet: no frame callback
    ds.SetNotifyWindow(w.view->Handle(), 8025, 8026);
    ds.Run();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    plat::test::Flush();
    EXPECT_EQ(frames, 0);
    TIEBitmap b;
    ds.GetSample(&b);  // the grabber works all the same
    EXPECT_EQ(b.Width(), kW);
  }
}

TEST(CaptureFormats, TheTestSourceOffersACamerasSizesAndFormats) {
  TIEDirectShow ds;
  ds.SetVideoInput(TestSourceIndex(ds), 0, 0, 0);
  ds.Connect();
  // Four formats at seven sizes each.
  ASSERT_EQ(ds.VideoFormatsCount(), 28);
  ds.Disconnect();
  struct Case {
    int32_t w, h;
    const char* asked;
    const char* chosen;  // the highest bit rate wins without a name
  } cases[] = {{176, 144, "", "RGB24"},
               {352, 288, "IYUV", "IYUV"},
               {1280, 720, "UYVY", "UYVY"},
               {800, 600, "YUY2", "YUY2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " " + c.asked);
    ds.SetVideoInput(TestSourceIndex(ds), 0, c.w, c.h, c.asked);
    ds.SetEnableSampleGrabber(true);
    ds.Connect();
    int32_t w = 0, h = 0;
    std::string f;
    ds.GetCurrentVideoFormat(w, h, f);
    EXPECT_EQ(f, c.chosen);
    ds.Run();
    TIEBitmap b;
    ASSERT_TRUE(ProcessUntil([&] {
      ds.GetSample(&b);
      return b.Width() > 1;
    }));
    EXPECT_EQ(b.Width(), c.w);
    EXPECT_EQ(b.Height(), c.h);
    ds.Disconnect();
  }
}

TEST(CaptureIO, TheIOComponentsCaptureObjectNotifiesItsView) {
  ie::IERegisterAcquisitionUnits();
  ViewWindow w;
  int frames = 0;
  w.view->OnDShowNewFrame = [&](TObject*) { ++frames; };
  TRedarAzIO* io = w.view->IO();
  TIEDirectShow* ds = io->DShowParams();
  ASSERT_NE(ds, nullptr);
  EXPECT_EQ(io->DShowParams(), ds);
  EXPECT_EQ(ds->NotifyWindow(), w.view->Handle());
  // Its frames reach the view's window.
  ds->SetVideoInput(TestSourceIndex(*ds), 0, kW, kH);
  ds->SetEnableSampleGrabber(true);
  ds->Connect();
  ds->Run();
  EXPECT_TRUE(ProcessUntil([&] { return frames >= 3; }));
  ds->Stop();
  // A window made again is handed to the object when the view paints.
  const HWND before = w.view->Handle();
  w.view->RecreateWnd();
  w.view->Repaint();
  plat::test::Flush();
  ASSERT_NE(w.view->Handle(), before);
  EXPECT_EQ(ds->NotifyWindow(), w.view->Handle());
  ds->Disconnect();
}
