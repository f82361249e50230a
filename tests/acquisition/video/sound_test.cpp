// A media file's sound: played through the sound output (a collecting sink
// here) with the samples ffmpeg decodes, from the position sought; recorded
// beside the video when the graph records with an audio compressor; and
// taken from the file while a capture device gives the video; a sound
// device that does not open, quietly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <memory>
#include <mutex>

#include "imaging/acquisition/directshow.h"
#include "tests/support/ffmpegclips.h"
#include "tests/support/guiloop.h"

using namespace ie;
using plat::test::ProcessUntil;

namespace {

// What a graph played: the samples, their format and whether it ended.
struct Played {
  // Guards the fields below, which the sink and its factory write. Frames and Drained take it so
  // that a test can poll them while the sound still plays; the sample list itself is read without
  // it, once the graph is disconnected.
  std::mutex lock;
  std::vector<int16_t> samples;
  int32_t rate = 0, channels = 0, sinks = 0;
  bool drained = false;

  // Samples for each channel: 22050 interleaved values in 2 channels are 11025 frames. Before an
  // output is opened channels is 0, and the answer is 0 instead of a division by zero.
  size_t Frames() {
    std::lock_guard<std::mutex> g(lock);
    return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0;
  }
  bool Drained() {
    std::lock_guard<std::mutex> g(lock);
    return drained;
  }
};

class CollectingSink : public plat::TMediaAudioSink {
 public:
  explicit CollectingSink(std::shared_ptr<Played> p) : fPlayed(std::move(p)) {}
  // Count is in frames, not values: 1152 frames of stereo append 2304 values. The factory sets
  // channels before it makes the sink, so the product is right from the first call.
  bool Write(const int16_t* Samples, int32_t Count) override {
    std::lock_guard<std::mutex> g(fPlayed->lock);
    fPlayed->samples.insert(fPlayed->samples.end(), Samples, Samples + static_cast<size_t>(Count) * fPlayed->channels);
    return true;
  }
  void Drain() override {
    std::lock_guard<std::mutex> g(fPlayed->lock);
    fPlayed->drained = true;
  }

 private:
  std::shared_ptr<Played> fPlayed;
};

// Installs the collecting sink for the test's length.
struct SinkScope {
  std::shared_ptr<Played> played = std::make_shared<Played>();
  plat::TMediaAudioSinkFactory previous;
  SinkScope() {
    // The factory captures the shared record, not this scope, so the record lives as long as any
    // factory or sink that holds it.
    auto p = played;
    previous = plat::SetMediaAudioOutput([p](int32_t Rate, int32_t Channels) -> std::unique_ptr<plat::TMediaAudioSink> {
      {
        std::lock_guard<std::mutex> g(p->lock);
        p->rate = Rate;
        p->channels = Channels;
        // Another opening overwrites the format but keeps the samples and the drained flag, so a
        // test that compares samples needs a record that one playing graph has filled.
        ++p->sinks;
      }
      return std::make_unique<CollectingSink>(p);
    });
  }
  // The tests declare the scope before their graph, so the graph is destroyed first, while the
  // collecting factory is still installed.
  ~SinkScope() { plat::SetMediaAudioOutput(std::move(previous)); }
};

class Sound : public testsupport::TVideoFixture<> {
 protected:
  Sound() : TVideoFixture("bgr") {}

  // A clip of the test picture with a sine tone of the given rate and
  // channels, encoded with Args.
  std::string ClipWithSound(const std::string& name, int rate, int channels, const std::string& seconds,
                            const std::string& args) {
    const std::string file = Path(name);
    // Both generated inputs are endless, so -t alone sets the length: "1.6" gives 40 pictures at
    // 25 a second and 35280 samples for each channel at 22050 Hz. The path stands in single quotes
    // and must not contain one.
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=32x24:rate=25 -f lavfi -i sine=frequency=440:"
                            "sample_rate=" + std::to_string(rate) + " -ac " + std::to_string(channels) + " -t " +
                            seconds + testsupport::kOneThread + " " + args + " '" + file + "'";
    // A fatal assertion needs a function that returns void, so a failed encoding is only recorded
    // here and the test goes on with the file name.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return file;
  }

  // The first audio stream of File as ffmpeg decodes it: 16-bit samples.
  std::vector<int16_t> Decoded(const std::string& file, int channels) {
    // No rate is given, so the samples keep the stream's own; only the channel count is forced, to
    // match the interleaving of what is compared.
    const std::string raw = testsupport::Capture("ffmpeg -v error -i '" + file + "' -map 0:a:0 -ac " +
                                                 std::to_string(channels) + " -f s16le -");
    std::vector<int16_t> v(raw.size() / 2);
    if (!v.empty()) std::memcpy(v.data(), raw.data(), v.size() * 2);
    return v;
  }

  // Checks that got is the end of want, with its first From values left out; these are single
  // values, not frames. The size check comes first because it keeps the index into want within
  // range. A difference of 1 is allowed for rounding when decoded sound becomes 16-bit.
  static void ExpectSamples(const std::vector<int16_t>& got, const std::vector<int16_t>& want, size_t from) {
    ASSERT_EQ(got.size() + from, want.size());
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - want[i + from]));
    EXPECT_LE(worst, 1);
  }

  // The graph takes a position in its own codec list, so the code is turned into a name first and
  // the name is then looked up there. Without a match the result is -1.
  static int32_t VideoCompressorIndex(TIEDirectShow& ds, const std::string& code) {
    const auto list = plat::MediaVideoCompressors();
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].FourCC == code) return ds.VideoCodecs()->IndexOf(list[i].Name);
    return -1;
  }

  // For audio compressors the FourCC field is compared with an ffmpeg encoder name such as
  // "pcm_s16le" or "mp2".
  static int32_t CompressorIndex(TIEDirectShow& ds, const std::string& encoder) {
    const auto list = plat::MediaAudioCompressors();
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].FourCC == encoder) return ds.AudioCodecs()->IndexOf(list[i].Name);
    return -1;
  }
};

}  // namespace

TEST_F(Sound, AFilesSoundPlaysWithTheSamplesFfmpegDecodes) {
  struct Case {
    const char* name;
    int rate, channels;
    const char* args;
  } cases[] = {
      {"pcm.avi", 22050, 1, "-c:v mjpeg -c:a pcm_s16le"},
      {"aac.mp4", 44100, 2, "-c:v mpeg4 -c:a aac"},  // planar float samples, an encoder delay
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SinkScope sink;
    const std::string clip = ClipWithSound(c.name, c.rate, c.channels, "1.6", c.args);
    // The reference is decoded from the finished clip, not computed from the tone, so what a lossy
    // encoder changes is in both sides of the comparison.
    const std::vector<int16_t> want = Decoded(clip, c.channels);
    ASSERT_GT(want.size(), 0u);
    TIEDirectShow ds;
    ds.SetFileInput(clip);
    ds.SetRenderAudio(true);
    ds.SetReferenceClock(rcNone);  // as fast as it decodes
    ds.Connect();
    // Connect alone has to open the output: the graph does not run yet.
    ASSERT_EQ(sink.played->sinks, 1);
    EXPECT_EQ(sink.played->rate, c.rate);
    EXPECT_EQ(sink.played->channels, c.channels);
    ds.Run();
    ASSERT_TRUE(ProcessUntil([&] { return sink.played->Drained(); }));
    EXPECT_TRUE(ProcessUntil([&] { return ds.EndOfStream(); }));
    // Disconnected before the comparison, which reads the samples without the lock.
    ds.Disconnect();
    ExpectSamples(sink.played->samples, want, 0);
  }
}

TEST_F(Sound, TheSoundFollowsASeekAndPlaysOnlyWithRenderAudio) {
  SinkScope sink;
  const std::string clip = ClipWithSound("seek.avi", 22050, 1, "2", "-c:v mjpeg -c:a pcm_s16le");
  const std::vector<int16_t> want = Decoded(clip, 1);
  {
    // Without RenderAudio no output is made.
    TIEDirectShow ds;
    ds.SetFileInput(clip);
    ds.Connect();
    ds.Run();
    ds.Disconnect();
    // The second graph uses the same record, so this also shows that it starts without samples
    // from the first.
    EXPECT_EQ(sink.played->sinks, 0);
  }
  TIEDirectShow ds;
  ds.SetFileInput(clip);
  ds.SetRenderAudio(true);
  ds.SetReferenceClock(rcNone);
  ds.Connect();
  ds.Pause();
  // The format must be set before the position, which is then read as a frame number: frame 25 at
  // 25 frames a second is one second, or 22050 mono samples left out of the comparison below.
  ds.SetTimeFormat(tfFrame);
  ds.SetPosition(25);  // one second in
  ds.Run();
  ASSERT_TRUE(ProcessUntil([&] { return sink.played->Drained(); }));
  ds.Disconnect();
  ExpectSamples(sink.played->samples, want, 22050);
}

TEST_F(Sound, ARecordingOfAFileCarriesItsSoundThroughTheAudioCompressor) {
  const std::string clip = ClipWithSound("src.avi", 22050, 2, "1.2", "-c:v mjpeg -c:a pcm_s16le");
  const std::vector<int16_t> want = Decoded(clip, 2);
  struct Case {
    const char* out;
    const char* encoder;  // "" no audio compressor: the file's sound is not recorded
    const char* video;    // the video compressor ("" uncompressed)
  } cases[] = {{"with.avi", "pcm_s16le", ""},
               {"with.asf", "pcm_s16le", "MJPG"},
               {"frames.avi", "mp2", ""},  // frames of 1152 samples: the last one filled up
               {"without.avi", "", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    // RenderAudio stays off here: the recording has to carry the sound without it being played.
    TIEDirectShow ds;
    ds.SetFileInput(clip);
    ds.SetFileOutput(Path(c.out));
    if (*c.encoder) {
      const int32_t i = CompressorIndex(ds, c.encoder);
      // Fatal, so that a missing compressor's -1 never reaches SetAudioCodec.
      ASSERT_GE(i, 0);
      ds.SetAudioCodec(i);
    }
    if (*c.video) ds.SetVideoCodec(VideoCompressorIndex(ds, c.video));
    ds.SetReferenceClock(rcNone);
    ds.Connect();
    ds.Run();
    ASSERT_TRUE(ProcessUntil([&] { return ds.EndOfStream(); }));
    // The graph lets go of the output before ffprobe and ffmpeg read it.
    ds.Stop();
    ds.Disconnect();
    const std::string probe = testsupport::Capture("ffprobe -v error -show_entries stream=codec_type,channels,sample_rate "
                                                   "-of default=nw=1 '" + Path(c.out) + "'");
    EXPECT_NE(probe.find("codec_type=video"), std::string::npos) << probe;
    if (*c.encoder) {
      EXPECT_NE(probe.find("codec_type=audio"), std::string::npos) << probe;
      EXPECT_NE(probe.find("sample_rate=22050"), std::string::npos) << probe;
      const std::vector<int16_t> got = Decoded(Path(c.out), 2);
      // PCM keeps each sample, so it is compared value by value. For mp2 only the length is: 1.2
      // seconds are 26460 samples a channel, which fill 23 frames of 1152, 26496 in all.
      if (std::string(c.encoder) == "pcm_s16le")
        ExpectSamples(got, want, 0);
      else
        EXPECT_GE(got.size(), want.size());
    } else {
      EXPECT_EQ(probe.find("codec_type=audio"), std::string::npos) << probe;
    }
  }
}

TEST_F(Sound, WithACaptureDeviceAndAFileTheDeviceGivesTheVideoAndTheFileItsSound) {
  SinkScope sink;
  const std::string clip = ClipWithSound("sound.avi", 22050, 1, "3", "-c:v mjpeg -c:a pcm_s16le");
  TIEDirectShow ds;
  // The clip's pictures are 32 x 24, so a width of 176 in the sample and in the recording can only
  // come from the device.
  ds.SetVideoInput(ds.VideoInputs()->IndexOf("Test Pattern"), 0, 176, 144, "RGB24");
  ds.SetFileInput(clip);
  ds.SetEnableSampleGrabber(true);
  ds.SetRenderAudio(true);
  ds.SetFileOutput(Path("both.avi"));
  ds.SetAudioCodec(CompressorIndex(ds, "pcm_s16le"));
  ds.Connect();
  ds.Run();
  // Half a second of the clip's three, so the graph is stopped while the file still has sound
  // left.
  ASSERT_TRUE(ProcessUntil([&] { return sink.played->Frames() >= 11025; }));
  ds.Stop();
  TIEBitmap b;
  ds.GetSample(&b);
  EXPECT_EQ(b.Width(), 176);
  EXPECT_EQ(b.Height(), 144);
  ds.Disconnect();
  const std::string probe = testsupport::Capture("ffprobe -v error -show_entries stream=codec_type,width "
                                                 "-of default=nw=1 '" + Path("both.avi") + "'");
  EXPECT_NE(probe.find("width=176"), std::string::npos) << probe;
  EXPECT_NE(probe.find("codec_type=audio"), std::string::npos) << probe;
}

TEST_F(Sound, StartingStoppingAndFreeingWhileSoundPlays) {
  SinkScope sink;
  const std::string clip = ClipWithSound("race.avi", 22050, 1, "2", "-c:v mjpeg -c:a pcm_s16le");
  // The waits grow from 0 to 77 ms, and the remainders mix the states a graph is freed in: round 6
  // is paused and then stopped, round 10 changes its rate and then stops, and rounds 5, 8 and 11
  // are freed as they run.
  for (int round = 0; round < 12; ++round) {
    auto ds = std::make_unique<TIEDirectShow>();
    ds->SetFileInput(clip);
    ds->SetRenderAudio(true);
    ds->SetFileOutput(Path("race.avi.out.avi"));
    ds->SetAudioCodec(CompressorIndex(*ds, "pcm_s16le"));
    if (round % 2) ds->SetReferenceClock(rcNone);
    ds->Connect();
    ds->Run();
    std::this_thread::sleep_for(std::chrono::milliseconds(round * 7));
    if (round % 3 == 0) ds->Pause();
    if (round % 3 == 1) ds->SetRate(2.0);
    if (round % 4 == 2) ds->Stop();
    ds.reset();  // frees while the threads may still play
  }
  // Counted over all rounds, since a graph freed at once may not have played anything.
  EXPECT_GT(sink.played->Frames(), 0u);
}

// A sound output that cannot open (here ALSA's "default" names a card the
// machine lacks, as on a machine without a sound card) is simply not there:
// ALSA's library prints nothing on standard error on the way.
TEST(SoundOutput, ADeviceThatDoesNotOpenPrintsNothing) {
  const std::string dir = ::testing::TempDir();
  const std::string config = dir + "asound_nocard.conf";
  const std::string captured = dir + "asound_stderr.txt";
  std::FILE* f = std::fopen(config.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("pcm.!default { type hw card nosuchcard }\n", f);
  std::fclose(f);
  setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
  // Text already buffered goes to the real standard error, not into the captured file.
  std::fflush(stderr);
  // The descriptor itself is redirected, which also catches what a C library in this process
  // prints.
  const int saved = ::dup(2);
  const int out = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(out, 0);
  ::dup2(out, 2);
  ::close(out);
  // The results are dropped, as only the printed text matters. No assertion may return between the
  // redirection and its undoing, or later tests would write their errors into the file.
  for (int i = 0; i < 2; ++i) plat::MediaSystemAudioSink(44100, 2);
  // Flushed while descriptor 2 is still the file; afterwards the text would escape the check.
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  unsetenv("ALSA_CONFIG_PATH");
  std::ifstream in(captured);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "");
  std::remove(config.c_str());
  std::remove(captured.c_str());
}
