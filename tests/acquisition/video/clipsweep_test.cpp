// Small clips ffmpeg makes, over colour matrix (BT.601, BT.709, BT.2020),
// range (limited, full), depth (8 and 10 bits), rotation (a phone's quarter
// turns) and container, through every way a video is shown: the media
// reader (frames sought in a shuffled order, then read one after another),
// the grid's page list of the file, and playback by frame (through the
// index), by time (a file beyond the index's budget) and by stepping. Each
// frame is judged by ffmpeg's own decode of the clip: 40 dB or better.
// (The reader's frames after the first of a full-range stream came out with
// BT.601's matrix where the allocator gave swscale's new context the
// address of the one it replaced, as a release build's does; the
// checking build's quarantine of freed memory hides that.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/acquisition/directshow.h"
#include "imaging/views/imagegrid.h"
#include "platform/media/media.h"
#include "tests/support/ffmpegclips.h"
#include "tests/support/seekclips.h"

using namespace ie;

namespace {

constexpr int kSweepFrames = 12;
constexpr double kSweepDb = 40;

// The peak signal-to-noise ratio of Rows (Width x Height 3-byte pixels, row
// Y at Row(Y)) against Ref, in dB (99 for equal pixels, 0 for another size).
template <class TRow>
double SweepPsnr(int32_t Width, int32_t Height, TRow&& Row, const std::string& Ref) {
  const size_t row = static_cast<size_t>(Width) * 3;
  if (Width <= 0 || Height <= 0 || Ref.size() != row * static_cast<size_t>(Height)) return 0;
  double squares = 0;
  for (int32_t y = 0; y < Height; ++y) {
    const uint8_t* p = Row(y);
    for (size_t i = 0; i < row; ++i) {
      const double d = static_cast<double>(p[i]) - static_cast<uint8_t>(Ref[static_cast<size_t>(y) * row + i]);
      squares += d * d;
    }
  }
  if (squares == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * static_cast<double>(Ref.size()) / squares);
}

double BitmapPsnr(TIEBitmap& B, const std::string& Ref) {
  if (B.PixelFormat() != ie24RGB) return 0;
  return SweepPsnr(B.Width(), B.Height(), [&](int32_t Y) { return static_cast<const uint8_t*>(B.ScanLine(Y)); }, Ref);
}

class ClipSweep : public testsupport::TVideoFixture<> {
 protected:
  ClipSweep() : TVideoFixture("bgr") {}

  // Counts a frame shown (or not) where frame Want belongs; the first few
  // wrong ones are named.
  void Judge(const std::string& How, int Want, bool Shown, double Db, int64_t Position = -1) {
    if (Shown && Db >= kSweepDb && (Position < 0 || Position == Want)) return;
    if (++fWrong <= 4)
      ADD_FAILURE() << How << " frame " << Want << ": " << (Shown ? "" : "nothing shown, ") << Db << " dB"
                    << (Position >= 0 ? ", position " + std::to_string(Position) : std::string());
  }

  void Reader(const std::string& File, int32_t W, int32_t H) {
    plat::TMediaReader reader;
    ASSERT_TRUE(reader.Open(File)) << reader.LastError();
    EXPECT_EQ(reader.Info().Width, W);
    EXPECT_EQ(reader.Info().Height, H);
    EXPECT_EQ(reader.Info().FrameCount, kSweepFrames);
    std::vector<int> order = testsupport::ShuffledFrames(kSweepFrames);
    for (int i = 0; i < kSweepFrames; ++i) order.push_back(i);
    for (int i : order) {
      plat::TMediaFrame f;
      const bool got = reader.ReadFrame(i, f) && f.BytesPerPixel == 3;
      const double db = got ? SweepPsnr(f.Width, f.Height,
                                        [&](int32_t Y) { return f.Pixels.data() + static_cast<size_t>(Y) * f.Width * 3; },
                                        Reference(File, i))
                            : 0;
      Judge("the reader's", i, got, db);
    }
  }

  void Grid(const std::string& File) {
    TRedarAzMView grid(nullptr);
    grid.LoadFromFileOnDemand(File);
    ASSERT_EQ(grid.ImageCount(), kSweepFrames);
    for (int i : testsupport::ShuffledFrames(kSweepFrames)) {
      TIEBitmap* b = grid.GetTIEBitmap(i);
      Judge("the grid's", i, b != nullptr, b ? BitmapPsnr(*b, Reference(File, i)) : 0);
      grid.ReleaseBitmap(i, false);
    }
  }

  // Every frame sought in a shuffled order, by its number (ByTime: by a
  // time a quarter into its span, the file sought by time), then stepped
  // to from the first.
  void Playback(const std::string& File, bool ByTime) {
    const testsupport::TIndexBudget budget(ByTime ? 0 : int64_t{1} << 18);
    const std::string how = ByTime ? "playback by time:" : "playback by frame:";
    TIEDirectShow ds;
    ds.SetFileInput(File);
    ds.SetEnableSampleGrabber(true);
    ds.SetReferenceClock(rcNone);
    ds.Connect();
    ASSERT_TRUE(ds.Connected()) << ds.LastError();
    ds.Pause();
    ds.SetTimeFormat(tfFrame);
    TIEBitmap b;
    const auto check = [&](const std::string& What, int Frame) {
      const bool got = ds.GetSample(&b);
      Judge(how + What, Frame, got, got ? BitmapPsnr(b, Reference(File, Frame)) : 0, ds.Position());
    };
    for (int frame : testsupport::ShuffledFrames(kSweepFrames)) {
      if (ByTime) {
        ds.SetTimeFormat(tfTime);
        ds.SetPosition(frame * int64_t{400000} + 100000);
        ds.SetTimeFormat(tfFrame);
      } else {
        ds.SetPosition(frame);
      }
      check(" sought", frame);
    }
    ds.SetPosition(0);
    for (int frame = 1; frame < kSweepFrames; ++frame) {
      EXPECT_TRUE(ds.Step(1)) << how << " step to " << frame;
      check(" stepped to", frame);
    }
    ds.Disconnect();
  }

  int fWrong = 0;
};

TEST_F(ClipSweep, EveryClipShowsFfmpegsFramesEveryWay) {
  const std::string gop = " -bf 2 -g 6";
  const std::string x264 = "-c:v libx264" + gop;
  const std::string x265 = "-c:v libx265 -x265-params log-level=error:bframes=2:keyint=6";
  const std::string bt709 = " -colorspace bt709 -color_primaries bt709 -color_trc bt709";
  const std::string bt2020 = " -colorspace bt2020nc -color_primaries bt2020";
  struct TSweepClip {
    testsupport::TClipSpec Spec;
    std::string TurnedFrom;  // a clip of this table, remuxed turned by Spec.CodecArgs' angle
  };
  const std::vector<TSweepClip> table = {
      // BT.601, limited, 8 bits: H.264 in MP4, MPEG-4 in AVI (closed groups
      // of pictures), MPEG-2 in a program stream.
      {{"bt601.mp4", "", "", 0, x264 + " -pix_fmt yuv420p -colorspace smpte170m -color_range tv"}, ""},
      {{"bt601.avi", "", "", 0, "-c:v mpeg4" + gop + " -flags +cgop -sc_threshold 1000000000 -q:v 3"}, ""},
      {{"bt601.mpg", "", "", 0, "-c:v mpeg2video" + gop + " -q:v 3"}, ""},
      // BT.709: limited in Matroska, full range in a transport stream (the
      // decoder's JPEG-range format) and in WebM (VP9), 10 bits in MP4.
      {{"bt709.mkv", "", "", 0, x264 + " -pix_fmt yuv420p" + bt709}, ""},
      {{"full709.ts", "", "", 0, x264 + " -x264-params fullrange=on -pix_fmt yuv420p" + bt709}, ""},
      {{"full709.webm", "", "", 0, "-c:v libvpx-vp9 -pix_fmt yuv420p -color_range pc" + bt709}, ""},
      {{"deep709.mp4", "", "", 0, x264 + " -pix_fmt yuv420p10le" + bt709}, ""},
      // BT.2020, 10 bits (HEVC): limited in Matroska, full range in MP4.
      {{"hevc2020.mkv", "", "", 0, x265 + " -pix_fmt yuv420p10le -color_trc smpte2084" + bt2020}, ""},
      {{"full2020.mp4", "", "", 0, x265 + " -pix_fmt yuv420p10le -color_range pc -color_trc arib-std-b67" + bt2020},
       ""},
      // A phone's video turned a quarter either way (64 x 48 shown 48 x 64).
      {{"turned90.mp4", "", "", 0, "90"}, "bt709.mkv"},
      {{"turned270.mp4", "", "", 0, "270"}, "full709.ts"},
  };
  std::vector<testsupport::TClipSpec> made;
  for (const TSweepClip& c : table)
    if (c.TurnedFrom.empty()) made.push_back({c.Spec.Path, "64x48", "25", kSweepFrames, c.Spec.CodecArgs});
  Clips(made);
  std::vector<std::string> files;
  for (const TSweepClip& c : table) {
    files.push_back(Path(c.Spec.Path));
    if (c.TurnedFrom.empty()) continue;
    const std::string cmd = "ffmpeg -v error -y -i '" + Path(c.TurnedFrom) + "' -c copy -metadata:s:v:0 rotate=" +
                            c.Spec.CodecArgs + " '" + files.back() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  References(files);
  for (const TSweepClip& c : table) {
    SCOPED_TRACE(c.Spec.Path);
    const std::string file = Path(c.Spec.Path);
    ASSERT_EQ(ReferenceCount(file), static_cast<size_t>(kSweepFrames));
    const bool turned = !c.TurnedFrom.empty();
    fWrong = 0;
    Reader(file, turned ? 48 : 64, turned ? 64 : 48);
    Grid(file);
    Playback(file, false);
    Playback(file, true);
    EXPECT_EQ(fWrong, 0);
  }
}

}  // namespace
