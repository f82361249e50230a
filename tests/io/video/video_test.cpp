// Video files: clips made by the ffmpeg program (its lavfi test source at
// several sizes, codecs and containers) read frame by frame and compared with
// the frames ffmpeg itself decodes (one run per clip for all frames); clips we
// write read back by ffprobe and ffmpeg.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "imaging/io/imagelimits.h"
#include "imaging/io/ioutils.h"
#include "imaging/io/redarazio.h"
#include "imaging/model/libinit.h"
#include "platform/core/exceptions.h"
#include "platform/graphics/graphic.h"
#include "platform/services/uiservices.h"
#include "platform/media/media.h"
#include "tests/support/avibuild.h"
#include "tests/support/bitwriter.h"
#include "tests/support/declaredframes.h"
#include "tests/support/externaltools.h"
#include "tests/support/ffmpegclips.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/heappeak.h"
#include "tests/support/readfaultsweep.h"
#include "tests/support/seekclips.h"

using namespace ie;
using testsupport::Capture;
using testsupport::HasTool;
namespace fs = std::filesystem;

namespace {

class Video : public testsupport::TVideoFixture<::testing::Test> {
 protected:
  Video() : TVideoFixture("bgr") {}
  // The working image as blue, green, red bytes.
  static std::string Pixels(TIEBitmap* b) {
    std::string out;
    for (int32_t y = 0; y < b->Height(); ++y)
      out.append(static_cast<const char*>(b->ScanLine(y)), static_cast<size_t>(b->Width()) * 3);
    return out;
  }
  static int MaxDiff(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return 256;
    if (a == b) return 0;
    int m = 0;
    for (size_t i = 0; i < a.size(); ++i)
      m = std::max(m, std::abs(static_cast<uint8_t>(a[i]) - static_cast<uint8_t>(b[i])));
    return m;
  }
  // The mean difference per channel value, for lossy codecs.
  static double MeanDiff(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.empty()) return 256;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(static_cast<uint8_t>(a[i]) - static_cast<uint8_t>(b[i]));
    return sum / static_cast<double>(a.size());
  }
  // The reader counts the frames ffmpeg decodes in File, and every one of
  // them, sought in a shuffled order and then read one after the other to
  // the end, is the frame ffmpeg decodes at that place (within the colour
  // conversion's rounding); a wrong one is named by the frame of ffmpeg's
  // it is closest to.
  void ExpectEveryFrameFound(const std::string& file) {
    const int N = static_cast<int>(ReferenceCount(file));
    const auto nearest = [&](const std::string& pixels) {
      int best = -1;
      double score = 1e9;
      for (int k = 0; k < N; ++k)
        if (const double d = MeanDiff(pixels, Reference(file, k)); d < score) {
          score = d;
          best = k;
        }
      return best;
    };
    plat::TMediaReader reader;
    ASSERT_TRUE(reader.Open(file)) << reader.LastError();
    EXPECT_EQ(reader.Info().FrameCount, N);
    std::vector<int> order = testsupport::ShuffledFrames(N);
    for (int i = 0; i < N; ++i) order.push_back(i);
    int wrong = 0;
    for (int index : order) {
      plat::TMediaFrame frame;
      ASSERT_TRUE(reader.ReadFrame(index, frame)) << index << ": " << reader.LastError();
      const std::string pixels(frame.Pixels.begin(), frame.Pixels.end());
      if (MaxDiff(pixels, Reference(file, index)) > 3 && wrong++ < 3)
        ADD_FAILURE() << "frame " << index << " shows frame " << nearest(pixels);
    }
    EXPECT_EQ(wrong, 0);
  }
  // ffmpeg's decode of each of Files as blue, green, red rows (its own
  // conversion into that order), Width x Height pixels a frame (the
  // file's Sizes), all in one ffmpeg run.
  struct TShown {
    std::string File;
    int32_t Width, Height;
  };
  std::vector<std::vector<std::string>> FfmpegBgrFrames(const std::vector<TShown>& Files) {
    std::string in, out;
    for (size_t k = 0; k < Files.size(); ++k) {
      in += std::string(testsupport::kOneThread) + " -i '" + Files[k].File + "'";
      out += " -map " + std::to_string(k) + ":v:0 -fps_mode passthrough -pix_fmt bgr24 -f rawvideo '" +
             Path("frames" + std::to_string(k) + ".bgr") + "'";
    }
    const std::string cmd = "ffmpeg -v error -y" + in + out;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::vector<std::vector<std::string>> all;
    for (size_t k = 0; k < Files.size(); ++k) {
      const std::string bytes = testsupport::ReadFileBytes(Path("frames" + std::to_string(k) + ".bgr"));
      const size_t size = static_cast<size_t>(Files[k].Width) * static_cast<size_t>(Files[k].Height) * 3;
      std::vector<std::string> frames;
      for (size_t at = 0; size > 0 && at + size <= bytes.size(); at += size) frames.push_back(bytes.substr(at, size));
      EXPECT_EQ(frames.size() * size, bytes.size())
          << Files[k].File << " is not " << Files[k].Width << " x " << Files[k].Height;
      all.push_back(std::move(frames));
    }
    return all;
  }
};

// Lossless clips must match ffmpeg's own frames exactly; lossy ones within a
// tolerance of 3 levels per channel (the same decoder, colour conversion
// rounding only). Frames are read out of order so that seeking back to a key
// frame is exercised.
TEST_F(Video, FramesMatchWhatFfmpegExtracts) {
  // Reordered (B-) frames: AVI packets carry no presentation times, so the
  // frames count in the order they are shown (as ffmpeg numbers them), the
  // first ones included; MP4 has the times.
  const std::vector<int> someFrames = {-1, 2, 3, 0, -2};
  const std::vector<int> everyFrame = {0, 1, 2, 3, 4, 5, 6, 7, 14, 8, 9, 13, 10, 11, 12, 1, 0, 7};
  const struct {
    const char* name;
    const char* size;
    const char* rate;
    int frames;
    const char* args;
    int tolerance;
    bool media;  // opened as a media file rather than as AVI
    const std::vector<int>* order;  // the indexes read (-1 the last, -2 the middle one)
  } cases[] = {
      {"raw.avi", "64x48", "25", 10, "-c:v rawvideo -pix_fmt bgr24", 0, false, &someFrames},
      {"ffv1.avi", "40x30", "30000/1001", 12, "-c:v ffv1 -pix_fmt bgr0", 0, false, &someFrames},
      {"png.avi", "33x17", "10", 6, "-c:v png", 0, false, &someFrames},
      {"mpeg4.avi", "96x64", "25", 15, "-c:v mpeg4 -g 5 -q:v 2", 3, false, &someFrames},
      {"bframes.mp4", "80x48", "25", 15, "-c:v mpeg4 -g 6 -bf 2 -q:v 2", 3, true, &everyFrame},
      {"bframes.avi", "80x48", "25", 15, "-c:v mpeg4 -g 6 -bf 2 -q:v 2", 3, false, &everyFrame},
      {"h264.avi", "80x48", "25", 15, "-c:v libx264 -g 6 -bf 2 -pix_fmt yuv444p -qp 0", 3, false, &everyFrame},
      {"ffv1.mkv", "50x20", "5", 8, "-c:v ffv1", 3, true, &someFrames},
  };
  // All clips' frames decoded in one ffmpeg run.
  std::vector<testsupport::TClipSpec> specs;
  std::vector<std::string> files;
  for (const auto& c : cases) {
    specs.push_back({c.name, c.size, c.rate, c.frames, c.args});
    files.push_back(Path(c.name));
  }
  Clips(specs);
  References(files);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Path(c.name);
    TRedarAzIO io;
    const int32_t count = c.media ? io.OpenMediaFile(file) : io.OpenAVIFile(file);
    ASSERT_EQ(count, c.frames);
    EXPECT_EQ(ReferenceCount(file), static_cast<size_t>(c.frames));
    EXPECT_FALSE(io.Aborting());
    EXPECT_EQ(io.Params().ImageCount(), c.frames);
    std::map<int, std::string> references;
    for (int pick : *c.order) {
      const int index = pick == -1 ? c.frames - 1 : pick == -2 ? c.frames / 2 : pick;
      SCOPED_TRACE(index);
      if (!references.count(index)) references[index] = Reference(file, index);
      if (c.media)
        io.LoadFromMediaFile(index);
      else
        io.LoadFromAVI(index);
      ASSERT_FALSE(io.Aborting());
      EXPECT_EQ(io.IEBitmap()->PixelFormat(), ie24RGB);
      EXPECT_LE(MaxDiff(Pixels(io.IEBitmap()), references[index]), c.tolerance);
      if (c.media) {
        EXPECT_EQ(io.Params().ImageIndex(), index);
      }
    }
    EXPECT_EQ(io.Params().Width(), io.IEBitmap()->Width());
    EXPECT_EQ(io.Params().OriginalHeight(), io.IEBitmap()->Height());
  }
}

// Every frame of each codec in each container, sought in a shuffled order
// and then read one after the other to the end, is the frame ffmpeg decodes
// at that place (the nearest of its frames, within the colour conversion's
// rounding).
TEST_F(Video, EveryFrameIsFoundInEveryCodecAndContainer) {
  std::vector<testsupport::TClipSpec> specs = testsupport::SeekClipSpecs();
  for (const testsupport::TClipSpec& c : testsupport::OpenGopClipSpecs()) specs.push_back(c);
  const std::vector<std::string> files = ClipsWithReferences(specs);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    ASSERT_EQ(ReferenceCount(file), static_cast<size_t>(testsupport::kSeekClipFrames));
    ExpectEveryFrameFound(file);
  }
}

// A clip trimmed with "ffmpeg -ss 0.5 -c copy" keeps the packets from the
// key frame before the cut and an edit list that starts at the cut: FFmpeg
// marks the packets before it discarded and shows the clip from the cut.
// The reader counts and seeks the frames ffmpeg shows (37 of 50), with a
// short and a long group of pictures (13 frames before the cut).
TEST_F(Video, EditListsShowTheFramesFfmpegShows) {
  for (const char* gop : {"12", "250"}) {
    SCOPED_TRACE(gop);
    const std::string whole = Clip(std::string("whole") + gop + ".mp4", "64x48", "25", 50,
                                   std::string("-c:v libx264 -bf 3 -pix_fmt yuv420p -g ") + gop);
    const std::string cut = Path(std::string("cut") + gop + ".mp4");
    const std::string cmd = "ffmpeg -v error -y -ss 0.5 -i '" + whole + "' -c copy '" + cut + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    ASSERT_EQ(ReferenceCount(cut), 37u);
    ExpectEveryFrameFound(cut);
    TRedarAzIO io;
    EXPECT_EQ(io.OpenMediaFile(cut), 37);
    EXPECT_EQ(IECountImagesInFile(cut), 37);
  }
}

// Reading the frames one after another decodes on: the frames a decoder
// gives out only when it is drained at the file's end come from it, with
// no seek back (which decoded the last group again for each of them). The
// file is overwritten once its end was read: a seek would find nothing.
TEST_F(Video, FramesAfterTheEndWasReadComeFromTheDrainedDecoder) {
  // Noise at a high quality: large enough that a seek back reads the file
  // again (FFmpeg buffers 32 KiB of it); B-frames throughout, so the last
  // frames wait for the drain.
  const int N = 12;
  const std::string clip = Clip("drained.mkv", "320x240", "25", N,
                                "-vf noise=alls=40:allf=t+u -c:v libx264 -bf 3 -x264-params b-adapt=0 -crf 4 "
                                "-pix_fmt yuv420p");
  ASSERT_GT(fs::file_size(clip), 256u << 10);
  ASSERT_EQ(ReferenceCount(clip), static_cast<size_t>(N));
  const std::string last = Reference(clip, N - 1);
  plat::TMediaReader reader;
  ASSERT_TRUE(reader.Open(clip)) << reader.LastError();
  plat::TMediaFrame frame;
  // Frame N - 2 is the last packet, a B-frame out only when drained.
  for (int i = 0; i < N - 1; ++i) ASSERT_TRUE(reader.ReadFrame(i, frame)) << i << ": " << reader.LastError();
  { std::ofstream(clip, std::ios::binary | std::ios::in) << std::string(fs::file_size(clip), '\0'); }
  ASSERT_TRUE(reader.ReadFrame(N - 1, frame)) << reader.LastError();
  EXPECT_LE(MaxDiff(std::string(frame.Pixels.begin(), frame.Pixels.end()), last), 3);
}

// Reading the frames one after another takes no memory anew for the
// conversion of each (the pages of a frame made for every frame cost ten
// times the decoding): what is allocated is the rows given out, a frame
// each, and little else.
TEST_F(Video, FramesReadOneAfterAnotherTakeLittleNewMemory) {
  const int N = 20;
  const std::string clip = Clip("steps.mp4", "320x240", "25", N, "-c:v libx264 -bf 3 -pix_fmt yuv420p");
  plat::TMediaReader reader;
  ASSERT_TRUE(reader.Open(clip)) << reader.LastError();
  plat::TMediaFrame first;
  ASSERT_TRUE(reader.ReadFrame(0, first));
  const int64_t rows = int64_t{320} * 240 * 3;
  const int64_t allocated = testsupport::HeapAllocatedDuring([&] {
    for (int i = 1; i < N; ++i) {
      plat::TMediaFrame frame;  // as the input/output component takes each
      ASSERT_TRUE(reader.ReadFrame(i, frame)) << i;
    }
  });
  if (allocated >= 0) {
    EXPECT_LT(allocated, (N - 1) * rows * 3 / 2);
  }
}

TEST_F(Video, FrameDelaysFollowTheStreamRate) {
  EXPECT_DOUBLE_EQ(IEFrameDelayMs(25, 1), 40.0);
  EXPECT_NEAR(IEFrameDelayMs(30000, 1001), 33.3667, 1e-4);
  // No rate: no delay rather than a division by zero.
  EXPECT_EQ(IEFrameDelayMs(0, 1), 0.0);
  EXPECT_EQ(IEFrameDelayMs(25, 0), 0.0);

  TRedarAzIO io;
  ASSERT_EQ(io.OpenAVIFile(Clip("ntsc.avi", "16x16", "30000/1001", 3, "-c:v rawvideo -pix_fmt bgr24")), 3);
  EXPECT_NEAR(io.Params().AVI_FrameDelayTime(), 33.3667, 1e-4);
  ASSERT_EQ(io.OpenMediaFile(Clip("pal.mkv", "16x16", "25", 4, "-c:v ffv1")), 4);
  io.LoadFromMediaFile(1);
  EXPECT_NEAR(io.Params().MEDIAFILE_FrameDelayTime(), 40.0, 1e-6);
}

// Clips whose container declares a length other than their frames' (an
// edit list that starts between key frames, a copy that keeps the packets
// before its first key frame) show each frame for the stream's frame time.
TEST_F(Video, CutClipsFramesTakeTheStreamsFrameTime) {
  const std::string whole = Clip("whole.mkv", "64x48", "25", 50, "-c:v libx264 -bf 2 -g 12 -pix_fmt yuv420p");
  for (const std::string& args : {"-ss 0.5 -i '" + whole + "' -c copy", "-i '" + whole + "' -ss 0.3 -c copy -copyinkf"}) {
    SCOPED_TRACE(args);
    const std::string cut = Path("cut.mp4");
    const std::string cmd = "ffmpeg -v error -y " + args + " '" + cut + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    TRedarAzIO io;
    ASSERT_EQ(io.OpenMediaFile(cut), static_cast<int32_t>(ReferenceCount(cut)));
    io.LoadFromMediaFile(1);
    EXPECT_FALSE(io.Aborting());
    EXPECT_NEAR(io.Params().MEDIAFILE_FrameDelayTime(), 40.0, 1e-6);
  }
}

// A frame that cannot be read sets Aborting; the next good frame clears it.
TEST_F(Video, AGoodFrameAfterOneThatCannotBeReadClearsAborting) {
  TRedarAzIO io;
  ASSERT_EQ(io.OpenMediaFile(Clip("four.mkv", "16x16", "25", 4, "-c:v ffv1")), 4);
  io.LoadFromMediaFile(7);
  EXPECT_TRUE(io.Aborting());
  io.LoadFromMediaFile(2);
  EXPECT_FALSE(io.Aborting());
  EXPECT_EQ(io.IEBitmap()->Width(), 16);
}

TEST_F(Video, MediaSourcesCountingOnlyTimeAreSteppedByTheMeanFrameTime) {
  const struct {
    int64_t duration, frameUnits, average;
    bool ok;
    int64_t frames, mul;
    double rateMs;
  } cases[] = {
      {10'000'000, 25, 400'000, true, 25, 1, 40.0},                // frame units
      {10'000'000, 10'000'000, 400'000, true, 25, 400'000, 40.0},  // time only
      {10'000'000, 10'000'000, 0, true, 10'000'000, 1, 0.0001},    // no mean time known
      {20'000'000, 25, 400'000, true, 25, 1, 40.0},                // a length beyond the frames (a cut clip)
      {10'000'000, 0, 400'000, false, 0, 1, 0},                    // length but no frames
      {0, 25, 400'000, false, 0, 1, 0},                            // no length
  };
  for (const auto& c : cases) {
    const TIEMediaTiming t = IEMediaFileTiming(c.duration, c.frameUnits, c.average);
    EXPECT_EQ(t.Ok, c.ok) << c.frameUnits;
    if (!c.ok) continue;
    EXPECT_EQ(t.Frames, c.frames);
    EXPECT_EQ(t.Mul, c.mul);
    EXPECT_NEAR(t.RateMs, c.rateMs, 1e-9);
  }
}

TEST_F(Video, IndexesOutsideTheClipLoadNothingButStillFinish) {
  TRedarAzIO io;
  int finished = 0;
  io.OnFinishWork = [&](TObject*) { ++finished; };
  io.LoadFromAVI(0);  // nothing open
  EXPECT_EQ(finished, 1);
  ASSERT_EQ(io.OpenAVIFile(Clip("c.avi", "24x16", "25", 5, "-c:v rawvideo -pix_fmt bgr24")), 5);
  EXPECT_TRUE(io.IsOpenAVI());
  for (int32_t index : {-1, 5, INT32_MIN}) {
    io.LoadFromAVI(index);
    EXPECT_EQ(io.IEBitmap()->Width(), 0) << index;
    EXPECT_FALSE(io.Aborting());
  }
  EXPECT_EQ(finished, 4);
  io.LoadFromAVI(4);
  EXPECT_EQ(io.IEBitmap()->Width(), 24);
  EXPECT_EQ(io.Params().BitsPerSample(), 8);
  EXPECT_EQ(io.Params().SamplesPerPixel(), 3);
  EXPECT_EQ(io.Params().DpiX(), IEDefaultImageDpiX);
  io.CloseAVIFile();
  EXPECT_FALSE(io.IsOpenAVI());
  // Media files: nothing without one open, and no finish event.
  io.LoadFromMediaFile(0);
  EXPECT_EQ(finished, 5);
}

TEST_F(Video, FramesLoadOnAWorkerInAsyncMode) {
  const std::string file = Clip("async.avi", "32x24", "25", 6, "-c:v rawvideo -pix_fmt bgr24");
  TIEBitmap image;
  auto io = TRedarAzIO::CreateFromBitmap(&image);
  ASSERT_EQ(io->OpenAVIFile(file), 6);
  io->SetAsyncMode(true);
  io->LoadFromAVI(4);
  io->WaitThreads(false);
  EXPECT_EQ(io->ThreadsCount(), 0);
  EXPECT_FALSE(io->Aborting());
  EXPECT_EQ(Pixels(&image), Reference(file, 4));
}

TEST_F(Video, BadFilesGiveAClearFailureAndNoCrash) {
  const std::string audio = Path("audio.avi");
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i sine=duration=0.2 '" + audio + "'").c_str()), 0);
  const std::string text = Path("notes.avi");
  { std::ofstream(text) << "not a video at all\n"; }
  const std::string full = Clip("full.avi", "64x48", "25", 10, "-c:v rawvideo -pix_fmt bgr24");
  for (const std::string& bad : {audio, text, Path("missing.avi")}) {
    TRedarAzIO io;
    EXPECT_EQ(io.OpenAVIFile(bad), 0) << bad;
    EXPECT_TRUE(io.Aborting());
    EXPECT_FALSE(io.IsOpenAVI());
    EXPECT_EQ(io.OpenMediaFile(bad), 0) << bad;
    EXPECT_TRUE(io.Aborting());
    EXPECT_EQ(IECountImagesInFile(bad), 0);
  }
  // A clip cut in the middle of its frames: the frames before the cut read.
  const std::string cut = Path("cut.avi");
  fs::copy_file(full, cut);
  fs::resize_file(cut, fs::file_size(full) * 6 / 10);
  TRedarAzIO io;
  const int32_t count = io.OpenAVIFile(cut);
  ASSERT_GT(count, 2);
  ASSERT_LT(count, 10);
  io.LoadFromAVI(1);
  EXPECT_FALSE(io.Aborting());
  EXPECT_EQ(Pixels(io.IEBitmap()), Reference(full, 1));
  for (int32_t i = 0; i < count; ++i) io.LoadFromAVI(i);  // no crash, whatever the last one holds
  EXPECT_EQ(IECountImagesInFile(full), 10);
  // Names are local files, never patterns or addresses.
  const std::string odd = Path("take %03d, http:x.avi");
  fs::copy_file(full, odd);
  EXPECT_EQ(TRedarAzIO().OpenAVIFile(odd), 10);
}

// --- Writing --------------------------------------------------------------------------

// Frames whose pixels depend on the frame number.
void Paint(TIEBitmap& b, int frame) {
  for (int32_t y = 0; y < b.Height(); ++y) {
    auto* p = static_cast<uint8_t*>(b.ScanLine(y));
    for (int32_t x = 0; x < b.Width(); ++x) {
      p[x * 3] = static_cast<uint8_t>(x * 4 + frame * 10);
      p[x * 3 + 1] = static_cast<uint8_t>(y * 6);
      p[x * 3 + 2] = static_cast<uint8_t>((x + y) * 2 + frame);
    }
  }
}

TEST_F(Video, WrittenClipsReadBackInFfprobeAndFfmpeg) {
  const struct {
    const char* codec;
    double rate;
    const char* probed;  // codec_name, r_frame_rate
    double tolerance;    // mean difference per channel value
  } cases[] = {
      {"DIB ", 29.97, "codec_name=rawvideo\nr_frame_rate=2997/100\n", 0},
      {"MP4V", 25, "codec_name=mpeg4\nr_frame_rate=25/1\n", 4},
      {"FFV1", 12.5, "codec_name=ffv1\nr_frame_rate=25/2\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codec);
    const std::string file = Path(std::string("w") + c.codec[1] + ".avi");
    TRedarAzIO io;
    io.IEBitmap()->Allocate(48, 32, ie24RGB);
    io.Params().SetWidth(48);
    io.Params().SetHeight(32);
    ASSERT_EQ(io.CreateAVIFile(file, c.rate, c.codec), ieaviOK);
    EXPECT_FALSE(io.Aborting());
    std::vector<std::string> frames;
    for (int f = 0; f < 4; ++f) {
      Paint(*io.IEBitmap(), f);
      frames.push_back(Pixels(io.IEBitmap()));
      io.SaveToAVI();
      ASSERT_FALSE(io.Aborting());
    }
    EXPECT_FALSE(fs::exists(file));  // named when finished
    io.CloseAVIFile();
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(Probe(file, "codec_name,r_frame_rate"), c.probed);
    EXPECT_EQ(Probe(file, "width,height,nb_read_frames"), "width=48\nheight=32\nnb_read_frames=4\n");
    for (int f : {0, 3}) EXPECT_LE(MeanDiff(Reference(file, f), frames[f]), c.tolerance) << f;
    // And through our own reader.
    ASSERT_EQ(io.OpenAVIFile(file), 4);
    io.LoadFromAVI(2);
    EXPECT_LE(MeanDiff(Pixels(io.IEBitmap()), frames[2]), c.tolerance);
  }
}

TEST_F(Video, PaletteAlphaAndBilevelImagesMakeTheirFrameFormats) {
  // Grey with parameters of 8 bits x 1 sample: palette frames.
  {
    const std::string file = Path("pal.avi");
    TRedarAzIO io;
    io.IEBitmap()->Allocate(20, 10, ie24RGB);
    for (int32_t y = 0; y < 10; ++y) {
      auto* p = static_cast<uint8_t*>(io.IEBitmap()->ScanLine(y));
      for (int32_t x = 0; x < 60; ++x) p[x] = static_cast<uint8_t>(y * 20);
    }
    io.Params().SetWidth(20);
    io.Params().SetHeight(10);
    io.Params().SetBitsPerSample(8);
    io.Params().SetSamplesPerPixel(1);
    ASSERT_EQ(io.CreateAVIFile(file, 25, "DIB "), ieaviOK);
    const std::string expected = Pixels(io.IEBitmap());
    io.SaveToAVI();
    io.SaveToAVI();
    io.CloseAVIFile();
    EXPECT_EQ(Probe(file, "pix_fmt,nb_read_frames"), "pix_fmt=pal8\nnb_read_frames=2\n");
    EXPECT_EQ(Reference(file, 1), expected);
  }
  // An image with alpha: 32-bit frames that keep the alpha.
  {
    const std::string file = Path("alpha.avi");
    TRedarAzIO io;
    io.IEBitmap()->Allocate(8, 4, ie24RGB);
    Paint(*io.IEBitmap(), 0);
    TIEBitmap* a = io.IEBitmap()->AlphaChannel();
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 8; ++x) static_cast<uint8_t*>(a->ScanLine(y))[x] = static_cast<uint8_t>(x * 30);
    io.Params().SetWidth(8);
    io.Params().SetHeight(4);
    ASSERT_EQ(io.CreateAVIFile(file, 25, "DIB "), ieaviOK);
    io.SaveToAVI();
    io.CloseAVIFile();
    EXPECT_EQ(Probe(file, "pix_fmt"), "pix_fmt=bgra\n");
    const std::string alpha = Capture("ffmpeg -v error -i '" + file + "' -f rawvideo -pix_fmt gray -vf alphaextract -");
    ASSERT_EQ(alpha.size(), 32u);
    EXPECT_EQ(static_cast<uint8_t>(alpha[8 + 5]), 150);
  }
  // A bilevel image: a proper 24-bit frame, and the caller's image stays bilevel.
  {
    const std::string file = Path("bw.avi");
    TRedarAzIO io;
    io.IEBitmap()->Allocate(16, 2, ie1g);
    static_cast<uint8_t*>(io.IEBitmap()->ScanLine(0))[0] = 0xF0;  // four white pixels, then black
    io.Params().SetWidth(16);
    io.Params().SetHeight(2);
    ASSERT_EQ(io.CreateAVIFile(file, 25, "DIB "), ieaviOK);
    io.SaveToAVI();
    io.CloseAVIFile();
    EXPECT_EQ(io.IEBitmap()->PixelFormat(), ie1g);
    const std::string ref = Reference(file, 0);
    ASSERT_EQ(ref.size(), 16u * 2 * 3);
    EXPECT_EQ(ref.substr(0, 12), std::string(12, '\xFF'));
    EXPECT_EQ(ref.substr(12, 3), std::string(3, '\0'));
  }
  // A 1-bit clip (made by ffmpeg) reads back bilevel: white where ffmpeg's
  // frame is white.
  {
    const std::string file = Clip("mono.avi", "32x16", "25", 2, "-pix_fmt monow -c:v rawvideo");
    TRedarAzIO io;
    ASSERT_EQ(io.OpenAVIFile(file), 2);
    io.LoadFromAVI(1);
    TIEBitmap* b = io.IEBitmap();
    ASSERT_EQ(b->PixelFormat(), ie1g);
    EXPECT_EQ(io.Params().BitsPerSample(), 1);
    EXPECT_EQ(io.Params().SamplesPerPixel(), 1);
    const std::string ref = Reference(file, 1);
    ASSERT_EQ(ref.size(), 32u * 16 * 3);
    int bad = 0;
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 32; ++x) bad += b->GetPixels_ie1g(x, y) != (ref[(y * 32 + x) * 3] != 0);
    EXPECT_EQ(bad, 0);
  }
}

TEST_F(Video, CodecProblemsComeBackAsTheResult) {
  TRedarAzIO io;
  io.IEBitmap()->Allocate(16, 16, ie24RGB);
  io.Params().SetWidth(16);
  io.Params().SetHeight(16);
  // Unknown codes, short codes padded with blanks: no compressor, nothing open, no file.
  for (const char* codec : {"ZZZZ", "Q", "ab"}) {
    EXPECT_EQ(io.CreateAVIFile(Path("n.avi"), 25, codec), ieaviNOCOMPRESSOR) << codec;
    EXPECT_TRUE(io.Aborting());
    io.SaveToAVI();  // nothing open: nothing happens
    io.CloseAVIFile();
    EXPECT_EQ(testsupport::FilesIn(dir.Path()), 0u);
  }
  // No code: the compression dialog. Cancelled, it is no compressor and
  // nothing stays open; a codec chosen there writes the clip.
  {
    auto script = std::make_unique<TScriptedUIServices>();
    TScriptedUIServices* s = script.get();
    s->ExpectListChoice(std::nullopt).ExpectListChoice(std::string("[FFV1]"));
    auto previous = SetUIServices(std::move(script));
    EXPECT_EQ(io.CreateAVIFile(Path("d.avi"), 25, ""), ieaviNOCOMPRESSOR);
    EXPECT_TRUE(io.Aborting());
    io.SaveToAVI();
    io.CloseAVIFile();
    EXPECT_EQ(testsupport::FilesIn(dir.Path()), 0u);
    EXPECT_EQ(io.CreateAVIFile(Path("d.avi"), 25, ""), ieaviOK);
    io.SaveToAVI();
    io.CloseAVIFile();
    EXPECT_EQ(s->Pending(), 0u);
    ASSERT_EQ(s->Shown().size(), 2u);
    EXPECT_EQ(s->Shown()[1].Caption, "Video Compression");
    SetUIServices(std::move(previous));
    EXPECT_EQ(Probe(Path("d.avi"), "codec_name,nb_read_frames"), "codec_name=ffv1\nnb_read_frames=1\n");
    fs::remove(Path("d.avi"));
  }
  EXPECT_THROW(io.CreateAVIFile(Path("no-such-folder/x.avi"), 25, "DIB "), EInvalidGraphic);
  // A finished file replaces an existing one only when it is complete.
  const std::string file = Path("keep.avi");
  { std::ofstream(file) << "old"; }
  ASSERT_EQ(io.CreateAVIFile(file, 25, "DIB "), ieaviOK);
  io.SaveToAVI();
  EXPECT_EQ(testsupport::ReadAll(file), "old");
  io.CloseAVIFile();
  EXPECT_EQ(Probe(file, "nb_read_frames"), "nb_read_frames=1\n");
}

// Palette (8-bit) frames, from ffmpeg and from our own writer: the palette
// comes with the first packet only, yet every frame read, in any order,
// shows its colours.
TEST_F(Video, PaletteFramesKeepTheirColoursInAnyOrder) {
  const std::string file = Clip("pal8.avi", "40x30", "25", 6, "-pix_fmt pal8 -c:v rawvideo");
  ASSERT_EQ(Probe(file, "pix_fmt"), "pix_fmt=pal8\n");
  TRedarAzIO io;
  ASSERT_EQ(io.OpenAVIFile(file), 6);
  for (int index : {5, 0, 3, 1, 5, 2}) {
    SCOPED_TRACE(index);
    io.LoadFromAVI(index);
    ASSERT_FALSE(io.Aborting());
    EXPECT_EQ(MaxDiff(Pixels(io.IEBitmap()), Reference(file, index)), 0);
  }
  // Our own palette clip, read back by us after the frames were counted.
  const std::string ours = Path("ours.avi");
  TRedarAzIO w;
  w.IEBitmap()->Allocate(16, 8, ie24RGB);
  w.Params().SetWidth(16);
  w.Params().SetHeight(8);
  w.Params().SetBitsPerSample(8);
  w.Params().SetSamplesPerPixel(1);
  ASSERT_EQ(w.CreateAVIFile(ours, 25, "DIB "), ieaviOK);
  std::vector<std::string> frames;
  for (int f = 0; f < 3; ++f) {
    w.IEBitmap()->Fill(f == 0 ? 0x2040C0 : f == 1 ? 0xC08020 : 0x10F010);
    frames.push_back(Pixels(w.IEBitmap()));
    w.SaveToAVI();
  }
  w.CloseAVIFile();
  ASSERT_EQ(io.OpenAVIFile(ours), 3);
  for (int index : {2, 0, 1}) {
    io.LoadFromAVI(index);
    EXPECT_EQ(Pixels(io.IEBitmap()), frames[static_cast<size_t>(index)]) << index;
  }
}

// Frames whose layout changes within a clip: the first frame fixes the
// stream's layout and every later one is converted to it (an alpha channel
// dropped from a 24-bit stream, full alpha added in a 32-bit one).
TEST_F(Video, FramesOfAnotherLayoutTakeTheStreamsLayout) {
  for (const bool alphaFirst : {false, true}) {
    SCOPED_TRACE(alphaFirst ? "alpha, then opaque" : "opaque, then alpha");
    const std::string file = Path(alphaFirst ? "ao.avi" : "oa.avi");
    TRedarAzIO io;
    io.Params().SetWidth(8);
    io.Params().SetHeight(4);
    ASSERT_EQ(io.CreateAVIFile(file, 25, "DIB "), ieaviOK);
    std::vector<std::string> colours;
    for (int f = 0; f < 2; ++f) {
      io.IEBitmap()->Allocate(8, 4, ie24RGB);
      io.IEBitmap()->RemoveAlphaChannel(false, static_cast<TColor>(0xFFFFFF));
      Paint(*io.IEBitmap(), f);
      colours.push_back(Pixels(io.IEBitmap()));
      if ((f == 0) == alphaFirst) io.IEBitmap()->AlphaChannel()->Fill(77);
      io.SaveToAVI();
      ASSERT_FALSE(io.Aborting()) << f;
    }
    io.CloseAVIFile();
    EXPECT_EQ(Probe(file, "pix_fmt,nb_read_frames"),
              std::string("pix_fmt=") + (alphaFirst ? "bgra" : "bgr24") + "\nnb_read_frames=2\n");
    for (int f = 0; f < 2; ++f) EXPECT_EQ(Reference(file, f), colours[static_cast<size_t>(f)]) << f;
    if (alphaFirst) {
      const std::string alpha =
          Capture("ffmpeg -v error -i '" + file + "' -f rawvideo -pix_fmt gray -vf alphaextract -");
      ASSERT_EQ(alpha.size(), 2u * 32);
      EXPECT_EQ(alpha.substr(0, 32), std::string(32, '\x4D'));
      EXPECT_EQ(alpha.substr(32), std::string(32, '\xFF'));
    }
  }
}

// Header values no encoder writes: a length or frame time that does not fit
// in 64 bits is refused, whatever fits gives a length of 0 or more; a
// stream without frames, or one whose only chunk claims more than the file
// holds, is a failed open.
TEST_F(Video, AbsurdHeadersAndMissingFramesFailCleanly) {
  struct Case {
    testsupport::TAviSpec spec;
    bool opens;  // whether Open may succeed at all
  };
  const Case cases[] = {
      {{1, 0x7FFFFFFF, 0xFFFFFFFF, 1, 16}, true},  {{0x7FFFFFFF, 1, 0xFFFFFFFF, 1, 16}, true},
      {{1, 0xFFFFFFFF, 0xFFFFFFFF, 1, 16}, true},  {{1, 0x7FFFFFFF, 1, 3, 16}, true},
      {{25, 1, 0, 0, 16}, false},                  {{25, 1, 1, 1, 0x7FFFFFF0}, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << n);
    const std::string bytes = testsupport::MakeAvi(c.spec);
    const std::string file = Path("h" + std::to_string(n++) + ".avi");
    { std::ofstream(file, std::ios::binary) << bytes; }
    for (const bool quick : {true, false}) {
      plat::TMediaReader reader;
      const bool ok = quick ? reader.OpenMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), false)
                            : reader.Open(file);
      if (!ok) {
        EXPECT_FALSE(reader.LastError().empty());
        continue;
      }
      EXPECT_TRUE(c.opens || quick);
      EXPECT_GE(reader.Info().Duration, 0);
      EXPECT_GE(reader.Info().AverageTimePerFrame, 0);
    }
    TRedarAzIO io;
    const int32_t frames = io.OpenAVIFile(file);
    EXPECT_EQ(frames == 0, io.Aborting());
    if (!c.opens) {
      EXPECT_EQ(frames, 0);
    }
    for (int32_t i = 0; i < frames; ++i) io.LoadFromAVI(i);  // decodes or fails, no crash
    EXPECT_GE(IECountImagesInFile(file), 0);
  }
}

// The writer refuses what the other writers refuse, and a file it cannot
// write (a full disk, here a file-size limit) is reported as they report
// it: the file and the cause; the old file stays and nothing is left over.
TEST_F(Video, ReadOnlyFilesAreRefusedAndWriteErrorsNameFileAndCause) {
  const std::string locked = Path("locked.avi");
  { std::ofstream(locked) << "keep"; }
  ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
  TRedarAzIO io;
  io.IEBitmap()->Allocate(64, 64, ie24RGB);
  io.Params().SetWidth(64);
  io.Params().SetHeight(64);
  try {
    io.CreateAVIFile(locked, 25, "DIB ");
    ADD_FAILURE() << "replaced";
  } catch (const EInvalidGraphic& e) {
    EXPECT_NE(std::string(e.what()).find(locked), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("The file is read-only"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(io.Aborting());
  EXPECT_EQ(testsupport::ReadAll(locked), "keep");

  const std::string full = Path("full.avi");
  { std::ofstream(full) << "old clip"; }
  const size_t files = testsupport::FilesIn(dir.Path());
  const std::string message = testsupport::MessageOfWriteUnderLimit<EWriteError>(40000, [&] {
    ASSERT_EQ(io.CreateAVIFile(full, 25, "DIB "), ieaviOK);
    for (int f = 0; f < 10; ++f) {
      Paint(*io.IEBitmap(), f);
      io.SaveToAVI();
    }
    io.CloseAVIFile();
  });
  EXPECT_NE(message.find(full), std::string::npos) << message;
  EXPECT_NE(message.find("File too large"), std::string::npos) << message;
  EXPECT_TRUE(io.Aborting());
  io.CloseAVIFile();
  EXPECT_TRUE(testsupport::ReadAll(full) == "old clip");
  EXPECT_EQ(testsupport::FilesIn(dir.Path()), files);
}

}  // namespace

// A quick look at bytes in memory (no packet scan, a short analysis) gives
// the stream information and frames as a full open does.
TEST_F(Video, QuickLooksGiveWhatTheFullOpenGives) {
  testsupport::TAviSpec spec;
  spec.Chunks = 3;
  spec.Length = 3;
  const std::string avi = testsupport::MakeAvi(spec);
  const std::string file = Path("quick.avi");
  { std::ofstream(file, std::ios::binary) << avi; }
  plat::TMediaReader whole, quick;
  ASSERT_TRUE(whole.Open(file));
  ASSERT_TRUE(quick.OpenMemory(reinterpret_cast<const uint8_t*>(avi.data()), avi.size(), false)) << quick.LastError();
  EXPECT_EQ(quick.Info().Width, whole.Info().Width);
  EXPECT_EQ(quick.Info().Height, whole.Info().Height);
  EXPECT_EQ(quick.Info().Rate, whole.Info().Rate);
  EXPECT_EQ(quick.Info().FourCC, whole.Info().FourCC);
  for (int64_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    plat::TMediaFrame a, b;
    ASSERT_TRUE(whole.ReadFrame(i, a));
    ASSERT_TRUE(quick.ReadFrame(i, b)) << quick.LastError();
    EXPECT_EQ(b.Width, a.Width);
    EXPECT_EQ(b.BytesPerPixel, a.BytesPerPixel);
    EXPECT_EQ(b.Pixels, a.Pixels);
  }
}

namespace {

// A RIFF file of the given form whose INFO list declares a tag of Declared
// bytes with four bytes behind it: FFmpeg's RIFF readers allocate and zero
// what the tag declares (bounded by the list's declared size only) before
// they read it.
std::string RiffWithInfoTag(const std::string& Form, uint32_t Declared) {
  auto le32 = [](uint32_t v) {
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i) b[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return b;
  };
  std::string s = "RIFF" + le32(0) + Form + "LIST" + le32(0x7FFFFFF0) + "INFO" + "ISFT" + le32(Declared) + "abcd";
  s.replace(4, 4, le32(static_cast<uint32_t>(s.size() - 8)));
  return s;
}

}  // namespace

// Damaged headers that declare gigabytes fail at once by every way a media
// file is opened, without FFmpeg allocating what they declare: these 108
// bytes of a damaged AVI declare a 1.3 GB INFO tag, which FFmpeg zeroed for
// seconds to minutes before failing; no block larger than the media
// allocation limit is taken. Bounded by that limit, not timed: before, each
// open here took minutes in the checking build.
TEST_F(Video, DeclaredGigabytesFailWithoutBeingAllocated) {
  const uint8_t damaged[] = {
      0x52, 0x49, 0x46, 0x46, 0xF0, 0x00, 0x00, 0x00, 0x41, 0x56, 0x49, 0x20, 0x4C, 0x49, 0x53, 0x54, 0x00, 0x00,
      0x00, 0x5B, 0x49, 0x4E, 0x46, 0x4F, 0x52, 0xFF, 0xFF, 0x4D, 0x41, 0x54, 0x49, 0x4F, 0x4E, 0x5D, 0x52, 0x49,
      0x46, 0x46, 0x1A, 0x17, 0x00, 0x00, 0x41, 0x56, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5B, 0x49, 0x4E, 0x46, 0x4F, 0x52, 0xFF, 0xFF, 0x4D, 0x41, 0x54,
      0x49, 0x4F, 0x4E, 0x5D, 0x52, 0x49, 0x46, 0x46, 0x1A, 0x17, 0x00, 0x00, 0x41, 0x56, 0x49, 0x20, 0x4C, 0x49};
  const std::string cases[] = {std::string(reinterpret_cast<const char*>(damaged), sizeof damaged),
                               RiffWithInfoTag("AVI ", 0x40000000), RiffWithInfoTag("WAVE", 0x7FFFFF00)};
  constexpr int64_t kLimit = int64_t{256} << 20;
  int n = 0;
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(testing::Message() << "case " << n);
    const std::string file = Path("declared" + std::to_string(n++) + ".avi");
    { std::ofstream(file, std::ios::binary) << bytes; }
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const int64_t peak = testsupport::PeakHeapDuring([&] {
      plat::TMediaReader reader;
      EXPECT_FALSE(reader.Open(file));
      EXPECT_FALSE(reader.LastError().empty());
      EXPECT_FALSE(reader.OpenMemory(data, bytes.size(), false));
      EXPECT_FALSE(reader.OpenMemory(data, bytes.size(), true));
      EXPECT_EQ(IECountMediaFrames(file), 0);
      TRedarAzIO io;
      EXPECT_EQ(io.OpenAVIFile(file), 0);
      EXPECT_EQ(io.OpenMediaFile(file), 0);
    });
    EXPECT_LE(peak, kLimit);
  }
}


// Tiny files declaring huge frames: run-length coded 8-bit AVI frames whose
// data is only "end of bitmap" (16000 x 16000, once and three times, and
// 8000 x 8000: less than a byte of file for every 65536 pixels of a frame),
// an MPEG-4 stream of a kilobyte declaring 8190 x 8190 and an H.264 stream
// of 51 bytes declaring 8000 x 8000 (whose size FFmpeg's analysis learns
// only from its decoder, which takes its tables and the frame: 180 MB
// before) are refused by every way a video is opened, before FFmpeg
// allocates (or clears) such a frame. Where a frame is within the image
// limit and its file it is read with every copy of it counted against the
// limit (its 8-bit frame, the rows converted and the bitmap), and a
// thumbnail takes no frame larger than a preview's. Bounded by the heap
// they take, not timed: before, the largest took 2.5 GB and 40 s, and
// 8000 x 8000 475 MB; the H.264 stream is held to 8 MB (its parse).
TEST_F(Video, TinyFilesDeclaringHugeFramesStayWithinTheLimits) {
  const auto rle = [](uint32_t side, int frames, size_t padding = 0) {
    testsupport::TAviSpec spec;
    spec.Length = static_cast<uint32_t>(frames);
    spec.Chunks = frames;
    testsupport::TAviFormat format;
    format.Width = format.Height = side;
    format.BitCount = 8;
    format.Compression = 1;
    // End of bitmap; bytes after it are not read.
    format.FrameData = std::string("\0\1", 2) + std::string(padding, '\0');
    return testsupport::MakeAvi(spec, format);
  };
  // FFmpeg's MPEG-4 parser takes its tables of macroblocks (65 MB for
  // 8190 x 8190) from the header alone; the H.264 parser reads the size
  // from the parameter sets and a slice header and takes no such tables.
  constexpr int64_t kSmall = int64_t{80} << 20;
  const struct {
    const char* name;
    std::string bytes;
    int64_t peak;
  } refused[] = {{"rle16000.avi", rle(16000, 1), kSmall},
                 {"rle16000x3.avi", rle(16000, 3), kSmall},
                 {"rle8000.avi", rle(8000, 1), kSmall},
                 {"mpeg4.m4v", testsupport::Mpeg4Declaring(8190, 8190), kSmall},
                 {"declared.h264", testsupport::H264Declaring8000(), int64_t{8} << 20}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(c.bytes.size(), 1100u);
    const std::string file = Path(c.name);
    { std::ofstream(file, std::ios::binary) << c.bytes; }
    const auto* data = reinterpret_cast<const uint8_t*>(c.bytes.data());
    // The reader itself, its quick look, and the component (whose calls
    // share one way of opening).
    const int64_t peak = testsupport::PeakHeapDuring([&] {
      plat::TMediaReader reader;
      EXPECT_FALSE(reader.Open(file));
      EXPECT_FALSE(reader.OpenMemory(data, c.bytes.size(), false));
      TRedarAzIO io;
      EXPECT_EQ(io.OpenAVIFile(file), 0);
    });
    EXPECT_LE(peak, c.peak);
  }
  // 4000 x 4000 in two frames of 300 bytes, a file large enough for its
  // frames: a thumbnail refuses it; under an image limit of 180 MB it is
  // read (176 MB counted: two bytes of the decoder's frame and nine of
  // converted copies a pixel), under 100 MB refused.
  const std::string file = Path("rle4000.avi");
  { std::ofstream(file, std::ios::binary) << rle(4000, 2, 300); }
  TRedarAzIO io;
  EXPECT_LE(testsupport::PeakHeapDuring([&] { EXPECT_EQ(io.OpenMediaFile(file, plat::kMediaPreviewPixels), 0); }),
            kSmall);
  struct Limit {
    explicit Limit(int64_t Bytes) : old(IECodecMaxImageBytes) { IECodecMaxImageBytes = Bytes; }
    ~Limit() { IECodecMaxImageBytes = old; }
    int64_t old;
  };
  {
    const Limit limit(100'000'000);
    EXPECT_LE(testsupport::PeakHeapDuring([&] { EXPECT_EQ(io.OpenAVIFile(file), 0); }), kSmall);
  }
  const Limit limit(180'000'000);
  const int64_t peak = testsupport::PeakHeapDuring([&] {
    ASSERT_EQ(io.OpenAVIFile(file), 2);
    for (int frame : {0, 1}) {
      io.LoadFromAVI(frame);
      EXPECT_FALSE(io.Aborting());
      EXPECT_EQ(io.IEBitmap()->Width(), 4000);
    }
    io.CloseAVIFile();
    io.IEBitmap()->Allocate(1, 1, ie24RGB);
  });
  EXPECT_LE(peak, IECodecMaxImageBytes.load());
}

// The reader's LastError says why the last call failed, and nothing once a
// later one succeeded (it kept an old error before).
TEST_F(Video, TheReadersErrorIsClearedByALaterSuccess) {
  const std::string clip = Clip("errors.avi", "16x16", "25", 3, "-c:v rawvideo -pix_fmt bgr24");
  plat::TMediaReader reader;
  EXPECT_FALSE(reader.Open(Path("missing.avi")));
  EXPECT_NE(reader.LastError(), "");
  ASSERT_TRUE(reader.Open(clip));
  EXPECT_EQ(reader.LastError(), "");
  plat::TMediaFrame frame;
  EXPECT_FALSE(reader.ReadFrame(3, frame));
  EXPECT_EQ(reader.LastError(), "frame index out of range");
  ASSERT_TRUE(reader.ReadFrame(2, frame));
  EXPECT_EQ(reader.LastError(), "");
}

// A stream's colour codes are bytes of the stream: an MPEG-4 Part 2 header
// of 32 bytes whose matrix code is 144, a value the enumeration does not
// name (loaded as one, it stopped the checking build), opens without
// stopping; its one frame has a header and no blocks, which the decoder
// conceals (ffmpeg shows grey): the reader refuses it as damaged.
TEST_F(Video, ColourCodesTheEnumerationDoesNotNameReadAsUnspecified) {
  const uint8_t bytes[] = {0x00, 0x00, 0x01, 0xb5, 0xff, 0x29, 0x73, 0x65, 0x64, 0x00, 0x00, 0x00, 0x01, 0x20, 0x00, 0x84,
                           0x40, 0x06, 0x68, 0x04, 0x00, 0x10, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0xb6, 0x10, 0x60, 0x2f};
  const std::string file = Path("matrix144.m4v");
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
  const std::vector<std::string> want = FfmpegBgrFrames({{file, 16, 16}})[0];
  ASSERT_EQ(want.size(), 1u);
  for (const bool counted : {true, false}) {
    plat::TMediaReader reader;
    ASSERT_TRUE(reader.OpenMemory(bytes, sizeof bytes, counted)) << reader.LastError();
    plat::TMediaFrame frame;
    EXPECT_FALSE(reader.ReadFrame(0, frame));
    EXPECT_EQ(reader.LastError(), "the frame is damaged: the decoder could not make it whole");
  }
}

// A file of a few hundred bytes whose one run-length coded 8-bit frame is
// 4096 x 4096 (within the image limit and what its bytes may declare):
// its natural result, a 24-bit frame of 50 MB, is made once, straight from
// the decoder's 8-bit frame, through the reader and into the component's
// image (before, the rows were converted into a frame of their own and
// copied out, and the component copied them again: 215 MB).
TEST_F(Video, ATinyFilesLargeFrameCostsOneCopyOfItsResult) {
  const std::string bytes = testsupport::MakeAvi(testsupport::TAviSpec{}, testsupport::BlankRunLengthFrames(4096, 60));
  ASSERT_LT(bytes.size(), 400u);
  const std::string file = Path("rle4096.avi");
  { std::ofstream(file, std::ios::binary) << bytes; }
  const int64_t result = int64_t{4096} * 4096 * 3, decoded = int64_t{4096} * 4096;
  const int64_t bound = result + decoded + (int64_t{8} << 20);
  const int64_t reader = testsupport::PeakHeapDuring([&] {
    plat::TMediaReader r;
    ASSERT_TRUE(r.Open(file)) << r.LastError();
    plat::TMediaFrame frame;
    ASSERT_TRUE(r.ReadFrame(0, frame)) << r.LastError();
    EXPECT_EQ(frame.Width, 4096);
    EXPECT_EQ(frame.Pixels.size(), static_cast<size_t>(result));
  });
  EXPECT_LE(reader, bound);
  for (const bool media : {false, true}) {
    SCOPED_TRACE(media ? "media file" : "AVI");
    TRedarAzIO io;
    const int64_t peak = testsupport::PeakHeapDuring([&] {
      ASSERT_EQ(media ? io.OpenMediaFile(file) : io.OpenAVIFile(file), 1);
      media ? io.LoadFromMediaFile(0) : io.LoadFromAVI(0);
      EXPECT_FALSE(io.Aborting());
      EXPECT_EQ(io.IEBitmap()->Width(), 4096);
      io.CloseMediaFile();
      io.CloseAVIFile();
    });
    EXPECT_LE(peak, bound);
  }
}

// A stream whose first header announces 16 x 16 frames and whose second
// picture declares 5680 x 3789 in 1,460 bytes: FFmpeg decodes that picture
// (concealing every block the bytes do not hold: 218 MB, seconds). The
// reader announces 16 x 16 and gives no larger frame; the decoder is held
// to the announced size, so the large picture is never made. A kilobyte
// of MPEG-4 Part 2 declaring 2000 x 2000 is refused when opened: it codes
// a macroblock of 16 x 16 pixels in a bit at least, 2048 pixels a byte.
TEST_F(Video, FramesLargerThanTheStreamAnnouncedAreRefused) {
  const std::string grows = testsupport::Mpeg4Declaring(16, 16).substr(0, 160) + testsupport::Mpeg4Declaring(5680, 3789) + std::string(300, '\0');
  const std::string file = Path("grows.m4v");
  { std::ofstream(file, std::ios::binary) << grows; }
  const int64_t peak = testsupport::PeakHeapDuring([&] {
    plat::TMediaReader reader;
    ASSERT_TRUE(reader.Open(file)) << reader.LastError();
    EXPECT_EQ(reader.Info().Width, 16);
    EXPECT_EQ(reader.Info().Height, 16);
    for (int64_t i = 0; i < reader.Info().FrameCount; ++i) {
      plat::TMediaFrame frame;
      if (!reader.ReadFrame(i, frame)) continue;
      EXPECT_LE(frame.Width, 16) << i;
      EXPECT_LE(frame.Height, 16) << i;
    }
  });
  EXPECT_LE(peak, int64_t{32} << 20);
  const std::string big = testsupport::Mpeg4Declaring(2000, 2000);
  ASSERT_LT(big.size() * 2048, 2000u * 2000u);
  const std::string bigFile = Path("big.m4v");
  { std::ofstream(bigFile, std::ios::binary) << big; }
  plat::TMediaReader reader;
  EXPECT_FALSE(reader.Open(bigFile));
  EXPECT_FALSE(reader.OpenMemory(reinterpret_cast<const uint8_t*>(big.data()), big.size(), true));
}

// H.264 copied from MP4 into AVI ("-c copy"): the AVI's rate is 50 a
// second with every other tick empty; its frames come 25 a second, as
// ffmpeg shows them. The rate and the frame delays follow the frames.
TEST_F(Video, H264CopiedIntoAviRunsAtItsFrameRate) {
  const std::string mp4 = Clip("source.mp4", "64x48", "25", 30, "-c:v libx264 -bf 3 -pix_fmt yuv420p");
  const std::string avi = Path("copied.avi");
  const std::string cmd = "ffmpeg -v error -y -i '" + mp4 + "' -c copy '" + avi + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  ASSERT_NE(Probe(avi, "avg_frame_rate").find("avg_frame_rate=50/1"), std::string::npos);
  plat::TMediaReader reader;
  ASSERT_TRUE(reader.Open(avi)) << reader.LastError();
  EXPECT_EQ(reader.Info().Rate, 25);
  EXPECT_EQ(reader.Info().Scale, 1);
  EXPECT_EQ(reader.Info().AverageTimePerFrame, 400000);
  EXPECT_EQ(reader.Info().Duration, 30 * 400000);
  ExpectEveryFrameFound(avi);
  TRedarAzIO io;
  ASSERT_EQ(io.OpenAVIFile(avi), 30);
  EXPECT_DOUBLE_EQ(io.Params().AVI_FrameDelayTime(), 40.0);
  ASSERT_EQ(io.OpenMediaFile(avi), 30);
  io.LoadFromMediaFile(29);
  EXPECT_DOUBLE_EQ(io.Params().MEDIAFILE_FrameDelayTime(), 40.0);
}

// Colours come out as ffmpeg converts them, with each stream's own matrix
// and range: BT.709, full range (marked as such, and as x264 writes it),
// and HDR 10-bit HLG (BT.2020; no tone mapping, as ffmpeg's default
// conversion). A phone's rotation shows the frames as ffmpeg shows them
// (96 x 64 turned a quarter is 64 x 96). Compared with ffmpeg's own
// conversion into the same byte order.
TEST_F(Video, ColoursFollowTheStreamAndFramesTurnAsShown) {
  // The clips in one ffmpeg run, the turned copies in another, ffmpeg's
  // frames of all in a third.
  Clips({{"bt709.mp4", "96x64", "25", 5,
          "-vf format=yuv420p -c:v libx264 -colorspace bt709 -color_primaries bt709 -color_trc bt709"},
         {"fullrange.webm", "96x64", "25", 5, "-c:v libvpx-vp9 -pix_fmt yuv420p -color_range pc -colorspace bt709"},
         {"fullx264.mp4", "96x64", "25", 5, "-c:v libx264 -x264-params fullrange=on -pix_fmt yuv420p"},
         {"hlg.mkv", "96x64", "25", 5,
          "-c:v libx265 -x265-params log-level=error -pix_fmt yuv420p10le -colorspace bt2020nc "
          "-color_primaries bt2020 -color_trc arib-std-b67"}});
  std::string cmd = "ffmpeg -v error -y -i '" + Path("bt709.mp4") + "'";
  for (const char* turn : {"90", "180", "270"})
    cmd += std::string(" -c copy -metadata:s:v:0 rotate=") + turn + " '" + Path(std::string("turned") + turn + ".mp4") +
           "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const struct {
    const char* name;
    int32_t width, height;  // as shown
  } cases[] = {{"bt709.mp4", 96, 64},  {"fullrange.webm", 96, 64}, {"fullx264.mp4", 96, 64}, {"hlg.mkv", 96, 64},
               {"turned90.mp4", 64, 96}, {"turned180.mp4", 96, 64}, {"turned270.mp4", 64, 96}};
  std::vector<TShown> shown;
  for (const auto& c : cases) shown.push_back({Path(c.name), c.width, c.height});
  const std::vector<std::vector<std::string>> frames = FfmpegBgrFrames(shown);
  for (size_t k = 0; k < std::size(cases); ++k) {
    const auto& c = cases[k];
    SCOPED_TRACE(c.name);
    const std::string file = Path(c.name);
    const std::vector<std::string>& want = frames[k];
    ASSERT_EQ(want.size(), 5u);
    plat::TMediaReader reader;
    ASSERT_TRUE(reader.Open(file)) << reader.LastError();
    EXPECT_EQ(reader.Info().Width, c.width);
    EXPECT_EQ(reader.Info().Height, c.height);
    for (int i : {3, 0, 1, 2, 4}) {
      plat::TMediaFrame frame;
      ASSERT_TRUE(reader.ReadFrame(i, frame)) << i;
      EXPECT_EQ(frame.Width, c.width);
      EXPECT_LE(MaxDiff(std::string(frame.Pixels.begin(), frame.Pixels.end()), want[static_cast<size_t>(i)]), 1)
          << "frame " << i;
    }
    // The component gives the size as shown.
    TRedarAzIO io;
    ASSERT_EQ(io.OpenMediaFile(file), 5);
    EXPECT_EQ(io.Params().Width(), c.width);
    io.LoadFromMediaFile(2);
    EXPECT_EQ(io.IEBitmap()->Width(), c.width);
    EXPECT_EQ(io.IEBitmap()->Height(), c.height);
    EXPECT_LE(MaxDiff(Pixels(io.IEBitmap()), want[2]), 1);
  }
}

// MPEG-2 in program streams of small packets, each picture in packets of
// its own: every packet timed, and one packet without its times (ffmpeg
// decodes all 40 frames of both; the frames of the second count in the
// decoder's order). The last frame is found sought first, after a read past
// the end, and every frame in a shuffled order (where decoding from a
// frame's own key frame did not give it, the key frame before was never
// tried: "the frame cannot be decoded").
TEST_F(Video, FramesOfProgramStreamsOfSmallPacketsAreAllFound) {
  const int N = 40;
  for (const bool untimed : {false, true}) {
    const std::string file = Path(untimed ? "untimed.mpg" : "timed.mpg");
    SCOPED_TRACE(file);
    ASSERT_TRUE(testsupport::MakeSmallPacketProgramStream(file, N, untimed));
    const std::string pts = Capture("ffprobe -v error -select_streams v:0 -show_entries packet=pts -of csv '" + file + "'");
    EXPECT_EQ(pts.find("N/A") != std::string::npos, untimed);
    ASSERT_EQ(ReferenceCount(file), static_cast<size_t>(N));
    for (const bool pastTheEnd : {false, true}) {
      SCOPED_TRACE(pastTheEnd ? "after a read past the end" : "sought first");
      plat::TMediaReader reader;
      ASSERT_TRUE(reader.Open(file)) << reader.LastError();
      plat::TMediaFrame frame;
      if (pastTheEnd) {
        for (int i = 0; i < N; ++i) ASSERT_TRUE(reader.ReadFrame(i, frame)) << i << ": " << reader.LastError();
        EXPECT_FALSE(reader.ReadFrame(N, frame));
      }
      ASSERT_TRUE(reader.ReadFrame(N - 1, frame)) << reader.LastError();
      EXPECT_LE(MaxDiff(std::string(frame.Pixels.begin(), frame.Pixels.end()), Reference(file, N - 1)), 3);
    }
    ExpectEveryFrameFound(file);
  }
}

// A read of the clip that fails (EIO at the N-th read, every N the fault-free
// run made) is never taken for the end of the file: each entry point gives
// its fault-free answer or reports the read's error naming the file, never
// fewer frames, a smaller count or "cannot be decoded" as its answer.
TEST_F(Video, AReadThatFailsIsReportedByEveryMediaEntryPoint) {
  const std::string clips[] = {
      Clip("raw.avi", "160x120", "25", 24, "-c:v rawvideo -pix_fmt bgr24"),
      Clip("ffv1.mkv", "640x480", "25", 12, "-c:v ffv1"),
      Clip("mpeg4.mp4", "640x480", "25", 24, "-c:v mpeg4 -q:v 1 -g 6"),
  };
  struct Entry {
    const char* name;
    // The answer: the count or the frame's pixels, or the error ("!" first).
    std::string (*run)(const std::string& File);
  };
  const Entry entries[] = {
      {"IECountMediaFrames",
       [](const std::string& File) {
         std::string why;
         const int32_t n = IECountMediaFrames(File, &why);
         return n > 0 ? std::to_string(n) : "!" + why;
       }},
      {"OpenAVIFile",
       [](const std::string& File) {
         TRedarAzIO io;
         const int32_t n = io.OpenAVIFile(File);
         return io.Aborting() ? "!" + io.LoadError() : std::to_string(n);
       }},
      {"OpenMediaFile",
       [](const std::string& File) {
         TRedarAzIO io;
         const int32_t n = io.OpenMediaFile(File);
         return io.Aborting() ? "!" + io.LoadError() : std::to_string(n);
       }},
      {"LoadFromMediaFile (last, then first frame)",
       [](const std::string& File) {
         TIEBitmap bitmap;
         TRedarAzIO io;
         io.SetAttachedIEBitmap(&bitmap);
         const int32_t n = io.OpenMediaFile(File);
         if (io.Aborting()) return "!" + io.LoadError();
         io.LoadFromMediaFile(n - 1);
         if (io.Aborting()) return "!" + io.LoadError();
         std::string pixels = Pixels(&bitmap);
         io.LoadFromMediaFile(0);
         return io.Aborting() ? "!" + io.LoadError() : pixels + Pixels(&bitmap);
       }},
      {"LoadFromAVI (last frame)",
       [](const std::string& File) {
         TIEBitmap bitmap;
         TRedarAzIO io;
         io.SetAttachedIEBitmap(&bitmap);
         const int32_t n = io.OpenAVIFile(File);
         if (io.Aborting()) return "!" + io.LoadError();
         io.LoadFromAVI(n - 1);
         return io.Aborting() ? "!" + io.LoadError() : Pixels(&bitmap);
       }},
  };
  for (const std::string& file : clips) {
    for (const Entry& e : entries) {
      SCOPED_TRACE(file + " " + e.name);
      testsupport::ExpectEveryReadFailureReported(dir.Path().string(), file, [&] { return e.run(file); });
    }
  }
}
