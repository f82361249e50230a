// Small clips ffmpeg makes, over colour matrix (BT.601, BT.709, BT.2020),
// range (limited, full), depth (8 and 10 bits), rotation (a phone's quarter
// turns, of YUV, 24-bit and palette frames), odd frame sizes, clips that
// begin in the middle of a group of pictures (a transport or program stream
// recorded from anywhere, a stream copy of Matroska and MP4 that keeps the
// packets before its first key frame), a program stream of one packet
// without times, and container, through every way a video is shown: the
// media reader (the last frame first, frames sought in a shuffled order,
// then read one after another), the I/O component, the grid's page list of the
// file and its multi-image load, and playback by frame (through the index),
// by time (a file beyond the index's budget) and by stepping. Each clip has
// the frames ffmpeg's decode of it shows, each frame judged by that decode:
// 40 dB or better. Files of headers only are refused by every way.
// (The reader's frames after the first of a full-range stream came out with
// BT.601's matrix where the allocator gave swscale's new context the
// address of the one it replaced, as a release build's does; the
// checking build's quarantine of freed memory hides that.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/acquisition/directshow.h"
#include "imaging/io/redarazio.h"
#include "imaging/views/imagegrid.h"
#include "imaging/views/multiimageio.h"
#include "platform/core/exceptions.h"
#include "platform/media/media.h"
#include "tests/support/ffmpegclips.h"
#include "tests/support/programstream.h"
#include "tests/support/readfaultsweep.h"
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

// ffprobe's flags of the first video packet of File ("K_" for a key frame).
std::string FirstPacketFlags(const std::string& File) {
  return testsupport::Capture("ffprobe -v error -select_streams v:0 -read_intervals %+#1 -show_entries packet=flags "
                              "-of csv=p=0 '" +
                              File + "'");
}

// The video packets of File as ffprobe counts them.
int PacketCount(const std::string& File) {
  return std::atoi(testsupport::Capture("ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                                        "stream=nb_read_packets -of csv=p=0 '" +
                                        File + "'")
                       .c_str());
}

// The bytes of From from the first multiple of Unit at or after a fraction
// of its length on, written to To: a recording started anywhere. Fractions
// from 0.3 on are tried until the copy begins before a key frame.
bool CutAnywhere(const std::string& From, const std::string& To, size_t Unit) {
  const std::string all = testsupport::ReadAll(From);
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
    if (Shown && Db >= kSweepDb && (Position < 0 || Position == Want)) return;
    if (++fWrong <= 4)
      ADD_FAILURE() << How << " frame " << Want << ": " << (Shown ? "" : "nothing shown, ") << Db << " dB"
                    << (Position >= 0 ? ", position " + std::to_string(Position) : std::string());
  }

  void Reader(const std::string& File, int32_t W, int32_t H, int N) {
    plat::TMediaReader reader;
    ASSERT_TRUE(reader.Open(File)) << reader.LastError();
    EXPECT_EQ(reader.Info().Width, W);
    EXPECT_EQ(reader.Info().Height, H);
    EXPECT_EQ(reader.Info().FrameCount, N);
    // The last frame first, then all in a shuffled order, then in order.
    std::vector<int> order{N - 1};
    for (int i : testsupport::ShuffledFrames(N)) order.push_back(i);
    for (int i = 0; i < N; ++i) order.push_back(i);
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

  // The I/O component's frames of the file, in a shuffled order.
  void Component(const std::string& File, int N) {
    TIEBitmap b;
    TRedarAzIO io;
    io.SetAttachedIEBitmap(&b);
    ASSERT_EQ(io.OpenMediaFile(File), N);
    for (int i : testsupport::ShuffledFrames(N)) {
      io.LoadFromMediaFile(i);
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

  // Every frame sought in a shuffled order, by its number (ByTime: by a
  // time a quarter into its span, the file sought by time), then stepped
  // to from the first.
  void Playback(const std::string& File, bool ByTime, int N) {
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
    for (int frame : testsupport::ShuffledFrames(N)) {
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
    for (int frame = 1; frame < N; ++frame) {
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
      // MPEG-2 in a program stream of one packet without times, whose end
      // code, read as the packet's last bytes, is a packet of no frame
      // after the last one (frames counted from the packets had one too
      // many: the last failed).
      {{"onepes.mpg", "", "", 36, ""}, TMade::OnePes, "long.m2v"},
  };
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
      const std::string es = testsupport::ReadAll(from);
      ASSERT_LE(es.size(), 65532u);
      std::ofstream(file, std::ios::binary) << testsupport::ProgramStreamOfOnePes(es);
    }
    if (c.Spec.Path.rfind("long.", 0) != 0) files.push_back(file);
  }
  References(files);
  for (const TSweepClip& c : table) {
    if (c.Spec.Path.rfind("long.", 0) == 0) continue;
    SCOPED_TRACE(c.Spec.Path);
    const std::string file = Path(c.Spec.Path);
    const int n = static_cast<int>(ReferenceCount(file));
    if (c.MidGop) {
      // Begins before a key frame: packets the decoder shows no frame of.
      EXPECT_NE(FirstPacketFlags(file).rfind("K", 0), 0u);
      EXPECT_LT(n, PacketCount(file));
      EXPECT_GE(n, 10);
    } else if (c.Made == TMade::OnePes) {
      EXPECT_EQ(n, c.Spec.Frames);
      EXPECT_EQ(PacketCount(file), n + 1);
    } else {
      ASSERT_EQ(n, kSweepFrames);
    }
    const bool turned = c.Made == TMade::Turned;
    int32_t w = 64, h = 48;
    if (!c.Spec.Size.empty()) ASSERT_EQ(std::sscanf(c.Spec.Size.c_str(), "%dx%d", &w, &h), 2);
    if (turned) std::swap(w, h);
    fWrong = 0;
    Reader(file, w, h, n);
    Component(file, n);
    Grid(file, n);
    MultiLoad(file, n);
    Playback(file, false, n);
    Playback(file, true, n);
    EXPECT_EQ(fWrong, 0);
  }
}

// Files that hold a video stream's headers and no frame (ffmpeg decodes
// none): an MP4 whose frames' box is gone, an AVI of headers only, and
// one of headers and random bytes. Every way refuses them and says why.
TEST_F(ClipSweep, FilesOfHeadersOnlyAreRefusedEveryWay) {
  Clips({{"whole.mp4", "64x48", "25", kSweepFrames, "-c:v libx264 -pix_fmt yuv420p -movflags +faststart"},
         {"whole.avi", "64x48", "25", kSweepFrames, "-c:v mpeg4"}});
  // The MP4 up to its 'mdat' box ('moov' before it): the frames' sizes and
  // places without the frames.
  const std::string mp4 = testsupport::ReadAll(Path("whole.mp4"));
  const size_t moov = mp4.find("moov");
  const size_t mdat = mp4.find("mdat");
  ASSERT_TRUE(mdat != std::string::npos && moov != std::string::npos && moov < mdat && mdat >= 4);
  std::ofstream(Path("nomdat.mp4"), std::ios::binary) << mp4.substr(0, mdat - 4);
  // The AVI up to its 'movi' list's contents, then nothing or random bytes.
  const std::string avi = testsupport::ReadAll(Path("whole.avi"));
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
