// Media files played by the component: seeking in its time formats and
// stepping land on exact frames (compared with ffmpeg's decode), the end of
// the file is announced, and a DVD's titles play with the disc's tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>

#include "imaging/acquisition/directshow.h"
#include "imaging/acquisition/dvdinfo.h"
#include "imaging/views/redarazview.h"
#include "platform/media/ffmpeg_p.h"
#include "platform/media/media.h"
#include "platform/windowing/forms.h"
#include "tests/support/avibuild.h"
#include "tests/support/declaredframes.h"
#include "tests/support/ffmpegclips.h"
#include "tests/support/guiloop.h"
#include "tests/support/heappeak.h"
#include "tests/support/seekclips.h"

using namespace ie;
using plat::test::ProcessUntil;

namespace {

class Playback : public testsupport::TVideoFixture<> {
 protected:
  Playback() : TVideoFixture("bgr") {}

  // The bitmap equals ffmpeg's frame Index of the file.
  void ExpectFrame(TIEBitmap& b, const std::string& file, int index) {
    ASSERT_EQ(b.PixelFormat(), ie24RGB);
    testsupport::ExpectFrameRows(b, Reference(file, index), "frame " + std::to_string(index));
  }
  // The frame of ffmpeg's (0 .. N-1) that the bitmap shows, -1 for none:
  // Expected where it shows that one (a lossy encoder may code two frames
  // alike: x264's open groups of pictures here make frames 9 and 10 one
  // picture), else the first one it equals.
  int ShownFrame(TIEBitmap& b, const std::string& file, int N, int Expected) {
    if (b.PixelFormat() != ie24RGB) return -1;
    std::string rows;
    for (int32_t y = 0; y < b.Height(); ++y)
      rows.append(static_cast<const char*>(b.ScanLine(y)), static_cast<size_t>(b.Width()) * 3);
    if (Expected >= 0 && Expected < N && rows == Reference(file, Expected)) return Expected;
    for (int k = 0; k < N; ++k)
      if (rows == Reference(file, k)) return k;
    return -1;
  }
  // A stream whose frame size changes: Frames frames of 48 x 32, then as
  // many of 64 x 48 (H.264 in transport streams joined by ffmpeg's concat).
  std::string SizeChangingClip(int Frames) {
    Clips({{"small.ts", "48x32", "25", Frames, "-c:v libx264 -bf 2 -g 5 -pix_fmt yuv420p"},
           {"large.ts", "64x48", "25", Frames, "-c:v libx264 -bf 2 -g 5 -pix_fmt yuv420p"}});
    std::ofstream(Path("parts.txt")) << "file '" << Path("small.ts") << "'\nfile '" << Path("large.ts") << "'\n";
    const std::string clip = Path("both.ts");
    const std::string cmd = "ffmpeg -v error -y -f concat -safe 0 -i '" + Path("parts.txt") + "' -c copy '" + clip + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return clip;
  }
  // Every frame of the file (N frames, as ffmpeg decodes them) is sought in
  // a shuffled order, by number and (ByTime) by a time inside its span,
  // and shown with its position; steps go from frame to frame to the end,
  // and a run from the start ends on the last frame. Indexed: the length
  // is counted (without an index it is the container's estimate).
  void SeekEveryFrame(const std::string& file, int N, bool ByTime = false, bool Indexed = true) {
    SCOPED_TRACE(file);
    ASSERT_EQ(ReferenceCount(file), static_cast<size_t>(N));
    TIEDirectShow ds;
    ds.SetFileInput(file);
    ds.SetEnableSampleGrabber(true);
    ds.SetReferenceClock(rcNone);
    ds.Connect();
    ds.Pause();
    ds.SetTimeFormat(tfFrame);
    if (Indexed) {
      EXPECT_EQ(ds.Duration(), N);
    }
    TIEBitmap b;
    int wrong = 0;
    const auto check = [&](int frame, const char* how) {
      const bool got = ds.GetSample(&b);
      const int shown = got ? ShownFrame(b, file, N, frame) : -1;
      if ((shown != frame || ds.Position() != frame) && wrong++ < 3)
        ADD_FAILURE() << how << " " << frame << ": shows " << shown << ", position " << ds.Position();
    };
    // The last frame first, its group decoded from its key frame (an open
    // group's frames FFmpeg does not all give decoding from there), then
    // every frame.
    ds.SetPosition(N - 1);
    check(N - 1, "sought first");
    for (int frame : testsupport::ShuffledFrames(N)) {
      ds.SetPosition(frame);
      check(frame, "sought");
    }
    if (ByTime) {
      // 25 frames a second: a time a quarter frame into each frame's span.
      ds.SetTimeFormat(tfTime);
      EXPECT_EQ(ds.GetAverageTimePerFrame(), 400000);
      for (int frame : testsupport::ShuffledFrames(N)) {
        ds.SetPosition(frame * int64_t{400000} + 100000);
        ds.SetTimeFormat(tfFrame);
        check(frame, "sought by time");
        ds.SetTimeFormat(tfTime);
      }
      ds.SetTimeFormat(tfFrame);
    }
    ds.SetPosition(0);
    check(0, "sought");
    for (int frame = 1; frame < N; ++frame) {
      ASSERT_TRUE(ds.Step(1)) << frame;
      check(frame, "stepped to");
    }
    EXPECT_FALSE(ds.Step(1));
    ds.SetPosition(0);
    ds.Run();
    ASSERT_TRUE(ProcessUntil([&] { return ds.EndOfStream(); }));
    check(N - 1, "ran to");
    ds.Disconnect();
    EXPECT_EQ(wrong, 0);
  }
};

// H.264 with a pyramid of B-frames in AVI, as ffmpeg writes it: encoded
// (x264's pyramid, and a strict one of five B-frames), and at a time base
// of half a frame, as a copy of an MP4 is written (AVI's 50 frames a second
// with every other one left empty: 25 frames a second all the same).
std::vector<testsupport::TClipSpec> PyramidAviSpecs() {
  const int N = testsupport::kSeekClipFrames;
  return {{"h264pyramid.avi", "64x48", "25", N,
           "-c:v libx264 -x264-params bframes=5:b-pyramid=strict:keyint=15 -pix_fmt yuv420p"},
          {"h264half.avi", "64x48", "25", N, "-c:v libx264 -bf 3 -g 15 -pix_fmt yuv420p -enc_time_base 1:50"}};
}

}  // namespace

TEST_F(Playback, SeekingAndSteppingLandOnExactFrames) {
  // Inter-coded frames with B-frames: a frame is reached by decoding from a
  // key frame, in presentation order.
  const std::string clip = Clip("clip.mp4", "48x32", "25", 40, "-c:v mpeg4 -g 12 -bf 2 -q:v 4");
  TIEDirectShow ds;
  ds.SetFileInput(clip);
  ds.SetEnableSampleGrabber(true);
  ds.Connect();
  ds.Pause();
  TIEBitmap b;
  ds.SetTimeFormat(tfFrame);
  ASSERT_EQ(ds.TimeFormat(), tfFrame);
  EXPECT_EQ(ds.Duration(), 40);
  for (int frame : {17, 3, 39, 0, 25}) {
    ds.SetPosition(frame);
    EXPECT_EQ(ds.Position(), frame);
    ds.GetSample(&b);
    ExpectFrame(b, clip, frame);
  }
  // Frame steps from frame 25.
  ASSERT_TRUE(ds.Step(1));
  EXPECT_EQ(ds.Position(), 26);
  ds.GetSample(&b);
  ExpectFrame(b, clip, 26);
  ASSERT_TRUE(ds.Step(3));
  EXPECT_EQ(ds.Position(), 29);
  ds.GetSample(&b);
  ExpectFrame(b, clip, 29);
  EXPECT_EQ(ds.State(), gsPaused);
  // Time: 100-ns units; a time inside a frame's span shows that frame.
  ds.SetTimeFormat(tfTime);
  EXPECT_EQ(ds.Duration(), 40 * 400000);
  ds.SetPosition(7 * 400000 + 150000);
  EXPECT_EQ(ds.Position(), 7 * 400000);
  ds.GetSample(&b);
  ExpectFrame(b, clip, 7);
  // Fields count two per frame.
  ds.SetTimeFormat(tfField);
  EXPECT_EQ(ds.Position(), 14);
  ds.SetPosition(22);
  ds.GetSample(&b);
  ExpectFrame(b, clip, 11);
  // Bytes of the file; samples need an audio stream, and no format is not
  // one: both are refused and the format stays.
  ds.SetTimeFormat(tfByte);
  EXPECT_EQ(ds.TimeFormat(), tfByte);
  EXPECT_EQ(ds.Duration(), static_cast<int64_t>(std::filesystem::file_size(clip)));
  ds.SetTimeFormat(tfSample);
  EXPECT_EQ(ds.TimeFormat(), tfByte);
  ds.SetTimeFormat(tfNone);
  EXPECT_EQ(ds.TimeFormat(), tfByte);
  struct Conv {
    int64_t v;
    TIETimeFormat from, to;
    int64_t want;
  } conv[] = {{10, tfFrame, tfTime, 4000000}, {4000000, tfTime, tfFrame, 10}, {10, tfFrame, tfField, 20},
              {21, tfField, tfFrame, 10},     {5, tfFrame, tfSample, 0},
              // Beyond the range of the time: held at its end, never wrapped.
              {INT64_MAX / 4, tfFrame, tfTime, INT64_MAX}, {INT64_MIN / 4, tfField, tfTime, INT64_MIN},
              {INT64_MAX, tfTime, tfField, INT64_MAX / 200000}};
  for (const Conv& c : conv) EXPECT_EQ(ds.ConvertTimeFormat(c.v, c.from, c.to), c.want) << c.v;
  EXPECT_EQ(ds.GetAverageTimePerFrame(), 400000);
}

// Each codec in each container: every frame sought in a shuffled order is
// shown and its position reads back, also the frames of the last group of
// pictures; steps go from frame to frame to the end, and a run from the
// start ends on the last frame.
TEST_F(Playback, EveryFrameIsSoughtInEveryCodecAndContainer) {
  std::vector<testsupport::TClipSpec> specs = testsupport::SeekClipSpecs();
  for (const auto& c : PyramidAviSpecs()) specs.push_back(c);
  for (const auto& c : testsupport::OpenGopClipSpecs()) specs.push_back(c);
  for (const std::string& file : ClipsWithReferences(specs)) SeekEveryFrame(file, testsupport::kSeekClipFrames);
}

// A file of more frames than the index's budget is sought by time (here
// every file, the budget lowered to none): a landing whose first frame
// comes after the one asked for is tried again further back, never from
// the file's start for every frame, and every frame is found all the same
// where the container times its frames, and in AVI, whose frames carry no
// times: closed groups of pictures (H.264's and MJPEG's here, and MPEG-4's
// with B-frames, to which FFmpeg gives their decoding count as a time: they
// were shown a frame late and stepped to a frame too far), and the open
// ones of MPEG-2 and MPEG-4 with two B-frames and of DivX with one, whose
// key frame is shown after the B-frames that follow it in the file (they
// were shown two frames late, one for DivX's). MPEG-4 in a program stream
// holds B-frames of a dozen bytes in the packet of the key frame before
// them: a landing there took the key frame for a frame two later.
TEST_F(Playback, EveryFrameIsSoughtByTimeWhereAFileHasNoIndex) {
  std::vector<testsupport::TClipSpec> specs{{"mpeg4closed.avi", "64x48", "25", testsupport::kSeekClipFrames,
                                             "-c:v mpeg4 -bf 2 -g 12 -flags +cgop -sc_threshold 1000000000 -q:v 4"},
                                            {"divx.avi", "64x48", "25", testsupport::kSeekClipFrames,
                                             "-c:v mpeg4 -bf 1 -g 12 -q:v 3 -vtag DIVX"}};
  for (const auto& c : testsupport::SeekClipSpecs()) specs.push_back(c);
  for (const auto& c : PyramidAviSpecs()) specs.push_back(c);
  for (const auto& c : testsupport::OpenGopClipSpecs())
    if (c.Path != "h264og.avi") specs.push_back(c);
  const std::vector<std::string> files = ClipsWithReferences(specs);
  const testsupport::TIndexBudget none(0);
  for (const std::string& file : files) SeekEveryFrame(file, testsupport::kSeekClipFrames, true, false);
}

// The AVI of half-frame ticks plays at its 25 frames a second: a time
// finds the frame whose span holds it, through the index too.
TEST_F(Playback, AnAviOfHalfFrameTicksIsTimedByItsFrames) {
  std::vector<testsupport::TClipSpec> specs = PyramidAviSpecs();
  const std::string file = ClipsWithReferences({specs[1]})[0];
  SeekEveryFrame(file, testsupport::kSeekClipFrames, true);
}

// AVI stores frames in decoding order without presentation times: with
// B-frames (and open groups, whose first B-frames show before their key
// frame) every frame is still found by its place in display order, and a
// recording started at position 0 (sought while stopped, so that frame is
// shown before the graph runs) holds every frame, the first included.
TEST_F(Playback, AnAviWithBFramesIsSoughtAndRecordedInDisplayOrder) {
  const std::string clip = Clip("bframes.avi", "48x32", "25", 60, "-c:v mpeg4 -g 12 -bf 2 -q:v 4");
  {
    TIEDirectShow ds;
    ds.SetFileInput(clip);
    ds.SetEnableSampleGrabber(true);
    ds.Connect();
    ds.Pause();
    ds.SetTimeFormat(tfFrame);
    EXPECT_EQ(ds.Duration(), 60);
    TIEBitmap b;
    for (int frame : {12, 59, 0, 10, 11, 13, 38, 23, 24, 58, 1, 47}) {
      ds.SetPosition(frame);
      EXPECT_EQ(ds.Position(), frame);
      ds.GetSample(&b);
      ExpectFrame(b, clip, frame);
    }
    ASSERT_TRUE(ds.Step(1));
    EXPECT_EQ(ds.Position(), 48);
    ds.GetSample(&b);
    ExpectFrame(b, clip, 48);
    ds.SetTimeFormat(tfTime);
    ds.SetPosition(11 * 400000 + 200000);
    EXPECT_EQ(ds.Position(), 11 * 400000);
    ds.GetSample(&b);
    ExpectFrame(b, clip, 11);
  }
  const std::string out = Path("bframes.rec.avi");
  TIEDirectShow ds;
  ds.SetFileInput(clip);
  ds.SetFileOutput(out);
  ds.SetReferenceClock(rcNone);
  ds.Connect();
  ds.SetTimeFormat(tfFrame);
  ds.SetPosition(0);
  EXPECT_EQ(ds.Position(), 0);
  ds.Run();
  ASSERT_TRUE(ProcessUntil([&] { return ds.EndOfStream(); }));
  ds.Stop();
  ds.Disconnect();
  ASSERT_EQ(ReferenceCount(out), 60u);
  for (int frame = 0; frame < 60; ++frame) ASSERT_EQ(Reference(out, frame), Reference(clip, frame)) << frame;
}

// A stream whose frame size changes: the video's size is the size of the
// frame shown. The last frame of the first part leaves the decoder only once
// the first packet of the second (with its new size) went in, so the
// decoder's own size is already the next one while it is shown.
TEST_F(Playback, TheVideoSizeIsTheShownFramesWhereTheStreamChangesSize) {
  const std::string clip = SizeChangingClip(10);
  TIEDirectShow ds;
  ds.SetFileInput(clip);
  ds.SetEnableSampleGrabber(true);
  ds.Connect();
  ds.Pause();
  ds.SetTimeFormat(tfFrame);
  TIEBitmap b;
  for (const auto& [frame, width] : {std::pair{9, 48}, std::pair{10, 64}, std::pair{3, 48}}) {
    ds.SetPosition(frame);
    EXPECT_EQ(ds.Position(), frame);
    int32_t w = 0, h = 0;
    std::string format;
    ds.GetCurrentVideoFormat(w, h, format);
    EXPECT_EQ(w, width) << frame;
    ds.GetSample(&b);
    ASSERT_EQ(b.Width(), width) << frame;
    // (ffmpeg scales a stream's later frames to its first size: each part
    // is compared with its own file's frames.)
    ExpectFrame(b, Path(frame < 10 ? "small.ts" : "large.ts"), frame % 10);
  }
}

// A recording of a stream whose frame size changes (48 x 32, then 64 x 48)
// holds every frame, the later ones scaled to the first size, as ffmpeg
// decodes the stream (it scales a stream's later frames to its first size);
// it kept the first part only and answered success before.
TEST_F(Playback, ARecordingOfAStreamWhoseSizeChangesHoldsEveryFrameAtItsFirstSize) {
  const std::string clip = SizeChangingClip(20);
  const std::string out = Path("both.rec.avi");
  TIEDirectShow ds;
  ds.SetFileInput(clip);
  ds.SetFileOutput(out);
  ds.SetReferenceClock(rcNone);
  ds.Connect();
  ASSERT_TRUE(ds.Connected()) << ds.LastError();
  ds.Run();
  ASSERT_TRUE(ProcessUntil([&] { return ds.EndOfStream(); }));
  ds.Stop();
  int32_t code = 0;
  while (ds.GetEventCode(code)) EXPECT_NE(code, plat::kMediaEventErrorAbort) << ds.GraphError();
  ds.Disconnect();
  ASSERT_EQ(ReferenceCount(clip), 40u);
  ASSERT_EQ(ReferenceCount(out), 40u);
  EXPECT_EQ(Probe(out, "width,height"), "width=48\nheight=32\n");
  for (int frame = 0; frame < 40; ++frame) {
    const std::string& got = Reference(out, frame);
    const std::string& want = Reference(clip, frame);
    EXPECT_GE(testsupport::FramePsnr(got, want), frame < 20 ? 40 : 25) << frame;
  }
}

TEST_F(Playback, PlayingToTheEndAnnouncesTheEvent) {
  const std::string clip = Clip("short.avi", "32x24", "25", 6, "-c:v mjpeg");
  std::unique_ptr<TForm> form = std::make_unique<TForm>(nullptr);
  auto* view = new TRedarAzView(form.get());
  view->SetParent(form.get());
  view->SetBounds(0, 0, 100, 100);
  form->Show();
  TIEDirectShow ds;
  int events = 0, frames = 0;
  view->OnDShowEvent = [&](TObject*) { ++events; };
  view->OnDShowNewFrame = [&](TObject*) { ++frames; };
  ds.SetFileInput(clip);
  ds.SetEnableSampleGrabber(true);
  ds.SetNotifyWindow(view->Handle(), 8025, 8026);
  ds.Connect();
  EXPECT_FALSE(ds.EndOfStream());
  ds.SetRate(4.0);
  EXPECT_EQ(ds.Rate(), 4.0);
  ds.Run();
  ASSERT_TRUE(ProcessUntil([&] { return events > 0; }));
  int32_t code = 0;
  ASSERT_TRUE(ds.GetEventCode(code));
  EXPECT_EQ(code, 1);  // complete
  EXPECT_FALSE(ds.GetEventCode(code));
  EXPECT_TRUE(ds.EndOfStream());
  EXPECT_GE(frames, 1);
  ds.SetTimeFormat(tfFrame);
  EXPECT_EQ(ds.Position(), 5);
  // Seeking back starts again; a step reports its own event.
  ds.SetPosition(2);
  EXPECT_FALSE(ds.EndOfStream());
  ASSERT_TRUE(ds.Step(1));
  ASSERT_TRUE(ProcessUntil([&] { return ds.GetEventCode(code); }));
  EXPECT_EQ(code, 0x24);
  // The graph's description is written whole.
  ds.SaveGraph(Path("graph.txt"));
  const std::string text = testsupport::ReadAll(Path("graph.txt"));
  EXPECT_NE(text.find("FileFilter=" + clip), std::string::npos) << text;
  EXPECT_NE(text.find("SampleGrabber=BGR24"), std::string::npos) << text;
}

// Tiny files declaring huge frames are refused when the graph opens them,
// as the media reader refuses them, before FFmpeg allocates (and clears)
// such a frame: run-length coded 8-bit AVI frames whose data is only "end
// of bitmap" (16000 x 16000 and 8000 x 8000) and an H.264 stream of 51
// bytes declaring 8000 x 8000. Bounded by the heap they take, not timed:
// no more than the reader takes to refuse them (before, playback took
// 2.5 GB and 963 MB). Nothing is handed out as a frame.
TEST_F(Playback, TinyFilesDeclaringHugeFramesAreRefusedBeforeTheirFramesAreMade) {
  const auto rle = [](uint32_t side) {
    testsupport::TAviFormat format;
    format.Width = format.Height = side;
    format.BitCount = 8;
    format.Compression = 1;
    format.FrameData = std::string("\0\1", 2);
    return testsupport::MakeAvi(testsupport::TAviSpec{}, format);
  };
  const struct {
    const char* name;
    std::string bytes;
    const char* width;
  } refused[] = {{"rle16000.avi", rle(16000), "16000"},
                 {"rle8000.avi", rle(8000), "8000"},
                 {"declared.h264", testsupport::H264Declaring8000(), "8000"}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(c.bytes.size(), 400u);
    const std::string file = Path(c.name);
    { std::ofstream(file, std::ios::binary) << c.bytes; }
    // ffprobe sees the frames the file declares.
    const std::string declared =
        testsupport::Capture("ffprobe -v error -show_entries stream=width -of default=nw=1 '" + file + "'");
    EXPECT_NE(declared.find(std::string("width=") + c.width), std::string::npos) << declared;
    const int64_t reader = testsupport::PeakHeapDuring([&] {
      plat::TMediaReader r;
      EXPECT_FALSE(r.Open(file));
    });
    const int64_t peak = testsupport::PeakHeapDuring([&] {
      TIEDirectShow ds;
      ds.SetFileInput(file);
      ds.SetEnableSampleGrabber(true);
      ds.Connect();
      ds.Pause();
      ds.SetPosition(0);
      EXPECT_FALSE(ds.Step(1));
      TIEBitmap b(3, 3, ie8g);
      EXPECT_FALSE(ds.GetSample(&b));
      EXPECT_EQ(b.PixelFormat(), ie8g);
      EXPECT_EQ(b.Width(), 3);
      ds.Disconnect();
    });
    EXPECT_LE(peak, std::max<int64_t>(reader, 0) + (int64_t{16} << 20));
  }
}

// A file that cannot be played leaves the component disconnected, with the
// reason: one that is missing, one refused (frames larger than its bytes
// can make), one that is no video at all and one that holds only sound
// (before, each left it connected, of length 0, with no word of why). A
// playable file connects again and clears the reason.
TEST_F(Playback, AFileThatCannotBePlayedLeavesTheComponentDisconnectedWithTheReason) {
  {
    std::ofstream(Path("refused.avi"), std::ios::binary)
        << testsupport::MakeAvi(testsupport::TAviSpec{}, testsupport::BlankRunLengthFrames(16000));
  }
  { std::ofstream(Path("notes.mp4")) << "not a video at all\n"; }
  const std::string sound = Path("sound.mkv");
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i sine=duration=0.2 '" + sound + "'").c_str()), 0);
  const std::string good = Clip("good.mp4", "32x24", "25", 3, "-c:v mpeg4 -q:v 4");
  const struct {
    std::string file, why;
  } cases[] = {{Path("missing.mp4"), "No such file"},
               {Path("refused.avi"), "frame"},
               {Path("notes.mp4"), "notes.mp4"},
               {sound, "no video stream"}};
  TIEDirectShow ds;
  int32_t code = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ds.SetFileInput(c.file);
    ds.SetEnableSampleGrabber(true);
    ds.Connect();
    EXPECT_FALSE(ds.Connected());
    EXPECT_NE(ds.LastError().find(c.why), std::string::npos) << ds.LastError();
    EXPECT_FALSE(ds.GetEventCode(code));
    EXPECT_EQ(ds.Duration(), 0);
    EXPECT_EQ(ds.State(), gsStopped);
    TIEBitmap b(2, 2, ie8g);
    EXPECT_FALSE(ds.GetSample(&b));
    ds.SetFileInput(good);
    ds.Connect();
    EXPECT_TRUE(ds.Connected());
    EXPECT_EQ(ds.LastError(), "");
    ds.Disconnect();
  }
}

// A stream of two 16 x 16 pictures under one header, then a picture whose
// header declares 5680 x 3789 (a frame beyond what its kilobyte may make,
// which the decoder refuses): after playback met the refused frame, the
// first two frames are shown again when sought, through the index and by
// time. Before, the decoder kept what the refused picture's header told
// it, and the second picture, which has no header of its own, was lost.
// The good pictures are ones the decoder makes whole (a picture of zero
// bytes is concealed, and refused as damaged).
TEST_F(Playback, AfterARefusedFrameSeekingBackShowsAGoodFrame) {
  const std::string grows =
      testsupport::Mpeg4Declaring(16, 16, 2) + testsupport::Mpeg4Declaring(5680, 3789) + std::string(300, '\0');
  const std::string file = Path("grows.m4v");
  { std::ofstream(file, std::ios::binary) << grows; }
  const std::string good[] = {Reference(file, 0), Reference(file, 1)};
  EXPECT_NE(good[0], good[1]);
  for (const int64_t budget : {int64_t{1} << 18, int64_t{0}}) {
    SCOPED_TRACE(budget);
    const testsupport::TIndexBudget scope(budget);
    TIEDirectShow ds;
    ds.SetFileInput(file);
    ds.SetEnableSampleGrabber(true);
    ds.Connect();
    ASSERT_TRUE(ds.Connected()) << ds.LastError();
    ds.Pause();
    ds.SetTimeFormat(tfFrame);
    for (const int64_t at : {1, 0}) {
      SCOPED_TRACE(at);
      ds.SetPosition(2);
      ds.SetPosition(at);
      TIEBitmap b;
      ASSERT_TRUE(ds.GetSample(&b)) << ds.GraphError();
      EXPECT_EQ(ds.Position(), at);
      testsupport::ExpectFrameRows(b, good[at], "frame " + std::to_string(at));
    }
    ds.Disconnect();
  }
}

// Nothing decoded, nothing handed out: GetSample answers false and leaves
// the bitmap as it was (it made one of the size the stream declares, blank)
// until the first frame is shown.
TEST_F(Playback, GetSampleHandsOutNoFrameBeforeOneIsShown) {
  const std::string clip = Clip("first.mp4", "48x32", "25", 10, "-c:v mpeg4 -q:v 4");
  for (const bool renderer : {false, true}) {
    SCOPED_TRACE(renderer ? "renderer" : "grabber");
    TIEDirectShow ds;
    ds.SetFileInput(clip);
    ds.SetEnableSampleGrabber(!renderer);
    ds.SetRenderVideo(renderer);
    ds.Connect();  // stopped: no frame is decoded
    TIEBitmap b(5, 4, ie8g);
    EXPECT_FALSE(ds.GetSample(&b));
    EXPECT_EQ(b.PixelFormat(), ie8g);
    EXPECT_EQ(b.Width(), 5);
    ds.BufferToTIEBitmap(nullptr, 0, &b);
    EXPECT_EQ(b.PixelFormat(), ie8g);
    ds.Pause();  // the paused graph shows its first frame
    ASSERT_TRUE(ProcessUntil([&] { return ds.GetSample(&b); }));
    ExpectFrame(b, clip, 0);
  }
}

// A seek that shows no frame (the file was emptied after it was opened)
// answers with the error event, and the frame shown before is not handed
// out as if it were the one there: through the index and sought by time.
TEST_F(Playback, ASeekThatFindsNoFrameIsReportedAndHandsOutNoOldFrame) {
  const std::string clip = Clip("gone.ts", "320x240", "25", 60, "-c:v mpeg2video -g 12 -bf 2 -q:v 2");
  for (const int64_t budget : {int64_t{1} << 18, int64_t{0}}) {
    SCOPED_TRACE(budget);
    const std::string copy = Path("gone-copy.ts");
    std::filesystem::copy_file(clip, copy, std::filesystem::copy_options::overwrite_existing);
    const testsupport::TIndexBudget scope(budget);
    TIEDirectShow ds;
    ds.SetFileInput(copy);
    ds.SetEnableSampleGrabber(true);
    ds.Connect();
    ds.Pause();
    ds.SetTimeFormat(tfFrame);
    ds.SetPosition(6);
    TIEBitmap b;
    ASSERT_TRUE(ds.GetSample(&b));
    ExpectFrame(b, clip, 6);
    int32_t code = 0;
    while (ds.GetEventCode(code)) {}
    std::filesystem::resize_file(copy, 0);
    ds.SetPosition(50);
    EXPECT_TRUE(ds.GetEventCode(code));
    EXPECT_EQ(code, plat::kMediaEventErrorAbort);
    TIEBitmap after(2, 2, ie8g);
    EXPECT_FALSE(ds.GetSample(&after));
    EXPECT_EQ(after.PixelFormat(), ie8g);
    ds.Disconnect();
  }
}

namespace {

// The heap FFmpeg itself takes to decode every frame of File: the
// container's and the decoder's own (its reference frames and those it
// holds back to put them in order).
int64_t DecodingAlonePeak(const std::string& File) {
  const plat::TFfmpegApi& av = plat::Av();
  return testsupport::PeakHeapDuring([&] {
    AVFormatContext* fmt = nullptr;
    ASSERT_GE(av.avformat_open_input(&fmt, File.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(av.avformat_find_stream_info(fmt, nullptr), 0);
    const int stream = av.av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    ASSERT_GE(stream, 0);
    const AVCodec* codec = av.avcodec_find_decoder(fmt->streams[stream]->codecpar->codec_id);
    AVCodecContext* dec = av.avcodec_alloc_context3(codec);
    av.avcodec_parameters_to_context(dec, fmt->streams[stream]->codecpar);
    dec->thread_count = 1;
    ASSERT_GE(av.avcodec_open2(dec, codec, nullptr), 0);
    AVPacket* pkt = av.av_packet_alloc();
    AVFrame* frame = av.av_frame_alloc();
    bool more = true;
    while (more) {
      more = av.av_read_frame(fmt, pkt) >= 0;
      if (!more || pkt->stream_index == stream) av.avcodec_send_packet(dec, more ? pkt : nullptr);
      av.av_packet_unref(pkt);
      while (av.avcodec_receive_frame(dec, frame) == 0) av.av_frame_unref(frame);
    }
    av.av_frame_free(&frame);
    av.av_packet_free(&pkt);
    av.avcodec_free_context(&dec);
    av.avformat_close_input(&fmt);
  });
}

}  // namespace

// What the graph keeps while it plays a 1920 x 1080 file (seeks, steps,
// frames grabbed, a run to the end) stays within its budget: besides what
// decoding the file alone takes, one decoded frame ahead, the kept frame's
// rows, the rows a frame is converted into, and the bitmap the frames are
// grabbed into. Before, it also kept the frame shown for a recording it
// could not start, and grabbing copied the rows twice.
TEST_F(Playback, PlayingAnHdFileKeepsWithinItsBudget) {
  const std::string clip = Clip("hd.mp4", "1920x1080", "25", 30, "-c:v libx264 -g 10 -pix_fmt yuv420p");
  const int64_t decoding = DecodingAlonePeak(clip);
  const int64_t graph = testsupport::PeakHeapDuring([&] {
    TIEDirectShow ds;
    ds.SetFileInput(clip);
    ds.SetEnableSampleGrabber(true);
    ds.SetReferenceClock(rcNone);
    ds.Connect();
    ds.Pause();
    ds.SetTimeFormat(tfFrame);
    TIEBitmap b;
    for (int frame : {17, 3, 29, 0, 11, 25, 6}) {
      ds.SetPosition(frame);
      EXPECT_TRUE(ds.GetSample(&b)) << frame;
    }
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(ds.Step(1));
      EXPECT_TRUE(ds.GetSample(&b));
    }
    ds.SetPosition(0);
    ds.Run();
    EXPECT_TRUE(ProcessUntil([&] { return ds.EndOfStream(); }));
    EXPECT_TRUE(ds.GetSample(&b));
    ds.Disconnect();
  });
  if (decoding < 0 || graph < 0) GTEST_SKIP() << "this build cannot measure the heap";
  const int64_t decoded = 1920 * 1080 * 3 / 2, rows = 1920 * 3 * 1080;
  EXPECT_LE(graph, decoding + decoded + 3 * rows + (int64_t{2} << 20)) << decoding;
}

// The index takes less than 200 bytes a frame, and a file of more frames
// than its budget keeps none: opening one costs at most the budget's
// frames.
TEST_F(Playback, TheIndexKeepsWithinItsBudget) {
  const std::string shortClip = Clip("short.avi", "16x16", "25", 2000, "-c:v mjpeg -q:v 31");
  const std::string longClip = Clip("long.avi", "16x16", "25", 22000, "-c:v mjpeg -q:v 31");
  const auto opening = [](const std::string& File) {
    return testsupport::PeakHeapDuring([&] {
      TIEDirectShow ds;
      ds.SetFileInput(File);
      ds.SetEnableSampleGrabber(true);
      ds.Connect();
      ds.SetTimeFormat(tfFrame);
      EXPECT_GT(ds.Duration(), 1900);
      ds.Disconnect();
    });
  };
  const int64_t small = opening(shortClip), large = opening(longClip);
  if (small < 0 || large < 0) GTEST_SKIP() << "this build cannot measure the heap";
  EXPECT_LE(large - small, 20000 * 200);
  const testsupport::TIndexBudget budget(10000);
  const int64_t budgeted = opening(longClip);
  EXPECT_LE(budgeted, small + 10000 * 200);
  EXPECT_LT(budgeted, large);
}

// --- DVD ------------------------------------------------------------------------------

namespace {

void Put16(std::vector<uint8_t>& d, size_t p, uint32_t v) {
  d[p] = static_cast<uint8_t>(v >> 8);
  d[p + 1] = static_cast<uint8_t>(v);
}
void Put32(std::vector<uint8_t>& d, size_t p, uint32_t v) {
  Put16(d, p, v >> 16);
  Put16(d, p + 2, v & 0xFFFF);
}

// A video manager of two titles (3 and 1 chapters) in title set 1, on
// volume 1 of 1, side 1.
std::vector<uint8_t> Manager() {
  std::vector<uint8_t> d(2 * 2048, 0);
  std::memcpy(d.data(), "DVDVIDEO-VMG", 12);
  Put16(d, 0x26, 1);
  Put16(d, 0x28, 1);
  d[0x2A] = 1;
  Put16(d, 0x3E, 1);
  Put32(d, 0xC4, 1);  // title table in sector 1
  const size_t t = 2048;
  Put16(d, t, 2);
  for (int i = 0; i < 2; ++i) {
    const size_t e = t + 8 + static_cast<size_t>(i) * 12;
    Put16(d, e + 2, i == 0 ? 3 : 1);  // chapters
    d[e + 6] = 1;                     // title set
    d[e + 7] = static_cast<uint8_t>(i + 1);
  }
  return d;
}

// Title set 1: title 1's chapters start at cells 1, 2 and 4 of a program
// chain of four cells of 0.4 s each (25 frames a second) and 1.6 s in all,
// which share Sectors sectors of the title set's video.
std::vector<uint8_t> TitleSet(uint32_t Sectors = 4) {
  std::vector<uint8_t> d(3 * 2048, 0);
  std::memcpy(d.data(), "DVDVIDEO-VTS", 12);
  Put32(d, 0xC8, 1);  // chapter table in sector 1
  Put32(d, 0xCC, 2);  // program chains in sector 2
  const size_t ptt = 2048;
  Put16(d, ptt, 2);
  Put32(d, ptt + 8, 16);  // title 1's list
  Put32(d, ptt + 12, 28);
  for (int c = 0; c < 3; ++c) {
    Put16(d, ptt + 16 + static_cast<size_t>(c) * 4, 1);
    Put16(d, ptt + 18 + static_cast<size_t>(c) * 4, static_cast<uint32_t>(c + 1));
  }
  Put16(d, ptt + 28, 1);
  Put16(d, ptt + 30, 1);
  const size_t pgci = 2 * 2048;
  Put16(d, pgci, 1);
  Put32(d, pgci + 12, 16);  // the chain's offset
  const size_t pgc = pgci + 16;
  d[pgc + 2] = 3;  // programs
  d[pgc + 3] = 4;  // cells
  d[pgc + 4] = 0x00;
  d[pgc + 5] = 0x00;
  d[pgc + 6] = 0x01;
  d[pgc + 7] = 0x40 | 0x15;  // 1 s 15 frames at 25 fps
  Put16(d, pgc + 0xE6, 0xF0);
  Put16(d, pgc + 0xE8, 0x100);
  d[pgc + 0xF0] = 1;
  d[pgc + 0xF1] = 2;
  d[pgc + 0xF2] = 4;
  for (uint32_t k = 0; k < 4; ++k) {
    const size_t cell = pgc + 0x100 + k * 24;
    d[cell + 7] = 0x40 | 0x10;  // 10 frames
    Put32(d, cell + 8, Sectors * k / 4);
    Put32(d, cell + 0x14, Sectors * (k + 1) / 4 - 1);
  }
  return d;
}

void Write(const std::filesystem::path& p, const std::vector<uint8_t>& d) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(d.data()), static_cast<std::streamsize>(d.size()));
}

}  // namespace

TEST(DvdTables, ManagerAndTitleSetAreReadWithChecks) {
  TIEDvdInfo info;
  const std::vector<uint8_t> vmg = Manager();
  ASSERT_TRUE(info.ParseManager(vmg.data(), vmg.size()));
  EXPECT_EQ(info.NumberOfTitles(), 2);
  EXPECT_EQ(info.NumberOfChapters(1), 3);
  EXPECT_EQ(info.NumberOfChapters(3), 0);
  EXPECT_FALSE(info.HasFirstPlay());
  const std::vector<uint8_t> vts = TitleSet();
  info.ParseTitleSet(1, vts.data(), vts.size());
  EXPECT_EQ(info.ChapterStart(1, 1), 0);
  EXPECT_EQ(info.ChapterStart(1, 2), 4000000);
  EXPECT_EQ(info.ChapterStart(1, 3), 12000000);
  EXPECT_EQ(info.ChapterStart(1, 4), -1);
  EXPECT_EQ(info.ChapterAt(1, 5000000), 2);
  EXPECT_EQ(info.TitleLength(1), 16000000);
  // The cells follow one another: one run of sectors.
  ASSERT_EQ(info.TitleSectors(1).size(), 1u);
  EXPECT_EQ(info.TitleSectors(1)[0], (std::pair<int64_t, int64_t>{0, 3}));
  EXPECT_EQ(info.TitleSectors(2), info.TitleSectors(1));  // chapter 1 of the same chain
  EXPECT_TRUE(info.TitleSectors(3).empty());
  // Cut short anywhere, the tables give what fits and nothing else.
  for (size_t n : {size_t{0}, size_t{12}, size_t{0x100}, size_t{2048 + 10}, size_t{2048 + 20}}) {
    TIEDvdInfo cut;
    const bool ok = cut.ParseManager(vmg.data(), std::min(n, vmg.size()));
    EXPECT_EQ(ok, n >= 0x100) << n;
    EXPECT_LE(cut.NumberOfTitles(), n >= 2048 + 20 ? 1 : 0) << n;
  }
  for (size_t n : {size_t{0x100}, size_t{2048 + 20}, size_t{2 * 2048 + 40}, size_t{2 * 2048 + 0x110}}) {
    TIEDvdInfo part;
    ASSERT_TRUE(part.ParseManager(vmg.data(), vmg.size()));
    part.ParseTitleSet(1, vts.data(), n);
    EXPECT_LE(part.ChapterStart(1, 3), 12000000) << n;
  }
}

TEST_F(Playback, ADvdFolderPlaysItsTitleWithTheDiscsTables) {
  const std::filesystem::path disc = dir.Path() / "disc";
  const std::filesystem::path ts = disc / "VIDEO_TS";
  std::filesystem::create_directories(ts);
  Write(ts / "VIDEO_TS.IFO", Manager());
  testsupport::MakeClip((ts / "VTS_01_1.VOB").string(), "64x48", "25", 40, "-c:v mpeg2video -f vob");
  // The cells cover the whole video file.
  const auto sectors = static_cast<uint32_t>(std::filesystem::file_size(ts / "VTS_01_1.VOB") / 2048);
  Write(ts / "vts_01_0.ifo", TitleSet(sectors));  // names are found in any case
  TIEDirectShow ds;
  EXPECT_EQ(ds.DVDGetProperty("time", ""), "");
  ds.SetDVDInputPath(disc.string());
  ds.Connect();
  EXPECT_TRUE(ds.RenderVideo());
  EXPECT_EQ(ds.DVDGetProperty("numoftitles", ""), "2");
  EXPECT_EQ(ds.DVDGetProperty("NUMOFCHAPTERS", "1"), "3");
  EXPECT_EQ(ds.DVDGetProperty("NUMOFCHAPTERS", "x"), "3");  // not a number: title 1
  EXPECT_EQ(ds.DVDGetProperty("NUMOFCHAPTERS", ""), "Invalid Property");
  EXPECT_EQ(ds.DVDGetProperty("Volume", ""), "1");
  EXPECT_EQ(ds.DVDGetProperty("numofvolumes", ""), "1");
  EXPECT_EQ(ds.DVDGetProperty("SIDE", ""), "1");
  EXPECT_EQ(ds.DVDGetProperty("DISCID", "").size(), 16u);
  EXPECT_EQ(ds.DVDGetProperty("TITLE", ""), "1");
  EXPECT_EQ(ds.DVDGetProperty("TOTALTITLETIME", ""), "00:00:01:15");
  EXPECT_EQ(ds.DVDGetProperty("angle", ""), "Invalid Property");
  // Chapter 2 starts 0.4 s (ten frames) in.
  // (Playing starts there; a frame may pass before the pause.)
  ds.DVDPlayAt(1, 2);
  ds.Pause();
  std::string t = ds.DVDGetProperty("time", "");
  EXPECT_TRUE(t == "00:00:00:10" || t == "00:00:00:11") << t;
  EXPECT_EQ(ds.DVDGetProperty("CHAPTER", ""), "2");
  ds.DVDPlayAt(1, 0, 0, 1, 5);
  ds.Pause();
  t = ds.DVDGetProperty("time", "");
  EXPECT_TRUE(t == "00:00:01:05" || t == "00:00:01:06") << t;
  EXPECT_EQ(ds.DVDGetProperty("CHAPTER", ""), "3");
  // Each part of a time code is a byte: 256 hours is hour 0 (and the largest
  // numbers no longer overflow the time).
  ds.DVDPlayAt(1, 256, 0, 1, 0);
  ds.Pause();
  t = ds.DVDGetProperty("time", "");
  EXPECT_TRUE(t == "00:00:01:00" || t == "00:00:01:01") << t;
  ds.DVDPlayAt(1, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX);
  // A manager without a first-play chain is not given to the navigator
  // (libdvdnav trusts the disc's tables): menus and buttons do nothing.
  ds.DVDShowMenu(iedmROOT);
  ds.DVDActivateButton();
  ds.DVDSelectAt(1, 1);
  ds.Disconnect();
  EXPECT_EQ(ds.DVDGetProperty("time", ""), "");
}

// MPEG-2 in program streams of small packets, each picture in packets of
// its own, every packet timed and one packet without its times: every
// frame is shown where it is sought, stepped or run to, its position its
// number (frames were shown empty, or at another position, where decoding
// from a frame's own key frame did not give it).
TEST_F(Playback, ProgramStreamsOfSmallPacketsShowEveryFrame) {
  for (const bool untimed : {false, true}) {
    const std::string file = Path(untimed ? "untimed.mpg" : "timed.mpg");
    ASSERT_TRUE(testsupport::MakeSmallPacketProgramStream(file, testsupport::kSeekClipFrames, untimed));
    SeekEveryFrame(file, testsupport::kSeekClipFrames);
  }
}
