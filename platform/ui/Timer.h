// Stand-in for the class library's timer component: calls OnTimer every
// Interval milliseconds while Enabled, on the thread that created it (the
// user-interface thread), through the event dispatcher; stops when destroyed.
#pragma once

#include <QBasicTimer>
#include <QObject>

#include <functional>

#include "Component.h"
#include "Events.h"

class TTimer : public QObject, public TComponent, public TEventSource {
 public:
  explicit TTimer(TComponent* AOwner = nullptr);
  ~TTimer() override;

  // Enabled is true and Interval 1000 on creation; an Interval of 0 stops the
  // calls. Changing Interval while enabled starts the period again.
  unsigned Interval() const { return FInterval; }
  void SetInterval(unsigned milliseconds);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool enabled);

  TNotifyEvent OnTimer;
  TNotifyEvent* EventSlot(const String& name) override;

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  void UpdateTimer();

  unsigned FInterval = 1000;
  bool FEnabled = true;
  QBasicTimer FTimer;
};
