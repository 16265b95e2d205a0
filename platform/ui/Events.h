// Event types of the class library: the notify event every handler has, the
// lookup by name through which layout tables connect events, and the
// dispatcher every handler runs through.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "Exceptions.h"
#include "SysUtils.h"

using TObject = QObject;

// A String as Qt shows it: its bytes read as UTF-8, the program's own texts
// (a file's name is decoded apart, by DisplayFileName in Forms.h).
inline QString Q(const String& s) { return QString::fromStdString(s); }
using TNotifyEvent = std::function<void(TObject* Sender)>;

// Controls and components with events expose them by name for the layout table.
class TEventSource {
 public:
  virtual ~TEventSource() = default;
  virtual TNotifyEvent* EventSlot(const String& name) = 0;
};

// Every event handler runs through here: errors of the class library (and any
// other C++ exception) are caught and shown with the standard error display,
// so that none unwinds through Qt's frames.
void Dispatch(const std::function<void()>& handler) noexcept;

// Runs job through Dispatch from the message loop once no handler is running
// (ours), after the events already waiting; jobs run one at a time, in the
// order posted. For work that must never happen inside a handler, such as a
// file from outside replacing the one a command is working on. Window's
// thread only.
void PostBetweenHandlers(std::function<void()> job);

// The standard error display Dispatch shows errors with. The application
// object (Forms.h) fills it in when it is created; until then errors are
// written to standard error.
using TShowExceptionFunction = void (*)(const Exception& e);
extern TShowExceptionFunction ApplicationShowException;

// The number of message boxes and dialogs opened so far (scripted ones
// included); lets the focus logic see whether a handler opened one. Every
// box and dialog counts itself with CountDialog.
int DialogCount();
void CountDialog();
