// Sound output of the media graph: FFmpeg's PulseAudio and ALSA output
// devices (libavdevice), or a sink a caller installs (tests, a program of
// its own).
#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/media/audio_p.h"
#include "platform/media/capture.h"
#include "platform/media/ffmpeg_p.h"


namespace plat {

namespace {

std::mutex gFactoryLock;
TMediaAudioSinkFactory gFactory;

// ALSA's library prints its own errors on standard error: eight lines for
// the "default" device on a machine without a sound card, at every try.
// The failure reaches the caller as a sink that does not open, so the
// library's text goes nowhere. The library is FFmpeg's device library's
// (loaded with it); without it there is nothing to quiet.
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

void QuietAlsa() {
  static std::atomic<bool> quiet{false};
  if (quiet.load()) return;
  void* lib = ::dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
  if (!lib) return;
  using THandler = void (*)(const char*, int, const char*, int, const char*, ...);
  if (auto set = reinterpret_cast<int (*)(THandler)>(::dlsym(lib, "snd_lib_error_set_handler"))) {
    set(&IgnoreAlsaError);
    quiet = true;
  }
  ::dlclose(lib);
}

// One of libavdevice's output devices, fed 16-bit interleaved packets.
class TDeviceSink : public TMediaAudioSink {
 public:
  ~TDeviceSink() override {
    if (fOc) {
      if (fHeader) Av().av_write_trailer(fOc);
      Av().avformat_free_context(fOc);
    }
    Av().av_packet_free(&fPkt);
  }

  bool Open(const char* Device, const char* Url, int32_t Rate, int32_t Channels) {
    const AVOutputFormat* fmt = Av().av_guess_format(Device, nullptr, nullptr);
    if (!fmt || Av().avformat_alloc_output_context2(&fOc, fmt, nullptr, Url) < 0 || !fOc) return false;
    AVStream* st = Av().avformat_new_stream(fOc, nullptr);
    fPkt = Av().av_packet_alloc();
    if (!st || !fPkt) return false;
    st->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    st->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
    st->codecpar->sample_rate = Rate;
    Av().av_channel_layout_default(&st->codecpar->ch_layout, Channels);
    st->time_base = AVRational{1, Rate};
    if (Av().avformat_write_header(fOc, nullptr) < 0) return false;
    fHeader = true;
    fChannels = Channels;
    return true;
  }

  bool Write(const int16_t* Samples, int32_t Count) override {
    if (Count <= 0) return true;
    const int size = Count * fChannels * 2;
    if (Av().av_new_packet(fPkt, size) < 0) return false;
    std::memcpy(fPkt->data, Samples, static_cast<size_t>(size));
    fPkt->pts = fPkt->dts = fSamples;
    fPkt->duration = Count;
    fPkt->stream_index = 0;
    fSamples += Count;
    const bool ok = Av().av_write_frame(fOc, fPkt) >= 0;
    Av().av_packet_unref(fPkt);
    return ok;
  }

 private:
  AVFormatContext* fOc = nullptr;
  AVPacket* fPkt = nullptr;
  bool fHeader = false;
  int32_t fChannels = 1;
  int64_t fSamples = 0;
};

}  // namespace

std::unique_ptr<TMediaAudioSink> MediaSystemAudioSink(int32_t Rate, int32_t Channels) {
  if (Rate <= 0 || Channels <= 0 || Channels > 8) return nullptr;
  std::string why;
  if (!AvDevicesAvailable(why)) return nullptr;
  for (auto [device, url] : {std::pair{"pulse", "default"}, std::pair{"alsa", "default"}}) {
    if (std::strcmp(device, "pulse") == 0 && !MediaPulseRunning()) continue;
    if (std::strcmp(device, "alsa") == 0) QuietAlsa();
    auto s = std::make_unique<TDeviceSink>();
    if (s->Open(device, url, Rate, Channels)) return s;
  }
  return nullptr;
}

TMediaAudioSinkFactory SetMediaAudioOutput(TMediaAudioSinkFactory Factory) {
  std::lock_guard<std::mutex> g(gFactoryLock);
  TMediaAudioSinkFactory old = std::move(gFactory);
  gFactory = std::move(Factory);
  return old;
}

// The sink a graph opened now plays into.
std::unique_ptr<TMediaAudioSink> MakeMediaAudioSink(int32_t Rate, int32_t Channels) {
  TMediaAudioSinkFactory f;
  {
    std::lock_guard<std::mutex> g(gFactoryLock);
    f = gFactory;
  }
  return f ? f(Rate, Channels) : MediaSystemAudioSink(Rate, Channels);
}

}  // namespace plat
