// The clock slave over libswresample's drift compensation.
#include "platform/media/clockslave.h"

#include <cmath>
#include <cstdlib>

#include "platform/media/ffmpeg_p.h"

namespace plat {

struct TMediaClockSlave::Impl {
  SwrContext* swr = nullptr;
  int32_t rate = 0, channels = 0;
  double tolerance = 0;  // sample frames
  bool started = false;
  int64_t origin = 0;      // clock time of the first sample measured
  int64_t delivered = 0;   // sample frames put out since then
  double drift = 0;        // smoothed
  int64_t correctingUntil = 0;  // output count at which the correction under way ends
  ~Impl() { Av().swr_free(&swr); }
};

TMediaClockSlave::TMediaClockSlave(int32_t Rate, int32_t Channels, int32_t ToleranceMs) : fImpl(std::make_unique<Impl>()) {
  if (Rate <= 0 || Channels <= 0 || Channels > 64 || ToleranceMs < 1 || ToleranceMs > 1000) return;
  Impl& m = *fImpl;
  AVChannelLayout layout{};
  Av().av_channel_layout_default(&layout, Channels);
  if (Av().swr_alloc_set_opts2(&m.swr, &layout, AV_SAMPLE_FMT_S16, Rate, &layout, AV_SAMPLE_FMT_S16, Rate, 0,
                               nullptr) < 0 ||
      Av().swr_init(m.swr) < 0)
    Av().swr_free(&m.swr);
  Av().av_channel_layout_uninit(&layout);
  m.rate = Rate;
  m.channels = Channels;
  m.tolerance = static_cast<double>(ToleranceMs) * Rate / 1000.0;
}

TMediaClockSlave::~TMediaClockSlave() = default;

bool TMediaClockSlave::IsOpen() const { return fImpl->swr != nullptr; }

void TMediaClockSlave::Restart() { fImpl->started = false; }

double TMediaClockSlave::Drift() const { return fImpl->drift; }

void TMediaClockSlave::Process(const int16_t* In, int32_t Count, int64_t Now, std::vector<int16_t>& Out) {
  Impl& m = *fImpl;
  if (!m.swr || !In || Count <= 0) return;
  if (!m.started) {
    // These samples were captured over the time just before they arrived.
    m.started = true;
    m.origin = Now - static_cast<int64_t>(Count) * 10000000 / m.rate;
    m.delivered = 0;
    m.drift = 0;
    m.correctingUntil = 0;
  }
  const int cap = Av().swr_get_out_samples(m.swr, Count) + 32;
  if (cap <= 0) return;
  const size_t at = Out.size();
  Out.resize(at + static_cast<size_t>(cap) * static_cast<size_t>(m.channels));
  uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(Out.data() + at)};
  const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(In)};
  const int n = Av().swr_convert(m.swr, dst, cap, src, Count);
  Out.resize(at + static_cast<size_t>(std::max(n, 0)) * static_cast<size_t>(m.channels));
  if (n <= 0) return;
  m.delivered += n;
  // The drift, smoothed over the last few dozen deliveries (a device hands
  // its samples over in bursts).
  const double expected = static_cast<double>(Now - m.origin) * m.rate / 1e7;
  m.drift += (static_cast<double>(m.delivered) - expected - m.drift) * 0.1;
  if (m.delivered < m.correctingUntil || std::fabs(m.drift) <= m.tolerance) return;
  // Takes the drift out over twenty times its length (at most 5 % faster or
  // slower), and at least a tenth of a second.
  const int delta = static_cast<int>(std::lround(-m.drift));
  const int distance = std::max(std::abs(delta) * 20, m.rate / 10);
  if (Av().swr_set_compensation(m.swr, delta, distance) >= 0) m.correctingUntil = m.delivered + distance;
}

}  // namespace plat
