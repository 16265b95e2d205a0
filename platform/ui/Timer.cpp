/*
 * Drives OnTimer from a QBasicTimer that is set up on construction and stopped, then started again
 * if due, whenever the interval or the enabled state really changes.
 */
#include "Timer.h"

#include <QTimerEvent>

#include <algorithm>
#include <climits>

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) { UpdateTimer(); }

TTimer::~TTimer() { FTimer.stop(); }

void TTimer::SetInterval(unsigned milliseconds) {
  if (milliseconds == FInterval) return;
  FInterval = milliseconds;
  UpdateTimer();
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled == FEnabled) return;
  FEnabled = enabled;
  UpdateTimer();
}

void TTimer::UpdateTimer() {
  FTimer.stop();
  // Without the clamp an interval above INT_MAX, such as 3000000000, would turn negative in the
  // cast.
  if (FEnabled && FInterval > 0) FTimer.start(static_cast<int>(std::min<unsigned>(FInterval, INT_MAX)), this);
}

void TTimer::timerEvent(QTimerEvent* event) {
  if (event->timerId() != FTimer.timerId()) {
    QObject::timerEvent(event);
    return;
  }
  if (OnTimer) Dispatch([this] { OnTimer(this); });
}

TNotifyEvent* TTimer::EventSlot(const String& name) { return name == "OnTimer" ? &OnTimer : nullptr; }
