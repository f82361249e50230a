// TTimer: calls OnTimer every Interval milliseconds on the GUI thread while
// Enabled (a tick without a handler does nothing). Changing Interval or
// Enabled re-arms it, so the next tick is a full interval away; a timer with
// Interval 0 does not run. Create and use timers on the GUI thread.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/core/object.h"

namespace plat {

class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* AOwner = nullptr);
  ~TTimer() override;

  bool Enabled() const { return fEnabled; }
  void SetEnabled(bool v);
  uint32_t Interval() const { return fInterval; }
  void SetInterval(uint32_t v);
  // Whether the timer is armed now (enabled with a positive interval).
  bool Running() const;

  TNotifyEvent OnTimer;

 protected:
  virtual void Timer();

 private:
  struct Impl;
  void UpdateTimer();
  std::unique_ptr<Impl> fImpl;
  bool fEnabled = true;
  uint32_t fInterval = 1000;
};

}  // namespace plat
