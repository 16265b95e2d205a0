// Event types of the class library: the notify event every handler has, and
// the lookup by name through which layout tables connect events.
#pragma once

#include <QObject>
#include <functional>

#include "SysUtils.h"

using TObject = QObject;
using TNotifyEvent = std::function<void(TObject* Sender)>;

// Controls and components with events expose them by name for the layout table.
class TEventSource {
 public:
  virtual ~TEventSource() = default;
  virtual TNotifyEvent* EventSlot(const String& name) = 0;
};
