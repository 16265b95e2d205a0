// The editor's side of the look-up helper (ours, no original): the program's
// helper executable (its identity's LookupHelper, beside the program's own
// executable), started with posix_spawn and given a set of requests
// (LookupProtocol.h), its answers read on the window's thread as they come,
// and the helper ended (SIGKILL) and reaped once they are no longer wanted.
// The helper holds nothing of the editor's: every descriptor but its input
// and output is closed for it before it starts (its errors go to
// /dev/null), whatever flags the editor's own descriptors carry.
//
// One helper is started ahead of need (StartIdleLookupHelper) and waits for
// its requests, so that the editor at a press only writes them: its own
// start (about a millisecond) is off the press's way. Each helper serves one
// set of requests; a new idle one is started after use.
#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <vector>

#include "LookupProtocol.h"

class QSocketNotifier;

// Where the helper is, when not beside the program's executable (a test
// program's, which the build puts elsewhere); empty by default.
extern String LookupHelperPath;

// Starts the idle helper, unless one is waiting already; ended and reaped
// when the application object goes (or when the editor ends: its input
// closes). Call on the window's thread, off any press's way.
void StartIdleLookupHelper();
// Ends and reaps the idle helper, if there is one.
void EndIdleLookupHelper();
// The idle helper's process (for the tests); 0 when there is none.
int IdleLookupHelperPid();

class TLookupHelper : public QObject {
 public:
  using TAnswered = std::function<void(const TLookupAnswer&)>;
  // Gives the requests to the idle helper, or to one started now when there
  // is none (or it has died, or no longer reads); each answer reaches answered on the window's thread
  // (from the event loop, or from Wait). Without a helper (none installed,
  // no process to be had) every request counts as answered, with nothing.
  TLookupHelper(const std::vector<TLookupRequest>& requests, TAnswered answered, QObject* parent = nullptr);
  // Ends the helper, if it still runs.
  ~TLookupHelper() override;
  TLookupHelper(const TLookupHelper&) = delete;
  TLookupHelper& operator=(const TLookupHelper&) = delete;

  // Reads answers, waiting up to `until`, until every request has had its
  // last one (or, with enough, until enough() holds); past `until`, only
  // those already there.
  void Wait(std::chrono::steady_clock::time_point until, const std::function<bool()>& enough = {});
  // Every request has had its last answer (or the helper has ended, or
  // been ended).
  bool Complete() const { return FPending == 0; }
  // Ends the helper (SIGKILL) and reaps it: what it has not answered by now
  // never will be. A helper stuck in the kernel on a share that does not
  // answer dies when the kernel lets it; it is reaped then.
  void End();
  // The process, while it runs (for the tests); 0 when there is none.
  int Pid() const { return FPid; }

 private:
  void Read();

  TAnswered FAnswered;
  std::vector<bool> FDone;
  size_t FPending = 0;
  int FPid = 0;
  int FPipe = -1;
  String FBuffer;
  QSocketNotifier* FNotifier = nullptr;
};
