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
#include "platform/windowing/forms.h"
#include "tests/support/ffmpegclips.h"
#include "tests/support/guiloop.h"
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
  // The frame of ffmpeg's (0 .. N-1) that the bitmap shows, -1 for none.
  int ShownFrame(TIEBitmap& b, const std::string& file, int N) {
    if (b.PixelFormat() != ie24RGB) return -1;
    std::string rows;
    for (int32_t y = 0; y < b.Height(); ++y)
      rows.append(static_cast<const char*>(b.ScanLine(y)), static_cast<size_t>(b.Width()) * 3);
    for (int k = 0; k < N; ++k)
      if (rows == Reference(file, k)) return k;
    return -1;
  }
};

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
  const std::vector<std::string> files = ClipsWithReferences(testsupport::SeekClipSpecs());
  const int N = testsupport::kSeekClipFrames;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    ASSERT_EQ(ReferenceCount(file), static_cast<size_t>(N));
    TIEDirectShow ds;
    ds.SetFileInput(file);
    ds.SetEnableSampleGrabber(true);
    ds.SetReferenceClock(rcNone);
    ds.Connect();
    ds.Pause();
    ds.SetTimeFormat(tfFrame);
    EXPECT_EQ(ds.Duration(), N);
    TIEBitmap b;
    int wrong = 0;
    const auto check = [&](int frame, const char* how) {
      ds.GetSample(&b);
      const int shown = ShownFrame(b, file, N);
      if ((shown != frame || ds.Position() != frame) && wrong++ < 3)
        ADD_FAILURE() << how << " " << frame << ": shows " << shown << ", position " << ds.Position();
    };
    for (int frame : testsupport::ShuffledFrames(N)) {
      ds.SetPosition(frame);
      check(frame, "sought");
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
  Clips({{"small.ts", "48x32", "25", 10, "-c:v libx264 -bf 2 -g 5 -pix_fmt yuv420p"},
         {"large.ts", "64x48", "25", 10, "-c:v libx264 -bf 2 -g 5 -pix_fmt yuv420p"}});
  std::ofstream(Path("parts.txt")) << "file '" << Path("small.ts") << "'\nfile '" << Path("large.ts") << "'\n";
  const std::string clip = Path("both.ts");
  const std::string cmd = "ffmpeg -v error -y -f concat -safe 0 -i '" + Path("parts.txt") + "' -c copy '" + clip + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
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
