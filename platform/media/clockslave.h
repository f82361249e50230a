// Sound captured from a device, held in step with the graph's clock. A
// sound card's sample clock runs a little fast or slow against the clock the
// video is timed by, so a long recording's sound drifts from its pictures.
// The clock slave measures how many samples the device delivered against
// how many the graph's clock says have passed and, once the difference
// exceeds the tolerance, stretches or squeezes the sound (libswresample's
// drift compensation) until it is in step again. A sudden jump (a device
// that stalled and lost its samples, a clock that jumped) is not drift: the
// missing sound is filled with silence at once and the measure starts
// again.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace plat {

class TMediaClockSlave {
 public:
  // Sound of Rate sample frames a second in Channels interleaved 16-bit
  // channels; ToleranceMs, the drift allowed, from 1 to 1000 ms (other
  // values: IsOpen is false and nothing is compensated).
  TMediaClockSlave(int32_t Rate, int32_t Channels, int32_t ToleranceMs);
  ~TMediaClockSlave();
  TMediaClockSlave(const TMediaClockSlave&) = delete;
  TMediaClockSlave& operator=(const TMediaClockSlave&) = delete;

  bool IsOpen() const;
  // Count sample frames that arrived when the graph's clock read Now (in
  // 100-ns units, any origin); the sound to record is appended to Out.
  void Process(const int16_t* In, int32_t Count, int64_t Now, std::vector<int16_t>& Out);
  // Measures from the next samples on (after a pause of the graph).
  void Restart();
  // The drift last measured, in sample frames (above 0: more sound than
  // the clock's time).
  double Drift() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> fImpl;
};

}  // namespace plat
