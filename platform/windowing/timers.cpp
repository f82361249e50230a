/*
 * Arms and disarms a periodic tick: a change of the enabled flag or the interval goes through
 * UpdateTimer, which stops the host and starts it again only when a tick is wanted.
 */
#include "platform/windowing/timers.h"

#include <QCoreApplication>

#include "platform/windowing/internal_p.h"
#include "platform/windowing/qtbridge_p.h"

namespace plat {

struct TTimer::Impl {
  TimerHost Host;
};

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner), fImpl(std::make_unique<Impl>()) { UpdateTimer(); }

TTimer::~TTimer() = default;

void TTimer::SetEnabled(bool v) {
  if (v == fEnabled) return;
  fEnabled = v;
  UpdateTimer();
}

void TTimer::SetInterval(uint32_t v) {
  if (v == fInterval) return;
  fInterval = v;
  UpdateTimer();
}

bool TTimer::Running() const { return fImpl->Host.Active(); }

void TTimer::UpdateTimer() {
  // Stopping first means that each early return below leaves the timer disarmed, and that a
  // restart counts a full interval.
  fImpl->Host.Stop();
  if (!fEnabled || fInterval == 0) return;
  // Timers tick in the application's loop; without an application there is
  // none to tick in.
  if (QCoreApplication::instance() == nullptr) return;
  EnsureLoopHooks();
  fImpl->Host.Start(fInterval, [this] { GuardedCall(this, [this] { Timer(); }); });
}

void TTimer::Timer() {
  if (OnTimer) OnTimer(this);
}

}  // namespace plat
