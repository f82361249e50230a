// The clock slave over libswresample's drift compensation.
#include "platform/media/clockslave.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "platform/media/ffmpeg_p.h"

namespace plat {

namespace {

// A stall longer than this is filled with at most this much silence (the
// rest of the gap is left out of the measure).
constexpr int64_t kMaxFillSeconds = 5;

}  // namespace

struct TMediaClockSlave::Impl {
  SwrContext* swr = nullptr;
  int32_t rate = 0, channels = 0;
  double tolerance = 0;   // sample frames
  double stallLimit = 0;  // sample frames: a jump past this is a stall, not drift
  bool started = false;
  bool compensating = false;  // libswresample resamples once a compensation was set
  int64_t origin = 0;      // clock time of the first sample measured
  int64_t delivered = 0;   // sample frames put out since then
  double drift = 0;        // smoothed
  int64_t correctingUntil = 0;  // output count at which the correction under way ends
  ~Impl() { Av().swr_free(&swr); }

  // Puts Count frames through the converter; the frames put out.
  int Convert(const int16_t* In, int Count, std::vector<int16_t>& Out) {
    const int cap = Av().swr_get_out_samples(swr, Count) + 32;
    if (cap <= 0) return 0;
    const size_t at = Out.size();
    Out.resize(at + static_cast<size_t>(cap) * static_cast<size_t>(channels));
    uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(Out.data() + at)};
    const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(In)};
    const int n = std::max(Av().swr_convert(swr, dst, cap, src, Count), 0);
    Out.resize(at + static_cast<size_t>(n) * static_cast<size_t>(channels));
    return n;
  }

  // The sound jumped away from the clock (the device stalled and lost its
  // samples, or the clock jumped): a speed change over twenty times the
  // gap would be heard for long, so the gap is filled with silence at once
  // (a surplus is kept) and the measure starts again from here. Gap: the
  // frames missing (below 0) or over, with the Count frames about to come.
  void Resynchronise(double Gap, int64_t Now, int32_t Count, std::vector<int16_t>& Out) {
    if (compensating) Av().swr_set_compensation(swr, 0, 0);
    correctingUntil = 0;
    drift = 0;
    if (Gap < 0) {
      int64_t fill = std::min(static_cast<int64_t>(std::llround(-Gap)), kMaxFillSeconds * rate);
      const std::vector<int16_t> silence(static_cast<size_t>(std::max(1, rate / 10)) * static_cast<size_t>(channels));
      while (fill > 0) {
        const int piece = static_cast<int>(std::min<int64_t>(fill, rate / 10 > 0 ? rate / 10 : 1));
        delivered += Convert(silence.data(), piece, Out);
        fill -= piece;
      }
    }
    origin = Now - static_cast<int64_t>(static_cast<double>(delivered + Count) * 1e7 / rate);
  }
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
  // Twice the tolerance, and at least a quarter of a second (more than a
  // device's deliveries wander).
  m.stallLimit = std::max(2 * m.tolerance, Rate / 4.0);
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
  // With these samples, the sound against the clock's time; a jump far
  // from the drift measured so far is a stall.
  const double before = static_cast<double>(Now - m.origin) * m.rate / 1e7;
  const double gap = static_cast<double>(m.delivered + Count) - before;
  if (std::fabs(gap - m.drift) > m.stallLimit) m.Resynchronise(gap, Now, Count, Out);
  const int n = m.Convert(In, Count, Out);
  if (n <= 0) return;
  m.delivered += n;
  // The drift, smoothed over the last few dozen deliveries (a device hands
  // its samples over in bursts).
  const double expected = static_cast<double>(Now - m.origin) * m.rate / 1e7;
  m.drift += (static_cast<double>(m.delivered) - expected - m.drift) * 0.1;
  if (m.delivered < m.correctingUntil || std::fabs(m.drift) <= m.tolerance) return;
  // Takes the drift out over twenty times its length (at most 5 % faster or
  // slower), and at least a tenth of a second; at most a second of sound a
  // correction, so the distance stays within what libswresample takes.
  const double most = std::min<double>(m.rate, INT_MAX / 20);
  const int delta = static_cast<int>(std::lround(std::clamp(-m.drift, -most, most)));
  const int distance = static_cast<int>(
      std::min<int64_t>(std::max<int64_t>(int64_t{std::abs(delta)} * 20, m.rate / 10), INT_MAX));
  if (Av().swr_set_compensation(m.swr, delta, distance) >= 0) {
    m.compensating = true;
    m.correctingUntil = m.delivered + distance;
  }
}

}  // namespace plat
