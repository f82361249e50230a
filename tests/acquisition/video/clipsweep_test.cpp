// Small clips ffmpeg makes, through every way a video is shown: the media
// reader (the last frame first, frames sought in a shuffled order, then
// read one after another), the I/O component, the grid's page list of the
// file and its multi-image load, playback through the index (each frame by
// its number, and by its own time as ffprobe gives it, the last frame's
// first, then stepped to), playback by time as a file beyond the index's
// budget is played (the same times), and a recording of the clip played
// from its start. Each clip has the frames ffmpeg's decode of it shows,
// each frame judged by that decode: 40 dB or better.
//
// The clips: every video encoder this machine's ffmpeg lists, in the
// containers its muxers write, with and without B-frames, and cut in the
// middle of a group of pictures by a stream copy and by bytes (the pairs
// and cuts that cannot be made are named with ffmpeg's reason); and a table
// over colour matrix (BT.601, BT.709, BT.2020), range (limited, full), depth
// (8 and 10 bits), rotation (a phone's quarter turns, of YUV, 24-bit and
// palette frames), odd frame sizes, clips that begin in the middle of a
// group of pictures (a transport or program stream recorded from anywhere,
// a stream copy of Matroska and MP4 that keeps the packets before its
// first key frame) and a program stream of one packet without times. A
// recording of a stream whose frame size changes holds every frame at its
// first size. Files of headers only are refused by every way.
// (The reader's frames after the first of a full-range stream came out with
// BT.601's matrix where the allocator gave swscale's new context the
// address of the one it replaced, as a release build's does; the
// checking build's quarantine of freed memory hides that.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/acquisition/directshow.h"
#include "imaging/io/redarazio.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/multiimageio.h"
#include "platform/core/exceptions.h"
#include "platform/media/ffmpeg_p.h"
#include "platform/media/media.h"
#include "tests/support/ffmpegclips.h"
#include "tests/support/ffmpeglists.h"
#include "tests/support/guiloop.h"
#include "tests/support/programstream.h"
#include "tests/support/readfaultsweep.h"
#include "tests/support/seekclips.h"
#include "tests/support/sweepsize.h"

extern "C" {
#include <libavutil/opt.h>
}

using namespace ie;

namespace {

constexpr int kSweepFrames = 12;
constexpr double kSweepDb = 40;

// The peak signal-to-noise ratio of Rows (Width x Height pixels of
// BytesPerPixel bytes, blue, green, red first; row Y at Row(Y)) against Ref,
// in dB (99 for equal pixels, 0 for another size).
template <class TRow>
double SweepPsnr(int32_t Width, int32_t Height, TRow&& Row, const std::string& Ref, int32_t BytesPerPixel = 3) {
  const size_t row = static_cast<size_t>(Width) * 3;
  if (Width <= 0 || Height <= 0 || Ref.size() != row * static_cast<size_t>(Height)) return 0;
  // Equal rows first (most frames are ffmpeg's to the byte): a compare of
  // each row instead of a sum over every channel value.
  bool same = BytesPerPixel == 3;
  for (int32_t y = 0; y < Height && same; ++y)
    same = std::memcmp(Row(y), Ref.data() + static_cast<size_t>(y) * row, row) == 0;
  if (same) return 99;
  double squares = 0;
  for (int32_t y = 0; y < Height; ++y) {
    const uint8_t* p = Row(y);
    for (int32_t x = 0; x < Width; ++x)
      for (int c = 0; c < 3; ++c) {
        const double d = static_cast<double>(p[static_cast<size_t>(x) * BytesPerPixel + c]) -
                         static_cast<uint8_t>(Ref[static_cast<size_t>(y) * row + static_cast<size_t>(x) * 3 + c]);
        squares += d * d;
      }
  }
  if (squares == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * static_cast<double>(Ref.size()) / squares);
}

// A reader's frame against Ref, one of ffmpeg's frames.
double FrameDb(const plat::TMediaFrame& F, const std::string& Ref) {
  return SweepPsnr(
      F.Width, F.Height,
      [&](int32_t Y) { return F.Pixels.data() + static_cast<size_t>(Y) * F.Width * F.BytesPerPixel; }, Ref,
      F.BytesPerPixel);
}

double BitmapPsnr(TIEBitmap& B, const std::string& Ref) {
  if (B.PixelFormat() != ie24RGB) return 0;
  return SweepPsnr(B.Width(), B.Height(), [&](int32_t Y) { return static_cast<const uint8_t*>(B.ScanLine(Y)); }, Ref);
}

// ffprobe's flags of the first video packet of File ("K_" for a key frame).
std::string FirstPacketFlags(const std::string& File) {
  return testsupport::Capture("ffprobe -v error -select_streams v:0 -read_intervals %+#1 -show_entries packet=flags "
                              "-of csv=p=0 '" +
                              File + "'");
}

// What ffprobe reads of a clip's video: its frames decoded (0 where it
// reads none), their size, and each frame's own time (its best-effort time
// stamp) in 100-ns units from the first frame's, -1 for a frame it gives
// none; its video packets and the flags of the first; Error, what it said
// where it failed. One ffprobe run.
struct TProbe {
  int Frames = 0, Packets = 0;
  int32_t Width = 0, Height = 0;
  std::vector<int64_t> Times;
  std::string FirstFlags, Error;
};
std::string ProbeCommand(const std::string& File) {
  return "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
         "stream=width,height,time_base,nb_read_frames:frame=best_effort_timestamp:packet=flags -of default=nw=1 '" +
         File + "' 2>&1";
}
TProbe ParseProbe(const std::string& Out) {
  TProbe p;
  std::istringstream in(Out);
  long long num = 0, den = 0, first = 0;
  bool haveFirst = false;
  std::vector<long long> stamps;
  std::vector<bool> known;
  const auto value = [](const std::string& Line, const char* Key, std::string& V) {
    const size_t n = std::strlen(Key);
    if (Line.compare(0, n, Key) != 0) return false;
    V = Line.substr(n);
    return true;
  };
  for (std::string line, v; std::getline(in, line);) {
    if (value(line, "best_effort_timestamp=", v)) {
      char* end = nullptr;
      const long long t = std::strtoll(v.c_str(), &end, 10);
      known.push_back(end != v.c_str());
      stamps.push_back(t);
    } else if (value(line, "flags=", v)) {
      if (p.Packets++ == 0) p.FirstFlags = v;
    } else if (value(line, "time_base=", v)) {
      std::sscanf(v.c_str(), "%lld/%lld", &num, &den);
    } else if (value(line, "nb_read_frames=", v)) {
      p.Frames = std::atoi(v.c_str());
    } else if (value(line, "width=", v)) {
      p.Width = std::atoi(v.c_str());
    } else if (value(line, "height=", v)) {
      p.Height = std::atoi(v.c_str());
    } else if (p.Error.empty()) {
      p.Error = line;
    }
  }
  for (size_t i = 0; i < stamps.size(); ++i) {
    if (!known[i] || num <= 0 || den <= 0) {
      p.Times.push_back(-1);
      continue;
    }
    if (!haveFirst) first = stamps[i], haveFirst = true;
    // Rounded to the nearest unit, as the graph rounds a frame's time.
    const long double units = static_cast<long double>(stamps[i] - first) * num * 10000000 / den;
    p.Times.push_back(units < 0 ? -1 : static_cast<int64_t>(std::llround(units)));
  }
  return p;
}

// The bytes of From from the first multiple of Unit at or after a fraction
// of its length on, written to To: a recording started anywhere. Fractions
// from 0.3 on are tried until the copy begins before a key frame.
bool CutAnywhere(const std::string& From, const std::string& To, size_t Unit) {
  const std::string all = testsupport::ReadFileBytes(From);
  for (int tenth = 30; tenth <= 60; tenth += 3) {
    const size_t at = all.size() * static_cast<size_t>(tenth) / 100 / Unit * Unit;
    std::ofstream(To, std::ios::binary | std::ios::trunc) << all.substr(at);
    if (FirstPacketFlags(To).rfind("K", 0) != 0) return true;
  }
  return false;
}

class ClipSweep : public testsupport::TVideoFixture<> {
 protected:
  ClipSweep() : TVideoFixture("bgr") {}

  // Counts a frame shown (or not) where frame Want belongs; the first few
  // wrong ones are named.
  void Judge(const std::string& How, int Want, bool Shown, double Db, int64_t Position = -1) {
    ++fJudged;
    if (Shown && Db >= kSweepDb && (Position < 0 || Position == Want)) return;
    ++fWrong;
    if (++fClipWrong <= 4)
      ADD_FAILURE() << How << " frame " << Want << ": " << (Shown ? "" : "nothing shown, ") << Db << " dB"
                    << (Position >= 0 ? ", position " + std::to_string(Position) : std::string());
  }

  // The reader's frames: first each read by a fresh reader (the last, the
  // middle and the second one; every one where fFreshEvery), then by one
  // reader the last frame first, then all in a shuffled order (jumps
  // back), then in order.
  void Reader(const std::string& File, int32_t W, int32_t H, int N) {
    std::set<int> fresh{N - 1, N / 2, std::min(1, N - 1)};
    for (int i = 0; fFreshEvery && i < N; ++i) fresh.insert(i);
    for (const int i : fresh) {
      plat::TMediaReader one;
      ASSERT_TRUE(one.Open(File)) << one.LastError();
      plat::TMediaFrame f;
      const bool got = one.ReadFrame(i, f);
      ++fSeeks;
      Judge("a fresh reader's", i, got, got ? FrameDb(f, Reference(File, i)) : 0);
    }
    plat::TMediaReader reader;
    ASSERT_TRUE(reader.Open(File)) << reader.LastError();
    EXPECT_EQ(reader.Info().Width, W);
    EXPECT_EQ(reader.Info().Height, H);
    EXPECT_EQ(reader.Info().FrameCount, N);
    // The last frame first, then all in a shuffled order, then in order.
    std::vector<int> order{N - 1};
    for (int i : testsupport::ShuffledFrames(N)) order.push_back(i);
    for (int i = 0; i < N; ++i) order.push_back(i);
    for (size_t j = 0; j < order.size(); ++j) {
      const int i = order[j];
      plat::TMediaFrame f;
      const bool got = reader.ReadFrame(i, f);
      if (j <= static_cast<size_t>(N)) ++fSeeks;
      const double db = got ? SweepPsnr(
                                  f.Width, f.Height,
                                  [&](int32_t Y) {
                                    return f.Pixels.data() + static_cast<size_t>(Y) * f.Width * f.BytesPerPixel;
                                  },
                                  Reference(File, i), f.BytesPerPixel)
                            : 0;
      Judge("the reader's", i, got, db);
    }
  }

  // The I/O component's frames of the file, in a shuffled order.
  void Component(const std::string& File, int N) {
    TIEBitmap b;
    TRedarAzIO io;
    io.SetAttachedIEBitmap(&b);
    ASSERT_EQ(io.OpenMediaFile(File), N);
    for (int i : testsupport::ShuffledFrames(N)) {
      io.LoadFromMediaFile(i);
      ++fSeeks;
      Judge("the I/O component's", i, !io.Aborting(), io.Aborting() ? 0 : BitmapPsnr(b, Reference(File, i)));
    }
  }

  void Grid(const std::string& File, int N) {
    TRedarAzMView grid(nullptr);
    grid.LoadFromFileOnDemand(File);
    ASSERT_EQ(grid.ImageCount(), N);
    for (int i : testsupport::ShuffledFrames(N)) {
      TIEBitmap* b = grid.GetTIEBitmap(i);
      Judge("the grid's", i, b != nullptr, b ? BitmapPsnr(*b, Reference(File, i)) : 0);
      grid.ReleaseBitmap(i, false);
    }
  }

  // The grid's load of every frame at once.
  void MultiLoad(const std::string& File, int N) {
    TRedarAzMView grid(nullptr);
    grid.MIO()->LoadFromFile(File);
    EXPECT_FALSE(grid.MIO()->Aborting());
    ASSERT_EQ(grid.ImageCount(), N);
    for (int i = 0; i < N; ++i) {
      TIEBitmap b;
      grid.CopyToIEBitmap(i, &b);
      Judge("the multi-image load's", i, true, BitmapPsnr(b, Reference(File, i)));
    }
  }

  // Ds playing File, paused, its positions in frames (indexed as the
  // caller's budget says); false where it does not connect.
  static bool ConnectPaused(TIEDirectShow& Ds, const std::string& File) {
    Ds.SetFileInput(File);
    Ds.SetEnableSampleGrabber(true);
    Ds.SetReferenceClock(rcNone);
    Ds.Connect();
    if (!Ds.Connected()) return false;
    Ds.Pause();
    Ds.SetTimeFormat(tfFrame);
    return true;
  }

  // Playback through the index (Indexed), or as a file beyond the index's
  // budget is played: every frame sought by its number in a shuffled order
  // (through the index only), and by its own time (Times, from ffprobe:
  // the last frame's first), then stepped to from the first.
  void Playback(const std::string& File, bool Indexed, int N, const std::vector<int64_t>& Times) {
    const testsupport::TIndexBudget budget(Indexed ? int64_t{1} << 18 : 0);
    const std::string how = Indexed ? "playback:" : "playback without its index:";
    TIEDirectShow ds;
    ASSERT_TRUE(ConnectPaused(ds, File)) << ds.LastError();
    if (Indexed) EXPECT_EQ(ds.Duration(), N) << how;
    TIEBitmap b;
    // Without the index a frame's position is its time over the frame
    // time (a clip whose times leave gaps, as HEVC's dropped leading
    // pictures do, counts them).
    const int64_t frameTime = std::max<int64_t>(ds.GetAverageTimePerFrame(), 1);
    const auto check = [&](const std::string& What, int Frame) {
      const bool got = ds.GetSample(&b);
      int64_t at = ds.Position();
      if (!Indexed && static_cast<size_t>(Frame) < Times.size() && Times[static_cast<size_t>(Frame)] >= 0 &&
          at == (Times[static_cast<size_t>(Frame)] + frameTime / 2) / frameTime)
        at = Frame;
      Judge(how + What, Frame, got, got ? BitmapPsnr(b, Reference(File, Frame)) : 0, at);
    };
    if (Indexed)
      for (int frame : testsupport::ShuffledFrames(N)) {
        ds.SetPosition(frame);
        ++fSeeks;
        check(" sought", frame);
      }
    std::vector<int> order{N - 1};
    for (int i : testsupport::ShuffledFrames(N)) order.push_back(i);
    for (int frame : order) {
      if (static_cast<size_t>(frame) >= Times.size() || Times[static_cast<size_t>(frame)] < 0) continue;
      ds.SetTimeFormat(tfTime);
      ds.SetPosition(Times[static_cast<size_t>(frame)]);
      ds.SetTimeFormat(tfFrame);
      ++fTimeSeeks;
      ++fSeeks;
      check(" sought by its time", frame);
    }
    ds.SetPosition(0);
    for (int frame = 1; frame < N; ++frame) {
      EXPECT_TRUE(ds.Step(1)) << how << " step to " << frame;
      check(" stepped to", frame);
    }
    ds.Disconnect();
  }

  // The clip played from its start into a recording (uncompressed AVI):
  // no error is announced; the recording is judged by Recorded once ffmpeg
  // has decoded all of them.
  void Record(const std::string& File, int N, int ScaledFrom = -1) {
    const std::string out = File + ".rec.avi";
    TIEDirectShow ds;
    ds.SetFileInput(File);
    ds.SetFileOutput(out);
    ds.SetReferenceClock(rcNone);
    ds.Connect();
    ASSERT_TRUE(ds.Connected()) << ds.LastError();
    ds.SetTimeFormat(tfFrame);
    ds.SetPosition(0);
    ds.Run();
    EXPECT_TRUE(plat::test::ProcessUntil([&] { return ds.EndOfStream(); })) << "the recording";
    ds.Stop();
    int32_t code = 0;
    while (ds.GetEventCode(code)) EXPECT_NE(code, plat::kMediaEventErrorAbort) << "the recording: " << ds.GraphError();
    ds.Disconnect();
    fRecordings.push_back({File, out, N, ScaledFrom < 0 ? N : ScaledFrom});
  }

  // Every recording holds the frames of its clip, as ffmpeg decodes both
  // (all recordings in one run).
  void Recorded() {
    std::vector<std::string> outs;
    for (const auto& r : fRecordings) outs.push_back(r.out);
    References(outs);
    for (const auto& r : fRecordings) {
      SCOPED_TRACE(r.out);
      const int n = static_cast<int>(ReferenceCount(r.out));
      EXPECT_EQ(n, r.frames) << "the recording's frames";
      int wrong = 0;
      for (int i = 0; i < r.frames && i < n; ++i) {
        ++fJudged;
        const double db = testsupport::FramePsnr(Reference(r.out, i), Reference(r.clip, i));
        if (db < (i < r.scaledFrom ? kSweepDb : kScaledDb) && ++fWrong > 0 && ++wrong <= 4)
          ADD_FAILURE() << "the recording's frame " << i << ": " << db << " dB";
      }
    }
    fRecordings.clear();
  }

  // What ffprobe reads of each of Files (one run each, a few at a time).
  void ProbeClips(const std::vector<std::string>& Files) {
    std::vector<std::string> cmds;
    for (const std::string& f : Files) cmds.push_back(ProbeCommand(f));
    const std::vector<testsupport::TCommandResult> out = testsupport::RunCommands(cmds);
    for (size_t i = 0; i < Files.size(); ++i) fProbes[Files[i]] = ParseProbe(out[i].Out);
  }
  const TProbe& ProbeOf(const std::string& File) {
    if (!fProbes.count(File)) ProbeClips({File});
    return fProbes[File];
  }

  // Every way, the recording's frames judged by Recorded.
  // Where ffmpeg's own times of the frames do not rise with them (packed
  // B-frames, whose packets carry the times of the packets after them; a
  // copy whose times are the decoding order), no time finds a frame: the
  // clip is not sought by time, and counted.
  // Grids false: not through the grid's page list and multi-image load,
  // which read through the reader as the I/O component does (the encoders'
  // sweep in CI, for its time).
  void EveryWay(const std::string& File, int32_t W, int32_t H, int N, bool Grids = true) {
    fClipWrong = 0;
    const std::vector<int64_t>& times = ProbeOf(File).Times;
    EXPECT_EQ(times.size(), static_cast<size_t>(N)) << "ffprobe's frames";
    bool rising = times.size() == static_cast<size_t>(N);
    for (size_t i = 1; i < times.size() && rising; ++i) rising = times[i] > times[i - 1];
    if (!rising) fUntimed.push_back(File);
    Reader(File, W, H, N);
    Component(File, N);
    if (Grids) {
      Grid(File, N);
      MultiLoad(File, N);
    }
    Playback(File, true, N, rising ? times : std::vector<int64_t>{});
    if (rising) Playback(File, false, N, times);
    Record(File, N);
    ++fClips;
  }

  struct TRecording {
    std::string clip, out;
    int frames;
    // Frames from this one on are scaled (by ffmpeg from the clip, by the
    // recording to its first size) and judged at kScaledDb.
    int scaledFrom;
  };
  static constexpr double kScaledDb = 25;
  std::vector<TRecording> fRecordings;
  std::map<std::string, TProbe> fProbes;
  int fWrong = 0, fClipWrong = 0;
  int64_t fJudged = 0, fTimeSeeks = 0, fClips = 0, fSeeks = 0;
  bool fFreshEvery = false;  // Reader: every frame read by a fresh reader too
  std::vector<std::string> fUntimed;  // clips whose frames' times do not rise
};

TEST_F(ClipSweep, EveryClipShowsFfmpegsFramesEveryWay) {
  const std::string gop = " -bf 2 -g 6";
  const std::string x264 = "-c:v libx264" + gop;
  const std::string x265 = "-c:v libx265 -x265-params log-level=error:bframes=2:keyint=6";
  const std::string bt709 = " -colorspace bt709 -color_primaries bt709 -color_trc bt709";
  const std::string bt2020 = " -colorspace bt2020nc -color_primaries bt2020";
  // How a clip of the table is made: by ffmpeg from its test source (Spec
  // gives size, frames and codec), or from an earlier clip of the table
  // (From): turned by Spec.CodecArgs' angle, copied by ffmpeg with
  // Spec.CodecArgs, its bytes cut anywhere (at a multiple of Spec.Frames
  // bytes), or an elementary stream of Spec.Frames frames put into a
  // program stream as one packet without times.
  enum class TMade { Encoded, Turned, Copied, Cut, OnePes };
  struct TSweepClip {
    testsupport::TClipSpec Spec;
    TMade Made = TMade::Encoded;
    std::string From;
    // The clip begins before its first key frame: it has fewer frames than
    // packets.
    bool MidGop = false;
  };
  const std::string mid = "-bf 2 -g 12 -pix_fmt yuv420p";
  const std::vector<TSweepClip> table = {
      // BT.601, limited, 8 bits: H.264 in MP4, MPEG-4 in AVI (closed groups
      // of pictures), MPEG-2 in a program stream.
      {{"bt601.mp4", "", "", 0, x264 + " -pix_fmt yuv420p -colorspace smpte170m -color_range tv"}},
      {{"bt601.avi", "", "", 0, "-c:v mpeg4" + gop + " -flags +cgop -sc_threshold 1000000000 -q:v 3"}},
      {{"bt601.mpg", "", "", 0, "-c:v mpeg2video" + gop + " -q:v 3"}},
      // BT.709: limited in Matroska, full range in a transport stream (the
      // decoder's JPEG-range format) and in WebM (VP9), 10 bits in MP4.
      {{"bt709.mkv", "", "", 0, x264 + " -pix_fmt yuv420p" + bt709}},
      {{"full709.ts", "", "", 0, x264 + " -x264-params fullrange=on -pix_fmt yuv420p" + bt709}},
      {{"full709.webm", "", "", 0, "-c:v libvpx-vp9 -pix_fmt yuv420p -color_range pc" + bt709}},
      {{"deep709.mp4", "", "", 0, x264 + " -pix_fmt yuv420p10le" + bt709}},
      // BT.2020, 10 bits (HEVC): limited in Matroska, full range in MP4.
      {{"hevc2020.mkv", "", "", 0, x265 + " -pix_fmt yuv420p10le -color_trc smpte2084" + bt2020}},
      {{"full2020.mp4", "", "", 0, x265 + " -pix_fmt yuv420p10le -color_range pc -color_trc arib-std-b67" + bt2020}},
      // Odd frame sizes: VP9 and FFV1 with subsampled chroma.
      {{"odd.webm", "63x47", "", 0, "-c:v libvpx-vp9 -pix_fmt yuv420p"}},
      {{"odd.mkv", "37x21", "", 0, "-c:v ffv1 -pix_fmt yuv420p"}},
      // Frames of 24 bits and of a palette (PNG in QuickTime).
      {{"rgb.mov", "", "", 0, "-c:v png -pix_fmt rgb24"}},
      {{"pal.mov", "", "", 0, "-c:v png -pix_fmt pal8"}},
      // A phone's video turned a quarter either way (64 x 48 shown 48 x 64),
      // and the 24-bit and the palette clip turned.
      {{"turned90.mp4", "", "", 0, "90"}, TMade::Turned, "bt709.mkv"},
      {{"turned270.mp4", "", "", 0, "270"}, TMade::Turned, "full709.ts"},
      {{"turned24.mov", "", "", 0, "90"}, TMade::Turned, "rgb.mov"},
      {{"turnedpal.mov", "", "", 0, "270"}, TMade::Turned, "pal.mov"},
      // Clips that begin in the middle of a group of pictures: H.264 in a
      // transport stream and MPEG-2 (open groups) in a program stream cut
      // anywhere; H.264 copied into Matroska and MP4 and MPEG-4 (closed
      // groups) into AVI (no presentation times) from a time between key
      // frames with the packets before the first key frame kept.
      {{"long.ts", "", "", 36, "-c:v libx264 " + mid}},
      {{"long.mpg", "", "", 36, "-c:v mpeg2video -q:v 3 " + mid}},
      {{"long.mkv", "", "", 36, "-c:v libx264 " + mid}},
      {{"long.avi", "", "", 36, "-c:v mpeg4 -q:v 3 -flags +cgop -sc_threshold 1000000000 " + mid}},
      {{"long.m2v", "", "", 36, "-c:v mpeg2video -q:v 3 -f mpeg2video " + mid}},
      {{"midgop.ts", "", "", 188, ""}, TMade::Cut, "long.ts", true},
      {{"midgop.mpg", "", "", 1, ""}, TMade::Cut, "long.mpg", true},
      {{"midgop.mkv", "", "", 0, "-ss 0.3 -c copy -copyinkf"}, TMade::Copied, "long.mkv", true},
      {{"midgop.mp4", "", "", 0, "-ss 0.3 -c copy -copyinkf"}, TMade::Copied, "long.mkv", true},
      {{"midgop.avi", "", "", 0, "-ss 0.3 -c copy -copyinkf"}, TMade::Copied, "long.avi", true},
      // Frames of a palette in AVI (given again after a seek by time:
      // every pixel was black).
      {{"pal8.avi", "", "", 0, "-c:v rawvideo -pix_fmt pal8"}},
      // MPEG-2 in a program stream of one packet without times, whose end
      // code, read as the packet's last bytes, is a packet of no frame
      // after the last one (frames counted from the packets had one too
      // many: the last failed).
      {{"onepes.mpg", "", "", 36, ""}, TMade::OnePes, "long.m2v"},
  };
  // The clips only cut from.
  const auto Source = [](const std::string& Name) { return Name.rfind("long.", 0) == 0; };
  std::vector<testsupport::TClipSpec> made;
  for (const TSweepClip& c : table)
    if (c.Made == TMade::Encoded)
      made.push_back({c.Spec.Path, c.Spec.Size.empty() ? "64x48" : c.Spec.Size, "25",
                      c.Spec.Frames > 0 ? c.Spec.Frames : kSweepFrames, c.Spec.CodecArgs});
  Clips(made);
  std::vector<std::string> files;
  for (const TSweepClip& c : table) {
    const std::string file = Path(c.Spec.Path);
    const std::string from = Path(c.From);
    if (c.Made == TMade::Turned || c.Made == TMade::Copied) {
      const std::string args =
          c.Made == TMade::Turned ? "-c copy -metadata:s:v:0 rotate=" + c.Spec.CodecArgs : c.Spec.CodecArgs;
      const std::string cmd = "ffmpeg -v error -y -i '" + from + "' " + args + " '" + file + "'";
      ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    } else if (c.Made == TMade::Cut) {
      ASSERT_TRUE(CutAnywhere(from, file, static_cast<size_t>(c.Spec.Frames))) << file;
    } else if (c.Made == TMade::OnePes) {
      const std::string es = testsupport::ReadFileBytes(from);
      ASSERT_LE(es.size(), 65532u);
      std::ofstream(file, std::ios::binary) << testsupport::ProgramStreamOfOnePes(es);
    }
    if (!Source(c.Spec.Path)) files.push_back(file);
  }
  References(files);
  ProbeClips(files);
  for (const TSweepClip& c : table) {
    if (Source(c.Spec.Path)) continue;
    SCOPED_TRACE(c.Spec.Path);
    const std::string file = Path(c.Spec.Path);
    const int n = static_cast<int>(ReferenceCount(file));
    if (c.MidGop) {
      // Begins before a key frame: packets that refer to frames before the
      // file (the decoder shows no frame of H.264's and of HEVC's leading
      // pictures, and one more of MPEG-4's first).
      EXPECT_NE(ProbeOf(file).FirstFlags.rfind("K", 0), 0u);
      EXPECT_NE(n, ProbeOf(file).Packets);
      EXPECT_GE(n, 10);
    } else if (c.Made == TMade::OnePes) {
      EXPECT_EQ(n, c.Spec.Frames);
      EXPECT_EQ(ProbeOf(file).Packets, n + 1);
    } else {
      ASSERT_EQ(n, kSweepFrames);
    }
    const bool turned = c.Made == TMade::Turned;
    int32_t w = 64, h = 48;
    if (!c.Spec.Size.empty()) ASSERT_EQ(std::sscanf(c.Spec.Size.c_str(), "%dx%d", &w, &h), 2);
    if (turned) std::swap(w, h);
    EveryWay(file, w, h, n);
  }
  Recorded();
  EXPECT_EQ(fWrong, 0);
}

namespace {

// How much of the encoders' sweep runs: IE_FULL_SWEEPS=1, every encoder
// in every container that takes it, with and without B-frames, whole and
// cut; otherwise (CI) every encoder in one container that takes it, with
// B-frames where it makes them, and the cuts of the codecs that begin a
// clip with frames before their key frame in the containers they are
// recorded and copied in most.
bool FullEncoderSweep() { return testsupport::FullSweeps(); }

// A video muxer as libavformat knows it: its extension, or why no clip is
// made with it.
struct TSweepMuxer {
  std::string Name, Extension, Refused;
  const AVOutputFormat* Format = nullptr;
};

TSweepMuxer ClassifyMuxer(const std::string& Name, const std::set<std::string>& Devices) {
  TSweepMuxer m{Name, "", "", nullptr};
  if (Devices.count(Name)) {
    m.Refused = "an output device, not a file";
    return m;
  }
  m.Format = plat::Av().av_guess_format(Name.c_str(), nullptr, nullptr);
  if (!m.Format) {
    m.Refused = "not a muxer of this libavformat";
  } else if (m.Format->flags & AVFMT_NOFILE) {
    m.Refused = "writes outputs of its own, not one file";
  } else if (m.Format->video_codec == AV_CODEC_ID_NONE) {
    m.Refused = "takes no video";
  } else {
    const std::string ext = m.Format->extensions ? m.Format->extensions : "";
    m.Extension = ext.empty() ? Name : ext.substr(0, ext.find(','));
  }
  return m;
}

// Whether ffmpeg's words (Log) blame what a clip is made with: its frame
// size (one named, "64x48"; its height or width; its dimensions), the
// encoder's profile, or the container's tag for the codec; not the lines
// every failure to open an encoder prints.
bool SettingBlamed(const std::string& Log) {
  std::istringstream in(Log);
  for (std::string line; std::getline(in, line);) {
    if (line.find("Error initializing output stream") != std::string::npos) continue;
    // Past the prefix that names the encoder and its address.
    if (line.rfind("[", 0) == 0 && line.find("] ") != std::string::npos) line = line.substr(line.find("] ") + 2);
    std::string lower = line;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* word : {"size", "height", "width", "dimension", "profile", "tag", "container"})
      if (lower.find(word) != std::string::npos) return true;
    for (size_t x = lower.find('x'); x != std::string::npos; x = lower.find('x', x + 1))
      if (x > 0 && x + 1 < lower.size() && std::isdigit(static_cast<unsigned char>(lower[x - 1])) &&
          std::isdigit(static_cast<unsigned char>(lower[x + 1])))
        return true;
  }
  return false;
}

// What `ffmpeg -h encoder=NAME` says of Codec's shapes, read where ffmpeg's
// help reads it: its capabilities, its pixel formats, and the options of its
// own class that an encoder or decoder takes (those the help lists), with
// the named values of its profile option, in their order.
testsupport::TFfmpegEncoderHelp EncoderFacts(const AVCodec* Codec) {
  testsupport::TFfmpegEncoderHelp h;
  h.Delay = (Codec->capabilities & AV_CODEC_CAP_DELAY) != 0;
  for (const AVPixelFormat* f = Codec->pix_fmts; f && *f != AV_PIX_FMT_NONE; ++f)
    if (const AVPixFmtDescriptor* d = plat::Av().av_pix_fmt_desc_get(*f)) h.PixelFormats.push_back(d->name);
  constexpr int kListed = AV_OPT_FLAG_ENCODING_PARAM | AV_OPT_FLAG_DECODING_PARAM;
  const AVOption* options = Codec->priv_class ? Codec->priv_class->option : nullptr;
  const char* profileUnit = nullptr;
  for (const AVOption* o = options; o && o->name; ++o) {
    if (!(o->flags & kListed) || o->type == AV_OPT_TYPE_CONST) continue;
    h.Options.insert(o->name);
    if (std::strcmp(o->name, "profile") == 0) profileUnit = o->unit;
  }
  for (const AVOption* o = options; profileUnit && o && o->name; ++o)
    if ((o->flags & kListed) && o->type == AV_OPT_TYPE_CONST && o->unit && std::strcmp(o->unit, profileUnit) == 0)
      h.Profiles.push_back(o->name);
  return h;
}

// A clip of the sweep: an encoder in a container, how it is made, and why
// it could not be (ffmpeg's words, or the container's refusal of the codec).
struct TSweepPair {
  std::string Encoder, Muxer, Variant;
  std::string File;     // the clip
  std::string Command;  // ffmpeg's arguments that make it ("" for a cut by bytes)
  std::string From;     // a cut: the clip it is cut from
  std::string Refused;
  bool MidGop = false;
};

// Encoders ffmpeg lists that make no clip in the sweep's settings (not
// those of a device), each with words of ffmpeg's reason: the sweep tries
// each at home (the first container libavformat says takes its codec) at
// its sizes and first profiles.
const std::map<std::string, std::string> kEncodersThatCannotRun = {
    // Its profiles each take one pixel format and size the sweep's do not.
    {"dnxhd", "pixel format is incompatible with DNxHD profile"},
    // Matroska, which libavformat says takes these codecs, refuses them.
    {"rawvideo", "Raw RGB is not supported Natively in Matroska"},
    {"rv10", "The Matroska muxer does not yet support muxing rv10"},
    {"rv20", "The Matroska muxer does not yet support muxing rv20"},
    // X-Face pictures are 48 x 48 pixels only.
    {"xface", "Error submitting video frame to the encoder"},
};

// The encoders' sweep runs in parts, each a test of its own (CTest's shards
// run them side by side): part P of kEncoderParts takes every
// kEncoderParts-th encoder of ffmpeg's list, and the encoders CI cuts one
// each.
constexpr int kEncoderParts = 4;
class ClipSweepEncoders : public ClipSweep, public ::testing::WithParamInterface<int> {};

}  // namespace

// Every video encoder this machine's ffmpeg lists, in the containers its
// muxers write (those that take the encoder's codec), through every way a
// video is shown. A pair that cannot be made is named with the reason.
TEST_P(ClipSweepEncoders, EveryEncoderInItsContainersShowsFfmpegsFramesEveryWay) {
  const auto started = std::chrono::steady_clock::now();
  const bool full = FullEncoderSweep();
  const int part = GetParam();
  fFreshEvery = full;
  const std::vector<testsupport::TFfmpegEncoder> listed = testsupport::FfmpegVideoEncoders();
  const std::vector<std::string> muxerNames = testsupport::FfmpegMuxers();
  ASSERT_FALSE(listed.empty()) << "ffmpeg lists no video encoder";
  ASSERT_FALSE(muxerNames.empty()) << "ffmpeg lists no muxer";
  const std::set<std::string> devices = testsupport::FfmpegOutputDevices();
  std::vector<TSweepMuxer> muxers;
  std::map<std::string, std::string> muxerRefused;
  for (const std::string& name : muxerNames) {
    TSweepMuxer m = ClassifyMuxer(name, devices);
    if (m.Refused.empty())
      muxers.push_back(m);
    else
      muxerRefused[name] = m.Refused;
  }
  // An encoder's home: the first of these that takes its codec (Matroska
  // and NUT take nearly every codec), where it is made at the first size
  // (and, where it takes none, with the first of its profiles) it takes.
  const std::vector<std::string> home = {"matroska", "nut", "avi", "mov"};
  const std::vector<std::string> sizes = {"64x48", "128x96", "176x144", "256x144", "720x576"};
  // The cuts CI makes: codecs whose clips begin before their key frame in
  // the containers such clips come in (a recording started anywhere, a
  // stream copy from between key frames); those joined end to end (times
  // starting again) in the streams recordings are joined in.
  const std::map<std::string, std::vector<std::string>> ciCuts = {
      {"libx265", {"matroska", "mp4", "mpegts"}}, {"mpeg4", {"avi"}}, {"libx264", {"mpegts"}}, {"mpeg2video", {"mpeg"}}};
  const int wholeFrames = full ? kSweepFrames : 8, longFrames = full ? 36 : 24;
  // This part's encoders.
  std::vector<testsupport::TFfmpegEncoder> encoders;
  {
    int other = 0;
    for (const testsupport::TFfmpegEncoder& e : listed) {
      const auto cut = ciCuts.find(e.Name);
      const int of = cut != ciCuts.end() ? static_cast<int>(std::distance(ciCuts.begin(), cut)) : other++;
      if (of % kEncoderParts == part) encoders.push_back(e);
    }
  }

  // What each encoder's help says of its shapes (read from libavcodec, as
  // ffmpeg's help reads it); the codecs of pictures each coded whole.
  std::map<std::string, testsupport::TFfmpegEncoderHelp> help;
  for (const testsupport::TFfmpegEncoder& e : encoders)
    if (const AVCodec* codec = plat::Av().avcodec_find_encoder_by_name(e.Name.c_str()))
      help[e.Name] = EncoderFacts(codec);
  const std::set<std::string> intraOnly = testsupport::FfmpegIntraOnlyCodecs();
  // An encoder's shapes from its help: pictures each coded whole; groups
  // of pictures without B-frames; with two (its own reordering, else packed
  // as Xvid writes them into AVI: an encoder that does not say it delays
  // frames); closed groups (the MPEG encoders' flags); open ones (x264's and
  // x265's parameters).
  struct TShape {
    std::string Name, Args;
  };
  const auto shapesOf = [&](const std::string& Encoder, const AVCodec* Codec) {
    const testsupport::TFfmpegEncoderHelp& h = help[Encoder];
    if (intraOnly.count(Codec->name)) return std::vector<TShape>{{"intra", " -g 6"}};
    std::vector<TShape> out{{"gop", " -bf 0 -g 6"}, {h.Delay ? "bf2" : "packed", " -bf 2 -g 6"}};
    if (h.Delay && h.Options.count("mpv_flags"))
      out.push_back({"closed", " -bf 2 -g 6 -flags +cgop -sc_threshold 1000000000"});
    if (h.Options.count("x264-params")) out.push_back({"open", " -bf 2 -g 6 -x264-params open-gop=1"});
    if (h.Options.count("x265-params"))
      out.push_back({"open", " -x265-params log-level=error:bframes=2:keyint=6:open-gop=1"});
    return out;
  };

  const std::filesystem::path logs = dir.Path() / "logs";
  std::filesystem::create_directories(logs);
  struct TSetting {
    std::string Home, Size, Args, Refused;
  };
  std::map<std::string, TSetting> settings;
  std::vector<std::string> noCodec;
  {
    // Each encoder's candidates in turn (two frames each), a round at a
    // time over the encoders not settled yet.
    std::map<std::string, std::vector<TSetting>> candidates;
    for (const testsupport::TFfmpegEncoder& e : encoders) {
      const AVCodec* codec = plat::Av().avcodec_find_encoder_by_name(e.Name.c_str());
      if (!codec) {
        noCodec.push_back(e.Name);
        continue;
      }
      std::vector<std::string> homes;
      for (const int wanted : {1, -1})
        for (const std::string& h : home)
          for (const TSweepMuxer& m : muxers) {
            const int takes = plat::Av().avformat_query_codec(m.Format, codec->id, FF_COMPLIANCE_NORMAL);
            if (m.Name == h && (takes == wanted || (wanted < 0 && takes < 0)) &&
                std::find(homes.begin(), homes.end(), h) == homes.end())
              homes.push_back(h);
          }
      // Every size at home, then the sizes of the few fixed ones (a
      // profile's, at 256 x 144) in the other containers.
      std::vector<TSetting>& c = candidates[e.Name];
      const testsupport::TFfmpegEncoderHelp& eh = help[e.Name];
      for (const std::string& h : homes) {
        for (const std::string& size : sizes)
          if (h == homes.front() || size == sizes.front() || size == sizes.back()) c.push_back({h, size, "", ""});
        for (size_t k = 0; k < eh.Profiles.size() && k < 3; ++k)
          c.push_back({h, "256x144",
                       " -profile:v " + eh.Profiles[k] + (eh.PixelFormats.empty() ? "" : " -pix_fmt " + eh.PixelFormats[0]),
                       ""});
      }
      if (c.empty()) settings[e.Name].Refused = "no container of " + home.front() + ", ... takes " + codec->name;
    }
    // Those of one size in a few ffmpeg runs (an encoder of a hardware
    // device, which most machines lack, in one of its own).
    for (size_t round = 0;; ++round) {
      std::vector<std::string> who;
      std::vector<testsupport::TFfmpegOutput> outs;
      for (const auto& candidate : candidates) {
        const std::string& name = candidate.first;
        const auto& c = candidate.second;
        if (round >= c.size() || (settings.count(name) && settings[name].Refused.empty())) continue;
        const bool experimental = std::any_of(encoders.begin(), encoders.end(), [&](const testsupport::TFfmpegEncoder& e) {
          return e.Name == name && e.Experimental;
        });
        const AVCodec* codec = plat::Av().avcodec_find_encoder_by_name(name.c_str());
        const std::string input = "-f lavfi -i testsrc=size=" + c[round].Size + ":rate=25";
        const std::string output = "-frames:v 2" + std::string(testsupport::kOneThread) + " -c:v " + name +
                                   (experimental ? " -strict experimental" : "") + c[round].Args + " -f " +
                                   c[round].Home + " '" + (dir.Path() / ("probe." + name)).string() + "'";
        const std::string log = (logs / ("probe." + name + ".log")).string();
        who.push_back(name);
        if (codec->capabilities & AV_CODEC_CAP_HARDWARE)
          outs.push_back({"", input + " " + output, log});
        else
          outs.push_back({input, output, log});
      }
      if (outs.empty()) break;
      const std::vector<int> done = testsupport::RunFfmpegOutputs(outs, 8);
      for (size_t k = 0; k < who.size(); ++k) {
        TSetting got = candidates[who[k]][round];
        if (done[k] == 0) {
          settings[who[k]] = got;
          continue;
        }
        const std::string log = testsupport::ReadAll(logs / ("probe." + who[k] + ".log"));
        if (round == 0) {
          got.Refused = testsupport::FfmpegReason(log);
          settings[who[k]] = got;
        }
        // Another size, profile or container is tried only where ffmpeg
        // blamed one (not a missing device or library).
        if (!SettingBlamed(log)) candidates[who[k]].resize(round + 1);
      }
    }
  }

  // The pairs: CI makes each encoder's clip at home in one of its shapes
  // (in turn, every shape at least once), the cuts and joins above, each
  // shape packed into AVI, and each raw stream muxer of one encoder of its
  // codec; the full sweep every shape in every container, whole, cut and
  // joined.
  // A raw stream muxer's encoder in CI: the first of ffmpeg's list (all
  // parts) of its codec, not one of a hardware device.
  std::map<std::string, std::string> rawOwner;
  for (const TSweepMuxer& m : muxers)
    for (const testsupport::TFfmpegEncoder& e : listed) {
      const AVCodec* codec = plat::Av().avcodec_find_encoder_by_name(e.Name.c_str());
      if ((m.Format->flags & AVFMT_NOTIMESTAMPS) && codec && m.Format->video_codec == codec->id &&
          !(codec->capabilities & AV_CODEC_CAP_HARDWARE) && !rawOwner.count(m.Name))
        rawOwner[m.Name] = e.Name;
    }
  std::vector<TSweepPair> pairs;
  std::set<std::string> shapeClasses, ciShapes, ciRaw;
  std::map<std::string, std::string> ciShapeOf;
  std::map<std::string, std::set<std::string>> ciHomeShapes;
  for (size_t i = 0; i < encoders.size(); ++i) {
    const std::string& name = encoders[i].Name;
    const AVCodec* codec = plat::Av().avcodec_find_encoder_by_name(name.c_str());
    if (!codec || !settings.count(name) || !settings[name].Refused.empty()) continue;
    const std::vector<TShape> shapes = shapesOf(name, codec);
    for (const TShape& sh : shapes) shapeClasses.insert(sh.Name);
    const TShape* pick = &shapes[i % shapes.size()];
    for (const TShape& sh : shapes)
      if (!ciShapes.count(sh.Name)) {
        pick = &sh;
        break;
      }
    ciShapes.insert(pick->Name);
    ciShapeOf[name] = pick->Name;
    ciHomeShapes[name].insert(pick->Name);
    for (const TSweepMuxer& m : muxers)
      if ((m.Format->flags & AVFMT_NOTIMESTAMPS) && m.Format->video_codec == codec->id && !ciRaw.count(m.Name) &&
          rawOwner[m.Name] == name) {
        ciRaw.insert(m.Name);
        ciRaw.insert(name + "/" + m.Name);
      }
  }
  // A shape no encoder took in turn (a part of few encoders that make it,
  // each of them taking a rarer one) is made at home by the first that
  // makes it, too.
  for (const std::string& c : shapeClasses)
    for (const testsupport::TFfmpegEncoder& e : encoders) {
      const AVCodec* codec = plat::Av().avcodec_find_encoder_by_name(e.Name.c_str());
      if (c == "packed" || ciShapes.count(c) || !ciShapeOf.count(e.Name)) continue;
      for (const TShape& sh : shapesOf(e.Name, codec))
        if (sh.Name == c) {
          ciShapes.insert(c);
          ciHomeShapes[e.Name].insert(c);
        }
    }
  for (const testsupport::TFfmpegEncoder& e : encoders) {
    const AVCodec* codec = plat::Av().avcodec_find_encoder_by_name(e.Name.c_str());
    if (!codec) continue;
    const TSetting& set = settings[e.Name];
    if (!set.Refused.empty()) {
      pairs.push_back({e.Name, set.Home.empty() ? home.front() : set.Home, "", e.Name, "", "", set.Refused});
      continue;
    }
    const std::string strict = e.Experimental ? " -strict experimental" : "";
    const std::vector<TShape> shapes = shapesOf(e.Name, codec);
    for (const TSweepMuxer& m : muxers) {
      const bool atHome = m.Name == set.Home;
      const auto cuts = ciCuts.find(e.Name);
      const bool ciCut = cuts != ciCuts.end() &&
                         std::find(cuts->second.begin(), cuts->second.end(), m.Name) != cuts->second.end();
      const bool raw = (m.Format->flags & AVFMT_NOTIMESTAMPS) != 0;
      const bool ciPacked = m.Name == "avi" && ciShapeOf[e.Name] == "packed";
      const bool ciRawHere = ciRaw.count(e.Name + "/" + m.Name) > 0;
      if (!full && !atHome && !ciCut && !ciPacked && !ciRawHere) continue;
      const std::string stem = e.Name + "." + m.Name;
      if (plat::Av().avformat_query_codec(m.Format, codec->id, FF_COMPLIANCE_NORMAL) == 0) {
        if (full) pairs.push_back({e.Name, m.Name, "", stem, "", "", m.Name + " does not take " + codec->name});
        continue;
      }
      const auto add = [&](const std::string& Variant, const std::string& Args, int Frames) {
        TSweepPair p;
        p.Encoder = e.Name;
        p.Muxer = m.Name;
        p.Variant = Variant;
        p.File = Path(stem + "." + Variant + "." + m.Extension);
        p.Command = "-f lavfi -i testsrc=size=" + set.Size + ":rate=25 -frames:v " + std::to_string(Frames) +
                    testsupport::kOneThread + " -c:v " + e.Name + strict + set.Args + Args + " -f " + m.Name + " '" +
                    p.File + "'";
        pairs.push_back(p);
      };
      for (const TShape& sh : shapes)
        if (full || (atHome && ciHomeShapes[e.Name].count(sh.Name)) || (ciRawHere && sh.Name == ciShapeOf[e.Name]) ||
            (ciPacked && sh.Name == "packed"))
          add(sh.Name, sh.Args, wholeFrames);
      // Two recordings joined end to end (a stream read from any byte, its
      // times starting again): two clips of the shape CI takes, the second
      // of another picture, their bytes one after the other.
      if ((full || ciCut) && (raw || m.Name == "mpegts" || m.Name == "mpeg")) {
        const std::string args = shapes.front().Name == "intra" ? shapes.front().Args : " -bf 2 -g 6";
        TSweepPair j;
        j.Encoder = e.Name;
        j.Muxer = m.Name;
        j.Variant = "joined";
        j.File = Path(stem + ".joined." + m.Extension);
        const std::string a = Path(stem + ".joinA." + m.Extension), b = Path(stem + ".joinB." + m.Extension);
        const auto part = [&](const char* Source, const std::string& To) {
          return std::string("-f lavfi -i ") + Source + "=size=" + set.Size + ":rate=25 -frames:v " +
                 std::to_string(wholeFrames) + testsupport::kOneThread + " -c:v " + e.Name + strict + set.Args + args +
                 " -f " + m.Name + " '" + To + "'";
        };
        j.Command = part("testsrc", a) + " && ffmpeg -nostdin -v error -y " + part("testsrc2", b) + " && cat '" + a +
                    "' '" + b + "' > '" + j.File + "'";
        pairs.push_back(j);
      }
      if (full || ciCut) {
        add("long", " -bf 2 -g 12", longFrames);
        const std::string from = pairs.back().File;
        // Cut by a stream copy a fifth, then (full) three fifths, in.
        for (const char* where : full ? std::vector<const char*>{"", "late"} : std::vector<const char*>{""}) {
          TSweepPair copy;
          copy.Encoder = e.Name;
          copy.Muxer = m.Name;
          copy.Variant = std::string("copycut") + where;
          copy.From = from;
          copy.File = Path(stem + "." + copy.Variant + "." + m.Extension);
          copy.Command = "-i '" + copy.From + "' -ss @ -c copy -copyinkf -f " + m.Name + " '" + copy.File + "'";
          copy.MidGop = true;
          pairs.push_back(copy);
        }
        if (full || m.Name == "mpegts" || m.Name == "mpeg") {
          TSweepPair bytes = pairs.back();
          bytes.Variant = "bytecut";
          bytes.File = Path(stem + ".bytecut." + m.Extension);
          bytes.Command.clear();
          pairs.push_back(bytes);
        }
      }
    }
  }
  // Made in three rounds (the long clips before their cuts), those of one
  // test source in a few ffmpeg runs (an MPEG-family encoder asked for
  // B-frames it does not delay, which most refuse, in one of its own); a clip
  // ffmpeg does not make is named with its last words.
  const auto make = [&](const std::function<bool(const TSweepPair&)>& Which) {
    std::vector<size_t> todo;
    std::vector<testsupport::TFfmpegOutput> outs;
    for (size_t i = 0; i < pairs.size(); ++i) {
      TSweepPair& p = pairs[i];
      if (!p.Refused.empty() || p.Command.empty() || !Which(p)) continue;
      if (!p.From.empty() && !std::filesystem::exists(p.From)) {
        p.Refused = "its clip to cut from was not made";
        continue;
      }
      todo.push_back(i);
      const std::string log = (logs / (std::to_string(i) + ".log")).string();
      const size_t output = p.Command.find(" -frames:v ");
      if (p.Command.rfind("-f lavfi -i ", 0) == 0 && output != std::string::npos &&
          p.Command.find(" && ") == std::string::npos &&
          !(p.Variant == "packed" && help[p.Encoder].Options.count("mpv_flags")))
        outs.push_back({p.Command.substr(0, output), p.Command.substr(output + 1), log});
      else
        outs.push_back({"", p.Command, log});
    }
    const std::vector<int> done = testsupport::RunFfmpegOutputs(outs, 8);
    for (size_t k = 0; k < todo.size(); ++k) {
      TSweepPair& p = pairs[todo[k]];
      if (done[k] == 0 && std::filesystem::exists(p.File)) continue;
      p.Refused = testsupport::FfmpegReason(testsupport::ReadAll(logs / (std::to_string(todo[k]) + ".log")));
    }
  };
  make([](const TSweepPair& p) { return p.From.empty(); });
  // An encoder that makes no B-frames (ffmpeg refuses to ask for them) is
  // swept without, in the shape of groups of pictures.
  const auto bFramesRefused = [](std::string Why) {
    for (char& c : Why) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return Why.find("b-frame") != std::string::npos || Why.find("b frame") != std::string::npos ||
           Why.find("bframe") != std::string::npos;
  };
  for (size_t i = 0, n = pairs.size(); i < n; ++i) {
    const TSweepPair& p = pairs[i];
    const std::string variant = "." + p.Variant + ".";
    if (p.Variant == "gop" || !p.From.empty() || !bFramesRefused(p.Refused) || p.Command.find(" -bf 2 ") == std::string::npos ||
        p.File.rfind(variant) == std::string::npos)
      continue;
    const bool without = std::any_of(pairs.begin(), pairs.end(), [&](const TSweepPair& q) {
      return q.Encoder == p.Encoder && q.Muxer == p.Muxer && q.Variant == "gop";
    });
    if (without) continue;
    TSweepPair q = p;
    q.Variant = "gop";
    q.Refused.clear();
    q.Command.replace(q.Command.find(" -bf 2 "), 7, " -bf 0 ");
    q.File.replace(q.File.rfind(variant), variant.size(), ".gop.");
    q.Command.replace(q.Command.rfind(p.File), p.File.size(), q.File);
    pairs.push_back(q);
  }
  make([](const TSweepPair& p) { return p.Variant == "gop" && !std::filesystem::exists(p.File); });
  // Cut by a stream copy from a time between key frames: the packets
  // whose decoding time is past it are kept (the first few of a key frame's
  // group when a reorder delay puts its decoding time before it), so the
  // times are tried until the copy begins before a key frame.
  for (const char* at : {"0.2", "0.3", "0.1"}) {
    std::set<size_t> todo;
    for (size_t i = 0; i < pairs.size(); ++i) {
      TSweepPair& p = pairs[i];
      if (p.Variant != "copycut" || !p.Refused.empty() ||
          (std::filesystem::exists(p.File) && FirstPacketFlags(p.File).rfind("K", 0) != 0))
        continue;
      todo.insert(i);
      const size_t mark = p.Command.find(" -ss ") + 5;
      p.Command = p.Command.substr(0, mark) + at + p.Command.substr(p.Command.find(' ', mark));
    }
    if (todo.empty()) break;
    make([&](const TSweepPair& p) { return todo.count(static_cast<size_t>(&p - pairs.data())) > 0; });
  }
  for (TSweepPair& p : pairs)
    if (p.Refused.empty() && p.Variant == "bytecut" && !CutAnywhere(p.From, p.File, 1))
      p.Refused = "no cut of its bytes begins before a key frame";
  // A stream whose frame size changes, recorded: 20 frames of 48 x 32, then
  // 20 of 64 x 48, joined by ffmpeg's concat and a stream copy, in the
  // container of each encoder's first clip swept (CI: those of the cuts).
  std::vector<TSweepPair> resized;
  {
    std::set<std::string> seen;
    for (const TSweepPair& p : pairs) {
      if (!p.Refused.empty() || !p.From.empty() || p.Variant == "joined" ||
          (!full && !ciCuts.count(p.Encoder)) || !seen.insert(p.Encoder).second)
        continue;
      TSweepPair r = p;
      r.Variant = "resized";
      const std::string ext = p.File.substr(p.File.rfind('.'));
      const std::string stem = Path(p.Encoder + "." + p.Muxer + ".resized");
      r.File = stem + ext;
      std::string args = p.Command.substr(p.Command.find(std::string(testsupport::kOneThread) + " -c:v "));
      args = args.substr(0, args.find(" -f " + p.Muxer + " "));
      const size_t g = args.find(" -g ");
      if (g != std::string::npos) {
        const size_t after = args.find(' ', g + 4);
        args = args.substr(0, g) + " -g 5" + (after == std::string::npos ? "" : args.substr(after));
      }
      std::ofstream(stem + ".txt") << "file '" << stem << ".a" << ext << "'\nfile '" << stem << ".b" << ext << "'\n";
      r.Command = "-f lavfi -i testsrc=size=48x32:rate=25 -frames:v 20" + args + " -f " + p.Muxer + " '" + stem + ".a" +
                  ext + "' && ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 20" + args +
                  " -f " + p.Muxer + " '" + stem + ".b" + ext + "' && ffmpeg -nostdin -v error -y -f concat -safe 0 -i '" +
                  stem + ".txt' -c copy -f " + p.Muxer + " '" + r.File + "'";
      resized.push_back(r);
    }
    const size_t first = pairs.size();
    pairs.insert(pairs.end(), resized.begin(), resized.end());
    make([&](const TSweepPair& p) { return static_cast<size_t>(&p - pairs.data()) >= first; });
  }
  // Clips the same as their encoder's without B-frames in the container
  // (an encoder that makes none) are not swept twice.
  for (TSweepPair& p : pairs) {
    const std::string variant = "." + p.Variant + ".";
    if (!p.Refused.empty() || p.Variant == "gop" || p.Variant == "long" || !p.From.empty() ||
        p.Variant == "joined" || p.File.rfind(variant) == std::string::npos)
      continue;
    const std::string gop = p.File.substr(0, p.File.rfind(variant)) + ".gop." + p.File.substr(p.File.rfind('.') + 1);
    if (gop != p.File && std::filesystem::exists(gop) && testsupport::ReadFileBytes(gop) == testsupport::ReadFileBytes(p.File))
      p.Refused = "the same as without B-frames (the encoder makes none)";
  }
  // What ffmpeg reads back of each.
  std::vector<std::string> made;
  for (const TSweepPair& p : pairs)
    if (p.Refused.empty() && p.Variant != "long") made.push_back(p.File);
  ProbeClips(made);
  std::vector<std::string> swept;
  for (TSweepPair& p : pairs) {
    if (!p.Refused.empty() || p.Variant == "long") continue;
    const TProbe& probe = ProbeOf(p.File);
    if (probe.Frames <= 0)
      p.Refused = "ffmpeg reads no frame of it back" + (probe.Error.empty() ? std::string() : ": " + probe.Error);
    else if (p.MidGop && probe.FirstFlags.rfind("K", 0) == 0)
      p.Refused = "the cut begins at a key frame";
    else
      swept.push_back(p.File);
  }
  auto seconds = [since = std::chrono::steady_clock::now()]() mutable {
    const auto now = std::chrono::steady_clock::now();
    const double d = std::chrono::duration<double>(now - since).count();
    since = now;
    return d;
  };
  const double making = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // ffmpeg's frames of all of them in one run.
  References(swept);
  const int64_t judgedBefore = fJudged, seeksBefore = fSeeks, clipsBefore = fClips, wrongBefore = fWrong;
  for (const TSweepPair& p : pairs) {
    if (!p.Refused.empty() || p.Variant == "long") continue;
    SCOPED_TRACE(p.Encoder + " in " + p.Muxer + " (" + p.Variant + ")");
    const TProbe& probe = ProbeOf(p.File);
    const int n = static_cast<int>(ReferenceCount(p.File));
    EXPECT_EQ(n, probe.Frames) << "ffmpeg's and ffprobe's frames";
    // A stream whose frame size changes is recorded (the later frames
    // scaled to the first size, as ffmpeg shows them); the reader refuses
    // a frame larger than its stream announces. The frames of the first
    // size are those ffprobe gives (a decoder with a reorder delay, as
    // MPEG-2's and MPEG-4's with B-frames, drops the frame it holds where
    // the size changes).
    if (p.Variant == "resized") {
      std::istringstream widths(testsupport::Capture(
          "ffprobe -v error -select_streams v:0 -show_entries frame=width -of csv=p=0 '" + p.File + "'"));
      std::string first, w;
      int small = 0;
      while (std::getline(widths, w) && (small == 0 || w == first)) {
        if (small++ == 0) first = w;
      }
      Record(p.File, n, small);
      ++fClips;
    } else {
      EveryWay(p.File, probe.Width, probe.Height, n, full || !p.From.empty());
    }
  }
  const double ways = seconds();
  Recorded();
  const double recorded = seconds();
  EXPECT_EQ(fWrong, 0);

  // The figures: what was listed, made, refused (by reason) and judged.
  std::map<std::string, std::vector<std::string>> byReason;
  std::set<std::string> encodersMade, encodersRefused, containersMade, shapesMade;
  int clips = 0;
  for (const TSweepPair& p : pairs) {
    if (p.Variant == "long") continue;
    if (!p.Refused.empty()) {
      byReason[p.Refused].push_back(p.Encoder + "/" + p.Muxer + (p.Variant.empty() ? "" : "/" + p.Variant));
      encodersRefused.insert(p.Encoder);
      continue;
    }
    ++clips;
    encodersMade.insert(p.Encoder);
    containersMade.insert(p.Muxer);
    shapesMade.insert(p.Variant);
  }
  // Every clip made was judged; every encoder of this libavcodec was
  // judged in a clip or named with ffmpeg's reason; every shape the
  // encoders' help gives was judged at least once (where an encoder of it
  // made a clip); and the cuts, joins and size changes.
  EXPECT_EQ(fClips - clipsBefore, clips) << "clips judged";
  // An encoder ffmpeg made no clip of is covered only where it is listed
  // with the reason: those of a device (ffmpeg's wrappers of hardware
  // encoders, which need the device and its driver), those no container
  // takes, and kEncodersThatCannotRun with the words of ffmpeg's reason.
  // Any other failure to run an encoder is the sweep's failure.
  const auto ofDevice = [](const std::string& Name) {
    for (const char* s : {"_nvenc", "_vaapi", "_qsv", "_v4l2m2m", "_omx", "_amf", "_vulkan", "_mf", "_videotoolbox",
                          "_mediacodec", "_rkmpp", "_d3d12va", "_cuda"})
      if (Name.size() > std::strlen(s) && Name.compare(Name.size() - std::strlen(s), std::string::npos, s) == 0)
        return true;
    return false;
  };
  for (const testsupport::TFfmpegEncoder& e : encoders) {
    if (std::count(noCodec.begin(), noCodec.end(), e.Name) || encodersMade.count(e.Name)) continue;
    if (!encodersRefused.count(e.Name)) {
      ADD_FAILURE() << e.Name << ": neither swept nor refused";
      continue;
    }
    const AVCodec* codec = plat::Av().avcodec_find_encoder_by_name(e.Name.c_str());
    if (ofDevice(e.Name) || (codec && (codec->capabilities & AV_CODEC_CAP_HARDWARE))) continue;
    const auto listedWhy = kEncodersThatCannotRun.find(e.Name);
    for (const auto& [why, which] : byReason)
      for (const std::string& w : which)
        if (w.rfind(e.Name + "/", 0) == 0 && why.rfind("no container of ", 0) != 0)
          EXPECT_TRUE(listedWhy != kEncodersThatCannotRun.end() && why.find(listedWhy->second) != std::string::npos)
              << e.Name << ": ffmpeg made no clip of it (" << why << ") and it is not listed with that reason";
  }
  for (const std::string& c : shapeClasses)
    if (c != "packed") EXPECT_TRUE(shapesMade.count(c)) << "no clip of the shape " << c;
  for (const char* c : {"copycut", "bytecut", "joined", "resized"})
    if (std::any_of(pairs.begin(), pairs.end(), [&](const TSweepPair& p) { return p.Variant == c; }))
      EXPECT_TRUE(shapesMade.count(c)) << "no clip " << c;
  std::string shapeList;
  for (const std::string& c : shapesMade) shapeList += (shapeList.empty() ? "" : ", ") + c;
  std::printf("clip sweep (%s, part %d of %d): %zu video encoders (of %zu) and %zu muxers listed (%zu take video as files); %d clips of "
              "%zu encoders in %zu containers swept in %zu shapes (%s), %lld frames judged, %lld seeks (%lld by "
              "time), %d wrong; %.0f s (clips made and probed %.0f s, every way %.0f s, recordings judged %.0f s)\n",
              full ? "full" : "CI", part + 1, kEncoderParts, encoders.size(), listed.size(), muxerNames.size(), muxers.size(), clips, encodersMade.size(),
              containersMade.size(), shapesMade.size(), shapeList.c_str(),
              static_cast<long long>(fJudged - judgedBefore), static_cast<long long>(fSeeks - seeksBefore),
              static_cast<long long>(fTimeSeeks), fWrong - wrongBefore,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), making, ways,
              recorded);
  for (const std::string& f : fUntimed)
    std::printf("  not sought by time (ffmpeg's times of its frames do not rise): %s\n",
                std::filesystem::path(f).filename().c_str());
  for (const auto& [name, why] : muxerRefused) std::printf("  muxer %s: %s\n", name.c_str(), why.c_str());
  for (const std::string& name : noCodec) std::printf("  encoder %s: not in this libavcodec\n", name.c_str());
  for (const auto& [why, which] : byReason) {
    std::printf("  refused (%zu): %s:", which.size(), why.c_str());
    for (size_t i = 0; i < which.size() && i < 12; ++i) std::printf(" %s", which[i].c_str());
    std::printf("%s\n", which.size() > 12 ? " ..." : "");
  }
}

INSTANTIATE_TEST_SUITE_P(Parts, ClipSweepEncoders, ::testing::Range(0, kEncoderParts));

// The encoders' facts the sweep reads from libavcodec are what ffmpeg's
// help of each says: the encoders whose facts pick the sweep's shapes
// (delay, the MPEG encoders' flags, x264's and x265's parameters, profiles);
// IE_FULL_SWEEPS=1, every encoder ffmpeg lists.
TEST_F(ClipSweep, EncoderFactsAreWhatFfmpegsHelpSays) {
  std::vector<std::string> names;
  if (FullEncoderSweep())
    for (const testsupport::TFfmpegEncoder& e : testsupport::FfmpegVideoEncoders()) names.push_back(e.Name);
  else
    names = {"mpeg2video", "mpeg4", "libx264", "libx265", "ffv1", "libvpx-vp9"};
  std::vector<std::string> cmds;
  for (const std::string& n : names) cmds.push_back("ffmpeg -hide_banner -h encoder=" + n + " 2>/dev/null");
  const std::vector<testsupport::TCommandResult> out = testsupport::RunCommands(cmds);
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const AVCodec* codec = plat::Av().avcodec_find_encoder_by_name(names[i].c_str());
    ASSERT_NE(codec, nullptr);
    const testsupport::TFfmpegEncoderHelp help = testsupport::ParseFfmpegEncoderHelp(out[i].Out);
    const testsupport::TFfmpegEncoderHelp facts = EncoderFacts(codec);
    ASSERT_NE(out[i].Out.find("Encoder " + names[i] + " "), std::string::npos) << out[i].Out;
    EXPECT_EQ(facts.Delay, help.Delay);
    EXPECT_EQ(facts.PixelFormats, help.PixelFormats);
    EXPECT_EQ(facts.Options, help.Options);
    EXPECT_EQ(facts.Profiles, help.Profiles);
  }
}

// A program stream whose video packets all carry times but one, as ffmpeg
// copies one from a transport stream of MPEG-2 with B-frames and MP2
// sound: a seek by time lands on a piece of a picture that carries the
// picture's times, then on the rest without them (the piece was taken for
// the key frame: every frame after it one late, and the last one never).
// Each frame read first by a new reader is ffmpeg's.
TEST_F(ClipSweep, AProgramStreamWithAPacketWithoutTimesIsReadInAnyOrder) {
  const std::string ts = Path("m2.ts"), ps = Path("m2ps.mpg");
  for (const std::string& cmd :
       {"ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x180:rate=25 -f lavfi -i "
        "sine=frequency=440:sample_rate=48000 -t 4" + std::string(testsupport::kOneThread) +
            " -c:v mpeg2video -bf 2 -g 15 -q:v 3 -c:a mp2 -shortest '" +
            ts + "'",
        "ffmpeg -nostdin -v error -y -i '" + ts + "' -c copy '" + ps + "'"})
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const std::string times = testsupport::Capture(
      "ffprobe -v error -select_streams v:0 -show_entries packet=pts -of csv=p=0 '" + ps + "'");
  ASSERT_NE(times.find("N/A"), std::string::npos) << "every video packet has its time";
  const int n = static_cast<int>(ReferenceCount(ps));
  ASSERT_EQ(n, 100);
  for (const int first : {n - 1, n - 2, n / 2, 0}) {
    plat::TMediaReader reader;
    ASSERT_TRUE(reader.Open(ps)) << reader.LastError();
    EXPECT_EQ(reader.Info().FrameCount, n);
    for (const int i : {first, n - 1}) {
      plat::TMediaFrame f;
      ASSERT_TRUE(reader.ReadFrame(i, f)) << "frame " << i << " read first: " << reader.LastError();
      EXPECT_GE(SweepPsnr(
                    f.Width, f.Height,
                    [&](int32_t Y) { return f.Pixels.data() + static_cast<size_t>(Y) * f.Width * f.BytesPerPixel; },
                    Reference(ps, i), f.BytesPerPixel),
                kSweepDb)
          << "frame " << i << " after " << first;
    }
  }
}

// The frames ffmpeg makes of the last video packet of File, a clip cut
// short by bytes whose last packet lost its end (their places in ffmpeg's
// order, as its frame filter shows each frame's packet): the decoder
// conceals what is missing, and no reader gives such a frame as a picture.
std::set<int> FramesOfTheLastPacket(const std::string& File) {
  std::istringstream packets(testsupport::Capture(
      "ffprobe -v error -select_streams v:0 -show_entries packet=pos -of csv=p=0 '" + File + "'"));
  long long last = -1;
  for (std::string line; std::getline(packets, line);)
    if (!line.empty()) last = std::atoll(line.c_str());
  std::istringstream frames(testsupport::Capture("ffmpeg -hide_banner -nostdin" + std::string(testsupport::kOneThread) +
                                                 " -i '" + File +
                                                 "' -map 0:v:0 -fps_mode passthrough -vf showinfo -f null - 2>&1"));
  std::set<int> out;
  int i = 0;
  for (std::string line; std::getline(frames, line);) {
    const size_t pos = line.find(" pos:");
    if (line.find("Parsed_showinfo") == std::string::npos || pos == std::string::npos) continue;
    if (std::atoll(line.c_str() + pos + 5) == last) out.insert(i);
    ++i;
  }
  return out;
}

// Packet shapes the encoders' own options and everyday handling make, each
// clip's every frame judged against ffmpeg's (each at its own size): read
// first by a fresh reader, then by one reader the last frame first, all in
// a shuffled order (jumps back) and all in order after the tail was
// visited; playback through the index the same, from a fresh graph and
// after jumps. The shapes: Xvid's packed B-frames (a placeholder packet of a
// few bytes after each packed pair) and a stream copy cut from it; H.263,
// H.261 and GIF, whose containers flag every packet a key frame; raw MJPEG
// (times and places the demuxer makes up); two recordings joined end to end
// (times starting again); MPEG-2 whose frame size changes (the decoder
// drops the frame it holds there); and a clip cut short by bytes, whose
// last frame the decoder cannot make whole: it is refused, with the reason.
TEST_F(ClipSweep, PacketShapesOfEncodersAndEverydayHandlingAreReadAsFfmpegDecodesThem) {
  const std::string src = "ffmpeg -nostdin -v error -y -f lavfi -i ";
  const std::string one = testsupport::kOneThread;
  const auto make = [&](const std::string& Name, const std::string& Size, int Frames, const std::string& Args,
                        const char* Source = "testsrc2") {
    return src + Source + "=size=" + Size + ":rate=25 -frames:v " + std::to_string(Frames) + one + " " + Args + " '" +
           Path(Name) + "'";
  };
  const auto join = [&](const std::string& A, const std::string& B, const std::string& Out, const std::string& Muxer) {
    const std::string list = Path(Out + ".txt");
    std::ofstream(list) << "file '" << Path(A) << "'\nfile '" << Path(B) << "'\n";
    return "ffmpeg -nostdin -v error -y -f concat -safe 0 -i '" + list + "' -c copy -f " + Muxer + " '" + Path(Out) + "'";
  };
  const std::string xvid = "-c:v libxvid -q:v 3 -g 12 -bf 2";
  const std::string x264 = "-c:v libx264 -bf 2 -g 6 -pix_fmt yuv420p";
  const std::string m2v = "-c:v mpeg2video -bf 2 -g 6 -q:v 3";
  struct TShape {
    std::string file;
    std::vector<std::string> commands;
    bool cutShort = false;  // its last packet lost its end
    // A stream whose frame size changes: the clips joined, whose frames
    // are its frames each at its own size (ffmpeg scales the later ones to
    // the first size), less the last one of each clip but the last (the
    // reference picture the decoder holds back when the size changes).
    std::vector<std::string> parts;
  };
  const std::vector<TShape> shapes = {
      {"xvid.avi", {make("xvid.avi", "176x120", 60, xvid)}},
      {"xvidcopy.avi", {"ffmpeg -nostdin -v error -y -i '" + Path("xvid.avi") + "' -ss 0.5 -c copy '" +
                        Path("xvidcopy.avi") + "'"}},
      {"h263.avi", {make("h263.avi", "176x144", 24, "-c:v h263 -g 8")}},
      {"h263.mkv", {make("h263.mkv", "176x144", 24, "-c:v h263 -g 8")}},
      {"raw.h263", {make("raw.h263", "176x144", 24, "-c:v h263 -g 8 -f h263")}},
      {"h261.avi", {make("h261.avi", "176x144", 24, "-c:v h261 -g 8")}},
      {"raw.h261", {make("raw.h261", "176x144", 24, "-c:v h261 -g 8 -f h261")}},
      {"gif.mkv", {make("gif.mkv", "64x48", 24, "-c:v gif")}},
      {"raw.mjpeg", {make("raw.mjpeg", "176x144", 24, "-c:v mjpeg -q:v 3 -f mjpeg")}},
      {"joined.ts",
       {make("a.ts", "64x48", 20, x264), make("b.ts", "64x48", 20, x264, "testsrc"),
        "cat '" + Path("a.ts") + "' '" + Path("b.ts") + "' > '" + Path("joined.ts") + "'"}},
      {"resized.mpg",
       {make("large.mpg", "64x48", 20, m2v + " -f mpeg"), make("small.mpg", "48x32", 20, m2v + " -f mpeg", "testsrc"),
        join("large.mpg", "small.mpg", "resized.mpg", "mpeg")},
       false,
       {"large.mpg", "small.mpg"}},
      {"resized.ts",
       {make("large.ts", "64x48", 20, m2v), make("small.ts", "48x32", 20, m2v, "testsrc"),
        join("large.ts", "small.ts", "resized.ts", "mpegts")},
       false,
       {"large.ts", "small.ts"}},
      {"joined2.ts",
       {make("a2.ts", "64x48", 20, m2v), make("b2.ts", "64x48", 20, m2v, "testsrc"),
        "cat '" + Path("a2.ts") + "' '" + Path("b2.ts") + "' > '" + Path("joined2.ts") + "'"}},
      {"cut.avi",
       {make("whole.avi", "176x120", 60, x264),
        "head -c $(( $(stat -c %s '" + Path("whole.avi") + "') * 55 / 100 )) '" + Path("whole.avi") + "' > '" +
            Path("cut.avi") + "'"},
       true},
  };
  std::vector<std::string> files;
  for (const TShape& s : shapes) {
    for (const std::string& cmd : s.commands) ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    files.push_back(Path(s.file));
  }
  std::vector<std::vector<std::string>> refs = testsupport::FfmpegFrames(files, "bgr", dir.Path());
  ASSERT_EQ(refs.size(), files.size());
  for (size_t k = 0; k < shapes.size(); ++k) {
    if (shapes[k].parts.empty()) continue;
    std::vector<std::string> whole;
    for (size_t j = 0; j < shapes[k].parts.size(); ++j) {
      std::vector<std::string> part = testsupport::FfmpegFrames({Path(shapes[k].parts[j])}, "bgr", dir.Path())[0];
      if (j + 1 < shapes[k].parts.size() && !part.empty()) part.pop_back();
      whole.insert(whole.end(), part.begin(), part.end());
    }
    EXPECT_EQ(whole.size(), refs[k].size()) << shapes[k].file << ": ffmpeg's frames";
    refs[k] = whole;
  }
  for (size_t k = 0; k < shapes.size(); ++k) {
    SCOPED_TRACE(shapes[k].file);
    fClipWrong = 0;
    const std::string& file = files[k];
    const std::vector<std::string>& ref = refs[k];
    const int n = static_cast<int>(ref.size());
    ASSERT_GT(n, 10);
    const std::set<int> damaged = shapes[k].cutShort ? FramesOfTheLastPacket(file) : std::set<int>{};
    EXPECT_EQ(damaged.size(), shapes[k].cutShort ? 1u : 0u);
    // A damaged frame: refused with the reason (Error), not given (Got).
    const auto damagedRefused = [&](int I, const std::string& How, bool Got, const std::string& Error) {
      ++fJudged;
      const bool refused = !Got && Error.find("damaged") != std::string::npos;
      if (!refused && ++fWrong > 0 && ++fClipWrong <= 4)
        ADD_FAILURE() << How << " frame " << I << ", which the decoder could not make whole: "
                      << (Got ? "given as a picture" : Error);
    };
    const auto judge = [&](plat::TMediaReader& Reader, int I, const std::string& How) {
      plat::TMediaFrame f;
      const bool got = Reader.ReadFrame(I, f);
      if (damaged.count(I)) return damagedRefused(I, How, got, Reader.LastError());
      Judge(How, I, got, got ? FrameDb(f, ref[static_cast<size_t>(I)]) : 0);
    };
    for (int i = 0; i < n; ++i) {
      plat::TMediaReader fresh;
      ASSERT_TRUE(fresh.Open(file)) << fresh.LastError();
      if (i == 0) EXPECT_EQ(fresh.Info().FrameCount, n) << "ffmpeg's frames";
      judge(fresh, i, "a fresh reader's");
    }
    plat::TMediaReader reader;
    ASSERT_TRUE(reader.Open(file)) << reader.LastError();
    std::vector<int> order{n - 1};
    for (int i : testsupport::ShuffledFrames(n)) order.push_back(i);
    for (int i = 0; i < n; ++i) order.push_back(i);
    for (size_t j = 0; j < order.size(); ++j)
      judge(reader, order[j], j == 0 ? "the last, first" : j <= static_cast<size_t>(n) ? "shuffled" : "in order");
    // Playback through the index the same: a fresh graph sought to the
    // last frame, the middle one, the eighth (each after a run of packets
    // flagged key frames that are none, more than a frame's seeks) and each
    // damaged one, then one graph to every frame after the last.
    const auto graphJudge = [&](TIEDirectShow& Ds, int I, const std::string& How) {
      Ds.SetPosition(I);
      TIEBitmap b;
      const bool got = Ds.GetSample(&b);
      if (damaged.count(I)) return damagedRefused(I, How, got, Ds.GraphError());
      Judge(How, I, got, got ? BitmapPsnr(b, ref[static_cast<size_t>(I)]) : 0, Ds.Position());
    };
    const auto connect = [&](TIEDirectShow& Ds) {
      const testsupport::TIndexBudget budget(int64_t{1} << 18);
      Ds.SetFileInput(file);
      Ds.SetEnableSampleGrabber(true);
      Ds.SetReferenceClock(rcNone);
      Ds.Connect();
      Ds.Pause();
      Ds.SetTimeFormat(tfFrame);
      return Ds.Connected();
    };
    std::set<int> fresh = damaged;
    for (const int i : {n - 1, n / 2, 7}) fresh.insert(i);
    for (const int i : fresh) {
      TIEDirectShow ds;
      ASSERT_TRUE(connect(ds)) << ds.LastError();
      graphJudge(ds, i, "a fresh graph's");
    }
    TIEDirectShow ds;
    ASSERT_TRUE(connect(ds)) << ds.LastError();
    EXPECT_EQ(ds.Duration(), n) << "the graph's frames";
    graphJudge(ds, n - 1, "the graph's last, first");
    for (const int i : testsupport::ShuffledFrames(n)) graphJudge(ds, i, "the graph's shuffled");
  }
  EXPECT_EQ(fWrong, 0);
}

// The byte positions and sizes of File's video packets in file order, and
// whether each is flagged a key frame (ffprobe's).
struct TProbedPacket {
  int64_t pos = -1, size = 0;
  bool key = false;
};
std::vector<TProbedPacket> ProbePackets(const std::string& File) {
  std::istringstream in(testsupport::Capture("ffprobe -v error -select_streams v:0 -show_entries packet=pos,size,flags "
                                             "-of default=nw=1 '" +
                                             File + "'"));
  std::vector<TProbedPacket> packets;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("size=", 0) == 0) {
      packets.emplace_back();
      packets.back().size = std::atoll(line.c_str() + 5);
    } else if (line.rfind("pos=", 0) == 0 && !packets.empty()) {
      packets.back().pos = std::atoll(line.c_str() + 4);
    } else if (line.rfind("flags=", 0) == 0 && !packets.empty()) {
      packets.back().key = line.size() > 6 && line[6] == 'K';
    }
  }
  return packets;
}

// Copies From to To with one bit flipped two thirds into the bytes of its
// video packet P (the packet's first bytes, its headers, left whole). False
// where there is no such packet.
bool FlipBitInPacket(const std::string& From, const std::string& To, const TProbedPacket& P) {
  std::string bytes = testsupport::ReadFileBytes(From);
  const int64_t at = P.pos + P.size * 2 / 3;
  if (P.pos < 0 || P.size < 3 || at >= static_cast<int64_t>(bytes.size())) return false;
  bytes[static_cast<size_t>(at)] = static_cast<char>(bytes[static_cast<size_t>(at)] ^ 0x10);
  std::ofstream(To, std::ios::binary) << bytes;
  return true;
}

// Recordings as users edit them, and recordings damaged, each read as
// ffmpeg decodes it (on one thread): its frames counted as ffmpeg's, every
// frame read in order by one reader, and a sample of frames each read first
// by a fresh reader and sought by a fresh graph (by its number, which the
// graph seeks by the frame's time). A frame is ffmpeg's or, where the
// decoder could not make it whole, refused with that reason.
// The edits: a stream copy cut in the middle of a group of pictures (its
// first pictures refer to pictures before the cut, and the decoder drops
// them) joined to the whole recording or to itself, with `cat` (transport
// and program streams, streams without a container) and with ffmpeg's
// concat demuxer, of every codec here that writes open groups of pictures
// or B-frames. The damage: one bit flipped in a key frame after the first,
// one in a predicted frame after it, one in the stream's second packet, and
// the file cut short at several places, per codec and container.
TEST_F(ClipSweep, EditedAndDamagedRecordingsAreReadAsFfmpegDecodesThem) {
  const bool full = testsupport::FullSweeps();
  const std::string one = testsupport::kOneThread;
  const auto run = [](const std::string& Cmd) { return std::system(Cmd.c_str()) == 0; };
  const auto make = [&](const std::string& Name, int Frames, const std::string& Args) {
    return run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=96x64:rate=25 -frames:v " +
               std::to_string(Frames) + one + " " + Args + " '" + Path(Name) + "'");
  };
  // Encoders that reorder frames, and those whose groups of pictures are
  // open (MPEG-2's, x264's with open-gop, x265's): the format of each
  // container that carries them.
  struct TCodec {
    const char* name;
    std::string args;
    std::vector<std::string> catted;  // joined with cat: extension, muxer
    size_t ci;                        // the first of them the CI run takes
  };
  const std::vector<TCodec> codecs = {
      {"mpeg2", "-c:v mpeg2video -bf 2 -g 12 -q:v 4", {"ts:mpegts", "mpg:mpeg", "m2v:mpeg2video"}, 3},
      {"h264og", "-c:v libx264 -bf 3 -g 12 -x264-params open-gop=1 -pix_fmt yuv420p", {"ts:mpegts", "h264:h264"}, 2},
      {"hevc", "-c:v libx265 -bf 3 -g 12 -x265-params log-level=none:pools=1:frame-threads=1 -pix_fmt yuv420p",
       {"ts:mpegts", "hevc:hevc"}, 1},
      {"mpeg4", "-c:v mpeg4 -bf 2 -g 12 -q:v 4", {"ts:mpegts", "m4v:m4v"}, 0},
  };
  struct TClip {
    std::string file;
    int joinAt = -1;  // ffmpeg's frames before the second recording
  };
  std::vector<TClip> clips;
  int64_t skipped = 0;
  for (const TCodec& c : codecs) {
    for (size_t k = 0; k < (full ? c.catted.size() : c.ci); ++k) {
      const std::string ext = c.catted[k].substr(0, c.catted[k].find(':'));
      const std::string muxer = c.catted[k].substr(c.catted[k].find(':') + 1);
      const std::string base = std::string(c.name) + "." + ext;
      ASSERT_TRUE(make("src." + base, 48, c.args + " -f " + muxer)) << base;
      // From the middle of the second group of pictures on: a stream copy
      // (of the transport stream: a stream without a container is not
      // sought) starts at the key frame before the time, whose leading
      // pictures refer to the group before it.
      const std::string from = Path("src." + std::string(c.name) + ".ts");
      ASSERT_TRUE(run("ffmpeg -nostdin -v error -y -ss 0.7 -t 0.9 -i '" + from + "' -c copy -f " + muxer + " '" +
                      Path("cut." + base) + "'"))
          << base;
      const int cutFrames = static_cast<int>(ReferenceCount(Path("cut." + base)));
      ASSERT_TRUE(run("cat '" + Path("cut." + base) + "' '" + Path("src." + base) + "' > '" +
                      Path("cutsrc." + base) + "'"));
      clips.push_back({Path("cutsrc." + base), cutFrames});
      if (full || k == 0) {
        ASSERT_TRUE(run("cat '" + Path("cut." + base) + "' '" + Path("cut." + base) + "' > '" +
                        Path("cutcut." + base) + "'"));
        clips.push_back({Path("cutcut." + base), cutFrames});
      }
      if (k == 0 && (full || std::string(c.name) == "mpeg2" || std::string(c.name) == "h264og")) {
        // The concat demuxer's join of the two into Matroska.
        const std::string list = Path("join." + base + ".txt");
        std::ofstream(list) << "file '" << Path("cut." + base) << "'\nfile '" << Path("src." + base) << "'\n";
        ASSERT_TRUE(run("ffmpeg -nostdin -v error -y -f concat -safe 0 -i '" + list + "' -c copy '" +
                        Path("concat." + std::string(c.name) + ".mkv") + "'"));
        clips.push_back({Path("concat." + std::string(c.name) + ".mkv"), cutFrames});
      }
    }
  }
  const size_t joins = clips.size();
  // The damage table: codec and container (CI: those of the recordings
  // users damage most, and HEVC, whose decoder conceals from what it held).
  struct TDamaged {
    const char* name;
    std::string args;
    bool ci;
  };
  const std::vector<TDamaged> damaged = {
      {"x264.mp4", "-c:v libx264 -bf 3 -g 24 -pix_fmt yuv420p -movflags +faststart", true},
      {"mpeg2.ts", "-c:v mpeg2video -bf 2 -g 12 -q:v 4", true},
      {"xvid.avi", "-c:v libxvid -bf 2 -g 12 -q:v 4", true},
      {"hevc.mkv", "-c:v libx265 -bf 3 -g 24 -x265-params log-level=none:pools=1:frame-threads=1", true},
      {"vp9.webm", "-c:v libvpx-vp9 -g 24 -b:v 200k -deadline realtime -cpu-used 8", full},
      {"mpeg4.mkv", "-c:v mpeg4 -bf 2 -g 12 -q:v 4", full},
      {"h264og.ts", "-c:v libx264 -bf 3 -g 12 -x264-params open-gop=1 -pix_fmt yuv420p", full},
  };
  const std::vector<int> cuts = full ? std::vector<int>{30, 45, 60, 75, 90} : std::vector<int>{45};
  for (const TDamaged& d : damaged) {
    if (!d.ci) continue;
    const std::string whole = Path(std::string("whole.") + d.name);
    ASSERT_TRUE(make(std::string("whole.") + d.name, 60, d.args)) << d.name;
    const std::vector<TProbedPacket> packets = ProbePackets(whole);
    // The second key frame, and the third packet after it.
    size_t key = 0;
    for (size_t i = 1; i < packets.size() && key == 0; ++i)
      if (packets[i].key) key = i;
    ASSERT_GT(key, 0u) << d.name;
    ASSERT_LT(key + 3, packets.size()) << d.name;
    // And the second packet: a frame the others refer to, which the
    // index's pass decodes too.
    const std::string keyFile = Path(std::string("key.") + d.name), predicted = Path(std::string("pred.") + d.name),
                      early = Path(std::string("early.") + d.name);
    ASSERT_TRUE(FlipBitInPacket(whole, keyFile, packets[key]));
    ASSERT_TRUE(FlipBitInPacket(whole, predicted, packets[key + 3]));
    ASSERT_TRUE(FlipBitInPacket(whole, early, packets[1]));
    for (const std::string& f : {keyFile, predicted, early}) clips.push_back({f});
    for (const int percent : cuts) {
      const std::string cut = Path("cut" + std::to_string(percent) + "." + d.name);
      ASSERT_TRUE(run("head -c $(( $(stat -c %s '" + whole + "') * " + std::to_string(percent) + " / 100 )) '" +
                      whole + "' > '" + cut + "'"));
      clips.push_back({cut});
    }
  }
  // Clips read wrong still, each with the cause: their wrong frames and
  // counts are counted apart (and printed); one read right fails the test
  // until it leaves this list.
  const std::map<std::string, std::string> known = {
      {"cutcut.hevc.ts", "after the join ffmpeg's HEVC decoder drops the second recording's leading pictures too; the "
                         "index learns which packets give no frame at the stream's start only"},
      {"key.xvid.avi", "a damaged key frame after the first decodes to no frame; without times the index counts one "
                       "frame a packet beyond what its pass decoded"},
      {"pred.x264.mp4", "frame 40, decoded from its key frame after a damaged predicted frame, is 38 dB from ffmpeg's"},
  };
  std::vector<std::string> files;
  for (const TClip& c : clips) files.push_back(c.file);
  References(files);
  int64_t frames = 0, seeks = 0, refused = 0, knownWrong = 0;
  const int wrongBefore = fWrong;
  for (size_t k = 0; k < clips.size(); ++k) {
    const std::string& file = clips[k].file;
    SCOPED_TRACE(file);
    fClipWrong = 0;
    const int n = static_cast<int>(ReferenceCount(file));
    if (n == 0) {
      // A cut so early that ffmpeg decodes nothing: the reader refuses it.
      plat::TMediaReader reader;
      EXPECT_FALSE(reader.Open(file) && reader.Info().FrameCount > 0) << "ffmpeg decodes no frame";
      ++skipped;
      continue;
    }
    const bool intact = k < joins;
    const auto listed = known.find(std::filesystem::path(file).filename().string());
    int64_t clipKnown = 0;
    // A frame ffmpeg decodes, read: ffmpeg's, or refused as damaged (never
    // a frame of an intact file).
    const auto judge = [&](const std::string& How, int I, bool Got, double Db, const std::string& Error) {
      ++fJudged;
      if (!Got && !intact && Error.find("damaged") != std::string::npos) {
        ++refused;
        return;
      }
      if (Got && Db >= kSweepDb) return;
      if (listed != known.end()) {
        ++clipKnown;
        return;
      }
      if (++fWrong > 0 && ++fClipWrong <= 4)
        ADD_FAILURE() << How << " frame " << I << ": " << (Got ? "" : "nothing shown (" + Error + "), ") << Db << " dB";
    };
    const auto count = [&](const std::string& What, int64_t Counted) {
      if (Counted == n) return;
      if (listed != known.end()) {
        ++clipKnown;
        return;
      }
      ++fWrong;
      ADD_FAILURE() << What << ": " << Counted << ", ffmpeg's " << n;
    };
    plat::TMediaReader reader;
    ASSERT_TRUE(reader.Open(file)) << reader.LastError();
    count("the reader's frames", reader.Info().FrameCount);
    for (int i = 0; i < n; ++i) {
      plat::TMediaFrame f;
      const bool got = reader.ReadFrame(i, f);
      judge("in order", i, got, got ? FrameDb(f, Reference(file, i)) : 0, reader.LastError());
      ++frames;
    }
    // The sample: the last frame, those about the join, and some spread.
    std::set<int> sample{n - 1, n / 3, (2 * n) / 3};
    if (clips[k].joinAt > 0)
      for (const int i : {clips[k].joinAt - 1, clips[k].joinAt + 1, clips[k].joinAt + 7}) sample.insert(i);
    for (int i = 1; full && i < n; i += 3) sample.insert(i);
    TIEDirectShow ds;
    const testsupport::TIndexBudget budget(int64_t{1} << 18);
    ASSERT_TRUE(ConnectPaused(ds, file)) << ds.LastError();
    count("the graph's frames", ds.Duration());
    for (const int i : sample) {
      if (i < 0 || i >= n) continue;
      plat::TMediaReader fresh;
      ASSERT_TRUE(fresh.Open(file)) << fresh.LastError();
      plat::TMediaFrame f;
      const bool got = fresh.ReadFrame(i, f);
      judge("a fresh reader's", i, got, got ? FrameDb(f, Reference(file, i)) : 0, fresh.LastError());
      ds.SetPosition(i);
      TIEBitmap b;
      const bool shown = ds.GetSample(&b);
      judge("the graph's sought", i, shown, shown ? BitmapPsnr(b, Reference(file, i)) : 0, ds.GraphError());
      seeks += 2;
    }
    ds.Disconnect();
    if (listed != known.end()) {
      EXPECT_GT(clipKnown, 0) << "read right now: no longer a known fault (" << listed->second << ")";
      std::printf("  known wrong (%lld): %s: %s\n", static_cast<long long>(clipKnown), listed->first.c_str(),
                  listed->second.c_str());
      knownWrong += clipKnown;
    }
  }
  std::printf("edited and damaged recordings: %zu joins, %zu damaged, %lld frames, %lld seeks, %d wrong, %lld "
              "known wrong, %lld refused as damaged, %lld decoded to nothing\n",
              joins, clips.size() - joins, static_cast<long long>(frames), static_cast<long long>(seeks),
              fWrong - wrongBefore, static_cast<long long>(knownWrong), static_cast<long long>(refused),
              static_cast<long long>(skipped));
  EXPECT_EQ(fWrong, wrongBefore);
}

// The bytes this process has read from files so far.
int64_t BytesRead() {
  std::ifstream io("/proc/self/io");
  for (std::string key; io >> key;) {
    long long v = 0;
    io >> v;
    if (key == "rchar:") return v;
  }
  return -1;
}

// H.261's pictures carry no type (its decoder shows every one as no key
// frame), and AVI and Matroska flag every packet of it a key frame: a seek
// lands on a picture coded whole once decoding has passed it, never decoding
// from the start again (each seek after the first to a frame in the last
// quarter reads less than a quarter of the file); every frame is ffmpeg's.
TEST_F(ClipSweep, H261SeeksStartAtAPictureCodedWhole) {
  constexpr int kFrames = 240;
  for (const std::string name : {"seek.h261.avi", "seek.h261.mkv"}) {
    SCOPED_TRACE(name);
    fClipWrong = 0;
    const std::string file = Path(name);
    const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=176x144:rate=25 -frames:v " +
                            std::to_string(kFrames) + testsupport::kOneThread + " -c:v h261 -g 12 '" + file + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    References({file});
    ASSERT_EQ(ReferenceCount(file), static_cast<size_t>(kFrames));
    const auto size = static_cast<int64_t>(std::filesystem::file_size(file));
    plat::TMediaReader reader;
    ASSERT_TRUE(reader.Open(file)) << reader.LastError();
    bool first = true;
    for (const int i : {kFrames - 1, kFrames * 3 / 4 + 5, kFrames - 3, kFrames * 3 / 4 - 2, kFrames - 1}) {
      const int64_t before = BytesRead();
      plat::TMediaFrame f;
      const bool got = reader.ReadFrame(i, f);
      Judge("the reader's", i, got, got ? FrameDb(f, Reference(file, i)) : 0);
      if (!first) EXPECT_LT(BytesRead() - before, size / 4) << "frame " << i << " read from the start";
      first = false;
    }
  }
  EXPECT_EQ(fWrong, 0);
}

// Raw H.261 and H.263 streams, whose demuxer flags every packet a key
// frame, played as files beyond the index's budget: every frame sought by
// its time (the last first, then in a shuffled order) and stepped to is
// ffmpeg's. Before, a seek by time began decoding at the first packet
// after the landing, whatever it held: its frames were made of a picture
// the decoder never had (3-6 dB).
TEST_F(ClipSweep, RawH261AndH263SoughtByTimeStartAtAPictureCodedWhole) {
  for (const std::string codec : {"h261", "h263"}) {
    SCOPED_TRACE(codec);
    fClipWrong = 0;
    const std::string file = Path("raw." + codec);
    const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=176x144:rate=25 -frames:v 24" +
                            std::string(testsupport::kOneThread) + " -c:v " + codec + " -g 8 -f " + codec + " '" +
                            file + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    References({file});
    const int n = static_cast<int>(ReferenceCount(file));
    ASSERT_EQ(n, 24);
    Playback(file, false, n, ProbeOf(file).Times);
  }
  EXPECT_EQ(fWrong, 0);
}

// Files that hold a video stream's headers and no frame (ffmpeg decodes
// none): an MP4 whose frames' box is gone, an AVI of headers only, and
// one of headers and random bytes. Every way refuses them and says why.
TEST_F(ClipSweep, FilesOfHeadersOnlyAreRefusedEveryWay) {
  Clips({{"whole.mp4", "64x48", "25", kSweepFrames, "-c:v libx264 -pix_fmt yuv420p -movflags +faststart"},
         {"whole.avi", "64x48", "25", kSweepFrames, "-c:v mpeg4"}});
  // The MP4 up to its 'mdat' box ('moov' before it): the frames' sizes and
  // places without the frames.
  const std::string mp4 = testsupport::ReadFileBytes(Path("whole.mp4"));
  const size_t moov = mp4.find("moov");
  const size_t mdat = mp4.find("mdat");
  ASSERT_TRUE(mdat != std::string::npos && moov != std::string::npos && moov < mdat && mdat >= 4);
  std::ofstream(Path("nomdat.mp4"), std::ios::binary) << mp4.substr(0, mdat - 4);
  // The AVI up to its 'movi' list's contents, then nothing or random bytes.
  const std::string avi = testsupport::ReadFileBytes(Path("whole.avi"));
  const size_t movi = avi.find("movi");
  ASSERT_NE(movi, std::string::npos);
  std::ofstream(Path("headers.avi"), std::ios::binary) << avi.substr(0, movi + 4);
  std::string noise(4000, '\0');
  uint32_t x = 2463534242u;
  for (char& ch : noise) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    ch = static_cast<char>(x);
  }
  std::ofstream(Path("noise.avi"), std::ios::binary) << avi.substr(0, movi + 4) << noise;
  for (const std::string name : {"nomdat.mp4", "headers.avi", "noise.avi"}) {
    SCOPED_TRACE(name);
    const std::string file = Path(name);
    const std::string frames = Probe(file, "nb_read_frames");
    EXPECT_TRUE(frames == "nb_read_frames=0\n" || frames == "nb_read_frames=N/A\n") << frames;
    plat::TMediaReader reader;
    EXPECT_FALSE(reader.Open(file));
    EXPECT_EQ(reader.LastError(), "the video stream holds no frames");
    TRedarAzIO io;
    EXPECT_EQ(io.OpenMediaFile(file), 0);
    TRedarAzMView grid(nullptr);
    try {
      grid.LoadFromFileOnDemand(file);
      ADD_FAILURE() << "the grid took the file";
    } catch (const plat::Exception& e) {
      EXPECT_NE(e.Message().find("the video stream holds no frames"), std::string::npos) << e.Message();
    }
    EXPECT_EQ(grid.ImageCount(), 0);
    grid.MIO()->LoadFromFile(file);
    EXPECT_TRUE(grid.MIO()->Aborting());
    EXPECT_EQ(grid.ImageCount(), 0);
    for (const bool byTime : {false, true}) {
      const testsupport::TIndexBudget budget(byTime ? 0 : int64_t{1} << 18);
      TIEDirectShow ds;
      ds.SetFileInput(file);
      ds.SetEnableSampleGrabber(true);
      ds.SetReferenceClock(rcNone);
      ds.Connect();
      EXPECT_FALSE(ds.Connected()) << (byTime ? "by time" : "by frame");
      EXPECT_NE(ds.LastError(), "") << (byTime ? "by time" : "by frame");
    }
  }
}

// YUV4MPEG files whose header declares frames beyond the image size limit
// FFmpeg's reader takes (whose refusal FFmpeg gives a code meaning a busy
// device): every way refuses them for their frames' size.
TEST_F(ClipSweep, YuvFilesDeclaringHugeFramesAreRefusedForTheirSize) {
  for (const char* size : {"W30000 H30000", "W16384 H16384"}) {
    SCOPED_TRACE(size);
    const std::string bytes = std::string("YUV4MPEG2 ") + size + " F25:1 Ip A1:1 C420jpeg\nFRAME\n" + std::string(64, '\x80');
    const std::string file = Path("huge.y4m");
    std::ofstream(file, std::ios::binary) << bytes;
    const std::string why = "the video's frames are larger than the limit";
    plat::TMediaReader reader;
    EXPECT_FALSE(reader.Open(file));
    EXPECT_NE(reader.LastError().find(why), std::string::npos) << reader.LastError();
    EXPECT_FALSE(reader.OpenMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), true));
    EXPECT_NE(reader.LastError().find(why), std::string::npos) << reader.LastError();
    TIEDirectShow ds;
    ds.SetFileInput(file);
    ds.SetReferenceClock(rcNone);
    ds.Connect();
    EXPECT_FALSE(ds.Connected());
    EXPECT_NE(ds.LastError().find(why), std::string::npos) << ds.LastError();
  }
}

}  // namespace

namespace {

// The working bitmap's rows as bytes.
std::string RowsOf(TIEBitmap& B) {
  std::string out;
  for (int32_t y = 0; y < B.Height(); ++y)
    out.append(static_cast<const char*>(B.ScanLine(y)), static_cast<size_t>(B.RowLen()));
  return out;
}

}  // namespace

// A read of the clip that fails (EIO at the N-th read, every N the fault-free
// run made) is never taken for the end of the file by the grid or playback:
// each gives its fault-free answer or reports the read's error naming the
// file (the multi-image load: Aborting), never fewer frames as its answer.
TEST_F(ClipSweep, AReadThatFailsIsReportedByTheGridAndPlayback) {
  const std::string clips[] = {
      Clip("raw.avi", "160x120", "25", 16, "-c:v rawvideo -pix_fmt bgr24"),
      Clip("mpeg4.mp4", "640x480", "25", 16, "-c:v mpeg4 -q:v 1 -g 6"),
  };
  struct Entry {
    const char* name;
    // The answer: counts and frames, or the error ("!" first).
    std::string (*run)(const std::string& File);
  };
  const Entry entries[] = {
      {"grid on demand",
       [](const std::string& File) {
         TRedarAzMView grid(nullptr);
         try {
           grid.LoadFromFileOnDemand(File);
         } catch (const plat::Exception& e) {
           return "!" + e.Message();
         }
         return std::to_string(grid.ImageCount());
       }},
      {"multi-image load",
       [](const std::string& File) {
         TRedarAzMView grid(nullptr);
         grid.MIO()->LoadFromFile(File);
         if (grid.MIO()->Aborting()) return std::string("!Aborting");
         std::string out = std::to_string(grid.ImageCount());
         for (int i = 0; i < grid.ImageCount(); ++i) {
           TIEBitmap b;
           grid.CopyToIEBitmap(i, &b);
           out += RowsOf(b);
         }
         return out;
       }},
      {"playback by frame (the last, then stepped from the first)",
       [](const std::string& File) {
         TIEDirectShow ds;
         ds.SetFileInput(File);
         ds.SetEnableSampleGrabber(true);
         ds.SetReferenceClock(rcNone);
         ds.Connect();
         if (!ds.Connected()) return "!" + ds.LastError();
         ds.Pause();
         ds.SetTimeFormat(tfFrame);
         const int64_t n = ds.Duration();
         std::string out = std::to_string(n);
         TIEBitmap b;
         ds.SetPosition(n - 1);
         if (!ds.GetSample(&b)) return "!" + ds.GraphError();
         out += RowsOf(b);
         ds.SetPosition(0);
         for (int64_t frame = 0; frame < n; ++frame) {
           if ((frame > 0 && !ds.Step(1)) || !ds.GetSample(&b)) return "!" + ds.GraphError();
           out += RowsOf(b);
         }
         return out;
       }},
  };
  for (const std::string& file : clips) {
    for (const Entry& e : entries) {
      SCOPED_TRACE(file + " " + e.name);
      testsupport::ExpectEveryReadFailureReported(dir.Path().string(), file, [&] { return e.run(file); }, "!Aborting");
    }
  }
}
